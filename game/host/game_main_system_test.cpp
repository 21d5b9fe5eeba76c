// The game program's main system, headless over the build's data set: each frame draws every
// screen filter once, the game screen's image plane and colour correction among them.
#include "game/host/game_main_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "engine/core/jx_registry.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/unit_system.h"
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

TEST(GameMainSystem, EachFrameDrawsTheGameScreensFiltersOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runFramesWithGameScreenFilters(3), ::testing::ExitedWithCode(0), "");
}

}  // namespace
