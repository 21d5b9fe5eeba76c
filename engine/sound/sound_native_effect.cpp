/*
 * Filters sound inside the mixer: a mono or stereo filter on a voice, a fold of six channels into
 * two, and an equaliser with four bands. The two filters keep a working copy that their setters
 * edit; commit sends it as one block, onSetParameters copies that into the applied state, and
 * processBuffer reads only the applied state, so a setter has no audible effect until commit. The
 * voice filter derives its coefficients when the block arrives, while the equaliser designs them
 * beforehand and sends them ready. The fold takes no block and reads shared atomics once per
 * buffer.
 */
#include "engine/sound/sound_native_effect.h"

#include "engine/core/property_list.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kDenormal = 1e-6f;

// Snaps values below 1e-6 in size to zero. Without it the feedback in a decaying filter would
// carry ever smaller numbers, down to denormals, which are slow on many processors. NaN fails the
// comparison and passes through, so bad coefficients have to be caught before they get here.
float guard(float y) {
    return std::fabs(y) < kDenormal ? 0.0f : y;
}

bool finite(const SoundBiquad& c) {
    return std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) &&
           std::isfinite(c.c1) && std::isfinite(c.c2);
}

// One direct-form-I step; state = x1, x2, y1, y2.
float biquad(const SoundBiquad& c, float* s, float x) {
    const float y = guard(c.b0 * x + c.b1 * s[0] + c.b2 * s[1] + c.c1 * s[2] + c.c2 * s[3]);
    // The older sample moves first; writing s[0] or s[2] before this would lose x1 or y1. The
    // stored output is the guarded one, so a silent input ends in exact zeros.
    s[1] = s[0];
    s[0] = x;
    s[3] = s[2];
    s[2] = y;
    return y;
}

// Drops the fraction, so 440.9 becomes 440; NaN, infinities, zero and negatives give 0.
int32_t toFrequency(float f) {
    if (!std::isfinite(f) || f <= 0.0f) return 0;
    // float(max) rounds up to 2147483648, so >= catches each value the cast below could not
    // represent.
    if (f >= float(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(f);
}

}  // namespace

using VoiceFilter = sSound::NativeSystemAudio::VoiceFilter;
using DownMix = sSound::NativeSystemAudio::DownMix;
using MultiBandEQ = sSound::NativeSystemAudio::MultiBandEQ;

// The record keeps the name stored documents know the class by.
constinit JxDTI MultiBandEQ::DTI{"sSound::NativeSystemXAudio2::MultiBandEQ", &JxObject::DTI, sizeof(MultiBandEQ), 0,
                                 0, 0};
static JxDTIRegistrar gMultiBandEqRegistrar(MultiBandEQ::DTI, &jxCreateInstance<MultiBandEQ>);

// --- VoiceFilter ---------------------------------------------------------------------------

VoiceFilter::VoiceFilter() : EffectBase(sizeof(Parameters)) {}

// Puts the filter on a voice as its only effect, starting disabled with empty history. Type,
// frequency, Q and gain stay in mPending; since enable is cleared, a later setEnable(true) marks a
// change and commit sends them all. mpVoice stays null until the chain is accepted, so commit
// sends nothing after a failure.
bool VoiceFilter::attach(audio::SourceVoice* voice, uint32_t channels) {
    mpVoice = nullptr;
    mChannels = channels;
    mPending.enable = 0;
    mChanged = false;
    // The block in force when the chain is set: disabled, so no old setting carries over.
    Parameters off = mPending;
    Effect::setParameters(&off, sizeof off);
    mApplied = Parameters{};
    mCoefficients = SoundBiquad{};
    std::memset(mState, 0, sizeof mState);
    if (!voice) return false;
    audio::EffectDescriptor d;
    d.effect = this;
    d.initialState = true;
    d.outputChannels = channels;
    audio::EffectChain chain{1, &d};
    if (!voice->setEffectChain(&chain)) return false;
    mpVoice = voice;
    return true;
}

// Marks a change only when a value differs. The frequency is compared after truncation, so moving
// from 440.2 to 440.9 sends nothing.
void VoiceFilter::setParameters(int32_t type, float frequency, float q, float gain) {
    const int32_t f = toFrequency(frequency);
    if (type != mPending.type || f != mPending.frequency || q != mPending.q || gain != mPending.gain)
        mChanged = true;
    mPending.type = type;
    mPending.frequency = f;
    mPending.q = q;
    mPending.gain = gain;
}

void VoiceFilter::setEnable(bool enable) {
    if (int32_t(enable) != mPending.enable) mChanged = true;
    mPending.enable = enable ? 1 : 0;
}

// Without a voice the change flag stays set and nothing is sent. Index 0 is this filter's place in
// the chain of one that attach builds.
void VoiceFilter::commit() {
    if (!mChanged || !mpVoice) return;
    mpVoice->setEffectParameters(0, &mPending, sizeof mPending);
    mChanged = false;
}

// Turns a block into coefficients for the device rate. Feedback terms are stored negated because
// biquad adds them. Types 2 to 5 ignore Q and use a fixed 0.7071; types 0, 3 and 5 also ignore
// gain.
SoundBiquad VoiceFilter::computeCoefficients(const Parameters& p, uint32_t sampleRate) {
    SoundBiquad c;
    // Returns the default coefficients; a rate of 0 must stop here because the next lines divide
    // by it.
    if (!p.enable || p.type < 0 || p.type > 5 || sampleRate == 0) return c;
    const double rate = double(sampleRate);
    // Caps the frequency 100 Hz below half the rate, 23900 Hz at 48000, so w stays below pi.
    const double w = 2.0 * kPi * std::fmin(rate / 2.0 - 100.0, double(p.frequency)) / rate;
    // A is the square root of the linear gain: 20 dB gives A = 3.162, and the peak or shelf
    // reaches A * A = 10.
    const double A = std::pow(10.0, double(p.gain) / 40.0);
    const double cw = std::cos(w), sw = std::sin(w);
    const double s = 2.0 * std::sqrt(A) * sw * 0.70710677;
    const double alphaFixed = sw * 0.70710677;
    double b0 = 1, b1 = 0, b2 = 0, c1 = 0, c2 = 0;
    switch (p.type) {
    case 0: {
        // One-pole low-pass: b0 is the weight of the previous output, chosen so that power is
        // halved at the given frequency. At a quarter of the rate cos w is 0, k is 2 and b0 is 2 -
        // 1.732 = 0.268. At 0 Hz b0 is 1 and the last output is held.
        const double k = 2.0 - cw;
        b0 = k - std::sqrt(k * k - 1.0);
        break;
    }
    case 1: {
        // Peaking: with a gain of 0 dB, A is 1 and the feedforward and feedback terms cancel,
        // leaving the sound unchanged.
        const double alpha = sw / (2.0 * double(p.q));
        const double a0 = 1.0 + alpha / A;
        b0 = (1.0 + alpha * A) / a0;
        b1 = -2.0 * cw / a0;
        b2 = (1.0 - alpha * A) / a0;
        c1 = 2.0 * cw / a0;
        c2 = -(1.0 - alpha / A) / a0;
        break;
    }
    case 2: {
        // Low shelf: gain A * A at 0 Hz, falling to 1 at half the rate.
        const double a0 = (A + 1) + (A - 1) * cw + s;
        b0 = A * ((A + 1) - (A - 1) * cw + s) / a0;
        b1 = 2 * A * ((A - 1) - (A + 1) * cw) / a0;
        b2 = A * ((A + 1) - (A - 1) * cw - s) / a0;
        c1 = 2 * ((A - 1) + (A + 1) * cw) / a0;
        c2 = -((A + 1) + (A - 1) * cw - s) / a0;
        break;
    }
    case 3: {
        // High-pass: b0 + b1 + b2 is 0, so a constant offset is removed.
        const double a0 = 1.0 + alphaFixed;
        b0 = (1.0 + cw) / 2.0 / a0;
        b1 = -(1.0 + cw) / a0;
        b2 = b0;
        c1 = 2.0 * cw / a0;
        c2 = -(1.0 - alphaFixed) / a0;
        break;
    }
    case 4: {
        // High shelf, the mirror of case 2: gain 1 at 0 Hz and A * A at half the rate.
        const double a0 = (A + 1) - (A - 1) * cw + s;
        b0 = A * ((A + 1) + (A - 1) * cw + s) / a0;
        b1 = -2 * A * ((A - 1) + (A + 1) * cw) / a0;
        b2 = A * ((A + 1) + (A - 1) * cw - s) / a0;
        c1 = -2 * ((A - 1) - (A + 1) * cw) / a0;
        c2 = -((A + 1) - (A - 1) * cw - s) / a0;
        break;
    }
    case 5: {
        // Low-pass: b0 - b1 + b2 is 0, which blocks half the rate.
        const double a0 = 1.0 + alphaFixed;
        b0 = (1.0 - cw) / 2.0 / a0;
        b1 = (1.0 - cw) / a0;
        b2 = b0;
        c1 = 2.0 * cw / a0;
        c2 = -(1.0 - alphaFixed) / a0;
        break;
    }
    }
    c = SoundBiquad{float(b0), float(b1), float(b2), float(c1), float(c2)};
    // A Q of 0 or a runaway gain would feed NaN into the mix: such a block passes sound as is.
    if (!finite(c)) c = SoundBiquad{};
    return c;
}

void VoiceFilter::onSetParameters(const void* block, uint32_t bytes) {
    if (bytes != sizeof(Parameters)) return;
    Parameters p;
    std::memcpy(&p, block, sizeof p);
    // While disabled, processBuffer leaves the state alone, so it is stale by the time the filter
    // is enabled; another type makes it meaningless too. A change of frequency, Q or gain keeps
    // it, so a sweep continues without a break.
    if ((!mApplied.enable && p.enable) || p.type != mApplied.type) std::memset(mState, 0, sizeof mState);
    mApplied = p;
    mCoefficients = computeCoefficients(p, sampleRate());
}

void VoiceFilter::processBuffer(float* buffer, bool valid, uint32_t frames, uint32_t channels) {
    // The state covers two channels: wider buffers pass untouched.
    if (!mApplied.enable || mApplied.type < 0 || mApplied.type > 5 || channels != mChannels ||
        channels > 2 || !valid)
        return;
    const SoundBiquad& c = mCoefficients;
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            float& x = buffer[f * channels + ch];
            float* s = mState[ch];
            if (mApplied.type == 0) {
                // Type 0 uses only s[2], the previous output: b0 near 1 moves slowly towards x, b0
                // near 0 follows it.
                const float y = guard(x + c.b0 * (s[2] - x));
                s[2] = y;
                x = y;
            } else {
                x = biquad(c, s, x);
            }
        }
    }
}

// --- DownMix -------------------------------------------------------------------------------

DownMix::DownMix(sSound& sound, const std::atomic<int32_t>& outputMode)
    : EffectBase(4), mSound(sound), mOutputMode(outputMode) {}

// Folds centre, LFE and surrounds into the front pair, and only in output mode 2 on six channels.
// With centre and left surround gains of 0.5, a frame of 0.2, 0.1, 0.4, 0, 0.1, 0 gives left 0.2 +
// 0.2 + 0.05 = 0.45 and right 0.1 + 0.2 = 0.3. The other four channels are then zeroed so they are
// not heard twice.
void DownMix::processBuffer(float* buffer, bool valid, uint32_t frames, uint32_t channels) {
    if (!valid || channels != 6 || mOutputMode.load(std::memory_order_relaxed) != 2) return;
    const float centre = mSound.mCenterGain.load(std::memory_order_relaxed);
    const float lfe = mSound.mLFEGain.load(std::memory_order_relaxed);
    const float ls = mSound.mLsGain.load(std::memory_order_relaxed);
    const float rs = mSound.mRsGain.load(std::memory_order_relaxed);
    for (uint32_t f = 0; f < frames; ++f) {
        float* p = buffer + f * 6;
        const float left = p[0] + p[2] * centre + p[3] * lfe + p[4] * ls;
        const float right = p[1] + p[2] * centre + p[3] * lfe + p[5] * rs;
        p[0] = left;
        p[1] = right;
        p[2] = p[3] = p[4] = p[5] = 0.0f;
    }
}

// --- MultiBandEQ ---------------------------------------------------------------------------

MultiBandEQ::MultiBandEQ(uint32_t channels)
    : EffectBase(sizeof(Settings)), mChannelCount(channels > kMaxChannels ? kMaxChannels : channels) {}

// Copies the switches into the block beside the coefficients the design methods have already
// written, then hands it over whole. The mask keeps one bit for each of the four bands.
void MultiBandEQ::commit() {
    mSettings.Bypass = mBypass ? 1 : 0;
    mSettings.Enable = mEnable ? 1 : 0;
    mSettings.mask = uint8_t(mBandMask & 15u);
    Effect::setParameters(&mSettings, sizeof mSettings);
}

// Bypassed buffers do not reach the filters, so their history is old when bypass ends and must be
// cleared.
void MultiBandEQ::setBypass(bool on) {
    mBypass = on;
    if (!on) requestClear();
}

// Clears on switching off; the history then rests untouched, so switching on with bands selected
// needs no second clear.
void MultiBandEQ::setEnable(bool on) {
    mEnable = on;
    if (!on || mBandMask == 0) requestClear();
}

namespace {

// Band of a mask that runs one band alone, -1 for the cascade.
constexpr int8_t kSingleBand[16] = {-1, 0, 1, -1, 2, -1, -1, -1, 3, -1, -1, -1, -1, -1, -1, -1};

// The common terms of the designs: cos w, sin w and A for a band.
struct BandTerms {
    float c, s, A;
};

BandTerms bandTerms(float frequency, float gain) {
    const float f = frequency > MultiBandEQ::kMaxFrequency ? MultiBandEQ::kMaxFrequency : frequency;
    // Radians per sample at a fixed 48000 Hz, since 2.0833333e-5 is 1/48000: 1000 Hz gives about
    // 0.131.
    const float w = f * 6.2831855f * 2.0833333e-5f;
    return BandTerms{std::cos(w), std::sin(w), std::pow(10.0f, gain * 0.025f)};
}

// Coefficients divided by a0 with the feedback terms stored negated; a result that is not
// finite (a Q of 0, say) leaves the band at identity.
SoundBiquad normalised(float b0, float b1, float b2, float a0, float a1, float a2) {
    const SoundBiquad c{b0 / a0, b1 / a0, b2 / a0, -a1 / a0, -a2 / a0};
    return finite(c) ? c : SoundBiquad{};
}

}  // namespace

// Switches one band and asks for a clear when some history would be out of date. Going from mask 7
// to 3 stays in the cascade and keeps the sound running; going from 3 to 1 leaves a single band
// and clears.
void MultiBandEQ::setBandEnable(uint32_t band, bool on) {
    if (band >= kBands) return;
    const bool wasSingle = kSingleBand[mBandMask & 15u] >= 0;
    const uint32_t bit = 1u << band;
    bool switchedOn = false;
    if (on) {
        if (!(mBandMask & bit)) {
            mBandMask |= bit;
            // The bit has to be set first, because recomputeBand skips disabled bands.
            recomputeBand(band);
            switchedOn = true;
        }
    } else {
        mBandMask &= ~bit;
        // The cascade runs all four bands, so one that is off must hold identity coefficients.
        mSettings.band[band] = SoundBiquad{};
    }
    const bool single = kSingleBand[mBandMask & 15u] >= 0;
    if (!mEnable || mBandMask == 0 || wasSingle != single || switchedOn) requestClear();
}

// Redesigns an enabled band from its stored values. The middle bands are peaking whatever the
// types say; the low band also takes low shelf or high-pass, the high band high shelf or low-pass.
// Another type leaves the coefficients as they were.
void MultiBandEQ::recomputeBand(uint32_t band) {
    if (band >= kBands || !(mBandMask & (1u << band))) return;
    if (band == 1 || band == 2) return designPeaking(band);
    const int32_t type = band == 0 ? mLowType : mHighType;
    if (type == kPeaking) return designPeaking(band);
    if (band == 0 && type == kLowShelf) return designLowShelf(band);
    if (band == 0 && type == kHighPass) return designHighPass(band);
    if (band == 3 && type == kHighShelf) return designHighShelf(band);
    if (band == 3 && type == kLowPass) return designLowPass(band);
}

// The boost of alpha * A over alpha / A makes the gain at the centre A * A; Q sets only the width.
void MultiBandEQ::designPeaking(uint32_t band) {
    if (band >= kBands) return;
    const BandTerms t = bandTerms(mFreq[band], mGain[band]);
    const float alpha = t.s / (2.0f * mQ[band]);
    mSettings.band[band] = normalised(1.0f + alpha * t.A, -2.0f * t.c, 1.0f - alpha * t.A, 1.0f + alpha / t.A,
                                      -2.0f * t.c, 1.0f - alpha / t.A);
}

void MultiBandEQ::designLowShelf(uint32_t band) {
    if (band >= kBands) return;
    const BandTerms t = bandTerms(mFreq[band], mGain[band]);
    const float A = t.A, c = t.c;
    // The slope comes from kDefaultQ, so the band's own Q has no influence on a shelf.
    const float k = 2.0f * std::sqrt(A) * (t.s * kDefaultQ);
    mSettings.band[band] = normalised(A * ((A + 1) - (A - 1) * c + k), 2.0f * A * ((A - 1) - (A + 1) * c),
                                      A * ((A + 1) - (A - 1) * c - k), (A + 1) + (A - 1) * c + k,
                                      -2.0f * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - k);
}

void MultiBandEQ::designHighPass(uint32_t band) {
    if (band >= kBands) return;
    // Passes 0 dB, as a pass filter has no use for the band's gain; its Q is not read either.
    const BandTerms t = bandTerms(mFreq[band], 0.0f);
    const float alpha = t.s * kDefaultQ;
    mSettings.band[band] = normalised((1.0f + t.c) / 2.0f, -(1.0f + t.c), (1.0f + t.c) / 2.0f, 1.0f + alpha,
                                      -2.0f * t.c, 1.0f - alpha);
}

void MultiBandEQ::designHighShelf(uint32_t band) {
    if (band >= kBands) return;
    const BandTerms t = bandTerms(mFreq[band], mGain[band]);
    const float A = t.A, c = t.c;
    const float k = 2.0f * std::sqrt(A) * (t.s * kDefaultQ);
    mSettings.band[band] = normalised(A * ((A + 1) + (A - 1) * c + k), -2.0f * A * ((A - 1) + (A + 1) * c),
                                      A * ((A + 1) + (A - 1) * c - k), (A + 1) - (A - 1) * c + k,
                                      2.0f * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - k);
}

void MultiBandEQ::designLowPass(uint32_t band) {
    if (band >= kBands) return;
    const BandTerms t = bandTerms(mFreq[band], 0.0f);
    const float alpha = t.s * kDefaultQ;
    mSettings.band[band] = normalised((1.0f - t.c) / 2.0f, 1.0f - t.c, (1.0f - t.c) / 2.0f, 1.0f + alpha,
                                      -2.0f * t.c, 1.0f - alpha);
}

void MultiBandEQ::onSetParameters(const void* block, uint32_t bytes) {
    if (bytes != sizeof(Settings)) return;
    Settings s;
    std::memcpy(&s, block, sizeof s);
    // Comparing serials clears once per request: later blocks with the same serial, such as a gain
    // change, keep the history.
    if (s.clearSerial != mApplied.clearSerial) std::memset(mHistory, 0, sizeof mHistory);
    mApplied = s;
}

void MultiBandEQ::processBuffer(float* buffer, bool valid, uint32_t frames, uint32_t channels) {
    if (!isLocked() || mApplied.Bypass || !mApplied.Enable || (mApplied.mask & 15) == 0) return;
    if (!valid) {
        // Forgets the past on a buffer without valid data, so old sound does not ring into the
        // next valid one.
        std::memset(mHistory, 0, sizeof mHistory);
        return;
    }
    if (channels > kMaxChannels) return;
    const int32_t single = kSingleBand[mApplied.mask & 15];
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            float& x = buffer[f * channels + ch];
            // A lone band skips the three identity passes, using the same history slot it has in
            // the cascade.
            if (single >= 0) {
                x = biquad(mApplied.band[single], mHistory[ch][single], x);
            } else {
                float v = x;
                // Each band filters the output of the one before, from low to high, so their gains
                // in dB add up.
                for (uint32_t b = 0; b < kBands; ++b) v = biquad(mApplied.band[b], mHistory[ch][b], v);
                x = v;
            }
        }
    }
}

// --- MultiBandEQ properties -------------------------------------------------------------------

namespace {

MultiBandEQ& eqObject(void* owner) { return *static_cast<MultiBandEQ*>(owner); }

// A band value (0 frequency, 1 Q, 2 gain) of band B: stored, the band redesigned when enabled.
template <uint32_t B, uint32_t Which>
void addBandValue(JxPropertyList* list, MultiBandEQ* eq, const char* name) {
    // The leading + turns each lambda into a plain function pointer. It can capture nothing, which
    // is why the band and the value are template parameters.
    list->addAccessor(
        eq, name, kJxPropF32,
        +[](void* o) { return Which == 0 ? eqObject(o).mFreq[B] : (Which == 1 ? eqObject(o).mQ[B] : eqObject(o).mGain[B]); },
        +[](void* o, float v) {
            MultiBandEQ& e = eqObject(o);
            (Which == 0 ? e.mFreq[B] : (Which == 1 ? e.mQ[B] : e.mGain[B])) = v;
            // Does nothing for a disabled band; the stored value is used when setBandEnable
            // designs it.
            e.recomputeBand(B);
            e.commit();
        },
        0);
}

template <uint32_t B>
void addBand(JxPropertyList* list, MultiBandEQ* eq, const char* group, const char* enable, const char* type,
             const char* freq, const char* q, const char* gain) {
    list->addMarker(group, kJxPropGroup, 6);
    list->addAccessor(
        eq, enable, kJxPropBool, +[](void* o) { return (eqObject(o).mBandMask >> B & 1u) != 0; },
        +[](void* o, bool on) {
            eqObject(o).setBandEnable(B, on);
            eqObject(o).commit();
        },
        0);
    // The two middle bands pass null here, as they have no choice of type.
    if (type) {
        list->addAccessor(
            eq, type, kJxPropU32, +[](void* o) { return uint32_t(B == 0 ? eqObject(o).mLowType : eqObject(o).mHighType); },
            +[](void* o, uint32_t t) {
                MultiBandEQ& e = eqObject(o);
                (B == 0 ? e.mLowType : e.mHighType) = int32_t(t);
                e.recomputeBand(B);
                e.commit();
            },
            0);
    }
    addBandValue<B, 0>(list, eq, freq);
    addBandValue<B, 1>(list, eq, q);
    addBandValue<B, 2>(list, eq, gain);
    list->addMarker("", kJxPropGroupEnd, 2);
}

}  // namespace

// Lists the switches, then the bands from low to high. Each setter ends in commit, so an edit
// through the list reaches the mixer without a further call.
void MultiBandEQ::registerProperties(JxPropertyList* list) {
    list->addMarker("", kJxPropGroup, 6);
    list->addAccessor(
        this, "Bypass", kJxPropBool, +[](void* o) { return eqObject(o).mBypass; },
        +[](void* o, bool on) {
            eqObject(o).setBypass(on);
            eqObject(o).commit();
        },
        0);
    list->addAccessor(
        this, "Enable", kJxPropBool, +[](void* o) { return eqObject(o).mEnable; },
        +[](void* o, bool on) {
            eqObject(o).setEnable(on);
            eqObject(o).commit();
        },
        0);
    list->addMarker("", kJxPropGroupEnd, 2);
    addBand<0>(list, this, "Low", "LowEnable", "LowType", "LowFreq", "LowQ", "LowGain");
    addBand<1>(list, this, "MidLow", "MidLowEnable", nullptr, "MidLowFreq", "MidLowQ", "MidLowGain");
    addBand<2>(list, this, "MidHigh", "MidHighEnable", nullptr, "MidHighFreq", "MidHighQ", "MidHighGain");
    addBand<3>(list, this, "High", "HighEnable", "HighType", "HighFreq", "HighQ", "HighGain");
}
