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
#include "tools/datagen/showcase_golden_test_support.h"
#include "tools/datagen/polygon_showcase_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;

using test::kShowcaseShotH;
using test::kShowcaseShotW;

class PolygonGolden : public test::ShowcaseGolden<> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startShowcase({&generatePolygonShowcaseData}));
        for (const char* path : {kPolygonShowcaseList, kPolygonAxesList, kPolygonLiteList})
            ASSERT_NE(loadList(path), nullptr);
        mOwner = start(mLists[0]);
        ASSERT_NE(mOwner, nullptr);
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
        EXPECT_TRUE(same(pictures[0], pictures[1]));
        return pictures[0];
    }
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
    std::unique_ptr<uEffect> again = start(mLists[0]);
    ASSERT_NE(again, nullptr);
    for (int f = 0; f < 120; ++f) effecttest::runFrame(again.get());
    const std::vector<Rgba8> twice = shoot(*again);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), twice.begin(), [](const Rgba8& a, const Rgba8& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    }));
    gpu::test::expectMatchesGolden("polygon_fountains.png", pixels, kShowcaseShotW, kShowcaseShotH, 2);
}

// Two rows of cards along the bottom, each card narrowing from a wide bar through a sliver to its
// mirror image as it drifts out; the right row (the faded format) a little dimmer.
TEST_F(PolygonGolden, RowsOfAxisScaledCardsFromTheViewersCamera) {
    const std::vector<Rgba8> pixels = playTwice(1, 150, 14);
    ASSERT_FALSE(pixels.empty());
    const std::vector<Rgba8> empty = shoot(*mOwner, 2);  // the background alone
    EXPECT_GT(brightness(pixels, 0), brightness(empty, 0) * 21 / 20);
    EXPECT_GT(brightness(pixels, 1), brightness(empty, 1) * 21 / 20);
    gpu::test::expectMatchesGolden("polygon_axis_rows.png", pixels, kShowcaseShotW, kShowcaseShotH, 2);
}

// A column of spinning lite cards rising from the bottom middle, each its own size and tint.
TEST_F(PolygonGolden, AColumnOfLiteCardsFromTheViewersCamera) {
    const std::vector<Rgba8> pixels = playTwice(2, 150, 8);
    ASSERT_FALSE(pixels.empty());
    gpu::test::expectMatchesGolden("polygon_lite_column.png", pixels, kShowcaseShotW, kShowcaseShotH, 2);
}

}  // namespace
}  // namespace datagen
