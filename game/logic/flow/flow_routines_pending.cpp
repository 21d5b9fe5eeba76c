// Stand-ins for routines of the game flow whose screens are not in this tree yet. Each does the
// least its callers rely on; each goes when its own code lands.
#include <cstring>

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


// Replaced when the round-start intros land: the intro state is cleared.
void intro_reset() {
    intro_progress = 0;
    intro_signal[0] = intro_signal[1] = 0;
}

// Replaced when the battle HUD gauges land: nothing is drawn.
void vital_disp_reset() {}
void vital_disp_frame() {}
void stun_disp_reset() {}
void stun_disp_frame() {}
void hud_name_plates() {}
void hud_side_portraits() {}

// Replaced when the bonus and score events land: no event is queued.
void bonus_reset() {}
void bonus_frame() {}

// Replaced when the super-art gauge display lands: nothing is drawn.
void sa_gauge_disp_frame() {}

// Replaced when the statistics and grades land: no grade is kept and every sub-score is 0.
void grade_round_tally(uint32_t) {}
void grade_round_tally_draw() {}
void grade_match_end(uint32_t) {}
int32_t grade_score_offence(uint32_t) {
    return 0;
}
int32_t grade_score_defence(uint32_t, uint32_t) {
    return 0;
}
int32_t grade_score_technique(uint32_t) {
    return 0;
}
