// The test task's sprites drawn by the game screen unit on the headless device over the
// generated data: several banks, palettes, mirrors, scales, priorities, translucency, shadows
// and a box; the game picture compared with a golden image.
#include <gtest/gtest.h>

#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/test_task.h"

namespace {

using gpu::Rgba8;

using RuntimeScreenGolden = runtime_test::ScreenTest;

TEST_F(RuntimeScreenGolden, TestTaskSprites) {
    boot(runtime_test_task);
    for (uint32_t i = 0; i < 200 && task_slot[0].step < 2; ++i) frame();
    frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("runtime_test_task.png", picture, 384, 224, 2);
}

}  // namespace
