// The attack, command and jump primitives driving a real fighter in the battle frame over the
// generated data: side 0 runs one test tactic (one primitive a step) in place of the tactic
// tables, side 1 stands; the fighters' own input code must turn the produced words into the
// walk, the normal attack, the special move of the command and the jump, in which the heavy
// kick pressed once the fall has begun starts the fighter's air attack.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/random_fight_support.h"
#include "game/logic/cpu/cpu_battle_test_support.h"
#include "game/logic/state/game_state.h"

namespace {


// The test tactic: walk in, medium kick, the first ground special with medium strength, a
// jump toward with a heavy kick pressed on the way down (at most 60 pixels up), end.
void pfTactic(PlayerWork* pw) {
    switch (gs().cpu_work[pw->number & 1].cpu_step[0]) {
    case 0: cpu_walk(pw, 70, 2); return;
    case 1: cpu_attack(pw, 8, 0x200); return;
    case 2: cpu_do_command(pw, 8, 28, 9, 0xFFFF); return;
    case 3: cpu_jump_attack_cond(pw, 0xFFFF, 0x8000 | 60, 8, 0x400, 0, 0xFFFF, 0xFFFF, 0xFFFF); return;
    default: cpu_tactic_end(pw); return;
    }
}

// One controller frame of side 0 with the test tactic; side 1 stands still.
uint16_t pfInput(PlayerWork* pw) {
    if (pw->number & 1) return 0;
    CpuWork& w = gs().cpu_work[0];
    const PlayerWork& opp = gs().player_work[1];
    w.distance = int16_t(std::abs(int(opp.x >> 16) - int(pw->x >> 16)));
    w.cpu_sw = 0;
    w.rerun = 0;
    if (w.cpu_state[0] == 6) pfTactic(pw);
    if (w.rerun && w.cpu_state[0] == 6) pfTactic(pw);
    w.cpu_sw = lever_clean(w.cpu_sw);
    for (int i = 19; i > 0; --i) w.sw_history[i] = w.sw_history[i - 1];
    w.sw_history[0] = w.cpu_sw;
    return w.cpu_sw;
}

class CpuPrimitiveFight : public cpu_test::CpuBattleTest {
protected:
    // Side 0 runs the test tactic from its first step, side 1 stands still.
    bool start(uint8_t c0, uint8_t c1) {
        if (!startBattle(c0, c1, pfInput)) return false;
        for (CpuWork& w : gs().cpu_work) {
            w = CpuWork{};
            w.cpu_state[0] = 6;
            w.no_reaction = 1;
            w.answered_count = -1;
        }
        return true;
    }
};

class CpuPrimitiveFights : public CpuPrimitiveFight, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(CpuPrimitiveFights, WalkAttackSpecialAndJumpReachTheFighter) {
    {
        const uint8_t chr = GetParam();
        ASSERT_TRUE(start(chr, 1)) << game_stop_report();
        const PlayerWork& p = gs().player_work[0];
        const int32_t x0 = p.x >> 16;
        bool walked = false, attacked = false, special = false, jumped = false, air_attack = false,
             air_attack_started = false;
        uint32_t f = 0;
        for (; f < 1200 && gs().cpu_work[0].cpu_state[0] == 6; ++f) {
            frame();
            ASSERT_FALSE(game_stopped()) << game_stop_report();
            const uint8_t t = gs().cpu_work[0].cpu_step[0];
            if ((p.x >> 16) != x0) walked = true;
            if (t == 1 && p.R_No[1] == 4) attacked = true;
            if (t == 2 && p.R_No[1] == 4 && p.R_No[2] >= 16 && p.R_No[2] <= 29) special = true;
            if (t == 3 && (p.y >> 16) > 0) jumped = true;
            if (t == 3 && (p.y >> 16) > 0 && (gs().cpu_work[0].cpu_sw & 0x400)) air_attack = true;
            if (t == 3 && air_attack && (p.y >> 16) > 0 && p.R_No[1] == 4) air_attack_started = true;
        }
        EXPECT_TRUE(walked) << int(chr);
        EXPECT_TRUE(attacked) << int(chr);
        EXPECT_TRUE(special) << int(chr);
        EXPECT_TRUE(jumped) << int(chr);
        EXPECT_TRUE(air_attack) << int(chr);
        EXPECT_TRUE(air_attack_started) << int(chr) << ": the press in the air started no attack";
        EXPECT_EQ(gs().cpu_work[0].cpu_state[0], 1) << "the tactic did not end in " << f << " frames";
        EXPECT_EQ(gs().cpu_work[0].busy_ends, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Characters, CpuPrimitiveFights, ::testing::Values(0, 2, 12),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                             return "char" + std::to_string(info.param);
                         });

// Side 0 runs its controller, side 1 stands still.
uint16_t pfOneSide(PlayerWork* pw) {
    return (pw->number & 1) ? 0 : cpu_main(pw);
}

// Character 14's family-B tactic 49 waits for the opponent within 80 pixels and at most 80 up,
// through check 6: after 60 frames it goes to family-B tactic -1, which the limit turns into the
// pause tactic 1. Against character 11 holding a full gauge with its art 1 the check keeps
// waiting, and the tactic presses its heavy kick once the opponent stands near.
TEST_F(CpuPrimitiveFight, TheWaitOfTactic49EndsAfterItsCheckUnlessCharacter11HoldsItsArt) {
    for (const uint8_t opp : {uint8_t(1), uint8_t(11)}) {
        SCOPED_TRACE("opponent " + std::to_string(opp));
        ASSERT_TRUE(startBattle(14, opp, pfOneSide)) << game_stop_report();
        for (int i = 0; i < 3; ++i) frame();  // the controller's round set-up
        PlayerWork& me = gs().player_work[0];
        PlayerWork& him = gs().player_work[1];
        me.x = -(100 << 16);
        him.x = 100 << 16;
        CpuWork& w = gs().cpu_work[0];
        w.cpu_state[0] = 6;
        w.tactic_no = 49;
        std::memset(w.cpu_step, 0, sizeof w.cpu_step);
        w.no_reaction = 1;  // the wait alone: no reaction to the standing opponent
        const bool art = opp == 11;
        auto hold = [&] {
            if (!art || !him.sa_gauge) return;
            him.sa_gauge->ready_flag = 0xff;
            him.sa_gauge->art_no = 1;
        };
        uint32_t f = 0;
        for (; f < 120 && w.cpu_state[0] == 6 && w.tactic_no == 49 && w.cpu_step[0] == 0; ++f) {
            hold();
            frame();
            ASSERT_FALSE(game_stopped()) << game_stop_report();
        }
        if (!art) {
            EXPECT_GE(f, 59u);
            EXPECT_LE(f, 61u);
            EXPECT_EQ(w.cpu_state[0], 6);
            EXPECT_EQ(w.tactic_no, 1) << "not the pause tactic";
            continue;
        }
        ASSERT_NE(him.sa_gauge, nullptr);
        EXPECT_EQ(f, 120u) << "the wait ended against the held art";
        EXPECT_EQ(w.cpu_step[0], 0);
        him.x = me.x + (60 << 16);
        bool kicked = false;
        for (f = 0; f < 60 && !kicked; ++f) {
            hold();
            frame();
            ASSERT_FALSE(game_stopped()) << game_stop_report();
            kicked = w.tactic_no == 49 && w.cpu_step[0] == 1 && me.R_No[1] == 4;
        }
        EXPECT_TRUE(kicked) << "step " << int(w.cpu_step[0]) << ", state " << int(w.cpu_state[0]);
    }
}

// Character 9's family-A tactic 83 jumps toward, jumps again in the air (away) once 48 pixels up
// and presses its heavy kick on the way down from the second jump: the air jump goes on with the
// tactic, which starts the air attack before the fighter lands.
TEST_F(CpuPrimitiveFight, TheDoubleJumpTacticKicksAfterItsAirJump) {
    ASSERT_TRUE(startBattle(9, 1, pfOneSide)) << game_stop_report();
    for (int i = 0; i < 3; ++i) frame();  // the controller's round set-up
    PlayerWork& me = gs().player_work[0];
    gs().player_work[1].x = me.x + (150 << 16);
    CpuWork& w = gs().cpu_work[0];
    w.cpu_state[0] = 2;
    w.tactic_no = 83;
    std::memset(w.cpu_step, 0, sizeof w.cpu_step);
    w.no_reaction = 1;
    bool air_jump = false, kicked = false;
    for (uint32_t f = 0; f < 240 && w.cpu_state[0] == 2 && w.tactic_no == 83 && !kicked; ++f) {
        frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        air_jump |= me.R_No[1] == 0 && me.R_No[2] == 53;
        kicked = air_jump && me.R_No[1] == 4 && me.y > 0;
    }
    EXPECT_TRUE(air_jump) << "no air jump";
    EXPECT_TRUE(kicked) << "no air attack after the air jump; state " << int(w.cpu_state[0])
                        << " tactic " << w.tactic_no;
}

}  // namespace
