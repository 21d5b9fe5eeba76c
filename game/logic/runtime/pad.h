// Pad words and pad mapping: the host's raw pad words per side (`pad_raw`) become the game pad
// layout (`pad_work`) and one switch word per side through two fixed tables; the per-frame main
// then hands the switch words to `p1sw`/`p2sw` and `menu_sw`.
//
// With automatic rapid shot the buttons follow the repeat word during battle frames; a fresh
// press counts as a repeat pulse, so quick taps register even between the pad's repeat pulses.
// Game thread only.
#pragma once

#include <cstdint>

struct PadWork {
    uint32_t lead;
    uint32_t held;
    uint32_t previous;
    uint32_t pressed;
    uint32_t released;
    uint32_t changed;
    uint32_t repeat;
};

struct SwitchEntry {
    uint32_t mask;
    uint16_t bits;
    uint8_t repeat;  // 1: the held word or, under rapid shot, the repeat word
};

extern const uint16_t pad_bit_table[16];
extern const SwitchEntry switch_table[16];
extern const uint16_t attack_assign_table[12];

// The game's option blocks (six of 520 bytes) and the one in use. Pad mapping reads the
// button assignment (eight bytes per side at the block's start, side 1 twelve bytes after side 0)
// and the rapid-shot option (byte 4 of the 32 option bytes at offset 84).
inline constexpr uint32_t kSettingsBlocks = 6;
inline constexpr uint32_t kSettingsBlockBytes = 520;
inline constexpr uint32_t kExtraOptions = 84;
uint8_t* button_assign(uint32_t side);
uint8_t& auto_rapid_shot();
// The default button rows in every block.
void pad_settings_defaults();

void pad_map();
// Step 2 of the per-frame main: p1sw/p2sw and menu_sw from the buffers.
void pad_distribute();
// The side's switch word converted by its button assignment.
uint16_t input_apply_button_config(uint16_t sw, uint32_t side);
