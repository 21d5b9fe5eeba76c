// Single-precision helpers shared by the limb solvers: 3-vectors, row-vector 4x4 products,
// rigid inverses, quaternion rotation rows and the fallbacks the solvers take where a frame
// would collapse. Everything is inline and allocation-free.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/model/model_unit.h"

namespace limbsolver {

constexpr float kEps = 1.1920929e-07f;
constexpr float kPi = 3.1415927f;

struct Vec {
    float x, y, z;
};

inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec operator-(Vec a) { return {-a.x, -a.y, -a.z}; }
inline Vec operator*(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec operator*(float s, Vec a) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(Vec a) { return std::sqrt(dot(a, a)); }
// Divided by its length when that length is at least 2^-23; a shorter vector stays. Finite
// components past about 1.8e19 overflow the square of the length: divided by the largest of
// them first.
inline Vec normalised(Vec a) {
    const float l = length(a);
    if (l == INFINITY) {
        const float most = std::fmax(std::fabs(a.x), std::fmax(std::fabs(a.y), std::fabs(a.z)));
        if (most < INFINITY) {
            const Vec s = {a.x / most, a.y / most, a.z / most};
            const float ls = length(s);
            return {s.x / ls, s.y / ls, s.z / ls};
        }
    }
    return l >= kEps ? Vec{a.x / l, a.y / l, a.z / l} : a;
}
// Whether `product`, a x b, gives no direction across them: shorter than 2^-23, or than 2^-19 of
// |a| |b| (nearly parallel vectors, whose product is the rounding of theirs: a direction of
// noise, off square to them).
inline bool collapsed(Vec product, Vec a, Vec b) {
    const float l = length(product);
    return l < kEps || l < 16.0f * kEps * (length(a) * length(b));
}
inline Vec vec(const JxVector3& v) { return {v.x, v.y, v.z}; }
inline Vec vec(const JxVector4& v) { return {v.x, v.y, v.z}; }
inline Vec row(const JxMatrix44& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
inline void setRow(JxMatrix44& m, int i, Vec v, float w) {
    m.m[i][0] = v.x;
    m.m[i][1] = v.y;
    m.m[i][2] = v.z;
    m.m[i][3] = w;
}

// a x b, the full 4x4 product.
inline JxMatrix44 mul(const JxMatrix44& a, const JxMatrix44& b) {
    JxMatrix44 o;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            o.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return o;
}

// The rigid inverse: 3x3 part transposed, origin -o x R^T, last column (0, 0, 0, 1); also used
// where the 3x3 part is not orthonormal.
inline JxMatrix44 rigidInverse(const JxMatrix44& g) {
    JxMatrix44 o;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) o.m[i][j] = g.m[j][i];
        o.m[i][3] = 0.0f;
    }
    const Vec t = row(g, 3);
    o.m[3][0] = -dot(t, row(g, 0));
    o.m[3][1] = -dot(t, row(g, 1));
    o.m[3][2] = -dot(t, row(g, 2));
    o.m[3][3] = 1.0f;
    return o;
}

// a x inv(b) without forming the inverse: the same sums as the product with the rigid inverse.
inline JxMatrix44 mulRigidInverse(const JxMatrix44& a, const JxMatrix44& b) {
    const Vec b0 = row(b, 0), b1 = row(b, 1), b2 = row(b, 2), t = row(b, 3);
    const float o0 = -dot(t, b0), o1 = -dot(t, b1), o2 = -dot(t, b2);
    JxMatrix44 o;
    for (int i = 0; i < 4; ++i) {
        const Vec ai = row(a, i);
        const float w = a.m[i][3];
        o.m[i][0] = dot(ai, b0) + w * o0;
        o.m[i][1] = dot(ai, b1) + w * o1;
        o.m[i][2] = dot(ai, b2) + w * o2;
        o.m[i][3] = w;
    }
    return o;
}

// (p, 1) x m, four components.
inline JxVector4 point4(Vec p, const JxMatrix44& m) {
    JxVector4 o;
    o.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    o.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    o.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    o.w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    return o;
}
inline Vec point(Vec p, const JxMatrix44& m) { return vec(point4(p, m)); }
// v through the 3x3 part of m.
inline Vec direction(Vec v, const JxMatrix44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// Rotation rows of a quaternion as stored (not normalised), translation 0, [3][3] = 1.
inline JxMatrix44 quatRotation(const JxVector4& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return JxMatrix44{{{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), 0.0f},
                       {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x), 0.0f},
                       {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f},
                       {0.0f, 0.0f, 0.0f, 1.0f}}};
}

// The 3x3 product of a and b in a 4x4 with zero translation.
inline JxMatrix44 mul3(const JxMatrix44& a, const JxMatrix44& b) {
    JxMatrix44 o = JxMatrix44::identity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) o.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    }
    return o;
}
inline JxMatrix44 transpose3(const JxMatrix44& a) {
    JxMatrix44 o = JxMatrix44::identity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) o.m[i][j] = a.m[j][i];
    }
    return o;
}
// Rows r0, r1, r2 (w 0) and origin o (w 1).
inline JxMatrix44 frame(Vec r0, Vec r1, Vec r2, Vec o) {
    JxMatrix44 m;
    setRow(m, 0, r0, 0.0f);
    setRow(m, 1, r1, 0.0f);
    setRow(m, 2, r2, 0.0f);
    setRow(m, 3, o, 1.0f);
    return m;
}
// Rows i = sum_k q[i][k] x g.row k (all four columns), for rows 0-2; row 3 of g kept.
inline JxMatrix44 rotateRows(const JxMatrix44& q, const JxMatrix44& g) {
    JxMatrix44 o = g;
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 4; ++c) o.m[i][c] = q.m[i][0] * g.m[0][c] + q.m[i][1] * g.m[1][c] + q.m[i][2] * g.m[2][c];
    }
    return o;
}
inline float clampUnit(float c) { return c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c); }

// The axis of the limb base (its rows 0-2, normalised) least parallel to `line`; the world
// axes stand in when the base's rows are too short to give one across the line.
inline Vec leastParallelAxis(const JxMatrix44& base, Vec line) {
    const Vec l = normalised(line);
    Vec best = {0.0f, 0.0f, 0.0f};
    float bestScore = 2.0f;
    for (int pass = 0; pass < 2 && length(cross(l, best)) < kEps; ++pass) {
        bestScore = 2.0f;
        for (int i = 0; i < 3; ++i) {
            Vec a = pass == 0 ? row(base, i) : Vec{i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f};
            const float al = length(a);
            if (!(al >= kEps)) continue;
            a = a * (1.0f / al);
            const float score = std::fabs(dot(a, l));
            if (score < bestScore) {
                bestScore = score;
                best = a;
            }
        }
    }
    return best;
}

// The two products of a frame about a line barely longer than 2^-23, whose cross products with
// it fall below that (they scale with the square of its length), taken along its unit direction
// u instead: *s = side x u (the base's axis least parallel to u standing in for a side along
// it) and *h = u x *s.
inline void productsAlongUnitLine(const JxMatrix44& base, Vec u, Vec side, Vec* s, Vec* h) {
    *s = cross(side, u);
    if (length(*s) < kEps) *s = cross(leastParallelAxis(base, u), u);
    *h = cross(u, *s);
}

// The bend plane of a limb whose root-target line is `dv`: its normal dv x h and the axis
// dv x (dv x h) in it. Where either collapses (the hint along the line, nearly, or zero), the hint
// becomes the base's axis least parallel to the line and both are taken again. dv is at least
// 2^-23 long (the callers put the rest direction in place of a shorter line).
inline void bendPlane(const JxMatrix44& base, Vec dv, Vec* h, Vec* nv, Vec* bv) {
    *nv = cross(dv, *h);
    *bv = cross(dv, *nv);
    if (collapsed(*nv, dv, *h) || length(*bv) < kEps) {
        *h = leastParallelAxis(base, dv);
        *nv = cross(dv, *h);
        *bv = cross(dv, *nv);
        // A line barely longer than 2^-23 still leaves dv x (dv x h) below it (the square of its
        // length): both are taken again along the line's unit direction, so that the bend frame
        // stays orthonormal.
        if (length(*nv) < kEps || length(*bv) < kEps) {
            const Vec u = normalised(dv);
            *nv = cross(u, *h);
            *bv = cross(u, *nv);
        }
    }
}

// The triangle of bones l1, l2 and the reach d: its angles at the root (*A) and at the middle
// joint (*C) by the law of cosines, cosines clamped to [-1, 1]. False, angles left alone, when a
// bone is shorter than 2^-23 or the target lies at or beyond full reach.
inline bool limbAngles(float l1, float l2, float d, float* A, float* C) {
    if (!(l1 >= kEps && l2 >= kEps && d < l1 + l2)) return false;
    const float cosA = d < kEps ? 1.0f : clampUnit((l1 * l1 - l2 * l2 + d * d) / (2.0f * l1 * d));
    const float cosC = clampUnit((l1 * l1 - d * d + l2 * l2) / (2.0f * l1 * l2));
    *A = std::acos(cosA);
    *C = std::acos(cosC);
    return true;
}

// A limb's joints, looked up by consecutive numbers; false when one is missing.
template <int N>
inline bool findLimb(uModel& model, uint32_t n, uModel::Joint* (&out)[N]) {
    for (int i = 0; i < N; ++i) {
        out[i] = model.findJoint((n + uint32_t(i)) & 0xffu);
        if (!out[i]) return false;
    }
    return true;
}

// The joints of a limb solve: upper, middle and end, and the effector after them when
// `effector` (else null); false when one is missing.
inline bool findLimbJoints(uModel& model, uint32_t n, bool effector, uModel::Joint* (&out)[4]) {
    if (effector) return findLimb(model, n, out);
    uModel::Joint* three[3];
    if (!findLimb(model, n, three)) return false;
    out[0] = three[0];
    out[1] = three[1];
    out[2] = three[2];
    out[3] = nullptr;
    return true;
}

// The world matrix of the upper joint's parent rebuilt from local values: L(parent) x ...
// x L(last ancestor) x M, or M without a parent. False (nothing to solve) when a parent
// index lies outside the joint array or the walk takes more steps than there are joints.
inline bool limbBase(uModel& model, const uModel::Joint& upper, const JxMatrix44& m, JxMatrix44& base) {
    const uint32_t count = model.getJointNum();
    JxMatrix44 p;
    uint32_t steps = 0;
    for (uint32_t i = upper.mParent; i != rModel::kNoJoint; i = model.getJoint(i).mParent) {
        if (i >= count || steps >= count) return false;
        JxMatrix44 l;
        model.getJoint(i).getMatrix(l);
        p = steps == 0 ? l : mul(p, l);
        ++steps;
    }
    base = steps == 0 ? m : mul(p, m);
    return true;
}

// The direction of a limb's first bone at rest in the world: `offset` (the next joint's rest
// offset) through the upper joint's current world rotation. Stands in for the root-target
// line when the target sits on the root.
inline Vec restDirection(const uModel::Joint& upper, Vec offset, const JxMatrix44& base) {
    JxMatrix44 l;
    const JxMatrix44 u = mul(upper.getMatrix(l), base);
    Vec d = normalised(direction(offset, u));
    if (length(d) < kEps) d = normalised(-row(base, 1));
    if (length(d) < kEps) d = {0.0f, -1.0f, 0.0f};
    return d;
}

}  // namespace limbsolver
