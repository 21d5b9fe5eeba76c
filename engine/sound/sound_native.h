// sSound::NativeSystem: the platform side of the sound system, and NativeSystemAudio, its
// implementation on audio::Engine.
//
// NativeSystemAudio owns the engine, the mastering voice and a fixed graph of submixes:
//   pitch submix u [stage 0, mono]          -> mastering voice (until a stream routes it)
//   reverb EQ submix (k, j) [1, mono]       -> reverb submix k
//   reverb submix k [2, mono, reverb]       -> main EQ submix through mReverbOutputMatrix[k]
//   external EQ submix k [2, 6 ch]          -> main EQ submix
//   main EQ submix [3, 6 ch]                -> output submix
//   output submix [4, 6 ch, down-mix]       -> mastering voice
// Reverb 0's part of the graph is built by initialize, reverbs 1-3 on their first parameter
// block. Without an engine or mastering voice (mReady false) every operation is silent.
//
// Threads: initialize and shutdown run while the sound system's threads are stopped; the other
// operations run under the sound system's locks. The effects run on the mixer thread and read
// only atomics or blocks handed over whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/sound/sound_system.h"
#include "os/audio/audio_engine.h"

class JxThread;
class rSoundSource;

class sSound::NativeSystem {
public:
    explicit NativeSystem(sSound& owner) : mOwner(owner) {}
    virtual ~NativeSystem() = default;
    NativeSystem(const NativeSystem&) = delete;
    NativeSystem& operator=(const NativeSystem&) = delete;

    virtual void onReset() {}
    virtual void onUpdate() {}
    // Thread set-up and the threads' steps: the update thread runs above normal priority every
    // 5 ms, the load thread at normal priority every 50 ms (the base only sleeps).
    virtual void setUpdateThreadPriority(JxThread& /*thread*/) {}
    virtual void setLoadThreadPriority(JxThread& /*thread*/) {}
    virtual void updateThreadStep(const JxThread& thread);
    virtual void loadThreadStep(const JxThread& thread);
    // A manual engine's output: renders `frames` frames on the calling thread (the base and an
    // engine with a mixer thread do nothing).
    virtual void renderOutput(uint32_t /*frames*/) {}
    // Builds the engine and the graph; false when no engine or mastering voice exists.
    virtual bool initialize() { return false; }
    virtual void shutdown() {}
    virtual void setOption(uint32_t /*index*/, int32_t /*value*/) {}
    // Applies a reverb block (kind 0) or an equaliser block (kind 1).
    virtual void setEffectParameters(const void* /*block*/) {}
    // Fills a block of the kind and index it names from the current state.
    virtual void getEffectParameters(void* /*block*/) {}
    virtual int32_t getReverbState(uint32_t /*reverb*/) const { return -1; }
    virtual bool isAvailable() const { return false; }
    // Total x the category's master volume; 0 outside 0-5.
    float getCategoryGain(uint32_t category) const { return mOwner.getCategoryGain(category); }
    virtual void setReverbOutputChannel(uint32_t /*reverb*/, int32_t /*channel*/, uint8_t /*on*/) {}
    virtual bool isReverbOutputChannelOn(uint32_t /*reverb*/, uint32_t /*channel*/) const { return false; }
    virtual int32_t getOutputMode() const { return 0; }
    // Clears the pitch-unit selection; returns 0.
    virtual int32_t resetPitchState();
    // Pitch units of mono streams: built by createPitchUnits; binding needs `enable` non-zero.
    virtual void createPitchUnits(int32_t enable) { mPitchEnable = enable; }
    // True without a source; otherwise only for a mono source with a period table.
    virtual bool canPitchShift(int32_t unit, const rSoundSource* source) const;
    // Gives a stream voice with a pitch shift a free unit (the native voice records it).
    virtual void bindPitchUnit(sSound::StreamVoice& /*voice*/) {}
    // Hands the source's periods, loop and the start position to a unit and resets it; false
    // when the source has no period table.
    virtual bool preparePitchUnit(uint32_t /*unit*/, const rSoundSource* /*source*/, uint32_t /*position*/) {
        return false;
    }
    virtual void lockPitchUnit(uint32_t /*unit*/) {}
    virtual void unlockPitchUnit(uint32_t /*unit*/) {}

    sSound& getOwner() const { return mOwner; }

    void* mpPitchUnit[4] = {};  // pitch-shift units (createPitchUnits)
    int32_t mPitchEnable = 0;
    int32_t mPitchSelector = -1;

protected:
    sSound& mOwner;
};

// Kind 0 block of setEffectParameters / getEffectParameters: 18 words.
struct SoundReverbBlock {
    int32_t kind = 0;
    int32_t index = 0;
    int32_t unused = 0;
    float inputGain = 1.0f;
    int32_t room = -10000;
    int32_t roomHf = 0;
    float decayTime = 1.0f;
    float decayHfRatio = 0.5f;
    int32_t reflections = -10000;
    float reflectionsDelay = 0.02f;
    int32_t reverb = -10000;
    float reverbDelay = 0.04f;
    float diffusion = 100.0f;
    float density = 100.0f;
    float hfReference = 5000.0f;
    float earlyReflectionScaler = 100.0f;
    float lfReference = 20000.0f;
    float roomLf = -400.0f;
};
static_assert(sizeof(SoundReverbBlock) == 72);

// Kind 1 block: an equaliser (index 0-3 external, 4-7 band set index - 4 of every reverb's input,
// 8 the main one); band mask on set, enable on get; then per band frequency, gain (dB), Q.
struct SoundEqBlock {
    int32_t kind = 1;
    int32_t index = 0;
    uint32_t mask = 0;
    int32_t lowType = 0;
    int32_t highType = 0;
    float band[4][3] = {{100.0f, 0.0f, 0.70710677f},
                        {400.0f, 0.0f, 0.70710677f},
                        {1000.0f, 0.0f, 0.70710677f},
                        {4000.0f, 0.0f, 0.70710677f}};
};
static_assert(sizeof(SoundEqBlock) == 68);

class sSound::NativeSystemAudio final : public sSound::NativeSystem {
public:
    class EffectBase;
    class VoiceFilter;
    class DownMix;
    class MultiBandEQ;
    class SourceVoice;
    class SeSourceVoice;
    class StreamSourceVoice;
    class MovieSourceVoice;
    class PitchShifter;
    static constexpr uint32_t kPitchUnitCount = 4;

    static constexpr uint32_t kReverbCount = 4;
    static constexpr uint32_t kBandSetCount = 4;
    static constexpr uint32_t kExternalEqCount = 4;

    // `settings` choose the engine's output (tests: manual mode on the memory sink).
    NativeSystemAudio(sSound& owner, const audio::EngineSettings& settings = {});
    ~NativeSystemAudio() override;

    bool initialize() override;
    void shutdown() override;
    void setEffectParameters(const void* block) override;
    void getEffectParameters(void* block) override;
    int32_t getReverbState(uint32_t reverb) const override;
    bool isAvailable() const override { return true; }
    void setReverbOutputChannel(uint32_t reverb, int32_t channel, uint8_t on) override;
    bool isReverbOutputChannelOn(uint32_t reverb, uint32_t channel) const override;
    int32_t getOutputMode() const override { return mOutputMode.load(); }
    int32_t resetPitchState() override;
    void destroyPitchUnits();
    void setUpdateThreadPriority(JxThread& thread) override;
    void setLoadThreadPriority(JxThread& thread) override;
    void createPitchUnits(int32_t enable) override;
    void bindPitchUnit(sSound::StreamVoice& voice) override;
    bool preparePitchUnit(uint32_t unit, const rSoundSource* source, uint32_t position) override;
    void lockPitchUnit(uint32_t unit) override;
    void unlockPitchUnit(uint32_t unit) override;
    void updateThreadStep(const JxThread& thread) override;
    void loadThreadStep(const JxThread& thread) override;
    void renderOutput(uint32_t frames) override;
    // The priorities given to the two threads (os::kThreadPriority*), -100 before.
    int32_t getUpdateThreadPriority() const { return mUpdatePriority; }
    int32_t getLoadThreadPriority() const { return mLoadPriority; }
    PitchShifter* getPitchShifter(int32_t unit) const;
    audio::SubmixVoice* getPitchSubmix(int32_t unit) const;

    // The native voice pool whose source voices shutdown destroys first (may be null).
    void setVoicePool(sSound::NativeVoicePool* pool) { mpVoicePool = pool; }

    bool isReady() const { return mReady; }
    audio::Engine* getEngine() const { return mpEngine.get(); }
    audio::MasteringVoice* getMasteringVoice() const { return mpMasteringVoice; }
    audio::SubmixVoice* getOutputSubmix() const { return mpOutputSubmix; }
    audio::SubmixVoice* getMainEqSubmix() const { return mpMainEqSubmix; }
    // External EQ submix k (0-3), null outside.
    audio::SubmixVoice* getExternalEqSubmix(int32_t k) const;
    audio::SubmixVoice* getReverbSubmix(int32_t k) const;
    audio::SubmixVoice* getReverbEqSubmix(int32_t k, int32_t j) const;
    // Where a voice's dry signal goes: the main EQ submix for -1, else external EQ submix k.
    audio::SubmixVoice* getDryDestination(int32_t externalEq) const;
    // Where a voice's reverb send goes: reverb submix k for eq -1, else reverb EQ submix (k, eq).
    audio::SubmixVoice* getReverbDestination(int32_t reverb, int32_t reverbEq) const;
    float getReverbInputGain(int32_t reverb) const;
    DownMix& getDownMix() { return *mpDownMix; }
    MultiBandEQ& getMainEq() { return *mpMainEq; }

private:
    struct EngineCallback : audio::EngineCallback {};

    void buildReverbGraph(uint32_t k);
    void setEqParameters(const SoundEqBlock& b);
    void getEqParameters(SoundEqBlock& b);
    // The equaliser of a block index (4-7: reverb `reverb`'s band set), null outside 0-8.
    MultiBandEQ* eqOf(int32_t index, uint32_t reverb) const;
    void applyReverb(uint32_t k);
    audio::SubmixVoice* createSubmix(uint32_t channels, uint32_t stage, audio::Voice* destination,
                                     audio::Effect* effect);
    static void destroy(audio::SubmixVoice*& voice);

    // Effects first: they must outlive the engine's chains.
    std::unique_ptr<PitchShifter> mpPitchShifter[kPitchUnitCount];
    std::unique_ptr<DownMix> mpDownMix;
    std::unique_ptr<MultiBandEQ> mpMainEq;
    std::unique_ptr<MultiBandEQ> mpExternalEq[kExternalEqCount];
    std::unique_ptr<MultiBandEQ> mpReverbEq[kReverbCount][kBandSetCount];
    std::unique_ptr<audio::Reverb> mpReverbEffect[kReverbCount];

    audio::EngineSettings mSettings;
    std::unique_ptr<audio::Engine> mpEngine;
    audio::MasteringVoice* mpMasteringVoice = nullptr;
    EngineCallback mEngineCallback;
    std::atomic<int32_t> mOutputMode{0};
    audio::SubmixVoice* mpOutputSubmix = nullptr;
    audio::SubmixVoice* mpMainEqSubmix = nullptr;
    audio::SubmixVoice* mpExternalEqSubmix[kExternalEqCount] = {};
    audio::SubmixVoice* mpReverbEqSubmix[kReverbCount][kBandSetCount] = {};
    audio::SubmixVoice* mpReverbSubmix[kReverbCount] = {};
    audio::I3dl2ReverbParameters mReverbParams[kReverbCount];
    float mReverbInputGain[kReverbCount] = {1.0f, 1.0f, 1.0f, 1.0f};
    float mReverbOutputMatrix[kReverbCount][6];
    audio::SubmixVoice* mpPitchSubmix[4] = {};
    int32_t mReverbState[kReverbCount] = {0, -1, -1, -1};
    bool mReady = false;
    bool mEffectsMade = false;
    int32_t mUpdatePriority = -100;
    int32_t mLoadPriority = -100;
    sSound::NativeVoicePool* mpVoicePool = nullptr;
};
