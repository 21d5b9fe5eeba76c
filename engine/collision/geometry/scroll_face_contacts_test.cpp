/*
 * Checks segment contacts against a quad and a rectangle, and sphere contacts against a quad,
 * mostly on one outline, x in 0..4 and z in 0..2. Tables of hand-worked rows pin the point,
 * normal, separation and distance for the face, edge and corner cases. A random run then compares
 * the quad with the rectangle, whose answers should differ only in the record of a segment
 * crossing the plane. Outputs are preset to recognisable values before a call, so a test can tell
 * a refused input, which writes nothing, from a miss that still fills the record.
 */
#include "engine/collision/geometry/scroll_face_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/contact_test_support.h"
#include "engine/collision/geometry/sphere_contacts.h"

namespace scroll_face_contacts_test {

using contact_support::expectVec;
using contact_support::kNaN;
using contact_support::marked;
using contact_support::pv;
using contact_support::sameRecord;

// The quad x in 0..4, z in 0..2 at y = 0, facing up: p0 the origin, p1 along z, p2 along x.
ScrQuad groundQuad() {
    ScrQuad q;
    // The corner order fixes the region codes: u1 runs along x with L1 = 4 and u2 along z with L2
    // = 2, so x < 0 gives 1, x > 4 gives 2, z < 0 gives 4 and z > 2 gives 8. Swapping p1 and p2
    // would exchange the two pairs.
    q.set(pv(0, 0, 0), pv(0, 0, 2), pv(4, 0, 0), pv(4, 0, 2), pv(0, 1, 0));
    return q;
}

// The same outline as a rectangle at height y.
ScrRectXZ groundRect(float y) {
    // Corners in the same order as the quad's, so a point gets the same region code from both
    // faces.
    return ScrRectXZ{{0, 0}, {0, 2}, {4, 0}, {4, 2}, y};
}

// The segment's point at `distance`, less the record's point, is the separation along the
// normal (the normal is the zero vector where they meet, and so is the separation).
float segmentGap(const JxLineSegment& s, float distance, const JxContact& r) {
    const JxVector3 S = vecAdd(s.p0, vecScale(vecNormalize(vecSub(s.p1, s.p0)), distance));
    return vecLength(vecSub(vecSub(S, r.point), vecScale(r.normal, r.separation)));
}

TEST(ScrollFaceContacts, QuadRecordFromCorners) {
    ScrQuad q;
    q.set(pv(1, 2, 3), pv(1, 2, 6), pv(5, 2, 3), pv(5, 2, 6), pv(0, 1, 0));
    expectVec(q.e1, 4, 0, 0, "e1 = p2 - p0");
    expectVec(q.e2, 0, 0, 3, "e2 = p1 - p0");
    EXPECT_FLOAT_EQ(q.L1, 4.0f);
    EXPECT_FLOAT_EQ(q.L2, 3.0f);
    expectVec(q.u1, 1, 0, 0, "u1");
    expectVec(q.u2, 0, 0, 1, "u2");
    // The constant is -(n . p0), here -(1 x 2), which makes the plane value 0 at the corners.
    EXPECT_FLOAT_EQ(q.plane.d, -2.0f);
    EXPECT_EQ(q.plane.y, 1.0f);
    expectVec(q.p3, 5, 2, 6, "p3");
    // A zero-length edge leaves non-finite unit directions.
    ScrQuad flat;
    flat.set(pv(1, 2, 3), pv(1, 2, 3), pv(5, 2, 3), pv(5, 2, 3), pv(0, 1, 0));
    EXPECT_EQ(flat.L2, 0.0f);
    // e2 is the zero vector, so each component of u2 is 0 / 0.
    EXPECT_FALSE(std::isfinite(flat.u2.x));
}

// [SECTION] Segments against the quad

struct FaceRow {
    // One expected answer, shared by the quad and rectangle tables. `hit` is compared with both
    // the return value and the record's flag, and `distance` is measured from the segment's p0.
    const char* what;
    JxLineSegment segment;
    bool hit;
    JxVector3 point;
    JxVector3 normal;
    float separation;
    float distance;
};

TEST(ScrollFaceContacts, SegmentQuadTable) {
    const float r3 = std::sqrt(3.0f);
    // Two rows depend on how the region is chosen. The segment lying in the plane gets a test
    // point far out along +x, hence code 2, and then meets edge p2-p3 at (4, 0, 1), 3 from its
    // start. The one above corner p3 has its foot at (5, 0, 3), code 10, and both edges are
    // nearest at p3 itself, so the record is the same whichever edge is kept.
    const FaceRow rows[] = {
        {"crossing inside: the crossing point", {pv(1, -1, 1), pv(1, 3, 1)}, true, pv(1, 0, 1), pv(0, 1, 0), -1.0f,
         1.0f},
        {"crossing beyond edge p0-p1", {pv(-0.5f, -1, 1), pv(-0.5f, 1, 1)}, false, pv(0, 0, 1), pv(-1, 0, 0), 0.5f,
         1.0f},
        {"crossing beyond edge p2-p3", {pv(4.25f, 1, 1), pv(4.25f, -1, 1)}, false, pv(4, 0, 1), pv(1, 0, 0), 0.25f,
         1.0f},
        {"crossing beyond edge p0-p2", {pv(2, 1, -0.5f), pv(2, -1, -0.5f)}, false, pv(2, 0, 0), pv(0, 0, -1), 0.5f,
         1.0f},
        {"crossing beyond edge p1-p3", {pv(3, 1, 2.5f), pv(3, -3, 2.5f)}, false, pv(3, 0, 2), pv(0, 0, 1), 0.5f, 1.0f},
        {"lying in the plane across edge p2-p3", {pv(1, 0, 1), pv(6, 0, 1)}, true, pv(4, 0, 1), pv(0, 0, 0), 0.0f,
         3.0f},
        {"above the inside, not reaching", {pv(1, 1, 1), pv(1, 3, 1)}, false, pv(1, 0, 1), pv(0, 1, 0), 1.0f, 0.0f},
        {"above beyond corner p3: the second edge on a tie", {pv(5, 1, 3), pv(5, 3, 3)}, false, pv(4, 0, 2),
         pv(1 / r3, 1 / r3, 1 / r3), r3, 0.0f},
        {"below beyond corner p0", {pv(-1, -2, -1), pv(-1, -1, -1)}, false, pv(0, 0, 0),
         pv(-1 / r3, -1 / r3, -1 / r3), r3, std::sqrt(1.0f)},
    };
    const ScrQuad quad = groundQuad();
    for (const FaceRow& row : rows) {
        SCOPED_TRACE(row.what);
        float distance = 99;
        JxContact r = marked();
        EXPECT_EQ(contactSegmentQuad(row.segment, quad, distance, r), row.hit);
        expectVec(r.point, row.point.x, row.point.y, row.point.z, "point");
        expectVec(r.normal, row.normal.x, row.normal.y, row.normal.z, "normal");
        EXPECT_NEAR(r.separation, row.separation, 1e-5f);
        EXPECT_NEAR(distance, row.distance, 1e-5f);
        EXPECT_EQ(r.travel, 0.0f);
        EXPECT_EQ(r.hit, row.hit ? 1 : 0);
        // The gap identity does not hold for a face crossing. In the first row the point at
        // `distance` is the record's own point, while normal times separation is (0, -1, 0), so
        // the gap would come out as 1.
        if (row.separation >= 0.0f) {
            EXPECT_LT(segmentGap(row.segment, distance, r), 1e-5f);
        }
    }
}

TEST(ScrollFaceContacts, SegmentRectTable) {
    // With the face at y = 1, the second row's ends are 0.5 above and 3.5 below. The upper end is
    // nearer, so the separation is -0.5 and the normal points down, toward the longer part. The
    // row beyond corner c3 is parallel to the face, so its p0 is used: the offset from (4, 1, 2)
    // to (5, 3, 3) is (1, 2, 1), of length sqrt(6).
    const FaceRow rows[] = {
        {"crossing inside: the nearer end's foot, the crossing's distance", {pv(1, 0, 1), pv(1, 4, 1)}, true,
         pv(1, 1, 1), pv(0, 1, 0), -1.0f, 1.0f},
        {"crossing inside from above", {pv(3, 1.5f, 1), pv(3, -2.5f, 1)}, true, pv(3, 1, 1), pv(0, -1, 0), -0.5f,
         0.5f},
        {"crossing beyond edge c0-c1", {pv(-0.5f, 0, 1), pv(-0.5f, 2, 1)}, false, pv(0, 1, 1), pv(-1, 0, 0), 0.5f,
         1.0f},
        {"above beyond corner c3", {pv(5, 3, 3), pv(6, 3, 3)}, false, pv(4, 1, 2),
         vecNormalize(pv(1, 2, 1)), std::sqrt(6.0f), 0.0f},
        {"above the inside", {pv(1, 3, 1), pv(1, 5, 1)}, false, pv(1, 1, 1), pv(0, 1, 0), 2.0f, 0.0f},
        {"ending on the face", {pv(2, 3, 1), pv(2, 1, 1)}, true, pv(2, 1, 1), pv(0, 1, 0), 0.0f, 2.0f},
    };
    const ScrRectXZ rect = groundRect(1.0f);
    for (const FaceRow& row : rows) {
        SCOPED_TRACE(row.what);
        float distance = 99;
        JxContact r = marked();
        EXPECT_EQ(contactSegmentRectXZ(row.segment, rect, distance, r), row.hit);
        expectVec(r.point, row.point.x, row.point.y, row.point.z, "point");
        expectVec(r.normal, row.normal.x, row.normal.y, row.normal.z, "normal");
        EXPECT_NEAR(r.separation, row.separation, 1e-5f);
        EXPECT_NEAR(distance, row.distance, 1e-5f);
        EXPECT_EQ(r.hit, row.hit ? 1 : 0);
    }
}

// A segment that does not cross the face's plane gets the same answer from the quad and from the
// rectangle of the same outline (the two differ only in how a crossing is reported); one that
// crosses gets the same result and distance.
TEST(ScrollFaceContacts, QuadAndRectangleAgree) {
    ScrQuad quad;
    // groundQuad's outline raised to y = 1, to coincide with groundRect(1). Both must change
    // together.
    quad.set(pv(0, 1, 0), pv(0, 1, 2), pv(4, 1, 0), pv(4, 1, 2), pv(0, 1, 0));
    const ScrRectXZ rect = groundRect(1.0f);
    // The fixed seed repeats the same generator sequence on each run, so the index printed with a
    // failure can be found again.
    std::mt19937 rng(213);
    std::uniform_real_distribution<float> u(-2.0f, 6.0f);
    int crossing = 0, apart = 0;
    for (int i = 0; i < 20000; ++i) {
        // x spans -2..6, y -1..3 and z -4..4, so the ends fall on both sides of the face's height
        // 1 and both inside and beyond its outline.
        const JxLineSegment s{pv(u(rng), u(rng) * 0.5f, u(rng) - 2.0f), pv(u(rng), u(rng) * 0.5f, u(rng) - 2.0f)};
        float dq = -1, dr = -1;
        JxContact rq = marked(), rr = marked();
        const bool hq = contactSegmentQuad(s, quad, dq, rq);
        const bool hr = contactSegmentRectXZ(s, rect, dr, rr);
        const float s0 = s.p0.y - 1.0f, s1 = s.p1.y - 1.0f;
        // Strict on both sides: a segment with an end exactly on the plane is not counted as
        // crossing, and its records are compared as well.
        const bool crosses = (s0 < 0 && s1 > 0) || (s0 > 0 && s1 < 0);
        EXPECT_EQ(hq, hr) << i;
        EXPECT_NEAR(dq, dr, 1e-4f) << i;
        if (crosses) {
            ++crossing;
            // Inside the outline the quad's record holds the crossing point and the rectangle's
            // the foot of the nearer end. For a slanted segment these are different points, so
            // only the result and distance are compared.
            continue;
        }
        ++apart;
        EXPECT_LT(contact_support::vecDistance(rq.point, rr.point), 1e-4f) << i;
        EXPECT_NEAR(rq.separation, rr.separation, 1e-4f) << i;
        EXPECT_EQ(rq.hit, rr.hit) << i;
        // Below kJxEpsilon an edge record keeps the raw difference as its normal instead of a unit
        // vector, so the identity is asked only of clearly separated pairs.
        if (rq.separation > 1e-3f) {
            EXPECT_LT(segmentGap(s, dq, rq), 1e-4f) << i;
        }
    }
    // Keeps the loop from passing on too few cases of either kind, for example after the ranges
    // above are changed.
    EXPECT_GT(crossing, 1000);
    EXPECT_GT(apart, 1000);
}

TEST(ScrollFaceContacts, ZeroLengthQuadEdgeAnswersNoContact) {
    // p1 = p0: the "quad" is the segment p0-p2. A segment crossing its plane 50 away from it
    // must not be taken for a face contact.
    ScrQuad flat;
    // u2 is NaN here, and a NaN beta fails both comparisons in sfRegion, so the crossing point (1,
    // 0, 50) would get code 0, inside. sfUsable has to refuse the quad before any region is
    // computed.
    flat.set(pv(0, 0, 0), pv(0, 0, 0), pv(4, 0, 0), pv(4, 0, 0), pv(0, 1, 0));
    float distance = 99;
    JxContact r = marked();
    EXPECT_FALSE(contactSegmentQuad(JxLineSegment{pv(1, -1, 50), pv(1, 1, 50)}, flat, distance, r));
    EXPECT_TRUE(sameRecord(r, marked()));
    EXPECT_EQ(distance, 99.0f);
    // No region code is negative, so -7 surviving the call proves that nothing was written.
    int region = -7;
    // The centre is 0.5 from the plane with radius 1, so only the refusal of the quad stops this
    // from being a face contact.
    EXPECT_FALSE(contactSphereQuad(JxSphere{1, 0.5f, 50, 1}, flat, r, region));
    EXPECT_TRUE(sameRecord(r, marked()));
    EXPECT_EQ(region, -7);
}

TEST(ScrollFaceContacts, NonFiniteSegmentWritesNothing) {
    float distance = 99;
    JxContact r = marked();
    EXPECT_FALSE(contactSegmentQuad(JxLineSegment{pv(kNaN, 0, 0), pv(1, 1, 1)}, groundQuad(), distance, r));
    EXPECT_FALSE(contactSegmentRectXZ(JxLineSegment{pv(0, 0, 0), pv(1, kNaN, 1)}, groundRect(0), distance, r));
    int region = -7;
    // The centre is finite and only the radius is NaN, which has its own check beside the
    // centre's.
    EXPECT_FALSE(contactSphereQuad(JxSphere{1, 0.5f, 1, kNaN}, groundQuad(), r, region));
    EXPECT_TRUE(sameRecord(r, marked()));
    EXPECT_EQ(distance, 99.0f);
    EXPECT_EQ(region, -7);
}

// [SECTION] Spheres against the quad

TEST(ScrollFaceContacts, SphereOverTheMiddle) {
    JxContact r = marked();
    int region = -7;
    // The centre's height h is 0.5, so the deepest point is the centre less n x 1, at y = -0.5,
    // and the separation is h - r = -0.5.
    EXPECT_TRUE(contactSphereQuad(JxSphere{2, 0.5f, 1, 1}, groundQuad(), r, region));
    EXPECT_EQ(region, 0);
    expectVec(r.point, 2, -0.5f, 1, "point");
    expectVec(r.normal, 0, -1, 0, "normal toward the face");
    EXPECT_FLOAT_EQ(r.separation, -0.5f);
    EXPECT_EQ(r.travel, 0.0f);
    EXPECT_EQ(r.hit, 1);
    // From below: the normal turns.
    EXPECT_TRUE(contactSphereQuad(JxSphere{2, -0.25f, 1, 1}, groundQuad(), r, region));
    expectVec(r.point, 2, 0.75f, 1, "point");
    expectVec(r.normal, 0, 1, 0, "normal");
    // With h = -0.25 the other branch applies: -r - h = -1 + 0.25.
    EXPECT_FLOAT_EQ(r.separation, -0.75f);
}

TEST(ScrollFaceContacts, SphereOutOfReachKeepsTheRegion) {
    JxContact r = marked();
    int region = -7;
    EXPECT_FALSE(contactSphereQuad(JxSphere{2, 2, 1, 1}, groundQuad(), r, region));
    // The region is assigned after the reach test, so a caller must not read it when the sphere
    // misses the plane, even though the record has been filled.
    EXPECT_EQ(region, -7);
    expectVec(r.point, 2, 1, 1, "point");
    expectVec(r.normal, 0, -1, 0, "normal");
    EXPECT_FLOAT_EQ(r.separation, 1.0f);
    EXPECT_EQ(r.hit, 0);
    // Exactly touching the plane is not reaching it.
    EXPECT_FALSE(contactSphereQuad(JxSphere{2, 1, 1, 1}, groundQuad(), r, region));
    EXPECT_EQ(region, -7);
}

TEST(ScrollFaceContacts, SphereBeyondAnEdgeOrACorner) {
    const ScrQuad quad = groundQuad();
    struct Row {
        const char* what;
        JxSphere sphere;
        int region;
        bool hit;
        float separation;
        JxVector3 feature;  // the nearest point of the edge or the corner
    };
    // The row beyond edge p0-p2 reaches the plane, since 0.6 < 1, and so gets region 4, but its
    // centre is sqrt(0.36 + 0.81), about 1.08, from the edge, so the result is a miss. The four
    // corner rows cover both ways of finding the corner two edges share: codes 5 and 6 take the
    // first edge's start, 9 and 10 its end.
    const Row rows[] = {
        {"beyond edge p0-p1", {-0.8f, 0.5f, 1, 1}, 1, true, std::sqrt(0.89f) - 1.0f, pv(0, 0, 1)},
        {"beyond edge p2-p3", {4.3f, -0.4f, 0.5f, 1}, 2, true, 0.5f - 1.0f, pv(4, 0, 0.5f)},
        {"beyond edge p0-p2", {1, 0.6f, -0.9f, 1}, 4, false, std::sqrt(1.17f) - 1.0f, pv(1, 0, 0)},
        {"beyond edge p1-p3", {3, 0.2f, 2.3f, 0.5f}, 8, true, std::sqrt(0.13f) - 0.5f, pv(3, 0, 2)},
        {"beyond corner p0", {-0.3f, 0.4f, -0.3f, 1}, 5, true, std::sqrt(0.34f) - 1.0f, pv(0, 0, 0)},
        {"beyond corner p2", {4.3f, 0.4f, -0.3f, 1}, 6, true, std::sqrt(0.34f) - 1.0f, pv(4, 0, 0)},
        {"beyond corner p1", {-0.3f, -0.4f, 2.3f, 1}, 9, true, std::sqrt(0.34f) - 1.0f, pv(0, 0, 2)},
        {"beyond corner p3", {4.3f, 0.4f, 2.3f, 1}, 10, true, std::sqrt(0.34f) - 1.0f, pv(4, 0, 2)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        JxContact r = marked();
        int region = -7;
        EXPECT_EQ(contactSphereQuad(row.sphere, quad, r, region), row.hit);
        // Checked for the missing row as well, because the region is written before the edge or
        // corner contact decides the result.
        EXPECT_EQ(region, row.region);
        EXPECT_NEAR(r.separation, row.separation, 1e-5f);
        EXPECT_EQ(r.hit, row.hit ? 1 : 0);
        // The record is the feature's: r from it toward the centre, the normal that way.
        const JxVector3 c = pv(row.sphere.x, row.sphere.y, row.sphere.z);
        const JxVector3 toward = vecNormalize(vecSub(c, row.feature));
        expectVec(r.normal, toward.x, toward.y, toward.z, "normal");
        // The point is r from the feature, not on the sphere. For corner p0 the centre is
        // sqrt(0.34), about 0.58, away, so with r = 1 the point lies past the centre.
        const JxVector3 p = vecAdd(row.feature, vecScale(toward, row.sphere.r));
        expectVec(r.point, p.x, p.y, p.z, "point");
    }
}

}  // namespace scroll_face_contacts_test
