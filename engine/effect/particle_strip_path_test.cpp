// Strip path length tables: cumulative lengths by path type, open and closed, the search from a
// travelled distance back to a table position, and the cubic segment lengths against an
// independent solve of the cubic through four points.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/effect/particle_strand.h"

namespace {

JxVector3 pathPoint(float x, float y, float z) { return {x, y, z, 0.0f}; }

TEST(StripPathTable, StraightStripsSumTheirChords) {
    const JxVector3 pts[3] = {pathPoint(0, 0, 0), pathPoint(3, 0, 0), pathPoint(3, 4, 0)};
    float open[2] = {-1, -1};
    fillPathLengthTable(open, pts, 3, PATH_STRAIGHT, 1, false);
    EXPECT_FLOAT_EQ(open[0], 3.0f);
    EXPECT_FLOAT_EQ(open[1], 7.0f);
    float closed[3] = {-1, -1, -1};
    fillPathLengthTable(closed, pts, 3, PATH_STRAIGHT, 1, true);
    EXPECT_FLOAT_EQ(closed[0], 3.0f);
    EXPECT_FLOAT_EQ(closed[1], 7.0f);
    EXPECT_FLOAT_EQ(closed[2], 12.0f);
}

TEST(StripPathTable, OneSampleHermiteSegmentsAreTheirChords) {
    const JxVector3 pts[4] = {pathPoint(0, 0, 0), pathPoint(3, 0, 0), pathPoint(3, 4, 0), pathPoint(0, 4, 0)};
    float t[4] = {};
    fillPathLengthTable(t, pts, 4, PATH_HERMITE, 1, true);
    EXPECT_FLOAT_EQ(t[0], 3.0f);
    EXPECT_FLOAT_EQ(t[1], 7.0f);
    EXPECT_FLOAT_EQ(t[2], 10.0f);
    EXPECT_FLOAT_EQ(t[3], 14.0f);
}

TEST(StripPathTable, TwoPointHermiteStripTakesEqualStepsAlongItsChord) {
    const JxVector3 pts[2] = {pathPoint(1, 1, 1), pathPoint(1, 1, 9)};
    float t[4] = {};
    fillPathLengthTable(t, pts, 2, PATH_HERMITE, 4, false);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(t[k], 2.0f * float(k + 1)) << k;
}

TEST(StripPathTable, OtherPathTypesLeaveTheTableAlone) {
    const JxVector3 pts[3] = {pathPoint(0, 0, 0), pathPoint(3, 0, 0), pathPoint(3, 4, 0)};
    float t[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    fillPathLengthTable(t, pts, 3, 0, 2, false);
    fillPathLengthTable(t, pts, 3, 4, 2, false);
    for (float x : t) EXPECT_EQ(x, 0.5f);
}

TEST(StripPathTable, FindPathParameterInterpolatesWithinItsEntry) {
    const float table[2] = {3.0f, 7.0f};
    EXPECT_FLOAT_EQ(findPathParameter(table, 2, 5.0f, 0.0f), 1.5f);
    EXPECT_FLOAT_EQ(findPathParameter(table, 2, 8.0f, 0.0f), 2.0f);
    EXPECT_FLOAT_EQ(findPathParameter(table, 2, 1.5f, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ(findPathParameter(table, 2, 6.0f, 1.0f), 1.75f);
    // The search starts at the given entry: a distance short of it is measured within that
    // entry, from its lower end 3: 1 + (2 - 3) / (7 - 3).
    EXPECT_FLOAT_EQ(findPathParameter(table, 2, 2.0f, 1.5f), 0.75f);
    // An all-zero table (no points could be fetched) sends every distance to the end.
    const float zeros[3] = {0, 0, 0};
    EXPECT_FLOAT_EQ(findPathParameter(zeros, 3, 0.0f, 0.0f), 3.0f);
}

// A closed circle of p points: the curved paths lie closer to 2 pi r than the polygon does.
TEST(StripPathTable, CircleStripMeasuresWithinChordErrorOfItsCircumference) {
    const float r = 5.0f;
    const uint32_t p = 24, s = 8;
    std::vector<JxVector3> pts;
    for (uint32_t k = 0; k < p; ++k) {
        const double a = 2.0 * std::numbers::pi * double(k) / double(p);
        pts.push_back(pathPoint(float(r * std::cos(a)), 0.0f, float(r * std::sin(a))));
    }
    const double circumference = 2.0 * std::numbers::pi * r;
    const double polygon = 2.0 * p * r * std::sin(std::numbers::pi / p);
    const double chordError = circumference - polygon;
    std::vector<float> t(s * p);
    fillPathLengthTable(t.data(), pts.data(), p, PATH_STRAIGHT, s, true);
    EXPECT_NEAR(t[p - 1], polygon, 1e-4);
    for (uint32_t type : {PATH_HERMITE, PATH_CUBIC}) {
        fillPathLengthTable(t.data(), pts.data(), p, type, s, true);
        EXPECT_LT(std::fabs(t.back() - circumference), chordError) << type;
        for (uint32_t k = 1; k < t.size(); ++k) ASSERT_GT(t[k], t[k - 1]) << type << " " << k;
    }
    EXPECT_EQ(pathTableEntries(p, s, true), s * p);
    EXPECT_EQ(pathTableEntries(p, s, false), s * (p - 1));
    EXPECT_EQ(pathTableEntries(0, s, false), 0u);
}

// The cubic through four points at parameters 0-3 from a Vandermonde solve, sampled as the
// table samples it.
TEST(StripPathTable, CubicSegmentLengthsMatchAnIndependentCubicSolve) {
    const JxVector3 w[4] = {pathPoint(0, 0, 0), pathPoint(1, 2, 0.5f), pathPoint(3, 1, -1), pathPoint(4, 3, 2)};
    Eigen::Matrix4d vandermonde;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) vandermonde(i, k) = std::pow(double(i), k);
    Eigen::Matrix<double, 4, 3> values;
    for (int i = 0; i < 4; ++i) values.row(i) << w[i].x, w[i].y, w[i].z;
    const Eigen::Matrix<double, 4, 3> coefficients = vandermonde.colPivHouseholderQr().solve(values);
    auto at = [&](double e) {
        Eigen::RowVector4d powers(1.0, e, e * e, e * e * e);
        return Eigen::RowVector3d(powers * coefficients);
    };
    for (uint32_t interval = 0; interval < 3; ++interval)
        for (uint32_t s : {1u, 3u, 16u}) {
            std::vector<float> t(s);
            const float end = cubicSegmentLengths(t.data(), w, interval, 10.0f, s);
            double sum = 10.0;
            Eigen::RowVector3d previous = at(interval);
            for (uint32_t k = 1; k <= s; ++k) {
                const Eigen::RowVector3d q = at(double(interval) + double(k) / double(s));
                sum += (q - previous).norm();
                previous = q;
                EXPECT_NEAR(t[k - 1], sum, 1e-4 * sum) << interval << " " << s << " " << k;
            }
            EXPECT_FLOAT_EQ(end, t[s - 1]);
        }
}

// The Hermite curve from A to B with tangents B - A and C - B, sampled at k / s in double
// precision, gives the running chord sums of the table.
TEST(StripPathTable, HermiteSegmentLengthsMatchAnIndependentSampling) {
    const JxVector3 a = pathPoint(0, 0, 0), b = pathPoint(4, 1, 0), c = pathPoint(4, 6, 3);
    const Eigen::Vector3d A(a.x, a.y, a.z), B(b.x, b.y, b.z), C(c.x, c.y, c.z);
    const Eigen::Vector3d m0 = B - A, m1 = C - B;
    auto at = [&](double u) {
        const double u2 = u * u, u3 = u2 * u;
        return Eigen::Vector3d((2 * u3 - 3 * u2 + 1) * A + (u3 - 2 * u2 + u) * m0 + (3 * u2 - 2 * u3) * B +
                               (u3 - u2) * m1);
    };
    for (uint32_t s : {2u, 5u, 12u}) {
        std::vector<float> t(s);
        const float end = hermiteSegmentLengths(t.data(), a, b, c, 2.0f, s);
        double sum = 2.0;
        Eigen::Vector3d previous = A;
        for (uint32_t k = 1; k <= s; ++k) {
            const Eigen::Vector3d q = k == s ? B : at(double(k) / double(s));
            sum += (q - previous).norm();
            previous = q;
            EXPECT_NEAR(t[k - 1], sum, 1e-5 * sum) << s << " " << k;
        }
        EXPECT_FLOAT_EQ(end, t[s - 1]);
    }
}

// A closed three-point Hermite strip: segments (P0, P1, P2), (P1, P2, P0) and (P2, P0, P1), the
// last one ending on P0 with the tangent P1 - P0.
TEST(StripPathTable, ClosedHermiteStripWrapsItsLastTangents) {
    const JxVector3 pts[3] = {pathPoint(0, 0, 0), pathPoint(4, 1, 0), pathPoint(1, 5, 2)};
    auto v = [&](uint32_t i) { return Eigen::Vector3d(pts[i].x, pts[i].y, pts[i].z); };
    const uint32_t s = 6;
    std::vector<double> expected;
    double sum = 0.0;
    for (const uint32_t k : {0u, 1u, 2u}) {
        const Eigen::Vector3d A = v(k), B = v((k + 1) % 3), C = v((k + 2) % 3);
        Eigen::Vector3d previous = A;
        for (uint32_t j = 1; j <= s; ++j) {
            const double u = double(j) / double(s), u2 = u * u, u3 = u2 * u;
            const Eigen::Vector3d q = (2 * u3 - 3 * u2 + 1) * A + (u3 - 2 * u2 + u) * (B - A) +
                                      (3 * u2 - 2 * u3) * B + (u3 - u2) * (C - B);
            sum += (q - previous).norm();
            previous = q;
            expected.push_back(sum);
        }
    }
    std::vector<float> t(3 * s, -1.0f);
    fillPathLengthTable(t.data(), pts, 3, PATH_HERMITE, s, true);
    for (uint32_t k = 0; k < 3 * s; ++k) EXPECT_NEAR(t[k], expected[k], 1e-5 * expected[k]) << k;
}

// An open strip of four points lies on the one cubic through them: its three segments are the
// intervals 0, 1 and 2 of that cubic.
TEST(StripPathTable, OpenFourPointCubicStripIsOneCubic) {
    const JxVector3 pts[4] = {pathPoint(0, 0, 0), pathPoint(2, 3, 1), pathPoint(5, 2, -1), pathPoint(6, 6, 0)};
    Eigen::Matrix4d vandermonde;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) vandermonde(i, k) = std::pow(double(i), k);
    Eigen::Matrix<double, 4, 3> values;
    for (int i = 0; i < 4; ++i) values.row(i) << pts[i].x, pts[i].y, pts[i].z;
    const Eigen::Matrix<double, 4, 3> coefficients = vandermonde.colPivHouseholderQr().solve(values);
    auto at = [&](double e) { return Eigen::RowVector3d(Eigen::RowVector4d(1.0, e, e * e, e * e * e) * coefficients); };
    const uint32_t s = 5;
    std::vector<float> t(3 * s, -1.0f);
    fillPathLengthTable(t.data(), pts, 4, PATH_CUBIC, s, false);
    double sum = 0.0;
    Eigen::RowVector3d previous = at(0.0);
    for (uint32_t k = 1; k <= 3 * s; ++k) {
        const Eigen::RowVector3d q = at(double(k) / double(s));
        sum += (q - previous).norm();
        previous = q;
        EXPECT_NEAR(t[k - 1], sum, 1e-4 * sum) << k;
    }
}

TEST(StripPathTable, OpenCubicStripUsesItsEndIntervals) {
    // Points on a straight line at unequal spacing: the cubic through them stays on the line, so
    // every segment measures its chord whatever interval it takes.
    const JxVector3 pts[5] = {pathPoint(0, 0, 0), pathPoint(1, 0, 0), pathPoint(3, 0, 0), pathPoint(6, 0, 0), pathPoint(10, 0, 0)};
    std::vector<float> t(4 * 4);
    fillPathLengthTable(t.data(), pts, 5, PATH_CUBIC, 4, false);
    EXPECT_NEAR(t[3], 1.0f, 1e-5f);
    EXPECT_NEAR(t[7], 3.0f, 1e-5f);
    EXPECT_NEAR(t[11], 6.0f, 1e-5f);
    EXPECT_NEAR(t[15], 10.0f, 1e-5f);
    // Short strips stay inside their points.
    const JxVector3 two[2] = {pathPoint(0, 0, 0), pathPoint(0, 2, 0)};
    float u[2] = {};
    fillPathLengthTable(u, two, 2, PATH_CUBIC, 2, false);
    EXPECT_NEAR(u[1], 2.0f, 1e-5f);
}

}  // namespace
