// The point shadow: the atlas layout and face cameras, the margin quads (straight, turned,
// corners), the map-cache checks of position and range box, the receiver block, shader sets and
// culling cube, following a point light, and the settings that draw nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/render/light_local.h"
#include "engine/render/texture.h"
#include "engine/scene/filter_test_support.h"
#include "engine/scene/shadow/point_shadow.h"

namespace {

class PointShadowMaps : public filter_test::FilterFixture {};

TEST_F(PointShadowMaps, AtlasLayoutAndCacheAtlas) {
    uPointShadow s;
    s.start();
    ASSERT_NE(s.mpDepthMap, nullptr);
    EXPECT_EQ(s.mpDepthMap->getWidth(), 1536u);
    EXPECT_EQ(s.mpDepthMap->getHeight(), 1024u);
    EXPECT_EQ(s.mpDepthMap->getFormat(), 12u);
    ASSERT_NE(s.getTempMap(), nullptr);
    s.setShadowMapType(0);
    EXPECT_EQ(s.mpDepthMap->getFormat(), 14u);
    s.setMapCacheEnable(true);
    ASSERT_NE(s.getCacheMap(), nullptr);
    EXPECT_EQ(s.getCacheMap()->getWidth(), 1536u);
    ASSERT_NE(s.getCacheDepth(), nullptr);
    // Managed by the shadow system's pool: no maps of its own.
    uPointShadow pooled;
    pooled.mManagedType = 2;
    pooled.start();
    EXPECT_EQ(pooled.mpDepthMap, nullptr);
}

TEST(PointShadowFaces, ViewportsInsideTheirCellsAndCamerasAlongTheAxes) {
    uPointShadow s;
    s.mLightPos = {10, 20, 30, 0};
    const JxVector3 looks[6] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}};
    for (uint32_t f = 0; f < 6; ++f) {
        const JxRect vp = s.getFaceViewport(f);
        EXPECT_EQ(vp.left, int32_t(f % 3) * 512 + 8) << f;
        EXPECT_EQ(vp.top, int32_t(f / 3) * 512 + 8) << f;
        EXPECT_EQ(vp.right - vp.left, 496) << f;
        EXPECT_EQ(vp.bottom - vp.top, 496) << f;
        JxMatrix44 view, projection;
        ASSERT_TRUE(s.computeFaceCamera(f, &view, &projection));
        // A point along the face's axis projects to the face's centre, in front of its camera.
        const JxVector3 p = vecAdd(s.mLightPos, vecScale(looks[f], 100.0f));
        const JxMatrix44 vpm = multiply(view, projection);
        float q[4];
        for (int k = 0; k < 4; ++k) q[k] = p.x * vpm.m[0][k] + p.y * vpm.m[1][k] + p.z * vpm.m[2][k] + vpm.m[3][k];
        EXPECT_NEAR(q[0] / q[3], 0.0f, 1e-5f) << f;
        EXPECT_NEAR(q[1] / q[3], 0.0f, 1e-5f) << f;
        EXPECT_GT(q[2] / q[3], 0.0f) << f;
        EXPECT_LT(q[2] / q[3], 1.0f) << f;
    }
    // Ranges that project nothing.
    JxMatrix44 view, projection;
    s.mShadowViewDistance = 0.0f;
    EXPECT_FALSE(s.computeFaceCamera(0, &view, &projection));
    s.mShadowViewDistance = 10.0f;  // at or inside the near clip (16)
    EXPECT_FALSE(s.computeFaceCamera(0, &view, &projection));
    s.mShadowViewDistance = NAN;
    EXPECT_FALSE(s.computeFaceCamera(0, &view, &projection));
}

TEST(PointShadowMargins, EdgeAndCornerQuads) {
    uPointShadow s;
    s.setMapSize(256);
    const float c = 256;
    // Atlas texel (x, y) from a vertex (placed half a texel up and left).
    auto texelX = [&](const uPointShadow::MarginVertex& v) { return (v.x + 1.0f) * 1.5f * c + 0.5f; };
    auto texelY = [&](const uPointShadow::MarginVertex& v) { return (1.0f - v.y) * c + 0.5f; };
    uPointShadow::MarginVertex q[6];
    // Straight: face 0's left margin from face 4's right strip.
    s.buildEdgeQuad(q, {0, 8, 8, c - 8}, {2 * c - 16, c + 8, 2 * c - 8, 2 * c - 8});
    EXPECT_NEAR(texelX(q[0]), 0.0f, 1e-3f);
    EXPECT_NEAR(texelY(q[5]), c - 8, 1e-3f);
    EXPECT_NEAR(q[0].u * 3 * c, 2 * c - 16, 1e-3f);
    EXPECT_NEAR(q[1].u * 3 * c, 2 * c - 8, 1e-3f);  // (x1, y0) from (x1, y0)
    EXPECT_NEAR(q[2].v * 2 * c, 2 * c - 8, 1e-3f);  // (x0, y1) from (x0, y1)
    // Turned: face 0's top margin (240 x 8) from face 2's strip (8 x 240).
    s.buildEdgeQuad(q, {8, 0, c - 8, 8}, {3 * c - 16, c - 8, 3 * c - 8, 8});
    EXPECT_NEAR(q[1].u * 3 * c, 3 * c - 16, 1e-3f);  // (x1, y0) from (x0, y1)
    EXPECT_NEAR(q[1].v * 2 * c, 8, 1e-3f);
    EXPECT_NEAR(q[2].u * 3 * c, 3 * c - 8, 1e-3f);  // (x0, y1) from (x1, y0)
    EXPECT_NEAR(q[2].v * 2 * c, c - 8, 1e-3f);
    EXPECT_EQ(q[3].x, q[1].x);
    EXPECT_EQ(q[4].y, q[2].y);
    // Corner: p1 at the inner corner, p2 at the cell corner, the midpoint elsewhere.
    s.buildCornerQuad(q, {8, 8, 0, 0}, {2 * c - 8, c + 8}, {2 * c - 24, c + 8});
    EXPECT_NEAR(q[0].u * 3 * c, 2 * c - 8, 1e-3f);
    EXPECT_NEAR(q[5].u * 3 * c, 2 * c - 24, 1e-3f);
    EXPECT_NEAR(q[1].u * 3 * c, 2 * c - 16, 1e-3f);
    EXPECT_NEAR(texelX(q[5]), 0.0f, 1e-3f);
    // The whole set: 288 vertices inside the atlas, each margin texel covered once.
    std::vector<uPointShadow::MarginVertex> all(uPointShadow::kMarginVertices);
    s.buildMarginVertices(all.data());
    double area = 0;
    for (size_t t = 0; t < all.size(); t += 3) {
        const float ax = texelX(all[t]), ay = texelY(all[t]);
        const float bx = texelX(all[t + 1]), by = texelY(all[t + 1]);
        const float cx = texelX(all[t + 2]), cy = texelY(all[t + 2]);
        area += std::fabs((bx - ax) * (cy - ay) - (cx - ax) * (by - ay)) * 0.5;
        for (const auto& v : {all[t], all[t + 1], all[t + 2]}) {
            EXPECT_GE(v.u, 0.0f);
            EXPECT_LE(v.u, 1.0f);
            EXPECT_GE(v.v, 0.0f);
            EXPECT_LE(v.v, 1.0f);
        }
    }
    // Six cells less their drawn squares.
    EXPECT_NEAR(area, 6.0 * (c * c - (c - 16) * (c - 16)), 1.0);
}

TEST(PointShadowCache, PositionAndRangeBoxChecks) {
    uPointShadow s;
    EXPECT_TRUE(s.isCacheValid());
    s.mLightPos.x += 1e-8f;
    EXPECT_TRUE(s.isCacheValid());
    s.mLightPos.y += 1e-6f;
    EXPECT_FALSE(s.isCacheValid());
    EXPECT_TRUE(s.isCacheValid());
    // Every axis is held to the same rounding step.
    for (const JxVector3 move : {JxVector3{0.5f, 0, 0, 0}, JxVector3{1e-5f, 0, 0, 0}, JxVector3{0, 0, 1e-5f, 0}}) {
        s.mLightPos = vecAdd(s.mLightPos, move);
        EXPECT_FALSE(s.isCacheValid()) << move.x << " " << move.z;
        EXPECT_TRUE(s.isCacheValid()) << move.x << " " << move.z;
    }
    s.mRangeOBB.frame.m[3][1] = 5.0f;
    EXPECT_FALSE(s.isCacheValid());
    EXPECT_TRUE(s.isCacheValid());
    s.mRangeOBB.extent.z = NAN;
    EXPECT_FALSE(s.isCacheValid());
    EXPECT_FALSE(s.isCacheValid());
    s.mRangeOBB.extent.z = 1.0f;
    EXPECT_FALSE(s.isCacheValid());
    EXPECT_TRUE(s.isCacheValid());
    // An origin shift moves the cached position with the light.
    s.shiftOrigin({100, 0, 0, 0}, 0);
    EXPECT_TRUE(s.isCacheValid());
}

// The range box is compared as numbers: a zero of the other sign is the same box; a NaN in its
// matrix differs from itself at every check, a NaN in the cached copy included.
TEST(PointShadowCache, RangeBoxComparedAsNumbers) {
    uPointShadow s;
    ASSERT_TRUE(s.isCacheValid());
    ASSERT_EQ(s.mRangeOBB.frame.m[0][1], 0.0f);
    s.mRangeOBB.frame.m[0][1] = -0.0f;
    s.mRangeOBB.frame.m[3][2] = -0.0f;
    s.mRangeOBB.extent.y = 200.0f;
    EXPECT_TRUE(s.isCacheValid());
    s.mRangeOBB.frame.m[2][3] = NAN;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(s.isCacheValid()) << i;
    // Back to a number: the cached NaN differs once, then the box is the same again.
    s.mRangeOBB.frame.m[2][3] = 0.0f;
    EXPECT_FALSE(s.isCacheValid());
    EXPECT_TRUE(s.isCacheValid());
    s.mRangeOBB.frame.m[1][1] = 2.0f;
    EXPECT_FALSE(s.isCacheValid());
    EXPECT_TRUE(s.isCacheValid());
}

TEST_F(PointShadowMaps, ReceiverBlockShadersAndCullingCube) {
    uPointShadow s;
    s.mLightPos = {10, 20, 30, 0};
    s.mShadowViewDistance = 500.0f;
    s.mShadowDistanceBias = 0.25f;
    s.mShadowAttn = 0.7f;
    float b[92] = {};
    s.fillReceiverConstants(&d(), b, true);
    EXPECT_EQ(b[0], 10.0f);
    EXPECT_EQ(b[3], 1.0f / 500.0f);
    EXPECT_EQ(b[4], 0.25f);
    EXPECT_EQ(b[8], 500.0f);
    EXPECT_EQ(b[11], 1.0f / 500.0f);
    EXPECT_EQ(b[60], 400.0f);
    EXPECT_EQ(b[61], 500.0f);
    EXPECT_EQ(b[64], 8.0f / 1536.0f);
    EXPECT_EQ(b[65], 8.0f / 1024.0f);
    EXPECT_EQ(b[66], 496.0f / 1536.0f);
    EXPECT_EQ(b[67], 496.0f / 1024.0f);
    EXPECT_EQ(b[90], 0.7f);
    // Culling: inside the cube of half-size r round the light, nothing outside.
    EXPECT_GE(d().cullSphere({10 + 450, 20, 30, 0}, 10.0f), 0);
    EXPECT_EQ(d().cullSphere({10 + 520, 20, 30, 0}, 10.0f), -1);
    EXPECT_EQ(d().cullSphere({10, 20 - 520, 30, 0}, 10.0f), -1);
    EXPECT_EQ(d().cullSphere({10, 20, 30 + 520, 0}, 10.0f), -1);
    // No range: nothing written (no infinite reciprocals).
    s.mShadowViewDistance = 0.0f;
    float none[92] = {};
    s.fillReceiverConstants(&d(), none, false);
    for (float v : none) EXPECT_EQ(v, 0.0f);
    // A range above a nearer clip but too small for its reciprocal to be finite: nothing either.
    s.mShadowViewDistance = 1.8e-40f;
    s.setNearClip(1e-44f);
    JxMatrix44 view, projection;
    EXPECT_FALSE(s.computeFaceCamera(0, &view, &projection));
    s.fillReceiverConstants(&d(), none, false);
    for (float v : none) EXPECT_EQ(v, 0.0f);
    s.setNearClip(16.0f);
    // Shader sets.
    const struct {
        uint32_t type, pcf;
        bool mapped;
        uint32_t managed, id4, id6;
    } cases[] = {{1, 0, false, 0, 0xcc41169a, 0xc6bf767c}, {0, 0, false, 1, 0xa7410697, 0x1990d67d},
                 {0, 1, true, 0, 0xf2eb1698, 0x8187a679}, {0, 2, true, 2, 0x4ad97699, 0x94b5867a},
                 {0, 9, false, 0, 0x51056686, 0xc6bf767c}, {2, 1, false, 0, 0xa7410697, 0xc6bf767c}};
    for (const auto& c : cases) {
        uPointShadow p;
        p.mShadowMapType = c.type;
        p.mPCFType = c.pcf;
        p.mMappedToLight = c.mapped;
        p.mManagedType = c.managed;
        uint32_t ids[8] = {};
        p.getReceiverShaders(ids);
        EXPECT_EQ(ids[0], 0xf2b906b4u);
        EXPECT_EQ(ids[1], 0xf2b906b4u);
        EXPECT_EQ(ids[2], 0x20870753u);
        EXPECT_EQ(ids[3], 0u);
        EXPECT_EQ(ids[4], c.id4) << c.type << c.pcf;
        EXPECT_EQ(ids[5], 0x2da0e69cu);
        EXPECT_EQ(ids[6], c.id6) << c.mapped << c.managed;
        EXPECT_EQ(ids[7], 0x93bbf165u);
    }
}

// The caster light block of a point shadow: position, 1 / range and no direction, with the
// point caster shader.
TEST_F(PointShadowMaps, CasterBlockHoldsThePositionAndTheReciprocalRange) {
    uPointShadow s;
    s.mLightPos = {10, 20, 30, 0};
    s.mShadowViewDistance = 500.0f;
    s.setCasterConstants(&d());
    const float* b = block(uShadow::kSlotCasterLight);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 10.0f);
    EXPECT_EQ(b[1], 20.0f);
    EXPECT_EQ(b[2], 30.0f);
    EXPECT_EQ(b[3], 1.0f / 500.0f);
    for (int i = 5; i < 8; ++i) EXPECT_EQ(b[i], 0.0f) << i;
    EXPECT_TRUE(holds(uShadow::kSlotCasterShader, 0x729));
}

// Following a point light with a range-limit box: the flag and the box come from the light,
// and go when the light's range limit is turned off.
TEST(PointShadowLight, TakesTheRangeLimitBoxOfItsLight) {
    uPointShadow s;
    uPointLight light;
    light.setState(cUnit::kStateActive);
    light.mEnd = 900.0f;
    light.mRangeOBB.frame.m[3][0] = 40.0f;
    light.mRangeOBB.extent = {30.0f, 60.0f, 90.0f, 0.0f};
    // Only the range-limit bit among the attributes: the local lights' default bit 0x40 off.
    light.setAttr(light.getAttr() & ~0x40u);
    light.setLimitRangeEnable(true);
    light.moveLate();
    s.mpTargetLight = &light;
    s.mTargetLightEnable = true;
    s.moveLate();
    EXPECT_TRUE(s.getRangeLimit());
    JxOBB frame{};
    ASSERT_TRUE(s.getLightFrame(&frame));
    EXPECT_EQ(frame.extent.y, 60.0f);
    EXPECT_EQ(frame.frame.m[3][0], 40.0f);
    light.setLimitRangeEnable(false);
    s.moveLate();
    EXPECT_FALSE(s.getRangeLimit());
}

TEST(PointShadowLight, FollowsAPointLightAndReportsItsVolumeWhenManaged) {
    uPointShadow s;
    uPointLight light;
    light.setState(cUnit::kStateActive);
    light.mPos = {5, 6, 7, 0};
    light.mEnd = 900.0f;
    light.moveLate();
    s.mpTargetLight = &light;
    s.mTargetLightEnable = true;
    s.moveLate();
    EXPECT_EQ(s.mLightPos.y, light.getWorldPosition().y);
    EXPECT_EQ(s.mShadowViewDistance, 900.0f);
    const ShadowLightVolume* volume = nullptr;
    EXPECT_FALSE(s.getCacheEntry(&volume));
    s.mManagedType = 1;
    s.moveLate();
    ASSERT_TRUE(s.getCacheEntry(&volume));
    EXPECT_NEAR(volume->box.extent.x, 900.0f * 1.0823922f, 1e-2f);
    EXPECT_EQ(volume->box.frame.m[3][2], s.mLightPos.z);
    // The volume follows the light from frame to frame while managed.
    light.mPos = {-40, 6, 7, 0};
    light.mEnd = 500.0f;
    light.moveLate();
    s.moveLate();
    ASSERT_TRUE(s.getCacheEntry(&volume));
    EXPECT_EQ(volume->box.frame.m[3][0], light.getWorldPosition().x);
    EXPECT_NEAR(volume->box.extent.y, 500.0f * 1.0823922f, 1e-2f);
    light.mPos = {5, 6, 7, 0};
    light.mEnd = 900.0f;
    light.moveLate();
    s.moveLate();
    SceneSphere sphere{};
    s.getInfluenceSphere(&sphere);
    EXPECT_EQ(sphere.radius, 900.0f);
    EXPECT_TRUE(s.intersectsSphere({5, 6 + 950, 7, 100}));
    EXPECT_FALSE(s.intersectsSphere({5, 6 + 1100, 7, 100}));
    // The light ends: dropped, the position kept.
    light.setState(cUnit::kStateDying);
    s.moveLate();
    EXPECT_EQ(s.mpTargetLight, nullptr);
    EXPECT_EQ(s.mShadowViewDistance, 900.0f);
}

}  // namespace
