// Stage scenery drawn by the game screen unit over the generated stage bank: set pieces, hopping
// pieces, flyers, onlookers and scenery sprites of background set 1 seen from the stage's centre,
// a quake making the hopping pieces jump; the game picture compared with a golden image.
#include <gtest/gtest.h>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/scenery_react.h"
#include "game/logic/effects/scenery_sets.h"
#include "game/logic/effects/scenery_sprites.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

using gpu::Rgba8;
using SceneryScreen = runtime_test::ScreenTest;

constexpr uint32_t kPaletteRowsStage0 = 21;
constexpr uint32_t kPaletteRowsShared = 156;

// Loads the stage bank and its palettes and spawns the scenery, then runs and draws effect layers
// 3 and 4 every frame.
void sceneryTask(TaskSlot* task) {
    switch (task->step) {
    case 0:
        // The fighters and their contacts as a fresh process has them: the scenery reacts to them.
        for (PlayerWork& p : gs().player_work) p = PlayerWork{};
        for (PlayerContact& c : gs().player_contact) c = PlayerContact{};
        for (int16_t& n : gs().effect_touch_count) n = 0;
        gs().round_decided = 0;
        gs().round_winner = 0;
        pal_defaults();
        data_bank_load(game_bank::kStage, 6);
        pal_load_entry(kPaletteRowsStage0, 6);
        pal_load_entry(kPaletteRowsShared, 0);
        gfx_group_load(7);
        gs().bg_no = 1;
        gs().bg_half_width = 192;
        gs().bg_layer_set[1].scroll_x = 512 << 16;
        effect_05_spawn_stage_set();
        effect_06_spawn_stage_set();
        effect_0b_spawn();
        effect_44_spawn();
        effect_4e_spawn();
        effect_d6_spawn();
        task->step = 2;
        break;
    default:
        // BG layer 2's plane: the screen's left edge at stage x 320.
        gs().bg_matrix[1][12] = -320.0f;
        gfx_groups_rebuild_lists();
        render_items_reset();
        effect_layer_run(3);
        effect_layer_run(4);
        render_items_flush();
        gfx_groups_age();
        ++task->timer;
        break;
    }
    file_queue_step();
}

TEST_F(SceneryScreen, SceneryOfBackgroundSet1) {
    boot(sceneryTask);
    for (uint32_t i = 0; i < 200 && gs().task_slot[0].step < 2; ++i) frame();
    ASSERT_EQ(gs().task_slot[0].step, 2);
    for (uint32_t i = 0; i < 20; ++i) frame();
    gs().bg_quake_y = 12;
    frame();
    gs().bg_quake_y = 0;
    for (uint32_t i = 0; i < 6; ++i) frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_GT(io().draw.draw_cmd_count, 10u);
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("scenery_set1.png", picture, 384, 224, 2);
}

}  // namespace
