/*
 * Runs a manager thread that takes requests from the ring one at a time and starts a file thread
 * for each. The file thread reads a piece, deciphers it, copies it to the caller's buffer and
 * reports it through the callback, with no lock held during the call. mLock guards the ring, the
 * request states and the shared key, and mWake tells the manager of a new request, a finished file
 * thread or a stop. A request leaves the ring after its completion or failure report has returned.
 */
#include "platform/network/encrypted_file_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "os/file/file.h"

namespace {

constexpr uint32_t kManagerPollMs = 1000;

uint32_t openError(int err) {
    switch (err) {
    case ENOENT: return EncryptedFileReader::kErrorNotFound;
    case ENOTDIR: return EncryptedFileReader::kErrorPathNotFound;
    case EACCES:
    case EISDIR:
    case EPERM: return EncryptedFileReader::kErrorAccessDenied;
    default: return EncryptedFileReader::kErrorFailed;
    }
}

}  // namespace

// Tail is one past the oldest slot, so it steps back before the slot is cleared. With head 15 and
// tail 0 one request is held, in slot 15; afterwards both are 15 and the count is 0.
void ReaderRing::removeOldest() {
    tail = (tail - 1) & (kSlots - 1);
    slots[tail] = ReaderRequest{};
}

EncryptedFileReader::EncryptedFileReader(ProgressCallback callback, void* user) {
    if (callback == nullptr) return;
    mCallback = callback;
    mUser = user;
    if (!mManager.create([this] { managerThread(); return 0u; })) mLastError.store(kErrorFailed);
}

EncryptedFileReader::~EncryptedFileReader() {
    {
        std::lock_guard<std::mutex> l(mLock);
        // Set under the lock, so the manager can't test its wait condition, miss the stop and then
        // sleep through the notification.
        mStop.store(true);
        mWake.notify_all();
    }
    if (mManager.valid()) mManager.join();
}

bool EncryptedFileReader::enqueue(const char* path, const char* keyText, uint8_t* buffer,
                                  uint32_t size) {
    if (path == nullptr || keyText == nullptr || (buffer == nullptr && size > 0)) return false;
    const size_t pathLength = strnlen(path, kReaderPathSize);
    const size_t keyLength = strnlen(keyText, kReaderKeySize);
    if (pathLength >= kReaderPathSize || keyLength >= kReaderKeySize) return false;
    std::lock_guard<std::mutex> l(mLock);
    // One slot stays empty, since head equal to tail means an empty ring: 14 held requests admit
    // one more, 15 refuse.
    if (mRing.count() > ReaderRing::kSlots - 2) return false;
    mRing.head = (mRing.head - 1) & (ReaderRing::kSlots - 1);
    ReaderRequest& r = mRing.slots[mRing.head];
    // Zeroing the slot first supplies the terminators that the two copies below leave out.
    r = ReaderRequest{};
    memcpy(r.path, path, pathLength);
    memcpy(r.key, keyText, keyLength);
    r.buffer = buffer;
    r.size = size;
    r.state = 1;
    mWake.notify_all();
    return true;
}

uint32_t EncryptedFileReader::pendingCount() {
    std::lock_guard<std::mutex> l(mLock);
    return mRing.count();
}

bool EncryptedFileReader::encipher(uint8_t* data, uint32_t length, uint32_t capacity) {
    if (data == nullptr || length > capacity) return false;
    std::lock_guard<std::mutex> l(mLock);
    if (!mHasKey) return false;
    // A new cipher per call starts the key stream from the beginning, as readFile() does for each
    // file. The key is that of the request last started, which may not be the one last queued.
    crypto::Rc4 rc4(mKey.data(), mKey.size());
    rc4.apply(data, length);
    return true;
}

bool EncryptedFileReader::deriveKey(const char* keyText, crypto::Rc4Key128* key) {
    if (!crypto::deriveRc4Key128(keyText, key)) return false;
    std::lock_guard<std::mutex> l(mLock);
    mKey = *key;
    mHasKey = true;
    return true;
}

void EncryptedFileReader::finishRequest() {
    std::lock_guard<std::mutex> l(mLock);
    // New requests enter at the head, so the oldest slot is still the one in progress here.
    if (mRing.count() > 0 && mRing.oldest().state == 2) mRing.removeOldest();
}

void EncryptedFileReader::fail(const ReaderRequest& request, uint32_t error) {
    // Stored before the callback, so that getLastError() called from it gives this error.
    mLastError.store(error);
    mCallback(&request, request.buffer, 0, kStatusFailed, mUser);
    finishRequest();
}

void EncryptedFileReader::readFile(ReaderRequest request) {
    crypto::Rc4Key128 key;
    if (!deriveKey(request.key, &key)) {
        fail(request, kErrorInvalidData);
        return;
    }
    // Only a regular file: a FIFO would hold the open until some writer came.
    const int fd = os::openFileForReading(request.path);
    if (fd < 0) {
        fail(request, openError(errno));
        return;
    }
    // One cipher serves the whole file: its state carries over from piece to piece, so pieces must
    // be deciphered in file order.
    crypto::Rc4 rc4(key.data(), key.size());
    std::unique_ptr<uint8_t[]> piece(new uint8_t[kReaderPieceSize + 1]);
    uint32_t offset = 0;
    for (;;) {
        if (mStop.load()) {  // left in progress: reported as cancelled by the manager
            ::close(fd);
            return;
        }
        // Never more than the caller's buffer takes.
        const uint32_t want = std::min(kReaderPieceSize, request.size - offset);
        memset(piece.get(), 0, kReaderPieceSize + 1);
        uint32_t got = 0;
        while (got < want) {
            const ssize_t n = ::read(fd, piece.get() + got, want - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ::close(fd);
                fail(request, kErrorReadFault);
                return;
            }
            if (n == 0) break;
            got += static_cast<uint32_t>(n);
        }
        if (got < want) {  // the file ends before its size: damaged
            ::close(fd);
            fail(request, kErrorEndOfFile);
            return;
        }
        rc4.apply(piece.get(), got);
        if (got > 0) memcpy(request.buffer + offset, piece.get(), got);
        uint8_t* delivered = request.buffer + offset;
        offset += got;
        // A size of 0 ends here in the first pass, with a completion report of length 0.
        if (offset == request.size) {
            ::close(fd);
            mCallback(&request, delivered, got, kStatusComplete, mUser);
            finishRequest();
            return;
        }
        mCallback(&request, delivered, got, kStatusPiece, mUser);
    }
}

void EncryptedFileReader::managerThread() {
    os::setThreadName("file reader");
    std::unique_lock<std::mutex> l(mLock);
    while (!mStop.load()) {
        if (mFileFinished.load()) {
            l.unlock();
            mFileThread.join();
            mFileThread = os::Thread();
            l.lock();
            mFileFinished.store(false);
        }
        if (!mFileThread.valid() && mRing.count() > 0 && mRing.oldest().state == 1) {
            ReaderRequest& r = mRing.oldest();
            // Marked before the thread starts, so that finishRequest() will remove it and the
            // manager won't start it twice.
            r.state = 2;
            const ReaderRequest copy = r;
            const bool started = mFileThread.create([this, copy] {
                readFile(copy);
                std::lock_guard<std::mutex> g(mLock);
                mFileFinished.store(true);
                mWake.notify_all();
                return 0u;
            });
            if (!started) {
                mLastError.store(kErrorFailed);
                l.unlock();
                mCallback(&copy, copy.buffer, 0, kStatusFailed, mUser);
                return;
            }
            continue;
        }
        mWake.wait_for(l, std::chrono::milliseconds(kManagerPollMs), [this] {
            return mStop.load() || mFileFinished.load() ||
                   (!mFileThread.valid() && mRing.count() > 0 && mRing.oldest().state == 1);
        });
    }
    // The file thread needs this lock to finish its request and set mFileFinished, so joining with
    // it held would deadlock.
    l.unlock();
    if (mFileThread.valid()) mFileThread.join();
    mFileThread = os::Thread();
    l.lock();
    // After the join, a request still in state 2 was cut short by the stop. Queued ones, in state
    // 1, get no report.
    while (mRing.count() > 0 && mRing.oldest().state == 2) {
        const ReaderRequest copy = mRing.oldest();
        mRing.removeOldest();
        l.unlock();
        mCallback(&copy, copy.buffer, 0, kStatusCancelled, mUser);
        l.lock();
    }
}
