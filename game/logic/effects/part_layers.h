// Effect 0x01, the part layer: each player owns four for its whole fight. A layer follows the
// player's part-request word of its number, plays the rows of the player's part-frame table and
// copies the player's place, facing and colours every frame; it ends when the player's index word
// for the layer names another record or on an end request. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint32_t kTabPartFrames = 15;  // the owner's part-frame rows (16 bytes each)
inline constexpr uint32_t kPartColours = 18;
extern const int16_t part_colour_table[kPartColours];

// Layer `layer` (0-3) for `player`; writes the record's index into the player's `part_no`.
// -1 for a full pool or a layer outside 0-3.
int32_t effect_01_spawn(ObjWork* player, int16_t layer);
void effect_01_routine(ObjWork* e);
// The request word of layer 0-3 of `owner` this frame (0: nothing to show).
int16_t part_request(const ObjWork* owner, int32_t layer);

void part_layers_register();
