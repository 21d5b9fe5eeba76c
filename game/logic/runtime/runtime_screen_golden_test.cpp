// The test task's sprites drawn by the game screen unit on the headless device over the
// generated data: several banks, palettes, mirrors, scales, priorities, translucency, shadows
// and a box; the game picture compared with a golden image.
#include <gtest/gtest.h>

#include "game/logic/runtime/display.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/test_task.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

using gpu::Rgba8;

using RuntimeScreenGolden = runtime_test::ScreenTest;

// Text in several pages, proportional and scaled text, numbers, cells and the HUD cell map.
void drawTextScreen() {
    print_text(1, 1, 0, "ARENA TEXT, NUMBERS AND CELLS");
    for (uint32_t page = 1; page <= 6; ++page) {
        char line[] = "PAGE 0: THE QUICK FOX";
        line[5] = char('0' + page);
        print_text(1, int32_t(2 + page), page, line);
    }
    print_text_plain(26, 3, 9, "plain text");
    print_text_prop(0, 208, 40, 0, 0xFFFFCC66, "Proportional: Iil, mrw!");
    print_text_prop(1, 384, 80, 12, 0xFFFFFFFF, "centred line");
    print_text_scaled(16, 96, 0, "BIG $TEXT", 2.0f, 9, 2);
    print_text_scaled(200, 96, 3, "x3", 3.0f, 0, 2);
    const uint32_t values[4] = {7, 42, 105, 255};
    for (uint32_t i = 0; i < 4; ++i) print_dec3(4 + 6 * int32_t(i), 16, 10 + i, values[i], 3);
    print_dec3(28, 16, 0, 105, 2);
    print_cell_block(2, 18, 5, 1, 0, 0, 8, 3, 4);
    print_cell_block(12, 18, 20 | 0x80, 2, 0, 0, 8, 3, 4);
    for (uint32_t u = 0; u <= 8; ++u) print_cell(22 + int32_t(u), 19, 30, 0, u, 11, 4);
    scrn_put_list(0);
    scrn_put_list(1);
    scrn_put_block(8, 26, 17, 0, 0, 0, 11, 9, 1);
    scrn_put_block(31, 26, 17 | 0x80, 1, 0, 0, 11, 9, 1);
    gs().rule_text_display = 1;
    gs().rule_sa_display[0] = gs().rule_sa_display[1] = 1;
    scrn_draw();
    gs().rule_text_display = 0;
    gs().rule_sa_display[0] = gs().rule_sa_display[1] = 0;
}

TEST_F(RuntimeScreenGolden, TextNumbersAndCells) {
    sys_graphics_load();
    frame();
    drawTextScreen();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("runtime_text_cells.png", picture, 384, 224, 2);
}

// The text screen behind a slanted closing wipe at its fourth step and a half-dark fade.
TEST_F(RuntimeScreenGolden, TextBehindWipeAndFade) {
    sys_graphics_load();
    frame();
    drawTextScreen();
    wipe_reset();
    for (int i = 0; i < 4; ++i) {
        quad_list_reset();
        wipe_close_step(1);
    }
    fade_fill(96, 30);
    quad_list_flush();
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("runtime_text_wipe.png", picture, 384, 224, 2);
}

TEST_F(RuntimeScreenGolden, TestTaskSprites) {
    boot(runtime_test_task);
    for (uint32_t i = 0; i < 200 && gs().task_slot[0].step < 2; ++i) frame();
    frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("runtime_test_task.png", picture, 384, 224, 2);
}

}  // namespace
