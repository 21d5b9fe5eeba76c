#include "game/logic/fighters/box_overlap.h"

#include <cstring>

#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/obj_work.h"

namespace {

constexpr uint32_t kAttackBoxSet = 10;  // box_ptrs entry of the current four attack boxes
constexpr uint32_t kBoxBytes = 8;

}  // namespace

const int16_t* obj_attack_box(const ObjWork* obj, uint32_t i) {
    if (i >= 4) return nullptr;
    const uint8_t* set = obj->box_ptrs[kAttackBoxSet];
    if (!set || !anim_region_end(set + i * kBoxBytes, kBoxBytes)) return nullptr;
    return reinterpret_cast<const int16_t*>(set + i * kBoxBytes);
}

void obj_box_centre(const ObjWork* obj, int16_t* x, int16_t* y) {
    int32_t cx = obj->x >> 16, cy = obj->y >> 16;
    for (uint32_t i = 0; i < 4; ++i) {
        const int16_t* b = obj_attack_box(obj, i);
        if (!b || b[0] == 0) continue;
        int16_t w[4];
        std::memcpy(w, b, sizeof w);
        cx += (obj->facing ? w[0] : -(w[0] + w[1])) + w[1] / 2;
        cy += w[2] + w[3] / 2;
        break;
    }
    *x = int16_t(cx);
    *y = int16_t(cy);
}
