#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "engine/sound/sound_bank.h"
#include "engine/sound/sound_memory_test_support.h"
#include "engine/sound/sound_native_voice.h"
#include "engine/sound/sound_resource_test_support.h"
#include "engine/sound/sound_rings.h"
#include "os/audio/audio_engine.h"
#include "os/time/clock.h"

namespace {

// Entries by number, for one request resource.
struct MapCatalog : sSound::RequestCatalog {
    std::map<int32_t, sSound::PlayEntry> entries;
    const sSound::PlayEntry* findEntry(const cResource*, int32_t number) const override {
        auto it = entries.find(number);
        return it == entries.end() ? nullptr : &it->second;
    }
};

std::vector<uint8_t> pcmRamp(uint32_t frames) {
    std::vector<uint8_t> out(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t s = int16_t((i + 1) * 64);
        std::memcpy(&out[i * 2], &s, 2);
    }
    return out;
}

sSound::Setup manualSetup() {
    sSound::Setup s;
    s.createNative = false;
    s.startThreads = false;
    return s;
}

class SoundRings : public soundtest::SoundResourceTest {
protected:
    void SetUp() override {
        SoundResourceTest::SetUp();
        mRequest = mManager->createNamed(&rSoundBank::DTI, "test\\request", 0, 0);
        ASSERT_NE(mRequest, nullptr);
        mSound = std::make_unique<sSound>(manualSetup());
        ASSERT_TRUE(mSound->isOperational());
        mSound->setRequestCatalog(&mCatalog);
    }
    void TearDown() override {
        mSound.reset();
        if (mRequest) mRequest->release();
        SoundResourceTest::TearDown();
    }
    // The sound system again, on a manual engine with the memory sink: its native system, null
    // when it is not ready.
    sSound::NativeSystemAudio* useMemorySound() {
        mSound.reset();
        audio::EngineSettings engine;
        mSound = soundtest::makeMemorySound(engine);
        mSound->setRequestCatalog(&mCatalog);
        return soundtest::readyNative(*mSound);
    }
    // A playable entry (record-only voices: no native layer).
    sSound::PlayEntry& entry(int32_t number, int32_t next = -1) {
        sSound::PlayEntry& e = mCatalog.entries[number];
        e.number = number;
        e.nextNo = next;
        e.sample = {mData.data(), uint32_t(mData.size()), 1, 0, 0, true};
        return e;
    }
    void frame() {
        mSound->updateFrame(16.0f, false);
        mSound->stepUpdate();
    }
    uint32_t liveVoices() {
        uint32_t n = 0;
        for (uint32_t i = 0; i < sSound::kSeVoiceCount; ++i) n += sSound::isLive(*mSound->getSeVoice(i));
        return n;
    }

    cResource* mRequest = nullptr;
    MapCatalog mCatalog;
    std::vector<uint8_t> mData = pcmRamp(64);
    std::unique_ptr<sSound> mSound;
};

TEST_F(SoundRings, FullRingDropsTheLastRequestWithoutAReference) {
    const int32_t before = mRequest->getRefCount();
    for (int i = 0; i < 128; ++i) mSound->playRequest(mRequest, 99, i);
    EXPECT_EQ(mSound->getPendingRequestCount(), 127u);
    EXPECT_EQ(mRequest->getRefCount(), before + 127);
    frame();
    EXPECT_EQ(mSound->getPendingRequestCount(), 0u);
    EXPECT_EQ(mRequest->getRefCount(), before);
    // The stream ring holds 31.
    for (int i = 0; i < 40; ++i) mSound->playStream(mRequest, 1, i);
    EXPECT_EQ(mSound->getPendingStreamRequestCount(), 31u);
    frame();
    EXPECT_EQ(mSound->getPendingStreamRequestCount(), 0u);
    EXPECT_EQ(mRequest->getRefCount(), before);
}

TEST_F(SoundRings, RequestsAreProcessedOnlyAfterPublishingAndInOrder) {
    for (int32_t n = 0; n < 5; ++n) entry(n);
    static std::vector<uintptr_t> order;
    order.clear();
    auto record = +[](sSound::Voice**, uintptr_t arg) { order.push_back(arg); };
    for (int32_t n = 4; n >= 0; --n) mSound->playRequest(mRequest, n, 7, record, uintptr_t(n));
    mSound->stepUpdate();  // not published yet
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(mSound->getPublishedRequestCount(), 0u);
    mSound->updateFrame(16.0f, false);
    EXPECT_EQ(mSound->getPublishedRequestCount(), 5u);
    mSound->stepUpdate();
    EXPECT_EQ(order, (std::vector<uintptr_t>{4, 3, 2, 1, 0}));
    EXPECT_EQ(liveVoices(), 5u);
}

TEST_F(SoundRings, StopMatchesByResourceNumberAndHandle) {
    entry(1);
    entry(2);
    for (int32_t h = 0; h < 3; ++h) {
        mSound->playRequest(mRequest, 1, h);
        mSound->playRequest(mRequest, 2, h);
    }
    frame();
    ASSERT_EQ(liveVoices(), 6u);
    mSound->stopRequest(mRequest, 2, 1, 0);  // one voice
    frame();
    EXPECT_EQ(liveVoices(), 5u);
    mSound->stopRequest(mRequest, -1, 0, 0);  // handle 0: both numbers
    frame();
    EXPECT_EQ(liveVoices(), 3u);
    mSound->stopRequest(nullptr, -1, -1, 0);  // everything
    frame();
    EXPECT_EQ(liveVoices(), 0u);
}

// Clearing the system stops every voice at once (no frame needed) and drops the queued requests
// with the references they hold; the voices then take new requests.
TEST_F(SoundRings, ClearAllStopsEveryVoiceAndDropsQueuedRequests) {
    entry(1);
    entry(2);
    const int32_t before = mRequest->getRefCount();
    for (int32_t h = 0; h < 3; ++h) mSound->playRequest(mRequest, 1, h);
    frame();
    ASSERT_EQ(liveVoices(), 3u);
    mSound->playRequest(mRequest, 2, 9);  // queued, not yet published
    mSound->playStream(mRequest, 1, 9);
    mSound->updateFrame(16.0f, false);
    mSound->playRequest(mRequest, 2, 10);  // one published, one only posted
    ASSERT_EQ(mSound->getPendingRequestCount(), 2u);
    ASSERT_EQ(mSound->getPublishedRequestCount(), 1u);
    ASSERT_GT(mRequest->getRefCount(), before);

    mSound->clearAll();
    EXPECT_EQ(liveVoices(), 0u);
    EXPECT_EQ(mSound->getPendingRequestCount(), 0u);
    EXPECT_EQ(mSound->getPublishedRequestCount(), 0u);
    EXPECT_EQ(mSound->getPendingStreamRequestCount(), 0u);
    EXPECT_EQ(mRequest->getRefCount(), before);
    frame();  // nothing queued before the clear comes back
    EXPECT_EQ(liveVoices(), 0u);

    mSound->playRequest(mRequest, 2, 11);
    frame();
    EXPECT_EQ(liveVoices(), 1u);
}

TEST_F(SoundRings, DispatchTableIgnoresUnknownKindsAndAppliesParameters) {
    entry(3);
    mSound->playRequest(mRequest, 3, 1);
    frame();
    const uint32_t kinds[] = {0, sSound::kPlayBankItem, 9, 200};
    for (uint32_t kind : kinds) mSound->postRequest(mRequest, -1, -1, nullptr, 0, kind, 0, nullptr, 0, 0);
    frame();
    EXPECT_EQ(liveVoices(), 1u);
    mSound->setRequestPan(mRequest, 3, 1, 100, 0);
    mSound->setRequestPan(mRequest, 3, 2, 20, 0);  // another handle: no voice
    frame();
    int32_t pan = -2;
    for (uint32_t i = 0; i < sSound::kSeVoiceCount; ++i)
        if (sSound::isLive(*mSound->getSeVoice(i))) pan = mSound->getSeVoice(i)->mPanAngle;
    EXPECT_EQ(pan, 100);
}

TEST_F(SoundRings, LinkedEntriesPlayOnceEachUpToTheLinkLimit) {
    entry(5, 5);  // links to itself
    mSound->playRequest(mRequest, 5, 0);
    frame();
    EXPECT_EQ(liveVoices(), 1u);
    mSound->stopRequest(nullptr, -1, -1, 0);
    frame();
    for (int32_t n = 100; n < 300; ++n) entry(n, n + 1 < 300 ? n + 1 : -1).priority = 10;
    mSound->playRequest(mRequest, 100, 0);
    frame();
    EXPECT_EQ(liveVoices(), 128u);
    mSound->stopRequest(nullptr, -1, -1, 0);
    frame();
    // With a limit below the voice count the walk's end shows: passes 0 to the limit.
    for (uint32_t limit : {9u, 0u, 40u}) {
        mSound->mSeLinkMax = limit;
        mSound->playRequest(mRequest, 100, 0);
        frame();
        EXPECT_EQ(liveVoices(), limit + 1) << limit;
        mSound->stopRequest(nullptr, -1, -1, 0);
        frame();
    }
}

// The voice playing request number n (the first one), or null.
const sSound::SeVoice* voiceOf(sSound& sound, const cResource* request, int32_t n) {
    for (uint32_t i = 0; i < sSound::kSeVoiceCount; ++i)
        if (sound.matchesRequest(i, request, n, -1)) return sound.getSeVoice(i);
    return nullptr;
}

TEST_F(SoundRings, StopPauseAndParameterRequestsFollowLinksOnlyWhenAsked) {
    entry(1, 2);
    entry(2, -1);
    using Post = void (*)(sSound&, cResource*, uint32_t);
    using Hit = bool (*)(const sSound::SeVoice*);
    struct Case {
        const char* what;
        Post post;
        Hit hit;
    } cases[] = {
        {"stop", [](sSound& s, cResource* r, uint32_t f) { s.stopRequest(r, 1, -1, f); },
         [](const sSound::SeVoice* v) { return v == nullptr; }},
        {"pause", [](sSound& s, cResource* r, uint32_t f) { s.pauseRequest(r, 1, -1, f); },
         [](const sSound::SeVoice* v) { return (v->mPauseFlags & sSound::kPauseByRequest) != 0; }},
        {"pan", [](sSound& s, cResource* r, uint32_t f) { s.setRequestPan(r, 1, -1, 40, f); },
         [](const sSound::SeVoice* v) { return v->mPanAngle == 40; }},
        {"priority", [](sSound& s, cResource* r, uint32_t f) { s.setRequestPriority(r, 1, -1, 99, f); },
         [](const sSound::SeVoice* v) { return v->mPriority == 99; }},
    };
    for (const Case& c : cases) {
        for (uint32_t follow : {0u, 1u}) {
            mSound->playRequest(mRequest, 1, 0);  // starts entry 1, and entry 2 through its link
            frame();
            ASSERT_EQ(liveVoices(), 2u) << c.what;
            c.post(*mSound, mRequest, follow);
            frame();
            EXPECT_TRUE(c.hit(voiceOf(*mSound, mRequest, 1))) << c.what << " " << follow;
            const sSound::SeVoice* second = voiceOf(*mSound, mRequest, 2);
            EXPECT_EQ(second == nullptr ? c.hit(nullptr) : c.hit(second), follow == 1) << c.what << " " << follow;
            mSound->stopRequest(nullptr, -1, -1, 0);
            frame();
        }
    }
    // Resume clears the pause of the linked voices too.
    mSound->playRequest(mRequest, 1, 0);
    frame();
    mSound->pauseRequest(mRequest, 1, -1, 1);
    frame();
    mSound->resumeRequest(mRequest, 1, -1, 1);
    frame();
    for (int32_t n : {1, 2}) EXPECT_EQ(voiceOf(*mSound, mRequest, n)->mPauseFlags & sSound::kPauseByRequest, 0u) << n;
}

TEST_F(SoundRings, GroupEntriesStopOrReleaseTheirGroup) {
    entry(3).groupKey[0] = 4;
    entry(3).groupKey[1] = 9;  // the enders leave this key open (-1): any value matches
    entry(6).groupKey[0] = 5;  // another group
    sSound::PlayEntry& stop = entry(4);
    stop.type = sSound::PlayEntry::kTypeStop;
    stop.groupKey[0] = 4;
    sSound::PlayEntry& release = entry(5);
    release.type = sSound::PlayEntry::kTypeRelease;
    release.groupKey[0] = 4;
    for (int32_t ender : {4, 5}) {
        mSound->playRequest(mRequest, 3, 0);
        mSound->playRequest(mRequest, 3, 1);
        mSound->playRequest(mRequest, 6, 0);
        frame();
        ASSERT_EQ(liveVoices(), 3u);
        mSound->playRequest(mRequest, ender, -1);  // any handle of the group
        frame();
        // Not yet started on a native voice: released voices are stopped as well.
        EXPECT_EQ(liveVoices(), 1u) << ender;
        EXPECT_NE(voiceOf(*mSound, mRequest, 6), nullptr) << ender;
        mSound->stopRequest(nullptr, -1, -1, 0);
        frame();
    }
}

TEST_F(SoundRings, GroupLimitRefusesOrStealsTheOldest) {
    for (uint8_t steal : {uint8_t(0), uint8_t(1)}) {
        sSound::PlayEntry& e = entry(7);
        e.groupLimit = 2;
        e.groupKey[0] = 4;
        e.stealFlag = steal;
        // Callbacks also run every frame: keep each voice once.
        static std::set<uintptr_t> started;
        started.clear();
        auto record = +[](sSound::Voice**, uintptr_t arg) { started.insert(arg); };
        for (uintptr_t k = 0; k < 3; ++k) {
            mSound->playRequest(mRequest, 7, 0, record, k);
            frame();
        }
        std::set<uintptr_t> expected = {0, 1};
        if (steal) expected.insert(2);
        EXPECT_EQ(started, expected) << int(steal);
        EXPECT_EQ(liveVoices(), 2u) << int(steal);
        // The callbacks of the next frame name the voices left: the oldest one was taken.
        started.clear();
        frame();
        EXPECT_EQ(started, (steal ? std::set<uintptr_t>{1, 2} : std::set<uintptr_t>{0, 1})) << int(steal);
        mSound->stopRequest(nullptr, -1, -1, 0);
        frame();
    }
}

TEST_F(SoundRings, GroupLimitStealsTheLowestPriorityBeforeTheOldest) {
    // Two entries of one group: 7 at priority 40, 8 at 30; a limit of 2 and the steal flag.
    for (int32_t n : {7, 8}) {
        sSound::PlayEntry& e = entry(n);
        e.groupLimit = 2;
        e.groupKey[0] = 4;
        e.stealFlag = 1;
        e.priority = n == 7 ? 40 : 30;
    }
    static std::set<uintptr_t> live;
    live.clear();
    auto record = +[](sSound::Voice**, uintptr_t arg) { live.insert(arg); };
    mSound->playRequest(mRequest, 7, 0, record, 0);
    frame();
    mSound->playRequest(mRequest, 8, 0, record, 1);
    frame();
    mSound->playRequest(mRequest, 7, 0, record, 2);
    frame();
    live.clear();
    frame();
    EXPECT_EQ(live, (std::set<uintptr_t>{0, 2}));  // the newer voice at 30 went, not the older at 40
    EXPECT_EQ(voiceOf(*mSound, mRequest, 8), nullptr);
}

TEST_F(SoundRings, SameFramePriorityRequestLetsThePlaySteal) {
    for (int32_t n = 0; n < 128; ++n) entry(n).priority = 50;
    for (int32_t n = 0; n < 128; ++n) {
        mSound->playRequest(mRequest, n, 0);
        if (n == 63) frame();  // one ring holds 127
    }
    frame();
    ASSERT_EQ(liveVoices(), 128u);
    entry(500).priority = 50;
    entry(500).stealFlag = 2;  // only a flag of 1 lets an equal priority steal
    mSound->playRequest(mRequest, 500, 9);
    frame();
    auto count500 = [&] {
        uint32_t n = 0;
        for (uint32_t i = 0; i < sSound::kSeVoiceCount; ++i) n += mSound->matchesRequest(i, mRequest, 500, 9);
        return n;
    };
    EXPECT_EQ(count500(), 0u);  // equal priority, no steal flag
    EXPECT_TRUE(mSound->matchesRequest(0, mRequest, 0, 0));
    mSound->playRequest(mRequest, 500, 9);
    mSound->setRequestPriority(mRequest, 500, 9, 60, 0);
    frame();
    EXPECT_EQ(count500(), 1u);
    EXPECT_FALSE(mSound->matchesRequest(0, mRequest, 0, 0));  // the oldest was taken
}

TEST_F(SoundRings, GamePauseDiscardsRequestsAndResumesOnlyWhatItPaused) {
    entry(1);
    mSound->playRequest(mRequest, 1, 1);
    mSound->playRequest(mRequest, 1, 2);
    frame();
    mSound->postRequest(mRequest, 1, 2, nullptr, 0, sSound::kPause, 0, nullptr, 0, 0);
    frame();
    mSound->updateFrame(16.0f, true);
    mSound->playRequest(mRequest, 1, 3);  // posted during the pause: lost
    mSound->updateFrame(16.0f, true);
    mSound->stepUpdate();
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(mSound->getSeVoice(i)->mState, 2) << i;
        EXPECT_NE(mSound->getSeVoice(i)->mPauseFlags & sSound::kPauseWithGame, 0u) << i;
    }
    EXPECT_EQ(mSound->getPendingRequestCount(), 0u);
    mSound->updateFrame(16.0f, false);
    mSound->stepUpdate();
    EXPECT_EQ(mSound->getSeVoice(0)->mState, 1);
    EXPECT_EQ(mSound->getSeVoice(1)->mState, 2);  // also paused by its request
    EXPECT_EQ(liveVoices(), 2u);
}

TEST_F(SoundRings, RequestPlaysThroughToTheMemorySink) {
    soundtest::ScopedVirtualClock virtualTime;
    os::VirtualClock& clock = virtualTime.clock;
    auto* native = useMemorySound();
    ASSERT_NE(native, nullptr);
    entry(1).volumeDb = -6.0f;
    mSound->playRequest(mRequest, 1, 0);
    frame();
    ASSERT_EQ(mSound->getSeVoice(0)->mState, 1);
    native->getEngine()->render(audio::kQuantumFrames);
    const std::vector<float> out = native->getEngine()->takeMemoryOutput();
    ASSERT_GE(out.size(), size_t(70 * 2));
    // Unpositioned mono at pan 64 sits straight ahead: all of it in the centre, which the
    // down-mix sends to both sides at -3 dB. Volume -6 dB: 10^(-6/20) = 0.50118723.
    const float gain = 0.50118723f * sSound::kDefaultDownMixGain;
    for (uint32_t i = 0; i < 64; ++i) {
        const float sample = float((i + 1) * 64) / 32768.0f;
        EXPECT_NEAR(out[i * 2], sample * gain, 1e-6f) << i;
        EXPECT_NEAR(out[i * 2 + 1], sample * gain, 1e-6f) << i;
    }
    EXPECT_EQ(out[64 * 2], 0.0f);
    EXPECT_EQ(out[69 * 2 + 1], 0.0f);
    frame();  // ran out, but no time has passed since its start: still playing
    EXPECT_EQ(mSound->getSeVoice(0)->mState, 1);
    clock.advanceMs(1);
    frame();  // ran out: freed
    EXPECT_EQ(mSound->getSeVoice(0)->mState, 0);
}

// A manual engine renders through the sound system on the calling thread, exactly the frames
// asked for; a voice ends only by what was rendered, however much real time passes.
TEST_F(SoundRings, RenderOutputRendersAManualEngineOnTheCallingThread) {
    soundtest::ScopedVirtualClock virtualTime;
    auto* native = useMemorySound();
    ASSERT_NE(native, nullptr);
    entry(1);
    mSound->playRequest(mRequest, 1, 0);
    frame();
    ASSERT_EQ(mSound->getSeVoice(0)->mState, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(native->getEngine()->framesRendered(), 0u);
    for (const uint32_t frames : {800u, 1u, 799u}) {
        const uint64_t before = native->getEngine()->framesRendered();
        mSound->renderOutput(frames);
        EXPECT_EQ(native->getEngine()->framesRendered(), before + frames);
    }
    const std::vector<float> out = native->getEngine()->takeMemoryOutput();
    ASSERT_EQ(out.size(), size_t(1600 * 2));
    EXPECT_NE(out[0], 0.0f);
    EXPECT_EQ(out[64 * 2], 0.0f);  // the sound's 64 frames are over
    virtualTime.clock.advanceMs(1);
    frame();
    EXPECT_EQ(mSound->getSeVoice(0)->mState, 0);
}

TEST_F(SoundRings, PositionedRequestStartsAfterItsDelayAtItsAngle) {
    soundtest::ScopedVirtualClock virtualTime;
    os::VirtualClock& clock = virtualTime.clock;
    auto* native = useMemorySound();
    ASSERT_NE(native, nullptr);
    entry(1).startDelay = 20;
    const float right[3] = {1.0f, 0.0f, 0.0f};  // angle 2048: front right and surround right
    mSound->playRequestAt(mRequest, 1, 0, right);
    frame();
    const sSound::SeVoice* v = mSound->getSeVoice(0);
    ASSERT_EQ(v->mState, 1);
    EXPECT_EQ(v->mPositionMode, 1);
    EXPECT_EQ(v->mpNative, nullptr);
    native->getEngine()->render(audio::kQuantumFrames);
    for (float s : native->getEngine()->takeMemoryOutput()) ASSERT_EQ(s, 0.0f);  // still waiting
    clock.advanceMs(19);
    frame();
    EXPECT_EQ(v->mpNative, nullptr);
    clock.advanceMs(1);
    frame();
    ASSERT_NE(v->mpNative, nullptr);
    native->getEngine()->render(audio::kQuantumFrames);
    const std::vector<float> out = native->getEngine()->takeMemoryOutput();
    // FR = 1 - 683/910, SR = 683/910; the down-mix adds SR at -3 dB to the right side only.
    const float gain = 227.0f / 910.0f + 683.0f / 910.0f * sSound::kDefaultDownMixGain;
    for (uint32_t i = 0; i < 64; ++i) {
        const float sample = float((i + 1) * 64) / 32768.0f;
        EXPECT_EQ(out[i * 2], 0.0f) << i;
        EXPECT_NEAR(out[i * 2 + 1], sample * gain, 1e-6f) << i;
    }
}

TEST_F(SoundRings, GameThreadPostsReachTheRunningUpdateThread) {
    mSound.reset();
    sSound::Setup setup;
    setup.createNative = false;
    mSound = std::make_unique<sSound>(setup);
    mSound->setRequestCatalog(&mCatalog);
    for (int32_t n = 0; n < 20; ++n) entry(n);
    for (int32_t n = 0; n < 20; ++n) {
        mSound->playRequest(mRequest, n, n);
        mSound->updateFrame(16.0f, false);
    }
    auto started = [&] {
        os::ScopedLock lock(mSound->getSoundLock());
        uint32_t n = 0;
        for (uint32_t i = 0; i < sSound::kSeVoiceCount; ++i) n += mSound->getSeVoice(i)->mState == 1;
        return n;
    };
    // Bounded wait for the update thread (no timing assertion).
    for (int i = 0; i < 4000 && started() < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(started(), 20u);
    mSound.reset();  // joins both threads
}

TEST_F(SoundRings, MatchModesDecideWhichVoicesAnEnderTakes) {
    cResource* other = mManager->createNamed(&rSoundBank::DTI, "test\\other", 0, 0);
    ASSERT_NE(other, nullptr);
    // Voices of group key 4: entry 20 keys only (mode 1), 21 all keys (mode 0), 22 keys and handle.
    const int32_t modes[3] = {1, 0, 2};
    for (int32_t n : {20, 21, 22}) {
        entry(n).groupKey[0] = 4;
        entry(n).matchMode = modes[n - 20];
    }
    struct Who {
        cResource* resource;
        int32_t number, handle;
    };
    const Who a{mRequest, 20, 1}, b{other, 20, 2}, c{other, 21, 1}, d{mRequest, 22, 2};
    const Who all[4] = {a, b, c, d};
    for (int32_t n : {30, 31, 32}) {
        sSound::PlayEntry& e = entry(n);
        e.type = sSound::PlayEntry::kTypeStop;
        e.groupKey[0] = 4;
        e.matchMode = n - 30;
    }
    // Enders are played through this test's own request. A voice of mode 0 (C) is always matched
    // on all five: another request's voice is never taken.
    struct Case {
        int32_t ender, handle;
        bool taken[4];  // A, B, C, D
    } cases[] = {
        {30, -1, {true, false, false, true}},   // all keys: this request's voices
        {30, 1, {true, false, false, false}},   // and the handle
        {31, 1, {true, true, false, true}},     // keys only: the handle does not count
        {31, -1, {true, true, false, true}},
        {32, 1, {true, false, false, false}},   // keys and the handle, of any request
        {32, -1, {true, true, false, true}},
    };
    for (const Case& k : cases) {
        for (const Who& w : all) mSound->playRequest(w.resource, w.number, w.handle);
        frame();
        ASSERT_EQ(liveVoices(), 4u) << k.ender;
        mSound->playRequest(mRequest, k.ender, k.handle);
        frame();
        for (int i = 0; i < 4; ++i) {
            bool live = false;
            for (uint32_t v = 0; v < sSound::kSeVoiceCount; ++v)
                live |= mSound->matchesRequest(v, all[i].resource, all[i].number, all[i].handle);
            EXPECT_EQ(live, !k.taken[i]) << "ender " << k.ender << " handle " << k.handle << " voice " << "ABCD"[i];
        }
        mSound->stopRequest(nullptr, -1, -1, 0);
        frame();
    }
    other->release();
}

TEST_F(SoundRings, EntryValuesReachTheVoiceWithinTheirRanges) {
    struct Case {
        const char* name;
        float reverbDb;
        int32_t externalEq, reverbEq;
        float doppler, spread;
        float reverb;  // what the voice keeps
        int32_t keptEq, keptReverbEq;
        float keptDoppler, keptSpread;
    } cases[] = {
        {"inside", -40.0f, 3, 2, 7.5f, 3.0f, 0.01f, 3, 2, 7.5f, 3.0f},
        {"beyond", -61.0f, 4, 4, 50.0f, std::nanf(""), 0.0f, -1, -1, 40.0f, 0.0f},
        {"below", -96.0f, -1, -1, -3.0f, INFINITY, 0.0f, -1, -1, 0.0f, 0.0f},
    };
    for (const Case& k : cases) {
        sSound::PlayEntry& e = entry(40);
        e.reverbDb = k.reverbDb;
        e.externalEq = k.externalEq;
        e.reverbEq = k.reverbEq;
        e.dopplerScale = k.doppler;
        e.spreadDistance = k.spread;
        mSound->playRequest(mRequest, 40, 0);
        frame();
        const sSound::SeVoice* v = voiceOf(*mSound, mRequest, 40);
        ASSERT_NE(v, nullptr) << k.name;
        EXPECT_NEAR(v->mReverbSend, k.reverb, 1e-7f) << k.name;
        EXPECT_EQ(v->mExternalEq, k.keptEq) << k.name;
        EXPECT_EQ(v->mReverbEq, k.keptReverbEq) << k.name;
        EXPECT_EQ(v->mDopplerScale, k.keptDoppler) << k.name;
        EXPECT_EQ(v->mSpreadDistance, k.keptSpread) << k.name;
        mSound->stopRequest(nullptr, -1, -1, 0);
        frame();
    }
}

TEST_F(SoundRings, EntryLfeCentreAndChannelsReachTheVoice) {
    sSound::PlayEntry& e = entry(46);
    e.centrePercent = 50;
    e.lfeDb = 10.0f;  // 3.16: more than a send may carry
    e.lfeCurve = 7;
    e.sample.channels = 2;
    mSound->playRequest(mRequest, 46, 0);
    frame();
    const sSound::SeVoice* v = voiceOf(*mSound, mRequest, 46);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mCentrePercent, 50);
    EXPECT_EQ(v->mLfeSend, sSound::Voice::kMaxSend);
    EXPECT_EQ(v->mVoiceCurve, 7);
    EXPECT_EQ(v->mChannels, 2u);
}

TEST_F(SoundRings, GroupLimitStealsTheOldestWhereverItSits) {
    sSound::PlayEntry& e = entry(47);
    e.matchMode = 1;
    e.groupKey[0] = 8;
    e.groupLimit = 2;
    e.stealFlag = 1;
    mSound->playRequest(mRequest, 47, 1);  // voice 0
    frame();
    mSound->playRequest(mRequest, 47, 2);  // voice 1
    frame();
    mSound->stopRequest(mRequest, 47, 1, 0);
    frame();
    mSound->playRequest(mRequest, 47, 3);  // voice 0 again, now the newest
    frame();
    mSound->playRequest(mRequest, 47, 4);
    frame();
    EXPECT_FALSE(mSound->matchesRequest(1, mRequest, 47, 2));  // the oldest went
    EXPECT_TRUE(mSound->matchesRequest(0, mRequest, 47, 3));
    EXPECT_EQ(liveVoices(), 2u);
}

TEST_F(SoundRings, SubKindsPlaceTheVoiceAndKeepFinitePositions) {
    entry(41).panAngle = -1;
    struct Case {
        uint32_t subKind;
        float where[5];
        int32_t mode;
        float position[3];
        int32_t pan;
    } cases[] = {
        {0, {1, 2, 3, 0, 0}, 0, {0, 0, 0}, 64},  // no position: the centre pan
        {1, {1, 2, 3, 0, 0}, 1, {1, 2, 3}, -1},
        {3, {4, 5, 6, 0, 0}, 1, {4, 5, 6}, -1},  // other sub-kinds: a world position
        {1, {std::nanf(""), INFINITY, -7, 0, 0}, 1, {0, 0, -7}, -1},
    };
    for (const Case& k : cases) {
        mSound->postRequest(mRequest, 41, 0, k.where, 0, sSound::kPlay, k.subKind, nullptr, 0, 0);
        frame();
        const sSound::SeVoice* v = voiceOf(*mSound, mRequest, 41);
        ASSERT_NE(v, nullptr) << k.subKind;
        EXPECT_EQ(v->mPositionMode, k.mode) << k.subKind;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(v->mPosition[c], k.position[c]) << k.subKind << " " << c;
        EXPECT_EQ(v->mPanAngle, k.pan) << k.subKind;
        mSound->stopRequest(nullptr, -1, -1, 0);
        frame();
    }
}

TEST_F(SoundRings, StartNeedsSampleBytesAndAMinimumDurationHoldsItsOwnEntry) {
    entry(42).sample.bytes = 0;  // data but no bytes
    mSound->playRequest(mRequest, 42, 0);
    frame();
    EXPECT_EQ(liveVoices(), 0u);
    // A voice that must live 500 ms and has not begun refuses a second play of its entry in the
    // same frame (the first record of a selection is not another record of the first play).
    entry(43).minDuration = 500;
    mSound->playRequest(mRequest, 43, 0);
    mSound->playRequest(mRequest, 43, 0);
    frame();
    EXPECT_EQ(liveVoices(), 1u);
    EXPECT_EQ(voiceOf(*mSound, mRequest, 43)->mMinDuration, 500);
}

TEST_F(SoundRings, GroupLimitNeverStealsAHigherPriority) {
    for (int32_t n : {44, 45}) {
        sSound::PlayEntry& e = entry(n);
        e.groupLimit = 1;
        e.groupKey[0] = 6;
        e.stealFlag = 1;
        e.priority = n == 44 ? 60 : 40;
    }
    mSound->playRequest(mRequest, 44, 0);
    frame();
    mSound->playRequest(mRequest, 45, 0);  // lower priority, steal flag or not
    frame();
    EXPECT_NE(voiceOf(*mSound, mRequest, 44), nullptr);
    EXPECT_EQ(voiceOf(*mSound, mRequest, 45), nullptr);
    mSound->stopRequest(nullptr, -1, -1, 0);
    frame();
    mSound->playRequest(mRequest, 45, 0);
    frame();
    mSound->playRequest(mRequest, 44, 0);  // higher: takes the place
    frame();
    EXPECT_EQ(voiceOf(*mSound, mRequest, 45), nullptr);
    EXPECT_NE(voiceOf(*mSound, mRequest, 44), nullptr);
}

TEST_F(SoundRings, AFullPoolGivesAVoiceStoppedInTheSameFrame) {
    for (int32_t n = 0; n < 128; ++n) entry(n).priority = 50;
    for (int32_t n = 0; n < 128; ++n) {
        mSound->playRequest(mRequest, n, 0);
        if (n == 63) frame();
    }
    frame();
    ASSERT_EQ(liveVoices(), 128u);
    entry(600).priority = 10;  // too low to steal anything
    mSound->stopRequest(mRequest, 5, -1, 0);
    mSound->playRequest(mRequest, 600, 0);
    frame();
    EXPECT_NE(voiceOf(*mSound, mRequest, 600), nullptr);
    EXPECT_EQ(voiceOf(*mSound, mRequest, 5), nullptr);
    EXPECT_EQ(liveVoices(), 128u);
}

}  // namespace
