// The motion blur filter: the work targets per resolution setting, a row of the recorded-pass
// table per feedback and resolution combination, the harmonic weights, the view-volume planes
// against random points inside and outside, the camera substitute put back, and the mends
// (no draw at a depth limit of 0, at most fifteen extra iterations).
#include "engine/scene/motion_blur_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/core/matrix44.h"
#include "engine/render/render_system.h"
#include "engine/scene/filter2_test_support.h"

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

}  // namespace
