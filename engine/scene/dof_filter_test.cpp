// The depth-of-field filter: the setters' clamps, the depths and circle-of-confusion terms of a
// known camera against the Part's formulas, the constant block per type (the Poisson taps, the
// reciprocals), and the picture on the headless device: a near half blurred, the focused half
// kept.
#include "engine/scene/dof_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/scene/filter_test_support.h"
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

using gpu::Rgba8;

TEST(DofSettings, DefaultsAndSetters) {
    uDOFFilter f;
    EXPECT_EQ(f.mPriority, 16u);
    EXPECT_EQ(f.mBlurCount, 1u);
    EXPECT_EQ(f.mType, 1u);
    EXPECT_EQ(f.mBlurType, 2u);
    EXPECT_EQ(f.mpTempTexture[0], nullptr);  // made by the first moveAfter
    const struct {
        const char* name;
        float value;
        bool isNear;
        float expected;
    } cases[] = {{"near above the focus", 5000.0f, true, 1000.0f},
                 {"near below zero", -5.0f, true, 0.0f},
                 {"near just below zero", -0.5f, true, 0.0f},
                 {"near kept", 300.0f, true, 300.0f},
                 {"far below the focus", 10.0f, false, 1000.0f},
                 {"far kept", 50000.0f, false, 50000.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.isNear) {
            f.setNear(c.value);
            EXPECT_EQ(f.mNear, c.expected);
        } else {
            f.setFar(c.value);
            EXPECT_EQ(f.mFar, c.expected);
        }
    }
    f.setFocal(100.0f);  // not clamped
    EXPECT_EQ(f.mFocal, 100.0f);
}

TEST(DofSettings, SafeReciprocal) {
    EXPECT_FLOAT_EQ(dof::safeReciprocal(0.5f), 2.0f);
    EXPECT_FLOAT_EQ(dof::safeReciprocal(-0.25f), -4.0f);
    EXPECT_FLOAT_EQ(dof::safeReciprocal(0.0f), 1e5f);
    EXPECT_FLOAT_EQ(dof::safeReciprocal(1e-4f), 1e4f);  // above the floor: the true reciprocal
    EXPECT_FLOAT_EQ(dof::safeReciprocal(-2e-5f), -5e4f);
    EXPECT_FLOAT_EQ(dof::safeReciprocal(-1e-9f), -1e5f);
    EXPECT_TRUE(std::isfinite(dof::safeReciprocal(0.0f)));
}

class DofConstants : public filter_test::FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        setLookAtRH(mView, JxVector3{0, 0, 0, 0}, JxVector3{0, 0, -1, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(mProj, 10.0f, 10000.0f, 1.0f, 16.0f / 9.0f);
        d().setCamera(mView, mProj, JxRect{0, 0, 1280, 720}, 100.0f);
    }
    JxMatrix44 mView, mProj;
};

// The depth of a distance is z / w through view and projection; the terms follow the thin lens
// with the focus depth F, near clip n and far clip fc.
TEST_F(DofConstants, FocusDepthsAndLensTerms) {
    uDOFFilter f;
    f.mNear = 200.0f;
    f.mFocal = 1000.0f;
    f.mFar = 5000.0f;
    const uDOFFilter::Focus focus = f.computeFocus(d());
    auto depthAt = [&](double dist) {
        // Right-handed: the point at -dist along z; z' = (m22 z + m32), w = (m23 z + m33).
        const double z = -dist;
        const double zc = mProj.m[2][2] * z + mProj.m[3][2], wc = mProj.m[2][3] * z + mProj.m[3][3];
        return std::clamp(zc / wc, 0.0, 1.0);
    };
    EXPECT_NEAR(focus.focus, depthAt(1000.0), 1e-5);
    EXPECT_NEAR(focus.nearDepth, depthAt(200.0), 1e-5);
    EXPECT_NEAR(focus.farDepth, depthAt(5000.0), 1e-5);
    EXPECT_NEAR(focus.farClip, 10000.0f, 1.0f);
    const double n = d().getNearClip(), F = focus.focus, fc = focus.farClip;
    EXPECT_NEAR(focus.cocScale, 1.0 * (n - F) / (n * F), 1e-4);
    EXPECT_NEAR(focus.cocBias, 1.0 * 0.8 * F * (fc - n) / ((F - 0.8) * n * fc), 1e-4);
    // Near and far beyond the far plane saturate to the same depth: far = near + 1e-5.
    f.mNear = f.mFar = f.mFocal = 50000.0f;
    const uDOFFilter::Focus beyond = f.computeFocus(d());
    EXPECT_FLOAT_EQ(beyond.farDepth, beyond.nearDepth + 9.9999997e-06f);
}

// The draw's constant block and switches in a scene of its own: for type 0 the Poisson taps in
// texels of the work texture, the texel sizes of the work texture and of the scene target; for
// every type the reciprocal depth spans about the focus; the composite function of the type and
// the sampling entry of the blur type.
TEST_F(DofConstants, DrawBlockAndSwitchesByType) {
    nDraw::Scene* scene = new nDraw::Scene(
        96, 48, 0, 0, nDraw::Scene::kFlagHDR | nDraw::Scene::kFlagReadableDepth, 0.0f, 0, 1, 3, 0);
    d().beginScene(scene, 1, "Dof");
    d().setCamera(mView, mProj, JxRect{0, 0, 96, 48}, 100.0f);
    d().setScenePass(21, true);
    d().setViewport(0, 0, 96, 48);
    ASSERT_NE(scene->mpHDRTarget, nullptr);
    ASSERT_NE(scene->mpDepthTexture, nullptr);
    uint32_t sw = 0, sh = 0;
    scene->getTargetSize(&sw, &sh);
    ASSERT_GT(sw, 0u);
    ASSERT_GT(sh, 0u);
    ASSERT_NE(sw, sh);
    const struct {
        uint32_t type, blurType, choice, sampling;
    } cases[] = {{1, 0, 2067, 356}, {0, 1, 2066, 357}, {2, 2, 2068, 356}, {0, 1, 2066, 357}, {0, 0, 2066, 356}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type * 10 + c.blurType);
        uDOFFilter f;
        f.mType = c.type;
        f.mBlurType = c.blurType;
        f.mNear = 200.0f;
        f.mFocal = 1000.0f;
        f.mFar = 5000.0f;
        f.moveAfter();
        ASSERT_NE(f.mpTempTexture[0], nullptr);
        const float tw = float(f.mpTempTexture[0]->getWidth());
        const float th = float(f.mpTempTexture[0]->getHeight());
        ASSERT_NE(tw, th);
        f.draw(&d());
        const float* b = block(uDOFFilter::kSlotBlock);
        ASSERT_NE(b, nullptr);
        const uDOFFilter::Focus focus = f.computeFocus(d());
        EXPECT_FLOAT_EQ(b[39], focus.focus);
        EXPECT_FLOAT_EQ(b[40], focus.nearDepth);
        EXPECT_FLOAT_EQ(b[41], focus.farDepth);
        EXPECT_NEAR(b[47], 1.0 / (double(focus.focus) - focus.nearDepth), 1e-3 * std::fabs(b[47]));
        EXPECT_NEAR(b[48], 1.0 / (double(focus.farDepth) - focus.focus), 1e-3 * std::fabs(b[48]));
        if (c.type == 0) {
            for (uint32_t i = 0; i < uDOFFilter::kTaps; ++i) {
                EXPECT_FLOAT_EQ(b[4 * i], uDOFFilter::kPoissonTaps[i][0] / tw) << i;
                EXPECT_FLOAT_EQ(b[4 * i + 1], uDOFFilter::kPoissonTaps[i][1] / th) << i;
            }
            EXPECT_FLOAT_EQ(b[32], 1.0f / tw);
            EXPECT_FLOAT_EQ(b[33], 1.0f / th);
            EXPECT_FLOAT_EQ(b[34], 1.0f / float(sw));
            EXPECT_FLOAT_EQ(b[35], 1.0f / float(sh));
        }
        // The blur passes' bounds: the texel centres of the viewport's edge pixels.
        const float* taps = block(uDOFFilter::kSlotTaps);
        ASSERT_NE(taps, nullptr);
        EXPECT_FLOAT_EQ(taps[0], 0.5f / float(sw));
        EXPECT_FLOAT_EQ(taps[1], 0.5f / float(sh));
        EXPECT_FLOAT_EQ(taps[2], 95.5f / float(sw));
        EXPECT_FLOAT_EQ(taps[3], 47.5f / float(sh));
        EXPECT_TRUE(holds(uDOFFilter::kSlotChoice, c.choice));
        EXPECT_TRUE(holds(uDOFFilter::kSlotSampling, c.sampling));
    }
    scene->release();
}

// ---- on the device
// -------------------------------------------------------------------------------

constexpr uint32_t kDofW = 128;
constexpr uint32_t kDofH = 64;

class DofPicture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kDofW, kDofH, &error)) << error;
        mScene = mEngine.render().getPrimaryScene();
        ASSERT_NE(mScene, nullptr);
        ASSERT_NE(mScene->mpHDRTarget, nullptr);
        ASSERT_NE(mScene->mpDepthTexture, nullptr);
    }
    void TearDown() override {
        if (mScene && mDepth) mScene->mpDepthTexture = mSavedDepth;
        if (mScene && mHdr) mScene->mpHDRTarget = mSavedHdr;
        if (mDepth) mDepth->release();
        if (mHdr) mHdr->release();
        mEngine.stop();
    }

    // The picture (vertical stripes, 4 pixels wide, black and white) drawn into the target of
    // scene pass 21 and, at half size, put where the scene keeps its high-range copy; the depths
    // (the left half at `nearDepth`, the right half at `focusDepth`) in a one-channel float texture
    // put where the scene keeps its readable depth (the headless device keeps its depth buffers
    // apart from their textures' texels).
    std::vector<Rgba8> run(uDOFFilter& f, float nearDepth, float focusDepth) {
        f.moveAfter();
        std::vector<float> depths(size_t(kDofW) * kDofH);
        for (uint32_t y = 0; y < kDofH; ++y)
            for (uint32_t x = 0; x < kDofW; ++x)
                depths[y * kDofW + x] = x < kDofW / 2 ? nearDepth : focusDepth;
        if (mDepth) mDepth->release();
        mDepth = nDraw::Texture::init2D(kDofW, kDofH, 1, 1, 14, nDraw::Buffer::kUsageManaged, 0,
                                        nullptr, depths.data());
        EXPECT_NE(mDepth, nullptr);
        if (!mSavedDepth) mSavedDepth = mScene->mpDepthTexture;
        mScene->mpDepthTexture = mDepth;
        // The half-size high-range picture: the same stripes, 2 texels wide.
        std::vector<uint8_t> half(size_t(kDofW / 2) * (kDofH / 2) * 4);
        for (uint32_t y = 0; y < kDofH / 2; ++y)
            for (uint32_t x = 0; x < kDofW / 2; ++x) {
                const uint8_t v = (x / 2) % 2 ? 255 : 0;
                uint8_t* t = &half[(y * (kDofW / 2) + x) * 4];
                t[0] = t[1] = t[2] = v;
                t[3] = 255;
            }
        if (mHdr) mHdr->release();
        mHdr = nDraw::Texture::init2D(kDofW / 2, kDofH / 2, 1, 1, nDraw::kFormatA8R8G8B8,
                                      nDraw::Buffer::kUsageManaged, 0, nullptr, half.data());
        EXPECT_NE(mHdr, nullptr);
        if (!mSavedHdr) mSavedHdr = mScene->mpHDRTarget;
        mScene->mpHDRTarget = mHdr;
        mEngine.frame([&](cDraw& d) {
            d.beginScene(mScene, 1, "Dof");
            JxMatrix44 view, proj;
            setLookAtRH(view, JxVector3{0, 0, 0, 0}, JxVector3{0, 0, -1, 0}, JxVector3{0, 1, 0, 0});
            setPerspectiveFovRH(proj, 10.0f, 10000.0f, 1.0f, 2.0f);
            d.setCamera(view, proj, JxRect{0, 0, int32_t(kDofW), int32_t(kDofH)}, 100.0f);
            d.setScenePass(21, true);
            const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
            for (uint32_t x = 0; x < kDofW; x += 4) {
                d.setViewport(int32_t(x), 0, int32_t(x + 4), int32_t(kDofH));
                d.clear(15, (x / 4) % 2 ? white : black, 1.0f, 0);
            }
            d.setScenePass(21, true);
            d.setViewport(0, 0, int32_t(kDofW), int32_t(kDofH));
            f.draw(&d);
            d.endScene();
        });
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        uint32_t w = 0, h = 0;
        return mEngine.frontBuffer(&w, &h);
    }

    datagen::test::DefaultDataEngine mEngine;
    nDraw::Scene* mScene = nullptr;
    nDraw::Texture* mDepth = nullptr;
    nDraw::Texture* mSavedDepth = nullptr;
    nDraw::Texture* mHdr = nullptr;
    nDraw::Texture* mSavedHdr = nullptr;
};

// Stripe contrast (brightest minus darkest) along a row of one half.
int contrast(const std::vector<Rgba8>& f, uint32_t x0, uint32_t x1) {
    int lo = 255, hi = 0;
    for (uint32_t x = x0; x < x1; ++x) {
        lo = std::min(lo, int(f[(kDofH / 2) * kDofW + x].g));
        hi = std::max(hi, int(f[(kDofH / 2) * kDofW + x].g));
    }
    return hi - lo;
}

TEST_F(DofPicture, NearHalfBlursFocusedHalfStays) {
    uDOFFilter f;
    f.mNear = 20.0f;
    f.mFocal = 1000.0f;
    f.mFar = 8000.0f;
    f.mBlurCount = 2;
    f.mBlurSize = 1.5f;
    // The depths of a point at 20 and at the focal distance in this camera.
    auto depthAt = [](float dist) {
        JxMatrix44 proj;
        setPerspectiveFovRH(proj, 10.0f, 10000.0f, 1.0f, 2.0f);
        const float z = -dist;
        return (proj.m[2][2] * z + proj.m[3][2]) / (proj.m[2][3] * z + proj.m[3][3]);
    };
    const auto plain = [&] {
        uDOFFilter none;
        none.mNearBlurLimit = none.mFarBlurLimit = 0.0f;  // blur amount 0 everywhere
        return run(none, depthAt(20.0f), depthAt(1000.0f));
    }();
    const auto f1 = run(f, depthAt(20.0f), depthAt(1000.0f));
    ASSERT_EQ(f1.size(), size_t(kDofW) * kDofH);
    const int nearSharp = contrast(plain, 8, 56), nearBlurred = contrast(f1, 8, 56);
    const int farSharp = contrast(plain, 72, 120), farKept = contrast(f1, 72, 120);
    EXPECT_GT(nearSharp, 200);
    EXPECT_LT(nearBlurred, nearSharp / 2);  // the near half loses its stripes
    EXPECT_GE(farKept, farSharp - 2);       // the focused half keeps them
    gpu::test::expectMatchesGolden("filter_dof.png", f1, kDofW, kDofH, 1);
}

}  // namespace
