// Jump primitives frame by frame: the jump lever by direction, held while on the ground, the
// kept lever from the mode bits, the projectile check that refuses a jump, the air attack pressed
// when distance and falling height hold, the landing follow-up, the air guard once per attack
// and the double jumps without buttons and with a command, also when they land before the second
// jump or before the distance holds.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "game/logic/cpu/cpu_primitive_test_support.h"
#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/runtime/random_stream.h"

using namespace cpu_prim_test;

namespace {

class CpuJumpTest : public ::testing::Test {
protected:
    void SetUp() override { resetSides(); }
    void TearDown() override {
        resetSides();
        gs().effect_pool[5] = EffectWork{};
    }

    void air(int16_t h, int16_t vy) {
        p0().pos_old[1] = height();
        p0().y = int32_t(h) << 16;
        p0().vy = int32_t(vy) << 16;
    }
    int16_t height() const { return int16_t(gs().player_work[0].y >> 16); }
};

TEST_F(CpuJumpTest, JumpLeverByDirectionHeldUntilTakeOff) {
    struct Case {
        int16_t jumpdir;
        int16_t opp_x;
        uint16_t lever;
    };
    const Case cases[] = {{0, 200, 0x9}, {1, 200, 0x5}, {2, 200, 0x1}, {0, 40, 0x5}, {1, 40, 0x9}, {7, 40, 0x9}};
    for (const Case& c : cases) {
        resetSides();
        p1().x = int32_t(c.opp_x) << 16;
        EXPECT_EQ(frame([&] { cpu_jump(&p0(), c.jumpdir); }), 0);  // set-up
        EXPECT_EQ(frame([&] { cpu_jump(&p0(), c.jumpdir); }), c.lever);
        for (int f = 0; f < 3; ++f) EXPECT_EQ(frame([&] { cpu_jump(&p0(), c.jumpdir); }), c.lever);
        air(30, 5);
        frame([&] { cpu_jump(&p0(), c.jumpdir); });
        EXPECT_EQ(S1(), 3);
        air(0, 0);
        frame([&] { cpu_jump(&p0(), c.jumpdir); });
        EXPECT_EQ(T(), 1);
        EXPECT_EQ(S1(), 0);
    }
}

TEST_F(CpuJumpTest, NoJumpWhileTheControlFlagsForbidIt) {
    for (const uint32_t flags : {0x10000u, 0x20000u}) {
        resetSides();
        p0().rules_a = flags;
        frame([&] { cpu_jump(&p0(), 0); });
        EXPECT_EQ(cw0().cpu_state[0], 1);
        resetSides();
        p0().rules_a = flags;
        frame([&] { cpu_jump_attack_cond(&p0(), 0xFFFF, 0xFFFF, 8, 0x20, 0, 0xFFFF, 0xFFFF, 0xFFFF); });
        EXPECT_EQ(cw0().cpu_state[0], 1);
    }
}

TEST_F(CpuJumpTest, KeptLeverFromTheModeBits) {
    struct Case {
        uint16_t bits;
        uint16_t keep;
        uint16_t before = 0;  // the kept lever of the step before
    };
    // The opponent on the right: toward is right (0x8), away left (0x4). Bit 0x1000 starts the
    // kept lever afresh with up, the others add to what is kept; no bits clear it.
    const Case cases[] = {{0, 0},           {0x1000, 0x1},      {0x2000, 0x2},      {0x4000, 0x8},
                          {0x8000, 0x4},    {0x6000, 0xA},      {0xA000, 0x6},      {0x5000, 0x9},
                          {0x3000, 0x1},    {0x1000, 0x1, 0x6}, {0x2000, 0x6, 0x4}, {0x4000, 0xA, 0x2},
                          {0, 0, 0x6}};
    for (const Case& c : cases) {
        cw0().keep_sw = c.before;
        cpu_keep_from_mode(&p0(), c.bits);
        EXPECT_EQ(cw0().keep_sw, c.keep) << c.bits;
    }
}

TEST_F(CpuJumpTest, ProjectileComingRefusesTheJumpWhenItsLeverWouldStart) {
    struct Case {
        uint8_t sub_kind, facing, data_no;
        int16_t x;
        bool refused;
        uint8_t r1 = 1;  // the effect's action class: 2 is one that no longer flies
    };
    // The listed kinds (13-15, 36-39, 77-80, 84, 85, 122-126, 222) and their neighbours.
    const Case cases[] = {{13, 0, 0, 150, true},   {222, 0, 0, 150, true},  {12, 0, 0, 150, false},
                          {13, 1, 0, 150, false},  {13, 0, 2, 150, false},  {13, 0, 0, 60, false},
                          {15, 0, 0, 150, true},   {16, 0, 0, 150, false},  {35, 0, 0, 150, false},
                          {36, 0, 0, 150, true},   {39, 0, 0, 150, true},   {40, 0, 0, 150, false},
                          {76, 0, 0, 150, false},  {77, 0, 0, 150, true},   {80, 0, 0, 150, true},
                          {81, 0, 0, 150, false},  {83, 0, 0, 150, false},  {84, 0, 0, 150, true},
                          {85, 0, 0, 150, true},   {86, 0, 0, 150, false},  {121, 0, 0, 150, false},
                          {122, 0, 0, 150, true},  {126, 0, 0, 150, true},  {127, 0, 0, 150, false},
                          {221, 0, 0, 150, false}, {223, 0, 0, 150, false}, {13, 0, 0, 100, true},
                          {13, 0, 0, 99, false},   {13, 0, 0, 150, false, 2}, {13, 0, 0, 150, true, 3}};
    int zero_at = 0;
    while (random_table_64[(zero_at + 1) & 63] != 0) ++zero_at;  // the next draw answers 0
    for (const Case& c : cases) {
        resetSides();
        EffectWork& e = gs().effect_pool[5];
        e = EffectWork{};
        e.side = 1;
        e.R_No[0] = 1;
        e.R_No[1] = c.r1;
        e.sub_kind = c.sub_kind;
        e.facing = c.facing;
        e.data_no = c.data_no;
        e.x = int32_t(c.x) << 16;
        p1().links[0] = 5;
        frame([&] { cpu_jump(&p0(), 0); });
        gs().random_index_64 = uint16_t(zero_at);
        frame([&] { cpu_jump(&p0(), 0); });
        EXPECT_EQ(cw0().cpu_state[0] == 1, c.refused) << int(c.sub_kind) << "/" << c.x;
    }
}

// The projectile check refuses the jump when the 0-15 draw is at most the level row's bound
// 8, 9, 10, 11, 12, 13, 14, 14 (rows 0-7 of the clock, plus the bonus row outside region 1; row
// 7 in stage mode 2 and row 2 for the attract demo's side), at difficulty 2 where rows stay put.
TEST_F(CpuJumpTest, ProjectileCheckChanceFollowsTheLevelRow) {
    const std::unique_ptr<GameState> saved = game_state_save();
    struct Case {
        int16_t rank;
        uint8_t region, stage_mode, game_on;
        uint8_t bound;
    } cases[] = {
        {541, 1, 0, 1, 8},   // row 0
        {600, 1, 0, 1, 9},   // row 1
        {600, 2, 0, 1, 10},  // row 1 plus the bonus
        {780, 1, 0, 1, 12},  // row 4
        {900, 1, 0, 1, 14},  // row 6
        {950, 1, 0, 1, 14},  // row 7: beyond every threshold
        {541, 1, 2, 1, 14},  // stage mode 2: row 7
        {900, 1, 0, 0, 10},  // the demo's side: row 2
    };
    auto index_for = [](uint8_t v) {  // an index whose next draw answers v
        for (int i = 0; i < 64; ++i) {
            gs().cpu_random_index_64 = uint16_t(i);
            gs().random_index_64 = uint16_t(i);
            if (cpu_random_64() == v) return i;
        }
        return -1;
    };
    for (const Case& c : cases) {
        for (const int v : {int(c.bound), c.bound + 1}) {
            SCOPED_TRACE(testing::Message() << "rank " << c.rank << " region " << int(c.region) << " stage mode "
                                            << int(c.stage_mode) << " game on " << int(c.game_on) << " draw " << v);
            resetSides();
            gs().cpu_rank = c.rank;
            gs().autoplay_top = 0;
            gs().region_code = c.region;
            gs().game_on = c.game_on;
            gs().demo_cpu_bit = 0;
            gs().settings_block[gs().settings_set % kSettingsBlocks][settings_off::kDifficulty] = 2;
            EffectWork& e = gs().effect_pool[5];
            e = EffectWork{};
            e.side = 1;
            e.R_No[0] = 1;
            e.R_No[1] = 1;
            e.sub_kind = 13;
            e.x = 150 << 16;
            p1().links[7] = 5;  // the last of the opponent's eight effect links
            frame([&] { cpu_jump(&p0(), 0); });
            const int at = index_for(uint8_t(v));
            ASSERT_GE(at, 0);
            gs().cpu_random_index_64 = uint16_t(at);
            gs().random_index_64 = uint16_t(at);
            gs().stage_mode = c.stage_mode;
            cw0().delay = 1;  // the press delay runs out in this frame
            frame([&] { cpu_jump(&p0(), 0); });
            EXPECT_EQ(cw0().cpu_state[0] == 1, v <= c.bound);
        }
    }
    game_state_restore(*saved);
}

// The own attack keeps a jump from starting unless its cancel bits 0x01 or 0x04 allow one.
TEST_F(CpuJumpTest, JumpBusyWhileTheOwnAttackRunsWithoutAJumpCancel) {
    struct Case {
        uint8_t r1, event, cancel;
        bool busy;
    };
    const Case cases[] = {{4, 0, 0, true},     {4, 0, 0x01, false}, {4, 0, 0x04, false}, {4, 0, 0x05, false},
                          {4, 0, 0x08, true},  {4, 0, 0x02, true},  {4, 0x40, 0, false}, {0, 0, 0, false}};
    for (const Case& c : cases) {
        resetSides();
        p0().R_No[1] = c.r1;
        p0().frame.anim_event = c.event;
        p0().frame.cancel_bits = c.cancel;
        EXPECT_EQ(cpu_jump_busy(&p0()), c.busy) << int(c.r1) << " " << int(c.event) << " " << int(c.cancel);
    }
}

// Whenever the air guard guards (the kept lever away and down), its answer code carries the
// air mark 0x8000; over the draws it both guards and lets attacks pass.
TEST_F(CpuJumpTest, AirGuardMarksItsAnswerAsAnAirAnswer) {
    int guarded = 0, passed = 0;
    for (int i = 0; i < 64; ++i) {
        resetSides();
        cw0().opp_attack = 1;
        cw0().opp_attack_count = 1;
        cw0().distance = 32;
        cw0().answer_code = 0;
        gs().random_index_64 = gs().cpu_random_index_64 = uint16_t(i);
        cpu_air_guard(&p0());
        ASSERT_EQ(cw0().answered_count, 1);
        if (cw0().keep_sw == 0x6) {
            ++guarded;
            EXPECT_NE(cw0().answer_code & 0x8000, 0) << i;
        } else {
            ++passed;
            EXPECT_EQ(cw0().keep_sw, 0);
        }
    }
    EXPECT_GT(guarded, 0);
    EXPECT_GT(passed, 0);
}

// The air answer needs an opponent in the air or in one of the jump actions 14, 20 and 26.
TEST_F(CpuJumpTest, AirAnswerOnlyAgainstAnOpponentInTheAirOrJumping) {
    for (int a = 0; a < 40; ++a) {
        resetSides();
        p1().anim_hdr_a = uint8_t(a);
        cpu_air_answer(&p0(), 0xFFFF, 0x8000 | 64, 0x20);
        EXPECT_EQ(cw0().cpu_step[2] == 1, a == 14 || a == 20 || a == 26) << a;
    }
    resetSides();
    p1().y = 1 << 16;
    cpu_air_answer(&p0(), 0xFFFF, 0x8000 | 64, 0x20);
    EXPECT_EQ(cw0().cpu_step[2], 1) << "one pixel up";
}

// The input word of the own move: its lever is the move's as seen facing right, mirrored for a
// fighter facing the other way; the buttons stay.
TEST_F(CpuJumpTest, MoveInputMirrorsTheLeverByFacing) {
    auto mirror = [](uint16_t w) { return uint16_t((w & ~0xC) | ((w & 0x4) << 1) | ((w & 0x8) >> 1)); };
    int sided = 0;
    for (uint16_t lever = 0; lever < 16; ++lever) {
        resetSides();
        p0().cancel_buttons = uint16_t(0x0120 | lever);
        p0().facing = 0;
        const uint16_t right = cpu_move_input(&p0());
        p0().facing = 1;
        const uint16_t left = cpu_move_input(&p0());
        EXPECT_EQ(left, mirror(right)) << lever;
        sided += (right & 0xC) != 0;
    }
    EXPECT_GT(sided, 0);
}

TEST_F(CpuJumpTest, AirAttackPressedWhenDistanceAndFallingHeightHold) {
    struct Case {
        uint16_t buttons;
        uint16_t press;
    };
    for (const Case c : {Case{0x400, 0x400}, Case{0x8400, 0x40A}, Case{0x8042, 0x4A}}) {
        resetSides();
        auto step = [&] {
            return frame([&] { cpu_jump_attack_cond(&p0(), 0x8000 | 96, 0x8000 | 64, 8, c.buttons, 0,
                                                    0xFFFF, 0xFFFF, 0xFFFF); });
        };
        EXPECT_EQ(step(), 0x9);  // the first step jumps at once
        EXPECT_EQ(step(), 0x9);
        air(80, 4);
        step();
        EXPECT_EQ(S1(), 3);
        cw0().distance = 90;
        EXPECT_EQ(step(), 0);  // rising: the height condition waits for the fall
        air(70, -2);
        EXPECT_EQ(step(), 0);
        cw0().distance = 120;
        air(60, -2);
        EXPECT_EQ(step(), 0);  // too far
        cw0().distance = 96;
        EXPECT_EQ(step(), c.press);
        EXPECT_EQ(S1(), 4);
        air(20, -4);
        step();
        EXPECT_EQ(T(), 0);
        air(0, 0);
        step();
        EXPECT_EQ(T(), 1);  // landed, the attack over: mode 8 goes on
        EXPECT_EQ(cw0().landed_mark, 1);
    }
}

// The timed air attack: the jump's lever on the ground, the kept lever (here down, from mode bit
// 0x2000) from the frame the feet leave the ground, and the press in the `frames`-th airborne
// frame after that, then the landing.
TEST_F(CpuJumpTest, TimedAirAttackPressesInItsFrameAndKeepsTheModeLever) {
    for (const int16_t frames : {1, 3, 5}) {
        SCOPED_TRACE(frames);
        resetSides();
        auto step = [&] { return frame([&] { cpu_jump_attack(&p0(), 0x2000 | 8, frames, 0x400, 0); }); };
        EXPECT_EQ(step(), 0x9);  // the take-off toward the opponent
        EXPECT_EQ(step(), 0x9);  // still on the ground: the lever alone
        ASSERT_EQ(S1(), 2);
        air(40, 4);
        EXPECT_EQ(step(), 0x2) << "the first frame up: the kept down";
        ASSERT_EQ(S1(), 3);
        for (int f = 1; f < frames; ++f) {
            EXPECT_EQ(step(), 0x2) << "frame " << f << " in the air: no press yet";
            EXPECT_EQ(S1(), 3);
        }
        EXPECT_EQ(step(), 0x402) << "the press with the kept down";
        EXPECT_EQ(S1(), 4);
        air(0, 0);
        step();
        EXPECT_EQ(T(), 1) << "landed: mode 8 goes on";
    }
}

TEST_F(CpuJumpTest, LandingAfterAnAirAnswerTriesACounterInsteadOfTheMode) {
    cw0().air_answered = 1;
    p0().pos_old[1] = 10;
    EXPECT_EQ(cpu_landing_followup(&p0(), 8), 1);
    EXPECT_EQ(T(), 255);
    resetSides();
    p0().pos_old[1] = 10;
    p0().y = 5 << 16;
    EXPECT_EQ(cpu_landing_followup(&p0(), 8), 0);  // still in the air
    p0().y = 0;
    p0().pos_old[1] = 0;
    p0().R_No[1] = 4;
    p0().frame.anim_event = 0;
    EXPECT_EQ(cpu_landing_followup(&p0(), 8), 0);  // on the ground but still attacking
}

TEST_F(CpuJumpTest, AirGuardAnswersEachOpponentAttackOnce) {
    cw0().opp_attack = 1;
    cw0().opp_attack_count = 3;
    cw0().distance = 32;  // within the move's reach + 32
    cpu_air_guard(&p0());
    EXPECT_EQ(cw0().answered_count, 3);
    const uint16_t first = cw0().keep_sw;
    EXPECT_TRUE(first == 0 || first == 0x6) << first;
    cw0().keep_sw = 0;
    cpu_air_guard(&p0());
    EXPECT_EQ(cw0().keep_sw, 0);  // answered already
    cw0().opp_attack_count = 4;
    cw0().distance = 8 * 0 + 0 + 32 + 1;  // beyond the reach the opponent's move has
    p1().anim_hdr2 = 0;
    cpu_air_guard(&p0());
    EXPECT_EQ(cw0().answered_count, 3);
    cw0().distance = 32;
    cw0().keep_sw = 0x8;  // a lever the step keeps already: no guard over it
    cpu_air_guard(&p0());
    EXPECT_EQ(cw0().answered_count, 3);
    EXPECT_EQ(cw0().keep_sw, 0x8);
    cw0().keep_sw = 0;
    cpu_air_guard(&p0());
    EXPECT_EQ(cw0().answered_count, 4);
}

// The air answer once its conditions hold: the first frame draws the wait, the answer comes in
// the frame the wait runs out: a plain word is pressed and moves one phase on, a command word
// (bit 0x4000) moves two phases on; either marks the jump as answered.
TEST_F(CpuJumpTest, AirAnswerWaitsItsFramesThenAnswers) {
    for (const uint16_t word : {uint16_t(0x20), uint16_t(0x4000 | 5)}) {
        SCOPED_TRACE(word);
        resetSides();
        p1().y = 40 << 16;
        cw0().cpu_step[1] = 3;
        gs().random_index_128 = gs().cpu_random_index_128 = 5;
        const int drawn = cpu_wait_frames(&p0());  // the reactions' wait at this draw
        gs().random_index_128 = gs().cpu_random_index_128 = 5;
        EXPECT_EQ(cpu_air_answer(&p0(), 0xFFFF, 0x8000 | 64, word), 0);
        ASSERT_EQ(cw0().cpu_step[2], 1);
        const int wait = cw0().count;
        EXPECT_EQ(wait, drawn + 1) << "the drawn wait and one frame more";
        for (int f = 1; f < wait; ++f) {
            EXPECT_EQ(cpu_air_answer(&p0(), 0xFFFF, 0x8000 | 64, word), 0) << "frame " << f;
            EXPECT_EQ(cw0().air_answered, 0);
            EXPECT_EQ(S1(), 3);
        }
        cw0().cpu_sw = 0;
        const int r = cpu_air_answer(&p0(), 0xFFFF, 0x8000 | 64, word);
        EXPECT_EQ(cw0().air_answered, 1);
        if (word & 0x4000) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(S1(), 5);
        } else {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(S1(), 4);
            EXPECT_EQ(cw0().cpu_sw, 0x20);
        }
    }
}

// The landing: after a jump (the feet up the frame before) the follow-up comes even while an
// attack class is still set, and the kept lever goes on into the next step; a fighter on the
// ground the frame before only lands when it is not attacking, and keeps no lever.
TEST_F(CpuJumpTest, LandingAfterAJumpKeepsTheLeverEvenWhileAttacking) {
    struct Case {
        int16_t prev_height;
        uint8_t r1;
        int landed;
        bool kept;
    };
    const Case cases[] = {{10, 0, 1, true}, {10, 4, 1, true}, {0, 0, 1, false}, {0, 4, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height before " << c.prev_height << " class " << int(c.r1));
        resetSides();
        p0().pos_old[1] = c.prev_height;
        p0().R_No[1] = c.r1;
        p0().frame.anim_event = 0;
        cw0().keep_sw = 0x4;
        cw0().cpu_sw = 0;
        EXPECT_EQ(cpu_landing_followup(&p0(), 8), c.landed);
        EXPECT_EQ((cw0().cpu_sw & 0x4) != 0, c.kept);
    }
}

// The air answer's height bound on the height difference of the two fighters: bit 0x8000 "at
// most", else "at least"; the opponent 40 pixels up, the fighter on the ground.
TEST_F(CpuJumpTest, AirAnswerHeightBoundAtMostOrAtLeast) {
    struct Case {
        uint16_t hcond;
        bool holds;
    };
    const Case cases[] = {{0x8000 | 40, true}, {0x8000 | 39, false}, {0x8000 | 60, true},
                          {40, true},          {41, false},          {8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hcond);
        resetSides();
        p1().y = 40 << 16;
        cpu_air_answer(&p0(), 0xFFFF, c.hcond, 0x20);
        EXPECT_EQ(cw0().cpu_step[2] == 1, c.holds);
    }
}

// The air guard's row: the 10-row clock row plus the level bonus (outside region 1), the top
// row 10 once that sum is 7 or more, then moved by the difficulty with count 11 and base 1 (so
// difficulties 0-5 stop at row 9).
TEST_F(CpuJumpTest, AirGuardRowJumpsToTheTopOnceRowPlusBonusReachesSeven) {
    const std::unique_ptr<GameState> saved = game_state_save();
    struct Case {
        int16_t rank;
        uint8_t region, difficulty;
        int row;
        uint8_t game_on = 1;
    } cases[] = {
        {900, 1, 2, 6},   // clock row 6, no bonus
        {900, 2, 2, 9},   // 6 + 1 = 7: row 10, held to 9 at difficulty 2
        {981, 1, 2, 9},   // clock row 7 on its own
        {850, 2, 2, 6},   // 5 + 1 = 6 stays
        {900, 2, 6, 10},  // 10 + 2, held to the top row at difficulty 6
        {700, 2, 6, 6},   // 3 + 1 = 4, + 2 at difficulty 6
        {481, 1, 2, 0},
        {900, 1, 2, 2, 0},  // the attract demo's side: row 2 whatever the clock says
        {900, 2, 6, 4, 0},  // row 2, + 2 at difficulty 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rank << " region " << int(c.region) << " difficulty "
                                        << int(c.difficulty));
        resetSides();
        gs().cpu_rank = c.rank;
        gs().autoplay_top = 0;
        gs().game_on = c.game_on;
        gs().demo_cpu_bit = 0;
        gs().region_code = c.region;
        gs().settings_block[gs().settings_set % kSettingsBlocks][settings_off::kDifficulty] = c.difficulty;
        cw0().opp_attack = 1;
        cw0().opp_attack_count = 1;
        cw0().distance = 32;
        gs().level_row = 0xff;
        cpu_air_guard(&p0());
        EXPECT_EQ(cw0().answered_count, 1);
        EXPECT_EQ(int(gs().level_row), c.row);
    }
    game_state_restore(*saved);
}

// The air answer's "at most" distance bound reaches 32 pixels further while the home side plays
// character 1, 5, 6, 8 or 13; an "at least" bound is never widened.
TEST_F(CpuJumpTest, AirAnswerDistanceBoundWidensForFiveHomeCharacters) {
    const std::unique_ptr<GameState> saved = game_state_save();
    auto meets = [](uint16_t dcond, int16_t distance) {
        cw0().cpu_step[2] = 0;
        cw0().distance = distance;
        cpu_air_answer(&p0(), dcond, 0xFFFF, 0x20);
        return cw0().cpu_step[2] == 1;  // the first frame in which the conditions hold
    };
    for (uint8_t home = 0; home < 2; ++home) {
        for (uint8_t ch = 0; ch < 20; ++ch) {
            SCOPED_TRACE(testing::Message() << "home side " << int(home) << " character " << int(ch));
            resetSides();
            p1().y = 40 << 16;  // the opponent in the air
            gs().home_side = home;
            gs().side_char[home] = ch;
            gs().side_char[home ^ 1] = 0;
            const bool wide = ch == 1 || ch == 5 || ch == 6 || ch == 8 || ch == 13;
            EXPECT_TRUE(meets(0x8000 | 64, 64));
            EXPECT_EQ(meets(0x8000 | 64, 96), wide);
            EXPECT_FALSE(meets(0x8000 | 64, 97));
            EXPECT_FALSE(meets(64, 63)) << "at least 64";
            EXPECT_TRUE(meets(64, 64));
        }
    }
    game_state_restore(*saved);
}

TEST_F(CpuJumpTest, DoubleJumpWithoutButtonsJumpsAgainThenLands) {
    auto step = [&] {
        return frame([&] { cpu_double_jump_attack(&p0(), 8, 0, 0x8000 | 80, 1, 0xFFFF, 0xFFFF, 0xFFFF,
                                                  0xFFFF, 0xFFFF, 0xFFFF); });
    };
    step();
    air(60, 4);
    p0().disp_y = 60;
    step();
    EXPECT_EQ(S1(), 3);
    p0().air_jump_lock = 1;
    step();
    EXPECT_EQ(S1(), 3);  // the lock holds the second jump
    p0().air_jump_lock = 0;
    EXPECT_EQ(step(), 0x5);  // away: up-left
    EXPECT_EQ(S1(), 5);
    air(0, 0);
    step();
    EXPECT_EQ(T(), 1);
}

// The second jump of a double jump starts from 48 pixels of displayed height up.
TEST_F(CpuJumpTest, DoubleJumpSecondJumpFromFortyEightPixelsUp) {
    for (const int16_t disp : {47, 48}) {
        SCOPED_TRACE(disp);
        resetSides();
        auto step = [&] {
            return frame([&] { cpu_double_jump_attack(&p0(), 8, 0, 0x8000 | 80, 1, 0xFFFF, 0xFFFF, 0xFFFF,
                                                      0xFFFF, 0xFFFF, 0xFFFF); });
        };
        step();
        air(60, 4);
        p0().disp_y = disp;
        step();
        ASSERT_EQ(S1(), 3);
        step();
        EXPECT_EQ(S1(), disp >= 48 ? 5 : 3);
    }
}

// A jump that never rises to where the second jump may start lands and goes on by its mode
// instead of waiting on the ground for ever.
TEST_F(CpuJumpTest, DoubleJumpWithoutButtonsLandingBeforeTheSecondJumpGoesOn) {
    auto step = [&] {
        return frame([&] { cpu_double_jump_attack(&p0(), 8, 0, 0x8000 | 80, 1, 0xFFFF, 0xFFFF, 0xFFFF,
                                                  0xFFFF, 0xFFFF, 0xFFFF); });
    };
    step();
    air(30, 4);
    p0().disp_y = 30;  // below the height of the second jump
    step();
    ASSERT_EQ(S1(), 3);
    step();
    EXPECT_EQ(S1(), 3) << "still rising";
    air(0, 0);
    p0().disp_y = 0;
    step();
    EXPECT_EQ(T(), 1) << "landed: mode 8 goes on";
}

// The command jumps with a second jump wait in the air for their distance after it; a fighter
// that lands first (the opponent out of the distance) goes on by its mode instead of waiting on
// the ground until the opponent comes near. Plain and high start, with the distance held or not.
TEST_F(CpuJumpTest, CommandJumpLandingBeforeItsDistanceGoesOn) {
    struct Case {
        bool high;
        int16_t opp_x;  // the opponent's x: 160 is within the 96 pixels, 400 beyond them
        bool near;
    };
    const Case cases[] = {{false, 400, false}, {true, 400, false}, {false, 160, true}, {true, 160, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.high ? "high" : "plain") << " start, opponent at " << c.opp_x);
        resetSides();
        p1().x = int32_t(c.opp_x) << 16;
        cw0().distance = int16_t(c.opp_x - 100);
        auto step = [&] {
            return frame([&] {
                if (c.high)
                    cpu_jump_command_cond_b(&p0(), 8, 1, 64, 0, 0x8000 | 96, 0xFFFF, 47, 0xA, 0xFFFF,
                                            0xFFFF, 0xFFFF, 0xFFFF);
                else
                    cpu_jump_command_cond(&p0(), 8, 1, 64, 0, 0x8000 | 96, 0xFFFF, 47, 0xA, 0xFFFF,
                                          0xFFFF, 0xFFFF, 0xFFFF);
            });
        };
        const int wait = c.high ? 4 : 3;  // the phase that waits for the height of the second jump
        for (int f = 0; f < 40 && S1() < wait; ++f) {
            if (S1() == wait - 1) air(20, 6);
            step();
        }
        ASSERT_EQ(S1(), wait);
        air(70, 2);
        step();
        EXPECT_EQ(S1(), wait) << "the second jump's lever: two frames";
        step();
        ASSERT_EQ(S1(), wait + 1) << "the second jump from 64 pixels up";
        step();
        if (c.near) {
            EXPECT_EQ(S1(), wait + 3) << "within the distance: the command";
            continue;
        }
        EXPECT_EQ(S1(), wait + 1) << "still waiting for the distance in the air";
        air(0, 0);
        step();
        EXPECT_EQ(T(), 1) << "landed: mode 8 goes on";
        EXPECT_EQ(S1(), 0);
    }
}

}  // namespace

// A command jump sets its own mash up at take-off: a mash an earlier command left running (kind
// steady, mode 4 with its sub-count 60, which never stops by itself) does not carry over into a
// command without mash bits, and a command with mash bits takes its own mode.
TEST_F(CpuJumpTest, CommandJumpsTakeTheMashOfTheirOwnCommand) {
    struct Case {
        bool high;
        uint16_t command;
        uint8_t mode;  // alt_state[2] after take-off; 0: no mash running
    };
    const Case cases[] = {{false, 31, 0}, {true, 31, 0}, {true, 0x41D, 4}, {true, 0x11D, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        resetSides();
        cw0().alt_state[0] = 1;
        cw0().alt_state[1] = 1;
        cw0().alt_state[2] = 4;
        cw0().alt_state[3] = 60;
        cw0().alt_sw = 0x770;
        auto step = [&] {
            if (c.high) cpu_jump_command_attack_b(&p0(), 8, c.command, 0xA, 0xFFFF, 0, 0, 0, 0, 0, 0);
            else cpu_jump_command_attack(&p0(), 8, c.command, 0xA, 0xFFFF, 0, 0, 0, 0, 0, 0);
        };
        for (int f = 0; f < 20 && S1() < 2; ++f) frame(step);
        ASSERT_EQ(S1(), 2);
        if (c.mode == 0) {
            EXPECT_EQ(cw0().alt_state[0], 0);
        } else {
            EXPECT_EQ(cw0().alt_state[2], c.mode);
            EXPECT_EQ(cw0().alt_sw, 0x770);
        }
    }
}

// The high jump through the side's own command 2 (here down, then neutral, a dash-style command
// without a button): the command's frames without down carry only the jump's left or right, the
// up frames add up; once airborne the press comes in the `frames`-th frame, and the step waits
// for the opponent's attack to end before it lands.
TEST_F(CpuJumpTest, HighJumpAttackThroughTheHighJumpCommand) {
    std::vector<uint16_t> high = {20, 0, 0, 0, 0, 0, 0, 0x80, 0, 1, 2, 3, 1, 0, 0, 0x2, 1, 0, 0, 0, kCmdEndWord, 0};
    const uint16_t* list[kCmdListSize];
    for (auto& e : list) e = cmd_dummy_def();
    list[2] = high.data();
    for (const auto& [framesAt, chainAt] : {std::pair<int16_t, bool>{1, false}, {3, false}, {3, true}}) {
        const int16_t frames = framesAt;  // lambdas below capture plain locals, not bindings
        const bool chain = chainAt;
        SCOPED_TRACE(testing::Message() << frames << (chain ? " chained" : ""));
        resetSides();
        cmd_list_set(0, list);
        auto step = [&] { return frame([&] { cpu_high_jump_attack(&p0(), 8, frames, 0x400, 0); }); };
        EXPECT_EQ(step(), 0);  // the take-off: the command starts next frame
        ASSERT_EQ(S1(), 2);
        EXPECT_EQ(step(), 0x2) << "the command's down";
        EXPECT_EQ(step(), 0x8) << "its neutral frame: the jump's right alone";
        ASSERT_EQ(S1(), 3);
        EXPECT_EQ(step(), 0x9) << "up and right until the feet leave the ground";
        air(40, 4);
        EXPECT_EQ(step(), 0x9);
        ASSERT_EQ(S1(), 4);
        for (int f = 1; f < frames; ++f) EXPECT_EQ(step(), 0) << "airborne frame " << f;
        EXPECT_EQ(step(), 0x400) << "the press";
        ASSERT_EQ(S1(), 6);
        cw0().opp_attack = 1;
        step();
        step();
        EXPECT_EQ(S1(), 6) << "the opponent's attack still runs";
        cw0().opp_attack = 0;
        if (chain) {  // the press hit with a move that allows a chain: its input again
            p0().hit_result.hit_result_code = 1;
            p0().frame.cancel_bits = 0x08;
            p0().cancel_buttons = 0x0126;
            ASSERT_NE(cpu_move_input(&p0()), 0);
        }
        EXPECT_EQ(step(), chain ? cpu_move_input(&p0()) : 0);
        EXPECT_EQ(S1(), 7);
        p0().hit_result.hit_result_code = 0;
        p0().frame.cancel_bits = 0;
        air(0, 0);
        step();
        EXPECT_EQ(T(), 1) << "landed: mode 8 goes on";
    }
    cmd_list_set(0, nullptr);
}

// The command of a command jump ends with the button its kind names (kinds 8-11: the header's
// button codes 0-3 here, light punch to heavy kick order of the mask table).
TEST_F(CpuJumpTest, CommandJumpPressesTheButtonOfItsKind) {
    std::vector<uint16_t> cmd = {20, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1, 0, 0, 0x2, 1, 0, 0, 0, kCmdEndWord, 0};
    const uint16_t* list[kCmdListSize];
    for (auto& e : list) e = cmd_dummy_def();
    list[47] = cmd.data();
    for (const uint16_t kind : {8, 9, 10, 11}) {
        SCOPED_TRACE(kind);
        resetSides();
        cmd_list_set(0, list);
        p1().x = 160 << 16;
        cw0().distance = 60;
        auto step = [&] {
            return frame([&] { cpu_jump_command_cond(&p0(), 8, 1, 64, 0, 0x8000 | 96, 0xFFFF, 47, kind, 0xFFFF,
                                                     0xFFFF, 0xFFFF, 0xFFFF); });
        };
        for (int f = 0; f < 40 && S1() < 3; ++f) {
            if (S1() == 2) air(20, 6);
            step();
        }
        ASSERT_EQ(S1(), 3);
        air(70, 2);
        for (int f = 0; f < 4 && S1() == 3; ++f) step();
        ASSERT_EQ(S1(), 4);
        step();
        ASSERT_EQ(S1(), 6) << "within the distance: the command";
        uint16_t buttons = 0;
        for (int f = 0; f < 6; ++f) buttons |= uint16_t(step() & 0x770);
        EXPECT_EQ(buttons, button_code_mask_table[kind - 8]);
    }
    cmd_list_set(0, nullptr);
}

// A command jump attack whose distance and height hold in the air goes straight to its command
// (two phases on), which ends with the button of its kind.
TEST_F(CpuJumpTest, CommandJumpAttackPlaysItsCommandOnceItsConditionsHold) {
    std::vector<uint16_t> cmd = {20, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1, 0, 0, 0x2, 1, 0, 0, 0, kCmdEndWord, 0};
    const uint16_t* list[kCmdListSize];
    for (auto& e : list) e = cmd_dummy_def();
    list[47] = cmd.data();
    cmd_list_set(0, list);
    auto step = [&] { return frame([&] { cpu_jump_command_attack(&p0(), 8, 47, 0xA, 0xFFFF, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF); }); };
    for (int f = 0; f < 20 && S1() < 2; ++f) step();
    ASSERT_EQ(S1(), 2);
    air(40, 4);
    step();
    ASSERT_EQ(S1(), 3);
    step();
    EXPECT_EQ(S1(), 5) << "the conditions hold: the command";
    uint16_t buttons = 0;
    for (int f = 0; f < 4; ++f) buttons |= uint16_t(step() & 0x770);
    EXPECT_EQ(buttons, button_code_mask_table[2]);
    cmd_list_set(0, nullptr);
}
