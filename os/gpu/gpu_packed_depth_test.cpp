// The pixel's clip position that the device gives pixel programs (VaryingClipPosition) and the
// packed-depth form of a surface program: the depth a readable depth texture stores, with the
// surface's alpha for the device's alpha test.
#include "os/gpu/gpu_packed_depth.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_material_programs.h"
#include "os/gpu/gpu_model_programs.h"

namespace packed_depth_test {

using gpu::Rgba8;

// Red: the pixel's depth z / w from its clip position; green: its x / w mapped to 0..1; blue:
// TEXCOORD0.x.
class ClipPositionPS final : public gpu::PixelProgram {
public:
    uint32_t inputMask() const override {
        return gpu::varyingBit(gpu::VaryingClipPosition) | gpu::varyingBit(gpu::VaryingTexCoord0);
    }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* clip = span.values[gpu::VaryingClipPosition][i];
            colours[i][0] = gpu::clipDepth(clip);
            colours[i][1] = (clip[0] / clip[3] + 1.0f) * 0.5f;
            colours[i][2] = span.values[gpu::VaryingTexCoord0][i][0];
            colours[i][3] = 1.0f;
        }
    }
};

// COLOR0 as it is: its alpha the one the packed-depth form keeps.
class VertexColourPS final : public gpu::PixelProgram {
public:
    uint32_t inputMask() const override { return gpu::varyingBit(gpu::VaryingColor0); }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        std::memcpy(colours, span.values[gpu::VaryingColor0], sizeof(float) * 4 * span.count);
    }
};

uint32_t packedAt(const Rgba8& p) {
    return uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
}

TEST(ClipPositionVarying, PixelsReadTheClipPositionTheVertexProgramLeavesUnwritten) {
    auto d = gpu::test::makeDevice(40, 8);
    gpu::test::Drawer draw(*d, std::make_shared<ClipPositionPS>());
    d->clear(0, nullptr, gpu::ClearTarget, 0, 1.0f, 0);
    // A band whose clip z runs from 0.2 w to 0.8 w left to right, w = 2 everywhere.
    auto v = [&](float x, float y, float z) {
        gpu::test::Vertex p = draw.at(x, y, 0xFFFFFFFF, 0.5f, 0.0f, z);
        p.x *= 2.0f;
        p.y *= 2.0f;
        p.z *= 2.0f;
        p.w = 2.0f;
        return p;
    };
    ASSERT_EQ(draw.draw(gpu::PrimitiveType::TriangleStrip,
                        {v(0, 0, 0.2f), v(40, 0, 0.8f), v(0, 8, 0.2f), v(40, 8, 0.8f)}, 2),
              gpu::kOk);
    const std::vector<Rgba8> px = gpu::test::pixelsOf(*d->getBackBuffer());
    for (uint32_t x = 0; x < 40; ++x) {
        // Pixel x is shaded at the target point x: depth 0.2 + 0.6 x / 40.
        const float want = 0.2f + 0.6f * float(x) / 40.0f;
        const Rgba8 p = px[4 * 40 + x];
        EXPECT_NEAR(p.r / 255.0f, want, 1.0f / 255.0f) << x;
        EXPECT_NEAR(p.g / 255.0f, float(x) / 40.0f, 1.0f / 255.0f) << x;
        EXPECT_NEAR(p.b, 128, 1) << x;  // TEXCOORD0 as the vertex program wrote it
    }
}

TEST(ClipPositionVarying, PointSpritesReplaceTheTextureCoordinatesButNotTheClipPosition) {
    auto d = gpu::test::makeDevice(16, 16);
    gpu::test::Drawer draw(*d, std::make_shared<ClipPositionPS>());
    d->clear(0, nullptr, gpu::ClearTarget, 0, 1.0f, 0);
    d->setRenderState(gpu::RenderState::PointSpriteEnable, 1);
    const float size = 8.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &size, 4);
    d->setRenderState(gpu::RenderState::PointSize, bits);
    ASSERT_EQ(
        draw.draw(gpu::PrimitiveType::PointList, {draw.at(8, 8, 0xFFFFFFFF, 0.5f, 0.0f, 0.25f)}, 1),
        gpu::kOk);
    const std::vector<Rgba8> px = gpu::test::pixelsOf(*d->getBackBuffer());
    // The sprite's pixels: its centre's clip position everywhere (depth 0.25, x at the middle of
    // the target), TEXCOORD0.x from 0 at its left to 1 at its right.
    const Rgba8 left = px[8 * 16 + 5], right = px[8 * 16 + 10];
    for (const Rgba8& p : {left, right}) {
        EXPECT_NEAR(p.r / 255.0f, 0.25f, 1.0f / 255.0f);
        EXPECT_NEAR(p.g / 255.0f, 0.5f, 1.0f / 255.0f);
    }
    EXPECT_LT(left.b + 100, right.b);
}

// A quad of four alphas (one a quarter, left to right) at depth 0.375, alpha tested: the packed
// depth where the test keeps the surface's alpha, the clear elsewhere.
TEST(PackedDepthOf, WritesThePackedDepthWhereTheSurfaceAlphaPassesTheTest) {
    struct Case {
        const char* name;
        bool test;
        gpu::Compare compare;
        uint32_t reference;
        bool kept[4];  // alphas 0xFF, 0xC0, 0x40, 0x00
    } cases[] = {
        {"greater 127", true, gpu::Compare::Greater, 127, {true, true, false, false}},
        {"less 100", true, gpu::Compare::Less, 100, {false, false, true, true}},
        {"no test", false, gpu::Compare::Always, 0, {true, true, true, true}},
    };
    constexpr uint32_t kAlphas[4] = {0xFF, 0xC0, 0x40, 0x00};
    for (const Case& c : cases) {
        auto d = gpu::test::makeDevice(32, 4);
        gpu::test::Drawer draw(*d, std::make_shared<gpu::PackedDepthOf<VertexColourPS>>());
        d->clear(0, nullptr, gpu::ClearTarget, 0xFFFFFFFF, 1.0f, 0);
        d->setRenderState(gpu::RenderState::AlphaTestEnable, c.test ? 1 : 0);
        d->setRenderState(gpu::RenderState::AlphaFunc, uint32_t(c.compare));
        d->setRenderState(gpu::RenderState::AlphaRef, c.reference);
        for (uint32_t k = 0; k < 4; ++k)
            // A bright colour: as depth it would read far from the quad's.
            ASSERT_EQ(
                draw.rect(8.0f * k, 0, 8.0f * (k + 1), 4, kAlphas[k] << 24 | 0xE0A040, 0.375f),
                gpu::kOk);
        const std::vector<Rgba8> px = gpu::test::pixelsOf(*d->getBackBuffer());
        float packed[4];
        gpu::packDepth(0.375f, packed);
        const uint32_t want = uint32_t(std::lround(packed[0] * 255)) << 16 |
                              uint32_t(std::lround(packed[1] * 255)) << 8 |
                              uint32_t(std::lround(packed[2] * 255));
        for (uint32_t x = 0; x < 32; ++x) {
            const Rgba8 p = px[2 * 32 + x];
            if (c.kept[x / 8]) {
                EXPECT_EQ(packedAt(p), want) << c.name << " " << x;
                EXPECT_EQ(p.a, kAlphas[x / 8]) << c.name << " " << x;
            } else {
                EXPECT_EQ(packedAt(p), 0xFFFFFFu) << c.name << " " << x;
            }
        }
    }
}

// The materials' packed-depth form keeps the alpha of every material colour program and of the
// sky (the albedo's), whatever the light, the normal and the position.
TEST(PackedDepthOf, TheMaterialFormKeepsEachMaterialsAlpha) {
    const gpu::PixelProgram* depth = gpu::findPixelProgram(gpu::kPackedDepthMaterialPS);
    ASSERT_NE(depth, nullptr);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), wide(-50.0f, 50.0f);
    constexpr uint32_t kCount = 16;
    float values[gpu::kVaryingCount][kCount][4];
    float constants[gpu::kPixelConstantRegisters][4] = {};
    for (auto& c : constants)
        for (float& v : c) v = unit(random);
    for (auto& varying : values)
        for (auto& v : varying)
            for (float& x : v) x = wide(random);
    for (uint32_t i = 0; i < kCount; ++i) {
        for (float& x : values[gpu::VaryingColor0][i]) x = unit(random);
        // Clip z / w within 0..1.
        values[gpu::VaryingClipPosition][i][3] = 10.0f + unit(random) * 100.0f;
        values[gpu::VaryingClipPosition][i][2] =
            unit(random) * values[gpu::VaryingClipPosition][i][3];
    }
    gpu::PixelSpan span{};
    span.x = 3;
    span.y = 5;
    span.count = kCount;
    for (uint32_t v = 0; v < gpu::kVaryingCount; ++v) span.values[v] = values[v];
    const gpu::ProgramContext ctx{constants, nullptr, nullptr, nullptr};
    float got[kCount][4];
    uint8_t killed[kCount] = {};
    depth->shade(ctx, span, got, killed);
    for (const std::string_view name :
         {gpu::kMaterialStdPS, gpu::kMaterialStdDMPS, gpu::kMaterialStdPNPS, gpu::kMaterialStdEstPS,
          gpu::kMaterialConstantPS, gpu::kMaterialSSSPS, gpu::kModelSkyPS}) {
        const gpu::PixelProgram* colour = gpu::findPixelProgram(name);
        ASSERT_NE(colour, nullptr) << name;
        EXPECT_EQ(depth->inputMask() & ~colour->inputMask(),
                  gpu::varyingBit(gpu::VaryingClipPosition))
            << name;
        float want[kCount][4];
        colour->shade(ctx, span, want, killed);
        for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(got[i][3], want[i][3]) << name << " " << i;
    }
    for (uint32_t i = 0; i < kCount; ++i) {
        const float* clip = values[gpu::VaryingClipPosition][i];
        float packed[4];
        gpu::packDepth(clip[2] / clip[3], packed);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(got[i][k], packed[k]) << i;
        EXPECT_EQ(killed[i], 0) << i;
    }
}

// The run form (eight lanes where the processor has AVX2) against the per-pixel form, bit for
// bit: edge depths (0, 1, just inside, halfway between two steps, NaN, infinities, w at and
// below the smallest w that counts, negative w) and random clip positions, at every run length
// from 0 to 70 so that each lane and each tail position meets each case; alpha kept or set.
TEST(PackedDepthRun, EqualsThePerPixelPackingBitForBit) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = 1.1920929e-7f;
    std::vector<std::array<float, 2>> zw = {
        {0.0f, 1.0f},        {1.0f, 1.0f},         {-0.0f, 1.0f},       {0.5f, 1.0f},
        {-0.5f, 1.0f},       {2.0f, 1.0f},         {nan, 1.0f},         {0.5f, nan},
        {inf, 1.0f},         {-inf, 1.0f},         {1.0f, tiny},        {1.0f, std::nextafter(tiny, 0.0f)},
        {1.0f, -tiny},       {-0.25f, -0.5f},      {0.3f, 0.0f},        {0.3f, -0.0f},
        {1.0f, inf},         {inf, inf},           {0.99999994f, 1.0f}, {5.9604645e-8f, 1.0f},
    };
    // Depths at and next to the halves between steps of 1 / 16777215.
    for (uint32_t e : {0u, 1u, 2u, 1000u, 8388607u, 8388608u, 16777213u, 16777214u}) {
        const float h = (float(e) + 0.5f) / 16777215.0f;
        for (float d : {h, std::nextafter(h, 0.0f), std::nextafter(h, 1.0f)}) zw.push_back({d, 1.0f});
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(-2.0f, 2.0f);
    for (int i = 0; i < 400; ++i) zw.push_back({any(rng), any(rng)});
    auto bitsOf = [](const float* c) {
        std::array<uint32_t, 4> b;
        std::memcpy(b.data(), c, 16);
        return b;
    };
    for (const bool keepAlpha : {false, true})
        for (uint32_t n = 0; n <= 70; ++n)
            for (size_t start = 0; start < zw.size(); start += 13) {
                std::vector<std::array<float, 4>> clip(n), got(n), want(n);
                for (uint32_t i = 0; i < n; ++i) {
                    const auto& c = zw[(start + i) % zw.size()];
                    clip[i] = {0.25f, -0.75f, c[0], c[1]};
                    got[i] = want[i] = {9.0f, 9.0f, 9.0f, 0.125f * float(i % 8)};
                    const float alpha = want[i][3];
                    gpu::packDepth(gpu::clipDepth(clip[i].data()), want[i].data());
                    if (keepAlpha) want[i][3] = alpha;
                }
                gpu::packClipDepths(reinterpret_cast<const float(*)[4]>(clip.data()), n,
                                    reinterpret_cast<float(*)[4]>(got.data()), keepAlpha);
                for (uint32_t i = 0; i < n; ++i)
                    ASSERT_EQ(bitsOf(got[i].data()), bitsOf(want[i].data()))
                        << "n " << n << " pixel " << i << " z " << clip[i][2] << " w " << clip[i][3];
            }
}

// COLOR0 as it is, saying so: the packed-depth form takes only its alpha.
class SaysColour0PS final : public gpu::PixelProgram {
public:
    static constexpr bool kColourIsColor0 = true;
    uint32_t inputMask() const override { return gpu::varyingBit(gpu::VaryingColor0); }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        std::memcpy(colours, span.values[gpu::VaryingColor0], sizeof(float) * 4 * span.count);
    }
};

// The packed-depth form of a program that says its colour is COLOR0 writes what the form of
// one that shades COLOR0 writes, byte for byte, and kills the same (no) pixels, over spans of
// every length up to 40 with random colours and clip positions.
TEST(PackedDepthOf, TakingOnlyTheAlphaOfColour0EqualsShadingIt) {
    const gpu::PackedDepthOf<VertexColourPS> shaded;
    const gpu::PackedDepthOf<SaysColour0PS> taken;
    EXPECT_EQ(shaded.inputMask(), taken.inputMask());
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> any(-1.5f, 1.5f);
    for (uint32_t n = 1; n <= 40; ++n) {
        std::vector<std::array<float, 4>> colour0(n), clip(n), a(n), b(n);
        for (uint32_t i = 0; i < n; ++i) {
            colour0[i] = {any(rng), any(rng), any(rng), any(rng)};
            clip[i] = {any(rng), any(rng), any(rng), any(rng) + 2.0f};
            a[i] = {7.0f, 7.0f, 7.0f, 7.0f};
            b[i] = {-3.0f, -3.0f, -3.0f, -3.0f};
        }
        gpu::PixelSpan span{};
        span.count = n;
        span.values[gpu::VaryingColor0] = reinterpret_cast<const float(*)[4]>(colour0.data());
        span.values[gpu::VaryingClipPosition] = reinterpret_cast<const float(*)[4]>(clip.data());
        std::vector<uint8_t> killedA(n, 0), killedB(n, 0);
        const gpu::ProgramContext ctx{};
        shaded.shade(ctx, span, reinterpret_cast<float(*)[4]>(a.data()), killedA.data());
        taken.shade(ctx, span, reinterpret_cast<float(*)[4]>(b.data()), killedB.data());
        ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * 4 * n), 0) << n;
        EXPECT_EQ(killedA, killedB) << n;
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(a[i][3], colour0[i][3]) << i;
    }
}

}  // namespace packed_depth_test

namespace packed_depth_test {

// The COLOR0 form shades a run from its varyings' steps: each pixel's colour equals, bit for bit,
// what shade gives for the values the run describes ((at + step x float(first + i)) x w[i], or
// without w when affine), over runs of every length up to 40 at several first pixels, with
// perspective and without, clip w near zero and on both sides of it, and depths outside 0..1.
TEST(PackedDepthOf, ShadingARunFromItsStepsEqualsShadingItsValues) {
    const gpu::PackedDepthOf<SaysColour0PS> program;
    ASSERT_TRUE(program.readsPassedPixelsOnly());
    EXPECT_FALSE((gpu::PackedDepthOf<VertexColourPS>().readsPassedPixelsOnly()));
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "runs are shaded from steps with AVX2 only";
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> any(-1.0f, 1.0f), weight(0.2f, 3.0f);
    const gpu::ProgramContext ctx{};
    for (const bool perspective : {true, false})
        for (uint32_t n = 0; n <= 40; ++n)
            for (const uint32_t first : {0u, 3u, 17u, 250u}) {
                gpu::PixelRun run{};
                run.x = int32_t(first) + 9;
                run.y = 4;
                run.first = first;
                run.count = n;
                run.perspective = perspective;
                for (int c = 0; c < 4; ++c) {
                    run.at[gpu::VaryingClipPosition][c] = any(rng) * 2.0f;
                    run.step[gpu::VaryingClipPosition][c] = any(rng) * 0.05f;
                    run.at[gpu::VaryingColor0][c] = any(rng);
                    run.step[gpu::VaryingColor0][c] = any(rng) * 0.01f;
                }
                // Some runs cross w = 0 (the far plane's packed depth where |w| is tiny).
                if (n % 3 == 0) run.at[gpu::VaryingClipPosition][3] = 1e-7f;
                std::vector<float> w(n + 4, 0.0f);
                for (uint32_t i = 0; i < n; ++i) w[i] = weight(rng);
                run.w = w.data();
                // The values the run describes, pixel by pixel.
                std::vector<std::array<float, 4>> clip(n), colour0(n);
                for (uint32_t i = 0; i < n; ++i)
                    for (int c = 0; c < 4; ++c) {
                        const float k = float(first + i);
                        float v = run.at[gpu::VaryingClipPosition][c] + run.step[gpu::VaryingClipPosition][c] * k;
                        float a = run.at[gpu::VaryingColor0][c] + run.step[gpu::VaryingColor0][c] * k;
                        if (perspective) {
                            v *= w[i];
                            a *= w[i];
                        }
                        clip[i][c] = v;
                        colour0[i][c] = a;
                    }
                gpu::PixelSpan span{};
                span.x = run.x;
                span.y = run.y;
                span.count = n;
                span.values[gpu::VaryingColor0] = reinterpret_cast<const float(*)[4]>(colour0.data());
                span.values[gpu::VaryingClipPosition] = reinterpret_cast<const float(*)[4]>(clip.data());
                // A guard past the run: nothing beyond its pixels is written.
                std::vector<std::array<float, 4>> want(n + 1, {5.0f, 5.0f, 5.0f, 5.0f}), got = want;
                std::vector<uint8_t> killedWant(n, 0), killedGot(n, 0);
                program.shade(ctx, span, reinterpret_cast<float(*)[4]>(want.data()), killedWant.data());
                ASSERT_TRUE(program.shadeRun(ctx, run, reinterpret_cast<float(*)[4]>(got.data()), killedGot.data()));
                ASSERT_EQ(std::memcmp(want.data(), got.data(), sizeof(float) * 4 * (n + 1)), 0)
                    << "n " << n << " first " << first << " perspective " << perspective;
                EXPECT_EQ(killedWant, killedGot);
            }
}

// A run whose COLOR0 the device scales is left to shade (declined, nothing written).
TEST(PackedDepthOf, DeclinesARunWithAColourScale) {
    const gpu::PackedDepthOf<SaysColour0PS> program;
    const float scale[4] = {0.5f, 0.5f, 0.5f, 0.5f}, w[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    gpu::PixelRun run{};
    run.count = 4;
    run.w = w;
    run.colourScale = scale;
    std::array<float, 4> colours[4];
    for (auto& c : colours) c = {9.0f, 9.0f, 9.0f, 9.0f};
    uint8_t killed[4] = {};
    EXPECT_FALSE(program.shadeRun(gpu::ProgramContext{}, run, reinterpret_cast<float(*)[4]>(colours), killed));
    for (const auto& c : colours) EXPECT_EQ(c[0], 9.0f);
}

}  // namespace packed_depth_test
