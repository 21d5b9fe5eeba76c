// Fades and screen wipes. A fade is a full-screen flat quad whose opacity steps each frame; a
// wipe is a pattern of black bands (rows, or 45-degree slants) that grow or shrink over nine
// frames. Each routine draws one frame and reports 1 once its effect has finished; callers
// call it once a frame until then. The quads go into the depth-sorted quad list. Under
// `disp_off` fades neither draw nor count, wipes do not draw but count. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

extern const FadePreset fade_presets[kFadePresets];

void fade_state_init();
void fade_start();
int32_t fade_out(int32_t black, uint32_t speed, uint32_t depth);
int32_t fade_in(int32_t black, uint32_t speed, uint32_t depth);
void fade_fill(uint32_t alpha, uint32_t depth);
void scrn_fill_color(uint32_t colour, uint32_t depth);
void wipe_reset();
int32_t wipe_close_step(int32_t diagonal);
int32_t wipe_open_step(int32_t diagonal);
// A preset number outside the table selects no fade: its step ends at once.
void fade_preset_set();
void fade_preset_step();
