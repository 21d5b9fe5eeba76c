/*
 * Checks the calendar conversion, the virtual clock and the free time functions that read the
 * installed clock. Virtual time stands still between calls, so most checks compare exact ticks or
 * calendar fields; the test of the real clock can only check order and ranges. Tests that install
 * a clock use a local object, and the fixture's TearDown clears the process-wide pointer so that
 * the next test does not start with a clock that is gone.
 */
#include "os/time/clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kSecond = 10'000'000;

bool sameTime(const os::SystemTime& a, const os::SystemTime& b) {
    return a.year == b.year && a.month == b.month && a.dayOfWeek == b.dayOfWeek && a.day == b.day &&
           a.hour == b.hour && a.minute == b.minute && a.second == b.second &&
           a.milliseconds == b.milliseconds;
}

// Text for failure messages. Eight 16-bit fields of up to five digits plus nine other characters
// make at most 49, which fits the buffer with its NUL.
std::string show(const os::SystemTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u wd%u", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, t.milliseconds, t.dayOfWeek);
    return text;
}

// Installs a clock for one test and restores the real one afterwards.
class ClockTest : public ::testing::Test {
protected:
    void TearDown() override { os::setClock(nullptr); }
};

TEST(SystemTimeTest, ConvertsUnixTimeToTheCalendar) {
    struct Case {
        int64_t ticks;
        os::SystemTime expected;  // year, month, weekday, day, hour, minute, second, ms
    };
    // The weekday stands before the day, as in SystemTime: {1970, 1, 4, 1} is Thursday, 1 January.
    // The rows cover the epoch, a leap day in a century year, the last second of a signed 32-bit
    // time, the tick before 1970, a distant negative time, and 1 March 2100, which follows 28
    // February because 2100 is not a leap year.
    const Case cases[] = {
        {0, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {951'827'696 * kSecond + 1'239'999, {2000, 2, 2, 29, 12, 34, 56, 123}},
        {2'147'483'647 * kSecond + 9'999'999, {2038, 1, 2, 19, 3, 14, 7, 999}},
        {-1, {1969, 12, 3, 31, 23, 59, 59, 999}},
        {-11'644'473'600 * kSecond, {1601, 1, 1, 1, 0, 0, 0, 0}},
        {4'107'542'400 * kSecond, {2100, 3, 1, 1, 0, 0, 0, 0}},
        {os::kUnixTimeYear2000, {2000, 1, 6, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        os::SystemTime t = os::toSystemTime(c.ticks);
        EXPECT_TRUE(sameTime(t, c.expected)) << c.ticks << ": " << show(t);
    }
}

TEST_F(ClockTest, VirtualClockMovesOnlyWhenAdvanced) {
    os::VirtualClock clock(5 * kSecond);
    os::setClock(&clock);
    EXPECT_EQ(&os::currentClock(), &clock);
    EXPECT_EQ(os::performanceCounter(), uint64_t(5 * kSecond));
    EXPECT_EQ(os::performanceFrequency(), 10'000'000u);
    // 50,000,000 ticks divided by 10,000 per millisecond.
    EXPECT_EQ(os::milliseconds(), 5000u);
    EXPECT_EQ(os::performanceCounter(), uint64_t(5 * kSecond));  // no drift between reads

    clock.advanceMs(16);
    EXPECT_EQ(os::milliseconds(), 5016u);
    // Five ticks are 500 ns: too little to move the millisecond clock, but the counter must show
    // them.
    clock.advance100ns(5);
    EXPECT_EQ(os::performanceCounter(), uint64_t(5 * kSecond + 160'000 + 5));

    clock.setNow100ns(2 * kSecond);  // backwards: ignored
    EXPECT_EQ(os::milliseconds(), 5016u);
    clock.setNow100ns(60 * kSecond);
    EXPECT_EQ(os::milliseconds(), 60000u);
}

TEST_F(ClockTest, SleepAdvancesTheVirtualClockUnlessTurnedOff) {
    os::VirtualClock clock;
    os::setClock(&clock);
    os::sleepMs(250);
    EXPECT_EQ(os::milliseconds(), 250u);
    os::sleepMs(0);
    EXPECT_EQ(os::milliseconds(), 250u);
    os::sleepUs(1500);
    // 250 ms are 2,500,000 ticks and 1500 us are 15,000, so the counter stands at 2,515,000.
    EXPECT_EQ(os::performanceCounter(), uint64_t(250 * 10'000 + 15'000));
    os::sleepUs(0);
    EXPECT_EQ(os::performanceCounter(), uint64_t(250 * 10'000 + 15'000));
    // From here a sleep only yields, so neither call may move the counter or block for the
    // requested time.
    clock.setSleepAdvances(false);
    os::sleepMs(1000);
    os::sleepUs(700);
    EXPECT_EQ(os::performanceCounter(), uint64_t(250 * 10'000 + 15'000));
}

TEST_F(ClockTest, MillisecondsWrapAt32Bits) {
    const uint64_t wrapMs = uint64_t(1) << 32;
    // Starts two milliseconds short of the 32-bit limit. Advancing by three reaches 2^32 + 1 ms,
    // which the millisecond clock shows as 1.
    os::VirtualClock clock((wrapMs - 2) * 10'000);
    os::setClock(&clock);
    EXPECT_EQ(os::milliseconds(), 0xFFFFFFFEu);
    clock.advanceMs(3);
    EXPECT_EQ(os::milliseconds(), 1u);
    EXPECT_EQ(os::performanceCounter(), (wrapMs + 1) * 10'000);  // the counter does not wrap
}

TEST_F(ClockTest, VirtualCalendarFollowsTheClockAndTheLocalOffset) {
    os::VirtualClock clock(0, os::kUnixTimeYear2000);
    os::setClock(&clock);
    EXPECT_TRUE(sameTime(os::systemTime(), {2000, 1, 6, 1, 0, 0, 0, 0})) << show(os::systemTime());
    EXPECT_TRUE(sameTime(os::localTime(), os::systemTime()));

    // Half a second before midnight, so that the offsets below show whether the date moves along
    // with the hour.
    clock.advanceMs((23 * 3600 + 59 * 60 + 59) * 1000LL + 500);
    EXPECT_TRUE(sameTime(os::systemTime(), {2000, 1, 6, 1, 23, 59, 59, 500}))
        << show(os::systemTime());
    // 23:59:59.500 plus nine hours is 08:59:59.500 on the 2nd, and the weekday goes from 6
    // (Saturday) round to 0 (Sunday).
    clock.setLocalOffsetMinutes(9 * 60);  // local time ahead of UTC: next day
    EXPECT_TRUE(sameTime(os::localTime(), {2000, 1, 0, 2, 8, 59, 59, 500}))
        << show(os::localTime());
    // An offset replaces the previous one and is always taken from UTC: five hours back from
    // 23:59:59.500 stays on the 1st.
    clock.setLocalOffsetMinutes(-5 * 60);
    EXPECT_TRUE(sameTime(os::localTime(), {2000, 1, 6, 1, 18, 59, 59, 500}))
        << show(os::localTime());

    // Setting the wall clock leaves the monotonic counter alone.
    uint64_t before = os::performanceCounter();
    clock.setUnixTime100ns(951'827'696 * kSecond);
    EXPECT_EQ(os::performanceCounter(), before);
    EXPECT_TRUE(sameTime(os::systemTime(), {2000, 2, 2, 29, 12, 34, 56, 0}))
        << show(os::systemTime());
    // The wall clock must go on from its new setting: 56 s plus 1.5 s gives 57.500.
    clock.advanceMs(1500);
    EXPECT_TRUE(sameTime(os::systemTime(), {2000, 2, 2, 29, 12, 34, 57, 500}))
        << show(os::systemTime());
}

TEST_F(ClockTest, NullRestoresTheRealClock) {
    os::VirtualClock clock;
    os::setClock(&clock);
    os::setClock(nullptr);
    EXPECT_EQ(&os::currentClock(), &os::realClock());
    uint64_t a = os::performanceCounter();
    uint64_t b = os::performanceCounter();
    // Equality is allowed because two quick reads can fall within the same 100 ns tick.
    EXPECT_LE(a, b);
    os::SystemTime t = os::systemTime();
    // Assumes that the machine's wall clock is set to 2020 or later.
    EXPECT_GE(t.year, 2020);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    os::SystemTime local = os::localTime();
    EXPECT_GE(local.day, 1);
    EXPECT_LE(local.day, 31);
    EXPECT_LE(local.dayOfWeek, 6);
}

TEST_F(ClockTest, ConcurrentAdvancesAllCount) {
    os::VirtualClock clock;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            // Each sleep adds 10,000 ticks with one atomic addition. An update lost between the
            // four threads would leave the total short of 40,000 ms.
            for (int n = 0; n < 10000; ++n) clock.sleepMs(1);
        });
    }
    // Joining first ensures that every addition is finished before the total is read.
    for (auto& t : threads) t.join();
    EXPECT_EQ(clock.now100ns(), uint64_t(40000) * 10'000);
}

}  // namespace
