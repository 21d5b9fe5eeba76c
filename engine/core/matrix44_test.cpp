/*
 * Checks the matrix functions against numbers worked out by hand and against a second, simpler
 * construction. The helpers at the top rebuild rotations one axis at a time and transform full
 * four-component points, so expected values do not come from the function under test. Projections,
 * view matrices and reflections are compared with literal results or with where known points land.
 * The Euler tests run one table of six orders through compose and the matching getter, first away
 * from gimbal lock and then exactly on it. Blend and inverse are tested last, on rotations with
 * scaled axes.
 */
#include "engine/core/matrix44.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/jx_math.h"

namespace {

constexpr float kTol = 1e-5f;

// A tolerance of 0 demands equal elements, which several tests use where the result must be exact.
// Because EXPECT_NEAR does not stop the test, one run lists all the wrong elements, with the
// caller's text naming the table row.
void expectMatrixNear(const JxMatrix44& actual, const JxMatrix44& expected, float tol,
                      const char* what = "") {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tol) << what << " m" << r << c;
}

// Keeps the w that transformPoint drops, so a caller can do the perspective divide itself.
JxVector4 transform4(const JxMatrix44& m, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    JxVector4 out{0, 0, 0, 0};
    // Indexes the result by column, which relies on x, y, z and w lying next to each other in that
    // order.
    float* o = &out.x;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) o[c] += v[r] * m.m[r][c];
    return out;
}

// Row-vector rotation about one axis (0 = X, 1 = Y, 2 = Z).
JxMatrix44 axisRotation(int axis, float a) {
    // The rotation lives in the two rows and columns other than the axis.
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    JxMatrix44 m = JxMatrix44::identity();
    // Taking i and j cyclically gives the right sign for each axis without special cases. For axis
    // 1, i = 2 and j = 0, so +sin lands in m20 and -sin in m02, and a positive quarter turn sends
    // X to -Z.
    m.m[i][i] = std::cos(a);
    m.m[j][j] = std::cos(a);
    m.m[i][j] = std::sin(a);
    m.m[j][i] = -std::sin(a);
    return m;
}

// ---------------------------------------------------------------------------------------------
// Projections

TEST(Matrix44Projection, ElementsMatchHandComputedValues) {
    // fov pi/2 gives ys = 1; aspect 2, near 1, far 100.
    const float ys = 1.0f / std::tan(kJxHalfPi / 2.0f);
    // The builders take different arguments, so each row wraps its call in a lambda without
    // captures, which converts to this plain function pointer.
    struct Case {
        const char* name;
        void (*build)(JxMatrix44&);
        float m00, m11, m22, m23, m32, m33;
    };
    // In the RH row, width 4, height 2, near 2 and far 10 give m00 = 2*2/4 = 1, m11 = 2*2/2 = 2,
    // m22 = 10/(2-10) = -1.25 and m32 = 2*10/(2-10) = -2.5. The LH row differs only in the signs
    // of m22 and m23. For OrthoRH, m22 = 1/(2-10) = -0.125 and m32 = 2/(2-10) = -0.25.
    const Case cases[] = {
        {"FovRH", [](JxMatrix44& m) { setPerspectiveFovRH(m, 1.0f, 100.0f, kJxHalfPi, 2.0f); },
         ys / 2.0f, ys, 100.0f / -99.0f, -1.0f, 100.0f / -99.0f, 0.0f},
        {"FovLH", [](JxMatrix44& m) { setPerspectiveFovLH(m, 1.0f, 100.0f, kJxHalfPi, 2.0f); },
         ys / 2.0f, ys, 100.0f / 99.0f, 1.0f, 100.0f / -99.0f, 0.0f},
        {"RH", [](JxMatrix44& m) { setPerspectiveRH(m, 4.0f, 2.0f, 2.0f, 10.0f); }, 1.0f, 2.0f,
         -1.25f, -1.0f, -2.5f, 0.0f},
        {"LH", [](JxMatrix44& m) { setPerspectiveLH(m, 4.0f, 2.0f, 2.0f, 10.0f); }, 1.0f, 2.0f,
         1.25f, 1.0f, -2.5f, 0.0f},
        {"OrthoRH", [](JxMatrix44& m) { setOrthoRH(m, 4.0f, 8.0f, 2.0f, 10.0f); }, 0.5f, 0.25f,
         -0.125f, 0.0f, -0.25f, 1.0f},
        {"OrthoLH", [](JxMatrix44& m) { setOrthoLH(m, 4.0f, 8.0f, 2.0f, 10.0f); }, 0.5f, 0.25f,
         0.125f, 0.0f, -0.25f, 1.0f},
    };
    for (const Case& c : cases) {
        JxMatrix44 m;
        for (auto& row : m.m)
            for (float& v : row) v = 7.0f;  // every other element must be cleared
        c.build(m);
        // Starts as all zeros, so the ten elements not assigned below are compared with 0 and a 7
        // left over from the fill fails.
        JxMatrix44 expected{};
        expected.m[0][0] = c.m00;
        expected.m[1][1] = c.m11;
        expected.m[2][2] = c.m22;
        expected.m[2][3] = c.m23;
        expected.m[3][2] = c.m32;
        expected.m[3][3] = c.m33;
        expectMatrixNear(m, expected, kTol, c.name);
    }
}

// A right-handed view looks down -Z, so its near and far points have negative z, yet both hands
// must reach the same 0 to 1 depth range.
TEST(Matrix44Projection, NearAndFarMapToDepthZeroAndOne) {
    JxMatrix44 lh, rh, olh, orh;
    setPerspectiveFovLH(lh, 0.5f, 50.0f, 1.0f, 1.5f);
    setPerspectiveFovRH(rh, 0.5f, 50.0f, 1.0f, 1.5f);
    setOrthoLH(olh, 10.0f, 10.0f, 0.5f, 50.0f);
    setOrthoRH(orh, 10.0f, 10.0f, 0.5f, 50.0f);
    struct Case {
        const JxMatrix44* m;
        float z;
        float depth;
    };
    const Case cases[] = {{&lh, 0.5f, 0.0f},   {&lh, 50.0f, 1.0f},  {&rh, -0.5f, 0.0f},
                          {&rh, -50.0f, 1.0f}, {&olh, 0.5f, 0.0f},  {&olh, 50.0f, 1.0f},
                          {&orh, -0.5f, 0.0f}, {&orh, -50.0f, 1.0f}};
    for (const Case& c : cases) {
        // For the left-handed perspective at z = 50, z' = 50*50/49.5 - 0.5*50/49.5 = 50 and w =
        // 50, so the depth is 1. At z = 0.5 the two terms cancel and the depth is 0.
        const JxVector4 p = transform4(*c.m, 0.0f, 0.0f, c.z, 1.0f);
        EXPECT_NEAR(p.z / p.w, c.depth, 1e-5f) << c.z;
        // The ratio alone would also accept a matrix with all its signs flipped; a positive w
        // rules that out.
        EXPECT_GT(p.w, 0.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// View matrices and reflection

TEST(Matrix44LookAt, LeftHandedMatchesHandComputed) {
    JxMatrix44 m;
    setLookAtLH(m, vec3(1, 2, 3), vec3(4, 6, 3), vec3(0, 0, 1));
    // The view axes stand in the columns. Z = (3, 4, 0)/5 = (0.6, 0.8, 0), X = up x Z = (-0.8,
    // 0.6, 0) and Y = Z x X = (0, 0, 1). Row 3 is minus the dot product of the eye with each axis,
    // for X -(-0.8 + 1.2) = -0.4.
    const JxMatrix44 expected{{{-0.8f, 0.0f, 0.6f, 0.0f},
                               {0.6f, 0.0f, 0.8f, 0.0f},
                               {0.0f, 1.0f, 0.0f, 0.0f},
                               {-0.4f, -3.0f, -2.2f, 1.0f}}};
    expectMatrixNear(m, expected, kTol, "LH");
    const JxVector3 target = transformPoint(m, vec3(4, 6, 3));
    EXPECT_NEAR(target.x, 0.0f, kTol);
    EXPECT_NEAR(target.y, 0.0f, kTol);
    // Eye and target are 5 apart (a 3-4-5 triangle), so the target lies on the view axis at that
    // depth.
    EXPECT_NEAR(target.z, 5.0f, kTol);
}

TEST(Matrix44LookAt, RightHandedMatchesHandComputed) {
    JxMatrix44 m;
    setLookAtRH(m, vec3(1, 2, 3), vec3(4, 6, 3), vec3(0, 0, 1));
    // Here Z points from the target back to the eye. That negates the X and Z columns of the
    // left-handed result, translation included, and leaves Y alone.
    const JxMatrix44 expected{{{0.8f, 0.0f, -0.6f, 0.0f},
                               {-0.6f, 0.0f, -0.8f, 0.0f},
                               {0.0f, 1.0f, 0.0f, 0.0f},
                               {0.4f, -3.0f, 2.2f, 1.0f}}};
    expectMatrixNear(m, expected, kTol, "RH");
    const JxVector3 target = transformPoint(m, vec3(4, 6, 3));
    EXPECT_NEAR(target.z, -5.0f, kTol);
    // Up stays up in view space.
    const JxVector3 above = transformPoint(m, vec3(4, 6, 4));
    EXPECT_NEAR(above.y, 1.0f, kTol);
}

TEST(Matrix44LookAt, UpParallelToTheViewLeavesAFiniteMatrix) {
    JxMatrix44 m;
    // The cross product of up and the view direction is zero here, and dividing by its length
    // would give NaN. The test asks only for finite elements and leaves the choice of axes open.
    setLookAtLH(m, vec3(0, 0, 0), vec3(0, 5, 0), vec3(0, 1, 0));
    for (auto& row : m.m)
        for (float v : row) EXPECT_TRUE(std::isfinite(v));
}

TEST(Matrix44Reflection, MirrorsPointsAcrossThePlane) {
    struct Case {
        JxVector4 plane;
        JxVector3 in, out;
    };
    // The first plane is y = 2: the point at y = 5 is 3 above it and lands 3 below, at -1. The
    // second is the same plane with doubled coefficients, so the result must not depend on the
    // length of the normal.
    const Case cases[] = {
        {{0, 1, 0, -2}, vec3(1, 5, 1), vec3(1, -1, 1)},
        {{0, 2, 0, -4}, vec3(1, 5, 1), vec3(1, -1, 1)},  // plane not normalised
        {{1, 1, 0, 0}, vec3(1, 0, 7), vec3(0, -1, 7)},
        {{0, 0, 1, 0}, vec3(3, 4, -5), vec3(3, 4, 5)},
    };
    for (const Case& c : cases) {
        JxMatrix44 m;
        setReflection(m, c.plane);
        const JxVector3 p = transformPoint(m, c.in);
        EXPECT_NEAR(p.x, c.out.x, kTol);
        EXPECT_NEAR(p.y, c.out.y, kTol);
        EXPECT_NEAR(p.z, c.out.z, kTol);
        // The last column must stay that of an affine matrix, exactly.
        EXPECT_EQ(m.m[0][3], 0.0f);
        EXPECT_EQ(m.m[3][3], 1.0f);
    }
}

TEST(Matrix44Reflection, ZeroNormalStaysFinite) {
    JxMatrix44 m;
    // With no normal there is no direction to mirror in, and the d of 3 must not leak into the
    // translation. The result is the exact identity.
    setReflection(m, {0, 0, 0, 3});
    expectMatrixNear(m, JxMatrix44::identity(), 0.0f, "zero plane");
}

// ---------------------------------------------------------------------------------------------
// Rotations and Euler angles

TEST(Matrix44Rotation, RowVectorConvention) {
    JxMatrix44 m;
    setRotationXYZ(m, vec3(0, kJxHalfPi, 0), vec3(5, 6, 7));
    const JxVector3 x = transformPoint(m, vec3(1, 0, 0));
    EXPECT_NEAR(x.x, 5.0f, kTol);
    EXPECT_NEAR(x.y, 6.0f, kTol);
    EXPECT_NEAR(x.z, 7.0f - 1.0f, kTol);  // X axis goes to -Z, then translated
    EXPECT_EQ(m.m[3][3], 1.0f);
    EXPECT_EQ(m.m[0][3], 0.0f);

    // Three different nonzero angles make the order matter, so a product taken in another order
    // would not match.
    const JxVector3 angles = vec3(0.3f, 0.7f, -1.1f);
    setRotationXYZ(m, angles, vec3(0, 0, 0));
    const JxMatrix44 composed =
        multiply(multiply(axisRotation(0, 0.3f), axisRotation(1, 0.7f)), axisRotation(2, -1.1f));
    expectMatrixNear(m, composed, kTol, "Rx Ry Rz");
}

TEST(Matrix44Rotation, RotateAppendsTheRotation) {
    JxMatrix44 m;
    setRotationXYZ(m, vec3(0.2f, 0.0f, 0.0f), vec3(1, 2, 3));
    JxMatrix44 r;
    setRotationXYZ(r, vec3(0.0f, 0.5f, 0.1f), vec3(-1, 0, 4));
    // Computed before rotateXYZ overwrites m. The zero tolerance requires rotateXYZ to give the
    // same floats as multiply, with R's translation added after M's own has been rotated.
    const JxMatrix44 expected = multiply(m, r);
    rotateXYZ(m, vec3(0.0f, 0.5f, 0.1f), vec3(-1, 0, 4));
    expectMatrixNear(m, expected, 0.0f, "M x R");
}

// Ties a getter to the axis order it decomposes, so one test body serves the whole table.
struct EulerOrder {
    const char* name;
    int axes[3];  // first, second, third
    JxVector4 (*get)(const JxMatrix44&);
};

const EulerOrder kOrders[] = {
    {"XYZ", {0, 1, 2}, getEulerXYZ}, {"XZY", {0, 2, 1}, getEulerXZY},
    {"YXZ", {1, 0, 2}, getEulerYXZ}, {"YZX", {1, 2, 0}, getEulerYZX},
    {"ZYX", {2, 1, 0}, getEulerZYX}, {"ZXY", {2, 0, 1}, getEulerZXY},
};

// Angles are stored by axis, not by their place in the order: for ZXY the first angle is in z.
float slot(const JxVector4& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// The reverse of the getter in o: it rebuilds the rotation from an angle triple, first axis
// applied first.
JxMatrix44 compose(const EulerOrder& o, const JxVector4& angles) {
    JxMatrix44 m = axisRotation(o.axes[0], slot(angles, o.axes[0]));
    m = multiply(m, axisRotation(o.axes[1], slot(angles, o.axes[1])));
    return multiply(m, axisRotation(o.axes[2], slot(angles, o.axes[2])));
}

// Beyond a quarter turn, the second angle would have a twin: (a + pi, pi - b, c + pi) is the same
// rotation as (a, b, c). Keeping b inside that range, and the others within +-pi, leaves one
// answer to compare with.
TEST(Matrix44Euler, EveryOrderRoundTripsItsAngles) {
    // (first, second, third) angles, the second inside (-pi/2, pi/2).
    const float triples[][3] = {{0.3f, 0.7f, -1.1f}, {0.0f, 0.0f, 0.0f},   {-2.5f, 1.2f, 3.0f},
                                {1.0f, -1.4f, 0.2f}, {3.1f, 0.01f, -3.1f}, {-0.6f, -0.3f, 2.2f},
                                {2.0f, 1.5f, -0.4f}};
    for (const EulerOrder& o : kOrders) {
        for (const auto& t : triples) {
            // For ZXY, t[0] goes to z, t[1] to x and t[2] to y.
            JxVector4 angles{0, 0, 0, 0};
            (&angles.x)[o.axes[0]] = t[0];
            (&angles.x)[o.axes[1]] = t[1];
            (&angles.x)[o.axes[2]] = t[2];
            const JxVector4 got = o.get(compose(o, angles));
            // The tolerance is wider than kTol because a second angle of 1.5 has a cosine near
            // 0.07, which magnifies rounding in the elements the other two angles come from.
            EXPECT_NEAR(got.x, angles.x, 2e-4f) << o.name << " " << t[0] << " " << t[1];
            EXPECT_NEAR(got.y, angles.y, 2e-4f) << o.name << " " << t[0] << " " << t[1];
            EXPECT_NEAR(got.z, angles.z, 2e-4f) << o.name << " " << t[0] << " " << t[1];
            EXPECT_EQ(got.w, 0.0f);
        }
    }
}

TEST(Matrix44Euler, XYZOfSetRotationReturnsItsAngles) {
    JxMatrix44 m;
    // The nonzero translation shows that the getter reads the rotation part alone.
    setRotationXYZ(m, vec3(0.3f, 0.7f, -1.1f), vec3(9, 9, 9));
    const JxVector4 a = getEulerXYZ(m);
    EXPECT_NEAR(a.x, 0.3f, 1e-5f);
    EXPECT_NEAR(a.y, 0.7f, 1e-5f);
    EXPECT_NEAR(a.z, -1.1f, 1e-5f);
}

TEST(Matrix44Euler, GimbalLockPutsTheWholeTurnInTheFirstAngle) {
    // For each order and both signs of the second angle at exactly +-pi/2: third = 0, second
    // = +-1.5707964, and recomposing gives the same rotation.
    for (const EulerOrder& o : kOrders) {
        for (float second : {kJxHalfPi, -kJxHalfPi}) {
            // First 0.4, an exact quarter turn (the locked element exactly +-1), third 0.9.
            JxMatrix44 quarter = JxMatrix44::identity();
            // Written by hand instead of through axisRotation, since the cosine of a float quarter
            // turn is tiny but not 0 and would disturb the exact +-1.
            const int i = (o.axes[1] + 1) % 3, j = (o.axes[1] + 2) % 3;
            const float s = second > 0 ? 1.0f : -1.0f;
            quarter.m[i][i] = 0.0f;
            quarter.m[j][j] = 0.0f;
            quarter.m[i][j] = s;
            quarter.m[j][i] = -s;
            const JxMatrix44 m = multiply(multiply(axisRotation(o.axes[0], 0.4f), quarter),
                                          axisRotation(o.axes[2], 0.9f));
            const JxVector4 got = o.get(m);
            EXPECT_EQ(slot(got, o.axes[2]), 0.0f) << o.name;
            EXPECT_EQ(slot(got, o.axes[1]), second) << o.name;
            // At lock the first and third turns share one line in space, so 0.4 and 0.9 merge into
            // their sum or difference, depending on order and sign. Comparing the rebuilt matrix
            // covers both.
            expectMatrixNear(compose(o, got), m, 1e-5f, o.name);
        }
    }
}

TEST(Matrix44Euler, SetRotationWithQuarterTurnAboutYLocks) {
    JxMatrix44 m;
    setRotationXYZ(m, vec3(0.25f, kJxHalfPi, 0.5f), vec3(0, 0, 0));
    const JxVector4 a = getEulerXYZ(m);
    EXPECT_EQ(a.z, 0.0f);
    EXPECT_EQ(a.y, kJxHalfPi);
    // With Y at +90 degrees, a Z turn acts as an X turn the other way, so the first angle becomes
    // 0.25 - 0.5 = -0.25.
    EXPECT_NEAR(a.x, 0.25f - 0.5f, 1e-5f);
}

// ---------------------------------------------------------------------------------------------
// Blend and inverse

JxMatrix44 scaledTransform(const JxVector3& angles, const JxVector3& scale,
                           const JxVector3& translation) {
    JxMatrix44 m;
    setRotationXYZ(m, angles, translation);
    const float s[3] = {scale.x, scale.y, scale.z};
    // Each row is one axis, so scaling a row sets that axis's length; the w column and the
    // translation row are left out.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] *= s[r];
    return m;
}

TEST(Matrix44Blend, EndsReturnTheInputs) {
    // Unequal axis lengths show that blend restores each length after working on orthonormal axes.
    const JxMatrix44 a = scaledTransform(vec3(0.3f, -0.8f, 1.2f), vec3(1, 2, 3), vec3(4, 5, 6));
    const JxMatrix44 b =
        scaledTransform(vec3(-1.0f, 0.4f, 0.1f), vec3(0.5f, 0.5f, 2), vec3(-1, 0, 2));
    JxMatrix44 out;
    blend(out, a, b, 1.0f);
    expectMatrixNear(out, a, 1e-5f, "t=1");
    blend(out, a, b, 0.0f);
    expectMatrixNear(out, b, 1e-5f, "t=0");
}

TEST(Matrix44Blend, MiddleIsOrthogonalWithMixedScaleAndTranslation) {
    const JxMatrix44 a = scaledTransform(vec3(0, 0, 0), vec3(1, 1, 1), vec3(0, 0, 0));
    const JxMatrix44 b = scaledTransform(vec3(0, 0, kJxHalfPi), vec3(3, 3, 3), vec3(2, 4, 6));
    JxMatrix44 out;
    // The X axes point at 0 and 90 degrees with lengths 1 and 3. Mixing the raw rows would give
    // atan(3), about 72 degrees; the expected 45 requires mixing unit directions and averaging the
    // lengths separately, (1 + 3)/2 = 2.
    blend(out, a, b, 0.5f);
    const JxVector3 x{out.m[0][0], out.m[0][1], out.m[0][2], 0},
        y{out.m[1][0], out.m[1][1], out.m[1][2], 0}, z{out.m[2][0], out.m[2][1], out.m[2][2], 0};
    EXPECT_NEAR(vecLength(x), 2.0f, kTol);
    EXPECT_NEAR(vecLength(y), 2.0f, kTol);
    EXPECT_NEAR(vecLength(z), 2.0f, kTol);
    EXPECT_NEAR(vecDot(x, y), 0.0f, kTol);
    EXPECT_NEAR(vecDot(y, z), 0.0f, kTol);
    // Half way between 0 and 90 degrees about Z.
    EXPECT_NEAR(std::atan2(x.y, x.x), kJxHalfPi / 2.0f, kTol);
    EXPECT_NEAR(out.m[3][0], 1.0f, kTol);
    EXPECT_NEAR(out.m[3][2], 3.0f, kTol);
    EXPECT_EQ(out.m[1][3], 0.0f);
    EXPECT_EQ(out.m[2][3], 0.0f);
}

TEST(Matrix44Inverse, UndoesTheTransformAndFallsBackToIdentity) {
    JxMatrix44 m = scaledTransform(vec3(0.4f, 1.0f, -0.2f), vec3(2, 1, 0.5f), vec3(1, -2, 3));
    expectMatrixNear(multiply(m, inverse(m)), JxMatrix44::identity(), 1e-5f, "M M^-1");
    // Only one element is nonzero, so the determinant is exactly 0 and the fallback must be the
    // exact identity.
    JxMatrix44 singular{};
    singular.m[0][0] = 1.0f;
    expectMatrixNear(inverse(singular), JxMatrix44::identity(), 0.0f, "singular");
}

}  // namespace
