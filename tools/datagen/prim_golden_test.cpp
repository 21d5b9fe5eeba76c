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
#include "tools/datagen/particle_showcase_data.h"
#include "tools/datagen/polygon_showcase_data.h"
#include "tools/datagen/prim_showcase_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;
using PM = cParticleGeneratorPrimModel;

// A quarter of the viewer's 1280 x 768.
constexpr uint32_t kPrimShotW = 320;
constexpr uint32_t kPrimShotH = 192;

class PrimGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error, {&generateParticleShowcaseData, &generatePolygonShowcaseData,
                                              &generatePrimShowcaseData}))
            << error;
        ASSERT_TRUE(mEngine.startSystems(kPrimShotW, kPrimShotH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mPrimitives = &mEngine.startPrimitives();
        mEngine.render().setFramePasses(false);
        mEffects.setTempBuffSize(0x10000);
        cResource* r = sResource::getInstance()->getResource(&rEffectList::DTI, kPrimShowcaseList, sResource::kLoadNow);
        ASSERT_NE(r, nullptr);
        mList = static_cast<rEffectList*>(r);
        mOwner = start();
        ASSERT_NE(mOwner, nullptr);
    }
    void TearDown() override {
        mOwner.reset();
        if (mList) mList->release();
    }
    std::unique_ptr<uEffect> start() {
        auto o = std::make_unique<uEffect>();
        o->setStateNibble(4, 8);
        o->setStateNibble(8, 2);
        o->setState(cUnit::kStateActive);
        o->startAt(mList, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        return o->isReady() ? std::move(o) : nullptr;
    }

    // The picture from (0, 70, -300) toward (0, 55, 0), as the viewer's camera sees it; with
    // `only` set, of that entry alone (an entry past the last: none).
    std::vector<Rgba8> shoot(uEffect& owner, int only = -1) {
        uint32_t index = 0;
        std::vector<uint8_t> masks;
        for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext, ++index) {
            masks.push_back(g->mViewMask);
            if (only >= 0 && index != uint32_t(only)) g->mViewMask = 0;
        }
        JxMatrix44 view, proj;
        setLookAtRH(view, JxVector3{0.0f, 70.0f, -300.0f, 0}, JxVector3{0, 55.0f, 0, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(proj, 1.0f, 2000.0f, 0.8f, float(kPrimShotW) / float(kPrimShotH));
        sRender& render = mEngine.render();
        render.setRecordFunction([&](sRender& rs, uint32_t phase) {
            if (phase != 1) return;
            cDraw& d = rs.mDraw;
            d.setRenderTarget(render.getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            d.setCamera(view, proj, JxRect{0, 0, int32_t(kPrimShotW), int32_t(kPrimShotH)}, 0.0f);
            const float background[4] = {10.0f / 255, 12.0f / 255, 22.0f / 255, 1.0f};
            d.clear(1, background, 1.0f, 0);
            ASSERT_EQ(mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1), 0);
            owner.draw(&d);
            ASSERT_EQ(mPrimitives->finishUnitDraw(&d, nullptr, 0), 0);
        });
        render.beginFrame();
        mPrimitives->beginFrameFor(1);
        render.recordFrame();
        render.present();
        render.setRecordFunction(nullptr);
        index = 0;
        for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext, ++index) g->mViewMask = masks[index];
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kPrimShotW);
        EXPECT_EQ(h, kPrimShotH);
        return pixels;
    }

    // Pixels at least 8 levels brighter in some channel than in `base`.
    static uint32_t brighter(const std::vector<Rgba8>& pixels, const std::vector<Rgba8>& base) {
        uint32_t n = 0;
        for (size_t i = 0; i < pixels.size() && i < base.size(); ++i)
            n += pixels[i].r >= base[i].r + 8 || pixels[i].g >= base[i].g + 8 || pixels[i].b >= base[i].b + 8;
        return n;
    }
    static bool same(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Rgba8& x, const Rgba8& y) {
                   return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
               });
    }
    cParticleManager* entry(uEffect& owner, uint32_t i) {
        cParticleManager* g = owner.getGenerators();
        for (uint32_t k = 0; g && k < i; ++k) g = g->mpNext;
        return g;
    }

    test::DefaultDataEngine mEngine;
    sEffect mEffects;
    sPrimitive* mPrimitives = nullptr;
    rEffectList* mList = nullptr;
    std::unique_ptr<uEffect> mOwner;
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
        gpu::test::expectMatchesGolden(s.golden, pixels, kPrimShotW, kPrimShotH, 2);
    }
}

TEST_F(PrimGolden, ASecondEffectDrawsTheSamePictureAtTheSameFrame) {
    for (int f = 0; f < 140; ++f) effecttest::runFrame(mOwner.get());
    const std::vector<Rgba8> pixels = shoot(*mOwner);
    std::unique_ptr<uEffect> again = start();
    ASSERT_NE(again, nullptr);
    for (int f = 0; f < 140; ++f) effecttest::runFrame(again.get());
    EXPECT_TRUE(same(pixels, shoot(*again)));
    // A frame later the picture has moved on.
    effecttest::runFrame(again.get());
    EXPECT_FALSE(same(pixels, shoot(*again)));
}

}  // namespace
}  // namespace datagen
