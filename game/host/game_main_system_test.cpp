// The game program's main system, headless over the build's data set: each frame draws every
// screen filter once, the game screen's image plane and colour correction among them.
#include "game/host/game_main_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "engine/core/jx_registry.h"
#include "engine/effect/gpu_particle.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/unit_system.h"
#include "engine/render/render_system_test_support.h"
#include "engine/render/render_target_texture.h"
#include "engine/scene/color_correct_filter.h"
#include "engine/scene/image_plane_filter.h"
#include "game/host/host_filter_pass.h"
#include "game/host/keldar_system.h"
#include "os/file/file_test_support.h"
#include "platform/network/tarvo_api.h"

namespace {

// A filter of the kind `Filter` that counts its draws.
template <class Filter>
class Counted : public Filter {
public:
    void draw(cDraw* context) override {
        ++draws;
        Filter::draw(context);
    }
    uint32_t draws = 0;
};

// The main system ends by destroying every allocator, so the run happens in a child process,
// which reports its first broken expectation on stderr and exits 1, or exits 0 when all held.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

// The filter's draws after `frames` frames: one a frame.
void expectDrawnOnceAFrame(const char* name, uint32_t draws, uint32_t frames) {
    if (draws == frames) return;
    std::fprintf(stderr, "%s drawn %u times in %u frames\n", name, draws, frames);
    std::fflush(stderr);
    std::_Exit(1);
}

// The game screen's two filters, set as the game area sets them, on the main system's unit
// system for `frames` frames: each is drawn once a frame.
void runFramesWithGameScreenFilters(uint32_t frames) {
    os::test::TempDir dir;
    if (dir.path().empty() || !getRegistry().setPath(dir.native("config.ini").c_str()))
        fail("no run directory");
    sKeldar::Setup bridge;
    bridge.link.runDirectory = dir.path();
    bridge.link.lockTimeoutMs = 50;
    bridge.records.driveRoot = dir.native("records");
    bridge.io.cardPipe.runDirectory = dir.path();
    bridge.waitForWorkers = true;
    sKeldar::setSetup(bridge);
    TarvoSettings network;
    network.runDirectory = dir.path();
    network.socketPath = dir.native("tarvo.sock");
    tarvoConfigure(network);
    os::VirtualClock clock(100'000'000);
    os::setClock(&clock);
    sArenaMain::setFrameClock(&clock);
    sSkeletonMain::Settings settings;
    settings.dataDirectory = JX_DATA_DIR;
    settings.headless = true;
    sSkeletonMain::setSettings(settings);

    auto* main = new sSkeletonMain;
    if (!main->mpUnit || !main->mpRender || !main->mpCamera) fail("systems missing");
    cResource* target = main->mpResource->getResource(&rRenderTargetTexture::DTI, "Keldar\\rtt_hd",
                                                      sResource::kLoadNow);
    if (!target || !target->isLoaded()) fail("no game screen target");
    auto* plane = new Counted<uImagePlaneFilter>;
    auto* correction = new Counted<uColorCorrectFilter>;
    setGameScreenFilterProperties(plane, correction, static_cast<rRenderTargetTexture*>(target));
    target->release();
    if (!main->mpUnit->addUnit(0, plane) || !main->mpUnit->addUnit(0, correction))
        fail("filters not added");
    for (uint32_t frame = 1; frame <= frames; ++frame) {
        main->update();
        expectDrawnOnceAFrame("the image plane", plane->draws, frame);
        expectDrawnOnceAFrame("the colour correction", correction->draws, frame);
    }
    delete main;
    std::_Exit(0);
}

// The main system starts the GPU particle system after the effect system with 4 MiB vertex and
// 1 MiB index buffers (temporary areas alike), drawing on; the end of the first frame builds the
// buffers and every later frame alternates them.
void runFramesWithGpuParticles() {
    os::test::TempDir dir;
    if (dir.path().empty() || !getRegistry().setPath(dir.native("config.ini").c_str()))
        fail("no run directory");
    os::VirtualClock clock(100'000'000);
    os::setClock(&clock);
    sArenaMain::setFrameClock(&clock);
    sSkeletonMain::Settings settings;
    settings.dataDirectory = JX_DATA_DIR;
    settings.headless = true;
    settings.viewer = true;
    sSkeletonMain::setSettings(settings);

    auto* main = new sSkeletonMain;
    sGpuParticle* gpu = sGpuParticle::getInstance();
    if (!gpu || gpu != main->mpGpuParticle || !main->mpEffect) fail("no GPU particle system");
    if (!gpu->mDrawParticle) fail("GPU particles not drawn");
    if (gpu->getBufferSet()) fail("buffers before the first frame");
    main->update();
    if (!gpu->getBufferSet()) fail("no buffers after the first frame");
    if (gpu->mVBSize != (4u << 20) || gpu->mIBSize != (1u << 20) || gpu->mTempVBSize != (4u << 20) ||
        gpu->mTempIBSize != (1u << 20))
        fail("buffer sizes");
    const uint32_t first = gpu->getCurrentVertexIndex();
    main->update();
    if (gpu->getCurrentVertexIndex() == first) fail("buffers not alternated");
    main->update();
    if (gpu->getCurrentVertexIndex() != first) fail("buffers not alternated back");
    delete main;
    if (sGpuParticle::getInstance()) fail("GPU particle system left behind");
    std::_Exit(0);
}

TEST(GameMainSystem, StartsTheGpuParticleSystemWithItsBuffers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runFramesWithGpuParticles(), ::testing::ExitedWithCode(0), "");
}

TEST(GameMainSystem, EachFrameDrawsTheGameScreensFiltersOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runFramesWithGameScreenFilters(3), ::testing::ExitedWithCode(0), "");
}

// The pipeline's depth, counted in frames: the render system made as the game makes it, headless
// and in a window, records in each frame the input that frame read (here its own number), and
// when the frame's present returns, the picture played for it holds that same frame's input. A
// press read in frame N is therefore in the picture frame N presents, not in a later one.
class GamePipelineDepth : public render_system_test::FullRenderFixture,
                          public ::testing::WithParamInterface<bool> {};

TEST_P(GamePipelineDepth, TheFramePresentedAsNShowsTheInputReadInFrameN) {
    const uint32_t flags = gameRenderFlags(GetParam());
    mRender = std::make_unique<sRender>(render_system_test::smallConfig(flags));
    mRender->setFramePasses(false);
    // As on the machines the game runs on, of several processors.
    mRender->setParallelRendering(sRender::playsOnRenderingThread(flags, 4));
    settle();
    std::mutex lock;
    std::vector<uint32_t> played;
    uint32_t input = 0;  // what the frame's logic read
    mRender->setRecordFunction([&input](sRender& r, uint32_t phase) {
        if (phase != 0) return;
        auto* p = static_cast<uint32_t*>(r.allocFrameMemory(16));
        ASSERT_NE(p, nullptr);
        *p = input;
        r.setPlayedEntries(r.getCurrentHalf(), p, 1);
    });
    mRender->setPlaybackFunction([&](sRender& r, uint32_t half) {
        const auto* p = static_cast<const uint32_t*>(r.getPlayedEntries(half));
        std::lock_guard<std::mutex> guard(lock);
        if (p && r.getPlayedEntryCount(half) == 1) played.push_back(*p);
    });
    for (uint32_t frame = 1; frame <= 8; ++frame) {
        input = frame;
        runFrame();
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_FALSE(played.empty()) << "frame " << frame << " presented nothing";
        EXPECT_EQ(played.back(), frame) << "frames between the input and its picture: "
                                        << frame - played.back();
    }
    mRender->finishFrame();
}

INSTANTIATE_TEST_SUITE_P(HeadlessAndWindow, GamePipelineDepth, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Headless" : "Window";
                         });

}  // namespace
