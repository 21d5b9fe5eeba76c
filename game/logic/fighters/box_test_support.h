// Test support: an object's current boxes of one kind pointed at a fixture's list. The box reads
// find boxes only inside known data blocks, so the list is made known as one (once: a list the
// fixture keeps is known for the rest of the run, or until the fixture clears the blocks).
#pragma once

#include <cstdint>

#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/box_kinds.h"
#include "game/logic/state/runtime_records.h"

template <typename List>
inline void use_test_boxes(ObjWork& o, BoxKind kind, const List& list) {
    if (!anim_region_end(&list, sizeof list)) anim_region_add(&list, sizeof list);
    o.box_ptrs[box_ptr_current(kind)] = reinterpret_cast<const uint8_t*>(&list);
}
