/*
 * Finds a fighter's record by comparing addresses, so null input yields null.
 */
#include "game/logic/fighters/player_work.h"

#include "game/logic/state/game_state.h"

PlayerWork* player_of(ObjWork* o) {
    for (PlayerWork& p : gs().player_work)
        if (o == &p) return &p;
    return nullptr;
}
