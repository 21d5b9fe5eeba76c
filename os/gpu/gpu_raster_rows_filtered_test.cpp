// Lines of a picture scaled line by line (the game surface drawn into the screen's game target:
// three lines a texel row, each between two texel rows, 2.5 pixels a texel) and rectangles,
// stored through the texel rows the sampled-rows path filters once and keeps, against the
// general path pixel for pixel: random texels with areas of alpha 0, the alpha test, fractional
// starts and steps, wrapped and clamped edges, ARGB and XRGB texels, targets with and without
// alpha, tinted lines, lines that alternate between two runs of texels, runs of rows that differ
// in one texel. And the same picture drawn frame after frame, its lines left as they stand
// where nothing changed, against the general path after every kind of change between frames.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_gamma_row.h"
#include "os/gpu/gpu_raster.h"

namespace {

using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;
using gpu::test::Vertex;

struct LinesCase {
    const char* name;
    uint32_t texWidth, texHeight, width, height;
    Format texture, target;
    gpu::TextureAddress address;
    float u0, u1;       // texels
    float left, right;  // pixels
    uint32_t lines;     // over the texture's rows from row `firstRow`, three a row
    float firstRow;     // texel rows: the lines' v (a fraction moves them off the rows' edges)
    bool rectangle;     // also a rectangle over the target's lower part (rows of one span each)
    uint32_t colour = 0xFFFFFFFF;  // COLOR0 of every vertex
    float shift = 0;               // texels added to the u of every other line
    uint32_t rowRun = 1;           // texel rows in runs of this many of the same texels
    float rowStep = 0;             // texel rows from line to line (0: a third)
    uint32_t thirdColour = 0;      // COLOR0 of every third line instead (0: none)
    bool oneTexelChanged = false;  // rows in a run differ from the row before in one texel
    bool alphaTest = true;         // alpha greater than 0 (else every pixel is stored)
};

// Sampler 0 linear with this addressing, the alpha test (when on) passing alpha above the
// reference.
void linearWithAlphaTest(gpu::Device& d, gpu::TextureAddress address, bool alphaTest) {
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d.setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
    for (auto type : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV})
        d.setSamplerState(0, type, uint32_t(address));
    d.setRenderState(RenderState::AlphaTestEnable, alphaTest ? 1 : 0);
    d.setRenderState(RenderState::AlphaFunc, uint32_t(gpu::Compare::Greater));
}

std::vector<gpu::Rgba8> drawLines(const LinesCase& c, bool shortcuts) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(c.width, c.height, c.target);
    std::shared_ptr<const gpu::PixelProgram> program(std::shared_ptr<void>(),
                                                     gpu::findPixelProgram(gpu::kTexturedPS));
    Drawer draw(*d, program);
    d->clear(0, nullptr, gpu::ClearTarget, 0, 1.0f, 0);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(
        d->createTexture(c.texWidth, c.texHeight, 1, 0, c.texture, gpu::Pool::Managed, &texture),
        gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    uint32_t seed = 321;
    for (uint32_t y = 0; y < c.texHeight; ++y)
        for (uint32_t x = 0; x < c.texWidth; ++x) {
            if (y % c.rowRun != 0) {  // the row before again
                uint8_t* at = static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4;
                std::memcpy(at, at - locked.pitch, 4);
                // Its one changed texel moves along the rows over every column.
                if (c.oneTexelChanged && x == (y * 53 + 17) % c.texWidth)
                    for (int b : {0, 2}) at[b] ^= 0xFF;
                continue;
            }
            seed = seed * 1664525u + 1013904223u;
            // Clear areas (alpha 0), flat runs and noise.
            uint32_t texel = (x / 7 + y / 3) % 5 == 0 ? seed & 0x00FFFFFFu
                             : (x / 4) % 3 == 0       ? 0xFF336699u
                                                      : seed;
            if ((x + y) % 11 == 0) texel &= 0x00FFFFFFu;
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4,
                        &texel, 4);
        }
    texture->unlockRect(0);
    d->setTexture(0, texture);
    linearWithAlphaTest(*d, c.address, c.alphaTest);
    d->setRenderState(RenderState::AlphaRef, 0);
    const float tw = float(c.texWidth), th = float(c.texHeight);
    std::vector<Vertex> lines;
    for (uint32_t i = 0; i < c.lines; ++i) {
        const float y = float(i) + 0.5f;
        const float v = (c.firstRow + (c.rowStep != 0.0f ? float(i) * c.rowStep : float(i / 3))) / th;
        const float shift = i % 2 ? c.shift : 0.0f;
        const uint32_t colour = c.thirdColour && i % 3 == 2 ? c.thirdColour : c.colour;
        lines.push_back(draw.at(c.left, y, colour, (c.u0 + shift) / tw, v));
        lines.push_back(draw.at(c.right, y, colour, (c.u1 + shift) / tw, v));
    }
    EXPECT_EQ(draw.draw(PrimitiveType::LineList, lines, c.lines), gpu::kOk);
    if (c.rectangle) {
        const float top = float(c.lines), h = float(c.height);
        EXPECT_EQ(draw.draw(PrimitiveType::TriangleStrip,
                            {draw.at(c.left, top, 0xFFFFFFFF, c.u0 / tw, 0.3f),
                             draw.at(c.right, top, 0xFFFFFFFF, c.u1 / tw, 0.3f),
                             draw.at(c.left, h, 0xFFFFFFFF, c.u0 / tw, 0.9f),
                             draw.at(c.right, h, 0xFFFFFFFF, c.u1 / tw, 0.9f)},
                            2),
                  gpu::kOk);
    }
    gpu::raster::setExactShortcuts(before);
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

TEST(RasterFilteredRows, ScaledLinesEqualTheGeneralPath) {
    using A = gpu::TextureAddress;
    const LinesCase cases[] = {
        // The game's scale: 384 texels from 64 onto 960 pixels from 160, lines between rows.
        {"the game's scale", 512, 256, 1280, 96, Format::A8R8G8B8, Format::A8R8G8B8, A::Clamp, 64,
         448, 160, 1120, 96, 16, false},
        {"mirrored, beyond the edges, wrapped", 64, 32, 300, 60, Format::A8R8G8B8, Format::A8R8G8B8,
         A::Wrap, 70.3f, -9.1f, 3, 297, 45, 2.25f, true},
        {"clamped beyond the edges, opaque target", 64, 32, 300, 60, Format::A8R8G8B8,
         Format::X8R8G8B8, A::Clamp, -5, 71, 0, 300, 40, 0.7f, true},
        // Unmirrored lines across the wrap and into a mirrored copy, lines within one mirrored
        // pair of columns (every pixel's right column left of its left one), and minified lines
        // (several texels a pixel).
        {"magnified into the mirrored copy", 64, 32, 300, 60, Format::A8R8G8B8, Format::A8R8G8B8,
         A::Mirror, 55.2f, 75.3f, 0, 300, 45, 1.25f, false},
        {"within one mirrored pair", 64, 32, 300, 60, Format::A8R8G8B8, Format::A8R8G8B8,
         A::Mirror, -1.45f, -0.55f, 0, 300, 45, 1.25f, false},
        {"wrapped beyond the right edge", 64, 32, 300, 60, Format::A8R8G8B8, Format::A8R8G8B8,
         A::Wrap, 20.2f, 90.7f, 0, 300, 45, 1.25f, false},
        {"minified, wrapped", 64, 32, 80, 60, Format::A8R8G8B8, Format::A8R8G8B8, A::Wrap, -40.3f,
         130.6f, 2, 78, 45, 0.5f, false},
        {"XRGB texels", 50, 40, 257, 70, Format::X8R8G8B8, Format::A8R8G8B8, A::Clamp, 0.5f, 49.5f,
         1.5f, 255.5f, 60, 3.5f, true},
        // Lines between rows at equal weights, tinted; every other one moved along the texels,
        // so that lines of the same length alternate between two runs of u.
        {"the game's scale, tinted", 512, 256, 1280, 48, Format::A8R8G8B8, Format::A8R8G8B8,
         A::Clamp, 64, 448, 160, 1120, 48, 16, false, 0xC080FF40},
        {"the game's scale, every other line moved", 512, 256, 1280, 48, Format::A8R8G8B8,
         Format::A8R8G8B8, A::Clamp, 64, 448, 160, 1120, 48, 16, false, 0xFFFFFFFF, 3.3f},
        // Runs of texel rows of the same texels: lines between such rows repeat the words of
        // the line before only at its weight, colour and columns.
        {"the game's scale, rows in runs", 512, 256, 1280, 96, Format::A8R8G8B8, Format::A8R8G8B8,
         A::Clamp, 64, 448, 160, 1120, 96, 16, false, 0xFFFFFFFF, 0, 5},
        {"rows in runs, weights changing", 64, 32, 300, 60, Format::A8R8G8B8, Format::A8R8G8B8,
         A::Wrap, 3.4f, 60.1f, 0, 300, 60, 1.1f, false, 0xFFFFFFFF, 0, 4, 0.15f},
        {"rows in runs, every third line tinted", 64, 64, 300, 60, Format::A8R8G8B8,
         Format::X8R8G8B8, A::Clamp, 0, 64, 0, 300, 60, 0.3f, false, 0xFFFFFFFF, 0, 6, 1.0f,
         0xFF8040C0},
        {"rows in runs, a line a row", 64, 64, 300, 60, Format::A8R8G8B8, Format::A8R8G8B8,
         A::Clamp, 0, 64, 0, 300, 60, 0.3f, false, 0xFFFFFFFF, 0, 4, 1.0f},
        {"rows in runs, every other line moved", 64, 32, 300, 60, Format::A8R8G8B8,
         Format::A8R8G8B8, A::Clamp, 0, 64, 0, 300, 60, 2.5f, true, 0xFFFFFFFF, 2.6f, 6, 0.1f},
        // Rows in runs but for one texel, in the columns of one span of a line or of none:
        // a span reuses only rows of the same texels in its own columns.
        {"the game's scale, rows in runs but for a texel", 512, 256, 1280, 96, Format::A8R8G8B8,
         Format::A8R8G8B8, A::Clamp, 64, 448, 160, 1120, 96, 16, false, 0xFFFFFFFF, 0, 5, 0, 0, true},
        {"rows in runs but for a texel, a line a row", 64, 64, 300, 64, Format::A8R8G8B8,
         Format::A8R8G8B8, A::Clamp, 0, 64, 0, 300, 64, 0.3f, false, 0xFFFFFFFF, 0, 4, 1.0f, 0, true},
        {"rows in runs but for a texel, mirrored", 64, 64, 300, 64, Format::A8R8G8B8,
         Format::X8R8G8B8, A::Mirror, 70.3f, -9.1f, 0, 300, 64, 0.3f, false, 0xFFFFFFFF, 0, 4, 1.0f, 0,
         true},
        // No alpha test: every pixel stored, clear or not.
        {"the game's scale, no alpha test", 512, 256, 1280, 96, Format::A8R8G8B8, Format::A8R8G8B8,
         A::Clamp, 64, 448, 160, 1120, 96, 16, false, 0xFFFFFFFF, 0, 5, 0, 0, true, false},
        {"tinted, no alpha test, opaque target", 64, 32, 300, 60, Format::A8R8G8B8, Format::X8R8G8B8,
         A::Wrap, 3.4f, 60.1f, 0, 300, 60, 1.1f, true, 0xC080FF40, 0, 4, 0.15f, 0, false, false},
    };
    for (const LinesCase& c : cases) {
        const auto general = drawLines(c, false);
        // The kernels follow the gamma row pass's choice: eight pixels at a time with AVX2, one
        // at a time with SSE2.
        for (auto path : {gpu::raster::GammaRowPath::Sse2, gpu::raster::GammaRowPath::Avx2}) {
            if (!gpu::raster::forceGammaRowPath(path)) continue;
            const auto fast = drawLines(c, true);
            const auto [worst, at] = gpu::test::largestDifference(fast, general);
            EXPECT_EQ(fast, general) << c.name << ", path " << int(path) << ": differs by " << worst
                                     << " at " << at % c.width << "," << at / c.width;
        }
        gpu::raster::resetGammaRowPath();
        // Much of the picture is drawn, and some of it is left clear by the alpha test.
        size_t drawn = 0;
        for (const gpu::Rgba8& p : general) drawn += p.r != 0 || p.g != 0 || p.b != 0;
        EXPECT_GT(drawn, general.size() / 4) << c.name;
        if (c.alphaTest) {
            EXPECT_LT(drawn, general.size()) << c.name;
        }
    }
}

// A line repeated on the rows below a first one of a draw takes the first one's pixels, which a
// line crossing the first one's row in between must not have changed: horizontal lines of one
// texel row on three rows with a sloping line over the first row (or a horizontal one of other
// texels on it) drawn after the first, in one draw and a draw each (which repeat nothing).
std::vector<gpu::Rgba8> drawRepeatedLines(bool oneDraw, bool sloping) {
    constexpr uint32_t kTex = 64, kWidth = 300, kHeight = 24;
    auto d = gpu::test::makeDevice(kWidth, kHeight, Format::A8R8G8B8);
    std::shared_ptr<const gpu::PixelProgram> program(std::shared_ptr<void>(),
                                                     gpu::findPixelProgram(gpu::kTexturedPS));
    Drawer draw(*d, program);
    d->clear(0, nullptr, gpu::ClearTarget, 0, 1.0f, 0);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(kTex, kTex, 1, 0, Format::A8R8G8B8, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    uint32_t seed = 99;
    for (uint32_t y = 0; y < kTex; ++y)
        for (uint32_t x = 0; x < kTex; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t texel = seed | 0xFF000000u;
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4, &texel, 4);
        }
    texture->unlockRect(0);
    d->setTexture(0, texture);
    linearWithAlphaTest(*d, gpu::TextureAddress::Clamp, false);
    const float v = 20.5f / float(kTex), other = 50.5f / float(kTex);
    std::vector<Vertex> lines = {draw.at(10, 10, 0xFFFFFFFF, 0.0f, v), draw.at(290, 10, 0xFFFFFFFF, 1.0f, v)};
    if (sloping) {
        lines.push_back(draw.at(0, 4.2f, 0xFFFFFFFF, 0.1f, other));
        lines.push_back(draw.at(300, 16.7f, 0xFFFFFFFF, 0.9f, other));
    } else {
        lines.push_back(draw.at(100, 10, 0xFFFFFFFF, 0.1f, other));
        lines.push_back(draw.at(200, 10, 0xFFFFFFFF, 0.9f, other));
    }
    for (float y : {11.0f, 12.0f}) {
        lines.push_back(draw.at(10, y, 0xFFFFFFFF, 0.0f, v));
        lines.push_back(draw.at(290, y, 0xFFFFFFFF, 1.0f, v));
    }
    if (oneDraw) {
        EXPECT_EQ(draw.draw(PrimitiveType::LineList, lines, 4), gpu::kOk);
    } else {
        for (size_t k = 0; k < lines.size(); k += 2)
            EXPECT_EQ(draw.draw(PrimitiveType::LineList, {lines[k], lines[k + 1]}, 1), gpu::kOk);
    }
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

TEST(RasterFilteredRows, LinesRepeatedAfterALineOverTheFirstOnesRowEqualThoseDrawnADrawEach) {
    for (bool sloping : {true, false}) {
        const char* name = sloping ? "sloping" : "horizontal";
        const auto each = drawRepeatedLines(false, sloping);
        for (bool shortcuts : {false, true}) {
            const bool before = gpu::raster::setExactShortcuts(shortcuts);
            const auto one = drawRepeatedLines(true, sloping);
            gpu::raster::setExactShortcuts(before);
            const auto [worst, at] = gpu::test::largestDifference(one, each);
            EXPECT_EQ(one, each) << name << ", shortcuts " << shortcuts << ": differs by " << worst << " at "
                                 << at % 300 << "," << at / 300;
        }
        // The other line crossed the first line's row: it differs from those of the lines after.
        auto row = [&](size_t y) {
            return std::vector<gpu::Rgba8>(each.begin() + ptrdiff_t(y * 300), each.begin() + ptrdiff_t((y + 1) * 300));
        };
        EXPECT_EQ(row(11), row(12)) << name;
        EXPECT_NE(row(10), row(11)) << name;
    }
}

// The white store's rounding: a mixed value clamped to 0..255 rounds to the byte that the
// value / 255 clamped to 0..1, times 255, rounds to. Where they could part is near the halves
// and whole numbers; every float within 512 steps of them is compared.
TEST(RasterFilteredRows, WhiteBytesRoundAsThroughTheDivision) {
    auto viaDivision = [](float m) {
        volatile float d = 255.0f;
        const float v = m / d;
        return int32_t((v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) * 255.0f + 0.5f);
    };
    auto direct = [](float m) { return int32_t((m > 0.0f ? (m < 255.0f ? m : 255.0f) : 0.0f) + 0.5f); };
    uint32_t compared = 0;
    for (uint32_t k = 0; k <= 510; ++k) {
        const float centre = float(k) * 0.5f;
        uint32_t bits;
        std::memcpy(&bits, &centre, 4);
        for (int32_t step = -512; step <= 512; ++step) {
            const uint32_t b = uint32_t(int64_t(bits) + step);
            float m;
            std::memcpy(&m, &b, 4);
            if (!(m >= -1.0f && m <= 256.0f)) continue;
            ASSERT_EQ(direct(m), viaDivision(m)) << "at " << m;
            ++compared;
        }
    }
    EXPECT_GT(compared, 500000u);
}

}  // namespace

namespace {

// A picture scaled line by line frame after frame into one target (its borders cleared each
// frame, as the game's scale), with what may come between two frames: the texels, the lines'
// tint or columns or the alpha test changed, another texture, other writes into the target.
struct KeptScene {
    static constexpr uint32_t kTexWidth = 128, kTexHeight = 64, kWidth = 400, kHeight = 110, kLines = 96;
    bool shortcuts;
    std::unique_ptr<gpu::Device> d = gpu::test::makeDevice(kWidth, kHeight, Format::A8R8G8B8);
    std::shared_ptr<const gpu::PixelProgram> program{std::shared_ptr<void>(), gpu::findPixelProgram(gpu::kTexturedPS)};
    Drawer draw{*d, program};
    std::shared_ptr<gpu::Texture2D> textures[2];
    uint32_t texture = 0, colour = 0xFFFFFFFF, alphaRef = 0;
    float shift = 0;
    // Where the right border's clear starts: on the lines' last pixels (x 360) from 360.
    int32_t rightBorder = 361;

    explicit KeptScene(bool shortcuts) : shortcuts(shortcuts) {
        for (uint32_t t = 0; t < 2; ++t) {
            EXPECT_EQ(d->createTexture(kTexWidth, kTexHeight, 1, 0, Format::A8R8G8B8, gpu::Pool::Managed, &textures[t]),
                      gpu::kOk);
            uint32_t seed = 77 + t;
            for (uint32_t y = 0; y < kTexHeight; ++y)
                for (uint32_t x = 0; x < kTexWidth; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    // Alpha from 0x40 up: every pixel passes a test of alpha greater than 0.
                    setTexel(t, x, y, (x / 5) % 3 == 0 ? 0xFF336699u : seed | 0x40000000u);
                }
        }
        linearWithAlphaTest(*d, gpu::TextureAddress::Clamp, true);
    }
    void setTexel(uint32_t t, uint32_t x, uint32_t y, uint32_t texel) {
        gpu::LockedRect locked{};
        const gpu::Rect r{int32_t(x), int32_t(y), int32_t(x) + 1, int32_t(y) + 1};
        ASSERT_TRUE(textures[t]->lockRect(0, &locked, &r));
        std::memcpy(locked.bits, &texel, 4);
        textures[t]->unlockRect(0);
    }
    // The borders cleared and the lines drawn: three a texel row, 2.5 pixels a texel.
    void frame() {
        const bool before = gpu::raster::setExactShortcuts(shortcuts);
        const gpu::Rect borders[4] = {{0, 0, int32_t(kWidth), 1},
                                      {0, int32_t(kLines) + 1, int32_t(kWidth), int32_t(kHeight)},
                                      {0, 0, 40, int32_t(kHeight)},
                                      {rightBorder, 0, int32_t(kWidth), int32_t(kHeight)}};
        EXPECT_EQ(d->clear(4, borders, gpu::ClearTarget, 0, 1.0f, 0), gpu::kOk);
        d->setTexture(0, textures[texture]);
        d->setRenderState(RenderState::AlphaRef, alphaRef);
        std::vector<Vertex> lines;
        for (uint32_t i = 0; i < kLines; ++i) {
            const float y = float(i) + 0.5f, v = (2.0f + float(i / 3)) / float(kTexHeight);
            lines.push_back(draw.at(40, y, colour, (0.0f + shift) / float(kTexWidth), v));
            lines.push_back(draw.at(360, y, colour, (128.0f + shift) / float(kTexWidth), v));
        }
        EXPECT_EQ(draw.draw(PrimitiveType::LineList, lines, kLines), gpu::kOk);
        gpu::raster::setExactShortcuts(before);
    }
    std::vector<gpu::Rgba8> pixels() const { return gpu::test::pixelsOf(*d->getBackBuffer()); }
};

const gpu::test::SceneStep<KeptScene> kKeptSteps[] = {
    {"first", [](KeptScene&) {}},
    {"again", [](KeptScene&) {}},
    {"a texel changed", [](KeptScene& s) { s.setTexel(0, 100, 20, 0xFF000000u); }},
    {"again", [](KeptScene&) {}},
    {"a clear inside the lines", [](KeptScene& s) {
         const gpu::Rect r{50, 30, 90, 33};
         EXPECT_EQ(s.d->clear(1, &r, gpu::ClearTarget, 0xFF00FF00u, 1.0f, 0), gpu::kOk);
     }},
    {"a quad over the lines", [](KeptScene& s) {
         s.d->setTexture(0, s.textures[1]);
         EXPECT_EQ(s.draw.draw(PrimitiveType::TriangleStrip,
                               {s.draw.at(300, 50, 0xFFFFFFFF, 0.1f, 0.1f), s.draw.at(380, 50, 0xFFFFFFFF, 0.9f, 0.1f),
                                s.draw.at(300, 60, 0xFFFFFFFF, 0.1f, 0.9f), s.draw.at(380, 60, 0xFFFFFFFF, 0.9f, 0.9f)},
                               2),
                   gpu::kOk);
     }},
    {"tinted", [](KeptScene& s) { s.colour = 0xC080FF40u; }},
    {"again", [](KeptScene&) {}},
    {"untinted", [](KeptScene& s) { s.colour = 0xFFFFFFFFu; }},
    {"alpha test rejecting some", [](KeptScene& s) { s.alphaRef = 0xC0; }},
    {"again", [](KeptScene&) {}},
    {"alpha test passing all", [](KeptScene& s) { s.alphaRef = 0; }},
    {"columns moved", [](KeptScene& s) { s.shift = 0.3f; }},
    {"the other texture", [](KeptScene& s) { s.texture = 1; }},
    {"the first texture, a texel of it changed", [](KeptScene& s) {
         s.texture = 0;
         s.setTexel(0, 3, 40, 0xFFFFFFFFu);
     }},
    {"a lock of the target", [](KeptScene& s) {
         gpu::Surface& back = *s.d->getBackBuffer();
         gpu::LockedRect locked{};
         ASSERT_TRUE(back.lockRect(&locked, nullptr));
         static_cast<uint8_t*>(locked.bits)[40 * locked.pitch + 200 * 4] ^= 0xFF;
         back.unlockRect();
     }},
    {"the right border over the lines' last pixels", [](KeptScene& s) { s.rightBorder = 360; }},
    {"again", [](KeptScene&) {}},
    {"and a texel changed", [](KeptScene& s) { s.setTexel(0, 60, 10, 0xFF0000FFu); }},
    {"the right border back", [](KeptScene& s) { s.rightBorder = 361; }},
    {"the whole target cleared", [](KeptScene& s) {
         EXPECT_EQ(s.d->clear(0, nullptr, gpu::ClearTarget, 0xFF0000FFu, 1.0f, 0), gpu::kOk);
     }},
    {"again", [](KeptScene&) {}},
};

TEST(RasterKeptLines, LinesDrawnAgainFrameAfterFrameEqualTheGeneralPath) {
    KeptScene general(false), fast(true);
    for (const auto& step : kKeptSteps) {
        step.change(general);
        step.change(fast);
        general.frame();
        fast.frame();
        const auto want = general.pixels(), got = fast.pixels();
        const auto [worst, at] = gpu::test::largestDifference(got, want);
        EXPECT_EQ(got, want) << step.name << ": differs by " << worst << " at " << at % KeptScene::kWidth << ","
                             << at / KeptScene::kWidth;
    }
}

TEST(RasterKeptLines, LinesDrawnAgainLeaveThePixelsNothingWroteSince) {
    // Bytes put behind the target's back in a line's first span stay when the same lines are
    // drawn again over the same texels (the span is not written), and go as soon as anything
    // else writes the target there, or the texel rows change.
    KeptScene s(true);
    s.frame();
    gpu::Surface& back = *s.d->getBackBuffer();
    auto poke = [&] {
        const_cast<uint8_t*>(back.storage())[20 * back.pitch() + 60 * 4] = 0x5A;
        const_cast<uint8_t*>(back.storage())[50 * back.pitch() + 61 * 4] = 0x5A;
    };
    auto poked = [&](int32_t y, int32_t x) { return gpu::test::pixelsOf(back)[size_t(y) * KeptScene::kWidth + x].b == 0x5A; };
    const auto drawn = s.pixels();
    EXPECT_FALSE(poked(20, 60));
    EXPECT_FALSE(poked(50, 61));
    poke();
    s.frame();
    EXPECT_TRUE(poked(20, 60));
    EXPECT_TRUE(poked(50, 61));
    const gpu::Rect r{55, 20, 65, 21};
    EXPECT_EQ(s.d->clear(1, &r, gpu::ClearTarget, 0, 1.0f, 0), gpu::kOk);
    s.setTexel(0, 8, 18, 0xFF102030u);  // the texel row of line 49 (y 50)
    s.frame();
    EXPECT_FALSE(poked(20, 60));
    EXPECT_FALSE(poked(50, 61));
    KeptScene fresh(true);
    fresh.setTexel(0, 8, 18, 0xFF102030u);
    fresh.frame();
    EXPECT_EQ(s.pixels(), fresh.pixels());
    EXPECT_NE(s.pixels(), drawn);
}

TEST(RasterKeptLines, APartOfALineWrittenSinceIsAllThatIsDrawnAgain) {
    // After a clear of one pixel of a line (as a border's clear over the lines' last pixels),
    // bytes put behind the target's back elsewhere on it stay when the lines are drawn again:
    // on a line drawn through the path (19) in its other spans, on a line copied from it (20)
    // anywhere; the pixel cleared holds what a fresh draw gives it.
    for (const int32_t y : {19, 20}) {
        KeptScene s(true), fresh(true);
        s.frame();
        gpu::Surface& back = *s.d->getBackBuffer();
        std::vector<int32_t> columns = {100};  // the span from x 40
        if (y == 20) columns.push_back(300);   // the span from x 296, the cleared pixel's
        std::vector<uint8_t> poked;
        for (const int32_t x : columns) {
            uint8_t& byte = const_cast<uint8_t*>(back.storage())[size_t(y) * back.pitch() + size_t(x) * 4];
            byte ^= 0x5A;
            poked.push_back(byte);
        }
        const gpu::Rect r{340, y, 341, y + 1};
        EXPECT_EQ(s.d->clear(1, &r, gpu::ClearTarget, 0xFF00FF00u, 1.0f, 0), gpu::kOk);
        s.frame();
        fresh.frame();
        const uint8_t* bytes = back.bits();
        for (size_t k = 0; k < columns.size(); ++k)
            EXPECT_EQ(bytes[size_t(y) * back.pitch() + size_t(columns[k]) * 4], poked[k]) << "line " << y << ", x " << columns[k];
        EXPECT_EQ(s.pixels()[size_t(y) * KeptScene::kWidth + 340], fresh.pixels()[size_t(y) * KeptScene::kWidth + 340])
            << "line " << y;
    }
}

TEST(RasterKeptLines, LastPixelsClearedEveryFrameComeBackAlone) {
    // A clear of lines' last pixels before every frame (as the game's border, one pixel past its
    // band) takes those pixels alone back: the rest of the last span stands, on a line drawn
    // through the path (19) as on its copy (20).
    KeptScene s(true), fresh(true);
    const gpu::Rect last{360, 19, 361, 21};
    auto frame = [&last](KeptScene& k) {
        EXPECT_EQ(k.d->clear(1, &last, gpu::ClearTarget, 0xFF0000FFu, 1.0f, 0), gpu::kOk);
        k.frame();
    };
    frame(s);
    frame(s);
    gpu::Surface& back = *s.d->getBackBuffer();
    std::vector<uint8_t> poked;
    for (const int32_t y : {19, 20}) {
        uint8_t& byte = const_cast<uint8_t*>(back.storage())[size_t(y) * back.pitch() + 300 * 4];
        byte ^= 0x5A;
        poked.push_back(byte);
    }
    frame(s);
    frame(fresh);
    const auto got = s.pixels(), want = fresh.pixels();
    for (size_t k = 0; k < 2; ++k) {
        const int32_t y = int32_t(19 + k);
        EXPECT_EQ(back.bits()[size_t(y) * back.pitch() + 300 * 4], poked[k]) << "line " << y;
        EXPECT_EQ(got[size_t(y) * KeptScene::kWidth + 360], want[size_t(y) * KeptScene::kWidth + 360]) << "line " << y;
    }
}

}  // namespace
