// os::ShortLock: a non-recursive lock for sections of a few hundred instructions. Taking it
// free costs one atomic exchange; a waiter first watches the word with plain loads for a short
// while (no bus traffic while the holder runs), then sleeps until the holder wakes it.
#pragma once

#include <atomic>
#include <cstdint>

namespace os {

class ShortLock {
public:
    ShortLock() = default;
    ShortLock(const ShortLock&) = delete;
    ShortLock& operator=(const ShortLock&) = delete;

    void lock() {
        uint32_t free = 0;
        if (!mState.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            lockContended();
    }
    bool tryLock() {
        uint32_t free = 0;
        return mState.load(std::memory_order_relaxed) == 0 &&
               mState.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() {
        if (mState.exchange(0, std::memory_order_release) == kSleepers) mState.notify_one();
    }

    // BasicLockable spelling, so std::lock_guard and std::unique_lock work.
    bool try_lock() { return tryLock(); }

private:
    static constexpr uint32_t kHeld = 1, kSleepers = 2;  // 0: free
    void lockContended();
    std::atomic<uint32_t> mState{0};
};

}  // namespace os
