// The sound system's own effects on audio::Effect: the effect base, the per-voice filter, the
// 6-to-2 down-mix and the four-band equaliser.
//
// Parameters travel as whole blocks through audio::Effect::setParameters, so the mixer never
// processes with a half-written block. Processing runs on the mixer thread, in place.
#pragma once

#include <cstdint>

#include "engine/core/type_record.h"
#include "engine/sound/sound_native.h"
#include "os/audio/audio_effect.h"

class sSound::NativeSystemAudio::EffectBase : public audio::Effect {
public:
    explicit EffectBase(uint32_t parameterBytes) : audio::Effect(parameterBytes) {}

    // Processes `frames` frames in place; `valid` false: the buffer is silent.
    virtual void processBuffer(float* buffer, bool valid, uint32_t frames, uint32_t channels) = 0;
    void process(float* buffer, uint32_t frames, uint32_t channels, bool& valid) final {
        processBuffer(buffer, valid, frames, channels);
        valid = outputValid(valid);
    }
    // Whether the buffer carries sound after processBuffer (an effect with a tail says so).
    virtual bool outputValid(bool inputValid) const { return inputValid; }
};

// Biquad coefficients: y = b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2 (c1 = -a1, c2 = -a2).
struct SoundBiquad {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, c1 = 0.0f, c2 = 0.0f;
};

class sSound::NativeSystemAudio::VoiceFilter final : public EffectBase {
public:
    // The 20-byte parameter block.
    struct Parameters {
        int32_t enable = 0;
        int32_t type = 0;  // 0 one-pole low-pass, 1 peaking, 2 low shelf, 3 high-pass,
                           // 4 high shelf, 5 low-pass
        int32_t frequency = 0;
        float q = 0.0f;
        float gain = 0.0f;  // dB
    };
    static_assert(sizeof(Parameters) == 20);

    VoiceFilter();

    // Makes this filter the only effect of `voice` (enabled, `channels` channels), disabled
    // until parameters arrive. False when the voice refuses the chain.
    bool attach(audio::SourceVoice* voice, uint32_t channels);
    // Forgets the voice (its chain was let go with it).
    void detach() { mpVoice = nullptr; }
    // Stores the values (frequency truncated; non-finite as 0); marks a change.
    void setParameters(int32_t type, float frequency, float q, float gain);
    void setEnable(bool enable);
    // Hands a changed block to the attached voice.
    void commit();

    const Parameters& pending() const { return mPending; }
    // Mixer side: the block and coefficients in force.
    const Parameters& applied() const { return mApplied; }
    const SoundBiquad& coefficients() const { return mCoefficients; }

    void processBuffer(float* buffer, bool valid, uint32_t frames, uint32_t channels) override;
    // Coefficients for a block at `sampleRate` (identity when disabled, unknown or not finite).
    static SoundBiquad computeCoefficients(const Parameters& p, uint32_t sampleRate);

protected:
    void onSetParameters(const void* block, uint32_t bytes) override;

private:
    Parameters mPending;
    bool mChanged = false;
    audio::SourceVoice* mpVoice = nullptr;
    uint32_t mChannels = 0;
    Parameters mApplied;
    SoundBiquad mCoefficients;
    float mState[2][4] = {};  // x1, x2, y1, y2
};

class sSound::NativeSystemAudio::DownMix final : public EffectBase {
public:
    // Reads the down-mix gains of `sound` and the output mode of `system`.
    DownMix(sSound& sound, const std::atomic<int32_t>& outputMode);
    void processBuffer(float* buffer, bool valid, uint32_t frames, uint32_t channels) override;

private:
    sSound& mSound;
    const std::atomic<int32_t>& mOutputMode;
};

// Four biquad bands run alone (masks 1, 2, 4, 8) or in cascade (any other non-zero mask).
// The writer edits the band parameters (the design operations fill mSettings' coefficients)
// and hands the block over whole with commit; the mixer side keeps its own copy and history.
// It is also an engine class ("sSound::NativeSystemXAudio2::MultiBandEQ") whose property list
// edits and serialises the band parameters through the same operations.
class sSound::NativeSystemAudio::MultiBandEQ final : public EffectBase, public JxObject {
public:
    static JxDTI DTI;
    JxDTI* getDTI() const override { return &DTI; }
    static void* operator new(std::size_t size) noexcept { return jxAllocateFor(DTI, size); }
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* block) { jxFreeFor(DTI, block); }
    static void operator delete(void*, void*) noexcept {}

    static constexpr uint32_t kBands = 4;
    static constexpr uint32_t kMaxChannels = 6;
    static constexpr float kMaxFrequency = 23900.0f;
    static constexpr float kDefaultQ = 0.70710677f;
    // Band 0 filter kinds (mLowType) and band 3 filter kinds (mHighType).
    enum Type : int32_t { kPeaking = 0, kLowShelf = 1, kHighPass = 2, kHighShelf = 3, kLowPass = 4 };
    struct Settings {
        uint8_t Bypass = 0;
        uint8_t Enable = 0;
        uint8_t mask = 0;
        uint8_t pad = 0;
        uint32_t clearSerial = 0;  // a change clears the filter history
        SoundBiquad band[kBands];
    };

    explicit MultiBandEQ(uint32_t channels = kMaxChannels);
    uint32_t channelCount() const { return mChannelCount; }
    // "Bypass", "Enable", then per band (Low, MidLow, MidHigh, High) its enable, the filter
    // kind of the low and high bands, frequency, Q and gain; a change takes effect at once.
    void registerProperties(JxPropertyList* list) override;

    // Writer side: parameters of the four bands (low, mid-low, mid-high, high).
    float mFreq[kBands] = {100.0f, 400.0f, 1000.0f, 4000.0f};
    float mGain[kBands] = {};  // dB
    float mQ[kBands] = {kDefaultQ, kDefaultQ, kDefaultQ, kDefaultQ};
    bool mBypass = false;
    bool mEnable = false;
    uint32_t mBandMask = 0;
    int32_t mLowType = kPeaking;
    int32_t mHighType = kPeaking;
    Settings mSettings;  // coefficients of the bands (identity for a disabled band)

    void setBypass(bool on);
    void setEnable(bool on);
    // Switches a band on (designing it) or off (identity); clears the history as the mode needs.
    void setBandEnable(uint32_t band, bool on);
    // Designs an enabled band for its filter kind; nothing for a disabled band or unknown kind.
    void recomputeBand(uint32_t band);
    void designPeaking(uint32_t band);
    void designLowShelf(uint32_t band);
    void designHighPass(uint32_t band);
    void designHighShelf(uint32_t band);
    void designLowPass(uint32_t band);
    // Asks the mixer to clear the filter history with the next block.
    void requestClear() { ++mSettings.clearSerial; }
    // Hands the current parameters and coefficients to the mixer.
    void commit();

    void processBuffer(float* buffer, bool valid, uint32_t frames, uint32_t channels) override;

protected:
    void onSetParameters(const void* block, uint32_t bytes) override;

private:
    uint32_t mChannelCount;
    Settings mApplied;
    float mHistory[kMaxChannels][kBands][4] = {};  // x1, x2, y1, y2
};
