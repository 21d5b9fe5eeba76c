// The default data's render-target 2D effect on the headless device: the set-up's depth and
// intermediate targets, the clear colours by target and filter kind, the pass-kind gate, and the
// three targets (base, normal and mask maps) after 30 steps against golden images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <cstring>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/effect/effect2d_resource.h"
#include "engine/effect/effect2d_unit.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/texture.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/effect2d_engine_test_support.h"
#include "tools/datagen/effect_2d_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;

class Effect2DTargets : public test::Effect2DEngineTest {
protected:
    // A back buffer that holds the 256 x 256 targets at their size.
    void SetUp() override { start(512, 512); }

    uEffect2D& play(const std::vector<uint8_t>& image) {
        uEffect2D& unit = load(image);
        unit.setResource(mResource);
        return unit;
    }

    // The target burst with the render targets named in `targets` (bit k: target k).
    static std::vector<uint8_t> targetBurst(uint32_t targets, uint32_t filterKind = 1) {
        std::vector<uint8_t> image = buildTargetBurst2D();
        uint8_t* header = image.data() + 32;
        for (uint32_t k = 0; k < 3; ++k)
            if (!(targets & (1u << k))) header[rEffect2D::kHeaderTargetNames + 64 * k] = 0;
        header[rEffect2D::kHeaderFilterKind] = uint8_t(filterKind);
        return image;
    }

    // Runs to `steps` steps and records one frame that draws the unit with the pass kind.
    void drawAt(uEffect2D& unit, uint32_t steps, uint32_t passKind = 1) {
        runTo(unit, steps);
        mEngine.frame([&](cDraw& d) {
            d.setPassKind(passKind);
            unit.draw(&d);
        });
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    }

    std::vector<Rgba8> targetPixels(uint32_t k, uint32_t level = 0) const {
        return gpu::test::pixelsOf(*mResource->mpRenderTarget[k]->getTexture()->getDeviceTexture().tex2D->level(level));
    }
    // Mean distance of the red and green channels from 128: how far the normals lean.
    static double meanLean(const std::vector<Rgba8>& pixels) {
        double sum = 0;
        for (const Rgba8& p : pixels) sum += std::abs(int32_t(p.r) - 128) + std::abs(int32_t(p.g) - 128);
        return pixels.empty() ? 0.0 : sum / double(pixels.size());
    }
    static double meanRed(const std::vector<Rgba8>& pixels) {
        double sum = 0;
        for (const Rgba8& p : pixels) sum += p.r;
        return pixels.empty() ? 0.0 : sum / double(pixels.size());
    }

};

TEST_F(Effect2DTargets, SetUpMakesADepthTargetPerRenderTargetAndTheIntermediateForTheNormalMap) {
    const struct {
        uint32_t targets;
        bool intermediate;
    } cases[] = {{7, true}, {5, false}, {2, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.targets);
        uEffect2D& unit = play(targetBurst(c.targets));
        ASSERT_TRUE(unit.isSetUp());
        EXPECT_TRUE(unit.isRenderTargetMode());
        EXPECT_EQ(unit.getPassCount(), 3u);
        EXPECT_EQ(unit.mScenePass, 0u);
        EXPECT_EQ(unit.mDrawMode, 1u);
        for (uint32_t k = 0; k < 3; ++k) {
            const nDraw::Texture* depth = unit.mpScratchDepth[k];
            ASSERT_EQ(depth != nullptr, (c.targets >> k & 1) != 0) << k;
            if (!depth) continue;
            EXPECT_EQ(depth->getWidth(), kEffect2DTargetSize);
            EXPECT_EQ(depth->getHeight(), kEffect2DTargetSize);
            EXPECT_EQ(depth->getFormat(), nDraw::kFormatD24S8);
            EXPECT_NE(depth->getDepthStencilView(0), nullptr);
            EXPECT_EQ(unit.mpColorTexture[k], nullptr);
        }
        EXPECT_EQ(unit.mpScratchDepth[3], nullptr);
        ASSERT_EQ(unit.mpIntermediate != nullptr, c.intermediate);
        if (c.intermediate) {
            EXPECT_EQ(unit.mpIntermediate->getWidth(), kEffect2DTargetSize);
            EXPECT_EQ(unit.mpIntermediate->getFormat(), nDraw::kFormatA8R8G8B8);
            EXPECT_NE(unit.mpIntermediate->getRenderTargetView(0), nullptr);
        }
        // Back to normal mode: the render textures go.
        std::vector<uint8_t> plain = buildSparkBurst2D();
        rEffect2D* normal = static_cast<rEffect2D*>(rEffect2D::DTI.newInstance());
        JxMemoryStream in(plain.data(), uint32_t(plain.size()), JxMemoryStream::kModeRead);
        ASSERT_TRUE(normal->load(&in));
        unit.clear();
        EXPECT_EQ(unit.mpIntermediate, nullptr);
        for (const nDraw::Texture* depth : unit.mpScratchDepth) EXPECT_EQ(depth, nullptr);
        unit.setResource(normal);
        EXPECT_FALSE(unit.isRenderTargetMode());
        EXPECT_EQ(unit.getPassCount(), 1u);
        normal->release();
    }
}

TEST_F(Effect2DTargets, ClearColoursFollowTheTargetAndTheFilterKind) {
    // Header colours: base opaque black, normal (0x80, 0x80, 0xff, 0xff); mask alpha set below.
    const float flat[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    const float headerNormal[4] = {128 / 255.0f, 128 / 255.0f, 1.0f, 1.0f};
    const struct {
        uint32_t filter;
        uint32_t target;
        const float* expected;
    } cases[] = {{0, 1, flat}, {1, 1, headerNormal}, {4, 1, headerNormal}, {5, 1, flat}, {7, 1, headerNormal}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        uEffect2D& unit = play(targetBurst(7, c.filter));
        float out[4];
        unit.getTargetClearColour(c.target, out);
        for (uint32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out[k], c.expected[k]) << k;
        unit.getTargetClearColour(0, out);
        EXPECT_FLOAT_EQ(out[0], 0.0f);
        EXPECT_FLOAT_EQ(out[3], 1.0f);
        unit.mRTMaskMapAlpha = 51;
        unit.getTargetClearColour(2, out);
        EXPECT_FLOAT_EQ(out[0] + out[1] + out[2], 0.0f);
        EXPECT_FLOAT_EQ(out[3], 0.2f);
    }
}

TEST_F(Effect2DTargets, NothingIsDrawnIntoTheTargetsOutsideAColourPass) {
    uEffect2D& unit = play(targetBurst(7));
    ASSERT_TRUE(unit.isSetUp());
    drawAt(unit, 30, 1);
    const std::vector<Rgba8> drawn = targetPixels(0);
    // A frame whose pass kind lacks bit 0 leaves the targets as they were, though the sparks
    // have moved on.
    drawAt(unit, 45, 8);
    EXPECT_EQ(targetPixels(0), drawn);
    drawAt(unit, 46, 1);
    EXPECT_NE(targetPixels(0), drawn);
}

TEST_F(Effect2DTargets, ThreeTargets) {
    uEffect2D& unit = play(buildTargetBurst2D());
    ASSERT_TRUE(unit.isSetUp());
    drawAt(unit, 30);
    const uint32_t n = kEffect2DTargetSize;
    const std::vector<Rgba8> base = targetPixels(0), normal = targetPixels(1), mask = targetPixels(2);
    ASSERT_EQ(base.size(), size_t(n) * n);
    // Away from the burst: the base map's black, the flat normal, the mask's clear.
    const Rgba8 corner[3] = {base[0], normal[0], mask[0]};
    EXPECT_EQ(corner[0].r + corner[0].g + corner[0].b, 0);
    EXPECT_NEAR(corner[1].r, 128, 1);
    EXPECT_NEAR(corner[1].g, 128, 1);
    EXPECT_EQ(corner[1].b, 255);
    EXPECT_EQ(corner[2].r + corner[2].g + corner[2].b, 0);
    // Sparks: coloured in the base map, white in the mask, slopes in the normal map.
    uint32_t coloured = 0, white = 0, tilted = 0;
    for (uint32_t i = 0; i < n * n; ++i) {
        coloured += base[i].r > 64 && base[i].b < base[i].r;
        white += mask[i].r > 64 && mask[i].r == mask[i].g && mask[i].g == mask[i].b;
        tilted += std::abs(int32_t(normal[i].r) - 128) > 8 || std::abs(int32_t(normal[i].g) - 128) > 8;
    }
    EXPECT_GT(coloured, 200u);
    EXPECT_GT(white, 200u);
    EXPECT_GT(tilted, 200u);
    // The mip chain: the base map's level 1 is its 2 x 2 mean; the normal map's levels flatten
    // halfway (blend constant 0.5) towards the flat normal.
    const std::vector<Rgba8> base1 = targetPixels(0, 1), normal1 = targetPixels(1, 1);
    ASSERT_EQ(base1.size(), size_t(n / 2) * (n / 2));
    EXPECT_NEAR(meanRed(base1), meanRed(base), 0.02 * meanRed(base) + 0.5);
    EXPECT_GT(meanLean(normal), 1.0);
    EXPECT_LT(meanLean(normal1), 0.75 * meanLean(normal));
    // The chain ends in a white 1 x 1 level.
    const std::vector<Rgba8> last = targetPixels(0, 8);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].r + last[0].g + last[0].b + last[0].a, 4 * 255);
    gpu::test::expectMatchesGolden("effect2d_target_base.png", base, n, n, 2);
    gpu::test::expectMatchesGolden("effect2d_target_normal.png", normal, n, n, 2);
    gpu::test::expectMatchesGolden("effect2d_target_mask.png", mask, n, n, 2);
}

TEST_F(Effect2DTargets, EachFilterKindHasItsOwnNormalMap) {
    // Kinds 3 and 4 engrave what 1 and 2 raise: x and y of the normal reversed, z the same.
    std::vector<Rgba8> maps[6];
    for (uint32_t f = 0; f < 6; ++f) {
        uEffect2D& unit = play(targetBurst(7, f));
        ASSERT_TRUE(unit.isSetUp());
        drawAt(unit, 30);
        maps[f] = targetPixels(1);
    }
    for (uint32_t raised : {1u, 2u}) {
        const std::vector<Rgba8>& a = maps[raised];
        const std::vector<Rgba8>& b = maps[raised + 2];
        ASSERT_EQ(a.size(), b.size());
        uint32_t mirrored = 0;
        for (size_t i = 0; i < a.size(); ++i)
            mirrored += std::abs(int32_t(a[i].r) + b[i].r - 255) <= 2 && std::abs(int32_t(a[i].g) + b[i].g - 255) <= 2 &&
                        std::abs(int32_t(a[i].b) - b[i].b) <= 1;
        EXPECT_EQ(mirrored, a.size()) << raised;
    }
    EXPECT_NE(maps[1], maps[2]);
    EXPECT_GT(meanLean(maps[1]), 1.0);
    // Kinds 0 and 5 renormalise what the sprites drew over the flat normal: every texel is a
    // unit vector, and the sprites show.
    for (uint32_t f : {0u, 5u}) {
        uint32_t unit = 0, flat = 0;
        for (const Rgba8& p : maps[f]) {
            const double x = p.r / 127.5 - 1, y = p.g / 127.5 - 1, z = p.b / 127.5 - 1;
            unit += std::abs(x * x + y * y + z * z - 1.0) < 0.03;
            flat += std::abs(int32_t(p.r) - 128) <= 1 && std::abs(int32_t(p.g) - 128) <= 1 && p.b == 255;
        }
        EXPECT_EQ(unit, maps[f].size()) << f;
        EXPECT_LT(flat, maps[f].size() - 1000) << f;
    }
    EXPECT_EQ(maps[0], maps[5]);
}

TEST_F(Effect2DTargets, TheBackgroundTextureFillsItsTargetBeforeTheSparks) {
    std::vector<uint8_t> image = targetBurst(7);
    std::strncpy(reinterpret_cast<char*>(image.data() + 32 + rEffect2D::kHeaderBackNames), kEffect2DSheetTexture, 63);
    uEffect2D& unit = play(image);
    ASSERT_NE(mResource->mpBackTexture[0], nullptr);
    ASSERT_TRUE(unit.isSetUp());
    drawAt(unit, 30);
    const std::vector<Rgba8> base = targetPixels(0);
    // The sheet covers the base map: its corner is no longer the clear colour.
    uint32_t black = 0;
    for (const Rgba8& p : base) black += p.r + p.g + p.b == 0;
    EXPECT_LT(black, base.size() / 4);
    // The other targets have no background.
    EXPECT_EQ(targetPixels(2)[0].r + targetPixels(2)[0].g + targetPixels(2)[0].b, 0);
}

TEST_F(Effect2DTargets, NoOpacityDrawsNothing) {
    uEffect2D& unit = play(targetBurst(7));
    ASSERT_TRUE(unit.isSetUp());
    drawAt(unit, 30);
    const std::vector<Rgba8> drawn[3] = {targetPixels(0), targetPixels(1), targetPixels(2)};
    unit.mAlphaRate = 0.003f;  // below 1/256
    drawAt(unit, 40);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(targetPixels(k), drawn[k]) << k;
}

}  // namespace
}  // namespace datagen
