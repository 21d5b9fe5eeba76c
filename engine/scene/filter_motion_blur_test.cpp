// The motion blur filter: the work targets per resolution setting, a row of the recorded-pass
// table per feedback and resolution combination, the harmonic weights, the view-volume planes
// against random points inside and outside, the camera substitute put back, and the mends
// (no draw at a depth limit of 0, at most fifteen extra iterations).
#include "engine/scene/motion_blur_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/scene/filter2_test_support.h"
#include "engine/scene/filter_unit_test_support.h"

namespace {

using filter2_test::PassFixture;

class MotionBlurPasses : public PassFixture {
protected:
    // A filter with its targets made.
    std::unique_ptr<uMotionBlurFilter> made(int32_t resolution, int32_t velocity) {
        auto f = std::make_unique<uMotionBlurFilter>();
        f->mResolution = resolution;
        f->mVelocityResolution = velocity;
        f->moveAfter();
        return f;
    }
    std::vector<const FilterPassRecord*> blurQuads(const FilterPassLog& log) {
        std::vector<const FilterPassRecord*> out;
        for (const FilterPassRecord* q : log.quads()) {
            const uint32_t e = entryOf(*q, 1195);
            if (e >= 1590 && e <= 1594) out.push_back(q);
        }
        return out;
    }
};

TEST_F(MotionBlurPasses, TargetsPerResolution) {
    const JxPoint bb = sRender::getInstance()->getBackBufferSize();
    struct Case {
        int32_t resolution, velocity;
        float scale;
        uint32_t divisor;
    };
    const Case cases[] = {{0, 0, 1.0f, 1}, {1, 1, 0.75f, 2}, {2, 2, 0.6666667f, 3},
                          {3, 3, 0.5f, 4}, {7, 9, 1.0f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        auto f = made(c.resolution, c.velocity);
        ASSERT_NE(f->mpTempTexture, nullptr);
        EXPECT_EQ(f->mpTempTexture->getWidth(), uint32_t(float(bb.x) * c.scale));
        EXPECT_EQ(f->mpBlurTempTexture != nullptr, c.resolution != 0);
        ASSERT_NE(f->mpVelocityMap, nullptr);
        EXPECT_EQ(f->mpVelocityMap->getHeight(), uint32_t(bb.y) / c.divisor);
        EXPECT_EQ(f->getDepthWorkTexture() != nullptr, c.velocity != 0);
        // Unchanged settings keep the targets.
        nDraw::Texture* before = f->mpTempTexture;
        f->moveAfter();
        EXPECT_EQ(f->mpTempTexture, before);
    }
}

TEST_F(MotionBlurPasses, FeedbackAndResolutionTable) {
    struct Case {
        const char* name;
        uint32_t feedback;
        int32_t resolution, sampleLevel;
        bool median, stretch;
        uint32_t blurEntry;
    };
    const Case cases[] = {{"defaults", 0, 0, 1, false, true, 1590},
                          {"two feedbacks", 2, 0, 1, true, true, 1591},
                          {"half resolution", 1, 3, 2, false, false, 1592},
                          {"reduced, three", 2, 1, 0, true, true, 1593}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = made(c.resolution, 0);
        f->mFeedbackNum = c.feedback;
        f->mSampleLevel = c.sampleLevel;
        f->mMedianBlur = c.median;
        f->mStretchBlur = c.stretch;
        FilterPassLog log;
        f->drawLogged(&d(), &log);
        const auto quads = log.quads();
        ASSERT_GE(quads.size(), 3u);
        // Source pass: pass 23, block 585, into the work texture.
        const FilterPassRecord& src = *quads[0];
        EXPECT_EQ(src.scenePass, 23u);
        EXPECT_EQ(entryOf(src, 1195), 1589u);
        EXPECT_EQ(src.target, viewOf(f->mpTempTexture));
        EXPECT_FLOAT_EQ(constantOf(src, 585, 0), 1.0f / 3000.0f);
        EXPECT_FLOAT_EQ(constantOf(src, 585, 1), 20.0f / 3000.0f);
        EXPECT_FLOAT_EQ(constantOf(src, 585, 2), 0.05f);
        EXPECT_FLOAT_EQ(constantOf(src, 585, 3), 0.5f);
        EXPECT_EQ(textureOf(src, 790), mScene->getPassResult(21));
        EXPECT_EQ(textureOf(src, 792), mScene->mpDepthTexture);
        // Velocity pass: pass 1, technique 1, 4 x the scale.
        const FilterPassRecord& vel = *quads[1];
        EXPECT_EQ(vel.scenePass, 1u);
        EXPECT_EQ(vel.techniquePass, 1u);
        EXPECT_EQ(entryOf(vel, 1195), 1588u);
        EXPECT_EQ(vel.target, viewOf(f->mpVelocityMap));
        EXPECT_FLOAT_EQ(constantOf(vel, 585, 3), 2.0f);
        const auto blurs = blurQuads(log);
        const uint32_t n = c.feedback + 1;
        ASSERT_EQ(blurs.size(), n + (c.resolution != 0 ? 1 : 0));
        const float h = uMotionBlurFilter::harmonicNorm(c.feedback);
        uint32_t copies = 0;
        for (const FilterPassRecord& r : log.passes)
            if (r.kind == FilterPassRecord::kCopy && r.copyTarget == f->mpTempTexture) ++copies;
        for (uint32_t j = 0; j < n; ++j) {
            SCOPED_TRACE(j);
            const FilterPassRecord& b = *blurs[j];
            EXPECT_EQ(entryOf(b, 1195), c.blurEntry);
            EXPECT_EQ(textureOf(b, 811), f->mpVelocityMap);
            EXPECT_FLOAT_EQ(constantOf(b, 585, 3), 0.25f / (float(j + 1) * h));
            if (c.resolution != 0) {
                EXPECT_EQ(entryOf(b, 1598), 1599u);
                nDraw::Texture* to = j % 2 == 0 ? f->mpBlurTempTexture : f->mpTempTexture;
                nDraw::Texture* from = j % 2 == 0 ? f->mpTempTexture : f->mpBlurTempTexture;
                EXPECT_EQ(b.target, viewOf(to));
                EXPECT_EQ(textureOf(b, 790), from);
            } else {
                EXPECT_EQ(entryOf(b, 1598), 1598u);
                EXPECT_EQ(textureOf(b, 790), f->mpTempTexture);
                EXPECT_EQ(b.target, mScene->getTargetSurface(21, 0));
            }
        }
        if (c.resolution != 0) {
            const FilterPassRecord& comp = *blurs.back();
            EXPECT_EQ(entryOf(comp, 1195), 1594u);
            EXPECT_EQ(comp.target, mScene->getTargetSurface(21, 0));
            EXPECT_EQ(textureOf(comp, 790), n % 2 == 1 ? f->mpBlurTempTexture : f->mpTempTexture);
            EXPECT_EQ(copies, 0u);
        } else {
            // The iterations after the first copy the pass target first.
            EXPECT_EQ(copies, n - 1);
        }
    }
}

TEST_F(MotionBlurPasses, HarmonicWeights) {
    EXPECT_FLOAT_EQ(uMotionBlurFilter::harmonicNorm(0), 1.0f);
    EXPECT_NEAR(uMotionBlurFilter::harmonicNorm(2), 1.8333333f, 1e-6f);
    double h = 0;
    for (int k = 1; k <= 16; ++k) h += 1.0 / k;
    EXPECT_NEAR(uMotionBlurFilter::harmonicNorm(15), h, 1e-5);
}

// Points inside the view volume from the near plane to the limit lie on the positive side of
// all six planes; points outside on the negative side of at least one. Both projection
// handednesses.
TEST_F(MotionBlurPasses, ViewVolumePlanesSeparateInsideFromOutside) {
    std::mt19937 rng(98);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int handed = 0; handed < 2; ++handed) {
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(trial);
            JxMatrix44 view, proj;
            const JxVector3 eye{u(rng) * 100, u(rng) * 100, u(rng) * 100, 0};
            const JxVector3 at{eye.x + u(rng), eye.y + u(rng) * 0.5f, eye.z + u(rng), 0};
            const float n = 1.0f + 10.0f * (u(rng) + 1.0f), f = 20000.0f;
            if (handed == 0) {
                setLookAtRH(view, eye, at, JxVector3{0, 1, 0, 0});
                setPerspectiveFovRH(proj, n, f, 0.8f + 0.5f * u(rng), 1.5f);
            } else {
                setLookAtLH(view, eye, at, JxVector3{0, 1, 0, 0});
                setPerspectiveFovLH(proj, n, f, 0.8f + 0.5f * u(rng), 1.5f);
            }
            const JxMatrix44 vp = multiply(view, proj);
            const JxMatrix44 ivp = inverse(vp);
            const float limit = 3000.0f;
            float planes[6][4];
            uMotionBlurFilter::viewVolumePlanes(ivp, proj, limit, planes);
            for (const auto& pl : planes)
                EXPECT_NEAR(std::sqrt(pl[0] * pl[0] + pl[1] * pl[1] + pl[2] * pl[2]), 1.0f, 1e-4f);
            // Depth of the view-space point at the limit (the sign of z follows the hand).
            const float zs = handed == 0 ? -1.0f : 1.0f;
            float lim[4], clipLimit = 0;
            {
                const float pv[4] = {0, 0, zs * limit, 1};
                for (int k = 0; k < 4; ++k)
                    lim[k] = pv[0] * proj.m[0][k] + pv[1] * proj.m[1][k] + pv[2] * proj.m[2][k] +
                             pv[3] * proj.m[3][k];
                clipLimit = lim[2] / lim[3];
            }
            for (int s = 0; s < 200; ++s) {
                const bool inside = s % 2 == 0;
                float c[4] = {u(rng) * 0.95f, u(rng) * 0.95f,
                              (0.02f + 0.96f * (u(rng) + 1) / 2) * clipLimit, 1};
                if (!inside) {
                    const int axis = s % 3;
                    if (axis == 2) c[2] = clipLimit * (1.2f + (u(rng) + 1));  // beyond the limit
                    else c[axis] = (u(rng) < 0 ? -1 : 1) * (1.1f + (u(rng) + 1));
                }
                float w[4];
                for (int k = 0; k < 4; ++k)
                    w[k] = c[0] * ivp.m[0][k] + c[1] * ivp.m[1][k] + c[2] * ivp.m[2][k] +
                           c[3] * ivp.m[3][k];
                const float px = w[0] / w[3], py = w[1] / w[3], pz = w[2] / w[3];
                float lowest = 1e30f;
                for (const auto& pl : planes)
                    lowest = std::min(lowest, pl[0] * px + pl[1] * py + pl[2] * pz + pl[3]);
                if (inside)
                    EXPECT_GT(lowest, 0.0f) << c[0] << " " << c[1] << " " << c[2];
                else
                    EXPECT_LT(lowest, 0.0f) << c[0] << " " << c[1] << " " << c[2];
            }
        }
    }
}

// The guard: a scene without a pass-6 copy texture draws nothing.
TEST_F(MotionBlurPasses, NothingWithoutThePassSixCopy) {
    makeScene(nDraw::Scene::kFlagReadableDepth | nDraw::Scene::kFlagHDR |
              nDraw::Scene::kFlagTranslucent);
    ASSERT_NE(mScene->mpDepthTexture, nullptr);
    ASSERT_EQ(mScene->getPassResult(6), nullptr);
    auto f = made(0, 0);
    FilterPassLog log;
    f->drawLogged(&d(), &log);
    EXPECT_TRUE(log.passes.empty());
}

// The velocity pass renders with the "TempD" depth target when the velocity map is reduced, else
// with the scene's depth-stencil target of the output pass.
TEST_F(MotionBlurPasses, VelocityPassDepthTarget) {
    for (int32_t velocity : {0, 2}) {
        SCOPED_TRACE(velocity);
        auto f = made(0, velocity);
        FilterPassLog log;
        f->drawLogged(&d(), &log);
        const auto quads = log.quads();
        ASSERT_GE(quads.size(), 2u);
        const nDraw::DepthStencilView* want =
            velocity != 0 ? f->getDepthWorkTexture()->getDepthStencilView(0)
                          : mScene->getDepthSurface(uMotionBlurFilter::kOutputPass);
        ASSERT_NE(want, nullptr);
        EXPECT_EQ(quads[1]->depthTarget, want);
        EXPECT_EQ(quads[1]->target, viewOf(f->mpVelocityMap));
    }
}

// The reduced path follows the resolution the targets were last built for, not the setting.
TEST_F(MotionBlurPasses, ReducedPathFollowsTheBuiltResolution) {
    auto f = made(3, 0);
    f->mResolution = 0;  // not applied until the next moveAfter
    FilterPassLog log;
    f->drawLogged(&d(), &log);
    const auto blurs = blurQuads(log);
    ASSERT_EQ(blurs.size(), 2u);  // one iteration and the composite
    EXPECT_EQ(entryOf(*blurs[0], 1598), 1599u);
    EXPECT_EQ(blurs[0]->target, viewOf(f->mpBlurTempTexture));
    EXPECT_EQ(entryOf(*blurs[1], 1195), 1594u);
    // And a filter built at full resolution stays on the full path when the setting changes.
    auto g = made(0, 0);
    g->mResolution = 3;
    FilterPassLog full;
    g->drawLogged(&d(), &full);
    const auto plain = blurQuads(full);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(entryOf(*plain[0], 1598), 1598u);
}

// Viewports and texture rectangles of the passes in a 1280 x 721 scene (one row more than the
// 1280 x 720 work textures): the source pass's rectangle snaps its bottom to the viewport's
// when it falls within one pixel of it; the velocity pass keeps its scaled rectangle; at half
// resolution the blur passes work in the scaled rectangle of the half-size textures.
TEST_F(MotionBlurPasses, PassRectanglesInTheSceneTarget) {
    const uint32_t flags = nDraw::Scene::kFlagReadableDepth | nDraw::Scene::kFlagHDR |
                           nDraw::Scene::kFlagTranslucent | nDraw::Scene::kFlagLightMask;
    if (mScene) mScene->release();
    mScene = new nDraw::Scene(1280, 721, 0, 0, flags, 0.0f, 0xFF404040, 1, 3, 0);
    d().beginScene(mScene, 1, "Scene");
    d().setCamera(mView, mProj, JxRect{0, 0, 1280, 721}, 100.0f);
    d().setScenePass(21, true);
    d().setViewport(0, 0, 1280, 721);
    const JxRect v{0, 0, 1280, 721};
    {
        auto f = made(0, 0);
        ASSERT_EQ(f->mpTempTexture->getHeight(), 720u);
        FilterPassLog log;
        f->drawLogged(&d(), &log);
        const auto quads = log.quads();
        ASSERT_GE(quads.size(), 3u);
        EXPECT_TRUE(sameRect(quads[0]->viewport, v));  // 720 snapped to 721
        EXPECT_TRUE(sameRect(quads[0]->source, v));
        EXPECT_EQ(quads[0]->size.x, 1280);
        EXPECT_EQ(quads[0]->size.y, 721);
        EXPECT_TRUE(sameRect(quads[1]->viewport, JxRect{0, 0, 1280, 720}));
        EXPECT_TRUE(sameRect(quads[1]->source, v));
    }
    {
        auto f = made(3, 0);  // 640 x 360 work textures
        FilterPassLog log;
        f->drawLogged(&d(), &log);
        const auto quads = log.quads();
        ASSERT_GE(quads.size(), 1u);
        const JxRect scaled{0, 0, 640, 360};  // far from 721: not snapped
        EXPECT_TRUE(sameRect(quads[0]->viewport, scaled));
        const auto blurs = blurQuads(log);
        ASSERT_EQ(blurs.size(), 2u);
        EXPECT_TRUE(sameRect(blurs[0]->viewport, scaled));
        EXPECT_TRUE(sameRect(blurs[0]->source, scaled));
        EXPECT_EQ(blurs[0]->size.x, 640);
        EXPECT_EQ(blurs[0]->size.y, 360);
        EXPECT_TRUE(sameRect(blurs[1]->viewport, v));
        EXPECT_TRUE(sameRect(blurs[1]->source, v));
        EXPECT_EQ(blurs[1]->size.y, 721);
    }
}

TEST_F(MotionBlurPasses, CameraBlurPutsTheBlockBackAndReprojectsToIdentity) {
    auto f = made(0, 0);
    f->mCameraBlur = true;
    const cDraw::ObjectSlot before = d().getObjectSlot(347);
    FilterPassLog log;
    f->drawLogged(&d(), &log);
    const cDraw::ObjectSlot after = d().getObjectSlot(347);
    EXPECT_EQ(before.object, after.object);
    EXPECT_EQ(before.value, after.value);
    const FilterPassRecord& vel = *log.quads()[1];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(constantOf(vel, 585, 4 + 4 * r + c), r == c ? 1.0f : 0.0f, 1e-3f)
                << r << c;
}

TEST_F(MotionBlurPasses, MendsDepthLimitAndFeedbackCap) {
    auto f = made(0, 0);
    for (float bad : {0.0f, -5.0f, std::nanf(""), INFINITY}) {
        f->mDepthLimit = bad;
        FilterPassLog log;
        f->drawLogged(&d(), &log);
        EXPECT_TRUE(log.passes.empty()) << bad;
    }
    f->mDepthLimit = 3000.0f;
    f->mFeedbackNum = 0xFFFFFFFFu;
    EXPECT_EQ(f->feedbackIterations(), 16u);
    FilterPassLog log;
    f->drawLogged(&d(), &log);
    EXPECT_EQ(blurQuads(log).size(), 16u);
    for (const FilterPassRecord* q : log.quads())
        for (const auto& [slot, values] : q->constants)
            for (float x : values) EXPECT_TRUE(std::isfinite(x)) << slot;
    // Without the work texture nothing is drawn.
    uMotionBlurFilter bare;
    FilterPassLog none;
    bare.drawLogged(&d(), &none);
    EXPECT_TRUE(none.passes.empty());
}

class MotionBlurUnits : public MotionBlurPasses {
protected:
    void SetUp() override {
        MotionBlurPasses::SetUp();
        mUnits = std::make_unique<filter_test::UnitProbe>();
        ASSERT_TRUE(mUnits->added());
        mUnits->probe->look = [this](cDraw& c) {
            if (const float* b = c.getConstantBlock(585)) mObject.assign(b, b + 4);
            if (const float* b = c.getConstantBlock(348)) mPlanes.assign(b, b + 24);
        };
    }
    void TearDown() override {
        mUnits.reset();
        MotionBlurPasses::TearDown();
    }
    std::unique_ptr<filter_test::UnitProbe> mUnits;
    std::vector<float> mObject, mPlanes;  // what the units saw of blocks 585 and 348
};

// With the stretch blur the units are drawn once into the velocity pass, seeing the object-blur
// constants and the six planes of the view volume out to the depth limit; the plane block bound
// before is put back. Without it no unit is drawn.
TEST_F(MotionBlurUnits, StretchBlurDrawsTheUnitsWithTheObjectConstantsAndPlanes) {
    auto f = made(0, 0);
    f->mDepthLimit = 2000.0f;
    f->mSBDepthBias = 10.0f;
    f->mOBLimit = 0.3f;
    f->mSBScale = 0.7f;
    f->mFBDepthBias = 40.0f;
    f->mFBLimit = 0.2f;
    f->mFBScale = 0.9f;
    const cDraw::ObjectSlot before = d().getObjectSlot(348);
    FilterPassLog log;
    f->drawLogged(&d(), &log);
    ASSERT_EQ(mUnits->probe->draws, 1);
    ASSERT_EQ(mObject.size(), 4u);
    EXPECT_FLOAT_EQ(mObject[0], 1.0f / 2000.0f);
    EXPECT_FLOAT_EQ(mObject[1], 10.0f / 2000.0f);
    EXPECT_FLOAT_EQ(mObject[2], 0.3f);
    EXPECT_FLOAT_EQ(mObject[3], 0.7f);
    ASSERT_EQ(mPlanes.size(), 24u);
    ASSERT_NE(d().getInvViewProjMatrix(), nullptr);
    float want[6][4];
    uMotionBlurFilter::viewVolumePlanes(*d().getInvViewProjMatrix(), *d().getProjMatrix(), 2000.0f,
                                        want);
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(mPlanes[4 * i + k], want[i][k], 1e-3f * (1.0f + std::abs(want[i][k])))
                << i << "," << k;
    // The far plane (fifth) lies at the limit: the point 2000 in front of the eye (looking
    // down -z from the origin) is on it, one 100 short of it inside.
    const float* far = &mPlanes[16];
    EXPECT_NEAR(far[2] * -2000.0f + far[3], 0.0f, 0.5f);
    EXPECT_GT(far[2] * -1900.0f + far[3], 50.0f);
    const cDraw::ObjectSlot after = d().getObjectSlot(348);
    EXPECT_EQ(after.object, before.object);
    EXPECT_EQ(after.value, before.value);

    f->mStretchBlur = false;
    FilterPassLog none;
    f->drawLogged(&d(), &none);
    EXPECT_EQ(mUnits->probe->draws, 1);
}

}  // namespace
