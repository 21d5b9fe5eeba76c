// Time sources: a monotonic counter in 100 ns ticks (the high-resolution counter, frequency
// 10 MHz), a wrapping millisecond clock, the calendar, and sleeping.
//
// The free functions read the process-wide current clock: the real one unless a test or a
// headless run installs another with setClock (for instance a VirtualClock that it advances by
// hand). Every function here may be called from any thread. Waits with a time-out on threads,
// events and semaphores always measure real time, whatever clock is installed.
#pragma once

#include <atomic>
#include <cstdint>

namespace os {

// A calendar moment. Same fields, order and size as the platform's system-time record, so it
// can sit in fixed-layout records.
struct SystemTime {
    uint16_t year;          // e.g. 2024
    uint16_t month;         // 1-12
    uint16_t dayOfWeek;     // 0 Sunday .. 6 Saturday
    uint16_t day;           // 1-31
    uint16_t hour;          // 0-23
    uint16_t minute;        // 0-59
    uint16_t second;        // 0-59
    uint16_t milliseconds;  // 0-999
};
static_assert(sizeof(SystemTime) == 16);

// Ticks of the performance counter per second: ticks are 100 ns.
inline constexpr uint64_t kPerformanceFrequency = 10'000'000;

// 100 ns ticks since 1970-01-01 00:00:00 UTC of 2000-01-01 00:00:00 UTC.
inline constexpr int64_t kUnixTimeYear2000 = 946'684'800LL * 10'000'000LL;

// Converts 100 ns ticks since 1970-01-01 00:00:00 UTC (negative before it) to a calendar
// moment, without any time-zone change. Years outside 1..65535 are not representable.
SystemTime toSystemTime(int64_t unixTime100ns);

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic ticks of 100 ns from an arbitrary origin; never goes back.
    virtual uint64_t now100ns() const = 0;
    // Wall-clock time: 100 ns ticks since 1970-01-01 00:00:00 UTC.
    virtual int64_t unixTime100ns() const = 0;
    // The wall-clock time in the local time zone.
    virtual SystemTime localTime() const = 0;
    // Blocks the caller for about `ms` milliseconds; 0 gives up the rest of its time slice.
    virtual void sleepMs(uint32_t ms) = 0;
    // Blocks the caller for about `us` microseconds (finer than sleepMs); 0 as sleepMs(0).
    virtual void sleepUs(uint32_t us) = 0;
};

// The system's clocks: CLOCK_MONOTONIC, CLOCK_REALTIME and the process's time zone.
class RealClock final : public Clock {
public:
    uint64_t now100ns() const override;
    int64_t unixTime100ns() const override;
    SystemTime localTime() const override;
    void sleepMs(uint32_t ms) override;
    void sleepUs(uint32_t us) override;
};

// A clock that moves only when told: by advance*(), set*(), or, unless turned off, by sleepMs
// and sleepUs (which then advance it by the requested time and yield instead of blocking). The
// wall clock moves with the monotonic one. Local time is UTC shifted by a fixed offset (0 by default), so
// results do not depend on the machine's time zone. Thread-safe.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(uint64_t start100ns = 0, int64_t unixStart100ns = kUnixTimeYear2000);

    uint64_t now100ns() const override;
    int64_t unixTime100ns() const override;
    SystemTime localTime() const override;
    void sleepMs(uint32_t ms) override;
    void sleepUs(uint32_t us) override;

    void advance100ns(uint64_t ticks);
    void advanceMs(uint64_t ms) { advance100ns(ms * 10'000); }
    // Sets the monotonic time; a value below the current one is ignored.
    void setNow100ns(uint64_t ticks);
    // Sets the wall-clock time that corresponds to the current monotonic time.
    void setUnixTime100ns(int64_t ticks);
    void setLocalOffsetMinutes(int32_t minutes) { mLocalOffsetMinutes.store(minutes); }
    // Whether sleepMs and sleepUs advance the clock (default true).
    void setSleepAdvances(bool advances) { mSleepAdvances.store(advances); }

private:
    std::atomic<uint64_t> mNow;
    std::atomic<int64_t> mUnixMinusNow;  // wall time = mNow + this
    std::atomic<int32_t> mLocalOffsetMinutes{0};
    std::atomic<bool> mSleepAdvances{true};
};

// Installs the clock the free functions read; null restores the real clock. The caller keeps
// the clock alive while it is installed.
void setClock(Clock* clock);
// The installed clock.
Clock& currentClock();
// The process's real clock.
RealClock& realClock();

// Sleeps on the current clock.
void sleepMs(uint32_t ms);
void sleepUs(uint32_t us);
// The high-resolution counter: 100 ns ticks of the current clock's monotonic time.
uint64_t performanceCounter();
// Counter ticks per second (kPerformanceFrequency).
uint64_t performanceFrequency();
// Milliseconds of the current clock's monotonic time, wrapping at 2^32 (about 49.7 days).
uint32_t milliseconds();
// The current clock's calendar time, local and UTC.
SystemTime localTime();
SystemTime systemTime();

}  // namespace os
