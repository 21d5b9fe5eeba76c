// The projection texture program: a texture projected onto the scene points the scene's depth
// texture gives (a depth target, or depth packed into colour), tinted, faded over the
// projector's depth, killed outside its volume.
#include "os/gpu/gpu_shadow_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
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
Shaded shadeRow(const Projection& p, uint32_t y, DepthForm form = DepthForm::D24S8) {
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
    pictureSampler.bind(pictureTexture.get(), point);
    depthSampler.bind(depthTexture.get(), point);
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

}  // namespace
