// Thrown objects (effect 0x0d): what a fighter throws, fires or drops during a move. Each object
// is one row of the thrown-object table (by its sub-kind), takes part in the hit check as an
// attack of its own, can be struck and worn down, knocked back to the other side, and ends on
// the floor, at its lifetime's end or out of view. Pool layer 3; linked to its thrower.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/effects/services.h"
#include "game/logic/state/effect_records.h"
#include "game/logic/state/runtime_records.h"

// The thrown-object table, a row by sub-kind.
struct ThrownTable {
    ThrownRow rows[kThrownRows];
    constexpr const ThrownRow& operator[](uint32_t i) const { return rows[i]; }
};
extern const ThrownTable thrown_rows;
extern const uint16_t thrown_attr_select[kThrownAttrSelects];
extern const int16_t thrown_shadow_sizes[kThrownShadows];
extern const int16_t thrown_aim_offsets[20][2];  // homing aim point above the opponent

// The places of the super-art orbiters (rows 24-35), as offsets from the thrower: where it
// first goes, where it heads while its thrower's move type is 32 or more (near) or below (far),
// its depth against the thrower's priority and its height at the start and when flying off.
struct ThrownOrbitPlace {
    int16_t first[2];
    int16_t near[2];
    int16_t far[2];
    int16_t depth;
    int16_t height;
};
inline constexpr uint32_t kThrownOrbitFirstRow = 24;
inline constexpr uint32_t kThrownOrbitRows = 12;
extern const ThrownOrbitPlace thrown_orbit_places[kThrownOrbitRows];

int32_t effect_0d_spawn(ObjWork* thrower, int16_t sub_kind);
void effect_0d_routine(EffectWork* e);
void thrown_objects_register();
// Fills data record 11 from the thrown objects' data file (false, record untouched, when the
// file is missing or damaged).
bool thrown_data_install(const uint8_t* file, uint32_t size);

// The row an object uses (its sub-kind bounded to the table).
const ThrownRow& thrown_row_of(const EffectWork* e);
// The lifetime countdown of an object.
int16_t& thrown_life(EffectWork* e);
