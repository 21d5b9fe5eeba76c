// The movie voice: the one voice of the sound system that plays a movie's sound. The movie's
// player pushes blocks of 16-bit PCM (1, 2 or 6 channels at 48000 Hz); they are copied into a
// 1 MB ring and queued on an engine source voice as they come. One movie sounds at a time: the
// caller that registered the voice owns it until it stops it.
//
// sSound::MovieVoice (kind 2, category 1) keeps the owner, channels, bits, volume and levels;
// sSound::NativeSystemAudio::MovieSourceVoice (native pool kind 2) the ring and the engine
// voice. Queued bytes play in place, so a block is taken only when it fits in the ring without
// touching bytes queued and not yet played, and while fewer than audio::kMaxQueuedBuffers
// buffers are queued; a refused block changes nothing and can be offered again.
//
// Threads: the sSound movie operations run on the movie's threads, the voice's update on the
// sound system's update thread; the voice's lock serialises them all.
#pragma once

#include <cstdint>
#include <deque>

#include "engine/sound/sound_native_voice.h"
#include "engine/sound/sound_voice.h"
#include "os/thread/mutex.h"

class sSound::MovieVoice final : public sSound::Voice {
public:
    explicit MovieVoice(sSound& sound);
    ~MovieVoice() override;

    // Back to 16 bits, 48000 Hz, one channel, no owner (the native voice stays bound).
    void reset() override;
    // Stops the native voice, resets it, lets it go and resets the record.
    void release() override;

    // Resets the record, takes the pool's movie native voice, resets and binds it; false
    // without a native voice.
    bool bindNative();
    void start();
    void stop();
    // Levels and matrix to the native voice while it sounds.
    void update();
    void pause();
    void resume();

    sSound::NativeSystemAudio::MovieSourceVoice* native() const;

    const void* mpSource = nullptr;  // the registered caller
    uint32_t mBits = 16;
    uint32_t mSampleRate = 48000;
    os::Mutex mLock;
};

class sSound::NativeSystemAudio::MovieSourceVoice final : public sSound::NativeVoice {
public:
    static constexpr uint32_t kRingBytes = 1u << 20;
    static constexpr uint32_t kPadBytes = 2880;
    static constexpr uint32_t kPadDistance = 0x3FFFF;

    explicit MovieSourceVoice(NativeSystemAudio& system);
    ~MovieSourceVoice() override;

    // Zeroes the ring; write position and mark 0, 16 bits. Returns 0.
    int32_t reset() override;
    void bind(sSound::Voice* voice) override;
    void destroySourceVoices() override;
    // Creates the engine voice for the bound voice's channels and bits, queues what the ring
    // holds and starts it (only with a ready engine and while not sounding).
    void start() override;
    // Stops, flushes and destroys the engine voice; resets the ring.
    void stopAndFlush() override;
    void pause() override;
    void resume() override;
    void takeLevels(const sSound::Voice& voice) override;
    void applyMatrix() override;
    void applyFrequencyRatio() override {}
    void applyFilter() override {}
    bool isIdle() override;

    // Copies a block into the ring (split at its end) and, while sounding, queues it (one or
    // two buffers). False, changing nothing, for a block over 1 MB, one that would overwrite
    // queued bytes not yet played, or when the engine voice's queue is full.
    bool submitData(const void* data, uint32_t bytes);
    // False without a ready engine; true without an engine voice; else whether fewer than
    // `count` buffers are queued.
    bool canQueue(uint32_t count);
    // Writes kPadBytes of silence while the write position is more than kPadDistance bytes
    // short of the mark.
    void padSilence();
    // An engine voice with buffers queued.
    bool isPlaying();

    uint32_t writePosition() const { return mWritePos; }
    uint32_t mark() const { return mMark; }
    uint32_t bits() const { return mBits; }
    const uint8_t* ring() const { return mpBuffer; }
    // Sizes of the buffers handed to the engine voice so far, oldest first (tests).
    const std::deque<uint32_t>& submittedSizes() const { return mSubmittedSizes; }
    audio::SourceVoice* sourceVoice() const { return mpSourceVoice; }

private:
    struct Region {
        uint32_t offset;
        uint32_t bytes;
    };
    // Drops the regions the engine voice has finished.
    void prune();
    void queueRegion(uint32_t offset, uint32_t bytes);

    NativeSystemAudio& mSystem;
    sSound::MovieVoice* mpVoice = nullptr;
    audio::SourceVoice* mpSourceVoice = nullptr;
    uint8_t* mpBuffer = nullptr;
    uint32_t mWritePos = 0;
    uint32_t mMark = 0;
    uint32_t mBits = 16;
    // Bytes in the ring not yet played: queued regions, oldest first, and (before the start)
    // what was written from the ring start.
    std::deque<Region> mQueued;
    uint32_t mUnqueued = 0;
    std::deque<uint32_t> mSubmittedSizes;
    float mLevels[6] = {};
    uint32_t mChannels = 1;
};
