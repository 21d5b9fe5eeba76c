// `obj_work`: the object record that effects and players share, with the fields the runtime
// reads and writes (display, sound, motion). Records live in the effect pool and the player
// table; the runtime only ever gets pointers to them. Game thread only.
#pragma once

#include <cstdint>

struct ObjPart {
    int16_t dx;
    int16_t dy;
    int16_t attr_add;
    uint16_t sprite_no;
};

inline constexpr uint32_t kObjParts = 16;

struct ObjWork {
    int16_t kind;  // 1 player object; -77 reaches further right in the in-view test
    uint8_t disp_mode;
    uint8_t blink_phase;
    uint8_t ring_count;
    int16_t obj_class;
    int16_t obj_no;
    int8_t facing;
    uint8_t facing_ref;
    ObjWork* target;
    ObjWork* owner;
    int16_t owner_kind;
    int16_t owner_side;

    uint8_t shadow_on;
    int16_t shadow_dx, shadow_y, shadow_prio, shadow_size;
    int16_t disp_x, disp_y, disp_prio;
    int32_t pos_x, pos_y;
    int32_t vel_x, vel_y;
    int16_t height;
    int16_t vitality;  // players: below 0 after a knock-out

    uint16_t sprite_no;
    uint8_t frame_flip;
    int16_t pal_row;
    int16_t disp_flags;
    int16_t attr;
    int16_t disp_attr;
    int16_t plane_no;
    int16_t tint_row, tint_col;
    int16_t alpha;
    int16_t gfx_group;
    int16_t scale_on, scale_x, scale_y;
    int16_t rot_on, rot_angle, rot_w1, rot_w2;
    int16_t box_x, box_y, box_w, box_h;
    int16_t attr_ovr, attr_ovr2;
    int16_t part_prio_step;
    int16_t part_count;
    ObjPart parts[kObjParts];
};
