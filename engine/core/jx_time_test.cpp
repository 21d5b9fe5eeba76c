/*
 * Checks JxTime's conversions against known second counts, the shared cache with two alternating
 * values, and the file-time and clock sources. The fixed counts hold only in UTC, so the fixture
 * switches the process time zone around each test.
 */
#include "engine/core/jx_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "os/file/file.h"
#include "os/time/clock.h"

namespace {

// Runs each test in UTC and restores the zone afterwards.
class JxTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        mHadTz = tz != nullptr;
        // Copied, because the setenv below may invalidate the pointer getenv returned.
        if (tz) mSavedTz = tz;
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ.
        tzset();
    }
    void TearDown() override {
        if (mHadTz) {
            setenv("TZ", mSavedTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    bool mHadTz = false;
    std::string mSavedTz;
};

TEST_F(JxTimeTest, DatePartsRoundTrip) {
    struct Case {
        int year, month, day, hour, minute, second;
        int64_t value;
    } cases[] = {
        {1970, 1, 1, 0, 0, 0, 0},
        {2024, 2, 29, 13, 45, 30, 1709214330},
        {2038, 1, 19, 3, 14, 8, 2147483648},  // past 32 bits
    };
    for (const Case& c : cases) {
        JxTime t(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(t.getValue(), c.value);
        EXPECT_EQ(t.getYear(), c.year);
        EXPECT_EQ(t.getMonth(), c.month);
        EXPECT_EQ(t.getDay(), c.day);
        EXPECT_EQ(t.getHour(), c.hour);
        EXPECT_EQ(t.getMinute(), c.minute);
        EXPECT_EQ(t.getSecond(), c.second);
    }
    // Out-of-range parts carry over.
    EXPECT_EQ(JxTime(2023, 12, 31, 24, 0, 0).getValue(), JxTime(2024, 1, 1, 0, 0, 0).getValue());
}

TEST_F(JxTimeTest, GettersFollowTheirOwnValueThroughTheSharedCache) {
    JxTime a(2001, 2, 3, 4, 5, 6);
    JxTime b(1999, 12, 31, 23, 59, 58);
    // Primes the cache with b, so the first read of a must miss; the reads then alternate to force
    // replacement.
    EXPECT_TRUE(JxTime::convertLocal(b.getValue()));
    EXPECT_EQ(a.getYear(), 2001);  // a different cached value is replaced
    EXPECT_EQ(b.getYear(), 1999);
    EXPECT_EQ(a.getSecond(), 6);
    JxLocalTime local;
    ASSERT_TRUE(b.getLocal(&local));
    EXPECT_EQ(local.weekday, 5);  // a Friday
    // Counted from 0: 31 December is day 364 in a year of 365 days.
    EXPECT_EQ(local.yearDay, 364);
}

TEST_F(JxTimeTest, FileTimesAndTheClock) {
    // The extra 1234 ticks are well under one second (10,000,000 ticks), so the division drops
    // them.
    uint64_t fileTime = os::kFileTimeUnixEpoch + 1709214330ull * 10'000'000ull + 1234;
    EXPECT_EQ(JxTime::fromFileTime(fileTime).getValue(), 1709214330);

    os::VirtualClock clock(0, 1709214330LL * 10'000'000LL);
    os::setClock(&clock);
    JxTime now = JxTime::now();
    clock.advanceMs(5000);
    JxTime later = JxTime::now();
    // The clock is a local object, so it is uninstalled before it goes out of scope.
    os::setClock(nullptr);
    EXPECT_EQ(now.getValue(), 1709214330);
    EXPECT_EQ(later.getValue(), 1709214335);
}

}  // namespace
