/*
 * Exercises os::Semaphore first on one thread, where wait(0) acts as a poll that drains and so
 * counts the free units, then with several threads blocked in wait(). The threaded tests give
 * their waits a long timeout, so a missed wake-up shows as a wrong total and not as a hang.
 */
#include "os/thread/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using os::Semaphore;
using os::WaitResult;

TEST(SemaphoreTest, WaitTakesOneUnitAndTimesOutWhenNoneIsLeft) {
    Semaphore s(2, 3);
    EXPECT_EQ(s.wait(0), WaitResult::Signalled);
    EXPECT_EQ(s.wait(0), WaitResult::Signalled);
    EXPECT_EQ(s.wait(0), WaitResult::Timeout);
    EXPECT_EQ(s.wait(15), WaitResult::Timeout);
}

TEST(SemaphoreTest, ReleaseRespectsTheMaximumAndReportsThePreviousCount) {
    struct Step {
        int32_t release;
        bool ok;
        int32_t previous;  // meaningful when ok
    };
    // Starts at 1 of 4.
    const Step steps[] = {
        {2, true, 1},   // 3
        {2, false, 0},  // would be 5: refused, stays 3
        {1, true, 3},   // 4
        {1, false, 0},  // full
        {0, false, 0},  // nothing to release
        {-1, false, 0},
    };
    Semaphore s(1, 4);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.release);
        // A value release() could not report, so a write on the failure path would be noticed.
        int32_t previous = -100;
        EXPECT_EQ(s.release(step.release, &previous), step.ok);
        EXPECT_EQ(previous, step.ok ? step.previous : -100);  // untouched on failure
    }
    int taken = 0;
    while (s.wait(0) == WaitResult::Signalled) ++taken;
    EXPECT_EQ(taken, 4);
    // Draining left room for the whole maximum, so releasing all four at once fits.
    EXPECT_TRUE(s.release(4));
}

TEST(SemaphoreTest, ConstructionClampsItsArguments) {
    struct Case {
        int32_t initial, maximum;
        int32_t expectMaximum, expectAvailable;
    };
    // The maximum is corrected first and the initial count is clamped against the result: 1/-7
    // gets maximum 1 and keeps its one unit.
    const Case cases[] = {
        {5, 3, 3, 3},
        {-2, 3, 3, 0},
        {0, 0, 1, 0},
        {1, -7, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.initial << "/" << c.maximum);
        Semaphore s(c.initial, c.maximum);
        EXPECT_EQ(s.maximum(), c.expectMaximum);
        int available = 0;
        while (s.wait(0) == WaitResult::Signalled) ++available;
        EXPECT_EQ(available, c.expectAvailable);
    }
}

TEST(SemaphoreTest, EveryReleasedUnitIsTakenExactlyOnceAcrossThreads) {
    constexpr int kConsumers = 4;
    constexpr int kUnits = 20000;
    // The maximum is far below kUnits, so the producer can run into a full semaphore and must
    // retry.
    Semaphore s(0, 4096);
    std::atomic<int> taken{0};
    std::atomic<bool> quit{false};
    std::vector<std::thread> consumers;
    for (int i = 0; i < kConsumers; ++i) {
        consumers.emplace_back([&] {
            for (;;) {
                if (s.wait(5000) != WaitResult::Signalled) return;
                // Units released after quit is set only wake consumers and are not counted in
                // taken.
                if (quit) return;
                ++taken;
            }
        });
    }
    for (int i = 0; i < kUnits;) {
        if (s.release(1)) {
            ++i;
        } else {
            std::this_thread::yield();  // full: let the consumers catch up
        }
    }
    // The deadline bounds the wait if units get lost; the final comparison then fails.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (taken.load() < kUnits && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
    }
    // Set before the release, so a consumer woken by one of these units sees it and leaves.
    quit = true;
    EXPECT_TRUE(s.release(kConsumers));
    for (auto& t : consumers) t.join();
    EXPECT_EQ(taken.load(), kUnits);
}

TEST(SemaphoreTest, ReleasingSeveralWakesAsManyWaiters) {
    Semaphore s(0, 10);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (s.wait(5000) == WaitResult::Signalled) ++woken;
        });
    }
    // Waiters that have not reached wait() yet still succeed, because the units stay in the count
    // until taken.
    EXPECT_TRUE(s.release(3));
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(s.wait(0), WaitResult::Timeout);
}

}  // namespace
