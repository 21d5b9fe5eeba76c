// The round-end numbers and staff-roll lines drawn by the game screen unit over the generated
// banks: the match tally's four numbers at rest beside slot 1 (the second row set), and three
// staff-roll lines in both fonts; the game picture compared with a golden image.
#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/round_end_numbers.h"
#include "game/logic/effects/round_end_tally_data.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/runtime/text.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

// Render plane n shows screen x 0 at the left edge (y up from the bottom).
void renPlaneAt(uint32_t n) {
    // y becomes 224 - y, where 224 is the picture's height: 0 maps to 224 and 224 to 0.
    const float m[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 224, 0, 1};
    std::memcpy(gs().bg_matrix[n], m, sizeof m);
}

// The first call loads the banks, palettes and graphics groups and moves on to step 1; later calls
// draw one frame each. The file queue is stepped on both paths so that loading goes on.
void renScreenTask(TaskSlot* task) {
    if (task->step == 0) {
        pal_defaults();
        sys_graphics_load();
        data_bank_load(game_bank::kLanguage, 6);
        // Row 82 is the numbers' base attribute. It is cleared first so that only the two inks set
        // below show, and uploaded after both are written.
        std::memset(gs().pal_ram_b[82], 0, sizeof gs().pal_ram_b[82]);
        gs().pal_ram_b[82][round_end_tally::kTallyInk] = runtime_test::paletteColour(255, 220, 90);
        gs().pal_ram_b[82][round_end_tally::kTallyShade] = runtime_test::paletteColour(16, 8, 0);
        pal_upload_b(82, 1);
        runtime_test::paletteInkRow(0x2b, runtime_test::paletteColour(230, 240, 255),
                                    runtime_test::paletteColour(30, 40, 90));
        gfx_group_load(8);
        gfx_group_load(14);
        // The pool is set up before step becomes 1, because the test spawns its records as soon as
        // it sees that step.
        effect_pool_init();
        task->step = 1;
        file_queue_step();
        return;
    }
    gfx_groups_rebuild_lists();
    // The item list is emptied before the layer fills it and flushed after, so a picture holds
    // just one frame's draws.
    render_items_reset();
    scrn_fill_color(0xFF202838, 126);
    effect_layer_run(4);
    render_items_flush();
    gfx_groups_age();
    ++task->timer;
    file_queue_step();
}

class RoundEndNumbersGolden : public runtime_test::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        screen_bytes_reset();
        gs().stage_disp_offset_y = 0;
        // Default layers keep positions left by other tests out of the picture.
        for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
        gs().screen_fx_end = gs().staff_roll_end = 0;
    }
    void TearDown() override {
        screen_bytes_reset();
        gs().screen_fx_end = gs().staff_roll_end = 0;
        ScreenTest::TearDown();
    }
};

TEST_F(RoundEndNumbersGolden, TheTallyNumbersAndStaffRollLines) {
    boot(renScreenTask);
    for (uint32_t i = 0; i < 200 && gs().task_slot[0].step < 1; ++i) frame();
    ASSERT_EQ(gs().task_slot[0].step, 1);
    // Planes 1 and 5 lie one below the bg_layer values 2 and 6 that the numbers and the lines
    // carry.
    renPlaneAt(1);
    renPlaneAt(5);
    screen_slot_set_pos(1, 0, 0);
    gs().round_layout_flag = 1;
    ASSERT_EQ(effect_a0_spawn(0x60, 1, 30000, 0), 0);
    ASSERT_EQ(effect_a0_spawn(0x61, 4, 2700, 1), 0);
    ASSERT_EQ(effect_a0_spawn(0x62, 8, 31000, 2), 0);
    ASSERT_EQ(effect_a0_spawn(0x63, 12, 50000, 3), 0);
    ASSERT_EQ(effect_b0_spawn(600, "STAFF", 40, 16, 3), 0);
    ASSERT_EQ(effect_b0_spawn(600, "Game design: A. Smith", 40, 32, 3), 0);
    ASSERT_EQ(effect_b0_spawn(600, "(C) ARENA GAMES", 200, 0, 8), 0);  // falls from -32
    // The last number appears on frame 12 and needs 19 more to slide in, so all four rest by frame
    // 31. The falling line spends its first frame on setup and has then moved 39 pixels, to y 7.
    for (uint32_t i = 0; i < 40; ++i) frame();
    // Checked before the picture is compared, so a stopped game is reported as such and not as a
    // wrong image.
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<gpu::Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("round_end_numbers.png", picture, 384, 224, 2);
}

}  // namespace
