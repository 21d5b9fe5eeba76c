// A round-start intro drawn by the game screen unit over the generated data: on stage 4 the first
// player (character 17) walks in while the second player's car has driven in from the right, its
// driver waving, and the second player jumps out of it; the game picture compared with a golden
// image.
#include <gtest/gtest.h>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/free_actions.h"
#include "game/logic/flow/intro_seq.h"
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

// Runs a round-start intro as a game task and checks one frame of it. The fixture sets characters,
// stage and scroll in the shared game state before the task boots, since the task's first step
// reads the characters from there to request their files. The task then spends frames on loading
// until both file channels are ready, and from there advances and draws the intro once a frame.
// The test steps frames until side 1's cue is raised, then compares the picture.
constexpr int16_t kIntroCentre = 512;
constexpr uint32_t kIntroStageRows = 21;
constexpr uint32_t kIntroSharedRows = 156;

// Loads the stage bank, then runs the players' battle frame with the effect layers and draws.
void introScreenTask(TaskSlot* task) {
    // The steps fall through: the frame that requests the files also polls them, and the frame
    // that finds them ready goes straight on to draw.
    if (task->step == 0) {
        pal_defaults();
        gs().char_colour[0] = gs().char_colour[1] = 0;
        file_queue_request_group(0, gs().side_char[0]);
        file_queue_request_group(1, gs().side_char[1]);
        data_bank_load(game_bank::kStage, 6);
        pal_load_entry(kIntroStageRows, 6);
        pal_load_entry(kIntroSharedRows, 0);
        pal_load_entry(kIntroSharedRows + 1, 0);
        pal_copy_row(49, 58);  // the bystanders' row
        gfx_group_load(7);
        gfx_group_load(14);
        task->step = 1;
    }
    if (task->step == 1) {
        // Until both channels are ready and the queue is idle, a frame only pumps the queue and
        // returns, so no fighter runs on half-loaded data.
        if (!(file_channel_ready(0) && file_channel_ready(1) && file_queue_idle())) {
            file_queue_step();
            return;
        }
        task->step = 2;
    }
    // Shifts layer 1 by -(512 - 192) = -320, which puts world x 512 at screen x 192, the middle of
    // the 384-pixel picture.
    gs().bg_matrix[1][12] = -float(kIntroCentre - 192);
    ++gs().frame_counter;
    gfx_groups_rebuild_lists();
    // The item list is emptied before the players and effects run and flushed after them, so a
    // frame draws just its own items.
    render_items_reset();
    battle_players_frame();
    layer6_and_players_draw();
    for (int16_t l = 0; l < 6; ++l) effect_layer_run(l);
    hit_check_run();
    render_items_flush();
    gfx_groups_age();
    file_queue_step();
}

class IntroScreen : public runtime_test::ScreenTest {
protected:
    void SetUp() override {
        // Saved before the reset and the assignments below change them; TearDown puts both back.
        mOffset = gs().stage_disp_offset_y;
        mHooks = gs().fighter_hooks;
        fighter_test::resetFighters();
        gs().fighter_hooks.category[0] = [](PlayerWork* pw) { free_category(*pw); };
        gs().side_char[0] = 17;
        gs().side_char[1] = 4;
        gs().side_human[0] = gs().side_human[1] = 1;
        gs().stage_disp_offset_y = 40;
        gs().bg_stage = gs().bg_no = 4;
        gs().bg_half_width = 192;
        gs().bg_layer_set[1].start_x = kIntroCentre;
        // These positions hold 16 fraction bits, so 512 is stored as 512 << 16, while start_x
        // takes whole pixels.
        gs().bg_layer_set[1].scroll_x = gs().bg_layer_set[1].cam_x = gs().bg_layer_set[1].pos_x =
            kIntroCentre << 16;
        gs().round_start_kind = 1;
        runtime_test::ScreenTest::SetUp();
        effect_pool_init();
        intro_reset();
    }
    void TearDown() override {
        effect_free_all();
        gs().stage_disp_offset_y = mOffset;
        gs().bg_layer_set[1] = BgLayer{};
        gs().bg_stage = 0;
        gs().bg_no = 0;
        intro_reset();
        fighter_test::resetFighters();
        // Restored after the fighter reset, so that nothing the reset does to the hooks can
        // outlast it.
        gs().fighter_hooks = mHooks;
        runtime_test::ScreenTest::TearDown();
    }
    int16_t mOffset = 0;
    FighterHooks mHooks{};
};

TEST_F(IntroScreen, TheCarHasDrivenInAndItsFighterJumpsOut) {
    boot(introScreenTask);
    uint32_t n = 0;
    // The 400-frame limit includes the loading frames; if it runs out, the cue is still 0 and the
    // assertion below fails instead of the loop hanging.
    for (; n < 400 && !gs().intro_cue[1]; ++n) frame();
    ASSERT_EQ(gs().intro_cue[1], 1) << "the car's cue";
    // Twelve frames past the cue, a fixed distance from the event, so the picture doesn't depend
    // on how many frames loading took.
    for (uint32_t i = 0; i < 12; ++i) frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_GT(io().draw.draw_cmd_count, 4u);
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("intro_car_arrives.png", picture, 384, 224, 2);
}

}  // namespace
