// The inline point, line, ray and segment-line kernels against the out-of-line scalar forms
// they replaced, kept here verbatim: over large random tables (general positions, near-parallel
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

}  // namespace distance_kernels_pinned_test
