// The shared reaction checks of the opponent-character routines on fixture records: the airborne
// opponent by height and move class, the walk-in by distance class, the idle and stance counts
// with their new thresholds, the 0x22 move class by direction and the far-range (4, 30) test.
#include <gtest/gtest.h>

#include "game/logic/cpu/cpu_reactions.h"
#include "game/logic/cpu/cpu_test_support.h"
#include "game/logic/runtime/random_stream.h"

namespace {

class CpuReactChecks : public cpu_test::CpuTest {
protected:
    // The opponent (character `ch`) standing still, no attack to handle, the idle count far from
    // its threshold.
    void quiet(int ch) {
        PlayerWork* o = opp();
        o->char_id = int16_t(ch);
        o->R_No[1] = o->R_No[2] = o->R_No[3] = 0;
        o->anim_hdr_a = o->anim_hdr_b = 0;
        o->anim_hdr2 = 0;
        o->y = o->vy = 0;
        o->edge_touch = 0;
        o->pos_old[0] = int16_t(o->x >> 16);
        cpu().opp_attack = 0;
        cpu().opp_attack_count = cpu().reacted_count = 3;
        cpu().react_setting = 200;
        cpu().stand_repeat_thr = 200;
        for (uint8_t& b : cpu().table_cooldown) b = 0;
    }
    int check(uint8_t base) {
        gs().reaction_mode = base;
        cpu().reaction_code = -1;
        cpu().reaction_raised = 0;
        return cpu_react_by_char(me());
    }
    // Places the fighters `distance` apart, the fighter on the left.
    void at(int distance) { place(-distance / 2, distance - distance / 2); }
};

// The index after which the next draw of a stream reads `value`.
uint16_t rcIndexBefore(const uint8_t* table, int entries, uint8_t value) {
    for (int i = 0; i < entries; ++i)
        if (table[(i + 1) % entries] == value) return uint16_t(i);
    ADD_FAILURE() << "no draw " << int(value);
    return 0;
}

TEST_F(CpuReactChecks, AirborneOpponentByHeightSpeedAndMoveClass) {
    // Opponent character 5 has no list in the not-attacking rows 0, 2 and 4, so the airborne
    // check decides alone. Levels 4, 5, 6 (distance classes 0-2) leave out falls at 16, 32, 64
    // pixels or lower.
    struct Case {
        int distance;
        uint8_t cls;
        int16_t y, vy;
        uint8_t edge, move_id;
        int16_t r1;
        int16_t code;  // -1: no reaction
        uint8_t raised;
    } cases[] = {
        {40, 0x0e, 10, 1, 0, 0, 0, 0x1003, 1},   // rising low: the jump classes answer at once
        {40, 0x14, 17, -1, 0, 0, 0, 0x1003, 1},  // falling above 16
        {40, 0x1a, 16, -1, 0, 0, 0, -1, 0},      // falling at 16
        {40, 0x0e, 40, 1, 0, 0, 1, -1, 0},       // in damage
        {40, 0x0e, 40, 1, 0, 0x21, 0, -1, 0},    // move id 0x21
        {40, 0x16, 40, 2, 0, 0, 0, 18, 0},       // the high classes
        {40, 0x1c, 40, 2, 0, 0, 0, 18, 0},
        {40, 0x10, 40, -2, 0, 0, 0, 18, 0},
        {40, 0x16, 31, 2, 0, 0, 0, -1, 0},  // below 32 and still rising
        {40, 0x16, 31, 0, 0, 0, 0, 18, 0},  // below 32 at the top of the jump
        {40, 0x30, 40, 2, 1, 0, 0, 18, 0},  // any class against a screen edge
        {40, 0x30, 40, 2, 0, 0, 0, -1, 0},
        {40, 0x16, 0, 0, 1, 0, 0, -1, 0},     // on the ground
        {100, 0x16, 32, -1, 0, 0, 0, -1, 0},  // level 5: falling at 32
        {100, 0x16, 33, -1, 0, 0, 0, 18, 0},
        {160, 0x1c, 64, -1, 0, 0, 0, -1, 0},  // level 6: falling at 64
        {160, 0x1c, 65, -1, 0, 0, 0, 18, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.distance << " " << int(c.cls) << " " << c.y << " " << c.vy);
        at(c.distance);
        quiet(5);
        PlayerWork* o = opp();
        o->anim_hdr_a = c.cls;
        o->y = c.y * 65536;
        o->vy = c.vy * 65536;
        o->edge_touch = c.edge;
        o->anim_hdr2 = uint32_t(c.move_id) << 24;
        o->R_No[1] = c.r1;
        EXPECT_EQ(check(4), c.code == -1 ? 0 : 1);
        if (c.code != -1) {
            EXPECT_EQ(cpu().reaction_code, c.code);
        }
        EXPECT_EQ(cpu().reaction_raised, c.raised);
    }
}

// The move-class test writes its reaction value before it looks at the class, so a failed test
// leaves its value behind without reporting a find; one that is never reached leaves nothing.
TEST_F(CpuReactChecks, AFailedMoveClassTestLeavesItsValueButFindsNothing) {
    struct Case {
        const char* name;
        uint8_t cls;
        int16_t y, vy;
        int16_t left;
    } cases[] = {
        {"both class tests fail high in the air", 0x30, 40, 2, 18},
        {"the jump classes fail on the ground", 0x16, 0, 0, 0x1003},
        {"the jump classes fail low and rising", 0x16, 31, 2, 0x1003},
        {"a low fall is left out before any test", 0x30, 16, -1, -1},
        {"the high classes find and overwrite", 0x16, 40, 2, 18},
        {"the jump classes find at once", 0x0e, 40, 2, 0x1003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at(40);
        quiet(5);
        opp()->anim_hdr_a = c.cls;
        opp()->y = c.y * 65536;
        opp()->vy = c.vy * 65536;
        const bool found = c.cls != 0x30 && c.y >= 32;
        EXPECT_EQ(check(4), found ? 1 : 0);
        EXPECT_EQ(gs().reaction_seen, found ? 1 : 0);
        EXPECT_EQ(cpu().reaction_code, c.left);
    }
}

TEST_F(CpuReactChecks, AirborneSkipByteCountsDownForItsClass) {
    at(100);  // class 1
    quiet(5);
    opp()->anim_hdr_a = 0x16;
    opp()->y = 80 * 65536;
    cpu().table_cooldown[1] = 2;
    cpu().table_cooldown[0] = 5;
    EXPECT_EQ(check(4), 0);
    EXPECT_EQ(cpu().table_cooldown[1], 1);
    EXPECT_EQ(cpu().table_cooldown[0], 5) << "only the current class";
    EXPECT_EQ(check(4), 0);
    EXPECT_EQ(cpu().table_cooldown[1], 0);
    EXPECT_EQ(check(4), 1);
    EXPECT_EQ(cpu().reaction_code, 18);
}

TEST_F(CpuReactChecks, WalkInOnlyAtTheTwoNearClassesAndTowardTheFighter) {
    // The opponent (player 2, on the right) holds its lever toward the fighter: left.
    struct Case {
        int distance;
        uint16_t lever;
        int16_t y, r1;
        uint8_t game_on;
        int raised;
    } cases[] = {
        {40, 0x4, 0, 0, 1, 1},  {100, 0x4, 0, 0, 1, 1}, {160, 0x4, 0, 0, 1, 0},
        {300, 0x4, 0, 0, 1, 0}, {40, 0x8, 0, 0, 1, 0},  {40, 0x6, 0, 0, 1, 1},
        {40, 0x4, 10, 0, 1, 0}, {40, 0x4, 0, 4, 1, 0},  {40, 0x4, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " " << c.lever << " " << c.y);
        at(c.distance);
        quiet(4);
        gs().game_on = c.game_on;
        gs().p2sw = c.lever;
        gs().p1sw = 0;
        opp()->y = c.y * 65536;
        opp()->R_No[1] = c.r1;
        gs().random_index_128 =
            rcIndexBefore(random_table_128, 128, 0);  // a draw every chance passes
        cpu().reaction_code = -1;
        cpu().reaction_raised = 0;
        gs().reaction_seen = 0;
        EXPECT_EQ(cpu_react_chance_standing(me(), opp()), c.raised);
        EXPECT_EQ(cpu().reaction_raised, c.raised);
        if (c.raised) {
            EXPECT_EQ(cpu().reaction_code, 25);
        }
    }
}

TEST_F(CpuReactChecks, IdleCountsCallsAndDrawsItsNextWaitFromTheClassRow) {
    // Idle waits by distance class, picked by the 64-entry draw AND 7.
    const uint8_t rows[4][8] = {{3, 4, 4, 5, 5, 5, 6, 6},
                                {4, 4, 5, 5, 5, 6, 6, 7},
                                {7, 7, 8, 9, 10, 20, 30, 30},
                                {10, 12, 14, 15, 20, 30, 40, 50}};
    const int distances[4] = {40, 100, 160, 300};
    for (int cls = 0; cls < 4; ++cls) {
        for (uint8_t draw : {uint8_t(1), uint8_t(6), uint8_t(15)}) {
            SCOPED_TRACE(testing::Message() << cls << " " << int(draw));
            at(distances[cls]);
            quiet(5);
            cpu().idle_count = 0;
            cpu().react_setting = 3;
            EXPECT_EQ(check(4), 0);
            EXPECT_EQ(check(4), 0);
            gs().random_index_64 = rcIndexBefore(random_table_64, 64, draw);
            EXPECT_EQ(check(4), 1) << "the third call reaches the wait";
            EXPECT_EQ(cpu().reaction_code, 0x1009);
            EXPECT_EQ(cpu().react_setting, rows[cls][draw & 7]);
        }
    }
    // No count while the opponent attacks or is not free.
    at(40);
    quiet(5);
    cpu().idle_count = 0;
    cpu().react_setting = 1;
    cpu().opp_attack = 1;
    EXPECT_EQ(check(4), 0);
    cpu().opp_attack = 0;
    opp()->R_No[1] = 2;
    EXPECT_EQ(check(4), 0);
    EXPECT_EQ(cpu().idle_count, 0);
}

TEST_F(CpuReactChecks, StanceCountsWhileTheOpponentStandsInItsClassesAndRestartsWhenItMoves) {
    // Stance waits of skill class 0, picked by the 64-entry draw AND 7.
    const uint8_t row0[8] = {40, 60, 80, 90, 120, 150, 180, 200};
    at(40);
    quiet(5);
    opp()->anim_hdr_a = 0x21;
    cpu().stand_repeat_count = 0;
    cpu().stand_repeat_thr = 0;  // as the round set-up leaves it: the first call answers
    gs().random_index_64 = rcIndexBefore(random_table_64, 64, 3);
    EXPECT_EQ(check(4), 1);
    EXPECT_EQ(cpu().reaction_code, 29);
    EXPECT_EQ(cpu().stand_repeat_thr, row0[3]);
    // Counted per call; a move out of the classes restarts the count.
    cpu().stand_repeat_count = 0;
    cpu().stand_repeat_thr = 3;
    opp()->anim_hdr_a = 0x20;
    EXPECT_EQ(check(4), 0);
    EXPECT_EQ(check(4), 0);
    opp()->anim_hdr_a = 0x02;
    EXPECT_EQ(check(4), 0);
    EXPECT_EQ(cpu().stand_repeat_count, 0);
    opp()->anim_hdr_a = 0x20;
    EXPECT_EQ(check(4), 0);
    EXPECT_EQ(check(4), 0);
    gs().random_index_64 = rcIndexBefore(random_table_64, 64, 14);
    EXPECT_EQ(check(4), 1);
    EXPECT_EQ(cpu().stand_repeat_thr, row0[14 & 7]);
    // Level 6 runs no stance check: the count stays.
    at(160);
    cpu().stand_repeat_count = 2;
    cpu().stand_repeat_thr = 3;
    EXPECT_EQ(check(4), 0);
    EXPECT_EQ(cpu().stand_repeat_count, 2);
}

TEST_F(CpuReactChecks, ClassTwentyTwoAnswersByTheOpponentsDirection) {
    // List 0 of opponent character 1 ends with the 0x22 check; it needs no attack.
    at(40);
    struct Case {
        int old_dx;  // the opponent's x at the start of the frame, relative to now
        int16_t code;
    } cases[] = {{0, 5}, {+3, 5}, {-3, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old_dx);
        quiet(1);
        opp()->anim_hdr_a = 0x22;
        // The opponent stands on the right: a smaller x at the start means it moved away.
        opp()->pos_old[0] = int16_t((opp()->x >> 16) + c.old_dx);
        EXPECT_EQ(check(4), 1);
        EXPECT_EQ(cpu().reaction_code, c.code);
    }
}

TEST_F(CpuReactChecks, FarThrowTestByOpponentCharacter) {
    // Level 7: rows 6 and 7 are empty against characters 0, 4 and 6; the opponent in (4, 30).
    at(300);
    for (int ch : {0, 4, 6}) {
        for (uint8_t attacking : {uint8_t(0), uint8_t(1)}) {
            SCOPED_TRACE(testing::Message() << ch << " " << int(attacking));
            quiet(ch);
            opp()->R_No[1] = 4;
            opp()->R_No[2] = 30;
            cpu().opp_attack = attacking;
            const int raised = check(4);
            EXPECT_EQ(raised, ch == 4 ? 1 : 0);
            if (raised) {
                EXPECT_EQ(cpu().reaction_code, 0x1009);
            }
        }
    }
}

}  // namespace
