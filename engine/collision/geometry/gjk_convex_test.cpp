// The GJK contact, ray cast and sweeps of two shape objects through their own support
// operations: hand cases with known answers, the records' invariants and the degenerate pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/collision/geometry/gjk_solver.h"
#include "engine/collision/geometry/gjk_test_support.h"

namespace {

using jx::test::v3;

float cvxDist(const JxVector3& a, const JxVector3& b) {
    return vecLength(vecSub(a, b));
}

JxGeomAABB cvxBox(JxVector3 lo, JxVector3 hi) {
    JxAABB box{};
    box.min = lo;
    box.max = hi;
    return JxGeomAABB(box);
}

JxGeomSphere cvxSphere(JxVector3 c, float r) {
    JxGeomSphere s;
    s.mSphere = {c.x, c.y, c.z, r};
    return s;
}

JxCapsule cvxAxis(JxVector3 p0, JxVector3 p1, float r) {
    JxCapsule c{};
    c.p0 = p0;
    c.p1 = p1;
    c.radius = r;
    return c;
}

JxGeomCapsule cvxCapsule(JxVector3 p0, JxVector3 p1, float r) {
    JxGeomCapsule c;
    c.mCapsule = cvxAxis(p0, p1, r);
    return c;
}

JxGeomCylinder cvxCylinder(JxVector3 p0, JxVector3 p1, float r) {
    JxGeomCylinder c;
    c.mCylinder = cvxAxis(p0, p1, r);
    return c;
}

// A box of half extents e at c, turned by `angle` about +Y.
JxGeomOBB cvxTurnedBox(JxVector3 c, JxVector3 e, float angle) {
    JxGeomOBB b;
    b.mOBB.frame = JxMatrix44::identity();
    const float cs = std::cos(angle);
    const float sn = std::sin(angle);
    b.mOBB.frame.m[0][0] = cs;
    b.mOBB.frame.m[0][2] = -sn;
    b.mOBB.frame.m[2][0] = sn;
    b.mOBB.frame.m[2][2] = cs;
    b.mOBB.frame.m[3][0] = c.x;
    b.mOBB.frame.m[3][1] = c.y;
    b.mOBB.frame.m[3][2] = c.z;
    b.mOBB.extent = e;
    return b;
}

// A's point minus B's point is the separation times B's normal; the normals are opposed unit
// vectors and both records carry the same separation, travel and hit flag.
void expectMirroredRecords(const JxContact& a, const JxContact& b, const char* what) {
    EXPECT_NEAR(vecLength(a.normal), 1.0f, 1e-5f) << what;
    EXPECT_NEAR(vecDot(a.normal, b.normal), -1.0f, 1e-5f) << what;
    EXPECT_EQ(a.separation, b.separation) << what;
    EXPECT_EQ(a.travel, b.travel) << what;
    EXPECT_EQ(a.hit, b.hit) << what;
    EXPECT_EQ(a.point.w, 0.0f) << what;
    EXPECT_EQ(a.normal.w, 0.0f) << what;
}

// [SECTION] Static contact

TEST(GjkConvex, BoxesApartReportTheirFacingSidesAndTheGap) {
    // Two boxes 1.0 apart along x.
    const JxGeomAABB a = cvxBox(v3(0, 0, 0), v3(1, 1, 1));
    const JxGeomAABB b = cvxBox(v3(2, 0.25f, -0.5f), v3(3, 0.75f, 0.5f));
    JxCollisionGjk gjk;
    JxContact ra;
    JxContact rb;
    EXPECT_FALSE(gjk.getContact(a, b, &ra, &rb));
    EXPECT_NEAR(ra.separation, 1.0f, 1e-5f);
    EXPECT_NEAR(ra.normal.x, 1.0f, 1e-6f);
    EXPECT_NEAR(rb.normal.x, -1.0f, 1e-6f);
    EXPECT_NEAR(ra.point.x, 1.0f, 1e-5f);
    EXPECT_NEAR(rb.point.x, 2.0f, 1e-5f);
    EXPECT_EQ(ra.hit, 0);
    EXPECT_EQ(ra.travel, 0.0f);
    expectMirroredRecords(ra, rb, "boxes apart");
    EXPECT_NEAR(cvxDist(vecAdd(ra.point, vecScale(ra.normal, ra.separation)), rb.point), 0.0f, 1e-5f);

    // The same answer with one record, and without any.
    JxContact only;
    EXPECT_FALSE(gjk.getContact(a, b, &only, nullptr));
    EXPECT_EQ(only.separation, ra.separation);
    EXPECT_FALSE(gjk.getContact(a, b, nullptr, nullptr));
    // Reversed roles mirror the records.
    JxContact sa;
    JxContact sb;
    EXPECT_FALSE(gjk.getContact(b, a, &sa, &sb));
    EXPECT_NEAR(sa.point.x, 2.0f, 1e-5f);
    EXPECT_NEAR(sb.point.x, 1.0f, 1e-5f);
    EXPECT_NEAR(sa.normal.x, -1.0f, 1e-6f);
}

TEST(GjkConvex, PairsOfEveryKindApartMatchTheirExactGap) {
    struct Case {
        const char* what;
        const JxGeomConvex& a;
        const JxGeomConvex& b;
        float gap;
        JxVector3 normal;  // from A toward B
        float slack;       // beyond 1e-4 + 1e-5 gap
    };
    const JxGeomSphere s0 = cvxSphere(v3(0, 0, 0), 1.0f);
    const JxGeomSphere s1 = cvxSphere(v3(3, 4, 0), 1.0f);
    const JxGeomAABB box = cvxBox(v3(-1, -1, -1), v3(1, 1, 1));
    const JxGeomSphere above = cvxSphere(v3(0.3f, 3, -0.2f), 0.5f);
    const JxGeomCapsule c0 = cvxCapsule(v3(-1, 0, 0), v3(1, 0, 0), 0.25f);
    const JxGeomCapsule c1 = cvxCapsule(v3(0, -1, 1.5f), v3(0, 1, 1.5f), 0.25f);
    const JxGeomCylinder standing = cvxCylinder(v3(0.2f, 1.5f, 0.1f), v3(0.2f, 3, 0.1f), 0.5f);
    const JxGeomOBB diamond = cvxTurnedBox(v3(3, 0, 0), v3(0.5f, 0.5f, 0.5f), 0.78539816f);
    const JxGeomCylinder lying = cvxCylinder(v3(-2, 0, 3), v3(2, 0, 3), 0.5f);
    const Case cases[] = {
        {"sphere, sphere", s0, s1, 3.0f, v3(0.6f, 0.8f, 0), 0.0f},
        {"box, sphere over its top face", box, above, 1.5f, v3(0, 1, 0), 0.0f},
        // The witness points of the capsules' end spheres lie on chords between support
        // points found a few degrees apart: the gap comes out up to 1e-3 long.
        {"crossed capsules", c0, c1, 1.0f, v3(0, 0, 1), 1e-3f},
        {"box, cylinder standing on it", box, standing, 0.5f, v3(0, 1, 0), 0.0f},
        {"box, turned box by its edge", box, diamond, 2.0f - 0.70710678f, v3(1, 0, 0), 0.0f},
        {"lying cylinder, box", lying, box, 1.5f, v3(0, 0, -1), 0.0f},
    };
    for (const Case& c : cases) {
        JxCollisionGjk gjk;
        JxContact ra;
        JxContact rb;
        EXPECT_FALSE(gjk.getContact(c.a, c.b, &ra, &rb)) << c.what;
        EXPECT_NEAR(ra.separation, c.gap, 1e-4f + 1e-5f * c.gap + c.slack) << c.what;
        EXPECT_GE(ra.separation, c.gap - 1e-4f - 1e-5f * c.gap) << c.what;
        EXPECT_GT(vecDot(ra.normal, c.normal), 0.99939f) << c.what;  // 2 degrees
        expectMirroredRecords(ra, rb, c.what);
        const JxVector3 across = vecSub(rb.point, ra.point);
        EXPECT_NEAR(cvxDist(across, vecScale(ra.normal, ra.separation)), 0.0f, 1e-4f) << c.what;
        EXPECT_FALSE(gjk.getContact(c.a, c.b, nullptr, nullptr)) << c.what;
    }
}

TEST(GjkConvex, OverlappingPairsGiveDepthAndTheNormalOfLeastPenetration) {
    struct Case {
        const char* what;
        const JxGeomConvex& a;
        const JxGeomConvex& b;
        float depth;
        JxVector3 normal;  // A's, toward B
    };
    const JxGeomAABB box = cvxBox(v3(-1, -1, -1), v3(1, 1, 1));
    const JxGeomAABB side = cvxBox(v3(0.7f, -0.5f, -0.4f), v3(2.5f, 0.5f, 0.6f));
    const JxGeomSphere s0 = cvxSphere(v3(0, 0, 0), 1.0f);
    const JxGeomSphere s1 = cvxSphere(v3(0, 0, 1.6f), 0.8f);
    const JxGeomCapsule lying = cvxCapsule(v3(-0.5f, 1.15f, 0.2f), v3(0.5f, 1.15f, -0.1f), 0.4f);
    const JxGeomCylinder post = cvxCylinder(v3(-1.6f, 0.1f, 0), v3(-0.8f, 0.1f, 0), 0.3f);
    const Case cases[] = {
        {"boxes side by side", box, side, 0.3f, v3(1, 0, 0)},
        {"spheres", s0, s1, 0.2f, v3(0, 0, 1)},
        {"capsule lying on a box", box, lying, 0.25f, v3(0, 1, 0)},
        {"cylinder into a box's side", box, post, 0.2f, v3(-1, 0, 0)},
    };
    for (const Case& c : cases) {
        JxCollisionGjk gjk;
        JxContact ra;
        JxContact rb;
        ASSERT_TRUE(gjk.getContact(c.a, c.b, &ra, &rb)) << c.what;
        EXPECT_NEAR(-ra.separation, c.depth, 0.01f) << c.what;
        EXPECT_GT(vecDot(ra.normal, c.normal), 0.99939f) << c.what;
        EXPECT_EQ(ra.hit, 1) << c.what;
        expectMirroredRecords(ra, rb, c.what);
        // The two deepest points lie the depth apart, B's beyond A's along the normal.
        EXPECT_NEAR(cvxDist(ra.point, rb.point), -ra.separation, 1e-5f) << c.what;
        EXPECT_NEAR(cvxDist(vecSub(ra.point, rb.point), vecScale(ra.normal, -ra.separation)), 0.0f, 0.01f)
            << c.what;
        EXPECT_TRUE(gjk.getContact(c.a, c.b, nullptr, nullptr)) << c.what;
    }
}

TEST(GjkConvex, ShapesWithinThePushCountAsTouching) {
    // Facing sides parallel and 0.05 apart: inside the 0.08 push, so they touch.
    const JxGeomAABB a = cvxBox(v3(0, 0, 0), v3(1, 1, 1));
    const JxGeomAABB b = cvxBox(v3(1.05f, 0.2f, 0.1f), v3(2, 0.9f, 0.8f));
    JxCollisionGjk gjk;
    JxContact ra;
    JxContact rb;
    ASSERT_TRUE(gjk.getContact(a, b, &ra, &rb));
    EXPECT_LT(ra.separation, 0.0f);
    EXPECT_NEAR(ra.separation, -0.05f, 0.01f);
    EXPECT_EQ(ra.hit, 1);
    EXPECT_GT(ra.normal.x, 0.9994f);
    expectMirroredRecords(ra, rb, "within the push");
    // Touching face to face, edge to edge and a turned box standing on the top face.
    const JxGeomAABB face = cvxBox(v3(1, 0.2f, 0.2f), v3(2, 0.8f, 0.8f));
    const JxGeomAABB edge = cvxBox(v3(1, 1, -0.5f), v3(2, 2, 0.5f));
    const JxGeomOBB turned = cvxTurnedBox(v3(0.5f, 1.0f + 0.5f, 0.5f), v3(0.5f, 0.5f, 0.5f), 0.6f);
    for (const JxGeomConvex* other : {static_cast<const JxGeomConvex*>(&face), static_cast<const JxGeomConvex*>(&edge),
                                      static_cast<const JxGeomConvex*>(&turned)}) {
        EXPECT_TRUE(gjk.getContact(a, *other, nullptr, nullptr));
        ASSERT_TRUE(gjk.getContact(a, *other, &ra, &rb));
        EXPECT_NEAR(ra.separation, 0.0f, 0.01f);
        expectMirroredRecords(ra, rb, "touching");
    }
}

TEST(GjkConvex, OriginOnTheFaceOfTheSimplexStillExpands) {
    // Placed symmetrically about the plane y = z, the GJK simplex ends as a triangle in that
    // plane with the origin on it: no tetrahedron on the triangle holds the origin strictly,
    // and the start goes across it instead.
    const JxGeomAABB a = cvxBox(v3(0, 0, 0), v3(1, 1, 1));
    const JxGeomSphere b = cvxSphere(v3(1.2f, 0.5f, 0.5f), 0.5f);
    JxCollisionGjk gjk;
    JxContact ra;
    JxContact rb;
    ASSERT_TRUE(gjk.getContact(a, b, &ra, &rb));
    ASSERT_EQ(gjk.getSimplex().count, 3u);
    EXPECT_LT(vecDot(gjk.getSimplex().v, gjk.getSimplex().v), 1e-10f);
    EXPECT_NEAR(-ra.separation, 0.3f, 0.01f);
    EXPECT_GT(ra.normal.x, 0.99939f);
    expectMirroredRecords(ra, rb, "origin on a face");
    // Faces 0.05 apart, placed the same way.
    const JxGeomAABB c = cvxBox(v3(1.05f, 0.2f, 0.1f), v3(2, 0.9f, 0.8f));
    ASSERT_TRUE(gjk.getContact(a, c, &ra, &rb));
    EXPECT_NEAR(ra.separation, -0.05f, 0.01f);
}

TEST(GjkConvex, CoincidentCentresFailWithAnUpwardNormalAndTheWitnessPoints) {
    const JxGeomSphere a = cvxSphere(v3(1, 2, 3), 1.0f);
    const JxGeomAABB b = cvxBox(v3(0.5f, 1.5f, 2.5f), v3(1.5f, 2.5f, 3.5f));
    JxCollisionGjk gjk;
    JxContact ra;
    JxContact rb;
    ra.set(v3(9, 9, 9), v3(0, 0, 1), 5, 5, 1);
    rb = ra;
    EXPECT_FALSE(gjk.getContact(a, b, &ra, &rb));
    EXPECT_EQ(gjk.getSimplex().count, 1u);
    EXPECT_EQ(ra.separation, kJxGjkFar);
    EXPECT_EQ(ra.hit, 0);
    EXPECT_EQ(ra.travel, 0.0f);
    EXPECT_EQ(rb.hit, 0);
    EXPECT_EQ(ra.normal.x, 0.0f);
    EXPECT_EQ(ra.normal.y, 1.0f);
    EXPECT_EQ(ra.normal.z, 0.0f);
    EXPECT_EQ(rb.normal.y, -1.0f);
    // The witness points of the one-vertex simplex: a point of each shape.
    EXPECT_EQ(cvxDist(ra.point, gjk.getSimplex().p[0]), 0.0f);
    EXPECT_EQ(cvxDist(rb.point, gjk.getSimplex().q[0]), 0.0f);
    EXPECT_EQ(cvxDist(ra.point, v3(1, 2, 3)), 0.0f);  // the sphere's point for no direction
    EXPECT_EQ(cvxDist(rb.point, v3(0.5f, 1.5f, 2.5f)), 0.0f);
    // The touch itself stands.
    EXPECT_TRUE(gjk.getContact(a, b, nullptr, nullptr));
}

// [SECTION] Ray cast and sweeps

TEST(GjkSweep, BoxMovingAtABoxStopsWithinThePush) {
    const JxGeomAABB a = cvxBox(v3(-0.5f, -0.5f, -0.5f), v3(0.5f, 0.5f, 0.5f));
    const JxGeomAABB b = cvxBox(v3(2, -1, -1), v3(3, 1, 1));
    const JxVector3 move = v3(3, 0, 0);
    JxCollisionGjk gjk;
    JxContact ra;
    JxContact rb;
    ASSERT_TRUE(gjk.sweep(a, b, move, &ra, &rb, true));
    // The gap 1.5 closes up to the push, less at most the threshold's slack.
    const float travelled = ra.travel * 3.0f;
    EXPECT_LE(travelled, 1.5f - 0.08f + 1e-3f);
    EXPECT_GE(travelled, 1.5f - 0.08f - 0.0448f);
    EXPECT_EQ(ra.separation, 0.0f);
    EXPECT_EQ(ra.hit, 1);
    EXPECT_GT(ra.normal.x, 0.99939f);  // within 2 degrees of the motion
    expectMirroredRecords(ra, rb, "box sweep");
    // The points are the witness points with A moved by the travelled fraction.
    EXPECT_NEAR(ra.point.x, 0.5f + travelled, 1e-4f);
    EXPECT_NEAR(rb.point.x, 2.0f, 1e-4f);
    EXPECT_LE(std::fabs(ra.point.y), 0.5f + 1e-5f);

    // Both moving: the same touch for the same relative motion, each shape at its share.
    JxContact ba;
    JxContact bb;
    ASSERT_TRUE(gjk.sweepBoth(a, b, v3(2, 0, 0), v3(-1, 0, 0), &ba, &bb));
    EXPECT_NEAR(ba.travel, ra.travel, 1e-5f);
    EXPECT_NEAR(ba.point.x, 0.5f + 2.0f * ba.travel, 1e-4f);
    EXPECT_NEAR(bb.point.x, 2.0f - ba.travel, 1e-4f);
    EXPECT_GT(ba.normal.x, 0.99939f);
    expectMirroredRecords(ba, bb, "both moving");
}

TEST(GjkSweep, MotionsThatStopShortOrPointAwayMiss) {
    const JxGeomSphere a = cvxSphere(v3(0, 0, 0), 0.5f);
    const JxGeomCapsule b = cvxCapsule(v3(3, -1, 0), v3(3, 1, 0), 0.5f);
    struct Case {
        const char* what;
        JxVector3 move;
    };
    const Case cases[] = {
        {"short of it", v3(1.5f, 0, 0)},
        {"away from it", v3(-2, 0, 0)},
        {"past it", v3(0, 0, 4)},
    };
    for (const Case& c : cases) {
        JxCollisionGjk gjk;
        JxContact ra;
        JxContact rb;
        ra.set(v3(5, 5, 5), v3(1, 0, 0), 7, 7, 1);
        rb = ra;
        EXPECT_FALSE(gjk.sweep(a, b, c.move, &ra, &rb, true)) << c.what;
        for (const JxContact* r : {&ra, &rb}) {
            EXPECT_EQ(r->travel, 1.0f) << c.what;
            EXPECT_EQ(r->hit, 0) << c.what;
            EXPECT_EQ(r->separation, 0.0f) << c.what;
            EXPECT_EQ(vecLength(r->point), 0.0f) << c.what;
            EXPECT_EQ(vecLength(r->normal), 0.0f) << c.what;
        }
        EXPECT_FALSE(gjk.sweepBoth(a, b, c.move, v3(0, 0, 0), &ra, nullptr)) << c.what;
    }
    // Long enough, it reaches the capsule.
    JxCollisionGjk gjk;
    JxContact ra;
    ASSERT_TRUE(gjk.sweep(a, b, v3(4, 0, 0), &ra, nullptr, true));
    EXPECT_LE(ra.travel * 4.0f, 2.0f - 0.08f + 1e-3f);
    EXPECT_GE(ra.travel * 4.0f, 2.0f - 0.08f - 0.0448f);
}

TEST(GjkSweep, OverlapAtTheStartAnswersTheStaticContact) {
    const JxGeomAABB a = cvxBox(v3(0, 0, 0), v3(1, 1, 1));
    const JxGeomSphere b = cvxSphere(v3(1.2f, 0.5f, 0.5f), 0.5f);
    JxCollisionGjk gjk;
    JxContact sa;
    JxContact sb;
    ASSERT_TRUE(gjk.getContact(a, b, &sa, &sb));
    JxContact ra;
    JxContact rb;
    ASSERT_TRUE(gjk.sweep(a, b, v3(0, 2, 0), &ra, &rb, true));
    EXPECT_EQ(ra.separation, sa.separation);
    EXPECT_EQ(cvxDist(ra.point, sa.point), 0.0f);
    EXPECT_EQ(cvxDist(rb.normal, sb.normal), 0.0f);
    EXPECT_EQ(ra.travel, 0.0f);
    EXPECT_EQ(ra.hit, 1);
    // Without the static contact: the cast's own records at fraction 0.
    ASSERT_TRUE(gjk.sweep(a, b, v3(0, 2, 0), &ra, &rb, false));
    EXPECT_EQ(ra.travel, 0.0f);
    EXPECT_EQ(ra.separation, 0.0f);
    EXPECT_EQ(ra.hit, 1);
    EXPECT_EQ(vecLength(ra.normal), 0.0f);
    // Both moving: the static contact and its result.
    JxContact ba;
    EXPECT_TRUE(gjk.sweepBoth(a, b, v3(0, 2, 0), v3(1, 0, 0), &ba, nullptr));
    EXPECT_EQ(ba.separation, sa.separation);
    // Coincident centres: the static contact fails, and so does sweepBoth.
    const JxGeomSphere inside = cvxSphere(v3(0.5f, 0.5f, 0.5f), 0.2f);
    EXPECT_FALSE(gjk.sweepBoth(a, inside, v3(0, 2, 0), v3(0, 0, 0), &ba, nullptr));
    EXPECT_EQ(ba.separation, kJxGjkFar);
    EXPECT_TRUE(gjk.sweep(a, inside, v3(0, 2, 0), &ba, nullptr, true));
}

TEST(GjkSweep, MotionShorterThanTheThresholdIsCastAlongX) {
    // A motion of 0.01 cannot reach either sphere, yet it is cast as a unit motion along +X in
    // the difference A - B (A moving toward -X): the sphere on that side is reached, the one
    // on the other side is not.
    const JxGeomSphere a = cvxSphere(v3(0, 0, 0), 0.25f);
    const JxGeomSphere left = cvxSphere(v3(-1, 0, 0), 0.25f);
    const JxGeomSphere right = cvxSphere(v3(1, 0, 0), 0.25f);
    JxCollisionGjk gjk;
    JxContact ra;
    ASSERT_TRUE(gjk.sweep(a, left, v3(0, 0.01f, 0), &ra, nullptr, true));
    EXPECT_NEAR(ra.travel, 0.5f - 0.08f, 0.0448f);
    EXPECT_NEAR(ra.normal.x, -1.0f, 1e-3f);
    EXPECT_FALSE(gjk.sweep(a, right, v3(0, 0.01f, 0), &ra, nullptr, true));
    EXPECT_FALSE(gjk.sweep(a, right, v3(0.01f, 0, 0), &ra, nullptr, true));
}

// Point shapes that note every direction they are asked about.
struct NotingPoint {
    JxVector3 p;
    std::vector<JxVector3>* asked;
    JxVector3 support(const JxVector3& d) const {
        asked->push_back(d);
        return p;
    }
    JxVector3 center() const { return p; }
};

TEST(GjkSweep, FirstSupportDifferenceAtTheOriginIsATouch) {
    // B sits where the push of the first vertex cancels the difference: w0 = 0 - B + 0.08 d
    // with d = -move / |move| is the origin, and has no direction to search in.
    std::vector<JxVector3> asked;
    const JxVector3 move = v3(-2, 0, 0);
    JxCollisionGjk::SupportPair<NotingPoint, NotingPoint> pair{{v3(0, 0, 0), &asked}, {v3(0.08f, 0, 0), &asked}};
    JxCollisionGjk gjk;
    JxCollisionGjk::Simplex s;
    JxContact ca;
    JxContact cb;
    ASSERT_TRUE(gjk.castRay(pair, vec3(2, 0, 0), s, &ca, &cb));
    EXPECT_EQ(ca.travel, 0.0f);
    EXPECT_EQ(ca.hit, 1);
    for (const JxVector3& d : asked)
        EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
    // The sweep answers the static contact at fraction 0.
    asked.clear();
    JxContact ra;
    EXPECT_TRUE(gjk.sweep(pair, move, &ra, nullptr, true));
    EXPECT_EQ(ra.travel, 0.0f);
    for (const JxVector3& d : asked)
        EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
}

TEST(GjkSweep, CastLeavesTheSolversOwnSimplexAlone) {
    const JxGeomAABB a = cvxBox(v3(-0.5f, -0.5f, -0.5f), v3(0.5f, 0.5f, 0.5f));
    const JxGeomSphere b = cvxSphere(v3(0, 3, 0), 0.5f);
    JxCollisionGjk gjk;
    gjk.getContact(a, b, nullptr, nullptr);
    const JxCollisionGjk::Simplex before = gjk.getSimplex();
    JxCollisionGjk::Simplex s;
    s.tolerance = gjk.getSweepVertexTolerance();
    JxContact ca;
    ASSERT_TRUE(gjk.castRay(a, b, v3(0, -4, 0), s, &ca, nullptr));
    EXPECT_NEAR(ca.travel * 4.0f, 2.0f - 0.08f, 0.046f);
    EXPECT_NEAR(ca.normal.y, 1.0f, 1e-4f);
    EXPECT_EQ(vecLength(ca.point), 0.0f);
    EXPECT_GE(s.count, 1u);
    EXPECT_EQ(gjk.getSimplex().count, before.count);
    EXPECT_EQ(cvxDist(gjk.getSimplex().v, before.v), 0.0f);
}

}  // namespace
