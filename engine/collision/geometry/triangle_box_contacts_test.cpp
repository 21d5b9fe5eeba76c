#include "engine/collision/geometry/triangle_box_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/core/matrix44.h"

namespace triangle_box_contacts_test {

JxVector3 v3(float x, float y, float z) { return vec3(x, y, z); }

JxContact marked() {
    JxContact c;
    c.set(v3(9, 9, 9), v3(9, 9, 9), 99.0f, 42.0f, 7);
    return c;
}

bool untouched(const JxContact& c) {
    const JxContact m = marked();
    return std::memcmp(&c, &m, offsetof(JxContact, hit) + 1) == 0;
}

void expectVec(const JxVector3& got, const JxVector3& want, float tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
    EXPECT_EQ(got.w, 0.0f) << what;
}

const JxAABB kUnit{v3(0, 0, 0), v3(1, 1, 1)};

JxTriangle shifted(const JxTriangle& t, const JxVector3& d) {
    return {vecAdd(t.p0, d), vecAdd(t.p1, d), vecAdd(t.p2, d)};
}

TEST(TriangleBoxContacts, FacingTheBoxAndLyingOnItsFace) {
    const JxTriangle facing{v3(2, 0.2f, 0.2f), v3(2, 0.8f, 0.2f), v3(2, 0.5f, 0.8f)};
    JxContact rt = marked(), rb = marked();
    EXPECT_FALSE(contactTriangleAABB(facing, kUnit, &rt, &rb));
    expectVec(rt.point, v3(2, 0.2f, 0.2f), 1e-6f, "facing");
    expectVec(rt.normal, v3(-1, 0, 0), 1e-6f, "facing");
    expectVec(rb.point, v3(1, 0.2f, 0.2f), 1e-6f, "facing");
    expectVec(rb.normal, v3(1, 0, 0), 1e-6f, "facing");
    EXPECT_FLOAT_EQ(rt.separation, 1.0f);
    EXPECT_EQ(rb.separation, rt.separation);
    EXPECT_EQ(rt.hit, 0);
    EXPECT_EQ(rb.hit, 0);
    // Coplanar with the box's x face, inside it: touching.
    rt = marked();
    rb = marked();
    const JxTriangle lying = shifted(facing, v3(-1, 0, 0));
    EXPECT_TRUE(contactTriangleAABB(lying, kUnit, &rt, &rb));
    EXPECT_EQ(rt.separation, 0.0f);
    EXPECT_EQ(rt.hit, 1);
    EXPECT_EQ(rb.hit, 1);
    // Coplanar with the face and reaching beyond its edge: still touching.
    const JxTriangle beyond{v3(1, 0.5f, 0.5f), v3(1, 1.8f, 0.5f), v3(1, 0.5f, 1.9f)};
    EXPECT_TRUE(contactTriangleAABB(beyond, kUnit, &rt, &rb));
    EXPECT_EQ(rt.separation, 0.0f);
    EXPECT_EQ(rt.hit, 1);
    // The records do not depend on which are asked for.
    JxContact only = marked();
    EXPECT_FALSE(contactTriangleAABB(facing, kUnit, &only, nullptr));
    EXPECT_FLOAT_EQ(only.separation, 1.0f);
    EXPECT_FALSE(contactTriangleAABB(facing, kUnit, nullptr, nullptr));
}

TEST(TriangleBoxContacts, NearestFeatureByThePlanePointsRegion) {
    // A triangle over the top face whose plane point falls beyond the edge p0-p1: the edge's
    // segment contact answers.
    const JxTriangle tilted{v3(0.5f, 1.5f, 1.5f), v3(0.7f, 1.5f, 1.5f), v3(0.6f, 2.5f, 2.5f)};
    JxContact rt = marked(), rb = marked();
    EXPECT_FALSE(closestTriangleAABB(tilted, kUnit, &rt, &rb));
    EXPECT_NEAR(rt.separation, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(rt.point.y, 1.5f, 1e-6f);
    EXPECT_NEAR(rt.point.z, 1.5f, 1e-6f);
    expectVec(rb.point, v3(rt.point.x, 1, 1), 1e-5f, "edge region");
    expectVec(rt.normal, vecScale(rb.normal, -1), 1e-6f, "edge region");
    // Beyond a corner: the corner's point contact.
    const JxTriangle corner{v3(2, 2, 2), v3(3, 2, 2.5f), v3(2.5f, 3, 2)};
    EXPECT_FALSE(closestTriangleAABB(corner, kUnit, &rt, &rb));
    expectVec(rt.point, v3(2, 2, 2), 0, "corner region");
    expectVec(rb.point, v3(1, 1, 1), 0, "corner region");
    EXPECT_NEAR(rt.separation, std::sqrt(3.0f), 1e-6f);
    // An interpenetrating pair whose plane point lies inside the triangle: the plane contact's
    // negative separation, hit 0 (the pair test calls this only for pairs apart or moved out).
    const JxTriangle across{v3(-1, 0.5f, -1), v3(3, 0.5f, -1), v3(-1, 0.5f, 3)};
    EXPECT_FALSE(closestTriangleAABB(across, kUnit, &rt, &rb));
    EXPECT_LT(rt.separation, 0.0f);
    EXPECT_EQ(rt.hit, 0);
}

TEST(TriangleBoxContacts, TriangleThroughTheBoxIsMovedOutAndBack) {
    // A horizontal triangle cutting the unit box at y = 0.8: the least penetration is the
    // plane's (0.2, toward +y out of the box's top), the triangle's point inside the box and
    // the box's point on its top face.
    const JxTriangle across{v3(-1, 0.8f, -1), v3(3, 0.8f, -1), v3(-1, 0.8f, 3)};
    JxContact rt = marked(), rb = marked();
    EXPECT_TRUE(contactTriangleAABB(across, kUnit, &rt, &rb));
    EXPECT_EQ(rt.hit, 1);
    EXPECT_EQ(rb.hit, 1);
    EXPECT_NEAR(rt.separation, -0.2f, 1e-5f);
    EXPECT_NEAR(rt.point.y, 0.8f, 1e-6f);
    EXPECT_NEAR(rb.point.y, 1.0f, 1e-6f);
    EXPECT_LE(distSqAABBPoint(kUnit, rt.point), 0.0f);
    expectVec(rb.normal, v3(0, 1, 0), 1e-5f, "through");
    expectVec(rt.normal, v3(0, -1, 0), 1e-5f, "through");
    expectVec(vecSub(rb.point, rt.point), vecScale(rt.normal, rt.separation), 1e-5f, "through");
}

TEST(TriangleBoxContacts, OrientedBoxMatchesItsBoxSpace) {
    const JxTriangle tri{v3(0.2f, 1.3f, -0.4f), v3(1.4f, 0.1f, 0.3f), v3(-0.5f, 0.6f, 1.1f)};
    // Identity axes at the box's centre: the axis-aligned answer.
    JxOBB plain{};
    plain.frame = JxMatrix44::identity();
    plain.frame.m[3][0] = plain.frame.m[3][1] = plain.frame.m[3][2] = 0.5f;
    plain.extent = v3(0.5f, 0.5f, 0.5f);
    JxContact o1 = marked(), o2 = marked(), a1 = marked(), a2 = marked();
    EXPECT_EQ(contactTriangleOBB(tri, plain, &o1, &o2), contactTriangleAABB(tri, kUnit, &a1, &a2));
    EXPECT_NEAR(o1.separation, a1.separation, 1e-6f);
    expectVec(o1.point, a1.point, 1e-6f, "plain");
    expectVec(o2.point, a2.point, 1e-6f, "plain");
    expectVec(o2.normal, a2.normal, 1e-6f, "plain");
    // Turned and moved with the triangle: the same separation, the points carried along.
    JxOBB turnedBox{};
    setRotationXYZ(turnedBox.frame, v3(0.4f, -1.1f, 2.0f), v3(5, -3, 2));
    turnedBox.extent = plain.extent;
    const JxVector3 half = v3(0.5f, 0.5f, 0.5f);
    auto carry = [&](const JxVector3& p) { return transformPoint(turnedBox.frame, vecSub(p, half)); };
    const JxTriangle moved{carry(tri.p0), carry(tri.p1), carry(tri.p2)};
    EXPECT_EQ(contactTriangleOBB(moved, turnedBox, &o1, &o2), contactTriangleAABB(tri, kUnit, &a1, &a2));
    EXPECT_NEAR(o1.separation, a1.separation, 1e-5f);
    expectVec(o1.point, carry(a1.point), 1e-5f, "turned");
    expectVec(o2.point, carry(a2.point), 1e-5f, "turned");
    // A non-finite placement or corner: no hit, nothing written.
    JxOBB bad = turnedBox;
    bad.frame.m[0][2] = std::numeric_limits<float>::quiet_NaN();
    o1 = marked();
    o2 = marked();
    EXPECT_FALSE(contactTriangleOBB(moved, bad, &o1, &o2));
    JxTriangle badTri = tri;
    badTri.p1.y = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(contactTriangleOBB(badTri, plain, &o1, &o2));
    EXPECT_FALSE(contactTriangleAABB(badTri, kUnit, &o1, &o2));
    EXPECT_FALSE(closestTriangleAABB(badTri, kUnit, &o1, &o2));
    EXPECT_TRUE(untouched(o1));
    EXPECT_TRUE(untouched(o2));
}

// Collinear corners: the zero plane normal read every box as touching the plane, and a sliver
// a unit away from the box was reported as a hit. It answers by its nearest edge now.
TEST(TriangleBoxContacts, CollinearCornersAnswerByTheirEdges) {
    const JxTriangle sliver{v3(2, 0, 0), v3(3, 1, 1), v3(4, 2, 2)};
    JxContact rt = marked(), rb = marked();
    EXPECT_FALSE(contactTriangleAABB(sliver, kUnit, &rt, &rb));
    EXPECT_FLOAT_EQ(rt.separation, 1.0f);
    expectVec(rt.point, v3(2, 0, 0), 1e-6f, "sliver apart");
    expectVec(rb.point, v3(1, 0, 0), 1e-6f, "sliver apart");
    EXPECT_EQ(rt.hit, 0);
    // A sliver through the box is a hit with a negative separation.
    const JxTriangle through{v3(-1, 0.5f, 0.5f), v3(0.5f, 0.5f, 0.5f), v3(2, 0.5f, 0.5f)};
    EXPECT_TRUE(contactTriangleAABB(through, kUnit, &rt, &rb));
    EXPECT_LT(rt.separation, 0.0f);
    EXPECT_EQ(rt.hit, 1);
    EXPECT_EQ(rb.hit, 1);
}


// The corner foot's region named the corner p1 here, whose point contact is 0.681 away, while
// the edge p0-p2 comes within 0.570 of the box: the nearest of the features is the answer.
TEST(TriangleBoxContacts, NearestFeatureWhereTheFootsRegionMisleads) {
    const JxVector3 c = v3(0.0031795f, 0.817665f, 0.720519f), h = v3(0.112772f, 0.510641f, 0.100965f);
    const JxAABB box{vecSub(c, h), vecAdd(c, h)};
    const JxTriangle tri{v3(0.723876f, 0.278146f, 1.63826f), v3(0.607689f, -0.119818f, 0.0577279f),
                         v3(0.66195f, 0.195694f, 1.21327f)};
    JxContact rt = marked(), rb = marked();
    EXPECT_FALSE(contactTriangleAABB(tri, box, &rt, &rb));
    EXPECT_NEAR(rt.separation, 0.569994f, 1e-4f);
    expectVec(vecSub(rb.point, rt.point), vecScale(rt.normal, rt.separation), 1e-5f, "misleading region");
    EXPECT_LE(distSqAABBPoint(box, rb.point), 1e-12f);
}


// A long box crossing a tilted triangle's plane far from the triangle: the foot of the box's
// nearer extreme corner lies in the triangle although it is no point of the box, and the plane's
// negative separation (-0.5) was reported for a pair 0.4 apart. The nearest edge answers.
TEST(TriangleBoxContacts, BoxCrossingThePlaneBesideTheTriangle) {
    const JxAABB box{v3(0, 0, 0), v3(0.1f, 100, 1)};
    const JxVector3 n = vecNormalize(v3(1, 0.01f, 0));
    const JxVector3 foot = vecScale(n, 0.5f), along = vecCross(n, v3(0, 0, 1)), up = v3(0, 0, 1);
    const JxTriangle tri{vecAdd(foot, vecAdd(vecScale(along, -0.1f), vecScale(up, -0.5f))),
                         vecAdd(foot, vecAdd(vecScale(along, 0.1f), vecScale(up, -0.5f))),
                         vecAdd(foot, vecScale(up, 1.5f))};
    JxContact rt = marked(), rb = marked();
    EXPECT_FALSE(closestTriangleAABB(tri, box, &rt, &rb));
    EXPECT_GT(rt.separation, 0.39f);
    EXPECT_LT(rt.separation, 0.41f);
    EXPECT_FALSE(contactTriangleAABB(tri, box, &rt, &rb));
    EXPECT_GT(rt.separation, 0.39f);
    EXPECT_EQ(rt.hit, 0);
    expectVec(vecSub(rb.point, rt.point), vecScale(rt.normal, rt.separation), 1e-5f, "beside");
}

}  // namespace triangle_box_contacts_test
