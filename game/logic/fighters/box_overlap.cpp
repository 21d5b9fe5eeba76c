#include "game/logic/fighters/box_overlap.h"

#include <cstring>

#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/box_kinds.h"
#include "game/logic/state/runtime_records.h"

const int16_t* obj_box(const ObjWork* obj, BoxKind kind, uint32_t i) {
    if (kind >= kBoxKinds || i >= kBoxCount[kind]) return nullptr;
    // A list set apart from the box tables can hold fewer boxes than its kind: box i is read only
    // inside the known data block that holds the list.
    const uint8_t* list = obj->box_ptrs[box_ptr_current(kind)];
    return reinterpret_cast<const int16_t*>(anim_table_row(list, i * kBoxBytes, kBoxBytes));
}

const int16_t* obj_attack_box(const ObjWork* obj, uint32_t i) {
    return obj_box(obj, kBoxAttack, i);
}

void obj_box_centre(const ObjWork* obj, int16_t* x, int16_t* y) {
    int32_t cx = obj->x >> 16, cy = obj->y >> 16;
    for (uint32_t i = 0; i < 4; ++i) {
        const int16_t* b = obj_attack_box(obj, i);
        if (!b) continue;
        int16_t w[4];
        std::memcpy(w, b, sizeof w);
        if (w[0] == 0) continue;
        cx += (obj->facing ? w[0] : -(w[0] + w[1])) + w[1] / 2;
        cy += w[2] + w[3] / 2;
        break;
    }
    *x = int16_t(cx);
    *y = int16_t(cy);
}
