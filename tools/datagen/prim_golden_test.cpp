// The prim-model showcase list played by an effect on the headless device with the generated
// shader data, the polygon showcase's checker and the billboard sheet: each mesh alone from the
// viewer's camera against its golden image (one a model format: the annulus, the textured
// cylinder, the view-faded cone drawn with the distance fade, the partial arc, the dome, the
// textured band, the planar-mapped wedge, the plain and the textured panels), and the same
// frames drawing the same picture twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_prim_model.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/showcase_golden_test_support.h"
#include "tools/datagen/particle_showcase_data.h"
#include "tools/datagen/polygon_showcase_data.h"
#include "tools/datagen/prim_showcase_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;
using PM = cParticleGeneratorPrimModel;

using test::kShowcaseShotH;
using test::kShowcaseShotW;

class PrimGolden : public test::ShowcaseGolden<> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startShowcase(
            {&generateParticleShowcaseData, &generatePolygonShowcaseData, &generatePrimShowcaseData}));
        mBackground[0] = 10.0f, mBackground[1] = 12.0f, mBackground[2] = 22.0f;
        mList = loadList(kPrimShowcaseList);
        mOwner = start(mList);
        ASSERT_NE(mOwner, nullptr);
    }

    rEffectList* mList = nullptr;
};

TEST_F(PrimGolden, EachMeshFromTheViewersCamera) {
    const struct {
        uint32_t entry;
        uint8_t vertexFormat, modelFormat;
        const char* golden;
    } shots[] = {
        {kPrimEntryAnnulus, PM::kFormatModels, 0, "prim_annulus.png"},
        {kPrimEntryCylinder, PM::kFormatModels, 1, "prim_cylinder.png"},
        {kPrimEntryCone, PM::kFormatModelsFaded, 0, "prim_cone_faded.png"},
        {kPrimEntryArc, PM::kFormatModels, 0, "prim_arc.png"},
        {kPrimEntryDome, PM::kFormatModels, 2, "prim_dome.png"},
        {kPrimEntryBand, PM::kFormatModels, 3, "prim_band.png"},
        {kPrimEntryWedge, PM::kFormatModels, 3, "prim_wedge.png"},
        {kPrimEntryPanels, PM::kFormatModels, 4, "prim_panels.png"},
        {kPrimEntryTexturedPanel, PM::kFormatModels, 5, "prim_panel_textured.png"},
    };
    for (int f = 0; f < 90; ++f) effecttest::runFrame(mOwner.get());
    const std::vector<Rgba8> empty = shoot(*mOwner, int(kPrimEntryCount));
    for (const auto& s : shots) {
        SCOPED_TRACE(s.golden);
        auto* g = dynamic_cast<PM*>(entry(*mOwner, s.entry));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mVertexFormat, s.vertexFormat);
        EXPECT_EQ(g->mModelFormat, s.modelFormat);
        EXPECT_EQ(g->getParticleCount(), 1u);
        const std::vector<Rgba8> pixels = shoot(*mOwner, int(s.entry));
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        EXPECT_GT(brighter(pixels, empty), 150u);
        gpu::test::expectMatchesGolden(s.golden, pixels, kShowcaseShotW, kShowcaseShotH, 2);
    }
}

TEST_F(PrimGolden, ASecondEffectDrawsTheSamePictureAtTheSameFrame) {
    for (int f = 0; f < 140; ++f) effecttest::runFrame(mOwner.get());
    const std::vector<Rgba8> pixels = shoot(*mOwner);
    std::unique_ptr<uEffect> again = start(mList);
    ASSERT_NE(again, nullptr);
    for (int f = 0; f < 140; ++f) effecttest::runFrame(again.get());
    EXPECT_TRUE(same(pixels, shoot(*again)));
    // A frame later the picture has moved on.
    effecttest::runFrame(again.get());
    EXPECT_FALSE(same(pixels, shoot(*again)));
}

}  // namespace
}  // namespace datagen
