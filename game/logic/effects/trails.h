// Trails and afterimages. The trail generator (0xa6) rides along with its owner and leaves
// animated copies (0xa9) at the owner's position at a fixed cadence while the owner keeps its
// action; its rows say when it ends, how the copies move and which animation they play. The
// afterimage leader (0xbd) keeps a history of its owner's display positions in a layer-7 record
// and shows blinking copies of the owner's current sprite (0xbe) at older entries of it.
// Spawners return -1 when the pool is full or an argument lies outside its table (nothing is
// made), 0 otherwise. Game thread only.
#pragma once

#include <array>
#include <cstdint>

#include "game/logic/effects/services.h"
#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint32_t kTrailRows = 230;
inline constexpr uint32_t kTrailJitter = 16;
inline constexpr uint32_t kPosHistory = 17;  // entry 0 the newest

// End flags of a trail row.
inline constexpr int16_t kTrailEndMovedY = 0x01;
inline constexpr int16_t kTrailEndHidden = 0x02;
inline constexpr int16_t kTrailEndStruck = 0x04;
inline constexpr int16_t kTrailEndAction = 0x08;
inline constexpr int16_t kTrailTimer = 0x10;
inline constexpr int16_t kTrailEndStill = 0x20;

// End flags, timer, copy offset (x negated for an owner facing 1), copy speeds in 1/256 pixel,
// display mode (high byte) and frame mask (low byte), animation column.
struct TrailRow {
    int16_t flags, timer, dx, dy, vx, vy, mode, column;
};
extern const std::array<TrailRow, kTrailRows> trail_row;
extern const int16_t trail_jitter[kTrailJitter];

int32_t effect_a9_spawn(ObjWork* generator);
// `count` afterimages `spacing` frames apart (count x spacing at most 16) for `duration`
// frames; needs two free records.
int32_t effect_bd_spawn(ObjWork* owner, int16_t count, int16_t spacing, int16_t duration);
int32_t effect_be_spawn(ObjWork* leader, ObjWork* owner, int16_t delay);

// The history block's entries (x, y), entry 0 the newest.
void pos_history_push(ObjWork* block, int16_t x, int16_t y);
void pos_history_fill(ObjWork* block, int16_t x, int16_t y);
// Entry `n` (0-16; beyond the oldest entry the oldest).
void pos_history_get(const ObjWork* block, uint32_t n, int16_t* x, int16_t* y);

void trails_register();
