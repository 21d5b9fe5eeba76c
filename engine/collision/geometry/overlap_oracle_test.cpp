// The overlap booleans against CGAL's exact kernel on random tables of 100,000 pairs each:
// segment-triangle, triangle-triangle, triangle-box, sphere-box, segment-box and oriented
// box-oriented box. Where our answer and the exact one differ, the pair must lie within 1e-4 of
// touching: moving the first shape by 1e-4 along one of 26 directions changes the exact answer.
//
// Every CGAL include of the collision tests that check overlaps is in this file; without CGAL
// (JX_HAVE_CGAL unset) it compiles to nothing.
#ifdef JX_HAVE_CGAL
#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_rational.h>
#include <CGAL/Interval_nt.h>
#include <CGAL/intersections.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/collision/geometry/box_hit.h"
#include "engine/collision/geometry/overlap_hit.h"
#include "engine/collision/geometry/triangle_hit.h"
#include "engine/core/matrix44.h"

namespace {

using K = CGAL::Exact_predicates_exact_constructions_kernel;
using Point = K::Point_3;
using Vector = K::Vector_3;
using FT = K::FT;

constexpr int kCases = 100000;
constexpr double kBand = 1e-4;

Point ex(const JxVector3& v) {
    return Point(double(v.x), double(v.y), double(v.z));
}

// The 26 directions of the band test, 1e-4 long.
const std::vector<Vector>& bandOffsets() {
    static const std::vector<Vector> offsets = [] {
        std::vector<Vector> out;
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                for (int k = -1; k <= 1; ++k) {
                    if (!i && !j && !k) continue;
                    const double n = std::sqrt(double(i * i + j * j + k * k));
                    out.emplace_back(kBand * i / n, kBand * j / n, kBand * k / n);
                }
        return out;
    }();
    return offsets;
}

// Runs a table: `make(i)` builds case i, `ours()` and `exact(offset)` answer it (the exact one
// with the first shape moved by the offset). A hit of ours that the exact kernel calls a miss may
// also lie within the test's own documented slack (`withinSlack`, when given). Counts hits and
// the disagreements near touching.
struct OverlapTally {
    int hits = 0;
    int misses = 0;
    int disagreementsInBand = 0;
    int hitsWithinSlack = 0;
    int disagreementsOutside = 0;
};

OverlapTally runTable(const std::function<void(int)>& make, const std::function<bool()>& ours,
               const std::function<bool(const Vector&)>& exact, const char* what,
               const std::function<bool()>& withinSlack = nullptr,
               const std::function<std::string()>& describe = [] { return std::string(); }) {
    OverlapTally t;
    const Vector none(0, 0, 0);
    for (int i = 0; i < kCases; ++i) {
        make(i);
        const bool truth = exact(none);
        (truth ? t.hits : t.misses)++;
        if (ours() == truth) continue;
        bool inBand = false;
        for (const Vector& offset : bandOffsets())
            if (exact(offset) != truth) {
                inBand = true;
                break;
            }
        if (inBand) {
            ++t.disagreementsInBand;
        } else if (!truth && withinSlack && withinSlack()) {
            ++t.hitsWithinSlack;
        } else {
            ++t.disagreementsOutside;
            if (t.disagreementsOutside <= 5) ADD_FAILURE() << what << ": case " << i << " answers " << !truth << describe();
        }
    }
    EXPECT_EQ(t.disagreementsOutside, 0) << what;
    // Each table holds plenty of both answers.
    EXPECT_GT(t.hits, kCases / 10) << what;
    EXPECT_GT(t.misses, kCases / 10) << what;
    return t;
}

struct Random {
    std::mt19937 rng;
    explicit Random(uint32_t seed) : rng(seed) {}
    float operator()(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    JxVector3 point(float range) { return vec3((*this)(-range, range), (*this)(-range, range), (*this)(-range, range)); }
};

K::Triangle_3 exTriangle(const JxTriangle& t, const Vector& offset = Vector(0, 0, 0)) {
    return K::Triangle_3(ex(t.p0) + offset, ex(t.p1) + offset, ex(t.p2) + offset);
}

K::Iso_cuboid_3 exBox(const JxAABB& b) {
    return K::Iso_cuboid_3(ex(b.min), ex(b.max));
}

JxAABB randomBox(Random& r) {
    const JxVector3 c = r.point(1.0f), h = vec3(r(0.05f, 0.8f), r(0.05f, 0.8f), r(0.05f, 0.8f));
    return {vecSub(c, h), vecAdd(c, h)};
}

// [SECTION] Triangles

// The triangle tests count a point as inside when ((a - x) x (b - a)).n >= -0.01 for every edge
// a-b (n the unit normal), and a segment within a squared distance of 0.001 of an edge as
// meeting it. So a point of the plane passes when it lies in the triangle grown by moving each
// edge out by 0.01 / |b - a|; the grown triangle reaches farthest at its corners, where two
// edges moved out by s1 and s2 and meeting at the angle t cross sqrt(s1^2 + s2^2 + 2 s1 s2 cos t)
// / sin t from the old corner. `slackOf` is the larger of that reach and the 0.0316 of the
// edge distance (plus the band).
double slackOf(const JxTriangle& t) {
    const JxVector3 p[3] = {t.p0, t.p1, t.p2};
    double shift[3];  // edge i runs from p[i] to p[i + 1]
    for (int i = 0; i < 3; ++i) shift[i] = 0.01 / double(vecLength(vecSub(p[(i + 1) % 3], p[i])));
    double reach = std::sqrt(0.001);
    for (int i = 0; i < 3; ++i) {
        // Corner i joins edge i - 1 and edge i.
        const JxVector3 u = vecNormalize(vecSub(p[(i + 1) % 3], p[i])), v = vecNormalize(vecSub(p[(i + 2) % 3], p[i]));
        const double c = std::clamp(double(vecDot(u, v)), -1.0, 1.0), sine = std::sqrt(1.0 - c * c);
        const double s1 = shift[i], s2 = shift[(i + 2) % 3];
        reach = std::max(reach, std::sqrt(s1 * s1 + s2 * s2 + 2 * s1 * s2 * c) / std::max(sine, 1e-9));
    }
    return reach + kBand;
}

// Exact squared distance of a segment and a triangle that do not meet: the nearer of the end
// points' distances to the triangle and the segment's distances to the three edges.
FT exactDistSq(const K::Triangle_3& t, const K::Segment_3& s) {
    FT best = CGAL::squared_distance(s.source(), t);
    const auto keep = [&](const FT& d) { if (d < best) best = d; };
    keep(CGAL::squared_distance(s.target(), t));
    for (int i = 0; i < 3; ++i) keep(CGAL::squared_distance(s, K::Segment_3(t.vertex(i), t.vertex((i + 1) % 3))));
    return best;
}

FT exactDistSq(const K::Triangle_3& a, const K::Triangle_3& b) {
    FT best = exactDistSq(a, K::Segment_3(b.vertex(0), b.vertex(1)));
    const auto keep = [&](const FT& d) { if (d < best) best = d; };
    keep(exactDistSq(a, K::Segment_3(b.vertex(1), b.vertex(2))));
    keep(exactDistSq(a, K::Segment_3(b.vertex(2), b.vertex(0))));
    for (int i = 0; i < 3; ++i) keep(exactDistSq(b, K::Segment_3(a.vertex(i), a.vertex((i + 1) % 3))));
    return best;
}

// Half the segments pass close by a point of the triangle, so that crossings near its edges
// and corners are common.
JxLineSegment segmentNear(Random& r, const JxTriangle& t, int i) {
    if (i % 2) return {r.point(1.5f), r.point(1.5f)};
    float a = r(0, 1.2f), b = r(0, 1.2f);
    if (a + b > 1.2f) a = 1.2f - a, b = 1.2f - b;
    const JxVector3 p = vecAdd(t.p0, vecAdd(vecScale(vecSub(t.p1, t.p0), a), vecScale(vecSub(t.p2, t.p0), b)));
    const JxVector3 d = vecScale(r.point(1), 0.8f);
    return {vecSub(p, d), vecAdd(p, vecScale(d, r(0.2f, 1.5f)))};
}

TEST(OverlapOracle, SegmentTriangleEqualsTheExactAnswer) {
    Random r(101);
    JxTriangle t;
    JxLineSegment s;
    const OverlapTally tally = runTable([&](int i) {
        t = {r.point(1), r.point(1), r.point(1)};
        s = segmentNear(r, t, i);
    }, [&] { return isHitTriangleSegment(t, s); },
       [&](const Vector& o) { return CGAL::do_intersect(exTriangle(t), K::Segment_3(ex(s.p0) + o, ex(s.p1) + o)); },
       "segment-triangle", [&] {
           const double d2 = CGAL::to_double(exactDistSq(exTriangle(t), K::Segment_3(ex(s.p0), ex(s.p1))));
           return std::sqrt(d2) <= slackOf(t);
       }, [&] {
           std::ostringstream o;
           o.precision(9);
           o << " triangle " << t.p0.x << "," << t.p0.y << "," << t.p0.z << " " << t.p1.x << "," << t.p1.y << "," << t.p1.z << " " << t.p2.x << "," << t.p2.y << "," << t.p2.z
             << " segment " << s.p0.x << "," << s.p0.y << "," << s.p0.z << " " << s.p1.x << "," << s.p1.y << "," << s.p1.z
             << " dist " << std::sqrt(CGAL::to_double(exactDistSq(exTriangle(t), K::Segment_3(ex(s.p0), ex(s.p1))))) << " slack " << slackOf(t);
           return o.str();
       });
    RecordProperty("hitsWithinSlack", tally.hitsWithinSlack);
}

TEST(OverlapOracle, TriangleTriangleEqualsTheExactAnswer) {
    Random r(202);
    JxTriangle a, b;
    const OverlapTally tally = runTable([&](int) {
        a = {r.point(1), r.point(1), r.point(1)};
        b = {r.point(1), r.point(1), r.point(1)};
    }, [&] { return isHitTriangleTriangle(a, b); },
       [&](const Vector& o) { return CGAL::do_intersect(exTriangle(a, o), exTriangle(b)); }, "triangle-triangle",
       [&] {
           const double d2 = CGAL::to_double(exactDistSq(exTriangle(a), exTriangle(b)));
           return std::sqrt(d2) <= std::max(slackOf(a), slackOf(b));
       });
    RecordProperty("hitsWithinSlack", tally.hitsWithinSlack);
}

TEST(OverlapOracle, TriangleBoxEqualsTheExactAnswer) {
    Random r(303);
    JxTriangle t;
    JxAABB box;
    runTable([&](int) {
        box = randomBox(r);
        t = {r.point(1.5f), r.point(1.5f), r.point(1.5f)};
    }, [&] { return isHitTriangleAABB(t, box); },
       [&](const Vector& o) { return CGAL::do_intersect(exTriangle(t, o), exBox(box)); }, "triangle-box");
}

// [SECTION] Boxes

TEST(OverlapOracle, SphereBoxEqualsTheExactAnswer) {
    Random r(404);
    JxSphere sphere;
    JxAABB box;
    runTable([&](int) {
        box = randomBox(r);
        const JxVector3 c = r.point(1.8f);
        sphere = {c.x, c.y, c.z, r(0.02f, 0.9f)};
    }, [&] { return isHitAABBSphere(box, sphere); },
       [&](const Vector& o) {
           const FT rr = FT(double(sphere.r)) * FT(double(sphere.r));
           return CGAL::do_intersect(K::Sphere_3(Point(sphere.x, sphere.y, sphere.z) + o, rr), exBox(box));
       }, "sphere-box");
}

TEST(OverlapOracle, SegmentBoxEqualsTheExactAnswer) {
    Random r(505);
    JxLineSegment s;
    JxAABB box;
    runTable([&](int) {
        box = randomBox(r);
        s = {r.point(2), r.point(2)};
    }, [&] { return isHitAABBSegment(box, s); },
       [&](const Vector& o) { return CGAL::do_intersect(K::Segment_3(ex(s.p0) + o, ex(s.p1) + o), exBox(box)); },
       "segment-box");
}

// An oriented box as the parallelepiped its frame and extent describe, in the number type NT:
// corner k at centre +- e0 a0 +- e1 a1 +- e2 a2, and its three edge vectors.
template <class NT>
struct BoxIn {
    std::array<std::array<NT, 3>, 8> corners;
    std::array<std::array<NT, 3>, 3> edges;

    BoxIn(const JxOBB& b, const std::array<double, 3>& offset) {
        const float(&m)[4][4] = b.frame.m;
        const double e[3] = {b.extent.x, b.extent.y, b.extent.z};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) edges[i][k] = NT(double(m[i][k])) * NT(e[i]);
        for (int c = 0; c < 8; ++c)
            for (int k = 0; k < 3; ++k) {
                NT v = NT(double(m[3][k])) + NT(offset[k]);
                for (int i = 0; i < 3; ++i) {
                    if ((c >> i) & 1)
                        v = v + edges[i][k];
                    else
                        v = v - edges[i][k];
                }
                corners[c][k] = v;
            }
    }
};

template <class NT>
std::array<NT, 3> crossOf(const std::array<NT, 3>& a, const std::array<NT, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

template <class NT>
NT dotOf(const std::array<NT, 3>& a, const std::array<NT, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Separating-axis test of two parallelepipeds: three face normals of each and the nine cross
// products of their edges; touching counts as meeting. Over intervals the answer may come back
// uncertain; over exact numbers it is certain.
template <class NT>
CGAL::Uncertain<bool> boxesMeetIn(const BoxIn<NT>& a, const BoxIn<NT>& b) {
    std::vector<std::array<NT, 3>> axes;
    for (const BoxIn<NT>* x : {&a, &b})
        for (int i = 0; i < 3; ++i) axes.push_back(crossOf(x->edges[i], x->edges[(i + 1) % 3]));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) axes.push_back(crossOf(a.edges[i], b.edges[j]));
    CGAL::Uncertain<bool> meet = true;
    for (const auto& axis : axes) {
        NT loA = dotOf(a.corners[0], axis), hiA = loA, loB = dotOf(b.corners[0], axis), hiB = loB;
        for (int k = 1; k < 8; ++k) {
            const NT pa = dotOf(a.corners[k], axis), pb = dotOf(b.corners[k], axis);
            loA = CGAL::min(loA, pa);
            hiA = CGAL::max(hiA, pa);
            loB = CGAL::min(loB, pb);
            hiB = CGAL::max(hiB, pb);
        }
        // A zero axis (parallel edges) shows no gap: every projection is 0.
        const CGAL::Uncertain<bool> apart = (hiA < loB) | (hiB < loA);
        if (CGAL::certainly(apart)) return false;
        if (CGAL::possibly(apart)) meet = CGAL::Uncertain<bool>::indeterminate();
    }
    return meet;
}

// CGAL's interval numbers first (under the rounding mode they need), its exact numbers when the
// intervals cannot tell.
bool exactBoxesMeet(const JxOBB& a, const JxOBB& b, const Vector& offset) {
    const std::array<double, 3> o = {CGAL::to_double(offset.x()), CGAL::to_double(offset.y()),
                                     CGAL::to_double(offset.z())};
    {
        CGAL::Protect_FPU_rounding<true> rounding;
        using I = CGAL::Interval_nt<false>;
        const CGAL::Uncertain<bool> quick = boxesMeetIn(BoxIn<I>(a, o), BoxIn<I>(b, {0, 0, 0}));
        if (CGAL::is_certain(quick)) return CGAL::get_certain(quick);
    }
    using E = CGAL::Exact_rational;
    return CGAL::get_certain(boxesMeetIn(BoxIn<E>(a, o), BoxIn<E>(b, {0, 0, 0})));
}

JxOBB randomOBB(Random& r) {
    JxOBB b;
    setRotationXYZ(b.frame, vec3(r(-3.1f, 3.1f), r(-3.1f, 3.1f), r(-3.1f, 3.1f)), r.point(1.2f));
    b.extent = vec3(r(0.05f, 0.7f), r(0.05f, 0.7f), r(0.05f, 0.7f));
    return b;
}

TEST(OverlapOracle, OrientedBoxPairsEqualTheExactAnswer) {
    Random r(606);
    JxOBB a, b;
    runTable([&](int i) {
        a = randomOBB(r);
        b = randomOBB(r);
        // Every eighth pair shares its axes: the parallel edge pairs of the test.
        if (i % 8 == 0) {
            for (int row = 0; row < 3; ++row)
                for (int k = 0; k < 4; ++k) b.frame.m[row][k] = a.frame.m[row][k];
        }
    }, [&] { return isHitOBBOBB(a, b); },
       [&](const Vector& o) { return exactBoxesMeet(a, b, o); }, "OBB-OBB");
}

}  // namespace

#endif  // JX_HAVE_CGAL
