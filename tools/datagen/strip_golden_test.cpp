// The billboard strip showcase list played by an effect on the headless device with the generated
// shader data and the particle sheet, compared with a golden image: the turning helix of discs
// (plain strips, format 9) and the wheel of spokes faded by distance (format 33) from the
// viewer's camera. The same frames draw the same picture twice.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_billboard.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/particle_showcase_data.h"
#include "tools/datagen/strip_showcase_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;

// A quarter of the viewer's 1280 x 768.
constexpr uint32_t kStripShotW = 320;
constexpr uint32_t kStripShotH = 192;

class StripGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error, {&generateParticleShowcaseData, &generateStripShowcaseData})) << error;
        ASSERT_TRUE(mEngine.startSystems(kStripShotW, kStripShotH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mPrimitives = &mEngine.startPrimitives();
        mEngine.render().setFramePasses(false);
        mEffects.setTempBuffSize(0x10000);
        cResource* r =
            sResource::getInstance()->getResource(&rEffectList::DTI, kStripShowcaseList, sResource::kLoadNow);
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
    // `only` set, of that entry's strips alone.
    std::vector<Rgba8> shoot(uEffect& owner, int only = -1) {
        uint32_t index = 0;
        std::vector<uint8_t> masks;
        for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext, ++index) {
            masks.push_back(g->mViewMask);
            if (only >= 0 && index != uint32_t(only)) g->mViewMask = 0;
        }
        JxMatrix44 view, proj;
        setLookAtRH(view, JxVector3{0.0f, 70.0f, -300.0f, 0}, JxVector3{0, 55.0f, 0, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(proj, 1.0f, 2000.0f, 0.8f, float(kStripShotW) / float(kStripShotH));
        mEngine.frame([&](cDraw& d) {
            d.setRenderTarget(mEngine.render().getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            d.setCamera(view, proj, JxRect{0, 0, int32_t(kStripShotW), int32_t(kStripShotH)}, 0.0f);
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
        EXPECT_EQ(w, kStripShotW);
        EXPECT_EQ(h, kStripShotH);
        return pixels;
    }

    // Summed brightness of one half of a picture.
    static uint64_t brightness(const std::vector<Rgba8>& pixels, int half) {
        uint64_t sum = 0;
        const uint32_t from = half == 1 ? kStripShotW / 2 : 0, to = half == 0 ? kStripShotW / 2 : kStripShotW;
        for (uint32_t y = 0; y < kStripShotH; ++y)
            for (uint32_t x = from; x < to; ++x) {
                const Rgba8& p = pixels[size_t(y) * kStripShotW + x];
                sum += uint32_t(p.r) + p.g + p.b;
            }
        return sum;
    }

    test::DefaultDataEngine mEngine;
    sEffect mEffects;
    sPrimitive* mPrimitives = nullptr;
    rEffectList* mList = nullptr;
    std::unique_ptr<uEffect> mOwner;
};

TEST_F(StripGolden, HelixAndSpokesFromTheViewersCamera) {
    for (int f = 0; f < 120; ++f) effecttest::runFrame(mOwner.get());
    // The helix and at least four spokes.
    uint32_t strips = 0;
    for (cParticleManager* g = mOwner->getGenerators(); g; g = g->mpNext) strips += g->getParticleCount();
    EXPECT_GT(strips, 4u);
    const std::vector<Rgba8> pixels = shoot(*mOwner);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    const std::vector<Rgba8> empty = shoot(*mOwner, 2);
    EXPECT_GT(brightness(pixels, 0), brightness(empty, 0) * 11 / 10);
    EXPECT_GT(brightness(pixels, 1), brightness(empty, 1) * 11 / 10);
    // A second effect on the same list draws the same picture at the same frame.
    std::unique_ptr<uEffect> again = start();
    ASSERT_NE(again, nullptr);
    for (int f = 0; f < 120; ++f) effecttest::runFrame(again.get());
    const std::vector<Rgba8> twice = shoot(*again);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), twice.begin(), [](const Rgba8& a, const Rgba8& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    }));
    gpu::test::expectMatchesGolden("strip_showcase.png", pixels, kStripShotW, kStripShotH, 2);
}

}  // namespace
}  // namespace datagen
