// The Shift-JIS (code page 932) to UTF-8 mapping table behind the text conversions.
//
// 7979 entries in ascending order of the Shift-JIS code: first the single bytes 0x01-0xFF
// (entry index = byte - 1), then the assigned double-byte codes 0x8140-0xFC4B of code page 932
// with the NEC and IBM extensions (the user-defined rows are not in it). The single bytes
// 0x80-0xA0 and 0xE0-0xFF have UTF-8 length 0. The table is generated at build time by
// tools/cp932_table_gen; the conversions scan it in this order, so the first entry wins where
// several Shift-JIS codes map to the same character. Read-only; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct JxShiftJisMapEntry {
    uint8_t first;       // lead byte; 0 for a single-byte character
    uint8_t second;      // trail byte, or the single byte itself
    uint16_t codePoint;  // Unicode code point (informational)
    uint8_t utf8[4];     // UTF-8 bytes, 0 beyond the length
    uint32_t length;     // UTF-8 length, 0-3
    uint8_t reserved[4];
};
static_assert(sizeof(JxShiftJisMapEntry) == 16);
static_assert(offsetof(JxShiftJisMapEntry, codePoint) == 2);
static_assert(offsetof(JxShiftJisMapEntry, utf8) == 4);
static_assert(offsetof(JxShiftJisMapEntry, length) == 8);

inline constexpr size_t kJxShiftJisTableSize = 7979;
inline constexpr size_t kJxShiftJisSingleByteCount = 255;

extern const JxShiftJisMapEntry kJxShiftJisTable[kJxShiftJisTableSize];
