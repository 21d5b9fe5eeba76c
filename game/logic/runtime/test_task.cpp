#include "game/logic/runtime/test_task.h"

#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

ObjWork& add(int16_t group, uint16_t sprite, int16_t x, int16_t y, int16_t prio, int16_t row) {
    ObjWork& o = gs().test_objects[gs().test_object_count++];
    o = ObjWork{};
    o.disp_mode = 1;
    o.kind = 16;
    o.gfx_group = group;
    o.frame.sprite = sprite;
    o.disp_x = x;
    o.disp_y = y;
    o.prio = prio;
    o.base_attr = row;
    return o;
}

// An object with a shadow on the floor at y 20, its height from its display y.
ObjWork& shadowed(ObjWork& o) {
    o.shadow_on = 1;
    o.shadow_y = 20;
    o.shadow_size = 28;
    o.shadow_prio = 100;
    o.y = o.disp_y << 16;
    return o;
}

// The scene: y counts up from the bottom edge (plane 0).
void buildScene() {
    gs().test_object_count = 0;
    // Arrows of bank 1 in four palettes, plain, mirrored and flipped.
    add(14, test_sprite::kArrow, 16, 200, 30, 0);
    add(14, test_sprite::kArrow, 130, 200, 30, 16).facing = 1;
    add(14, test_sprite::kArrow, 160, 200, 30, 33).frame_flip = 2;
    ObjWork& both = add(14, test_sprite::kArrow, 270, 200, 30, 35);
    both.facing = 1;
    both.frame_flip = 2;
    // Scaled arrows: half and double size.
    ObjWork& half = add(14, test_sprite::kArrow, 310, 200, 30, 0);
    half.zoom_on = 1;
    half.zoom_x = half.zoom_y = 31;
    ObjWork& twice = add(14, test_sprite::kArrow, 20, 150, 30, 16);
    twice.zoom_on = 1;
    twice.zoom_x = twice.zoom_y = 127;
    // Diamonds of bank 2 (player-drawn: a mirrored player takes the row 8 further on).
    ObjWork& p0 = add(17, test_sprite::kDiamond, 150, 140, 40, 0);
    p0.kind = 1;
    ObjWork& p1 = add(17, test_sprite::kDiamond, 210, 140, 40, 0);
    p1.kind = 1;
    p1.facing = 1;
    // Rings overlapping by priority: the lower priority covers.
    add(14, test_sprite::kRing, 270, 130, 20, 0);
    add(14, test_sprite::kRing, 290, 120, 60, 16);
    // A translucent ring over a checker, a tinted ring.
    add(14, test_sprite::kChecker, 340, 130, 50, 32);
    ObjWork& glass = add(14, test_sprite::kRing, 348, 122, 45, 34);
    glass.attr_flags = 0x400;
    ObjWork& tinted = add(14, test_sprite::kRing, 40, 70, 30, 0);
    tinted.blend = 2;
    tinted.blend_sub = 8;
    // Kind-17 panels through palette set A, and shadows under two arrows.
    add(2, test_sprite::kPanel, 100, 80, 70, 1);
    add(2, test_sprite::kPanel, 160, 80, 70, 9);
    shadowed(add(14, test_sprite::kArrow, 240, 70, 30, 32));
    shadowed(add(14, test_sprite::kArrow, 310, 80, 30, 36)).y = 140 << 16;
    // A grey floor behind the lower part, where the shadows fall.
    ObjWork& floor = add(0, 0, 192, 36, 120, 2);
    floor.box_x = -192;
    floor.box_y = -36;
    floor.box_w = 384;
    floor.box_h = 72;
    floor.alpha = 0xFF;
    // A box with two outline rings.
    ObjWork& box = add(0, 0, 190, 44, 80, 3);
    box.box_x = -20;
    box.box_y = -12;
    box.box_w = 40;
    box.box_h = 24;
    box.data_no = 2;
    box.alpha = 0xC0;
}

}  // namespace

bool runtime_test_files_ready(TaskSlot* task) {
    switch (task->step) {
    case 0:
        gs().side_char[0] = 0;
        gs().side_char[1] = 1;
        file_queue_request_group(0, 0);
        file_queue_request_group(1, 1);
        file_queue_request_group_c2(42);
        file_queue_request_entry(40, 2);  // stage 0's palette rows
        task->step = 1;
        return false;
    case 1:
        if (file_channel_ready(0) && file_channel_ready(1) && file_queue_idle()) {
            pal_defaults();
            data_bank_load_for(test_sprite::kPanel, 15);
            for (uint32_t n : {2u, 14u, 17u}) gfx_group_load(n);
            // Set-A rows 1 and 9 for the kind-17 panels: a side-0 and a side-1 row of set B.
            pal_copy_row(3, 1);
            pal_copy_row(19, 9);
            task->step = 2;
            task->timer = 0;
        }
        return false;
    default: return true;
    }
}

void runtime_test_task(TaskSlot* task) {
    if (runtime_test_files_ready(task)) {
        // The game task's frame: the item list reset before the objects and flushed after.
        gfx_groups_rebuild_lists();
        render_items_reset();
        buildScene();
        ++gs().frame_counter;
        for (uint32_t i = 0; i < gs().test_object_count; ++i) {
            ObjWork& o = gs().test_objects[i];
            if (o.gfx_group == 0) disp_obj_box_screen(&o);
            else if (o.kind == 1) disp_obj(&o);  // players: the mirrored palette row
            else disp_obj_screen(&o);
        }
        render_items_flush();
        gfx_groups_age();
        ++task->timer;
    }
    file_queue_step();
}

uint32_t runtime_test_objects() {
    return gs().test_object_count;
}
