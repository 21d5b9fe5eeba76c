// Native voices: the platform side of a sound voice. A SourceVoice owns the engine's source
// voices of one sound voice, routes them into the submix graph, and applies the output matrix,
// frequency ratio and filter that the sound voice computed. SeSourceVoice plays resident
// sample data (one engine source voice per play). NativeVoicePool holds the sound-effect
// voices for the life of the sound system.
//
// Threads: under the sound lock on the update thread.
#pragma once

#include <atomic>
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
    // Stream voices (load thread): decode up to `blocks` ring blocks (true when one was); open
    // and close the decoder of the bound voice's source.
    virtual bool fill(uint32_t /*blocks*/) { return false; }
    virtual bool openSource() { return true; }
    virtual bool closeSource() { return true; }
    // Stream voices (update thread): queue decoded blocks and follow the play position.
    virtual void service() {}
    virtual void trackPosition() {}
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

    // Sends the voice in use to the dry destination and, when one exists, the reverb one (through
    // its pitch unit's submix when it has one).
    void route();
    // The voice whose sends carry the levels: the pitch submix when there is one, else the source.
    audio::Voice* outputVoice() const;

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

// A stream's native voice: decodes its source (Ogg Vorbis through the source's decoder,
// MS-ADPCM block by block) into a ring of four blocks of 16-bit PCM and queues them.
//
// Ring word (atomic): bits 0-3 blocks to fill before playback, 4-7 last block filled (15
// none), 8-11 last block queued (15 none), 12-15 block playing (15 none), 16-19 blocks queued
// and not finished, bit 20 the source end was decoded. fill (load thread) writes bits 4-7 and
// 20; service (update thread) bits 8-19. A block is filled only while fewer than four blocks
// are decoded-but-unqueued or queued, so no queued block is ever overwritten.
class sSound::NativeSystemAudio::StreamSourceVoice final : public SourceVoice {
public:
    static constexpr uint32_t kBlocks = 4;
    static constexpr uint32_t kBlockBytes = 0x20000;
    static constexpr uint32_t kInitialRing = 0x0000FFF3u;
    static constexpr uint32_t kEndBit = 1u << 20;

    StreamSourceVoice(NativeSystemAudio& system, int32_t index);
    ~StreamSourceVoice() override;

    int32_t reset() override;
    // Binds a StreamVoice whose source is open (openSource first): creates the source voice for
    // its layout and rate, routes it and sets the prime count.
    void bind(sSound::Voice* voice) override;
    void destroySourceVoices() override;
    // Seeks to the start position, decodes and queues the prime blocks.
    void prepare() override;
    bool isIdle() override;
    bool isPrepared() override { return mPrepared.load(std::memory_order_acquire); }
    bool fill(uint32_t blocks) override;
    bool openSource() override;
    bool closeSource() override;
    void service() override;
    void trackPosition() override;

    uint32_t ring() const { return mRing.load(std::memory_order_acquire); }
    int32_t getPitchUnit() const override { return mPitchUnit; }
    // Records the unit the native system gave this voice (-1: none; the old unit is let go).
    void setPitchUnit(int32_t unit) override;
    uint32_t framesPerBlock() const;
    // Frames of the source and its loop (loop start equal to loop end: none).
    uint32_t sourceFrames() const { return mSourceFrames; }

private:
    struct Decoder;
    // Decodes the next block into ring block `block`; false on a decode failure. `*early` comes
    // back true when the data ended before the source's length: the block holds what came
    // before, and the stream ends after it.
    bool decodeInto(uint32_t block, bool* early);
    bool decodeAdpcm(uint8_t* out, uint32_t* frames, bool* early);
    // Queues the next decoded block; false when there is none.
    bool submitNext();
    void updateRing(uint32_t clear, uint32_t set);
    // Replaces the ring word with fn(old) without losing the other thread's changes.
    template <class F>
    void modifyRing(F fn) {
        uint32_t r = mRing.load(std::memory_order_relaxed);
        while (!mRing.compare_exchange_weak(r, fn(r), std::memory_order_acq_rel)) {
        }
    }

    sSound::StreamVoice* mpStreamVoice = nullptr;
    uint8_t* mpBuffer = nullptr;  // kBlocks x kBlockBytes
    uint32_t mFrames[kBlocks] = {};
    std::atomic<bool> mPrepared{false};
    uint32_t mSourcePosition = 0;  // next frame to decode
    std::atomic<uint32_t> mRing{kInitialRing};
    uint64_t mSamplesPlayedLast = 0;
    uint32_t mSourceFrames = 0;
    uint32_t mLoopStart = 0, mLoopEnd = 0;
    uint32_t mSampleRate = audio::kSampleRate;
    std::unique_ptr<Decoder> mpDecoder;
    int32_t mPitchUnit = -1;
};

class sSound::NativeVoicePool {
public:
    static constexpr uint32_t kSeVoices = 128;
    static constexpr uint32_t kStreamVoices = 8;

    // Null voices when `system` is null (no native layer).
    explicit NativeVoicePool(NativeSystemAudio* system);
    virtual ~NativeVoicePool();
    NativeVoicePool(const NativeVoicePool&) = delete;
    NativeVoicePool& operator=(const NativeVoicePool&) = delete;

    // Kind 0: sound-effect voice `index`; kind 1: stream voice `index`; kind 2: the movie voice
    // (index 0); other kinds, or an index outside the pool: null.
    virtual sSound::NativeVoice* getVoice(int32_t kind, int32_t index) const;
    void destroyAllSourceVoices();

private:
    NativeSystemAudio* mpSystem;
    std::unique_ptr<NativeSystemAudio::SeSourceVoice> mSe[kSeVoices];
    std::unique_ptr<NativeSystemAudio::StreamSourceVoice> mStream[kStreamVoices];
    std::unique_ptr<NativeSystemAudio::MovieSourceVoice> mMovie;
};
