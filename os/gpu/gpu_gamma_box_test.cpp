// The box rows of the gamma pass against the general kernel of the rows pass: row by row over
// random texels (edges clamped and wrapped, rows alone and in pairs, both texel kinds), and whole
// copies through the device as the display pass draws them (a texture onto a target of its size,
// the quad on the pixels' edges, and a texture onto a target of half its size), each with the
// general kernel forced as the reference; rows whose texels repeat those of the row before are
// copies of it, counted.
#include "os/gpu/gpu_gamma_box.h"
#include "os/gpu/gpu_raster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"

namespace {

using gpu::raster::GammaRowPath;
using gpu::raster::RowTexels;

// Puts the gamma rows back on the fastest path at the end of a test that forced one.
struct GammaPathReset {
    ~GammaPathReset() { gpu::raster::resetGammaRowPath(); }
};

uint32_t nextRandom(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed ^ seed >> 13;
}

// Texel x of a row of `width`: runs of one word (flat areas, where the kernels look a word up
// once), dark texels (the steep end of the curve) and noise, noise at both ends.
uint32_t texelAt(uint32_t& seed, uint32_t x, uint32_t width, uint32_t& run) {
    if (x % 37 < 20 && x >= 3 && x + 3 < width) {
        if (x % 37 == 0 || x == 3) run = nextRandom(seed);
        return run;
    }
    const uint32_t r = nextRandom(seed);
    return x % 5 == 0 ? r & 0xFF070707u : r;
}

int32_t addressed(int64_t i, int32_t width, bool clamp) {
    if (i >= 0 && i < width) return int32_t(i);
    if (clamp) return i < 0 ? 0 : width - 1;
    return int32_t(((i % width) + width) % width);
}

// The rows pass's word of one pixel: both rows filtered along x at weights 128, 128 (8.7 lanes),
// then vertically at weight fy through the general kernel.
uint32_t rowsPassWord(const uint8_t* top, const uint8_t* bottom, int32_t xa, int32_t xb, int32_t fy,
                      RowTexels kind, const uint32_t* table, uint32_t opaque) {
    int16_t lanes[2][4];
    const uint8_t* rows[2] = {top, bottom};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) {
            const int32_t a = c == 3 && kind == RowTexels::Xrgb ? 255 : rows[r][xa * 4 + c];
            const int32_t b = c == 3 && kind == RowTexels::Xrgb ? 255 : rows[r][xb * 4 + c];
            lanes[r][c] = int16_t((a * 128 + b * 128) >> 1);
        }
    uint32_t word = 0;
    gpu::raster::gammaPixels(lanes[0], lanes[1], fy, 1, table, opaque,
                             reinterpret_cast<uint8_t*>(&word));
    return word;
}

// Every kernel's box rows give the rows pass's words: rows starting before, inside and near the
// end of the texels, shorter than a group and longer than many, clamped and wrapped, a pair of
// rows (fy 128) and one row alone (fy 0, the bottom row the top one), ARGB and XRGB texels,
// targets with and without alpha, for gamma 1 with sRGB encoding and gamma 1 / 2.2 without.
TEST(GammaBox, RowsGiveTheRowsPassWords) {
    GammaPathReset restore;
    struct Table {
        float gamma;
        bool srgb;
    } const tables[] = {{1.0f, true}, {1.0f / 2.2f, false}};
    struct Row {
        int32_t width;
        int64_t first;
        uint32_t n;
    } const rows[] = {{1280, -1, 1280}, {1280, 0, 1279}, {37, -5, 50},  {64, 3, 7},
                      {64, 60, 9},      {9, -20, 41},    {300, 17, 13}, {2, -1, 3}};
    uint32_t seed = 2024;
    for (const Table& t : tables) {
        std::vector<uint32_t> table, words;
        gpu::raster::buildGammaTable(t.gamma, t.srgb, table);
        gpu::raster::buildBoxGammaWords(table.data(), words);
        for (const Row& r : rows) {
            std::vector<uint8_t> texels[2];
            for (auto& row : texels) {
                row.resize(size_t(r.width) * 4);
                uint32_t run = 0;
                for (int32_t x = 0; x < r.width; ++x) {
                    const uint32_t word = texelAt(seed, uint32_t(x), uint32_t(r.width), run);
                    std::memcpy(row.data() + size_t(x) * 4, &word, 4);
                }
            }
            for (bool clamp : {true, false})
                for (RowTexels kind : {RowTexels::Argb, RowTexels::Xrgb})
                    for (int32_t fy : {128, 0})
                        for (uint32_t opaque : {0u, 0xFF000000u}) {
                            const uint8_t* bottom = fy ? texels[1].data() : texels[0].data();
                            std::vector<uint32_t> expected(r.n);
                            for (uint32_t k = 0; k < r.n; ++k)
                                expected[k] =
                                    rowsPassWord(texels[0].data(), bottom,
                                                 addressed(r.first + k, r.width, clamp),
                                                 addressed(r.first + k + 1, r.width, clamp), fy,
                                                 kind, table.data(), opaque);
                            for (GammaRowPath path :
                                 {GammaRowPath::General, GammaRowPath::Sse2, GammaRowPath::Avx2}) {
                                if (!gpu::raster::forceGammaRowPath(path)) continue;
                                std::vector<uint32_t> out(r.n + 1, 0xDEADBEEFu);
                                gpu::raster::boxGammaRow(texels[0].data(), bottom, r.first, r.n,
                                                         r.width, clamp, kind, words.data(), opaque,
                                                         reinterpret_cast<uint8_t*>(out.data()));
                                EXPECT_EQ(out[r.n], 0xDEADBEEFu) << "wrote past the row";
                                out.resize(r.n);
                                for (uint32_t k = 0; k < r.n; ++k)
                                    ASSERT_EQ(out[k], expected[k])
                                        << "pixel " << k << " of " << r.n << " from " << r.first
                                        << " over " << r.width << (clamp ? " clamped" : " wrapped")
                                        << ", fy " << fy << ", kind " << int(kind) << ", path "
                                        << int(path) << ", gamma " << t.gamma;
                            }
                        }
        }
    }
}

// Every kernel's one-to-one rows give the rows pass's words for pixels that weigh one texel alone
// (weights 256 and 0 along x, fy 0): rows starting before, inside and near the end of the texels,
// clamped and wrapped, ARGB and XRGB texels, targets with and without alpha, two gammas.
TEST(GammaBox, OneToOneRowsGiveTheRowsPassWords) {
    GammaPathReset restore;
    struct Table {
        float gamma;
        bool srgb;
    } const tables[] = {{1.0f, true}, {1.0f / 2.2f, false}};
    struct Row {
        int32_t width;
        int64_t first;
        uint32_t n;
    } const rows[] = {{1280, 0, 1280}, {1280, -1, 1280}, {37, -5, 50}, {64, 3, 7}, {9, -20, 41}, {2, -1, 3},
                      {300, 13, 250}};
    uint32_t seed = 99;
    for (const Table& t : tables) {
        std::vector<uint32_t> table, words;
        gpu::raster::buildGammaTable(t.gamma, t.srgb, table);
        gpu::raster::buildDirectGammaWords(table.data(), words);
        ASSERT_EQ(words.size(), gpu::raster::kDirectWords);
        for (const Row& r : rows) {
            std::vector<uint8_t> texels(size_t(r.width) * 4);
            uint32_t run = 0;
            for (int32_t x = 0; x < r.width; ++x) {
                const uint32_t word = texelAt(seed, uint32_t(x), uint32_t(r.width), run);
                std::memcpy(texels.data() + size_t(x) * 4, &word, 4);
            }
            for (bool clamp : {true, false})
                for (RowTexels kind : {RowTexels::Argb, RowTexels::Xrgb})
                    for (uint32_t opaque : {0u, 0xFF000000u}) {
                        std::vector<uint32_t> expected(r.n);
                        for (uint32_t k = 0; k < r.n; ++k) {
                            const int32_t x = addressed(r.first + k, r.width, clamp);
                            int16_t lanes[4];
                            for (int c = 0; c < 4; ++c)
                                lanes[c] = int16_t(
                                    (c == 3 && kind == RowTexels::Xrgb ? 255 : texels[size_t(x) * 4 + c]) * 256 >> 1);
                            gpu::raster::gammaPixels(lanes, lanes, 0, 1, table.data(), opaque,
                                                     reinterpret_cast<uint8_t*>(&expected[k]));
                        }
                        // One texel at a time (SSE2), eight at a time (AVX2) and sixteen by byte
                        // permutes (AVX-512); those also streamed past the caches, the row starting
                        // at the first, second, sixth and last word of a cache line.
                        for (GammaRowPath path : {GammaRowPath::Sse2, GammaRowPath::Avx2, GammaRowPath::Avx512})
                            for (const uint32_t lead : {~0u, 0u, 1u, 5u, 15u}) {
                                const bool stream = lead != ~0u;
                                if (stream && path != GammaRowPath::Avx512) continue;
                                if (!gpu::raster::forceGammaRowPath(path)) continue;
                                std::vector<uint32_t> buffer(r.n + 48, 0xDEADBEEFu);
                                const size_t line = 16 + (16 - (reinterpret_cast<uintptr_t>(buffer.data()) & 63) / 4) % 16;
                                uint32_t* out = buffer.data() + line + (stream ? lead : 0);
                                gpu::raster::directGammaRow(texels.data(), r.first, r.n, r.width, clamp, kind,
                                                            words.data(), opaque, reinterpret_cast<uint8_t*>(out),
                                                            stream);
                                gpu::raster::resetGammaRowPath();
                                EXPECT_EQ(out[r.n], 0xDEADBEEFu) << "wrote past the row";
                                EXPECT_EQ(out[-1], 0xDEADBEEFu) << "wrote before the row";
                                for (uint32_t k = 0; k < r.n; ++k)
                                    ASSERT_EQ(out[k], expected[k])
                                        << "pixel " << k << " of " << r.n << " from " << r.first << " over " << r.width
                                        << (clamp ? " clamped" : " wrapped") << ", kind " << int(kind) << ", gamma "
                                        << t.gamma << ", path " << int(path) << (stream ? ", streamed" : "");
                            }
                    }
        }
    }
}

// A gamma of 1 (not sRGB-encoded) gives every byte back in its own channel: its rows are the
// texels' own words, which the identity row writes as directGammaRow does; other curves are not
// taken for it.
TEST(GammaBox, IdentityWordsGiveTheTexelsThemselves) {
    struct Table {
        float gamma;
        bool srgb, identity;
    } const tables[] = {{1.0f, false, true}, {1.0f, true, false}, {1.0f / 2.2f, false, false}, {0.5f, false, false}};
    uint32_t seed = 5;
    for (const Table& t : tables) {
        std::vector<uint32_t> table, words;
        gpu::raster::buildGammaTable(t.gamma, t.srgb, table);
        gpu::raster::buildDirectGammaWords(table.data(), words);
        EXPECT_EQ(gpu::raster::directGammaIdentity(words.data()), t.identity) << t.gamma << (t.srgb ? " sRGB" : "");
        if (!t.identity) continue;
        for (uint32_t n : {0u, 1u, 3u, 4u, 7u, 64u, 1283u}) {
            std::vector<uint8_t> texels(size_t(n) * 4 + 4);
            uint32_t run = 0;
            for (uint32_t x = 0; x < n; ++x) {
                const uint32_t word = texelAt(seed, x, n, run);
                std::memcpy(texels.data() + size_t(x) * 4, &word, 4);
            }
            for (RowTexels kind : {RowTexels::Argb, RowTexels::Xrgb})
                for (uint32_t opaque : {0u, 0xFF000000u}) {
                    std::vector<uint32_t> expected(n + 1, 0xDEADBEEFu), out(n + 1, 0xDEADBEEFu);
                    gpu::raster::directGammaRow(texels.data(), 0, n, int32_t(n), true, kind, words.data(), opaque,
                                                reinterpret_cast<uint8_t*>(expected.data()));
                    gpu::raster::identityGammaRow(texels.data(), n, kind, opaque, reinterpret_cast<uint8_t*>(out.data()));
                    EXPECT_EQ(out, expected) << n << " texels, kind " << int(kind) << ", opaque " << opaque;
                }
        }
    }
}

// The display pass's copy through the device (CopyGammaSrgbPS and CopyGammaPS, a texture onto a
// target of its size through a quad on the pixels' edges: every sample on a texel corner, or
// on the texels' rows with the quad half a pixel up) gives the general kernel's pixels, at the
// game's size and at odd ones, clamped and wrapped (the quad's texture coordinates moved by
// whole texels), onto targets with and without alpha, from ARGB and XRGB textures; and the same
// with the quad on the pixels' centres (half a pixel up, the coordinates half a texel right), where
// each pixel reads one texel.
TEST(GammaBox, ScreenCopiesEqualTheGeneralKernel) {
    GammaPathReset restore;
    struct Case {
        const char* name;
        uint32_t width, height;
        gpu::Format texture, target;
        gpu::TextureAddress address;
        float shiftU, shiftY;  // texels the texture coordinates move by; pixels the quad moves by
        std::string_view program;
        float gamma;
        uint32_t repeat = 2;  // texel rows come in runs of this many equal ones
        bool inPart = false;  // the last row of each run differs from the one before in one texel
    } const cases[] = {
        {"the display pass", 1280, 768, gpu::Format::A8R8G8B8, gpu::Format::A8R8G8B8,
         gpu::TextureAddress::Clamp, 0, 0, gpu::kCopyGammaSrgbPS, 1.0f},
        {"odd size, gamma", 77, 45, gpu::Format::A8R8G8B8, gpu::Format::A8R8G8B8,
         gpu::TextureAddress::Clamp, 0, 0, gpu::kCopyGammaPS, 1.0f / 1.2f},
        {"X8R8G8B8 texture and target", 131, 20, gpu::Format::X8R8G8B8, gpu::Format::X8R8G8B8,
         gpu::TextureAddress::Clamp, 0, 0, gpu::kCopyGammaSrgbPS, 1.0f},
        {"wrapped beyond the edges", 64, 33, gpu::Format::A8R8G8B8, gpu::Format::A8R8G8B8,
         gpu::TextureAddress::Wrap, 3, 0, gpu::kCopyGammaSrgbPS, 1.0f},
        {"clamped beyond the edges", 50, 31, gpu::Format::A8R8G8B8, gpu::Format::X8R8G8B8,
         gpu::TextureAddress::Clamp, -2, 0, gpu::kCopyGammaSrgbPS, 1.0f},
        {"rows alone", 90, 17, gpu::Format::A8R8G8B8, gpu::Format::A8R8G8B8,
         gpu::TextureAddress::Clamp, 0, -0.5f, gpu::kCopyGammaSrgbPS, 1.0f},
        // A picture scaled three lines a row: every third pixel row reads two rows that hold
        // what the row before read.
        {"the display pass over rows in threes", 1280, 768, gpu::Format::A8R8G8B8,
         gpu::Format::A8R8G8B8, gpu::TextureAddress::Clamp, 0, 0, gpu::kCopyGammaSrgbPS, 1.0f, 3},
        {"rows in threes, gamma, no alpha", 95, 40, gpu::Format::X8R8G8B8, gpu::Format::X8R8G8B8,
         gpu::TextureAddress::Clamp, 0, 0, gpu::kCopyGammaPS, 1.0f / 1.2f, 3},
        {"rows alone in threes", 90, 17, gpu::Format::A8R8G8B8, gpu::Format::A8R8G8B8,
         gpu::TextureAddress::Clamp, 0, -0.5f, gpu::kCopyGammaSrgbPS, 1.0f, 3},
        {"rows in threes, wrapped", 64, 33, gpu::Format::A8R8G8B8, gpu::Format::A8R8G8B8,
         gpu::TextureAddress::Wrap, 3, 0, gpu::kCopyGammaSrgbPS, 1.0f, 3},
        {"one texel a pixel, rows repeating in part", 100, 30, gpu::Format::A8R8G8B8, gpu::Format::A8R8G8B8,
         gpu::TextureAddress::Clamp, 0.5f, -0.5f, gpu::kCopyGammaSrgbPS, 1.0f, 3, true},
        {"one texel a pixel, rows repeating in part, no alpha", 203, 24, gpu::Format::X8R8G8B8,
         gpu::Format::X8R8G8B8, gpu::TextureAddress::Clamp, 0.5f, -0.5f, gpu::kCopyGammaPS, 1.0f / 1.2f, 3, true},
        {"one texel a pixel, the display pass", 1280, 768, gpu::Format::A8R8G8B8,
         gpu::Format::A8R8G8B8, gpu::TextureAddress::Clamp, 0.5f, -0.5f, gpu::kCopyGammaSrgbPS, 1.0f, 3},
        {"one texel a pixel, gamma, no alpha", 95, 40, gpu::Format::X8R8G8B8, gpu::Format::X8R8G8B8,
         gpu::TextureAddress::Clamp, 0.5f, -0.5f, gpu::kCopyGammaPS, 1.0f / 1.2f, 3},
        {"one texel a pixel, wrapped", 64, 33, gpu::Format::A8R8G8B8, gpu::Format::A8R8G8B8,
         gpu::TextureAddress::Wrap, 3.5f, -0.5f, gpu::kCopyGammaSrgbPS, 1.0f},
        // A gamma of 1: the texels' own words.
        {"one texel a pixel, gamma 1, onto no alpha", 1280, 768, gpu::Format::A8R8G8B8, gpu::Format::X8R8G8B8,
         gpu::TextureAddress::Clamp, 0.5f, -0.5f, gpu::kCopyGammaPS, 1.0f},
        {"one texel a pixel, gamma 1, from no alpha", 97, 31, gpu::Format::X8R8G8B8, gpu::Format::A8R8G8B8,
         gpu::TextureAddress::Clamp, 0.5f, -0.5f, gpu::kCopyGammaPS, 1.0f},
        {"one texel a pixel, gamma 1, beyond the edges", 61, 19, gpu::Format::A8R8G8B8, gpu::Format::A8R8G8B8,
         gpu::TextureAddress::Clamp, -1.5f, -0.5f, gpu::kCopyGammaPS, 1.0f},
        {"one texel a pixel, clamped beyond the edges", 50, 31, gpu::Format::A8R8G8B8,
         gpu::Format::X8R8G8B8, gpu::TextureAddress::Clamp, -1.5f, -0.5f, gpu::kCopyGammaSrgbPS, 1.0f, 3},
    };
    for (const Case& c : cases) {
        // A device of its own for each copy: a device takes the result of a draw it made before
        // from its own copy instead of drawing it again.
        uint64_t reused = 0;  // rows the last copy wrote as a copy of the row before
        auto copy = [&](GammaRowPath path) {
            EXPECT_TRUE(gpu::raster::forceGammaRowPath(path));
            // One rasteriser takes every row: the counts below follow the chain of rows it wrote
            // (split bands each begin a chain of their own).
            const bool splitBefore = gpu::raster::setSplitRows(false);
            auto d = gpu::test::makeDevice(c.width, c.height, c.target);
            std::shared_ptr<gpu::Texture2D> texture;
            EXPECT_EQ(
                d->createTexture(c.width, c.height, 1, 0, c.texture, gpu::Pool::Managed, &texture),
                gpu::kOk);
            gpu::LockedRect locked{};
            EXPECT_TRUE(texture->lockRect(0, &locked, nullptr));
            uint32_t seed = 77;
            for (uint32_t y = 0; y < c.height; ++y) {
                uint8_t* row = static_cast<uint8_t*>(locked.bits) + y * locked.pitch;
                // Rows repeat at times, as in a picture scaled line by line.
                if (c.repeat == 2 ? y % 3 == 1 : y % c.repeat != 0) {
                    std::memcpy(row, row - locked.pitch, c.width * 4);
                    if (c.inPart && y % c.repeat == c.repeat - 1) row[(y * 13) % c.width * 4 + 1] ^= 0x5A;
                    continue;
                }
                uint32_t run = 0;
                for (uint32_t x = 0; x < c.width; ++x) {
                    const uint32_t word = texelAt(seed, x, c.width, run);
                    std::memcpy(row + x * 4, &word, 4);
                }
            }
            texture->unlockRect(0);
            gpu::test::Drawer draw(
                *d, std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(),
                                                             gpu::findPixelProgram(c.program)));
            d->setTexture(0, texture);
            for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
                d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
            for (auto type : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV})
                d->setSamplerState(0, type, uint32_t(c.address));
            const float gamma[4] = {c.gamma, 0, 0, 0};
            d->setPixelShaderConstantF(0, gamma, 1);
            const float w = float(c.width), h = float(c.height), u0 = c.shiftU / w, u1 = 1.0f + u0;
            d->clear(0, nullptr, gpu::ClearTarget, 0x80406080, 1.0f, 0);
            draw.draw(
                gpu::PrimitiveType::TriangleStrip,
                {draw.at(0, c.shiftY, 0xFFFFFFFF, u0, 0), draw.at(w, c.shiftY, 0xFFFFFFFF, u1, 0),
                 draw.at(0, h + c.shiftY, 0xFFFFFFFF, u0, 1),
                 draw.at(w, h + c.shiftY, 0xFFFFFFFF, u1, 1)},
                2);
            reused = d->reusedRows();
            gpu::raster::setSplitRows(splitBefore);
            return gpu::test::pixelsOf(*d->getBackBuffer());
        };
        const auto general = copy(GammaRowPath::General);
        EXPECT_EQ(reused, 0u) << c.name << ": the general kernel works out every row";
        EXPECT_NE(general, std::vector<gpu::Rgba8>(general.size(), general[0])) << c.name;
        for (GammaRowPath path : {GammaRowPath::Sse2, GammaRowPath::Avx2}) {
            if (!gpu::raster::forceGammaRowPath(path)) continue;
            const auto pixels = copy(path);
            const auto [worst, at] = gpu::test::largestDifference(pixels, general);
            EXPECT_EQ(pixels, general) << c.name << ", path " << int(path) << ": differs by "
                                       << worst << " at " << at % c.width << "," << at / c.width;
            // Texel rows 3k and 3k + 1 hold the same bytes: with the pixels on texel corners the
            // row that reads those two alone repeats none, the row after reads 3k + 1 and 3k + 2;
            // rows alone read 3k + 1 as 3k read before it.
            // Runs of three equal texel rows: of the pixel rows that read two texel rows, each
            // third one reads what the row before read; of those that read one alone, two in
            // three.
            const uint64_t expected = c.repeat != 3 || c.inPart ? 0 : c.shiftY != 0 ? uint64_t(c.height) * 2 / 3 - 1
                                                                        : uint64_t(c.height / 3) - 1;
            EXPECT_GE(reused, expected) << c.name << ", path " << int(path);

        }
    }
}

// A texture drawn onto a target of half its width and height through a quad on the pixels' edges
// (the reduced copies the scene passes make): every pixel's sample lies on the corner of its two
// texel columns and rows, two texels a pixel, and its pixels equal the general kernel's, at the
// scene's size and at odd ones, clamped and wrapped beyond the edges, with the texels' rows alone
// (the quad a quarter pixel up), from ARGB and XRGB textures onto targets with and without alpha.
TEST(GammaBox, HalvingCopiesEqualTheGeneralKernel) {
    GammaPathReset restore;
    struct Case {
        const char* name;
        uint32_t width, height;  // the target's; the texture is twice as wide and high
        gpu::Format texture, target;
        gpu::TextureAddress address;
        float shiftU, shiftY;  // texels the texture coordinates move by; pixels the quad moves by
        float gamma;
    } const cases[] = {
        {"the scene's reduced copy", 640, 384, gpu::Format::A8R8G8B8, gpu::Format::A8R8G8B8,
         gpu::TextureAddress::Clamp, 0, 0, 1.0f},
        {"odd size, gamma", 77, 45, gpu::Format::A8R8G8B8, gpu::Format::A8R8G8B8, gpu::TextureAddress::Clamp, 0, 0,
         1.0f / 1.2f},
        {"X8R8G8B8 texture and target", 131, 20, gpu::Format::X8R8G8B8, gpu::Format::X8R8G8B8,
         gpu::TextureAddress::Clamp, 0, 0, 1.0f},
        {"wrapped beyond the edges", 64, 33, gpu::Format::A8R8G8B8, gpu::Format::A8R8G8B8,
         gpu::TextureAddress::Wrap, 6, 0, 1.0f},
        {"clamped beyond the edges", 50, 31, gpu::Format::A8R8G8B8, gpu::Format::X8R8G8B8,
         gpu::TextureAddress::Clamp, -4, 0, 1.0f / 1.2f},
        {"rows alone", 90, 17, gpu::Format::A8R8G8B8, gpu::Format::A8R8G8B8, gpu::TextureAddress::Clamp, 0, -0.25f,
         1.0f},
        {"one pixel wide", 1, 9, gpu::Format::A8R8G8B8, gpu::Format::A8R8G8B8, gpu::TextureAddress::Wrap, 0, 0, 1.0f},
    };
    for (const Case& c : cases) {
        auto copy = [&](GammaRowPath path) {
            EXPECT_TRUE(gpu::raster::forceGammaRowPath(path));
            auto d = gpu::test::makeDevice(c.width, c.height, c.target);
            const uint32_t tw = 2 * c.width, th = 2 * c.height;
            std::shared_ptr<gpu::Texture2D> texture;
            EXPECT_EQ(d->createTexture(tw, th, 1, 0, c.texture, gpu::Pool::Managed, &texture), gpu::kOk);
            gpu::LockedRect locked{};
            EXPECT_TRUE(texture->lockRect(0, &locked, nullptr));
            uint32_t seed = 91;
            for (uint32_t y = 0; y < th; ++y) {
                uint8_t* row = static_cast<uint8_t*>(locked.bits) + y * locked.pitch;
                uint32_t run = 0;
                for (uint32_t x = 0; x < tw; ++x) {
                    const uint32_t word = texelAt(seed, x, tw, run);
                    std::memcpy(row + x * 4, &word, 4);
                }
            }
            texture->unlockRect(0);
            gpu::test::Drawer draw(*d, std::shared_ptr<const gpu::PixelProgram>(
                                           std::shared_ptr<void>(), gpu::findPixelProgram(gpu::kCopyGammaPS)));
            d->setTexture(0, texture);
            for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
                d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
            for (auto type : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV})
                d->setSamplerState(0, type, uint32_t(c.address));
            const float gamma[4] = {c.gamma, 0, 0, 0};
            d->setPixelShaderConstantF(0, gamma, 1);
            const float w = float(c.width), h = float(c.height), u0 = c.shiftU / float(tw), u1 = 1.0f + u0;
            d->clear(0, nullptr, gpu::ClearTarget, 0x80406080, 1.0f, 0);
            draw.draw(gpu::PrimitiveType::TriangleStrip,
                      {draw.at(0, c.shiftY, 0xFFFFFFFF, u0, 0), draw.at(w, c.shiftY, 0xFFFFFFFF, u1, 0),
                       draw.at(0, h + c.shiftY, 0xFFFFFFFF, u0, 1), draw.at(w, h + c.shiftY, 0xFFFFFFFF, u1, 1)},
                      2);
            return gpu::test::pixelsOf(*d->getBackBuffer());
        };
        const auto general = copy(GammaRowPath::General);
        EXPECT_NE(general, std::vector<gpu::Rgba8>(general.size(), general[0])) << c.name;
        for (GammaRowPath path : {GammaRowPath::Sse2, GammaRowPath::Avx2}) {
            if (!gpu::raster::forceGammaRowPath(path)) continue;
            const auto pixels = copy(path);
            const auto [worst, at] = gpu::test::largestDifference(pixels, general);
            EXPECT_EQ(pixels, general) << c.name << ", path " << int(path) << ": differs by " << worst << " at "
                                       << at % c.width << "," << at / c.width;
        }
    }
}

}  // namespace
