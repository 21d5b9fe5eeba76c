#include "engine/collision/geometry/distance_kernels.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// How the kernels are written: directions stay unnormalised and lengths squared. A position on
// a segment is found as a fraction of p1 - p0 and turned into a distance along it (one square
// root) only when the caller asks for that output. Clamps and the choice between an interior
// solution and an end-point solution are selects, not branches, so random queries pay for no
// mispredicted jump; branches remain only on the rare paths (degenerate segments, parallel
// pairs), which the predictor learns.

namespace {

// [SECTION] Selects
//
// Branch-free choices on single floats. On SSE2 they are one compare and a blend; elsewhere
// plain conditionals. A mask made from a comparison involving a NaN is false, as in C++. Only
// lane 0 carries meaning; the values are broadcast, which costs one shuffle where zeroing the
// other lanes would cost a round trip through an integer register.

#if defined(__SSE2__)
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
#else
struct DkMask {
    bool m;
};
inline DkMask dkLt(float a, float b) {
    return {a < b};
}
inline DkMask dkLe(float a, float b) {
    return {a <= b};
}
inline DkMask operator&(DkMask a, DkMask b) {
    return {a.m && b.m};
}
inline DkMask operator|(DkMask a, DkMask b) {
    return {a.m || b.m};
}
inline DkMask operator~(DkMask a) {
    return {!a.m};
}
inline DkMask dkMask(bool c) {
    return {c};
}
inline float dkPick(DkMask c, float a, float b) {
    return c.m ? a : b;
}
inline DkMask dkPick(DkMask c, DkMask a, DkMask b) {
    return c.m ? a : b;
}
inline float dkClamp01(float k) {
    k = k > 1.0f ? 1.0f : k;
    return k > 0.0f ? k : 0.0f;
}
inline float dkMax0(float k) {
    return k > 0.0f ? k : 0.0f;
}
inline float dkMin(float a, float b) {
    return b < a ? b : a;
}
#endif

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

float distSqLinePoint(const JxLine& line, const JxVector3& point, float* t) {
    const JxVector3 r = vecSub(point, line.from);
    const float k = vecDot(line.dir, r);
    return dkFinish(dkOff2(r, line.dir, -k), k, 0.0f, t, nullptr);
}

float distSqRayPoint(const JxRay& ray, const JxVector3& point, float* t) {
    const JxVector3 r = vecSub(point, ray.from);
    const float k = dkMax0(vecDot(ray.dir, r));
    return dkFinish(dkOff2(r, ray.dir, -k), k, 0.0f, t, nullptr);
}

float closestSegmentPoint(const JxLineSegment& segment, const JxVector3& point, JxVector3* offset,
                          JxVector3* closest, float* distance) {
    const JxVector3 d = vecSub(segment.p1, segment.p0);
    const float len2 = vecDot(d, d);
    float k = dkClamp01(vecDot(d, vecSub(point, segment.p0)) / len2);
    if (len2 < kJxEpsilon) k = 0.0f;
    const JxVector3 c = dkAt(segment.p0, d, k);
    const JxVector3 o = vecSub(point, c);
    const float r = vecDot(o, o);
    if (dkBad(r)) {
        *offset = vec3(0.0f, 0.0f, 0.0f);
        *closest = vec3(0.0f, 0.0f, 0.0f);
        *distance = 0.0f;
        return kJxNoCrossing;
    }
    *offset = o;
    *closest = c;
    *distance = dkAlong(k, len2);
    return r;
}

float projectSegmentPoint(const JxLineSegment& segment, const JxVector3& point) {
    const JxVector3 d = vecSub(segment.p1, segment.p0);
    const float len2 = vecDot(d, d);
    if (len2 < kJxEpsilon) return 0.0f;  // a point: every projection falls on p0
    const float r = vecDot(d, vecSub(point, segment.p0)) / len2;
    return std::isfinite(r) ? r : 0.0f;
}

// [SECTION] Pairs of lines, rays and segments

float distSqLineLine(const JxLine& a, const JxLine& b, float* tA, float* tB, float tolerance) {
    const DkPair s = dkPair(a.from, a.dir, b.from, b.dir);
    // Parallel (or not a number): A's origin against B, sA = 0 and sB = q.
    if (!(s.den > tolerance)) return dkFinish(dkOff2(s.w, b.dir, s.q), 0.0f, s.q, tA, tB);
    const float inv = 1.0f / s.den;
    return dkFinish(s.h * s.h * inv, (s.p + s.a12 * s.q) * inv, (s.q + s.a12 * s.p) * inv, tA, tB);
}

// The pair kernels below settle both parameters first (clamps and selects) and then measure the
// gap between the two points they name; when neither is clamped, the gap along the common
// normal instead, which does not carry the rounding of two points far from the origins.

float distSqRayLine(const JxRay& ray, const JxLine& line, float* tRay, float* tLine, float tolerance) {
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

float distSqRayRay(const JxRay& a, const JxRay& b, float* tA, float* tB, float tolerance) {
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

float distSqSegmentLine(const JxLineSegment& segment, const JxLine& line, float* sSegment, float* tLine,
                        float tolerance) {
    const JxVector3 d = vecSub(segment.p1, segment.p0);
    const float a11 = vecDot(d, d);
    if (!(a11 >= kJxEpsilon)) {
        float t;
        const float r = distSqLinePoint(line, segment.p0, &t);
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

float distSqRaySegment(const JxRay& ray, const JxLineSegment& segment, float* tRay, float* sSegment,
                       float tolerance) {
    const JxVector3 d = vecSub(segment.p1, segment.p0);
    const float a22 = vecDot(d, d);
    if (!(a22 >= kJxEpsilon)) {
        float t;
        const float r = distSqRayPoint(ray, segment.p0, &t);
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

namespace {

// Two segments within the parallel tolerance, neither a point: B taken in A's direction (its
// end points swapped when they face apart, and the distance along it reported from its own
// p0), and the pair found from the projections on A of A's and B's end points.
float dkParallelSegments(const JxLineSegment& a, const JxLineSegment& b, float a11, float a22, bool flip,
                         float* sA, float* sB) {
    const DkSeg A = dkUnitSeg(a, a11);
    DkSeg Bf = dkUnitSeg(b, a22);
    JxVector3 end = b.p1;
    if (flip) {
        Bf.a = b.p1;
        Bf.u = vecScale(Bf.u, -1.0f);
        end = b.p0;
    }
    const float ps = vecDot(A.u, vecSub(Bf.a, a.p0));
    const float pe = vecDot(A.u, vecSub(end, a.p0));
    const float pa1 = A.length;
    float tA, tBf, r;
    if (0.0f >= ps && 0.0f <= pe) {
        tA = 0.0f;
        r = dkSegPoint(Bf, a.p0, &tBf);
    } else if (pa1 >= ps && pa1 <= pe) {
        tA = A.length;
        r = dkSegPoint(Bf, a.p1, &tBf);
    } else if (ps >= 0.0f && pe <= pa1) {
        tBf = 0.0f;
        r = dkSegPoint(A, Bf.a, &tA);
    } else if (0.0f <= pe) {
        tA = A.length;
        tBf = 0.0f;
        r = dkDist2(a.p1, Bf.a);
    } else {
        tA = 0.0f;
        tBf = Bf.length;
        r = dkDist2(a.p0, end);
    }
    return dkFinish(r, tA, flip ? Bf.length - tBf : tBf, sA, sB);
}

}  // namespace

// The rare pairs, kept out of line so that the inline kernel keeps its registers: a segment
// too short to have a direction (it is its point p0) and segments within the parallel tolerance.
float jxdk::segmentPairRare(const JxLineSegment& a, const JxLineSegment& b, float a11, float a22, bool flip,
                            float* sA, float* sB) {
    const bool pointA = !(a11 >= kJxEpsilon), pointB = !(a22 >= kJxEpsilon);
    float f = 0.0f, r;
    if (pointA && pointB) return dkFinish(dkDist2(a.p0, b.p0), 0.0f, 0.0f, sA, sB);
    if (pointA) {
        r = dkSegFrac(b.p0, vecSub(b.p1, b.p0), a22, a.p0, &f);
        return dkFinish(r, 0.0f, dkAlong(f, a22), sA, sB);
    }
    if (pointB) {
        r = dkSegFrac(a.p0, vecSub(a.p1, a.p0), a11, b.p0, &f);
        return dkFinish(r, dkAlong(f, a11), 0.0f, sA, sB);
    }
    return dkParallelSegments(a, b, a11, a22, flip, sA, sB);
}

float jxdk::trianglePointEdges(const JxTriangle& triangle, const JxVector3& point) {
    const JxVector3* const v[4] = {&triangle.p0, &triangle.p1, &triangle.p2, &point};
    for (const JxVector3* p : v) {
        if (!(std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z))) return kJxNoCrossing;
    }
    const float r0 = distSqSegmentPoint(JxLineSegment{triangle.p0, triangle.p1}, point);
    const float r1 = distSqSegmentPoint(JxLineSegment{triangle.p1, triangle.p2}, point);
    const float r2 = distSqSegmentPoint(JxLineSegment{triangle.p2, triangle.p0}, point);
    return std::fmin(std::fmin(r0, r1), r2);
}

// [SECTION] Crossings with planes

namespace {

inline float dkPlaneValue(const JxPlane& plane, const JxVector3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.d;
}

inline JxVector3 dkPlaneNormal(const JxPlane& plane) {
    return vec3(plane.x, plane.y, plane.z);
}

inline void dkFill(JxContact* record, const JxVector3& p, const JxVector3& n, float sep, float travel, uint8_t hit) {
    if (record) record->set(p, n, sep, travel, hit);
}

}  // namespace

bool intersectSegmentPlane(const JxLineSegment& segment, const JxPlane& plane, float* distance, float tolerance) {
    const JxVector3 d = vecSub(segment.p1, segment.p0);
    const float len2 = vecDot(d, d);
    const float f0 = dkPlaneValue(plane, segment.p0);
    if (len2 < kJxEpsilon) {
        // A point meets the plane when it lies on it.
        const bool on = std::fabs(f0) <= kJxEpsilon;
        *distance = on ? 0.0f : kJxNoCrossing;
        return on;
    }
    const float length = std::sqrt(len2);
    const float s = vecDot(dkPlaneNormal(plane), d) / length;
    if (!(s <= -kJxPlaneParallel || s >= kJxPlaneParallel)) {  // parallel, or NaN
        *distance = kJxNoCrossing;
        return false;
    }
    const float e = -f0 / s;
    if (!std::isfinite(e)) {
        *distance = kJxNoCrossing;
        return false;
    }
    *distance = e;
    return e >= 0.0f && e * e <= len2 + tolerance;
}

bool castSegmentPlane(const JxLineSegment& segment, const JxPlane& plane, float* distance,
                      JxContact* segmentRecord, JxContact* planeRecord) {
    const JxVector3 n = dkPlaneNormal(plane);
    const JxVector3 D = vecSub(segment.p1, segment.p0);
    const float f0 = dkPlaneValue(plane, segment.p0);
    const float a = vecDot(n, D);
    float f;
    if (vecDot(D, D) < kJxEpsilon) {
        // A point: it meets the plane when it lies on it.
        if (!(std::fabs(f0) <= kJxEpsilon)) {
            if (distance) *distance = kJxNoCrossing;
            return false;
        }
        f = 0.0f;
    } else {
        if (!(a <= -kJxPlaneParallel || a >= kJxPlaneParallel)) {  // parallel, or NaN
            if (distance) *distance = kJxNoCrossing;
            return false;
        }
        f = -f0 / a;
        if (!(f >= 0.0f && f <= 1.0f)) return false;
    }
    const JxVector3 x = dkAt(segment.p0, D, f);
    const float travel = f * vecLength(D);
    if (!std::isfinite(travel) || !std::isfinite(x.x + x.y + x.z)) {
        if (distance) *distance = kJxNoCrossing;
        return false;
    }
    const JxVector3 facing = f0 < 0.0f ? vecScale(n, -1.0f) : n;
    if (distance) *distance = travel;
    dkFill(segmentRecord, x, vecScale(facing, -1.0f), 0.0f, travel, 1);
    dkFill(planeRecord, x, facing, 0.0f, travel, 1);
    return true;
}

bool intersectLinePlane(const JxLine& line, const JxPlane& plane, float* t) {
    const float a = vecDot(dkPlaneNormal(plane), line.dir);
    const float b = dkPlaneValue(plane, line.from);
    if (a > -kJxPlaneParallel && a < kJxPlaneParallel) {
        *t = kJxNoCrossing;
        return std::fabs(b) <= kJxEpsilon;
    }
    const float k = -b / a;
    if (!std::isfinite(k)) {
        *t = kJxNoCrossing;
        return false;
    }
    *t = k;
    return true;
}

bool intersectRayPlane(const JxRay& ray, const JxPlane& plane, float* t) {
    const float a = vecDot(dkPlaneNormal(plane), ray.dir);
    if (!(a <= -kJxPlaneParallel || a >= kJxPlaneParallel)) {
        *t = kJxNoCrossing;
        return false;
    }
    const float k = -dkPlaneValue(plane, ray.from) / a;
    if (!std::isfinite(k)) {
        *t = kJxNoCrossing;
        return false;
    }
    *t = k;
    return k >= 0.0f;
}

bool intersectPlanePlane(const JxPlane& a, const JxPlane& b, JxLine* line) {
    const JxVector3 nA = dkPlaneNormal(a);
    const JxVector3 nB = dkPlaneNormal(b);
    const float c = vecDot(nA, nB);
    // Parallel planes have no meeting line, whichever way they face.
    if (!(std::fabs(c) < 0.99999988f)) return false;
    const JxVector3 C = vecCross(nA, nB);
    const float len2 = vecDot(C, C);
    const JxVector3 V = vecSub(vecScale(nA, b.d), vecScale(nB, a.d));
    // (V x C) / |C|^2 lies on both planes, whatever their angle.
    const JxVector3 origin = vecScale(vecCross(V, C), 1.0f / len2);
    const JxVector3 dir = vecScale(C, 1.0f / std::sqrt(len2));
    if (!std::isfinite(origin.x + origin.y + origin.z + dir.x + dir.y + dir.z)) return false;
    line->from = origin;
    line->dir = dir;
    return true;
}

// [SECTION] Triangles

int triangleOutcode(const JxVector3& a, const JxVector3& b, const JxVector3& c, const JxVector3& point) {
    const JxVector3 e1 = vecSub(b, a);
    const JxVector3 e2 = vecSub(c, a);
    const JxVector3 r = vecSub(point, a);
    const float d11 = vecDot(e1, e1), d22 = vecDot(e2, e2), d12 = vecDot(e1, e2);
    const float d1r = vecDot(e1, r), d2r = vecDot(e2, r);
    const float S = d22 * d1r - d12 * d2r;
    const float T = d11 * d2r - d12 * d1r;
    const float det = d11 * d22 - d12 * d12;
    if (det < S + T) {
        if (S < 0.0f) return 6;
        if (T < 0.0f) return 5;
        return 4;
    }
    if (S < 0.0f && T < 0.0f) return 3;
    if (S < 0.0f) return 2;
    if (T < 0.0f) return 1;
    return 0;
}

void triangleOutcodes(int codes[2], const JxTriangle& triangle, const JxVector3& p, const JxVector3& q) {
    codes[0] = triangleOutcode(triangle.p0, triangle.p1, triangle.p2, p);
    codes[1] = triangleOutcode(triangle.p0, triangle.p1, triangle.p2, q);
}

namespace {

// The triangle's edges, its unnormalised normal e1 x e2 (|e1 x e2|^2 = det) and whether it is
// too thin to have a face: its area is below a relative epsilon of the product of two edges'
// squared lengths (or exactly 0).
struct DkTriFrame {
    JxVector3 e1, e2;  // p1 - p0, p2 - p0
    JxVector3 n;       // e1 x e2
    float d11, d22, d12, det;
    bool degenerate;
};

inline DkTriFrame dkFrameOf(const JxTriangle& t) {
    DkTriFrame f;
    f.e1 = vecSub(t.p1, t.p0);
    f.e2 = vecSub(t.p2, t.p0);
    f.d11 = vecDot(f.e1, f.e1);
    f.d22 = vecDot(f.e2, f.e2);
    f.d12 = vecDot(f.e1, f.e2);
    f.n = vecCross(f.e1, f.e2);
    f.det = vecDot(f.n, f.n);
    f.degenerate = !(f.det > 1e-10f * f.d11 * f.d22) || !(f.det > 0.0f);
    return f;
}

// The longest edge of a triangle, the stand-in of a triangle without area.
inline JxLineSegment dkLongestEdge(const JxTriangle& t) {
    const float a = dkDist2(t.p0, t.p1), b = dkDist2(t.p1, t.p2), c = dkDist2(t.p2, t.p0);
    if (a >= b && a >= c) return {t.p0, t.p1};
    if (b >= c) return {t.p1, t.p2};
    return {t.p2, t.p0};
}

// 0 when x and y are finite, NaN otherwise: added to a result it marks a non-finite input.
inline float dkProbe(const JxVector3& x, const JxVector3& y) {
    return (x.x + x.y + x.z + y.x + y.y + y.z) * 0.0f;
}

}  // namespace

int triangleBarycentricRegion(const JxTriangle& triangle, const JxVector3& point, float* u, float* v, float* w) {
    const DkTriFrame f = dkFrameOf(triangle);
    const float det = f.d11 * f.d22 - f.d12 * f.d12;
    const JxVector3 r = vecSub(point, triangle.p0);
    const float d1r = vecDot(f.e1, r), d2r = vecDot(f.e2, r);
    float bv = (f.d22 * d1r - f.d12 * d2r) / det;
    float bw = (f.d11 * d2r - f.d12 * d1r) / det;
    float bu = 1.0f - bv - bw;
    int code;
    if (f.degenerate || !std::isfinite(bu + bv + bw)) {
        bu = bv = bw = 0.0f;
        code = 7;
    } else {
        code = 4 * (bu < 0.0f) + 2 * (bv < 0.0f) + (bw < 0.0f);
    }
    if (u) *u = bu;
    if (v) *v = bv;
    if (w) *w = bw;
    return code;
}

float distSqTriangleSegment(const JxTriangle& triangle, const JxLineSegment& segment, float* distance) {
    // Any infinite or NaN coordinate turns this sum non-finite.
    const JxVector3 all = vecAdd(vecAdd(segment.p0, segment.p1), vecAdd(vecAdd(triangle.p0, triangle.p1), triangle.p2));
    if (!std::isfinite(all.x * 0.0f + all.y * 0.0f + all.z * 0.0f)) return dkFinish(kJxNoCrossing, 0, 0, distance, nullptr);
    const JxVector3 D = vecSub(segment.p1, segment.p0);
    const float len2 = vecDot(D, D);
    if (len2 < kJxEpsilon) {
        const float r = distSqTrianglePoint(triangle, segment.p0);
        return dkFinish(r, 0.0f, 0.0f, distance, nullptr);
    }
    const DkTriFrame f = dkFrameOf(triangle);
    if (f.degenerate) {
        float t;
        const float r = distSqSegmentSegment(segment, dkLongestEdge(triangle), &t, nullptr);
        return dkFinish(r, t, 0.0f, distance, nullptr);
    }
    // Heights over the plane scaled by |n| (n = e1 x e2 unnormalised): h / |n| is the
    // signed distance, h^2 / det its square.
    const JxVector3& n = f.n;
    const float h0 = vecDot(n, vecSub(segment.p0, triangle.p0));
    const float h1 = vecDot(n, vecSub(segment.p1, triangle.p0));
    const float nd = vecDot(n, D);
    // |unit n . D| >= 1e-5: the segment crosses the plane at fraction fr.
    if (nd * nd >= kJxPlaneParallel * kJxPlaneParallel * f.det) {
        const float fr = -h0 / nd;
        if (fr >= 0.0f && fr <= 1.0f) {
            const JxVector3 x = dkAt(segment.p0, D, fr);
            // Each edge's ((pi - X) x (pj - pi)).unit n at least -0.01.
            const float slack = -0.01f * std::sqrt(f.det);
            const JxVector3* c[4] = {&triangle.p0, &triangle.p1, &triangle.p2, &triangle.p0};
            bool inside = true;
            for (int i = 0; i < 3; ++i) {
                const JxVector3 e = vecSub(*c[i + 1], *c[i]);
                inside &= vecDot(vecCross(vecSub(*c[i], x), e), n) >= slack;
            }
            if (inside) return dkFinish(0.0f, distance ? dkAlong(fr, len2) : 0.0f, 0.0f, distance, nullptr);
        }
    }
    int codes[2];
    triangleOutcodes(codes, triangle, segment.p0, segment.p1);
    float best = kJxNoCrossing, bestT = 0.0f;
    const float inv = 1.0f / f.det;
    if (codes[0] == 0) {
        best = h0 * h0 * inv;
        bestT = 0.0f;
    }
    if (codes[1] == 0 && h1 * h1 * inv < best) {
        best = h1 * h1 * inv;
        bestT = distance ? std::sqrt(len2) : 0.0f;
    }
    if (codes[0] != 0 || codes[1] != 0) {
        // Outside the triangle's prism the nearest point lies on an edge; a segment can pass
        // by an edge that neither end point's region names, so all three are compared.
        const JxLineSegment edges[3] = {{triangle.p0, triangle.p1}, {triangle.p1, triangle.p2}, {triangle.p2, triangle.p0}};
        for (const JxLineSegment& e : edges) {
            float t = 0.0f;
            const float r = distSqSegmentSegment(segment, e, distance ? &t : nullptr, nullptr);
            if (r < best) {
                best = r;
                bestT = t;
            }
        }
    }
    return dkFinish(best, bestT, 0.0f, distance, nullptr);
}
