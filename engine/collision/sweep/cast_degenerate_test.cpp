// Degenerate input for every cast and sweep of the folder: casters and motions of length 0 or
// below the thresholds, zero-radius spheres. Each must answer as its comment says, and never
// write a non-finite value.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/collision/sweep/capsule_cast.h"
#include "engine/collision/sweep/cast_test_support.h"
#include "engine/collision/sweep/plane_sweep.h"
#include "engine/collision/sweep/sphere_cast.h"
#include "engine/collision/sweep/sphere_sweep.h"
#include "engine/collision/sweep/triangle_cast.h"

namespace cast_degenerate_test {

using cast_test::marked;
using cast_test::untouched;
using cast_test::v3;

bool finite(const JxContact& c) {
    return std::isfinite(c.point.x + c.point.y + c.point.z + c.normal.x + c.normal.y + c.normal.z + c.travel) &&
           !std::isnan(c.separation);
}

JxCapsule capsule(const JxVector3& p0, const JxVector3& p1, float r) {
    JxCapsule c{};
    c.p0 = p0;
    c.p1 = p1;
    c.radius = r;
    return c;
}

TEST(CastDegenerateTests, ZeroLengthSegments) {
    const JxSphere sphere{0, 0, 0, 1};
    const JxCapsule cap = capsule(v3(0, 0, 0), v3(0, 2, 0), 1);
    const JxTriangle tri{v3(0, 0, 0), v3(2, 0, 0), v3(0, 0, -2)};
    struct Row {
        const char* what;
        JxVector3 at;
        bool sphereHit, capsuleHit, triangleHit;
    };
    const Row rows[] = {
        {"far from everything", v3(5, 5, 5), false, false, false},
        {"inside the sphere and the capsule, off the triangle", v3(0.2f, 0.5f, 0.2f), true, true, false},
        {"on the triangle", v3(0.5f, 0, -0.5f), true, true, true},
        {"in the triangle's plane, outside it", v3(3, 0, -0.5f), false, false, false},
    };
    for (const Row& r : rows) {
        const JxLineSegment s{r.at, r.at};
        float t = -99;
        JxContact a = marked(), b = marked();
        EXPECT_EQ(castSegmentSphere(s, sphere, &t, &a, &b), r.sphereHit) << r.what;
        if (r.sphereHit) {
            EXPECT_EQ(t, 0.0f) << r.what;
            EXPECT_TRUE(finite(a) && finite(b)) << r.what;
        } else {
            EXPECT_TRUE(untouched(a) && untouched(b)) << r.what;
        }
        a = marked();
        b = marked();
        EXPECT_EQ(castSegmentCapsule(s, cap, &t, &a, &b), r.capsuleHit) << r.what;
        if (r.capsuleHit) {
            EXPECT_TRUE(finite(a) && finite(b)) << r.what;
        }
        a = marked();
        b = marked();
        t = -99;
        // A point lying on the plane crosses it where it is: the inside test decides.
        EXPECT_EQ(castSegmentTriangle(s, tri, &t, &a, &b), r.triangleHit) << r.what;
        if (!untouched(a)) {
            EXPECT_FALSE(std::isnan(a.point.x + a.normal.x)) << r.what;
        }
    }
    // A point on an edge is inside, at distance 0.
    float t = -99;
    JxContact a = marked();
    EXPECT_TRUE(castSegmentTriangle(JxLineSegment{v3(1, 0, 0), v3(1, 0, 0)}, tri, &t, &a, nullptr));
    EXPECT_EQ(t, 0.0f);
    EXPECT_TRUE(finite(a));
}

TEST(CastDegenerateTests, ZeroRadiusShapes) {
    // A capsule of radius 0 is its axis: a ray through the axis meets it there.
    const JxCapsule wire = capsule(v3(0, 0, 0), v3(0, 4, 0), 0);
    float t = -99;
    JxContact a = marked(), b = marked();
    ASSERT_TRUE(castRayCapsule(JxRay{v3(-3, 2, 0), v3(1, 0, 0)}, wire, &t, &a, &b));
    EXPECT_NEAR(t, 3.0f, 1e-6f);
    EXPECT_TRUE(finite(a) && finite(b));
    EXPECT_FALSE(castRayCapsule(JxRay{v3(-3, 2, 0.01f), v3(1, 0, 0)}, wire, &t, nullptr, nullptr));
    // Two zero-radius spheres swept past each other, and onto each other.
    EXPECT_FALSE(sweepSphereSphere(JxSphere{0, 0, 0, 0}, JxSphere{5, 0.1f, 0, 0}, v3(10, 0, 0), &t, nullptr, nullptr));
    a = marked();
    ASSERT_TRUE(sweepSphereCapsule(JxSphere{-3, 2, 0, 0}, wire, v3(6, 0, 0), &t, &a, &b));
    EXPECT_NEAR(t, 3.0f, 1e-5f);
    EXPECT_TRUE(finite(a) && finite(b));
}

TEST(CastDegenerateTests, MotionsOfLengthZero) {
    const JxPlane ground{0, 1, 0, 0};
    const JxVector3 still = v3(0, 0, 0);
    float t = -99;
    JxContact a = marked(), b = marked();
    // Apart and not moving: no sweep hits; against the plane both records are cleared.
    EXPECT_FALSE(sweepSpherePlane(JxSphere{0, 3, 0, 1}, ground, still, &t, &a, &b));
    EXPECT_EQ(t, -99.0f);
    EXPECT_EQ(a.hit, 0);
    EXPECT_TRUE(finite(a) && finite(b));
    EXPECT_FALSE(sweepSphereSphere(JxSphere{0, 3, 0, 1}, JxSphere{0, 0, 0, 1}, still, &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
    EXPECT_FALSE(sweepSphereCapsule(JxSphere{0, 9, 0, 1}, capsule(v3(0, 0, 0), v3(0, 4, 0), 1), still, &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
    t = -99;
    EXPECT_FALSE(sweepAABBPlane(JxAABB{v3(0, 1, 0), v3(1, 2, 1)}, ground, still, &t, &a, &b));
    EXPECT_EQ(t, -99.0f);
    // Touching and not moving: the static answers.
    EXPECT_TRUE(sweepSphereSphere(JxSphere{0, 2, 0, 1}, JxSphere{0, 0, 0, 1}, still, &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
    EXPECT_TRUE(sweepSphereCapsule(JxSphere{0, 5.5f, 0, 1}, capsule(v3(0, 0, 0), v3(0, 4, 0), 1), still, &t, &a, &b));
    EXPECT_TRUE(sweepSpherePlane(JxSphere{0, 0.5f, 0, 1}, ground, still, &t, &a, &b));
    EXPECT_TRUE(sweepAABBPlane(JxAABB{v3(0, -1, 0), v3(1, 2, 1)}, ground, still, &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
}

TEST(CastDegenerateTests, MotionParallelToThePlane) {
    const JxPlane ground{0, 1, 0, 0};
    float t = -99;
    JxContact a = marked(), b = marked();
    // Sliding along 2 above the plane, the sphere never reaches it; the box neither.
    EXPECT_FALSE(sweepSpherePlane(JxSphere{0, 2, 0, 1}, ground, v3(10, 0, 3), &t, &a, &b));
    EXPECT_FALSE(sweepAABBPlane(JxAABB{v3(0, 1, 0), v3(1, 2, 1)}, ground, v3(10, 0, 3), &t, &a, &b));
    EXPECT_FALSE(sweepSpherePlaneXZ(JxSphere{0, 2, 0, 1}, 0, v3(10, 0.0009f, 3), &t, &a, &b));
    // A ray, vertical ray or line parallel to the plane never crosses it.
    EXPECT_FALSE(castRayPlaneXZ(JxRay{v3(0, 2, 0), v3(1, 0, 0)}, 0, &t, nullptr, nullptr));
    EXPECT_FALSE(castRayYPlaneXZ(JxRayY{0, 2, 0, 0}, 0, &t, nullptr, nullptr));
    EXPECT_FALSE(castLinePlane(JxLine{v3(0, 2, 0), v3(1, 0, 0)}, ground, &t, nullptr, nullptr));
}

}  // namespace cast_degenerate_test
