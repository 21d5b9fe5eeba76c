#include "game/logic/stage/bg_routine.h"

int32_t bg_scenery_spawn(const BgSpawn&) {
    return 0;
}
