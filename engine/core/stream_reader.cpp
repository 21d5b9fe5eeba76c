/*
 * Serves small reads from a buffer filled ahead of the caller and large ones straight from the
 * stream. Fixed-size values go through take(), which calls ensure() and so fillBuffer(); getChar,
 * readString and skip refill when the buffer runs empty. mReadPos and mFill bound the unread
 * bytes, and every position reported or sought is corrected by them. mFailed is set on short reads
 * and is not cleared by a seek.
 */
#include "engine/core/stream_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"

namespace {
constexpr uint32_t kMinBuffer = 16;
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void* JxStreamReader::operator new(std::size_t size) noexcept {
    return jxGlobalAlloc(size);
}

void JxStreamReader::operator delete(void* block) {
    jxGlobalFree(block);
}

JxStreamReader::JxStreamReader(JxStream* stream, uint32_t bufferSize)
    : mpStream(stream), mBufferSize(std::max(bufferSize, kMinBuffer)) {
    mpBuffer = static_cast<uint8_t*>(getAllocator(kJxAllocTemporary)->allocate(mBufferSize, 128));
    // With size 0 and no buffer, fixed-size reads fail with zeros, while read() can still go
    // straight to the stream.
    if (!mpBuffer) mBufferSize = 0;
}

JxStreamReader::~JxStreamReader() {
    getAllocator(kJxAllocTemporary)->free(mpBuffer);
    // The stream must outlive the reader. With 95 bytes filled and none consumed, this seeks by
    // -95.
    if (mpStream && mFill != mReadPos)
        mpStream->seek(static_cast<int32_t>(mReadPos) - static_cast<int32_t>(mFill),
                       JxStream::kSeekCurrent);
}

bool JxStreamReader::fillBuffer() {
    if (!mpBuffer || !mpStream) return false;
    uint32_t unread = mFill - mReadPos;
    // The ranges can overlap, hence memmove. In a 16-byte buffer read up to 13, 3 bytes move to
    // the front and 13 are requested.
    if (unread && mReadPos) memmove(mpBuffer, mpBuffer + mReadPos, unread);
    uint32_t room = mBufferSize - unread;
    uint32_t got = room ? mpStream->read(mpBuffer + unread, room) : 0;
    mFill = unread + std::min(got, room);
    mReadPos = 0;
    return mFill > 0;
}

// w must not exceed 16, the smallest buffer, or one refill could not hold the value.
uint32_t JxStreamReader::ensure(uint32_t w) {
    if (mFill - mReadPos < w) fillBuffer();
    return std::min(mFill - mReadPos, w);
}

bool JxStreamReader::take(void* out, uint32_t w) {
    uint32_t available = ensure(w);
    if (available == 0) {
        memset(out, 0, w);
        mFailed = true;
        return false;
    }
    memcpy(out, mpBuffer + mReadPos, available);
    if (available < w) {
        memset(static_cast<uint8_t*>(out) + available, 0, w - available);
        mFailed = true;
    }
    mReadPos += available;
    // True means at least one byte was copied; a cut value also sets mFailed.
    return true;
}

uint16_t JxStreamReader::readU16() {
    uint16_t v;
    take(&v, 2);
    return v;
}

uint32_t JxStreamReader::readU32() {
    uint32_t v;
    take(&v, 4);
    return v;
}

uint64_t JxStreamReader::readU64() {
    uint64_t v;
    take(&v, 8);
    return v;
}

float JxStreamReader::readF32() {
    float v;
    take(&v, 4);
    return v;
}

double JxStreamReader::readF64() {
    double v;
    take(&v, 8);
    return v;
}

// One 12-byte take, so a refill cannot split the vector.
JxVector3 JxStreamReader::readFloat3() {
    float xyz[3];
    take(xyz, 12);
    return JxVector3{xyz[0], xyz[1], xyz[2], 0.0f};
}

JxVector4 JxStreamReader::readFloat4() {
    float xyzw[4];
    take(xyzw, 16);
    return JxVector4{xyzw[0], xyzw[1], xyzw[2], xyzw[3]};
}

uint32_t JxStreamReader::read(void* destination, uint32_t n) {
    uint8_t* d = static_cast<uint8_t*>(destination);
    // The sum is widened so that a huge n cannot wrap. Asking for exactly the buffered bytes takes
    // the longer path, which also refills.
    if (mReadPos + uint64_t(n) < mFill) {
        memcpy(d, mpBuffer + mReadPos, n);
        mReadPos += n;
        return n;
    }
    uint32_t buffered = mFill - mReadPos;
    if (buffered) memcpy(d, mpBuffer + mReadPos, buffered);
    uint32_t direct = 0;
    // n is at least buffered here, so the subtraction cannot wrap. This read must precede the
    // refill, which continues from where it ends.
    if (n > buffered && mpStream) direct = mpStream->read(d + buffered, n - buffered);
    direct = std::min(direct, n - buffered);
    // Refill the whole buffer.
    mReadPos = 0;
    mFill = 0;
    if (mpStream && mpBuffer) mFill = std::min(mpStream->read(mpBuffer, mBufferSize), mBufferSize);
    if (buffered + direct < n) mFailed = true;
    return buffered + direct;
}

uint8_t JxStreamReader::getChar() {
    if (mReadPos >= mFill && !fillBuffer()) {
        mFailed = true;
        return 0;
    }
    return mpBuffer[mReadPos++];
}

uint32_t JxStreamReader::readString(char* buffer, uint32_t size) {
    uint32_t length = 0;
    for (;;) {
        if (mReadPos >= mFill && !fillBuffer()) break;
        char c = static_cast<char>(mpBuffer[mReadPos++]);
        if (c == '\0') break;
        // size - 1 is evaluated only for a non-zero size; with size 0 the text is consumed and
        // nothing is stored.
        if (size > 0 && length < size - 1) buffer[length++] = c;
    }
    if (size > 0) buffer[length] = '\0';
    return length;
}

void JxStreamReader::skip(uint32_t n) {
    while (n > 0) {
        if (mReadPos >= mFill && !fillBuffer()) {
            mFailed = true;
            return;
        }
        uint32_t step = std::min(n, mFill - mReadPos);
        mReadPos += step;
        n -= step;
    }
}

uint32_t JxStreamReader::seek(int32_t offset, uint32_t origin) {
    if (!mpStream) return 0;
    uint32_t result;
    if (origin == JxStream::kSeekCurrent) {
        // The stream itself stands further on because of the read-ahead, so the target is worked
        // out from tell() before the buffer is dropped, and clamped at 0.
        int64_t target = std::max<int64_t>(int64_t(tell()) + offset, 0);
        result = mpStream->seek(static_cast<int32_t>(static_cast<uint32_t>(target)),
                                JxStream::kSeekBegin);
    } else {
        result = mpStream->seek(offset, origin);
    }
    mFill = 0;
    mReadPos = 0;
    return result;
}

void JxStreamReader::align(uint32_t n) {
    if (n <= 1) return;
    // The mask needs n to be a power of two: at 5 with n = 4 the remainder is 1 and 3 bytes are
    // skipped.
    uint32_t misalign = tell() & (n - 1);
    if (misalign) skip(n - misalign);
}

uint32_t JxStreamReader::tell() const {
    return mpStream ? mpStream->tell() - mFill + mReadPos : 0;
}

uint32_t JxStreamReader::getRemaining() const {
    if (!mpStream) return 0;
    uint32_t size = mpStream->getSize();
    uint32_t at = tell();
    return size > at ? size - at : 0;
}
