/*
 * Checks which threads can take an os::Mutex after each lock and unlock. The question goes to a
 * second thread through freeForOthers, because the owner's own try succeeds on a recursive mutex
 * and would prove nothing. The last test instead lets four threads race over a plain counter.
 */
#include "os/thread/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Answers whether another thread can take the mutex right now (and releases it if so).
bool freeForOthers(os::Mutex& m) {
    bool taken = false;
    std::thread other([&] {
        taken = m.tryLock();
        if (taken) m.unlock();
    });
    // The join orders the other thread's write to the plain bool before the read below.
    other.join();
    return taken;
}

TEST(MutexTest, RecursiveLockNeedsAsManyUnlocks) {
    os::Mutex m;
    m.lock();
    m.lock();
    // A successful try counts as a third level, so three unlocks must follow and only the last
    // frees the mutex.
    EXPECT_TRUE(m.tryLock());  // the owner may take it again
    EXPECT_FALSE(freeForOthers(m));
    m.unlock();
    EXPECT_FALSE(freeForOthers(m));
    m.unlock();
    EXPECT_FALSE(freeForOthers(m));
    m.unlock();
    EXPECT_TRUE(freeForOthers(m));
}

TEST(MutexTest, ScopedLockHoldsForItsScopeOnlyWhenAsked) {
    os::Mutex m;
    {
        os::ScopedLock lock(m);
        EXPECT_FALSE(freeForOthers(m));
        {
            os::ScopedLock nested(m);  // recursive
            EXPECT_FALSE(freeForOthers(m));
        }
        EXPECT_FALSE(freeForOthers(m));
    }
    EXPECT_TRUE(freeForOthers(m));
    {
        // With false the guard keeps a null pointer, so its destructor skips the unlock as well.
        os::ScopedLock skipped(m, false);
        EXPECT_TRUE(freeForOthers(m));
    }
    EXPECT_TRUE(freeForOthers(m));
}

TEST(MutexTest, WorksWithStandardLockGuards) {
    os::Mutex m;
    {
        std::unique_lock<os::Mutex> lock(m, std::try_to_lock);
        EXPECT_TRUE(lock.owns_lock());
        EXPECT_FALSE(freeForOthers(m));
    }
    EXPECT_TRUE(freeForOthers(m));
}

TEST(MutexTest, ExcludesOtherThreads) {
    os::Mutex m;
    int64_t counter = 0;  // plain: only the lock protects it
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 20000; ++n) {
                os::ScopedLock outer(m);
                os::ScopedLock inner(m);
                // Load and store are separate steps, so an overlap would lose updates and leave
                // less than 4 * 20000.
                int64_t v = counter;
                counter = v + 1;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
}

}  // namespace
