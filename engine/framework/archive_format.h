// The archive file: its fixed records and the checks its header and tables pass before use.
//
// Layout (little-endian): an 8-byte header (magic, version 7, entry count), then either
//   - a data archive ("ARC\0"): count 80-byte entry records, then each entry's packed data, one
//     zlib stream per entry, stored in table order after the table; or
//   - a reference list ("ARCS"): count 8-byte records naming resources by key.
// Offsets count from the start of the archive. Entry paths are the resource manager's paths:
// relative, backslash separators, no extension, at most 63 characters and a NUL.
//
// Everything here is plain data and pure functions; any thread may use it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "archive records are little-endian");

inline constexpr uint32_t kArchiveMagic = 0x00435241;           // "ARC" and a zero byte
inline constexpr uint32_t kArchiveReferenceMagic = 0x53435241;  // "ARCS"
inline constexpr uint16_t kArchiveVersion = 7;
inline constexpr uint32_t kArchivePathSize = 64;
inline constexpr uint32_t kArchiveSizeMask = 0x1fffffff;  // bits 0-28 of the size word
inline constexpr uint32_t kArchiveQualityShift = 29;      // bits 29-31: quality offset
inline constexpr uint32_t kArchiveMaxQualityOffset = 7;

struct ArchiveHeader {
    uint32_t magic;
    uint16_t version;
    uint16_t count;
};
static_assert(sizeof(ArchiveHeader) == 8);
static_assert(offsetof(ArchiveHeader, version) == 4 && offsetof(ArchiveHeader, count) == 6);

struct ArchiveEntry {
    char path[kArchivePathSize];  // NUL-padded
    uint32_t classId;
    uint32_t packedSize;
    uint32_t sizeWord;  // unpacked size and quality offset
    uint32_t offset;    // of the packed data, from the start of the archive

    uint32_t getSize() const { return sizeWord & kArchiveSizeMask; }
    uint32_t getQualityOffset() const { return sizeWord >> kArchiveQualityShift; }
    void setSize(uint32_t size, uint32_t qualityOffset) {
        sizeWord = (size & kArchiveSizeMask) | (qualityOffset << kArchiveQualityShift);
    }
};
static_assert(sizeof(ArchiveEntry) == 80);
static_assert(offsetof(ArchiveEntry, classId) == 64 && offsetof(ArchiveEntry, packedSize) == 68 &&
              offsetof(ArchiveEntry, sizeWord) == 72 && offsetof(ArchiveEntry, offset) == 76);

struct ArchiveReference {
    uint32_t crc;      // low word of the resource key
    uint32_t classId;  // high word
    uint64_t getKey() const { return (static_cast<uint64_t>(classId) << 32) | crc; }
};
static_assert(sizeof(ArchiveReference) == 8);

// A failed check answers a short reason; null means the data passed.
using ArchiveError = const char*;

// The header's magic and version.
ArchiveError checkArchiveHeader(const ArchiveHeader& header);

// An entry path as stored: terminated within `capacity` bytes, not empty, relative (no leading
// separator of either kind), no drive letter or other ':', no "." or ".." component, no control
// characters. Backslash and slash both count as separators for these checks.
ArchiveError checkArchivePath(const char* path, size_t capacity);

// Bytes the header and table of a data archive with `count` entries take.
inline uint64_t archiveTableEnd(uint32_t count) {
    return sizeof(ArchiveHeader) + static_cast<uint64_t>(count) * sizeof(ArchiveEntry);
}

// A data archive's table against the archive's size in bytes: the table fits, every path
// passes checkArchivePath, and each entry's packed data lies
// after the table, inside the archive, and after the previous entry's (table order, no
// overlap).
ArchiveError checkArchiveTable(const ArchiveEntry* entries, uint32_t count, uint64_t archiveSize);

// Entry quality: the archive's quality + the entry's offset - 2, clamped to 0..4.
inline uint32_t archiveEntryQuality(uint32_t archiveQuality, uint32_t qualityOffset) {
    int32_t q = static_cast<int32_t>(archiveQuality) + static_cast<int32_t>(qualityOffset) - 2;
    return q < 0 ? 0u : q > 4 ? 4u : static_cast<uint32_t>(q);
}
