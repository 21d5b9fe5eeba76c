#include "game/logic/effects/bonus_object.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/state/game_state.h"

int32_t effect_7a_spawn(ObjWork*, int16_t) {
    return -1;  // WIP
}

void bonus_object_register() {}
