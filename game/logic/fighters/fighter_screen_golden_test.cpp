// The generated fighters drawn by the game screen unit: both sides' character files loaded through
// the file-load queue, the players set up from them and run by the free actions, 1P facing right
// and 2P (with its 2P colours) facing left; standing, crouching and jumping compared with golden
// images.
#include <gtest/gtest.h>

#include "game/logic/fighters/fighter_screen_test_support.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/free_actions.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

using gpu::Rgba8;

constexpr uint8_t kShownChar = 5;

int16_t& shownAction() {
    static int16_t action;
    return action;
}

// Loads both sides' files, sets the players up, then runs their free action and draws them.
void fighterScreenTask(TaskSlot* task) {
    if (task->step < 2) {
        if (fighter_test::screenFightersLoad(task, kShownChar, 136, 248, shownAction())) task->step = 2;
    } else {
        fighter_test::screenFightersFrame();
    }
    file_queue_step();
}

class FighterScreen : public runtime_test::ScreenTest {
protected:
    void SetUp() override {
        mOffset = gs().stage_disp_offset_y;
        fighter_test::resetFighters();
        gs().side_char[0] = gs().side_char[1] = kShownChar;
        gs().side_human[0] = gs().side_human[1] = 1;
        runtime_test::ScreenTest::SetUp();
    }
    void TearDown() override {
        gs().stage_disp_offset_y = mOffset;
        fighter_test::resetFighters();
        runtime_test::ScreenTest::TearDown();
    }
    // The picture after `frames` frames of free action `action`.
    std::vector<Rgba8> show(int16_t action, uint32_t frames) {
        shownAction() = action;
        boot(fighterScreenTask);
        for (uint32_t i = 0; i < 200 && gs().task_slot[0].step < 2; ++i) frame();
        EXPECT_EQ(gs().task_slot[0].step, 2);
        for (uint32_t i = 0; i < frames; ++i) frame();
        EXPECT_FALSE(game_stopped()) << game_stop_report();
        return gamePicture();
    }

    int16_t mOffset = 0;
};

TEST_F(FighterScreen, Standing) {
    const std::vector<Rgba8> picture = show(1, 4);
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("fighter_standing.png", picture, 384, 224, 2);
}

TEST_F(FighterScreen, Crouching) {
    const std::vector<Rgba8> picture = show(9, 4);
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("fighter_crouching.png", picture, 384, 224, 2);
}

TEST_F(FighterScreen, Jumping) {
    const std::vector<Rgba8> picture = show(22, 14);
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("fighter_jumping.png", picture, 384, 224, 2);
}

}  // namespace
