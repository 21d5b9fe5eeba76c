/*
 * Checks the counter, the cached frequency and the timing classes against a virtual clock, so
 * expected counts and seconds can be worked out by hand. The fixture installs the clock and a
 * counting query before a test and takes them out after it. The class registration test stands
 * outside the fixture because it reads no clock.
 */
#include "engine/core/performance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "os/time/clock.h"

namespace {

// Installs a virtual clock and a counting frequency query for one test.
class PerformanceTest : public ::testing::Test {
protected:
    static constexpr uint64_t kStart = 5'000'000;  // 0.5 s in 100 ns counts

    void SetUp() override {
        sQueries = 0;
        sAnswer = os::kPerformanceFrequency;
        // Installing the query also clears the cached frequency, so a value cached by an earlier
        // test cannot hide the first query from sQueries.
        mPrevious = setPerformanceFrequencyQuery(&countingQuery);
        os::setClock(&mClock);
    }
    void TearDown() override {
        // The installed clock is a member of this fixture, so it is taken out before the fixture
        // is destroyed.
        os::setClock(nullptr);
        setPerformanceFrequencyQuery(mPrevious);
    }

    static uint64_t countingQuery() {
        ++sQueries;
        return sAnswer;
    }

    // Static because JxFrequencyQuery is a plain function pointer and carries no object; SetUp
    // sets both again since they outlive a test.
    static inline int sQueries = 0;
    static inline uint64_t sAnswer = 0;
    os::VirtualClock mClock{kStart};
    JxFrequencyQuery mPrevious = nullptr;
};

TEST_F(PerformanceTest, FrequencyIsAskedOnce) {
    EXPECT_EQ(getPerformanceFrequency(), os::kPerformanceFrequency);
    EXPECT_EQ(getPerformanceFrequency(), os::kPerformanceFrequency);
    JxPerformance p;
    // Both resets ask for the frequency, but the cache answers them, so the query count stays at
    // one.
    p.reset(false);
    p.restart();
    EXPECT_EQ(p.mFrequency, os::kPerformanceFrequency);
    EXPECT_EQ(sQueries, 1);
}

TEST_F(PerformanceTest, ZeroFrequencyIsAskedAgain) {
    sAnswer = 0;
    EXPECT_EQ(getPerformanceFrequency(), 0u);
    sAnswer = 3'000'000;
    EXPECT_EQ(getPerformanceFrequency(), 3'000'000u);
    EXPECT_EQ(getPerformanceFrequency(), 3'000'000u);
    EXPECT_EQ(sQueries, 2);
}

TEST_F(PerformanceTest, CounterFollowsInstalledClock) {
    EXPECT_EQ(getPerformanceCounter(), kStart);
    mClock.advance100ns(1234);
    EXPECT_EQ(getPerformanceCounter(), kStart + 1234);
}

TEST_F(PerformanceTest, ResetSetsStartAndMarks) {
    struct Case {
        bool keepMarks;
        uint64_t expectedMark;
    };
    const Case cases[] = {{false, 0}, {true, kStart}};
    for (const Case& c : cases) {
        JxPerformance p;
        // Stale values show that reset overwrites these fields and does not just rely on the zeros
        // of a new object.
        p.mCounter.mMark[0] = p.mCounter.mMark[1] = 77;
        p.mCounter.mElapsedCount = 99;
        p.mElapsedTime = 9.0;
        p.reset(c.keepMarks);
        EXPECT_EQ(p.mFrequency, os::kPerformanceFrequency);
        EXPECT_EQ(p.mSecondsPerCount, 1.0 / 10'000'000.0);
        EXPECT_EQ(p.mCounter.mStartCount, kStart);
        EXPECT_EQ(p.mCounter.mCurrentCount, kStart);
        EXPECT_EQ(p.mCounter.mElapsedCount, 0u);
        EXPECT_EQ(p.mCounter.mMark[0], c.expectedMark) << "keep " << c.keepMarks;
        EXPECT_EQ(p.mCounter.mMark[1], c.expectedMark) << "keep " << c.keepMarks;
        // 5,000,000 counts at 1e-7 seconds each.
        EXPECT_DOUBLE_EQ(p.mStartTime, 0.5);
        EXPECT_EQ(p.mCurrentTime, p.mStartTime);
        EXPECT_EQ(p.mElapsedTime, 0.0);
    }
}

TEST_F(PerformanceTest, UpdateGivesElapsedCountsAndSeconds) {
    JxPerformance p;
    p.reset(false);
    mClock.advance100ns(25'000'000);  // 2.5 s
    p.update();
    EXPECT_EQ(p.mCounter.mStartCount, kStart);
    EXPECT_EQ(p.mCounter.mCurrentCount, kStart + 25'000'000);
    EXPECT_EQ(p.mCounter.mElapsedCount, 25'000'000u);
    EXPECT_DOUBLE_EQ(p.mCurrentTime, 3.0);
    EXPECT_DOUBLE_EQ(p.mElapsedTime, 2.5);
    EXPECT_EQ(p.mElapsedTime, p.mCurrentTime - p.mStartTime);

    // A later update measures from the same start.
    mClock.advanceMs(250);
    p.update();
    // 25,000,000 counts plus 250 ms at 10,000 counts per millisecond.
    EXPECT_EQ(p.mCounter.mElapsedCount, 27'500'000u);
    EXPECT_DOUBLE_EQ(p.mElapsedTime, 2.75);

    // restart moves the start to now.
    p.restart();
    mClock.advanceMs(16);
    p.update();
    EXPECT_EQ(p.mCounter.mElapsedCount, 160'000u);
    // Elapsed time is the difference of two rounded doubles near 3.25, so it may miss 0.016 by a
    // tiny amount.
    EXPECT_NEAR(p.mElapsedTime, 0.016, 1e-12);
    // restart sets the marks to the new start, and the update after it leaves them alone.
    EXPECT_EQ(p.mCounter.mMark[0], kStart + 27'500'000);
}

// Counts past 2^32 (about 7 minutes at 10 MHz) keep their high bits.
TEST_F(PerformanceTest, ElapsedCountKeepsAllBits) {
    JxPerformance p;
    p.reset(false);
    // More than 2^32 counts: a 32-bit difference would give 705,032,704 here.
    mClock.advance100ns(5'000'000'000ull);  // 500 s
    p.update();
    EXPECT_EQ(p.mCounter.mElapsedCount, 5'000'000'000ull);
    EXPECT_DOUBLE_EQ(p.mElapsedTime, 500.0);
}

TEST_F(PerformanceTest, TimerResetReadsMillisecondClock) {
    // The start of 5,000,000 counts is 500 ms, so the millisecond clock now reads 2000.
    mClock.advanceMs(1500);  // 0.5 s + 1.5 s
    JxPerformanceTimer t;
    t.mElapsed = 123;
    t.mMark = 5;
    t.reset();
    EXPECT_EQ(t.mStart, 2000u);
    EXPECT_EQ(t.mLast, 2000u);
    EXPECT_EQ(t.mCurrent, 2000u);
    EXPECT_EQ(t.mMark, 2000u);
    EXPECT_EQ(t.mElapsed, 0u);
}

TEST(PerformanceClasses, RegisteredAndCreatedZeroed) {
    const JxDTI* records[] = {&JxPerformance::DTI, &JxPerformanceCounter::DTI,
                              &JxPerformanceTimer::DTI};
    for (const JxDTI* record : records) {
        // The lookup has to return the very same record, not merely one with an equal name.
        EXPECT_EQ(findDTIByName(record->getName(), getRootDTI()), record);
        EXPECT_EQ(record->getParent(), &JxObject::DTI);
    }
    EXPECT_STREQ(JxPerformance::DTI.getName(), "JxPerformance");
    EXPECT_STREQ(JxPerformanceCounter::DTI.getName(), "JxPerformanceCounter");
    EXPECT_STREQ(JxPerformanceTimer::DTI.getName(), "JxPerformanceTimer");

    std::unique_ptr<JxObject> p(JxPerformance::DTI.newInstance());
    ASSERT_NE(p, nullptr);
    auto* perf = static_cast<JxPerformance*>(p.get());
    EXPECT_EQ(perf->getDTI(), &JxPerformance::DTI);
    EXPECT_EQ(perf->mCounter.getDTI(), &JxPerformanceCounter::DTI);
    EXPECT_EQ(perf->mFrequency, 0u);
    EXPECT_EQ(perf->mCounter.mStartCount, 0u);

    std::unique_ptr<JxObject> t(JxPerformanceTimer::DTI.newInstance());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(static_cast<JxPerformanceTimer*>(t.get())->mStart, 0u);
    EXPECT_EQ(t->getDTI(), &JxPerformanceTimer::DTI);
}

}  // namespace
