// The render side of the stage background: eight render layers and eight render planes whose
// positions the logical layers hand over each frame, latched once a frame and shifted by the
// zoom offsets; the mask of enabled layers; the background zoom (64 = 1.0, smaller values
// magnify) with its per-frame battle control; and the 4 x 4 transforms with which tiles and
// objects are drawn on each layer. Positions are 16.16 with the pixel in the high half.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/stage/services.h"
#include "game/logic/state/stage_records.h"

extern const uint8_t bg_stage_matrix_mask[22];
extern const uint8_t bg_ending_matrix_mask[24];

void bg_set_layer_pos(uint32_t n, int32_t x, int32_t y);
void bg_set_plane_scroll(uint32_t n, int32_t x, int32_t y);
void bg_layer_pos_clear_all();
void bg_plane_scroll_clear_all();
void bg_enable_set(uint16_t bits);
void bg_enable_clear(uint16_t bits);

void bg_zoom_reset();
void bg_zoom_set(uint16_t value);
void bg_zoom_in_step(int16_t cx, int16_t cy, uint16_t step);
void bg_zoom_out_step(int16_t cx, int16_t cy, uint16_t step);
void bg_zoom_control();

void bg_layer_matrix(uint32_t n);
// Places render layer n's view at display position (x, y) at once: its position record (latched
// too), its zoomed display position and its transform, whatever its enable bit says.
void bg_layer_view_place(uint32_t n, int32_t x, int32_t y);
void bg_plane_matrix(uint32_t n);
void bg_view_setup();
void bg_stage_matrices();
void bg_ending_matrices();
// The transforms of the shown layers 0-3 (the draw step's first part).
void bg_matrices_build();
void bg_tiles_off_set(uint8_t value);
