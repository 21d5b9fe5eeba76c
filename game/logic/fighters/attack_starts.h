// The attack starts of the input decisions: normal attacks by posture and button, chains, the
// rapid repeat of a light attack, super arts, the heavy-pair and medium-pair moves, and the
// attack-cost code of a button word. Each start sets R_No[1..3] := 4, the attack number, 0 and
// points `move_row_ptr` at the attack's data row. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

// The character's super-art table; null when its data are not loaded.
const uint8_t* char_super_table(int32_t chr);

// The common attack tables of every character (normal attacks, conditions, heavy-pair rows,
// attack costs, air lag), as at power-on.
void attack_tables_reset();
// Takes the character's attack tables from its loaded data; keeps the common ones when its data
// are not loaded or carry none.
void char_attack_tables_install(int32_t chr);

uint16_t attack_cost_code(int32_t chr, uint16_t word);
int32_t normal_attack_select(PlayerWork* pw);
int32_t chain_attack_check(PlayerWork* pw);
int32_t chain_cancel(PlayerWork* pw);
int32_t pair_move_start(PlayerWork* pw);
int32_t hp_hk_move_start(PlayerWork* pw);
// `arg` 0x100 admits only slots with the extra bit.
int32_t super_art_start(PlayerWork* pw, int32_t arg = 0);
int32_t super_art_start_a(PlayerWork* pw, int32_t arg = 0);
int32_t super_art_start_b(PlayerWork* pw, int32_t arg = 0);
int32_t super_art_start_all(PlayerWork* pw);
// The revival art: starts the refill move when the art's stock is ready.
int32_t super_art_start_special(PlayerWork* pw);
