// Helpers shared by the fighters' companions and the characters' companions. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

namespace companion_fx {

// A frame on which the fight stands still (`play_stop` or `ko_slow_skip`).
bool frozen();
inline int16_t pixel(int32_t v) {
    return int16_t(v >> 16);
}
inline int32_t fixed(int32_t pixel) {
    return int32_t(uint32_t(pixel) << 16);
}
// An active effect record of `number` in `layer`; null when the pool is full.
ObjWork* alloc(int16_t number, int16_t layer);
// Graphics group `group` with its renderer kind.
void group(ObjWork* e, int16_t group);
// Shadow on at (dx, y) with `size`, at depth 71.
void shadow(ObjWork* e, int16_t dx, int16_t y, int16_t size);

// Shown, with the companions' shadow (size 16) on the ground line `ground`, animating row 0's
// column `column`.
void start(ObjWork* e, int16_t ground, int16_t column);

}  // namespace companion_fx
