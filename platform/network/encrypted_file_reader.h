// EncryptedFileReader: reads whole RC4-enciphered files in the background, one at a time, and
// deciphers them into buffers the caller provides, reporting after every 64 KB piece. Each
// request brings its key text; the key is the MD5 digest of it taken as a 128-bit RC4 key.
//
// The caller's buffer is never written past the request's size: a longer file is read up to
// the size; a shorter one (a damaged file) ends the request with status -1 and last error 38.
// Only regular files are read: a FIFO, device or directory at the path ends the request at once
// with status -1 and last error 5.
// Destroying the reader stops the current file between two pieces and reports it with status 2.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "os/crypto/rc4.h"
#include "os/thread/thread.h"

inline constexpr size_t kReaderPathSize = 260;
inline constexpr size_t kReaderKeySize = 256;
inline constexpr uint32_t kReaderPieceSize = 65536;

struct ReaderRequest {
    char path[kReaderPathSize];
    char key[kReaderKeySize];
    uint8_t* buffer;  // the caller's
    uint32_t size;    // bytes to deliver: the file's length
    int32_t state;    // 0 free, 1 queued, 2 in progress
};

// Bounded ring of requests (15 at most); new ones go in at the front, the oldest is taken from
// the back. Guarded by the reader's lock.
struct ReaderRing {
    static constexpr uint32_t kSlots = 16;
    ReaderRequest slots[kSlots];
    uint32_t head = 0;
    uint32_t tail = 0;

    uint32_t count() const { return (tail - head) & (kSlots - 1); }
    ReaderRequest& oldest() { return slots[(tail - 1) & (kSlots - 1)]; }
    void removeOldest();
};

class EncryptedFileReader {
public:
    static constexpr int32_t kStatusPiece = 0;
    static constexpr int32_t kStatusComplete = 1;
    static constexpr int32_t kStatusFailed = -1;
    static constexpr int32_t kStatusCancelled = 2;
    // Last error codes.
    static constexpr uint32_t kErrorNotFound = 2;
    static constexpr uint32_t kErrorPathNotFound = 3;
    static constexpr uint32_t kErrorAccessDenied = 5;
    static constexpr uint32_t kErrorInvalidData = 13;
    static constexpr uint32_t kErrorReadFault = 30;
    static constexpr uint32_t kErrorFailed = 31;
    static constexpr uint32_t kErrorEndOfFile = 38;

    // Called with the request, the piece just delivered in the caller's buffer and its length
    // (status 0 or 1), or the request's buffer and 0 (status -1 or 2).
    using ProgressCallback = void (*)(const ReaderRequest* request, uint8_t* piece,
                                      uint32_t length, int32_t status, void* user);

    // With a null callback the reader exists but never starts a request.
    EncryptedFileReader(ProgressCallback callback, void* user);
    ~EncryptedFileReader();
    EncryptedFileReader(const EncryptedFileReader&) = delete;
    EncryptedFileReader& operator=(const EncryptedFileReader&) = delete;

    // False when the ring is full, or the path (259 characters at most) or key text (255 at
    // most) does not fit a slot, or the buffer is missing for a non-empty file.
    bool enqueue(const char* path, const char* keyText, uint8_t* buffer, uint32_t size);
    uint32_t getLastError() const { return mLastError.load(); }
    // Enciphers `length` bytes in place with the key of the last request as one final piece;
    // false without a key or buffer, or when length exceeds capacity.
    bool encipher(uint8_t* data, uint32_t length, uint32_t capacity);
    // Requests held in the ring, queued or in progress.
    uint32_t pendingCount();
    // True once destruction has begun.
    bool isStopping() const { return mStop.load(); }

private:
    void managerThread();
    void readFile(ReaderRequest request);
    bool deriveKey(const char* keyText, crypto::Rc4Key128* key);
    void finishRequest();
    void fail(const ReaderRequest& request, uint32_t error);

    ProgressCallback mCallback = nullptr;
    void* mUser = nullptr;
    std::atomic<uint32_t> mLastError{0};
    std::atomic<bool> mStop{false};
    std::atomic<bool> mFileFinished{false};
    os::Thread mFileThread;
    os::Thread mManager;
    std::mutex mLock;  // guards the ring and the key
    std::condition_variable mWake;
    ReaderRing mRing = {};
    crypto::Rc4Key128 mKey = {};
    bool mHasKey = false;
};
