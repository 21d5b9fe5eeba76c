// Helpers of the screens that are not screen parts: the delayed action (0x3a) that performs one
// flow action after a delay (a sound, a flag, a slot slide or re-placement, a wipe, a fade, the
// logo build-up), the outline (0x3b) that follows a heading, label or screen sprite, and the
// translucent band (0x3e) of a menu panel. Layer 4; game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr int16_t kOutlineTypes = 6;

int32_t effect_3a_spawn_delayed_action(int16_t action, int16_t delay, int16_t parameter);
int32_t effect_3b_spawn(ObjWork* owner, int16_t bg_layer, int16_t type, int16_t prio_step);
int32_t effect_3e_spawn(ObjWork* owner, int16_t type);

// The title logo's build-up at level 0-16 (levels outside are taken to the nearest end).
void logo_draw(int16_t level);

namespace screen_fx {
void registerMenuFrames();
}
