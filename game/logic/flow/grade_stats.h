// Battle statistics: one record per match kind (`versus_flag`) and side, counters the fighters,
// the hit check and the bonus events raise while statistics are on, the four sub-scores each
// round end turns them into through fixed threshold tables, and the rank of the match. Each
// counter is held at its limit. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/flow/services.h"
#include "game/logic/state/flow_records.h"

// The rank of a sum: the number of the 31 thresholds at or below it.
int32_t grade_rank_of(int32_t sum);
// A threshold table: the points entry after the thresholds at or below v.
int32_t grade_table(const int16_t* thresholds, uint32_t n, const int16_t* points, int32_t v);

// Clears the record of a side for a match kind (0 one-player, 1 versus).
void grade_stats_reset(uint32_t side, uint32_t kind);
// Clears the side's per-round counters in the record of the current match kind.
void grade_round_reset(uint32_t side);

// Counting: by the object whose owning player is counted, or by the player.
void grade_count_hit(const ObjWork* obj);
void grade_count_attack(const ObjWork* obj);
void grade_count_contact(const ObjWork* attacker, const ObjWork* defender, int16_t mode);
void grade_count_10(const PlayerWork* pw);
void grade_count_08(const PlayerWork* pw);
void grade_count_26(const PlayerWork* pw);
// Defence kinds 0-2 of the hit check (kind 0 held at 15).
void grade_count_defence(uint32_t side, uint32_t kind);
void grade_count_stun(uint32_t side);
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
