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
//
// BM_Billboards/0 (vertex format 0, the primitive batch) and /1 (format 23, a GPU particle
// context): 10,000 soft-disc billboards of the default data set drifting in a box in front of
// the camera on a 640 x 360 back buffer of the software device, each iteration one frame: the
// generator's step, its draw (the build: vertices and commands, or records pushed and the
// context's one draw), the recorded frame played and presented; then, in the same iteration, a
// frame of full-screen blended quads of the same texture covering as many pixels as the
// billboards' squares did (their screen rectangles, clipped, summed), recorded and played as
// the device's fill-rate bound for that coverage. The particles move every step and the quads'
// colour changes every frame, so no frame repeats the one before. Counters: step_ms, build_ms,
// sim_build_ms (their sum; the goal is at most 2, 12 % of a frame), play_ms (the billboards'
// playback and present), fill_ms (the quads'), fill_ratio (play / fill; the goal is at most
// 1.5), screens (the coverage in back buffers), reused/frame (device work skipped as already
// done).
//
// BM_PrimSpheroids: 1,000 prim-model particles drawn as whole spheroids of 16 slices by 8 stacks
// (model format 2: per particle two pole fans of 16 triangles and 96 four-cornered faces, 480
// vertices and 128 render commands), each iteration one draw of the generator into a recording
// batch: the matrices, the rings and every face's vertices and command. The particles move and
// the interpolation factor changes every iteration, so no draw repeats the one before. In the
// same iteration a memcpy of as many bytes as the draw wrote (vertices and commands) is timed
// as its bandwidth bound. Counters: build_ms (the goal is at most 2), memcpy_ms, ratio (build /
// memcpy; the goal is at most 3), faces.
//
// BM_MassBillboards: 50,000 mass billboards (vertex format 20) of the showcase sheet's disc
// drifting in a box before the camera, pushed into their GPU billboard context and drawn once a
// frame on the same device: each iteration the generator's step, its draw (a record pushed per
// particle, the context's quads expanded, its draw recorded in runs of 16,384 quads), and the
// frame played and presented. The particles move every step, so every frame's records differ.
// In the same iteration a memcpy of the bytes the context holds for them (four 32-byte
// vertices a particle) from a block whose words change every frame is the peer row: the
// bandwidth bound of writing them once. Counters: step_ms, draw_ms (push and draw; the goal is
// at most 3, 18 % of a frame), memcpy_ms, ratio (draw / memcpy; the goal is at most 2),
// frame_share (draw as a share of a 16.7 ms frame), play_ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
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
#include "engine/core/jx_stream.h"
#include "engine/core/matrix44.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_billboard.h"
#include "engine/effect/particle_prim_model.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/particle_mass_billboard.h"
#include "engine/render/primitive_blend.h"
#include "engine/render/primitive_system.h"
#include "os/gpu/gpu_device.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/particle_showcase_data.h"
#include "tools/datagen/primitive_vertex_test_support.h"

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

// ---- billboards -------------------------------------------------------------------------------

constexpr uint32_t kBoardW = 640, kBoardH = 360;
constexpr float kBoardScale = 0.08f;  // the 64-texel disc: 5.1 world units across

// One billboard entry of the showcase sheet's disc, budget 10,000, nothing emitted by itself:
// the particles are placed by the benchmark and live for the whole run, drifting slowly.
std::vector<uint8_t> boardList(bool gpu) {
    using B = cParticleGeneratorBillboard;
    EffectListBuilder b(1, 1);
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);
    b.setU16(main + 0x0C, uint16_t(kParticles));
    b.at(main + 0x0F)[0] = 1;
    b.setU32(main + 0x10, 4242);
    b.setF32(main + 0x40, 1.0f);
    b.setU16(main + 0x50, 1);
    b.at(main + 0x30)[0] = 0x60;
    const uint32_t particle = b.addBlock(B::kParamBytes + 0x40);
    b.setTexturedPaths(particle, "effect\\texture\\particle_sheet", "", "", "effect\\anim\\particle_sheet");
    b.at(particle)[0] = 1;
    b.at(particle)[B::kParamPriority] = 1;  // alpha blending
    b.setF32(particle + 0x20, 1.0f);
    b.setF32(particle + 0x28, kBoardScale);
    b.at(particle)[B::kParamColourMode] = 1;
    b.setU32(particle + B::kParamColours, 0xFFFFD0A0);
    b.setU32(particle + B::kParamColours + 4, 0xFFA0D0FF);
    if (gpu) b.setU32(particle + B::kParamModeWord, 0x10);
    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x04, 60000);
    const uint32_t motion = b.addBlock(0xD0);
    b.at(motion + 0x05)[0] = 2;
    for (uint32_t a = 0; a < 3; ++a) {
        b.setF32(motion + 0x10 + 8 * a, -3.1f);
        b.setF32(motion + 0x14 + 8 * a, 6.2f);
    }
    b.setF32(motion + 0x28, 0.01f);
    b.setF32(motion + 0x2C, 0.02f);
    b.setU32(0, main << 8);
    b.setU32(4, particle << 8);
    b.setU32(8, colour << 8 | 1u << 4);
    b.setU32(12, motion << 8 | 1);
    return b.build();
}

class BoardLink : public sPrimitive::Link {
public:
    const float* getViewMatrix(const cDraw&) override { return &view.m[0][0]; }
    JxMatrix44 view = JxMatrix44::identity();
};

// Pixels the billboards' squares cover on the back buffer, clipped to it (overdraw counted).
double coveredPixels(const cParticleGeneratorBillboard& g, const JxMatrix44& view, const JxMatrix44& proj) {
    double pixels = 0.0;
    for (const Particle* p = g.getActiveHead(); p; p = p->next()) {
        const JxVector3& at = p->pos[p->currentSlot()];
        float v[4], c[4];
        for (int k = 0; k < 4; ++k) v[k] = at.x * view.m[0][k] + at.y * view.m[1][k] + at.z * view.m[2][k] + view.m[3][k];
        for (int k = 0; k < 4; ++k) c[k] = v[0] * proj.m[0][k] + v[1] * proj.m[1][k] + v[2] * proj.m[2][k] + v[3] * proj.m[3][k];
        if (c[3] <= 0.0f) continue;
        const float scale = cParticleGeneratorBillboard::bodyOf(p)->slot[p->currentSlot()].scale;
        const float half = float(4 * (64 >> 3)) * float(int32_t(scale * 256.0f)) / 256.0f;
        const float x = (c[0] / c[3] + 1.0f) * 0.5f * kBoardW, y = (1.0f - c[1] / c[3]) * 0.5f * kBoardH;
        const float hx = half * proj.m[0][0] / c[3] * 0.5f * kBoardW, hy = half * proj.m[1][1] / c[3] * 0.5f * kBoardH;
        const float w = std::fmin(x + hx, float(kBoardW)) - std::fmax(x - hx, 0.0f);
        const float h = std::fmin(y + hy, float(kBoardH)) - std::fmax(y - hy, 0.0f);
        if (w > 0.0f && h > 0.0f) pixels += double(w) * double(h);
    }
    return pixels;
}

// Full-screen textured quads, alpha blended, covering `pixels` (whole screens, then a band of
// the rest of the rows), tinted by `frame`.
void recordFill(cPrim& batch, void* texture, double pixels, uint32_t frame) {
    using datagen::test::PrimVertex;
    using datagen::test::primVertex;
    const uint32_t handle = batch.setTextures(texture, nullptr, nullptr, nullptr);
    const double screen = double(kBoardW) * kBoardH;
    for (double left = pixels; left > 0.5; left -= screen) {
        const float rows = left >= screen ? float(kBoardH) : float(left / kBoardW);
        auto* v = reinterpret_cast<PrimVertex*>(batch.getVertexWindow().alloc(4 * sizeof(PrimVertex)));
        if (!v) return;
        const uint32_t colour = (0xFFFFFF00u ^ ((frame * 0x3B1Du) & 0x7F7F7F00u)) | 0x80;  // half transparent
        v[0] = primVertex(0.0f, 0.0f, colour, 0, 0);
        v[1] = primVertex(float(kBoardW), 0.0f, colour, 64, 0);
        v[2] = primVertex(0.0f, rows, colour, 0, 64);
        v[3] = primVertex(float(kBoardW), rows, colour, 64, 64);
        PrimTag tag{};
        tag.header = makePrimHeader(10, 1, handle);  // a screen-space strip, alpha blended
        tag.sortKey = (16u << 27) | (100u << 12);
        tag.vertexCount = 4;
        tag.vertices = batch.getVertexRef(v);
        batch.getVertexWindow().commit();
        batch.appendRenderCommands(&tag, 1);
    }
}

void BM_Billboards(benchmark::State& state) {
    const bool gpuPath = state.range(0) != 0;
    datagen::test::DefaultDataEngine engine;
    std::string error;
    if (!engine.generate(&error, {&datagen::generateParticleShowcaseData}) ||
        !engine.startSystems(kBoardW, kBoardH, &error) || !engine.startShaders(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    void* sheet = engine.loadTexture("effect\\texture\\particle_sheet");
    sPrimitive& primitives = engine.startPrimitives();
    primitives.mParallelFlush = false;
    BoardLink link;
    primitives.setLink(&link);
    sRender& render = engine.render();
    render.setFramePasses(false);
    sEffect effects;
    sGpuParticle gpu;
    gpu.requestBufferSizes(2u << 20, 256u << 10, 2u << 20, 256u << 10);
    gpu.endFrame();
    setLookAtRH(link.view, JxVector3{0.0f, 0.0f, 150.0f, 0.0f}, JxVector3{0, 0, 0, 0}, JxVector3{0, 1, 0, 0});
    JxMatrix44 proj;
    setPerspectiveFovRH(proj, 1.0f, 2000.0f, 0.9f, float(kBoardW) / float(kBoardH));

    auto* list = static_cast<rEffectList*>(rEffectList::DTI.newInstance());
    std::vector<uint8_t> image = boardList(gpuPath);
    list->setPath("effect\\list\\bench_boards");
    JxMemoryStream in(image.data(), uint32_t(image.size()), JxMemoryStream::kModeRead);
    auto owner = std::make_unique<uEffect>();
    cParticleGeneratorBillboard* g = nullptr;
    if (list->load(&in)) {
        owner->setState(cUnit::kStateActive);
        owner->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        g = owner->isReady() ? static_cast<cParticleGeneratorBillboard*>(owner->getGenerators()) : nullptr;
    }
    if (!sheet || !g || g->getParticleMax() != kParticles ||
        g->mVertexFormat != (gpuPath ? cParticleGeneratorBillboard::kFormatGpu : cParticleGeneratorBillboard::kFormatQuads)) {
        state.SkipWithError("billboards not set up");
        owner.reset();
        list->release();
        return;
    }
    // The particles in a 120 x 70 x 20 box about the origin, from a fixed sequence.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (uint32_t i = 0; i < kParticles; ++i) {
        Particle* p = g->allocParticle(i);
        EmitContext c;
        if (!p || !g->initParticle(p, &c)) {
            state.SkipWithError("emission failed");
            break;
        }
        const JxVector3 at{120.0f * next() - 60.0f, 70.0f * next() - 35.0f, 20.0f * next() - 10.0f, 0.0f};
        p->pos[0] = p->pos[1] = at;
    }

    double stepSeconds = 0, buildSeconds = 0, playSeconds = 0, fillSeconds = 0, screens = 0;
    uint32_t frame = 0;
    bool fillFrame = false;
    double covered = 0.0;
    uint32_t drawn = 0, triangles = 0;
    render.setRecordFunction([&](sRender& r, uint32_t phase) {
        if (phase != 1) return;
        cDraw& d = r.mDraw;
        d.setRenderTarget(r.getDisplayBackBuffer(0), nullptr, 0);
        d.setScenePassWord(0, 0);
        d.setCamera(link.view, proj, JxRect{0, 0, int32_t(kBoardW), int32_t(kBoardH)}, 0.0f);
        const float background[4] = {20.0f / 255, 24.0f / 255, 36.0f / 255, 1.0f};
        d.clear(1, background, 1.0f, 0);
        if (primitives.prepareUnitDraw(&d, nullptr, 0, 1) != 0) return;
        if (fillFrame) {
            if (cPrim* batch = primitives.beginPrim(d, 16, 0)) recordFill(*batch, sheet, covered, frame);
        } else {
            const auto t0 = Clock::now();
            g->draw(&d, 256, nullptr);
            buildSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        primitives.finishUnitDraw(&d, nullptr, 0);
    });
    auto playFrame = [&](double* seconds) {
        gpu.beginFrame();
        render.beginFrame();
        primitives.beginFrameFor(1);
        render.recordFrame();
        gpu.endFrame();
        const auto t0 = Clock::now();
        render.present();
        *seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    };
    const uint64_t reusedBefore = render.getDevice()->reusedWork();
    for (auto _ : state) {
        ++frame;
        const auto t0 = Clock::now();
        g->update();
        benchmark::ClobberMemory();
        stepSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        fillFrame = false;
        playFrame(&playSeconds);
        drawn = gpu.mContextDrawNum;
        triangles = render.getPlaybackStats().primitives;
        covered = coveredPixels(*g, link.view, proj);
        screens += covered / (double(kBoardW) * kBoardH);
        fillFrame = true;
        playFrame(&fillSeconds);
        if (g->getParticleCount() != kParticles) {
            state.SkipWithError("particles were lost");
            break;
        }
    }
    render.setRecordFunction(nullptr);
    const double n = double(state.iterations());
    if (n > 0) {
        state.counters["step_ms"] = stepSeconds / n * 1e3;
        state.counters["build_ms"] = buildSeconds / n * 1e3;
        state.counters["sim_build_ms"] = (stepSeconds + buildSeconds) / n * 1e3;
        state.counters["play_ms"] = playSeconds / n * 1e3;
        state.counters["fill_ms"] = fillSeconds / n * 1e3;
        state.counters["fill_ratio"] = fillSeconds > 0 ? playSeconds / fillSeconds : 0.0;
        state.counters["screens"] = screens / n;
        state.counters["reused/frame"] = double(render.getDevice()->reusedWork() - reusedBefore) / n;
    }
    if (gpuPath && drawn != kParticles) state.SkipWithError("not every billboard was pushed");
    // Two triangles a quad (and the GPU strip's joins).
    if (triangles < 2 * kParticles) state.SkipWithError("not every billboard was drawn");
    owner.reset();
    primitives.setLink(nullptr);
    list->release();
}

BENCHMARK(BM_Billboards)->ArgName("gpu")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- prim-model spheroids ----------------------------------------------------------------------

constexpr uint32_t kSpheroids = 1000;

std::vector<uint8_t> spheroidList() {
    using PM = cParticleGeneratorPrimModel;
    using S = PrimModelSettings;
    EffectListBuilder b(1, 1);
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
    const uint32_t main = b.addMainBlock();
    b.setU16(main + 0x0C, kSpheroids);
    b.setU32(main + 0x08, 4);
    b.setF32(main + 0x40, 1.0f);
    const uint32_t p = b.addBlock(PM::kParamBytes);
    const uint32_t colour = b.addBlock(0x40);
    const uint32_t motion = b.addBlock(0x80);
    b.setU32(0, main << 8);
    b.setU32(4, p << 8 | 6);
    b.setU32(8, colour << 8);
    b.setU32(12, motion << 8 | MOVE_FOLLOW);
    b.at(p)[0] = 1;
    b.setF32(p + 0x20, 1.0f);
    b.setF32(p + 0x28, 1.0f);
    b.setU32(p + PM::kParamColours, 0xFF80C0FF);
    b.setU32(p + PM::kParamColours + 4, 0xFF80C0FF);
    b.setU32(p + PM::kParamModelWord, 2u | 1u << 4 | 6u << 12);
    b.setU16(p + S::kParamDivisions, 16);
    b.setU16(p + S::kParamLastColumn, 15);
    b.setU16(p + S::kParamRows, 8);
    b.setU16(p + S::kParamLastRow, 7);
    for (uint32_t i = 0; i < 3; ++i) b.setF32(p + PM::kParamScale + 8 * i, 1.0f);
    b.setF32(p + PM::kParamRotation + 4, 6.2831853f);
    b.setF32(p + 0x1F0, 3.0f);
    b.setF32(p + 0x1F4, 2.0f);
    b.setF32(p + 0x210, 2.0f);
    return b.build();
}

void BM_PrimSpheroids(benchmark::State& state) {
    using PM = cParticleGeneratorPrimModel;
    effecttest::StubResources resources;
    sEffect effects;
    effects.setTempBuffSize(0x10000);
    rEffectList* list = effecttest::loadList(spheroidList());
    if (!list) {
        state.SkipWithError("list did not load");
        return;
    }
    auto owner = std::make_unique<uEffect>();
    owner->setState(cUnit::kStateActive);
    owner->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    auto* g = dynamic_cast<PM*>(owner->getGenerators());
    if (!owner->isReady() || !g || g->getParticleMax() != kSpheroids) {
        state.SkipWithError("generator not set up");
        return;
    }
    for (uint32_t i = 0; i < kSpheroids; ++i) {
        Particle* p = g->allocParticle(i);
        EmitContext c;
        if (!p || !g->initParticle(p, &c)) {
            state.SkipWithError("emission failed");
            return;
        }
        const JxVector3 at{float(i % 40) * 8.0f - 160.0f, float(i / 40) * 8.0f - 100.0f, 50.0f, 0.0f};
        p->pos[0] = p->pos[1] = at;
    }
    constexpr uint32_t kFaces = kSpheroids * 16 * 8;
    constexpr uint32_t kVertexBytes = kSpheroids * (2 * 16 * 3 + 16 * 6 * 4) * 32;
    prim_test::PrimSystem primitives(kVertexBytes + (1u << 20), 64 * (kFaces + 4096));
    prim_test::PrimContext context(1u << 20, 4096);
    JxMatrix44 view, proj;
    setLookAtRH(view, JxVector3{0.0f, 0.0f, -300.0f, 0}, JxVector3{0, 0, 0, 0}, JxVector3{0, 1, 0, 0});
    setPerspectiveFovRH(proj, 1.0f, 2000.0f, 0.8f, 16.0f / 9.0f);
    context.draw.setCamera(view, proj, JxRect{0, 0, 640, 360}, 1000.0f);
    std::vector<uint8_t> scratch(0x10000);
    std::vector<uint8_t> copy(kVertexBytes + size_t(kFaces) * sizeof(PrimTag));
    std::vector<uint8_t> source(copy.size(), 0x5A);

    double buildSeconds = 0.0, copySeconds = 0.0;
    uint32_t frame = 0, faces = 0;
    for (auto _ : state) {
        // New positions and a new interpolation factor every iteration.
        ++frame;
        const float shift = float(frame & 15) * 0.25f;
        for (Particle* p = g->getActiveHead(); p; p = p->next()) p->pos[p->currentSlot()].z = 50.0f + shift;
        g->mLerpT = float(frame & 7) / 8.0f;
        g->mLerpT256 = frame & 7 ? (frame & 7) * 32 : 256;
        primitives.system.beginFrameFor(1);
        primitives.system.prepareUnitDraw(&context.draw, nullptr, 0, 0);
        source[frame % source.size()] = uint8_t(frame);
        const auto t0 = Clock::now();
        g->draw(&context.draw, 256, scratch.data());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        std::memcpy(copy.data(), source.data(), copy.size());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        buildSeconds += std::chrono::duration<double>(t1 - t0).count();
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
        faces = primitives.system.getBatch(0)->getTagList().getTopFrame().count;
        if (faces != kFaces) {
            state.SkipWithError("faces were lost");
            break;
        }
    }
    const double n = static_cast<double>(state.iterations());
    const double buildMs = n > 0 ? buildSeconds / n * 1e3 : 0.0;
    const double copyMs = n > 0 ? copySeconds / n * 1e3 : 0.0;
    state.counters["build_ms"] = buildMs;
    state.counters["memcpy_ms"] = copyMs;
    state.counters["ratio"] = copyMs > 0 ? buildMs / copyMs : 0.0;
    state.counters["faces"] = faces;
    owner.reset();
    list->release();
}

BENCHMARK(BM_PrimSpheroids)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ---- mass billboards --------------------------------------------------------------------------

constexpr uint32_t kMassParticles = 50000;
constexpr float kMassScale = 0.02f;  // the 64-texel disc: 1.3 world units across

// One mass-billboard entry of the showcase sheet's disc, budget 50,000, nothing emitted by
// itself: the benchmark places the particles, which live for the whole run, drifting slowly.
std::vector<uint8_t> massList() {
    using M = cParticleGeneratorMassBillboard;
    EffectListBuilder b(1, 1);
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);
    b.setU16(main + 0x0C, uint16_t(kMassParticles));
    b.at(main + 0x0F)[0] = 1;
    b.setU32(main + 0x10, 4243);
    b.setF32(main + 0x40, 1.0f);
    b.setU16(main + 0x50, 1);
    b.at(main + 0x30)[0] = 0x60;
    const uint32_t particle = b.addBlock(0x100);
    b.setPathField(particle + 0x60, "effect\\anim\\particle_sheet");
    b.setPathField(particle + 0xA0, "effect\\texture\\particle_sheet");
    b.at(particle)[0] = 1;
    b.at(particle)[M::kParamPriority] = 1;  // alpha blending
    b.setF32(particle + 0x20, 1.0f);
    b.setF32(particle + 0x28, kMassScale);
    b.at(particle)[M::kParamColourMode] = 1;
    b.setU32(particle + M::kParamColours, 0xFFFFD0A0);
    b.setU32(particle + M::kParamColours + 4, 0xFFA0D0FF);
    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x04, 60000);
    const uint32_t motion = b.addBlock(0xD0);
    b.at(motion + 0x05)[0] = 2;
    for (uint32_t a = 0; a < 3; ++a) {
        b.setF32(motion + 0x10 + 8 * a, -3.1f);
        b.setF32(motion + 0x14 + 8 * a, 6.2f);
    }
    b.setF32(motion + 0x28, 0.01f);
    b.setF32(motion + 0x2C, 0.02f);
    b.setU32(0, main << 8);
    b.setU32(4, particle << 8 | 8);
    b.setU32(8, colour << 8 | 1u << 4);
    b.setU32(12, motion << 8 | 1);
    return b.build();
}

void BM_MassBillboards(benchmark::State& state) {
    using M = cParticleGeneratorMassBillboard;
    datagen::test::DefaultDataEngine engine;
    std::string error;
    if (!engine.generate(&error, {&datagen::generateParticleShowcaseData}) ||
        !engine.startSystems(kBoardW, kBoardH, &error) || !engine.startShaders(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    sPrimitive& primitives = engine.startPrimitives();
    primitives.mParallelFlush = false;
    BoardLink link;
    primitives.setLink(&link);
    sRender& render = engine.render();
    render.setFramePasses(false);
    sEffect effects;
    sGpuParticle gpu;
    const uint32_t vertexBytes = kMassParticles * 128;
    gpu.requestBufferSizes(vertexBytes + (64u << 10), 1u << 20, vertexBytes + (64u << 10), 1u << 20);
    gpu.endFrame();
    setLookAtRH(link.view, JxVector3{0.0f, 0.0f, 150.0f, 0.0f}, JxVector3{0, 0, 0, 0}, JxVector3{0, 1, 0, 0});
    JxMatrix44 proj;
    setPerspectiveFovRH(proj, 1.0f, 2000.0f, 0.9f, float(kBoardW) / float(kBoardH));

    auto* list = static_cast<rEffectList*>(rEffectList::DTI.newInstance());
    std::vector<uint8_t> image = massList();
    list->setPath("effect\\list\\bench_mass");
    JxMemoryStream in(image.data(), uint32_t(image.size()), JxMemoryStream::kModeRead);
    auto owner = std::make_unique<uEffect>();
    M* g = nullptr;
    if (list->load(&in)) {
        owner->setState(cUnit::kStateActive);
        owner->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        g = owner->isReady() ? static_cast<M*>(owner->getGenerators()) : nullptr;
    }
    if (!g || g->getParticleMax() != kMassParticles || g->mVertexFormat != M::kFormatMass) {
        state.SkipWithError("mass billboards not set up");
        owner.reset();
        list->release();
        return;
    }
    uint32_t seed = 54321;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (uint32_t i = 0; i < kMassParticles; ++i) {
        Particle* p = g->allocParticle(i);
        EmitContext c;
        if (!p || !g->initParticle(p, &c)) {
            state.SkipWithError("emission failed");
            break;
        }
        const JxVector3 at{120.0f * next() - 60.0f, 70.0f * next() - 35.0f, 20.0f * next() - 10.0f, 0.0f};
        p->pos[0] = p->pos[1] = at;
    }

    std::vector<uint8_t> source(vertexBytes), target(vertexBytes);
    for (uint32_t i = 0; i < vertexBytes; ++i) source[i] = uint8_t(i * 131u);
    double stepSeconds = 0, drawSeconds = 0, copySeconds = 0, playSeconds = 0;
    uint32_t frame = 0, drawn = 0, triangles = 0;
    render.setRecordFunction([&](sRender& r, uint32_t phase) {
        if (phase != 1) return;
        cDraw& d = r.mDraw;
        d.setRenderTarget(r.getDisplayBackBuffer(0), nullptr, 0);
        d.setScenePassWord(0, 0);
        d.setCamera(link.view, proj, JxRect{0, 0, int32_t(kBoardW), int32_t(kBoardH)}, 0.0f);
        const float background[4] = {20.0f / 255, 24.0f / 255, 36.0f / 255, 1.0f};
        d.clear(1, background, 1.0f, 0);
        if (primitives.prepareUnitDraw(&d, nullptr, 0, 1) != 0) return;
        const auto t0 = Clock::now();
        g->draw(&d, 256, nullptr);
        drawSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        primitives.finishUnitDraw(&d, nullptr, 0);
    });
    for (auto _ : state) {
        ++frame;
        auto t0 = Clock::now();
        g->update();
        benchmark::ClobberMemory();
        stepSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        gpu.beginFrame();
        render.beginFrame();
        primitives.beginFrameFor(1);
        render.recordFrame();
        gpu.endFrame();
        t0 = Clock::now();
        render.present();
        playSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        drawn = gpu.mContextDrawNum;
        triangles = render.getPlaybackStats().primitives;
        // The peer: the same bytes copied once, from words that change every frame.
        for (uint32_t at = 0; at < vertexBytes; at += 4096) std::memcpy(source.data() + at, &frame, 4);
        t0 = Clock::now();
        std::memcpy(target.data(), source.data(), vertexBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        copySeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        if (g->getParticleCount() != kMassParticles) {
            state.SkipWithError("particles were lost");
            break;
        }
    }
    render.setRecordFunction(nullptr);
    const double n = double(state.iterations());
    if (n > 0) {
        state.counters["step_ms"] = stepSeconds / n * 1e3;
        state.counters["draw_ms"] = drawSeconds / n * 1e3;
        state.counters["memcpy_ms"] = copySeconds / n * 1e3;
        state.counters["ratio"] = copySeconds > 0 ? drawSeconds / copySeconds : 0.0;
        state.counters["frame_share"] = drawSeconds / n * 1e3 / kFrameMs;
        state.counters["play_ms"] = playSeconds / n * 1e3;
    }
    if (drawn != kMassParticles) state.SkipWithError("not every mass billboard was pushed");
    if (triangles < 2 * kMassParticles) state.SkipWithError("not every mass billboard was drawn");
    owner.reset();
    primitives.setLink(nullptr);
    list->release();
}

BENCHMARK(BM_MassBillboards)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
