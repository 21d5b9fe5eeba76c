// Whole-file helpers of the effect resources that keep one data block: a file is read in one
// block into a TEMPORARY buffer and an image is written with one write.
//
// Threads: whatever thread loads or saves the resource; no shared state.
#pragma once

#include <cstdint>

class JxAllocator;
class JxDTI;
class JxStream;

namespace effect_file {

// The rest of a stream (from its position to its end) in a TEMPORARY block of 16-byte
// alignment, freed by the destructor. Empty (data null) when the stream is null or empty, the
// block cannot be had or fewer bytes than the stream's size could be read.
class WholeFile {
public:
    explicit WholeFile(JxStream* stream);
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    const uint8_t* data() const { return mpData; }
    uint32_t size() const { return mSize; }

private:
    uint8_t* mpData = nullptr;
    uint32_t mSize = 0;
};

// A zero-filled TEMPORARY block of `size` bytes, 16-byte aligned, freed by the destructor.
class Image {
public:
    explicit Image(uint32_t size);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    uint8_t* data() const { return mpData; }
    uint32_t size() const { return mSize; }
    // One write of the whole block; true only when every byte was written.
    bool writeTo(JxStream* stream) const;

private:
    uint8_t* mpData = nullptr;
    uint32_t mSize = 0;
};

// A zero-filled block of `size` bytes from `allocator`, 16-byte aligned; null for size 0 or
// when the allocation fails.
uint8_t* allocZeroed(JxAllocator* allocator, uint32_t size);

// The data block of an effect resource, from the allocator of its class.
class DataBlock {
public:
    explicit DataBlock(const JxDTI& owner) : mOwner(owner) {}
    ~DataBlock() { release(); }
    DataBlock(const DataBlock&) = delete;
    DataBlock& operator=(const DataBlock&) = delete;

    // A zero-filled block of `size` bytes in place of the old one, which is freed only once the
    // new one exists; false (old block kept) for size 0 or a failed allocation.
    bool alloc(uint32_t size);
    void release();

    uint8_t* data() const { return mpData; }
    uint32_t size() const { return mSize; }

private:
    const JxDTI& mOwner;
    uint8_t* mpData = nullptr;
    uint32_t mSize = 0;
};

// Files of one data block: magic, version, data size N, a fourth word, N bytes.
struct BlockHeader {
    uint32_t magic;
    uint32_t version;
    // The fourth word of the file being loaded, or the one to save.
    uint32_t word;
};

// Loads such a file from the rest of the stream into the block: the magic and version must
// match exactly and the N bytes lie inside the file, and `accept` (null: any), given N and the
// fourth word, must agree. On success `word` gets the fourth word. A failed load leaves the block
// as it was.
bool loadBlockFile(JxStream* stream, BlockHeader& header, DataBlock& block,
                   bool (*accept)(uint32_t size, uint32_t word));
// Writes header and block with one write; false without a block or when not every byte went out.
bool saveBlockFile(JxStream* stream, const BlockHeader& header, const DataBlock& block);

// Inline: the particle steps read their curves and blocks through these every frame.
inline uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void writeU32(uint8_t* p, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}
inline void writeU16(uint8_t* p, uint16_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

}  // namespace effect_file
