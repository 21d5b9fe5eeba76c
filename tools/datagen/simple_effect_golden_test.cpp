// Simple effects of the default data drawn through the primitive system with the generated
// shader data, played on the headless device and compared with golden images: the four entries
// of the simple-effect list over the 10 x 10 vertex grid (billboards, polygons, size
// billboards, faded billboards), and a row of faded billboards running away from the camera.
#include <gtest/gtest.h>

#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/simple_effect_scene.h"

namespace datagen {
namespace {

constexpr uint32_t kSimpleShotW = 320;
constexpr uint32_t kSimpleShotH = 240;

class SimpleEffectGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mScene.start(&error)) << error;
    }
    test::SimpleEffectScene mScene{kSimpleShotW, kSimpleShotH};
};

TEST_F(SimpleEffectGolden, EntriesOnTheGridMatchTheGoldenImage) {
    // Four copies of the grid side by side, one entry each, seen from above and in front.
    const float x[4] = {165.0f, 55.0f, -55.0f, -165.0f};  // entry 0 on the left of the picture
    for (uint32_t e = 0; e < kEffectSimpleEntries; ++e) mScene.addUnit(e, mScene.grid(), {x[e], 0.0f, 0.0f, 0.0f});
    for (uint32_t f = 0; f < 4; ++f) mScene.moveUnits();
    mScene.setCamera({0.0f, 230.0f, -300.0f, 0.0f}, {0.0f, 0.0f, 10.0f, 0.0f});
    const std::vector<gpu::Rgba8> empty = mScene.frame();
    EXPECT_EQ(mScene.render().getPlaybackStats().rejected, 0u);
    gpu::test::expectMatchesGolden("simple_effect_grid.png", empty, kSimpleShotW, kSimpleShotH, 2);
}

TEST_F(SimpleEffectGolden, RowFadingWithDistanceMatchesTheGoldenImage) {
    // 55 billboards every 12 units along +z from the camera: the nearest inside the near-out
    // distance are missing, then they fade in, stay full, and fade out towards the far-out
    // distance, beyond which none is drawn.
    std::vector<JxVector3> row;
    for (uint32_t i = 0; i < 55; ++i) row.push_back({0.0f, 0.0f, 12.0f * float(i), 0.0f});
    mScene.addUnit(3, mScene.makeVertices(row), {0.0f, 0.0f, 0.0f, 0.0f});
    mScene.setCamera({40.0f, 30.0f, -30.0f, 0.0f}, {0.0f, 0.0f, 200.0f, 0.0f});
    const std::vector<gpu::Rgba8> pixels = mScene.frame();
    gpu::test::expectMatchesGolden("simple_effect_fade_row.png", pixels, kSimpleShotW, kSimpleShotH, 2);
}

}  // namespace
}  // namespace datagen
