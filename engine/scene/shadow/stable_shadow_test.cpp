// The stable (cascaded, texel-stable) shadow: split points by distribution and by custom
// fractions, the split cameras' sphere sizes and texel snapping, the far cut at the view
// distance, the map layout and cascade-count clamp, the caster crop (culling planes and
// scissor), the receiver block and shader sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/render/texture.h"
#include "engine/scene/filter_test_support.h"
#include "engine/scene/shadow/light_space_shadow.h"
#include "engine/scene/shadow/stable_shadow.h"

namespace {

struct View {
    JxMatrix44 view, projection;
};

View cameraAt(const JxVector3& eye, const JxVector3& target, float nearClip = 10.0f, float farClip = 20000.0f) {
    View v;
    setLookAtRH(v.view, eye, target, {0, 1, 0, 0});
    setPerspectiveFovRH(v.projection, nearClip, farClip, 0.9f, 16.0f / 9.0f);
    return v;
}

float splitEnd(const uStableShadow& s, const View& v, uint32_t i, uint32_t n, float nearClip = 10.0f) {
    JxMatrix44 view, projection;
    return s.computeSplitCamera(&view, &projection, nullptr, v.view, v.projection, nearClip, i, n);
}

TEST(StableShadowSplits, DistributionAndCustomFractions) {
    const View v = cameraAt({0, 300, 600, 0}, {0, 0, 0, 0});
    uStableShadow s;
    s.mShadowViewDistance = 4000.0f;
    const float nearClip = 10.0f, far = 4000.0f, range = far - nearClip;
    s.mShadowDistribution = 1.0f;
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(splitEnd(s, v, i, 3), nearClip + range * float(i + 1) / 3.0f, 0.05f) << i;
    s.mShadowDistribution = 0.0f;
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(splitEnd(s, v, i, 3), nearClip * std::pow(far / nearClip, float(i + 1) / 3.0f), 0.05f) << i;
    s.mShadowDistribution = 0.3f;
    const float t = 1.0f / 3.0f;
    const float blended = (nearClip + range * t - nearClip * std::pow(far / nearClip, t)) * 0.3f +
                          nearClip * std::pow(far / nearClip, t);
    EXPECT_NEAR(splitEnd(s, v, 0, 3), blended, 0.05f);
    // Custom: 0.5 and 0.25 make the second split empty and the third run from half to the end.
    s.mCascadeSplitCustomizeEnable = true;
    s.mThreshold0 = 0.5f;
    s.mThreshold1 = 0.25f;
    EXPECT_NEAR(splitEnd(s, v, 0, 3), nearClip + range * 0.5f, 0.05f);
    EXPECT_NEAR(splitEnd(s, v, 1, 3), nearClip + range * 0.5f, 0.05f);
    EXPECT_NEAR(splitEnd(s, v, 2, 3), far, 0.05f);
    // Two splits: the second ends at the larger threshold; one split covers everything.
    s.mThreshold1 = 0.75f;
    EXPECT_NEAR(splitEnd(s, v, 1, 2), nearClip + range * 0.75f, 0.05f);
    EXPECT_NEAR(splitEnd(s, v, 0, 1), far, 0.05f);
    EXPECT_EQ(splitEnd(s, v, 3, 3), nearClip);  // past the third: an empty interval
    // A camera whose far plane is nearer than the view distance keeps its own.
    const View shortView = cameraAt({0, 300, 600, 0}, {0, 0, 0, 0}, 10.0f, 1000.0f);
    EXPECT_NEAR(splitEnd(s, shortView, 0, 1), 1000.0f, 0.5f);
}

TEST(StableShadowSplits, TurningKeepsTheSizeAndMovingSnapsToWholeTexels) {
    uStableShadow s;
    s.mLightDir = vecNormalize({0.3f, 0.9f, -0.3f, 0});
    s.mShadowViewDistance = 3000.0f;
    JxMatrix44 view, projection, v2, p2;
    const View a = cameraAt({0, 300, 600, 0}, {0, 0, 0, 0});
    for (uint32_t i = 0; i < 3; ++i) {
        s.computeSplitCamera(&view, &projection, nullptr, a.view, a.projection, 10.0f, i, 3);
        const View turned = cameraAt({0, 300, 600, 0}, {350, -100, 200, 0});
        s.computeSplitCamera(&v2, &p2, nullptr, turned.view, turned.projection, 10.0f, i, 3);
        EXPECT_NEAR(p2.m[0][0] / projection.m[0][0], 1.0f, 1e-4f) << i;
        // Moves across the light put the camera's centre on the texel grid of that size.
        const float r = 1.0f / projection.m[0][0];
        const float texel = r / 256.0f;
        for (const float dx : {0.37f, 1.9f, 7.3f, 55.0f}) {
            const View moved = cameraAt({dx, 300, 600, 0}, {dx, 0, 0, 0});
            s.computeSplitCamera(&v2, &p2, nullptr, moved.view, moved.projection, 10.0f, i, 3);
            // The light view's translation across the light (x, y of row 3) are whole texels
            // from the first camera's.
            for (int k = 0; k < 2; ++k) {
                const float steps = (v2.m[3][k] - view.m[3][k]) / texel;
                EXPECT_NEAR(steps, std::round(steps), 2e-2f) << i << " " << dx << " " << k;
            }
        }
    }
}

TEST(StableShadowShaders, ReceiverSetsByCase) {
    struct Case {
        bool cascade, smooth;
        uint32_t mode, type, pcf;
        uint32_t ids[4];
    } cases[] = {
        {true, false, 3, 1, 0, {0x5d0bf6ae, 0x5a01d6af, 0x5a01d6af, 0}},
        {false, false, 3, 1, 0, {0xa97eb69e, 0xada6169f, 0x56a5974c, 0x4c59a691}},
        {true, true, 2, 0, 1, {0xed2046a6, 0x29e716a7, 0xd2da374e, 0xd024d68b}},
        {true, true, 3, 0, 2, {0x25edb6a4, 0x4539e6a5, 0xd2da374e, 0x6816b68e}},
        {true, false, 2, 0, 0, {0x1b35c6a2, 0x5398c6a3, 0xe2c2374d, 0x858ec688}},
        {true, false, 3, 0, 5, {0x4b2d46a0, 0x0b1b46a1, 0xe2c2374d, 0x51056686}},
        {false, false, 3, 0, 1, {0xa97eb69e, 0xada6169f, 0x56a5974c, 0xd024d68b}},
        {true, false, 1, 0, 1, {0, 0, 0xe2c2374d, 0xd024d68b}},
    };
    for (const Case& c : cases) {
        uStableShadow s;
        s.setCascadeEnable(c.cascade);
        s.setCascadeMode(c.mode);
        s.mSmoothCascade = c.smooth;
        s.mShadowMapType = c.type;
        s.mPCFType = c.pcf;
        uint32_t ids[8] = {};
        s.getReceiverShaders(ids);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(ids[k], c.ids[k]) << c.cascade << c.smooth << c.mode << c.type << k;
        EXPECT_EQ(ids[4], 0u);
        EXPECT_EQ(ids[7], 0x93bbf165u);
    }
}

class StableShadowMaps : public filter_test::FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        v = cameraAt({0, 300, 600, 0}, {0, 0, 0, 0});
        d().setCamera(v.view, v.projection, JxRect{0, 0, 1280, 720}, 600.0f);
    }
    View v;
};

TEST_F(StableShadowMaps, LayoutAndTheCascadeCountClamp) {
    uStableShadow s;
    s.start();
    ASSERT_NE(s.mpDepthMap, nullptr);
    EXPECT_EQ(s.mpDepthMap->getWidth(), 512u);
    EXPECT_EQ(s.mpDepthMap->getHeight(), 1536u);
    EXPECT_EQ(s.getMapCount(), 3u);
    s.setCascadeMode(0);
    EXPECT_EQ(s.getCascadeMode(), 1u);
    EXPECT_EQ(s.mpDepthMap->getHeight(), 512u);
    s.setCascadeMode(9);
    EXPECT_EQ(s.getCascadeMode(), 3u);
    s.setCascadeMode(2);
    EXPECT_EQ(s.mpDepthMap->getHeight(), 1024u);
    // One VSM split: the mip chain down to 8 texels and a blur target of the split's size.
    s.setCascadeEnable(false);
    s.setShadowMapType(1);
    ASSERT_NE(s.mpDepthMap, nullptr);
    EXPECT_EQ(s.mpDepthMap->getLevelCount(), 7u);
    ASSERT_NE(s.getTempMap(), nullptr);
    EXPECT_EQ(s.getTempMap()->getHeight(), 512u);
}

TEST_F(StableShadowMaps, ReceiverBlockBySplitCount) {
    const struct {
        uint32_t splits;
        float s, o[3];
    } cases[] = {{3, 0.16666667f, {0.16666667f, 0.5f, 0.8333334f}}, {2, 0.25f, {0.25f, 0.75f, 1.25f}}};
    for (const auto& c : cases) {
        uStableShadow s;
        s.mShadowViewDistance = 3000.0f;
        s.setCascadeMode(c.splits);
        float b[92] = {};
        s.fillReceiverConstants(&d(), b, false);
        float ends[3];
        for (uint32_t i = 0; i < c.splits; ++i) ends[i] = splitEnd(s, v, i, c.splits, d().getNearClip());
        EXPECT_EQ(b[8], ends[0]);
        EXPECT_EQ(b[9], ends[1]);
        EXPECT_EQ(b[10], ends[c.splits - 1]);
        EXPECT_EQ(b[11], 1.0f / 3000.0f);
        for (uint32_t k = 0; k < 3; ++k) {
            JxMatrix44 view, projection;
            s.computeSplitCamera(&view, &projection, nullptr, &d(), std::min(k, c.splits - 1), c.splits);
            const JxMatrix44 t = shadowTextureMatrix(view, projection, c.s, c.o[k]);
            for (int r = 0; r < 4; ++r)
                for (int q = 0; q < 4; ++q) EXPECT_EQ(b[12 + 16 * k + 4 * r + q], t.m[r][q]) << c.splits << k;
        }
    }
    // No view distance: only the light direction (no infinite reciprocal), and nothing drawn.
    uStableShadow none;
    none.mShadowViewDistance = 0.0f;
    float b[92] = {};
    none.fillReceiverConstants(&d(), b, false);
    EXPECT_EQ(b[6], -1.0f);
    EXPECT_EQ(b[11], 0.0f);
    EXPECT_EQ(b[12], 0.0f);
    EXPECT_FALSE(none.isDrawable());
}

TEST_F(StableShadowMaps, TheCasterCropTightensCullingAndSetsTheScissor) {
    // VSM splits reach from 0.9 of their start to their end: inside the split's sphere.
    uStableShadow s;
    s.mLightDir = vecNormalize({0.2f, 1.0f, 0.1f, 0});
    s.mShadowMapType = 1;
    JxMatrix44 view, projection;
    uStableShadow::CornerSet corners{};
    s.computeSplitCamera(&view, &projection, &corners, &d(), 1, 3);
    d().setCamera(view, projection, JxRect{0, 512, 512, 1024}, 100.0f);
    const std::vector<float> before(d().getFrustumBlock(), d().getFrustumBlock() + 24);
    s.cropCasterRegion(&d(), &corners);
    const std::vector<float> after(d().getFrustumBlock(), d().getFrustumBlock() + 24);
    EXPECT_NE(before, after);
    // Every corner stays inside the tightened planes.
    for (const JxVector4& p : corners.p) {
        const JxMatrix44 toWorld = inverse(view);
        const JxVector3 w = transformPoint(toWorld, {p.x, p.y, p.z, 0});
        for (int k = 0; k < 6; ++k) {
            const float* pl = &after[size_t(4 * k)];
            EXPECT_GE(pl[0] * w.x + pl[1] * w.y + pl[2] * w.z + pl[3], -1e-2f) << k;
        }
    }
    // The scissor lies within the split's viewport.
    const uint32_t* core = d().getState().core;
    const int32_t l = int32_t(core[cDraw::kScissor]), t = int32_t(core[cDraw::kScissor + 1]);
    const int32_t r = int32_t(core[cDraw::kScissor + 2]), b = int32_t(core[cDraw::kScissor + 3]);
    EXPECT_GE(l, 0);
    EXPECT_GE(t, 512);
    EXPECT_LE(r, 512);
    // The 6-texel margin of VSM maps at most round the corners' rectangle.
    EXPECT_TRUE(l > 0 || t > 512 || r < 512 || b < 1024);
    EXPECT_LE(b, 1024);
    EXPECT_LT(l, r);
    EXPECT_LT(t, b);
    // Without a corner set nothing changes.
    s.cropCasterRegion(&d(), nullptr);
    EXPECT_EQ(std::vector<float>(d().getFrustumBlock(), d().getFrustumBlock() + 24), after);
}

}  // namespace

// A context without a camera (a pass drawn before any camera is set): the directional shadows
// that follow the camera give their receivers the light's direction only and draw no map.
class DirectionalShadowsWithoutACamera : public filter_test::FilterFixture {};

TEST_F(DirectionalShadowsWithoutACamera, ReceiversGetTheLightDirectionAndNoMapIsDrawn) {
    ASSERT_EQ(d().getViewMatrix(), nullptr);
    uStableShadow stable;
    stable.mShadowViewDistance = 3000.0f;
    stable.setCascadeMode(3);
    ASSERT_TRUE(stable.isDrawable());
    uLightSpaceShadow lightSpace;
    lightSpace.setCascadeEnable(true);
    for (uShadow* s : {static_cast<uShadow*>(&stable), static_cast<uShadow*>(&lightSpace)}) {
        float b[92];
        std::fill(b, b + 92, 7.0f);
        s->fillReceiverConstants(&d(), b, true);
        EXPECT_EQ(b[6], -1.0f) << s->getDTI()->getName();
        EXPECT_EQ(b[12], 7.0f) << "no split matrix written";
        const uint32_t before = d().getTotalEntryCount();
        s->drawMaps(&d());
        EXPECT_EQ(d().getTotalEntryCount(), before) << s->getDTI()->getName();
    }
}
