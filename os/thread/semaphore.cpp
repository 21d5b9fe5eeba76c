/*
 * Keeps the count under mLock and parks waiters on a condition variable that release() signals.
 */
#include "os/thread/semaphore.h"

#include <algorithm>
#include <chrono>

namespace os {

Semaphore::Semaphore(int32_t initial, int32_t maximum)
    : mCount(0), mMaximum(std::max<int32_t>(maximum, 1)) {
    mCount = std::clamp<int32_t>(initial, 0, mMaximum);
}

bool Semaphore::release(int32_t count, int32_t* previous) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Comparing with the room left cannot overflow as mCount + count could: at 3 of 4 the room
        // is 1, so 2 is refused.
        if (count < 1 || count > mMaximum - mCount) return false;
        if (previous) *previous = mCount;
        mCount += count;
    }
    if (count == 1) {
        mAvailable.notify_one();
    } else {
        mAvailable.notify_all();
    }
    return true;
}

WaitResult Semaphore::wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mLock);
    auto available = [this] { return mCount > 0; };
    if (timeoutMs == kInfinite) {
        mAvailable.wait(lock, available);
    } else if (!mAvailable.wait_for(lock, std::chrono::milliseconds(timeoutMs), available)) {
        return WaitResult::Timeout;
    }
    --mCount;
    return WaitResult::Signalled;
}

}  // namespace os
