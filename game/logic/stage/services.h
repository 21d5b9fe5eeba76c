// What the stage offers the runtime below it: the camera's scroll and the view test of an
// object, which the display and sound of an object read, and the per-frame latch of the
// background planes' positions that closes the runtime's frame. Defined with the stage's layers
// and planes (bg_layer.cpp, bg_plane.cpp); nothing else of the stage is called from below it.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/stage_records.h"

// The runtime's display, sound and frame end.
int16_t bg_scroll_x();
void obj_set_disp_pos(ObjWork* obj);
bool obj_in_view(const ObjWork* obj);
bool obj_in_view_y(const ObjWork* obj);
bool obj_in_view_margin(const ObjWork* obj, int16_t margin);
void bg_enable_copy();
void bg_positions_latch();
void bg_positions_zoom();
