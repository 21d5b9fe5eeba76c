// A dust trail behind a moving fighter, drawn by the game screen unit: 1P slides toward 2P with
// the largest landing dust's trail; the puffs it left, drifting back and up, are compared with a
// golden image.
#include <gtest/gtest.h>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/fight_fx_screen_test_support.h"
#include "game/logic/effects/trails.h"
#include "game/logic/fighters/fighter_screen_test_support.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

using gpu::Rgba8;

constexpr uint8_t kSliderChar = 5;
constexpr int16_t kTrailLayer = 3;
constexpr int16_t kSlideStep = 4;

// 1P slides on by a few pixels a frame; the trail's layer runs after the fighters are drawn.
void trailScreenLayer() {
    gs().player_work[0].x += kSlideStep << 16;
    effect_layer_run(kTrailLayer);
    hit_list_clear();
}

void trailScreenTask(TaskSlot* task) {
    if (task->step < 2) {
        if (fighter_test::screenFightersLoad(task, kSliderChar, 84, 300, 1)) {
            gfx_group_load(14);
            pal_load_entry(20, 2);  // the stage's colour rows from row 32, as the game task loads them
            effect_pool_init();
            effect_kinds_install();
            effect_a6_spawn(&gs().player_work[0], 3);
            task->step = 2;
        }
    } else {
        fighter_test::screenFightersFrame(trailScreenLayer);
    }
    file_queue_step();
}

class TrailScreen : public effect_test::FightFxScreenTest {
protected:
    TrailScreen() : FightFxScreenTest(kSliderChar) {}
};

TEST_F(TrailScreen, DustPuffsBehindASlidingFighter) {
    boot(trailScreenTask);
    for (uint32_t i = 0; i < 200 && gs().task_slot[0].step < 2; ++i) frame();
    ASSERT_EQ(gs().task_slot[0].step, 2);
    for (uint32_t i = 0; i < 22; ++i) frame();
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    ASSERT_GE(effect_find(kTrailLayer, 0, 0xa6), 0) << "the trail still runs";
    int32_t copies = 0;
    for (int16_t at = gs().effect_layer_head[kTrailLayer]; at >= 0;
         at = gs().effect_pool[at].next_no)
        if (gs().effect_pool[at].number == 0xa9) {
            ++copies;
            EXPECT_LE(gs().effect_pool[at].x, gs().player_work[0].x);  // left behind
        }
    EXPECT_GE(copies, 3);
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("dust_trail_behind_fighter.png", picture, 384, 224, 2);
}

}  // namespace
