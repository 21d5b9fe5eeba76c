#include "os/thread/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using os::Event;
using os::EventReset;
using os::WaitResult;

TEST(EventTest, ManualResetStaysSetUntilReset) {
    Event e(EventReset::Manual);
    EXPECT_EQ(e.wait(0), WaitResult::Timeout);
    e.set();
    EXPECT_EQ(e.wait(0), WaitResult::Signalled);
    EXPECT_EQ(e.wait(0), WaitResult::Signalled);
    e.reset();
    EXPECT_EQ(e.wait(0), WaitResult::Timeout);
    EXPECT_TRUE(e.isManualReset());
}

TEST(EventTest, AutoResetIsConsumedByOneWait) {
    Event e(EventReset::Auto);
    e.set();
    e.set();  // setting a set event does not count twice
    EXPECT_EQ(e.wait(0), WaitResult::Signalled);
    EXPECT_EQ(e.wait(0), WaitResult::Timeout);
    EXPECT_FALSE(e.isManualReset());
}

TEST(EventTest, InitialStateIsHonoured) {
    for (EventReset mode : {EventReset::Manual, EventReset::Auto}) {
        Event set(mode, true);
        Event clear(mode, false);
        EXPECT_EQ(set.wait(0), WaitResult::Signalled);
        EXPECT_EQ(clear.wait(0), WaitResult::Timeout);
    }
}

TEST(EventTest, TimedWaitOnAnUnsetEventTimesOut) {
    Event e(EventReset::Auto);
    EXPECT_EQ(e.wait(15), WaitResult::Timeout);
    Event* list[] = {&e};
    EXPECT_EQ(os::waitForEvents(list, 1, false, 15), os::kWaitTimeout);
    EXPECT_EQ(os::waitForEvents(list, 1, true, 15), os::kWaitTimeout);
}

class WaitForEventsTest : public ::testing::Test {
protected:
    // a: auto, b: manual, c: auto, d: manual
    Event a{EventReset::Auto}, b{EventReset::Manual}, c{EventReset::Auto}, d{EventReset::Manual};
    Event* all[4] = {&a, &b, &c, &d};
};

TEST_F(WaitForEventsTest, WaitAnyAnswersTheLowestSetIndexAndConsumesOnlyIt) {
    c.set();
    d.set();
    a.set();
    EXPECT_EQ(os::waitForEvents(all, 4, false, 0), 0u);  // a consumed
    EXPECT_EQ(os::waitForEvents(all, 4, false, 0), 2u);  // c consumed, d untouched
    EXPECT_EQ(os::waitForEvents(all, 4, false, 0), 3u);  // d is manual: stays set
    EXPECT_EQ(os::waitForEvents(all, 4, false, 0), 3u);
    EXPECT_EQ(c.wait(0), WaitResult::Timeout);
    d.reset();
    EXPECT_EQ(os::waitForEvents(all, 4, false, 0), os::kWaitTimeout);
}

TEST_F(WaitForEventsTest, WaitAllNeedsEveryEventAndConsumesNothingUntilThen) {
    a.set();
    b.set();
    c.set();
    EXPECT_EQ(os::waitForEvents(all, 4, true, 0), os::kWaitTimeout);
    EXPECT_EQ(os::waitForEvents(all, 4, true, 10), os::kWaitTimeout);
    // The failed waits left the auto-reset events set.
    EXPECT_EQ(a.wait(0), WaitResult::Signalled);
    EXPECT_EQ(c.wait(0), WaitResult::Signalled);

    a.set();
    c.set();
    d.set();
    EXPECT_EQ(os::waitForEvents(all, 4, true, 0), 0u);
    EXPECT_EQ(a.wait(0), WaitResult::Timeout);  // consumed
    EXPECT_EQ(c.wait(0), WaitResult::Timeout);
    EXPECT_EQ(b.wait(0), WaitResult::Signalled);  // manual ones stay set
    EXPECT_EQ(d.wait(0), WaitResult::Signalled);
}

TEST_F(WaitForEventsTest, InvalidListsFail) {
    Event* withNull[] = {&a, nullptr};
    Event* twice[] = {&a, &b, &a};
    std::vector<Event*> tooMany(os::kMaxWaitEvents + 1, &b);
    a.set();
    b.set();
    EXPECT_EQ(os::waitForEvents(nullptr, 1, false, 0), os::kWaitFailed);
    EXPECT_EQ(os::waitForEvents(all, 0, false, 0), os::kWaitFailed);
    EXPECT_EQ(os::waitForEvents(withNull, 2, false, 0), os::kWaitFailed);
    EXPECT_EQ(os::waitForEvents(twice, 3, true, 0), os::kWaitFailed);
    EXPECT_EQ(os::waitForEvents(tooMany.data(), os::kMaxWaitEvents + 1, false, 0), os::kWaitFailed);
    // None of the failed calls consumed anything; a repeated event is fine when waiting for any.
    EXPECT_EQ(os::waitForEvents(twice, 3, false, 0), 0u);
    std::vector<Event*> atLimit(os::kMaxWaitEvents, &b);
    EXPECT_EQ(os::waitForEvents(atLimit.data(), os::kMaxWaitEvents, false, 0), 0u);
}

TEST_F(WaitForEventsTest, WaitAllFromAnotherThreadReturnsOnlyOnceAllAreSet) {
    std::atomic<uint32_t> result{12345};
    std::thread waiter([&] {
        Event* pair[] = {&a, &c};
        result = os::waitForEvents(pair, 2, true, os::kInfinite);
    });
    a.set();
    // Give a wrong implementation the chance to return early.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), 12345u);
    c.set();
    waiter.join();
    EXPECT_EQ(result.load(), 0u);
    EXPECT_EQ(a.wait(0), WaitResult::Timeout);
    EXPECT_EQ(c.wait(0), WaitResult::Timeout);
}

TEST(EventCrossThreadTest, AutoResetPingPongLosesNoWakeUp) {
    Event ping(EventReset::Auto), pong(EventReset::Auto);
    constexpr int kRounds = 20000;
    std::atomic<int> failures{0};
    std::thread partner([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (ping.wait(5000) != WaitResult::Signalled) ++failures;
            pong.set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ping.set();
        if (pong.wait(5000) != WaitResult::Signalled) ++failures;
    }
    partner.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(EventCrossThreadTest, OneSetOfAnAutoResetEventReleasesExactlyOneWaiter) {
    constexpr int kWaiters = 4;
    Event e(EventReset::Auto);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            if (e.wait(os::kInfinite) == WaitResult::Signalled) ++released;
        });
    }
    e.set();
    while (released.load() == 0) std::this_thread::yield();
    // Give a wrong implementation the chance to release a second waiter.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(released.load(), 1);
    EXPECT_EQ(e.wait(0), WaitResult::Timeout) << "the set was consumed";
    // One set per waiter left, each releasing one of them.
    for (int n = 2; n <= kWaiters; ++n) {
        e.set();
        while (released.load() < n) std::this_thread::yield();
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), kWaiters);
}

TEST(EventCrossThreadTest, OneSetOfAManualResetEventWakesEveryWaiter) {
    constexpr int kWaiters = 4;
    Event e(EventReset::Manual);
    Event* list[] = {&e};
    std::atomic<int> waiting{0}, released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&, i] {
            ++waiting;
            // Mix single waits and waits for all, with no time-out to fall back on.
            bool ok = i % 2 ? e.wait(os::kInfinite) == WaitResult::Signalled
                            : os::waitForEvents(list, 1, true, os::kInfinite) == 0;
            if (ok) ++released;
        });
    }
    while (waiting.load() < kWaiters) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // let them block
    e.set();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (released.load() < kWaiters && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
    }
    EXPECT_EQ(released.load(), kWaiters);
    while (released.load() < kWaiters) {  // free any waiter a lost wake-up left behind
        e.set();
        std::this_thread::yield();
    }
    for (auto& t : waiters) t.join();
}

// Workers park on their own start event and report on their ready event; the driver sets
// every start event and waits for all the ready ones, round after round.
TEST(EventCrossThreadTest, StartAndReadyEventsDriveWorkersThroughManyRounds) {
    constexpr int kWorkers = 4;
    constexpr int kRounds = 500;
    std::vector<std::unique_ptr<Event>> start, ready;
    for (int i = 0; i < kWorkers; ++i) {
        start.push_back(std::make_unique<Event>(EventReset::Auto));
        ready.push_back(std::make_unique<Event>(EventReset::Auto));
    }
    std::atomic<int> work{0};
    std::atomic<bool> quit{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i] {
            for (;;) {
                if (start[i]->wait(5000) != WaitResult::Signalled) return;
                if (quit) return;
                ++work;
                ready[i]->set();
            }
        });
    }
    std::vector<Event*> readyList;
    for (auto& e : ready) readyList.push_back(e.get());
    int completedRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (auto& e : start) e->set();
        if (os::waitForEvents(readyList.data(), kWorkers, true, 5000) != 0) break;
        ++completedRounds;
    }
    quit = true;
    for (auto& e : start) e->set();
    for (auto& t : workers) t.join();
    EXPECT_EQ(completedRounds, kRounds);
    EXPECT_EQ(work.load(), kWorkers * kRounds);
}

// One auto-reset event shared by a waiter for any and a waiter for all: every set is consumed
// by at most one of them, and the waiter for all takes its pair only together.
TEST(EventCrossThreadTest, SharedAutoResetEventIsNeverConsumedTwice) {
    Event shared(EventReset::Auto), other(EventReset::Auto), done(EventReset::Manual);
    constexpr int kSets = 2000;
    std::atomic<int> takenByAny{0}, takenByAll{0};
    std::thread anyWaiter([&] {
        Event* list[] = {&shared, &done};
        while (os::waitForEvents(list, 2, false, 5000) == 0) ++takenByAny;
    });
    std::thread allWaiter([&] {
        Event* pair[] = {&shared, &other};
        Event* stop[] = {&done};
        for (;;) {
            if (os::waitForEvents(pair, 2, true, 1) == 0) ++takenByAll;
            if (os::waitForEvents(stop, 1, false, 0) == 0) return;
        }
    });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < kSets; ++i) {
        other.set();
        shared.set();
        // Wait until this set has been consumed, so each one is counted separately.
        while (takenByAny.load() + takenByAll.load() < i + 1 &&
               std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::yield();
        }
    }
    done.set();
    anyWaiter.join();
    allWaiter.join();
    EXPECT_EQ(takenByAny.load() + takenByAll.load(), kSets);
}

}  // namespace
