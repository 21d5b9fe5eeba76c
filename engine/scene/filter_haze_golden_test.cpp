// The haze filter and the volume noise's own pass on the software device over the shared
// fixture, with the generated noise volume: each frame against a naive per-pixel reference of
// the programs' arithmetic (wrapped trilinear noise, bilinear picture read, the haze strength
// from the reconstructed world point) and a golden image; the noise volume tiles, so offsets a
// whole period apart draw the same frame; without the volume the haze keeps the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/core/matrix44.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/filter2_golden_support.h"
#include "engine/scene/haze_filter.h"
#include "engine/scene/volume_noise_filter.h"
#include "os/gpu/gpu_filter4_programs.h"
#include "tools/datagen/filter_textures.h"

namespace {

using filter2_test::GoldenFixture;
using gpu::Rgba8;

class HazeGolden : public GoldenFixture {
protected:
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
    static void noiseAt(const datagen::VolumeImage& volume, float u, float v, float w, float out[4]) {
        gpu::wrappedTrilinear(
            [&](int32_t x, int32_t y, int32_t z, float t[4]) {
                const uint32_t c = volume.texels[(size_t(z) * volume.height + size_t(y)) * volume.width + size_t(x)];
                t[0] = float((c >> 16) & 0xFF) / 255.0f;
                t[1] = float((c >> 8) & 0xFF) / 255.0f;
                t[2] = float(c & 0xFF) / 255.0f;
                t[3] = float(c >> 24) / 255.0f;
            },
            int32_t(volume.width), int32_t(volume.height), int32_t(volume.depth), u, v, w, out);
    }
    // The fixture's camera: its inverse view-projection and eye.
    static JxMatrix44 inverseViewProj() {
        JxMatrix44 view, proj;
        setLookAtRH(view, JxVector3{0, 0, 0, 0}, JxVector3{0, 0, -1, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(proj, 10.0f, 10000.0f, 1.0f, float(kW) / float(kH));
        return inverse(multiply(view, proj));
    }
    // The haze of the depth variant (or, with `everywhere`, of full strength), pixel by pixel.
    std::vector<Rgba8> hazeReference(const std::vector<Rgba8>& before, const uHazeFilter& f,
                                     bool everywhere = false) const {
        float block[uHazeFilter::kBlockFloats];
        f.fillBlock(block);
        const datagen::VolumeImage volume = datagen::makeVolumeNoiseImage();
        const JxMatrix44 inv = inverseViewProj();
        const float eye[3] = {0.0f, 0.0f, 0.0f};
        std::vector<Rgba8> out(before.size());
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const float u = (float(x) + 0.5f) / kW, v = (float(y) + 0.5f) / kH;
                const float z = mDepthValues[size_t(y) * kW + x];
                const float ndc[4] = {2.0f * u - 1.0f, 1.0f - 2.0f * v, z, 1.0f};
                float w[4];
                for (int c = 0; c < 4; ++c)
                    w[c] = ndc[0] * inv.m[0][c] + ndc[1] * inv.m[1][c] + ndc[2] * inv.m[2][c] + inv.m[3][c];
                const float p[3] = {w[0] / w[3], w[1] / w[3], w[2] / w[3]};
                const float h = everywhere ? 1.0f : gpu::hazeDepthStrength(p, eye, block);
                float n[4];
                noiseAt(volume, u * block[7] + block[4], v * block[7] + block[5], block[6], n);
                float c[4];
                pictureAt(before, u + block[8] * h * (2.0f * n[0] - 1.0f), v + block[8] * h * (2.0f * n[1] - 1.0f), c);
                out[size_t(y) * kW + x] = Rgba8{uint8_t(std::lround(255 * c[0])), uint8_t(std::lround(255 * c[1])),
                                                uint8_t(std::lround(255 * c[2])), uint8_t(std::lround(255 * c[3]))};
            }
        return out;
    }
    // The volume noise added over the picture (blend type 2: source x alpha + destination).
    std::vector<Rgba8> noiseReference(const std::vector<Rgba8>& before, const uVolumeNoiseFilter& f) const {
        float block[uVolumeNoiseFilter::kBlockFloats];
        f.fillBlock(block);
        const datagen::VolumeImage volume = datagen::makeVolumeNoiseImage();
        std::vector<Rgba8> out(before.size());
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const float u = (float(x) + 0.5f) / kW, v = (float(y) + 0.5f) / kH;
                float n[4];
                noiseAt(volume, u * block[7] + block[4], v * block[7] + block[5], block[6], n);
                float value = std::clamp(n[0] + block[8], 0.0f, 1.0f);
                if (block[9] > 0.0f)
                    value *= gpu::volumeNoiseEase(block[12], block[13],
                                                  std::clamp(mDepthValues[size_t(y) * kW + x] / block[9], 0.0f, 1.0f));
                const Rgba8 b = before[size_t(y) * kW + x];
                const float alpha = block[3] * value;
                auto add = [&](uint8_t d, float colour) {
                    return uint8_t(std::lround(255.0f * std::clamp(colour * value * alpha + d / 255.0f, 0.0f, 1.0f)));
                };
                out[size_t(y) * kW + x] = Rgba8{add(b.r, block[0]), add(b.g, block[1]), add(b.b, block[2]), b.a};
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

TEST_F(HazeGolden, DepthHazeAgainstTheReference) {
    const std::vector<Rgba8> before = frame(13, nullptr);
    ASSERT_EQ(before.size(), size_t(kW) * kH);
    uHazeFilter f;
    ASSERT_NE(f.mpVolumeNoiseTexture, nullptr);
    f.mSrcZ = true;
    // Haze growing from 10 to 2000 units away, thinning upward from 1500 below the eye to 1500
    // above it.
    f.mDepthStart = 10.0f;
    f.mDepthEnd = 2000.0f;
    f.mHeightStart = 1500.0f;
    f.mHeightEnd = -1500.0f;
    f.mHazeScale = 0.08f;
    f.mNoiseTexScale = 3.0f;
    f.mUVWOffset = JxVector3{0.25f, 0.5f, 0.375f, 0.0f};
    const auto after = frame(13, [&](cDraw& d) { f.draw(&d); });
    ASSERT_EQ(after.size(), before.size());
    EXPECT_LE(worstDifference(after, hazeReference(before, f)), 2);
    EXPECT_GT(worstDifference(after, before), 30);  // the edges waver
    gpu::test::expectMatchesGolden("filter_haze.png", after, kW, kH, 1);
    // The noise tiles: a whole period further along every axis draws the same frame.
    f.mUVWOffset = JxVector3{-0.75f, -0.5f, -0.625f, 0.0f};
    const auto shifted = frame(13, [&](cDraw& d) { f.draw(&d); });
    EXPECT_LE(worstDifference(shifted, after), 1);
    // Another offset moves the wavering.
    f.mUVWOffset = JxVector3{0.5f, 0.125f, 0.0f, 0.0f};
    const auto moved = frame(13, [&](cDraw& d) { f.draw(&d); });
    EXPECT_LE(worstDifference(moved, hazeReference(before, f)), 2);
    EXPECT_GT(worstDifference(moved, after), 8);
}

// Equal depth bounds (reciprocal 0) or no noise volume: no disturbance; the source variants
// with no source texture: the plain one keeps the picture, the inverted one hazes everywhere.
TEST_F(HazeGolden, NoStrengthOrNoNoiseKeepsThePicture) {
    const std::vector<Rgba8> before = frame(13, nullptr);
    uHazeFilter f;
    f.mSrcZ = true;
    f.mDepthStart = f.mDepthEnd = 100.0f;
    f.mHazeScale = 0.05f;
    EXPECT_LE(worstDifference(frame(13, [&](cDraw& d) { f.draw(&d); }), before), 1);
    f.mSrcZ = false;
    f.mInvSrc = false;
    EXPECT_LE(worstDifference(frame(13, [&](cDraw& d) { f.draw(&d); }), before), 1);
    f.mInvSrc = true;
    const auto everywhere = frame(13, [&](cDraw& d) { f.draw(&d); });
    EXPECT_GT(worstDifference(everywhere, before), 30);
    EXPECT_LE(worstDifference(everywhere, hazeReference(before, f, true)), 2);
    rTexture* noise = f.mpVolumeNoiseTexture;
    f.mpVolumeNoiseTexture = nullptr;
    EXPECT_LE(worstDifference(frame(13, [&](cDraw& d) { f.draw(&d); }), before), 1);
    // A 2D texture in the noise slot counts as no noise.
    rTexture* flat = mEngine.loadTexture("system\\filter\\TVNoise_LIN");
    ASSERT_NE(flat, nullptr);
    f.mpVolumeNoiseTexture = flat;
    EXPECT_LE(worstDifference(frame(13, [&](cDraw& d) { f.draw(&d); }), before), 1);
    f.mpVolumeNoiseTexture = noise;
}

TEST_F(HazeGolden, VolumeNoiseAddedAgainstTheReference) {
    const std::vector<Rgba8> before = frame(13, nullptr);
    uVolumeNoiseFilter f;
    ASSERT_NE(f.mpVolumeNoiseTexture, nullptr);
    f.mColor = JxVector4{0.8f, 0.9f, 1.0f, 0.6f};
    f.mTexScale = 1.5f;
    f.mBias = -0.2f;
    f.mDepthCenter = 0.9f;
    f.mUVWOffset = JxVector3{0.1f, 0.2f, 0.3f, 0.0f};
    const auto after = frame(13, [&](cDraw& d) { f.draw(&d); });
    ASSERT_EQ(after.size(), before.size());
    EXPECT_LE(worstDifference(after, noiseReference(before, f)), 2);
    EXPECT_GT(worstDifference(after, before), 30);
    gpu::test::expectMatchesGolden("filter_volume_noise.png", after, kW, kH, 1);
    // A 2D texture in the noise slot (or none) leaves the noise out: nothing is added.
    rTexture* noise = f.mpVolumeNoiseTexture;
    f.mpVolumeNoiseTexture = mEngine.loadTexture("system\\filter\\TVNoise_LIN");
    ASSERT_NE(f.mpVolumeNoiseTexture, nullptr);
    EXPECT_LE(worstDifference(frame(13, [&](cDraw& d) { f.draw(&d); }), before), 0);
    f.mpVolumeNoiseTexture = nullptr;
    EXPECT_LE(worstDifference(frame(13, [&](cDraw& d) { f.draw(&d); }), before), 0);
    f.mpVolumeNoiseTexture = noise;
    // Opaque blend with a black colour: the noise pass covers the picture.
    f.mBlendStateType = 0;
    f.mColor = JxVector4{0.0f, 0.0f, 0.0f, 1.0f};
    const auto black = frame(13, [&](cDraw& d) { f.draw(&d); });
    ASSERT_EQ(black.size(), before.size());
    for (size_t i = 0; i < black.size(); i += 97) EXPECT_EQ(black[i].r + black[i].g + black[i].b, 0) << i;
}

}  // namespace
