// Quaternion and frame helpers of the effect units. Quaternions are (x, y, z, w); their
// matrices follow the row-vector convention of JxMatrix44 (p' = p x M, translation in row 3).
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/core/vector_types.h"

inline constexpr float kEffectEpsilon = 1.1920929e-7f;

// v truncated towards zero to the integer type Int, held to Int's range; a NaN gives 0. Values
// made from the data (sizes, rates, times) convert through this: a float past the range of the
// integer has no defined conversion.
template <typename Int>
constexpr Int truncSaturated(float v) {
    // 2^31 or 2^63: the type's maximum rounds up to it as a float.
    constexpr float kTop = static_cast<float>(std::numeric_limits<Int>::max());
    if (!(v == v)) return 0;
    if (v >= kTop) return std::numeric_limits<Int>::max();
    if (v < -kTop) return std::numeric_limits<Int>::min();
    return static_cast<Int>(v);
}

// v truncated towards zero to Int where Int holds it; 0 past Int's range and for a NaN. Step
// counts convert through this: a rate of the data past the integers takes no step (the effect
// stands, as it does at a rate that is not a number) rather than the most steps the count holds.
template <typename Int>
constexpr Int truncOrZero(float v) {
    constexpr float kTop = static_cast<float>(std::numeric_limits<Int>::max());
    if (!(v < kTop && v >= -kTop)) return 0;
    return static_cast<Int>(v);
}

// Rotation rows of q in rows 0-2 (w 0), row 3 = (translation, 1).
JxMatrix44 quaternionToMatrix(const JxVector4& q, const JxVector3& translation);
// Rotation of the first three rows: the trace method when the trace is positive, else the
// branch of the largest diagonal element.
JxVector4 matrixToQuaternion(const JxMatrix44& m);
// The quaternion of makeEulerRotationMatrix(angles, order); w is never negative.
JxVector4 eulerToQuaternion(const JxVector3& angles, uint32_t order);
// Euler angles (radians, w 0) of q's rotation matrix in rotation order 0-5; zero otherwise.
JxVector3 quaternionToEuler(const JxVector4& q, uint32_t order);
// Shortest turn from unit vector a onto unit vector d; opposite vectors give a half turn about
// a perpendicular axis (+X, else +Y, else +Z crossed with a).
JxVector4 shortestArc(const JxVector3& a, const JxVector3& d);

// The point (x, y, z, 1) x M as (x, y, z, 0).
JxVector3 transformPoint3(const JxMatrix44& m, const JxVector3& p);
// The direction (x, y, z, 0) x M (rotation rows only), w 0.
JxVector3 transformDir3(const JxMatrix44& m, const JxVector3& d);
// Rows 0-2 of a (w 0) times the rotation rows of b; the translation row of the result is `t`.
JxMatrix44 multiplyRotation(const JxMatrix44& a, const JxMatrix44& b, const JxVector3& t);
// Rows 0-2 each multiplied (all four elements) by s.x, s.y and s.z.
JxMatrix44 scaleRows(const JxMatrix44& m, const JxVector3& s);
// The translation row as a vector (w 0).
JxVector3 translationOf(const JxMatrix44& m);
void setTranslation(JxMatrix44& m, const JxVector3& t);
// Length of row r taken as four components.
float rowLength(const JxMatrix44& m, uint32_t r);
// Normalises row r (four components) unless it is shorter than kEffectEpsilon; its length.
float normalizeRow(JxMatrix44& m, uint32_t r);
