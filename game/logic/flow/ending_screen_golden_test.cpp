// An ending scene and the staff roll drawn by the game screen unit over the generated data,
// compared with golden images: ending 8's second scene with its picture, its text window typing
// the page's first line and the letterbox bars; ending 19's rippling picture; ending 4's third
// scene zoomed in; and the staff roll's three title lines.
#include <gtest/gtest.h>

#include "game/logic/flow/ending_test_support.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

using EndingScreen = ending_test::EndingTestOf<runtime_test::ScreenTest>;

TEST_F(EndingScreen, SceneWithTextWindowAndBars) {
    start(8);
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 3 && gs().ending_scene == 1; }, 2000))
        << game_stop_report();
    ASSERT_TRUE(runUntil([] { return gs().ending_scene_timer == 480 - 120; }, 400));
    EXPECT_GE(effect_find(4, 0, 0x9f), 0);
    EXPECT_GE(effect_find(4, 0, 0x95), 0);
    gpu::test::expectMatchesGolden("ending_scene_text.png", gamePicture(), 384, 224, 2);
}

TEST_F(EndingScreen, StaffRoll) {
    start(8);
    gs().ending_step = 4;
    gs().ending_finished = 1;
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 9; }, 400)) << game_stop_report();
    // The three title lines, started together, a second later.
    ASSERT_TRUE(runUntil([] { return gs().roll_line >= 3; }, 2000)) << game_stop_report();
    for (int32_t i = 0; i < 60; ++i) frame();
    EXPECT_EQ(gs().roll_line, 3);
    gpu::test::expectMatchesGolden("staff_roll.png", gamePicture(), 384, 224, 2);
}

// Ending 19's fourth scene: its picture rippling, row by row, over the scene's window.
TEST_F(EndingScreen, RipplingPicture) {
    start(19);
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 3 && gs().ending_scene == 3; }, 4000))
        << game_stop_report();
    for (int32_t i = 0; i < 40; ++i) frame();
    gpu::test::expectMatchesGolden("ending_ripple.png", gamePicture(), 384, 224, 2);
}

// Ending 4's third scene at its deepest zoom: the scene's window magnified about the middle.
TEST_F(EndingScreen, ZoomedScene) {
    start(4);
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 3 && gs().ending_scene == 2; }, 6000))
        << game_stop_report();
    for (int32_t i = 0; i < 4 * 16 + 20; ++i) frame();
    EXPECT_EQ(gs().bg_zoom, 48);
    gpu::test::expectMatchesGolden("ending_zoom.png", gamePicture(), 384, 224, 2);
}

}  // namespace
