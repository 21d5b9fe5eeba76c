// A thrown object in flight between the two generated fighters, drawn by the game screen unit:
// 1P throws a straight shot toward 2P; the picture a few frames later is compared with a golden
// image.
#include <gtest/gtest.h>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/fight_fx_screen_test_support.h"
#include "game/logic/effects/thrown_objects.h"
#include "game/logic/fighters/fighter_screen_test_support.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/free_actions.h"
#include "game/logic/fighters/hit_check.h"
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

constexpr uint8_t kThrowerChar = 5;

void thrownScreenLayer() {
    effect_layer_run(kThrownLayer);
    hit_list_clear();  // no hit check on this screen
}

// Loads both sides' files, sets the players up, throws one object from 1P, then runs the
// fighters' free action and the objects' layer and draws them.
void thrownScreenTask(TaskSlot* task) {
    if (task->step < 2) {
        if (fighter_test::screenFightersLoad(task, kThrowerChar, 84, 300, 1)) {
            gfx_group_load(kThrownGroup);
            char_data_builtin_install();
            effect_pool_init();
            effect_kinds_install();
            effect_0d_spawn(&gs().player_work[0], 4);
            task->step = 2;
        }
    } else {
        fighter_test::screenFightersFrame(thrownScreenLayer);
    }
    file_queue_step();
}

class ThrownScreen : public effect_test::FightFxScreenTest {
protected:
    ThrownScreen() : FightFxScreenTest(kThrowerChar) {}
};

TEST_F(ThrownScreen, ObjectInFlightBetweenTheFighters) {
    boot(thrownScreenTask);
    for (uint32_t i = 0; i < 200 && gs().task_slot[0].step < 2; ++i) frame();
    ASSERT_EQ(gs().task_slot[0].step, 2);
    for (uint32_t i = 0; i < 18; ++i) frame();
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    const int16_t at = effect_find(kThrownLayer, 1, kThrownNumber);
    ASSERT_GE(at, 0) << "the object is still flying";
    const EffectWork& e = gs().effect_pool[at];
    EXPECT_EQ(e.R_No[1], 0);
    EXPECT_GT(e.x, gs().player_work[0].x);
    EXPECT_LT(e.x, gs().player_work[1].x);
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("thrown_object_in_flight.png", picture, 384, 224, 2);
}

}  // namespace
