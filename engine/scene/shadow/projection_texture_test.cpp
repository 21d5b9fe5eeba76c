// The projection texture and projection shadow: the fade registers, following a camera and a
// light, the projector matrix, the shadow's blend states and output choice, the texture
// reference, and the draw's refusal without a scene depth texture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/matrix44.h"
#include "engine/render/camera_unit.h"
#include "engine/render/light_global.h"
#include "engine/render/light_local.h"
#include "engine/render/state_object.h"
#include "engine/scene/filter_test_support.h"
#include "engine/scene/shadow/projection_texture.h"

namespace {

TEST(ProjectionTextureFades, RegistersByEnvelope) {
    struct Case {
        float nearD, farD, fadeInEnd, fadeOutStart, in, out;
    } cases[] = {
        {10, 10000, 100, 9900, 90.0f / 9990.0f, 9890.0f / 9990.0f},
        {10, 10000, 5000, 1000, 4990.0f / 9990.0f, 4990.0f / 9990.0f},  // fade-out below fade-in
        {10, 10000, -50, 20000, 0.0f, 1.0f},                              // clamped
        {100, 100, 50, 150, 0.0f, 0.0f},                                  // empty range
        {100, 50, 60, 90, 0.0f, 0.0f},                                    // inverted range
    };
    for (const Case& c : cases) {
        uProjectionTexture p;
        p.setNear(c.nearD);
        p.setFar(c.farD);
        p.setFadeInEnd(c.fadeInEnd);
        p.setFadeOutStart(c.fadeOutStart);
        float in = -1, out = -1;
        p.getFades(&in, &out);
        EXPECT_NEAR(in, c.in, 1e-6f) << c.nearD << " " << c.farD;
        EXPECT_NEAR(out, c.out, 1e-6f) << c.nearD << " " << c.farD;
        EXPECT_FALSE(std::isnan(in));
    }
}

TEST(ProjectionTextureMatrix, OrthographicAndPerspective) {
    uProjectionTexture p;
    p.setCameraPos({0, 500, 0, 0});
    p.setCameraDir({0, -1, 0.001f, 0});
    p.setUpVector({0, 0, 1, 0});
    p.setWidth(200);
    p.setHeight(100);
    // A point 100 below the projector and 50 to the side lands on the edge of the width.
    auto clip = [&](const JxVector3& q) {
        const JxMatrix44 m = p.getViewProjMatrix();
        float r[4];
        for (int k = 0; k < 4; ++k) r[k] = q.x * m.m[0][k] + q.y * m.m[1][k] + q.z * m.m[2][k] + m.m[3][k];
        return JxVector3{r[0] / r[3], r[1] / r[3], r[2] / r[3], 0};
    };
    EXPECT_NEAR(std::fabs(clip({100, 400, 0, 0}).x), 1.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(clip({0, 400, 50, 0}).y), 1.0f, 1e-2f);
    p.setProjectionMode(1);
    p.setFov(90.0f);
    p.setAspectRatio(1.0f);
    // At 90 degrees, a point as far to the side as below is on the edge.
    EXPECT_NEAR(std::fabs(clip({100, 400, 0, 0}).x), 1.0f, 1e-2f);
}

TEST(ProjectionTextureFollow, CameraAndLights) {
    uOrthoCamera camera;
    camera.setState(cUnit::kStateActive);
    camera.mCameraPos = {10, 200, -300, 0};
    camera.mTargetPos = {10, 0, 0, 0};
    camera.mNearPlane = 5.0f;
    camera.mFarPlane = 3000.0f;
    uProjectionTexture p;
    p.mpCamera = &camera;
    p.move();
    EXPECT_EQ(p.mProjectionMode, 0u);
    const JxMatrix44 P = camera.getProjectionMatrix();
    EXPECT_NEAR(p.mWidth, 2.0f / P.m[0][0], 1e-3f);
    EXPECT_NEAR(p.mHeight, 2.0f / P.m[1][1], 1e-3f);
    EXPECT_NEAR(p.mCameraPos.y, 200.0f, 1e-2f);
    EXPECT_EQ(p.mNear, 5.0f);
    EXPECT_EQ(p.mFar, 3000.0f);
    camera.setState(cUnit::kStateDying);
    p.move();
    EXPECT_EQ(p.mpCamera, nullptr);

    uProjectionShadow s;
    uInfiniteLight sun;
    sun.setState(cUnit::kStateActive);
    sun.mDir = {0.0f, -0.8f, 0.6f, 0.0f};
    s.mProjectionMode = 1;
    s.mpLight = &sun;
    s.move();
    EXPECT_EQ(s.mCameraDir.y, 0.8f);
    EXPECT_EQ(s.mProjectionMode, 0u);
    uSpotLight spot;
    spot.setState(cUnit::kStateActive);
    spot.mEnd = 777.0f;
    spot.mCone = 33.0f;
    spot.moveLate();
    s.mpLight = &spot;
    s.move();
    EXPECT_EQ(s.mProjectionMode, 1u);
    EXPECT_EQ(s.mFar, 777.0f);
    EXPECT_EQ(s.mFov, 33.0f);
    // A point light changes nothing.
    uPointLight lamp;
    lamp.setState(cUnit::kStateActive);
    s.mpLight = &lamp;
    const JxVector3 before = s.mCameraPos;
    s.move();
    EXPECT_EQ(s.mCameraPos.x, before.x);
    EXPECT_EQ(s.mFar, 777.0f);
    EXPECT_EQ(s.mpLight, &lamp);
    // The type record names cUnit as the parent.
    EXPECT_FALSE(uProjectionShadow::DTI.isKindOf(&uProjectionTexture::DTI));
}

class ProjectionShadowDraw : public filter_test::FilterFixture {};

TEST_F(ProjectionShadowDraw, BlendStatesOutputsAndNothingWithoutADepthTexture) {
    uProjectionShadow s;
    const uint8_t masks[4] = {0, 5, 10, 15};
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_NE(s.getBlendState(i), nullptr);
        EXPECT_EQ(s.getBlendState(i)->getDesc().writeMask[0], masks[i]) << i;
        EXPECT_EQ(s.getBlendState(i)->getDesc().writeMask[1], 15) << i;
    }
    // A group past the table keeps to the last state.
    s.mShadowGroup = 9;
    s.setupBlend(&d());
    EXPECT_EQ(blendState(), s.getBlendState(3));
    s.mShadowGroup = 1;
    s.setupBlend(&d());
    EXPECT_EQ(blendState(), s.getBlendState(1));
    // Outputs by channel; a channel past 3 leaves the parameter.
    s.mChannel = 2;
    s.setupOutput(&d());
    EXPECT_EQ(slot(2321).object & 0xfff, 2324u);
    s.mChannel = 4;
    s.setupOutput(&d());
    EXPECT_EQ(slot(2321).object & 0xfff, 2324u);
    // No scene depth texture and no texture: nothing drawn, the state given back.
    const size_t before = commandKinds().size();
    s.draw(&d());
    EXPECT_EQ(commandKinds().size(), before);
}

}  // namespace
