// Stand-ins for routines of the game flow whose screens are not in this tree yet. Each does the
// least its callers rely on; each goes when its own code lands.
#include <cstring>

#include "game/logic/fighters/player_work.h"
#include "game/logic/flow/char_select.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_routines.h"

// Replaced when the round flow lands.
void match_counts_undo() {}




// The select-screen effects draw the faces, panels and slides; until their bytes are shared with
// the select, this step does for the select's bytes what the pictures, S.A. panels and slide do
// at the ends of their animations: the side's entry wait and slide end, the S.A. panels end their
// confirmation and stop moving, and the join slide ends.
void select_effects_pending_step() {
    for (uint32_t side = 0; side < 2; ++side) {
        SelectSide& s = select_side[side];
        if (picture_hold[side]) --picture_hold[side];
        if (picture_hold[side] == 0) s.slide = 0;
        if (s.sa_state == 1) s.sa_state = int16_t(0x8000);
        s.sa_dir = s.sa_lock = 0;
        s.sa_panel[0] = s.sa_panel[1] = s.sa_panel[2] = 0;
    }
    select_slide_busy = 0;
}

// Replaced when the special entrance pieces land: the entrance is over at once.
void special_entrance_pieces_spawn() {
    screen_flow_flags |= 0x81;
}
