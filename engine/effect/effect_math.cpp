/*
 * Converts rotations between quaternions, matrices and Euler angles, and does the small matrix
 * work that goes with them. The matrix is the common middle form: both Euler conversions go
 * through it, using quaternionToMatrix one way and matrixToQuaternion the other. Vectors multiply
 * from the left, so rows 0-2 are the rotated axes and row 3 is the translation. Nothing is kept
 * between calls.
 */
#include "engine/effect/effect_math.h"

#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/effect/euler_rotation.h"
#include "engine/model/coord_unit.h"

JxMatrix44 quaternionToMatrix(const JxVector4& q, const JxVector3& t) {
    JxMatrix44 m = coord_math::quaternionMatrix(q);
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

JxVector4 matrixToQuaternion(const JxMatrix44& mat) {
    const float(&m)[4][4] = mat.m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    JxVector4 q;
    if (trace > 0.0f) {
        // For a rotation matrix trace + 1 is 4w², so s is 2w. A quarter turn about z has trace 1:
        // s = 1.414, w = 0.707, k = 0.354, and z = (1 - (-1)) * k = 0.707.
        const float s = std::sqrt(trace + 1.0f);
        q.w = s * 0.5f;
        const float k = 0.5f / s;  // 1 / (4w)
        q.x = (m[1][2] - m[2][1]) * k;
        q.y = (m[2][0] - m[0][2]) * k;
        q.z = (m[0][1] - m[1][0]) * k;
    } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        // Here s is 2|x|. With the trace at or below zero, the largest diagonal element belongs to
        // the largest of x, y and z, which is at least 0.5 for a rotation, so the division by s
        // stays well conditioned.
        const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);
        q.x = s * 0.5f;
        const float k = 0.5f / s;
        q.y = (m[0][1] + m[1][0]) * k;
        q.z = (m[0][2] + m[2][0]) * k;
        q.w = (m[1][2] - m[2][1]) * k;
    } else if (m[1][1] >= m[2][2]) {
        const float s = std::sqrt(1.0f - m[0][0] + m[1][1] - m[2][2]);
        q.y = s * 0.5f;
        const float k = 0.5f / s;
        q.x = (m[0][1] + m[1][0]) * k;
        q.z = (m[1][2] + m[2][1]) * k;
        q.w = (m[2][0] - m[0][2]) * k;
    } else {
        const float s = std::sqrt(1.0f - m[0][0] - m[1][1] + m[2][2]);
        q.z = s * 0.5f;
        const float k = 0.5f / s;
        q.x = (m[0][2] + m[2][0]) * k;
        q.y = (m[1][2] + m[2][1]) * k;
        q.w = (m[0][1] - m[1][0]) * k;
    }
    return q;
}

JxVector4 eulerToQuaternion(const JxVector3& angles, uint32_t order) {
    JxMatrix44 m;
    makeEulerRotationMatrix(m, angles, order);
    JxVector4 q = matrixToQuaternion(m);
    // q and -q are the same rotation; the branches without a positive trace can produce a negative
    // w, so the sign is settled here.
    if (q.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
    return q;
}

JxVector3 quaternionToEuler(const JxVector4& q, uint32_t order) {
    const JxMatrix44 m = quaternionToMatrix(q, {0.0f, 0.0f, 0.0f, 0.0f});
    JxVector4 a{0.0f, 0.0f, 0.0f, 0.0f};
    switch (order) {
        case 0: a = getEulerXYZ(m); break;
        case 1: a = getEulerXZY(m); break;
        case 2: a = getEulerYXZ(m); break;
        case 3: a = getEulerYZX(m); break;
        case 4: a = getEulerZXY(m); break;
        case 5: a = getEulerZYX(m); break;
        default: break;
    }
    return {a.x, a.y, a.z, 0.0f};
}

JxVector4 shortestArc(const JxVector3& a, const JxVector3& d) {
    const float g = a.x * d.x + a.y * d.y + a.z * d.z;
    // g is the cosine of the angle, so s is twice the cosine of half of it: perpendicular vectors
    // give s = 1.414 and w = 0.707. The limit keeps s above about 0.044; nearer to opposite, the
    // cross product and s both approach zero.
    if (g >= -0.999f) {
        const float s = std::sqrt((g + 1.0f) * 2.0f);
        const JxVector3 c = vecCross(a, d);
        return {c.x / s, c.y / s, c.z / s, s * 0.5f};
    }
    JxVector3 r;
    // The reference axis must not be parallel to a. A component under 0.01 means that axis is
    // nearly perpendicular; if x and y are both larger, a cannot lie along z.
    if (std::fabs(a.x) < 0.01f)
        r = {1.0f, 0.0f, 0.0f, 0.0f};
    else if (std::fabs(a.y) < 0.01f)
        r = {0.0f, 1.0f, 0.0f, 0.0f};
    else
        r = {0.0f, 0.0f, 1.0f, 0.0f};
    const JxVector3 p = vecNormalize(vecCross(a, r));
    // Half of the half turn, as a quaternion stores half angles. It lies slightly above pi/2, so w
    // is about -4.4e-8, not exactly 0.
    const double h = 1.5707963705062866;
    const float sh = static_cast<float>(std::sin(h));
    const float ch = static_cast<float>(std::cos(h));
    return {p.x * sh, p.y * sh, p.z * sh, ch};
}

JxVector3 transformPoint3(const JxMatrix44& m, const JxVector3& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 0.0f};
}

JxVector3 transformDir3(const JxMatrix44& m, const JxVector3& d) {
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
            d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2], 0.0f};
}

JxMatrix44 multiplyRotation(const JxMatrix44& a, const JxMatrix44& b, const JxVector3& t) {
    JxMatrix44 out;
    // The fourth column of a is not read, and its translation row is dropped in favour of t.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    out.m[3][0] = t.x;
    out.m[3][1] = t.y;
    out.m[3][2] = t.z;
    out.m[3][3] = 1.0f;
    return out;
}

JxMatrix44 scaleRows(const JxMatrix44& m, const JxVector3& s) {
    JxMatrix44 out = m;
    const float k[3] = {s.x, s.y, s.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] *= k[r];
    return out;
}

JxVector3 translationOf(const JxMatrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

void setTranslation(JxMatrix44& m, const JxVector3& t) {
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    m.m[3][3] = 1.0f;
}

float rowLength(const JxMatrix44& m, uint32_t r) {
    const float* v = m.m[r];
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
}

float normalizeRow(JxMatrix44& m, uint32_t r) {
    const float len = rowLength(m, r);
    // A shorter row, or one whose length is NaN, stays unchanged. The length returned is the one
    // before division.
    if (len >= kEffectEpsilon)
        for (int c = 0; c < 4; ++c) m.m[r][c] /= len;
    return len;
}
