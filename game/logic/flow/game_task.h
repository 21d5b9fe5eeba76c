// The top of the game flow: the system task (slot 0) resets the game state once and starts the
// coin task (slot 1) and the game task (slot 5); the game task runs every frame and dispatches by
// `G_No[0]` to the screen pan, the attract loop or the game modes. Also the settings blocks'
// defaults, the reset that fills them from the operator's settings, and the computer opponent's
// strength rank. Game thread only.
#pragma once

#include <array>
#include <cstdint>

#include "game/logic/flow/services.h"
#include "game/logic/state/flow_records.h"

// The default block and records table, and column 0 of the rank table (the ceiling's base by
// difficulty).
extern const std::array<uint8_t, 520> settings_default_block;
extern const std::array<uint8_t, kRecordsBytes> records_default_table;
extern const int16_t cpu_rank_ceiling_base[kDifficulties];

extern const uint8_t rule_record_default[kRuleFlagBytes];

void game_reset(TaskSlot* task);
void system_step_prepare(TaskSlot* task);
void system_step_display(TaskSlot* task);
void tasks_start(TaskSlot* task);
void game_task(TaskSlot* task);
void screen_pan_run();
void game_mode_run();
// The display step of the reset: the built-in character data, the fixed palettes, the language
// bank, two data banks and the shadow and parts carriers.
void display_setup();

// Recomputes `cpu_rank_ceiling` from the block in use and `region_code`.
void cpu_rank_ceiling_update();
// `cpu_rank` from the difficulty and the ceiling (481 at difficulty 2).
void cpu_rank_from_difficulty();
// The operator's six game settings (cfg_game_words: difficulty, damage level, time limit, the
// one-player and the versus rounds setting, bonus game) into every block.
void settings_operator_copy();
