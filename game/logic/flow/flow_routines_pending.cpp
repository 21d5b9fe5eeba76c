// Stand-ins for routines of the game flow whose screens are not in this tree yet. Each does the
// least its callers rely on; each goes when its own code lands.
#include <cstring>

#include "game/logic/flow/char_select.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/state/game_state.h"

// Replaced when the special entrance pieces land: the entrance is over at once.
void special_entrance_pieces_spawn() {
    gs().screen_flow_flags |= 0x81;
}
