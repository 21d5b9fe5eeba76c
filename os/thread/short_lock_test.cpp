/*
 * Tests os::ShortLock from a second thread for the try-lock result, then with six threads
 * contending over plain counters.
 */
#include "os/thread/short_lock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(ShortLockTest, TryLockFailsWhileHeldAndSucceedsAfter) {
    os::ShortLock l;
    EXPECT_TRUE(l.tryLock());
    // Starts as the opposite of the expected answer, so the check fails if the thread never writes
    // it.
    bool taken = true;
    std::thread other([&] { taken = l.tryLock(); });
    other.join();
    EXPECT_FALSE(taken);
    l.unlock();
    std::thread again([&] {
        taken = l.tryLock();
        if (taken) l.unlock();
    });
    again.join();
    EXPECT_TRUE(taken);
}

// Threads adding to plain counters under the lock lose no update, also when the holder is slow
// enough that waiters go to sleep.
TEST(ShortLockTest, ExcludesUnderContention) {
    // With 0 the sections stay short; with 20000 some holders keep the lock much longer, which
    // pushes waiters past their spinning phase.
    for (int holdSpins : {0, 20000}) {
        os::ShortLock l;
        uint64_t a = 0, b = 0;
        constexpr int kThreads = 6, kRounds = 3000;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kRounds; ++i) {
                    std::lock_guard<os::ShortLock> guard(l);
                    const uint64_t before = a;
                    // Each thread is slow in one round of 64, at i = t, t + 64 and so on, 47 times
                    // in 3000 rounds. The volatile counter keeps the loop from being optimized
                    // away.
                    for (volatile int s = 0; s < (i % 64 == t ? holdSpins : 0);) {
                        s = s + 1;
                    }
                    a = before + 1;
                    b += 2;
                }
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(a, uint64_t(kThreads) * kRounds) << holdSpins;
        // Both counters change under one lock, so 18000 rounds must give 18000 and 36000.
        EXPECT_EQ(b, 2 * a) << holdSpins;
    }
}

}  // namespace
