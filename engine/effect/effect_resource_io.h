// Reads and checks inside an effect data block, beside the whole-file helpers of
// effect_resource_file.h: little-endian fields by offset and the extent and path checks a
// loader makes before anything reads the block.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/effect/effect_resource_file.h"

namespace effect_io {

inline uint16_t readU16(const uint8_t* p, uint32_t offset) {
    return effect_file::readU16(p + offset);
}
inline uint32_t readU32(const uint8_t* p, uint32_t offset) {
    return effect_file::readU32(p + offset);
}
inline float readF32(const uint8_t* p, uint32_t offset) {
    const uint32_t bits = readU32(p, offset);
    float v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}
inline void writeU16(uint8_t* p, uint32_t offset, uint16_t v) {
    effect_file::writeU16(p + offset, v);
}
inline void writeU32(uint8_t* p, uint32_t offset, uint32_t v) {
    effect_file::writeU32(p + offset, v);
}
inline void writeF32(uint8_t* p, uint32_t offset, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    writeU32(p, offset, bits);
}

// True when `bytes` bytes from `offset` lie within a block of `size` bytes.
inline bool fits(uint32_t size, uint64_t offset, uint64_t bytes) {
    return offset <= size && bytes <= size - offset;
}

// True when a NUL-terminated path starts at `offset` within the block and ends (its NUL
// included) within 64 bytes and within the block.
inline bool hasPath(const uint8_t* block, uint32_t size, uint64_t offset) {
    if (offset >= size) return false;
    const uint64_t limit = size - offset < 64 ? size - offset : 64;
    return std::memchr(block + offset, 0, limit) != nullptr;
}

}  // namespace effect_io
