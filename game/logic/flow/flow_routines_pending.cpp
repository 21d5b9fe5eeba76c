// Stand-ins for routines of the game flow whose screens are not in this tree yet. Each does the
// least its callers rely on; each goes when its own code lands.
#include <cstring>

#include "game/logic/fighters/player_work.h"
#include "game/logic/flow/char_select.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_routines.h"

uint8_t name_entry_name[2][3];

// Replaced when the round flow lands.
void match_counts_undo() {}

// Replaced when the records land: nobody places.
int32_t records_update(uint32_t side) {
    std::memset(placement[side & 1], 0xFF, sizeof placement[side & 1]);
    return 0;
}

// Replaced when the records land: the display ends at once.
int32_t records_display_run() {
    return 1;
}

// Replaced when the records land.
void side_records_clear(uint32_t) {}

// Replaced when the ranking name entry lands: the name is entered at once.
int32_t name_entry(uint32_t) {
    return 1;
}



// Replaced when the special entrance pieces land: the entrance is over at once.
void special_entrance_pieces_spawn() {
    screen_flow_flags |= 0x81;
}
