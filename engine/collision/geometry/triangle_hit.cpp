#include "engine/collision/geometry/triangle_hit.h"

#include <algorithm>
#include <cmath>

#include "engine/collision/geometry/box_kernels.h"
#include "engine/core/matrix44.h"

namespace {

inline bool ttFinite(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool ttFiniteTri(const JxTriangle& t) {
    return ttFinite(t.p0) && ttFinite(t.p1) && ttFinite(t.p2);
}

// The triangle's plane as the tests use it.
struct TtPlane {
    JxVector3 n;
    float d;
};

inline TtPlane ttPlaneOf(const JxTriangle& t) {
    const JxVector3 n = vecNormalize(vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0)));
    return {n, -vecDot(n, t.p0)};
}

inline bool ttEdgeTest(const JxTriangle& t, const JxVector3& n, const JxVector3& x) {
    const JxVector3* c[4] = {&t.p0, &t.p1, &t.p2, &t.p0};
    for (int i = 0; i < 3; ++i) {
        const JxVector3 e = vecSub(*c[i + 1], *c[i]);
        if (!(vecDot(vecCross(vecSub(*c[i], x), e), n) >= -0.01f)) return false;
    }
    return true;
}

inline JxPlane ttAsPlane(const TtPlane& p) {
    return {p.n.x, p.n.y, p.n.z, p.d};
}

// A triangle without area (its normal shorter than kJxEpsilon, or tiny beside its edges) has
// no plane to cross and would pass every edge test: its longest edge stands in for it.
inline bool ttFlat(const JxTriangle& t, JxLineSegment* longest) {
    const JxVector3 e1 = vecSub(t.p1, t.p0), e2 = vecSub(t.p2, t.p0), e3 = vecSub(t.p2, t.p1);
    const JxVector3 c = vecCross(e1, e2);
    const float c2 = vecDot(c, c);
    const float a = vecDot(e1, e1), b = vecDot(e2, e2), d = vecDot(e3, e3);
    if (c2 >= kJxEpsilon * kJxEpsilon && c2 > 1e-10f * a * b) return false;
    if (a >= b && a >= d) {
        *longest = {t.p0, t.p1};
    } else if (b >= d) {
        *longest = {t.p2, t.p0};
    } else {
        *longest = {t.p1, t.p2};
    }
    return true;
}


// [SECTION] Shared frames of the hit tests
//
// The boolean tests below build each triangle's cross product and squared lengths once, in SSE
// registers with the same operations (and the same order of sums) as the scalar vector helpers,
// so every value they compare is the one the step-by-step forms compute and every answer is the
// same; they take the step-by-step forms for the rare inputs (a triangle without area, a segment
// in or parallel to the plane, coordinates too large for the shortcuts' bounds).

// A triangle's corners, its unnormalised normal n = (p1 - p0) x (p2 - p0) and the squared
// lengths the flatness test reads.
struct TtFrame {
    __m128 p0, p1, p2, n;
    float n2;  // n.n
    float a;   // |p1 - p0|^2
    float b;   // |p2 - p0|^2
    float c;   // |p2 - p1|^2, or (a frame formed with the normal's |n|_1 instead) |n|_1
};

// kNormL1: c holds |n|_1 = |n.x| + |n.y| + |n.z| (summed (x + y) + z) instead, for a caller
// that reads the third edge only on a rare path (and forms it there).
template <bool kNormL1 = false>
inline TtFrame ttFrameOf(const JxTriangle& t) {
    TtFrame f;
    f.p0 = jxdk::load(t.p0);
    f.p1 = jxdk::load(t.p1);
    f.p2 = jxdk::load(t.p2);
    const __m128 e1 = _mm_sub_ps(f.p1, f.p0), e2 = _mm_sub_ps(f.p2, f.p0);
    f.n = jxdk::cross(e1, e2);
    __m128 fourth;
    if constexpr (kNormL1) {
        fourth = _mm_andnot_ps(_mm_set1_ps(-0.0f), f.n);
    } else {
        const __m128 e3 = _mm_sub_ps(f.p2, f.p1);
        fourth = _mm_mul_ps(e3, e3);
    }
    const __m128 g =
        jxdk::dot3x4(_mm_mul_ps(f.n, f.n), _mm_mul_ps(e1, e1), _mm_mul_ps(e2, e2), fourth);
    f.n2 = jxdk::get<0>(g);
    f.a = jxdk::get<1>(g);
    f.b = jxdk::get<2>(g);
    f.c = jxdk::get<3>(g);
    return f;
}

// ttFlat's test on a frame.
inline bool ttFrameFlat(const TtFrame& f) {
    return !(f.n2 >= kJxEpsilon * kJxEpsilon && f.n2 > 1e-10f * f.a * f.b);
}

// The longest edge, as ttFlat picks it.
inline JxLineSegment ttLongestEdge(const JxTriangle& t, const TtFrame& f) {
    if (f.a >= f.b && f.a >= f.c) return {t.p0, t.p1};
    if (f.b >= f.c) return {t.p2, t.p0};
    return {t.p1, t.p2};
}

// |v|, lane by lane.
inline __m128 ttAbs(__m128 v) {
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}

// The larger magnitude of a and b, lane by lane (finite inputs).
inline __m128 ttMaxAbs(__m128 a, __m128 b) {
    return _mm_max_ps(ttAbs(a), ttAbs(b));
}

// std::min({a, b, c}) and std::max({a, b, c}), lane by lane, in their order of comparisons.
inline __m128 ttMin3(__m128 a, __m128 b, __m128 c) {
    return _mm_min_ps(c, _mm_min_ps(b, a));
}
inline __m128 ttMax3(__m128 a, __m128 b, __m128 c) {
    return _mm_max_ps(c, _mm_max_ps(b, a));
}

// The segment from q0 to q1 = q0 + D (not on one side of the plane beyond the in-plane band:
// |n.(q - p0)| <= 0.00101 |n|_1 for an end point, or the ends on both sides; h0 and h1 those
// products at q0 and q1, len2 = |D|^2, n1 = |n|_1) crosses the triangle's plane clearly
// outside the triangle, by far more than the edge test's slack and the rounding of the
// crossing below: that crossing's edge test fails, so the segment misses. Found without a
// square root and with one division: the crossing x ~ q0 + D h0 / (h0 - h1) and the edge
// values G_i = ((p_i - x) x e_i).n = |n| E_i, E_i the values the edge test compares with -0.01.
//
// Taken only where the bounds hold (else false, and the full steps decide): coordinates at most
// M <= 1e4 in magnitude; the segment's slope against the plane s = |n.D| / (|n| |D|) at least
// 0.05, and |D| at least 0.01 and 0.005 M. There the step-by-step crossing takes its one path
// (a segment neither short nor parallel, a finite crossing distance), and the segment answers
// false unless E_i >= -0.01 at its crossing point x_f for every edge. That point lies on the
// line within 76 eps M of the plane (the rounding of its height h(x_f), eps = 2^-24: the
// plane value of q0, the slope, the unit direction and the point's own sum, with |e| <= |D| +
// 2e-4), so within 76 eps M / s <= 1e-4 M of the line's true crossing x*. The approximate x
// here is within 280 eps M (1 + 2 |t|) of x* (h0 and h0 - h1 each rounded by at most 17 eps M
// |n|, |h0 - h1| >= 0.05 |n| |D|, so the relative error of the quotient stays below 1%), where
// |t| <= 3.5 (the ends on both sides, or one within the band, at least 0.01 apart along the
// slope): 1.8e-4 M. Each E_i moves by at most |e_i| <= L per unit of distance, and the
// rounding of E_i at x_f (with the rounded unit normal) and of G_i here add at most 1.3e-5 M
// L. So every E_i(x_f) lies within 3.5e-4 M L of its value G_i / |n| here, and G_i below
// -(0.01 + 4e-3 M L) |n|_1 (|n|_1 >= |n|) puts E_i(x_f) below -0.01: the test fails. L is
// bounded by the largest |e_i|_1.
inline bool ttCrossingClearlyOutside(const TtFrame& f, __m128 q0, __m128 q1, __m128 D, float h0,
                                     float h1, float len2, float n1) {
    const __m128 e0 = _mm_sub_ps(f.p1, f.p0), e1 = _mm_sub_ps(f.p2, f.p1),
                 e2 = _mm_sub_ps(f.p0, f.p2);
    const __m128 m = _mm_max_ps(_mm_max_ps(ttMaxAbs(f.p0, f.p1), ttMaxAbs(f.p2, q0)), ttAbs(q1));
    const __m128 lm = jxdk::dot3x4(ttAbs(e0), ttAbs(e1), ttAbs(e2), _mm_mul_ps(f.n, D));
    // Largest over lanes 0 to 2: M, and L's bound in lane 0 of lmax.
    const __m128 mv = _mm_max_ss(_mm_max_ss(m, jxdk::splat<1>(m)), jxdk::highHalf(m));
    const __m128 lmax = _mm_max_ss(_mm_max_ss(lm, jxdk::splat<1>(lm)), jxdk::highHalf(lm));
    const float M = _mm_cvtss_f32(mv), Lb = _mm_cvtss_f32(lmax), nD = jxdk::get<3>(lm);
    const bool bounded = (M <= 1e4f) & (len2 >= 1e-4f) & (len2 >= 2.5e-5f * M * M) &
                         (nD * nD >= 0.0025f * f.n2 * len2);
    const __m128 x = _mm_add_ps(q0, _mm_mul_ps(D, _mm_set1_ps(h0 / (h0 - h1))));
    const __m128 nr = jxdk::rotated(f.n);
    const __m128 g = jxdk::dot3x3(_mm_mul_ps(jxdk::crossRotated(_mm_sub_ps(f.p0, x), e0), nr),
                                  _mm_mul_ps(jxdk::crossRotated(_mm_sub_ps(f.p1, x), e1), nr),
                                  _mm_mul_ps(jxdk::crossRotated(_mm_sub_ps(f.p2, x), e2), nr));
    const float reach = (0.01f + 4e-3f * M * Lb) * n1;
    const bool outside = (_mm_movemask_ps(_mm_cmplt_ps(g, _mm_set1_ps(-reach))) & 7) != 0;
    return bounded & outside;
}

// ttEdgeTest on a frame, with the unit normal nu: the three edges' ((a - x) x (b - a)).nu at
// once, each formed as the scalar steps form it.
inline bool ttEdgeTestLanes(const TtFrame& f, __m128 nu, __m128 x) {
    const __m128 c0 = jxdk::cross(_mm_sub_ps(f.p0, x), _mm_sub_ps(f.p1, f.p0));
    const __m128 c1 = jxdk::cross(_mm_sub_ps(f.p1, x), _mm_sub_ps(f.p2, f.p1));
    const __m128 c2 = jxdk::cross(_mm_sub_ps(f.p2, x), _mm_sub_ps(f.p0, f.p2));
    const __m128 v = jxdk::dot3x3(_mm_mul_ps(c0, nu), _mm_mul_ps(c1, nu), _mm_mul_ps(c2, nu));
    return (_mm_movemask_ps(_mm_cmpge_ps(v, _mm_set1_ps(-0.01f))) & 7) == 7;
}

}  // namespace

bool isHitTrianglePoint(const JxTriangle& triangle, const JxVector3& point, bool checkPlane, float tolerance) {
    if (!ttFiniteTri(triangle) || !ttFinite(point)) return false;
    JxLineSegment edge;
    if (ttFlat(triangle, &edge)) return distSqSegmentPoint(edge, point) < 0.001f;
    const TtPlane pl = ttPlaneOf(triangle);
    if (checkPlane && std::fabs(vecDot(pl.n, point) - vecDot(pl.n, triangle.p0)) > tolerance) return false;
    return ttEdgeTest(triangle, pl.n, point);
}

bool intersectLineTriangle(const JxTriangle& triangle, const JxLine& line, JxVector3* point, float* t) {
    *t = kJxNoCrossing;
    if (!ttFiniteTri(triangle) || !ttFinite(line.from) || !ttFinite(line.dir)) return false;
    JxLineSegment edge;
    if (ttFlat(triangle, &edge)) {
        float s, tl;
        if (!(distSqSegmentLine(edge, line, &s, &tl) < 0.001f)) return false;
        *t = tl;
        *point = vecAdd(line.from, vecScale(line.dir, tl));
        return true;
    }
    const TtPlane pl = ttPlaneOf(triangle);
    const float k = vecDot(line.dir, pl.n);
    const float g = vecDot(pl.n, line.from) - vecDot(pl.n, triangle.p0);
    if (std::fabs(k) < kJxPlaneParallel) {
        if (!(std::fabs(g) <= kJxEpsilon)) return false;
        // In the plane: the edge test at a parameter of FLT_MAX would overflow, so the line is
        // tested against the edges (and against the inside, through its foot of p0).
        const JxLineSegment edges[3] = {{triangle.p0, triangle.p1}, {triangle.p1, triangle.p2}, {triangle.p0, triangle.p2}};
        bool hit = false;
        for (const JxLineSegment& e : edges) {
            float s, tl;
            if (distSqSegmentLine(e, line, &s, &tl) < 0.001f && (!hit || tl < *t)) {
                *t = tl;
                hit = true;
            }
        }
        if (hit) *point = vecAdd(line.from, vecScale(line.dir, *t));
        return hit;
    }
    const float s = -g / k;
    *t = s;
    *point = vecAdd(line.from, vecScale(line.dir, s));
    return ttEdgeTest(triangle, pl.n, *point);
}

bool intersectRayTriangle(const JxTriangle& triangle, const JxRay& ray, JxVector3* point, float* t) {
    *t = kJxNoCrossing;
    if (!ttFiniteTri(triangle) || !ttFinite(ray.from) || !ttFinite(ray.dir)) return false;
    JxLineSegment edge;
    if (ttFlat(triangle, &edge)) {
        float tr, s;
        if (!(distSqRaySegment(ray, edge, &tr, &s) < 0.001f)) return false;
        *t = tr;
        *point = vecAdd(ray.from, vecScale(ray.dir, tr));
        return true;
    }
    const TtPlane pl = ttPlaneOf(triangle);
    const float k = vecDot(ray.dir, pl.n);
    if (std::fabs(k) < kJxPlaneParallel) return false;
    const float s = -(vecDot(pl.n, ray.from) - vecDot(pl.n, triangle.p0)) / k;
    if (!(s >= 0.0f)) return false;
    *t = s;
    *point = vecAdd(ray.from, vecScale(ray.dir, s));
    return ttEdgeTest(triangle, pl.n, *point);
}

bool intersectSegmentTriangle(const JxTriangle& triangle, const JxLineSegment& segment, JxVector3* point,
                              float* distance) {
    *distance = 0.0f;
    if (!ttFiniteTri(triangle) || !ttFinite(segment.p0) || !ttFinite(segment.p1)) return false;
    const JxVector3 u = vecNormalize(vecSub(segment.p1, segment.p0));
    JxLineSegment edge;
    if (ttFlat(triangle, &edge)) {
        float ss, se;
        if (!(distSqSegmentSegment(segment, edge, &ss, &se) < 0.001f)) return false;
        *distance = ss;
        *point = vecAdd(segment.p0, vecScale(u, ss));
        return true;
    }
    const TtPlane pl = ttPlaneOf(triangle);
    const JxPlane plane = ttAsPlane(pl);
    float t;
    if (intersectSegmentPlane(segment, plane, &t, kJxEpsilon)) {
        *distance = t;
        *point = vecAdd(segment.p0, vecScale(u, t));
        return ttEdgeTest(triangle, pl.n, *point);
    }
    *distance = t;
    if (t != kJxNoCrossing || !(std::fabs(vecDot(pl.n, segment.p0) + pl.d) < 0.001f)) return false;
    // Lying in the plane.
    const JxLineSegment edges[3] = {{triangle.p0, triangle.p1}, {triangle.p1, triangle.p2}, {triangle.p0, triangle.p2}};
    for (const JxLineSegment& e : edges) {
        float se, ss;
        if (distSqSegmentSegment(e, segment, &se, &ss) < 0.001f) {
            *point = vecAdd(segment.p0, vecScale(u, ss));
            return true;
        }
    }
    if (ttEdgeTest(triangle, pl.n, segment.p0)) {
        *point = segment.p0;
        return true;
    }
    if (ttEdgeTest(triangle, pl.n, segment.p1)) {
        *point = segment.p1;
        return true;
    }
    return false;
}

bool isHitTriangleLine(const JxTriangle& triangle, const JxLine& line) {
    JxVector3 p;
    float t;
    return intersectLineTriangle(triangle, line, &p, &t);
}

bool isHitTriangleRay(const JxTriangle& triangle, const JxRay& ray) {
    JxVector3 p;
    float t;
    return intersectRayTriangle(triangle, ray, &p, &t);
}

bool isHitTriangleSegment(const JxTriangle& triangle, const JxLineSegment& segment) {
    const TtFrame f = ttFrameOf(triangle);
    const __m128 q0 = jxdk::load(segment.p0), q1 = jxdk::load(segment.p1);
    // A triangle without area takes the full test (its longest edge), as does a NaN or infinite
    // coordinate: the flatness test fails on a triangle's, and a segment's reaches the
    // crossing's distance (0 times infinity, infinity less infinity, or a distance that is not
    // finite), which sends it there too.
    if (ttFrameFlat(f)) [[unlikely]] {
        JxVector3 p;
        float t;
        return intersectSegmentTriangle(triangle, segment, &p, &t);
    }
    const __m128 D = _mm_sub_ps(q1, q0);
    // The end points' heights times |n|, |D|^2 and |n|_1.
    const __m128 h = jxdk::dot3x4(_mm_mul_ps(f.n, _mm_sub_ps(q0, f.p0)), _mm_mul_ps(f.n, _mm_sub_ps(q1, f.p0)),
                                  _mm_mul_ps(D, D), ttAbs(f.n));
    const float h0 = jxdk::get<0>(h), h1 = jxdk::get<1>(h), len2 = jxdk::get<2>(h);
    // Both end points clearly on one side of the plane (farther than the in-plane band of
    // 0.001): no crossing and no lying in the plane, so no hit. That on a band of 0.00101 |n|_1
    // (at least 0.001 |n| as the test below rounds it, since |n| <= |n|_1), which needs no
    // square root; or the crossing clearly outside the triangle. Both verdicts formed without
    // a branch and one branch on them: most segments that miss end here, and which of the two
    // ends a given one is as unpredictable as the pairs, while together they end nearly all.
    {
        const __m128 wide = _mm_set1_ps(0.00101f * jxdk::get<3>(h));
        const int above = _mm_movemask_ps(_mm_cmpgt_ps(h, wide)) & 3;
        const int below =
            _mm_movemask_ps(_mm_cmplt_ps(h, _mm_xor_ps(wide, _mm_set1_ps(-0.0f)))) & 3;
        const bool oneSide = (above == 3) | (below == 3);
        if (oneSide) return false;
        if (ttCrossingClearlyOutside(f, q0, q1, D, h0, h1, len2, jxdk::get<3>(h))) return false;
    }
    // |n| and |D| by one square root, their reciprocals by one division.
    const __m128 lengths = _mm_sqrt_ps(_mm_setr_ps(f.n2, len2, 1.0f, 1.0f));
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), lengths);
    // The same on the band itself, asked only of a segment that would hit otherwise.
    const auto oneSide = [&] {
        const float band = 0.001f * jxdk::get<0>(lengths);
        return (h0 > band && h1 > band) || (h0 < -band && h1 < -band);
    };
    // The crossing of the plane (n / |n|, -(n / |n|).p0) by the segment, as intersectSegmentPlane
    // finds it, and the edge test at its point; a short segment, one parallel to the plane and a
    // crossing that is not a number take the full test.
    const __m128 nu = _mm_mul_ps(f.n, jxdk::lane<0>(inv));
    const __m128 g = jxdk::dot3x3(_mm_mul_ps(nu, f.p0), _mm_mul_ps(nu, q0), _mm_mul_ps(nu, D));
    const float d = -jxdk::get<0>(g);
    const float f0 = jxdk::get<1>(g) + d;
    const float sn = jxdk::get<2>(g) / jxdk::get<1>(lengths);
    if ((len2 >= kJxEpsilon) & ((sn <= -kJxPlaneParallel) | (sn >= kJxPlaneParallel))) [[likely]] {
        const float e = -f0 / sn;
        if (std::isfinite(e)) [[likely]] {
            // Whether the crossing lies on the segment and whether it lies inside the
            // triangle, both formed and then combined: no branch on the first.
            const bool within = (e >= 0.0f) & (e * e <= len2 + kJxEpsilon);
            const __m128 u = _mm_mul_ps(D, jxdk::lane<1>(inv));
            const __m128 x = _mm_add_ps(q0, _mm_mul_ps(u, _mm_set1_ps(e)));
            if (within & ttEdgeTestLanes(f, nu, x)) [[unlikely]] return !oneSide();
            return false;
        }
    }
    if (oneSide()) return false;
    JxVector3 p;
    float t;
    return intersectSegmentTriangle(triangle, segment, &p, &t);
}

bool isHitTriangleAABB(const JxTriangle& triangle, const JxAABB& box) {
    if (!ttFiniteTri(triangle) || !ttFinite(box.min) || !ttFinite(box.max)) return false;
    // Every axis at once and one verdict, without a branch per axis (which axis separates a
    // pair is as unpredictable as the pairs). Each value is formed as the scalar steps form
    // it: the cross products of the unit axes with an edge f reduce exactly to (0, -f.z, f.y),
    // (f.z, 0, -f.x) and (-f.y, f.x, 0) (the products by 0 and 1 are exact, and adding a zero
    // changes no sum), so their projections and radii are the same numbers.
    const __m128 lo = jxdk::load(box.min), hi = jxdk::load(box.max);
    const __m128 c = _mm_mul_ps(_mm_add_ps(lo, hi), _mm_set1_ps(0.5f));
    const __m128 e = _mm_sub_ps(hi, c);
    const __m128 v0 = _mm_sub_ps(jxdk::load(triangle.p0), c), v1 = _mm_sub_ps(jxdk::load(triangle.p1), c),
                 v2 = _mm_sub_ps(jxdk::load(triangle.p2), c);
    const __m128 f0 = _mm_sub_ps(v1, v0), f1 = _mm_sub_ps(v2, v1), f2 = _mm_sub_ps(v0, v2);
    // The edges' components by lane (lane i: edge i).
    const __m128 t01lo = _mm_unpacklo_ps(f0, f1), t01hi = _mm_unpackhi_ps(f0, f1);  // f0x f1x f0y f1y, f0z f1z ..
    const __m128 fx = _mm_movelh_ps(t01lo, f2);                                       // f0x f1x f2x f2y
    const __m128 fy = _mm_shuffle_ps(t01lo, f2, _MM_SHUFFLE(1, 1, 3, 2));              // f0y f1y f2y f2y
    const __m128 fz = _mm_shuffle_ps(t01hi, f2, _MM_SHUFFLE(2, 2, 1, 0));              // f0z f1z f2z f2z
    const __m128 ax = ttAbs(fx), ay = ttAbs(fy), az = ttAbs(fz);
    const __m128 ex = jxdk::lane<0>(e), ey = jxdk::lane<1>(e), ez = jxdk::lane<2>(e);
    // Projections of the corners on axis (p, q) = (f.a, f.b) of form v.s f.a - v.t f.b.
    const auto sep = [&](__m128 fa, __m128 fb, auto sa, auto sb, __m128 r) {
        const __m128 p0 = _mm_sub_ps(_mm_mul_ps(sa(v0), fa), _mm_mul_ps(sb(v0), fb));
        const __m128 p1 = _mm_sub_ps(_mm_mul_ps(sa(v1), fa), _mm_mul_ps(sb(v1), fb));
        const __m128 p2 = _mm_sub_ps(_mm_mul_ps(sa(v2), fa), _mm_mul_ps(sb(v2), fb));
        const __m128 mn = ttMin3(p0, p1, p2), mx = ttMax3(p0, p1, p2);
        return _mm_or_ps(_mm_cmpgt_ps(mn, r), _mm_cmplt_ps(mx, _mm_xor_ps(r, _mm_set1_ps(-0.0f))));
    };
    const auto X = [](__m128 v) { return jxdk::lane<0>(v); };
    const auto Y = [](__m128 v) { return jxdk::lane<1>(v); };
    const auto Z = [](__m128 v) { return jxdk::lane<2>(v); };
    // x cross f = (0, -f.z, f.y): v.z f.y - v.y f.z, radius e.y |f.z| + e.z |f.y|.
    const __m128 sx = sep(fy, fz, Z, Y, _mm_add_ps(_mm_mul_ps(ey, az), _mm_mul_ps(ez, ay)));
    // y cross f = (f.z, 0, -f.x): v.x f.z - v.z f.x, radius e.x |f.z| + e.z |f.x|.
    const __m128 sy = sep(fz, fx, X, Z, _mm_add_ps(_mm_mul_ps(ex, az), _mm_mul_ps(ez, ax)));
    // z cross f = (-f.y, f.x, 0): v.y f.x - v.x f.y, radius e.x |f.y| + e.y |f.x|.
    const __m128 sz = sep(fx, fy, Y, X, _mm_add_ps(_mm_mul_ps(ex, ay), _mm_mul_ps(ey, ax)));
    // The box's own axes: the triangle's bounds against the box, bounds included.
    const __m128 mn = ttMin3(v0, v1, v2), mx = ttMax3(v0, v1, v2);
    const __m128 sb = _mm_or_ps(_mm_cmpgt_ps(mn, e), _mm_cmplt_ps(mx, _mm_xor_ps(e, _mm_set1_ps(-0.0f))));
    // The triangle's plane against the box: projected half extent at least the centre's
    // distance from the plane.
    const __m128 n = jxdk::cross(f0, f1);
    const float dist = jxdk::dot3(_mm_mul_ps(n, v0));  // the plane through the corners, seen from the centre
    const float r = jxdk::dot3(_mm_mul_ps(e, ttAbs(n)));
    const int separated = _mm_movemask_ps(_mm_or_ps(_mm_or_ps(sx, sy), _mm_or_ps(sz, sb))) & 7;
    return (separated == 0) & (std::fabs(dist) <= r);
}

bool isHitTriangleOBB(const JxTriangle& triangle, const JxOBB& box) {
    for (const auto& row : box.frame.m) {
        for (float x : row) {
            if (!std::isfinite(x)) return false;
        }
    }
    const JxMatrix44 inv = obbInverseFrame(box);
    const JxTriangle local{transformPoint(inv, triangle.p0), transformPoint(inv, triangle.p1),
                           transformPoint(inv, triangle.p2)};
    const JxAABB localBox{vec3(-box.extent.x, -box.extent.y, -box.extent.z), vec3(box.extent.x, box.extent.y, box.extent.z)};
    return isHitTriangleAABB(local, localBox);
}

namespace {

// The crossing cut K-L of B with A's plane comes within 0.001 (squared) of one of A's edges (a
// cut shorter than kJxEpsilon: its point K). With s and t, the edge-cut distances are found
// with their segments' parameters (which the caller does not read).
bool ttCutNearEdges(const JxTriangle& a, const JxVector3& K, const JxVector3& L, float* s, float* t) {
    const JxLineSegment aEdges[3] = {{a.p0, a.p1}, {a.p0, a.p2}, {a.p1, a.p2}};
    const JxVector3 kl = vecSub(L, K);
    if (vecDot(kl, kl) < kJxEpsilon) {
        for (const JxLineSegment& e : aEdges) {
            if (distSqSegmentPoint(e, K) < 0.001f) return true;
        }
        return false;
    }
    const JxLineSegment cut{K, L};
    for (const JxLineSegment& e : aEdges) {
        if (distSqSegmentSegment(e, cut, s, t) < 0.001f) return true;
    }
    return false;
}

// Coplanar triangles: one meets the other when one of its edges meets it.
bool ttCoplanarHit(const JxTriangle& a, const JxTriangle& b) {
    const JxLineSegment edges[3] = {{b.p0, b.p1}, {b.p0, b.p2}, {b.p1, b.p2}};
    for (const JxLineSegment& e : edges) {
        if (isHitTriangleSegment(a, e)) return true;
    }
    return false;
}

}  // namespace

namespace {

// The step-by-step form of the triangle pair test, for the inputs the shortcut leaves (NaN,
// infinite and very large coordinates).
bool ttHitTriangleTriangleGeneral(const JxTriangle& a, const JxTriangle& b) {
    if (!ttFiniteTri(a) || !ttFiniteTri(b)) return false;
    JxLineSegment edge;
    if (ttFlat(a, &edge)) return isHitTriangleSegment(b, edge);
    if (ttFlat(b, &edge)) return isHitTriangleSegment(a, edge);
    const TtPlane pa = ttPlaneOf(a);
    const TtPlane pb = ttPlaneOf(b);
    // Parallel planes, facing either way: the coplanar edge test (a triangle lying in the other's
    // plane has no crossing segment). Both ways round, so a triangle inside the other is found.
    if (std::fabs(vecDot(pb.n, pa.n)) >= 0.9999999f) return ttCoplanarHit(a, b) || ttCoplanarHit(b, a);
    const float d0 = vecDot(pa.n, b.p0) + pa.d;
    const float d1 = vecDot(pa.n, b.p1) + pa.d;
    const float d2 = vecDot(pa.n, b.p2) + pa.d;
    if ((d0 > 0.0f && d1 > 0.0f && d2 > 0.0f) || (d0 < 0.0f && d1 < 0.0f && d2 < 0.0f)) return false;
    const JxPlane plane = ttAsPlane(pa);
    const JxLineSegment edges[3] = {{b.p0, b.p1}, {b.p0, b.p2}, {b.p1, b.p2}};
    bool haveK = false, haveL = false;
    JxVector3 K{}, L{};
    for (const JxLineSegment& e : edges) {
        JxContact rec;
        float dist;
        if (!castSegmentPlane(e, plane, &dist, &rec, nullptr)) continue;
        if (!haveK) {
            K = rec.point;
            haveK = true;
        } else {
            L = rec.point;
            haveL = true;
        }
    }
    // Only points that were found take part: no crossing, no hit; one crossing is a point.
    if (!haveK) return false;
    if (!haveL) L = K;
    if (ttEdgeTest(a, pa.n, K) || ttEdgeTest(a, pa.n, L)) return true;
    float s, t;
    return ttCutNearEdges(a, K, L, &s, &t);
}

}  // namespace

namespace {

// Every corner of A farther than X from B's plane, on one side: no point of B (its corners,
// its edges' crossings with A's plane, the cut between them) comes within X of A, so the steps
// below answer false, with X = 0.04 + 1e-4 M + (0.035 + 1e-4 M L) L / |n_A| (L A's longest
// edge, n_A and n_B the frames' normals, M the largest coordinate magnitude). A crossing K
// passes A's edge test only when its barycentric coordinates in A are at least -(0.01 +
// rounding) / |n_A|, which keeps it within 3 (0.01 + rounding) L / |n_A| of A (the rounding
// of the edge values, 30 eps M L, and the crossing's height off A's plane, 40 eps M); the cut
// comes within 0.0317 of an edge of A only when its distance (squared, < 0.001) says so; the
// planes within the parallel tolerance take the segment test, whose end points and crossings
// then lie as far from the other triangle. B's points lie in B's plane to within the tilt of
// the rounded normal, at most 30 eps of a radian when neither triangle is thinner than an
// angle of sin 0.1 at its first corner (the frames' n2 >= 0.01 a b), which is asked, as are
// coordinates of at most 1e6 (no product below overflows). Without a division: L <= the
// largest |e|_1, 1 / |n_A| <= sqrt 3 / |n_A|_1, and each side times |n_A|_1 |n_B|_1.
inline bool ttClearlyBesidePlaneOf(const TtFrame& fa, const TtFrame& fb) {
    const __m128 s = jxdk::dot3x4(_mm_mul_ps(fb.n, _mm_sub_ps(fa.p0, fb.p0)),
                                  _mm_mul_ps(fb.n, _mm_sub_ps(fa.p1, fb.p0)),
                                  _mm_mul_ps(fb.n, _mm_sub_ps(fa.p2, fb.p0)), ttAbs(fa.n));
    const __m128 l = jxdk::dot3x4(ttAbs(_mm_sub_ps(fa.p1, fa.p0)), ttAbs(_mm_sub_ps(fa.p2, fa.p1)),
                                  ttAbs(_mm_sub_ps(fa.p0, fa.p2)), ttAbs(fb.n));
    const __m128 m = _mm_max_ps(_mm_max_ps(ttMaxAbs(fa.p0, fa.p1), ttMaxAbs(fa.p2, fb.p0)),
                                ttMaxAbs(fb.p1, fb.p2));
    const __m128 mv = _mm_max_ss(_mm_max_ss(m, jxdk::splat<1>(m)), jxdk::highHalf(m));
    const __m128 lv = _mm_max_ss(_mm_max_ss(l, jxdk::splat<1>(l)), jxdk::highHalf(l));
    const float M = _mm_cvtss_f32(mv), Lb = _mm_cvtss_f32(lv), nA1 = jxdk::get<3>(s),
                nB1 = jxdk::get<3>(l);
    const bool bounded =
        (M <= 1e6f) & (fa.n2 >= 0.01f * fa.a * fa.b) & (fb.n2 >= 0.01f * fb.a * fb.b);
    const float reach = ((0.035f + 1e-4f * M * Lb) * Lb * 1.75f + (0.04f + 1e-4f * M) * nA1) * nB1;
    const __m128 sc = _mm_mul_ps(s, _mm_set1_ps(nA1));
    const __m128 r = _mm_set1_ps(reach);
    const int above = _mm_movemask_ps(_mm_cmpgt_ps(sc, r)) & 7;
    const int below = _mm_movemask_ps(_mm_cmplt_ps(sc, _mm_xor_ps(r, _mm_set1_ps(-0.0f)))) & 7;
    return bounded & ((above == 7) | (below == 7));
}

// The same from the cut's corners in registers, without the segments' parameters.
[[gnu::noinline]] bool ttCutNearEdges(const JxTriangle& a, __m128 K, __m128 L) {
    alignas(16) float kf[4], lf[4];
    _mm_store_ps(kf, K);
    _mm_store_ps(lf, L);
    return ttCutNearEdges(a, vec3(kf[0], kf[1], kf[2]), vec3(lf[0], lf[1], lf[2]), nullptr, nullptr);
}

}  // namespace

bool isHitTriangleTriangle(const JxTriangle& a, const JxTriangle& b) {
    const TtFrame fa = ttFrameOf<true>(a);  // fa.c: |n_A|_1
    const __m128 b0 = jxdk::load(b.p0), b1 = jxdk::load(b.p1), b2 = jxdk::load(b.p2);
    // Coordinates finite and at most 1e15 in magnitude, so that no crossing below overflows
    // (the step-by-step form's finiteness checks then always pass); others take that form. Asked
    // of the six corners' magnitudes summed, axis by axis (a NaN or infinity makes the sum one),
    // which is one compare where each corner's own took six; the few pairs whose sum alone
    // passes 1e15 take the step-by-step form. The two forms answer alike on game-sized pairs;
    // near-touching pairs with coordinates past 1e14, where floats lie millions of units apart,
    // can round to different answers in them.
    {
        const __m128 sum = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(ttAbs(fa.p0), ttAbs(fa.p1)), _mm_add_ps(ttAbs(fa.p2), ttAbs(b0))),
            _mm_add_ps(ttAbs(b1), ttAbs(b2)));
        if ((_mm_movemask_ps(_mm_cmple_ps(sum, _mm_set1_ps(1e15f))) & 7) != 7) [[unlikely]]
            return ttHitTriangleTriangleGeneral(a, b);
    }
    if (ttFrameFlat(fa)) [[unlikely]]
        return isHitTriangleSegment(b, ttLongestEdge(a, ttFrameOf(a)));
    // B clearly on one side of A's plane, found before the unit normal is (a square root and a
    // division later): each corner's n.(Bi - A0) beyond (0.004 + 0.004 M) |n|_1, M the largest
    // coordinate magnitude of A0 and B. That puts every corner farther than 0.004 + 0.004 M
    // from the plane (|n| <= |n|_1), far beyond the rounding of these products and of the
    // plane test below (a few units in the last place of M), so that test finds B on that side
    // too; and farther than the in-plane band (0.001) of the edge tests that planes within the
    // parallel tolerance take, even where B's plane tilts by that tolerance across A. No hit.
    // Most pairs that miss end here, and the branch that ends them waits on nothing slow. (When
    // B has no area the same holds for its longest edge, which the test below would take.)
    {
        const __m128 s = jxdk::dot3x3(_mm_mul_ps(fa.n, _mm_sub_ps(b0, fa.p0)),
                                      _mm_mul_ps(fa.n, _mm_sub_ps(b1, fa.p0)),
                                      _mm_mul_ps(fa.n, _mm_sub_ps(b2, fa.p0)));
        const __m128 m = _mm_max_ps(ttMaxAbs(fa.p0, b0), ttMaxAbs(b1, b2));
        const float mag = _mm_cvtss_f32(_mm_max_ss(_mm_max_ss(m, jxdk::lane<1>(m)), _mm_movehl_ps(m, m)));
        const float reach = (0.004f + 0.004f * mag) * fa.c;
        const __m128 r = _mm_set1_ps(reach);
        const int above = _mm_movemask_ps(_mm_cmpgt_ps(s, r)) & 7;
        const int below = _mm_movemask_ps(_mm_cmplt_ps(s, _mm_xor_ps(r, _mm_set1_ps(-0.0f)))) & 7;
        if ((above == 7) | (below == 7)) return false;
    }
    const TtFrame fb = ttFrameOf(b);
    if (ttFrameFlat(fb)) [[unlikely]] return isHitTriangleSegment(a, ttLongestEdge(b, fb));
    if (ttClearlyBesidePlaneOf(fa, fb)) return false;
    // The unit normals and A's plane, as ttPlaneOf forms them (both lengths by one square root,
    // their reciprocals by one division).
    const __m128 invLen = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(_mm_setr_ps(fa.n2, fb.n2, 1.0f, 1.0f)));
    const __m128 na = _mm_mul_ps(fa.n, jxdk::lane<0>(invLen));
    const __m128 nb = _mm_mul_ps(fb.n, jxdk::lane<1>(invLen));
    const __m128 g = jxdk::dot3x4(_mm_mul_ps(nb, na), _mm_mul_ps(na, fa.p0), _mm_mul_ps(na, fb.p0), _mm_mul_ps(na, fb.p1));
    // Parallel planes, facing either way: the coplanar edge test.
    if (std::fabs(jxdk::get<0>(g)) >= 0.9999999f) [[unlikely]] return ttCoplanarHit(a, b) || ttCoplanarHit(b, a);
    // From here on every verdict is formed and the verdicts are combined, with no branch on
    // any of them (whether B lies on one side of A's plane, which of its edges cross it,
    // whether a crossing lies inside A, whether the cut lies clearly apart from A: all as
    // unpredictable as the pairs); only the rare pairs that need the cut's distance from A's
    // edges leave the line.
    const float dA = -jxdk::get<1>(g);
    const float d0 = jxdk::get<2>(g) + dA, d1 = jxdk::get<3>(g) + dA;
    const float d2 = jxdk::dot3(_mm_mul_ps(na, fb.p2)) + dA;
    // B wholly on one side of A's plane: no hit (one branch on the six comparisons).
    if (((d0 > 0.0f) & (d1 > 0.0f) & (d2 > 0.0f)) | ((d0 < 0.0f) & (d1 < 0.0f) & (d2 < 0.0f)))
        return false;
    // B's edges (B0, B1), (B0, B2), (B1, B2) against A's plane, as castSegmentPlane crosses them:
    // the first crossing is K, each later one overwrites L.
    const __m128 D01 = _mm_sub_ps(fb.p1, fb.p0), D02 = _mm_sub_ps(fb.p2, fb.p0), D12 = _mm_sub_ps(fb.p2, fb.p1);
    const __m128 k = jxdk::dot3x3(_mm_mul_ps(na, D01), _mm_mul_ps(na, D02), _mm_mul_ps(na, D12));
    // The three crossings in lanes: an edge shorter than kJxEpsilon counts at its start when
    // that lies on the plane; a longer one crosses at f = -f0 / along when it is not parallel
    // and f lies in 0..1 (one division for the three).
    const __m128 len2 = _mm_setr_ps(fb.a, fb.b, fb.c, 0.0f);
    const __m128 f0 = _mm_setr_ps(d0, d0, d1, 0.0f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 shortEdge = _mm_cmplt_ps(len2, _mm_set1_ps(kJxEpsilon));
    const __m128 fr = _mm_div_ps(_mm_xor_ps(f0, _mm_set1_ps(-0.0f)), k);
    const __m128 crossing = _mm_and_ps(_mm_cmpge_ps(_mm_and_ps(k, absMask), _mm_set1_ps(kJxPlaneParallel)),
                                       _mm_and_ps(_mm_cmpge_ps(fr, _mm_setzero_ps()), _mm_cmple_ps(fr, _mm_set1_ps(1.0f))));
    const __m128 onPlane = _mm_cmple_ps(_mm_and_ps(f0, absMask), _mm_set1_ps(kJxEpsilon));
    const __m128 valid = _mm_or_ps(_mm_and_ps(shortEdge, onPlane), _mm_andnot_ps(shortEdge, crossing));
    const __m128 fl = _mm_andnot_ps(shortEdge, fr);  // 0 for a short edge
    // Only points that were found take part: no crossing, no hit.
    const bool none = (_mm_movemask_ps(valid) & 7) == 0;
    const __m128 X0 = _mm_add_ps(fb.p0, _mm_mul_ps(D01, jxdk::lane<0>(fl)));
    const __m128 X1 = _mm_add_ps(fb.p0, _mm_mul_ps(D02, jxdk::lane<1>(fl)));
    const __m128 X2 = _mm_add_ps(fb.p1, _mm_mul_ps(D12, jxdk::lane<2>(fl)));
    // The first crossing is K; each later one overwrites L, so L is the last (K itself when
    // there is one).
    const __m128 v0 = jxdk::lane<0>(valid), v1 = jxdk::lane<1>(valid), v2 = jxdk::lane<2>(valid);
    const __m128 K = jxdk::pick(v0, X0, jxdk::pick(v1, X1, X2));
    const __m128 L = jxdk::pick(v2, X2, jxdk::pick(v1, X1, X0));
    const bool inside = ttEdgeTestLanes(fa, na, K) | ttEdgeTestLanes(fa, na, L);
    // The cut K-L against A's edges within 0.001 (squared). When A's box and the cut's lie
    // farther apart than that on some axis, beyond the rounding the distances can carry (1e-5
    // of the coordinates' magnitude), none of them is that close.
    const __m128 minA = _mm_min_ps(_mm_min_ps(fa.p0, fa.p1), fa.p2), maxA = _mm_max_ps(_mm_max_ps(fa.p0, fa.p1), fa.p2);
    const __m128 minC = _mm_min_ps(K, L), maxC = _mm_max_ps(K, L);
    const __m128 gap = _mm_max_ps(_mm_sub_ps(minA, maxC), _mm_sub_ps(minC, maxA));
    const __m128 mag = _mm_max_ps(ttMaxAbs(minA, maxA), ttMaxAbs(minC, maxC));
    const __m128 reach = _mm_add_ps(_mm_set1_ps(0.032f), _mm_mul_ps(mag, _mm_set1_ps(1e-5f)));
    const bool apart = (_mm_movemask_ps(_mm_cmpgt_ps(gap, reach)) & 7) != 0;
    if (!(none | inside | apart)) [[unlikely]] return ttCutNearEdges(a, K, L);
    return !none & inside;
}

bool castRayYPlane(const JxRayY& ray, const JxPlane& plane, float* t, JxContact* rayRecord, JxContact* planeRecord) {
    const float k = plane.y * ray.dir;
    if (!(std::fabs(k) >= kJxPlaneParallel)) return false;
    const float s = plane.x * ray.x + plane.y * ray.y + plane.z * ray.z + plane.d;
    const float tt = -s / k;
    if (!(tt >= 0.0f) || !std::isfinite(tt)) return false;
    const JxVector3 n = vec3(plane.x, plane.y, plane.z);
    const JxVector3 N = s >= 0.0f ? n : vecScale(n, -1.0f);
    const JxVector3 X = vec3(ray.x, ray.y + ray.dir * tt, ray.z);
    if (!ttFinite(X) || !ttFinite(N)) return false;
    if (t) *t = tt;
    if (rayRecord) rayRecord->set(X, vecScale(N, -1.0f), 0.0f, tt, 1);
    if (planeRecord) planeRecord->set(X, N, 0.0f, tt, 1);
    return true;
}

bool castRayYTriangle(const JxRayY& ray, const JxTriangle& triangle, float* t, JxContact* rayRecord,
                      JxContact* triangleRecord) {
    if (!ttFiniteTri(triangle)) return false;
    const TtPlane pl = ttPlaneOf(triangle);
    JxContact local;
    local.set(vec3(0, 0, 0), vec3(0, 0, 0), kJxNoCrossing, 0.0f, 0);
    float tt;
    if (!castRayYPlane(ray, ttAsPlane(pl), &tt, &local, nullptr)) return false;
    const JxVector3& X = local.point;
    // Seen from above. Kept as the engine has always answered it: only one winding passes, the
    // other winding of the same triangle is not hit.
    const JxVector3* c[4] = {&triangle.p0, &triangle.p1, &triangle.p2, &triangle.p0};
    for (int i = 0; i < 3; ++i) {
        const JxVector3& a = *c[i];
        const JxVector3& b = *c[i + 1];
        if (!((b.z - a.z) * (X.x - a.x) - (X.z - a.z) * (b.x - a.x) >= 0.0f)) return false;
    }
    if (t) *t = tt;
    if (rayRecord) *rayRecord = local;
    if (triangleRecord) triangleRecord->set(X, vecScale(local.normal, -1.0f), 0.0f, tt, 1);
    return true;
}

bool isHitRayYTriangle(const JxRayY& ray, const JxTriangle& triangle) {
    return castRayYTriangle(ray, triangle, nullptr, nullptr, nullptr);
}
