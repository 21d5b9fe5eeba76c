// The generated fighters drawn by the game screen unit: both sides' character files loaded through
// the file-load queue, the players set up from them and run by the free actions, 1P facing right
// and 2P (with its 2P colours) facing left; standing, crouching and jumping compared with golden
// images.
#include <gtest/gtest.h>

#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/free_actions.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/sprite_render.h"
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
    switch (task->step) {
        case 0:
            pal_defaults();
            stage_disp_offset_y =
                40;  // the floor 40 pixels above the screen's bottom, as on a stage
            char_colour[0] = char_colour[1] = 0;
            file_queue_request_group(0, kShownChar);
            file_queue_request_group(1, kShownChar);
            task->step = 1;
            break;
        case 1:
            if (file_channel_ready(0) && file_channel_ready(1) && file_queue_idle()) {
                players_setup();
                for (int32_t s = 0; s < 2; ++s) {
                    PlayerWork& pw = player_work[s];
                    pw.x = int32_t(s ? 248 : 136) << 16;
                    pw.facing = pw.facing_wanted = s ? 0 : 1;
                    pw.disp_mode = 1;
                    pw.R_No[0] = 4;
                    pw.R_No[1] = 0;
                    pw.R_No[2] = shownAction();
                    pw.R_No[3] = 0;
                }
                task->step = 2;
            }
            break;
        default:
            ++frame_count;
            gfx_groups_rebuild_lists();
            render_items_reset();
            for (PlayerWork& pw : player_work) {
                free_category(pw);
                pw.disp_x = int16_t(pw.x >> 16);
                pw.disp_y = int16_t(pw.y >> 16);
                disp_obj(&pw);
            }
            render_items_flush();
            gfx_groups_age();
            break;
    }
    file_queue_step();
}

class FighterScreen : public runtime_test::ScreenTest {
protected:
    void SetUp() override {
        mOffset = stage_disp_offset_y;
        fighter_test::resetFighters();
        side_char[0] = side_char[1] = kShownChar;
        side_human[0] = side_human[1] = 1;
        runtime_test::ScreenTest::SetUp();
    }
    void TearDown() override {
        stage_disp_offset_y = mOffset;
        fighter_test::resetFighters();
        runtime_test::ScreenTest::TearDown();
    }
    // The picture after `frames` frames of free action `action`.
    std::vector<Rgba8> show(int16_t action, uint32_t frames) {
        shownAction() = action;
        boot(fighterScreenTask);
        for (uint32_t i = 0; i < 200 && task_slot[0].step < 2; ++i) frame();
        EXPECT_EQ(task_slot[0].step, 2);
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
