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
#include "tools/datagen/showcase_golden_test_support.h"
#include "tools/datagen/particle_showcase_data.h"
#include "tools/datagen/strip_showcase_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;

using test::kShowcaseShotH;
using test::kShowcaseShotW;

class StripGolden : public test::ShowcaseGolden<> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startShowcase({&generateParticleShowcaseData, &generateStripShowcaseData}));
        mList = loadList(kStripShowcaseList);
        mOwner = start(mList);
        ASSERT_NE(mOwner, nullptr);
    }

    rEffectList* mList = nullptr;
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
    std::unique_ptr<uEffect> again = start(mList);
    ASSERT_NE(again, nullptr);
    for (int f = 0; f < 120; ++f) effecttest::runFrame(again.get());
    const std::vector<Rgba8> twice = shoot(*again);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), twice.begin(), [](const Rgba8& a, const Rgba8& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    }));
    gpu::test::expectMatchesGolden("strip_showcase.png", pixels, kShowcaseShotW, kShowcaseShotH, 2);
}

}  // namespace
}  // namespace datagen
