// Private to os/audio/audio_*.cpp: the engine's core (voice records, the mixer pass), the output
// sinks and the sample decoders.
//
// Locks: Core::lock guards the graph and every voice record; the mixer holds it while it
// renders voices and releases it to call callbacks. Core::sinkLock guards the sink and the
// memory output; it is taken after Core::lock when both are needed, never before.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/audio/audio_engine.h"
#include "os/audio/audio_limiter.h"
#include "os/thread/thread.h"

namespace audio {

namespace detail {

// --- output sinks ---------------------------------------------------------------------------

class Sink {
public:
    virtual ~Sink() = default;
    virtual const char* name() const = 0;
    // Interleaved stereo frames. False: the sink failed and takes nothing more.
    virtual bool write(const float* frames, uint32_t count) = 0;
    // True when a device pulls the frames (the mixer then renders while queuedFrames is low);
    // false when the mixer keeps real time itself.
    virtual bool pacedByDevice() const { return false; }
    virtual uint32_t queuedFrames() const { return 0; }
    // Frames the mixer keeps queued ahead of a device-paced sink.
    virtual uint32_t targetFrames() const { return 0; }
    // Device-paced sinks: frames handed to the device so far, and the times it asked for
    // frames the sink did not have yet (after the first frames were written).
    virtual uint64_t framesTaken() const { return 0; }
    virtual uint64_t underruns() const { return 0; }
};

class MemorySink final : public Sink {
public:
    const char* name() const override { return "memory"; }
    bool write(const float* frames, uint32_t count) override {
        data.insert(data.end(), frames, frames + size_t(count) * kOutputChannels);
        return true;
    }
    std::vector<float> data;
};

std::unique_ptr<Sink> createNullSink();
// Null with a message in `error` when the file cannot be created.
std::unique_ptr<Sink> createWavSink(const std::string& path, bool floatSamples,
                                    std::string* error);
// Null with a message in `error` when the device cannot be opened.
std::unique_ptr<Sink> createSdlSink(const std::string& driver, std::string* error);

// --- voices ---------------------------------------------------------------------------------

struct Send {
    struct VoiceData* target = nullptr;
    std::array<float, kMaxChannels * kMaxChannels> matrix{};  // [d * sourceChannels + s]
};

struct EffectSlot {
    Effect* effect = nullptr;
    bool enabled = true;
};

// A submitted buffer with its regions resolved to frame positions and its progress.
struct QueuedBuffer {
    Buffer buffer;
    uint32_t frames = 0;     // frames in the data
    uint32_t playEnd = 0;    // one past the last frame to play
    uint32_t loopEnd = 0;    // one past the loop's last frame (with a loop count)
    uint32_t position = 0;   // next frame to play
    uint32_t loopsDone = 0;
    bool started = false;
    bool exitLoop = false;

    bool loopActive() const {
        return buffer.loopCount != 0 && !exitLoop &&
               (buffer.loopCount == kLoopInfinite || loopsDone < buffer.loopCount);
    }
};

enum class EventType : uint8_t { BufferStart, LoopEnd, BufferEnd, StreamEnd, VoiceError };

struct Event {
    EventType type;
    void* context;
    int32_t error;
};

struct VoiceData {
    Core* core = nullptr;
    std::unique_ptr<Voice> facade;
    uint64_t serial = 0;  // creation order; orders voices within a stage
    VoiceKind kind = VoiceKind::Source;
    uint32_t channels = 0;
    uint32_t sampleRate = kSampleRate;
    uint32_t stage = 0;
    uint32_t flags = 0;
    bool destroyed = false;

    float volume = 1.0f;
    std::array<float, kMaxChannels> channelVolumes{};
    std::vector<Send> sends;
    std::vector<EffectSlot> effects;

    // Input mix of submix and mastering voices; the source voice's rendered frames.
    std::vector<float> buffer;
    bool bufferValid = false;

    // Source voices.
    WaveFormat format;
    VoiceCallback* callback = nullptr;
    float maxRatio = 1.0f;
    float ratio = 1.0f;
    bool started = false;
    bool tails = false;
    std::array<QueuedBuffer, kMaxQueuedBuffers> queue;
    uint32_t head = 0;
    uint32_t count = 0;
    uint64_t samplesPlayed = 0;
    uint32_t fraction = 0;              // position between two source frames, 1/2^32 units
    std::vector<void*> flushed;         // contexts owed an onBufferEnd
    std::vector<Event> events;          // collected during the voice's pass
    // Two decoded MS-ADPCM blocks, most recent first.
    struct AdpcmBlock {
        const uint8_t* data = nullptr;
        uint32_t index = UINT32_MAX;
        bool ok = false;
        std::vector<int16_t> frames;
    };
    AdpcmBlock adpcm[2];
    int16_t adpcmCoefficients[kMaxAdpcmCoefficients][2] = {};

    QueuedBuffer& front() { return queue[head]; }
    QueuedBuffer& at(uint32_t i) { return queue[(head + i) % kMaxQueuedBuffers]; }
};

// --- the core -------------------------------------------------------------------------------

class Core {
public:
    Core(std::unique_ptr<Sink> sink, bool manual);
    ~Core();

    // Creation (lock not held by the caller).
    Voice* createVoice(VoiceKind kind, const WaveFormat* format, uint32_t channels,
                       uint32_t sampleRate, uint32_t flags, uint32_t stage, float maxRatio,
                       VoiceCallback* callback, const VoiceSends* sends,
                       const EffectChain* chain);
    void destroyVoice(VoiceData* v);

    // With the lock held.
    bool setSendsLocked(VoiceData* v, const VoiceSends* sends);
    bool setChainLocked(VoiceData* v, const EffectChain* chain);
    void releaseChainLocked(VoiceData* v);
    Send* findSendLocked(VoiceData* v, Voice* destination);
    bool submitLocked(VoiceData* v, const Buffer& b);
    void flushLocked(VoiceData* v);

    // One mixer pass: renders kQuantumFrames stereo frames into `out`.
    void mixQuantum(float* out);
    // Delivers frames to the sink (replacing a failed one with the null sink).
    void writeSink(const float* frames, uint32_t count);

    // The thread keeps `self` until it ends, so a mixer that outlives stopThread's wait never
    // sees a freed core.
    void startThread(std::shared_ptr<Core> self);
    void stopThread();
    // Manual mode: delivers exactly `frames` frames, rendering quanta as needed.
    void renderManual(uint32_t frames);
    // With the lock held by `held`: waits (at most one second) while another thread calls a
    // callback of `target`.
    void waitDeliveryLocked(std::unique_lock<std::mutex>& held, const void* target);
    VoiceData* findLocked(const Voice* facade);

    std::mutex lock;
    std::condition_variable delivered;  // a callback returned while someone waited for it
    uint32_t deliveryWaiters = 0;
    const void* delivering = nullptr;   // the voice or engine callback being called
    std::thread::id deliveringThread;   // the thread calling it
    bool inPass = false;

    std::vector<std::unique_ptr<VoiceData>> voices;  // creation order
    std::vector<std::unique_ptr<VoiceData>> retired;
    // Destroyed source voices no pass can reach any more, kept with their facades and vector
    // capacity so that creating a source voice allocates nothing in steady state.
    std::vector<std::unique_ptr<VoiceData>> spare;
    std::vector<VoiceData*> order;  // processing order; rebuilt when orderDirty
    bool orderDirty = false;
    VoiceData* mastering = nullptr;
    // The mastering voice's last stage (EngineSettings::limiter), on the mixer's pass.
    bool limiting = true;
    PeakLimiter limiter;
    std::vector<EngineCallback*> engineCallbacks;
    bool engineStarted = true;
    uint64_t nextSerial = 1;

    std::mutex sinkLock;
    std::unique_ptr<Sink> sink;
    std::atomic<uint64_t> framesRendered{0};

    const bool manual;
    std::mutex renderLock;       // manual mode: one renderer at a time
    std::vector<float> pending;  // manual mode: the current quantum
    uint32_t pendingUsed = kQuantumFrames;

private:
    // Moves the retired source voices to the spare list (frees the others).
    void releaseRetiredLocked();
    // A spare source voice reset to a fresh one's values (preferring one whose vectors hold
    // `channels` and `adpcmFrames` without growing), or a new one.
    std::unique_ptr<VoiceData> takeSourceRecordLocked(uint32_t channels, size_t adpcmFrames);
    void rebuildOrderLocked();
    void renderSourceLocked(VoiceData* v);
    void processVoiceLocked(VoiceData* v, bool valid, float* master);
    uint32_t bytesRequiredLocked(VoiceData* v);
    // Calls fn with the lock released when alive() holds; answers alive() afterwards.
    template <class Alive, class Fn>
    bool deliver(std::unique_lock<std::mutex>& held, const void* target, Alive alive, Fn fn);
    void threadMain();

    // Pass scratch, kept to avoid allocating on the mixer.
    std::vector<VoiceData*> mPassOrder;
    std::vector<Event> mPassEvents;
    std::vector<EngineCallback*> mPassCallbacks;
    // setSendsLocked / setChainLocked scratch, so a voice's routing is set without allocating.
    std::vector<Send> mNextSends;
    std::vector<EffectSlot> mNextEffects;
    std::vector<Effect*> mTakenEffects;

    os::Thread mThread;
    std::mutex mThreadLock;
    std::condition_variable mThreadWake;
    bool mThreadStop = false;
    bool mThreadRunning = false;
};

}  // namespace detail
}  // namespace audio
