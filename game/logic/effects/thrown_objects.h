// Thrown objects (effect 0x0d): what a fighter throws, fires or drops during a move. Each object
// is one row of the thrown-object table (by its sub-kind), takes part in the hit check as an
// attack of its own, can be struck and worn down, knocked back to the other side, and ends on
// the floor, at its lifetime's end or out of view. Pool layer 3; linked to its thrower.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/runtime/obj_work.h"

// One row of the thrown-object table (28 bytes).
struct ThrownRow {
    uint16_t kind;        // record class given to the object (4 or 2)
    uint8_t obj_no;       // object number for the linked-effect queries
    uint8_t strength;     // attack strength byte
    uint16_t timing;      // hit-check timing word
    uint8_t behaviour;    // 0-16
    uint8_t shadow;       // 0 none, 1-5 shadow entry
    uint8_t col_fly;      // animation columns of row 0
    uint8_t col_end;      // lifetime over, out of view, animation over
    uint8_t col_weak;     // struck by a weak hit
    uint8_t col_strong;   // struck by a strong hit
    uint8_t col_land;     // landing or breaking without a hit
    uint8_t attr_sel[2];  // attribute select by side (0 = the thrower's)
    uint8_t move_row;     // movement row, or a frame count (behaviour 2)
    uint8_t param;        // behaviour parameter
    uint8_t visible;      // visible byte at start
    int16_t durability;   // 256 = broken
    int16_t lifetime;     // frames
    int16_t dx;           // start offset (by facing)
    int16_t dy;
    uint16_t unused;
};
static_assert(sizeof(ThrownRow) == 28);

inline constexpr uint32_t kThrownRows = 243;
inline constexpr uint32_t kThrownBehaviours = 17;
inline constexpr uint32_t kThrownAttrSelects = 36;
inline constexpr uint32_t kThrownShadows = 6;
inline constexpr int16_t kThrownLayer = 3;
inline constexpr int16_t kThrownGroup = 14;
inline constexpr uint8_t kThrownDataNo = 11;
inline constexpr int16_t kThrownNumber = 0x0d;
// Animation columns of data record 11's row 0 that the rows use.
inline constexpr uint32_t kThrownColumns = 80;

extern const ThrownRow* const thrown_rows;  // kThrownRows rows
extern const uint16_t thrown_attr_select[kThrownAttrSelects];
extern const int16_t thrown_shadow_sizes[kThrownShadows];
extern const int16_t thrown_aim_offsets[20][2];  // homing aim point above the opponent

int32_t effect_0d_spawn(ObjWork* thrower, int16_t sub_kind);
void effect_0d_routine(EffectWork* e);
void thrown_objects_register();
// Fills data record 11 from the thrown objects' data file (false, record untouched, when the
// file is missing or damaged).
bool thrown_data_install(const uint8_t* file, uint32_t size);
void thrown_data_install();

// The row an object uses (its sub-kind bounded to the table).
const ThrownRow& thrown_row_of(const EffectWork* e);
// The durability, the reflect byte and the lifetime countdown of an object.
int16_t& thrown_reflect(EffectWork* e);
int16_t& thrown_life(EffectWork* e);
