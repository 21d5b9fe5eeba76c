// What the stage scenery effects share: the freeze tests, record set-up in the effect pool, the
// animation tables of the scenery script file and the BG layer binding. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/effects/scenery_data.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

struct SceneryRow;

namespace scenery {

// Frozen: the knock-out slow motion skips the frame or the fight is held; held: frozen or the
// scenery holds.
inline bool frozen() {
    return gs().ko_slow_skip || gs().play_stop;
}
inline bool held() {
    return frozen() || gs().scenery_hold;
}

// Table `id` of the scenery script file; null when the file or the table is missing.
const uint8_t* table(uint32_t id);
// The stage table of the current background set.
const uint8_t* stageTable();

// A record of effect `number` in `layer`: kind 0x10, active, draw flag 1, facing 0, attribute
// flags 0x4200, graphics group `group` with its renderer kind, animation table `rows`. Null when
// the pool is full.
ObjWork* take(int16_t layer, int16_t number, int16_t group, const uint8_t* rows);
// Position (pixels), BG layer word, attribute and priority (also the default priority); binds
// the record to its BG layer.
void place(ObjWork* e, int16_t bg_layer, uint16_t attr, int32_t x, int32_t y, int16_t prio);
void placeRow(ObjWork* e, const SceneryRow& row);

inline int16_t pixel(int32_t v) {
    return int16_t(v >> 16);
}
inline void setPixelX(ObjWork* e, int32_t x) {
    e->x = x << 16;
}
inline void setPixelY(ObjWork* e, int32_t y) {
    e->y = y << 16;
}
// Frame code (event byte) of the current animation frame.
inline uint8_t code(const ObjWork* e) {
    return e->frame.anim_event;
}
inline void show(ObjWork* e, bool on) {
    e->disp_mode = on ? 1 : 0;
}
// The steps of a scenery piece: 0 shown with its column `act_col`; 1 `step` (when given) and
// `draw`, or, once its end is requested, hidden and freed on the next frame; later freed.
void pieceSteps(ObjWork* e, void (*step)(ObjWork*), void (*draw)(ObjWork*));
// The closing steps from step 2: hidden, one frame more, freed.
void closingSteps(ObjWork* e);

// Registers each group's routines and spawners.
void registerSets();
void registerBreakables();
void registerSprites();
void registerReacting();

}  // namespace scenery
