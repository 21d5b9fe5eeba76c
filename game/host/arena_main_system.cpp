#include "game/host/arena_main_system.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

JX_DEFINE_CLASS(sArenaMain, sMain, 0);

namespace {
std::atomic<uint64_t> gFrameLimit{0};
std::atomic<bool> gHoldAtLimit{false};
std::atomic<os::VirtualClock*> gFrameClock{nullptr};
std::atomic<uint64_t> gLastFrameCount{0};
std::atomic<uint64_t> gFrameBase{0};
}  // namespace

void sArenaMain::setFrameBase(uint64_t frames) {
    gFrameBase.store(frames);
}

void sArenaMain::setFrameLimit(uint64_t frames, bool hold) {
    gFrameLimit.store(frames);
    gHoldAtLimit.store(hold);
}

void sArenaMain::setFrameClock(os::VirtualClock* clock) {
    gFrameClock.store(clock);
}

bool sArenaMain::hasFrameClock() {
    return gFrameClock.load() != nullptr;
}

sArenaMain::sArenaMain() : mFrameCount(gFrameBase.load()), mFirstFrame(mFrameCount) {
    makeAllocatorsLocking();
    os::VirtualClock* clock = gFrameClock.load();
    if (clock) mClockStart = clock->now100ns();
    // On real time every frame waits for its deadline, sleeping until then; a virtual clock is
    // moved a whole frame before each one, so nothing would be gained by waiting.
    resetFrameTiming(clock == nullptr);
}

void sArenaMain::useVariableStep() {
    resetFrameTiming(false);
    if (!gFrameClock.load()) mMaxFps = mFps;
}

uint64_t sArenaMain::getLastFrameCount() {
    return gLastFrameCount.load();
}

sArenaMain::~sArenaMain() {
    gLastFrameCount.store(mFrameCount);
    stopThreads();
    destroyMemory();
}

void sArenaMain::update() {
    if (beginFrame()) endFrame();
}

bool sArenaMain::beginFrame() {
    // Past the frame limit, or once the program has been asked to quit, it is only waiting for the
    // window thread to end the loop (or holds): no further frame runs (and none is counted)
    // however long that takes, so the frames run do not depend on when that thread sees it.
    const uint64_t limit = gFrameLimit.load();
    if ((limit && mFrameCount >= limit) || isExiting()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }
    if (os::VirtualClock* clock = gFrameClock.load()) {
        // Frame k ends at start + k / mFps seconds, computed from the start so that no
        // rounding builds up.
        double fps = mFps > 0.0f ? static_cast<double>(mFps) : 60.0;
        double ticks = static_cast<double>(mFrameCount - mFirstFrame + 1) *
                       static_cast<double>(os::kPerformanceFrequency) / fps;
        clock->setNow100ns(mClockStart + static_cast<uint64_t>(std::llround(ticks)));
    }
    sMain::update();
    return true;
}

void sArenaMain::endFrame() {
    const uint64_t limit = gFrameLimit.load();
    ++mFrameCount;
    if (limit && mFrameCount >= limit && !gHoldAtLimit.load() && !isExiting()) quit();
}
