// Quaternion and vector helpers of the motion code: Hamilton product, inverse, rotation of a
// vector, normalised and plain blends (quaternions x, y, z, w; vectors keep w = 0).
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/core/vector_types.h"

namespace motion_math {

constexpr JxVector4 kIdentityQuat = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr JxVector3 kZeroVec = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr float kEpsilon = 1.1920929e-7f;

inline JxVector4 mul(const JxVector4& a, const JxVector4& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The inverse; the zero quaternion when the squared length is not above 0.
inline JxVector4 inverse(const JxVector4& q) {
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(n > 0.0f)) return {0.0f, 0.0f, 0.0f, 0.0f};
    const float r = 1.0f / n;
    return {-q.x * r, -q.y * r, -q.z * r, q.w * r};
}

// R v with R built from q as stored (not renormalised); w = 0.
inline JxVector3 rotate(const JxVector4& q, const JxVector3& v) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float r00 = 1.0f - 2.0f * (y * y + z * z), r01 = 2.0f * (x * y - z * w), r02 = 2.0f * (x * z + y * w);
    const float r10 = 2.0f * (x * y + z * w), r11 = 1.0f - 2.0f * (x * x + z * z), r12 = 2.0f * (y * z - x * w);
    const float r20 = 2.0f * (x * z - y * w), r21 = 2.0f * (y * z + x * w), r22 = 1.0f - 2.0f * (x * x + y * y);
    return {r00 * v.x + r01 * v.y + r02 * v.z, r10 * v.x + r11 * v.y + r12 * v.z, r20 * v.x + r21 * v.y + r22 * v.z,
            0.0f};
}

inline float dot4(const JxVector4& a, const JxVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Shortest-arc normalised blend from a toward b by w.
inline JxVector4 nlerp(const JxVector4& a, const JxVector4& b, float w) {
    const float s = dot4(a, b) >= 0.0f ? 1.0f : -1.0f;
    const JxVector4 r = {a.x + (b.x * s - a.x) * w, a.y + (b.y * s - a.y) * w, a.z + (b.z * s - a.z) * w,
                         a.w + (b.w * s - a.w) * w};
    const float k = 1.0f / std::sqrt(dot4(r, r));
    return {r.x * k, r.y * k, r.z * k, r.w * k};
}

inline JxVector3 lerp(const JxVector3& a, const JxVector3& b, float w) {
    return {a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w, 0.0f};
}

inline JxVector3 add(const JxVector3& a, const JxVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
inline JxVector3 sub(const JxVector3& a, const JxVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
inline JxVector3 scale(const JxVector3& a, float s) { return {a.x * s, a.y * s, a.z * s, 0.0f}; }
inline JxVector3 vec3(const JxVector4& v) { return {v.x, v.y, v.z, 0.0f}; }

inline JxVector4 normalize(const JxVector4& q) {
    const float n = std::sqrt(dot4(q, q));
    if (!(n > 0.0f)) return kIdentityQuat;
    const float k = 1.0f / n;
    return {q.x * k, q.y * k, q.z * k, q.w * k};
}

// Reflection across the model's YZ plane: x of a translation, y and z of a rotation.
inline void reflect(JxVector3& t, JxVector4& q) {
    t.x = -t.x;
    q.y = -q.y;
    q.z = -q.z;
}

inline bool finite(float v) { return std::isfinite(v); }

// Whole part of a float toward zero as a 32-bit integer, saturating; NaN gives 0.
inline int32_t truncSat(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return int32_t(-2147483647 - 1);
    return int32_t(v);
}

}  // namespace motion_math
