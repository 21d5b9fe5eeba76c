/*
 * Checks the routines that find contacts between a plane and points, lines, rays, segments,
 * spheres, capsules and boxes. A case fills contact records with marked(), calls a routine and
 * compares foot, normal, separation and hit byte with values worked out by hand or with a related
 * routine's answer. Comparing a record with a fresh marked() shows that rejected input left it
 * alone. The general forms take a JxPlane, the XZ forms only its d, for the plane y + d = 0.
 * Spheres, capsules and boxes fill a pair of records, one for the shape and one for the plane.
 */
#include "engine/collision/geometry/plane_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/collision/geometry/contact_test_support.h"
#include "engine/collision/geometry/plane_cast.h"
#include "engine/core/matrix44.h"

namespace plane_contacts_test {

using contact_support::expectVec;
using contact_support::kNaN;
using contact_support::marked;
using contact_support::mirrorError;
using contact_support::pv;
using contact_support::sameRecord;
using contact_support::vecDistance;

// A point's signed distance is s = n.p + d, so against this plane it is simply the point's y. The
// tables below lean on that: a segment end at y = -1 has s = -1.
const JxPlane kGround{0, 1, 0, 0};
// A tilted plane: unit normal (0.6, 0.8, 0) through (0, 1, 0).
const JxPlane kTilted{0.6f, 0.8f, 0.0f, -0.8f};

// [SECTION] Points

TEST(PlaneContacts, PointOnThePlaneHitsFacingDown) {
    JxContact r = marked();
    EXPECT_TRUE(contactPlanePoint(kTilted, pv(0, 1, 0), &r));
    expectVec(r.point, 0, 1, 0, "point");
    expectVec(r.normal, -0.6f, -0.8f, 0, "normal: s = 0 is not above");
    EXPECT_EQ(r.separation, 0.0f);
    EXPECT_EQ(r.travel, 0.0f);
    EXPECT_EQ(r.hit, 1);
}

TEST(PlaneContacts, PointsOffThePlaneGetTheirFootAndSide) {
    struct Row {
        JxVector3 point;
        bool hit;
        JxVector3 foot;
        JxVector3 normal;
        // Unsigned for a point: 0.5 below the plane is stored as 0.5, and only the normal tells
        // the side. A hit within the tolerance is not rounded to 0 either, as the 0.0009 row
        // shows.
        float separation;
    };
    // Each point is its foot moved along the unit normal by a chosen s: 2, -0.5, 0.0009 and
    // 0.0011. The last two bracket the hit tolerance: 0.0009 away still counts as touching, 0.0011
    // does not.
    const Row rows[] = {
        {pv(0.6f * 2, 1 + 0.8f * 2, 3), false, pv(0, 1, 3), pv(0.6f, 0.8f, 0), 2.0f},
        {pv(-0.6f * 0.5f, 1 - 0.8f * 0.5f, 0), false, pv(0, 1, 0), pv(-0.6f, -0.8f, 0), 0.5f},
        {pv(0.6f * 0.0009f, 1 + 0.8f * 0.0009f, 0), true, pv(0, 1, 0), pv(0.6f, 0.8f, 0), 0.0009f},
        {pv(0.6f * 0.0011f, 1 + 0.8f * 0.0011f, 0), false, pv(0, 1, 0), pv(0.6f, 0.8f, 0), 0.0011f},
    };
    for (const Row& row : rows) {
        JxContact r = marked();
        EXPECT_EQ(contactPlanePoint(kTilted, row.point, &r), row.hit);
        expectVec(r.point, row.foot.x, row.foot.y, row.foot.z, "foot");
        expectVec(r.normal, row.normal.x, row.normal.y, row.normal.z, "normal");
        EXPECT_NEAR(r.separation, row.separation, 1e-6f);
        EXPECT_EQ(r.hit, row.hit ? 1 : 0);
        // The record is optional, and the answer must not depend on whether one is passed.
        EXPECT_EQ(contactPlanePoint(kTilted, row.point, nullptr), row.hit);
    }
}

TEST(PlaneContacts, HorizontalPlanePoint) {
    JxContact r = marked();
    // The plane y - 2 = 0; a point 3 above.
    EXPECT_FALSE(contactPlaneXZPoint(-2.0f, pv(1, 5, -4), &r));
    // The first argument is the plane's d, not its height: d = -2 puts the plane at y = 2. The
    // foot keeps x and z and takes y = -d, and the separation is 5 - 2 = 3.
    expectVec(r.point, 1, 2, -4, "foot");
    expectVec(r.normal, 0, 1, 0, "normal");
    EXPECT_FLOAT_EQ(r.separation, 3.0f);
    EXPECT_TRUE(contactPlaneXZPoint(-2.0f, pv(1, 2, -4), &r));
    expectVec(r.normal, 0, -1, 0, "normal on the plane");
    EXPECT_FALSE(contactPlaneXZPoint(-2.0f, pv(1, 1, 0), &r));
    expectVec(r.normal, 0, -1, 0, "normal below");
}

// [SECTION] Lines and rays

TEST(PlaneContacts, LineCrossingBehindItsOriginHits) {
    JxContact r = marked();
    float t = 99;
    // t = -(n.o + d) / (n.dir) = -3 / 1. A line runs both ways from its origin, so a negative
    // parameter is a valid crossing; a ray with its crossing behind it misses.
    EXPECT_TRUE(contactLinePlane(JxLine{pv(1, 3, 0), pv(0, 1, 0)}, kGround, &t, &r));
    EXPECT_FLOAT_EQ(t, -3.0f);
    expectVec(r.point, 1, 0, 0, "crossing");
    expectVec(r.normal, 0, 1, 0, "the plane's own normal");
    EXPECT_EQ(r.separation, 0.0f);
    EXPECT_FLOAT_EQ(r.travel, -3.0f);
    EXPECT_EQ(r.hit, 0);  // the hit byte stays 0: the result alone tells
}

// Without slope there is no crossing to solve for, so the origin's height decides: below the plane
// or within the tolerance above it is a hit, higher is a miss. A hit with t = 0 therefore does not
// prove that the line meets the plane.
TEST(PlaneContacts, ParallelLines) {
    JxContact r = marked();
    float t = 99;
    // Parallel and below the plane: kept as a hit with parameter and separation 0.
    EXPECT_TRUE(contactLinePlane(JxLine{pv(1, -4, 2), pv(1, 0, 0)}, kGround, &t, &r));
    EXPECT_EQ(t, 0.0f);
    // The origin comes back unprojected, 4 below the plane, although the separation says 0. The
    // miss further down reports the projected foot instead.
    expectVec(r.point, 1, -4, 2, "origin");
    EXPECT_EQ(r.separation, 0.0f);
    EXPECT_EQ(r.hit, 0);
    // Within the tolerance above: still a hit.
    EXPECT_TRUE(contactLinePlane(JxLine{pv(0, 0.0009f, 0), pv(0, 0, 1)}, kGround, &t, &r));
    // Above: the origin's foot and its height, no hit.
    r = marked();
    EXPECT_FALSE(contactLinePlane(JxLine{pv(1, 2, 2), pv(0, 0, 1)}, kGround, &t, &r));
    expectVec(r.point, 1, 0, 2, "foot");
    expectVec(r.normal, 0, 1, 0, "normal");
    EXPECT_FLOAT_EQ(r.separation, 2.0f);
    EXPECT_EQ(r.travel, 0.0f);
}

TEST(PlaneContacts, Rays) {
    struct Row {
        JxRay ray;
        bool hit;
        float t;
        JxVector3 point;
        float separation;
    };
    // Row one closes a height of 4 at 0.8 per unit, so t = 4 / 0.8 = 5 and z moves 5 * 0.6 = 3.
    // Row two would cross at t = -5, behind the origin, so it misses and reports the origin's foot
    // and height. Row four climbs 0.0005 per unit and would meet the plane at t = 6000, yet counts
    // as parallel; unlike a line, a parallel ray below the plane misses.
    const Row rows[] = {
        {{pv(0, 4, 0), pv(0, -0.8f, 0.6f)}, true, 5.0f, pv(0, 0, 3), 0.0f},  // ahead
        {{pv(0, 4, 0), pv(0, 0.8f, 0.6f)}, false, 0.0f, pv(0, 0, 0), 4.0f},  // pointing away
        {{pv(2, 0, 1), pv(1, 0, 0)}, true, 0.0f, pv(2, 0, 1), 0.0f},          // lying in the plane
        {{pv(2, -3, 1), pv(1, 0.0005f, 0)}, false, 0.0f, pv(2, 0, 1), 3.0f},  // parallel below
    };
    for (const Row& row : rows) {
        JxContact r = marked();
        float t = 99;
        EXPECT_EQ(contactRayPlane(row.ray, kGround, &t, &r), row.hit);
        EXPECT_NEAR(t, row.t, 1e-5f);
        expectVec(r.point, row.point.x, row.point.y, row.point.z, "point");
        // The normal is not turned toward the ray's side: it stays +Y even for the origin 3 below
        // the plane, whose separation is a positive 3.
        expectVec(r.normal, 0, 1, 0, "normal");
        EXPECT_NEAR(r.separation, row.separation, 1e-5f);
        EXPECT_NEAR(r.travel, row.t, 1e-5f);
        EXPECT_EQ(r.hit, 0);
        EXPECT_EQ(contactRayPlane(row.ray, kGround, nullptr, nullptr), row.hit);
    }
}

// [SECTION] Segments

struct SegmentRow {
    const char* what;
    JxLineSegment segment;
    // Passed as the routine's last argument. On a straddle, true asks for the crossing point and
    // its distance, false for the nearer end's foot. Rows that lie wholly on one side report the
    // nearer end's foot with either value.
    bool crossing;
    bool hit;
    JxVector3 point;
    // When apart, it points from the plane to the segment's side. On a straddle it points to the
    // side of the farther end, so moving the segment by |separation| along it brings the nearer
    // end back to the plane.
    JxVector3 normal;
    // Taken from the nearer end: positive when apart, negative on a straddle, even if the reported
    // point is the crossing.
    float separation;
    // Length along the segment from p0 to the place that answered, not a distance to the plane.
    float distance;
};

TEST(PlaneContacts, SegmentTable) {
    // In the slanted row, heights -1 and 3 cross at a quarter of the length 5, giving distance
    // 1.25 and x = 0.75. In the even row both ends are 2 away and the tie goes to the end below,
    // p1, at distance 4.
    const SegmentRow rows[] = {
        {"crossing, nearer end answers", {pv(0, -1, 0), pv(0, 3, 0)}, false, true, pv(0, 0, 0), pv(0, 1, 0), -1.0f,
         0.0f},
        {"crossing, crossing point", {pv(0, -1, 0), pv(0, 3, 0)}, true, true, pv(0, 0, 0), pv(0, 1, 0), -1.0f, 1.0f},
        {"crossing slanted, crossing point", {pv(0, -1, 0), pv(3, 3, 0)}, true, true, pv(0.75f, 0, 0), pv(0, 1, 0),
         -1.0f, 1.25f},
        {"crossing from above, nearer end p1", {pv(2, 3, 0), pv(2, -1, 0)}, false, true, pv(2, 0, 0), pv(0, 1, 0),
         -1.0f, 4.0f},
        {"crossing mostly below", {pv(0, 1, 0), pv(0, -3, 0)}, false, true, pv(0, 0, 0), pv(0, -1, 0), -1.0f, 0.0f},
        {"even crossing: the end below", {pv(0, 2, 0), pv(0, -2, 0)}, false, true, pv(0, 0, 0), pv(0, 1, 0), -2.0f,
         4.0f},
        {"both above", {pv(0, 1, 0), pv(0, 2, 0)}, false, false, pv(0, 0, 0), pv(0, 1, 0), 1.0f, 0.0f},
        {"both above, p1 nearer", {pv(0, 2, 0), pv(0, 1, 0)}, true, false, pv(0, 0, 0), pv(0, 1, 0), 1.0f, 1.0f},
        {"both below", {pv(0, -5, 0), pv(0, -2, 0)}, true, false, pv(0, 0, 0), pv(0, -1, 0), 2.0f, 3.0f},
        {"end on the plane", {pv(0, 0, 0), pv(0, 2, 0)}, false, true, pv(0, 0, 0), pv(0, 1, 0), 0.0f, 0.0f},
        {"lying in the plane", {pv(0, 0, 0), pv(4, 0.001f, 0)}, false, true, pv(0, 0, 0), pv(0, 1, 0), 0.0f, 0.0f},
        {"parallel below", {pv(0, -2, 0), pv(4, -2, 0)}, true, false, pv(0, 0, 0), pv(0, -1, 0), 2.0f, 0.0f},
        {"zero length above", {pv(1, 2, 0), pv(1, 2, 0)}, true, false, pv(1, 0, 0), pv(0, 1, 0), 2.0f, 0.0f},
        {"zero length on", {pv(1, 0, 0), pv(1, 0, 0)}, false, true, pv(1, 0, 0), pv(0, 1, 0), 0.0f, 0.0f},
    };
    for (const SegmentRow& row : rows) {
        SCOPED_TRACE(row.what);
        float s0 = 99, s1 = 99, distance = 99;
        JxContact r = marked();
        EXPECT_EQ(contactPlaneSegment(kGround, row.segment, &s0, &s1, &r, &distance, row.crossing), row.hit);
        // The ends' signed distances are written on hits and misses alike. With kGround they equal
        // the y values exactly, so no tolerance is needed.
        EXPECT_EQ(s0, row.segment.p0.y);
        EXPECT_EQ(s1, row.segment.p1.y);
        expectVec(r.point, row.point.x, row.point.y, row.point.z, "point");
        expectVec(r.normal, row.normal.x, row.normal.y, row.normal.z, "normal");
        EXPECT_NEAR(r.separation, row.separation, 1e-6f);
        EXPECT_NEAR(distance, row.distance, 1e-5f);
        // How far along the segment the answer lies goes to the separate distance output; travel
        // stays 0, unlike for lines and rays.
        EXPECT_EQ(r.travel, 0.0f);
        EXPECT_EQ(r.hit, row.hit ? 1 : 0);
        // Null outputs change nothing.
        EXPECT_EQ(contactPlaneSegment(kGround, row.segment, &s0, &s1, nullptr, nullptr, row.crossing), row.hit);
    }
}

TEST(PlaneContacts, HorizontalPlaneSegment) {
    // The plane y - 1 = 0.
    const SegmentRow rows[] = {
        {"2 below, parallel: the normal stays +Y", {pv(0, -1, 0), pv(5, -1, 0)}, false, false, pv(0, 1, 0),
         pv(0, 1, 0), 2.0f, 0.0f},
        {"parallel by the raw height change", {pv(0, 1.0009f, 0), pv(500, 1.0f, 0)}, false, true, pv(0, 1.0009f, 0),
         pv(0, 1, 0), 0.0f, 0.0f},
        {"a long slope is not parallel", {pv(0, 1.5f, 0), pv(500, 1.498f, 0)}, false, false, pv(500, 1, 0),
         pv(0, 1, 0), 0.498f, 500.0f},
        {"crossing: nearer end", {pv(0, 0, 0), pv(0, 4, 0)}, false, true, pv(0, 1, 0), pv(0, 1, 0), -1.0f, 0.0f},
        {"reaching from below", {pv(0, -3, 0), pv(0, 1, 0)}, false, true, pv(0, 1, 0), pv(0, 1, 0), -4.0f, 4.0f},
        {"short from below", {pv(0, -3, 0), pv(0, -1, 0)}, false, false, pv(0, 1, 0), pv(0, -1, 0), 2.0f, 2.0f},
    };
    for (const SegmentRow& row : rows) {
        SCOPED_TRACE(row.what);
        // contactSegmentPlaneXZ has no crossing switch, so the rows leave that column false and
        // the loop does not read it.
        float distance = 99;
        JxContact r = marked();
        EXPECT_EQ(contactSegmentPlaneXZ(row.segment, -1.0f, &distance, &r), row.hit);
        expectVec(r.point, row.point.x, row.point.y, row.point.z, "point", 1e-4f);
        expectVec(r.normal, row.normal.x, row.normal.y, row.normal.z, "normal");
        EXPECT_NEAR(r.separation, row.separation, 1e-4f);
        // Floats near 500 are about 3e-5 apart, so the long rows need a wider margin than the 1e-5
        // used for the general form.
        EXPECT_NEAR(distance, row.distance, 1e-3f);
        EXPECT_EQ(r.hit, row.hit ? 1 : 0);
        EXPECT_EQ(contactSegmentPlaneXZ(row.segment, -1.0f, nullptr, nullptr), row.hit);
    }
}

TEST(PlaneContacts, NonFiniteSegmentWritesNothing) {
    float s0 = 99, s1 = 99, distance = 99;
    JxContact r = marked();
    // The NaN sits in x while the heights 0.5 and -1 alone would straddle the plane, so ignoring x
    // would give a hit. Only the record and distance are checked as untouched; s0 and s1 are not.
    EXPECT_FALSE(contactPlaneSegment(kGround, JxLineSegment{pv(kNaN, 0.5f, 0), pv(10, -1, 0)}, &s0, &s1, &r,
                                     &distance, true));
    EXPECT_TRUE(sameRecord(r, marked()));
    EXPECT_EQ(distance, 99.0f);
    EXPECT_FALSE(contactSegmentPlaneXZ(JxLineSegment{pv(0, kNaN, 0), pv(0, 1, 0)}, 0.0f, &distance, &r));
    EXPECT_TRUE(sameRecord(r, marked()));
}

// [SECTION] Spheres and capsules

TEST(PlaneContacts, SphereRows) {
    JxContact s = marked(), p = marked();
    // Centre on the plane: the sphere's normal +n, the plane's -n.
    EXPECT_TRUE(contactSpherePlane(JxSphere{0, 1, 0, 0.5f}, kTilted, &s, &p));
    // The sphere's normal faces the plane from its own side, and s = 0 counts as below, hence +n.
    // Its point is the centre plus radius times normal: (0, 1) + 0.5 * (0.6, 0.8) = (0.3, 1.4).
    expectVec(s.normal, 0.6f, 0.8f, 0, "sphere normal");
    expectVec(s.point, 0.3f, 1 + 0.4f, 0, "sphere point");
    expectVec(p.normal, -0.6f, -0.8f, 0, "plane normal");
    expectVec(p.point, 0, 1, 0, "plane point");
    EXPECT_FLOAT_EQ(s.separation, -0.5f);
    EXPECT_LT(mirrorError(s, p), 1e-5f);
    // Touching exactly is no hit.
    EXPECT_FALSE(contactSpherePlane(JxSphere{0, 2, 0, 2}, kGround, &s, &p));
    // 2 - 2 = 0 is not below zero: solid shapes need a real overlap and get no tolerance, unlike
    // points. Both the miss and the hit fill the records.
    EXPECT_EQ(s.separation, 0.0f);
    EXPECT_EQ(s.hit, 0);
    expectVec(s.point, 0, 0, 0, "touch point");
    expectVec(s.normal, 0, -1, 0, "toward the plane");
    // Above, overlapping.
    EXPECT_TRUE(contactSpherePlane(JxSphere{0, 0.5f, 3, 1}, kGround, &s, &p));
    expectVec(s.point, 0, -0.5f, 3, "deepest point");
    expectVec(p.point, 0, 0, 3, "the centre's foot");
    expectVec(p.normal, 0, 1, 0, "plane normal");
    EXPECT_FLOAT_EQ(p.separation, -0.5f);
    EXPECT_EQ(p.hit, 1);
    // The horizontal plane's form answers the same records.
    JxContact s2 = marked(), p2 = marked();
    // Against y = 0.25 the centres lie at s = 0.25, -0.5, -0.25 and 6.75, which covers overlap
    // from above, overlap from below and a miss.
    for (const JxSphere& sphere : {JxSphere{0, 0.5f, 3, 1}, JxSphere{2, -0.25f, 1, 1}, JxSphere{2, 0, 1, 1},
                                   JxSphere{0, 7, 0, 1}}) {
        const bool a = contactSpherePlane(sphere, JxPlane{0, 1, 0, -0.25f}, &s, &p);
        EXPECT_EQ(contactSpherePlaneXZ(sphere, -0.25f, &s2, &p2), a);
        EXPECT_TRUE(sameRecord(s, s2));
        EXPECT_TRUE(sameRecord(p, p2));
    }
}

TEST(PlaneContacts, CapsuleStandingOnThePlane) {
    JxContact c = marked(), p = marked();
    EXPECT_TRUE(contactCapsulePlane(JxCapsule{pv(1, 0.5f, 2), pv(1, 3, 2), 1.0f, {}}, kGround, &c, &p));
    // The end nearer to the plane decides: 0.5 at the lower end less the radius 1 gives -0.5. The
    // upper end at 3 plays no part.
    EXPECT_FLOAT_EQ(c.separation, -0.5f);
    expectVec(c.point, 1, -0.5f, 2, "1 below the lower end");
    expectVec(c.normal, 0, -1, 0, "toward the plane");
    expectVec(p.point, 1, 0, 2, "the lower end's foot");
    expectVec(p.normal, 0, 1, 0, "toward the capsule");
    EXPECT_EQ(c.hit, 1);
    EXPECT_LT(mirrorError(c, p), 1e-5f);
}

TEST(PlaneContacts, CapsuleRows) {
    struct Row {
        const char* what;
        JxCapsule capsule;
        bool hit;
        JxVector3 point;   // the capsule's
        JxVector3 normal;  // the capsule's
        float separation;
    };
    // Separation is the core segment's less the radius. Crossing with the nearer end at s = -1
    // gives -1 - 0.5 = -1.5; wholly below with the nearer end at -3 gives 3 - 1 = 2. A capsule
    // lying in the plane gets normal -Y, while a sphere centred on a plane gets +n.
    const Row rows[] = {
        {"apart", {pv(0, 2, 0), pv(0, 5, 0), 0.5f, {}}, false, pv(0, 1.5f, 0), pv(0, -1, 0), 1.5f},
        {"exactly touching", {pv(0, 2, 0), pv(0, 5, 0), 2.0f, {}}, false, pv(0, 0, 0), pv(0, -1, 0), 0.0f},
        {"crossing, lower end nearer", {pv(0, -1, 0), pv(0, 3, 0), 0.5f, {}}, true, pv(0, -1.5f, 0), pv(0, -1, 0),
         -1.5f},
        {"crossing, mostly below", {pv(4, 1, 0), pv(4, -3, 0), 0.5f, {}}, true, pv(4, 1.5f, 0), pv(0, 1, 0), -1.5f},
        {"lying in the plane", {pv(0, 0, 0), pv(3, 0, 0), 0.25f, {}}, true, pv(0, -0.25f, 0), pv(0, -1, 0), -0.25f},
        {"below, apart", {pv(0, -4, 0), pv(2, -3, 0), 1.0f, {}}, false, pv(2, -2, 0), pv(0, 1, 0), 2.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        JxContact c = marked(), p = marked();
        EXPECT_EQ(contactCapsulePlane(row.capsule, kGround, &c, &p), row.hit);
        expectVec(c.point, row.point.x, row.point.y, row.point.z, "point");
        expectVec(c.normal, row.normal.x, row.normal.y, row.normal.z, "normal");
        EXPECT_NEAR(c.separation, row.separation, 1e-6f);
        EXPECT_EQ(c.hit, row.hit ? 1 : 0);
        EXPECT_LT(mirrorError(c, p), 1e-5f);
        EXPECT_EQ(contactCapsulePlane(row.capsule, kGround, nullptr, nullptr), row.hit);
    }
}

TEST(PlaneContacts, ZeroLengthCapsuleIsItsSphere) {
    // The ends are 1e-4 apart, short enough to count as one point, and p0 alone becomes the
    // sphere's centre, since the records must match exactly. With x = 1, s = 0.8y - 0.2, so the
    // heights give -0.2, 0.12, 1.4, -0.76 and 2.2 against radius 0.5: overlaps and misses on both
    // sides.
    for (const float y : {0.0f, 0.4f, 2.0f, -0.7f, 3.0f}) {
        const JxCapsule capsule{pv(1, y, 2), pv(1, y + 1e-4f, 2), 0.5f, {}};
        JxContact c = marked(), p = marked(), s = marked(), q = marked();
        const bool a = contactCapsulePlane(capsule, kTilted, &c, &p);
        EXPECT_EQ(contactSpherePlane(JxSphere{1, y, 2, 0.5f}, kTilted, &s, &q), a);
        EXPECT_TRUE(sameRecord(c, s));
        EXPECT_TRUE(sameRecord(p, q));
    }
}

// [SECTION] Boxes

struct BoxRow {
    const char* what;
    JxAABB box;
    JxPlane plane;
    bool hit;
    JxVector3 boxPoint;
    JxVector3 boxNormal;
    float separation;
};

// Two opposite corners settle a box: the one farthest along the normal and the one farthest
// against it, with the minimum side taken where a component is 0. A straddle is answered from the
// corner nearer to the plane, a tie from the bottom. For the unit box and kTilted the corners are
// (1, 1, 0) with s = 0.6 and (0, 0, 0) with s = -0.8, so the top answers with -0.6.
TEST(BoxPlaneContacts, AxisAlignedTable) {
    const BoxRow rows[] = {
        {"resting on the plane", {pv(0, 0, 0), pv(1, 2, 1)}, kGround, false, pv(0, 0, 0), pv(0, -1, 0), 0.0f},
        {"top face in the plane from below", {pv(0, -2, 0), pv(1, 0, 1)}, kGround, false, pv(0, 0, 0), pv(0, 1, 0),
         0.0f},
        {"even straddle: from the bottom", {pv(0, -1, 0), pv(1, 1, 1)}, kGround, true, pv(0, -1, 0), pv(0, -1, 0),
         -1.0f},
        {"1 above and 3 below", {pv(0, -3, 0), pv(1, 1, 1)}, kGround, true, pv(0, 1, 0), pv(0, 1, 0), -1.0f},
        {"3 above and 1 below", {pv(0, -1, 0), pv(1, 3, 1)}, kGround, true, pv(0, -1, 0), pv(0, -1, 0), -1.0f},
        {"wholly above", {pv(0, 2, 0), pv(1, 3, 1)}, kGround, false, pv(0, 2, 0), pv(0, -1, 0), 2.0f},
        {"wholly below", {pv(0, -3, 0), pv(1, -2, 1)}, kGround, false, pv(0, -2, 0), pv(0, 1, 0), 2.0f},
        {"a tilted plane picks corners by the normal's signs", {pv(0, 0, 0), pv(1, 1, 1)}, kTilted, true, pv(1, 1, 0),
         pv(0.6f, 0.8f, 0), -0.6f},
        {"tilted, mostly above", {pv(0, 0.5f, 0), pv(2, 2, 1)}, kTilted, true, pv(0, 0.5f, 0), pv(-0.6f, -0.8f, 0),
         -0.4f},
    };
    for (const BoxRow& row : rows) {
        SCOPED_TRACE(row.what);
        JxContact b = marked(), p = marked();
        EXPECT_EQ(contactAABBPlane(row.box, row.plane, &b, &p), row.hit);
        expectVec(b.point, row.boxPoint.x, row.boxPoint.y, row.boxPoint.z, "box point");
        expectVec(b.normal, row.boxNormal.x, row.boxNormal.y, row.boxNormal.z, "box normal");
        EXPECT_NEAR(b.separation, row.separation, 1e-6f);
        EXPECT_EQ(b.hit, row.hit ? 1 : 0);
        EXPECT_EQ(b.travel, 0.0f);
        EXPECT_LT(mirrorError(b, p), 1e-5f);
        EXPECT_EQ(contactAABBPlane(row.box, row.plane, nullptr, nullptr), row.hit);
    }
}

TEST(BoxPlaneContacts, SkippingTheStraddleTestAnswersByTheSides) {
    JxContact b = marked(), p = marked();
    // The last argument leaves out the straddle case. The top corner has s = 1, so the box is
    // treated as lying above and the bottom corner's signed -3 is reported without a hit. By
    // default the same box hits with -1 from the top corner, so a caller passing true has to read
    // the sign of the separation.
    EXPECT_FALSE(contactAABBPlane(JxAABB{pv(0, -3, 0), pv(1, 1, 1)}, kGround, &b, &p, true));
    expectVec(b.point, 0, -3, 0, "the bottom corner, sP > 0");
    expectVec(b.normal, 0, -1, 0, "normal");
    EXPECT_FLOAT_EQ(b.separation, -3.0f);
    EXPECT_EQ(b.hit, 0);
    EXPECT_EQ(p.hit, 0);
}

TEST(BoxPlaneContacts, HorizontalPlaneKeepsTheMinimumXZ) {
    JxContact b = marked(), p = marked();
    // The plane is y = 1, so bottom and top lie at s = -1 and 1: an even straddle, which goes to
    // the bottom corner.
    EXPECT_TRUE(contactAABBPlaneXZ(JxAABB{pv(0, 0, 0), pv(2, 2, 2)}, -1.0f, &b, &p));
    expectVec(b.point, 0, 0, 0, "box point");
    expectVec(b.normal, 0, -1, 0, "box normal");
    EXPECT_FLOAT_EQ(b.separation, -1.0f);
    expectVec(p.point, 0, 1, 0, "plane point");
    expectVec(p.normal, 0, 1, 0, "plane normal");
    EXPECT_EQ(p.hit, 1);
    // Mostly below: answered from the top corner at the minimum x and z.
    EXPECT_TRUE(contactAABBPlaneXZ(JxAABB{pv(3, -2, 4), pv(5, 1.5f, 6)}, -1.0f, &b, &p));
    expectVec(b.point, 3, 1.5f, 4, "top corner");
    expectVec(b.normal, 0, 1, 0, "box normal");
    EXPECT_FLOAT_EQ(b.separation, -0.5f);
}

// Builds an unrotated box spanning c - e to c + e, so the extent is a half size. The translation
// goes in row 3 of the frame, which is the row-vector layout.
JxOBB identityBox(const JxVector3& c, const JxVector3& e) {
    JxOBB box{};
    box.frame = JxMatrix44::identity();
    box.frame.m[3][0] = c.x;
    box.frame.m[3][1] = c.y;
    box.frame.m[3][2] = c.z;
    box.extent = e;
    return box;
}

TEST(BoxPlaneContacts, IdentityOrientedBoxMatchesTheAxisAlignedOne) {
    // The fixed seed makes failures repeatable with a given standard library; how the
    // distributions map the engine's output may differ between libraries.
    std::mt19937 rng(8531);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    std::uniform_int_distribution<int> zeroed(0, 7);
    for (int i = 0; i < 2000; ++i) {
        const JxVector3 c = pv(u(rng), u(rng), u(rng));
        const JxVector3 e = pv(std::fabs(u(rng)) * 0.5f, std::fabs(u(rng)) * 0.5f, std::fabs(u(rng)) * 0.5f);
        JxVector3 n = pv(u(rng), u(rng), u(rng));
        // Normals with zero components take the minimum side in both routines.
        const int z = zeroed(rng);
        if (z & 1) n.x = 0;
        if (z & 2) n.y = 0;
        // Values 1 and 5 clear x, 2 clears y, 7 clears x and y, and 6 clears y and z. Value 3
        // clears the whole normal, which the next line then replaces.
        if (z == 3 || z == 6) n.z = 0;
        // Must come before vecNormalize: a zero vector has no direction, and a very short one
        // would magnify rounding.
        if (vecLength(n) < 0.1f) n = pv(0, 0, 1);
        n = vecNormalize(n);
        const JxPlane plane{n.x, n.y, n.z, u(rng)};
        JxContact a = marked(), ap = marked(), o = marked(), op = marked();
        const bool hitA = contactAABBPlane(JxAABB{vecSub(c, e), vecAdd(c, e)}, plane, &a, &ap);
        EXPECT_EQ(contactOBBPlane(identityBox(c, e), plane, &o, &op), hitA);
        EXPECT_LT(vecDistance(a.point, o.point), 1e-5f);
        EXPECT_LT(vecDistance(ap.point, op.point), 1e-5f);
        // Zero tolerance: both routines must pick the same side and pass the plane's normal
        // through unchanged. Points and separations get some slack because the oriented box is
        // carried through its frame.
        expectVec(o.normal, a.normal.x, a.normal.y, a.normal.z, "normal", 0.0f);
        EXPECT_NEAR(a.separation, o.separation, 1e-5f);
        EXPECT_EQ(a.hit, o.hit);
        EXPECT_LT(mirrorError(o, op), 1e-4f);
    }
}

TEST(BoxPlaneContacts, RotatedOrientedBoxOnTheGround) {
    // A unit cube turned 45 degrees about Z, standing on an edge 0.2 below the plane y = 0.
    JxMatrix44 frame;
    // With half extents of 1, the lower edge of the turned cube lies sqrt(2) below the centre. A
    // centre at sqrt(2) - 0.2 therefore puts that edge at y = -0.2, directly under the centre at x
    // = 0.
    setRotationXYZ(frame, pv(0, 0, 0.78539816f), pv(0, std::sqrt(2.0f) - 0.2f, 0));
    JxOBB box{frame, pv(1, 1, 1)};
    JxContact b = marked(), p = marked();
    EXPECT_TRUE(contactOBBPlane(box, kGround, &b, &p));
    EXPECT_NEAR(b.separation, -0.2f, 1e-5f);
    EXPECT_NEAR(b.point.y, -0.2f, 1e-5f);
    EXPECT_NEAR(b.point.x, 0.0f, 1e-5f);
    EXPECT_NEAR(b.point.z, -1.0f, 1e-5f);  // the minimum side where the local direction is 0
    expectVec(b.normal, 0, -1, 0, "box normal");
    EXPECT_LT(mirrorError(b, p), 1e-5f);
    // The horizontal plane's form agrees.
    JxContact b2 = marked(), p2 = marked();
    EXPECT_TRUE(contactOBBPlaneXZ(box, 0.0f, &b2, &p2));
    EXPECT_TRUE(sameRecord(b, b2));
    EXPECT_TRUE(sameRecord(p, p2));
}

TEST(BoxPlaneContacts, SingularPlacementUsesTheIdentity) {
    // Row 0 of the placement is zero: the box is flat, its inverse is taken as the identity.
    JxOBB box = identityBox(pv(0, 0, 0), pv(1, 1, 1));
    // This was the only nonzero entry of row 0, so local x no longer moves a corner and the matrix
    // cannot be inverted.
    box.frame.m[0][0] = 0;
    JxContact b = marked(), p = marked();
    EXPECT_TRUE(contactOBBPlane(box, JxPlane{0.6f, 0.8f, 0, 0}, &b, &p));
    // Corners (+1, +1, -1) and (-1, -1, -1) carried by the flat frame: (0, 1, -1) and
    // (0, -1, -1), 0.8 on either side: an even straddle, answered from the bottom.
    expectVec(b.point, 0, -1, -1, "bottom corner");
    // Both corners are 0.8 from the plane, and the tie goes to the bottom as for axis-aligned
    // boxes.
    expectVec(b.normal, -0.6f, -0.8f, 0, "box normal");
    EXPECT_NEAR(b.separation, -0.8f, 1e-6f);
    EXPECT_EQ(b.hit, 1);
}

TEST(BoxPlaneContacts, ZeroNormalTakesTheAllPositiveCorner) {
    // A plane record without a normal: both directions are replaced by (1, 1, 1), so both
    // corners are the (+e, +e, +e) one, s = d on both.
    const JxOBB box = identityBox(pv(1, 2, 3), pv(0.5f, 1, 2));
    JxContact b = marked(), p = marked();
    EXPECT_FALSE(contactOBBPlane(box, JxPlane{0, 0, 0, 0.25f}, &b, &p));
    expectVec(b.point, 1.5f, 3, 5, "corner");
    EXPECT_FLOAT_EQ(b.separation, 0.25f);
    expectVec(b.normal, 0, 0, 0, "normal");
    EXPECT_EQ(b.hit, 0);
}

TEST(BoxPlaneContacts, NonFinitePlacementWritesNothing) {
    // Words 0 to 15 walk the frame row by row, its fourth column included, and 16 to 18 are the
    // extent's x, y and z. Without the NaN the box would span y = -0.5 to 1.5 and hit, so a false
    // result comes from the rejection alone.
    for (int word = 0; word < 20; ++word) {
        JxOBB box = identityBox(pv(0, 0.5f, 0), pv(1, 1, 1));
        (word < 16 ? box.frame.m[word / 4][word % 4] : (&box.extent.x)[word - 16]) = kNaN;
        if (word == 19) continue;  // the extent's fourth word is not read
        JxContact b = marked(), p = marked();
        EXPECT_FALSE(contactOBBPlane(box, kGround, &b, &p)) << word;
        EXPECT_FALSE(contactOBBPlaneXZ(box, 0.0f, &b, &p)) << word;
        EXPECT_TRUE(sameRecord(b, marked()));
        EXPECT_TRUE(sameRecord(p, marked()));
    }
}

}  // namespace plane_contacts_test
