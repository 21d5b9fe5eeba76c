// The game runtime inside the game area over a generated data set: game_boot at the area's
// start, game_main with the task runner every frame; the test task loads its file groups from
// the game data file over frames and draws; the bridge's pad words reach the switch words.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/framework/resource_system.h"
#include "game/host/game_area.h"
#include "game/host/script_bridge.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/runtime/test_task.h"
#include "tools/datagen/host_data.h"
#include "tools/datagen/sound_data.h"
#include "tools/datagen/default_data_engine.h"

namespace {

std::vector<std::string> gFailures;
void recordFailure(const std::string& message) {
    gFailures.push_back(message);
}

TEST(RuntimeInGameArea, BootsOnceAndRunsTheTaskRunnerEveryFrame) {
    // The engine's systems over a generated data set (the archive's pictures need the renderer).
    datagen::test::DefaultDataEngine engine;
    std::string error;
    ASSERT_TRUE(engine.generate(&error)) << error;
    datagen::DataSet set(engine.dir().path());
    ASSERT_TRUE(datagen::generateSoundData(set) && datagen::generateHostData(set) &&
                datagen::generateGameArchive(set))
        << set.error();
    ASSERT_TRUE(engine.startSystems(1280, 768, &error)) << error;
    aGame::setFailureHandler(&recordFailure);
    GameLogic::setFactory([] { return std::make_unique<RuntimeGameLogic>(runtime_test_task); });
    InputScript script;
    ASSERT_TRUE(script.parse("3 1 +start +b1\n4 1 -start -b1\n", &error)) << error;
    ScriptBridge bridge(script);
    GameBridge::setCurrent(&bridge);
    auto area = std::make_unique<aGame>();
    bool prepared = false;
    for (int i = 0; i < 2000 && !prepared && gFailures.empty(); ++i) {
        prepared = area->prepare();
        if (!prepared) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(prepared) << (gFailures.empty() ? "" : gFailures[0]);
    area->start();
    EXPECT_EQ(task_slot[0].state, 2);  // the test task waits for the first runner pass
    GameHostIo& io = area->logic().io();
    uint16_t pressed = 0;
    uint32_t frames = 0;
    for (; frames < 120; ++frames) {
        bridge.advanceFrame(frames + 1);
        area->update();
        if (frames + 1 == 3) pressed = p1sw;
    }
    EXPECT_EQ(blink_clock, frames);
    EXPECT_EQ(pressed, 0x4010);  // start and button 1
    EXPECT_EQ(p1sw, 0);
    EXPECT_EQ(task_slot[0].step, 2);  // files loaded through the queue, the scene on
    EXPECT_EQ(bank_record[1].loaded, 1);
    EXPECT_EQ(bank_record[game_bank::kShadow].loaded, 1);
    EXPECT_GT(io.draw.draw_cmd_count, 30u);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_TRUE(gFailures.empty());
    area.reset();
    engine.stop();
    GameBridge::setCurrent(nullptr);
    GameLogic::setFactory(nullptr);
    aGame::setFailureHandler(nullptr);
}

}  // namespace
