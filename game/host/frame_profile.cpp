#include "game/host/frame_profile.h"

#include <cstdio>

#include "os/memory/heap_count.h"

namespace {

double msBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

// The profile is set and taken away under the device lock, which the playback and the present
// hold while they use it, and read under the profile lock: a row never waits for a frame the
// rendering thread is playing.
FrameProfileLog::FrameProfileLog(sRender* render, bool keepRows) : mpRender(render), mKeepRows(keepRows) {
    if (mKeepRows) mRows.reserve(kReservedFrames);
    mAllocations = os::heapAllocations();
    os::ScopedLock guard(mpRender->getDeviceLock());
    mpRender->setFrameProfile(&mProfile);
}

FrameProfileLog::~FrameProfileLog() {
    os::ScopedLock guard(mpRender->getDeviceLock());
    if (mpRender->getFrameProfile() == &mProfile) mpRender->setFrameProfile(nullptr);
}

double FrameProfileLog::played() {
    // Played on another thread, the passes take no time from the game thread's stages.
    if (mpRender->isParallelRendering() && mpRender->isRenderingThreadRunning()) return 0.0;
    os::ScopedLock guard(mpRender->getFrameProfileLock());
    double ms = mProfile.presentMs;
    for (double pass : mProfile.passMs) ms += pass;
    return ms;
}

void FrameProfileLog::beginFrame() {
    mStart = mLogic = mRecord = Clock::now();
    mPlayedAtLogic = mPlayedAtRecord = 0.0;
}

void FrameProfileLog::logicDone() {
    mLogic = mRecord = Clock::now();
    mPlayedAtLogic = mPlayedAtRecord = played();
}

void FrameProfileLog::recordDone() {
    mRecord = Clock::now();
    mPlayedAtRecord = played();
}

void FrameProfileLog::endFrame(uint64_t frame) {
    const Clock::time_point end = Clock::now();
    Row row{};
    row.frame = frame;
    row.updateMs = msBetween(mStart, end);
    // Each stage without the playback and present that happened within it (a frame left in
    // flight is played when the next one begins).
    const double playedAtEnd = played();
    row.logicMs = msBetween(mStart, mLogic) - mPlayedAtLogic;
    row.recordMs = msBetween(mLogic, mRecord) - (mPlayedAtRecord - mPlayedAtLogic);
    row.presentCallMs = msBetween(mRecord, end) - (playedAtEnd - mPlayedAtRecord);
    {
        os::ScopedLock guard(mpRender->getFrameProfileLock());
        row.devicePresentMs = mProfile.presentMs;
        for (uint32_t p = 0; p < sRender::FrameProfile::kPasses; ++p) row.passMs[p] = mProfile.passMs[p];
        mProfile = sRender::FrameProfile{};
    }
    const uint64_t allocations = os::heapAllocations();
    row.allocations = allocations - mAllocations;
    mAllocations = allocations;
    row.startMs = msBetween(mBegin, mStart);
    mLast = row;
    if (mKeepRows) mRows.push_back(row);
}

std::string FrameProfileLog::header() {
    std::string text = "frame,update_ms,logic_ms,record_ms,present_call_ms,device_present_ms";
    for (uint32_t p = 0; p < sRender::FrameProfile::kPasses; ++p) text += ",pass" + std::to_string(p) + "_ms";
    return text + ",allocations,start_ms";
}

bool FrameProfileLog::append(const std::string& path) const {
    std::FILE* out = std::fopen(path.c_str(), "a");
    if (!out) {
        std::fprintf(stderr, "arena: the profile \"%s\" cannot be written\n", path.c_str());
        return false;
    }
    std::fseek(out, 0, SEEK_END);
    if (std::ftell(out) == 0) std::fprintf(out, "%s\n", header().c_str());
    for (const Row& row : mRows) {
        std::fprintf(out, "%llu,%.4f,%.4f,%.4f,%.4f,%.4f", static_cast<unsigned long long>(row.frame), row.updateMs,
                     row.logicMs, row.recordMs, row.presentCallMs, row.devicePresentMs);
        for (double ms : row.passMs) std::fprintf(out, ",%.4f", ms);
        std::fprintf(out, ",%llu,%.4f\n", static_cast<unsigned long long>(row.allocations), row.startMs);
    }
    const bool ok = std::fclose(out) == 0;
    if (!ok) std::fprintf(stderr, "arena: the profile \"%s\" could not be written whole\n", path.c_str());
    return ok;
}
