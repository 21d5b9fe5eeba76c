// Small pictures of pool layer 4: the game-flow screens' pictures placed from a row table (0x6d),
// the between-match choice items (0x8c), the flash of the move props' ball (0x72) and the two
// halves of the title picture (0x8d). Spawners return -1 when the pool is full or an argument is
// outside its table, else 0. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint32_t kScreenPicRows = 27;

// x, y, priority, visibility margin.
extern const int16_t screen_pic_rows[kScreenPicRows][4];
extern const int16_t flash_col_add[16];

int32_t effect_6d_spawn_screen_sprite(int16_t column, int16_t frame, int16_t row, int16_t box);
int32_t effect_8c_spawn(int16_t item, int16_t mode, int16_t row);
// Picks the item picture's column from the highlighted item; restarts at frame 1.
void effect_8c_column(ObjWork* e);
int32_t effect_72_spawn(ObjWork* owner);
int32_t effect_8d_spawn(int16_t half);

namespace screen_pictures_small {
void registerKinds();
}
