// The title and one frame of the opening drawn by the game screen unit over the generated
// pictures, compared with golden images: the still title, the title hold with the region notice,
// and the first bar's second shot with the game's name across grid A's two middle cells.
#include <gtest/gtest.h>

#include "game/logic/flow/opening_test_support.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace {

using OpeningScreen = opening_test::OpeningTestOf<runtime_test::ScreenTest>;

TEST_F(OpeningScreen, StillTitle) {
    boot(nullptr);
    frame();
    title_load();
    title_draw(1);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    ASSERT_EQ(io().draw.draw_cmd_count, 1u);
    gpu::test::expectMatchesGolden("title_screen.png", gamePicture(), 384, 224, 2);
}

// The title as its hold shows it: the still picture with the region notice on the bottom rows.
TEST_F(OpeningScreen, TitleHoldWithTheNotice) {
    boot(nullptr);
    frame();
    sys_graphics_load();  // the game reset's: the text glyphs
    title_load();
    gs().D_No[3] = 3;
    gs().title_timer = 100;
    EXPECT_EQ(opening_title_run(), 0);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_GT(io().draw.draw_cmd_count, 1u);  // the picture and the notice's glyphs
    gpu::test::expectMatchesGolden("title_hold_notice.png", gamePicture(), 384, 224, 2);
}

TEST_F(OpeningScreen, OpeningFirstBar) {
    start();
    ASSERT_TRUE(runUntil([] { return gs().battle_frame_counter == 100; }, 200))
        << game_stop_report();
    EXPECT_EQ(gs().opening_shot, 1);
    EXPECT_GE(io().draw.draw_cmd_count, 2u);
    gpu::test::expectMatchesGolden("opening_first_bar.png", gamePicture(), 384, 224, 2);
}

}  // namespace
