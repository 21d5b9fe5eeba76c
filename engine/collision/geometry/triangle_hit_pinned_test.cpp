// The triangle-segment, triangle-pair and triangle-box hit tests and the box-segment slab
// test against the step-by-step forms they replaced, kept here verbatim: over large random tables (crossing, touching and missing pairs,
// segments and triangles in or near each other's planes, coplanar triangles of both facings,
// triangles without area, very large, NaN and infinite coordinates) the answers must be equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/triangle_hit.h"

namespace triangle_hit_pinned_test {

// [SECTION] The replaced forms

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


bool oldHitTriangleSegment(const JxTriangle& triangle, const JxLineSegment& segment) {
    // Both end points clearly on one side of the plane (farther than the in-plane band of
    // 0.001): no crossing and no lying in the plane, so the full test would say false.
    // A triangle without area takes the full test (its longest edge).
    const JxVector3 e1 = vecSub(triangle.p1, triangle.p0), e2 = vecSub(triangle.p2, triangle.p0);
    const JxVector3 n = vecCross(e1, e2);
    const float n2 = vecDot(n, n);
    if (n2 >= kJxEpsilon * kJxEpsilon && n2 > 1e-10f * vecDot(e1, e1) * vecDot(e2, e2)) {
        const float band = 0.001f * std::sqrt(n2);
        const float h0 = vecDot(n, vecSub(segment.p0, triangle.p0));
        const float h1 = vecDot(n, vecSub(segment.p1, triangle.p0));
        if ((h0 > band && h1 > band) || (h0 < -band && h1 < -band)) return false;
    }
    JxVector3 p;
    float t;
    return intersectSegmentTriangle(triangle, segment, &p, &t);
}

bool ttCoplanarHit(const JxTriangle& a, const JxTriangle& b) {
    const JxLineSegment edges[3] = {{b.p0, b.p1}, {b.p0, b.p2}, {b.p1, b.p2}};
    for (const JxLineSegment& e : edges) {
        if (oldHitTriangleSegment(a, e)) return true;
    }
    return false;
}


bool oldHitTriangleTriangle(const JxTriangle& a, const JxTriangle& b) {
    if (!ttFiniteTri(a) || !ttFiniteTri(b)) return false;
    JxLineSegment edge;
    if (ttFlat(a, &edge)) return oldHitTriangleSegment(b, edge);
    if (ttFlat(b, &edge)) return oldHitTriangleSegment(a, edge);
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
        float s, t;
        if (distSqSegmentSegment(e, cut, &s, &t) < 0.001f) return true;
    }
    return false;
}


}  // namespace

// [SECTION] Tables

// The axis-by-axis triangle-box and box-segment tests, each returning at the first axis that
// separates (the lane forms must give the same answers and the same entry distance).

bool oldTriangleAABB(const JxTriangle& triangle, const JxAABB& box) {
    if (!ttFiniteTri(triangle) || !ttFinite(box.min) || !ttFinite(box.max)) return false;
    const JxVector3 c = vecScale(vecAdd(box.min, box.max), 0.5f);
    const JxVector3 e = vecSub(box.max, c);
    const JxVector3 v[3] = {vecSub(triangle.p0, c), vecSub(triangle.p1, c), vecSub(triangle.p2, c)};
    const JxVector3 f[3] = {vecSub(v[1], v[0]), vecSub(v[2], v[1]), vecSub(v[0], v[2])};
    const JxVector3 axes[3] = {vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)};
    for (const JxVector3& fi : f) {
        for (const JxVector3& ax : axes) {
            const JxVector3 a = vecCross(ax, fi);
            const float p0 = vecDot(v[0], a), p1 = vecDot(v[1], a), p2 = vecDot(v[2], a);
            const float r = e.x * std::fabs(a.x) + e.y * std::fabs(a.y) + e.z * std::fabs(a.z);
            const float lo = std::min({p0, p1, p2}), hi = std::max({p0, p1, p2});
            if (lo > r || hi < -r) return false;
        }
    }
    const float* pe = &e.x;
    for (int k = 0; k < 3; ++k) {
        const float a = (&v[0].x)[k], b = (&v[1].x)[k], d = (&v[2].x)[k];
        if (std::min({a, b, d}) > pe[k] || std::max({a, b, d}) < -pe[k]) return false;
    }
    // The triangle's plane against the box: projected half extent at least the centre's
    // distance from the plane.
    const JxVector3 n = vecCross(f[0], f[1]);
    const float dist = vecDot(n, v[0]);  // the plane through the corners, seen from the centre
    const float r = e.x * std::fabs(n.x) + e.y * std::fabs(n.y) + e.z * std::fabs(n.z);
    return std::fabs(dist) <= r;
}

bool oldAABBSegment(const JxAABB& box, const JxLineSegment& segment, float* distance) {
    const JxVector3& p0 = segment.p0;
    if (!(ttFinite(box.min) && ttFinite(box.max)) || !ttFinite(p0) || !ttFinite(segment.p1)) {
        if (distance) *distance = 0.0f;
        return false;
    }
    const JxVector3 d = vecSub(segment.p1, p0);
    const float len2 = vecDot(d, d);
    if (len2 < kJxEpsilon) {
        if (distance) *distance = 0.0f;
        return box.min.x <= p0.x && p0.x <= box.max.x && box.min.y <= p0.y && p0.y <= box.max.y &&
               box.min.z <= p0.z && p0.z <= box.max.z;
    }
    const float len = std::sqrt(len2);
    const JxVector3 u = vecScale(d, 1.0f / len);
    float entry = -kJxNoCrossing, exit = kJxNoCrossing;
    const float* lo = &box.min.x;
    const float* hi = &box.max.x;
    const float* o = &p0.x;
    const float* dir = &u.x;
    for (int i : {0, 2, 1}) {
        if (std::fabs(dir[i]) < 0.001f) {
            if (!(lo[i] <= o[i] && o[i] <= hi[i])) return false;
            continue;
        }
        float t1 = (lo[i] - o[i]) / dir[i];
        float t2 = (hi[i] - o[i]) / dir[i];
        if ((t1 < 0.0f && t2 < 0.0f) || (t1 > len && t2 > len)) return false;
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > entry) entry = t1;
        if (t2 < exit) exit = t2;
        if (entry > exit) return false;
    }
    if (distance) *distance = entry;
    return true;
}

struct Gen {
    std::mt19937 gen;
    explicit Gen(unsigned seed) : gen(seed) {}
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(gen); }
    int pickOf(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); }
    JxVector3 point(float r) { return {uniform(-r, r), uniform(-r, r), uniform(-r, r), uniform(-9.0f, 9.0f)}; }
    JxTriangle triangle(float r) {
        const JxVector3 c = point(r);
        const float s = r * uniform(0.05f, 0.7f);
        JxTriangle t{vecAdd(c, point(s)), vecAdd(c, point(s)), vecAdd(c, point(s))};
        switch (pickOf(16)) {
        case 0: t.p2 = t.p1; break;                                         // two corners coincide
        case 1: t.p2 = vecAdd(t.p0, vecScale(vecSub(t.p1, t.p0), 0.5f)); break;  // collinear
        default: break;
        }
        return t;
    }
    float special() {
        switch (pickOf(5)) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return 3e38f;
        case 3: return -2e15f;
        default: return 1e20f;
        }
    }
    void spoil(JxVector3* v) {
        if (pickOf(60) == 0) (&v->x)[pickOf(3)] = special();
    }
};

// A point of the triangle's plane: inside it, on an edge or beyond, lifted off the plane by
// `lift` along the unit normal.
JxVector3 planePoint(Gen& g, const JxTriangle& t, float lift) {
    const float u = g.uniform(-0.3f, 1.3f), v = g.uniform(-0.3f, 1.3f - u);
    const JxVector3 p = vecAdd(t.p0, vecAdd(vecScale(vecSub(t.p1, t.p0), u), vecScale(vecSub(t.p2, t.p0), v)));
    return vecAdd(p, vecScale(vecNormalize(vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0))), lift));
}

float liftOf(Gen& g) {
    switch (g.pickOf(6)) {
    case 0: return 0.0f;
    case 1: return g.uniform(-0.002f, 0.002f);  // about the in-plane band
    case 2: return g.uniform(-0.05f, 0.05f);
    default: return g.uniform(-3.0f, 3.0f);
    }
}

constexpr int kPinnedCases = 400000;

TEST(TriangleHitPinned, SegmentAgainstTriangle) {
    Gen g(71);
    int differ = 0, hits = 0;
    for (int i = 0; i < kPinnedCases; ++i) {
        const float r = g.pickOf(10) == 0 ? 500.0f : 2.0f;
        JxTriangle t = g.triangle(r);
        JxLineSegment s{g.point(r), g.point(r)};
        if (g.pickOf(3) == 0) s = {planePoint(g, t, liftOf(g)), planePoint(g, t, liftOf(g))};
        if (g.pickOf(8) == 0) s.p1 = s.p0;
        g.spoil(&t.p0);
        g.spoil(&s.p1);
        const bool want = oldHitTriangleSegment(t, s), got = isHitTriangleSegment(t, s);
        hits += want;
        if (want != got && ++differ <= 5) ADD_FAILURE() << "case " << i << " want " << want;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(hits, kPinnedCases / 20);
}

// Segments lying along the plane at heights about the in-plane band (0.001), in triangles
// facing along an axis (where |n| and |n|_1 are equal) and turned ones, both sides: a quick
// one-side verdict whose band fell short of the band itself would refuse segments the full
// test finds lying in the plane, inside the triangle.
TEST(TriangleHitPinned, SegmentsAlongTheInPlaneBand) {
    const JxTriangle flat{vec3(0.0f, 0.0f, 0.0f), vec3(2.0f, 0.0f, 0.0f), vec3(0.0f, 2.0f, 0.0f)};
    const JxTriangle turned{vec3(0.3f, -0.2f, 0.1f), vec3(1.9f, 0.4f, -0.7f), vec3(-0.1f, 1.7f, 0.9f)};
    int differ = 0, hits = 0, misses = 0;
    for (const JxTriangle& t : {flat, turned}) {
        const JxVector3 n = vecNormalize(vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0)));
        const JxVector3 a = vecAdd(t.p0, vecAdd(vecScale(vecSub(t.p1, t.p0), 0.2f), vecScale(vecSub(t.p2, t.p0), 0.2f)));
        const JxVector3 b = vecAdd(t.p0, vecAdd(vecScale(vecSub(t.p1, t.p0), 0.5f), vecScale(vecSub(t.p2, t.p0), 0.3f)));
        for (int k = -300; k <= 300; ++k) {
            for (float side : {1.0f, -1.0f}) {
                const float lift = side * 0.001f * (1.0f + 1e-4f * float(k));
                const JxLineSegment s{vecAdd(a, vecScale(n, lift)), vecAdd(b, vecScale(n, lift))};
                const bool want = oldHitTriangleSegment(t, s), got = isHitTriangleSegment(t, s);
                hits += want;
                misses += !want;
                if (want != got && ++differ <= 5) ADD_FAILURE() << "lift " << lift << " want " << want;
            }
        }
    }
    EXPECT_EQ(differ, 0);
    // Both answers occur along the band, so the table reaches its edge from both sides.
    EXPECT_GT(hits, 0);
    EXPECT_GT(misses, 0);
}

// Segments crossing the plane about the edge test's slack: at points just inside and outside
// an edge (edge values E_i from 0 down to beyond -0.01 and beyond the quick outside verdict's
// reach of 0.01 + 4e-3 M L), at every scale up to coordinates of 1e4 (where the crossing's
// rounding is largest), fat and thin triangles, slopes against the plane about 0.05 and
// lengths about 0.01 and 0.005 M (the bounds of that verdict), and the crossing anywhere along
// the segment or just beyond an end: a verdict whose reach fell short of the slack or of the
// rounding would refuse crossings the full steps accept.
TEST(TriangleHitPinned, SegmentsCrossingAboutTheEdgeSlack) {
    Gen g(73);
    int differ = 0, hits = 0, misses = 0, nearMisses = 0;
    for (int i = 0; i < kPinnedCases; ++i) {
        const float scale = std::array<float, 5>{1.0f, 4.0f, 60.0f, 900.0f, 4500.0f}[g.pickOf(5)];
        const JxVector3 offset = g.pickOf(2) ? g.point(scale) : vec3(0, 0, 0);
        const JxVector3 p0 = vecAdd(offset, g.point(0.5f * scale));
        const JxVector3 e1 = g.point(0.6f * scale);
        JxVector3 e2 = g.point(0.6f * scale);
        if (g.pickOf(4) == 0) {
            // Thin: the third corner close to the line of the first edge.
            e2 = vecAdd(vecScale(e1, g.uniform(-0.5f, 1.5f)),
                        vecScale(e2, g.uniform(0.002f, 0.05f)));
        }
        const JxTriangle t{p0, vecAdd(p0, e1), vecAdd(p0, e2)};
        const JxVector3 n = vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0));
        if (!(vecLength(n) > 1e-4f * scale * scale)) continue;
        const JxVector3 nu = vecNormalize(n);
        // A point on the line of edge k, moved off it in the plane so that its edge value is E.
        const JxVector3* c[4] = {&t.p0, &t.p1, &t.p2, &t.p0};
        const int k = g.pickOf(3);
        const JxVector3 ek = vecSub(*c[k + 1], *c[k]);
        const float len = vecLength(ek);
        const JxVector3 inward = vecNormalize(vecCross(nu, ek));
        const float m =
            std::fmax(std::fabs(offset.x), std::fmax(std::fabs(offset.y), std::fabs(offset.z))) +
            scale;
        float E;
        switch (g.pickOf(4)) {
            case 0:
                E = -0.01f * g.uniform(0.0f, 1.5f);
                break;
            case 1:
                E = -0.01f * g.uniform(0.98f, 1.02f);
                break;
            default:
                E = -(0.01f + 4e-3f * m * len) * g.uniform(0.5f, 2.0f) * std::sqrt(3.0f);
                break;
        }
        const JxVector3 x =
            vecAdd(vecAdd(*c[k], vecScale(ek, g.uniform(-0.2f, 1.2f))), vecScale(inward, E / len));
        // A direction at slope s against the plane, and the segment through x.
        const float s = std::array<float, 6>{0.045f, 0.05f, 0.055f, 0.2f, 0.7f, 1.0f}[g.pickOf(6)];
        const JxVector3 along = vecNormalize(vecCross(nu, g.point(1.0f)));
        const JxVector3 u = vecNormalize(
            vecAdd(vecScale(along, std::sqrt(1.0f - s * s)), vecScale(nu, g.pickOf(2) ? s : -s)));
        const float length = std::array<float, 5>{0.01f, 0.0101f, 0.005f * m, 0.0051f * m,
                                                  0.3f * scale}[g.pickOf(5)];
        const float at = g.uniform(-0.01f, 1.01f);
        const JxLineSegment seg{vecSub(x, vecScale(u, at * length)),
                                vecAdd(x, vecScale(u, (1.0f - at) * length))};
        const bool want = oldHitTriangleSegment(t, seg), got = isHitTriangleSegment(t, seg);
        hits += want;
        misses += !want;
        nearMisses += !want && E > -0.02f;
        if (want != got && ++differ <= 5) {
            ADD_FAILURE() << "case " << i << " scale " << scale << " E " << E << " slope " << s
                          << " length " << length << " want " << want;
        }
    }
    EXPECT_EQ(differ, 0);
    // Crossings on both sides of the slack, and misses close to it.
    EXPECT_GT(hits, kPinnedCases / 10);
    EXPECT_GT(misses, kPinnedCases / 10);
    EXPECT_GT(nearMisses, kPinnedCases / 100);
}

TEST(TriangleHitPinned, TrianglePairs) {
    Gen g(72);
    int differ = 0, hits = 0;
    for (int i = 0; i < kPinnedCases; ++i) {
        const float r = g.pickOf(10) == 0 ? 500.0f : 2.0f;
        JxTriangle a = g.triangle(r), b = g.triangle(r);
        switch (g.pickOf(6)) {
        case 0:  // B's corners near A's plane (coplanar of either facing among them)
            b = {planePoint(g, a, liftOf(g)), planePoint(g, a, liftOf(g)), planePoint(g, a, liftOf(g))};
            if (g.pickOf(2)) std::swap(b.p1, b.p2);
            break;
        case 1:  // B exactly in A's plane, both facings
            b = {planePoint(g, a, 0.0f), planePoint(g, a, 0.0f), planePoint(g, a, 0.0f)};
            if (g.pickOf(2)) std::swap(b.p1, b.p2);
            break;
        case 2:  // B crossing A's plane near A's edges
            b = {planePoint(g, a, liftOf(g)), planePoint(g, a, -liftOf(g)), g.point(r)};
            break;
        case 3: {  // B in a plane parallel to A's, lifted off it by one lift: inside the
                   // in-plane band, about the reach of the quick one-side verdict, or beyond
            const float lift = g.pickOf(2) ? liftOf(g) : g.uniform(-0.03f, 0.03f);
            b = {planePoint(g, a, lift), planePoint(g, a, lift), planePoint(g, a, lift)};
            if (g.pickOf(2)) std::swap(b.p1, b.p2);
            break;
        }
        default: break;
        }
        g.spoil(&a.p1);
        g.spoil(&b.p2);
        const bool want = oldHitTriangleTriangle(a, b), got = isHitTriangleTriangle(a, b);
        hits += want;
        if (want != got && ++differ <= 5) ADD_FAILURE() << "case " << i << " want " << want;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(hits, kPinnedCases / 20);
}

// A's corners all on one side of B's plane, lifted off it by heights from inside the in-plane
// band to beyond the reach of the quick verdict on that side (0.04 + 1e-4 M + (0.035 + 1e-4 M
// L) L / |n_A|), each corner by its own height so that A tilts and B's edges cross A's plane
// (the cut then lies close to A, within its edge test's slack or near its edges, when the
// heights are small); at scales up to coordinates of 1e4, fat and thin triangles: a verdict
// whose reach fell short would refuse pairs the steps find touching.
TEST(TriangleHitPinned, TrianglePairsBesideTheOthersPlane) {
    Gen g(74);
    int differ = 0, hits = 0, misses = 0;
    for (int i = 0; i < kPinnedCases / 2; ++i) {
        const float scale = std::array<float, 4>{1.0f, 20.0f, 400.0f, 8000.0f}[g.pickOf(4)];
        const JxVector3 offset = g.pickOf(2) ? g.point(scale) : vec3(0, 0, 0);
        JxTriangle b = g.triangle(scale);
        b = {vecAdd(b.p0, offset), vecAdd(b.p1, offset), vecAdd(b.p2, offset)};
        const JxVector3 nb = vecNormalize(vecCross(vecSub(b.p1, b.p0), vecSub(b.p2, b.p0)));
        if (!std::isfinite(nb.x)) continue;
        const float side = g.pickOf(2) ? 1.0f : -1.0f;
        JxVector3 corners[3];
        for (JxVector3& c : corners) {
            float h;
            switch (g.pickOf(4)) {
                case 0:
                    h = g.uniform(0.0f, 0.002f);
                    break;
                case 1:
                    h = g.uniform(0.0f, 0.06f);
                    break;
                case 2:
                    h = g.uniform(0.0f, 0.3f);
                    break;
                default:
                    h = g.uniform(0.0f, 2e-3f * scale);
                    break;
            }
            c = planePoint(g, b, side * h);
        }
        if (g.pickOf(4) == 0) {
            // A thin: its third corner close to the line of its first edge, at its own height.
            const float u = g.uniform(-0.5f, 1.5f);
            const JxVector3 onLine =
                vecAdd(corners[0], vecScale(vecSub(corners[1], corners[0]), u));
            corners[2] = vecAdd(vecAdd(onLine, vecScale(vecSub(corners[2], onLine),
                                                        g.pickOf(2) ? g.uniform(0.01f, 0.2f)
                                                                    : g.uniform(0.001f, 0.01f))),
                                vecScale(nb, side * g.uniform(0.0f, 0.05f)));
        }
        JxTriangle a{corners[0], corners[1], corners[2]};
        if (g.pickOf(2)) std::swap(a, b);
        const bool want = oldHitTriangleTriangle(a, b), got = isHitTriangleTriangle(a, b);
        hits += want;
        misses += !want;
        if (want != got && ++differ <= 5)
            ADD_FAILURE() << "case " << i << " scale " << scale << " want " << want;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(hits, kPinnedCases / 50);
    EXPECT_GT(misses, kPinnedCases / 50);
}

// A box round c with half extents h (now and then flat on an axis).
JxAABB boxAround(Gen& g, const JxVector3& c) {
    JxVector3 h{g.uniform(0.05f, 1.5f), g.uniform(0.05f, 1.5f), g.uniform(0.05f, 1.5f), 0.0f};
    if (g.pickOf(12) == 0) (&h.x)[g.pickOf(3)] = 0.0f;
    return {vecSub(c, h), vecAdd(c, h)};
}

// A point on one of the box's faces (its coordinate on that axis exactly the bound).
JxVector3 onFace(Gen& g, const JxAABB& b) {
    JxVector3 p{g.uniform(b.min.x, b.max.x), g.uniform(b.min.y, b.max.y), g.uniform(b.min.z, b.max.z), 0.0f};
    const int k = g.pickOf(3);
    (&p.x)[k] = g.pickOf(2) ? (&b.min.x)[k] : (&b.max.x)[k];
    return p;
}

TEST(TriangleHitPinned, TriangleAgainstBox) {
    Gen g(73);
    int differ = 0, hits = 0;
    for (int i = 0; i < kPinnedCases; ++i) {
        const float r = g.pickOf(10) == 0 ? 500.0f : 2.0f;
        JxTriangle t = g.triangle(r);
        JxAABB b = boxAround(g, g.point(r));
        switch (g.pickOf(4)) {
        case 0: t.p0 = onFace(g, b); break;  // touching a face, or through it
        case 1: t = {onFace(g, b), onFace(g, b), onFace(g, b)}; break;
        default: break;
        }
        g.spoil(&t.p1);
        g.spoil(&b.max);
        const bool want = oldTriangleAABB(t, b), got = isHitTriangleAABB(t, b);
        hits += want;
        if (want != got && ++differ <= 5) ADD_FAILURE() << "case " << i << " want " << want;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(hits, kPinnedCases / 20);
    EXPECT_LT(hits, kPinnedCases - kPinnedCases / 20);
}

TEST(TriangleHitPinned, SegmentAgainstBoxWithEntryDistance) {
    Gen g(74);
    int differ = 0, hits = 0, inside = 0;
    for (int i = 0; i < kPinnedCases; ++i) {
        const float r = g.pickOf(10) == 0 ? 500.0f : 2.0f;
        JxAABB b = boxAround(g, g.point(r));
        JxLineSegment s{g.point(r), g.point(r)};
        switch (g.pickOf(6)) {
        case 0: s.p1 = onFace(g, b); break;  // ending on a face
        case 1: s.p0 = onFace(g, b); s.p1 = onFace(g, b); break;
        case 2: {  // running along an axis slab (one direction component 0 or below 0.001)
            const int k = g.pickOf(3);
            (&s.p1.x)[k] = (&s.p0.x)[k] + (g.pickOf(2) ? 0.0f : g.uniform(-1e-4f, 1e-4f));
            break;
        }
        case 3: if (g.pickOf(2)) s.p1 = s.p0; break;  // zero length
        default: break;
        }
        g.spoil(&s.p1);
        g.spoil(&b.min);
        float dw = -7.0f, dg = -7.0f;
        const bool want = oldAABBSegment(b, s, &dw), got = intersectAABBSegment(b, s, &dg);
        const bool bare = intersectAABBSegment(b, s, nullptr);
        hits += want;
        inside += want && dw < 0.0f;
        const bool ok = want == got && want == bare && std::memcmp(&dw, &dg, sizeof dw) == 0;
        if (!ok && ++differ <= 5) {
            ADD_FAILURE() << "case " << i << " want " << want << " distance " << dw << " got " << got << " " << dg;
        }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(hits, kPinnedCases / 20);
    EXPECT_GT(inside, 0);
}

}  // namespace triangle_hit_pinned_test
