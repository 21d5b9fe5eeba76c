// audio::PeakLimiter: the last stage of the mastering voice, which keeps the mix within full
// scale without clipping it. Every frame is scaled by one gain for both channels; the gain falls
// ahead of a frame that would pass the ceiling (a ramp of at most kLimiterAttackFrames, then
// kLimiterHoldFrames at the lower gain; the look-ahead is the block being processed, so that no
// latency is added) to exactly what brings that frame to the ceiling, stays there a few milliseconds and
// rises back to 1 with a smooth release. A frame at the block's very
// start that the block before could not foresee gets its gain at once. A mix whose frames all lie
// within the ceiling, with the gain at rest (1), passes bit for bit.
//
// Interleaved stereo floats, in place; blocks of any length (taken a quantum at a time). Owned by
// one renderer at a time (the engine's mixer pass, under its lock).
#pragma once

#include <array>
#include <cstdint>

#include "os/audio/audio_engine.h"

namespace audio {

// The highest magnitude a limited frame reaches: full scale itself, so that whatever fits in
// full scale (a 16-bit source played at unit gain reaches 32767/32768) passes untouched.
inline constexpr float kLimiterCeiling = 1.0f;
// Frames over which the gain may fall from 1 to 0 ahead of a peak (1 ms), and the frames before
// a peak that already have its gain (1 ms), so that a crest keeps its shape.
inline constexpr uint32_t kLimiterAttackFrames = 48;
inline constexpr uint32_t kLimiterHoldFrames = 48;
// Frames the gain stays at its lowest after a peak (5 ms), and the time constant of its return
// towards 1 after that, in seconds.
inline constexpr uint32_t kLimiterReleaseHoldFrames = 240;
inline constexpr double kLimiterReleaseSeconds = 0.08;

class PeakLimiter {
public:
    PeakLimiter();
    void process(float* frames, uint32_t count);
    // The gain applied to the last frame processed (1 at rest).
    float gain() const { return 1.0f - mCut; }
    void reset() {
        mCut = 0.0f;
        mReleaseWait = 0;
    }

private:
    void processBlock(float* frames, uint32_t count);

    float mCut = 0.0f;          // 1 - the gain of the last frame
    uint32_t mReleaseWait = 0;  // frames left before the gain may rise
    float mRelease;  // per frame: the part of the distance to 1 that the gain keeps
    std::array<float, kQuantumFrames> mTarget{};
};

}  // namespace audio
