// The select screen's pictures drawn by the game screen unit over the generated banks: the grid of
// faces 1-19, both sides' cursors on their characters, one side's three choice markers with the
// super-art panel of the front one and its lever buttons, and the other side's standing figure;
// compared with a golden image.
#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/select_char_pictures.h"
#include "game/logic/effects/select_effects.h"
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
#include "tools/datagen/game_select_data.h"

namespace {

using gpu::Rgba8;

// Render plane n shows stage x `left` at the screen's left edge.
void selectPlaneAt(uint32_t n, float left) {
    const float m[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, -left, 224, 0, 1};
    std::memcpy(gs().bg_matrix[n], m, sizeof m);
}

// The select pictures' palette row from the generator's colours.
void selectPaletteRow() {
    const auto colours = datagen::selectPaletteColours();
    std::memset(gs().pal_ram_b[datagen::kSelectPaletteRow], 0,
                sizeof gs().pal_ram_b[datagen::kSelectPaletteRow]);
    for (uint32_t i = 1; i < 64; ++i) {
        const uint32_t c = colours[i];
        gs().pal_ram_b[datagen::kSelectPaletteRow][i] =
            runtime_test::paletteColour(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
    }
    pal_upload_b(datagen::kSelectPaletteRow, 1);
}

void selectScreenTask(TaskSlot* task) {
    if (task->step == 0) {
        pal_defaults();
        sys_graphics_load();
        data_bank_load(game_bank::kSelect, 6);
        selectPaletteRow();
        gfx_group_load(13);
        effect_pool_init();
        task->step = 1;
        file_queue_step();
        return;
    }
    gfx_groups_rebuild_lists();
    render_items_reset();
    scrn_fill_color(0xFF18203A, 126);
    effect_layer_run(4);
    render_items_flush();
    gfx_groups_age();
    ++task->timer;
    file_queue_step();
}

class SelectScreenGolden : public runtime_test::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        screen_bytes_reset();
        gs().stage_disp_offset_y = 0;
        for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
        gs().bg_half_width = 192;
    }
    void TearDown() override {
        screen_bytes_reset();
        gs().side_char[0] = gs().side_char[1] = 0;
        gs().player_work[0].human = gs().player_work[1].human = 0;
        std::memset(gs().face_enable, 0, sizeof gs().face_enable);
        std::memset(gs().choice_buttons, 0, sizeof gs().choice_buttons);
        std::memset(gs().select_grid, 0, sizeof gs().select_grid);
        gs().choice_busy[0] = 0;
        ScreenTest::TearDown();
    }
};

TEST_F(SelectScreenGolden, GridCursorsAndSuperArtPanel) {
    boot(selectScreenTask);
    for (uint32_t i = 0; i < 200 && gs().task_slot[0].step < 1; ++i) frame();
    ASSERT_EQ(gs().task_slot[0].step, 1);
    // Slot 1 (the grid) and slot 2 (the choice markers) shown from stage x 320.
    screen_slot_set_pos(1, 512, 0);
    screen_slot_set_pos(2, 420, 54);
    for (const uint32_t n : {1u, 2u}) {
        gs().bg_layer_set[n].scroll_x = 512 << 16;
        selectPlaneAt(n, 320);
    }
    // The grid: cell n holds character n; faces 1-19, face 11 disabled in the settings set.
    for (uint32_t i = 0; i < kSelectCols * kSelectRows; ++i) gs().select_grid[i] = uint8_t(i);
    std::memset(gs().face_enable, 1, sizeof gs().face_enable);
    gs().face_enable[0][11] = 0;
    gs().select_faces_left = 19;
    for (int16_t face = 1; face <= 19; ++face) ASSERT_EQ(effect_46_spawn(face), 0);
    // Side 0 on character 5, side 1 on character 13.
    gs().select_col[0] = 5;
    gs().select_row[0] = 0;
    gs().select_col[1] = 5;
    gs().select_row[1] = 1;
    ASSERT_EQ(effect_8a_spawn(0, 0), 0);
    ASSERT_EQ(effect_8a_spawn(1, 1), 0);
    // Side 0 chose character 5: its markers with the super-art panel of the front one.
    gs().side_char[0] = 5;
    gs().choice_busy[0] = 3;
    for (int16_t m = 0; m < 3; ++m) ASSERT_EQ(effect_4f_spawn(0, m, m, 1, 2), 0);
    ASSERT_EQ(effect_32_spawn(0, 1, 0), 0);
    ASSERT_EQ(effect_32_spawn(0, 2, 0), 0);
    for (uint32_t i = 0; i < 120; ++i) frame();
    EXPECT_EQ(gs().select_faces_left, 0);
    EXPECT_EQ(gs().choice_busy[0], 0);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("select_screen.png", picture, 384, 224, 2);
}

}  // namespace
