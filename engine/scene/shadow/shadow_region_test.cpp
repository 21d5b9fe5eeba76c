// Shadow regions: the factors of the four shapes as tables, the cuboid's centre adjustment and
// angles against Eigen's rotations, and the degenerate falloffs.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <random>
#include <string>

#include "engine/core/property_list.h"
#include "engine/model/coord_unit.h"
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
    // At 25 degrees, the surface inside mStart: the cone part alone, linear in the cosine from the
    // inner cone (20 degrees) to the outer one (30 degrees).
    const double rad = 3.14159265358979 / 180.0;
    const double k = std::cos(25 * rad), inner = std::cos(20 * rad), outer = std::cos(30 * rad);
    EXPECT_NEAR(spot.getAttenuation({0, float(std::tan(25 * rad) * 500), 500, 500}), 1.0 - (k - inner) / (outer - inner),
                1e-4);
}

// The late move's bounds: what the scene tests for overlap before it asks for a factor.
TEST(ShadowRegionBounds, SpheresAndBoxesOfTheFourShapes) {
    auto expectSphere = [](const uShadowRegion& r, float x, float y, float z, float radius, const char* what) {
        EXPECT_NEAR(r.mBoundingSphere.x, x, 1e-2f) << what;
        EXPECT_NEAR(r.mBoundingSphere.y, y, 1e-2f) << what;
        EXPECT_NEAR(r.mBoundingSphere.z, z, 1e-2f) << what;
        EXPECT_NEAR(r.mBoundingSphere.radius, radius, 1e-2f) << what;
    };
    uPointShadowRegion point;
    point.mPos = {10, 20, 30, 0};
    point.moveLate();
    expectSphere(point, 10, 20, 30, 3000, "point");
    EXPECT_EQ(point.mBoundingBox.min.x, -2990.0f);
    EXPECT_EQ(point.mBoundingBox.max.z, 3030.0f);

    // A cone of 60 degrees and length 3000: the sphere through the apex and the rim has its
    // centre half way along the axis and radius 3000 sqrt(tan^2 30 + 1/4) = 3000 sqrt(7/12).
    uSpotShadowRegion spot;
    spot.mCone = 60;
    spot.mDir = {0, 1, 0, 0};
    spot.moveLate();
    const float coneRadius = 3000.0f * std::sqrt(7.0f / 12.0f);
    expectSphere(spot, 0, 1500, 0, coneRadius, "spot");
    EXPECT_NEAR(spot.mBoundingBox.min.x, -coneRadius, 1e-2f);
    EXPECT_NEAR(spot.mBoundingBox.max.y, 1500 + coneRadius, 1e-2f);
    // Aimed at a target point: the direction is the unit vector toward it, whatever its distance.
    uSpotShadowRegion aimed;
    aimed.mCone = 60;
    aimed.mPos = {100, 0, 0, 0};
    aimed.mTargetPos = {100, 0, -5, 0};
    aimed.mTargetMode = true;
    aimed.moveLate();
    EXPECT_NEAR(aimed.mWorldDir.z, -1.0f, 1e-6f);
    expectSphere(aimed, 100, 0, -1500, coneRadius, "aimed spot");

    // Segment (0,0,0)-(1000,0,0) widened by 3000: a 7000 x 6000 x 6000 box whose half diagonal is 5500.
    uCapsuleShadowRegion capsule;
    capsule.mPosB = {1000, 0, 0, 0};
    capsule.moveLate();
    EXPECT_EQ(capsule.mBoundingBox.min.x, -3000.0f);
    EXPECT_EQ(capsule.mBoundingBox.max.x, 4000.0f);
    EXPECT_EQ(capsule.mBoundingBox.min.y, -3000.0f);
    expectSphere(capsule, 500, 0, 0, 5500, "capsule");

    // Faces: x -200..600, y -100..300, z -100..500: centre (200, 100, 200), half sizes 400, 200, 300.
    uCuboidShadowRegion box;
    box.mLeftFace = 200, box.mRightFace = 600, box.mBottomFace = 100, box.mTopFace = 300;
    box.mFrontFace = 100, box.mBackFace = 500;
    box.moveLate();
    expectSphere(box, 200, 100, 200, std::sqrt(400.0f * 400 + 200 * 200 + 300 * 300), "cuboid");
    EXPECT_NEAR(box.mBoundingBox.max.z, 200 + std::sqrt(290000.0f), 1e-2f);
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

// Factors of boxes whose faces are not symmetric, turned, or placed by a parent, against points
// worked out by hand in the box's own coordinates (each axis -1..1 between its two faces).
TEST(ShadowRegionCuboid, AsymmetricTurnedAndPlacedBoxes) {
    uCuboidShadowRegion box;  // x -200..600, y -100..300, z -100..500
    box.mLeftFace = 200, box.mRightFace = 600, box.mBottomFace = 100, box.mTopFace = 300;
    box.mFrontFace = 100, box.mBackFace = 500;
    box.moveLate();
    struct Case {
        SceneSphere at;
        float factor;
    } cases[] = {
        {{200, 100, 200, 0}, 1.0f},     // the centre
        {{590, 100, 200, 0}, 0.125f},   // x 390 / 400 = 0.975: 1 - 5 x 0.175
        {{200, 100, 450, 0}, 5.0f / 6}, // z 250 / 300: 1 - 5 x (5/6 - 0.8)
        {{200, 100, -70, 0}, 0.5f},     // z -270 / 300, near the front face
        {{200, 100, -150, 0}, 0.0f},    // in front of the front face
        {{200, 100, 520, 0}, 0.0f},     // behind the back face
        {{700, 400, 200, 0}, 0.0f},     // outside on two axes: the two terms must not multiply to a positive
        {{-300, -200, 700, 0}, 0.0f},   // outside on three
    };
    for (const Case& c : cases)
        EXPECT_NEAR(box.getAttenuation(c.at), c.factor, 1e-4f) << c.at.x << " " << c.at.y << " " << c.at.z;

    // A quarter turn about z: the box's x axis (half size 400) runs along world y, its y axis
    // (half size 100) along world -x.
    uCuboidShadowRegion turned;
    turned.mQuat = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
    turned.mLeftFace = turned.mRightFace = 400;
    turned.mTopFace = turned.mBottomFace = 100;
    turned.mFrontFace = turned.mBackFace = 50;
    turned.moveLate();
    EXPECT_NEAR(turned.getAttenuation({0, 380, 0, 0}), 0.25f, 1e-4f);
    EXPECT_NEAR(turned.getAttenuation({90, 0, 0, 0}), 0.5f, 1e-4f);
    EXPECT_NEAR(turned.getAttenuation({0, 0, 45, 0}), 0.5f, 1e-4f);
    EXPECT_EQ(turned.getAttenuation({150, 0, 0, 0}), 0.0f);

    // Placed by a parent turned a quarter about z and moved to (0, 1000, 0): the box at
    // (100, 0, 0) lands at (0, 1100, 0) with its x axis along world y.
    uCoord parent;
    parent.setState(cUnit::kStateActive);
    parent.mWorldMatrix = JxMatrix44::identity();
    parent.mWorldMatrix.m[0][0] = 0, parent.mWorldMatrix.m[0][1] = 1;
    parent.mWorldMatrix.m[1][0] = -1, parent.mWorldMatrix.m[1][1] = 0;
    parent.mWorldMatrix.m[3][1] = 1000;
    uCuboidShadowRegion placed;
    placed.mCenter = {100, 0, 0, 0};
    placed.mpParent = &parent;
    placed.moveLate();
    EXPECT_NEAR(placed.mBoundingSphere.x, 0.0f, 1e-3f);
    EXPECT_NEAR(placed.mBoundingSphere.y, 1100.0f, 1e-3f);
    EXPECT_NEAR(placed.getAttenuation({0, 1100, 0, 0}), 1.0f, 1e-5f);
    EXPECT_NEAR(placed.getAttenuation({0, 1550, 0, 0}), 0.5f, 1e-4f);
    EXPECT_EQ(placed.getAttenuation({100, 0, 0, 0}), 0.0f);
}

// A parent that has ended (neither born nor active) still places the point, spot and cuboid
// regions in the late move that lets go of it; from the next late move their properties are
// world values. The capsule lets go first and is not placed by it; the spot region's target is
// checked before it is used.
TEST(ShadowRegionParent, AnEndedParentPlacesOnceAndIsDropped) {
    uCoord parent;
    parent.mWorldMatrix = JxMatrix44::identity();
    parent.mWorldMatrix.m[3][1] = 1000;
    parent.setState(cUnit::kStateActive);

    uPointShadowRegion point;
    point.mPos = {5, 0, 0, 0};
    point.mpParent = &parent;
    point.moveLate();
    EXPECT_EQ(point.mWorldPos.y, 1000.0f);  // alive: placed and kept
    EXPECT_EQ(point.mpParent, &parent);

    parent.setState(cUnit::kStateDying);
    point.moveLate();
    EXPECT_EQ(point.mWorldPos.x, 5.0f);
    EXPECT_EQ(point.mWorldPos.y, 1000.0f);  // placed once more
    EXPECT_EQ(point.mpParent, nullptr);
    point.moveLate();
    EXPECT_EQ(point.mWorldPos.y, 0.0f);

    uSpotShadowRegion spot;
    spot.mpParent = &parent;
    spot.moveLate();
    EXPECT_EQ(spot.mWorldPos.y, 1000.0f);
    EXPECT_EQ(spot.mpParent, nullptr);

    uCuboidShadowRegion box;
    box.mpParent = &parent;
    box.moveLate();
    EXPECT_EQ(box.mBoundingSphere.y, 1000.0f);
    EXPECT_EQ(box.mpParent, nullptr);

    uCapsuleShadowRegion capsule;
    capsule.mPosA = {0, 10, 0, 0};
    capsule.mPosB = {0, 20, 0, 0};
    capsule.mpParent = &parent;
    capsule.moveLate();
    EXPECT_EQ(capsule.mWorldPosA.y, 10.0f);
    EXPECT_EQ(capsule.mWorldPosB.y, 20.0f);
    EXPECT_EQ(capsule.mpParent, nullptr);

    // An ended target is forgotten before the target point is placed: the point is the raw
    // mTargetPos, straight down from the apex here.
    uSpotShadowRegion aimed;
    aimed.mPos = {0, 500, 0, 0};
    aimed.mTargetPos = {0, 0, 0, 0};
    aimed.mTargetMode = true;
    aimed.mpTarget = &parent;
    aimed.moveLate();
    EXPECT_EQ(aimed.mpTarget, nullptr);
    EXPECT_NEAR(aimed.mWorldDir.y, -1.0f, 1e-6f);
    // A live target places the target point: (0, 1000, 0) lies straight up.
    uCoord live;
    live.mWorldMatrix = parent.mWorldMatrix;
    live.setState(cUnit::kStateActive);
    aimed.mpTarget = &live;
    aimed.moveLate();
    EXPECT_EQ(aimed.mpTarget, &live);
    EXPECT_NEAR(aimed.mWorldDir.y, 1.0f, 1e-6f);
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
