// Sprites of 16-bit texels written straight to the target through the sampled-rows path, eight
// pixels at a time, and levels of one texel filled without sampling, give the general path's
// pictures and passed-pixel counts byte for byte: random texels (clear, saturated, noisy), tints
// (alpha 0, part transparent, not white), quads at whole pixels and texels (each pixel half-way
// between four texels) and just off them, half a texel, one or two texels a pixel, scaled-up
// levels of one texel, flips, wrapping and quads beyond the target's edges, for each way of
// writing the game uses.
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_gamma_row.h"
#include "os/gpu/gpu_raster.h"
#include "os/gpu/gpu_raster_texel.h"
#include "os/gpu/gpu_sprite_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace rows16_test {

using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;
using gpu::test::Vertex;

constexpr uint32_t kWidth = 240, kHeight = 100;

using Random = gpu::test::SpriteRandom;

enum class Texels { Noise, Uniform };
using Write = gpu::test::SpriteWrite;

struct Case {
    const char* name;
    Format texture;
    Format target;
    Write write;
    bool alphaTest = false;
    gpu::Compare alphaFunc = gpu::Compare::Greater;
    uint32_t alphaRef = 0;
    Texels texels = Texels::Noise;
    gpu::TextureAddress address = gpu::TextureAddress::Clamp;
    // The alpha test changes from draw to draw (on and off, other functions and references).
    bool changingTest = false;
};

// Noise: runs of clear, opaque-saturated and random texels. Uniform: one texel, now of channels
// 0 or 1 (white, black, clear, red), now not.
void fillTexture(gpu::Texture2D& texture, uint32_t size, const Case& c, Random& r) {
    static constexpr uint16_t kUniform[] = {0xFFFF, 0x8000, 0x0000, 0xFC00, 0x7FFF, 0x9234, 0x4210};
    gpu::LockedRect locked{};
    texture.lockRect(0, &locked, nullptr);
    const uint16_t one = kUniform[r.below(std::size(kUniform))];
    uint16_t texel = 0;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            if (c.texels == Texels::Uniform) {
                texel = one;
            } else if (r.below(4) == 0) {
                switch (r.below(3)) {
                    case 0: texel = uint16_t(r.next() & 0x7FFF); break;
                    case 1: texel = r.below(2) ? 0xFFFF : 0x8000; break;
                    default: texel = uint16_t(r.next()); break;
                }
            }
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 2, &texel, 2);
        }
    texture.unlockRect(0);
}

struct Picture {
    std::vector<gpu::Rgba8> colours;
    std::vector<uint32_t> passed;  // per draw, through an occlusion query
    std::vector<uint32_t> words;   // the target's own words, opaque targets' alpha bytes too (where taken)
};

// The fast paths' picture and passed pixels those of the general path, byte for byte; the draws
// cover a tenth of the target (of `width` pixels a row) and pass more than `minPassed` pixels.
void expectTheGeneralPaths(const Picture& fast, const Picture& general, const char* name, uint32_t seed,
                           uint32_t width, uint64_t minPassed) {
    const auto [worst, at] = gpu::test::largestDifference(fast.colours, general.colours);
    EXPECT_EQ(worst, 0) << name << " seed " << seed << " at pixel " << at % width << "," << at / width;
    EXPECT_EQ(fast.colours, general.colours) << name << " seed " << seed;
    EXPECT_EQ(fast.passed, general.passed) << name << " seed " << seed;
    size_t drawn = 0;
    for (const gpu::Rgba8& p : general.colours) drawn += !(p.r == 0x20 && p.g == 0x40 && p.b == 0x60);
    EXPECT_GT(drawn, general.colours.size() / 10) << name;
    uint64_t passed = 0;
    for (uint32_t n : general.passed) passed += n;
    EXPECT_GT(passed, minPassed) << name;
}

// One draw inside the query, its passed pixels kept in the picture.
void drawCounted(Drawer& draw, gpu::Query& query, PrimitiveType type, const std::vector<Vertex>& vertices,
                 uint32_t primitives, Picture& picture) {
    EXPECT_EQ(query.issue(gpu::IssueBegin), gpu::kOk);
    EXPECT_EQ(draw.draw(type, vertices, primitives), gpu::kOk);
    EXPECT_EQ(query.issue(gpu::IssueEnd), gpu::kOk);
    uint32_t count = 0;
    EXPECT_EQ(query.getData(&count, sizeof count, gpu::kGetDataFlush), gpu::kOk);
    picture.passed.push_back(count);
}

Picture drawCase(const Case& c, uint32_t seed, bool shortcuts) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight, c.target);
    std::shared_ptr<const gpu::PixelProgram> program(std::shared_ptr<void>(), gpu::findPixelProgram(gpu::kTexturedPS));
    Drawer draw(*d, program);
    Random r{seed};
    d->clear(0, nullptr, gpu::ClearTarget, 0x80204060, 1.0f, 0);
    const uint32_t size = c.texels == Texels::Uniform ? 8 : 256;
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(size, size, 1, 0, c.texture, gpu::Pool::Managed, &texture), gpu::kOk);
    fillTexture(*texture, size, c, r);
    d->setTexture(0, texture);
    gpu::test::setSpriteStates(*d, c.address, c.alphaTest, c.alphaFunc, c.alphaRef, c.write);

    Picture picture;
    std::shared_ptr<gpu::Query> query;
    EXPECT_EQ(d->createQuery(gpu::QueryType::Occlusion, &query), gpu::kOk);
    static constexpr uint32_t kColours[] = {0xFFFFFFFF, 0xFF000000, 0x80FFFFFF, 0xFFC08040,
                                            0x00FFFFFF, 0x40FF2080, 0x01FFFFFF, 0xFE7F7F7F};
    const float t = 1.0f / float(size);
    for (uint32_t k = 0; k < 48; ++k) {
        if (k % 12 == 11) fillTexture(*texture, size, c, r);
        // Whole pixels and texels (each pixel half-way between four texels), one or two texels a
        // pixel; now and then just off them along x or y.
        const float x0 = float(int32_t(r.below(kWidth + 60)) - 40), y0 = float(int32_t(r.below(kHeight + 20)) - 10);
        const float w = float(1 + r.below(150)), h = float(1 + r.below(30));
        float stride = r.below(4) == 0 ? 2.0f : 1.0f;
        // Now and then scaled up: columns that repeat (each pixel's texels put together one by one).
        if (stride == 1.0f && k % 5 == 4) stride = 0.5f;
        float u0 = float(r.below(size)), v0 = float(r.below(size));
        float du = 0.0f, dv = 0.0f;
        switch (r.below(6)) {
            case 0: du = 1.0f / 512.0f; break;
            case 1: dv = -1.0f / 512.0f; break;
            case 2: du = 1e-4f; break;
            default: break;
        }
        if (c.texels == Texels::Uniform && r.below(2)) u0 = 0.0f, v0 = 0.0f, du = 0.37f, dv = 0.21f;  // scaled up
        float u1 = u0 + w * stride, v1 = v0 + h;
        if (c.texels == Texels::Uniform && du == 0.37f) u1 = 1.0f / t, v1 = 1.0f / t;
        if (r.below(3) == 0) std::swap(u0, u1);
        if (r.below(4) == 0) std::swap(v0, v1);
        const uint32_t colour = kColours[r.below(std::size(kColours))];
        auto at = [&](float x, float y, float u, float v) { return draw.at(x, y, colour, (u + du) * t, (v + dv) * t); };
        const Vertex tl = at(x0, y0, u0, v0), tr = at(x0 + w, y0, u1, v0);
        const Vertex bl = at(x0, y0 + h, u0, v1), br = at(x0 + w, y0 + h, u1, v1);
        if (c.changingTest) {
            struct Test {
                bool on;
                gpu::Compare func;
                uint32_t ref;
            };
            static constexpr Test kTests[] = {{true, gpu::Compare::Greater, 0},     {false, gpu::Compare::Never, 0},
                                              {true, gpu::Compare::Greater, 0x80},  {true, gpu::Compare::Less, 0x80},
                                              {true, gpu::Compare::Never, 0},       {true, gpu::Compare::Equal, 0xFF},
                                              {true, gpu::Compare::Greater, 0x80},  {true, gpu::Compare::GreaterEqual, 0x20}};
            const Test& test = kTests[k % std::size(kTests)];
            d->setRenderState(RenderState::AlphaTestEnable, test.on ? 1 : 0);
            d->setRenderState(RenderState::AlphaFunc, uint32_t(test.func));
            d->setRenderState(RenderState::AlphaRef, test.ref);
        }
        drawCounted(draw, *query, PrimitiveType::TriangleStrip, {tl, bl, tr, br}, 2, picture);
    }
    gpu::raster::setExactShortcuts(before);
    picture.colours = gpu::test::pixelsOf(*d->getBackBuffer());
    return picture;
}

}  // namespace rows16_test

TEST(RasterSampledRows16, SpritesEqualTheGeneralPath) {
    using rows16_test::Case;
    using rows16_test::Texels;
    using rows16_test::Write;
    using gpu::Compare;
    using gpu::Format;
    using gpu::TextureAddress;
    const Case cases[] = {
        {"alpha one over, no alpha test (the game's sprites)", Format::A1R5G5B5, Format::A8R8G8B8, Write::OverAlphaOne},
        {"source over, alpha test rejecting 0", Format::A1R5G5B5, Format::A8R8G8B8, Write::Over, true},
        {"alpha one over into an opaque target", Format::A1R5G5B5, Format::X8R8G8B8, Write::OverAlphaOne},
        {"source over into an opaque target, alpha test", Format::A1R5G5B5, Format::X8R8G8B8, Write::Over, true},
        {"stored, no alpha test", Format::A1R5G5B5, Format::A8R8G8B8, Write::Store},
        {"stored, alpha test above 0x70", Format::A1R5G5B5, Format::A8R8G8B8, Write::Store, true, Compare::Greater, 0x70},
        {"stored, alpha test passing only 0", Format::A1R5G5B5, Format::X8R8G8B8, Write::Store, true, Compare::Equal, 0},
        {"over, alpha test below 0x90", Format::A1R5G5B5, Format::A8R8G8B8, Write::Over, true, Compare::Less, 0x90},
        {"over, wrapped", Format::A1R5G5B5, Format::A8R8G8B8, Write::OverAlphaOne, false, Compare::Always, 0, Texels::Noise,
         TextureAddress::Wrap},
        {"15-bit opaque texels, over", Format::X1R5G5B5, Format::A8R8G8B8, Write::Over},
        {"16-bit opaque texels, stored", Format::R5G6B5, Format::X8R8G8B8, Write::Store},
        {"16-bit opaque texels, over, alpha test", Format::R5G6B5, Format::A8R8G8B8, Write::OverAlphaOne, true},
        {"one texel, over (the game's black rectangle)", Format::A1R5G5B5, Format::A8R8G8B8, Write::OverAlphaOne, false,
         Compare::Always, 0, Texels::Uniform},
        {"one texel, over into an opaque target, alpha test", Format::A1R5G5B5, Format::X8R8G8B8, Write::Over, true,
         Compare::Greater, 0, Texels::Uniform},
        {"one texel, stored, wrapped", Format::A1R5G5B5, Format::A8R8G8B8, Write::Store, false, Compare::Always, 0,
         Texels::Uniform, TextureAddress::Wrap},
        {"one 15-bit opaque texel, over", Format::X1R5G5B5, Format::X8R8G8B8, Write::Over, false, Compare::Always, 0,
         Texels::Uniform},
        {"over, the alpha test changing between draws", Format::A1R5G5B5, Format::A8R8G8B8, Write::Over, true,
         Compare::Greater, 0, Texels::Noise, TextureAddress::Clamp, true},
        {"stored, the alpha test changing between draws", Format::A1R5G5B5, Format::X8R8G8B8, Write::Store, true,
         Compare::Greater, 0, Texels::Noise, TextureAddress::Clamp, true},
    };
    for (const Case& c : cases)
        for (uint32_t seed : {1u, 2u, 3u, 4u}) {
            rows16_test::expectTheGeneralPaths(rows16_test::drawCase(c, seed, true), rows16_test::drawCase(c, seed, false),
                                               c.name, seed, rows16_test::kWidth, 2000);
        }
}

namespace rows16_test {

// A level holding every 16-bit texel value once (texel x, y is y * 256 + x), drawn over the
// whole 256 x 256 target one texel a pixel at horizontal weight 0 or 0.5 and vertical weight fy,
// now stored, now blended over what the draws before left (so the blends read varied bytes), with
// tints of alpha 1 and below, white and coloured.
std::vector<gpu::Rgba8> drawEveryTexel(Format texels, Format target, bool half, float fy, bool shortcuts) {
    constexpr uint32_t kSize = 256;
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kSize, kSize, target);
    std::shared_ptr<const gpu::PixelProgram> program(std::shared_ptr<void>(), gpu::findPixelProgram(gpu::kTexturedPS));
    Drawer draw(*d, program);
    d->clear(0, nullptr, gpu::ClearTarget, 0x80204060, 1.0f, 0);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(kSize, kSize, 1, 0, texels, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint16_t texel = uint16_t(y * kSize + x);
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 2, &texel, 2);
        }
    texture->unlockRect(0);
    d->setTexture(0, texture);
    const float t = 1.0f / float(kSize), du = half ? 0.5f * t : 0.0f, dv = fy * t;
    struct Pass {
        Write write;
        uint32_t colour;
        float shift;  // texels down, so each pass blends other texels over the last
    };
    static constexpr Pass kPasses[] = {{Write::Store, 0xFFFFFFFF, 0.0f},
                                       {Write::OverAlphaOne, 0xFFFFFFFF, 37.0f},
                                       {Write::Over, 0xC0FFC080, 101.0f},
                                       {Write::OverAlphaOne, 0x7F80FF40, 3.0f},
                                       {Write::Over, 0xFF80C040, 59.0f},
                                       {Write::Store, 0xFF40FF80, 211.0f}};
    for (const Pass& p : kPasses) {
        gpu::test::setSpriteStates(*d, gpu::TextureAddress::Wrap, false, gpu::Compare::Always, 0, p.write);
        const float s = float(kSize);
        auto at = [&](float x, float y) { return draw.at(x, y, p.colour, x * t + du, (y + p.shift) * t + dv); };
        EXPECT_EQ(draw.draw(PrimitiveType::TriangleStrip, {at(0, 0), at(0, s), at(s, 0), at(s, s)}, 2), gpu::kOk);
    }
    gpu::raster::setExactShortcuts(before);
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

// Sprites of A1R5G5B5 noise one texel a pixel, facing right and mirrored, in spans many times the
// widest steps of the one-texel tables and of odd lengths, some cut by the target's left edge,
// over a target cleared with alpha 0x80 (which blending alpha 0 into an opaque target sets to
// 255): the picture and each draw's passed pixels.
Picture drawWideRuns(Format target, Write write, bool alphaTest, gpu::Compare alphaFunc,
                     uint32_t alphaRef, bool shortcuts) {
    constexpr uint32_t kSize = 256;
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kSize, 128, target);
    std::shared_ptr<const gpu::PixelProgram> program(std::shared_ptr<void>(),
                                                     gpu::findPixelProgram(gpu::kTexturedPS));
    Drawer draw(*d, program);
    d->clear(0, nullptr, gpu::ClearTarget, 0x80204060, 1.0f, 0);
    // Alpha bytes of 0x80 in the target's bytes, an opaque target's too.
    gpu::LockedRect locked{};
    auto back = d->getBackBuffer();
    EXPECT_TRUE(back->lockRect(&locked, nullptr));
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            static_cast<uint8_t*>(locked.bits)[y * uint32_t(locked.pitch) + x * 4 + 3] = 0x80;
    back->unlockRect();
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(kSize, kSize, 1, 0, Format::A1R5G5B5, gpu::Pool::Managed, &texture),
              gpu::kOk);
    Random r{7};
    const Case noise{"noise", Format::A1R5G5B5, target, write};
    fillTexture(*texture, kSize, noise, r);
    d->setTexture(0, texture);
    gpu::test::setSpriteStates(*d, gpu::TextureAddress::Clamp, alphaTest, alphaFunc, alphaRef,
                               write);
    std::shared_ptr<gpu::Query> query;
    EXPECT_EQ(d->createQuery(gpu::QueryType::Occlusion, &query), gpu::kOk);
    Picture picture;
    static constexpr int32_t kWidths[] = {200, 97, 64, 33, 250, 150, 31, 129};
    const float t = 1.0f / float(kSize);
    for (uint32_t k = 0; k < 16; ++k) {
        const float w = float(kWidths[k % std::size(kWidths)]), h = 9.0f;
        const float x0 = float(int32_t(k * 11 % 40) - 12), y0 = float(k * 8);
        const float u0 = float(k * 5 % 7), v0 = float(k * 17 % 200);
        const bool mirrored = k % 2 == 1;
        const uint32_t colour = k % 3 == 0 ? 0xFFFFFFFFu : 0xFFC08040u;
        auto at = [&](float x, float y) {
            const float u = mirrored ? u0 + w - (x - x0) : u0 + (x - x0);
            // Pixel centres at whole coordinates: the quad half a pixel up and left of them.
            return draw.at(x - 0.5f, y - 0.5f, colour, u * t, (v0 + (y - y0)) * t);
        };
        drawCounted(draw, *query, PrimitiveType::TriangleStrip,
                    {at(x0, y0), at(x0, y0 + h), at(x0 + w, y0), at(x0 + w, y0 + h)}, 2, picture);
    }
    gpu::raster::setExactShortcuts(before);
    picture.colours = gpu::test::pixelsOf(*back);
    EXPECT_TRUE(back->lockRect(&locked, nullptr));
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            uint32_t word;
            std::memcpy(
                &word,
                static_cast<const uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4, 4);
            picture.words.push_back(word);
        }
    back->unlockRect();
    return picture;
}

}  // namespace rows16_test

TEST(RasterSampledRows16, WideRunsOfOneTexelAPixelEqualTheGeneralPath) {
    using gpu::Format;
    using rows16_test::Write;
    struct Test {
        const char* name;
        bool on;
        gpu::Compare func;
        uint32_t ref;
    } const tests[] = {{"", false, gpu::Compare::Always, 0},
                       {", alpha test rejecting 0", true, gpu::Compare::Greater, 0},
                       {", alpha test passing only below 0x80", true, gpu::Compare::Less, 0x80}};
    // Eight pixels a step (AVX2) and thirty-two (AVX-512 byte permutes), where the processor runs
    // them.
    using Path = gpu::raster::GammaRowPath;
    for (const Path path : {Path::Avx2, Path::Avx512}) {
        if (!gpu::raster::forceGammaRowPath(path)) continue;
        for (Format target : {Format::A8R8G8B8, Format::X8R8G8B8})
            for (Write write : {Write::Store, Write::Over, Write::OverAlphaOne})
                for (const Test& test : tests) {
                    const std::string name =
                        std::string(target == Format::X8R8G8B8 ? "opaque target"
                                                               : "target with alpha") +
                        (write == Write::Store  ? ", stored"
                         : write == Write::Over ? ", over"
                                                : ", alpha one over") +
                        test.name + (path == Path::Avx512 ? ", by permutes" : "");
                    const rows16_test::Picture fast = rows16_test::drawWideRuns(
                        target, write, test.on, test.func, test.ref, true);
                    const rows16_test::Picture general = rows16_test::drawWideRuns(
                        target, write, test.on, test.func, test.ref, false);
                    const auto [worst, at] =
                        gpu::test::largestDifference(fast.colours, general.colours);
                    EXPECT_EQ(worst, 0) << name << " at pixel " << at % 256 << "," << at / 256;
                    EXPECT_EQ(fast.colours, general.colours) << name;
                    EXPECT_EQ(fast.words, general.words) << name;
                    EXPECT_EQ(fast.passed, general.passed) << name;
                    // Blending only texels of alpha 0 leaves the colours as they were: the pixels
                    // that passed are what was drawn.
                    uint64_t passed = 0;
                    for (uint32_t n : general.passed) passed += n;
                    EXPECT_GT(passed, 3000u) << name;
                }
    }
    gpu::raster::resetGammaRowPath();
}

TEST(RasterSampledRows16, EveryTexelValueAtWholeAndHalfTexelsEqualsTheGeneralPath) {
    using gpu::Format;
    for (Format texels : {Format::A1R5G5B5, Format::X1R5G5B5, Format::R5G6B5})
        for (Format target : {Format::A8R8G8B8, Format::X8R8G8B8})
            for (bool half : {false, true})
                for (float fy : {0.0f, 0.5f, 0.25f, 0.8125f}) {
                    const auto fast = rows16_test::drawEveryTexel(texels, target, half, fy, true);
                    const auto general = rows16_test::drawEveryTexel(texels, target, half, fy, false);
                    const auto [worst, at] = gpu::test::largestDifference(fast, general);
                    EXPECT_EQ(worst, 0) << "texels " << int(texels) << " target " << int(target) << " half " << half
                                        << " fy " << fy << " at pixel " << at % 256 << "," << at / 256;
                    EXPECT_EQ(fast, general);
                    // The passes leave many colours (not the clear colour, not a few values).
                    std::vector<uint32_t> words;
                    for (const gpu::Rgba8& p : general) words.push_back(uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b);
                    std::sort(words.begin(), words.end());
                    EXPECT_GT(std::unique(words.begin(), words.end()) - words.begin(), 4000);
                }
}

namespace rows16_test {

// Triangles of a level of every texel value, one texel a pixel: rows of one start and growing or
// shrinking lengths, rows of one end and moving starts, and the same rows again in a later draw
// after others, each row's u filled or kept from the row before as its start, step and length
// say.
std::vector<gpu::Rgba8> drawTriangles(bool shortcuts) {
    constexpr uint32_t kSize = 256;
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kSize, kSize, Format::A8R8G8B8);
    std::shared_ptr<const gpu::PixelProgram> program(std::shared_ptr<void>(), gpu::findPixelProgram(gpu::kTexturedPS));
    Drawer draw(*d, program);
    d->clear(0, nullptr, gpu::ClearTarget, 0x80204060, 1.0f, 0);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(kSize, kSize, 1, 0, Format::A1R5G5B5, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint16_t texel = uint16_t((y * kSize + x) * 40503u);
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 2, &texel, 2);
        }
    texture->unlockRect(0);
    d->setTexture(0, texture);
    gpu::test::setSpriteStates(*d, gpu::TextureAddress::Wrap, false, gpu::Compare::Always, 0, Write::OverAlphaOne);
    const float t = 1.0f / float(kSize);
    struct Triangle {
        float x[3], y[3];
        float du;  // texels along u per pixel
        uint32_t colour;
    };
    static constexpr Triangle kTriangles[] = {
        {{0, 0, 200}, {0, 200, 200}, 1.0f, 0xFFFFFFFF},       // one start, growing
        {{250, 250, 30}, {10, 250, 250}, 1.0f, 0xFFFFFFFF},   // one end, moving starts
        {{10, 10, 240}, {20, 240, 20}, 0.5f, 0xC0FFFFFF},     // one start, shrinking, scaled up
        {{0, 0, 200}, {0, 200, 200}, 1.0f, 0x80FF8040},       // the first again, another draw
        {{5, 5, 180}, {30, 230, 130}, 2.0f, 0xFFFFFFFF},      // one start, growing then shrinking
    };
    for (const Triangle& tri : kTriangles) {
        gpu::test::Vertex v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = draw.at(tri.x[k], tri.y[k], tri.colour, (tri.x[k] * tri.du + 0.5f) * t, (tri.y[k] + 0.25f) * t);
        EXPECT_EQ(draw.draw(PrimitiveType::TriangleList, {v[0], v[1], v[2]}, 1), gpu::kOk);
    }
    gpu::raster::setExactShortcuts(before);
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

}  // namespace rows16_test

TEST(RasterSampledRows16, TrianglesOfChangingRowsEqualTheGeneralPath) {
    const auto fast = rows16_test::drawTriangles(true);
    const auto general = rows16_test::drawTriangles(false);
    const auto [worst, at] = gpu::test::largestDifference(fast, general);
    EXPECT_EQ(worst, 0) << "at pixel " << at % 256 << "," << at / 256;
    EXPECT_EQ(fast, general);
    size_t drawn = 0;
    for (const gpu::Rgba8& p : general) drawn += !(p.r == 0x20 && p.g == 0x40 && p.b == 0x60);
    EXPECT_GT(drawn, general.size() / 2);
}

namespace rows16_test {

// Quads of a level of one texel (or, with checker, of it and its complement in turn) whose
// texture coordinates turn with the quad (v along the rows, or both u and v), tinted opaque,
// clear and part transparent, stored or blended.
std::vector<gpu::Rgba8> drawTurnedUniform(uint16_t texel, bool checker, Format target, Write write, bool shortcuts) {
    constexpr uint32_t kSize = 8;
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight, target);
    std::shared_ptr<const gpu::PixelProgram> program(std::shared_ptr<void>(), gpu::findPixelProgram(gpu::kTexturedPS));
    Drawer draw(*d, program);
    d->clear(0, nullptr, gpu::ClearTarget, 0x80204060, 1.0f, 0);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(kSize, kSize, 1, 0, Format::A1R5G5B5, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint16_t at = checker && (x + y) % 2 ? uint16_t(~texel) : texel;
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 2, &at, 2);
        }
    texture->unlockRect(0);
    d->setTexture(0, texture);
    gpu::test::setSpriteStates(*d, gpu::TextureAddress::Clamp, false, gpu::Compare::Always, 0, write);
    struct Quad {
        float x0, y0, x1, y1;
        float u[4], v[4];  // top left, bottom left, top right, bottom right
        uint32_t colour;
    };
    static constexpr Quad kQuads[] = {
        {0, 0, 240, 30, {0, 1, 0, 1}, {0, 0, 1, 1}, 0xFFFFFFFF},                 // v along the rows
        {10, 20, 130, 90, {1, 0, 1, 0}, {0.2f, 0.2f, 0.9f, 0.9f}, 0xFF000000},   // flipped
        {50, 5, 200, 60, {0, 0.7f, 0.3f, 1}, {0, 0.4f, 0.6f, 1}, 0x00FFFFFF},    // both, clear tint
        {100, 40, 239, 99, {0, 1, 0, 1}, {0, 0, 3, 3}, 0x80FF8040},              // part transparent
        {0, 50, 90, 100, {0.1f, 0.9f, 0.1f, 0.9f}, {0, 0, 1, 1}, 0xFFC08040},    // tinted
    };
    for (const Quad& q : kQuads) {
        const Vertex tl = draw.at(q.x0, q.y0, q.colour, q.u[0], q.v[0]), bl = draw.at(q.x0, q.y1, q.colour, q.u[1], q.v[1]);
        const Vertex tr = draw.at(q.x1, q.y0, q.colour, q.u[2], q.v[2]), br = draw.at(q.x1, q.y1, q.colour, q.u[3], q.v[3]);
        EXPECT_EQ(draw.draw(PrimitiveType::TriangleStrip, {tl, bl, tr, br}, 2), gpu::kOk);
    }
    gpu::raster::setExactShortcuts(before);
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

}  // namespace rows16_test

TEST(RasterSampledRows16, TurnedQuadsOfOneTexelEqualTheGeneralPath) {
    using rows16_test::Write;
    using gpu::Format;
    for (uint16_t texel : {uint16_t(0x8000), uint16_t(0xFFFF), uint16_t(0x0000), uint16_t(0xFC00)})
        for (bool checker : {false, true})
            for (Format target : {Format::A8R8G8B8, Format::X8R8G8B8})
                for (Write write : {Write::Store, Write::Over, Write::OverAlphaOne}) {
                    const auto fast = rows16_test::drawTurnedUniform(texel, checker, target, write, true);
                    const auto general = rows16_test::drawTurnedUniform(texel, checker, target, write, false);
                    const auto [worst, at] = gpu::test::largestDifference(fast, general);
                    EXPECT_EQ(worst, 0) << "texel " << texel << " checker " << checker << " target " << int(target)
                                        << " write " << int(write) << " at pixel " << at % rows16_test::kWidth << ","
                                        << at / rows16_test::kWidth;
                    EXPECT_EQ(fast, general);
                    size_t drawn = 0;
                    for (const gpu::Rgba8& p : general) drawn += !(p.r == 0x20 && p.g == 0x40 && p.b == 0x60);
                    if (texel != 0) {
                        EXPECT_GT(drawn, general.size() / 3) << texel;
                    }
                }
}

// A span's texel columns and weights worked out eight pixels at a time equal those worked out one
// by one, bit for bit: spans on and between whole texels, flipped, crossing the level's edges,
// far outside it, at NaN and infinite positions, for every way of addressing, levels of a power
// of two texels wide and not, and lengths around whole groups of eight.
TEST(RasterSampledRows16, ColumnsEightAtATimeEqualThoseOneByOne) {
    using gpu::raster::GammaRowPath;
    if (!gpu::raster::forceGammaRowPath(GammaRowPath::Avx2)) GTEST_SKIP() << "no AVX2";
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Start {
        float u0, du;
    };
    std::vector<Start> starts = {{0.0f, 1.0f / 64},  {0.5f / 64, 1.0f / 64}, {1.0f, -1.0f / 64}, {-3.2f, 0.37f},
                                 {1e9f, 1.0f},       {-1e9f, 3e7f},          {nan, 0.01f},       {0.2f, nan},
                                 {inf, 0.0f},        {-inf, 1.0f},           {0.1f, 1e-7f},      {-0.0f, 0.0f},
                                 {0.99f, 0.013f},    {-0.51f, 0.5f},         {3e8f, -4e6f},      {0.25f, 2.0f}};
    rows16_test::Random r{77};
    for (int k = 0; k < 48; ++k) starts.push_back({r.unit() * 4.0f - 2.0f, (r.unit() - 0.5f) * 0.2f});
    std::vector<int32_t> fast(512), general(512);
    std::vector<float> fastWeights(256), generalWeights(256);
    size_t differing = 0, fixedUp = 0;
    for (const Start& s : starts)
        for (int32_t width : {1, 3, 64, 100, 512})
            for (auto address : {gpu::TextureAddress::Wrap, gpu::TextureAddress::Mirror, gpu::TextureAddress::Clamp,
                                 gpu::TextureAddress::MirrorOnce, gpu::TextureAddress::Border})
                for (uint32_t n : {1u, 7u, 8u, 9u, 31u, 64u, 256u}) {
                    std::fill(fast.begin(), fast.end(), -7);
                    std::fill(general.begin(), general.end(), -7);
                    ASSERT_TRUE(gpu::raster::forceGammaRowPath(GammaRowPath::Avx2));
                    gpu::raster::sampledColumns(s.u0, s.du, n, width, address, fast.data(), fastWeights.data());
                    ASSERT_TRUE(gpu::raster::forceGammaRowPath(GammaRowPath::General));
                    gpu::raster::sampledColumns(s.u0, s.du, n, width, address, general.data(), generalWeights.data());
                    const bool same = fast == general &&
                                      std::memcmp(fastWeights.data(), generalWeights.data(), sizeof(float) * n) == 0;
                    differing += !same;
                    EXPECT_TRUE(same) << "u0 " << s.u0 << " du " << s.du << " width " << width << " address "
                                      << int(address) << " n " << n;
                    for (uint32_t m = 0; m < 2 * n; ++m) fixedUp += general[m] < 0 || general[m] >= width;
                }
    gpu::raster::resetGammaRowPath();
    EXPECT_EQ(differing, 0u);
    // The border's columns (-1) came out of the addressing.
    EXPECT_GT(fixedUp, 0u);
}

namespace rows16_test {

constexpr uint32_t kTallWidth = 240, kTallHeight = 300;

// Quads of up to 280 rows, twelve to a draw (a triangle list), at whole pixels and texels: one
// texel a row, or scaled along y (rows between texel rows among rows on them), flipped, wrapped
// along v and cut by the target's edges; now with a COLOR0 that changes from the top to the
// bottom, or with u that moves from row to row (each row's span then its own).
Picture drawTallQuads(const Case& c, uint32_t seed, bool shortcuts) {
    constexpr uint32_t kSize = 256;
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kTallWidth, kTallHeight, c.target);
    std::shared_ptr<const gpu::PixelProgram> program(std::shared_ptr<void>(), gpu::findPixelProgram(gpu::kTexturedPS));
    Drawer draw(*d, program);
    Random r{seed};
    d->clear(0, nullptr, gpu::ClearTarget, 0x80204060, 1.0f, 0);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(kSize, kSize, 1, 0, c.texture, gpu::Pool::Managed, &texture), gpu::kOk);
    fillTexture(*texture, kSize, c, r);
    d->setTexture(0, texture);
    gpu::test::setSpriteStates(*d, c.address, c.alphaTest, c.alphaFunc, c.alphaRef, c.write);
    std::shared_ptr<gpu::Query> query;
    EXPECT_EQ(d->createQuery(gpu::QueryType::Occlusion, &query), gpu::kOk);
    static constexpr uint32_t kColours[] = {0xFFFFFFFF, 0x80FFFFFF, 0xFFC08040, 0x40FF2080};
    const float t = 1.0f / float(kSize);
    Picture picture;
    for (uint32_t k = 0; k < 6; ++k) {
        std::vector<Vertex> vertices;
        for (uint32_t q = 0; q < 12; ++q) {
            const float x0 = float(int32_t(r.below(kTallWidth)) - 20), y0 = float(int32_t(r.below(kTallHeight)) - 60);
            const float w = float(2 + r.below(200)), h = float(1 + r.below(280));
            const float scale = r.below(3) == 0 ? 0.5f + 0.25f * float(r.below(4)) : 1.0f;
            float u0 = float(r.below(kSize)), v0 = float(r.below(kSize));
            float u1 = u0 + w, v1 = v0 + h * scale;
            if (r.below(3) == 0) std::swap(u0, u1);
            if (r.below(3) == 0) std::swap(v0, v1);
            const uint32_t top = kColours[r.below(std::size(kColours))];
            const uint32_t bottom = r.below(5) == 0 ? kColours[r.below(std::size(kColours))] : top;
            const float shear = r.below(6) == 0 ? 3.0f : 0.0f;
            auto at = [&](float x, float y, uint32_t colour, float u, float v) { return draw.at(x, y, colour, u * t, v * t); };
            const Vertex tl = at(x0, y0, top, u0, v0), tr = at(x0 + w, y0, top, u1, v0);
            const Vertex bl = at(x0, y0 + h, bottom, u0 + shear, v1), br = at(x0 + w, y0 + h, bottom, u1 + shear, v1);
            for (const Vertex& v : {tl, bl, tr, tr, bl, br}) vertices.push_back(v);
        }
        drawCounted(draw, *query, PrimitiveType::TriangleList, vertices, uint32_t(vertices.size() / 3), picture);
    }
    gpu::raster::setExactShortcuts(before);
    picture.colours = gpu::test::pixelsOf(*d->getBackBuffer());
    return picture;
}

}  // namespace rows16_test

TEST(RasterSampledRows16, TallQuadsManyToADrawEqualTheGeneralPath) {
    using rows16_test::Case;
    using rows16_test::Texels;
    using rows16_test::Write;
    using gpu::Compare;
    using gpu::Format;
    const Case cases[] = {
        {"alpha one over (the game's sprites and stage)", Format::A1R5G5B5, Format::A8R8G8B8, Write::OverAlphaOne},
        {"source over into an opaque target, alpha test", Format::A1R5G5B5, Format::X8R8G8B8, Write::Over, true},
        {"stored, alpha test above 0x70", Format::A1R5G5B5, Format::A8R8G8B8, Write::Store, true, Compare::Greater, 0x70},
        {"over, wrapped", Format::A1R5G5B5, Format::A8R8G8B8, Write::OverAlphaOne, false, Compare::Always, 0, Texels::Noise,
         gpu::TextureAddress::Wrap},
        {"16-bit opaque texels, stored", Format::R5G6B5, Format::X8R8G8B8, Write::Store},
        {"15-bit opaque texels, over", Format::X1R5G5B5, Format::A8R8G8B8, Write::Over},
    };
    for (const Case& c : cases)
        for (uint32_t seed : {1u, 2u, 3u}) {
            rows16_test::expectTheGeneralPaths(rows16_test::drawTallQuads(c, seed, true),
                                               rows16_test::drawTallQuads(c, seed, false), c.name, seed,
                                               rows16_test::kTallWidth, 20000);
        }
}
