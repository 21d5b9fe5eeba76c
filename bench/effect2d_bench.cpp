// Frame cost of screen and simple effects on one core.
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
#include <string>
#include <vector>

#include "tools/datagen/simple_effect_scene.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kW = 320, kH = 240;
constexpr double kFrameMs = 1000.0 / 60.0;
constexpr uint32_t kColumns = 50, kRows = 40;
constexpr uint32_t kFadedEntry = 3;

void BM_FadedSimpleBillboards(benchmark::State& state) {
    datagen::test::SimpleEffectScene scene(kW, kH);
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
    state.counters["primitives"] = double(scene.render().getPlaybackStats().primitives);
}
BENCHMARK(BM_FadedSimpleBillboards)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
