// Frame cost of the particle step on one core.
//
// BM_ParticleStep: one generator of the quad test kind with 10,000 live particles, each
// accelerating under gravity with a keyed size, a keyed colour and a keyed fade, stepped once an
// iteration by the generator's frame step (slot flip, scale and culling, emission, the
// accelerating mover, the keyed fade, then size, scale and colour of every particle). The curves
// loop, so every step interpolates between keys; the particles outlive the run.
//
// In the same run the benchmark times a memcpy of the same record bytes (particle records,
// motion records and fade records), the bandwidth bound of any step that reads and writes
// them once. Counters: step_ms (the step), memcpy_ms, ratio (step / memcpy; the goal is at most
// 3), frame_share (the step as a share of a 16.7 ms frame; the goal is at most 0.06, i.e. 1 ms),
// particles.
//
// On a shared machine run it pinned to one core with repetitions (taskset -c N particle_bench
// --benchmark_repetitions=5) and read the medians: single runs swing far wider.
//
// BM_ParticleStep/1: the same with the ages of a steady emission of 40 particles a frame (the
// active list runs from the oldest, 249 frames, to the youngest), so neighbours share their age
// in runs of 40 instead of all at once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_fade.h"
#include "engine/effect/particle_motion.h"
#include "engine/effect/particle_quad_kind.h"

namespace {

using Clock = std::chrono::steady_clock;
using particletest::QuadTestGenerator;
using particletest::QuadTestOwner;

constexpr uint32_t kParticles = 10000;
constexpr uint32_t kEmittedPerFrame = 40;
constexpr double kFrameMs = 1000.0 / 60.0;

// One entry of the quad kind: accelerating move type, keyed fade, size and colour curves.
std::vector<uint8_t> benchList() {
    EffectListBuilder b(1, 1);
    const particletest::QuadEntryBlocks k = particletest::addQuadEntry(b, kParticles, 3, MOVE_ACCEL);  // keyed fade
    const uint32_t particle = k.particle, color = k.colour, motion = k.motion;
    b.setF32(particle + 0x20, 4.0f);
    b.addCurve(particle, 0x38, KeyCurveWriter(KEY_LINEAR, true).floatKey(0, 2.0f, 1.0f).floatKey(60, 12.0f, 4.0f).floatKey(240, 1.0f));
    b.addCurve(particle, QuadTestGenerator::kColourCurveAt,
               KeyCurveWriter(KEY_LINEAR, true).colorKey(0, 0xFF2040FF, 0xFF8080FF).colorKey(120, 0x40FFFF20, 0x80FFFFFF));
    b.setU16(color + COLOR_KEYED_FADE_OUT, 60000);
    b.addCurve(color, COLOR_KEYED_CURVE, KeyCurveWriter(KEY_LINEAR, true).floatKey(0, 0.2f).floatKey(30, 1.0f).floatKey(200, 0.2f), true);
    b.setF32(motion + MOTION_SPEED, 2.0f);
    b.setF32(motion + MOTION_SPEED + 4, 1.0f);
    b.setF32(motion + MOTION_GRAVITY, 0.05f);
    b.setF32(motion + MOTION_ACCEL, 0.98f);
    return b.build();
}

void BM_ParticleStep(benchmark::State& state) {
    effecttest::StubResources resources;
    sEffect effects;
    rEffectList* list = effecttest::loadList(benchList());
    if (!list) {
        state.SkipWithError("list did not load");
        return;
    }
    auto owner = std::make_unique<QuadTestOwner>();
    owner->setStateNibble(8, 2);
    owner->setState(cUnit::kStateActive);
    owner->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    auto* g = static_cast<QuadTestGenerator*>(owner->getGenerators());
    if (!owner->isReady() || !g || g->getParticleMax() != kParticles) {
        state.SkipWithError("generator not set up");
        return;
    }
    const bool spreadAges = state.range(0) != 0;
    for (uint32_t i = 0; i < kParticles; ++i) {
        Particle* p = g->allocParticle(i);
        EmitContext c;
        if (!p || !g->initParticle(p, &c)) {
            state.SkipWithError("emission failed");
            return;
        }
        if (spreadAges) p->age = (kParticles - 1 - i) / kEmittedPerFrame;
    }
    // The bytes one step reads and writes: records, motion and fade records.
    const uint32_t bytes = g->mFadeOffset + kParticles * g->mFadeSize;
    auto* buffer = static_cast<uint8_t*>(g->mpParticleBuffer);
    std::vector<uint8_t> copy(bytes);

    double stepSeconds = 0.0, copySeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        g->update();
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        std::memcpy(copy.data(), buffer, bytes);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        stepSeconds += std::chrono::duration<double>(t1 - t0).count();
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
        if (g->getParticleCount() != kParticles) {
            state.SkipWithError("particles were lost");
            break;
        }
    }
    const double n = static_cast<double>(state.iterations());
    const double stepMs = n > 0 ? stepSeconds / n * 1e3 : 0.0;
    const double copyMs = n > 0 ? copySeconds / n * 1e3 : 0.0;
    state.counters["step_ms"] = stepMs;
    state.counters["memcpy_ms"] = copyMs;
    state.counters["ratio"] = copyMs > 0 ? stepMs / copyMs : 0.0;
    state.counters["frame_share"] = stepMs / kFrameMs;
    state.counters["particles"] = kParticles;
    owner.reset();
    list->release();
}

BENCHMARK(BM_ParticleStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
