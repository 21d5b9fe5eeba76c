// A lock taken within a time-out, and its scope guard. Built on a plain mutex and a condition
// variable, so thread checkers see every hand-over.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class TimedLock {
public:
    // False when another holder kept it for `timeoutMs` (real time).
    bool tryLockFor(uint32_t timeoutMs) {
        std::unique_lock<std::mutex> l(mMutex);
        if (!mFree.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return !mHeld; }))
            return false;
        mHeld = true;
        return true;
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> l(mMutex);
            mHeld = false;
        }
        mFree.notify_one();
    }

private:
    std::mutex mMutex;
    std::condition_variable mFree;
    bool mHeld = false;
};

class TimedGuard {
public:
    TimedGuard(TimedLock& lock, uint32_t timeoutMs)
        : mLock(lock), mOwns(lock.tryLockFor(timeoutMs)) {}
    ~TimedGuard() { unlock(); }
    TimedGuard(const TimedGuard&) = delete;
    TimedGuard& operator=(const TimedGuard&) = delete;

    bool owns() const { return mOwns; }
    void unlock() {
        if (mOwns) mLock.unlock();
        mOwns = false;
    }

private:
    TimedLock& mLock;
    bool mOwns;
};
