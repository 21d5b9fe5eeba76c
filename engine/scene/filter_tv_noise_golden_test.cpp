// The TV-noise filter on the software device over the shared fixture, with a fixed noise offset
// into the seeded default noise texture: the frame against a per-pixel reference of the
// program's arithmetic (bilinear picture read, noise and mask texels of the generated textures)
// and a golden image; a filter with no noise, unit scales and no scanlines keeps the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/render/texture_resource.h"
#include "engine/scene/filter2_golden_support.h"
#include "engine/scene/tv_noise_filter.h"
#include "os/gpu/gpu_filter3_programs.h"
#include "tools/datagen/filter_textures.h"

namespace {

using filter2_test::GoldenFixture;
using gpu::Rgba8;

class TVNoiseGolden : public GoldenFixture {
protected:
    // The picture as the target held it, read bilinearly at (u, v) of a W x H copy whose texels
    // at and beyond the screen repeat the screen's edge.
    static void pictureAt(const std::vector<Rgba8>& before, float u, float v, float out[4]) {
        const float tx = u * float(kW) - 0.5f, ty = v * float(kH) - 0.5f;
        const int32_t x0 = int32_t(std::floor(tx)), y0 = int32_t(std::floor(ty));
        const float fx = tx - float(x0), fy = ty - float(y0);
        auto texel = [&](int32_t x, int32_t y, int k) {
            x = std::clamp(x, 0, int32_t(kW) - 1);
            y = std::clamp(y, 0, int32_t(kH) - 1);
            const Rgba8 p = before[size_t(y) * kW + size_t(x)];
            return (&p.r)[k] / 255.0f;
        };
        for (int k = 0; k < 4; ++k) {
            const float a = texel(x0, y0, k) + fx * (texel(x0 + 1, y0, k) - texel(x0, y0, k));
            const float b = texel(x0, y0 + 1, k) + fx * (texel(x0 + 1, y0 + 1, k) - texel(x0, y0 + 1, k));
            out[k] = a + fy * (b - a);
        }
    }
    static void texelOf(const datagen::TextureImage& image, int32_t x, int32_t y, float out[4]) {
        const int32_t w = int32_t(image.width), h = int32_t(image.height);
        x = ((x % w) + w) % w;
        y = ((y % h) + h) % h;
        const uint32_t t = image.images[0][size_t(y) * image.width + size_t(x)];
        out[0] = float((t >> 16) & 0xFF) / 255.0f;
        out[1] = float((t >> 8) & 0xFF) / 255.0f;
        out[2] = float(t & 0xFF) / 255.0f;
        out[3] = float(t >> 24) / 255.0f;
    }
    std::vector<Rgba8> reference(const std::vector<Rgba8>& before, const uTVNoiseFilter& f) {
        float block[uTVNoiseFilter::kBlockFloats];
        f.fillBlock(block);
        const datagen::TextureImage noise = datagen::makeTVNoiseImage();
        const datagen::TextureImage mask = datagen::makeTVMaskImage();
        const float c0[4] = {0.5f / kW, 0.5f / kH, (kW - 0.5f) / kW, (kH - 0.5f) / kH};
        const int32_t ox = int32_t(std::floor(block[4] * float(noise.width)));
        const int32_t oy = int32_t(std::floor(block[5] * float(noise.height)));
        std::vector<Rgba8> out(before.size());
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                // The quad's coordinates at the pixel's corner, the read at the texel's centre.
                const float u = float(x) / kW, v = float(y) / kH;
                float p[4], n[4], m[4], r[4];
                pictureAt(before, c0[0] + u * (c0[2] - c0[0] + 1.0f / kW), c0[1] + v * (c0[3] - c0[1] + 1.0f / kH), p);
                texelOf(noise, int32_t(x) + ox, int32_t(y) + oy, n);
                texelOf(mask, int32_t(x / f.mScanlineSize), int32_t(y / f.mScanlineSize), m);
                gpu::tvNoiseColour(p, n, m, block, block + 4, r);
                out[size_t(y) * kW + x] = Rgba8{uint8_t(std::lround(255 * r[0])), uint8_t(std::lround(255 * r[1])),
                                                uint8_t(std::lround(255 * r[2])), uint8_t(std::lround(255 * r[3]))};
            }
        return out;
    }
    static int worstDifference(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b) {
        int worst = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int((&a[i].r)[k]) - int((&b[i].r)[k])));
        return worst;
    }
};

TEST_F(TVNoiseGolden, SeededNoiseAndScanlinesAgainstTheReference) {
    const std::vector<Rgba8> before = frame(13, nullptr);
    ASSERT_EQ(before.size(), size_t(kW) * kH);
    uTVNoiseFilter f;
    ASSERT_NE(f.mpTVNoiseTexture, nullptr);
    ASSERT_NE(f.mpTVMaskTexture, nullptr);
    f.mRandomUVOffset = false;
    f.mNoisyUVOffset = JxVector3{0.25f, 0.5f, 0.0f, 0.0f};
    f.mEnableBlankScan = false;
    const auto after = frame(13, [&](cDraw& d) { f.draw(&d); });
    ASSERT_EQ(after.size(), before.size());
    EXPECT_LE(worstDifference(after, reference(before, f)), 2);
    EXPECT_GT(worstDifference(after, before), 8);  // the noise and the scanlines show
    gpu::test::expectMatchesGolden("filter_tv_noise.png", after, kW, kH, 1);
    const auto again = frame(13, [&](cDraw& d) { f.draw(&d); });
    EXPECT_TRUE(again == after);
    // Another noise offset moves the noise: another frame.
    f.mNoisyUVOffset = JxVector3{0.5f, 0.125f, 0.0f, 0.0f};
    const auto moved = frame(13, [&](cDraw& d) { f.draw(&d); });
    EXPECT_LE(worstDifference(moved, reference(before, f)), 2);
    EXPECT_GT(worstDifference(moved, after), 8);
}

// No noise, unit scales and transparent scanlines: the picture comes through (within the
// bilinear read half a texel inside the viewport and the colour-space round trip).
TEST_F(TVNoiseGolden, NeutralSettingsKeepThePicture) {
    const std::vector<Rgba8> before = frame(13, nullptr);
    uTVNoiseFilter f;
    f.mRandomUVOffset = false;
    f.mNoisePower = 0.0f;
    f.mScaleY = 1.0f;
    f.mScaleCrCb = 1.0f;
    f.mScanlineAlpha = 0.0f;
    f.mEnableBlankScan = false;
    const auto after = frame(13, [&](cDraw& d) { f.draw(&d); });
    ASSERT_EQ(after.size(), before.size());
    // Flat interiors exactly (within the round trip), edges within the half-texel blend.
    const size_t inside = size_t(20) * kW + 70;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR((&after[inside].r)[k], (&before[inside].r)[k], 1);
    EXPECT_LE(worstDifference(after, reference(before, f)), 2);
}

}  // namespace

namespace {

// The rolling bar (from the bottom edge up, half the blank size high at position 0) is blended
// over the picture by its alpha: black at alpha a darkens the rows it covers to (1 - a) of the
// picture and leaves the rows above alone.
TEST_F(TVNoiseGolden, RollingBarBlendsByItsAlpha) {
    const std::vector<Rgba8> before = frame(13, nullptr);
    uTVNoiseFilter f;
    f.mRandomUVOffset = false;
    f.mNoisePower = 0.0f;
    f.mScaleY = 1.0f;
    f.mScaleCrCb = 1.0f;
    f.mScanlineAlpha = 0.0f;
    f.mEnableBlankScan = true;
    f.mBlankSize = 20.0f;
    for (uint8_t alpha : {uint8_t(128), uint8_t(32), uint8_t(255)}) {
        SCOPED_TRACE(int(alpha));
        f.mBlankAlpha = alpha;
        const auto after = frame(13, [&](cDraw& d) { f.draw(&d); });
        ASSERT_EQ(after.size(), before.size());
        const float keep = 1.0f - float(alpha) / 255.0f;
        // Flat interiors: the near box's middle (under the bar) and the far box (above it).
        for (uint32_t x : {5u, 60u, 90u}) {
            const size_t under = size_t(kH - 3) * kW + x, above = size_t(20) * kW + x;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR((&after[under].r)[k], keep * (&before[under].r)[k], 2.0) << x << " " << k;
                EXPECT_NEAR((&after[above].r)[k], (&before[above].r)[k], 1.0) << x << " " << k;
            }
        }
    }
}

}  // namespace
