// Small value helpers the particle kinds' steps and vertex builders share: saturating float to
// integer, 16-bit stores, per-channel colour blends, linear blends, and the unit vector of the
// travel and edge directions.
//
// Pure functions: any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/vector_types.h"

namespace particle_math {

// Below this length a direction is not normalised.
inline constexpr float kMinLength = 1.1920929e-7f;

// Float to integer, truncating toward zero; out-of-range and NaN values saturate (NaN gives 0).
inline int32_t truncInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// The low 16 bits of v, stored at p.
inline void put16(uint8_t* p, int32_t v) {
    const auto u = uint16_t(uint32_t(v));
    std::memcpy(p, &u, 2);
}

// a + (((b - a) x t256) >> 8) per 8-bit channel.
inline uint32_t lerpColour(uint32_t a, uint32_t b, uint32_t t256) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const int32_t ca = int32_t((a >> shift) & 0xFF), cb = int32_t((b >> shift) & 0xFF);
        const int32_t c = ca + (((cb - ca) * int32_t(t256)) >> 8);
        out |= (uint32_t(c) & 0xFF) << shift;
    }
    return out;
}

inline float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Component-wise blend, w 0.
inline JxVector3 lerpVec(const JxVector3& a, const JxVector3& b, float t) {
    return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t), 0.0f};
}

// Unit vector, w 0; one shorter than kMinLength keeps its length.
inline JxVector3 normalised(const JxVector3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length < kMinLength) return {v.x, v.y, v.z, 0.0f};
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

// v turned by the rotation rows of m (row vector times the upper 3 x 3), w 0.
inline JxVector3 rotateRows(const JxMatrix44& m, const JxVector3& v) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

}  // namespace particle_math
