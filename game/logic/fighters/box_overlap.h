// Box tests between objects: a box is four signed words (x offset, width, y offset, height) from
// the object's integer position, mirrored when the object faces -x; width 0 means no box.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/fighters/hit_check.h"
#include "game/logic/runtime/box_kinds.h"

struct ObjWork;

// Word-pointer forms of the hit check's box tests (hit_check.h).
inline int16_t box_overlap(const ObjWork* a, const ObjWork* b, const int16_t* box_a,
                           const int16_t* box_b) {
    return box_overlap(a, b, reinterpret_cast<const uint8_t*>(box_a),
                       reinterpret_cast<const uint8_t*>(box_b));
}
inline int32_t box_overlap_x(const ObjWork* a, const ObjWork* b, const int16_t* box_a,
                             const int16_t* box_b) {
    return box_overlap_x(a, b, reinterpret_cast<const uint8_t*>(box_a),
                         reinterpret_cast<const uint8_t*>(box_b));
}
// Box i of a kind (box_kinds.h) among the object's current boxes; null when the kind has no
// current boxes, i is beyond the kind's boxes or box i lies outside the known data block
// (anim_region_end) that holds the list.
const int16_t* obj_box(const ObjWork* obj, BoxKind kind, uint32_t i);
// Attack box i (0-3) of the object's current box row.
const int16_t* obj_attack_box(const ObjWork* obj, uint32_t i);
// The object's position plus the centre of its first attack box with a nonzero x offset; the
// position alone when there is none.
void obj_box_centre(const ObjWork* obj, int16_t* x, int16_t* y);
