// sSound::Voice: the sound system's record of one sound playing or about to play, with its
// parameters (setParameter), its output levels (computeLevels) and its Doppler shift; and
// sSound::SeVoice, a sound-effect voice with volume and pitch envelopes.
//
// Threads: voices are read and written under the sound lock (update thread, game thread).
#pragma once

#include <cstdint>

#include "engine/sound/sound_bank.h"
#include "engine/sound/sound_system.h"

// Resident sample data a voice plays: whole blocks of MS-ADPCM at 48000 Hz (or 16-bit PCM),
// with the loop region in frames (loop start equal to loop end: a one-shot).
struct SoundSampleData {
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
    uint32_t channels = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    bool pcm = false;  // 16-bit PCM instead of MS-ADPCM
};

class rSoundSource;
struct SoundSpeakerSet;
class SoundSpeakerTables;

// One value of a parameter request: a float, an integer or a unit.
union SoundParamValue {
    float f;
    int32_t i;
    void* p;
};

class sSound::Voice {
public:
    static constexpr float kMaxSend = 1.9953f;
    // mFlags bits.
    static constexpr uint32_t kFlagStarted = 1u << 0;
    static constexpr uint32_t kFlagLevelsChanged = 1u << 1;
    static constexpr uint32_t kFlagEnvelope = 1u << 2;
    static constexpr uint32_t kFlagPitchEnvelope = 1u << 3;
    static constexpr uint32_t kFlagFilter = 1u << 4;
    static constexpr uint32_t kFilterTypeShift = 5;  // bits 5-7: filter type

    Voice(sSound& sound, int32_t kind, int32_t index);
    virtual ~Voice() = default;
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Back to the initial values (kind and index stay).
    virtual void reset();
    // Unbinds and resets the native voice and resets the record.
    virtual void release();

    // Applies parameter `number` (0-42) with up to four values, then the clamps.
    void setParameter(uint32_t number, const SoundParamValue* values);
    // Fills mLevels and mReverbSendMax for an unpositioned or positioned voice.
    void computeLevels();
    // Game thread, once a frame of `frameMs` ms: listener distances of a positioned voice and
    // the Doppler shift from their change.
    void updatePosition(float frameMs);
    // Mode 2: the position from the attached unit's joint; a unit no longer alive is let go.
    void followAttachedUnit();
    // The voice's listener mask, or the system's default when it has none.
    uint32_t listenerMask() const;
    // Non-finite entries become 0, anything above 2.0 becomes 2.0.
    static void validateLevels(float* levels, uint32_t count);
    // mDoppler from the change `dd` of the mean listener distance over one frame of
    // `deltaFrames` frames at `framesPerSecond`.
    void updateDoppler(float dd, float framesPerSecond, float deltaFrames);
    // Reverb and LFE sends: 0 to 1.9953 (non-finite: 0).
    static float clampSend(float value) { return value > kMaxSend ? kMaxSend : (value >= 0.0f ? value : 0.0f); }
    // 2 to the power (mDoppler + mPitch + mEnvPitch) / 1200.
    float computeFrequencyRatio() const;

    sSound& mSound;
    int32_t mState = 0;
    int32_t mCommand = 0;
    int32_t mPriority = 0;
    int32_t mParamFlag = 0;
    int32_t mCategory = 0;
    float mPosition[4] = {};
    float mAttachOffset[4] = {};
    float mOrientation[4] = {0, 0, 0, 1};
    void* mpAttachUnit = nullptr;
    int32_t mAttachJoint = -1;
    float mVolume = 1.0f;
    int32_t mPanAngle = -1;
    int32_t mPitch = 0;
    float mVolumeScale = 1.0f;
    float mReverbSendScale = 1.0f;
    float mReverbSend = 0.0f;
    uint32_t mChannels = 0;
    int32_t mCurveVolume = -1, mCurveReverb = -1, mDirectionalSet = -1;
    int32_t mMinDuration = 0;
    uint32_t mPauseFlags = 0;
    int32_t mPositionMode = 0;
    float mFrequencyRatio = 1.0f;
    float mUserValue[2] = {};
    float mDryDistance = 1.0f, mReverbDistance = 1.0f;
    int32_t mKind = 0, mIndex = 0;
    uint32_t mStartTime = 0, mPauseTime = 0;
    int32_t mStartDelay = 0;
    uint32_t mFlags = 0;
    float mFilterFrequency = 0.0f, mFilterQ = 0.0f, mFilterGain = 0.0f;
    float mFilterFrequencyNow = 0.0f;
    float mReverbSendMax = 0.0f;
    float mLfeSend = 0.0f, mLfeSendScale = 1.0f;
    int32_t mCentrePercent = 100;
    int32_t mVoiceCurve = -1;
    int32_t mExternalEq = -1, mReverbEq = -1;
    int32_t mListenerMask = 0;
    float mDistance[4] = {};
    float mLevels[6] = {};
    float mAverageLevel = 1.0f;
    float mChannelGain[6] = {1, 1, 1, 1, 1, 1};
    float mListenerFactor[4] = {1, 1, 1, 1};
    float mCurveGain[4] = {}, mReverbCurveGain[4] = {}, mLfeCurveGain[4] = {};
    float mLfeFactor = 1.0f;
    float mAverageDistance = 0.0f;
    bool mDistanceKnown = false;  // mDistance holds a measurement
    float mDopplerScale = 0.0f;
    int32_t mDoppler = 0;
    float mSpreadDistance = 0.0f;
    uint8_t mAutoPan = 1;
    // With a speaker set each source channel is placed by its speaker and mixed on its own.
    const SoundSpeakerSet* mpSpeakerSet = nullptr;
    const SoundSpeakerTables* mpSpeakerTables = nullptr;
    float mChannelPosition[6][4][4] = {};
    float mChannelDistance[6][4] = {};
    float mChannelDistancePrev[6][4] = {};
    float mChannelSpeakerGain[6][4] = {};
    float mChannelListenerFactor[6][4] = {};
    float mChannelCurveGain[6][4] = {}, mChannelReverbCurveGain[6][4] = {}, mChannelLfeCurveGain[6][4] = {};
    uint16_t mChannelAngle[6][4] = {};
    float mFullMatrix[6][6] = {};
    float mChannelReverbSend[6] = {};
    uint16_t mAngle[4] = {};
    float mEnvGain = 1.0f, mEnvPitch = 0.0f, mEnvPan = 0.0f, mEnvFilter = 1.0f;
    uint32_t mReverbSelect = 0;
    uint32_t mOptions = 0;
    SoundSampleData mSourceData;  // the source's resident data (empty: none)
    sSound::NativeVoice* mpNative = nullptr;

protected:
    // Parameters that belong to one kind of voice (21, 22, 24, 42); the base ignores them.
    virtual void setKindParameter(uint32_t /*number*/, const SoundParamValue* /*values*/) {}

private:
    // The volume, reverb and LFE curves of listener j at a distance (angle mAngle[j]).
    void setCurveGains(uint32_t j, float distance);
    void mixMono(float a, float b, float c);
    // Per source channel through the speaker set into mFullMatrix and mChannelReverbSend.
    void mixSpeakerSet(float a, float b, float c);
    // The speaker set's placement of every source channel for every listener; dd = the mean
    // change of the channels' distances.
    float placeSpeakers();
    void mixMonoPositioned(float a, float b, float c);
    // Stereo and six channels: one listener pass each, no panning.
    void mixMultiPositioned(float a, float b, float c);
    // Pair weights of `angle`, the near-field spread below mSpreadDistance (`distance` < 0: none),
    // the centre rule and the level correction. `ratio` (optional) carries the spread ratio in
    // and out, so that it holds over several listeners.
    void speakerGains(int32_t angle, float distance, float* gains, float* ratio = nullptr) const;
};

class sSound::SeVoice final : public sSound::Voice {
public:
    // mEnvState bits.
    static constexpr uint32_t kNoteReleased = 1u << 0;
    static constexpr uint32_t kReleasing = 1u << 1;

    SeVoice(sSound& sound, int32_t index) : Voice(sound, 0, index) {}
    ~SeVoice() override;
    // Back to the initial values; drops the bank and source references.
    void reset() override;

    // Takes one reference on the bank (only when the voice has none) and on the source.
    void holdBank(rSoundBank* bank);
    void holdSource(rSoundSource* source);
    // Key mapping from the record's key mode, then setupRecord; nothing without a bank.
    void setupNote(uint32_t velocity, uint32_t note, uint32_t groupNo, uint32_t recordNo);
    // Base volume, pitch, pan, filter, envelopes and the play history from the bank record.
    void setupRecord(uint32_t groupNo, uint32_t recordNo, uint32_t velocity, uint32_t note);
    // The bank record the voice plays, or null.
    const rSoundBank::Record* getRecord() const;
    // Milliseconds (after the start delay) within which the same record may not start again.
    uint32_t guardTime() const { return (mKeyWord >> 12) & 0xFFF; }
    uint32_t keyMode() const { return mKeyWord & 0xF; }

    // Volume envelope at sound clock `now`; false when it ended the voice.
    bool runVolumeEnvelope(uint32_t now);
    void runPitchEnvelope(uint32_t now);
    // Both envelopes, then the release bookkeeping; false when the voice ended.
    bool runEnvelopes(uint32_t now);
    // Sets the volume envelope times (ms), sustain level and slope per ms; level 0 with an
    // attack, else 1.
    void setVolumeEnvelope(uint32_t attack, uint32_t decay, uint32_t release, float sustain,
                           float slopePerMs);
    void setPitchEnvelope(uint32_t attack, uint32_t decay, uint32_t release, float start, float peak,
                          float sustain, float end, float slopePerMs);
    // Stops at once without a volume envelope; otherwise marks the note released once started.
    void releaseNote();

    float mEnvLevel = 1.0f, mEnvPitchNow = 0.0f;
    uint32_t mAttack = 0, mDecay = 0, mRelease = 0;
    float mAttackInv = 1.0f, mDecayInv = 1.0f, mReleaseInv = 1.0f;
    float mSustain = 1.0f, mSustainSlope = 0.0f;
    uint32_t mPitchAttack = 0, mPitchDecay = 0, mPitchRelease = 0;
    float mPitchAttackInv = 1.0f, mPitchDecayInv = 1.0f, mPitchReleaseInv = 1.0f;
    float mPitchStart = 0.0f, mPitchPeak = 0.0f, mPitchSustain = 0.0f, mPitchEnd = 0.0f;
    float mPitchSlope = 0.0f;
    uint32_t mEnvState = 0;
    float mReleaseLevel = 0.0f, mReleasePitch = 0.0f;
    uint32_t mReleaseTime = 0;
    float mBaseVolume = 1.0f, mBasePitch = 0.0f, mBasePan = 0.0f;
    float mFilterScale = 1.0f;
    rSoundBank* mpBank = nullptr;      // one reference held
    rSoundSource* mpSource = nullptr;  // one reference held
    uint16_t mGroupNo = 0, mRecordNo = 0;
    uint32_t mKeyWord = 0;  // bits 0-3 key mode, 4-11 note, 12-23 the record's class value

private:
    void dropReferences();

protected:
    // 24: filter frequency factor 2 to the power a.
    void setKindParameter(uint32_t number, const SoundParamValue* values) override;
};

// A stream voice: plays one stream of a stream request, decoded block by block by the load
// thread into its native voice's ring and fed to the mixer by the update thread.
//
// Threads: every field, and the bound native voice, is read and written under mLock (the
// update and game threads take it inside the sound lock; the load thread takes only mLock).
// What the request side matches a voice on, and the request's callback and user word.
struct SoundRequestMatch {
    int32_t mRequestNo = -1;
    int32_t mHandleId = -1;
    int32_t mMatchMode = 0;
    int32_t mGroupKeys[3] = {-1, -1, -1};
    uint32_t mGroupLimit = 0;
    uint32_t mStartSerial = 0xFFFFFFFFu;
    int32_t mNextRequestNo = -1;
    sSound::VoiceCallback mpCallback = nullptr;
    uintptr_t mCallbackArg = 0;
    uint32_t mUserWord = 0;
};

class sSound::StreamVoice final : public sSound::Voice, public SoundRequestMatch {
public:
    enum FadeMode : int32_t { kFadeNone = 0, kFadeIn, kFadeTo, kFadeOut };
    // mFinish.
    enum Finish : uint32_t { kFinishNone = 0, kFinishClose, kFinishNow };

    StreamVoice(sSound& sound, int32_t index);
    // Back to the initial values; drops the request and source references (the native voice
    // must have been released first).
    void reset() override;

    // Transition of kind 5 (fade in), 6 (fade out), 7 (fade to), 8 (fade by) or 9 (fade to the
    // entry's levels x a/100, b/100, c/100) over `duration` update milliseconds.
    void fade(uint32_t kind, uint32_t duration, float a, float b, float c);
    // Advances a running fade by mTicks; a finished fade-out sets mCommand stop. True while a
    // fade ran in this step.
    bool runFade();
    // The start marker resolved on `source` into mStartPosition and mPlayPosition.
    void resolveStart(rSoundSource& source);
    // Load thread, once the source is known: the start resolved and the native voice bound (its
    // source opened); false when the source could not be opened.
    bool setupStream();
    // Drops the stream request and source references.
    void dropReferences();

    int32_t mFadeMode = kFadeNone;
    float mFadeTarget[3] = {};  // dry, reverb, LFE
    float mFadeGain[3] = {};
    float mFadeStep[3] = {};
    int32_t mPitchShift = 0;
    uint32_t mStartPosition = 0;  // frames
    uint32_t mTicks = 0;
    uint32_t mLastUpdate = 0;
    uint8_t mStealFade = 0;
    uint8_t mSourceOpen = 0;
    uint8_t mWaiting = 0;
    uint8_t mHalted = 1;
    int32_t mStartMarker = -1;
    uint16_t mStartMarkerKind = 0;
    uint16_t mStartMarkerIndex = 0xFFFF;
    void* mpStream = nullptr;  // rSoundStreamRequest::Stream of the entry
    const void* mpEntry = nullptr;  // rSoundStreamRequest::Entry
    uint32_t mPlayPosition = 0;
    cResource* mpStreamRequest = nullptr;  // one reference held
    rSoundSource* mpStreamSource = nullptr;  // one reference held
    uint32_t mReadPosition = 0;
    uint32_t mError = 0;
    uint32_t mFinish = kFinishNone;

    os::Mutex mLock;

protected:
    void setKindParameter(uint32_t number, const SoundParamValue* values) override;
};
