// The round announcement: the final round by the rounds setting, the word's and the number's
// pictures and places, the voices, the colour cycle, the end signal and a cut by the flow hold.
#include "game/logic/effects/round_announce.h"

#include <gtest/gtest.h>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/effects/scenery_react.h"
#include "game/logic/flow/battle_mode.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

// gs() outlives a single test, so SetUp puts the flags, the rounds setting and the background
// width into a known state before anything is spawned, and TearDown clears the round count and the
// flow hold again.
class RoundAnnounce : public effect_test::EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        gs().versus_flag = 0;
        gs().settings_set = 1;
        gs().round_count = 0;
        gs().flow_hold = 0;
        gs().screen_flow_flags = 0;
        gs().bg_half_width = 192;
        rounds(1);
    }
    void TearDown() override {
        gs().round_count = 0;
        gs().flow_hold = 0;
        EffectTest::TearDown();
    }
    // Writes block 1 because SetUp sets settings_set to 1; the two have to agree for a case to
    // change the setting in use.
    static void rounds(uint8_t n) { gs().settings_block[1][settings_off::kRounds] = n; }
    static ObjWork* one(int16_t number) {
        auto r = records(3, number);
        return r.empty() ? nullptr : r[0];
    }
    // One frame of the announcement's layers; the sounds it asked for.
    std::vector<uint16_t> frame3() {
        // The master, the word and the number live in layer 3, so only that layer's sounds are
        // returned; layer 4 still has to run in the same frame, after it.
        const effect_test::FrameShot a = step(3);
        step(4);
        return a.sounds;
    }
    // Frames until the master's step is `m` (or it is gone); the sounds on the way.
    std::vector<uint16_t> untilStep(int16_t m, int limit = 600) {
        std::vector<uint16_t> sounds;
        for (int i = 0; i < limit; ++i) {
            const ObjWork* master = one(0x70);
            // The step is tested before a frame runs, so a master already at `m` costs no frame
            // and gives no sounds. Running out of `limit` returns just like an arrival, so a case
            // that depends on the step has to check it afterwards.
            if (!master || master->R_No[0] == m) break;
            for (uint16_t s : frame3()) sounds.push_back(s);
        }
        return sounds;
    }
};

struct FinalCase {
    uint8_t rounds, count;
    bool final;
};

class FinalRound : public RoundAnnounce, public ::testing::WithParamInterface<FinalCase> {};

// In the final cases the count is twice the setting: with a setting of 2, a count of 4 is final
// and a count of 2 is not. The count starts at 0, so an ordinary round shows count + 1, while a
// final one keeps 2 in the same word.
TEST_P(FinalRound, TheRoundsSettingNamesTheFinalRound) {
    const FinalCase c = GetParam();
    rounds(c.rounds);
    gs().round_count = c.count;
    EXPECT_EQ(round_is_final(), c.final);
    ASSERT_EQ(effect_70_spawn(), 0);
    const ObjWork* master = one(0x70);
    const ObjWork* word = one(0x71);
    const ObjWork* digit = one(0x77);
    ASSERT_TRUE(master && word && digit);
    EXPECT_EQ(master->sub_kind, c.final ? 1 : 0);
    EXPECT_EQ(word->shake_count, c.final ? 1 : 0);
    const int16_t centre = int16_t(gs().screen_slot[3].layer_x + gs().bg_half_width);
    EXPECT_EQ(centre, 256);
    EXPECT_EQ(digit->x >> 16, c.final ? centre + 80 : centre + 112);
    EXPECT_EQ(digit->work[4], c.final ? 2 : 3);
    EXPECT_EQ(digit->work[3], c.final ? 2 : c.count + 1);
    EXPECT_EQ(word->x >> 16, centre);
    EXPECT_EQ(word->y >> 16, 144);
    EXPECT_EQ(word->prio, 10);
    EXPECT_EQ(word->base_attr, 0x52);
}

INSTANTIATE_TEST_SUITE_P(Settings, FinalRound,
                         ::testing::Values(FinalCase{1, 2, true}, FinalCase{1, 1, false},
                                           FinalCase{2, 4, true}, FinalCase{2, 2, false},
                                           FinalCase{3, 6, true}, FinalCase{3, 4, false},
                                           FinalCase{0, 0, false}, FinalCase{0, 2, false},
                                           FinalCase{5, 2, false}));

TEST_F(RoundAnnounce, AFinalRoundSaysTheFixedVoiceAndShowsTheFinalWord) {
    rounds(2);
    gs().round_count = 4;
    ASSERT_EQ(effect_70_spawn(), 0);
    std::vector<uint16_t> sounds = untilStep(3);
    const ObjWork* word = one(0x71);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->x >> 16, 256 - 96);
    EXPECT_EQ(word->anim_col, 2);
    // The requests carry the sound number the code table gives the voice's code.
    const uint16_t number = sound_code_table[kFinalRoundVoice] & 0xFF;
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0], number);
}

TEST_F(RoundAnnounce, AnOrdinaryRoundSaysOneOfTheRoundVoices) {
    ASSERT_EQ(effect_70_spawn(), 0);
    const std::vector<uint16_t> sounds = untilStep(3);
    const ObjWork* master = one(0x70);
    ASSERT_NE(master, nullptr);
    bool known = false;
    // The spawn may pick any entry of round_voices, so the case looks for membership instead of
    // one fixed voice.
    for (uint16_t v : round_voices) known |= master->work2[1] == int16_t(v);
    EXPECT_TRUE(known);
    EXPECT_EQ(one(0x71)->x >> 16, 256 - 32);
}

TEST_F(RoundAnnounce, TheWholeAnnouncementEndsWithTheFlowSignalAndFreesItsRecords) {
    ASSERT_EQ(effect_70_spawn(), 0);
    int frames = 0;
    while (!gs().screen_flow_flags && frames < 1000) {
        frame3();
        ++frames;
    }
    ASSERT_EQ(gs().screen_flow_flags, 1);
    // 3 + 7 + 65 + 11 + 11 frames before the second picture's zoom, 25 of colour cycle and the
    // word's closing animation after it.
    EXPECT_GT(frames, 3 + 7 + 65 + 11 + 11 + 25);
    EXPECT_EQ(one(0x77), nullptr) << "the number goes at step 5";
    // The signal comes before the records are gone; five more frames give the master and the word
    // time to free themselves.
    for (int i = 0; i < 5; ++i) frame3();
    EXPECT_EQ(one(0x70), nullptr);
    EXPECT_EQ(one(0x71), nullptr);
}

TEST_F(RoundAnnounce, TheColourCycleChangesEveryFrameFor17FramesThenHolds6) {
    ASSERT_EQ(effect_70_spawn(), 0);
    ObjWork* master = one(0x70);
    // The cycle keeps its phase in R_No[1], so 0 starts it from the beginning without running the
    // master's own steps.
    master->R_No[1] = 0;
    std::vector<uint16_t> colours;
    int ended = 0, frames = 0;
    while (!ended && frames < 60) {
        ended = round_colour_cycle(master);
        colours.push_back(master->attr_over1);
        ++frames;
    }
    EXPECT_EQ(ended, 1);
    // One starting frame, 17 colours, one frame of change and 6 of hold make 25.
    EXPECT_EQ(frames, 1 + 17 + 1 + 6);
    // Frame 0 only starts the cycle, so colours[1] pairs with entry 1 of the table. An entry of 3
    // would give 82 + 3 = 85, or 0x2055 with the flag bit set.
    for (uint32_t i = 1; i <= 17; ++i)
        EXPECT_EQ(colours[i], uint16_t((82 + round_colours[i]) | 0x2000)) << i;
}

TEST_F(RoundAnnounce, AFlowHoldInStep6EndsItWithoutTheSignal) {
    ASSERT_EQ(effect_70_spawn(), 0);
    untilStep(6);
    ASSERT_NE(one(0x70), nullptr);
    ASSERT_EQ(one(0x70)->R_No[0], 6);
    gs().flow_hold = 1;
    frame3();
    EXPECT_EQ(one(0x70)->R_No[0], 100);
    for (int i = 0; i < 10; ++i) frame3();
    EXPECT_NE(one(0x70), nullptr) << "the master waits at 100 while the hold lasts";
    EXPECT_EQ(one(0x71), nullptr);
    gs().flow_hold = 0;
    for (int i = 0; i < 3; ++i) frame3();
    EXPECT_EQ(one(0x70), nullptr);
    EXPECT_EQ(gs().screen_flow_flags, 0);
}

TEST_F(RoundAnnounce, WithoutTheSecondPictureTheMasterGoesOnAfterAWhile) {
    ASSERT_EQ(effect_70_spawn(), 0);
    untilStep(5);
    // The second picture could not be made (pool full): no sync comes.
    for (ObjWork* e : records(3, 0xd7)) effect_free(e);
    // Counting starts at step 5, before the wait of step 6, so the total can't be less than
    // kRoundSyncWait.
    int frames = 0;
    while (!gs().screen_flow_flags && frames < 1000) {
        frame3();
        ++frames;
    }
    EXPECT_EQ(gs().screen_flow_flags, 1);
    EXPECT_GE(frames, kRoundSyncWait);
}

}  // namespace
