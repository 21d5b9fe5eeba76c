// The logical state of the stage background: seven layer records (layer 1 follows the fighters,
// layers 0 and 2 are the far and near parallax layers, 3, 5 and 6 serve some stages), where each
// layer's centre lies in stage coordinates, how it follows the fighters, how a fighter's camera
// request pulls it toward a target, how far layers move by parallax, how a quake shakes them,
// and how each display position reaches the render planes. A layer's x is the stage x of the
// screen centre; its left screen edge is that x minus `bg_half_width`. Smoothly moving values are
// 16.16 with the pixel in the high half. The per-background behaviour is in the stage routines
// (bg_routine.h), run from `bg_main`. Game thread only.
#pragma once

#include <array>
#include <cstdint>

#include "game/logic/stage/services.h"
#include "game/logic/state/stage_records.h"

extern const std::array<uint8_t, kBgStages * 3> bg_stage_to_bg;
extern const std::array<uint8_t, kBgStages> bg_layer_counts;
extern const std::array<uint8_t, kBgStages> bg_gfx_layer_counts;
extern const std::array<int16_t, 20> bg_half_widths;
extern const std::array<int8_t, 136> bg_quake_x_table;
extern const std::array<int8_t, 136> bg_quake_y_table;
extern const std::array<BgLayerRow, kBgStages * 3> bg_layer_rows;

void bg_main();
void bg_stage_setup();
void bg_setup(uint32_t screen);
void bg_layer3_setup();
void bg_state_clear();
void bg_layers_reset();
// The menu's black screen: planes, layer positions, zoom and layer records back to rest, the
// screen layer at x 0x200.
void bg_menu_reset();

void bg_main_layer_step();
void bg_far_layer_step();
void bg_follow_players();
void bg_vertical_follow();
void bg_camera_aim();
void bg_camera_move();
void bg_camera_step();
void bg_parallax_x();
void bg_parallax_y();
// Plans a slide of a 16.16 position to the pixel `target` in `frames` frames: drops the fraction,
// adds the remainder of distance / (n + n(n - 1) / 2) at once and returns the quotient, the speed
// and the acceleration that cover the rest (0 for no frames).
int32_t slide_aim(int32_t& pos, int32_t target, int32_t frames);
void bg_cam_aim_x(BgLayer* layer, int32_t frames);
void bg_cam_aim_y(BgLayer* layer, int32_t frames);

void bg_layers_apply_quake();
void bg_layer_apply_quake(uint32_t n);
void bg_layer_place(uint32_t n);
void bg_layer_show(uint32_t n);
void bg_planes_update();
void bg_plane_update(uint32_t n);
void bg_planes_update_low();
void bg_plane_update_low(uint32_t n);
void bg_layer3_show();

void bg_camera_track_players();
void bg_set_camera_y_override(uint8_t on, int16_t height);

int16_t bg_scroll_y();
// The left and right limits of the current stage in stage coordinates: the farthest the screen
// centre may go on the main layer, plus half the screen.
int16_t bg_stage_left();
int16_t bg_stage_right();
bool obj_in_view_margin(const ObjWork* obj, int16_t margin);
bool bg_obj_far_from_layer(const ObjWork* obj, uint32_t n, int16_t margin);
