// Fighter companions and attached pieces run frame by frame through their layers: the attached
// piece (0x03) by its row, the win-pose companions (0x1e-0x20), the standing companion (0x21) and
// its run-out (0x22), the character picture (0x25) and the gauge piece (0x29), with the bytes of
// the fighters and the round they read and write.
#include "game/logic/effects/fighter_companions.h"

#include <cstring>
#include <vector>

#include "game/logic/effects/companion_data.h"
#include "game/logic/effects/fighter_fx_test_support.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/sa_gauge_disp.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::FighterFxTest;
namespace cd = companion_data;

// With the half width of 192 set by the fixture, the view spans 320 to 704 around this centre.
constexpr int16_t kFcCentre = 512;

// Puts two fighters at 432 and 592, facing each other, in a view of known size, with the round
// flags at zero. The tests' expected positions are sums on these numbers. The half width and the
// layer are shared game state, so they are saved first and put back afterwards.
class Companions : public FighterFxTest {
protected:
    void SetUp() override {
        FighterFxTest::SetUp();
        // The effect kinds must be registered before a test spawns by number or steps a layer,
        // since the pool finds the routine through that registration.
        effect_kinds_install();
        resetBytes();
        mHalf = gs().bg_half_width;
        std::memcpy(&mLayer, &gs().bg_layer_set[1], sizeof mLayer);
        gs().bg_half_width = 192;
        // Scroll positions carry 16 fraction bits, hence the shift, while the display position is
        // in whole pixels and marks the view's left edge, 320.
        gs().bg_layer_set[1].scroll_x = gs().bg_layer_set[1].cam_x = kFcCentre << 16;
        gs().bg_layer_set[1].pos_y = 0;
        gs().bg_layer_set[1].disp_x = int16_t(kFcCentre - 192);
        for (int s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            // The characters are 2 and 3, different on purpose: equal ones would make each picture
            // effect spawn an additional mark.
            p.char_id = int16_t(2 + s);
            p.x = (kFcCentre - 80 + 160 * s) << 16;
            p.disp_x = int16_t(kFcCentre - 80 + 160 * s);
            p.disp_y = 20;
            p.prio = 40;
            p.def_prio = 40;
            p.facing = uint8_t(s ^ 1);
            p.disp_mode = 1;
            p.bg_layer = 2;
            p.base_attr = uint16_t(0x10 * s);
            p.attr_flags = 0x4200;
            p.draw_flag = 1;
            p.sa_gauge = &gs().sa_gauge_work[s];
            // -1 marks a free link slot, so the gauge piece's number is expected in slot 0.
            for (int16_t& l : p.links) l = -1;
        }
    }
    void TearDown() override {
        resetBytes();
        gs().bg_half_width = mHalf;
        std::memcpy(&gs().bg_layer_set[1], &mLayer, sizeof mLayer);
        FighterFxTest::TearDown();
    }
    // Runs before and after each test, so a flag that a failed assertion left set does not reach
    // the next one.
    static void resetBytes() {
        gs().round_fx_end = gs().battle_fx_hold = 0;
        gs().stop_frames_wait = 0;
        gs().round_flow_state = 0;
        gs().round_end_reached = 0;
        gs().round_winner = 0;
        gs().pl_step = 0;
        gs().stage_no = 0;
        gs().sa_event[0] = gs().sa_event[1] = 0;
    }

    int16_t mHalf = 0;
    BgLayer mLayer{};
};

// ---- 0x03 attached piece ------------------------------------------------------------------------

TEST_F(Companions, AttachedPieceIsPlacedByItsRow) {
    struct Case {
        const char* name;
        int16_t sub_kind;
        uint8_t owner_facing;
        int16_t x, y, prio;
        uint16_t attr;
        uint8_t zoom;
    };
    // Owner at display (432, 20), priority 40, attribute 0, player 0.
    const Case cases[] = {
        {"row 0 sits on the owner", 0, 1, 432, 20, 39, 0, 0},
        {"row 1 in front, facing kept 0", 1, 1, 432 - 13, 20, 38, 0, 0},
        {"row 2 takes the owner's facing", 2, 1, 432 + 14, 20, 67, 0x2020, 0},
        {"row 3 mirrors row 2", 3, 1, 432 - 14, 20, 67, 0x2020, 0},
        {"row 9 the widest pair", 9, 0, 432 + 32, 20, 67, 0x2020, 0},
        {"row 10 follows, facing 0", 10, 0, 432 - 2, 64, 38, 0x2020, 0},
        {"row 146 double width", 146, 1, 432 + 31, 80, 24, 4, 1},
    };
    // Each row is checked on its starting step. Row 1 does not take its owner's facing, so its own
    // facing 0 mirrors dx 13 to 432 - 13 = 419 although the owner faces +x. Row 9 holds dx -32
    // and, with facing 0, lands at 432 + 32 = 464. Row 146 adds its attribute 4 to the owner's 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gs().player_work[0].facing = c.owner_facing;
        ASSERT_EQ(effect_03_spawn(&gs().player_work[0], c.sub_kind), 0);
        ObjWork* e = first(3, 0x03);
        ASSERT_NE(e, nullptr);
        const auto draws = drawsOf(step(3), 0x03);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].x, c.x);
        EXPECT_EQ(draws[0].y, c.y);
        EXPECT_EQ(draws[0].prio, c.prio);
        EXPECT_EQ(e->base_attr, c.attr);
        EXPECT_EQ(e->zoom_on, c.zoom);
        EXPECT_EQ(e->disp_mode, 1);
        // Clears the pool so that the next case's lookup finds its own piece and the draw count
        // stays at one.
        effect_free_all();
    }
}

// Moves the owner after both pieces have started. Row 10 must read the new place, 432 + 50 + 2 =
// 484 and 30 + 44 = 74, and the new priority, 20 - 2 = 18. Row 1 must keep the values it got on
// its first step.
TEST_F(Companions, AttachedPieceWithTheFollowFlagFollowsItsOwnerTheOthersStay) {
    ASSERT_EQ(effect_03_spawn(&gs().player_work[0], 10), 0);
    ASSERT_EQ(effect_03_spawn(&gs().player_work[0], 1), 0);
    // Both pieces take their offsets on this step, so the owner may be moved only after it.
    step(3);
    gs().player_work[0].disp_x = int16_t(gs().player_work[0].disp_x + 50);
    gs().player_work[0].disp_y = 30;
    gs().player_work[0].prio = 20;
    const auto shot = step(3);
    const auto draws = drawsOf(shot, 0x03);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].x, 432 + 50 + 2);  // facing 1: offset added
    EXPECT_EQ(draws[0].y, 30 + 44);
    EXPECT_EQ(draws[0].prio, 18);
    EXPECT_EQ(draws[1].x, 432 - 13);
    EXPECT_EQ(draws[1].y, 20);
    EXPECT_EQ(draws[1].prio, 38);
}

TEST_F(Companions, AttachedPieceBlinksOnACueAndKeepsBlinking) {
    ASSERT_EQ(effect_03_spawn(&gs().player_work[0], 2),
              0);  // its column cues 1 on its fourth frame
    ObjWork* e = first(3, 0x03);
    // Steps until the cue has changed the display mode; the 40 is just a bound for the search, and
    // the next line sets the real limit.
    const int n = framesUntil(3, 40, [e] { return e->disp_mode == 2; });
    EXPECT_LE(n, 20);
    // Thirty more frames show that later frames without a cue do not switch the mode back and that
    // the piece has not ended.
    run(3, 30);
    EXPECT_EQ(e->disp_mode, 2);
    EXPECT_EQ(e->R_No[0], 1);
}

TEST_F(Companions, AttachedPieceEndsWithItsAnimationAnEndRequestOrTheRound) {
    struct Case {
        const char* name;
        int16_t sub_kind;
        int end_req;
        uint8_t round_end;
        int frames;  // until freed
    };
    // A plain row plays three frames of four ticks (the first shown on the spawn step) and ends:
    // hidden on the end code (step 13), then two closing steps.
    const Case cases[] = {
        {"animation end", 12, 0, 0, 15},
        {"end request", 2, 1, 0, 4},
        {"round end", 2, 0, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(effect_03_spawn(&gs().player_work[0], c.sub_kind), 0);
        ObjWork* e = first(3, 0x03);
        step(3);
        e->end_req = int16_t(c.end_req);
        gs().round_fx_end = c.round_end;
        // One is added for the starting step already taken above. An end request or the round flag
        // hides the piece on step 2, raises it to the last closing step on step 3 and frees it on
        // step 4.
        EXPECT_EQ(framesToEnd(3, 0x03, 100) + 1, c.frames);
        gs().round_fx_end = 0;
    }
}

// Tells the two kinds of pause apart: a battle hold stops the drawing as well, while a frozen
// frame goes on drawing the same picture. The animation position must be unchanged after both.
TEST_F(Companions, AttachedPieceHoldsWhileTheBattleHoldsAndOnFrozenFrames) {
    ASSERT_EQ(effect_03_spawn(&gs().player_work[0], 12), 0);
    ObjWork* e = first(3, 0x03);
    step(3);
    const int16_t pos = e->anim_pos;
    gs().battle_fx_hold = 1;
    EXPECT_TRUE(drawsOf(step(3), 0x03).empty());  // held: not stepped, not drawn
    gs().battle_fx_hold = 0;
    gs().ko_slow_skip = 1;
    for (int k = 0; k < 10; ++k) EXPECT_EQ(drawsOf(step(3), 0x03).size(), 1u);
    gs().ko_slow_skip = 0;
    EXPECT_EQ(e->anim_pos, pos);
    EXPECT_EQ(e->R_No[0], 1);
}

// A player owner gives its number as the side. An effect owner gives the side and owner kind it
// carries, which is why its record is filled with values that its own number would not produce.
TEST_F(Companions, AttachedPieceTakesItsSideFromAPlayerOrFromAnEffectOwner) {
    ASSERT_EQ(effect_03_spawn(&gs().player_work[1], 0), 0);
    ObjWork* fromPlayer = first(3, 0x03);
    EXPECT_EQ(fromPlayer->owner_kind, kKindPlayer);
    EXPECT_EQ(fromPlayer->side, 1);
    EXPECT_EQ(fromPlayer->facing_wanted, gs().player_work[1].facing);
    ObjWork effectOwner{};
    effectOwner.kind = kKindEffect;
    effectOwner.number = 0x81;  // an effect's number is no side
    effectOwner.owner_kind = 7;
    effectOwner.side = 1;
    effectOwner.disp_x = 300;
    ASSERT_EQ(effect_03_spawn(&effectOwner, 0), 0);
    // The second piece joins the same layer as the first, so it is taken from the end of the list.
    ObjWork* fromEffect = records(3, 0x03).back();
    EXPECT_EQ(fromEffect->owner_kind, 7);
    EXPECT_EQ(fromEffect->side, 1);
    // The start position comes from the owner's display x, here 300, turned into fixed point and
    // back.
    EXPECT_EQ(px(fromEffect->x), 300);
}

TEST_F(Companions, AttachedPieceRowsOutsideTheTableAndAFullPoolMakeNothing) {
    // Row 165 is the first one past the table, whose last row is 164.
    EXPECT_EQ(effect_03_spawn(&gs().player_work[0], int16_t(kPieceRows)), -1);
    EXPECT_EQ(effect_03_spawn(&gs().player_work[0], -1), -1);
    EXPECT_EQ(effect_03_spawn(nullptr, 0), -1);
    EXPECT_EQ(effect_spawn(0x03, &gs().player_work[0], 255),
              -1);  // a frame's argument byte beyond 164
    // The refusals come before a record is taken, so the pool must still be completely free here.
    EXPECT_EQ(gs().effect_free_count, kEffectRecords);
    EXPECT_EQ(piece_row(999).column, piece_row(0).column);
    // Takes records until none is left, so that the following spawn fails for lack of a record
    // although its arguments are valid.
    while (effect_alloc(0) >= 0) {
    }
    EXPECT_EQ(effect_03_spawn(&gs().player_work[0], 0), -1);
}

// Checks the path an animation takes: callback 1 passes its argument on as the sub-kind and the
// calling fighter as the owner.
TEST_F(Companions, AnimationCallbackOneSpawnsTheAttachedPiece) {
    anim_callback_call(1, &gs().player_work[0], 10);
    ObjWork* e = first(3, 0x03);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sub_kind, 10);
    EXPECT_EQ(e->owner, &gs().player_work[0]);
}

// ---- 0x1e, 0x1f, 0x20 win-pose companions -------------------------------------------------------

TEST_F(Companions, WinPoseCompanionsWalkInFromBehindTheirPlayer) {
    struct Case {
        const char* name;
        int16_t number;
        int16_t player_x;
        uint8_t facing;
        int16_t start, goal, y, prio;
        int frames;
    };
    // The opponent stands at 592; the view spans 320-704.
    const Case cases[] = {
        {"0x1e near side, facing +x", 0x1e, 432, 1, 432 - 256, 432 - 32, -12, 28, 80},
        {"0x1e far side, facing +x", 0x1e, 560, 1, 320 - 32, 560 - 32, -12, 28, 80},
        {"0x1e near side, facing -x", 0x1e, 600, 0, 600 + 256, 600 + 32, -12, 28, 80},
        {"0x1e far side, facing -x", 0x1e, 432, 0, 704 + 32, 432 + 32, -12, 28, 80},
        {"0x1e at the view's centre, facing +x", 0x1e, 512, 1, 320 - 32, 512 - 32, -12, 28, 80},
        {"0x1e at the view's centre, facing -x", 0x1e, 512, 0, 704 + 32, 512 + 32, -12, 28, 80},
        {"0x1f goes past its player", 0x1f, 432, 1, 432 - 256, 432 + 80, -12, 28, 120},
        {"0x1f facing -x", 0x1f, 432, 0, 704 + 32, 432 - 80, -12, 28, 120},
        {"0x20 stops short of the opponent", 0x20, 432, 1, 432 - 256, 592 - 144, -4, 36, 120},
        {"0x20 facing -x", 0x20, 432, 0, 704 + 32, 592 + 144, -4, 36, 120},
    };
    // Covers both starting rules, 256 pixels behind the player or 32 beyond the edge, for both
    // facings and exactly at the centre. For 0x20 the goal depends on the opponent at 592, not on
    // the player: 592 - 144 = 448.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerWork& p = gs().player_work[0];
        p.x = c.player_x << 16;
        p.facing = c.facing;
        ASSERT_EQ(effect_spawn(c.number, &p, 0), 0);
        ObjWork* e = first(4, c.number);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(px(e->x), c.start);
        EXPECT_EQ(px(e->y), c.y);
        EXPECT_EQ(e->prio, c.prio);
        EXPECT_EQ(e->base_attr, p.base_attr + 1);
        EXPECT_EQ(e->facing, c.facing);
        const int n = framesUntil(4, 200, [e] { return e->R_No[0] == 2; });
        // The extra frame is the starting step, which sets the speed but does not move: 0x1e
        // reaches its goal after 1 + 80 steps.
        EXPECT_EQ(n, c.frames + 1);
        EXPECT_EQ(px(e->x), c.goal);
        EXPECT_EQ(e->anim_col, cd::kArriveColumn);
        effect_free_all();
    }
}

// Follows one companion of each number through its whole life: start, arrival, pose, shadow cue
// and dismissal. The expected values are the differences between the three kinds, such as ground
// -4 for 0x20 against -10 for the other two.
TEST_F(Companions, WinPoseCompanionTakesItsPoseMovesItsShadowOnCueAndEndsWhenTold) {
    struct Case {
        int16_t number, pose, shadow_dx, ground;
    };
    const Case cases[] = {{0x1e, 2, -4, -10}, {0x1f, 3, 4, -10}, {0x20, 5, -8, -4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ASSERT_EQ(effect_spawn(c.number, &gs().player_work[0], 0), 0);
        ObjWork* e = first(4, c.number);
        step(4);
        EXPECT_EQ(e->shadow_y, c.ground);
        EXPECT_EQ(e->shadow_size, 16);
        EXPECT_LE(framesUntil(4, 400, [e] { return e->R_No[0] == 3; }), 400);
        EXPECT_EQ(e->anim_col, c.pose);
        EXPECT_LE(framesUntil(4, 100, [e] { return e->shadow_dx != 0; }), 100);
        EXPECT_EQ(e->shadow_dx, c.shadow_dx);
        run(4, 100);  // the pose holds: the shadow moved once
        EXPECT_EQ(e->shadow_dx, c.shadow_dx);
        // The routine never leaves its pose by itself, so the test writes the step that sends it
        // off.
        e->R_No[0] = 4;  // the win pose sends it off
        step(4);
        EXPECT_EQ(e->disp_mode, 0);
        EXPECT_EQ(e->shadow_on, 0);
        // One step has already hidden the companion; the next raises the step to 6 and the one
        // after it frees the record.
        EXPECT_EQ(framesToEnd(4, c.number, 5), 2);
    }
}

TEST_F(Companions, WinPoseCompanionsStandStillOnFrozenFramesAndNeedAPlayer) {
    ASSERT_EQ(effect_1e_spawn(&gs().player_work[0]), 0);
    ObjWork* e = first(4, 0x1e);
    // The starting step sets the speed, so the position check below would catch a movement made
    // during the stop.
    step(4);
    const int32_t x = e->x;
    gs().play_stop = 1;
    for (int k = 0; k < 5; ++k) EXPECT_EQ(drawsOf(step(4), 0x1e).size(), 1u);
    gs().play_stop = 0;
    EXPECT_EQ(e->x, x);
    // The kind field alone does not make a player, so the spawner must refuse this record even
    // though it is marked as one.
    ObjWork notAPlayer{};
    notAPlayer.kind = kKindPlayer;  // a record that says player but is none of the two
    EXPECT_EQ(effect_1f_spawn(&notAPlayer), -1);
    EXPECT_EQ(effect_20_spawn(nullptr), -1);
}

// ---- 0x21 standing companion and 0x22 its run-out -----------------------------------------------

TEST_F(Companions, StandingCompanionWaitsForTheRoundEndThenPosesBySideAndWinner) {
    struct Case {
        int16_t side, winner, column;
    };
    // The pose is column 11 when the companion's side won and column 10 when the other side did.
    const Case cases[] = {{0, 0, 11}, {0, 1, 10}, {1, 0, 10}, {1, 1, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " winner " << c.winner);
        PlayerWork& p = gs().player_work[c.side];
        ASSERT_EQ(effect_21_spawn(&p), 0);
        ObjWork* e = first(4, 0x21);
        EXPECT_EQ(px(e->x), px(p.x) + (p.facing ? -48 : 48));
        EXPECT_EQ(e->def_prio, p.prio - 12);
        EXPECT_EQ(e->prio, p.def_prio - 24);
        step(4);
        EXPECT_EQ(e->anim_col, cd::kStandColumn);
        gs().round_winner = c.winner;
        gs().pl_step = 1;
        gs().round_flow_state = -1;
        // Two of the three round conditions are set by now; without the third the companion must
        // stay in its waiting step.
        run(4, 5);  // the round end is not reached yet
        EXPECT_EQ(e->R_No[0], 1);
        gs().round_end_reached = 1;
        // One step leaves the waiting, the next picks the pose column and goes on to step 3.
        run(4, 2);
        EXPECT_EQ(e->R_No[0], 3);
        EXPECT_EQ(e->anim_col, c.column);
        e->end_req = 1;
        // The first step sees the request and hides the companion, the second frees it; this
        // effect has one closing step fewer than the pieces.
        EXPECT_EQ(framesToEnd(4, 0x21, 5), 2);
        // The conditions are cleared because the next case's companion would otherwise leave its
        // waiting step at once.
        gs().round_end_reached = 0;
        gs().round_flow_state = 0;
        gs().pl_step = 0;
    }
    ObjWork notAPlayer{};
    EXPECT_EQ(effect_21_spawn(&notAPlayer), -1);
    EXPECT_EQ(gs().effect_free_count, kEffectRecords);
}

TEST_F(Companions, CompanionRunOutCuesItsOwnerTurnsAndLeavesTheView) {
    struct Case {
        uint8_t stage;
        int16_t column;
    };
    // Stage 6 has its own run-out column and other stages share the second one, so one stage of
    // each sort is enough.
    for (const Case& c : {Case{6, 4}, Case{0, 8}}) {
        SCOPED_TRACE(int(c.stage));
        gs().stage_no = c.stage;
        PlayerWork& p = gs().player_work[0];  // facing +x: runs to the left edge
        // The variable is cleared in each round, as the 9 from the previous one would make the
        // wait below end at once.
        p.anim_book.anim_var[0] = 0;
        anim_callback_call(10, &p, 0);
        ObjWork* e = first(4, 0x22);
        ASSERT_NE(e, nullptr);
        step(4);
        EXPECT_EQ(e->anim_col, c.column);
        EXPECT_LE(framesUntil(4, 200, [&p] { return p.anim_book.anim_var[0] == 9; }), 200);
        EXPECT_LE(framesUntil(4, 200, [e] { return e->R_No[0] == 3; }), 200);
        // The owner faces 1, so the companion, which started with the same facing, has 0 after its
        // turn.
        EXPECT_EQ(e->facing, 0);
        EXPECT_EQ(e->anim_col, cd::kWalkColumn);
        EXPECT_EQ(framesUntil(4, 100, [e] { return e->disp_mode == 0; }), 60);
        // From 384 toward 288 at 1.6 pixels a frame: hidden after 59 of the 60 frames' moves.
        EXPECT_EQ(px(e->x), 289);
        EXPECT_EQ(framesToEnd(4, 0x22, 5), 2);
    }
    gs().stage_no = 0;
}

TEST_F(Companions, CompanionRunOutWaitsWhileTheCameraIsUp) {
    ASSERT_EQ(effect_22_spawn(&gs().player_work[0]), 0);
    ObjWork* e = first(4, 0x22);
    step(4);
    // 104 is the first whole pixel above the limit of 103, so the companion is neither stepped nor
    // drawn.
    gs().bg_layer_set[1].pos_y = 104 << 16;
    EXPECT_TRUE(drawsOf(step(4), 0x22).empty());
    run(4, 200);  // its cue would have come long ago
    EXPECT_EQ(gs().player_work[0].anim_book.anim_var[0], 0);
    EXPECT_EQ(e->R_No[0], 1);
    // The comparison is strict: at exactly 103 the companion is drawn again and goes on from where
    // it stopped.
    gs().bg_layer_set[1].pos_y = 103 << 16;
    EXPECT_EQ(drawsOf(step(4), 0x22).size(), 1u);
    EXPECT_LE(framesUntil(4, 60, [] { return gs().player_work[0].anim_book.anim_var[0] == 9; }),
              60);
    ObjWork notAPlayer{};
    EXPECT_EQ(effect_22_spawn(&notAPlayer), -1);
}

// ---- 0x25 character picture ---------------------------------------------------------------------

TEST_F(Companions, CharacterPictureTakesTheOffsetOfItsOwnersCue) {
    struct Case {
        int16_t data_no;
        uint8_t code, facing;
        int16_t dx, dy;
        bool shown;
    };
    // Owner at (432, 20).
    const Case cases[] = {
        {0, 1, 0, 25, 99, true},   {0, 2, 0, 25, 100, true}, {0, 255, 0, 25, 100, true},
        {1, 2, 1, -42, 106, true}, {5, 4, 0, 30, 89, true},  {7, 1, 0, -86, 60, true},
        {7, 1, 1, 86, 60, true},   {6, 3, 0, 0, 0, true},    {2, 0, 0, 0, 0, false},
        {2, 5, 0, 0, 0, false},    {2, 254, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "data " << c.data_no << " code " << int(c.code));
        PlayerWork& o = gs().player_work[0];
        // The facing has to be set before the spawn, because the picture copies it there and does
        // not read it again.
        o.facing = c.facing;
        o.frame.anim_event = 0;
        ASSERT_EQ(effect_25_spawn(&o, c.data_no, 0), 0);
        ObjWork* e = first(4, 0x25);
        // The cue may be set after the spawn, since the picture reads its owner's frame on each
        // step.
        o.frame.anim_event = c.code;
        step(4);
        EXPECT_EQ(e->disp_mode, c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(e->disp_x, 432 + c.dx);
            EXPECT_EQ(e->disp_y, 20 + c.dy);
        }
        effect_free_all();
    }
}

TEST_F(Companions, CharacterPictureShowsTheChosenPlayersCharacterInItsColours) {
    for (int16_t index : {0, 1}) {
        ASSERT_EQ(effect_25_spawn(&gs().player_work[0], 0, index), 0);
        ObjWork* e = first(4, 0x25);
        step(4);
        EXPECT_EQ(e->base_attr, 0x28 + index);
        // Dividing the animation position by the entry size gives the frame counted from 0, so
        // characters 2 and 3 must show frames 3 and 4.
        EXPECT_EQ(e->anim_pos / e->anim_entry + 1,
                  gs().player_work[index].char_id + 1);  // frame c + 1
        EXPECT_EQ(e->prio, gs().player_work[0].prio - 1);
        EXPECT_TRUE(records(3, 0xac).empty());  // different characters: no mark
        e->end_req = 1;
        // Three steps: the first hides the picture, the second moves it to the last closing step,
        // the third frees it.
        EXPECT_EQ(framesToEnd(4, 0x25, 5), 3);
    }
}

TEST_F(Companions, CharacterPictureOfACharacterOutsideThePicturesShowsTheFirst) {
    struct Case {
        int16_t ch, frame;
    };
    // Character 19 has the last picture, frame 20. Both 20 and 400 lie beyond it and -1 below the
    // range, so all three must show frame 1, as character 0 does by right.
    for (const Case& c : {Case{19, 20}, Case{0, 1}, Case{20, 1}, Case{-1, 1}, Case{400, 1}}) {
        SCOPED_TRACE(c.ch);
        gs().player_work[1].char_id = c.ch;
        ASSERT_EQ(effect_25_spawn(&gs().player_work[0], 0, 1), 0);
        ObjWork* e = first(4, 0x25);
        step(4);
        EXPECT_EQ(e->anim_pos / e->anim_entry + 1, c.frame);
        effect_free_all();
    }
}

TEST_F(Companions, CharacterPictureMarksAMirrorMatchAndRefusesRowsOutsideItsTables) {
    gs().player_work[1].char_id = gs().player_work[0].char_id;
    // Through the pool by number: data number in the low byte, player index in the high one.
    ASSERT_EQ(effect_spawn(0x25, &gs().player_work[0], int16_t(3 | 1 << 8)), 0);
    ObjWork* e = first(4, 0x25);
    EXPECT_EQ(e->data_no, 3);
    EXPECT_EQ(e->sub_kind, 1);
    step(4);
    int marks = 0;
    // Counts over all layers, so a second mark or one placed in a wrong layer would show up.
    for (int16_t layer = 0; layer < kEffectLayers; ++layer)
        marks += int(records(layer, 0xac).size());
    EXPECT_EQ(marks, 1);
    // The mark is the picture's own: layer 4, its data number and player index, and it runs.
    const auto mark = records(4, 0xac);
    ASSERT_EQ(mark.size(), 1u);
    EXPECT_EQ(mark[0]->owner, e);
    EXPECT_EQ(mark[0]->data_no, 3);
    EXPECT_EQ(mark[0]->sub_kind, 1);
    for (int f = 0; f < 3; ++f) step(4);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    effect_free_all();
    EXPECT_EQ(effect_25_spawn(&gs().player_work[0], 8, 0), -1);
    EXPECT_EQ(effect_25_spawn(&gs().player_work[0], 0, 2), -1);
    // The high byte 255 makes the packed value negative; it must still be read as an index outside
    // 0-1 and be refused.
    EXPECT_EQ(effect_spawn(0x25, &gs().player_work[0], int16_t(0 | 255 << 8)), -1);  // a spare byte
    EXPECT_EQ(effect_25_spawn(nullptr, 0, 0), -1);
    EXPECT_EQ(gs().effect_free_count, kEffectRecords);
}

// ---- 0x29 gauge piece ---------------------------------------------------------------------------

class GaugePiece : public Companions {
protected:
    // Adds what a gauge piece reads and writes: the statistics, the switch that turns them on and
    // the gauges' flash bytes. Player 0 gets R_No[1] = 4, without which its piece would end on its
    // second step; tests that use player 1 set this themselves.
    void SetUp() override {
        Companions::SetUp();
        std::memset(gs().grade_stats, 0, sizeof gs().grade_stats);
        mGradeOn = gs().grade_on;
        gs().grade_on = 1;
        for (SaGauge& g : gs().sa_gauge_work) g.full_flag = g.ready_flag = 0;
        gs().player_work[0].R_No[1] = 4;
    }
    void TearDown() override {
        gs().grade_on = mGradeOn;
        std::memset(gs().grade_stats, 0, sizeof gs().grade_stats);
        for (SaGauge& g : gs().sa_gauge_work) g.full_flag = g.ready_flag = 0;
        Companions::TearDown();
    }
    // Adds both sets of statistics for the side, so the result does not depend on which of the two
    // the piece wrote to.
    static int16_t artCount(int side) {
        return int16_t(gs().grade_stats[0][side].count[kGradeArt] +
                       gs().grade_stats[1][side].count[kGradeArt]);
    }
    uint8_t mGradeOn = 0;
};

TEST_F(GaugePiece, NotMadeWhileStopFramesWaitNorForRowsOutsideTheTable) {
    gs().stop_frames_wait = 1;
    // The result 0 does not mean that a piece exists: the pool and the owner's links must both be
    // unchanged.
    EXPECT_EQ(effect_29_spawn(&gs().player_work[0], 0), 0);
    EXPECT_EQ(gs().effect_free_count, kEffectRecords);
    EXPECT_EQ(gs().player_work[0].links[0], -1);
    gs().stop_frames_wait = 0;
    EXPECT_EQ(effect_29_spawn(&gs().player_work[0], int16_t(kGaugePieceRows)), -1);
    EXPECT_EQ(effect_spawn(0x29, &gs().player_work[0], 200), -1);
    EXPECT_EQ(effect_29_spawn(nullptr, 0), -1);
    EXPECT_EQ(gs().effect_free_count, kEffectRecords);
    // Callback 13 is the way an animation makes this piece, and its argument is the row.
    anim_callback_call(13, &gs().player_work[0], 0);
    ObjWork* e = first(3, 0x29);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(gs().player_work[0].links[0], e->own_no);
    EXPECT_EQ(e->gfx_group, 15);
}

TEST_F(GaugePiece, FiringRaisesTheFlashByteOfItsKindAndTheArtStatistic) {
    struct Case {
        int16_t row;
        int16_t kind;
        uint8_t full, ready;
        int16_t art;
        uint8_t fx_flag;
    };
    const Case cases[] = {{0, 1, 255, 0, 1, 4}, {30, 2, 0, 255, 2, 4}, {38, 0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(gauge_piece_row(uint32_t(c.row)).kind, c.kind);
        ASSERT_EQ(effect_29_spawn(&gs().player_work[1], c.row), 0);
        // Set after the spawn, which is early enough: the owner's state is first tested on the
        // step after the starting one.
        gs().player_work[1].R_No[1] = 4;
        step(3);
        EXPECT_EQ(gs().sa_event[1], c.fx_flag);
        // Seven frames of four ticks (the first on the spawn step), the end, two closing steps.
        EXPECT_EQ(framesToEnd(3, 0x29, 200), 4 * 7 + 3 - 1);
        EXPECT_EQ(gs().sa_gauge_work[1].full_flag, c.full);
        EXPECT_EQ(gs().sa_gauge_work[1].ready_flag, c.ready);
        // The kind is also the amount: kind 1 adds one to the side's art count, kind 2 adds two,
        // and kind 0 leaves it alone.
        EXPECT_EQ(artCount(1), c.art);
        EXPECT_EQ(artCount(0), 0);
        EXPECT_EQ(gs().player_work[1].links[0], -1);  // it took itself off the owner's list
        // Flash bytes, statistics and event bits pile up across pieces, so they are cleared to let
        // the next case's exact values hold.
        std::memset(gs().grade_stats, 0, sizeof gs().grade_stats);
        gs().sa_gauge_work[1].full_flag = gs().sa_gauge_work[1].ready_flag = 0;
        gs().sa_event[1] = 0;
    }
}

// The piece of an art's effect (kind 1 or 2) starts its side's art event in the super-art gauge
// display: taken while the art's full-gauge use byte is set, with the art's long blink (not a
// gained stock's 25 frames), and its event bit consumed.
TEST_F(GaugePiece, AnArtsPieceStartsTheGaugeDisplaysArtEvent) {
    // These values are shared with other tests, so they are set to zero before the display is
    // prepared.
    gs().ko_slow_skip = 0;
    gs().wipe_started = gs().sa_wipe_latch = 0;
    gs().gauge_freeze[0] = gs().gauge_freeze[1] = 0;
    gs().round_over = 0;
    sa_gauge_disp_setup();
    ASSERT_EQ(effect_29_spawn(&gs().player_work[1], 0), 0);  // row 0: kind 1
    gs().player_work[1].R_No[1] = 4;
    step(3);
    ASSERT_EQ(gs().sa_event[1], 0x04);
    // The piece has run only its starting step and has not fired yet, so the test sets the flash
    // byte in its place.
    gs().sa_gauge_work[1].full_flag = 0xFF;
    sa_gauge_disp_frame();
    const SaGaugeDisp& d = gs().sa_gauge_disp[1];
    EXPECT_EQ(d.event_on, 1);
    EXPECT_EQ(d.art_event, 1);
    EXPECT_GT(d.timer, 25);
    EXPECT_EQ(gs().sa_event[1] & 0x04, 0);
    EXPECT_EQ(gs().sa_gauge_disp[0].event_on, 0) << "the other side's display";
    sa_gauge_disp_setup();
}

TEST_F(GaugePiece, ArtStatisticIsCappedAtFive) {
    // Each piece runs to its end before the next one is made. Four of them would add 4 x 2 = 8,
    // and the count must stop at 5.
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(effect_29_spawn(&gs().player_work[0], 30), 0);  // kind 2: +2 each
        framesToEnd(3, 0x29, 200);
    }
    EXPECT_EQ(artCount(0), 5);
}

// Row 0 passes through all three positions: first on the owner at 404 and 90, after cue 1 at the
// owner's x and height 0, after cue 2 at the view's centre. Row 38 has position 0 and must stay on
// its owner.
TEST_F(GaugePiece, PositionRoutinesFollowTheOwnerThenTheViewCentre) {
    PlayerWork& o = gs().player_work[0];   // facing +x at (432, 20)
    ASSERT_EQ(effect_29_spawn(&o, 0), 0);  // routine 1, offset (28, 70)
    ObjWork* e = first(3, 0x29);
    auto shot = step(3);
    auto draws = drawsOf(shot, 0x29);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].x, 432 - 28);  // mirrored by the owner's facing
    EXPECT_EQ(draws[0].y, 20 + 70);
    EXPECT_EQ(draws[0].prio, 24);
    EXPECT_LE(framesUntil(3, 20, [e] { return e->R_No[1] == 1; }), 20);
    EXPECT_EQ(e->disp_x, 432);
    EXPECT_EQ(e->disp_y, 0);
    gs().bg_layer_set[1].disp_x = int16_t(320 + 3);  // a quake shifts the view
    EXPECT_LE(framesUntil(3, 20, [e] { return e->R_No[1] == 2; }), 20);
    EXPECT_EQ(e->disp_x, 323 + 192);
    // The view-centre position sets only x; the height 0 is left over from the position before it.
    EXPECT_EQ(e->disp_y, 0);
    ASSERT_EQ(effect_29_spawn(&o, 38), 0);  // routine 0 stays on the owner
    ObjWork* e0 = records(3, 0x29).back();
    run(3, 20);
    // The row's dx is -57 and the owner's set facing subtracts it, so the piece lands to the right
    // at 489.
    EXPECT_EQ(e0->disp_x, 432 + 57);
    EXPECT_EQ(e0->disp_y, 20 + 48);
}

TEST_F(GaugePiece, CueFourFlashesTheOwnerAndTheOverrideWordIsTakenOnce) {
    ASSERT_EQ(effect_29_spawn(&gs().player_work[0], 38), 0);
    ObjWork* e = first(3, 0x29);
    step(3);
    // The low nine bits of 0x20a are 10, so the row named here is the same one it is copied to.
    e->attr_over1 = 0x20a;
    step(3);
    EXPECT_EQ(e->attr_over1, 0);
    // The override names the work copy's row that becomes palette RAM row 10: here row 300
    // (0x12c and 0x32c alike, only the low 9 bits count), not the other way round.
    for (const uint16_t over : {uint16_t(0x12c), uint16_t(0x32c)}) {
        for (int i = 0; i < 64; ++i) {
            // The source row gets a rising pattern, so its first and last entries prove a
            // whole-row copy. Row 10 of the work copy gets another value, so a copy taken from
            // there would be noticed.
            gs().pal_ram_b[300][i] = uint16_t(0x4000 + i);
            gs().pal_ram_b[10][i] = 0x0bad;
            gs().pal_ram_a[10][i] = 0;
        }
        e->attr_over1 = over;
        step(3);
        EXPECT_EQ(e->attr_over1, 0) << over;
        EXPECT_EQ(gs().pal_ram_a[10][0], 0x4000) << over;
        EXPECT_EQ(gs().pal_ram_a[10][63], 0x4000 + 63) << over;
    }
    // Cue 4 must put an effect 0x8b into layer 6, with the 7 that the gauge piece passes on.
    EXPECT_LE(framesUntil(3, 40, [] { return !records(6, 0x8b).empty(); }), 40);
    EXPECT_EQ(records(6, 0x8b)[0]->work2[0], 7);
}

TEST_F(GaugePiece, EndsWhenItsOwnerLeavesTheSuperArt) {
    ASSERT_EQ(effect_29_spawn(&gs().player_work[0], 0), 0);
    step(3);
    gs().player_work[0].R_No[1] = 1;
    // Leaving state 4 ends the piece like an end request: hidden, then taken off the owner's list,
    // then freed.
    EXPECT_EQ(framesToEnd(3, 0x29, 10), 3);
    EXPECT_EQ(gs().player_work[0].links[0], -1);
}

TEST_F(GaugePiece, EndsInEveryCategoryButTheSuperArts) {
    for (const int16_t category : {int16_t(0), int16_t(2), int16_t(3), int16_t(5)}) {
        effect_free_all();
        // Each round starts from an empty list and an owner back in category 4, because the
        // previous round left it in another one.
        for (int16_t& l : gs().player_work[0].links) l = -1;
        gs().player_work[0].R_No[1] = 4;
        ASSERT_EQ(effect_29_spawn(&gs().player_work[0], 0), 0);
        step(3);
        // The first step only starts the piece; the second is the first to test the owner's
        // category, so it shows that category 4 keeps the piece running.
        step(3);
        EXPECT_EQ(first(3, 0x29)->R_No[0], 1) << "it stays while the art runs";
        gs().player_work[0].R_No[1] = category;
        EXPECT_EQ(framesToEnd(3, 0x29, 10), 3) << category;
    }
}

TEST_F(GaugePiece, AnEffectOwnerGivesItsOwnSideAndFiresNoGauge) {
    ObjWork effectOwner{};
    effectOwner.kind = kKindEffect;
    effectOwner.number = 0x8c;  // an effect's number is no side
    effectOwner.side = 1;
    // An effect owner is held to the same test as a player, so it needs a 4 here for the piece to
    // play on to its cue.
    effectOwner.R_No[1] = 4;
    for (int16_t& l : effectOwner.links) l = -1;
    ASSERT_EQ(effect_29_spawn(&effectOwner, 0), 0);
    ObjWork* e = first(3, 0x29);
    EXPECT_EQ(e->side, 1);
    EXPECT_EQ(effectOwner.links[0], e->own_no);
    step(3);
    // The event bit depends only on the row's kind and the piece's side, so it is set for an
    // effect owner as well, although firing raises no gauge byte and no statistic.
    EXPECT_EQ(gs().sa_event[1], 4);
    EXPECT_EQ(gs().sa_event[0], 0);
    // The piece keeps a pointer to this local record and writes to its links on ending, so it has
    // to be run to its end before the test returns.
    framesToEnd(3, 0x29, 200);
    EXPECT_EQ(gs().sa_gauge_work[0].full_flag, 0);
    EXPECT_EQ(gs().sa_gauge_work[1].full_flag, 0);
    EXPECT_EQ(artCount(0) + artCount(1), 0);
}

}  // namespace
