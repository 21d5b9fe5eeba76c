/*
 * Plays sound through fixed sets of SE and stream voices plus one movie voice, with one active
 * system at a time. Once per frame update passes on the queued requests, runs voice callbacks,
 * moves positions and steps the fades. Separately, stepUpdate calls process, which handles
 * requests, carries out one pending command per voice and refreshes the voices. Both sides share
 * the voice tables under mSoundLock, and stream voices and the movie voice add locks of their own.
 * mActive marks a fully built system, and clearAll must run stopAll before reset.
 */
#include "engine/sound/sound_system.h"

#include <array>
#include <cmath>
#include <new>

#include "engine/core/jx_thread.h"
#include "engine/framework/main_system.h"
#include "engine/sound/sound_faders.h"
#include "engine/sound/sound_movie_voice.h"
#include "engine/sound/sound_native_voice.h"
#include "engine/sound/sound_request_catalog.h"
#include "engine/sound/sound_rings.h"
#include "os/time/clock.h"

// The type record creates the whole system (native layer and threads), as sSound(0, 0) does.
constinit JxDTI sSound::DTI{"sSound", &cSystem::DTI, sizeof(sSound), 0, 0, 0};
// The object is built in place in a block from the type record's allocator, so a failed allocation
// yields null instead of a constructor call.
static JxDTIRegistrar gSoundRegistrar(sSound::DTI, +[]() -> JxObject* {
    void* block = jxAllocateFor(sSound::DTI, sSound::DTI.getSize(), sSound::DTI.getId());
    return block ? new (block) sSound(0, 0) : nullptr;
});

std::atomic<sSound*> sSound::sInstance{nullptr};

namespace {

constexpr float kPi = 3.14159265358979f;

// Level correction: 0.105 x sin(pi i / 128) for i < 127, entry 127 = 0.
const std::array<float, sSound::kCorrectionTableSize>& correctionTable() {
    // Built on the first call; the language makes that initialisation run once even when threads
    // race for it. The curve peaks at entry 64 with 0.105.
    static const std::array<float, sSound::kCorrectionTableSize> table = [] {
        std::array<float, sSound::kCorrectionTableSize> t{};
        for (uint32_t i = 0; i + 1 < sSound::kCorrectionTableSize; ++i)
            t[i] = 0.105f * std::sin(kPi * float(i) / 128.0f);
        t[sSound::kCorrectionTableSize - 1] = 0.0f;
        return t;
    }();
    return table;
}

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
// NaN fails both comparisons and comes back unchanged, so callers that may receive it need their
// own test.
float clampFloat(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

// --- threads -----------------------------------------------------------------------------------

class sSound::UpdateThread final : public JxThread {
public:
    explicit UpdateThread(sSound& owner) : JxThread(0x4000, 0, "sSound::UpdateThread"), mOwner(owner) {}
    ~UpdateThread() override { join(); }

protected:
    // The native system is looked up again on each pass. With one, the loop adds no sleep, so
    // pacing is left to updateThreadStep; without one, a step is tried about every 5 ms.
    void run(uint32_t) override {
        while (!isStopRequested()) {
            if (NativeSystem* native = mOwner.getNativeSystem()) {
                native->updateThreadStep(*this);
                continue;
            }
            os::sleepMs(5);
            // A stop may have been requested during the sleep, so it is tested again before
            // another step begins.
            if (isStopRequested()) break;
            mOwner.stepUpdate();
        }
    }

private:
    sSound& mOwner;
};

// Works like UpdateThread, but the fallback steps are ten times further apart. The join in the
// destructor keeps mOwner from being used after the thread object is gone.
class sSound::LoadThread final : public JxThread {
public:
    explicit LoadThread(sSound& owner) : JxThread(0x8000, 0, "sSound::LoadThread"), mOwner(owner) {}
    ~LoadThread() override { join(); }

protected:
    void run(uint32_t) override {
        // 50 ms between steps, in 5 ms slices so that a join never waits long.
        while (!isStopRequested()) {
            if (NativeSystem* native = mOwner.getNativeSystem()) {
                native->loadThreadStep(*this);
                continue;
            }
            for (int i = 0; i < 10 && !isStopRequested(); ++i) os::sleepMs(5);
            if (isStopRequested()) break;
            mOwner.stepLoad();
        }
    }

private:
    sSound& mOwner;
};

// --- construction --------------------------------------------------------------------------------

namespace {

// Neither native layer nor threads: a system built this way advances only when its owner calls the
// step methods. It still competes for the instance pointer.
sSound::Setup settingsOnly() {
    sSound::Setup s;
    s.createNative = false;
    s.startThreads = false;
    return s;
}

sSound::Setup withOptions(int32_t option0, int32_t option1) {
    sSound::Setup s;
    s.option0 = option0;
    s.option1 = option1;
    return s;
}

}  // namespace

sSound::sSound() : sSound(settingsOnly()) {}

sSound::sSound(int32_t option0, int32_t option1) : sSound(withOptions(option0, option1)) {}

// Volumes and speaker angles are set before construct, so even a system that stays inert holds
// usable values.
sSound::sSound(const Setup& setup) {
    for (auto& v : mMasterVolume) v.store(1.0f);
    // setSpeakerAngles writes components 0 to 2 only, so the fourth is cleared here.
    for (auto& d : mSpeakerDir) d[3] = 0.0f;
    setSpeakerAngles(0.1666667f, 0.1666667f, 0.611111f, 0.611111f);
    construct(setup);
}

// Claims the instance pointer first, then allocates. If a required part cannot be allocated,
// everything is undone and the pointer is given back, so that a later system can claim it.
void sSound::construct(const Setup& setup) {
    // Only the first system becomes the instance; any further one stays inert.
    sSound* expected = nullptr;
    if (!sInstance.compare_exchange_strong(expected, this, std::memory_order_acq_rel)) return;

    mpVoices.reset(new (std::nothrow) VoiceStore(*this));
    mpRequestRing.reset(new (std::nothrow) Ring<Request, kRequestRingSize>());
    mpStreamRing.reset(new (std::nothrow) Ring<StreamRequest, kStreamRingSize>());
    if (!mpVoices || !mpRequestRing || !mpStreamRing) {
        mpVoices.reset();
        mpRequestRing.reset();
        mpStreamRing.reset();
        sInstance.store(nullptr, std::memory_order_release);
        return;
    }
    mpFaders.reset(new (std::nothrow) Faders());
    mpMovieVoice.reset(new (std::nothrow) MovieVoice(*this));
    if (!mpFaders || !mpMovieVoice) {
        mpFaders.reset();
        mpMovieVoice.reset();
        mpVoices.reset();
        mpRequestRing.reset();
        mpStreamRing.reset();
        sInstance.store(nullptr, std::memory_order_release);
        return;
    }
    // Set only once voices, rings, faders and movie voice all exist. Methods that test mActive
    // rely on this and use mpVoices without a null check.
    mActive = true;
    mpOwnCatalog.reset(new (std::nothrow) SoundRequestCatalog());
    mpCatalog = mpOwnCatalog.get();
    mPlayHistory.clear();
    rSoundBank::setPlayHistory(&mPlayHistory);

    // Both bases are ratios turned into cents, 1200 to the octave: about -260.25 here and -9860.25
    // below. The second ratio is the first divided by 256, so they lie exactly eight octaves (9600
    // cents) apart.
    mPitchBaseNote = float(1200.0 * std::log2(0.8604253238816916));
    mPitchBaseFixed = float(1200.0 * std::log2(0.0033610364214128577));
    mFrameMs = 1.0f;
    mFrameCount = 0;
    // Differs from the starting frame count of 0, so frame 0 does not count as processed before
    // the first step.
    mProcessedFrame = 0xFFFFFFFFu;
    mLastTime = os::milliseconds();
    mClock = 0;
    mStartSerial = 0;
    mPaused = false;
    mSeLinkMax = 127;
    mStreamLinkMax = 7;
    setDefaultDownMixGains();
    mDownMixEdit = true;
    mIsStereoLFE = false;
    mExternalEQNo = -1;

    if (setup.createNative) {
        NativeSystemAudio* native = setup.engine ? new (std::nothrow) NativeSystemAudio(*this, *setup.engine)
                                                 : new (std::nothrow) NativeSystemAudio(*this);
        mpNativeSystem = native;
        if (native) {
            mpVoicePool = new (std::nothrow) NativeVoicePool(native);
            native->setVoicePool(mpVoicePool);
            (void)native->isAvailable();
            native->setOption(0, setup.option0);
            native->setOption(1, setup.option1);
        }
    }
    setSpeakerAngles(0.1666667f, 0.1666667f, 0.611111f, 0.611111f);
    reset();
    if (mpNativeSystem) mpNativeSystem->initialize();

    // Threads start last, after reset and the native initialize, so their first step finds a
    // finished system. Priorities are set before either thread runs.
    if (setup.startThreads) {
        mpUpdateThread.reset(new UpdateThread(*this));
        mpLoadThread.reset(new LoadThread(*this));
        if (mpNativeSystem) {
            mpNativeSystem->setUpdateThreadPriority(*mpUpdateThread);
            mpNativeSystem->setLoadThreadPriority(*mpLoadThread);
        }
        if (mpUpdateThread) mpUpdateThread->start();
        if (mpLoadThread) mpLoadThread->start();
    }
}

// Teardown order matters: the update thread ends before the voices are cleared, the voices are
// released while the native system still exists, and the voice pool, which was built on the native
// system, is deleted before it.
sSound::~sSound() {
    if (!mActive) return;  // inert: owns nothing, and the instance pointer is another's
    if (mpUpdateThread) mpUpdateThread->join();
    {
        os::ScopedLock lock(mSoundLock);
        clearRequests();
        clearStreamRequests();
        for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
            mpVoices->info[i].clear();
            mpVoices->se.v[i].release();
        }
        for (uint32_t i = 0; i < kStreamVoiceCount; ++i) finishStream(i);
    }
    {
        os::ScopedLock lock(mpMovieVoice->mLock);
        mpMovieVoice->release();
    }
    if (mpLoadThread) mpLoadThread->join();
    mpUpdateThread.reset();
    mpLoadThread.reset();

    setHeldResource(mpCurveSet, nullptr);
    setHeldResource(mpDirectionalSet, nullptr);
    if (mpNativeSystem) mpNativeSystem->shutdown();
    delete mpVoicePool;
    mpVoicePool = nullptr;
    delete mpNativeSystem;
    mpNativeSystem = nullptr;
    setHeldResource(mpEQ, nullptr);
    setHeldResource(mpReverb, nullptr);

    // Withdrawn only if the banks still point at this system's history; otherwise they would keep
    // a pointer into a destroyed object.
    if (rSoundBank::getPlayHistory() == &mPlayHistory) rSoundBank::setPlayHistory(nullptr);
    sSound* self = this;
    sInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

// Swaps a counted reference. The new resource is referenced before the old one is released; if
// addRef fails, the slot ends up null and the old resource is still released. Passing the resource
// already held changes no count.
void sSound::setHeldResource(cResource*& slot, cResource* resource) {
    if (resource == slot) return;
    if (resource && !resource->addRef()) resource = nullptr;
    if (slot) slot->release();
    slot = resource;
}

// Null for an index out of range and for an inert system, which has no voices.
sSound::SeVoice* sSound::getSeVoice(uint32_t index) {
    return mpVoices && index < kSeVoiceCount ? &mpVoices->se.v[index] : nullptr;
}

// The catalog is borrowed, so it must outlive its use here. Passing null does not bring back the
// system's own catalog.
void sSound::setRequestCatalog(const RequestCatalog* catalog) {
    os::ScopedLock lock(mSoundLock);
    mpCatalog = catalog;
}

// --- lifecycle -----------------------------------------------------------------------------------

void sSound::reset() {
    if (!mActive) return;
    // Told before mSoundLock is taken, so onReset does not run under a lock taken by this method.
    if (mpNativeSystem) mpNativeSystem->onReset();
    {
        os::ScopedLock lock(mSoundLock);
        clearRequests();
        clearStreamRequests();
        for (auto& v : mMasterVolume) v.store(1.0f);
        clearVoicesForReset();
        mPlayHistory.clear();
        for (Listener& l : mListener) l = Listener{};
        mDefaultListenerMask = 1;
        // Dropped without release: stopAll releases them before a reset.
        mpCurveSet = nullptr;
        mpDirectionalSet = nullptr;
        mDopplerMasterScaler = 1.0f;
        mSonicSpeed = 340029.0f;
        mCorrectVolume = true;
    }
}

void sSound::clearVoicesForReset() {
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        mpVoices->info[i].clear();
        SeVoice& v = mpVoices->se.v[i];
        // A voice with a native voice attached has to give it up through release; one without only
        // needs its fields put back.
        if (v.mpNative) {
            v.release();
        } else {
            v.reset();
        }
    }
    for (uint32_t i = 0; i < kStreamVoiceCount; ++i) finishStream(i);
}

void sSound::stopAll() {
    if (!mActive) return;
    os::ScopedLock lock(mSoundLock);
    // Queued requests go first, so that none of them can start a voice again after the loops below
    // have stopped it.
    clearRequests();
    clearStreamRequests();
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) stopVoice(i);
    // Stream voices end here and now: nothing waits for the load thread.
    for (uint32_t i = 0; i < kStreamVoiceCount; ++i) finishStream(i);
    setHeldResource(mpCurveSet, nullptr);
    setHeldResource(mpDirectionalSet, nullptr);
}

void sSound::clearAll() {
    cSystemLock lock(*this);
    // stopAll gives back the references to the curve and directional sets. After reset has nulled
    // those pointers, nothing could release them.
    stopAll();
    reset();
}

// Without a main system, or with a frame rate of zero or less, the previous frame length is kept
// and the game counts as running.
void sSound::update() {
    float frameMs = mFrameMs;
    bool paused = false;
    if (sMain* main = sMain::getInstance()) {
        const float fps = main->getFps();
        // At 60 fps and a delta of 1.0 this gives 16.67 ms; a delta of 0.5 halves it to 8.33 ms.
        if (fps > 0.0f) frameMs = 1000.0f / fps * main->getDeltaTime();
        paused = main->isPaused();
    }
    updateFrame(frameMs, paused);
}

// Acts on changes of the pause state, not on the state itself, so voices are paused or resumed
// once per change. mSoundLock is held throughout, and pauseAllVoices and resumeAllVoices take it
// again, so it must allow nested locking by one thread.
void sSound::updateFrame(float frameMs, bool gamePaused) {
    if (!mActive) return;
    os::ScopedLock lock(mSoundLock);
    mFrameMs = frameMs;
    if (gamePaused && !mPaused) {
        // Must be set before the call, because pauseAllVoices reads mPaused to decide whether to
        // mark the voices with kPauseWithGame.
        mPaused = true;
        pauseAllVoices();
    } else if (!gamePaused && mPaused) {
        mPaused = false;
        resumeAllVoices();
    }
    if (mPaused) {
        // Requests made while paused are dropped each frame, not saved up, so they do not all
        // sound at once on resume. Fades and positions stand still meanwhile.
        clearRequests();
        clearStreamRequests();
    } else {
        publishRings();
        dropDeadAttachments();
        dropDeadStreamAttachments();
        runVoiceCallbacks();
        stepFaders();
    }
    if (mpNativeSystem) mpNativeSystem->onUpdate();
    ++mFrameCount;
}

// All SE callbacks run before any SE position is advanced, so what a callback changes on another
// voice is seen in the same frame. The stream loops keep the same order. Only voices in state 1 or
// 2 are called.
void sSound::runVoiceCallbacks() {
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        SeVoice& v = mpVoices->se.v[i];
        const SoundVoiceRequestInfo& info = mpVoices->info[i];
        if ((v.mState == 1 || v.mState == 2) && info.mpCallback) {
            // The callback gets the address of this local pointer, so overwriting it does not
            // touch the voice table.
            Voice* voice = &v;
            info.mpCallback(&voice, info.mCallbackArg);
        }
    }
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) mpVoices->se.v[i].updatePosition(mFrameMs);
    for (uint32_t i = 0; i < kStreamVoiceCount; ++i) {
        StreamVoice& v = mpVoices->stream.v[i];
        // Held during the callback as well, so a stream callback runs with both mSoundLock and its
        // voice's lock taken.
        os::ScopedLock lock(v.mLock);
        if ((v.mState == 1 || v.mState == 2) && v.mpCallback) {
            Voice* voice = &v;
            v.mpCallback(&voice, v.mCallbackArg);
        }
    }
    for (uint32_t i = 0; i < kStreamVoiceCount; ++i) {
        StreamVoice& v = mpVoices->stream.v[i];
        os::ScopedLock lock(v.mLock);
        v.updatePosition(mFrameMs);
    }
}

void sSound::pauseAllVoices() {
    if (!mActive) return;
    os::ScopedLock lock(mSoundLock);
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        SeVoice& v = mpVoices->se.v[i];
        if (v.mState == 1) pauseVoice(i);
        // Every voice is marked, even one that was not in state 1, so a voice already paused for
        // another reason carries both flags.
        if (mPaused) v.mPauseFlags |= kPauseWithGame;
    }
    for (uint32_t i = 0; i < kStreamVoiceCount; ++i) {
        StreamVoice& v = mpVoices->stream.v[i];
        os::ScopedLock voiceLock(v.mLock);
        if (v.mState == 1) pauseStreamVoice(i);
        if (mPaused) v.mPauseFlags |= kPauseWithGame;
    }
}

void sSound::resumeAllVoices() {
    if (!mActive) return;
    os::ScopedLock lock(mSoundLock);
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        SeVoice& v = mpVoices->se.v[i];
        v.mPauseFlags &= ~kPauseWithGame;
        // A voice with another pause flag left stays paused after the game resumes. State is not
        // tested here, so resumeVoice is also called for idle voices; the stream loop requires
        // state 2.
        if (v.mPauseFlags == 0) resumeVoice(i);
    }
    for (uint32_t i = 0; i < kStreamVoiceCount; ++i) {
        StreamVoice& v = mpVoices->stream.v[i];
        os::ScopedLock voiceLock(v.mLock);
        v.mPauseFlags &= ~kPauseWithGame;
        if (v.mPauseFlags == 0 && v.mState == 2) resumeStreamVoice(i);
    }
}

// Never waits: if another thread holds mSoundLock, the step is skipped. mLastTime then stays as it
// was, so the next successful step adds the whole gap. With a last time of 1000, a skip at 1005
// and a step at 1010, mClock grows by 10.
void sSound::stepUpdate() {
    if (!mActive || !mSoundLock.tryLock()) return;
    const uint32_t now = os::milliseconds();
    // Unsigned subtraction stays right when the counter wraps: 4 minus 0xFFFFFFFE gives 6.
    const uint32_t elapsed = now - mLastTime;
    mLastTime = now;
    mClock += elapsed;
    process();
    mProcessedFrame = mFrameCount;
    mSoundLock.unlock();
}

void sSound::renderOutput(uint32_t frames) {
    if (mActive && mpNativeSystem) mpNativeSystem->renderOutput(frames);
}

// The caller must hold mSoundLock, as stepUpdate does. Requests are handled before the voices'
// commands.
void sSound::process() {
    processRequests();
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        SeVoice& v = mpVoices->se.v[i];
        switch (v.mCommand) {
            case kCmdStart: startVoice(i); break;
            case kCmdStop: stopVoice(i); break;
            case kCmdPause:
                if (v.mState == 1) pauseVoice(i);
                break;
            case kCmdResume: resumeVoice(i); break;
            default: break;
        }
        // A voice has a single command slot, so a later write replaces an earlier one that has not
        // been carried out. Clearing it here makes each command run once, before updateVoice sees
        // the result.
        v.mCommand = kCmdNone;
        updateVoice(i);
    }
    processStreamVoices();
    if (mpMovieVoice) {
        os::ScopedLock lock(mpMovieVoice->mLock);
        mpMovieVoice->update();
    }
}

// The total volume scales each category: 0.5 and 0.8 give 0.4. A category above 5 is silent.
float sSound::getCategoryGain(uint32_t category) const {
    if (category > 5) return 0.0f;
    return mMasterVolume[kMasterTotal].load() * mMasterVolume[kMasterSe + category].load();
}

// Each argument is a fraction of a half turn away from straight ahead. Angles are kept as 4096
// units per turn with the centre at 1024, so the default front fraction of 1/6 (30 degrees) gives
// 682 on the left and 1365 on the right, and the default rear gives 3868 and 2275.
void sSound::setSpeakerAngles(float leftFront, float rightFront, float leftRear, float rightRear) {
    // NaN falls to the low end of each range.
    auto clampNan = [](float v, float lo, float hi) { return v >= lo ? clampFloat(v, lo, hi) : lo; };
    leftFront = clampNan(leftFront, 0.0f, 0.5f);
    rightFront = clampNan(rightFront, 0.0f, 0.5f);
    leftRear = clampNan(leftRear, 0.5f, 1.0f);
    rightRear = clampNan(rightRear, 0.5f, 1.0f);
    os::ScopedLock lock(mSoundLock);
    mSpeakerFraction[0] = leftFront;
    mSpeakerFraction[1] = rightFront;
    mSpeakerFraction[2] = leftRear;
    mSpeakerFraction[3] = rightRear;
    // These ranges keep the speakers in strict order around the circle, so no divisor in
    // getSpeakerPairWeights can be zero. A left front fraction of 0 would land on the centre at
    // 1024 and is held at 1023.
    mSpeakerAngle[0] = clampInt(-1024 - int32_t((1.0f - leftFront) * -2048.0f), 0, 1023);
    mSpeakerAngle[1] = clampInt(1024 - int32_t(rightFront * -2048.0f), 1025, 2047);
    mSpeakerAngle[2] = clampInt(3072 - int32_t((1.0f - leftRear) * -2048.0f), 3072, 4095);
    mSpeakerAngle[3] = clampInt(1024 - int32_t(rightRear * -2048.0f), 2048, 3071);
    for (uint32_t i = 0; i < 4; ++i) {
        const float a = float(mSpeakerAngle[i]) * (1.0f / 2048.0f) * kPi;
        // The centre angle of 1024 maps to (0, 0, 1), and left speakers get a negative x.
        mSpeakerDir[i][0] = -std::cos(a);
        mSpeakerDir[i][1] = 0.0f;
        mSpeakerDir[i][2] = std::sin(a);
    }
}

// Splits a direction between the two speakers around it, with weights that add up to 1. Only those
// two entries are written, so the caller must clear the rest. The angle is expected in 0 to 4095.
void sSound::getSpeakerPairWeights(float* levels, int32_t a) const {
    const int32_t lf = mSpeakerAngle[0], rf = mSpeakerAngle[1];
    const int32_t lr = mSpeakerAngle[2], rr = mSpeakerAngle[3];
    if (lf < a && a <= 1024) {
        const float t = float(a - lf) / float(1024 - lf);
        levels[kCentre] = t;
        levels[kFrontLeft] = 1.0f - t;
    } else if (1024 < a && a <= rf) {
        const float t = float(a - 1024) / float(rf - 1024);
        levels[kFrontRight] = t;
        levels[kCentre] = 1.0f - t;
    } else if (rf < a && a <= rr) {
        const float t = float(a - rf) / float(rr - rf);
        levels[kSurroundRight] = t;
        levels[kFrontRight] = 1.0f - t;
    } else if (rr < a && a <= lr) {
        const float t = float(a - rr) / float(lr - rr);
        levels[kSurroundLeft] = t;
        levels[kSurroundRight] = 1.0f - t;
    } else {
        // The arc from left rear to left front crosses the 4095 to 0 wrap, so angles are rotated
        // to make it continuous. With the default speakers and a = 0, the shifted values are 3072,
        // 3754 for left front and 2844 for left rear, so t = 682 / 910, about 0.75 to the left
        // surround.
        auto shift = [](int32_t x) { return (x - 1024) & 0xFFF; };
        const float t = float(shift(a) - shift(lf)) / float(shift(lr) - shift(lf));
        levels[kSurroundLeft] = t;
        levels[kFrontLeft] = 1.0f - t;
    }
}

float sSound::correctionFor(float level) {
    const float scaled = level * 127.0f;
    // Levels outside 0-1 (and non-finite ones) read the table's ends.
    if (!(scaled >= 0.0f)) return correctionTable()[0];
    if (scaled >= float(kCorrectionTableSize - 1)) return correctionTable()[kCorrectionTableSize - 1];
    // Truncates to the entry below: level 0.5 scales to 63.5 and reads entry 63, about 0.105.
    // Levels 0 and 1 get no correction, so the curve lifts the middle and leaves the ends.
    return correctionTable()[uint32_t(scaled)];
}

void sSound::correctLevels(float* levels, uint32_t percent, float ratio) const {
    if (!mCorrectVolume) return;
    // Decided from the centre level before correction. With any centre signal the entries up to
    // kCentre are scaled by 1.0 at 0 percent, 0.91 at 50 and 0.82 at 100; without one they keep
    // their level.
    const float k = levels[kCentre] == 0.0f ? 1.0f : (1.0f - float(percent) * 0.01f) * 0.18f + 0.82f;
    for (uint32_t i = 0; i < 6; ++i) {
        levels[i] = levels[i] + correctionFor(levels[i]) * ratio;
        if (i <= kCentre) levels[i] *= k;
    }
}

// --- faders --------------------------------------------------------------------------------------

sSound::ReverbFader* sSound::getReverbFader(uint32_t reverb) {
    return mpFaders && reverb < 4 ? &mpFaders->reverb[reverb] : nullptr;
}

sSound::EqFader* sSound::getEqFader(uint32_t fader) {
    return mpFaders && fader < 9 ? &mpFaders->eq[fader] : nullptr;
}

namespace {

// Restarts the fader from zero elapsed time, even if a fade is already running. A null fader,
// which is what an index out of range gives, is ignored.
template <class Fader>
void startFade(Fader* f, int32_t presetId, float durationMs) {
    if (!f) return;
    f->mEntry = presetId;
    // A NaN or infinite duration becomes 0; negative values pass through.
    f->mDuration = std::isfinite(durationMs) ? durationMs : 0.0f;
    f->mElapsed = 0.0f;
    f->mState = 1;
}

}  // namespace

void sSound::startReverbFade(uint32_t reverb, int32_t presetId, float durationMs) {
    os::ScopedLock lock(mSoundLock);
    startFade(getReverbFader(reverb), presetId, durationMs);
}

void sSound::startEqFade(uint32_t fader, int32_t presetId, float durationMs) {
    os::ScopedLock lock(mSoundLock);
    startFade(getEqFader(fader), presetId, durationMs);
}

void sSound::stepFaders() {
    if (!mpFaders) return;
    // The held resource is a plain cResource, so its type is checked before the cast. If it is
    // absent or of another type, the faders are still stepped, with null.
    const auto* reverb = mpReverb && mpReverb->getDTI()->isKindOf(&rSoundReverb::DTI)
                             ? static_cast<const rSoundReverb*>(mpReverb)
                             : nullptr;
    const auto* eq = mpEQ && mpEQ->getDTI()->isKindOf(&rSoundEQ::DTI) ? static_cast<const rSoundEQ*>(mpEQ) : nullptr;
    for (ReverbFader& f : mpFaders->reverb) f.step(*this, reverb);
    for (EqFader& f : mpFaders->eq) f.step(*this, eq);
}
