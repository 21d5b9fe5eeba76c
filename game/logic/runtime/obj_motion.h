// Object motion helpers: the per-frame velocity step, aiming that brings an object to a point
// after exactly n frames (linear, accelerating from rest, braking to rest, or from its current
// speed), predictions, directions and distances through the direction and angle tables, movement
// along a direction, loading an object's character data, and the display wrappers that register
// an object for drawing only while the scene is not frozen (and, where asked, only in view).
// Positions, speeds and accelerations are 16.16; directions count 256 to the turn from +y toward
// +x, vertical lengths squashed to 7/9. Game thread only.
#pragma once

#include <array>
#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

// Records 0-22: character data record numbers run to 22 (character 19), 11 and 17 are built in.
inline constexpr uint32_t kCharDataRecords = 23;
inline constexpr uint32_t kCharDataPointers = 25;

using DirTable = std::array<std::array<int32_t, 2>, 256>;
using AngleTable = std::array<std::array<uint8_t, 128>, 128>;

extern const DirTable dir_table;
extern const AngleTable angle_table;
extern const int16_t char_attr_table[kCharDataRecords][4];

// a + b in a 32-bit word, wrapping at its limits as the word does (positions and speeds may run
// off any edge).
inline int32_t add32(int32_t a, int64_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

void obj_move_x(ObjWork* obj);
void obj_move_y(ObjWork* obj);

bool disp_suppressed();
void obj_disp_screen(ObjWork* obj);
void obj_disp_screen_in_view(ObjWork* obj);
// As obj_disp_screen_in_view with its own, wider in-view test (x within 256 of its layer's) and
// the display x unshifted.
void obj_disp_screen_in_view2(ObjWork* obj);
void obj_disp_screen_in_view_y(ObjWork* obj);
void obj_disp_layer(ObjWork* obj);
void obj_disp_layer_in_view(ObjWork* obj);
void obj_disp_stage(ObjWork* obj);

int32_t get_angle(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
int32_t get_dir32(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
uint32_t get_distance(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void obj_move_by_angle(ObjWork* obj, int16_t speed);

int32_t obj_predict_y(const ObjWork* obj, int32_t t);
int32_t obj_predict_dir(const ObjWork* obj, int32_t t);
int32_t obj_apex_y(const ObjWork* obj);
void obj_aim_to(ObjWork* obj, int32_t n, int16_t x, int16_t y);
void obj_aim_to_y(ObjWork* obj, int32_t n, int16_t y);
void obj_move_to(ObjWork* obj, int32_t n, int16_t x, int16_t y, int16_t mode_x, int16_t mode_y);
void obj_move_to_from_vel(ObjWork* obj, int32_t n, int16_t x, int16_t y, int16_t mode_x, int16_t mode_y);

void obj_load_char_data(ObjWork* obj);
void char_data_builtin_install();
void anim_loop_back(ObjWork* obj);
