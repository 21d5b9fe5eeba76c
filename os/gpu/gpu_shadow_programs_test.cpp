// The projection texture program: a texture projected onto the scene points the scene's depth
// texture gives (a depth target, or depth packed into colour), tinted, faded over the
// projector's depth, killed outside its volume.
#include "os/gpu/gpu_shadow_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_shader.h"
#include "os/gpu/gpu_surface.h"

namespace {

constexpr uint32_t kW = 8, kH = 4;

// A texture of kW x kH words.
std::unique_ptr<gpu::Texture2D> wordTexture(const std::vector<uint32_t>& words,
                                            gpu::Format format = gpu::Format::A8R8G8B8) {
    auto texture = gpu::Texture2D::create(kW, kH, 1, format);
    gpu::LockedRect locked{};
    EXPECT_TRUE(texture->lockRect(0, &locked, nullptr));
    for (uint32_t y = 0; y < kH; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch, words.data() + y * kW, kW * 4);
    EXPECT_TRUE(texture->unlockRect(0));
    return texture;
}

// The forms of the scene's depth: a depth target (D24S8, read as (d, d, d, 1)) and the 8-bit
// colour texture the deferred passes pack it into.
enum class DepthForm { D24S8, Packed };

// A depth word of the form: the depth in bits 8-31 (stencil 0), or packed into r, g, b.
uint32_t depthWord(float depth, DepthForm form) {
    if (form == DepthForm::D24S8) return uint32_t(std::lround(double(depth) * 16777215.0)) << 8;
    float c[4];
    gpu::packDepth(depth, c);
    auto byte = [](float v) { return uint32_t(v * 255.0f + 0.5f); };
    return 0xFF000000u | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

struct Projection {
    float constants[11][4] = {};
    Projection() {
        // Colour, then the rows taking world (x, y) of -1..1 to texture (0..1, 0..1), depth z.
        const float rows[5][4] = {{1.0f, 0.5f, 0.25f, 1.0f},
                                  {0.5f, 0, 0, 0},
                                  {0, -0.5f, 0, 0},
                                  {0, 0, 1, 0},
                                  {0.5f, 0.5f, 0, 1}};
        std::memcpy(constants, rows, sizeof rows);
        const float rest[2][4] = {{0, 0, 0, 0.9f}, {0, 1, 0.25f, 0.75f}};
        std::memcpy(constants[5], rest, sizeof rest);
        // The camera: clip space is the world (identity inverse view-projection).
        for (int k = 0; k < 4; ++k) constants[7 + k][k] = 1.0f;
    }
};

struct Shaded {
    std::vector<float> colours;  // kW x 4 floats of row `y`
    std::vector<uint8_t> killed;
};

// Row y of the program's colours over a scene of depth 0.5 but for column 5 (depth 0.9), the
// projected texture's texel (x, y) being 0xFF000000 | 16x << 8 | 40y.
// (The texture read with `filter`: a linear read takes the eight-pixel form's gathered reads.)
Shaded shadeRow(const Projection& p, uint32_t y, DepthForm form = DepthForm::D24S8,
                gpu::TextureFilter filter = gpu::TextureFilter::Point) {
    std::vector<uint32_t> depth(kW * kH, depthWord(0.5f, form)), picture(kW * kH);
    for (uint32_t r = 0; r < kH; ++r) {
        depth[r * kW + 5] = depthWord(0.9f, form);
        for (uint32_t x = 0; x < kW; ++x) picture[r * kW + x] = 0xFF000000u | (16u * x) << 8 | 40u * r;
    }
    const auto depthTexture = wordTexture(depth, form == DepthForm::D24S8 ? gpu::Format::D24S8 : gpu::Format::A8R8G8B8);
    const auto pictureTexture = wordTexture(picture);
    gpu::Sampler pictureSampler, depthSampler;
    gpu::SamplerState point{};
    point.addressU = point.addressV = gpu::TextureAddress::Clamp;
    depthSampler.bind(depthTexture.get(), point);
    gpu::SamplerState picturing = point;
    picturing.magFilter = picturing.minFilter = filter;
    pictureSampler.bind(pictureTexture.get(), picturing);
    const gpu::Sampler* samplers[gpu::kPixelSamplers] = {&pictureSampler, &depthSampler};
    gpu::ProgramContext ctx{p.constants, nullptr, nullptr, samplers};
    const gpu::PixelProgram* program = gpu::findPixelProgram(gpu::kProjectionTexturePS);
    EXPECT_NE(program, nullptr);
    Shaded out;
    out.colours.assign(kW * 4, -1.0f);
    out.killed.assign(kW, 0);
    if (!program) return out;
    gpu::PixelSpan span{};
    span.x = 0;
    span.y = int32_t(y);
    span.count = kW;
    program->shade(ctx, span, reinterpret_cast<float (*)[4]>(out.colours.data()), out.killed.data());
    return out;
}

// The gathered reads are counted by each drawing thread on its own and summed when read:
// rows shaded on other threads (also ones that have ended) count with the caller's own.
TEST(ProjectionTextureProgram, GatheredReadsOfEveryThreadAreCounted) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no eight-pixel form";
    const Projection p;
    const uint64_t start = gpu::projectionTextureWideReads();
    const Shaded mine = shadeRow(p, 1, DepthForm::Packed, gpu::TextureFilter::Linear);
    const uint64_t one = gpu::projectionTextureWideReads() - start;
    ASSERT_GT(one, 0u);
    Shaded theirs[2];
    std::thread first([&] { theirs[0] = shadeRow(p, 1, DepthForm::Packed, gpu::TextureFilter::Linear); });
    first.join();
    std::thread second([&] {
        theirs[1] = shadeRow(p, 1, DepthForm::Packed, gpu::TextureFilter::Linear);
        // Read while this thread still runs: its count is among the live ones.
        EXPECT_EQ(gpu::projectionTextureWideReads() - start, 3 * one);
    });
    second.join();
    EXPECT_EQ(gpu::projectionTextureWideReads() - start, 3 * one);
    for (const Shaded& s : theirs) {
        EXPECT_EQ(s.killed, mine.killed);
        EXPECT_EQ(std::memcmp(s.colours.data(), mine.colours.data(), mine.colours.size() * 4), 0);
    }
}

// Both forms of the scene's depth give the same scene points: a depth-target texel is read as
// its depth, not unpacked as colour bytes; a packed one is unpacked.
TEST(ProjectionTextureProgram, EachPointTakesItsTexelTintedAndFadedNearTheFarEnd) {
    const Projection p;
    for (const DepthForm form : {DepthForm::D24S8, DepthForm::Packed}) {
        SCOPED_TRACE(form == DepthForm::D24S8 ? "D24S8" : "packed");
        const Shaded row = shadeRow(p, 2, form);
        for (uint32_t x = 0; x < kW; ++x) {
            ASSERT_EQ(row.killed[x], 0) << x;
            // Depth 0.5 lies inside both fades; 0.9 is 0.1 before the far end of a fade-out from 0.75.
            const float fade = x == 5 ? 0.4f : 1.0f;
            EXPECT_NEAR(row.colours[x * 4 + 0], 0.0f, 1e-6f) << x;
            EXPECT_NEAR(row.colours[x * 4 + 1], float(16 * x) / 255.0f * 0.5f * fade, 1e-5f) << x;
            EXPECT_NEAR(row.colours[x * 4 + 2], 80.0f / 255.0f * 0.25f * fade, 1e-5f) << x;
            EXPECT_NEAR(row.colours[x * 4 + 3], fade, 1e-5f) << x;
        }
    }
}

// Points outside the projector's volume are killed; with the wrap on, coordinates repeat.
TEST(ProjectionTextureProgram, PointsOutsideTheVolumeAreKilled) {
    struct Case {
        const char* name;
        float depthEnd, uOffset, wrap, w;
        std::vector<uint32_t> killed;   // columns
        int32_t column1Texel;           // texel column column 1 reads (-1: killed)
    } cases[] = {
        {"the far point past the depth range", 0.8f, 0.0f, 0.0f, 1.0f, {5}, 1},
        {"coordinates past the right edge", 1.0f, 0.5f, 0.0f, 1.0f, {4, 5, 6, 7}, 5},
        {"past the edge with the wrap on", 1.0f, 0.5f, 1.0f, 1.0f, {}, 5},
        {"behind the projector", 1.0f, 0.0f, 0.0f, -1.0f, {0, 1, 2, 3, 4, 5, 6, 7}, -1},
    };
    for (const Case& c : cases) {
        Projection p;
        p.constants[6][1] = c.depthEnd;
        p.constants[5][0] = c.uOffset;
        p.constants[5][2] = c.wrap;
        p.constants[4][3] = c.w;
        const Shaded row = shadeRow(p, 1);
        for (uint32_t x = 0; x < kW; ++x) {
            const bool expected = std::find(c.killed.begin(), c.killed.end(), x) != c.killed.end();
            EXPECT_EQ(row.killed[x] != 0, expected) << c.name << ", column " << x;
        }
        if (c.column1Texel >= 0) {
            EXPECT_NEAR(row.colours[1 * 4 + 1], float(16 * c.column1Texel) / 255.0f * 0.5f, 1e-5f) << c.name;
        }
        if (c.wrap >= 0.5f) {  // column 7 reads past the right edge: the texel of column 3
            EXPECT_NEAR(row.colours[7 * 4 + 1], float(16 * 3) / 255.0f * 0.5f, 1e-5f) << c.name;
        }
    }
}

// The four-pixel reads, tests and fades against one pixel at a time: the same colours and kills,
// bit for bit, over random scene depths of both forms, pixels already killed, spans reaching
// past either edge of the depth texture, fades on and off and the wrap.
TEST(ProjectionTextureProgram, FourPixelLanesGiveTheOnePixelBytes) {
    constexpr uint32_t kWide = 37, kRows = 3;
    uint32_t seed = 77;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    struct Case {
        const char* name;
        int32_t x;
        uint32_t count;
        float fadeIn, fadeOut, wrap, uOffset;
    };
    const Case cases[] = {
        {"the row", 0, kWide, 0.25f, 0.75f, 0.0f, 0.0f},
        {"past the left edge", -6, 30, 0.0f, 1.0f, 0.0f, 0.1f},
        {"past the right edge", 20, 29, 0.4f, 0.6f, 0.0f, -0.2f},
        {"a short span", 3, 6, 0.25f, 0.75f, 0.0f, 0.0f},
        // Ten pixels: one group of eight and a last four (two of them padding).
        {"eight and a last four", 5, 10, 0.3f, 0.8f, 0.0f, 0.05f},
        {"wrapped", 0, kWide, 0.25f, 0.75f, 1.0f, 0.3f},
    };
    size_t kept = 0, killedByTests = 0;
    for (const DepthForm form : {DepthForm::D24S8, DepthForm::Packed})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (form == DepthForm::D24S8 ? ", D24S8" : ", packed"));
            std::vector<uint32_t> depth(kWide * kRows), picture(kWide * kRows);
            for (uint32_t i = 0; i < depth.size(); ++i) {
                depth[i] = depthWord(float(next() % 1000) / 999.0f, form);
                picture[i] = 0xFF000000u | next();
            }
            auto texture = [&](const std::vector<uint32_t>& words, gpu::Format format) {
                auto t = gpu::Texture2D::create(kWide, kRows, 1, format);
                gpu::LockedRect locked{};
                EXPECT_TRUE(t->lockRect(0, &locked, nullptr));
                for (uint32_t y = 0; y < kRows; ++y)
                    std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch, words.data() + y * kWide,
                                kWide * 4);
                EXPECT_TRUE(t->unlockRect(0));
                return t;
            };
            const auto depthTexture = texture(depth, form == DepthForm::D24S8 ? gpu::Format::D24S8 : gpu::Format::A8R8G8B8);
            const auto pictureTexture = texture(picture, gpu::Format::A8R8G8B8);
            gpu::Sampler pictureSampler, depthSampler;
            gpu::SamplerState state{};
            state.addressU = state.addressV = gpu::TextureAddress::Clamp;
            depthSampler.bind(depthTexture.get(), state);
            state.magFilter = state.minFilter = gpu::TextureFilter::Linear;
            pictureSampler.bind(pictureTexture.get(), state);
            const gpu::Sampler* samplers[gpu::kPixelSamplers] = {&pictureSampler, &depthSampler};
            Projection p;
            p.constants[5][0] = c.uOffset;
            p.constants[5][2] = c.wrap;
            p.constants[6][0] = 0.1f;
            p.constants[6][1] = 0.95f;
            p.constants[6][2] = c.fadeIn;
            p.constants[6][3] = c.fadeOut;
            gpu::ProgramContext ctx{p.constants, nullptr, nullptr, samplers};
            const gpu::PixelProgram* program = gpu::findPixelProgram(gpu::kProjectionTexturePS);
            ASSERT_NE(program, nullptr);
            std::vector<uint8_t> before(c.count);
            for (uint8_t& k : before) k = next() % 5 == 0;
            for (uint32_t y = 0; y < kRows; ++y) {
                std::vector<float> colours[2];
                std::vector<uint8_t> killed[2];
                for (int lanes = 0; lanes < 2; ++lanes) {
                    const bool was = gpu::setProjectionTextureLanes(lanes == 1);
                    colours[lanes].assign(size_t(c.count) * 4, -1.0f);
                    killed[lanes] = before;
                    gpu::PixelSpan span{};
                    span.x = c.x;
                    span.y = int32_t(y);
                    span.count = c.count;
                    program->shade(ctx, span, reinterpret_cast<float (*)[4]>(colours[lanes].data()), killed[lanes].data());
                    gpu::setProjectionTextureLanes(was);
                }
                EXPECT_EQ(killed[0], killed[1]) << "row " << y;
                EXPECT_EQ(std::memcmp(colours[0].data(), colours[1].data(), colours[0].size() * 4), 0) << "row " << y;
                for (uint32_t i = 0; i < c.count; ++i) {
                    kept += !killed[1][i];
                    killedByTests += killed[1][i] && !before[i];
                }
            }
        }
    // Points kept and points killed by the tests (not only those killed before).
    EXPECT_GT(kept, 100u);
    EXPECT_GT(killedByTests, 50u);
}

// The eight-pixel form against the one-pixel reference and the four-pixel form, byte for byte:
// runs of 1 to 17 pixels starting inside and past the depth texture's edges, the camera's w
// changing sign along the row (points behind the projector on one side), the slide's offset
// moving pixels out of the projector's frustum mid-run, reads at the picture's edges (where the
// sampler's addressing, wrap or clamp, decides), the program's own wrap, A8R8G8B8 and X8R8G8B8
// pictures read linearly and a picture read with point filtering (the sampler's own reads).
// The fixture's projector rows end in the column (0, 0, 0, 1): an orthographic projector, whose
// w is the camera's W.w (the eight-pixel form's orthographic branch), also where W.w overflows to
// infinity or turns NaN (killed) and where its constants are zeros of either sign. The
// perspective projectors' rows end in other columns (the form's general branch), their w
// through zero along the row.
TEST(ProjectionTextureProgram, EightPixelLanesGiveTheOnePixelBytes) {
    constexpr uint32_t kWide = 41, kRows = 3, kPictureW = 13, kPictureH = 7;
    uint32_t seed = 1234;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    struct Case {
        const char* name;
        float facing;   // the camera's w along x: w0 + facing * x + wz * z
        float uOffset;  // moves the slide across the row
        float wrap;     // the program's wrap
        gpu::TextureAddress address;
        gpu::Format picture;
        gpu::TextureFilter filter;
        float projectorW[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // the projector rows' last column
        float w0 = 1.0f, wz = 0.0f;
        float nearest = 0.1f;  // the depth range's near end
    };
    constexpr float kHuge = 3e38f, kInf = std::numeric_limits<float>::infinity();
    using A = gpu::TextureAddress;
    using F = gpu::Format;
    using T = gpu::TextureFilter;
    const Case cases[] = {
        {"facing +, clamped", 0.4f, 0.0f, 0.0f, A::Clamp, F::A8R8G8B8, T::Linear},
        {"facing -, clamped", -0.4f, 0.0f, 0.0f, A::Clamp, F::A8R8G8B8, T::Linear},
        {"w through zero, facing +", 1.6f, 0.1f, 0.0f, A::Clamp, F::A8R8G8B8, T::Linear},
        {"w through zero, facing -", -1.6f, -0.1f, 0.0f, A::Clamp, F::A8R8G8B8, T::Linear},
        {"leaving the frustum mid-run", 0.0f, 0.37f, 0.0f, A::Wrap, F::A8R8G8B8, T::Linear},
        {"sampler wrap at the edges", 0.2f, -0.23f, 0.0f, A::Wrap, F::A8R8G8B8, T::Linear},
        {"program wrap, sampler wrap", 0.3f, 0.61f, 1.0f, A::Wrap, F::A8R8G8B8, T::Linear},
        {"program wrap, sampler clamp", -0.3f, -0.77f, 1.0f, A::Clamp, F::A8R8G8B8, T::Linear},
        {"X8R8G8B8", 0.5f, 0.05f, 0.0f, A::Clamp, F::X8R8G8B8, T::Linear},
        {"X8R8G8B8 wrapped", -0.5f, 0.45f, 1.0f, A::Wrap, F::X8R8G8B8, T::Linear},
        {"point filtering", 0.2f, 0.0f, 0.0f, A::Clamp, F::A8R8G8B8, T::Point},
        {"perspective projector", 0.4f, 0.0f, 0.0f, A::Clamp, F::A8R8G8B8, T::Linear, {0.0f, 0.0f, -0.5f, 1.0f}},
        {"perspective projector, its w through zero", -0.3f, 0.05f, 0.0f, A::Wrap, F::A8R8G8B8, T::Linear,
         {0.9f, 0.0f, -1.2f, 1.0f}},
        {"perspective projector, wrapped", 0.2f, 0.3f, 1.0f, A::Wrap, F::X8R8G8B8, T::Linear, {-0.4f, 0.3f, 0.0f, 1.0f}},
        // W.w = 3e38 (1 + x): infinite for x above about 0.13, the points below kept.
        {"W.w overflowing", kHuge, 0.0f, 0.0f, A::Clamp, F::A8R8G8B8, T::Linear, {0.0f, 0.0f, 0.0f, 1.0f}, kHuge,
         0.0f, 0.0f},
        // W.w = 1 + inf z: infinite, NaN at depth 0.
        {"W.w infinite or NaN", 0.1f, 0.0f, 0.0f, A::Clamp, F::A8R8G8B8, T::Linear, {0.0f, 0.0f, 0.0f, 1.0f}, 1.0f,
         kInf},
        // W.w = -0 - 0 x + 2 z: the projector's w has +0 where W.w has -0 (0 at depth 0).
        {"W.w of signed zeros", -0.0f, 0.1f, 0.0f, A::Clamp, F::A8R8G8B8, T::Linear, {0.0f, 0.0f, 0.0f, 1.0f}, -0.0f,
         2.0f},
    };
    auto texture = [](uint32_t w, uint32_t h, const std::vector<uint32_t>& words, gpu::Format format) {
        auto t = gpu::Texture2D::create(w, h, 1, format);
        gpu::LockedRect locked{};
        EXPECT_TRUE(t->lockRect(0, &locked, nullptr));
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch, words.data() + y * w, w * 4);
        EXPECT_TRUE(t->unlockRect(0));
        return t;
    };
    const gpu::PixelProgram* program = gpu::findPixelProgram(gpu::kProjectionTexturePS);
    ASSERT_NE(program, nullptr);
    const uint64_t gatheredBefore = gpu::projectionTextureWideReads();
    size_t kept = 0, killedByTests = 0, compared = 0;
    for (const DepthForm form : {DepthForm::D24S8, DepthForm::Packed})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (form == DepthForm::D24S8 ? ", D24S8" : ", packed"));
            std::vector<uint32_t> depth(kWide * kRows), picture(kPictureW * kPictureH);
            for (uint32_t& d : depth) d = depthWord(float(next() % 1000) / 999.0f, form);
            for (uint32_t& t : picture) t = next() << 8 | (next() & 0xFF);
            const auto depthTexture = texture(kWide, kRows, depth, form == DepthForm::D24S8 ? F::D24S8 : F::A8R8G8B8);
            const auto pictureTexture = texture(kPictureW, kPictureH, picture, c.picture);
            gpu::Sampler pictureSampler, depthSampler;
            gpu::SamplerState state{};
            state.addressU = state.addressV = A::Clamp;
            depthSampler.bind(depthTexture.get(), state);
            state.addressU = state.addressV = c.address;
            state.magFilter = state.minFilter = c.filter;
            pictureSampler.bind(pictureTexture.get(), state);
            const gpu::Sampler* samplers[gpu::kPixelSamplers] = {&pictureSampler, &depthSampler};
            Projection p;
            p.constants[5][0] = c.uOffset;
            p.constants[5][2] = c.wrap;
            p.constants[6][0] = c.nearest;
            p.constants[6][1] = 0.95f;
            p.constants[6][2] = 0.3f;
            p.constants[6][3] = 0.8f;
            for (int r = 0; r < 4; ++r) p.constants[1 + r][3] = c.projectorW[r];
            p.constants[7][3] = c.facing;  // W.w = w0 + facing * x + wz * z
            p.constants[9][3] = c.wz;
            p.constants[10][3] = c.w0;
            gpu::ProgramContext ctx{p.constants, nullptr, nullptr, samplers};
            for (uint32_t count = 1; count <= 17; ++count)
                for (const int32_t x : {-9, -3, 0, 5, int32_t(kWide) - 11, int32_t(kWide) - 4}) {
                    std::vector<uint8_t> before(count);
                    for (uint8_t& k : before) k = next() % 6 == 0;
                    for (uint32_t y = 0; y < kRows; ++y) {
                        // One-pixel, four-pixel and eight-pixel forms.
                        std::vector<float> colours[3];
                        std::vector<uint8_t> killed[3];
                        for (int form3 = 0; form3 < 3; ++form3) {
                            const bool lanesWas = gpu::setProjectionTextureLanes(form3 > 0);
                            const bool wideWas = gpu::setProjectionTextureWideLanes(form3 == 2);
                            colours[form3].assign(size_t(count) * 4, -1.0f);
                            killed[form3] = before;
                            gpu::PixelSpan span{};
                            span.x = x;
                            span.y = int32_t(y);
                            span.count = count;
                            program->shade(ctx, span, reinterpret_cast<float (*)[4]>(colours[form3].data()),
                                           killed[form3].data());
                            gpu::setProjectionTextureWideLanes(wideWas);
                            gpu::setProjectionTextureLanes(lanesWas);
                        }
                        for (int form3 = 1; form3 < 3; ++form3) {
                            EXPECT_EQ(killed[0], killed[form3]) << "form " << form3 << " x " << x << " count " << count;
                            EXPECT_EQ(std::memcmp(colours[0].data(), colours[form3].data(), colours[0].size() * 4), 0)
                                << "form " << form3 << " x " << x << " count " << count << " row " << y;
                        }
                        ++compared;
                        for (uint32_t i = 0; i < count; ++i) {
                            kept += !killed[2][i];
                            killedByTests += killed[2][i] && !before[i];
                        }
                    }
                }
        }
    EXPECT_GT(compared, 1000u);
    // Points kept and points killed by the tests, and the gathered reads taken for some.
    EXPECT_GT(kept, 2000u);
    EXPECT_GT(killedByTests, 2000u);
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_GT(gpu::projectionTextureWideReads() - gatheredBefore, 1000u);
    }
}

// A w x h G16R16 texture of random moments (red the mean, green at least its square).
std::unique_ptr<gpu::Texture2D> momentsTexture(uint32_t w, uint32_t h, std::mt19937& rng) {
    auto texture = gpu::Texture2D::create(w, h, 1, gpu::Format::G16R16);
    gpu::LockedRect locked{};
    EXPECT_TRUE(texture->lockRect(0, &locked, nullptr));
    std::uniform_int_distribution<uint32_t> q(0, 65535);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint16_t mean = uint16_t(q(rng));
            const double square = double(mean) * double(mean) / 65535.0;
            const uint16_t m[2] = {mean,
                                   uint16_t(std::min(65535.0, square + double(q(rng) % 4000)))};
            std::memcpy(
                static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch + size_t(x) * 4, m,
                4);
        }
    EXPECT_TRUE(texture->unlockRect(0));
    return texture;
}

// The blur programs' taps of each blur mode (whole-texel and between-texel offsets in steps of
// 1 / size, the weights a Gaussian or a box) and a random set with zero weights among them.
std::vector<std::pair<float, float>> blurTaps(int mode, float size, std::mt19937& rng) {
    std::vector<std::pair<float, float>> taps;
    const float c = 1.0f / size;
    if (mode <= 3) {
        const int n = 5 + 2 * mode;
        float sum = 0.0f;
        for (int i = 0; i < n; ++i) sum += std::exp(-float((i - n / 2) * (i - n / 2)) / 2.0f);
        for (int i = 0; i < n; ++i)
            taps.push_back(
                {float(i - n / 2) * c, std::exp(-float((i - n / 2) * (i - n / 2)) / 2.0f) / sum});
    } else if (mode <= 6) {
        const int n = 3 + 2 * (mode - 4);
        for (int i = 0; i < n; ++i) {
            const int k = i - n / 2;
            taps.push_back({k == 0 ? 0.0f : (float(k) + (k > 0 ? 0.5f : -0.5f)) * c,
                            k == 0 ? 1.0f / float(2 * n - 1) : 2.0f / float(2 * n - 1)});
        }
    } else {
        std::uniform_real_distribution<float> offset(-6.0f, 6.0f), weight(0.0f, 0.3f);
        for (int i = 0; i < 11; ++i)
            taps.push_back({offset(rng) * c, i % 3 == 1 ? 0.0f : weight(rng)});
    }
    return taps;
}

// The blurs along u and v of moments maps, eight pixels at a time, against the one-pixel sums
// of sample2D reads: every float of every colour alike, over the blur modes' taps and random
// ones, clamp rectangles of the whole map, of one cell of a point atlas and reversed, the
// addressing modes, maps of sizes that are powers of two and not, spans of every length from
// pixels inside and outside the map, and spans whose v varies (read one pixel at a time).
TEST(ShadowBlurProgram, EightPixelSumsGiveTheOnePixelBitsForEveryTapSetAndMap) {
    struct Map {
        uint32_t w, h;
        gpu::TextureAddress address;
    };
    const Map maps[] = {{96, 64, gpu::TextureAddress::Clamp},
                        {64, 64, gpu::TextureAddress::Wrap},
                        {48, 40, gpu::TextureAddress::Mirror},
                        {40, 24, gpu::TextureAddress::MirrorOnce}};
    const float rects[][4] = {
        {0.0f, 0.0f, 1.0f, 1.0f}, {1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 1.0f}, {0.9f, 0.8f, 0.1f, 0.2f}};
    const uint32_t counts[] = {1, 5, 8, 13, 64, 199, 256};
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> start(-0.15f, 1.15f), unit(0.0f, 1.0f);
    const uint64_t spansBefore = gpu::shadowBlurLaneSpans();
    uint32_t spans = 0;
    for (const Map& m : maps) {
        const auto texture = momentsTexture(m.w, m.h, rng);
        gpu::SamplerState state{};
        state.magFilter = state.minFilter = gpu::TextureFilter::Linear;
        state.addressU = state.addressV = m.address;
        gpu::Sampler sampler;
        sampler.bind(texture.get(), state);
        const gpu::Sampler* samplers[gpu::kPixelSamplers] = {&sampler};
        for (const bool horizontal : {true, false}) {
            const gpu::PixelProgram* program = gpu::findPixelProgram(
                horizontal ? gpu::kShadowBlurHorizontalPS : gpu::kShadowBlurVerticalPS);
            ASSERT_NE(program, nullptr);
            for (int mode = 0; mode <= 7; ++mode)
                for (const auto& rect : rects)
                    for (const uint32_t count : counts) {
                        float constants[gpu::kShadowBlurRegisters][4] = {};
                        std::memcpy(constants[0], rect, sizeof rect);
                        const auto taps = blurTaps(mode, float(horizontal ? m.w : m.h), rng);
                        for (size_t k = 0; k < taps.size(); ++k) {
                            constants[1 + k][0] = taps[k].first;
                            constants[1 + gpu::kShadowBlurMaxTaps + k][0] = taps[k].second;
                        }
                        const gpu::ProgramContext ctx{constants, nullptr, nullptr, samplers};
                        // The values as a span of a quad gives them: u from its first pixel in
                        // steps of one texel (or a little more), one v (or v varying a little).
                        const bool varying = count % 3 == 2;
                        const float u0 = start(rng),
                                    du = (1.0f + (mode == 7 ? 0.37f : 0.0f)) / float(m.w);
                        const float v = start(rng);
                        std::vector<float> values(size_t(count) * 4);
                        for (uint32_t i = 0; i < count; ++i) {
                            values[4 * i] = u0 + du * float(i);
                            values[4 * i + 1] = varying ? v + unit(rng) * 1e-3f : v;
                        }
                        gpu::PixelSpan span{};
                        span.count = count;
                        span.values[gpu::VaryingTexCoord0] =
                            reinterpret_cast<const float(*)[4]>(values.data());
                        std::vector<float> colours[2];
                        for (int lanes = 0; lanes < 2; ++lanes) {
                            const bool was = gpu::setShadowBlurLanes(lanes == 1);
                            colours[lanes].assign(size_t(count) * 4, -1.0f);
                            std::vector<uint8_t> killed(count, 0);
                            program->shade(ctx, span,
                                           reinterpret_cast<float(*)[4]>(colours[lanes].data()),
                                           killed.data());
                            gpu::setShadowBlurLanes(was);
                        }
                        SCOPED_TRACE(std::string(horizontal ? "u" : "v") + " map " +
                                     std::to_string(m.w) + " x " + std::to_string(m.h) + " mode " +
                                     std::to_string(mode) + " count " + std::to_string(count));
                        ASSERT_EQ(std::memcmp(colours[0].data(), colours[1].data(),
                                              colours[0].size() * 4),
                                  0);
                        spans += !varying;
                    }
        }
    }
    // The eight-pixel form shaded the spans of one v (the others went one pixel at a time).
    EXPECT_GE(gpu::shadowBlurLaneSpans() - spansBefore, uint64_t(spans));
}

// The eight-pixel VSM comparisons take a moment's 16-bit value q as q / 65535 without dividing:
// every one of the 65536 values, in groups of eight (each value in each position of a group
// once), gives the division's bits.
TEST(ShadowReceiveVsmProgram, MomentsWithoutDivisionGiveTheQuotientOfEveryValue) {
    uint32_t mismatches = 0;
    for (uint32_t start = 0; start < 65536; start += 8) {
        for (uint32_t turn = 0; turn < 8; ++turn) {
            uint16_t q[8];
            for (uint32_t k = 0; k < 8; ++k) q[k] = uint16_t(start + (k + turn) % 8);
            float out[8];
            gpu::shadowMomentsOfEight(q, out);
            for (uint32_t k = 0; k < 8; ++k) {
                const float expected = float(q[k]) / 65535.0f;
                uint32_t a, b;
                std::memcpy(&a, &out[k], 4);
                std::memcpy(&b, &expected, 4);
                if (a != b && ++mismatches <= 5) ADD_FAILURE() << "q " << q[k] << ": " << out[k] << " vs " << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// The VSM receivers' clamp01(std::pow(x, power)) of a bound x (what every one of the
// eight-pixel bound powers must give, bit for bit).
float libraryBoundPower(float x, float power) {
    const float y = std::pow(x, power);
    return y > 0.0f ? (y < 1.0f ? y : 1.0f) : 0.0f;
}

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float floatOf(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Eight bounds' powers against the library's, lane by lane: the mismatches (the first few
// reported) and, through sure and normal, how many of the lanes whose power is a normal float
// below 1 from a bound in [2^-126, 1) the double evaluation gave.
struct BoundPowerCount {
    uint32_t mismatches = 0, normal = 0, sure = 0;
    void check(const float x[8], float power) {
        float out[8];
        const uint32_t taken = gpu::shadowBoundPowersOfEight(x, power, out);
        for (int k = 0; k < 8; ++k) {
            const float expected = libraryBoundPower(x[k], power);
            if (bitsOf(out[k]) != bitsOf(expected) && ++mismatches <= 5)
                ADD_FAILURE() << std::hexfloat << "x " << x[k] << " power " << power << ": " << out[k] << " vs "
                              << expected;
            const bool inside = x[k] >= 0x1p-126f && x[k] < 1.0f && expected >= 0x1p-126f && expected < 1.0f;
            normal += inside;
            sure += inside && (taken >> k & 1u);
            // 0, 1, the subnormal bounds and NaN are the library's.
            if ((taken >> k & 1u) && !(x[k] >= 0x1p-126f && x[k] < 1.0f) && ++mismatches <= 5)
                ADD_FAILURE() << std::hexfloat << "x " << x[k] << " power " << power << " taken off the library";
        }
    }
};

// The eight-pixel VSM comparisons raise Chebyshev's bound to the light's power in double
// precision where they are sure of the float: over a sweep of the floats in [0, 1] (every
// 1009th, in groups of eight, from a start of its own for each power) for the default light's
// power 4 and a table of others, every lane gives std::pow's bits, and the double evaluation
// gives most lanes of the powers up to 16 itself.
TEST(ShadowReceiveVsmProgram, BoundPowersGiveTheLibraryBitsOverASweepOfBounds) {
    const float powers[] = {4.0f, 1.5f, 2.0f, 3.0f, 0.5f, 8.0f, 16.0f, 0.25f, 1.1f, 7.3f, 1.0000001f, 0.01f, 64.0f, 100.0f};
    uint32_t start = 0;
    for (const float power : powers) {
        BoundPowerCount count;
        float x[8];
        int lane = 0;
        for (uint32_t b = start++; b <= bitsOf(1.0f); b += 1009) {
            x[lane++] = floatOf(b);
            if (lane == 8) count.check(x, power), lane = 0;
        }
        SCOPED_TRACE(power);
        EXPECT_EQ(count.mismatches, 0u);
        float probe[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        double near[8];
        if (!gpu::shadowBoundPowersNear(probe, 3.0f, near)) continue;  // no AVX2 and FMA: the library's only
        ASSERT_GT(count.normal, 10000u);
        if (power <= 16.0f) {
            EXPECT_GT(count.sure, count.normal / 100u * 90u);
        }
    }
}

// The values the double evaluation leaves to the library (0, 1, subnormal and NaN bounds, the
// powers outside [2^-32, 1024], the results below the least normal float) with their
// neighbours, in every lane position: std::pow's bits, and none of those lanes taken.
TEST(ShadowReceiveVsmProgram, BoundPowersLeaveTheEdgesToTheLibrary) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float bounds[] = {0.0f,      0x1p-149f, 0x1.fffffcp-127f, 0x1p-126f, 0x1.000002p-126f, 1e-20f, 0.5f,
                            0.999999f, 0x1.fffffep-1f, 1.0f, nan};
    const float powers[] = {4.0f, 16.0f, 1.5f, 0x1p-33f, 0x1p-32f, 1e-30f, 1024.0f, 0x1.000002p+10f, 2048.0f, inf, nan};
    const auto edge = [](float x, float power) {
        return !(x >= 0x1p-126f && x < 1.0f) || !(power >= 0x1p-32f && power <= 1024.0f) ||
               !(std::pow(x, power) >= 0x1p-126f);
    };
    BoundPowerCount count;
    for (const float power : powers)
        for (const float b : bounds)
            for (int at = 0; at < 8; ++at) {
                float x[8], out[8];
                for (int k = 0; k < 8; ++k) x[k] = k == at ? b : 0.3f + 0.05f * float(k);
                count.check(x, power);
                const uint32_t taken = gpu::shadowBoundPowersOfEight(x, power, out);
                if (edge(b, power)) {
                    EXPECT_EQ(taken >> at & 1u, 0u) << std::hexfloat << b << " ^ " << power;
                }
            }
    EXPECT_EQ(count.mismatches, 0u);
}

// Random bounds (uniform, and uniform in their bits) and powers (2^-8 .. 2^10, uniform in their
// logarithm, and whole ones 2 .. 17 in every fourth group): every lane std::pow's bits; the double evaluation within 2^-40 of x^p (long double)
// wherever x^p is a normal float; and where std::pow rounds otherwise than x^p, x^p within the
// margin the lanes keep for the library's own error, 2^-31 (1 + p / 8), of the midpoint.
TEST(ShadowReceiveVsmProgram, BoundPowersOfRandomPairsGiveTheLibraryBits) {
    std::mt19937 rng(88);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), octaves(-8.0f, 10.0f);
    std::uniform_int_distribution<uint32_t> bits(0, bitsOf(1.0f));
    BoundPowerCount count;
    uint32_t checkedNear = 0, farNear = 0, outsideMargin = 0;
    for (int group = 0; group < 40000; ++group) {
        const float power = group % 4 == 3 ? float(2 + group / 4 % 16) : std::exp2(octaves(rng));
        float x[8];
        for (int k = 0; k < 8; ++k) x[k] = group % 2 ? unit(rng) : floatOf(bits(rng));
        count.check(x, power);
        double near[8];
        const bool haveNear = gpu::shadowBoundPowersNear(x, power, near);
        for (int k = 0; k < 8; ++k) {
            if (!(x[k] >= 0x1p-126f && x[k] < 1.0f)) continue;
            const long double exact = std::pow((long double)x[k], (long double)power);
            if (exact < 0x1p-126L) continue;
            if (haveNear) {
                ++checkedNear;
                if (std::fabs((long double)near[k] - exact) > 0x1p-40L * exact && ++farNear <= 5)
                    ADD_FAILURE() << std::hexfloat << "x " << x[k] << " power " << power << ": " << near[k];
            }
            const float rounded = float(exact), library = std::pow(x[k], power);
            if (library == rounded) continue;
            const long double midpoint = ((long double)rounded + (long double)library) / 2.0L;
            if (std::fabs(exact - midpoint) > 0x1p-31L * (1.0L + power / 8.0L) * exact && ++outsideMargin <= 5)
                ADD_FAILURE() << std::hexfloat << "x " << x[k] << " power " << power << ": " << library << " vs "
                              << rounded;
        }
    }
    EXPECT_EQ(count.mismatches, 0u);
    EXPECT_EQ(farNear, 0u);
    EXPECT_EQ(outsideMargin, 0u);
    float probe[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    double near[8];
    if (gpu::shadowBoundPowersNear(probe, 3.0f, near)) {
        EXPECT_GT(checkedNear, 100000u);
    }
}

// The VSM receiver's comparisons four pixels at a time against one pixel at a time: every float
// of every colour and every kill alike, for a single map, a spot and a point light's atlas, over
// powers and variance floors, with points lit, in the penumbra and in the shadow.
TEST(ShadowReceiveVsmProgram, FourPixelComparisonsGiveTheOnePixelBits) {
    std::mt19937 rng(57);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), jitter(-0.05f, 0.05f);
    const auto texture = momentsTexture(96, 64, rng);
    gpu::SamplerState state{};
    gpu::Sampler sampler;
    sampler.bind(texture.get(), state);
    const gpu::Sampler* samplers[gpu::kPixelSamplers] = {&sampler};
    const gpu::PixelProgram* program = gpu::findPixelProgram(gpu::kShadowReceiveVsmPS);
    ASSERT_NE(program, nullptr);
    struct Case {
        float kind, power, floorValue;
    };
    const Case cases[] = {
        {2.0f, 4.0f, 1.0e-4f}, {3.0f, 1.5f, 0.0f}, {4.0f, 4.0f, 2.0e-3f}, {4.0f, 0.0f, 1.0e-4f}};
    uint32_t penumbra = 0, lit = 0;
    for (const Case& c : cases)
        for (const uint32_t count : {3u, 4u, 17u, 64u, 255u}) {
            // Every register the program reads: the receiver block, the tone map after it and the
            // deferred-term flag (clear: the receivers add their light).
            float constants[gpu::kShadowTermTakenRegister + 1][4] = {};
            ASSERT_LE(program->floatConstantsRead(), std::size(constants));
            constants[0][0] = c.kind;
            constants[0][1] = 1.0f;
            constants[gpu::kShadowToneMapRegister][3] = 1.0f;  // exposure
            float* b = constants[1];
            b[12] = 0.45f + jitter(rng), b[13] = jitter(rng), b[16] = jitter(rng),
            b[17] = 0.45f + jitter(rng);
            b[22] = 0.4f, b[15] = jitter(rng), b[19] = jitter(rng);
            b[24] = 0.5f, b[25] = 0.5f, b[26] = 0.5f, b[27] = 1.0f;
            b[0] = 0.2f, b[1] = 1.5f, b[2] = -0.3f;
            b[5] = 0.3f, b[6] = -1.0f, b[7] = 0.2f;
            b[8] = 4.0f, b[91] = 0.05f, b[60] = 1.0f, b[61] = 3.0f, b[62] = 0.9f, b[63] = 0.2f;
            b[64] = 0.01f, b[65] = 0.01f, b[66] = 1.0f / 3.0f - 0.02f, b[67] = 0.5f - 0.02f;
            b[87] = c.floorValue, b[88] = c.power, b[90] = 0.8f;
            std::vector<float> colour(size_t(count) * 4), position(size_t(count) * 4),
                normal(size_t(count) * 4);
            for (uint32_t i = 0; i < count; ++i) {
                for (int k = 0; k < 3; ++k) position[4 * i + k] = unit(rng) * 1.2f;
                normal[4 * i] = unit(rng), normal[4 * i + 1] = 1.0f, normal[4 * i + 2] = unit(rng);
                colour[4 * i] = colour[4 * i + 1] = colour[4 * i + 2] = colour[4 * i + 3] = 1.0f;
            }
            gpu::PixelSpan span{};
            span.count = count;
            span.values[gpu::VaryingColor0] = reinterpret_cast<const float(*)[4]>(colour.data());
            span.values[gpu::VaryingTexCoord0] =
                reinterpret_cast<const float(*)[4]>(position.data());
            span.values[gpu::VaryingTexCoord0 + 1] =
                reinterpret_cast<const float(*)[4]>(normal.data());
            const gpu::ProgramContext ctx{constants, nullptr, nullptr, samplers};
            std::vector<float> colours[2];
            std::vector<uint8_t> killed[2];
            for (int lanes = 0; lanes < 2; ++lanes) {
                const bool was = gpu::setShadowReceiverLanes(lanes == 1);
                colours[lanes].assign(size_t(count) * 4, -1.0f);
                killed[lanes].assign(count, 0);
                for (uint32_t i = 0; i < count; i += 7) killed[lanes][i] = 1;
                program->shade(ctx, span, reinterpret_cast<float(*)[4]>(colours[lanes].data()),
                               killed[lanes].data());
                gpu::setShadowReceiverLanes(was);
            }
            SCOPED_TRACE("kind " + std::to_string(int(c.kind)) + " count " + std::to_string(count));
            ASSERT_EQ(killed[0], killed[1]);
            for (uint32_t i = 0; i < count; ++i) {
                if (killed[0][i]) continue;
                ASSERT_EQ(std::memcmp(&colours[0][4 * i], &colours[1][4 * i], 16), 0) << i;
                // The single maps' points lit, in the penumbra and in the shadow.
                if (c.kind > 3.5f) continue;
                const float share =
                    gpu::shadowLitFactor(gpu::ShadowFilter::Vsm, b, &sampler, &position[4 * i]);
                penumbra += share > 0.0f && share < 1.0f;
                lit += share == 1.0f;
            }
        }
    EXPECT_GT(penumbra, 50u);
    EXPECT_GT(lit, 50u);
}

}  // namespace
