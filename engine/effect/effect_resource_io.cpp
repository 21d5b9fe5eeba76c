/*
 * Holds a stream's contents in a temporary buffer, checks that a path inside a data block is
 * terminated in time, and joins a header and a body into one temporary image for a single write.
 */
#include "engine/effect/effect_resource_io.h"

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"

namespace effect_io {

namespace {

constexpr uint32_t kPathField = 64;

JxAllocator* temporary() {
    return getAllocator(kJxAllocTemporary);
}

}  // namespace

FileImage::~FileImage() {
    if (mpData) temporary()->free(mpData);
}

bool FileImage::read(JxStream* stream) {
    // An object reads once: a second call would otherwise lose the block it already owns.
    if (!stream || mpData) return false;
    const uint32_t n = stream->getSize();
    if (n == 0) return false;
    JxAllocator* allocator = temporary();
    if (!allocator) return false;
    mpData = static_cast<uint8_t*>(allocator->allocate(n, 16));
    if (!mpData) return false;
    mSize = n;
    // After a short read the block stays owned by this object and is freed by the destructor.
    return stream->read(mpData, n) == n;
}

bool hasPath(const uint8_t* block, uint32_t size, uint64_t offset) {
    if (offset >= size) return false;
    // With size 100 and offset 80 only 20 bytes are searched; with offset 10 the search stops
    // after 64.
    const uint64_t limit = size - offset < kPathField ? size - offset : kPathField;
    return std::memchr(block + offset, 0, limit) != nullptr;
}

bool writeImage(JxStream* stream, const void* header, uint32_t headerSize, const void* body, uint32_t bodySize) {
    if (!stream) return false;
    // The sum is taken in 64 bits so that two large sizes cannot wrap to a small allocation.
    const uint64_t total = uint64_t{headerSize} + bodySize;
    if (total == 0 || total > 0xffffffffu) return false;
    JxAllocator* allocator = temporary();
    uint8_t* image = allocator ? static_cast<uint8_t*>(allocator->allocate(total, 16)) : nullptr;
    if (!image) return false;
    if (headerSize) std::memcpy(image, header, headerSize);
    if (bodySize) std::memcpy(image + headerSize, body, bodySize);
    const uint32_t written = stream->write(image, static_cast<uint32_t>(total));
    allocator->free(image);
    return written == total;
}

}  // namespace effect_io
