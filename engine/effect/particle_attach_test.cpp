/*
 * Checks how a newborn particle is tied to a vertex point set: to a point, to a place along a
 * strip or to a place inside a triangle. A generator is built over three small point sets, the
 * attach fields of its particle block are written, and an init method fills an attach record for
 * emission number e. The evaluation cases start from a ready record instead and compare the
 * position computed from it. Expected values follow by hand from the shapes of the sets, and the
 * random cases place the draw counter first so that the words drawn are known.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/effect/particle_placement_test_support.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/effect/vertex_points_builder.h"

namespace {

using placementtest::attachRecord;
using placementtest::expectVec;
using placementtest::Generator;
using placementtest::v;

// Set 0: 11 points along x, y = i^2 / 10 (a curved strip), normals +y; set 1: a 3 x 3 grid
// with 8 triangles; set 2: 4 points of a square.
struct AttachGenerator : Generator {
    AttachGenerator() {
        // The strip rises quadratically, so a wrong point index shows in x and in y; for example
        // point 3 is (3, 0.9, 0).
        VertexPointSetDesc strip;
        for (int i = 0; i < 11; ++i) strip.points.push_back({v(float(i), float(i * i) / 10.0f, 0), v(0, 1, 0)});
        VertexPointSetDesc square;
        const float xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& p : xy) square.points.push_back({v(p[0], 0, p[1]), v(0, 1, 0)});
        setPointSets(buildVertexPointSets({strip, makeVertexPointGrid(3, 3, 1.0f), square}));
    }
    // Writes the four attach fields straight into the particle block, so it has to run before the
    // init method under test. In these cases flag 0x01 takes points in ascending order, 0x02 in
    // descending order, 0x08 closes the strip and 0x10 centres the particle on its segment or
    // triangle. A distribution of 0 leaves the strip undivided.
    void attach(uint8_t kind, uint8_t flags, uint16_t set, uint16_t distribution = 0) {
        setMain<uint8_t>(0x7C, kind);
        setMain<uint8_t>(0x7D, flags);
        setMain<uint16_t>(0x7E, set);
        setMain<uint16_t>(0xA0, distribution);
    }
};

TEST(AttachPoints, PointsByOrder) {
    struct Case {
        uint8_t flags;
        uint32_t e;
        uint16_t index;
    };
    // The emission number wraps at the 11 points: e 14 gives 14 % 11 = 3 ascending, and e 12
    // counts 12 % 11 = 1 back from the last point, 10 - 1 = 9.
    const Case cases[] = {{0x01, 3, 3}, {0x01, 14, 3}, {0x02, 0, 10}, {0x02, 3, 7}, {0x02, 12, 9}};
    for (const Case& c : cases) {
        AttachGenerator g;
        g.attach(ATTACH_POINT, c.flags, 0);
        AttachPoint a{};
        a.offset = v(0, 0, 1);
        JxVector3 pos{}, normal{};
        EXPECT_FALSE(g.initPointAttach(&a, &pos, &normal, c.e)) << "local space";
        EXPECT_EQ(a.pointIndex, c.index) << "e " << c.e;
        EXPECT_EQ(a.pointCount, 11);
        EXPECT_EQ(a.setIndex, 0);
        expectVec(pos, v(float(c.index), float(c.index * c.index) / 10.0f, 1), "point plus offset");
        expectVec(normal, v(0, 1, 0), "normal");
    }
    // At random: one word drawn from counter A.
    AttachGenerator g;
    g.attach(ATTACH_POINT, 0, 0);
    // The counter steps before the table is read, so starting at 40 the draw uses word 41 and
    // leaves the counter there.
    g.mRandomA = 40;
    AttachPoint a{};
    JxVector3 pos{}, normal{};
    g.initPointAttach(&a, &pos, &normal, 0);
    EXPECT_EQ(g.mRandomA, 41u);
    EXPECT_EQ(a.pointIndex, particleRandomWord(41) % 11);
}

TEST(AttachPoints, StripDistribution) {
    // D = 5 on an open strip of 11 points in emission order.
    const struct {
        // Five particles span the 10 segments with both ends included, so the spacing is 10 / (5 -
        // 1) = 2.5 segments: e 1 lands at 2.5, which is index 2 and t 0.5, and e 4 on the last
        // point.
        uint16_t index;
        float t;
    } want[5] = {{0, 0.0f}, {2, 0.5f}, {5, 0.0f}, {7, 0.5f}, {10, 0.0f}};
    for (uint32_t e = 0; e < 5; ++e) {
        AttachGenerator g;
        g.attach(ATTACH_EDGE, 0x01, 0, 5);
        AttachPoint a{};
        g.initStripAttach(&a, e);
        EXPECT_EQ(a.pointIndex, want[e].index) << e;
        EXPECT_FLOAT_EQ(a.t, want[e].t) << e;
        EXPECT_EQ(a.pointCount, 11);
        EXPECT_EQ(a.flags & AttachPoint::kClosed, 0);
    }
    // Closed strip, D = 4 over the 4-point square: points 0, 1, 2, 3 at fraction 0.
    for (uint32_t e = 0; e < 4; ++e) {
        AttachGenerator g;
        // Closing the strip adds the segment from point 3 back to point 0, so the spacing is 4 / 4
        // = 1 and no particle is placed twice on the starting point.
        g.attach(ATTACH_EDGE, 0x01 | 0x08, 2, 4);
        AttachPoint a{};
        g.initStripAttach(&a, e);
        EXPECT_EQ(a.pointIndex, e);
        EXPECT_EQ(a.t, 0.0f);
        EXPECT_NE(a.flags & AttachPoint::kClosed, 0);
    }
    // Without distribution: by order over n - 1 segments, centred.
    AttachGenerator g;
    g.attach(ATTACH_EDGE, 0x01 | 0x10, 0);
    AttachPoint a{};
    // An open strip of 11 points has 10 segments, so e 12 wraps to segment 2 rather than to point
    // 1.
    g.initStripAttach(&a, 12);
    EXPECT_EQ(a.pointIndex, 2);
    EXPECT_EQ(a.t, 0.5f);
}

TEST(AttachPoints, EdgeAndStripEvaluation) {
    AttachGenerator g;
    JxVector3 pos{}, dir{};
    // The record names set 2, 4 points, index 3 and t 0.25. The edge runs from (0,0,1) to (0,0,0),
    // hence z = 1 - 0.25.
    AttachPoint a = attachRecord(2, 4, 3, 0.25f);
    g.evalEdgeAttach(&a, &pos, &dir);
    expectVec(pos, v(0, 0, 0.75f), "last edge wraps to point 0");

    // Open strip: the last segment (c <= b) is linear; others follow the Hermite curve.
    a = attachRecord(2, 4, 2, 0.5f);
    g.evalStripAttach(&a, &pos, &dir);
    expectVec(pos, v(0.5f, 0, 1), "open, last segment: linear");
    // With the flag set the same record gets a curve. The tangents equal the segments that leave
    // the two end points, and half way the cubic adds (first - second) / 8 = (-0.125, 0, 0.125) to
    // the midpoint (0.5, 0, 1).
    a.flags = AttachPoint::kClosed;
    g.evalStripAttach(&a, &pos, &dir);
    // Hermite from (1,0,1) to (0,0,1) with tangents (-1,0,0) and (0,0,-1) at 0.5.
    expectVec(pos, v(0.375f, 0, 1.125f), "closed: hermite");
}

TEST(AttachPoints, SmoothStripStartsByPosition) {
    struct Case {
        uint16_t index;
        float t;
    };
    // Covers the first segment, an inner one, the last one and the final point itself, where there
    // are too few neighbours on one side. Index 4 with t 0.25 must give x 4.25 and y 1.80625.
    const Case cases[] = {{0, 0.5f}, {4, 0.25f}, {9, 0.75f}, {10, 0.0f}};
    for (const Case& c : cases) {
        AttachGenerator g;
        const AttachPoint a = attachRecord(0, 11, c.index, c.t);
        JxVector3 pos{}, dir{};
        g.evalSmoothAttach(&a, &pos, &dir);
        // The strip's points lie on y = x^2 / 10, which any cubic through four of them keeps.
        const float x = float(c.index) + c.t;
        expectVec(pos, v(x, x * x / 10.0f, 0), "on the curve", 1e-4f);
    }
}

TEST(AttachPoints, TriangleCentredAndRandom) {
    AttachGenerator g;
    g.attach(ATTACH_TRIANGLE, 0x01 | 0x10, 1);
    AttachPoint a{};
    JxVector3 pos{}, dir{};
    g.initTriangleAttach(&a, &pos, &dir, 1);
    EXPECT_EQ(a.pointCount, 8);
    EXPECT_EQ(a.pointIndex, 1);
    // Triangle 1 of the grid: points 1, 4, 3 = (1,0,0), (1,0,1), (0,0,1).
    expectVec(pos, v(2.0f / 3, 0, 2.0f / 3), "centroid");
    expectVec(dir, v(0, 1, 0), "normal");

    AttachGenerator r;
    // Without the centring flag two floats are drawn, words 10 and 11. Scaling the second by 1 - t
    // keeps t + v at 1 or below, so the place stays inside the triangle.
    r.attach(ATTACH_TRIANGLE, 0x01, 1);
    r.mRandomA = 9;
    r.initTriangleAttach(&a, &pos, &dir, 0);
    EXPECT_EQ(r.mRandomA, 11u);
    EXPECT_FLOAT_EQ(a.t, particleRandomFloat(10));
    EXPECT_FLOAT_EQ(a.v, (1.0f - a.t) * particleRandomFloat(11));
    EXPECT_LE(a.t + a.v, 1.0f);
}

TEST(AttachPoints, PointScaleMultipliesThePoints) {
    AttachGenerator g;
    g.attach(ATTACH_POINT, 0x01, 0);
    // Point 5 is (5, 2.5, 0) and scales to (10, 7.5, 0). The offset is added afterwards; scaling
    // it too would give x 12 instead of 11.
    g.mRandomAxisScale = v(2, 3, 4);
    AttachPoint a{};
    a.offset = v(1, 1, 1);
    JxVector3 pos{}, dir{};
    g.initPointAttach(&a, &pos, &dir, 5);
    expectVec(pos, v(11, 7.5f + 1, 1), "scaled point plus the unscaled offset");
}

}  // namespace
