// Frame cost of the 2D effects on one core.
//
// BM_SpriteParticles: ten 2D effect units of 1,000 sprites each (10,000 live particles, with
// motion, fade, frame animation, rotation and scale speeds), stepped once a frame and written
// as sprite quads and their commands into a primitive batch. Time per iteration is one frame
// (milliseconds); counters: step_ms (the simulation), write_ms (vertices and commands),
// frame_share (both as a share of a 16.7 ms frame; the goal is at most 0.2), particles.
//
// BM_SpriteRaster: the same 10,000 sprites, a step further each frame (outside the timed part),
// drawn by the software device into a 640 x 480 frame with the generated shader data and the
// numbered sheet: the rasterising, reported apart from the frame goal (raster_ms per frame).
//
// BM_FadedSimpleBillboards: 2,000 particles of the default data's faded billboard entry (a
// simple effect over a 50 x 40 vertex grid, 6 units apart), moved and drawn into the main
// context's primitive batch every frame, with the camera placed so that the grid spans the
// whole fade range (some particles cut near, some fading, most full, some gone far away). The
// shaders, texture and animation are the generated default data, loaded through the engine.
//
// Time per iteration is one whole frame (milliseconds). Counters: unit_ms (move and draw of the
// units: fade, vertices and commands), record_ms (sort and draw recording of the pass),
// raster_ms (playback on the software device and present, reported apart), frame_share
// (unit_ms as a share of a 16.7 ms frame; the goal is at most 0.05), primitives (played a
// frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/effect/effect2d_test_support.h"
#include "engine/render/primitive_test_support.h"
#include "os/gpu/gpu_device.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/effect_2d_data.h"
#include "tools/datagen/effect_resource_data.h"
#include "tools/datagen/simple_effect_scene.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFrameMs = 1000.0 / 60.0;
constexpr uint32_t kUnits = 10;
constexpr uint32_t kPerUnit = 1000;

// Sprites of endless emission whose pool stays full: 50 a step, living 20 steps or more.
std::vector<uint8_t> spriteCloud(const char* anim, const char* texture, float x, float y) {
    Effect2DBuilder b;
    Effect2DBuilder::Entry e;
    e.emission = Effect2DBuilder::emissionBlock(kPerUnit);
    e.emission.u32(0x0c, 11).f32(0x10, x).f32(0x14, y).rangeU16(0x20, 50);
    e.emission.u8(0x50, 3).f32(0x40, 60).f32(0x48, 40).u8(0x51, 1).range(0x58, 1.0f);
    e.kind = Effect2DBuilder::kindBlock(0, 0, anim, texture);
    e.kind.range(0x30, 0.1f, 0.05f).u16(0x54, 0x3).f32(0x58, 0.5f).range(0x198, 0.05f, 0.1f).f32(0x1a0, 0.99f);
    e.kind.range(0x178, 0.001f).range(0x188, 0.001f).u8(0x18, 1).u32(0x20, 0xff2080ff).u32(0x24, 0xff40ffff);
    e.fadeKind = 1;
    e.fade = Effect2DBlock(0x14).rangeU16(0x00, 2).rangeU16(0x04, 20, 10).rangeU16(0x08, 8);
    e.motionKind = 1;
    e.motion = Effect2DBlock(0x38).range(0x08, 1.0f, 1.0f).range(0x18, 0.02f);
    b.entries = {e};
    return b.build();
}

// Units playing the cloud, run until their pools are full.
struct Clouds {
    std::vector<rEffect2D*> resources;
    std::vector<std::unique_ptr<uEffect2D>> units;

    bool start(effect2dtest::World* world, const char* anim, const char* texture) {
        for (uint32_t i = 0; i < kUnits; ++i) {
            const std::vector<uint8_t> image = spriteCloud(anim, texture, 100.0f + 50.0f * i, 240.0f);
            rEffect2D* r;
            if (world) {
                r = world->load(image);
            } else {
                r = static_cast<rEffect2D*>(rEffect2D::DTI.newInstance());
                std::vector<uint8_t> bytes = image;
                JxMemoryStream in(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
                if (r && !r->load(&in)) {
                    r->release();
                    r = nullptr;
                }
            }
            if (!r) return false;
            resources.push_back(r);
            auto u = std::make_unique<uEffect2D>();
            u->setState(cUnit::kStateActive);
            u->setSizeAdjustType(0);
            u->setResource(r);
            if (!u->isSetUp()) return false;
            units.push_back(std::move(u));
        }
        for (uint32_t f = 0; f < 60; ++f) step();
        return live() == kUnits * kPerUnit;
    }
    void step() {
        for (auto& u : units) u->moveLate();
    }
    uint32_t live() const {
        uint32_t n = 0;
        for (const auto& u : units) n += u->getGenerator(0)->liveCount;
        return n;
    }
    ~Clouds() {
        units.clear();
        for (rEffect2D* r : resources) r->release();
    }
};

void BM_SpriteParticles(benchmark::State& state) {
    effect2dtest::World world;
    Clouds clouds;
    if (!clouds.start(&world, "anim", "tex")) {
        state.SkipWithError("the clouds did not fill their pools");
        return;
    }
    prim_test::PrimSystem prim(16u << 20, 48 * 65536);
    prim_test::PrimContext context(16u << 20, 65536);
    double stepSeconds = 0, writeSeconds = 0;
    uint32_t commands = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        clouds.step();
        const auto t1 = Clock::now();
        prim.system.beginFrameFor(1);
        prim.system.prepareUnitDraw(&context.draw, nullptr, 0, 1);
        for (auto& u : clouds.units) u->draw(&context.draw);
        const auto t2 = Clock::now();
        commands = prim.system.getBatch(0)->getTagList().getTopCount();
        benchmark::ClobberMemory();
        stepSeconds += std::chrono::duration<double>(t1 - t0).count();
        writeSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double frames = double(state.iterations());
    state.counters["step_ms"] = stepSeconds / frames * 1e3;
    state.counters["write_ms"] = writeSeconds / frames * 1e3;
    state.counters["frame_share"] = (stepSeconds + writeSeconds) / frames * 1e3 / kFrameMs;
    state.counters["particles"] = clouds.live();
    if (commands < kUnits * kPerUnit * 9 / 10) state.SkipWithError("sprites were not written");
}
BENCHMARK(BM_SpriteParticles)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_SpriteRaster(benchmark::State& state) {
    constexpr uint32_t kW = 640, kH = 480;
    datagen::test::DefaultDataEngine engine;
    std::string error;
    if (!engine.generate(&error) || !engine.startSystems(kW, kH, &error) || !engine.startShaders(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    datagen::DataSet set(engine.dir().path());
    if (!datagen::generateEffectResourceData(set)) {
        state.SkipWithError("effect resources");
        return;
    }
    sPrimitive& primitives = engine.startPrimitives(16u << 20);
    engine.render().setFramePasses(false);
    sEffect effects;
    Clouds clouds;
    if (!clouds.start(nullptr, datagen::kEffect2DSheetAnim, datagen::kEffect2DSheetTexture)) {
        state.SkipWithError("the clouds did not fill their pools");
        return;
    }
    double seconds = 0;
    const uint64_t reusedBefore = engine.render().getDevice()->reusedWork();
    for (auto _ : state) {
        // The clouds move on a step a frame (not timed), so that every frame draws new sprites.
        state.PauseTiming();
        clouds.step();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        engine.frame([&](cDraw& d) {
            d.setRenderTarget(engine.render().getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            effect2dtest::setScreenCamera(d, kW, kH);
            primitives.prepareUnitDraw(&d, nullptr, 0, 1);
            for (auto& u : clouds.units) u->draw(&d);
            primitives.finishUnitDraw(&d, nullptr, 0);
        });
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    state.counters["raster_ms"] = seconds / double(state.iterations()) * 1e3;
    state.counters["reused/frame"] =
        double(engine.render().getDevice()->reusedWork() - reusedBefore) / double(state.iterations());
    state.counters["particles"] = clouds.live();
}
BENCHMARK(BM_SpriteRaster)->Unit(benchmark::kMillisecond)->MinTime(0.5);

constexpr uint32_t kSceneW = 320, kSceneH = 240;
constexpr uint32_t kColumns = 50, kRows = 40;
constexpr uint32_t kFadedEntry = 3;

void BM_FadedSimpleBillboards(benchmark::State& state) {
    datagen::test::SimpleEffectScene scene(kSceneW, kSceneH);
    std::string error;
    if (!scene.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<JxVector3> points;
    for (uint32_t r = 0; r < kRows; ++r)
        for (uint32_t c = 0; c < kColumns; ++c) points.push_back({float(c) * 6.0f - 150.0f, 0.0f, float(r) * 9.0f, 0.0f});
    rVertices* grid = scene.makeVertices(points);
    if (!grid) {
        state.SkipWithError("vertex grid");
        return;
    }
    uSimpleEffect& unit = scene.addUnit(kFadedEntry, grid, {0.0f, 0.0f, 0.0f, 0.0f});
    if (unit.mParticleNum != kColumns * kRows || unit.mDrawKind != 6) {
        state.SkipWithError("the faded billboard entry did not play");
        return;
    }
    scene.setCamera({0.0f, 40.0f, -70.0f, 0.0f}, {0.0f, 0.0f, 200.0f, 0.0f});
    datagen::test::SimpleEffectScene::Timing timing;
    double moveSeconds = 0;
    const uint64_t reusedBefore = scene.render().getDevice()->reusedWork();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        scene.moveUnits();
        moveSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        scene.frame(&timing);
    }
    const double frames = double(state.iterations());
    const double unitMs = (moveSeconds + timing.drawSeconds) / frames * 1e3;
    state.counters["unit_ms"] = unitMs;
    state.counters["record_ms"] = timing.recordSeconds / frames * 1e3;
    state.counters["raster_ms"] = timing.rasterSeconds / frames * 1e3;
    state.counters["frame_share"] = unitMs / kFrameMs;
    state.counters["reused/frame"] = double(scene.render().getDevice()->reusedWork() - reusedBefore) / frames;
    state.counters["primitives"] = double(scene.render().getPlaybackStats().primitives);
}
BENCHMARK(BM_FadedSimpleBillboards)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
