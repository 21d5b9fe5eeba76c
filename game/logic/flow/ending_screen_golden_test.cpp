// An ending scene and the staff roll drawn by the game screen unit over the generated data,
// compared with golden images: ending 8's second scene with its picture, its text window typing
// the page's first line and the letterbox bars; ending 19's rippling picture; ending 4's third
// scene zoomed in; and the staff roll's three title lines. Every scene of every ending, seen
// through its whole length, shows a painted place.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "game/logic/flow/ending_test_support.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/stage/ending_places.h"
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

// Every scene of an ending, a picture every 30 frames while it runs: the band between the bars
// shows a painted place on every background layer and animation tile the ending sets up, never
// a placeholder box's white label nor bare, unpainted layer (rows of one or a few colours).
// Pictures a fade or flash covers are passed over: four colours or fewer, nothing brighter than
// a glimmer (a fade to black), or nothing darker than a pale grey (a flash to white).
class EndingScenesSeen : public EndingScreen, public testing::WithParamInterface<uint32_t> {};

TEST_P(EndingScenesSeen, EveryPictureOfEverySceneShowsAPaintedPlaceAndNoLabel) {
    const uint32_t e = GetParam();
    start(e);
    for (uint32_t k = 0; k < kEndingSceneCounts[e]; ++k) {
        SCOPED_TRACE(testing::Message() << "ending " << e << " scene " << k);
        ASSERT_TRUE(runUntil([k] { return gs().ending_step == 3 && gs().ending_scene == k; }, 4000)) << game_stop_report();
        uint32_t seen = 0;
        for (uint32_t n = 0; n < 40 && gs().ending_step == 3 && gs().ending_scene == k; ++n) {
            for (int32_t i = 0; i < 30; ++i) frame();
            const std::vector<gpu::Rgba8> px = gamePicture();
            ASSERT_EQ(px.size(), 384u * 224u);
            std::set<uint32_t> colours;
            uint32_t white = 0, rows = 0, brightest = 0, darkest = 255;
            for (uint32_t y = 32; y < 176; ++y) {
                std::set<uint32_t> row;
                for (uint32_t x = 0; x < 384; ++x) {
                    const gpu::Rgba8& p = px[y * 384 + x];
                    const uint32_t c = uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
                    row.insert(c);
                    colours.insert(c);
                    white += c == 0xFFFFFFu ? 1 : 0;
                    brightest = std::max({brightest, uint32_t(p.r), uint32_t(p.g), uint32_t(p.b)});
                    darkest = std::min({darkest, uint32_t(p.r), uint32_t(p.g), uint32_t(p.b)});
                }
                rows += row.size() >= 4 ? 1 : 0;
            }
            if (colours.size() <= 4 || brightest < 48 || darkest >= 160) continue;
            ++seen;
            EXPECT_EQ(white, 0u) << "frame " << 30 * (n + 1) << ": the placeholder boxes' labels were white";
            EXPECT_GE(rows, 72u) << "frame " << 30 * (n + 1) << ": rows of one or a few colours are bare layer, not a place";
        }
        EXPECT_GT(seen, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingScenesSeen, testing::Range(0u, 20u));

}  // namespace
