// The reaction routines by opponent character on fixture records: which reaction code each
// opponent move raises at which distance class, the strength rules, the retreat rule, the empty
// cells, the dash test of the low levels and the early-attack limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
        for (const uint8_t mode : {0, 3}) {  // levels 0 and 3 at class 0: the top of the low levels
            opp()->R_No[1] = k.r1;
            opp()->R_No[2] = k.r2;
            opp()->R_No[3] = k.r3;
            EXPECT_EQ(check(mode), k.raised) << k.r2 << " " << k.r3 << " mode " << int(mode);
            if (k.raised) { EXPECT_EQ(cpu().reaction_code, 1); }
        }
    }
}

TEST_F(CpuReactLists, NewSpecialOnTheGroundByStrength) {
    place(-20, 20);
    struct Case {
        uint8_t type;
        int raised;
    };
    // Any of the type bits 0x38 raises it, else only strength bits 0x04 (alone or with 0x02).
    const Case cases[] = {{0x00, 0}, {0x02, 0}, {0x04, 1}, {0x06, 1}, {0x10, 1},
                          {0x08, 1}, {0x0A, 1}, {0x20, 1}, {0x30, 1}};
    for (const Case& k : cases) {
        move(5, k.type, 0, false);  // row 0 of character 5 is empty
        opp()->R_No[1] = 4;
        EXPECT_EQ(check(4), k.raised) << int(k.type);
        EXPECT_EQ(cpu().reacted_count, cpu().opp_attack_count);  // marked either way
        if (k.raised) { EXPECT_EQ(cpu().reaction_code, 28); }
    }
    // A special begun in the air is not this reaction's, nor marked as handled.
    move(5, 0x04, 0, false);
    opp()->R_No[1] = 4;
    opp()->y = 40 * 65536;
    check(4);
    EXPECT_NE(cpu().reaction_code, 28);
    EXPECT_EQ(cpu().reacted_count, 4);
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

// An early-attack step of a list (list 1.6: move class 0x20, type 5 -> 24) answers wherever the
// opponent is in its move, unlike the routine's own early tests of the first entry.
TEST_F(CpuReactLists, ListEarlyAttackStepAnswersAtAnyEntry) {
    place(-20, 20);
    for (const int16_t entry : {0, 3, 9}) {
        move(6, 5, 0, true);
        opp()->anim_hdr_a = 0x20;
        opp()->anim_entry = 4;
        opp()->anim_pos = int16_t(4 * entry + 1);
        cpu().react_early = 0;
        EXPECT_EQ(check(4), 1) << entry;
        EXPECT_EQ(cpu().reaction_code, 24) << entry;
        EXPECT_EQ(cpu().react_early, 1) << entry;
    }
}

// The routine's own test of move 33 (type group 0) while attacking answers 15 at levels 4 and 5,
// not at level 6; character 5's lists have no step of their own for it.
TEST_F(CpuReactLists, MoveThirtyThreeAnsweredBelowLevelSix) {
    place(-20, 20);  // class 0: the level is the reaction mode
    for (const uint8_t mode : {4, 5, 6}) {
        move(5, 0x00, 33, true);
        const int raised = check(mode);
        EXPECT_EQ(raised, mode != 6 ? 1 : 0) << int(mode);
        if (raised) { EXPECT_EQ(cpu().reaction_code, 15); }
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

namespace {

// The reaction lists as they are written: rules type-group/move-id->reaction (+ also sets the
// no-interrupt flag; (s) needs strength bits and consumes a weak move, (s4) needs bit 0x04),
// early(reaction, move class, move type), attr22, kind4(reaction) and the high-airborne step;
// and the list of each cell (row, opponent character), "-" for an empty cell.
struct RlList {
    const char* label;
    const char* steps;
};
const RlList kRlLists[] = {
    {"0.0", "0x08/61->24; 0x08/64->24"},
    {"0.1", "0x18/23->23; 0x18/22->14; 0x38/37->14; attr22"},
    {"0.2", "0x08/1(s)->23; 0x08/0->11+; 0x20/4->11; 0x20/5->11+"},
    {"0.3", "0x08/29->23; 0x20/36->23; 0x18/74->14"},
    {"0.4", "0x08/1->23; 0x08/2->24; 0x20/13->14; 0x20/11->23; 0x20/12(s)->14"},
    {"0.6", "0x08/61->14; early(24, 0x20, 5); early(24, 0x20, 4); 0x18/58->19; 0x18/61->24+"},
    {"0.7", "0x08/28(s)->23; 0x20/25->23"},
    {"0.8", "0x08/17->23; 0x20/14->23; 0x20/15->14; 0x30/16->2"},
    {"0.9", "0x08/39(s)->23"},
    {"0.11", "0x08/0->11+; 0x08/1(s)->23; 0x20/8->23; 0x20/6->23"},
    {"0.12", "0x20/8->23"},
    {"0.13", "0x08/65->24; 0x08/64->24"},
    {"0.14", "0x08/1(s)->23; 0x08/0->11+; 0x20/69->23"},
    {"0.16", "0x18/95->14"},
    {"0.17", "0x18/88->25+"},
    {"0.19", "0x08/101(s)->23; 0x08/0->11+"},
    {"1.0", "0x08/0->11+; 0x08/64->24+; 0x08/63->15+; 0x08/61->24"},
    {"1.1", "0x18/22->25+; 0x18/115(s)->24+; kind4(15); 0x08/73->24+; 0x08/30->15+; 0x28/72->15+"},
    {"1.2", "0x08/0->11+; 0x30/3->23; 0x20/4->16; 0x20/5->11+"},
    {"1.3", "0x08/52->20+; 0x18/74->25+"},
    {"1.4", "0x08/2->24; 0x08/75(s)->18+; 0x20/12->14"},
    {"1.5", "0x08/38->24; 0x08/40->15; 0x18/24->17+; 0x20/41->11"},
    {"1.6",
     "0x18/58->19+; early(24, 0x20, 5); early(24, 0x20, 4); 0x18/62->19+; 0x38/55->19+; "
     "0x18/61->24+"},
    {"1.7", "0x18/26->24+"},
    {"1.8", "0x08/18->8; 0x30/16->2; 0x08/19->15"},
    {"1.9", "0x08/44->15+"},
    {"1.11", "0x08/0->11+"},
    {"1.12", "0x08/21->24+; 0x08/32->15+; early(24, 0, 5); attr22"},
    {"1.13", "0x08/0->11+; 0x08/65->8+; 0x08/64->24+; 0x08/63->15+"},
    {"1.14", "0x08/0->11+; 0x20/4->16+; 0x40/47->13+"},
    {"1.15", "0x08/78->11+; 0x08/114(s)->15+; 0x08/77->21+"},
    {"1.16", "0x18/95->25+"},
    {"1.18", "0x08/105->17+; 0x08/107->22+"},
    {"2.2", "0x08/1(s)->23; 0x08/0->11+; 0x08/2->24; 0x30/3->23; 0x20/4->16; 0x20/5->11+"},
    {"2.4", "0x08/1(s)->23; 0x20/13->14; 0x20/11->23; 0x20/12->14"},
    {"2.6", "0x08/61->24; early(24, 0x20, 5); early(24, 0x20, 4); 0x18/58->19; 0x18/61->24+"},
    {"2.11", "0x08/0->11+; 0x08/1(s)->23; 0x08/2->24; 0x20/8->23; 0x20/6->23"},
    {"2.14", "0x08/1(s)->23; 0x08/0->11+; 0x08/2->24; 0x20/4->16; 0x20/69->23"},
    {"2.15", "0x08/78->11+; 0x08/76(s)->24"},
    {"2.16", "0x08/92->8; 0x18/95->14"},
    {"3.2", "0x08/0->11+; 0x08/2->24+; 0x20/4->16+; 0x20/5->11+"},
    {"3.3", "0x08/31->8; 0x08/52->20+; 0x18/74->25+"},
    {"3.4", "0x08/2->24+; 0x08/75(s)->18+; 0x20/12->14"},
    {"3.6",
     "0x08/2->24+; 0x08/61->24; 0x18/58->19+; early(24, 0x20, 5); early(24, 0x20, 4); "
     "0x18/62->19+; 0x38/55->19+; 0x18/61->24+"},
    {"3.8", "0x08/18->8; 0x08/19->15+; 0x30/16->2"},
    {"3.11", "0x08/0->11+; 0x08/2->24+"},
    {"3.12", "0x08/32->15+; 0x08/21->24+; 0x08/20->24+; early(24, 0, 5); attr22"},
    {"3.14", "0x08/0->11+; 0x08/2->24+; 0x20/4->16+; 0x20/5->16+; 0x40/47->13+"},
    {"3.15", "0x08/78->11+; 0x08/76(s)->24+; 0x08/114(s)->15+; 0x08/77->21+"},
    {"3.16", "0x08/92->8+; 0x18/95->25+"},
    {"3.17", "0x08/84->24+; 0x08/87->21+; 0x18/88->25+"},
    {"3.18", "0x08/107->22+; 0x08/105->17+"},
    {"4.1", "0x18/23->23; 0x18/22->14; 0x38/37->14"},
    {"4.2", "0x08/1(s)->23; 0x08/0->11+; 0x30/3->23; 0x20/4->16; 0x20/5->11+"},
    {"4.4", "0x08/1(s)->23; 0x08/2(s)->24; 0x20/13->14; 0x20/11->23; 0x20/12->14"},
    {"4.7", "0x20/25->23"},
    {"4.8", "0x08/17(s)->23; 0x20/14->23; 0x20/15->14; 0x30/16->2"},
    {"4.14", "0x08/1(s)->23; 0x08/0->11+; 0x20/4->16; 0x20/69->23"},
    {"4.15", "0x08/78->11+; 0x08/76->24"},
    {"5.1", "0x18/115(s)->24+; 0x08/30->15+; 0x08/73->24+; 0x28/72->15+; kind4(15)"},
    {"5.3", "0x08/31->8; 0x08/52->20+"},
    {"5.4", "0x08/2(s)->24+; 0x08/75(s)->18+; 0x20/12->14"},
    {"5.5", "0x08/38->24; 0x08/40->15+; 0x18/24->17; 0x20/41->11"},
    {"5.7", "0x18/26->8+"},
    {"5.8", "0x08/18->8+; 0x08/19->15+; 0x30/16->2"},
    {"5.12", "0x08/32->15+; 0x08/21->24+; 0x08/20->24+; early(24, 0, 5)"},
    {"5.14", "0x08/0->11+; 0x08/2->24+; 0x20/4->16+"},
    {"5.15", "0x08/76->24+; 0x08/114(s)->15+; 0x08/77->21+; 0x08/78->11+"},
    {"5.17", "0x08/84->24+; 0x08/87->21+"},
    {"6.2", "0x20/5->11+"},
    {"6.8", "0x30/16->2"},
    {"6.18", "airborne(32), reaction then replaced by 15"},
    {"7.13", "0x08/63(s4)->12+"},
    {"7.18", "0x08/105->8+; 0x08/107->15+"},
};
const char* const kRlCells[8][20] = {
    {"0.0", "0.1",  "0.2",  "0.3",  "0.4",  "-", "0.6",  "0.7",  "0.8", "0.9",
     "0.3", "0.11", "0.12", "0.13", "0.14", "-", "0.16", "0.17", "-",   "0.19"},
    {"1.0", "1.1",  "1.2",  "1.3",  "1.4",  "1.5",  "1.6",  "1.7",  "1.8",  "1.9",
     "1.3", "1.11", "1.12", "1.13", "1.14", "1.15", "1.16", "0.17", "1.18", "1.11"},
    {"0.0", "0.1",  "2.2",  "0.3",  "2.4",  "-",    "2.6",  "0.7",  "0.8", "0.9",
     "0.3", "2.11", "0.12", "0.13", "2.14", "2.15", "2.16", "0.17", "-",   "0.19"},
    {"1.0", "1.1",  "3.2",  "3.3",  "3.4",  "1.5",  "3.6",  "1.7",  "3.8",  "1.9",
     "3.3", "3.11", "3.12", "1.13", "3.14", "3.15", "3.16", "3.17", "3.18", "1.11"},
    {"0.13", "4.1",  "4.2",  "0.3",  "4.4",  "-",    "2.6",  "4.7", "4.8", "0.9",
     "0.3",  "0.11", "0.12", "0.13", "4.14", "4.15", "2.16", "-",   "-",   "0.19"},
    {"1.0", "5.1",  "3.2",  "5.3",  "5.4",  "5.5",  "3.6",  "5.7",  "5.8",  "1.9",
     "5.3", "3.11", "5.12", "1.13", "5.14", "5.15", "3.16", "5.17", "3.18", "1.11"},
    {"-", "-", "6.2", "-", "-", "-", "-", "-", "6.8",  "-",
     "-", "-", "-",   "-", "-", "-", "-", "-", "6.18", "-"},
    {"-", "-", "6.2", "-",    "-", "-", "-", "-", "6.8",  "-",
     "-", "-", "-",   "7.13", "-", "-", "-", "-", "7.18", "-"},
};

// One written step.
struct RlStep {
    enum Kind { kMatch, kEarly, kAttr22, kKind4, kHigh } kind = kMatch;
    uint8_t group = 0, id = 0;  // match rule
    uint8_t cls = 0, type = 0;  // early attack
    int16_t code = 0;
    bool plus = false;
    int strength = 0;  // 0 none, 1 (s), 2 (s4)
    int height = 0;    // high airborne
};

RlStep rlParse(const std::string& t) {
    RlStep st;
    int a = 0, b = 0, c = 0;
    if (std::sscanf(t.c_str(), "early(%d, %i, %d)", &a, &b, &c) == 3) {
        st.kind = RlStep::kEarly, st.code = int16_t(a), st.cls = uint8_t(b), st.type = uint8_t(c);
    } else if (t == "attr22") {
        st.kind = RlStep::kAttr22;
    } else if (std::sscanf(t.c_str(), "kind4(%d)", &a) == 1) {
        st.kind = RlStep::kKind4, st.code = int16_t(a);
    } else if (std::sscanf(t.c_str(), "airborne(%d), reaction then replaced by %d", &a, &b) == 2) {
        st.kind = RlStep::kHigh, st.height = a, st.code = int16_t(b);
    } else {
        const size_t arrow = t.find("->");
        EXPECT_EQ(std::sscanf(t.c_str(), "%x/%d", &a, &b), 2) << t;
        EXPECT_NE(arrow, std::string::npos) << t;
        st.group = uint8_t(a), st.id = uint8_t(b);
        st.strength = t.find("(s4)") != std::string::npos ? 2 : t.find("(s)") != std::string::npos;
        st.code = int16_t(std::atoi(t.c_str() + arrow + 2));
        st.plus = t.back() == '+';
    }
    return st;
}

std::vector<RlStep> rlSteps(const std::string& label) {
    std::vector<RlStep> v;
    for (const RlList& l : kRlLists) {
        if (label != l.label) continue;
        const std::string text = l.steps;
        for (size_t at = 0; at <= text.size();) {
            const size_t end = std::min(text.find("; ", at), text.size());
            v.push_back(rlParse(text.substr(at, end - at)));
            at = end + 2;
        }
    }
    EXPECT_FALSE(v.empty()) << label;
    return v;
}

// The strength bits a move is given to meet a step's condition.
uint8_t rlStrengthBits(const RlStep& st) {
    return st.strength == 2 ? 0x06 : 0x02;
}

// Whether step `j` fires for the opponent set up to meet step `k` (the move of a rule, the class
// and type of an early attack, or the state of the other steps, which no rule names).
bool rlFiresFor(const RlStep& j, const RlStep& k) {
    if (j.kind != k.kind) return false;
    switch (k.kind) {
        case RlStep::kMatch:
            return j.group == k.group && j.id == k.id &&
                   (j.strength != 2 || (rlStrengthBits(k) & 0x04));
        case RlStep::kEarly:
            return j.cls == k.cls && j.type == k.type;
        default:
            return true;
    }
}

constexpr uint8_t kRlOtherClass = 0x77;  // a move class that no step names
constexpr uint8_t kRlOtherId = 0xff;     // a move id that no rule names

// Every cell against its written list: for each step the opponent is set up to meet it, and the
// list answers the reaction of the first step that this set-up meets (that step itself unless an
// earlier rule names the same move), with the no-interrupt flag where the step sets it; an empty
// cell answers nothing.
TEST_F(CpuReactLists, EveryCellAnswersItsWrittenList) {
    place(-20, 20);
    for (int row = 0; row < 8; ++row)
        for (int ch = 0; ch < 20; ++ch) {
            const std::string label = kRlCells[row][ch];
            SCOPED_TRACE("row " + std::to_string(row) + ", character " + std::to_string(ch) +
                         ", list " + label);
            if (label == "-") {
                move(ch, 0x08, 0, true);
                EXPECT_EQ(cpu_react_list(me(), row, ch), 0);
                continue;
            }
            const std::vector<RlStep> steps = rlSteps(label);
            for (size_t k = 0; k < steps.size(); ++k) {
                const RlStep& st = steps[k];
                move(ch, 0xff, kRlOtherId, true);
                PlayerWork* o = opp();
                o->anim_hdr_a = kRlOtherClass;
                o->anim_pos = 0, o->anim_entry = 4;
                switch (st.kind) {
                    case RlStep::kMatch:
                        o->anim_hdr_b = uint8_t(st.group | rlStrengthBits(st));
                        o->anim_hdr2 = uint32_t(st.id) << 24;
                        break;
                    case RlStep::kEarly:
                        o->anim_hdr_a = st.cls, o->anim_hdr_b = st.type;
                        break;
                    case RlStep::kAttr22:
                        o->anim_hdr_a = 0x22;
                        break;
                    case RlStep::kKind4:
                        o->anim_hdr_a = 0x14, o->anim_hdr_b = 4;
                        break;
                    case RlStep::kHigh:  // rising high above the ground in a jump class
                        o->anim_hdr_a = 0x0e, o->y = (st.height + 40) << 16, o->vy = 2 << 16;
                        break;
                }
                size_t first = 0;
                while (!rlFiresFor(steps[first], st)) ++first;
                const RlStep& want = steps[first];
                const bool raised =
                    want.kind == RlStep::kMatch ? want.plus : want.kind != RlStep::kAttr22;
                cpu().reaction_raised = 0;
                cpu().reaction_code = -1;
                ASSERT_EQ(cpu_react_list(me(), row, ch), 1) << "step " << k;
                EXPECT_EQ(cpu().reaction_code, want.kind == RlStep::kAttr22 ? 5 : want.code)
                    << "step " << k;
                EXPECT_EQ(cpu().reaction_raised != 0, raised) << "step " << k;
            }
        }
}

// The other side of every cell: a move or early attack that only other lists name, set up as
// for their steps, is answered by none of this cell's steps.
TEST_F(CpuReactLists, EveryCellAnswersNothingForMovesOnlyOtherListsName) {
    place(-20, 20);
    std::vector<RlStep> all;
    for (const RlList& l : kRlLists)
        for (const RlStep& st : rlSteps(l.label))
            if (st.kind == RlStep::kMatch || st.kind == RlStep::kEarly) all.push_back(st);
    ASSERT_FALSE(all.empty());
    for (int row = 0; row < 8; ++row)
        for (int ch = 0; ch < 20; ++ch) {
            const std::string label = kRlCells[row][ch];
            if (label == "-") continue;
            SCOPED_TRACE("row " + std::to_string(row) + ", character " + std::to_string(ch) +
                         ", list " + label);
            const std::vector<RlStep> steps = rlSteps(label);
            for (const RlStep& st : all) {
                if (std::any_of(steps.begin(), steps.end(), [&](const RlStep& j) { return rlFiresFor(j, st); }))
                    continue;
                move(ch, 0xff, kRlOtherId, true);
                PlayerWork* o = opp();
                o->anim_hdr_a = kRlOtherClass;
                o->anim_pos = 0, o->anim_entry = 4;
                if (st.kind == RlStep::kMatch) {
                    o->anim_hdr_b = uint8_t(st.group | rlStrengthBits(st));
                    o->anim_hdr2 = uint32_t(st.id) << 24;
                } else {
                    o->anim_hdr_a = st.cls, o->anim_hdr_b = st.type;
                }
                cpu().reaction_code = -1;
                EXPECT_EQ(cpu_react_list(me(), row, ch), 0)
                    << (st.kind == RlStep::kMatch ? "move " : "early ") << int(st.group | st.cls) << "/"
                    << int(st.id | st.type);
            }
        }
}

}  // namespace
