// The fighters' motion, random-number and input helpers: stop modes, position steps, edges,
// facing tests, input codes, the push amount and the score limit; the player set-up's stun and
// palette rules; control's lever clean-up, hit-stop and vitality modes.
#include "game/logic/fighters/player_motion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/logic/fighters/box_test_support.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/runtime/box_kinds.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/state/game_state.h"

namespace {

using fighter_test::resetFighters;

// The helpers work on the global game state and the registered animation regions, so both are
// reset before and after each test to keep one test's values out of the next.
class Helpers : public ::testing::Test {
protected:
    void SetUp() override {
        resetFighters();
        anim_regions_clear();
    }
    void TearDown() override {
        anim_regions_clear();
        resetFighters();
    }
};

// The starting speed and acceleration, the stop mode, and the values expected after a single step.
struct AccelCase {
    int32_t v, a;
    int16_t mode;
    int32_t v_after, a_after;
};

TEST_F(Helpers, StopModesPerAxis) {
    const AccelCase cases[] = {
        {0x10000, -0x8000, 0, 0x8000, -0x8000},
        {0x8000, -0x10000, 0, -0x8000, -0x10000},
        {0x8000, -0x10000, 1, 0, 0},       // crosses zero: stops
        {0, -1, 1, 0, 0},                  // 0 counts as non-negative
        {-0x8000, 0x8000, 1, 0, 0},        // reaches 0 from below: a sign change
        {-0x10000, 0x8000, 1, -0x8000, 0x8000},
        {0x10000, 0x8000, 2, 0x10000, 0x8000},  // frozen axis
    };
    for (const AccelCase& c : cases) {
        ObjWork o{};
        // Both axes get the same input, so each case proves that x and y follow the same rule.
        o.vx = o.vy = c.v;
        o.ax = o.ay = c.a;
        o.stop_x = o.stop_y = c.mode;
        obj_vel_accel(&o);
        EXPECT_EQ(o.vx, c.v_after) << c.v << " " << c.a << " mode " << c.mode;
        EXPECT_EQ(o.ax, c.a_after);
        EXPECT_EQ(o.vy, c.v_after);
        EXPECT_EQ(o.ay, c.a_after);
    }
}

TEST_F(Helpers, VelocityRowsLoadAddAndStayInsideTheirData) {
    static const int16_t rows[2][6] = {{256, -16, 1, 512, -64, 0}, {-128, 0, 2, 0, 32, 1}};
    // The region tells the row lookup where the data ends: two rows of 12 bytes make row 1 the
    // last one that can be read.
    anim_region_add(rows, sizeof rows);
    ObjWork o{};
    o.tables[kTabVelRows] = reinterpret_cast<const uint8_t*>(rows);
    obj_vel_load(&o, 0);
    EXPECT_EQ(o.vx, 256 * 256);
    EXPECT_EQ(o.ax, -16 * 256);
    EXPECT_EQ(o.stop_x, 1);
    EXPECT_EQ(o.vy, 512 * 256);
    EXPECT_EQ(o.ay, -64 * 256);
    obj_vel_add(&o, 1);
    EXPECT_EQ(o.move_row, 1);
    // The speed words add up, 256 - 128 = 128, while the stop mode is taken from the second row
    // alone.
    EXPECT_EQ(o.vx, 128 * 256);
    EXPECT_EQ(o.ay, -32 * 256);
    EXPECT_EQ(o.stop_x, 2);
    EXPECT_EQ(o.stop_y, 1);
    // Rows past the data, negative rows and characters without rows read nothing.
    for (int16_t n : {2, 100, -1}) {
        // move_row is left out of the comparison because a load stores the row number even when it
        // finds no row.
        ObjWork before = o;
        obj_vel_load(&o, n);
        EXPECT_EQ(o.vx, before.vx) << n;
        EXPECT_EQ(o.vy, before.vy) << n;
    }
    ObjWork none{};
    obj_vel_load(&none, 0);
    EXPECT_EQ(none.vx, 0);
    // Speed and acceleration for x, then for y; the stop modes 1 and 2 come from the call.
    const int16_t shortRow[4] = {2, 3, 4, 5};
    obj_vel_set(&none, shortRow, 1, 2);
    EXPECT_EQ(none.vx, 512);
    EXPECT_EQ(none.ay, 5 * 256);
    EXPECT_EQ(none.stop_y, 2);
}

// The steps build on each other: x goes to -0x20000 with facing 0, back by half of vx to -0x10000
// with facing 1, then on by 4 * 256, and finally by vx without regard to the facing.
TEST_F(Helpers, MovesFollowTheFacing) {
    ObjWork o{};
    o.vx = 0x20000;
    o.vy = 0x10000;
    o.facing = 0;
    obj_move_facing(&o);
    EXPECT_EQ(o.x, -0x20000);
    EXPECT_EQ(o.y, 0x10000);
    o.facing = 1;
    obj_move_div(&o, 2);
    EXPECT_EQ(o.x, -0x10000);
    obj_shift(&o, 4, -2);
    EXPECT_EQ(o.x, -0x10000 + 4 * 256);
    obj_move_xy(&o);
    EXPECT_EQ(o.x, 0x10000 + 4 * 256);
    o.vy = -100;
    obj_bounce_y(&o);
    // 30 percent of 100, turned upward.
    EXPECT_EQ(o.vy, 30);
}

TEST_F(Helpers, RandomStreams) {
    gs().random_index_128 = 0;
    EXPECT_EQ(random_128(), random_table_128[1]);  // the entry after the stored index
    gs().play_mode = 0;
    gs().random_index_64 = 0;
    cpu_random_64();
    EXPECT_EQ(gs().random_index_64, 1);  // shared index
    gs().play_mode = 1;
    gs().cpu_random_index_64 = 0;
    // In play mode 1 the shared index has to stand still while the computer draws, so its value is
    // kept for the comparison.
    const uint16_t before = gs().random_index_64;
    const uint8_t v = cpu_random_64();
    EXPECT_EQ(gs().random_index_64, before);  // the second index moves instead
    // The computer's own stream reads the 16 entries from 48 on, chosen by the low four bits of
    // its index.
    EXPECT_EQ(v, random_table_64[48 + (gs().cpu_random_index_64 & 15)]);
    // A plain draw must in turn leave the computer's index at 1.
    random_64();
    EXPECT_EQ(gs().cpu_random_index_64, 1);
    gs().play_mode = 0;
    // Counts how often each value turns up; 32 draws have to hit all 32 values exactly once.
    std::vector<int> seen(32);
    for (int i = 0; i < 32; ++i) ++seen[cpu_random_32()];
    for (int c : seen) EXPECT_EQ(c, 1);  // a permutation
}

// x and x_after are whole pixels; touch is 1 for the right edge and 2 for the left.
struct EdgeCase {
    int16_t x;
    int32_t right;
    int32_t result;
    uint8_t touch;
    int16_t x_after;
};

// At 380 the body reaches 412, 12 past the right edge, so x goes back to 368. At 120 it reaches
// 88, 12 past the left edge at 100, so x goes up to 132.
TEST_F(Helpers, ScreenEdgeLimit) {
    // Character 1: half width 32; edges 400 (right) and 100 (left).
    const EdgeCase cases[] = {
        {368, 1, 0, 1, 368},  // touching: contact, no push
        {380, 1, 0, 1, 368},  // past: moved back
        {300, 1, 1, 0, 300},
        {132, 0, 0, 2, 132},
        {120, 0, 0, 2, 132},
        {200, 0, 1, 0, 200},
    };
    for (const EdgeCase& c : cases) {
        PlayerWork& p = gs().player_work[0];
        p.char_id = 1;
        p.x = c.x << 16;
        EXPECT_EQ(screen_edge_limit(&p, c.right ? 400 : 100, c.right), c.result) << c.x;
        EXPECT_EQ(p.edge_touch, c.touch) << c.x;
        EXPECT_EQ(p.x >> 16, c.x_after) << c.x;
    }
    // A character number outside the tables reads character 0's width.
    gs().player_work[0].char_id = 300;
    // Standing on the edge itself puts the whole half width of 32 past it, so the final x shows
    // which width was read.
    gs().player_work[0].x = 400 << 16;
    EXPECT_EQ(screen_edge_limit(&gs().player_work[0], 400, 1), 0);
    EXPECT_EQ(gs().player_work[0].x >> 16, 368);
}

// Covers every stage of the decision: different x, equal x with different facings, one fighter in
// the air, and the two ties that give 0.
TEST_F(Helpers, InFrontOfAtEqualPositions) {
    struct Case {
        int16_t ax, bx, ay, by;
        uint8_t af, bf;
        int32_t want;
    };
    const Case cases[] = {
        {10, 5, 0, 0, 1, 1, 1}, {5, 10, 0, 0, 0, 0, 0}, {5, 5, 0, 0, 0, 1, 1},
        {5, 5, 0, 0, 1, 0, 0},  {5, 5, 0, 9, 0, 0, 1},  {5, 5, 9, 0, 1, 1, 1},
        {5, 5, 0, 0, 1, 1, 0},  {5, 5, 9, 9, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ObjWork a{}, b{};
        a.x = c.ax << 16;
        b.x = c.bx << 16;
        a.y = c.ay << 16;
        b.y = c.by << 16;
        a.facing = c.af;
        b.facing = c.bf;
        EXPECT_EQ(obj_in_front_of(&a, &b), c.want) << c.ax << "," << c.bx << " " << c.ay << ","
                                                   << c.by << " " << int(c.af) << int(c.bf);
    }
    // At the same x the facing decides: facing 0 counts as right of the point, facing 1 does not.
    ObjWork o{};
    o.x = 7 << 16;
    EXPECT_EQ(obj_right_of(&o, 7), 1);
    o.facing = 1;
    EXPECT_EQ(obj_right_of(&o, 7), 0);
}

TEST_F(Helpers, InputCodesAndHeights) {
    EXPECT_EQ(button_index(0), -1);
    EXPECT_EQ(button_index(0x10 | 0x100), 0);   // a punch beats the kick of its strength
    // With two punches held the stronger one wins, whichever way the bits are combined.
    EXPECT_EQ(button_index(0x20 | 0x10), 1);
    EXPECT_EQ(button_index(0x400 | 0x40), 2);
    EXPECT_EQ(button_index(0x400), 5);
    const uint8_t codes[] = {0, 11, 12, 15, 0x13};
    EXPECT_EQ(button_code_mask(codes, 0), 0x10);
    EXPECT_EQ(button_code_mask(codes, 1), 0x770);
    EXPECT_EQ(button_code_mask(codes, 2), 0);
    EXPECT_EQ(button_code_mask(codes, 3), 0);
    EXPECT_EQ(button_code_mask(codes, 4), 0x70);  // only the low four bits count
    // All ten used bits are set in 0x77f, so the packed result has no gap; the next check drops
    // the four lever bits from the same input.
    EXPECT_EQ(input_pack10(0x77f), 0x3ff);
    EXPECT_EQ(input_buttons7(0x77f), 0x3f0);
    EXPECT_EQ(lever_dir_code(9), 9);
    EXPECT_EQ(lever_keypad(0), 5);
    EXPECT_EQ(lever_keypad(10), 3);
    EXPECT_EQ(height_test(0, 0), 1);
    EXPECT_EQ(height_test(10, 10), 1);
    EXPECT_EQ(height_test(9, 10), 0);
    // A negative limit is an upper bound that includes its own value: 10 passes and 11 fails.
    EXPECT_EQ(height_test(10, -10), 1);
    EXPECT_EQ(height_test(11, -10), 0);
    EXPECT_EQ(char_box_row(19), 53);
    // A negative character reads entry 0, whose value is 29.
    EXPECT_EQ(char_box_row(-4), 29);
}

TEST_F(Helpers, PushAmountAndPushApart) {
    // The inputs sit on both sides of each band limit (4, 8 and 16), where a wrong comparison
    // would show.
    const int16_t in[] = {0, 3, 4, 7, 8, 15, 16, 20};
    const int16_t out[] = {0, 1, 1, 1, 2, 4, 6, 8};
    for (size_t i = 0; i < std::size(in); ++i) EXPECT_EQ(push_amount(in[i]), out[i]) << in[i];
    for (uint32_t s = 0; s < 2; ++s) {
        PlayerWork& p = gs().player_work[s];
        // The box reaches 10 pixels to either side of x, so mirroring does not change it, and 80
        // pixels up from the feet.
        static const int16_t kPush[4] = {-10, 20, 0, 80};
        use_test_boxes(p, kBoxPush, kPush);
        p.facing = s ? 0 : 1;
        // A display mode of 0 would mark the fighter as hidden, and no push would happen.
        p.disp_mode = 1;
    }
    gs().player_work[0].x = 100 << 16;
    gs().player_work[1].x = 110 << 16;  // overlap 10: push 10 * 21 / 64 = 3
    players_push_apart();
    EXPECT_EQ(gs().player_work[0].x >> 16, 97);
    EXPECT_EQ(gs().player_work[1].x >> 16, 113);
    EXPECT_EQ(gs().push_side[0], 1);
    EXPECT_EQ(gs().push_side[1], 2);
    gs().player_work[0].edge_touch = 2;  // at the left edge: only 2P moves
    // The bodies are now 16 apart and overlap by 4, so the share is 1. Player 1 stays at 97 and
    // player 2 goes to 114, without taking over the other's share.
    players_push_apart();
    EXPECT_EQ(gs().player_work[0].x >> 16, 97);
    EXPECT_EQ(gs().player_work[1].x >> 16, 114);
    gs().player_work[1].x = 200 << 16;
    players_push_apart();
    // Without an overlap the side marks of the last push must be cleared.
    EXPECT_EQ(gs().push_side[0], 0);
    // Bodies apart in height, or one of them hidden, do not push.
    gs().player_work[0].edge_touch = 0;
    gs().player_work[1].x = 110 << 16;
    gs().player_work[1].y = 90 << 16;  // above the other's box
    // Sideways the boxes still overlap by 7, which would push by 1, so only the height keeps the
    // fighters in place.
    players_push_apart();
    EXPECT_EQ(gs().player_work[0].x >> 16, 97);
    EXPECT_EQ(gs().player_work[1].x >> 16, 110);
    gs().player_work[1].y = 0;
    gs().player_work[1].disp_mode = 0;
    players_push_apart();
    EXPECT_EQ(gs().player_work[0].x >> 16, 97);
    EXPECT_EQ(gs().player_work[1].x >> 16, 110);
}

TEST_F(Helpers, ScoreIsLimited) {
    // Class 20 adds 14000, which would give 100013000; the total stops at 99999900.
    gs().score_total[0] = 99999000;
    gs().player_work[0].kind = kKindPlayer;
    gs().player_work[0].number = 0;
    score_add(&gs().player_work[0], 20);
    EXPECT_EQ(gs().score_total[0], 99999900);
    score_add(&gs().player_work[0], 21);  // outside the table
    score_add(&gs().player_work[0], -1);
    EXPECT_EQ(gs().score_total[0], 99999900);
    // An object that is not a player itself, so its points must go to the owner's side.
    ObjWork shot{};
    shot.owner = &gs().player_work[1];
    gs().player_work[1].kind = kKindPlayer;
    gs().player_work[1].number = 1;
    gs().score_total[1] = 0;
    score_add(&shot, 6);
    EXPECT_EQ(gs().score_total[1], 1000);
}

// The points of a hit reach the score of the current match kind (the HUD's) in the single-player
// play types 1 and 5 and for a human player; a computer player of another play type keeps only
// its total.
TEST_F(Helpers, ScoreReachesTheMatchScore) {
    struct Case {
        uint8_t play_type, human, versus;
        int16_t k;
        int32_t points;
        uint32_t before, shown;
    };
    // The last case goes over the limit in the shown score only: 99990000 + 14000 is cut to
    // 99999900, while the total, starting from 0, takes the full 14000.
    const Case cases[] = {
        {1, 0, 0, 6, 1000, 0, 1000},    {5, 0, 0, 17, 10000, 200, 10200},
        {0, 1, 0, 18, 3500, 0, 3500},   {0, 1, 1, 19, 12000, 0, 12000},
        {0, 0, 0, 6, 1000, 500, 500},   {3, 0, 1, 6, 1000, 0, 0},
        {0, 1, 0, 20, 14000, 99990000, 99999900},
    };
    for (const Case& c : cases) {
        PlayerWork& p = gs().player_work[1];
        p.kind = kKindPlayer;
        p.number = 1;
        p.human = c.human;
        gs().play_type = c.play_type;
        gs().versus_flag = c.versus;
        // Clears the slots of both sides, so points that land with the wrong player or match kind
        // show up as nonzero.
        for (uint32_t m = 0; m < 4; ++m) gs().score_work[0][m] = gs().score_work[1][m] = 0;
        gs().score_work[1][c.versus] = c.before;
        gs().score_total[1] = 0;
        score_add(&p, c.k);
        EXPECT_EQ(gs().score_work[1][c.versus], c.shown) << int(c.play_type) << " " << c.k;
        EXPECT_EQ(gs().score_work[1][c.versus ^ 1], 0u);  // the other match kind's score stays
        EXPECT_EQ(gs().score_total[1], c.points);
        EXPECT_EQ(gs().score_work[0][c.versus], 0u);
    }
    // An effect's points go to its owner's scores.
    gs().play_type = 0;
    gs().versus_flag = 0;
    gs().score_work[1][0] = 0;
    gs().player_work[1].human = 1;
    ObjWork shot{};
    shot.owner = &gs().player_work[1];
    score_add(&shot, 3);
    EXPECT_EQ(gs().score_work[1][0], 300u);
    gs().player_work[1].human = 0;
    gs().score_work[1][0] = 0;
    gs().score_total[1] = 0;
}

// First the limit that each character and setting leads to, with a character number of 99 among
// them, then the decay of the stored value.
TEST_F(Helpers, StunLimitsAndDecay) {
    struct Case {
        uint8_t ch, setting;
        int16_t limit;
    };
    const Case cases[] = {{14, 0, 56}, {0, 3, 72}, {2, 1, 56}, {2, 3, 72}, {9, 2, 72}, {99, 2, 72}};
    for (const Case& c : cases) {
        gs().side_char[0] = c.ch;
        gs().side_stun_limit[0] = c.setting;
        stun_setup(0);
        EXPECT_EQ(gs().stun_work[0].limit, c.limit) << int(c.ch) << " " << int(c.setting);
    }
    PlayerWork& p = gs().player_work[0];
    p.number = 0;
    // The value carries 16 fraction bits, so 10 << 16 stands for 10 and a decay of 3276 is about a
    // twentieth of a unit.
    gs().stun_work[0].value = 10 << 16;
    gs().stun_work[0].decay = 3276;
    gs().side_stun_recover[0] = 0;
    stun_decay_step(&p);
    EXPECT_EQ(gs().stun_work[0].value, 10 << 16);  // no recovery
    gs().side_stun_recover[0] = 2;
    stun_decay_step(&p);
    EXPECT_EQ(gs().stun_work[0].value, (10 << 16) - 3276);
    // Plain subtraction would leave 62260, less than one whole unit; the expected result is 0.
    gs().stun_work[0].value = 0x10000;
    stun_decay_step(&p);
    EXPECT_EQ(gs().stun_work[0].value, 0);
}

// Opposite directions never survive together: up with down leaves down, left with right leaves
// right, and all four leave nothing. With left also held, up with down leaves up, so 7 becomes 5.
TEST_F(Helpers, LeverCleanAndHitStopMerge) {
    EXPECT_EQ(lever_clean(15), 0);
    EXPECT_EQ(lever_clean(3), 2);
    EXPECT_EQ(lever_clean(12), 8);
    EXPECT_EQ(lever_clean(0x10 | 7), 0x10 | 5);
    // The larger size wins and the sign comes from the first argument: 3 and -7 give 7, -3 and 7
    // give -7.
    EXPECT_EQ(hitstop_merge(3, -7), 7);
    EXPECT_EQ(hitstop_merge(-3, 7), -7);
    EXPECT_EQ(hitstop_merge(9, 2), 9);
}

TEST_F(Helpers, HitStopOnTheFirstFrameGoesPendingAndSlowFramesStepTheAnimation) {
    PlayerWork& p = gs().player_work[0];
    p.number = 0;
    p.hitstop = 4;
    p.hitstop_next = 10;
    // Step 0 marks the first frame of an action, where a positive hit-stop does not freeze. It
    // leaves hitstop, and the pending value keeps the larger 10 instead of 4.
    p.R_No[3] = 0;
    EXPECT_EQ(hitstop_step(&p), 0);
    EXPECT_EQ(p.hitstop, 0);
    EXPECT_EQ(p.hitstop_next, 10);
    // A negative hit-stop is not postponed although the step is still 0: three calls report a
    // stopped frame and the fourth runs normally.
    p.hitstop = -3;
    p.hitstop_next = 0;
    int frozen = 0;
    for (int i = 0; i < 4; ++i) frozen += hitstop_step(&p);
    EXPECT_EQ(frozen, 3);
    EXPECT_EQ(p.hitstop, 0);
}

// Slow frames (a negative hit-stop) still step the animation once each; a positive hit-stop
// freezes it.
TEST_F(Helpers, SlowFramesStepTheAnimationFrozenFramesDoNot) {
    struct Case {
        int16_t hitstop;
        uint8_t wait_after;  // the frame's countdown, 40 at the start, after three frames
    };
    const Case cases[] = {{-3, 37}, {3, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hitstop);
        PlayerWork& p = gs().player_work[0];
        p = PlayerWork{};
        p.number = 0;
        p.R_No[1] = 0;
        // A step other than 0 keeps the positive case from being put off as on an action's first
        // frame.
        p.R_No[3] = 1;
        p.hitstop = c.hitstop;
        p.frame.anim_wait_b = 40;  // a long frame: stepping counts it down without a new entry
        // Both signs hold the fighter for three frames; only the animation countdown tells them
        // apart, 40 - 3 = 37 against an untouched 40.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(hitstop_step(&p), 1);
        EXPECT_EQ(p.hitstop, 0);
        EXPECT_EQ(p.frame.anim_wait_b, c.wait_after);
        EXPECT_EQ(hitstop_step(&p), 0);
        p = PlayerWork{};
    }
}

// Starts one point below the top so that five refill steps would overshoot if the limit of 160
// were not kept.
TEST_F(Helpers, VitalityModes) {
    PlayerWork& p = gs().player_work[0];
    p.number = 0;
    p.vitality = 159;
    gs().side_vital_mode[0] = 4;
    for (int i = 0; i < 5; ++i) vital_mode_step(&p);
    EXPECT_EQ(p.vitality, 160);
    gs().side_vital_mode[0] = 0;
    gs().vital_tick_b = 0;
    p.R_No[1] = 0;
    p.R_No[2] = 1;  // standing: drains
    vital_mode_step(&p);
    EXPECT_EQ(p.vitality, 159);
    // An action number this large would read far outside a table, so the vitality must stay as it
    // is.
    p.R_No[2] = 500;  // an action outside the table: no drain
    vital_mode_step(&p);
    EXPECT_EQ(p.vitality, 159);
    p.R_No[2] = 1;
    // Draining from 0 goes to -1, and that is what sets ko.
    p.vitality = 0;
    vital_mode_step(&p);
    EXPECT_EQ(p.vitality, -1);
    EXPECT_EQ(p.ko, 1);
}

// Ten positions from 100 to 136 go in and the last eight remain, from 108 at index 0 to 136 at
// index 7. The difference is 28, and 28 / 8 rounds down to 3.
TEST_F(Helpers, XHistoryKeepsEightFrames) {
    PlayerWork& p = gs().player_work[0];
    for (int i = 0; i < 10; ++i) {
        p.x = (100 + 4 * i) << 16;
        x_hist_step(&p);
    }
    EXPECT_EQ(p.x_hist[7], 136);
    EXPECT_EQ(p.x_hist[0], 108);
    EXPECT_EQ(p.x_moved, 28);
    EXPECT_EQ(p.x_speed8, 3);
}

// Either dizziness or a reaction with a body box makes the player helpless; in the second case
// no_hit cancels it.
TEST_F(Helpers, HelplessFollowsStunAndReactions) {
    PlayerWork& p = gs().player_work[1];
    EXPECT_FALSE(player_helpless(1));
    gs().stun_work[1].dizzy = 1;
    EXPECT_TRUE(player_helpless(1));
    gs().stun_work[1].dizzy = 0;
    p.R_No[1] = 1;
    p.act_state = 2;
    p.box[0] = 1;
    EXPECT_TRUE(player_helpless(1));
    p.no_hit = 1;
    EXPECT_FALSE(player_helpless(1));
}

}  // namespace

namespace {

TEST_F(Helpers, ReceivedRowsComeFromTheAttackersTableAndStayInside) {
    // Only row 5 holds data, so the expected speeds prove that received row 1 with offset 1 was
    // read as 1 * 4 + 1.
    static const int16_t rows[6][6] = {{0}, {0}, {0}, {0}, {0}, {300, -4, 1, 600, -40, 0}};
    anim_region_add(rows, sizeof rows);
    // The records are global, so the pointers replaced here are kept and put back at the end;
    // otherwise they would still point at this test's rows.
    const uint8_t* saved = gs().char_data_records[char_data_no[5]][11];
    gs().char_data_records[char_data_no[5]][11] = reinterpret_cast<const uint8_t*>(rows);
    PlayerWork& p = gs().player_work[0];
    p.hit_char = 5;
    p.recv_row = 1;
    p.row_ofs = 1;
    obj_vel_load_received(&p);
    EXPECT_EQ(p.move_row, 1);
    EXPECT_EQ(p.vx, 300 * 256);
    EXPECT_EQ(p.vy, 600 * 256);
    // Character 19 reads the last record, 22.
    const uint8_t* saved22 = gs().char_data_records[22][11];
    gs().char_data_records[22][11] = reinterpret_cast<const uint8_t*>(rows);
    p.hit_char = 19;
    // 7 is not a multiple of 256, so no row can produce it; a later value of 7 means that nothing
    // was loaded.
    p.vx = 7;
    obj_vel_load_received(&p);
    EXPECT_EQ(p.vx, 300 * 256);
    // Rows past the table, negative rows, attackers outside the characters and a record without
    // movement rows load nothing.
    gs().char_data_records[22][11] = nullptr;
    const struct {
        int16_t ch, row;
        uint8_t ofs;
    } bad[] = {{5, 2, 0}, {5, -1, 0}, {-1, 1, 1}, {20, 1, 1}, {19, 0, 0}};
    // In order: row 8 of a six-row table, row -4, two attacker numbers just outside 0-19, and
    // character 19, whose record has no rows at this point.
    for (const auto& b : bad) {
        p.vx = 7;
        p.hit_char = b.ch;
        p.recv_row = b.row;
        p.row_ofs = b.ofs;
        obj_vel_load_received(&p);
        EXPECT_EQ(p.vx, 7) << b.ch << " " << b.row;
    }
    gs().char_data_records[char_data_no[5]][11] = saved;
    gs().char_data_records[22][11] = saved22;
}

// Action 15 is the last one that leaves the speeds alone and 16 the first that halves them. Both
// speeds keep their sign.
TEST_F(Helpers, AirborneSpecialStartHalvesTheSpeeds) {
    PlayerWork& p = gs().player_work[0];
    p.vx = 0x40000;
    p.vy = -0x20000;
    p.R_No_old[1] = 4;
    p.R_No_old[2] = 15;
    obj_stop_halve(&p);
    EXPECT_EQ(p.vx, 0x40000);
    p.R_No_old[2] = 16;
    obj_stop_halve(&p);
    EXPECT_EQ(p.vx, 0x20000);
    EXPECT_EQ(p.vy, -0x10000);
    EXPECT_EQ(p.ax, 0);
}

// A speed of -4 is turned to 4 and raised by a quarter to 5, and the acceleration changes sign
// with it. The rise of 3 gives 4 + 2 = 6.
TEST_F(Helpers, ReboundLaunch) {
    ObjWork o{};
    o.vx = -0x40000;
    o.ax = 0x100;
    o.vy = 0x30000;
    obj_rebound_launch(&o, 1);
    EXPECT_EQ(o.facing, 0);
    EXPECT_EQ(o.vx, 5 << 16);
    EXPECT_EQ(o.ax, -0x100);
    EXPECT_EQ(o.vy, 6 << 16);
    EXPECT_EQ(o.ay, -0x8800);
    // A falling object still leaves upward at the least speed of 4.
    o.vy = -0x10000;
    obj_rebound_launch(&o, 2);
    EXPECT_EQ(o.facing, 1);
    EXPECT_EQ(o.vy, 4 << 16);
}

TEST_F(Helpers, StunScaleAndAttackBonuses) {
    PlayerWork& p = gs().player_work[0];
    SideRec rec{};
    // The record is a local variable, so the pointer is cleared further down, which also covers a
    // player without a record.
    p.side_rec = &rec;
    rec.hits = 1;
    EXPECT_EQ(stun_scale_by_hits(&p, 10), 10);
    rec.hits = 5;
    EXPECT_EQ(stun_scale_by_hits(&p, 10), 7);  // 10 x 24 / 32
    // 40 hits would make the factor negative; it stays at 1/32, and 10 / 32 is raised from 0 to 1.
    rec.hits = 40;
    EXPECT_EQ(stun_scale_by_hits(&p, 10), 1);
    p.side_rec = nullptr;
    EXPECT_EQ(stun_scale_by_hits(&p, 10), 10);
    p.atk_bonus[0] = 5;
    p.atk_bonus[1] = 1;
    PlayerWork& v = gs().player_work[1];
    v.bonus_taken[0] = 2;
    v.bonus_taken[1] = 3;
    p.R_No_old[1] = 1;
    // 5 - 2 leaves 3, while 1 - 3 stops at 0; the victim's counter is used up by this.
    attack_bonus_refund(&p, &v);
    EXPECT_EQ(p.atk_bonus[0], 3);
    EXPECT_EQ(p.atk_bonus[1], 0);
    EXPECT_EQ(v.bonus_taken[0], 0);
    p.R_No_old[2] = 5;  // a parry keeps the counters
    attack_bonus_clear(&p);
    EXPECT_EQ(p.atk_bonus[0], 3);
    p.R_No_old[2] = 9;
    attack_bonus_clear(&p);
    EXPECT_EQ(p.atk_bonus[0], 0);
}

// The lever stays at 4 throughout: away from facing 1 gives 2, toward facing 0 gives 1. The parry
// window then puts the caller's 7 in its place until the rule bit forbids it.
TEST_F(Helpers, GuardLeverFollowsTheFacing) {
    PlayerWork& p = gs().player_work[0];
    p.facing = 1;
    p.lever_now = 4;
    guard_lever_set(&p, 7);
    EXPECT_EQ(p.guard_lever, 2);
    p.facing = 0;
    guard_lever_set(&p, 7);
    EXPECT_EQ(p.guard_lever, 1);
    p.parry_window = 2;
    guard_lever_set(&p, 7);
    EXPECT_EQ(p.guard_lever, 7);
    p.rules_a = 0x2000;
    guard_lever_set(&p, 7);
    EXPECT_EQ(p.guard_lever, 1);
    // A held player is read from hold_lever, so the neutral value there counts and lever_now is
    // ignored.
    p.hold = 1;
    p.hold_lever = 0;
    guard_lever_set(&p, 7);
    EXPECT_EQ(p.guard_lever, 0);
}

}  // namespace

namespace {

// One call of a trigger: the lever, facing and action before it, and the return value and action
// expected after it.
struct TriggerCase {
    const char* name;
    int32_t (*trigger)(PlayerWork*);
    uint16_t lever;
    uint8_t facing;
    int16_t action_before;
    int32_t result;
    int16_t action_after;
};

// Lever 8 walks forward with facing 1 and back with facing 0, so actions 3 and 4 follow the facing
// and not the screen side.
TEST_F(Helpers, GroundTriggersFollowTheLever) {
    const TriggerCase cases[] = {
        {"walk forward", trigger_walk, 8, 1, 1, 1, 3},
        {"walk back", trigger_walk, 8, 0, 1, 1, 4},
        {"no walk", trigger_walk, 0, 1, 1, 0, 1},
        {"keep walking", walk_stop, 8, 1, 3, 0, 3},
        {"stop walking", walk_stop, 4, 1, 3, 1, 1},
        {"crouch", trigger_crouch, 2, 1, 1, 1, 8},
        {"no crouch", trigger_crouch, 8, 1, 1, 0, 1},
        {"stand up", trigger_stand_up, 0, 1, 8, 1, 7},
        {"stay down", trigger_stand_up, 2, 1, 8, 0, 8},
    };
    for (const TriggerCase& c : cases) {
        PlayerWork& p = gs().player_work[0];
        p = PlayerWork{};
        p.lever_now = int16_t(c.lever);
        p.facing = c.facing;
        p.R_No[2] = c.action_before;
        // A starting step of 5 shows whether an action began: success sets it to 0, a refusal
        // leaves it.
        p.R_No[3] = 5;
        EXPECT_EQ(c.trigger(&p), c.result) << c.name;
        EXPECT_EQ(p.R_No[2], c.action_after) << c.name;
        EXPECT_EQ(p.R_No[3], c.result ? 0 : 5) << c.name;
    }
}

TEST_F(Helpers, TurnOnlyOnceAndWallContact) {
    PlayerWork& p = gs().player_work[0];
    p.x = 200 << 16;
    p.facing = 1;
    gs().player_work[1].pos_old[0] = 100;  // the opponent stood behind
    // With down held the turn uses the crouching action 10 instead of 2.
    p.lever_now = 2;
    EXPECT_EQ(trigger_turn(&p), 1);
    EXPECT_EQ(p.R_No[2], 10);
    EXPECT_EQ(trigger_turn(&p), 0);  // turn-done holds it
    p.turn_done = 0;
    // The opponent at 100 is now in front, so even with turn_done cleared no turn starts.
    p.facing = 0;
    EXPECT_EQ(trigger_turn(&p), 0);
    p.y = 60 << 16;
    p.edge_touch = 1;
    // More calls than the counter can hold, to show that it stops at 8.
    for (int i = 0; i < 12; ++i) wall_contact_count(&p);
    EXPECT_EQ(p.wall_frames, 8);
    p.anim_hdr_a = 20;
    p.lever_now = 4;  // toward the right edge: lever bit 2 shifted meets contact 1
    EXPECT_EQ(trigger_wall_jump(&p), 0);  // too many frames against the wall
    // A count between 1 and 7 allows the jump with everything else unchanged.
    p.wall_frames = 3;
    EXPECT_EQ(trigger_wall_jump(&p), 1);
    EXPECT_EQ(p.R_No[2], 52);
    // On the floor the count drops to 0 even though the edge contact is still set.
    p.y = 0;
    wall_contact_count(&p);
    EXPECT_EQ(p.wall_frames, 0);
}

}  // namespace

namespace {

// The plain distance is 80 between the two x values plus 6 from the opponent's box, 86 in all.
TEST_F(Helpers, AttackConditions) {
    PlayerWork& p = gs().player_work[0];
    p.char_id = 2;
    p.x = 100 << 16;
    gs().player_work[1].x = 180 << 16;
    gs().player_work[1].box[4] = 6;
    EXPECT_EQ(opponent_distance(&p), 86);
    struct Case {
        uint16_t code;
        int16_t h, y;
        int32_t vy;
        uint16_t lever;
        int32_t want;
    };
    // The fields are code, height limit, y, vy, lever and result. Lever 10 passes 0x5008 because
    // one shared bit is enough, but fails 0x8002, which needs the lever to be exactly 2.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},           {0x1000, 0, 0, 0, 0, 1},      {0x1000, 0, 0, 1, 0, 0},
        {0x2000, 10, 20, 1, 0, 1},    {0x2000, 30, 20, 1, 0, 0},    {0x3000, -10, 5, 0, 0, 1},
        {0x4002, 0, 0, 0, 2, 1},      {0x4002, 0, 0, 0, 8, 0},      {0x5008, 0, 0, 0, 10, 1},
        {0x6008, 0, 0, 0, 8, 0},      {0x7004, 0, 0, 0, 6, 1},      {0x8002, 0, 0, 0, 10, 0},
        {0x8002, 0, 0, 0, 2, 1},      {0x9002, 0, 0, -1, 2, 1},     {0xa002, 0, 0, 1, 2, 1},
        {0xb001, 5, 9, 0, 1, 1},      {0xb001, 5, 1, 0, 1, 0},      {0xc000, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        p.y = c.y << 16;
        p.vy = c.vy;
        p.lever_now = int16_t(c.lever);
        EXPECT_EQ(attack_condition_test(&p, c.code, c.h), c.want) << std::hex << c.code;
    }
    gs().player_work[1].x = 100 << 16;
    gs().player_work[1].box[4] = 0;
    EXPECT_EQ(attack_condition_test(&p, 0x0050, 0), 0);  // a distance code: 0 < 80
    // The distance is now 90, which reaches the 80 that code 0x50 asks for.
    gs().player_work[1].x = 190 << 16;
    EXPECT_EQ(attack_condition_test(&p, 0x0050, 0), 1);

    // All other entries stay 0, a code that does not match, so button 0 gives no variant.
    static int16_t table[20][6][2] = {};
    table[2][1][0] = 0x8002;  // down only: variant 2
    table[2][1][1] = 0x4008;  // otherwise lever right: variant 1
    p.y = 0;
    p.lever_now = 2;
    EXPECT_EQ(attack_condition_pick(&p, 1, table), 2);
    p.lever_now = 8;
    EXPECT_EQ(attack_condition_pick(&p, 1, table), 1);
    p.lever_now = 0;
    EXPECT_EQ(attack_condition_pick(&p, 1, table), 0);
    EXPECT_EQ(attack_condition_pick(&p, 0, table), 0);
    EXPECT_EQ(attack_condition_pick(&p, 6, table), 0);   // buttons outside the table
    EXPECT_EQ(attack_condition_pick(&p, -1, table), 0);
    // The first character number past the table must give 0 without reading it.
    p.char_id = 20;
    EXPECT_EQ(attack_condition_pick(&p, 1, table), 0);
}

}  // namespace
