// Shared math: the 4096-entry sine table and its lookup, the predefined vector and colour
// constants, small vector helpers, the chaos wave and the run-time library's random integer.
//
// Everything is single precision and plain functions over plain records; nothing allocates.
// The sine table and the constants are built at compile time and only read, so any thread may
// use them. jxCrtRand keeps one state per thread.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/core/vector_types.h"

// [SECTION] Constants

constexpr float kJxPi = 3.1415927f;
constexpr float kJxTwoPi = 6.2831855f;
constexpr float kJxHalfPi = 1.5707964f;
// The single-precision epsilon; vectors shorter than this are never normalised.
constexpr float kJxEpsilon = 1.1920929e-7f;
// 4096 / 2pi, the scale from radians to sine-table steps.
constexpr float kJxSinTableScale = 651.8986f;
constexpr uint32_t kJxSinTableSize = 4096;

// Vector constants (all four lanes equal).
constexpr JxVector4 jxSplat(float v) {
    return {v, v, v, v};
}
constexpr JxVector4 kJxVecZero = jxSplat(0.0f);
constexpr JxVector4 kJxVecOne = jxSplat(1.0f);
constexpr JxVector4 kJxVecMinusOne = jxSplat(-1.0f);
constexpr JxVector4 kJxVecHalf = jxSplat(0.5f);
constexpr JxVector4 kJxVecTenth = jxSplat(0.1f);
constexpr JxVector4 kJxVecMinusTenth = jxSplat(-0.1f);
constexpr JxVector4 kJxVecEpsilon = jxSplat(kJxEpsilon);
constexpr JxVector4 kJxVecThousandth = jxSplat(0.001f);
constexpr JxVector4 kJxVecAlmostOne = jxSplat(std::bit_cast<float>(0x3F7FFFFEu));  // 0.99999988
constexpr JxVector4 kJxVec65535 = jxSplat(65535.0f);
constexpr JxVector4 kJxVecInv65535 = jxSplat(1.5259022e-5f);

// Colour word: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
constexpr uint32_t jxColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
    return (r & 0xff) | ((g & 0xff) << 8) | ((b & 0xff) << 16) | ((a & 0xff) << 24);
}
constexpr uint32_t kJxColorRed = jxColor(255, 0, 0);
constexpr uint32_t kJxColorGreen = jxColor(0, 255, 0);
constexpr uint32_t kJxColorBlue = jxColor(0, 0, 255);
constexpr uint32_t kJxColorMagenta = jxColor(255, 0, 255);
constexpr uint32_t kJxColorFuchsia = jxColor(255, 0, 255);  // same value as magenta
constexpr uint32_t kJxColorCyan = jxColor(0, 255, 255);
constexpr uint32_t kJxColorYellow = jxColor(255, 255, 0);
constexpr uint32_t kJxColorWhite = jxColor(255, 255, 255);
constexpr uint32_t kJxColorBlack = jxColor(0, 0, 0);
constexpr uint32_t kJxColorGray = jxColor(128, 128, 128);
constexpr uint32_t kJxColorSilver = jxColor(192, 192, 192);
constexpr uint32_t kJxColorDarkGray = jxColor(64, 64, 64);
constexpr uint32_t kJxColorLightGreen = jxColor(64, 255, 64);
constexpr uint32_t kJxColorLightBlue = jxColor(64, 64, 255);
constexpr uint32_t kJxColorLightRed = jxColor(255, 64, 64);
constexpr uint32_t kJxColorDarkGreen = jxColor(0, 100, 0);
constexpr uint32_t kJxColorDarkBlue = jxColor(0, 0, 139);
constexpr uint32_t kJxColorDarkRed = jxColor(139, 0, 0);
constexpr uint32_t kJxColorDarkOrange = jxColor(255, 140, 0);
constexpr uint32_t kJxColorDarkCyan = jxColor(0, 139, 139);
constexpr uint32_t kJxColorOrange = jxColor(255, 165, 0);
constexpr uint32_t kJxColorDeepPink = jxColor(255, 20, 147);
constexpr uint32_t kJxColorSkyBlue = jxColor(135, 206, 235);
constexpr uint32_t kJxColorRoyalBlue = jxColor(65, 105, 225);
constexpr uint32_t kJxColorMidnightBlue = jxColor(25, 25, 112);
constexpr uint32_t kJxColorIndigo = jxColor(75, 0, 130);
constexpr uint32_t kJxColorNavy = jxColor(0, 0, 128);
constexpr uint32_t kJxColorBrown = jxColor(165, 42, 42);
constexpr uint32_t kJxColorCrimson = jxColor(220, 20, 60);
constexpr uint32_t kJxColorForestGreen = jxColor(34, 139, 34);
constexpr uint32_t kJxColorSeaGreen = jxColor(46, 139, 87);

// [SECTION] Sine table

// Entry i = sin(i x 2pi / 4096), the angle formed and its sine taken in extended precision,
// then rounded to single precision (2pi being the single-precision 6.2831855).
extern const std::array<float, kJxSinTableSize> gJxSinTable;

// Table index of round(value) modulo 4096, rounding to nearest by adding 1.5 x 2^23 in single
// precision and keeping the low 12 bits of the sum's representation (negative values wrap;
// any input, NaN included, gives an index in range).
inline uint32_t jxSinTableIndex(float steps) {
    const float sum = steps + 12582912.0f;
    return std::bit_cast<uint32_t>(sum) & (kJxSinTableSize - 1);
}

// Sine of an angle in radians by table lookup: entry round(angle x 651.8986) modulo 4096.
inline float tableSin(float angle) {
    return gJxSinTable[jxSinTableIndex(angle * kJxSinTableScale)];
}

// Cosine of an angle in radians by the same lookup: the entry a quarter turn on from tableSin's.
inline float fastCos(float angle) {
    return gJxSinTable[(jxSinTableIndex(angle * kJxSinTableScale) + kJxSinTableSize / 4) & (kJxSinTableSize - 1)];
}

// [SECTION] Vector helpers (x, y, z; results carry w = 0)

inline JxVector3 vecAdd(const JxVector3& a, const JxVector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}
inline JxVector3 vecSub(const JxVector3& a, const JxVector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
inline JxVector3 vecScale(const JxVector3& a, float s) {
    return {a.x * s, a.y * s, a.z * s, 0.0f};
}
inline float vecDot(const JxVector3& a, const JxVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline JxVector3 vecCross(const JxVector3& a, const JxVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
inline float vecLength(const JxVector3& a) {
    return std::sqrt(vecDot(a, a));
}
// Unit vector, or the vector itself (w = 0) when it is shorter than kJxEpsilon.
inline JxVector3 vecNormalize(const JxVector3& a) {
    const float len = vecLength(a);
    return len < kJxEpsilon ? JxVector3{a.x, a.y, a.z, 0.0f} : vecScale(a, 1.0f / len);
}
inline JxVector3 vec3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// Four-component forms.
inline float vec4Dot(const JxVector4& a, const JxVector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline float vec4Length(const JxVector4& a) {
    return std::sqrt(vec4Dot(a, a));
}
inline JxVector4 vec4Scale(const JxVector4& a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
inline JxVector4 vec4Add(const JxVector4& a, const JxVector4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
// Unit 4-vector, or the vector itself when it is shorter than kJxEpsilon.
inline JxVector4 vec4Normalize(const JxVector4& a) {
    const float len = vec4Length(a);
    return len < kJxEpsilon ? a : vec4Scale(a, 1.0f / len);
}

// [SECTION] Chaos wave

// A wave whose amplitude follows the logistic map once per cycle; three of them make slowly
// and irregularly changing angles.
struct JxChaosWave {
    float amplitude;
    float rate;   // growth rate r of the logistic map
    float phase;  // in [0, 1]
    float speed;  // cycles per time unit

    // Advances the phase by speed x dt, wrapping it back into [0, 1]; at a wrap the amplitude
    // becomes r x amplitude x (1 - amplitude). Answers tableSin(phase x 2pi) x amplitude.
    float update(float dt);
};
static_assert(sizeof(JxChaosWave) == 16);

// [SECTION] Run-time library random integer

// The C run-time library's random integer in 0..32767: a linear congruential generator
// (state x 214013 + 2531011, bits 16-30), one state per thread, starting from seed 1.
int jxCrtRand();
void jxCrtSrand(uint32_t seed);
