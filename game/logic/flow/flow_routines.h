// Routines of the game flow that its screens and tasks call on each other.
#pragma once

#include <cstdint>

#include "game/logic/flow/attract.h"
#include "game/logic/flow/battle_mode.h"
#include "game/logic/flow/coin_task.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/menu_task.h"
#include "game/logic/flow/opening.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/flow/title.h"

void match_counts_undo();
// Records, statistics and the ranking name entry.
int32_t records_update(uint32_t side);
int32_t records_display_run();
void side_records_clear(uint32_t side);
int32_t name_entry(uint32_t side);
extern uint8_t name_entry_name[2][3];  // the first three glyph codes of each side's ranking name
// The round-start intros, the HUD gauges, the bonus events, the statistics and the super-art
// gauge display that the battle frame and the round flow call.
void intro_reset();
void vital_disp_reset();
void vital_disp_frame();
void stun_disp_reset();
void stun_disp_frame();
void hud_name_plates();
void hud_side_portraits();
void bonus_reset();
void bonus_frame();
void sa_gauge_disp_frame();
void grade_round_tally(uint32_t winner);
void grade_round_tally_draw();
void grade_match_end(uint32_t side);
int32_t grade_score_offence(uint32_t side);
int32_t grade_score_defence(uint32_t side, uint32_t winner);
int32_t grade_score_technique(uint32_t side);
