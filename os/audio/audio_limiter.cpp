#include "os/audio/audio_limiter.h"

#include <algorithm>
#include <cmath>

namespace audio {

PeakLimiter::PeakLimiter()
    : mRelease(float(std::exp(-1.0 / (kLimiterReleaseSeconds * double(kSampleRate))))) {}

void PeakLimiter::process(float* frames, uint32_t count) {
    while (count) {
        const uint32_t n = std::min<uint32_t>(count, kQuantumFrames);
        processBlock(frames, n);
        frames += size_t(n) * kOutputChannels;
        count -= n;
    }
}

void PeakLimiter::processBlock(float* frames, uint32_t count) {
    // The gain each frame may have at most, found backwards from the block's end: what brings
    // the frame to the ceiling, or less where a later frame of the block needs less: that
    // frame's gain held over the kLimiterHoldFrames before it (so that a crest is scaled as a
    // whole, not flattened), then a ramp of kLimiterAttackFrames from 1 down to it.
    constexpr float kStep = 1.0f / float(kLimiterAttackFrames);
    bool over = false;
    float envelope = 1.0f;  // beyond the block nothing is known yet
    uint32_t hold = 0;
    for (uint32_t f = count; f-- > 0;) {
        const float peak = std::max(std::fabs(frames[2 * f]), std::fabs(frames[2 * f + 1]));
        float needed = 1.0f;
        if (peak > kLimiterCeiling) {
            needed = kLimiterCeiling / peak;
            if (peak * needed > kLimiterCeiling) needed = std::nextafter(needed, 0.0f);
        }
        const float later = hold ? envelope : std::min(1.0f, envelope + kStep);
        if (needed < later) {
            envelope = needed;
            hold = kLimiterHoldFrames;
            over = true;
        } else {
            envelope = later;
            if (hold) --hold;
        }
        mTarget[f] = envelope;
    }
    if (!over && mCut == 0.0f) return;  // within the ceiling and at rest: unchanged
    // The gain is kept as its distance below 1, which the release shrinks in proportion
    // (1 - gain itself would stop short of 1 where the steps fall below a float's spacing).
    float cut = mCut;
    uint32_t wait = mReleaseWait;
    for (uint32_t f = 0; f < count; ++f) {
        // The release: after kLimiterReleaseHoldFrames at the gain last needed (so that a slow
        // wave falls from its crest faster than the gain rises, instead of riding the ceiling),
        // the gain returns towards 1, and is at rest once within 0.0001 dB of it.
        if (wait) {
            --wait;
        } else {
            cut *= mRelease;
            if (cut < 1e-5f) cut = 0.0f;
        }
        const float targetCut = 1.0f - mTarget[f];
        if (targetCut > cut) {
            cut = targetCut;
            wait = kLimiterReleaseHoldFrames;
        }
        // (The target itself where it rules: 1 - (1 - target) may round above it.)
        const float gain = std::min(1.0f - cut, mTarget[f]);
        frames[2 * f] *= gain;
        frames[2 * f + 1] *= gain;
    }
    mCut = cut;
    mReleaseWait = wait;
}

}  // namespace audio
