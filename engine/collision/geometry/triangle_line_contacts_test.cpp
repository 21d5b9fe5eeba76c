// Triangle contacts with lines, rays, segments and capsules: hand cases on one right triangle in
// the z = 0 plane, the edge-touch flag of the crossing step, and the contact invariants on
// random tables.
#include "engine/collision/geometry/triangle_line_contacts.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/collision/geometry/contact_test_support.h"
#include "engine/collision/geometry/plane_contacts.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/geometry/triangle_hit.h"

namespace {

JxVector3 tlP(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// A segment row: the record's point and normal, its separation and the distance along.
struct TlSegmentRow {
    const char* name;
    JxLineSegment s;
    JxVector3 point, normal;
    float sep, t;
};

// Corners (0,0,0), (4,0,0), (0,4,0): normal +Z; edge p0-p1 on y = 0, p2-p0 on x = 0, p1-p2 the
// hypotenuse x + y = 4.
const JxTriangle kTlTri{tlP(0, 0, 0), tlP(4, 0, 0), tlP(0, 4, 0)};
const JxPlane kTlPlane{0, 0, 1, 0};
const float kRoot2 = std::sqrt(2.0f);

JxVector3 tlUnit(float x, float y, float z) {
    return vecNormalize(tlP(x, y, z));
}

// [SECTION] Lines and rays

TEST(TriangleLineContacts, LineThroughCentroidEscapesOverNearestEdge) {
    const float c = 4.0f / 3.0f;
    JxContact r = contact_support::marked();
    float t = -1.0f;
    EXPECT_TRUE(contactTriangleLine(kTlTri, JxLine{tlP(c, c, 5), tlP(0, 0, -1)}, &r, &t));
    EXPECT_NEAR(t, 5.0f, 1e-5f);
    // The hypotenuse is the nearest edge: (4/3)/sqrt(2) away, foot (2, 2, 0).
    contact_support::expectVec(r.point, 2, 2, 0, "point");
    contact_support::expectVec(r.normal, 1 / kRoot2, 1 / kRoot2, 0, "normal");
    EXPECT_NEAR(r.separation, -c / kRoot2, 1e-5f);
    EXPECT_EQ(r.travel, 0.0f);
    EXPECT_EQ(r.hit, 1);
}

TEST(TriangleLineContacts, LineBesideCornerAndEdge) {
    struct Row {
        const char* name;
        JxVector3 from, dir;
        JxVector3 point, normal;
        float sep, t;
    } rows[] = {
        // Beside corner p0: the line's foot of p0 and the way toward it.
        {"corner p0", tlP(-1, -1, 2), tlP(0, 0, 1), tlP(-1, -1, 0), tlUnit(1, 1, 0), kRoot2, -2.0f},
        // Beside corner p1, tilted: the foot of (4,0,0) on the line.
        {"corner p1", tlP(5, -1, 1), tlUnit(0, 0, -1), tlP(5, -1, 0), tlUnit(-1, 1, 0), kRoot2,
         1.0f},
        // Beyond edge p0-p1, slanting: nearest approach at height 0 over (3, 0, 0).
        {"edge p0-p1", tlP(2, -1, 1), tlUnit(1, 0, -1), tlP(3, -1, 0), tlP(0, 1, 0), 1.0f, kRoot2},
        // Beyond the hypotenuse.
        {"edge p1-p2", tlP(3, 3, -2), tlP(0, 0, 1), tlP(3, 3, 0), tlUnit(-1, -1, 0), kRoot2, 2.0f},
    };
    for (const Row& row : rows) {
        JxContact r = contact_support::marked();
        float t = 99.0f;
        EXPECT_FALSE(contactTriangleLine(kTlTri, JxLine{row.from, row.dir}, &r, &t)) << row.name;
        EXPECT_NEAR(t, row.t, 1e-5f) << row.name;
        contact_support::expectVec(r.point, row.point.x, row.point.y, row.point.z, row.name);
        contact_support::expectVec(r.normal, row.normal.x, row.normal.y, row.normal.z, row.name);
        EXPECT_NEAR(r.separation, row.sep, 1e-5f) << row.name;
        EXPECT_EQ(r.hit, 0) << row.name;
        EXPECT_EQ(r.travel, 0.0f) << row.name;
    }
}

TEST(TriangleLineContacts, SliverTriangleTakesItsNearestEdge) {
    // Too thin for weights (sin of its angle at p0 near 1e-6) yet with a usable normal +Z: the
    // line beside p0 is measured to the nearest of the three edges, not to the far edge p1-p2.
    const JxTriangle sliver{tlP(0, 0, 0), tlP(10, 0, 0), tlP(5, 1e-5f, 0)};
    for (const bool ray : {false, true}) {
        JxContact r = contact_support::marked();
        float t = 0.0f;
        const JxVector3 o = tlP(-1, 0, 1), d = tlP(0, 0, -1);
        const bool hit = ray ? contactTriangleRay(sliver, JxRay{o, d}, &r, &t)
                             : contactTriangleLine(sliver, JxLine{o, d}, &r, &t);
        EXPECT_FALSE(hit) << ray;
        EXPECT_NEAR(t, 1.0f, 1e-6f) << ray;
        contact_support::expectVec(r.point, -1, 0, 0, "on the line");
        contact_support::expectVec(r.normal, 1, 0, 0, "toward p0");
        EXPECT_NEAR(r.separation, 1.0f, 1e-5f) << ray;
    }
}

TEST(TriangleLineContacts, ParallelLineAndRayFallBackToOriginPoint) {
    const JxVector3 o = tlP(1, 1, 3);
    JxContact expected = contact_support::marked();
    const bool expectedHit = contactTrianglePoint(kTlTri, o, &expected);
    JxContact r = contact_support::marked();
    float t = 42.0f;
    EXPECT_EQ(contactTriangleLine(kTlTri, JxLine{o, tlP(1, 0, 0)}, &r, &t), expectedHit);
    EXPECT_EQ(t, 0.0f);
    EXPECT_TRUE(contact_support::sameRecord(r, expected));
    r = contact_support::marked();
    t = 42.0f;
    EXPECT_EQ(contactTriangleRay(kTlTri, JxRay{o, tlP(0, 1, 0)}, &r, &t), expectedHit);
    EXPECT_EQ(t, 0.0f);
    EXPECT_TRUE(contact_support::sameRecord(r, expected));
    // A point on the face is a point-contact hit: the line lying in the plane answers it.
    EXPECT_TRUE(contactTriangleLine(kTlTri, JxLine{tlP(1, 1, 0), tlP(1, 0, 0)}, &r, &t));
}

TEST(TriangleLineContacts, RayBehindItsOriginIsTheOriginPoint) {
    const JxVector3 o = tlP(1, 1, -1);
    JxContact expected = contact_support::marked();
    contactTrianglePoint(kTlTri, o, &expected);
    JxContact r = contact_support::marked();
    float t = 42.0f;
    EXPECT_FALSE(contactTriangleRay(kTlTri, JxRay{o, tlP(0, 0, -1)}, &r, &t));
    EXPECT_EQ(t, 0.0f);
    EXPECT_TRUE(contact_support::sameRecord(r, expected));
    // The line along the same direction does cross, behind its origin.
    EXPECT_TRUE(contactTriangleLine(kTlTri, JxLine{o, tlP(0, 0, -1)}, &r, &t));
    EXPECT_NEAR(t, -1.0f, 1e-6f);
}

TEST(TriangleLineContacts, RayInsideTakesShorterOfBackOutAndEdge) {
    // The crossing (1, 1, 0) lies 1 from its nearest edge (x = 0 by the weights).
    struct Row {
        float height;
        JxVector3 point, normal;
        float sep;
    } rows[] = {
        {0.5f, tlP(1, 1, 0), tlP(0, 0, -1), -0.5f},  // back out along the ray is shorter
        {1.0f, tlP(0, 1, 0), tlP(-1, 0, 0), -1.0f},  // a tie takes the edge
        {2.0f, tlP(0, 1, 0), tlP(-1, 0, 0), -1.0f},  // the edge is shorter
    };
    for (const Row& row : rows) {
        JxContact r = contact_support::marked();
        float t = 0.0f;
        EXPECT_TRUE(contactTriangleRay(kTlTri, JxRay{tlP(1, 1, row.height), tlP(0, 0, -1)}, &r, &t))
            << row.height;
        EXPECT_NEAR(t, row.height, 1e-6f);
        contact_support::expectVec(r.point, row.point.x, row.point.y, row.point.z, "point");
        contact_support::expectVec(r.normal, row.normal.x, row.normal.y, row.normal.z, "normal");
        EXPECT_NEAR(r.separation, row.sep, 1e-6f);
        EXPECT_EQ(r.hit, 1);
        // The line never backs out: its record is always the edge's.
        JxContact l = contact_support::marked();
        EXPECT_TRUE(
            contactTriangleLine(kTlTri, JxLine{tlP(1, 1, row.height), tlP(0, 0, -1)}, &l, nullptr));
        contact_support::expectVec(l.point, 0, 1, 0, "line point");
        EXPECT_NEAR(l.separation, -1.0f, 1e-6f);
    }
}

TEST(TriangleLineContacts, RayBesideCornerClampsAtOrigin) {
    // Heading down and away from corner p0: the crossing (-1.5, -1.5, 0) lies in p0's region and
    // the line's nearest approach to p0 lies behind the ray's origin, so the ray's is its origin.
    const JxVector3 o = tlP(-0.5f, -0.5f, 1);
    const JxVector3 d = tlUnit(-1, -1, -1);
    const JxVector3 away = tlUnit(-1, -1, -0.5f);
    JxContact r = contact_support::marked();
    float t = 0.0f;
    EXPECT_FALSE(contactTriangleRay(kTlTri, JxRay{o, away}, &r, &t));
    EXPECT_NEAR(t, 3.0f, 1e-5f);
    contact_support::expectVec(r.point, o.x, o.y, o.z, "clamped point");
    contact_support::expectVec(r.normal, 0.5f / std::sqrt(1.5f), 0.5f / std::sqrt(1.5f),
                               -1 / std::sqrt(1.5f), "toward p0");
    EXPECT_NEAR(r.separation, std::sqrt(1.5f), 1e-5f);
    // The line from the same origin finds the foot behind it, a third of the way back.
    EXPECT_FALSE(contactTriangleLine(kTlTri, JxLine{o, away}, &r, &t));
    const JxVector3 foot = vecAdd(o, vecScale(away, -1.0f / 3.0f));
    contact_support::expectVec(r.point, foot.x, foot.y, foot.z, "line foot");
    EXPECT_NEAR(r.separation, vecLength(foot), 1e-5f);
    // Straight along the diagonal the foot is the origin for both.
    EXPECT_FALSE(contactTriangleRay(kTlTri, JxRay{o, d}, &r, &t));
    contact_support::expectVec(r.point, o.x, o.y, o.z, "diagonal");
}

// [SECTION] Segments

TEST(TriangleLineContacts, SegmentApartByFaceEdgeAndCorner) {
    // Over the face: a copy of the plane contact, the result false.
    {
        const JxLineSegment s{tlP(1, 1, 1), tlP(1.5f, 1, 2)};
        JxContact expected = contact_support::marked();
        float s0, s1, te = -1.0f;
        contactPlaneSegment(kTlPlane, s, &s0, &s1, &expected, &te, true);
        JxContact r = contact_support::marked();
        float t = -1.0f;
        EXPECT_FALSE(contactTriangleSegment(kTlTri, s, &r, &t));
        EXPECT_TRUE(contact_support::sameRecord(r, expected));
        EXPECT_EQ(t, te);
        contact_support::expectVec(r.point, 1, 1, 0, "face point");
        EXPECT_NEAR(r.separation, 1.0f, 1e-6f);
    }
    const TlSegmentRow rows[] = {
        {"edge p0-p1",
         {tlP(2, -1, 0.5f), tlP(2, -1, -0.5f)},
         tlP(2, 0, 0),
         tlP(0, -1, 0),
         1.0f,
         0.5f},
        {"edge p1-p2",
         {tlP(3, 3, 2), tlP(3, 3, 1)},
         tlP(2, 2, 0),
         tlUnit(1, 1, 1),
         std::sqrt(3.0f),
         1.0f},
        {"corner p0",
         {tlP(-1, -2, 1), tlP(-1, -2, 3)},
         tlP(0, 0, 0),
         tlUnit(-1, -2, 1),
         std::sqrt(6.0f),
         0.0f},
        {"corner p2",
         {tlP(-1, 5, 0.5f), tlP(-3, 7, 0.5f)},
         tlP(0, 4, 0),
         tlUnit(-1, 1, 0.5f),
         1.5f,
         0.0f},
    };
    for (const TlSegmentRow& row : rows) {
        JxContact r = contact_support::marked();
        float t = -1.0f;
        EXPECT_FALSE(contactTriangleSegment(kTlTri, row.s, &r, &t)) << row.name;
        contact_support::expectVec(r.point, row.point.x, row.point.y, row.point.z, row.name);
        contact_support::expectVec(r.normal, row.normal.x, row.normal.y, row.normal.z, row.name);
        EXPECT_NEAR(r.separation, row.sep, 1e-5f) << row.name;
        EXPECT_NEAR(t, row.t, 1e-5f) << row.name;
        EXPECT_EQ(r.hit, 0) << row.name;
        EXPECT_EQ(r.travel, 0.0f) << row.name;
    }
}

TEST(TriangleLineContacts, ObtuseCornerTakesTheNearerOfItsEdges) {
    // Corner p0 is obtuse: the point beyond it is nearest the edge p0-p1 part-way along, not p0.
    const JxTriangle t{tlP(0, 0, 0), tlP(4, 1, 0), tlP(-4, 1, 0)};
    const JxLineSegment s{tlP(1, -0.5f, 0.5f), tlP(1, -0.5f, 2)};
    JxContact r = contact_support::marked();
    float d = 0.0f;
    EXPECT_FALSE(contactTriangleSegment(t, s, &r, &d));
    const float exact = std::sqrt(distSqTriangleSegment(t, s));
    EXPECT_NEAR(r.separation, exact, 1e-5f);
    EXPECT_LT(r.separation, vecLength(s.p0) - 0.1f);  // clearly better than the corner itself
}

TEST(TriangleLineContacts, CoplanarSegmentGoesToTheCoplanarRoutine) {
    const JxLineSegment rows[] = {{tlP(1, 1, 0), tlP(2, 1, 0)},
                                  {tlP(5, 5, 0.0005f), tlP(6, 5, 0.0002f)},
                                  {tlP(-1, 2, 0), tlP(1, 2, 0)}};
    for (const JxLineSegment& s : rows) {
        JxContact expected = contact_support::marked(), r = contact_support::marked();
        float b = s.p0.z, a = s.p1.z, te = -3.0f, t = -3.0f;
        const bool want =
            contactTriangleSegmentCoplanar(kTlTri, s, kTlPlane, b, a, &expected, &te, false);
        EXPECT_EQ(contactTriangleSegment(kTlTri, s, &r, &t), want);
        EXPECT_TRUE(contact_support::sameRecord(r, expected));
        EXPECT_EQ(t, te);
    }
    JxContact r = contact_support::marked();
    EXPECT_TRUE(contactTriangleSegment(kTlTri, rows[0], &r, nullptr));
    EXPECT_FALSE(contactTriangleSegment(kTlTri, rows[1], &r, nullptr));
}

TEST(TriangleLineContacts, PiercingSegmentTakesItsShortestWayOut) {
    const TlSegmentRow rows[] = {
        // Backing out through the plane is shortest: the plane contact of the end above.
        {"back out", {tlP(1, 1, 0.5f), tlP(1, 1, -2)}, tlP(1, 1, 0), tlP(0, 0, 1), -0.5f, 0.0f},
        // The nearest edge (x = 0) is nearer than either end.
        {"over edge", {tlP(1, 1, 3), tlP(1, 1, -2.5f)}, tlP(0, 1, 0), tlP(-1, 0, 0), -1.0f, 3.0f},
    };
    for (const TlSegmentRow& row : rows) {
        ASSERT_TRUE(isHitTriangleSegment(kTlTri, row.s)) << row.name;
        JxContact r = contact_support::marked();
        float t = -1.0f;
        EXPECT_TRUE(contactTriangleSegment(kTlTri, row.s, &r, &t)) << row.name;
        contact_support::expectVec(r.point, row.point.x, row.point.y, row.point.z, row.name);
        EXPECT_NEAR(std::fabs(vecDot(r.normal, row.normal)), 1.0f, 1e-5f) << row.name;
        EXPECT_NEAR(r.separation, row.sep, 1e-5f) << row.name;
        EXPECT_NEAR(t, row.t, 1e-5f) << row.name;
        EXPECT_EQ(r.hit, 1) << row.name;
    }
    // The over-edge row's normal points from the segment's crossing toward the edge.
    JxContact r;
    contactTriangleSegment(kTlTri, rows[1].s, &r, nullptr);
    contact_support::expectVec(r.normal, -1, 0, 0, "edge normal");
}

TEST(TriangleLineContacts, PiercingSegmentWithEndBeyondAnEdge) {
    // Crossing at (1.5, 1, 0), nearest edge 1 away; the end beyond y = 0 skims the edge p0-p1
    // at 0.1/sqrt(1.01), nearer than the crossing's edge and than backing out (0.2).
    const JxLineSegment s{tlP(1.5f, -1, 0.2f), tlP(1.5f, 3, -0.2f)};
    JxContact r = contact_support::marked();
    float t = -1.0f;
    EXPECT_TRUE(contactTriangleSegment(kTlTri, s, &r, &t));
    const float gap = 0.1f / std::sqrt(1.01f);
    EXPECT_NEAR(r.separation, -gap, 1e-5f);
    contact_support::expectVec(r.point, 1.5f, 0, 0, "point", 1e-4f);
    contact_support::expectVec(r.normal, 0, -0.1f / std::sqrt(1.01f), -1 / std::sqrt(1.01f),
                               "normal", 1e-4f);
    // The segment's point at t is the other end of the escape.
    const JxVector3 onSeg = vecAdd(s.p0, vecScale(vecNormalize(vecSub(s.p1, s.p0)), t));
    EXPECT_NEAR(vecLength(vecSub(onSeg, r.point)), gap, 1e-4f);
}

TEST(TriangleLineContacts, CrossingJustOutsideAnEdge) {
    // Let through by the crossing test's slack: within 0.001 squared of the edge it touches.
    const JxLineSegment near{tlP(2, -0.001f, 1), tlP(2, -0.001f, -1)};
    ASSERT_TRUE(isHitTriangleSegment(kTlTri, near));
    JxContact r = contact_support::marked();
    float t = -1.0f;
    EXPECT_TRUE(contactTriangleSegment(kTlTri, near, &r, &t));
    contact_support::expectVec(r.point, 2, -0.001f, 0, "touch point");
    contact_support::expectVec(r.normal, 0, 0, 1, "plane normal");
    EXPECT_EQ(r.separation, 0.0f);
    EXPECT_NEAR(t, 1.0f, 1e-5f);
    EXPECT_EQ(r.hit, 1);
    // Farther out the crossing step answers the distance to the edge, no hit.
    const JxLineSegment far{tlP(2, -0.1f, 1), tlP(2, -0.1f, -1)};
    r = contact_support::marked();
    EXPECT_FALSE(closestTriangleSegment(kTlTri, far, tlP(0, 0, 1), 1, -1, &r, &t, false));
    contact_support::expectVec(r.point, 2, 0, 0, "edge point");
    contact_support::expectVec(r.normal, 0, -1, 0, "edge normal");
    EXPECT_NEAR(r.separation, 0.1f, 1e-5f);
    EXPECT_EQ(r.hit, 0);
    // Beyond a corner the corner itself is the feature.
    const JxLineSegment corner{tlP(-0.1f, -0.1f, 1), tlP(-0.1f, -0.1f, -1)};
    EXPECT_FALSE(closestTriangleSegment(kTlTri, corner, tlP(0, 0, 1), 1, -1, &r, &t, false));
    contact_support::expectVec(r.point, 0, 0, 0, "corner point");
    EXPECT_NEAR(r.separation, 0.1f * kRoot2, 1e-5f);
}

TEST(TriangleLineContacts, EdgeTouchFlagOnlyChangesTheCrossingOnAnEdge) {
    // The segment crosses exactly on the edge p0-p1 at (2, 0, 0).
    const JxLineSegment s{tlP(2, 0, 1), tlP(2, 0, -1)};
    JxContact off = contact_support::marked(), on = contact_support::marked();
    float tOff = -1.0f, tOn = -1.0f;
    EXPECT_TRUE(closestTriangleSegment(kTlTri, s, tlP(0, 0, 1), 1, -1, &off, &tOff, false));
    EXPECT_TRUE(closestTriangleSegment(kTlTri, s, tlP(0, 0, 1), 1, -1, &on, &tOn, true));
    // Set: the crossing point with the edge's outward direction in the plane.
    contact_support::expectVec(on.point, 2, 0, 0, "touch point");
    contact_support::expectVec(on.normal, 0, -1, 0, "outward normal");
    EXPECT_EQ(on.separation, 0.0f);
    EXPECT_NEAR(tOn, 1.0f, 1e-6f);
    // Clear: the edge escape of zero length, its direction left as the zero vector.
    contact_support::expectVec(off.point, 2, 0, 0, "escape point");
    contact_support::expectVec(off.normal, 0, 0, 0, "zero normal");
    EXPECT_EQ(off.separation, 0.0f);
    EXPECT_EQ(off.hit, 1);
    // The segment routine passes clear, the capsule routine set.
    JxContact seg = contact_support::marked();
    contactTriangleSegment(kTlTri, s, &seg, nullptr);
    EXPECT_TRUE(contact_support::sameRecord(seg, off));
    JxContact tri = contact_support::marked(), cap = contact_support::marked();
    EXPECT_TRUE(contactTriangleCapsule(kTlTri, JxCapsule{s.p0, s.p1, 0.5f, {}}, &tri, &cap));
    contact_support::expectVec(tri.point, 2, 0, 0, "capsule triangle point");
    contact_support::expectVec(tri.normal, 0, -1, 0, "capsule triangle normal");
    EXPECT_NEAR(tri.separation, -0.5f, 1e-6f);
    contact_support::expectVec(cap.point, 2, 0.5f, 0, "capsule point");
    contact_support::expectVec(cap.normal, 0, 1, 0, "capsule normal");
    // Away from the edge the flag changes nothing.
    const JxLineSegment inner{tlP(1, 1, 3), tlP(1, 1, -2.5f)};
    EXPECT_TRUE(closestTriangleSegment(kTlTri, inner, tlP(0, 0, 1), 3, -2.5f, &off, &tOff, false));
    EXPECT_TRUE(closestTriangleSegment(kTlTri, inner, tlP(0, 0, 1), 3, -2.5f, &on, &tOn, true));
    EXPECT_TRUE(contact_support::sameRecord(on, off));
    EXPECT_EQ(tOn, tOff);
}

// [SECTION] Capsules

TEST(TriangleLineContacts, CapsuleWithPointAxisIsASphere) {
    const JxVector3 c = tlP(1, 1, 0.3f);
    const JxCapsule cap{c, vecAdd(c, tlP(0.01f, 0.01f, 0)), 0.5f, {}};
    JxContact sa = contact_support::marked(), sb = contact_support::marked(),
              ca = contact_support::marked(), cb = contact_support::marked();
    const bool want = contactTriangleSphere(kTlTri, JxSphere{c.x, c.y, c.z, 0.5f}, &sa, &sb);
    EXPECT_EQ(contactTriangleCapsule(kTlTri, cap, &ca, &cb), want);
    EXPECT_TRUE(want);
    EXPECT_TRUE(contact_support::sameRecord(ca, sa));
    EXPECT_TRUE(contact_support::sameRecord(cb, sb));
}

TEST(TriangleLineContacts, CapsuleJustTouchingIsNoHit) {
    struct Row {
        float radius;
        bool hit;
        float sep;
    } rows[] = {{0.5f, false, 0.0f}, {0.6f, true, -0.1f}, {0.4f, false, 0.1f}};
    for (const Row& row : rows) {
        const JxCapsule cap{tlP(1, 1, 0.5f), tlP(2, 1, 0.5f), row.radius, {}};
        JxContact tri = contact_support::marked(), c = contact_support::marked();
        EXPECT_EQ(contactTriangleCapsule(kTlTri, cap, &tri, &c), row.hit) << row.radius;
        EXPECT_NEAR(tri.separation, row.sep, 1e-6f);
        EXPECT_EQ(tri.hit, row.hit ? 1 : 0);
        EXPECT_EQ(c.hit, tri.hit);
        contact_support::expectVec(tri.normal, 0, 0, 1, "triangle normal");
        contact_support::expectVec(c.normal, 0, 0, -1, "capsule normal");
        contact_support::expectVec(c.point, 1, 1, 0.5f - row.radius, "capsule point");
        EXPECT_LT(contact_support::mirrorError(c, tri), 1e-5f);
    }
}

// [SECTION] Invariants on random tables

struct TlRandomCase {
    JxTriangle tri;
    JxVector3 a, b, dir;
    float r;
};

TlRandomCase tlRandomCase(contact_support::ContactRng& rng) {
    TlRandomCase c;
    c.tri = {rng.point(2), rng.point(2), rng.point(2)};
    c.a = rng.point(3);
    c.b = rng.point(3);
    c.dir = rng.unit();
    c.r = rng.uniform(0.05f, 1.0f);
    return c;
}

// The point at distance t along the unit direction from o.
JxVector3 tlAt(const JxVector3& o, const JxVector3& u, float t) {
    return vecAdd(o, vecScale(u, t));
}

TEST(TriangleLineContacts, RandomCapsuleRecordsMirror) {
    contact_support::ContactRng rng(21701);
    float worst = 0.0f;
    int hits = 0;
    for (int i = 0; i < 20000; ++i) {
        const TlRandomCase c = tlRandomCase(rng);
        const JxCapsule cap{c.a, c.b, c.r, {}};
        JxContact tri = contact_support::marked(), cp = contact_support::marked();
        const bool hit = contactTriangleCapsule(c.tri, cap, &tri, &cp);
        hits += hit;
        ASSERT_EQ(tri.hit, hit ? 1 : 0) << i;
        ASSERT_EQ(hit, tri.separation < 0.0f) << i;
        worst = std::max(worst, contact_support::mirrorError(cp, tri));
        // Null outputs change nothing.
        JxContact only = contact_support::marked();
        ASSERT_EQ(contactTriangleCapsule(c.tri, cap, &only, nullptr), hit) << i;
        ASSERT_TRUE(contact_support::sameRecord(only, tri)) << i;
        ASSERT_EQ(contactTriangleCapsule(c.tri, cap, nullptr, nullptr), hit) << i;
    }
    EXPECT_LT(worst, 1e-4f);
    EXPECT_GT(hits, 1000);
}

TEST(TriangleLineContacts, RandomSegmentLineAndRayRecordsAreConsistent) {
    contact_support::ContactRng rng(21702);
    for (int i = 0; i < 20000; ++i) {
        const TlRandomCase c = tlRandomCase(rng);
        const JxLineSegment s{c.a, c.b};
        const JxVector3 u = vecNormalize(vecSub(c.b, c.a));
        JxContact r = contact_support::marked();
        float t = -7.0f;
        const bool hit = contactTriangleSegment(c.tri, s, &r, &t);
        ASSERT_EQ(r.point.w, 0.0f);
        ASSERT_EQ(r.normal.w, 0.0f);
        float t2 = -7.0f;
        ASSERT_EQ(contactTriangleSegment(c.tri, s, nullptr, &t2), hit) << i;
        ASSERT_EQ(t2, t) << i;
        if (!hit) {
            // Apart: the record's point lies on the triangle, the segment's point at t lies at
            // the separation along the normal, and no real pair of points is closer.
            ASSERT_GE(t, -1e-5f) << i;
            ASSERT_LE(t, vecLength(vecSub(c.b, c.a)) + 1e-4f) << i;
            ASSERT_LT(distSqTrianglePoint(c.tri, r.point), 1e-8f) << i;
            const JxVector3 gap =
                vecSub(vecSub(tlAt(c.a, u, t), r.point), vecScale(r.normal, r.separation));
            ASSERT_LT(vecLength(gap), 1e-4f) << i;
            ASSERT_GE(r.separation * r.separation, distSqTriangleSegment(c.tri, s) - 1e-4f) << i;
        }
        const JxLine line{c.a, c.dir};
        JxContact l = contact_support::marked();
        const bool lineHit = contactTriangleLine(c.tri, line, &l, &t);
        ASSERT_EQ(lineHit, isHitTriangleLine(c.tri, line) && lineHit) << i;
        float tl = -7.0f;
        ASSERT_EQ(contactTriangleLine(c.tri, line, nullptr, &tl), lineHit) << i;
        ASSERT_EQ(tl, t) << i;
        if (!lineHit && t != 0.0f) {
            // Beside an edge or corner: the point on the line, the normal toward the triangle.
            ASSERT_LT(distSqLinePoint(line, l.point), 1e-6f) << i;
            ASSERT_LT(distSqTrianglePoint(c.tri, tlAt(l.point, l.normal, l.separation)), 1e-6f)
                << i;
        }
        const JxRay ray{c.a, c.dir};
        JxContact rr = contact_support::marked();
        const bool rayHit = contactTriangleRay(c.tri, ray, &rr, &t);
        if (rayHit) {
            ASSERT_TRUE(lineHit) << i;
            ASSERT_GE(t, 0.0f) << i;
            ASSERT_LT(rr.separation, 1e-6f) << i;
        }
    }
}

}  // namespace
