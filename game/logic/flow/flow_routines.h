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
// Records, statistics and the ranking name entry.
int32_t records_update(uint32_t side);
int32_t records_display_run();
void side_records_clear(uint32_t side);
int32_t name_entry(uint32_t side);
extern uint8_t name_entry_name[2][3];  // the first three glyph codes of each side's ranking name
// Select-screen effects (stand-ins until they land): the cursor frames, the portraits, the S.A.
// panels and markers, the join slide, the character pictures and the special entrance pieces
// (the cursor frames are effect 0x8a of the menu texts).
int32_t effect_46_spawn(int16_t face);
int32_t effect_4f_spawn(int16_t side, int16_t index, int16_t picture, int16_t value, int16_t slot);
int32_t effect_32_spawn(int16_t side, int16_t item, int16_t mode);
int32_t effect_5d_spawn(int16_t profile, int16_t delay);
int32_t effect_ce_spawn_char_anim(int16_t side, int16_t part, int16_t type, int16_t slot);
void special_entrance_pieces_spawn();
// What the select-screen effects do each frame for the select's bytes.
void select_effects_pending_step();
