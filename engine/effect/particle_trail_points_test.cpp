// Trail points and smoothing: interpolated relative points, the break search and trail runs,
// the cubic fit (against a linear solve) and subdivision, the smoothed builders and the trail
// step range.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/effect/particle_chain_test_support.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_trail_points.h"

namespace trail_points_test {

using chaintest::ChainTestGenerator;
using chaintest::v3;

void expectNear(const JxVector3& a, const JxVector3& b, float tol, const char* what = "") {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// Record k of a buffer of `stride`-byte records.
JxVector3 at(const std::vector<uint8_t>& buf, uint32_t stride, uint32_t k) {
    float f[3];
    std::memcpy(f, buf.data() + size_t{k} * stride, 12);
    return v3(f[0], f[1], f[2]);
}

// ---- cubic fit and subdivision ---------------------------------------------------------------

TEST(CubicFit, FourPointFitMatchesALinearSolveAndPassesThroughThePoints) {
    const JxVector3 sets[][4] = {
        {v3(0, 0, 0), v3(1, 2, 3), v3(2, 1, -1), v3(4, 4, 4)},
        {v3(-3, 5, 0.5f), v3(7, -2, 1), v3(0, 0, 9), v3(1, 1, 1)},
        {v3(10, 10, 10), v3(10, 10, 10), v3(10, 10, 10), v3(10, 10, 10)},
    };
    Eigen::Matrix4d vandermonde;
    for (int u = 0; u < 4; ++u)
        for (int j = 0; j < 4; ++j) vandermonde(u, j) = std::pow(double(u), j);
    for (const auto& q : sets) {
        CubicCurve3 curve;
        fitCubicThroughFourPoints(&curve, q);
        for (int axis = 0; axis < 3; ++axis) {
            Eigen::Vector4d rhs;
            for (int u = 0; u < 4; ++u) rhs(u) = (&q[u].x)[axis];
            const Eigen::Vector4d c = vandermonde.fullPivLu().solve(rhs);
            for (int j = 0; j < 4; ++j) EXPECT_NEAR((&curve.c[j].x)[axis], c(j), 1e-4) << "axis " << axis << " c" << j;
        }
        for (const JxVector3& c : curve.c) EXPECT_EQ(c.w, 0.0f);
        for (int u = 0; u < 4; ++u) expectNear(curve.evaluate(float(u)), q[u], 1e-4f, "through the points");
        CubicCurve3 separate;
        fitCubicThroughPoints(&separate, q[0], q[1], q[2], q[3]);
        for (int j = 0; j < 4; ++j) expectNear(separate.c[j], curve.c[j], 0.0f, "same fit");
    }
}

TEST(CubicSubdivision, StoredPointsKeepTheirPlacesAndRowsLieOnTheSegmentsCurves) {
    // Points on y = x^3: the middle segment's four-point fit is the cubic itself.
    std::vector<JxVector3> cubic;
    for (int i = 0; i < 4; ++i) cubic.push_back(v3(float(i), float(i * i * i), 0));
    // Evenly spaced points on a line: the mirrored end points keep the end segments on it.
    std::vector<JxVector3> line;
    for (int i = 0; i < 5; ++i) line.push_back(v3(1.0f + 2.0f * i, -1.0f * i, 0.5f * i));
    const uint32_t r = 3;
    for (uint32_t stride : {64u, 32u}) {
        std::vector<uint8_t> out(stride * 32, 0xAB);
        const uint32_t written = stride == 64 ? subdivideCubic64(out.data(), cubic.data(), 4, r)
                                              : subdivideCubic32(out.data(), cubic.data(), 4, r);
        ASSERT_EQ(written, 4 + r * 3);
        for (uint32_t i = 0; i < 4; ++i) expectNear(at(out, stride, i * (r + 1)), cubic[i], 0.0f, "stored point");
        for (uint32_t k = 1; k <= r; ++k) {
            const float x = 1.0f + float(k) / float(r + 1);
            expectNear(at(out, stride, (r + 1) + k), v3(x, x * x * x, 0), 1e-4f, "middle row on the cubic");
        }
        // Only x, y, z are written: the rest of each record is the caller's.
        EXPECT_EQ(out[12], 0xAB);
        EXPECT_EQ(out[stride - 1], 0xAB);

        std::vector<uint8_t> lineOut(stride * 32, 0);
        const uint32_t lineWritten = stride == 64 ? subdivideCubic64(lineOut.data(), line.data(), 5, r)
                                                  : subdivideCubic32(lineOut.data(), line.data(), 5, r);
        ASSERT_EQ(lineWritten, 5 + r * 4);
        for (uint32_t k = 0; k < lineWritten; ++k) {
            const float u = float(k) / float(r + 1);
            expectNear(at(lineOut, stride, k), v3(1.0f + 2.0f * u, -u, 0.5f * u), 1e-4f, "evenly along the line");
        }
    }
}

TEST(CubicSubdivision, FewPointsAndNoRows) {
    struct Case {
        uint32_t m, r, expected;
    };
    const Case cases[] = {{1, 4, 1}, {5, 0, 5}, {2, 3, 2}, {0, 2, 0}};
    const JxVector3 in[5] = {v3(0, 0, 0), v3(1, 5, 0), v3(2, -1, 3), v3(3, 3, 3), v3(9, 9, 9)};
    for (const Case& c : cases) {
        std::vector<uint8_t> out(64 * 16, 0xCD);
        EXPECT_EQ(subdivideCubic64(out.data(), in, c.m, c.r), c.expected) << c.m << " " << c.r;
        for (uint32_t k = 0; k < c.expected; ++k) expectNear(at(out, 64, k), in[k], 0.0f, "unchanged");
        EXPECT_EQ(out[64 * c.expected], 0xCD) << "nothing written past the result";
    }
}

// ---- break search ----------------------------------------------------------------------------

TEST(PointBreak, FindsTheFirstStretchOfLongSegmentsAtEveryStride) {
    // Point x positions; a step of 1 is long (1 > 0.1), a step of 0.1 short (0.01 < 0.1).
    struct Case {
        std::vector<float> xs;
        bool found;
        uint32_t first, end;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, false, 3, 0},
        {{0, 0.1f, 0.2f, 1.2f, 2.2f, 2.3f, 3.3f}, true, 2, 4},
        {{0, 1, 2, 3}, true, 0, 3},
        {{0, 0.1f, 1.1f}, true, 1, 2},
    };
    ChainTestGenerator gen;
    gen.mScale = 1.0f;
    for (const Case& c : cases) {
        const uint32_t m = uint32_t(c.xs.size()) - 1;
        for (uint32_t stride : {64u, 16u, 32u}) {
            std::vector<uint8_t> buf(stride * c.xs.size(), 0);
            for (size_t i = 0; i < c.xs.size(); ++i) std::memcpy(buf.data() + i * stride, &c.xs[i], 4);
            uint32_t out[2] = {77, 77};
            const bool found = stride == 64   ? gen.findPointBreak(buf.data(), m, out)
                               : stride == 16 ? gen.findPointBreak16(reinterpret_cast<JxVector3*>(buf.data()), m, out)
                                              : gen.findPointBreak32(buf.data(), m, out);
            EXPECT_EQ(found, c.found) << stride;
            EXPECT_EQ(out[0], c.first) << stride;
            EXPECT_EQ(out[1], c.end) << stride;
        }
    }
}

TEST(PointBreak, TheLengthLimitGrowsWithTheGeneratorScale) {
    // A step of 0.5: 0.25 > 0.1 s^2 at scale 1, not at scale 2 (limit 0.4).
    const JxVector3 pts[2] = {v3(0, 0, 0), v3(0, 0.5f, 0)};
    ChainTestGenerator gen;
    uint32_t out[2];
    gen.mScale = 1.0f;
    EXPECT_TRUE(gen.findPointBreak16(pts, 1, out));
    gen.mScale = 2.0f;
    EXPECT_FALSE(gen.findPointBreak16(pts, 1, out));
    // A step exactly at the limit is not long: (3, 1) squared is 10 = 0.1 x 10^2.
    const JxVector3 edge[2] = {v3(0, 0, 0), v3(3, 1, 0)};
    gen.mScale = 10.0f;
    EXPECT_FALSE(gen.findPointBreak16(edge, 1, out));
    gen.mScale = 9.99f;
    EXPECT_TRUE(gen.findPointBreak16(edge, 1, out));
}

// ---- particle points -------------------------------------------------------------------------

struct TrailFixture : ::testing::Test {
    static constexpr uint32_t kPoints = 6;
    ChainTestGenerator gen;
    Particle* p = nullptr;

    void SetUp() override {
        ASSERT_TRUE(gen.layout(2, 32 * kPoints));
        gen.mScale = 1.0f;
        gen.mLerpT = 0.25f;
        p = gen.add();
        ASSERT_NE(p, nullptr);
        p->shapeWord = SHAPE_TRAIL | kPoints << 8;
    }
    JxVector3* slot(uint32_t k) { return reinterpret_cast<JxVector3*>(gen.getKindArea(p)) + k * kPoints; }
    // Both slots' offsets from x positions, the particle standing at the origin.
    void layOut(const std::vector<float>& xs) {
        for (uint32_t k = 0; k < kPoints; ++k) slot(0)[k] = slot(1)[k] = v3(xs[k], 0, 0);
    }
};

TEST_F(TrailFixture, PointsInterpolateOffsetAndPositionBetweenTheSlots) {
    // Current slot 0, previous slot 1 (a fresh particle).
    p->pos[0] = v3(4, 0, 0);
    p->pos[1] = v3(0, 8, 0);
    for (uint32_t k = 0; k < kPoints; ++k) {
        slot(0)[k] = v3(float(k), 0, 0);
        slot(1)[k] = v3(0, 0, float(k));
    }
    // previous (0, 8, k) + ((4 + k, 0, 0) - (0, 8, k)) x 0.25.
    auto expected = [](uint32_t k) { return v3(0.25f * (4.0f + k), 6.0f, 0.75f * k); };
    JxVector3 p16[kPoints];
    for (JxVector3& v : p16) v = {9, 9, 9, 9};
    gen.lerpParticlePoints16(p, p16, kPoints);
    std::vector<uint8_t> r64(64 * kPoints, 0xEE), r32(32 * kPoints, 0xEE);
    gen.lerpParticlePoints12(p, r64.data(), kPoints);
    gen.lerpParticlePoints32(p, r32.data(), kPoints);
    for (uint32_t k = 0; k < kPoints; ++k) {
        expectNear(p16[k], expected(k), 1e-6f, "16");
        EXPECT_EQ(p16[k].w, 0.0f);
        expectNear(at(r64, 64, k), expected(k), 1e-6f, "64");
        expectNear(at(r32, 32, k), expected(k), 1e-6f, "32");
    }
    EXPECT_EQ(r64[12], 0xEE);
    EXPECT_EQ(r32[12], 0xEE);
}

TEST_F(TrailFixture, TrailRunsStartAtTheFirstLongSegmentAndEndBeforeTheNextShortOne) {
    struct Case {
        std::vector<float> xs;
        uint32_t count;
        std::vector<float> run;
    };
    const Case cases[] = {
        {{3, 3, 3, 3, 3, 3}, 0, {}},
        {{0, 0.1f, 1.1f, 2.1f, 2.2f, 4.2f}, 3, {0.1f, 1.1f, 2.1f}},
        {{0, 1, 2, 3, 4, 5}, 6, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        layOut(c.xs);
        JxVector3 p16[kPoints];
        std::vector<uint8_t> r64(64 * kPoints), r32(32 * kPoints);
        EXPECT_EQ(gen.buildTrailPoints16(p, p16, kPoints), c.count);
        EXPECT_EQ(gen.buildTrailPoints12(p, r64.data(), kPoints), c.count);
        EXPECT_EQ(gen.buildTrailPoints32(p, r32.data(), kPoints), c.count);
        for (uint32_t k = 0; k < c.count; ++k) {
            expectNear(p16[k], v3(c.run[k], 0, 0), 1e-6f, "16");
            EXPECT_EQ(p16[k].w, 0.0f);
            expectNear(at(r64, 64, k), v3(c.run[k], 0, 0), 1e-6f, "64");
            expectNear(at(r32, 32, k), v3(c.run[k], 0, 0), 1e-6f, "32");
        }
    }
}

TEST_F(TrailFixture, SmoothedPointsFallBackBelowFourAndSubdivideFromFour) {
    const uint32_t r = 2;
    // Three points (arrays of three a slot): plain interpolated points, no subdivision.
    auto* three = reinterpret_cast<JxVector3*>(gen.getKindArea(p));
    for (uint32_t k = 0; k < 3; ++k) three[k] = three[3 + k] = v3(0, float(k), 0);
    std::vector<uint8_t> out(64 * 32, 0);
    EXPECT_EQ(gen.buildSmoothPoints12(p, out.data(), 3, r), 3u);
    for (uint32_t k = 0; k < 3; ++k) expectNear(at(out, 64, k), v3(0, float(k), 0), 1e-6f);
    EXPECT_EQ(at(out, 64, 3).y, 0.0f) << "three records only";
    layOut({0, 1, 2, 3, 4, 5});
    // Six points: 6 + 2 x 5 records, evenly along the straight run.
    for (uint32_t stride : {64u, 32u}) {
        std::vector<uint8_t> buf(stride * 32, 0);
        const uint32_t n = stride == 64 ? gen.buildSmoothPoints12(p, buf.data(), kPoints, r)
                                        : gen.buildSmoothPoints32(p, buf.data(), kPoints, r);
        ASSERT_EQ(n, kPoints + r * (kPoints - 1));
        for (uint32_t k = 0; k < n; ++k) expectNear(at(buf, stride, k), v3(float(k) / 3.0f, 0, 0), 1e-4f);
    }
}

TEST_F(TrailFixture, ShortTrailRunsAreLengthenedToFourPointsBeforeSmoothing) {
    const uint32_t r = 3;
    struct Case {
        std::vector<float> xs;
        float from, to;
        float lengthened[4];
    };
    // Runs of two and three points along x (the rest of the trail bunched up). Two points get
    // two more at a third and two thirds of their segment; three points R0, R1, R2 become R0,
    // R0 + (R1 - R0) 2/3, R2 + (R1 - R2) 2/3, R2.
    const Case cases[] = {{{0, 0, 0, 0, 2, 2}, 0, 2, {0, 2.0f / 3, 4.0f / 3, 2}},
                          {{0, 0, 0, 1, 3, 3}, 0, 3, {0, 2.0f / 3, 3 - 4.0f / 3, 3}}};
    for (const Case& c : cases) {
        layOut(c.xs);
        for (uint32_t stride : {64u, 32u}) {
            std::vector<uint8_t> buf(stride * 40, 0);
            const uint32_t n = stride == 64 ? gen.buildSmoothTrailPoints(p, buf.data(), kPoints, r)
                                            : gen.buildSmoothTrailPoints32(p, buf.data(), kPoints, r);
            ASSERT_EQ(n, 4 + 3 * r) << stride;
            // The lengthened run's four points stay in place every r + 1 records.
            for (uint32_t k = 0; k < 4; ++k)
                expectNear(at(buf, stride, k * (r + 1)), v3(c.lengthened[k], 0, 0), 1e-5f, "lengthened");
            expectNear(at(buf, stride, 0), v3(c.from, 0, 0), 1e-5f, "first");
            expectNear(at(buf, stride, n - 1), v3(c.to, 0, 0), 1e-5f, "last");
            for (uint32_t k = 1; k < n; ++k) {
                const JxVector3 a = at(buf, stride, k - 1), b = at(buf, stride, k);
                EXPECT_GT(b.x, a.x) << "in order along the segment, " << k;
                EXPECT_NEAR(b.y, 0.0f, 1e-5f);
                EXPECT_NEAR(b.z, 0.0f, 1e-5f);
            }
        }
    }
    // A trail that has not spread draws nothing.
    layOut({1, 1, 1, 1, 1, 1});
    std::vector<uint8_t> buf(64 * 40, 0);
    EXPECT_EQ(gen.buildSmoothTrailPoints(p, buf.data(), kPoints, r), 0u);
}

TEST(StoredPoints, CopyAndSmoothTheChainPositions) {
    ChainTestGenerator gen;
    ASSERT_TRUE(gen.layout(2, 16));
    ASSERT_TRUE(gen.addPointTables(CHAIN_STRAIGHT, 5));
    Particle* p = gen.add();
    Particle* q = gen.add();
    ASSERT_NE(q, nullptr);
    PointTableEntry* e = gen.getPointTableEntry(q);
    ASSERT_NE(e, nullptr);
    for (uint32_t k = 0; k < 5; ++k) e->points[k] = v3(0, float(k), 0);
    gen.getPointTableEntry(p)->points[0] = v3(99, 99, 99);
    std::vector<uint8_t> out(64 * 32, 0);
    gen.copyStoredPoints64(q, out.data(), 5);
    for (uint32_t k = 0; k < 5; ++k) expectNear(at(out, 64, k), v3(0, float(k), 0), 0.0f);
    ASSERT_EQ(gen.buildSmoothStoredPoints(q, out.data(), 5, 1), 9u);
    for (uint32_t k = 0; k < 9; ++k) expectNear(at(out, 64, k), v3(0, 0.5f * k, 0), 1e-5f);
}

TEST(StoredPoints, TwoStoredPointsStayUnsmoothed) {
    ChainTestGenerator gen;
    ASSERT_TRUE(gen.layout(1, 16));
    ASSERT_TRUE(gen.addPointTables(CHAIN_STRAIGHT, 2));
    Particle* p = gen.add();
    PointTableEntry* e = gen.getPointTableEntry(p);
    e->points[0] = v3(1, 2, 3);
    e->points[1] = v3(4, 5, 6);
    std::vector<uint8_t> out(64 * 16, 0x5A);
    EXPECT_EQ(gen.buildSmoothStoredPoints(p, out.data(), 2, 4), 2u);
    expectNear(at(out, 64, 0), v3(1, 2, 3), 0.0f);
    expectNear(at(out, 64, 1), v3(4, 5, 6), 0.0f);
    EXPECT_EQ(out[64 * 2], 0x5A) << "nothing past the two points";
}

// ---- trail step range --------------------------------------------------------------------------

TEST(TrailRange, StepsHiddenAndCoveredByTheDrawnPoints) {
    struct Case {
        uint16_t steps, perPoint, capacity;
        uint32_t drawn, rows;
        uint16_t start, covered;
    };
    const Case cases[] = {
        // f = 6, g = 3, m = 4, h = 4, total 7.
        {10, 2, 4, 7, 1, 0, 4},
        {10, 2, 4, 5, 1, 1, 3},
        {10, 2, 4, 8, 1, 0, 4},  // more drawn than present: nothing hidden
        // f = 6 reaches the capacity: g = 1, m = 6, h = 8, total 6.
        {10, 2, 6, 6, 0, 0, 8},
        {10, 2, 6, 3, 0, 4, 4},
        // f = 4, no point dropped: m = 5, h = 3, total 5.
        {3, 1, 10, 3, 0, 1, 2},
        // A capacity of 0 leaves no point: no step is covered (no division by 0).
        {6, 2, 0, 1, 0, 0, 0},
        {6, 2, 0, 1, 2, 0, 0},
        // Zero steps per point are taken as one.
        {3, 0, 10, 3, 0, 1, 2},
    };
    for (const Case& c : cases) {
        Particle p{};
        p.setTrailStepWords({c.steps, c.perPoint, c.capacity});
        uint16_t out[2] = {0x7777, 0x7777};
        p.getTrailSegmentRange(out, c.drawn, c.rows);
        EXPECT_EQ(out[0], c.start) << c.steps << " " << c.perPoint << " " << c.capacity << " " << c.drawn;
        EXPECT_EQ(out[1], c.covered) << c.steps << " " << c.perPoint << " " << c.capacity << " " << c.drawn;
    }
}

}  // namespace trail_points_test
