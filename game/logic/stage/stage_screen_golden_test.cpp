// Generated stages drawn by the game screen unit: the pictures of two stages at two camera
// positions compared with golden images.
#include <gtest/gtest.h>

#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/stage/stage_test_support.h"

namespace {

using StageScreen = stage_test::StageTestOf<runtime_test::ScreenTest>;

struct GoldenCase {
    uint32_t stage;
    int32_t p1, p2;  // the fighters' x: the camera follows them
    const char* file;
};

TEST_F(StageScreen, TwoStagesAtTwoCameraPositions) {
    const GoldenCase cases[] = {
        {3, 424, 600, "stage_03_centre.png"},
        {3, 760, 900, "stage_03_right.png"},
        {15, 424, 600, "stage_15_centre.png"},
        {15, 140, 300, "stage_15_left.png"},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.file);
        startStage(c.stage);
        stage_test::placePlayers(c.p1, c.p2);
        frames(120);
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        gpu::test::expectMatchesGolden(c.file, gamePicture(), 384, 224, 2);
    }
}

}  // namespace
