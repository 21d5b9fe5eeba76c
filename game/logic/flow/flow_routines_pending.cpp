// Stand-ins for routines of the game flow whose screens are not in this tree yet. Each does the
// least its callers rely on; each goes when its own code lands.
#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/runtime/fade.h"

uint8_t name_entry_name[2][3];

namespace {

uint8_t gPendingWipeHold;

int32_t pendingWipeWait(int32_t kind, int32_t (*step)(int32_t)) {
    if (!step(kind & 1)) return 0;
    if (gPendingWipeHold > 1) {
        --gPendingWipeHold;
        return 0;
    }
    gPendingWipeHold = 0;
    pause_byte = 0;
    return 1;
}

}  // namespace

// Replaced when the flow helpers land.
void wipe_start(int32_t) {
    wipe_reset();
    pause_byte = 1;
    gPendingWipeHold = 4;
}

// Replaced when the flow helpers land.
int32_t wipe_out_wait(int32_t kind) {
    return pendingWipeWait(kind, &wipe_close_step);
}

// Replaced when the flow helpers land.
int32_t wipe_in_wait(int32_t kind) {
    return pendingWipeWait(kind, &wipe_open_step);
}

// Replaced when the flow helpers land.
void side_state_reset(uint32_t side) {
    side &= 1;
    score_work[side][0] = 0;
    continue_used[side] = 0;
    continue_count[side] = 0;
    entry_state[side] = EntryState{};
    join_request[side] = 0;
    std::memset(beaten_stage[side], 0, sizeof beaten_stage[side]);
}

// Replaced when the flow helpers land.
void screen_reset() {
    effect_pool_init();
}

// Replaced when the flow helpers land.
void continue_display_copy() {}

// Replaced when the flow helpers land.
void effect_layers_screen() {
    for (int16_t layer = 0; layer < 6; ++layer) effect_layer_run(layer);
}

// Replaced when the round flow lands.
void match_counts_undo() {}

// Replaced when the game modes land.
void game_start() {
    if (E_No[0] == 1) return;
    G_No[0] = 2;
    G_No[1] = G_No[2] = G_No[3] = 0;
    E_No[0] = 1;
    E_No[1] = E_No[2] = E_No[3] = 0;
    std::memset(D_No, 0, sizeof D_No);
    game_on = 1;
}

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

