// Fuzzes the animation-script interpreter: the input's first byte chooses the object (player or
// effect, facing, the API calls made between ticks); the rest is a script area whose first eight
// bytes are column 0's header. One row table with four columns (column c starting a quarter of
// the area further on) serves rows 0-2; the object's other data tables point into the same area.
// The object and its target then run up to 240 frames with the effect layers stepped after each.
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/host/game_logic.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

void put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameHostIo* io = [] {
        static GameContextScope scope;  // the one game of the run, in a context of its own
        GameHostIo* host = &game_host();
        return host;
    }();
    (void)io;
    if (size < 1 + 8 + 4 || size > 1 << 16) return 0;
    const uint8_t flags = data[0];
    const size_t area = size - 1;
    std::vector<uint8_t> block(16 + area);
    std::memcpy(block.data() + 16, data + 1, area);
    for (uint32_t c = 0; c < 4; ++c) put32(block.data() + 4 * c, uint32_t(16 + 8 + ((c * area / 4) & ~size_t(3))));
    game_boot();
    anim_regions_clear();
    anim_region_add(block.data(), block.size());

    static ObjWork obj, target;
    obj = ObjWork{};
    target = ObjWork{};
    for (ObjWork* o : {&obj, &target}) {
        for (uint32_t r = 0; r < 3; ++r) o->tables[r] = block.data();
        for (uint32_t t = kTabSoundLists; t <= kTabMoveData; ++t) o->tables[t] = block.data() + 16;
        o->box_table = o->attack_table = block.data() + 16;
        o->target = o == &obj ? &target : &obj;
        effect_link_clear(o);
    }
    obj.kind = (flags & 1) ? kKindPlayer : kKindEffect;
    obj.facing = (flags >> 1) & 1;
    target.kind = kKindPlayer;
    obj.anim_book.anim_slot[7].pos = {1, 2, 1};
    anim_set(&obj, 0, 0);
    anim_set(&target, 2, 1);
    for (uint32_t frame = 0; frame < 240 && !game_stopped(); ++frame) {
        anim_step(&obj);
        anim_step(&target);
        switch ((flags >> 2) & 7) {
        case 1:
            if (frame % 17 == 5) anim_sub_start(&obj);
            break;
        case 2:
            if (frame % 13 == 3) anim_slot7_prepare(&obj);
            break;
        case 3:
            if (frame % 11 == 7) anim_switch_keep_frame(&obj, 1, 3);
            break;
        case 4:
            if (frame % 19 == 9) anim_loop_back(&obj);
            break;
        case 5:
            if (frame % 23 == 1) anim_take_defer(&obj);
            break;
        default: break;
        }
        obj_move_x(&obj);
        obj_move_y(&obj);
        for (int16_t l = 0; l < kEffectLayers; ++l) effect_layer_run(l);
    }
    game_stop_clear();
    return 0;
}
