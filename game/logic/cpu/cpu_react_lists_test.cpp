// The reaction routines by opponent character on fixture records: which reaction code each
// opponent move raises at which distance class, the strength rules, the retreat rule, the empty
// cells, the dash test of the low levels and the early-attack limits.
#include <gtest/gtest.h>

#include "game/logic/cpu/cpu_reactions.h"
#include "game/logic/cpu/cpu_test_support.h"

namespace {

class CpuReactLists : public cpu_test::CpuTest {
protected:
    // The opponent (character `ch`) in a move of type byte `type` and move id `id`; an attack
    // not yet handled.
    void move(int ch, uint8_t type, uint8_t id, bool attacking) {
        PlayerWork* o = opp();
        o->char_id = int16_t(ch);
        o->anim_hdr_b = type;
        o->anim_hdr2 = uint32_t(id) << 24;
        o->pos_old[0] = int16_t(o->x >> 16);  // not moving
        cpu().opp_attack = attacking ? 1 : 0;
        cpu().opp_attack_count = 5;
        cpu().reacted_count = 4;
        cpu().react_setting = 200;  // the idle reaction far from its threshold
    }
    int check(uint8_t mode) {
        gs().reaction_mode = mode;
        cpu().reaction_code = -1;
        return cpu_react_by_char(me());
    }
};

TEST_F(CpuReactLists, OpponentMovesRaiseTheirCodesAtClassZero) {
    place(-20, 20);  // class 0
    struct Case {
        int ch;
        uint8_t type, id;
        bool attacking;
        int16_t code;  // -1: none
        uint8_t raised;
    };
    const Case cases[] = {
        {1, 0x18, 22, true, 25, 1},     // 0x18/22->25+
        {1, 0x1a, 115, true, 24, 1},    // 0x18/115(s)->24+, strength bits 2
        {1, 0x0c, 73, true, 24, 1},     // 0x08/73->24+
        {1, 0x28, 72, true, 15, 1},     // 0x28/72->15+
        {1, 0x18, 22, false, 14, 0},    // not attacking: list 0.1, 0x18/22->14
        {0, 0x08, 0, true, 11, 1},      // list 1.0: 0x08/0->11+
        {0, 0x08, 61, false, 24, 0},    // list 0.0: 0x08/61->24
        {7, 0x08, 28, false, -1, 0},    // 0x08/28(s)->23 with strength bits 0: consumed
        {7, 0x0a, 28, false, 23, 0},    // with strength bits 2
        {13, 0x08, 65, true, 8, 1},     // list 1.13: 0x08/65->8+
        {18, 0x08, 105, true, 17, 1},   // list 1.18: 0x08/105->17+
        {5, 0x08, 61, false, -1, 0},    // empty cell (row 0, character 5)
    };
    for (const Case& k : cases) {
        move(k.ch, k.type, k.id, k.attacking);
        cpu().reaction_raised = 0;
        const int raised = check(4);
        if (k.code < 0) {
            EXPECT_EQ(raised, 0) << k.ch << " " << int(k.id);
        } else {
            EXPECT_EQ(raised, 1) << k.ch << " " << int(k.id);
            EXPECT_EQ(cpu().reaction_code, k.code) << k.ch << " " << int(k.id);
            EXPECT_EQ(cpu().reaction_raised, k.raised) << k.ch << " " << int(k.id);
        }
    }
}

TEST_F(CpuReactLists, WeakMoveOfAStrengthRuleConsumesTheAttack) {
    place(-20, 20);
    move(1, 0x18, 115, true);  // list 1.1's second rule, strength bits 0
    EXPECT_EQ(check(4), 0);
    EXPECT_EQ(cpu().reacted_count, cpu().opp_attack_count);
    // The same attack with another matching move is not seen again on a later frame.
    opp()->anim_hdr_b = 0x0c;
    opp()->anim_hdr2 = uint32_t(73) << 24;
    EXPECT_EQ(check(4), 0);
}

TEST_F(CpuReactLists, OnlyCodeTwentyThreeFiresWhileTheOpponentRetreats) {
    place(-20, 20);  // the opponent on the right, backing off to the right
    struct Case {
        uint8_t type, id;
        int16_t code;
    };
    const Case cases[] = {{0x18, 23, 23}, {0x18, 22, -1}, {0x38, 37, -1}};
    for (const Case& k : cases) {
        move(1, k.type, k.id, false);  // list 0.1
        opp()->pos_old[0] = int16_t((opp()->x >> 16) - 2);
        const int raised = check(4);
        EXPECT_EQ(raised, k.code < 0 ? 0 : 1) << int(k.id);
        if (k.code >= 0) { EXPECT_EQ(cpu().reaction_code, k.code); }
    }
}

TEST_F(CpuReactLists, FarCellsAndTheHighAirborneList) {
    place(-150, 150);  // class 3: level 7
    move(0, 0x08, 61, false);  // row 6 against character 0 is empty
    EXPECT_EQ(check(4), 0);
    // List 6.18: a high airborne opponent (still rising, class 0x0e) answered with 15.
    move(18, 0, 0, false);
    opp()->R_No[1] = 0;
    opp()->anim_hdr_a = 0x0e;
    opp()->y = 100 * 65536;
    opp()->vy = 2 * 65536;
    EXPECT_EQ(check(4), 1);
    EXPECT_EQ(cpu().reaction_code, 15);
    EXPECT_EQ(cpu().reaction_raised, 1);
}

TEST_F(CpuReactLists, LowLevelsOnlyTestTheDash) {
    place(-20, 20);
    move(2, 0x08, 0, true);  // would raise 11 at level 4
    struct Case {
        int16_t r1, r2, r3;
        int raised;
    };
    const Case cases[] = {{0, 5, 1, 1}, {0, 5, 0, 0}, {0, 4, 1, 0}, {4, 5, 1, 0}};
    for (const Case& k : cases) {
        opp()->R_No[1] = k.r1;
        opp()->R_No[2] = k.r2;
        opp()->R_No[3] = k.r3;
        EXPECT_EQ(check(0), k.raised) << k.r2 << " " << k.r3;
        if (k.raised) { EXPECT_EQ(cpu().reaction_code, 1); }
    }
}

TEST_F(CpuReactLists, NewSpecialOnTheGroundByStrength) {
    place(-20, 20);
    struct Case {
        uint8_t type;
        int raised;
    };
    const Case cases[] = {{0x00, 0}, {0x02, 0}, {0x04, 1}, {0x06, 1}, {0x10, 1}};
    for (const Case& k : cases) {
        move(5, k.type, 0, false);  // row 0 of character 5 is empty
        opp()->R_No[1] = 4;
        EXPECT_EQ(check(4), k.raised) << int(k.type);
        EXPECT_EQ(cpu().reacted_count, cpu().opp_attack_count);  // marked either way
        if (k.raised) { EXPECT_EQ(cpu().reaction_code, 28); }
    }
}

TEST_F(CpuReactLists, EarlyAttackLimitByOpponentCharacter) {
    place(-20, 20);
    struct Case {
        int ch;
        int16_t entry;
        int raised;
    };
    // Reaction 7 on move class 0x20, type 5: entry 0 for most, 1 for 10 and 17, 2 for 3.
    const Case cases[] = {{4, 0, 1},  {4, 1, 0},  {10, 1, 1}, {10, 2, 0},
                          {17, 1, 1}, {17, 2, 0}, {3, 2, 1},  {3, 3, 0}};
    for (const Case& k : cases) {
        move(k.ch, 5, 0, true);
        opp()->anim_hdr_a = 0x20;
        opp()->anim_entry = 4;
        opp()->anim_pos = int16_t(4 * k.entry + 3);
        cpu().react_early = 0;
        EXPECT_EQ(check(4), k.raised) << k.ch << " " << k.entry;
        if (k.raised) {
            EXPECT_EQ(cpu().reaction_code, 7);
            EXPECT_EQ(cpu().react_early, 1);
        }
    }
}

TEST_F(CpuReactLists, CharacterZeroAndSixSkipTheThrowTest) {
    place(-20, 20);
    for (int ch : {0, 6, 4}) {
        move(ch, 0, 0, false);
        opp()->R_No[1] = 4;
        opp()->R_No[2] = 30;
        cpu().reacted_count = cpu().opp_attack_count;  // nothing new to mark
        cpu().react_setting = 200;                     // the idle count far from its threshold
        opp()->R_No[1] = 4;
        const int raised = check(4);
        EXPECT_EQ(raised, ch == 4 ? 1 : 0) << ch;
        if (raised) { EXPECT_EQ(cpu().reaction_code, 0x1009); }
    }
}

}  // namespace

namespace {

// The two opponent checks the primitives call directly: moving away compares the opponent's x
// with its x at the start of the frame on the side it stands (level counts as the left side);
// the action test needs both the move class and the move type.
TEST_F(CpuReactLists, OpponentMovingAwayAndItsMoveTest) {
    struct Away {
        int own, opp, opp_old, away;
    };
    const Away away[] = {
        {0, -40, -38, 1}, {0, -40, -40, 0}, {0, -40, -42, 0},  // opponent on the left
        {0, 40, 38, 1},   {0, 40, 40, 0},   {0, 40, 42, 0},    // on the right
        {10, 10, 12, 1},  {10, 10, 8, 0},                      // level
    };
    for (const Away& a : away) {
        place(a.own, a.opp);
        opp()->pos_old[0] = int16_t(a.opp_old);
        EXPECT_EQ(cpu_opp_moving_away(me(), opp()), a.away) << a.own << " " << a.opp << " " << a.opp_old;
    }
    struct Move {
        uint8_t cls, type;
        int is;
    };
    const Move moves[] = {{20, 4, 1}, {20, 5, 0}, {21, 4, 0}, {0x26, 4, 0}};
    for (const Move& m : moves) {
        opp()->anim_hdr_a = m.cls;
        opp()->anim_hdr_b = m.type;
        EXPECT_EQ(cpu_opp_action_is(me(), opp(), 20, 4), m.is) << int(m.cls) << " " << int(m.type);
    }
}

}  // namespace
