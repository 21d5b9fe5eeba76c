/*
 * Tests the shared game state for a flow hold, and writes routine-number bytes so that entering a
 * step restarts the steps nested below it.
 */
#include "game/logic/flow/flow_bytes.h"

#include "game/logic/state/game_state.h"

bool flow_hold_active() {
    if (gs().bg_stage != 0 && gs().bg_stage_variant != 0) return true;
    if (gs().player_work[0].char_id != 0 && gs().player_work[1].char_id != 0) return true;
    if (gs().versus_flag == 1) return true;
    return (gs().side_entry_status[gs().flow_side_byte & 1] & 0x80) != 0;
}

void routine_set(uint8_t (&no)[4], uint32_t level, uint8_t value) {
    // A level past 3 leaves the array untouched.
    if (level > 3) return;
    no[level] = value;
    for (uint32_t i = level + 1; i < 4; ++i) no[i] = 0;
}
