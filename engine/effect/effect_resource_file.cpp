#include "engine/effect/effect_resource_file.h"

#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"

namespace effect_file {

namespace {

JxAllocator* temporary() { return getAllocator(kJxAllocTemporary); }

}  // namespace

WholeFile::WholeFile(JxStream* stream) {
    if (!stream) return;
    const uint32_t end = stream->getSize(), position = stream->tell();
    const uint32_t size = end > position ? end - position : 0;
    if (size == 0) return;
    JxAllocator* allocator = temporary();
    auto* block = allocator ? static_cast<uint8_t*>(allocator->allocate(size, 16)) : nullptr;
    if (!block) return;
    uint32_t got = 0;
    while (got < size) {
        const uint32_t n = stream->read(block + got, size - got);
        if (n == 0) break;
        got += n;
    }
    if (got != size) {
        allocator->free(block);
        return;
    }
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

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void writeU32(uint8_t* p, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

void writeU16(uint8_t* p, uint16_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

}  // namespace effect_file
