// The render side of the stage background: eight render layers and eight render planes whose
// positions the logical layers hand over each frame, latched once a frame and shifted by the
// zoom offsets; the mask of enabled layers; the background zoom (64 = 1.0, smaller values
// magnify) with its per-frame battle control; and the 4 x 4 transforms with which tiles and
// objects are drawn on each layer. Positions are 16.16 with the pixel in the high half.
// Game thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t kBgRenderLayers = 8;

struct BgPos {
    int32_t x;
    int32_t latched_x;
    int32_t y;
    int32_t latched_y;
};

struct BgDisp {
    int16_t x;
    int16_t y;
};

extern BgPos bg_layer_pos[kBgRenderLayers];
extern BgPos bg_plane_scroll[kBgRenderLayers];
extern BgDisp bg_layer_disp[kBgRenderLayers];
extern BgDisp bg_plane_disp[kBgRenderLayers];
extern uint16_t bg_enable;
extern uint16_t bg_enable_shown;
extern uint16_t bg_zoom;
extern float bg_zoom_factor;
extern int16_t bg_zoom_offset_x;
extern int16_t bg_zoom_offset_y;
extern uint8_t bg_zoom_active;
extern uint16_t bg_zoom_level;
extern uint16_t bg_zoom_limit;
extern int16_t bg_zoom_centre_x;
extern int16_t bg_zoom_centre_y;
extern float bg_base_matrix[16];
extern uint8_t bg_tiles_off;
// Which transforms the draw step builds: 0 per-layer flags, 1 the stage's mask, 2 the ending's.
extern uint8_t bg_matrix_mode;
extern uint8_t bg_ending_picture;

extern const uint8_t bg_stage_matrix_mask[22];
extern const uint8_t bg_ending_matrix_mask[24];

void bg_set_layer_pos(uint32_t n, int32_t x, int32_t y);
void bg_set_plane_scroll(uint32_t n, int32_t x, int32_t y);
void bg_layer_pos_clear_all();
void bg_plane_scroll_clear_all();
void bg_enable_set(uint16_t bits);
void bg_enable_clear(uint16_t bits);
void bg_enable_copy();
void bg_positions_latch();
void bg_positions_zoom();

void bg_zoom_reset();
void bg_zoom_set(uint16_t value);
void bg_zoom_in_step(int16_t cx, int16_t cy, uint16_t step);
void bg_zoom_out_step(int16_t cx, int16_t cy, uint16_t step);
void bg_zoom_control();

void bg_layer_matrix(uint32_t n);
void bg_plane_matrix(uint32_t n);
void bg_view_setup();
void bg_stage_matrices();
void bg_ending_matrices();
// The transforms of the current matrix mode (the draw step's first part).
void bg_matrices_build();
void bg_tiles_off_set(uint8_t value);
