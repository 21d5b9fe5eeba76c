// Move-bound sprites and bursts: the sprite overlay that doubles its owner's frame (0x96), the
// flash at a fighter's hand (0x9e), the marker beside a target (0xa3), one-shot sprites at a row
// offset (0xa4), fragment bursts (0xa5), debris bursts (0xb4), the sprite beside its owner
// (0xbb) and the bobbing mark over a character picture (0xac). Animation frames spawn most of
// them through the callback table. Spawners return -1 when the pool is full or an argument lies
// outside its table (nothing is made), 0 otherwise. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint32_t kHandOffsetRows = 3;
inline constexpr uint32_t kHandOffsetChars = 20;
inline constexpr uint32_t kOneShotRows = 54;
inline constexpr uint32_t kFragmentKinds = 4;
inline constexpr uint32_t kFragmentsMax = 6;
inline constexpr uint32_t kDebrisSizes = 8;
inline constexpr uint32_t kDebrisPiecesMax = 16;
inline constexpr uint32_t kDebrisClasses = 5;
inline constexpr uint32_t kBesideRows = 16;
inline constexpr uint32_t kBobSteps = 8;

struct HandOffset {
    int16_t dx, dy;
};
// By offset number and character.
extern const HandOffset hand_offsets[kHandOffsetRows][kHandOffsetChars];

// One-shot sprite rows (even rows for facing 0, odd rows for facing 1).
struct OneShotRow {
    int16_t dx, dy, prio_step, column;
};
extern const OneShotRow one_shot_rows[kOneShotRows];

// Fragments by sub-kind; per fragment number its direction offsets (four sets), speed and speed
// change.
extern const uint8_t fragment_counts[kFragmentKinds];
extern const int16_t fragment_dirs[4][kFragmentsMax];
extern const int16_t fragment_speeds[kFragmentsMax];
extern const int16_t fragment_speed_changes[kFragmentsMax];

// Debris: pieces by burst size, columns by a random 0-7, eight sets of piece classes, and per
// class its x offset and its x and y speeds by a random 0-7.
extern const uint8_t debris_counts[kDebrisSizes];
extern const int16_t debris_columns[8];
extern const uint8_t debris_class_sets[8][kDebrisPiecesMax];
extern const int16_t debris_x_offsets[kDebrisClasses];
extern const int16_t debris_x_speeds[kDebrisClasses][8];
extern const int16_t debris_y_speeds[kDebrisClasses][8];

struct BesideRow {
    int16_t dx, dy, column, follow;
};
extern const BesideRow beside_rows[kBesideRows];

extern const HandOffset bob_offsets[kBobSteps];

int32_t effect_96_spawn(ObjWork* obj);
int32_t effect_9e_spawn(ObjWork* obj, int16_t offset_no);
int32_t effect_a3_spawn(ObjWork* obj, int16_t value);
int32_t effect_a4_spawn(ObjWork* obj, int16_t row);
// Fragments of sub-kind 0-3 (none for 0); pieces the pool has no room for are skipped (-1).
int32_t effect_a5_spawn(ObjWork* obj, int16_t sub_kind);
// Debris of burst size 0-7; pieces the pool has no room for are skipped (-1).
int32_t effect_b4_spawn(ObjWork* obj, int16_t size);
// 0 without spawning while `stop_frames_wait` is set.
int32_t effect_bb_spawn(ObjWork* obj, int16_t row);
// The mark of player index 0 or 1 over a character picture.
int32_t effect_ac_spawn(ObjWork* picture, int16_t data_no, int16_t player_index);

void move_bursts_register();
