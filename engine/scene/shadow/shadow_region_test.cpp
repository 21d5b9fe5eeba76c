// Shadow regions: the factors of the four shapes as tables, the cuboid's centre adjustment and
// angles against Eigen's rotations, and the degenerate falloffs.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <random>
#include <string>

#include "engine/core/property_list.h"
#include "engine/scene/shadow/shadow_region.h"

namespace {

TEST(ShadowRegionFactor, PointCapsuleAndSpotTables) {
    uPointShadowRegion point;
    point.mPos = {10, 0, 0, 0};
    point.mIntensity = 0.8f;
    point.moveLate();
    uCapsuleShadowRegion capsule;
    capsule.mPosA = {0, 0, 0, 0};
    capsule.mPosB = {0, 1000, 0, 0};
    capsule.moveLate();
    uSpotShadowRegion spot;
    spot.mCone = 60;
    spot.mSpread = 20;
    spot.moveLate();
    struct Case {
        uShadowRegion* region;
        SceneSphere sphere;
        float factor;
    } cases[] = {
        {&point, {10, 50, 0, 0}, 0.8f},         // nearer than start
        {&point, {10, 0, 0, 40}, 0.8f},         // overlapping the point
        {&point, {10, 1600, 0, 50}, 0.4f},      // surface at 1550: half way
        {&point, {10, 3100, 0, 50}, 0.0f},      // past the end
        {&capsule, {0, 500, 50, 0}, 1.0f},      // beside the segment, inside start
        {&capsule, {1550, 500, 0, 0}, 0.5f},    // half way out from the segment
        {&capsule, {0, -1600, 0, 50}, 0.5f},    // beyond an end point
        {&spot, {0, 0, 50, 0}, 1.0f},           // on the axis, inside start
        {&spot, {0, 0, -50, 0}, 0.0f},          // behind the apex
        {&spot, {0, 0, 1650, 100}, 0.5f},       // on the axis, half way
        {&spot, {0, std::tan(0.2f) * 500, 500, 450}, 1.0f},  // inside the inner cone (half angle 20), surface near
        {&spot, {0, std::tan(0.53f) * 500, 500, 0}, 0.0f}, // outside the outer cone (30 degrees)
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.region->getAttenuation(c.sphere), c.factor, 1e-4f)
            << c.region->getDTI()->getName() << " at " << c.sphere.x << " " << c.sphere.y << " " << c.sphere.z;
    // Between the cones the factor runs from 1 to 0.
    const float mid = spot.getAttenuation({0, std::tan(0.4363f) * 500, 500, 0});  // 25 degrees
    EXPECT_GT(mid, 0.1f);
    EXPECT_LT(mid, 0.9f);
}

TEST(ShadowRegionFactor, EqualStartAndEndStepInsteadOfNaN) {
    uPointShadowRegion point;
    point.mStart = point.mEnd = 200;
    point.moveLate();
    for (const float d : {100.0f, 200.0f, 300.0f}) {
        const float f = point.getAttenuation({d, 0, 0, 0});
        EXPECT_FALSE(std::isnan(f)) << d;
        EXPECT_EQ(f, d <= 200.0f ? 1.0f : 0.0f) << d;
    }
}

TEST(ShadowRegionCuboid, CentreFacesAndDecay) {
    uCuboidShadowRegion box;
    box.moveLate();
    EXPECT_NEAR(box.getAttenuation({0, 0, 0, 0}), 1.0f, 1e-6f);
    EXPECT_NEAR(box.getAttenuation({500, 0, 0, 0}), 0.0f, 1e-6f);
    EXPECT_NEAR(box.getAttenuation({450, 0, 0, 0}), 0.5f, 1e-4f);              // half way through the outer fifth
    EXPECT_NEAR(box.getAttenuation({450, 450, 0, 0}), 0.25f, 1e-4f);           // axes multiply
    EXPECT_NEAR(box.getAttenuation({0, 399, 0, 0}), 1.0f, 1e-6f);
    // A decay start of 1 or more: no falloff on that axis (the scale would be infinite), still
    // nothing outside the face.
    box.mDecayStart = {1.0f, 0.8f, 1.5f, 0.0f};
    box.moveLate();
    EXPECT_NEAR(box.getAttenuation({499, 0, 499, 0}), 1.0f, 1e-6f);
    EXPECT_EQ(box.getAttenuation({501, 0, 0, 0}), 0.0f);
    EXPECT_FALSE(std::isnan(box.getAttenuation({600, 600, 600, 0})));
}

TEST(ShadowRegionCuboid, AdjustCenterKeepsEveryFactor) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> face(50, 600), pos(-700, 700);
    for (int n = 0; n < 20; ++n) {
        uCuboidShadowRegion box;
        box.mTopFace = face(rng), box.mBottomFace = face(rng), box.mFrontFace = face(rng);
        box.mBackFace = face(rng), box.mLeftFace = face(rng), box.mRightFace = face(rng);
        box.mCenter = {pos(rng), pos(rng), pos(rng), 0};
        box.setAngle({0.3f, -0.7f, 1.1f, 0});
        box.moveLate();
        std::vector<SceneSphere> points;
        for (int k = 0; k < 30; ++k) points.push_back({pos(rng), pos(rng), pos(rng), 0});
        std::vector<float> before;
        for (const SceneSphere& p : points) before.push_back(box.getAttenuation(p));
        box.adjustCenter();
        box.moveLate();
        EXPECT_EQ(box.mTopFace, box.mBottomFace);
        EXPECT_EQ(box.mLeftFace, box.mRightFace);
        for (size_t k = 0; k < points.size(); ++k) EXPECT_NEAR(box.getAttenuation(points[k]), before[k], 2e-4f);
    }
}

// "Adjust center" is published as an event after the faces, before the attenuation group; firing
// it makes the box symmetric about its own centre.
TEST(ShadowRegionCuboid, AdjustCenterIsAnEventOfTheProperties) {
    uCuboidShadowRegion box;
    JxPropertyList list;
    box.registerProperties(&list);
    JxProperty* event = list.findProperty(kJxPropEvent, "Adjust center");
    ASSERT_NE(event, nullptr);
    int32_t at = -1, faces = -1, attenuation = -1;
    for (uint32_t i = 0; i < list.getCount(); ++i) {
        const JxProperty* p = list.getAt(i);
        if (p == event) at = int32_t(i);
        if (std::string(p->mName) == "mRightFace") faces = int32_t(i);
        if (std::string(p->mName) == "Attenuation") attenuation = int32_t(i);
    }
    EXPECT_EQ(at, faces + 1);
    EXPECT_EQ(attenuation, at + 1);
    // Top 300 and bottom 100 about the origin: the box runs from -100 to 300 in y, centre 100.
    box.mTopFace = 300.0f;
    box.mBottomFace = 100.0f;
    box.mLeftFace = 200.0f;
    box.mRightFace = 600.0f;
    event->fireEvent(0);
    EXPECT_EQ(box.mCenter.x, 200.0f);
    EXPECT_EQ(box.mCenter.y, 100.0f);
    EXPECT_EQ(box.mCenter.z, 0.0f);
    EXPECT_EQ(box.mTopFace, 200.0f);
    EXPECT_EQ(box.mBottomFace, 200.0f);
    EXPECT_EQ(box.mLeftFace, 400.0f);
    EXPECT_EQ(box.mRightFace, 400.0f);
    EXPECT_EQ(box.mFrontFace, 500.0f);
    list.releaseAll();
}

TEST(ShadowRegionCuboid, AnglesAndQuaternionAgainstEigen) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> angle(-1.4f, 1.4f);
    for (int n = 0; n < 50; ++n) {
        const JxVector3 a = {angle(rng), angle(rng), angle(rng), 0};
        uCuboidShadowRegion box;
        box.setAngle(a);
        EXPECT_GE(box.mQuat.w, 0.0f);
        // M = Rz(z) Rx(x) Ry(y) with row vectors is the column-vector rotation Ry Rx Rz transposed.
        const Eigen::Matrix3d col = (Eigen::AngleAxisd(a.y, Eigen::Vector3d::UnitY()) *
                                     Eigen::AngleAxisd(a.x, Eigen::Vector3d::UnitX()) *
                                     Eigen::AngleAxisd(a.z, Eigen::Vector3d::UnitZ()))
                                        .toRotationMatrix();
        const JxMatrix44 r = box.rotation();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.m[i][j], col(j, i), 2e-5) << i << j;
        const JxVector3 back = box.getAngle();
        EXPECT_NEAR(back.x, a.x, 2e-4f);
        EXPECT_NEAR(back.y, a.y, 2e-4f);
        EXPECT_NEAR(back.z, a.z, 2e-4f);
    }
}

}  // namespace
