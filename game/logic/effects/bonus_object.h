// The breakable bonus object of the bonus stage with the raised floor: the body (0x7a) that the
// player hits and stands on, its seven pieces (0x7b), its swaying shadow on the floor (0xc7), the
// debris it throws off as it breaks (0xca) and the sparks of its bursts (0xcb, and the
// routine-only twin 0xcc). Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/effects/bonus_object_data.h"
#include "game/logic/state/fighter_records.h"
#include "game/logic/state/runtime_records.h"

inline constexpr uint32_t kBonusPieces = 8;  // the body and seven pieces
inline constexpr uint8_t kBonusObjDataNo = 17;

struct BonusObjRow {
    int16_t broken;
    int16_t column_base;
    int16_t hp;
    uint16_t base_attr;
    int16_t prio[2];  // by the player-position flag
};
extern const BonusObjRow bonus_obj_rows[kBonusPieces];
extern const uint8_t bonus_hp_slot[kBonusPieces];
extern const uint8_t bonus_level_need[kBonusPieces];
extern const uint8_t bonus_level_pct[kBonusPieces][7];
extern const int16_t bonus_scores[kBonusPieces][8];
extern const int16_t bonus_hit_cols[4];
extern const int16_t bonus_fly_rows[4][4];
extern const int8_t bonus_piece_dy[13][kBonusPieces];
extern const int8_t bonus_piece_dx[7][kBonusPieces];

// The debris rows that the data file holds (record 17's debris section).
using DebrisRow = bonus_object_data::DebrisRow;
inline constexpr uint32_t kDebrisRows = bonus_object_data::kDebrisRows;
inline constexpr const DebrisRow (&bonus_debris_rows)[kDebrisRows] = bonus_object_data::kDebris;

// The level 0-7 of hit points `hp` of slot `slot` against its full value `full`.
int16_t bonus_slot_level(uint32_t slot, int32_t hp, int32_t full);

int32_t effect_7a_spawn(ObjWork* figure, int16_t variant);
int32_t effect_7b_spawn(ObjWork* body, int16_t piece);
int32_t effect_c7_spawn(ObjWork* object, int16_t n);
// One debris piece of row `row` thrown by `object`; -1 when the pool is full.
int32_t bonus_debris_spawn(ObjWork* object, uint32_t row);
int32_t effect_ca_spawn_level(ObjWork* object);
int32_t effect_ca_spawn_rest(ObjWork* object);
int32_t effect_ca_spawn_set(ObjWork* object, int16_t set);
int32_t effect_cb_spawn_burst(ObjWork* object);
int32_t effect_cb_spawn(ObjWork* object);

// Data record 17 from the bonus object's data file; false (and the record left as it was) when
// the file is missing or its sections do not fit in it.
bool bonus_object_data_install(const uint8_t* file, uint32_t size);

void bonus_object_register();
