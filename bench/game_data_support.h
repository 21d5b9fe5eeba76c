// Benchmark support: the generated game data file, built once, with its images handed to a game
// logic's host record.
#pragma once

#include <cstdint>
#include <vector>

#include "game/host/game_data_file.h"
#include "game/host/game_logic.h"
#include "tools/datagen/host_data.h"

inline void installGeneratedGameData(GameHostIo& io) {
    static const std::vector<uint8_t> file = buildGameDataFile(datagen::makeGameDataImages());
    std::vector<GameDataEntry> entries;
    parseGameDataFile(file.data(), file.size(), &entries);
    for (uint32_t i = 0; i < kGameDataFileCount; ++i) {
        const bool present = i < entries.size() && entries[i].size;
        io.file_image_table[i] = present ? file.data() + entries[i].offset : nullptr;
        io.file_size[i] = present ? entries[i].size : 0;
    }
    io.file_images_begin = file.data();
    io.file_images_end = file.data() + file.size();
}
