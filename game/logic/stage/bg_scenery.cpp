#include "game/logic/effects/services.h"
#include "game/logic/stage/bg_routine.h"

int32_t bg_scenery_spawn(const BgSpawn& spawn) {
    // An overlay takes its delay in the high byte of the variant and its picture in the low one.
    const int16_t variant =
        spawn.kind == kBgSpawnOverlay ? int16_t((spawn.arg & 0xFF) << 8 | (spawn.arg2 & 0xFF)) : spawn.arg;
    return effect_spawn(spawn.effect, nullptr, variant);
}
