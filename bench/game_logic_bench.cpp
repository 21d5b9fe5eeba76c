// Game-logic frames per second of a busy frame, headless, without presenting: 200 sprites of
// several banks, palettes, mirrors and scales through object display, the sprite renderers and
// the render items into draw commands, with the pad mapping, task runner and music update of
// every frame. Goal: 20,000 frames a second or more.
#include <benchmark/benchmark.h>

#include "bench/game_data_support.h"

#include "game/host/game_data_file.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/runtime/test_task.h"
#include "game/logic/state/runtime_records.h"
#include "tools/datagen/host_data.h"

namespace {

constexpr uint32_t kSprites = 200;
ObjWork gObjects[kSprites];

// The game task of the busy frame: the item list reset, 200 objects shown, the list flushed.
void busyTask(TaskSlot*) {
    gfx_groups_rebuild_lists();
    render_items_reset();
    for (ObjWork& o : gObjects) disp_obj_screen(&o);
    render_items_flush();
    gfx_groups_age();
    file_queue_step();
}

void setUpScene() {
    static const uint16_t kSpritesUsed[] = {test_sprite::kArrow, test_sprite::kRing, test_sprite::kChecker,
                                            test_sprite::kDiamond};
    for (uint32_t i = 0; i < kSprites; ++i) {
        ObjWork& o = gObjects[i];
        o = ObjWork{};
        o.disp_mode = 1;
        o.kind = 16;
        o.gfx_group = i % 3 == 0 ? 14 : 17;
        o.frame.sprite = kSpritesUsed[i % 4];
        o.disp_x = int16_t(16 + (i * 37) % 352);
        o.disp_y = int16_t(24 + (i * 53) % 190);
        o.prio = int16_t(i % 100);
        o.base_attr = uint16_t((i % 4) * 16);
        o.facing = uint8_t(i & 1);
        o.frame_flip = uint8_t((i >> 1) & 2);
        if (i % 5 == 0) {
            o.zoom_on = 1;
            o.zoom_x = o.zoom_y = int16_t(31 + i % 64);
        }
        if (i % 7 == 0) o.attr_flags = 0x400;
    }
}

void BM_GameLogicBusyFrame(benchmark::State& state) {
    RuntimeGameLogic logic;
    GameHostIo& io = logic.io();
    installGeneratedGameData(io);
    game_set_host(&io);
    game_set_system_task(nullptr);
    game_boot();
    data_bank_load(1, 3);
    data_bank_load(2, 4);
    pal_load_entry(0, 10);
    pal_load_entry(1, 11);
    pal_load_entry(21, 2);
    gfx_group_load(14);
    gfx_group_load(17);
    setUpScene();
    task_create(1, busyTask);
    uint32_t commands = 0;
    for (auto _ : state) {
        io.draw.draw_cmd_count = 0;
        for (SoundReq& req : io.sound.sound_req) req.kind = 0;
        game_main();
        commands = io.draw.draw_cmd_count;
    }
    if (game_stopped()) state.SkipWithError(game_stop_report());
    state.counters["commands"] = commands;
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    game_set_host(nullptr);
}
BENCHMARK(BM_GameLogicBusyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
