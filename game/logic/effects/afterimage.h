// Afterimages of a fighter: the per-player controller (effect 0x91) runs the pattern that the
// fighter's animation switches on (callback 18) and off (callback 19) and spawns the copies, trail
// copies (0x93) one per interval or a fixed set (0x94) at fixed delays. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr int16_t kImagePatterns = 39;
inline constexpr int16_t kImageTints = 48;

// One pattern: flags, tint base, interval, count, duration, end conditions, delay limit, spare,
// tint side flag, blend mode.
struct ImagePattern {
    int16_t flags, tint, interval, count, duration, ends, delay, spare, side_flag, blend;
};
extern const ImagePattern image_patterns[kImagePatterns];
extern const int16_t image_tints[kImageTints][2];

int32_t effect_91_spawn(ObjWork* player);
int32_t effect_93_spawn(ObjWork* controller, ObjWork* player);
int32_t effect_94_spawn(ObjWork* controller, ObjWork* player, int16_t delay);
void image_switch_on(ObjWork* obj, uint8_t argument);
void image_switch_off(ObjWork* obj, uint8_t argument);

void afterimage_register();
