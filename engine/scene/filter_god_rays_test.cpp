// The god-rays filter: the block's defaults, copy and targets per mode and quality, the
// setters' dirty flag, the light's strength (point fades, the view-direction factor), the
// smearing weights, a row of the recorded-pass table per mode with and without occlusion, and
// the mends (a quality past the size table makes no targets, a mode without its targets draws
// nothing).
#include "engine/scene/god_rays_params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/render_system.h"
#include "engine/scene/filter2_test_support.h"

namespace {

using filter2_test::PassFixture;
using P = uGodRaysFilter::Param;

TEST(GodRaysParam, DefaultsAndCopy) {
    P p;
    p.setDefaults();
    EXPECT_EQ(p.getMode(), 2u);
    EXPECT_EQ(p.getQuality(), 1u);
    EXPECT_EQ(p.getIterativeNum(), 3u);
    EXPECT_TRUE(p.hasFlag(P::kCutoff));
    EXPECT_FALSE(p.hasFlag(P::kUsePoint));
    EXPECT_FLOAT_EQ(p.mDecay, 0.9f);
    EXPECT_FLOAT_EQ(p.mEndZ, 20000.0f);
    EXPECT_FALSE(p.hasTargets());
    P a, b;
    a.setDefaults();
    b.setDefaults();
    auto* fake = reinterpret_cast<nDraw::Texture*>(uintptr_t(0x1000));
    a.mpBlur[3] = fake;
    b.mDecay = 0.5f;
    b.mpFinal = reinterpret_cast<nDraw::Texture*>(uintptr_t(0x2000));
    a.assign(b);
    EXPECT_EQ(a.mpBlur[3], fake);
    EXPECT_EQ(a.mpFinal, nullptr);
    EXPECT_FLOAT_EQ(a.mDecay, 0.5f);
    a.mpBlur[3] = nullptr;
}

class GodRaysPasses : public PassFixture {
protected:
    // A block with the targets of its settings.
    void build(P& p) {
        p.releaseTargets();
        p.createTargets(&mOwner);
    }
    uGodRaysFilter mOwner;
};

TEST_F(GodRaysPasses, TargetsPerModeAndQuality) {
    const JxPoint screen = sRender::getInstance()->getScreenSize();
    struct Case {
        uint32_t mode, quality;
        bool shadow, occlusion;
        uint32_t tempW, tempH, blur0W, blur0H, finalW;
    };
    const uint32_t W = uint32_t(screen.x), H = uint32_t(screen.y);
    const Case cases[] = {
        {0, 0, false, false, 1024, 1024, 1024, 512, W / 2},
        {0, 1, false, true, 1024, 512, 1024, 256, W / 2},
        {0, 2, false, false, 512, 256, 512, 128, W / 2},
        {1, 0, false, false, W >> 1, H >> 1, W >> 1, H >> 1, W},
        {1, 2, true, false, W >> 3, H >> 3, W >> 3, H >> 3, 2 * (W >> 3)},
        {2, 1, false, true, W >> 2, H >> 2, W >> 2, H >> 2, 2 * (W >> 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " quality " << c.quality);
        P p;
        p.setDefaults();
        p.mFlags = (p.mFlags & ~0xFFu) | c.mode | (c.quality << 4);
        p.setFlag(P::kUseShadow, c.shadow);
        p.setFlag(P::kUseOcclusionAlpha, c.occlusion);
        build(p);
        ASSERT_NE(p.mpTempTexture, nullptr);
        EXPECT_EQ(p.mpTempTexture->getWidth(), c.tempW);
        EXPECT_EQ(p.mpTempTexture->getHeight(), c.tempH);
        ASSERT_NE(p.mpBlur[0], nullptr);
        EXPECT_EQ(p.mpBlur[0]->getWidth(), c.blur0W);
        EXPECT_EQ(p.mpBlur[0]->getHeight(), c.blur0H);
        ASSERT_NE(p.mpFinal, nullptr);
        EXPECT_EQ(p.mpFinal->getWidth(), c.finalW);
        if (c.mode == 0) {
            for (uint32_t k = 0; k < 5; ++k) {
                ASSERT_NE(p.mpBlur[k], nullptr);
                EXPECT_EQ(p.mpBlur[k]->getHeight(), c.tempH >> (k + 1));
            }
        }
        if (c.mode == 1) {
            EXPECT_EQ(p.mpBlur[0]->getFormat(), c.shadow ? p.mpFinal->getFormat() : 2u);
        }
        EXPECT_EQ(p.mpBlur[1] != nullptr, c.mode != 1);
        EXPECT_EQ(p.mpOcclusionFactor != nullptr, c.occlusion);
        EXPECT_EQ(p.hasTargets(), c.mode == 0 && c.occlusion);
        EXPECT_TRUE(p.hasModeTargets());
        p.releaseTargets();
        EXPECT_EQ(p.mpFinal, nullptr);
    }
}

TEST_F(GodRaysPasses, AQualityPastTheSizeTableMakesNoTargetsAndDrawsNothing) {
    for (uint32_t mode : {0u, 1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        P p;
        p.setDefaults();
        p.mFlags = (p.mFlags & ~0xFFu) | mode | (9u << 4);
        build(p);
        EXPECT_EQ(p.mpTempTexture, nullptr);
        // Mode 0's result is half the render size whatever the quality.
        EXPECT_EQ(p.mpFinal != nullptr, mode == 0);
        for (const nDraw::Texture* t : p.mpBlur) EXPECT_EQ(t, nullptr);
        EXPECT_FALSE(p.hasModeTargets());
        FilterPassLog log;
        const uint32_t before = d().getTagNum();
        drawGodRays(d(), mOwner, p, 1.0f, &log);
        EXPECT_EQ(d().getTagNum(), before);
        EXPECT_TRUE(log.quads().empty());
        p.releaseTargets();  // the block owns what it made (a filter would release it)
    }
}

TEST_F(GodRaysPasses, SettersMarkTheTargetsDirty) {
    uGodRaysFilter f;
    EXPECT_TRUE(f.isTargetsDirty());
    f.moveLate();
    EXPECT_FALSE(f.isTargetsDirty());
    EXPECT_NE(f.getParams().mpFinal, nullptr);
    f.setMode(2);  // unchanged
    f.setIterativeNum(7);
    f.setUsePoint(true);
    EXPECT_FALSE(f.isTargetsDirty());
    EXPECT_EQ(f.getIterativeNum(), 7u);
    f.setMode(1);
    EXPECT_TRUE(f.isTargetsDirty());
    f.moveLate();
    f.setUseOcclusionAlpha(true);
    EXPECT_TRUE(f.isTargetsDirty());
    f.moveLate();
    f.setUseOcclusionBlurWidth(true);  // the other is on already
    EXPECT_FALSE(f.isTargetsDirty());
    f.setQuality(0);
    EXPECT_TRUE(f.isTargetsDirty());
    // Nothing drawn while dirty.
    FilterPassLog log;
    const uint32_t before = d().getTagNum();
    f.draw(&d());
    EXPECT_EQ(d().getTagNum(), before);
}

TEST_F(GodRaysPasses, LightStrength) {
    P p;
    p.setDefaults();
    // Directional light: the light sits behind the scene along -mDirection; the camera looks
    // down -z, so a direction (0, 0, 1) puts the light ahead (factor 1), (0, 0, -1) behind (-1).
    p.mDirection = {0, 0, 1, 0};
    float l[3];
    EXPECT_NEAR(godrays::lightAndStrength(d(), p, 1.0f, l), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(l[2], -10000.0f);
    p.mDirection = {0, 0, -1, 0};
    EXPECT_NEAR(godrays::lightAndStrength(d(), p, 1.0f, l), -1.0f, 1e-5f);
    p.mFlags = (p.mFlags & ~15u) | 0;  // mode 0: no view factor
    EXPECT_FLOAT_EQ(godrays::lightAndStrength(d(), p, 0.5f, l), 0.5f);
    // Point light fades with distance.
    p.setFlag(P::kUsePoint, true);
    p.mStartZ = 100.0f;
    p.mEndZ = 300.0f;
    const struct {
        float z, expected;
    } points[] = {{-50, 1.0f}, {-200, 0.5f}, {-400, 0.0f}};
    for (const auto& c : points) {
        p.mPoint = {0, 0, c.z, 0};
        EXPECT_NEAR(godrays::lightAndStrength(d(), p, 1.0f, l), c.expected, 1e-5f) << c.z;
    }
    p.mEndZ = 50.0f;  // end before start: beyond the start gives 0
    p.mPoint = {0, 0, -200, 0};
    EXPECT_FLOAT_EQ(godrays::lightAndStrength(d(), p, 1.0f, l), 0.0f);
    // Modes 1 and 2 with the light at the eye: 0.
    p.mFlags = (p.mFlags & ~15u) | 1;
    p.mPoint = {0, 0, 0, 0};
    p.mStartZ = 10;
    p.mEndZ = 20;
    EXPECT_FLOAT_EQ(godrays::lightAndStrength(d(), p, 1.0f, l), 0.0f);
}

// A point light's view-angle fade measures the direction from the light to the eye against the
// block's axis, whatever the axis's length: straight along it full strength, 0.75 rad off half
// (the fade runs from 0.5 to 1 rad), from behind the minimum 0.
TEST_F(GodRaysPasses, PointLightViewAngleFadeTakesAnAxisOfAnyLength) {
    P p;
    p.setDefaults();
    p.mFlags = (p.mFlags & ~15u) | 0;  // mode 0: no view factor
    p.setFlag(P::kUsePoint, true);
    p.setFlag(P::kAngleFade, true);
    p.mStartZ = 1000.0f;
    p.mEndZ = 2000.0f;
    p.mAngleFadeStart = 0.5f;
    p.mAngleFadeEnd = 1.0f;
    p.mAngleFadeMin = 0.0f;
    const struct {
        JxVector3 point;
        float expected;
    } cases[] = {{{0, 0, -10, 0}, 1.0f},
                 {{-10.0f * std::sin(0.75f), 0, -10.0f * std::cos(0.75f), 0}, 0.5f},
                 {{0, 0, 10, 0}, 0.0f}};
    float l[3];
    for (const float axisZ : {1.0f, 2.5f, 0.5f}) {
        p.mFadeDirection = {0, 0, axisZ, 0};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "axis " << axisZ << " point x " << c.point.x << " z " << c.point.z);
            p.mPoint = c.point;
            EXPECT_NEAR(godrays::lightAndStrength(d(), p, 1.0f, l), c.expected, 1e-5f);
        }
    }
}

TEST_F(GodRaysPasses, SmearingWeights) {
    P p;
    p.setDefaults();
    p.mDecay = 0.8f;
    p.mScale = 2.0f;
    p.mFlags = (p.mFlags & ~(255u << 8)) | (2u << 8);
    float o, w;
    double sum = 0;
    for (uint32_t k = 0; k < 32; ++k) {
        godrays::accumulateSample(p, k, &o, &w);
        EXPECT_FLOAT_EQ(o, 2.0f * float(k));
        EXPECT_NEAR(w, std::pow(0.8, k) / 32.0, 1e-7);
        sum += w;
    }
    EXPECT_NEAR(sum, (1 - std::pow(0.8, 32)) / 0.2 / 32.0, 1e-6);
    // Mode 2: pass c steps mScale 0.5^c.
    for (uint32_t c = 0; c < 3; ++c) {
        godrays::smearSample(p, c, 3, &o, &w);
        EXPECT_FLOAT_EQ(o, 3.0f * 2.0f / float(1u << c));
        EXPECT_NEAR(w, 0.125 * std::pow(0.8, 3), 1e-7);
    }
}

TEST_F(GodRaysPasses, TableOfModes) {
    struct Case {
        const char* name;
        uint32_t mode, iterations;
        bool occlusion, ldr, shadow, point, gray;
        float gamma;
        std::vector<uint32_t> choices;
    };
    const Case cases[] = {
        {"mode 0", 0, 3, false, false, false, false, false, 1.0f,
         {1195, 2126, 2123, 2123, 2123, 2123, 2123, 1195, 1195, 1195, 1195, 2125, 2130}},
        {"mode 1 occlusion", 1, 3, true, false, true, true, true, 2.0f,
         {1970, 2127, 2128, 2128, 2128, 1195, 2131}},
        {"mode 2 ldr", 2, 3, false, true, false, false, false, 1.0000001f,
         {2127, 2129, 2129, 2129, 1195, 2130}},
        {"mode 1 no iterations", 1, 0, false, false, false, false, false, 1.0f, {2127, 1195, 2130}},
        {"mode 5", 5, 3, false, false, false, false, false, 1.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        P p;
        p.setDefaults();
        p.mFlags = (p.mFlags & ~0xFF0Fu) | c.mode | (c.iterations << 8);
        p.setFlag(P::kUseOcclusionAlpha, c.occlusion);
        p.setFlag(P::kUseLDR, c.ldr);
        p.setFlag(P::kUseShadow, c.shadow);
        p.setFlag(P::kUsePoint, c.point);
        p.setFlag(P::kUseGray, c.gray);
        p.mPoint = {0, 0, -100, 0};
        p.mGamma = c.gamma;
        build(p);
        FilterPassLog log;
        drawGodRays(d(), mOwner, p, 1.0f, &log);
        const auto q = log.quads();
        ASSERT_EQ(q.size(), c.choices.size());
        for (size_t i = 0; i < q.size(); ++i) EXPECT_EQ(entryOf(*q[i], 1195), c.choices[i]) << i;
        if (q.empty()) {
            p.releaseTargets();
            continue;
        }
        const FilterPassRecord& comp = *q.back();
        EXPECT_EQ(comp.scenePass, 21u);
        EXPECT_EQ(comp.blendSlot, c.shadow ? 375u : 374u);
        EXPECT_EQ(entryOf(comp, 1971), c.occlusion ? 1972u : 1971u);
        EXPECT_EQ(entryOf(comp, 2112), c.occlusion ? 2113u : 2112u);
        EXPECT_EQ(entryOf(comp, 2118), c.point ? 2121u : 2119u);
        EXPECT_EQ(entryOf(comp, 2116), c.gray ? 2117u : 2116u);
        EXPECT_TRUE(sameRect(comp.viewport, JxRect{0, 0, kSceneW, kSceneH}));
        // Ray constants: the sample count and the scaled colour.
        EXPECT_FLOAT_EQ(constantOf(comp, 690, 10), c.mode == 2 ? 8.0f : 16.0f * float(c.iterations));
        EXPECT_FLOAT_EQ(constantOf(comp, 690, 11), c.gamma);
        const size_t first = c.occlusion ? 1 : 0;
        EXPECT_EQ(q[first]->scenePass, c.ldr ? 21u : 19u);
        if (c.occlusion) {
            EXPECT_EQ(q[0]->scenePass, 19u);
            EXPECT_EQ(q[0]->priority, 2u);
            EXPECT_FLOAT_EQ(constantOf(*q[0], 657, 3), 0.5f);
            EXPECT_FLOAT_EQ(constantOf(*q[0], 657, 8), float(mScene->mpDepthTexture->getWidth()));
            EXPECT_FLOAT_EQ(constantOf(*q[0], 657, 4), 1.0f);  // b + 1 with x0 = 0
            EXPECT_EQ(q[0]->target, viewOf(p.mpOcclusionFactor));
        }
        if (c.mode == 0) {
            // The way back up blends into the levels above.
            for (size_t i = 7; i < 11; ++i) EXPECT_EQ(q[i]->blendSlot, 374u);
            EXPECT_EQ(q[11]->blendSlot, 367u);
        }
        if (c.mode == 1 && c.iterations > 1) {
            EXPECT_EQ(q[first + 1]->blendSlot, 367u);
            EXPECT_EQ(q[first + 2]->blendSlot, 374u);
            // Iteration 1's first sample is sample 16 overall.
            EXPECT_FLOAT_EQ(constantOf(*q[first + 2], 689, 0), 16.0f * p.mScale);
        }
        if (c.mode == 2) {
            // Passes write mpBlur[c & 1] with c = 2, 1, 0 and steps mScale / 4, / 2, 1.
            EXPECT_FLOAT_EQ(constantOf(*q[1], 689, 2), 0.25f);
            EXPECT_FLOAT_EQ(constantOf(*q[2], 689, 2), 0.5f);
            EXPECT_FLOAT_EQ(constantOf(*q[3], 689, 2), 1.0f);
            EXPECT_EQ(q[1]->target, viewOf(p.mpBlur[0]));
            EXPECT_EQ(q[2]->target, viewOf(p.mpBlur[1]));
            EXPECT_EQ(q[3]->target, viewOf(p.mpBlur[0]));
        }
        p.releaseTargets();
    }
}

TEST_F(GodRaysPasses, ModeWithoutTargetsRecordsNothing) {
    P p;
    p.setDefaults();
    p.mFlags = (p.mFlags & ~15u) | 0;  // mode 0, but targets built for nothing
    FilterPassLog log;
    drawGodRays(d(), mOwner, p, 1.0f, &log);
    EXPECT_TRUE(log.passes.empty());
    p.mFlags = (p.mFlags & ~15u) | 2;
    build(p);
    p.mFlags = (p.mFlags & ~15u) | 0;  // switched without a rebuild
    drawGodRays(d(), mOwner, p, 1.0f, &log);
    EXPECT_TRUE(log.passes.empty());
    p.releaseTargets();
}

}  // namespace
