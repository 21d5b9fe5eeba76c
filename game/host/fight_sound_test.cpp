// The sounds of a fight and of a coin, end to end: the booted game flow requests them by sound
// code, the host's sound pass turns each request into a play on the sound system. The round's
// announcer says one of the round voices and then its "fight" voice (the voice's code + 1), a blow
// that lands sounds one of the hit sounds 256-263, a guarded blow one of the guard sounds 266 and
// 267, and a coin in the attract loop sounds code 106 on the platform's handle, which neither the
// attract mute nor the game start's stop of all sounds reaches.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "game/host/game_sound_pass.h"
#include "game/logic/effects/round_announce.h"
#include "game/logic/flow/battle_test_support.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_task_test_support.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/runtime/sound_req.h"
#include "game/logic/state/game_state.h"

namespace {

// The stand-in banks: only their addresses matter to the pass.
struct Banks {
    char common, voices[GameSoundPass::kVoiceBanks], music;
    cResource* c() { return reinterpret_cast<cResource*>(&common); }
    cResource* v(uint32_t i) { return reinterpret_cast<cResource*>(&voices[i]); }
    cResource* m() { return reinterpret_cast<cResource*>(&music); }
};

struct Call {
    cResource* bank;
    int32_t number, handle;
};

// The plays and the releases and stops the pass makes.
class CallLog final : public GameSoundOut {
public:
    std::vector<Call> plays, cuts;

    void playRequest(cResource* b, int32_t n, int32_t h) override { plays.push_back({b, n, h}); }
    void setPanRequest(cResource*, int32_t, int32_t, int32_t) override {}
    void setParam17Request(cResource*, int32_t, int32_t, uint8_t) override {}
    void fadeOutRequest(cResource*, int32_t, int32_t, uint32_t) override {}
    void releaseRequest(cResource* b, int32_t n, int32_t h) override { cuts.push_back({b, n, h}); }
    void stopRequest(cResource* b, int32_t n, int32_t h) override { cuts.push_back({b, n, h}); }
    void stopNow(cResource* b, int32_t n, int32_t h) override { cuts.push_back({b, n, h}); }
    void playStream(cResource*, int32_t, int32_t) override {}
    void stopStream(cResource*, int32_t, int32_t) override {}
    void setStreamVolume(cResource*, int32_t, int32_t, float) override {}
    int32_t getVoiceStatus(cResource*, int32_t, int32_t) override { return 0; }
};

// Switch words of the game.
constexpr uint16_t kHeavyKick = 0x0400, kRight = 0x0008;
constexpr uint32_t kFightFrames = 4000;

class FightSound : public game_task_test::BootedFlow {
protected:
    void SetUp() override {
        cResource* voices[GameSoundPass::kVoiceBanks];
        for (uint32_t i = 0; i < GameSoundPass::kVoiceBanks; ++i) voices[i] = mBanks.v(i);
        mPass.setBanks(mBanks.c(), voices, mBanks.m());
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
        BootedFlow::TearDown();
    }

    // One frame of the game and the host's sound pass over its requests.
    void step(uint16_t sw0 = 0, uint16_t sw1 = 0) {
        io().pad_raw[0].held = flow_test::rawWord(sw0);
        io().pad_raw[1].held = flow_test::rawWord(sw1);
        frame();
        for (const SoundReq& req : io().sound.sound_req) {
            if (req.kind == kSoundReqFree) break;
            mRequests.push_back(req);
        }
        mPass.run(io().sound, {io().settings.cfg_attract_sound, gs().game_on});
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

    // Side 0 walks up to side 1 and kicks every 16 frames; side 1 holds `sw1`. Ends when side 1
    // has taken or guarded a blow (the attacker's landed count).
    bool fightUntilContact(uint16_t sw1) {
        if (!runUntil(battle_test::fighting, 2000)) return false;
        mRequests.clear();
        mLog.plays.clear();
        for (uint32_t f = 0; f < kFightFrames; ++f) {
            const int32_t gap = (gs().player_work[1].x - gs().player_work[0].x) >> 16;
            step(gap > 36 ? kRight : f % 16 < 2 ? kHeavyKick : 0, sw1);
            if (game_stopped()) return false;
            if (gs().player_work[0].hit.hits_landed > 0) {
                for (int i = 0; i < 4; ++i) step();  // a mark sounds in its first frame
                return true;
            }
        }
        return false;
    }

    // The translated request of `code`.
    static SoundEntry entryOf(uint16_t code) {
        SoundEntry e{};
        EXPECT_EQ(sound_code_translate(code, &e), 0) << code;
        return e;
    }
    bool requested(uint16_t code) const {
        const SoundEntry e = entryOf(code);
        for (const SoundReq& req : mRequests)
            if (req.entry[0] == uint16_t(e.bank_kind) && req.entry[3] == uint16_t(e.number))
                return true;
        return false;
    }
    // The common sound of `code` played on `handle`.
    bool played(uint16_t code, int32_t handle) const {
        const SoundEntry e = entryOf(code);
        if (e.bank_kind != 0) return false;
        for (const Call& c : mLog.plays)
            if (c.bank == const_cast<Banks&>(mBanks).c() && c.number == e.number && c.handle == handle)
                return true;
        return false;
    }
    // The first of `codes` that was requested and played on `handle`; 0 for none.
    uint16_t heard(std::initializer_list<uint16_t> codes, int32_t handle) const {
        for (uint16_t code : codes)
            if (requested(code) && played(code, handle)) return code;
        return 0;
    }

    Banks mBanks;
    CallLog mLog;
    GameSoundPass mPass{&mLog};
    std::vector<SoundReq> mRequests;
};

TEST_F(FightSound, TheRoundStartSaysARoundVoiceAndThenItsFightVoice) {
    bootFlow();
    battle_test::versusStart(1);
    mRequests.clear();
    ASSERT_TRUE(runUntil(battle_test::fighting, 2000));
    int said = 0;
    for (uint16_t voice : round_voices) {
        if (!requested(voice)) continue;
        ++said;
        EXPECT_TRUE(played(voice, 0)) << voice;
        EXPECT_TRUE(requested(uint16_t(voice + 1))) << voice + 1;
        EXPECT_TRUE(played(uint16_t(voice + 1), 0)) << voice + 1;
    }
    EXPECT_EQ(said, 1);
}

TEST_F(FightSound, ABlowThatLandsSoundsAHitSound) {
    bootFlow();
    battle_test::versusStart(1);
    ASSERT_TRUE(fightUntilContact(0));
    EXPECT_GT(gs().player_work[1].hits_taken, 0);
    EXPECT_NE(heard({256, 257, 258, 259, 260, 261, 262, 263}, 0), 0);
}

TEST_F(FightSound, AGuardedBlowSoundsAGuardSound) {
    bootFlow();
    battle_test::versusStart(1);
    // Guard type 0 (guard marks on); side 1 holds the lever away from side 0.
    gs().side_rules_a[1] |= 0x1000000;
    ASSERT_TRUE(fightUntilContact(kRight));
    EXPECT_EQ(gs().player_work[1].hits_taken, 0);
    EXPECT_NE(heard({266, 267}, 0), 0);
    EXPECT_EQ(heard({256, 257, 258, 259, 260, 261, 262, 263}, 0), 0);
}

// With the attract sound off, a coin in the attract loop still sounds, on the platform's
// handle, and the stop of every sound that the game start makes does not cut it.
TEST_F(FightSound, ACoinInTheAttractLoopSoundsOnThePlatformHandle) {
    bootFlow();
    ASSERT_TRUE(runUntil([] { return gs().G_No[0] == 1; }, 200));
    io().settings.cfg_attract_sound = 0;
    mRequests.clear();
    io().play.side[0].coins = 1;
    io().play.side[0].credits = 1;
    io().play.side[0].coinEvent = 1;
    step();
    io().play.side[0].coinEvent = 0;
    EXPECT_TRUE(requested(106));
    EXPECT_TRUE(played(106, GameSoundPass::kPlatformHandle));
    for (int i = 0; i < 60; ++i) step();
    for (const Call& c : mLog.cuts) EXPECT_NE(c.handle, GameSoundPass::kPlatformHandle);
}

}  // namespace
