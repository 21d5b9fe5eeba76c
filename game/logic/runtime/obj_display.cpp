// The display wrappers of the motion helpers and the in-view tests against an object's BG layer:
// an object is registered for drawing only while no display-freeze byte is set and, where asked,
// only while its x lies within the half screen (193 pixels) of its layer's x.
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/obj_work.h"
#include "game/logic/stage/bg_layer.h"

namespace {

int16_t pixel(int32_t v) {
    return int16_t(v >> 16);
}

// The x of the object's BG layer (its layer word is the layer number plus one); an object on no
// layer lies in screen coordinates, centred on the screen.
int32_t layerX(const ObjWork* obj) {
    const int32_t word = obj->bg_layer;
    if (word < 1 || word > int32_t(kBgLayers)) return bg_half_width;
    return pixel(bg_layer_set[word - 1].scroll_x);
}

void showAt(ObjWork* obj, int32_t dx) {
    obj->disp_x = int16_t(pixel(obj->x) + dx);
    obj->disp_y = pixel(obj->y);
    disp_obj_screen(obj);
}

}  // namespace

void obj_set_disp_pos(ObjWork* obj) {
    int32_t x = pixel(obj->x);
    if (obj->on_layer && obj->layer_pos) x -= *obj->layer_pos - 512;
    obj->disp_x = int16_t(x);
    obj->disp_y = pixel(obj->y);
}

bool obj_in_view(const ObjWork* obj) {
    const int32_t lx = layerX(obj), x = pixel(obj->x);
    const int32_t right = lx + 193 + (int16_t(obj->kind) == -77 ? 32 : 0);
    return x >= lx - 193 && x <= right;
}

bool obj_in_view_margin(const ObjWork* obj, int16_t margin) {
    const int32_t lx = layerX(obj), x = pixel(obj->x);
    return x >= lx - margin - 192 && x <= lx + margin + 192;
}

bool obj_in_view_y(const ObjWork* obj) {
    const int32_t word = obj->bg_layer;
    const int32_t ly =
        word >= 1 && word <= int32_t(kBgLayers) ? pixel(bg_layer_set[word - 1].scroll_y) : 0;
    const int32_t y = pixel(obj->y);
    return y >= ly - 32 && y <= ly + 256;
}

bool disp_suppressed() {
    return bg_freeze[0] || bg_freeze[1] || bg_freeze[2] || bg_freeze[3];
}

void obj_disp_screen(ObjWork* obj) {
    if (!disp_suppressed()) showAt(obj, 0);
}

void obj_disp_screen_in_view(ObjWork* obj) {
    if (!disp_suppressed() && obj_in_view(obj)) showAt(obj, 1);
}

void obj_disp_screen_in_view_y(ObjWork* obj) {
    if (!disp_suppressed() && obj_in_view_y(obj)) showAt(obj, 0);
}

void obj_disp_layer(ObjWork* obj) {
    if (disp_suppressed()) return;
    obj_set_disp_pos(obj);
    ++obj->disp_x;
    disp_obj_screen(obj);
}

void obj_disp_layer_in_view(ObjWork* obj) {
    if (obj_in_view(obj)) obj_disp_layer(obj);
}

void obj_disp_stage(ObjWork* obj) {
    if (disp_suppressed()) return;
    obj->disp_x = pixel(obj->x);
    obj->disp_y = pixel(obj->y);
    disp_obj(obj);
}
