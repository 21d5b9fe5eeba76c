/*
 * Builds, combines, inverts and takes apart 4x4 matrices that act on row vectors: a point
 * multiplies from the left and translation sits in row 3. In multiply(a, b), a therefore acts
 * first. The projection, view and reflection setters clear the whole matrix and then write the
 * cells they need. The Euler readers expect pure rotations, since scaled rows would distort the
 * sines they read. Angles are in radians throughout.
 */
#include "engine/core/matrix44.h"
#include "engine/core/matrix_minors.h"

#include <cmath>

#include "engine/core/jx_math.h"

namespace {

constexpr JxMatrix44 kZero{};

JxVector4 row(const JxMatrix44& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
}
void setRow(JxMatrix44& m, int r, const JxVector4& v) {
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
    m.m[r][3] = v.w;
}
JxVector3 xyz(const JxVector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}
JxVector4 xyzw(const JxVector3& v, float w) {
    return {v.x, v.y, v.z, w};
}

// Rows 0-2 of R_X(a) x R_Y(b) x R_Z(c), w = 0.
void writeRotationXYZ(JxMatrix44& m, const JxVector3& angles) {
    // With row vectors the product turns about x first, then y, then z. Row 3 is left alone, so
    // the caller must set it.
    const float sa = std::sin(angles.x), ca = std::cos(angles.x);
    const float sb = std::sin(angles.y), cb = std::cos(angles.y);
    const float sc = std::sin(angles.z), cc = std::cos(angles.z);
    m.m[0][0] = cb * cc;
    m.m[0][1] = cb * sc;
    m.m[0][2] = -sb;
    m.m[0][3] = 0.0f;
    m.m[1][0] = sa * sb * cc - ca * sc;
    m.m[1][1] = sa * sb * sc + ca * cc;
    m.m[1][2] = sa * cb;
    m.m[1][3] = 0.0f;
    m.m[2][0] = ca * sb * cc + sa * sc;
    m.m[2][1] = ca * sb * sc - sa * cc;
    m.m[2][2] = ca * cb;
    m.m[2][3] = 0.0f;
}

// The second angle at gimbal lock: +-pi/2 with the sign of sin(second) = sign x e.
float lockAngle(float e, float sign) {
    return (e * sign > 0.0f) ? kJxHalfPi : -kJxHalfPi;
}
// Written as a negated range so that NaN, and values rounded slightly past 1, count as locked and
// never reach asin.
bool locked(float e) {
    return !(e > -1.0f && e < 1.0f);
}

// Stores the axes as columns, so transforming a point yields its dot product with each axis. Row 3
// subtracts the eye's own products, which moves the eye to the origin. This inverts the camera's
// placement provided the axes are orthonormal.
void setView(JxMatrix44& m, const JxVector3& xAxis, const JxVector3& yAxis, const JxVector3& zAxis,
             const JxVector3& eye) {
    m = kZero;
    const JxVector3 axes[3] = {xAxis, yAxis, zAxis};
    for (int c = 0; c < 3; ++c) {
        m.m[0][c] = axes[c].x;
        m.m[1][c] = axes[c].y;
        m.m[2][c] = axes[c].z;
        m.m[3][c] = -vecDot(axes[c], eye);
    }
    m.m[3][3] = 1.0f;
}

}  // namespace

JxMatrix44 multiply(const JxMatrix44& a, const JxMatrix44& b) {
    // A separate result lets callers assign over an operand, as rotateXYZ() does.
    JxMatrix44 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] +
                          a.m[r][3] * b.m[3][c];
    return out;
}

// Takes w as 1 and ignores column 3, so there is no perspective divide. Through a projection
// matrix, x, y and z come out undivided.
JxVector3 transformPoint(const JxMatrix44& m, const JxVector3& p) {
    JxVector3 out;
    out.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    out.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    out.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    out.w = 0.0f;
    return out;
}

// Adjugate divided by the determinant. The formulas take s0-s5 as 2x2 minors of rows 0-1 and c0-c5
// as those of rows 2-3, both over column pairs 01, 02, 03, 12, 13, 23. The copy in `out` lets a
// caller assign the result over its input.
JxMatrix44 inverse(const JxMatrix44& mat) {
    const float(&m)[4][4] = mat.m;
    const JxMatrixMinors n = matrixMinors(mat);
    const float s0 = n.s0, s1 = n.s1, s2 = n.s2, s3 = n.s3, s4 = n.s4, s5 = n.s5;
    const float c0 = n.c0, c1 = n.c1, c2 = n.c2, c3 = n.c3, c4 = n.c4, c5 = n.c5;
    const float det = n.det;
    // A singular or non-finite matrix gives identity, which a caller can't tell from the inverse
    // of identity.
    if (det == 0.0f || !std::isfinite(det)) return JxMatrix44::identity();
    const float k = 1.0f / det;
    JxMatrix44 out;
    float(&o)[4][4] = out.m;
    o[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * k;
    o[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * k;
    o[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * k;
    o[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * k;
    o[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * k;
    o[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * k;
    o[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * k;
    o[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * k;
    o[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * k;
    o[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * k;
    o[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * k;
    o[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * k;
    o[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * k;
    o[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * k;
    o[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * k;
    o[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * k;
    return out;
}

void setRotationXYZ(JxMatrix44& m, const JxVector3& angles, const JxVector3& translation) {
    writeRotationXYZ(m, angles);
    setRow(m, 3, xyzw(translation, 1.0f));
}

// Appends the rotation and then the translation to what m already does, so existing translation is
// rotated too, while the new one is not.
void rotateXYZ(JxMatrix44& m, const JxVector3& angles, const JxVector3& translation) {
    JxMatrix44 r;
    setRotationXYZ(r, angles, translation);
    m = multiply(m, r);
}

// The view looks along negative z and depth runs from 0 to 1 after division by w = -z. With n = 1
// and f = 3, both depth terms are -1.5: z = -1 gives 0, and z = -3 gives 3 / 3 = 1. n and f must
// differ, and aspect must not be 0.
void setPerspectiveFovRH(JxMatrix44& m, float n, float f, float fovY, float aspect) {
    const float ys = 1.0f / std::tan(fovY / 2.0f);
    m = kZero;
    m.m[0][0] = ys / aspect;
    m.m[1][1] = ys;
    m.m[2][2] = f / (n - f);
    m.m[2][3] = -1.0f;
    m.m[3][2] = n * f / (n - f);
}

// Same depth range, looking along positive z with w = z. For n = 1 and f = 3 the terms are 1.5 and
// -1.5, so z = 1 gives 0 and z = 3 gives 1.
void setPerspectiveFovLH(JxMatrix44& m, float n, float f, float fovY, float aspect) {
    const float ys = 1.0f / std::tan(fovY / 2.0f);
    m = kZero;
    m.m[0][0] = ys / aspect;
    m.m[1][1] = ys;
    m.m[2][2] = f / (f - n);
    m.m[2][3] = 1.0f;
    m.m[3][2] = n * f / (n - f);
}

// Width and height are the view's size at the near plane: x = width / 2 at z = -n gives n / n = 1.
void setPerspectiveRH(JxMatrix44& m, float width, float height, float n, float f) {
    m = kZero;
    m.m[0][0] = 2.0f * n / width;
    m.m[1][1] = 2.0f * n / height;
    m.m[2][2] = f / (n - f);
    m.m[2][3] = -1.0f;
    m.m[3][2] = n * f / (n - f);
}

void setPerspectiveLH(JxMatrix44& m, float width, float height, float n, float f) {
    m = kZero;
    m.m[0][0] = 2.0f * n / width;
    m.m[1][1] = 2.0f * n / height;
    m.m[2][2] = f / (f - n);
    m.m[2][3] = 1.0f;
    m.m[3][2] = n * f / (n - f);
}

// w stays 1, so depth is linear. For n = 1 and f = 3 both terms are -0.5: z = -1 gives 0, z = -3
// gives 1.
void setOrthoRH(JxMatrix44& m, float width, float height, float n, float f) {
    m = kZero;
    m.m[0][0] = 2.0f / width;
    m.m[1][1] = 2.0f / height;
    m.m[2][2] = 1.0f / (n - f);
    m.m[3][2] = n / (n - f);
    m.m[3][3] = 1.0f;
}

void setOrthoLH(JxMatrix44& m, float width, float height, float n, float f) {
    m = kZero;
    m.m[0][0] = 2.0f / width;
    m.m[1][1] = 2.0f / height;
    m.m[2][2] = 1.0f / (f - n);
    m.m[3][2] = n / (n - f);
    m.m[3][3] = 1.0f;
}

// Needs an eye apart from the target and an up vector not parallel to the view direction, or a
// cross product has no direction. The y axis needs no normalizing, as f and s are perpendicular
// unit vectors.
void setLookAtLH(JxMatrix44& m, const JxVector3& eye, const JxVector3& target,
                 const JxVector3& up) {
    const JxVector3 f = vecNormalize(vecSub(target, eye));
    const JxVector3 s = vecNormalize(vecCross(up, f));
    setView(m, s, vecCross(f, s), f, eye);
}

void setLookAtRH(JxMatrix44& m, const JxVector3& eye, const JxVector3& target,
                 const JxVector3& up) {
    const JxVector3 f = vecNormalize(vecSub(target, eye));
    const JxVector3 s = vecNormalize(vecCross(up, f));
    // Negating both x and z keeps this a rotation and puts the target on negative z, as the RH
    // projections expect.
    setView(m, vecScale(s, -1.0f), vecCross(f, s), vecScale(f, -1.0f), eye);
}

// Maps p to p - 2(n.p + d)n. Plane (0, 2, 0, -4) normalizes to y = 2; then y = 5 becomes -5 + 4 =
// -1.
void setReflection(JxMatrix44& m, const JxVector4& plane) {
    JxVector3 n{plane.x, plane.y, plane.z, 0.0f};
    float d = plane.w;
    const float len = vecLength(n);
    // Normal and d must be divided together, or the plane would move. A normal shorter than the
    // epsilon is used as it is.
    if (len >= kJxEpsilon) {
        n = vecScale(n, 1.0f / len);
        d = d / len;
    }
    const float nv[3] = {n.x, n.y, n.z};
    m = kZero;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m.m[r][c] = (r == c ? 1.0f : 0.0f) - 2.0f * nv[r] * nv[c];
        m.m[3][r] = -2.0f * d * nv[r];
    }
    m.m[3][3] = 1.0f;
}

// Reverses writeRotationXYZ(): m[1][2] and m[2][2] share the factor cos(y), which atan2 cancels
// while y lies within +-pi/2. At lock that factor is 0 and x and z turn about the same axis, so z
// is set to 0 and x takes the whole turn.
JxVector4 getEulerXYZ(const JxMatrix44& mat) {
    const auto& m = mat.m;
    const float e = m[0][2];  // -sin(y)
    if (locked(e)) return {std::atan2(-m[2][1], m[1][1]), lockAngle(e, -1.0f), 0.0f, 0.0f};
    return {std::atan2(m[1][2], m[2][2]), -std::asin(e), std::atan2(m[0][1], m[0][0]), 0.0f};
}

// The name gives the order of application; the result still stores the angles as x, y, z. At lock
// the last-applied angle, here y, becomes 0, and the other readers follow the same rule.
JxVector4 getEulerXZY(const JxMatrix44& mat) {
    const auto& m = mat.m;
    const float e = m[0][1];  // sin(z)
    if (locked(e)) return {std::atan2(m[1][2], m[2][2]), 0.0f, lockAngle(e, 1.0f), 0.0f};
    return {std::atan2(-m[2][1], m[1][1]), std::atan2(-m[0][2], m[0][0]), std::asin(e), 0.0f};
}

JxVector4 getEulerYXZ(const JxMatrix44& mat) {
    const auto& m = mat.m;
    const float e = m[1][2];  // sin(x)
    if (locked(e)) return {lockAngle(e, 1.0f), std::atan2(m[2][0], m[0][0]), 0.0f, 0.0f};
    return {std::asin(e), std::atan2(-m[0][2], m[2][2]), std::atan2(-m[1][0], m[1][1]), 0.0f};
}

// x is applied last here, so it is the angle dropped at lock; y is then read from cells that hold
// just its sine and cosine.
JxVector4 getEulerYZX(const JxMatrix44& mat) {
    const auto& m = mat.m;
    const float e = m[1][0];  // -sin(z)
    if (locked(e)) return {0.0f, std::atan2(-m[0][2], m[2][2]), lockAngle(e, -1.0f), 0.0f};
    return {std::atan2(m[1][2], m[1][1]), std::atan2(m[2][0], m[0][0]), -std::asin(e), 0.0f};
}

JxVector4 getEulerZYX(const JxMatrix44& mat) {
    const auto& m = mat.m;
    const float e = m[2][0];  // sin(y)
    if (locked(e)) return {0.0f, lockAngle(e, 1.0f), std::atan2(m[0][1], m[1][1]), 0.0f};
    return {std::atan2(-m[2][1], m[2][2]), std::asin(e), std::atan2(-m[1][0], m[0][0]), 0.0f};
}

JxVector4 getEulerZXY(const JxMatrix44& mat) {
    const auto& m = mat.m;
    const float e = m[2][1];  // -sin(x)
    if (locked(e)) return {lockAngle(e, -1.0f), 0.0f, std::atan2(-m[1][0], m[0][0]), 0.0f};
    return {-std::asin(e), std::atan2(m[2][0], m[2][2]), std::atan2(m[0][1], m[1][1]), 0.0f};
}

// t weights a: 1 gives a, 0 gives b. Directions, lengths and translation are blended separately,
// so the result keeps perpendicular axes. The inputs are copied first, so `out` may be either of
// them.
void blend(JxMatrix44& out, const JxMatrix44& a, const JxMatrix44& b, float t) {
    const float u = 1.0f - t;
    const JxVector4 a0 = row(a, 0), a1 = row(a, 1), a2 = row(a, 2), a3 = row(a, 3);
    const JxVector4 b0 = row(b, 0), b1 = row(b, 1), b2 = row(b, 2), b3 = row(b, 3);

    JxVector4 x = vec4Add(vec4Scale(vec4Normalize(a0), t), vec4Scale(vec4Normalize(b0), u));
    JxVector4 z = vec4Add(vec4Scale(vec4Normalize(a2), t), vec4Scale(vec4Normalize(b2), u));
    const JxVector4 translation = vec4Add(vec4Scale(a3, t), vec4Scale(b3, u));

    x = vec4Normalize(x);
    z = vec4Normalize(z);
    // y is rebuilt from z and x, so row 1 of the inputs contributes its length alone, and
    // mirroring or shear is lost. z is then recomputed from x and y, which leaves x as the one
    // blended direction kept unchanged. Rows x that cancel out, such as opposite ones at t = 0.5,
    // leave no direction to build on.
    const JxVector3 y = vecNormalize(vecCross(xyz(z), xyz(x)));
    const JxVector3 zAxis = vecCross(xyz(x), y);

    // Lengths are blended linearly: 2 in a and 4 in b at t = 0.25 give 3 + 0.5 = 3.5.
    const float s0 = u * vec4Length(b0) + t * vec4Length(a0);
    const float s1 = u * vec4Length(b1) + t * vec4Length(a1);
    const float s2 = u * vec4Length(b2) + t * vec4Length(a2);
    setRow(out, 0, vec4Scale(x, s0));
    setRow(out, 1, xyzw(vecScale(y, s1), 0.0f));
    setRow(out, 2, xyzw(vecScale(zAxis, s2), 0.0f));
    setRow(out, 3, translation);
}
