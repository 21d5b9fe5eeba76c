#include "engine/collision/sweep/sweep_both.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/sweep/cast_test_support.h"
#include "engine/collision/sweep/sphere_sweep.h"

namespace sweep_both_test {

using cast_test::expectNear;
using cast_test::expectRecord;
using cast_test::marked;
using cast_test::v3;

bool sameRecord(const JxContact& a, const JxContact& b) {
    return a.point.x == b.point.x && a.point.y == b.point.y && a.point.z == b.point.z && a.normal.x == b.normal.x &&
           a.normal.y == b.normal.y && a.normal.z == b.normal.z && a.separation == b.separation &&
           a.travel == b.travel && a.hit == b.hit;
}

TEST(SweepBothTests, SpheresBothMoving) {
    struct Row {
        const char* name;
        JxSphere a, b;
        JxVector3 ma, mb;
        float t;
        JxVector3 point, n;  // the touching point and the direction from A to B at the touch
    };
    const Row rows[] = {
        {"head on", {0, 0, 0, 1}, {6, 0, 0, 1}, v3(3, 0, 0), v3(-3, 0, 0), 2.0f / 3.0f, v3(3, 0, 0), v3(1, 0, 0)},
        {"chasing", {0, 0, 0, 1}, {3, 0, 0, 0.5f}, v3(5, 0, 0), v3(2, 0, 0), 0.5f, v3(3.5f, 0, 0), v3(1, 0, 0)},
        // Meeting at the very end of the step still counts.
        {"touch at the end", {0, 0, 0, 1}, {6, 0, 0, 1}, v3(2, 0, 0), v3(-2, 0, 0), 1, v3(3, 0, 0), v3(1, 0, 0)},
        // Paths crossing at right angles: the centres sqrt(2) (4 - 4 t) apart.
        {"crossing paths", {0, 0, 0, 1}, {4, 4, 0, 1}, v3(4, 0, 0), v3(0, -4, 0), 1 - std::sqrt(2.0f) / 4,
         v3(4 - std::sqrt(2.0f) + std::sqrt(0.5f), std::sqrt(0.5f), 0), vecNormalize(v3(1, 1, 0))},
    };
    for (const Row& r : rows) {
        float t = -9;
        JxContact a = marked(), b = marked();
        ASSERT_TRUE(sweepBothSphereSphere(r.a, r.b, r.ma, r.mb, &t, &a, &b)) << r.name;
        EXPECT_NEAR(t, r.t, 1e-5f) << r.name;
        // Both records face away from the other sphere and carry the fraction.
        expectRecord(a, r.point, vecScale(r.n, -1), 0, r.t, true, std::string(r.name) + " A", 2e-5f);
        expectRecord(b, r.point, r.n, 0, r.t, true, std::string(r.name) + " B", 2e-5f);
        EXPECT_TRUE(sweepBothSphereSphere(r.a, r.b, r.ma, r.mb, nullptr, nullptr, nullptr)) << r.name;
    }
}

TEST(SweepBothTests, SpheresNoTouch) {
    struct Row {
        const char* name;
        JxSphere a, b;
        JxVector3 ma, mb;
    };
    const Row rows[] = {
        // Across the centre line: the relative motion has no part along it.
        {"perpendicular", {0, 0, 0, 1}, {3, 0, 0, 1}, v3(0, 0, 1), v3(0, 0, -1)},
        {"moving apart", {0, 0, 0, 1}, {3, 0, 0, 1}, v3(-1, 0, 0), v3(1, 0, 0)},
        {"same motion", {0, 0, 0, 1}, {3, 0, 0, 1}, v3(1, 0, 0), v3(1, 0, 0)},
        {"short of each other", {0, 0, 0, 1}, {6, 0, 0, 1}, v3(0.5f, 0, 0), v3(-0.5f, 0, 0)},
        {"passing beside", {0, 0, 0, 1}, {6, 3, 0, 1}, v3(3, 0, 0), v3(-3, 0, 0)},
    };
    for (const Row& r : rows) {
        float t = -9;
        JxContact a = marked(), b = marked(), wa, wb;
        EXPECT_FALSE(sweepBothSphereSphere(r.a, r.b, r.ma, r.mb, &t, &a, &b)) << r.name;
        EXPECT_EQ(t, -9.0f) << r.name;
        // The static contact of the start, with no hit.
        contactSphereSphere(r.a, r.b, &wa, &wb);
        EXPECT_TRUE(sameRecord(a, wa) && sameRecord(b, wb)) << r.name;
        EXPECT_EQ(a.hit, 0);
    }
}

TEST(SweepBothTests, SpheresStillOrOverlapping) {
    const JxSphere a{0, 0, 0, 1}, b{5, 0, 0, 1};
    // Squared lengths below 0.001 stand still; the mover's sweep then answers, as a distance.
    struct Row {
        const char* name;
        JxVector3 ma, mb;
        bool moverIsA;
    };
    const Row rows[] = {
        {"only B moves", v3(0.02f, 0, 0.02f), v3(-4, 0, 0), false},
        {"only A moves", v3(4, 0, 0), v3(0, 0.031f, 0), true},
        {"only A, B at rest", v3(4, 0.5f, 0), v3(0, 0, 0), true},
    };
    for (const Row& r : rows) {
        float t = -9, want = -8;
        JxContact ra = marked(), rb = marked(), wa = marked(), wb = marked();
        const bool got = sweepBothSphereSphere(a, b, r.ma, r.mb, &t, &ra, &rb);
        const bool expect = r.moverIsA ? sweepSphereSphere(a, b, r.ma, &want, &wa, &wb)
                                       : sweepSphereSphere(b, a, r.mb, &want, &wb, &wa);
        EXPECT_TRUE(got) << r.name;
        EXPECT_EQ(got, expect) << r.name;
        EXPECT_EQ(t, want) << r.name;
        EXPECT_NEAR(t, 3.0f, 0.1f) << r.name;
        EXPECT_TRUE(sameRecord(ra, wa) && sameRecord(rb, wb)) << r.name;
    }
    // Neither moves: t = 0 and the static contact, apart or overlapping.
    const JxSphere near{1.5f, 0, 0, 1};
    for (const JxSphere* other : {&b, &near}) {
        float t = -9;
        JxContact ra = marked(), rb = marked(), wa, wb;
        const bool want = contactSphereSphere(a, *other, &wa, &wb);
        EXPECT_EQ(sweepBothSphereSphere(a, *other, v3(0.01f, 0, 0), v3(0, 0, 0.03f), &t, &ra, &rb), want);
        EXPECT_EQ(t, 0.0f);
        EXPECT_TRUE(sameRecord(ra, wa) && sameRecord(rb, wb));
    }
    // Both moving but already overlapping: the static contact, t = 0, true.
    float t = -9;
    JxContact ra = marked(), rb = marked();
    ASSERT_TRUE(sweepBothSphereSphere(a, near, v3(1, 0, 0), v3(0, 1, 0), &t, &ra, &rb));
    EXPECT_EQ(t, 0.0f);
    expectRecord(ra, v3(1, 0, 0), v3(1, 0, 0), -0.5f, 0, true, "overlap A");
    expectRecord(rb, v3(0.5f, 0, 0), v3(-1, 0, 0), -0.5f, 0, true, "overlap B");
}

JxCapsule upright(float x, float r) {
    JxCapsule c{};
    c.p0 = v3(x, 0, 0);
    c.p1 = v3(x, 2, 0);
    c.radius = r;
    return c;
}

TEST(SweepBothTests, SphereAndCapsule) {
    struct Row {
        const char* name;
        JxSphere s;
        JxCapsule cap;
        JxVector3 ms, mc;
        float f;
        JxVector3 spherePoint, sphereNormal;
        float separation;
    };
    const Row rows[] = {
        // Closing a gap of 3 at a relative speed of 4.
        {"toward each other", {4, 1, 0, 0.5f}, upright(0, 0.5f), v3(-3, 0, 0), v3(1, 0, 0), 0.75f, v3(1.25f, 1, 0),
         v3(-1, 0, 0), 0},
        // The capsule catches up with the sphere.
        {"chasing", {3, 1, 0, 0.5f}, upright(0, 0.5f), v3(1, 0, 0), v3(4, 0, 0), 2.0f / 3.0f,
         v3(3.5f - 1.0f / 3.0f, 1, 0), v3(-1, 0, 0), 0},
        // Already overlapping: the pair at rest, fraction 0, the overlap kept.
        {"overlapping", {0.8f, 1, 0, 0.5f}, upright(0, 0.5f), v3(1, 0, 0), v3(0, 0, 1), 0, v3(0.3f, 1, 0),
         v3(-1, 0, 0), -0.2f},
    };
    for (const Row& r : rows) {
        float t = -9;
        JxContact s = marked(), c = marked();
        ASSERT_TRUE(sweepBothSphereCapsule(r.s, r.cap, r.ms, r.mc, &t, &s, &c)) << r.name;
        EXPECT_NEAR(t, r.f, 1e-5f) << r.name;
        expectRecord(s, r.spherePoint, r.sphereNormal, r.separation, r.f, true, std::string(r.name) + " sphere", 2e-5f);
        expectNear(c.normal, vecScale(r.sphereNormal, -1), 1e-5f, r.name);
        EXPECT_NEAR(c.travel, r.f, 1e-6f);
        EXPECT_EQ(c.hit, 1);
    }
    // A miss clears the hit bytes and leaves the rest of the records alone.
    struct Miss {
        const char* name;
        JxSphere s;
        JxVector3 ms, mc;
    };
    const Miss misses[] = {
        {"passing above", {4, 4, 0, 0.5f}, v3(-3, 0, 0), v3(1, 0, 0)},
        {"same motion", {4, 1, 0, 0.5f}, v3(-3, 0, 0), v3(-3, 0, 0)},
        {"short", {4, 1, 0, 0.5f}, v3(-1, 0, 0), v3(1, 0, 0)},
    };
    for (const Miss& m : misses) {
        float t = -9;
        JxContact s = marked(), c = marked();
        EXPECT_FALSE(sweepBothSphereCapsule(m.s, upright(0, 0.5f), m.ms, m.mc, &t, &s, &c)) << m.name;
        EXPECT_EQ(t, -9.0f);
        EXPECT_EQ(s.hit, 0);
        EXPECT_EQ(c.hit, 0);
        EXPECT_EQ(s.separation, -777.0f) << m.name;
        EXPECT_EQ(c.travel, -777.0f) << m.name;
    }
}

}  // namespace sweep_both_test
