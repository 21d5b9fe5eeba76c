/*
 * Checks the distance routines, the record builders, the triangle's centre and sphere, and the
 * frustum against values worked out by hand. Several tests run a table of cases through one loop
 * and name the failing case in the message. The frustum tests share a fixture with one finite and
 * one infinite view; those that move a frustum first copy the finite one with assign.
 */
#include "engine/core/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/core/line_distance.h"
#include "engine/core/matrix44.h"

namespace {

constexpr float kTol = 1e-5f;

void expectVecNear(const JxVector3& a, const JxVector3& b, float tol, const char* what = "") {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// ---------------------------------------------------------------------------------------------
// Distance routines

TEST(LineDistance, CrossingAndSkewLines) {
    // The outputs start at a value that none of the results has, so an output left unwritten fails
    // the check.
    float tA = -1.0f, tB = -1.0f;
    // X axis and a line parallel to Y through (3, 0, 2): closest points (3, 0, 0), (3, 0, 2).
    const float d = distSqLineLine(vec3(0, 0, 0), vec3(1, 0, 0), vec3(3, 5, 2), vec3(0, 1, 0), &tA,
                                   &tB, 0.001f);
    // The directions have unit length, so tA and tB are distances along the lines: tB = -5 leads
    // from (3, 5, 2) back to (3, 0, 2), and the squared gap is 2 * 2 = 4.
    EXPECT_NEAR(d, 4.0f, kTol);
    EXPECT_NEAR(tA, 3.0f, kTol);
    EXPECT_NEAR(tB, -5.0f, kTol);
    // Intersecting lines.
    const JxVector3 diag = vecNormalize(vec3(1, 1, 0));
    EXPECT_NEAR(
        distSqLineLine(vec3(0, 0, 0), diag, vec3(2, 0, 0), vec3(0, 1, 0), &tA, nullptr, 0.001f),
        0.0f, kTol);
    // The lines meet at (2, 2, 0), which lies 2 * sqrt(2) along the diagonal.
    EXPECT_NEAR(tA, 2.0f * std::sqrt(2.0f), 1e-4f);
}

TEST(LineDistance, ParallelLinesUseTheOrigin) {
    float tA = 9.0f, tB = 9.0f;
    const float d = distSqLineLine(vec3(1, 2, 0), vec3(1, 0, 0), vec3(5, 0, 0), vec3(1, 0, 0), &tA,
                                   &tB, 0.001f);
    // Parallel lines have no single closest pair, so the first line's origin is used and tA is
    // exactly 0. Projecting (1, 2, 0) onto the second line gives tB = 1 - 5 = -4 and a squared gap
    // of 2 * 2 = 4.
    EXPECT_EQ(tA, 0.0f);
    EXPECT_NEAR(tB, -4.0f, kTol);
    EXPECT_NEAR(d, 4.0f, kTol);
    // Nearly parallel within the tolerance counts as parallel too.
    const JxVector3 almost = vecNormalize(vec3(1, 0.01f, 0));
    // These lines do cross, but far away at x = -100, so without the tolerance tA would be about
    // -100 instead of 0.
    distSqLineLine(vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), almost, &tA, nullptr, 0.001f);
    EXPECT_EQ(tA, 0.0f);
}

TEST(LineDistance, SegmentPointClampsToTheEnds) {
    struct Case {
        JxVector3 point;
        float distSq, length;
    };
    const Case cases[] = {
        {vec3(2, 3, 0), 9.0f, 2.0f},   // above the middle
        {vec3(-2, 0, 1), 5.0f, 0.0f},  // before p0
        {vec3(7, 0, 0), 9.0f, 4.0f},   // past p1
        {vec3(0, 0, 0), 0.0f, 0.0f},   // at p0
    };
    // Beyond an end the distance is measured to that end: (-2, 0, 1) has squared distance 2 * 2 +
    // 1 * 1 = 5 from p0, and (7, 0, 0) has 3 * 3 = 9 from p1.
    for (const Case& c : cases) {
        float length = -1.0f;
        EXPECT_NEAR(distSqSegmentPoint(vec3(0, 0, 0), vec3(4, 0, 0), c.point, &length), c.distSq,
                    kTol);
        EXPECT_NEAR(length, c.length, kTol);
    }
    float length = -1.0f;
    // A segment without length has no direction to project on; it counts as the point p0, with
    // length 0 and squared distance 2 * 2 = 4.
    EXPECT_NEAR(distSqSegmentPoint(vec3(1, 1, 1), vec3(1, 1, 1), vec3(1, 3, 1), &length), 4.0f,
                kTol);
    EXPECT_EQ(length, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Builders and accessors

TEST(GeometryRecords, Rect3dXZCornersSizeAndCentre) {
    JxRect3dXZ r;
    set(r, {0.0f, 0.0f}, {2.0f, 4.0f}, 1.0f);
    // Half of size (2, 4) round the origin gives x = +-1 and z = +-2. These values are exact in
    // float, so they are compared without tolerance.
    const float corners[4][2] = {{-1, -2}, {-1, 2}, {1, -2}, {1, 2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.corner[i][0], corners[i][0]) << i;
        EXPECT_EQ(r.corner[i][1], corners[i][1]) << i;
    }
    EXPECT_EQ(r.height, 1.0f);
    EXPECT_EQ(getSize(r).x, 2.0f);
    EXPECT_EQ(getSize(r).y, 4.0f);
    EXPECT_EQ(getCenter(r).x, 0.0f);
    EXPECT_EQ(getCenter(r).y, 0.0f);

    set(r, {5.0f, -3.0f}, {1.0f, 6.0f}, 2.0f);
    // Away from the origin the first corner matters as well: x = 4.5 + 0.5 = 5 and z = -6 + 3 =
    // -3.
    EXPECT_EQ(getCenter(r).x, 5.0f);
    EXPECT_EQ(getCenter(r).y, -3.0f);
    EXPECT_EQ(getSize(r).y, 6.0f);
}

TEST(GeometryRecords, CapsuleBuilderAndBoundingBox) {
    JxCapsule c;
    // The marker in the padding must survive the builder, while the 7 in each point's w must be
    // replaced by 0.
    c.pad[0] = 42.0f;
    set(c, {0, 0, 0, 7.0f}, {1, 2, 3, 7.0f}, 0.5f);
    EXPECT_EQ(c.p0.w, 0.0f);
    EXPECT_EQ(c.p1.w, 0.0f);
    EXPECT_EQ(c.radius, 0.5f);
    EXPECT_EQ(c.pad[0], 42.0f);
    const JxAABB box = getAABB(c);
    expectVecNear(box.min, vec3(-0.5f, -0.5f, -0.5f), 0.0f, "min");
    expectVecNear(box.max, vec3(1.5f, 2.5f, 3.5f), 0.0f, "max");
    EXPECT_EQ(box.min.w, 0.0f);
    EXPECT_EQ(box.max.w, 0.0f);

    set(c, vec3(3, -1, 0), vec3(-2, 4, 0), 1.0f);  // ends in any order
    // Neither end holds the minimum on both x and y, so each axis has to be sorted by itself: x
    // runs from -2 - 1 = -3 to 3 + 1 = 4.
    const JxAABB swapped = getAABB(c);
    expectVecNear(swapped.min, vec3(-3, -2, -1), 0.0f, "min");
    expectVecNear(swapped.max, vec3(4, 5, 1), 0.0f, "max");
}

TEST(GeometryRecords, SegmentBuilderAndProjection) {
    JxLineSegment s;
    set(s, {1, 0, 0, 5.0f}, {1, 10, 0, 5.0f});
    EXPECT_EQ(s.p0.w, 0.0f);
    EXPECT_EQ(s.p1.w, 0.0f);
    // The segment runs along Y from 0 to 10, so the result is the point's y clamped to that range;
    // its distance sideways has no influence.
    EXPECT_NEAR(getProjectionLength(s, vec3(4, 3, 0)), 3.0f, kTol);
    EXPECT_EQ(getProjectionLength(s, vec3(0, -5, 0)), 0.0f);
    EXPECT_NEAR(getProjectionLength(s, vec3(0, 50, 0)), 10.0f, kTol);
}

TEST(GeometryRecords, Rect3dKeepsTheSizesInTheFourthWords) {
    JxRect3d r;
    r.set(vec3(0, 1, 0), vec3(3, 4, 5), {6.0f, 7.0f});
    EXPECT_EQ(r.normal.y, 1.0f);
    EXPECT_EQ(r.normal.w, 6.0f);
    EXPECT_EQ(r.centre.z, 5.0f);
    EXPECT_EQ(r.centre.w, 7.0f);
}

TEST(GeometryRecords, Rect3DCollisionCentreAndSize) {
    JxRect3DCollision r{};
    r.set(vec3(0, 1, 0), vec3(3, 2, 1), {2.0f, 4.0f});
    // The centre is rebuilt from corner 0 and the two edges, so this also checks that set lays
    // them out evenly round the given centre.
    const JxVector3 c = getCenter(r);
    expectVecNear(c, vec3(3, 2, 1), kTol, "centre");
    EXPECT_EQ(c.w, 0.0f);
    EXPECT_NEAR(getSize(r).x, 2.0f, kTol);
    EXPECT_NEAR(getSize(r).y, 4.0f, kTol);
}

// ---------------------------------------------------------------------------------------------
// Triangle centre and bounding sphere

bool insideTriangle(const JxTriangle& t, const JxVector3& p) {
    // Barycentric coordinates in the triangle's plane, with a small tolerance.
    const JxVector3 v0 = vecSub(t.p1, t.p0), v1 = vecSub(t.p2, t.p0), v2 = vecSub(p, t.p0);
    const float d00 = vecDot(v0, v0), d01 = vecDot(v0, v1), d11 = vecDot(v1, v1);
    const float d20 = vecDot(v2, v0), d21 = vecDot(v2, v1);
    const float den = d00 * d11 - d01 * d01;
    // A triangle without area would divide by zero below; it counts as containing the point.
    if (den == 0.0f) return true;
    // v and w are the weights of p1 and p2. The point is inside when neither is negative and their
    // sum is at most 1, which leaves p0 a weight that is not negative.
    const float v = (d11 * d20 - d01 * d21) / den, w = (d00 * d21 - d01 * d20) / den;
    return v >= -1e-5f && w >= -1e-5f && v + w <= 1.0f + 1e-5f;
}

TEST(GeometryTriangle, SphereEnclosesAndCentreLiesInTheTriangle) {
    struct Case {
        const char* name;
        JxTriangle tri;
        JxVector3 centre;  // expected
        float radius;
    };
    // Height of an equilateral triangle of side 2. Its centre lies a third of the way up, and the
    // radius is the other two thirds: 2 * h / 3 = 2 / h, as h * h = 3.
    const float h = std::sqrt(3.0f);
    const Case cases[] = {
        {"equilateral", {vec3(0, 0, 0), vec3(2, 0, 0), vec3(1, h, 0)}, vec3(1, h / 3, 0), 2.0f / h},
        {"right", {vec3(0, 0, 0), vec3(4, 0, 0), vec3(0, 3, 0)}, vec3(2, 1.5f, 0), 2.5f},
        {"obtuse", {vec3(0, 0, 0), vec3(10, 0, 0), vec3(5, 1, 0)}, vec3(5, 0, 0), 5.0f},
        {"obtuse at p0",
         {vec3(0, 0, 0), vec3(-3, 1, 2), vec3(4, 1, -1)},
         vec3(0.5f, 1, 0.5f),
         std::sqrt(3.5f * 3.5f + 1.5f * 1.5f)},
        {"acute in space", {vec3(1, 1, 1), vec3(3, 1, 2), vec3(2, 3, 1)}, vec3(0, 0, 0), 0.0f},
    };
    for (const Case& c : cases) {
        const JxVector4 s = getBoundingSphere(c.tri);
        const JxVector3 centre = vec3(s.x, s.y, s.z);
        // A radius of 0 in the table marks a case without expected values; only the general checks
        // below apply to it.
        if (c.radius > 0.0f) {
            expectVecNear(centre, c.centre, 1e-4f, c.name);
            EXPECT_NEAR(s.w, c.radius, 1e-4f) << c.name;
        }
        for (const JxVector3* p : {&c.tri.p0, &c.tri.p1, &c.tri.p2})
            EXPECT_LE(vecLength(vecSub(*p, centre)), s.w * (1.0f + 1e-6f)) << c.name;
        EXPECT_TRUE(insideTriangle(c.tri, centre)) << c.name;
        // Both functions use the same centre computation, so the results must be equal without
        // tolerance.
        const JxVector3 gc = getCenter(c.tri);
        expectVecNear(gc, centre, 0.0f, c.name);
    }
}

TEST(GeometryTriangle, AcuteTriangleCentreIsEquidistant) {
    // The squared edge lengths are 5, 5 and 6. Any two add up to more than the third, so the
    // triangle is acute and its centre comes from the bisectors.
    const JxTriangle t{vec3(1, 1, 1), vec3(3, 1, 2), vec3(2, 3, 1)};
    const JxVector3 c = getCenter(t);
    const float r0 = vecLength(vecSub(t.p0, c)), r1 = vecLength(vecSub(t.p1, c)),
                r2 = vecLength(vecSub(t.p2, c));
    EXPECT_NEAR(r0, r1, 1e-5f);
    EXPECT_NEAR(r0, r2, 1e-5f);
}

TEST(GeometryTriangle, DegenerateTriangles) {
    // All dot products are 0, so the longest-edge rule applies and gives the middle of p0-p1,
    // which is the point itself.
    const JxTriangle point{vec3(2, 2, 2), vec3(2, 2, 2), vec3(2, 2, 2)};
    expectVecNear(getCenter(point), vec3(2, 2, 2), 0.0f, "point");
    EXPECT_EQ(getBoundingSphere(point).w, 0.0f);
    // The angle at p1 is 180 degrees, so the longest edge p0-p2 decides: centre x = 2, radius 2.
    const JxTriangle line{vec3(0, 0, 0), vec3(1, 0, 0), vec3(4, 0, 0)};
    const JxVector4 s = getBoundingSphere(line);
    EXPECT_NEAR(s.x, 2.0f, kTol);
    EXPECT_NEAR(s.w, 2.0f, kTol);
    EXPECT_TRUE(std::isfinite(getCenter(line).x));
}

// ---------------------------------------------------------------------------------------------
// Frustum

class FrustumTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With a vertical angle of 90 degrees and aspect 1, tan(45 degrees) = 1: at depth 50 the
        // view reaches 50 to each side, which keeps the expected values simple.
        mFinite.setPerspective(kJxHalfPi, 1.0f, 1.0f, 100.0f);
        mInfinite.setPerspectiveInfinite(kJxHalfPi, 1.0f, 1.0f);
    }
    JxFrustum mFinite;
    JxFrustum mInfinite;
};

TEST_F(FrustumTest, PlanesFaceInwards) {
    // The side planes stand at 45 degrees, so both non-zero parts of their unit normals are
    // sqrt(0.5).
    const float s = std::sqrt(0.5f);
    const JxVector4 expected[6] = {{0, s, -s, 0},  {0, -s, -s, 0}, {s, 0, -s, 0},
                                   {-s, 0, -s, 0}, {0, 0, -1, -1}, {0, 0, 1, 100}};
    for (uint32_t i = 0; i < 6; ++i) {
        const JxVector4& p = mFinite.getPlane(i);
        EXPECT_NEAR(p.x, expected[i].x, kTol) << i;
        EXPECT_NEAR(p.y, expected[i].y, kTol) << i;
        EXPECT_NEAR(p.z, expected[i].z, kTol) << i;
        EXPECT_NEAR(p.w, expected[i].w, kTol) << i;
    }
    EXPECT_TRUE(mFinite.hasFarPlane());
    EXPECT_FALSE(mInfinite.hasFarPlane());
    EXPECT_EQ(mInfinite.getPlane(JxFrustum::kFar).w, 1.0f);
}

TEST_F(FrustumTest, SpheresInsideAndBeyondTheFarPlane) {
    struct Case {
        JxVector3 centre;
        float radius;
        bool finite, infinite;
    };
    // For the right plane, x = 60 at depth 50 gives (50 - 60) * 0.707 = -7.07, below -5 and so
    // outside; x = 53 gives -2.12, so the sphere of radius 5 still reaches in.
    const Case cases[] = {
        {vec3(0, 0, -50), 0.5f, true, true},     {vec3(0, 0, -200), 0.5f, false, true},
        {vec3(0, 0, 5), 0.5f, false, false},      // behind the camera
        {vec3(0, 0, -0.5f), 0.5f, false, false},  // touches the near plane from outside
        {vec3(0, 0, -0.5f), 0.6f, true, true},    // reaches past it
        {vec3(60, 0, -50), 5.0f, false, false},   // right of the view
        {vec3(53, 0, -50), 5.0f, true, true},     // straddles the right plane
        {vec3(0, -60, -50), 5.0f, false, false},  // below
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mFinite.isSphereVisible(c.centre, c.radius), c.finite)
            << c.centre.x << "," << c.centre.y << "," << c.centre.z;
        EXPECT_EQ(mInfinite.isSphereVisible(c.centre, c.radius), c.infinite)
            << c.centre.x << "," << c.centre.y << "," << c.centre.z;
    }
}

TEST_F(FrustumTest, ExactlyTouchingSphereIsNotVisible) {
    // Near plane: n.c + d = 1 - 1 - ... choose c.z = -0.25, radius 0.75: n.c + d = -0.75.
    EXPECT_FALSE(mFinite.isSphereVisible(vec3(0, 0, -0.25f), 0.75f));
    // 0.25 and 0.75 are exact in float, so the case above meets the limit exactly, and a slightly
    // larger radius makes the sphere visible.
    EXPECT_TRUE(mFinite.isSphereVisible(vec3(0, 0, -0.25f), 0.7500001f));
}

TEST_F(FrustumTest, BoxesAreTestedWithTheirOrientation) {
    JxOBB box{};
    box.frame = JxMatrix44::identity();
    box.extent = vec3(1, 1, 1);
    // Row 3 of the frame holds the box's position.
    box.frame.m[3][2] = -50.0f;
    EXPECT_TRUE(mFinite.isOBBVisible(box));
    box.frame.m[3][2] = -200.0f;
    EXPECT_FALSE(mFinite.isOBBVisible(box));
    EXPECT_TRUE(mInfinite.isOBBVisible(box));

    // A long thin box beside the right plane: it reaches into the view only when its long
    // axis points across the plane.
    JxOBB rod{};
    rod.extent = vec3(10, 0.1f, 0.1f);
    setRotationXYZ(rod.frame, vec3(0, 0, kJxHalfPi), vec3(25, 0, -20));  // long axis along Y
    // The centre lies (20 - 25) * 0.707 = -3.54 from the right plane. Along Y the rod reaches only
    // 2 * 0.0707 = 0.14 towards it; along X it reaches 7.07 + 0.07 = 7.14 and crosses it.
    EXPECT_FALSE(mFinite.isOBBVisible(rod));
    setRotationXYZ(rod.frame, vec3(0, 0, 0), vec3(25, 0, -20));  // long axis along X
    EXPECT_TRUE(mFinite.isOBBVisible(rod));
}

TEST_F(FrustumTest, TransformMovesTheVolumeWithTheCamera) {
    JxMatrix44 m;
    setRotationXYZ(m, vec3(0, 0, 0), vec3(0, 0, -100));  // camera moved to z = -100
    JxFrustum f;
    f.assign(mFinite);
    f.transform(m);
    // The moved volume runs from z = -101 to z = -200: -150 is inside, -50 is behind the camera
    // and -250 is beyond the far plane.
    EXPECT_TRUE(f.isSphereVisible(vec3(0, 0, -150), 0.5f));
    EXPECT_FALSE(f.isSphereVisible(vec3(0, 0, -50), 0.5f));
    EXPECT_FALSE(f.isSphereVisible(vec3(0, 0, -250), 0.5f));

    // Turned half way round about Y: the camera now looks along +Z.
    setRotationXYZ(m, vec3(0, kJxPi, 0), vec3(0, 0, 0));
    f.assign(mFinite);
    f.transform(m);
    EXPECT_TRUE(f.isSphereVisible(vec3(0, 0, 50), 0.5f));
    EXPECT_FALSE(f.isSphereVisible(vec3(0, 0, -50), 0.5f));
}

TEST_F(FrustumTest, UniformScalingKeepsUnitNormals) {
    JxMatrix44 m = JxMatrix44::identity();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 3.0f;
    JxFrustum f;
    f.assign(mFinite);
    f.transform(m);
    // The inverse of a scaling by 3 shortens the normals to a third and leaves w alone.
    // Renormalising multiplies by 3, which restores unit length and takes the far distance from
    // 100 to 300.
    for (uint32_t i = 0; i < 6; ++i) {
        const JxVector4& p = f.getPlane(i);
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0f, kTol) << i;
    }
    // The volume scales: the far plane is now at 300.
    EXPECT_TRUE(f.isSphereVisible(vec3(0, 0, -250), 0.5f));
    EXPECT_FALSE(f.isSphereVisible(vec3(0, 0, -310), 0.5f));
}

TEST_F(FrustumTest, AssignClearsTheNoFarFlagAndSingularMatricesChangeNothing) {
    JxFrustum f;
    f.assign(mInfinite);
    EXPECT_TRUE(f.hasFarPlane());
    JxFrustum g;
    g.assign(mFinite);
    g.transform(JxMatrix44{});  // determinant 0: identity
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(g.getPlane(i).z, mFinite.getPlane(i).z, kTol);
        EXPECT_NEAR(g.getPlane(i).w, mFinite.getPlane(i).w, kTol);
    }
}

}  // namespace
