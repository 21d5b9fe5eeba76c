// Breakable stage objects (0x19), their parts (0x1a) and their fragments (0x1b). Spawners return
// -1 as soon as the pool is full, else 0; rows and sets outside their tables create nothing.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

int32_t effect_19_spawn(uint32_t row);
int32_t effect_1a_spawn(ObjWork* owner, int32_t set);
int32_t effect_1b_spawn(ObjWork* owner, int32_t set);
