// The inline point, line, ray and segment-line kernels against the out-of-line scalar forms
// they replaced, and the branch-free point-segment, segment pair and point-triangle kernels
// against the branching forms they replaced, kept here verbatim: over large random tables (general positions, near-parallel
// and collinear pairs at the tolerance, zero-length segments, end points at every clamp, huge
// inputs) every result and every parameter output must have the same bytes, with the outputs
// asked for and without; a NaN or infinite input must give no distance and parameters 0.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <random>
#include <string>

#include "engine/collision/geometry/distance_kernels.h"

namespace distance_kernels_pinned_test {

// [SECTION] The replaced scalar forms

namespace {

// [SECTION] Selects
//
// Branch-free choices on single floats. On SSE2 they are one compare and a blend; elsewhere
// plain conditionals. A mask made from a comparison involving a NaN is false, as in C++. Only
// lane 0 carries meaning; the values are broadcast, which costs one shuffle where zeroing the
// other lanes would cost a round trip through an integer register.

struct DkMask {
    __m128 m;
};
inline DkMask dkLt(float a, float b) {
    return {_mm_cmplt_ss(_mm_set1_ps(a), _mm_set1_ps(b))};
}
inline DkMask dkLe(float a, float b) {
    return {_mm_cmple_ss(_mm_set1_ps(a), _mm_set1_ps(b))};
}
inline DkMask operator&(DkMask a, DkMask b) {
    return {_mm_and_ps(a.m, b.m)};
}
inline DkMask operator|(DkMask a, DkMask b) {
    return {_mm_or_ps(a.m, b.m)};
}
inline DkMask operator~(DkMask a) {
    return {_mm_xor_ps(a.m, _mm_castsi128_ps(_mm_set1_epi32(-1)))};
}
inline DkMask dkMask(bool c) {
    return {_mm_castsi128_ps(_mm_cvtsi32_si128(-int(c)))};
}
// c ? a : b
inline float dkPick(DkMask c, float a, float b) {
    return _mm_cvtss_f32(_mm_or_ps(_mm_and_ps(c.m, _mm_set1_ps(a)), _mm_andnot_ps(c.m, _mm_set1_ps(b))));
}
inline DkMask dkPick(DkMask c, DkMask a, DkMask b) {
    return {_mm_or_ps(_mm_and_ps(c.m, a.m), _mm_andnot_ps(c.m, b.m))};
}
// Lowered to 1, then raised to 0 unless greater, so a NaN becomes 0.
inline float dkClamp01(float k) {
    const __m128 v = _mm_min_ss(_mm_set1_ps(1.0f), _mm_set1_ps(k));  // 1 < k ? 1 : k
    return _mm_cvtss_f32(_mm_max_ss(v, _mm_setzero_ps()));         // v > 0 ? v : 0
}
inline float dkMax0(float k) {
    return _mm_cvtss_f32(_mm_max_ss(_mm_set1_ps(k), _mm_setzero_ps()));
}
// b < a ? b : a (a NaN b gives a)
inline float dkMin(float a, float b) {
    return _mm_cvtss_f32(_mm_min_ss(_mm_set1_ps(b), _mm_set1_ps(a)));
}

// [SECTION] Small vector steps

inline JxVector3 dkAt(const JxVector3& o, const JxVector3& u, float t) {
    return {o.x + u.x * t, o.y + u.y * t, o.z + u.z * t, 0.0f};
}

inline float dkLen2(const JxVector3& v) {
    return vecDot(v, v);
}

inline float dkDist2(const JxVector3& a, const JxVector3& b) {
    return dkLen2(vecSub(a, b));
}

// |w + b v|^2 and |w + a u + b v|^2: the gap of two parametrised points.
inline float dkOff2(const JxVector3& w, const JxVector3& v, float b) {
    const float x = w.x + v.x * b, y = w.y + v.y * b, z = w.z + v.z * b;
    return x * x + y * y + z * z;
}
inline float dkOff3(const JxVector3& w, const JxVector3& u, float a, const JxVector3& v, float b) {
    const float x = w.x + u.x * a + v.x * b, y = w.y + u.y * a + v.y * b, z = w.z + u.z * a + v.z * b;
    return x * x + y * y + z * z;
}

// A distance that is NaN or infinite means a non-finite input: report "nowhere near".
inline bool dkBad(float r) {
    return !(r <= FLT_MAX);
}

inline float dkFinish(float r, float sA, float sB, float* outA, float* outB) {
    if (dkBad(r)) {
        r = kJxNoCrossing;
        sA = 0.0f;
        sB = 0.0f;
    }
    if (outA) *outA = sA;
    if (outB) *outB = sB;
    return r;
}

// The distance along a segment of squared length len2 at fraction f of it (0 stays 0, also
// for an overflowing length).
inline float dkAlong(float f, float len2) {
    return f > 0.0f ? f * std::sqrt(len2) : 0.0f;
}

// The segment-point step on o + [0, 1] d (len2 = |d|^2, at least kJxEpsilon): the clamped
// fraction of the foot of q, and the squared distance of q from that point.
inline float dkSegFrac(const JxVector3& o, const JxVector3& d, float len2, const JxVector3& q, float* f) {
    const JxVector3 r = vecSub(q, o);
    const float k = dkClamp01(vecDot(d, r) / len2);
    *f = k;
    return dkOff2(r, d, -k);
}

// A segment with its unit direction and length, for the parallel pairs (rare: they take the
// plain projections the rules are stated in).
struct DkSeg {
    JxVector3 a;
    JxVector3 u;
    float length;
};

inline DkSeg dkUnitSeg(const JxLineSegment& s, float len2) {
    DkSeg g;
    g.a = s.p0;
    g.length = std::sqrt(len2);
    g.u = vecScale(vecSub(s.p1, s.p0), 1.0f / g.length);
    return g;
}

// The segment-point step in distances: t = u.(q - a) lowered to the length, then raised to 0
// unless it is greater.
inline float dkSegPoint(const DkSeg& s, const JxVector3& q, float* t) {
    float k = vecDot(s.u, vecSub(q, s.a));
    if (k > s.length) k = s.length;
    if (!(k > 0.0f)) k = 0.0f;
    *t = k;
    return dkDist2(q, dkAt(s.a, s.u, k));
}

// The shared setup of two linear primitives a + s D1 and b + t D2 (directions as given: unit
// for lines and rays, p1 - p0 for segments). With w = b - a: the infinite lines' closest
// parameters are s = (a22 p + a12 q) / den and t = (a11 q + a12 p) / den, den = |D1 x D2|^2,
// and their squared distance is (w.(D1 x D2))^2 / den.
struct DkPair {
    JxVector3 w;  // b - a
    float a12;    // D1.D2
    float p;      // D1.w
    float q;      // -D2.w
    float den;    // |D1 x D2|^2 = a11 a22 - a12^2, formed without the cancellation
    float h;      // w.(D1 x D2)
};

inline DkPair dkPair(const JxVector3& a, const JxVector3& d1, const JxVector3& b, const JxVector3& d2) {
    DkPair s;
    s.w = vecSub(b, a);
    s.a12 = vecDot(d1, d2);
    s.p = vecDot(d1, s.w);
    s.q = -vecDot(d2, s.w);
    const JxVector3 n = vecCross(d1, d2);
    s.den = vecDot(n, n);
    s.h = vecDot(s.w, n);
    return s;
}

}  // namespace
// [SECTION] Point against a line, ray or segment

float oldLinePoint(const JxLine& line, const JxVector3& point, float* t) {
    const JxVector3 r = vecSub(point, line.from);
    const float k = vecDot(line.dir, r);
    return dkFinish(dkOff2(r, line.dir, -k), k, 0.0f, t, nullptr);
}

float oldRayPoint(const JxRay& ray, const JxVector3& point, float* t) {
    const JxVector3 r = vecSub(point, ray.from);
    const float k = dkMax0(vecDot(ray.dir, r));
    return dkFinish(dkOff2(r, ray.dir, -k), k, 0.0f, t, nullptr);
}
// [SECTION] Pairs of lines, rays and segments

float oldLineLine(const JxLine& a, const JxLine& b, float* tA, float* tB, float tolerance) {
    const DkPair s = dkPair(a.from, a.dir, b.from, b.dir);
    // Parallel (or not a number): A's origin against B, sA = 0 and sB = q.
    if (!(s.den > tolerance)) return dkFinish(dkOff2(s.w, b.dir, s.q), 0.0f, s.q, tA, tB);
    const float inv = 1.0f / s.den;
    return dkFinish(s.h * s.h * inv, (s.p + s.a12 * s.q) * inv, (s.q + s.a12 * s.p) * inv, tA, tB);
}

// The pair kernels below settle both parameters first (clamps and selects) and then measure the
// gap between the two points they name; when neither is clamped, the gap along the common
// normal instead, which does not carry the rounding of two points far from the origins.

float oldRayLine(const JxRay& ray, const JxLine& line, float* tRay, float* tLine, float tolerance) {
    const DkPair s = dkPair(ray.from, ray.dir, line.from, line.dir);
    // Parallel: the ray's origin against the line, sA = 0 and sB = q.
    if (!(s.den > tolerance)) return dkFinish(dkOff2(s.w, line.dir, s.q), 0.0f, s.q, tRay, tLine);
    // The lines' closest point on the ray, held at the origin when it lies behind; the line's
    // foot of that point.
    const float inv = 1.0f / s.den;
    const float sn = s.p + s.a12 * s.q;
    const float sA = dkMax0(sn * inv);
    const float sB = s.q + s.a12 * sA;
    const float r = dkPick(dkLt(sn, 0.0f), dkOff3(s.w, line.dir, sB, ray.dir, -sA), s.h * s.h * inv);
    return dkFinish(r, sA, sB, tRay, tLine);
}

float oldRayRay(const JxRay& a, const JxRay& b, float* tA, float* tB, float tolerance) {
    const DkPair s = dkPair(a.from, a.dir, b.from, b.dir);
    // The two end-point answers: A's origin against B (0, max(q, 0)) and B's origin against A
    // (max(p, 0), 0).
    const float qc = dkMax0(s.q), pc = dkMax0(s.p);
    float sA, sB;
    DkMask clamped = dkMask(true);
    float gap2 = 0.0f;
    if (!(s.den > tolerance)) {
        // Parallel: the parameter lands on the ray that starts behind the other.
        const DkMask x = dkLt(s.p, 0.0f);
        sA = dkPick(x, 0.0f, pc);
        sB = dkPick(x, qc, 0.0f);
    } else {
        const float inv = 1.0f / s.den;
        const float sn = s.p + s.a12 * s.q, tn = s.q + s.a12 * s.p;  // both scaled by den > 0
        const DkMask aBack = dkLt(sn, 0.0f), bBack = dkLt(tn, 0.0f);
        // Only A's parameter negative, or both with A's the lower: A's origin; otherwise, when
        // B's is negative, B's origin; else the lines' own closest points.
        const DkMask x = aBack & (~bBack | dkLt(sn, tn));
        const DkMask y = bBack & ~x;
        sA = dkPick(x, 0.0f, dkPick(y, pc, sn * inv));
        sB = dkPick(x, qc, dkPick(y, 0.0f, tn * inv));
        clamped = x | y;
        gap2 = s.h * s.h * inv;
    }
    return dkFinish(dkPick(clamped, dkOff3(s.w, b.dir, sB, a.dir, -sA), gap2), sA, sB, tA, tB);
}

float oldSegmentLine(const JxLineSegment& segment, const JxLine& line, float* sSegment, float* tLine,
                        float tolerance) {
    const JxVector3 d = vecSub(segment.p1, segment.p0);
    const float a11 = vecDot(d, d);
    if (!(a11 >= kJxEpsilon)) {
        float t;
        const float r = oldLinePoint(line, segment.p0, &t);
        return dkFinish(r, 0.0f, t, sSegment, tLine);
    }
    const DkPair s = dkPair(segment.p0, d, line.from, line.dir);
    // Parallel: p0 against the line (fraction 0, foot q).
    if (!(s.den > tolerance * a11)) return dkFinish(dkOff2(s.w, line.dir, s.q), 0.0f, s.q, sSegment, tLine);
    // The lines' closest fraction along the segment, clamped to it (before p0, p0; beyond p1,
    // p1), and the line's foot of that point (q + a12 at p1).
    const float inv = 1.0f / s.den;
    const float sn = s.p + s.a12 * s.q;
    const float f = dkClamp01(sn * inv);
    const float t = s.q + s.a12 * f;
    const float r = dkPick(dkLt(sn, 0.0f) | dkLt(s.den, sn), dkOff3(s.w, line.dir, t, d, -f), s.h * s.h * inv);
    return dkFinish(r, sSegment ? dkAlong(f, a11) : 0.0f, t, sSegment, tLine);
}

float oldRaySegment(const JxRay& ray, const JxLineSegment& segment, float* tRay, float* sSegment,
                       float tolerance) {
    const JxVector3 d = vecSub(segment.p1, segment.p0);
    const float a22 = vecDot(d, d);
    if (!(a22 >= kJxEpsilon)) {
        float t;
        const float r = oldRayPoint(ray, segment.p0, &t);
        return dkFinish(r, t, 0.0f, tRay, sSegment);
    }
    const JxVector3& u = ray.dir;
    const DkPair s = dkPair(ray.from, u, segment.p0, d);
    const DkMask parallel = ~dkLt(tolerance * a22, s.den);
    const float tn = s.q + s.a12 * s.p;        // the fraction along the segment, times den
    const float sn = a22 * s.p + s.a12 * s.q;  // the ray parameter, times den
    // The end of the segment the rules pick: parallel, the one farther along the ray; else the
    // one beyond which the lines' closest point lies. The ray's point nearest it (parameter
    // u.(end - origin), never below 0).
    const DkMask far = dkPick(parallel, dkLe(0.0f, s.a12), dkLt(s.den, tn));
    const float alongE = dkPick(far, s.p + s.a12, s.p);
    const float fE = dkPick(far, 1.0f, 0.0f);
    // The ray's origin against the segment (parameter 0, the fraction of its foot).
    const float fP = dkClamp01(s.q / a22);
    const DkMask outside = ~(dkLe(0.0f, tn) & dkLe(tn, s.den));
    const DkMask useE = parallel | (outside & dkLe(0.0f, alongE));
    const DkMask useP = ~useE & (outside | dkLt(sn, 0.0f));
    const float inv = 1.0f / s.den;
    const float sA = dkPick(useE, dkMax0(alongE), dkPick(useP, 0.0f, sn * inv));
    const float f = dkPick(useE, fE, dkPick(useP, fP, tn * inv));
    const float r = dkPick(useE | useP, dkOff3(s.w, d, f, u, -sA), s.h * s.h * inv);
    return dkFinish(r, sA, sSegment ? dkAlong(f, a22) : 0.0f, tRay, sSegment);
}

// [SECTION] The replaced branching forms
//
// The point-segment, segment pair and point-triangle kernels as they were when they chose the
// answer's region by branches (verbatim but for their names): the branch-free forms must
// keep their bytes, except beyond a segment's p1, where the gap is now formed from p0 (pinned
// within a stated rounding bound below).

float oldSegmentPoint(const JxLineSegment& segment, const JxVector3& point, float* distance) {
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

float oldSegmentSegment(const JxLineSegment& a, const JxLineSegment& b, float* sA, float* sB,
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

float oldTrianglePoint(const JxTriangle& triangle, const JxVector3& point) {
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

// [SECTION] Tables

struct Gen {
    std::mt19937 gen;
    explicit Gen(unsigned seed) : gen(seed) {}
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(gen); }
    int pickOf(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); }
    JxVector3 point(float r) { return {uniform(-r, r), uniform(-r, r), uniform(-r, r), uniform(-9.0f, 9.0f)}; }
    JxVector3 unit() {
        for (;;) {
            const JxVector3 v = point(1.0f);
            const float l = vecLength(v);
            if (l > 0.1f && l <= 1.0f) return {v.x / l, v.y / l, v.z / l, uniform(-9.0f, 9.0f)};
        }
    }
    // A direction whose angle to u sits near the parallel tolerance (on either side), or u itself
    // or its opposite.
    JxVector3 nearParallel(const JxVector3& u) {
        const JxVector3 t = unit();
        const float s = uniform(0.0f, 0.07f) * (pickOf(2) ? 1.0f : -1.0f);
        JxVector3 v = vecAdd(u, vecScale(vecCross(u, t), s));
        if (pickOf(4) == 0) v = u;
        if (pickOf(2)) v = vecScale(v, -1.0f);
        const float l = vecLength(v);
        return {v.x / l, v.y / l, v.z / l, uniform(-9.0f, 9.0f)};
    }
    float special() {
        switch (pickOf(6)) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -std::numeric_limits<float>::infinity();
        case 3: return 3e38f;
        case 4: return -0.0f;
        default: return 1e-30f;
        }
    }
    // Spoils one coordinate of one of the vectors now and then (one case in 40).
    void spoil(JxVector3* const* v, int n) {
        if (pickOf(40) != 0) return;
        (&v[pickOf(n)]->x)[pickOf(3)] = special();
    }
};

// One case: the first and second primitives' origins or end points and directions.
struct Case {
    JxVector3 a0, a1, b0, b1;  // segment ends, or origin and unit direction
};

Case makeCase(Gen& g, bool aSegment, bool bSegment) {
    Case c;
    const float r = g.pickOf(8) == 0 ? 400.0f : 3.0f;
    c.a0 = g.point(r);
    c.b0 = g.point(r);
    const JxVector3 u = g.unit();
    const JxVector3 v = g.pickOf(3) == 0 ? g.nearParallel(u) : g.unit();
    const float la = g.pickOf(12) == 0 ? g.uniform(0.0f, 4e-4f) : g.uniform(0.01f, 2.0f * r);
    const float lb = g.pickOf(12) == 0 ? g.uniform(0.0f, 4e-4f) : g.uniform(0.01f, 2.0f * r);
    c.a1 = aSegment ? vecAdd(c.a0, vecScale(u, la)) : u;
    c.b1 = bSegment ? vecAdd(c.b0, vecScale(v, lb)) : v;
    if (aSegment && g.pickOf(20) == 0) c.a1 = c.a0;  // exactly zero length
    if (bSegment && g.pickOf(20) == 0) c.b1 = c.b0;
    if (g.pickOf(10) == 0) {
        // Collinear: B's start on A's line.
        const JxVector3 da = aSegment ? vecSub(c.a1, c.a0) : c.a1;
        c.b0 = vecAdd(c.a0, vecScale(da, g.uniform(-2.0f, 2.0f)));
        if (bSegment) c.b1 = vecAdd(c.b0, vecScale(da, g.uniform(-2.0f, 2.0f)));
    }
    c.a0.w = g.uniform(-9.0f, 9.0f);
    c.a1.w = g.uniform(-9.0f, 9.0f);
    JxVector3* v4[4] = {&c.a0, &c.a1, &c.b0, &c.b1};
    g.spoil(v4, 4);
    return c;
}

std::string bits(float x) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g (0x%08x)", x, u);
    return buf;
}

bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string show(const Case& c) {
    char buf[320];
    std::snprintf(buf, sizeof buf, "a0 (%.9g, %.9g, %.9g) a1 (%.9g, %.9g, %.9g) b0 (%.9g, %.9g, %.9g) b1 (%.9g, %.9g, %.9g)",
                  c.a0.x, c.a0.y, c.a0.z, c.a1.x, c.a1.y, c.a1.z, c.b0.x, c.b0.y, c.b0.z, c.b1.x, c.b1.y, c.b1.z);
    return buf;
}

constexpr int kPinnedCases = 300000;

// Runs both forms with and without outputs; counts the cases whose bytes differ (and reports
// the first few).
template <class New, class Old>
void expectSameBytes(const char* what, bool aSegment, bool bSegment, unsigned seed, New fresh, Old old,
                     bool pointKernel = false) {
    Gen g(seed);
    int differ = 0;
    for (int i = 0; i < kPinnedCases; ++i) {
        const Case c = makeCase(g, aSegment, bSegment);
        float oa = -7.0f, ob = -7.0f, na = -7.0f, nb = -7.0f;
        const float ro = old(c, &oa, &ob);
        const float rn = fresh(c, &na, &nb);
        const float rb = fresh(c, nullptr, nullptr);
        float ha = -7.0f, hb = -7.0f;
        const float r1 = fresh(c, &ha, nullptr), r2 = fresh(c, nullptr, &hb);
        // A NaN or infinite coordinate: no distance (the largest float) and parameters 0, as the
        // kernels promise (the replaced forms gave a finite distance for some parallel pairs
        // whose first direction was not finite); every other case: the replaced form's bytes.
        const auto fin = [](const JxVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
        const bool finite = fin(c.a0) && fin(c.a1) && fin(c.b0) && (pointKernel || fin(c.b1));
        bool ok;
        if (finite) {
            ok = same(ro, rn) && same(ro, rb) && same(ro, r1) && same(ro, r2) && same(oa, na) && same(ob, nb) &&
                 same(oa, ha) && same(ob, hb);
        } else {
            ok = rn == FLT_MAX && rb == FLT_MAX && r1 == FLT_MAX && r2 == FLT_MAX && (na == 0.0f || na == -7.0f) &&
                 (nb == 0.0f || nb == -7.0f) && (ha == 0.0f || ha == -7.0f) && (hb == 0.0f || hb == -7.0f);
        }
        if (!ok && ++differ <= 5) {
            ADD_FAILURE() << what << " case " << i << ": " << show(c) << "\n  old " << bits(ro) << " " << bits(oa)
                          << " " << bits(ob) << "\n  new " << bits(rn) << " " << bits(na) << " " << bits(nb)
                          << " (no outputs " << bits(rb) << ")";
        }
        EXPECT_FALSE(std::isnan(rn)) << what << " case " << i;
    }
    EXPECT_EQ(differ, 0) << what;
}

JxLine lineOf(const JxVector3& o, const JxVector3& d) { return {o, d}; }
JxRay rayOf(const JxVector3& o, const JxVector3& d) { return {o, d}; }

TEST(DistanceKernelsPinned, PointAgainstLineAndRay) {
    const auto pointAt = [](const Case& c) { return c.b0; };
    expectSameBytes("line-point", false, false, 101,
                    [&](const Case& c, float* t, float*) { return distSqLinePoint(lineOf(c.a0, c.a1), pointAt(c), t); },
                    [&](const Case& c, float* t, float*) { return oldLinePoint(lineOf(c.a0, c.a1), pointAt(c), t); }, true);
    expectSameBytes("ray-point", false, false, 102,
                    [&](const Case& c, float* t, float*) { return distSqRayPoint(rayOf(c.a0, c.a1), pointAt(c), t); },
                    [&](const Case& c, float* t, float*) { return oldRayPoint(rayOf(c.a0, c.a1), pointAt(c), t); }, true);
}

TEST(DistanceKernelsPinned, LineAndRayPairs) {
    for (const float tol : {kJxParallelTolerance, 0.0f, 0.05f}) {
        expectSameBytes("line-line", false, false, 201, [&](const Case& c, float* a, float* b) {
            return distSqLineLine(lineOf(c.a0, c.a1), lineOf(c.b0, c.b1), a, b, tol);
        }, [&](const Case& c, float* a, float* b) { return oldLineLine(lineOf(c.a0, c.a1), lineOf(c.b0, c.b1), a, b, tol); });
        expectSameBytes("ray-line", false, false, 202, [&](const Case& c, float* a, float* b) {
            return distSqRayLine(rayOf(c.a0, c.a1), lineOf(c.b0, c.b1), a, b, tol);
        }, [&](const Case& c, float* a, float* b) { return oldRayLine(rayOf(c.a0, c.a1), lineOf(c.b0, c.b1), a, b, tol); });
        expectSameBytes("ray-ray", false, false, 203, [&](const Case& c, float* a, float* b) {
            return distSqRayRay(rayOf(c.a0, c.a1), rayOf(c.b0, c.b1), a, b, tol);
        }, [&](const Case& c, float* a, float* b) { return oldRayRay(rayOf(c.a0, c.a1), rayOf(c.b0, c.b1), a, b, tol); });
    }
}

TEST(DistanceKernelsPinned, SegmentAgainstLineAndRay) {
    for (const float tol : {kJxParallelTolerance, 0.0f, 0.05f}) {
        expectSameBytes("segment-line", true, false, 301, [&](const Case& c, float* a, float* b) {
            return distSqSegmentLine(JxLineSegment{c.a0, c.a1}, lineOf(c.b0, c.b1), a, b, tol);
        }, [&](const Case& c, float* a, float* b) {
            return oldSegmentLine(JxLineSegment{c.a0, c.a1}, lineOf(c.b0, c.b1), a, b, tol);
        });
        expectSameBytes("ray-segment", false, true, 302, [&](const Case& c, float* a, float* b) {
            return distSqRaySegment(rayOf(c.a0, c.a1), JxLineSegment{c.b0, c.b1}, a, b, tol);
        }, [&](const Case& c, float* a, float* b) {
            return oldRaySegment(rayOf(c.a0, c.a1), JxLineSegment{c.b0, c.b1}, a, b, tol);
        });
    }
}

TEST(DistanceKernelsPinned, SegmentPair) {
    for (const float tol : {kJxParallelTolerance, 0.0f, 0.05f}) {
        expectSameBytes("segment-segment", true, true, 401, [&](const Case& c, float* a, float* b) {
            return distSqSegmentSegment(JxLineSegment{c.a0, c.a1}, JxLineSegment{c.b0, c.b1}, a, b, tol);
        }, [&](const Case& c, float* a, float* b) {
            return oldSegmentSegment(JxLineSegment{c.a0, c.a1}, JxLineSegment{c.b0, c.b1}, a, b, tol);
        });
    }
}

// Point against segment: the same bytes before p0 and inside; beyond p1 the gap is
// (x - p0) - (p1 - p0) where it was x - p1, so the distance may move by the rounding of those
// differences: at most 8 FLT_EPSILON M (M the largest coordinate of the three points) plus 4
// FLT_EPSILON of the distance itself. The distance along the segment keeps its bytes.
TEST(DistanceKernelsPinned, SegmentPoint) {
    Gen g(501);
    int differ = 0, beyond = 0, moved = 0;
    for (int i = 0; i < kPinnedCases; ++i) {
        const Case c = makeCase(g, true, false);
        const JxLineSegment s{c.a0, c.a1};
        const JxVector3 x = c.b0;
        float to = -7.0f, tn = -7.0f;
        const float ro = oldSegmentPoint(s, x, &to);
        const float rn = distSqSegmentPoint(s, x, &tn);
        const float rb = distSqSegmentPoint(s, x);
        const auto fin = [](const JxVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
        bool ok;
        if (!(fin(c.a0) && fin(c.a1) && fin(x))) {
            ok = rn == FLT_MAX && rb == FLT_MAX && tn == 0.0f;
        } else {
            const JxVector3 d = vecSub(c.a1, c.a0);
            const float len2 = vecDot(d, d), dq = vecDot(d, vecSub(x, c.a0));
            if (!(len2 <= FLT_MAX)) {
                // |p1 - p0|^2 overflows: the replaced form gave FLT_MAX before p0; both forms
                // give no NaN and the new one the same answer with and without the output.
                ok = !std::isnan(rn) && same(rn, rb);
            } else if (len2 >= kJxEpsilon && dq >= len2) {
                ++beyond;
                const float m = std::fmax(std::fmax(vecLength(c.a0), vecLength(c.a1)), vecLength(x));
                const float bound = 8.0f * FLT_EPSILON * m + 4.0f * FLT_EPSILON * std::sqrt(ro);
                ok = std::fabs(std::sqrt(rn) - std::sqrt(ro)) <= bound && same(to, tn) && same(rn, rb);
                if (!same(ro, rn)) ++moved;
            } else {
                ok = same(ro, rn) && same(ro, rb) && same(to, tn);
            }
        }
        if (!ok && ++differ <= 5) {
            ADD_FAILURE() << "segment-point case " << i << ": " << show(c) << "\n  old " << bits(ro) << " " << bits(to)
                          << "\n  new " << bits(rn) << " " << bits(tn) << " (no output " << bits(rb) << ")";
        }
    }
    EXPECT_EQ(differ, 0);
    // The table reaches the end beyond p1 often, and there the new form does round differently.
    EXPECT_GT(beyond, kPinnedCases / 10);
    EXPECT_GT(moved, 0);
}

// Point against triangle: every Voronoi region (points spread round the triangle and close to
// its plane), triangles without area (coincident and collinear corners) and spoiled inputs:
// the same bytes.
TEST(DistanceKernelsPinned, TrianglePoint) {
    Gen g(601);
    int differ = 0;
    int regions[8] = {};
    for (int i = 0; i < kPinnedCases; ++i) {
        const float r = g.pickOf(8) == 0 ? 400.0f : 2.0f;
        JxTriangle t{g.point(r), g.point(r), g.point(r)};
        switch (g.pickOf(16)) {
        case 0: t.p1 = t.p0; break;
        case 1: t.p2 = vecAdd(t.p0, vecScale(vecSub(t.p1, t.p0), g.uniform(-2.0f, 2.0f))); break;
        case 2: t.p2 = t.p1 = t.p0; break;
        default: break;
        }
        // A point near the plane over the triangle or round it, or anywhere.
        JxVector3 x;
        if (g.pickOf(2)) {
            const float u = g.uniform(-0.5f, 1.5f), v = g.uniform(-0.5f, 1.5f);
            const JxVector3 n = vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0));
            x = vecAdd(vecAdd(t.p0, vecScale(vecSub(t.p1, t.p0), u)), vecScale(vecSub(t.p2, t.p0), v));
            x = vecAdd(x, vecScale(n, g.uniform(-0.3f, 0.3f)));
        } else {
            x = g.point(r);
        }
        x.w = g.uniform(-9.0f, 9.0f);
        JxVector3* v4[4] = {&t.p0, &t.p1, &t.p2, &x};
        g.spoil(v4, 4);
        const float ro = oldTrianglePoint(t, x);
        const float rn = distSqTrianglePoint(t, x);
        ++regions[triangleBarycentricRegion(t, x, nullptr, nullptr, nullptr)];
        if (!same(ro, rn) && ++differ <= 5) {
            ADD_FAILURE() << "triangle-point case " << i << ": p0 (" << t.p0.x << ", " << t.p0.y << ", " << t.p0.z
                          << ") p1 (" << t.p1.x << ", " << t.p1.y << ", " << t.p1.z << ") p2 (" << t.p2.x << ", "
                          << t.p2.y << ", " << t.p2.z << ") x (" << x.x << ", " << x.y << ", " << x.z << ")\n  old "
                          << bits(ro) << "\n  new " << bits(rn);
        }
    }
    EXPECT_EQ(differ, 0);
    // Every face, edge and corner region is met many times.
    for (const int code : {0, 1, 2, 3, 4, 5, 6}) EXPECT_GT(regions[code], kPinnedCases / 100) << "region " << code;
}

}  // namespace distance_kernels_pinned_test
