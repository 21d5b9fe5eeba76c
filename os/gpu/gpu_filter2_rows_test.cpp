// The row and rectangle forms of the edge-smoothing and light-shaft smear programs against their
// pixel-by-pixel forms, bit for bit: edge smoothing's whole rectangles against its spans and its
// spans against edgeAntiAliasTexel with the sampler's reads (borders of the picture, bands and
// columns that start and end part way, every colour format and addressing mode the device reads,
// depth steps weak and strong), and the smear's spans against eight sample2D reads a pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "os/gpu/gpu_filter2_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_surface.h"

namespace {

// Looks the program up by name in the built-in table and yields null when no entry matches, so
// each test asserts the pointer before shading with it.
const gpu::PixelProgram* rowsProgram(std::string_view name) {
    for (const gpu::BuiltinProgram& p : gpu::filter2Programs())
        if (p.name == name) return p.pixel();
    return nullptr;
}

// Size of one texel in memory. The default covers the 32-bit formats used here; a test case with a
// format of another size needs its own entry, since both the texel copies and the row fills step
// by this value.
uint32_t bytesOf(gpu::Format f) {
    switch (f) {
        case gpu::Format::R5G6B5: return 2;
        default: return 4;
    }
}

// Random texels with flat patches (where smoothing leaves the picture) among them.
std::unique_ptr<gpu::Texture2D> noisyPicture(uint32_t w, uint32_t h, gpu::Format format, uint32_t seed) {
    std::mt19937 rng(seed);
    auto texture = gpu::Texture2D::create(w, h, 1, format);
    if (!texture) return nullptr;
    gpu::LockedRect locked{};
    if (!texture->lockRect(0, &locked, nullptr)) return nullptr;
    const uint32_t bytes = bytesOf(format);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // A value is drawn even where the flat colour replaces it, so the noise at a texel
            // depends only on the seed, the width and its position, not on the patch pattern.
            uint32_t v = rng();
            // Patches are 5 texels wide and 3 high, and every third one along a row is flat: x
            // 0..4, y 0..2 gives 0 and is flat, x 5..9 in the same rows gives 1 and is noise, and
            // x 5..9, y 6..8 gives 1 + 2 = 3 and is flat again.
            if ((x / 5 + y / 3) % 3 == 0) v = 0xFF406080u;
            // Rows are addressed through the pitch, which need not equal w * bytes. For a 16-bit
            // format only the first two bytes of v are copied, so the texel is the low half of the
            // value on a little-endian machine.
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch + x * bytes, &v, bytes);
        }
    texture->unlockRect(0);
    return texture;
}

// Depths in 0..1 as floats: a near box over a far floor, with a slope.
std::unique_ptr<gpu::Texture2D> depthPicture(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    auto texture = gpu::Texture2D::create(w, h, 1, gpu::Format::R32F);
    if (!texture) return nullptr;
    gpu::LockedRect locked{};
    if (!texture->lockRect(0, &locked, nullptr)) return nullptr;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            float d = 0.9f - 0.002f * float(y);
            // The box reaches down to the bottom row. At 61 by 37 it covers columns 16 to 29 and
            // rows 13 to 36 with depths of about 0.32, against about 0.85 on the floor, so its
            // outline is a strong depth step while the slopes inside box and floor are weak ones.
            if (x > w / 4 && x < w / 2 && y > h / 3) d = 0.3f + 0.001f * float(x);
            // About one texel in 17 becomes a stray depth between 0 and 0.999, which puts isolated
            // steps in places the box outline does not reach.
            if (rng() % 17 == 0) d = float(rng() % 1000) / 1000.0f;
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch + x * 4, &d, 4);
        }
    texture->unlockRect(0);
    return texture;
}

// A noise picture and a depth picture of one size, both bound with clamped addressing, and the
// read of a texel's centre held to the picture.
struct EdgePictures {
    // A constructor cannot use ASSERT, so a failed creation leaves its pointer null and its
    // sampler unbound; a test must check both pointers before it reads.
    EdgePictures(uint32_t width, uint32_t height, uint32_t seed)
        : w(width),
          h(height),
          picture(noisyPicture(width, height, gpu::Format::A8R8G8B8, seed)),
          depths(depthPicture(width, height, seed + 1)) {
        gpu::SamplerState state;
        state.addressU = state.addressV = gpu::TextureAddress::Clamp;
        if (picture) colour.bind(picture.get(), state);
        if (depths) depth.bind(depths.get(), state);
    }
    void read(const gpu::Sampler& s, int32_t x, int32_t y, float* c) const {
        // Clamping the index first makes any neighbour outside the picture read the nearest edge
        // texel: with w = 53, x = -1 reads u = 0.5 / 53 and x = 53 reads u = 52.5 / 53.
        x = std::clamp(x, 0, int32_t(w) - 1);
        y = std::clamp(y, 0, int32_t(h) - 1);
        s.sample2D((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h), 0.0f, c);
    }

    uint32_t w, h;
    // The textures are declared before the samplers bound to them. Members are destroyed in
    // reverse order, so the samplers go first and never outlast the textures they were given.
    std::unique_ptr<gpu::Texture2D> picture, depths;
    gpu::Sampler colour, depth;
};

// Compares bytes and not values, so 0.0 against -0.0 fails and two NaNs with the same bits pass.
// The ASSERT leaves only this helper: the calling test carries on, and each call reports at most
// its first mismatch. Pixel numbers count from the pointers passed in, so float 9 is pixel 2,
// channel 1.
void expectSameBits(const float* a, const float* b, size_t floats, const char* what) {
    for (size_t i = 0; i < floats; ++i)
        ASSERT_EQ(std::memcmp(&a[i], &b[i], 4), 0) << what << ": pixel " << i / 4 << " channel " << i % 4 << ": "
                                                   << a[i] << " against " << b[i];
}

struct EdgeCase {
    const char* what;
    uint32_t texW, texH;            // the colour picture
    uint32_t depthW, depthH;        // its depths (0: none bound)
    uint32_t width, height;         // the target the picture covers
    // x1 is one past the last column: 5 and 58 shade 53 columns.
    int32_t x0, x1;                 // the columns shaded (a part of the target's rows)
    // The last band is cut short when the height is not a multiple: 40 rows in bands of 7 make
    // five full bands and one of 5 rows.
    uint32_t band;                  // rows of each rectangle
    gpu::Format format;
    gpu::TextureFilter filter;
    gpu::TextureAddress address;
    bool srgb = false;
};

// Every case must keep pixel centres away from texel edges, because the rectangle form declines
// those coordinates and the test requires it to accept. With equal sizes the centres fall at x +
// 0.5 texels; where the target is twice the size of the picture or of its depths they fall at
// 0.25, 0.75, 1.25 and so on.
const EdgeCase kEdgeCases[] = {
    {"one texel a pixel, whole rows", 61, 37, 61, 37, 61, 37, 0, 61, 16, gpu::Format::A8R8G8B8,
     gpu::TextureFilter::Point, gpu::TextureAddress::Clamp},
    {"linear reads, partial columns and bands", 64, 40, 64, 40, 64, 40, 5, 58, 7, gpu::Format::A8R8G8B8,
     gpu::TextureFilter::Linear, gpu::TextureAddress::Clamp},
    {"xrgb, wrapped", 33, 21, 33, 21, 33, 21, 0, 33, 5, gpu::Format::X8R8G8B8, gpu::TextureFilter::Linear,
     gpu::TextureAddress::Wrap},
    {"rgba bytes, mirrored", 40, 24, 40, 24, 40, 24, 1, 39, 16, gpu::Format::A8B8G8R8,
     gpu::TextureFilter::Point, gpu::TextureAddress::Mirror},
    {"16-bit colour, border addressing", 30, 18, 30, 18, 30, 18, 0, 30, 3, gpu::Format::R5G6B5,
     gpu::TextureFilter::Linear, gpu::TextureAddress::Border},
    {"sRGB decoded", 36, 20, 36, 20, 36, 20, 0, 36, 16, gpu::Format::A8R8G8B8, gpu::TextureFilter::Linear,
     gpu::TextureAddress::Clamp, true},
    {"no depths", 45, 27, 0, 0, 45, 27, 0, 45, 16, gpu::Format::A8R8G8B8, gpu::TextureFilter::Point,
     gpu::TextureAddress::Clamp},
    {"depths at half the size", 48, 32, 24, 16, 48, 32, 0, 48, 16, gpu::Format::A8R8G8B8,
     gpu::TextureFilter::Point, gpu::TextureAddress::Clamp},
    {"magnified twice", 24, 16, 24, 16, 48, 32, 3, 47, 9, gpu::Format::A8R8G8B8, gpu::TextureFilter::Point,
     gpu::TextureAddress::Clamp},
    {"one column, one row a band", 20, 12, 20, 12, 20, 12, 19, 20, 1, gpu::Format::A8R8G8B8,
     gpu::TextureFilter::Linear, gpu::TextureAddress::Clamp},
};

// (depth factor, depth minimum, spread): no depth term, weak and strong depth steps, a depth
// term everywhere (a negative minimum), weights well above 1.
constexpr float kEdgeConstants[][4] = {
    {0.0f, 0.2f, 0.5f, 0.0f}, {4.0f, 0.01f, 1.0f, 0.0f}, {50.0f, 0.0f, 3.0f, 0.0f}, {1.0f, -0.05f, 0.1f, 0.0f}};

// For each picture, program and set of constants, shades the whole target through shadeRect band
// by band, then shades every row again through shade and compares the two. The reference here is
// the span form, which the EdgeSmoothingSpans tests hold to the per-texel form in turn.
TEST(EdgeSmoothingRect, MatchesItsSpansBitForBit) {
    const std::string_view names[] = {gpu::kEdgeAntiAliasCrossPS, gpu::kEdgeAntiAliasBoxPS, gpu::kEdgeWeightPS};
    uint32_t seed = 7;
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.what);
        auto picture = noisyPicture(c.texW, c.texH, c.format, seed++);
        ASSERT_TRUE(picture);
        std::unique_ptr<gpu::Texture2D> depths;
        if (c.depthW) depths = depthPicture(c.depthW, c.depthH, seed++);
        gpu::SamplerState state;
        state.addressU = state.addressV = c.address;
        state.magFilter = state.minFilter = c.filter;
        state.srgbTexture = c.srgb;
        state.borderColor = 0xFF2040C0u;
        gpu::Sampler colour, depth;
        colour.bind(picture.get(), state);
        // The depths keep clamped addressing whatever mode the case gives the colour picture, so
        // the address, filter and sRGB settings of a case vary the colour reads alone.
        gpu::SamplerState pointState;
        pointState.addressU = pointState.addressV = gpu::TextureAddress::Clamp;
        if (depths) depth.bind(depths.get(), pointState);
        // Slot 0 holds the colour and slot 1 the depths; a null in slot 1 is how a program is run
        // with no depths bound.
        const gpu::Sampler* samplers[3] = {&colour, depths ? &depth : nullptr, nullptr};
        // One target pixel's step in texture coordinates, taken from the target size and not the
        // texture size, so the picture covers the target exactly once.
        const float du = 1.0f / float(c.width), dv = 1.0f / float(c.height);
        const uint32_t t = gpu::VaryingTexCoord0;
        const uint32_t w = uint32_t(c.x1 - c.x0);
        for (std::string_view name : names) {
            SCOPED_TRACE(name);
            const gpu::PixelProgram* program = rowsProgram(name);
            ASSERT_NE(program, nullptr);
            ASSERT_TRUE(program->shadesRects());
            for (const auto& constants : kEdgeConstants) {
                // The depth factor differs in all four rows of constants (0, 4, 50, 1), so it is
                // enough to tell in a failure message which row was in use.
                SCOPED_TRACE(constants[0]);
                const float table[1][4] = {{constants[0], constants[1], constants[2], constants[3]}};
                const gpu::ProgramContext ctx{table, nullptr, nullptr, samplers};
                // The fill value makes a pixel that no band writes stand out in the comparison
                // with the spans.
                std::vector<float> whole(size_t(w) * c.height * 4, -3.0f);
                for (uint32_t b0 = 0; b0 < c.height; b0 += c.band) {
                    gpu::PixelRect band{};
                    band.x0 = c.x0, band.x1 = c.x1;
                    band.y0 = int32_t(b0), band.y1 = int32_t(std::min(c.height, b0 + c.band));
                    // Coordinates are given at the centre of the band's first pixel, not at its
                    // corner. With x0 = 5 in a 64-pixel target, u starts at 5.5 / 64 = 0.0859375.
                    band.at[t][0] = 0.5f * du + du * float(c.x0);
                    band.at[t][1] = 0.5f * dv + dv * float(b0);
                    // Only u along x and v along y get a step; the others stay zero from the
                    // initialiser. The rectangle form relies on u depending on the column alone
                    // and v on the row alone.
                    band.ddx[t][0] = du;
                    band.ddy[t][1] = dv;
                    // The output is packed, w pixels a row with no gap, so a band starts b0 * w *
                    // 4 floats in: 7 * 53 * 4 = 1484 for the second band of the partial-column
                    // case.
                    ASSERT_TRUE(program->shadeRect(ctx, band,
                                                   reinterpret_cast<float(*)[4]>(whole.data() + size_t(b0) * w * 4)));
                }
                std::vector<float> uv(size_t(w) * 4, 0.0f), row(size_t(w) * 4);
                std::vector<uint8_t> killed(w, 0);
                uint32_t differ = 0;
                for (uint32_t y = 0; y < c.height; ++y) {
                    gpu::PixelSpan span{};
                    for (uint32_t i = 0; i < w; ++i) {
                        // Each coordinate is computed from its absolute column by the same
                        // expression that gives the band its start, instead of by adding du
                        // repeatedly, so rounding error does not build up along the row.
                        uv[i * 4] = 0.5f * du + du * float(c.x0 + int32_t(i));
                        uv[i * 4 + 1] = 0.5f * dv + dv * float(y);
                    }
                    span.x = c.x0, span.y = int32_t(y), span.count = w;
                    span.values[t] = reinterpret_cast<const float(*)[4]>(uv.data());
                    span.ddx[t][0] = du, span.ddy[t][1] = dv;
                    program->shade(ctx, span, reinterpret_cast<float(*)[4]>(row.data()), killed.data());
                    expectSameBits(whole.data() + size_t(y) * w * 4, row.data(), size_t(w) * 4, "rectangle");
                    for (uint32_t i = 0; i < w; ++i)
                        if (row[i * 4] != whole[0]) ++differ;
                }
                EXPECT_GT(differ, 0u);  // the picture is not flat: a fault giving one colour shows
            }
        }
    }
}

TEST(EdgeSmoothingRect, DeclinesCoordinatesOnTexelEdges) {
    // Pixels whose coordinates land on the boundary between texels: a span's rounding of them and
    // the rectangle's may differ, so the rectangle is left to the spans.
    const gpu::PixelProgram* program = rowsProgram(gpu::kEdgeAntiAliasBoxPS);
    ASSERT_NE(program, nullptr);
    auto picture = noisyPicture(16, 8, gpu::Format::A8R8G8B8, 3);
    ASSERT_TRUE(picture);
    gpu::Sampler colour;
    colour.bind(picture.get(), gpu::SamplerState{});
    const gpu::Sampler* samplers[3] = {&colour, nullptr, nullptr};
    const float table[1][4] = {{0.0f, 0.0f, 1.0f, 0.0f}};
    const gpu::ProgramContext ctx{table, nullptr, nullptr, samplers};
    const uint32_t t = gpu::VaryingTexCoord0;
    gpu::PixelRect rect{};
    rect.x0 = 0, rect.x1 = 16, rect.y0 = 0, rect.y1 = 8;
    // u starts at 0 with a step of 1/16 over 16 texels, so every pixel falls exactly on a texel
    // edge in x. v starts at half a texel, so only u can be the cause of the refusal.
    rect.at[t][0] = 0.0f, rect.at[t][1] = 0.5f / 8.0f;
    rect.ddx[t][0] = 1.0f / 16.0f, rect.ddy[t][1] = 1.0f / 8.0f;
    // Only the return value is checked, yet the buffer holds all 16 * 8 pixels so that a rectangle
    // accepted by mistake still has room to write.
    std::vector<float> out(16 * 8 * 4, 0.0f);
    EXPECT_FALSE(program->shadeRect(ctx, rect, reinterpret_cast<float(*)[4]>(out.data())));
    // Coordinates along both axes at once: not the rectangle's kind either.
    rect.at[t][0] = 0.5f / 16.0f;
    // u is back on texel centres, so this step alone must bring the refusal: over the 15 steps of
    // a row v drifts by 0.15, or 1.2 of the 8 texels, and one row of pixels no longer reads one
    // row of texels.
    rect.ddx[t][1] = 0.01f;
    EXPECT_FALSE(program->shadeRect(ctx, rect, reinterpret_cast<float(*)[4]>(out.data())));
}

TEST(EdgeSmoothingSpans, MatchThePerTexelFormWithDepths) {
    // The spans' arithmetic against edgeAntiAliasTexel over the sampler's reads at texel centres
    // (clamped to the picture), depths included.
    // Both with the eight-pixel lanes and with the plain loop.
    for (const bool lanes : {true, false})
    for (std::string_view name : {gpu::kEdgeAntiAliasCrossPS, gpu::kEdgeAntiAliasBoxPS, gpu::kEdgeWeightPS}) {
        SCOPED_TRACE(name);
        SCOPED_TRACE(lanes ? "lanes" : "plain");
        // Switches the lanes setting for one pass of the loop and puts the earlier value back on
        // destruction, also when an ASSERT returns early. The setting outlives the test, so
        // leaving it changed would alter which path later tests run.
        struct Lanes {
            bool before;
            explicit Lanes(bool on) : before(gpu::setEdgeSmoothingLanes(on)) {}
            ~Lanes() { gpu::setEdgeSmoothingLanes(before); }
        } switched(lanes);
        const gpu::PixelProgram* program = rowsProgram(name);
        ASSERT_NE(program, nullptr);
        // Selects the matching form in edgeAntiAliasTexel: 0 for the cross program, 1 for the box,
        // 2 for the weight. The order must follow that function's own numbering or the wrong
        // reference is compared.
        const int kind = name == gpu::kEdgeAntiAliasBoxPS ? 1 : name == gpu::kEdgeWeightPS ? 2 : 0;
        const uint32_t w = 53, h = 29;
        // Built anew in each pass but from the same seed, so every program, with lanes and
        // without, is run on identical pictures.
        const EdgePictures pictures(w, h, 11);
        ASSERT_TRUE(pictures.picture && pictures.depths);
        const gpu::Sampler &colour = pictures.colour, &depth = pictures.depth;
        const float du = 1.0f / float(w), dv = 1.0f / float(h);
        // With the depths bound and without them (their reads then (0, 0, 0, 1)).
        for (const bool bound : {true, false})
        for (const auto& constants : kEdgeConstants) {
            const float table[1][4] = {{constants[0], constants[1], constants[2], constants[3]}};
            const gpu::Sampler* samplers[3] = {&colour, bound ? &depth : nullptr, nullptr};
            const gpu::ProgramContext ctx{table, nullptr, nullptr, samplers};
            std::vector<float> uv(size_t(w) * 4, 0.0f), row(size_t(w) * 4);
            std::vector<uint8_t> killed(w, 0);
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x) uv[x * 4] = (float(x) + 0.5f) * du, uv[x * 4 + 1] = (float(y) + 0.5f) * dv;
                gpu::PixelSpan span{};
                span.y = int32_t(y), span.count = w;
                span.values[gpu::VaryingTexCoord0] = reinterpret_cast<const float(*)[4]>(uv.data());
                program->shade(ctx, span, reinterpret_cast<float(*)[4]>(row.data()), killed.data());
                for (uint32_t x = 0; x < w; ++x) {
                    float ref[4];
                    // The reference fetches its texels through two callbacks that take offsets
                    // from the current pixel, the first for colour and the second for depth.
                    // Picture and target are the same size here, so pixel x, y is also the texel
                    // index.
                    gpu::edgeAntiAliasTexel(
                        [&](int ox, int oy, float* c) { pictures.read(colour, int32_t(x) + ox, int32_t(y) + oy, c); },
                        [&](int ox, int oy) {
                            float d[4];
                            pictures.read(depth, int32_t(x) + ox, int32_t(y) + oy, d);
                            // The condition groups as (factor not zero and depths bound) ? d[0] :
                            // 0. With a zero factor or no depths every texel reports depth 0, so
                            // the reference sees no depth step anywhere.
                            return constants[0] != 0.0f && bound ? d[0] : 0.0f;
                        },
                        table[0], kind, ref);
                    expectSameBits(row.data() + x * 4, ref, 4, "span");
                }
            }
        }
    }
}

// Spans whose coordinates leave the picture: each pixel as the per-texel form gives it at its
// texel held to the picture's reads (every read past an edge reads the edge texel), however far
// out, and a coordinate not a number as one just off the low edge.
TEST(EdgeSmoothingSpans, OffThePictureReadTheEdgeTexels) {
    struct OffCase {
        const char* what;
        float u0, du, v;  // TEXCOORD0 of the first pixel, its step along the span, v of the row
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The two running cases cross an edge inside the span. From u = -0.4 in steps of 0.05 the
    // twelfth pixel is at 0.15, texel 3 of 24; from 0.8 in steps of 0.04 the first is in texel 19
    // and the last at 1.24, outside.
    const OffCase cases[] = {
        {"wholly left of the picture", -3.0f, 0.01f, 0.5f},
        {"wholly right of the picture", 4.5f, 0.02f, 0.3f},
        {"running from left of the picture into it", -0.4f, 0.05f, 0.6f},
        {"running from inside out past the right edge", 0.8f, 0.04f, 0.2f},
        {"above the picture", 0.3f, 0.01f, -2.0f},
        {"below the picture", 0.3f, 0.01f, 7.0f},
        {"far out, past any texel index", -3e9f, 0.0f, 5e9f},
        {"not a number", nan, 0.0f, nan},
    };
    const gpu::PixelProgram* program = rowsProgram(gpu::kEdgeAntiAliasBoxPS);
    ASSERT_NE(program, nullptr);
    // Twelve pixels make one full group of eight and four left over, so both parts of a span meet
    // coordinates outside the picture.
    const uint32_t w = 24, h = 14, n = 12;
    const EdgePictures pictures(w, h, 5);
    ASSERT_TRUE(pictures.picture && pictures.depths);
    const gpu::Sampler &colour = pictures.colour, &depth = pictures.depth;
    // The texel of a coordinate held as the program holds it (reads past it are all the edge's).
    auto texel = [](float t, uint32_t size) {
        // Worked in double and clamped before the conversion, since 5e9 * 14 is far beyond int32_t
        // and converting such a value is undefined.
        const double f = std::floor(double(t) * size);
        // t != t holds only for NaN and is tested first because clamp would pass a NaN on to the
        // cast. One texel past either side is far enough: -3.0 * 24 = -72 becomes -1 and 4.5 * 24
        // = 108 becomes 24, and from there the reads one texel around land on the edge texel, as
        // they would from further out.
        return t != t ? -1 : int32_t(std::clamp(f, -1.0, double(size)));
    };
    const float table[1][4] = {{4.0f, 0.01f, 1.0f, 0.0f}};
    const gpu::Sampler* samplers[3] = {&colour, &depth, nullptr};
    const gpu::ProgramContext ctx{table, nullptr, nullptr, samplers};
    for (const OffCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> uv(size_t(n) * 4, 0.0f), row(size_t(n) * 4, -1.0f);
        for (uint32_t i = 0; i < n; ++i) uv[i * 4] = c.u0 + c.du * float(i), uv[i * 4 + 1] = c.v;
        gpu::PixelSpan span{};
        // The row number is the same for all cases while v changes, so the output can match only
        // if the texel is found from the coordinates and not from span.y.
        span.y = 3, span.count = n;
        span.values[gpu::VaryingTexCoord0] = reinterpret_cast<const float(*)[4]>(uv.data());
        std::vector<uint8_t> killed(n, 0);
        program->shade(ctx, span, reinterpret_cast<float(*)[4]>(row.data()), killed.data());
        for (uint32_t i = 0; i < n; ++i) {
            const int32_t x = texel(uv[i * 4], w), y = texel(c.v, h);
            float ref[4];
            gpu::edgeAntiAliasTexel([&](int ox, int oy, float* out) { pictures.read(colour, x + ox, y + oy, out); },
                                    [&](int ox, int oy) {
                                        float d[4];
                                        pictures.read(depth, x + ox, y + oy, d);
                                        return d[0];
                                    },
                                    table[0], 1, ref);
            expectSameBits(row.data() + i * 4, ref, 4, "span");
        }
    }
}

struct SmearCase {
    const char* what;
    gpu::Format format;
    gpu::TextureFilter filter;
    gpu::TextureAddress address;
    bool srgb;
    uint32_t levels;  // 2: a mip chain read with a blend of two levels
    // Position of the light in texture coordinates; it may lie outside 0..1, which drives the
    // reads past the texture's edge.
    float lightU, lightV;
};

// Shades spans with the smear programs and rebuilds each pixel as a weighted sum of eight separate
// sampler reads on the line from the pixel to the light, for every format, filter and addressing
// mode listed.
TEST(GodRaysSmearSpans, MatchEightReadsAPixel) {
    const SmearCase cases[] = {
        {"bytes, clamped, light on the screen", gpu::Format::A8R8G8B8, gpu::TextureFilter::Linear,
         gpu::TextureAddress::Clamp, false, 1, 0.4f, 0.3f},
        {"light off the screen, wrapped", gpu::Format::A8R8G8B8, gpu::TextureFilter::Linear, gpu::TextureAddress::Wrap,
         false, 1, 1.7f, -0.6f},
        {"xrgb, mirrored", gpu::Format::X8R8G8B8, gpu::TextureFilter::Linear, gpu::TextureAddress::Mirror, false, 1,
         0.9f, 0.1f},
        {"rgba bytes, border", gpu::Format::A8B8G8R8, gpu::TextureFilter::Linear, gpu::TextureAddress::Border, false,
         1, 1.2f, 0.5f},
        {"point reads", gpu::Format::A8R8G8B8, gpu::TextureFilter::Point, gpu::TextureAddress::Clamp, false, 1, 0.5f,
         0.5f},
        {"16-bit colour", gpu::Format::R5G6B5, gpu::TextureFilter::Linear, gpu::TextureAddress::MirrorOnce, false, 1,
         0.2f, 0.8f},
        {"sRGB decoded", gpu::Format::A8R8G8B8, gpu::TextureFilter::Linear, gpu::TextureAddress::Clamp, true, 1, 0.6f,
         0.4f},
        {"two levels blended", gpu::Format::A8R8G8B8, gpu::TextureFilter::Linear, gpu::TextureAddress::Clamp, false, 2,
         0.3f, 0.7f},
    };
    const uint32_t w = 37, h = 23;
    uint32_t seed = 40;
    for (const SmearCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto texture = gpu::Texture2D::create(w, h, c.levels, c.format);
        ASSERT_TRUE(texture);
        std::mt19937 rng(seed++);
        for (uint32_t level = 0; level < c.levels; ++level) {
            gpu::LockedRect locked{};
            ASSERT_TRUE(texture->lockRect(level, &locked, nullptr));
            // The size halves and rounds down with each level, so level 1 of 37 by 23 is 18 by 11;
            // the lower bound of 1 keeps a small level from vanishing. Each level gets noise of
            // its own, so a read from the wrong level changes the result.
            const uint32_t lw = std::max(1u, w >> level), lh = std::max(1u, h >> level);
            for (uint32_t y = 0; y < lh; ++y)
                for (uint32_t x = 0; x < lw * bytesOf(c.format); ++x)
                    static_cast<uint8_t*>(locked.bits)[size_t(y) * locked.pitch + x] = uint8_t(rng());
            texture->unlockRect(level);
        }
        gpu::SamplerState state;
        state.addressU = state.addressV = c.address;
        state.magFilter = state.minFilter = c.filter;
        state.srgbTexture = c.srgb;
        state.borderColor = 0x80FF4020u;
        if (c.levels > 1) {
            state.mipFilter = gpu::TextureFilter::Linear;
            // A bias with a fraction places the reads between the two levels, so both contribute;
            // a whole number would pick out a single level.
            state.mipLodBias = 0.375f;
        }
        gpu::Sampler sampler;
        sampler.bind(texture.get(), state);
        const gpu::Sampler* samplers[3] = {&sampler, nullptr, nullptr};
        for (std::string_view name : {gpu::kGodRaysSmearPS, gpu::kGodRaysSmearWidePS}) {
            SCOPED_TRACE(name);
            const gpu::PixelProgram* program = rowsProgram(name);
            ASSERT_NE(program, nullptr);
            const bool wide = name == gpu::kGodRaysSmearWidePS;
            // Row 0 holds the light, row 4 the width terms and rows 5 to 8 the eight offset and
            // weight pairs, two to a row: k = 5 goes to row 7, floats 2 and 3. The rest stay zero.
            float constants[13][4] = {};
            constants[0][0] = c.lightU, constants[0][1] = c.lightV;
            constants[4][1] = 0.5f, constants[4][2] = 0.75f;  // the wide variant's width 1.25 (factor 1)
            for (uint32_t k = 0; k < 8; ++k) {
                // Offsets run from 0.5 to 18 in sixteenths of the way to the light. At width 1
                // only the last exceeds 16; at width 1.25 the last three do (13 * 1.25 = 16.25),
                // so the two programs reach the limit at different reads.
                constants[5 + k / 2][2 * (k % 2)] = 2.5f * float(k) + 0.5f;       // offsets, the last past 16
                constants[5 + k / 2][2 * (k % 2) + 1] = 0.05f + 0.02f * float(k);  // weights
            }
            const float width = wide ? constants[4][2] + constants[4][1] * 1.0f : 1.0f;
            const gpu::ProgramContext ctx{constants, nullptr, nullptr, samplers};
            // Spans of 1, 3, 5, 8, 13 and 37 pixels: whole and partial groups of four and eight.
            for (uint32_t count : {1u, 3u, 5u, 8u, 13u, 37u}) {
                for (uint32_t y : {0u, 11u, 22u}) {
                    std::vector<float> uv(size_t(count) * 4, 0.0f), got(size_t(count) * 4), want(size_t(count) * 4);
                    for (uint32_t i = 0; i < count; ++i) {
                        // Stretched so that a full 37-pixel span runs from about -0.08 to 1.18,
                        // which brings the addressing mode into play at both ends; the shorter
                        // spans leave the texture on the left only.
                        uv[i * 4] = (float(i) + 0.5f) / float(w) * 1.3f - 0.1f;
                        uv[i * 4 + 1] = (float(y) + 0.5f) / float(h);
                    }
                    gpu::PixelSpan span{};
                    span.y = int32_t(y), span.count = count;
                    span.values[gpu::VaryingTexCoord0] = reinterpret_cast<const float(*)[4]>(uv.data());
                    std::vector<uint8_t> killed(count, 0);
                    program->shade(ctx, span, reinterpret_cast<float(*)[4]>(got.data()), killed.data());
                    for (uint32_t i = 0; i < count; ++i) {
                        float* out = want.data() + i * 4;
                        // Alpha is fixed at 1 and the reads add to the three colour channels only.
                        out[0] = out[1] = out[2] = 0.0f, out[3] = 1.0f;
                        const float u = uv[i * 4], v = uv[i * 4 + 1];
                        for (uint32_t k = 0; k < 8; ++k) {
                            const float* pair = constants[5 + k / 2] + 2 * (k % 2);
                            // The fraction of the way from the pixel to the light, where 0 would
                            // read the pixel itself and 1 reads the light's position. The limit
                            // stops a read from passing beyond the light: 18 / 16 = 1.125 becomes
                            // 1.
                            const float step = std::min(1.0f, width * pair[0] / 16.0f);
                            float s[4];
                            sampler.sample2D(u + (c.lightU - u) * step, v + (c.lightV - v) * step, 0.0f, s);
                            // The terms are added in order of k. Floating-point sums depend on
                            // their order, so another order could change the last bits and fail
                            // the exact comparison.
                            for (int j = 0; j < 3; ++j) out[j] += pair[1] * s[j];
                        }
                    }
                    expectSameBits(got.data(), want.data(), size_t(count) * 4, "smear");
                }
            }
        }
    }
}

}  // namespace
