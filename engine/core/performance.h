// Timing helpers: the high-resolution counter and its frequency, JxPerformance (seconds from
// the counter, with an embedded JxPerformanceCounter holding the raw counts) and the
// millisecond JxPerformanceTimer.
//
// The counter and the millisecond clock are those of the installed os clock, so a test or a
// headless run that installs an os::VirtualClock gets exact, repeatable values. The free
// functions are safe from any thread; each JxPerformance / JxPerformanceTimer belongs to the
// thread that resets and updates it. Users read and write the public fields directly.
#pragma once

#include <cstdint>

#include "engine/core/type_record.h"

// The high-resolution counter (64 bits).
uint64_t getPerformanceCounter();
// Counts per second. Asked of the platform on the first call and cached; an answer of 0 is not
// cached, so the platform is asked again next time.
uint64_t getPerformanceFrequency();

// Platform query behind getPerformanceFrequency.
using JxFrequencyQuery = uint64_t (*)();
// Replaces the query (null restores the platform's) and clears the cached frequency; answers
// the previous query. For tests, before other threads use the counter.
JxFrequencyQuery setPerformanceFrequencyQuery(JxFrequencyQuery query);

// Raw counts of a JxPerformance. Zero until its owner sets it.
class JxPerformanceCounter : public JxObject {
    JX_DECLARE_CLASS(JxPerformanceCounter)
public:
    uint64_t mStartCount = 0;
    uint64_t mCurrentCount = 0;
    uint64_t mElapsedCount = 0;  // current - start
    uint64_t mMark[2] = {};      // further marks, set by the users
};

// Seconds measured with the high-resolution counter. Zero until reset.
class JxPerformance : public JxObject {
    JX_DECLARE_CLASS(JxPerformance)
public:
    // Frequency and seconds per count from getPerformanceFrequency; start and current count
    // and time = now; elapsed 0; the two count marks = now when `keepMarks`, else 0.
    void reset(bool keepMarks);
    // reset(true).
    void restart() { reset(true); }
    // Current count and time = now; elapsed count and time since the start.
    void update();

    double mStartTime = 0.0;    // seconds
    double mCurrentTime = 0.0;  // seconds
    double mElapsedTime = 0.0;  // seconds: current - start
    JxPerformanceCounter mCounter;
    double mSecondsPerCount = 0.0;  // 1 / frequency
    uint64_t mFrequency = 0;        // counts per second
};

// Milliseconds of the system's millisecond clock (os::milliseconds, wrapping at 2^32).
class JxPerformanceTimer : public JxObject {
    JX_DECLARE_CLASS(JxPerformanceTimer)
public:
    // Start, last, current and the further mark = now; elapsed 0.
    void reset();

    uint32_t mStart = 0;
    uint32_t mLast = 0;
    uint32_t mElapsed = 0;
    uint32_t mCurrent = 0;
    uint32_t mMark = 0;  // further mark, set by the users
};
