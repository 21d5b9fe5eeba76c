// The oriented box's support point against its definition through the frame's full 4x4 inverse,
// bit for bit, on frames of every sort the shape can hold: turned, scaled, sheared, with a
// fourth column other than (0, 0, 0, 1), singular, and so large that the determinant overflows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/collision/geometry/shape_bounds.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"

namespace shape_support_obb_test {

// The support point as its definition states it: a zero direction becomes (1, 1, 1), the
// direction goes into box space through rows 0-2 of the full inverse, the corner is picked by
// the signs there and carried back through the frame.
JxVector3 sso_definition(const JxOBB& b, const JxVector3& dir) {
    const JxVector3 d = dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f ? JxVector3{1, 1, 1, 0} : dir;
    const JxMatrix44 inv = inverse(b.frame);
    const float* e = &b.extent.x;
    float c[3];
    for (int k = 0; k < 3; ++k) {
        const float local = d.x * inv.m[0][k] + d.y * inv.m[1][k] + d.z * inv.m[2][k];
        c[k] = local > 0.0f ? e[k] : -e[k];
    }
    const float(&m)[4][4] = b.frame.m;
    return {c[0] * m[0][0] + c[1] * m[1][0] + c[2] * m[2][0] + m[3][0],
            c[0] * m[0][1] + c[1] * m[1][1] + c[2] * m[2][1] + m[3][1],
            c[0] * m[0][2] + c[1] * m[1][2] + c[2] * m[2][2] + m[3][2], 0.0f};
}

bool sso_same(const JxVector3& a, const JxVector3& b) {
    const float fa[3] = {a.x, a.y, a.z}, fb[3] = {b.x, b.y, b.z};
    return std::memcmp(fa, fb, sizeof fa) == 0;
}

TEST(ShapeSupportOBB, EqualsTheFullInverseDefinitionBitForBit) {
    std::mt19937 g(8600);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), pos(0.1f, 2.0f);
    int singular = 0;
    for (int n = 0; n < 20000; ++n) {
        JxGeomOBB shape;
        JxOBB& b = shape.mOBB;
        b.frame = JxMatrix44::identity();
        const int kind = n % 5;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) b.frame.m[i][k] = u(g) * (kind == 4 ? 1e13f : 1.0f);
        for (int k = 0; k < 3; ++k) b.frame.m[3][k] = 5.0f * u(g);
        if (kind == 1) {
            // A fourth column of a projective matrix.
            for (int i = 0; i < 4; ++i) b.frame.m[i][3] = u(g);
        } else if (kind == 2) {
            // Rows 1 and 2 parallel: no inverse, the identity stands in.
            for (int k = 0; k < 3; ++k) b.frame.m[2][k] = b.frame.m[1][k] * 2.0f;
        } else if (kind == 3) {
            // One axis nearly along another: a large inverse, signs decided by rounding.
            for (int k = 0; k < 3; ++k) b.frame.m[1][k] = b.frame.m[0][k] + 1e-6f * u(g);
        }
        b.extent = {pos(g), pos(g), pos(g), 0.0f};
        JxVector3 d{u(g), u(g), u(g), 0.0f};
        if (n % 50 == 0) d = {0, 0, 0, 0};
        const float det = [&] {
            const JxMatrix44 inv = inverse(b.frame);
            return inv.m[0][0] == 1.0f && inv.m[1][1] == 1.0f && inv.m[0][1] == 0.0f ? 1.0f : 0.0f;
        }();
        singular += det == 1.0f && kind != 0;
        JxVector3 got{};
        ASSERT_EQ(shape.getSupportCore(&got, d), &got);
        ASSERT_TRUE(sso_same(got, sso_definition(b, d))) << "case " << n << " kind " << kind;
    }
    // The identity's stand-in was reached (parallel rows and overflowing determinants).
    EXPECT_GT(singular, 2000);
}

}  // namespace shape_support_obb_test
