/*
 * Finds animation tables in the scenery script file, sets up pool records for the stage scenery
 * effects and runs the step sequences they share. A spawner looks up a table, passes it to take
 * for a record, then positions that record with place or placeRow. From then on the record's
 * routine advances it through R_No[0], one step per call at most. The functions share the game
 * state behind gs() and hold none of their own, and a null from table or take is passed back to
 * the caller.
 */
#include "game/logic/effects/scenery_common.h"

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/scenery_data.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/state/game_state.h"

namespace scenery {

const uint8_t* table(uint32_t id) {
    const uint8_t* file = file_image_of(game_file::kSceneryScripts);
    const uint32_t size = file_size_of(game_file::kSceneryScripts);
    if (!file || size < 4) return nullptr;
    uint32_t count, offset;
    std::memcpy(&count, file, 4);
    // Entry id ends at byte 8 + 4 * id: the count word, then id + 1 offsets, so id 2 needs 16
    // bytes. The 64-bit sum keeps a huge id from wrapping past the test.
    if (id >= count || 8 + 4 * uint64_t(id) > size) return nullptr;
    std::memcpy(&offset, file + 4 + 4 * id, 4);
    return offset >= 4 && offset < size ? file + offset : nullptr;
}

const uint8_t* stageTable() {
    return table(scenery_table::kStage + (gs().bg_no < kBgSets ? gs().bg_no : 0));
}

ObjWork* take(int16_t layer, int16_t number, int16_t group, const uint8_t* rows) {
    const int16_t index = effect_alloc(layer);
    if (index < 0) return nullptr;
    ObjWork* e = &gs().effect_pool[index];
    e->active = 1;
    e->kind = kKindEffect;
    e->number = number;
    e->draw_flag = 1;
    e->facing = 0;
    e->attr_flags = 0x4200;
    e->gfx_group = group;
    e->render_kind = int16_t(gfx_group_kind(uint32_t(group)));
    e->tables[0] = rows;
    return e;
}

void place(ObjWork* e, int16_t bg_layer, uint16_t attr, int32_t x, int32_t y, int16_t prio) {
    e->bg_layer = bg_layer;
    // Layer words count from 1, so word 2 binds to bg_layer_set[1]; a word outside 1..kBgLayers
    // leaves the record unbound.
    e->layer_pos = bg_layer >= 1 && bg_layer <= int16_t(kBgLayers)
                       ? &gs().bg_layer_set[bg_layer - 1].disp_x
                       : nullptr;
    e->base_attr = attr;
    setPixelX(e, x);
    setPixelY(e, y);
    e->prio = e->def_prio = prio;
}

void placeRow(ObjWork* e, const SceneryRow& row) {
    place(e, row.bg_layer, row.attr, row.x, row.y, row.prio);
    e->end_req = row.end_mark;
    e->act_col = row.column;
    e->on_layer = row.on_layer;
}

void pieceSteps(ObjWork* e, void (*step)(ObjWork*), void (*draw)(ObjWork*)) {
    switch (e->R_No[0]) {
        case 0:
            show(e, true);
            anim_set(e, 0, e->act_col);
            e->R_No[0] = 1;
            break;
        case 1:
            if (effect_end_requested(e)) {
                show(e, false);
                e->R_No[0] = 2;
                return;
            }
            if (step) step(e);
            draw(e);
            break;
        default:
            effect_free(e);
            break;
    }
}

// Entered at step 2, a record is freed on the third call. Any value but 2 or 3, including 0 and 1,
// frees it at once.
void closingSteps(ObjWork* e) {
    switch (e->R_No[0]) {
        case 2:
            show(e, false);
            e->R_No[0] = 3;
            break;
        case 3:
            e->R_No[0] = 4;
            break;
        default:
            effect_free(e);
            break;
    }
}

}  // namespace scenery
