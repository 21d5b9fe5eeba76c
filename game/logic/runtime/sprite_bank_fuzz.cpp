// Fuzzes sprite banks: the input stands as character 0's bank file; the bank loads through the
// file-load queue and its sprites are drawn by the cell-cached, sprite-record and placed-cell
// renderers.
#include <cstdint>
#include <vector>

#include "game/host/game_logic.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameHostIo* io = [] {
        static GameContextScope scope;  // the one game of the run, in a context of its own
        GameHostIo* host = &game_host();
        return host;
    }();
    std::vector<uint8_t> bank(data, data + size);
    io->file_image_table[game_file::kCharacterBank[0]] = bank.data();
    io->file_size[game_file::kCharacterBank[0]] = uint32_t(bank.size());
    game_boot();
    file_queue_request_group(0, 0);
    for (int i = 0; i < 20 && !game_stopped(); ++i) file_queue_step();
    if (game_stopped() || !gs().bank_record[1].loaded) return 0;
    for (uint32_t group : {3u, 9u, 17u}) gfx_group_load(group);
    ObjWork obj{};
    obj.disp_mode = 1;
    obj.kind = 16;
    obj.disp_x = 100;
    obj.disp_y = 100;
    for (uint16_t sprite = 1; sprite <= 8 && !game_stopped(); ++sprite) {
        obj.frame.sprite = sprite;
        for (int16_t group : {3, 17}) {
            obj.gfx_group = group;
            obj.facing = int8_t(sprite & 1);
            disp_obj_screen(&obj);
        }
        sprite_height(sprite);
    }
    if (!game_stopped()) data_bank_place_cells(gs().gfx_group[9], 1);
    obj.gfx_group = 9;
    obj.frame.sprite = 1;
    if (!game_stopped()) disp_obj_screen(&obj);
    render_items_flush();
    return 0;
}
