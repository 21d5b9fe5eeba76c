// The light-shaft and point showcase list played by an effect on the headless device with the
// generated shader data and the billboard sheet, through the GPU particle system for its
// points: each generator alone from the viewer's camera against its golden image (the plain and
// the faded slice columns, the plain and the faded points), and the same frames drawing the same
// picture twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_light_shaft.h"
#include "engine/effect/particle_point.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/showcase_golden_test_support.h"
#include "tools/datagen/particle_showcase_data.h"
#include "tools/datagen/shaft_showcase_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;

using test::kShowcaseShotH;
using test::kShowcaseShotW;

class ShaftGolden : public test::ShowcaseGolden<> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startShowcase({&generateParticleShowcaseData, &generateShaftShowcaseData}));
        startGpuParticles(1u << 18, 1u << 16, 1u << 18, 1u << 16, true);
        mBackground[0] = 10.0f, mBackground[1] = 12.0f, mBackground[2] = 22.0f;
        mList = loadList(kShaftShowcaseList);
        mOwner = start(mList);
        ASSERT_NE(mOwner, nullptr);
    }

    rEffectList* mList = nullptr;
};

TEST_F(ShaftGolden, EachGeneratorFromTheViewersCamera) {
    const struct {
        uint32_t entry;
        uint8_t format;
        const char* golden;
    } shots[] = {
        {kShaftEntryPlain, cParticleGeneratorLightShaft::kFormatSlices, "shaft_columns.png"},
        {kShaftEntryFaded, cParticleGeneratorLightShaft::kFormatSlicesFaded, "shaft_columns_faded.png"},
        {kPointEntryPlain, cParticleGeneratorPoint::kFormatPoints, "gpu_points.png"},
        {kPointEntryFaded, cParticleGeneratorPoint::kFormatPointsFaded, "gpu_points_faded.png"},
    };
    for (int f = 0; f < 120; ++f) effecttest::runFrame(mOwner.get());
    const std::vector<Rgba8> empty = shoot(*mOwner, 4);
    for (const auto& s : shots) {
        SCOPED_TRACE(s.golden);
        cParticleManager* g = entry(*mOwner, s.entry);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mVertexFormat, s.format);
        EXPECT_GT(g->getParticleCount(), 1u);
        const std::vector<Rgba8> pixels = shoot(*mOwner, int(s.entry));
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        EXPECT_GT(brighter(pixels, empty), 150u);
        gpu::test::expectMatchesGolden(s.golden, pixels, kShowcaseShotW, kShowcaseShotH, 2);
    }
}

TEST_F(ShaftGolden, ASecondEffectDrawsTheSamePictureAtTheSameFrame) {
    for (int f = 0; f < 90; ++f) effecttest::runFrame(mOwner.get());
    const std::vector<Rgba8> pixels = shoot(*mOwner);
    std::unique_ptr<uEffect> again = start(mList);
    ASSERT_NE(again, nullptr);
    for (int f = 0; f < 90; ++f) effecttest::runFrame(again.get());
    EXPECT_TRUE(same(pixels, shoot(*again)));
    // A frame later the picture has moved on.
    effecttest::runFrame(again.get());
    EXPECT_FALSE(same(pixels, shoot(*again)));
}

}  // namespace
}  // namespace datagen
