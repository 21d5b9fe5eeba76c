// The depth test that makes its depths from the span's ramp in its lanes (depthRampTestRow and
// its AVX2 form) against the one-pixel test, and the draws that take it against the general
// loops.
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_raster.h"
#if defined(__SSE2__)
#include "os/gpu/gpu_raster_store.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::raster::DepthRun;

// The one-pixel form: the ramp's depth of each pixel, every pixel live, the test and write of
// depthStencil's per-pixel loop; the run of passing pixels counted from the live bytes.
DepthRun onePixelAtATime(std::vector<uint8_t>& row, std::vector<uint8_t>& live, uint32_t n, float z0, float dz,
                         bool strict, bool write, bool greater) {
    DepthRun run{0, n, 0};
    for (uint32_t k = 0; k < n; ++k) {
        const float z = z0 + dz * float(k);
        uint32_t word;
        std::memcpy(&word, row.data() + size_t(k) * 4, 4);
        const uint32_t zq = gpu::raster::quantiseDepth(z, true), stored = word >> 8;
        live[k] = 1;
        const bool pass = greater ? (strict ? zq > stored : zq >= stored) : strict ? zq < stored : zq <= stored;
        if (!pass) {
            live[k] = 0;
            continue;
        }
        if (write && zq != stored) {
            word = zq << 8 | (word & 0xff);
            std::memcpy(row.data() + size_t(k) * 4, &word, 4);
        }
        ++run.passed;
        if (run.first == n) run.first = k;
        run.last = k + 1;
    }
    return run;
}

struct RampCase {
    const char* name;
    float z0, dz;
};

// Every form leaves the depth words, stencil bytes and live bytes (or killed bytes, their
// complement) the one-pixel form leaves, and names the same run, for the less, less-equal,
// greater and greater-equal tests: ramps inside 0..1, crossing 0 and 1, flat, NaN and infinite
// ones; stored depths on each pixel's own, a step either side or anything, and rows stored all
// at one depth (the farthest, the nearest, the ramp's own nearest or farthest rounded depth:
// where a whole row fails, or all but its pixels at that edge); every length from none to more
// than a span's worth (partial groups of eight at the end); nothing past the n pixels read or
// written.
TEST(DepthRampRow, EachFormTestsAndWritesAsTheOnePixelTest) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const RampCase ramps[] = {
        {"inside", 0.25f, 0.0013f},
        {"falling", 0.9f, -0.0021f},
        {"crossing zero", -0.01f, 0.0007f},
        {"crossing one", 0.98f, 0.0009f},
        {"flat", 0.5f, 0.0f},
        {"flat at one", 1.0f, 0.0f},
        {"below zero", -3.0f, 0.0f},
        {"tiny steps", 0.3f, 1e-9f},
        {"NaN start", nan, 0.01f},
        {"NaN step", 0.5f, nan},
        {"infinite start", inf, -0.01f},
        {"infinite step", 0.5f, -inf},
        {"steep", 0.0f, 0.25f},
        {"near zero", 1e-9f, 3e-9f},
        {"below one step", 0.0f, 0.5f / 16777215.0f},
        {"on rounding edges", 100.5f / 16777215.0f, 1.0f / 16777215.0f},
        {"edges near one", 16777200.5f / 16777215.0f, 1.0f / 16777215.0f},
        {"edges near a half", 8388607.5f / 16777215.0f, 0.5f / 16777215.0f},
        {"from zero", 0.0f, 0.0031f},
        {"from negative zero", -0.0f, 0.0017f},
        {"falling to zero", 0.0f, -0.0f},
        {"rising past one", 0.9f, 0.0005f},
    };
    struct DepthTest {
        bool strict, greater;
        const char* name;
    };
    const DepthTest tests[] = {
        {false, false, "less-equal"}, {true, false, "less"}, {false, true, "greater-equal"}, {true, true, "greater"}};
    const bool avx2 = __builtin_cpu_supports("avx2");
    std::mt19937 random(23);
    std::vector<uint32_t> lengths;
    for (uint32_t n = 0; n <= 17; ++n) lengths.push_back(n);
    for (const uint32_t n : {23u, 24u, 31u, 33u, 39u, 40u, 47u, 48u, 100u, 255u, 256u}) lengths.push_back(n);
    for (const RampCase& ramp : ramps)
        for (const uint32_t n : lengths)
            for (const DepthTest& test : tests)
                for (const bool write : {false, true})
                    for (int round = 0; round < 13; ++round) {
                        const bool strict = test.strict, greater = test.greater;
                        SCOPED_TRACE(testing::Message() << ramp.name << ", n " << n << ", " << test.name
                                                        << (write ? ", writing" : "") << ", round " << round);
                        // Eight words and eight live bytes past the n pixels, which nothing may touch.
                        std::vector<uint8_t> row(size_t(n) * 4 + 32), live(n + 8, 7);
                        for (uint8_t& b : row) b = uint8_t(random());
                        // Rounds 6 and 7: each stored depth a step nearer (the pixel fails) but for one pixel
                        // anywhere (the run is that pixel alone) or none. Round 8: each a step farther (every
                        // pixel passes and takes its depth).
                        const uint32_t lone = n ? uint32_t(random() % n) : 0;
                        // Rounds 9 to 12: every pixel stores the farthest depth, the nearest, the least
                        // of the ramp's rounded depths or the greatest.
                        uint32_t least = 0xffffff, most = 0;
                        for (uint32_t k = 0; k < n; ++k) {
                            const uint32_t own = gpu::raster::quantiseDepth(ramp.z0 + ramp.dz * float(k), true);
                            least = std::min(least, own), most = std::max(most, own);
                        }
                        const uint32_t level = round == 9 ? 0xffffff : round == 10 ? 0 : round == 11 ? least : most;
                        for (uint32_t k = 0; k < n; ++k) {
                            const uint32_t own = gpu::raster::quantiseDepth(ramp.z0 + ramp.dz * float(k), true);
                            const uint32_t pick = round == 0                ? 0
                                                  : round == 1              ? 3
                                                  : round == 6 && k == lone ? 0
                                                  : round == 8              ? 1
                                                  : round >= 6              ? 2
                                                                            : random() % 4;
                            uint32_t stored = round >= 9  ? level
                                              : pick == 0 ? own
                                              : pick == 1 ? own + 1
                                              : pick == 2 ? own - 1
                                                          : uint32_t(random());
                            // Round 0: every pixel equal (a redraw of the same triangles).
                            stored &= 0xffffff;
                            const uint32_t word = stored << 8 | (random() & 0xff);
                            std::memcpy(row.data() + size_t(k) * 4, &word, 4);
                            live[k] = uint8_t(random() % 3);  // whatever was there before
                        }
                        std::vector<uint8_t> expectedRow = row, expectedLive = live;
                        const DepthRun expected =
                            onePixelAtATime(expectedRow, expectedLive, n, ramp.z0, ramp.dz, strict, write, greater);
                        // The killed bytes: each of the n live bytes the other way round.
                        std::vector<uint8_t> expectedKilled = expectedLive;
                        for (uint32_t k = 0; k < n; ++k) expectedKilled[k] ^= 1;
                        for (const bool killed : {false, true}) {
                            SCOPED_TRACE(killed ? "killed bytes" : "live bytes");
                            const std::vector<uint8_t>& expectedBytes = killed ? expectedKilled : expectedLive;
                            {
                                std::vector<uint8_t> r = row, l = live;
                                const DepthRun got = gpu::raster::depthRampTestRow(
                                    r.data(), l.data(), n, ramp.z0, ramp.dz, strict, write, killed, greater);
                                EXPECT_EQ(r, expectedRow);
                                EXPECT_EQ(l, expectedBytes);
                                EXPECT_EQ(got.passed, expected.passed);
                                EXPECT_EQ(got.first, expected.first);
                                EXPECT_EQ(got.last, expected.last);
                            }
                            if (!avx2) continue;
                            std::vector<uint8_t> r = row, l = live;
                            const DepthRun got = gpu::raster::depthRampTestRowAvx2(
                                r.data(), l.data(), n, ramp.z0, ramp.dz, strict, write, killed, greater);
                            ASSERT_EQ(r, expectedRow);
                            ASSERT_EQ(l, expectedBytes);
                            ASSERT_EQ(got.passed, expected.passed);
                            ASSERT_EQ(got.first, expected.first);
                            ASSERT_EQ(got.last, expected.last);
                        }
                    }
}

#if defined(__SSE2__)
// The lanes' rounding of depths in single precision (quantiseDepth8) and their test without
// rounding (depthPassLanes8) against quantiseDepth and the comparison of its result, for depths
// one and two floats either side of every rounding edge from 0 to 1 (where z x 16777215 + 0.5 is
// a whole number), a sweep of the floats from 0 to 1 at a step that visits every exponent and
// many mantissas, the smallest floats and the ends; stored depths equal and one either side of
// each rounded depth, and the farthest and nearest.
// The lanes' forms on eight depths at a time, through memory.
__attribute__((target("avx2"))) void roundLanes(const float* z, int32_t* rounded) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rounded), gpu::raster::store::quantiseDepth8(_mm256_loadu_ps(z)));
}
__attribute__((target("avx2"))) uint32_t passLanes(const float* z, const uint32_t* words, bool strict) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    return uint32_t(_mm256_movemask_ps(gpu::raster::store::depthPassLanes8(_mm256_loadu_ps(z), w, strict)));
}

TEST(DepthRampLanes, RoundAndTestAsQuantiseDepth) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    uint64_t checked = 0;
    uint32_t fill = 0;
    float batch[8];
    // Eight depths at a time (the last batch filled with 1).
    const auto check = [&](float depth) {
        batch[fill++] = depth;
        if (fill < 8) return !testing::Test::HasFailure();
        fill = 0;
        int32_t rounded[8];
        roundLanes(batch, rounded);
        uint32_t expected[8];
        for (int k = 0; k < 8; ++k) {
            expected[k] = gpu::raster::quantiseDepth(batch[k], true);
            if (uint32_t(rounded[k]) != expected[k]) {
                ADD_FAILURE() << "depth " << batch[k] << " rounds to " << rounded[k] << ", not " << expected[k];
                return false;
            }
        }
        for (const int offset : {-1, 0, 1, 2, 3}) {
            // Offsets 2 and 3: the farthest and nearest stored depths; stencil bytes of every kind.
            uint32_t words[8];
            for (int k = 0; k < 8; ++k) {
                const int64_t s = offset == 2 ? 0xffffff : offset == 3 ? 0 : int64_t(expected[k]) + offset;
                words[k] = uint32_t(std::clamp<int64_t>(s, 0, 0xffffff)) << 8 | ((checked + uint32_t(k)) * 37 & 0xff);
            }
            for (const bool strict : {false, true}) {
                const uint32_t pass = passLanes(batch, words, strict);
                for (int k = 0; k < 8; ++k, ++checked) {
                    const uint32_t stored = words[k] >> 8;
                    const bool want = strict ? expected[k] < stored : expected[k] <= stored;
                    if (bool(pass >> k & 1) != want) {
                        ADD_FAILURE() << "depth " << batch[k] << " (rounded " << expected[k] << ") against " << stored
                                      << (strict ? " (less)" : " (less-equal)") << ": " << !want;
                        return false;
                    }
                }
            }
        }
        return true;
    };
    for (const float z : {0.0f, 1.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                          0.99999994f, 0.5f, 0.49999997f, 0.50000006f})
        check(z);
    for (const float edge : {0.5f / 16777215.0f, 1.0f / 16777216.0f, 1.0f / 33554432.0f, 1.0f / 536870912.0f}) {
        float z = edge;
        for (int k = 0; k < 6; ++k, z = std::nextafter(z, 0.0f)) check(z);
    }
    for (uint32_t k = 0; k < 16777215u; ++k) {
        const float edge = float((double(k) + 0.5) / 16777215.0);
        const float below = std::nextafter(edge, 0.0f), above = std::nextafter(edge, 1.0f);
        if (!check(below) || !check(edge) || !check(std::min(above, 1.0f))) return;
    }
    for (uint32_t bits = 0; bits <= 0x3f800000u; bits += 4099) {
        float z;
        std::memcpy(&z, &bits, 4);
        if (!check(z)) return;
    }
    while (fill) check(1.0f);
    // Every rounding edge was visited (three depths each, ten tests of each).
    EXPECT_GT(checked, uint64_t(16777215) * 3 * 10);
}
#endif

// A colour program that reads only the pixels that passed the depth test (the draws that test
// each span's depth before its varyings).
class PassedOnlyColourPS final : public gpu::PixelProgram {
public:
    uint32_t inputMask() const override { return gpu::varyingBit(gpu::VaryingColor0); }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        std::memcpy(colours, span.values[gpu::VaryingColor0], sizeof(float) * 4 * span.count);
    }
    bool readsPassedPixelsOnly() const override { return true; }
};

struct DepthScene {
    std::vector<gpu::Rgba8> colours;
    std::vector<uint32_t> depths;
};

// Overlapping sloped triangles wider than a span, drawn at odd offsets through the depth test
// (less, less-equal, greater or greater-equal, writing or not), then again at the same depths (a
// receiver pass): the picture and the depth words.
DepthScene drawDepthScene(bool shortcuts, bool passedOnly, gpu::Compare func, bool write, bool perspective) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    constexpr uint32_t kWidth = 300, kHeight = 24;
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(kWidth, kHeight, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    EXPECT_EQ(d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer | gpu::ClearStencil, 0xFF203040, 0.75f, 0x5a),
              gpu::kOk);
    std::shared_ptr<const gpu::PixelProgram> program;
    if (passedOnly)
        program = std::make_shared<PassedOnlyColourPS>();
    else
        program = std::make_shared<gpu::test::ColourPS>();
    gpu::test::Drawer draw(*d, program);
    d->setRenderState(RenderState::ZEnable, 1);
    d->setRenderState(RenderState::ZWriteEnable, write ? 1 : 0);
    d->setRenderState(RenderState::ZFunc, uint32_t(func));
    auto at = [&](float x, float y, uint32_t colour, float z) {
        gpu::test::Vertex v = draw.at(x, y, colour, 0, 0, z);
        const float w = perspective ? 1.0f + x / 100.0f : 1.0f;
        v.x *= w, v.y *= w, v.z *= w, v.w = w;
        return v;
    };
    struct Tri {
        float x0, y0, z0, x1, y1, z1, x2, y2, z2;
        uint32_t colour;
    };
    const Tri tris[] = {
        {-3.3f, 0.2f, 0.9f, 297.7f, 3.1f, 0.1f, 5.1f, 23.9f, 0.6f, 0xFF80FF40},
        {301.5f, 1.0f, 0.95f, 2.25f, 12.5f, 0.2f, 280.0f, 23.5f, 0.4f, 0xFFFF4080},
        {40.5f, -2.0f, 0.75f, 260.3f, 10.0f, 0.75f, 90.0f, 26.0f, 0.75f, 0xFF4080FF},  // on the clear depth
        {10.1f, 6.6f, -0.2f, 250.0f, 8.0f, 1.3f, 120.0f, 22.2f, 0.5f, 0xFFFFFFFF},     // out of 0..1
    };
    for (int pass = 0; pass < 2; ++pass)
        for (const Tri& t : tris) {
            const uint32_t colour = pass ? t.colour ^ 0x00FFFFFF : t.colour;
            draw.draw(PrimitiveType::TriangleList,
                      {at(t.x0, t.y0, colour, t.z0), at(t.x1, t.y1, colour, t.z1), at(t.x2, t.y2, colour, t.z2)}, 1);
        }
    gpu::raster::setExactShortcuts(before);
    DepthScene scene;
    scene.colours = gpu::test::pixelsOf(*d->getBackBuffer());
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) scene.depths.push_back(depth->depthAt(x, y) << 8 | depth->stencilAt(x, y));
    return scene;
}

// Draws whose depth decides alone which pixels are shaded (the depth-first spans and those of
// programs that read only the passing pixels) write the general loops' pixels and depth words.
TEST(DepthRampRow, DepthFirstDrawsWriteTheGeneralLoopsPixelsAndDepths) {
    for (const bool passedOnly : {false, true})
        for (const gpu::Compare func :
             {gpu::Compare::LessEqual, gpu::Compare::Less, gpu::Compare::GreaterEqual, gpu::Compare::Greater})
            for (const bool write : {false, true})
                for (const bool perspective : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << (passedOnly ? "passed only" : "depth first") << ", depth test " << uint32_t(func)
                                 << (write ? ", writing" : "") << (perspective ? ", perspective" : ""));
                    const DepthScene fast = drawDepthScene(true, passedOnly, func, write, perspective);
                    const DepthScene general = drawDepthScene(false, passedOnly, func, write, perspective);
                    EXPECT_EQ(fast.depths, general.depths);
                    ASSERT_EQ(fast.colours.size(), general.colours.size());
                    uint32_t differing = 0, drawn = 0;
                    for (size_t i = 0; i < fast.colours.size(); ++i) {
                        const gpu::Rgba8 a = fast.colours[i], b = general.colours[i];
                        differing += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
                        drawn += !(a.r == 0x20 && a.g == 0x30 && a.b == 0x40);  // not the clear colour
                    }
                    EXPECT_EQ(differing, 0u);
                    // The scene draws something: the test is not of two empty pictures (fewer of its
                    // pixels lie behind the clear depth than in front of it).
                    const bool greater = func == gpu::Compare::GreaterEqual || func == gpu::Compare::Greater;
                    EXPECT_GT(drawn, greater ? 500u : 1000u);
                }
}

}  // namespace
