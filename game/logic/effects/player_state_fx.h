// Effects that change the state of the fighter they are bound to while they live: 0xb7 links the
// stage camera to both fighters, 0xd2 hides the fighter and lets it reappear blinking and fading
// in. Game thread only.
#pragma once

#include <cstdint>

struct ObjWork;

// Camera link for `owner` by row 0-5 (how it ends); -1 for another row or a full pool.
int32_t effect_b7_spawn(ObjWork* owner, int16_t row);
// Vanish of `player` for `frames` frames; runs its first step at once. -1 when the pool is full.
int32_t effect_d2_spawn(ObjWork* player, int16_t frames);

void player_state_fx_register();
