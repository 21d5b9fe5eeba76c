// The bokeh depth-of-field filter: the three presets and the custom grid mask, the depth and
// circle-of-confusion terms against the formulas in double over random cameras, the targets of
// moveAfter, a row of the recorded-pass table per near / far / reduction combination, the tap
// constants, and the mends (equal distances, a zero focus depth: finite constants).
#include "engine/scene/filter_bokeh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/core/matrix44.h"
#include "engine/render/render_system.h"
#include "engine/scene/filter2_test_support.h"

namespace {

using filter2_test::PassFixture;

TEST(BokehPattern, PresetsAndCustomMask) {
    float taps[25][2];
    EXPECT_EQ(uBokehFilter::presetPattern(0, taps), 21u);
    // (0.5, 1), (0, 1), (-0.5, 1), then three full rows, then (0.5, -1), (0, -1), (-0.5, -1).
    EXPECT_FLOAT_EQ(taps[0][0], 0.5f);
    EXPECT_FLOAT_EQ(taps[0][1], 1.0f);
    EXPECT_FLOAT_EQ(taps[2][0], -0.5f);
    EXPECT_FLOAT_EQ(taps[3][0], 1.0f);
    EXPECT_FLOAT_EQ(taps[3][1], 0.5f);
    EXPECT_FLOAT_EQ(taps[10][0], 0.0f);
    EXPECT_FLOAT_EQ(taps[10][1], 0.0f);
    EXPECT_FLOAT_EQ(taps[20][0], -0.5f);
    EXPECT_FLOAT_EQ(taps[20][1], -1.0f);
    EXPECT_FLOAT_EQ(taps[21][0], 0.0f);  // remaining slots (0, 0)
    EXPECT_EQ(uBokehFilter::presetPattern(1, taps), 25u);
    EXPECT_FLOAT_EQ(taps[0][0], 1.0f);
    EXPECT_FLOAT_EQ(taps[24][1], -1.0f);
    EXPECT_EQ(uBokehFilter::presetPattern(2, taps), 19u);
    for (uint32_t i = 1; i < 7; ++i)
        EXPECT_NEAR(std::hypot(taps[i][0], taps[i][1]), 1.0, 1e-6) << i;
    for (uint32_t i = 13; i < 19; ++i)
        EXPECT_NEAR(std::hypot(taps[i][0], taps[i][1]), 0.5, 1e-6) << i;

    uBokehFilter f;
    f.moveLate();
    EXPECT_EQ(f.mTapCount, 21u);
    f.mPreset = 3;
    f.mPattern = 0;
    f.moveLate();
    EXPECT_EQ(f.mTapCount, 1u);  // the centre is forced on
    EXPECT_EQ(f.mPattern, uint64_t(1) << 12);
    EXPECT_FLOAT_EQ(f.mTapPattern[0][0], 0.0f);
    f.mPattern = (uint64_t(1) << 0) | (uint64_t(1) << 24) | (uint64_t(0xFF) << 25);
    f.moveLate();
    EXPECT_EQ(f.mTapCount, 3u);  // bits above 24 name nothing
    EXPECT_FLOAT_EQ(f.mTapPattern[0][0], 1.0f);
    EXPECT_FLOAT_EQ(f.mTapPattern[0][1], 1.0f);
    EXPECT_FLOAT_EQ(f.mTapPattern[2][0], -1.0f);
    EXPECT_FLOAT_EQ(f.mTapPattern[2][1], -1.0f);
    f.mPreset = 0;
    f.moveLate();
    EXPECT_NE(f.mPattern & (uint64_t(1) << 12), 0u);  // the centre bit stays set
}

// The gathers' viewport: floor(Tw * vl / Cw), ceil(Tw * vr / Cw) of the product, not of a
// scale taken first. 31 x 1920 / 1920 is 31 exactly (31 / 1920 x 1920 lies just above it);
// 30 x 11 / 22 is 15 exactly (30 / 22 x 11 lies just below it).
TEST(BokehViewport, OutwardEdgesOfTheExactProduct) {
    const JxRect full = filter2::scaledRect(JxRect{0, 0, 1920, 1080}, 31, 17, 1920, 1080, true);
    EXPECT_EQ(full.left, 0);
    EXPECT_EQ(full.top, 0);
    EXPECT_EQ(full.right, 31);
    EXPECT_EQ(full.bottom, 17);
    const JxRect half = filter2::scaledRect(JxRect{960, 540, 1920, 1080}, 62, 62, 1920, 1080, true);
    EXPECT_EQ(half.left, 31);  // 62 x 960 / 1920
    EXPECT_EQ(half.top, 31);   // 62 x 540 / 1080
    EXPECT_EQ(half.right, 62);
    const JxRect inner = filter2::scaledRect(JxRect{11, 11, 21, 21}, 30, 30, 22, 22, true);
    EXPECT_EQ(inner.left, 15);  // 330 / 22
    EXPECT_EQ(inner.top, 15);
    EXPECT_EQ(inner.right, 29);  // ceil(630 / 22 = 28.64)
    EXPECT_EQ(inner.bottom, 29);
    // Truncation (the default) is unchanged: 30 x 11 / 22 = 15, 30 x 21 / 22 = 28.64 -> 28.
    const JxRect cut = filter2::scaledRect(JxRect{11, 11, 21, 21}, 30, 30, 22, 22);
    EXPECT_EQ(cut.left, 15);
    EXPECT_EQ(cut.right, 28);
}

class BokehPasses : public PassFixture {
protected:
    std::unique_ptr<uBokehFilter> made() {
        auto f = std::make_unique<uBokehFilter>();
        return f;
    }
    static void ready(uBokehFilter& f) {
        f.moveAfter();
        f.moveLate();
    }
};

TEST_F(BokehPasses, TargetsAndDefaults) {
    uBokehFilter f;
    EXPECT_EQ(f.mPriority, 16u);
    EXPECT_TRUE(f.mDisableNear);
    EXPECT_EQ(f.mPattern, 0xEFFFEEu);
    ready(f);
    const JxPoint bb = sRender::getInstance()->getBackBufferSize();
    ASSERT_NE(f.mpQuarterTexture, nullptr);
    EXPECT_EQ(f.mpQuarterTexture->getWidth(), uint32_t(bb.x / 4));
    EXPECT_EQ(f.mpQuarterTexture->getFormat(), 14u);
    ASSERT_NE(f.mpFifthTexture, nullptr);
    EXPECT_EQ(f.mpFifthTexture->getHeight(), uint32_t(bb.y / 5));
    ASSERT_NE(f.mpTempTexture[0], nullptr);
    EXPECT_EQ(f.mpTempTexture[0]->getLevelCount(), 3u);
    EXPECT_EQ(f.mpTempTexture[0]->getFormat(), 2u);
    EXPECT_EQ(f.mpTempTexture[1], nullptr);
    EXPECT_EQ(f.mpNearTexture, nullptr);
    ASSERT_NE(f.mpFarTexture, nullptr);
    EXPECT_EQ(f.mpFarTexture->getWidth(), uint32_t(bb.x / 3));
    f.mDisableNear = false;
    f.mDisableFar = true;
    f.moveAfter();
    EXPECT_NE(f.mpNearTexture, nullptr);
    EXPECT_EQ(f.mpFarTexture, nullptr);
}

TEST_F(BokehPasses, TableOfFieldCombinations) {
    struct Case {
        const char* name;
        bool disableNear, disableFar, reduction, noise;
        uint32_t preset;
        std::vector<uint32_t> choices;  // slot 1195 of each quad
    };
    const Case cases[] = {
        {"defaults", true, false, true, false, 0, {2092, 2092, 2092, 2104, 2094}},
        {"near and far", false, false, true, true, 1,
         {2092, 2092, 2092, 2104, 1195, 2096, 2105, 2094, 2095}},
        {"no reduction", true, false, false, false, 2, {2092, 2092, 2092, 2104}},
        {"near only", false, true, true, false, 3, {2092, 2092, 2092, 1195, 2096, 2105, 2095}},
        {"neither", true, true, true, false, 0, {2092, 2092, 2092}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uBokehFilter f;
        f.mDisableNear = c.disableNear;
        f.mDisableFar = c.disableFar;
        f.mUseFarReduction = c.reduction;
        f.mCorrectReductionNoise = c.noise;
        f.mPreset = c.preset;
        f.mPattern = 0x1F;  // the top row with the centre
        ready(f);
        FilterPassLog log;
        f.drawLogged(&d(), &log);
        const auto q = log.quads();
        ASSERT_EQ(q.size(), c.choices.size());
        uint32_t clears = 0;
        for (const FilterPassRecord& r : log.passes) clears += r.kind == FilterPassRecord::kClearBorders;
        EXPECT_EQ(clears, c.choices.size() - (c.disableFar ? 0 : 1) - (c.disableNear ? 0 : 1));
        for (size_t i = 0; i < q.size(); ++i) {
            SCOPED_TRACE(i);
            const FilterPassRecord& r = *q[i];
            EXPECT_EQ(entryOf(r, 1195), c.choices[i]);
            EXPECT_EQ(r.technique, uBokehFilter::kShader);
            EXPECT_EQ(entryOf(r, 1193), 1193u);
            EXPECT_EQ(r.filterShader, int32_t(f.mTapCount));
        }
        // A: the three levels at their scaled viewports, scene colour and depth.
        for (uint32_t level = 0; level < 3; ++level) {
            EXPECT_EQ(q[level]->target, viewOf(f.mpTempTexture[0], level));
            EXPECT_EQ(textureOf(*q[level], 790), mScene->mpHDRTarget);
            EXPECT_EQ(entryOf(*q[level], 2090), 2090u);
            const uint32_t w = f.mpTempTexture[0]->getWidth() >> level;
            const uint32_t h = f.mpTempTexture[0]->getHeight() >> level;
            EXPECT_TRUE(sameRect(q[level]->viewport, JxRect{0, 0, int32_t(w), int32_t(h)}));
        }
        size_t k = 3;
        if (!c.disableFar && c.reduction) {
            EXPECT_EQ(q[k]->target, viewOf(f.mpFarTexture));
            EXPECT_EQ(textureOf(*q[k], 790), f.mpTempTexture[0]);
            EXPECT_EQ(entryOf(*q[k], 2102), c.noise ? 2103u : 2102u);
            EXPECT_EQ(entryOf(*q[k], 2097), 2097u);
            ++k;
        }
        if (!c.disableNear) {
            EXPECT_EQ(q[k]->target, viewOf(f.mpQuarterTexture));
            EXPECT_EQ(textureOf(*q[k], 790), mScene->mpDepthTexture);
            EXPECT_EQ(q[k + 1]->target, viewOf(f.mpFifthTexture));
            EXPECT_EQ(textureOf(*q[k + 1], 790), f.mpQuarterTexture);
            EXPECT_EQ(q[k + 2]->target, viewOf(f.mpNearTexture));
            EXPECT_EQ(textureOf(*q[k + 2], 792), f.mpFifthTexture);
            EXPECT_EQ(entryOf(*q[k + 2], 2097), 2098u);
            // Near taps and mip scale in block B.
            float nearTaps[25][2];
            f.scaledTaps(true, nearTaps);
            EXPECT_FLOAT_EQ(constantOf(*q[k], 687, 8), nearTaps[0][0]);
            EXPECT_FLOAT_EQ(constantOf(*q[k], 687, 1), f.mMipScale * f.mMipScaleNear);
            k += 3;
        }
        for (; k < q.size(); ++k) {
            EXPECT_EQ(q[k]->target, mScene->getTargetSurface(21, 0));
            EXPECT_EQ(q[k]->blendSlot, 370u);
            EXPECT_TRUE(sameRect(q[k]->viewport, JxRect{0, 0, kSceneW, kSceneH}));
        }
    }
}

TEST_F(BokehPasses, TapConstantsAndBlockA) {
    uBokehFilter f;
    f.mPreset = 2;
    f.mScale = 0.02f;
    f.mScaleFar = 3.0f;
    f.mMipBias = 0.5f;
    f.mMipScaleFar = 4.0f;
    f.mAlphaScale = 6.0f;
    ready(f);
    FilterPassLog log;
    f.drawLogged(&d(), &log);
    const FilterPassRecord& a = *log.quads()[0];
    const float tw = float(f.mpTempTexture[0]->getWidth()), th = float(f.mpTempTexture[0]->getHeight());
    EXPECT_FLOAT_EQ(constantOf(a, 687, 0), 0.5f);
    EXPECT_FLOAT_EQ(constantOf(a, 687, 1), 0.5f * 4.0f);
    EXPECT_FLOAT_EQ(constantOf(a, 687, 2), 6.0f);
    EXPECT_FLOAT_EQ(constantOf(a, 687, 3), 0.25f);
    EXPECT_FLOAT_EQ(constantOf(a, 687, 4), 0.0f);
    EXPECT_FLOAT_EQ(constantOf(a, 687, 5), 19.0f);  // the tap count beside the taps
    // Hexagon tap 1 (0.8660254, 0.5): x scaled by the aspect height / width.
    EXPECT_FLOAT_EQ(constantOf(a, 687, 12), 0.8660254f * 0.02f * (th / tw) * 3.0f);
    EXPECT_FLOAT_EQ(constantOf(a, 687, 13), 0.5f * 0.02f * 3.0f);
    EXPECT_FLOAT_EQ(constantOf(a, 682, 4), 0.527837f / tw);
    EXPECT_FLOAT_EQ(constantOf(a, 682, 5), -0.085868f / th);
    EXPECT_FLOAT_EQ(constantOf(a, 682, 34), 1.0f / kSceneW);
    EXPECT_FLOAT_EQ(constantOf(a, 682, 44), f.mCoCScale);
    EXPECT_FLOAT_EQ(constantOf(a, 682, 45), f.mCoCBias);
}

// Over random cameras the three depths, the far clip and the two circle-of-confusion terms are
// the Part's formulas evaluated in double.
TEST_F(BokehPasses, CircleOfConfusionAgainstDouble) {
    std::mt19937 rng(201);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const double n = 1.0 + 50.0 * u(rng), fc = 5000.0 + 50000.0 * u(rng);
        JxMatrix44 view, proj;
        const JxVector3 eye{float(200 * u(rng) - 100), float(50 * u(rng)), float(200 * u(rng) - 100), 0};
        const JxVector3 at{eye.x + float(u(rng) - 0.5), eye.y + float(0.3 * (u(rng) - 0.5)), eye.z - 1.0f, 0};
        setLookAtRH(view, eye, at, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(proj, float(n), float(fc), float(0.5 + u(rng)), 1.7f);
        d().setCamera(view, proj, JxRect{0, 0, kSceneW, kSceneH}, 100.0f);
        uBokehFilter f;
        f.mFocal = float(n + 2000.0 * u(rng));
        f.mNear = float(n + (f.mFocal - n) * u(rng));
        f.mFar = float(f.mFocal + 10000.0 * u(rng));
        f.mAperture = float(0.5 + u(rng));
        f.mFocalLength = float(0.2 + u(rng));
        const uBokehFilter::Focus got = f.computeBokehFocus(d());
        // Depth of distance t along the view direction: z / w of the view-space point (0, 0, -t).
        auto depth = [&](double t) {
            const double z = -t;
            const double zc = double(proj.m[2][2]) * z + proj.m[3][2];
            const double wc = double(proj.m[2][3]) * z + proj.m[3][3];
            return std::clamp(zc / wc, 0.0, 1.0);
        };
        const double df = depth(f.mFocal), dn = depth(f.mNear);
        double dr = depth(f.mFar);
        if (dr - dn <= 0) dr = dn + 1e-5;
        EXPECT_NEAR(got.focus, df, 2e-5);
        EXPECT_NEAR(got.nearDepth, dn, 2e-5);
        EXPECT_NEAR(got.farDepth, dr, 2e-5);
        // The far clip through the inverse projection, in double from the float matrix (the
        // float inverse cancels 1 + m22, so it holds between two and three digits).
        const double fcFormula = double(proj.m[3][2]) / (1.0 + double(proj.m[2][2]));
        EXPECT_NEAR(fcFormula, fc, fc * 1e-3);
        EXPECT_NEAR(got.farClip, fcFormula, fc * 3e-3);
        const double nc = d().getNearClip();
        const double scale = f.mAperture * (nc - df) / (nc * df);
        const double fg = got.farClip;
        const double bias = f.mAperture * f.mFocalLength * df * (fg - nc) / ((df - f.mFocalLength) * nc * fg);
        EXPECT_NEAR(got.cocScale, scale, std::fabs(scale) * 1e-3 + 1e-4);
        EXPECT_NEAR(got.cocBias, bias, std::fabs(bias) * 1e-3 + 1e-4);
    }
}

// Equal near, focal and far distances, a focus at the eye (depth 0) and a focal length equal to
// the focus depth keep every constant finite.
TEST_F(BokehPasses, MendsKeepDenominatorsFromZero) {
    struct Case {
        const char* name;
        float nearD, focal, farD, focalLength;
    };
    const Case cases[] = {{"all equal", 500, 500, 500, 0.8f},
                          {"focus at the eye", 0, 0, 0, 0.8f},
                          {"beyond the far clip", 1e9f, 1e9f, 1e9f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uBokehFilter f;
        f.mNear = c.nearD;
        f.mFocal = c.focal;
        f.mFar = c.farD;
        f.mFocalLength = c.focalLength;
        ready(f);
        FilterPassLog log;
        f.drawLogged(&d(), &log);
        ASSERT_FALSE(log.quads().empty());
        for (uint32_t i = 0; i < 52; ++i)
            EXPECT_TRUE(std::isfinite(constantOf(*log.quads()[0], 682, i))) << i;
        EXPECT_TRUE(std::isfinite(f.mCoCScale));
        EXPECT_TRUE(std::isfinite(f.mCoCBias));
    }
}

// The near field's coverage targets are not among its pass conditions: when they could not be
// made (a back buffer under 4 or 5 pixels, a failed allocation) the passes still record, bound
// to none, and the near gather and composite follow.
TEST_F(BokehPasses, MissingCoverageTargetsBindNone) {
    uBokehFilter f;
    f.mDisableNear = false;
    ready(f);
    ASSERT_NE(f.mpNearTexture, nullptr);
    ASSERT_NE(f.mpQuarterTexture, nullptr);
    f.mpQuarterTexture->release();
    f.mpQuarterTexture = nullptr;
    f.mpFifthTexture->release();
    f.mpFifthTexture = nullptr;
    FilterPassLog log;
    f.drawLogged(&d(), &log);
    const auto q = log.quads();
    // A (3 levels), B, C1-C3, D, E.
    ASSERT_EQ(q.size(), 9u);
    EXPECT_EQ(entryOf(*q[4], 1195), 1195u);
    EXPECT_EQ(q[4]->target, nullptr);
    EXPECT_TRUE(sameRect(q[4]->viewport, JxRect{0, 0, 0, 0}));
    EXPECT_EQ(entryOf(*q[5], 1195), 2096u);
    EXPECT_EQ(q[5]->target, nullptr);
    EXPECT_EQ(q[6]->target, viewOf(f.mpNearTexture));
    EXPECT_EQ(entryOf(*q[8], 1195), 2095u);
}

TEST_F(BokehPasses, GuardsAndAlignedRectangle) {
    uBokehFilter f;
    FilterPassLog log;
    f.moveLate();
    f.drawLogged(&d(), &log);  // no prefilter target yet
    EXPECT_TRUE(log.passes.empty());
    sRender::getInstance()->mStereo = 1;
    ready(f);
    f.drawLogged(&d(), &log);
    sRender::getInstance()->mStereo = 0;
    EXPECT_TRUE(log.passes.empty());
    EXPECT_NE(f.mpTempTexture[0], nullptr);  // targets made in stereo too
    const JxRect r = uBokehFilter::alignedRect(JxRect{7, 5, 100, 61}, 128, 64, 128, 64);
    EXPECT_EQ(r.left, 6);
    EXPECT_EQ(r.top, 3);
    EXPECT_EQ(r.right, 102);
    EXPECT_EQ(r.bottom, 63);
    const JxRect capped = uBokehFilter::alignedRect(JxRect{0, 0, 128, 64}, 128, 64, 128, 64);
    EXPECT_EQ(capped.right, 128);
    EXPECT_EQ(capped.bottom, 64);
}

}  // namespace
