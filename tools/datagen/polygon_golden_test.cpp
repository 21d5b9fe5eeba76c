// The polygon showcase list played by an effect on the headless device with the generated shader
// data and its checker texture, compared with a golden image: both fountains of spinning cards
// from the viewer's camera (the right one cut into cells and faded a little by its distance).
// The same frames draw the same picture twice. Likewise the axis-polygon rows (plain on the left,
// faded on the right) and the lite-polygon column.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_polygon.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/polygon_showcase_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;

// A quarter of the viewer's 1280 x 768.
constexpr uint32_t kPolygonShotW = 320;
constexpr uint32_t kPolygonShotH = 192;

class PolygonGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error, {&generatePolygonShowcaseData})) << error;
        ASSERT_TRUE(mEngine.startSystems(kPolygonShotW, kPolygonShotH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mPrimitives = &mEngine.startPrimitives();
        mEngine.render().setFramePasses(false);
        mEffects.setTempBuffSize(0x10000);
        for (const char* path : {kPolygonShowcaseList, kPolygonAxesList, kPolygonLiteList}) {
            cResource* r = sResource::getInstance()->getResource(&rEffectList::DTI, path, sResource::kLoadNow);
            ASSERT_NE(r, nullptr) << path;
            mLists.push_back(static_cast<rEffectList*>(r));
        }
        mList = mLists[0];
        mOwner = start();
        ASSERT_NE(mOwner, nullptr);
    }
    void TearDown() override {
        mOwner.reset();
        for (rEffectList* l : mLists) l->release();
    }
    std::unique_ptr<uEffect> start(rEffectList* list = nullptr) {
        auto o = std::make_unique<uEffect>();
        o->setStateNibble(4, 8);
        o->setStateNibble(8, 2);
        o->setState(cUnit::kStateActive);
        o->startAt(list ? list : mList, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        return o->isReady() ? std::move(o) : nullptr;
    }
    // `frames` frames of the list of index `which` twice; the picture, checked to be drawn alike
    // both times, with `minimum` cards live.
    std::vector<Rgba8> playTwice(uint32_t which, int frames, uint32_t minimum) {
        std::vector<Rgba8> pictures[2];
        for (std::vector<Rgba8>& picture : pictures) {
            std::unique_ptr<uEffect> owner = start(mLists[which]);
            EXPECT_NE(owner, nullptr);
            if (!owner) return {};
            for (int f = 0; f < frames; ++f) effecttest::runFrame(owner.get());
            uint32_t cards = 0;
            for (cParticleManager* g = owner->getGenerators(); g; g = g->mpNext) cards += g->getParticleCount();
            EXPECT_GE(cards, minimum);
            picture = shoot(*owner);
        }
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        EXPECT_TRUE(std::equal(pictures[0].begin(), pictures[0].end(), pictures[1].begin(),
                               [](const Rgba8& a, const Rgba8& b) {
                                   return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
                               }));
        return pictures[0];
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
        setPerspectiveFovRH(proj, 1.0f, 2000.0f, 0.8f, float(kPolygonShotW) / float(kPolygonShotH));
        mEngine.frame([&](cDraw& d) {
            d.setRenderTarget(mEngine.render().getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            d.setCamera(view, proj, JxRect{0, 0, int32_t(kPolygonShotW), int32_t(kPolygonShotH)}, 0.0f);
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
        EXPECT_EQ(w, kPolygonShotW);
        EXPECT_EQ(h, kPolygonShotH);
        return pixels;
    }

    // Summed brightness of one half of a picture.
    static uint64_t brightness(const std::vector<Rgba8>& pixels, int half) {
        uint64_t sum = 0;
        const uint32_t from = half == 1 ? kPolygonShotW / 2 : 0, to = half == 0 ? kPolygonShotW / 2 : kPolygonShotW;
        for (uint32_t y = 0; y < kPolygonShotH; ++y)
            for (uint32_t x = from; x < to; ++x) {
                const Rgba8& p = pixels[size_t(y) * kPolygonShotW + x];
                sum += uint32_t(p.r) + p.g + p.b;
            }
        return sum;
    }

    test::DefaultDataEngine mEngine;
    sEffect mEffects;
    sPrimitive* mPrimitives = nullptr;
    std::vector<rEffectList*> mLists;
    rEffectList* mList = nullptr;
    std::unique_ptr<uEffect> mOwner;
};

TEST_F(PolygonGolden, FountainsOfCardsFromTheViewersCamera) {
    for (int f = 0; f < 120; ++f) effecttest::runFrame(mOwner.get());
    uint32_t cards = 0;
    for (cParticleManager* g = mOwner->getGenerators(); g; g = g->mpNext) cards += g->getParticleCount();
    EXPECT_GT(cards, 8u);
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
    gpu::test::expectMatchesGolden("polygon_fountains.png", pixels, kPolygonShotW, kPolygonShotH, 2);
}

// Two rows of cards along the bottom, each card narrowing from a wide bar through a sliver to its
// mirror image as it drifts out; the right row (the faded format) a little dimmer.
TEST_F(PolygonGolden, RowsOfAxisScaledCardsFromTheViewersCamera) {
    const std::vector<Rgba8> pixels = playTwice(1, 150, 14);
    ASSERT_FALSE(pixels.empty());
    const std::vector<Rgba8> empty = shoot(*mOwner, 2);  // the background alone
    EXPECT_GT(brightness(pixels, 0), brightness(empty, 0) * 21 / 20);
    EXPECT_GT(brightness(pixels, 1), brightness(empty, 1) * 21 / 20);
    gpu::test::expectMatchesGolden("polygon_axis_rows.png", pixels, kPolygonShotW, kPolygonShotH, 2);
}

// A column of spinning lite cards rising from the bottom middle, each its own size and tint.
TEST_F(PolygonGolden, AColumnOfLiteCardsFromTheViewersCamera) {
    const std::vector<Rgba8> pixels = playTwice(2, 150, 8);
    ASSERT_FALSE(pixels.empty());
    gpu::test::expectMatchesGolden("polygon_lite_column.png", pixels, kPolygonShotW, kPolygonShotH, 2);
}

}  // namespace
}  // namespace datagen
