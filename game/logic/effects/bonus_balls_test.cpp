// The thrower's stage's effects: the surface under a bounce, the balls' waits from the extra
// delays, the counter bar filling and emptying, the counter of the balls to come, the set digit
// and the title.
#include "game/logic/effects/bonus_balls.h"

#include <gtest/gtest.h>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/effects/hittable_bodies.h"
#include "game/logic/fighters/bonus_opponent.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/stage/services.h"
#include "game/logic/state/game_state.h"

namespace {

class BonusBalls : public effect_test::EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        effect_kinds_install();
        gs().battle_kind = 21;
        gs().stage_no = 21;
        gs().bonus_hit_count = gs().bonus_stop_count = 0;
        gs().round_fx_end = 0;
        gs().play_stop = 0;
        gs().ko_slow_skip = 0;
    }
    void TearDown() override {
        gs().battle_kind = 0;
        gs().stage_no = 0;
        EffectTest::TearDown();
    }
    ObjWork* one(int16_t layer, int16_t number) {
        const std::vector<ObjWork*> r = records(layer, number);
        return r.size() == 1 ? r[0] : nullptr;
    }
};

TEST_F(BonusBalls, TheSurfaceUnderABounceComesFromTheBitmap) {
    const struct {
        int16_t x, y, surface;
    } cases[] = {
        {400, -18, 0}, {404, -18, 0}, {408, -18, 1}, {500, -10, 1}, {400, -10, 0}, {455, -10, 0},
        {464, -10, 1}, {656, -2, 0},  {600, -2, 1},  {688, -18, 0}, {399, -10, 0}, {689, -10, 0},
        {500, -1, 0},  {500, -19, 0}, {604, -4, 1},  {654, -4, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(stage_surface_at(c.x, c.y), c.surface) << c.x << ", " << c.y;
    gs().battle_kind = 20;
    EXPECT_EQ(stage_surface_at(500, -10), 0);
    gs().stage_no = 10;
    for (const auto& c : cases) EXPECT_EQ(stage_surface_at(c.x, c.y), 2) << c.x << ", " << c.y;
}

TEST_F(BonusBalls, EachBallWaitsTheSumOfTheExtraDelaysUpToItsOwn) {
    PlayerWork& thrower = gs().player_work[1];
    thrower.number = 1;
    thrower.facing = 0;
    thrower.base_attr = 0x2010;
    const int16_t entry[kBonusEntryWords] = {0, 1, 3, 30, 40, 3, 8, 20, 41, 4, 0, 20, 42, 2, 16};
    ASSERT_EQ(effect_bc_spawn(&thrower, entry), 0);
    const std::vector<ObjWork*> balls = records(3, 0xbc);
    ASSERT_EQ(balls.size(), 3u);
    const int16_t waits[3] = {30, 50, 70}, flights[3] = {40, 41, 42}, speeds[3] = {3, 4, 2},
                  offsets[3] = {8, 0, 16};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(balls[k]->work2[3], waits[k]) << k;
        EXPECT_EQ(balls[k]->work2[2], flights[k]) << k;
        EXPECT_EQ(balls[k]->work2[1], speeds[k]) << k;
        EXPECT_EQ(balls[k]->disp_dx, offsets[k]) << k;
        EXPECT_EQ(balls[k]->kind, 2);
        EXPECT_EQ(balls[k]->prio, 28);
        EXPECT_EQ(balls[k]->work2[7], 0x2010);
        EXPECT_EQ(balls[k]->owner, &thrower);
    }
}

// What a strike on a ball is worth to the human it was thrown at: struck back hard (bit 0x80)
// score entry 8 (2000 points), struck back otherwise or stopped entry 6 (1000); a strike back
// counts a hit, a stop counts a stop.
TEST_F(BonusBalls, AStruckBallScoresByHowItWasStruck) {
    struct Case {
        const char* name;
        int16_t code;
        int32_t points;
        int16_t hits, stops;
    } cases[] = {
        {"struck back hard", 0x0080, 2000, 1, 0},
        {"struck back hard with the other bit", 0x00c0, 2000, 1, 0},
        {"struck back", 0x0040, 1000, 1, 0},
        {"stopped", 0x0100, 1000, 0, 1},
    };
    PlayerWork& human = gs().player_work[0];
    PlayerWork& thrower = gs().player_work[1];
    human.number = 0;
    human.kind = 1;
    thrower.number = 1;
    thrower.target = &human;
    const int16_t entry[kBonusEntryWords] = {0, 1, 1, 30, 40, 3, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        effect_free_all();
        gs().bonus_hit_count = gs().bonus_stop_count = 0;
        gs().score_total[0] = 500;
        ASSERT_EQ(effect_bc_spawn(&thrower, entry), 0);
        ObjWork* ball = one(3, 0xbc);
        ASSERT_TRUE(ball);
        ASSERT_EQ(ball->target, &human);
        step(3);  // set up
        ball->hit_result.hit_result_code = c.code;
        ball->target2 = nullptr;
        step(3);
        EXPECT_EQ(gs().score_total[0], 500 + c.points);
        EXPECT_EQ(gs().bonus_hit_count, c.hits);
        EXPECT_EQ(gs().bonus_stop_count, c.stops);
        EXPECT_EQ(ball->hit_result.hit_result_code, 0);
    }
    thrower.target = nullptr;
}

// The thrower lets a held ball go from 10 before its hands (toward its facing) and 136 above its
// feet, one ball fewer to come, and aims it to arrive after the entry's flight frames at the
// target's height by character, the entry's x offset before or behind the target by its facing.
TEST_F(BonusBalls, AThrownBallArrivesAtItsAimAfterItsFlightFrames) {
    PlayerWork& human = gs().player_work[0];
    PlayerWork& thrower = gs().player_work[1];
    human.number = 0;
    human.kind = 1;
    human.char_id = 3;  // target height 58
    thrower.number = 1;
    thrower.target = &human;
    struct Case {
        uint8_t thrower_facing, target_facing;
        int16_t start_x, aim_x;
    };
    const Case cases[] = {{0, 1, 590, 392}, {0, 0, 590, 408}, {1, 1, 610, 392}};
    const int16_t entry[kBonusEntryWords] = {0, 1, 1, 30, 12, 3, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "facing " << int(c.thrower_facing) << ", target " << int(c.target_facing));
        effect_free_all();
        thrower.x = 600 << 16;
        thrower.y = 0;
        thrower.facing = c.thrower_facing;
        human.disp_x = 400;
        human.facing = c.target_facing;
        ASSERT_EQ(effect_bc_spawn(&thrower, entry), 0);
        ObjWork* ball = one(3, 0xbc);
        ASSERT_TRUE(ball);
        step(3);
        ball->R_No[1] = 0;
        ball->R_No[2] = 1;  // in the thrower's hands
        thrower.R_No[1] = 4;
        thrower.ball_throw = 1;
        gs().bonus_left = 5;
        step(3);
        EXPECT_EQ(thrower.ball_throw, 0);
        EXPECT_EQ(gs().bonus_left, 4);
        EXPECT_EQ(ball->sub_kind, 1) << "struck-able";
        EXPECT_EQ(ball->disp_mode, 1);
        // One move is made at once; the flight's twelfth move arrives.
        // From 136 above the thrower's feet: 12 moves down to 58 from an upward speed of 3
        // take 1.5 pixels upward on the first.
        EXPECT_EQ(ball->y >> 16, 137);
        const int32_t moved = ball->x >> 16;
        EXPECT_EQ(moved - c.start_x < 0, c.aim_x < c.start_x) << moved;
        run(3, 11);
        EXPECT_EQ(ball->x >> 16, c.aim_x);
        EXPECT_EQ(ball->y >> 16, 58);
    }
    thrower.R_No[1] = 0;
    thrower.target = nullptr;
}

// A ball that falls below its floor lands on it, and the next floor lies the step of 24 lower,
// moved by a random draw of -3 to +4 (the draw's low three bits less 3). The landing keeps four
// fifths of the x speed and turns three fifths of the y speed upward. Every place of the random
// stream is tried, so every draw from -3 to +4 is met.
TEST_F(BonusBalls, ABounceLowersTheFloorByTheStepMovedByARandomDraw) {
    PlayerWork& thrower = gs().player_work[1];
    thrower.number = 1;
    thrower.facing = 1;
    thrower.x = 600 << 16;
    thrower.y = 0;
    thrower.R_No[1] = 0;
    const int16_t entry[kBonusEntryWords] = {0, 1, 1, 20, 40, 3, 8};
    bool seen[8] = {};
    for (uint16_t at = 0; at < 64; ++at) {
        SCOPED_TRACE(testing::Message() << "random place " << at);
        effect_free_all();
        ASSERT_EQ(effect_bc_spawn(&thrower, entry), 0);
        ObjWork* ball = one(3, 0xbc);
        ASSERT_TRUE(ball);
        step(3);  // set up
        ASSERT_EQ(ball->work[1], 8) << "the first floor";
        ball->R_No[1] = ball->R_No[2] = 0;
        ball->x = int32_t(bg_scroll_x()) << 16;
        ball->y = 8 << 16;
        ball->facing = 1;
        ball->vx = 2 << 16;
        ball->vy = -(5 << 16);
        ball->ax = ball->ay = 0;
        ball->hitstop = 0;
        gs().random_index_64 = at;
        const int32_t draw = (random_table_64[(at + 1) & 63] & 7) - 3;
        seen[draw + 3] = true;
        step(3);
        EXPECT_EQ(ball->y, 8 << 16) << "on the floor it fell through";
        EXPECT_EQ(ball->work[1], 8 - 24 + draw);
        EXPECT_EQ(ball->vx, (2 << 16) * 80 / 100);
        EXPECT_EQ(ball->vy, 3 << 16);
        EXPECT_EQ(ball->hitstop, 1);
        EXPECT_EQ(ball->R_No[0], 1) << "still in view";
    }
    for (int d = 0; d < 8; ++d) EXPECT_TRUE(seen[d]) << "draw " << d - 3 << " never met";
}

// The thrower catches a ball only in its throwing action's catching frame, with the ball in its
// hands' reach, and never a ball that has been struck once.
TEST_F(BonusBalls, TheThrowerCatchesOnlyABallNeverStruck) {
    using Change = void (*)(PlayerWork& owner, ObjWork& ball);
    const struct {
        const char* name;
        Change change;
        bool caught;
    } cases[] = {
        {"catching frame", [](PlayerWork&, ObjWork&) {}, true},
        {"struck once", [](PlayerWork&, ObjWork& b) { b.struck_once = 1; }, false},
        {"another special move", [](PlayerWork& o, ObjWork&) { o.R_No[2] = 30; }, false},
        {"another category", [](PlayerWork& o, ObjWork&) { o.R_No[1] = 2; }, false},
        {"another frame", [](PlayerWork& o, ObjWork&) { o.frame.anim_event = 41; }, false},
        {"no shadow this frame", [](PlayerWork&, ObjWork& b) { b.shadow_on = 0; }, false},
        {"out of reach", [](PlayerWork&, ObjWork& b) { b.x += 40 << 16; }, false},
    };
    PlayerWork& thrower = gs().player_work[1];
    thrower.number = 1;
    thrower.facing = 0;
    thrower.x = int32_t(bg_scroll_x()) << 16;
    thrower.y = 0;
    const int16_t entry[kBonusEntryWords] = {0, 1, 1, 20, 40, 3, 8};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        effect_free_all();
        ASSERT_EQ(effect_bc_spawn(&thrower, entry), 0);
        ObjWork* ball = one(3, 0xbc);
        ASSERT_TRUE(ball);
        step(3);  // set up
        hit_list_clear();
        ball->R_No[1] = ball->R_No[2] = 0;
        ball->x = thrower.x;
        ball->y = thrower.y + (118 << 16);
        ball->vx = ball->vy = ball->ax = ball->ay = 0;
        ball->hitstop = 0;
        ball->struck_once = 0;
        ball->shadow_on = 1;
        thrower.R_No[1] = 4;
        thrower.R_No[2] = kBonusThrowAction;
        thrower.frame.anim_event = kBonusCatchEvent;
        thrower.ball_caught = 0;
        c.change(thrower, *ball);
        step(3);
        EXPECT_EQ(thrower.ball_caught, c.caught ? 1 : 0);
        EXPECT_EQ(ball->R_No[2], c.caught ? 1 : 0);
        EXPECT_EQ(ball->sub_kind, c.caught ? 0 : 1) << "struck-able";
    }
    thrower.R_No[1] = thrower.R_No[2] = 0;
    thrower.frame.anim_event = 0;
}

// A ball comes in from the view's edge to the thrower: it reaches the thrower's x, 128 above its
// feet, on the last frame of its wait.
TEST_F(BonusBalls, ABallComesToTheThrowersHandsOverItsWait) {
    PlayerWork& thrower = gs().player_work[1];
    thrower.number = 1;
    thrower.facing = 0;
    thrower.x = 600 << 16;
    thrower.y = 0;
    thrower.vx = thrower.vy = thrower.ax = thrower.ay = 0;
    thrower.R_No[1] = 0;
    const int16_t entry[kBonusEntryWords] = {0, 1, 1, 20, 40, 3, 8};
    ASSERT_EQ(effect_bc_spawn(&thrower, entry), 0);
    ObjWork* ball = one(3, 0xbc);
    ASSERT_TRUE(ball);
    step(3);
    EXPECT_NE(ball->x >> 16, 600);
    run(3, 20);
    EXPECT_EQ(ball->x >> 16, 600);
    EXPECT_EQ(ball->y >> 16, 128);
}

TEST_F(BonusBalls, TheBarShowsACellEveryThreeFramesAndInModeOnePlaysItsSound) {
    PlayerWork& figure = gs().player_work[1];
    figure.facing = 1;
    ASSERT_EQ(effect_6f_spawn(&figure, 1), 0);
    ObjWork* bar = one(4, 0x6f);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->parts[0].dx, 172);  // negated for facing 1
    EXPECT_EQ(bar->parts[19].dy, 36);
    int sounds = 0;
    for (int f = 0; f < 61; ++f) {
        const effect_test::FrameShot shot = step(4);
        sounds += int(shot.sounds.size());  // code 167 is the only sound the bar plays
        if (f == 3) {
            EXPECT_EQ(bar->parts_count, 1);
        }
    }
    EXPECT_EQ(bar->parts_count, 20);
    EXPECT_EQ(sounds, 20);
    EXPECT_EQ(bar->R_No[0], 1);
}

TEST_F(BonusBalls, AFallingCountEmptiesTheBarForGood) {
    PlayerWork& figure = gs().player_work[1];
    ASSERT_EQ(effect_6f_spawn(&figure, 0), 0);
    ObjWork* bar = one(4, 0x6f);
    ASSERT_TRUE(bar);
    int sounds = 0;
    for (int f = 0; f < 61; ++f)
        sounds += int(step(4).sounds.size());
    EXPECT_EQ(sounds, 0);  // mode 0 is silent
    gs().bonus_hit_count = 5;
    run(4, 12);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(bar->parts[k].sprite, kBarCellSprite + 4) << k;
    EXPECT_EQ(bar->parts[5].sprite, kBarCellSprite);
    gs().bonus_hit_count = 3;
    run(4, 12);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(bar->parts[k].sprite, kBarCellSprite + 4) << k;
    for (int k = 3; k < 5; ++k) EXPECT_EQ(bar->parts[k].sprite, kBarCellSprite) << k;
    gs().bonus_hit_count = 8;
    run(4, 12);
    for (int k = 3; k < 8; ++k) EXPECT_EQ(bar->parts[k].sprite, kBarCellSprite) << k;
    gs().round_fx_end = 1;
    run(4, 3);
    EXPECT_TRUE(records(4, 0x6f).empty());
}

// Frame by frame as the count falls from 5 to 3: the two cells above the new count run back
// through their four sprites, the first at once and each further one 2 frames later (the
// emptying frames of phases 0-3), never up again; the cells below it stay full, those above 5
// empty.
TEST_F(BonusBalls, TheBarEmptiesACellASpriteEveryTwoFrames) {
    PlayerWork& figure = gs().player_work[1];
    ASSERT_EQ(effect_6f_spawn(&figure, 0), 0);
    ObjWork* bar = one(4, 0x6f);
    ASSERT_TRUE(bar);
    run(4, 61);
    gs().bonus_hit_count = 5;
    run(4, 12);
    gs().bonus_hit_count = 3;
    int emptyAt = -1;
    for (int f = 0; f < 12; ++f) {
        const uint16_t before[2] = {bar->parts[3].sprite, bar->parts[4].sprite};
        run(4, 1);
        for (int k = 0; k < 20; ++k) {
            if (k == 3 || k == 4) continue;
            ASSERT_EQ(bar->parts[k].sprite, k < 3 ? kBarCellSprite + 4 : kBarCellSprite) << "cell " << k << " frame " << f;
        }
        for (int k = 3; k < 5; ++k) {
            const uint16_t now = bar->parts[k].sprite;
            ASSERT_LE(now, before[k - 3]) << "cell " << k << " frame " << f;
            ASSERT_LE(before[k - 3] - now, 1) << "cell " << k << " frame " << f;
            if (f == 0) {
                EXPECT_EQ(now, kBarCellSprite + 3) << "the first sprite goes at once";
            }
        }
        EXPECT_EQ(bar->parts[3].sprite, bar->parts[4].sprite) << "frame " << f;
        if (emptyAt < 0 && bar->parts[3].sprite == kBarCellSprite) emptyAt = f;
    }
    EXPECT_EQ(emptyAt, 6) << "one frame and three phases of two frames";
}

TEST_F(BonusBalls, TheCounterCountsUpToTheBallsLeftThenFollowsThem) {
    PlayerWork& thrower = gs().player_work[1];
    gs().bonus_left = 4;
    ASSERT_EQ(effect_b3_spawn(&thrower), 0);
    ObjWork* counter = one(4, 0xb3);
    ASSERT_TRUE(counter);
    step(4);
    EXPECT_EQ(counter->parts[0].sprite, kCounterDigitSprite);
    for (int n = 1; n <= 4; ++n) {
        step(4);
        EXPECT_EQ(counter->parts[0].sprite, kCounterDigitSprite + n) << n;
        if (n < 4) run(4, 2);
    }
    EXPECT_EQ(counter->R_No[0], 1);
    gs().bonus_left = 3;
    step(4);
    EXPECT_EQ(counter->parts[0].sprite, kCounterDigitSprite + 3);
    counter->end_req = 1;
    step(4);
    EXPECT_EQ(counter->disp_mode, 0);
    run(4, 2);
    EXPECT_TRUE(records(4, 0xb3).empty());
}

TEST_F(BonusBalls, WithNoBallsLeftTheCounterStopsAtOneThenShowsZero) {
    gs().bonus_left = 0;
    ASSERT_EQ(effect_b3_spawn(&gs().player_work[1]), 0);
    ObjWork* counter = one(4, 0xb3);
    ASSERT_TRUE(counter);
    run(4, 2);
    EXPECT_EQ(counter->parts[0].sprite, kCounterDigitSprite + 1);
    step(4);
    EXPECT_EQ(counter->parts[0].sprite, kCounterDigitSprite);
}

TEST_F(BonusBalls, TwoDigitsOfAValue) {
    ObjWork record{};
    const struct {
        int16_t value, ones, tens;
    } cases[] = {{0, 0, 0}, {7, 7, 0}, {19, 9, 1}, {20, 0, 2}, {99, 9, 9}};
    for (const auto& c : cases) {
        bonus_digits_set(&record, c.value);
        EXPECT_EQ(record.parts[0].sprite, kCounterDigitSprite + c.ones) << c.value;
        EXPECT_EQ(record.parts[1].sprite, kCounterDigitSprite + c.tens) << c.value;
    }
}

TEST_F(BonusBalls, TheTitleShowsTheSetAfterItsDelayAndFlowHoldHidesItAtOnce) {
    gs().bonus_set = 3;
    gs().flow_hold = 0;
    ASSERT_EQ(effect_c0_spawn(5), 0);
    ObjWork* title = one(4, 0xc0);
    ASSERT_TRUE(title);
    run(4, 4);
    EXPECT_EQ(title->disp_mode, 0);
    step(4);
    EXPECT_EQ(title->disp_mode, 1);
    EXPECT_EQ(title->prio, 27);
    EXPECT_EQ(title->parts[0].sprite, kTitleDigitSprite + 3);
    run(4, 10);
    EXPECT_EQ(title->disp_mode, 1);
    gs().flow_hold = 1;
    step(4);
    EXPECT_EQ(title->disp_mode, 0);
    gs().flow_hold = 0;
    run(4, 2);
    EXPECT_TRUE(records(4, 0xc0).empty());
}

TEST_F(BonusBalls, TheSetDigitShowsAfterSixtyFrames) {
    gs().bonus_set = 2;
    ASSERT_EQ(effect_aa_spawn(&gs().player_work[1]), 0);
    ObjWork* digit = one(4, 0xaa);
    ASSERT_TRUE(digit);
    run(4, 59);
    EXPECT_EQ(digit->disp_mode, 0);
    step(4);
    EXPECT_EQ(digit->disp_mode, 1);
    EXPECT_EQ(digit->parts[0].sprite, kSetDigitSprite + 2);
}

}  // namespace
