#include "engine/collision/geometry/triangle_hit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace triangle_hit_test {

JxVector3 tv(float x, float y, float z) { return {x, y, z, 0.0f}; }
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// In the plane y = 0; its normal is -y.
const JxTriangle kFloor{tv(0, 0, 0), tv(4, 0, 0), tv(0, 0, 4)};

TEST(TriangleTests, PointOnTriangle) {
    EXPECT_TRUE(isHitTrianglePoint(kFloor, tv(1, 0.001f, 1), true, 0.001f));
    EXPECT_FALSE(isHitTrianglePoint(kFloor, tv(1, 0.0011f, 1), true, 0.001f));
    EXPECT_TRUE(isHitTrianglePoint(kFloor, tv(1, 7, 1), false, 0.001f));
    EXPECT_FALSE(isHitTrianglePoint(kFloor, tv(3, 0, 3), true, 0.001f));
    // The edge test's slack: 0.002 beyond the edge p0-p1 (length 4) gives -0.008, inside it.
    EXPECT_TRUE(isHitTrianglePoint(kFloor, tv(1, 0, -0.002f), true, 0.001f));
    EXPECT_FALSE(isHitTrianglePoint(kFloor, tv(1, 0, -0.003f), true, 0.001f));
    // A triangle without area is its longest edge.
    const JxTriangle flat{tv(0, 0, 0), tv(1, 0, 0), tv(3, 0, 0)};
    EXPECT_TRUE(isHitTrianglePoint(flat, tv(2, 0.01f, 0), true, 0.001f));
    EXPECT_FALSE(isHitTrianglePoint(flat, tv(2, 0.5f, 0), false, 0.001f));
    EXPECT_FALSE(isHitTrianglePoint(kFloor, tv(kNaN, 0, 1), false, 0.001f));
}

TEST(TriangleTests, LineAndRayCrossings) {
    JxVector3 p{};
    float t = 0;
    EXPECT_TRUE(intersectLineTriangle(kFloor, JxLine{tv(1, 5, 1), tv(0, 1, 0)}, &p, &t));
    EXPECT_FLOAT_EQ(t, -5.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    EXPECT_FALSE(intersectLineTriangle(kFloor, JxLine{tv(3, 5, 3), tv(0, 1, 0)}, &p, &t));
    EXPECT_FALSE(intersectRayTriangle(kFloor, JxRay{tv(1, 5, 1), tv(0, 1, 0)}, &p, &t));
    EXPECT_TRUE(intersectRayTriangle(kFloor, JxRay{tv(1, 5, 1), tv(0, -1, 0)}, &p, &t));
    EXPECT_FLOAT_EQ(t, 5.0f);
    // The plane a short way behind the origin (over the triangle's face) is missed too.
    EXPECT_FALSE(intersectRayTriangle(kFloor, JxRay{tv(1, -0.3f, 1), tv(0, -1, 0)}, &p, &t));
    EXPECT_FALSE(isHitTriangleRay(kFloor, JxRay{tv(1, 0.2f, 1), tv(0, 1, 0)}));
    // A ray parallel to the plane never hits, even lying in it.
    EXPECT_FALSE(intersectRayTriangle(kFloor, JxRay{tv(-1, 0, 1), tv(1, 0, 0)}, &p, &t));
    EXPECT_EQ(t, kJxNoCrossing);
    EXPECT_FALSE(intersectRayTriangle(kFloor, JxRay{tv(-1, 0.5f, 1), tv(1, 0, 0)}, &p, &t));
    // A line lying in the plane is tested against the edges: it enters across p0-p2 at x = 0.
    ASSERT_TRUE(intersectLineTriangle(kFloor, JxLine{tv(-1, 0, 1), tv(1, 0, 0)}, &p, &t));
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.z, 1.0f, 1e-5f);
    EXPECT_NEAR(t, 1.0f, 1e-5f);
    EXPECT_FALSE(intersectLineTriangle(kFloor, JxLine{tv(-1, 0, 5), tv(1, 0, 0)}, &p, &t));
    EXPECT_EQ(t, kJxNoCrossing);
    EXPECT_FALSE(isHitTriangleLine(kFloor, JxLine{tv(-1, 0.5f, 1), tv(1, 0, 0)}));
    EXPECT_TRUE(isHitTriangleRay(kFloor, JxRay{tv(1, -2, 1), tv(0, 1, 0)}));
}

TEST(TriangleTests, SegmentCrossings) {
    JxVector3 p{};
    float d = -1;
    EXPECT_TRUE(intersectSegmentTriangle(kFloor, JxLineSegment{tv(1, 2, 1), tv(1, -2, 1)}, &p, &d));
    EXPECT_FLOAT_EQ(d, 2.0f);
    EXPECT_FALSE(intersectSegmentTriangle(kFloor, JxLineSegment{tv(1, 2, 1), tv(1, 0.5f, 1)}, &p, &d));
    // In the plane crossing one edge: the contact lies on that edge.
    ASSERT_TRUE(intersectSegmentTriangle(kFloor, JxLineSegment{tv(1, 0, -2), tv(1, 0, 2)}, &p, &d));
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_EQ(d, kJxNoCrossing);
    // Wholly inside: the first end point.
    ASSERT_TRUE(intersectSegmentTriangle(kFloor, JxLineSegment{tv(0.5f, 0, 0.5f), tv(1.5f, 0, 1)}, &p, &d));
    EXPECT_EQ(p.x, 0.5f);
    EXPECT_EQ(p.z, 0.5f);
    EXPECT_FALSE(intersectSegmentTriangle(kFloor, JxLineSegment{tv(3, 0, 3), tv(5, 0, 3)}, &p, &d));
    // A zero-length segment on the triangle meets it.
    EXPECT_TRUE(isHitTriangleSegment(kFloor, JxLineSegment{tv(1, 0, 1), tv(1, 0, 1)}));
    EXPECT_FALSE(isHitTriangleSegment(kFloor, JxLineSegment{tv(1, 0.5f, 1), tv(1, 0.5f, 1)}));
    d = 5;
    EXPECT_FALSE(intersectSegmentTriangle(kFloor, JxLineSegment{tv(1, kNaN, 1), tv(1, -2, 1)}, &p, &d));
    EXPECT_FALSE(std::isnan(d));
}

TEST(TriangleTests, TriangleAgainstBoxes) {
    const JxAABB box{tv(-1, -1, -1), tv(1, 1, 1)};
    // Touching a face (bounds inclusive) and just off it.
    EXPECT_TRUE(isHitTriangleAABB(JxTriangle{tv(1, -5, -5), tv(1, 5, 0), tv(1, -5, 5)}, box));
    EXPECT_FALSE(isHitTriangleAABB(JxTriangle{tv(1.001f, -5, -5), tv(1.001f, 5, 0), tv(1.001f, -5, 5)}, box));
    // A large triangle cutting through.
    EXPECT_TRUE(isHitTriangleAABB(JxTriangle{tv(-9, 0, -9), tv(9, 0, -9), tv(0, 0, 9)}, box));
    // An edge passes 0.005 beside the box's edge x = z = 1: only an edge axis separates.
    EXPECT_FALSE(isHitTriangleAABB(JxTriangle{tv(1.51f, 0, 0.5f), tv(0.5f, 0, 1.51f), tv(3, 3, 3)}, box));
    EXPECT_TRUE(isHitTriangleAABB(JxTriangle{tv(1.49f, 0, 0.5f), tv(0.5f, 0, 1.49f), tv(3, 3, 3)}, box));
    // The plane misses the corner: the triangle's plane separates.
    EXPECT_FALSE(isHitTriangleAABB(JxTriangle{tv(3.1f, 0, 0), tv(0, 3.1f, 0), tv(0, 0, 3.1f)}, box));
    EXPECT_TRUE(isHitTriangleAABB(JxTriangle{tv(2.9f, 0, 0), tv(0, 2.9f, 0), tv(0, 0, 2.9f)}, box));
    // Oriented box: turned a quarter about y, scaled by 2.
    const float c = std::cos(0.78539816f) * 2, s = std::sin(0.78539816f) * 2;
    JxOBB obb{};
    obb.frame = JxMatrix44{{{c, 0, -s, 0}, {0, 2, 0, 0}, {s, 0, c, 0}, {10, 0, 0, 1}}};
    obb.extent = tv(1, 1, 1);
    // Corner along x at 10 + 2 sqrt 2.
    EXPECT_TRUE(isHitTriangleOBB(JxTriangle{tv(12.8f, -1, -1), tv(12.8f, 1, 0), tv(12.8f, -1, 1)}, obb));
    EXPECT_FALSE(isHitTriangleOBB(JxTriangle{tv(12.9f, -1, -1), tv(12.9f, 1, 0), tv(12.9f, -1, 1)}, obb));
    JxOBB bad = obb;
    bad.frame.m[0][0] = kNaN;
    EXPECT_FALSE(isHitTriangleOBB(JxTriangle{tv(10, -1, -1), tv(10, 1, 0), tv(10, -1, 1)}, bad));
}

TEST(TriangleTests, TrianglePairs) {
    // Links of a chain: each passes through the other's hole... here simply crossing.
    const JxTriangle a{tv(-2, 0, -1), tv(2, 0, -1), tv(0, 0, 2)};
    const JxTriangle b{tv(0, -2, 0), tv(0, 2, 0), tv(0, 0, 3)};
    EXPECT_TRUE(isHitTriangleTriangle(a, b));
    EXPECT_TRUE(isHitTriangleTriangle(b, a));
    // B above A, apart.
    EXPECT_FALSE(isHitTriangleTriangle(a, JxTriangle{tv(0, 0.5f, 0), tv(0, 2, 0), tv(0, 1, 3)}));
    // B crosses A's plane outside A.
    EXPECT_FALSE(isHitTriangleTriangle(a, JxTriangle{tv(5, -2, 0), tv(5, 2, 0), tv(5, 0, 3)}));
    // Coplanar, same facing, overlapping corners; and apart.
    const JxTriangle same{tv(1, 0, 0), tv(5, 0, 0), tv(1, 0, 3)};
    EXPECT_TRUE(isHitTriangleTriangle(a, same));
    EXPECT_FALSE(isHitTriangleTriangle(a, JxTriangle{tv(6, 0, 0), tv(9, 0, 0), tv(6, 0, 3)}));
    // Coplanar, facing the other way (corners swapped), overlapping: the edge test still runs.
    const JxTriangle flipped{tv(1, 0, 0), tv(1, 0, 3), tv(5, 0, 0)};
    EXPECT_TRUE(isHitTriangleTriangle(a, flipped));
    EXPECT_TRUE(isHitTriangleTriangle(flipped, a));
    EXPECT_FALSE(isHitTriangleTriangle(a, JxTriangle{tv(6, 0, 0), tv(6, 0, 3), tv(9, 0, 0)}));
    // Coplanar, one wholly inside the other, both ways round.
    const JxTriangle small{tv(-0.2f, 0, 0), tv(0.2f, 0, 0), tv(0, 0, 0.3f)};
    EXPECT_TRUE(isHitTriangleTriangle(a, small));
    EXPECT_TRUE(isHitTriangleTriangle(small, a));
    // B touches A's plane at one corner far outside A; its other edges give no crossing (one
    // runs within 1e-5 of parallel to the plane), so a second crossing point is never found.
    const JxTriangle onePoint{tv(5, 0, 5), tv(5, 1, 5), tv(6, 5e-6f, 5)};
    EXPECT_FALSE(isHitTriangleTriangle(kFloor, onePoint));
    // The same corner inside the floor triangle hits.
    EXPECT_TRUE(isHitTriangleTriangle(kFloor, JxTriangle{tv(1, 0, 1), tv(1, 1, 1), tv(2, 5e-6f, 1)}));
    EXPECT_FALSE(isHitTriangleTriangle(a, JxTriangle{tv(kNaN, 0, 0), tv(1, 0, 0), tv(0, 1, 0)}));
}

TEST(TriangleTests, VerticalRayCasts) {
    const JxPlane ground{0, 1, 0, -1};  // y = 1
    float t = -1;
    JxContact ray, plane;
    ASSERT_TRUE(castRayYPlane(JxRayY{2, 5, 3, -2}, ground, &t, &ray, &plane));
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_FLOAT_EQ(plane.point.y, 1.0f);
    EXPECT_EQ(plane.normal.y, 1.0f);
    EXPECT_EQ(ray.normal.y, -1.0f);
    EXPECT_FLOAT_EQ(ray.travel, 2.0f);
    EXPECT_EQ(ray.hit, 1);
    // Pointing away, and along a vertical plane.
    EXPECT_FALSE(castRayYPlane(JxRayY{2, 5, 3, 1}, ground, &t, &ray, &plane));
    EXPECT_FALSE(castRayYPlane(JxRayY{2, 5, 3, -1}, JxPlane{1, 0, 0, 0}, &t, nullptr, nullptr));

    // Only one winding passes the inside test seen from above.
    const JxTriangle wound{tv(0, 0, 0), tv(1, 0, 0), tv(0, 0, -1)};
    const JxTriangle swapped{tv(0, 0, 0), tv(0, 0, -1), tv(1, 0, 0)};
    JxContact tri;
    ASSERT_TRUE(castRayYTriangle(JxRayY{0.25f, 3, -0.25f, -1}, wound, &t, &ray, &tri));
    EXPECT_FLOAT_EQ(t, 3.0f);
    EXPECT_FLOAT_EQ(tri.point.y, 0.0f);
    EXPECT_FLOAT_EQ(tri.normal.y, 1.0f);
    EXPECT_FLOAT_EQ(ray.normal.y, -1.0f);
    EXPECT_FALSE(isHitRayYTriangle(JxRayY{0.25f, 3, -0.25f, -1}, swapped));
    EXPECT_FALSE(isHitRayYTriangle(JxRayY{0.75f, 3, -0.75f, -1}, wound));
    // A ray straight over an edge (here p0-p1, at z = 0) hits: the edges belong to the triangle.
    EXPECT_TRUE(isHitRayYTriangle(JxRayY{0.5f, 3, 0, -1}, wound));
    EXPECT_FALSE(isHitRayYTriangle(JxRayY{0.25f, 3, -0.25f, 1}, wound));
    EXPECT_TRUE(isHitRayYTriangle(JxRayY{0.25f, -3, -0.25f, 1}, wound));
}

}  // namespace triangle_hit_test
