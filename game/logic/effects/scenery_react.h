// Reacting scenery, stage birds, the onlooker and the announcement pictures. Spawners return -1
// when the pool is full (the onlooker also when no single side plays character 3 or a side plays
// character 10), else 0. `round_sync` is set to 1 by the second announcement picture once its
// zoom has settled; the announcement waits for it. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

int32_t effect_b8_spawn();
int32_t effect_c4_spawn(ObjWork* owner);
int32_t effect_c6_spawn();
int32_t effect_d4_spawn();
int32_t effect_d6_spawn();
int32_t effect_ba_spawn(ObjWork* announcement);
int32_t effect_d7_spawn(ObjWork* announcement);
