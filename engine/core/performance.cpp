/*
 * Reads the os clock's counter and turns its counts into seconds or milliseconds. All callers
 * share one query pointer and one cached frequency. JxPerformance::reset copies that frequency
 * into the object and takes the start; update then measures from this start with the scale reset
 * left behind, so reset has to come first.
 */
#include "engine/core/performance.h"

#include <atomic>

#include "os/time/clock.h"

JX_DEFINE_CLASS(JxPerformanceCounter, JxObject, 0);
JX_DEFINE_CLASS(JxPerformance, JxObject, 0);
JX_DEFINE_CLASS(JxPerformanceTimer, JxObject, 0);

namespace {
constinit std::atomic<JxFrequencyQuery> gFrequencyQuery{&os::performanceFrequency};
// 0: not asked yet. Written with the same value by whichever thread asks first.
constinit std::atomic<uint64_t> gFrequency{0};
}  // namespace

uint64_t getPerformanceCounter() {
    return os::performanceCounter();
}

uint64_t getPerformanceFrequency() {
    uint64_t frequency = gFrequency.load(std::memory_order_relaxed);
    if (frequency == 0) {
        frequency = gFrequencyQuery.load()();
        gFrequency.store(frequency, std::memory_order_relaxed);
    }
    return frequency;
}

JxFrequencyQuery setPerformanceFrequencyQuery(JxFrequencyQuery query) {
    JxFrequencyQuery previous = gFrequencyQuery.exchange(query ? query : &os::performanceFrequency);
    // Clearing after the exchange makes the next getPerformanceFrequency call ask the new query.
    gFrequency.store(0);
    return previous;
}

void JxPerformance::reset(bool keepMarks) {
    mFrequency = getPerformanceFrequency();
    // A frequency of 0 gives a scale of 0, so times read 0.0 instead of dividing by zero, while
    // raw counts still advance. At 10,000,000 counts per second the scale is 1e-7.
    mSecondsPerCount = mFrequency ? 1.0 / static_cast<double>(mFrequency) : 0.0;
    uint64_t now = getPerformanceCounter();
    mCounter.mStartCount = now;
    mCounter.mCurrentCount = now;
    mCounter.mElapsedCount = 0;
    mCounter.mMark[0] = keepMarks ? now : 0;
    mCounter.mMark[1] = keepMarks ? now : 0;
    mElapsedTime = 0.0;
    mStartTime = static_cast<double>(now) * mSecondsPerCount;
    mCurrentTime = mStartTime;
}

void JxPerformance::update() {
    mCounter.mCurrentCount = getPerformanceCounter();
    mCounter.mElapsedCount = mCounter.mCurrentCount - mCounter.mStartCount;
    mCurrentTime = static_cast<double>(mCounter.mCurrentCount) * mSecondsPerCount;
    mElapsedTime = mCurrentTime - mStartTime;
}

void JxPerformanceTimer::reset() {
    uint32_t now = os::milliseconds();
    mStart = now;
    mLast = now;
    mCurrent = now;
    mMark = now;
    mElapsed = 0;
}
