// The forward light programs' spans against the light functions pixel by pixel.
#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using gpu::LightShape;

constexpr uint32_t kNormalVarying = gpu::VaryingTexCoord0 + 1;
constexpr uint32_t kSpanPixels = 23;  // five groups of four and a part group

// A light block (12 registers) and an ambient block (9) with every term of both in use.
struct LightConstants {
    float registers[32][4] = {};
    LightConstants() {
        const float direction[4] = {0.3f, -0.8f, 0.5f, 0.0f};
        const float colour[4] = {0.9f, 0.7f, 0.45f, 1.0f};
        std::memcpy(registers[1], direction, sizeof direction);
        std::memcpy(registers[2], colour, sizeof colour);
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 4; ++c) registers[12 + r][c] = 0.05f * float((r * 7 + c * 3) % 11) - 0.2f;
    }
};

// Normals of every kind the interpolated ones come as: unit, long, short, too short to give a
// direction, facing toward the light and away; albedos varying in every channel.
struct LightSpan {
    std::vector<float> normals, albedos, positions;
    LightSpan() : normals(kSpanPixels * 4), albedos(kSpanPixels * 4), positions(kSpanPixels * 4) {
        for (uint32_t i = 0; i < kSpanPixels; ++i) {
            const float t = float(i) * 0.61f;
            const float scale = i == 5 ? 0.0f : i == 9 ? 1e-9f : i % 3 == 0 ? 7.5f : i % 3 == 1 ? 0.04f : 1.0f;
            const float n[4] = {std::cos(t) * scale, std::sin(t * 1.7f) * scale, (0.4f - std::sin(t)) * scale, 0.0f};
            const float a[4] = {0.2f + 0.03f * float(i), 0.9f - 0.02f * float(i), 0.5f, 0.25f + 0.025f * float(i)};
            std::memcpy(&normals[i * 4], n, sizeof n);
            std::memcpy(&albedos[i * 4], a, sizeof a);
            for (int c = 0; c < 4; ++c) positions[i * 4 + c] = float(i) - 2.0f * float(c);
        }
    }
    gpu::PixelSpan span(uint32_t first, uint32_t count) const {
        gpu::PixelSpan s{};
        s.x = int32_t(first);
        s.count = count;
        auto rows = [first](const std::vector<float>& v) { return reinterpret_cast<const float (*)[4]>(v.data() + first * 4); };
        s.values[gpu::VaryingColor0] = rows(albedos);
        s.values[gpu::VaryingTexCoord0] = rows(positions);
        s.values[kNormalVarying] = rows(normals);
        return s;
    }
};

// The colour of one pixel from the light functions: the normal made unit (none when too short),
// the light block's direct light and the ambient block's, times the albedo.
void expectedColour(LightShape shape, const float (*registers)[4], const float* position, const float* normal,
                    const float* albedo, float out[4]) {
    const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    const float inv = length >= 1.1920929e-7f ? 1.0f / length : 0.0f;
    const float n[3] = {normal[0] * inv, normal[1] * inv, normal[2] * inv};
    float direct[3], indirect[3];
    gpu::evaluateLight(shape, registers, position, n, direct);
    gpu::evaluateAmbient(registers + 12, n, indirect);
    for (int k = 0; k < 3; ++k) out[k] = albedo[k] * (direct[k] + indirect[k]);
    out[3] = albedo[3];
}

TEST(LightForwardPrograms, SpansOfEveryLengthShadeAsTheLightFunctionsDo) {
    const LightConstants constants;
    const gpu::ProgramContext ctx{constants.registers, nullptr, nullptr, nullptr};
    const LightSpan pixels;
    struct Stretch {
        uint32_t first, count;
    };
    // Whole groups, part groups alone and after whole ones, from any pixel.
    const Stretch stretches[] = {{0, kSpanPixels}, {0, 1}, {1, 2}, {3, 3}, {6, 4}, {10, 5}, {15, 7}, {22, 1}};
    for (LightShape shape : {LightShape::Ambient, LightShape::Infinite, LightShape::Point}) {
        const std::string name = gpu::lightForwardProgram(shape);
        SCOPED_TRACE(name);
        const gpu::PixelProgram* program = gpu::findPixelProgram(name);
        ASSERT_NE(program, nullptr);
        for (const Stretch& stretch : stretches) {
            SCOPED_TRACE(testing::Message() << "pixels " << stretch.first << " + " << stretch.count);
            // One pixel past the stretch shows a write beyond it.
            std::vector<float> shaded((stretch.count + 1) * 4, -1.0f);
            std::vector<uint8_t> killed(stretch.count, 0);
            program->shade(ctx, pixels.span(stretch.first, stretch.count), reinterpret_cast<float (*)[4]>(shaded.data()),
                           killed.data());
            for (uint32_t i = 0; i < stretch.count; ++i) {
                const uint32_t at = (stretch.first + i) * 4;
                float expected[4];
                expectedColour(shape, constants.registers, &pixels.positions[at], &pixels.normals[at],
                               &pixels.albedos[at], expected);
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(std::memcmp(&shaded[i * 4 + c], &expected[c], 4), 0)
                        << "pixel " << stretch.first + i << " channel " << c << ": " << shaded[i * 4 + c]
                        << ", expected " << expected[c];
                EXPECT_EQ(killed[i], 0);
            }
            for (int c = 0; c < 4; ++c) EXPECT_EQ(shaded[stretch.count * 4 + c], -1.0f);
        }
        // The light and the ambient terms both reach the colours: some lit, some dark.
        std::vector<float> whole(kSpanPixels * 4);
        std::vector<uint8_t> killed(kSpanPixels, 0);
        program->shade(ctx, pixels.span(0, kSpanPixels), reinterpret_cast<float (*)[4]>(whole.data()), killed.data());
        float brightest = 0.0f, darkest = 1e9f;
        for (uint32_t i = 0; i < kSpanPixels; ++i) {
            brightest = std::max(brightest, whole[i * 4]);
            darkest = std::min(darkest, whole[i * 4]);
        }
        EXPECT_GT(brightest, darkest + 0.05f);
    }
}

TEST(LightForwardPrograms, AnInfiniteLightAddsItsCosineToTheAmbientTerm) {
    // A normal facing the light straight (the light travels along -z: toward it is +z) gets the
    // ambient light and the whole light colour; one facing away the ambient light alone.
    LightConstants constants;
    const float direction[4] = {0.0f, 0.0f, -2.0f, 0.0f};
    std::memcpy(constants.registers[1], direction, sizeof direction);
    const gpu::ProgramContext ctx{constants.registers, nullptr, nullptr, nullptr};
    LightSpan pixels;
    for (uint32_t i = 0; i < kSpanPixels; ++i) {
        const float n[4] = {0.0f, 0.0f, i % 2 ? -3.0f : 3.0f, 0.0f};
        std::memcpy(&pixels.normals[i * 4], n, sizeof n);
    }
    std::vector<float> lit(kSpanPixels * 4), ambient(kSpanPixels * 4);
    std::vector<uint8_t> killed(kSpanPixels, 0);
    gpu::findPixelProgram(gpu::lightForwardProgram(LightShape::Infinite))
        ->shade(ctx, pixels.span(0, kSpanPixels), reinterpret_cast<float (*)[4]>(lit.data()), killed.data());
    gpu::findPixelProgram(gpu::lightForwardProgram(LightShape::Ambient))
        ->shade(ctx, pixels.span(0, kSpanPixels), reinterpret_cast<float (*)[4]>(ambient.data()), killed.data());
    for (uint32_t i = 0; i < kSpanPixels; ++i) {
        const float* albedo = &pixels.albedos[i * 4];
        for (int c = 0; c < 3; ++c) {
            const float extra = i % 2 ? 0.0f : albedo[c] * constants.registers[2][c];
            EXPECT_NEAR(lit[i * 4 + c], ambient[i * 4 + c] + extra, 1e-5f) << "pixel " << i << " channel " << c;
        }
        EXPECT_EQ(lit[i * 4 + 3], albedo[3]);
    }
}

}  // namespace
