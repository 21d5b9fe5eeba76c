// Open files and overlapped reads.
#include "os/file/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "os/file/file_local.h"
#include "os/thread/thread.h"

namespace os {

namespace detail {

// Opens a path only if it leads to a regular file. Answers a descriptor the caller must close, or
// -1 with errno set: EISDIR for a directory, EACCES for devices, FIFOs and the like.
int openRegularFile(const char* native, int flags, mode_t mode) {
    struct stat st;
    // Refused before opening where that can be seen: opening a device may have effects. (An
    // exclusive creation fails on anything that exists.)
    const bool exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
    if (!exclusive && ::stat(native, &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        return -1;
    }
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting for the other end of a FIFO that the check above
        // did not see.
        fd = ::open(native, flags | O_NONBLOCK | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENXIO) errno = EACCES;  // a FIFO without a reader, opened for writing
        return -1;
    }
    // The path may have changed since it was looked at: the open file decides.
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        // The error is kept aside because close() may overwrite errno.
        int error = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        ::close(fd);
        errno = error;
        return -1;
    }
    // The status flags the open set, less O_NONBLOCK: F_SETFL changes only the flags it can
    // (O_APPEND, O_DIRECT, O_NOATIME, O_NONBLOCK, ...), so the open's flags serve as they are.
    if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace detail

namespace {

// One value per thread, so a failure on one thread does not disturb what another reads with
// getLastError().
thread_local uint32_t tLastError = kErrorSuccess;

// Completions waiting for an alertable wait of their issuing thread.
struct QueuedCompletion {
    uint32_t thread;
    // Not owned. The request must stay alive until its entry has left the queue, because delivery
    // and cancelling both write to it.
    AsyncRequest* request;
    AsyncCompletion completion;
    // Used for comparison only, so that close() can find the entries of its file.
    const File* file;
};

// Guards gQueue, which the threads share. It is not held while a completion runs.
std::mutex gQueueLock;
std::vector<QueuedCompletion> gQueue;

// Removes the queued entries that `drop` selects; answers how many were removed.
template <class Pred>
size_t dropQueued(Pred drop) {
    std::lock_guard<std::mutex> lock(gQueueLock);
    size_t before = gQueue.size();
    // The requests are marked as aborted inside the predicate, while the lock is held, so an entry
    // leaves the queue together with its request's change of state. The completion itself is not
    // called.
    std::erase_if(gQueue, [&](const QueuedCompletion& q) {
        if (!drop(q)) return false;
        q.request->status = 0;
        q.request->error = kErrorOperationAborted;
        return true;
    });
    return before - gQueue.size();
}

bool isQueued(const AsyncRequest* request) {
    std::lock_guard<std::mutex> lock(gQueueLock);
    for (const QueuedCompletion& q : gQueue)
        if (q.request == request) return true;
    return false;
}

}  // namespace

uint32_t getLastError() {
    return tLastError;
}
void setLastError(uint32_t code) {
    tLastError = code;
}

// Several errno values share one code, so the mapping cannot be turned back. Values not listed,
// such as EIO, come out as kErrorReadFault.
uint32_t errorFromErrno(int error) {
    switch (error) {
        case 0:
            return kErrorSuccess;
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
            return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
            return kErrorAccessDenied;
        case EBADF:
            return kErrorInvalidHandle;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case EEXIST:
            return kErrorFileExists;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return kErrorDiskFull;
        case ENAMETOOLONG:
            return kErrorFilenameTooLong;
        case ENOTEMPTY:
            return kErrorDirNotEmpty;
        case EINVAL:
            return kErrorInvalidParameter;
        case EBUSY:
            return kErrorSharingViolation;
        default:
            return kErrorReadFault;
    }
}

// --- File ------------------------------------------------------------------------------------

File::~File() {
    close();
}

bool File::open(const char* path, uint32_t access, uint32_t share, uint32_t creation,
                uint32_t flags) {
    (void)share;
    (void)flags;
    // The old file goes first, so a failed open leaves the object closed, not on its former file.
    close();
    std::string native = toNativePath(path);
    if (native.empty()) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    int oflags = 0;
    bool wantRead = (access & kAccessRead) != 0;
    bool wantWrite = (access & kAccessWrite) != 0;
    if (wantRead && wantWrite) {
        oflags |= O_RDWR;
    } else if (wantWrite) {
        oflags |= O_WRONLY;
    } else {
        // A request with neither access bit also lands here, because the system needs some mode;
        // mAccess then stays 0.
        oflags |= O_RDONLY;
    }
    switch (creation) {
        case kCreateNew:
            oflags |= O_CREAT | O_EXCL;
            break;
        case kCreateAlways:
            oflags |= O_CREAT | O_TRUNC;
            break;
        case kOpenExisting:
            break;
        case kOpenAlways:
            oflags |= O_CREAT;
            break;
        case kTruncateExisting:
            oflags |= O_TRUNC;
            break;
        default:
            setLastError(kErrorInvalidParameter);
            return false;
    }
    // POSIX leaves O_TRUNC on a read-only open undefined, so the combination is refused before the
    // disk is touched.
    if ((oflags & O_TRUNC) && !wantWrite) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    // A file that exists under its exact name opens without looking its name up; only a miss
    // (or a mode that may create) resolves the path first.
    int fd = creation == kOpenExisting ? detail::openRegularFile(native.c_str(), oflags, 0666) : -1;
    // Only the creating modes report whether the file was there before.
    const bool reportsExisting = creation == kCreateAlways || creation == kOpenAlways;
    bool existed = false;
    // Reached by the other creation modes directly, and by kOpenExisting after any failure of the
    // first try, whose errno gives way to that of the second open.
    if (fd < 0) {
        native = resolvePath(path);
        struct stat before;
        // Asked before the open, which may itself create the file.
        existed = reportsExisting && ::stat(native.c_str(), &before) == 0;
        fd = detail::openRegularFile(native.c_str(), oflags, 0666);
    }
    if (fd < 0) {
        // Saved because the stat() below can change errno.
        int e = errno;
        uint32_t code = errorFromErrno(e);
        if (e == ENOENT) {
            // A missing directory on the way reads as a missing path.
            size_t slash = native.rfind('/');
            // The slash stays in the directory name, so "/x" gives "/" and not an empty string.
            // For "/a/b/c" the check looks at "/a/b/"; if that is missing, the error changes from
            // file not found to path not found.
            std::string dir = slash == std::string::npos ? "." : native.substr(0, slash + 1);
            struct stat ds;
            if (::stat(dir.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode)) code = kErrorPathNotFound;
        }
        setLastError(code);
        return false;
    }
    mFd = fd;
    mAccess = (wantRead ? kAccessRead : 0) | (wantWrite ? kAccessWrite : 0);
    mNativePath = std::move(native);
    // A successful open can still leave kErrorAlreadyExists behind, so callers must judge success
    // by the return value and not by the last error.
    setLastError(existed ? kErrorAlreadyExists : kErrorSuccess);
    return true;
}

// The caller owns the descriptor. The path goes to the system as it is, without toNativePath or
// resolvePath, and a null path fails with kErrorInvalidParameter.
int openFileForReading(const char* nativePath) {
    int fd = nativePath ? detail::openRegularFile(nativePath, O_RDONLY, 0) : -1;
    setLastError(fd >= 0      ? kErrorSuccess
                 : nativePath ? errorFromErrno(errno)
                              : kErrorInvalidParameter);
    return fd;
}

// On failure `out` keeps what was read: the bytes before a read error, or the first maxSize bytes
// of a file that is too long.
bool readWholeFile(const char* nativePath, uint64_t maxSize, std::vector<uint8_t>* out) {
    out->clear();
    const int fd = openFileForReading(nativePath);
    if (fd < 0) return false;
    struct stat st;
    // The size serves only to reserve memory. The loop below reads until the end, so a file that
    // grows or shrinks meanwhile is still handled.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out->reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), maxSize) + 1));
    uint8_t buffer[16384];
    bool failed = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        out->insert(out->end(), buffer, buffer + n);
        // The test comes after the append, so the vector can pass the limit by up to one buffer.
        // With maxSize 10000 and a 20000-byte file the first read brings 16384 bytes, the loop
        // ends and the result is cut to 10000. A file of exactly maxSize bytes passes.
        if (out->size() > maxSize) break;
    }
    ::close(fd);
    if (failed) {
        setLastError(kErrorReadFault);
        return false;
    }
    if (out->size() > maxSize) {
        out->resize(static_cast<size_t>(maxSize));
        setLastError(kErrorNotEnoughMemory);
        return false;
    }
    setLastError(kErrorSuccess);
    return true;
}

void File::close() {
    // Makes a second call do nothing, so the destructor may follow an explicit close().
    if (mFd < 0) return;
    // Queued completions are dropped before the object lets go of its file, since they hold a
    // pointer to it. Their requests end with kErrorOperationAborted.
    dropQueued([this](const QueuedCompletion& q) { return q.file == this; });
    ::close(mFd);
    mFd = -1;
    mAccess = 0;
    mNativePath.clear();
}

bool File::read(void* buffer, uint32_t n, uint32_t* done) {
    *done = 0;
    if (!canRead()) {
        setLastError(mFd < 0 ? kErrorInvalidHandle : kErrorAccessDenied);
        return false;
    }
    if (mObserver) {
        // The position is taken before the read moves it, so the observer learns where the read
        // starts. If it cannot be found, 0 is reported.
        off_t at = ::lseek(mFd, 0, SEEK_CUR);
        mObserver(mObserverUser, at < 0 ? 0 : static_cast<uint64_t>(at), n, false);
    }
    uint8_t* p = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    // One read() may bring fewer bytes than asked, so it is repeated until the count is reached or
    // the file ends. A short count with a true result therefore means end of file; at the end
    // itself the result is true with 0 bytes. After an error, `done` still tells how much arrived.
    while (total < n) {
        ssize_t r = ::read(mFd, p + total, n - total);
        if (r < 0) {
            if (errno == EINTR) continue;
            *done = total;
            setLastError(errorFromErrno(errno));
            return false;
        }
        if (r == 0) break;
        total += static_cast<uint32_t>(r);
    }
    *done = total;
    setLastError(kErrorSuccess);
    return true;
}

bool File::write(const void* buffer, uint32_t n, uint32_t* done) {
    *done = 0;
    if (!canWrite()) {
        setLastError(mFd < 0 ? kErrorInvalidHandle : kErrorAccessDenied);
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    uint32_t total = 0;
    // Continues after partial writes. If an error strikes midway, `done` holds the bytes already
    // written, and the file position has moved past them.
    while (total < n) {
        ssize_t r = ::write(mFd, p + total, n - total);
        if (r < 0) {
            if (errno == EINTR) continue;
            *done = total;
            setLastError(errorFromErrno(errno));
            return false;
        }
        total += static_cast<uint32_t>(r);
    }
    *done = total;
    setLastError(kErrorSuccess);
    return true;
}

bool File::seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
    if (mFd < 0) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    int whence;
    switch (origin) {
        case kSeekBegin:
            whence = SEEK_SET;
            break;
        case kSeekCurrent:
            whence = SEEK_CUR;
            break;
        case kSeekEnd:
            whence = SEEK_END;
            break;
        default:
            setLastError(kErrorInvalidParameter);
            return false;
    }
    off_t r = ::lseek(mFd, static_cast<off_t>(offset), whence);
    if (r < 0) {
        // The origin was checked above, so EINVAL points to the target: -150 from the end of a
        // 100-byte file would be position -50. Seeking past the end is no error and does not make
        // the file longer.
        setLastError(errno == EINVAL ? kErrorNegativeSeek : errorFromErrno(errno));
        return false;
    }
    if (newPosition) *newPosition = static_cast<uint64_t>(r);
    setLastError(kErrorSuccess);
    return true;
}

bool File::getSize(uint64_t* size) const {
    struct stat st;
    if (mFd < 0 || ::fstat(mFd, &st) != 0) {
        setLastError(mFd < 0 ? kErrorInvalidHandle : errorFromErrno(errno));
        return false;
    }
    *size = static_cast<uint64_t>(st.st_size);
    setLastError(kErrorSuccess);
    return true;
}

// Makes the current position the new end. A 100-byte file positioned at 4096 grows to 4096 bytes,
// with zeros in the gap; positioned at 40 it loses its last 60.
bool File::setEndOfFile() {
    if (!canWrite()) {
        setLastError(mFd < 0 ? kErrorInvalidHandle : kErrorAccessDenied);
        return false;
    }
    off_t at = ::lseek(mFd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(mFd, at) != 0) {
        setLastError(errorFromErrno(errno));
        return false;
    }
    setLastError(kErrorSuccess);
    return true;
}

bool File::flush() {
    if (mFd < 0) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    // EINVAL and EROFS mean the file does not support syncing, which counts as flushed.
    if (::fsync(mFd) != 0 && errno != EINVAL && errno != EROFS) {
        setLastError(errorFromErrno(errno));
        return false;
    }
    setLastError(kErrorSuccess);
    return true;
}

// Waits for an exclusive flock() lock on the open file. The lock is advisory: it holds back others
// that take it too, not plain reads and writes. It belongs to the open file, and close() gives it
// up.
bool File::hold() {
    if (mFd < 0) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    while (::flock(mFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            setLastError(errorFromErrno(errno));
            return false;
        }
    }
    // Checked after the lock is won, because the path may have been given to another file during
    // the wait.
    if (!detail::sameFile(mFd, mNativePath.c_str())) {
        setLastError(kErrorFileNotFound);
        return false;
    }
    setLastError(kErrorSuccess);
    return true;
}

// The read is done in full before this returns; only its delivery is put off. True means the
// request was accepted, so a read error shows up in request->error and not in the result.
bool File::readAsync(void* buffer, uint32_t n, AsyncRequest* request, AsyncCompletion completion) {
    if (!canRead() || !request) {
        setLastError(!request ? kErrorInvalidParameter
                              : (mFd < 0 ? kErrorInvalidHandle : kErrorAccessDenied));
        return false;
    }
    if (mObserver) mObserver(mObserverUser, request->offset, n, true);
    uint8_t* p = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    uint32_t error = kErrorSuccess;
    while (total < n) {
        // pread() takes its own offset and leaves the file position used by read() and write()
        // alone.
        ssize_t r = ::pread(mFd, p + total, n - total, static_cast<off_t>(request->offset + total));
        if (r < 0) {
            if (errno == EINTR) continue;
            error = errorFromErrno(errno);
            break;
        }
        if (r == 0) break;
        total += static_cast<uint32_t>(r);
    }
    // End of file is an error only when nothing at all was read: 100 bytes of 200 asked is a
    // success with transferred = 100, and a request for 0 bytes succeeds anywhere.
    if (error == kErrorSuccess && total == 0 && n > 0) error = kErrorHandleEof;
    request->transferred = total;
    request->error = error;
    // Set although the bytes are already there, so the caller goes through getAsyncResult() or
    // sleepAlertable() as for a read still under way.
    request->status = kAsyncPending;
    request->polls = 0;
    if (completion) {
        std::lock_guard<std::mutex> lock(gQueueLock);
        gQueue.push_back({currentThreadId(), request, completion, this});
    }
    setLastError(kErrorSuccess);
    return true;
}

bool File::getAsyncResult(AsyncRequest* request, uint32_t* transferred, bool wait) {
    if (!request) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    if (request->status == kAsyncPending) {
        bool queued = isQueued(request);
        // Without a completion the first poll answers incomplete and the second delivers. With one
        // queued, polls stay incomplete until the issuing thread calls sleepAlertable(); the count
        // is not touched in that case.
        if (!wait && (queued || request->polls++ == 0)) {
            setLastError(kErrorIoIncomplete);
            return false;
        }
        if (queued) {
            std::lock_guard<std::mutex> lock(gQueueLock);
            // A caller that waits takes the result here, so the entry is removed and its
            // completion will not run.
            std::erase_if(gQueue, [&](const QueuedCompletion& q) { return q.request == request; });
        }
        request->status = 0;
    }
    // The count is handed out even when the request failed. Once the status is no longer pending,
    // repeated calls give the same answer.
    if (transferred) *transferred = request->transferred;
    setLastError(request->error);
    return request->error == kErrorSuccess;
}

// Runs the calling thread's completions in the order they were issued and answers how many ran.
uint32_t sleepAlertable(uint32_t ms) {
    uint32_t self = currentThreadId();
    std::vector<QueuedCompletion> mine;
    {
        std::lock_guard<std::mutex> lock(gQueueLock);
        for (size_t i = 0; i < gQueue.size();) {
            if (gQueue[i].thread == self) {
                mine.push_back(gQueue[i]);
                // The index stays put, because the next entry has moved into this place.
                gQueue.erase(gQueue.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    // The entries were moved to a local list so that the lock is free here: a completion may call
    // readAsync(), which takes the same non-recursive mutex. What it queues waits for the next
    // call.
    for (const QueuedCompletion& q : mine) {
        // Cleared first, so getAsyncResult() called from inside the completion answers at once.
        q.request->status = 0;
        q.completion(q.request->error, q.request->transferred, q.request);
    }
    // Sleeps only when nothing was delivered. kInfinite does not sleep: the call returns 0
    // immediately.
    if (mine.empty() && ms != 0 && ms != kInfinite)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return static_cast<uint32_t>(mine.size());
}

bool cancelAsync(AsyncRequest* request) {
    // Finds requests that still have a completion queued; one issued without a completion answers
    // false and keeps its result.
    return dropQueued([request](const QueuedCompletion& q) { return q.request == request; }) != 0;
}

}  // namespace os
