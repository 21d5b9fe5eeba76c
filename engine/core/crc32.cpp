/*
 * Advances a CRC register one byte at a time through a 256-entry table built at compile time. Both
 * functions share that step and differ in how the input ends.
 */
#include "engine/core/crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // For i = 128, seven shifts leave 1 and the eighth round yields 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

}  // namespace

uint32_t crc32Update(const char* text, uint32_t crc) {
    if (!text) return crc;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        crc = (crc >> 8) ^ kTable[(crc ^ *p) & 0xff];
    return crc;
}

uint32_t crc32UpdateBytes(const void* data, size_t size, uint32_t crc) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ kTable[(crc ^ p[i]) & 0xff];
    return crc;
}
