// Test support: the game runtime booted over the generated game data file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/host/game_data_file.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/state/game_context_test_support.h"
#include "game/logic/state/game_state.h"
#include "os/file/file.h"
#include "tools/datagen/data_set.h"
#include "tools/datagen/host_data.h"

namespace runtime_test {

// The generated game data file (the host data's, from the default data set the build generates)
// and its table, read once.
struct GameData {
    std::vector<uint8_t> file;
    std::vector<GameDataEntry> entries;
};

inline const GameData& gameData() {
    static const GameData data = [] {
        GameData d;
        const std::string path = datagen::DataSet(JX_DATA_DIR).hostPath(datagen::kGameDataFilePath);
        EXPECT_TRUE(os::readWholeFile(path.c_str(), uint64_t(1) << 30, &d.file)) << path;
        std::string error = parseGameDataFile(d.file.data(), d.file.size(), &d.entries);
        EXPECT_EQ(error, "");
        return d;
    }();
    return data;
}

inline void installFiles(GameHostIo& io) {
    const GameData& d = gameData();
    for (uint32_t i = 0; i < kGameDataFileCount; ++i) {
        io.file_image_table[i] = d.entries[i].size ? d.file.data() + d.entries[i].offset : nullptr;
        io.file_size[i] = d.entries[i].size;
    }
    io.file_images_begin = d.file.data();
    io.file_images_end = d.file.data() + d.file.size();
}

// The runtime booted with `task` in slot 0 (none: no system task).
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { boot(nullptr); }
    void TearDown() override { game_set_system_task(nullptr); }
    void boot(TaskRoutine task) {
        // The task slots, the test tasks' frame clock and the random streams, as a fresh process
        // has them.
        for (TaskSlot& slot : gs().task_slot) slot = TaskSlot{};
        gs().frame_counter = 0;
        gs().random_index_64 = gs().random_index_128 = gs().random_index_64b = 0;
        game_set_host(&mLogic.io());
        installFiles(mLogic.io());
        game_set_system_task(task);
        game_boot();
    }
    // One frame as the game area runs it: the lists emptied, then game_main.
    void frame() {
        GameHostIo& io = mLogic.io();
        io.draw.draw_cmd_count = 0;
        for (SoundReq& req : io.sound.sound_req) req = SoundReq{};
        game_main();
    }
    GameHostIo& io() { return mLogic.io(); }

    RuntimeGameLogic mLogic;
};

}  // namespace runtime_test
