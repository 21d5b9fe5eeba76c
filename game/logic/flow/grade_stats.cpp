/*
 * Collects fight events into counters per match kind and side, then turns them into points, totals
 * and a rank. The hooks and counting calls raise counters during a round; the four sub-score
 * functions read them through threshold tables, often needing both sides' records at once. A
 * round's tally or display therefore has to come before grade_round_reset clears either side.
 * Totals pile up over the rounds until grade_match_end averages them and sets grade_level, which
 * grade_rank_bonus then pays out as score.
 */
#include "game/logic/flow/grade_stats.h"

#include <cstring>

#include "game/logic/flow/bonus_score.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/game_hooks.h"
#include "game/logic/state/game_state.h"

namespace {

// The largest int16_t: counters without a limit of their own stop here instead of wrapping to
// negative.
constexpr int16_t kGradeNoLimit = 0x7FFF;

// The record is picked by versus_flag at each call, so counting and scoring of one match need the
// flag unchanged throughout.
GradeStats& gradeRec(uint32_t side) {
    return gs().grade_stats[gs().versus_flag ? 1 : 0][side & 1];
}

// The sum is formed in 32 bits and cut to the limit before it is stored: 4 raised by 2 with limit
// 5 gives 5. A counter already above the limit keeps its value instead of being lowered.
void gradeRaiseSide(uint32_t side, uint32_t word, int16_t limit, int32_t n = 1) {
    if (!gs().grade_on) return;
    int16_t& c = gradeRec(side).count[word];
    const int32_t v = c + n;
    c = int16_t(v > limit ? (c > limit ? c : limit) : v);
}

// A null player counts for nobody; otherwise the lowest bit of the player's number is the side.
void gradeRaise(const PlayerWork* pw, uint32_t word, int16_t limit) {
    if (pw) gradeRaiseSide(uint32_t(pw->number) & 1, word, limit);
}

// The player an object counts for: a player itself, or the player owning an effect.
const PlayerWork* gradeOwner(const ObjWork* obj) {
    if (!obj) return nullptr;
    if (const PlayerWork* p = player_of(const_cast<ObjWork*>(obj))) return p;
    return player_of(obj->owner);
}

// x * m / d truncating, 0 when d is 0.
int32_t gradeRatio(int32_t x, int32_t m, int32_t d) {
    // Multiplying before dividing keeps the percentage: 30 of 40 gives 3000 / 40 = 75, where
    // dividing first would give 0.
    return d == 0 ? 0 : x * m / d;
}

// Each points table has one entry more than its thresholds, the first being for values below them
// all. GRADE_LOOK takes the threshold count from sizeof, so it needs the array itself, not a
// pointer.
#define GRADE_TABLE(name, ...) constexpr int16_t name[] = {__VA_ARGS__}
#define GRADE_LOOK(th, pts, v) grade_table(th, sizeof th / sizeof th[0], pts, v)

GRADE_TABLE(kA1t, 6, 11, 16, 21, 26, 31, 36, 41, 46, 51, 56, 61, 66, 71, 76, 81, 86, 91, 93, 95, 97,
            99, 100);
GRADE_TABLE(kA1p, 35, 50, 65, 80, 95, 110, 125, 140, 155, 170, 185, 200, 210, 220, 230, 240, 250,
            260, 270, 280, 300, 320, 340, 360);
// The points here are a factor in 32nds: a share of 40 to 44 percent gives 32 and leaves the
// offence product unchanged, less lowers it, more raises it.
GRADE_TABLE(kA2t, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100);
GRADE_TABLE(kA2p, 2, 10, 18, 22, 26, 28, 30, 31, 32, 33, 34, 36, 38, 40, 42, 44, 48, 52, 56, 60,
            64);
GRADE_TABLE(kA3t, 1, 2, 3, 4);
GRADE_TABLE(kA3p, 0, 100, 130, 145, 150);
GRADE_TABLE(kA4t, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 18, 19, 20, 24, 28, 32);
GRADE_TABLE(kA4p, 0, 10, 30, 60, 80, 100, 110, 120, 130, 140, 150, 160, 170, 175, 180, 185, 190,
            195, 200);
GRADE_TABLE(kD1t, 10, 20, 30, 40, 50, 60, 70, 80, 85, 90, 95, 98, 100);
GRADE_TABLE(kD1p, 10, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 230, 250);
GRADE_TABLE(kD2t, 10, 20, 30, 40, 50, 60, 70, 80, 85, 90, 95, 100);
GRADE_TABLE(kD2p, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 130, 150);
// The points do not start at their lowest: vitality 0 gives 60, 1 to 15 gives 0, and from there
// they climb to 160.
GRADE_TABLE(kD3t, 1, 16, 32, 48, 64, 80, 96, 112, 128, 144, 152, 160);
GRADE_TABLE(kD3p, 60, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 120, 160);
GRADE_TABLE(kD4t, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
GRADE_TABLE(kD4p, 0, 80, 90, 100, 110, 120, 130, 135, 140, 145, 150);
GRADE_TABLE(kD5p, 0, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150);
GRADE_TABLE(kD6t, 1, 2, 3, 4, 5, 6, 7, 8);
GRADE_TABLE(kD6p, 0, 100, 110, 120, 130, 135, 140, 145, 150);
// The points rise to 70 at counts 4 to 7 and fall again, so a counter held at its limit of 12
// earns nothing. The kT3 tables turn the same way after 5.
GRADE_TABLE(kT1t, 1, 2, 3, 4, 8, 9, 10, 11, 12);
GRADE_TABLE(kT1p, 0, 50, 60, 65, 70, 60, 40, 20, 10, 0);
GRADE_TABLE(kT2t, 1, 2, 4, 8, 12, 16, 24);
GRADE_TABLE(kT2p, 0, 40, 50, 60, 80, 100, 120, 140);
GRADE_TABLE(kT3t, 1, 2, 3, 4, 5, 6, 8, 10, 12);
GRADE_TABLE(kT3p, 0, 50, 60, 70, 75, 80, 60, 40, 20, 0);
GRADE_TABLE(kT4t, 1, 2, 4, 8, 16);
GRADE_TABLE(kT4p, 0, 60, 80, 100, 120, 140);
GRADE_TABLE(kT5t, 1, 3, 6);
GRADE_TABLE(kT5p, 0, 40, 50, 60);
GRADE_TABLE(kT6t, 1, 2, 3);
GRADE_TABLE(kT6p, 0, 50, 53, 55);
GRADE_TABLE(kT7t, 1, 2, 3, 4, 6, 8, 10);
GRADE_TABLE(kT7p, 0, 50, 60, 70, 80, 90, 95, 100);
GRADE_TABLE(kT8t, 1, 3, 6, 10, 15, 21, 28, 36);
GRADE_TABLE(kT8p, 0, 30, 40, 50, 60, 70, 80, 90, 100);
GRADE_TABLE(kArtT, 1, 2, 3, 4, 5);
// One row for each art type, all read with the kArtT thresholds.
constexpr int16_t kArtP[3][6] = {
    {0, 50, 60, 70, 80, 90}, {0, 55, 65, 75, 85, 95}, {0, 60, 70, 80, 90, 100}};
GRADE_TABLE(kO1t, 9, 17, 25, 33, 41, 49, 57, 65, 73, 81, 89, 97, 105, 113, 121, 129, 137, 145, 153,
            160);
GRADE_TABLE(kO1p, 0, 10, 20, 30, 40, 50, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240, 260, 270,
            280, 290, 300);
constexpr int16_t kFinishKindPoints[4] = {0, 50, 100, 160};
// Repetition costs points: up to 5 uses of one move give 100, 30 or more give 0.
GRADE_TABLE(kO3t, 6, 12, 18, 24, 30);
GRADE_TABLE(kO3p, 100, 70, 50, 30, 10, 0);
GRADE_TABLE(kReactT, 1, 9, 17, 33, 49, 81);
// One row for each of the three reaction words; lower values earn more, with 0 reading the first
// entry.
constexpr int16_t kReactP[3][7] = {{120, 110, 100, 80, 50, 30, 15},
                                   {90, 80, 70, 50, 30, 20, 10},
                                   {150, 140, 120, 100, 70, 40, 20}};
GRADE_TABLE(kStraightT, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
GRADE_TABLE(kStraightP, 0, 40, 60, 80, 100, 120, 140, 160, 180, 190, 200);
// In hundreds of score points; grade_rank_bonus multiplies them out.
constexpr int16_t kRankPoints[kGradeRanks] = {
    20,  20,  20,  40,  40,  40,   60,   60,   60,   80,   80,   80,   100,  100,  100,   150,
    200, 300, 400, 600, 800, 1000, 1300, 1600, 2000, 3000, 4000, 5000, 6000, 8000, 10000, 20000};

#undef GRADE_TABLE

// The rank thresholds: 75 to 1500 by 75, 1550 to 1900 by 50, then 1940, 1980, 2020.
struct GradeRankTable {
    // The three runs give 20 + 8 + 3 = 31 entries, which has to match the array size: an entry too
    // many fails to compile, one too few leaves a 0 that every sum from 0 up would pass.
    int16_t at[kGradeRanks - 1];
    constexpr GradeRankTable() : at{} {
        uint32_t n = 0;
        for (int16_t v = 75; v <= 1500; v = int16_t(v + 75)) at[n++] = v;
        for (int16_t v = 1550; v <= 1900; v = int16_t(v + 50)) at[n++] = v;
        at[n++] = 1940;
        at[n++] = 1980;
        at[n++] = 2020;
    }
};
constexpr GradeRankTable kGradeRankTable;

int32_t gradeSubSum(const int16_t (&s)[4]) {
    return s[0] + s[1] + s[2] + s[3];
}

}  // namespace

// The hit check's and the damage reactions' statistics hooks count into the records.
void grade_stats_hooks() {
    // The lambdas hold no state and look up the record when they fire, so hooks installed once
    // follow later changes of versus_flag and grade_on.
    gs().hit_check_hooks.count_hit = [](ObjWork* a) { grade_count_hit(a); };
    gs().hit_check_hooks.count_contact = [](ObjWork* a, ObjWork* d, int16_t mode) {
        grade_count_contact(a, d, mode);
    };
    gs().hit_check_hooks.guard_stat = [](PlayerWork* d) { grade_count_10(d); };
    // A player with y above 0 counts as defence kind 1, otherwise as kind 0, the one held at 15.
    // Kind 2 does not come from this hook.
    gs().hit_check_hooks.parry_stat = [](PlayerWork* d) {
        grade_count_defence(uint32_t(d->number) & 1, d->y > 0 ? 1 : 0);
    };
    // The count goes to the player passed in, whose own offence score reads it.
    gs().damage_hooks.count_dizzy = [](PlayerWork* opponent) { grade_count_08(opponent); };
    gs().damage_hooks.count_quick_stand = [](PlayerWork* pw) { grade_count_26(pw); };
}

// Thresholds must ascend and points must hold n + 1 entries. With thresholds 1, 3, 6 a value of 5
// passes two and reads points[2]. The value is cut to 16 bits for the comparison, so callers have
// to stay within that range.
int32_t grade_table(const int16_t* thresholds, uint32_t n, const int16_t* points, int32_t v) {
    uint32_t k = 0;
    while (k < n && int16_t(v) >= thresholds[k]) ++k;
    return points[k];
}

// Every threshold is tested without an early exit; as they ascend, the count is also the position.
// A sum of 290 passes 75, 150 and 225 and gives rank 3. The result stays within 0 to 31, a valid
// index for kRankPoints.
int32_t grade_rank_of(int32_t sum) {
    int32_t k = 0;
    for (int16_t t : kGradeRankTable.at)
        if (sum >= t) ++k;
    return k;
}

void grade_stats_reset(uint32_t side, uint32_t kind) {
    gs().grade_stats[kind & 1][side & 1] = GradeStats{};
    // The size is that of one side's whole table of move counts, both rows included.
    std::memset(gs().grade_move_count[kind & 1][side & 1], 0, sizeof gs().grade_move_count[0][0]);
    GradeHistory& h = gs().grade_history[kind & 1][side & 1];
    h = GradeHistory{};
    // Rank 0 is a real rank, so an empty place has to be marked with -1.
    for (auto& list : h.list)
        for (int16_t& v : list) v = -1;
}

// The round's own counters: everything from counter 08 to the finish kind and the received
// attacks. The totals, the round counts, the win data, the opponent's reaction values, the most
// uses of one move (a match figure) and the match-end words stay.
void grade_round_reset(uint32_t side) {
    int16_t* o = gradeRec(side).count;
    // This relies on the order of the counter indices: a word placed between these two is cleared
    // each round, one placed outside them is kept.
    for (uint32_t w = kGradeDizzy; w <= kGradeFinishKind; ++w) o[w] = 0;
    o[kGradeReceivedCounted] = o[kGradeReceived] = 0;
}

// ---- Counting -----------------------------------------------------------------------------------

void grade_count_hit(const ObjWork* obj) {
    // Hits and attacks share the pl_phase condition, which keeps the ratios between them
    // meaningful; most other counters do not check the phase.
    if (gs().pl_phase != 0) gradeRaise(gradeOwner(obj), kGradeHits, kGradeNoLimit);
}

void grade_count_attack(const ObjWork* obj) {
    if (gs().pl_phase != 0) gradeRaise(gradeOwner(obj), kGradeAttacks, kGradeNoLimit);
}

void grade_count_contact(const ObjWork* attacker, const ObjWork* defender, int16_t) {
    const PlayerWork* d = gradeOwner(defender);
    // Without an attacker its move type cannot be read, so neither counter moves and the counted
    // kind stays a part of the received total.
    if (!d || !attacker) return;
    gradeRaise(d, kGradeReceived, kGradeNoLimit);
    // Ordinary attacks (move types below 0x40) are the counted kind.
    if (attacker->anim_hdr_b < 0x40) gradeRaise(d, kGradeReceivedCounted, kGradeNoLimit);
}

void grade_count_10(const PlayerWork* pw) {
    gradeRaise(pw, kGradeGuards, kGradeNoLimit);
}

// The limit is the highest threshold of the table that reads the counter, so holding it there
// loses no points. The same goes for the limits of the counters from here to grade_count_28, and
// for recoveries, stuns and the art count.
void grade_count_08(const PlayerWork* pw) {
    gradeRaise(pw, kGradeDizzy, 4);
}

void grade_count_1e(const PlayerWork* pw) {
    gradeRaise(pw, kGradeRising, 12);
}

void grade_count_20(const PlayerWork* pw) {
    gradeRaise(pw, kGradeChain, 24);
}

void grade_count_22(const PlayerWork* pw) {
    gradeRaise(pw, kGradeThrow, 12);
}

void grade_count_24(const PlayerWork* pw) {
    gradeRaise(pw, kGradeClash, 16);
}

void grade_count_26(const PlayerWork* pw) {
    gradeRaise(pw, kGradeQuickStand, 6);
}

void grade_count_28(const PlayerWork* pw) {
    // Nothing counts once the round is decided.
    if (!gs().round_decided) gradeRaise(pw, kGradePowerUp, 3);
}

void grade_count_recovery(const PlayerWork* pw) {
    gradeRaise(pw, kGradeRecovery, 36);
}

void grade_count_defence(uint32_t side, uint32_t kind) {
    // There are only three defence words; a higher kind would raise the counter that follows them.
    if (kind > 2) return;
    gradeRaiseSide(side, kGradeDefence + kind, kind == 0 ? 15 : kGradeNoLimit);
}

void grade_count_stun(uint32_t side) {
    gradeRaiseSide(side, kGradeStuns, 10);
}

void grade_add_2e(uint32_t side, int32_t n) {
    // Only positive amounts pass, as the limit in gradeRaiseSide works upwards only and would let
    // a negative amount lower the counter.
    if (n > 0) gradeRaiseSide(side, kGradeArt, 5, n);
}

// Stores a snapshot instead of raising a counter, and does so even while grade_on is off. Vitality
// below 0 is stored as 0, which still reads the first kD3p entry for a winner.
void grade_set_12(uint32_t side) {
    const int16_t v = gs().player_work[side & 1].vitality;
    gradeRec(side).count[kGradeVitalLeft] = v < 0 ? int16_t(0) : v;
}

void grade_set_finish_kind(uint32_t side) {
    int16_t kind = 0;
    // The order decides when several groups are set: 0x50 goes before 0x2c, and both before the
    // rest. The bits of 0x8201 alone leave kind 0.
    if (gs().finish_flags & 0x50)
        kind = 2;
    else if (gs().finish_flags & 0x2c)
        kind = 1;
    else if (gs().finish_flags & ~0x8201u & 0xFFFF)
        kind = 3;
    gradeRec(side).count[kGradeFinishKind] = kind;
}

// Keeps the largest value seen, so a shorter combo later in the round changes nothing. The
// comparison is made in 32 bits and the value capped before it is narrowed.
void grade_max_combo(uint32_t side, int32_t hits) {
    int16_t& c = gradeRec(side).count[kGradeCombo];
    if (hits > c) c = int16_t(hits > kGradeNoLimit ? kGradeNoLimit : hits);
}

void grade_first_attack(uint32_t side) {
    gradeRec(side).count[kGradeFirstAttack] = 1;
}

// The maximum runs over the whole match, since grade_round_reset leaves this word alone.
void grade_move_uses(uint32_t side, int32_t uses) {
    int16_t& c = gradeRec(side).count[kGradeMoveUses];
    if (uses > c) c = int16_t(uses > kGradeNoLimit ? kGradeNoLimit : uses);
}

// The word starts a round at 0, so a side that was never ahead keeps 0.
void grade_vital_lead(uint32_t side, int32_t lead) {
    int16_t& c = gradeRec(side).count[kGradeVitalLead];
    if (lead > c) c = int16_t(lead > kGradeNoLimit ? kGradeNoLimit : lead);
}

// ---- Sub-scores ---------------------------------------------------------------------------------

int32_t grade_score_offence(uint32_t side) {
    const int16_t* o = gradeRec(side).count;
    const int16_t* p = gradeRec(side ^ 1).count;
    // Words 10 to 12 are the opponent's three defence kinds, so d is the attacks that met the
    // opponent, whether they hit or were stopped.
    const int32_t d = o[kGradeHits] + p[kGradeGuards] + p[10] + p[11] + p[12];
    const int32_t e = gradeRatio(o[kGradeHits], 100, d);
    const int32_t p1 = GRADE_LOOK(kA1t, kA1p, e);
    // This may pass 100, as one attack can count more than once in d; it is not capped.
    const int32_t h = gradeRatio(d, 100, o[kGradeAttacks]);
    const int32_t x = h * p1 / 100;
    const int32_t r = gradeRatio(p[kGradeReceivedCounted], 100, p[kGradeReceived]);
    const int32_t p2 = GRADE_LOOK(kA2t, kA2p, r);
    return x * p2 / 32 + GRADE_LOOK(kA3t, kA3p, o[kGradeDizzy]) +
           GRADE_LOOK(kA4t, kA4p, o[kGradeCombo]);
}

int32_t grade_score_defence(uint32_t side, int32_t winner) {
    const int16_t* o = gradeRec(side).count;
    const int16_t* p = gradeRec(side ^ 1).count;
    const int32_t m = p[kGradeAttacks];
    // The share of the opponent's attacks that did not hit: 5 hits out of 20 give 75 percent and
    // 140 points. With no attacks the ratio is 0 and the first entry, 10, applies.
    int32_t sum = GRADE_LOOK(kD1t, kD1p, gradeRatio(m - p[kGradeHits], 100, m));
    const int32_t g = gradeRatio(p[kGradeGuards] + o[kGradeHits], 100, o[kGradeAttacks]);
    const int32_t h = GRADE_LOOK(kD2t, kD2p, g);
    // An opponent who never attacked leaves the miss share empty, so the other table counts twice.
    sum += m == 0 ? 2 * h : h;
    if (winner) sum += GRADE_LOOK(kD3t, kD3p, o[kGradeVitalLeft]);
    sum += GRADE_LOOK(kD4t, kD4p, o[10]) + GRADE_LOOK(kD4t, kD5p, o[11]) +
           GRADE_LOOK(kD6t, kD6p, o[12]);
    return sum;
}

int32_t grade_score_technique(uint32_t side) {
    const int16_t* o = gradeRec(side).count;
    int32_t sum = o[kGradeFirstAttack] == 1 ? 100 : 0;
    sum += GRADE_LOOK(kT1t, kT1p, o[kGradeRising]) + GRADE_LOOK(kT2t, kT2p, o[kGradeChain]) +
           GRADE_LOOK(kT3t, kT3p, o[kGradeThrow]) + GRADE_LOOK(kT4t, kT4p, o[kGradeClash]) +
           GRADE_LOOK(kT5t, kT5p, o[kGradeQuickStand]) + GRADE_LOOK(kT6t, kT6p, o[kGradePowerUp]) +
           GRADE_LOOK(kT7t, kT7p, o[kGradeStuns]) + GRADE_LOOK(kT8t, kT8p, o[kGradeRecovery]);
    // kArtP has three rows, so any higher art type reads the last one.
    const uint32_t type = gs().side_art[side & 1] < 3 ? gs().side_art[side & 1] : 2;
    return sum + GRADE_LOOK(kArtT, kArtP[type], o[kGradeArt]);
}

int32_t grade_score_finish(uint32_t side, int32_t winner) {
    const int16_t* o = gradeRec(side).count;
    int32_t sum = 0;
    // Lead and finish kind count for the winner only; move uses and reactions count for both
    // sides.
    if (winner) {
        sum += GRADE_LOOK(kO1t, kO1p, o[kGradeVitalLead]);
        const int16_t kind = o[kGradeFinishKind];
        // A kind outside the table gives nothing instead of reading past its end.
        sum += kind >= 0 && kind < 4 ? kFinishKindPoints[kind] : 0;
    }
    sum += GRADE_LOOK(kO3t, kO3p, o[kGradeMoveUses]);
    for (uint32_t i = 0; i < 3; ++i)
        if (o[kGradeReaction + i] != -1)
            sum += GRADE_LOOK(kReactT, kReactP[i], o[kGradeReaction + i]);
    return sum;
}

// ---- Round and match ----------------------------------------------------------------------------

namespace {

void gradeTallySide(uint32_t side, int32_t winner) {
    // Reads the round counters of both sides, so neither side may be reset before both are
    // tallied.
    const int32_t s[4] = {grade_score_offence(side), grade_score_defence(side, winner),
                          grade_score_technique(side), grade_score_finish(side, winner)};
    int16_t* o = gradeRec(side).count;
    for (uint32_t k = 0; k < 4; ++k) o[kGradeTotal + k] = int16_t(o[kGradeTotal + k] + s[k]);
    if (o[kGradeRounds] < kGradeNoLimit) ++o[kGradeRounds];
}

}  // namespace

void grade_round_tally(uint32_t winner) {
    winner &= 1;
    // The order of the two sides is free: a tally writes only totals and round counts, which no
    // sub-score reads.
    gradeTallySide(winner, 1);
    gradeTallySide(winner ^ 1, 0);
    int16_t& won = gradeRec(winner).count[kGradeRoundsWon];
    if (won < kGradeNoLimit) ++won;
}

// Both sides score as losers and neither gains a won round, so a draw also ends the chance of a
// straight-win count in this match.
void grade_round_tally_draw() {
    gradeTallySide(0, 0);
    gradeTallySide(1, 0);
}

void grade_round_show() {
    for (uint32_t side = 0; side < 2; ++side) {
        // Any round_winner other than 0 or 1 makes both sides score without the winner's parts.
        const int32_t w = gs().round_winner == int16_t(side) ? 1 : 0;
        GradeShow& s = gs().grade_show[side];
        // The scores are worked out afresh and the records left alone, so showing a round does not
        // add to the totals.
        s.score[0] = int16_t(grade_score_offence(side));
        s.score[1] = int16_t(grade_score_defence(side, w));
        s.score[2] = int16_t(grade_score_technique(side));
        s.score[3] = int16_t(grade_score_finish(side, w));
        s.rank = int16_t(grade_rank_of(gradeSubSum(s.score)));
    }
}

void grade_match_end(uint32_t side) {
    side &= 1;
    const uint32_t kind = gs().versus_flag ? 1 : 0;
    int16_t* o = gs().grade_stats[kind][side].count;
    // At least 1, so that a match without a tallied round does not divide by zero.
    const int16_t rounds = o[kGradeRounds] < 1 ? int16_t(1) : o[kGradeRounds];
    if (!gs().special_match[side]) {
        GradeResult& r = gs().grade_result[side];
        // The averages go to grade_result here, while the totals in the record stay as sums.
        for (uint32_t k = 0; k < 4; ++k) r.average[k] = int16_t(o[kGradeTotal + k] / rounds);
        r.rounds = o[kGradeRounds];
        r.rank = int16_t(grade_rank_of(gradeSubSum(r.average)));
        gs().grade_level[side] = r.rank;
        o[kGradeRankIndex] = r.rank;  // the grade the win screen stamps
        return;
    }
    // Here the averages replace the totals, so a second call for the same match would divide them
    // again.
    for (uint32_t k = 0; k < 4; ++k) o[kGradeTotal + k] = int16_t(o[kGradeTotal + k] / rounds);
    o[kGradeStraight] =
        o[kGradeRoundsWon] == o[kGradeRounds] ? int16_t(gs().win_streak[side]) : int16_t(0);
    // The bonus comes after the averaging and is not spread over the rounds: a streak of 3 adds
    // its full 60 points to the finish average.
    if (!kind && side == gs().human_side)
        o[kGradeTotal + 3] =
            int16_t(o[kGradeTotal + 3] + GRADE_LOOK(kStraightT, kStraightP, o[kGradeStraight]));
    const int16_t rank = int16_t(grade_rank_of(o[0] + o[1] + o[2] + o[3]));
    gs().grade_level[side] = rank;
    o[kGradeRankIndex] = rank;  // versus: the match's rank; one player: the ending's bonus source
    if (kind) return;
    // One-player: the rank goes into the history's rank list, oldest overwritten first.
    GradeHistory& h = gs().grade_history[kind][side];
    // A negative place becomes a large unsigned number, so any place outside 0 to 15 starts over
    // at 0.
    const uint32_t at = uint32_t(h.next) < 16 ? uint32_t(h.next) : 0;
    h.list[0][at] = rank;
    h.next = int16_t((at + 1) % 16);
}

// Needs grade_level from grade_match_end. Rank 15 pays 150 * 100 = 15000 points; a rank outside
// the table pays as rank 0.
void grade_rank_bonus(uint32_t side) {
    const int16_t rank = gs().grade_level[side & 1];
    score_add_points(
        side & 1, uint32_t(kRankPoints[rank >= 0 && rank < int16_t(kGradeRanks) ? rank : 0]) * 100);
}

// Half the total, full at 240 points; k wraps to the four totals.
int32_t grade_bar_total(uint32_t side, uint32_t k) {
    const int32_t v = gradeRec(side).count[kGradeTotal + (k & 3)] / 2;
    return v > 120 ? 120 : v;
}

// Always divides by 5, whatever the number of rounds, so 600 fills the bar. After a special
// match's end the word already holds an average.
int32_t grade_bar_average(uint32_t side, uint32_t k) {
    const int32_t v = gradeRec(side).count[kGradeTotal + (k & 3)] / 5;
    return v > 120 ? 120 : v;
}
