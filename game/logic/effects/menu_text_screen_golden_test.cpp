// A menu of text items drawn by the game screen unit over the generated glyph banks: the extra
// training options' labels and values (the chosen row bright, the others dimmed, a value off its
// default in the highlight colour) under a win quote; the game picture compared with a golden
// image.
#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_screen_test_support.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

using MenuTextScreen = menu_test::MenuScreen;

using runtime_test::paletteInkRow;

uint16_t colour(uint32_t r, uint32_t g, uint32_t b) {
    return runtime_test::paletteColour(r, g, b);
}

void menuTask(TaskSlot* task) {
    switch (task->step) {
        case 0:
            pal_defaults();
            data_bank_load(game_bank::kLanguage, 6);
            data_bank_load(game_bank::kSystem, 6);
            paletteInkRow(428, colour(250, 245, 220), colour(40, 40, 70));
            paletteInkRow(428 + 0x18, colour(255, 200, 40), colour(90, 30, 0));
            paletteInkRow(0x37, colour(120, 220, 255), colour(0, 40, 80));
            gfx_group_load(12);
            gfx_group_load(13);
            gs().extra_option_page = 0;
            gs().extra_options[1] = 6;
            gs().extra_option_defaults[1] = 6;
            gs().extra_options[3] = 2;  // off its default: highlighted
            gs().extra_options[4] = 1;
            gs().extra_option_defaults[4] = 1;
            gs().menu_row[0] = 3;
            for (int16_t line = 0; line < 7; ++line) {
                effect_7c_spawn(0, line, line, 1);
                if (line < 6) effect_7c_spawn(1, line, line, 1);
            }
            gs().side_char[0] = 3;
            effect_76_spawn(0, 0);
            task->step = 2;
            break;
        default:
            menu_test::drawMenuFrame(task);
            break;
    }
    file_queue_step();
}

TEST_F(MenuTextScreen, ExtraOptionsMenuWithWinQuote) {
    resetView(24);  // both lines of the quote above the bottom edge
    ASSERT_NO_FATAL_FAILURE(runMenu(menuTask, 30));
    expectGolden("menu_text_options.png");
}

}  // namespace
