// Effect base (three-slot parameter hand-over) and the built-in reverb.
#include "os/audio/audio_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace audio {

// --- Effect ---------------------------------------------------------------------------------

Effect::Effect(uint32_t parameterBytes)
    : mParameterBytes(parameterBytes),
      mSlots(size_t(parameterBytes) * 3, 0),
      mLatest(parameterBytes, 0) {}

// The derived part is already destroyed when this runs, so it can only report. It does not take
// the effect out of the chain, which still holds the pointer.
Effect::~Effect() {
    if (mOwner.load() != 0) {
        std::fprintf(stderr, "audio: an effect was destroyed while still in a voice's chain\n");
        std::fflush(stderr);
    }
}

bool Effect::setParameters(const void* block, uint32_t bytes) {
    if (!block || bytes == 0 || bytes != mParameterBytes) return false;
    std::lock_guard<std::mutex> guard(mWriterLock);
    // mBack, mMiddle and mFront always name three different slots, starting as 0, 1 and 2, so this
    // slot is one the mixer cannot be reading. The first write fills slot 0 and gets slot 1 back.
    // A second write before the mixer looks fills slot 1 and gets slot 0 back, so the older block
    // is dropped.
    std::memcpy(mSlots.data() + size_t(mBack) * mParameterBytes, block, bytes);
    // getParameters reads this copy because the published slot may belong to the mixer by then.
    std::memcpy(mLatest.data(), block, bytes);
    // Publish the written slot; the one handed back is free for the next writer.
    const uint32_t old = mMiddle.exchange(mBack | kNew, std::memory_order_acq_rel);
    mBack = old & 3;
    // Never cleared again: it tells a block that was really set from the zeros the slots start
    // with, which a forced take must not pass on.
    mHasParameters.store(true, std::memory_order_release);
    return true;
}

bool Effect::getParameters(void* block, uint32_t bytes) const {
    if (!block || bytes != mParameterBytes) return false;
    if (bytes == 0) return true;
    std::lock_guard<std::mutex> guard(mWriterLock);
    std::memcpy(block, mLatest.data(), bytes);
    return true;
}

bool Effect::lockForProcess(uint32_t channels, uint32_t sampleRate) {
    if (channels < 1 || channels > 6 || sampleRate == 0) return false;
    mChannels = channels;
    mSampleRate = sampleRate;
    return true;
}

void Effect::unlockForProcess() {
    mChannels = 0;
    mSampleRate = 0;
}

void Effect::takeParameters(bool force) {
    if (mParameterBytes == 0) return;
    // A cheap look first; the exchange below runs only when a writer has left something new. It
    // puts mFront back without kNew, so the same block is not taken up twice.
    if (mMiddle.load(std::memory_order_relaxed) & kNew) {
        const uint32_t old = mMiddle.exchange(mFront, std::memory_order_acq_rel);
        mFront = old & 3;
    } else if (!force || !mHasParameters.load(std::memory_order_acquire)) {
        return;
    }
    onSetParameters(parameters(), mParameterBytes);
}

void Effect::onSetParameters(const void*, uint32_t) {}

const void* Effect::parameters() const {
    if (mParameterBytes == 0) return nullptr;
    // The pointer goes into the mixer's own slot and holds its contents only until the next
    // takeParameters. With 52-byte blocks, slot 2 starts at byte 104.
    return mSlots.data() + size_t(mFront) * mParameterBytes;
}

// --- I3DL2 conversion -----------------------------------------------------------------------

ReverbParameters convertI3dl2ToNative(const I3dl2ReverbParameters& in) {
    ReverbParameters out;
    out.rearDelay = 5;
    out.positionLeft = 6;
    out.positionRight = 6;
    out.positionMatrixLeft = 27;
    out.positionMatrixRight = 27;
    out.roomSize = 100.0f;
    out.lowEqCutoff = 4;
    out.highEqCutoff = 6;

    // Millibels to decibels: -1000 becomes -10 dB.
    out.roomFilterMain = float(in.room) / 100.0f;
    out.roomFilterHf = float(in.roomHf) / 100.0f;

    // The high-frequency decay ratio becomes a gain step on one of the two EQ bands: above 1
    // the low band is cut and the decay time lengthened; below 1 the high band is cut.
    if (in.decayHfRatio >= 1.0f) {
        // The cast cuts towards zero, so small departures from 1 change nothing. A ratio of 2
        // gives -1.2, then -1, so lowEqGain is 7 and a decay of 1.5 s becomes 3 s. From a ratio of
        // 100 up the index stays at -8 and the gain at 0.
        int32_t index = int32_t(-4.0 * std::log10(double(in.decayHfRatio)));
        if (index < -8) index = -8;
        out.lowEqGain = uint8_t(index < 0 ? index + 8 : 8);
        out.highEqGain = 8;
        out.decayTime = in.decayTime * in.decayHfRatio;
    } else {
        // Mirror of the case above: a ratio of 0.5 gives -1.2, then -1, so highEqGain is 7, while
        // the decay time stays as given.
        int32_t index = int32_t(4.0 * std::log10(double(in.decayHfRatio)));
        if (index < -8) index = -8;
        out.lowEqGain = 8;
        out.highEqGain = uint8_t(index < 0 ? index + 8 : 8);
        out.decayTime = in.decayTime;
    }

    // Seconds to whole milliseconds, held to 1-299 before the cast: 0.5 s becomes 500 and then
    // 299.
    float reflectionsDelay = in.reflectionsDelay * 1000.0f;
    if (reflectionsDelay >= 300.0f)
        reflectionsDelay = 299.0f;
    else if (reflectionsDelay <= 1.0f)
        reflectionsDelay = 1.0f;
    out.reflectionsDelay = uint32_t(reflectionsDelay);

    float reverbDelay = in.reverbDelay * 1000.0f;
    if (reverbDelay >= 85.0f) reverbDelay = 84.0f;
    if (reverbDelay < 0.0f) reverbDelay = 0.0f;
    out.reverbDelay = uint8_t(reverbDelay);

    out.reflectionsGain = float(in.reflections) / 100.0f;
    out.reverbGain = float(in.reverb) / 100.0f;
    // Percent to the 0-15 steps, rounded down: 100 gives 15 and 50 gives 7. I3DL2 has one
    // diffusion value, so early and late share it.
    out.earlyDiffusion = uint8_t(15.0f * in.diffusion / 100.0f);
    out.lateDiffusion = out.earlyDiffusion;
    out.density = in.density;
    out.roomFilterFreq = in.hfReference;
    out.wetDryMix = in.wetDryMix;
    return out;
}

// --- Reverb ---------------------------------------------------------------------------------

namespace {

constexpr uint32_t kCombBase[4] = {1215, 1293, 1390, 1476};  // frames at 48000 Hz
constexpr uint32_t kAllPassBase[2] = {605, 480};
// The largest reflections and reverb delays onSetParameters lets through, plus 1 ms, so a delay is
// always shorter than the pre-delay line.
constexpr uint32_t kMaxPreDelayMs = 300 + 85 + 1;
constexpr float kDenormal = 1e-20f;

// Returns an exact 0 for silence, which process compares against to skip the room; -20 dB gives
// 0.1.
float gainFromDb(float db) {
    if (!(db > -100.0f)) return 0.0f;  // -100 dB and below (and NaN) count as silence
    return std::pow(10.0f, db / 20.0f);
}

// Scales a length given for 48000 Hz: 1215 at 44100 Hz becomes 1116. The result is at least 1
// because it serves as a ring size and modulus.
uint32_t scaled(uint32_t base48k, uint32_t rate) {
    return std::max<uint32_t>(1, uint32_t(uint64_t(base48k) * rate / 48000));
}

// Decaying feedback would otherwise sink into denormal floats, which are slow on many processors.
float flush(float v) {
    return std::fabs(v) < kDenormal ? 0.0f : v;
}

}  // namespace

struct Reverb::Channel {
    std::vector<float> pre;
    uint32_t prePos = 0;
    std::vector<float> comb[4];
    uint32_t combPos[4] = {};
    float combLow[4] = {};
    std::vector<float> allPass[2];
    uint32_t allPassPos[2] = {};
    float roomLow = 0.0f;
};

// Goes through the normal hand-over, so a block exists from the start and the forced take after
// locking always has one to compute from.
Reverb::Reverb() : Effect(sizeof(ReverbParameters)) {
    const ReverbParameters defaults;
    setParameters(&defaults, sizeof(defaults));
}

Reverb::~Reverb() = default;

bool Reverb::lockForProcess(uint32_t channels, uint32_t sampleRate) {
    if (channels < 1 || channels > 2) return false;
    if (!Effect::lockForProcess(channels, sampleRate)) return false;
    // All lines are allocated here at full size, so process never allocates. onSetParameters reads
    // the comb sizes, so it has to run after this.
    mState.assign(channels, Channel());
    for (Channel& c : mState) {
        c.pre.assign(size_t(kMaxPreDelayMs) * sampleRate / 1000 + 1, 0.0f);
        for (int i = 0; i < 4; ++i) c.comb[i].assign(scaled(kCombBase[i], sampleRate), 0.0f);
        for (int i = 0; i < 2; ++i) c.allPass[i].assign(scaled(kAllPassBase[i], sampleRate), 0.0f);
    }
    mTailLeft = 0;
    return true;
}

void Reverb::unlockForProcess() {
    mState.clear();
    Effect::unlockForProcess();
}

void Reverb::clearState() {
    for (Channel& c : mState) {
        std::fill(c.pre.begin(), c.pre.end(), 0.0f);
        for (int i = 0; i < 4; ++i) {
            std::fill(c.comb[i].begin(), c.comb[i].end(), 0.0f);
            c.combLow[i] = 0.0f;
        }
        for (int i = 0; i < 2; ++i) std::fill(c.allPass[i].begin(), c.allPass[i].end(), 0.0f);
        c.roomLow = 0.0f;
    }
}

void Reverb::onSetParameters(const void* block, uint32_t bytes) {
    // Without a lock there is no sample rate to compute from. The block is not lost: the forced
    // take after lockForProcess brings it here again.
    if (bytes != sizeof(ReverbParameters) || !isLocked()) return;
    ReverbParameters p;
    std::memcpy(&p, block, sizeof(p));
    const uint32_t rate = sampleRate();
    const float mix = std::clamp(p.wetDryMix, 0.0f, 100.0f) / 100.0f;
    mWet = mix;
    mDry = 1.0f - mix;
    mInputGain = gainFromDb(std::min(p.roomFilterMain, 0.0f));
    mHfGain = gainFromDb(std::min(p.roomFilterHf, 0.0f));
    const float hfFreq = std::clamp(p.roomFilterFreq, 20.0f, float(rate) / 2.0f - 1.0f);
    // One-pole low-pass coefficient: 5000 Hz at 48000 Hz gives about 0.48.
    mHfCoefficient = 1.0f - std::exp(-2.0f * 3.14159265f * hfFreq / float(rate));
    mReflectionsGain = gainFromDb(std::min(p.reflectionsGain, 20.0f));
    mReverbGain = gainFromDb(std::min(p.reverbGain, 20.0f));

    const uint32_t reflectionsMs = std::min<uint32_t>(p.reflectionsDelay, 300);
    const uint32_t reverbMs = std::min<uint32_t>(p.reverbDelay, 85);
    mReflectionsDelay = reflectionsMs * rate / 1000;
    // Counted from the input, not from the reflections: 5 ms and 5 ms at 48000 Hz give 480 frames.
    mLateDelay = (reflectionsMs + reverbMs) * rate / 1000;

    const float decay = std::max(p.decayTime, 0.1f);
    // Room size scales the combs between about half and full length: 50 gives 0.75, so 1215 frames
    // become 911.
    const float size = 0.5f + 0.5f * std::clamp(p.roomSize, 1.0f, 100.0f) / 100.0f;
    uint32_t longest = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t full = mState.empty() ? 1 : uint32_t(mState[0].comb[i].size());
        mCombLength[i] = std::clamp<uint32_t>(uint32_t(float(full) * size), 1, full);
        // Chosen so that a comb falls by 60 dB in the decay time, whatever its length: 1215
        // frames, 1 s and 48000 Hz give about 0.84 per round.
        mFeedback[i] = std::pow(10.0f, -3.0f * float(mCombLength[i]) / (decay * float(rate)));
        longest = std::max(longest, mCombLength[i]);
    }
    mDamping = std::clamp(0.2f + 0.05f * float(8 - std::min<int>(p.highEqGain, 8)), 0.0f, 0.6f);
    mDiffusion = 0.5f * float(std::min<int>(p.lateDiffusion, 15)) / 15.0f;
    // Long enough for the combs to fall by 120 dB after the last input.
    mTailLength = mLateDelay + longest + 1205 + uint32_t(2.0f * decay * float(rate));
}

void Reverb::process(float* buffer, uint32_t frames, uint32_t channels, bool& valid) {
    if (channels != mState.size()) return;
    const bool wetOff = mInputGain == 0.0f || (mReflectionsGain == 0.0f && mReverbGain == 0.0f);
    if (valid) {
        mTailLeft = mTailLength;
    } else if (mTailLeft == 0) {
        return;  // silent in, silent out
    }
    // Checked after the silent return, so a silent buffer with no tail left is not touched at all.
    if (wetOff) {
        // Only the dry share can sound; the room holds nothing.
        for (uint32_t i = 0; i < frames * channels; ++i) buffer[i] *= mDry;
        clearState();
        mTailLeft = 0;
        return;
    }
    for (uint32_t c = 0; c < channels; ++c) {
        Channel& s = mState[c];
        const uint32_t preSize = uint32_t(s.pre.size());
        for (uint32_t f = 0; f < frames; ++f) {
            float& sample = buffer[f * channels + c];
            const float x = sample;
            // Splits the input into a low part and the rest; only the rest is scaled by mHfGain.
            s.roomLow = flush(s.roomLow + mHfCoefficient * (x - s.roomLow));
            const float room = (s.roomLow + mHfGain * (x - s.roomLow)) * mInputGain;
            // Written before the reads below, so a delay of 0 reads the current sample. Adding
            // preSize there keeps the unsigned index from wrapping below zero.
            s.pre[s.prePos] = room;
            const float early =
                s.pre[(s.prePos + preSize - mReflectionsDelay) % preSize] * mReflectionsGain;
            const float lateIn = s.pre[(s.prePos + preSize - mLateDelay) % preSize];
            s.prePos = (s.prePos + 1) % preSize;
            float sum = 0.0f;
            for (int i = 0; i < 4; ++i) {
                float& cell = s.comb[i][s.combPos[i]];
                const float out = cell;
                // The low-pass sits inside the feedback loop, so high frequencies lose more on
                // each round than low ones.
                s.combLow[i] = flush(out * (1.0f - mDamping) + s.combLow[i] * mDamping);
                cell = flush(lateIn + s.combLow[i] * mFeedback[i]);
                s.combPos[i] = (s.combPos[i] + 1) % mCombLength[i];
                sum += out;
            }
            float late = sum * 0.25f;
            for (int i = 0; i < 2; ++i) {
                float& cell = s.allPass[i][s.allPassPos[i]];
                const float stored = cell;
                const float out = stored - late;
                cell = flush(late + stored * mDiffusion);
                s.allPassPos[i] = (s.allPassPos[i] + 1) % uint32_t(s.allPass[i].size());
                late = out;
            }
            sample = mDry * x + mWet * (early + late * mReverbGain);
        }
    }
    if (!valid) {
        // The tail is counted in whole calls: when it would end within this buffer, the entire
        // buffer is silenced and valid stays false.
        mTailLeft = frames >= mTailLeft ? 0 : mTailLeft - frames;
        if (mTailLeft == 0) {
            // The tail is over: exact silence from here on.
            clearState();
            std::fill(buffer, buffer + size_t(frames) * channels, 0.0f);
            return;
        }
        // The input was silent but the tail sounds; left false, the buffer would not be mixed any
        // further.
        valid = true;
    }
}

}  // namespace audio
