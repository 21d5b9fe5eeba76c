// The trail showcase list played by an effect on the headless device with the generated shader
// data and its ribbon texture, compared with golden images: both fountains seen from the viewer's
// camera (the right one faded a little by its distance from the eye), and from farther back,
// where the distance-faded fountain has mostly gone while the plain one still shows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_trail.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/trail_showcase_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;

// A quarter of the viewer's 1280 x 768.
constexpr uint32_t kTrailShotW = 320;
constexpr uint32_t kTrailShotH = 192;

class TrailGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error, {&generateTrailShowcaseData})) << error;
        ASSERT_TRUE(mEngine.startSystems(kTrailShotW, kTrailShotH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mPrimitives = &mEngine.startPrimitives();
        mEngine.render().setFramePasses(false);
        mEffects.setTempBuffSize(0x10000);
        cResource* r = sResource::getInstance()->getResource(&rEffectList::DTI, kTrailShowcaseList, sResource::kLoadNow);
        ASSERT_NE(r, nullptr);
        mList = static_cast<rEffectList*>(r);
        mOwner = std::make_unique<uEffect>();
        mOwner->setStateNibble(4, 8);
        mOwner->setStateNibble(8, 2);
        mOwner->setState(cUnit::kStateActive);
        mOwner->startAt(mList, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        ASSERT_TRUE(mOwner->isReady());
    }
    void TearDown() override {
        mOwner.reset();
        if (mList) mList->release();
    }

    void run(uint32_t frames) {
        for (uint32_t f = 0; f < frames; ++f) effecttest::runFrame(mOwner.get());
    }

    // The picture from (0, 70, -distance) toward (0, 55, 0), as the viewer's camera sees it; with
    // `only` set, of that entry's fountain alone.
    std::vector<Rgba8> shoot(float distance, int only = -1) {
        uint32_t index = 0;
        std::vector<uint8_t> masks;
        for (cParticleManager* g = mOwner->getGenerators(); g; g = g->mpNext, ++index) {
            masks.push_back(g->mViewMask);
            if (only >= 0 && index != uint32_t(only)) g->mViewMask = 0;
        }
        JxMatrix44 view, proj;
        setLookAtRH(view, JxVector3{0.0f, 70.0f, -distance, 0}, JxVector3{0, 55.0f, 0, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(proj, 1.0f, 2000.0f, 0.8f, float(kTrailShotW) / float(kTrailShotH));
        mEngine.frame([&](cDraw& d) {
            d.setRenderTarget(mEngine.render().getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            d.setCamera(view, proj, JxRect{0, 0, int32_t(kTrailShotW), int32_t(kTrailShotH)}, 0.0f);
            const float background[4] = {12.0f / 255, 14.0f / 255, 26.0f / 255, 1.0f};
            d.clear(1, background, 1.0f, 0);
            ASSERT_EQ(mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1), 0);
            mOwner->draw(&d);
            ASSERT_EQ(mPrimitives->finishUnitDraw(&d, nullptr, 0), 0);
        });
        index = 0;
        for (cParticleManager* g = mOwner->getGenerators(); g; g = g->mpNext, ++index) g->mViewMask = masks[index];
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kTrailShotW);
        EXPECT_EQ(h, kTrailShotH);
        return pixels;
    }

    // Summed brightness of a picture (or of one half).
    static uint64_t brightness(const std::vector<Rgba8>& pixels, int half = -1) {
        uint64_t sum = 0;
        const uint32_t from = half == 1 ? kTrailShotW / 2 : 0, to = half == 0 ? kTrailShotW / 2 : kTrailShotW;
        for (uint32_t y = 0; y < kTrailShotH; ++y)
            for (uint32_t x = from; x < to; ++x) {
                const Rgba8& p = pixels[size_t(y) * kTrailShotW + x];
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

TEST_F(TrailGolden, FountainsOfTrailsFromTheViewersCamera) {
    run(150);
    uint32_t trails = 0;
    for (cParticleManager* g = mOwner->getGenerators(); g; g = g->mpNext)
        trails += static_cast<cParticleGeneratorTrail*>(g)->getParticleCount();
    EXPECT_GT(trails, 16u);
    const std::vector<Rgba8> pixels = shoot(300.0f);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    // Both fountains light their half of the picture against the background.
    const std::vector<Rgba8> empty = shoot(300.0f, 2);
    EXPECT_GT(brightness(pixels, 0), brightness(empty, 0) * 11 / 10);
    EXPECT_GT(brightness(pixels, 1), brightness(empty, 1) * 11 / 10);
    gpu::test::expectMatchesGolden("trail_fountains.png", pixels, kTrailShotW, kTrailShotH, 2);
}

TEST_F(TrailGolden, TheDistanceFadedFountainFadesFartherBack) {
    run(150);
    const uint64_t background = brightness(shoot(300.0f, 2));
    const auto light = [&](float eyeZ, int entry) { return double(brightness(shoot(eyeZ, entry)) - background); };
    // Seen from farther back the plain fountain keeps its light but for its shrinking (to about
    // (300 / 480)^2 of its pixels); the faded one loses most of the rest.
    const double plain = light(480.0f, 0) / light(300.0f, 0);
    const double faded = light(480.0f, 1) / light(300.0f, 1);
    EXPECT_GT(plain, 0.25);
    EXPECT_LT(faded, plain * 0.5);
    const std::vector<Rgba8> far = shoot(480.0f);
    gpu::test::expectMatchesGolden("trail_fountains_far.png", far, kTrailShotW, kTrailShotH, 2);
}

}  // namespace
}  // namespace datagen
