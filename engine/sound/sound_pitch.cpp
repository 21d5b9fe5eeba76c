#include "engine/sound/sound_pitch.h"

#include <cmath>
#include <cstring>
#include <mutex>

using PitchShifter = sSound::NativeSystemAudio::PitchShifter;

namespace {

constexpr float kPi = 3.14159265358979f;
// The read point trails the newest input by this much when the first block arrives (minus
// the block itself), so that a repeated period can look one period back and a dropped one two
// periods ahead while the spans swing the read point around its mean.
constexpr int64_t kReadLag = 720;

uint32_t stretchOf(int32_t cents) {
    return uint32_t(
        std::floor(std::exp2(float(cents) / 1200.0f) * float(PitchShifter::kBlock) + 0.5f));
}

}  // namespace

PitchShifter::PitchShifter(int32_t index) : EffectBase(4), mIndex(index) {
    for (uint32_t k = 0; k < kResamplers; ++k) {
        Resampler& r = mResampler[k];
        r.in = stretchOf((int32_t(k) - 12) * 100);
        // Windowed sinc of three taps; the window's one-term Bessel series leaves it at 1.
        const float ratio = float(kBlock) / float(r.in);
        const float x = kPi / ratio;
        r.tap = std::sin(x) / x;
        r.norm = 1.0f / (1.0f + 2.0f * r.tap);
    }
    resetUnit();
}

void PitchShifter::resetUnit() {
    std::memset(mAnalysis, 0, sizeof mAnalysis);
    std::memset(mSynthesis, 0, sizeof mSynthesis);
    mStage = 0;
    mTail = 0;
    mPrimed = false;
    mProduced = false;
    mTotal = 0;
    mRead = 0;
    mSpanCount = mFadeCount = 0;
    mAccumulator = mRemainder = 0.0f;
    mSpacing = 0;
}

void PitchShifter::setPitch(int32_t cents) {
    const int32_t c = cents < -1200 ? -1200 : (cents > 1200 ? 1200 : cents);
    const int32_t semis = c >= 0 ? (c + 50) / 100 : -((-c + 50) / 100);
    mCents = semis * 100;
    mSelected = uint32_t(semis + 12);
    mStretch = mResampler[mSelected].in;
}

void PitchShifter::setMarkers(uint32_t count, const Marker* markers) {
    mMarkerCount = markers ? count : 0;
    mpMarkers = markers;
}

void PitchShifter::setLoop(uint32_t on, uint32_t start, uint32_t end) {
    mLoop = on && start < end ? 1 : 0;
    mLoopStart = start;
    mLoopEnd = end;
}

void PitchShifter::lookUpPeriod() {
    if (mMarkerCount > 1) {
        for (uint32_t i = 0; i + 1 < mMarkerCount; ++i) {
            if (int64_t(mpMarkers[i].position) <= mPosition &&
                mPosition <= int64_t(mpMarkers[i + 1].position)) {
                mPeriod = mpMarkers[i].period;
                break;
            }
        }
    } else if (mMarkerCount == 1 && !mPrimed) {
        mPeriod = mpMarkers[0].period;
    }
    mPeriod = mPeriod < kMinPeriod ? kMinPeriod : (mPeriod > kMaxPeriod ? kMaxPeriod : mPeriod);
    mPrimed = true;
}

void PitchShifter::startSpan() {
    lookUpPeriod();
    mSpanPeriod = mPeriod;
    const float f = float(mStretch) / float(kBlock);
    const float p = float(mSpanPeriod);
    const float x = f > 1.0f ? p / (f - 1.0f) : f * p / (1.0f - f);
    mSpacing = uint32_t(std::floor(x + 0.5f));
    mRemainder = x - float(mSpacing);
}

float PitchShifter::analysisAt(int64_t absolute) const {
    const int64_t at = absolute - (mTotal - int64_t(kAnalysisSize));
    return at >= 0 && at < int64_t(kAnalysisSize) ? mAnalysis[at] : 0.0f;
}

void PitchShifter::advanceInput(int64_t by) {
    mPosition += by;
    if (mLoop && mPosition >= int64_t(mLoopEnd))
        mPosition = int64_t(mLoopStart) + (mPosition - int64_t(mLoopEnd));
}

void PitchShifter::timeScale() {
    const uint32_t e = mStretch;
    std::memmove(mSynthesis, mSynthesis + e, (kSynthesisSize - e) * sizeof(float));
    float* out = mSynthesis + (kSynthesisSize - e);
    if (e == kBlock) {
        for (uint32_t n = 0; n < e; ++n) {
            out[n] = analysisAt(mRead++);
            advanceInput(1);
        }
        return;
    }
    const bool up = e > kBlock;
    if (mSpacing == 0 && mSpanCount == 0) startSpan();
    for (uint32_t n = 0; n < e; ++n) {
        const uint32_t p = mSpanPeriod;
        if (mSpanCount < p) {
            // Crossfade into the signal one period back (a period repeated) or ahead (dropped).
            const float t = float(mFadeCount) / float(p);
            const float a = analysisAt(mRead + mFadeCount);
            const float b = analysisAt(up ? mRead + mFadeCount - p : mRead + mFadeCount + p);
            out[n] = (1.0f - t) * a + t * b;
            if (!up) advanceInput(2);
            ++mFadeCount;
        } else {
            out[n] = analysisAt(mRead++);
            advanceInput(1);
        }
        if (mSpanCount + 1 == p && !up) mRead += 2 * int64_t(p);
        const uint32_t end = up ? p + mSpacing : (mSpacing > p ? mSpacing : p);
        if (mSpanCount + 1 >= end) {
            mSpanCount = mFadeCount = 0;
            startSpan();
            mAccumulator += mRemainder;
            const float b = std::floor(mAccumulator + 0.5f);
            if (b != 0.0f) {
                mSpacing = uint32_t(
                    int64_t(mSpacing) + int64_t(b) > 0 ? int64_t(mSpacing) + int64_t(b) : 0);
                mAccumulator -= b;
            }
        } else {
            ++mSpanCount;
        }
    }
}

void PitchShifter::resample(float* out) {
    const Resampler& r = mResampler[mSelected];
    const uint32_t e = mStretch;
    // Two samples of delay keep every neighbour inside the buffer.
    const float base = float(kSynthesisSize - e - 2);
    auto at = [&](float x) {
        const int32_t i = int32_t(x);
        const float frac = x - float(i);
        return mSynthesis[i] + (mSynthesis[i + 1] - mSynthesis[i]) * frac;
    };
    for (uint32_t k = 0; k < kBlock; ++k) {
        const float x = base + float(k) * float(e) / float(kBlock);
        out[k] = (r.tap * at(x - 1.0f) + at(x) + r.tap * at(x + 1.0f)) * r.norm;
    }
}

void PitchShifter::processBuffer(float* buffer, bool valid, uint32_t frames, uint32_t channels) {
    std::lock_guard<os::Mutex> guard(mLock);
    if (channels != 1 || frames != kBlock) return;
    if (!valid) {
        if (mTail == 0) {
            std::memset(buffer, 0, frames * sizeof(float));
            if (mStage != 0) {
                mStage = 0;
                mPrimed = false;
            }
            mProduced = false;
            return;
        }
        std::memset(buffer, 0, frames * sizeof(float));
        --mTail;
    }
    if (mStage == 0) resetUnit();
    std::memmove(mAnalysis, mAnalysis + kBlock, (kAnalysisSize - kBlock) * sizeof(float));
    std::memcpy(mAnalysis + (kAnalysisSize - kBlock), buffer, kBlock * sizeof(float));
    mTotal += kBlock;
    std::memset(buffer, 0, kBlock * sizeof(float));
    if (mStage < 0xFFFF) ++mStage;
    if (mStage == 1) {
        lookUpPeriod();
        mRead = mTotal - int64_t(kBlock) - kReadLag;
        mPosition -= kReadLag;
        mTail = kTailBlocks;
    }
    if (mStage >= 4) timeScale();
    if (mStage >= 5) resample(buffer);
    mProduced = mStage >= 5;
}
