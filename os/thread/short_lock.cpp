#include "os/thread/short_lock.h"

namespace os {

void ShortLock::lockContended() {
    for (int spin = 0; spin < 128; ++spin) {
        if (mState.load(std::memory_order_relaxed) == 0) {
            uint32_t free = 0;
            if (mState.compare_exchange_weak(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
                return;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    // Taken as "held with sleepers", so the unlock that follows wakes the next one.
    while (mState.exchange(kSleepers, std::memory_order_acquire) != 0) mState.wait(kSleepers, std::memory_order_relaxed);
}

}  // namespace os
