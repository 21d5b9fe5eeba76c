// Fuzzes the game data file's table as the game logic takes it: the checked reader, then every
// file of the table copied into memory blocks by the file-load calls.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/host/game_data_file.h"
#include "game/host/game_logic.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/state/game_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameHostIo* io = [] {
        static GameContextScope scope;  // the one game of the run, in a context of its own
        GameHostIo* host = &game_host();
        game_boot();
        return host;
    }();
    std::vector<uint8_t> file(data, data + size);
    std::vector<GameDataEntry> entries;
    if (!parseGameDataFile(file.data(), file.size(), &entries).empty()) return 0;
    for (uint32_t i = 0; i < kGameDataFileCount; ++i) {
        if (entries[i].size && uint64_t(entries[i].offset) + entries[i].size > size) std::abort();
        io->file_image_table[i] = entries[i].size ? file.data() + entries[i].offset : nullptr;
        io->file_size[i] = entries[i].size;
    }
    ramcnt_init(gs().ramcnt_heap.area, 13u << 20);
    for (uint32_t i = 0; i < kGameDataFileCount; ++i) {
        if (!entries[i].size) continue;
        const int16_t block = file_load_to_block(i, 3, 0);
        if (block > 0) {
            if (ramcnt_get_size(block) != entries[i].size) std::abort();
            ramcnt_release(block);
        }
    }
    for (uint32_t i = 0; i < kGameDataFileCount; ++i) io->file_image_table[i] = nullptr, io->file_size[i] = 0;
    return 0;
}
