// Frame cost of list-playing effect units on one core.
//
// BM_EffectFrame: 1,000 effects, each playing a list of four entries through four stub
// generators (each on its own joint), run through the three move phases (move, moveAfter,
// moveLate: links, world matrix, boundary, time step, joint updates, generator steps and joint
// history) once a frame. Time per iteration is one frame (milliseconds); the counter
// frame_share is that time as a share of a 16.7 ms frame (the goal is at most 0.1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"

namespace {

constexpr uint32_t kEffects = 1000;
constexpr double kFrameMs = 1000.0 / 60.0;

void BM_EffectFrame(benchmark::State& state) {
    effecttest::StubResources resources;
    sEffect effects;
    effecttest::EflImage img;
    for (uint32_t i = 0; i < 4; ++i) {
        img.entries.push_back({});
        img.entries.back().joint = i;
        img.joints.push_back({});
        img.joints.back().offset = {static_cast<float>(i), 0, 0, 0};
    }
    rEffectList* list = effecttest::loadList(img.build());
    if (!list) {
        state.SkipWithError("list did not load");
        return;
    }
    std::vector<std::unique_ptr<effecttest::StubEffect<>>> units;
    for (uint32_t i = 0; i < kEffects; ++i) {
        auto e = std::make_unique<effecttest::StubEffect<>>();
        e->setState(cUnit::kStateActive);
        e->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {static_cast<float>(i), 0, 0, 0}, 0);
        units.push_back(std::move(e));
    }
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (auto& e : units) e->move();
        for (auto& e : units) e->moveAfter();
        for (auto& e : units) e->moveLate();
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["frame_share"] = frames > 0 ? seconds / frames * 1e3 / kFrameMs : 0.0;
    state.counters["generators"] = static_cast<double>(kEffects * 4);
    units.clear();
    list->release();
}

BENCHMARK(BM_EffectFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
