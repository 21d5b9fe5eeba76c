// The controller's calls into the reactions, the movement and holding states and the reach
// check, each reached from the state or primitive that makes it: the answer state's reactions
// by opponent character and its repeat check, state 11 from the answer state, state 15 from the
// lever-and-press attack, the press that switches when the attack cannot reach, the start-up
// draw of the standing reaction, the air sub-states that only wait for the landing and the
// final matches' character row.
#include <gtest/gtest.h>

#include <set>

#include "game/logic/cpu/cpu_test_support.h"
#include "game/logic/fighters/attack_reach.h"

namespace {

class CpuWiring : public cpu_test::CpuTest {
protected:
    // State 7 at the end of its answer window: the answer chance gives way to the reactions.
    void answerStateDue() {
        cpu().cpu_state[0] = 7;
        cpu().timer = 1;
        cpu().opp_attack = 0;
        cpu().opp_attack_count = 5;
        cpu().reacted_count = 4;
        cpu().react_setting = 200;  // the idle reaction far from its threshold
        gs().p1sw = gs().p2sw = 0;
    }
    // The opponent (character `ch`) in a move of type `type` and number `id`, not moving.
    void oppMove(int ch, uint8_t type, uint8_t id) {
        opp()->char_id = int16_t(ch);
        opp()->anim_hdr_b = type;
        opp()->anim_hdr2 = uint32_t(id) << 24;
        opp()->pos_old[0] = int16_t(opp()->x >> 16);
    }
};

TEST_F(CpuWiring, AnswerStateRaisesTheOpponentCharactersReaction) {
    place(-20, 20);          // distance class 0
    answerStateDue();
    oppMove(0, 0x08, 61);    // character 0's move 61 of kind 0x08: reaction 24
    cpu_state_answer(me());
    EXPECT_EQ(gs().reaction_mode, 4);
    EXPECT_EQ(cpu().reaction_code & 0xfff, 24);
    EXPECT_TRUE(cpu().reaction_raised & 2) << "a reaction started from state 7";
    EXPECT_EQ(cpu().reacted_count, 5) << "the pick took the reaction";
}

TEST_F(CpuWiring, AnswerStateFallsBackOnTheRepeatCheck) {
    struct Case {
        const char* name;
        int x0, x1;
        uint8_t kind;     // opp_attack_kind
        int16_t code;     // the code the repeat check sets, -1 none
    } cases[] = {
        {"special kind 8", -20, 20, 8, 28},
        {"kind 24", -20, 20, 24, 14},
        {"kind 33", -20, 20, 33, 14},
        {"kind 48", -20, 20, 48, 14},
        {"far away", -150, 150, 8, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        place(k.x0, k.x1);
        answerStateDue();
        oppMove(1, 0x00, 0);  // no listed move of the opponent
        cpu().reaction_code = -7;
        cpu().opp_attack_kind = k.kind;
        for (uint8_t& b : cpu().opp_kinds) b = 0xff;
        cpu_state_answer(me());
        if (k.code < 0) {
            EXPECT_EQ(cpu().reaction_code, -7);
            EXPECT_EQ(cpu().cpu_state[0], 1) << "nothing raised: the tactic ends";
            EXPECT_EQ(cpu().reacted_count, 4);
        } else {
            EXPECT_EQ(cpu().reaction_code & 0xfff, k.code);
            EXPECT_EQ(cpu().reacted_count, 5) << "the pick ran for the repeat code";
            EXPECT_FALSE(cpu().reaction_raised & 2);
        }
    }
}

TEST_F(CpuWiring, AnswerStateEntersTheMovementState) {
    for (int16_t action : {8, 9, 10, 11}) {
        SCOPED_TRACE(action);
        answerStateDue();
        cpu().timer = 5;
        me()->R_No[1] = 1;
        me()->R_No[2] = action;
        cpu().reaction_raised = 1;
        cpu().guard_mark = 1;  // the own-jump guard stays out of the way
        cpu().cpu_state[2] = cpu().cpu_state[3] = 9;
        cpu_state_answer(me());
        EXPECT_EQ(cpu().cpu_state[0], 11);
        EXPECT_EQ(cpu().cpu_state[2], 0);
        EXPECT_EQ(cpu().cpu_state[3], 0);
        EXPECT_EQ(cpu().reaction_raised, 0) << "flags cleared on entry";
        EXPECT_EQ(cpu().guard_mark, 0);
        bool listed = false;
        for (const auto& row : cpu_state11_table)
            for (uint8_t v : row) listed |= v == cpu().cpu_state[1];
        EXPECT_TRUE(listed) << int(cpu().cpu_state[1]);
    }
}

TEST_F(CpuWiring, LeverAndPressEntersTheHoldingState) {
    cpu().cpu_state[0] = 2;
    cpu().cpu_step[0] = 1;
    cpu().cpu_step[1] = 2;  // pressed
    cpu().reaction_raised = 1;
    me()->R_No[1] = 2;       // the own attack holds the opponent
    opp()->R_No[1] = 3;
    step([&] { cpu_attack_dir(me(), 8, 0, 0x400); });
    EXPECT_EQ(cpu().cpu_state[0], 15);
    EXPECT_EQ(cpu().cpu_state[1], 0);
    EXPECT_EQ(cpu().reaction_raised, 0);
    // The holding state mashes every button in bursts while the hold lasts.
    cpu_state_holding(me());
    EXPECT_EQ(cpu().cpu_state[1], 1);
    EXPECT_EQ(step([&] { cpu_state_holding(me()); }) & 0x770, 0x770);
    opp()->R_No[1] = 0;  // released
    cpu_state_holding(me());
    EXPECT_EQ(cpu().cpu_state[0], 1);
    // Not holding: the follow-up runs and the state stays.
    cpu().cpu_state[0] = 2;
    cpu().cpu_step[1] = 2;
    me()->R_No[1] = 0;
    step([&] { cpu_attack_dir(me(), 8, 0, 0x400); });
    EXPECT_NE(cpu().cpu_state[0], 15);
}

TEST_F(CpuWiring, AttackReachTakesTheLastGroupTried) {
    // Tried light kick, light punch, medium kick, medium punch, heavy kick, heavy punch.
    EXPECT_EQ(attack_reach(0, 0), 0);
    EXPECT_EQ(attack_reach(0, 0x0f), 0) << "lever bits only";
    EXPECT_EQ(attack_reach(3, 0x770), attack_reach(3, 0x40));
    EXPECT_EQ(attack_reach(3, 0x600), attack_reach(3, 0x400));
    EXPECT_EQ(attack_reach(3, 0x110), attack_reach(3, 0x10));
    EXPECT_EQ(attack_reach(3, 0x120), attack_reach(3, 0x20));
    for (uint16_t b : {0x10, 0x20, 0x40, 0x100, 0x200, 0x400}) EXPECT_GT(attack_reach(7, b), 0) << b;
}

TEST_F(CpuWiring, PressInReachElseSwitch) {
    const uint16_t hp = 0x40;
    const int reach = attack_reach(0, hp);
    struct Case {
        int dist;
        bool switched;
    } cases[] = {{reach - 10, false}, {reach, false}, {reach + 1, true}, {reach + 100, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dist);
        place(-k.dist / 2, k.dist - k.dist / 2);
        cpu().cpu_state[0] = 2;
        cpu().tactic_no = 3;
        cpu().cpu_step[0] = 0;  // the first step presses at once
        cpu().cpu_step[1] = 0;
        cpu().distance = 0;     // refreshed by the primitive itself
        EXPECT_EQ(step([&] { cpu_attack_if_in_range(me(), 8, hp, 6, 29); }), 0);
        EXPECT_EQ(cpu().distance, k.dist);
        if (k.switched) {
            EXPECT_EQ(cpu().cpu_state[0], 6);
            EXPECT_EQ(cpu().tactic_no, 29);
        } else {
            EXPECT_EQ(cpu().tactic_no, 3);
            EXPECT_EQ(step([&] { cpu_attack_if_in_range(me(), 8, hp, 6, 29); }), hp)
                << "the press is the buttons alone";
            EXPECT_EQ(cpu().cpu_step[1], 2);
        }
    }
}

TEST_F(CpuWiring, RoundStartDrawsTheStandingReactionThreshold) {
    std::set<int> seen;
    for (int n = 0; n < 64; ++n) {
        cpu().cpu_state[0] = 0;
        cpu_state_init(me());
        EXPECT_NE(cpu().react_setting, 0) << "0 would leave the standing reaction off";
        EXPECT_EQ(cpu().stand_repeat_thr, 0);
        seen.insert(cpu().react_setting);
    }
    EXPECT_GT(seen.size(), 1u);
}

TEST_F(CpuWiring, AirWaitSubStatesEndOnLanding) {
    for (uint8_t sub : {2, 3}) {
        cpu().cpu_state[0] = 10;
        cpu().cpu_state[1] = sub;
        me()->R_No[1] = 1;
        cpu_state_air(me());
        EXPECT_EQ(cpu().cpu_state[0], 10) << "still in the air";
        me()->R_No[1] = 0;
        cpu_state_air(me());
        EXPECT_NE(cpu().cpu_state[0], 10) << int(sub);
    }
}

TEST_F(CpuWiring, FinalMatchesReadCharacterSeventeensRows) {
    me()->char_id = 5;
    EXPECT_EQ(cpu_view::table_char(me()), 5);
    gs().cpu_final_matches = 1;
    EXPECT_EQ(cpu_view::table_char(me()), 17);
    gs().cpu_final_matches = 0;
    me()->char_id = 25;
    EXPECT_EQ(cpu_view::table_char(me()), 0);
}

}  // namespace
