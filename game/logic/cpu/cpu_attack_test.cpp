// The attack primitives frame by frame: the kept lever and the press of the first step, the
// press delay of later steps, the busy hold, every follow-up mode by result, busy and attack
// bytes, the chain into family-B tactic 0 and back, the 600-frame end of a wait on attack bytes
// that never clear, and the press-delay tables' given rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "game/logic/cpu/cpu_primitive_test_support.h"

using namespace cpu_prim_test;

namespace {

class CpuAttackTest : public ::testing::Test {
protected:
    void SetUp() override { resetSides(); }
    void TearDown() override { resetSides(); }
};

TEST_F(CpuAttackTest, FirstStepPressesInItsFirstFrameOverTheKeptLever) {
    struct Case {
        uint16_t buttons;
        uint8_t opp_right;
        uint16_t keep, press;
    };
    const Case cases[] = {
        {0x020, 1, 0x0, 0x020},
        {0x022, 1, 0x6, 0x026},   // down: away (left) and down kept
        {0x202, 0, 0xA, 0x20A},   // opponent on the left: away is right
        {0x400, 0, 0x0, 0x400},
    };
    for (const Case& c : cases) {
        resetSides();
        if (!c.opp_right) opponentOnTheLeft();
        EXPECT_EQ(frame([&] { cpu_attack(&p0(), 8, c.buttons); }), c.press) << c.buttons;
        EXPECT_EQ(S1(), 2);
        EXPECT_EQ(cw0().keep_sw, c.keep);
        EXPECT_EQ(frame([&] { cpu_attack(&p0(), 8, c.buttons); }), c.keep) << c.buttons;
        EXPECT_EQ(T(), 1);  // attack over, no result: mode 8 goes on
    }
}

TEST_F(CpuAttackTest, LaterStepPressesAfterOneToTwelveFrames) {
    for (int run = 0; run < 40; ++run) {
        resetSides();
        cw0().cpu_step[0] = 3;
        int frames = 0;
        uint16_t w = 0;
        while (S1() < 2 && frames < 40) {
            w = frame([&] { cpu_attack(&p0(), 8, 0x22); });
            ++frames;
            if (S1() < 2) {
                EXPECT_EQ(w, 0x6);
            }
        }
        EXPECT_EQ(w, 0x26);
        EXPECT_GE(frames, 1);
        EXPECT_LE(frames, 12);
    }
}

TEST_F(CpuAttackTest, BusyFighterHoldsTheStepAtItsStart) {
    struct Case {
        uint8_t attack_flags;
        uint16_t status;
        uint16_t mode;
        bool busy;
    };
    const Case cases[] = {
        {0x00, 0x00, 8, true},   {0x04, 0x00, 8, false}, {0x00, 0x10, 8, false},
        {0x08, 0x00, 14, false}, {0x08, 0x00, 8, true},  {0x02, 0x00, 8, true},
    };
    for (const Case& c : cases) {
        resetSides();
        p0().R_No[1] = 4;
        p0().frame.anim_event = 0;
        p0().frame.cancel_bits = c.attack_flags;
        p0().tried_moves = c.status;
        const uint16_t first = frame([&] { cpu_attack(&p0(), c.mode, 0x102); });
        if (!c.busy) {
            EXPECT_EQ(first, 0x106) << int(c.attack_flags);  // the first step presses at once
            EXPECT_EQ(S1(), 2);
            continue;
        }
        uint16_t w = first;
        for (int f = 0; f < 5; ++f) {
            EXPECT_EQ(w, 0x6);  // the kept lever, the step held at its start
            EXPECT_EQ(S1(), 0);
            w = frame([&] { cpu_attack(&p0(), c.mode, 0x102); });
        }
    }
}

enum class Next { Advance, Wait, State3, End, Chain };

TEST_F(CpuAttackTest, FollowUpModesByResultBusyAndAttackBytes) {
    struct Case {
        uint16_t mode;
        uint8_t result;
        bool busy, active;
        Next next;
    };
    const Case cases[] = {
        {0, 4, false, false, Next::State3},  {0, 2, true, false, Next::Advance},
        {0, 0, true, false, Next::Wait},     {0, 0, false, false, Next::State3},
        {7, 9, true, false, Next::State3},   {0x1005, 1, false, false, Next::Advance},
        {8, 0, false, true, Next::Wait},     {8, 3, true, false, Next::Advance},
        {8, 0, true, false, Next::Wait},     {8, 0, false, false, Next::Advance},
        {20, 0, false, true, Next::Wait},    {20, 5, true, false, Next::Advance},
        {9, 1, true, false, Next::Advance},  {9, 0, true, false, Next::Wait},
        {9, 0, false, false, Next::End},     {10, 4, true, false, Next::End},
        {10, 2, true, false, Next::Advance}, {10, 0, true, false, Next::Wait},
        {10, 0, false, false, Next::Advance}, {11, 2, false, true, Next::Wait},
        {11, 4, false, false, Next::End},    {11, 1, false, false, Next::Advance},
        {11, 0, false, false, Next::End},    {11, 0, true, false, Next::Wait},
        {12, 0, true, true, Next::Advance},  {14, 0, true, false, Next::Advance},
        {13, 4, true, false, Next::End},     {13, 0, false, false, Next::End},
        {13, 2, false, false, Next::Advance}, {13, 0, true, false, Next::Wait},
    };
    for (const Case& c : cases) {
        resetSides();
        cw0().cpu_step[0] = 2;
        cw0().cpu_step[1] = 2;  // pressed already
        cw0().tactic_no = 40;
        p0().hit_result.hit_result_code = c.result;
        if (c.busy) {
            p0().R_No[1] = 4;
            p0().frame.anim_event = 0;
        }
        p0().special_first = c.active ? 1 : 0;
        frame([&] { cpu_attack(&p0(), c.mode, 0x20); });
        const CpuWork& w = cw0();
        switch (c.next) {
        case Next::Advance:
            EXPECT_EQ(T(), 3) << c.mode << "/" << int(c.result);
            EXPECT_EQ(S1(), 0);
            EXPECT_EQ(w.cpu_state[0], 6);
            break;
        case Next::Wait:
            EXPECT_EQ(T(), 2) << c.mode << "/" << int(c.result);
            EXPECT_EQ(S1(), 2);
            EXPECT_EQ(w.cpu_state[0], 6);
            break;
        case Next::State3:
            EXPECT_EQ(w.cpu_state[0], 3) << c.mode << "/" << int(c.result);
            EXPECT_EQ(w.cpu_state[1], c.mode & 0xfff);
            EXPECT_EQ(w.cpu_state[2], c.result ? 1 : 0);
            EXPECT_GE(w.timer, 1);
            break;
        case Next::End:
            EXPECT_EQ(T(), 255) << c.mode << "/" << int(c.result);
            EXPECT_EQ(S1(), 0);
            break;
        case Next::Chain: break;
        }
        if (c.mode == 12 || c.mode == 14) {
            EXPECT_EQ(w.reaction_raised, 1);
        }
    }
}

TEST_F(CpuAttackTest, ChainStartsFamilyBTacticZeroAndResumesTheStepAfter) {
    struct Case {
        uint8_t facing;
        uint16_t move_word;
        int16_t input;
    };
    // Lever code 3 is down-forward (0xA facing right), exchanged with a facing byte set; the kicks
    // move down to 0x380.
    const Case cases[] = {{0, 0x203, 0x10A}, {1, 0x203, 0x106}, {0, 0x046, 0x048}, {1, 0x408, 0x201}};
    for (const Case& c : cases) {
        resetSides();
        p0().facing = c.facing;
        p0().cancel_buttons = int16_t(c.move_word);
        p0().tried_moves = 0x10;
        p0().hit_result.hit_result_code = 1;
        cw0().cpu_state[0] = 2;
        cw0().tactic_no = 45;
        cw0().cpu_step[0] = 1;
        cw0().cpu_step[1] = 2;
        frame([&] { cpu_attack(&p0(), 13, 0x20); });
        EXPECT_EQ(cw0().cpu_state[0], 6);
        EXPECT_EQ(cw0().tactic_no, 0);
        EXPECT_EQ(T(), 0);
        EXPECT_EQ(cw0().chain_input, c.input) << c.move_word;
        EXPECT_EQ(cw0().saved_state, 2);
        EXPECT_EQ(cw0().saved_step, 2);
        EXPECT_EQ(cw0().saved_tactic, 45);
        // Family-B tactic 0 presses the chained input; the same move does not chain again, and
        // a hit resumes the interrupted tactic at the step after the chain.
        frame([&] { cpu_attack(&p0(), 13, uint16_t(cw0().chain_input)); });
        EXPECT_EQ(S1(), 2);
        frame([&] { cpu_attack(&p0(), 13, uint16_t(cw0().chain_input)); });
        EXPECT_EQ(cw0().cpu_state[0], 2);
        EXPECT_EQ(cw0().tactic_no, 45);
        EXPECT_EQ(T(), 2);
    }
}

// The chained attack misses and runs on with its chain window open (the chain check tried every
// frame): it is not chained again while it runs, so tactic 0 waits at its press for the attack to
// end and then ends, instead of pressing the same move anew every few frames.
TEST_F(CpuAttackTest, AChainedMoveIsNotChainedAgainWhileItsAttackRuns) {
    for (const uint16_t move_word : {0x203, 0x040}) {
        resetSides();
        p0().cancel_buttons = int16_t(move_word);
        p0().R_No[1] = 4;  // the chained attack, before its end phase
        p0().frame.anim_event = 0;
        cw0().cpu_state[0] = 2;
        cw0().tactic_no = 12;
        cw0().cpu_step[0] = 3;
        cw0().cpu_step[1] = 2;
        p0().tried_moves = 0x10;
        frame([&] { cpu_attack(&p0(), 13, 0x20); });
        ASSERT_EQ(cw0().cpu_state[0], 6);
        ASSERT_EQ(cw0().tactic_no, 0);
        cw0().cpu_step[1] = 2;  // tactic 0 has pressed: the same move runs without a result
        for (int f = 0; f < 30; ++f) {
            p0().tried_moves = 0x10;
            frame([&] { cpu_attack(&p0(), 13, uint16_t(cw0().chain_input)); });
            ASSERT_EQ(cw0().cpu_state[0], 6) << "frame " << f;
            ASSERT_EQ(T(), 0) << "frame " << f;
            ASSERT_EQ(S1(), 2) << "the move was chained again in frame " << f;
        }
        p0().frame.anim_event = 0x40;  // end phase, nothing hit: the tactic ends
        frame([&] { cpu_attack(&p0(), 13, uint16_t(cw0().chain_input)); });
        EXPECT_EQ(T(), 255) << move_word;
        EXPECT_EQ(cw0().chain_move, -1);
    }
}

TEST_F(CpuAttackTest, AttackBytesThatNeverClearEndTheTacticAfter600Frames) {
    for (const uint16_t mode : {8, 11, 30}) {
        for (const int which : {0, 1}) {
            resetSides();
            cw0().cpu_step[0] = 1;
            cw0().cpu_step[1] = 2;
            (which ? p0().pushing : p0().special_first) = 1;
            for (int f = 1; f < 600; ++f) {
                frame([&] { cpu_attack(&p0(), mode, 0x20); });
                ASSERT_EQ(cw0().cpu_state[0], 6) << f;
                ASSERT_EQ(T(), 1);
            }
            frame([&] { cpu_attack(&p0(), mode, 0x20); });
            EXPECT_EQ(cw0().cpu_state[0], 1) << mode;
            EXPECT_EQ(cw0().busy_ends, 1);
        }
    }
    // Bytes that clear in time: the step goes on and nothing is counted.
    resetSides();
    cw0().cpu_step[1] = 2;
    p0().special_first = 1;
    for (int f = 0; f < 300; ++f) frame([&] { cpu_attack(&p0(), 8, 0x20); });
    p0().special_first = 0;
    frame([&] { cpu_attack(&p0(), 8, 0x20); });
    EXPECT_EQ(T(), 1);
    EXPECT_EQ(cw0().busy_ends, 0);
    EXPECT_EQ(cw0().busy_frames, 0);
}

TEST_F(CpuAttackTest, EachStepCountsItsOwnWaitOnAttackBytes) {
    cw0().busy_frames = 599;  // left by an earlier step
    p0().special_first = 1;
    frame([&] { cpu_attack(&p0(), 8, 0x20); });  // the press
    for (int f = 1; f < 600; ++f) {
        frame([&] { cpu_attack(&p0(), 8, 0x20); });
        ASSERT_EQ(cw0().cpu_state[0], 6) << f;
    }
    frame([&] { cpu_attack(&p0(), 8, 0x20); });
    EXPECT_EQ(cw0().cpu_state[0], 1);
}

TEST_F(CpuAttackTest, DirectionalPressAddsTheLeverAndHandsAHoldToState15) {
    struct Case {
        int16_t dir;
        uint8_t opp_right;
        uint16_t press;
    };
    const Case cases[] = {{0, 1, 0x408}, {1, 1, 0x404}, {0, 0, 0x404}, {5, 1, 0x400}};
    for (const Case& c : cases) {
        resetSides();
        if (!c.opp_right) opponentOnTheLeft();
        EXPECT_EQ(frame([&] { cpu_attack_dir(&p0(), 8, c.dir, 0x400); }), c.press);
    }
    p0().R_No[1] = 2;
    frame([&] { cpu_attack_dir(&p0(), 8, 0, 0x400); });
    EXPECT_EQ(cw0().cpu_state[0], 15);
}

TEST_F(CpuAttackTest, HeldPressProducesItsButtonsForItsFrames) {
    for (const int16_t frames : {1, 3, 8}) {
        resetSides();
        int pressed = 0;
        for (int f = 0; f < 20 && S1() < 3; ++f)
            if (frame([&] { cpu_attack_hold(&p0(), 8, 0x42, frames); }) == 0x42) ++pressed;
        EXPECT_EQ(pressed, frames);
        EXPECT_EQ(cw0().crouch_sw, 0x2);
    }
}

TEST_F(CpuAttackTest, HeavyPairWaitsForTheStatusBitAndTheAction) {
    cw0().keep_sw = 0;
    EXPECT_EQ(frame([&] { cpu_press_hp_hk(&p0(), 3); }), 0);
    EXPECT_EQ(cw0().keep_sw, 0x6);  // away (left) with down
    p0().tried_moves = 0x80;
    EXPECT_EQ(frame([&] { cpu_press_hp_hk(&p0(), 3); }), 0x440);
    p0().R_No[1] = 4;
    p0().R_No[2] = 30;
    EXPECT_EQ(frame([&] { cpu_press_hp_hk(&p0(), 3); }), 0x6);
    EXPECT_EQ(T(), 0);
    p0().R_No[1] = 0;
    frame([&] { cpu_press_hp_hk(&p0(), 3); });
    EXPECT_EQ(T(), 1);
    // Bit 0 of the control flags ends the tactic before anything is pressed.
    resetSides();
    p0().rules_a = 1;
    frame([&] { cpu_press_hp_hk(&p0(), -1); });
    EXPECT_EQ(cw0().cpu_state[0], 1);
}

std::map<int, int> countsOf(const uint8_t* row) {
    std::map<int, int> n;
    for (int i = 0; i < 32; ++i) ++n[row[i]];
    return n;
}

TEST(CpuPressDelayTables, GivenRowsAndNoRowSlowerThanTheOneAbove) {
    const PressDelayTables& t = press_delay_tables;
    EXPECT_EQ(countsOf(t.by_char[0][0]), (std::map<int, int>{{1, 8}, {2, 8}, {4, 8}, {6, 8}}));
    EXPECT_EQ(countsOf(t.by_char[0][10]), (std::map<int, int>{{1, 20}, {2, 8}, {4, 4}}));
    EXPECT_EQ(countsOf(t.by_char[0][19]), (std::map<int, int>{{1, 32}}));
    EXPECT_EQ(countsOf(t.stage[0]), (std::map<int, int>{{1, 24}, {2, 6}, {4, 2}}));
    EXPECT_EQ(countsOf(t.stage[19]), (std::map<int, int>{{1, 32}}));
    for (int c = 0; c < 20; ++c) {
        for (int r = 0; r < 20; ++r) {
            for (int i = 0; i < 32; ++i) {
                EXPECT_GE(t.by_char[c][r][i], 1);
                EXPECT_LE(t.by_char[c][r][i], 12);
                if (r > 0) {
                    EXPECT_LE(t.by_char[c][r][i], t.by_char[c][r - 1][i]) << c << "/" << r;
                }
            }
        }
    }
    for (int r = 1; r < 20; ++r)
        for (int i = 0; i < 32; ++i) {
            EXPECT_LE(t.stage[r][i], t.stage[r - 1][i]);
            EXPECT_LE(t.stage[r][i], 4);
        }
}

}  // namespace
