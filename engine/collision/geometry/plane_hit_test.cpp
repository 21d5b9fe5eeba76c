/*
 * Checks the plane and disc tests, the ray cast's records and contactPlaneSegment on small scenes
 * whose answers can be worked out by hand. Most cases use the ground plane y = 0, so a point's
 * signed distance is simply its y. Hits are paired with near misses that differ in one respect,
 * such as direction, reach or offset from the disc's centre. Each test builds its own inputs and
 * depends on no other.
 */
#include "engine/collision/geometry/plane_hit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plane_hit_test {

JxVector3 pv(float x, float y, float z) { return {x, y, z, 0.0f}; }
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PlaneTests, SegmentAndRayAgainstPlane) {
    const JxPlane ground{0, 1, 0, 0};
    EXPECT_TRUE(isHitSegmentPlane(JxLineSegment{pv(0, 1, 0), pv(0, 0, 0)}, ground));
    // The crossing is at distance 1 but the segment is 0.9999 long: 1 exceeds 0.9998 plus the
    // tolerance, so this holds while kJxEpsilon stays below about 0.0002.
    EXPECT_FALSE(isHitSegmentPlane(JxLineSegment{pv(0, 1, 0), pv(0, 0.0001f, 0)}, ground));
    EXPECT_TRUE(isHitSegmentPlane(JxLineSegment{pv(0, 1, 0), pv(0, -1, 0)}, ground));
    EXPECT_FALSE(isHitSegmentPlane(JxLineSegment{pv(0, 1, 0), pv(4, 1, 0)}, ground));
    // A ray pointing away misses; one starting on the plane hits.
    EXPECT_FALSE(isHitRayPlane(JxRay{pv(0, 1, 0), pv(0, 1, 0)}, ground));
    EXPECT_TRUE(isHitRayPlane(JxRay{pv(0, 1, 0), pv(0, -1, 0)}, ground));
    // The plane value is 0 and k is 1, so t is -0.0, which still passes t >= 0.
    EXPECT_TRUE(isHitRayPlane(JxRay{pv(3, 0, 3), pv(0, 1, 0)}, ground));
    // This ray lies in the plane, yet k is 0 and the parallel test refuses it before the origin is
    // looked at.
    EXPECT_FALSE(isHitRayPlane(JxRay{pv(3, 0, 3), pv(1, 0, 0)}, ground));
    // The plane's x is 0, but 0 times NaN is NaN, so the bad coordinate still reaches t and fails
    // the comparison.
    EXPECT_FALSE(isHitRayPlane(JxRay{pv(kNaN, 1, 0), pv(0, -1, 0)}, ground));
}

TEST(PlaneTests, RayCastRecords) {
    const JxPlane ceiling{0, -1, 0, 4};  // y = 4, normal down
    float t = -1;
    JxContact ray, plane;
    // The origin's plane value is 4 and k is -1, so t = 4 and the crossing point is (1, 4, 2).
    ASSERT_TRUE(castRayPlane(JxRay{pv(1, 0, 2), pv(0, 1, 0)}, ceiling, &t, &ray, &plane));
    EXPECT_FLOAT_EQ(t, 4.0f);
    EXPECT_FLOAT_EQ(plane.point.y, 4.0f);
    EXPECT_EQ(plane.normal.y, -1.0f);  // faces the ray's origin below
    EXPECT_EQ(ray.normal.y, 1.0f);
    EXPECT_EQ(ray.hit, 1);
    EXPECT_FLOAT_EQ(ray.travel, 4.0f);
    // From above the plane the plane's record faces up.
    ASSERT_TRUE(castRayPlane(JxRay{pv(0, 6, 0), pv(0, -1, 0)}, ceiling, &t, nullptr, &plane));
    EXPECT_EQ(plane.normal.y, 1.0f);
    // A value no cast here produces, to show that the two misses leave t alone: the first crosses
    // at t = -2, the second is parallel.
    t = 9;
    EXPECT_FALSE(castRayPlane(JxRay{pv(0, 6, 0), pv(0, 1, 0)}, ceiling, &t, &ray, nullptr));
    EXPECT_FALSE(castRayPlane(JxRay{pv(0, 6, 0), pv(1, 0, 0)}, ceiling, &t, &ray, nullptr));
    EXPECT_EQ(t, 9.0f);
}

TEST(PlaneTests, PlaneSegmentContact) {
    const JxPlane ground{0, 1, 0, 0};
    float d0 = 0, d1 = 0, pos = -1;
    JxContact rec;
    EXPECT_TRUE(contactPlaneSegment(ground, JxLineSegment{pv(0, 2, 0), pv(0, -1, 0)}, &d0, &d1, &rec, &pos, false));
    EXPECT_EQ(d0, 2.0f);
    EXPECT_EQ(d1, -1.0f);
    // Apart, p1 nearer: its distance along the segment, normal toward its side.
    EXPECT_FALSE(contactPlaneSegment(ground, JxLineSegment{pv(0, -5, 0), pv(3, -1, 4)}, &d0, &d1, &rec, &pos, false));
    // p1 is 1 from the plane and p0 is 5, so the position is p1's, the whole length of (3, 4, 4).
    EXPECT_FLOAT_EQ(pos, std::sqrt(9.0f + 16.0f + 16.0f));
    EXPECT_EQ(rec.normal.y, -1.0f);
    EXPECT_FLOAT_EQ(rec.separation, 1.0f);
    EXPECT_FLOAT_EQ(rec.point.x, 3.0f);
    EXPECT_FLOAT_EQ(rec.point.y, 0.0f);
    // Parallel within 0.001: p0 within 0.001 of the plane touches; farther it does not, at 0.
    EXPECT_TRUE(contactPlaneSegment(ground, JxLineSegment{pv(0, 0.0009f, 0), pv(10, 0.0095f, 0)}, &d0, &d1, nullptr, &pos, true));
    EXPECT_FALSE(contactPlaneSegment(ground, JxLineSegment{pv(0, 0.5f, 0), pv(10, 0.4995f, 0)}, &d0, &d1, &rec, &pos, true));
    // The ends differ in height by 0.0005, so the segment counts as parallel and p0 is reported
    // although p1 is slightly nearer.
    EXPECT_EQ(pos, 0.0f);
    EXPECT_EQ(rec.normal.y, 1.0f);
    EXPECT_FALSE(contactPlaneSegment(ground, JxLineSegment{pv(kNaN, 0.5f, 0), pv(10, -1, 0)}, &d0, &d1, &rec, &pos, true));
}

TEST(PlaneTests, DiscCrossings) {
    const JxPlane ground{0, 1, 0, 0};
    const JxVector3 centre = pv(1, 0, 1);
    // The line crosses at t = -5, behind its start, and still hits; the ray with the same upward
    // direction below does not.
    EXPECT_TRUE(isHitLineDisc(JxLine{pv(1.5f, 5, 1), pv(0, 1, 0)}, ground, centre, 1));
    EXPECT_FALSE(isHitLineDisc(JxLine{pv(2, 5, 1), pv(0, 1, 0)}, ground, centre, 1));  // on the rim
    EXPECT_FALSE(isHitLineDisc(JxLine{pv(0, 0, 1), pv(1, 0, 0)}, ground, centre, 1));  // in the plane
    EXPECT_TRUE(isHitRayDisc(JxRay{pv(1, 5, 1), pv(0, -1, 0)}, ground, centre, 1));
    EXPECT_FALSE(isHitRayDisc(JxRay{pv(1, 5, 1), pv(0, 1, 0)}, ground, centre, 1));
    EXPECT_TRUE(isHitSegmentDisc(JxLineSegment{pv(1, 1, 1.5f), pv(1, -1, 1.5f)}, ground, centre, 1));
    EXPECT_FALSE(isHitSegmentDisc(JxLineSegment{pv(1, 1, 1.5f), pv(1, 0.1f, 1.5f)}, ground, centre, 1));
    // This one does cross the plane, at (1, 0, 2.5), but 1.5 from the centre.
    EXPECT_FALSE(isHitSegmentDisc(JxLineSegment{pv(1, 1, 2.5f), pv(1, -1, 2.5f)}, ground, centre, 1));
    EXPECT_FALSE(isHitRayDisc(JxRay{pv(kNaN, 5, 1), pv(0, -1, 0)}, ground, centre, 1));
}

}  // namespace plane_hit_test
