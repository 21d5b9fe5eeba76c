// The normal-map filter programs on 3 x 3 pictures, read at the centre texel: slopes by central
// differences and by Sobel, raised and engraved, and the renormalising copy; and over long spans
// of a larger picture, each pixel what its ten taps read one by one give.
#include "os/gpu/gpu_normal_map_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_shader.h"
#include "os/gpu/gpu_surface.h"

namespace gpu {
namespace {

// 3 x 3 texels, rows from the top, each A8R8G8B8 word.
std::unique_ptr<Texture2D> normalMapPicture(const uint32_t (&argb)[9]) {
    auto t = Texture2D::create(3, 3, 1, Format::A8R8G8B8);
    LockedRect lr{};
    EXPECT_TRUE(t->lockRect(0, &lr, nullptr));
    for (uint32_t y = 0; y < 3; ++y) std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, argb + 3 * y, 12);
    EXPECT_TRUE(t->unlockRect(0));
    return t;
}

// The program's colour at the centre texel with the constants c0-c2.
std::vector<float> normalMapCentreOf(std::string_view program, const uint32_t (&argb)[9], const float (&c)[3][4]) {
    auto texture = normalMapPicture(argb);
    SamplerState state;
    state.addressU = state.addressV = TextureAddress::Clamp;
    state.magFilter = state.minFilter = TextureFilter::Point;
    Sampler sampler;
    sampler.bind(texture.get(), state);
    float constants[kPixelConstantRegisters][4] = {};
    std::memcpy(constants, c, sizeof(c));
    int32_t ints[kIntConstantRegisters][4] = {};
    bool bools[kBoolConstantRegisters] = {};
    const Sampler* samplers[kPixelSamplers] = {&sampler};
    const ProgramContext ctx{constants, ints, bools, samplers};
    float tex[1][4] = {{0.5f, 0.5f, 0, 1}};
    PixelSpan span{};
    span.count = 1;
    span.values[VaryingTexCoord0] = tex;
    float out[1][4] = {};
    uint8_t killed[1] = {};
    const PixelProgram* p = findPixelProgram(program);
    EXPECT_NE(p, nullptr) << program;
    if (p) p->shade(ctx, span, out, killed);
    return {out[0][0], out[0][1], out[0][2], out[0][3]};
}

// With the filter constant k.
std::vector<float> normalMapCentreOf(std::string_view program, const uint32_t (&argb)[9], float k) {
    const float c[3][4] = {{k, 0, 0, 0}};
    return normalMapCentreOf(program, argb, c);
}

constexpr uint32_t kNmB = 0xFF000000, kNmG = 0xFF808080, kNmW = 0xFFFFFFFF;
// Brighter to the right, brighter downwards, one bright corner (top right), a tilted normal.
constexpr uint32_t kNmRampX[9] = {kNmB, kNmG, kNmW, kNmB, kNmG, kNmW, kNmB, kNmG, kNmW};
constexpr uint32_t kNmRampY[9] = {kNmB, kNmB, kNmB, kNmG, kNmG, kNmG, kNmW, kNmW, kNmW};
constexpr uint32_t kNmCorner[9] = {kNmB, kNmB, kNmW, kNmB, kNmB, kNmB, kNmB, kNmB, kNmB};

TEST(NormalMapPrograms, SlopesOfTheHeightGiveTheEncodedNormal) {
    const float lo = 0.5f - 0.35355339f, hi = 0.5f + 0.35355339f;  // 45 degrees
    const float clo = 0.5f - 0.28867513f, chi = 0.5f + 0.28867513f;  // (1, 1, 1) / sqrt 3
    const struct {
        std::string_view program;
        const uint32_t (&texels)[9];
        float k;
        float expected[3];
    } cases[] = {
        // A slope of 1/2 a texel times k = 2: the normal leans 45 degrees away from the rise.
        {kNormalMapHeightPS, kNmRampX, 2.0f, {lo, 0.5f, hi}},
        {kNormalMapSobelPS, kNmRampX, 2.0f, {lo, 0.5f, hi}},
        {kNormalMapEngravePS, kNmRampX, 2.0f, {hi, 0.5f, hi}},
        {kNormalMapSobelEngravePS, kNmRampX, 2.0f, {hi, 0.5f, hi}},
        // Down the picture is down the normal map's y.
        {kNormalMapHeightPS, kNmRampY, 2.0f, {0.5f, hi, hi}},
        {kNormalMapEngravePS, kNmRampY, 2.0f, {0.5f, lo, hi}},
        // A corner texel is outside the central differences but inside the Sobel kernels.
        {kNormalMapHeightPS, kNmCorner, 8.0f, {0.5f, 0.5f, 1.0f}},
        {kNormalMapSobelPS, kNmCorner, 8.0f, {clo, clo, chi}},
        {kNormalMapSobelEngravePS, kNmCorner, 8.0f, {chi, chi, chi}},
        // Constant 0: flat whatever the picture.
        {kNormalMapSobelPS, kNmRampX, 0.0f, {0.5f, 0.5f, 1.0f}},
    };
    for (const auto& c : cases) {
        const std::vector<float> got = normalMapCentreOf(c.program, c.texels, c.k);
        const std::string what = std::string(c.program) + " k " + std::to_string(c.k);
        // 8-bit grey 0x80 is 128/255, not a half: one step of slack.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.expected[i], 0.004f) << what << " channel " << i;
        EXPECT_FLOAT_EQ(got[3], 1.0f) << what;
    }
}

TEST(NormalMapPrograms, RenormaliseEncodesTheTexelsVectorAtUnitLength) {
    const struct {
        uint32_t centre;
        float expected[4];
    } cases[] = {
        {0xFFFF8080, {1.0f, 0.5f, 0.5f, 1.0f}},          // (1, 0, 0) stays
        {0x80BF80FF, {0.7236f, 0.5f, 0.9472f, 0.502f}},  // (0.5, 0, 1) normalised, alpha kept
        {0xFFFFFFFF, {0.7887f, 0.7887f, 0.7887f, 1.0f}},  // white: (1, 1, 1) / sqrt 3
    };
    for (const auto& c : cases) {
        const uint32_t texels[9] = {kNmB, kNmB, kNmB, kNmB, c.centre, kNmB, kNmB, kNmB, kNmB};
        const std::vector<float> got = normalMapCentreOf(kNormalMapRenormalisePS, texels, 1.0f);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 0.005f) << std::hex << c.centre << " " << i;
    }
}

TEST(NormalMapPrograms, TheMipPassCopiesOrFlattensByItsBlendFactor) {
    const float hi = 0.5f + 0.35355339f;
    const struct {
        uint32_t centre;
        float factor;
        float expected[4];
    } cases[] = {
        {0x80FF8040, 0.0f, {1.0f, 0.502f, 0.251f, 0.502f}},  // factor 0: as read, whatever it holds
        {0xFFFF8080, 1.0f, {0.5f, 0.5f, 1.0f, 1.0f}},       // all the way to (0, 0, 1)
        {0xFFFF8080, 0.5f, {hi, 0.5f, hi, 1.0f}},           // (1, 0, 0) halfway: 45 degrees
        {0x00FF8080, 0.5f, {hi, 0.5f, hi, 0.5f}},           // alpha halfway to 1
    };
    for (const auto& c : cases) {
        const uint32_t texels[9] = {kNmB, kNmB, kNmB, kNmB, c.centre, kNmB, kNmB, kNmB, kNmB};
        // Level 0 read; blend vector (0, 0, 1, 1).
        const float constants[3][4] = {{0, 0, 0, 0}, {0, 0, 1, 1}, {c.factor, 0, 0, 0}};
        const std::vector<float> got = normalMapCentreOf(kTargetMipPS, texels, constants);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], c.expected[i], 0.005f) << std::hex << c.centre << " factor " << c.factor << " " << i;
    }
}

// A w x h picture of pseudo-random A8R8G8B8 words (alpha included) with `levels` levels, each
// its own noise.
std::unique_ptr<Texture2D> noisePicture(uint32_t w, uint32_t h, Format format, uint32_t seed, uint32_t levels = 1) {
    auto t = Texture2D::create(w, h, levels, format);
    for (uint32_t l = 0; l < levels; ++l) {
        LockedRect lr{};
        EXPECT_TRUE(t->lockRect(l, &lr, nullptr));
        for (uint32_t y = 0; y < std::max(h >> l, 1u); ++y)
            for (uint32_t x = 0; x < std::max(w >> l, 1u); ++x) {
                seed = seed * 1664525u + 1013904223u;
                std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + 4 * x, &seed, 4);
            }
        EXPECT_TRUE(t->unlockRect(l));
    }
    return t;
}

// What a normal-map filter gives at (u, v) from its ten taps, each read alone with sample2D: the
// heights (r + g + b) / 3 of the 3 x 3 texel steps around, the slopes by central differences or
// Sobel, the normal (-s k dx, s k dy, 1) encoded, s -1 when engraved; alpha from the centre.
void normalFromTaps(const Sampler& s, bool sobel, bool engrave, float k, float u, float v, float out[4]) {
    const float du = 1.0f / s.levelSize()[0], dv = 1.0f / s.levelSize()[1];
    float h[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            float t[4];
            s.sample2D(u + float(c - 1) * du, v + float(r - 1) * dv, 0.0f, t);
            h[r * 3 + c] = (t[0] + t[1] + t[2]) / 3.0f;
        }
    float centre[4];
    s.sample2D(u, v, 0.0f, centre);
    const float dx = sobel ? ((h[2] + 2.0f * h[5] + h[8]) - (h[0] + 2.0f * h[3] + h[6])) / 8.0f : (h[5] - h[3]) / 2.0f;
    const float dy = sobel ? ((h[6] + 2.0f * h[7] + h[8]) - (h[0] + 2.0f * h[1] + h[2])) / 8.0f : (h[7] - h[1]) / 2.0f;
    const float sign = engrave ? -1.0f : 1.0f;
    float x = -sign * k * dx, y = sign * k * dy, z = 1.0f;
    const float length = std::sqrt(x * x + y * y + z * z);
    x /= length, y /= length, z /= length;
    out[0] = x * 0.5f + 0.5f, out[1] = y * 0.5f + 0.5f, out[2] = z * 0.5f + 0.5f, out[3] = centre[3];
}

TEST(NormalMapPrograms, LongSpansGiveWhatEachPixelsTapsReadAloneGive) {
    const struct {
        std::string_view program;
        bool sobel, engrave;
    } programs[] = {{kNormalMapHeightPS, false, false},
                    {kNormalMapSobelPS, true, false},
                    {kNormalMapEngravePS, false, true},
                    {kNormalMapSobelEngravePS, true, true}};
    // Where the span's pixels fall on the 16 x 6 picture: on texel corners one texel apart (a
    // quad over a target of the picture's size), on texel centres, between them, and two
    // texels apart; the first row above the picture and the last below it.
    const struct {
        float x0, step;
        float y;
    } placements[] = {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 3.0f}, {0.5f, 1.0f, 2.5f}, {0.25f, 1.0f, 6.0f},
                      {0.0f, 2.0f, 1.0f}, {-3.0f, 1.0f, 5.0f}};
    const TextureAddress modes[] = {TextureAddress::Clamp, TextureAddress::Wrap, TextureAddress::Mirror,
                                    TextureAddress::Border};
    const Format formats[] = {Format::A8R8G8B8, Format::X8R8G8B8};
    constexpr uint32_t kW = 16, kH = 6, kSpan = 150;  // longer than the programs' runs
    for (const Format format : formats) {
        auto texture = noisePicture(kW, kH, format, 7u + uint32_t(format));
        for (const TextureAddress mode : modes) {
            SamplerState state;
            state.addressU = state.addressV = mode;
            state.borderColor = 0x80C04020;
            state.magFilter = state.minFilter = TextureFilter::Linear;
            Sampler sampler;
            sampler.bind(texture.get(), state);
            float constants[kPixelConstantRegisters][4] = {{3.0f, 0, 0, 0}};
            int32_t ints[kIntConstantRegisters][4] = {};
            bool bools[kBoolConstantRegisters] = {};
            const Sampler* samplers[kPixelSamplers] = {&sampler};
            const ProgramContext ctx{constants, ints, bools, samplers};
            for (const auto& place : placements) {
                std::vector<std::array<float, 4>> tex(kSpan);
                for (uint32_t i = 0; i < kSpan; ++i)
                    tex[i] = {(place.x0 + place.step * float(i)) / float(kW), place.y / float(kH), 0.0f, 1.0f};
                PixelSpan span{};
                span.count = kSpan;
                span.values[VaryingTexCoord0] = reinterpret_cast<const float(*)[4]>(tex.data());
                for (const auto& p : programs) {
                    std::vector<std::array<float, 4>> out(kSpan);
                    std::vector<uint8_t> killed(kSpan);
                    const PixelProgram* program = findPixelProgram(p.program);
                    ASSERT_NE(program, nullptr) << p.program;
                    program->shade(ctx, span, reinterpret_cast<float(*)[4]>(out.data()), killed.data());
                    for (uint32_t i = 0; i < kSpan; ++i) {
                        float expected[4];
                        normalFromTaps(sampler, p.sobel, p.engrave, 3.0f, tex[i][0], tex[i][1], expected);
                        for (int c = 0; c < 4; ++c)
                            ASSERT_EQ(out[i][c], expected[c])
                                << p.program << " format " << uint32_t(format) << " mode " << uint32_t(mode) << " at "
                                << place.x0 << "+" << place.step << "i, " << place.y << ": pixel " << i << " channel " << c;
                    }
                }
            }
        }
    }
}

// The mip pass over long spans of a three-level picture: each pixel what sample2D gives at its
// coordinates with the pass's level, copied or blended toward the blend vector, whether the span
// steps evenly along a row (a quad over the next level) or not, and whatever level the sampler's
// state lets that level of detail read.
TEST(NormalMapPrograms, TheMipPassOverLongSpansGivesWhatEachPixelsReadGives) {
    constexpr uint32_t kW = 32, kH = 8, kSpan = 100;
    auto texture = noisePicture(kW, kH, Format::A8R8G8B8, 11u, 3);
    const struct {
        TextureFilter mip;
        uint32_t maxMipLevel;
    } states[] = {{TextureFilter::Point, 0}, {TextureFilter::Point, 1}, {TextureFilter::Linear, 0},
                  {TextureFilter::None, 1}};
    // Level-1 texel corners one texel apart (the next level's pixel centres), the same on a
    // slightly uneven step, and level-0 centres two apart.
    const struct {
        float x0, step, y;
        bool uneven;
    } placements[] = {{0.0f, 2.0f, 2.0f, false}, {0.0f, 2.0f, 4.0f, true}, {0.5f, 2.0f, 3.5f, false},
                      {1.0f, 1.0f, 7.0f, false}};
    for (const auto& st : states) {
        SamplerState state;
        state.addressU = state.addressV = TextureAddress::Clamp;
        state.magFilter = state.minFilter = TextureFilter::Linear;
        state.mipFilter = st.mip;
        state.maxMipLevel = st.maxMipLevel;
        Sampler sampler;
        sampler.bind(texture.get(), state);
        for (const float lod : {0.0f, 1.0f, 0.5f}) {
            for (const float factor : {0.0f, 0.5f}) {
                float constants[kPixelConstantRegisters][4] = {{lod, 0, 0, 0}, {0, 0, 1, 1}, {factor, 0, 0, 0}};
                int32_t ints[kIntConstantRegisters][4] = {};
                bool bools[kBoolConstantRegisters] = {};
                const Sampler* samplers[kPixelSamplers] = {&sampler};
                const ProgramContext ctx{constants, ints, bools, samplers};
                for (const auto& place : placements) {
                    std::vector<std::array<float, 4>> tex(kSpan);
                    for (uint32_t i = 0; i < kSpan; ++i) {
                        const float x = place.x0 + place.step * float(i) + (place.uneven && i == 10 ? 0.01f : 0.0f);
                        tex[i] = {x / float(kW), place.y / float(kH), 0.0f, 1.0f};
                    }
                    PixelSpan span{};
                    span.count = kSpan;
                    span.values[VaryingTexCoord0] = reinterpret_cast<const float(*)[4]>(tex.data());
                    std::vector<std::array<float, 4>> out(kSpan);
                    std::vector<uint8_t> killed(kSpan);
                    const PixelProgram* program = findPixelProgram(kTargetMipPS);
                    ASSERT_NE(program, nullptr);
                    program->shade(ctx, span, reinterpret_cast<float(*)[4]>(out.data()), killed.data());
                    for (uint32_t i = 0; i < kSpan; ++i) {
                        float s[4];
                        sampler.sample2D(tex[i][0], tex[i][1], lod, s);
                        float expected[4] = {s[0], s[1], s[2], s[3]};
                        if (factor > 0.0f) {
                            float v[3];
                            for (int k = 0; k < 3; ++k) {
                                const float d = s[k] * 2.0f - 1.0f;
                                v[k] = d + (constants[1][k] - d) * factor;
                            }
                            const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                            for (int k = 0; k < 3; ++k) expected[k] = v[k] / length * 0.5f + 0.5f;
                            expected[3] = s[3] + (constants[1][3] - s[3]) * factor;
                        }
                        for (int c = 0; c < 4; ++c)
                            ASSERT_EQ(out[i][c], expected[c]) << "mip filter " << uint32_t(st.mip) << " max level "
                                                              << st.maxMipLevel << " lod " << lod << " factor " << factor
                                                              << " at " << place.x0 << ": pixel " << i << " channel " << c;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace gpu
