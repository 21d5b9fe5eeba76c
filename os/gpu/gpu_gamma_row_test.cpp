// The flat-pixel shortcut of the gamma scale against the general kernel: row by row through
// FlatPixels and gammaGroups, and whole scales through the device, over pictures with flat areas,
// edges and noise, at odd sizes. Every kernel must give the general kernel's words exactly.
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_gamma_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using gpu::raster::FlatPixels;
using gpu::raster::GammaRowPath;
using gpu::raster::RowTexels;

enum class Picture { Art, Noise, Mixed };

const char* nameOf(Picture p) { return p == Picture::Art ? "pixel art" : p == Picture::Noise ? "noise" : "mixed"; }

// Texel (x, y) of a picture as an ARGB word. Pixel art: areas of one colour (and alpha) of odd
// sizes, a diagonal edge and single-texel dots; noise: no texel like its neighbours; mixed: art on
// the left, noise on the right.
uint32_t pictureTexel(Picture p, uint32_t x, uint32_t y) {
    const uint32_t hash = (x * 73856093u ^ y * 19349663u ^ 0x5bd1e995u) * 2654435761u;
    const uint32_t noise = hash ^ hash >> 15;
    if (p == Picture::Noise || (p == Picture::Mixed && x >= 20)) return noise;
    if ((x * 7 + y * 3) % 23 == 0) return 0xFF000000u | (noise & 0xFFFFFF);  // dots
    if (x + 2 * y < 30) return 0xFF2040A0u + (y / 5) * 0x00080C08u;
    const uint32_t area = (x + 1) / 5 + (y + 2) / 4 * 7;
    return (area % 3 == 0 ? 0x80000000u : 0xFF000000u) | (area * 0x00331F47u & 0x00FFFFFFu);
}

// The bytes of a texel row of `kind` from ARGB words (X8R8G8B8 rows hold rubbish in alpha).
std::vector<uint8_t> rowBytes(Picture p, uint32_t y, uint32_t width, RowTexels kind) {
    std::vector<uint8_t> row(size_t(width) * 4);
    for (uint32_t x = 0; x < width; ++x) {
        uint32_t t = pictureTexel(p, x, y);
        if (kind == RowTexels::Xrgb) t = (t & 0x00FFFFFFu) | (x * 37 % 256) << 24;
        if (kind == RowTexels::Rgba) t = (t & 0xFF00FF00u) | (t & 0xFFu) << 16 | (t >> 16 & 0xFFu);
        std::memcpy(row.data() + size_t(x) * 4, &t, 4);
    }
    return row;
}

// Columns of a row of n pixels over `width` texels as the rasteriser makes them: the left texel
// of each pixel's pair (clamped) and its weights.
struct Columns {
    std::vector<int32_t> pairX;
    std::vector<int16_t> weights;
};

Columns columnsOf(uint32_t n, uint32_t width, bool mirrored) {
    Columns c;
    for (uint32_t k = 0; k < n; ++k) {
        const double u = (mirrored ? double(n - k) - 0.5 : double(k) + 0.5) * width / n - 0.5;
        const double x = std::floor(u);
        int32_t left = int32_t(x);
        int16_t fx = int16_t((u - x) * 256.0);
        if (left < 0) left = 0, fx = 0;
        if (left > int32_t(width) - 2) left = int32_t(width) - 2, fx = 256;
        c.pairX.push_back(left);
        for (int ch = 0; ch < 4; ++ch) c.weights.insert(c.weights.end(), {int16_t(256 - fx), fx});
    }
    return c;
}

struct Restore {
    ~Restore() { gpu::raster::resetGammaRowPath(); }
};

// Row by row: the flat groups FlatPixels writes and the groups it leaves, through gammaGroups,
// give the general kernel's words for every pair of rows, vertical weights 0 to 255, texel kinds
// and rows whose last group is short; the shortcut is taken on pictures with flat areas and
// never on noise.
TEST(GammaRow, FlatPixelsAndTheGroupsLeftGiveTheGeneralKernelsWords) {
    Restore restore;
    std::vector<uint32_t> table;
    gpu::raster::buildGammaTable(1.0f / 1.2f, false, table);
    constexpr uint32_t kWidth = 37, kHeight = 9;
    struct Shape {
        uint32_t n;
        bool mirrored;
    } const shapes[] = {{123, false}, {128, false}, {123, true}, {29, false}};
    for (Picture picture : {Picture::Art, Picture::Noise, Picture::Mixed})
        for (RowTexels kind : {RowTexels::Argb, RowTexels::Xrgb, RowTexels::Rgba})
            for (const Shape& shape : shapes) {
                const Columns c = columnsOf(shape.n, kWidth, shape.mirrored);
                std::vector<std::vector<uint8_t>> rows;
                for (uint32_t y = 0; y < kHeight; ++y) rows.push_back(rowBytes(picture, y, kWidth, kind));
                auto filtered = [&](uint32_t y) {
                    std::vector<int16_t> out(size_t(shape.n) * 4 + 4);
                    gpu::raster::filterPairs(rows[y].data(), c.pairX.data(), c.weights.data(), shape.n, kind, out.data());
                    return out;
                };
                for (GammaRowPath path : {GammaRowPath::General, GammaRowPath::Sse2, GammaRowPath::Avx2, GammaRowPath::Avx512}) {
                    if (!gpu::raster::forceGammaRowPath(path)) continue;
                    FlatPixels flat;
                    flat.setColumns(c.pairX.data(), shape.n, kWidth);
                    std::vector<uint32_t> left;
                    for (uint32_t y0 = 0; y0 + 1 < kHeight; ++y0)
                        for (int32_t fy : {0, 1, 100, 255})
                            for (uint32_t opaque : {0u, 0xFF000000u}) {
                                const uint32_t y1 = y0 + 1;
                                const auto top = filtered(y0), bottom = filtered(y1);
                                ASSERT_TRUE(gpu::raster::forceGammaRowPath(GammaRowPath::General));
                                std::vector<uint8_t> expected(size_t(shape.n) * 4, 0xA5);
                                gpu::raster::gammaPixels(top.data(), bottom.data(), fy, shape.n, table.data(), opaque,
                                                         expected.data());
                                ASSERT_TRUE(gpu::raster::forceGammaRowPath(path));
                                std::vector<uint8_t> words(size_t(shape.n) * 4, 0xA5);
                                // At weight 0 the bottom row is given as the top one, as the rasteriser does.
                                const uint32_t yb = fy ? y1 : y0;
                                flat.write(rows[y0].data(), int32_t(y0), rows[yb].data(), int32_t(yb), kind, table.data(),
                                           opaque, words.data(), left);
                                gpu::raster::gammaGroups(top.data(), bottom.data(), fy, left.data(), uint32_t(left.size()),
                                                         shape.n, table.data(), opaque, words.data());
                                ASSERT_EQ(words, expected)
                                    << nameOf(picture) << ", kind " << int(kind) << ", " << shape.n << " pixels"
                                    << (shape.mirrored ? " mirrored" : "") << ", path " << int(path) << ", rows " << y0
                                    << ", fy " << fy << (opaque ? ", opaque" : "");
                            }
                    if (path == GammaRowPath::General || picture == Picture::Noise)
                        EXPECT_EQ(flat.written, 0u) << nameOf(picture) << ", path " << int(path);
                    else
                        EXPECT_GT(flat.written, 0u) << nameOf(picture) << ", kind " << int(kind) << ", " << shape.n
                                                    << " pixels, path " << int(path);
                }
            }
}

// A whole scale with gamma through the device (CopyGammaPS over a screen-aligned rectangle, as
// the present draws it) with every kernel forced: each gives the general kernel's pixels, at the
// game's sizes and at odd ones, magnified and mirrored, from A8R8G8B8 and X8R8G8B8 textures.
TEST(GammaRow, EveryKernelScalesPicturesAsTheGeneralKernel) {
    Restore restore;
    struct Case {
        uint32_t textureWidth, textureHeight, width, height;
        gpu::Format format;
        bool mirrored;
    } const cases[] = {
        {384, 224, 1280, 768, gpu::Format::A8R8G8B8, false},
        {77, 45, 257, 151, gpu::Format::X8R8G8B8, false},
        {77, 45, 257, 151, gpu::Format::A8R8G8B8, true},
    };
    for (const Case& c : cases)
        for (Picture picture : {Picture::Art, Picture::Noise, Picture::Mixed}) {
            auto d = gpu::test::makeDevice(c.width, c.height);
            std::shared_ptr<gpu::Texture2D> texture;
            ASSERT_EQ(d->createTexture(c.textureWidth, c.textureHeight, 1, 0, c.format, gpu::Pool::Managed, &texture),
                      gpu::kOk);
            gpu::LockedRect locked{};
            ASSERT_TRUE(texture->lockRect(0, &locked, nullptr));
            for (uint32_t y = 0; y < c.textureHeight; ++y) {
                const uint32_t scaled = y * 40 / c.textureHeight;  // the art's features, larger
                for (uint32_t x = 0; x < c.textureWidth; ++x) {
                    const uint32_t t = pictureTexel(picture, x * 40 / c.textureWidth, scaled) ^
                                       (picture == Picture::Noise ? x * 0x10101u : 0);
                    std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &t, 4);
                }
            }
            texture->unlockRect(0);
            gpu::test::Drawer draw(*d, std::shared_ptr<const gpu::PixelProgram>(
                                           std::shared_ptr<void>(), gpu::findPixelProgram(gpu::kCopyGammaPS)));
            d->setTexture(0, texture);
            for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
                d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
            for (auto type : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV})
                d->setSamplerState(0, type, uint32_t(gpu::TextureAddress::Clamp));
            const float gamma[4] = {1.0f / 1.2f, 0, 0, 0};
            d->setPixelShaderConstantF(0, gamma, 1);
            const float u0 = c.mirrored ? 1.0f : 0.0f, u1 = 1.0f - u0, w = float(c.width), h = float(c.height);
            auto scale = [&](GammaRowPath path) {
                EXPECT_TRUE(gpu::raster::forceGammaRowPath(path));
                d->clear(0, nullptr, gpu::ClearTarget, 0x80406080, 1.0f, 0);
                draw.draw(gpu::PrimitiveType::TriangleStrip,
                          {draw.at(0, 0, 0xFFFFFFFF, u0, 0), draw.at(w, 0, 0xFFFFFFFF, u1, 0),
                           draw.at(0, h, 0xFFFFFFFF, u0, 1), draw.at(w, h, 0xFFFFFFFF, u1, 1)},
                          2);
                return gpu::test::pixelsOf(*d->getBackBuffer());
            };
            const auto general = scale(GammaRowPath::General);
            EXPECT_NE(general, std::vector<gpu::Rgba8>(general.size(), general[0])) << nameOf(picture);
            for (GammaRowPath path : {GammaRowPath::Sse2, GammaRowPath::Avx2, GammaRowPath::Avx512}) {
                if (!gpu::raster::forceGammaRowPath(path)) continue;
                const auto pixels = scale(path);
                const auto [worst, at] = gpu::test::largestDifference(pixels, general);
                EXPECT_EQ(pixels, general) << nameOf(picture) << ", " << c.width << " x " << c.height << ", path "
                                           << int(path) << ": differs by " << worst << " at " << at % c.width << ","
                                           << at / c.width;
            }
        }
}

}  // namespace
