// The full-body IK unit's vector helpers: a point turned about a pivot, the partial
// shortest-arc rotation as a quaternion (an approximated spherical interpolation from the
// identity) and as a matrix.
#include <cmath>

#include "engine/model/fullbodyik/fbik_unit.h"

namespace {

// makePartialArcQuat compares lengths with this, makePartialArcMatrix squared lengths, so the
// matrix version already treats vectors shorter than about 3.5e-4 as having no direction.
constexpr float kFbikMathEps = 1.1920929e-7f;

float fbikDot3(const JxVector4& a, const JxVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
JxVector4 fbikCross(const JxVector4& a, const JxVector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// sin(x theta) / sin(theta) for cos(theta) = k, within about 1e-4.
float fbikArcWeight(float x, float k) {
    const float p3 = ((0.0058487062f * k - 0.015671898f) * k + 0.014189627f) * k - 0.004354103f;
    const float p2 = ((0.10792796f - 0.014393978f * k) * k - 0.1730437f) * k + 0.07949824f;
    const float p1 = ((0.08610324f - 0.03465123f * k) * k + 0.5945658f) * k - 0.6461396f;
    const float p0 = ((0.043199494f * k - 0.17836577f) * k + 0.56429297f) * k + 1.5709944f;
    const float x2 = x * x;
    return x * (((x2 * p3 + p2) * x2 + p1) * x2 + p0) / (1.0f + k);
}

}  // namespace

// Blends the identity and q, which must be of unit length; the result is not normalised again. A
// half turn (0, 1, 0, 0) at t = 0.5 gets both weights near 0.707 and gives the quarter turn (0,
// 0.707, 0, 0.707).
JxVector4 uFullbodyIKHuman2::partialQuat(const JxVector4& q, float t) {
    float k = q.w;
    float sign = 1.0f;
    // q and -q are the same rotation, so a negative w flips q's weight and the blend takes the
    // shorter way.
    if (k < 0.0f) {
        k = -k;
        sign = -1.0f;
    }
    const float w0 = fbikArcWeight(1.0f - t, k);
    const float w1 = fbikArcWeight(t, k) * sign;
    return {w1 * q.x, w1 * q.y, w1 * q.z, w0 + w1 * q.w};
}

JxVector4* uFullbodyIKHuman2::rotateAroundPivot(JxVector4* out, const JxVector4& point, const JxVector4& pivot,
                                                const JxVector4& q) {
    const float n2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // A zero (or non-finite) quaternion keeps the point.
    if (!(n2 > 0.0f) || !std::isfinite(n2)) {
        *out = {point.x, point.y, point.z, 0.0f};
        return out;
    }
    // Callers may pass q at any length: (0, 0, 1, 1) turns the point (2, 0, 0) about the pivot (1,
    // 0, 0) to (1, 1, 0).
    const float inv = 1.0f / std::sqrt(n2);
    const JxVector4 u = {q.x * inv, q.y * inv, q.z * inv, 0.0f};
    const float w = q.w * inv;
    const JxVector4 d = {point.x - pivot.x, point.y - pivot.y, point.z - pivot.z, 0.0f};
    // q d q^-1 = d + 2w (u x d) + 2 u x (u x d).
    const JxVector4 c = fbikCross(u, d);
    const JxVector4 cc = fbikCross(u, c);
    *out = {pivot.x + d.x + 2.0f * (w * c.x + cc.x), pivot.y + d.y + 2.0f * (w * c.y + cc.y),
            pivot.z + d.z + 2.0f * (w * c.z + cc.z), 0.0f};
    return out;
}

JxVector4* uFullbodyIKHuman2::makePartialArcQuat(JxVector4* out, const JxVector4& u, const JxVector4& v, float t) {
    const float lu = std::sqrt(fbikDot3(u, u)), lv = std::sqrt(fbikDot3(v, v));
    // A zero (or non-finite) direction gives the identity.
    if (!(lu > kFbikMathEps) || !(lv > kFbikMathEps) || !std::isfinite(lu) || !std::isfinite(lv)) {
        *out = {0.0f, 0.0f, 0.0f, 1.0f};
        return out;
    }
    const JxVector4 a = {u.x / lu, u.y / lu, u.z / lu, 0.0f};
    const JxVector4 b = {v.x / lv, v.y / lv, v.z / lv, 0.0f};
    const float c = fbikDot3(a, b);
    JxVector4 q;
    // Near opposite directions the cross product and s below both approach 0, so the arc becomes a
    // half turn about an axis perpendicular to a. The helper h is chosen so that it is never
    // parallel to a.
    if (c < -0.999f) {
        const JxVector4 h = std::fabs(a.x) < 0.01f   ? JxVector4{1, 0, 0, 0}
                            : std::fabs(a.y) < 0.01f ? JxVector4{0, 1, 0, 0}
                                                     : JxVector4{0, 0, 1, 0};
        JxVector4 n = fbikCross(a, h);
        const float ln = std::sqrt(fbikDot3(n, n));
        if (ln > kFbikMathEps) n = {n.x / ln, n.y / ln, n.z / ln, 0.0f};
        // Half of the half turn, rounded just above pi / 2: w comes out slightly negative, so
        // partialQuat flips the sign and partial turns run about -n.
        const double h0 = double(1.5707963705062866);
        const float s = float(std::sin(h0));
        q = {n.x * s, n.y * s, n.z * s, float(std::cos(h0))};
    } else {
        // s is 2 cos(angle / 2) and the cross product's length is sin(angle), so x / s has length
        // sin(angle / 2), with no trigonometric calls.
        const float s = std::sqrt(2.0f * (c + 1.0f));
        const JxVector4 x = fbikCross(a, b);
        q = {x.x / s, x.y / s, x.z / s, s * 0.5f};
    }
    *out = partialQuat(q, t);
    return out;
}

JxMatrix44* makePartialArcMatrix(JxMatrix44* out, const JxVector4& u, const JxVector4& v, float f) {
    *out = JxMatrix44::identity();
    const float u2 = fbikDot3(u, u), v2 = fbikDot3(v, v);
    if (!(u2 >= kFbikMathEps) || !(v2 >= kFbikMathEps) || !std::isfinite(u2) || !std::isfinite(v2)) return out;
    const float lu = std::sqrt(u2), lv = std::sqrt(v2);
    const JxVector4 a = {u.x / lu, u.y / lu, u.z / lu, 0.0f};
    const JxVector4 b = {v.x / lv, v.y / lv, v.z / lv, 0.0f};
    const JxVector4 axis = fbikCross(a, b);
    const float la = std::sqrt(fbikDot3(axis, axis));
    // The sine of the angle is tiny for parallel and for opposite directions alike; both keep the
    // identity, unlike the half turn in makePartialArcQuat.
    if (!(la > 0.001f)) return out;
    float c = fbikDot3(a, b);
    // Rounding can push the dot product just past 1, where acos would return NaN.
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    const float angle = std::acos(c) * f;
    // Dividing by la also normalises the axis.
    const float s = std::sin(angle * 0.5f) / la;
    const float x = axis.x * s, y = axis.y * s, z = axis.z * s, w = std::cos(angle * 0.5f);
    float(&m)[4][4] = out->m;
    // Laid out for row vectors: with f = 1, u = (1, 0, 0) and v = (0, 1, 0), row 0 becomes (0, 1,
    // 0).
    m[0][0] = 1 - 2 * (y * y + z * z), m[0][1] = 2 * (x * y + w * z), m[0][2] = 2 * (x * z - w * y);
    m[1][0] = 2 * (x * y - w * z), m[1][1] = 1 - 2 * (x * x + z * z), m[1][2] = 2 * (y * z + w * x);
    m[2][0] = 2 * (x * z + w * y), m[2][1] = 2 * (y * z - w * x), m[2][2] = 1 - 2 * (x * x + y * y);
    return out;
}
