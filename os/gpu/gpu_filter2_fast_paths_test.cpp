// The fast forms of the second screen-filter family's programs against their general per-pixel
// forms on random pictures: the chromatic-aberration reads straight from 8-bit texels against
// chromaticTexel with the sampler's reads, the light-shaft composites' whole rectangles against
// their spans, and edge smoothing without depths against edgeAntiAliasTexel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "os/gpu/gpu_filter2_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_surface.h"

namespace {

// Finds the program by its table name, so the tests shade through the same entry the table hands
// out. Null for an unknown name, which callers must check before shading.
const gpu::PixelProgram* filter2Program(std::string_view name) {
    for (const gpu::BuiltinProgram& p : gpu::filter2Programs())
        if (p.name == name) return p.pixel();
    return nullptr;
}

// A picture of random texels with smooth and hard-edged patches.
std::unique_ptr<gpu::Texture2D> randomPicture(uint32_t w, uint32_t h, gpu::Format format, uint32_t seed,
                                              bool opaque = false) {
    // The generator's sequence is fixed by the C++ standard, so a seed names the same picture on
    // every run and a failing pixel can be reproduced.
    std::mt19937 rng(seed);
    auto texture = gpu::Texture2D::create(w, h, 1, format);
    if (!texture) return nullptr;
    gpu::LockedRect locked{};
    if (!texture->lockRect(0, &locked, nullptr)) return nullptr;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t v = rng();
            // Tiles of 6 x 4 texels on every third diagonal get a ramp instead of noise: texel (1,
            // 0) becomes 29 * 0x010101 with full alpha, 0xFF1D1D1D. Once the sum passes 255 the
            // product carries between bytes and the ramp is no longer grey.
            if ((x / 6 + y / 4) % 3 == 0) v = (x * 29 + y * 13) * 0x010101u | 0xFF000000u;
            if (opaque) v |= 0xFF000000u;
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch + x * 4, &v, 4);
        }
    texture->unlockRect(0);
    return texture;
}

// The span of row y of a target of `width` pixels showing the texture `scale` pixels a texel.
struct SpanRow {
    // Four floats a pixel, of which only the first two are set. The span points into this buffer,
    // so the SpanRow must outlive the shade call, and a copy's span would still point at the
    // original's buffer.
    std::vector<float> uv;
    gpu::PixelSpan span{};
    SpanRow(uint32_t width, uint32_t y, float du, float dv, float u0, float v0) : uv(size_t(width) * 4, 0.0f) {
        for (uint32_t x = 0; x < width; ++x) {
            // Computed from the pixel's index rather than by adding du each time, so rounding does
            // not build up along the row.
            uv[x * 4 + 0] = u0 + du * float(x);
            uv[x * 4 + 1] = v0 + dv * float(y);
        }
        span.x = 0;
        span.y = int32_t(y);
        span.count = width;
        span.values[gpu::VaryingTexCoord0] = reinterpret_cast<const float(*)[4]>(uv.data());
        span.ddx[gpu::VaryingTexCoord0][0] = du;
        span.ddy[gpu::VaryingTexCoord0][1] = dv;
    }
};

struct AberrationCase {
    const char* what;
    uint32_t texW, texH, width, height;  // picture; target (the texture stretched over it)
    float sx, cx, cy, separation;        // field scale, centre, red's separation (green 0.67, blue 0.33 of it)
    gpu::Format format;
    gpu::TextureFilter filter;
    gpu::TextureAddress address;
    // Lets a format that has alpha reach the AVX2 shortcut that answers alpha 1 without blending
    // when every texel of its window has alpha 255.
    bool opaque = false;  // every texel's alpha 255
};

TEST(ChromaticPlainReads, MatchTheSamplersReadsPixelByPixel) {
    using F = gpu::Format;
    using TF = gpu::TextureFilter;
    using A = gpu::TextureAddress;
    // The widths exercise each loop of the plain reads. With AVX2, 70 pixels are shaded as 64 in
    // eights, 4 in one SSE2 step and 2 by the scalar loop. A coordinate at or past 1e6 is refused
    // both by the plain reads and by the texel block, which leaves the sampler itself to do the
    // reading.
    const AberrationCase cases[] = {
        {"the viewer's kind: centred, drawn in", 96, 64, 96, 64, 1.0f, 0.5f, 0.5f, -2.5f, F::A8R8G8B8, TF::Linear, A::Clamp},
        {"pushed out, off-centre, a width not a multiple of four", 70, 50, 70, 50, 1.0f, 0.3f, 0.6f, 3.0f, F::A8R8G8B8,
         TF::Linear, A::Clamp},
        {"a picture without alpha, magnified", 40, 30, 123, 91, 1.0f, 0.5f, 0.5f, -4.0f, F::X8R8G8B8, TF::Linear,
         A::Clamp},
        {"a wide field: reads far outside the picture, edges repeated", 64, 48, 64, 48, 3.0f, 1.5f, 1.5f, -6.0f,
         F::A8R8G8B8, TF::Linear, A::Clamp},
        {"no shift (field scale 0)", 32, 32, 37, 29, 0.0f, 0.0f, 0.0f, 2.0f, F::A8R8G8B8, TF::Linear, A::Clamp},
        {"an opaque picture with alpha", 90, 60, 90, 60, 1.0f, 0.5f, 0.5f, -2.5f, F::A8R8G8B8, TF::Linear, A::Clamp,
         true},
        {"reads past 1e6: left to the general reads", 32, 32, 40, 30, 1.0f, 0.5f, 0.5f, -4e9f, F::A8R8G8B8, TF::Linear,
         A::Clamp},
    };
    const gpu::PixelProgram* program = filter2Program(gpu::kCaFinalPS);
    ASSERT_NE(program, nullptr);
    uint32_t seed = 5;
    for (const AberrationCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto texture = randomPicture(c.texW, c.texH, c.format, seed++, c.opaque);
        ASSERT_TRUE(texture);
        gpu::SamplerState state;
        state.addressU = state.addressV = c.address;
        state.magFilter = state.minFilter = c.filter;
        gpu::Sampler sampler;
        sampler.bind(texture.get(), state);
        const gpu::Sampler* samplers[3] = {&sampler, nullptr, nullptr};
        // The registers in order: field scale and centre, the three channels' separations, then
        // softness. Softness must stay 0, since any value above it turns the plain reads off and
        // another path would be compared.
        float constants[4][4] = {{c.sx, c.sx, c.cx, c.cy},
                                 {c.separation, c.separation * 0.67f, c.separation * 0.33f, 0.0f},
                                 {0.0f, 0.0f, 0.0f, 0.0f}};
        const gpu::ProgramContext ctx{constants, nullptr, nullptr, samplers};
        const float tw = float(c.texW), th = float(c.texH);
        // The general read: the sampler's bilinear read, clamped to the picture.
        auto read = [&](float u, float v, float* out, int) {
            // Clamping the coordinate gives the same result as repeating edge texels: at u = 0 the
            // bilinear position is -0.5, halfway between texels -1 and 0, and both resolve to
            // texel 0.
            u = std::clamp(u, 0.0f, 1.0f);
            v = std::clamp(v, 0.0f, 1.0f);
            // Fills all four channels whichever one is asked for, as the program's own fallback
            // read does.
            sampler.sample2D(u, v, 0.0f, out);
        };
        const float du = 1.0f / float(c.width), dv = 1.0f / float(c.height);
        std::vector<float> fast(size_t(c.width) * 4);
        std::vector<uint8_t> killed(c.width, 0);
        // Guards against a test that passes because nothing was shifted: in the first case more
        // than 307 of the 6144 pixels must show a red value over one 8-bit step from the unshifted
        // read.
        uint32_t moved = 0;
        for (uint32_t y = 0; y < c.height; ++y) {
            // Starts half a pixel in, at the pixel centres. Where the target has the picture's
            // size, these are texel centres too, so the unshifted read returns the texel itself.
            SpanRow row(c.width, y, du, dv, 0.5f * du, 0.5f * dv);
            program->shade(ctx, row.span, reinterpret_cast<float(*)[4]>(fast.data()), killed.data());
            for (uint32_t x = 0; x < c.width; ++x) {
                float ref[4], plain[4];
                // Takes the very coordinates the span holds, so a difference can only come from
                // the shading and not from how the coordinates were rounded.
                gpu::chromaticTexel(read, row.uv[x * 4], row.uv[x * 4 + 1], tw, th, constants[0], constants[1],
                                    constants[2], ref);
                read(row.uv[x * 4], row.uv[x * 4 + 1], plain, -1);
                if (std::fabs(ref[0] - plain[0]) > 1.0f / 255.0f) ++moved;
                for (int k = 0; k < 4; ++k) {
                    const double d = std::fabs(double(fast[x * 4 + k]) - ref[k]);
                    // One 8-bit step is about 0.0039, some 390 times this tolerance, which only
                    // leaves room for rounding differences between the sampler and the table
                    // reads.
                    ASSERT_LE(d, 1e-5) << "pixel " << x << ", " << y << " channel " << k;
                }
            }
        }
        // The fringes move the red channel off the unshifted picture (none without a field).
        if (c.sx != 0.0f)
            EXPECT_GT(moved, c.width * c.height / 20);
        else
            EXPECT_EQ(moved, 0u);
    }
}

// Checks the output against known colours rather than against chromaticTexel, so a mistake shared
// by the program and its reference can still show.
TEST(ChromaticPlainReads, ShiftedChannelsPartAtTheCorners) {
    // A white square on black: at the corner drawn in (red pulled toward the centre), the
    // channels' reads land on different sides of the square's edge.
    const uint32_t n = 64;
    auto texture = gpu::Texture2D::create(n, n, 1, gpu::Format::X8R8G8B8);
    ASSERT_TRUE(texture);
    gpu::LockedRect locked{};
    ASSERT_TRUE(texture->lockRect(0, &locked, nullptr));
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t v = x >= 8 && x < 56 && y >= 8 && y < 56 ? 0xFFFFFFFFu : 0xFF000000u;
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch + x * 4, &v, 4);
        }
    ASSERT_TRUE(texture->unlockRect(0));
    gpu::SamplerState state;
    state.addressU = state.addressV = gpu::TextureAddress::Clamp;
    state.magFilter = state.minFilter = gpu::TextureFilter::Linear;
    gpu::Sampler sampler;
    sampler.bind(texture.get(), state);
    const gpu::Sampler* samplers[3] = {&sampler, nullptr, nullptr};
    // Green's separation of 0 leaves its read at the pixel's own coordinate; red and blue have
    // opposite signs and so move in opposite directions along the line through the centre.
    float constants[4][4] = {{1.0f, 1.0f, 0.5f, 0.5f}, {-8.0f, 0.0f, 8.0f, 0.0f}, {}};
    const gpu::ProgramContext ctx{constants, nullptr, nullptr, samplers};
    const gpu::PixelProgram* program = filter2Program(gpu::kCaFinalPS);
    ASSERT_NE(program, nullptr);
    std::vector<float> out(size_t(n) * 4);
    std::vector<uint8_t> killed(n, 0);
    const float d = 1.0f / float(n);
    // Pixel 8 of this row is the square's top left texel. There u = v = 8.5 / 64 = 0.1328, which
    // is 0.3672 from the centre on each axis, so r2 is about 0.27. The displacement grows with r2
    // times the distance, so it is large here and tiny at the centre column.
    SpanRow row(n, 8, d, d, 0.5f * d, 0.5f * d);  // the square's top row
    program->shade(ctx, row.span, reinterpret_cast<float(*)[4]>(out.data()), killed.data());
    // Red read nearer the centre (inside the square), blue farther out (outside it).
    EXPECT_GT(out[8 * 4 + 0], 0.9f);
    // At a corner the two axes' weights multiply: a read 0.3 texels outward on both keeps 0.7 *
    // 0.7 = 0.49 of the white, already under this bound.
    EXPECT_LT(out[8 * 4 + 2], 0.5f);
    EXPECT_FLOAT_EQ(out[8 * 4 + 3], 1.0f);
    // At the centre column nothing moves far: green, unshifted, is the square's.
    EXPECT_GT(out[32 * 4 + 1], 0.9f);
}

struct CompositeCase {
    const char* what;
    std::string_view program;
    uint32_t texW, texH, width, height;  // the work texture stretched over the target
    // Goes into c2.w, which only the gamma composite reads; it has no effect on the plain cases.
    float gamma;
};

TEST(GodRaysCompositeRect, MatchesItsSpans) {
    const CompositeCase cases[] = {
        {"plain, magnified four times", gpu::kGodRaysCompositePS, 40, 24, 160, 96, 1.0f},
        {"plain, a stretch that is not a whole number", gpu::kGodRaysCompositePS, 37, 23, 128, 77, 1.0f},
        {"through a gamma", gpu::kGodRaysCompositeGammaPS, 40, 24, 160, 96, 2.2f},
        {"one texel a pixel", gpu::kGodRaysCompositePS, 64, 48, 64, 48, 1.0f},
    };
    uint32_t seed = 21;
    for (const CompositeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const gpu::PixelProgram* program = filter2Program(c.program);
        ASSERT_NE(program, nullptr);
        // Without this answer a caller has no reason to use shadeRect, the path compared here.
        ASSERT_TRUE(program->shadesRects());
        auto texture = randomPicture(c.texW, c.texH, gpu::Format::A8R8G8B8, seed++);
        ASSERT_TRUE(texture);
        gpu::SamplerState state;
        state.addressU = state.addressV = gpu::TextureAddress::Clamp;
        state.magFilter = state.minFilter = gpu::TextureFilter::Linear;
        gpu::Sampler sampler;
        sampler.bind(texture.get(), state);
        const gpu::Sampler* samplers[3] = {&sampler, nullptr, nullptr};
        // Thirteen registers, the number the program declares it reads. c3.w stays 0, so the
        // shadow term is 0 and the plain composite takes its SSE2 loop where that is built in.
        float constants[13][4] = {};
        constants[2][3] = c.gamma;
        constants[3][0] = 0.9f, constants[3][1] = 0.7f, constants[3][2] = 0.45f;
        const gpu::ProgramContext ctx{constants, nullptr, nullptr, samplers};
        const uint32_t t = gpu::VaryingTexCoord0;
        const float du = 1.0f / float(c.width), dv = 1.0f / float(c.height);
        // Filled with a value the composite cannot produce from texels of 0 to 1 and these
        // positive factors, so a pixel that shadeRect leaves unwritten fails the comparison.
        std::vector<float> whole(size_t(c.width) * c.height * 4, -3.0f);
        // In bands of 16 rows, as the rasteriser hands them over.
        for (uint32_t b0 = 0; b0 < c.height; b0 += 16) {
            gpu::PixelRect band{};
            band.x0 = 0, band.x1 = int32_t(c.width);
            // The last band may be short: a height of 77 ends with rows 64 to 76.
            band.y0 = int32_t(b0), band.y1 = int32_t(std::min(c.height, b0 + 16));
            band.at[t][0] = 0.5f * du;
            // The band's origin is the coordinate of its own first pixel, so the rows above it
            // have to be added here.
            band.at[t][1] = 0.5f * dv + dv * float(b0);
            band.ddx[t][0] = du;
            band.ddy[t][1] = dv;
            // The program writes from the start of the pointer it is given, counting from the
            // band's first row, so the pointer is moved on by the rows already done.
            ASSERT_TRUE(program->shadeRect(ctx, band, reinterpret_cast<float(*)[4]>(whole.data() + size_t(b0) * c.width * 4)));
        }
        std::vector<float> row(size_t(c.width) * 4);
        std::vector<uint8_t> killed(c.width, 0);
        double worst = 0.0;
        for (uint32_t y = 0; y < c.height; ++y) {
            SpanRow span(c.width, y, du, dv, 0.5f * du, 0.5f * dv);
            program->shade(ctx, span.span, reinterpret_cast<float(*)[4]>(row.data()), killed.data());
            for (uint32_t x = 0; x < c.width; ++x)
                for (int k = 0; k < 4; ++k) {
                    const double d = std::fabs(double(whole[(size_t(y) * c.width + x) * 4 + k]) - row[x * 4 + k]);
                    worst = std::max(worst, d);
                    // The row sampler's weights within 1/10000 of the reads': far below a step.
                    ASSERT_LE(d, 2e-4) << "pixel " << x << ", " << y << " channel " << k;
                }
        }
        // In 8-bit steps, where the 2e-4 allowed per channel is about 0.05.
        EXPECT_LT(worst * 255.0, 0.1);
    }
}

// Demands exact equality, because the program adds, multiplies and compares in the reference's
// order, in the AVX2 lanes as well as one pixel at a time. Reordering a sum in either form could
// break it by a rounding bit.
TEST(EdgeSmoothingColourSteps, MatchesThePerTexelForm) {
    for (std::string_view name : {gpu::kEdgeAntiAliasCrossPS, gpu::kEdgeAntiAliasBoxPS}) {
        SCOPED_TRACE(name);
        const gpu::PixelProgram* program = filter2Program(name);
        ASSERT_NE(program, nullptr);
        // Selects the mean the reference blends toward: 1 the 3 x 3 box, 0 the cross of five
        // texels.
        const int kind = name == gpu::kEdgeAntiAliasBoxPS ? 1 : 0;
        // With AVX2, a width of 61 gives seven groups of eight and five pixels left for the
        // single-pixel form, so both are checked in each row.
        const uint32_t w = 61, h = 37;
        auto texture = randomPicture(w, h, gpu::Format::A8R8G8B8, kind ? 3u : 4u);
        ASSERT_TRUE(texture);
        gpu::SamplerState state;
        state.magFilter = state.minFilter = gpu::TextureFilter::Point;
        gpu::Sampler sampler;
        sampler.bind(texture.get(), state);
        const gpu::Sampler* samplers[3] = {&sampler, nullptr, nullptr};
        // The blend weight is min(1, 2 * spread * e). For an edge strength e of 0.25 these give
        // 0.25, 0.05 and, capped from 1.5, 1, so the weak, plain and saturated cases are all
        // covered.
        for (const float spread : {0.5f, 0.1f, 3.0f}) {
            // Depth factor 0: the depths are not read; a depth minimum above 0 leaves their term 0.
            float constants[1][4] = {{0.0f, 0.2f, spread, 0.0f}};
            const gpu::ProgramContext ctx{constants, nullptr, nullptr, samplers};
            std::vector<float> out(size_t(w) * 4);
            std::vector<uint8_t> killed(w, 0);
            const float du = 1.0f / float(w), dv = 1.0f / float(h);
            auto texel = [&](int32_t x, int32_t y, float* c) {
                // Neighbours beyond the picture read its edge texel, matching the clamped rows the
                // program reads.
                x = std::clamp(x, 0, int32_t(w) - 1);
                y = std::clamp(y, 0, int32_t(h) - 1);
                sampler.sample2D((float(x) + 0.5f) * du, (float(y) + 0.5f) * dv, 0.0f, c);
            };
            uint32_t moved = 0;
            for (uint32_t y = 0; y < h; ++y) {
                SpanRow row(w, y, du, dv, 0.5f * du, 0.5f * dv);
                program->shade(ctx, row.span, reinterpret_cast<float(*)[4]>(out.data()), killed.data());
                for (uint32_t x = 0; x < w; ++x) {
                    float ref[4];
                    // The depth callback's constant 0 agrees with the program reading no depths:
                    // both leave max(0, 0 - 0.2) = 0 for the depth term.
                    gpu::edgeAntiAliasTexel([&](int ox, int oy, float* c) { texel(int32_t(x) + ox, int32_t(y) + oy, c); },
                                            [](int, int) { return 0.0f; }, constants[0], kind, ref);
                    float p[4];
                    texel(int32_t(x), int32_t(y), p);
                    // Counts pixels whose red the smoothing really changed; more than 564 of the
                    // 2257 must, even at the weakest spread, or equality would say little.
                    if (std::fabs(ref[0] - p[0]) > 1e-3f) ++moved;
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(out[x * 4 + k], ref[k]) << "pixel " << x << ", " << y << " channel " << k;
                }
            }
            EXPECT_GT(moved, w * h / 4);  // the random picture's steps are smoothed
        }
    }
}

}  // namespace
