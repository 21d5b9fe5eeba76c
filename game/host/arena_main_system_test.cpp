#include "game/host/arena_main_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "os/time/clock_test_support.h"

namespace {

constexpr uint64_t kClockStart = 100'000'000;
constexpr uint64_t kFrame = os::kPerformanceFrequency / 60;  // 100 ns ticks, rounded down
constexpr uint64_t kMs = 10'000;

// The main system ends by destroying every allocator, so each run happens in a child process,
// which reports its first broken expectation on stderr and exits 0 when all held.
int fail(const char* what, unsigned long long value) {
    std::fprintf(stderr, "%s: %llu\n", what, value);
    std::fflush(stderr);
    std::_Exit(1);
}

// A main system on real time, as far as it can tell: the process clock counts sleeps and is moved
// only by them and by the test; no frame clock.
sArenaMain* startOnRealTime(SleepCountingClock& clock) {
    os::setClock(&clock);
    sArenaMain::setFrameClock(nullptr);
    return new sArenaMain();
}

// Runs `frames` frames after the first on a clock that only sleeps move, each frame working
// `workMs` first, and checks the frames were paced to 60 a second by sleeping.
void runPacedFrames(int frames, uint64_t workMs) {
    os::VirtualClock virtualClock(kClockStart);
    SleepCountingClock clock(virtualClock);
    auto* main = startOnRealTime(clock);
    main->update();
    const uint64_t start = virtualClock.now100ns();
    for (int k = 1; k <= frames; ++k) {
        clock.sleeps = 0;
        clock.longest = 0;
        virtualClock.advanceMs(workMs);
        main->update();
        const uint64_t elapsed = virtualClock.now100ns() - start;
        // Frame k ends at its deadline, k / 60 s after the first, or within a millisecond.
        if (elapsed < k * kFrame) fail("frame ended before its deadline", k);
        if (elapsed > k * kFrame + kMs + 1) fail("frame ended late", k);
        if (clock.sleeps == 0) fail("frame did not sleep", k);
        // Most of the wait in one sleep, not in a spin of short ones.
        if (clock.sleeps > 3) fail("sleeps in one frame", clock.sleeps);
        if (clock.longest + 3 + workMs < 16) fail("longest sleep (ms)", clock.longest);
    }
    std::_Exit(0);
}

TEST(ArenaMainPacing, RealTimeFramesKeepSixtyASecondAndSleepBetween) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runPacedFrames(60, 0), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(runPacedFrames(30, 5), ::testing::ExitedWithCode(0), "");
}

// The game's own step on real time (useVariableStep): a frame lasts at least one nominal frame,
// sleeping for the most of it, and each frame's delta time is the nominal frames it lasted, so a
// late frame counts what it lasted and the delta times add up to the time that passed.
void runVariableStepFrames(int frames, uint64_t workMs) {
    os::VirtualClock virtualClock(kClockStart);
    SleepCountingClock clock(virtualClock);
    auto* main = startOnRealTime(clock);
    main->useVariableStep();
    main->update();
    const uint64_t start = virtualClock.now100ns();
    double deltas = 0.0;
    for (int k = 1; k <= frames; ++k) {
        const uint64_t before = virtualClock.now100ns();
        clock.sleeps = 0;
        virtualClock.advanceMs(workMs);
        main->update();
        const uint64_t lasted = virtualClock.now100ns() - before;
        if (lasted < kFrame) fail("frame shorter than a nominal frame (100 ns)", lasted);
        if (lasted > std::max<uint64_t>(workMs * kMs, kFrame) + 2 * kMs) fail("frame ran on (100 ns)", lasted);
        if (workMs * kMs < kFrame && clock.sleeps == 0) fail("frame did not sleep", k);
        if (workMs * kMs >= kFrame && clock.sleeps != 0) fail("late frame slept", k);
        deltas += main->getDeltaTime();
    }
    const double passed = double(virtualClock.now100ns() - start) * 60.0 / double(os::kPerformanceFrequency);
    if (std::fabs(deltas - passed) > 0.01)
        fail("delta times apart from the time passed (thousandths of a frame)",
             (unsigned long long)(std::fabs(deltas - passed) * 1000.0));
    std::_Exit(0);
}

TEST(ArenaMainPacing, TheGameStepLastsAFrameAtLeastAndCountsWhatLateFramesLasted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runVariableStepFrames(60, 0), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(runVariableStepFrames(30, 5), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(runVariableStepFrames(30, 50), ::testing::ExitedWithCode(0), "");
}

// A headless run moves its virtual clock one frame per frame itself and never waits for it.
void runHeadlessFrames(int frames) {
    os::VirtualClock virtualClock(kClockStart);
    SleepCountingClock clock(virtualClock);
    os::setClock(&clock);
    sArenaMain::setFrameClock(&virtualClock);
    auto* main = new sArenaMain();
    main->update();  // the first frame starts the step
    clock.sleeps = 0;
    for (int k = 2; k <= frames; ++k) {
        main->update();
        const uint64_t elapsed = virtualClock.now100ns() - kClockStart;
        // k / 60 s in ticks, rounded to nearest.
        const uint64_t expected = (k * os::kPerformanceFrequency * 2 + 60) / 120;
        if (elapsed != expected) fail("headless frame ended at another time", k);
    }
    if (clock.sleeps != 0) fail("headless sleeps", clock.sleeps);
    if (main->getFrameCount() != static_cast<uint64_t>(frames)) fail("frames", frames);
    std::_Exit(0);
}

TEST(ArenaMainPacing, HeadlessFramesFollowTheVirtualClockWithoutWaiting) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runHeadlessFrames(120), ::testing::ExitedWithCode(0), "");
}

}  // namespace
