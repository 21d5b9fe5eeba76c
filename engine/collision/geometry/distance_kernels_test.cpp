#include "engine/collision/geometry/distance_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

namespace distance_kernels_test {

JxVector3 kv(float x, float y, float z) { return {x, y, z, 0.0f}; }
JxLine kLine(JxVector3 o, JxVector3 d) { return {o, vecNormalize(d)}; }
JxRay kRay(JxVector3 o, JxVector3 d) { return {o, vecNormalize(d)}; }
JxLineSegment kSeg(JxVector3 a, JxVector3 b) { return {a, b}; }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void expectVec(const JxVector3& got, const JxVector3& want, float tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
    EXPECT_EQ(got.w, 0.0f) << what;
}

// [SECTION] Contact record

TEST(DistanceKernels, ContactRecordCopiesWithZeroFourthWords) {
    JxContact a;
    a.set(JxVector3{1, 2, 3, 9}, JxVector3{0, 1, 0, 7}, -0.5f, 2.0f, 1);
    EXPECT_EQ(a.point.w, 0.0f);
    EXPECT_EQ(a.normal.w, 0.0f);
    JxContact src;
    src.point = {4, 5, 6, 11};
    src.normal = {1, 0, 0, 12};
    src.separation = 3;
    src.travel = 4;
    src.hit = 1;
    JxContact b;
    b = src;
    expectVec(b.point, kv(4, 5, 6), 0, "point");
    expectVec(b.normal, kv(1, 0, 0), 0, "normal");
    EXPECT_EQ(b.separation, 3.0f);
    EXPECT_EQ(b.travel, 4.0f);
    EXPECT_EQ(b.hit, 1);
}

// [SECTION] Point kernels

TEST(DistanceKernels, PointAgainstLineRayAndSegment) {
    float t = -1;
    const JxLine line = kLine(kv(0, 0, 0), kv(1, 0, 0));
    EXPECT_FLOAT_EQ(distSqLinePoint(line, kv(-3, 4, 0), &t), 16.0f);
    EXPECT_FLOAT_EQ(t, -3.0f);
    const JxRay ray = kRay(kv(0, 0, 0), kv(1, 0, 0));
    EXPECT_FLOAT_EQ(distSqRayPoint(ray, kv(-3, 4, 0), &t), 25.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(distSqRayPoint(ray, kv(2, 0, 1), &t), 1.0f);
    EXPECT_FLOAT_EQ(t, 2.0f);

    const JxLineSegment seg = kSeg(kv(1, 1, 1), kv(1, 1, 5));
    EXPECT_FLOAT_EQ(distSqSegmentPoint(seg, kv(1, 2, 3), &t), 1.0f);
    EXPECT_FLOAT_EQ(t, 2.0f);
    // Beyond p1: p1 is the closest point, the distance along is the length.
    JxVector3 off{}, closest{};
    EXPECT_FLOAT_EQ(closestSegmentPoint(seg, kv(1, 1, 9), &off, &closest, &t), 16.0f);
    expectVec(closest, kv(1, 1, 5), 0, "closest beyond p1");
    expectVec(off, kv(0, 0, 4), 0, "offset beyond p1");
    EXPECT_FLOAT_EQ(t, 4.0f);
    // Before p0.
    EXPECT_FLOAT_EQ(distSqSegmentPointImpl(seg, kv(1, 1, -1), &t), 4.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(projectSegmentPoint(seg, kv(7, 7, 9)), 2.0f);
    EXPECT_FLOAT_EQ(projectSegmentPoint(seg, kv(0, 0, 0)), -0.25f);
    // A short segment (0.02, squared 4e-4: well above the degenerate length) keeps its own
    // foot: a point beyond p1 is nearest p1, 1.98 away.
    const JxLineSegment shortSeg = kSeg(kv(1, 1, 1), kv(1, 1, 1.02f));
    EXPECT_NEAR(closestSegmentPoint(shortSeg, kv(1, 1, 3), &off, &closest, &t), 1.98f * 1.98f, 1e-4f);
    expectVec(closest, kv(1, 1, 1.02f), 1e-6f, "closest beyond the short segment's p1");
    EXPECT_NEAR(t, 0.02f, 1e-6f);
    EXPECT_NEAR(closestSegmentPoint(shortSeg, kv(2, 1, 1.01f), &off, &closest, &t), 1.0f, 1e-5f);
    expectVec(closest, kv(1, 1, 1.01f), 1e-6f, "foot inside the short segment");
    EXPECT_NEAR(t, 0.01f, 1e-6f);
}

TEST(DistanceKernels, ZeroLengthSegmentIsItsPoint) {
    const JxLineSegment dot = kSeg(kv(1, 2, 3), kv(1, 2, 3));
    float t = -1, u = -1;
    EXPECT_FLOAT_EQ(distSqSegmentPoint(dot, kv(1, 2, 5), &t), 4.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(projectSegmentPoint(dot, kv(4, 4, 4)), 0.0f);
    const JxLineSegment other = kSeg(kv(-5, 2, 6), kv(5, 2, 6));
    EXPECT_FLOAT_EQ(distSqSegmentSegment(dot, other, &t, &u), 9.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(u, 6.0f);
    EXPECT_FLOAT_EQ(distSqSegmentSegment(other, dot, &t, &u), 9.0f);
    EXPECT_FLOAT_EQ(t, 6.0f);
    EXPECT_EQ(u, 0.0f);
    EXPECT_FLOAT_EQ(distSqSegmentSegment(dot, kSeg(kv(1, 2, 0), kv(1, 2, 0)), &t, &u), 9.0f);
    EXPECT_FLOAT_EQ(distSqSegmentLine(dot, kLine(kv(0, 0, 0), kv(0, 0, 1)), &t, &u), 5.0f);
    EXPECT_FLOAT_EQ(u, 3.0f);
    EXPECT_FLOAT_EQ(distSqRaySegment(kRay(kv(1, 2, 0), kv(0, 0, 1)), dot, &t, &u), 0.0f);
    EXPECT_FLOAT_EQ(t, 3.0f);
    // Shorter than the degenerate length: still its first point, never a NaN.
    const JxLineSegment tiny = kSeg(kv(0, 0, 0), kv(1e-4f, 0, 0));
    const float r = distSqSegmentSegment(tiny, other, &t, &u);
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_EQ(t, 0.0f);
}

// The kernels read x, y and z only: whatever a caller leaves in the fourth word (here large
// values, infinities and NaN) changes no result bit. Cases reach every clamp, a zero-length
// segment, a parallel pair and the inside and outside of a triangle.
TEST(DistanceKernels, FourthWordIsNeverRead) {
    const float junk[] = {1e30f, -7.0f, kInf, kNaN};
    const JxLineSegment segs[] = {kSeg(kv(0, 0, 0), kv(4, 0, 0)), kSeg(kv(1, 1, 1), kv(1, 1, 1)),
                                  kSeg(kv(-2, 3, 1), kv(5, -1, 2)), kSeg(kv(0, 1, 0), kv(4, 1, 0))};
    const JxVector3 points[] = {kv(-3, 1, 0), kv(2, 5, -1), kv(9, 0, 2), kv(1, 1, 0.5f)};
    const JxTriangle tri{kv(0, 0, 0), kv(4, 0, 0), kv(0, 4, 0)};
    auto dirty = [&](JxVector3 v, int k) {
        v.w = junk[k & 3];
        return v;
    };
    int k = 0;
    for (const JxLineSegment& s : segs) {
        const JxLineSegment sd{dirty(s.p0, k), dirty(s.p1, k + 1)};
        for (const JxVector3& q : points) {
            const JxVector3 qd = dirty(q, k + 2);
            float t0 = -1, t1 = -1;
            EXPECT_EQ(distSqSegmentPoint(s, q, &t0), distSqSegmentPoint(sd, qd, &t1));
            EXPECT_EQ(t0, t1);
            const JxTriangle td{dirty(tri.p0, k), dirty(tri.p1, k + 3), dirty(tri.p2, k + 1)};
            EXPECT_EQ(distSqTrianglePoint(tri, q), distSqTrianglePoint(td, qd));
            ++k;
        }
        for (const JxLineSegment& o : segs) {
            const JxLineSegment od{dirty(o.p0, k + 3), dirty(o.p1, k)};
            float a0 = -1, b0 = -1, a1 = -1, b1 = -1;
            EXPECT_EQ(distSqSegmentSegment(s, o, &a0, &b0), distSqSegmentSegment(sd, od, &a1, &b1));
            EXPECT_EQ(a0, a1);
            EXPECT_EQ(b0, b1);
            ++k;
        }
    }
}

TEST(DistanceKernels, NonFiniteInputsGiveNoDistanceAndNoNaN) {
    const JxVector3 bad[] = {kv(kNaN, 0, 0), kv(0, kInf, 0), kv(0, 0, -kInf)};
    for (const JxVector3& b : bad) {
        float t = kNaN, u = kNaN;
        EXPECT_EQ(distSqLinePoint(kLine(kv(0, 0, 0), kv(1, 0, 0)), b, &t), kJxNoCrossing);
        EXPECT_EQ(t, 0.0f);
        t = kNaN;
        EXPECT_EQ(distSqRayPoint(JxRay{b, kv(1, 0, 0)}, kv(1, 1, 1), &t), kJxNoCrossing);
        EXPECT_EQ(t, 0.0f);
        t = kNaN;
        EXPECT_EQ(distSqSegmentPoint(kSeg(kv(0, 0, 0), b), kv(1, 1, 1), &t), kJxNoCrossing);
        EXPECT_FALSE(std::isnan(t));
        t = kNaN;
        EXPECT_EQ(distSqSegmentSegment(kSeg(kv(0, 0, 0), kv(1, 0, 0)), kSeg(b, kv(0, 1, 0)), &t, &u),
                  kJxNoCrossing);
        EXPECT_FALSE(std::isnan(t) || std::isnan(u));
        t = kNaN;
        u = kNaN;
        EXPECT_EQ(distSqLineLine(JxLine{b, kv(1, 0, 0)}, kLine(kv(0, 1, 0), kv(0, 0, 1)), &t, &u), kJxNoCrossing);
        EXPECT_FALSE(std::isnan(t) || std::isnan(u));
        t = kNaN;
        u = kNaN;
        EXPECT_EQ(distSqRaySegment(JxRay{kv(0, 0, 0), kv(1, 0, 0)}, kSeg(b, kv(0, 1, 0)), &t, &u), kJxNoCrossing);
        EXPECT_FALSE(std::isnan(t) || std::isnan(u));
        EXPECT_EQ(distSqTrianglePoint(JxTriangle{kv(0, 0, 0), kv(1, 0, 0), kv(0, 1, 0)}, b), kJxNoCrossing);
        t = kNaN;
        EXPECT_EQ(distSqTriangleSegment(JxTriangle{kv(0, 0, 0), kv(1, 0, 0), kv(0, 1, 0)}, kSeg(b, kv(0, 0, 1)), &t),
                  kJxNoCrossing);
        EXPECT_FALSE(std::isnan(t));
        const JxPlane plane{0, 1, 0, 0};
        t = kNaN;
        EXPECT_FALSE(intersectSegmentPlane(kSeg(b, kv(0, -1, 0)), plane, &t, kJxEpsilon));
        EXPECT_FALSE(std::isnan(t));
        t = kNaN;
        EXPECT_FALSE(intersectRayPlane(JxRay{b, kv(0, -1, 0)}, plane, &t));
        EXPECT_FALSE(std::isnan(t));
        t = kNaN;
        EXPECT_FALSE(intersectLinePlane(JxLine{b, kv(0, -1, 0)}, plane, &t));
        EXPECT_FALSE(std::isnan(t));
        JxContact rec;
        rec.set(kv(5, 5, 5), kv(0, 1, 0), 7, 7, 0);
        t = 3;
        EXPECT_FALSE(castSegmentPlane(kSeg(b, kv(0, -1, 0)), plane, &t, &rec, nullptr));
        EXPECT_FALSE(std::isnan(t));
        EXPECT_EQ(rec.separation, 7.0f);  // untouched
        JxLine out{kv(9, 9, 9), kv(9, 9, 9)};
        EXPECT_FALSE(intersectPlanePlane(JxPlane{b.x, b.y, b.z, 0}, plane, &out));
        EXPECT_EQ(out.from.x, 9.0f);
    }
}

// [SECTION] Pairs of linear primitives

TEST(DistanceKernels, SegmentPairsCollinearAndParallel) {
    float sA = -1, sB = -1;
    const JxLineSegment a = kSeg(kv(0, 0, 0), kv(4, 0, 0));
    // Collinear, overlapping, a0 inside B: 0 with sA = 0.
    EXPECT_FLOAT_EQ(distSqSegmentSegment(a, kSeg(kv(-1, 0, 0), kv(2, 0, 0)), &sA, &sB), 0.0f);
    EXPECT_EQ(sA, 0.0f);
    EXPECT_FLOAT_EQ(sB, 1.0f);
    // The same B pointing the other way: its distance is measured from its own p0.
    EXPECT_FLOAT_EQ(distSqSegmentSegment(a, kSeg(kv(2, 0, 0), kv(-1, 0, 0)), &sA, &sB), 0.0f);
    EXPECT_EQ(sA, 0.0f);
    EXPECT_FLOAT_EQ(sB, 2.0f);
    struct Case {
        const char* what;
        JxLineSegment b;
        float d2, sA, sB;
    };
    const Case cases[] = {
        {"a1 inside B", kSeg(kv(3, 1, 0), kv(6, 1, 0)), 1.0f, 4.0f, 1.0f},
        {"B within A", kSeg(kv(1, 0, 2), kv(2, 0, 2)), 4.0f, 1.0f, 0.0f},
        // a0's foot is B's first end and B runs on past a1: a0 is still the reported point.
        {"B from a0 past a1", kSeg(kv(0, 1, 0), kv(6, 1, 0)), 1.0f, 0.0f, 0.0f},
        {"B after A", kSeg(kv(6, 0, 0), kv(9, 0, 0)), 4.0f, 4.0f, 0.0f},
        {"B before A", kSeg(kv(-9, 0, 0), kv(-3, 0, 0)), 9.0f, 0.0f, 6.0f},
        {"B before A, reversed", kSeg(kv(-3, 0, 0), kv(-9, 0, 0)), 9.0f, 0.0f, 0.0f},
        {"B after A, reversed", kSeg(kv(9, 0, 0), kv(6, 0, 0)), 4.0f, 4.0f, 3.0f},
        {"crossing", kSeg(kv(1, -1, 0), kv(1, 1, 0)), 0.0f, 1.0f, 1.0f},
        {"skew", kSeg(kv(2, -1, 3), kv(2, 1, 3)), 9.0f, 2.0f, 1.0f},
        {"skew, beyond a1", kSeg(kv(7, -1, 0), kv(7, 1, 0)), 9.0f, 4.0f, 1.0f},
        {"skew, beyond a1 and b1", kSeg(kv(7, -3, 0), kv(7, -1, 0)), 10.0f, 4.0f, 2.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(distSqSegmentSegment(a, c.b, &sA, &sB), c.d2, 1e-5f) << c.what;
        EXPECT_NEAR(sA, c.sA, 1e-5f) << c.what;
        EXPECT_NEAR(sB, c.sB, 1e-5f) << c.what;
    }
}

TEST(DistanceKernels, ParallelToleranceOnBothSides) {
    // 1 - cos^2 of the angle just below and just above 0.001.
    const float below = std::asin(std::sqrt(0.0009f));
    const float above = std::asin(std::sqrt(0.0011f));
    const JxLine a = kLine(kv(0, 0, 0), kv(1, 0, 0));
    float tA = -1, tB = -1;
    // Parallel: A's parameter is 0 and B's is the foot of A's origin.
    const JxLine nearly{kv(5, 0, 1), kv(std::cos(below), std::sin(below), 0)};
    distSqLineLine(a, nearly, &tA, &tB);
    EXPECT_EQ(tA, 0.0f);
    EXPECT_NEAR(tB, vecDot(nearly.dir, vecSub(a.from, nearly.from)), 1e-5f);
    // Not parallel: the two lines' true closest points.
    const JxLine apart{kv(5, 0, 1), kv(std::cos(above), std::sin(above), 0)};
    const float d = distSqLineLine(a, apart, &tA, &tB);
    EXPECT_NEAR(d, 1.0f, 1e-3f);
    EXPECT_NEAR(tA, 5.0f, 1e-2f);
    EXPECT_NEAR(tB, 0.0f, 1e-2f);
}

// The squared distance of two segments in double precision: the lines' closest points when
// both fall inside, else the nearest of the four end points against the other segment.
double dtSegmentPairReference(const JxLineSegment& a, const JxLineSegment& b) {
    const double a0[3] = {a.p0.x, a.p0.y, a.p0.z}, a1[3] = {a.p1.x, a.p1.y, a.p1.z};
    const double b0[3] = {b.p0.x, b.p0.y, b.p0.z}, b1[3] = {b.p1.x, b.p1.y, b.p1.z};
    auto dot = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    auto pointSeg = [&](const double* q, const double* e0, const double* e1) {
        double d[3], w[3], o[3];
        for (int k = 0; k < 3; ++k) d[k] = e1[k] - e0[k], w[k] = q[k] - e0[k];
        const double f = std::fmin(1.0, std::fmax(0.0, dot(d, w) / dot(d, d)));
        for (int k = 0; k < 3; ++k) o[k] = w[k] - f * d[k];
        return dot(o, o);
    };
    double best = std::fmin(std::fmin(pointSeg(a0, b0, b1), pointSeg(a1, b0, b1)),
                            std::fmin(pointSeg(b0, a0, a1), pointSeg(b1, a0, a1)));
    double u[3], v[3], w[3];
    for (int k = 0; k < 3; ++k) u[k] = a1[k] - a0[k], v[k] = b1[k] - b0[k], w[k] = a0[k] - b0[k];
    const double uu = dot(u, u), uv = dot(u, v), vv = dot(v, v), uw = dot(u, w), vw = dot(v, w);
    const double den = uu * vv - uv * uv;
    if (den > 0) {
        const double s = (uv * vw - vv * uw) / den, t = (uu * vw - uv * uw) / den;
        if (s >= 0 && s <= 1 && t >= 0 && t <= 1) {
            double o[3];
            for (int k = 0; k < 3; ++k) o[k] = w[k] + s * u[k] - t * v[k];
            best = std::fmin(best, dot(o, o));
        }
    }
    return best;
}

// Pairs within the parallel tolerance (sin^2 of the angle 0.0009) but far apart sideways, where
// a foot taken along one segment's direction lands well beyond the end of the other: the
// distances along both stay on the segments, the reported points are as far apart as the
// distance says, and that distance is the pair's (the parallel rule measures from an end point,
// within 0.5% of the true nearest pair here).
TEST(DistanceKernels, ParallelPairsFarApartReportPointsOnBothSegments) {
    const float angle = std::asin(std::sqrt(0.0009f));
    const JxVector3 u = kv(std::cos(angle), std::sin(angle), 0);
    const JxLineSegment a = kSeg(kv(0, 0, 0), kv(10, 0, 0));
    struct Case {
        const char* what;
        JxVector3 from;
        float length;
    };
    const Case cases[] = {
        {"below a0, running up", kv(-1, -50, 0), 2.0f},
        {"below a0, longer", kv(-3, -40, 1), 5.0f},
        {"below a1, running up", kv(9, -50, 0), 2.0f},
        {"above a1, running up", kv(9, 50, 0), 2.5f},
        {"above a0", kv(-1, 30, -2), 1.5f},
    };
    for (const Case& c : cases) {
        const JxVector3 to = vecAdd(c.from, vecScale(u, c.length));
        for (const JxLineSegment& b : {kSeg(c.from, to), kSeg(to, c.from)}) {
            for (bool swapped : {false, true}) {
                const JxLineSegment& p = swapped ? b : a;
                const JxLineSegment& q = swapped ? a : b;
                float sP = -1, sQ = -1;
                const float d2 = distSqSegmentSegment(p, q, &sP, &sQ);
                const float lp = vecLength(vecSub(p.p1, p.p0)), lq = vecLength(vecSub(q.p1, q.p0));
                const std::string what = std::string(c.what) + (swapped ? ", swapped" : "") +
                                         (b.p0.x == c.from.x ? "" : ", reversed");
                EXPECT_GE(sP, 0.0f) << what;
                EXPECT_LE(sP, lp * (1 + 1e-6f)) << what;
                EXPECT_GE(sQ, 0.0f) << what;
                EXPECT_LE(sQ, lq * (1 + 1e-6f)) << what;
                const JxVector3 onP = vecAdd(p.p0, vecScale(vecNormalize(vecSub(p.p1, p.p0)), sP));
                const JxVector3 onQ = vecAdd(q.p0, vecScale(vecNormalize(vecSub(q.p1, q.p0)), sQ));
                const JxVector3 gap = vecSub(onP, onQ);
                EXPECT_NEAR(vecDot(gap, gap), d2, 1e-5f * d2) << what;
                const double want = dtSegmentPairReference(p, q);
                EXPECT_GE(d2, want * (1 - 1e-6)) << what;
                EXPECT_LE(d2, want * (1 + 5e-3)) << what;
            }
        }
    }
}

TEST(DistanceKernels, RayPairsAndLineSegment) {
    float tA = -1, tB = -1;
    // Parallel rays facing the same way: the parameter lands on the ray that starts behind.
    const JxRay r1 = kRay(kv(0, 0, 0), kv(1, 0, 0));
    const JxRay r2 = kRay(kv(3, 1, 0), kv(1, 0, 0));
    EXPECT_FLOAT_EQ(distSqRayRay(r1, r2, &tA, &tB), 1.0f);
    EXPECT_FLOAT_EQ(tA, 3.0f);
    EXPECT_EQ(tB, 0.0f);
    EXPECT_FLOAT_EQ(distSqRayRay(r2, r1, &tA, &tB), 1.0f);
    EXPECT_EQ(tA, 0.0f);
    EXPECT_FLOAT_EQ(tB, 3.0f);
    // Rays pointing away from each other: their origins.
    EXPECT_FLOAT_EQ(distSqRayRay(kRay(kv(0, 0, 0), kv(-1, 0, 0)), kRay(kv(0, 2, 1), kv(0, 1, 0)), &tA, &tB), 5.0f);
    EXPECT_EQ(tA, 0.0f);
    EXPECT_EQ(tB, 0.0f);
    // Crossing rays.
    EXPECT_NEAR(distSqRayRay(kRay(kv(0, 0, 0), kv(1, 1, 0)), kRay(kv(2, 0, 0), kv(-1, 1, 0)), &tA, &tB), 0.0f, 1e-6f);
    EXPECT_NEAR(tA, std::sqrt(2.0f), 1e-5f);

    // Ray against line: the ray's closest point is held at its origin.
    EXPECT_FLOAT_EQ(distSqRayLine(kRay(kv(0, 0, 1), kv(0, 0, 1)), kLine(kv(0, 0, -2), kv(1, 0, 0)), &tA, &tB), 9.0f);
    EXPECT_EQ(tA, 0.0f);

    // Segment against line, beyond p1: sB is the foot of p1.
    EXPECT_FLOAT_EQ(distSqSegmentLine(kSeg(kv(0, 0, 0), kv(0, 0, 2)), kLine(kv(4, 0, 5), kv(1, 0, 0)), &tA, &tB), 9.0f);
    EXPECT_FLOAT_EQ(tA, 2.0f);
    EXPECT_FLOAT_EQ(tB, -4.0f);

    // Ray against segment: beyond the segment's end, the ray's point nearest that end.
    EXPECT_FLOAT_EQ(distSqRaySegment(kRay(kv(0, 0, 0), kv(1, 0, 0)), kSeg(kv(3, 1, -5), kv(3, 1, -2)), &tA, &tB), 5.0f);
    EXPECT_FLOAT_EQ(tA, 3.0f);
    EXPECT_FLOAT_EQ(tB, 3.0f);
    // The segment lies behind the ray: the ray's origin against the segment.
    EXPECT_FLOAT_EQ(distSqRaySegment(kRay(kv(0, 0, 0), kv(1, 0, 0)), kSeg(kv(-3, 1, -5), kv(-3, 1, 5)), &tA, &tB), 10.0f);
    EXPECT_EQ(tA, 0.0f);
    EXPECT_FLOAT_EQ(tB, 5.0f);
    // Parallel segment beside the ray: the far end (along the ray) is the reported point.
    EXPECT_FLOAT_EQ(distSqRaySegment(kRay(kv(0, 0, 0), kv(1, 0, 0)), kSeg(kv(2, 1, 0), kv(5, 1, 0)), &tA, &tB), 1.0f);
    EXPECT_FLOAT_EQ(tA, 5.0f);
    EXPECT_FLOAT_EQ(tB, 3.0f);
}

// [SECTION] Plane crossings

TEST(DistanceKernels, SegmentPlaneCrossings) {
    const JxPlane ground{0, 1, 0, 0};
    float e = -1;
    // Ends exactly on the plane.
    EXPECT_TRUE(intersectSegmentPlane(kSeg(kv(0, 2, 0), kv(0, 0, 0)), ground, &e, kJxEpsilon));
    EXPECT_FLOAT_EQ(e, 2.0f);
    // Stops 1e-4 short: e^2 = L^2 + 4e-4 (roughly), allowed by a tolerance of 1e-3, not by epsilon.
    const JxLineSegment shortOne = kSeg(kv(0, 1, 0), kv(0, 1e-4f, 0));
    EXPECT_TRUE(intersectSegmentPlane(shortOne, ground, &e, 1e-3f));
    EXPECT_FALSE(intersectSegmentPlane(shortOne, ground, &e, kJxEpsilon));
    // Behind p0, and parallel.
    EXPECT_FALSE(intersectSegmentPlane(kSeg(kv(0, 1, 0), kv(0, 3, 0)), ground, &e, kJxEpsilon));
    EXPECT_FLOAT_EQ(e, -1.0f);
    EXPECT_FALSE(intersectSegmentPlane(kSeg(kv(0, 1, 0), kv(5, 1, 0)), ground, &e, kJxEpsilon));
    EXPECT_EQ(e, kJxNoCrossing);
    // A zero-length segment on the plane meets it at distance 0; one off it does not.
    EXPECT_TRUE(intersectSegmentPlane(kSeg(kv(3, 0, 3), kv(3, 0, 3)), ground, &e, kJxEpsilon));
    EXPECT_EQ(e, 0.0f);
    EXPECT_FALSE(intersectSegmentPlane(kSeg(kv(3, 1, 3), kv(3, 1, 3)), ground, &e, kJxEpsilon));

    JxContact seg, pl;
    EXPECT_TRUE(castSegmentPlane(kSeg(kv(0, -1, 0), kv(4, 3, 0)), ground, &e, &seg, &pl));
    EXPECT_NEAR(e, std::sqrt(2.0f), 1e-6f);
    expectVec(pl.point, kv(1, 0, 0), 1e-6f, "crossing");
    expectVec(pl.normal, kv(0, -1, 0), 0, "plane normal faces p0");
    expectVec(seg.normal, kv(0, 1, 0), 0, "segment normal");
    EXPECT_EQ(seg.hit, 1);
    EXPECT_EQ(pl.separation, 0.0f);
    EXPECT_NEAR(pl.travel, std::sqrt(2.0f), 1e-6f);
    // Outside 0..1 writes nothing.
    e = 77;
    seg.separation = 5;
    EXPECT_FALSE(castSegmentPlane(kSeg(kv(0, 1, 0), kv(0, 2, 0)), ground, &e, &seg, nullptr));
    EXPECT_EQ(e, 77.0f);
    EXPECT_EQ(seg.separation, 5.0f);
    EXPECT_FALSE(castSegmentPlane(kSeg(kv(0, 1, 0), kv(9, 1, 0)), ground, &e, nullptr, nullptr));
    EXPECT_EQ(e, kJxNoCrossing);
}

TEST(DistanceKernels, LineAndRayPlaneCrossings) {
    const JxPlane ground{0, 1, 0, -2};  // y = 2
    float t = -1;
    EXPECT_TRUE(intersectLinePlane(kLine(kv(0, 5, 0), kv(0, 1, 0)), ground, &t));
    EXPECT_FLOAT_EQ(t, -3.0f);
    EXPECT_FALSE(intersectRayPlane(kRay(kv(0, 5, 0), kv(0, 1, 0)), ground, &t));
    EXPECT_FLOAT_EQ(t, -3.0f);
    EXPECT_TRUE(intersectRayPlane(kRay(kv(0, 5, 0), kv(0, -1, 0)), ground, &t));
    EXPECT_FLOAT_EQ(t, 3.0f);
    // In the plane: the line meets it with FLT_MAX, the ray does not.
    EXPECT_TRUE(intersectLinePlane(kLine(kv(0, 2, 0), kv(1, 0, 0)), ground, &t));
    EXPECT_EQ(t, kJxNoCrossing);
    EXPECT_FALSE(intersectRayPlane(kRay(kv(0, 2, 0), kv(1, 0, 0)), ground, &t));
    EXPECT_EQ(t, kJxNoCrossing);
    EXPECT_FALSE(intersectLinePlane(kLine(kv(0, 2.001f, 0), kv(1, 0, 0)), ground, &t));
}

TEST(DistanceKernels, PlanePlaneLineLiesOnBothPlanes) {
    struct Case {
        JxPlane a, b;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {{0, 1, 0, -2}, {1, 0, 0, 3}},          // perpendicular
        {{0, 1, 0, -2}, {0, s, s, 1}},          // 45 degrees
        {{0, 0, 1, 4}, {0.6f, 0, 0.8f, -5}},    // about 37 degrees
        {{1, 0, 0, 0}, {0.9999f, 0.0141418f, 0, 1}},  // nearly parallel
    };
    for (const Case& c : cases) {
        JxLine line{};
        ASSERT_TRUE(intersectPlanePlane(c.a, c.b, &line));
        EXPECT_NEAR(vecLength(line.dir), 1.0f, 1e-5f);
        for (float k : {0.0f, 3.0f, -7.0f}) {
            const JxVector3 p = vecAdd(line.from, vecScale(line.dir, k));
            const float tol = 1e-4f * (1.0f + std::fabs(c.a.d) + std::fabs(c.b.d)) / vecLength(vecCross(
                kv(c.a.x, c.a.y, c.a.z), kv(c.b.x, c.b.y, c.b.z)));
            EXPECT_NEAR(c.a.x * p.x + c.a.y * p.y + c.a.z * p.z + c.a.d, 0.0f, tol);
            EXPECT_NEAR(c.b.x * p.x + c.b.y * p.y + c.b.z * p.z + c.b.d, 0.0f, tol);
        }
    }
    // Same and opposite facing are both refused, nothing written.
    JxLine out{kv(9, 9, 9), kv(9, 9, 9)};
    EXPECT_FALSE(intersectPlanePlane({0, 1, 0, 0}, {0, 1, 0, 5}, &out));
    EXPECT_FALSE(intersectPlanePlane({0, 1, 0, 0}, {0, -1, 0, 5}, &out));
    EXPECT_EQ(out.from.x, 9.0f);
    EXPECT_EQ(out.dir.y, 9.0f);
}

// [SECTION] Triangles

TEST(DistanceKernels, TriangleRegionCodes) {
    const JxVector3 a = kv(0, 0, 0), b = kv(2, 0, 0), c = kv(0, 2, 0);
    struct Case {
        JxVector3 p;
        int outcode;
        int region;
    };
    const Case cases[] = {
        {kv(0.5f, 0.5f, 9), 0, 0},  {kv(1, 0, 0), 0, 0},     {kv(0, 0, -3), 0, 0},  {kv(1, 1, 0), 0, 0},
        {kv(1, -1, 0), 1, 1},       {kv(-1, 1, 0), 2, 2},    {kv(-1, -1, 0), 3, 3}, {kv(2, 2, 0), 4, 4},
        {kv(4, -1, 0), 5, 5},       {kv(-1, 4, 0), 6, 6},
    };
    const JxTriangle tri{a, b, c};
    for (const Case& k : cases) {
        EXPECT_EQ(triangleOutcode(a, b, c, k.p), k.outcode) << k.p.x << "," << k.p.y;
        EXPECT_EQ(triangleBarycentricRegion(tri, k.p, nullptr, nullptr, nullptr), k.region) << k.p.x << "," << k.p.y;
    }
    float u, v, w;
    EXPECT_EQ(triangleBarycentricRegion(tri, kv(0.5f, 1.0f, 4.0f), &u, &v, &w), 0);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.25f);
    EXPECT_FLOAT_EQ(w, 0.5f);
    int codes[2] = {-1, -1};
    triangleOutcodes(codes, tri, kv(4, -1, 0), kv(-1, 4, 0));
    EXPECT_EQ(codes[0], 5);
    EXPECT_EQ(codes[1], 6);
}

TEST(DistanceKernels, TrianglePointDistances) {
    const JxTriangle tri{kv(0, 0, 0), kv(2, 0, 0), kv(0, 2, 0)};
    EXPECT_FLOAT_EQ(distSqTrianglePoint(tri, kv(0.5f, 0.5f, 3)), 9.0f);
    EXPECT_FLOAT_EQ(distSqTrianglePoint(tri, kv(1, -2, 0)), 4.0f);
    EXPECT_FLOAT_EQ(distSqTrianglePoint(tri, kv(-1, -1, 1)), 3.0f);
    EXPECT_FLOAT_EQ(distSqTrianglePoint(tri, kv(2, 2, 0)), 2.0f);
    EXPECT_FLOAT_EQ(distSqTrianglePoint(tri, kv(3, -1, 0)), 2.0f);
    // Beyond an obtuse corner the nearest point lies on the far edge, not on the corner:
    // p1 = (10, 0) with the edge to (11, 1); the point's offset from that edge is 0.91 / sqrt 2.
    const JxTriangle obtuse{kv(0, 0, 0), kv(10, 0, 0), kv(11, 1, 0)};
    EXPECT_NEAR(distSqTrianglePoint(obtuse, kv(10.9f, -0.01f, 0)), 0.91f * 0.91f / 2.0f, 1e-4f);
    // Zero area: the longest edge.
    const JxTriangle flat{kv(0, 0, 0), kv(1, 0, 0), kv(4, 0, 0)};
    EXPECT_FLOAT_EQ(distSqTrianglePoint(flat, kv(3, 2, 0)), 4.0f);
    EXPECT_FLOAT_EQ(distSqTrianglePoint(flat, kv(6, 0, 0)), 4.0f);
    const JxTriangle dot{kv(1, 1, 1), kv(1, 1, 1), kv(1, 1, 1)};
    EXPECT_FLOAT_EQ(distSqTrianglePoint(dot, kv(1, 1, 3)), 4.0f);
}

// The squared distance from q to the triangle in double precision by brute force: the face
// when q's projection falls inside (weights by Cramer's rule), else the nearest of the three
// edges.
double dtTrianglePointReference(const JxTriangle& t, const JxVector3& q) {
    const double a[3] = {t.p0.x, t.p0.y, t.p0.z}, b[3] = {t.p1.x, t.p1.y, t.p1.z}, c[3] = {t.p2.x, t.p2.y, t.p2.z};
    const double p[3] = {q.x, q.y, q.z};
    auto dot = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    auto edge = [&](const double* e0, const double* e1) {
        double d[3], w[3];
        for (int k = 0; k < 3; ++k) d[k] = e1[k] - e0[k], w[k] = p[k] - e0[k];
        const double len2 = dot(d, d);
        const double f = len2 > 0 ? std::fmin(1.0, std::fmax(0.0, dot(d, w) / len2)) : 0.0;
        double o[3];
        for (int k = 0; k < 3; ++k) o[k] = w[k] - f * d[k];
        return dot(o, o);
    };
    double best = std::fmin(std::fmin(edge(a, b), edge(b, c)), edge(c, a));
    double e1[3], e2[3], r[3];
    for (int k = 0; k < 3; ++k) e1[k] = b[k] - a[k], e2[k] = c[k] - a[k], r[k] = p[k] - a[k];
    const double d11 = dot(e1, e1), d22 = dot(e2, e2), d12 = dot(e1, e2), det = d11 * d22 - d12 * d12;
    if (det > 1e-12 * d11 * d22) {
        const double s = (d22 * dot(e1, r) - d12 * dot(e2, r)) / det, u = (d11 * dot(e2, r) - d12 * dot(e1, r)) / det;
        if (s >= 0 && u >= 0 && s + u <= 1) {
            double o[3];
            for (int k = 0; k < 3; ++k) o[k] = r[k] - s * e1[k] - u * e2[k];
            best = std::fmin(best, dot(o, o));
        }
    }
    return best;
}

// The point's region decides which single corner, edge or face is measured: points on a grid
// through every corner, edge and face region (and on the lines between them) of acute, right,
// obtuse, thin and tilted triangles, in and off the plane, against the brute-force reference.
TEST(DistanceKernels, TrianglePointEveryRegionMatchesBruteForce) {
    const JxTriangle tris[] = {
        {kv(0, 0, 0), kv(2, 0, 0), kv(0, 2, 0)},              // right
        {kv(0, 0, 0), kv(3, 0, 0), kv(1.5f, 2.5f, 0)},        // acute
        {kv(0, 0, 0), kv(4, 0, 0), kv(5, 0.6f, 0)},           // obtuse at p1
        {kv(-1, -1, 0), kv(3, 0.2f, 0), kv(-0.5f, 0.1f, 0)},  // obtuse at p2
        {kv(0, 0, 0), kv(5, 0, 0), kv(2.5f, 0.02f, 0)},       // thin
        {kv(0.3f, -1, 2), kv(-1.2f, 0.4f, -0.7f), kv(1.1f, 1.3f, 0.2f)},  // tilted
    };
    for (int n = 0; n < int(std::size(tris)); ++n) {
        const JxTriangle& t = tris[n];
        // Three winding orders: the region tests are not symmetric in the corners.
        const JxTriangle orders[] = {t, {t.p1, t.p2, t.p0}, {t.p2, t.p1, t.p0}};
        for (const JxTriangle& tri : orders) {
            for (int i = -6; i <= 12; ++i) {
                for (int j = -6; j <= 10; ++j) {
                    for (float z : {0.0f, 0.4f, -1.5f}) {
                        const JxVector3 q = kv(0.5f * float(i) - 1.0f, 0.5f * float(j) - 1.0f, z);
                        const double want = dtTrianglePointReference(tri, q);
                        const float got = distSqTrianglePoint(tri, q);
                        ASSERT_NEAR(got, want, 1e-5 * want + 1e-5) << n << " " << i << " " << j << " " << z;
                    }
                }
            }
        }
    }
}

// A non-finite corner gives no distance from any region of the finite part, also when the
// other two corners coincide (a triangle without area, measured by its edges).
TEST(DistanceKernels, TrianglePointNonFiniteCornerFromEveryRegion) {
    const JxVector3 points[] = {kv(-1, -1, 0), kv(3, -0.5f, 0), kv(-0.5f, 3, 0), kv(1, -1, 0.5f),
                                kv(-1, 1, 0), kv(2, 2, 0), kv(0.3f, 0.3f, 1)};
    for (float b : {kNaN, kInf, -kInf}) {
        for (int corner = 0; corner < 3; ++corner) {
            for (int axis = 0; axis < 3; ++axis) {
                const JxVector3 v = kv(axis == 0 ? b : 0.0f, axis == 1 ? b : 0.0f, axis == 2 ? b : 0.0f);
                JxTriangle tri{kv(0, 0, 0), kv(2, 0, 0), kv(0, 2, 0)};
                JxTriangle flat{kv(1, 1, 0), kv(1, 1, 0), kv(1, 1, 0)};
                (corner == 0 ? tri.p0 : corner == 1 ? tri.p1 : tri.p2) = v;
                (corner == 0 ? flat.p0 : corner == 1 ? flat.p1 : flat.p2) = v;
                for (const JxVector3& q : points) {
                    EXPECT_EQ(distSqTrianglePoint(tri, q), kJxNoCrossing) << corner << axis;
                    EXPECT_EQ(distSqTrianglePoint(flat, q), kJxNoCrossing) << corner << axis;
                }
            }
        }
    }
}

TEST(DistanceKernels, TriangleSegmentDistances) {
    const JxTriangle tri{kv(0, 0, 0), kv(2, 0, 0), kv(0, 2, 0)};
    float t = -1;
    // Through the face.
    EXPECT_EQ(distSqTriangleSegment(tri, kSeg(kv(0.5f, 0.5f, 1), kv(0.5f, 0.5f, -3)), &t), 0.0f);
    EXPECT_FLOAT_EQ(t, 1.0f);
    // Crossing the plane just outside an edge, within the 0.01 slack of the edge test (edge
    // p0-p1 has length 2, so 0.004 outside gives -0.008): distance 0.
    EXPECT_EQ(distSqTriangleSegment(tri, kSeg(kv(1, -0.004f, 1), kv(1, -0.004f, -1)), &t), 0.0f);
    // 0.006 outside gives -0.012: the true distance.
    EXPECT_NEAR(distSqTriangleSegment(tri, kSeg(kv(1, -0.006f, 1), kv(1, -0.006f, -1)), &t), 0.006f * 0.006f, 1e-7f);
    // Both ends above the face: the lower end.
    EXPECT_FLOAT_EQ(distSqTriangleSegment(tri, kSeg(kv(0.2f, 0.2f, 3), kv(0.4f, 0.4f, 1)), &t), 1.0f);
    EXPECT_NEAR(t, std::sqrt(4.08f), 1e-5f);
    // Beside an edge.
    EXPECT_NEAR(distSqTriangleSegment(tri, kSeg(kv(-1, -1, 0), kv(3, -1, 0)), &t), 1.0f, 1e-6f);
    // A segment whose end regions name two edges passes nearest to the third one; the value was
    // comes from a double-precision reference that compares every edge and end point.
    const JxTriangle far{kv(1.8241370875569975f, 1.7913099482373975f, 0), kv(-1.7737945290927652f, -1.6605120193643135f, 0),
                         kv(1.3419955125177983f, 0.9438799562740932f, 0)};
    const JxLineSegment pass = kSeg(kv(1.0183824086413251f, -1.1511812544651348f, 0.6356649940707744f),
                                    kv(0.6408104018450276f, 0.48722410267201877f, -2.0497027784711666f));
    EXPECT_NEAR(distSqTriangleSegment(far, pass, &t), 0.8325756f, 1e-4f);
    // Degenerate segment and triangle.
    EXPECT_FLOAT_EQ(distSqTriangleSegment(tri, kSeg(kv(0.5f, 0.5f, 2), kv(0.5f, 0.5f, 2)), &t), 4.0f);
    EXPECT_EQ(t, 0.0f);
    const JxTriangle flat{kv(0, 0, 0), kv(1, 0, 0), kv(4, 0, 0)};
    EXPECT_FLOAT_EQ(distSqTriangleSegment(flat, kSeg(kv(2, 3, -1), kv(2, 3, 1)), &t), 9.0f);
    EXPECT_FLOAT_EQ(t, 1.0f);
    // Without area the triangle is its longest edge, here p1-p2 (from 3 to -1), though p0-p1
    // is longer than p2-p0: a segment over x = -1 is 3 from it, not sqrt 10 from p0.
    const JxTriangle flatLongP1P2{kv(0, 0, 0), kv(3, 0, 0), kv(-1, 0, 0)};
    EXPECT_FLOAT_EQ(distSqTriangleSegment(flatLongP1P2, kSeg(kv(-1, 3, -1), kv(-1, 3, 1)), &t), 9.0f);
    EXPECT_FLOAT_EQ(t, 1.0f);
    // Thin but with a face (its height 5e-5 of its length, sin^2 of its sharp angles near
    // 1e-8, well above the degenerate bound): a segment through the face meets it, though
    // the nearest edge lies 0.0025 away.
    const JxTriangle sliver{kv(0, 0, 0), kv(100, 0, 0), kv(50, 0.005f, 0)};
    EXPECT_EQ(distSqTriangleSegment(sliver, kSeg(kv(50, 0.0025f, 1), kv(50, 0.0025f, -1)), &t), 0.0f);
    EXPECT_FLOAT_EQ(t, 1.0f);
}

}  // namespace distance_kernels_test

namespace distance_kernels_test {

// The pair kernels without a case above, and a triangle with a bad corner: no distance, no NaN
// in any parameter, whichever input holds the bad coordinate.
TEST(DistanceKernels, NonFiniteInputsOfEveryPairKindAndTriangleCorner) {
    const JxVector3 bad[] = {kv(kNaN, 0, 0), kv(0, kInf, 0), kv(0, 0, -kInf)};
    const JxTriangle unit{kv(0, 0, 0), kv(1, 0, 0), kv(0, 1, 0)};
    for (const JxVector3& b : bad) {
        for (int side = 0; side < 2; ++side) {
            const JxRay ray = side == 0 ? JxRay{b, kv(1, 0, 0)} : kRay(kv(0, 0, 1), kv(0, 1, 0));
            const JxLine line = side == 1 ? JxLine{b, kv(0, 0, 1)} : kLine(kv(0, 2, 0), kv(1, 1, 0));
            const JxLineSegment seg = side == 0 ? kSeg(b, kv(0, 1, 0)) : kSeg(kv(0, 0, 0), kv(1, 1, 1));
            float t = kNaN, u = kNaN;
            EXPECT_EQ(distSqRayLine(ray, line, &t, &u), kJxNoCrossing) << side;
            EXPECT_FALSE(std::isnan(t) || std::isnan(u)) << side;
            t = u = kNaN;
            EXPECT_EQ(distSqRayRay(ray, side == 0 ? kRay(kv(0, 1, 0), kv(0, 0, 1)) : JxRay{b, kv(0, 0, 1)}, &t, &u),
                      kJxNoCrossing)
                << side;
            EXPECT_FALSE(std::isnan(t) || std::isnan(u)) << side;
            t = u = kNaN;
            EXPECT_EQ(distSqSegmentLine(seg, line, &t, &u), kJxNoCrossing) << side;
            EXPECT_FALSE(std::isnan(t) || std::isnan(u)) << side;
        }
        const JxTriangle corner[] = {{b, unit.p1, unit.p2}, {unit.p0, b, unit.p2}, {unit.p0, unit.p1, b}};
        for (const JxTriangle& tri : corner) {
            EXPECT_EQ(distSqTrianglePoint(tri, kv(0.2f, 0.2f, 1)), kJxNoCrossing);
            float t = kNaN;
            EXPECT_EQ(distSqTriangleSegment(tri, kSeg(kv(0.2f, 0.2f, 1), kv(0.3f, 0.3f, 2)), &t), kJxNoCrossing);
            EXPECT_FALSE(std::isnan(t));
        }
    }
}

// Segment against line and ray against segment at each clamp, where the parameters come from
// the clamp and the distance from the named points.
TEST(DistanceKernels, LineAndRayPairsAtEveryClamp) {
    struct SegLineCase {
        const char* what;
        JxLineSegment s;
        JxLine l;
        float d2, sS, tL;
    };
    const JxLine xAxis = kLine(kv(0, 0, 0), kv(1, 0, 0));
    const SegLineCase segLine[] = {
        {"crossing above", kSeg(kv(2, 1, -1), kv(3, 1, 1)), xAxis, 1.0f, 1.118034f, 2.5f},
        {"before p0", kSeg(kv(3, 1, 2), kv(4, 1, 5)), xAxis, 5.0f, 0.0f, 3.0f},
        {"beyond p1", kSeg(kv(-1, 2, -6), kv(2, 2, -3)), xAxis, 13.0f, 4.2426407f, 2.0f},
    };
    for (const SegLineCase& c : segLine) {
        float s = -1, t = -1;
        EXPECT_NEAR(distSqSegmentLine(c.s, c.l, &s, &t), c.d2, 1e-5f) << c.what;
        EXPECT_NEAR(s, c.sS, 1e-5f) << c.what;
        EXPECT_NEAR(t, c.tL, 1e-5f) << c.what;
        EXPECT_NEAR(distSqSegmentLine(c.s, c.l, nullptr, nullptr), c.d2, 1e-5f) << c.what;
    }
    struct RaySegCase {
        const char* what;
        JxRay r;
        JxLineSegment s;
        float d2, tR, sS;
    };
    const JxRay ray = kRay(kv(0, 0, 0), kv(1, 0, 0));
    const RaySegCase raySeg[] = {
        {"across in front", ray, kSeg(kv(4, 2, -1), kv(5, 2, 1)), 4.0f, 4.5f, 1.118034f},
        // The lines meet behind the origin: the origin against the segment (its foot beyond p1).
        {"across behind", ray, kSeg(kv(-4, 2, -1), kv(-3, 2, 1)), 14.0f, 0.0f, 2.236068f},
        // Beyond p1, in front: p1 against the ray.
        {"beyond p1", ray, kSeg(kv(5, 3, -4), kv(6, 3, -2)), 13.0f, 6.0f, 2.236068f},
        // Before p0, with p0 behind the origin: the origin against the segment.
        {"before p0, behind", ray, kSeg(kv(-2, 1, 1), kv(-1, 1, 4)), 6.0f, 0.0f, 0.0f},
    };
    for (const RaySegCase& c : raySeg) {
        float t = -1, s = -1;
        EXPECT_NEAR(distSqRaySegment(c.r, c.s, &t, &s), c.d2, 1e-5f) << c.what;
        EXPECT_NEAR(t, c.tR, 1e-5f) << c.what;
        EXPECT_NEAR(s, c.sS, 1e-5f) << c.what;
        EXPECT_NEAR(distSqRaySegment(c.r, c.s, nullptr, nullptr), c.d2, 1e-5f) << c.what;
    }
}

}  // namespace distance_kernels_test
