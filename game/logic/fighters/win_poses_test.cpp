/*
 * Drives the win and lose pose routines directly, frame by frame, and reads the outcome from the
 * fighter's animation row and column and from the shared `gs()` fields `win_pose_mode`,
 * `win_pose_step` and `win_wait`. The fixture brings two fighters to the fight, puts them at known
 * places and sets the state of a finished round; a test then adjusts that state, forces the next
 * random draw and calls the routine. `fighters()` has to come first, since it overwrites the
 * positions, the round end and the rounds setting that the later steps build on. Two parameter
 * tables cover the choice made on the first frame, and single tests follow the variants that move
 * over many frames.
 */
#include "game/logic/fighters/win_poses.h"

#include <gtest/gtest.h>

#include <functional>

#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

using fighter_test::FighterRig;

// The random index that makes the next `random_64` draw r.
uint16_t indexDrawing(uint8_t r) {
    // The search looks one entry ahead of i because a draw reads the entry after the current
    // index. A value held in entry 0 is therefore found at i 63, as (63 + 1) & 63 is 0. If the
    // value occurs more than once, the lowest such i is returned.
    for (uint16_t i = 0; i < 64; ++i)
        if (random_table_64[(i + 1) & 63] == r) return i;
    // A value the table lacks fails the test but does not end it; the test goes on with index 0.
    ADD_FAILURE() << "no entry " << int(r);
    return 0;
}

// Fixture for all tests here. The pose code works on global state, so the fields the tests write
// are zeroed or saved going in and put back going out; otherwise one test's wins or stick input
// could change the next one's pose.
class WinPoses : public FighterRig {
protected:
    void SetUp() override {
        FighterRig::SetUp();
        char_special_work_clear();
        gs().camera_hold = gs().bg_lift = 0;
        gs().round_count = 0;
        gs().round_wins[0] = gs().round_wins[1] = 0;
        gs().stage_no = 1;
        gs().bg_stage = 1;
        gs().p1sw = gs().p2sw = 0;
        gs().round_layout_flag = 0;
        mKeptRegion = gs().region_code;
    }
    void TearDown() override {
        // Stays -1 when a test never called `fighters()`, and then there is nothing to put back.
        // The slot is found again through `settings_set` and `versus_flag`, so a test must leave
        // both as they were.
        if (mKeptRounds >= 0)
            gs().settings_block[gs().settings_set % kSettingsBlocks]
                               [settings_off::kRounds + gs().versus_flag] = uint8_t(mKeptRounds);
        gs().region_code = mKeptRegion;
        gs().p1sw = gs().p2sw = 0;
        gs().round_count = 0;
        gs().round_wins[0] = gs().round_wins[1] = 0;
        gs().select_force = 0;
        gs().round_layout_flag = 0;
        gs().bonus_hit_count = gs().bonus_stop_count = 0;
        FighterRig::TearDown();
    }
    // Side 0 shows character c against character `opp`, both set up from their generated banks,
    // at x 300 (facing +x) and 500, at the round's end.
    void fighters(int16_t c, int16_t opp = 1) {
        // The ASSERTs that follow leave only this helper when they fail; the calling test still
        // carries on with its next line.
        setChars(uint8_t(c), uint8_t(opp), true, true);
        ASSERT_TRUE(runToFight());
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        // Both sides get `R_No[3]` 0, so the next select call counts as the first frame of the
        // pose whichever side it is made for.
        for (uint32_t s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p.human = 1;
            p.R_No[3] = 0;
            p.y = 0;
            p.frame.anim_event = 0;
        }
        // Positions are 16.16 fixed point: the upper 16 bits are whole pixels, which is why the
        // checks shift x right by 16.
        gs().player_work[0].x = 300 << 16;
        gs().player_work[1].x = 500 << 16;
        gs().player_work[0].facing = 1;
        gs().player_work[1].facing = 0;
        gs().pl_phase = 2;
        // Round end 2 is the one the lose table labels time up; a case that needs another end
        // overwrites it afterwards.
        gs().pl_sub = 2;
        gs().camera_hold = 0;
        // Matches of two won rounds.
        mKeptRounds = gs().settings_block[gs().settings_set % kSettingsBlocks]
                                         [settings_off::kRounds + gs().versus_flag];
        gs().settings_block[gs().settings_set % kSettingsBlocks]
                           [settings_off::kRounds + gs().versus_flag] = 1;
        gs().round_count = 0;
        // The edges lie far outside the starting places 300 and 500, so clamping shows up only in
        // tests that put a fighter at 1100.
        gs().edge_right = 1000;
        gs().edge_left = -1000;
    }
    // One win more than the setting: with the setting of 1 made by `fighters()`, the side gets 2.
    // Call it after `fighters()`, which fixes that setting.
    void matchWon(uint32_t side) { gs().round_wins[side] = uint8_t(rounds_setting() + 1); }
    PlayerWork& p0() { return gs().player_work[0]; }

    uint8_t mKeptRegion = 0;
    // Wider than the stored byte so that -1 can mean "nothing saved" beside the values 0 to 255.
    int16_t mKeptRounds = -1;
};

// One row of the win table. `r` is the value the next `random_64` draw will give, and `setup` may
// be null.
struct PoseCase {
    const char* what;
    int16_t character;
    bool won;
    uint8_t r;
    int16_t column;  // -1: no pose
    int16_t mode;
    std::function<void()> setup;
};

class WinPoseChoice : public WinPoses, public ::testing::WithParamInterface<PoseCase> {};

TEST_P(WinPoseChoice, TheFirstFramePicksThePose) {
    const PoseCase& c = GetParam();
    fighters(c.character);
    if (c.won) matchWon(0);
    if (c.setup) c.setup();
    // Set last, because earlier steps may draw numbers themselves and move the index on.
    gs().random_index_64 = indexDrawing(c.r);
    const int16_t before = p0().anim_col;
    win_pose_select(&p0());
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_EQ(gs().camera_hold, 1);
    // In a row with column -1 the routine starts with a movement, so the old column must survive
    // the first frame; the mode is still checked below.
    if (c.column < 0) {
        EXPECT_EQ(p0().anim_col, before);
    } else {
        EXPECT_EQ(p0().anim_row, 9);
        EXPECT_EQ(p0().anim_col, c.column);
        EXPECT_EQ(p0().R_No[3], 1);
    }
    EXPECT_EQ(gs().win_pose_mode, c.mode);
}

// Neighbouring rows change one input at a time to show what decides. Character 4 with draw 9 gets
// column 37 when `bg_stage` is 2 but 32 when it is 0; character 18 with draw 12 jumps out (36,
// mode 2) until `round_layout_flag` turns it into the hop off (38, mode 1).
INSTANTIATE_TEST_SUITE_P(
    Characters, WinPoseChoice,
    ::testing::Values(
        PoseCase{"generic", 1, false, 13, 37, 0, nullptr},
        PoseCase{"generic won", 11, true, 6, 38, 0, nullptr},
        PoseCase{"c0 goes on", 0, false, 6, 34, 0, nullptr},
        PoseCase{"c16 won", 16, true, 6, 38, 0, nullptr},
        PoseCase{"c4 goes on", 4, false, 9, 32, 0, nullptr},
        PoseCase{"c4 won on a set of the table", 4, true, 9, 37, 0, [] { gs().bg_stage = 2; }},
        PoseCase{"c4 won elsewhere, odd", 4, true, 9, 32, 0, [] { gs().bg_stage = 0; }},
        PoseCase{"c4 won elsewhere, even", 4, true, 6, 38, 0, [] { gs().bg_stage = 0; }},
        PoseCase{"c7 goes on", 7, false, 5, 42, 0, nullptr},
        PoseCase{"c7 won on its stage", 7, true, 5, 43, 0, [] { gs().stage_no = 7; }},
        PoseCase{"c7 won, the vanishing pose", 7, true, 2, 41, 1, nullptr},
        PoseCase{"c9 goes on, leap away", 9, false, 12, 36, 2, nullptr},
        PoseCase{"c9 won by the special finish", 9, true, 12, 42, 3, [] { gs().finish_flags = 0x800; }},
        PoseCase{"c9 won on its stage", 9, true, 1, 41, 1, [] { gs().stage_no = 9; }},
        PoseCase{"c9 won", 9, true, 1, 39, 0, nullptr},
        PoseCase{"c12 goes on", 12, false, 6, 34, 1, nullptr},
        PoseCase{"c13 won, odd", 13, true, 9, 37, 0, nullptr},
        PoseCase{"c13 won, even: the hop first", 13, true, 6, -1, 1, nullptr},
        PoseCase{"c14 special finish", 14, false, 6, 40, 0, [] { gs().finish_flags = 0x800; }},
        PoseCase{"c15 won holding up", 15, true, 6, 40, 0, [] { gs().p1sw = 0x1; }},
        PoseCase{"c15 won", 15, true, 6, 38, 0, nullptr},
        PoseCase{"c18 won, hop off", 18, true, 2, 38, 1, nullptr},
        PoseCase{"c18 won, jump out", 18, true, 12, 36, 2, nullptr},
        PoseCase{"c18 won on the layout", 18, true, 12, 38, 1, [] { gs().round_layout_flag = 1; }},
        PoseCase{"c19 won", 19, true, 6, 39, 0, nullptr},
        PoseCase{"scripted end", 3, false, 9, 53, 0, [] { gs().pl_sub = 3; }},
        PoseCase{"another character shown", 9, false, 6, 37, 0, [] { gs().side_char[0] = 2; }},
        PoseCase{"another character shown on the raised floor", 9, false, 6, 37, 0,
                 [] {
                     // A computer winner in battle kind 20 would show no pose at all, as the test
                     // after this table proves. Column 37 here shows that the changed character is
                     // looked at before that rule.
                     gs().side_char[0] = 2;
                     gs().battle_kind = 20;
                     gs().player_work[0].human = 0;
                 }},
        PoseCase{"another character shown in the bonus battle", 9, false, 6, 37, 0,
                 [] {
                     // The same precedence for kind 21: the changed character gives column 37, not
                     // one of the bonus columns 65 or 52.
                     gs().side_char[0] = 2;
                     gs().battle_kind = 21;
                 }},
        PoseCase{"bonus 20, human, time up", 2, false, 6, 67, 0,
                 [] {
                     gs().battle_kind = 20;
                     gs().select_force = 1;
                 }},
        PoseCase{"bonus 21, human, twenty hits", 2, false, 6, 65, 0,
                 [] {
                     gs().battle_kind = 21;
                     gs().bonus_hit_count = 20;
                 }},
        PoseCase{"bonus 21, computer", 2, false, 6, 52, 0,
                 [] {
                     gs().battle_kind = 21;
                     gs().player_work[0].human = 0;
                 }}),
    [](const ::testing::TestParamInfo<PoseCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(WinPoses, AComputerWinnerOfTheRaisedFloorStageShowsNoPose) {
    fighters(2);
    gs().battle_kind = 20;
    p0().human = 0;
    const int16_t col = p0().anim_col;
    win_pose_select(&p0());
    // 99 instead of 1 marks that no pose was begun, and the column keeps its earlier value.
    EXPECT_EQ(p0().R_No[3], 99);
    EXPECT_EQ(p0().anim_col, col);
    gs().battle_kind = 0;
}

TEST_F(WinPoses, PosesKeepTheFighterInsideTheScreen) {
    fighters(1);
    p0().x = 1100 << 16;
    win_pose_select(&p0());
    EXPECT_LE(p0().x >> 16, 1000);
    win_pose_select(&p0());  // later frames too
    EXPECT_LE(p0().x >> 16, 1000);
}

TEST_F(WinPoses, CharacterNinesPosesLeaveTheScreenEdgesAlone) {
    fighters(9);
    // The same overshoot that is pulled back for character 1; the two calls cover the first frame
    // and a later one.
    p0().x = 1100 << 16;
    win_pose_select(&p0());
    win_pose_select(&p0());
    EXPECT_EQ(p0().x >> 16, 1100);
}

// Character 9's leap away leaves past the camera, waits 48 frames and walks back in from 328
// pixels beyond the camera on the other side.
TEST_F(WinPoses, TheLeapAwayReentersFromTheFarSideAfter48Frames) {
    fighters(9);
    gs().bg_layer_set[1].pos_x = 512 << 16;
    gs().random_index_64 = indexDrawing(12);  // k 4: leap away
    win_pose_select(&p0());
    ASSERT_EQ(gs().win_pose_mode, 2);
    // Step and speeds are written by hand, so the test need not play the animation up to its cue.
    gs().win_pose_step = 1;  // the leap's cue
    p0().vx = 6 << 16;
    p0().ax = 0x1000;
    p0().vy = 10 << 16;
    p0().ay = -1536;
    int frames = 0;
    // From 300 to 832 are 532 pixels, fewer than 90 frames at 6 or more a frame, so the limit of
    // 400 only ends a leap that never gets out.
    while (gs().win_pose_step < 3 && frames < 400) {
        win_pose_select(&p0());
        ++frames;
    }
    ASSERT_EQ(gs().win_pose_step, 3);
    EXPECT_GT(p0().x >> 16, 512 + 320);
    EXPECT_EQ(gs().win_wait[0], 48);
    // 47 calls must leave step 3 alone; the 48th ends the wait, places the fighter and already
    // walks one step.
    for (int i = 0; i < 47; ++i) win_pose_select(&p0());
    EXPECT_EQ(gs().win_pose_step, 3);
    win_pose_select(&p0());
    EXPECT_EQ(gs().win_pose_step, 4);
    EXPECT_EQ(p0().y, 0);
    // 512 - 328 is 184; with the first step of 1.5 (0x18000) the fighter stands at 185.5, and a
    // frame later at 187.
    EXPECT_EQ(p0().x, ((512 - 328) << 16) + 0x18000);  // placed, then the first step at 1.5
    win_pose_select(&p0());
    EXPECT_EQ(p0().x, ((512 - 328) << 16) + 2 * 0x18000);
}

// Character 12 jumps at a won match as soon as its round wins reach the setting.
TEST_F(WinPoses, CharacterTwelveJumpsForwardAndLandsOnTheFloor) {
    fighters(12);
    // One win here, where `matchWon()` would give two: reaching the setting is enough for this
    // character.
    gs().round_wins[0] = rounds_setting();
    win_pose_select(&p0());
    EXPECT_EQ(p0().anim_col, 36);
    EXPECT_EQ(gs().win_pose_mode, 0);
    EXPECT_EQ(p0().vx, 2 << 16);
    EXPECT_EQ(p0().vy, 8 << 16);
    int frames = 0;
    while (gs().win_pose_step == 0 && frames < 200) {
        win_pose_select(&p0());
        ++frames;
    }
    EXPECT_EQ(gs().win_pose_step, 1);
    EXPECT_EQ(p0().y, 0);
    // The first call only sets the speeds. Each counted frame adds 2 pixels, the landing frame
    // included.
    EXPECT_EQ(p0().x, (300 << 16) + frames * (2 << 16));
    EXPECT_GT(frames, 40);  // 8 up at -0.375 a frame: about 43 frames in the air
}

// Character 17 walks up to the opponent and stops at its approach distance.
TEST_F(WinPoses, CharacterSeventeenWalksUpToTheOpponent) {
    fighters(17, 4);
    matchWon(0);
    // Moved from 500 to 700 to give the walk 400 pixels to cover.
    gs().player_work[1].x = 700 << 16;
    gs().random_index_64 = indexDrawing(1);  // odd, bit 1 clear: mode 1
    win_pose_select(&p0());
    ASSERT_EQ(gs().win_pose_mode, 1);
    int frames = 0;
    while (gs().win_pose_step < 4 && frames < 400) {
        win_pose_select(&p0());
        ++frames;
    }
    ASSERT_EQ(gs().win_pose_step, 4);
    EXPECT_EQ(p0().anim_col, 36);
    // d is how far the walk ended beyond its target; anything below 2 pixels passes.
    const int32_t d = (p0().x >> 16) - 700;  // facing +x, the opponent facing -x
    EXPECT_GE(d, 0);                          // opponent 4 apart: 0
    EXPECT_LT(d, 2);
    // The two now stand at nearly the same x, so the winner's priority must differ from the
    // opponent's.
    EXPECT_EQ(p0().prio, gs().player_work[1].prio + 1);
}

TEST_F(WinPoses, CharacterFiveWonBringsItsCompanionPose) {
    fighters(5, 2);
    matchWon(0);
    gs().random_index_64 = indexDrawing(2);  // k 2: mode 1
    win_pose_select(&p0());
    EXPECT_EQ(p0().anim_col, 60);
    EXPECT_EQ(gs().win_pose_mode, 1);
    win_pose_select(&p0());
    EXPECT_EQ(p0().anim_col, 60);
    // Writing the animation variable plays the part of the cue. The frame before, without it, had
    // to stay on column 60 and step 0.
    p0().anim_book.anim_var[1] = 1;  // the companion's cue
    win_pose_select(&p0());
    EXPECT_EQ(p0().anim_col, 32);
    EXPECT_EQ(gs().win_pose_step, 1);
}

// One row of the lose table; `end_kind` goes into `pl_sub`.
struct LoseCase {
    int16_t character;
    int16_t end_kind;
    uint8_t region;
    uint8_t r;
    int16_t column;  // -1: no pose
    bool shown_as_other;
};

class LosePoseChoice : public WinPoses, public ::testing::WithParamInterface<LoseCase> {};

TEST_P(LosePoseChoice, TheFirstFramePicksThePose) {
    const LoseCase& c = GetParam();
    fighters(c.character);
    gs().pl_sub = c.end_kind;
    gs().region_code = c.region;
    // Picks a number that surely differs from the fighter's own: 2 for character 1, otherwise 1.
    if (c.shown_as_other) gs().side_char[0] = uint8_t(c.character == 1 ? 2 : 1);
    gs().random_index_64 = indexDrawing(c.r);
    // Beyond the right edge of 1000, so the final x tells whether the routine clamped the fighter.
    p0().x = 1100 << 16;
    const int16_t col = p0().anim_col;
    lose_pose_select(&p0());
    if (c.column < 0) {
        EXPECT_EQ(p0().anim_col, col);
        EXPECT_EQ(p0().R_No[3], 0);
        EXPECT_EQ(p0().x >> 16, 1100);  // a knocked-down loser is not even kept inside the edges
    } else {
        EXPECT_EQ(p0().anim_row, 9);
        EXPECT_EQ(p0().anim_col, c.column);
        EXPECT_LE(p0().x >> 16, 1000);
    }
    // The hold follows the changed character and not the pose: the last row shows no pose and
    // still expects 1.
    EXPECT_EQ(gs().camera_hold, c.shown_as_other ? 1 : 0);
}

// Ends 0 and 4 leave the fighter as it lies; ends 2 and 3 pick a pose. Region matters for
// character 13: 28 becomes 24 at time up, and 58 becomes 56 at a scripted end.
INSTANTIATE_TEST_SUITE_P(Classes, LosePoseChoice,
                         ::testing::Values(LoseCase{1, 2, 0, 13, 29, false},   // time up
                                           LoseCase{1, 0, 0, 13, -1, false},   // knock-out
                                           LoseCase{8, 4, 0, 13, -1, false},   // special finish
                                           LoseCase{8, 3, 0, 6, 58, false},    // scripted
                                           LoseCase{13, 2, 1, 6, 24, false},   // region 1
                                           LoseCase{13, 2, 0, 6, 28, false},
                                           LoseCase{13, 3, 0, 6, 58, false},
                                           LoseCase{13, 3, 1, 6, 56, false},
                                           LoseCase{5, 2, 0, 9, 25, false},
                                           LoseCase{13, 2, 0, 6, 28, true},    // mismatch
                                           LoseCase{3, 2, 0, 6, 24, true},
                                           LoseCase{3, 0, 0, 6, -1, true}));

TEST_F(WinPoses, TheSpecialWorkClearsTheModePairAndTheWaits) {
    // Nonzero values, all different, so a field that is not cleared shows up and can be told
    // apart.
    gs().win_pose_mode = 3;
    gs().win_pose_step = 2;
    gs().win_wait[0] = 12;
    gs().win_wait[1] = 7;
    char_special_work_clear();
    EXPECT_EQ(gs().win_pose_mode, 0);
    EXPECT_EQ(gs().win_pose_step, 0);
    EXPECT_EQ(gs().win_wait[0], 0);
    EXPECT_EQ(gs().win_wait[1], 0);
}

}  // namespace
