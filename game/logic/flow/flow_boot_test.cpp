// The game logic as arena runs it inside the game area: booted by the area's start, it passes
// through the system task's four frames into the attract loop, with the operator's settings in
// the six settings blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/runtime_area_test_support.h"
#include "game/logic/runtime/runtime_logic.h"

namespace {

TEST(FlowInGameArea, ArenasLogicBootsThroughTheSystemTaskIntoTheAttractLoop) {
    runtime_test::AreaRun run;
    std::string error;
    ASSERT_TRUE(run.prepare(&RuntimeGameLogic::create, InputScript{}, &error)) << error;
    std::memset(settings_block, 0xCC, sizeof settings_block);
    run.area->start();
    ASSERT_EQ(task_slot[0].state, 2);
    EXPECT_EQ(task_slot[0].routine, &system_task);
    GameHostIo& io = run.area->logic().io();

    for (int i = 0; i < 5; ++i) run.frame();
    // Frames 2-5 ran the system task; it has ended and started the coin and game tasks.
    EXPECT_EQ(task_slot[0].state, 0);
    EXPECT_EQ(task_slot[0].step, 4);
    EXPECT_EQ(task_slot[1].routine, &coin_task);
    EXPECT_EQ(task_slot[5].routine, &game_task);
    EXPECT_EQ(task_slot[5].state, 1);
    const uint32_t counted = frame_counter;
    for (int i = 0; i < 30; ++i) run.frame();
    EXPECT_EQ(frame_counter, counted + 30);
    EXPECT_EQ(G_No[0], 1);  // the attract loop
    EXPECT_EQ(io.G_No[0], 1);
    EXPECT_EQ(io.play.hostGameInProgress, 0);
    EXPECT_EQ(io.game_on, 0);
    // The operator's game settings reached every block.
    const uint32_t offsets[6] = {24, 25, 26, 27, 28, 89};
    for (uint32_t b = 0; b < kSettingsBlocks; ++b)
        for (uint32_t k = 0; k < 6; ++k)
            EXPECT_EQ(settings_block[b][offsets[k]], io.settings.cfg_game_words[k])
                << b << " " << k;
    EXPECT_EQ(settings_block[0][0], 0);  // the default button rows
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_TRUE(runtime_test::AreaRun::failures().empty());
}

}  // namespace
