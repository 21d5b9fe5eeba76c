// The between-match screens from a set-up state: the opponent choice (lever, buttons, the select
// timer, the single candidate from match 8 on), the opponent applied to the computer side, the
// special entrance, the bonus-stage decision, and the won-match sequence run through game mode 5
// by a side's pad.
#include "game/logic/flow/between_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "game/logic/effects/between_screen_data.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/flow/char_select.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/game_task_test_support.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/runtime/sound_req.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace between_match_test {

constexpr uint16_t kUp = 0x1, kDown = 0x2, kLP = 0x10, kHK = 0x400;

// Side 0 is the home side playing `character` in match `match`; its two opponent lists hold
// 1-9 and 11-19 by match (list entry 9 is set by the opponent screen).
void homeSide(uint8_t character, uint16_t match) {
    gs().side_human[0] = 1;
    gs().side_human[1] = 0;
    gs().player_work[0].human = 1;
    gs().player_work[1].human = 0;
    side_setup();
    gs().side_char[0] = character;
    gs().side_stage_count[0] = match;
    for (uint32_t n = 0; n < kOpponentOrder; ++n) {
        gs().opponent_order[0][0][n] = int8_t(1 + n);
        gs().opponent_order[0][1][n] = int8_t(11 + n);
    }
    // Both lists end with the rival and the last opponent, as the order is made.
    gs().opponent_order[0][0][8] = gs().opponent_order[0][1][8] = 16;
    gs().opponent_candidates[0][0] = gs().opponent_order[0][0][match % 10];
    gs().opponent_candidates[0][1] = gs().opponent_order[0][1][match % 10];
}

class BetweenPieces : public flow_test::FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        mKeeper.keep(gs().opponent_order), mKeeper.keep(gs().side_stage_count),
            mKeeper.keep(gs().human_side);
        mKeeper.keep(gs().cpu_side), mKeeper.keep(gs().side_sa_memory), mKeeper.keep(gs().side_art);
        mKeeper.keep(gs().char_colour), mKeeper.keep(gs().beaten_stage),
            mKeeper.keep(gs().side_stage);
        mKeeper.keep(gs().player_work[0].human), mKeeper.keep(gs().player_work[1].human);
        mKeeper.keep(gs().bonus_stage_kind), mKeeper.keep(gs().select_side),
            mKeeper.keep(gs().select_decided);
        mKeeper.keep(gs().item_pick), mKeeper.keep(gs().item_decided),
            mKeeper.keep(gs().side_choice);
        mKeeper.keep(gs().choice_settle), mKeeper.keep(gs().caption_side),
            mKeeper.keep(gs().side_progress);
        between_match_reset();
        char_select_reset();
        gs().game_on = 1;
        gs().settings_set = 1;
    }
    void TearDown() override {
        between_match_reset();
        FlowTest::TearDown();
    }
};

TEST_F(BetweenPieces, TheLeverMovesTheChoiceAndAnAttackButtonConfirmsIt) {
    homeSide(5, 2);
    gs().item_pick[0] = 1;
    opponent_choice_step(0, kDown, kDown);
    EXPECT_EQ(gs().item_pick[0], 2);
    EXPECT_EQ(gs().side_choice[0], 2);
    opponent_choice_step(0, kLP, kLP);  // nothing while the panels move
    EXPECT_EQ(gs().item_decided[0], 0);
    gs().side_choice[0] = 0;
    opponent_choice_step(0, kUp, kUp);
    EXPECT_EQ(gs().item_pick[0], 1);
    gs().side_choice[0] = 0;
    opponent_choice_step(0, kDown, kDown);
    gs().side_choice[0] = 0;
    opponent_choice_step(0, kHK, kHK);
    EXPECT_EQ(gs().item_decided[0], 1);
    EXPECT_EQ(gs().next_opponent, 13);  // the second list's entry of match 2
    EXPECT_EQ(gs().side_char[1], 13);
    EXPECT_EQ(gs().opponent_choice_last[0], 2);
    EXPECT_EQ(gs().select_timer_state, 2);
}

TEST_F(BetweenPieces, WhenTheTimerRunsOutTheCurrentCandidateIsTaken) {
    homeSide(5, 1);
    gs().item_pick[0] = 1;
    gs().select_force = 1;
    opponent_choice_step(0, 0, 0);
    EXPECT_EQ(gs().item_decided[0], 1);
    EXPECT_EQ(gs().next_opponent, 2);
    gs().select_force = 0;
}

TEST_F(BetweenPieces, FromMatch8OnTheOnlyCandidateIsTakenAtOnce) {
    homeSide(5, 8);
    gs().item_pick[0] = 1;
    opponent_choice_step(0, 0, 0);
    EXPECT_EQ(gs().item_decided[0], 1);
    EXPECT_EQ(gs().next_opponent, 16);
}

// The opponent screen: the cursor starts on the list the home side took last time, and before
// match 8 both candidates' panels come in (two pictures each), from match 8 on only the one.
struct OpponentScreenCase {
    const char* name;
    uint16_t match;
    uint8_t last;  // the home side's last choice
    uint8_t pick;  // where the cursor starts
    int8_t taken;  // the candidate an attack button then takes
    int panels;    // the candidates' panel pictures
};

class OpponentScreen : public BetweenPieces,
                       public ::testing::WithParamInterface<OpponentScreenCase> {};

TEST_P(OpponentScreen, TheCursorStartsOnTheLastChoiceAndThePanelsFollowTheMatch) {
    const OpponentScreenCase& c = GetParam();
    homeSide(5, c.match);
    gs().opponent_choice_last[0] = c.last;
    effect_free_all();
    between_seq_reset();
    between_seq_run_won();
    EXPECT_EQ(gs().item_pick[0], c.pick);
    int panels = 0;
    for (const ObjWork& e : gs().effect_pool) panels += e.active && e.number == 0x8c;
    EXPECT_EQ(panels, c.panels);
    opponent_choice_step(0, kLP, kLP);
    EXPECT_EQ(gs().item_decided[0], 1);
    EXPECT_EQ(gs().next_opponent, c.taken);
}

INSTANTIATE_TEST_SUITE_P(
    Between, OpponentScreen,
    ::testing::Values(OpponentScreenCase{"first list last time", 2, 1, 1, 3, 4},
                      OpponentScreenCase{"second list last time", 2, 2, 2, 13, 4},
                      OpponentScreenCase{"match 7 still two", 7, 2, 2, 18, 4},
                      OpponentScreenCase{"match 8 one candidate", 8, 1, 1, 16, 1}),
    [](const ::testing::TestParamInfo<OpponentScreenCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The select form's choice, once the opponent is shown: the character's special entrance runs in
// its own match (8 or 9), in no other.
TEST_F(BetweenPieces, TheSelectFormShowsTheSpecialEntranceInItsMatch) {
    struct Case {
        uint8_t character;
        uint16_t match;
        bool entrance;
    };
    for (const Case c : {Case{5, 8, true}, Case{5, 7, false}, Case{3, 8, false}, Case{3, 9, true}}) {
        SCOPED_TRACE(testing::Message() << "character " << int(c.character) << " match " << c.match);
        homeSide(c.character, c.match);
        between_seq_reset();
        gs().seq_step = 2;  // the choice
        gs().seq_sub = 4;   // the opponent shown
        gs().screen_part_variant[68] = 0;
        between_seq_run_select();
        EXPECT_EQ(gs().seq_sub, c.entrance ? 5 : 6);
        EXPECT_EQ(gs().screen_part_variant[68], c.entrance ? 4 : 0);
        EXPECT_EQ(gs().seq_wait, 20);
    }
}

// A list entry that holds no character (-1 when the order ran out of opponents) is never taken.
TEST_F(BetweenPieces, AnEmptyCandidateReadsAsTheOtherOne) {
    homeSide(5, 3);
    gs().opponent_candidates[0][0] = -1;
    gs().item_pick[0] = 1;
    opponent_choice_step(0, kLP, kLP);
    EXPECT_EQ(gs().next_opponent, 14);
}

TEST_F(BetweenPieces, TheOpponentBecomesTheComputerSidesCharacterStageArtAndColour) {
    homeSide(5, 2);
    gs().next_opponent = 13;
    gs().side_sa_memory[0] = 0xFF;
    gs().bg_stage_variant = 2;
    opponent_apply();
    EXPECT_EQ(gs().side_char[1], 13);
    EXPECT_EQ(gs().side_stage[1], 13);
    EXPECT_EQ(gs().stage_no, 13);
    EXPECT_EQ(gs().bg_stage, 13);  // the background's stage, which the battle set-up loads
    EXPECT_EQ(gs().bg_stage_variant, 0);
    EXPECT_LT(gs().side_sa_memory[0], 3);  // drawn once and kept
    EXPECT_EQ(gs().side_art[1], gs().side_sa_memory[0]);
    EXPECT_EQ(gs().char_colour[1], 0);  // light punch: not met before
    const uint8_t memory = gs().side_sa_memory[0];
    gs().beaten_stage[0][13] = 1;
    opponent_apply();
    EXPECT_EQ(gs().side_sa_memory[0], memory);
    EXPECT_EQ(gs().char_colour[1], 5);  // heavy kick: met before
    gs().beaten_stage[0][13] = 0;
}

TEST_F(BetweenPieces, Character0MeetsCharacter1InItsTenthMatchOnStage0) {
    homeSide(0, 9);
    gs().opponent_order[0][0][9] = gs().opponent_order[0][1][9] = 7;
    between_seq_reset();
    between_seq_run_won();  // the opponent screen sets the tenth entries
    EXPECT_EQ(gs().opponent_order[0][0][9], 1);
    EXPECT_EQ(gs().opponent_order[0][1][9], 1);
    EXPECT_EQ(gs().opponent_candidates[0][1], 1);
    gs().next_opponent = 1;
    gs().bg_stage = 7;
    opponent_apply();
    EXPECT_EQ(gs().side_char[1], 1);
    EXPECT_EQ(gs().stage_no, 0);
    EXPECT_EQ(gs().bg_stage, 0);
    EXPECT_EQ(gs().side_art[1], gs().side_sa_memory[0] % 3);
    // Another opponent of character 0 fights on its own stage.
    gs().next_opponent = 7;
    opponent_apply();
    EXPECT_EQ(gs().stage_no, 7);
    EXPECT_EQ(gs().bg_stage, 7);
    // Any other character meets character 0 there.
    homeSide(4, 9);
    between_seq_reset();
    between_seq_run_won();
    EXPECT_EQ(gs().opponent_candidates[0][1], 0);
    gs().next_opponent = 0;
    opponent_apply();
    EXPECT_EQ(gs().side_art[1], 1);  // character 0 always plays super art 1
}

TEST_F(BetweenPieces, TheSpecialEntranceAppliesOnceInItsMatch) {
    homeSide(5, 8);  // character 5: match 8
    EXPECT_TRUE(special_entrance_applies());
    gs().special_entrance_seen[0][8] = 1;
    EXPECT_FALSE(special_entrance_applies());
    homeSide(3, 8);  // character 3: match 9
    EXPECT_FALSE(special_entrance_applies());
    homeSide(3, 9);
    EXPECT_TRUE(special_entrance_applies());
    homeSide(14, 9);  // never
    EXPECT_FALSE(special_entrance_applies());
    homeSide(14, 8);
    EXPECT_FALSE(special_entrance_applies());
    homeSide(5, 7);
    EXPECT_FALSE(special_entrance_applies());
}

// Match numbers and characters are bytes the round flow and the select write: values past the
// lists and tables are read inside them.
TEST_F(BetweenPieces, BytesPastTheirTablesAreReadInsideThem) {
    homeSide(5, 2);
    gs().side_stage_count[0] = 12;
    between_seq_reset();
    between_seq_run_won();
    EXPECT_EQ(gs().opponent_candidates[0][0], gs().opponent_order[0][0][9]);
    EXPECT_EQ(gs().opponent_candidates[0][1], gs().opponent_order[0][1][9]);
    gs().side_char[0] = 40;  // read as character 0: its entrance is in the last match
    EXPECT_TRUE(special_entrance_applies());
    gs().next_opponent = 77;
    opponent_apply();
    EXPECT_LT(gs().side_char[1], 20);
    EXPECT_LT(gs().side_art[1], 3);
}

struct Bonus {
    const char* name;
    uint8_t option;
    uint16_t match;
    uint8_t first_mark, second_mark;
    uint8_t kind;
};

class BonusDecision : public BetweenPieces, public ::testing::WithParamInterface<Bonus> {};

TEST_P(BonusDecision, OffersEachBonusStageUntilItHasBeenPlayed) {
    const Bonus b = GetParam();
    homeSide(6, b.match);
    gs().settings_block[1][settings_off::kBonusGame] = b.option;
    gs().side_bonus_mark[0][0] = b.first_mark;
    gs().side_bonus_mark[0][1] = b.second_mark;
    EXPECT_EQ(bonus_stage_decide(), b.kind) << b.name;
    EXPECT_EQ(gs().bonus_stage_kind, b.kind) << b.name;
    if (b.kind) {
        EXPECT_EQ(gs().stage_no, b.kind) << b.name;
        EXPECT_EQ(gs().bg_stage, b.kind) << b.name;
        EXPECT_EQ(gs().bg_stage_variant, 0) << b.name;
        EXPECT_EQ(gs().side_char[1], b.kind == 21 ? 12 : 6) << b.name;
        EXPECT_EQ(gs().side_bonus_mark[0][b.kind == 21 ? 1 : 0] & 1, 1) << b.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Between, BonusDecision,
    ::testing::Values(Bonus{"option off", 0, 4, 0, 0, 0}, Bonus{"option off late", 0, 7, 0, 0, 0},
                      Bonus{"before match 3", 1, 2, 0, 0, 0}, Bonus{"match 3", 1, 3, 0, 0, 20},
                      Bonus{"match 5", 1, 5, 0x01, 0, 20}, Bonus{"first played", 1, 4, 0x81, 0, 0},
                      Bonus{"match 6", 1, 6, 0x81, 0, 21},
                      Bonus{"first never played is not offered late", 1, 6, 0, 0, 21},
                      Bonus{"second played", 1, 8, 0x81, 0x81, 0}),
    [](const ::testing::TestParamInfo<Bonus>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(BetweenPieces, ASequenceDoesNothingWhileTheRoundFlowIsSuspendedOrPastItsTable) {
    homeSide(5, 2);
    gs().round_suspend = 1;
    EXPECT_EQ(between_seq_run_won(), 0);
    EXPECT_EQ(gs().seq_step, 0);
    gs().round_suspend = 0;
    gs().seq_step = 200;
    EXPECT_EQ(between_seq_run_won(), 0);
    EXPECT_EQ(between_seq_run_select(), 0);
    EXPECT_EQ(between_seq_run_bonus(), 0);
    EXPECT_EQ(between_seq_run_special(), 0);
}

// The counted waits before a fight: the music fades out 10 frames before the end (level 0x1000,
// that is a fade command of 32768 / 4096 = 8) and 9 frames remain; where the wait may be skipped,
// a held attack button starts the fade at once with those 9 frames left. The wait just after the
// choice (won-match step 2, sub 1) cannot be skipped.
struct FadeWait {
    uint8_t step, sub;
    uint16_t wait;
    bool held;
    bool fades;           // a fade command on the first frame
    uint16_t wait_after;  // the count after that frame
};

class FadeWaits : public BetweenPieces, public ::testing::WithParamInterface<FadeWait> {
protected:
    void SetUp() override {
        BetweenPieces::SetUp();
        mKeeper.keep(gs().music_request), mKeeper.keep(gs().music_state), mKeeper.keep(gs().p1sw);
        mKeeper.keep(gs().p1sw_prev);
    }
    void TearDown() override {
        between_seq_reset();
        BetweenPieces::TearDown();
    }
};

TEST_P(FadeWaits, TheMusicFadesTenFramesBeforeTheEndOrAtOnceWhenSkipped) {
    const FadeWait& c = GetParam();
    homeSide(5, 2);
    gs().music_state = 0;
    gs().music_request = MusicRequest{};
    gs().p1sw = gs().p1sw_prev = c.held ? kLP : 0;
    gs().seq_step = c.step;
    gs().seq_sub = c.sub;
    gs().seq_wait = c.wait;
    EXPECT_EQ(between_seq_run_won(), 0);
    EXPECT_EQ(gs().seq_wait, c.wait_after);
    if (c.fades) {
        EXPECT_EQ(gs().music_request.flag, 1);
        EXPECT_EQ(gs().music_request.sub_code, 5);
        EXPECT_EQ(gs().music_request.param, 8);
    } else {
        EXPECT_EQ(gs().music_request.flag, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, FadeWaits,
    ::testing::Values(FadeWait{2, 3, 60, true, true, 8},     // after the entrance check, skipped
                      FadeWait{7, 1, 90, true, true, 8},     // the bonus announcement, skipped
                      FadeWait{2, 3, 60, false, false, 59},  // not held: the count goes on
                      FadeWait{2, 3, 10, false, true, 8},    // not held: 10 left starts the fade
                      FadeWait{2, 1, 60, true, false, 59},   // the unskippable wait
                      FadeWait{2, 1, 10, true, true, 8}));

// The skip presses of a presentation: two to go when its announcement starts; each frame in which
// a human side presses an attack button anew takes one, down to none and no further. A button held
// from the frame before, or a press of the computer side, takes none. While presses are left the
// scroll slides run fast only while a button is held (the slides' skippable byte); once none are
// left they always run fast.
TEST_F(BetweenPieces, TheAnnouncementCountsTwoFreshAttackPressesDownToNone) {
    mKeeper.keep(gs().p1sw), mKeeper.keep(gs().p1sw_prev), mKeeper.keep(gs().p2sw),
        mKeeper.keep(gs().p2sw_prev), mKeeper.keep(gs().skip_count),
        mKeeper.keep(gs().slide_skippable);
    homeSide(5, 2);
    gs().p1sw = gs().p1sw_prev = gs().p2sw = gs().p2sw_prev = 0;
    gs().slide_skippable = 0;
    between_seq_reset();
    between_seq_run_won();  // the opponent screen
    ASSERT_EQ(gs().seq_step, 1);
    EXPECT_EQ(gs().skip_count, 2);
    EXPECT_EQ(gs().slide_skippable, 1);
    gs().screen_flow_flags = 0;  // the announcement goes on
    struct Frame {
        uint16_t p1, p1_before, p2;
        uint8_t left;
    };
    const Frame frames[] = {
        {kLP, kLP, 0, 2},  // held from the frame before
        {0, 0, kLP, 2},    // the computer side
        {kLP, 0, 0, 1},    {0, kLP, 0, 1}, {kHK, 0, 0, 0},
        {kLP, 0, 0, 0},  // none left to take
    };
    for (const Frame& f : frames) {
        gs().p1sw = f.p1;
        gs().p1sw_prev = f.p1_before;
        gs().p2sw = f.p2;
        gs().p2sw_prev = 0;
        between_seq_run_won();
        EXPECT_EQ(gs().skip_count, f.left) << "pad " << f.p1 << " after " << f.p1_before;
        EXPECT_EQ(gs().slide_skippable, f.left ? 1 : 0) << "pad " << f.p1 << " after " << f.p1_before;
        EXPECT_EQ(gs().seq_step, 1);
    }
}

// The announcer names the next opponent with one of 162, 163, 164 and 162 again, by the low two
// bits of a draw. The draws' table holds each of 0-15 four times, so from each of its 64 places
// the announcement comes out as 162 for half of them and as 163 and 164 for a quarter each.
TEST_F(BetweenPieces, TheAnnouncerVoiceFollowsTheLowBitsOfItsDraw) {
    mKeeper.keep(gs().random_index_64);
    homeSide(5, 2);
    std::map<int16_t, int> voices;
    for (uint16_t start = 0; start < 64; ++start) {
        effect_free_all();
        gs().random_index_64 = start;
        between_seq_reset();
        between_seq_run_won();
        int found = 0;
        for (const ObjWork& e : gs().effect_pool) {
            if (!e.active || e.number != 0x3A || e.R_No[1] != 6) continue;
            ++found;
            ++voices[e.work2[0]];
            EXPECT_EQ(e.work2[1], 10) << "the voice comes 10 frames in";
        }
        EXPECT_EQ(found, 1) << "from place " << start;
    }
    effect_free_all();
    EXPECT_EQ(voices, (std::map<int16_t, int>{{162, 32}, {163, 16}, {164, 16}}));
}

// A counted wait ends on the frame an attack button is held, whichever presentation it belongs
// to; without the button it counts one frame. (The steps' fades and wipes are not counted waits.)
struct CountedWait {
    const char* name;
    int32_t (*run)();
    uint8_t step, sub;
    uint8_t step_after, sub_after;  // where the sequence stands once the wait is over
};

TEST_F(BetweenPieces, AHeldAttackButtonEndsEveryCountedWaitAtOnce) {
    mKeeper.keep(gs().p1sw), mKeeper.keep(gs().p1sw_prev), mKeeper.keep(gs().music_request),
        mKeeper.keep(gs().music_state);
    const CountedWait waits[] = {
        {"the versus presentation", between_seq_run_won, 3, 3, 10, 0},
        {"the special entrance's end", between_seq_run_won, 4, 8, 10, 0},
        {"the screen after the bonus stage", between_seq_run_bonus, 1, 2, 2, 0},
        {"the versus of the special match", between_seq_run_special, 2, 2, 3, 0},
        {"the select form before the opponent", between_seq_run_select, 2, 3, 2, 4},
        {"the select form's last wait", between_seq_run_select, 2, 7, 3, 0},
    };
    for (const CountedWait& w : waits) {
        for (const bool held : {false, true}) {
            SCOPED_TRACE(testing::Message() << w.name << (held ? ", held" : ", not held"));
            homeSide(5, 2);
            gs().p1sw = held ? kLP : 0;
            gs().p1sw_prev = 0;
            between_seq_reset();
            gs().seq_step = w.step;
            gs().seq_sub = w.sub;
            gs().seq_wait = 40;
            w.run();
            if (held) {
                EXPECT_EQ(gs().seq_step, w.step_after);
                EXPECT_EQ(gs().seq_sub, w.sub_after);
            } else {
                EXPECT_EQ(gs().seq_step, w.step);
                EXPECT_EQ(gs().seq_sub, w.sub);
                EXPECT_EQ(gs().seq_wait, 39);
            }
        }
    }
}

// The screen wait under the wipe-out (23 frames after the bonus stage) counts its frames: the
// wipe to the next screen starts on the last of them.
TEST_F(BetweenPieces, TheScreenWaitUnderTheWipeOutStartsTheWipeOnItsLastFrame) {
    mKeeper.keep(gs().screen_wait);
    homeSide(5, 4);
    for (const uint16_t wait : {uint16_t(1), uint16_t(3), uint16_t(23)}) {
        SCOPED_TRACE(testing::Message() << "a wait of " << wait);
        between_seq_reset();
        gs().seq_step = 1;  // after the bonus stage: the screen change's wait
        gs().seq_sub = 1;
        gs().screen_wait = wait;
        for (uint16_t n = 1; n < wait; ++n) {
            between_seq_run_bonus();
            ASSERT_EQ(gs().seq_sub2, 0) << "frame " << n;
        }
        between_seq_run_bonus();
        EXPECT_EQ(gs().seq_sub2, 1);
        EXPECT_EQ(gs().seq_step, 1);
    }
}

// The four progress markers: one kind before the tenth match, the final kind from the tenth match
// on, and the bonus kind on the bonus stage's announcement.
TEST_F(BetweenPieces, TheProgressMarkersFollowTheMatch) {
    using namespace between_screen_data;
    struct Case {
        uint16_t match;
        uint8_t step;  // 0: the opponent screen, 6: the bonus screen
        int16_t column;
    };
    for (const Case c : {Case{1, 0, kMarkerColumn}, Case{8, 0, kMarkerColumn},
                         Case{9, 0, kFinalMarkerColumn}, Case{4, 6, kBonusMarkerColumn}}) {
        SCOPED_TRACE(testing::Message() << "match " << c.match << " step " << int(c.step));
        homeSide(5, c.match);
        effect_free_all();
        between_seq_reset();
        gs().seq_step = c.step;
        between_seq_run_won();
        std::vector<int16_t> places;
        for (const ObjWork& e : gs().effect_pool) {
            if (!e.active || e.number != 0x6D) continue;
            EXPECT_NE(e.anim_col, c.column == kMarkerColumn ? kFinalMarkerColumn : kMarkerColumn);
            if (e.anim_col == c.column) places.push_back(e.work2[2]);
        }
        std::sort(places.begin(), places.end());
        EXPECT_EQ(places, (std::vector<int16_t>{0, 1, 2, 3}));
    }
    effect_free_all();
}

// The opponent screen's jingle (sound code 57) plays after a won match only: the select's form and
// the screen after the bonus stage (whose screen change has played it already) have none.
TEST_F(BetweenPieces, OnlyTheWonMatchsOpponentScreenPlaysItsJingle) {
    struct Case {
        const char* name;
        int32_t (*run)();
        uint8_t step;
        bool jingle;
    };
    const Case cases[] = {{"after a won match", between_seq_run_won, 0, true},
                          {"after the bonus stage", between_seq_run_bonus, 2, false},
                          {"the select's form", between_seq_run_select, 0, false}};
    SoundEntry jingle{};
    ASSERT_EQ(sound_code_translate(57, &jingle), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        homeSide(5, 2);
        for (SoundReq& req : io().sound.sound_req) req.kind = kSoundReqFree;
        between_seq_reset();
        gs().seq_step = c.step;
        c.run();
        ASSERT_EQ(gs().seq_step, c.step + 1);  // the opponent screen ran
        bool requested = false;
        for (const SoundReq& req : io().sound.sound_req)
            requested |= req.kind != kSoundReqFree && req.entry[0] == uint16_t(jingle.bank_kind) &&
                         req.entry[3] == uint16_t(jingle.number);
        EXPECT_EQ(requested, c.jingle);
    }
    for (SoundReq& req : io().sound.sound_req) req.kind = kSoundReqFree;
    effect_free_all();
}

// After the bonus stage the choice from match 8 on counts its wait and goes on to the versus
// presentation: that sequence has no special entrance, which only a won match's sequence shows.
TEST_F(BetweenPieces, OnlyTheWonMatchsChoiceTurnsToTheSpecialEntrance) {
    struct Case {
        const char* name;
        int32_t (*run)();
        uint8_t step;  // the choice's step
        uint8_t step_after, sub_after;
    };
    for (const Case c : {Case{"after a won match", between_seq_run_won, 2, 4, 0},
                         Case{"after the bonus stage", between_seq_run_bonus, 4, 4, 3}}) {
        SCOPED_TRACE(c.name);
        homeSide(5, 8);  // character 5's entrance comes before match 8
        ASSERT_TRUE(special_entrance_applies());
        between_seq_reset();
        gs().seq_step = c.step;
        gs().seq_sub = 2;
        gs().seq_wait = 71;
        c.run();
        EXPECT_EQ(gs().seq_step, c.step_after);
        EXPECT_EQ(gs().seq_sub, c.sub_after);
    }
}

// The select form's last waits: the special entrance's captions over (bit 0x80) mark the entrance
// seen for the match; the announcement over (bit 0) marks nothing. Both go on to the last wait.
TEST_F(BetweenPieces, TheSelectFormMarksTheEntranceSeenWhenItsCaptionsEnd) {
    struct Case {
        uint8_t sub, flags;
        uint8_t sub_after, seen;
    };
    for (const Case c : {Case{5, 0x01, 5, 0}, Case{5, 0x80, 7, 1}, Case{6, 0x80, 6, 0},
                         Case{6, 0x01, 7, 0}}) {
        SCOPED_TRACE(testing::Message() << "sub " << int(c.sub) << " flags " << int(c.flags));
        homeSide(5, 8);
        between_seq_reset();
        gs().special_entrance_seen[0][8] = 0;
        gs().seq_step = 2;
        gs().seq_sub = c.sub;
        gs().screen_flow_flags = c.flags;
        between_seq_run_select();
        EXPECT_EQ(gs().seq_sub, c.sub_after);
        EXPECT_EQ(gs().special_entrance_seen[0][8], c.seen);
    }
}

// The bonus stage's versus presentation shows the bonus kind as the computer side's character; the
// home side keeps its own.
TEST_F(BetweenPieces, TheBonusVersusPutsTheBonusKindOnTheComputerSide) {
    homeSide(5, 4);
    gs().bonus_stage_kind = 20;
    effect_free_all();
    between_seq_reset();
    gs().seq_step = 8;
    between_seq_run_won();
    EXPECT_EQ(gs().side_char[1], 20);
    EXPECT_EQ(gs().side_char[0], 5);
    EXPECT_EQ(gs().seq_sub, 1);  // the presentation has started
    effect_free_all();
}

// ---- The won-match sequence in game mode 5 ----------------------------------------------------

class WonSequence : public game_task_test::BootedFlow {
protected:
    void TearDown() override {
        for (uint32_t s = 0; s < 2; ++s) gs().side_human[s] = gs().player_work[s].human = 0;
        gs().human_side = 0;
        gs().cpu_side = 1;
        gs().game_on = 0;
        between_match_reset();
        BootedFlow::TearDown();
    }
    void tap(uint16_t bit) {
        io().pad_raw[0].held = flow_test::rawWord(bit);
        frame();
        io().pad_raw[0].held = 0;
        for (int i = 0; i < 6; ++i) frame();
    }
    int runUntil(bool (*done)(), int limit) {
        for (int n = 1; n <= limit; ++n) {
            frame();
            if (done()) return n;
        }
        return -1;
    }
    // After a won match: mode 5 with side 0 home in match `match`.
    void wonMatch(uint16_t match, uint8_t character) {
        bootFlow();
        game_start();
        task_kill(1);
        homeSide(character, match);
        gs().side_char[1] = 9;
        file_queue_request_group(0, character);
        gs().side_bonus_mark[0][0] = gs().side_bonus_mark[0][1] = 0x81;  // both bonus stages played
        gs().G_No[1] = game_mode::kBetween;
    }
};

TEST_F(WonSequence, TheHomeSidePicksTheSecondCandidateByItsPad) {
    wonMatch(2, 5);
    ASSERT_GT(runUntil([] { return gs().seq_step == 2; }, 400), 0)
        << "the announcement did not end";
    tap(kDown);
    tap(kLP);
    EXPECT_EQ(gs().item_decided[0], 1);
    EXPECT_EQ(gs().next_opponent, 13);
    ASSERT_GT(runUntil([] { return gs().G_No[1] == game_mode::kFight; }, 2000), 0);
    EXPECT_EQ(gs().side_char[1], 13);
    EXPECT_EQ(gs().stage_no, 13);
    EXPECT_EQ(gs().side_art[1], gs().side_sa_memory[0] % 3);
    EXPECT_EQ(gs().opponent_choice_last[0], 2);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

// After the versus presentation the won-match sequence waits in step 10 for both sides' data, the
// stage's pictures and the music; in the frame all are in it builds the rule flags, answers 1 and
// goes on to step 5.
TEST_F(WonSequence, TheDataWaitBuildsTheRuleFlagsOnceEverythingIsIn) {
    wonMatch(2, 5);
    ASSERT_GT(runUntil([] { return gs().seq_step == 2; }, 400), 0) << "the announcement did not end";
    tap(kLP);
    ASSERT_GT(runUntil([] { return gs().seq_step == 10; }, 2000), 0) << "no data wait";
    for (uint32_t side = 0; side < 2; ++side) gs().rule_flags_a[side] = gs().rule_flags_b[side] = 0;
    gs().seq_result = 0;
    // The music host still preparing holds the wait, however long the files have been in.
    io().host_music_status = 1;
    for (int32_t f = 0; f < 300; ++f) frame();
    EXPECT_EQ(gs().seq_step, 10) << "went on while the music was not ready";
    EXPECT_EQ(gs().rule_flags_b[0], 0u);
    io().host_music_status = 0;
    int32_t frames = 0;
    while (gs().seq_step == 10 && frames < 2000) {
        EXPECT_EQ(gs().rule_flags_b[0], 0u) << "built before the data were in, frame " << frames;
        frame();
        ++frames;
    }
    ASSERT_EQ(gs().seq_step, 5);
    EXPECT_EQ(gs().seq_result, 1);
    for (uint32_t side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        EXPECT_EQ(gs().rule_flags_b[side] & 0x00C00000u, 0x00C00000u);
        EXPECT_EQ(gs().rule_flags_a[side] & 0xC0000u, 0xC0000u) << "neither character 9 nor 15";
    }
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

// From match 8 on the only candidate is taken at once and, where it applies, the special
// entrance (step 4) follows 30 frames later and is marked seen.
TEST_F(WonSequence, Match8TakesTheOnlyCandidateAndShowsTheSpecialEntrance) {
    wonMatch(8, 5);
    ASSERT_GT(runUntil([] { return gs().item_decided[0] != 0; }, 400), 0);
    EXPECT_EQ(gs().next_opponent, 16);
    const int entrance = runUntil([] { return gs().seq_step == 4; }, 200);
    ASSERT_GT(entrance, 0);
    EXPECT_EQ(entrance, 30);  // 100 frames counted down to 70
    // The entrance lasts as long as its captions (character 5's take 1950 frames).
    ASSERT_GT(runUntil([] { return gs().G_No[1] == game_mode::kFight; }, 4000), 0);
    EXPECT_EQ(gs().special_entrance_seen[0][8] & 1, 1);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

// The special entrance shows its two pictures, each with the home character's captions, and waits
// for them: character 0's table runs (1, 210) (2, 210) (3, 210) (0, 630) (7, 210) (8, 210) (0, -1)
// after a first wait of 60, so bit 0x80 comes 60 + 5 x 210 + 630 = 1740 frames after the
// pictures; a start press of the caption side ends the entrance at once.
struct EntranceCase {
    bool start_press;
    int flag_after;  // frames from the pictures' spawn to bit 0x80
};

class SpecialEntrance : public WonSequence, public ::testing::WithParamInterface<EntranceCase> {};

uint32_t livePictures(int16_t picture) {
    uint32_t n = 0;
    for (const ObjWork& e : gs().effect_pool)
        if (e.active && e.number == 0x4C && e.work2[1] == picture) ++n;
    return n;
}

uint32_t liveCaptions() {
    uint32_t n = 0;
    for (const ObjWork& e : gs().effect_pool) n += e.active && e.number == 0x6A;
    return n;
}

TEST_P(SpecialEntrance, ItsPicturesAndCaptionsRunUntilTheCaptionsEnd) {
    const EntranceCase c = GetParam();
    wonMatch(9, 0);  // character 0's entrance comes before its tenth match
    ASSERT_GT(runUntil([] { return gs().seq_step == 4 && gs().seq_sub == 3; }, 600), 0);
    EXPECT_EQ(livePictures(67), 1u);
    EXPECT_EQ(livePictures(68), 1u);
    EXPECT_EQ(liveCaptions(), 2u);
    EXPECT_EQ(gs().screen_flow_flags & 0x80, 0);
    if (c.start_press) io().pad_raw[0].held = flow_test::rawWord(0x4000);
    const int flagged = runUntil([] { return (gs().screen_flow_flags & 0x80) != 0; }, 3000);
    io().pad_raw[0].held = 0;
    EXPECT_EQ(flagged, c.flag_after);
    EXPECT_EQ(gs().special_entrance_seen[0][9] & 1, 0);  // marked once the fade-in is over
    ASSERT_GT(runUntil([] { return gs().seq_step == 10; }, 600), 0);
    EXPECT_EQ(gs().special_entrance_seen[0][9] & 1, 1);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

INSTANTIATE_TEST_SUITE_P(Entrances, SpecialEntrance,
                         ::testing::Values(EntranceCase{false, 1740}, EntranceCase{true, 1}));

// The progress display shows the opponents the home side beat, match by match, whatever it chose
// on the last screen, each with the grade of its match; the special match's opponent follows the
// match after which it was fought, with the special match's grade. The entries stand one face
// apart along the lines of the display, six a line, the second line under the first.
TEST_F(WonSequence, TheProgressShowsTheOpponentsBeatenInEachMatch) {
    using namespace between_screen_data;
    struct Case {
        uint16_t match;
        int8_t beaten[8];
        int16_t grades[8];
        uint8_t special_after;  // the beaten-stage entry 17: the matches before the special match
        std::vector<int16_t> faces;   // in order
        std::vector<int16_t> badges;  // in order: the grade, -1 showing as 0
    };
    const Case cases[] = {
        {3, {4, 7, 2}, {12, -1, 31}, 0, {4, 7, 2}, {12, 0, 31}},
        {4, {3, 19, 6, 8}, {1, 2, 3, 4}, 2, {3, 19, 17, 6, 8}, {1, 2, 20, 3, 4}},
        {7, {1, 2, 3, 4, 5, 6, 7}, {5, 6, 7, 8, 9, 10, 11}, 0, {1, 2, 3, 4, 5, 6, 7},
         {5, 6, 7, 8, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "match " << c.match);
        wonMatch(c.match, 5);
        for (uint32_t n = 0; n < 8; ++n) {
            gs().match_opponent[0][n] = n < c.match ? c.beaten[n] : -1;
            gs().match_grade[0][n] = n < c.match ? c.grades[n] : -1;
        }
        gs().match_grade[0][15] = 20;
        gs().beaten_stage[0][17] = c.special_after;
        gs().opponent_choice_last[0] = 2;  // the second list holds 11-19
        ASSERT_GT(runUntil([] { return gs().seq_step >= 1; }, 100), 0);
        std::vector<const ObjWork*> faces, badges, markers;
        for (const ObjWork& e : gs().effect_pool) {
            if (!e.active) continue;
            EXPECT_FALSE(e.number == 0x34 && e.work2[1] >= 40 && e.work2[1] < 60)
                << "a picture of the side's own choice among the entries";
            if (e.number != 0x6D) continue;
            if (e.anim_col == kFaceColumn) faces.push_back(&e);
            if (e.anim_col == kGradeColumn) badges.push_back(&e);
            if (e.anim_col == kMarkerColumn) markers.push_back(&e);
        }
        // In the order of the matches: left to right along a line, then the next line.
        auto byPlace = [](const ObjWork* a, const ObjWork* b) {
            return a->y != b->y ? a->y > b->y : a->x < b->x;
        };
        std::sort(faces.begin(), faces.end(), byPlace);
        std::sort(badges.begin(), badges.end(), byPlace);
        std::vector<int16_t> shownFaces, shownBadges;
        for (const ObjWork* e : faces) shownFaces.push_back(e->work2[2]);
        for (const ObjWork* e : badges) shownBadges.push_back(e->work2[2]);
        EXPECT_EQ(shownFaces, c.faces);
        EXPECT_EQ(shownBadges, c.badges);
        ASSERT_EQ(faces.size(), badges.size());
        for (size_t k = 0; k < faces.size(); ++k) {
            EXPECT_EQ(badges[k]->x, faces[k]->x) << "entry " << k << ": the badge on its face";
            EXPECT_EQ(badges[k]->y, faces[k]->y) << "entry " << k;
            const ObjWork* line = faces[k - k % kEntriesALine];
            EXPECT_EQ(faces[k]->x - line->x, int32_t(kEntryPitch * (k % kEntriesALine)) << 16)
                << "entry " << k;
            EXPECT_EQ(faces[k]->y, line->y) << "entry " << k;
            if (k >= size_t(kEntriesALine)) {
                EXPECT_EQ(line->x, faces[0]->x) << "entry " << k;
                EXPECT_LT(line->y, faces[0]->y) << "entry " << k << ": the second line is lower";
            }
        }
        // Four markers across the view, by their places.
        std::vector<int16_t> places;
        for (const ObjWork* e : markers) places.push_back(e->work2[2]);
        std::sort(places.begin(), places.end());
        EXPECT_EQ(places, (std::vector<int16_t>{0, 1, 2, 3}));
        gs().beaten_stage[0][17] = 0;
    }
}

}  // namespace between_match_test
