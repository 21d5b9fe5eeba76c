// The game host's costs.
//
// BM_ColdStartToFirstFrame: the arena program started headless on the build's data set until
// its first frame is presented and it exits (wall time of the whole process; goal under 1 s).
//
// BM_HostFrame: one 1280 x 768 frame of the game screen with the test pattern (every kind of
// draw command, three texture formats) and the side panels, as the game program draws it: the
// game screen unit's move (texel packing into pages, the depth sort), then the frame recorded,
// played on the software device and presented; the pattern moves every frame. Counters: move_ms
// (the unit's own work), record_ms, play_ms (playback and present), reused/frame (clears and
// draws the device skipped because their target already held or had kept the result).
//
// The whole frame of the running game is arena_program_bench's.
//
// BM_PackPattern: the packing and sorting alone, into pages in memory.
//
// BM_SoundPass: the sound pass over a full request list (256 requests, common sounds and
// voices), the calls going nowhere.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/unit_system.h"
#include "engine/render/render_target_texture.h"
#include "engine/scene/color_correct_filter.h"
#include "engine/scene/image_plane_filter.h"
#include "game/host/game_screen_unit.h"
#include "game/host/game_sound_pass.h"
#include "game/host/host_draw_backend.h"
#include "game/host/host_filter_pass.h"
#include "game/host/host_play.h"
#include "game/host/side_unit.h"
#include "game/host/test_pattern.h"
#include "os/gpu/gpu_device.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/host_data.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_ColdStartToFirstFrame(benchmark::State& state) {
    const std::string program = JX_ARENA_PROGRAM;
    const std::string runDir = std::string(JX_BENCH_RUN_DIR) + "/cold-start";
    for (auto _ : state) {
        const char* argv[] = {program.c_str(), "--headless", "--frames", "1", "--data", JX_DATA_DIR,
                              "--run-dir", runDir.c_str(), nullptr};
        pid_t pid = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                                   const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status)) {
            state.SkipWithError("arena did not run");
            return;
        }
    }
}
BENCHMARK(BM_ColdStartToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

class NowhereOut : public GameSoundOut {
public:
    void playRequest(cResource*, int32_t, int32_t) override { ++calls; }
    void setPanRequest(cResource*, int32_t, int32_t, int32_t) override { ++calls; }
    void setParam17Request(cResource*, int32_t, int32_t, uint8_t) override { ++calls; }
    void fadeOutRequest(cResource*, int32_t, int32_t, uint32_t) override { ++calls; }
    void releaseRequest(cResource*, int32_t, int32_t) override { ++calls; }
    void stopRequest(cResource*, int32_t, int32_t) override { ++calls; }
    void stopNow(cResource*, int32_t, int32_t) override { ++calls; }
    void playStream(cResource*, int32_t, int32_t) override { ++calls; }
    void stopStream(cResource*, int32_t, int32_t) override { ++calls; }
    void setStreamVolume(cResource*, int32_t, int32_t, float) override { ++calls; }
    int32_t getVoiceStatus(cResource*, int32_t, int32_t) override { return 0; }
    uint64_t calls = 0;
};

void BM_SoundPass(benchmark::State& state) {
    NowhereOut out;
    GameSoundPass pass(&out);
    char banks[22];
    cResource* voices[20];
    for (uint32_t i = 0; i < 20; ++i) voices[i] = reinterpret_cast<cResource*>(&banks[1 + i]);
    pass.setBanks(reinterpret_cast<cResource*>(&banks[0]), voices,
                  reinterpret_cast<cResource*>(&banks[21]));
    auto lists = std::make_unique<SoundReqList>();
    for (auto _ : state) {
        for (uint32_t i = 0; i < kSoundReqMax; ++i) {
            const bool voice = i & 1;
            lists->sound_req[i] = SoundReq{uint8_t(voice ? kSoundReqVoice0 : kSoundReqCommon),
                                           uint8_t(i % 20), int16_t(int(i % 65) - 32),
                                           {uint16_t(voice ? 1 : 0), 0, 0, uint16_t(i % 60)}, 0};
        }
        pass.run(*lists, {1, 1});
    }
    benchmark::DoNotOptimize(out.calls);
}
BENCHMARK(BM_SoundPass)->Unit(benchmark::kMicrosecond);

class MemoryPages : public GameScreenPacker::PageSink {
public:
    MemoryPages() : mTexels(32, std::vector<uint16_t>(512 * 512)) {}
    uint16_t* mapPage(uint32_t bank, uint32_t page) override { return mTexels[bank * 16 + page].data(); }
    void unmapPage(uint32_t, uint32_t) override {}

private:
    std::vector<std::vector<uint16_t>> mTexels;
};

void BM_PackPattern(benchmark::State& state) {
    auto list = std::make_unique<DrawCmdList>();
    host_test::PatternTextures textures;
    MemoryPages pages;
    GameScreenPacker packer;
    uint32_t frame = 0;
    for (auto _ : state) {
        host_test::fillPattern(*list, frame++);
        benchmark::DoNotOptimize(packer.prepareFrame(*list, &textures, &pages));
    }
}
BENCHMARK(BM_PackPattern)->Unit(benchmark::kMicrosecond);

// The game screen as the game program shows it at 1280 x 768: the engine over a generated data
// set, the game screen unit over a draw list, the image plane and colour correction filters,
// the side panels and the filter pass. `frame` times one frame's move, record and play.
class HostScreen {
public:
    // Empty when everything started; else what failed.
    std::string error;

    HostScreen() {
        datagen::DataSet set(mEngine.dir().path());
        if (!mEngine.generate(&error) || !datagen::generateHostData(set) ||
            !mEngine.startSystems(1280, 768, &error) || !mEngine.startShaders(&error)) {
            if (error.empty()) error = set.error();
            return;
        }
        mEngine.render().toggleFullScreen(false, JxPoint{1280, 768}, true);
        mEngine.render().updateDisplay();
        mBackend = std::make_unique<HostDrawBackendScope>();
    }
    ~HostScreen() {
        if (mUnits) HostFilterPass::uninstall(&mEngine.render());
        mUnits.reset();
        if (mTarget) mTarget->release();
    }

    // The units over `list`, started by a first frame that is not counted.
    void show(DrawCmdList* list, const GameTextureSource* textures) {
        mUnits = std::make_unique<sUnit>(64, 32);
        mEngine.startPrimitives();
        mTarget = static_cast<rRenderTargetTexture*>(mEngine.resources().getResource(
            &rRenderTargetTexture::DTI, "Keldar\\rtt_hd", sResource::kLoadNow));
        auto* screen = new uQR5;
        screen->setGameSource(list, textures);
        screen->setRenderTarget(mTarget);
        auto* plane = new uImagePlaneFilter;
        auto* correction = new uColorCorrectFilter;
        setGameScreenFilterProperties(plane, correction, mTarget);
        auto* side = new uSide;
        side->setPlayBlock(&mPlay);
        for (cUnit* u : {static_cast<cUnit*>(screen), static_cast<cUnit*>(plane),
                         static_cast<cUnit*>(correction), static_cast<cUnit*>(side)})
            mUnits->addUnit(0, u);
        HostFilterPass::install(&mEngine.render());
        mUnits->update();
        mEngine.plainFrame();
        mReusedBefore = mEngine.render().getDevice()->reusedWork();
    }

    void frame() {
        const auto t0 = Clock::now();
        mUnits->update();
        mMoveMs += msSince(t0);
        const auto t1 = Clock::now();
        mEngine.render().beginFrame();
        sPrimitive::getInstance()->beginFrameFor(1);
        mEngine.render().recordFrame();
        mRecordMs += msSince(t1);
        const auto t2 = Clock::now();
        mEngine.render().present();
        mPlayMs += msSince(t2);
    }

    void setCounters(benchmark::State& state) {
        const double n = double(state.iterations());
        state.counters["move_ms"] = mMoveMs / n;
        state.counters["record_ms"] = mRecordMs / n;
        state.counters["play_ms"] = mPlayMs / n;
        state.counters["reused/frame"] = double(mEngine.render().getDevice()->reusedWork() - mReusedBefore) / n;
    }

private:
    datagen::test::DefaultDataEngine mEngine;
    std::unique_ptr<HostDrawBackendScope> mBackend;
    std::unique_ptr<sUnit> mUnits;
    rRenderTargetTexture* mTarget = nullptr;
    HostPlayBlock mPlay;
    double mMoveMs = 0, mRecordMs = 0, mPlayMs = 0;
    uint64_t mReusedBefore = 0;  // the device's reused work before the first timed frame
};

void BM_HostFrame(benchmark::State& state) {
    HostScreen host;
    if (!host.error.empty()) return state.SkipWithError(host.error.c_str());
    auto list = std::make_unique<DrawCmdList>();
    host_test::PatternTextures textures;
    uint32_t frame = 0;
    host_test::fillPattern(*list, frame++);
    host.show(list.get(), &textures);
    for (auto _ : state) {
        host_test::fillPattern(*list, frame++);
        host.frame();
    }
    host.setCounters(state);
}
BENCHMARK(BM_HostFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);


}  // namespace

BENCHMARK_MAIN();
