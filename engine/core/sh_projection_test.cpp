#include "engine/core/sh_projection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SHProjection, DirectionalLightCoefficients) {
    float r[9], g[9], b[9];
    const float x = 0.6f, y = 0.0f, z = 0.8f;
    shEvalDirectionalLight({x, y, z, 0.0f}, {1.0f, 0.5f, 0.0f, 0.0f}, r, g, b);
    const float c = 2.956793f;
    const float expected[9] = {0.282095f * c,
                               0.0f,
                               z * 0.488603f * c,
                               -x * 0.488603f * c,
                               0.0f,
                               0.0f,
                               (3 * z * z - 1) * 0.315392f * c,
                               z * 1.0952548f * -x * c,
                               (x * x - y * y) * 0.546274f * c};
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(r[k], expected[k], 1e-6f) << k;
        EXPECT_NEAR(g[k], 0.5f * expected[k], 1e-6f) << k;
        EXPECT_EQ(b[k], 0.0f) << k;
    }
    // The y terms: k1, k4 and k5 carry -y.
    shEvalDirectionalLight({0.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, r, g, b);
    EXPECT_NEAR(r[1], -0.488603f * c, 1e-6f);
    EXPECT_NEAR(r[8], -0.546274f * c, 1e-6f);
    EXPECT_NEAR(r[6], -0.315392f * c, 1e-6f);
}

TEST(SHProjection, HemisphereLightCoefficients) {
    float r[9], g[9], b[9];
    for (float& v : r) v = 99.0f;
    shEvalHemisphereLight({0.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 0.4f, 0.2f, 0.0f},
                          {0.0f, 0.4f, 0.6f, 0.0f}, r, g, b);
    EXPECT_NEAR(r[0], 0.5f * 5.317363f, 1e-6f);
    EXPECT_NEAR(r[2], 0.5f * 2.0466514f * 1.5000013f, 1e-6f);
    EXPECT_EQ(r[1], 0.0f);
    EXPECT_EQ(r[3], 0.0f);
    for (int k = 4; k < 9; ++k) EXPECT_EQ(r[k], 0.0f) << k;
    // Equal top and bottom: only the constant term.
    for (int k = 1; k < 4; ++k) EXPECT_EQ(g[k], 0.0f) << k;
    EXPECT_NEAR(g[0], 0.4f * 5.317363f, 1e-6f);
    EXPECT_NEAR(b[2], -0.2f * 2.0466514f * 1.5000013f, 1e-6f);
}

// A direction with all three components non-zero reaches every sign and product of the
// projections; the values are worked out from the coefficients by hand.
TEST(SHProjection, SkewDirectionReachesEveryTerm) {
    const JxVector3 direction{0.48f, 0.6f, 0.64f, 0.0f};
    const float expected[9] = {0.8340965f,  -0.8668188f, 0.9246067f,  -0.6934550f, 0.9326712f,
                               -1.2435616f, 0.2133672f,  -0.9948493f, -0.2093324f};
    float r[9], g[9], b[9];
    shEvalDirectionalLight(direction, {1.0f, 0.25f, 2.0f, 0.0f}, r, g, b);
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(r[k], expected[k], 2e-6f) << k;
        EXPECT_NEAR(g[k], 0.25f * expected[k], 2e-6f) << k;
        EXPECT_NEAR(b[k], 2.0f * expected[k], 4e-6f) << k;
    }
    // Hemisphere: top 1 and bottom 0.2 in red; the sky terms follow -y, z and -x.
    shEvalHemisphereLight(direction, {1.0f, 0.0f, 0.0f, 0.0f}, {0.2f, 0.0f, 0.0f, 0.0f}, r, g, b);
    EXPECT_NEAR(r[0], 3.1904178f, 2e-6f);
    EXPECT_NEAR(r[1], -0.7367951f, 2e-6f);
    EXPECT_NEAR(r[2], 0.7859148f, 2e-6f);
    EXPECT_NEAR(r[3], -0.5894361f, 2e-6f);
    for (int k = 4; k < 9; ++k) EXPECT_EQ(r[k], 0.0f) << k;
}

}  // namespace
