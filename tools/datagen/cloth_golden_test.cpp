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
#include "tools/datagen/cloth_showcase_data.h"

namespace datagen {
namespace cloth_golden {
namespace {

using gpu::Rgba8;

// A quarter of the viewer's 1280 x 768.
constexpr uint32_t kClothShotW = 320;
constexpr uint32_t kClothShotH = 192;

class ClothGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error, {&generateClothShowcaseData})) << error;
        ASSERT_TRUE(mEngine.startSystems(kClothShotW, kClothShotH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mPrimitives = &mEngine.startPrimitives();
        mEngine.render().setFramePasses(false);
        mEffects.setTempBuffSize(0x10000);
        cResource* r =
            sResource::getInstance()->getResource(&rEffectList::DTI, kClothShowcaseList, sResource::kLoadNow);
        ASSERT_NE(r, nullptr);
        mList = static_cast<rEffectList*>(r);
        mOwner = start();
        ASSERT_NE(mOwner, nullptr);
    }
    void TearDown() override {
        mOwner.reset();
        if (mList) mList->release();
    }
    std::unique_ptr<uEffect> start() {
        auto o = std::make_unique<uEffect>();
        o->setStateNibble(4, 8);
        o->setStateNibble(8, 2);
        o->setState(cUnit::kStateActive);
        o->startAt(mList, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        return o->isReady() ? std::move(o) : nullptr;
    }

    // The picture from (0, 70, -300) toward (0, 55, 0), as the viewer's camera sees it; with
    // `only` set, of that entry's fountain alone.
    std::vector<Rgba8> shoot(uEffect& owner, int only = -1) {
        uint32_t index = 0;
        std::vector<uint8_t> masks;
        for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext, ++index) {
            masks.push_back(g->mViewMask);
            if (only >= 0 && index != uint32_t(only)) g->mViewMask = 0;
        }
        JxMatrix44 view, proj;
        setLookAtRH(view, JxVector3{0.0f, 70.0f, -300.0f, 0}, JxVector3{0, 55.0f, 0, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(proj, 1.0f, 2000.0f, 0.8f, float(kClothShotW) / float(kClothShotH));
        mEngine.frame([&](cDraw& d) {
            d.setRenderTarget(mEngine.render().getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            d.setCamera(view, proj, JxRect{0, 0, int32_t(kClothShotW), int32_t(kClothShotH)}, 0.0f);
            const float background[4] = {12.0f / 255, 14.0f / 255, 26.0f / 255, 1.0f};
            d.clear(1, background, 1.0f, 0);
            ASSERT_EQ(mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1), 0);
            owner.draw(&d);
            ASSERT_EQ(mPrimitives->finishUnitDraw(&d, nullptr, 0), 0);
        });
        index = 0;
        for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext, ++index) g->mViewMask = masks[index];
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kClothShotW);
        EXPECT_EQ(h, kClothShotH);
        return pixels;
    }

    // The count of pixels that differ between two pictures and the sum of their columns.
    static void changedColumns(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b, uint32_t* n, uint64_t* sumX) {
        for (uint32_t y = 0; y < kClothShotH; ++y)
            for (uint32_t x = 0; x < kClothShotW; ++x) {
                const Rgba8& p = a[size_t(y) * kClothShotW + x];
                const Rgba8& q = b[size_t(y) * kClothShotW + x];
                if (p.r != q.r || p.g != q.g || p.b != q.b) ++*n, *sumX += x;
            }
    }

    test::DefaultDataEngine mEngine;
    sEffect mEffects;
    sPrimitive* mPrimitives = nullptr;
    rEffectList* mList = nullptr;
    std::unique_ptr<uEffect> mOwner;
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
    std::unique_ptr<uEffect> again = start();
    ASSERT_NE(again, nullptr);
    for (int f = 0; f < 120; ++f) effecttest::runFrame(again.get());
    const std::vector<Rgba8> twice = shoot(*again);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), twice.begin(), [](const Rgba8& a, const Rgba8& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    }));
    gpu::test::expectMatchesGolden("cloth_banners.png", pixels, kClothShotW, kClothShotH, 2);
}

}  // namespace
}  // namespace cloth_golden
}  // namespace datagen
