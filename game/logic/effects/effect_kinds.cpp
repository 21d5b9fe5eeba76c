#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_effects.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/scenery_common.h"
#include "game/logic/effects/screen_pictures_small.h"
#include "game/logic/effects/sequence_pieces.h"

// The effect groups' registrations: one line per group, each entering its routines and spawners
// with effect_kind_register.
void effect_kinds_install() {
    effect_kinds_reset();
    scenery::registerSets();
    scenery::registerBreakables();
    scenery::registerSprites();
    scenery::registerReacting();
    menu_text::registerKinds();
    sequence_pieces::registerKinds();
    menu_effects::registerKinds();
    screen_pictures_small::registerKinds();
}
