// The display wrappers of the motion helpers: nothing is registered while the scene is frozen;
// the in-view tests are the stage layers' (bg_layer.h).
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/stage/services.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

// The high word of a 16.16 value is its pixel, and the shift rounds down, so y = -0x8000 shows at
// -1. dx shifts x only.
void screenPos(ObjWork* obj, int16_t dx) {
    obj->disp_x = int16_t((obj->x >> 16) + dx);
    obj->disp_y = int16_t(obj->y >> 16);
}

void layerShow(ObjWork* obj) {
    obj_set_disp_pos(obj);
    // The shift has to follow obj_set_disp_pos, which writes disp_x, and come before the object is
    // registered.
    ++obj->disp_x;
    disp_obj_screen(obj);
}

}  // namespace

bool disp_suppressed() {
    // One nonzero flag among the four is enough to hold back the object.
    return gs().bg_freeze[0] || gs().bg_freeze[1] || gs().bg_freeze[2] || gs().bg_freeze[3];
}

void obj_disp_screen(ObjWork* obj) {
    if (disp_suppressed()) return;
    screenPos(obj, 0);
    disp_obj_screen(obj);
}

void obj_disp_screen_in_view(ObjWork* obj) {
    if (disp_suppressed() || !obj_in_view(obj)) return;
    // An object at x 1000 is placed at 1001 here; the other wrappers that call screenPos pass 0.
    screenPos(obj, 1);
    disp_obj_screen(obj);
}

void obj_disp_screen_in_view2(ObjWork* obj) {
    if (disp_suppressed() || !obj_in_view_margin(obj, 64)) return;
    screenPos(obj, 0);
    disp_obj_screen(obj);
}

void obj_disp_screen_in_view_y(ObjWork* obj) {
    if (disp_suppressed() || !obj_in_view_y(obj)) return;
    screenPos(obj, 0);
    disp_obj_screen(obj);
}

void obj_disp_layer(ObjWork* obj) {
    if (!disp_suppressed()) layerShow(obj);
}

void obj_disp_layer_in_view(ObjWork* obj) {
    if (!disp_suppressed() && obj_in_view(obj)) layerShow(obj);
}

void obj_disp_stage(ObjWork* obj) {
    if (disp_suppressed()) return;
    // The position is set the same way as in obj_disp_screen, but registration goes through
    // disp_obj.
    screenPos(obj, 0);
    disp_obj(obj);
}
