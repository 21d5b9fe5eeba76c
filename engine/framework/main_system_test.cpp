/*
 * Checks the main system's frame timing, pause and skip, thread counts, quitting, property lists
 * and memory helpers against exact expected values. Each timing test builds a fresh sMain, moves a
 * virtual clock by a known number of ticks to stand for a frame's work, calls update and reads the
 * resulting delta, timer or deadline. Waits inside update sleep on that same clock, so the time it
 * moved during the call is the time the frame waited. The clock, frequency query, processor
 * description, application link, quit filter and allocator table are process-wide, so a test
 * installs those the constructor reads before it builds the main system. Tests that end the
 * process or destroy its memory run in a child process.
 */
#include "engine/framework/main_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/core/allocator.h"
#include "engine/core/jx_array.h"
#include "engine/core/jx_string.h"
#include "engine/core/performance.h"
#include "engine/core/property_list.h"
#include "engine/framework/main_system_test_support.h"
#include "os/time/clock.h"
#include "os/time/clock_test_support.h"

namespace {

// Counter ticks in a second. The counter and advance100ns use the same unit, so tick counts go to
// the clock without conversion.
constexpr uint64_t kFrequency = os::kPerformanceFrequency;
// Ticks of n nominal frames at 60 frames a second, rounded up.
constexpr uint64_t framesToTicks(uint64_t n) {
    // One frame is 166,666.67 ticks and becomes 166,667, while three frames are exactly 500,000.
    // Rounded down, a one-frame advance would end just short of the nominal frame. The extra
    // fraction of a tick is why the variable-step checks compare with a small tolerance.
    return (n * kFrequency + 59) / 60;
}
// One millisecond in clock ticks of 100 ns.
constexpr uint64_t kMs = 10'000;

// ---------------------------------------------------------------------------------------------
// Fixed step

TEST_F(MainSystemTest, FixedStepMeetsEveryDeadlineAtSixtyFramesASecond) {
    sMain& m = makeMain();
    m.resetFrameTiming(true);
    m.update();  // the first frame starts at once
    // All 60 deadlines are measured from this one moment, not from the previous frame. A small
    // error repeated in each frame would therefore add up and break the 1 ms bound below.
    const uint64_t start = mClock.now100ns();
    for (uint64_t k = 1; k <= 60; ++k) {
        m.update();
        // In fixed step the delta is exactly one nominal frame, however long the wait really was.
        EXPECT_EQ(m.getDeltaTime(), 1.0f);
        const uint64_t elapsed = mClock.now100ns() - start;
        // Never before the frame's deadline, and within the 1 ms sleep step after it.
        EXPECT_GE(elapsed, framesToTicks(k)) << "frame " << k;
        EXPECT_LT(elapsed, framesToTicks(k) + kMs) << "frame " << k;
    }
}

TEST_F(MainSystemTest, FixedStepDoesNotCatchUpLateFrames) {
    sMain& m = makeMain();
    m.resetFrameTiming(true);
    m.update();
    m.update();
    // 833,334 ticks pass without an update, so several deadlines are already behind when the next
    // one runs.
    mClock.advance100ns(framesToTicks(5));  // this frame took five frames

    // The late frame and the one it overlapped run at once, each one frame long...
    for (int i = 0; i < 2; ++i) {
        const uint64_t before = mClock.now100ns();
        m.update();
        // The virtual clock moves when something sleeps, so an unchanged time shows that this
        // frame did not wait at all.
        EXPECT_EQ(mClock.now100ns(), before);
        EXPECT_EQ(m.getDeltaTime(), 1.0f);
    }
    // ...and from then on every frame waits a whole frame: the backlog is dropped.
    for (int i = 0; i < 5; ++i) {
        const uint64_t before = mClock.now100ns();
        m.update();
        const uint64_t waited = mClock.now100ns() - before;
        // A nominal frame is 16.67 ms, which lies between the two bounds. If part of the backlog
        // were kept, a frame would return early and fail the lower one.
        EXPECT_GE(waited, 16 * kMs);
        EXPECT_LE(waited, 17 * kMs);
        EXPECT_EQ(m.getDeltaTime(), 1.0f);
    }
}

TEST_F(MainSystemTest, FixedStepSleepsMostOfTheFrameAtOnce) {
    SleepCountingClock counting(mClock);
    os::setClock(&counting);
    sMain& m = makeMain();
    m.resetFrameTiming(true);
    m.update();
    for (int k = 1; k <= 30; ++k) {
        SCOPED_TRACE(k);
        // Both counters restart, so the limits below hold for each single frame and not just on
        // average.
        counting.sleeps = counting.longest = 0;
        // The work is added on the inner clock directly, so it is not counted as a sleep.
        mClock.advanceMs(3);  // the frame's own work
        m.update();
        // 16.7 ms a frame, 3 of them worked: 12 ms at once, then 1 ms steps to the deadline.
        EXPECT_GE(counting.longest, 12u);
        // After 3 ms of work 13.67 ms remain: one sleep of 12 ms, then two of 1 ms, which ends
        // 0.33 ms past the deadline. That makes three sleeps.
        EXPECT_LE(counting.sleeps, 3u);
    }
}

// ---------------------------------------------------------------------------------------------
// Variable step

// A variable-step main whose deadline equals the frame position.
class VariableStepTest : public MainSystemTest {
protected:
    // Gives each case a new main system, so no deadline, limited stall or mDelayFrame is carried
    // over from the case before.
    sMain& startVariable() {
        sMain& m = makeMain();
        m.resetFrameTiming(false);
        m.update();  // a frame that took no time waits for the least step
        return m;
    }
    // Plays one frame: `ticks` of work, then the update that measures it. The answer covers the
    // work and any wait the update adds, so with 0 ticks it is the wait alone.
    float frameOf(sMain& m, uint64_t ticks) {
        mClock.advance100ns(ticks);
        m.update();
        return m.getDeltaTime();
    }
};

TEST_F(VariableStepTest, DeltaTimeIsTheFrameLengthInNominalFrames) {
    // `delta` is the step the frame must report; `delayFrame` is the number of nominal frames
    // written off and not reported.
    struct Case {
        const char* name;
        uint64_t ticks;
        float delta;
        float delayFrame;
    };
    // The limit is 16 and the border 100. A stall of 20 frames is above the limit only, so it
    // reports 16 and writes nothing off. A stall of 150 is above the border, so it counts as one
    // frame and the other 149 go to mDelayFrame.
    const Case cases[] = {
        {"one frame", framesToTicks(1), 1.0f, 0.0f},
        {"half a frame", framesToTicks(1) / 2, 0.5f, 0.0f},
        {"three frames", framesToTicks(3), 3.0f, 0.0f},
        {"a stall of 20 frames is limited", framesToTicks(20), 16.0f, 0.0f},
        {"a stall of 150 frames is dropped", framesToTicks(150), 1.0f, 149.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new main system is needed in each round, because the 20-frame case leaves 4 frames
        // that would be added to the next measurement.
        sMain& m = startVariable();
        EXPECT_NEAR(frameOf(m, c.ticks), c.delta, 1e-4);
        EXPECT_NEAR(m.mDelayFrame, c.delayFrame, 1e-3);
    }
}

TEST_F(VariableStepTest, SixtyFramesOfOneSixtiethAddUpToOneSecond) {
    sMain& m = startVariable();
    double sum = 0;
    for (int i = 0; i < 60; ++i) {
        const float delta = frameOf(m, framesToTicks(1));
        EXPECT_NEAR(delta, 1.0f, 1e-4);
        sum += delta;
        // Frames this long never wait, so the timer is the clock at the frame start.
        EXPECT_EQ(m.getTimer(), (mClock.now100ns() - kClockStart) / kMs);
        // The frame timer is derived from the millisecond timer with integer division, not counted
        // up by frames: 1000 ms gives 60, and 999 ms gives 59.
        EXPECT_EQ(m.mFrameTimer, m.getTimer() * 60 / 1000);
    }
    EXPECT_NEAR(sum, 60.0, 1e-3);
    // The field starts at 0, so this holds only if a measured rate was stored during these sixty
    // frames.
    EXPECT_NEAR(m.mActualFps, 60.0f, 1.0f);
}

TEST_F(VariableStepTest, LimitedStallIsCaughtUpByTheNextFrame) {
    sMain& m = startVariable();
    // The limited value is the limit itself and not a quotient, so it can be compared exactly.
    EXPECT_EQ(frameOf(m, framesToTicks(20)), 16.0f);
    // The four frames the limit held back come with the next one.
    EXPECT_NEAR(frameOf(m, framesToTicks(1)), 5.0f, 1e-4);
    // 4 held-back frames plus 1 new one made 5, which is below the limit, so nothing is left over
    // for this frame.
    EXPECT_NEAR(frameOf(m, framesToTicks(1)), 1.0f, 1e-4);
}

TEST_F(VariableStepTest, DroppedStallIsNotCaughtUp) {
    sMain& m = startVariable();
    // 150 is over the border of 100, so the frame takes the dropping path and reports exactly 1
    // instead of the limit of 16.
    EXPECT_EQ(frameOf(m, framesToTicks(150)), 1.0f);
    // The deadline jumped to the stall's end plus the one frame it counted.
    EXPECT_NEAR(frameOf(m, framesToTicks(2)), 1.0f, 1e-4);
    // An ordinary frame after the drop leaves the recorded loss as it was.
    EXPECT_NEAR(m.mDelayFrame, 149.0f, 1e-3);
}

TEST_F(VariableStepTest, AFrameIsNeverShorterThanTheLeastStep) {
    // The least step is 60 / maxFps nominal frames: 1.2 at 50, 2.0 at 30 and 0.02 at 3000.
    for (float maxFps : {50.0f, 30.0f, 3000.0f}) {
        SCOPED_TRACE(maxFps);
        sMain& m = startVariable();
        m.mMaxFps = maxFps;
        for (int i = 0; i < 3; ++i) {
            const uint64_t before = mClock.now100ns();
            // No work is done, so the whole step has to come from waiting.
            const float delta = frameOf(m, 0);
            EXPECT_GE(delta, 60.0f / maxFps - 1e-6f);
            // The clock itself must have moved, at 50 frames a second by at least 200,000 ticks.
            // Raising the reported delta without really waiting would fail here.
            EXPECT_GE(mClock.now100ns() - before, static_cast<uint64_t>(kFrequency / maxFps));
        }
    }
    // A frame that took no time lasts exactly the least step.
    sMain& m = startVariable();
    m.mMaxFps = 50.0f;
    EXPECT_NEAR(frameOf(m, 0), 1.2f, 1e-6);
    // An upper rate of 0 (edited through the menu) asks for no least step.
    m.mMaxFps = 0.0f;
    // Dividing 60 by a rate of 0 would ask for an endless step, so 0 has to switch the lower bound
    // off. A tenth of a frame then passes through unchanged.
    EXPECT_NEAR(frameOf(m, framesToTicks(1) / 10), 0.1f, 1e-4);
}

// Passes everything to a virtual clock and counts the counter's reads at each moment: a wait
// that spins reads one moment of a virtual clock over and over.
class ReadCountingClock : public os::Clock {
public:
    explicit ReadCountingClock(os::VirtualClock& inner) : mInner(inner) {}
    uint64_t now100ns() const override {
        // The inner clock is read once, so the moment that is counted is the moment the caller
        // gets.
        const uint64_t now = mInner.now100ns();
        ++reads[now];
        return now;
    }
    int64_t unixTime100ns() const override { return mInner.unixTime100ns(); }
    os::SystemTime localTime() const override { return mInner.localTime(); }
    // Sleeps must reach the inner clock. They are what moves virtual time, and without them a wait
    // would never come to its deadline.
    void sleepMs(uint32_t ms) override { mInner.sleepMs(ms); }
    void sleepUs(uint32_t us) override { mInner.sleepUs(us); }
    // Number of counter reads by moment. It is mutable because now100ns is const.
    mutable std::map<uint64_t, uint32_t> reads;

private:
    os::VirtualClock& mInner;
};

TEST_F(VariableStepTest, TheWaitSpinsOnlyForItsLastPart) {
    ReadCountingClock counting(mClock);
    os::setClock(&counting);
    sMain& m = startVariable();
    // With both at 60 the least step is exactly 1.0, so a frame with less work than 16.67 ms has
    // to wait for the rest.
    m.mMaxFps = m.mFps;  // a frame lasts at least one nominal frame
    // Runs one full wait first, so that the measured frames start from a frame that ended on its
    // deadline.
    frameOf(m, 0);
    // The work leaves 16.67, 13.67, 2.67, 1.67 and 0.67 ms to wait. This covers long sleeps as
    // well as waits that are only a little longer than a millisecond, or shorter than one.
    for (uint64_t workMs : {0, 3, 14, 15, 16}) {
        SCOPED_TRACE(workMs);
        const uint64_t deadline = mClock.now100ns() + framesToTicks(1);
        // Drops the reads of earlier frames, so the map describes this wait only.
        counting.reads.clear();
        EXPECT_NEAR(frameOf(m, workMs * kMs), 1.0f, 1e-4);
        // The frame ends at its deadline (to the sleeps' microsecond), and the counter is read
        // over and over only within the last 60 us before it.
        constexpr uint64_t kUs = kMs / 1000;
        EXPECT_GE(mClock.now100ns() + kUs, deadline);
        EXPECT_LE(mClock.now100ns(), deadline + kUs);
        for (const auto& [moment, reads] : counting.reads) {
            // A few reads at one moment are normal, since a frame reads the counter at several
            // steps. More than 8 are taken as spinning.
            if (reads > 8) {
                // The values are unsigned, so a moment after the deadline would wrap to a huge
                // distance. The minimum turns it into 0. One microsecond is added for the rounding
                // of the sleeps.
                EXPECT_LE(deadline - std::min(moment, deadline), 60 * kUs + kUs) << reads << " reads";
            }
        }
    }
    // The counting clock ends with this scope, so the fixture's clock is installed again before
    // that.
    os::setClock(&mClock);
}

TEST_F(VariableStepTest, GlobalSpeedScalesTheStepInBothModes) {
    sMain& m = startVariable();
    m.mGlobalSpeed = 0.5f;
    // Two nominal frames at half speed give 2 x 0.5 = 1.
    EXPECT_NEAR(frameOf(m, framesToTicks(2)), 1.0f, 1e-4);
    m.resetFrameTiming(true);
    m.update();
    // Fixed step has a base of exactly 1, so the scaled step is exactly 0.5.
    EXPECT_EQ(m.getDeltaTime(), 0.5f);
}

TEST_F(MainSystemTest, TimerWrapsInsteadOfOverflowing) {
    // A counter of one tick a second reaches the wrap within a 64-bit virtual clock.
    JxFrequencyQuery previous = setPerformanceFrequencyQuery([]() -> uint64_t { return 1; });
    sMain& m = makeMain();
    m.resetFrameTiming(true);  // no frame waits, so the clock moves only as told
    constexpr uint64_t kWrap = 0x00FFFFFFFFFFFFFFull;
    // The division drops a remainder of 935, so the timer stands 935 ms below the wrap value after
    // this advance.
    const uint64_t seconds = kWrap / 1000;  // just below the wrap
    mClock.advance100ns(seconds);
    m.update();
    EXPECT_EQ(m.getTimer(), seconds * 1000);
    mClock.advance100ns(5);
    m.update();
    // Five more seconds pass the wrap: 5000 - 935 = 4065 ms.
    EXPECT_EQ(m.getTimer(), (seconds + 5) * 1000 - kWrap);
    EXPECT_LT(m.getTimer(), 10'000u);
    // The main system is destroyed while the one-tick frequency still holds, so it never lives
    // across the change back.
    mMain.reset();
    setPerformanceFrequencyQuery(previous);
}

TEST_F(MainSystemTest, ResetTimerAndResetFrame) {
    sMain& m = makeMain();
    // The time passes before the first update, which shows that the timer counts from construction
    // and not from the first frame.
    mClock.advanceMs(2500);
    m.update();
    EXPECT_EQ(m.getTimer(), 2500u);
    // 2500 ms x 60 / 1000 = 150 frames.
    EXPECT_EQ(m.mFrameTimer, 150u);
    m.resetTimer();
    EXPECT_EQ(m.getTimer(), 0u);
    EXPECT_EQ(m.mFrameTimer, 0u);
    mClock.advanceMs(100);
    m.update();
    // Only the time since the reset counts; the earlier 2500 ms are gone.
    EXPECT_EQ(m.getTimer(), 100u);

    // A value other than 0, so that the check below proves the reset clears it.
    m.mDelayFrame = 3.0f;
    m.resetFrame();
    // With the deadline at the current position, no old lead or backlog is carried into the next
    // frame.
    EXPECT_EQ(m.mFrameDeadline, m.mFramePosition);
    EXPECT_EQ(m.getDeltaTime(), 1.0f);
    EXPECT_EQ(m.mLastCounter, 0);
    EXPECT_EQ(m.mDelayFrame, 0.0f);
    // resetFrame keeps the timing mode, here the variable step the main system started in.
    EXPECT_FALSE(m.mFrameWait);
}

// ---------------------------------------------------------------------------------------------
// Pause and single step

TEST_F(MainSystemTest, SkipLetsExactlyOnePausedFrameRun) {
    sMain& m = makeMain();
    EXPECT_FALSE(m.isPaused());
    m.mPause = true;
    m.update();
    EXPECT_TRUE(m.isPaused());

    // The count goes from 2 to 1 in the next update, which lets that frame's units run, and to 0
    // in the one after, which pauses again. Starting from 1, it would already be 0 when the units
    // look at it.
    m.skipFrame();
    m.update();
    EXPECT_FALSE(m.isPaused()) << "the frame after Skip runs";
    m.update();
    EXPECT_TRUE(m.isPaused());
    m.update();
    EXPECT_TRUE(m.isPaused());

    // Without the pause a pending skip is dropped.
    m.mPause = false;
    m.skipFrame();
    m.update();
    // One update clears the whole count from 2 to 0 when the pause is off, instead of taking one
    // away.
    EXPECT_EQ(m.mSkipCount, 0u);
    // A pause set later must hold at once and not let a frame through because of the old skip.
    m.mPause = true;
    m.update();
    EXPECT_TRUE(m.isPaused());
}

// ---------------------------------------------------------------------------------------------
// Construction, processor and job-thread counts

TEST_F(MainSystemTest, ConstructionSetsStartValuesAndInstance) {
    EXPECT_EQ(sMain::getInstance(), nullptr);
    sMain& m = makeMain();
    EXPECT_EQ(sMain::getInstance(), &m);
    EXPECT_TRUE(m.isLocking()) << "the main system always takes its lock";
    EXPECT_EQ(m.getFps(), 60.0f);
    EXPECT_EQ(m.mMaxFps, 3000.0f);
    EXPECT_FALSE(m.mFrameWait);
    EXPECT_EQ(m.mDeltaTimeBorder, 100.0f);
    EXPECT_EQ(m.mDeltaTimeLimite, 16.0f);
    // The test processor has at least 16 logical processors: the count is limited to 16 and then
    // reduced by one.
    EXPECT_EQ(m.getJobThreadNum(), 15u);
    EXPECT_EQ(m.getBackgroundThreadNum(), 8u);
    // The ring is empty when both points are equal. They start at 1 because ticket 0 is kept for
    // jobs that have already run.
    EXPECT_EQ(m.getBackgroundWritePt(), 1u);
    EXPECT_EQ(m.getBackgroundReadPt(), 1u);
    // Workers are created by the first batch that holds a job, so none exist after construction.
    EXPECT_FALSE(m.areWorkersStarted());
    EXPECT_STREQ(m.getProcessorInfo().name, "Test Processor");
    mMain.reset();
    EXPECT_EQ(sMain::getInstance(), nullptr);
}

TEST_F(MainSystemTest, JobThreadCountFollowsTheProcessorCount) {
    struct Case {
        uint32_t logical;
        uint32_t defaultCount;
        uint32_t backgroundCount;
    };
    // One processor is held back only from 4 on, so 2 stays 2 and 4 becomes 3. 20 is first limited
    // to 16 and then gives 15. Background threads follow the processor count up to 8.
    for (const Case& c : {Case{1, 1, 1}, Case{2, 2, 2}, Case{4, 3, 4}, Case{20, 15, 8}}) {
        SCOPED_TRACE(c.logical);
        JxProcessorInfo info = testProcessor(c.logical);
        setProcessorInfoOverride(&info);
        sMain& m = makeMain();
        EXPECT_EQ(m.getJobThreadNum(), c.defaultCount);
        EXPECT_EQ(m.getBackgroundThreadNum(), c.backgroundCount);
    }
}

TEST_F(MainSystemTest, JobThreadNumIsClampedAndTakesEffectAtTheNextFrame) {
    JxProcessorInfo info = testProcessor(6);
    setProcessorInfoOverride(&info);
    sMain& m = makeMain();
    struct Case {
        uint32_t requested;
        uint32_t stored;
    };
    // With 6 logical processors, 0 is raised to 1, and 7 and 99 are lowered to 6.
    for (const Case& c :
         {Case{0, 1}, Case{1, 1}, Case{4, 4}, Case{6, 6}, Case{7, 6}, Case{99, 6}}) {
        m.setJobThreadNum(c.requested);
        EXPECT_EQ(m.getJobThreadNum(), c.stored) << c.requested;
    }
    m.setJobThreadNum(2);
    // Still the default for 6 processors (6 - 1), although the request has changed several times.
    // Only the start of a frame takes it over, so the number of threads cannot change under a
    // running batch.
    EXPECT_EQ(m.getActiveJobThreadNum(), 5u);
    m.update();
    EXPECT_EQ(m.getActiveJobThreadNum(), 2u);
}

TEST_F(MainSystemTest, ProcessorWithoutSse2EndsTheProgram) {
    // In this style the child process runs the test again from the beginning instead of going on
    // from a fork, which matters in a program that has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    JxProcessorInfo info = testProcessor();
    // Everything below SSE2 is present, so the missing SSE2 flag alone has to cause the exit.
    info.caps = kJxCpuMMX | kJxCpuSSE;
    setProcessorInfoOverride(&info);
    // Construction itself must end the child process with code 1 and write this message to its
    // error output; the test process goes on.
    EXPECT_EXIT({ sMain m; }, ::testing::ExitedWithCode(1),
                "ERR02 : Could not use SSE2 instructions\\.");
}

// ---------------------------------------------------------------------------------------------
// Application link, quitting, properties and menu

class FakeApp final : public sMainAppLink {
public:
    void closeMainWindow() override { ++closed; }
    // A marker with a name of its own shows where in the menu the application's entries are
    // placed.
    void addMenuItems(JxPropertyList* list) override { list->addMarker("AppEntry", kJxPropGroup); }
    bool registerIntOption(uint16_t sections, const JxProperty& property, int32_t minimum,
                           int32_t maximum) override {
        ++options;
        this->sections = sections;
        // The copied property still reads and writes the main system it came from, so it may only
        // be used while that main system lives.
        this->property = property;
        this->minimum = minimum;
        this->maximum = maximum;
        return true;
    }
    int closed = 0;
    int options = 0;
    uint16_t sections = 0;
    JxProperty property{};
    int32_t minimum = 0;
    int32_t maximum = 0;
};

TEST_F(MainSystemTest, QuitClosesTheApplicationWindowWhenThereIsOne) {
    sMain& m = makeMain();
    m.quit();  // no application: only the flag
    EXPECT_TRUE(m.isExiting());

    FakeApp app;
    sMain::setAppLink(&app);
    sMain& m2 = makeMain();
    // The exit flag belongs to the object, so a new main system starts with it clear.
    EXPECT_FALSE(m2.isExiting());
    m2.quit();
    EXPECT_TRUE(m2.isExiting());
    // Only the second quit had a link to call, so one close is expected.
    EXPECT_EQ(app.closed, 1);
}

TEST_F(MainSystemTest, CanQuitAsksTheQuitFilter) {
    sMain& m = makeMain();
    EXPECT_TRUE(m.canQuit());
    // A lambda without captures converts to the plain function pointer that the filter is stored
    // as.
    sMain::setQuitFilter([] { return false; });
    EXPECT_FALSE(m.canQuit());
    sMain::setQuitFilter([] { return true; });
    EXPECT_TRUE(m.canQuit());
}

TEST_F(MainSystemTest, JobThreadSettingsItemIsRegisteredWithTheApplication) {
    FakeApp app;
    // The link has to be set before the main system is built, because the item is registered
    // during construction.
    sMain::setAppLink(&app);
    sMain& m = makeMain();
    // Stops here when nothing was registered, since the lines below use the stored property.
    ASSERT_EQ(app.options, 1);
    EXPECT_EQ(app.sections, 0x40);
    EXPECT_STREQ(app.property.mName, "JobThread");
    EXPECT_EQ(app.property.mType, kJxPropU32);
    EXPECT_EQ(app.minimum, 1);
    EXPECT_EQ(app.maximum, static_cast<int32_t>(kLogicalProcessors));
    // Writing through the settings item reaches setJobThreadNum's stored value, and the read below
    // goes the other way.
    app.property.setU32(3);
    EXPECT_EQ(m.getJobThreadNum(), 3u);
    EXPECT_EQ(app.property.getU32(), 3u);
}

// The expected name, type and attribute word of one list entry.
struct PropertyRow {
    const char* name;
    uint16_t type;
    uint16_t attributes;
};

void expectList(const JxPropertyList& list, const std::vector<PropertyRow>& rows) {
    // Ends the helper on a wrong count, so the loop never asks for an entry past the end. The
    // calling test still goes on.
    ASSERT_EQ(list.getCount(), rows.size());
    for (uint32_t i = 0; i < rows.size(); ++i) {
        // Entries are compared by index, so a changed order fails just as a missing entry does.
        const JxProperty* p = list.getAt(i);
        EXPECT_STREQ(p->mName, rows[i].name) << i;
        EXPECT_EQ(p->mType, rows[i].type) << rows[i].name;
        EXPECT_EQ(p->mAttr, rows[i].attributes) << rows[i].name;
    }
}

TEST_F(MainSystemTest, PropertiesArePublishedInOrder) {
    sMain& m = makeMain();
    JxPropertyList list;
    m.registerProperties(&list);
    constexpr uint16_t kMarker = kJxPropAttrNoSave;
    expectList(list, {
                         {"Main", kJxPropPageBegin, kMarker},
                         {"FrameRate", kJxPropGroup, kMarker},
                         {"mFps", kJxPropF32, 0x100},
                         {"mActualFps", kJxPropF32, 1},
                         {"mMaxFps", kJxPropF32, 0x100},
                         {"mFrameWait", kJxPropBool, 0x180},
                         {"Time", kJxPropGroup, kMarker},
                         {"mTimer", kJxPropU64, 3},
                         {"mFrameTimer", kJxPropU32, 3},
                         {"mDeltaTime", kJxPropF32, 3},
                         {"mDeltaTimeLimite", kJxPropF32, 2},
                         {"mDeltaTimeBorder", kJxPropF32, 2},
                         {"mDelayFrame", kJxPropF32, 3},
                         {"mGlobalSpeed", kJxPropF32, 2},
                         {"mPause", kJxPropBool, 0},
                         {"ResetFrame", kJxPropEvent, kMarker},
                         {"ResetTimer", kJxPropEvent, kMarker},
                         {"System", kJxPropGroup, kMarker},
                         {"mJobThreadNum", kJxPropU32, 0x80},
                         {"mDelayJobThreadNum", kJxPropU32, 3},
                         {"mDelayJobWritePt", kJxPropU64, 0x83},
                         {"mDelayJobReadPt", kJxPropU64, 0x83},
                         {"mBuildVersion", kJxPropCString, 3},
                         {"mCPUCaps", kJxPropU32, 3},
                         {"mCPUCoreNum", kJxPropU32, 3},
                         {"mCPULogicalProcessorNum", kJxPropU32, 3},
                         {"", kJxPropGroupEnd, kMarker},
                         {"", kJxPropPageEnd, kMarker},
                     });

    // The accessors and events act on the main system.
    mClock.advanceMs(40);
    m.update();
    // Writing this property must do what resetFrameTiming does and restart the deadline too.
    // Setting the flag alone would not make the deadline equal to the position.
    list.findPropertyByName("mFrameWait")->setU8(1);
    EXPECT_TRUE(m.mFrameWait);
    EXPECT_EQ(m.mFrameDeadline, m.mFramePosition);
    // The write goes through the same clamping as setJobThreadNum, so 0 is stored as 1.
    list.findPropertyByName("mJobThreadNum")->setU32(0);
    EXPECT_EQ(m.getJobThreadNum(), 1u);
    EXPECT_EQ(list.findPropertyByName("mCPULogicalProcessorNum")->getU32(), kLogicalProcessors);
    EXPECT_EQ(list.findPropertyByName("mDelayJobWritePt")->getU64(), 1u);
    list.findPropertyByName("ResetTimer")->fireEvent(0);
    EXPECT_EQ(m.getTimer(), 0u);
    EXPECT_NE(std::string(list.findPropertyByName("mBuildVersion")->getString()), "");
    // List entries come from the shared property pool and are given back here.
    list.releaseAll();
}

TEST_F(MainSystemTest, ProgramMenuHoldsPauseSkipTheApplicationAndExit) {
    FakeApp app;
    sMain::setAppLink(&app);
    sMain& m = makeMain();
    JxPropertyList menu;
    m.addMenuItems(&menu);
    constexpr uint16_t kMarker = kJxPropAttrNoSave;
    expectList(menu, {
                         {"mPause", kJxPropBool, 0},
                         {"Skip", kJxPropEvent, kMarker},
                         {"AppEntry", kJxPropGroup, kMarker},
                         {"App", kJxPropPageBegin, kMarker},
                         {"Exit", kJxPropEvent, kMarker},
                         {"", kJxPropPageEnd, kMarker},
                     });
    menu.findPropertyByName("mPause")->setU8(1);
    menu.findPropertyByName("Skip")->fireEvent(0);
    EXPECT_TRUE(m.mPause);
    // The menu entry only arms the skip; the count goes down in later updates.
    EXPECT_EQ(m.mSkipCount, 2u);
    menu.findPropertyByName("Exit")->fireEvent(0);
    EXPECT_TRUE(m.isExiting());
    EXPECT_EQ(app.closed, 1);
    menu.releaseAll();

    // Without the application its entries are absent.
    sMain::setAppLink(nullptr);
    JxPropertyList bare;
    m.addMenuItems(&bare);
    // The six rows from above without the application's one.
    EXPECT_EQ(bare.getCount(), 5u);
    EXPECT_EQ(bare.findPropertyByName("AppEntry"), nullptr);
    bare.releaseAll();
}

// ---------------------------------------------------------------------------------------------
// Memory

// Clears an allocator's always-lock flag (through its published flags word).
void setAttr(JxAllocator& allocator, uint16_t value) {
    JxPropertyList list;
    allocator.registerProperties(&list);
    // Replaces the whole flags word, so each flag that is not in `value` is cleared.
    list.findProperty(kJxPropU16, "mAttr")->setU16(value);
    list.releaseAll();
}

TEST_F(MainSystemTest, MakeAllocatorsLockingSetsTheAlwaysLockFlag) {
    // Two separate categories let the test see that the system class's and the array class's
    // allocators are each reached through the class's own category.
    constexpr uint32_t kSystemCategory = 40;
    constexpr uint32_t kArrayCategory = 41;
    // `untouched` is not installed anywhere and serves as the control: its flags must stay as they
    // are.
    JxDefaultAllocator global, temporary, string, system, array, untouched;
    for (JxAllocator* a : {&global, &temporary, &string, &system, &array, &untouched})
        setAttr(*a, kJxAllocLockMultithread);

    // Everything replaced below is process-wide, so the current entries are kept for putting back.
    JxAllocator* savedGlobal = getAllocator(kJxAllocGlobal);
    JxAllocator* savedTemporary = getAllocator(kJxAllocTemporary);
    JxAllocator* savedString = getStringAllocator();
    JxAllocator* savedSystem = getAllocator(kSystemCategory);
    JxAllocator* savedArray = getAllocator(kArrayCategory);
    const uint32_t systemCategory = cSystem::DTI.getCategory();
    const uint32_t arrayCategory = JxArray::DTI.getCategory();

    setAllocator(kJxAllocGlobal, &global);
    setAllocator(kJxAllocTemporary, &temporary);
    setStringAllocator(&string);
    setAllocator(kSystemCategory, &system);
    setAllocator(kArrayCategory, &array);
    // The classes are moved to the test categories, so that looking up their allocators by
    // category finds the local ones.
    cSystem::DTI.setCategory(kSystemCategory);
    JxArray::DTI.setCategory(kArrayCategory);

    sMain::makeAllocatorsLocking();

    // All entries are restored before the checks, so reporting a failure does not allocate from
    // the test's allocators, and no table entry points to a local object after the test ends.
    cSystem::DTI.setCategory(systemCategory);
    JxArray::DTI.setCategory(arrayCategory);
    setAllocator(kJxAllocGlobal, savedGlobal);
    setAllocator(kJxAllocTemporary, savedTemporary);
    setStringAllocator(savedString);
    setAllocator(kSystemCategory, savedSystem);
    setAllocator(kArrayCategory, savedArray);

    for (JxAllocator* a : {&global, &temporary, &string, &system, &array})
        EXPECT_EQ(a->getAttr(), kJxAllocLockMultithread | kJxAllocLockAlways) << a;
    EXPECT_EQ(untouched.getAttr(), kJxAllocLockMultithread);
}

TEST(MainSystemMemory, DestroyMemoryFreesThePropertyPoolAndEveryAllocator) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body destroys the allocators of the whole process, so it runs in a child. It leaves
    // through _Exit, which runs no destructors or exit handlers that could still need that memory.
    // Code 0 means that the pool had really grown, that its growth blocks are gone and that the
    // GLOBAL entry is empty while the DEFAULT entry can still be had; otherwise the code is 3.
    EXPECT_EXIT(
        {
            // Push the property pool past its static block.
            JxPropertyList list;
            for (int i = 0; i < 9000; ++i) list.addMarker("x", kJxPropGroup);
            list.releaseAll();
            const bool grew = getPropertyPoolStats().growthBlocks > 0;
            sMain::destroyMemory();
            const bool ok = grew && getPropertyPoolStats().growthBlocks == 0 &&
                            getAllocator(kJxAllocGlobal) == nullptr &&
                            getAllocator(kJxAllocDefault) != nullptr;
            std::_Exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
