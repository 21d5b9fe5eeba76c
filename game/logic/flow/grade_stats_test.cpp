// Battle statistics: counters and their limits, the conditions under which they count, the
// threshold tables behind the four sub-scores, the round tally, the rank of a sum and the rank
// bonus, and the hit check's hooks counting into the records.
#include "game/logic/flow/grade_stats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "game/logic/fighters/damage_react.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_work.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/battle_bytes.h"
#include "game/logic/flow/flow_bytes.h"

namespace {

class GradeStatsTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        std::memset(grade_stats, 0, sizeof grade_stats);
        std::memset(grade_level, 0, sizeof grade_level);
        std::memset(score_work, 0, sizeof score_work);
        std::memset(score_total, 0, sizeof score_total);
        std::memset(special_match, 0, sizeof special_match);
        for (PlayerWork& p : player_work) p = PlayerWork{};
        player_work[1].number = 1;
        grade_on = 1;
        versus_flag = 0;
        pl_phase = 1;
        round_decided = 0;
        round_winner = 0;
        finish_flags = 0;
        side_art[0] = side_art[1] = 0;
        for (auto& kind : grade_stats)
            for (GradeStats& r : kind)
                for (uint32_t i = 0; i < 3; ++i) r.count[kGradeReaction + i] = -1;  // none
    }
    static int16_t* rec(uint32_t side) { return grade_stats[0][side].count; }
};

TEST_F(GradeStatsTest, CountersStopAtTheirLimits) {
    struct Case {
        const char* name;
        std::function<void()> count;
        uint32_t word;
        int16_t limit;
    };
    PlayerWork* p = &player_work[0];
    const std::vector<Case> cases = {
        {"08", [&] { grade_count_08(p); }, kGradeDizzy, 4},
        {"1e", [&] { grade_count_1e(p); }, kGradeRising, 12},
        {"20", [&] { grade_count_20(p); }, kGradeChain, 24},
        {"22", [&] { grade_count_22(p); }, kGradeThrow, 12},
        {"24", [&] { grade_count_24(p); }, kGradeClash, 16},
        {"26", [&] { grade_count_26(p); }, kGradeQuickStand, 6},
        {"28", [&] { grade_count_28(p); }, kGradePowerUp, 3},
        {"recovery", [&] { grade_count_recovery(p); }, kGradeRecovery, 36},
        {"stuns", [] { grade_count_stun(0); }, kGradeStuns, 10},
        {"defence kind 0", [] { grade_count_defence(0, 0); }, kGradeDefence, 15},
        {"2e", [] { grade_add_2e(0, 2); }, kGradeArt, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        for (int i = 0; i < 60; ++i) c.count();
        EXPECT_EQ(rec(0)[c.word], c.limit);
        EXPECT_EQ(rec(1)[c.word], 0);  // the other side untouched
    }
}

TEST_F(GradeStatsTest, CountingFollowsTheRoundPhaseTheDecisionAndTheSwitch) {
    ObjWork effect{};
    effect.owner = &player_work[1];
    grade_count_hit(&effect);  // an effect counts for its owner
    grade_count_attack(&player_work[0]);
    EXPECT_EQ(rec(1)[kGradeHits], 1);
    EXPECT_EQ(rec(0)[kGradeAttacks], 1);
    pl_phase = 0;  // before the fight: hits and attacks are not counted
    grade_count_hit(&player_work[0]);
    grade_count_attack(&player_work[0]);
    EXPECT_EQ(rec(0)[kGradeHits], 0);
    EXPECT_EQ(rec(0)[kGradeAttacks], 1);
    round_decided = 1;
    grade_count_28(&player_work[0]);
    EXPECT_EQ(rec(0)[kGradePowerUp], 0);
    round_decided = 0;
    grade_on = 0;
    grade_count_28(&player_work[0]);
    EXPECT_EQ(rec(0)[kGradePowerUp], 0);
    // The versus record is a record of its own.
    grade_on = 1;
    versus_flag = 1;
    grade_count_28(&player_work[0]);
    EXPECT_EQ(grade_stats[1][0].count[kGradePowerUp], 1);
    EXPECT_EQ(rec(0)[kGradePowerUp], 0);
}

TEST_F(GradeStatsTest, ThresholdTablesCountThresholdsAtOrBelowTheValue) {
    static const int16_t th[] = {1, 3, 6};
    static const int16_t pts[] = {0, 40, 50, 60};
    const int32_t values[][2] = {{-5, 0}, {0, 0},  {1, 40}, {2, 40},
                                 {3, 50}, {5, 50}, {6, 60}, {900, 60}};
    for (const auto& v : values) EXPECT_EQ(grade_table(th, 3, pts, v[0]), v[1]) << v[0];
}

TEST_F(GradeStatsTest, OffenceOfAPerfectHitRate) {
    rec(0)[kGradeHits] = 10;
    rec(0)[kGradeAttacks] = 10;
    // e = 100 -> P1 360; h = 100 -> x = 360; the opponent received nothing: r = 0 -> P2 2.
    EXPECT_EQ(grade_score_offence(0), 360 * 2 / 32);
    // Every attack the opponent received was of the counted kind: r = 100 -> P2 64.
    rec(1)[kGradeReceived] = 4;
    rec(1)[kGradeReceivedCounted] = 4;
    EXPECT_EQ(grade_score_offence(0), 360 * 64 / 32);
    // Dizzies and the longest combo add their tables: 3 -> 145, combo 10 -> 140.
    rec(0)[kGradeDizzy] = 3;
    rec(0)[kGradeCombo] = 10;
    EXPECT_EQ(grade_score_offence(0), 360 * 64 / 32 + 145 + 140);
}

TEST_F(GradeStatsTest, ARoundWithoutAttacks) {
    EXPECT_EQ(grade_score_offence(0), 0);
    // D1 of 0 -> 10; D2 of 0 -> 10, doubled as the opponent never attacked.
    EXPECT_EQ(grade_score_defence(0, 0), 30);
    // The winner adds D3 of the vitality left: 160 -> 160.
    rec(0)[kGradeVitalLeft] = 160;
    EXPECT_EQ(grade_score_defence(0, 1), 30 + 160);
    // Vitality 0 reads D3's first entry, 60.
    rec(0)[kGradeVitalLeft] = 0;
    EXPECT_EQ(grade_score_defence(0, 1), 30 + 60);
}

TEST_F(GradeStatsTest, TechniqueAndFinishByTheirTables) {
    struct Case {
        const char* name;
        uint32_t word;
        int16_t value;
        int32_t technique_add;
    };
    const Case cases[] = {
        {"first attack", kGradeFirstAttack, 1, 100},
        {"rising 4", kGradeRising, 4, 70},
        {"rising 12", kGradeRising, 12, 0},
        {"chain 24", kGradeChain, 24, 140},
        {"throw 6", kGradeThrow, 6, 60},
        {"clash 16", kGradeClash, 16, 140},
        {"quick stand 6", kGradeQuickStand, 6, 60},
        {"power-up 3", kGradePowerUp, 3, 55},
        {"stuns 10", kGradeStuns, 10, 100},
        {"recovery 36", kGradeRecovery, 36, 100},
        {"art 5", kGradeArt, 5, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        rec(0)[kGradeReaction] = rec(0)[kGradeReaction + 1] = rec(0)[kGradeReaction + 2] = -1;
        const int32_t base = grade_score_technique(0);
        EXPECT_EQ(base, 0);
        rec(0)[c.word] = c.value;
        EXPECT_EQ(grade_score_technique(0), c.technique_add);
    }
    // The art table follows the chosen type: type 2 gives 100 for 5.
    clear();
    rec(0)[kGradeArt] = 5;
    side_art[0] = 2;
    EXPECT_EQ(grade_score_technique(0), 100);

    // Finish: the winner's lead and finish kind, then move uses and the reactions (-1 none).
    clear();
    for (uint32_t i = 0; i < 3; ++i) rec(0)[kGradeReaction + i] = -1;
    EXPECT_EQ(grade_score_finish(0, 0), 100);  // O3 of 0 uses
    rec(0)[kGradeVitalLead] = 160;
    rec(0)[kGradeFinishKind] = 3;
    EXPECT_EQ(grade_score_finish(0, 1), 100 + 300 + 160);
    EXPECT_EQ(grade_score_finish(0, 0), 100);
    rec(0)[kGradeReaction] = 0;  // a reaction value of 0 reads its first entry
    EXPECT_EQ(grade_score_finish(0, 0), 100 + 120);
}

TEST_F(GradeStatsTest, FinishKindsFromTheFinishFlags) {
    const uint16_t flags[][2] = {{0, 0}, {0x8201, 0}, {0x2c, 1}, {0x50, 2}, {0x180, 3}, {0x800, 3}};
    for (const auto& f : flags) {
        finish_flags = f[0];
        grade_set_finish_kind(1);
        EXPECT_EQ(rec(1)[kGradeFinishKind], f[1]) << std::hex << f[0];
    }
    player_work[0].vitality = -1;
    grade_set_12(0);
    EXPECT_EQ(rec(0)[kGradeVitalLeft], 0);
    player_work[0].vitality = 97;
    grade_set_12(0);
    EXPECT_EQ(rec(0)[kGradeVitalLeft], 97);
}

TEST_F(GradeStatsTest, RanksOfSums) {
    const int32_t sums[][2] = {{-1, 0},    {74, 0},    {75, 1},    {149, 1},   {150, 2},
                               {1500, 20}, {1549, 20}, {1550, 21}, {1900, 28}, {1939, 28},
                               {1940, 29}, {2019, 30}, {2020, 31}, {30000, 31}};
    for (const auto& s : sums) EXPECT_EQ(grade_rank_of(s[0]), s[1]) << s[0];
}

TEST_F(GradeStatsTest, RankBonusAddsTheRanksPointsTimesAHundred) {
    const int32_t ranks[][2] = {{0, 2000}, {15, 15000}, {30, 1000000}, {31, 2000000}, {99, 2000}};
    for (const auto& r : ranks) {
        clear();
        grade_level[0] = int16_t(r[0]);
        grade_rank_bonus(0);
        EXPECT_EQ(score_work[0][0], uint32_t(r[1])) << r[0];
        EXPECT_EQ(score_total[0], r[1]);
    }
}

TEST_F(GradeStatsTest, RoundTallyAndMatchEndAverage) {
    // Side 0 won a round without attacks: offence 0, defence 30 + 60, technique 0, finish 100.
    grade_round_tally(0);
    EXPECT_EQ(rec(0)[0], 0);
    EXPECT_EQ(rec(0)[1], 90);
    EXPECT_EQ(rec(0)[3], 100 + 0);
    EXPECT_EQ(rec(1)[1], 30);
    EXPECT_EQ(rec(0)[kGradeRounds], 1);
    EXPECT_EQ(rec(1)[kGradeRounds], 1);
    EXPECT_EQ(rec(0)[kGradeRoundsWon], 1);
    EXPECT_EQ(rec(1)[kGradeRoundsWon], 0);
    grade_round_tally_draw();
    EXPECT_EQ(rec(0)[kGradeRounds], 2);
    EXPECT_EQ(rec(0)[1], 90 + 30);
    // Match end: the averages of two rounds and the rank of their sum.
    grade_match_end(0);
    EXPECT_EQ(grade_result[0].average[1], 60);
    EXPECT_EQ(grade_result[0].rounds, 2);
    EXPECT_EQ(grade_result[0].rank, grade_rank_of(0 + 60 + 0 + 100));
    EXPECT_EQ(grade_level[0], grade_result[0].rank);
    // Bars: totals / 2 and averages / 5, at most 120.
    rec(0)[2] = 1000;
    EXPECT_EQ(grade_bar_total(0, 2), 120);
    EXPECT_EQ(grade_bar_total(0, 1), 60);
    EXPECT_EQ(grade_bar_average(0, 1), 24);
}

TEST_F(GradeStatsTest, ResetClearsTheRecordAndEmptiesTheHistoryLists) {
    grade_count_08(&player_work[0]);
    grade_history[0][0].list[1][3] = 7;
    grade_stats_reset(0, 0);
    EXPECT_EQ(rec(0)[kGradeDizzy], 0);
    for (const auto& list : grade_history[0][0].list)
        for (int16_t v : list) EXPECT_EQ(v, -1);
}

TEST_F(GradeStatsTest, TheHitCheckAndDamageHooksCountIntoTheRecords) {
    ASSERT_NE(hit_check_hooks.count_hit, nullptr);
    ASSERT_NE(hit_check_hooks.count_contact, nullptr);
    hit_check_hooks.count_hit(&player_work[0]);
    player_work[0].anim_hdr_b = 0x10;  // an ordinary attack: counted kind
    hit_check_hooks.count_contact(&player_work[0], &player_work[1], 0);
    player_work[0].anim_hdr_b = 0x48;  // a special move
    hit_check_hooks.count_contact(&player_work[0], &player_work[1], 0);
    hit_check_hooks.guard_stat(&player_work[1]);
    damage_hooks.count_dizzy(&player_work[0]);
    damage_hooks.count_quick_stand(&player_work[1]);
    EXPECT_EQ(rec(0)[kGradeHits], 1);
    EXPECT_EQ(rec(1)[kGradeReceived], 2);
    EXPECT_EQ(rec(1)[kGradeReceivedCounted], 1);
    EXPECT_EQ(rec(1)[kGradeGuards], 1);
    EXPECT_EQ(rec(0)[kGradeDizzy], 1);
    EXPECT_EQ(rec(1)[kGradeQuickStand], 1);
}

}  // namespace
