#include "engine/collision/geometry/cubic_curve.h"

#include <gtest/gtest.h>

namespace {

// A cubic through four values reproduces them at 0..3 and equals the polynomial they sample.
TEST(CubicCurve, PassesThroughItsFourValuesAndReproducesACubic) {
    auto p = [](float e, float a, float b, float c, float d) {
        return a + e * (b + e * (c + e * d));
    };
    const float k[3][4] = {{1, 2, -0.5f, 0.25f}, {-3, 0, 1, -1}, {0.5f, 4, 0, 0}};
    JxVector3 q[4];
    for (int i = 0; i < 4; ++i) {
        const float e = static_cast<float>(i);
        q[i] = {p(e, k[0][0], k[0][1], k[0][2], k[0][3]), p(e, k[1][0], k[1][1], k[1][2], k[1][3]),
                p(e, k[2][0], k[2][1], k[2][2], k[2][3]), 0.0f};
    }
    JxCubicCurve3 curve;
    initCubicCurve3(&curve, q[0], q[1], q[2], q[3]);
    for (int i = 0; i < 4; ++i) {
        const JxVector3 v = curve.evaluate(static_cast<float>(i));
        EXPECT_NEAR(v.x, q[i].x, 1e-4f);
        EXPECT_NEAR(v.y, q[i].y, 1e-4f);
        EXPECT_NEAR(v.z, q[i].z, 1e-4f);
        EXPECT_EQ(v.w, 0.0f);
    }
    for (float e : {0.5f, 1.25f, 2.75f, -0.5f, 3.5f}) {
        const JxVector3 v = curve.evaluate(e);
        EXPECT_NEAR(v.x, p(e, k[0][0], k[0][1], k[0][2], k[0][3]), 1e-4f) << e;
        EXPECT_NEAR(v.y, p(e, k[1][0], k[1][1], k[1][2], k[1][3]), 1e-4f) << e;
        EXPECT_NEAR(v.z, p(e, k[2][0], k[2][1], k[2][2], k[2][3]), 1e-4f) << e;
    }
    // The coefficients are the polynomial's, constant first.
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(curve.c[j].x, k[0][j], 1e-4f) << j;
}

TEST(CubicCurve, FourComponentsKeepTheFourthLane) {
    const JxVector4 q[4] = {{0, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 4}, {3, 0, 0, 8}};
    JxCubicCurve4 curve;
    initCubicCurve4(&curve, q[0], q[1], q[2], q[3]);
    for (int i = 0; i < 4; ++i) {
        const JxVector4 v = curve.evaluate(static_cast<float>(i));
        EXPECT_NEAR(v.x, q[i].x, 1e-5f);
        EXPECT_NEAR(v.w, q[i].w, 1e-4f);
    }
    // Linear data gives a linear curve between the points too.
    EXPECT_NEAR(curve.evaluate(1.5f).x, 1.5f, 1e-5f);
}

}  // namespace
