// Fight logic frames per second, headless: two generated fighters in the battle frame (command
// recognition, input decisions, free actions, throws, damage, the hit check) with the effects
// they spawn, both sides fed random input from a fixed seed. Their vitality is filled up again
// before a knock-out so that the fight goes on. Goal: 20,000 frames a second or more.
#include <benchmark/benchmark.h>

#include "bench/game_data_support.h"

#include <cstring>

#include "game/host/game_data_file.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/fighter_link.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/player_work.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/battle_bytes.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/runtime_logic.h"
#include "tools/datagen/host_data.h"

namespace {

// The battle frame: the players, layer 6 and the players drawn, the other effect layers, the
// hit check last.
void fightTask(TaskSlot*) {
    ++frame_count;
    battle_players_frame();
    layer6_and_players_draw();
    for (int16_t layer = 0; layer < 6; ++layer) effect_layer_run(layer);
    hit_check_run();
    file_queue_step();
}

void setUpFight(uint8_t c0, uint8_t c1) {
    for (PlayerWork& p : player_work) p = PlayerWork{};
    std::memset(stun_work, 0, sizeof stun_work);
    pl_phase = pl_sub = pl_step = 0;
    round_decided = 0;
    round_start_kind = 0;
    round_timer = 99;
    players_hidden = 0;
    cpu_control_on = 1;
    battle_kind = 0;
    throws_on = 1;
    play_stop = 0;
    ko_slow_skip = 0;
    side_char[0] = c0;
    side_char[1] = c1;
    side_human[0] = side_human[1] = 1;
    side_vital_mode[0] = side_vital_mode[1] = 1;
    side_pad[0] = side_pad[1] = 0;
}

void BM_FightFrame(benchmark::State& state) {
    RuntimeGameLogic logic;
    GameHostIo& io = logic.io();
    installGeneratedGameData(io);
    game_set_host(&io);
    fighter_hooks = FighterHooks{};
    fighter_routines_link();
    setUpFight(uint8_t(state.range(0)), uint8_t(state.range(1)));
    game_set_system_task(fightTask);
    game_boot();
    auto frame = [&io] {
        io.draw.draw_cmd_count = 0;
        for (SoundReq& req : io.sound.sound_req) req = SoundReq{};
        game_main();
    };
    for (uint32_t i = 0; i < 600 && pl_phase != 1; ++i) frame();
    if (pl_phase != 1) state.SkipWithError("the fight did not start");

    uint32_t seed = 20260;
    uint64_t frames = 0, thrown = 0;
    for (auto _ : state) {
        if (frames % 7 == 0)
            for (uint16_t& pad : side_pad) {
                seed = seed * 1103515245u + 12345u;
                pad = uint16_t((seed >> 16) & 0x77f);
            }
        for (PlayerWork& p : player_work)
            if (p.vitality < 40) p.vitality = 160;
        frame();
        if (game_stopped()) break;
        thrown += player_work[0].R_No[1] == 3 || player_work[1].R_No[1] == 3;
        ++frames;
    }
    if (game_stopped()) state.SkipWithError(game_stop_report());
    if (pl_phase != 1) state.SkipWithError("the fight ended");
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["thrown frames"] = double(thrown);
    game_set_system_task(nullptr);
    game_set_host(nullptr);
}
BENCHMARK(BM_FightFrame)->Args({1, 2})->Args({8, 15})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
