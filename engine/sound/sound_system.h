// sSound: the sound system. It owns the sound-effect voice records, the two request rings, the
// master volumes and other settings, four listeners and the speaker layout, the native system
// and its voice pool, and two worker threads: the update thread (every 5 ms: requests, voice
// commands, voice updates) and the load thread (every 50 ms: stream feeding).
//
// Requests: the game posts into fixed rings (sound effects: 128 entries, streams: 32); a full
// ring drops the request. update() publishes the frame's posts once per frame; the update
// thread dispatches the published entries to their handlers and recycles them. Ring positions
// are indexes in atomics, so the posting threads and the update thread share them safely.
//
// The first sound system constructed is the instance; a further one is inert (no native
// system, no threads, no voices) and its destruction leaves the first untouched.
//
// Threads and locks: the game thread posts, calls update, clearAll and the settings; the update
// thread runs stepUpdate under mSoundLock (it skips a step when the lock is busy; it never
// waits for the game thread); the load thread takes it only for a stream's first levels.
// Lock order: the cSystem lock, mSoundLock, a ring's post lock, its process lock; a stream
// voice's lock comes after mSoundLock. The down-mix gains, the output mode and the master volumes are atomics read by
// the mixer thread; everything else is read and written under mSoundLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/framework/system.h"
#include "engine/sound/sound_bank.h"
#include "os/thread/mutex.h"

class cResource;
class cUnit;
struct SoundVoiceRequestInfo;
class SoundRequestCatalog;
namespace audio {
struct EngineSettings;
}

class sSound : public cSystem {
    JX_DECLARE_CLASS(sSound)
public:
    class NativeSystem;
    class NativeSystemAudio;
    class NativeVoice;
    class NativeVoicePool;
    class Voice;
    class SeVoice;
    class StreamVoice;
    class MovieVoice;
    class RequestCatalog;
    struct PlayEntry;
    struct Request;
    struct StreamRequest;
    struct VoiceStore;
    class ReverbFader;
    class EqFader;
    struct Faders;

    // Master volume slots, in order.
    enum MasterVolume : uint32_t {
        kMasterTotal = 0,
        kMasterSe,
        kMasterBgm,
        kMasterEnv,
        kMasterVoice,
        kMasterSystem,
        kMasterEvent,
        kMasterCount
    };
    // Level vector order used by every level computation.
    enum Speaker : uint32_t { kFrontLeft = 0, kFrontRight, kCentre, kLfe, kSurroundLeft, kSurroundRight };
    // Request kinds of both rings (the stream ring adds kTransition; kPlayBankItem is SE only).
    enum RequestKind : uint32_t {
        kPlay = 1,
        kPlayBankItem = 2,
        kStop = 3,
        kPause = 4,
        kResume = 5,
        kSetParameter = 6,
        kTransition = 7,
    };
    // Voice commands.
    enum Command : int32_t { kCmdNone = 0, kCmdStart, kCmdStop, kCmdPause, kCmdResume, kCmdStartPaused };

    static constexpr float kDefaultDownMixGain = 0.70794576f;  // -3 dB
    static constexpr float kMasterMax = 1.9953f;                // +6 dB
    static constexpr uint32_t kCorrectionTableSize = 128;
    static constexpr uint32_t kSeVoiceCount = 128;
    static constexpr uint32_t kStreamVoiceCount = 8;
    static constexpr uint32_t kRequestRingSize = 128;
    static constexpr uint32_t kStreamRingSize = 32;
    static constexpr uint32_t kListenerCount = 4;
    static constexpr uint32_t kPauseByRequest = 1u << 0;
    static constexpr uint32_t kPauseWithGame = 1u << 3;

    // Construction choices. The defaults build the whole system; tests turn off the threads
    // (and step by hand) or choose the engine's output.
    struct Setup {
        int32_t option0 = 0;
        int32_t option1 = 0;
        bool createNative = true;   // native system and voice pool
        bool startThreads = true;   // update and load threads
        const audio::EngineSettings* engine = nullptr;  // null: the engine's defaults
    };

    // A settings-only system: no native system, no threads (voices and rings are there).
    sSound();
    explicit sSound(const Setup& setup);
    // The whole system with the two native options.
    sSound(int32_t option0, int32_t option1);
    ~sSound() override;
    sSound(const sSound&) = delete;
    sSound& operator=(const sSound&) = delete;

    // The first sound system constructed and still alive (null when none exists).
    static sSound* getInstance() { return sInstance.load(std::memory_order_acquire); }
    // False for an inert system (a second instance, or one whose voices could not be had).
    bool isOperational() const { return mActive; }

    // --- cSystem -------------------------------------------------------------------------------
    void clearAll() override;
    // Frame length and pause from the main system, then updateFrame.
    void update() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    void registerProperties(JxPropertyList* list) override;

    // The per-frame work with the frame's length and the game's pause state.
    void updateFrame(float frameMs, bool gamePaused);
    // One step of each thread (the threads call them; tests may too when threads are off).
    void stepUpdate();
    void stepLoad();
    // With a manual audio engine (audio::EngineSettings::manual): renders `frames` frames of
    // output (48 kHz) on the calling thread. Nothing when a mixer thread renders.
    void renderOutput(uint32_t frames);
    void process();
    void reset();
    void stopAll();
    void pauseAllVoices();
    void resumeAllVoices();

    // --- requests ------------------------------------------------------------------------------
    using VoiceCallback = void (*)(Voice** voice, uintptr_t argument);

    void postRequest(cResource* resource, int32_t requestNo, int32_t handleId, const void* param,
                     uint32_t followLinks, uint32_t kind, uint32_t subKind, VoiceCallback callback,
                     uintptr_t callbackArg, uint32_t userWord);
    void postStreamRequest(cResource* resource, int32_t requestNo, int32_t handleId,
                           const void* param, uint32_t followLinks, uint32_t kind, uint32_t subKind,
                           VoiceCallback callback, uintptr_t callbackArg, uint32_t userWord);
    void playRequest(cResource* resource, int32_t requestNo, int32_t handleId,
                     VoiceCallback callback = nullptr, uintptr_t callbackArg = 0);
    // `position` points at x, y, z (20 bytes are read).
    void playRequestAt(cResource* resource, int32_t requestNo, int32_t handleId,
                       const float* position, VoiceCallback callback = nullptr,
                       uintptr_t callbackArg = 0);
    // Plays at a unit's joint and follows it while the unit lives (the joint's position at
    // posting is the start position; the unit's link gives the joint matrices).
    void playRequestAttached(cResource* resource, int32_t requestNo, int32_t handleId, cUnit* unit,
                             int32_t joint, VoiceCallback callback = nullptr, uintptr_t callbackArg = 0);
    void playStreamAttached(cResource* resource, int32_t requestNo, int32_t handleId, cUnit* unit,
                            int32_t joint, VoiceCallback callback = nullptr, uintptr_t callbackArg = 0);
    // Parameter 20: the unit a voice follows (null: none).
    void setRequestAttachUnit(cResource* resource, int32_t requestNo, int32_t handleId, cUnit* unit,
                              uint32_t followLinks);
    // Clears the unit of every published attached play whose unit is no longer born or active,
    // so that nothing later reads a unit on its way out (each under its ring's post lock).
    void dropDeadAttachments();
    void dropDeadStreamAttachments();

    // Where joint matrices of units come from (the model side); without one, attached sounds
    // keep the position they were given.
    class UnitLink {
    public:
        virtual ~UnitLink() = default;
        // World matrix of a unit's joint (translation in row 3); false when there is none.
        virtual bool getJointMatrix(cUnit* unit, int32_t joint, JxMatrix44* out) = 0;
    };
    void setUnitLink(UnitLink* link) { mpUnitLink = link; }
    bool getJointMatrix(cUnit* unit, int32_t joint, JxMatrix44* out) const;
    // A unit counts as alive while born or active.
    static bool isUnitAlive(const cUnit* unit);

    // Plays one record of a bank group directly (request kind 2): no group limit, guard or
    // minimum duration. `flags`: byte 0 the velocity, byte 2 the pan, bits 24-27 the category,
    // bit 28 a voice option; the request number is the note.
    void playBankItem(cResource* resource, int32_t requestNo, int32_t handleId, rSoundBank* bank,
                      uint32_t groupNo, uint32_t recordNo, float volumeDb, float pitch, uint32_t flags);
    void setRequestPan(cResource* resource, int32_t requestNo, int32_t handleId, int32_t pan,
                       uint32_t followLinks);
    void setRequestPriority(cResource* resource, int32_t requestNo, int32_t handleId,
                            uint8_t priority, uint32_t followLinks);
    void stopRequest(cResource* resource, int32_t requestNo, int32_t handleId, uint32_t followLinks);
    void pauseRequest(cResource* resource, int32_t requestNo, int32_t handleId, uint32_t followLinks);
    void resumeRequest(cResource* resource, int32_t requestNo, int32_t handleId, uint32_t followLinks);
    void releaseRequest(cResource* resource, int32_t requestNo, int32_t handleId,
                        uint32_t followLinks);
    void fadeOutRequest(cResource* resource, int32_t requestNo, int32_t handleId,
                        uint32_t fadeTime, uint32_t followLinks);
    void playStream(cResource* resource, int32_t requestNo, int32_t handleId,
                    VoiceCallback callback = nullptr, uintptr_t callbackArg = 0);
    void setStreamVolume(cResource* resource, int32_t requestNo, int32_t handleId, float volume,
                         uint32_t followLinks, uint32_t isDecibel);
    void stopStream(cResource* resource, int32_t requestNo, int32_t handleId, uint32_t followLinks);
    void pauseStream(cResource* resource, int32_t requestNo, int32_t handleId, uint32_t followLinks);
    void resumeStream(cResource* resource, int32_t requestNo, int32_t handleId, uint32_t followLinks);
    // Stream transition: sub-kind 0 fade in, 1 fade to, 2 fade by, 3 fade to the entry's levels
    // (percentages), 4 fade out; over `duration` ms to (dry, reverb, lfe).
    void fadeStream(cResource* resource, int32_t requestNo, int32_t handleId, uint32_t subKind,
                    uint32_t duration, float dry, float reverb, float lfe, uint32_t followLinks);
    // Stops matching sound-effect voices at once (no ring).
    void stopNow(cResource* resource, int32_t requestNo, int32_t handleId, uint32_t followLinks);
    // Stops and frees matching stream voices at once (no ring, no wait on the load thread).
    void stopStreamNow(cResource* resource, int32_t requestNo, int32_t handleId, uint32_t followLinks);
    // A small value of a stream request entry: index 0-7 the 4-bit values, 8-11 the byte values,
    // 12-15 the 16-bit values; 0 for a missing resource or entry or an index above 15.
    static int32_t getStreamEntryValue(const cResource* resource, int32_t requestNo, int32_t index);
    // mState of the first live stream voice that matches; 0 when none, or for (null, -1, -1).
    int32_t getStreamStatus(const cResource* resource, int32_t requestNo, int32_t handleId);
    void clearRequests();
    void clearStreamRequests();
    // Entries posted and not yet recycled / published and not yet processed.
    uint32_t getPendingRequestCount() const;
    uint32_t getPublishedRequestCount() const;
    uint32_t getPendingStreamRequestCount() const;

    // Where play requests find their entries (request resource + number -> what to play).
    // An operational system starts with its own catalog over rSoundRequest resources.
    // Without a catalog play requests do nothing and link walks end after their first pass.
    void setRequestCatalog(const RequestCatalog* catalog);

    // True when the entry's bank group exists and its first record's source loops; false for a
    // null resource, a missing entry, bank or group, or a first record without a source.
    bool isRequestLooping(const cResource* resource, int32_t requestNo) const;

    // --- play history --------------------------------------------------------------------------
    // The records last played from bank groups: a ring of 16 (bank, group, record) entries. The
    // banks' no-repeat choice reads it; sound-effect voices write it. Update thread, sound lock.
    class PlayHistory final : public SoundPlayHistory {
    public:
        static constexpr uint32_t kSize = 16;
        // The newest entry's record of that bank and group, or -1.
        int32_t lastPlayedRecord(const rSoundBank* bank, uint32_t groupNo) override;
        // Clears every entry of that bank and group.
        void forget(const rSoundBank* bank, uint32_t groupNo);
        // Writes an entry at the write position and moves it on (wrapping after 16).
        void note(const rSoundBank* bank, uint32_t groupNo, uint32_t recordNo);
        void clear();

    private:
        struct Entry {
            const rSoundBank* bank;
            uint16_t groupNo;
            uint16_t recordNo;
        };
        Entry mEntries[kSize] = {};
        uint32_t mWrite = 0;
    };
    PlayHistory& getPlayHistory() { return mPlayHistory; }

    // --- voices --------------------------------------------------------------------------------
    SeVoice* getSeVoice(uint32_t index);
    StreamVoice* getStreamVoice(uint32_t index);
    // The voice is live: playing or paused and not being stopped, or about to start.
    static bool isLive(const Voice& voice);
    // Live and matching (null resource, -1 number, -1 handle: any).
    bool matchesRequest(uint32_t voiceIndex, const cResource* resource, int32_t requestNo,
                        int32_t handleId) const;
    NativeSystem* getNativeSystem() const { return mpNativeSystem; }
    // The one movie voice (null for an inert system).
    MovieVoice* getMovieVoice() const { return mpMovieVoice.get(); }

    // --- movie sound ---------------------------------------------------------------------------
    // A movie's player pushes its PCM through these, each under the movie voice's lock. Only
    // the registered source is served; for any other caller they do nothing (answers:
    // canQueueMovieAudio true, isMovieAudioPlaying and queueMovieAudio false).
    // Registers `source` when the movie voice is free (not sounding) and its native voice can
    // be bound; bits 16, 24 or 32 are kept, other values leave 16.
    bool registerMovieSource(const void* source, uint32_t bits);
    bool canQueueMovieAudio(const void* source, uint32_t count);
    void setMovieChannels(const void* source, uint32_t channels);
    // Linear, or decibels (-96 or less: 0, else 10^(dB/20)); not clamped.
    void setMovieVolume(const void* source, float value, bool isDecibel);
    void startMovieAudio(const void* source);
    void stopMovieAudio(const void* source);
    // False when the block was not taken (see the movie native voice); the caller offers it again.
    bool queueMovieAudio(const void* source, const void* data, uint32_t bytes);
    void padMovieAudio(const void* source);
    bool isMovieAudioPlaying(const void* source);
    NativeVoicePool* getVoicePool() const { return mpVoicePool; }

    // --- settings ------------------------------------------------------------------------------
    // Total x the category's master volume (categories 0-5), 0 for any other category.
    float getCategoryGain(uint32_t category) const;
    // Linear (isDecibel 0) or decibels, then clamped to 0 - 1.9953.
    void setTotalMasterVolume(float value, uint32_t isDecibel);
    void setSeMasterVolume(float value, uint32_t isDecibel);
    void setBgmMasterVolume(float value, uint32_t isDecibel);
    void setMasterVolume(uint32_t slot, float value, uint32_t isDecibel);
    float getMasterVolume(uint32_t slot) const;
    // Decibel rules: -96 or less gives 0; gain 0 (or less, for down-mix) gives -96.
    static float decibelToGain(float db);
    static float masterGainToDecibel(float gain);
    static float downMixGainToDecibel(float gain);
    // Down-mix gain (0 centre, 1 LFE, 2 Ls, 3 Rs) in dB; ignored unless mDownMixEdit is set.
    void setDownMixGainDecibel(uint32_t which, float db);
    void setDefaultDownMixGains();

    // --- listeners and panning -----------------------------------------------------------------
    struct Listener {
        float mPosition[3] = {};
        float mWord = 0.0f;
        JxMatrix44 mMatrix = JxMatrix44::identity();
        JxMatrix44 mInvMatrix = JxMatrix44::identity();
    };
    // Stores a listening matrix whose second and third rows have unit length; false otherwise.
    bool setListener(const JxMatrix44& matrix, uint32_t index);
    void getListenerMatrix(uint32_t index, JxMatrix44* out) const;
    const Listener& getListener(uint32_t index) const { return mListener[index & 3]; }
    // Speaker angles from the four fractions of a half turn (clamped to their ranges).
    void setSpeakerAngles(float leftFront, float rightFront, float leftRear, float rightRear);
    // Angle (0-4095) of a world point seen through a matrix into listener space.
    static int32_t getDirectionAngle(const JxMatrix44& matrix, const JxVector3& point);
    // Writes the two levels of the speaker pair beside `angle` (0-4095).
    void getSpeakerPairWeights(float* levels, int32_t angle) const;
    // Near-field spread of pair weights: ratio 1 far, 0 at the listener.
    void spreadLevels(float* levels, float ratio, int32_t angle) const;
    // Level correction with centre share `percent` and spread ratio `ratio`; nothing while
    // mCorrectVolume is 0.
    void correctLevels(float* levels, uint32_t percent, float ratio) const;
    // The correction table entry for a level (index clamped to the table).
    static float correctionFor(float level);

    std::atomic<float> mMasterVolume[kMasterCount];
    std::atomic<float> mCenterGain{kDefaultDownMixGain};
    std::atomic<float> mLFEGain{kDefaultDownMixGain};
    std::atomic<float> mLsGain{kDefaultDownMixGain};
    std::atomic<float> mRsGain{kDefaultDownMixGain};
    bool mDownMixEdit = true;
    bool mCorrectVolume = true;
    uint32_t mDefaultListenerMask = 1;
    float mSpeakerFraction[4] = {};
    int32_t mSpeakerAngle[4] = {};
    float mSpeakerDir[4][4] = {};
    float mSonicSpeed = 340029.0f;
    float mDopplerMasterScaler = 1.0f;
    bool mIsStereoLFE = false;
    int32_t mExternalEQNo = -1;
    uint32_t mSeLinkMax = 127;
    uint32_t mStreamLinkMax = 7;
    float mFrameMs = 1.0f;
    uint32_t mFrameCount = 0;
    uint32_t mProcessedFrame = 0xFFFFFFFFu;
    uint32_t mClock = 0;  // sound clock, ms
    uint32_t mStartSerial = 0;
    float mPitchBaseNote = 0.0f;
    float mPitchBaseFixed = 0.0f;
    bool mPaused = false;
    cResource* mpCurveSet = nullptr;
    cResource* mpDirectionalSet = nullptr;
    cResource* mpReverb = nullptr;
    cResource* mpEQ = nullptr;

    // The resources the level computation and the faders follow (one reference held on each;
    // null lets go): curve set, directional set, reverb presets, equaliser presets.
    void setCurveSet(cResource* r) { setHeldResource(mpCurveSet, r); }
    void setDirectionalSet(cResource* r) { setHeldResource(mpDirectionalSet, r); }
    void setReverbResource(cResource* r) { setHeldResource(mpReverb, r); }
    void setEqResource(cResource* r) { setHeldResource(mpEQ, r); }

    // Fades reverb `reverb` (0-3) or equaliser fader `fader` (0-8; the preset's category names
    // the equaliser) to the preset with id `presetId` of the reverb or EQ resource over
    // `durationMs` (0: at the next frame). Stepped once a frame by updateFrame.
    void startReverbFade(uint32_t reverb, int32_t presetId, float durationMs);
    void startEqFade(uint32_t fader, int32_t presetId, float durationMs);
    ReverbFader* getReverbFader(uint32_t reverb);
    EqFader* getEqFader(uint32_t fader);

    os::Mutex& getSoundLock() { return mSoundLock; }

private:
    class UpdateThread;
    class LoadThread;
    struct Prefetch;

    template <class Entry, uint32_t N>
    struct Ring;

    void construct(const Setup& setup);
    void clearVoicesForReset();
    void setHeldResource(cResource*& slot, cResource* resource);
    // One step of every reverb fader, then of every equaliser fader.
    void stepFaders();

    // Ring work (sound_rings.cpp).
    void publishRings();
    void processRequests();
    void dispatchRequest(Request& request);
    void dispatchStreamRequest(StreamRequest& request);
    void handlePlayRequest(Request& request);
    // The priority and steal flag that the frame's published parameter requests give a play.
    Prefetch peekPendingPriority(const Request& play);
    Prefetch peekPendingStreamPriority(const StreamRequest& play);
    void handlePlayBankItem(Request& request);
    void handleStopRequest(Request& request);
    void handlePauseRequest(Request& request);
    void handleResumeRequest(Request& request);
    void handleParameterRequest(Request& request);
    // Runs `act` on every matching live voice over the link walk of `request`.
    template <class F>
    void walkLinks(const cResource* resource, int32_t requestNo, int32_t handleId,
                   bool followLinks, uint32_t linkMax, F act);

    // Voice start and commands (sound_voice_start.cpp).
    struct StartContext;
    void playRequestEntry(Request& request, const PlayEntry& entry, Prefetch& prefetch);
    // The bank selection's callback: one voice for one chosen record.
    static uint8_t selectRecord(const rSoundBank::Record* record, void* context, uint32_t indexInGroup);
    // Starts a voice for `record` (null: the entry's own sample, no bank); false when it may not.
    bool startSeVoice(const rSoundBank::Record* record, StartContext& context, uint32_t indexInGroup);
    // A started or starting voice of the same bank record still within its guard time.
    bool isRecordGuarded(const rSoundBank* bank, uint32_t recordNo) const;
    // Releases the started voices that an exclusive group or record class silences.
    void stopExclusiveRecords(const rSoundBank* bank, uint32_t groupNo, uint32_t recordNo);
    // Stops a voice at once when its record has no volume envelope, else marks its note released.
    void releaseNoteOf(uint32_t voiceIndex);
    bool inGroup(uint32_t voiceIndex, const cResource* resource, const PlayEntry& entry,
                 int32_t handleId) const;
    int32_t allocateSeVoice(uint32_t priority, uint32_t stealFlag);
    // Resets voice i for a new sound and its request record, which holds `request` (may be null).
    SoundVoiceRequestInfo& renewSeVoice(uint32_t i, cResource* request);
    int32_t findSeVictim(const cResource* resource, const PlayEntry& entry, int32_t handleId);
    void applySameFrameParameters(uint32_t voiceIndex, int32_t playRequestNo);
    void stopGroup(Request& request, const PlayEntry& entry, bool release);
    void releaseSeVoice(uint32_t voiceIndex, uint32_t subKind);
    void startVoice(uint32_t voiceIndex);
    // Binds, submits and starts the native voice once the start delay has passed.
    bool startSeNative(uint32_t voiceIndex);
    // The common level update: levels, frequency ratio and filter to the native voice when
    // anything changed or a frame passed.
    void updateLevels(Voice& voice);
    void stopVoice(uint32_t voiceIndex);
    void pauseVoice(uint32_t voiceIndex);
    void resumeVoice(uint32_t voiceIndex);
    void updateVoice(uint32_t voiceIndex);
    void runVoiceCallbacks();

    // Stream voices (sound_stream.cpp).
    void dispatchStreamPlay(StreamRequest& request);
    void handleStreamStop(StreamRequest& request);
    void handleStreamPause(StreamRequest& request);
    void handleStreamResume(StreamRequest& request);
    void handleStreamParameter(StreamRequest& request);
    void handleStreamTransition(StreamRequest& request);
    bool matchesStream(uint32_t voiceIndex, const cResource* resource, int32_t requestNo,
                       int32_t handleId) const;
    bool inStreamGroup(uint32_t voiceIndex, const cResource* resource, const void* entry,
                       int32_t handleId) const;
    template <class F>
    void walkStreamLinks(const cResource* resource, int32_t requestNo, int32_t handleId,
                         bool followLinks, F act);
    int32_t startStreamVoice(StreamRequest& request, const void* entry, Prefetch& prefetch);
    int32_t findStreamVictim(const cResource* resource, const void* entry, int32_t handleId);
    void streamGroup(StreamRequest& request, const void* entry);
    // Stream entry types 2 (stop, with the entry's fade), 3 (pause), 11 (resume), 6-9 (fades) on
    // one voice of the entry's group (its lock held).
    void stopStreamGroup(StreamVoice& voice, const void* entry);
    void pauseStreamGroup(StreamVoice& voice);
    void resumeStreamGroup(StreamVoice& voice);
    void fadeStreamGroup(StreamVoice& voice, const void* entry);
    void applySameFrameStreamParameters(uint32_t voiceIndex, int32_t playRequestNo, bool startsPaused);
    void startStreamVoiceCommand(uint32_t voiceIndex);
    void stopStreamVoice(uint32_t voiceIndex);
    void pauseStreamVoice(uint32_t voiceIndex);
    void resumeStreamVoice(uint32_t voiceIndex);
    void updateStream(uint32_t voiceIndex);
    // Closes the source, releases the native voice and frees the record, at once.
    void finishStream(uint32_t voiceIndex);
    void processStreamVoices();
    void loadStream(uint32_t voiceIndex);

    static std::atomic<sSound*> sInstance;

    bool mActive = false;
    NativeVoicePool* mpVoicePool = nullptr;
    NativeSystem* mpNativeSystem = nullptr;
    std::unique_ptr<VoiceStore> mpVoices;
    std::unique_ptr<MovieVoice> mpMovieVoice;
    std::unique_ptr<Ring<Request, kRequestRingSize>> mpRequestRing;
    std::unique_ptr<Ring<StreamRequest, kStreamRingSize>> mpStreamRing;
    os::Mutex mRequestPostLock, mStreamPostLock, mRequestProcessLock, mStreamProcessLock;
    Listener mListener[kListenerCount];
    const RequestCatalog* mpCatalog = nullptr;
    PlayHistory mPlayHistory;
    std::unique_ptr<SoundRequestCatalog> mpOwnCatalog;
    uint32_t mLastTime = 0;
    UnitLink* mpUnitLink = nullptr;
    std::unique_ptr<Faders> mpFaders;
    mutable os::Mutex mSoundLock;
    std::unique_ptr<UpdateThread> mpUpdateThread;
    std::unique_ptr<LoadThread> mpLoadThread;
};
