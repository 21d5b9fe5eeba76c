// Fight logic frames per second, headless: two generated fighters in the battle frame (command
// recognition, input decisions, free actions, throws, damage, the hit check) with the effects
// they spawn, both sides fed random input from a fixed seed. Their vitality is filled up again
// before a knock-out so that the fight goes on. Goal: 20,000 frames a second or more.
#include <benchmark/benchmark.h>

#include "bench/game_data_support.h"
#include "game/logic/fighters/fighter_link.h"
#include "game/logic/fighters/random_fight_support.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/state/game_state.h"

namespace {

void BM_FightFrame(benchmark::State& state) {
    RuntimeGameLogic logic;
    GameHostIo& io = logic.io();
    installGeneratedGameData(io);
    game_set_host(&io);
    gs().fighter_hooks = FighterHooks{};
    fighter_routines_link();
    random_fight::setUp(uint8_t(state.range(0)), uint8_t(state.range(1)));
    game_set_system_task(random_fight::battleFrame);
    game_boot();
    random_fight::afterBoot();
    auto frame = [&io] {
        io.draw.draw_cmd_count = 0;
        for (SoundReq& req : io.sound.sound_req) req = SoundReq{};
        game_main();
    };
    for (uint32_t i = 0; i < 600 && gs().pl_phase != 1; ++i) frame();
    if (gs().pl_phase != 1) state.SkipWithError("the fight did not start");

    random_fight::RandomPads pads{20260};
    uint64_t frames = 0, thrown = 0;
    for (auto _ : state) {
        pads.next();
        random_fight::refillVitality();
        frame();
        if (game_stopped()) break;
        thrown += gs().player_work[0].R_No[1] == 3 || gs().player_work[1].R_No[1] == 3;
        ++frames;
    }
    if (game_stopped()) state.SkipWithError(game_stop_report());
    if (gs().pl_phase != 1) state.SkipWithError("the fight ended");
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["thrown frames"] = double(thrown);
    game_set_system_task(nullptr);
    game_set_host(nullptr);
}
BENCHMARK(BM_FightFrame)
    ->Args({1, 2})
    ->Args({8, 15})
    ->Args({0, 19})
    ->Args({12, 7})
    ->Args({2, 2})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
