// Pad words and pad mapping: the host's raw pad words per side (`pad_raw`) become the game pad
// layout (`pad_work`) and one switch word per side through two fixed tables; the per-frame main
// then hands the switch words to `p1sw`/`p2sw` and `menu_sw`.
//
// With automatic rapid shot the buttons follow the repeat word during battle frames; a fresh
// press counts as a repeat pulse, so quick taps register even between the pad's repeat pulses.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

extern const uint16_t pad_bit_table[16];
extern const SwitchEntry switch_table[16];
extern const uint16_t attack_assign_table[12];

uint8_t* button_assign(uint32_t side);
uint8_t& auto_rapid_shot();
// The default button rows in every block.
void pad_settings_defaults();

void pad_map();
// The switch word of a raw pad word held alone (no rapid shot).
uint16_t pad_switch_word(uint32_t raw);
// Step 2 of the per-frame main: p1sw/p2sw and menu_sw from the buffers.
void pad_distribute();
// The side's switch word converted by its button assignment.
uint16_t input_apply_button_config(uint16_t sw, uint32_t side);
