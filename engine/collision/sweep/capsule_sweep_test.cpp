#include "engine/collision/sweep/capsule_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/triangle_box_contacts.h"
#include "engine/collision/geometry/triangle_line_contacts.h"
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

}  // namespace capsule_sweep_test
