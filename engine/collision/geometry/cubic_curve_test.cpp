#include "engine/collision/geometry/cubic_curve.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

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

// The documented sample sets: 0, 1, 2, 3 is the line P(t) = t, equal values a constant, on every
// curve kind and every component.
TEST(CubicCurve, LinearAndConstantSamplesGiveTheirOwnCoefficients) {
    JxCubicCurve1 line, flat;
    initCubicCurve1(&line, 0, 1, 2, 3);
    initCubicCurve1(&flat, 2.5f, 2.5f, 2.5f, 2.5f);
    const float lineRow[4] = {0, 1, 0, 0}, flatRow[4] = {2.5f, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(line.c[k], lineRow[k], 1e-6f) << k;
        EXPECT_NEAR(flat.c[k], flatRow[k], 1e-6f) << k;
    }
    EXPECT_NEAR(line.evaluate(2.25f), 2.25f, 1e-5f);
    EXPECT_NEAR(flat.evaluate(0.7f), 2.5f, 1e-5f);

    const JxVector3 points3[4] = {{0, 7, -1, 9}, {1, 7, -1, 9}, {2, 7, -1, 9}, {3, 7, -1, 9}};
    JxCubicCurve3 curve3;
    buildCubicCurve3(&curve3, points3);
    const JxVector4 points4[4] = {{0, 7, -1, 4}, {1, 7, -1, 4}, {2, 7, -1, 4}, {3, 7, -1, 4}};
    JxCubicCurve4 curve4;
    buildCubicCurve4(&curve4, points4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(curve3.c[k].x, lineRow[k], 1e-6f) << k;
        EXPECT_NEAR(curve3.c[k].y, k == 0 ? 7.0f : 0.0f, 1e-5f) << k;
        EXPECT_NEAR(curve3.c[k].z, k == 0 ? -1.0f : 0.0f, 1e-6f) << k;
        // The three-component curve clears the fourth word of every row; the four-component one
        // fits it like the others.
        EXPECT_EQ(curve3.c[k].w, 0.0f) << k;
        EXPECT_NEAR(curve4.c[k].w, k == 0 ? 4.0f : 0.0f, 1e-6f) << k;
        EXPECT_NEAR(curve4.c[k].x, lineRow[k], 1e-6f) << k;
    }
}

// The builders and the init operations give the same bits, and match the single-component fit.
TEST(CubicCurve, BuildersAndInitsAgreeBitForBit) {
    const JxVector4 q[4] = {{0.3f, -2, 5, 1}, {1.7f, 4, -3, 2}, {-0.9f, 8, 1, -6}, {2.2f, 0.5f, 0, 3}};
    const JxVector3 p[4] = {{q[0].x, q[0].y, q[0].z, 0}, {q[1].x, q[1].y, q[1].z, 0}, {q[2].x, q[2].y, q[2].z, 0},
                            {q[3].x, q[3].y, q[3].z, 0}};
    JxCubicCurve3 built3, init3;
    buildCubicCurve3(&built3, p);
    initCubicCurve3(&init3, p[0], p[1], p[2], p[3]);
    JxCubicCurve4 built4, init4;
    buildCubicCurve4(&built4, q);
    initCubicCurve4(&init4, q[0], q[1], q[2], q[3]);
    JxCubicCurve1 one;
    initCubicCurve1(&one, q[0].w, q[1].w, q[2].w, q[3].w);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(built3.c[k].y, init3.c[k].y) << k;
        EXPECT_EQ(built4.c[k].w, init4.c[k].w) << k;
        EXPECT_EQ(built4.c[k].x, built3.c[k].x) << k;
        EXPECT_EQ(one.c[k], built4.c[k].w) << k;
    }
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(one.evaluate(float(i)), (&q[i].x)[3], 1e-4f) << i;
}

// The curves are value objects: their coefficients start 16 bytes in, after the table, and an
// object made with new is freed through its own delete.
TEST(CubicCurve, CurvesAreAlignedValueObjects) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    EXPECT_EQ(offsetof(JxCubicCurve1, c) % 16, 0u);
#pragma GCC diagnostic pop
    EXPECT_EQ(alignof(JxCubicCurve3), 16u);
    EXPECT_EQ(sizeof(JxCubicCurve3), 80u);
    std::unique_ptr<JxValueObject> owned(new JxCubicCurve4);
    ASSERT_NE(owned, nullptr);
    auto* curve = static_cast<JxCubicCurve4*>(owned.get());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(curve->c) % 16, 0u);
    const JxVector4 q[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    initCubicCurve4(curve, q[0], q[1], q[2], q[3]);
    EXPECT_NEAR(curve->evaluate(1.5f).z, 1.0f, 1e-6f);
}

}  // namespace
