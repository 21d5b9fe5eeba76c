/*
 * Moves effect data between streams and memory in whole pieces, so that a short read or a
 * malformed header is found before a resource changes. Loading copies the stream into a temporary
 * block, checks the 16-byte header there and only then copies the payload into the DataBlock.
 * Saving builds header and payload in a zeroed temporary Image and hands it over in a single
 * write. The temporary blocks live as long as their WholeFile or Image, while a DataBlock belongs
 * to its owner's allocator.
 */
#include "engine/effect/effect_resource_file.h"

#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"
#include "engine/core/type_record.h"

namespace effect_file {

namespace {

JxAllocator* temporary() { return getAllocator(kJxAllocTemporary); }

}  // namespace

WholeFile::WholeFile(JxStream* stream) {
    if (!stream) return;
    const uint32_t end = stream->getSize(), position = stream->tell();
    // A position at or past the end counts as nothing left, which keeps the unsigned subtraction
    // from wrapping.
    const uint32_t size = end > position ? end - position : 0;
    if (size == 0) return;
    JxAllocator* allocator = temporary();
    auto* block = allocator ? static_cast<uint8_t*>(allocator->allocate(size, 16)) : nullptr;
    if (!block) return;
    uint32_t got = 0;
    // A read may deliver less than was asked for, so the loop continues until the block is full or
    // a read returns 0.
    while (got < size) {
        const uint32_t n = stream->read(block + got, size - got);
        if (n == 0) break;
        got += n;
    }
    if (got != size) {
        allocator->free(block);
        return;
    }
    // The members are set only here, so each early return above leaves the object empty.
    mpData = block;
    mSize = size;
}

WholeFile::~WholeFile() {
    if (mpData) temporary()->free(mpData);
}

Image::Image(uint32_t size) {
    mpData = allocZeroed(temporary(), size);
    mSize = mpData ? size : 0;
}

Image::~Image() {
    if (mpData) temporary()->free(mpData);
}

bool Image::writeTo(JxStream* stream) const {
    return stream && mpData && stream->write(mpData, mSize) == mSize;
}

uint8_t* allocZeroed(JxAllocator* allocator, uint32_t size) {
    if (!allocator || size == 0) return nullptr;
    auto* block = static_cast<uint8_t*>(allocator->allocate(size, 16));
    if (block) std::memset(block, 0, size);
    return block;
}

bool DataBlock::alloc(uint32_t size) {
    uint8_t* block = allocZeroed(getDTIAllocator(&mOwner), size);
    if (!block) return false;
    // The old block goes only after the new one exists, so both are allocated for a moment.
    release();
    mpData = block;
    mSize = size;
    return true;
}

void DataBlock::release() {
    if (mpData) getDTIAllocator(&mOwner)->free(mpData);
    mpData = nullptr;
    mSize = 0;
}

namespace {

constexpr uint32_t kBlockHeaderSize = 16;

}  // namespace

bool loadBlockFile(JxStream* stream, BlockHeader& header, DataBlock& block,
                   bool (*accept)(uint32_t size, uint32_t word)) {
    const WholeFile file(stream);
    const uint8_t* p = file.data();
    if (!p || file.size() < kBlockHeaderSize) return false;
    if (readU32(p) != header.magic || readU32(p + 4) != header.version) return false;
    const uint32_t n = readU32(p + 8), word = readU32(p + 12);
    // The size check above makes this subtraction non-negative: a 48-byte file allows n up to 32.
    // Bytes after the payload are ignored.
    if (n > file.size() - kBlockHeaderSize || (accept && !accept(n, word))) return false;
    // This fails for n of 0 as well, so a file without payload does not load.
    if (!block.alloc(n)) return false;
    std::memcpy(block.data(), p + kBlockHeaderSize, n);
    header.word = word;
    return true;
}

bool saveBlockFile(JxStream* stream, const BlockHeader& header, const DataBlock& block) {
    if (!block.data()) return false;
    const Image image(block.size() + kBlockHeaderSize);
    uint8_t* p = image.data();
    if (!p) return false;
    writeU32(p, header.magic);
    writeU32(p + 4, header.version);
    writeU32(p + 8, block.size());
    writeU32(p + 12, header.word);
    std::memcpy(p + kBlockHeaderSize, block.data(), block.size());
    return image.writeTo(stream);
}

}  // namespace effect_file
