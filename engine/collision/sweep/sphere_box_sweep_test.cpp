#include "engine/collision/sweep/sphere_box_sweep.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/sweep/cast_test_support.h"

namespace sphere_box_sweep_test {

using cast_test::expectNear;
using cast_test::expectRecord;
using cast_test::marked;
using cast_test::untouched;
using cast_test::v3;

JxVector3 negated(const JxVector3& v) {
    return v3(-v.x, -v.y, -v.z);
}

const JxAABB kCube{v3(0, 0, 0), v3(2, 2, 2)};

struct BoxRow {
    const char* what;
    JxSphere sphere;
    JxVector3 motion;
    bool hit;
    float distance;
    JxVector3 point;   // touching point on the box
    JxVector3 normal;  // from the sphere into the box
};

TEST(SphereBoxSweepTests, FacesEdgesAndCorners) {
    const float s2 = std::sqrt(2.0f), s3 = std::sqrt(3.0f);
    const BoxRow rows[] = {
        {"face", {-2, 1, 1, 0.5f}, v3(4, 0, 0), true, 1.5f, v3(0, 1, 1), v3(1, 0, 0)},
        {"face from above", {1.5f, 5, 0.5f, 1}, v3(0, -6, 0), true, 2, v3(1.5f, 2, 0.5f), v3(0, -1, 0)},
        {"touching exactly at the end counts", {-2, 1, 1, 0.5f}, v3(1.5f, 0, 0), true, 1.5f, v3(0, 1, 1),
         v3(1, 0, 0)},
        {"stopping short", {-2, 1, 1, 0.5f}, v3(1.4f, 0, 0), false, 0, {}, {}},
        {"edge diagonally", {-2, -2, 1, 0.5f}, v3(3, 3, 0), true, 2 * s2 - 0.5f, v3(0, 0, 1),
         v3(1 / s2, 1 / s2, 0)},
        {"grazing past an edge", {-0.4f, 1, -3, 0.5f}, v3(0, 0, 4), true, 2.7f, v3(0, 1, 0), v3(0.8f, 0, 0.6f)},
        {"corner", {-2, -2, -2, 0.5f}, v3(3, 3, 3), true, 2 * s3 - 0.5f, v3(0, 0, 0), v3(1 / s3, 1 / s3, 1 / s3)},
        {"corner below the edge line", {-2, -2, -0.3f, 0.5f}, v3(1.75f, 1.75f, 0), true, 2 * s2 - 0.4f,
         v3(0, 0, 0), v3(0.4f / s2 / 0.5f, 0.4f / s2 / 0.5f, 0.6f)},
        {"corner only beyond the motion", {-2, -2, -0.3f, 0.5f}, v3(1.7f, 1.7f, 0), false, 0, {}, {}},
        {"parallel to a face, beside it", {-1, 1, -3, 0.5f}, v3(0, 0, 6), false, 0, {}, {}},
        {"moving away", {-2, 1, 1, 0.5f}, v3(-4, 0, 0), false, 0, {}, {}},
        {"a point into a face", {-2, 1, 1, 0}, v3(4, 0, 0), true, 2, v3(0, 1, 1), v3(1, 0, 0)},
    };
    for (const BoxRow& row : rows) {
        float d = -99;
        JxContact a = marked(), b = marked();
        const bool hit = sweepSphereAABB(row.sphere, kCube, row.motion, &d, &a, &b);
        ASSERT_EQ(hit, row.hit) << row.what;
        if (!row.hit) {
            EXPECT_EQ(d, -99.0f) << row.what;
            EXPECT_TRUE(untouched(a) && untouched(b)) << row.what;
            continue;
        }
        EXPECT_NEAR(d, row.distance, 1e-4f) << row.what;
        expectRecord(a, row.point, row.normal, 0, row.distance, true, std::string(row.what) + " sphere", 1e-4f);
        expectRecord(b, row.point, negated(row.normal), 0, 0, true, std::string(row.what) + " box", 1e-4f);
        // Null outputs change nothing about the answer.
        EXPECT_TRUE(sweepSphereAABB(row.sphere, kCube, row.motion, nullptr, nullptr, nullptr)) << row.what;
    }
}

TEST(SphereBoxSweepTests, AtRestAndShortMotions) {
    // Already overlapping: the static contact, distance 0, whatever the motion.
    const JxSphere touching{-0.4f, 1, 1, 0.5f};
    JxContact wantA = marked(), wantB = marked();
    ASSERT_TRUE(contactSphereAABB(touching, kCube, &wantA, &wantB));
    for (const JxVector3& m : {v3(3, 0, 0), v3(-3, 0, 0), v3(0.01f, 0, 0)}) {
        float d = -99;
        JxContact a = marked(), b = marked();
        ASSERT_TRUE(sweepSphereAABB(touching, kCube, m, &d, &a, &b));
        EXPECT_EQ(d, 0.0f);
        expectRecord(a, wantA.point, wantA.normal, wantA.separation, wantA.travel, wantA.hit, "sphere at rest");
        expectRecord(b, wantB.point, wantB.normal, wantB.separation, wantB.travel, wantB.hit, "box at rest");
    }
    // A gap of 0.01 and a motion of 0.02 (squared below 0.001) is not searched: false, distance 0.
    float d = -99;
    EXPECT_FALSE(sweepSphereAABB(JxSphere{-0.51f, 1, 1, 0.5f}, kCube, v3(0.02f, 0, 0), &d, nullptr, nullptr));
    EXPECT_EQ(d, 0.0f);
    // Just above that length it is searched and finds the face.
    d = -99;
    EXPECT_TRUE(sweepSphereAABB(JxSphere{-0.51f, 1, 1, 0.5f}, kCube, v3(0.032f, 0, 0), &d, nullptr, nullptr));
    EXPECT_NEAR(d, 0.01f, 1e-5f);
}

// The centre, moved back by twice the radius, still lies in the grown box: the path ahead runs
// beside an edge and meets its rounded side.
TEST(SphereBoxSweepTests, StartBehindTheCentreInsideTheGrownBox) {
    const JxSphere s{-0.75f, -0.75f, 1.0f, 1.0f};
    const JxVector3 m = v3(0.2f, 0, -1.99f);
    // First touch where the centre comes within 1 of the z edge: x^2 + 0.75^2 = 1.
    const float f = (-std::sqrt(1.0f - 0.5625f) + 0.75f) / 0.2f;
    const JxVector3 at = v3(-0.75f + 0.2f * f, -0.75f, 1.0f - 1.99f * f);
    float d = -99;
    JxContact a = marked(), b = marked();
    ASSERT_TRUE(sweepSphereAABB(s, kCube, m, &d, &a, &b));
    EXPECT_NEAR(d, f * vecLength(m), 1e-4f);
    const JxVector3 n = vecNormalize(v3(-at.x, -at.y, 0));
    expectRecord(a, v3(0, 0, at.z), n, 0, f * vecLength(m), true, "sphere", 1e-4f);
    expectRecord(b, v3(0, 0, at.z), negated(n), 0, 0, true, "box", 1e-4f);
    // Moving along the edge without drifting in never touches.
    d = -99;
    EXPECT_FALSE(sweepSphereAABB(s, kCube, v3(0, 0, -0.5f), &d, &a, nullptr));
    EXPECT_EQ(d, -99.0f);
}

JxOBB obb(float angle, float scale, const JxVector3& centre, const JxVector3& extent) {
    const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    JxOBB box{};
    box.frame = JxMatrix44{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, scale, 0}, {centre.x, centre.y, centre.z, 1}}};
    box.extent = extent;
    return box;
}

TEST(SphereBoxSweepTests, OrientedBoxes) {
    const float s2 = std::sqrt(2.0f);
    // Turned 45 degrees about z: the box's edge looks at -y.
    const JxOBB turned = obb(0.78539816f, 1, v3(5, 0, 0), v3(1, 1, 1));
    float d = -99;
    JxContact a = marked(), b = marked();
    ASSERT_TRUE(sweepSphereOBB(JxSphere{5, -5, 0, 0.5f}, turned, v3(0, 6, 0), &d, &a, &b));
    EXPECT_NEAR(d, 5 - s2 - 0.5f, 1e-4f);
    expectRecord(a, v3(5, -s2, 0), v3(0, 1, 0), 0, 5 - s2 - 0.5f, true, "turned sphere", 1e-4f);
    expectRecord(b, v3(5, -s2, 0), v3(0, -1, 0), 0, 0, true, "turned box", 1e-4f);
    // Scaled by 2: the radius is measured in box space, and so is the distance.
    const JxOBB scaled = obb(0, 2, v3(0, 0, 0), v3(1, 1, 1));
    d = -99;
    ASSERT_TRUE(sweepSphereOBB(JxSphere{-5, 0, 0, 0.5f}, scaled, v3(6, 0, 0), &d, &a, &b));
    EXPECT_NEAR(d, 1.25f, 1e-5f);
    expectNear(a.point, v3(-2, 0, 0), 1e-5f, "scaled point");
    expectNear(a.normal, v3(1, 0, 0), 1e-5f, "scaled normal");
    expectNear(b.normal, v3(-1, 0, 0), 1e-5f, "scaled box normal");
    // Passing beside: false, the records as they were.
    d = -99;
    a = marked();
    b = marked();
    EXPECT_FALSE(sweepSphereOBB(JxSphere{5, -5, 3, 0.5f}, turned, v3(0, 6, 0), &d, &a, &b));
    EXPECT_EQ(d, -99.0f);
    EXPECT_TRUE(untouched(a) && untouched(b));
    // A short motion gives the static contact.
    d = -99;
    JxContact wantB = marked(), wantA = marked();
    const JxSphere close{5, -s2 - 0.3f, 0, 0.5f};
    ASSERT_TRUE(contactOBBSphere(turned, close, &wantB, &wantA));
    ASSERT_TRUE(sweepSphereOBB(close, turned, v3(0, 0.01f, 0), &d, &a, &b));
    EXPECT_EQ(d, 0.0f);
    expectRecord(a, wantA.point, wantA.normal, wantA.separation, wantA.travel, wantA.hit, "short sphere");
}

const JxTriangle kTri{v3(0, 0, 0), v3(2, 0, 0), v3(0, 2, 0)};

TEST(SphereBoxSweepTests, TriangleFaceAndEdges) {
    float d = -99;
    JxContact a = marked(), b = marked();
    ASSERT_TRUE(sweepSphereTriangle(JxSphere{0.5f, 0.5f, 3, 0.5f}, kTri, v3(0, 0, -4), &d, &a, &b));
    EXPECT_NEAR(d, 2.5f, 1e-5f);
    expectRecord(a, v3(0.5f, 0.5f, 0), v3(0, 0, -1), 0, 2.5f, true, "face sphere");
    expectRecord(b, v3(0.5f, 0.5f, 0), v3(0, 0, 1), 0, 0, true, "face triangle");
    // From below the plane the normal flips.
    ASSERT_TRUE(sweepSphereTriangle(JxSphere{0.5f, 0.5f, -3, 0.5f}, kTri, v3(0, 0, 4), &d, &a, nullptr));
    EXPECT_NEAR(d, 2.5f, 1e-5f);
    expectNear(a.normal, v3(0, 0, 1), 1e-6f, "face from below");
    // Beside edge p0-p1: its capsule.
    ASSERT_TRUE(sweepSphereTriangle(JxSphere{1, -0.3f, 3, 0.5f}, kTri, v3(0, 0, -4), &d, &a, &b));
    EXPECT_NEAR(d, 2.6f, 1e-4f);
    expectRecord(a, v3(1, 0, 0), v3(0, 0.6f, -0.8f), 0, 2.6f, true, "edge sphere", 1e-4f);
    expectRecord(b, v3(1, 0, 0), v3(0, -0.6f, 0.8f), 0, 2.6f, true, "edge triangle", 1e-4f);
    // Beside the hypotenuse p1-p2.
    ASSERT_TRUE(sweepSphereTriangle(JxSphere{1.2f, 1.2f, 3, 0.5f}, kTri, v3(0, 0, -4), &d, &a, nullptr));
    const float off = (2.4f - 2) / std::sqrt(2.0f);
    EXPECT_NEAR(d, 3 - std::sqrt(0.25f - off * off), 1e-4f);
    expectNear(a.point, v3(1, 1, 0), 1e-4f, "hypotenuse point");
    // Too far beside: the capsule is missed, both records say so.
    a = marked();
    EXPECT_FALSE(sweepSphereTriangle(JxSphere{1, -0.6f, 3, 0.5f}, kTri, v3(0, 0, -4), &d, &a, nullptr));
    EXPECT_EQ(a.hit, 0);
    // Parallel to the plane above it, and moving away: misses with nothing written.
    d = -99;
    a = marked();
    EXPECT_FALSE(sweepSphereTriangle(JxSphere{0.5f, 0.5f, 1, 0.5f}, kTri, v3(3, 0, 0), &d, &a, nullptr));
    EXPECT_FALSE(sweepSphereTriangle(JxSphere{0.5f, 0.5f, 1, 0.5f}, kTri, v3(0, 0, 3), &d, &a, nullptr));
    EXPECT_EQ(d, -99.0f);
    EXPECT_TRUE(untouched(a));
}

TEST(SphereBoxSweepTests, TriangleAtRest) {
    // Already crossing the plane inside the triangle: the triangle's static contact, distance 0.
    const JxSphere s{0.5f, 0.5f, 0.2f, 0.5f};
    JxContact want = marked();
    ASSERT_TRUE(contactTriangleSphere(kTri, s, nullptr, &want));
    float d = -99;
    JxContact a = marked(), b = marked();
    ASSERT_TRUE(sweepSphereTriangle(s, kTri, v3(0, 0, -1), &d, &a, &b));
    EXPECT_EQ(d, 0.0f);
    expectRecord(a, want.point, want.normal, want.separation, 0, true, "static sphere");
    expectRecord(b, want.point, negated(want.normal), want.separation, 0, true, "static triangle");
    // Crossing the plane beside the triangle but touching its edge: the static contact too.
    ASSERT_TRUE(sweepSphereTriangle(JxSphere{1, -0.3f, 0.1f, 0.5f}, kTri, v3(3, 0, 0), &d, &a, nullptr));
    EXPECT_EQ(d, 0.0f);
    EXPECT_LT(a.separation, 0.0f);
    // Crossing the plane beside it, clear of it, sliding in across the edge.
    ASSERT_TRUE(sweepSphereTriangle(JxSphere{1, -1, 0, 0.5f}, kTri, v3(0, 2, 0), &d, &a, nullptr));
    EXPECT_NEAR(d, 0.5f, 1e-4f);
    expectNear(a.point, v3(1, 0, 0), 1e-4f, "slide-in point");
}

// Beyond an obtuse corner the nearest part of the triangle is the edge on one side, not the
// other: the sphere landing there touches edge p2-p0 while edge p0-p1 stays out of reach.
TEST(SphereBoxSweepTests, TriangleObtuseCorner) {
    const JxTriangle t{v3(0, 0, 0), v3(2, 0, 0), v3(-1, 2, 0)};
    const JxSphere s{-1, -0.1f, 3, 1};
    float d = -99;
    JxContact a = marked();
    ASSERT_TRUE(sweepSphereTriangle(s, t, v3(0, 0, -4), &d, &a, nullptr));
    const float gap = std::fabs(2 * -1.0f + -0.1f) / std::sqrt(5.0f);  // to the line of p0-p2
    EXPECT_NEAR(d, 3 - std::sqrt(1 - gap * gap), 1e-4f);
    // The touching point lies on edge p0-p2.
    EXPECT_NEAR(2 * a.point.x + a.point.y, 0.0f, 1e-4f);
    EXPECT_NEAR(a.point.z, 0.0f, 1e-4f);
}

}  // namespace sphere_box_sweep_test
