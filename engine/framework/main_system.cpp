/*
 * Paces the game's frames and sets up and tears down what the other systems build on. Each
 * update() reads the clock, refreshes the measured rate and the millisecond timer, moves the frame
 * position on and lets fixedStep() or variableStep() wait and choose the frame's time step; the
 * frame hooks run last. Position and deadline are counted in counter ticks times frames per
 * second, so one frame equals the counter's frequency. The constructor publishes the instance,
 * checks the processor and starts the background threads; the destructor stops them before it
 * withdraws the instance.
 */
#include "engine/framework/main_system.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/fatal_error.h"
#include "engine/core/jx_array.h"
#include "engine/core/jx_string.h"
#include "engine/core/property_list.h"
#include "engine/framework/frame_hook.h"
#include "engine/framework/sync_point.h"
#include "os/gpu/gpu_raster.h"
#include "os/time/clock.h"

JX_DEFINE_CLASS(sMain, cSystem, 0);

std::atomic<sMain*> sMain::sInstance{nullptr};
std::atomic<sMainAppLink*> sMain::sAppLink{nullptr};
std::atomic<sMain::QuitFilter> sMain::sQuitFilter{nullptr};
std::atomic<bool> sMain::sSingleThread{false};

namespace {

// A counter that does not move for this many reads belongs to a clock that moves only when
// told (a virtual clock); the busy wait then sleeps the rest instead of spinning for ever.
constexpr uint32_t kStalledCounterReads = 1024;

// The variable step's wait spins only for its last this many microseconds: its sleeps (asked for
// without timer slack) end within a few tens of them, and a spin of a whole millisecond costs a
// sixteenth of a core.
constexpr double kSpinUs = 60.0;

// Longest single sleep of the variable step (a day).
constexpr float kLongestWaitMs = 86'400'000.0f;

// Sleeps a wait of at least 2 ms but its last millisecond (the wait bounded to a day).
void sleepAllButLastMs(double waitMs) {
    // A wait of 15.6 ms becomes a sleep of 14. Callers must pass at least 2: below 1 the cast
    // gives 0 and the subtraction wraps to a huge sleep.
    os::sleepMs(static_cast<uint32_t>(std::min<double>(waitMs, kLongestWaitMs)) - 1);
}

// Milliseconds of mTimer after which it wraps.
constexpr uint64_t kTimerWrap = 0x00FFFFFFFFFFFFFFull;

#ifdef NDEBUG
#define JX_BUILD_KIND "Release"
#else
#define JX_BUILD_KIND "Debug"
#endif
char gBuildVersion[] = "Linux x86-64 " JX_BUILD_KIND " " __DATE__ " " __TIME__;

// Property and menu accessors.
uint8_t getFrameWait(void* owner) {
    return static_cast<sMain*>(owner)->mFrameWait ? 1 : 0;
}
// Goes through resetFrameTiming() and not straight to the field, so that a change of mode also
// restarts the frame deadline.
void setFrameWait(void* owner, uint8_t value) {
    static_cast<sMain*>(owner)->resetFrameTiming(value != 0);
}
uint32_t getJobThreadNumProperty(void* owner) {
    return static_cast<sMain*>(owner)->getJobThreadNum();
}
void setJobThreadNumProperty(void* owner, uint32_t value) {
    static_cast<sMain*>(owner)->setJobThreadNum(value);
}
uint64_t getWritePtProperty(void* owner) {
    return static_cast<sMain*>(owner)->getBackgroundWritePt();
}
uint64_t getReadPtProperty(void* owner) {
    return static_cast<sMain*>(owner)->getBackgroundReadPt();
}
void onResetFrame(void* owner, uintptr_t) {
    static_cast<sMain*>(owner)->resetFrame();
}
void onResetTimer(void* owner, uintptr_t) {
    static_cast<sMain*>(owner)->resetTimer();
}
void onSkip(void* owner, uintptr_t) {
    static_cast<sMain*>(owner)->skipFrame();
}
void onExit(void* owner, uintptr_t) {
    static_cast<sMain*>(owner)->quit();
}

void addEvent(JxPropertyList* list, void* owner, const char* name, JxPropertyEventFn callback) {
    JxProperty record;
    record.initVariable(owner, kJxPropEvent, name, nullptr, kJxPropAttrNoSave, 0);
    // An event has no value; its callback is kept in the record's getter slot.
    record.mGetter = jxPropertyFn(callback);
    list->addProperty(record);
}

// Sets the always-lock flag of an allocator.
void makeLocking(JxAllocator* allocator) {
    // Adds the flag to the attributes already set; a null allocator is skipped.
    if (allocator) allocator->setAttr(static_cast<uint16_t>(allocator->getAttr() | kJxAllocLockAlways));
}

}  // namespace

void sMain::setSingleThreadMode(bool on) {
    sSingleThread.store(on);
    // Asks isSingleThreadMode() instead of using the argument, because the environment can still
    // force the mode when the argument is false.
    gpu::raster::setSplitRows(!isSingleThreadMode());
}

bool sMain::isSingleThreadMode() {
    if (sSingleThread.load()) return true;
    // Read once, at the first call that gets this far; later changes to the environment have no
    // effect. Unset, empty and "0" mean off, any other text means on.
    static const bool fromEnvironment = [] {
        const char* value = std::getenv("JX_SINGLE_THREAD");
        return value && value[0] && std::strcmp(value, "0") != 0;
    }();
    return fromEnvironment;
}

// Caps the count first, then keeps it at 1 or more and, from 4 up, gives one back: 0 becomes 1, 3
// stays 3 and 4 becomes 3.
uint32_t sMain::defaultJobThreadCount(uint32_t logicalProcessors) {
    uint32_t n = logicalProcessors < kMaxJobThreads ? logicalProcessors : kMaxJobThreads;
    if (n == 0) n = 1;
    if (n >= 4) --n;
    return n;
}

sMain::sMain()
    : mBackgroundSemaphore(0, static_cast<int32_t>(kBackgroundRingSize) +
                                  static_cast<int32_t>(kBackgroundThreadRecords)) {
    mOwnLock = true;
    // Published before the rest of the setup, so code called further down, or from a derived
    // constructor, can already find the instance.
    sInstance.store(this, std::memory_order_release);

    sortDTITree();

    detectHostProcessor(&mProcessor);
#if defined(__x86_64__) || defined(__i386__)
    if (!(mProcessor.caps & kJxCpuSSE2))
        fatalError(nullptr, "ERR02 : Could not use SSE2 instructions.");
#endif

    // The constructing thread is recorded as the game thread, so the main system must be created
    // on it.
    mGameThreadId = os::currentThreadId();

    const uint32_t jobThreads = defaultJobThreadCount(mProcessor.logicalProcessorNum);
    mActiveJobThreadNum = jobThreads;
    mJobThreadNum = jobThreads;
    mJobs.reserve(kJobCapacity);
    for (uint32_t i = 0; i < kJobThreadRecords; ++i) {
        mJobThreads[i].index = i;
        mJobThreads[i].owner = this;
    }
    // Both ring arrays must exist before the background threads start below.
    mBackgroundRing = std::make_unique<BackgroundEntry[]>(kBackgroundRingSize);
    mBackgroundDone = std::make_unique<std::atomic<uint64_t>[]>(kBackgroundRingSize);

    if (!isSingleThreadMode()) startBackgroundThreads(mProcessor.logicalProcessorNum);
    else gpu::raster::setSplitRows(false);  // the device draws on the calling thread alone

    mClock.reset(false);
    // The first rate window opens here, so it doesn't count time from before construction.
    mRateMark = mClock.mCurrentTime;

    // The thread count becomes a setting, from 1 to the number of logical processors, only when an
    // application link is already in place.
    if (sMainAppLink* app = getAppLink()) {
        JxProperty item;
        item.initAccessor(this, kJxPropU32, "JobThread", jxPropertyFn(&getJobThreadNumProperty),
                          jxPropertyFn(&setJobThreadNumProperty), 0x80, nullptr, nullptr);
        app->registerIntOption(kSettingsSectionCPU, item, 1,
                               static_cast<int32_t>(mProcessor.logicalProcessorNum));
    }

    resetTimer();
}

sMain::~sMain() {
    // Comes after the destructor of a derived class, which therefore has to stop the threads
    // itself if it frees anything they use.
    stopThreads();
    sMain* self = this;
    sInstance.compare_exchange_strong(self, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Timing

void sMain::clockUpdate() {
    // Each reading shifts the previous one into the start fields, so the elapsed values span the
    // last two calls, not necessarily a whole frame.
    JxPerformanceCounter& c = mClock.mCounter;
    c.mStartCount = c.mCurrentCount;
    c.mCurrentCount = getPerformanceCounter();
    c.mElapsedCount = c.mCurrentCount - c.mStartCount;
    mClock.mStartTime = mClock.mCurrentTime;
    mClock.mCurrentTime = static_cast<double>(c.mCurrentCount) * mClock.mSecondsPerCount;
    mClock.mElapsedTime = mClock.mCurrentTime - mClock.mStartTime;
}

void sMain::advanceFramePosition() {
    const int64_t counter = static_cast<int64_t>(mClock.mCounter.mCurrentCount);
    // At 1,000,000,000 ticks a second and 60 frames a second, 16 ms add 16,000,000 * 60 =
    // 960,000,000 units, or 0.96 of a frame.
    mFramePosition += static_cast<int64_t>(static_cast<double>(counter - mLastCounter) * mFps);
    mLastCounter = counter;
}

void sMain::resetFrameTiming(bool frameWait) {
    mFrameWait = frameWait;
    resetFrame();
}

void sMain::resetFrame() {
    mFrameDeadline = mFramePosition;
    storeRelaxed(mDeltaTime, 1.0f);
    // Zero tells the next update() to start from its own reading, so the time since the last frame
    // isn't counted.
    mLastCounter = 0;
    mDelayFrame = 0.0f;
}

void sMain::resetTimer() {
    clockUpdate();
    mTimerBase = mClock.mCounter.mCurrentCount;
    storeRelaxed(mTimer, uint64_t{0});
    mFrameTimer = 0;
}

void sMain::update() {
    resumeBackgroundThreads();
    // The working thread count is taken over once per frame, at its start.
    mActiveJobThreadNum = mJobThreadNum;

    // Skips count down only while paused; leaving the pause drops those that remain.
    if (mPause && mSkipCount != 0)
        --mSkipCount;
    else
        mSkipCount = 0;

    // Measured rate.
    clockUpdate();
    ++mRateFrames;
    const double sinceMark = mClock.mCurrentTime - mRateMark;
    // The rate is an average over a little more than a second: 61 frames in 1.0167 s give 60.
    // Until the window closes the old value stays.
    if (sinceMark > 1.0) {
        mRate = static_cast<float>(mRateFrames / sinceMark);
        mRateMark = mClock.mCurrentTime;
        mRateFrames = 0;
    }
    mActualFps = mRate;

    mClock.mFrequency = getPerformanceFrequency();
    mClock.mSecondsPerCount = mClock.mFrequency ? 1.0 / static_cast<double>(mClock.mFrequency) : 0;
    // A second reading, so that the current time is computed with the scale just refreshed.
    clockUpdate();

    const int64_t counter = static_cast<int64_t>(mClock.mCounter.mCurrentCount);
    // After a reset, or if the counter went backwards, the step below adds nothing to the
    // position.
    if (mLastCounter == 0 || counter < mLastCounter) mLastCounter = counter;

    const int64_t frequency = static_cast<int64_t>(mClock.mFrequency);
    if (frequency > 0) {
        // 128 bits, since the product with 1000 would overflow 64 bits after about 106 days at
        // 1,000,000,000 ticks a second.
        const __int128 elapsed = static_cast<__int128>(counter) - static_cast<__int128>(mTimerBase);
        uint64_t timer = static_cast<uint64_t>(static_cast<int64_t>(elapsed * 1000 / frequency));
        if (timer > kTimerWrap) timer -= kTimerWrap;
        storeRelaxed(mTimer, timer);
    }
    // The rate is cut to a whole number first: at 60, a timer of 2500 ms gives frame 150, while
    // 59.94 counts as 59.
    mFrameTimer =
        static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(mFps)) * mTimer / 1000);

    advanceFramePosition();

    if (mFrameWait)
        fixedStep();
    else
        variableStep();

    // Applied after the step's own limits, so a global speed above 1 can push the result past
    // mDeltaTimeLimite.
    storeRelaxed(mDeltaTime, mDeltaTime * mGlobalSpeed);

    sSyncPoint::Scope mark(0);
    runFrameHooks();
}

// Waits until the position reaches the deadline, then sets the next deadline one frame later. The
// time step is 1 however long the frame really took.
void sMain::fixedStep() {
    const double unitsPerMs = static_cast<double>(mClock.mFrequency) * mFps / 1000.0;
    while (mFramePosition < mFrameDeadline) {
        // The rest of the frame in one sleep but its last millisecond, which 1 ms steps finish.
        const double restMs =
            unitsPerMs > 0.0 ? static_cast<double>(mFrameDeadline - mFramePosition) / unitsPerMs
                             : 0.0;
        if (restMs >= 2.0)
            sleepAllButLastMs(restMs);
        else
            os::sleepMs(1);
        clockUpdate();
        advanceFramePosition();
    }
    mFrameDeadline += static_cast<int64_t>(mClock.mFrequency);
    storeRelaxed(mDeltaTime, 1.0f);
    // Drops any lateness beyond the new deadline, so one long stall isn't followed by a burst of
    // frames without waits.
    if (mFramePosition > mFrameDeadline) mFramePosition = mFrameDeadline;
}

// Measures the time since the deadline in frames, waits until the least step set by mMaxFps is
// reached, and returns the measured step within its limits.
void sMain::variableStep() {
    const double frequency = static_cast<double>(mClock.mFrequency);
    auto framesSinceDeadline = [&] {
        return frequency > 0 ? static_cast<float>((mFramePosition - mFrameDeadline) / frequency)
                             : 0.0f;
    };
    float delta = framesSinceDeadline();
    // Rates are editable: a rate of 0 or below asks for no least step.
    const bool rated = mFps > 0.0f && mMaxFps > 0.0f;
    // With mFps 30 and mMaxFps 60 the least step is 0.5 of a frame.
    const float leastStep = rated ? mFps / mMaxFps : 0.0f;

    // Continuing at 30 with 0.1 of a frame gone, 0.4 * 1000 / 30 = 13.3 ms remain, and the sleep
    // below takes 12 of them.
    const float waitMs = rated ? (leastStep - delta) * 1000.0f / mFps : 0.0f;
    if (waitMs >= 2.0f) {
        sleepAllButLastMs(waitMs);
        clockUpdate();
        advanceFramePosition();
        delta = framesSinceDeadline();
    }
    // The last part: short sleeps while more than kSpinUs remain, then a busy wait.
    // (Bounded to a second a sleep; without a rate, a stalled counter is waited for in 1 ms steps.)
    auto remainingUs = [&] {
        return rated ? std::min(static_cast<double>(leastStep - delta) * 1'000'000.0 / mFps, 1'000'000.0) : 1000.0;
    };
    uint32_t unchangedReads = 0;
    while (delta < leastStep && frequency > 0) {
        if (rated && remainingUs() > 2.0 * kSpinUs) {
            // Stops kSpinUs short of the goal: with 500 us left it sleeps 440 and measures again.
            os::sleepUs(static_cast<uint32_t>(remainingUs() - kSpinUs));
            clockUpdate();
            advanceFramePosition();
            delta = framesSinceDeadline();
            continue;
        }
        const uint64_t before = mClock.mCounter.mCurrentCount;
        clockUpdate();
        // An unchanged counter leaves the position alone. After enough such reads the rest is
        // slept, which lets a clock that moves only through sleeps reach the goal.
        if (mClock.mCounter.mCurrentCount == before) {
            if (++unchangedReads >= kStalledCounterReads) {
                os::sleepUs(static_cast<uint32_t>(std::max(1.0, std::round(remainingUs()))));
                unchangedReads = 0;
            }
            continue;
        }
        unchangedReads = 0;
        advanceFramePosition();
        delta = framesSinceDeadline();
    }

    if (delta < 0.0f) delta = 0.0f;
    if (delta > mDeltaTimeBorder) {
        // A step above the border is treated as an interruption: a step of 10 frames adds 9 to
        // mDelayFrame and the game moves on by 1.
        mDelayFrame += delta - 1.0f;
        delta = 1.0f;
        mFrameDeadline = mFramePosition;
    }
    if (delta > mDeltaTimeLimite) delta = mDeltaTimeLimite;
    // The deadline advances by the limited step, so time cut off by mDeltaTimeLimite carries over:
    // of 3 frames limited to 2, one is left for the next call.
    mFrameDeadline += static_cast<int64_t>(frequency * delta);
    storeRelaxed(mDeltaTime, delta);
}

// ---------------------------------------------------------------------------------------------
// Quitting, memory, properties and menu

void sMain::quit() {
    // The flag is set before the window is asked to close, so code reacting to the closing already
    // sees it.
    mExit.store(true, std::memory_order_release);
    if (sMainAppLink* app = getAppLink()) app->closeMainWindow();
}

// With no filter installed quitting is allowed; otherwise the filter decides.
bool sMain::canQuit() {
    QuitFilter filter = sQuitFilter.load();
    return !filter || filter();
}

void sMain::makeAllocatorsLocking() {
    // Looked up by name, so a program without this class simply skips it.
    if (JxDTI* resource = findDTIByName("cResource", getRootDTI()))
        makeLocking(getDTIAllocator(resource));
    makeLocking(getDTIAllocator(&cSystem::DTI));
    makeLocking(getDTIAllocator(&JxArray::DTI));
    makeLocking(getAllocator(kJxAllocTemporary));
    makeLocking(getAllocator(kJxAllocGlobal));
    makeLocking(getStringAllocator());
}

// Order matters: the property pool is released while the allocators still exist, and they are
// destroyed last.
void sMain::destroyMemory() {
    releasePropertyPool();
    // Strings made after this point must not reach a destroyed heap.
    setStringAllocator(getStaticDefaultAllocator());
    destroyAllocators();
}

void sMain::registerProperties(JxPropertyList* list) {
    constexpr uint16_t kReadOnly = 1;
    constexpr uint16_t kNoSave = kJxPropAttrNoSave;
    constexpr uint16_t kReadOnlyNoSave = 3;
    constexpr uint16_t kConfig = kJxPropAttrSaveMode1;

    list->addMarker("Main", kJxPropPageBegin);
    list->addMarker("FrameRate", kJxPropGroup);
    list->addVariable(this, "mFps", kJxPropF32, &mFps, kConfig);
    list->addVariable(this, "mActualFps", kJxPropF32, &mActualFps, kReadOnly);
    list->addVariable(this, "mMaxFps", kJxPropF32, &mMaxFps, kConfig);
    // An accessor, so that an edit runs resetFrameTiming() where a plain variable would change
    // only the flag.
    list->addAccessor(this, "mFrameWait", kJxPropBool, &getFrameWait, &setFrameWait, kConfig);
    list->addMarker("Time", kJxPropGroup);
    list->addVariable(this, "mTimer", kJxPropU64, &mTimer, kReadOnlyNoSave);
    list->addVariable(this, "mFrameTimer", kJxPropU32, &mFrameTimer, kReadOnlyNoSave);
    list->addVariable(this, "mDeltaTime", kJxPropF32, &mDeltaTime, kReadOnlyNoSave);
    list->addVariable(this, "mDeltaTimeLimite", kJxPropF32, &mDeltaTimeLimite, kNoSave);
    list->addVariable(this, "mDeltaTimeBorder", kJxPropF32, &mDeltaTimeBorder, kNoSave);
    list->addVariable(this, "mDelayFrame", kJxPropF32, &mDelayFrame, kReadOnlyNoSave);
    list->addVariable(this, "mGlobalSpeed", kJxPropF32, &mGlobalSpeed, kNoSave);
    list->addVariable(this, "mPause", kJxPropBool, &mPause, 0);
    addEvent(list, this, "ResetFrame", &onResetFrame);
    addEvent(list, this, "ResetTimer", &onResetTimer);
    list->addMarker("System", kJxPropGroup);
    list->addAccessor(this, "mJobThreadNum", kJxPropU32, &getJobThreadNumProperty,
                      &setJobThreadNumProperty, 0);
    list->addVariable(this, "mDelayJobThreadNum", kJxPropU32, &mDelayJobThreadNum, kReadOnlyNoSave);
    // The ring positions have a getter but no setter; they can be watched, not edited.
    list->addAccessor(this, "mDelayJobWritePt", kJxPropU64, &getWritePtProperty, nullptr,
                      kReadOnlyNoSave);
    list->addAccessor(this, "mDelayJobReadPt", kJxPropU64, &getReadPtProperty, nullptr,
                      kReadOnlyNoSave);
    list->addCString(this, "mBuildVersion", gBuildVersion, sizeof(gBuildVersion), kReadOnlyNoSave);
    list->addVariable(this, "mCPUCaps", kJxPropU32, &mProcessor.caps, kReadOnlyNoSave);
    list->addVariable(this, "mCPUCoreNum", kJxPropU32, &mProcessor.coreNum, kReadOnlyNoSave);
    list->addVariable(this, "mCPULogicalProcessorNum", kJxPropU32, &mProcessor.logicalProcessorNum,
                      kReadOnlyNoSave);
    list->addMarker("", kJxPropGroupEnd);
    list->addMarker("", kJxPropPageEnd);
}

void sMain::addMenuItems(JxPropertyList* list) {
    list->addVariable(this, "mPause", kJxPropBool, &mPause, 0);
    addEvent(list, this, "Skip", &onSkip);
    // The application's own entries, if it is linked, come between Skip and the App page.
    if (sMainAppLink* app = getAppLink()) app->addMenuItems(list);
    list->addMarker("App", kJxPropPageBegin);
    addEvent(list, this, "Exit", &onExit);
    list->addMarker("", kJxPropPageEnd);
}
