// The round message and the continue banner drawn by the game screen unit: the knock-out message
// served by the round-message effect with win marks shown beside it, and the continue banner
// opened to its full length; the game pictures compared with golden images.
#include <gtest/gtest.h>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/round_messages.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

using gpu::Rgba8;
using RoundMessageScreen = runtime_test::ScreenTest;

// Loads the system graphics once, then runs effect layer 4 every frame.
void layer4Task(TaskSlot* task) {
    if (task->step == 0) {
        sys_graphics_load();
        effect_pool_init();
        screen_bytes_reset();
        task->step = 1;
    }
    gfx_groups_rebuild_lists();
    render_items_reset();
    effect_layer_run(4);
    render_items_flush();
    gfx_groups_age();
    file_queue_step();
}

class RoundMessageGolden : public RoundMessageScreen {
protected:
    void start() {
        boot(layer4Task);
        for (uint32_t i = 0; i < 10 && gs().task_slot[0].step < 1; ++i) frame();
        ASSERT_EQ(gs().task_slot[0].step, 1);
    }
    void TearDown() override {
        screen_bytes_reset();
        gs().play_stop = 0;
        RoundMessageScreen::TearDown();
    }
};

TEST_F(RoundMessageGolden, KnockOutMessageWithWinMarks) {
    start();
    ASSERT_EQ(effect_54_spawn(), 0);
    gs().win_mark_kind[0][0] = 1;
    gs().win_mark_kind[1][0] = 2;
    gs().win_mark_kind[1][1] = 3;
    ASSERT_EQ(effect_5c_spawn(0, 0), 0);
    ASSERT_EQ(effect_5c_spawn(1, 0), 0);
    ASSERT_EQ(effect_5c_spawn(1, 1), 0);
    round_message_request(0);
    // The message on its brightness script, the marks on a shown frame of their blink.
    for (uint32_t i = 0; i < 21; ++i) frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_EQ(gs().play_stop, 1);
    EXPECT_GT(io().draw.draw_cmd_count, 4u);
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("round_message_ko.png", picture, 384, 224, 2);
}

TEST_F(RoundMessageGolden, ContinueBannerFullyOpen) {
    start();
    ASSERT_EQ(effect_66_spawn(), 0);
    for (uint32_t i = 0; i < 40; ++i) frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("continue_banner.png", picture, 384, 224, 2);
}

}  // namespace
