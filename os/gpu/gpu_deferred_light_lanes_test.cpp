// The deferred light programs and the combining programs in eight- and sixteen-pixel lanes
// against the pixel-by-pixel reference bit for bit, over a G-buffer and a packed depth of every
// kind of texel (no surface, surfaces facing every way, depths near and far); and the light of
// one worked pixel.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_material_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_shader.h"
#include "os/gpu/gpu_shadow_programs.h"
#include "os/gpu/gpu_surface.h"

namespace gpu {
namespace {

constexpr uint32_t kW = 40, kH = 6;
constexpr uint32_t kNormalVarying = VaryingTexCoord0 + 1;

// A texture of width x kH words, each texel's A8R8G8B8 word from `word`.
template <typename F>
std::unique_ptr<Texture2D> picture(Format format, F word, uint32_t width = kW) {
    auto t = Texture2D::create(width, kH, 1, format);
    LockedRect lr{};
    EXPECT_TRUE(t->lockRect(0, &lr, nullptr));
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t w = word(x, y);
            std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &w, 4);
        }
    EXPECT_TRUE(t->unlockRect(0));
    return t;
}

// A small mixing of x and y into a word.
uint32_t mixed(uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (salt * 83492791u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// G-buffer and depth with their samplers: every seventh texel holds no surface (alpha 0), the
// others a normal of every direction (the bytes as they come) and a depth over the whole range.
struct DeferredTargets {
    std::unique_ptr<Texture2D> gbuffer, depth;
    Sampler gbufferSampler, depthSampler;
    const Sampler* samplers[kPixelSamplers] = {};
    explicit DeferredTargets(Format gbufferFormat = Format::A8R8G8B8) {
        gbuffer = picture(gbufferFormat, [](uint32_t x, uint32_t y) {
            const uint32_t h = mixed(x, y, 1) & 0x00ffffffu;
            return (x + 3 * y) % 7 == 0 ? h : h | 0xff000000u;
        });
        depth = picture(Format::A8R8G8B8,
                        [](uint32_t x, uint32_t y) { return 0xff000000u | (mixed(x, y, 2) & 0x00ffffffu); });
        bind();
    }
    // Rows `width` wide whose surfaces come in runs: twelve pixels without one in every four
    // dozen and 24 in every 120 (shifting from row to row; a whole group of sixteen among them),
    // a single pixel without one every 29, the rest with one.
    DeferredTargets(uint32_t width, Format gbufferFormat) {
        gbuffer = picture(
            gbufferFormat,
            [](uint32_t x, uint32_t y) {
                const uint32_t h = mixed(x, y, 1) & 0x00ffffffu;
                return (x / 12 + y) % 4 == 0 || (x / 24 + y) % 5 == 2 || x % 29 == 3 ? h : h | 0xff000000u;
            },
            width);
        depth = picture(
            Format::A8R8G8B8, [](uint32_t x, uint32_t y) { return 0xff000000u | (mixed(x, y, 2) & 0x00ffffffu); },
            width);
        bind();
    }
    void bind() {
        SamplerState state;
        state.addressU = state.addressV = TextureAddress::Clamp;
        state.magFilter = state.minFilter = TextureFilter::Point;
        gbufferSampler.bind(gbuffer.get(), state);
        depthSampler.bind(depth.get(), state);
        samplers[0] = &gbufferSampler;
        samplers[1] = &depthSampler;
    }
};

// A light block of the shape near the surfaces the inverse below places, and an inverse
// view-projection that turns and scales (its w row a perspective's).
struct DeferredConstants {
    float r[kPixelConstantRegisters][4] = {};
    DeferredConstants(LightShape shape, bool capsulePoint = false) {
        const float position[4] = {0.3f, -0.2f, 2.5f, 1.0f};
        const float second[4] = {capsulePoint ? 0.3f : -0.6f, capsulePoint ? -0.2f : 0.4f, capsulePoint ? 2.5f : 3.1f,
                                 0};
        const float axis[4] = {0.2f, 0.1f, 3.0f, 0.0f};
        std::memcpy(r[0], position, sizeof position);
        std::memcpy(r[1], shape == LightShape::Capsule ? second : axis, sizeof axis);
        const float colour[4] = {1.7f, 0.8f, 0.45f, 0.0f};
        std::memcpy(r[2], colour, sizeof colour);
        const float falloff[4] = {0.4f, 1.0f / 2.1f, 0.55f, 1.0f / 0.3f};
        std::memcpy(r[3], falloff, sizeof falloff);
        // A range box that some of the surfaces are outside.
        const float range[3][4] = {{0.9f, 0.1f, 0.0f, -0.2f}, {0.0f, 1.1f, 0.2f, 0.1f}, {0.1f, 0.0f, 0.6f, -1.5f}};
        std::memcpy(r[5], range, sizeof range);
        // The cuboid's projection into its box.
        const float box[4][4] = {
            {0.3f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.3f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.2f, 0.0f}, {0.5f, 0.5f, 0.3f, 1.0f}};
        if (shape == LightShape::Cuboid) std::memcpy(r[8], box, sizeof box);
        const float inv[4][4] = {{1.3f, 0.2f, 0.0f, 0.0f},
                                 {-0.1f, 0.9f, 0.05f, 0.0f},
                                 {0.0f, 0.1f, 0.0f, -0.45f},
                                 {0.05f, -0.1f, 1.0f, 0.5f}};
        std::memcpy(r[12], inv, sizeof inv);
    }
};

// The program's colours and kills on pixels x .. x + count - 1 of row y, the lanes on or off
// (-1 where nothing was written).
struct Shaded {
    std::vector<float> colours;
    std::vector<uint8_t> killed;
};
Shaded shadeRowOnce(const PixelProgram& program, const ProgramContext& ctx, const PixelSpan& span, bool lanes,
                    bool lanes16) {
    const bool was = setDeferredLightLanes(lanes), was16 = setDeferredLightLanes16(lanes16);
    Shaded out{std::vector<float>((span.count + 1) * 4, -1.0f), std::vector<uint8_t>(span.count, 0)};
    program.shade(ctx, span, reinterpret_cast<float(*)[4]>(out.colours.data()), out.killed.data());
    setDeferredLightLanes(was);
    setDeferredLightLanes16(was16);
    return out;
}
// With the lanes on, both their forms: the sixteen-pixel one (where the processor has it) and
// the eight-pixel one give the same kills and colours bit for bit, which the caller compares
// with the reference.
Shaded shadeRow(const PixelProgram& program, const ProgramContext& ctx, const PixelSpan& span, bool lanes) {
    const Shaded out = shadeRowOnce(program, ctx, span, lanes, true);
    if (!lanes) return out;
    const Shaded eight = shadeRowOnce(program, ctx, span, lanes, false);
    EXPECT_EQ(out.killed, eight.killed) << "sixteen-pixel lanes against eight";
    EXPECT_EQ(std::memcmp(out.colours.data(), eight.colours.data(), out.colours.size() * sizeof(float)), 0)
        << "sixteen-pixel lanes against eight";
    return out;
}

void expectSame(const Shaded& lanes, const Shaded& plain, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(lanes.killed[i], plain.killed[i]) << "pixel " << i;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(std::memcmp(&lanes.colours[i * 4 + k], &plain.colours[i * 4 + k], 4), 0)
                << "pixel " << i << " channel " << k << ": " << lanes.colours[i * 4 + k] << ", reference "
                << plain.colours[i * 4 + k];
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(lanes.colours[count * 4 + k], -1.0f) << "past the end";
}

struct Stretch {
    int32_t x;
    uint32_t count;
};
// Whole groups, part groups after them, from any pixel; rows through the edges (clamped reads).
const Stretch kStretches[] = {{0, 40}, {0, 8}, {3, 17}, {13, 9}, {31, 9}, {1, 5}, {-3, 12}, {35, 9}};

// Every row of the stretches shaded by the lanes and by the reference, required the same bit
// for bit; the reference's lit and killed pixels added up.
template <class Stretches>
void shadeStretchesBothWays(const PixelProgram& program, const ProgramContext& ctx, const Stretches& stretches,
                            uint32_t& lit, uint32_t& killed) {
    for (uint32_t y = 0; y < kH; ++y)
        for (const Stretch& s : stretches) {
            SCOPED_TRACE(testing::Message() << "row " << y << " from " << s.x << " + " << s.count);
            PixelSpan span{};
            span.x = s.x, span.y = int32_t(y), span.count = s.count;
            const Shaded lanes = shadeRow(program, ctx, span, true), plain = shadeRow(program, ctx, span, false);
            expectSame(lanes, plain, s.count);
            for (uint32_t i = 0; i < s.count; ++i) {
                killed += plain.killed[i];
                lit += !plain.killed[i] && plain.colours[i * 4] > 0.0f;
            }
        }
}

TEST(DeferredLightLanes, EachShapeShadesAsTheReference) {
    struct ShapeCase {
        LightShape shape;
        bool capsulePoint;
        Format gbuffer;
    };
    const ShapeCase cases[] = {
        {LightShape::Point, false, Format::A8R8G8B8},    {LightShape::PointRange, false, Format::A8R8G8B8},
        {LightShape::Spot, false, Format::A8R8G8B8},     {LightShape::SpotRange, false, Format::A8R8G8B8},
        {LightShape::Capsule, false, Format::A8R8G8B8},  {LightShape::Capsule, true, Format::A8R8G8B8},
        {LightShape::Infinite, false, Format::A8R8G8B8}, {LightShape::Cuboid, false, Format::A8R8G8B8},
        {LightShape::Point, false, Format::X8R8G8B8},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << lightDeferredProgram(c.shape) << (c.capsulePoint ? " (ends together)" : "")
                                        << (c.gbuffer == Format::X8R8G8B8 ? " X8R8G8B8" : ""));
        const DeferredTargets targets(c.gbuffer);
        const DeferredConstants constants(c.shape, c.capsulePoint);
        const ProgramContext ctx{constants.r, nullptr, nullptr, targets.samplers};
        std::vector<const PixelProgram*> programs = {findPixelProgram(lightDeferredProgram(c.shape))};
        // The shadowed forms without a map: the light alone.
        if (c.shape != LightShape::Infinite && c.shape != LightShape::Capsule && c.shape != LightShape::Cuboid)
            programs.push_back(findPixelProgram(lightDeferredShadowedProgram(c.shape, ShadowFilter::Pcf1)));
        for (const PixelProgram* program : programs) {
            ASSERT_NE(program, nullptr);
            uint32_t lit = 0, killed = 0;
            shadeStretchesBothWays(*program, ctx, kStretches, lit, killed);
            // Both kinds of pixel among them: lit surfaces and none.
            EXPECT_GT(lit, 0u);
            if (c.gbuffer == Format::A8R8G8B8) {
                EXPECT_GT(killed, 0u);
            }
        }
    }
}

// Long rows whose surfaces come in runs (whole groups of eight and of sixteen without one among
// them) for each shape the lanes compute: the lanes against the reference bit for bit, from any
// pixel, the last group whole, part of one or too short for the lanes; both G-buffer formats.
TEST(DeferredLightLanes, LongRowsOfEachShapeShadeAsTheReference) {
    constexpr uint32_t kLong = 150;
    const Stretch stretches[] = {{0, kLong}, {5, 133}, {7, 128}, {86, 64}, {11, 130}, {kLong - 71, 71}, {40, 23}};
    for (Format format : {Format::A8R8G8B8, Format::X8R8G8B8}) {
        const DeferredTargets targets(kLong, format);
        for (LightShape shape :
             {LightShape::Point, LightShape::PointRange, LightShape::Spot, LightShape::SpotRange, LightShape::Capsule}) {
            SCOPED_TRACE(testing::Message() << lightDeferredProgram(shape)
                                            << (format == Format::X8R8G8B8 ? " X8R8G8B8" : " A8R8G8B8"));
            const DeferredConstants constants(shape);
            const ProgramContext ctx{constants.r, nullptr, nullptr, targets.samplers};
            const PixelProgram* program = findPixelProgram(lightDeferredProgram(shape));
            ASSERT_NE(program, nullptr);
            uint32_t lit = 0, killed = 0;
            shadeStretchesBothWays(*program, ctx, stretches, lit, killed);
            EXPECT_GT(lit, 0u);
            if (format == Format::A8R8G8B8) {
                EXPECT_GT(killed, 0u);
            }
        }
    }
}

// One pixel worked by hand with the inverse the identity: the position is the pixel's place in
// the viewport and its depth, the normal the G-buffer's bytes over 255 times 2 less 1, made unit.
// Lights whose reach and cone edge sweep through the surfaces in small steps, so that many
// groups of eight hold pixels just inside the edge among pixels beyond it: the lanes, which pass
// over groups surely beyond before working them out, against the reference bit for bit.
TEST(DeferredLightLanes, LightsAtTheEdgesOfTheirReachAndConeShadeAsTheReference) {
    const DeferredTargets targets;
    const Stretch whole[] = {{0, kW}, {3, 17}};
    for (LightShape shape : {LightShape::Point, LightShape::PointRange, LightShape::Spot, LightShape::SpotRange}) {
        SCOPED_TRACE(lightDeferredProgram(shape));
        const bool cone = shape == LightShape::Spot || shape == LightShape::SpotRange;
        const PixelProgram* programs[] = {findPixelProgram(lightDeferredProgram(shape)),
                                          findPixelProgram(lightDeferredShadowedProgram(shape, ShadowFilter::Pcf1))};
        uint32_t lit = 0, dark = 0;
        for (uint32_t step = 0; step < 300; ++step) {
            DeferredConstants constants(shape);
            // The reach from 0.3 to 6.3 (the start from 0 to 6, a scale of 1 / 0.3); the spots'
            // cone from a cosine of -0.95 to 0.95 (a scale of 1 / 0.05), one step of each a time.
            constants.r[3][0] = 0.02f * float(step);
            constants.r[3][1] = 1.0f / 0.3f;
            if (cone) {
                constants.r[3][2] = -0.95f + 1.9f * float(step) / 300.0f;
                constants.r[3][3] = 1.0f / 0.05f;
            }
            const ProgramContext ctx{constants.r, nullptr, nullptr, targets.samplers};
            for (const PixelProgram* program : programs) {
                ASSERT_NE(program, nullptr);
                for (uint32_t y = 0; y < kH; ++y)
                    for (const Stretch& s : whole) {
                        SCOPED_TRACE(testing::Message() << "step " << step << " row " << y << " from " << s.x);
                        PixelSpan span{};
                        span.x = s.x, span.y = int32_t(y), span.count = s.count;
                        const Shaded lanes = shadeRow(*program, ctx, span, true),
                                     plain = shadeRow(*program, ctx, span, false);
                        expectSame(lanes, plain, s.count);
                        if (testing::Test::HasFailure()) return;
                        for (uint32_t i = 0; i < s.count; ++i) {
                            lit += !plain.killed[i] && plain.colours[i * 4] > 0.0f;
                            dark += !plain.killed[i] && !(plain.colours[i * 4] > 0.0f);
                        }
                    }
            }
        }
        EXPECT_GT(lit, 0u);
        EXPECT_GT(dark, 0u);
    }
}

TEST(DeferredLightLanes, APointLightOnAWorkedPixel) {
    // Pixel (20, 3) of 40 x 6: ndc x = 20 / 40 x 2 - 1 = 0, y = 1 - 3 / 6 x 2 = 0; the depth
    // 0x800000 / 0xffffff; the normal straight up (bytes 0x80 0xff 0x80 less a little either side).
    const uint32_t depthWord = 0xff800000u, normalWord = 0xff80ff80u;
    auto gbuffer = picture(Format::A8R8G8B8, [&](uint32_t, uint32_t) { return normalWord; });
    auto depth = picture(Format::A8R8G8B8, [&](uint32_t, uint32_t) { return depthWord; });
    SamplerState state;
    Sampler gs, ds;
    gs.bind(gbuffer.get(), state);
    ds.bind(depth.get(), state);
    const Sampler* samplers[kPixelSamplers] = {&gs, &ds};
    float r[kPixelConstantRegisters][4] = {};
    // A point light one unit above the pixel's place and 0.2 along x: start 0.5, end 2.5.
    const float z = float(0x800000) / 16777215.0f;
    const float light[3] = {0.2f, 1.0f, z};
    std::memcpy(r[0], light, sizeof light);
    r[1][2] = 1.0f;  // the spot form's axis: a point light's cone takes every direction
    r[2][0] = 2.0f, r[2][1] = 1.0f, r[2][2] = 0.5f;
    r[3][0] = 0.5f, r[3][1] = 1.0f / 2.0f, r[3][2] = -2.0f, r[3][3] = 1.0f;
    for (int k = 0; k < 4; ++k) r[12 + k][k] = 1.0f;
    const ProgramContext ctx{r, nullptr, nullptr, samplers};
    const PixelProgram* program = findPixelProgram(lightDeferredProgram(LightShape::Point));
    ASSERT_NE(program, nullptr);
    // The worked values: the normal (1/255 scaled) and the light's distance sqrt(0.04 + 1).
    const double e = 128.0 / 255.0 * 2.0 - 1.0;
    const double nLength = std::sqrt(e * e + 1.0 + e * e);
    const double distance = std::sqrt(0.04 + 1.0);
    const double cosine = (e * 0.2 + 1.0) / nLength / distance;
    const double fall = 1.0 - (distance - 0.5) * 0.5;
    for (bool lanes : {true, false}) {
        SCOPED_TRACE(lanes ? "lanes" : "reference");
        PixelSpan span{};
        span.x = 16, span.y = 3, span.count = 8;
        const Shaded shaded = shadeRow(*program, ctx, span, lanes);
        const float* c = &shaded.colours[4 * 4];
        EXPECT_EQ(shaded.killed[4], 0);
        const double expected[3] = {2.0 * cosine * fall, 1.0 * cosine * fall, 0.5 * cosine * fall};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], expected[k], 2e-6) << "channel " << k;
        EXPECT_EQ(c[3], 1.0f);
    }
}

// The shadowed spot and point lights with a depth map read by the hard and bilinear filters:
// the lanes (the light and the shadow) against the reference bit for bit, and the map darkening
// some of the lit pixels.
// The shadowed light programs of the shapes with lanes and both filters the lanes read over the
// stretches of each row of the targets, wide lanes against the pixel-by-pixel forms bit for bit,
// and some of the lit pixels darkened.
void expectShadowedAsTheReference(const DeferredTargets& targets, uint32_t height, std::span<const Stretch> stretches) {
    constexpr uint32_t kMap = 16;
    auto map = Texture2D::create(kMap, kMap, 1, Format::R32F);
    LockedRect lr{};
    ASSERT_TRUE(map->lockRect(0, &lr, nullptr));
    for (uint32_t y = 0; y < kMap; ++y)
        for (uint32_t x = 0; x < kMap; ++x) {
            const float d = float(mixed(x, y, 4) % 1000) / 1000.0f;
            std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &d, 4);
        }
    ASSERT_TRUE(map->unlockRect(0));
    SamplerState state;
    state.addressU = state.addressV = TextureAddress::Clamp;
    state.magFilter = state.minFilter = TextureFilter::Point;
    Sampler mapSampler;
    mapSampler.bind(map.get(), state);
    const Sampler* samplers[kPixelSamplers] = {targets.samplers[0], targets.samplers[1], &mapSampler};
    for (LightShape shape : {LightShape::Spot, LightShape::Point, LightShape::SpotRange}) {
        DeferredConstants constants(shape);
        // One map (kind 2), the receiver block's map projection: u and v across the surfaces'
        // places, a perspective w (the divisions taken).
        constants.r[kDeferredShadowKindRegister][0] = 2.0f;
        constants.r[kDeferredShadowKindRegister][1] = 1.0f;
        float* b = constants.r[kDeferredShadowReceiverFirst];
        const float projection[16] = {0.08f, 0.01f, 0.02f, 0.01f, 0.0f, 0.09f, 0.01f, 0.0f,
                                      0.01f, 0.0f,  0.05f, 0.02f, 0.5f, 0.5f,  0.3f,  1.0f};
        std::memcpy(b + 12, projection, sizeof projection);
        const ProgramContext ctx{constants.r, nullptr, nullptr, samplers};
        const ProgramContext unmapped{constants.r, nullptr, nullptr, targets.samplers};
        for (ShadowFilter filter : {ShadowFilter::Pcf1, ShadowFilter::Hard}) {
            const std::string name = lightDeferredShadowedProgram(shape, filter);
            SCOPED_TRACE(name);
            const PixelProgram* program = findPixelProgram(name);
            ASSERT_NE(program, nullptr);
            uint32_t darkened = 0;
            for (uint32_t y = 0; y < height; ++y)
                for (const Stretch& s : stretches) {
                    SCOPED_TRACE(testing::Message() << "row " << y << " from " << s.x << " + " << s.count);
                    PixelSpan span{};
                    span.x = s.x, span.y = int32_t(y), span.count = s.count;
                    const bool was = setShadowReceiverWideLanes(true);
                    const Shaded lanes = shadeRow(*program, ctx, span, true);
                    setShadowReceiverWideLanes(false);
                    const Shaded plain = shadeRow(*program, ctx, span, false);
                    setShadowReceiverWideLanes(was);
                    expectSame(lanes, plain, s.count);
                    const Shaded light = shadeRow(*program, unmapped, span, false);
                    for (uint32_t i = 0; i < s.count; ++i)
                        darkened += !plain.killed[i] && plain.colours[i * 4] < light.colours[i * 4];
                }
            EXPECT_GT(darkened, 0u);
        }
    }
}

TEST(DeferredLightLanes, ShadowedLightsShadeAsTheReference) {
    const DeferredTargets targets;
    expectShadowedAsTheReference(targets, kH, kStretches);
}

// Rows of several of the programs' stretches of pixels, whole groups of eight with a surface in
// every pixel and groups without any among them, the last stretch whole, part of a group or too
// short for the lanes; both G-buffer formats.
TEST(DeferredLightLanes, ShadowedLightsOfLongRowsShadeAsTheReference) {
    constexpr uint32_t kLong = 150;
    const Stretch stretches[] = {{0, kLong}, {5, 133}, {7, 128}, {86, 64}, {11, 130}, {kLong - 71, 71}};
    for (Format format : {Format::A8R8G8B8, Format::X8R8G8B8}) {
        SCOPED_TRACE(format == Format::A8R8G8B8 ? "A8R8G8B8" : "X8R8G8B8");
        const DeferredTargets targets(kLong, format);
        expectShadowedAsTheReference(targets, kH, stretches);
    }
}

// The light-mask programs of every shape and group over a mask of every byte and of clear
// stretches: the lanes against the reference bit for bit, and the mask darkening some of the lit
// pixels.
TEST(DeferredLightLanes, MaskedLightsShadeAsTheReference) {
    // Stretches of eight texels without darkness in red and green (blue and alpha as they come)
    // among texels of every byte.
    auto mask = picture(Format::A8R8G8B8, [](uint32_t x, uint32_t y) {
        const uint32_t w = mixed(x, y, 5);
        return (x / 8 + y) % 3 == 0 ? w & 0xff0000ffu : w;
    });
    DeferredTargets targets;
    SamplerState state;
    state.addressU = state.addressV = TextureAddress::Clamp;
    state.magFilter = state.minFilter = TextureFilter::Point;
    Sampler maskSampler;
    maskSampler.bind(mask.get(), state);
    const Sampler* samplers[kPixelSamplers] = {targets.samplers[0], targets.samplers[1], &maskSampler};
    const LightShape shapes[] = {LightShape::Point,   LightShape::PointRange, LightShape::Spot,  LightShape::SpotRange,
                                 LightShape::Capsule, LightShape::Infinite,   LightShape::Cuboid};
    for (LightShape shape : shapes) {
        DeferredConstants constants(shape);
        // Weights that saturate on the darker texels (group 0) and that do not (group 1).
        constants.r[0][3] = 1.6f;
        constants.r[1][3] = 0.7f;
        const ProgramContext ctx{constants.r, nullptr, nullptr, samplers};
        const PixelProgram* light = findPixelProgram(lightDeferredProgram(shape));
        ASSERT_NE(light, nullptr);
        for (LightMaskGroups groups : {LightMaskGroups::Group0, LightMaskGroups::Group1, LightMaskGroups::Both}) {
            const std::string name = lightDeferredMaskedProgram(shape, groups);
            SCOPED_TRACE(name);
            const PixelProgram* program = findPixelProgram(name);
            ASSERT_NE(program, nullptr);
            uint32_t darkened = 0;
            for (uint32_t y = 0; y < kH; ++y)
                for (const Stretch& s : kStretches) {
                    SCOPED_TRACE(testing::Message() << "row " << y << " from " << s.x << " + " << s.count);
                    PixelSpan span{};
                    span.x = s.x, span.y = int32_t(y), span.count = s.count;
                    const Shaded lanes = shadeRow(*program, ctx, span, true),
                                 plain = shadeRow(*program, ctx, span, false);
                    expectSame(lanes, plain, s.count);
                    const Shaded unmasked = shadeRow(*light, ctx, span, false);
                    for (uint32_t i = 0; i < s.count; ++i) {
                        ASSERT_EQ(plain.killed[i], unmasked.killed[i]);
                        if (plain.killed[i]) continue;
                        for (int k = 0; k < 3; ++k) EXPECT_LE(plain.colours[i * 4 + k], unmasked.colours[i * 4 + k]);
                        darkened += plain.colours[i * 4] < unmasked.colours[i * 4];
                    }
                }
            EXPECT_GT(darkened, 0u);
        }
    }
}

// One lit pixel through the mask programs, worked by hand: the mask's red channel holds shadow
// group 0's darkness, its green group 1's; each group the program reads scales the light by
// 1 - saturate(weight x darkness), the weights the light block's c0.w and c1.w.
TEST(DeferredLightLanes, TheLightMaskDarkensByTheGroupsTheWeightsChoose) {
    struct Case {
        const char* name;
        LightMaskGroups groups;
        float weight0, weight1;
        uint32_t mask;  // A8R8G8B8
        double factor;
    };
    // 0x66 / 255 = 0.4, 0x99 / 255 = 0.6, 0xff / 255 = 1.
    const Case cases[] = {
        {"lit: an empty mask, both groups", LightMaskGroups::Both, 1.0f, 1.0f, 0x00000000u, 1.0},
        {"group 0 shadowed, group-0 light (default weights)", LightMaskGroups::Group0, 1.0f, 0.0f, 0x00ff0000u, 0.0},
        {"group 0 part shadowed", LightMaskGroups::Group0, 1.0f, 0.0f, 0x00660000u, 0.6},
        {"group 0 shadowed, the group-0 light ignores green", LightMaskGroups::Group0, 1.0f, 1.0f, 0x0000ff00u, 1.0},
        {"group 1 part shadowed, half weight", LightMaskGroups::Group1, 0.0f, 0.5f, 0x00009900u, 0.7},
        {"group 1 light ignores red", LightMaskGroups::Group1, 1.0f, 1.0f, 0x00ff0000u, 1.0},
        {"both shadowed", LightMaskGroups::Both, 1.0f, 0.5f, 0x00669900u, 0.6 * 0.7},
        {"both, only group 1 shadowed", LightMaskGroups::Both, 1.0f, 1.0f, 0x00009900u, 0.4},
        {"a weight above 1 saturates", LightMaskGroups::Group0, 2.0f, 0.0f, 0x00990000u, 0.0},
        {"blue and alpha are not read", LightMaskGroups::Both, 1.0f, 1.0f, 0xff0000ffu, 1.0},
    };
    const uint32_t depthWord = 0xff800000u, normalWord = 0xff80ff80u;
    auto gbuffer = picture(Format::A8R8G8B8, [&](uint32_t, uint32_t) { return normalWord; });
    auto depth = picture(Format::A8R8G8B8, [&](uint32_t, uint32_t) { return depthWord; });
    SamplerState state;
    Sampler gs, ds, ms;
    gs.bind(gbuffer.get(), state);
    ds.bind(depth.get(), state);
    // The point light of APointLightOnAWorkedPixel.
    float r[kPixelConstantRegisters][4] = {};
    const float z = float(0x800000) / 16777215.0f;
    r[0][0] = 0.2f, r[0][1] = 1.0f, r[0][2] = z;
    r[1][2] = 1.0f;
    r[2][0] = 2.0f, r[2][1] = 1.0f, r[2][2] = 0.5f;
    r[3][0] = 0.5f, r[3][1] = 1.0f / 2.0f, r[3][2] = -2.0f, r[3][3] = 1.0f;
    for (int k = 0; k < 4; ++k) r[12 + k][k] = 1.0f;
    const double e = 128.0 / 255.0 * 2.0 - 1.0;
    const double distance = std::sqrt(0.04 + 1.0);
    const double lit = (e * 0.2 + 1.0) / std::sqrt(e * e + 1.0 + e * e) / distance * (1.0 - (distance - 0.5) * 0.5);
    const double colour[3] = {2.0 * lit, 1.0 * lit, 0.5 * lit};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mask = picture(Format::A8R8G8B8, [&](uint32_t, uint32_t) { return c.mask; });
        ms.bind(mask.get(), state);
        const Sampler* samplers[kPixelSamplers] = {&gs, &ds, &ms};
        r[0][3] = c.weight0;
        r[1][3] = c.weight1;
        const ProgramContext ctx{r, nullptr, nullptr, samplers};
        const PixelProgram* program = findPixelProgram(lightDeferredMaskedProgram(LightShape::Point, c.groups));
        ASSERT_NE(program, nullptr);
        for (bool lanes : {true, false}) {
            SCOPED_TRACE(lanes ? "lanes" : "reference");
            PixelSpan span{};
            span.x = 16, span.y = 3, span.count = 8;
            const Shaded shaded = shadeRow(*program, ctx, span, lanes);
            EXPECT_EQ(shaded.killed[4], 0);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(shaded.colours[4 * 4 + k], colour[k] * c.factor, 2e-6) << k;
        }
    }
    // Without a mask bound the light is left as it is.
    const Sampler* unbound[kPixelSamplers] = {&gs, &ds};
    r[0][3] = r[1][3] = 1.0f;
    const ProgramContext ctx{r, nullptr, nullptr, unbound};
    PixelSpan span{};
    span.x = 16, span.y = 3, span.count = 8;
    const Shaded shaded = shadeRow(
        *findPixelProgram(lightDeferredMaskedProgram(LightShape::Point, LightMaskGroups::Both)), ctx, span, true);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(shaded.colours[4 * 4 + k], colour[k], 2e-6) << k;
}

// The combining programs: the accumulated light's bytes plus the ambient term of the pixel's
// normal, times its colour, then the tone map, lanes against the reference.
TEST(DeferredLightLanes, CombiningShadesAsTheReference) {
    auto accumulation = picture(Format::A8R8G8B8, [](uint32_t x, uint32_t y) { return mixed(x, y, 3); });
    SamplerState state;
    Sampler sampler;
    sampler.bind(accumulation.get(), state);
    const Sampler* samplers[kPixelSamplers] = {&sampler};
    float r[kPixelConstantRegisters][4] = {};
    for (int k = 0; k < 9; ++k)
        for (int c = 0; c < 4; ++c) r[12 + k][c] = 0.07f * float((k * 5 + c * 3) % 9) - 0.25f;
    r[kLightToneMapRegister][0] = 1.3f, r[kLightToneMapRegister][1] = 1.5f;
    const ProgramContext ctx{r, nullptr, nullptr, samplers};
    // Normals of every length (a zero one too) and colours of every channel.
    std::vector<float> normals(64 * 4), albedos(64 * 4);
    for (uint32_t i = 0; i < 64; ++i) {
        const float t = float(i) * 0.83f, scale = i == 11 ? 0.0f : i % 3 == 0 ? 6.0f : i % 3 == 1 ? 0.05f : 1.0f;
        const float n[4] = {std::cos(t) * scale, std::sin(t * 1.3f) * scale, (0.3f - std::sin(t)) * scale, 0.0f};
        const float a[4] = {0.1f + 0.013f * float(i), 0.95f - 0.011f * float(i), 0.6f, 0.2f + 0.01f * float(i)};
        std::memcpy(&normals[i * 4], n, sizeof n);
        std::memcpy(&albedos[i * 4], a, sizeof a);
    }
    for (ToneOperator op : {ToneOperator::Exposure, ToneOperator::Reinhard, ToneOperator::Filmic}) {
        const PixelProgram* program = findPixelProgram(lightCombineProgram(op));
        ASSERT_NE(program, nullptr);
        EXPECT_FALSE(program->mayDiscard());
        for (uint32_t y = 0; y < kH; ++y)
            for (const Stretch& s : kStretches) {
                SCOPED_TRACE(testing::Message()
                             << lightCombineProgram(op) << " row " << y << " from " << s.x << " + " << s.count);
                PixelSpan span{};
                span.x = s.x, span.y = int32_t(y), span.count = s.count;
                const uint32_t first = uint32_t(s.x + 3) % 16;
                span.values[VaryingColor0] = reinterpret_cast<const float(*)[4]>(albedos.data() + first * 4);
                span.values[kNormalVarying] = reinterpret_cast<const float(*)[4]>(normals.data() + first * 4);
                const Shaded lanes = shadeRow(*program, ctx, span, true), plain = shadeRow(*program, ctx, span, false);
                expectSame(lanes, plain, s.count);
                for (uint32_t i = 0; i < s.count; ++i) EXPECT_EQ(plain.killed[i], 0) << "pixel " << i;
            }
    }
}

// The standard material's combining programs: the combined light of every pixel times the
// base colour in each channel, alpha too (the product after the sum, as the combining program's
// colour times the base gives it), then the material's tone map; lanes against the reference,
// and the plain combining program's colours times the base bit for bit.
TEST(DeferredLightLanes, MaterialCombiningIsTheCombinedLightTimesTheBaseColour) {
    auto accumulation = picture(Format::A8R8G8B8, [](uint32_t x, uint32_t y) { return mixed(x, y, 4); });
    SamplerState state;
    Sampler sampler;
    sampler.bind(accumulation.get(), state);
    const Sampler* samplers[kPixelSamplers] = {&sampler};
    float combine[kPixelConstantRegisters][4] = {};
    for (int k = 0; k < 9; ++k)
        for (int c = 0; c < 4; ++c) combine[12 + k][c] = 0.05f * float((k * 7 + c * 2) % 11) - 0.2f;
    // The material's constants: the same ambient block, its base colour and its tone map after it.
    float material[kPixelConstantRegisters][4];
    std::memcpy(material, combine, sizeof combine);
    const float base[4] = {0.7f, 1.3f, 0.55f, 0.8f};
    std::memcpy(material[kMaterialColourRegister], base, sizeof base);
    material[kMaterialToneMapRegister][1] = 1.5f, material[kMaterialToneMapRegister][3] = 1.2f;
    const ProgramContext combineCtx{combine, nullptr, nullptr, samplers};
    const ProgramContext materialCtx{material, nullptr, nullptr, samplers};
    std::vector<float> normals(64 * 4), albedos(64 * 4);
    for (uint32_t i = 0; i < 64; ++i) {
        const float t = float(i) * 0.71f, scale = i == 5 ? 0.0f : i % 3 == 0 ? 4.0f : i % 3 == 1 ? 0.03f : 1.0f;
        const float n[4] = {std::sin(t) * scale, std::cos(t * 1.7f) * scale, (0.2f - std::cos(t)) * scale, 0.0f};
        const float a[4] = {0.9f - 0.012f * float(i), 0.05f + 0.014f * float(i), 0.4f, 1.0f - 0.01f * float(i)};
        std::memcpy(&normals[i * 4], n, sizeof n);
        std::memcpy(&albedos[i * 4], a, sizeof a);
    }
    const PixelProgram* plainCombine = findPixelProgram(lightCombineProgram(ToneOperator::Exposure));
    ASSERT_NE(plainCombine, nullptr);
    for (const char* name : {"MaterialStdCombinePS", "MaterialStdCombineTone2PS"}) {
        const PixelProgram* program = findPixelProgram(name);
        ASSERT_NE(program, nullptr) << name;
        const bool exposureAlone = std::string(name) == "MaterialStdCombinePS";
        for (uint32_t y = 0; y < kH; ++y)
            for (const Stretch& s : kStretches) {
                SCOPED_TRACE(testing::Message() << name << " row " << y << " from " << s.x << " + " << s.count);
                PixelSpan span{};
                span.x = s.x, span.y = int32_t(y), span.count = s.count;
                const uint32_t first = uint32_t(s.x + 5) % 16;
                span.values[VaryingColor0] = reinterpret_cast<const float(*)[4]>(albedos.data() + first * 4);
                span.values[kNormalVarying] = reinterpret_cast<const float(*)[4]>(normals.data() + first * 4);
                const Shaded lanes = shadeRow(*program, materialCtx, span, true);
                const Shaded plain = shadeRow(*program, materialCtx, span, false);
                expectSame(lanes, plain, s.count);
                if (!exposureAlone) continue;
                // The combined light (no tone map: exposure 1) times the base, then the exposure.
                const Shaded combined = shadeRow(*plainCombine, combineCtx, span, false);
                for (uint32_t i = 0; i < s.count; ++i)
                    for (int k = 0; k < 4; ++k) {
                        float expected = combined.colours[i * 4 + k] * base[k];
                        if (k < 3) expected *= material[kMaterialToneMapRegister][3];
                        EXPECT_EQ(std::memcmp(&plain.colours[i * 4 + k], &expected, 4), 0)
                            << "pixel " << i << " channel " << k << ": " << plain.colours[i * 4 + k] << ", expected "
                            << expected;
                    }
            }
    }
}

// The combining programs and the G-buffer's of a run of pixels given by its varyings' steps
// (shadeRun): the colours shade gives, bit for bit, for the values the run describes ((at + step
// x float(first + i)) x w[i], perspective or not), for every run length from one to past two
// groups of sixteen, from any first pixel and place in the row (rows through the accumulation's
// edges read texel by texel), in the sixteen- and eight-pixel lanes, against the pixel-by-pixel
// reference; declined with the lanes off or (the combining programs) COLOR0 scaled.
TEST(DeferredLightLanes, CombiningRunsShadeAsTheValuesTheyDescribe) {
    constexpr uint32_t kRowWidth = 80;
    auto accumulation = picture(Format::A8R8G8B8, [](uint32_t x, uint32_t y) { return mixed(x, y, 6); }, kRowWidth);
    SamplerState state;
    Sampler sampler;
    sampler.bind(accumulation.get(), state);
    const Sampler* samplers[kPixelSamplers] = {&sampler};
    float r[kPixelConstantRegisters][4] = {};
    for (int k = 0; k < 9; ++k)
        for (int c = 0; c < 4; ++c) r[12 + k][c] = 0.06f * float((k * 3 + c * 5) % 10) - 0.22f;
    // The light programs' tone map (exposure 1.3) where the materials keep their base colour;
    // the materials' tone map after it.
    r[kLightToneMapRegister][0] = 0.6f, r[kLightToneMapRegister][1] = 1.1f, r[kLightToneMapRegister][2] = 0.9f;
    r[kLightToneMapRegister][3] = 1.3f;
    r[kMaterialToneMapRegister][1] = 1.5f, r[kMaterialToneMapRegister][3] = 0.8f;
    const ProgramContext ctx{r, nullptr, nullptr, samplers};
    const float nAt[4] = {0.7f, -0.4f, 0.35f, 0.2f}, nStep[4] = {-0.09f, 0.05f, 0.013f, 0.0f};
    const float cAt[4] = {0.21f, 0.72f, 0.93f, 0.6f}, cStep[4] = {0.012f, -0.011f, 0.004f, -0.009f};
    uint32_t runs = 0;
    for (const std::string_view name : {std::string_view("LightCombinePS"), std::string_view("LightCombineTone2PS"),
                                        std::string_view("MaterialStdCombinePS"),
                                        std::string_view("MaterialStdCombineTone3PS"), kLightGBufferPS}) {
        const PixelProgram* program = findPixelProgram(name);
        ASSERT_NE(program, nullptr) << name;
        // (The G-buffer's normals read no COLOR0: its scale does not matter to them.)
        const bool readsColour = (program->inputMask() & varyingBit(VaryingColor0)) != 0;
        ASSERT_TRUE(program->readsPassedPixelsOnly()) << name;
        for (const bool perspective : {true, false})
            for (const uint32_t first : {0u, 3u, 13u})
                for (uint32_t count = 1; count <= 40; count += count < 20 ? 1 : 7)
                    for (const int32_t x : {int32_t(first) + 2, -3, int32_t(kRowWidth) - int32_t(count) + 2}) {
                        SCOPED_TRACE(testing::Message() << name << (perspective ? " perspective" : " affine") << " first "
                                                        << first << " count " << count << " at " << x);
                        PixelRun run{};
                        run.x = x, run.y = 2, run.first = first, run.count = count, run.perspective = perspective;
                        std::vector<float> w(count + 8, 0.0f);
                        for (uint32_t i = 0; i < count; ++i) w[i] = 1.0f / (0.41f + 0.097f * float(first + i));
                        run.w = w.data();
                        for (int c = 0; c < 4; ++c) {
                            run.at[kNormalVarying][c] = nAt[c], run.step[kNormalVarying][c] = nStep[c];
                            run.at[VaryingColor0][c] = cAt[c], run.step[VaryingColor0][c] = cStep[c];
                        }
                        // The values the run describes, as a span of them.
                        std::vector<float> normals(size_t(count) * 4), albedos(size_t(count) * 4);
                        for (uint32_t i = 0; i < count; ++i)
                            for (int c = 0; c < 4; ++c) {
                                float n = run.at[kNormalVarying][c] + run.step[kNormalVarying][c] * float(first + i);
                                float a = run.at[VaryingColor0][c] + run.step[VaryingColor0][c] * float(first + i);
                                if (perspective) n *= w[i], a *= w[i];
                                normals[i * 4 + c] = n, albedos[i * 4 + c] = a;
                            }
                        PixelSpan span{};
                        span.x = x, span.y = run.y, span.count = count;
                        span.values[kNormalVarying] = reinterpret_cast<const float(*)[4]>(normals.data());
                        span.values[VaryingColor0] = reinterpret_cast<const float(*)[4]>(albedos.data());
                        const Shaded plain = shadeRow(*program, ctx, span, false);
                        for (const bool sixteen : {true, false}) {
                            const bool was16 = setDeferredLightLanes16(sixteen);
                            Shaded ran{std::vector<float>((count + 1) * 4, -1.0f), std::vector<uint8_t>(count, 0)};
                            ASSERT_TRUE(program->shadeRun(ctx, run, reinterpret_cast<float(*)[4]>(ran.colours.data()),
                                                          ran.killed.data()));
                            setDeferredLightLanes16(was16);
                            expectSame(ran, plain, count);
                            if (testing::Test::HasFailure()) return;
                        }
                        ++runs;
                        // Declined with the lanes off, and with COLOR0 scaled.
                        std::vector<float> untouched((count + 1) * 4, -1.0f);
                        std::vector<uint8_t> killed(count, 0);
                        const bool was = setDeferredLightLanes(false);
                        EXPECT_FALSE(program->shadeRun(ctx, run, reinterpret_cast<float(*)[4]>(untouched.data()),
                                                       killed.data()));
                        setDeferredLightLanes(was);
                        const float scale[4] = {0.5f, 1.0f, 1.0f, 1.0f};
                        run.colourScale = scale;
                        if (readsColour) {
                            EXPECT_FALSE(program->shadeRun(ctx, run, reinterpret_cast<float(*)[4]>(untouched.data()),
                                                           killed.data()));
                        }
                        for (const float v : untouched) ASSERT_EQ(v, -1.0f) << "a declined run wrote a colour";
                    }
    }
    EXPECT_GT(runs, 400u);
}

// The G-buffer program, and the translucent G-buffer's first output: the normal of every length
// (a zero one and one too short to give a direction too) normalised and biased, eight pixels at
// a time against the pixel-by-pixel reference bit for bit, from any pixel of any span.
TEST(DeferredLightLanes, TheGBufferNormalsShadeAsTheReference) {
    std::vector<float> normals(64 * 4);
    for (uint32_t i = 0; i < 64; ++i) {
        const float t = float(i) * 0.71f;
        const float scale = i == 11 ? 0.0f : i == 23 ? 1e-8f : i % 3 == 0 ? 7.0f : i % 3 == 1 ? 0.03f : 1.0f;
        const float n[4] = {std::cos(t) * scale, std::sin(t * 1.7f) * scale, (0.2f - std::sin(t)) * scale, 0.5f};
        std::memcpy(&normals[i * 4], n, sizeof n);
    }
    const float r[kPixelConstantRegisters][4] = {};
    const ProgramContext ctx{r, nullptr, nullptr, nullptr};
    for (const std::string_view name : {kLightGBufferPS, kLightGBufferDepthPS}) {
        const PixelProgram* program = findPixelProgram(name);
        ASSERT_NE(program, nullptr);
        for (const Stretch& s : kStretches) {
            SCOPED_TRACE(testing::Message() << name << " from " << s.x << " + " << s.count);
            PixelSpan span{};
            span.x = s.x, span.y = 1, span.count = s.count;
            span.values[kNormalVarying] =
                reinterpret_cast<const float(*)[4]>(normals.data() + (uint32_t(s.x + 3) % 16) * 4);
            const Shaded lanes = shadeRow(*program, ctx, span, true), plain = shadeRow(*program, ctx, span, false);
            expectSame(lanes, plain, s.count);
            // Every pixel holds a surface (coverage 1) and a normal inside the unit cube.
            for (uint32_t i = 0; i < s.count; ++i) {
                EXPECT_EQ(plain.colours[i * 4 + 3], 1.0f) << i;
                for (int k = 0; k < 3; ++k) {
                    EXPECT_GE(plain.colours[i * 4 + k], 0.0f);
                    EXPECT_LE(plain.colours[i * 4 + k], 1.0f);
                }
            }
        }
    }
}

// The translucent G-buffer's start: output 0 no surface (all zero) whatever it held, output 1
// the depth map's depth at each pixel packed into red, green and blue (red the high byte); no
// pixel killed. A depth-stencil map gives its 24-bit depth (the stencil byte not read); a map
// of 8-bit colour texels holds the depth packed already (the scene's readable depth pass) and
// gives all three bytes as they are, not its red byte taken for the whole depth. Spans start
// anywhere along a row and reach its end.
TEST(LightDepthCopyProgram, WritesNoSurfaceAndTheDepthMapPackedPixelForPixel) {
    const PixelProgram* program = findPixelProgram(kLightDepthCopyPS);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->colourOutputCount(), 2u);
    const auto depthAt = [](uint32_t x, uint32_t y) { return mixed(x, y, 3) & 0x00ffffffu; };
    const struct {
        const char* name;
        Format format;
        uint32_t (*texel)(uint32_t depth, uint32_t x);
    } maps[] = {
        {"depth-stencil", Format::D24S8, [](uint32_t d, uint32_t x) { return d << 8 | (x * 37 & 0xff); }},
        {"packed colour", Format::A8R8G8B8, [](uint32_t d, uint32_t x) { return (x * 37 & 0xff) << 24 | d; }},
    };
    for (const auto& map : maps) {
        SCOPED_TRACE(map.name);
        auto depth = picture(map.format, [&](uint32_t x, uint32_t y) { return map.texel(depthAt(x, y), x); });
        SamplerState state;
        state.addressU = state.addressV = TextureAddress::Clamp;
        state.magFilter = state.minFilter = TextureFilter::Point;
        Sampler sampler;
        sampler.bind(depth.get(), state);
        const Sampler* samplers[kPixelSamplers] = {&sampler};
        const float r[kPixelConstantRegisters][4] = {};
        const ProgramContext ctx{r, nullptr, nullptr, samplers};
        for (const auto& [x0, y, count, lanes] : {std::tuple{0, 0, kW, true},
                                                  {3, 2, 20u, true},
                                                  {kW - 5, kH - 1, 5u, true},
                                                  {0, 0, kW, false},
                                                  {3, 2, 20u, false},
                                                  {kW - 13, 1, 13u, true}}) {
            SCOPED_TRACE(testing::Message() << "span at " << x0 << ", " << y << (lanes ? ", lanes" : ", plain"));
            const bool was = setDeferredLightLanes(lanes);
            PixelSpan span{};
            span.x = int32_t(x0);
            span.y = int32_t(y);
            span.count = count;
            std::vector<std::array<float, 4>> surface(count, {0.7f, 0.2f, 0.4f, 1.0f}),
                packed(count, {0.5f, 0.5f, 0.5f, 0.5f});
            float(*targets[2])[4] = {reinterpret_cast<float(*)[4]>(surface.data()),
                                     reinterpret_cast<float(*)[4]>(packed.data())};
            std::vector<uint8_t> killed(count, 0);
            program->shadeTargets(ctx, span, targets, killed.data());
            setDeferredLightLanes(was);
            size_t nonZero = 0, wrongDepth = 0, kills = 0;
            for (uint32_t i = 0; i < count; ++i) {
                for (float v : surface[i]) nonZero += v != 0.0f || std::signbit(v);
                uint32_t bits = 0;
                for (int k = 0; k < 3; ++k) bits = bits << 8 | uint32_t(std::lround(packed[i][k] * 255.0f));
                wrongDepth += bits != depthAt(uint32_t(x0) + i, uint32_t(y));
                kills += killed[i];
                // Each byte's float is the quotient by 255 itself, whichever form copied it.
                const uint32_t d = depthAt(uint32_t(x0) + i, uint32_t(y));
                const float exact[4] = {float(d >> 16) / 255.0f, float(d >> 8 & 0xff) / 255.0f,
                                        float(d & 0xff) / 255.0f, 1.0f};
                if (map.format == Format::A8R8G8B8) {
                    EXPECT_EQ(std::memcmp(packed[i].data(), exact, sizeof exact), 0) << "pixel " << i;
                }
            }
            EXPECT_EQ(nonZero, 0u);
            EXPECT_EQ(wrongDepth, 0u);
            EXPECT_EQ(kills, 0u);
        }
    }
}

// The translucent G-buffer's surfaces: output 0 the normal exactly as the opaque G-buffer's
// program writes it, output 1 the pixel's depth packed exactly as the readable depth program
// packs it, so that the translucent lights find the surface where it is; one target bound,
// output 0 alone.
TEST(LightGBufferDepthProgram, WritesTheNormalAndTheSurfacesOwnPackedDepth) {
    const PixelProgram* program = findPixelProgram(kLightGBufferDepthPS);
    const PixelProgram* normal = findPixelProgram(kLightGBufferPS);
    const PixelProgram* depth = findPixelProgram(kLightDepthPS);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(program->colourOutputCount(), 2u);
    constexpr uint32_t kCount = 13;
    std::vector<std::array<float, 4>> normals(kCount), clips(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        const float a = 0.45f * float(i);
        normals[i] = {std::cos(a) * 3.0f, std::sin(a) * 2.0f, 0.5f - 0.1f * float(i), 0.0f};
        // Near, middle and far depths, one behind the far plane (saturated) and one of w 0.
        const float w = i == 7 ? 0.0f : 1.0f + float(i);
        clips[i] = {0.0f, 0.0f, (i == 5 ? 1.3f : 0.08f * float(i)) * w, w};
    }
    PixelSpan span{};
    span.x = 4;
    span.y = 2;
    span.count = kCount;
    span.values[kNormalVarying] = reinterpret_cast<const float(*)[4]>(normals.data());
    span.values[VaryingClipPosition] = reinterpret_cast<const float(*)[4]>(clips.data());
    const float r[kPixelConstantRegisters][4] = {};
    const ProgramContext ctx{r, nullptr, nullptr, nullptr};
    std::vector<std::array<float, 4>> first(kCount), second(kCount), wantNormal(kCount), wantDepth(kCount);
    std::vector<uint8_t> killed(kCount, 0), unused(kCount, 0);
    float(*targets[2])[4] = {reinterpret_cast<float(*)[4]>(first.data()), reinterpret_cast<float(*)[4]>(second.data())};
    program->shadeTargets(ctx, span, targets, killed.data());
    normal->shade(ctx, span, reinterpret_cast<float(*)[4]>(wantNormal.data()), unused.data());
    depth->shade(ctx, span, reinterpret_cast<float(*)[4]>(wantDepth.data()), unused.data());
    for (uint32_t i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first[i], wantNormal[i]);
        EXPECT_EQ(second[i], wantDepth[i]);
        EXPECT_EQ(killed[i], 0);
    }
    // The depths differ from pixel to pixel: the second output is not one value for the span.
    EXPECT_NE(second[1], second[4]);
    std::vector<std::array<float, 4>> alone(kCount);
    program->shade(ctx, span, reinterpret_cast<float(*)[4]>(alone.data()), killed.data());
    for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(alone[i], wantNormal[i]) << i;
}

}  // namespace
}  // namespace gpu
