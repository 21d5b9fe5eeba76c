// Frame cost of 5,000 2D sprites through the primitive system on one core: each a 12 x 12
// textured sprite on a 320 x 240 back buffer (alpha blending, the texture changing every 500
// sprites, each sprite one pixel further right every frame), written as tags into the main context's batch, sorted, cut into runs and recorded
// as indexed draws, then the frame's commands sorted, played on the software device and
// presented. The shaders and textures are the generated default data, loaded through the
// engine.
//
// Time per iteration is one whole frame (milliseconds). Counters: record_ms (tags, primitive
// sort and draw recording, command sort), play_ms (playback and present), runs (indexed draws
// played), reused/frame (clears and draws the device skipped as already done: none of the
// sprites' draws, as every frame moves them).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/render/primitive_blend.h"
#include "os/gpu/gpu_device.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/primitive_vertex_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSprites = 5000;
constexpr uint32_t kW = 320, kH = 240;
constexpr uint32_t kSize = 12;
constexpr uint32_t kSpriteKind = 10;  // screen-space triangle strip
constexpr uint32_t kAlphaMode = 1;

using datagen::test::PrimVertex;
using datagen::test::primVertex;

// The sprites of frame `frame`: each one pixel further right than the frame before (wrapping
// round the screen), as a game's sprites move, so that no frame repeats the one before.
void recordSprites(cPrim& batch, void* const textures[2], uint32_t frame) {
    uint32_t handle = 0;
    for (uint32_t i = 0; i < kSprites; ++i) {
        if (i % 500 == 0)
            handle = batch.setTextures(textures[(i / 500) & 1], nullptr, nullptr, nullptr);
        auto* v =
            reinterpret_cast<PrimVertex*>(batch.getVertexWindow().alloc(4 * sizeof(PrimVertex)));
        if (!v) return;
        const float x = float((i * 37 + frame) % (kW - kSize)), y = float((i * 53) % (kH - kSize));
        const uint32_t colour = (i * 0x9E3779u & 0xFFFFFFu) << 8 | 0xFF;  // opaque
        const int16_t u = int16_t((i % 16) * 16), t = int16_t(48);
        v[0] = primVertex(x, y, colour, u, t);
        v[1] = primVertex(x + kSize, y, colour, int16_t(u + 16), t);
        v[2] = primVertex(x, y + kSize, colour, u, int16_t(t + 16));
        v[3] = primVertex(x + kSize, y + kSize, colour, int16_t(u + 16), int16_t(t + 16));
        PrimTag tag{};
        tag.header = makePrimHeader(kSpriteKind, kAlphaMode, handle);
        tag.sortKey = (16u << 27) | (100u << 12);
        tag.vertexCount = 4;
        tag.vertices = batch.getVertexRef(v);
        batch.getVertexWindow().commit();
        batch.appendRenderCommands(&tag, 1);
    }
}

void BM_Sprites(benchmark::State& state) {
    datagen::test::DefaultDataEngine engine;
    std::string error;
    if (!engine.generate(&error) || !engine.startSystems(kW, kH, &error) ||
        !engine.startShaders(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    void* textures[2] = {engine.loadTexture("system\\texture\\sysfont_AM_NOMIP"),
                         engine.loadTexture("system\\texture\\compare_BM_NOMIP")};
    if (!textures[0] || !textures[1]) {
        state.SkipWithError("system textures do not load");
        return;
    }
    sPrimitive& primitives = engine.startPrimitives();
    primitives.mParallelFlush = false;
    sRender& render = engine.render();
    render.setFramePasses(false);
    uint32_t frame = 0;
    render.setRecordFunction([&](sRender& r, uint32_t phase) {
        if (phase != 0) return;
        cDraw& d = r.mDraw;
        d.setRenderTarget(r.getDisplayBackBuffer(0), nullptr, 0);
        d.setViewport(0, 0, int32_t(kW), int32_t(kH));
        d.setScenePassWord(0, 0);
        const float grey[4] = {64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 1.0f};  // a device clear
        d.clear(1, grey, 1.0f, 0);
        primitives.prepareUnitDraw(&d, nullptr, 0, 1);
        if (cPrim* batch = primitives.beginPrim(d, 16, 0)) recordSprites(*batch, textures, frame);
        primitives.finishUnitDraw(&d, nullptr, 0);
    });
    double recordSeconds = 0, playSeconds = 0;
    uint32_t runs = 0, primitivesDrawn = 0;
    const uint64_t reusedBefore = render.getDevice()->reusedWork();
    for (auto _ : state) {
        ++frame;
        const auto t0 = Clock::now();
        render.beginFrame();
        primitives.beginFrameFor(1);
        render.recordFrame();
        const auto t1 = Clock::now();
        render.present();
        const auto t2 = Clock::now();
        recordSeconds += std::chrono::duration<double>(t1 - t0).count();
        playSeconds += std::chrono::duration<double>(t2 - t1).count();
        runs = render.getPlaybackStats().indexedDraws;
        primitivesDrawn = render.getPlaybackStats().primitives;
    }
    render.setRecordFunction(nullptr);
    const double frames = double(state.iterations());
    state.counters["record_ms"] = recordSeconds / frames * 1e3;
    state.counters["play_ms"] = playSeconds / frames * 1e3;
    state.counters["runs"] = runs;
    state.counters["reused/frame"] = (render.getDevice()->reusedWork() - reusedBefore) / frames;
    // Two triangles a sprite and two degenerate ones joining it to the next.
    if (primitivesDrawn < 2 * kSprites) state.SkipWithError("not every sprite was drawn");
}

BENCHMARK(BM_Sprites)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
