#include "game/logic/fighters/box_overlap.h"

#include <cstring>

#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/obj_work.h"

namespace {

constexpr uint32_t kAttackBoxSet = 10;  // box_ptrs entry of the current four attack boxes
constexpr uint32_t kBoxBytes = 8;

struct Span {
    int32_t lo, hi;
};

// The box's x span in stage coordinates, mirrored by the facing.
Span boxSpanX(const ObjWork* o, const int16_t* box) {
    const int32_t x = o->x >> 16;
    const int32_t ofs = o->facing ? box[0] : -(box[0] + box[1]);
    return {x + ofs, x + ofs + box[1]};
}

Span boxSpanY(const ObjWork* o, const int16_t* box) {
    const int32_t y = (o->y >> 16) + box[2];
    return {y, y + box[3]};
}

int32_t spanOverlap(Span a, Span b) {
    const int32_t w = (a.hi < b.hi ? a.hi : b.hi) - (a.lo > b.lo ? a.lo : b.lo);
    return w > 0 ? w : 0;
}

bool present(const int16_t* box) {
    return box && box[1] != 0;
}

}  // namespace

int16_t box_overlap(const ObjWork* a, const ObjWork* b, const int16_t* box_a,
                    const int16_t* box_b) {
    if (!present(box_a) || !present(box_b)) return 0;
    const int32_t w = spanOverlap(boxSpanX(a, box_a), boxSpanX(b, box_b));
    if (w == 0 || spanOverlap(boxSpanY(a, box_a), boxSpanY(b, box_b)) == 0) return 0;
    return int16_t(w > 0x7fff ? 0x7fff : w);
}

int32_t box_overlap_x(const ObjWork* a, const ObjWork* b, const int16_t* box_a,
                      const int16_t* box_b) {
    if (!present(box_a) || !present(box_b)) return 0;
    return spanOverlap(boxSpanX(a, box_a), boxSpanX(b, box_b)) > 0;
}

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
