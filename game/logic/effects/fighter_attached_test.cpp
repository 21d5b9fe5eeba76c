// Fighter-attached effects: the speed-up picture (0x78), the partner (0x79), the stage bystanders
// and their reaction pick (0x81), the props (0x82, 0x83), the screen flash and blackout (0x85),
// the push and pull (0x86), the colour flash (0x8b) and the body pieces (0x8e), run frame by frame
// through their layers with the fighters' bytes they read.
#include "game/logic/effects/fighter_attached.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/logic/effects/fighter_fx_test_support.h"
#include "game/logic/effects/player_state_fx.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/damage_react.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/flow/battle_mode.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::FighterFxTest;

// Base of the tests below. It puts two fighters into a known state in the game state that the
// effects read; a test then spawns an effect, steps the layer it lives in and looks at the record,
// the draws or the fighters' own fields. The animation and collision code of the fighters does not
// run here, so a test changes by hand whatever field an effect is meant to notice.
class Attached : public FighterFxTest {
protected:
    void SetUp() override {
        FighterFxTest::SetUp();
        effect_kinds_install();
        // Leftover values here would change the results: round_fx_end ends the bystanders, a set
        // wipe_active makes the props vanish once it clears, and battle kind 21 stops the push
        // from being made.
        gs().round_fx_end = gs().battle_fx_hold = 0;
        gs().wipe_active = 0;
        gs().battle_kind = 0;
        gs().round_flow_state = 0;
        gs().round_count = 0;
        gs().stage_no = 0;
        for (CmdWork& c : gs().cmd_work) c.press_weight = 0;
        for (int s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            // Characters 2 and 3. The expected offsets of the speed-up picture, (-4, 104), and of
            // the first body piece, (-4, -6), are those of character 2.
            p.char_id = int16_t(2 + s);
            // Positions are fixed point with 16 fraction bits, while disp_x holds whole pixels.
            // The fighters stand at 200 and 280; the push test relies on this gap of 80.
            p.x = (200 + 80 * s) << 16;
            p.disp_x = int16_t(200 + 80 * s);
            p.disp_y = 0;
            p.prio = 40;
            p.def_prio = 40;
            // Gives 1 for player 0 and 0 for player 1. As 1 means facing +x, the two look at each
            // other.
            p.facing = uint8_t(s ^ 1);
            p.disp_mode = 1;
            // A link is an index into the effect pool; -1 marks an empty one. The push moves
            // linked effects along with the fighter, so stray indices would move unrelated
            // records.
            for (int16_t& l : p.links) l = -1;
        }
    }
    void TearDown() override {
        gs().round_fx_end = gs().battle_fx_hold = 0;
        gs().wipe_active = 0;
        gs().battle_kind = 0;
        gs().round_flow_state = 0;
        // The flash and blackout write these. A test that stops at a failed assertion can leave
        // them set, so they are cleared here and not in the tests.
        gs().bg_freeze[1] = 0;
        gs().flash_on = 0;
        gs().round_message_req = 0;
        gs().round_result_ready = 0;
        // Pieces registers an array that is a member of the fixture, so the region has to go
        // before the fixture object does.
        anim_regions_clear();
        FighterFxTest::TearDown();
    }
    static ObjWork* first(int16_t layer, int16_t number) {
        const auto r = records(layer, number);
        return r.empty() ? nullptr : r[0];
    }
    // Runs `layer` until effect `number` is gone; the frames it took (limit + 1 when it stays).
    int framesToEnd(int16_t layer, int16_t number, int limit) {
        for (int n = 1; n <= limit; ++n) {
            step(layer);
            // The look comes after the step, so an effect that ends in the very first step gives
            // 1. A result above the limit means it was still there.
            if (!first(layer, number)) return n;
        }
        return limit + 1;
    }
};

// ---- 0x78 ---------------------------------------------------------------------------------------

struct SpeedCase {
    // Written to the owner's press_weight after the set-up frame. The cases sit on both sides of
    // the changes of speed: 1 and 4, 7 and 8.
    uint16_t weight;
    int16_t entry_after_4;  // the picture's entry after four frames of four-tick entries
};

TEST_F(Attached, SpeedupPictureStepsFasterWithThePressWeight) {
    // With four-tick entries, entry 1 after four frames means one tick a frame, entry 2 needs
    // eight ticks and so two a frame, and entry 3 needs three. The largest 16-bit weight must give
    // the same as 8, so the look-up has to be bounded.
    const SpeedCase cases[] = {{0, 1}, {1, 1},  {4, 2},  {7, 2},
                               {8, 3}, {13, 3}, {20, 3}, {65535, 3}};
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "weight " << c.weight);
        // Without this, first() could return the picture of the case before.
        effect_free_all();
        PlayerWork& p = gs().player_work[0];
        // This pair is the owner's move state in which the picture lives; the next test ends the
        // picture by changing the second number.
        p.R_No[1] = 1;
        p.R_No[2] = 25;
        ASSERT_EQ(effect_78_spawn(&p), 0);
        step(3);  // the set-up frame steps too
        ObjWork* e = first(3, 0x78);
        ASSERT_NE(e, nullptr);
        anim_set(e, 0, e->anim_col);  // count from a fresh start
        // Set only after the animation was restarted, so that exactly four frames run at this
        // weight.
        gs().cmd_work[0].press_weight = c.weight;
        for (int f = 0; f < 4; ++f) step(3);
        // anim_pos counts in units of anim_entry, so the quotient is the number of the current
        // entry.
        EXPECT_EQ(e->anim_pos / e->anim_entry, c.entry_after_4);
        gs().cmd_work[0].press_weight = 0;
    }
}

TEST_F(Attached, SpeedupPictureFollowsItsOwnerAndEndsWhenTheMoveDoes) {
    PlayerWork& p = gs().player_work[0];  // character 2: (-4, 104)
    p.R_No[1] = 1;
    p.R_No[2] = 25;
    p.facing = 1;
    ASSERT_EQ(effect_78_spawn(&p), 0);
    step(3);
    // Only disp_x moves, x stays at 200. The expected 246 is 250 - 4, so the picture follows the
    // displayed position and not the fixed-point one.
    p.disp_x = 250;
    const auto draws = drawsOf(step(3), 0x78);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].x, 246);
    EXPECT_EQ(draws[0].y, 104);
    // Four below the owner's priority of 40.
    EXPECT_EQ(draws[0].prio, 36);
    p.R_No[2] = 0;
    // The picture is no longer drawn in the very step that sees the move end; its record may take
    // up to two more steps to go.
    EXPECT_TRUE(drawsOf(step(3), 0x78).empty());
    EXPECT_LE(framesToEnd(3, 0x78, 5), 2);
}

TEST_F(Attached, SpeedupPictureOfAnUnknownCharacterUsesTheFirstRow) {
    PlayerWork& p = gs().player_work[0];
    // Beyond the kAttachedChars (20) rows of the table, so using it as an index would read
    // outside.
    p.char_id = 90;
    p.R_No[1] = 1;
    p.R_No[2] = 25;
    ASSERT_EQ(effect_78_spawn(&p), 0);
    step(3);
    ObjWork* e = first(3, 0x78);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->anim_col, speedup_rows[0].column);
}

// ---- 0x79 ---------------------------------------------------------------------------------------

TEST_F(Attached, PartnerEntersFromTheScreenEdgeAndStopsBesideTheFighter) {
    PlayerWork& p = gs().player_work[0];
    p.facing = 1;
    p.y = 0;
    ASSERT_EQ(effect_79_spawn(&p), 0);
    ObjWork* e = first(4, 0x79);
    ASSERT_NE(e, nullptr);
    // The middle of the view plus half its width is the right edge; 16 more starts the partner
    // just outside it, on the side the fighter faces.
    EXPECT_EQ(e->x >> 16, bg_scroll_x() + gs().bg_half_width + 16);
    EXPECT_EQ(e->y >> 16, -16);
    EXPECT_EQ(e->gfx_group, 14);
    int frames = 0;
    // State 3 is the partner at rest. The frame limit keeps a partner that never arrives from
    // hanging the test.
    while (e->R_No[0] < 3 && frames < 200) {
        step(4);
        ++frames;
    }
    EXPECT_LE(frames, 70);
    EXPECT_EQ(e->anim_col, kPartnerColumn + 2);
    // The resting place is 74 pixels in front of the fighter. The flight moves in fractions of a
    // pixel, so one pixel either way is accepted.
    EXPECT_LE(std::abs((e->x >> 16) - (200 + 74)), 1);
    EXPECT_EQ(drawsOf(step(4), 0x79).size(), 1u);
}

TEST_F(Attached, PartnerStopsAtTheEndOfItsFlightWhenTheFighterRanOff) {
    PlayerWork& p = gs().player_work[0];
    p.facing = 1;
    ASSERT_EQ(effect_79_spawn(&p), 0);
    ObjWork* e = first(4, 0x79);
    step(4);
    // The stop normally depends on nearness to the fighter. With the fighter out of reach the
    // flight must end by its own length, or the partner would fly on without end.
    p.x = 3000 << 16;  // never within reach
    for (int f = 0; f < 70; ++f) step(4);
    EXPECT_EQ(e->R_No[0], 3);
    const int32_t x = e->x;
    // State 3 alone would not show that the movement stopped, so the position is held against a
    // further 100 frames.
    for (int f = 0; f < 100; ++f) step(4);
    EXPECT_EQ(e->x, x);
}

// ---- 0x81 ---------------------------------------------------------------------------------------

struct PickCase {
    // A gap of 10 or 30 between the gauges gives one number to all three bystanders. With a gap of
    // 5 or 0 the row is frame parity + 2 x winner: winner 1 on frame 3 is row 1 + 2 = 3, which
    // gives 0, 1, 1.
    int16_t gauge0, gauge1;
    int16_t winner;
    uint32_t frame;
    uint8_t expected[4];
};

TEST_F(Attached, BystanderReactionPickByGaugeGapWinnerAndFrame) {
    const PickCase cases[] = {
        {80, 70, 0, 0, {0, 0, 0, 255}}, {10, 40, 1, 1, {1, 1, 1, 255}},
        {50, 45, 0, 0, {0, 0, 1, 255}}, {50, 45, 0, 1, {1, 0, 0, 255}},
        {50, 55, 1, 2, {1, 1, 0, 255}}, {50, 55, 1, 3, {0, 1, 1, 255}},
        {50, 50, 7, 0, {1, 1, 0, 255}},  // any winner word other than 0 reads as side 1
    };
    for (const PickCase& c : cases) {
        gs().hud_gauge2_value[0] = c.gauge0;
        gs().hud_gauge2_value[1] = c.gauge1;
        gs().round_winner = c.winner;
        gs().frame_counter = c.frame;
        bystander_react_pick();
        EXPECT_EQ(std::vector<uint8_t>(gs().bystander_react_bytes, gs().bystander_react_bytes + 4),
                  std::vector<uint8_t>(c.expected, c.expected + 4))
            << c.gauge0 << " " << c.gauge1 << " " << c.winner << " " << c.frame;
    }
    gs().round_winner = 0;
}

TEST_F(Attached, BystandersArePickedByStageAndRoundAndStandAtTheirPlaces) {
    gs().stage_no = 3;
    // 5 mod 4 is 1, so stage 3 reads row 3 x 4 + 1 = 13 of the pick table.
    gs().round_count = 5;
    for (int16_t s = 0; s < 3; ++s) ASSERT_EQ(effect_81_spawn(&gs().player_work[0], s), 0);
    EXPECT_EQ(effect_81_spawn(&gs().player_work[0], 3), -1);
    step(4);
    const auto all = records(4, 0x81);
    ASSERT_EQ(all.size(), 3u);
    const int16_t dx[3] = {-64, 0, 64};
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(all[s]->data_no, bystander_pick[3 * 4 + 1][s]);
        EXPECT_EQ(all[s]->base_attr, 8257 + all[s]->data_no);
        // Bystander 7 is the one that flies in, so it does not begin at its place.
        if (all[s]->data_no != 7) {
            EXPECT_EQ(all[s]->x >> 16, bg_scroll_x() + dx[s]);
        }
    }
    EXPECT_EQ(all[1]->prio, 28);
}

TEST_F(Attached, BystanderOfAStageBeyondTheTableTakesStageZerosPick) {
    // As an index, stage 200 would ask for row 800 of a table with 88 rows.
    gs().stage_no = 200;
    gs().round_count = 0;
    ASSERT_EQ(effect_81_spawn(&gs().player_work[0], 1), 0);
    EXPECT_EQ(first(4, 0x81)->data_no, bystander_pick[0][1]);
}

TEST_F(Attached, BystandersReactOnceAndCountTheRoundFlowStateDown) {
    gs().stage_no = 0;
    gs().round_count = 0;  // bystanders 0, 3 and 6: none flies in
    for (int16_t s = 0; s < 3; ++s) ASSERT_EQ(effect_81_spawn(&gs().player_work[0], s), 0);
    for (int f = 0; f < 10; ++f) step(4);
    for (ObjWork* e : records(4, 0x81)) EXPECT_EQ(e->R_No[1], 0);
    // One for each bystander. Each takes one off when its reaction is over, so the 0 at the end
    // shows that all three finished and none counted twice.
    gs().round_flow_state = 3;
    for (int f = 0; f < 200; ++f) step(4);
    for (ObjWork* e : records(4, 0x81)) EXPECT_EQ(e->R_No[1], 3);
    EXPECT_EQ(gs().round_flow_state, 0);
}

TEST_F(Attached, TheFlyingBystanderWaitsFliesInAndLands) {
    gs().stage_no = 2;
    gs().round_count = 2;  // sub-kind 1 is bystander 7 there
    // The rest of the test depends on this table entry, so a change of the table is reported here
    // and not as an odd flight.
    ASSERT_EQ(bystander_pick[2 * 4 + 2][1], 7);
    ASSERT_EQ(effect_81_spawn(&gs().player_work[0], 1), 0);
    ObjWork* e = first(4, 0x81);
    step(4);
    const int32_t start = e->x;
    // Together with the step above this makes 40 frames without movement; the 41st is the first
    // that changes x.
    for (int f = 0; f < 39; ++f) step(4);
    EXPECT_EQ(e->x, start);  // the delay: 40 frames from the spawn
    step(4);
    EXPECT_NE(e->x, start);
    for (int f = 0; f < 60; ++f) step(4);
    EXPECT_EQ(e->y >> 16, -8);
    EXPECT_LT(e->x, start);
    EXPECT_LE(std::abs((e->x >> 16) - bg_scroll_x()), 16);
    // Set only after the landing, since the test is about the reaction of a bystander that has
    // finished its flight.
    gs().round_flow_state = 1;
    step(4);
    EXPECT_EQ(e->R_No[1], 1);
}

TEST_F(Attached, BystandersEndWithTheRound) {
    ASSERT_EQ(effect_81_spawn(&gs().player_work[0], 0), 0);
    step(4);
    gs().round_fx_end = 1;
    EXPECT_LE(framesToEnd(4, 0x81, 5), 3);
}

// ---- 0x82 and 0x83 ------------------------------------------------------------------------------

TEST_F(Attached, FlyingPropRisesFliesAndLands) {
    ObjWork& owner = gs().player_work[0];
    owner.y = 0;
    ASSERT_EQ(effect_82_spawn(&owner), 0);
    ObjWork* e = first(3, 0x82);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->base_attr, 6);
    int frames = 0;
    // State 2 begins when the prop has risen to 96; state 4 is the prop on the ground. The frame
    // count runs on into the second loop, so 2000 limits both together.
    while (e->R_No[0] < 2 && frames < 50) {
        step(3);
        ++frames;
    }
    ASSERT_EQ(e->R_No[0], 2);
    EXPECT_EQ(e->y >> 16, 96);
    while (e->R_No[0] < 4 && frames < 2000) {
        step(3);
        ++frames;
    }
    EXPECT_EQ(e->R_No[0], 4);
    EXPECT_LT(e->y, 0);
    // The upper bound is the number of flight rows itself, so work[5] may reach 9 but not pass it.
    EXPECT_GE(e->work[5], 1);
    EXPECT_LE(e->work[5], int16_t(kPropFlightRows));
    EXPECT_EQ(drawsOf(step(3), 0x82).size(), 1u);
}

TEST_F(Attached, PropsSpawnedDuringAWipeRunUntilItClearsThenVanish) {
    // Set before the spawn, because it is the wipe running at that time that decides whether the
    // props later vanish. The next test spawns without one, and the prop stays.
    gs().wipe_active = 1;
    ASSERT_EQ(effect_82_spawn(&gs().player_work[0]), 0);
    ASSERT_EQ(effect_83_spawn(&gs().player_work[1]), 0);
    for (int f = 0; f < 20; ++f) {
        const auto shot = step(3);
        EXPECT_EQ(drawsOf(shot, 0x82).size(), 1u);
        EXPECT_EQ(drawsOf(shot, 0x83).size(), 1u);
    }
    gs().wipe_active = 0;
    const auto shot = step(3);
    // The draws stop in the first step without the wipe, one step before the records are gone.
    EXPECT_TRUE(drawsOf(shot, 0x82).empty());
    EXPECT_TRUE(drawsOf(shot, 0x83).empty());
    step(3);
    EXPECT_EQ(first(3, 0x82), nullptr);
    EXPECT_EQ(first(3, 0x83), nullptr);
}

TEST_F(Attached, PropsWithoutAWipeStay) {
    ASSERT_EQ(effect_83_spawn(&gs().player_work[0]), 0);
    for (int f = 0; f < 100; ++f) step(3);
    EXPECT_NE(first(3, 0x83), nullptr);
}

struct SlideCase {
    uint8_t facing;
    int16_t other_x;
    // The farther of two points in the facing direction. Facing +x: the larger of 200 + 32 and the
    // other's x, so 210 gives 232 and 280 gives 280. Facing -x: the smaller of 200 - 32 and the
    // other's x, so 190 gives 168 and 100 gives 100.
    int16_t goal_x;
};

TEST_F(Attached, SlidingPropMovesOutInFortyFourFrames) {
    // The owner at 200: facing +x it slides 32 out, or to the other player beyond that; facing -x
    // at least 32 back, or as far as the other player lies behind.
    const SlideCase cases[] = {{1, 210, 232}, {1, 280, 280}, {0, 190, 168}, {0, 100, 100}};
    for (const SlideCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "facing " << int(c.facing) << " other at " << c.other_x);
        effect_free_all();
        ObjWork& owner = gs().player_work[0];
        // The other player is found from the owner's side, so side 0 makes it player 1, whose x
        // the case sets.
        owner.side = 0;
        owner.y = 0;
        owner.facing = c.facing;
        gs().player_work[1].x = c.other_x << 16;
        ASSERT_EQ(effect_83_spawn(&owner), 0);
        ObjWork* e = first(3, 0x83);
        EXPECT_EQ(e->y >> 16, 138);
        // One set-up frame and the 44 frames of the slide, in which the prop also sinks from 138
        // to 130.
        for (int f = 0; f < 45; ++f) step(3);
        EXPECT_EQ(e->R_No[0], 3);
        EXPECT_EQ(e->x >> 16, c.goal_x);
        EXPECT_EQ(e->y >> 16, 130);
        EXPECT_EQ(e->prio, 20);
    }
}

// ---- 0x85 ---------------------------------------------------------------------------------------

TEST_F(Attached, ScreenFlashFreezesTheDisplayAndGivesTheStageBack) {
    // Bit 8 starts clear, so seeing it set and then clear again shows that the flash both took the
    // layer and gave it back.
    gs().bg_enable = 0x7;
    ASSERT_EQ(effect_85_spawn(0), 0);
    EXPECT_EQ(effect_85_spawn(2), -1);
    step(3);
    EXPECT_EQ(gs().bg_freeze[1], 1);
    EXPECT_EQ(gs().bg_enable & 8, 8);
    const int frames = framesToEnd(3, 0x85, 400);
    EXPECT_LE(frames, 400);
    // The steps counted in the next test add up to 4 x 5 + 1 + 7 x 11 = 98 frames, so a flash of
    // 100 frames or fewer would have lost its ending.
    EXPECT_GT(frames, 100);
    EXPECT_EQ(gs().bg_freeze[1], 0);
    EXPECT_EQ(gs().bg_enable & 8, 0);
}

TEST_F(Attached, ScreenFlashHoldsEachFlashStepForItsTimeAndTheLastBrightOneOnlyAFrame) {
    // Counter 0 holds for the set-up frame and four countdown frames, counters 1-3 for their
    // four frames and the frame they were set; counter 4 is where the sparks come and the wait
    // is not restarted, so the next frame already moves on; counters 5-11 hold for 10 + 1.
    ASSERT_EQ(effect_85_spawn(0), 0);
    ObjWork* e = first(3, 0x85);
    ASSERT_NE(e, nullptr);
    std::vector<int> held(13, 0);
    int sparksAt = -1;
    for (int f = 0; f < 400; ++f) {
        // Read before the step, so the first appearance of the sparks is matched with the counter
        // value of that same step.
        const bool before = !records(4, 0xa8).empty();
        step(3);
        if (!first(3, 0x85)) break;
        const int counter = e->work[5];
        ASSERT_GE(counter, 0);
        ASSERT_LT(counter, 13);
        // The counter is read after the step, so the frame that sets a new value already counts
        // for it. States above 2 come after the flash steps and are left out.
        if (e->R_No[0] <= 2) ++held[counter];
        if (!before && !records(4, 0xa8).empty()) sparksAt = counter;
    }
    EXPECT_EQ(sparksAt, 4);
    EXPECT_EQ(held[0], 5);
    EXPECT_EQ(held[1], 5);
    EXPECT_EQ(held[2], 5);
    EXPECT_EQ(held[3], 5);
    EXPECT_EQ(held[4], 1);
    for (int k = 5; k <= 11; ++k) EXPECT_EQ(held[k], 11) << "counter " << k;
}

TEST_F(Attached, ScreenFlashBringsOneRingOfSixteenSparks) {
    ASSERT_EQ(effect_85_spawn(0), 0);
    ASSERT_LE(framesUntil(3, 100, [] { return !records(4, 0xa8).empty(); }), 100);
    const auto sparks = records(4, 0xa8);
    ASSERT_EQ(sparks.size(), 16u);
    std::vector<int> numbers;
    for (const ObjWork* s : sparks) numbers.push_back(s->sub_kind);
    // The test asks only that each number from 0 to 15 occurs once; the order of the records does
    // not matter.
    std::sort(numbers.begin(), numbers.end());
    for (int n = 0; n < 16; ++n) EXPECT_EQ(numbers[size_t(n)], n);
    // At least 111 of 128 slots must be free, which is exactly what one flash and sixteen sparks
    // leave.
    EXPECT_GT(gs().effect_free_count, 128 - 1 - 16 - 1);  // the flash, its sparks, nothing more
}

TEST_F(Attached, BlackoutHidesThePlayersThenShowsThemAndAsksForTheKnockOut) {
    ASSERT_EQ(effect_85_spawn(1), 0);
    step(3);
    // Hidden players and the hold must both be undone at the end, or the battle would stay stopped
    // with nobody on screen.
    EXPECT_EQ(gs().player_work[0].disp_mode, 0);
    EXPECT_EQ(gs().battle_fx_hold, 1);
    EXPECT_EQ(gs().flash_on, 1);
    EXPECT_LE(framesToEnd(3, 0x85, 600), 600);
    EXPECT_EQ(gs().player_work[0].disp_mode, 1);
    EXPECT_EQ(gs().player_work[1].disp_mode, 1);
    EXPECT_EQ(gs().battle_fx_hold, 0);
    EXPECT_EQ(gs().bg_freeze[1], 0);
    EXPECT_EQ(gs().round_result_ready, 1);
    EXPECT_EQ(gs().round_message_req, 1);
}

TEST_F(Attached, BlackoutDoesNotStayBlackWhenThePoolIsFull) {
    ASSERT_EQ(effect_85_spawn(1), 0);
    step(3);
    // Takes the slots that are left. The blackout has its own record already, but its pieces can
    // no longer be made, so it must end without waiting for a report from them.
    while (effect_alloc(5) >= 0) {
    }
    EXPECT_LE(framesToEnd(3, 0x85, 20), 8);
    EXPECT_EQ(gs().battle_fx_hold, 0);
    EXPECT_EQ(gs().player_work[0].disp_mode, 1);
}

TEST_F(Attached, BlackoutWaitsForItsPiecesReport) {
    ASSERT_EQ(effect_85_spawn(1), 0);
    ObjWork* e = first(3, 0x85);
    step(3);
    step(3);
    step(3);  // the pieces are spawned
    // A piece that lives and has not reported holds the blackout.
    const int16_t at = effect_alloc(4);
    ASSERT_GE(at, 0);
    gs().effect_pool[at].number = 0xdb;
    // The owner pointer ties the record to this blackout, which waits while such a piece is alive
    // and work[4] is still 0.
    gs().effect_pool[at].owner = e;
    for (int f = 0; f < 30; ++f) step(3);
    EXPECT_EQ(e->R_No[0], 2);
    EXPECT_EQ(gs().battle_fx_hold, 1);
    // This is the report itself. The hold is lifted in the next step although the piece still
    // exists, so the report and not the piece's end releases the blackout.
    e->work[4] = 1;
    step(3);
    EXPECT_EQ(gs().battle_fx_hold, 0);
    effect_free(&gs().effect_pool[at]);
}

TEST_F(Attached, BlackoutEndsEvenWhenAPieceNeverReports) {
    // The figure it spawns holds still while the display is frozen, which the blackout itself
    // keeps frozen: the wait is bounded.
    ASSERT_EQ(effect_85_spawn(1), 0);
    ObjWork* e = first(3, 0x85);
    for (int f = 0; f < 3; ++f) step(3);
    const int16_t at = effect_alloc(4);
    ASSERT_GE(at, 0);
    gs().effect_pool[at].number = 0x14;
    gs().effect_pool[at].owner = e;
    // The piece stays alive and silent, so only the blackout's own time limit can end it. On
    // failure framesToEnd gives 401, well clear of the bound.
    EXPECT_LE(framesToEnd(3, 0x85, 400), 250);
    EXPECT_EQ(gs().battle_fx_hold, 0);
    EXPECT_EQ(gs().player_work[1].disp_mode, 1);
    effect_free(&gs().effect_pool[at]);
}

// ---- 0x86 ---------------------------------------------------------------------------------------

class Push : public Attached {
protected:
    void SetUp() override {
        Attached::SetUp();
        // The push lives only while its owner is in this state; the test of leaving the special
        // move sets it to 0.
        pusher().R_No[1] = 4;
        pusher().facing = 1;
    }
    PlayerWork& pusher() { return gs().player_work[0]; }
    PlayerWork& target() { return gs().player_work[1]; }
};

TEST_F(Push, PushesTheOpponentAwayAndCountsItsTimeDown) {
    ASSERT_EQ(effect_86_spawn(&pusher(), 0), 0);
    ObjWork* e = first(3, 0x86);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->work2[3], 90);
    // The first step only sets the effect up. The push is measured over the second one, after
    // which the time stands at 89 and not 88.
    step(3);
    const int32_t before = target().x;
    step(3);
    // 80 pixels apart on the floor: row 0, column 5 -> speed 3 x 0.5 pixel.
    EXPECT_EQ(target().x - before, 3 << 15);
    EXPECT_EQ(e->work2[3], 89);
}

TEST_F(Push, PullingBringsTheOpponentAndItsLinkedEffectsCloser) {
    const int16_t link = effect_alloc(3);
    ASSERT_GE(link, 0);
    gs().effect_pool[link].active = 1;
    gs().effect_pool[link].x = 500 << 16;
    target().links[0] = link;
    // Above the pool's 128 slots, so it must be checked before it is used as an index.
    target().links[1] = 999;  // a damaged link index is passed over
    ASSERT_EQ(effect_86_spawn(&pusher(), 1), 0);
    step(3);
    const int32_t before = target().x;
    step(3);
    EXPECT_EQ(target().x - before, -(3 << 15));
    // The linked effect moves by the same 1.5 pixels as the fighter, which keeps it in place
    // relative to the body.
    EXPECT_EQ(gs().effect_pool[link].x, (500 << 16) - (3 << 15));
}

TEST_F(Push, APushImmuneOpponentStaysButTheTimeStillRuns) {
    target().push_immune = 1;
    ASSERT_EQ(effect_86_spawn(&pusher(), 1), 0);  // 60 frames
    const int32_t before = target().x;
    // 60 frames, with two to spare for set-up and removal.
    EXPECT_LE(framesToEnd(3, 0x86, 100), 62);
    EXPECT_EQ(target().x, before);
}

TEST_F(Push, FarApartOrHighAboveTheTablesEdgesApply) {
    target().x = 3000 << 16;  // far beyond the table's last column
    target().y = 900 << 16;   // far above its last row
    ASSERT_EQ(effect_86_spawn(&pusher(), 0), 0);
    step(3);
    const int32_t x = target().x, y = target().y;
    step(3);
    EXPECT_EQ(target().x, x);  // the last column is 0
    EXPECT_EQ(target().y, y);
}

TEST_F(Push, EndsWhenTheOwnerLeavesItsSpecialMove) {
    ASSERT_EQ(effect_86_spawn(&pusher(), 0), 0);
    step(3);
    pusher().R_No[1] = 0;
    EXPECT_LE(framesToEnd(3, 0x86, 5), 2);
}

TEST_F(Push, NotMadeInTheBonusStagesBattlesNorForAnUnknownVariant) {
    gs().battle_kind = 21;
    // 0 and not -1: the caller is told that nothing went wrong, although no record was made.
    EXPECT_EQ(effect_86_spawn(&pusher(), 0), 0);
    EXPECT_EQ(first(3, 0x86), nullptr);
    gs().battle_kind = 0;
    EXPECT_EQ(effect_86_spawn(&pusher(), 2), -1);
    EXPECT_EQ(first(3, 0x86), nullptr);
}

// ---- 0x8b ---------------------------------------------------------------------------------------

TEST_F(Attached, FlashVariantSevenLastsTenFramesOutOfHitStop) {
    PlayerWork& p = gs().player_work[1];
    ASSERT_EQ(effect_8b_spawn(&p, 7), 0);
    step(6);
    EXPECT_EQ(p.attr_over2, 0x2013);  // side 1's colours
    p.hitstop = 5;
    // Only the effect layer is stepped, so hitstop stays at 5 until the test clears it. Twice the
    // flash's length passes without using any of it up.
    for (int f = 0; f < 20; ++f) step(6);  // held frames do not count
    ASSERT_NE(first(6, 0x8b), nullptr);
    p.hitstop = 0;
    EXPECT_EQ(framesToEnd(6, 0x8b, 30), 10);
    // The colour override belongs to the fighter, not to the effect, so the flash has to clear it
    // or the fighter would keep the colour.
    EXPECT_EQ(p.attr_over2, 0);
}

TEST_F(Attached, FlashVariantThreeLastsUntilTheMoveEndsOrTheNextHit) {
    PlayerWork& p = gs().player_work[0];
    p.anim_hdr_a = 0;
    ASSERT_EQ(effect_8b_spawn(&p, 3), 0);
    for (int f = 0; f < 50; ++f) step(6);
    EXPECT_EQ(p.attr_over1, 0x2003);
    p.frame.anim_event = 64;
    step(6);
    EXPECT_EQ(first(6, 0x8b), nullptr);
    EXPECT_EQ(p.attr_over1, 0);

    // The event is cleared again so that, in this second run, only the changed hit count can end
    // the flash.
    p.frame.anim_event = 0;
    ASSERT_EQ(effect_8b_spawn(&p, 3), 0);
    step(6);
    ++p.hits_taken;
    step(6);
    EXPECT_EQ(first(6, 0x8b), nullptr);
}

TEST_F(Attached, FlashScriptReplaysFromItsStart) {
    PlayerWork& p = gs().player_work[0];
    p.anim_hdr_b = 9;
    ASSERT_EQ(effect_8b_spawn(&p, 5), 0);  // (1, 0x21f6), (2, 0x2000) while the header stays
    std::vector<uint16_t> colours;
    for (int f = 0; f < 6; ++f) {
        step(6);
        colours.push_back(p.attr_over2);
    }
    // One frame of 0x21f6 and two of 0x2000 make a round of three frames; six steps show it twice.
    EXPECT_EQ(colours, (std::vector<uint16_t>{0x21f6, 0x2000, 0x2000, 0x21f6, 0x2000, 0x2000}));
    p.anim_hdr_b = 10;
    step(6);
    EXPECT_EQ(first(6, 0x8b), nullptr);
}

TEST_F(Attached, FlashWhileTheGaugeArtRuns) {
    PlayerWork& p = gs().player_work[0];
    SaGauge gauge{};
    gauge.full_flag = 255;
    p.sa_gauge = &gauge;
    ASSERT_EQ(effect_8b_spawn(&p, 0), 0);
    for (int f = 0; f < 30; ++f) step(6);
    ASSERT_NE(first(6, 0x8b), nullptr);
    gauge.full_flag = 0;
    step(6);
    EXPECT_EQ(first(6, 0x8b), nullptr);
    p.sa_gauge = nullptr;
}

TEST_F(Attached, FlashRefusesUnknownVariantsAndNonPlayers) {
    // Equal to kFlashRows, so this is the first number past the table's end.
    EXPECT_EQ(effect_8b_spawn(&gs().player_work[0], 11), -1);
    const int16_t at = effect_alloc(3);
    EXPECT_EQ(effect_8b_spawn(&gs().effect_pool[at], 1), -1);
    EXPECT_EQ(first(6, 0x8b), nullptr);
}

// ---- 0x8e ---------------------------------------------------------------------------------------

class Pieces : public Attached {
protected:
    void SetUp() override {
        Attached::SetUp();
        // Each row is x, width, y, height, as the placement test shows: 10 + 20 / 2 and 40 + 30 /
        // 2 give the centre of box 0. Box 2 has width 0 on purpose.
        const int16_t boxes[4][4] = {
            {10, 20, 40, 30}, {0, 16, 60, 20}, {-8, 0, 20, 10}, {4, 12, 80, 8}};
        // Kept in a member because the fighter's box pointer is read after this function has
        // returned.
        std::memcpy(mBoxes, boxes, sizeof mBoxes);
        anim_region_add(mBoxes, sizeof mBoxes);
        fighter_boxes_at(&victim(), FighterBoxes::Hurt) = reinterpret_cast<const uint8_t*>(mBoxes);
        victim().y = 20 << 16;
        victim().anim_hdr_a = 0x10;  // pieces follow while the fighter is airborne
    }
    PlayerWork& victim() { return gs().player_work[0]; }
    int16_t mBoxes[4][4];
};

TEST_F(Pieces, NoRequestNoPieces) {
    victim().hit_parts = 0;
    EXPECT_EQ(effect_8e_spawn_player_parts(&victim(), 0), 0);
    // Neither request names any pieces. That counts as success, unlike the call for something that
    // is not a player.
    victim().hit_parts = 9;
    EXPECT_EQ(effect_8e_spawn_player_parts(&victim(), 0), 0);
    EXPECT_TRUE(records(3, 0x8e).empty());
    const int16_t at = effect_alloc(3);
    EXPECT_EQ(effect_8e_spawn_player_parts(&gs().effect_pool[at], 0), -1);
}

TEST_F(Pieces, FirstSetBlinksAndSkipsABoxOfZeroWidth) {
    victim().hit_parts = 1;
    EXPECT_EQ(effect_8e_spawn_player_parts(&victim(), 0x20), 0);
    const auto pieces = records(3, 0x8e);
    ASSERT_EQ(pieces.size(), 3u);  // box 2 has no width
    for (ObjWork* e : pieces) {
        EXPECT_EQ(e->facing, 0);
        // The 0x2000 is added by the spawner to the 0x20 passed in; with an attribute of 0 a later
        // test sees 0x2000 alone.
        EXPECT_EQ(e->base_attr, 0x2020);
        EXPECT_TRUE(e->data_no == 4 || e->data_no == 5);
    }
    // Box 0 (10, 20, 40, 30): centre (20, 55) plus our first row's (-4, -6) for character 2.
    EXPECT_EQ(pieces[0]->ofs_x, 16);
    EXPECT_EQ(pieces[0]->ofs_y, 49);
    step(3);
    EXPECT_EQ(pieces[0]->disp_mode, 2);
}

TEST_F(Pieces, APieceIsPlacedFromItsBoxCentreAndFollowsTheFighter) {
    const int16_t row[4] = {0, 3, -5, kAttachedPieceColumn};
    ASSERT_EQ(effect_8e_spawn_piece(&victim(), row, 0, 0), 0);
    ObjWork* e = first(3, 0x8e);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ofs_x, 10 + 10 + 3);
    EXPECT_EQ(e->ofs_y, 40 + 15 - 5);
    EXPECT_EQ(e->base_attr, 0x2000);
    step(3);
    EXPECT_EQ(e->disp_x, 200 + 23);  // the fighter faces +x
    EXPECT_EQ(e->disp_y, 20 + 50);
    // Here x is moved and not disp_x, so the piece takes its place from the fixed-point position,
    // unlike the speed-up picture.
    victim().x = 150 << 16;
    step(3);
    EXPECT_EQ(e->disp_x, 150 + 23);
}

TEST_F(Pieces, RowsOutsideTheBoxesGiveNoPiece) {
    const int16_t noColumn[4] = {0, 0, 0, 0};
    const int16_t badBox[4] = {7, 0, 0, kAttachedPieceColumn};
    const int16_t negBox[4] = {-1, 0, 0, kAttachedPieceColumn};
    EXPECT_EQ(effect_8e_spawn_piece(&victim(), noColumn, 0, 0), -1);
    EXPECT_EQ(effect_8e_spawn_piece(&victim(), badBox, 0, 0), -1);
    EXPECT_EQ(effect_8e_spawn_piece(&victim(), negBox, 0, 0), -1);
    // A fighter without a box table must be refused before a row is read from it.
    fighter_boxes_at(&victim(), FighterBoxes::Hurt) = nullptr;
    const int16_t ok[4] = {0, 0, 0, kAttachedPieceColumn};
    EXPECT_EQ(effect_8e_spawn_piece(&victim(), ok, 0, 0), -1);
    EXPECT_TRUE(records(3, 0x8e).empty());
}

TEST_F(Pieces, ANewHitWithTheSameRequestRemovesThePiece) {
    victim().hit_parts = 2;
    ASSERT_EQ(effect_8e_spawn_player_parts(&victim(), 0), 0);
    ASSERT_EQ(records(3, 0x8e).size(), 1u);
    step(3);
    // hit_parts stays at 2, so the changed hit count is the only sign of the new hit.
    ++victim().hits_taken;
    step(3);
    EXPECT_LE(framesToEnd(3, 0x8e, 5), 2);
}

TEST_F(Pieces, APieceLetGoOnItsCuePlaysOnWhereItIsAndEnds) {
    const int16_t row[4] = {1, 0, 0, kAttachedPieceColumn};
    ASSERT_EQ(effect_8e_spawn_piece(&victim(), row, 0, 0), 0);
    ObjWork* e = first(3, 0x8e);
    int frames = 0;
    // R_No[1] turns to 1 when the piece's animation reaches its cue; until then the piece is tied
    // to the fighter.
    while (e->R_No[1] == 0 && frames < 100) {
        step(3);
        ++frames;
    }
    ASSERT_EQ(e->R_No[1], 1);
    const int16_t x = e->disp_x;
    // A piece still attached would move by 150 pixels here, so an unchanged disp_x proves it was
    // let go.
    victim().x = 50 << 16;
    step(3);
    EXPECT_EQ(e->disp_x, x);
    EXPECT_LE(framesToEnd(3, 0x8e, 100), 100);
}

TEST_F(Pieces, AStruckFightersPartRequestBringsPiecesAndTheFlash) {
    // The calls go through the hook that the damage code uses, so the test also covers its
    // installation.
    ASSERT_NE(gs().damage_hooks.parts, nullptr);
    victim().hit_parts = 1;
    gs().damage_hooks.parts(&victim(), 1, 0);
    EXPECT_EQ(records(3, 0x8e).size(), 3u);
    ASSERT_EQ(records(6, 0x8b).size(), 1u);
    // The flash variant equals the request number, 1. Request 2 brings a piece but no flash.
    EXPECT_EQ(records(6, 0x8b)[0]->work2[0], 1);
    effect_free_all();
    victim().hit_parts = 2;
    gs().damage_hooks.parts(&victim(), 2, 0);
    EXPECT_EQ(records(3, 0x8e).size(), 1u);
    EXPECT_TRUE(records(6, 0x8b).empty());
    effect_free_all();
    victim().hit_parts = 40;  // a request beyond the flash rows: neither pieces nor a flash
    gs().damage_hooks.parts(&victim(), 40, 0);
    EXPECT_TRUE(records(3, 0x8e).empty());
    EXPECT_TRUE(records(6, 0x8b).empty());
}

}  // namespace
