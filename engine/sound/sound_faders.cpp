/*
 * Moves a reverb or equaliser of the native system from its current parameters to a preset over a
 * duration in milliseconds. A start request (state 1) makes the next step read the current block
 * and work out slopes; while running, each step writes start plus slope times elapsed time, so
 * rounding does not build up from frame to frame. The last step writes the preset's own values and
 * returns to idle. Presets are looked up by entry again at the end, and a fade whose preset is
 * gone resets itself.
 */
#include "engine/sound/sound_faders.h"

#include <cmath>

namespace {

using Preset = rSoundReverb::cSoundReverbData;

// The eleven stepped values of a reverb block (words 4-14) and of a preset, as floats; the
// millibel values (0, 1, 4, 6) are whole numbers.
constexpr bool kWhole[11] = {true, true,  false, false, true, false,
                             true, false, false, false, false};

// The order must match presetValues, setBlockValues and kWhole, because the fader combines the
// arrays by index. The input gain is not among the eleven and is faded separately.
void blockValues(const SoundReverbBlock& b, float* v) {
    const float values[11] = {float(b.room),   float(b.roomHf),      b.decayTime,
                              b.decayHfRatio,  float(b.reflections), b.reflectionsDelay,
                              float(b.reverb), b.reverbDelay,        b.diffusion,
                              b.density,       b.hfReference};
    for (int i = 0; i < 11; ++i) v[i] = values[i];
}

void presetValues(const Preset& p, float* v) {
    const float values[11] = {float(p.mRoom),   float(p.mRoomHF),      p.mDecayTime,
                              p.mDecayHFRatio,  float(p.mReflections), p.mReflectionsDelay,
                              float(p.mReverb), p.mReverbDelay,        p.mDiffusion,
                              p.mDensity,       p.mHFReference};
    for (int i = 0; i < 11; ++i) v[i] = values[i];
}

// Converting a float outside int range is undefined, so large values are clamped first; 2147483520
// is the largest float below 2^31. Others are cut towards zero, and NaN or infinity gives 0.
int32_t whole(float v) {
    if (!std::isfinite(v)) return 0;
    return v >= 2147483520.0f ? 2147483647
                              : (v <= -2147483648.0f ? int32_t(-2147483647 - 1) : int32_t(v));
}

void setBlockValues(SoundReverbBlock& b, const float* v) {
    b.room = whole(v[0]);
    b.roomHf = whole(v[1]);
    b.decayTime = v[2];
    b.decayHfRatio = v[3];
    b.reflections = whole(v[4]);
    b.reflectionsDelay = v[5];
    b.reverb = whole(v[6]);
    b.reverbDelay = v[7];
    b.diffusion = v[8];
    b.density = v[9];
    b.hfReference = v[10];
}

void apply(sSound& sound, void* block) {
    if (sSound::NativeSystem* n = sound.getNativeSystem()) n->setEffectParameters(block);
}

// Without a native system the block keeps what it held, and the fade then starts from those
// values.
void read(sSound& sound, void* block) {
    if (sSound::NativeSystem* n = sound.getNativeSystem()) n->getEffectParameters(block);
}

}  // namespace

// --- ReverbFader -----------------------------------------------------------------------------

void sSound::ReverbFader::reset() {
    mEntry = -1;
    mState = 0;
    mDuration = mElapsed = 0.0f;
    mWord = 0;
    mBlock = SoundReverbBlock{};
    // mReverbIndex survives a reset, since it ties the fader to its reverb; the defaulted block
    // has to be given it again.
    mBlock.index = int32_t(mReverbIndex);
    for (int i = 0; i < 11; ++i) mStart[i] = mStep[i] = 0.0f;
    mStartGain = 1.0f;
    mGainStep = 0.0f;
}

void sSound::ReverbFader::step(sSound& sound, const rSoundReverb* presets) {
    if (!presets) return;
    if (mState == 1) {
        mState = 2;
        mElapsed = 0.0f;
        // The native call receives nothing but the block, so kind and index must be set before
        // reading.
        mBlock.kind = 0;
        mBlock.index = int32_t(mReverbIndex);
        read(sound, &mBlock);
        // A zero duration skips the division, and the same call then falls through to the final
        // write below.
        if (mDuration > 0.0f) {
            const Preset* p = presets->findReverb(uint32_t(mEntry));
            if (!p) return reset();
            float target[11];
            presetValues(*p, target);
            blockValues(mBlock, mStart);
            for (int i = 0; i < 11; ++i) mStep[i] = (target[i] - mStart[i]) / mDuration;
            mStartGain = mBlock.inputGain;
            mGainStep = (p->mOutputLevel - mStartGain) / mDuration;
        }
    }
    if (mState != 2) return;
    mElapsed += sound.mFrameMs;
    if (mElapsed < mDuration) {
        float v[11];
        // Whole values cut the change, not the sum: from -1000 to -990 over 30 ms, 16 ms gives
        // 5.33, cut to 5, so -995.
        for (int i = 0; i < 11; ++i)
            v[i] = kWhole[i] ? mStart[i] + std::trunc(mStep[i] * mElapsed)
                             : mStart[i] + mStep[i] * mElapsed;
        setBlockValues(mBlock, v);
        mBlock.inputGain = mStartGain + mGainStep * mElapsed;
        apply(sound, &mBlock);
        return;
    }
    // Writing the preset itself leaves no rounding remainder from the slopes.
    const Preset* p = presets->findReverb(uint32_t(mEntry));
    if (!p) return reset();
    SoundReverbBlock last;
    last.kind = 0;
    last.index = int32_t(mReverbIndex);
    last.unused = mBlock.unused;
    last.inputGain = p->mOutputLevel;
    float v[11];
    presetValues(*p, v);
    setBlockValues(last, v);
    last.earlyReflectionScaler = last.lfReference = last.roomLf = 0.0f;
    apply(sound, &last);
    mBlock = last;
    mState = 0;
    mDuration = mElapsed = 0.0f;
}

// --- EqFader ---------------------------------------------------------------------------------

void sSound::EqFader::reset() {
    mEntry = -1;
    mState = 0;
    mDuration = mElapsed = 0.0f;
    mWord = 0;
    mBlock = mStart = SoundEqBlock{};
    for (auto& band : mStep)
        for (float& s : band) s = 0.0f;
}

void sSound::EqFader::step(sSound& sound, const rSoundEQ* presets) {
    if (!presets) return;
    if (mState == 1) {
        mState = 2;
        mElapsed = 0.0f;
        // A zero duration leaves state 2 set, so the preset is applied by the next step, whereas
        // the reverb fader does it in the same call.
        if (!(mDuration > 0.0f)) return;
        const rSoundEQ::cEQData* p = presets->findEQ(uint32_t(mEntry));
        if (!p) return reset();
        mBlock.kind = 1;
        // The preset's category chooses the equaliser, so it has to be in place before the read.
        mBlock.index = int32_t(p->mCategory);
        read(sound, &mBlock);
        mStart = mBlock;
        // The mask and filter types cannot be blended and switch with the first write; the twelve
        // band values glide.
        mBlock.mask = p->mEnable;
        mBlock.lowType = int32_t(p->mLowType);
        mBlock.highType = int32_t(p->mHighType);
        for (int b = 0; b < 4; ++b)
            for (int k = 0; k < 3; ++k)
                mStep[b][k] = (p->mBand[b][k] - mStart.band[b][k]) / mDuration;
    }
    if (mState != 2) return;
    mElapsed += sound.mFrameMs;
    if (mElapsed < mDuration) {
        for (int b = 0; b < 4; ++b)
            for (int k = 0; k < 3; ++k)
                mBlock.band[b][k] = mStart.band[b][k] + mStep[b][k] * mElapsed;
        apply(sound, &mBlock);
        return;
    }
    const rSoundEQ::cEQData* p = presets->findEQ(uint32_t(mEntry));
    if (!p) return reset();
    SoundEqBlock last;
    last.index = int32_t(p->mCategory);
    last.mask = p->mEnable;
    last.lowType = int32_t(p->mLowType);
    last.highType = int32_t(p->mHighType);
    for (int b = 0; b < 4; ++b)
        for (int k = 0; k < 3; ++k) last.band[b][k] = p->mBand[b][k];
    apply(sound, &last);
    mBlock = last;
    mState = 0;
    mDuration = mElapsed = 0.0f;
}
