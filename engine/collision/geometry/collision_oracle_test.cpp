// The distance kernels, triangle and box tests against an exact reference: CGAL's kernel with
// exact predicates and constructions, on fixed random tables. The single-precision results must
// agree within the stated tolerances, except inside the bands the routines document (the 0.001
// parallel tolerance, the 0.01 slack of the triangle edge test); those cases are checked for
// consistency instead.
#include <gtest/gtest.h>

#ifdef JX_HAVE_CGAL

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/intersections.h>
#include <CGAL/squared_distance_3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <cmath>
#include <random>
#include <variant>
#include <vector>

#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/obb_contacts.h"
#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/geometry/triangle_hit.h"

namespace collision_oracle_test {

using K = CGAL::Exact_predicates_exact_constructions_kernel;
using P3 = K::Point_3;
using S3 = K::Segment_3;
using L3 = K::Line_3;
using R3 = K::Ray_3;
using T3 = K::Triangle_3;
using Box3 = K::Iso_cuboid_3;

constexpr int kCases = 100000;
// Half the size of the pair tables' cube. Single-precision rounding of coordinates this large
// keeps squared distances within the 1e-5 relative + 1e-6 tolerance; it grows with the scale.
constexpr float kPairScale = 2.0f;

struct Rng {
    std::mt19937 gen;
    explicit Rng(unsigned seed) : gen(seed) {}
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(gen); }
    JxVector3 point(float r = 5.0f) { return {uniform(-r, r), uniform(-r, r), uniform(-r, r), 0.0f}; }
    JxVector3 unit() {
        for (;;) {
            const JxVector3 v = point(1.0f);
            const float l = vecLength(v);
            if (l > 0.1f && l <= 1.0f) return vecScale(v, 1.0f / l);
        }
    }
};

P3 ex(const JxVector3& v) { return P3(v.x, v.y, v.z); }
S3 exSeg(const JxLineSegment& s) { return S3(ex(s.p0), ex(s.p1)); }
T3 exTri(const JxTriangle& t) { return T3(ex(t.p0), ex(t.p1), ex(t.p2)); }
// Lines and rays keep their single-precision direction exactly (o + d would be rounded).
L3 exLine(const JxVector3& o, const JxVector3& d) { return L3(ex(o), K::Vector_3(d.x, d.y, d.z)); }
R3 exRay(const JxVector3& o, const JxVector3& d) { return R3(ex(o), K::Vector_3(d.x, d.y, d.z)); }
double dbl(const K::FT& x) { return CGAL::to_double(x); }

// Squared distance agreement: 1e-5 relative plus 1e-6 absolute.
bool near(double got, double want) {
    return std::fabs(got - want) <= 1e-5 * std::fabs(want) + 1e-6;
}

// The coordinates of a failing case, to rebuild it.
std::string show(const JxVector3& v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.9g, %.9g, %.9g)", v.x, v.y, v.z);
    return buf;
}
std::string show(const JxTriangle& t) { return show(t.p0) + show(t.p1) + show(t.p2); }
std::string show(const JxLineSegment& s) { return show(s.p0) + show(s.p1); }
std::string show(const JxAABB& b) { return show(b.min) + show(b.max); }

double d2(const JxVector3& a, const JxVector3& b) {
    const double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
    return x * x + y * y + z * z;
}

JxVector3 along(const JxVector3& o, const JxVector3& u, float t) { return vecAdd(o, vecScale(u, t)); }

// Exact squared distance of a segment and a triangle: 0 when they meet, else the nearest of
// the end points against the triangle and the segment against the edges.
double exactSegTri(const S3& s, const T3& t) {
    if (CGAL::do_intersect(s, t)) return 0.0;
    K::FT best = CGAL::squared_distance(s.source(), t);
    best = std::min(best, CGAL::squared_distance(s.target(), t));
    for (int i = 0; i < 3; ++i) best = std::min(best, CGAL::squared_distance(s, S3(t.vertex(i), t.vertex(i + 1))));
    return dbl(best);
}

// 1 - cos^2 of two unit directions: the kernels' parallel measure.
float parallelMeasure(const JxVector3& u, const JxVector3& v) {
    const float c = vecDot(u, v);
    return 1.0f - c * c;
}

// [SECTION] Points against lines, rays and segments

TEST(CollisionOracle, PointKernels) {
    Rng rng(11);
    for (int i = 0; i < kCases; ++i) {
        const JxVector3 o = rng.point(), u = rng.unit(), q = rng.point();
        float t;
        const float dl = distSqLinePoint(JxLine{o, u}, q, &t);
        ASSERT_TRUE(near(dl, dbl(CGAL::squared_distance(ex(q), exLine(o, u))))) << i;
        ASSERT_TRUE(near(d2(along(o, u, t), q), dl)) << i;
        const float dr = distSqRayPoint(JxRay{o, u}, q, &t);
        ASSERT_TRUE(near(dr, dbl(CGAL::squared_distance(ex(q), exRay(o, u))))) << i;
        ASSERT_GE(t, 0.0f);
        ASSERT_TRUE(near(d2(along(o, u, t), q), dr)) << i;
        const JxLineSegment s{o, rng.point()};
        JxVector3 off, c;
        const float ds = closestSegmentPoint(s, q, &off, &c, &t);
        ASSERT_TRUE(near(ds, dbl(CGAL::squared_distance(ex(q), exSeg(s))))) << i;
        ASSERT_TRUE(near(d2(c, q), ds)) << i;
        ASSERT_GE(t, 0.0f);
        ASSERT_LE(t, vecLength(vecSub(s.p1, s.p0)) * (1 + 1e-6f));
    }
}

// [SECTION] Pairs of linear primitives

// One pair kernel against CGAL: the distance, and the distance of the two reported points,
// must match the exact one; inside the parallel band the reported points must still lie on
// their primitives and be no closer than exact.
template <class Kernel, class Exact, class PointA, class PointB>
void checkPairs(unsigned seed, Kernel kernel, Exact exact, PointA pointA, PointB pointB, bool segA, bool segB) {
    Rng rng(seed);
    for (int i = 0; i < kCases; ++i) {
        JxVector3 a = rng.point(kPairScale), b = rng.point(kPairScale);
        JxVector3 a1 = rng.point(kPairScale), b1 = rng.point(kPairScale);
        // Every 50th pair nearly parallel, on either side of the tolerance.
        if (i % 50 == 0) {
            const JxVector3 dir = vecNormalize(vecSub(a1, a));
            const float tilt = (i % 100 == 0) ? 0.03f : 0.034f;  // 1 - cos^2 = 0.0009 / 0.00116
            const JxVector3 side = vecNormalize(vecCross(dir, rng.unit()));
            const JxVector3 dirB = vecNormalize(vecAdd(dir, vecScale(side, tilt)));
            b1 = vecAdd(b, vecScale(dirB, rng.uniform(0.5f, 3)));
        }
        const JxVector3 u = vecNormalize(vecSub(a1, a)), v = vecNormalize(vecSub(b1, b));
        if (!segA) a1 = vecAdd(a, u);
        if (!segB) b1 = vecAdd(b, v);
        float sA, sB;
        const float got = kernel(a, a1, u, b, b1, v, &sA, &sB);
        const double want = exact(a, a1, u, b, b1, v);
        const JxVector3 pa = pointA(a, a1, u, sA), pb = pointB(b, b1, v, sB);
        if (parallelMeasure(u, v) <= 0.0011f) {
            ASSERT_GE(got, want * (1 - 1e-5) - 1e-6) << i;
            ASSERT_TRUE(near(d2(pa, pb), got)) << i;
            continue;
        }
        ASSERT_TRUE(near(got, want)) << i << " got " << got << " want " << want;
        // The closest points: their distance within 1e-4 of the exact one.
        ASSERT_NEAR(std::sqrt(d2(pa, pb)), std::sqrt(want), 1e-4) << i;
    }
}

JxVector3 onLine(const JxVector3& o, const JxVector3&, const JxVector3& u, float t) { return along(o, u, t); }
JxVector3 onSeg(const JxVector3& o, const JxVector3& o1, const JxVector3&, float t) {
    return along(o, vecNormalize(vecSub(o1, o)), t);
}

TEST(CollisionOracle, LinePairs) {
    checkPairs(
        21,
        [](auto a, auto, auto u, auto b, auto, auto v, float* s, float* t) { return distSqLineLine({a, u}, {b, v}, s, t); },
        [](auto a, auto, auto u, auto b, auto, auto v) { return dbl(CGAL::squared_distance(exLine(a, u), exLine(b, v))); },
        onLine, onLine, false, false);
    checkPairs(
        22,
        [](auto a, auto, auto u, auto b, auto, auto v, float* s, float* t) { return distSqRayLine({a, u}, {b, v}, s, t); },
        [](auto a, auto, auto u, auto b, auto, auto v) { return dbl(CGAL::squared_distance(exRay(a, u), exLine(b, v))); },
        onLine, onLine, false, false);
}

TEST(CollisionOracle, RayPairs) {
    checkPairs(
        23,
        [](auto a, auto, auto u, auto b, auto, auto v, float* s, float* t) { return distSqRayRay({a, u}, {b, v}, s, t); },
        [](auto a, auto, auto u, auto b, auto, auto v) { return dbl(CGAL::squared_distance(exRay(a, u), exRay(b, v))); },
        onLine, onLine, false, false);
    checkPairs(
        24,
        [](auto a, auto, auto u, auto b, auto b1, auto, float* s, float* t) {
            return distSqRaySegment({a, u}, {b, b1}, s, t);
        },
        [](auto a, auto, auto u, auto b, auto b1, auto) { return dbl(CGAL::squared_distance(exRay(a, u), S3(ex(b), ex(b1)))); },
        onLine, onSeg, false, true);
}

TEST(CollisionOracle, SegmentPairs) {
    checkPairs(
        25,
        [](auto a, auto a1, auto, auto b, auto, auto v, float* s, float* t) {
            return distSqSegmentLine({a, a1}, {b, v}, s, t);
        },
        [](auto a, auto a1, auto, auto b, auto, auto v) { return dbl(CGAL::squared_distance(S3(ex(a), ex(a1)), exLine(b, v))); },
        onSeg, onLine, true, false);
    checkPairs(
        26,
        [](auto a, auto a1, auto, auto b, auto b1, auto, float* s, float* t) {
            return distSqSegmentSegment({a, a1}, {b, b1}, s, t);
        },
        [](auto a, auto a1, auto, auto b, auto b1, auto) {
            return dbl(CGAL::squared_distance(S3(ex(a), ex(a1)), S3(ex(b), ex(b1))));
        },
        onSeg, onSeg, true, true);
}

// [SECTION] Triangles

float shortestEdge(const JxTriangle& t) {
    return std::sqrt(std::min({vecDot(vecSub(t.p1, t.p0), vecSub(t.p1, t.p0)), vecDot(vecSub(t.p2, t.p1), vecSub(t.p2, t.p1)),
                               vecDot(vecSub(t.p0, t.p2), vecSub(t.p0, t.p2))}));
}

// The segment within the kernels' parallel tolerance of one of the triangle's edges.
bool nearlyParallelToAnEdge(const JxLineSegment& s, const JxTriangle& t) {
    const JxVector3 u = vecNormalize(vecSub(s.p1, s.p0));
    for (const JxLineSegment& e : {JxLineSegment{t.p0, t.p1}, JxLineSegment{t.p1, t.p2}, JxLineSegment{t.p2, t.p0}}) {
        if (parallelMeasure(u, vecNormalize(vecSub(e.p1, e.p0))) <= 0.0011f) return true;
    }
    return false;
}

JxTriangle randomTriangle(Rng& rng, float r = 3.0f) {
    const JxVector3 c = rng.point(2.0f);
    return {vecAdd(c, rng.point(r)), vecAdd(c, rng.point(r)), vecAdd(c, rng.point(r))};
}

TEST(CollisionOracle, TrianglePointAndSegment) {
    Rng rng(31);
    for (int i = 0; i < kCases; ++i) {
        const JxTriangle tri = randomTriangle(rng);
        const T3 et = exTri(tri);
        const JxVector3 q = rng.point();
        ASSERT_TRUE(near(distSqTrianglePoint(tri, q), dbl(CGAL::squared_distance(ex(q), et)))) << i;
        JxContact rec;
        contactTrianglePoint(tri, q, &rec);
        ASSERT_TRUE(near(d2(rec.point, q), dbl(CGAL::squared_distance(ex(q), et)))) << i;
        ASSERT_TRUE(near(dbl(CGAL::squared_distance(ex(rec.point), et)), 0.0)) << i;

        const JxLineSegment s{rng.point(), rng.point()};
        float t;
        const float got = distSqTriangleSegment(tri, s, &t);
        const double want = exactSegTri(exSeg(s), et);
        const double slack = 0.01 / shortestEdge(tri);
        if (nearlyParallelToAnEdge(s, tri)) {
            // The parallel tolerance of the segment-edge kernel gives an upper bound.
            ASSERT_GE(got, want * (1 - 1e-5) - 1e-6) << i;
            continue;
        }
        if (got == 0.0f && want > 0.0) {
            // A crossing within the edge test's slack counts as touching.
            ASSERT_LE(want, slack * slack * 1.01) << i;
            continue;
        }
        ASSERT_TRUE(near(got, want)) << i << " got " << got << " want " << want << " " << show(tri) << show(s);
        const JxVector3 at = along(s.p0, vecNormalize(vecSub(s.p1, s.p0)), t);
        ASSERT_TRUE(near(dbl(CGAL::squared_distance(ex(at), et)), want)) << i;
    }
}

TEST(CollisionOracle, ClosestPointsOfTriangles) {
    Rng rng(32);
    for (int i = 0; i < kCases; ++i) {
        const JxTriangle a = randomTriangle(rng, 2.0f), b = randomTriangle(rng, 2.0f);
        const T3 ea = exTri(a), eb = exTri(b);
        // Triangles cutting through each other are outside the routine's reach.
        if (CGAL::do_intersect(ea, eb)) continue;
        JxContact ra, rb;
        closestTriangleTriangle(a, b, &ra, &rb);
        const double want = dbl(CGAL::squared_distance(ea, eb));
        if (nearlyParallelToAnEdge({a.p0, a.p1}, b) || nearlyParallelToAnEdge({a.p1, a.p2}, b) ||
            nearlyParallelToAnEdge({a.p2, a.p0}, b)) {
            ASSERT_GE(double(ra.separation) * ra.separation, want * (1 - 1e-5) - 1e-6) << i;
            continue;
        }
        ASSERT_TRUE(near(double(ra.separation) * ra.separation, want))
            << i << " got " << ra.separation << " want " << want << " " << show(a) << show(b);
        ASSERT_TRUE(near(d2(ra.point, rb.point), want)) << i;
        ASSERT_LT(dbl(CGAL::squared_distance(ex(ra.point), ea)), 1e-8) << i;
        ASSERT_LT(dbl(CGAL::squared_distance(ex(rb.point), eb)), 1e-8) << i;
    }
}

// Triangle pairs built to reach the rare edge pairs: parallel edges (a translated copy, the
// copy turned over, an edge of one laid along an edge of the other), edges shorter than
// kJxEpsilon (two or three coincident corners) and coplanar pairs facing either way. The
// reported distance must match the exact one (no closer than exact where a pair falls within
// the parallel tolerance without being parallel), and the points must lie on their triangles.
TEST(CollisionOracle, ClosestPointsOfTrianglesWithParallelAndDegenerateEdges) {
    Rng rng(35);
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        const JxTriangle a = randomTriangle(rng, 2.0f);
        const JxVector3 off = rng.point(3.0f);
        JxTriangle b;
        bool exactlyParallel = true;
        switch (i % 6) {
        case 0: b = {vecAdd(a.p0, off), vecAdd(a.p1, off), vecAdd(a.p2, off)}; break;
        case 1: b = {vecAdd(a.p2, off), vecAdd(a.p1, off), vecAdd(a.p0, off)}; break;
        case 2: {
            // Coplanar with A, shifted within its plane.
            const JxVector3 n = vecNormalize(vecCross(vecSub(a.p1, a.p0), vecSub(a.p2, a.p0)));
            const JxVector3 inPlane = vecSub(off, vecScale(n, vecDot(n, off)));
            b = {vecAdd(a.p0, inPlane), vecAdd(a.p2, inPlane), vecAdd(a.p1, inPlane)};
            break;
        }
        case 3: {
            // B's edge 1 along A's edge 0, B elsewhere.
            const JxVector3 d = vecSub(a.p1, a.p0);
            const JxVector3 s = vecAdd(a.p0, off);
            b = {rng.point(3.0f), s, vecAdd(s, vecScale(d, rng.uniform(-1.5f, 1.5f)))};
            break;
        }
        case 4: {
            // Two coincident corners: edge 0 of B is a point.
            const JxVector3 p = vecAdd(a.p0, off);
            b = {p, p, rng.point(3.0f)};
            exactlyParallel = false;
            break;
        }
        default: {
            // B collapsed to one point, A's edge 2 a point as well.
            const JxVector3 p = rng.point(3.0f);
            b = {p, p, p};
            exactlyParallel = false;
            break;
        }
        }
        JxTriangle ta = a;
        if (i % 6 == 5) ta.p2 = ta.p0;
        const T3 ea = exTri(ta), eb = exTri(b);
        if (CGAL::do_intersect(ea, eb)) continue;
        JxContact ra, rb;
        closestTriangleTriangle(ta, b, &ra, &rb);
        const double want = dbl(CGAL::squared_distance(ea, eb));
        const double got = double(ra.separation) * ra.separation;
        ASSERT_TRUE(near(d2(ra.point, rb.point), got)) << i;
        ASSERT_LT(dbl(CGAL::squared_distance(ex(ra.point), ea)), 1e-8) << i << " " << show(ta) << show(b);
        ASSERT_LT(dbl(CGAL::squared_distance(ex(rb.point), eb)), 1e-8) << i << " " << show(ta) << show(b);
        // A pair within the parallel tolerance that is not one of the built twins (edge i of A
        // and edge twin[i] of B, parallel up to the rounding of the translation) only bounds the
        // distance from above.
        static constexpr int kTwins[4][3] = {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}, {1, -1, -1}};
        const JxLineSegment edgesA[3] = {{ta.p0, ta.p1}, {ta.p1, ta.p2}, {ta.p2, ta.p0}};
        const JxLineSegment edgesB[3] = {{b.p0, b.p1}, {b.p1, b.p2}, {b.p2, b.p0}};
        bool looselyParallel = false;
        for (int ia = 0; ia < 3; ++ia) {
            for (int ib = 0; ib < 3; ++ib) {
                if (exactlyParallel && kTwins[i % 6][ia] == ib) continue;
                const JxVector3 u = vecSub(edgesA[ia].p1, edgesA[ia].p0), v = vecSub(edgesB[ib].p1, edgesB[ib].p0);
                if (vecDot(u, u) < kJxEpsilon || vecDot(v, v) < kJxEpsilon) continue;
                looselyParallel |= parallelMeasure(vecNormalize(u), vecNormalize(v)) <= 0.0011f;
            }
        }
        if (looselyParallel) {
            ASSERT_GE(got, want * (1 - 1e-5) - 1e-6) << i;
            continue;
        }
        ASSERT_NEAR(std::sqrt(got), std::sqrt(want), 2e-5) << i << " " << show(ta) << show(b);
        ++compared;
    }
    EXPECT_GT(compared, 10000);
}

// Mismatches of a boolean test are allowed only within `band` of touching.
TEST(CollisionOracle, TriangleBooleans) {
    Rng rng(33);
    for (int i = 0; i < kCases; ++i) {
        const JxTriangle a = randomTriangle(rng, 2.0f), b = randomTriangle(rng, 2.0f);
        const T3 ea = exTri(a), eb = exTri(b);
        const double slack = std::max(0.0317, 0.0101 / std::min(shortestEdge(a), shortestEdge(b)));
        const bool want = CGAL::do_intersect(ea, eb);
        if (isHitTriangleTriangle(a, b) != want) {
            ASSERT_LE(dbl(CGAL::squared_distance(ea, eb)), slack * slack) << i << " want " << want;
        }
        const JxLineSegment s{rng.point(), rng.point()};
        const S3 es = exSeg(s);
        const bool wantS = CGAL::do_intersect(es, ea);
        if (isHitTriangleSegment(a, s) != wantS) {
            const double band = 0.0101 / shortestEdge(a);
            ASSERT_LE(exactSegTri(es, ea), std::max(band * band, 1e-8)) << i << " want " << wantS;
        }
    }
}

// [SECTION] Boxes

JxAABB randomBox(Rng& rng) {
    const JxVector3 c = rng.point(3.0f), e = {rng.uniform(0.1f, 2), rng.uniform(0.1f, 2), rng.uniform(0.1f, 2), 0};
    return {vecSub(c, e), vecAdd(c, e)};
}

Box3 exBox(const JxAABB& b, double grow) {
    return Box3(P3(b.min.x - grow, b.min.y - grow, b.min.z - grow), P3(b.max.x + grow, b.max.y + grow, b.max.z + grow));
}

TEST(CollisionOracle, BoxBooleans) {
    Rng rng(41);
    for (int i = 0; i < kCases; ++i) {
        const JxAABB box = randomBox(rng);
        // Segment: the 0.001 parallel tolerance leaves near-parallel segments out.
        const JxLineSegment s{rng.point(), rng.point()};
        const JxVector3 u = vecNormalize(vecSub(s.p1, s.p0));
        const bool nearlyParallel = std::min({std::fabs(u.x), std::fabs(u.y), std::fabs(u.z)}) < 0.0011f;
        float d;
        const bool gotS = intersectAABBSegment(box, s, &d);
        if (!nearlyParallel && gotS != CGAL::do_intersect(exSeg(s), exBox(box, 0))) {
            ASSERT_NE(CGAL::do_intersect(exSeg(s), exBox(box, 1e-4)), CGAL::do_intersect(exSeg(s), exBox(box, -1e-4))) << i;
        }
        if (gotS && !nearlyParallel) {
            // The entry point lies on the box (or p0 inside it).
            const JxVector3 entry = along(s.p0, u, std::max(d, 0.0f));
            ASSERT_TRUE(CGAL::do_intersect(exBox(box, 1e-4), ex(entry)) || d < 0) << i;
        }
        // Triangle against box.
        const JxTriangle t = randomTriangle(rng, 2.0f);
        if (isHitTriangleAABB(t, box) != CGAL::do_intersect(exTri(t), exBox(box, 0))) {
            ASSERT_NE(CGAL::do_intersect(exTri(t), exBox(box, 1e-4)), CGAL::do_intersect(exTri(t), exBox(box, -1e-4))) << i;
        }
    }
}

TEST(CollisionOracle, SegmentBoxDistances) {
    Rng rng(42);
    for (int i = 0; i < kCases; ++i) {
        const JxAABB box = randomBox(rng);
        const JxLineSegment s{rng.point(), rng.point()};
        const JxVector3 u = vecNormalize(vecSub(s.p1, s.p0));
        if (std::min({std::fabs(u.x), std::fabs(u.y), std::fabs(u.z)}) < 0.0011f) continue;
        // Nearly along an axis: within the parallel tolerance of four box edges.
        const bool alongAxis = std::max({std::fabs(u.x), std::fabs(u.y), std::fabs(u.z)}) >= std::sqrt(1 - 0.0011f);
        float t;
        const float got = distSqAABBSegment(box, s, &t);
        // Exact: 0 when they meet, else the nearer of the end points and the twelve edges.
        const Box3 eb = exBox(box, 0);
        double want = 0.0;
        if (!CGAL::do_intersect(exSeg(s), eb)) {
            // An end point's nearest box point is its clamp, exact in single precision.
            JxVector3 c0, c1;
            closestAABBPoint(box, s.p0, &c0);
            closestAABBPoint(box, s.p1, &c1);
            K::FT best = std::min(CGAL::squared_distance(ex(s.p0), ex(c0)), CGAL::squared_distance(ex(s.p1), ex(c1)));
            uint8_t flags[12];
            aabbEdgeMaskOfFaces(0, flags);
            for (int k = 0; k < 12; ++k) {
                JxLineSegment edge;
                getAABBEdge(box, &edge, flags, k);
                best = std::min(best, CGAL::squared_distance(exSeg(s), exSeg(edge)));
            }
            want = dbl(best);
        }
        if (alongAxis) {
            ASSERT_GE(got, want * (1 - 1e-5) - 1e-6) << i;
            continue;
        }
        ASSERT_TRUE(near(got, want)) << i << " got " << got << " want " << want << " " << show(box) << show(s);
        if (want > 0) {
            JxVector3 c;
            ASSERT_TRUE(near(closestAABBPoint(box, along(s.p0, u, t), &c), want)) << i;
        }
    }
}

// An oriented box as five exact tetrahedra (corner c: bit 0 +x, bit 1 +y, bit 2 +z).
std::vector<K::Tetrahedron_3> exObb(const JxOBB& b, double grow) {
    P3 c[8];
    for (int i = 0; i < 8; ++i) {
        double p[3];
        for (int k = 0; k < 3; ++k) {
            double v = b.frame.m[3][k];
            for (int a = 0; a < 3; ++a) {
                const double e = (&b.extent.x)[a] + grow;
                v += ((i >> a) & 1 ? e : -e) * b.frame.m[a][k];
            }
            p[k] = v;
        }
        c[i] = P3(p[0], p[1], p[2]);
    }
    return {K::Tetrahedron_3(c[1], c[2], c[4], c[7]), K::Tetrahedron_3(c[0], c[1], c[2], c[4]),
            K::Tetrahedron_3(c[3], c[1], c[2], c[7]), K::Tetrahedron_3(c[5], c[1], c[4], c[7]),
            K::Tetrahedron_3(c[6], c[2], c[4], c[7])};
}

bool exObbHit(const JxOBB& a, const JxOBB& b, double grow) {
    const auto ta = exObb(a, grow), tb = exObb(b, grow);
    for (const auto& x : ta) {
        for (const auto& y : tb) {
            if (CGAL::do_intersect(x, y)) return true;
        }
    }
    return false;
}

JxOBB randomObb(Rng& rng) {
    const JxVector3 x = rng.unit();
    const JxVector3 y = vecNormalize(vecCross(x, rng.unit()));
    const JxVector3 z = vecCross(x, y);
    const JxVector3 c = rng.point(2.0f);
    JxOBB b{};
    b.frame = JxMatrix44{{{x.x, x.y, x.z, 0}, {y.x, y.y, y.z, 0}, {z.x, z.y, z.z, 0}, {c.x, c.y, c.z, 1}}};
    b.extent = {rng.uniform(0.1f, 1.5f), rng.uniform(0.1f, 1.5f), rng.uniform(0.1f, 1.5f), 0};
    return b;
}

TEST(CollisionOracle, OrientedBoxPairs) {
    Rng rng(43);
    for (int i = 0; i < kCases; ++i) {
        const JxOBB a = randomObb(rng), b = randomObb(rng);
        const bool got = testOBBOBB(a, b, nullptr, nullptr, true, false);
        // Farther apart than their bounding spheres: no exact test needed.
        const float ra = vecLength(a.extent), rb = vecLength(b.extent);
        const JxVector3 d = vecSub(JxVector3{a.frame.m[3][0], a.frame.m[3][1], a.frame.m[3][2], 0},
                                   JxVector3{b.frame.m[3][0], b.frame.m[3][1], b.frame.m[3][2], 0});
        if (vecLength(d) > ra + rb + 0.01f) {
            ASSERT_FALSE(got) << i;
            continue;
        }
        if (got != exObbHit(a, b, 0)) {
            ASSERT_NE(exObbHit(a, b, 1e-4), exObbHit(a, b, -1e-4)) << i;
        }
    }
}

// [SECTION] Clipped polygon areas

double area2(const std::vector<K::Point_2>& p) {
    K::FT s = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        s += a.x() * b.y() - a.y() * b.x();
    }
    return std::fabs(dbl(s)) * 0.5;
}

TEST(CollisionOracle, ClippedPolygonAreas) {
    Rng rng(51);
    using P2 = K::Point_2;
    for (int i = 0; i < kCases; ++i) {
        // A triangle in the plane z = 0 clipped by a vertical plane n.x + d >= 0.
        JxVector3 v[3];
        for (auto& p : v) p = {rng.uniform(-3, 3), rng.uniform(-3, 3), 0, 0};
        const float ang = rng.uniform(0, 6.2831853f);
        const JxPlane plane{std::cos(ang), std::sin(ang), 0, rng.uniform(-2, 2)};
        JxVector3 out[4];
        float values[4];
        int n = 0;
        clipPolygonByPlane(plane, v, 3, out, values, &n);
        double got = 0;
        for (int k = 0; k < n; ++k) {
            const JxVector3& a = out[k];
            const JxVector3& b = out[(k + 1) % n];
            got += double(a.x) * b.y - double(a.y) * b.x;
        }
        got = std::fabs(got) * 0.5;
        // Exact: the triangle cut by a large triangle covering the kept half-plane near it.
        const double nx = plane.x, ny = plane.y, d = plane.d;
        const P2 foot(-nx * d, -ny * d);
        const K::Vector_2 along2(-ny, nx), inward(nx, ny);
        const K::Triangle_2 half(foot + along2 * 100, foot - along2 * 100, foot + inward * 200);
        const K::Triangle_2 tri(P2(v[0].x, v[0].y), P2(v[1].x, v[1].y), P2(v[2].x, v[2].y));
        double want = 0;
        if (auto r = CGAL::intersection(tri, half)) {
            if (const auto* t = boost::get<K::Triangle_2>(&*r)) {
                want = area2({t->vertex(0), t->vertex(1), t->vertex(2)});
            } else if (const auto* poly = boost::get<std::vector<P2>>(&*r)) {
                want = area2(*poly);
            }
        }
        ASSERT_NEAR(got, want, 1e-4 * (1 + want)) << i;
    }
}

}  // namespace collision_oracle_test

#else

TEST(CollisionOracle, NeedsCgal) {
    GTEST_SKIP() << "CGAL is not installed: the exact oracle is not built";
}

#endif
