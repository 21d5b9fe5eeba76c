// The cloth showcase list played by an effect on the headless device with the generated shader
// data and its banner texture, compared with golden images: the three banners from the viewer's
// camera (formats 18 and 42, lit: shaded by their normals; the right one faded a little by its
// distance). The same frames draw the same picture twice.
#include <gtest/gtest.h>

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

    // The count of pixels that differ between two pictures and the sum of their columns.
    static void changedColumns(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b, uint32_t* n, uint64_t* sumX) {
        for (uint32_t y = 0; y < kShowcaseShotH; ++y)
            for (uint32_t x = 0; x < kShowcaseShotW; ++x) {
                const Rgba8& p = a[size_t(y) * kShowcaseShotW + x];
                const Rgba8& q = b[size_t(y) * kShowcaseShotW + x];
                if (p.r != q.r || p.g != q.g || p.b != q.b) ++*n, *sumX += x;
            }
    }

    rEffectList* mList = nullptr;
};

TEST_F(ClothGolden, ThreeBannersFromTheViewersCamera) {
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
    EXPECT_EQ(cloths, 3u);
    EXPECT_EQ(formats[0], 2u);  // the left and middle banners plain,
    EXPECT_EQ(formats[1], 1u);  // the right one faded
    const std::vector<Rgba8> pixels = shoot(*mOwner);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    // Each banner alone covers a part of the picture, the left one (entry 0) left of the middle
    // one, the right one right of it.
    const std::vector<Rgba8> none = shoot(*mOwner, 9);
    float middle[3] = {};
    for (int only = 0; only < 3; ++only) {
        const std::vector<Rgba8> alone = shoot(*mOwner, only);
        uint32_t n = 0;
        uint64_t sumX = 0;
        changedColumns(alone, none, &n, &sumX);
        EXPECT_GT(n, 150u) << only;
        middle[only] = n ? float(sumX) / float(n) : 0.0f;
    }
    EXPECT_LT(middle[0], middle[1]);
    EXPECT_LT(middle[1], middle[2]);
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
