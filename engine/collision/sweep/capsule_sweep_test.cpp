#include "engine/collision/sweep/capsule_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/gjk_solver.h"
#include "engine/collision/geometry/triangle_box_contacts.h"
#include "engine/collision/geometry/triangle_line_contacts.h"
#include "engine/collision/sweep/cast_records.h"
#include "engine/collision/sweep/gjk_pair_support.h"
#include "engine/collision/sweep/cast_test_support.h"
#include "engine/collision/sweep/sphere_box_sweep.h"
#include "engine/collision/sweep/sphere_face_sweep.h"
#include "engine/collision/sweep/sphere_sweep.h"

namespace capsule_sweep_test {

using cast_test::expectNear;
using cast_test::expectRecord;
using cast_test::marked;
using cast_test::untouched;
using cast_test::v3;

JxCapsule capsule(JxVector3 p0, JxVector3 p1, float r) {
    JxCapsule c{};
    c.p0 = p0;
    c.p1 = p1;
    c.radius = r;
    return c;
}

JxOBB turnedBox(float angle, JxVector3 centre, JxVector3 extent) {
    JxOBB b{};
    const float c = std::cos(angle), s = std::sin(angle);
    b.frame = JxMatrix44{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {centre.x, centre.y, centre.z, 1}}};
    b.extent = extent;
    return b;
}

// One sweep routine seen through the common signature, with the other shape bound.
using Sweep = std::function<bool(const JxCapsule&, const JxVector3&, float*, JxContact*, JxContact*)>;

const JxSphere kBall{0, 0, 0, 1};
const JxCapsule kBar = capsule(v3(-2, 0, 0), v3(2, 0, 0), 0.5f);
const JxAABB kCube{v3(-1, -1, -1), v3(1, 1, 1)};
const JxOBB kTurned = turnedBox(0.5f, v3(0, 0, 0), v3(1, 1, 1));
const JxTriangle kFloor{v3(-3, 0, -3), v3(0, 0, 3), v3(3, 0, -3)};

struct Kind {
    const char* name;
    Sweep sweep;
    float top;  // height of the shape's highest point above the origin along +Y
};

const Kind kKinds[] = {
    {"sphere", [](auto& c, auto& m, float* d, JxContact* a, JxContact* b) { return sweepCapsuleSphere(c, kBall, m, d, a, b); }, 1},
    {"capsule", [](auto& c, auto& m, float* d, JxContact* a, JxContact* b) { return sweepCapsuleCapsule(c, kBar, m, d, a, b); }, 0.5f},
    {"box", [](auto& c, auto& m, float* d, JxContact* a, JxContact* b) { return sweepCapsuleAABB(c, kCube, m, d, a, b); }, 1},
    {"turned box", [](auto& c, auto& m, float* d, JxContact* a, JxContact* b) { return sweepCapsuleOBB(c, kTurned, m, d, a, b); }, 1},
    {"triangle", [](auto& c, auto& m, float* d, JxContact* a, JxContact* b) { return sweepCapsuleTriangle(c, kFloor, m, d, a, b); }, 0},
};

// A capsule lying across the top of every shape, falling onto it: the sweep reports the
// touch of the sphere about the axis point over the shape's top, with the contact point on the
// capsule's side rather than an end.
TEST(CapsuleSweepTests, SideFallsOntoEveryKind) {
    for (const Kind& k : kKinds) {
        const JxCapsule c = capsule(v3(-0.5f, 3, 0.2f), v3(0.5f, 3, -0.2f), 0.25f);
        float d = -99;
        JxContact a = marked(), b = marked();
        ASSERT_TRUE(k.sweep(c, v3(0, -5, 0), &d, &a, &b)) << k.name;
        const float want = 3 - 0.25f - k.top;
        EXPECT_NEAR(d, want, 2e-3f) << k.name;
        EXPECT_NEAR(a.travel, want, 2e-3f) << k.name;
        EXPECT_EQ(a.hit, 1) << k.name;
        EXPECT_NEAR(a.normal.y, -1.0f, 1e-3f) << k.name;
        // The point lies under the capsule's side, at the top of the shape.
        EXPECT_NEAR(a.point.y, k.top, 2e-3f) << k.name;
        EXPECT_LE(std::fabs(a.point.x), 0.5f + 1e-3f) << k.name;
        // Null outputs change nothing about the answer.
        EXPECT_TRUE(k.sweep(c, v3(0, -5, 0), nullptr, nullptr, nullptr)) << k.name;
    }
}

// A long capsule sliding along its own axis as it closes in: the part of the axis over the
// sphere at the first touch is not the part nearest it when the cast stops short, and the
// sphere about that earlier point would meet the ball late. The touch is the capsule's own.
TEST(CapsuleSweepTests, ObliqueMotionTakesTheSphereThatMeetsFirst) {
    const JxCapsule c = capsule(v3(0, 2, 0), v3(10, 2, 0), 0.5f);
    const JxVector3 m = v3(-2, -2, 0);
    float d = -99;
    JxContact a = marked(), b = marked();
    ASSERT_TRUE(sweepCapsuleSphere(c, kBall, m, &d, &a, &b));
    // The axis at height 2 - s reaches 1.5 above the centre after s = 0.5.
    EXPECT_NEAR(d, 0.5f * std::sqrt(2.0f), 1e-3f);
    expectRecord(a, v3(0, 1, 0), v3(0, -1, 0), 0, d, true, "capsule", 2e-3f);
    // The same against a ball placed lower: the capsule passes 0.3 deep into it.
    const JxSphere low{0, -0.3f, 0, 1};
    ASSERT_TRUE(sweepCapsuleSphere(c, low, v3(-1.1f, -1.1f, 0), &d, &a, nullptr));
    EXPECT_NEAR(d, 0.8f * std::sqrt(2.0f), 1e-3f);
}

// Thin capsules (radius below 0.04) on long oblique motions (2 to 20) toward a ball: once
// within 0.05 of touching the refinement steps by the separation over the motion's length,
// which never passes the touch. The first touch is the first fraction of the motion where the
// axis segment comes within the two radii of the ball's centre, found by a fine scan and
// halving in double precision; the sweep answers it within its tolerance of 0.001.
TEST(CapsuleSweepTests, ThinCapsuleOnALongMotionMeetsTheBallAtItsFirstTouch) {
    std::mt19937 g(3);
    std::uniform_real_distribution<float> u(-1, 1), thin(0.0f, 0.04f), far(2, 20);
    const auto axisDistance = [](const JxCapsule& c, const JxSphere& ball, const JxVector3& m, double t) {
        const double a[3] = {c.p0.x + t * m.x, c.p0.y + t * m.y, c.p0.z + t * m.z};
        const double ab[3] = {double(c.p1.x) - c.p0.x, double(c.p1.y) - c.p0.y, double(c.p1.z) - c.p0.z};
        const double ac[3] = {ball.x - a[0], ball.y - a[1], ball.z - a[2]};
        const double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
        const double along = std::clamp((ab[0] * ac[0] + ab[1] * ac[1] + ab[2] * ac[2]) / len2, 0.0, 1.0);
        double d2 = 0;
        for (int k = 0; k < 3; ++k) d2 += (along * ab[k] - ac[k]) * (along * ab[k] - ac[k]);
        return std::sqrt(d2);
    };
    int touches = 0;
    for (int i = 0; i < 400; ++i) {
        const JxCapsule c = capsule(v3(u(g), u(g), u(g)), v3(2 * u(g), 2 * u(g), 2 * u(g)), thin(g));
        const JxSphere ball{3 * u(g) + 8, 3 * u(g), 3 * u(g), 0.2f + std::fabs(u(g))};
        const JxVector3 m = v3(far(g), 2 * u(g), 2 * u(g));
        const double reach = double(c.radius) + ball.r;
        if (axisDistance(c, ball, m, 0) <= reach) continue;
        double first = -1;
        constexpr int kSteps = 20000;
        for (int k = 1; k <= kSteps && first < 0; ++k) {
            if (axisDistance(c, ball, m, double(k) / kSteps) > reach) continue;
            double lo = double(k - 1) / kSteps, hi = double(k) / kSteps;
            for (int step = 0; step < 50; ++step) {
                const double mid = 0.5 * (lo + hi);
                (axisDistance(c, ball, m, mid) <= reach ? hi : lo) = mid;
            }
            first = hi;
        }
        float d = -99;
        const bool hit = sweepCapsuleSphere(c, ball, m, &d, nullptr, nullptr);
        ASSERT_EQ(hit, first >= 0) << i;
        if (!hit) continue;
        ++touches;
        EXPECT_NEAR(d, first * vecLength(m), 1e-3f) << i;
    }
    EXPECT_GT(touches, 20);
}

// An upright capsule falling end first, stopping short, moving away, and a motion too short
// to be swept.
TEST(CapsuleSweepTests, EndFirstShortAndAway) {
    for (const Kind& k : kKinds) {
        const JxCapsule c = capsule(v3(0, 2, 0), v3(0, 4, 0), 0.5f);
        const float gap = 2 - 0.5f - k.top;
        float d = -99;
        JxContact a = marked(), b = marked();
        ASSERT_TRUE(k.sweep(c, v3(0, -3, 0), &d, &a, &b)) << k.name;
        EXPECT_NEAR(d, gap, 2e-3f) << k.name;
        EXPECT_NEAR(a.point.y, k.top, 2e-3f) << k.name;
        EXPECT_NEAR(a.point.x, 0.0f, 2e-3f) << k.name;
        for (const JxVector3& m : {v3(0, -(gap - 0.1f), 0), v3(0, 3, 0), v3(0.01f, -0.02f, 0)}) {
            EXPECT_FALSE(k.sweep(c, m, nullptr, nullptr, nullptr)) << k.name << " " << m.y;
        }
    }
}

// A capsule already touching answers distance 0 with its static contact, whatever the motion.
TEST(CapsuleSweepTests, TouchingAtTheStartIsTheStaticContact) {
    const JxCapsule c = capsule(v3(-0.5f, 0.8f, 0.1f), v3(0.5f, 1.6f, 0.1f), 0.5f);
    JxContact wantA = marked(), wantB = marked();
    ASSERT_TRUE(contactCapsuleSphere(c, kBall, &wantA, &wantB));
    for (const JxVector3& m : {v3(0, 3, 0), v3(0, -3, 0), v3(0, 0, 0)}) {
        float d = -99;
        JxContact a = marked(), b = marked();
        ASSERT_TRUE(sweepCapsuleSphere(c, kBall, m, &d, &a, &b));
        EXPECT_EQ(d, 0.0f);
        expectRecord(a, wantA.point, wantA.normal, wantA.separation, wantA.travel, true, "capsule", 0);
        expectRecord(b, wantB.point, wantB.normal, wantB.separation, wantB.travel, true, "sphere", 0);
    }
    JxContact boxWant = marked(), boxWantCapsule = marked();
    const JxCapsule inBox = capsule(v3(0, 1.2f, 0), v3(1, 1.4f, 0), 0.5f);
    ASSERT_TRUE(contactAABBCapsule(kCube, inBox, &boxWant, &boxWantCapsule));
    float d = -99;
    JxContact a = marked(), b = marked();
    ASSERT_TRUE(sweepCapsuleAABB(inBox, kCube, v3(5, 0, 0), &d, &a, &b));
    EXPECT_EQ(d, 0.0f);
    expectRecord(a, boxWantCapsule.point, boxWantCapsule.normal, boxWantCapsule.separation, 0, true, "capsule", 0);
    expectRecord(b, boxWant.point, boxWant.normal, boxWant.separation, 0, true, "box", 0);
}

// A capsule whose ends coincide is swept as its sphere about p0 (no axis to divide by): the
// answer and the records are the sphere sweep's own.
TEST(CapsuleSweepTests, CoincidentEndsSweepAsTheSphere) {
    const JxVector3 p = v3(0.3f, 3, -0.2f);
    const JxCapsule dot = capsule(p, p, 0.4f);
    const JxSphere ball{p.x, p.y, p.z, 0.4f};
    struct Row {
        const char* what;
        std::function<bool(float*, JxContact*, JxContact*)> capsuleSweep, sphereSweep;
    };
    const JxVector3 m = v3(0.1f, -4, 0.05f);
    const Row rows[] = {
        {"sphere", [&](float* d, JxContact* a, JxContact* b) { return sweepCapsuleSphere(dot, kBall, m, d, a, b); },
         [&](float* d, JxContact* a, JxContact* b) { return sweepSphereSphere(ball, kBall, m, d, a, b); }},
        {"capsule", [&](float* d, JxContact* a, JxContact* b) { return sweepCapsuleCapsule(dot, kBar, m, d, a, b); },
         [&](float* d, JxContact* a, JxContact* b) { return sweepSphereCapsule(ball, kBar, m, d, a, b); }},
        {"box", [&](float* d, JxContact* a, JxContact* b) { return sweepCapsuleAABB(dot, kCube, m, d, a, b); },
         [&](float* d, JxContact* a, JxContact* b) { return sweepSphereAABB(ball, kCube, m, d, a, b); }},
        {"turned box", [&](float* d, JxContact* a, JxContact* b) { return sweepCapsuleOBB(dot, kTurned, m, d, a, b); },
         [&](float* d, JxContact* a, JxContact* b) { return sweepSphereOBB(ball, kTurned, m, d, a, b); }},
        {"triangle",
         [&](float* d, JxContact* a, JxContact* b) { return sweepCapsuleTriangle(dot, kFloor, m, d, a, b); },
         [&](float* d, JxContact* a, JxContact* b) { return sweepSphereTriangle(ball, kFloor, m, d, a, b); }},
    };
    for (const Row& row : rows) {
        float d = -99, want = -99;
        JxContact a = marked(), b = marked(), wa = marked(), wb = marked();
        ASSERT_TRUE(row.capsuleSweep(&d, &a, &b)) << row.what;
        ASSERT_TRUE(row.sphereSweep(&want, &wa, &wb)) << row.what;
        EXPECT_TRUE(std::isfinite(d)) << row.what;
        EXPECT_EQ(d, want) << row.what;
        expectRecord(a, wa.point, wa.normal, wa.separation, wa.travel, wa.hit, std::string(row.what) + " capsule", 0);
        expectRecord(b, wb.point, wb.normal, wb.separation, wb.travel, wb.hit, std::string(row.what) + " other", 0);
    }
}

// [SECTION] Scroll-collision faces

const ScrRectXZ kRect{{-2, -2}, {-2, 2}, {2, -2}, {2, 2}, 0};

ScrQuad flatQuad() {
    ScrQuad q{};
    q.set(v3(-2, 0, -2), v3(-2, 0, 2), v3(2, 0, -2), v3(2, 0, 2), v3(0, 1, 0));
    return q;
}

using FaceSweep = std::function<bool(const JxCapsule&, const JxVector3&, JxContact&, int&, bool)>;

const struct FaceKind {
    const char* name;
    FaceSweep sweep;
    FaceSweep sphereSweep;  // the same face's sphere sweep, for the sphere about p0
} kFaces[] = {
    {"rectangle", [](auto& c, auto& m, JxContact& r, int& g, bool o) { return sweepCapsuleRectXZ(c, kRect, m, r, g, o); },
     [](auto& c, auto& m, JxContact& r, int& g, bool o) {
         return sweepSphereRectXZ(JxSphere{c.p0.x, c.p0.y, c.p0.z, c.radius}, kRect, m, r, g, o);
     }},
    {"quad", [](auto& c, auto& m, JxContact& r, int& g, bool o) { return sweepCapsuleQuad(c, flatQuad(), m, r, g, o); },
     [](auto& c, auto& m, JxContact& r, int& g, bool o) {
         return sweepSphereQuad(JxSphere{c.p0.x, c.p0.y, c.p0.z, c.radius}, flatQuad(), m, r, g, o);
     }},
};

// A tilted capsule falling onto the face lands on its lower end; moving up with the one-sided
// flag set misses, even when it already overlaps the face.
TEST(CapsuleFaceSweepTests, FallingOneSidedAndCoincidentEnds) {
    for (const FaceKind& f : kFaces) {
        const JxCapsule c = capsule(v3(-0.5f, 2, 0), v3(0.5f, 2.4f, 0.3f), 0.25f);
        JxContact r = marked();
        int region = -1;
        ASSERT_TRUE(f.sweep(c, v3(0, -3, 0), r, region, true)) << f.name;
        EXPECT_NEAR(r.travel, 1.75f, 2e-3f) << f.name;
        expectNear(r.point, v3(-0.5f, 0, 0), 2e-3f, std::string(f.name) + " point");
        EXPECT_NEAR(r.normal.y, -1.0f, 1e-3f) << f.name;
        EXPECT_EQ(region, 0) << f.name;
        // Upward with the one-sided flag: a miss, the record untouched, from above or overlapping.
        for (const JxCapsule& up : {c, capsule(v3(-0.5f, 0.1f, 0), v3(0.5f, 0.1f, 0), 0.25f)}) {
            JxContact untouchedRecord = marked();
            EXPECT_FALSE(f.sweep(up, v3(0, 1, 0), untouchedRecord, region, true)) << f.name;
            EXPECT_TRUE(untouched(untouchedRecord)) << f.name;
        }
        // Coincident ends: the face's own sphere sweep of the sphere about p0.
        const JxCapsule dot = capsule(v3(0.3f, 1.5f, -0.2f), v3(0.3f, 1.5f, -0.2f), 0.4f);
        JxContact a = marked(), b = marked();
        int ra = -1, rb = -1;
        const JxVector3 m = v3(0.2f, -3, 0.1f);
        ASSERT_TRUE(f.sweep(dot, m, a, ra, false)) << f.name;
        ASSERT_TRUE(f.sphereSweep(dot, m, b, rb, false)) << f.name;
        expectRecord(a, b.point, b.normal, b.separation, b.travel, b.hit, std::string(f.name) + " coincident", 0);
        EXPECT_EQ(ra, rb) << f.name;
    }
}

// A capsule within its radius of the face though its axis does not reach it: one lying 0.2 over
// the outline, one beside the edge x = 2, 0.05 out and 0.1 up (0.1118 from the edge). The
// rectangle takes that as touching: the axis contact with its normal reversed and the
// separation less the radius, the region not written. The quad does not: the cast stops at
// once and the quad's sphere sweep of the sphere about the axis end nearest the face answers,
// writing the region. Both so for motions down, along the face either way, and none, with the
// one-sided flag or without (no motion here rises off the face).
TEST(CapsuleFaceSweepTests, WithinTheRadiusAtTheStart) {
    const struct {
        const char* what;
        JxCapsule c;
        float depth;  // the radius less the distance from the face
        int region;   // the quad's region of the sphere's deepest point
    } rows[] = {
        {"over the outline", capsule(v3(-0.5f, 0.2f, 0), v3(0.5f, 0.2f, 0.1f), 0.25f), 0.05f, 0},
        {"beside the edge", capsule(v3(2.05f, 0.1f, 0), v3(3, 0.1f, 0), 0.25f), 0.25f - std::sqrt(0.0125f), 2},
    };
    for (const auto& row : rows) {
        JxContact axis = marked();
        float s = 0;
        ASSERT_FALSE(contactSegmentRectXZ(JxLineSegment{row.c.p0, row.c.p1}, kRect, s, axis)) << row.what;
        const JxSphere end{row.c.p0.x, row.c.p0.y, row.c.p0.z, row.c.radius};
        for (const JxVector3& m : {v3(0, -2, 0), v3(3, 0, 0), v3(-3, 0, 0.5f), v3(0, 0, 0)}) {
            for (const bool oneSided : {false, true}) {
                const std::string what = std::string(row.what) + (oneSided ? " one-sided" : "") + " along " +
                                         std::to_string(m.x) + "," + std::to_string(m.y) + "," + std::to_string(m.z);
                JxContact r = marked();
                int region = -7;
                ASSERT_TRUE(sweepCapsuleRectXZ(row.c, kRect, m, r, region, oneSided)) << what;
                expectRecord(r, axis.point, v3(-axis.normal.x, -axis.normal.y, -axis.normal.z), axis.separation - 0.25f,
                             axis.travel, axis.hit, what + " rectangle", 0);
                EXPECT_NEAR(r.separation, -row.depth, 1e-5f) << what;
                EXPECT_EQ(region, -7) << what;
                JxContact q = marked(), want = marked();
                int quadRegion = -7, wantRegion = -7;
                ASSERT_TRUE(sweepCapsuleQuad(row.c, flatQuad(), m, q, quadRegion, oneSided)) << what;
                ASSERT_TRUE(sweepSphereQuad(end, flatQuad(), m, want, wantRegion, oneSided)) << what;
                expectRecord(q, want.point, want.normal, want.separation, want.travel, want.hit, what + " quad", 0);
                EXPECT_NEAR(q.separation, -row.depth, 1e-5f) << what;
                EXPECT_EQ(q.travel, 0.0f) << what;
                EXPECT_EQ(quadRegion, row.region) << what;
            }
        }
    }
}

// A capsule 0.1 over the face's plane and beyond its edge x = 2 sliding along the plane onto
// it: a motion along the face does not leave it, so the one-sided flag changes nothing. The
// end meets the edge where it lies sqrt(0.25^2 - 0.1^2) out from it, at the edge point under
// the axis, the normal from the end's centre toward that point.
TEST(CapsuleFaceSweepTests, SlidingAlongThePlaneMeetsTheEdge) {
    const JxCapsule c = capsule(v3(3, 0.1f, 0.5f), v3(4, 0.1f, 0.5f), 0.25f);
    const float out = std::sqrt(0.25f * 0.25f - 0.1f * 0.1f);
    for (const FaceKind& f : kFaces) {
        for (const bool oneSided : {false, true}) {
            const std::string what = std::string(f.name) + (oneSided ? " one-sided" : "");
            JxContact r = marked();
            int region = -7;
            ASSERT_TRUE(f.sweep(c, v3(-3, 0, 0), r, region, oneSided)) << what;
            EXPECT_NEAR(r.travel, 1 - out, 1e-3f) << what;
            expectNear(r.point, v3(2, 0, 0.5f), 1e-3f, what + " point");
            expectNear(r.normal, v3(-out / 0.25f, -0.4f, 0), 2e-3f, what + " normal");
            EXPECT_EQ(region, 2) << what;
            // Short of the edge: a miss.
            JxContact shortRecord = marked();
            EXPECT_FALSE(f.sweep(c, v3(-0.7f, 0, 0), shortRecord, region, oneSided)) << what;
        }
    }
}

// [SECTION] Box against triangle

TEST(BoxTriangleSweepTests, StaticShortThresholdHitAndMiss) {
    const JxTriangle floor{v3(-5, 0, -5), v3(0, 0, 5), v3(5, 0, -5)};
    // Overlapping: the static contact's records, distance 0.
    const JxAABB inside{v3(-0.5f, -0.2f, -0.5f), v3(0.5f, 0.8f, 0.5f)};
    JxContact wantBox = marked(), wantTri = marked();
    ASSERT_TRUE(contactTriangleAABB(floor, inside, &wantTri, &wantBox));
    float d = -99;
    JxContact a = marked(), b = marked();
    ASSERT_TRUE(sweepAABBTriangle(inside, floor, v3(0, 3, 0), &d, &a, &b, 1e-4f, 0.001f));
    EXPECT_EQ(d, 0.0f);
    expectRecord(a, wantBox.point, wantBox.normal, wantBox.separation, wantBox.travel, true, "static box", 0);
    expectRecord(b, wantTri.point, wantTri.normal, wantTri.separation, wantTri.travel, true, "static triangle", 0);
    // A motion too short to sweep, and one moving away: false, nothing written.
    const JxAABB above{v3(-0.5f, 2, -0.5f), v3(0.5f, 3, 0.5f)};
    for (const JxVector3& m : {v3(0, -1e-4f, 0), v3(0, 4, 0)}) {
        d = -99;
        a = marked(), b = marked();
        EXPECT_FALSE(sweepAABBTriangle(above, floor, m, &d, &a, &b, 1e-4f, 0.001f));
        EXPECT_EQ(d, -99.0f);
        EXPECT_TRUE(untouched(a) && untouched(b));
    }
    // Falling: the box's travel is the length to where it comes within the push of the floor
    // (less at most sqrt(threshold)), the triangle's travel 0; the box's point on its moved
    // bottom face, the triangle's on the floor.
    d = -99;
    a = marked(), b = marked();
    ASSERT_TRUE(sweepAABBTriangle(above, floor, v3(0, -4, 0), &d, &a, &b, 1e-4f, 0.001f));
    EXPECT_GE(d, 2 - kJxGjkPush - 0.01f - 1e-3f);
    EXPECT_LE(d, 2 - kJxGjkPush + 1e-3f);
    EXPECT_EQ(a.travel, d);
    EXPECT_EQ(b.travel, 0.0f);
    EXPECT_EQ(a.hit, 1);
    EXPECT_EQ(b.hit, 1);
    EXPECT_NEAR(a.point.y, 2 - d, 1e-3f);
    EXPECT_NEAR(b.point.y, 0, 1e-4f);
    EXPECT_NEAR(a.normal.y, -1, 1e-4f);
    // Within the push but apart at the start: distance 0, the static contact's points and
    // normals with separation 0.
    const JxAABB near{v3(-0.5f, 0.03f, -0.5f), v3(0.5f, 1, 0.5f)};
    wantBox = marked(), wantTri = marked();
    ASSERT_FALSE(contactTriangleAABB(floor, near, &wantTri, &wantBox));
    d = -99;
    a = marked(), b = marked();
    ASSERT_TRUE(sweepAABBTriangle(near, floor, v3(0, -1, 0), &d, &a, &b, 1e-4f, 0.001f));
    EXPECT_EQ(d, 0.0f);
    expectRecord(a, wantBox.point, wantBox.normal, 0, 0, true, "within the push box", 0);
    expectRecord(b, wantTri.point, wantTri.normal, 0, 0, true, "within the push triangle", 0);
}

// [SECTION] The turned box against its routines

// The turned-box sweep works in the box's own space with one inverse for the whole sweep. Every
// bit it writes must be what its steps give through the public routines, each of which inverts
// the frame itself: the static contact (contactOBBCapsule), the cast (castRayCapsuleOBB), the
// refinement steps on contactOBBCapsule, the axis distance (contactOBBSegment) and the sphere
// sweep (sweepSphereOBB). This replays them on a random table, with short and coincident axes,
// a flat box, stretched and sheared frames, motions short, long and along an axis, and words
// that are not finite.
struct CsOutcome {
    bool hit;
    float distance;
    JxContact capsule, box;
};

bool csSameBits(const void* a, const void* b, size_t n) {
    return std::memcmp(a, b, n) == 0;
}

bool csSame(const JxContact& a, const JxContact& b) {
    return csSameBits(&a.point, &b.point, 12) && csSameBits(&a.normal, &b.normal, 12) &&
           csSameBits(&a.separation, &b.separation, 4) && csSameBits(&a.travel, &b.travel, 4) && a.hit == b.hit;
}

CsOutcome csReplay(const JxCapsule& c, const JxOBB& box, const JxVector3& motion) {
    CsOutcome o{false, -1.0f, marked(), marked()};
    if (contactOBBCapsule(box, c, &o.box, &o.capsule)) {
        o.hit = true;
        o.distance = 0.0f;
        return o;
    }
    if (vecDot(motion, motion) < 0.001f) return o;
    const JxVector3 axis = vecSub(c.p1, c.p0);
    const float axisLengthSq = vecDot(axis, axis);
    if (axisLengthSq < kJxEpsilon) {
        const JxSphere end{c.p0.x, c.p0.y, c.p0.z, c.radius};
        o.hit = sweepSphereOBB(end, box, motion, &o.distance, &o.capsule, &o.box);
        return o;
    }
    const JxCollisionGjk gjk(0.75f, 64, 0.001f, 0.001f);
    JxPairCapsuleOBB pair(c, box);
    JxContact cast;
    cast.set(v3(0, 0, 0), v3(0, 0, 0), 3.4028235e38f, 0.0f, 0);
    if (!gjk.castRayCapsuleOBB(pair, castNeg(motion), &cast, nullptr)) return o;
    float t = cast.travel;
    const float length = vecLength(motion);
    const auto moved = [&](float at) {
        JxCapsule m = c;
        m.p0 = vecAdd(c.p0, vecScale(motion, at));
        m.p1 = vecAdd(c.p1, vecScale(motion, at));
        return m;
    };
    for (int k = 0; k < 24; ++k) {
        JxContact a, b;
        a.set(v3(0, 0, 0), v3(0, 0, 0), 3.4028235e38f, 0.0f, 0);
        b = a;
        contactOBBCapsule(box, moved(t), &b, &a);
        if (!(a.separation > 1e-4f)) break;
        if (a.separation + c.radius >= 0.05f) {
            const float slope = vecDot(motion, a.normal);
            if (!(slope > 0.0f)) return o;
            t += a.separation / slope;
        } else {
            t += a.separation / length;
        }
        if (t > 1.0f) return o;
    }
    const JxCapsule at = moved(t);
    float s = 0.0f;
    contactOBBSegment(box, JxLineSegment{at.p0, at.p1}, nullptr, &s);
    const JxVector3 centre = vecAdd(c.p0, vecScale(axis, s / std::sqrt(axisLengthSq)));
    o.hit = sweepSphereOBB(JxSphere{centre.x, centre.y, centre.z, c.radius}, box, motion, &o.distance, &o.capsule,
                           &o.box);
    return o;
}

TEST(CapsuleSweepTests, TurnedBoxMatchesItsRoutinesBitForBit) {
    std::mt19937 g(86031);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), unit(0.0f, 1.0f);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    const auto point = [&](float r) { return v3(r * u(g), r * u(g), r * u(g)); };
    int hits = 0, cases = 0;
    for (int i = 0; i < 40000; ++i) {
        const int row = i % 10;
        float qx = gauss(g), qy = gauss(g), qz = gauss(g), qw = gauss(g);
        const float ql = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
        qx /= ql, qy /= ql, qz /= ql, qw /= ql;
        JxOBB box{};
        box.frame = JxMatrix44::identity();
        const float rows[3][3] = {{1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qz * qw), 2 * (qx * qz - qy * qw)},
                                  {2 * (qx * qy - qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qx * qw)},
                                  {2 * (qx * qz + qy * qw), 2 * (qy * qz - qx * qw), 1 - 2 * (qx * qx + qy * qy)}};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) box.frame.m[r][k] = rows[r][k] * (row == 5 ? 0.5f + 2.0f * unit(g) : 1.0f);
        if (row == 6) box.frame.m[1][0] += 0.7f;  // sheared
        const JxVector3 centre = point(1);
        box.frame.m[3][0] = centre.x, box.frame.m[3][1] = centre.y, box.frame.m[3][2] = centre.z;
        box.extent = v3(0.1f + 1.2f * unit(g), row == 7 ? 0.0f : 0.1f + 1.2f * unit(g), 0.1f + 1.2f * unit(g));
        JxCapsule c = capsule(vecAdd(centre, point(row == 1 ? 2.5f : 5.0f)), v3(0, 0, 0), 0.05f + unit(g));
        const float reach = row == 2 ? 0.0f : row == 3 ? 0.02f : row == 4 ? 1e-4f : 1.5f;
        c.p1 = vecAdd(c.p0, point(reach));
        if (row == 8) c.radius = 0.0f;
        JxVector3 motion = vecScale(vecSub(vecAdd(centre, point(1.5f)), c.p0), 0.5f + unit(g));
        if (i % 17 == 0) motion = vecScale(motion, 0.01f);
        if (i % 29 == 0) motion = v3(motion.x, 0, 0);
        if (row == 9) {
            // One word that is not finite, somewhere.
            const float bad = i % 20 < 10 ? std::numeric_limits<float>::quiet_NaN() : INFINITY;
            switch ((i / 10) % 4) {
                case 0: box.frame.m[0][1] = bad; break;
                case 1: c.p1.y = bad; break;
                case 2: motion.z = bad; break;
                default: c.radius = bad; break;
            }
        }
        const CsOutcome want = csReplay(c, box, motion);
        CsOutcome got{false, -1.0f, marked(), marked()};
        got.hit = sweepCapsuleOBB(c, box, motion, &got.distance, &got.capsule, &got.box);
        ++cases;
        hits += want.hit;
        ASSERT_EQ(got.hit, want.hit) << "case " << i;
        ASSERT_TRUE(csSameBits(&got.distance, &want.distance, 4)) << "case " << i << ": " << got.distance << " against "
                                                                 << want.distance;
        ASSERT_TRUE(csSame(got.capsule, want.capsule)) << "case " << i;
        ASSERT_TRUE(csSame(got.box, want.box)) << "case " << i;
        // Without records the answer and the distance are the same.
        float alone = -1.0f;
        ASSERT_EQ(sweepCapsuleOBB(c, box, motion, &alone, nullptr, nullptr), want.hit) << "case " << i;
        ASSERT_TRUE(csSameBits(&alone, &want.distance, 4)) << "case " << i;
    }
    // Both answers are well represented.
    EXPECT_GT(hits, cases / 5);
    EXPECT_LT(hits, cases - cases / 5);
}

}  // namespace capsule_sweep_test
