#include "engine/collision/sweep/sphere_sweep.h"

#include <gtest/gtest.h>

#include "engine/collision/sweep/cast_test_support.h"

namespace sphere_sweep_test {

using cast_test::expectRecord;
using cast_test::marked;
using cast_test::untouched;
using cast_test::v3;

TEST(SphereSweepTests, SphereAgainstSphere) {
    const JxSphere mover{0, 0, 0, 1};
    const JxSphere target{10, 0, 0, 2};
    float t = -99;
    JxContact a = marked(), b = marked();
    ASSERT_TRUE(sweepSphereSphere(mover, target, v3(10, 0, 0), &t, &a, &b));
    EXPECT_NEAR(t, 7.0f, 1e-5f);
    expectRecord(a, v3(8, 0, 0), v3(1, 0, 0), 0, 7, true, "mover");
    expectRecord(b, v3(8, 0, 0), v3(-1, 0, 0), 0, 0, true, "target");
    // Touching exactly at the end of the motion does not count; distance and records written.
    ASSERT_FALSE(sweepSphereSphere(mover, target, v3(7, 0, 0), &t, &a, &b));
    EXPECT_NEAR(t, 7.0f, 1e-5f);
    expectRecord(a, v3(8, 0, 0), v3(1, 0, 0), 0, 7, false, "end touch mover");
    EXPECT_EQ(b.hit, 0);
    // Passing beside: nothing written.
    t = -99;
    a = marked();
    b = marked();
    EXPECT_FALSE(sweepSphereSphere(mover, target, v3(10, 4, 0), &t, &a, &b));
    EXPECT_EQ(t, -99.0f);
    EXPECT_TRUE(untouched(a) && untouched(b));
    // A motion of 0.0005 closing a gap of 0.0004 is still searched.
    ASSERT_TRUE(sweepSphereSphere(mover, JxSphere{3.0004f, 0, 0, 2}, v3(0.0005f, 0, 0), &t, &a, nullptr));
    EXPECT_NEAR(t, 0.0004f, 2e-6f);
}

TEST(SphereSweepTests, StaticAnswers) {
    float t = -99;
    JxContact a = marked(), b = marked();
    // Overlapping: the static contact, distance 0.
    ASSERT_TRUE(sweepSphereSphere(JxSphere{0, 0, 0, 1}, JxSphere{2, 0, 0, 2}, v3(5, 0, 0), &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
    expectRecord(a, v3(1, 0, 0), v3(1, 0, 0), -1, 0, true, "overlap mover");
    expectRecord(b, v3(0, 0, 0), v3(-1, 0, 0), -1, 0, true, "overlap other");
    // A motion shorter than sqrt(epsilon) is not searched: apart stays apart.
    t = -99;
    EXPECT_FALSE(sweepSphereSphere(JxSphere{0, 0, 0, 1}, JxSphere{3.00001f, 0, 0, 2}, v3(1e-4f, 0, 0), &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(a.hit, 0);
}

TEST(SphereSweepTests, TwoPointsMeet) {
    // Both radii 0: the touch is the other's centre, with no direction to step along.
    float t = -99;
    JxContact a = marked(), b = marked();
    ASSERT_TRUE(sweepSphereSphere(JxSphere{0, 0, 0, 0}, JxSphere{5, 0, 0, 0}, v3(10, 0, 0), &t, &a, &b));
    EXPECT_EQ(t, 5.0f);
    expectRecord(a, v3(5, 0, 0), v3(0, 0, 0), 0, 5, true, "point mover");
    expectRecord(b, v3(5, 0, 0), v3(0, 0, 0), 0, 0, true, "point target");
}

}  // namespace sphere_sweep_test

namespace sphere_sweep_test {

JxCapsule standingCapsule() {
    JxCapsule c{};
    c.p0 = v3(0, 0, 0);
    c.p1 = v3(0, 4, 0);
    c.radius = 1;
    return c;
}

TEST(SphereSweepTests, SphereAgainstCapsule) {
    struct Row {
        const char* what;
        JxSphere sphere;
        JxVector3 motion;
        bool hit;
        float t;
        JxVector3 point;
        JxVector3 normal;  // the sphere's
        float capsuleTravel;
    };
    const Row rows[] = {
        {"into the body", {-5, 2, 0, 0.5f}, v3(10, 0, 0), true, 3.5f, v3(-1, 2, 0), v3(1, 0, 0), 2},
        {"down onto the top", {0, 10, 0, 0.5f}, v3(0, -10, 0), true, 4.5f, v3(0, 5, 0), v3(0, -1, 0), 4},
        {"up into the bottom", {0, -3, 0, 0.5f}, v3(0, 5, 0), true, 1.5f, v3(0, -1, 0), v3(0, 1, 0), 0},
        {"zero radius", {-5, 2, 0, 0}, v3(10, 0, 0), true, 4, v3(-1, 2, 0), v3(1, 0, 0), 2},
    };
    for (const Row& r : rows) {
        float t = -99;
        JxContact s = marked(), c = marked();
        ASSERT_EQ(sweepSphereCapsule(r.sphere, standingCapsule(), r.motion, &t, &s, &c), r.hit) << r.what;
        EXPECT_NEAR(t, r.t, 1e-5f) << r.what;
        expectRecord(s, r.point, r.normal, 0, r.t, true, std::string(r.what) + " sphere");
        expectRecord(c, r.point, vecScale(r.normal, -1), 0, r.capsuleTravel, true, std::string(r.what) + " capsule");
    }
    // Null records are allowed on the searched path too.
    float t = -99;
    ASSERT_TRUE(sweepSphereCapsule(JxSphere{-5, 2, 0, 0.5f}, standingCapsule(), v3(10, 0, 0), &t, nullptr, nullptr));
    EXPECT_NEAR(t, 3.5f, 1e-5f);
    // Stopping short of the touch: false.
    EXPECT_FALSE(sweepSphereCapsule(JxSphere{-5, 2, 0, 0.5f}, standingCapsule(), v3(3, 0, 0), &t, nullptr, nullptr));
    // Passing beside: false, nothing written.
    t = -99;
    JxContact s = marked();
    EXPECT_FALSE(sweepSphereCapsule(JxSphere{-5, 2, 2, 0.5f}, standingCapsule(), v3(10, 0, 0), &t, &s, nullptr));
    EXPECT_EQ(t, -99.0f);
    EXPECT_TRUE(untouched(s));
}

TEST(SphereSweepTests, CapsuleStaticAnswers) {
    float t = -99;
    JxContact s = marked(), c = marked();
    // Overlapping: the static contact with both hits set, distance 0.
    ASSERT_TRUE(sweepSphereCapsule(JxSphere{1.2f, 2, 0, 0.5f}, standingCapsule(), v3(5, 0, 0), &t, &s, &c));
    EXPECT_EQ(t, 0.0f);
    expectRecord(c, v3(1, 2, 0), v3(1, 0, 0), -0.3f, 0, true, "overlap capsule");
    expectRecord(s, v3(0.7f, 2, 0), v3(-1, 0, 0), -0.3f, 0, true, "overlap sphere");
    // A motion below sqrt(0.001) is not searched, even toward a touch within reach.
    t = -99;
    EXPECT_FALSE(sweepSphereCapsule(JxSphere{1.51f, 2, 0, 0.5f}, standingCapsule(), v3(-0.03f, 0, 0), &t, &s, &c));
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(s.hit, 0);
    EXPECT_TRUE(sweepSphereCapsule(JxSphere{1.51f, 2, 0, 0.5f}, standingCapsule(), v3(-0.04f, 0, 0), &t, &s, &c));
    EXPECT_NEAR(t, 0.01f, 1e-5f);
    // A capsule with p0 = p1 sweeps as its sphere.
    JxCapsule dot{};
    dot.p0 = dot.p1 = v3(10, 0, 0);
    dot.radius = 2;
    JxContact s2 = marked(), c2 = marked();
    float t2 = -99;
    ASSERT_TRUE(sweepSphereCapsule(JxSphere{0, 0, 0, 1}, dot, v3(10, 0, 0), &t, &s, &c));
    ASSERT_TRUE(sweepSphereSphere(JxSphere{0, 0, 0, 1}, JxSphere{10, 0, 0, 2}, v3(10, 0, 0), &t2, &s2, &c2));
    EXPECT_EQ(t, t2);
    expectRecord(s, s2.point, s2.normal, 0, t2, true, "degenerate capsule", 0);
    expectRecord(c, c2.point, c2.normal, 0, 0, true, "degenerate capsule's record", 0);
}

}  // namespace sphere_sweep_test
