// Shared file handling of the effect resources that keep one data block ("efl", "ean", "vts",
// ...): the whole file read into one TEMPORARY block, little-endian field reads by offset, path
// checks, and saving a header and a body with one write.
#pragma once

#include <cstdint>
#include <cstring>

class JxAllocator;
class JxStream;

namespace effect_io {

// The whole stream in one 16-byte-aligned TEMPORARY block, returned to its allocator when the
// image goes.
class FileImage {
public:
    FileImage() = default;
    ~FileImage();
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;

    // False for an empty stream, a block that cannot be had or a short read.
    bool read(JxStream* stream);
    const uint8_t* data() const { return mpData; }
    uint32_t size() const { return mSize; }

private:
    uint8_t* mpData = nullptr;
    uint32_t mSize = 0;
};

inline uint16_t readU16(const uint8_t* p, uint32_t offset) {
    uint16_t v;
    std::memcpy(&v, p + offset, sizeof(v));
    return v;
}
inline uint32_t readU32(const uint8_t* p, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, p + offset, sizeof(v));
    return v;
}
inline float readF32(const uint8_t* p, uint32_t offset) {
    float v;
    std::memcpy(&v, p + offset, sizeof(v));
    return v;
}
inline void writeU32(uint8_t* p, uint32_t offset, uint32_t v) {
    std::memcpy(p + offset, &v, sizeof(v));
}
inline void writeU16(uint8_t* p, uint32_t offset, uint16_t v) {
    std::memcpy(p + offset, &v, sizeof(v));
}
inline void writeF32(uint8_t* p, uint32_t offset, float v) {
    std::memcpy(p + offset, &v, sizeof(v));
}

// True when `bytes` bytes from `offset` lie within a block of `size` bytes.
inline bool fits(uint32_t size, uint64_t offset, uint64_t bytes) {
    return offset <= size && bytes <= size - offset;
}

// True when a NUL-terminated path starts at `offset` within the block and ends (its NUL
// included) within 64 bytes and within the block.
bool hasPath(const uint8_t* block, uint32_t size, uint64_t offset);

// Writes header and body as one image through one TEMPORARY block and one stream write; true
// only when the stream took every byte.
bool writeImage(JxStream* stream, const void* header, uint32_t headerSize, const void* body, uint32_t bodySize);

}  // namespace effect_io
