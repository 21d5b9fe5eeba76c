/*
 * Supplies the program's time through one replaceable clock. The free functions that read time or
 * sleep fetch the installed clock from a single atomic pointer on each call and forward to it, so
 * a swap takes effect at the next call. The real clock converts system clock readings to 100 ns
 * ticks, while the virtual one keeps a tick count and a wall-clock offset in atomics and derives
 * its other times from them. Calendar fields come from toSystemTime, except that the real clock's
 * local time normally goes through the C library's time-zone rules.
 */
#include "os/time/clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <chrono>
#include <thread>

namespace os {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;

// Null stands for the real clock. The pointer does not own its target.
std::atomic<Clock*> gClock{nullptr};

// Division that rounds towards minus infinity, where the built-in one rounds towards zero. For a =
// -1 and b = kTicksPerDay, q is 0 with remainder -1, so the result is -1; exact multiples need no
// correction.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

SystemTime toSystemTime(int64_t unixTime100ns) {
    using namespace std::chrono;
    // Flooring keeps the time of day non-negative before 1970: tick -1 gives day -1 and inDay
    // 863,999,999,999, which is 1969-12-31 23:59:59.999.
    int64_t dayNumber = floorDiv(unixTime100ns, kTicksPerDay);
    int64_t inDay = unixTime100ns - dayNumber * kTicksPerDay;  // 0 .. kTicksPerDay - 1
    sys_days date{days{dayNumber}};
    year_month_day ymd{date};
    weekday wd{date};

    int64_t seconds = inDay / kTicksPerSecond;
    SystemTime t;
    t.year = static_cast<uint16_t>(static_cast<int>(ymd.year()));
    t.month = static_cast<uint16_t>(static_cast<unsigned>(ymd.month()));
    t.dayOfWeek = static_cast<uint16_t>(wd.c_encoding());
    t.day = static_cast<uint16_t>(static_cast<unsigned>(ymd.day()));
    t.hour = static_cast<uint16_t>(seconds / 3600);
    t.minute = static_cast<uint16_t>(seconds / 60 % 60);
    t.second = static_cast<uint16_t>(seconds % 60);
    // 10,000 ticks make a millisecond and the rest is cut off, not rounded: 1,239,999 ticks past
    // the second give 123.
    t.milliseconds = static_cast<uint16_t>(inDay % kTicksPerSecond / 10'000);
    return t;
}

// RealClock

uint64_t RealClock::now100ns() const {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kTicksPerSecond +
           static_cast<uint64_t>(ts.tv_nsec) / 100;
}

int64_t RealClock::unixTime100ns() const {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
}

SystemTime RealClock::localTime() const {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    // localtime_r returns null when the moment cannot be expressed in tm; UTC is answered instead.
    if (!localtime_r(&ts.tv_sec, &parts)) {
        return toSystemTime(static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100);
    }
    SystemTime t;
    // tm counts years from 1900 and months from 0, so 2024 arrives as 124 and January as 0.
    t.year = static_cast<uint16_t>(parts.tm_year + 1900);
    t.month = static_cast<uint16_t>(parts.tm_mon + 1);
    t.dayOfWeek = static_cast<uint16_t>(parts.tm_wday);
    t.day = static_cast<uint16_t>(parts.tm_mday);
    t.hour = static_cast<uint16_t>(parts.tm_hour);
    t.minute = static_cast<uint16_t>(parts.tm_min);
    t.second = static_cast<uint16_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);  // leap second
    t.milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1'000'000);
    return t;
}

void RealClock::sleepMs(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

// Timer slack is a per-thread setting, so the thread_local initialiser makes the system call once
// in each thread, at its first non-zero sleep here. If it fails, the sleep still happens with the
// slack unchanged.
void RealClock::sleepUs(uint32_t us) {
    if (us == 0) {
        std::this_thread::yield();
        return;
    }
    // Short sleeps are asked for to the microsecond: the system's default slack would let each
    // end up to 50 us late.
    thread_local const bool precise = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)precise;
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// VirtualClock

VirtualClock::VirtualClock(uint64_t start100ns, int64_t unixStart100ns)
    : mNow(start100ns), mUnixMinusNow(unixStart100ns - static_cast<int64_t>(start100ns)) {}

uint64_t VirtualClock::now100ns() const {
    return mNow.load();
}

int64_t VirtualClock::unixTime100ns() const {
    return static_cast<int64_t>(mNow.load()) + mUnixMinusNow.load();
}

SystemTime VirtualClock::localTime() const {
    // The offset is widened before multiplying, so the product is formed in 64 bits: 540 minutes
    // add 324,000,000,000 ticks.
    return toSystemTime(unixTime100ns() +
                        int64_t(mLocalOffsetMinutes.load()) * 60 * kTicksPerSecond);
}

void VirtualClock::sleepMs(uint32_t ms) {
    if (mSleepAdvances.load()) advanceMs(ms);
    std::this_thread::yield();
}

void VirtualClock::sleepUs(uint32_t us) {
    // Ten ticks per microsecond, multiplied in 64 bits because a 32-bit product would overflow
    // above 429,496,729 us.
    if (mSleepAdvances.load()) advance100ns(uint64_t(us) * 10);
    std::this_thread::yield();
}

void VirtualClock::advance100ns(uint64_t ticks) {
    mNow.fetch_add(ticks);
}

void VirtualClock::setNow100ns(uint64_t ticks) {
    // Raises the time without ever lowering it. A failed exchange reloads current, so the loop
    // stops once another thread has moved the clock to ticks or beyond.
    uint64_t current = mNow.load();
    while (current < ticks && !mNow.compare_exchange_weak(current, ticks)) {
    }
}

void VirtualClock::setUnixTime100ns(int64_t ticks) {
    // Only the offset changes, so intervals measured on the monotonic counter are unaffected.
    mUnixMinusNow.store(ticks - static_cast<int64_t>(mNow.load()));
}

// Current clock

void setClock(Clock* clock) {
    gClock.store(clock);
}

RealClock& realClock() {
    static RealClock* clock = new RealClock;  // never destroyed: used until the last thread ends
    return *clock;
}

Clock& currentClock() {
    // One load serves both the test and the use, so a concurrent setClock(nullptr) cannot slip a
    // null in between.
    Clock* clock = gClock.load();
    return clock ? *clock : realClock();
}

void sleepMs(uint32_t ms) {
    currentClock().sleepMs(ms);
}

void sleepUs(uint32_t us) {
    currentClock().sleepUs(us);
}

uint64_t performanceCounter() {
    return currentClock().now100ns();
}

uint64_t performanceFrequency() {
    return kPerformanceFrequency;
}

uint32_t milliseconds() {
    // Divides before narrowing: cutting the ticks to 32 bits first would wrap after about 429
    // seconds.
    return static_cast<uint32_t>(currentClock().now100ns() / 10'000);
}

SystemTime localTime() {
    return currentClock().localTime();
}

SystemTime systemTime() {
    return toSystemTime(currentClock().unixTime100ns());
}

}  // namespace os
