// The material colour programs with a generated tint bound to their sampler and without one: the
// tint multiplies the albedo's rgb (never its alpha), and with nothing bound every program gives
// what it gave before the tint existed, bit for bit. A model's shadow receivers take the tint as
// the colour programs do.
#include "os/gpu/gpu_material_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_model_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_shadow_programs.h"
#include "os/gpu/gpu_surface.h"

namespace gpu {
namespace {

constexpr uint32_t kCount = 12;

// A 4 x 4 texture of four floats a texel, every texel `value`, as a material makes its
// generated textures, sampled linearly with clamping.
struct TintBinding {
    std::unique_ptr<Texture2D> texture;
    Sampler sampler;
    const Sampler* samplers[kPixelSamplers] = {};
    explicit TintBinding(const float value[4]) {
        texture = Texture2D::create(4, 4, 1, Format::A32B32G32R32F);
        LockedRect lr{};
        EXPECT_TRUE(texture->lockRect(0, &lr, nullptr));
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 16, value, 16);
        EXPECT_TRUE(texture->unlockRect(0));
        SamplerState state;
        state.addressU = state.addressV = TextureAddress::Clamp;
        state.magFilter = state.minFilter = TextureFilter::Linear;
        sampler.bind(texture.get(), state);
        samplers[kMaterialTintSampler] = &sampler;
    }
};

// A span of pixels with colours, positions and normals of every kind, and constants (light,
// ambient, base colour) from a seed; the tone-map register at zero (the exposure alone, 1).
struct MaterialSpan {
    float values[kVaryingCount][kCount][4] = {};
    float constants[kPixelConstantRegisters][4] = {};
    PixelSpan span{};
    explicit MaterialSpan(uint32_t seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f), wide(-20.0f, 20.0f);
        for (uint32_t r = 0; r < kMaterialToneMapRegister; ++r)
            for (float& v : constants[r]) v = unit(random);
        for (auto& varying : values)
            for (auto& v : varying)
                for (float& x : v) x = wide(random);
        for (auto& c : values[VaryingColor0])
            for (float& x : c) x = unit(random);
        span.x = 2;
        span.y = 9;
        span.count = kCount;
        for (uint32_t v = 0; v < kVaryingCount; ++v) span.values[v] = values[v];
    }
    void shade(std::string_view program, const Sampler* const* samplers, float (*out)[4]) const {
        const PixelProgram* p = findPixelProgram(program);
        ASSERT_NE(p, nullptr) << program;
        const ProgramContext ctx{constants, nullptr, nullptr, samplers};
        uint8_t killed[kCount] = {};
        p->shade(ctx, span, out, killed);
        for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(killed[i], 0) << program << " " << i;
    }
};

constexpr std::string_view kColourPrograms[] = {kMaterialStdPS,    kMaterialStdDMPS,    kMaterialStdPNPS,
                                                kMaterialStdEstPS, kMaterialConstantPS, kMaterialSSSPS};

// Hand-worked, unlit: vertex (0.5, 1, 0.25, 1) x base (0.5, 0.25, 1, 0.75) is (0.25, 0.25, 0.25,
// 0.75); the tint (1, 0.75, 0.5, 0.25) makes the rgb (0.25, 0.1875, 0.125) and leaves the alpha.
TEST(MaterialTint, TheConstantMaterialsColourIsItsAlbedoTimesTheTint) {
    MaterialSpan s(1);
    for (auto& c : s.values[VaryingColor0]) {
        const float vertex[4] = {0.5f, 1.0f, 0.25f, 1.0f};
        std::memcpy(c, vertex, sizeof vertex);
    }
    const float base[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    std::memcpy(s.constants[kMaterialColourRegister], base, sizeof base);
    const float tintValue[4] = {1.0f, 0.75f, 0.5f, 0.25f};
    const TintBinding tint(tintValue);
    const Sampler* none[kPixelSamplers] = {};
    const struct {
        const char* name;
        const Sampler* const* samplers;
        float want[4];
    } cases[] = {{"no sampler table", nullptr, {0.25f, 0.25f, 0.25f, 0.75f}},
                 {"nothing bound", none, {0.25f, 0.25f, 0.25f, 0.75f}},
                 {"tint bound", tint.samplers, {0.25f, 0.1875f, 0.125f, 0.75f}}};
    for (const auto& c : cases) {
        float got[kCount][4];
        s.shade(kMaterialConstantPS, c.samplers, got);
        for (uint32_t i = 0; i < kCount; ++i)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(got[i][k], c.want[k]) << c.name << " " << i << " " << k;
    }
}

// Every colour program, lit or not: with no sampler table, an empty one, or a white tint, the
// colours are the same bit for bit; with a tint each channel of rgb is the untinted one times the
// tint's (the exposure alone is linear), the alpha untouched.
TEST(MaterialTint, EveryColourProgramTakesTheTintOnItsRgbAloneAndIsUnchangedWithout) {
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float warm[4] = {1.0f, 0.75f, 0.5f, 0.125f};
    const TintBinding whiteTint(white), warmTint(warm);
    const Sampler* none[kPixelSamplers] = {};
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        const MaterialSpan s(seed);
        for (std::string_view program : kColourPrograms) {
            SCOPED_TRACE(std::string(program) + " seed " + std::to_string(seed));
            float plain[kCount][4], empty[kCount][4], blank[kCount][4], tinted[kCount][4];
            s.shade(program, nullptr, plain);
            s.shade(program, none, empty);
            s.shade(program, whiteTint.samplers, blank);
            s.shade(program, warmTint.samplers, tinted);
            EXPECT_EQ(std::memcmp(plain, empty, sizeof plain), 0);
            EXPECT_EQ(std::memcmp(plain, blank, sizeof plain), 0);
            bool lit = false;
            for (uint32_t i = 0; i < kCount; ++i) {
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(tinted[i][k], plain[i][k] * warm[k], 1e-6f * (1.0f + std::fabs(plain[i][k])))
                        << i << " " << k;
                    lit = lit || plain[i][k] > 0.01f;
                }
                EXPECT_EQ(tinted[i][3], plain[i][3]) << i;
            }
            // The spans light something, so that the products above compare colours, not zeros.
            EXPECT_TRUE(lit);
        }
    }
}

// The programs' constant tables name the tint's sampler, so that shader data can bind it.
TEST(MaterialTint, TheColourProgramsTablesNameTheTintSampler) {
    for (std::string_view program : kColourPrograms) {
        const std::optional<ShaderBlobWriter> writer = builtinShaderWriter(program);
        ASSERT_TRUE(writer.has_value()) << program;
        bool found = false;
        for (const ConstantDesc& c : writer->constants())
            found = found || (c.name == "GeneratedTint" && c.registerSet == RegisterSet::Sampler &&
                              c.registerIndex == kMaterialTintSampler);
        EXPECT_TRUE(found) << program;
    }
}

// The material's packed-depth program reads the base colour alone of its constants, as it says
// (what the device compares to tell a copy of a draw it drew before): whatever the light and
// ambient blocks below it hold, its colours stay the same bit for bit; the base colour's alpha
// reaches them.
TEST(MaterialDepth, ThePackedDepthProgramReadsTheBaseColourAloneOfItsConstants) {
    const PixelProgram* p = findPixelProgram(kPackedDepthMaterialPS);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->floatConstantsFirst(), kMaterialColourRegister);
    EXPECT_EQ(p->floatConstantsRead(), kMaterialColourRegister + 1);
    MaterialSpan span(11);
    float base[kCount][4], other[kCount][4];
    span.shade(kPackedDepthMaterialPS, nullptr, base);
    for (const uint32_t seed : {3u, 4u, 5u}) {
        const MaterialSpan changed(seed);
        for (uint32_t r = 0; r < kMaterialColourRegister; ++r)
            std::memcpy(span.constants[r], changed.constants[r], sizeof span.constants[r]);
        span.shade(kPackedDepthMaterialPS, nullptr, other);
        EXPECT_EQ(std::memcmp(base, other, sizeof base), 0) << seed;
    }
    span.constants[kMaterialColourRegister][3] *= 0.5f;
    span.shade(kPackedDepthMaterialPS, nullptr, other);
    for (uint32_t i = 0; i < kCount; ++i) EXPECT_NE(other[i][3], base[i][3]) << i;
}

// A model receiving a shadow, the map unbound (the light unshadowed): with a tint bound to its
// second sampler the light it adds has the rgb of the untinted light times the tint and the
// same alpha, for every filter's program.
TEST(MaterialTint, TheModelShadowReceiversTakeTheTint) {
    const float value[4] = {0.8f, 0.45f, 0.3f, 1.0f};
    TintBinding tint(value);
    const Sampler* tinted[kPixelSamplers] = {};
    tinted[kModelShadowTintSampler] = tint.samplers[kMaterialTintSampler];
    for (std::string_view name :
         {kModelShadowReceiveHardPS, kModelShadowReceivePcf1PS, kModelShadowReceivePcf2PS,
          kModelShadowReceiveWidePS, kModelShadowReceiveVsmPS}) {
        SCOPED_TRACE(name);
        const PixelProgram* p = findPixelProgram(name);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->samplersRead() & (1u << kModelShadowTintSampler));
        MaterialSpan span(23);
        // A spot-kind shadow of full strength; the base colour; the exposure alone.
        std::memset(span.constants, 0, sizeof span.constants);
        span.constants[0][0] = 3.0f;
        span.constants[kShadowReceiverFirst + 22][2] = 1.0f;
        const float base[4] = {0.9f, 0.7f, 0.5f, 0.75f};
        std::memcpy(span.constants[kModelShadowColourRegister], base, sizeof base);
        float plain[kCount][4], withTint[kCount][4];
        auto shade = [&](const Sampler* const* samplers, float(*out)[4]) {
            const ProgramContext ctx{span.constants, nullptr, nullptr, samplers};
            uint8_t killed[kCount] = {};
            for (auto& c : std::span(out, kCount)) std::fill(std::begin(c), std::end(c), -1.0f);
            p->shade(ctx, span.span, out, killed);
            return std::count(std::begin(killed), std::end(killed), 0);
        };
        const auto kept = shade(nullptr, plain);
        EXPECT_EQ(shade(tinted, withTint), kept);
        uint32_t lit = 0;
        for (uint32_t i = 0; i < kCount; ++i) {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(withTint[i][k], plain[i][k] * value[k], 1e-6f) << i << " " << k;
            EXPECT_EQ(withTint[i][3], plain[i][3]) << i;
            lit += plain[i][0] > 0.0f || plain[i][1] > 0.0f || plain[i][2] > 0.0f;
        }
        EXPECT_GT(lit, 0u);
    }
}

}  // namespace
}  // namespace gpu
