// Pitch-shift units for mono streams: a unit changes a stream's pitch in semitone steps by up
// to an octave either way and keeps its duration. It works pitch-synchronously on the period
// table the source carries: whole periods are repeated (pitch up) or dropped (pitch down) with
// a one-period crossfade, which stretches or shortens the signal to e samples a block
// (e = round(2^(cents/1200) x 480)); a resampler then brings each e samples back to the
// 480 of a 10 ms block, which moves the pitch by e / 480. Output starts after four blocks.
//
// Threads: processBuffer runs on the mixer thread under the unit's lock; the load thread binds
// and prepares units under the same lock (lock/unlock).
#pragma once

#include <cstdint>

#include "engine/sound/sound_native_effect.h"
#include "os/thread/mutex.h"

class sSound::NativeSystemAudio::PitchShifter final : public EffectBase {
public:
    static constexpr uint32_t kBlock = 480;
    static constexpr uint32_t kMinPeriod = 192;
    static constexpr uint32_t kMaxPeriod = 960;
    static constexpr uint32_t kResamplers = 25;
    static constexpr uint32_t kAnalysisSize = 4320;
    static constexpr uint32_t kSynthesisSize = 2880;
    static constexpr uint32_t kTailBlocks = 5;

    // One period marker as the source stores it.
    struct Marker {
        uint32_t position;
        uint32_t period;
    };

    explicit PitchShifter(int32_t index);

    int32_t index() const { return mIndex; }
    // Clears the buffers, the stage and the counters.
    void resetUnit();
    // Clamped to -1200..1200 and rounded to a multiple of 100 (halves away from zero); selects
    // the resampler of that stretch.
    void setPitch(int32_t cents);
    void setPosition(uint32_t position) { mPosition = int64_t(position); }
    // The source's period table (kept by the source while the unit plays it).
    void setMarkers(uint32_t count, const Marker* markers);
    void setLoop(uint32_t on, uint32_t start, uint32_t end);
    bool isBusy() const { return mBusy != 0; }
    void setBusy(bool busy) { mBusy = busy ? 1 : 0; }
    void lock() { mLock.lock(); }
    void unlock() { mLock.unlock(); }
    void setTail(uint32_t blocks) { mTail = blocks; }

    int32_t getPitch() const { return mCents; }
    // Time-scaled samples a block: e.
    uint32_t getStretch() const { return mStretch; }
    uint32_t getStage() const { return mStage; }
    // The kernel side tap of resampler k (0: -1200 cents, 24: +1200).
    float kernelTap(uint32_t k) const { return k < kResamplers ? mResampler[k].tap : 0.0f; }

    void processBuffer(float* buffer, bool valid, uint32_t frames, uint32_t channels) override;
    // Before its fifth block and after its tail the unit gives silence.
    bool outputValid(bool /*inputValid*/) const override { return mProduced; }

private:
    struct Resampler {
        uint32_t in;  // e input samples to 480 output samples
        float tap;    // the kernel's taps at distance 1 (the centre tap is 1), before normalising
        float norm;   // 1 / the sum of the taps
    };

    // The period at the current input position (the previous one when no marker span holds it).
    void lookUpPeriod();
    // One span's spacing from the period and the stretch.
    void startSpan();
    // Produces e time-scaled samples into the synthesis buffer.
    void timeScale();
    void resample(float* out);
    float analysisAt(int64_t absolute) const;
    void advanceInput(int64_t by);

    int32_t mIndex;
    os::Mutex mLock;
    uint8_t mBusy = 0;
    int32_t mCents = 0;
    uint32_t mStretch = kBlock;
    uint32_t mSelected = 12;
    Resampler mResampler[kResamplers];
    const Marker* mpMarkers = nullptr;
    uint32_t mMarkerCount = 0;
    int64_t mPosition = 0;  // source frame of the read point
    uint32_t mLoop = 0, mLoopStart = 0, mLoopEnd = 0;
    uint32_t mStage = 0;
    uint32_t mTail = 0;
    bool mPrimed = false;
    bool mProduced = false;

    float mAnalysis[kAnalysisSize] = {};    // the newest input, oldest first
    float mSynthesis[kSynthesisSize] = {};  // time-scaled samples, oldest first
    int64_t mTotal = 0;                     // input samples taken in
    int64_t mRead = 0;                      // absolute input index of the read point
    uint32_t mPeriod = kBlock;
    uint32_t mSpanPeriod = kBlock;
    uint32_t mSpacing = 0;
    float mRemainder = 0.0f;
    float mAccumulator = 0.0f;
    uint32_t mSpanCount = 0;  // k
    uint32_t mFadeCount = 0;  // g
};
