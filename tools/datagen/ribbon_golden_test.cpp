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
#include "tools/datagen/showcase_golden_test_support.h"
#include "tools/datagen/particle_showcase_data.h"
#include "tools/datagen/ribbon_showcase_data.h"
#include "tools/datagen/trail_showcase_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;

using test::kShowcaseShotH;
using test::kShowcaseShotW;
constexpr const char* kRibbonFormatList = "effect\\list\\ribbon_format";

class RibbonGolden : public test::ShowcaseGolden<> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startShowcase(
            {&generateParticleShowcaseData, &generateTrailShowcaseData, &generateRibbonShowcaseData}));
        startGpuParticles(1u << 20, 1u << 18, 1u << 16, 1u << 14, true);
    }
    // The list `path` and an effect playing it.
    bool load(const char* path) {
        mList = loadList(path);
        mOwner = start(mList);
        return mOwner != nullptr;
    }
    static void run(uEffect& owner, int frames) {
        for (int f = 0; f < frames; ++f) effecttest::runFrame(&owner);
    }

    rEffectList* mList = nullptr;
};

TEST_F(RibbonGolden, TheShowcaseFromTheViewersCamera) {
    ASSERT_TRUE(load(kRibbonShowcaseList));
    run(*mOwner, 90);
    uint32_t ribbons = 0;
    for (cParticleManager* g = mOwner->getGenerators(); g; g = g->mpNext) ribbons += g->getParticleCount();
    EXPECT_GT(ribbons, 16u);
    const std::vector<Rgba8> pixels = shoot(*mOwner);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    std::unique_ptr<uEffect> again = start(mList);
    ASSERT_NE(again, nullptr);
    run(*again, 90);
    EXPECT_TRUE(same(pixels, shoot(*again)));
    gpu::test::expectMatchesGolden("ribbon_showcase.png", pixels, kShowcaseShotW, kShowcaseShotH, 2);
}

TEST_F(RibbonGolden, EachVertexFormatAlone) {
    // The background alone: what every fountain must brighten.
    const uint64_t background = uint64_t(kShowcaseShotW) * kShowcaseShotH * (12 + 14 + 26);
    for (const uint8_t format : {8, 32, 1, 12, 15, 19, 24, 26, 36, 39, 43, 48}) {
        SCOPED_TRACE(int(format));
        mList = keep(effecttest::loadList(buildRibbonFormatList(format), kRibbonFormatList));
        ASSERT_NE(mList, nullptr);
        mOwner = start(mList);
        ASSERT_NE(mOwner, nullptr);
        ASSERT_NE(mOwner->getGenerators(), nullptr);
        EXPECT_EQ(mOwner->getGenerators()->mVertexFormat, format);
        run(*mOwner, 60);
        const std::vector<Rgba8> pixels = shoot(*mOwner);
        EXPECT_GT(brightness(pixels), background + 20000);
        gpu::test::expectMatchesGolden("ribbon_format_" + std::to_string(format) + ".png", pixels, kShowcaseShotW,
                                       kShowcaseShotH, 2);
    }
}

}  // namespace
}  // namespace datagen
