// The hot distance kernels, defined inline so that a caller's loop keeps them in registers:
// point against segment, segment against segment and point against triangle. Included by
// distance_kernels.h, which documents them; include that header, not this one.
//
// How they are written: each vector is one SSE register (x, y, z and a fourth lane that is
// cleared as soon as a difference is formed, so whatever a caller keeps in w never reaches a
// result). Several dot products are summed at once by a transpose; clamps and choices are
// selects, not branches. Directions stay unnormalised and positions on a segment are fractions
// of p1 - p0, turned into distances along it (one square root) only when asked for. The rare
// pairs (a segment too short to have a direction, segments within the parallel tolerance) go
// out of line.
#pragma once

#include <emmintrin.h>

#include <cfloat>
#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/core/property_values.h"

namespace jxdk {

// [SECTION] Lanes

inline __m128 load(const JxVector3& v) {
    return _mm_loadu_ps(&v.x);
}
inline __m128 xyzMask() {
    return _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
}
// a - b with the fourth lane cleared.
inline __m128 sub3(__m128 a, __m128 b) {
    return _mm_and_ps(_mm_sub_ps(a, b), xyzMask());
}
template <int I>
inline __m128 lane(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(I, I, I, I));
}
template <int I>
inline float get(__m128 v) {
    if constexpr (I == 0) {
        return _mm_cvtss_f32(v);
    } else {
        return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(I, I, I, I)));
    }
}
// x + y + z of a vector whose fourth lane is 0 (summed as (x + z) + y).
inline float hsum(__m128 v) {
    const __m128 t = _mm_add_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
}
// The lane sums of a and b (fourth lanes 0) in lanes 0 and 1.
inline __m128 sum2(__m128 a, __m128 b) {
    const __m128 t = _mm_add_ps(_mm_unpacklo_ps(a, b), _mm_unpackhi_ps(a, b));
    return _mm_add_ps(t, _mm_movehl_ps(t, t));
}
// The lane sums of a, b, c and d (fourth lanes 0) in lanes 0 to 3.
inline __m128 sum4(__m128 a, __m128 b, __m128 c, __m128 d) {
    const __m128 s01 = _mm_add_ps(_mm_unpacklo_ps(a, b), _mm_unpackhi_ps(a, b));
    const __m128 s23 = _mm_add_ps(_mm_unpacklo_ps(c, d), _mm_unpackhi_ps(c, d));
    return _mm_add_ps(_mm_movelh_ps(s01, s23), _mm_movehl_ps(s23, s01));
}
// The cross product with its lanes rotated to (z, x, y); enough for its length.
inline __m128 crossRotated(__m128 a, __m128 b) {
    const __m128 ar = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 br = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    return _mm_sub_ps(_mm_mul_ps(a, br), _mm_mul_ps(ar, b));
}
inline __m128 cross(__m128 a, __m128 b) {
    const __m128 c = crossRotated(a, b);
    return _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 2, 1));
}
// Lowered to 1, then raised to 0 unless greater, so a NaN becomes 0 (every lane).
inline __m128 clamp01(__m128 k) {
    return _mm_max_ps(_mm_min_ps(_mm_set1_ps(1.0f), k), _mm_setzero_ps());
}
inline float clamp01(float k) {
    return _mm_cvtss_f32(clamp01(_mm_set_ss(k)));
}
// c ? a : b, lane by lane.
inline __m128 pick(__m128 c, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(c, a), _mm_andnot_ps(c, b));
}
inline float pick(__m128 c, float a, float b) {
    return _mm_cvtss_f32(pick(c, _mm_set_ss(a), _mm_set_ss(b)));
}
// r itself when finite, else the largest finite float (NaN and infinity alike).
inline float finite(float r) {
    return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(r), _mm_set_ss(FLT_MAX)));
}
// The distance along a segment of squared length len2 at fraction f of it (0 stays 0, also for
// an overflowing length).
inline float along(float f, float len2) {
    return f > 0.0f ? f * std::sqrt(len2) : 0.0f;
}

// The pairs the inline segment kernel leaves: a segment shorter than kJxEpsilon (its point
// p0) and segments within the parallel tolerance (flip: their directions face apart).
[[gnu::cold]] float segmentPairRare(const JxLineSegment& a, const JxLineSegment& b, float a11, float a22,
                                    bool flip, float* sA, float* sB);

}  // namespace jxdk

// [SECTION] Point against a segment

inline float distSqSegmentPointImpl(const JxLineSegment& segment, const JxVector3& point, float* distance) {
    const __m128 p0 = jxdk::load(segment.p0);
    const __m128 d = jxdk::sub3(jxdk::load(segment.p1), p0);
    const __m128 q = jxdk::sub3(jxdk::load(point), p0);
    const __m128 s = jxdk::sum2(_mm_mul_ps(d, d), _mm_mul_ps(d, q));  // |d|^2, d.q
    // The foot's fraction, clamped; a segment too short to have a direction is its point p0.
    __m128 k = jxdk::clamp01(_mm_div_ss(jxdk::lane<1>(s), s));
    k = _mm_andnot_ps(_mm_cmplt_ss(s, _mm_set_ss(kJxEpsilon)), k);
    const __m128 o = _mm_sub_ps(q, _mm_mul_ps(d, jxdk::lane<0>(k)));
    const float r = jxdk::hsum(_mm_mul_ps(o, o));
    if (distance) *distance = r <= FLT_MAX ? jxdk::along(_mm_cvtss_f32(k), _mm_cvtss_f32(s)) : 0.0f;
    return jxdk::finite(r);
}

inline float distSqSegmentPoint(const JxLineSegment& segment, const JxVector3& point, float* distance) {
    return distSqSegmentPointImpl(segment, point, distance);
}

// [SECTION] Segment against segment

inline float distSqSegmentSegment(const JxLineSegment& a, const JxLineSegment& b, float* sA, float* sB,
                                  float tolerance) {
    const __m128 a0 = jxdk::load(a.p0), b0 = jxdk::load(b.p0);
    const __m128 d1 = jxdk::sub3(jxdk::load(a.p1), a0);
    const __m128 d2 = jxdk::sub3(jxdk::load(b.p1), b0);
    const __m128 w = jxdk::sub3(b0, a0);
    const __m128 n = jxdk::crossRotated(d1, d2);
    // |d1|^2, |d2|^2, d1.d2 and |d1 x d2|^2 (the lines' determinant, formed without the
    // cancellation of a11 a22 - a12^2); d1.w and d2.w.
    const __m128 g = jxdk::sum4(_mm_mul_ps(d1, d1), _mm_mul_ps(d2, d2), _mm_mul_ps(d1, d2), _mm_mul_ps(n, n));
    const __m128 pw = jxdk::sum2(_mm_mul_ps(d1, w), _mm_mul_ps(d2, w));
    const float a11 = jxdk::get<0>(g), a22 = jxdk::get<1>(g), a12 = jxdk::get<2>(g), den = jxdk::get<3>(g);
    const float p = jxdk::get<0>(pw), q = -jxdk::get<1>(pw);
    if (!(a11 >= kJxEpsilon && a22 >= kJxEpsilon && den > tolerance * a11 * a22)) [[unlikely]] {
        return jxdk::segmentPairRare(a, b, a11, a22, a12 < 0.0f, sA, sB);
    }
    const float inv11 = 1.0f / a11, inv22 = 1.0f / a22;
    // The lines' closest fraction along A, clamped to A (beyond an end of A, that end).
    const float f = jxdk::clamp01((a22 * p + a12 * q) / den);
    // B's fraction of the foot of A's point: the lines' own when f was not clamped, the end's
    // projection on B when it was.
    const float gu = (q + a12 * f) * inv22;
    const float gc = jxdk::clamp01(gu);
    // Clamped on B: A's point is recomputed as the foot of B's end on A.
    const float f2 = jxdk::clamp01((p + a12 * gc) * inv11);
    const __m128 within = _mm_and_ps(_mm_cmple_ss(_mm_setzero_ps(), _mm_set_ss(gu)),
                                     _mm_cmple_ss(_mm_set_ss(gu), _mm_set1_ps(1.0f)));
    const float fa = jxdk::pick(within, f, f2);
    const __m128 o = _mm_add_ps(_mm_sub_ps(w, _mm_mul_ps(d1, _mm_set1_ps(fa))), _mm_mul_ps(d2, _mm_set1_ps(gc)));
    const float r = jxdk::hsum(_mm_mul_ps(o, o));
    const bool ok = r <= FLT_MAX;  // false for a non-finite input
    if (sA) *sA = ok ? jxdk::along(fa, a11) : 0.0f;
    if (sB) *sB = ok ? jxdk::along(gc, a22) : 0.0f;
    return jxdk::finite(r);
}

// [SECTION] Point against a triangle

inline float distSqTrianglePoint(const JxTriangle& triangle, const JxVector3& point) {
    const __m128 p0 = jxdk::load(triangle.p0);
    const __m128 e1 = jxdk::sub3(jxdk::load(triangle.p1), p0);
    const __m128 e2 = jxdk::sub3(jxdk::load(triangle.p2), p0);
    const __m128 e3 = _mm_sub_ps(e2, e1);
    const __m128 q = jxdk::sub3(jxdk::load(point), p0);
    const __m128 q3 = _mm_sub_ps(q, e1);
    const __m128 n = jxdk::cross(e1, e2);
    // d11, d22, d33, d12 and d1q, d2q, d3q, h (the height over the plane times |n|).
    const __m128 g = jxdk::sum4(_mm_mul_ps(e1, e1), _mm_mul_ps(e2, e2), _mm_mul_ps(e3, e3), _mm_mul_ps(e1, e2));
    const __m128 c = jxdk::sum4(_mm_mul_ps(e1, q), _mm_mul_ps(e2, q), _mm_mul_ps(e3, q3), _mm_mul_ps(n, q));
    const float det = jxdk::hsum(_mm_mul_ps(n, n));
    // Outside (or without area, when the longest edge is the union of the three): the nearest
    // of the three edges. Beyond an edge or a corner the nearest point lies on the boundary,
    // and at an obtuse corner it need not be the corner itself.
    const __m128 k = jxdk::clamp01(_mm_div_ps(c, g));
    const __m128 o1 = _mm_sub_ps(q, _mm_mul_ps(e1, jxdk::lane<0>(k)));
    const __m128 o2 = _mm_sub_ps(q, _mm_mul_ps(e2, jxdk::lane<1>(k)));
    const __m128 o3 = _mm_sub_ps(q3, _mm_mul_ps(e3, jxdk::lane<2>(k)));
    const __m128 rr = jxdk::sum4(_mm_mul_ps(o1, o1), _mm_mul_ps(o2, o2), _mm_mul_ps(o3, o3), _mm_mul_ps(o1, o1));
    const __m128 edge = _mm_min_ss(_mm_min_ss(jxdk::lane<2>(rr), jxdk::lane<1>(rr)), rr);
    // The region by the weights S of p1 and T of p2 scaled by det, with no division: inside
    // when neither is negative and their sum is at most det (edges and corners inside).
    const float d11 = jxdk::get<0>(g), d22 = jxdk::get<1>(g), d12 = jxdk::get<3>(g);
    const float d1q = jxdk::get<0>(c), d2q = jxdk::get<1>(c), h = jxdk::get<3>(c);
    const float S = d22 * d1q - d12 * d2q;
    const float T = d11 * d2q - d12 * d1q;
    const bool inside = !(det - S - T < 0.0f) && !(S < 0.0f) && !(T < 0.0f) && det > 1e-10f * d11 * d22 && det > 0.0f;
    const __m128 in = _mm_castsi128_ps(_mm_cvtsi32_si128(-int(inside)));
    // Inside: the square of the height over the plane.
    const __m128 face = _mm_div_ss(_mm_set_ss(h * h), _mm_set_ss(det));
    // 0 when the corners are finite, NaN otherwise.
    const float probe = jxdk::hsum(_mm_add_ps(_mm_sub_ps(e1, e1), _mm_sub_ps(e2, e2)));
    return jxdk::finite(_mm_cvtss_f32(jxdk::pick(in, face, edge)) + probe);
}
