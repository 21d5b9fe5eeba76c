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
