// The per-frame timing `arena --profile FILE` writes: per frame, the game thread's update and
// its stages (the logic and moves, the recording, the rest of the present call), each without
// the playback and present that happened within it on the game thread (with a rendering thread
// playing the frames, the stages are the game thread's own time), and, from the render system, the
// milliseconds of each played pass and of the device's present (played on the game thread when
// no rendering thread plays them), and the heap allocations made in the frame by every thread
// (os/memory/heap_count.h; 0 in builds that do not count them), and when the frame began, in
// milliseconds since the profile did (the pacing of the frames: a late frame starts more than a
// frame period after the one before). One CSV row a frame, appended to the file when the run ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/render_system.h"

class FrameProfileLog {
public:
    // Rows are kept for this many frames before the vector grows.
    static constexpr size_t kReservedFrames = 8192;

    // Profiles the frames `render` plays and presents (not null); without `keepRows` only the
    // last frame's row is kept (for a display of it), and nothing is appended.
    explicit FrameProfileLog(sRender* render, bool keepRows = true);
    ~FrameProfileLog();
    FrameProfileLog(const FrameProfileLog&) = delete;
    FrameProfileLog& operator=(const FrameProfileLog&) = delete;

    void beginFrame();
    // The end of the logic and moves, then of the recording.
    void logicDone();
    void recordDone();
    // The end of the frame (its present call returned): one row for frame `frame` (from 1).
    void endFrame(uint64_t frame);

    // Appends the rows to `path` (the header first when the file is empty); false after a
    // message on stderr when it cannot.
    bool append(const std::string& path) const;

    // The header of the rows.
    static std::string header();

    // The last frame's number (0 before the first), its update's milliseconds and when it began
    // (milliseconds since the profile did), as its row holds them.
    uint64_t getLastFrame() const { return mLast.frame; }
    double getLastUpdateMs() const { return mLast.updateMs; }
    double getLastStartMs() const { return mLast.startMs; }

private:
    using Clock = std::chrono::steady_clock;
    struct Row {
        uint64_t frame;
        double updateMs, logicMs, recordMs, presentCallMs, devicePresentMs;
        double passMs[sRender::FrameProfile::kPasses];
        uint64_t allocations;
        double startMs;
    };
    // The milliseconds played and presented so far this frame.
    double played();

    sRender* mpRender;
    sRender::FrameProfile mProfile;
    Clock::time_point mBegin = Clock::now();  // when the profile began
    Clock::time_point mStart{}, mLogic{}, mRecord{};
    double mPlayedAtLogic = 0.0, mPlayedAtRecord = 0.0;
    uint64_t mAllocations = 0;  // counted at the end of the frame before
    std::vector<Row> mRows;
    bool mKeepRows = true;
    Row mLast{};
};
