// Routines of the game flow that its screens and tasks call on each other.
#pragma once

#include <cstdint>

#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/opening.h"
#include "game/logic/flow/title.h"

// Wipes: one frame each; the wait forms return 1 on the fourth frame after the wipe completed.
void wipe_start(int32_t kind);
int32_t wipe_out_wait(int32_t kind);
int32_t wipe_in_wait(int32_t kind);
// Per-side and screen state.
void side_state_reset(uint32_t side);
void screen_reset();
void continue_display_copy();
void effect_layers_screen();
void match_counts_undo();
// Game start from the attract loop.
void game_start();
// Records, statistics and the ranking name entry.
int32_t records_update(uint32_t side);
int32_t records_display_run();
void side_records_clear(uint32_t side);
int32_t name_entry(uint32_t side);
extern uint8_t name_entry_name[2][3];  // the first three glyph codes of each side's ranking name
