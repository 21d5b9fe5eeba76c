#include "engine/collision/geometry/gjk_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>

#include "engine/collision/geometry/cylinder_hit.h"
#include "engine/collision/geometry/gjk_test_support.h"

namespace {

using jx::test::BoxSupport;
using jx::test::PointSupport;
using jx::test::ScriptedSupport;
using jx::test::SphereSupport;
using jx::test::TestPair;
using jx::test::makeCylinder;
using jx::test::v3;
using Simplex = JxCollisionGjk::Simplex;

float gjkDist(const JxVector3& a, const JxVector3& b) {
    return vecLength(vecSub(a, b));
}

// [SECTION] Independent nearest points, in double precision

namespace gjkref {

struct D3 {
    double x, y, z;
};
D3 d3(const JxVector3& v) {
    return {v.x, v.y, v.z};
}
D3 sub(D3 a, D3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 add(D3 a, D3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
D3 mul(D3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double dot(D3 a, D3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3 cross(D3 a, D3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Squared distance from the origin to the segment a-b.
double segmentDist2(D3 a, D3 b) {
    const D3 e = sub(b, a);
    const double ee = dot(e, e);
    double t = ee > 0 ? -dot(a, e) / ee : 0;
    t = std::clamp(t, 0.0, 1.0);
    const D3 p = add(a, mul(e, t));
    return dot(p, p);
}

// Squared distance from the origin to the triangle a, b, c.
double triangleDist2(D3 a, D3 b, D3 c) {
    double best = std::min({segmentDist2(a, b), segmentDist2(b, c), segmentDist2(c, a)});
    const D3 n = cross(sub(b, a), sub(c, a));
    const double nn = dot(n, n);
    if (nn > 0) {
        const D3 p = mul(n, dot(a, n) / nn);  // foot of the origin on the plane
        const bool inside = dot(cross(sub(b, a), sub(p, a)), n) >= 0 && dot(cross(sub(c, b), sub(p, b)), n) >= 0 &&
                            dot(cross(sub(a, c), sub(p, c)), n) >= 0;
        if (inside) best = std::min(best, dot(p, p));
    }
    return best;
}

}  // namespace gjkref
using namespace gjkref;

// [SECTION] Cylinder support

TEST(GjkSolver, CylinderSupportIsTheFarthestPointOfTheSurface) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-2, 2);
    std::uniform_real_distribution<float> radius(0.05f, 1.5f);
    for (int n = 0; n < 300; ++n) {
        const JxCylinder c = makeCylinder(v3(u(rng), u(rng), u(rng)), v3(u(rng), u(rng), u(rng)), radius(rng));
        const JxVector3 d = v3(u(rng), u(rng), u(rng));
        const JxVector3 s = JxCylinderSupport{c}.support(d);
        // Dense samples of both rims: the farthest point of a cylinder lies on a rim.
        const JxVector3 axis = vecNormalize(vecSub(c.p1, c.p0));
        const JxVector3 e1 = vecNormalize(vecCross(axis, std::fabs(axis.x) < 0.5f ? v3(1, 0, 0) : v3(0, 1, 0)));
        const JxVector3 e2 = vecCross(axis, e1);
        float best = -1e30f;
        for (int k = 0; k < 2048; ++k) {
            const float a = 6.2831853f * k / 2048;
            const JxVector3 off = vecAdd(vecScale(e1, c.radius * std::cos(a)), vecScale(e2, c.radius * std::sin(a)));
            best = std::max({best, vecDot(vecAdd(c.p0, off), d), vecDot(vecAdd(c.p1, off), d)});
        }
        const float scale = vecLength(d) * (4 + c.radius);
        EXPECT_GE(vecDot(s, d), best - 1e-5f * scale) << n;
        EXPECT_LE(vecDot(s, d), best + 1e-5f * scale + vecLength(d) * c.radius * 3e-6f) << n;
        // The support point is on a rim: on an end disc's plane at the radius from the axis.
        const float h = vecDot(vecSub(s, c.p0), axis);
        const float len = vecLength(vecSub(c.p1, c.p0));
        EXPECT_TRUE(std::fabs(h) < 1e-4f || std::fabs(h - len) < 1e-4f) << n;
        EXPECT_NEAR(vecLength(vecSub(vecSub(s, c.p0), vecScale(axis, h))), c.radius, 1e-4f) << n;
    }
}

TEST(GjkSolver, CylinderSupportOnTiesAndAlongTheAxis) {
    const JxCylinder c = makeCylinder(v3(0, 0, 0), v3(0, 2, 0), 0.5f);
    const JxCylinderSupport s{c};
    // Across the axis both ends project equally: the end p1 is taken.
    const JxVector3 across = s.support(v3(1, 0, 0));
    EXPECT_FLOAT_EQ(across.x, 0.5f);
    EXPECT_FLOAT_EQ(across.y, 2.0f);
    // Along the axis the radial part vanishes: the end point itself.
    const JxVector3 down = s.support(v3(0, -3, 0));
    EXPECT_FLOAT_EQ(gjkDist(down, v3(0, 0, 0)), 0.0f);
    // The zero direction (coincident centres) gives p1.
    const JxVector3 none = s.support(v3(0, 0, 0));
    EXPECT_FLOAT_EQ(gjkDist(none, v3(0, 2, 0)), 0.0f);
    // The direction's length does not matter.
    const JxVector3 a = s.support(v3(0.3f, 0.1f, -0.2f));
    const JxVector3 b = s.support(v3(30, 10, -20));
    EXPECT_LT(gjkDist(a, b), 1e-6f);
}

// [SECTION] Offering vertices

TEST(GjkSolver, OfferedVerticesThatRepeatTheSimplexAreRefused) {
    struct Case {
        const char* what;
        int count;  // vertices already in the simplex
        JxVector3 w;
        bool accepted;
    };
    // Simplex vertices: (0,0,0), (1,0,0), (0,1,0).
    const Case cases[] = {
        {"first vertex", 0, v3(0, 0, 0), true},
        {"within 0.001 on every axis", 1, v3(0.001f, -0.001f, 0.0009f), false},
        {"0.0011 off on one axis", 1, v3(0.0011f, 0, 0), true},
        // The distance from the segment, not its square, is held to the tolerance: 0.03 off
        // is a new vertex (a square of 0.0009 under 0.001 once refused it, and ended the
        // search up to 0.03 short on round shapes).
        {"0.0009 from the segment", 2, v3(0.5f, 0.0009f, 0), false},
        {"0.0011 from the segment", 2, v3(0.5f, 0.0011f, 0), true},
        {"0.03 from the segment", 2, v3(0.5f, 0.03f, 0), true},
        {"on the segment's line beyond its end", 2, v3(1.04f, 0, 0), true},
        {"0.0009 off the triangle's plane", 3, v3(5, 5, 0.0009f), false},
        {"0.0011 off the triangle's plane", 3, v3(5, 5, -0.0011f), true},
    };
    const JxVector3 start[3] = {v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)};
    for (const Case& c : cases) {
        Simplex s;
        for (int i = 0; i < c.count; ++i) ASSERT_TRUE(s.addPoint(start[i], start[i], v3(0, 0, 0)));
        s.changed = false;
        const JxVector3 p = v3(7, 8, 9);
        const JxVector3 q = v3(-1, -2, -3);
        EXPECT_EQ(s.addPoint(c.w, p, q), c.accepted) << c.what;
        // The offer is remembered and marks the simplex changed either way.
        EXPECT_EQ(s.last.x, c.w.x) << c.what;
        EXPECT_EQ(s.last.z, c.w.z) << c.what;
        EXPECT_TRUE(s.changed) << c.what;
        EXPECT_EQ(s.count, static_cast<uint32_t>(c.count + (c.accepted ? 1 : 0))) << c.what;
        if (c.accepted) {
            EXPECT_EQ(s.p[c.count].x, 7.0f) << c.what;
            EXPECT_EQ(s.q[c.count].z, -3.0f) << c.what;
        }
    }
}

// [SECTION] Segment and triangle steps

TEST(GjkSolver, SegmentStepTakesTheNearestPointFromTheSupportPoints) {
    // Vertices w carry the push, and v lies on the pushed segment like the other steps' v.
    Simplex s;
    s.addPoint(v3(-1, 1.08f, 0), v3(-1, 1, 0), v3(0, 0, 0));
    s.addPoint(v3(3, 1.08f, 0), v3(3, 1, 0), v3(0, 0, 0));
    JxVector3 v = s.closestOnSegment();
    EXPECT_EQ(s.count, 2u);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, 1.08f, 1e-6f);

    // Beyond w1: the simplex becomes w1 alone, moved with its support points into slot 0.
    Simplex t;
    t.addPoint(v3(-3, 1, 0), v3(-3, 1, 0), v3(0, 0, 0));
    t.addPoint(v3(-2, 1, 0), v3(5, 5, 5), v3(6, 6, 6));
    v = t.closestOnSegment();
    EXPECT_EQ(t.count, 1u);
    EXPECT_EQ(v.x, -2.0f);
    EXPECT_EQ(t.p[0].x, 5.0f);
    EXPECT_EQ(t.q[0].x, 6.0f);
    // Just beyond w1 (the origin's foot on the line half a segment past it): w1 alone all the
    // same, never a point of the line past the segment.
    Simplex n;
    n.addPoint(v3(-1.5f, 1, 0), v3(-1.5f, 1, 0), v3(0, 0, 0));
    n.addPoint(v3(-0.5f, 1, 0), v3(7, 7, 7), v3(8, 8, 8));
    v = n.closestOnSegment();
    EXPECT_EQ(n.count, 1u);
    EXPECT_EQ(v.x, -0.5f);
    EXPECT_EQ(v.y, 1.0f);
    EXPECT_EQ(n.p[0].x, 7.0f);
    EXPECT_EQ(n.q[0].x, 8.0f);

    // Behind w0: w0 alone.
    Simplex b;
    b.addPoint(v3(2, 1, 0), v3(2, 1, 0), v3(0, 0, 0));
    b.addPoint(v3(3, 1, 0), v3(3, 1, 0), v3(0, 0, 0));
    v = b.closestOnSegment();
    EXPECT_EQ(b.count, 1u);
    EXPECT_EQ(v.x, 2.0f);
}

TEST(GjkSolver, TriangleStepReducesToTheNearestFeatureInSlotOrder) {
    struct Case {
        const char* what;
        JxVector3 a, b, c;
        uint32_t count;
        int slots[3];  // old slots now in slots 0.. (identified by p.x = old slot)
    };
    const Case cases[] = {
        {"vertex a", v3(1, 1, 0), v3(2, 1, 0), v3(1, 2, 0), 1, {0}},
        {"vertex b", v3(2, 1, 0), v3(1, 1, 0), v3(2, 2, 0), 1, {1}},
        {"vertex c", v3(2, 1, 0), v3(2, 2, 0), v3(1, 1, 0), 1, {2}},
        {"edge ab", v3(-1, 1, 0), v3(1, 1, 0), v3(0, 2, 0), 2, {0, 1}},
        {"edge ac", v3(-1, 1, 0), v3(0, 2, 0), v3(1, 1, 0), 2, {0, 2}},
        {"edge bc", v3(0, 2, 0), v3(-1, 1, 0), v3(1, 1, 0), 2, {1, 2}},
        {"face", v3(-1, -1, 1), v3(1, -1, 1), v3(0, 1, 1), 3, {0, 1, 2}},
        // The origin's foot on an edge's line exactly at its end: the corner, not the edge.
        {"vertex a at the end of edge ab", v3(0, 1, 0), v3(1, 1, 0), v3(0, 2, 0), 1, {0}},
        {"vertex a at the end of edge ac", v3(0, 1, 0), v3(0, 2, 0), v3(1, 1, 0), 1, {0}},
        {"vertex b at the end of edge bc", v3(0, 2, 0), v3(0, 1, 0), v3(1, 1, 0), 1, {1}},
        {"vertex c at the end of edge bc", v3(0, 2, 0), v3(1, 1, 0), v3(0, 1, 0), 1, {2}},
    };
    for (const Case& c : cases) {
        Simplex s;
        const JxVector3 w[3] = {c.a, c.b, c.c};
        for (int i = 0; i < 3; ++i) s.addPoint(w[i], v3(float(i), 0, 0), v3(0, float(i), 0));
        const JxVector3 v = s.closestOnTriangle();
        EXPECT_EQ(s.count, c.count) << c.what;
        for (uint32_t i = 0; i < std::min(c.count, s.count); ++i) {
            EXPECT_EQ(s.p[i].x, float(c.slots[i])) << c.what << " slot " << i;
            EXPECT_EQ(s.q[i].y, float(c.slots[i])) << c.what << " slot " << i;
            EXPECT_EQ(s.w[i].x, w[c.slots[i]].x) << c.what << " slot " << i;
        }
        const double expect = triangleDist2(d3(c.a), d3(c.b), d3(c.c));
        EXPECT_NEAR(vecDot(v, v), expect, 1e-5) << c.what;
    }
}

// Slivers whose third corner lies within 1e-5 of the edge ab: rounding leaves them past the
// edge-bc test with d5 - d6 below 0, where the step takes the nearest point along the line bc
// (the region of edge bc, keeping slots 1 and 2), not the face formula, whose weights divide by
// a sum near 0. The nearest points are those of the edge ab, worked in double precision (the
// edge ca gives the same within 5e-7).
TEST(GjkSolver, TriangleStepOnASliverKeepsTheNearestPoint) {
    struct Case {
        JxVector3 a, b, c;
        JxVector3 nearest;
        float distance;
    };
    const Case cases[] = {
        {v3(-0.679384589f, -1.85007632f, 1.48149085f), v3(-1.01977587f, 1.95531178f, -1.86167765f),
         v3(-0.978888392f, 1.49819541f, -1.46006763f), v3(-0.8347233f, -0.1134751f, -0.0441749f),
         0.8435585f},
        {v3(-1.16015363f, 1.47794294f, 0.421962023f), v3(0.433636189f, -0.853277206f, -1.26025045f),
         v3(0.320621133f, -0.688020468f, -1.14098382f), v3(-0.2744597f, 0.1824474f, -0.5128698f),
         0.6096315f},
        {v3(0.0851502419f, -1.60485995f, -0.0256323814f),
         v3(-0.0857993364f, 0.239625692f, 1.7285285f),
         v3(-0.064124763f, 0.00556668919f, 1.50593126f), v3(0.0058362f, -0.7490898f, 0.7882305f),
         1.0874176f},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        // Set directly: the add step would refuse a third vertex this close to the first two.
        Simplex s;
        s.count = 3;
        const JxVector3 w[3] = {c.a, c.b, c.c};
        for (int i = 0; i < 3; ++i) {
            s.w[i] = w[i];
            s.p[i] = v3(float(i), 0, 0);
            s.q[i] = v3(0, float(i), 0);
        }
        const JxVector3 v = s.closestOnTriangle();
        EXPECT_NEAR(vecLength(v), c.distance, 1e-4f) << "case " << k;
        EXPECT_LT(gjkDist(v, c.nearest), 1e-3f) << "case " << k;
        ASSERT_EQ(s.count, 2u) << "case " << k;
        EXPECT_EQ(s.p[0].x, 1.0f) << "case " << k;
        EXPECT_EQ(s.p[1].x, 2.0f) << "case " << k;
    }
}

TEST(GjkSolver, TriangleStepAgreesWithAnIndependentNearestPoint) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-2, 2);
    for (int n = 0; n < 5000; ++n) {
        Simplex s;
        JxVector3 w[3];
        for (int i = 0; i < 3; ++i) {
            w[i] = v3(u(rng), u(rng), u(rng));
            s.addPoint(w[i], w[i], v3(0, 0, 0));
        }
        if (s.count != 3) continue;
        const JxVector3 v = s.closestOnTriangle();
        const double expect = triangleDist2(d3(w[0]), d3(w[1]), d3(w[2]));
        ASSERT_NEAR(vecDot(v, v), expect, 1e-4 * (1 + expect)) << n;
        // v lies on the feature kept.
        if (s.count == 1) {
            EXPECT_LT(gjkDist(v, s.w[0]), 1e-5f) << n;
        } else if (s.count == 2) {
            EXPECT_NEAR(segmentDist2(sub(d3(s.w[0]), d3(v)), sub(d3(s.w[1]), d3(v))), 0.0, 1e-8) << n;
        }
    }
}

// [SECTION] Tetrahedron step

void gjkFillTetra(Simplex& s, const JxVector3 (&w)[4]) {
    s.reset();
    for (int i = 0; i < 4; ++i) {
        s.w[i] = w[i];
        s.p[i] = v3(float(i), 0, 0);
        s.q[i] = v3(0, 0, float(i));
    }
    s.count = 4;
}

TEST(GjkSolver, TetrahedronStepLeavesAnEnclosingSimplexAlone) {
    const JxVector3 w[4] = {v3(1, -1, -1), v3(-1, 1, -1), v3(-1, -1, 1), v3(1, 1, 1)};
    Simplex s;
    gjkFillTetra(s, w);
    JxVector3 v = v3(9, 9, 9);
    EXPECT_FALSE(s.closestOnTetrahedron(v));
    EXPECT_EQ(v.x, 9.0f);
    EXPECT_EQ(s.count, 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.p[i].x, float(i));
}

TEST(GjkSolver, TetrahedronStepOnAFacePlaneCountsAsOutside) {
    // The origin lies in the plane z = 0 of face (w0, w1, w2).
    const JxVector3 w[4] = {v3(-1, -1, 0), v3(2, -1, 0), v3(-1, 2, 0), v3(0, 0, 1)};
    Simplex s;
    gjkFillTetra(s, w);
    JxVector3 v = v3(9, 9, 9);
    EXPECT_TRUE(s.closestOnTetrahedron(v));
    EXPECT_LT(vecLength(v), 1e-6f);
    EXPECT_EQ(s.count, 3u);
    EXPECT_EQ(s.p[0].x, 0.0f);
    EXPECT_EQ(s.p[1].x, 1.0f);
    EXPECT_EQ(s.p[2].x, 2.0f);
}

TEST(GjkSolver, TetrahedronStepKeepsLowSlotsAndFillsTheFreedOnes) {
    struct Case {
        const char* what;
        JxVector3 w[4];
        uint32_t count;
        int slots[3];
    };
    const Case cases[] = {
        // Face (w1, w3, w2) nearest, inside it: W3, W1, W2.
        {"face 3 interior", {v3(0, 0, 3), v3(-1, -1, 1), v3(2, -1, 1), v3(-1, 2, 1)}, 3, {3, 1, 2}},
        // Edge w1-w2 of face 0 nearest: W2, W1.
        {"face 0 edge b-c", {v3(0, 3, 1), v3(-1, 1, 0), v3(1, 1, 0), v3(0, 3, -1)}, 2, {2, 1}},
    };
    for (const Case& c : cases) {
        Simplex s;
        gjkFillTetra(s, c.w);
        JxVector3 v;
        ASSERT_TRUE(s.closestOnTetrahedron(v)) << c.what;
        ASSERT_EQ(s.count, c.count) << c.what;
        for (uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(s.p[i].x, float(c.slots[i])) << c.what << " slot " << i;
    }
}

TEST(GjkSolver, TetrahedronStepAgreesWithAnIndependentNearestPoint) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> u(-2, 2);
    int outside = 0;
    for (int n = 0; n < 5000; ++n) {
        JxVector3 w[4];
        for (auto& x : w) x = v3(u(rng), u(rng), u(rng));
        Simplex s;
        gjkFillTetra(s, w);
        // Inside: on the inner side of all four faces.
        bool inside = true;
        static const int faces[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};
        double best = 1e30;
        for (const auto& f : faces) {
            const D3 a = d3(w[f[0]]), b = d3(w[f[1]]), c = d3(w[f[2]]), q = d3(w[f[3]]);
            const D3 nrm = cross(sub(b, a), sub(c, a));
            if (dot(sub(q, a), nrm) * -dot(a, nrm) <= 0) {
                inside = false;
                best = std::min(best, triangleDist2(a, b, c));
            }
        }
        JxVector3 v = v3(9, 9, 9);
        const bool moved = s.closestOnTetrahedron(v);
        EXPECT_EQ(moved, !inside) << n;
        if (!moved) continue;
        ++outside;
        ASSERT_NEAR(vecDot(v, v), best, 1e-4 * (1 + best)) << n;
    }
    EXPECT_GT(outside, 1000);
}

// [SECTION] The iteration on cylinders

TEST(GjkSolver, CylinderCasesOfTheIteration) {
    // Parallel axes 0.5 apart, radii 0.1: apart.
    EXPECT_FALSE(isHitCylinderCylinder(makeCylinder(v3(0, 0, 0), v3(0, 1, 0), 0.1f),
                                       makeCylinder(v3(0.5f, 0, 0), v3(0.5f, 1, 0), 0.1f)));
    // Identical cylinders: the first direction is zero, the loop ends at v = 0.
    const JxCylinder c = makeCylinder(v3(1, 2, 3), v3(1, 4, 3), 0.3f);
    EXPECT_TRUE(isHitCylinderCylinder(c, c));
    // Crossing at right angles through each other.
    EXPECT_TRUE(isHitCylinderCylinder(makeCylinder(v3(-1, 0, 0), v3(1, 0, 0), 0.2f),
                                      makeCylinder(v3(0, -1, 0.1f), v3(0, 1, 0.1f), 0.2f)));
    // Crossed axes: every vertex is pushed 0.08 toward the origin, so side walls touch while
    // their gap is below 0.08 + sqrt(0.002) = 0.1247.
    EXPECT_TRUE(isHitCylinderCylinder(makeCylinder(v3(-1, 0, 0), v3(1, 0, 0), 0.2f),
                                      makeCylinder(v3(0, -1, 0.52f), v3(0, 1, 0.52f), 0.2f)));
    EXPECT_FALSE(isHitCylinderCylinder(makeCylinder(v3(-1, 0, 0), v3(1, 0, 0), 0.2f),
                                       makeCylinder(v3(0, -1, 0.53f), v3(0, 1, 0.53f), 0.2f)));
}

TEST(GjkSolver, OverlappingParallelCylindersTouch) {
    // Equal heights: every support point lies on one line, the simplex ends as a segment
    // through the origin, with search directions opposed at its two ends.
    for (float gap : {1.9f, 1.5f, 1.0f, 0.2f}) {
        const JxCylinder a = makeCylinder(v3(0, 0, 0), v3(0, 2, 0), 1);
        const JxCylinder b = makeCylinder(v3(gap, 0, 0), v3(gap, 2, 0), 1);
        EXPECT_TRUE(isHitCylinderCylinder(a, b)) << gap;
        EXPECT_TRUE(isHitCylinderCylinder(b, a)) << gap;
    }
    TestPair<BoxSupport, BoxSupport> boxes{{v3(0, 0, 0), v3(1, 1, 1)}, {v3(0.9f, 0, 0), v3(2, 1, 1)}};
    JxCollisionGjk gjk;
    EXPECT_TRUE(gjk.getContact(boxes, nullptr, nullptr));
}

TEST(GjkSolver, IterationLimitZeroDecidesOnTheCentres) {
    // Overlapping cylinders whose centres are 1.5 apart: limit 0 sees only the centres.
    const JxCylinder a = makeCylinder(v3(-2, 0, 0), v3(1, 0, 0), 0.5f);
    const JxCylinder b = makeCylinder(v3(1, -1, 0), v3(1, 1, 0), 0.5f);
    JxCollisionGjk full;
    JxCollisionGjk none(0.002f, 0, 0.001f, 0.001f);
    JxCollisionGjk::CylinderPair pair{{a}, {b}};
    EXPECT_TRUE(full.getContact(pair, nullptr, nullptr));
    EXPECT_FALSE(none.getContact(pair, nullptr, nullptr));
    EXPECT_EQ(none.getSimplex().count, 0u);
    EXPECT_FLOAT_EQ(none.getSimplex().v.x, -1.5f);
    // Centres within sqrt(0.002): touching at once.
    const JxCylinder c = makeCylinder(v3(1.01f, -1, 0), v3(1.01f, 1, 0), 0.5f);
    JxCollisionGjk::CylinderPair close{{b}, {c}};
    EXPECT_TRUE(none.getContact(close, nullptr, nullptr));
    // Only the first support point is taken.
    ScriptedSupport sa{{v3(5, 0, 0), v3(6, 0, 0)}, v3(5, 0, 0)};
    TestPair<ScriptedSupport, PointSupport> counted{sa, {v3(0, 0, 0)}};
    none.getContact(counted, nullptr, nullptr);
    EXPECT_EQ(counted.a.calls, 1u);
}

TEST(GjkSolver, RepeatedSecondVertexEndsTheLoop) {
    // v starts at (2, 0, 0); the first vertex is (1, 0, 0); the second comes 0.0009 from it
    // and is refused, leaving v = (1, 0, 0).
    ScriptedSupport sa{{v3(1.08f, 0, 0), v3(1.08f - 0.0009f, 0, 0), v3(-5, 0, 0)}, v3(2, 0, 0)};
    TestPair<ScriptedSupport, PointSupport> pair{sa, {v3(0, 0, 0)}};
    JxCollisionGjk gjk;
    JxContact ra;
    EXPECT_FALSE(gjk.getContact(pair, &ra, nullptr));
    EXPECT_EQ(gjk.getSimplex().count, 1u);
    EXPECT_EQ(pair.a.calls, 2u);
    EXPECT_NEAR(gjk.getSimplex().v.x, 1.0f, 1e-6f);
    EXPECT_NEAR(gjk.getSimplex().last.x, 1.0f - 0.0009f, 1e-6f);
}

TEST(GjkSolver, AnswerWithoutRecordsIsTheFullSearchsAnswer) {
    // Without records the search may stop at a support plane that proves the gap; the answer
    // must be the one the whole search gives.
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> u(-1.5f, 1.5f);
    std::uniform_real_distribution<float> radius(0.05f, 0.8f);
    int touching = 0;
    for (int n = 0; n < 20000; ++n) {
        const JxCylinder a = makeCylinder(v3(u(rng), u(rng), u(rng)), v3(u(rng), u(rng), u(rng)), radius(rng));
        const JxCylinder b = makeCylinder(v3(u(rng), u(rng), u(rng)), v3(u(rng), u(rng), u(rng)), radius(rng));
        JxCollisionGjk full;
        JxCollisionGjk::CylinderPair pair{{a}, {b}};
        JxContact ra;
        full.getContact(pair, &ra, nullptr);
        const JxVector3& v = full.getSimplex().v;
        const bool expect = vecDot(v, v) < full.getTouchThreshold();
        EXPECT_EQ(isHitCylinderCylinder(a, b), expect) << n;
        touching += expect;
    }
    EXPECT_GT(touching, 4000);
    EXPECT_LT(touching, 16000);
}

TEST(GjkSolver, TouchingWithoutRecordsRunsNoPolytope) {
    const JxCylinder a = makeCylinder(v3(0, 0, 0), v3(0, 1, 0), 0.5f);
    const JxCylinder b = makeCylinder(v3(0.5f, 0, 0), v3(0.5f, 1, 0), 0.5f);
    jx::test::CollisionAllocatorFails failing;
    JxCollisionGjk gjk;
    JxCollisionGjk::CylinderPair pair{{a}, {b}};
    EXPECT_TRUE(gjk.getContact(pair, nullptr, nullptr));
    EXPECT_EQ(failing.requests(), 0);
}

TEST(GjkSolver, PolytopeWithoutMemoryFailsTheTouchingQuery) {
    const JxCylinder a = makeCylinder(v3(0, 0, 0), v3(0, 1, 0), 0.5f);
    const JxCylinder b = makeCylinder(v3(0.5f, 0, 0), v3(0.5f, 1, 0), 0.5f);
    jx::test::CollisionAllocatorFails failing;
    JxCollisionGjk gjk;
    JxCollisionGjk::CylinderPair pair{{a}, {b}};
    JxContact ca;
    JxContact cb;
    ca.set(v3(1, 1, 1), v3(1, 1, 1), 1, 1, 1);
    cb = ca;
    EXPECT_FALSE(gjk.getContact(pair, &ca, &cb));
    EXPECT_GT(failing.requests(), 0);
    for (const JxContact* c : {&ca, &cb}) {
        EXPECT_EQ(c->separation, kJxGjkFar);
        EXPECT_EQ(c->hit, 0);
        EXPECT_EQ(c->travel, 0.0f);
    }
    // The records keep the GJK witness points and the unit direction between the centres
    // (A's toward B), not zeros or whatever the caller had in them.
    JxVector3 pa, pb, ab, ba;
    gjk.computeWitnessPoints(pa, pb, ab, ba, v3(0, 0, 0), v3(0, 0, 0));
    EXPECT_EQ(gjkDist(ca.point, pa), 0.0f);
    EXPECT_EQ(gjkDist(cb.point, pb), 0.0f);
    EXPECT_LE(std::fabs(ca.point.x), 0.5f + 1e-5f);  // on A
    EXPECT_GE(cb.point.x, -1e-5f);                   // on B
    EXPECT_NEAR(ca.normal.x, 1.0f, 1e-6f);
    EXPECT_NEAR(cb.normal.x, -1.0f, 1e-6f);
    EXPECT_EQ(ca.normal.y, 0.0f);
    EXPECT_EQ(cb.normal.z, 0.0f);
}

// [SECTION] Witness points of small simplices

// The simplex's witness points with the shapes' offsets are pointA and pointB, and the vectors
// between them run from each to the other.
void expectWitnesses(const Simplex& s, const JxVector3& offsetA, const JxVector3& offsetB,
                     const JxVector3& pointA, const JxVector3& pointB, const char* what) {
    JxVector3 pa, pb, ab, ba;
    JxCollisionGjk::computeWitnessPoints(s, pa, pb, ab, ba, offsetA, offsetB);
    EXPECT_NEAR(gjkDist(pa, pointA), 0.0f, 1e-6f) << what;
    EXPECT_NEAR(gjkDist(pb, pointB), 0.0f, 1e-6f) << what;
    const JxVector3 gap = vecSub(pointB, pointA);
    EXPECT_NEAR(gjkDist(ab, gap), 0.0f, 1e-6f) << what;
    EXPECT_NEAR(gjkDist(ba, vecScale(gap, -1.0f)), 0.0f, 1e-6f) << what;
}

// Witness points of one- and two-vertex simplices, each shape's support points moved by its
// offset: a segment whose squared length is below the epsilon (about 3.45e-4 long) stands
// for its first point, and two such segments pair A's first point with B's second.
TEST(GjkSolver, WitnessPointsOfPointsAndSegments) {
    struct Case {
        const char* what;
        uint32_t count;
        JxVector3 a0, a1, b0, b1, offsetA, offsetB;
        JxVector3 pointA, pointB;
    };
    const JxVector3 o = v3(0, 0, 0);
    const Case cases[] = {
        {"one vertex, moved", 1, v3(1, 2, 3), o, v3(4, 5, 6), o, v3(1, 0, 0), v3(0, 0, 1),
         v3(2, 2, 3), v3(4, 5, 7)},
        {"two crossed segments", 2, v3(0, 0, 0), v3(2, 0, 0), v3(1, 1, -1), v3(1, 1, 1), o, o,
         v3(1, 0, 0), v3(1, 1, 0)},
        {"B's segment a point", 2, v3(0, 0, 0), v3(4, 0, 0), v3(3, 2, 0), v3(3, 2, 1e-4f), o, o,
         v3(3, 0, 0), v3(3, 2, 0)},
        {"A's segment a point", 2, v3(1, 1, 1), v3(1, 1, 1.0001f), v3(0, 0, 0), v3(0, 4, 0), o, o,
         v3(1, 1, 1), v3(0, 1, 0)},
        {"both segments points", 2, v3(1, 0, 0), v3(1, 0, 2e-4f), v3(0, 0, 0), v3(0, 3e-4f, 0), o,
         o, v3(1, 0, 0), v3(0, 3e-4f, 0)},
        {"both segments points, moved", 2, v3(1, 0, 0), v3(1, 0, 2e-4f), v3(0, 0, 0),
         v3(0, 3e-4f, 0), v3(0, 2, 0), v3(0, 0, 1), v3(1, 2, 0), v3(0, 3e-4f, 1)},
    };
    for (const Case& c : cases) {
        Simplex s;
        s.count = c.count;
        s.p[0] = c.a0;
        s.p[1] = c.a1;
        s.q[0] = c.b0;
        s.q[1] = c.b1;
        s.w[0] = vecSub(c.a0, c.b0);
        s.w[1] = vecSub(c.a1, c.b1);
        expectWitnesses(s, c.offsetA, c.offsetB, c.pointA, c.pointB, c.what);
    }
}

// Four vertices: the closest points of the two tetrahedra spanned by the support points, each
// moved by its shape's offset. A's corner (1, 0, 0) faces B's (3, 0, 0), every other pair lying
// farther (A keeps x <= 1, B x >= 3, and only those corners reach); then A's top edge along x at
// z = 0 crossing under B's bottom edge along y at z = 2, the rest of each 1 farther off, moved
// apart by 1 more along z.
TEST(GjkSolver, WitnessPointsOfTetrahedraAreTheirNearestPair) {
    struct Case {
        const char* what;
        JxVector3 a[4], b[4];
        JxVector3 offsetA, offsetB;
        JxVector3 pointA, pointB;
    };
    const JxVector3 o = v3(0, 0, 0);
    const Case cases[] = {
        {"corner to corner",
         {v3(0, 0, 0), v3(0, 1, 0), v3(1, 0, 0), v3(0, 0, 1)},
         {v3(3, 1, 0), v3(3, 0, 1), v3(4, 0, 0), v3(3, 0, 0)},
         o, o, v3(1, 0, 0), v3(3, 0, 0)},
        {"edge across edge, moved",
         {v3(0, -1, -1), v3(-1, 0, 0), v3(0, 1, -1), v3(1, 0, 0)},
         {v3(-1, 0, 3), v3(0, -1, 2), v3(1, 0, 3), v3(0, 1, 2)},
         v3(1, 2, 3), v3(1, 2, 4), v3(1, 2, 3), v3(1, 2, 6)},
    };
    for (const Case& c : cases) {
        Simplex s;
        s.count = 4;
        for (int i = 0; i < 4; ++i) {
            s.p[i] = c.a[i];
            s.q[i] = c.b[i];
            s.w[i] = vecSub(c.a[i], c.b[i]);
        }
        expectWitnesses(s, c.offsetA, c.offsetB, c.pointA, c.pointB, c.what);
    }
}

// [SECTION] Records of shapes apart

TEST(GjkSolver, ApartRecordsHoldTheClosestPoints) {
    struct Case {
        const char* what;
        JxCylinder a, b;
        JxVector3 pointA, pointB;
    };
    const Case cases[] = {
        {"parallel side walls", makeCylinder(v3(0, 0, 0), v3(0, 1, 0), 0.1f), makeCylinder(v3(0.5f, 0, 0), v3(0.5f, 1, 0), 0.1f),
         v3(0.1f, 0, 0), v3(0.4f, 0, 0)},
        {"end disc over end disc", makeCylinder(v3(0, 0, 0), v3(0, 1, 0), 0.5f), makeCylinder(v3(0, 1.5f, 0), v3(0, 3, 0), 0.5f),
         v3(0, 1, 0), v3(0, 1.5f, 0)},
        {"crossed side walls", makeCylinder(v3(-1, 0, 0), v3(1, 0, 0), 0.2f), makeCylinder(v3(0, -1, 1), v3(0, 1, 1), 0.2f),
         v3(0, 0, 0.2f), v3(0, 0, 0.8f)},
    };
    for (const Case& c : cases) {
        JxCollisionGjk gjk;
        JxCollisionGjk::CylinderPair pair{{c.a}, {c.b}};
        JxContact ra;
        JxContact rb;
        EXPECT_FALSE(gjk.getContact(pair, &ra, &rb)) << c.what;
        const float gap = gjkDist(c.pointA, c.pointB);
        EXPECT_NEAR(ra.separation, gap, 1e-3f) << c.what;
        EXPECT_EQ(ra.separation, rb.separation) << c.what;
        const JxVector3 n = vecNormalize(vecSub(c.pointB, c.pointA));
        EXPECT_GT(vecDot(ra.normal, n), 0.9999f) << c.what;
        EXPECT_GT(vecDot(rb.normal, n), -1.0001f) << c.what;
        EXPECT_LT(vecDot(rb.normal, n), -0.9999f) << c.what;
        EXPECT_NEAR(vecLength(ra.normal), 1.0f, 1e-5f) << c.what;
        EXPECT_EQ(ra.hit, 0) << c.what;
        EXPECT_EQ(ra.travel, 0.0f) << c.what;
        // The points lie on the facing surfaces (their component along the gap).
        EXPECT_NEAR(vecDot(vecSub(ra.point, c.pointA), n), 0.0f, 1e-3f) << c.what;
        EXPECT_NEAR(vecDot(vecSub(rb.point, c.pointB), n), 0.0f, 1e-3f) << c.what;
    }
}

TEST(GjkSolver, ApartBoxesAndSpheresReportTheirGap) {
    JxCollisionGjk gjk;
    TestPair<BoxSupport, BoxSupport> boxes{{v3(0, 0, 0), v3(1, 1, 1)}, {v3(2, 0.2f, 0.3f), v3(3, 0.8f, 0.9f)}};
    JxContact ra;
    JxContact rb;
    EXPECT_FALSE(gjk.getContact(boxes, &ra, &rb));
    EXPECT_NEAR(ra.separation, 1.0f, 1e-4f);
    EXPECT_NEAR(ra.normal.x, 1.0f, 1e-4f);
    EXPECT_NEAR(rb.normal.x, -1.0f, 1e-4f);
    EXPECT_NEAR(ra.point.x, 1.0f, 1e-4f);
    EXPECT_NEAR(rb.point.x, 2.0f, 1e-4f);

    TestPair<SphereSupport, SphereSupport> spheres{{v3(0, 0, 0), 1}, {v3(3, 4, 0), 1}};
    EXPECT_FALSE(gjk.getContact(spheres, &ra, nullptr));
    EXPECT_NEAR(ra.separation, 3.0f, 2e-3f);
    EXPECT_NEAR(ra.normal.x, 0.6f, 2e-3f);
    EXPECT_NEAR(ra.normal.y, 0.8f, 2e-3f);
}

TEST(GjkSolver, NonFiniteCylindersDoNotTouch) {
    const float nan = std::nanf("");
    const JxCylinder good = makeCylinder(v3(0, 0, 0), v3(0, 1, 0), 0.5f);
    EXPECT_FALSE(isHitCylinderCylinder(good, makeCylinder(v3(nan, 0, 0), v3(0, 1, 0), 0.5f)));
    EXPECT_FALSE(isHitCylinderCylinder(makeCylinder(v3(0, 0, 0), v3(0, 1, 0), nan), good));
    EXPECT_FALSE(isHitCylinderCylinder(good, makeCylinder(v3(INFINITY, 0, 0), v3(0, 1, 0), 0.5f)));
}

// [SECTION] Type record

TEST(GjkSolver, TypeRecordMakesDefaultSolversOnTheCollisionAllocator) {
    JxDTI* record = findDTIByName("JxCollisionGjk", getRootDTI());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getParent(), &JxObject::DTI);
    EXPECT_EQ(record->getCategory(), static_cast<uint32_t>(kJxAllocCollision));
    JxObject* object = record->newInstance();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
    EXPECT_EQ(object->getDTI(), record);
    auto* gjk = static_cast<JxCollisionGjk*>(object);
    EXPECT_EQ(gjk->getTouchThreshold(), 0.002f);
    EXPECT_EQ(gjk->getIterationLimit(), 64u);
    EXPECT_EQ(gjk->getPolytopeTolerance(), 0.001f);
    EXPECT_EQ(gjk->getSweepVertexTolerance(), 0.001f);
    EXPECT_EQ(gjk->getSimplex().count, 0u);
    EXPECT_EQ(gjk->getSimplex().last.x, kJxGjkFar);
    EXPECT_TRUE(gjk->getSimplex().changed);
    EXPECT_EQ(gjk->getSimplex().tolerance, 0.001f);
    delete gjk;
    {
        jx::test::CollisionAllocatorFails failing;
        EXPECT_EQ(record->newInstance(), nullptr);
    }
}

}  // namespace

// [SECTION] Shape objects read inline

namespace {

bool sameBits(const JxVector3& a, const JxVector3& b) {
    return std::memcmp(&a.x, &b.x, 3 * sizeof(float)) == 0;
}

// A sphere whose support answers from a point off its own centre: read inline as a sphere it
// would answer otherwise.
class OffsetSphere : public JxGeomSphere {
public:
    JxVector3* getSupportCore(JxVector3* out, const JxVector3& dir) const override {
        JxGeomSphere::getSupportCore(out, dir);
        out->x += 1.0f;
        return out;
    }
};

}  // namespace

// The record read inline answers what each class's own support and centre operations answer,
// bit for bit, for unit, long, short, zero and axis-aligned directions; a class derived from one
// of them, and every other shape, is asked through its own operations.
TEST(GjkSolver, ShapeRecordsAnswerTheClassesOwnSupportBitForBit) {
    std::mt19937 rng(8501);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f), size(0.05f, 1.5f);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    JxGeomSphere sphere;
    JxGeomAABB box;
    JxGeomOBB turned;
    JxGeomCapsule capsule;
    JxGeomCylinder cylinder;
    JxGeomLineSweptSphere swept;
    OffsetSphere offset;
    JxGeomTriangle triangle;
    const JxGeomConvex* shapes[] = {&sphere, &box, &turned, &capsule, &cylinder, &swept, &offset, &triangle};
    const JxShapeSupport::Kind kinds[] = {JxShapeSupport::kSphere,   JxShapeSupport::kBox,
                                          JxShapeSupport::kTurnedBox, JxShapeSupport::kCapsule,
                                          JxShapeSupport::kCylinder, JxShapeSupport::kVirtual,
                                          JxShapeSupport::kVirtual,  JxShapeSupport::kVirtual};
    for (int round = 0; round < 200; ++round) {
        const JxVector3 c = v3(u(rng), u(rng), u(rng));
        sphere.mSphere = {c.x, c.y, c.z, size(rng)};
        offset.mSphere = sphere.mSphere;
        const JxVector3 e = v3(size(rng), size(rng), size(rng));
        box.mAABB.min = vecSub(c, e);
        box.mAABB.max = vecAdd(c, e);
        // A turned frame, every fifth one singular (the identity's inverse is taken then).
        float qx = gauss(rng), qy = gauss(rng), qz = gauss(rng), qw = gauss(rng);
        const float ql = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
        qx /= ql, qy /= ql, qz /= ql, qw /= ql;
        JxMatrix44& f = turned.mOBB.frame;
        f = JxMatrix44::identity();
        const float rows[3][3] = {{1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qz * qw), 2 * (qx * qz - qy * qw)},
                                  {2 * (qx * qy - qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qx * qw)},
                                  {2 * (qx * qz + qy * qw), 2 * (qy * qz - qx * qw), 1 - 2 * (qx * qx + qy * qy)}};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) f.m[i][k] = round % 5 == 4 && i == 2 ? 0.0f : rows[i][k] * (0.5f + size(rng));
        f.m[3][0] = c.x, f.m[3][1] = c.y, f.m[3][2] = c.z;
        turned.mOBB.extent = e;
        const JxVector3 axis = round % 7 == 6 ? v3(0, 0, 0) : v3(u(rng), u(rng), u(rng));
        capsule.mCapsule.p0 = vecSub(c, axis);
        capsule.mCapsule.p1 = vecAdd(c, axis);
        capsule.mCapsule.radius = size(rng);
        cylinder.mCylinder = capsule.mCapsule;
        swept.mCapsule = capsule.mCapsule;
        triangle.mTriangle = {c, vecAdd(c, e), vecSub(c, axis)};
        for (size_t s = 0; s < std::size(shapes); ++s) {
            const JxShapeSupport record(*shapes[s]);
            ASSERT_EQ(record.kind, kinds[s]) << s;
            JxVector3 centre;
            shapes[s]->getCenter(&centre);
            EXPECT_TRUE(sameBits(record.center(), centre)) << s;
            for (int k = 0; k < 12; ++k) {
                JxVector3 d = v3(gauss(rng), gauss(rng), gauss(rng));
                if (k == 0) d = v3(0, 0, 0);
                if (k == 1) d = vecSub(capsule.mCapsule.p1, capsule.mCapsule.p0);  // along the axis
                if (k == 2) d = v3(0.0f, -1.0f, 0.0f);
                if (k == 3) d = vecScale(d, 1e-7f);
                if (k == 4) d = vecScale(d, 1e4f);
                if (k > 4) d = vecNormalize(d);
                JxVector3 expect;
                shapes[s]->getSupportCore(&expect, d);
                const JxVector3 got = record.support(d);
                EXPECT_TRUE(sameBits(got, expect))
                    << "shape " << s << " round " << round << " direction " << k << ": " << got.x << " "
                    << got.y << " " << got.z << " against " << expect.x << " " << expect.y << " " << expect.z;
                EXPECT_EQ(got.w, 0.0f);
            }
        }
    }
}
