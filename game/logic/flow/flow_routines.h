// Routines of the game flow that its screens and tasks call on each other.
#pragma once

#include <cstdint>

#include "game/logic/flow/attract.h"
#include "game/logic/flow/coin_task.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/menu_task.h"
#include "game/logic/flow/opening.h"
#include "game/logic/flow/title.h"

void match_counts_undo();
// The match's round counts.
extern uint8_t round_count;  // rounds played in the match
extern uint8_t round_wins[2];
uint8_t rounds_setting();  // round wins a match needs, less one
// Records, statistics and the ranking name entry.
int32_t records_update(uint32_t side);
int32_t records_display_run();
void side_records_clear(uint32_t side);
int32_t name_entry(uint32_t side);
extern uint8_t name_entry_name[2][3];  // the first three glyph codes of each side's ranking name
