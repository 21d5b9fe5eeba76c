/*
 * Converts between seconds since 1970 and local calendar parts with the C library. The getters all
 * go through getLocal, which answers from a one-entry cache when the value matches and otherwise
 * converts and stores. Building from parts or from a file time leaves that cache alone.
 */
#include "engine/core/jx_time.h"

#include <ctime>
#include <mutex>

#include "os/file/file.h"
#include "os/time/clock.h"

namespace {

std::mutex gCacheLock;
// Kept apart from the value, since 0 is a real time and cannot mark an empty cache.
bool gCacheValid = false;
int64_t gCachedValue = 0;
JxLocalTime gCachedLocal = {};

bool toLocal(int64_t value, JxLocalTime* out) {
    time_t t = static_cast<time_t>(value);
    struct tm parts;
    if (!localtime_r(&t, &parts)) return false;
    *out = {parts.tm_sec,  parts.tm_min,  parts.tm_hour, parts.tm_mday, parts.tm_mon,
            parts.tm_year, parts.tm_wday, parts.tm_yday, parts.tm_isdst};
    return true;
}

// 2024-02 goes in as year 124, month 1. With the flag 0, even a summer date is read as standard
// time.
int64_t makeLocal(int year, int month, int day, int hour, int minute, int second) {
    struct tm parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = 0;
    return static_cast<int64_t>(mktime(&parts));
}

}  // namespace

JxTime::JxTime(int year, int month, int day, int hour, int minute, int second)
    : mValue(makeLocal(year, month, day, hour, minute, second)) {}

JxTime JxTime::now() {
    return JxTime(os::currentClock().unixTime100ns() / 10'000'000);
}

JxTime JxTime::fromFileTime(uint64_t fileTime) {
    int64_t unixSeconds =
        (static_cast<int64_t>(fileTime) - static_cast<int64_t>(os::kFileTimeUnixEpoch)) /
        10'000'000;
    JxLocalTime local;
    // Where daylight time applies, 14:00 is read back as 14:00 standard time, normally an hour
    // later; in UTC nothing shifts.
    if (!toLocal(unixSeconds, &local)) return JxTime(unixSeconds);
    return JxTime(makeLocal(local.year + 1900, local.month + 1, local.day, local.hour, local.minute,
                            local.second));
}

bool JxTime::convertLocal(int64_t value) {
    JxLocalTime local;
    if (!toLocal(value, &local)) return false;
    std::lock_guard<std::mutex> lock(gCacheLock);
    gCachedValue = value;
    gCachedLocal = local;
    gCacheValid = true;
    return true;
}

bool JxTime::getLocal(JxLocalTime* out) const {
    {
        std::lock_guard<std::mutex> lock(gCacheLock);
        if (gCacheValid && gCachedValue == mValue) {
            *out = gCachedLocal;
            return true;
        }
    }
    // Converted outside the lock; if threads race here the last store stays cached, and each
    // caller still gets its own result.
    JxLocalTime local;
    if (!toLocal(mValue, &local)) {
        *out = {};
        return false;
    }
    std::lock_guard<std::mutex> lock(gCacheLock);
    gCachedValue = mValue;
    gCachedLocal = local;
    gCacheValid = true;
    *out = local;
    return true;
}

int JxTime::getYear() const {
    JxLocalTime t;
    // Without this test the zeroed parts of a failed conversion would read as 1900.
    return getLocal(&t) ? t.year + 1900 : 0;
}

int JxTime::getMonth() const {
    JxLocalTime t;
    return getLocal(&t) ? t.month + 1 : 0;
}

int JxTime::getDay() const {
    JxLocalTime t;
    // The result can be ignored: on failure getLocal zeroes the parts, giving day 0.
    getLocal(&t);
    return t.day;
}

int JxTime::getHour() const {
    JxLocalTime t;
    getLocal(&t);
    return t.hour;
}

int JxTime::getMinute() const {
    JxLocalTime t;
    getLocal(&t);
    return t.minute;
}

int JxTime::getSecond() const {
    JxLocalTime t;
    getLocal(&t);
    return t.second;
}
