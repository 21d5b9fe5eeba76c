// Object display and the matrices and quad list under it. Once a frame the routine that owns
// an object calls one display operation: it decides whether the object shows, resolves its
// drawing attribute, builds its transform (plane matrix, position, depth from the priority,
// scale) and hands it to its graphics group's sprite renderer, or queues flat boxes. Plane 0
// (no plane of its own) shows the game screen with y upward from its bottom edge. Boxes and
// shadows wait in the depth-sorted quad list until the end of the frame. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

extern const uint32_t tint_table[5][16];

// Matrices (row vectors; the fourth row is the translation). A null matrix is the current one.
void mtx_identity(float* m);
void mtx_translation(float* out, const float v[4]);
void mtx_store(float* dst);
void mtx_load(float* dst, const float* src);
void mtx_multiply(float* a, const float* b);
void mtx_transform_point(const float* m, const float in[3], float out[3]);
void mtx_transform_points(const float* m, const float* in, float* out, uint32_t n);
void mtx_scale(float* m, float sx, float sy, float sz);
void mtx_translate(float* m, float x, float y, float z);

void quad_list_reset();
int32_t quad_list_add(const float* vertices, float depth, uintptr_t value, uint32_t kind);
int32_t quad_add_flagged(const float* quad, uint32_t count, float depth, uint32_t flags, uint32_t colour);
void quad_list_flush();
uint32_t quad_list_count();
void sprite_submit(const float quad[24], int32_t texture);
void sprite_submit_rect(const float rect[12], int32_t texture);
void group_palette_select(int32_t n);
int32_t texture_upload(int32_t page, const uint8_t* pixels, uint32_t slot, uint32_t size);

void depth_table_init();
void depth_table_reset();
int32_t disp_obj(ObjWork* obj);
int32_t disp_obj_screen(ObjWork* obj);
// A menu panel whose sprite is kPanelBandSprite shows a picture of three bands: that sprite and
// the two after it, stacked down the screen from the panel's display position, each band under
// the one before by that band's height (`sprite_height`). Drawn as `disp_obj_screen` draws;
// the result is the last band's.
inline constexpr uint16_t kPanelBandSprite = 0x6F86;
inline constexpr uint16_t kPanelBands = 3;
int32_t panel_band_draw(ObjWork* obj);
int32_t disp_obj_auto(ObjWork* obj);
int32_t disp_obj_parts(ObjWork* obj);
int32_t disp_obj_box(ObjWork* obj);
int32_t disp_obj_box_screen(ObjWork* obj);
int32_t disp_obj_sequence8();
void disp_obj_group(ObjWork* obj, int32_t y_offset);
void disp_shadow_add(ObjWork* obj, int32_t y_offset);
void disp_shadow(ObjWork* obj, int32_t y_offset);
void obj_set_transform(ObjWork* obj, int32_t y_offset);
int32_t kind17_pal_row(ObjWork* obj);
// The shadow and parts carriers' fixed fields (display set-up).
void display_objects_setup();
