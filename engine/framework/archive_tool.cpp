/*
 * Packs files into an archive, lists an archive's contents and extracts them, driven by a command
 * line. runArchiveTool parses the arguments and hands over to createArchive, listArchive or
 * extractArchive, which report failure by returning false with a message in an error string.
 * Creation resolves classes and entry paths first, then streams file data through an ArchiveWriter
 * into a temporary file that is renamed at the end. Listing and extraction both start in
 * openArchive, which checks the header and table before later code relies on them. Extraction
 * settles every output name before it writes anything, and its optional manifest uses the syntax
 * that creation reads back.
 */
#include "engine/framework/archive_tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/core/jx_stream.h"
#include "engine/core/type_record.h"
#include "engine/framework/archive.h"
#include "engine/framework/resource.h"
#include "os/file/file.h"

// runArchiveTool prints this text to its error stream. The limits quoted here (63 characters,
// quality 0-7, the extension cut) are enforced in makeArchiveEntryPath, parseArchiveManifest and
// runArchiveTool, so a change there has to be repeated in this text.
const char* const kArchiveToolUsage =
    "usage:\n"
    "  archive_tool create OUT.arc ROOTDIR ENTRY...\n"
    "  archive_tool create OUT.arc ROOTDIR @MANIFEST\n"
    "  archive_tool list ARC\n"
    "  archive_tool extract ARC DIR [--manifest FILE]\n"
    "\n"
    "create   packs files found under ROOTDIR into OUT.arc, in the order given.\n"
    "         ENTRY is CLASS:FILE or CLASS:FILE:QUALITY.\n"
    "           CLASS    resource class name (rTexture) or class id (0x1234abcd). A name\n"
    "                    not linked into this tool takes the id derived from the name.\n"
    "           FILE     path relative to ROOTDIR, '/' or '\\' separators. The entry path is\n"
    "                    FILE without its extension (cut at the first '.' of the file name)\n"
    "                    with '\\' separators: at most 63 characters, relative, no drive\n"
    "                    letter, no '.' or '..' component.\n"
    "           QUALITY  quality offset 0-7 (default 2: the archive's own quality).\n"
    "         @MANIFEST reads the entries from a file, one per line: CLASS FILE [QUALITY]\n"
    "         (whitespace separated; blank lines and lines starting with '#' ignored).\n"
    "         The archive is written beside OUT.arc under a temporary name and renamed over\n"
    "         it when complete.\n"
    "list     prints the header and one line per entry: index, class, quality offset,\n"
    "         packed size, unpacked size, data offset, path.\n"
    "extract  writes each entry to DIR/<entry path>.<extension of its class> ('bin' when the\n"
    "         class is not linked into this tool), or to DIR/<entry path>.<n>.<extension>\n"
    "         when an earlier entry or a folder already has that name; entry paths stay\n"
    "         under DIR. --manifest also writes a manifest that 'create OUT.arc DIR @FILE'\n"
    "         packs back into the same archive (entry names with '.' or spaces refused).\n";

namespace {

// A JxStream over a C stdio file, for files named by the command line (platform paths).
class StdioStream : public JxStream {
public:
    StdioStream() = default;
    // Closes the file without reporting errors; code that must know its data was written calls
    // closeChecked first.
    ~StdioStream() override { close(); }

    // Any file already open is closed first, so one object can be reused. Returns false when the
    // file cannot be opened, and the stream then reports itself as neither readable nor writable.
    bool openFile(const std::string& path, const char* mode) {
        close();
        // Modes that can write go straight to fopen, which may create the file; plain read modes
        // take the branch below.
        if (std::strpbrk(mode, "wa+")) {
            mpFile = std::fopen(path.c_str(), mode);
        } else if (const int fd = os::openFileForReading(path.c_str()); fd >= 0) {
            // Read only from a regular file: a FIFO or a device would be waited on.
            mpFile = ::fdopen(fd, mode);
            // On success the FILE owns the descriptor and fclose closes it. When fdopen fails,
            // ownership stays here, so it has to be closed by hand.
            if (!mpFile) ::close(fd);
        }
        mWritable = std::strchr(mode, 'w') || std::strchr(mode, '+');
        return mpFile != nullptr;
    }
    bool isReadable() override { return mpFile != nullptr; }
    bool isWritable() override { return mpFile && mWritable; }
    bool isSeekable() override { return mpFile != nullptr; }
    // Positions are cut to 32 bits, in line with the stream interface's uint32_t.
    uint32_t tell() override { return mpFile ? static_cast<uint32_t>(ftello(mpFile)) : 0; }
    void close() override {
        if (mpFile) std::fclose(mpFile);
        mpFile = nullptr;
    }
    // False when buffered bytes could not be written.
    bool closeChecked() {
        // Data still in the stdio buffer may fail to reach the disk only at flush or close, so
        // both results count, along with any earlier error held by ferror. The file is closed even
        // when the flush failed. With no open file the result is false.
        if (!mpFile) return false;
        const bool ok = std::fflush(mpFile) == 0 && !std::ferror(mpFile);
        const bool closed = std::fclose(mpFile) == 0;
        mpFile = nullptr;
        return ok && closed;
    }
    void flush() override {
        if (mpFile) std::fflush(mpFile);
    }
    uint32_t read(void* buffer, uint32_t n) override {
        return mpFile ? static_cast<uint32_t>(std::fread(buffer, 1, n, mpFile)) : 0;
    }
    uint32_t readAsync(void* buffer, uint32_t n) override { return read(buffer, n); }
    // The count returned is what stdio accepted, which may still sit in its buffer; closeChecked
    // tells whether it was written out.
    uint32_t write(const void* buffer, uint32_t n) override {
        return isWritable() ? static_cast<uint32_t>(std::fwrite(buffer, 1, n, mpFile)) : 0;
    }
    uint32_t getSize() override {
        struct stat st;
        if (!mpFile) return 0;
        // fstat sees only what has reached the file, so buffered writes are flushed first to be
        // counted in the size.
        std::fflush(mpFile);
        return fstat(fileno(mpFile), &st) == 0 ? static_cast<uint32_t>(st.st_size) : 0;
    }
    // Returns the new position from the start of the file, or 0 when no file is open, the origin
    // is unknown or the move fails.
    uint32_t seek(int32_t offset, uint32_t origin) override {
        if (!mpFile) return 0;
        off_t target;
        switch (origin) {
            case kSeekBegin:
                // Read as unsigned, so offsets of 2 GiB and more, which are negative as int32_t,
                // still count forward from the start.
                target = static_cast<uint32_t>(offset);
                break;
            case kSeekCurrent:
                target = ftello(mpFile) + offset;
                break;
            case kSeekEnd:
                // The offset counts backwards from the end: 16 in a file of 100 bytes gives
                // position 84.
                target = static_cast<off_t>(getSize()) - static_cast<uint32_t>(offset);
                break;
            default:
                return 0;
        }
        if (target < 0 || fseeko(mpFile, target, SEEK_SET) != 0) return 0;
        return static_cast<uint32_t>(ftello(mpFile));
    }

private:
    std::FILE* mpFile = nullptr;
    // Taken from the mode string at open and not reset by close, which is why isWritable also
    // tests mpFile.
    bool mWritable = false;
};

// Loads one input file or manifest. kArchiveSizeMask is passed as the size limit, and the last os
// error code is turned into a message that names the path.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* data, std::string* error) {
    if (os::readWholeFile(path.c_str(), kArchiveSizeMask, data)) return true;
    switch (os::getLastError()) {
    case os::kErrorAccessDenied: *error = "cannot open " + path + " (not a readable regular file)"; break;
    case os::kErrorNotEnoughMemory: *error = path + ": not readable or 512 MiB or more"; break;
    case os::kErrorReadFault: *error = "cannot read " + path; break;
    default: *error = "cannot open " + path; break;
    }
    return false;
}

// Parses a whole string as a decimal or 0x-prefixed number that fits 32 bits. On failure the value
// is left untouched, so a default set by the caller survives.
bool parseNumber(const std::string& text, uint32_t* value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // The base is chosen here instead of by strtoull, so a leading zero does not mean octal:
    // \"010\" is 10. A bare \"0x\" is too short to count as hex; it is parsed as decimal, stops at
    // the 'x' and is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // errno catches overflow of 64 bits, *end catches trailing characters, and the comparison
    // catches values above 32 bits. The minus sign needs its own test because strtoull accepts it
    // and wraps the value around.
    if (errno || *end || v > UINT32_MAX || text[0] == '-') return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// The name of a linked class with this id, else its id in hex.
std::string classLabel(uint32_t id) {
    if (JxDTI* type = findDTI(id)) return type->getName();
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", id);
    return text;
}

// The class as a manifest names it: the linked class's name when that name resolves back to
// the id, else the id in hex.
std::string manifestClass(uint32_t id) {
    if (JxDTI* type = findDTI(id)) {
        uint32_t resolved = 0;
        std::string error;
        // A linked class can still fail this test, for example when it is abstract, because
        // resolveArchiveClassId refuses such names. The hex form below works for any id, since a
        // leading digit skips the class lookup.
        if (resolveArchiveClassId(type->getName(), &resolved, &error, nullptr) && resolved == id)
            return type->getName();
    }
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", id);
    return text;
}

// The extension of a linked resource class, asked of a temporary instance; empty otherwise.
std::string classExtension(uint32_t id) {
    JxDTI* type = findDTI(id);
    // Only a concrete class can be instantiated, and the cast to cResource below is valid only
    // because isKindOf has confirmed the base class.
    if (!type || type->isAbstract() || !type->isKindOf(&cResource::DTI)) return "";
    JxObject* object = type->newInstance();
    if (!object) return "";
    cResource* resource = static_cast<cResource*>(object);
    std::string extension = resource->getExtension() ? resource->getExtension() : "";
    // The extension has been copied into a string by now, so it outlives the instance that
    // supplied it.
    resource->release();
    return extension;
}

// An archive opened by openArchive. Depending on the header's magic, either entries or references
// is filled and the other stays empty. The stream stays open because extraction reads the entry
// data through it later.
struct OpenedArchive {
    StdioStream stream;
    ArchiveHeader header{};
    uint32_t size = 0;
    std::vector<ArchiveEntry> entries;
    std::vector<ArchiveReference> references;
};

// Opens the file, checks the header, then loads the list that follows it. On false the structure
// may be partly filled and should not be used.
bool openArchive(const std::string& path, OpenedArchive* arc, std::string* error) {
    if (!arc->stream.openFile(path, "rb")) {
        *error = "cannot open " + path;
        return false;
    }
    arc->size = arc->stream.getSize();
    if (arc->stream.read(&arc->header, sizeof(arc->header)) != sizeof(arc->header)) {
        *error = path + ": short header";
        return false;
    }
    if (ArchiveError e = checkArchiveHeader(arc->header)) {
        *error = path + ": " + e;
        return false;
    }
    const uint32_t count = arc->header.count;
    if (arc->header.magic == kArchiveReferenceMagic) {
        // The list must fit inside the file before the vector is sized, so a wrong count cannot
        // cause a huge allocation. The arithmetic is 64-bit to keep the product from wrapping.
        if (sizeof(ArchiveHeader) + uint64_t{count} * sizeof(ArchiveReference) > arc->size) {
            *error = path + ": reference list beyond the end of the archive";
            return false;
        }
        arc->references.resize(count);
        const uint32_t bytes = count * sizeof(ArchiveReference);
        if (arc->stream.read(arc->references.data(), bytes) != bytes) {
            *error = path + ": truncated reference list";
            return false;
        }
        return true;
    }
    if (archiveTableEnd(count) > arc->size) {
        *error = path + ": entry table beyond the end of the archive";
        return false;
    }
    arc->entries.resize(count);
    const uint32_t bytes = count * sizeof(ArchiveEntry);
    if (arc->stream.read(arc->entries.data(), bytes) != bytes) {
        *error = path + ": truncated entry table";
        return false;
    }
    // Runs on the complete table and takes the file size, so callers get entries that have passed
    // checkArchiveTable and need not repeat it.
    if (ArchiveError e = checkArchiveTable(arc->entries.data(), count, arc->size)) {
        *error = path + ": " + e;
        return false;
    }
    return true;
}

// Archive paths use '\\\\' and the platform uses '/'. makeArchiveEntryPath makes the opposite
// change.
std::string toPlatformSeparators(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// The file of each entry, relative to the output folder: "<entry path>.<extension>", or
// "<entry path>.<n>.<extension>" (first free n from 2) when an earlier entry or a folder of
// any entry has that name. Either way the name up to its first '.' is the entry path, so a
// manifest packs the files back into the same entries. With `forManifest`, entry paths the
// manifest cannot carry (a '.' in the name, a space) are refused.
bool planEntryFiles(const std::vector<ArchiveEntry>& entries, bool forManifest,
                    std::vector<std::string>* files, std::string* error) {
    // Holds every name that is no longer free: folders from the first loop, then file names as
    // they are handed out.
    std::set<std::string> taken;
    std::map<uint32_t, std::string> extensions;
    std::vector<std::string> stems;
    for (const ArchiveEntry& e : entries) {
        const std::string stem = toPlatformSeparators(e.path);
        const size_t slash = stem.rfind('/');
        // Reserves each parent folder, so \"a/b/c\" reserves \"a\" and \"a/b\". All entries are
        // scanned before any file is named, because a later entry may need a folder where an
        // earlier one would put its file.
        for (size_t s = stem.find('/'); s != std::string::npos; s = stem.find('/', s + 1))
            taken.insert(stem.substr(0, s));
        // Only the part after the last '/' matters, as makeArchiveEntryPath cuts at the first '.'
        // of the file name and leaves dots in folder names alone.
        if (forManifest &&
            stem.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos) {
            *error = std::string(e.path) + ": a '.' in the entry name cannot be packed back";
            return false;
        }
        // parseArchiveManifest splits lines at whitespace, so a path with a space would become two
        // words.
        if (forManifest && stem.find(' ') != std::string::npos) {
            *error = std::string(e.path) + ": a space in the entry path cannot be packed back";
            return false;
        }
        // Finding an extension creates an object, so it is done once per class and remembered.
        if (!extensions.count(e.classId)) {
            std::string extension = classExtension(e.classId);
            extensions[e.classId] = extension.empty() ? "bin" : extension;
        }
        stems.push_back(stem);
    }
    files->assign(entries.size(), std::string());
    // Plain names are given out to all entries before any numbered one. With \"bin\" entries a, a
    // and a.2, the first gets a.bin and the third a.2.bin; the second is left empty for the next
    // loop.
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string name = stems[i] + "." + extensions[entries[i].classId];
        if (taken.insert(name).second) (*files)[i] = name;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        // Entries that already have a name skip this loop. In the example above, the second entry
        // finds a.2.bin taken and becomes a.3.bin. The loop ends because the set of taken names is
        // finite.
        for (size_t n = 2; (*files)[i].empty(); ++n) {
            const std::string name =
                stems[i] + "." + std::to_string(n) + "." + extensions[entries[i].classId];
            if (taken.insert(name).second) (*files)[i] = name;
        }
    }
    return true;
}

// Whether two paths name one file, existing or not.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and normalizes the rest, so a
    // manifest not yet written can be compared too. A path that cannot be resolved counts as
    // different.
    const std::filesystem::path x = std::filesystem::weakly_canonical(a, ec);
    if (ec) return false;
    const std::filesystem::path y = std::filesystem::weakly_canonical(b, ec);
    return !ec && x == y;
}

}  // namespace

// Turns a class given by name or number into an id. The note is written only when the id is
// derived from an unlinked name, so callers can test it for being empty; it may be null.
bool resolveArchiveClassId(const std::string& name, uint32_t* id, std::string* error,
                           std::string* note) {
    if (name.empty()) {
        *error = "empty class name";
        return false;
    }
    // A leading digit means an id, in decimal or hex, and it is accepted without looking for a
    // linked class.
    if (name[0] >= '0' && name[0] <= '9') {
        if (!parseNumber(name, id)) {
            *error = "bad class id " + name;
            return false;
        }
        return true;
    }
    if (JxDTI* type = findDTIByName(name.c_str(), getRootDTI())) {
        if (type->isAbstract() || !type->isKindOf(&cResource::DTI)) {
            *error = name + " is not a concrete resource class";
            return false;
        }
        *id = type->getId();
        return true;
    }
    *id = makeDTIId(name.c_str());
    if (note)
        *note = "class " + name + " is not linked into the tool; its id derives from its name";
    return true;
}

// Derives the path stored in the archive from a file path: \"ui.v1/icon.a.tga\" becomes
// \"ui.v1\\\\icon\". The output is set only on success.
bool makeArchiveEntryPath(const std::string& file, std::string* path, std::string* error) {
    std::string p = file;
    for (char& c : p)
        if (c == '/') c = '\\';
    const size_t nameStart =
        p.find_last_of('\\') == std::string::npos ? 0 : p.find_last_of('\\') + 1;
    // The search starts at the file name, so a '.' in a folder name does not cut the path short.
    const size_t dot = p.find('.', nameStart);
    if (dot != std::string::npos) p.resize(dot);
    // Equal length is refused as well, because the terminating zero has to fit in
    // kArchivePathSize.
    if (p.size() >= kArchivePathSize) {
        *error = file + ": entry path longer than 63 characters";
        return false;
    }
    if (ArchiveError e = checkArchivePath(p.c_str(), p.size() + 1)) {
        *error = file + ": " + e;
        return false;
    }
    *path = p;
    return true;
}

// Appends one entry per manifest line. When a line is bad, entries from the lines before it remain
// in the vector, so the result is usable only on true.
bool parseArchiveManifest(const std::string& text, std::vector<ArchiveToolEntry>* entries,
                          std::string* error) {
    std::istringstream lines(text);
    std::string line;
    uint32_t number = 0;
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so the number in the error matches
        // what an editor shows.
        ++number;
        std::istringstream words(line);
        std::vector<std::string> tokens;
        // Extraction with >> drops all whitespace, including the '\\\\r' of Windows line ends, and
        // never yields an empty word, so tokens[0][0] below exists.
        for (std::string w; words >> w;) tokens.push_back(w);
        if (tokens.empty() || tokens[0][0] == '#') continue;
        ArchiveToolEntry entry;
        // With two words the quality keeps the default of ArchiveToolEntry. A '#' after the file
        // name is not a comment; it counts as a further word.
        if (tokens.size() < 2 || tokens.size() > 3 ||
            (tokens.size() == 3 && (!parseNumber(tokens[2], &entry.quality) ||
                                    entry.quality > kArchiveMaxQualityOffset))) {
            *error =
                "manifest line " + std::to_string(number) + ": expected CLASS FILE [QUALITY 0-7]";
            return false;
        }
        entry.className = tokens[0];
        entry.file = tokens[1];
        entries->push_back(entry);
    }
    return true;
}

// Notes about unlinked classes go to the notes stream, which may be null. On failure an existing
// archive at the output path is left as it was, since only the final rename touches it.
bool createArchive(const std::string& out, const std::string& root,
                   const std::vector<ArchiveToolEntry>& entries, std::string* error,
                   std::FILE* notes) {
    struct Prepared {
        std::string path;
        uint32_t classId;
        uint32_t quality;
        std::string file;
    };
    std::vector<Prepared> prepared;
    std::set<std::string> noted;
    // All entries are resolved and checked before a file is created, so a bad class, path or
    // quality leaves nothing on disk.
    for (const ArchiveToolEntry& e : entries) {
        Prepared p;
        std::string note;
        if (!resolveArchiveClassId(e.className, &p.classId, error, &note)) return false;
        // The set limits the note to one per class name, however many entries use it.
        if (!note.empty() && notes && noted.insert(e.className).second)
            std::fprintf(notes, "note: %s\n", note.c_str());
        if (!makeArchiveEntryPath(e.file, &p.path, error)) return false;
        if (e.quality > kArchiveMaxQualityOffset) {
            *error = e.file + ": quality offset above 7";
            return false;
        }
        p.quality = e.quality;
        // The real file keeps its extension; only the path stored in the archive loses it.
        p.file = (std::filesystem::path(root) / toPlatformSeparators(e.file)).string();
        prepared.push_back(std::move(p));
    }
    if (prepared.size() > 0xffff) {
        *error = "more than 65535 entries";
        return false;
    }

    // Placed beside the output so that the rename stays within one file system, where it can
    // replace the old archive in one step.
    const std::string temporary = out + ".tmp";
    StdioStream stream;
    if (!stream.openFile(temporary, "w+b")) {
        *error = "cannot create " + temporary;
        return false;
    }
    // Common exit for failures while the temporary file is open: closes it, deletes it and returns
    // false for the caller to pass on.
    auto abandon = [&](const std::string& message) {
        stream.close();
        std::remove(temporary.c_str());
        *error = message;
        return false;
    };
    ArchiveWriter writer;
    // The writer is told the entry count up front, so the loop below has to add exactly one entry
    // for each prepared item before finish is called.
    if (ArchiveError e = writer.begin(&stream, static_cast<uint32_t>(prepared.size())))
        return abandon(e);
    // Inputs are loaded one at a time, so memory use follows the largest file, not the whole
    // archive.
    std::vector<uint8_t> data;
    for (const Prepared& p : prepared) {
        std::string readError;
        if (!readWholeFile(p.file, &data, &readError)) return abandon(readError);
        if (ArchiveError e = writer.add(p.path.c_str(), p.classId, p.quality, data.data(),
                                        static_cast<uint32_t>(data.size())))
            return abandon(p.file + ": " + e);
    }
    if (ArchiveError e = writer.finish()) return abandon(e);
    // Checked before the rename, so an archive whose last bytes could not be written, as on a full
    // disk, does not replace a good one.
    if (!stream.closeChecked()) return abandon("cannot write " + temporary);
    if (std::rename(temporary.c_str(), out.c_str()) != 0) {
        std::remove(temporary.c_str());
        *error = "cannot rename " + temporary + " to " + out;
        return false;
    }
    return true;
}

// Prints from the header and tables alone. Entry data is not read, so a successful listing does
// not show that the data can be unpacked.
bool listArchive(const std::string& archive, std::FILE* out, std::string* error) {
    OpenedArchive arc;
    if (!openArchive(archive, &arc, error)) return false;
    if (arc.header.magic == kArchiveReferenceMagic) {
        std::fprintf(out, "%s: reference list, %u entries, %u bytes\n", archive.c_str(),
                     arc.header.count, arc.size);
        // A reference list has only a class and a crc for each entry, so the columns are index,
        // class and crc.
        for (uint32_t i = 0; i < arc.references.size(); ++i)
            std::fprintf(out, "%5u  %-24s  0x%08x\n", i,
                         classLabel(arc.references[i].classId).c_str(), arc.references[i].crc);
        return true;
    }
    std::fprintf(out, "%s: data archive, %u entries, %u bytes\n", archive.c_str(), arc.header.count,
                 arc.size);
    for (uint32_t i = 0; i < arc.entries.size(); ++i) {
        const ArchiveEntry& e = arc.entries[i];
        std::fprintf(out, "%5u  %-24s  %u  %10u  %10u  %10u  %s\n", i,
                     classLabel(e.classId).c_str(), e.getQualityOffset(), e.packedSize, e.getSize(),
                     e.offset, e.path);
    }
    return true;
}

// Writes all entries below dir. A failure part way leaves the files already written in place, and
// no manifest is written for that run.
bool extractArchive(const std::string& archive, const std::string& dir, const std::string& manifest,
                    std::FILE* out, std::string* error) {
    OpenedArchive arc;
    if (!openArchive(archive, &arc, error)) return false;
    if (arc.header.magic == kArchiveReferenceMagic) {
        *error = archive + ": a reference list holds no data";
        return false;
    }
    std::vector<std::string> files;
    // The restrictions on dots and spaces apply only when a manifest is wanted; without one such
    // entries are extracted normally.
    if (!planEntryFiles(arc.entries, !manifest.empty(), &files, error)) return false;
    std::vector<std::filesystem::path> targets;
    for (size_t i = 0; i < files.size(); ++i) {
        targets.push_back(std::filesystem::path(dir) / files[i]);
        // The archive is still being read while files are written, so an entry landing on it would
        // destroy its own source. The manifest is written last and would overwrite an entry with
        // the same path. Both cases are refused before the first write.
        for (const std::string& other : {archive, manifest}) {
            if (!other.empty() && sameFile(targets.back(), other)) {
                *error = std::string(arc.entries[i].path) + ": its file " +
                         targets.back().string() + " is " + other;
                return false;
            }
        }
    }
    // One reader serves all entries and borrows the stream inside arc, which therefore has to
    // outlive it.
    rArchive::DecompressStream reader(&arc.stream, nullptr, 0);
    if (!reader.isValid()) {
        *error = "out of memory";
        return false;
    }
    std::string manifestText = "# class file quality\n";
    std::vector<uint8_t> data;
    for (size_t i = 0; i < arc.entries.size(); ++i) {
        const ArchiveEntry& e = arc.entries[i];
        const std::filesystem::path& target = targets[i];
        if (!reader.readEntry(e, &data)) {
            *error = std::string(e.path) + ": corrupt or truncated entry data";
            return false;
        }
        std::error_code ec;
        // The error code overload avoids an exception. Its result is not examined because a
        // missing folder makes the open below fail, and that is reported.
        std::filesystem::create_directories(target.parent_path(), ec);
        std::ofstream file(target, std::ios::binary | std::ios::trunc);
        if (!file || !file.write(reinterpret_cast<const char*>(data.data()),
                                 static_cast<std::streamsize>(data.size()))) {
            *error = "cannot write " + target.string();
            return false;
        }
        if (out) std::fprintf(out, "%s\n", target.string().c_str());
        // Builds a line such as \"0x1234abcd ui/icon.bin 2\" for entry ui\\\\icon of an unlinked
        // class. Reading it back turns '/' into '\\\\' and cuts \".bin\", which gives the same
        // entry path. Lines follow archive order, so repacking keeps the order too.
        manifestText += manifestClass(e.classId) + " " + files[i] + " " +
                        std::to_string(e.getQualityOffset()) + "\n";
    }
    if (!manifest.empty()) {
        std::ofstream file(manifest, std::ios::binary | std::ios::trunc);
        if (!file || !(file << manifestText)) {
            *error = "cannot write " + manifest;
            return false;
        }
    }
    return true;
}

// Returns 0 on success, 1 when the command fails and 2 when the arguments are wrong.
int runArchiveTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    auto usage = [&]() {
        std::fputs(kArchiveToolUsage, err);
        return 2;
    };
    if (argc < 2) return usage();
    const std::string command = argv[1];
    std::string error;
    bool ok;
    if (command == "create") {
        if (argc < 4) return usage();
        std::vector<ArchiveToolEntry> entries;
        // A manifest is recognized only as the single argument after ROOTDIR; it cannot be mixed
        // with entries on the command line.
        if (argc == 5 && argv[4][0] == '@') {
            std::vector<uint8_t> manifest;
            if (!readWholeFile(argv[4] + 1, &manifest, &error)) {
                std::fprintf(err, "archive_tool: manifest: %s\n", error.c_str());
                return 1;
            }
            const std::string text(manifest.begin(), manifest.end());
            if (!parseArchiveManifest(text, &entries, &error)) {
                std::fprintf(err, "archive_tool: %s\n", error.c_str());
                return 1;
            }
        } else {
            for (int i = 4; i < argc; ++i) {
                const std::string arg = argv[i];
                ArchiveToolEntry entry;
                // The first ':' ends the class and the last one starts the quality:
                // \"rTexture:ui/icon.tga:5\" gives rTexture, ui/icon.tga and 5. With one ':' both
                // searches find the same place and the quality keeps its default.
                const size_t first = arg.find(':');
                const size_t last = arg.rfind(':');
                if (first == std::string::npos || first == 0) return usage();
                entry.className = arg.substr(0, first);
                if (last != first) {
                    // Whatever follows a second ':' must be a number from 0 to 7, otherwise the
                    // usage text is shown.
                    if (!parseNumber(arg.substr(last + 1), &entry.quality) ||
                        entry.quality > kArchiveMaxQualityOffset)
                        return usage();
                    entry.file = arg.substr(first + 1, last - first - 1);
                } else {
                    entry.file = arg.substr(first + 1);
                }
                entries.push_back(entry);
            }
        }
        // Notes go to the error stream, which keeps them apart from normal output.
        ok = createArchive(argv[2], argv[3], entries, &error, err);
    } else if (command == "list") {
        if (argc != 3) return usage();
        ok = listArchive(argv[2], out, &error);
    } else if (command == "extract") {
        std::string manifest;
        // The option is accepted only in this position, after DIR. Otherwise the manifest stays
        // empty, which tells extractArchive not to write one.
        if (argc == 6 && std::strcmp(argv[4], "--manifest") == 0)
            manifest = argv[5];
        else if (argc != 4)
            return usage();
        ok = extractArchive(argv[2], argv[3], manifest, out, &error);
    } else {
        return usage();
    }
    if (!ok) std::fprintf(err, "archive_tool: %s\n", error.c_str());
    return ok ? 0 : 1;
}
