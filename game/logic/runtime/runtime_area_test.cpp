// The game runtime inside the game area over a generated data set: game_boot at the area's
// start, game_main with the task runner every frame; the test task loads its file groups from
// the game data file over frames and draws; the bridge's pad words reach the switch words.
#include <gtest/gtest.h>

#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/runtime_area_test_support.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/runtime/test_task.h"
#include "game/logic/state/game_state.h"

namespace {

TEST(RuntimeInGameArea, BootsOnceAndRunsTheTaskRunnerEveryFrame) {
    runtime_test::AreaRun run;
    std::string error;
    InputScript script;
    ASSERT_TRUE(script.parse("3 1 +start +b1\n4 1 -start -b1\n", &error)) << error;
    ASSERT_TRUE(run.prepare([] { return std::make_unique<RuntimeGameLogic>(runtime_test_task); },
                            script, &error))
        << error;
    run.area->start();
    EXPECT_EQ(gs().task_slot[0].state, 2);  // the test task waits for the first runner pass
    GameHostIo& io = run.area->logic().io();
    uint16_t pressed = 0;
    uint32_t frames = 0;
    for (; frames < 120; ++frames) {
        run.frame();
        if (frames + 1 == 3) pressed = gs().p1sw;
    }
    EXPECT_EQ(gs().blink_clock, frames);
    EXPECT_EQ(pressed, 0x4010);  // start and button 1
    EXPECT_EQ(gs().p1sw, 0);
    EXPECT_EQ(gs().task_slot[0].step, 2);  // files loaded through the queue, the scene on
    EXPECT_EQ(gs().bank_record[1].loaded, 1);
    EXPECT_EQ(gs().bank_record[game_bank::kShadow].loaded, 1);
    EXPECT_GT(io.draw.draw_cmd_count, 30u);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_TRUE(runtime_test::AreaRun::failures().empty());
}

}  // namespace
