// Screen pictures, the select timer and a menu drawn by the game screen unit over the generated
// banks: a caption sequence shown beside its picture, the select timer's digits counting down
// (the one-player set, then the two-player set after a join), and a pause menu of texts and
// button pictures inside a framed menu-item box; the game pictures compared with golden images.
#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_effects.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/round_messages.h"
#include "game/logic/effects/screen_parts.h"
#include "game/logic/effects/screen_pictures.h"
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

using runtime_test::paletteInkRow;

uint16_t colour(uint32_t r, uint32_t g, uint32_t b) {
    return runtime_test::paletteColour(r, g, b);
}

// The select pictures (the timer digits among them) and their palette row, as the select screen
// loads them.
void selectPictures() {
    data_bank_load(game_bank::kSelect, 6);
    const auto colours = datagen::selectPaletteColours();
    for (uint32_t i = 1; i < 64; ++i) {
        const uint32_t c = colours[i];
        gs().pal_ram_b[datagen::kSelectPaletteRow][i] = colour(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
    }
    pal_upload_b(datagen::kSelectPaletteRow, 1);
}

// Render plane n shows stage x `left` at the screen's left edge (y up from the bottom).
void planeAt(uint32_t n, float left) {
    const float m[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, -left, 224, 0, 1};
    std::memcpy(gs().bg_matrix[n], m, sizeof m);
}

// A backdrop colour filled behind everything each frame (0: none).
uint32_t backdrop;

void screenTask(TaskSlot* task) {
    if (task->step == 0) {
        pal_defaults();
        sys_graphics_load();
        data_bank_load(game_bank::kLanguage, 6);
        data_bank_load(game_bank::kSystem, 6);
        paletteInkRow(0x37, colour(250, 240, 200), colour(60, 30, 20));  // caption
        paletteInkRow(0x1FF, colour(120, 200, 255), colour(0, 40, 90));  // picture 67
        selectPictures();
        gfx_group_load(12);
        gfx_group_load(13);
        effect_pool_init();
        task->step = 1;
        file_queue_step();
        return;
    }
    gfx_groups_rebuild_lists();
    render_items_reset();
    if (backdrop) scrn_fill_color(backdrop, 126);
    effect_layer_run(4);
    render_items_flush();
    gfx_groups_age();
    ++task->timer;
    file_queue_step();
}

class ScreenPicturesGolden : public runtime_test::ScreenTest {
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
        gs().side_char[0] = 0;
        backdrop = 0;
        ScreenTest::TearDown();
    }
    void start() {
        boot(screenTask);
        for (uint32_t i = 0; i < 200 && gs().task_slot[0].step < 1; ++i) frame();
        ASSERT_EQ(gs().task_slot[0].step, 1);
    }
    void expectPicture(const char* name) {
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        const std::vector<Rgba8> picture = gamePicture();
        ASSERT_EQ(picture.size(), 384u * 224u);
        gpu::test::expectMatchesGolden(name, picture, 384, 224, 2);
    }
};

TEST_F(ScreenPicturesGolden, CaptionBesideItsPicture) {
    start();
    screen_slot_set_pos(0, 204, 0);  // the caption stops 12 pixels in from the left
    gs().bg_layer_set[0].scroll_x = 204 << 16;
    planeAt(0, 0);
    gs().caption_side = 0;
    gs().side_char[0] = 0;
    gs().screen_part_state[67] = 1;
    gs().screen_part_delay[67] = 1;
    ASSERT_EQ(effect_4c_spawn_screen_piece(67), 0);
    // The second caption (two lines) after its slide.
    for (uint32_t i = 0; i < 60 + 210 + 30; ++i) frame();
    EXPECT_EQ(gs().caption_text, 2);
    expectPicture("caption_sequence.png");
}

// The select's timer as its set-up starts it: 30 with 50 frames a count, shown by the one-player
// digits; a second player's join hands over to the two-player digits, which go on counting.
TEST_F(ScreenPicturesGolden, SelectTimerDigitsCountDown) {
    start();
    screen_slot_set_pos(2, 512, 0);
    gs().bg_layer_set[2].scroll_x = 704 << 16;
    planeAt(2, 512);
    gs().select_timer = 0x30;
    gs().select_timer_tick = 50;
    gs().select_timer_state = 1;
    ASSERT_EQ(effect_69_spawn(), 0);
    const auto enter = [](int16_t first) {
        for (int16_t part = first; part <= first + 1; ++part) {
            gs().screen_part_state[part] = 0;
            gs().screen_part_delay[part] = 1;
            ASSERT_EQ(effect_2a_spawn_digit(part), 0);
        }
    };
    enter(5);
    for (uint32_t i = 0; i < 14; ++i) frame();
    EXPECT_EQ(gs().select_timer, 0x30);
    EXPECT_EQ(gs().select_timer_state, 0);  // the digits came in: the count runs
    expectPicture("select_timer_30.png");
    // The join: the one-player digits vanish, the two-player ones come in.
    for (const int16_t part : {5, 6}) {
        gs().screen_part_state[part] = 4;
        gs().screen_part_delay[part] = 1;
    }
    enter(7);
    for (uint32_t i = 0; i < 50; ++i) frame();
    EXPECT_EQ(gs().select_timer, 0x29);
    expectPicture("select_timer_29.png");
}

TEST_F(ScreenPicturesGolden, PauseMenuInItsFrame) {
    start();
    backdrop = 0xFF3A5A8C;  // the menu's box darkens it
    screen_slot_set_pos(1, 192, 0);
    planeAt(1, 0);
    // The frame: a menu item of box row 3 (two outline rings) appearing at once.
    gs().screen_part_state[90] = 3;
    gs().screen_part_delay[90] = 1;
    ASSERT_EQ(effect_42_spawn_menu_item(90, 4, 1, 1, 20, 0, int16_t(0x8003)), 0);
    // Three menu lines, the second chosen, and three button rows with their assignments.
    gs().menu_row[0] = 1;
    for (int16_t item = 0; item < 3; ++item)
        ASSERT_EQ(effect_0a_spawn_pause_menu(0, 0, item, item, 1, 17, int16_t(6 + 2 * item)), 0);
    gs().option_values[2 * 12 + 0] = 0;
    gs().option_values[2 * 12 + 1] = 4;
    gs().option_values[2 * 12 + 2] = 9;
    for (int16_t row = 0; row < 3; ++row) {
        ASSERT_EQ(effect_0a_spawn_pause_menu(0, 5, row, row, 1, 13, int16_t(12 + 2 * row)), 0);
        ASSERT_EQ(effect_0a_spawn_pause_menu(0, 2, row, 0, 1, 17, int16_t(12 + 2 * row)), 0);
    }
    for (uint32_t i = 0; i < 4; ++i) frame();
    expectPicture("pause_menu_frame.png");
    gs().menu_row[0] = 0;
}

}  // namespace
