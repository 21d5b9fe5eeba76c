// Marks a fighter raises on itself (pool layer 2, kind 0x40 like the hit marks): effect 0x6b, a
// hit mark of the type the fighter holds in `hit_extra_b`, shown at the fighter as if the opponent
// had struck it; effect 0x7f, a one-animation mark at a character-specific point of the fighter's
// body (animation callback 6, the argument its variant 0-2). Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint32_t kMarkVariants = 3;
inline constexpr uint32_t kMarkChars = 20;

// (dx, dy) of effect 0x7f by character + 20 x variant.
extern const int16_t mark_offsets[kMarkVariants * kMarkChars][2];

// -1 without creating anything when `player` is not one of the players or the pool is full.
int32_t effect_6b_spawn(ObjWork* player);
// -1 for a full pool, a variant other than 0-2 or a character outside 0-19.
int32_t effect_7f_spawn(ObjWork* player, uint8_t variant);
void effect_6b_routine(ObjWork* e);
void effect_7f_routine(ObjWork* e);

void fighter_marks_register();
