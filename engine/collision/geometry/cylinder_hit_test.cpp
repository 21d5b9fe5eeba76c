#include "engine/collision/geometry/cylinder_hit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/collision/geometry/gjk_test_support.h"
#include "engine/core/matrix44.h"

namespace {

using jx::test::makeCylinder;
using jx::test::v3;

// The cylStanding cylinder of the cases: axis from (0, 0, 0) to (0, 2, 0), radius 0.5.
JxCylinder cylStanding() {
    return makeCylinder(v3(0, 0, 0), v3(0, 2, 0), 0.5f);
}

// Exact distance from a point to a cylinder (0 inside), in double precision.
double cylPointDistance(const JxCylinder& c, double x, double y, double z) {
    const double ax = c.p1.x - c.p0.x, ay = c.p1.y - c.p0.y, az = c.p1.z - c.p0.z;
    const double len = std::sqrt(ax * ax + ay * ay + az * az);
    const double ux = ax / len, uy = ay / len, uz = az / len;
    const double dx = x - c.p0.x, dy = y - c.p0.y, dz = z - c.p0.z;
    const double h = dx * ux + dy * uy + dz * uz;
    const double rx = dx - h * ux, ry = dy - h * uy, rz = dz - h * uz;
    const double rho = std::sqrt(rx * rx + ry * ry + rz * rz);
    const double dh = h < 0 ? -h : (h > len ? h - len : 0.0);
    const double dr = std::max(rho - c.radius, 0.0);
    return std::sqrt(dh * dh + dr * dr);
}

// Smallest distance from the cylinder to the points a + t (b - a), t in [lo, hi]: the distance
// to a convex set is convex along a line, so a ternary search finds it.
double cylLineDistance(const JxCylinder& c, const JxVector3& a, const JxVector3& b, double lo, double hi) {
    auto f = [&](double t) {
        return cylPointDistance(c, a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z));
    };
    for (int i = 0; i < 200; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (f(m1) < f(m2))
            hi = m2;
        else
            lo = m1;
    }
    return f(0.5 * (lo + hi));
}

// [SECTION] Cases

TEST(CylinderTests, PointsOnAndBeyondTheTopDisc) {
    const JxCylinder c = cylStanding();
    EXPECT_TRUE(isHitCylinderPoint(c, v3(0.25f, 2, 0)));
    EXPECT_FALSE(isHitCylinderPoint(c, v3(0.25f, 2.0001f, 0)));
    EXPECT_TRUE(isHitCylinderPoint(c, v3(0.25f, 0, 0)));
    EXPECT_FALSE(isHitCylinderPoint(c, v3(0.25f, -0.0001f, 0)));
    EXPECT_TRUE(isHitCylinderPoint(c, v3(0, 1, 0.5f)));
    EXPECT_FALSE(isHitCylinderPoint(c, v3(0, 1, 0.501f)));
}

TEST(CylinderTests, LinesAndRaysAcrossTheSideWall) {
    const JxCylinder c = cylStanding();
    EXPECT_TRUE(isHitCylinderLine(c, JxLine{v3(-5, 1, 0.45f), v3(1, 0, 0)}));
    EXPECT_FALSE(isHitCylinderLine(c, JxLine{v3(-5, 1, 0.55f), v3(1, 0, 0)}));
    EXPECT_TRUE(isHitCylinderRay(c, JxRay{v3(-5, 1, 0.45f), v3(1, 0, 0)}));
    EXPECT_FALSE(isHitCylinderRay(c, JxRay{v3(-5, 1, 0.55f), v3(1, 0, 0)}));
    // A ray pointing away, and one starting inside.
    EXPECT_FALSE(isHitCylinderRay(c, JxRay{v3(-5, 1, 0), v3(-1, 0, 0)}));
    EXPECT_TRUE(isHitCylinderRay(c, JxRay{v3(0, 1, 0), v3(-1, 0, 0)}));
    // Across above the top: only through the disc.
    const JxVector3 slant = vecNormalize(v3(1, -1, 0));
    EXPECT_TRUE(isHitCylinderLine(c, JxLine{v3(-0.3f, 2.5f, 0), slant}));
    EXPECT_FALSE(isHitCylinderLine(c, JxLine{v3(-0.3f, 3.5f, 0), v3(1, 0, 0)}));
    // Along the axis.
    EXPECT_TRUE(isHitCylinderLine(c, JxLine{v3(0.2f, 9, 0), v3(0, -1, 0)}));
    EXPECT_FALSE(isHitCylinderLine(c, JxLine{v3(0.6f, 9, 0), v3(0, -1, 0)}));
}

TEST(CylinderTests, SegmentsEndingShortOrReachingIn) {
    const JxCylinder c = cylStanding();
    EXPECT_TRUE(isHitCylinderSegment(c, JxLineSegment{v3(-2, 1, 0), v3(-0.45f, 1, 0)}));
    EXPECT_FALSE(isHitCylinderSegment(c, JxLineSegment{v3(-2, 1, 0), v3(-0.55f, 1, 0)}));
    EXPECT_TRUE(isHitCylinderSegment(c, JxLineSegment{v3(0.1f, 3, 0), v3(0.1f, 1.99f, 0)}));
    EXPECT_FALSE(isHitCylinderSegment(c, JxLineSegment{v3(0.1f, 3, 0), v3(0.1f, 2.01f, 0)}));
    EXPECT_TRUE(isHitCylinderSegment(c, JxLineSegment{v3(0.1f, 1, 0.1f), v3(0.1f, 1, 0.1f)}));
}

TEST(CylinderTests, SpheresAtTheWallAndOverTheTop) {
    const JxCylinder c = cylStanding();
    EXPECT_TRUE(isHitCylinderSphere(c, JxSphere{0.8f, 1, 0, 0.3f}));
    EXPECT_FALSE(isHitCylinderSphere(c, JxSphere{0.81f, 1, 0, 0.3f}));
    // Above the top disc, off the axis: reaches the disc only when its centre is within its
    // radius of the disc's nearest point (a corner test, not a capsule end).
    EXPECT_TRUE(isHitCylinderSphere(c, JxSphere{0.2f, 2.29f, 0, 0.3f}));
    EXPECT_FALSE(isHitCylinderSphere(c, JxSphere{0.2f, 2.31f, 0, 0.3f}));
    // Over the rim: the capsule's round end would reach it, the flat disc does not.
    EXPECT_FALSE(isHitCylinderSphere(c, JxSphere{0.7f, 2.2f, 0, 0.25f}));
    EXPECT_TRUE(isHitCylinderSphere(c, JxSphere{0.7f, 2.1f, 0, 0.25f}));
    // Below the bottom.
    EXPECT_TRUE(isHitCylinderSphere(c, JxSphere{0, -0.29f, 0, 0.3f}));
    EXPECT_FALSE(isHitCylinderSphere(c, JxSphere{0, -0.31f, 0, 0.3f}));
}

TEST(CylinderTests, CapsulesThroughTheirAxisPointNearestTheAxis) {
    const JxCylinder c = cylStanding();
    JxCapsule across{};
    across.p0 = v3(-3, 1, 0.7f);
    across.p1 = v3(3, 1, 0.7f);
    across.radius = 0.25f;
    EXPECT_TRUE(isHitCylinderCapsule(c, across));
    across.radius = 0.15f;
    EXPECT_FALSE(isHitCylinderCapsule(c, across));
}

TEST(CylinderTests, LyingAndStandingOnAPlane) {
    // The plane y = 0; a cylinder lying along x with its axis at height h.
    const JxPlane ground{0, 1, 0, 0};
    const float r = 0.5f;
    EXPECT_TRUE(isHitCylinderPlane(makeCylinder(v3(-1, r - 0.01f, 0), v3(1, r - 0.01f, 0), r), ground));
    EXPECT_FALSE(isHitCylinderPlane(makeCylinder(v3(-1, r + 0.01f, 0), v3(1, r + 0.01f, 0), r), ground));
    // Standing on its top disc 0.01 above the plane, and through it.
    EXPECT_FALSE(isHitCylinderPlane(makeCylinder(v3(0, 2.01f, 0), v3(0, 0.01f, 0), r), ground));
    EXPECT_TRUE(isHitCylinderPlane(makeCylinder(v3(0, 2, 0), v3(0, -0.01f, 0), r), ground));
    // Tilted, the rim reaches down.
    const JxVector3 tilt = vecNormalize(v3(1, 1, 0));
    const JxVector3 p0 = v3(0, 0.3f, 0);
    EXPECT_TRUE(isHitCylinderPlane(makeCylinder(p0, vecAdd(p0, vecScale(tilt, 2)), r), ground));
    EXPECT_FALSE(isHitCylinderPlane(makeCylinder(v3(0, 0.4f, 0), vecAdd(v3(0, 0.4f, 0), vecScale(tilt, 2)), r), ground));
    const JxVector3 q0 = v3(0, 0.36f, 0);
    EXPECT_FALSE(isHitCylinderPlane(makeCylinder(q0, vecAdd(q0, vecScale(tilt, -2)), 0.5f), JxPlane{0, 1, 0, 2}));
}

TEST(CylinderTests, BoxesBesideTheWallAndBeyondAnEnd) {
    const JxCylinder c = cylStanding();
    EXPECT_TRUE(isHitCylinderAABB(c, JxAABB{v3(0.45f, 0.5f, -0.1f), v3(1, 1.5f, 0.1f)}));
    EXPECT_FALSE(isHitCylinderAABB(c, JxAABB{v3(0.55f, 0.5f, -0.1f), v3(1, 1.5f, 0.1f)}));
    // Beyond the top end, reached only by the rim's radial segment.
    EXPECT_TRUE(isHitCylinderAABB(c, JxAABB{v3(0.4f, 2, -0.1f), v3(1, 2.5f, 0.1f)}));
    EXPECT_FALSE(isHitCylinderAABB(c, JxAABB{v3(0.4f, 2.01f, -0.1f), v3(1, 2.5f, 0.1f)}));
    // Diagonally beyond the rim: within the radius of the end point, but off the disc.
    EXPECT_FALSE(isHitCylinderAABB(c, JxAABB{v3(0.45f, 2.05f, 0), v3(1, 2.5f, 0.1f)}));
    // The axis through the box.
    EXPECT_TRUE(isHitCylinderAABB(c, JxAABB{v3(-0.1f, 0.5f, -0.1f), v3(0.1f, 0.7f, 0.1f)}));
}

TEST(CylinderTests, OrientedBoxesAgreeWithTheSameBoxInItsFrame) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.5f, 1.5f);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
    std::uniform_real_distribution<float> size(0.1f, 1.0f);
    int hits = 0;
    for (int n = 0; n < 2000; ++n) {
        JxOBB box{};
        setRotationXYZ(box.frame, v3(angle(rng), angle(rng), angle(rng)), v3(u(rng), u(rng), u(rng)));
        box.extent = v3(size(rng), size(rng), size(rng));
        const JxCylinder world = makeCylinder(v3(u(rng), u(rng), u(rng)), v3(u(rng), u(rng), u(rng)), size(rng) * 0.5f);
        // The same pair seen from the box: the cylinder carried in, the box axis-aligned.
        const JxMatrix44 toBox = inverse(box.frame);
        const JxCylinder local = makeCylinder(transformPoint(toBox, world.p0), transformPoint(toBox, world.p1), world.radius);
        const JxVector3 e = box.extent;
        const bool expect = isHitCylinderAABB(local, JxAABB{v3(-e.x, -e.y, -e.z), e});
        EXPECT_EQ(isHitCylinderOBB(world, box), expect) << n;
        hits += expect;
    }
    EXPECT_GT(hits, 200);
    EXPECT_LT(hits, 1800);
}

TEST(CylinderTests, TrianglesThroughCornersEdgesAndTheAxis) {
    const JxCylinder c = cylStanding();
    // A large triangle the axis passes through.
    EXPECT_TRUE(isHitCylinderTriangle(c, JxTriangle{v3(-5, 1, -5), v3(5, 1, -5), v3(0, 1, 5)}));
    // A corner inside the wall, the rest outside.
    EXPECT_TRUE(isHitCylinderTriangle(c, JxTriangle{v3(0.45f, 1, 0), v3(3, 1, 0), v3(3, 1.5f, 0)}));
    EXPECT_FALSE(isHitCylinderTriangle(c, JxTriangle{v3(0.55f, 1, 0), v3(3, 1, 0), v3(3, 1.5f, 0)}));
    // An edge cutting the side wall with both corners outside.
    EXPECT_TRUE(isHitCylinderTriangle(c, JxTriangle{v3(-2, 1, 0.4f), v3(2, 1, 0.4f), v3(0, 1, 3)}));
    EXPECT_FALSE(isHitCylinderTriangle(c, JxTriangle{v3(-2, 1, 0.6f), v3(2, 1, 0.6f), v3(0, 1, 3)}));
    // Corners and edges above the top or below the bottom do not count.
    EXPECT_FALSE(isHitCylinderTriangle(c, JxTriangle{v3(0.1f, 2.2f, 0), v3(0.2f, 2.5f, 0), v3(0.1f, 2.5f, 0.1f)}));
    EXPECT_FALSE(isHitCylinderTriangle(c, JxTriangle{v3(-2, -0.1f, 0.2f), v3(2, -0.1f, 0.2f), v3(0, -0.1f, 3)}));
    // An edge slanting in through the top disc.
    EXPECT_TRUE(isHitCylinderTriangle(c, JxTriangle{v3(0.3f, 1.9f, 0), v3(0.3f, 3, 0), v3(2, 3, 0)}));
    // A cylinder pointing straight down turns by the half-turn rotation.
    const JxCylinder down = makeCylinder(v3(0, 2, 0), v3(0, 0, 0), 0.5f);
    EXPECT_TRUE(isHitCylinderTriangle(down, JxTriangle{v3(0.45f, 1, 0), v3(3, 1, 0), v3(3, 1.5f, 0)}));
    EXPECT_FALSE(isHitCylinderTriangle(down, JxTriangle{v3(0.55f, 1, 0), v3(3, 1, 0), v3(3, 1.5f, 0)}));
}

// [SECTION] Random tables against exact distances

TEST(CylinderTests, PointsAndSpheresAgreeWithTheExactDistance) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-2, 2);
    std::uniform_real_distribution<float> radius(0.05f, 1.0f);
    int hits = 0;
    for (int n = 0; n < 20000; ++n) {
        const JxCylinder c = makeCylinder(v3(u(rng), u(rng), u(rng)), v3(u(rng), u(rng), u(rng)), radius(rng));
        const JxVector3 p = v3(u(rng), u(rng), u(rng));
        const float r = radius(rng);
        const double d = cylPointDistance(c, p.x, p.y, p.z);
        if (std::fabs(d) > 1e-4) {
            EXPECT_EQ(isHitCylinderPoint(c, p), d == 0.0) << n;
        }
        if (std::fabs(d - r) > 1e-4) {
            const bool expect = d < r;
            EXPECT_EQ(isHitCylinderSphere(c, JxSphere{p.x, p.y, p.z, r}), expect) << n;
            hits += expect;
        }
    }
    EXPECT_GT(hits, 2000);
}

TEST(CylinderTests, SegmentsLinesAndRaysAgreeWithTheExactDistance) {
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> u(-2, 2);
    std::uniform_real_distribution<float> radius(0.05f, 1.0f);
    int hits[3] = {};
    for (int n = 0; n < 4000; ++n) {
        const JxCylinder c = makeCylinder(v3(u(rng), u(rng), u(rng)), v3(u(rng), u(rng), u(rng)), radius(rng));
        const JxVector3 a = v3(u(rng), u(rng), u(rng));
        const JxVector3 b = v3(u(rng), u(rng), u(rng));
        const JxVector3 dir = vecNormalize(vecSub(b, a));
        const JxVector3 far = vecAdd(a, dir);
        const double ds = cylLineDistance(c, a, b, 0, 1);
        const double dl = cylLineDistance(c, a, far, -40, 40);
        const double dr = cylLineDistance(c, a, far, 0, 40);
        const double band = 1e-3;
        if (ds > band || ds == 0.0) {
            EXPECT_EQ(isHitCylinderSegment(c, JxLineSegment{a, b}), ds == 0.0) << n;
            hits[0] += ds == 0.0;
        }
        if (dl > band || dl == 0.0) {
            EXPECT_EQ(isHitCylinderLine(c, JxLine{a, dir}), dl == 0.0) << n;
            hits[1] += dl == 0.0;
        }
        if (dr > band || dr == 0.0) {
            EXPECT_EQ(isHitCylinderRay(c, JxRay{a, dir}), dr == 0.0) << n;
            hits[2] += dr == 0.0;
        }
    }
    for (int h : hits) EXPECT_GT(h, 300);
}

TEST(CylinderTests, PlanesAgreeWithTheSupportPoints) {
    // A plane meets a convex shape when its farthest points either way lie on both sides.
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(-2, 2);
    std::uniform_real_distribution<float> radius(0.05f, 1.0f);
    int hits = 0;
    for (int n = 0; n < 20000; ++n) {
        const JxCylinder c = makeCylinder(v3(u(rng), u(rng), u(rng)), v3(u(rng), u(rng), u(rng)), radius(rng));
        const JxVector3 nrm = vecNormalize(v3(u(rng), u(rng), u(rng)));
        const JxPlane plane{nrm.x, nrm.y, nrm.z, u(rng)};
        const JxCylinderSupport s{c};
        const float hi = vecDot(s.support(nrm), nrm) + plane.d;
        const float lo = vecDot(s.support(v3(-nrm.x, -nrm.y, -nrm.z)), nrm) + plane.d;
        if (std::fabs(hi) < 1e-4f || std::fabs(lo) < 1e-4f) continue;
        const bool expect = lo < 0 && hi > 0;
        EXPECT_EQ(isHitCylinderPlane(c, plane), expect) << n;
        hits += expect;
    }
    EXPECT_GT(hits, 4000);
}

// [SECTION] Bad input

TEST(CylinderTests, NonFiniteInputAndCoincidentEndsHitNothing) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const JxCylinder good = cylStanding();
    const JxCylinder bad[] = {makeCylinder(v3(nan, 0, 0), v3(0, 2, 0), 0.5f), makeCylinder(v3(0, 0, 0), v3(0, inf, 0), 0.5f),
                              makeCylinder(v3(0, 0, 0), v3(0, 2, 0), nan), makeCylinder(v3(0, 1, 0), v3(0, 1, 0), 0.5f)};
    for (const JxCylinder& c : bad) {
        EXPECT_FALSE(isHitCylinderPoint(c, v3(0, 1, 0)));
        EXPECT_FALSE(isHitCylinderLine(c, JxLine{v3(-5, 1, 0), v3(1, 0, 0)}));
        EXPECT_FALSE(isHitCylinderRay(c, JxRay{v3(-5, 1, 0), v3(1, 0, 0)}));
        EXPECT_FALSE(isHitCylinderSegment(c, JxLineSegment{v3(-5, 1, 0), v3(5, 1, 0)}));
        EXPECT_FALSE(isHitCylinderSphere(c, JxSphere{0, 1, 0, 0.5f}));
        EXPECT_FALSE(isHitCylinderPlane(c, JxPlane{0, 1, 0, -1}));
        EXPECT_FALSE(isHitCylinderAABB(c, JxAABB{v3(-1, 0, -1), v3(1, 2, 1)}));
        EXPECT_FALSE(isHitCylinderTriangle(c, JxTriangle{v3(-5, 1, -5), v3(5, 1, -5), v3(0, 1, 5)}));
    }
    EXPECT_FALSE(isHitCylinderPoint(good, v3(nan, 1, 0)));
    EXPECT_FALSE(isHitCylinderLine(good, JxLine{v3(-5, 1, 0), v3(nan, 0, 0)}));
    EXPECT_FALSE(isHitCylinderRay(good, JxRay{v3(-5, inf, 0), v3(1, 0, 0)}));
    EXPECT_FALSE(isHitCylinderSegment(good, JxLineSegment{v3(-5, 1, 0), v3(nan, 1, 0)}));
    EXPECT_FALSE(isHitCylinderSphere(good, JxSphere{0, 1, 0, nan}));
    JxCapsule capsule{};
    capsule.p0 = v3(0, 1, 0);
    capsule.p1 = v3(nan, 1, 0);
    capsule.radius = 0.5f;
    EXPECT_FALSE(isHitCylinderCapsule(good, capsule));
    EXPECT_FALSE(isHitCylinderPlane(good, JxPlane{0, nan, 0, -1}));
    EXPECT_FALSE(isHitCylinderAABB(good, JxAABB{v3(-1, nan, -1), v3(1, 2, 1)}));
    EXPECT_FALSE(isHitCylinderTriangle(good, JxTriangle{v3(-5, 1, -5), v3(inf, 1, -5), v3(0, 1, 5)}));
    JxOBB box{};
    box.frame = JxMatrix44::identity();
    box.frame.m[3][0] = nan;
    box.extent = v3(1, 1, 1);
    EXPECT_FALSE(isHitCylinderOBB(good, box));
}

TEST(CylinderTests, IdenticalCylindersHit) {
    const JxCylinder c = makeCylinder(v3(0.3f, -1, 2), v3(1, 1, 1), 0.4f);
    EXPECT_TRUE(isHitCylinderCylinder(c, c));
}

}  // namespace
