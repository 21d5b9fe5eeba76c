// os::Semaphore: a counter of available units with a fixed maximum. wait() takes one unit,
// blocking while none is available; release() returns units and wakes as many waiters.
// Any thread may wait or release.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "os/thread/wait.h"

namespace os {

class Semaphore {
public:
    // `maximum` below 1 becomes 1; `initial` is clamped to 0..maximum.
    Semaphore(int32_t initial, int32_t maximum);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds `count` units. Fails, changing nothing, when `count` is below 1 or the total would
    // exceed the maximum. On success `previous` (when not null) receives the count before.
    bool release(int32_t count = 1, int32_t* previous = nullptr);
    // Takes one unit, waiting up to `timeoutMs` for one to become available.
    WaitResult wait(uint32_t timeoutMs = kInfinite);

    int32_t maximum() const { return mMaximum; }

private:
    std::mutex mLock;
    std::condition_variable mAvailable;
    int32_t mCount;  // guarded by mLock
    const int32_t mMaximum;
};

}  // namespace os
