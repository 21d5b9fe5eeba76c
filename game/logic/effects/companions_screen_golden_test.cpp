// A win-pose companion drawn by the game screen unit over the generated data: it has walked in
// from beyond the screen's left edge past the first player and stands in its pose between the two
// fighters, its shadow under it; the game picture is compared with a golden image.
#include <gtest/gtest.h>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/fighter_companions.h"
#include "game/logic/fighters/fighter_screen_test_support.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

using gpu::Rgba8;

constexpr uint8_t kCompanionChar = 6;
constexpr uint32_t kCompanionStageRows = 21;
constexpr uint32_t kCompanionSharedRows = 156;

void companionScreenLayers() {
    effect_layer_run(4);
}

// Loads both sides' files and the stage bank, sets the players up and sends 1P's companion in;
// then runs the fighters and the companion's layer and draws them.
void companionScreenTask(TaskSlot* task) {
    if (task->step < 2) {
        if (task->step == 0) data_bank_load(game_bank::kStage, 6);
        if (fighter_test::screenFightersLoad(task, kCompanionChar, 84, 300, 1)) {
            pal_load_entry(kCompanionStageRows, 6);
            pal_load_entry(kCompanionSharedRows, 0);
            pal_load_entry(kCompanionSharedRows + 1, 0);
            gfx_group_load(14);
            effect_pool_init();
            effect_kinds_install();
            effect_1f_spawn(&gs().player_work[0]);
            task->step = 2;
        }
    } else {
        fighter_test::screenFightersFrame(companionScreenLayers);
    }
    file_queue_step();
}

class CompanionScreen : public runtime_test::ScreenTest {
protected:
    void SetUp() override {
        mHooks = gs().fighter_hooks;
        mOffset = gs().stage_disp_offset_y;
        mView = gs().bg_layer_set[1].scroll_x;
        mHalf = gs().bg_half_width;
        gs().bg_layer_set[1].scroll_x = 192 << 16;  // the view's window around the screen
        gs().bg_half_width = 192;
        fighter_test::resetFighters();
        gs().side_char[0] = gs().side_char[1] = kCompanionChar;
        gs().side_human[0] = gs().side_human[1] = 1;
        runtime_test::ScreenTest::SetUp();
    }
    void TearDown() override {
        gs().stage_disp_offset_y = mOffset;
        gs().bg_layer_set[1].scroll_x = mView;
        gs().bg_half_width = mHalf;
        effect_pool_init();
        fighter_test::resetFighters();
        runtime_test::ScreenTest::TearDown();
        gs().fighter_hooks = mHooks;
    }
    FighterHooks mHooks;
    decltype(gs().bg_layer_set[1].scroll_x) mView;
    int16_t mHalf = 0;
    int16_t mOffset = 0;
};

TEST_F(CompanionScreen, WinPoseCompanionStandsBetweenTheFighters) {
    boot(companionScreenTask);
    for (uint32_t i = 0; i < 200 && gs().task_slot[0].step < 2; ++i) frame();
    ASSERT_EQ(gs().task_slot[0].step, 2);
    for (uint32_t i = 0; i < 200; ++i) frame();
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    const int16_t at = effect_find(4, 1, 0x1f);
    ASSERT_GE(at, 0);
    const EffectWork& e = gs().effect_pool[at];
    EXPECT_EQ(e.R_No[0], 3) << "in its pose";
    EXPECT_EQ(e.x >> 16, 84 + 80);
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("companion_win_pose.png", picture, 384, 224, 2);
}

}  // namespace
