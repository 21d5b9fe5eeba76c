// The hot distance kernels, defined inline so that a caller's loop keeps them in registers:
// point against line, ray and segment, the pairs of lines and rays, segment against line, ray
// and segment, and point against triangle. Included by distance_kernels.h, which documents
// them; include that header, not this one.
//
// How they are written: each vector is one SSE register (x, y, z and a fourth lane that is
// cleared as soon as a difference is formed, or never read, so whatever a caller keeps in w
// never reaches a result). Several dot products are summed at once by a transpose, in the order
// the scalar helpers sum them ((x + y) + z for the line and ray kernels, so that they answer
// exactly as the scalar forms they replaced). Every kernel chooses the region of its answer
// (before, on or beyond a segment; an origin or the lines' own closest points; a triangle's
// corner, edge or face) by selects, not branches: the region is as unpredictable as the
// queries, and a mispredicted branch costs more than the arithmetic of the regions it skips
// (branches measured faster only on a table repeated in one order, whose regions the
// predictor learns). Only the rare inputs branch, and the divisions a region needs share one
// divps where there are several. Directions stay
// unnormalised and positions on a segment are fractions of p1 - p0, turned into distances along
// it (one square root) only when asked for; outputs nobody asked for cost nothing once inlined.
// The rare pairs (a segment too short to have a direction, segments within the parallel
// tolerance, a triangle without area) go out of line.
#pragma once

#include <emmintrin.h>

#include <cfloat>
#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/core/property_values.h"

namespace jxdk {

// [SECTION] Lanes

// A float in lane 0 of a register, the other lanes whatever that register held: no
// instruction (a broadcast would cost a shuffle where only lane 0 is read). Clang cannot tie a
// float to a vector register in an asm operand (its code generator stops): there the float
// takes _mm_set_ss, which zeroes the other lanes, the same answer in lane 0.
[[gnu::always_inline]] inline __m128 inLane0(float a) {
#if defined(__clang__)
    return _mm_set_ss(a);
#else
    __m128 v;
    asm("" : "=x"(v) : "0"(a));
    return v;
#endif
}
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
// v's lanes in the order M names, by one pshufd: it writes a new register, where shufps of a
// register into itself needs a copy first whenever v stays live.
template <int M>
inline __m128 swizzle(__m128 v) {
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), M));
}
template <int I>
inline __m128 lane(__m128 v) {
    return swizzle<_MM_SHUFFLE(I, I, I, I)>(v);
}
template <int I>
inline float get(__m128 v) {
    if constexpr (I == 0) {
        return _mm_cvtss_f32(v);
    } else {
        return _mm_cvtss_f32(swizzle<_MM_SHUFFLE(I, I, I, I)>(v));
    }
}
// Lane I in every lane by one shuffle that copies as it shuffles (a shuffle of a register
// into itself needs a copy first whenever the source stays live).
template <int I>
inline __m128 splat(__m128 v) {
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(I, I, I, I)));
}
// Lanes 2 and 3 in lanes 0 and 1 (and again in 2 and 3): movhlps without the copy it needs
// while v stays live.
inline __m128 highHalf(__m128 v) {
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(3, 2, 3, 2)));
}
// x + y + z of a vector whose fourth lane is 0 (summed as (x + z) + y).
inline float hsum(__m128 v) {
    const __m128 t = _mm_add_ps(v, highHalf(v));
    return _mm_cvtss_f32(_mm_add_ss(t, splat<1>(t)));
}
// The same sum in lane 0 of a vector (the other lanes hold partial sums).
inline __m128 hsumV(__m128 v) {
    const __m128 t = _mm_add_ps(v, highHalf(v));
    return _mm_add_ss(t, splat<1>(t));
}
// The lane sums of a and b (fourth lanes 0) in lanes 0 and 1.
inline __m128 sum2(__m128 a, __m128 b) {
    const __m128 t = _mm_add_ps(_mm_unpacklo_ps(a, b), _mm_unpackhi_ps(a, b));
    return _mm_add_ps(t, highHalf(t));
}
// The lane sums of a, b, c and d (fourth lanes 0) in lanes 0 to 3.
inline __m128 sum4(__m128 a, __m128 b, __m128 c, __m128 d) {
    const __m128 s01 = _mm_add_ps(_mm_unpacklo_ps(a, b), _mm_unpackhi_ps(a, b));
    const __m128 s23 = _mm_add_ps(_mm_unpacklo_ps(c, d), _mm_unpackhi_ps(c, d));
    return _mm_add_ps(_mm_movelh_ps(s01, s23), _mm_movehl_ps(s23, s01));
}
// The same sums, (x + z) + y, of vectors whose fourth lanes are not read (and need no clearing):
// sum4's values wherever the sums it adds a zero fourth lane to are squares, and otherwise but
// for the sign of a zero sum (its y + 0 makes a -0 term +0). One shuffle more than sum4; sum2's
// and hsum's count.
inline __m128 sum4xzy(__m128 a, __m128 b, __m128 c, __m128 d) {
    const __m128 t0 = _mm_unpacklo_ps(a, b), t1 = _mm_unpacklo_ps(c, d);
    const __m128 t2 = _mm_unpackhi_ps(a, b), t3 = _mm_unpackhi_ps(c, d);
    return _mm_add_ps(_mm_add_ps(_mm_movelh_ps(t0, t1), _mm_movelh_ps(t2, t3)),
                      _mm_movehl_ps(t1, t0));
}
inline __m128 sum2xzy(__m128 a, __m128 b) {
    const __m128 lo = _mm_unpacklo_ps(a, b);
    return _mm_add_ps(_mm_add_ps(lo, _mm_unpackhi_ps(a, b)), highHalf(lo));
}
inline __m128 hsumxzyV(__m128 v) {
    return _mm_add_ss(_mm_add_ss(v, splat<2>(v)), splat<1>(v));
}
inline float hsumxzy(__m128 v) {
    return _mm_cvtss_f32(hsumxzyV(v));
}
// The cross product with its lanes rotated to (z, x, y); enough for its length.
inline __m128 crossRotated(__m128 a, __m128 b) {
    const __m128 ar = swizzle<_MM_SHUFFLE(3, 0, 2, 1)>(a);
    const __m128 br = swizzle<_MM_SHUFFLE(3, 0, 2, 1)>(b);
    return _mm_sub_ps(_mm_mul_ps(a, br), _mm_mul_ps(ar, b));
}
inline __m128 cross(__m128 a, __m128 b) {
    const __m128 c = crossRotated(a, b);
    return swizzle<_MM_SHUFFLE(3, 0, 2, 1)>(c);
}
// Lowered to 1, then raised to 0 unless greater, so a NaN becomes 0 (every lane).
inline __m128 clamp01(__m128 k) {
    return _mm_max_ps(_mm_min_ps(_mm_set1_ps(1.0f), k), _mm_setzero_ps());
}
inline float clamp01(float k) {
    return _mm_cvtss_f32(_mm_max_ss(_mm_min_ss(_mm_set1_ps(1.0f), inLane0(k)), _mm_setzero_ps()));
}
// c ? a : b, lane by lane.
inline __m128 pick(__m128 c, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(c, a), _mm_andnot_ps(c, b));
}
inline float pick(__m128 c, float a, float b) {
    return _mm_cvtss_f32(pick(c, inLane0(a), inLane0(b)));
}
// r itself when finite, else the largest finite float (NaN and infinity alike): one minss,
// which answers its second operand when the first is a NaN.
inline float finite(float r) {
    return r < FLT_MAX ? r : FLT_MAX;
}
// The distance along a segment of squared length len2 at fraction f of it (0 stays 0, also for
// an overflowing length).
inline float along(float f, float len2) {
    return f > 0.0f ? f * std::sqrt(len2) : 0.0f;
}

// [SECTION] Scalar selects and the pair setup of the linear kernels
//
// Choices on single floats: one compare and a blend on the registers the values already sit
// in (inLane0: no broadcast, and no zeroing of the other lanes, which would cost a round trip
// through an integer register); only lane 0 carries meaning. A comparison involving a NaN is
// false, as in C++.

struct Sel {
    __m128 m;
};
[[gnu::always_inline]] inline Sel lessThan(float a, float b) {
    return {_mm_cmplt_ss(inLane0(a), inLane0(b))};
}
[[gnu::always_inline]] inline Sel lessEq(float a, float b) {
    return {_mm_cmple_ss(inLane0(a), inLane0(b))};
}
// !(a < b) and !(a <= b): true when either is a NaN, one compare (not a compare and a negation).
[[gnu::always_inline]] inline Sel notLessThan(float a, float b) {
    return {_mm_cmpnlt_ss(inLane0(a), inLane0(b))};
}
[[gnu::always_inline]] inline Sel notLessEq(float a, float b) {
    return {_mm_cmpnle_ss(inLane0(a), inLane0(b))};
}
[[gnu::always_inline]] inline Sel operator&(Sel a, Sel b) {
    return {_mm_and_ps(a.m, b.m)};
}
[[gnu::always_inline]] inline Sel operator|(Sel a, Sel b) {
    return {_mm_or_ps(a.m, b.m)};
}
[[gnu::always_inline]] inline Sel operator~(Sel a) {
    return {_mm_xor_ps(a.m, _mm_castsi128_ps(_mm_set1_epi32(-1)))};
}
// c ? a : b
[[gnu::always_inline]] inline float choose(Sel c, float a, float b) {
    return _mm_cvtss_f32(_mm_or_ps(_mm_and_ps(c.m, inLane0(a)), _mm_andnot_ps(c.m, inLane0(b))));
}
// c ? a : +0, and c ? +0 : a
[[gnu::always_inline]] inline float keep(Sel c, float a) {
    return _mm_cvtss_f32(_mm_and_ps(c.m, inLane0(a)));
}
[[gnu::always_inline]] inline float drop(Sel c, float a) {
    return _mm_cvtss_f32(_mm_andnot_ps(c.m, inLane0(a)));
}
[[gnu::always_inline]] inline Sel choose(Sel c, Sel a, Sel b) {
    return {_mm_or_ps(_mm_and_ps(c.m, a.m), _mm_andnot_ps(c.m, b.m))};
}
// k when greater than 0, else 0 (a NaN becomes 0).
[[gnu::always_inline]] inline float max0(float k) {
    return _mm_cvtss_f32(_mm_max_ss(inLane0(k), _mm_setzero_ps()));
}
// Lowered to 1, then raised to 0 unless greater: a NaN stays a NaN.
[[gnu::always_inline]] inline float clamp01KeepNaN(float k) {
    return _mm_cvtss_f32(_mm_max_ss(_mm_setzero_ps(), _mm_min_ss(_mm_set1_ps(1.0f), inLane0(k))));
}
// a != b (true when either is a NaN).
[[gnu::always_inline]] inline Sel differs(float a, float b) {
    return {_mm_cmpneq_ss(inLane0(a), inLane0(b))};
}
// Lowered to 1, then raised to 0 unless greater (a NaN becomes 0).
[[gnu::always_inline]] inline float clamp01s(float k) {
    return _mm_cvtss_f32(_mm_max_ss(_mm_min_ss(_mm_set1_ps(1.0f), inLane0(k)), _mm_setzero_ps()));
}

// The dot product whose lane products are m, summed (x + y) + z as a scalar a.x b.x + a.y b.y +
// a.z b.z is (the fourth lane is not read).
[[gnu::always_inline]] inline float dot3(__m128 m) {
    return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(m, splat<1>(m)), splat<2>(m)));
}
// Four such dot products at once, in lanes 0 to 3 (a transpose; fourth lanes not read).
[[gnu::always_inline]] inline __m128 dot3x4(__m128 a, __m128 b, __m128 c, __m128 d) {
    const __m128 t0 = _mm_unpacklo_ps(a, b), t1 = _mm_unpacklo_ps(c, d);
    const __m128 t2 = _mm_unpackhi_ps(a, b), t3 = _mm_unpackhi_ps(c, d);
    return _mm_add_ps(_mm_add_ps(_mm_movelh_ps(t0, t1), _mm_movehl_ps(t1, t0)), _mm_movelh_ps(t2, t3));
}
// Three such dot products, in lanes 0 to 2, where dot3x4 would be given zeros for the fourth:
// the same sums from five shuffles, not seven (the fourth lane, c's own sum, is not to be read).
[[gnu::always_inline]] inline __m128 dot3x3(__m128 a, __m128 b, __m128 c) {
    const __m128 t0 = _mm_unpacklo_ps(a, b), t2 = _mm_unpackhi_ps(a, b);
    const __m128 x = _mm_shuffle_ps(t0, c, _MM_SHUFFLE(0, 0, 1, 0));  // a0 b0 c0
    const __m128 y = _mm_shuffle_ps(t0, c, _MM_SHUFFLE(1, 1, 3, 2));  // a1 b1 c1
    const __m128 z = _mm_shuffle_ps(t2, c, _MM_SHUFFLE(2, 2, 1, 0));  // a2 b2 c2
    return _mm_add_ps(_mm_add_ps(x, y), z);
}
// Two dot products of products in the rotated order (lanes z, x, y), summed (x + y) + z, in
// lanes 0 and 1.
[[gnu::always_inline]] inline __m128 dot3x2Rotated(__m128 a, __m128 b) {
    const __m128 t0 = _mm_unpacklo_ps(a, b), t2 = _mm_unpackhi_ps(a, b);
    return _mm_add_ps(_mm_add_ps(_mm_movehl_ps(t0, t0), t2), t0);
}
// A vector's lanes rotated to (z, x, y), the order of crossRotated.
[[gnu::always_inline]] inline __m128 rotated(__m128 v) {
    return swizzle<_MM_SHUFFLE(3, 1, 0, 2)>(v);
}
// The same sum, (x + y) + z, in every lane: three broadcasts and two adds (a sum in lane 0
// and a broadcast after it take two more copies and one more step).
[[gnu::always_inline]] inline __m128 dot3All(__m128 m) {
    return _mm_add_ps(_mm_add_ps(splat<0>(m), splat<1>(m)), splat<2>(m));
}
// |w - k v|^2 for k in every lane of kv: in round-to-nearest the same value as |w + (-k) v|^2
// (k v and (-k) v differ in sign only, and subtracting adds the negation), without the negation.
[[gnu::always_inline]] inline float gapLess(__m128 w, __m128 v, __m128 kv) {
    const __m128 o = _mm_sub_ps(w, _mm_mul_ps(v, kv));
    return dot3(_mm_mul_ps(o, o));
}
// |w + v b|^2 and |w + u a + v b|^2: the gap of two parametrised points.
[[gnu::always_inline]] inline float off2(__m128 w, __m128 v, float b) {
    const __m128 o = _mm_add_ps(w, _mm_mul_ps(v, _mm_set1_ps(b)));
    return dot3(_mm_mul_ps(o, o));
}
[[gnu::always_inline]] inline float off3(__m128 w, __m128 u, float a, __m128 v, float b) {
    const __m128 o = _mm_add_ps(_mm_add_ps(w, _mm_mul_ps(u, _mm_set1_ps(a))), _mm_mul_ps(v, _mm_set1_ps(b)));
    return dot3(_mm_mul_ps(o, o));
}
// |(w + u a) - v b|^2: in round-to-nearest the same value as off3(w, u, a, v, -b) (a sign
// moved from a product to the sum), without negating b.
[[gnu::always_inline]] inline float off3Less(__m128 w, __m128 u, float a, __m128 v, float b) {
    const __m128 o = _mm_sub_ps(_mm_add_ps(w, _mm_mul_ps(u, _mm_set1_ps(a))), _mm_mul_ps(v, _mm_set1_ps(b)));
    return dot3(_mm_mul_ps(o, o));
}
// |(w + u a) - v|^2: off3(w, u, a, v, -1) without the product by -1.
[[gnu::always_inline]] inline float off3LessOne(__m128 w, __m128 u, float a, __m128 v) {
    const __m128 o = _mm_sub_ps(_mm_add_ps(w, _mm_mul_ps(u, _mm_set1_ps(a))), v);
    return dot3(_mm_mul_ps(o, o));
}
// A distance that is NaN or infinite means a non-finite input: "nowhere near", parameters 0.
[[gnu::always_inline]] inline float finish(float r, float sA, float sB, float* outA, float* outB) {
    if (outA || outB) {
        const bool ok = r <= FLT_MAX;
        if (outA) *outA = ok ? sA : 0.0f;
        if (outB) *outB = ok ? sB : 0.0f;
    }
    return finite(r);
}

// Two linear primitives a + s d1 and b + t d2 (directions as given: unit for lines and rays,
// p1 - p0 for segments). With w = b - a the infinite lines' closest parameters are
// s = (a22 p + a12 q) / den and t = (a11 q + a12 p) / den, den = |d1 x d2|^2 (formed without
// the cancellation of a11 a22 - a12^2), and their squared distance is (w.(d1 x d2))^2 / den.
// A fourth dot product rides in the same transpose: the sum of the lane products m4, which a
// segment kernel gives as its direction's |d|^2; the others give none, and their transpose
// has three sums (g's fourth lane and e are then not to be read).
struct LinePair {
    __m128 w;   // b - a
    __m128 dw;  // d2.w in every lane (-q)
    __m128 g;   // a12, p, d2.w and e, in lanes 0 to 3
    float a12;  // d1.d2
    float p;    // d1.w
    float q;    // -d2.w
    float dq;   // d2.w: a sum with q is formed as the difference with dq (the same value, the
                // sign moved from a factor to the sum, without the negation)
    float e;    // the sum of m4
    float den;  // |d1 x d2|^2
    float h;    // w.(d1 x d2)
};

template <bool kFourth>
[[gnu::always_inline]] inline LinePair linePairOf(__m128 a, __m128 d1, __m128 b, __m128 d2,
                                                  __m128 m4) {
    LinePair s;
    s.w = _mm_sub_ps(b, a);
    const __m128 n = crossRotated(d1, d2);
    __m128 g;
    if constexpr (kFourth) {
        g = dot3x4(_mm_mul_ps(d1, d2), _mm_mul_ps(d1, s.w), _mm_mul_ps(d2, s.w), m4);
    } else {
        g = dot3x3(_mm_mul_ps(d1, d2), _mm_mul_ps(d1, s.w), _mm_mul_ps(d2, s.w));
    }
    const __m128 nh = dot3x2Rotated(_mm_mul_ps(n, n), _mm_mul_ps(rotated(s.w), n));
    s.g = g;
    s.dw = splat<2>(g);
    s.a12 = get<0>(g);
    s.p = get<1>(g);
    s.dq = _mm_cvtss_f32(s.dw);
    s.q = -s.dq;
    s.e = get<3>(g);
    s.den = get<0>(nh);
    s.h = get<1>(nh);
    return s;
}
[[gnu::always_inline]] inline LinePair linePair(__m128 a, __m128 d1, __m128 b, __m128 d2,
                                                __m128 m4) {
    return linePairOf<true>(a, d1, b, d2, m4);
}
[[gnu::always_inline]] inline LinePair linePair(__m128 a, __m128 d1, __m128 b, __m128 d2) {
    return linePairOf<false>(a, d1, b, d2, _mm_setzero_ps());
}
// |w + q v|^2, the gap of A's origin from its foot on B, as off2(s.w, v, s.q) forms it: w - (d2.w)
// v is w + q v in round-to-nearest (a sign moved from the factor to the sum), and d2.w is in
// every lane already, so q needs neither a negation nor a broadcast.
[[gnu::always_inline]] inline float footGap(const LinePair& s, __m128 v) {
    return gapLess(s.w, v, s.dw);
}

// The pairs the inline segment kernel leaves: a segment shorter than kJxEpsilon (its point
// p0) and segments within the parallel tolerance (flip: their directions face apart).
[[gnu::cold]] float segmentPairRare(const JxLineSegment& a, const JxLineSegment& b, float a11, float a22,
                                    bool flip, float* sA, float* sB);
// The nearest of a triangle's three edges to the point (squared; FLT_MAX for a non-finite
// input): the distance to a triangle without area.
[[gnu::cold]] float trianglePointEdges(const JxTriangle& triangle, const JxVector3& point);

}  // namespace jxdk

// [SECTION] Point against a line or ray

[[gnu::always_inline]] inline float distSqLinePoint(const JxLine& line, const JxVector3& point, float* t) {
    const __m128 d = jxdk::load(line.dir);
    const __m128 r = _mm_sub_ps(jxdk::load(point), jxdk::load(line.from));
    const __m128 k = jxdk::dot3All(_mm_mul_ps(d, r));
    return jxdk::finish(jxdk::gapLess(r, d, k), _mm_cvtss_f32(k), 0.0f, t, nullptr);
}

[[gnu::always_inline]] inline float distSqRayPoint(const JxRay& ray, const JxVector3& point, float* t) {
    const __m128 d = jxdk::load(ray.dir);
    const __m128 r = _mm_sub_ps(jxdk::load(point), jxdk::load(ray.from));
    const __m128 k = _mm_max_ps(jxdk::dot3All(_mm_mul_ps(d, r)), _mm_setzero_ps());
    return jxdk::finish(jxdk::gapLess(r, d, k), _mm_cvtss_f32(k), 0.0f, t, nullptr);
}

// [SECTION] Pairs of lines and rays, and a segment against a line or ray
//
// Each settles which answer applies (an end point, an origin, or the lines' own closest points)
// by selects on values formed before any division; an end-point answer is measured between the
// two points it names and does not wait on the division, which feeds only the interior answer
// (the gap along the common normal, h^2 / den) and the parameters a caller asks for. Selects,
// not branches: which answer applies is as unpredictable as the queries (branches measured
// faster only on a table repeated in one order, whose regions the predictor learns, and up to
// twice as slow on the same queries in fresh orders).

[[gnu::always_inline]] inline float distSqLineLine(const JxLine& a, const JxLine& b, float* tA, float* tB, float tolerance) {
    // The common normal first: a caller that wants only the distance of two lines that are not
    // parallel needs no other product.
    const __m128 u = jxdk::load(a.dir), v = jxdk::load(b.dir);
    const __m128 w = _mm_sub_ps(jxdk::load(b.from), jxdk::load(a.from));
    const __m128 n = jxdk::crossRotated(u, v);
    const __m128 nh = jxdk::dot3x2Rotated(_mm_mul_ps(n, n), _mm_mul_ps(jxdk::rotated(w), n));
    const float den = jxdk::get<0>(nh), h = jxdk::get<1>(nh);
    // Parallel (or not a number): A's origin against B, sA = 0 and sB = q.
    // (Plus 0 a12: NaN when A's direction is not finite, which that gap does not read.)
    if (!(den > tolerance)) [[unlikely]] {
        const jxdk::LinePair s = jxdk::linePair(jxdk::load(a.from), u, jxdk::load(b.from), v);
        return jxdk::finish(jxdk::footGap(s, v) + 0.0f * s.a12, 0.0f, s.q, tA, tB);
    }
    const float inv = 1.0f / den;
    float sA = 0.0f, sB = 0.0f;
    if (tA || tB) {
        const jxdk::LinePair s = jxdk::linePair(jxdk::load(a.from), u, jxdk::load(b.from), v);
        sA = (s.p - s.a12 * s.dq) * inv;
        sB = (s.a12 * s.p - s.dq) * inv;
    }
    return jxdk::finish(h * h * inv, sA, sB, tA, tB);
}

[[gnu::always_inline]] inline float distSqRayLine(const JxRay& ray, const JxLine& line, float* tRay, float* tLine, float tolerance) {
    const __m128 u = jxdk::load(ray.dir), v = jxdk::load(line.dir);
    const jxdk::LinePair s = jxdk::linePair(jxdk::load(ray.from), u, jxdk::load(line.from), v);
    // Parallel: the ray's origin against the line, sA = 0 and sB = q.
    if (!(s.den > tolerance)) [[unlikely]] {
        return jxdk::finish(jxdk::footGap(s, v) + 0.0f * s.a12, 0.0f, s.q, tRay, tLine);
    }
    // The lines' closest point behind the ray's origin: the origin and its foot q on the line
    // (plus 0 a12: NaN when either direction is not finite, as the gap of the two points is).
    const float inv = 1.0f / s.den;
    const float sn = s.p - s.a12 * s.dq;
    const float r =
        jxdk::choose(jxdk::lessThan(sn, 0.0f), jxdk::footGap(s, v) + 0.0f * s.a12, s.h * s.h * inv);
    float sA = 0.0f, sB = 0.0f;
    if (tRay || tLine) {
        sA = jxdk::max0(sn * inv);
        sB = s.a12 * sA - s.dq;
    }
    return jxdk::finish(r, sA, sB, tRay, tLine);
}

[[gnu::always_inline]] inline float distSqRayRay(const JxRay& a, const JxRay& b, float* tA, float* tB, float tolerance) {
    const __m128 u = jxdk::load(a.dir), v = jxdk::load(b.dir);
    const jxdk::LinePair s = jxdk::linePair(jxdk::load(a.from), u, jxdk::load(b.from), v);
    // The two end-point answers: A's origin against B (0, max(q, 0)) and B's origin against A
    // (max(p, 0), 0).
    const float qc = jxdk::max0(s.q), pc = jxdk::max0(s.p);
    if (!(s.den > tolerance)) [[unlikely]] {
        // Parallel: the parameter lands on the ray that starts behind the other.
        const jxdk::Sel x = jxdk::lessThan(s.p, 0.0f);
        const float sA = jxdk::choose(x, 0.0f, pc), sB = jxdk::choose(x, qc, 0.0f);
        return jxdk::finish(jxdk::off3Less(s.w, v, sB, u, sA), sA, sB, tA, tB);
    }
    const float sn = s.p - s.a12 * s.dq, tn = s.a12 * s.p - s.dq;  // both scaled by den > 0
    const jxdk::Sel aBack = jxdk::lessThan(sn, 0.0f), bBack = jxdk::lessThan(tn, 0.0f);
    // Only A's parameter negative, or both with A's the lower: A's origin; otherwise, when B's
    // is negative, B's origin; else the lines' own closest points.
    const jxdk::Sel x = aBack & (jxdk::notLessThan(tn, 0.0f) | jxdk::lessThan(sn, tn));
    const jxdk::Sel y = bBack & ~x;
    // Either origin's answer is the one gap (w + cB v) - cA u, its parameters chosen before it
    // is formed: A's origin (0, qc), B's origin (pc, 0) (the zero products a NaN where that
    // direction is not finite). Either applies where x or B's parameter is negative.
    const float inv = 1.0f / s.den;
    const float r =
        jxdk::choose(x | bBack, jxdk::off3Less(s.w, v, jxdk::keep(x, qc), u, jxdk::drop(x, pc)),
                     s.h * s.h * inv);
    float sA = 0.0f, sB = 0.0f;
    if (tA || tB) {
        sA = jxdk::choose(x, 0.0f, jxdk::choose(y, pc, sn * inv));
        sB = jxdk::choose(x, qc, jxdk::choose(y, 0.0f, tn * inv));
    }
    return jxdk::finish(r, sA, sB, tA, tB);
}

[[gnu::always_inline]] inline float distSqSegmentLine(const JxLineSegment& segment, const JxLine& line, float* sSegment, float* tLine,
                               float tolerance) {
    const __m128 p0 = jxdk::load(segment.p0), v = jxdk::load(line.dir);
    const __m128 d = _mm_sub_ps(jxdk::load(segment.p1), p0);
    const jxdk::LinePair s = jxdk::linePair(p0, d, jxdk::load(line.from), v, _mm_mul_ps(d, d));
    const float a11 = s.e;
    if (!(a11 >= kJxEpsilon)) [[unlikely]] {
        // A point: p0 against the line (plus 0 |d|^2, NaN when p1 is not finite).
        float t;
        const float r = distSqLinePoint(line, segment.p0, &t) + 0.0f * a11;
        return jxdk::finish(r, 0.0f, t, sSegment, tLine);
    }
    // Parallel: p0 against the line (fraction 0, foot q).
    if (!(s.den > tolerance * a11)) [[unlikely]] {
        return jxdk::finish(jxdk::footGap(s, v) + 0.0f * s.a12, 0.0f, s.q, sSegment, tLine);
    }
    // The lines' closest fraction along the segment, clamped to it: before p0, p0 and its foot
    // q on the line; beyond p1, p1 and its foot q + a12; else the common normal. The end is
    // chosen before its gap is formed, as (w - c v) - e with c = d2.w, e = 0 at p0 and
    // c = d2.w - a12, e = d at p1: each end's value, (w + q v) - 0 and (w + (q + a12) v) - d
    // with the signs moved from the factors to the sums, so one gap serves both.
    const float inv = 1.0f / s.den;
    const float sn = s.p - s.a12 * s.dq;
    const jxdk::Sel before = jxdk::lessThan(sn, 0.0f);
    const __m128 beforeAll = jxdk::splat<0>(before.m);
    const __m128 c = _mm_sub_ps(s.dw, _mm_andnot_ps(beforeAll, jxdk::splat<0>(s.g)));
    const __m128 o = _mm_sub_ps(_mm_sub_ps(s.w, _mm_mul_ps(v, c)), _mm_andnot_ps(beforeAll, d));
    const float rEnd = jxdk::dot3(_mm_mul_ps(o, o));
    const float r = jxdk::choose(before | jxdk::lessThan(s.den, sn), rEnd, s.h * s.h * inv);
    float f = 0.0f, t = 0.0f;
    if (sSegment || tLine) {
        f = jxdk::clamp01s(sn * inv);
        t = s.a12 * f - s.dq;
    }
    return jxdk::finish(r, sSegment ? jxdk::along(f, a11) : 0.0f, t, sSegment, tLine);
}

[[gnu::always_inline]] inline float distSqRaySegment(const JxRay& ray, const JxLineSegment& segment, float* tRay, float* sSegment,
                              float tolerance) {
    const __m128 p0 = jxdk::load(segment.p0), u = jxdk::load(ray.dir);
    const __m128 d = _mm_sub_ps(jxdk::load(segment.p1), p0);
    const jxdk::LinePair s = jxdk::linePair(jxdk::load(ray.from), u, p0, d, _mm_mul_ps(d, d));
    const float a22 = s.e;
    if (!(a22 >= kJxEpsilon)) [[unlikely]] {
        // A point: the ray against p0 (plus 0 |d|^2, NaN when p1 is not finite).
        float t;
        const float r = distSqRayPoint(ray, segment.p0, &t) + 0.0f * a22;
        return jxdk::finish(r, t, 0.0f, tRay, sSegment);
    }
    const jxdk::Sel parallel = jxdk::notLessThan(tolerance * a22, s.den);
    const float tn = s.q + s.a12 * s.p;        // the fraction along the segment, times den
    const float sn = a22 * s.p + s.a12 * s.q;  // the ray parameter, times den
    // The end of the segment the rules pick: parallel, the one farther along the ray; else the
    // one beyond which the lines' closest point lies. The ray's point nearest it (parameter
    // u.(end - origin), never below 0; at p0 p + 0, which is p but for the sign of a zero, and
    // max0 makes either zero +0).
    const jxdk::Sel far = jxdk::choose(parallel, jxdk::lessEq(0.0f, s.a12), jxdk::lessThan(s.den, tn));
    const float alongE = s.p + jxdk::keep(far, s.a12);
    const float fE = jxdk::keep(far, 1.0f);
    const float sE = jxdk::max0(alongE);
    // The ray's origin against the segment (parameter 0, the fraction of its foot).
    // q / a22 and 1 / den by one division.
    const __m128 qv = _mm_div_ps(_mm_unpacklo_ps(jxdk::inLane0(s.q), _mm_set1_ps(1.0f)),
                                 _mm_unpacklo_ps(jxdk::inLane0(a22), jxdk::inLane0(s.den)));
    const float fP = jxdk::clamp01s(_mm_cvtss_f32(qv));
    // Not 0 <= tn <= den (a NaN included).
    const jxdk::Sel outside = jxdk::notLessEq(0.0f, tn) | jxdk::notLessEq(tn, s.den);
    const jxdk::Sel useE = parallel | (outside & jxdk::lessEq(0.0f, alongE));
    const float inv = jxdk::get<1>(qv);
    // The end point's and the origin's answers are one gap (w + f d) - s u, its fraction and
    // parameter chosen before it is formed (the origin's parameter 0 still multiplies u). The
    // origin's applies where the end point's does not and the pair lies outside the segment or
    // the lines' closest point behind the origin; so either applies where any of those holds.
    const float fG = jxdk::choose(useE, fE, fP);
    const float sG = jxdk::keep(useE, sE);
    const jxdk::Sel behind = jxdk::lessThan(sn, 0.0f);
    const float r = jxdk::choose(parallel | outside | behind, jxdk::off3Less(s.w, d, fG, u, sG),
                                 s.h * s.h * inv);
    float sA = 0.0f, f = 0.0f;
    if (tRay || sSegment) {
        const jxdk::Sel useP = ~useE & (outside | behind);
        sA = jxdk::choose(useE, sE, jxdk::choose(useP, 0.0f, sn * inv));
        f = jxdk::choose(useE, fE, jxdk::choose(useP, fP, tn * inv));
    }
    return jxdk::finish(r, sA, sSegment ? jxdk::along(f, a22) : 0.0f, tRay, sSegment);
}

// [SECTION] Point against a segment
//
// The clamped fraction by selects: before p0 (or a segment too short to have a direction) 0,
// beyond p1 1, else the foot's own; then one gap q - k d for all three. No branch: which end
// a query lands on is as unpredictable as the queries. (Beyond p1 the gap is (x - p0) - (p1 -
// p0) where a branch would form x - p1: the same point, rounded once more.)

[[gnu::always_inline]] inline float distSqSegmentPointImpl(const JxLineSegment& segment, const JxVector3& point, float* distance) {
    const __m128 p0 = jxdk::load(segment.p0);
    const __m128 d = _mm_sub_ps(jxdk::load(segment.p1), p0);
    const __m128 q = _mm_sub_ps(jxdk::load(point), p0);
    // |d|^2 and d.q, each summed (x + z) + y, side by side in lanes 0 and 1 of one transpose,
    // then each in every lane by one shuffle (the fourth lanes are never read, so nothing needs
    // clearing).
    const __m128 dd = _mm_mul_ps(d, d), dq = _mm_mul_ps(d, q);
    const __m128 lo = _mm_unpacklo_ps(dd, dq);
    const __m128 sums = _mm_add_ps(_mm_add_ps(lo, _mm_unpackhi_ps(dd, dq)), jxdk::highHalf(lo));
    const __m128 len2 = jxdk::splat<0>(sums), dotq = jxdk::splat<1>(sums);
    // 0 for a NaN and for a segment too short (whose non-finite direction then meets 0 d, a
    // NaN, in the gap): the quotient lowered to 1, or to 0 for a segment too short, then raised
    // to 0 unless greater. (The bound is formed while the division runs, so that only the two
    // clamps wait on it.)
    const __m128 top = _mm_and_ps(_mm_cmpge_ps(len2, _mm_set1_ps(kJxEpsilon)), _mm_set1_ps(1.0f));
    const __m128 k = _mm_max_ps(_mm_min_ps(top, _mm_div_ps(dotq, len2)), _mm_setzero_ps());
    const __m128 o = _mm_sub_ps(q, _mm_mul_ps(d, k));
    const __m128 m = _mm_mul_ps(o, o);
    const float r = _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(m, jxdk::splat<2>(m)), jxdk::splat<1>(m)));
    if (distance) *distance = r <= FLT_MAX ? jxdk::along(_mm_cvtss_f32(k), _mm_cvtss_f32(len2)) : 0.0f;
    return jxdk::finite(r);
}

inline float distSqSegmentPoint(const JxLineSegment& segment, const JxVector3& point, float* distance) {
    return distSqSegmentPointImpl(segment, point, distance);
}

// [SECTION] Segment against segment

[[gnu::always_inline]] inline float distSqSegmentSegment(const JxLineSegment& a, const JxLineSegment& b, float* sA, float* sB,
                                  float tolerance) {
    const __m128 a0 = jxdk::load(a.p0), b0 = jxdk::load(b.p0);
    const __m128 d1 = _mm_sub_ps(jxdk::load(a.p1), a0);
    const __m128 d2 = _mm_sub_ps(jxdk::load(b.p1), b0);
    const __m128 w = _mm_sub_ps(b0, a0);
    const __m128 n = jxdk::crossRotated(d1, d2);
    // |d1|^2, |d2|^2, d1.d2 and |d1 x d2|^2 (the lines' determinant, formed without the
    // cancellation of a11 a22 - a12^2); d1.w and d2.w. The fourth lanes are never read, so
    // none is cleared: a zero sum may differ in sign from the one a cleared lane gives, which
    // no answer shows (a zero d1.d2, d1.w or d2.w reaches the fractions only through the
    // clamps, which make it +0, or as a zero product in a gap whose lanes are squared).
    const __m128 g =
        jxdk::sum4xzy(_mm_mul_ps(d1, d1), _mm_mul_ps(d2, d2), _mm_mul_ps(d1, d2), _mm_mul_ps(n, n));
    const __m128 pw = jxdk::sum2xzy(_mm_mul_ps(d1, w), _mm_mul_ps(d2, w));
    const float a11 = jxdk::get<0>(g), a22 = jxdk::get<1>(g), a12 = jxdk::get<2>(g), den = jxdk::get<3>(g);
    // p = d1.w and dq = d2.w = -q (a sum with q is formed as the difference with dq).
    const float p = jxdk::get<0>(pw), dq = jxdk::get<1>(pw);
    if (!(a11 >= kJxEpsilon && a22 >= kJxEpsilon && den > tolerance * a11 * a22)) [[unlikely]] {
        return jxdk::segmentPairRare(a, b, a11, a22, a12 < 0.0f, sA, sB);
    }
    // The lines' closest fraction along A, 1 / a22 and 1 / a11: one division.
    // (The divisor (den, a22, a11, a22) is g's lanes by one shuffle.)
    const __m128 dv = _mm_div_ps(_mm_move_ss(_mm_set1_ps(1.0f), jxdk::inLane0(a22 * p - a12 * dq)),
                                 jxdk::swizzle<_MM_SHUFFLE(1, 0, 1, 3)>(g));
    const float inv22 = jxdk::get<1>(dv);
    // That fraction clamped to A (beyond an end of A, that end).
    const float fa = jxdk::clamp01(_mm_cvtss_f32(dv));
    // B's fraction of the foot of A's point: the lines' own when it lies on B. Beyond an end
    // of B, that end, and A's point recomputed as the foot of that end on A. By selects, not
    // branches (which end is as unpredictable as the queries); the clamp keeps a NaN.
    const float gu = (a12 * fa - dq) * inv22;
    const float gc = jxdk::clamp01KeepNaN(gu);
    const jxdk::Sel atEnd = jxdk::differs(gc, gu);
    // A's fraction at the end of B that B's fraction names: (p + a12) / a11 at p1, (p + 0) / a11
    // at p0 (p itself but for the sign of a zero, which the clamp makes +0 either way).
    const float fe =
        jxdk::clamp01((p + jxdk::keep(jxdk::lessThan(0.0f, gc), a12)) * jxdk::get<2>(dv));
    const float f = jxdk::choose(atEnd, fe, fa);
    const __m128 o = _mm_add_ps(_mm_sub_ps(w, _mm_mul_ps(d1, _mm_set1_ps(f))), _mm_mul_ps(d2, _mm_set1_ps(gc)));
    const float r = jxdk::hsumxzy(_mm_mul_ps(o, o));
    const bool ok = r <= FLT_MAX;  // false for a non-finite input
    if (sA) *sA = ok ? jxdk::along(f, a11) : 0.0f;
    if (sB) *sB = ok ? jxdk::along(gc, a22) : 0.0f;
    return jxdk::finite(r);
}

// [SECTION] Point against a triangle
//
// The point's Voronoi region without a branch (which region a query lands in is as
// unpredictable as the queries): every region's test in SSE lanes, their signs gathered into
// one word whose lowest set bit names the first region that holds (the corners, then the
// edges, else the face). That region's row of a small table gives the gap
// ((q - ab a) - ac b) - bc c, q the point from p0: a corner (0, 0, 0), (1, 0, 0) or (0, 1, 0),
// an edge its fraction in the one lane; the three edge fractions and the face's h^2 / det
// come from one division. Each region's gap is formed as the branches formed it (q - ab,
// q - ab t, (q - ab) - bc t, ...), so the answers keep their bytes. Only a triangle without
// area, whose face answer is not to be trusted, leaves the line.

namespace jxdk {

// Rows by region: corners p0, p1, p2, edges p0-p1, p0-p2, p1-p2, the face. Lanes in the
// order of the quotients: the face, then c, a and b. The constant part of (face, c, a, b), and
// the lanes taken from the quotients (the face's in lane 0, where the answer is read).
alignas(16) inline constexpr float kRegionCoef[7][4] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                                                        {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0},
                                                        {0, 0, 0, 0}};
alignas(16) inline constexpr int kRegionTake[7][4] = {{0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},
                                                      {0, 0, -1, 0}, {0, 0, 0, -1}, {0, -1, 0, 0},
                                                      {-1, 0, 0, 0}};

}  // namespace jxdk

[[gnu::always_inline]] inline float distSqTrianglePoint(const JxTriangle& triangle, const JxVector3& point) {
    const __m128 a = jxdk::load(triangle.p0);
    // (The fourth lanes are never read, so none is cleared; see the segment pair kernel.)
    const __m128 ab = _mm_sub_ps(jxdk::load(triangle.p1), a);
    const __m128 ac = _mm_sub_ps(jxdk::load(triangle.p2), a);
    const __m128 ap = _mm_sub_ps(jxdk::load(point), a);
    const __m128 bc = _mm_sub_ps(ac, ab), bp = _mm_sub_ps(ap, ab);
    const __m128 n = jxdk::cross(ab, ac);
    // g: d1 = ab.ap, d2 = ac.ap, d11 = |ab|^2, d22 = |ac|^2; e: d12 = ab.ac, bc.bp, |bc|^2,
    // h = n.ap; det = |n|^2.
    const __m128 g = jxdk::sum4xzy(_mm_mul_ps(ab, ap), _mm_mul_ps(ac, ap), _mm_mul_ps(ab, ab),
                                   _mm_mul_ps(ac, ac));
    const __m128 e = jxdk::sum4xzy(_mm_mul_ps(ab, ac), _mm_mul_ps(bc, bp), _mm_mul_ps(bc, bc),
                                   _mm_mul_ps(n, ap));
    const __m128 det = jxdk::hsumxzyV(_mm_mul_ps(n, n));  // lane 0 (only that lane is read)
    // The same products from p1 (bp = ap - ab) and from p2 (cp = ap - ac) by subtraction, in
    // the lanes one shuffle of g and e gives: dd = (d3, d6, d5, d4) = (ab.bp, ac.cp, ab.cp,
    // ac.bp) = (d1, d2, d1, d2) - (d11, d22, d12, d12).
    const __m128 d12 = jxdk::swizzle<_MM_SHUFFLE(1, 0, 1, 0)>(g);
    const __m128 dd = _mm_sub_ps(d12, _mm_shuffle_ps(g, e, _MM_SHUFFLE(0, 0, 3, 2)));
    // The edges' barycentric products d1 d4 - d3 d2, d5 d2 - d1 d6 and d3 d6 - d5 d4 as
    // (d4, d5, d3) (d1, d2, d6) - (d3, d6, d5) (d2, d1, d4): each factor one shuffle of dd or
    // of g and dd, the third dd itself.
    const __m128 v = _mm_sub_ps(_mm_mul_ps(jxdk::swizzle<_MM_SHUFFLE(0, 0, 2, 3)>(dd),
                                           _mm_shuffle_ps(g, dd, _MM_SHUFFLE(1, 1, 1, 0))),
                                _mm_mul_ps(dd, _mm_shuffle_ps(g, dd, _MM_SHUFFLE(3, 3, 0, 1))));
    // The tests' signs (a comparison with a NaN is false, so a NaN anywhere fails every region
    // and reaches the face), gathered in region order: corners p0, p1, p2 in bits 0-2, edges
    // p0-p1, p0-p2, p1-p2 in bits 3-5.
    const __m128 zero = _mm_setzero_ps();
    // d4 <= d3, d5 <= d6, d6 <= d5, d3 <= d4 (dd's lanes reversed against dd)
    const __m128 sw = _mm_cmple_ps(jxdk::swizzle<_MM_SHUFFLE(0, 1, 2, 3)>(dd), dd);
    // Corner p0: d1 <= 0 and d2 <= 0; p1: d3 >= 0 and d4 <= d3; p2: d6 >= 0 and d5 <= d6.
    const unsigned a0 = _mm_movemask_ps(_mm_cmple_ps(d12, zero)) & 3;
    const unsigned corners = (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(dd, zero), sw)) & 3) << 1;
    // Edge p0-p1: vc <= 0, d1 >= 0, d3 <= 0; p0-p2: vb <= 0, d2 >= 0, d6 <= 0; p1-p2: va <= 0,
    // d4 >= d3, d5 >= d6.
    const __m128 e2 = _mm_shuffle_ps(_mm_cmpge_ps(d12, zero), sw, _MM_SHUFFLE(2, 2, 1, 0));
    const __m128 e3 = _mm_shuffle_ps(_mm_cmple_ps(dd, zero), sw, _MM_SHUFFLE(3, 3, 1, 0));
    // (The edges' fourth lane lands on the face's bit, which is set anyway; the edges join the
    // word last, their tests being the last to be known.)
    const unsigned early = unsigned(a0 == 3) | corners | 1u << 6;
    const unsigned edges = _mm_movemask_ps(_mm_and_ps(_mm_and_ps(_mm_cmple_ps(v, zero), e2), e3));
    const unsigned region = __builtin_ctz(early | edges << 3);
    // The edge fractions and the face's squared height, one division.
    const __m128 ee = _mm_mul_ps(e, e);
    // (The face's in lane 0, where the answer is read, so that choosing it takes no shuffle.)
    const __m128 num =
        _mm_shuffle_ps(_mm_shuffle_ps(e, ee, _MM_SHUFFLE(3, 3, 1, 1)), g, _MM_SHUFFLE(1, 0, 0, 2));
    const __m128 den =
        _mm_shuffle_ps(_mm_shuffle_ps(e, det, _MM_SHUFFLE(0, 0, 2, 2)), g, _MM_SHUFFLE(3, 2, 0, 2));
    const __m128 t = _mm_div_ps(num, den);  // h^2 / det, bc.bp / |bc|^2, d1 / d11, d2 / d22
    const __m128 take = _mm_load_ps(reinterpret_cast<const float*>(jxdk::kRegionTake[region]));
    const __m128 coef = _mm_or_ps(_mm_load_ps(jxdk::kRegionCoef[region]), _mm_and_ps(take, t));
    // Every corner and edge gap multiplies all three of ab, ac and bc (by 0 where its region
    // does not move along them), so a non-finite corner reaches it as a NaN or an infinity in
    // some lane, and the answer comes out FLT_MAX; the face's non-finite corner fails its area
    // test below.
    const __m128 o = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(ap, _mm_mul_ps(ab, jxdk::lane<2>(coef))),
                                           _mm_mul_ps(ac, jxdk::lane<3>(coef))),
                                _mm_mul_ps(bc, jxdk::lane<1>(coef)));
    // The face: a triangle without area (or too thin to trust its normal) is the nearest of
    // its edges, the longest being the union of the three. (One test of both, so that the
    // face itself is no branch.) The bound 1e-10 d11 d22 is a product of squares, +0 or more
    // or a NaN, so passing it also means det > 0.
    const float d11 = jxdk::get<2>(g), d22 = jxdk::get<3>(g), dt = _mm_cvtss_f32(det);
    if ((region == 6) & !(dt > 1e-10f * d11 * d22)) [[unlikely]] {
        return jxdk::trianglePointEdges(triangle, point);
    }
    const __m128 r = jxdk::pick(take, t, jxdk::hsumxzyV(_mm_mul_ps(o, o)));
    return _mm_cvtss_f32(_mm_min_ss(r, _mm_set_ss(FLT_MAX)));
}
