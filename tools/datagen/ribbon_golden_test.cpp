// The ribbon showcase list played by an effect on the headless device with the generated shader
// data and the showcase textures, compared with golden images from the viewer's camera: the
// whole showcase (polygon strips in formats 8 and 32, polylines in 12 and 36), and one fountain
// of every vertex format alone. The same frames draw the same picture twice.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/gpu_particle.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/particle_showcase_data.h"
#include "tools/datagen/ribbon_showcase_data.h"
#include "tools/datagen/trail_showcase_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;

// A quarter of the viewer's 1280 x 768.
constexpr uint32_t kRibbonShotW = 320;
constexpr uint32_t kRibbonShotH = 192;
constexpr const char* kRibbonFormatList = "effect\\list\\ribbon_format";

class RibbonGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error, {&generateParticleShowcaseData, &generateTrailShowcaseData,
                                              &generateRibbonShowcaseData}))
            << error;
        ASSERT_TRUE(mEngine.startSystems(kRibbonShotW, kRibbonShotH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mPrimitives = &mEngine.startPrimitives();
        mEngine.render().setFramePasses(false);
        mEffects.setTempBuffSize(0x10000);
        mGpu.requestBufferSizes(1u << 20, 1u << 18, 1u << 16, 1u << 14);
        mGpu.endFrame();
    }
    void TearDown() override {
        mOwner.reset();
        if (mList) mList->release();
    }
    bool load(const char* path) {
        cResource* r = sResource::getInstance()->getResource(&rEffectList::DTI, path, sResource::kLoadNow);
        if (!r) return false;
        if (mList) mList->release();
        mList = static_cast<rEffectList*>(r);
        mOwner = start();
        return mOwner != nullptr;
    }
    std::unique_ptr<uEffect> start() {
        auto o = std::make_unique<uEffect>();
        o->setStateNibble(4, 8);
        o->setStateNibble(8, 2);
        o->setState(cUnit::kStateActive);
        o->startAt(mList, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        return o->isReady() ? std::move(o) : nullptr;
    }
    void run(uEffect& owner, int frames) {
        for (int f = 0; f < frames; ++f) effecttest::runFrame(&owner);
    }

    // The picture from (0, 70, -300) toward (0, 55, 0), as the viewer's camera sees it.
    std::vector<Rgba8> shoot(uEffect& owner) {
        JxMatrix44 view, proj;
        setLookAtRH(view, JxVector3{0.0f, 70.0f, -300.0f, 0}, JxVector3{0, 55.0f, 0, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(proj, 1.0f, 2000.0f, 0.8f, float(kRibbonShotW) / float(kRibbonShotH));
        mGpu.beginFrame();
        mEngine.frame([&](cDraw& d) {
            d.setRenderTarget(mEngine.render().getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            d.setCamera(view, proj, JxRect{0, 0, int32_t(kRibbonShotW), int32_t(kRibbonShotH)}, 0.0f);
            const float background[4] = {12.0f / 255, 14.0f / 255, 26.0f / 255, 1.0f};
            d.clear(1, background, 1.0f, 0);
            ASSERT_EQ(mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1), 0);
            owner.draw(&d);
            ASSERT_EQ(mPrimitives->finishUnitDraw(&d, nullptr, 0), 0);
        });
        mGpu.endFrame();
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kRibbonShotW);
        EXPECT_EQ(h, kRibbonShotH);
        return pixels;
    }

    static uint64_t brightness(const std::vector<Rgba8>& pixels) {
        uint64_t sum = 0;
        for (const Rgba8& p : pixels) sum += uint32_t(p.r) + p.g + p.b;
        return sum;
    }
    static bool same(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Rgba8& x, const Rgba8& y) {
                   return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
               });
    }

    test::DefaultDataEngine mEngine;
    sEffect mEffects;
    sGpuParticle mGpu;
    sPrimitive* mPrimitives = nullptr;
    rEffectList* mList = nullptr;
    std::unique_ptr<uEffect> mOwner;
};

TEST_F(RibbonGolden, TheShowcaseFromTheViewersCamera) {
    ASSERT_TRUE(load(kRibbonShowcaseList));
    run(*mOwner, 90);
    uint32_t ribbons = 0;
    for (cParticleManager* g = mOwner->getGenerators(); g; g = g->mpNext) ribbons += g->getParticleCount();
    EXPECT_GT(ribbons, 16u);
    const std::vector<Rgba8> pixels = shoot(*mOwner);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    std::unique_ptr<uEffect> again = start();
    ASSERT_NE(again, nullptr);
    run(*again, 90);
    EXPECT_TRUE(same(pixels, shoot(*again)));
    gpu::test::expectMatchesGolden("ribbon_showcase.png", pixels, kRibbonShotW, kRibbonShotH, 2);
}

TEST_F(RibbonGolden, EachVertexFormatAlone) {
    // The background alone: what every fountain must brighten.
    const uint64_t background = uint64_t(kRibbonShotW) * kRibbonShotH * (12 + 14 + 26);
    for (const uint8_t format : {8, 32, 1, 12, 15, 19, 24, 26, 36, 39, 43, 48}) {
        SCOPED_TRACE(int(format));
        rEffectList* list = effecttest::loadList(buildRibbonFormatList(format), kRibbonFormatList);
        ASSERT_NE(list, nullptr);
        if (mList) mList->release();
        mList = list;
        mOwner = start();
        ASSERT_NE(mOwner, nullptr);
        ASSERT_NE(mOwner->getGenerators(), nullptr);
        EXPECT_EQ(mOwner->getGenerators()->mVertexFormat, format);
        run(*mOwner, 60);
        const std::vector<Rgba8> pixels = shoot(*mOwner);
        EXPECT_GT(brightness(pixels), background + 20000);
        gpu::test::expectMatchesGolden("ribbon_format_" + std::to_string(format) + ".png", pixels, kRibbonShotW,
                                       kRibbonShotH, 2);
    }
}

}  // namespace
}  // namespace datagen
