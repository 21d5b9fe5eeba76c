// The effects of the bonus stage with the thrower: the thrown balls (0xbc: bodies in the hit
// check that fly in to the thrower, are caught and thrown at the player, who strikes them back
// or stops them), the counter of the balls still to come (0xb3), the digit of the throw set
// (0xaa), the set's title (0xc0) and the counter bar of the balls struck back (0x6f); and the
// surface test of the bouncing bodies. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/effects/bonus_data.h"
#include "game/logic/state/fighter_records.h"
#include "game/logic/state/runtime_records.h"

inline constexpr uint32_t kBarCells = 20;
inline constexpr uint16_t kBarCellSprite = bonus_data::kBarCell;
inline constexpr uint16_t kCounterDigitSprite = bonus_data::kCounterDigit;
inline constexpr uint16_t kSetDigitSprite = bonus_data::kSetDigit;
inline constexpr uint16_t kTitleDigitSprite = bonus_data::kTitleDigit;

extern const ObjPart bar_cells[kBarCells];
extern const uint8_t bar_fill_frames[4];
extern const uint8_t bar_empty_frames[4];
extern const int16_t ball_target_heights[20];
extern const uint16_t stage_surface_bits[8][5];

// One ball per object of the pattern entry (wait, arc, count, then four words per object).
int32_t effect_bc_spawn(ObjWork* thrower, const int16_t* entry);
int32_t effect_b3_spawn(ObjWork* player);
int32_t effect_aa_spawn(ObjWork* player);
int32_t effect_c0_spawn(int16_t delay);
int32_t effect_6f_spawn(ObjWork* figure, int16_t mode);
// 1 where a bouncing body at (x, y) meets the surface of the thrower's stage, 2 everywhere on
// stage 10, else 0.
int16_t stage_surface_at(int16_t x, int16_t y);
void bonus_digits_set(ObjWork* record, int16_t value);

void effect_bc_routine(EffectWork* e);
void effect_b3_routine(EffectWork* e);
void effect_aa_routine(EffectWork* e);
void effect_c0_routine(EffectWork* e);
void effect_6f_routine(EffectWork* e);
void bonus_balls_register();
