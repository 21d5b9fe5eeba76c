// audio::Engine: the sound output engine, a graph of voices mixed in 10 ms quanta of 480 frames
// at 48000 Hz in 32-bit float.
//
// Voices:
// - Source voices play queued Buffers of sampled sound (PCM 8/16/24/32-bit, float, MS-ADPCM;
//   1-6 channels, 1000-200000 Hz), resampled by linear interpolation to 48000 Hz at a frequency
//   ratio. A buffer has a play region and an optional loop region played again loopCount times
//   (kLoopInfinite: until exitLoop).
// - Submix voices (1-6 channels, 48000 Hz) mix what other voices send them. Each has a processing
//   stage: in every quantum all source voices run first, then the submixes in rising stage
//   order (creation order within a stage), then the mastering voice, so a signal crosses the
//   whole graph within one quantum. A submix sends only to submixes of a higher stage or to
//   the mastering voice.
// - The mastering voice (2 channels, 48000 Hz; one per engine) feeds the output sink through a
//   peak limiter (audio_limiter.h), so that a loud mix is held within full scale, not clipped.
// Each voice runs, in order: its effect chain (in place), its volume, its channel volumes and
// one output matrix per destination ([destination channel][source channel]). Without sends a
// voice goes to the mastering voice; a new send gets the default matrix (identity for equal
// channel counts; mono to both front channels; see defaultOutputMatrix).
//
// Output sinks, chosen by EngineSettings::output: "sdl" (the default audio device through
// SDL2, float 48000 Hz stereo), "wav" (a RIFF file, 16-bit or float, header completed on
// close), "memory" (kept for takeMemoryOutput, for tests) and "null" (discarded). When the SDL
// device cannot be opened, or the WAV file cannot be created, the engine runs on "null" after
// one warning on stderr.
//
// Timing: the mixer thread renders a quantum whenever the sink has room (SDL) or every 10 ms of
// real time (other sinks). In manual mode there is no thread: the caller renders with
// renderQuantum or render, and framesRendered is the engine's clock.
//
// Threads: every method may be called from any thread. The mixer holds the engine's lock while
// it renders a voice (effects run under it) and releases it to call voice and engine
// callbacks, so a callback may call any method here, including destroyVoice on its own voice.
// Callbacks run on the mixer thread (in manual mode, on the thread that renders). A
// destroyVoice from another thread waits (at most one second) while the mixer is calling that
// voice's callback; after destroyVoice returns no callback of the voice is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/audio/audio_effect.h"

namespace audio {

inline constexpr uint32_t kSampleRate = 48000;
inline constexpr uint32_t kQuantumFrames = 480;
inline constexpr uint32_t kOutputChannels = 2;
inline constexpr uint32_t kMaxChannels = 6;
inline constexpr uint32_t kMaxQueuedBuffers = 64;
inline constexpr uint32_t kMinSampleRate = 1000;
inline constexpr uint32_t kMaxSampleRate = 200000;
inline constexpr uint32_t kMaxLoopCount = 254;
inline constexpr uint32_t kLoopInfinite = 255;
inline constexpr float kMinFrequencyRatio = 1.0f / 1024.0f;
inline constexpr float kMaxFrequencyRatio = 1024.0f;
inline constexpr float kDefaultMaxFrequencyRatio = 2.0f;
inline constexpr float kMaxVolume = 16777216.0f;

// Format tags.
inline constexpr uint16_t kFormatPcm = 1;
inline constexpr uint16_t kFormatAdpcm = 2;
inline constexpr uint16_t kFormatFloat = 3;

// Buffer flags: no buffer follows this one in the stream (onStreamEnd after it, and the voice's
// samples-played count starts again from 0).
inline constexpr uint32_t kEndOfStream = 0x40;
// SourceVoice::stop flag: effects keep running on silence while they report sound.
inline constexpr uint32_t kPlayTails = 0x20;
// Voice creation flags. kVoiceNoPitch: the frequency ratio stays 1; kVoiceNoSampleRateConversion
// also requires the source rate to be 48000 Hz; kVoiceMusic is accepted and has no effect.
inline constexpr uint32_t kVoiceNoPitch = 0x2;
inline constexpr uint32_t kVoiceNoSampleRateConversion = 0x4;
inline constexpr uint32_t kVoiceMusic = 0x10;

// Error codes given to onVoiceError and onCriticalError.
inline constexpr int32_t kErrorInvalidData = 1;  // a buffer's data could not be decoded
inline constexpr int32_t kErrorOutput = 2;       // the sink failed; the engine goes on with none

inline constexpr uint32_t kMaxAdpcmCoefficients = 7;
struct AdpcmCoefficientPair {
    int16_t coefficient1;
    int16_t coefficient2;
};
// The seven standard predictor pairs of MS-ADPCM.
extern const AdpcmCoefficientPair kStandardAdpcmCoefficients[kMaxAdpcmCoefficients];

// Format of a source voice's data. bytesPerSecond is informative. PCM: bitsPerSample 8
// (unsigned), 16, 24 or 32 (signed), blockAlign = channels x bits / 8. Float: 32 bits.
// MS-ADPCM: 1 or 2 channels, 4 bits, blockAlign bytes a block holding samplesPerBlock frames
// (2 + (blockAlign - 7 x channels) x 2 / channels at most), 1-7 predictor pairs.
struct WaveFormat {
    uint16_t formatTag = kFormatPcm;
    uint16_t channels = 1;
    uint32_t sampleRate = kSampleRate;
    uint32_t bytesPerSecond = kSampleRate * 2;
    uint16_t blockAlign = 2;
    uint16_t bitsPerSample = 16;
    uint16_t samplesPerBlock = 0;   // MS-ADPCM only
    uint16_t coefficientCount = 0;  // MS-ADPCM only
    AdpcmCoefficientPair coefficients[kMaxAdpcmCoefficients] = {};
};
WaveFormat pcmFormat(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample);
WaveFormat floatFormat(uint16_t channels, uint32_t sampleRate);
// Standard coefficients; samplesPerBlock derived from blockAlign.
WaveFormat adpcmFormat(uint16_t channels, uint32_t sampleRate, uint16_t blockAlign);

// One submission to a source voice. The data stays the caller's and must stay unchanged until
// the voice reports the buffer's end (onBufferEnd), flushSourceBuffers returns, or the voice is
// destroyed. Positions count frames of the data. playLength 0 plays to the end of the data.
// With loopCount 0 the loop fields must be 0; otherwise the loop region [loopBegin, loopEnd),
// loopEnd = loopBegin + loopLength (loopLength 0: the play end), must end after the play begin
// and no later than the play end, and playback returns from loopEnd to loopBegin loopCount
// times (kLoopInfinite: until exitLoop). The audio bytes hold whole frames; MS-ADPCM data whole
// blocks, of which the last may be shorter (down to its header).
struct Buffer {
    uint32_t flags = 0;  // kEndOfStream
    uint32_t audioBytes = 0;
    const uint8_t* audioData = nullptr;
    uint32_t playBegin = 0;
    uint32_t playLength = 0;
    uint32_t loopBegin = 0;
    uint32_t loopLength = 0;
    uint32_t loopCount = 0;
    void* context = nullptr;
};

struct VoiceState {
    void* currentBufferContext = nullptr;  // context of the buffer playing or next to play
    uint32_t buffersQueued = 0;            // including the one playing
    uint64_t samplesPlayed = 0;            // source frames consumed since creation or since the
                                           // last end-of-stream buffer finished
};

// Notifications of a source voice, called on the mixer thread with no engine lock held. Pass
// start and end come once per quantum while the voice is started; bytesRequired is how many
// bytes of data the pass needs beyond what is queued (0 when enough is queued). A buffer's
// events come in the order onBufferStart, onLoopEnd (each return to the loop start),
// onBufferEnd, then onStreamEnd when it ended a stream. Flushed buffers get onBufferEnd in the
// next pass.
class VoiceCallback {
public:
    virtual ~VoiceCallback() = default;
    virtual void onVoiceProcessingPassStart(uint32_t /*bytesRequired*/) {}
    virtual void onVoiceProcessingPassEnd() {}
    virtual void onStreamEnd() {}
    virtual void onBufferStart(void* /*context*/) {}
    virtual void onBufferEnd(void* /*context*/) {}
    virtual void onLoopEnd(void* /*context*/) {}
    virtual void onVoiceError(void* /*context*/, int32_t /*error*/) {}
};

// Notifications of the engine, on the mixer thread with no engine lock held.
class EngineCallback {
public:
    virtual ~EngineCallback() = default;
    virtual void onProcessingPassStart() {}
    virtual void onProcessingPassEnd() {}
    virtual void onCriticalError(int32_t /*error*/) {}
};

class Voice;
class SourceVoice;
class SubmixVoice;
class MasteringVoice;

struct SendDescriptor {
    uint32_t flags = 0;  // accepted, no effect
    Voice* voice = nullptr;
};
// A voice's destinations: `count` entries at `sends` (count 0: the voice outputs nothing).
struct VoiceSends {
    uint32_t count = 0;
    const SendDescriptor* sends = nullptr;
};

// One effect of a chain. outputChannels must equal the voice's channel count (effects work
// in place).
struct EffectDescriptor {
    Effect* effect = nullptr;
    bool initialState = true;  // enabled
    uint32_t outputChannels = 0;
};
struct EffectChain {
    uint32_t count = 0;
    const EffectDescriptor* effects = nullptr;
};

enum class VoiceKind { Source, Submix, Mastering };

namespace detail {
struct VoiceData;
class Core;
}  // namespace detail

// What every voice can do. Methods answering bool refuse invalid arguments (false) and change
// nothing then. Voices belong to their engine: destroyVoice ends one, and the engine's
// destructor ends those left.
class Voice {
public:
    virtual ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    VoiceKind kind() const;
    uint32_t channels() const;    // input channels
    uint32_t sampleRate() const;  // input frame rate
    uint32_t stage() const;       // processing stage of a submix (0 otherwise)

    // Replaces the destinations (null: the mastering voice). Each destination gets the default
    // matrix. Refused for the mastering voice, for destinations that are not submix or
    // mastering voices of this engine, repeated, or (from a submix) not of a higher stage.
    bool setOutputVoices(const VoiceSends* sends);
    // Replaces the effect chain (null or count 0: none). The new effects are locked to the
    // voice's format; refused when one is null, already in a chain, of another channel count or
    // refuses the format.
    bool setEffectChain(const EffectChain* chain);
    bool enableEffect(uint32_t index);
    bool disableEffect(uint32_t index);
    bool isEffectEnabled(uint32_t index) const;
    bool setEffectParameters(uint32_t index, const void* block, uint32_t bytes);
    bool getEffectParameters(uint32_t index, void* block, uint32_t bytes) const;

    // Gain applied after the effects, -kMaxVolume..kMaxVolume.
    bool setVolume(float volume);
    float volume() const;
    // One gain per channel (count = the voice's output channels), after the volume.
    bool setChannelVolumes(uint32_t count, const float* volumes);
    bool getChannelVolumes(uint32_t count, float* volumes) const;
    // levels[d * sourceChannels + s]: the gain from output channel s of this voice to input
    // channel d of `destination` (null: the only destination). sourceChannels must be this
    // voice's output channels and destinationChannels the destination's channels.
    bool setOutputMatrix(Voice* destination, uint32_t sourceChannels,
                         uint32_t destinationChannels, const float* levels);
    bool getOutputMatrix(Voice* destination, uint32_t sourceChannels,
                         uint32_t destinationChannels, float* levels) const;

    // Ends the voice: it leaves the graph at once (sends into it are dropped), its buffers and
    // effects are let go, and no callback of it follows. The object is freed (at once, or after
    // the mixer's pass when called during one), so the caller drops its pointer.
    void destroyVoice();

protected:
    explicit Voice(detail::VoiceData* data);
    detail::VoiceData* mData;  // owned by the engine

    friend class detail::Core;
};

class SourceVoice final : public Voice {
public:
    // Starts consuming buffers (from where it stopped). Flags must be 0.
    bool start(uint32_t flags = 0);
    // Stops consuming; the position is kept. kPlayTails lets the effects ring out.
    bool stop(uint32_t flags = 0);
    // Queues a buffer (at most kMaxQueuedBuffers). Refused for ranges outside the data.
    bool submitSourceBuffer(const Buffer& buffer);
    // Removes the queued buffers, all but the one playing while the voice is started. The data of
    // every removed buffer is let go before this returns.
    bool flushSourceBuffers();
    // Marks the last queued buffer as the end of the stream.
    bool discontinuity();
    // The buffer playing leaves its loop at the loop's next end and plays on to its end.
    bool exitLoop();
    VoiceState getState() const;
    // Frequency ratio, clamped to [kMinFrequencyRatio, the creation maximum]. Effective from the
    // next quantum; the output frame at source position p is the linear interpolation of the
    // frames floor(p) and floor(p) + 1 (a frame past the queued data counts as 0).
    bool setFrequencyRatio(float ratio);
    float frequencyRatio() const;
    // Changes the source rate (1000-200000 Hz); only while no buffer is queued.
    bool setSourceSampleRate(uint32_t sampleRate);
    bool isStarted() const;

private:
    using Voice::Voice;
    friend class detail::Core;
};

class SubmixVoice final : public Voice {
private:
    using Voice::Voice;
    friend class detail::Core;
};

class MasteringVoice final : public Voice {
private:
    using Voice::Voice;
    friend class detail::Core;
};

// The default gains from `sourceChannels` to `destinationChannels` (1-6 each), as
// levels[d * sourceChannels + s]: identity for equal counts; mono to front left and right at 1;
// stereo to mono at 0.5 each; six channels (FL, FR, C, LFE, SL, SR) to stereo with C, SL and SR
// at 0.70710677 and LFE dropped; otherwise channel k to k.
void defaultOutputMatrix(uint32_t sourceChannels, uint32_t destinationChannels, float* levels);

struct EngineSettings {
    // "sdl", "wav", "memory" or "null"; empty: the JX_AUDIO environment variable, else "sdl".
    std::string output;
    // For "wav". Empty: the JX_AUDIO_WAV environment variable, with float samples when
    // JX_AUDIO_WAV_FLOAT is set (and not "0").
    std::string wavPath;
    bool wavFloat = false;   // 32-bit float samples instead of 16-bit
    std::string sdlDriver;   // SDL audio driver name; empty: SDL's choice
    bool manual = false;     // no mixer thread: the caller renders
    // The mastering voice's peak limiter (audio_limiter.h): the output never passes full scale.
    // Off: the mix goes to the sink as it sums.
    bool limiter = true;
};

class Engine {
public:
    // Creates a started engine. Null only for an unknown output name.
    static std::unique_ptr<Engine> create(const EngineSettings& settings = {});
    // Stops the mixer, ends every voice and closes the sink.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The sink in use: "sdl", "wav", "memory" or "null".
    const char* outputName() const;
    bool isManual() const;

    // Processing on or off; while off the sink gets silence and no voice moves.
    void startEngine();
    void stopEngine();
    bool isEngineStarted() const;

    bool registerForCallbacks(EngineCallback* callback);
    void unregisterForCallbacks(EngineCallback* callback);

    // channels 0 or 2, sampleRate 0 or 48000, device 0. Null when one exists already.
    MasteringVoice* createMasteringVoice(uint32_t channels = 0, uint32_t sampleRate = 0,
                                         uint32_t flags = 0, uint32_t device = 0,
                                         const EffectChain* chain = nullptr);
    // 1-6 channels at 48000 Hz. Null without a mastering voice or for invalid arguments.
    SubmixVoice* createSubmixVoice(uint32_t channels, uint32_t sampleRate, uint32_t flags = 0,
                                   uint32_t stage = 0, const VoiceSends* sends = nullptr,
                                   const EffectChain* chain = nullptr);
    // A stopped source voice. maxFrequencyRatio is clamped to [1, kMaxFrequencyRatio]. Null
    // without a mastering voice or for an invalid format or arguments.
    SourceVoice* createSourceVoice(const WaveFormat& format, uint32_t flags = 0,
                                   float maxFrequencyRatio = kDefaultMaxFrequencyRatio,
                                   VoiceCallback* callback = nullptr,
                                   const VoiceSends* sends = nullptr,
                                   const EffectChain* chain = nullptr);

    // Manual mode only (no effect otherwise): renders one quantum into the sink; renders and
    // delivers exactly `frames` frames (a quantum's unused frames are kept for the next call).
    void renderQuantum();
    void render(uint32_t frames);
    // Frames delivered to the sink so far.
    uint64_t framesRendered() const;

    // What the output device has taken: frames handed to it (through SDL; for the other sinks
    // the frames delivered) and the times it asked for frames not rendered yet.
    struct OutputStats {
        uint64_t framesTaken = 0;
        uint64_t underruns = 0;
    };
    OutputStats outputStats() const;

    // Memory sink: takes the interleaved stereo frames delivered so far (empty for other sinks).
    std::vector<float> takeMemoryOutput();

private:
    explicit Engine(std::shared_ptr<detail::Core> core);
    std::shared_ptr<detail::Core> mCore;
};

}  // namespace audio
