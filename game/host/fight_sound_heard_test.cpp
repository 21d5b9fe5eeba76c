// The sounds of a fight and of a coin as the mixer renders them: the booted game flow requests
// them, the host's sound pass plays them on the sound system with the default data set's common
// bank, and the mixer's memory output carries them. A round's announcer voice and its "fight"
// voice, a landed blow's hit sound, a guarded blow's guard sound, the knock-out sounds and the coin
// sound in the attract loop each start a live voice of their number on their handle in the frame
// of the request, and the next frames' output is loud (where the frame before was silent, but for
// the knock-out, which comes while its blow's hit sound rings). The music stream is not
// loaded, so every sample comes from the sound effects; with it, a hit stands out of the music. Frames are stepped by hand: the sound
// system's threads are off and the mixer renders 800 frames (1/60 s) after every game frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/framework/resource_system.h"
#include "engine/sound/default_sound_manifest.h"
#include "engine/sound/sound_memory_test_support.h"
#include "engine/sound/sound_request.h"
#include "engine/sound/sound_stream_request.h"
#include "engine/sound/sound_system.h"
#include "game/host/game_sound_pass.h"
#include "game/logic/effects/round_announce.h"
#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/flow/battle_test_support.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/fight_script_test_support.h"
#include "game/logic/flow/game_task_test_support.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/runtime/sound_req.h"
#include "game/logic/state/game_state.h"
#include "os/audio/audio_engine.h"
#include "os/file/file_test_support.h"
#include "tools/datagen/generated_data_cache.h"
#include "tools/datagen/sound_data.h"

namespace fight_sound_heard {
namespace {

// One play the pass made, and the game frame it was made in.
struct Play {
    uint32_t frame;
    const cResource* bank;
    int32_t number, handle;
};

// The sound system's calls, passed on, with the plays written down.
class RecordingOut final : public EngineSoundOut {
public:
    uint32_t frame = 0;
    std::vector<Play> plays;

    void playRequest(cResource* bank, int32_t number, int32_t handle) override {
        plays.push_back({frame, bank, number, handle});
        EngineSoundOut::playRequest(bank, number, handle);
    }
};

constexpr uint16_t kHeavyKick = 0x0400, kRight = 0x0008;
constexpr uint32_t kFightFrames = 4000;
constexpr uint32_t kMixPerFrame = audio::kSampleRate / 60;
// A rendered frame counts as silent below this peak and as sounding above kLoud.
constexpr float kSilent = 1e-4f, kLoud = 0.02f;
constexpr uint16_t kHitCodes[] = {256, 257, 258, 259, 260, 261, 262, 263};
constexpr uint16_t kGuardCodes[] = {266, 267};
constexpr uint16_t kKnockOutHitCodes[] = {295, 296, 297, 298, 299, 300, 301, 302};

class FightSoundHeard : public game_task_test::BootedFlow {
protected:
    static void SetUpTestSuite() {
        sDir = new os::test::TempDir;
        std::string error;
        sGenerated = datagen::test::copyGeneratedData(sDir->path(), {&datagen::generateSoundData}, &error);
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(sGenerated);
        sResource::Setup setup;
        setup.rootDirectory = sDir->path().c_str();
        setup.processorCount = 1;
        setup.setEngineDirectory = false;
        mManager = std::make_unique<sResource>(sResource::kMinRingSize, setup);
        mCommon = mManager->getResource(&rSoundRequest::DTI, default_sound::kCommonRequestPath,
                                        sResource::kLoadNow);
        ASSERT_NE(mCommon, nullptr);
        mSound = soundtest::makeMemorySound(mEngine);
        ASSERT_TRUE(mSound->isOperational());
        mNative = soundtest::readyNative(*mSound);
        ASSERT_NE(mNative, nullptr);
        if (mWithMusic) {
            mMusic = mManager->getResource(&rSoundStreamRequest::DTI,
                                           default_sound::kMusicRequestPath, sResource::kLoadNow);
            ASSERT_NE(mMusic, nullptr);
        }
        if (mVoiceOf >= 0) {
            mVoices[mVoiceOf] = mManager->getResource(
                &rSoundRequest::DTI, default_sound::voiceRequestPath(uint32_t(mVoiceOf)).c_str(),
                sResource::kLoadNow);
            ASSERT_NE(mVoices[mVoiceOf], nullptr);
        }
        mPass.setBanks(mCommon, mVoices, mMusic);
        mPass.reset();
    }
    void TearDown() override {
        io().settings = GameSettingsBytes{};
        for (auto& side : io().play.side) side = HostPlaySide{};
        for (PadRaw& pad : io().pad_raw) pad = PadRaw{};
        gs().side_human[0] = gs().side_human[1] = 0;
        gs().player_work[0].human = gs().player_work[1].human = 0;
        gs().game_on = 0;
        gs().versus_flag = 0;
        mSound.reset();
        if (mCommon) mCommon->release();
        if (mMusic) mMusic->release();
        for (cResource* v : mVoices)
            if (v) v->release();
        mManager.reset();
        BootedFlow::TearDown();
    }

    // One game frame, the pass over its requests, one step of the sound system and 1/60 s of
    // mixer output; the frame's output peak is kept.
    void step(uint16_t sw0 = 0, uint16_t sw1 = 0) {
        io().pad_raw[0].held = flow_test::rawWord(sw0);
        io().pad_raw[1].held = flow_test::rawWord(sw1);
        frame();
        mOut.frame = uint32_t(mPeaks.size());
        mPass.run(io().sound, {io().settings.cfg_attract_sound, gs().game_on});
        mSound->updateFrame(1000.0f / 60.0f, false);
        mSound->stepUpdate();
        mSound->stepLoad();
        mLive.push_back(liveNumbers());
        mLiveVoices.push_back(liveVoices());
        mSound->renderOutput(kMixPerFrame);
        float peak = 0.0f;
        double energy = 0.0;
        const std::vector<float> out = mNative->getEngine()->takeMemoryOutput();
        for (float f : out) {
            peak = std::max(peak, std::fabs(f));
            energy += double(f) * f;
        }
        mPeaks.push_back(peak);
        mEnergy.push_back(energy);
    }
    template <typename Done>
    bool runUntil(Done done, uint32_t limit) {
        for (uint32_t n = 0; n < limit; ++n) {
            step();
            if (game_stopped()) return false;
            if (done()) return true;
        }
        return false;
    }
    // Side 0 walks up to side 1 and kicks every 16 frames; side 1 holds `sw1`. Ends a few frames
    // after side 1 has taken or guarded a blow.
    bool fightUntilContact(uint16_t sw1) {
        if (!runUntil(battle_test::fighting, 2000)) return false;
        for (uint32_t f = 0; f < kFightFrames; ++f) {
            const int32_t gap = (gs().player_work[1].x - gs().player_work[0].x) >> 16;
            step(gap > 36 ? kRight : f % 16 < 2 ? kHeavyKick : 0, sw1);
            if (game_stopped()) return false;
            if (gs().player_work[0].hit.hits_landed > 0) {
                for (int i = 0; i < 12; ++i) step();
                return true;
            }
        }
        return false;
    }

    // The (number, handle) pairs of the common bank's live sound-effect voices.
    std::vector<std::pair<int32_t, int32_t>> liveNumbers() {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (int32_t number = 0; number < int32_t(default_sound::kCommonSoundCount); ++number)
            for (int32_t handle : {0, 3, -3, GameSoundPass::kPlatformHandle})
                for (uint32_t v = 0; v < sSound::kSeVoiceCount; ++v)
                    if (mSound->matchesRequest(v, mCommon, number, handle)) {
                        out.push_back({number, handle});
                        break;
                    }
        return out;
    }

    // The (number, handle) pairs of the loaded voice bank's live voices on side 0's handle.
    std::vector<std::pair<int32_t, int32_t>> liveVoices() {
        std::vector<std::pair<int32_t, int32_t>> out;
        if (mVoiceOf < 0) return out;
        for (int32_t number = 0; number < int32_t(default_sound::kVoiceSoundCount); ++number)
            for (uint32_t v = 0; v < sSound::kSeVoiceCount; ++v)
                if (mSound->matchesRequest(v, mVoices[mVoiceOf], number, kSide0VoiceHandle)) {
                    out.push_back({number, kSide0VoiceHandle});
                    break;
                }
        return out;
    }

    static int32_t numberOf(uint16_t code) {
        SoundEntry e{};
        EXPECT_EQ(sound_code_translate(code, &e), 0) << code;
        EXPECT_EQ(e.bank_kind, 0) << code;
        return int32_t(e.number);
    }
    // The first play of one of `codes` on `handle` from frame `from` on; null when none.
    template <typename Codes>
    const Play* firstPlay(const Codes& codes, int32_t handle, uint32_t from = 0) const {
        for (const Play& p : mOut.plays) {
            if (p.frame < from || p.handle != handle || p.bank != mCommon) continue;
            for (uint16_t code : codes)
                if (p.number == numberOf(code)) return &p;
        }
        return nullptr;
    }
    // What the output held in the frame before a play.
    enum class Before {
        kSilence,  // nothing
        kQuieter,  // other sounds, whose peak the play's frames at least double
        kAnything,
    };
    // The play is heard: a voice of its number is live on its handle after the frame's step, and
    // the output sounds within the next five frames (as `before` says of the frame before).
    void expectHeard(const Play* play, Before before = Before::kSilence) {
        ASSERT_NE(play, nullptr);
        SCOPED_TRACE(testing::Message() << "sound " << play->number << " on handle " << play->handle
                                        << " in frame " << play->frame);
        ASSERT_GT(play->frame, 0u);
        ASSERT_LT(play->frame + 5, mPeaks.size());
        const auto& live = play->bank == mCommon ? mLive[play->frame] : mLiveVoices[play->frame];
        EXPECT_NE(std::find(live.begin(), live.end(), std::pair{play->number, play->handle}),
                  live.end());
        float peak = 0.0f;
        for (uint32_t f = play->frame; f <= play->frame + 5; ++f) peak = std::max(peak, mPeaks[f]);
        EXPECT_GT(peak, kLoud);
        if (before == Before::kSilence) {
            EXPECT_LT(mPeaks[play->frame - 1], kSilent);
        } else if (before == Before::kQuieter) {
            EXPECT_GT(peak, 2.0f * mPeaks[play->frame - 1]);
        }
    }
    // A blow's swing: the first swing side 0 plays (on handle 0) before frame `by`; it starts
    // after a silent frame and is heard.
    const Play* expectSwingBefore(uint32_t by) {
        const Play* swing = firstPlay(game_sound::kSwingCodes, 0);
        EXPECT_NE(swing, nullptr) << "no swing";
        if (!swing) return nullptr;
        EXPECT_LT(swing->frame, by);
        expectHeard(swing);
        return swing;
    }

    static os::test::TempDir* sDir;
    static bool sGenerated;

    // The RMS of the output over frames [from, to).
    double rms(uint32_t from, uint32_t to) const {
        double energy = 0.0;
        for (uint32_t f = from; f < to; ++f) energy += mEnergy[f];
        return std::sqrt(energy / (double(to - from) * kMixPerFrame * audio::kOutputChannels));
    }

    static constexpr int32_t kSide0VoiceHandle = 4;
    bool mWithMusic = false;
    int32_t mVoiceOf = -1;  // the character whose voice bank is loaded, -1 none
    cResource* mVoices[GameSoundPass::kVoiceBanks] = {};
    std::unique_ptr<sResource> mManager;
    cResource* mCommon = nullptr;
    cResource* mMusic = nullptr;
    audio::EngineSettings mEngine;
    std::unique_ptr<sSound> mSound;
    sSound::NativeSystemAudio* mNative = nullptr;
    RecordingOut mOut;
    GameSoundPass mPass{&mOut};
    std::vector<float> mPeaks;
    std::vector<double> mEnergy;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> mLive, mLiveVoices;
};

os::test::TempDir* FightSoundHeard::sDir = nullptr;
bool FightSoundHeard::sGenerated = false;

class FightSoundOverMusic : public FightSoundHeard {
protected:
    FightSoundOverMusic() { mWithMusic = true; }
};

// The first character with a projectile special, its voice bank loaded.
class FightVoiceHeard : public FightSoundHeard {
protected:
    FightVoiceHeard() {
        while (mThrower < 20 && fight_script::projectileMotion(mThrower) < 0) ++mThrower;
        mVoiceOf = mThrower < 20 ? mThrower : -1;
    }
    int mThrower = 0;
};

TEST_F(FightSoundHeard, TheRoundStartIsAnnouncedAloud) {
    bootFlow();
    battle_test::versusStart(1);
    const uint32_t start = uint32_t(mPeaks.size());
    ASSERT_TRUE(runUntil(battle_test::fighting, 2000));
    for (int i = 0; i < 30; ++i) step();
    const Play* voice = nullptr;
    uint16_t said = 0;
    for (uint16_t code : round_voices) {
        if ((voice = firstPlay(std::initializer_list<uint16_t>{code}, 0, start))) {
            said = code;
            break;
        }
    }
    ASSERT_NE(voice, nullptr) << "no round voice played";
    expectHeard(voice);
    const Play* fight = firstPlay(std::initializer_list<uint16_t>{uint16_t(said + 1)}, 0, voice->frame);
    ASSERT_NE(fight, nullptr);
    EXPECT_GT(fight->frame, voice->frame);
    expectHeard(fight);
}

TEST_F(FightSoundHeard, ALandedBlowIsHeard) {
    bootFlow();
    battle_test::versusStart(1);
    ASSERT_TRUE(fightUntilContact(0));
    EXPECT_GT(gs().player_work[1].hits_taken, 0);
    // The kick's swing rings from a silent frame on; the hit comes over it, plainly louder.
    const Play* hit = firstPlay(kHitCodes, 0);
    ASSERT_NE(hit, nullptr);
    expectSwingBefore(hit->frame);
    expectHeard(hit, Before::kQuieter);
}

TEST_F(FightSoundHeard, AGuardedBlowIsHeard) {
    bootFlow();
    battle_test::versusStart(1);
    // Guard type 0 (guard marks on); side 1 holds the lever away from side 0.
    gs().side_rules_a[1] |= 0x1000000;
    ASSERT_TRUE(fightUntilContact(kRight));
    EXPECT_EQ(gs().player_work[1].hits_taken, 0);
    const Play* guard = firstPlay(kGuardCodes, 0);
    ASSERT_NE(guard, nullptr);
    expectSwingBefore(guard->frame);
    expectHeard(guard, Before::kQuieter);
    for (uint16_t code : kHitCodes) EXPECT_EQ(firstPlay(std::initializer_list<uint16_t>{code}, 0), nullptr) << code;
}

// A special move started from the pad says the fighter's voice of that special, from its own
// voice bank on side 0's voice handle, out of silence; the move's strike then swings.
TEST_F(FightVoiceHeard, ASpecialMoveSaysTheFightersVoice) {
    ASSERT_GE(mVoiceOf, 0) << "a character has a projectile special";
    const int motion = fight_script::projectileMotion(mThrower);
    uint32_t special = 0;
    while (cmd_ground_motion(mThrower, int(special)) != motion) ++special;
    const std::vector<uint16_t> cycle = fight_script::projectileCycle(motion);
    bootFlow();
    battle_test::versusStart(1, true, uint8_t(mThrower), uint8_t(mThrower));
    ASSERT_TRUE(runUntil(battle_test::fighting, 2000));
    for (int i = 0; i < 60; ++i) step();
    const uint32_t from = uint32_t(mPeaks.size());
    for (uint16_t word : cycle) step(word, 0);
    const int32_t number = game_sound::kSpecialVoices[special % 4];
    const Play* voice = nullptr;
    for (const Play& p : mOut.plays)
        if (p.frame >= from && p.bank == mVoices[mThrower] && p.handle == kSide0VoiceHandle) {
            voice = &p;
            break;
        }
    ASSERT_NE(voice, nullptr) << "no voice";
    EXPECT_EQ(voice->number, number);
    expectHeard(voice);
    const Play* swing = firstPlay(std::initializer_list<uint16_t>{game_sound::kSwingCodes[2]}, 0, from);
    ASSERT_NE(swing, nullptr);
    EXPECT_GT(swing->frame, voice->frame);
}

// A blow that takes the last of side 1's vitality ends the round with the knock-out sounds 121 and
// 140, while the blow's own knock-out hit sound still rings.
TEST_F(FightSoundHeard, AKnockOutIsHeard) {
    bootFlow();
    battle_test::versusStart(1);
    ASSERT_TRUE(runUntil(battle_test::fighting, 2000));
    gs().player_work[1].vitality = 1;
    ASSERT_TRUE(fightUntilContact(0));
    EXPECT_LT(gs().player_work[1].vitality, 0);
    ASSERT_TRUE(runUntil([this] { return firstPlay(std::initializer_list<uint16_t>{140}, 0); }, 600));
    for (int i = 0; i < 6; ++i) step();
    const Play* ko = firstPlay(std::initializer_list<uint16_t>{140}, 0);
    expectHeard(ko, Before::kAnything);
    const Play* finish = firstPlay(std::initializer_list<uint16_t>{121}, 0);
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->frame, ko->frame);
    expectHeard(finish, Before::kAnything);
    // The blow's hit sound is its knock-out form (hit row + 39), none of the chained sounds
    // 192-199, and no sound window opens.
    EXPECT_NE(firstPlay(kKnockOutHitCodes, 0), nullptr);
    for (const Play& p : mOut.plays)
        EXPECT_FALSE(p.bank == mCommon && p.number >= 192 && p.number <= 199) << "sound " << p.number;
    EXPECT_EQ(mPass.getWindowNumber(), 0);
}

// Over the stage music a landed blow's hit sound is plainly louder: the output of the hit's first
// six frames has half as much energy again as the six frames of music before it.
TEST_F(FightSoundOverMusic, AHitStandsOutOfTheStageMusic) {
    bootFlow();
    battle_test::versusStart(1);
    ASSERT_TRUE(fightUntilContact(0));
    const Play* hit = firstPlay(kHitCodes, 0);
    ASSERT_NE(hit, nullptr);
    ASSERT_GE(hit->frame, 6u);
    ASSERT_LE(hit->frame + 6, mEnergy.size());
    ASSERT_NE(gs().music_no, 0);
    const double music = rms(hit->frame - 6, hit->frame);
    EXPECT_GT(music, 0.02) << "the stage music is not playing";
    EXPECT_GT(rms(hit->frame, hit->frame + 6), 1.5 * music) << "sound " << hit->number;
}

// Over the stage music the round's "fight" call is plainly louder: the output of its first twelve
// frames has 2.5 times the level (RMS) of twelve frames of the music alone once it has ended.
TEST_F(FightSoundOverMusic, TheFightCallStandsOutOfTheStageMusic) {
    bootFlow();
    battle_test::versusStart(1);
    const uint32_t start = uint32_t(mPeaks.size());
    ASSERT_TRUE(runUntil(battle_test::fighting, 2000));
    for (int i = 0; i < 90; ++i) step();
    const Play* fight = nullptr;
    for (uint16_t code : round_voices) {
        const Play* call = firstPlay(std::initializer_list<uint16_t>{code}, 0, start);
        if (call) fight = firstPlay(std::initializer_list<uint16_t>{uint16_t(code + 1)}, 0, call->frame);
        if (fight) break;
    }
    ASSERT_NE(fight, nullptr) << "no fight call";
    const uint32_t quiet = fight->frame + 45;
    ASSERT_LE(quiet + 12, mEnergy.size());
    for (const Play& p : mOut.plays)
        EXPECT_FALSE(p.frame >= fight->frame + 1 && p.frame < quiet + 12) << "sound " << p.number;
    ASSERT_NE(gs().music_no, 0);
    const double music = rms(quiet, quiet + 12);
    EXPECT_GT(music, 0.02) << "the stage music is not playing";
    EXPECT_GT(rms(fight->frame, fight->frame + 12), 2.5 * music) << "sound " << fight->number;
}

// With the attract sound off the loop is silent; a coin sounds at once, on the platform's handle,
// and the game start's stop of every sound in the next frames does not cut it short.
TEST_F(FightSoundHeard, ACoinOnTheMutedAttractLoopIsHeardAtOnce) {
    bootFlow();
    ASSERT_TRUE(runUntil([] { return gs().G_No[0] == 1; }, 200));
    io().settings.cfg_attract_sound = 0;
    for (int i = 0; i < 30; ++i) step();
    const uint32_t coinFrame = uint32_t(mPeaks.size());
    io().play.side[0].coins = 1;
    io().play.side[0].credits = 1;
    io().play.side[0].coinEvent = 1;
    step();
    io().play.side[0].coinEvent = 0;
    for (int i = 0; i < 10; ++i) step();
    const Play* coin =
        firstPlay(std::initializer_list<uint16_t>{106}, GameSoundPass::kPlatformHandle, coinFrame);
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->frame, coinFrame);
    expectHeard(coin);
    // Still sounding three frames on (the generated coin sound lasts longer than that).
    EXPECT_GT(mPeaks[coinFrame + 3], kLoud);
}

}  // namespace
}  // namespace fight_sound_heard
