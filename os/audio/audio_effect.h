// audio::Effect: the base of every effect that runs in a voice's effect chain, and the
// engine's built-in reverb.
//
// An effect processes interleaved float frames in place: the channel count and frame rate of
// its output equal those of its input. A voice takes an effect into its chain with
// lockForProcess (channels, frame rate) and lets it go with unlockForProcess; an effect sits in
// at most one chain at a time. The effect stays its owner's: it must outlive the chain that
// holds it (replace the chain or destroy the voice first).
//
// Parameters: a fixed-size block, set whole from any thread with setParameters. The block is
// copied into one of three slots and handed to the mixer with one atomic exchange; the mixer
// takes up the newest block before a process call, so process never sees half a block and a
// writer never waits for the mixer. onSetParameters tells the effect, on the mixer thread, that
// a new block is in force; it is the place to compute coefficients from it.
//
// Threads: setParameters and getParameters from any thread; lockForProcess, unlockForProcess,
// onSetParameters and process on the thread that holds the engine's lock (the mixer while it
// renders). process must not call the engine.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace audio {

class Effect {
public:
    // `parameterBytes` 0: the effect takes no parameters.
    explicit Effect(uint32_t parameterBytes = 0);
    virtual ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // Copies a whole block (exactly parameterBytes() bytes) for the mixer to take up before its
    // next process call. False (nothing changed) for another size or a null block.
    bool setParameters(const void* block, uint32_t bytes);
    // Copies the block last set (zeros before any). False for another size.
    bool getParameters(void* block, uint32_t bytes) const;
    uint32_t parameterBytes() const { return mParameterBytes; }

    // Called when a voice takes the effect into its chain: the interleaved channel count and the
    // frame rate of the buffers to come. False refuses the format (the chain is not set).
    // The base accepts 1-6 channels and stores the format.
    virtual bool lockForProcess(uint32_t channels, uint32_t sampleRate);
    // Called when the voice lets the effect go (chain replaced or voice destroyed).
    virtual void unlockForProcess();

    // Processes `frames` interleaved frames of `channels` channels in place. `valid` comes in
    // true when the buffer carries sound and false when it is silent (all zeros). An effect that
    // produces sound from a silent input (a tail) must set it true: a buffer still flagged silent
    // after the chain is not mixed any further. One whose output is silent may set it false.
    // A disabled effect is not called.
    virtual void process(float* buffer, uint32_t frames, uint32_t channels, bool& valid) = 0;

    // The format given to lockForProcess (0 when not locked).
    uint32_t channels() const { return mChannels; }
    uint32_t sampleRate() const { return mSampleRate; }
    bool isLocked() const { return mChannels != 0; }

    // Mixer side: takes up the newest block when one was set since the last call and passes it
    // to onSetParameters. The engine calls it before each process call, and with `force` right
    // after lockForProcess, so that the block in force (if any was ever set) meets the format.
    void takeParameters(bool force = false);

    // Engine bookkeeping: which voice holds the effect (0 none). Not for effects' own use.
    std::atomic<uint64_t>& owner() { return mOwner; }

protected:
    // Mixer side (engine lock held): `block` (parameterBytes() bytes) is now in force; the
    // format of lockForProcess is known.
    virtual void onSetParameters(const void* block, uint32_t bytes);
    // The block in force on the mixer side (null without parameters).
    const void* parameters() const;

private:
    static constexpr uint32_t kNew = 4;  // flag beside a slot index in mMiddle

    uint32_t mParameterBytes;
    uint32_t mChannels = 0;
    uint32_t mSampleRate = 0;
    std::vector<uint8_t> mSlots;        // three blocks of mParameterBytes
    std::vector<uint8_t> mLatest;       // the block last set, for getParameters
    mutable std::mutex mWriterLock;     // orders writers; the mixer never takes it
    uint32_t mBack = 0;                 // writer-owned slot (under mWriterLock)
    std::atomic<uint32_t> mMiddle{1};   // shared slot index | kNew when not yet taken up
    std::atomic<bool> mHasParameters{false};
    uint32_t mFront = 2;                // mixer-owned slot
    std::atomic<uint64_t> mOwner{0};
};

// Reverb parameters in the engine's native layout: 13 words, 52 bytes. Gains in dB, delays in
// ms, the eight small values in their device steps.
struct ReverbParameters {
    float wetDryMix = 100.0f;        // percent of wet signal, 0-100
    uint32_t reflectionsDelay = 5;   // ms, 0-300
    uint8_t reverbDelay = 5;         // ms after the reflections, 0-85
    uint8_t rearDelay = 5;           // 0-5
    uint8_t positionLeft = 6;        // 0-30
    uint8_t positionRight = 6;       // 0-30
    uint8_t positionMatrixLeft = 27;   // 0-30
    uint8_t positionMatrixRight = 27;  // 0-30
    uint8_t earlyDiffusion = 8;      // 0-15
    uint8_t lateDiffusion = 8;       // 0-15
    uint8_t lowEqGain = 8;           // 0-12, 8 = 0 dB
    uint8_t lowEqCutoff = 4;         // 0-9
    uint8_t highEqGain = 8;          // 0-8, 8 = 0 dB
    uint8_t highEqCutoff = 4;        // 0-14
    float roomFilterFreq = 5000.0f;  // Hz
    float roomFilterMain = 0.0f;     // dB, -100-0
    float roomFilterHf = 0.0f;       // dB, -100-0
    float reflectionsGain = 0.0f;    // dB, -100-20
    float reverbGain = 0.0f;         // dB, -100-20
    float decayTime = 1.0f;          // s, at least 0.1
    float density = 100.0f;          // percent
    float roomSize = 100.0f;         // feet
};
static_assert(sizeof(ReverbParameters) == 52);
static_assert(offsetof(ReverbParameters, reverbDelay) == 8);
static_assert(offsetof(ReverbParameters, roomFilterFreq) == 20);
static_assert(offsetof(ReverbParameters, roomSize) == 48);

// Reverb parameters in the I3DL2 form: 13 words. Levels in millibels, times in seconds.
struct I3dl2ReverbParameters {
    float wetDryMix;
    int32_t room;
    int32_t roomHf;
    float roomRolloffFactor;
    float decayTime;
    float decayHfRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay;
    float diffusion;
    float density;
    float hfReference;
};
static_assert(sizeof(I3dl2ReverbParameters) == 52);

// Converts I3DL2 parameters to the native form (the room rolloff factor has no equivalent and is
// dropped; rear delay, positions, room size and the EQ cut-offs take fixed values).
ReverbParameters convertI3dl2ToNative(const I3dl2ReverbParameters& in);

// The built-in reverb, 1 or 2 channels. Its parameter block is a ReverbParameters, kept exactly
// as set. Processing is a small deterministic room model: a pre-delay line with early
// reflections, four damped comb filters and two all-passes per channel, mixed with the dry
// input by wetDryMix. Gains at -100 dB or below count as silence, so the default I3DL2 preset
// (every level -10000 mB) outputs exact silence; once its input has been silent long enough for
// the tail to die away, the output is exact silence again and is reported silent.
class Reverb final : public Effect {
public:
    Reverb();
    ~Reverb() override;

    bool lockForProcess(uint32_t channels, uint32_t sampleRate) override;
    void unlockForProcess() override;
    void process(float* buffer, uint32_t frames, uint32_t channels, bool& valid) override;

protected:
    void onSetParameters(const void* block, uint32_t bytes) override;

private:
    struct Channel;
    void clearState();

    std::vector<Channel> mState;
    float mDry = 0.0f, mWet = 1.0f;
    float mInputGain = 1.0f, mReflectionsGain = 1.0f, mReverbGain = 1.0f;
    float mHfGain = 1.0f, mHfCoefficient = 0.0f;
    float mFeedback[4] = {};
    float mDamping = 0.0f;
    float mDiffusion = 0.5f;
    uint32_t mReflectionsDelay = 0, mLateDelay = 0;
    uint32_t mCombLength[4] = {};
    uint32_t mTailLeft = 0;  // frames of tail still owed after the input turned silent
    uint32_t mTailLength = 0;
};

}  // namespace audio
