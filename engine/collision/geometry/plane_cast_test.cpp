/*
 * Checks the horizontal-plane cast, sweep and static contact against results worked out by hand.
 * The cast and the sweep each loop over a table whose rows hold the inputs and the expected
 * answer, and the row's text goes into the failure messages. Outputs are first filled with markers
 * that no row expects as a written result, so a routine that must write nothing is told apart from
 * one that writes zeros. The static contact is checked call by call on the same two records.
 */
#include "engine/collision/geometry/plane_cast.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

JxVector3 pv(float x, float y, float z) { return {x, y, z, 0.0f}; }

// The fourth word is compared exactly, since records must carry w = 0. EXPECT_FLOAT_EQ takes -0
// and 0 as equal, so the zero components of a negated normal pass.
void expectVec(const JxVector3& got, const JxVector3& want, const char* what) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.z, want.z) << what;
    EXPECT_EQ(got.w, 0.0f) << what;
}

// In a row with hit false the last three fields are fillers: the loop leaves the row before
// reading them.
struct SegmentCase {
    const char* what;
    JxVector3 p0, p1;
    float d;  // plane y + d = 0
    bool hit;
    JxVector3 at;
    float normalY;
    float distance;
};

TEST(PlaneCast, SegmentAgainstHorizontalPlane) {
    // The slanted row: with d = -1 the ends have signed distances 2 and -2, so u = 2 / 4 = 0.5,
    // the crossing is (2, 1, 0) and the distance is half of sqrt(32), that is sqrt(8). In the last
    // row the ends lie on opposite sides, yet the height change of 0.0009 makes it a miss.
    const SegmentCase cases[] = {
        {"falls through y = 0", pv(1, 2, 3), pv(1, -2, 3), 0.0f, true, pv(1, 0, 3), 1.0f, 2.0f},
        {"plane y = 1, slanted", pv(0, 3, 0), pv(4, -1, 0), -1.0f, true, pv(2, 1, 0), 1.0f,
         std::sqrt(8.0f)},
        {"rises from below", pv(0, -2, 0), pv(0, 2, 0), 0.0f, true, pv(0, 0, 0), -1.0f, 2.0f},
        {"crossing exactly at p0", pv(0, 0, 0), pv(0, -5, 0), 0.0f, true, pv(0, 0, 0), 1.0f, 0.0f},
        {"crossing exactly at p1", pv(0, 5, 0), pv(0, 0, 0), 0.0f, true, pv(0, 0, 0), 1.0f, 5.0f},
        {"ends above the plane", pv(0, 5, 0), pv(0, 1, 0), 0.0f, false, {}, 0, 0},
        {"crossing behind p0", pv(0, -1, 0), pv(0, -3, 0), 0.0f, false, {}, 0, 0},
        {"height change just under 0.001", pv(0, 0.0004f, 0), pv(9, -0.0005f, 0), 0.0f, false, {}, 0, 0},
    };
    for (const SegmentCase& c : cases) {
        float distance = -7.0f;
        JxContact seg{}, plane{};
        seg.hit = plane.hit = 9;
        const bool hit = castSegmentPlaneXZ(JxLineSegment{c.p0, c.p1}, c.d, &distance, &seg, &plane);
        // A wrong answer ends the whole test here, because the checks below would read records
        // that may not have been written.
        ASSERT_EQ(hit, c.hit) << c.what;
        if (!c.hit) {
            EXPECT_EQ(distance, -7.0f) << c.what << ": a miss writes nothing";
            EXPECT_EQ(plane.hit, 9) << c.what;
            continue;
        }
        EXPECT_NEAR(distance, c.distance, 1e-5f) << c.what;
        expectVec(plane.point, c.at, c.what);
        expectVec(seg.point, c.at, c.what);
        expectVec(plane.normal, pv(0, c.normalY, 0), c.what);
        expectVec(seg.normal, pv(0, -c.normalY, 0), c.what);
        EXPECT_EQ(plane.hit, 1) << c.what;
        EXPECT_NEAR(plane.travel, c.distance, 1e-5f) << c.what;
    }
    // Null outputs are allowed.
    EXPECT_TRUE(castSegmentPlaneXZ(JxLineSegment{pv(0, 1, 0), pv(0, -1, 0)}, 0.0f, nullptr, nullptr, nullptr));
}

// `result` and `writes` are separate because a sweep that misses can still fill its records.
struct SweepCase {
    const char* what;
    JxSphere sphere;
    JxVector3 motion;
    float d;
    bool result;
    bool writes;  // records written
    JxVector3 at;
    float normalY;  // plane record's normal
    float distance;  // -1: not written
};

TEST(PlaneCast, SphereSweptAgainstHorizontalPlane) {
    // First row: the centre at height 5 with radius 1 must fall 4 of the 8 units, so f = 0.5 and
    // the touch point has x = 1. In the second row f = 4 / 2 = 2: the result is false, but the
    // distance 2 x 2 = 4 is written. Moving away gives f = -4 and a negative distance.
    const SweepCase cases[] = {
        {"falls onto y = 0", {0, 5, 0, 1}, pv(2, -8, 0), 0.0f, true, true, pv(1, 0, 0), 1.0f,
         std::sqrt(68.0f) * 0.5f},
        {"stops short of the plane", {0, 5, 0, 1}, pv(0, -2, 0), 0.0f, false, true, pv(0, 0, 0), 1.0f,
         4.0f},
        {"rises to y = 2 from below", {0, -2, 0, 1}, pv(0, 6, 0), -2.0f, true, true, pv(0, 2, 0), -1.0f,
         3.0f},
        {"moves away: negative fraction", {0, 5, 0, 1}, pv(0, 1, 0), 0.0f, false, true, pv(0, 0, 0), 1.0f,
         -4.0f},
        {"horizontal motion never hits", {0, 5, 0, 1}, pv(30, 0.0009f, 0), 0.0f, false, false, {}, 0, -1.0f},
        {"already crossing: static contact", {3, 0.5f, 0, 1}, pv(0, 0.0f, 0), 0.0f, true, true, pv(3, 0, 0),
         1.0f, -1.0f},
        {"exactly touching counts as touching", {0, 1, 0, 1}, pv(0, 0, 0), 0.0f, true, true, pv(0, 0, 0),
         1.0f, -1.0f},
        {"within reach, moving away: still the static contact", {3, 0.5f, 0, 1}, pv(0, 5, 0), 0.0f, true, true,
         pv(3, 0, 0), 1.0f, -1.0f},
        {"within reach from below, moving away", {3, -0.5f, 0, 1}, pv(0, -5, 0), 0.0f, true, true, pv(3, 0, 0),
         -1.0f, -1.0f},
    };
    for (const SweepCase& c : cases) {
        // The start value equals the table's mark for "not written", so one comparison covers both
        // kinds of row.
        float distance = -1.0f;
        JxContact sphere{}, plane{};
        plane.hit = 9;
        const bool result = sweepSpherePlaneXZ(c.sphere, c.d, c.motion, &distance, &sphere, &plane);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_NEAR(distance, c.distance, 1e-5f) << c.what;
        if (!c.writes) {
            EXPECT_EQ(plane.hit, 9) << c.what;
            continue;
        }
        expectVec(plane.point, c.at, c.what);
        expectVec(plane.normal, pv(0, c.normalY, 0), c.what);
        expectVec(sphere.normal, pv(0, -c.normalY, 0), c.what);
    }
}

TEST(PlaneCast, StaticSphereContact) {
    JxContact sphere{}, plane{};
    // The centre is 0.25 above the plane and the radius is 1, so the lowest point is at 0.25 - 1 =
    // -0.75, which is also the separation.
    EXPECT_TRUE(contactSpherePlaneXZ(JxSphere{1, 0.25f, 2, 1}, 0.0f, &sphere, &plane));
    expectVec(sphere.point, pv(1, -0.75f, 2), "sphere point");
    expectVec(sphere.normal, pv(0, -1, 0), "sphere normal");
    expectVec(plane.point, pv(1, 0, 2), "foot of the centre");
    expectVec(plane.normal, pv(0, 1, 0), "plane normal");
    EXPECT_FLOAT_EQ(sphere.separation, -0.75f);
    // Centre below: the normals turn round.
    EXPECT_TRUE(contactSpherePlaneXZ(JxSphere{0, -0.5f, 0, 1}, 0.0f, &sphere, &plane));
    expectVec(sphere.point, pv(0, 0.5f, 0), "sphere point from below");
    expectVec(plane.normal, pv(0, -1, 0), "plane normal from below");
    // Exactly touching is no hit, the records are still written.
    EXPECT_FALSE(contactSpherePlaneXZ(JxSphere{0, 1, 0, 1}, 0.0f, &sphere, &plane));
    // The call before this one was a hit with separation -0.5, so zeros here show that the records
    // were written anew.
    EXPECT_EQ(plane.hit, 0);
    EXPECT_FLOAT_EQ(plane.separation, 0.0f);
}

}  // namespace
