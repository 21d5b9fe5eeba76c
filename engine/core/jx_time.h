// JxTime: a calendar time value, signed 64-bit seconds since 1970-01-01 00:00 UTC.
//
// The getters give the parts of the value's local time through a one-entry cache shared by the
// whole program (the last value converted and its broken-down local time). The cache is
// locked, so getters on several threads give consistent parts, though each conversion replaces
// the one cached before.
#pragma once

#include <cstdint>

// Broken-down local time as the cache holds it.
struct JxLocalTime {
    int32_t second;   // 0-59
    int32_t minute;   // 0-59
    int32_t hour;     // 0-23
    int32_t day;      // 1-31
    int32_t month;    // 0-11
    int32_t year;     // years since 1900
    int32_t weekday;  // 0 Sunday
    int32_t yearDay;  // 0-365
    int32_t isDst;
};

class JxTime {
public:
    JxTime() = default;
    explicit JxTime(int64_t value) : mValue(value) {}
    // The value of a local date and time (month 1-12), converted with the daylight-saving flag
    // 0. Out-of-range parts are carried over as the run-time library does.
    JxTime(int year, int month, int day, int hour, int minute, int second);

    // The current time, from the installed clock (os/time/clock.h).
    static JxTime now();
    // A platform file time (100 ns ticks since 1601-01-01 UTC) taken to local time and back
    // through the make-time conversion with the daylight-saving flag 0.
    static JxTime fromFileTime(uint64_t fileTime);

    // Converts `value` to local time and caches it; false (cache unchanged) on failure.
    static bool convertLocal(int64_t value);
    // The local time of this value, through the cache. False when it cannot be converted (then
    // *out is all zero).
    bool getLocal(JxLocalTime* out) const;

    int64_t getValue() const { return mValue; }
    void setValue(int64_t value) { mValue = value; }
    int getYear() const;    // full year
    int getMonth() const;   // 1-12
    int getDay() const;     // 1-31
    int getHour() const;    // 0-23
    int getMinute() const;  // 0-59
    int getSecond() const;  // 0-59

    bool operator==(const JxTime& other) const { return mValue == other.mValue; }

private:
    int64_t mValue = 0;
};

static_assert(sizeof(JxTime) == 8);
