// Figures some characters bring onto the stage: the rush figures that run or jump at the opponent
// and leave after the round banner (0xd5), the companion that walks in and stays (0xd8), the
// companion that walks in, taunts and walks off (0xd9, one per side at a time), the fan that turns
// up after a run of wins (0xde) and the bystanders that run across the screen (0xe4). They move in
// stage coordinates with a shadow; on frozen frames they are drawn without acting. Spawners return
// -1 when nothing (or not everything) could be made and 0 otherwise, also when the spawn is
// refused by its conditions. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint32_t kRushFigures = 6;

struct RushRow {
    int16_t x, dy, prio, facing, shadow, target_dx, landing_y, behaviour;
};
extern const RushRow rush_rows[kRushFigures];
extern const int16_t rush_leave_delay[8];
extern const int16_t taunt_columns[16];
extern const int16_t fan_entry_columns[4];
extern const uint8_t runner_group_chance[16];
extern const int16_t runner_follower_delay[4];

int32_t effect_d5_spawn(ObjWork* player);
int32_t effect_d8_spawn(ObjWork* player, int16_t variant);
int32_t effect_d9_spawn(ObjWork* obj);
int32_t effect_de_spawn(ObjWork* player, int16_t variant);
int32_t effect_e4_spawn(ObjWork* obj, int16_t variant);

void char_companions_register();
