// Frame cost of the effect system's units on one core.
//
// BM_EffectFrame: 1,000 effects, each playing a list of four entries through four stub
// generators (each on its own joint), run through the three move phases (move, moveAfter,
// moveLate: links, world matrix, boundary, time step, joint updates, generator steps and joint
// history) once a frame. Time per iteration is one frame (milliseconds); the counter
// frame_share is that time as a share of a 16.7 ms frame (the goal is at most 0.1).
//
// BM_AdhesionMarks: 64 adhesion units with one mark each over 64 floor triangles inside the
// mark's box (64 faces a unit, 4,096 in all), rebuilt every frame as their owner does it (reset,
// element, projection, textures, colour, one addTriangle a triangle) and drawn into the main
// context's primitive batch, then the unit draw pass sorted and recorded as indexed draws. The
// shaders and textures are the generated default data, loaded through the engine. Playback on
// the device is not part of the measured time.
//
// Time per iteration is one whole frame (milliseconds). Counters: build_ms (the marks), draw_ms
// (faces into the batch, sort and draw recording), frame_share (build and draw as a share of a
// 16.7 ms frame; the goal is at most 0.05), faces.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/effect/adhesion_unit.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/render/primitive_system.h"
#include "engine/render/texture_resource.h"
#include "tools/datagen/default_data_engine.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kUnits = 64;
constexpr uint32_t kCells = 8 * 4;  // two triangles a cell: 64 triangles a unit
constexpr uint32_t kW = 320, kH = 240;
constexpr double kFrameMs = 1000.0 / 60.0;
constexpr uint32_t kEffects = 1000;

// An orthographic box looking down on the floor (y up) around (x, z), 4 units wide.
void boxAt(float out[16], float x, float z) {
    const float s = 0.5f;  // 2 / width
    const float m[16] = {s, 0, 0, 0, 0, 0, 0.1f, 0, 0, -s, 0, 0, -x * s, z * s, 0.5f, 1};
    for (uint32_t i = 0; i < 16; ++i) out[i] = m[i];
}

void BM_AdhesionMarks(benchmark::State& state) {
    datagen::test::DefaultDataEngine engine;
    std::string error;
    if (!engine.generate(&error) || !engine.startSystems(kW, kH, &error) || !engine.startShaders(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    rTexture* spot = engine.loadTexture("system\\texture\\compare_BM_NOMIP");
    if (!spot) {
        state.SkipWithError("system texture does not load");
        return;
    }
    sPrimitive& primitives = engine.startPrimitives();
    primitives.mParallelFlush = false;
    std::vector<std::unique_ptr<uAdhesion>> units;
    for (uint32_t i = 0; i < kUnits; ++i) {
        units.push_back(std::make_unique<uAdhesion>());
        if (!units.back()->allocBuffers(1, 4 * 2 * kCells)) {
            state.SkipWithError("adhesion pools");
            return;
        }
    }
    // The floor triangles under one box, 3.6 units square, centred on the box.
    std::vector<float> floor;
    for (uint32_t c = 0; c < kCells; ++c) {
        const float x0 = -1.8f + float(c % 8) * 0.45f, z0 = -1.8f + float(c / 8) * 0.9f;
        const float x1 = x0 + 0.45f, z1 = z0 + 0.9f;
        const float tris[2][12] = {{x0, 0, z0, 0, x1, 0, z0, 0, x0, 0, z1, 0},
                                   {x1, 0, z0, 0, x1, 0, z1, 0, x0, 0, z1, 0}};
        for (const auto& t : tris) floor.insert(floor.end(), t, t + 12);
    }
    const float up[3] = {0, 1, 0};
    const uint32_t colour = 0xC0FFFFFFu;
    double buildSeconds = 0, drawSeconds = 0;
    uint32_t faces = 0;
    sRender& render = engine.render();
    render.setFramePasses(false);
    render.setRecordFunction([&](sRender& r, uint32_t phase) {
        if (phase != 0) return;
        cDraw& d = r.mDraw;
        d.setRenderTarget(r.getDisplayBackBuffer(0), nullptr, 0);
        d.setViewport(0, 0, int32_t(kW), int32_t(kH));
        const auto t0 = Clock::now();
        faces = 0;
        std::vector<float> shifted(floor.size());
        for (uint32_t i = 0; i < kUnits; ++i) {
            uAdhesion& unit = *units[i];
            const float x = float(i % 8) * 5.0f, z = float(i / 8) * 5.0f;
            float box[16];
            boxAt(box, x, z);
            unit.reset();
            const int32_t e = unit.allocElement();
            unit.setProjection(e, box, up);
            unit.setTextures(e, spot, nullptr, nullptr);
            unit.setColor(e, &colour);
            for (size_t k = 0; k < floor.size(); k += 4) {
                shifted[k] = floor[k] + x;
                shifted[k + 1] = floor[k + 1];
                shifted[k + 2] = floor[k + 2] + z;
            }
            for (uint32_t t = 0; t < 2 * kCells; ++t) unit.addTriangle(e, box, &shifted[12 * t], up, 0.01f);
            faces += unit.getFaceCount() - unit.getFreeFaces();
        }
        const auto t1 = Clock::now();
        primitives.prepareUnitDraw(&d, nullptr, 0, 1);
        for (const auto& unit : units) unit->draw(&d);
        primitives.finishUnitDraw(&d, nullptr, 0);
        const auto t2 = Clock::now();
        buildSeconds += std::chrono::duration<double>(t1 - t0).count();
        drawSeconds += std::chrono::duration<double>(t2 - t1).count();
    });
    for (auto _ : state) {
        render.beginFrame();
        primitives.beginFrameFor(1);
        render.recordFrame();
    }
    render.setRecordFunction(nullptr);
    const double frames = double(state.iterations());
    state.counters["build_ms"] = buildSeconds / frames * 1e3;
    state.counters["draw_ms"] = drawSeconds / frames * 1e3;
    state.counters["frame_share"] = (buildSeconds + drawSeconds) / frames * 1e3 / kFrameMs;
    state.counters["faces"] = faces;
    if (faces != kUnits * 2 * kCells) state.SkipWithError("not every triangle became a face");
}
BENCHMARK(BM_AdhesionMarks)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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
