// Effects that change the whole screen: the translucent darkening box over the fight (0xc2), the
// full-screen backdrop that replaces the stage while a move plays (0xd0), the large translucent
// picture over the fight (0xd1), the ring of sixteen growing sparks out of the screen centre
// (0xa8) and the picture at the top centre that goes with them (0xdb). Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint32_t kOverlaySparks = 16;
inline constexpr int16_t kBoxNoLimit = 0x7fff;

struct SparkRow {
    int32_t vx, ax, vy, ay;  // 16.16
};
extern const SparkRow spark_rows[kOverlaySparks];

// `hud_hidden` and `bg_hide` are battle bytes of the flow's state.
void bg_hide_set(uint8_t value);

// A darkening box for `frames` frames (255: until ended; kept by the round end).
int32_t effect_c2_spawn(int16_t frames);
// Animation callback 51: -1 while `stop_frames_wait` is set.
int32_t effect_c2_spawn_cb(ObjWork* obj, int16_t frames);
int32_t effect_d0_spawn(ObjWork* owner, int16_t variant);
int32_t effect_d1_spawn(ObjWork* owner, int16_t variant);
int32_t effect_a8_spawn();
int32_t effect_db_spawn(ObjWork* owner, int16_t variant);

void screen_overlays_register();
