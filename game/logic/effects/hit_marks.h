// Effect 0x02, the hit mark: the spark, flash or splash where an attack lands or is guarded. The
// hit check and the throws spawn one per contact; the mark takes its look, sound and delayed
// screen quake from its row of the type table, plays one animation and frees itself. A row
// without a picture only plays its sound and quake. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/effects/services.h"
#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint32_t kHitMarkTypes = 146;
inline constexpr uint32_t kHitMarkQuakes = 18;

// One row of the type table.
struct HitMarkRow {
    uint16_t sound;
    uint8_t column;      // 0: no picture
    uint8_t guard_row;   // the row of a guard mark
    uint8_t guard_alt;   // the row of a guard mark when the attacker's guard-variant word is set
    uint8_t spare;
    uint8_t flags;       // 0x02 jitter, 0x04 facing from the argument, 0x08 blinking, 0x10 placed by
                         // offset record, 0x20 per-character offsets, 0x40 target's character,
                         // 0x80 target's attribute
    uint8_t quake;       // entry of the quake table, 0 none
    uint8_t col_offset;  // nonzero: add the attacker's column offset
    uint8_t attr_select; // 1-5: entry of the attribute list
    uint8_t offset_rec;  // entry of the fixed offset records
    uint8_t char_set;    // per-character offset set 0 or 1
};
// Row n of `hit_mark_types`; rows outside the table read row 0 (silent, no picture).
const HitMarkRow& hit_mark_row(uint32_t n);
extern const int16_t hit_mark_quake_table[kHitMarkQuakes][2];  // delay frames, quake value

// The attack-row bytes a hit mark takes from its attacker.
inline constexpr uint32_t kAtkDirByte = 6;        // direction word
inline constexpr uint32_t kAtkMarkByte = 7;       // hit-mark number
inline constexpr uint32_t kAtkGuardVarByte = 15;  // guard-variant word

// The hit check makes its marks through effect_02_spawn_hit_mark (linked at start-up).
void hit_marks_link();
void effect_02_routine(ObjWork* e);
void hit_sound_play(ObjWork* mark, const ObjWork* target, uint16_t code);
// The fight effects' animation table of the hit marks (null when the file is missing).
const uint8_t* hit_mark_anim_table();
// The row of the type table a mark shows (a word of the mark's work space).
int16_t& hit_type(ObjWork* mark);
// Table n of the fight effects' script file (0 the hit marks); null when missing.
const uint8_t* fight_fx_anim_table(uint32_t n);
// Makes a fresh mark record one that a fighter raises on itself with row `type`: the row as it
// stands (no guard row), its sound through the per-code handlers, no hit-point offset.
void hit_mark_self_prepare(ObjWork* mark, int16_t type);

void hit_marks_register();
