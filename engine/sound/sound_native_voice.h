// Native voices: the platform side of a sound voice. A SourceVoice owns the engine's source
// voices of one sound voice, routes them into the submix graph, and applies the output matrix,
// frequency ratio and filter that the sound voice computed. SeSourceVoice plays resident
// sample data (one engine source voice per play). NativeVoicePool holds the sound-effect
// voices for the life of the sound system.
//
// Threads: under the sound lock on the update thread.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sound/sound_native.h"
#include "engine/sound/sound_native_effect.h"
#include "engine/sound/sound_voice.h"

class sSound::NativeVoice {
public:
    virtual ~NativeVoice() = default;
    virtual int32_t reset() = 0;
    virtual void bind(sSound::Voice* voice) = 0;
    virtual void destroySourceVoices() {}
    virtual void prepare() {}
    virtual void start() = 0;
    virtual void stopAndFlush() = 0;
    virtual void halt() { stopAndFlush(); }
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void takeLevels(const sSound::Voice& voice) = 0;
    virtual void applyMatrix() = 0;
    virtual void applyFrequencyRatio() = 0;
    virtual void applyFilter() = 0;
    virtual bool isIdle() = 0;
    virtual bool isPrepared() { return true; }
    virtual bool submit() { return false; }
    virtual int32_t getPitchUnit() const { return -1; }
    virtual void setPitchUnit(int32_t /*unit*/) {}
};

class sSound::NativeSystemAudio::SourceVoice : public sSound::NativeVoice {
public:
    SourceVoice(NativeSystemAudio& system, int32_t index);
    ~SourceVoice() override;

    int32_t reset() override;
    void bind(sSound::Voice* voice) override;
    void start() override;
    void stopAndFlush() override;
    void pause() override;
    void resume() override;
    void takeLevels(const sSound::Voice& voice) override;
    void applyMatrix() override;
    void applyFrequencyRatio() override;
    void applyFilter() override;
    bool isIdle() override;

    // Sends the voice in use to the dry destination and, when one exists, the reverb one.
    void route();

    int32_t mIndex;
    audio::SubmixVoice* mpDryVoice = nullptr;
    audio::SubmixVoice* mpReverbVoice = nullptr;
    audio::SourceVoice* mpSourceVoice = nullptr;
    audio::SourceVoice* mpSourceVoiceMono = nullptr;
    audio::SourceVoice* mpSourceVoiceStereo = nullptr;
    audio::SourceVoice* mpSourceVoice6ch = nullptr;
    VoiceFilter mFilter;
    sSound::Voice* mpVoice = nullptr;
    SoundSampleData mSource;
    uint32_t mChannels = 0;
    float mMatrix[36] = {};  // [destination][source], source stride mChannels
    float mReverbSend[6] = {};
    float mFrequencyRatio = 1.0f;
    int32_t mReverbIndex = 0;
    int32_t mExternalEq = -1;
    int32_t mReverbEq = -1;
    int32_t mFilterType = 0;
    float mFilterFrequency = 0.0f, mFilterQ = 0.0f, mFilterGain = 0.0f;
    uint8_t mFilterOn = 0;

protected:
    NativeSystemAudio& mSystem;
    void destroy(audio::SourceVoice*& voice);
};

class sSound::NativeSystemAudio::SeSourceVoice final : public SourceVoice {
public:
    using SourceVoice::SourceVoice;
    void destroySourceVoices() override;
    // Creates the source voice for the layout, routes it, attaches the filter and submits the
    // bound voice's sample data. False when nothing could be queued.
    bool submit() override;
};

class sSound::NativeVoicePool {
public:
    static constexpr uint32_t kSeVoices = 128;

    // Null voices when `system` is null (no native layer).
    explicit NativeVoicePool(NativeSystemAudio* system);
    virtual ~NativeVoicePool();
    NativeVoicePool(const NativeVoicePool&) = delete;
    NativeVoicePool& operator=(const NativeVoicePool&) = delete;

    // Kind 0: sound-effect voice `index`; other kinds, or an index outside the pool: null.
    virtual sSound::NativeVoice* getVoice(int32_t kind, int32_t index) const;
    void destroyAllSourceVoices();

private:
    NativeSystemAudio* mpSystem;
    std::unique_ptr<NativeSystemAudio::SeSourceVoice> mSe[kSeVoices];
};
