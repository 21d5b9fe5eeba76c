/*
 * Checks the sphere contact routines on hand-worked cases, on random sphere pairs and on NaN or
 * infinite input. Most cases start from a record filled with marker values, so a field that a
 * routine must leave alone can be told from one it wrote. The sphere and point cases expect travel
 * and hit to be overwritten, while the segment, line and ray cases expect the markers to survive
 * there. Distance outputs are checked separately, because they are written even when the input is
 * rejected.
 */
#include "engine/collision/geometry/sphere_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// The markers are chosen to stand out: a routine that writes hit stores 0 or 1, so a 9 read back
// proves the byte was not touched.
JxContact untouched() {
    JxContact c;
    c.set(vec3(7, 7, 7), vec3(7, 7, 7), 7.0f, 5.0f, 9);
    return c;
}

// The fourth word is compared exactly, outside the tolerance, because it is written as a plain 0
// and not computed from the input.
void expectVec(const JxVector3& v, float x, float y, float z, const char* what, float tol = 1e-6f) {
    EXPECT_NEAR(v.x, x, tol) << what;
    EXPECT_NEAR(v.y, y, tol) << what;
    EXPECT_NEAR(v.z, z, tol) << what;
    EXPECT_EQ(v.w, 0.0f) << what;
}

// [SECTION] Sphere against sphere

TEST(SphereContacts, CoincidentCentresTakeTheXAxis) {
    JxContact a = untouched(), b = untouched();
    // With the normal fixed at +X, A's point is 1 + 0.5 = 1.5 and B's, taken backwards along it,
    // is 1 - 2 = -1. The separation is 0 - (0.5 + 2).
    EXPECT_TRUE(contactSphereSphere({1, 2, 3, 0.5f}, {1, 2, 3, 2}, &a, &b));
    expectVec(a.normal, 1, 0, 0, "normal A");
    expectVec(b.normal, -1, 0, 0, "normal B");
    expectVec(a.point, 1.5f, 2, 3, "point A");
    expectVec(b.point, -1, 2, 3, "point B");
    EXPECT_FLOAT_EQ(a.separation, -2.5f);
    EXPECT_FLOAT_EQ(b.separation, -2.5f);
    EXPECT_EQ(a.travel, 0.0f);
    EXPECT_EQ(a.hit, 1);
    EXPECT_EQ(b.hit, 1);
}

TEST(SphereContacts, TouchingSpheresHitWithSeparationZero) {
    JxContact a = untouched(), b = untouched();
    EXPECT_TRUE(contactSphereSphere({0, 0, 0, 1}, {0, 3, 0, 2}, &a, &b));
    // Exact equality is fair here: 3, 9 and the root of 9 are all exact in float.
    EXPECT_EQ(a.separation, 0.0f);
    EXPECT_EQ(a.hit, 1);
    expectVec(a.point, 0, 1, 0, "point A");
    expectVec(b.point, 0, 1, 0, "point B");
    expectVec(b.normal, 0, -1, 0, "normal B");
    // A hair further apart: no hit, positive separation, records written all the same.
    EXPECT_FALSE(contactSphereSphere({0, 0, 0, 1}, {0, 3.001f, 0, 2}, &a, &b));
    EXPECT_NEAR(a.separation, 0.001f, 1e-6f);
    EXPECT_EQ(a.hit, 0);
    EXPECT_EQ(b.hit, 0);
}

// Centres 0.02 apart are below the degenerate distance: the fallback, separation -(rA + rB).
TEST(SphereContacts, CentresWithinTheDegenerateDistanceTakeTheFallback) {
    JxContact a = untouched();
    // The squared distance is 0.0004, under the limit of 0.001; the 0.04 used further down squares
    // to 0.0016 and passes it.
    EXPECT_TRUE(contactSphereSphere({0, 0, 0, 1}, {0, 0.02f, 0, 1}, &a, nullptr));
    expectVec(a.normal, 1, 0, 0, "normal");
    EXPECT_FLOAT_EQ(a.separation, -2.0f);
    // Just above it the real direction is used.
    EXPECT_TRUE(contactSphereSphere({0, 0, 0, 1}, {0, 0.04f, 0, 1}, &a, nullptr));
    expectVec(a.normal, 0, 1, 0, "normal");
    EXPECT_FLOAT_EQ(a.separation, 0.04f - 2.0f);
}

// The seed is fixed, so each run sees the same pairs. A pair inside the degenerate distance would
// count its distance as 0 and could miss the 1e-4 tolerance by up to about 0.03.
TEST(SphereContacts, NullOutputsChangeNothingAndRandomPairsAgreeWithTheGeometry) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-5, 5), r(0.1f, 3);
    for (int i = 0; i < 2000; ++i) {
        const JxSphere a{u(rng), u(rng), u(rng), r(rng)}, b{u(rng), u(rng), u(rng), r(rng)};
        JxContact ra, rb;
        const bool both = contactSphereSphere(a, b, &ra, &rb);
        EXPECT_EQ(contactSphereSphere(a, b, nullptr, nullptr), both);
        EXPECT_EQ(contactSphereSphere(a, b, &ra, nullptr), both);
        const float d = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
        EXPECT_NEAR(ra.separation, d - a.r - b.r, 1e-4f);
        // Both records get the same computed value, and the second normal is the first times -1,
        // so these two checks need no tolerance.
        EXPECT_EQ(ra.separation, rb.separation);
        EXPECT_EQ(ra.normal.x, -rb.normal.x);
        // Near touching, the routine's squared comparison and this rooted one may round to
        // different sides, so that narrow band is not compared.
        if (std::fabs(d - a.r - b.r) > 1e-4f) {
            EXPECT_EQ(both, d < a.r + b.r);
        }
        // Each point lies on its sphere's surface.
        EXPECT_NEAR(std::hypot(ra.point.x - a.x, std::hypot(ra.point.y - a.y, ra.point.z - a.z)), a.r, 1e-4f);
        EXPECT_NEAR(std::hypot(rb.point.x - b.x, std::hypot(rb.point.y - b.y, rb.point.z - b.z)), b.r, 1e-4f);
    }
}

// [SECTION] Sphere against a point

TEST(SphereContacts, APointAtTheCentreTakesTheXAxis) {
    JxContact c = untouched();
    // The point is the centre moved by the radius along +X: 1 + 2 = 3.
    EXPECT_TRUE(contactSpherePoint({1, 1, 1, 2}, vec3(1, 1, 1), &c));
    expectVec(c.normal, 1, 0, 0, "normal");
    expectVec(c.point, 3, 1, 1, "point");
    EXPECT_FLOAT_EQ(c.separation, -2.0f);
    EXPECT_EQ(c.hit, 1);
    EXPECT_EQ(c.travel, 0.0f);
    EXPECT_FALSE(contactSpherePoint({0, 0, 0, 1}, vec3(0, 0, 1.5f), &c));
    expectVec(c.normal, 0, 0, 1, "normal");
    EXPECT_FLOAT_EQ(c.separation, 0.5f);
    EXPECT_EQ(c.hit, 0);
    EXPECT_TRUE(contactSpherePoint({0, 0, 0, 1}, vec3(0, 0, 1), nullptr));  // on the surface
}

// [SECTION] Sphere against a segment, line and ray

TEST(SphereContacts, SegmentParametersAtTheEnds) {
    const JxLineSegment s{vec3(0, 0, 0), vec3(4, 0, 0)};
    float along = -1;
    JxContact c = untouched();
    // The centre projects to -2, before p0, so the parameter is held at 0 and the distance is the
    // root of 5, beyond the radius.
    EXPECT_FALSE(contactSphereSegment({-2, 1, 0, 1}, s, &c, &along));
    EXPECT_EQ(along, 0.0f);
    // The projection at 6 is held at the far end. From the centre to (4, 0, 0) is (-2, 0, -1),
    // which gives the normal below once divided by its length.
    EXPECT_FALSE(contactSphereSegment({6, 0, 1, 1}, s, &c, &along));
    EXPECT_FLOAT_EQ(along, 4.0f);
    expectVec(c.normal, -2.0f / std::sqrt(5.0f), 0, -1.0f / std::sqrt(5.0f), "normal", 1e-5f);
    EXPECT_NEAR(c.separation, std::sqrt(5.0f) - 1, 1e-5f);
    // The caller's travel and hit stay.
    EXPECT_EQ(c.travel, 5.0f);
    EXPECT_EQ(c.hit, 9);
    EXPECT_TRUE(contactSphereSegment({2, 0.5f, 0, 1}, s, &c, &along));
    EXPECT_FLOAT_EQ(along, 2.0f);
    expectVec(c.point, 2, -0.5f, 0, "point");
    EXPECT_FLOAT_EQ(c.separation, -0.5f);
    // The call returned true yet hit still holds the marker, so callers must take the answer from
    // the return value and not from this record.
    EXPECT_EQ(c.hit, 9);
    // The parameter is written without a record, and the answer is the same.
    along = -1;
    // The parameter was reset first, since the 2 left by the previous call would otherwise pass
    // the check unearned.
    EXPECT_TRUE(contactSphereSegment({2, 0.5f, 0, 1}, s, nullptr, &along));
    EXPECT_FLOAT_EQ(along, 2.0f);
}

// A centre lying on the segment, line or ray (or a zero-length segment at the centre) has no
// direction toward it: the X axis stands in, and nothing written is NaN.
TEST(SphereContacts, ACentreOnTheOtherShapeTakesTheXAxis) {
    const JxSphere sphere{1, 0, 0, 0.5f};
    JxContact c = untouched();
    float t = -1;
    EXPECT_TRUE(contactSphereSegment(sphere, {vec3(0, 0, 0), vec3(2, 0, 0)}, &c, &t));
    expectVec(c.normal, 1, 0, 0, "segment normal");
    expectVec(c.point, 1.5f, 0, 0, "segment point");
    EXPECT_FLOAT_EQ(c.separation, -0.5f);
    EXPECT_FLOAT_EQ(t, 1.0f);
    // A fresh record is needed before each call here, because the expected normal is the same each
    // time and a stale one would pass.
    c = untouched();
    EXPECT_TRUE(contactSphereSegment(sphere, {vec3(1, 0, 0), vec3(1, 0, 0)}, &c, &t));
    expectVec(c.normal, 1, 0, 0, "zero-length segment normal");
    EXPECT_EQ(t, 0.0f);
    c = untouched();
    // The line starts at x = -3 and the centre is at x = 1, so the parameter is 4.
    EXPECT_TRUE(contactSphereLine(sphere, {vec3(-3, 0, 0), vec3(1, 0, 0)}, &c, &t));
    expectVec(c.normal, 1, 0, 0, "line normal");
    EXPECT_FLOAT_EQ(t, 4.0f);
    EXPECT_FLOAT_EQ(c.separation, -0.5f);
    c = untouched();
    EXPECT_TRUE(contactSphereRay(sphere, {vec3(1, 0, 0), vec3(0, 1, 0)}, &c, &t));
    expectVec(c.normal, 1, 0, 0, "ray normal");
    EXPECT_EQ(t, 0.0f);
}

TEST(SphereContacts, LinesAndRays) {
    const JxSphere sphere{0, 0, 0, 1};
    JxContact c = untouched();
    float t = 0;
    // A line passing at height 2: the foot lies behind the origin for a ray.
    const JxLine line{vec3(3, 2, 0), vec3(1, 0, 0)};
    // The nearest point is (0, 2, 0), three units behind the line's start, and its distance of 2
    // less the radius gives 1.
    EXPECT_FALSE(contactSphereLine(sphere, line, &c, &t));
    EXPECT_FLOAT_EQ(t, -3.0f);
    expectVec(c.normal, 0, 1, 0, "line normal");
    EXPECT_FLOAT_EQ(c.separation, 1.0f);
    const JxRay ray{vec3(3, 2, 0), vec3(1, 0, 0)};
    EXPECT_FALSE(contactSphereRay(sphere, ray, &c, &t));
    EXPECT_EQ(t, 0.0f);  // raised to the origin
    // With the parameter at 0 the nearest point is the origin of the ray, (3, 2, 0), at a distance
    // of the root of 9 + 4.
    EXPECT_NEAR(c.separation, std::sqrt(13.0f) - 1, 1e-5f);
    const JxRay toward{vec3(3, 0.5f, 0), vec3(-1, 0, 0)};
    EXPECT_TRUE(contactSphereRay(sphere, toward, &c, &t));
    EXPECT_FLOAT_EQ(t, 3.0f);
    // The ray passes at (0, 0.5, 0), but the record holds the sphere's surface point in that
    // direction, at height 1.
    expectVec(c.point, 0, 1, 0, "ray point");
    EXPECT_EQ(c.hit, 9);
}

// The records are shared by all the calls of a round and compared with the markers only at the
// end, so a write by any one of them to the fields checked there would show.
TEST(SphereContacts, NaNAndInfiniteInputsAnswerFalseAndWriteNoNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf}) {
        JxContact a = untouched(), b = untouched();
        float t = 0;
        EXPECT_FALSE(contactSphereSphere({bad, 0, 0, 1}, {0, 0, 0, 1}, &a, &b));
        EXPECT_FALSE(contactSphereSphere({0, 0, 0, 1}, {0, 0, 0, bad}, &a, &b));
        EXPECT_FALSE(contactSpherePoint({0, 0, 0, 1}, vec3(0, bad, 0), &a));
        EXPECT_FALSE(contactSphereSegment({0, 0, 0, 1}, {vec3(0, 0, bad), vec3(1, 0, 0)}, &a, &t));
        EXPECT_FALSE(std::isnan(t));
        EXPECT_FALSE(contactSphereLine({bad, 0, 0, 1}, {vec3(0, 0, 0), vec3(1, 0, 0)}, &a, &t));
        EXPECT_FALSE(std::isnan(t));
        EXPECT_FALSE(contactSphereRay({0, 0, 0, 1}, {vec3(0, 0, 0), vec3(bad, 0, 0)}, &a, &t));
        EXPECT_FALSE(std::isnan(t));
        for (const JxContact* c : {&a, &b}) {
            EXPECT_EQ(c->separation, 7.0f);
            EXPECT_EQ(c->point.x, 7.0f);
        }
    }
}

}  // namespace
