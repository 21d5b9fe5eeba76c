// The data set's manifest: "data.manifest" at the top of a data set, written by the data
// generator after every other file, read by the program's data check to find damage that the
// files' own formats let pass (a renamed archive entry, changed texture pixels).
//
// Text, one record a line, fields separated by one space (no path of a record holds a space or
// a control character); lines starting with '#' are comments:
//
//   file PATH SIZE CRC
//       A file the generator wrote: its engine path under the data set, backslash separators
//       ("nativePC\arc\game.arc"), its size in bytes (decimal) and the CRC-32 of all its bytes
//       (the reflected polynomial 0xEDB88320 with the usual start value and final inversion, as
//       zlib computes it; eight hex digits).
//   entry ARCHIVE PATH CLASS
//       An entry of the data archive ARCHIVE, whose file line comes before it: the entry's
//       resource path as the archive's table holds it ("sound\se\se") and its class's name
//       ("rSoundRequest", or "0x" and eight hex digits for a class the generator did not link).
//       An archive's entries follow in table order; an archive with no entry line is one whose
//       entries the manifest does not list.
//   PATH
//       A line of one word: a file named by its path alone, as manifests were first written
//       (one engine path a line). Nothing about such a file is checked but its name.
//
// Plain data and pure functions besides the writer's reads; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kDataManifestName = "data.manifest";

struct DataManifestFile {
    std::string path;        // engine path
    bool hasDigest = false;  // size and crc are known
    uint64_t size = 0;
    uint32_t crc = 0;
};

struct DataManifestEntry {
    std::string archive;  // engine path of the archive file
    std::string path;     // the entry's resource path
    std::string className;
};

struct DataManifest {
    std::vector<DataManifestFile> files;
    std::vector<DataManifestEntry> entries;

    // The file record of an engine path (exact text), or null.
    const DataManifestFile* findFile(std::string_view path) const;
    // The entries of an archive, in table order; empty when the manifest lists none.
    std::vector<const DataManifestEntry*> entriesOf(std::string_view archive) const;
};

// CRC-32 of bytes as the manifest records it.
uint32_t dataManifestCrc(const void* data, size_t size);

// Parses a manifest; false with "line N: reason" in `error` for a line it cannot take (an
// unknown record, a wrong field count, a bad number, an entry before its archive's file line).
bool parseDataManifest(std::string_view text, DataManifest* out, std::string* error);

// The manifest of the files `enginePaths` under the data set `root`, each read back from disk
// (a path given twice is listed once); data archives get their entry lines. False with a
// reason in `error` for a file that cannot be read or a path the format cannot hold.
bool formatDataManifest(const std::string& root, const std::vector<std::string>& enginePaths,
                        std::string* text, std::string* error);
