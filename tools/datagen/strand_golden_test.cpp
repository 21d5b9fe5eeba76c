// Strand-shaped particles drawn through the primitive system with the generated shader data,
// played on the headless device and compared with a golden image: a banner cloth of 16 x 12
// points carrying the numbered sheet, hung from a pole and stepped 120 frames under a side force
// (its middle columns take less of the force than its edges, so it bows), and a helix of strip
// billboards (one between each pair of points) fading from orange at its foot to blue at its top.
// The cloth is lit: shaded by its normals under the device's key light.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/effect/particle_quad_kind.h"
#include "engine/effect/particle_strand.h"
#include "engine/effect/particle_strand_draw.h"
#include "engine/render/primitive_blend.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/effect_resource_data.h"

namespace datagen {
namespace strand_golden {
namespace {

using gpu::Rgba8;

constexpr uint32_t kW = 320;
constexpr uint32_t kH = 240;
constexpr uint32_t kScenePass = 16;
constexpr uint32_t kOpaqueMode = 11;
constexpr uint32_t kAlphaMode = 1;
constexpr uint32_t kColumns = 16;
constexpr uint32_t kRows = 12;

JxVector3 v3(float x, float y, float z) { return {x, y, z, 0.0f}; }

class StrandCameraLink : public sPrimitive::Link {
public:
    const float* getViewMatrix(const cDraw&) override { return &view.m[0][0]; }
    JxMatrix44 view = JxMatrix44::identity();
};

// The banner after `steps` frames: world points column by column (point (i, j) at i x rows + j).
std::vector<JxVector3> bannerPoints(uint32_t steps) {
    particletest::QuadTestGenerator g;
    g.mForce = v3(0.01f, 0.0f, 0.05f);
    StrandParams p;
    std::memset(&p, 0, sizeof(p));
    p.flags = StrandParams::kForce;
    p.warmUpSteps = 8;
    p.directionWord = 3;  // hanging along -Y
    p.length[0] = 3.0f;
    p.accel[0] = 0.02f;
    p.retention[0] = 0.92f;
    p.stiffness[0] = 0.4f;
    p.forceScale[0] = 1.0f;
    p.forceFalloff[0] = 0.6f;
    p.elasticMaxFactor = 1.0f;
    p.growthDecay = 1.0f;
    std::vector<uint8_t> memory(Strand::clothBytes(kColumns, kRows) + 16, 0);
    auto* s = reinterpret_cast<Strand*>(memory.data() + ((16 - reinterpret_cast<uintptr_t>(memory.data()) % 16) % 16));
    s->flags = Strand::makeFlags(STRAND_CLOTH, kRows, 0);
    s->setUpCloth(kColumns, 0.9f, 0, 0.0f, 1);
    const ClothAnchorLine line{v3(-2.5f, 0, 0), v3(2.5f, 0, 0), v3(1, 0, 0), v3(0, 0, 0)};
    const JxVector3 pole = v3(-0.8f, 1.6f, 0.0f);
    s->placeClothAnchors(pole, line);
    g.initStrand(s, &p, v3(0, 0, 0), v3(0, 0, 1), 0);
    for (uint32_t f = 0; f < steps; ++f) {
        s->moveClothAnchors(pole, line, false);
        g.stepStrand(s, &p, v3(0, 0, 0), v3(0, 0, 1), 0);
    }
    std::vector<JxVector3> out;
    for (uint32_t i = 0; i < kColumns; ++i)
        for (uint32_t j = 0; j < kRows; ++j) {
            const JxVector3 a = s->columnAnchor(i), q = s->columnPositions(i)[j];
            out.push_back(v3(a.x + q.x, a.y + q.y, a.z + q.z));
        }
    return out;
}

class StrandGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error)) << error;
        DataSet set(mEngine.dir().path());
        ASSERT_TRUE(generateEffectResourceData(set)) << set.error();
        ASSERT_TRUE(mEngine.startSystems(kW, kH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mSpot = mEngine.loadTexture("effect\\texture\\adhesion_spot");
        mSheet = mEngine.loadTexture("effect\\texture\\numbered_4x4");
        ASSERT_NE(mSpot, nullptr);
        ASSERT_NE(mSheet, nullptr);
        mPrimitives = &mEngine.startPrimitives();
        setLookAtRH(mLink.view, JxVector3{5.0f, 1.0f, 8.0f, 0}, JxVector3{0.6f, -0.6f, 0, 0}, JxVector3{0, 1, 0, 0});
        mPrimitives->setLink(&mLink);
        mEngine.render().setFramePasses(false);
    }
    void TearDown() override {
        if (mPrimitives) mPrimitives->setLink(nullptr);
    }

    std::vector<Rgba8> frame(bool cloth, bool strip) {
        const std::vector<JxVector3> banner = bannerPoints(120);
        mEngine.frame([&](cDraw& d) {
            d.setRenderTarget(mEngine.render().getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            JxMatrix44 proj;
            setPerspectiveFovRH(proj, 0.5f, 100.0f, 0.75f, float(kW) / float(kH));
            d.setCamera(mLink.view, proj, JxRect{0, 0, int32_t(kW), int32_t(kH)}, 0.0f);
            const float background[4] = {20.0f / 255, 24.0f / 255, 36.0f / 255, 1.0f};
            d.clear(1, background, 1.0f, 0);
            ASSERT_EQ(mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1), 0);
            cPrim* batch = mPrimitives->beginPrim(d, kScenePass, 0);
            ASSERT_NE(batch, nullptr);
            particletest::ParticleRecord record;
            Particle* particle = record.get();
            StrandDrawFields& f = *strandDrawFields(particle);
            if (cloth) {
                std::vector<JxVector3> scratch(banner.size() * 4);
                std::memcpy(scratch.data(), banner.data(), banner.size() * sizeof(JxVector3));
                // Flag bit 0: a lit shader kind, so the device shades the grid by its normals.
                f.key = {makePrimHeader(0, kOpaqueMode, 0), 0x1};
                f.columns = kColumns;
                f.rows = kRows;
                f.patternSign = 1.0f;
                particle->mSizeFixed[0] = particle->mSizeFixed[1] = 0x100;
                batch->setTextures(mSheet, nullptr, nullptr, nullptr);
                particle->writePolygonVertices(batch, scratch.data(), nullptr,
                                               ClothDrawInfo{0xFFFFFFFFu, 0x7FFF, 0, 1.0f, 256, 1});
            }
            if (strip) {
                std::vector<JxVector3> helix;
                for (uint32_t k = 0; k < 28; ++k) {
                    const float t = 0.45f * float(k);
                    helix.push_back(v3(3.4f + 0.9f * std::cos(t), -2.6f + 0.17f * float(k), 0.9f * std::sin(t)));
                }
                particle->word0 = makePrimHeader(0, kAlphaMode, 0);
                particle->word1 = 0;
                stripFields(particle)->subdivision = 1;
                particle->shapeWord = 1u << 24;  // fade type 1 from the first point
                StripDrawInfo info{};
                info.scale = 0.0022f;
                info.startColor = 0xFFFF9020u;  // orange (0xAARRGGBB)
                info.endColor = 0xFF2070FFu;    // blue
                info.size = 0x100;
                info.priority = 0x7FFF;
                const uint16_t rect[4] = {0, 0, 64, 64};
                batch->setTextures(mSpot, nullptr, nullptr, nullptr);
                particle->writeStripBillboards(batch, helix.data(), uint32_t(helix.size()), rect, info);
            }
            ASSERT_EQ(mPrimitives->finishUnitDraw(&d, nullptr, 0), 0);
        });
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        return pixels;
    }

    test::DefaultDataEngine mEngine;
    StrandCameraLink mLink;
    sPrimitive* mPrimitives = nullptr;
    rTexture* mSpot = nullptr;
    rTexture* mSheet = nullptr;
};

uint32_t changedPixels(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b, uint32_t x0, uint32_t x1) {
    uint32_t n = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = x0; x < x1; ++x) n += !(a[y * kW + x] == b[y * kW + x]);
    return n;
}

TEST_F(StrandGolden, BannerClothAndHelixStripMatchTheGoldenImage) {
    const std::vector<Rgba8> empty = frame(false, false);
    const std::vector<Rgba8> cloth = frame(true, false);
    const std::vector<Rgba8> both = frame(true, true);
    ASSERT_EQ(both.size(), size_t(kW) * kH);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    // The banner covers a good part of the left of the picture, the helix the right.
    EXPECT_GT(changedPixels(empty, cloth, 0, kW / 2), 4000u);
    EXPECT_GT(changedPixels(cloth, both, kW / 2, kW), 300u);
    EXPECT_EQ(changedPixels(cloth, both, 0, kW / 4), 0u);
    gpu::test::expectMatchesGolden("strand_banner_helix.png", both, kW, kH, 2);
}

}  // namespace
}  // namespace strand_golden
}  // namespace datagen
