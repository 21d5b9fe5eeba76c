// Stage scenery sets and scenery objects: the spawners the stage set-ups call (also reachable by
// effect number through the pool's spawn table). Each returns -1 as soon as the pool is full,
// else 0; a set number outside its table creates nothing. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

int32_t effect_05_spawn_stage_set();
int32_t effect_06_spawn_stage_set();
int32_t effect_0c_spawn_stage_set(uint32_t set);
int32_t effect_07_spawn();
int32_t effect_0b_spawn();
int32_t effect_13_spawn();
int32_t effect_14_spawn(ObjWork* owner);
int32_t effect_15_spawn(uint32_t set);
int32_t effect_16_spawn();
int32_t effect_18_spawn();
int32_t effect_1d_spawn();

// The camera's shift from layer 1's home (pixels), which parallax scenery multiplies by its
// 16.16 factors.
int32_t camera_shift_x();
int32_t camera_shift_y();
