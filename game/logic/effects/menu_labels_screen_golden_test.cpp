// The game-option menu of the menu texts drawn by the game screen unit over the generated glyph
// banks: twelve narrow labels sliding in row by row (the chosen row bright, the others dimmed),
// their values sliding in beside the fillers (bars between the "L" and "H" ends), two numbers
// with and without leading zeros, a wide-font label with its shaded "/" and a training-menu line;
// the game picture compared with a golden image.
#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_screen_test_support.h"
#include "game/logic/effects/menu_labels.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/display.h"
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

using MenuLabelsScreen = menu_test::MenuScreen;

uint16_t ink(uint32_t r, uint32_t g, uint32_t b) {
    return runtime_test::paletteColour(r, g, b);
}

// Label, its option-value row (-1 none) and the value shown.
constexpr int16_t kRows[12][3] = {{25, 1, 4}, {26, 2, 2}, {27, 3, 1},  {28, 3, 0},
                                  {29, 4, 2}, {30, 5, 1}, {31, 6, 0},  {32, 7, 1},
                                  {33, 8, 0}, {34, 8, 1}, {35, -1, 0}, {36, -1, 0}};

void labelsMenuTask(TaskSlot* task) {
    switch (task->step) {
        case 0: {
            pal_defaults();
            sys_graphics_load();
            data_bank_load(game_bank::kLanguage, 6);
            data_bank_load(game_bank::kSystem, 6);
            runtime_test::paletteInkRow(0x1ac, ink(250, 245, 220), ink(40, 40, 70));
            runtime_test::paletteInkRow(0x1ad, ink(120, 220, 255), ink(0, 40, 80));
            gfx_group_load(12);
            gfx_group_load(13);
            const BgLayer& l = gs().bg_layer_set[0];
            gs().screen_slot[0].pos_x = (l.disp_x + gs().bg_half_width) << 16;
            gs().screen_slot[0].pos_y = l.disp_y << 16;
            // The wide label's slot: its row place lands in the bottom right corner.
            gs().screen_slot[1].pos_x = gs().screen_slot[0].pos_x + (100 << 16);
            gs().screen_slot[1].pos_y = gs().screen_slot[0].pos_y - (66 << 16);
            gs().menu_row[0] = 2;
            gs().menu_slides_left = 13;
            for (int16_t r = 0; r < 12; ++r) {
                const uint8_t label_part = uint8_t(20 + r), value_part = uint8_t(40 + r);
                gs().screen_part_state[label_part] = 1;
                gs().screen_part_delay[label_part] = uint8_t(1 + r);
                effect_3d_spawn_menu_label(0, label_part, 0, 1, kRows[r][0], uint8_t(r),
                                           kNarrowFontBase);
                if (kRows[r][1] < 0) continue;
                gs().option_values[r] = uint8_t(kRows[r][2]);
                gs().screen_part_state[value_part] = 1;
                gs().screen_part_delay[value_part] = uint8_t(4 + r);
                effect_40_spawn_option_value(value_part, 0, 1, kRows[r][1], uint8_t(r),
                                             kNarrowFontBase, r, 0, 0);
            }
            effect_64_spawn(0, 7, 0, 2, 1, 0, 1);
            effect_64_spawn(0, 5, 1, 3, 0, 0, 1);
            gs().screen_part_state[60] = 1;
            gs().screen_part_delay[60] = 1;
            effect_3d_spawn_menu_label(0, 60, 1, 1, 11, 9, kWideFontBase);
            effect_67_spawn_training_menu(0, 0, 2, 3, 1, 232, 12, 0);
            task->step = 2;
            break;
        }
        default:
            menu_test::drawMenuFrame(task);
            break;
    }
    file_queue_step();
}

TEST_F(MenuLabelsScreen, GameOptionMenu) {
    resetView(16);
    std::memset(gs().menu_close, 0, sizeof gs().menu_close);
    std::memset(gs().option_values, 0, sizeof gs().option_values);
    ASSERT_NO_FATAL_FAILURE(runMenu(labelsMenuTask, 60));
    EXPECT_EQ(gs().menu_slides_left, 0);  // every label arrived
    expectGolden("menu_labels_game_option.png");
}

}  // namespace
