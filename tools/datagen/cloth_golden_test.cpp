// The cloth showcase list played by an effect on the headless device with the generated shader
// data and its banner texture, compared with golden images: the three banners and the poles they
// hang from, from the viewer's camera (formats 18 and 42, lit: shaded by their normals; the right
// banner and its pole faded a little by their distance). The same frames draw the same picture
// twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_cloth_polygon.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/showcase_golden_test_support.h"
#include "tools/datagen/cloth_showcase_data.h"

namespace datagen {
namespace cloth_golden {
namespace {

using gpu::Rgba8;

using test::kShowcaseShotH;
using test::kShowcaseShotW;

class ClothGolden : public test::ShowcaseGolden<> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startShowcase({&generateClothShowcaseData}));
        mList = loadList(kClothShowcaseList);
        mOwner = start(mList);
        ASSERT_NE(mOwner, nullptr);
    }

    // The pixels that differ between two pictures: their count, the mean of their columns, their
    // bounds and the columns their top three rows span.
    struct Change {
        uint32_t n = 0;
        float meanX = 0.0f;
        uint32_t left = ~0u, right = 0, top = ~0u, bottom = 0;
        uint32_t topLeft = ~0u, topRight = 0;
    };
    static Change changed(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b) {
        Change c;
        uint64_t sumX = 0;
        for (uint32_t y = 0; y < kShowcaseShotH; ++y)
            for (uint32_t x = 0; x < kShowcaseShotW; ++x) {
                const Rgba8& p = a[size_t(y) * kShowcaseShotW + x];
                const Rgba8& q = b[size_t(y) * kShowcaseShotW + x];
                if (p.r == q.r && p.g == q.g && p.b == q.b) continue;
                ++c.n, sumX += x;
                c.left = std::min(c.left, x), c.right = std::max(c.right, x);
                c.top = std::min(c.top, y), c.bottom = std::max(c.bottom, y);
            }
        if (c.n) c.meanX = float(sumX) / float(c.n);
        for (uint32_t y = c.top; y < std::min(c.top + 3, kShowcaseShotH); ++y)
            for (uint32_t x = 0; x < kShowcaseShotW; ++x) {
                const Rgba8& p = a[size_t(y) * kShowcaseShotW + x];
                const Rgba8& q = b[size_t(y) * kShowcaseShotW + x];
                if (p.r == q.r && p.g == q.g && p.b == q.b) continue;
                c.topLeft = std::min(c.topLeft, x), c.topRight = std::max(c.topRight, x);
            }
        return c;
    }

    rEffectList* mList = nullptr;
};

TEST_F(ClothGolden, ThreeBannersOnTheirPolesFromTheViewersCamera) {
    for (int f = 0; f < 120; ++f) effecttest::runFrame(mOwner.get());
    uint32_t cloths = 0, formats[2] = {0, 0};
    for (cParticleManager* g = mOwner->getGenerators(); g; g = g->mpNext) {
        cloths += g->getParticleCount();
        auto* c = dynamic_cast<cParticleGeneratorClothPolygon*>(g);
        ASSERT_NE(c, nullptr);
        ++formats[c->mVertexFormat == cParticleGeneratorClothPolygon::kFormatClothFaded ? 1 : 0];
        // A lit shader kind with normals in the vertices, without the depth test.
        EXPECT_EQ(c->mDrawState & 0x89, 0x89u);
    }
    EXPECT_EQ(cloths, 6u);
    EXPECT_EQ(formats[0], 4u);  // the left and middle banners and their poles plain,
    EXPECT_EQ(formats[1], 2u);  // the right one and its pole faded
    const std::vector<Rgba8> pixels = shoot(*mOwner);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    // Each banner and each pole alone covers a part of the picture, the left one (entry 0) left
    // of the middle one, the right one right of it; a pole (entries 3-5) is thin, above its
    // banner and wider than the banner's top edge.
    const std::vector<Rgba8> none = shoot(*mOwner, 9);
    Change alone[6];
    for (int only = 0; only < 6; ++only) {
        alone[only] = changed(shoot(*mOwner, only), none);
        EXPECT_GT(alone[only].n, only < 3 ? 150u : 20u) << only;
    }
    EXPECT_LT(alone[0].meanX, alone[1].meanX);
    EXPECT_LT(alone[1].meanX, alone[2].meanX);
    for (int i = 0; i < 3; ++i) {
        const Change& banner = alone[i];
        const Change& pole = alone[i + 3];
        EXPECT_LT(pole.left, banner.topLeft) << i;
        EXPECT_GT(pole.right, banner.topRight) << i;
        EXPECT_LT(pole.top, banner.top) << i;
        EXPECT_LE(pole.bottom, banner.top + (banner.bottom - banner.top) / 8) << i;
    }
    // A second effect on the same list draws the same picture at the same frame.
    std::unique_ptr<uEffect> again = start(mList);
    ASSERT_NE(again, nullptr);
    for (int f = 0; f < 120; ++f) effecttest::runFrame(again.get());
    const std::vector<Rgba8> twice = shoot(*again);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), twice.begin(), [](const Rgba8& a, const Rgba8& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    }));
    gpu::test::expectMatchesGolden("cloth_banners.png", pixels, kShowcaseShotW, kShowcaseShotH, 2);
}

}  // namespace
}  // namespace cloth_golden
}  // namespace datagen
