// The attack starts of the input decisions: normal attacks by posture and button, chains, the
// rapid repeat of a light attack, super arts, the heavy-pair and medium-pair moves, and the
// attack-cost code of a button word. Each start sets R_No[1..3] := 4, the attack number, 0 and
// points `move_row_ptr` at the attack's data row. Game thread only.
#pragma once

#include <cstdint>

struct PlayerWork;

// A normal attack's entry: attack kind (R_No[2]), animation column, second movement row, chain
// word (direction row in bits 0-3 with the list kind in bit 7, allowed buttons 0x770, 0x800
// through the animation, 0x1000 only to a chain mark).
inline constexpr int32_t kNormalEntryWords = 4;
inline constexpr int32_t kNormalSets = 5;  // standing, crouching, air one, two and three
// Every character's heavy-pair move row at power-on: move, animation column, second movement row.
inline constexpr int16_t kHeavyPairRow[3] = {30, 48, 4};
using NormalAttackSet = int16_t[20][6][3][kNormalEntryWords];

// Special and super-art tables inside a character's loaded extra record (after its first 184
// bytes): 24 bytes per command slot, a 6-byte data row per strength.
inline constexpr uint32_t kCharExtSpecialOffset = 184;
inline constexpr uint32_t kCharSpecialTableBytes = 792;  // ground slots 28-37, air slots 46-55
inline constexpr uint32_t kCharExtSuperOffset = kCharExtSpecialOffset + kCharSpecialTableBytes;
inline constexpr uint32_t kCharSuperTableBytes = 192;  // ground slots 20-27, air slots 38-45
// The character's super-art table; null when its data are not loaded.
const uint8_t* char_super_table(int32_t chr);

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
