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
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/runtime/saved_state_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

class GradeStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What clear() sets goes back as it was once the test ends.
        mSaved.keep(gs().grade_stats, gs().grade_level, gs().score_work, gs().score_total,
                    gs().special_match, gs().grade_history, gs().win_streak, gs().human_side,
                    gs().player_work, gs().grade_on, gs().versus_flag, gs().pl_phase,
                    gs().round_decided, gs().round_winner, gs().finish_flags, gs().side_art,
                    gs().grade_show, gs().grade_result);
        clear();
    }
    void TearDown() override { mSaved.restore(); }
    SavedState mSaved;
    static void clear() {
        std::memset(gs().grade_stats, 0, sizeof gs().grade_stats);
        std::memset(gs().grade_level, 0, sizeof gs().grade_level);
        std::memset(gs().score_work, 0, sizeof gs().score_work);
        std::memset(gs().score_total, 0, sizeof gs().score_total);
        std::memset(gs().special_match, 0, sizeof gs().special_match);
        std::memset(gs().grade_history, 0, sizeof gs().grade_history);
        gs().win_streak[0] = gs().win_streak[1] = 0;
        gs().human_side = 0;
        for (PlayerWork& p : gs().player_work) p = PlayerWork{};
        gs().player_work[1].number = 1;
        gs().grade_on = 1;
        gs().versus_flag = 0;
        gs().pl_phase = 1;
        gs().round_decided = 0;
        gs().round_winner = 0;
        gs().finish_flags = 0;
        gs().side_art[0] = gs().side_art[1] = 0;
        for (auto& kind : gs().grade_stats)
            for (GradeStats& r : kind)
                for (uint32_t i = 0; i < 3; ++i) r.count[kGradeReaction + i] = -1;  // none
    }
    static int16_t* rec(uint32_t side) { return gs().grade_stats[0][side].count; }
};

TEST_F(GradeStatsTest, CountersStopAtTheirLimits) {
    struct Case {
        const char* name;
        std::function<void()> count;
        uint32_t word;
        int16_t limit;
    };
    PlayerWork* p = &gs().player_work[0];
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
    effect.owner = &gs().player_work[1];
    grade_count_hit(&effect);  // an effect counts for its owner
    grade_count_attack(&gs().player_work[0]);
    EXPECT_EQ(rec(1)[kGradeHits], 1);
    EXPECT_EQ(rec(0)[kGradeAttacks], 1);
    gs().pl_phase = 0;  // before the fight: hits and attacks are not counted
    grade_count_hit(&gs().player_work[0]);
    grade_count_attack(&gs().player_work[0]);
    EXPECT_EQ(rec(0)[kGradeHits], 0);
    EXPECT_EQ(rec(0)[kGradeAttacks], 1);
    gs().round_decided = 1;
    grade_count_28(&gs().player_work[0]);
    EXPECT_EQ(rec(0)[kGradePowerUp], 0);
    gs().round_decided = 0;
    gs().grade_on = 0;
    grade_count_28(&gs().player_work[0]);
    EXPECT_EQ(rec(0)[kGradePowerUp], 0);
    // The versus record is a record of its own.
    gs().grade_on = 1;
    gs().versus_flag = 1;
    grade_count_28(&gs().player_work[0]);
    EXPECT_EQ(gs().grade_stats[1][0].count[kGradePowerUp], 1);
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

// Offence and defence of a fought round, worked through the tables by hand. Side 0 landed 50 of
// its 90 attacks; side 1 guarded 20 (counter 10), met 29 more in its three defence kinds (10, 10
// and 9), received 4 attacks of which 3 counted, and landed 2 of its 8 attacks; side 0 met 2, 1
// and 3 in its own defence kinds.
TEST_F(GradeStatsTest, OffenceAndDefenceOfAFoughtRound) {
    rec(0)[kGradeHits] = 50;
    rec(0)[kGradeAttacks] = 90;
    rec(0)[kGradeDefence + 0] = 2;
    rec(0)[kGradeDefence + 1] = 1;
    rec(0)[kGradeDefence + 2] = 3;
    rec(1)[kGradeGuards] = 20;
    rec(1)[kGradeDefence + 0] = 10;
    rec(1)[kGradeDefence + 1] = 10;
    rec(1)[kGradeDefence + 2] = 9;
    rec(1)[kGradeReceivedCounted] = 3;
    rec(1)[kGradeReceived] = 4;
    rec(1)[kGradeHits] = 2;
    rec(1)[kGradeAttacks] = 8;
    // d = 50 + 20 + 10 + 10 + 9 = 99; e = 5000 / 99 = 50 (50.5) -> A1 170; h = 9900 / 90 = 110;
    // x = 110 x 170 / 100 = 187; r = 300 / 4 = 75 -> A2 44; 187 x 44 / 32 = 257.
    EXPECT_EQ(grade_score_offence(0), 257);
    // e = (8 - 2) x 100 / 8 = 75 -> D1 140; g = (20 + 50) x 100 / 90 = 77 -> D2 80 (the opponent
    // attacked: not doubled); D4 (2) 90, D5 (1) 60, D6 (3) 120.
    EXPECT_EQ(grade_score_defence(0, 0), 140 + 80 + 90 + 60 + 120);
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
    gs().side_art[0] = 2;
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
    // Each bit of the two groups alone, and a group beside the others.
    const uint16_t flags[][2] = {{0, 0},     {0x8201, 0}, {0x2c, 1},  {0x04, 1},  {0x08, 1},
                                 {0x20, 1},  {0x50, 2},   {0x10, 2},  {0x40, 2},  {0x180, 3},
                                 {0x800, 3}, {0x1004, 1}, {0x1010, 2}};
    for (const auto& f : flags) {
        gs().finish_flags = f[0];
        grade_set_finish_kind(1);
        EXPECT_EQ(rec(1)[kGradeFinishKind], f[1]) << std::hex << f[0];
    }
    gs().player_work[0].vitality = -1;
    grade_set_12(0);
    EXPECT_EQ(rec(0)[kGradeVitalLeft], 0);
    gs().player_work[0].vitality = 97;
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
        gs().grade_level[0] = int16_t(r[0]);
        grade_rank_bonus(0);
        EXPECT_EQ(gs().score_work[0][0], uint32_t(r[1])) << r[0];
        EXPECT_EQ(gs().score_total[0], r[1]);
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
    EXPECT_EQ(gs().grade_result[0].average[1], 60);
    EXPECT_EQ(gs().grade_result[0].rounds, 2);
    EXPECT_EQ(gs().grade_result[0].rank, grade_rank_of(0 + 60 + 0 + 100));
    EXPECT_EQ(gs().grade_level[0], gs().grade_result[0].rank);
    // Bars: totals / 2 and averages / 5, at most 120.
    rec(0)[2] = 1000;
    EXPECT_EQ(grade_bar_total(0, 2), 120);
    EXPECT_EQ(grade_bar_total(0, 1), 60);
    EXPECT_EQ(grade_bar_average(0, 1), 24);
}

TEST_F(GradeStatsTest, ResetClearsTheRecordAndEmptiesTheHistoryLists) {
    grade_count_08(&gs().player_work[0]);
    gs().grade_history[0][0].list[1][3] = 7;
    grade_stats_reset(0, 0);
    EXPECT_EQ(rec(0)[kGradeDizzy], 0);
    for (const auto& list : gs().grade_history[0][0].list)
        for (int16_t v : list) EXPECT_EQ(v, -1);
}

// A round's reset clears the round's own counters, from counter 08 to the finish kind, and the
// received attacks; the totals, the reactions, the move uses and the round counts are the
// match's and stay.
TEST_F(GradeStatsTest, TheRoundResetKeepsTheMatchsWords) {
    for (uint32_t w = 0; w < kGradeCounters; ++w) rec(0)[w] = int16_t(w + 1);
    grade_round_reset(0);
    for (uint32_t w = 0; w < kGradeCounters; ++w) {
        const bool round_word = (w >= kGradeDizzy && w <= kGradeFinishKind) ||
                                w == kGradeReceivedCounted || w == kGradeReceived;
        EXPECT_EQ(rec(0)[w], round_word ? 0 : int16_t(w + 1)) << "word " << w;
    }
}

// Counts the records have no word for change nothing: a fourth defence kind, an art effect of
// no or negative count.
TEST_F(GradeStatsTest, CountsOutsideTheirRangesChangeNothing) {
    grade_count_defence(0, 3);
    grade_add_2e(0, 0);
    grade_add_2e(0, -2);
    for (uint32_t s = 0; s < 2; ++s)
        for (uint32_t w = 0; w < kGradeCounters; ++w) {
            const int16_t was = w >= kGradeReaction && w < kGradeReaction + 3 ? -1 : 0;
            EXPECT_EQ(rec(s)[w], was) << "side " << s << " word " << w;
        }
}

// The round's grade display: each side's four sub-scores, the round's winner taking its
// winner's parts, and the rank of their sum. Rounds are counted on for as long as a match goes.
TEST_F(GradeStatsTest, TheRoundShowsEachSidesSubScoresAndTheirRank) {
    for (const int16_t winner : {0, 1}) {
        SCOPED_TRACE(winner);
        clear();
        rec(0)[kGradeVitalLeft] = rec(1)[kGradeVitalLeft] = 160;
        gs().round_winner = winner;
        grade_round_show();
        for (uint32_t side = 0; side < 2; ++side) {
            const GradeShow& shown = gs().grade_show[side];
            // No attacks: offence 0; defence 30, with D3 (160) 160 more for the winner;
            // technique 0; finish O3 (0 uses) 100.
            const int16_t defence = side == uint32_t(winner) ? 190 : 30;
            EXPECT_EQ(shown.score[0], 0);
            EXPECT_EQ(shown.score[1], defence);
            EXPECT_EQ(shown.score[2], 0);
            EXPECT_EQ(shown.score[3], 100);
            EXPECT_EQ(shown.rank, side == uint32_t(winner) ? 3 : 1);  // 290 and 130
        }
    }
    for (int n = 0; n < 5; ++n) grade_round_tally_draw();
    EXPECT_EQ(rec(0)[kGradeRounds], 5);
    EXPECT_EQ(rec(1)[kGradeRounds], 5);
}

// The special match's end averages the totals in place. A one-player player side that won every
// round keeps its straight-win count and its table adds to the finish average; the rank of the
// sum is the side's grade and goes into the history's rank list, oldest overwritten first, the
// place after the last coming round to the first. A versus record takes no straight bonus and
// keeps no history.
TEST_F(GradeStatsTest, TheSpecialMatchsEndAveragesInPlaceAndKeepsTheRankInTheHistory) {
    struct Case {
        const char* what;
        bool versus;
        int16_t won;     // of 2 rounds
        int16_t next;    // the history's next place
        int16_t straight;
        int16_t rank;    // of the sum 50 + 100 + 150 + 200 + the straight table
        int16_t at, next_after;  // the history's place written and its next place after
    };
    const Case cases[] = {
        // Straight count 5 -> 100: 600 -> rank 8.
        {"every round won", false, 2, 3, 5, 8, 3, 4},
        {"a round lost", false, 1, 3, 0, 6, 3, 4},  // 500 -> rank 6
        {"the history's last place", false, 2, 15, 5, 8, 15, 0},
        {"the place before the last", false, 2, 14, 5, 8, 14, 15},
        {"a place past the list", false, 2, 16, 5, 8, 0, 1},
        {"versus", true, 2, 3, 5, 6, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        gs().versus_flag = c.versus ? 1 : 0;
        const uint32_t kind = c.versus ? 1 : 0;
        int16_t* o = gs().grade_stats[kind][0].count;
        o[0] = 100, o[1] = 200, o[2] = 300, o[3] = 400;
        o[kGradeRounds] = 2;
        o[kGradeRoundsWon] = c.won;
        gs().win_streak[0] = 5;
        gs().special_match[0] = 1;
        GradeHistory& h = gs().grade_history[kind][0];
        h.next = c.next;
        grade_match_end(0);
        EXPECT_EQ(o[0], 50);
        EXPECT_EQ(o[1], 100);
        EXPECT_EQ(o[2], 150);
        EXPECT_EQ(o[3], c.versus ? 200 : c.straight ? 300 : 200);
        EXPECT_EQ(o[kGradeStraight], c.won == 2 ? 5 : 0);
        EXPECT_EQ(o[kGradeRankIndex], c.rank);
        EXPECT_EQ(gs().grade_level[0], c.rank);
        EXPECT_EQ(h.next, c.next_after);
        for (uint32_t list = 0; list < 3; ++list)
            for (int16_t i = 0; i < 16; ++i)
                EXPECT_EQ(h.list[list][i], list == 0 && i == c.at ? c.rank : 0)
                    << "list " << list << " place " << i;
    }
}

TEST_F(GradeStatsTest, TheHitCheckAndDamageHooksCountIntoTheRecords) {
    ASSERT_NE(gs().hit_check_hooks.count_hit, nullptr);
    ASSERT_NE(gs().hit_check_hooks.count_contact, nullptr);
    gs().hit_check_hooks.count_hit(&gs().player_work[0]);
    gs().player_work[0].anim_hdr_b = 0x3F;  // an ordinary attack (below 0x40): counted kind
    gs().hit_check_hooks.count_contact(&gs().player_work[0], &gs().player_work[1], 0);
    gs().player_work[0].anim_hdr_b = 0x40;  // a special move
    gs().hit_check_hooks.count_contact(&gs().player_work[0], &gs().player_work[1], 0);
    gs().hit_check_hooks.guard_stat(&gs().player_work[1]);
    gs().damage_hooks.count_dizzy(&gs().player_work[0]);
    gs().damage_hooks.count_quick_stand(&gs().player_work[1]);
    EXPECT_EQ(rec(0)[kGradeHits], 1);
    EXPECT_EQ(rec(1)[kGradeReceived], 2);
    EXPECT_EQ(rec(1)[kGradeReceivedCounted], 1);
    EXPECT_EQ(rec(1)[kGradeGuards], 1);
    EXPECT_EQ(rec(0)[kGradeDizzy], 1);
    EXPECT_EQ(rec(1)[kGradeQuickStand], 1);
}

// ---- Every entry of every table, as the tables stand in the statistics' description ----------

struct GradeTableCase {
    const char* name;
    std::vector<int16_t> thresholds;
    std::vector<int16_t> points;
    // Puts v into the records (cleared before) and returns the part of a sub-score the table gives.
    std::function<int32_t(int16_t v)> score;
};

int16_t* gtRec(uint32_t side) {
    return gs().grade_stats[0][side].count;
}

// Technique, finish or defence of side 0 with only word `w` set to v, less `base`.
std::function<int32_t(int16_t)> gradeWord(uint32_t w, std::function<int32_t()> sub, int32_t base) {
    return [w, sub, base](int16_t v) {
        gtRec(0)[w] = v;
        return sub() - base;
    };
}

TEST_F(GradeStatsTest, EveryThresholdOfEveryTableGivesItsPoints) {
    const auto technique = [] { return grade_score_technique(0); };
    const auto defence = [] { return grade_score_defence(0, 0); };
    const auto finish = [] { return grade_score_finish(0, 0); };
    std::vector<GradeTableCase> cases = {
        {"A1 hit rate",
         {6, 11, 16, 21, 26, 31, 36, 41, 46, 51, 56, 61, 66, 71, 76, 81, 86, 91, 93, 95, 97, 99, 100},
         {35, 50, 65, 80, 95, 110, 125, 140, 155, 170, 185, 200, 210, 220, 230, 240, 250, 260, 270, 280, 300, 320,
          340, 360},
         [](int16_t e) {
             // e of 100 hits-or-guards; 100 attacks (h = 100); received 40 of 100 counted: P2 = 32.
             gtRec(0)[kGradeHits] = e;
             gtRec(1)[kGradeGuards] = int16_t(100 - e);
             gtRec(0)[kGradeAttacks] = 100;
             gtRec(1)[kGradeReceived] = 100;
             gtRec(1)[kGradeReceivedCounted] = 40;
             return grade_score_offence(0);
         }},
        {"A2 counted received attacks",
         {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100},
         {2, 10, 18, 22, 26, 28, 30, 31, 32, 33, 34, 36, 38, 40, 42, 44, 48, 52, 56, 60, 64},
         [](int16_t r) {
             // x = 360 (every attack hit): the result is 360 x P2 / 32; P2 comes back out of it.
             gtRec(0)[kGradeHits] = gtRec(0)[kGradeAttacks] = 100;
             gtRec(1)[kGradeReceived] = 100;
             gtRec(1)[kGradeReceivedCounted] = r;
             // v = 360 x P2 / 32 truncated, that is 45 x P2 / 4: P2 is the least integer with
             // 45 x P2 >= 4 x v.
             const int32_t v = grade_score_offence(0);
             return (4 * v + 44) / 45;
         }},
        {"A3 counter 08", {1, 2, 3, 4}, {0, 100, 130, 145, 150},
         gradeWord(kGradeDizzy, [] { return grade_score_offence(0); }, 0)},
        {"A4 longest combo", {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 18, 19, 20, 24, 28, 32},
         {0, 10, 30, 60, 80, 100, 110, 120, 130, 140, 150, 160, 170, 175, 180, 185, 190, 195, 200},
         gradeWord(kGradeCombo, [] { return grade_score_offence(0); }, 0)},
        {"D1 attacks that missed",
         {10, 20, 30, 40, 50, 60, 70, 80, 85, 90, 95, 98, 100},
         {10, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 230, 250},
         [](int16_t e) {
             // The opponent's 100 attacks of which 100 - e hit; own attacks none: D2 of 0 is 10.
             gtRec(1)[kGradeAttacks] = 100;
             gtRec(1)[kGradeHits] = int16_t(100 - e);
             return grade_score_defence(0, 0) - 10;
         }},
        {"D2 own hits and the opponent's guards",
         {10, 20, 30, 40, 50, 60, 70, 80, 85, 90, 95, 100},
         {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 130, 150},
         [](int16_t g) {
             // The opponent made no attack: D1 of 0 is 10 and D2 counts twice.
             gtRec(0)[kGradeAttacks] = 100;
             gtRec(0)[kGradeHits] = g;
             return (grade_score_defence(0, 0) - 10) / 2;
         }},
        {"D3 the winner's vitality left", {1, 16, 32, 48, 64, 80, 96, 112, 128, 144, 152, 160},
         {60, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 120, 160},
         [](int16_t v) {
             gtRec(0)[kGradeVitalLeft] = v;
             return grade_score_defence(0, 1) - grade_score_defence(0, 0);
         }},
        {"D4 word 10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 80, 90, 100, 110, 120, 130, 135, 140, 145, 150},
         gradeWord(10, defence, 30)},
        {"D5 word 11", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150},
         gradeWord(11, defence, 30)},
        {"D6 word 12", {1, 2, 3, 4, 5, 6, 7, 8}, {0, 100, 110, 120, 130, 135, 140, 145, 150},
         gradeWord(12, defence, 30)},
        {"T1 word 15", {1, 2, 3, 4, 8, 9, 10, 11, 12}, {0, 50, 60, 65, 70, 60, 40, 20, 10, 0},
         gradeWord(15, technique, 0)},
        {"T2 word 16", {1, 2, 4, 8, 12, 16, 24}, {0, 40, 50, 60, 80, 100, 120, 140}, gradeWord(16, technique, 0)},
        {"T3 word 17", {1, 2, 3, 4, 5, 6, 8, 10, 12}, {0, 50, 60, 70, 75, 80, 60, 40, 20, 0},
         gradeWord(17, technique, 0)},
        {"T4 word 18", {1, 2, 4, 8, 16}, {0, 60, 80, 100, 120, 140}, gradeWord(18, technique, 0)},
        {"T5 word 19", {1, 3, 6}, {0, 40, 50, 60}, gradeWord(19, technique, 0)},
        {"T6 word 20", {1, 2, 3}, {0, 50, 53, 55}, gradeWord(20, technique, 0)},
        {"T7 word 21", {1, 2, 3, 4, 6, 8, 10}, {0, 50, 60, 70, 80, 90, 95, 100}, gradeWord(21, technique, 0)},
        {"T8 recoveries", {1, 3, 6, 10, 15, 21, 28, 36}, {0, 30, 40, 50, 60, 70, 80, 90, 100},
         gradeWord(kGradeRecovery, technique, 0)},
        {"O1 the winner's vitality lead",
         {9, 17, 25, 33, 41, 49, 57, 65, 73, 81, 89, 97, 105, 113, 121, 129, 137, 145, 153, 160},
         {0, 10, 20, 30, 40, 50, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240, 260, 270, 280, 290, 300},
         [](int16_t v) {
             gtRec(0)[kGradeVitalLead] = v;
             return grade_score_finish(0, 1) - grade_score_finish(0, 0);
         }},
        {"O3 most uses of one move", {6, 12, 18, 24, 30}, {100, 70, 50, 30, 10, 0},
         gradeWord(kGradeMoveUses, finish, 0)},
        {"reaction 1", {1, 9, 17, 33, 49, 81}, {120, 110, 100, 80, 50, 30, 15},
         gradeWord(kGradeReaction, finish, 100)},
        {"reaction 2", {1, 9, 17, 33, 49, 81}, {90, 80, 70, 50, 30, 20, 10},
         gradeWord(kGradeReaction + 1, finish, 100)},
        {"reaction 3", {1, 9, 17, 33, 49, 81}, {150, 140, 120, 100, 70, 40, 20},
         gradeWord(kGradeReaction + 2, finish, 100)},
        {"straight wins at the match end", {2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {0, 40, 60, 80, 100, 120, 140, 160, 180, 190, 200},
         [](int16_t v) {
             // One round, won: the side's straight-win count is kept and adds to total 4.
             gs().special_match[0] = 1;
             gs().human_side = 0;
             gs().win_streak[0] = uint16_t(v);
             gtRec(0)[kGradeRounds] = gtRec(0)[kGradeRoundsWon] = 1;
             grade_match_end(0);
             return int32_t(gtRec(0)[3]);
         }},
    };
    const int16_t artPoints[3][6] = {{0, 50, 60, 70, 80, 90}, {0, 55, 65, 75, 85, 95}, {0, 60, 70, 80, 90, 100}};
    for (uint8_t type = 0; type < 3; ++type)
        cases.push_back({"art counter by super-art type",
                         {1, 2, 3, 4, 5},
                         std::vector<int16_t>(artPoints[type], artPoints[type] + 6),
                         [type](int16_t v) {
                             gs().side_art[0] = type;
                             gtRec(0)[kGradeArt] = v;
                             return grade_score_technique(0);
                         }});
    for (const GradeTableCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.points.size(), c.thresholds.size() + 1);
        // Below the first threshold, then at each threshold and one below the next.
        std::vector<std::pair<int16_t, int16_t>> probes = {{int16_t(c.thresholds[0] - 1), c.points[0]}};
        for (size_t k = 0; k < c.thresholds.size(); ++k) {
            probes.push_back({c.thresholds[k], c.points[k + 1]});
            const int16_t next = k + 1 < c.thresholds.size() ? int16_t(c.thresholds[k + 1] - 1) : c.thresholds[k];
            probes.push_back({next, c.points[k + 1]});
        }
        for (const auto& [v, points] : probes) {
            clear();
            EXPECT_EQ(c.score(v), points) << "value " << v;
        }
    }
}

TEST_F(GradeStatsTest, FinishKindsGiveTheirPointsToTheWinnerOnly) {
    const int32_t points[4] = {0, 50, 100, 160};
    for (int16_t kind = 0; kind < 4; ++kind) {
        clear();
        rec(0)[kGradeFinishKind] = kind;
        EXPECT_EQ(grade_score_finish(0, 1) - grade_score_finish(0, 0), points[kind]) << kind;
    }
    rec(0)[kGradeFinishKind] = 9;  // a word beyond the kinds gives nothing
    EXPECT_EQ(grade_score_finish(0, 1), grade_score_finish(0, 0));
}

TEST_F(GradeStatsTest, EveryRankThresholdAndEveryRanksBonus) {
    std::vector<int16_t> thresholds;
    for (int16_t t = 75; t <= 1500; t = int16_t(t + 75)) thresholds.push_back(t);
    for (int16_t t = 1550; t <= 1900; t = int16_t(t + 50)) thresholds.push_back(t);
    for (int16_t t : {1940, 1980, 2020}) thresholds.push_back(t);
    ASSERT_EQ(thresholds.size(), kGradeRanks - 1);
    for (size_t k = 0; k < thresholds.size(); ++k) {
        EXPECT_EQ(grade_rank_of(thresholds[k] - 1), int32_t(k)) << thresholds[k];
        EXPECT_EQ(grade_rank_of(thresholds[k]), int32_t(k + 1)) << thresholds[k];
    }
    const int32_t rankPoints[kGradeRanks] = {20,   20,   20,   40,   40,   40,   60,   60,   60,    80,    80,
                                             80,   100,  100,  100,  150,  200,  300,  400,  600,   800,   1000,
                                             1300, 1600, 2000, 3000, 4000, 5000, 6000, 8000, 10000, 20000};
    for (int16_t rank = 0; rank < int16_t(kGradeRanks); ++rank) {
        clear();
        gs().grade_level[0] = rank;
        grade_rank_bonus(0);
        EXPECT_EQ(gs().score_work[0][0], uint32_t(rankPoints[rank]) * 100) << rank;
    }
}

}  // namespace
