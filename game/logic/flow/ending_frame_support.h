// Support for tests and benchmarks that run the ending mode's frame without the mode around it:
// the first frame's set-up (the pools, the system graphics, the display set-up's palette rows,
// the ending reset) and the draw list's start and end around a frame.
#pragma once

#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/ending.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace ending_frame {

// Step 0 of the ending task: set up, then step 1.
inline void setUp(TaskSlot* task) {
    if (task->step != 0) return;
    effect_pool_init();
    sys_graphics_load();
    // The display set-up's palette rows (the game task's).
    pal_load_entry(156, 24);
    pal_load_entry(157, 31);
    pal_load_entry(158, 31);
    ending_reset();
    task->step = 1;
}

inline void beginDraw() {
    gfx_groups_rebuild_lists();
    render_items_reset();
}

inline void endDraw() {
    render_items_flush();
    gfx_groups_age();
    file_queue_step();
}

}  // namespace ending_frame
