/*
 * Counts move uses in rows 4 and 5 by side and column, handing each new count to grade_move_uses
 * for the maximum.
 */
#include "game/logic/flow/grade_stats.h"
#include "game/logic/state/game_state.h"

void grade_count_move_use(const PlayerWork* pw, int16_t row, int16_t column) {
    if (!pw || !gs().grade_on || (row != 4 && row != 5)) return;
    // The cast turns a negative column into a large one, so one test rejects both ends.
    if (uint16_t(column) >= kGradeMoveColumns) return;
    const uint32_t side = uint32_t(pw->number) & 1;
    int16_t& uses = gs().grade_move_count[gs().versus_flag ? 1 : 0][side][row - 4][column];
    if (uses < 0x7FFF) ++uses;
    grade_move_uses(side, uses);
}
