/*
 * Keeps a byte stream in one memory window and spills the rest to a scratch file. The first write
 * allocates the window, and the file is opened only when a window has to be written out. read and
 * write copy up to the window's edge and then step on through seek, which writes the old window
 * and loads the next, so mPosition stays inside the window between steps.
 */
#include <algorithm>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/jx_file.h"
#include "engine/core/jx_stream.h"

JX_DEFINE_CLASS(JxMemoryCachedStream, JxStream, 0);

namespace {
constexpr uint32_t kMinWindow = 16;
}

JxMemoryCachedStream::~JxMemoryCachedStream() {
    close();
    // Comes after close, whose flush may still need the path to open the file.
    mPath.release();
}

void JxMemoryCachedStream::setScratchFile(const char* path, uint32_t windowSize) {
    // Ignored once a window exists, because the buffer was allocated with the old size.
    if (mpWindow) return;
    mPath = path;
    mWindowSize = std::max(windowSize, kMinWindow);
}

bool JxMemoryCachedStream::isReadable() {
    return mpFile ? mpFile->isReadable() : true;
}
bool JxMemoryCachedStream::isWritable() {
    return mpFile ? mpFile->isWritable() : true;
}
bool JxMemoryCachedStream::isSeekable() {
    return mpFile ? mpFile->isReadable() : true;
}

// Opens the file on first need. mpFile stays set even if the file is not writable, so opening is
// not tried again until close.
bool JxMemoryCachedStream::ensureFile() {
    if (!mpFile) {
        mpFile = new JxFile;
        mpFile->open(mPath.c_str(), JxFile::kModeReadWrite);
    }
    return mpFile->isWritable();
}

bool JxMemoryCachedStream::writeWindow() {
    mpFile->seek(mWindowStart, JxFile::kSeekBegin);
    return mpFile->write(mpWindow, mWindowSize) == mWindowSize;
}

uint32_t JxMemoryCachedStream::seek(int32_t offset, uint32_t origin) {
    if (!isSeekable()) return 0;
    int64_t target;
    switch (origin) {
        case kSeekBegin:
            target = static_cast<uint32_t>(offset);
            break;
        case kSeekCurrent:
            target = int64_t(mPosition) + offset;
            break;
        case kSeekEnd:
            target = int64_t(mTotalSize) - static_cast<uint32_t>(offset);
            break;
        default:
            target = 0;
            break;
    }
    // A target outside [0, mTotalSize] leaves the position alone. kSeekEnd counts backwards: with
    // 100 bytes, offset 10 lands on 90.
    if (target < 0 || target > mTotalSize) return mPosition;
    uint32_t to = static_cast<uint32_t>(target);
    bool inWindow = to >= mWindowStart && uint64_t(to) < uint64_t(mWindowStart) + mWindowSize;
    if (mpWindow && !inWindow) {
        if (!ensureFile()) return 0;
        writeWindow();
        // Windows start at multiples of their size: with 4096, position 5000 loads the window at
        // 4096.
        mWindowStart = to - to % mWindowSize;
        uint32_t fileSize = mpFile->getSize();
        uint32_t count =
            fileSize > mWindowStart ? std::min(mWindowSize, fileSize - mWindowStart) : 0;
        mpFile->seek(mWindowStart, JxFile::kSeekBegin);
        count = mpFile->read(mpWindow, count);
        // Clears whatever the file could not supply, so bytes of the previous window do not show
        // through.
        memset(mpWindow + count, 0, mWindowSize - count);
    }
    mPosition = to;
    return mPosition;
}

uint32_t JxMemoryCachedStream::read(void* buffer, uint32_t n) {
    if (!isReadable() || !mpWindow || mPosition >= mTotalSize) return 0;
    n = std::min(n, mTotalSize - mPosition);
    uint8_t* d = static_cast<uint8_t*>(buffer);
    uint32_t left = n;
    for (;;) {
        uint32_t inWindow = static_cast<uint32_t>(uint64_t(mWindowStart) + mWindowSize - mPosition);
        uint32_t piece = std::min(left, inWindow);
        memcpy(d, mpWindow + (mPosition - mWindowStart), piece);
        d += piece;
        left -= piece;
        uint32_t before = mPosition;
        seek(static_cast<int32_t>(piece), kSeekCurrent);
        // Compares positions, since seek's return value of 0 may mean failure or a real position.
        // With a 16-byte window, reading 10 bytes from position 10 copies 6, loads the next window
        // and copies 4.
        if (mPosition != before + piece) return n - left - piece;  // the next window failed
        if (piece < inWindow || left == 0) return n;
    }
}

uint32_t JxMemoryCachedStream::write(const void* buffer, uint32_t n) {
    if (!isWritable()) return 0;
    if (!mpWindow) {
        if (mWindowSize == 0) mWindowSize = 4096;
        mpWindow =
            static_cast<uint8_t*>(getAllocator(kJxAllocTemporary)->allocate(mWindowSize, 16));
        if (!mpWindow) return 0;
        memset(mpWindow, 0, mWindowSize);
        seek(0, kSeekCurrent);
    }
    // Limits the write so that position plus length cannot overflow 32 bits.
    n = static_cast<uint32_t>(std::min<uint64_t>(n, 0xFFFFFFFFu - mPosition));
    const uint8_t* s = static_cast<const uint8_t*>(buffer);
    uint32_t left = n;
    for (;;) {
        uint32_t inWindow = static_cast<uint32_t>(uint64_t(mWindowStart) + mWindowSize - mPosition);
        uint32_t piece = std::min(left, inWindow);
        memcpy(mpWindow + (mPosition - mWindowStart), s, piece);
        s += piece;
        left -= piece;
        uint32_t totalBefore = mTotalSize;
        // Must grow before the seek, which refuses targets past mTotalSize.
        mTotalSize = std::max(mTotalSize, mPosition + piece);
        uint32_t before = mPosition;
        seek(static_cast<int32_t>(piece), kSeekCurrent);
        if (mPosition != before + piece) {
            // The next window could not be loaded: this piece does not count.
            mTotalSize = totalBefore;
            return n - left - piece;
        }
        if (piece < inWindow || left == 0) return n;
    }
}

void JxMemoryCachedStream::flush() {
    if (isWritable() && mpWindow && ensureFile()) writeWindow();
}

// Only lowers the total size. The position may then lie past the end, where read answers 0.
void JxMemoryCachedStream::reserve(uint32_t n) {
    mTotalSize = std::min(mTotalSize, n);
}

void JxMemoryCachedStream::close() {
    // Must run first, as it needs both the window and the file. The path and window size survive
    // for reuse.
    flush();
    getAllocator(kJxAllocTemporary)->free(mpWindow);
    mpWindow = nullptr;
    delete mpFile;
    mpFile = nullptr;
    mPosition = 0;
    mWindowStart = 0;
    mTotalSize = 0;
}
