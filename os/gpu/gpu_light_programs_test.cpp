// The forward light programs' spans against the light functions pixel by pixel.
#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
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
    // A normal facing the light straight (the light's direction, towards it, is +z; not of unit
    // length) gets the ambient light and the whole light colour; one facing away the ambient
    // light alone.
    LightConstants constants;
    const float direction[4] = {0.0f, 0.0f, 2.0f, 0.0f};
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


// A run of pixels as the device describes it to shadeRun, and the same pixels' values as the
// device interpolates them for shade: (at + step x float(first + i)) x w[i] when perspective,
// COLOR0 then times the colour scale.
struct RunCase {
    const char* name;
    bool perspective;
    bool constant;  // zero steps of the normal and the colour
    bool scaled;    // a colour scale
    uint32_t first;
    float oddWeight = 0.0f;  // not 0: the weight of the middle pixel (perspective runs)
};

struct RunPixels {
    gpu::PixelRun run{};
    std::vector<float> w, normals, albedos, positions;
    float scale[4] = {0.5f, 1.25f, 0.75f, 0.9f};
    RunPixels(const RunCase& c, uint32_t count) : w(count + 8, 0.0f) {
        run.first = c.first;
        run.count = count;
        run.perspective = c.perspective;
        run.colourScale = c.scaled ? scale : nullptr;
        for (uint32_t i = 0; i < count; ++i) w[i] = 1.0f / (0.37f + 0.113f * float(c.first + i));
        if (c.oddWeight != 0.0f) w[(count - 1) / 2] = c.oddWeight;
        run.w = w.data();
        const float nAt[4] = {0.8f, -0.35f, 0.3f, 0.0f}, nStep[4] = {-0.13f, 0.071f, 0.02f, 0.0f};
        const float cAt[4] = {0.31f, 0.62f, 0.93f, 0.7f}, cStep[4] = {0.011f, -0.017f, 0.003f, -0.021f};
        const float pAt[4] = {1.0f, 2.0f, 3.0f, 1.0f}, pStep[4] = {0.5f, 0.25f, -0.125f, 0.0f};
        constexpr uint32_t kNormal = gpu::VaryingTexCoord0 + 1;
        for (int k = 0; k < 4; ++k) {
            run.at[kNormal][k] = nAt[k], run.step[kNormal][k] = c.constant ? 0.0f : nStep[k];
            run.at[gpu::VaryingColor0][k] = cAt[k], run.step[gpu::VaryingColor0][k] = c.constant ? 0.0f : cStep[k];
            run.at[gpu::VaryingTexCoord0][k] = pAt[k], run.step[gpu::VaryingTexCoord0][k] = pStep[k];
        }
        auto values = [&](uint32_t var, std::vector<float>& out) {
            out.assign(size_t(count) * 4, 0.0f);
            for (uint32_t i = 0; i < count; ++i)
                for (int k = 0; k < 4; ++k) {
                    float v = run.at[var][k] + run.step[var][k] * float(c.first + i);
                    if (c.perspective) v *= w[i];
                    if (var == gpu::VaryingColor0 && run.colourScale) v *= run.colourScale[k];
                    out[i * 4 + k] = v;
                }
        };
        values(kNormal, normals);
        values(gpu::VaryingColor0, albedos);
        values(gpu::VaryingTexCoord0, positions);
    }
    gpu::PixelSpan span() const {
        gpu::PixelSpan s{};
        s.count = run.count;
        auto rows = [](const std::vector<float>& v) { return reinterpret_cast<const float (*)[4]>(v.data()); };
        s.values[gpu::VaryingColor0] = rows(albedos);
        s.values[gpu::VaryingTexCoord0] = rows(positions);
        s.values[kNormalVarying] = rows(normals);
        return s;
    }
};

// The tone-map block (1 / (c f), c f, 1 / f, f) of exposure f and compressed range c.
void setToneMap(float (*registers)[4], float f, float c) {
    const float block[4] = {1.0f / (c * f), c * f, 1.0f / f, f};
    std::memcpy(registers[gpu::kLightToneMapRegister], block, sizeof block);
}

// The reference: the span form with the eight-pixel lanes off (four-pixel groups and the light
// functions), for the values of a run.
std::vector<float> referenceColours(const gpu::PixelProgram& program, const gpu::ProgramContext& ctx,
                                    const gpu::PixelSpan& span) {
    const bool was = gpu::setForwardLightLanes(false);
    std::vector<float> colours(size_t(span.count) * 4);
    std::vector<uint8_t> killed(span.count, 0);
    program.shade(ctx, span, reinterpret_cast<float (*)[4]>(colours.data()), killed.data());
    gpu::setForwardLightLanes(was);
    return colours;
}

// Eight-pixel lanes, of runs and of spans, against the reference bit for bit: every group size
// 1 .. 17, both shapes with lanes, every tone operator at exposure 1 and another, perspective and
// affine runs, constant inputs (shaded once and filled), colour scales.
TEST(LightForwardPrograms, LanesShadeRunsAndSpansBitForBitAsTheReference) {
    const RunCase cases[] = {
        {"perspective", true, false, false, 0},   {"perspective from pixel 13", true, false, false, 13},
        {"affine", false, false, false, 5},       {"affine, constant inputs", false, true, false, 2},
        {"perspective, zero steps", true, true, false, 0}, {"perspective, colour scale", true, false, true, 3},
        {"affine, constant, colour scale", false, true, true, 0},
    };
    // Exposure exactly 1 (the colours untouched by the exposure alone) and another, each with a
    // range the curves compress.
    const float exposures[] = {1.0f, 1.7f};
    const gpu::ToneOperator operators[] = {gpu::ToneOperator::Exposure, gpu::ToneOperator::Clamp,
                                           gpu::ToneOperator::Reinhard, gpu::ToneOperator::Exponential,
                                           gpu::ToneOperator::Filmic};
    LightConstants constants;
    // A light the floor faces and an ambient term above 1 in places, so that the curves bend.
    const float direction[4] = {-0.2f, 0.1f, -0.9f, 0.0f};
    std::memcpy(constants.registers[1], direction, sizeof direction);
    for (int c = 0; c < 4; ++c) constants.registers[12 + 2][c] += 0.9f;
    uint32_t runsTaken = 0;
    for (LightShape shape : {LightShape::Ambient, LightShape::Infinite}) {
        for (gpu::ToneOperator op : operators) {
            const gpu::PixelProgram* program = gpu::findPixelProgram(gpu::lightForwardProgram(shape, op));
            ASSERT_NE(program, nullptr);
            ASSERT_TRUE(program->readsPassedPixelsOnly());
            for (float f : exposures) {
                setToneMap(constants.registers, f, 1.5f);
                const gpu::ProgramContext ctx{constants.registers, nullptr, nullptr, nullptr};
                for (const RunCase& c : cases) {
                    for (uint32_t count = 1; count <= 17; ++count) {
                        SCOPED_TRACE(testing::Message() << gpu::lightForwardProgram(shape, op) << " f " << f << ", "
                                                        << c.name << ", " << count << " pixels");
                        const RunPixels pixels(c, count);
                        const std::vector<float> expected = referenceColours(*program, ctx, pixels.span());
                        auto expectSame = [&](const std::vector<float>& shaded, const char* form) {
                            for (uint32_t i = 0; i < count; ++i)
                                for (int k = 0; k < 4; ++k)
                                    EXPECT_EQ(std::memcmp(&shaded[i * 4 + k], &expected[i * 4 + k], 4), 0)
                                        << form << " pixel " << i << " channel " << k << ": " << shaded[i * 4 + k]
                                        << ", expected " << expected[i * 4 + k];
                            for (int k = 0; k < 4; ++k) EXPECT_EQ(shaded[count * 4 + k], -1.0f) << form << " past the end";
                        };
                        std::vector<float> spanColours((count + 1) * 4, -1.0f), runColours((count + 1) * 4, -1.0f);
                        std::vector<uint8_t> killed(count, 0);
                        program->shade(ctx, pixels.span(), reinterpret_cast<float (*)[4]>(spanColours.data()), killed.data());
                        expectSame(spanColours, "span");
                        if (!program->shadeRun(ctx, pixels.run, reinterpret_cast<float (*)[4]>(runColours.data()),
                                               killed.data())) {
                            // Declined (no AVX2): nothing written.
                            for (float v : runColours) EXPECT_EQ(v, -1.0f);
                            continue;
                        }
                        ++runsTaken;
                        expectSame(runColours, "run");
                        for (uint8_t b : killed) EXPECT_EQ(b, 0);
                        // With the lanes off runs are declined, nothing written.
                        const bool was = gpu::setForwardLightLanes(false);
                        std::vector<float> declined(count * 4, -1.0f);
                        EXPECT_FALSE(program->shadeRun(ctx, pixels.run, reinterpret_cast<float (*)[4]>(declined.data()),
                                                       killed.data()));
                        gpu::setForwardLightLanes(was);
                        for (float v : declined) EXPECT_EQ(v, -1.0f);
                    }
                }
            }
        }
    }
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_GT(runsTaken, 0u);
    }
}

TEST(LightForwardPrograms, LanesOfSpecialNormalsAndLightsShadeAsTheReference) {
    // Normals through zero (too short to give a direction), lights of infinite and NaN colours
    // (the ambient shape's colour x 0 is then NaN), an ambient block of a huge term.
    struct Special {
        const char* name;
        float normalAt[3], normalStep[3];
        float colour[3];
        float ambientScale;
    };
    const Special specials[] = {
        {"normal through zero", {0.4f, -0.2f, 0.8f}, {-0.1f, 0.05f, -0.2f}, {0.9f, 0.7f, 0.45f}, 1.0f},
        {"zero normal", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.9f, 0.7f, 0.45f}, 1.0f},
        {"infinite light", {0.1f, 0.2f, 0.9f}, {0.01f, -0.02f, 0.0f}, {INFINITY, 0.5f, -INFINITY}, 1.0f},
        {"NaN light", {0.1f, 0.2f, 0.9f}, {0.01f, -0.02f, 0.0f}, {NAN, 0.5f, 0.2f}, 1.0f},
        {"huge ambient", {-0.5f, 0.5f, 0.7f}, {0.03f, -0.01f, 0.02f}, {0.9f, 0.7f, 0.45f}, 1e30f},
    };
    for (const Special& sp : specials) {
        LightConstants constants;
        std::memcpy(constants.registers[2], sp.colour, sizeof sp.colour);
        for (int r = 12; r < 21; ++r)
            for (int c = 0; c < 4; ++c) constants.registers[r][c] *= sp.ambientScale;
        setToneMap(constants.registers, 1.0f, 2.0f);
        const gpu::ProgramContext ctx{constants.registers, nullptr, nullptr, nullptr};
        for (LightShape shape : {LightShape::Ambient, LightShape::Infinite}) {
            const gpu::PixelProgram* program = gpu::findPixelProgram(gpu::lightForwardProgram(shape));
            for (uint32_t count : {1u, 8u, 9u, 17u}) {
                SCOPED_TRACE(testing::Message() << sp.name << ", " << gpu::lightForwardProgram(shape) << ", " << count);
                RunPixels pixels({"affine", false, false, false, 0}, count);
                constexpr uint32_t kNormal = gpu::VaryingTexCoord0 + 1;
                for (int k = 0; k < 3; ++k)
                    pixels.run.at[kNormal][k] = sp.normalAt[k], pixels.run.step[kNormal][k] = sp.normalStep[k];
                for (uint32_t i = 0; i < count; ++i)
                    for (int k = 0; k < 3; ++k)
                        pixels.normals[i * 4 + k] = sp.normalAt[k] + sp.normalStep[k] * float(i);
                const std::vector<float> expected = referenceColours(*program, ctx, pixels.span());
                std::vector<float> spanColours(size_t(count) * 4), runColours(size_t(count) * 4);
                std::vector<uint8_t> killed(count, 0);
                program->shade(ctx, pixels.span(), reinterpret_cast<float (*)[4]>(spanColours.data()), killed.data());
                EXPECT_EQ(std::memcmp(spanColours.data(), expected.data(), expected.size() * 4), 0) << "span";
                if (!program->shadeRun(ctx, pixels.run, reinterpret_cast<float (*)[4]>(runColours.data()), killed.data()))
                    continue;
                EXPECT_EQ(std::memcmp(runColours.data(), expected.data(), expected.size() * 4), 0) << "run";
            }
        }
    }
}

// Ambient blocks whose coefficients let the lanes fold terms away (the quadratic and cross ones
// all zeros of either sign; the light's direct colour x 0 a zero), next to blocks that only
// nearly do, light colours and directions finite and not, normals finite and not (along y, x and z
// zeros, or nearly), weights finite and not, both exposures: the run and span forms against the
// reference bit for bit, and nothing written past the pixels.
TEST(LightForwardPrograms, FormsFoldedByTheDrawsConstantsShadeAsTheReference) {
    struct Ambient {
        const char* name;
        float a[3][4];       // cA per channel
        float b[3][4];       // cB per channel
        float cross[3];      // cC
    };
    const Ambient ambients[] = {
        {"full", {{0.1f, 0.2f, -0.3f, 0.4f}, {0.05f, -0.1f, 0.2f, 0.3f}, {-0.2f, 0.1f, 0.05f, 0.35f}},
         {{0.02f, -0.03f, 0.04f, 0.01f}, {0.03f, 0.02f, -0.01f, 0.02f}, {-0.02f, 0.01f, 0.03f, -0.04f}},
         {0.05f, -0.02f, 0.01f}},
        {"linear", {{0.1f, 0.2f, -0.3f, 0.4f}, {0.05f, -0.1f, 0.2f, 0.3f}, {-0.2f, 0.1f, 0.05f, 0.35f}}, {}, {}},
        {"linear, negative zeros", {{0.1f, 0.2f, -0.3f, 0.4f}, {0.05f, -0.1f, 0.2f, 0.3f}, {-0.2f, 0.1f, 0.05f, 0.35f}},
         {{-0.0f, -0.0f, 0.0f, -0.0f}, {0.0f, -0.0f, -0.0f, -0.0f}, {-0.0f, 0.0f, 0.0f, -0.0f}},
         {-0.0f, 0.0f, -0.0f}},
        {"from above", {{0.0f, 0.2f, 0.0f, 0.34f}, {0.0f, 0.2f, 0.0f, 0.34f}, {0.0f, 0.2f, 0.0f, 0.35f}},
         {{0.0f, -0.0f, 0.0f, -0.0f}, {0.0f, -0.0f, 0.0f, -0.0f}, {0.0f, -0.0f, 0.0f, -0.0f}}, {}},
        {"constant", {{0.0f, 0.0f, 0.0f, 0.04f}, {0.0f, 0.0f, 0.0f, 0.04f}, {0.0f, 0.0f, 0.0f, 0.05f}}, {}, {}},
        {"negative and cancelling", {{-0.3f, 0.3f, 0.0f, 0.0f}, {0.5f, -0.5f, 0.25f, -0.25f}, {0.0f, 0.0f, 0.0f, -0.0f}},
         {}, {}},
        {"one quadratic coefficient", {{0.1f, 0.2f, -0.3f, 0.4f}, {0.05f, -0.1f, 0.2f, 0.3f}, {-0.2f, 0.1f, 0.05f, 0.35f}},
         {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.01f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}}, {}},
        {"one cross coefficient", {{0.1f, 0.2f, -0.3f, 0.4f}, {0.05f, -0.1f, 0.2f, 0.3f}, {-0.2f, 0.1f, 0.05f, 0.35f}},
         {}, {0.0f, 0.0f, 0.25f}},
        {"huge linear", {{1e30f, -1e30f, 1e30f, 1e30f}, {3e38f, 3e38f, -3e38f, 3e38f}, {0.0f, 0.0f, 0.0f, 1e38f}}, {}, {}},
        {"linear, an infinite x coefficient",
         {{0.1f, 0.2f, -0.3f, 0.4f}, {std::numeric_limits<float>::infinity(), -0.1f, 0.2f, 0.3f}, {-0.2f, 0.1f, 0.05f, 0.35f}},
         {}, {}},
        {"linear, a NaN z coefficient",
         {{0.1f, 0.2f, std::numeric_limits<float>::quiet_NaN(), 0.4f}, {0.05f, -0.1f, 0.2f, 0.3f}, {-0.2f, 0.1f, 0.05f, 0.35f}},
         {}, {}},
        {"linear, y and constant only", {{0.0f, 0.3f, 0.0f, -0.1f}, {-0.0f, -0.2f, 0.0f, 0.0f}, {0.0f, 0.0f, -0.0f, -0.0f}}, {}, {}},
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Light {
        const char* name;
        float colour[3];
        float direction[3] = {0.3f, -0.8f, 0.5f};
    };
    const Light lights[] = {{"white", {0.9f, 0.7f, 0.45f}},
                            {"black", {0.0f, -0.0f, 0.0f}},
                            {"negative", {-0.5f, 0.25f, -2.0f}},
                            {"infinite", {inf, 0.5f, -inf}},
                            {"NaN", {nan, 0.5f, 0.2f}},
                            {"straight down", {0.9f, 0.7f, 0.45f}, {0.0f, -1.0f, -0.0f}},
                            {"from an infinite x", {0.9f, 0.7f, 0.45f}, {inf, -0.8f, 0.5f}},
                            {"from a NaN z", {0.9f, 0.7f, 0.45f}, {0.3f, -0.8f, nan}}};
    struct Normal {
        const char* name;
        float at[3], step[3];
    };
    const Normal normals[] = {
        {"turning", {0.8f, -0.35f, 0.3f}, {-0.13f, 0.071f, 0.02f}},
        {"through zero", {0.4f, -0.2f, 0.8f}, {-0.1f, 0.05f, -0.2f}},
        {"zero", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"huge (its length infinite)", {3e38f, 1e38f, -2e38f}, {1e36f, 0.0f, 1e36f}},
        {"infinite in x", {inf, 0.2f, 0.3f}, {0.0f, 0.01f, 0.02f}},
        {"NaN in y", {0.2f, nan, 0.3f}, {0.01f, 0.0f, 0.02f}},
        {"NaN in z from inf - inf", {0.2f, 0.1f, inf}, {0.01f, 0.0f, -inf}},
        // x and z zeros at every pixel (the floor's normal).
        {"along y", {0.0f, 0.7f, 0.0f}, {0.0f, 0.05f, 0.0f}},
        {"along y, zeros negative", {-0.0f, -0.3f, -0.0f}, {-0.0f, 0.02f, 0.0f}},
        {"along y through zero", {0.0f, 0.1f, 0.0f}, {0.0f, -0.05f, 0.0f}},
        {"along y, zero", {0.0f, 0.0f, -0.0f}, {0.0f, 0.0f, 0.0f}},
        {"along y, huge", {0.0f, 3e38f, 0.0f}, {0.0f, 1e37f, 0.0f}},
        {"along y, infinite", {0.0f, inf, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"along y, NaN", {0.0f, nan, 0.0f}, {0.0f, 0.01f, 0.0f}},
        {"nearly along y (z steps)", {0.0f, 0.7f, 0.0f}, {0.0f, 0.05f, 0.01f}},
        {"nearly along y (x starts)", {0.01f, 0.7f, 0.0f}, {0.0f, 0.05f, 0.0f}},
    };
    const RunCase runs[] = {{"perspective", true, false, false, 3},
                            {"affine", false, false, false, 0},
                            {"perspective, colour scale", true, false, true, 1},
                            {"affine, colour scale", false, false, true, 6},
                            {"perspective, an infinite weight", true, false, false, 2, inf}};
    uint32_t runsTaken = 0;
    for (const Ambient& am : ambients)
        for (const Light& light : lights)
            for (float exposure : {1.0f, 1.7f}) {
                LightConstants constants;
                std::memcpy(constants.registers[1], light.direction, sizeof light.direction);
                std::memcpy(constants.registers[2], light.colour, sizeof light.colour);
                for (int c = 0; c < 3; ++c) {
                    std::memcpy(constants.registers[14 + c], am.a[c], sizeof am.a[c]);
                    std::memcpy(constants.registers[17 + c], am.b[c], sizeof am.b[c]);
                    constants.registers[20][c] = am.cross[c];
                }
                setToneMap(constants.registers, exposure, 1.5f);
                const gpu::ProgramContext ctx{constants.registers, nullptr, nullptr, nullptr};
                for (LightShape shape : {LightShape::Ambient, LightShape::Infinite})
                    for (gpu::ToneOperator op : {gpu::ToneOperator::Exposure, gpu::ToneOperator::Reinhard}) {
                        const gpu::PixelProgram* program = gpu::findPixelProgram(gpu::lightForwardProgram(shape, op));
                        ASSERT_NE(program, nullptr);
                        for (const Normal& normal : normals)
                            for (const RunCase& rc : runs)
                                for (uint32_t count : {1u, 2u, 3u, 7u, 8u, 9u, 16u, 17u}) {
                                    SCOPED_TRACE(testing::Message()
                                                 << gpu::lightForwardProgram(shape, op) << ", " << am.name << ", light "
                                                 << light.name << ", f " << exposure << ", normal " << normal.name << ", "
                                                 << rc.name << ", " << count << " pixels");
                                    RunPixels pixels(rc, count);
                                    for (uint32_t i = 0; i < count; ++i)
                                        for (int k = 0; k < 3; ++k) {
                                            pixels.run.at[kNormalVarying][k] = normal.at[k];
                                            pixels.run.step[kNormalVarying][k] = normal.step[k];
                                            float v = normal.at[k] + normal.step[k] * float(rc.first + i);
                                            if (rc.perspective) v *= pixels.w[i];
                                            pixels.normals[i * 4 + k] = v;
                                        }
                                    const std::vector<float> expected = referenceColours(*program, ctx, pixels.span());
                                    auto same = [&](const std::vector<float>& shaded) {
                                        return std::memcmp(shaded.data(), expected.data(), expected.size() * 4) == 0 &&
                                               shaded[count * 4] == -1.0f;
                                    };
                                    std::vector<float> spanColours((count + 1) * 4, -1.0f);
                                    std::vector<float> runColours((count + 1) * 4, -1.0f);
                                    std::vector<uint8_t> killed(count, 0);
                                    program->shade(ctx, pixels.span(), reinterpret_cast<float (*)[4]>(spanColours.data()),
                                                   killed.data());
                                    EXPECT_TRUE(same(spanColours)) << "span";
                                    if (!program->shadeRun(ctx, pixels.run, reinterpret_cast<float (*)[4]>(runColours.data()),
                                                           killed.data()))
                                        continue;
                                    ++runsTaken;
                                    EXPECT_TRUE(same(runColours)) << "run";
                                }
                    }
            }
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_GT(runsTaken, 0u);
    }
}

// Constants that differ in one bit (a coefficient's next float, a zero's sign, the exposure, the
// light's direction) shade as their own whichever constants the thread shaded before.
TEST(LightForwardPrograms, EachDrawsConstantsShadeAsTheirOwnWhateverCameBefore) {
    LightConstants base;
    const float direction[4] = {-0.2f, 0.1f, -0.9f, 0.0f};
    std::memcpy(base.registers[1], direction, sizeof direction);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) base.registers[17 + c][k] = 0.0f;
    for (int c = 0; c < 4; ++c) base.registers[20][c] = 0.0f;
    setToneMap(base.registers, 1.0f, 1.5f);
    std::vector<LightConstants> draws(5, base);
    draws[1].registers[15][1] = std::nextafter(base.registers[15][1], 1.0f);  // cA of green
    draws[2].registers[18][2] = -0.0f;                                         // still linear
    draws[3].registers[20][1] = 1e-3f;                                         // not linear
    setToneMap(draws[4].registers, std::nextafter(1.0f, 2.0f), 1.5f);          // exposed
    const RunPixels pixels({"perspective", true, false, false, 2}, 11);
    for (LightShape shape : {LightShape::Ambient, LightShape::Infinite}) {
        const gpu::PixelProgram* program = gpu::findPixelProgram(gpu::lightForwardProgram(shape));
        std::vector<std::vector<float>> expected;
        for (const LightConstants& d : draws)
            expected.push_back(referenceColours(*program, {d.registers, nullptr, nullptr, nullptr}, pixels.span()));
        // Every draw after every other, twice over.
        for (int round = 0; round < 2; ++round)
            for (size_t before = 0; before < draws.size(); ++before)
                for (size_t now = 0; now < draws.size(); ++now) {
                    SCOPED_TRACE(testing::Message() << gpu::lightForwardProgram(shape) << ", draw " << now << " after "
                                                    << before);
                    std::vector<float> colours(11 * 4);
                    std::vector<uint8_t> killed(11, 0);
                    for (size_t d : {before, now}) {
                        const gpu::ProgramContext ctx{draws[d].registers, nullptr, nullptr, nullptr};
                        if (!program->shadeRun(ctx, pixels.run, reinterpret_cast<float (*)[4]>(colours.data()),
                                               killed.data()))
                            program->shade(ctx, pixels.span(), reinterpret_cast<float (*)[4]>(colours.data()),
                                           killed.data());
                    }
                    EXPECT_EQ(std::memcmp(colours.data(), expected[now].data(), colours.size() * 4), 0);
                }
    }
}

// Two threads shading runs of one program at once, each with its own constants and each switching
// between two of them: every run the colours of its own constants (the reference taken first).
TEST(LightForwardPrograms, ThreadsShadingAtOnceEachGetTheirOwnConstantsColours) {
    std::vector<LightConstants> draws(4);
    for (size_t d = 0; d < draws.size(); ++d) {
        for (int c = 0; c < 3; ++c) draws[d].registers[14 + c][1] += 0.1f * float(d);
        if (d % 2)
            for (int r = 17; r < 21; ++r)
                for (int k = 0; k < 4; ++k) draws[d].registers[r][k] = 0.0f;
        setToneMap(draws[d].registers, d == 3 ? 1.3f : 1.0f, 1.5f);
    }
    const RunPixels pixels({"perspective", true, false, false, 4}, 21);
    const gpu::PixelProgram* program = gpu::findPixelProgram(gpu::lightForwardProgram(LightShape::Ambient));
    std::vector<std::vector<float>> expected;
    for (const LightConstants& d : draws)
        expected.push_back(referenceColours(*program, {d.registers, nullptr, nullptr, nullptr}, pixels.span()));
    uint32_t wrong[2] = {0, 0}, taken[2] = {0, 0};
    auto shadeMany = [&](int t) {
        for (int i = 0; i < 400; ++i) {
            const size_t d = size_t(2 * t + (i % 3 == 0));
            std::vector<float> colours(21 * 4);
            std::vector<uint8_t> killed(21, 0);
            const gpu::ProgramContext ctx{draws[d].registers, nullptr, nullptr, nullptr};
            if (!program->shadeRun(ctx, pixels.run, reinterpret_cast<float (*)[4]>(colours.data()), killed.data()))
                continue;
            ++taken[t];
            wrong[t] += std::memcmp(colours.data(), expected[d].data(), colours.size() * 4) != 0;
        }
    };
    std::thread other(shadeMany, 1);
    shadeMany(0);
    other.join();
    EXPECT_EQ(wrong[0], 0u);
    EXPECT_EQ(wrong[1], 0u);
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_EQ(taken[0], 400u);
        EXPECT_EQ(taken[1], 400u);
    }
}

TEST(LightForwardPrograms, ShapesWithoutLanesDeclineRunsAndWriteNothing) {
    LightConstants constants;
    const gpu::ProgramContext ctx{constants.registers, nullptr, nullptr, nullptr};
    const RunPixels pixels({"perspective", true, false, false, 0}, 9);
    for (LightShape shape : {LightShape::Point, LightShape::PointRange, LightShape::Spot, LightShape::SpotRange,
                             LightShape::Capsule, LightShape::Cuboid}) {
        SCOPED_TRACE(gpu::lightForwardProgram(shape));
        const gpu::PixelProgram* program = gpu::findPixelProgram(gpu::lightForwardProgram(shape));
        std::vector<float> shaded(9 * 4, -1.0f);
        std::vector<uint8_t> killed(9, 0);
        EXPECT_FALSE(program->shadeRun(ctx, pixels.run, reinterpret_cast<float (*)[4]>(shaded.data()), killed.data()));
        for (float v : shaded) EXPECT_EQ(v, -1.0f);
    }
}

// The mesh vertex programs four components at a time write every output as the one-at-a-time
// form, bit for bit (outputs not written left as they were; not-a-number outputs see below):
// for usual cameras and worlds, the identity, signed zeros, products too large for a float,
// not-a-number constants and no constants, over points and normals of every kind (signed zeros,
// subnormal, huge, infinite, not a number).
TEST(LightMeshVertexPrograms, LanesWriteEveryOutputAsTheReference) {
    constexpr float kInf = std::numeric_limits<float>::infinity(), kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Constants {
        const char* name;
        float registers[7][4];  // view-projection rows c0-c3, world rows c4-c6
    };
    const Constants constants[] = {
        {"camera",
         {{1.2f, 0.0f, 0.1f, 0.0f},
          {0.0f, 1.9f, -0.3f, 0.0f},
          {0.05f, 0.2f, 1.0001f, 1.0f},
          {-0.3f, 0.7f, -0.1f, 4.5f},
          {0.8f, -0.6f, 0.0f, 1.5f},
          {0.6f, 0.8f, 0.0f, -2.0f},
          {0.0f, 0.0f, 1.3f, 0.25f}}},
        {"identity", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
        {"signed zeros",
         {{-0.0f, 1, 0, -0.0f}, {0, -0.0f, 1, 0}, {1, 0, -0.0f, 0}, {-0.0f, -0.0f, -0.0f, -0.0f}, {-0.0f, 0, 1, -0.0f},
          {1, -0.0f, 0, 0}, {0, 1, -0.0f, -0.0f}}},
        {"huge",
         {{3e38f, -3e38f, 1, 0}, {1e30f, 1, 2e38f, 0}, {1, 1, 1, 3e38f}, {3e38f, 3e38f, -3e38f, 1}, {3e38f, 2, 0, 3e38f},
          {1, -3e38f, 1e20f, 0}, {2e38f, 2e38f, 2e38f, -3e38f}}},
        {"not a number",
         {{kNaN, 0, 1, 0}, {0, 1, 0, kInf}, {0, 0, 1, 0}, {1, 2, 3, 4}, {1, kNaN, 0, 0}, {0, 1, 0, -kInf},
          {0.5f, 0, 1, 0}}},
    };
    constexpr uint32_t kCount = 29;
    // v0 a point, v1 a normal, v2 a colour; the fourth components as the device may leave them.
    std::vector<float> inputs(kCount * 3 * 4);
    const float unusual[] = {0.0f, -0.0f, 1e-40f, -3e38f, 3e38f, kInf, -kInf, kNaN, 1.0f, -2.5f};
    for (uint32_t i = 0; i < kCount; ++i)
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t c = 0; c < 4; ++c) {
                const uint32_t k = (i * 3 + r) * 4 + c;
                const float usual = std::sin(float(k) * 0.37f) * (1.0f + float(r)) * 3.0f;
                inputs[k] = i >= 12 && (i + c) % 5 == 0 ? unusual[(i + r + c) % std::size(unusual)] : usual;
            }
    std::vector<const float (*)[4]> pointers(kCount);
    for (uint32_t i = 0; i < kCount; ++i) pointers[i] = reinterpret_cast<const float (*)[4]>(&inputs[i * 12]);
    for (const char* name : {"LitMeshVS", "LightVolumeVS"}) {
        const gpu::VertexProgram* program = gpu::findVertexProgram(name);
        ASSERT_NE(program, nullptr) << name;
        for (size_t set = 0; set <= std::size(constants); ++set) {
            // The last set: no constants (the programs read zeros).
            const bool none = set == std::size(constants);
            SCOPED_TRACE(testing::Message() << name << " " << (none ? "no constants" : constants[set].name));
            float registers[8][4] = {};
            if (!none) std::memcpy(registers, constants[set].registers, sizeof constants[set].registers);
            const gpu::ProgramContext ctx{none ? nullptr : registers, nullptr, nullptr, nullptr};
            auto runWith = [&](bool lanes) {
                std::vector<gpu::VertexOutput> out(kCount);
                std::memset(out.data(), 0xA7, out.size() * sizeof out[0]);
                const bool before = gpu::setMeshVertexLanes(lanes);
                program->run(ctx, pointers.data(), kCount, out.data());
                gpu::setMeshVertexLanes(before);
                return out;
            };
            const std::vector<gpu::VertexOutput> lanes = runWith(true), reference = runWith(false);
            for (uint32_t i = 0; i < kCount; ++i) {
                // Every float of the output (the fill where not written) by its bits; one not a
                // number as not a number, where two of them met in a sum (which one a sum passes
                // on follows the operand order the compiler chose, in either form).
                const auto* a = reinterpret_cast<const uint32_t*>(&lanes[i]);
                const auto* b = reinterpret_cast<const uint32_t*>(&reference[i]);
                static_assert(sizeof(gpu::VertexOutput) % 4 == 0);
                for (size_t w = 0; w < sizeof(gpu::VertexOutput) / 4; ++w) {
                    const bool nans = (a[w] & 0x7FFFFFFFu) > 0x7F800000u && (b[w] & 0x7FFFFFFFu) > 0x7F800000u;
                    if (!nans) {
                        EXPECT_EQ(a[w], b[w]) << "vertex " << i << " float " << w;
                    }
                }
                // The programs wrote the position over the fill.
                uint32_t fill;
                std::memset(&fill, 0xA7, sizeof fill);
                EXPECT_NE(std::memcmp(lanes[i].position, &fill, sizeof fill), 0) << "vertex " << i;
                EXPECT_NE(std::memcmp(lanes[i].position + 3, &fill, sizeof fill), 0) << "vertex " << i;
            }
        }
    }
}

}  // namespace
