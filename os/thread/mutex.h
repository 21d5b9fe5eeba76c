// os::Mutex: recursive mutual exclusion with try-lock, the stand-in for a critical section.
// The same thread may lock it several times; each lock needs its unlock.
#pragma once

#include <mutex>

namespace os {

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() { mMutex.lock(); }
    void unlock() { mMutex.unlock(); }
    // True when the lock was taken (also when this thread already holds it).
    bool tryLock() { return mMutex.try_lock(); }

    // BasicLockable spelling, so std::lock_guard and std::unique_lock work.
    bool try_lock() { return tryLock(); }

private:
    std::recursive_mutex mMutex;
};

// Holds a mutex for a scope, optionally only when a condition is true.
class ScopedLock {
public:
    explicit ScopedLock(Mutex& m, bool take = true) : mMutex(take ? &m : nullptr) {
        if (mMutex) mMutex->lock();
    }
    ~ScopedLock() {
        if (mMutex) mMutex->unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Mutex* mMutex;
};

}  // namespace os
