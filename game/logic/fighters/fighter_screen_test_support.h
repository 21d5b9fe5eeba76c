// The generated fighters on the game screen, for screen tests: the loading steps of a screen
// task (both sides' files through the file-load queue, the players set up facing each other in
// a free action) and the frame that runs their free action and draws them.
#pragma once

#include "game/logic/fighters/free_actions.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/state/game_state.h"

namespace fighter_test {

// Steps 0 and 1 of a screen task: loads character `ch` for both sides; true on the frame the
// players are set up (1P at x1 facing right, 2P at x2 facing left, both in free action `action`).
inline bool screenFightersLoad(TaskSlot* task, uint8_t ch, int16_t x1, int16_t x2, int16_t action) {
    if (task->step == 0) {
        pal_defaults();
        gs().stage_disp_offset_y =
            40;  // the floor 40 pixels above the screen's bottom, as on a stage
        gs().char_colour[0] = gs().char_colour[1] = 0;
        file_queue_request_group(0, ch);
        file_queue_request_group(1, ch);
        task->step = 1;
        return false;
    }
    if (!file_channel_ready(0) || !file_channel_ready(1) || !file_queue_idle()) return false;
    players_setup();
    for (int32_t s = 0; s < 2; ++s) {
        PlayerWork& pw = gs().player_work[s];
        pw.x = int32_t(s ? x2 : x1) << 16;
        pw.facing = pw.facing_wanted = s ? 0 : 1;
        pw.disp_mode = 1;
        pw.R_No[0] = 4;
        pw.R_No[1] = 0;
        pw.R_No[2] = action;
        pw.R_No[3] = 0;
    }
    return true;
}

// One drawn frame: both players run their free action and are drawn, then `also` runs.
inline void screenFightersFrame(void (*also)() = nullptr) {
    ++gs().frame_counter;  // as the game task counts its frame before the mode runs
    gfx_groups_rebuild_lists();
    render_items_reset();
    for (PlayerWork& pw : gs().player_work) {
        free_category(pw);
        pw.disp_x = int16_t(pw.x >> 16);
        pw.disp_y = int16_t(pw.y >> 16);
        disp_obj(&pw);
    }
    if (also) also();
    render_items_flush();
    gfx_groups_age();
}

}  // namespace fighter_test
