/*
 * Checks the capsule contact routines against points, lines, rays, segments, spheres and other
 * capsules. Most cases compare hand-worked contacts with the routine's record: a surface point, a
 * normal, a separation equal to the axis distance less the radii, and the travel and hit fields.
 * Records start as marked() and parameters as 99, so a field that a routine leaves alone can be
 * told from one it writes. A random table then holds nearly zero-length capsules to the sphere
 * routines' results, and the last test feeds NaN through each query.
 */
#include "engine/collision/geometry/capsule_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/collision/geometry/contact_test_support.h"
#include "engine/collision/geometry/sphere_contacts.h"

namespace capsule_contacts_test {

using contact_support::expectVec;
using contact_support::kNaN;
using contact_support::marked;
using contact_support::mirrorError;
using contact_support::pv;
using contact_support::sameRecord;

JxCapsule cap(const JxVector3& p0, const JxVector3& p1, float r) { return JxCapsule{p0, p1, r, {}}; }

// [SECTION] Points

TEST(CapsuleContacts, PointOnTheAxisTakesTheReferenceDirection) {
    // With the point on the axis there is no offset to normalise, so each row states the fallback
    // normal expected for its axis direction.
    struct Row {
        const char* what;
        JxCapsule capsule;
        JxVector3 point;
        JxVector3 normal;
    };
    // X less its part along the diagonal (h, h, 0) is (0.5, -0.5, 0), which normalises to (h, -h,
    // 0).
    const float h = std::sqrt(0.5f);
    // In the last row the squared offset is 0.02 * 0.02 = 0.0004, below 0.001, so the normal is
    // the reference X and not the true offset direction Z.
    const Row rows[] = {
        {"axis along X: Y stands in", cap(pv(-2, 0, 0), pv(2, 0, 0), 0.5f), pv(1, 0, 0), pv(0, 1, 0)},
        {"axis along Y: X", cap(pv(0, 0, 0), pv(0, 3, 0), 0.5f), pv(0, 1, 0), pv(1, 0, 0)},
        {"diagonal axis: X without its part along it", cap(pv(0, 0, 0), pv(2, 2, 0), 0.5f), pv(1, 1, 0),
         pv(h, -h, 0)},
        {"within sqrt(0.001) of the axis", cap(pv(0, 0, 0), pv(0, 3, 0), 0.5f), pv(0, 1, 0.02f), pv(1, 0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        JxContact r = marked();
        EXPECT_TRUE(contactCapsulePoint(row.capsule, row.point, &r));
        expectVec(r.normal, row.normal.x, row.normal.y, row.normal.z, "normal");
        const JxVector3 c = {row.point.x, row.point.y, 0.0f, 0.0f};  // the axis point (all axes lie in z = 0)
        // The surface point is measured from the axis point, not from the query point: one radius
        // of 0.5 along the normal.
        expectVec(r.point, c.x + row.normal.x * 0.5f, c.y + row.normal.y * 0.5f, 0.0f, "surface point");
        // The separation is still the distance less the radius.
        EXPECT_NEAR(r.separation, std::fabs(row.point.z) - 0.5f, 1e-6f);
        EXPECT_EQ(r.travel, 0.0f);
        EXPECT_EQ(r.hit, 1);
    }
}

TEST(CapsuleContacts, PointsAroundTheCapsule) {
    const JxCapsule capsule = cap(pv(0, 0, 0), pv(0, 4, 0), 1.0f);
    // The expected surface point lies on the capsule, and the normal points from the axis towards
    // the query point.
    struct Row {
        JxVector3 point;
        bool hit;
        JxVector3 surface;
        JxVector3 normal;
        float separation;
    };
    // The first row is 3 from the axis, less radius 1, giving 2. The last is 0.5 from it, giving
    // -0.5, and its surface point is pushed out to z = 1.
    const Row rows[] = {
        {pv(3, 2, 0), false, pv(1, 2, 0), pv(1, 0, 0), 2.0f},         // beside the side
        {pv(0, 2, -1), true, pv(0, 2, -1), pv(0, 0, -1), 0.0f},       // exactly on the side: touching hits
        {pv(0, 7, 0), false, pv(0, 5, 0), pv(0, 1, 0), 2.0f},         // beyond the top cap
        {pv(0.6f, -0.8f, 0), true, pv(0.6f, -0.8f, 0), pv(0.6f, -0.8f, 0), 0.0f},  // on the bottom cap
        {pv(0, 1, 0.5f), true, pv(0, 1, 1), pv(0, 0, 1), -0.5f},      // inside
    };
    for (const Row& row : rows) {
        JxContact r = marked();
        EXPECT_EQ(contactCapsulePoint(capsule, row.point, &r), row.hit);
        expectVec(r.point, row.surface.x, row.surface.y, row.surface.z, "point");
        expectVec(r.normal, row.normal.x, row.normal.y, row.normal.z, "normal");
        EXPECT_NEAR(r.separation, row.separation, 1e-6f);
        EXPECT_EQ(r.hit, row.hit ? 1 : 0);
        // The record is optional: passing null must not change the answer.
        EXPECT_EQ(contactCapsulePoint(capsule, row.point, nullptr), row.hit);
    }
}

// [SECTION] Lines, rays and segments

TEST(CapsuleContacts, LineAndRayLeaveTravelAndHitAlone) {
    const JxCapsule capsule = cap(pv(0, 0, 0), pv(0, 4, 0), 1.0f);
    JxContact r = marked();
    float t = 99;
    // A line along Z passing 0.5 from the axis at height 3; its origin at z = -6.
    EXPECT_TRUE(contactCapsuleLine(capsule, JxLine{pv(0.5f, 3, -6), pv(0, 0, 1)}, &r, &t));
    EXPECT_NEAR(t, 6.0f, 1e-5f);
    // The nearest axis point is (0, 3, 0); one radius along +X gives (1, 3, 0), and the separation
    // is 0.5 - 1 = -0.5.
    expectVec(r.point, 1, 3, 0, "point");
    expectVec(r.normal, 1, 0, 0, "normal");
    EXPECT_NEAR(r.separation, -0.5f, 1e-6f);
    // For lines and rays the return value alone tells whether there was a hit; a caller reading
    // r.hit would see whatever it held before.
    EXPECT_EQ(r.travel, marked().travel);
    EXPECT_EQ(r.hit, marked().hit);
    // The same as a ray pointing away: its nearest point is its origin, 6 off.
    r = marked();
    EXPECT_FALSE(contactCapsuleRay(capsule, JxRay{pv(0.5f, 3, -6), pv(0, 0, -1)}, &r, &t));
    EXPECT_EQ(t, 0.0f);
    // From the origin to the axis point (0, 3, 0) the squared distance is 0.5 * 0.5 + 6 * 6 =
    // 36.25.
    EXPECT_NEAR(r.separation, std::sqrt(36.25f) - 1.0f, 1e-5f);
    EXPECT_EQ(r.travel, marked().travel);
    EXPECT_EQ(r.hit, marked().hit);
    // Pointing toward the capsule it hits, with the same parameter as the line.
    EXPECT_TRUE(contactCapsuleRay(capsule, JxRay{pv(0.5f, 3, -6), pv(0, 0, 1)}, &r, &t));
    EXPECT_NEAR(t, 6.0f, 1e-5f);
    EXPECT_EQ(r.hit, marked().hit);
    // The parameter is written without a record.
    t = 99;
    EXPECT_TRUE(contactCapsuleLine(capsule, JxLine{pv(0.5f, 3, -6), pv(0, 0, 1)}, nullptr, &t));
    EXPECT_NEAR(t, 6.0f, 1e-5f);
}

TEST(CapsuleContacts, SegmentWritesEveryField) {
    const JxCapsule capsule = cap(pv(0, 0, 0), pv(0, 4, 0), 1.0f);
    JxContact r = marked();
    float u = 99;
    // A segment along X at height 2, 2 in front of the axis, from x = -3 to x = 3.
    EXPECT_FALSE(contactCapsuleSegment(capsule, JxLineSegment{pv(-3, 2, 2), pv(3, 2, 2)}, &r, &u));
    // The parameter is a length from p0, not a fraction: the nearest point x = 0 is 3 along a
    // segment of length 6, where a fraction would be 0.5.
    EXPECT_NEAR(u, 3.0f, 1e-5f);
    expectVec(r.point, 0, 2, 1, "point");
    expectVec(r.normal, 0, 0, 1, "normal");
    EXPECT_NEAR(r.separation, 1.0f, 1e-6f);
    // Unlike the line and ray queries, the segment query replaces the marks in travel and hit,
    // even on a miss.
    EXPECT_EQ(r.travel, 0.0f);
    EXPECT_EQ(r.hit, 0);
    // Touching exactly is a hit.
    EXPECT_TRUE(contactCapsuleSegment(capsule, JxLineSegment{pv(-3, 2, 1), pv(3, 2, 1)}, &r, &u));
    EXPECT_EQ(r.separation, 0.0f);
    EXPECT_EQ(r.hit, 1);
    // A segment through the axis: the reference direction, separation -r.
    EXPECT_TRUE(contactCapsuleSegment(capsule, JxLineSegment{pv(0, 1, -3), pv(0, 1, 3)}, &r, &u));
    expectVec(r.normal, 1, 0, 0, "reference");
    EXPECT_NEAR(r.separation, -1.0f, 1e-6f);
    EXPECT_NEAR(u, 3.0f, 1e-5f);
}

// [SECTION] Spheres

TEST(CapsuleContacts, SphereRows) {
    const JxCapsule capsule = cap(pv(0, 0, 0), pv(0, 4, 0), 1.0f);
    JxContact c = marked(), s = marked();
    EXPECT_FALSE(contactCapsuleSphere(capsule, JxSphere{1.5f, 5, 0, 0.5f}, &c, &s));
    // The nearest axis point is the end (0, 4, 0), so the offset is (1.5, 1) and the distance
    // about 1.803; less both radii, 1 + 0.5, that leaves about 0.303.
    EXPECT_NEAR(c.separation, std::sqrt(1.5f * 1.5f + 1.0f) - 1.5f, 1e-6f);
    EXPECT_LT(mirrorError(c, s), 1e-5f);
    // Touching from the side.
    EXPECT_TRUE(contactCapsuleSphere(capsule, JxSphere{0, 2, 3, 2}, &c, &s));
    // The centre is 3 from the axis and the radii add up to 3, so both surface points fall on (0,
    // 2, 1).
    EXPECT_EQ(c.separation, 0.0f);
    expectVec(c.point, 0, 2, 1, "capsule point");
    expectVec(s.point, 0, 2, 1, "sphere point");
    expectVec(c.normal, 0, 0, 1, "capsule normal");
    expectVec(s.normal, 0, 0, -1, "sphere normal");
    EXPECT_EQ(s.hit, 1);
}

TEST(CapsuleContacts, SphereCentredOnTheAxisHasZeroNormals) {
    JxContact c = marked(), s = marked();
    EXPECT_TRUE(contactCapsuleSphere(cap(pv(0, 0, 0), pv(0, 4, 0), 1.0f), JxSphere{0, 3, 0, 0.5f}, &c, &s));
    // No reference direction is used here, unlike in the point, segment and capsule queries. With
    // a zero normal both surface points collapse onto the centre, while the separation still
    // counts both radii. Code using these normals must be ready for zero length.
    expectVec(c.normal, 0, 0, 0, "capsule normal");
    expectVec(s.normal, 0, 0, 0, "sphere normal");
    expectVec(c.point, 0, 3, 0, "the axis point");
    expectVec(s.point, 0, 3, 0, "the centre");
    EXPECT_FLOAT_EQ(c.separation, -1.5f);
    EXPECT_EQ(c.hit, 1);
    EXPECT_EQ(s.hit, 1);
}

TEST(CapsuleContacts, SphereNextToTheAxisKeepsTheOffsetAcross) {
    // A centre 0.01 from the axis end, beyond it along the axis and a little aside: only the
    // part across the axis is kept, normalised.
    JxContact c = marked(), s = marked();
    EXPECT_TRUE(contactCapsuleSphere(cap(pv(0, 0, 0), pv(0, 4, 0), 1.0f), JxSphere{0.006f, 4.008f, 0, 0.5f}, &c, &s));
    // The offset from the end (0, 4, 0) is (0.006, 0.008, 0). Its 0.008 along the axis is dropped
    // and the remaining 0.006 normalises to (1, 0, 0).
    expectVec(c.normal, 1, 0, 0, "across the axis");
    expectVec(c.point, 1, 4, 0, "capsule point");
    // The separation keeps the full offset length, sqrt(0.006 * 0.006 + 0.008 * 0.008) = 0.01, not
    // just the part across the axis.
    EXPECT_NEAR(c.separation, 0.01f - 1.5f, 1e-6f);
}

// [SECTION] Capsules

TEST(CapsuleContacts, CrossingAxesTakeAsReferenceDirection) {
    JxContact a = marked(), b = marked();
    const JxCapsule ca = cap(pv(0, 0, -2), pv(0, 0, 2), 0.5f);
    const JxCapsule cb = cap(pv(0, -2, 0), pv(0, 2, 0), 0.25f);
    EXPECT_TRUE(contactCapsuleCapsule(ca, cb, &a, &b));
    expectVec(a.normal, 1, 0, 0, "A's reference");
    expectVec(b.normal, -1, 0, 0, "opposite");
    expectVec(a.point, 0.5f, 0, 0, "A's point");
    // Each point is offset along its own record's normal, so the two lie past each other: from 0.5
    // back to -0.25 is the separation of -0.75.
    expectVec(b.point, -0.25f, 0, 0, "B's point");
    EXPECT_FLOAT_EQ(a.separation, -0.75f);
    EXPECT_EQ(b.hit, 1);
}

TEST(CapsuleContacts, ParallelAndApartCapsules) {
    JxContact a = marked(), b = marked();
    const JxCapsule ca = cap(pv(0, 0, 0), pv(0, 4, 0), 0.5f);
    EXPECT_FALSE(contactCapsuleCapsule(ca, cap(pv(3, 1, 0), pv(3, 2, 0), 1.0f), &a, &b));
    expectVec(a.normal, 1, 0, 0, "normal");
    // The axes are 3 apart; less the radii 0.5 and 1 that leaves 1.5.
    EXPECT_NEAR(a.separation, 1.5f, 1e-6f);
    EXPECT_NEAR(a.point.x, 0.5f, 1e-6f);
    EXPECT_NEAR(b.point.x, 2.0f, 1e-6f);
    // Parallel axes have no single closest pair: every height from 1 to 2 is equally near. Only
    // the agreement of the two heights is checked, so the routine may choose any of them.
    EXPECT_NEAR(a.point.y, b.point.y, 1e-6f);
    EXPECT_LT(mirrorError(a, b), 1e-5f);
    // End to end along one line, exactly touching.
    EXPECT_TRUE(contactCapsuleCapsule(ca, cap(pv(0, 5, 0), pv(0, 9, 0), 0.5f), &a, &b));
    EXPECT_EQ(a.separation, 0.0f);
    expectVec(a.normal, 0, 1, 0, "end to end");
}

TEST(CapsuleContacts, DegenerateCapsulesAreTheirSpheres) {
    // The axis is about 0.0002 long rather than zero, so this covers the short-axis tolerance too.
    // The matching sphere is centred on p0, not on the midpoint.
    const JxCapsule flat = cap(pv(1, 2, 3), pv(1, 2, 3.0002f), 0.75f);
    const JxSphere sphere{1, 2, 3, 0.75f};
    // The fixed seed starts every run from the same generator state.
    std::mt19937 rng(85208);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (int i = 0; i < 200; ++i) {
        const JxVector3 x = pv(u(rng), u(rng), u(rng));
        const JxVector3 d = vecNormalize(pv(u(rng), u(rng), u(rng)));
        JxContact c1 = marked(), c2 = marked(), s1 = marked(), s2 = marked();
        float t1 = 99, t2 = 99;
        EXPECT_EQ(contactCapsulePoint(flat, x, &c1), contactSpherePoint(sphere, x, &s1));
        EXPECT_TRUE(sameRecord(c1, s1));
        // Both records go back to the marks before each query, so values left by the previous one
        // cannot pass for fields written by this one.
        c1 = s1 = marked();
        EXPECT_EQ(contactCapsuleLine(flat, JxLine{x, d}, &c1, &t1), contactSphereLine(sphere, JxLine{x, d}, &s1, &t2));
        EXPECT_TRUE(sameRecord(c1, s1));  // travel and hit unwritten in both
        EXPECT_EQ(t1, t2);
        c1 = s1 = marked();
        EXPECT_EQ(contactCapsuleRay(flat, JxRay{x, d}, &c1, &t1), contactSphereRay(sphere, JxRay{x, d}, &s1, &t2));
        EXPECT_TRUE(sameRecord(c1, s1));
        EXPECT_EQ(t1, t2);
        c1 = s1 = marked();
        const JxLineSegment seg{x, vecAdd(x, d)};
        EXPECT_EQ(contactCapsuleSegment(flat, seg, &c1, &t1), contactSphereSegment(sphere, seg, &s1, &t2));
        EXPECT_TRUE(sameRecord(c1, s1));
        EXPECT_EQ(t1, t2);
        c1 = s1 = marked();
        const JxSphere ball{x.x, x.y, x.z, 0.5f};
        EXPECT_EQ(contactCapsuleSphere(flat, ball, &c1, &c2), contactSphereSphere(sphere, ball, &s1, &s2));
        EXPECT_TRUE(sameRecord(c1, s1));
        EXPECT_TRUE(sameRecord(c2, s2));
        // A degenerate first capsule: each record still belongs to its own shape.
        const JxCapsule moved = cap(x, vecAdd(x, d), 0.5f);
        c1 = c2 = s1 = s2 = marked();
        // The sphere query takes the capsule first, so the shapes trade places and its outputs are
        // passed as s2, s1. That keeps s1 with the flat capsule and s2 with the moved one.
        EXPECT_EQ(contactCapsuleCapsule(flat, moved, &c1, &c2), contactCapsuleSphere(moved, sphere, &s2, &s1));
        EXPECT_TRUE(sameRecord(c1, s1));
        EXPECT_TRUE(sameRecord(c2, s2));
        c1 = c2 = s1 = s2 = marked();
        // Here the round capsule already comes first, so the outputs keep their order.
        EXPECT_EQ(contactCapsuleCapsule(moved, flat, &c1, &c2), contactCapsuleSphere(moved, sphere, &s1, &s2));
        EXPECT_TRUE(sameRecord(c1, s1));
        EXPECT_TRUE(sameRecord(c2, s2));
        c1 = c2 = s1 = s2 = marked();
        // Both axes are now degenerate, so the pair must match two spheres; ball has the same
        // centre x and radius 0.5 as this capsule.
        const JxCapsule flat2 = cap(x, x, 0.5f);
        EXPECT_EQ(contactCapsuleCapsule(flat, flat2, &c1, &c2), contactSphereSphere(sphere, ball, &s1, &s2));
        EXPECT_TRUE(sameRecord(c1, s1));
        EXPECT_TRUE(sameRecord(c2, s2));
    }
}

TEST(CapsuleContacts, CoincidentCentres) {
    // Two equal capsules in the same place: the axes meet everywhere; A's reference direction.
    const JxCapsule a = cap(pv(0, 0, 0), pv(4, 0, 0), 1.0f);
    JxContact ra = marked(), rb = marked();
    EXPECT_TRUE(contactCapsuleCapsule(a, a, &ra, &rb));
    expectVec(ra.normal, 0, 1, 0, "reference of an X axis");
    // The axis distance is 0, so the separation is minus both radii: -(1 + 1).
    EXPECT_FLOAT_EQ(ra.separation, -2.0f);
    EXPECT_LT(mirrorError(ra, rb), 1e-5f);
}

TEST(CapsuleContacts, NonFiniteInputWritesNothing) {
    const JxCapsule bad = cap(pv(0, kNaN, 0), pv(0, 4, 0), 1.0f);
    const JxCapsule good = cap(pv(0, 0, 0), pv(0, 4, 0), 1.0f);
    // These records and t are shared by all the calls below and never reset, so one check at the
    // end shows a write by any of them. The NaN sits in a different input each time: an axis end,
    // an origin, a direction, a segment end and the two kinds of radius.
    JxContact a = marked(), b = marked();
    float t = 99;
    EXPECT_FALSE(contactCapsulePoint(bad, pv(0, 0, 0), &a));
    EXPECT_FALSE(contactCapsuleLine(good, JxLine{pv(kNaN, 0, 0), pv(1, 0, 0)}, &a, &t));
    EXPECT_FALSE(contactCapsuleRay(good, JxRay{pv(0, 0, 0), pv(kNaN, 0, 0)}, &a, &t));
    EXPECT_FALSE(contactCapsuleSegment(good, JxLineSegment{pv(0, 0, 0), pv(0, 0, kNaN)}, &a, &t));
    EXPECT_FALSE(contactCapsuleSphere(good, JxSphere{0, 0, 0, kNaN}, &a, &b));
    EXPECT_FALSE(contactCapsuleCapsule(good, cap(pv(0, 0, 0), pv(1, 0, 0), kNaN), &a, &b));
    // A false result alone would prove little, since comparisons with NaN are false anyway; the
    // untouched marks show that nothing was written.
    EXPECT_TRUE(sameRecord(a, marked()));
    EXPECT_TRUE(sameRecord(b, marked()));
    EXPECT_EQ(t, 99.0f);
}

}  // namespace capsule_contacts_test
