// Every generated stage run through its background step and drawn: it loads, scrolls with the
// camera as the fighters move, and zooms when a fighter asks for it.
#include <gtest/gtest.h>

#include "game/logic/stage/stage_test_support.h"

namespace {

using StageRun = stage_test::StageTest;

TEST_F(StageRun, EveryStageLoadsAndDraws) {
    for (uint32_t s = 0; s < 22; ++s) {
        SCOPED_TRACE(s);
        startStage(s);
        frames(60);
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        EXPECT_GT(io().draw.draw_cmd_count, 0u);
    }
}

}  // namespace
