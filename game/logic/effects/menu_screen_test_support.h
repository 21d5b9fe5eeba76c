// Test support for the menu screens drawn by the game screen unit: the menu effects' frame of a
// test task, a fresh view and the run of a menu task up to its golden picture.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace menu_test {

// A menu task's frame once its set-up is done: the menu effects (layer 4) drawn to the draw list.
inline void drawMenuFrame(TaskSlot* task) {
    gfx_groups_rebuild_lists();
    render_items_reset();
    effect_layer_run(4);
    render_items_flush();
    gfx_groups_age();
    ++task->timer;
}

class MenuScreen : public runtime_test::ScreenTest {
protected:
    // No effects, plain layers, the view's middle at x 192 and its layer 0 at `disp_y`.
    void resetView(int16_t disp_y) {
        effect_pool_init();
        for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
        gs().bg_layer_set[0].disp_x = int16_t(192 - gs().bg_half_width);
        gs().bg_layer_set[0].disp_y = disp_y;
    }
    // Boots `task`, runs it until its set-up is done (step 2), then `frames` frames more.
    void runMenu(TaskRoutine task, uint32_t frames) {
        boot(task);
        for (uint32_t i = 0; i < 200 && gs().task_slot[0].step < 2; ++i) frame();
        ASSERT_EQ(gs().task_slot[0].step, 2);
        for (uint32_t i = 0; i < frames; ++i) frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
    }
    // The frame drawn something and its game picture matches `golden`.
    void expectGolden(const char* golden) {
        EXPECT_GT(io().draw.draw_cmd_count, 10u);
        const std::vector<gpu::Rgba8> picture = gamePicture();
        ASSERT_EQ(picture.size(), 384u * 224u);
        gpu::test::expectMatchesGolden(golden, picture, 384, 224, 2);
    }
};

}  // namespace menu_test
