// The hot distance kernels, defined inline so that a caller's loop keeps them in registers:
// point against segment, segment against segment and point against triangle. Included by
// distance_kernels.h, which documents them; include that header, not this one.
//
// How they are written: each vector is one SSE register (x, y, z and a fourth lane that is
// cleared as soon as a difference is formed, so whatever a caller keeps in w never reaches a
// result). Several dot products are summed at once by a transpose. The region of the answer
// (before, on or beyond a segment; a triangle's corner, edge or face) is chosen by branches:
// each region's arithmetic is then a short chain of its own, and the test that picks it
// resolves early, so a query does not wait on a division the answer may not need, and the
// queries of a caller's loop overlap. Directions stay unnormalised and positions on a segment
// are fractions of p1 - p0, turned into distances along it (one square root) only when asked
// for. The rare pairs (a segment too short to have a direction, segments within the parallel
// tolerance, a triangle without area) go out of line.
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
// The nearest of a triangle's three edges to the point (squared; FLT_MAX for a non-finite
// input): the distance to a triangle without area.
[[gnu::cold]] float trianglePointEdges(const JxTriangle& triangle, const JxVector3& point);

}  // namespace jxdk

// [SECTION] Point against a segment

inline float distSqSegmentPointImpl(const JxLineSegment& segment, const JxVector3& point, float* distance) {
    const __m128 p0 = jxdk::load(segment.p0);
    const __m128 x = jxdk::load(point);
    const __m128 d = jxdk::sub3(jxdk::load(segment.p1), p0);
    const __m128 q = jxdk::sub3(x, p0);
    const __m128 s = jxdk::sum2(_mm_mul_ps(d, d), _mm_mul_ps(d, q));  // |d|^2, d.q
    const float len2 = _mm_cvtss_f32(s), dq = jxdk::get<1>(s);
    // The three regions by branches rather than selects: each is a short chain of its own, so
    // the region test, resolved early, does not wait on a division the answer may not need.
    float k, r;
    if (!(dq > 0.0f) || !(len2 >= kJxEpsilon)) {
        // Before p0, or a segment too short to have a direction: p0. 0 |d|^2 is NaN for a
        // direction that is not finite, which then reaches the result.
        k = 0.0f;
        r = jxdk::hsum(_mm_mul_ps(q, q)) + 0.0f * len2;
    } else if (dq >= len2) {
        // Beyond p1: p1.
        k = 1.0f;
        const __m128 o = jxdk::sub3(x, jxdk::load(segment.p1));
        r = jxdk::hsum(_mm_mul_ps(o, o));
    } else {
        k = dq / len2;
        const __m128 o = _mm_sub_ps(q, _mm_mul_ps(d, _mm_set1_ps(k)));
        r = jxdk::hsum(_mm_mul_ps(o, o));
    }
    if (distance) *distance = r <= FLT_MAX ? jxdk::along(k, len2) : 0.0f;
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
    float fa = jxdk::clamp01((a22 * p + a12 * q) / den);
    // B's fraction of the foot of A's point: the lines' own when it lies on B. Beyond an end
    // of B, that end, and A's point recomputed as the foot of that end on A. Branches, not
    // selects: the recomputed fraction does not wait for the first one.
    const float gu = (q + a12 * fa) * inv22;
    float gc = gu;
    if (gu < 0.0f) {
        gc = 0.0f;
        fa = jxdk::clamp01(p * inv11);
    } else if (gu > 1.0f) {
        gc = 1.0f;
        fa = jxdk::clamp01((p + a12) * inv11);
    }
    const __m128 o = _mm_add_ps(_mm_sub_ps(w, _mm_mul_ps(d1, _mm_set1_ps(fa))), _mm_mul_ps(d2, _mm_set1_ps(gc)));
    const float r = jxdk::hsum(_mm_mul_ps(o, o));
    const bool ok = r <= FLT_MAX;  // false for a non-finite input
    if (sA) *sA = ok ? jxdk::along(fa, a11) : 0.0f;
    if (sB) *sB = ok ? jxdk::along(gc, a22) : 0.0f;
    return jxdk::finite(r);
}

// [SECTION] Point against a triangle

inline float distSqTrianglePoint(const JxTriangle& triangle, const JxVector3& point) {
    const __m128 a = jxdk::load(triangle.p0);
    const __m128 ab = jxdk::sub3(jxdk::load(triangle.p1), a);
    const __m128 ac = jxdk::sub3(jxdk::load(triangle.p2), a);
    const __m128 ap = jxdk::sub3(jxdk::load(point), a);
    // ab.ap, ac.ap, |ab|^2, |ac|^2 and ab.ac; the same products from p1 (bp = ap - ab) and
    // from p2 (cp = ap - ac) follow by subtraction.
    const __m128 g = jxdk::sum4(_mm_mul_ps(ab, ap), _mm_mul_ps(ac, ap), _mm_mul_ps(ab, ab), _mm_mul_ps(ac, ac));
    const float d1 = jxdk::get<0>(g), d2 = jxdk::get<1>(g), d11 = jxdk::get<2>(g), d22 = jxdk::get<3>(g);
    const float d12 = jxdk::hsum(_mm_mul_ps(ab, ac));
    const float d3 = d1 - d11, d4 = d2 - d12;  // ab.bp, ac.bp
    const float d5 = d1 - d12, d6 = d2 - d22;  // ab.cp, ac.cp
    // 0 when the corners are finite, NaN otherwise (so that a corner or edge answer that does
    // not read a non-finite corner still comes out FLT_MAX).
    const float probe = jxdk::hsum(_mm_add_ps(_mm_sub_ps(ab, ab), _mm_sub_ps(ac, ac)));
    const auto sq = [](__m128 v) { return jxdk::hsum(_mm_mul_ps(v, v)); };
    // The point's Voronoi region of the triangle by branches, each feature's distance only for
    // its own region: the corners, then the edges (the foot's fraction within the edge and the
    // point on the outer side of it), else the face. Each test reads every input, so a NaN
    // anywhere fails them all and reaches the face.
    float r;
    if (d1 <= 0.0f && d2 <= 0.0f) {
        r = sq(ap);
    } else if (d3 >= 0.0f && d4 <= d3) {
        r = sq(_mm_sub_ps(ap, ab));
    } else if (d6 >= 0.0f && d5 <= d6) {
        r = sq(_mm_sub_ps(ap, ac));
    } else if (d1 * d4 - d3 * d2 <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        r = sq(_mm_sub_ps(ap, _mm_mul_ps(ab, _mm_set1_ps(d1 / d11))));
    } else if (d5 * d2 - d1 * d6 <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        r = sq(_mm_sub_ps(ap, _mm_mul_ps(ac, _mm_set1_ps(d2 / d22))));
    } else if (d3 * d6 - d5 * d4 <= 0.0f && d4 >= d3 && d5 >= d6) {
        const __m128 bc = _mm_sub_ps(ac, ab), bp = _mm_sub_ps(ap, ab);
        const __m128 s = jxdk::sum2(_mm_mul_ps(bc, bp), _mm_mul_ps(bc, bc));
        r = sq(_mm_sub_ps(bp, _mm_mul_ps(bc, _mm_set1_ps(_mm_cvtss_f32(s) / jxdk::get<1>(s)))));
    } else {
        // The face: the square of the height over the plane. A triangle without area (or too
        // thin to trust its normal) is the nearest of its edges, the longest being the union
        // of the three.
        const __m128 n = jxdk::cross(ab, ac);
        const __m128 s = jxdk::sum2(_mm_mul_ps(n, ap), _mm_mul_ps(n, n));
        const float h = _mm_cvtss_f32(s), det = jxdk::get<1>(s);
        if (!(det > 1e-10f * d11 * d22 && det > 0.0f)) [[unlikely]] return jxdk::trianglePointEdges(triangle, point);
        r = h * h / det;
    }
    return jxdk::finite(r + probe);
}
