/*
 * Effects claim a pool record through the take functions, which pass a null on to the caller when
 * allocation fails, so each result needs a check before use. The other helpers then work on that
 * record, with x, y and vx in 16.16 fixed point.
 */
#include "game/logic/effects/screen_fx_common.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace screen_fx {

ObjWork* take(int16_t number, uint16_t kind) {
    return takeIn(kScreenLayer, number, kind);
}

ObjWork* takeIn(int16_t layer, int16_t number, uint16_t kind) {
    const int16_t index = effect_alloc(layer);
    if (index < 0) return nullptr;
    ObjWork* e = &gs().effect_pool[index];
    e->active = 1;
    e->kind = kind;
    e->number = number;
    return e;
}

ObjWork* takeDrawn(int16_t number, uint16_t kind) {
    ObjWork* e = take(number, kind);
    if (!e) return nullptr;
    e->gfx_group = kScreenGroup;
    e->render_kind = int16_t(gfx_group_kind(kScreenGroup));
    return e;
}

void setFrame(ObjWork* e) {
    // Frame bases come from flow bytes (variants, characters, record words): bounded to the
    // table's frames.
    const int16_t base = e->work2[2] >= 0 && e->work2[2] < kScreenFrames ? e->work2[2] : 0;
    if (e->tables[0]) anim_set_frame(e, 0, e->act_col, int16_t(base + 1), 0);
}

void drawAtPosition(ObjWork* e) {
    // The shift keeps the whole pixels, rounding down, so -0.5 gives -1. This happens even when
    // nothing is drawn.
    e->disp_x = int16_t(e->x >> 16);
    e->disp_y = int16_t(e->y >> 16);
    if (e->active && e->disp_mode && !disp_suppressed()) disp_obj_screen(e);
}

bool slideTo(ObjWork* e, int32_t speedup) {
    e->x += e->vx * speedup;
    // Acceleration is added once per call, unscaled by `speedup`.
    e->vx += e->ax;
    const int32_t x = e->x >> 16;
    // A vx of zero is tested as leftward motion. With target 100, x 98 and vx 3.0, x reaches 101
    // and is pulled back to 100.
    if (e->vx > 0 ? x < e->work2[4] : x > e->work2[4]) return false;
    e->x = int32_t(e->work2[4]) << 16;
    return true;
}

}  // namespace screen_fx
