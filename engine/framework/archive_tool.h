// The archive tool: creates archives from files, lists them and extracts them. The program
// tools/archive_tool_main.cpp calls runArchiveTool; tests and the data generator call the same
// operations directly.
//
// Class names resolve through the type records linked into the program; a name without a
// record takes the id derived from the name (the id every record gets unless it names its own).
//
// Runs on the calling thread; needs no resource manager.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One file to pack.
struct ArchiveToolEntry {
    std::string className;  // class name, or a class id as 0x hex / decimal
    std::string file;       // relative to the root directory, '/' or '\' separators
    uint32_t quality = 2;   // quality offset 0-7
};

// The usage text.
extern const char* const kArchiveToolUsage;

// Class id for a class name or number; false with a message in `error` when the name is not a
// resource class. `note` gets a remark when the id was derived from an unlinked name.
bool resolveArchiveClassId(const std::string& name, uint32_t* id, std::string* error,
                           std::string* note);
// The entry path of a file: the file's relative path without its extension (cut at the first
// '.' of its name), '\' separators. False when the result is not a valid entry path.
bool makeArchiveEntryPath(const std::string& file, std::string* path, std::string* error);
// Parses a manifest (one "CLASS FILE [QUALITY]" per line; blank lines and lines starting with
// '#' ignored).
bool parseArchiveManifest(const std::string& text, std::vector<ArchiveToolEntry>* entries,
                          std::string* error);

// Writes the archive `out` from the files under `root`, entries in the given order. The
// archive is written to a temporary name beside `out` and renamed over it when complete.
bool createArchive(const std::string& out, const std::string& root,
                   const std::vector<ArchiveToolEntry>& entries, std::string* error,
                   std::FILE* notes);
// Prints the archive's header and table.
bool listArchive(const std::string& archive, std::FILE* out, std::string* error);
// Writes each entry to "<dir>/<entry path>.<extension>" (the extension of the entry's class
// when linked, else "bin"), or to "<dir>/<entry path>.<n>.<extension>" with the first free n
// from 2 when an earlier entry or a folder of another entry has that name; paths stay under
// `dir`. With a manifest path, also writes a manifest naming each entry's class, file and
// quality, which createArchive (with `dir` as the root) turns back into the same archive;
// entry paths that cannot round trip (a '.' in the entry name, a space) are then refused.
// Fails before writing anything when the archive is damaged or a reference list, or when an
// entry's file would be the archive or the manifest.
bool extractArchive(const std::string& archive, const std::string& dir, const std::string& manifest,
                    std::FILE* out, std::string* error);

// The command line: "create", "list" or "extract" as in kArchiveToolUsage. Exit code 0 on
// success, 1 on failure (message on `err`), 2 on a usage error.
int runArchiveTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
