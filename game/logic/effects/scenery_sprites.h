// Stage scenery sprites, reacting objects and flashes: the spawners of the stage set-ups and of
// animation callbacks 40 (debris), 52 (thrown pieces) and 42 (the screen flash). Each returns -1
// as soon as the pool is full, else 0; sets, pieces, rows and flash kinds outside their tables
// create nothing. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

int32_t effect_2c_spawn_stage_set(uint32_t set);
int32_t effect_3c_spawn(uint32_t piece);
int32_t effect_5e_spawn_stage_object(uint32_t row);
int32_t effect_35_spawn();
int32_t effect_37_spawn();
int32_t effect_44_spawn();
int32_t effect_47_spawn();
int32_t effect_4e_spawn();
int32_t effect_55_spawn();
int32_t effect_2f_spawn(ObjWork* parent);
int32_t effect_49_spawn(ObjWork* parent);
int32_t effect_4d_spawn(ObjWork* parent, uint32_t kind);
