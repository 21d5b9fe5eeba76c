#include "engine/core/ease_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(EaseCurve, EndsAreZeroAndOneForAnyControls) {
    const float controls[][2] = {{0, 0}, {1, 1}, {0.25f, 0.75f}, {-2.0f, 3.0f}, {0.9f, 0.1f}};
    for (const auto& c : controls) {
        const JxEaseCurve e{c[0], c[1]};
        EXPECT_EQ(e.getValue(0.0f), 0.0f);
        EXPECT_NEAR(e.getValue(1.0f), 1.0f, 1e-6f) << c[0] << " " << c[1];
    }
}

TEST(EaseCurve, ThirdsGiveTheIdentityAndOtherControlsBend) {
    const JxEaseCurve linear{1.0f / 3.0f, 2.0f / 3.0f};
    for (float t = 0.0f; t <= 1.0f; t += 0.125f) EXPECT_NEAR(linear.getValue(t), t, 1e-6f);
    const JxEaseCurve easeIn{0.0f, 0.0f};  // t^3
    EXPECT_NEAR(easeIn.getValue(0.5f), 0.125f, 1e-6f);
    const JxEaseCurve e{0.5f, 0.25f};
    // (1.5 - 0.75 + 1) t^3 + (0.75 - 3) t^2 + 1.5 t at t = 0.5.
    EXPECT_NEAR(e.getValue(0.5f), 1.75f * 0.125f - 2.25f * 0.25f + 0.75f, 1e-6f);
}

JxHermiteCurve curve(std::initializer_list<float> xs, std::initializer_list<float> ys) {
    JxHermiteCurve c;
    for (int i = 0; i < 8; ++i) {
        c.x[i] = 1.0f;
        c.y[i] = 0.0f;
    }
    int i = 0;
    for (float v : xs) c.x[i++] = v;
    i = 0;
    for (float v : ys) c.y[i++] = v;
    return c;
}

TEST(HermiteCurve, TwoKeysInterpolateStraight) {
    const JxHermiteCurve c = curve({0.0f, 1.0f}, {0.2f, 0.8f});
    EXPECT_NEAR(getValue(c, 0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(getValue(c, 0.25f), 0.35f, 1e-6f);
    EXPECT_EQ(getValue(c, 0.0f), 0.2f);
    EXPECT_EQ(getValue(c, -1.0f), 0.2f);  // at or before the first key
}

TEST(HermiteCurve, AtOneOrBeyondReturnsTheKeyAtOne) {
    const JxHermiteCurve c = curve({0.0f, 0.5f, 1.0f}, {0.0f, 0.9f, 0.3f, 0.7f});
    EXPECT_EQ(getValue(c, 1.0f), 0.3f);  // first key at exactly 1, not the later ones
    EXPECT_EQ(getValue(c, 2.0f), 0.3f);
}

TEST(HermiteCurve, InnerKeysUseNeighbourTangents) {
    // Keys 0, 0.25, 0.5, 0.75, 1 with values 0, 0.25, 0.5, 0.75, 1: a straight line is kept.
    const JxHermiteCurve line =
        curve({0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f});
    for (float x : {0.1f, 0.3f, 0.4f, 0.6f, 0.9f}) EXPECT_NEAR(getValue(line, x), x, 1e-5f) << x;

    // Segment 1 of an uneven curve, computed by the formula.
    const JxHermiteCurve c = curve({0.0f, 0.2f, 0.6f, 0.8f, 1.0f}, {0.1f, 0.4f, 0.5f, 0.9f, 0.6f});
    const float p0 = 0.2f, p1 = 0.6f, ya = 0.4f, yb = 0.5f;
    const float g = (1.0f - (p1 - p0) / (p0 - 0.0f)) * (ya - 0.1f) + 0.1f;
    const float m0 = (yb - g) * 0.5f;
    const float m1 = ((p1 - p0) / (0.8f - p1) * (0.9f - yb) + yb - ya) * 0.5f;
    const float u = (0.5f - p0) / (p1 - p0);
    const float expected = (2 * ya - 2 * yb + m0 + m1) * u * u * u +
                           (3 * yb - 3 * ya - 2 * m0 - m1) * u * u + m0 * u + ya;
    EXPECT_NEAR(getValue(c, 0.5f), expected, 1e-6f);
    EXPECT_NEAR(getValue(c, 0.6f), 0.5f, 1e-6f);  // passes through its keys
}

TEST(HermiteCurve, CubicOutsideTheRangeIsClamped) {
    // A steep rise then fall overshoots above 1 and below 0 between the keys.
    const JxHermiteCurve high = curve({0.0f, 0.4f, 0.5f, 0.6f}, {0.0f, 1.0f, 1.0f, 0.0f});
    EXPECT_EQ(getValue(high, 0.45f), 1.0f);
    const JxHermiteCurve low = curve({0.0f, 0.4f, 0.5f, 0.6f}, {1.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(getValue(low, 0.45f), 0.0f);
}

TEST(HermiteCurve, BadKeysStayInRange) {
    // The last real key below 1 in the final slot: no key past it to take a tangent from.
    const JxHermiteCurve full = curve({0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f},
                                      {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
    EXPECT_NEAR(getValue(full, 0.65f), 0.75f, 1e-5f);
    // Repeated keys and NaN positions never give NaN.
    const JxHermiteCurve dup =
        curve({0.0f, 0.3f, 0.3f, 0.3f, 0.6f}, {0.0f, 0.5f, 0.5f, 0.5f, 0.9f});
    for (float x : {0.2f, 0.3f, 0.45f, 0.9f}) {
        const float v = getValue(dup, x);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << x;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float v = getValue(dup, nan);
    EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
}

}  // namespace
