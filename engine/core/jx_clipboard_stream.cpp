#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"
#include "os/window/clipboard.h"

JX_DEFINE_CLASS(JxClipboardStream, JxStream, 0);

namespace {
constexpr uint32_t kMinCapacity = 16;
}

JxClipboardStream::~JxClipboardStream() {
    close();
}

bool JxClipboardStream::openRead(uint32_t format) {
    close();
    if (!os::openClipboard()) return false;
    const void* data = nullptr;
    uint32_t size = 0;
    if (!os::getClipboardData(format, &data, &size)) {
        os::closeClipboard();
        return false;
    }
    mHoldsClipboard = true;
    // Read mode never writes through the pointer.
    mpData = static_cast<uint8_t*>(const_cast<void*>(data));
    mCapacity = size;
    mFormat = format;
    mPosition = 0;
    mMode = kModeRead;
    return true;
}

bool JxClipboardStream::openWrite(uint32_t format, uint32_t capacity) {
    close();
    if (!os::openClipboard()) return false;
    capacity = std::max(capacity, kMinCapacity);
    mpData = static_cast<uint8_t*>(getAllocator(kJxAllocTemporary)->allocate(capacity, 16));
    if (!mpData) {
        os::closeClipboard();
        return false;
    }
    memset(mpData, 0, capacity);
    mHoldsClipboard = true;
    mCapacity = capacity;
    mFormat = format;
    mPosition = 0;
    mMode = kModeWrite;
    return true;
}

bool JxClipboardStream::grow(uint32_t capacity) {
    uint8_t* grown = static_cast<uint8_t*>(getAllocator(kJxAllocTemporary)->allocate(capacity, 16));
    if (!grown) return false;
    uint32_t keep = std::min(mCapacity, capacity);
    memcpy(grown, mpData, keep);
    memset(grown + keep, 0, capacity - keep);
    getAllocator(kJxAllocTemporary)->free(mpData);
    mpData = grown;
    mCapacity = capacity;
    return true;
}

uint32_t JxClipboardStream::read(void* buffer, uint32_t n) {
    if (!isReadable() || mPosition >= mCapacity) return 0;
    uint32_t count = std::min(n, mCapacity - mPosition);
    memcpy(buffer, mpData + mPosition, count);
    mPosition += count;
    return count;
}

uint32_t JxClipboardStream::write(const void* buffer, uint32_t n) {
    if (!isWritable()) return 0;
    // One byte stays free behind the text for its terminator.
    const uint64_t needed = uint64_t(mPosition) + n;
    if (needed >= mCapacity) {
        uint64_t capacity = std::max(mCapacity, kMinCapacity);
        while (needed >= capacity) capacity *= 2;
        if (capacity > 0xFFFFFFFFu || !grow(static_cast<uint32_t>(capacity))) return 0;
    }
    memcpy(mpData + mPosition, buffer, n);
    mPosition += n;
    return n;
}

void JxClipboardStream::reserve(uint32_t n) {
    if (mMode == kModeWrite && mpData && mCapacity < n) grow(n);
}

uint32_t JxClipboardStream::seek(int32_t offset, uint32_t origin) {
    switch (origin) {
        case kSeekBegin:
            mPosition = std::min(static_cast<uint32_t>(offset), mCapacity);
            return mPosition;
        case kSeekCurrent:
            mPosition += static_cast<uint32_t>(offset);
            return mPosition;
        case kSeekEnd:
            if (offset < 0) {
                mPosition = mCapacity;
            } else {
                uint32_t back = static_cast<uint32_t>(offset);
                mPosition = back > mCapacity ? 0 : mCapacity - back;
            }
            return mPosition;
        default:
            return 0;
    }
}

void JxClipboardStream::close() {
    if (mMode == kModeWrite && mpData) {
        // The block is zero-filled, so the text ends with a NUL whatever lies behind it.
        uint32_t length = std::min(mPosition, mCapacity);
        std::vector<uint8_t> block(size_t(length) + 1, 0);
        memcpy(block.data(), mpData, length);
        os::emptyClipboard();
        os::setClipboardData(mFormat, block.data(), length + 1);
        getAllocator(kJxAllocTemporary)->free(mpData);
    }
    if (mHoldsClipboard) os::closeClipboard();
    mHoldsClipboard = false;
    mpData = nullptr;
    mPosition = 0;
    mFormat = 0;
    mCapacity = 0;
    mMode = kModeClosed;
}
