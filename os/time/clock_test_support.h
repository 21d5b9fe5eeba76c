// A clock for tests of frame pacing: passes everything to a virtual clock and counts the
// sleeps asked of it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "os/time/clock.h"

class SleepCountingClock : public os::Clock {
public:
    explicit SleepCountingClock(os::VirtualClock& inner) : mInner(inner) {}
    uint64_t now100ns() const override { return mInner.now100ns(); }
    int64_t unixTime100ns() const override { return mInner.unixTime100ns(); }
    os::SystemTime localTime() const override { return mInner.localTime(); }
    void sleepMs(uint32_t ms) override {
        ++sleeps;
        slept += ms;
        longest = std::max(longest, ms);
        mInner.sleepMs(ms);
    }
    // Sleeps shorter than a millisecond are counted apart.
    void sleepUs(uint32_t us) override {
        ++shortSleeps;
        sleptUs += us;
        mInner.sleepUs(us);
    }
    uint32_t sleeps = 0;
    uint64_t slept = 0;
    uint32_t longest = 0;
    uint32_t shortSleeps = 0;
    uint64_t sleptUs = 0;

private:
    os::VirtualClock& mInner;
};
