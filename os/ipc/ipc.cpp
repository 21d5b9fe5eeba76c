#include "os/ipc/ipc.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include "os/time/clock.h"

namespace os {

namespace {

constexpr uint32_t kRegionMagic = 0x4A585243u;  // set last by the creator
constexpr size_t kHeaderSize = 64;
constexpr uint32_t kOpenWaitMs = 2000;  // how long an opener waits for the creator
// An event's own lock is held only for a few instructions; a peer stopped while holding it
// must not stop us.
constexpr uint32_t kEventLockMs = 1000;

struct RegionHeader {
    std::atomic<uint32_t> magic;
    uint32_t size;
};

// The time `ms` milliseconds after now on `clock`.
timespec deadlineAfter(uint32_t ms, clockid_t clock = CLOCK_MONOTONIC) {
    timespec t;
    clock_gettime(clock, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

bool initRobustMutex(pthread_mutex_t* m) {
    pthread_mutexattr_t a;
    if (pthread_mutexattr_init(&a) != 0) return false;
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    const bool ok = pthread_mutex_init(m, &a) == 0;
    pthread_mutexattr_destroy(&a);
    return ok;
}

// Takes a robust mutex; a dead owner's lock is made consistent and handed over.
LockResult lockRobust(pthread_mutex_t* m, uint32_t timeoutMs) {
    int rc = pthread_mutex_trylock(m);
    if (rc != EBUSY || timeoutMs == 0) {
        // taken, recovered, or failed at once
    } else if (timeoutMs == kInfinite) {
        rc = pthread_mutex_lock(m);
    } else {
        // Waits in slices against the wall clock, bounded by the monotonic clock, so that a
        // wall-clock jump cannot stretch the wait.
        const timespec deadline = deadlineAfter(timeoutMs);
        for (;;) {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            const int64_t leftMs = (deadline.tv_sec - now.tv_sec) * 1000 +
                                   (deadline.tv_nsec - now.tv_nsec) / 1000000;
            if (leftMs <= 0) {
                rc = pthread_mutex_trylock(m);
                break;
            }
            const uint32_t slice = static_cast<uint32_t>(leftMs < 100 ? leftMs : 100);
            const timespec wall = deadlineAfter(slice, CLOCK_REALTIME);
            rc = pthread_mutex_timedlock(m, &wall);
            if (rc != ETIMEDOUT) break;
        }
    }
    if (rc == 0) return LockResult::Locked;
    if (rc == EOWNERDEAD) {
        if (pthread_mutex_consistent(m) != 0) {
            pthread_mutex_unlock(m);
            return LockResult::Failed;
        }
        return LockResult::Recovered;
    }
    if (rc == EBUSY || rc == ETIMEDOUT) return LockResult::Timeout;
    return LockResult::Failed;
}

std::string joinPath(const std::string& dir, const char* name) {
    return dir + "/" + ipcFileName(name);
}

struct EventState {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    uint32_t manual;
    uint32_t signalled;
};

struct EventInit {
    bool manual;
    bool set;
};

void initEvent(void* p, const void* arg) {
    const auto* init = static_cast<const EventInit*>(arg);
    auto* e = new (p) EventState;
    initRobustMutex(&e->mutex);
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    pthread_condattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    pthread_cond_init(&e->cond, &a);
    pthread_condattr_destroy(&a);
    e->manual = init->manual ? 1 : 0;
    e->signalled = init->set ? 1 : 0;
}

void initMutex(void* p, const void*) { initRobustMutex(static_cast<pthread_mutex_t*>(p)); }

void initNothing(void*, const void*) {}

}  // namespace

std::string ipcFileName(const char* name) {
    std::string s = name ? name : "";
    if (s.rfind("\\\\", 0) == 0) {
        const size_t cut = s.find_last_of('\\');
        s = s.substr(cut + 1);
    }
    for (char& c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_';
        if (!ok) c = '_';
    }
    if (s.empty() || s == "." || s == "..") s = "_";
    return s;
}

// --- SharedRegion ----------------------------------------------------------------------------

bool SharedRegion::open(const std::string& path, size_t size,
                        void (*init)(void* payload, const void* arg), const void* arg,
                        bool* created) {
    close();
    if (created) *created = false;
    const size_t total = kHeaderSize + size;
    bool mine = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        mine = true;
        if (ftruncate(fd, static_cast<off_t>(total)) != 0) {
            ::close(fd);
            unlink(path.c_str());
            return false;
        }
    } else if (errno == EEXIST) {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return false;
        struct stat st;
        // The creator sizes the file right after creating it.
        for (uint32_t waited = 0;; waited += 5) {
            if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
                ::close(fd);
                return false;
            }
            if (static_cast<size_t>(st.st_size) >= total) break;
            if (waited >= kOpenWaitMs) {
                ::close(fd);
                return false;
            }
            realClock().sleepMs(5);
        }
    } else {
        return false;
    }
    void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (base == MAP_FAILED) return false;
    auto* header = static_cast<RegionHeader*>(base);
    if (mine) {
        new (header) RegionHeader{};
        header->size = static_cast<uint32_t>(size);
        init(static_cast<uint8_t*>(base) + kHeaderSize, arg);
        header->magic.store(kRegionMagic, std::memory_order_release);
    } else {
        uint32_t waited = 0;
        while (header->magic.load(std::memory_order_acquire) != kRegionMagic) {
            if (waited >= kOpenWaitMs) break;
            realClock().sleepMs(5);
            waited += 5;
        }
        if (header->magic.load(std::memory_order_acquire) != kRegionMagic || header->size != size) {
            munmap(base, total);
            return false;
        }
    }
    mBase = base;
    mMapped = total;
    if (created) *created = mine;
    return true;
}

void SharedRegion::close() {
    if (mBase) munmap(mBase, mMapped);
    mBase = nullptr;
    mMapped = 0;
}

void* SharedRegion::payload() const {
    return mBase ? static_cast<uint8_t*>(mBase) + kHeaderSize : nullptr;
}

// --- NamedEvent ------------------------------------------------------------------------------

bool NamedEvent::open(const std::string& runDir, const char* name, bool manualReset,
                      bool initiallySet) {
    const EventInit init{manualReset, initiallySet};
    return mRegion.open(joinPath(runDir, name), sizeof(EventState), initEvent, &init, nullptr);
}

bool NamedEvent::set() {
    auto* e = static_cast<EventState*>(mRegion.payload());
    if (!e || !isLocked(lockRobust(&e->mutex, kEventLockMs))) return false;
    e->signalled = 1;
    pthread_cond_broadcast(&e->cond);
    pthread_mutex_unlock(&e->mutex);
    return true;
}

bool NamedEvent::reset() {
    auto* e = static_cast<EventState*>(mRegion.payload());
    if (!e || !isLocked(lockRobust(&e->mutex, kEventLockMs))) return false;
    e->signalled = 0;
    pthread_mutex_unlock(&e->mutex);
    return true;
}

WaitResult NamedEvent::wait(uint32_t timeoutMs) {
    auto* e = static_cast<EventState*>(mRegion.payload());
    if (!e || !isLocked(lockRobust(&e->mutex, kEventLockMs))) return WaitResult::Failed;
    const timespec deadline = deadlineAfter(timeoutMs == kInfinite ? 0 : timeoutMs);
    WaitResult result = WaitResult::Signalled;
    while (e->signalled == 0) {
        if (timeoutMs == 0) {
            result = WaitResult::Timeout;
            break;
        }
        const int rc = timeoutMs == kInfinite
                           ? pthread_cond_wait(&e->cond, &e->mutex)
                           : pthread_cond_clockwait(&e->cond, &e->mutex, CLOCK_MONOTONIC, &deadline);
        if (rc == EOWNERDEAD) pthread_mutex_consistent(&e->mutex);
        if (rc == ETIMEDOUT && e->signalled == 0) {
            result = WaitResult::Timeout;
            break;
        }
    }
    if (result == WaitResult::Signalled && e->manual == 0) e->signalled = 0;
    pthread_mutex_unlock(&e->mutex);
    return result;
}

// --- SharedMutex, SharedMemory ---------------------------------------------------------------

bool SharedMutex::open(const std::string& runDir, const char* name) {
    return mRegion.open(joinPath(runDir, name), sizeof(pthread_mutex_t), initMutex, nullptr, nullptr);
}

LockResult SharedMutex::lock(uint32_t timeoutMs) {
    auto* m = static_cast<pthread_mutex_t*>(mRegion.payload());
    return m ? lockRobust(m, timeoutMs) : LockResult::Failed;
}

void SharedMutex::unlock() {
    auto* m = static_cast<pthread_mutex_t*>(mRegion.payload());
    if (m) pthread_mutex_unlock(m);
}

bool SharedMemory::open(const std::string& runDir, const char* name, size_t size) {
    mSize = 0;
    if (!mRegion.open(joinPath(runDir, name), size, initNothing, nullptr, nullptr)) return false;
    mSize = size;
    return true;
}

// --- Pipes -----------------------------------------------------------------------------------

PipeResult PipeWriter::open(const std::string& runDir, const char* name) {
    close();
    const std::string path = joinPath(runDir, name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENXIO) return PipeResult::NoReader;
        if (errno == ENOENT) return PipeResult::Missing;
        return PipeResult::Failed;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        ::close(fd);
        return PipeResult::Failed;
    }
    mFd = fd;
    return PipeResult::Done;
}

void PipeWriter::close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
}

PipeResult PipeWriter::write(const void* data, size_t size) {
    if (mFd < 0 || size > PIPE_BUF) return PipeResult::Failed;
    // A reader that went away raises SIGPIPE: keep it from this process and drop it.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t n = ::write(mFd, data, size);
    const int error = errno;
    if (n < 0 && error == EPIPE && !wasPending) {
        const timespec zero{0, 0};
        sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (n == static_cast<ssize_t>(size)) return PipeResult::Done;
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return PipeResult::Full;
    if (n < 0 && error == EPIPE) return PipeResult::NoReader;
    return PipeResult::Failed;
}

bool PipeReader::create(const std::string& runDir, const char* name) {
    close();
    const std::string path = joinPath(runDir, name);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return false;
    mFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (mFd < 0) return false;
    if (fstat(mFd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        ::close(mFd);
        mFd = -1;
        return false;
    }
    mKeepFd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    mPath = path;
    return true;
}

void PipeReader::close() {
    if (mKeepFd >= 0) ::close(mKeepFd);
    if (mFd >= 0) {
        ::close(mFd);
        unlink(mPath.c_str());
    }
    mFd = mKeepFd = -1;
    mPath.clear();
}

size_t PipeReader::read(void* buffer, size_t capacity, uint32_t timeoutMs) {
    if (mFd < 0 || capacity == 0) return 0;
    pollfd p{mFd, POLLIN, 0};
    const int wait = timeoutMs == kInfinite ? -1 : static_cast<int>(timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : timeoutMs);
    if (poll(&p, 1, wait) <= 0) return 0;
    const ssize_t n = ::read(mFd, buffer, capacity);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace os
