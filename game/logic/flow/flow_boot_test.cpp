// The game logic as arena runs it inside the game area: booted by the area's start, it passes
// through the system task's four frames into the attract loop, with the operator's settings in
// the six settings blocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "game/host/game_area.h"
#include "game/host/script_bridge.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/runtime_logic.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/host_data.h"
#include "tools/datagen/sound_data.h"

namespace {

std::vector<std::string> gBootFailures;
void recordBootFailure(const std::string& message) {
    gBootFailures.push_back(message);
}

TEST(FlowInGameArea, ArenasLogicBootsThroughTheSystemTaskIntoTheAttractLoop) {
    datagen::test::DefaultDataEngine engine;
    std::string error;
    ASSERT_TRUE(engine.generate(&error)) << error;
    datagen::DataSet set(engine.dir().path());
    ASSERT_TRUE(datagen::generateSoundData(set) && datagen::generateHostData(set) &&
                datagen::generateGameArchive(set))
        << set.error();
    ASSERT_TRUE(engine.startSystems(1280, 768, &error)) << error;
    aGame::setFailureHandler(&recordBootFailure);
    GameLogic::setFactory(&RuntimeGameLogic::create);  // as arena installs it
    ScriptBridge bridge;
    GameBridge::setCurrent(&bridge);
    auto area = std::make_unique<aGame>();
    bool prepared = false;
    for (int i = 0; i < 2000 && !prepared && gBootFailures.empty(); ++i) {
        prepared = area->prepare();
        if (!prepared) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(prepared) << (gBootFailures.empty() ? "" : gBootFailures[0]);
    std::memset(settings_block, 0xCC, sizeof settings_block);
    area->start();
    ASSERT_EQ(task_slot[0].state, 2);
    EXPECT_EQ(task_slot[0].routine, &system_task);
    GameHostIo& io = area->logic().io();

    uint64_t frame = 0;
    auto step = [&] {
        bridge.advanceFrame(++frame);
        area->update();
    };
    for (int i = 0; i < 5; ++i) step();
    // Frames 2-5 ran the system task; it has ended and started the coin and game tasks.
    EXPECT_EQ(task_slot[0].state, 0);
    EXPECT_EQ(task_slot[0].step, 4);
    EXPECT_EQ(task_slot[1].routine, &coin_task);
    EXPECT_EQ(task_slot[5].routine, &game_task);
    EXPECT_EQ(task_slot[5].state, 1);
    const uint32_t counted = frame_counter;
    for (int i = 0; i < 30; ++i) step();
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
    EXPECT_TRUE(gBootFailures.empty());

    area.reset();
    engine.stop();
    GameBridge::setCurrent(nullptr);
    GameLogic::setFactory(nullptr);
    aGame::setFailureHandler(nullptr);
}

}  // namespace
