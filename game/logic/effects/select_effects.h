// The select screen's own effects: the grid faces (0x46), a side's two choice buttons (0x32),
// the three choice markers that rearrange along arcs and drop once the side decided (0x4f), the
// picture riding on a marker or a plate (0x50) and the camera moves of screen slot 1 (0x5d).
// Layer 4; spawners return -1 for arguments outside their ranges or a full pool, else 0. Game
// thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

// Face `face` (0-23) of the select grid, on the cell place of that number; dimmed when its enable byte of the settings set is 0.
int32_t effect_46_spawn(int16_t face);
// Choice button of `side` for item 1 or 2; mode 0 registers it in `choice_buttons` and presses in.
int32_t effect_32_spawn(int16_t side, int16_t item, int16_t mode);
// Choice marker 0-2 of `side` entering at place `start` (0-2) after `delay` frames on `slot`.
int32_t effect_4f_spawn(int16_t side, int16_t marker, int16_t start, int16_t delay, int16_t slot);
// The picture of marker (or menu instance) 0-2 of `side`, riding on `owner`.
int32_t effect_50_spawn(ObjWork* owner, int16_t side, int16_t marker, int16_t slot);
// Camera move of profile 0-3 after `delay` frames.
int32_t effect_5d_spawn(int16_t profile, int16_t delay);

// Marker places: per mode (0 one player, 1 versus), side and place the offset from the slot.
extern const int16_t marker_rows[2][2][3][2];

namespace screen_fx {
void registerSelectEffects();
}
