// The deferred light programs and the combining program over a whole 640 x 360 picture, a span a
// row, in eight-pixel lanes and in the pixel-by-pixel reference form: a point light, a spot light
// shadowed by a bilinear-filtered depth map, and the combining pass. The light moves and the
// ambient term changes every iteration, as they do from frame to frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_shader.h"
#include "os/gpu/gpu_shadow_programs.h"
#include "os/gpu/gpu_surface.h"

namespace {

using namespace gpu;

constexpr uint32_t kW = 640, kH = 360, kMap = 512;

// Integer hash of a position. The unsigned products wrap, which is defined, so a run always builds
// the same picture; salt gives unrelated values at the same pixel.
uint32_t mixed(uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (salt * 83492791u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// A floor seen from above and in front: normals mostly up, the depth rising down the picture,
// the top eighth empty (no surface).
struct Scene {
    // The samplers are bound to raw pointers from these owners, so the textures must live as long
    // as the samplers are used.
    std::unique_ptr<Texture2D> gbuffer, depth, accumulation, map;
    Sampler samplers[4];
    std::vector<float> normals, albedos;
    Scene() {
        SamplerState state;
        state.addressU = state.addressV = TextureAddress::Clamp;
        state.magFilter = state.minFilter = TextureFilter::Point;
        // word returns the four raw bytes of a texel, so one filler serves both the colour format
        // and R32F.
        auto make = [](uint32_t w, uint32_t h, Format format, auto word) {
            auto t = Texture2D::create(w, h, 1, format);
            LockedRect lr{};
            t->lockRect(0, &lr, nullptr);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t v = word(x, y);
                    // Rows are stepped by the locked pitch, which need not equal w * 4.
                    std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &v, 4);
                }
            t->unlockRect(0);
            return t;
        };
        gbuffer = make(kW, kH, Format::A8R8G8B8, [](uint32_t x, uint32_t y) {
            // 360 / 8 = 45, so rows 0 to 44 are zero and row 45 is the first with a surface.
            if (y < kH / 8) return 0u;
            // Red and blue stay within 0x70 to 0x8f, close to mid-scale, while green is fixed at
            // 0xf0.
            return 0xff000000u | (0x70u + mixed(x, y, 1) % 32) << 16 | 0xf0u << 8 |
                   (0x70u + mixed(x, y, 2) % 32);
        });
        // The last row gives 0xd00000 + 359 * 0x400 = 0xd59c00, so the sum never carries into the
        // top byte.
        depth = make(kW, kH, Format::A8R8G8B8,
                     [](uint32_t, uint32_t y) { return 0xff000000u | (0xd00000u + y * 0x400u); });
        accumulation =
            make(kW, kH, Format::A8R8G8B8, [](uint32_t x, uint32_t y) { return mixed(x, y, 3); });
        // Depths run from 0.1 to 0.9; their float bits are copied because make stores words.
        map = make(kMap, kMap, Format::R32F, [](uint32_t x, uint32_t y) {
            const float d = 0.5f + 0.4f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.03f);
            uint32_t v;
            std::memcpy(&v, &d, 4);
            return v;
        });
        samplers[0].bind(gbuffer.get(), state);
        samplers[1].bind(depth.get(), state);
        samplers[2].bind(map.get(), state);
        samplers[3].bind(accumulation.get(), state);
        // One row of four-float values, reused for every row of the picture. Each normal has
        // length sqrt(1 + 0.01), about 1.005.
        normals.resize(kW * 4);
        albedos.resize(kW * 4);
        for (uint32_t i = 0; i < kW; ++i) {
            const float n[4] = {0.1f * std::sin(float(i) * 0.1f), 1.0f,
                                0.1f * std::cos(float(i) * 0.1f), 0.0f};
            const float a[4] = {0.6f, 0.55f, 0.5f, 1.0f};
            std::memcpy(&normals[i * 4], n, sizeof n);
            std::memcpy(&albedos[i * 4], a, sizeof a);
        }
    }
};

// The constants of a light at `frame` over the floor a perspective camera's inverse places.
void lightConstants(float (*r)[4], uint32_t frame, bool spot) {
    // The caller's array persists between iterations and runs, so clearing all of it keeps one
    // kind's registers from leaking into another. r must have kPixelConstantRegisters rows.
    std::memset(r, 0, sizeof(float) * 4 * kPixelConstantRegisters);
    // One degree a frame, in radians. The light circles an ellipse: x = 300 at frame 0, z = 200 at
    // frame 90.
    const float a = float(frame % 360) * 0.0174533f;
    const float position[4] = {300.0f * std::cos(a), spot ? 500.0f : 80.0f, 200.0f * std::sin(a),
                               1.0f};
    std::memcpy(r[0], position, sizeof position);
    // Negating the position aims the axis at the origin from wherever the light stands.
    const float axis[4] = {-position[0], -position[1], -position[2], 0.0f};
    std::memcpy(r[1], axis, sizeof axis);
    r[2][0] = 1.5f, r[2][1] = 1.2f, r[2][2] = 0.9f;
    r[3][0] = spot ? 250.0f : 20.0f, r[3][1] = 1.0f / (spot ? 850.0f : 250.0f);
    r[3][2] = spot ? 0.9f : -2.0f, r[3][3] = spot ? 1.0f / 0.05f : 1.0f;
    // The floor y = 0 (x across, z away), the picture's lower half within a light's reach.
    const float inv[4][4] = {{100.0f, 0.0f, 0.0f, 0.0f},
                             {0.0f, 0.0f, 100.0f, 0.0f},
                             {0.0f, 0.0f, 0.0f, -0.99f},
                             {0.0f, 0.0f, 100.0f, 1.0f}};
    // Fills registers 12 to 15. A row vector (x, y, d, 1) times this matrix gives (100x, 0, 100y +
    // 100, 1 - 0.99d), so the height is zero before and after the divide by w.
    std::memcpy(r[12], inv, sizeof inv);
    if (spot) {
        r[kDeferredShadowKindRegister][0] = 2.0f;
        r[kDeferredShadowKindRegister][1] = 1.0f;
        // The registers are addressed as flat floats: b + 12 is three registers further on, and
        // the matrix takes four.
        float* b = r[kDeferredShadowReceiverFirst];
        // As a row vector times matrix, (x, y, z, 1) becomes (0.001x + 0.5, 0.001z + 0.5, 0.0005y
        // + 0.5, 1). World x from -500 to 500 covers 0 to 1, and the floor lands at depth 0.5, in
        // the middle of the map's 0.1 to 0.9.
        const float projection[16] = {0.001f, 0.0f,   0.0f, 0.0f, 0.0f, 0.0f, 0.0005f, 0.0f,
                                      0.0f,   0.001f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f,    1.0f};
        std::memcpy(b + 12, projection, sizeof projection);
    }
}

enum Kind { kPoint, kShadowedSpot, kCombine };

void BM_DeferredLightPicture(benchmark::State& state) {
    // Built on the first call, before the timed loop, and shared by all the runs.
    static Scene scene;
    const Kind kind = Kind(state.range(0));
    const bool lanes = state.range(1) != 0;
    // Both switches outlast this run, so their former values are kept and put back at the end.
    const bool wasLanes = setDeferredLightLanes(lanes), wasWide = setShadowReceiverWideLanes(lanes);
    const PixelProgram* program = findPixelProgram(
        kind == kPoint          ? lightDeferredProgram(LightShape::Point)
        : kind == kShadowedSpot ? lightDeferredShadowedProgram(LightShape::Spot, ShadowFilter::Pcf1)
                                : lightCombineProgram(ToneOperator::Exposure));
    static float r[kPixelConstantRegisters][4];
    // Slots beyond the third stay null. The combining pass reads the accumulation picture in slot
    // 0 instead of the normals.
    const Sampler* samplers[kPixelSamplers] = {&scene.samplers[0], &scene.samplers[1],
                                               &scene.samplers[2]};
    if (kind == kCombine) samplers[0] = &scene.samplers[3];
    std::vector<float> colours(kW * 4);
    std::vector<uint8_t> killed(kW);
    uint32_t frame = 0;
    int64_t lit = 0;
    for (auto _ : state) {
        lightConstants(r, frame, kind == kShadowedSpot);
        // Must follow lightConstants, which clears the array and writes registers 12 to 15; this
        // overwrites 12 to 20. With k = 2, c = 1 and frame 5, 8 % 7 = 1 gives 0.02.
        if (kind == kCombine)
            for (int k = 0; k < 9; ++k)
                for (int c = 0; c < 4; ++c) r[12 + k][c] = 0.02f * float((k + c + frame) % 7);
        const ProgramContext ctx{r, nullptr, nullptr, samplers};
        for (uint32_t y = 0; y < kH; ++y) {
            PixelSpan span{};
            span.x = 0, span.y = int32_t(y), span.count = kW;
            span.values[VaryingColor0] = reinterpret_cast<const float(*)[4]>(scene.albedos.data());
            span.values[VaryingTexCoord0 + 1] =
                reinterpret_cast<const float(*)[4]>(scene.normals.data());
            // The flags are reused for each row, so the previous row's kills must be cleared.
            std::memset(killed.data(), 0, kW);
            program->shade(ctx, span, reinterpret_cast<float(*)[4]>(colours.data()), killed.data());
            // The kill flag is tested first because colours is not cleared between rows, and a
            // killed pixel may still hold an older colour. This count is inside the timed loop for
            // both forms.
            for (uint32_t i = 0; i < kW; ++i) lit += !killed[i] && colours[i * 4] > 0.0f;
        }
        ++frame;
    }
    // An item is a pixel: 640 * 360 = 230,400 an iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
    // The share of the pixels some light reached.
    state.counters["lit"] = double(lit) / double(int64_t(state.iterations()) * kW * kH);
    setDeferredLightLanes(wasLanes);
    setShadowReceiverWideLanes(wasWide);
}
// Three kinds times two forms give six runs; the arguments arrive as range(0) and range(1).
BENCHMARK(BM_DeferredLightPicture)
    ->ArgNames({"kind", "lanes"})
    ->ArgsProduct({{kPoint, kShadowedSpot, kCombine}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
