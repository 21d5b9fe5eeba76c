// The radial blur program's whole-rectangle form (8- and 10-bit texels in fixed point) against its
// pixel-by-pixel form on random pictures and parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_filter_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_surface.h"

namespace {

const gpu::PixelProgram* radialBlurProgram() {
    for (const gpu::BuiltinProgram& p : gpu::filterPrograms())
        if (p.name == gpu::kRadialBlurPS) return p.pixel();
    return nullptr;
}

struct RadialCase {
    const char* what;
    uint32_t texW, texH;         // picture
    int32_t x0, x1, y0, y1;      // rectangle of the target, one pixel per texel
    float centreU, centreV, start, width;
    float threshold, samples;    // samples negative: summed
    gpu::TextureAddress address;
    gpu::Format format;
    // A nearly black picture (channels 0 or 1 with a few bright texels): blended values of 0
    // and 1 side by side, whose reads between them fall to -1 before the clamp at 0.
    bool dark = false;
};

// Shades the rectangle whole and span by span; the colours of the two within one 8-bit step
// (1/255 before the colour scale, which is at most 1 here).
void compareForms(const RadialCase& c, uint32_t seed) {
    SCOPED_TRACE(c.what);
    const gpu::PixelProgram* program = radialBlurProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->shadesRects());
    std::mt19937 rng(seed);
    auto texture = gpu::Texture2D::create(c.texW, c.texH, 1, c.format);
    ASSERT_TRUE(texture);
    gpu::LockedRect locked{};
    ASSERT_TRUE(texture->lockRect(0, &locked, nullptr));
    for (uint32_t y = 0; y < c.texH; ++y)
        for (uint32_t x = 0; x < c.texW; ++x) {
            // Smooth gradients with noise, and some hard edges: both kinds of texel pairs.
            uint32_t v = rng();
            if ((x / 7 + y / 5) % 3 == 0) v = (x * 37 + y * 11) * 0x010101u;
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch + x * 4, &v, 4);
        }
    ASSERT_TRUE(texture->unlockRect(0));
    gpu::SamplerState state;
    state.addressU = state.addressV = c.address;
    state.magFilter = state.minFilter = gpu::TextureFilter::Linear;
    gpu::Sampler sampler;
    sampler.bind(texture.get(), state);
    const gpu::Sampler* samplers[3] = {&sampler, nullptr, nullptr};
    float constants[8][4] = {};
    const float k0[4] = {c.centreU, c.centreV, c.start, c.width};
    const float colour[4] = {0.9f, 1.0f, 0.75f, 0.6f};
    const float k2[4] = {c.threshold, 1.0f, 0.0f, c.samples};
    // The readable rectangle: half a texel in from the picture's edges.
    const float k3[4] = {0.5f / float(c.texW), 0.5f / float(c.texH), 1.0f - 0.5f / float(c.texW),
                         1.0f - 0.5f / float(c.texH)};
    std::memcpy(constants[0], k0, sizeof k0);
    std::memcpy(constants[1], colour, sizeof colour);
    std::memcpy(constants[2], k2, sizeof k2);
    std::memcpy(constants[3], k3, sizeof k3);
    const gpu::ProgramContext ctx{constants, nullptr, nullptr, samplers};

    const uint32_t t = gpu::VaryingTexCoord0;
    gpu::PixelRect rect{};
    rect.x0 = c.x0, rect.x1 = c.x1, rect.y0 = c.y0, rect.y1 = c.y1;
    const float du = 1.0f / float(c.texW), dv = 1.0f / float(c.texH);
    rect.at[t][0] = (float(c.x0) + 0.5f) * du;
    rect.at[t][1] = (float(c.y0) + 0.5f) * dv;
    rect.ddx[t][0] = du;
    rect.ddy[t][1] = dv;
    const uint32_t width = uint32_t(c.x1 - c.x0), height = uint32_t(c.y1 - c.y0);
    // In bands of 8 rows, as the rasteriser hands them over (the bands share column tables).
    std::vector<float> whole(size_t(width) * height * 4, -7.0f);
    for (uint32_t b0 = 0; b0 < height; b0 += 8) {
        gpu::PixelRect band = rect;
        band.y0 = c.y0 + int32_t(b0);
        band.y1 = std::min(c.y1, band.y0 + 8);
        band.at[t][1] = rect.at[t][1] + dv * float(b0);
        ASSERT_TRUE(program->shadeRect(ctx, band, reinterpret_cast<float(*)[4]>(whole.data() + size_t(b0) * width * 4)));
    }

    std::vector<float> uv(size_t(width) * 4), row(size_t(width) * 4);
    std::vector<uint8_t> killed(width);
    // Summed reads add their rounding: one step of each.
    const double tolerance = (c.samples < 0.0f ? std::fabs(c.samples) : 1.0) / 255.0;
    double worst = 0.0;
    uint32_t beyondHalf = 0;
    for (uint32_t y = 0; y < height; ++y) {
        gpu::PixelSpan span{};
        span.x = c.x0;
        span.y = c.y0 + int32_t(y);
        span.count = width;
        for (uint32_t x = 0; x < width; ++x) {
            uv[x * 4 + 0] = rect.at[t][0] + du * float(x);
            uv[x * 4 + 1] = rect.at[t][1] + dv * float(y);
            uv[x * 4 + 2] = uv[x * 4 + 3] = 0.0f;
        }
        span.values[t] = reinterpret_cast<const float(*)[4]>(uv.data());
        span.ddx[t][0] = du;
        span.ddy[t][1] = dv;
        program->shade(ctx, span, reinterpret_cast<float(*)[4]>(row.data()), killed.data());
        for (uint32_t x = 0; x < width; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                const double d = std::fabs(double(whole[(size_t(y) * width + x) * 4 + ch]) - row[x * 4 + ch]);
                worst = std::max(worst, d);
                if (d > 0.5 * tolerance) ++beyondHalf;
                ASSERT_LE(d, tolerance) << "pixel " << x << ", " << y << " channel " << ch;
            }
    }
    // Most pixels agree within half a step: the rounding of the weights is no bias.
    EXPECT_LT(beyondHalf, width * height * 4 / 50) << "worst " << worst * 255.0 << " steps";
}

// The rectangle shaded in bands of 8 rows by channel planes and by interleaved texels: the same
// bits.
void comparePlanes(const RadialCase& c, uint32_t seed) {
    SCOPED_TRACE(c.what);
    const gpu::PixelProgram* program = radialBlurProgram();
    ASSERT_NE(program, nullptr);
    std::mt19937 rng(seed);
    auto texture = gpu::Texture2D::create(c.texW, c.texH, 1, c.format);
    ASSERT_TRUE(texture);
    gpu::LockedRect locked{};
    ASSERT_TRUE(texture->lockRect(0, &locked, nullptr));
    for (uint32_t y = 0; y < c.texH; ++y)
        for (uint32_t x = 0; x < c.texW; ++x) {
            uint32_t v = rng();
            if (c.dark) {
                // Each channel 0 or 1 (the 10-bit channels at bits 0, 10, 20; the 8-bit at 0, 8, 16).
                const uint32_t bits = v;
                v = c.format == gpu::Format::A2B10G10R10 ? (bits & 1) | ((bits >> 1 & 1) << 10) | ((bits >> 2 & 1) << 20)
                                                          : (bits & 1) | ((bits >> 1 & 1) << 8) | ((bits >> 2 & 1) << 16);
                if ((bits >> 8) % 61 == 0) v = 0x3FFFFFFFu;
            } else if ((x / 7 + y / 5) % 3 == 0) {
                v = (x * 37 + y * 11) * 0x010101u;
            }
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch + x * 4, &v, 4);
        }
    ASSERT_TRUE(texture->unlockRect(0));
    gpu::SamplerState state;
    state.addressU = state.addressV = c.address;
    state.magFilter = state.minFilter = gpu::TextureFilter::Linear;
    gpu::Sampler sampler;
    sampler.bind(texture.get(), state);
    const gpu::Sampler* samplers[3] = {&sampler, nullptr, nullptr};
    float constants[8][4] = {{c.centreU, c.centreV, c.start, c.width},
                             {0.9f, 1.0f, 0.75f, 0.6f},
                             {c.threshold, 1.0f, 0.0f, c.samples},
                             {0.5f / float(c.texW), 0.5f / float(c.texH), 1.0f - 0.5f / float(c.texW),
                              1.0f - 0.5f / float(c.texH)}};
    const gpu::ProgramContext ctx{constants, nullptr, nullptr, samplers};
    const uint32_t t = gpu::VaryingTexCoord0;
    gpu::PixelRect rect{};
    rect.x0 = c.x0, rect.x1 = c.x1, rect.y0 = c.y0, rect.y1 = c.y1;
    const float du = 1.0f / float(c.texW), dv = 1.0f / float(c.texH);
    rect.at[t][0] = (float(c.x0) + 0.5f) * du;
    rect.at[t][1] = (float(c.y0) + 0.5f) * dv;
    rect.ddx[t][0] = du;
    rect.ddy[t][1] = dv;
    const uint32_t width = uint32_t(c.x1 - c.x0), height = uint32_t(c.y1 - c.y0);
    std::vector<float> forms[2];
    for (int planes = 0; planes < 2; ++planes) {
        const bool before = gpu::setRadialPlanes(planes != 0);
        forms[planes].assign(size_t(width) * height * 4, -7.0f);
        for (uint32_t b0 = 0; b0 < height; b0 += 8) {
            gpu::PixelRect band = rect;
            band.y0 = c.y0 + int32_t(b0);
            band.y1 = std::min(c.y1, band.y0 + 8);
            band.at[t][1] = rect.at[t][1] + dv * float(b0);
            ASSERT_TRUE(program->shadeRect(ctx, band,
                                           reinterpret_cast<float(*)[4]>(forms[planes].data() + size_t(b0) * width * 4)));
        }
        gpu::setRadialPlanes(before);
    }
    ASSERT_EQ(std::memcmp(forms[0].data(), forms[1].data(), forms[0].size() * sizeof(float)), 0);
    // Something was blurred: not one colour everywhere.
    EXPECT_NE(std::count(forms[1].begin(), forms[1].end(), forms[1][0]), ptrdiff_t(forms[1].size()));
}

TEST(RadialBlurRect, PlanesMatchInterleavedTexelsBitForBit) {
    using A = gpu::TextureAddress;
    using F = gpu::Format;
    const RadialCase cases[] = {
        // The viewer's radial blur: reads from the whole picture (scale 1) inward, one pixel a
        // texel, so that rounding at scale 1 puts a half's eight pixels over nine texels.
        {"inward from scale 1, 15 reads, 10-bit", 160, 96, 0, 160, 0, 96, 0.5f, 0.5f, 1.0f, -0.2f, 0.0f, 15.0f,
         A::Clamp, F::A2B10G10R10},
        {"inward from scale 1, off-centre, 8 reads, 8-bit", 150, 90, 3, 149, 1, 89, 0.3f, 0.3f, 1.0f, -0.05f, 0.0f,
         8.0f, A::Clamp, F::A8R8G8B8},
        {"centred, 15 reads, a threshold", 96, 64, 0, 96, 0, 64, 0.5f, 0.5f, 0.5f, 0.5f, 0.1f, 15.0f, A::Clamp,
         F::A8R8G8B8},
        {"summed, wrapped, no alpha", 64, 48, 0, 64, 0, 48, 0.7f, 0.3f, 0.8f, 0.2f, 0.0f, -3.0f, A::Wrap, F::X8R8G8B8},
        {"slightly outward, mirrored, a negative threshold", 70, 40, 3, 67, 2, 38, 0.4f, 0.6f, 1.0f, 0.6f, -0.05f,
         6.0f, A::Mirror, F::A8R8G8B8},
        {"10-bit, summed, wrapped, a part of odd width", 70, 50, 4, 63, 0, 50, 0.3f, 0.6f, 0.6f, 0.4f, 0.02f, -4.0f,
         A::Wrap, F::A2B10G10R10},
        // The first read at scale 1 on texel centres: weights of 0 both ways, with a threshold.
        {"inward from scale 1, a threshold, 8-bit", 120, 64, 0, 120, 0, 64, 0.45f, 0.55f, 1.0f, -0.1f, 0.15f, 6.0f,
         A::Clamp, F::A8R8G8B8},
    };
    uint32_t seed = 31;
    for (const RadialCase& c : cases) comparePlanes(c, seed++);
}

// Without a threshold the sums of one or more shifted bits round each read by an arithmetic shift
// of the unclamped read; reads of nearly black pictures (reads that fall below 0), by every shift
// from 0 (one or two reads) up, partial groups, both texel widths and all three addressings.
TEST(RadialBlurRect, PlanesMatchInterleavedTexelsOnDarkPictures) {
    using A = gpu::TextureAddress;
    using F = gpu::Format;
    const RadialCase cases[] = {
        {"one read, no shift", 90, 60, 0, 90, 0, 60, 0.4f, 0.6f, 0.9f, 0.0f, 0.0f, 1.0f, A::Clamp, F::A8R8G8B8, true},
        {"two reads summed, no shift, 10-bit", 90, 60, 1, 83, 0, 60, 0.6f, 0.4f, 1.0f, -0.1f, 0.0f, -2.0f, A::Clamp,
         F::A2B10G10R10, true},
        {"four reads, a shift of one", 77, 50, 0, 77, 0, 50, 0.5f, 0.5f, 1.0f, -0.2f, 0.0f, 4.0f, A::Mirror,
         F::A8R8G8B8, true},
        {"five reads, a shift of two, 10-bit", 80, 48, 2, 79, 3, 48, 0.3f, 0.7f, 1.0f, -0.12f, 0.0f, 5.0f, A::Wrap,
         F::A2B10G10R10, true},
        {"the viewer's 15 reads inward, 10-bit", 160, 96, 0, 160, 0, 96, 0.62f, 0.55f, 1.0f, -0.14f, 0.0f, 15.0f,
         A::Clamp, F::A2B10G10R10, true},
        {"32 reads, a shift of five", 100, 40, 0, 100, 0, 40, 0.5f, 0.5f, 1.0f, -0.3f, 0.0f, 32.0f, A::Clamp,
         F::A8R8G8B8, true},
    };
    uint32_t seed = 71;
    for (const RadialCase& c : cases) comparePlanes(c, seed++);
}

TEST(RadialBlurRect, FixedPointMatchesPixelByPixel) {
    using A = gpu::TextureAddress;
    using F = gpu::Format;
    const RadialCase cases[] = {
        {"the viewer's kind: centred, 15 reads, a threshold", 96, 64, 0, 96, 0, 64, 0.5f, 0.5f, 0.5f, 0.5f, 0.1f, 15.0f,
         A::Clamp, F::A8R8G8B8},
        {"off-centre, a part of the target, no threshold", 80, 72, 9, 71, 5, 60, 0.2f, 0.8f, 0.3f, 0.7f, 0.0f, 8.0f,
         A::Clamp, F::A8R8G8B8},
        {"summed reads of a picture without alpha, wrapped", 64, 48, 0, 64, 0, 48, 0.7f, 0.3f, 0.8f, 0.2f, 0.0f,
         -3.0f, A::Wrap, F::X8R8G8B8},
        {"magnified outward reads, mirrored, a negative threshold", 50, 40, 3, 47, 2, 38, 0.4f, 0.6f, 1.0f, 0.5f,
         -0.05f, 6.0f, A::Mirror, F::A8R8G8B8},
        {"one read, most of it above a high threshold", 40, 40, 0, 40, 0, 40, 0.5f, 0.5f, 0.9f, 0.0f, 0.6f, 1.0f,
         A::Clamp, F::A8R8G8B8},
        {"10-bit texels, centred, 15 reads, a threshold", 96, 64, 0, 96, 0, 64, 0.5f, 0.5f, 0.5f, 0.5f, 0.1f, 15.0f,
         A::Clamp, F::A2B10G10R10},
        {"10-bit texels, summed, wrapped, off-centre", 70, 50, 4, 66, 0, 50, 0.3f, 0.6f, 0.6f, 0.4f, 0.02f, -4.0f,
         A::Wrap, F::A2B10G10R10},
    };
    uint32_t seed = 11;
    for (const RadialCase& c : cases) compareForms(c, seed++);
}

// Two draws of one picture with other columns (centres, widths, read counts), their bands shaded
// in turn as two entries of the multi-pass blur draw on one thread: each draw's colours are its
// own shaded alone, bit for bit, whether the thread keeps two sets of column tables or one.
TEST(RadialBlurRect, AlternatingDrawsKeepTheirOwnColumns) {
    const gpu::PixelProgram* program = radialBlurProgram();
    ASSERT_NE(program, nullptr);
    constexpr uint32_t kW = 120, kH = 40;
    std::mt19937 rng(3);
    auto texture = gpu::Texture2D::create(kW, kH, 1, gpu::Format::A8R8G8B8);
    ASSERT_TRUE(texture);
    gpu::LockedRect locked{};
    ASSERT_TRUE(texture->lockRect(0, &locked, nullptr));
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const uint32_t v = rng();
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch + x * 4, &v, 4);
        }
    ASSERT_TRUE(texture->unlockRect(0));
    gpu::SamplerState state;
    state.addressU = state.addressV = gpu::TextureAddress::Clamp;
    state.magFilter = state.minFilter = gpu::TextureFilter::Linear;
    gpu::Sampler sampler;
    sampler.bind(texture.get(), state);
    const gpu::Sampler* samplers[3] = {&sampler, nullptr, nullptr};
    // (centre u, v, start, width) and the read count of each draw.
    const float draws[2][5] = {{0.62f, 0.55f, 1.0f, -0.14f, 15.0f}, {0.3f, 0.3f, 1.0f, -0.05f, 8.0f}};
    const uint32_t t = gpu::VaryingTexCoord0;
    auto shadeBand = [&](int d, uint32_t b0, float* out) {
        float constants[8][4] = {{draws[d][0], draws[d][1], draws[d][2], draws[d][3]},
                                 {1.0f, 0.9f, 0.8f, 1.0f},
                                 {0.0f, 1.0f, 0.0f, draws[d][4]},
                                 {0.5f / kW, 0.5f / kH, 1.0f - 0.5f / kW, 1.0f - 0.5f / kH}};
        const gpu::ProgramContext ctx{constants, nullptr, nullptr, samplers};
        gpu::PixelRect band{};
        band.x0 = 0, band.x1 = kW, band.y0 = int32_t(b0), band.y1 = int32_t(b0 + 8);
        band.at[t][0] = 0.5f / kW;
        band.at[t][1] = (float(b0) + 0.5f) / kH;
        band.ddx[t][0] = 1.0f / kW;
        band.ddy[t][1] = 1.0f / kH;
        return program->shadeRect(ctx, band, reinterpret_cast<float(*)[4]>(out));
    };
    const size_t bandFloats = size_t(kW) * 8 * 4;
    std::vector<float> alone[2];
    for (int d = 0; d < 2; ++d) {
        alone[d].assign(bandFloats * (kH / 8), -7.0f);
        for (uint32_t b = 0; b < kH / 8; ++b) ASSERT_TRUE(shadeBand(d, b * 8, alone[d].data() + b * bandFloats));
    }
    for (bool sets : {true, false}) {
        const bool before = gpu::setRadialTableSets(sets);
        std::vector<float> turns[2] = {std::vector<float>(alone[0].size(), -9.0f), std::vector<float>(alone[1].size(), -9.0f)};
        for (uint32_t b = 0; b < kH / 8; ++b)
            for (int d = 0; d < 2; ++d) ASSERT_TRUE(shadeBand(d, b * 8, turns[d].data() + b * bandFloats));
        gpu::setRadialTableSets(before);
        for (int d = 0; d < 2; ++d)
            EXPECT_EQ(std::memcmp(turns[d].data(), alone[d].data(), alone[d].size() * sizeof(float)), 0)
                << "draw " << d << (sets ? " with two sets" : " with one set");
    }
    EXPECT_NE(std::memcmp(alone[0].data(), alone[1].data(), alone[0].size() * sizeof(float)), 0);
}

}  // namespace
