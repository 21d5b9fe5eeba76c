// Move props (effect 0x09): the small animated props that fighters bring into their moves, intros
// and win poses. One routine dispatches on R_No[0], which the spawner takes from the prop's row,
// to one of 28 prop routines stepping on R_No[1]. Stage props (animation callback 3) take their
// row from the stage-prop table and an absolute stage position. The props' animations are table
// 1 of the intro script file. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint32_t kPropRows = 43;
inline constexpr uint32_t kPropRoutines = 28;
inline constexpr uint32_t kStagePropRows = 2;

// Routine, attribute added to the owner's, x and y offsets, priority added to the owner's default
// priority, animation column, animate flag, BG-layer-relative flag.
struct PropRow {
    int16_t routine, attr, dx, dy, prio, column, animate, layer_rel;
};
// Routine, BG layer, attribute, x, y, priority, column, animate flag, BG-layer-relative flag.
struct StagePropRow {
    int16_t routine, bg_layer, attr, x, y, prio, column, animate, layer_rel;
};
extern const PropRow prop_row[kPropRows];
extern const StagePropRow stage_prop_row[kStagePropRows];

// -1 when the pool is full or the sub-kind is outside the table; 0 otherwise (also when the
// prop is not wanted).
int32_t effect_09_spawn(ObjWork* owner, int16_t sub_kind);
int32_t stage_prop_spawn(ObjWork* owner, int16_t sub_kind);
void effect_09_routine(ObjWork* e);

namespace move_props {
void registerKinds();
}
