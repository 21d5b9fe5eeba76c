// Effects that hang on a fighter without taking part in the hit check: the attached piece a move
// places next to its owner (0x03), the character picture that follows its owner's cues (0x25),
// the gauge piece of a super art that raises its owner's statistics when it fires (0x29), the
// companions that walk in during a win pose (0x1e, 0x1f, 0x20), the companion that stands beside
// character 6 through the fight (0x21) and that companion running out during a move (0x22).
// Spawners return -1 when nothing was made (pool full, no owner, a row or player outside its
// table) and 0 otherwise. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint32_t kPieceRows = 165;
inline constexpr uint32_t kGaugePieceRows = 69;
inline constexpr uint32_t kPictureOffsetRows = 8;

struct PieceRow {
    int16_t dx, dy, prio;
    uint8_t prio_abs, own_facing;
    uint16_t attr;
    uint8_t attr_abs, visible, follow, spare;
    int16_t column;
};
// Row n of effect 0x03's sub-kinds; rows outside the table read row 0.
const PieceRow& piece_row(uint32_t n);

struct GaugePieceRow {
    int16_t dx, dy, column, kind, position;
};
// Row n of effect 0x29's sub-kinds; rows outside the table read row 0.
const GaugePieceRow& gauge_piece_row(uint32_t n);

// By data number: the (dx, dy) pairs that the owner's frame codes 1-4 select (255 the fourth).
extern const int16_t picture_offsets[kPictureOffsetRows][4][2];
// By side x 2 + round winner: added to the round-end column of companion 0x21.
extern const uint8_t companion_pose_table[4];

// Where a companion that walks in to `owner` starts: 256 pixels behind an owner on the near side of
// the view's centre, else 32 beyond the view's edge behind it (facing set: the left edge).
int16_t companion_start_x(const ObjWork* owner);

int32_t effect_03_spawn(ObjWork* owner, int16_t sub_kind);
int32_t effect_1e_spawn(ObjWork* player);
int32_t effect_1f_spawn(ObjWork* player);
int32_t effect_20_spawn(ObjWork* player);
int32_t effect_21_spawn(ObjWork* player);
int32_t effect_22_spawn(ObjWork* owner);
// Data number 0-7; player index 0 or 1 (whose character the picture shows).
int32_t effect_25_spawn(ObjWork* owner, int16_t data_no, int16_t player_index);
// 0 without a record while `stop_frames_wait` is set.
int32_t effect_29_spawn(ObjWork* owner, int16_t sub_kind);

void fighter_companions_register();
