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
#include "tools/datagen/showcase_golden_test_support.h"
#include "tools/datagen/trail_showcase_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;

using test::kShowcaseShotH;
using test::kShowcaseShotW;

class TrailGolden : public test::ShowcaseGolden<> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startShowcase({&generateTrailShowcaseData}));
        mOwner = start(loadList(kTrailShowcaseList));
        ASSERT_NE(mOwner, nullptr);
    }

    void run(uint32_t frames) {
        for (uint32_t f = 0; f < frames; ++f) effecttest::runFrame(mOwner.get());
    }

    // The picture from (0, 70, -distance) toward (0, 55, 0); with `only` set, of that entry's
    // fountain alone.
    std::vector<Rgba8> shoot(float distance, int only = -1) {
        mDistance = distance;
        return ShowcaseGolden::shoot(*mOwner, only);
    }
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
    gpu::test::expectMatchesGolden("trail_fountains.png", pixels, kShowcaseShotW, kShowcaseShotH, 2);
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
    gpu::test::expectMatchesGolden("trail_fountains_far.png", far, kShowcaseShotW, kShowcaseShotH, 2);
}

}  // namespace
}  // namespace datagen
