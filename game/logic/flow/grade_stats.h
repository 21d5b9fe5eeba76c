// Battle statistics: one record per match kind (`versus_flag`) and side, counters the fighters,
// the hit check and the bonus events raise while statistics are on, the four sub-scores each
// round end turns them into through fixed threshold tables, and the rank of the match. Each
// counter is held at its limit. Game thread only.
#pragma once

#include <cstdint>

struct ObjWork;
struct PlayerWork;

inline constexpr uint32_t kGradeCounters = 38;
// Words of the record, by name.
inline constexpr uint32_t kGradeTotal = 0;  // 0-3: sub-score totals (averages after the match)
inline constexpr uint32_t kGradeDizzy = 0x08 / 2;   // counter 08
inline constexpr uint32_t kGradeCombo = 5;          // longest combo
inline constexpr uint32_t kGradeHits = 6;           // hits landed
inline constexpr uint32_t kGradeAttacks = 7;        // attacks made
inline constexpr uint32_t kGradeGuards = 0x10 / 2;  // counter 10
inline constexpr uint32_t kGradeVitalLeft = 0x12 / 2;
inline constexpr uint32_t kGradeDefence = 10;  // 10-12: the hit check's defence kinds 0-2
inline constexpr uint32_t kGradeFirstAttack = 14;
inline constexpr uint32_t kGradeRising = 0x1e / 2;  // counter 1e
inline constexpr uint32_t kGradeChain = 0x20 / 2;   // chained attacks
inline constexpr uint32_t kGradeThrow = 0x22 / 2;   // counter 22
inline constexpr uint32_t kGradeClash = 0x24 / 2;   // throw clashes
inline constexpr uint32_t kGradeQuickStand = 0x26 / 2;
inline constexpr uint32_t kGradePowerUp = 0x28 / 2;
inline constexpr uint32_t kGradeStuns = 21;
inline constexpr uint32_t kGradeRecovery = 0x2c / 2;  // moves started from a recovery
inline constexpr uint32_t kGradeArt = 0x2e / 2;       // counter 2e
inline constexpr uint32_t kGradeVitalLead = 24;
inline constexpr uint32_t kGradeFinishKind = 25;
inline constexpr uint32_t kGradeWinData = 26;   // 26, 27
inline constexpr uint32_t kGradeReaction = 28;  // 28-30, -1 none
inline constexpr uint32_t kGradeMoveUses = 31;
inline constexpr uint32_t kGradeReceivedCounted = 32;
inline constexpr uint32_t kGradeReceived = 33;
inline constexpr uint32_t kGradeRankIndex = 34;
inline constexpr uint32_t kGradeRounds = 35;
inline constexpr uint32_t kGradeRoundsWon = 36;
inline constexpr uint32_t kGradeStraight = 37;

struct GradeStats {
    int16_t count[kGradeCounters];  // by word
};

// The last results kept for the records and ending screens: three lists of 16 (-1 empty) and the
// next slot of the rank list.
struct GradeHistory {
    int16_t list[3][16];
    int16_t next;
    int16_t spare[37];
};

// The round's grade display of a side: the four sub-scores and the rank of their sum.
struct GradeShow {
    int16_t score[4];
    int16_t rank;
};
// The match result of a side: the four averages, the rounds and the rank of their sum.
struct GradeResult {
    int16_t average[4];
    int16_t rounds;
    int16_t rank;
};

inline constexpr uint32_t kGradeRanks = 32;
// The rank of a sum: the number of the 31 thresholds at or below it.
int32_t grade_rank_of(int32_t sum);
// A threshold table: the points entry after the thresholds at or below v.
int32_t grade_table(const int16_t* thresholds, uint32_t n, const int16_t* points, int32_t v);

// Clears the record of a side for a match kind (0 one-player, 1 versus).
void grade_stats_reset(uint32_t side, uint32_t kind);

// Counting: by the object whose owning player is counted, or by the player.
void grade_count_hit(const ObjWork* obj);
void grade_count_attack(const ObjWork* obj);
void grade_count_contact(const ObjWork* attacker, const ObjWork* defender, int16_t mode);
void grade_count_10(const PlayerWork* pw);
void grade_count_08(const PlayerWork* pw);
void grade_count_1e(const PlayerWork* pw);
void grade_count_20(const PlayerWork* pw);
void grade_count_22(const PlayerWork* pw);
void grade_count_24(const PlayerWork* pw);
void grade_count_26(const PlayerWork* pw);
void grade_count_28(const PlayerWork* pw);
void grade_count_recovery(const PlayerWork* pw);
// Defence kinds 0-2 of the hit check (kind 0 held at 15).
void grade_count_defence(uint32_t side, uint32_t kind);
void grade_count_stun(uint32_t side);
void grade_add_2e(uint32_t side, int32_t n);
void grade_set_12(uint32_t side);
void grade_set_finish_kind(uint32_t side);
void grade_max_combo(uint32_t side, int32_t hits);
void grade_first_attack(uint32_t side);
void grade_move_uses(uint32_t side, int32_t uses);
void grade_vital_lead(uint32_t side, int32_t lead);

// Sub-scores of the current round (winner: 1 for the round's winner).
int32_t grade_score_offence(uint32_t side);
int32_t grade_score_defence(uint32_t side, int32_t winner);
int32_t grade_score_technique(uint32_t side);
int32_t grade_score_finish(uint32_t side, int32_t winner);
void grade_round_tally(uint32_t winner);
void grade_round_tally_draw();
void grade_round_show();
void grade_match_end(uint32_t side);
void grade_rank_bonus(uint32_t side);
int32_t grade_bar_total(uint32_t side, uint32_t k);
int32_t grade_bar_average(uint32_t side, uint32_t k);
