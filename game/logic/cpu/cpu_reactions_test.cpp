// The reaction pick, the watch, the counter trigger and the projectile answer on fixture records:
// which tactic state a reaction code leads to, the table layout's bounds, the rows of the pick,
// and the level tables the reactions read.
#include <gtest/gtest.h>

#include "game/logic/cpu/cpu_level.h"
#include "game/logic/cpu/cpu_reactions.h"
#include "game/logic/cpu/cpu_test_support.h"

namespace {

class CpuReactions : public cpu_test::CpuTest {};

TEST_F(CpuReactions, ClassThreeHoldsSixteenCodesAndNoCodeBeyondThirtyOne) {
    for (int ch = 0; ch < 20; ++ch)
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 16; ++col) {
                for (int code = 16; code < 40; ++code)
                    EXPECT_EQ(cpu_reaction_table(3, ch, code, row, col), 255) << ch << " " << code;
                for (int cls = 0; cls < 3; ++cls)
                    for (int code : {32, 33, 40, 0xfff})
                        EXPECT_EQ(cpu_reaction_table(cls, ch, code, row, col), 255);
                // Out-of-layout indexes read none instead of another character's block.
                EXPECT_EQ(cpu_reaction_table(0, ch, 0, 4, col), 255);
                EXPECT_EQ(cpu_reaction_table(0, ch, 0, row, 16), 255);
            }
}

TEST_F(CpuReactions, PickRowStaysInTheCodesBlock) {
    // Clock -> (8-row row from the 8b thresholds, 4-row row): the flagged row is halved.
    struct Case {
        int16_t clock;
        int flagged;
        int plain;
    };
    const Case cases[] = {{500, 0, 0}, {600, 0, 0}, {640, 1, 1}, {700, 1, 1},
                          {760, 2, 2}, {820, 2, 2}, {900, 3, 3}, {1000, 3, 3}};
    for (const Case& k : cases) {
        gs().cpu_rank = k.clock;
        EXPECT_EQ(cpu_reaction_row(me(), 1), k.flagged) << k.clock;
        EXPECT_EQ(gs().level_row, k.flagged);
        EXPECT_EQ(cpu_reaction_row(me(), 0), k.plain) << k.clock;
    }
    gs().stage_mode = 2;
    EXPECT_EQ(cpu_reaction_row(me(), 1), 3);
    EXPECT_EQ(cpu_reaction_row(me(), 0), 3);
}

TEST_F(CpuReactions, NoTacticClearsTheFlagsAndCoolsTheClass) {
    place(-150, 150);  // distance 300: class 3
    CpuWork& c = cpu();
    c.dist_class = 3;
    c.reaction_code = 20;  // beyond class 3's sixteen codes
    c.reaction_raised = 1;
    c.counter_armed = 1;
    c.cpu_state[0] = 2;
    EXPECT_EQ(cpu_reaction_pick(me()), -1);
    EXPECT_EQ(c.reaction_raised, 0);
    EXPECT_EQ(c.counter_armed, 0);
    EXPECT_EQ(c.table_cooldown[3], 120);
    EXPECT_EQ(c.cpu_state[0], 2);  // the tactic goes on
}

TEST_F(CpuReactions, CodesTwentyFiveAndNineteenStartAtOnceOthersWait) {
    struct Case {
        int16_t code;
        uint8_t state;
    };
    const Case cases[] = {{25, 6}, {19, 6}, {0, 5}, {0x1003, 5}};
    for (const Case& k : cases) {
        CpuWork& c = cpu();
        // Some columns of a row hold no tactic (255): draw again until one does.
        int picked = -1;
        for (int draw = 0; draw < 32 && picked != 1; ++draw) {
            c = CpuWork{};
            const int16_t near[3] = {51, 123, 187}, far[3] = {51, 155, 219};
            for (int i = 0; i < 3; ++i) c.near_thr[i] = near[i], c.far_thr[i] = far[i];
            refresh();
            c.reaction_code = k.code;
            c.opp_attack_count = 7;
            c.reacted_count = 2;
            c.tactic_carry = 9;
            c.cpu_step[0] = 4;
            picked = cpu_reaction_pick(me());
        }
        ASSERT_EQ(picked, 1) << k.code;
        EXPECT_EQ(c.cpu_state[0], k.state) << k.code;
        EXPECT_EQ(c.reacted_count, 7);
        EXPECT_EQ(c.tactic_carry, 0);
        EXPECT_EQ(c.counter_armed, 1);
        EXPECT_EQ(c.table_cooldown[c.dist_class], 0);
        if (k.state == 6) { EXPECT_EQ(c.cpu_step[0], 0); }
        if (k.state == 5) { EXPECT_GT(c.timer, 0); }
    }
}

TEST_F(CpuReactions, CodeThirtyTwoIsPickedAsTwentyEight) {
    cpu().reaction_code = 32;
    cpu_reaction_pick(me());
    EXPECT_EQ(cpu().reaction_code, 28);
}

TEST_F(CpuReactions, CodesElevenAndThirtyTakeTheFarClass) {
    // Character 0: near 51, 123, 187 and far 51, 155, 219. At 140 the near class is 2, the far 1.
    for (int16_t code : {11, 30, 0}) {
        CpuWork& c = cpu();
        const int16_t far[3] = {51, 155, 219};
        for (int i = 0; i < 3; ++i) c.far_thr[i] = far[i];
        place(-70, 70);
        ASSERT_EQ(c.dist_class, 2);
        c.reaction_code = code;
        cpu_reaction_pick(me());
        EXPECT_EQ(c.dist_class, code == 0 ? 2 : 1) << code;
    }
}

TEST_F(CpuReactions, ColumnTakesTheLowVitalityHalf) {
    struct Case {
        int16_t own, opp;
        bool high;
    };
    const Case cases[] = {{160, 160, false}, {48, 160, true}, {160, 48, true}, {49, 49, false}};
    for (const Case& k : cases) {
        me()->vitality = k.own;
        opp()->vitality = k.opp;
        for (int i = 0; i < 32; ++i) {
            const int col = cpu_reaction_column(me());
            EXPECT_EQ(col & ~15, 0);
            if (k.high) { EXPECT_NE(col & 8, 0); }
            EXPECT_EQ(col & 7, gs().last_random & 7);
        }
    }
}

TEST_F(CpuReactions, SituationAddsVitalityRoundsAndTimer) {
    struct Case {
        int16_t vitality;
        uint8_t wins_own, wins_opp;
        int16_t timer;
        int expect;
    };
    const Case cases[] = {{160, 0, 0, 99, 0}, {48, 0, 0, 99, 1}, {49, 0, 1, 99, 2},
                          {160, 1, 1, 14, 1}, {10, 0, 1, 5, 4}, {160, 1, 0, 15, 0}};
    for (const Case& k : cases) {
        me()->vitality = k.vitality;
        gs().round_wins[0] = k.wins_own;
        gs().round_wins[1] = k.wins_opp;
        gs().round_timer = k.timer;
        EXPECT_EQ(cpu_situation(me()), k.expect) << k.vitality << " " << k.timer;
    }
}

TEST_F(CpuReactions, StandingChanceByLevelRow) {
    // Difficulty 2 moves no row: the 8-row thresholds 541, 601, ... 901 give rows 0-7.
    const int16_t clocks[8] = {481, 600, 660, 720, 780, 840, 900, 1000};
    const uint8_t chance[8] = {2, 4, 6, 10, 16, 24, 26, 29};
    for (int i = 0; i < 8; ++i) {
        gs().cpu_rank = clocks[i];
        EXPECT_EQ(cpu_standing_chance(me()), chance[i]) << clocks[i];
    }
}

TEST_F(CpuReactions, EffectKindsBySubKind) {
    const int none = 255;
    const int cases[][2] = {{0, 0},     {3, 0},     {4, 1},     {7, 1},   {8, 2},   {11, 2},
                            {12, 0},    {15, 0},    {16, none}, {19, none}, {20, 3}, {23, 3},
                            {24, none}, {39, none}, {40, 0},    {43, 0},  {44, none}, {47, none},
                            {48, 0},    {51, 0},    {52, 2},    {53, 1},  {56, 1},  {57, 0},
                            {76, 0},    {77, none}, {80, none}, {81, 0},  {83, 0},  {84, none},
                            {86, none}, {87, 0},    {99, 0}};
    for (const auto& k : cases) EXPECT_EQ(cpu_projectile_kind(k[0]), k[1]) << k[0];
}

TEST_F(CpuReactions, GivenLevelRowsAndNoRowWeakerThanTheOneBelow) {
    const uint8_t skip0[10] = {28, 30, 31, 31, 31, 31, 31, 31, 31, 31};
    const uint8_t stance0[8] = {4, 4, 8, 15, 20, 24, 30, 31};
    const uint8_t mash0[18] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16};
    const uint8_t air0[8] = {4, 10, 12, 14, 16, 18, 20, 24};
    const uint8_t air_other[8] = {4, 8, 10, 12, 14, 16, 18, 22};
    for (int r = 0; r < 10; ++r) EXPECT_EQ(cpu_projectile_skip_table(0, r), skip0[r]);
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(cpu_stance_chance_table(0, r), stance0[r]);
        EXPECT_EQ(cpu_air_flag_table(0, r), air0[r]);
        for (int ch = 1; ch < 20; ++ch) EXPECT_EQ(cpu_air_flag_table(ch, r), air_other[r]);
    }
    for (int r = 0; r < 18; ++r) EXPECT_EQ(cpu_mash_chance_table(0, r), mash0[r]);
    // A higher row answers, guards and mashes at least as readily, and mashes at least as fast.
    for (int ch = 0; ch < 20; ++ch) {
        for (int r = 1; r < 10; ++r)
            EXPECT_GE(cpu_projectile_skip_table(ch, r), cpu_projectile_skip_table(ch, r - 1));
        for (int r = 1; r < 8; ++r) {
            EXPECT_GE(cpu_stance_chance_table(ch, r), cpu_stance_chance_table(ch, r - 1));
            EXPECT_GE(cpu_air_flag_table(ch, r), cpu_air_flag_table(ch, r - 1));
            EXPECT_GE(cpu_standing_chance_table(r), cpu_standing_chance_table(r - 1));
        }
        for (int r = 1; r < 18; ++r)
            EXPECT_GE(cpu_mash_chance_table(ch, r), cpu_mash_chance_table(ch, r - 1));
    }
    for (int r = 1; r < 8; ++r)
        for (int col = 0; col < 8; ++col) {
            EXPECT_LE(cpu_mash13_table(r, col), cpu_mash13_table(r - 1, col));
            EXPECT_LE(cpu_air_mash_table(r, col), cpu_air_mash_table(r - 1, col));
        }
    // The holding bursts' given rows are not ordered column by column: their mean pace is.
    auto sum15 = [](int r) {
        int s = 0;
        for (int col = 0; col < 8; ++col) s += cpu_mash15_table(r, col);
        return s;
    };
    const uint8_t mash15_1[8] = {26, 26, 26, 26, 26, 10, 10, 10};
    for (int col = 0; col < 8; ++col) EXPECT_EQ(cpu_mash15_table(1, col), mash15_1[col]);
    for (int r = 1; r < 4; ++r) EXPECT_LT(sum15(r), sum15(r - 1));
}

TEST_F(CpuReactions, WatchStaysOffWhileRaisedOrSilenced) {
    // An airborne opponent would move the watch to state 14.
    opp()->R_No[1] = 1;
    opp()->R_No[2] = 14;
    opp()->y = 40 * 65536;
    for (int k = 0; k < 2; ++k) {
        cpu().reaction_raised = k == 0 ? 1 : 0;
        cpu().no_reaction = k == 1 ? 1 : 0;
        cpu().cpu_state[0] = 2;
        EXPECT_EQ(cpu_reaction_check(me()), 0);
        EXPECT_EQ(cpu().cpu_state[0], 2);
    }
    cpu().no_reaction = 0;
    EXPECT_NE(cpu_reaction_check(me()), 0);
    EXPECT_EQ(cpu().cpu_state[0], 14);
    EXPECT_EQ(cpu().reaction_code, 0);
}

TEST_F(CpuReactions, AttackCounteredOnceAndOnlyWithinReach) {
    CpuWork& c = cpu();
    c.opp_attack = 1;
    c.opp_attack_count = 3;
    c.answered_count = 3;
    EXPECT_EQ(cpu_counter_trigger(me()), 0);  // already answered
    c.answered_count = 2;
    opp()->anim_hdr2 = 4;  // reach 32 pixels
    c.reach_extra = 56;
    place(-50, 50);  // 100 > 32 + 56
    EXPECT_EQ(cpu_counter_trigger(me()), 0);
    EXPECT_EQ(c.answered_count, 2);
    place(-40, 40);  // 80: within reach
    // Within reach each attack is either answered (the answer or the counter state) or let
    // through by the draw on the answer table, and then not looked at again. Over enough draws
    // both happen.
    int answered = 0, letThrough = 0;
    for (int tries = 0; tries < 256 && !(answered && letThrough); ++tries) {
        c.opp_attack = 1;
        c.opp_attack_count = 3;
        c.answered_count = 2;
        c.cpu_state[0] = 2;
        if (cpu_counter_trigger(me())) {
            ++answered;
            EXPECT_TRUE(c.cpu_state[0] == 7 || c.cpu_state[0] == 12) << c.cpu_state[0];
        } else {
            ++letThrough;
            EXPECT_EQ(c.answered_count, 3);  // let through, and not again
            EXPECT_EQ(c.cpu_state[0], 2);
            EXPECT_EQ(cpu_counter_trigger(me()), 0);
        }
    }
    EXPECT_GT(answered, 0);
    EXPECT_GT(letThrough, 0);
}

TEST_F(CpuReactions, ProjectileAnswerWaitsOutItsCooldownAndState8) {
    CpuWork& c = cpu();
    c.proj_cooldown = 2;
    EXPECT_EQ(cpu_projectile_answer(me()), 0);
    EXPECT_EQ(c.proj_cooldown, 1);
    EXPECT_EQ(cpu_projectile_answer(me()), 0);
    EXPECT_EQ(c.proj_cooldown, 0);
    c.cpu_state[0] = 8;
    EXPECT_EQ(cpu_projectile_answer(me()), 0);
}

TEST_F(CpuReactions, TrackedEffectDroppedWhenFreedOrReused) {
    ObjWork a{}, other{};
    a.active = 1;
    a.number = 13;
    a.owner = opp();
    struct Case {
        uint8_t active;
        int16_t number;
        ObjWork* owner;
        bool kept;
    };
    const Case cases[] = {{1, 13, opp(), true}, {0, 13, opp(), false}, {1, 14, opp(), false},
                          {1, 13, &other, false}};
    for (const Case& k : cases) {
        CpuWork& c = cpu();
        c.tracked_obj = &a;
        c.tracked_no = 13;
        c.tracked_owner = opp();
        a.active = k.active;
        a.number = k.number;
        a.owner = k.owner;
        EXPECT_EQ(cpu_tracked_effect(me()) != nullptr, k.kept);
        EXPECT_EQ(c.tracked_obj != nullptr, k.kept);
    }
}

TEST_F(CpuReactions, ProjectileAnswerKeepsOnlyEffectsComingAtTheFighter) {
    // Fighter 0 at -50 with the opponent on its right: an effect of the opponent's side, moving
    // left (facing 0), in flight (R_No[0] 1), in front of the fighter, answered when close.
    struct Case {
        const char* name;
        int16_t side, r0, r1;
        uint8_t facing, data_no, sub_kind;
        int x;
        bool kept;
    };
    const Case cases[] = {
        {"coming", 1, 1, 0, 0, 0, 0, 0, true},      {"listed sub-kind", 1, 1, 0, 0, 0, 13, 0, false},
        {"own side's", 0, 1, 0, 0, 0, 0, 0, false}, {"not in flight", 1, 2, 0, 0, 0, 0, 0, false},
        {"ending", 1, 1, 2, 0, 0, 0, 0, false},     {"moving away", 1, 1, 0, 1, 0, 0, 0, false},
        {"behind", 1, 1, 0, 0, 0, 0, -80, false},   {"index byte 2", 1, 1, 0, 0, 2, 0, 0, false},
        {"other sub-kind", 1, 1, 0, 0, 0, 20, 0, true},
    };
    const int16_t slot = 5;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (int16_t& l : opp()->links) l = -1;
        for (int16_t& l : me()->links) l = -1;
        opp()->links[3] = slot;
        ObjWork& e = gs().effect_pool[slot];
        e = ObjWork{};
        e.active = 1;
        e.number = 7;
        e.owner = opp();
        e.side = k.side;
        e.R_No[0] = k.r0;
        e.R_No[1] = k.r1;
        e.facing = k.facing;
        e.data_no = k.data_no;
        e.sub_kind = k.sub_kind;
        e.x = k.x * 65536;
        EXPECT_EQ(cpu_incoming_effect(me(), 3) != nullptr, k.kept);
        bool answered = false;
        for (int tries = 0; tries < 16 && !answered; ++tries) {
            CpuWork& c = cpu();
            c.cpu_state[0] = 2;
            c.proj_cooldown = 0;
            c.tracked_obj = nullptr;
            answered = cpu_projectile_answer(me()) != 0;
            if (!k.kept) {
                EXPECT_FALSE(answered);
                EXPECT_EQ(c.proj_cooldown, 0);
                EXPECT_EQ(c.cpu_state[0], 2);
            } else if (!answered) {
                EXPECT_EQ(c.proj_cooldown, 60);  // let through this time
            }
        }
        if (!k.kept) continue;
        ASSERT_TRUE(answered);
        // 50 pixels at 4.5 a frame is near: no counter at this difficulty, so the pass state.
        EXPECT_EQ(cpu().cpu_state[0], 9);
        EXPECT_EQ(cpu().tracked_obj, &e);
        EXPECT_EQ(cpu_tracked_effect(me()), &e);
        EXPECT_EQ(cpu_find_projectile(me()), 11);
    }
}

}  // namespace

// The opponent's effects are looked for in the opponent's list and then in the fighter's own
// list (an effect of the opponent's side linked to the fighter); an own-side effect in the own
// list is not one.
TEST_F(CpuReactions, ProjectileLookupFallsBackToTheOwnList) {
    const int16_t slot = 6;
    struct Case {
        const char* name;
        int16_t side;
        bool kept;
    };
    const Case cases[] = {{"opponent's effect in the own list", 1, true},
                          {"own effect in the own list", 0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (int16_t& l : opp()->links) l = -1;
        for (int16_t& l : me()->links) l = -1;
        me()->links[2] = slot;
        ObjWork& e = gs().effect_pool[slot];
        e = ObjWork{};
        e.active = 1;
        e.number = 7;
        e.owner = opp();
        e.side = k.side;
        e.R_No[0] = 1;
        e.facing = 0;  // moving left, at the fighter at -50
        e.x = 0;
        EXPECT_EQ(cpu_incoming_effect(me(), 2) == &e, k.kept);
        cpu().tracked_obj = nullptr;
        // 50 pixels at 4.5 a frame: 11 frames away.
        EXPECT_EQ(cpu_find_projectile(me()), k.kept ? 11 : 0);
        EXPECT_EQ(cpu().tracked_obj, k.kept ? &e : nullptr);
        bool answered = false;
        for (int tries = 0; tries < 16 && !answered; ++tries) {
            cpu().cpu_state[0] = 2;
            cpu().proj_cooldown = 0;
            answered = cpu_projectile_answer(me()) != 0;
        }
        EXPECT_EQ(answered, k.kept);
        EXPECT_EQ(cpu().cpu_state[0], k.kept ? 9 : 2);
    }
}
