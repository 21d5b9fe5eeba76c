/*
 * Writes, parses and queries the text manifest of a data set. The writer reads each file back from
 * disk, formats its size and checksum, and takes entry lines from the same bytes when they form a
 * data archive. The parser splits each line into fields, checks them all, then picks the record
 * type by field count and first word. Writer and parser share one test for what a field may hold,
 * so a path that would break the line format is refused on both sides. Both build everything or
 * fail with a reason.
 */
#include "game/host/data_manifest.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "engine/core/type_record.h"
#include "engine/framework/archive_format.h"
#include "os/file/file.h"

namespace {

// Larger files than this are not what the generator writes.
constexpr uint64_t kMaxListedFileSize = 256u * 1024 * 1024;

// Splits at every single space, so two spaces in a row or one at the end give an empty field,
// which plainField later refuses: "file  a" becomes "file", "" and "a". The result has at least
// one element even for an empty line, and its views point into the caller's text.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        out.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool decimal(std::string_view text, uint64_t* out) {
    // Nineteen digits are at most 9999999999999999999, which is below 2^64, so the sum below
    // cannot overflow. Twenty digits could.
    if (text.empty() || text.size() > 19) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    *out = value;
    return true;
}

bool hex32(std::string_view text, uint32_t* out) {
    // Eight digits of four bits fill the 32-bit value exactly, so no shift below pushes a set bit
    // out.
    if (text.size() != 8) return false;
    uint32_t value = 0;
    for (char c : text) {
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return false;
        value = value << 4 | digit;
    }
    *out = value;
    return true;
}

// A field the format can hold: not empty, no space and no control character.
bool plainField(std::string_view text) {
    if (text.empty()) return false;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    return true;
}

std::string className(uint32_t id) {
    if (const JxDTI* type = findDTI(id)) return type->getName();
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", id);
    return text;
}

// Appends the entry lines of a data archive's bytes (none for a file that is not one); false
// for an entry whose path the format cannot hold.
bool appendEntryLines(const std::string& archive, const std::vector<uint8_t>& bytes,
                      std::string* text) {
    ArchiveHeader header;
    if (bytes.size() < sizeof header) return true;
    std::memcpy(&header, bytes.data(), sizeof header);
    // The table's end is compared with the byte count before header.count sizes the vector and the
    // copy, so a damaged count cannot make memcpy read past the buffer.
    if (checkArchiveHeader(header) || header.magic != kArchiveMagic ||
        archiveTableEnd(header.count) > bytes.size())
        return true;
    std::vector<ArchiveEntry> entries(header.count);
    if (header.count)
        std::memcpy(entries.data(), bytes.data() + sizeof header,
                    entries.size() * sizeof(ArchiveEntry));
    // A table that does not pass leaves the archive with its file line alone, and the writer
    // carries on.
    if (checkArchiveTable(entries.data(), header.count, bytes.size())) return true;
    // A refused path may leave earlier entry lines in the text; the caller drops the whole text
    // then.
    for (const ArchiveEntry& e : entries) {
        // checkArchiveTable saw a terminator within the field.
        if (!plainField(e.path)) return false;
        *text += "entry " + archive + " " + e.path + " " + className(e.classId) + "\n";
    }
    return true;
}

}  // namespace

// Scans in file order, so the first of several records with one path wins. The pointer holds only
// while `files` is unchanged.
const DataManifestFile* DataManifest::findFile(std::string_view path) const {
    for (const DataManifestFile& f : files)
        if (f.path == path) return &f;
    return nullptr;
}

std::vector<const DataManifestEntry*> DataManifest::entriesOf(std::string_view archive) const {
    std::vector<const DataManifestEntry*> out;
    for (const DataManifestEntry& e : entries)
        if (e.archive == archive) out.push_back(&e);
    return out;
}

uint32_t dataManifestCrc(const void* data, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = static_cast<const Bytef*>(data);
    while (size > 0) {
        // zlib takes the length as a uInt, which can be narrower than size_t, so the data goes
        // through in pieces of at most 1 GiB. 2.5 GiB takes three calls, each continuing from the
        // last checksum.
        const uInt n = size > 0x40000000u ? 0x40000000u : uInt(size);
        crc = crc32(crc, p, n);
        p += n;
        size -= n;
    }
    return uint32_t(crc);
}

bool parseDataManifest(std::string_view text, DataManifest* out, std::string* error) {
    *out = DataManifest();
    std::set<std::string, std::less<>> files;
    uint32_t number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Blank and comment lines count too, so the number in an error is the line's place in the
        // text.
        ++number;
        // This must come before the field check, which would take the carriage return for a
        // control character.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const auto fail = [&](const std::string& reason) {
            *error = "line " + std::to_string(number) + ": " + reason;
            *out = DataManifest();
            return false;
        };
        const std::vector<std::string_view> w = words(line);
        for (std::string_view field : w)
            if (!plainField(field)) return fail("an empty field or a control character");
        // Tested before the record names, so a lone word is a path even if it reads "file" or
        // "entry".
        if (w.size() == 1) {
            out->files.push_back({std::string(w[0])});
            files.emplace(w[0]);
        } else if (w[0] == "file") {
            if (w.size() != 4) return fail("a file record takes PATH SIZE CRC");
            DataManifestFile f{std::string(w[1]), true};
            if (!decimal(w[2], &f.size))
                return fail("size \"" + std::string(w[2]) + "\" is no number");
            if (!hex32(w[3], &f.crc))
                return fail("CRC \"" + std::string(w[3]) + "\" is not eight hex digits");
            out->files.push_back(f);
            files.emplace(w[1]);
        } else if (w[0] == "entry") {
            if (w.size() != 4) return fail("an entry record takes ARCHIVE PATH CLASS");
            // A line of the path alone also counts as the archive's file line here.
            if (!files.count(w[1]))
                return fail("entry of \"" + std::string(w[1]) + "\" before its file line");
            out->entries.push_back({std::string(w[1]), std::string(w[2]), std::string(w[3])});
        } else {
            return fail("unknown record \"" + std::string(w[0]) + "\"");
        }
    }
    return true;
}

bool formatDataManifest(const std::string& root, const std::vector<std::string>& enginePaths,
                        std::string* text, std::string* error) {
    std::string out =
        "# The files of this data set: file PATH SIZE CRC-32, and after each data archive its\n"
        "# entries: entry ARCHIVE PATH CLASS.\n";
    std::set<std::string> listed;
    std::vector<uint8_t> bytes;
    for (const std::string& path : enginePaths) {
        if (!listed.insert(path).second) continue;
        if (!plainField(path)) {
            *error = "data path \"" + path + "\" cannot go into the manifest";
            return false;
        }
        std::string file = root;
        if (!file.empty() && file.back() != '/') file += '/';
        file += os::toNativePath(path.c_str());
        // The buffer is reused from file to file, and the checksum and the entry lines below both
        // come from this one read.
        if (!os::readWholeFile(file.c_str(), kMaxListedFileSize, &bytes)) {
            *error = "cannot read back " + file;
            return false;
        }
        // The longest digest is 1 + 20 + 1 + 8 + 1 characters and the terminator, 32 bytes for a
        // 64-bit size. Nine bytes "123456789" give " 9 cbf43926" and a newline.
        char digest[48];
        std::snprintf(digest, sizeof digest, " %zu %08x\n", bytes.size(),
                      dataManifestCrc(bytes.data(), bytes.size()));
        out += "file " + path + digest;
        if (!appendEntryLines(path, bytes, &out)) {
            *error = "an entry path of " + path + " cannot go into the manifest";
            return false;
        }
    }
    *text = std::move(out);
    return true;
}
