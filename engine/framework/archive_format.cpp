#include "engine/framework/archive_format.h"

ArchiveError checkArchiveHeader(const ArchiveHeader& header) {
    if (header.magic != kArchiveMagic && header.magic != kArchiveReferenceMagic)
        return "not an archive (magic)";
    if (header.version != kArchiveVersion) return "unsupported archive version";
    return nullptr;
}

ArchiveError checkArchivePath(const char* path, size_t capacity) {
    size_t length = 0;
    while (length < capacity && path[length] != '\0') ++length;
    if (length == capacity) return "entry path without terminator";
    if (length == 0) return "empty entry path";
    if (path[0] == '\\' || path[0] == '/') return "absolute entry path";
    size_t componentStart = 0;
    for (size_t i = 0; i <= length; ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c == ':') return "drive letter or ':' in entry path";
        if (i < length && (c < 0x20 || c == 0x7f)) return "control character in entry path";
        if (i == length || c == '\\' || c == '/') {
            const size_t n = i - componentStart;
            if ((n == 1 && path[componentStart] == '.') ||
                (n == 2 && path[componentStart] == '.' && path[componentStart + 1] == '.'))
                return "'.' or '..' in entry path";
            componentStart = i + 1;
        }
    }
    return nullptr;
}

ArchiveError checkArchiveTable(const ArchiveEntry* entries, uint32_t count, uint64_t archiveSize) {
    const uint64_t tableEnd = archiveTableEnd(count);
    if (tableEnd > archiveSize) return "entry table beyond the end of the archive";
    uint64_t dataEnd = tableEnd;
    for (uint32_t i = 0; i < count; ++i) {
        const ArchiveEntry& e = entries[i];
        if (ArchiveError error = checkArchivePath(e.path, kArchivePathSize)) return error;
        const uint64_t begin = e.offset;
        const uint64_t end = begin + e.packedSize;
        if (begin < dataEnd) return "entry data overlaps the table or the previous entry";
        if (end > archiveSize) return "entry data beyond the end of the archive";
        dataEnd = end;
    }
    return nullptr;
}
