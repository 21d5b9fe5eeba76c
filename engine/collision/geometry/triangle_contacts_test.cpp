#include "engine/collision/geometry/triangle_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace triangle_contacts_test {

JxVector3 cv(float x, float y, float z) { return {x, y, z, 0.0f}; }
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// In the plane z = 0 with normal +z.
const JxTriangle kTri{cv(0, 0, 0), cv(4, 0, 0), cv(0, 4, 0)};

void expectVec(const JxVector3& got, const JxVector3& want, float tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
    EXPECT_EQ(got.w, 0.0f) << what;
}

TEST(TriangleContacts, PointRegions) {
    struct Case {
        const char* what;
        JxVector3 x;
        bool on;
        JxVector3 point, normal;
        float separation;
    };
    const float r2 = std::sqrt(0.5f);
    const Case cases[] = {
        {"on the face", cv(1, 1, 0), true, cv(1, 1, 0), cv(0, 0, 1), 0},
        {"2 below the face", cv(1, 1, -2), false, cv(1, 1, 0), cv(0, 0, -1), 2},
        {"3 above the face", cv(1, 1, 3), false, cv(1, 1, 0), cv(0, 0, 1), 3},
        {"beyond p0-p1", cv(2, -3, 0), false, cv(2, 0, 0), cv(0, -1, 0), 3},
        {"beyond the hypotenuse", cv(3, 3, 0), false, cv(2, 2, 0), cv(r2, r2, 0), std::sqrt(2.0f)},
        {"on an edge's extension beyond p1", cv(6, 0, 0), false, cv(4, 0, 0), cv(1, 0, 0), 2},
        {"beyond the corner p0", cv(-3, -4, 0), false, cv(0, 0, 0), cv(-0.6f, -0.8f, 0), 5},
        {"0.02 outside an edge", cv(2, -0.02f, 0), true, cv(2, 0, 0), cv(0, 0, 1), 0},
        {"0.04 outside an edge", cv(2, -0.04f, 0), false, cv(2, 0, 0), cv(0, -1, 0), 0.04f},
    };
    for (const Case& c : cases) {
        JxContact r;
        r.hit = 9;
        EXPECT_EQ(contactTrianglePoint(kTri, c.x, &r), c.on) << c.what;
        expectVec(r.point, c.point, 1e-5f, c.what);
        expectVec(r.normal, c.normal, 1e-5f, c.what);
        EXPECT_NEAR(r.separation, c.separation, 1e-5f) << c.what;
        EXPECT_EQ(r.travel, 0.0f) << c.what;
        EXPECT_EQ(r.hit, 0) << c.what;
    }
    EXPECT_TRUE(contactTrianglePoint(kTri, cv(1, 1, 0.0005f), nullptr));
}

TEST(TriangleContacts, ObtuseCornerAndFlatTriangle) {
    // Beyond the obtuse corner p1 the edge p1-p2 passes closer than the corner itself.
    const JxTriangle obtuse{cv(0, 0, 0), cv(10, 0, 0), cv(11, 1, 0)};
    JxContact r;
    EXPECT_FALSE(contactTrianglePoint(obtuse, cv(10.9f, -0.01f, 0), &r));
    EXPECT_NEAR(r.separation, 0.91f / std::sqrt(2.0f), 1e-4f);
    EXPECT_GT(r.point.x, 10.0f);
    // A triangle without area is its longest edge: a point off it does not touch it.
    const JxTriangle flat{cv(0, 0, 0), cv(1, 0, 0), cv(3, 0, 0)};
    EXPECT_FALSE(contactTrianglePoint(flat, cv(2, 1, 0), &r));
    EXPECT_NEAR(r.separation, 1.0f, 1e-6f);
    expectVec(r.point, cv(2, 0, 0), 1e-6f, "flat");
    EXPECT_TRUE(contactTrianglePoint(flat, cv(2, 0.01f, 0), &r));
    r.separation = 42;
    EXPECT_FALSE(contactTrianglePoint(kTri, cv(kNaN, 1, 1), &r));
    EXPECT_EQ(r.separation, 42.0f);
}

TEST(TriangleContacts, Spheres) {
    JxContact t, s;
    // 1.0005 above: separation 0.0005 counts as touching.
    EXPECT_TRUE(contactTriangleSphere(kTri, JxSphere{1, 1, 1.0005f, 1}, &t, &s));
    EXPECT_NEAR(t.separation, 0.0005f, 1e-6f);
    EXPECT_EQ(t.hit, 1);
    expectVec(s.point, cv(1, 1, 0.0005f), 1e-6f, "sphere point");
    expectVec(s.normal, cv(0, 0, -1), 0, "sphere normal");
    EXPECT_FALSE(contactTriangleSphere(kTri, JxSphere{1, 1, 1.002f, 1}, &t, &s));
    EXPECT_EQ(s.hit, 0);
    // Centre in the plane inside the triangle: separation -r, face normal.
    EXPECT_TRUE(contactTriangleSphere(kTri, JxSphere{1, 1, 0, 0.5f}, &t, &s));
    EXPECT_FLOAT_EQ(t.separation, -0.5f);
    expectVec(t.normal, cv(0, 0, 1), 0, "triangle normal");
    expectVec(s.normal, cv(0, 0, -1), 0, "sphere normal");
    expectVec(s.point, cv(1, 1, -0.5f), 1e-6f, "sphere point");
    // Beside an edge.
    EXPECT_TRUE(contactTriangleSphere(kTri, JxSphere{2, -1.5f, 0, 2}, &t, &s));
    EXPECT_FLOAT_EQ(t.separation, -0.5f);
    expectVec(s.point, cv(2, 0.5f, 0), 1e-6f, "beside an edge");
}

TEST(TriangleContacts, CoplanarSegments) {
    const JxPlane plane{0, 0, 1, 0};
    float d0 = 0, d1 = 0, dist = -1;
    JxContact r;
    // Starting inside: its first end, distance 0.
    EXPECT_TRUE(contactTriangleSegmentCoplanar(kTri, JxLineSegment{cv(1, 1, 0), cv(9, 1, 0)}, plane, d0, d1, &r, &dist, false));
    EXPECT_EQ(dist, 0.0f);
    expectVec(r.point, cv(1, 1, 0), 0, "first end");
    expectVec(r.normal, cv(0, 0, 1), 0, "plane normal");
    EXPECT_EQ(r.hit, 1);
    // Ending inside: its second end, distance L.
    EXPECT_TRUE(contactTriangleSegmentCoplanar(kTri, JxLineSegment{cv(9, 1, 0), cv(1, 1, 0)}, plane, d0, d1, &r, &dist, false));
    EXPECT_FLOAT_EQ(dist, 8.0f);
    expectVec(r.point, cv(1, 1, 0), 0, "second end");
    // Passing through with both ends outside: the first edge crossed, against the direction.
    EXPECT_TRUE(contactTriangleSegmentCoplanar(kTri, JxLineSegment{cv(1, -2, 0), cv(1, 9, 0)}, plane, d0, d1, &r, &dist, true));
    EXPECT_NEAR(dist, 2.0f, 1e-5f);
    expectVec(r.point, cv(1, 0, 0), 1e-5f, "crossing");
    expectVec(r.normal, cv(0, -1, 0), 1e-6f, "against the segment");
    EXPECT_EQ(r.separation, 0.0f);
    EXPECT_EQ(r.hit, 1);
    // Missing: the nearest edge point and the gap.
    EXPECT_FALSE(contactTriangleSegmentCoplanar(kTri, JxLineSegment{cv(-2, 5, 0), cv(-2, -5, 0)}, plane, d0, d1, &r, &dist, false));
    EXPECT_FLOAT_EQ(r.separation, 2.0f);
    EXPECT_EQ(r.point.x, 0.0f);
    expectVec(r.normal, cv(-1, 0, 0), 1e-6f, "toward the segment");
    EXPECT_EQ(r.hit, 0);
    // A triangle without area holds no end point.
    const JxTriangle flat{cv(0, 0, 0), cv(1, 0, 0), cv(3, 0, 0)};
    EXPECT_FALSE(contactTriangleSegmentCoplanar(flat, JxLineSegment{cv(2, 1, 0), cv(2, 3, 0)}, plane, d0, d1, &r, &dist, false));
    EXPECT_FLOAT_EQ(r.separation, 1.0f);
}

TEST(TriangleContacts, ClosestPointsOfTwoTriangles) {
    JxContact ra, rb;
    // Identical triangles: the first edge pair gives 0; zero normal, hit on both.
    EXPECT_TRUE(closestTriangleTriangle(kTri, kTri, &ra, &rb));
    EXPECT_EQ(ra.hit, 1);
    EXPECT_EQ(rb.hit, 1);
    EXPECT_EQ(ra.separation, 0.0f);
    expectVec(ra.normal, cv(0, 0, 0), 0, "zero normal");
    // A corner of A hovering 0.5 above B's face wins over every edge pair.
    const JxTriangle hover{cv(1, 1, 0.5f), cv(1, 1, 5), cv(2, 1, 5)};
    EXPECT_FALSE(closestTriangleTriangle(hover, kTri, &ra, &rb));
    EXPECT_FLOAT_EQ(ra.separation, 0.5f);
    expectVec(ra.point, cv(1, 1, 0.5f), 1e-6f, "A's corner");
    expectVec(rb.point, cv(1, 1, 0), 1e-6f, "its foot");
    expectVec(ra.normal, cv(0, 0, -1), 1e-6f, "toward the face");
    expectVec(rb.normal, cv(0, 0, 1), 1e-6f, "back");
    // The same from B's side.
    EXPECT_FALSE(closestTriangleTriangle(kTri, hover, &ra, &rb));
    expectVec(rb.point, cv(1, 1, 0.5f), 1e-6f, "B's corner");
    // An edge passing the hypotenuse x + y = 4 at (3, 3): sqrt 2 away.
    EXPECT_FALSE(closestTriangleTriangle(kTri, JxTriangle{cv(3, 3, -1), cv(3, 3, 1), cv(9, 9, 0)}, &ra, &rb));
    EXPECT_NEAR(ra.separation, std::sqrt(2.0f), 1e-5f);
    // Coincident corners: the degenerate edge is a point; its face is left out.
    const JxTriangle pinched{cv(1, 1, 2), cv(1, 1, 2), cv(1, 1, 7)};
    EXPECT_FALSE(closestTriangleTriangle(pinched, kTri, &ra, &rb));
    EXPECT_NEAR(ra.separation, 2.0f, 1e-5f);
    expectVec(rb.point, cv(1, 1, 0), 1e-5f, "pinched");
    // A face with an edge of 500000 or more takes no part: the hovering corner is measured
    // against the edges only.
    const JxTriangle huge{cv(-300000, -300000, 0), cv(300000, -300000, 0), cv(0, 300000, 0)};
    EXPECT_FALSE(closestTriangleTriangle(JxTriangle{cv(0, 0, 1), cv(0, 0, 5), cv(1, 0, 5)}, huge, &ra, &rb));
    EXPECT_GT(ra.separation, 1000.0f);
    // A corner 0.019 from the other face counts as touching it for the point contact; an edge
    // pair 0.0034 apart must still win (the value is exact).
    const JxTriangle ta{cv(-0.884700775f, -0.0611412525f, 0.7604568f), cv(-1.67564428f, -0.477540374f, 2.49779201f),
                        cv(0.393090963f, -0.977286339f, 2.23840141f)};
    const JxTriangle tb{cv(-0.637765765f, 0.0315372944f, 0.393472433f), cv(0.110700369f, -0.92822361f, 2.26876783f),
                        cv(0.812795639f, -2.53791428f, 0.841130018f)};
    closestTriangleTriangle(ta, tb, &ra, &rb);
    EXPECT_NEAR(ra.separation, std::sqrt(1.1657595e-05f), 1e-5f);
    EXPECT_FALSE(closestTriangleTriangle(kTri, JxTriangle{cv(kNaN, 0, 0), cv(1, 0, 0), cv(0, 1, 0)}, &ra, &rb));
}

// The nine edge pairs are measured side by side; pairs that leave the common path (parallel
// edges, an edge shorter than kJxEpsilon) are measured alone, and a value in the corners'
// fourth words is never read.
TEST(TriangleContacts, ClosestPointsOfTrianglesWithRareEdgePairs) {
    JxContact ra, rb;
    // B is A raised by 2: every edge of B parallel to its twin; the corner tests find 2 too.
    const JxTriangle up{cv(0, 0, 2), cv(4, 0, 2), cv(0, 4, 2)};
    EXPECT_FALSE(closestTriangleTriangle(kTri, up, &ra, &rb));
    EXPECT_NEAR(ra.separation, 2.0f, 1e-6f);
    expectVec(ra.normal, cv(0, 0, 1), 1e-6f, "up");
    EXPECT_NEAR(rb.point.z - ra.point.z, 2.0f, 1e-6f);
    // Coplanar, beside the hypotenuse and facing the other way: its edge 0 runs along
    // x + y = 6, parallel to A's edge 1, sqrt 2 away.
    const JxTriangle beside{cv(6, 0, 0), cv(0, 6, 0), cv(6, 6, 0)};
    EXPECT_FALSE(closestTriangleTriangle(kTri, beside, &ra, &rb));
    EXPECT_NEAR(ra.separation, std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(ra.point.x + ra.point.y, 4.0f, 1e-5f);
    EXPECT_NEAR(rb.point.x + rb.point.y, 6.0f, 1e-5f);
    // B's first two corners coincide (edge 0 a point) above A's corner p1: the point pair
    // wins; B's face takes no part.
    const JxTriangle pinchedB{cv(5, -1, 0), cv(5, -1, 0), cv(9, -3, 1)};
    EXPECT_FALSE(closestTriangleTriangle(kTri, pinchedB, &ra, &rb));
    EXPECT_NEAR(ra.separation, std::sqrt(2.0f), 1e-5f);
    expectVec(ra.point, cv(4, 0, 0), 1e-5f, "A's corner p1");
    expectVec(rb.point, cv(5, -1, 0), 1e-5f, "the pinched corner");
    // Both triangles collapsed to points.
    const JxTriangle dotA{cv(1, 1, 1), cv(1, 1, 1), cv(1, 1, 1)}, dotB{cv(1, 4, 5), cv(1, 4, 5), cv(1, 4, 5)};
    EXPECT_FALSE(closestTriangleTriangle(dotA, dotB, &ra, &rb));
    EXPECT_FLOAT_EQ(ra.separation, 5.0f);
    expectVec(ra.point, cv(1, 1, 1), 0, "dot A");
    expectVec(rb.point, cv(1, 4, 5), 0, "dot B");
    // Fourth words: nothing changes.
    const JxTriangle ta{cv(-0.8f, 0.1f, 0.7f), cv(-1.6f, -0.4f, 2.4f), cv(0.3f, -0.9f, 2.2f)};
    const JxTriangle tb{cv(-0.6f, 0.3f, 0.3f), cv(0.1f, -0.9f, 2.2f), cv(0.8f, -2.5f, 0.8f)};
    JxTriangle da = ta, db = tb;
    da.p0.w = kNaN;
    da.p2.w = 1e30f;
    db.p1.w = -std::numeric_limits<float>::infinity();
    JxContact sa, sb;
    closestTriangleTriangle(ta, tb, &ra, &rb);
    closestTriangleTriangle(da, db, &sa, &sb);
    EXPECT_EQ(ra.separation, sa.separation);
    expectVec(sa.point, ra.point, 0, "same point on A");
    expectVec(sb.point, rb.point, 0, "same point on B");
}

}  // namespace triangle_contacts_test
