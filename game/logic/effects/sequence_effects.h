// The timed pictures of the scripted sequences: the intro's falling pieces (0x0f), the bonus
// stage's score count-up (0x10), the overlays that appear after a delay and stay, fade or slide
// (0x23) and the opening scenes' pieces (0x24). Spawners return -1 when the pool is full or the
// sub-kind is outside the rows, else 0. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint32_t kOverlayRows = 12;
inline constexpr uint32_t kOpeningRows = 29;

// x, y, priority, column, frame, variant, duration.
struct OverlayRow {
    int16_t x, y, prio, column, frame, variant, duration;
};
// Attribute added to 0x12c, variant, x, y, priority, column, frame, first and end scene.
struct OpeningRow {
    int16_t attr, variant, x, y, prio, column, frame, first_scene, end_scene;
};

extern const OverlayRow overlay_row[kOverlayRows];
extern const OpeningRow opening_row[kOpeningRows];

int32_t effect_0f_spawn(ObjWork* owner, int16_t sub_kind);
int32_t effect_10_spawn(int16_t player, int16_t translucent);
int32_t effect_23_spawn_overlay(int16_t delay, int16_t sub_kind);
int32_t effect_24_spawn_opening_part(int16_t sub_kind);

namespace sequence_effects {
void registerKinds();
}
