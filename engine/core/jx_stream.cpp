// The stream base, the file stream and the memory stream.
#include "engine/core/jx_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/jx_file.h"

JX_DEFINE_CLASS(JxStream, JxObject, 0);
JX_DEFINE_CLASS(JxFileStream, JxStream, 0);
JX_DEFINE_CLASS(JxMemoryStream, JxStream, 0);

// --- JxStream -------------------------------------------------------------------------------

void JxStream::skip(int32_t n) {
    // A negative count does not rewind; it is ignored even on a seekable stream.
    if (n <= 0) return;
    if (isSeekable()) {
        seek(n, kSeekCurrent);
        return;
    }
    uint8_t scratch[kSkipChunk];
    for (uint32_t left = static_cast<uint32_t>(n); left > 0;) {
        uint32_t chunk = std::min(left, kSkipChunk);
        // The returned count is not used: the loop ends once n bytes have been requested, so it
        // also ends on a stream that has run dry. Skipping 2500 bytes asks for 1024, 1024 and 452.
        read(scratch, chunk);
        left -= chunk;
    }
}

// --- JxFileStream ---------------------------------------------------------------------------

bool JxFileStream::isReadable() {
    return mpFile && mpFile->isReadable();
}
bool JxFileStream::isWritable() {
    return mpFile && mpFile->isWritable();
}
bool JxFileStream::isSeekable() {
    return mpFile && (mpFile->isReadable() || mpFile->isWritable());
}
bool JxFileStream::isAsync() {
    return mpFile && mpFile->isAsync();
}
uint32_t JxFileStream::tell() {
    return mpFile ? mpFile->tell() : 0;
}

void JxFileStream::close() {
    if (!mpFile) return;
    mpFile->close();
    // Forgetting the file makes a second close harmless and lets later calls answer 0 or false.
    // The JxFile object itself is not deleted and remains its owner's.
    mpFile = nullptr;
}

uint32_t JxFileStream::read(void* buffer, uint32_t n) {
    return isReadable() ? mpFile->read(buffer, n) : 0;
}

uint32_t JxFileStream::readAsync(void* buffer, uint32_t n) {
    return mpFile ? mpFile->readAsync(buffer, n) : 0;
}

void JxFileStream::wait() {
    if (mpFile) mpFile->wait();
}

uint32_t JxFileStream::write(const void* buffer, uint32_t n) {
    return isWritable() ? mpFile->write(buffer, n) : 0;
}

uint32_t JxFileStream::getSize() {
    return mpFile ? mpFile->getSize() : 0;
}

uint32_t JxFileStream::seek(int32_t offset, uint32_t origin) {
    if (!mpFile) return 0;
    // Origins are translated by name, so the two enums need not share numeric values.
    switch (origin) {
        case kSeekBegin:
            return mpFile->seek(static_cast<uint32_t>(offset), JxFile::kSeekBegin);
        case kSeekCurrent:
            return mpFile->seek(static_cast<uint32_t>(offset), JxFile::kSeekCurrent);
        case kSeekEnd:
            return mpFile->seek(static_cast<uint32_t>(offset), JxFile::kSeekEnd);
        default:
            return 0;
    }
}

// --- JxMemoryStream -------------------------------------------------------------------------

JxMemoryStream::JxMemoryStream() : JxMemoryStream(4096, kModeWrite | kModeOwned, nullptr) {}

JxMemoryStream::JxMemoryStream(uint32_t capacity, uint32_t mode, JxAllocator* allocator)
    : mMode(mode), mpAllocator(allocator ? allocator : getAllocator(kJxAllocTemporary)) {
    mpBuffer = static_cast<uint8_t*>(mpAllocator->allocate(capacity, 16));
    // If allocation fails, buffer and size stay zero and the stream is neither readable nor
    // writable. On success the whole capacity counts as size, so getSize does not tell how much
    // was written; tell does, after purely sequential writes.
    if (mpBuffer) {
        memset(mpBuffer, 0, capacity);
        mSize = capacity;
    }
}

JxMemoryStream::JxMemoryStream(void* buffer, uint32_t size, uint32_t mode)
    : mpBuffer(static_cast<uint8_t*>(buffer)), mSize(size), mMode(mode & ~kModeOwned) {}

JxMemoryStream::~JxMemoryStream() {
    close();
}

bool JxMemoryStream::isReadable() {
    return (mMode & kModeRead) && mpBuffer && mSize != 0;
}

bool JxMemoryStream::isWritable() {
    // The owned bit alone is enough to allow writing, even without kModeWrite.
    return (mMode & (kModeWrite | kModeOwned)) && mpBuffer;
}

void JxMemoryStream::close() {
    // Only an owned block is freed, and the pointer is cleared next, so the destructor may follow
    // an explicit close. Mode and overflow flag are kept.
    if ((mMode & kModeOwned) && mpBuffer) mpAllocator->free(mpBuffer);
    mpBuffer = nullptr;
    mPosition = 0;
    mSize = 0;
}

uint32_t JxMemoryStream::read(void* buffer, uint32_t n) {
    // The position test also keeps the subtraction below from wrapping. With size 10 and position
    // 8, a request for 5 bytes copies 2.
    if (!isReadable() || mPosition >= mSize) return 0;
    uint32_t count = std::min(n, mSize - mPosition);
    if (count == 0) return 0;  // a read of nothing may come with no buffer at all
    memcpy(buffer, mpBuffer + mPosition, count);
    mPosition += count;
    return count;
}

bool JxMemoryStream::regrow(uint32_t capacity) {
    // The new block is obtained before the old one is released, so a failure leaves the stream's
    // contents and size intact.
    uint8_t* grown = static_cast<uint8_t*>(mpAllocator->allocate(capacity, 16));
    if (!grown) return false;
    // The whole old contents move, not only those before the position: a stream that was
    // sought back keeps the bytes behind it.
    uint32_t keep = std::min(mSize, capacity);
    if (keep) memcpy(grown, mpBuffer, keep);
    memset(grown + keep, 0, capacity - keep);
    mpAllocator->free(mpBuffer);
    mpBuffer = grown;
    mSize = capacity;
    return true;
}

uint32_t JxMemoryStream::write(const void* buffer, uint32_t n) {
    if (!isWritable()) return 0;
    // Summed in 64 bits, since a position near the 32-bit limit plus n could wrap and pass the
    // size test.
    const uint64_t needed = uint64_t(mPosition) + n;
    if (mMode & kModeOwned) {
        while (mSize < needed) {
            // With size 4096 and 9000 bytes needed, this goes through 8192 to 16384. A zero size
            // starts at 16, as doubling it would never end; a size that would pass 32 bits stops
            // the growth.
            uint64_t doubled = mSize ? uint64_t(mSize) * 2 : 16;
            if (doubled > 0xFFFFFFFFu || !regrow(static_cast<uint32_t>(doubled))) break;
        }
    }
    if (needed > mSize) {
        // Nothing is copied when the bytes do not all fit, and the position stays put. The flag is
        // not cleared afterwards, so one check after a series of writes reveals any loss.
        mFlags |= kFlagOverflow;
        return 0;
    }
    if (n == 0) return 0;  // a write of nothing may come with no buffer at all
    memcpy(mpBuffer + mPosition, buffer, n);
    mPosition += n;
    return n;
}

void JxMemoryStream::reserve(uint32_t n) {
    // A failed growth is not reported; the old buffer stays in use and a later write tries to grow
    // again.
    if ((mMode & kModeOwned) && mpBuffer && mSize < n) regrow(n);
}

uint32_t JxMemoryStream::seek(int32_t offset, uint32_t origin) {
    switch (origin) {
        case kSeekBegin:
            mPosition = std::min(static_cast<uint32_t>(offset), mSize);
            // The offset is taken as unsigned, so -1 becomes 4294967295 and lands at the end, not
            // the start.
            return mPosition;
        case kSeekCurrent: {
            // Signed 64-bit arithmetic lets the target go below zero before clamping: position 10
            // with offset -20 gives -10, then 0.
            int64_t target = int64_t(mPosition) + offset;
            mPosition = static_cast<uint32_t>(std::clamp<int64_t>(target, 0, mSize));
            return mPosition;
        }
        case kSeekEnd: {
            uint32_t back = static_cast<uint32_t>(offset);
            // The offset counts backwards: size 100 with offset 30 gives position 70. Comparing
            // first keeps the subtraction from wrapping.
            mPosition = back <= mSize ? mSize - back : 0;
            return mPosition;
        }
        default:
            return 0;
    }
}
