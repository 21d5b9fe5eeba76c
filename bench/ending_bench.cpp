// Ending and staff-roll frames per second, drawn: ending 8 and ending 0 from their first scene,
// and the staff roll from its first row, each frame the game logic's ending frame (the
// background in the ending's matrix mode, the character routine, the ending effects) and the
// game screen unit's draw of it on the software device (the move into texture pages and the
// depth sort, recorded and played into its render target). Goal: ten times real time, 600
// frames a second or more.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/game_data_support.h"
#include "engine/framework/unit_system.h"
#include "engine/render/render_target_texture.h"
#include "game/host/game_screen_unit.h"
#include "game/host/host_draw_backend.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/ending.h"
#include "game/logic/flow/ending_frame_support.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/host_data.h"

namespace {

uint32_t gEnding = 0;

// The ending mode's frame without the mode around it.
void endingTask(TaskSlot* task) {
    ending_frame::setUp(task);
    ending_frame::beginDraw();
    gs().bg_draw_mode = 2;
    background_draw();
    ending_run(gEnding);
    effect_layer_run(4);
    ending_frame::endDraw();
}

class EndingScreen {
public:
    std::string error;

    EndingScreen() {
        datagen::DataSet set(mEngine.dir().path());
        if (!mEngine.generate(&error) || !datagen::generateHostData(set) ||
            !mEngine.startSystems(1280, 768, &error) || !mEngine.startShaders(&error)) {
            if (error.empty()) error = set.error();
            return;
        }
        mUnits = std::make_unique<sUnit>(64, 32);
        mEngine.startPrimitives();
        cResource* target = mEngine.resources().getResource(&rRenderTargetTexture::DTI, "Keldar\\rtt_hd",
                                                            sResource::kLoadNow);
        if (!target) {
            error = "no render target";
            return;
        }
        mTarget = static_cast<rRenderTargetTexture*>(target);
        mScreen = new uQR5;
        mScreen->setGameSource(&mLogic.io().draw, mLogic.textures());
        mScreen->setRenderTarget(mTarget);
        mUnits->addUnit(0, mScreen);
        installGeneratedGameData(mLogic.io());
        game_set_host(&mLogic.io());
    }
    ~EndingScreen() {
        game_set_system_task(nullptr);
        mUnits.reset();
        if (mTarget) mTarget->release();
        mEngine.stop();
    }
    void start(uint32_t ending) {
        gEnding = ending;
        game_set_system_task(endingTask);
        game_boot();
    }
    void logicFrame() {
        GameHostIo& io = mLogic.io();
        io.draw.draw_cmd_count = 0;
        for (SoundReq& req : io.sound.sound_req) req = SoundReq{};
        game_main();
    }
    void emptyDrawList() { mLogic.io().draw.draw_cmd_count = 0; }
    void drawFrame() {
        mUnits->update();
        mEngine.plainFrame();
    }

private:
    datagen::test::DefaultDataEngine mEngine;
    HostDrawBackendScope mBackend;
    RuntimeGameLogic mLogic;
    std::unique_ptr<sUnit> mUnits;
    rRenderTargetTexture* mTarget = nullptr;
    uQR5* mScreen = nullptr;
};

EndingScreen& screen() {
    static EndingScreen s;
    return s;
}

// range(0): the ending (20: its staff roll); range(1): 1 drawn, 0 the logic alone, 2 the
// engine's frame with an empty game screen (what any screen's frame costs).
void BM_EndingFrame(benchmark::State& state) {
    EndingScreen& s = screen();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const bool roll = state.range(0) == 20;
    s.start(roll ? 8 : uint32_t(state.range(0)));
    for (uint32_t i = 0; i < 100 && gs().ending_step < 3; ++i) s.logicFrame();
    if (roll) {
        gs().ending_step = 4;
        gs().ending_finished = 1;
        for (uint32_t i = 0; i < 400 && gs().ending_step != 9; ++i) s.logicFrame();
    }
    if (game_stopped()) {
        state.SkipWithError(game_stop_report());
        return;
    }
    const bool draw = state.range(1) != 0, empty = state.range(1) == 2;
    for (auto _ : state) {
        s.logicFrame();
        if (empty) s.emptyDrawList();
        if (draw) s.drawFrame();
        if (game_stopped()) break;
    }
    if (game_stopped()) state.SkipWithError(game_stop_report());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EndingFrame)->Args({8, 1})->Args({0, 1})->Args({20, 1})->Args({8, 0})->Args({20, 0})->Args({8, 2})->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
BENCHMARK_MAIN();
