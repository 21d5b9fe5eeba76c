#include "engine/collision/scroll/static_query_segment.h"

#include <gtest/gtest.h>

#include "engine/collision/sweep/cast_test_support.h"

namespace static_query_segment_test {

using cast_test::v3;

const JxTriangle kFloor{v3(0, 0, 0), v3(0, 0, 4), v3(4, 0, 0)};
const JxVector3 kUp = v3(0, 1, 0);

TEST(StaticQuerySegmentTests, TriangleCrossingAndSides) {
    struct Row {
        const char* name;
        JxVector3 p0, d;
        float best;
        bool twoSided;
        bool hit;
        float t;
    };
    const Row rows[] = {
        {"down through the face", v3(1, 2, 1), v3(0, -4, 0), 3.4e38f, false, true, 0.5f},
        {"up through the back, one-sided", v3(1, -2, 1), v3(0, 4, 0), 3.4e38f, false, false, 0},
        {"up through the back, two-sided", v3(1, -2, 1), v3(0, 4, 0), 3.4e38f, true, true, 0.5f},
        {"stops short", v3(1, 2, 1), v3(0, -1, 0), 3.4e38f, false, false, 0},
        {"starts past the plane", v3(1, -1, 1), v3(0, -1, 0), 3.4e38f, false, false, 0},
        {"farther than the best", v3(1, 2, 1), v3(0, -4, 0), 0.4f, false, false, 0},
        {"at the best exactly", v3(1, 2, 1), v3(0, -4, 0), 0.5f, false, true, 0.5f},
        {"beside the diagonal, outside the slack", v3(2.2f, 2, 2.2f), v3(0, -4, 0), 3.4e38f, false, false, 0},
        {"on the diagonal's slack", v3(2.01f, 2, 2.01f), v3(0, -4, 0), 3.4e38f, false, true, 0.5f},
        {"parallel, in the plane", v3(-1, 0, 1), v3(6, 0, 0), 3.4e38f, true, false, 0},
        {"zero length on the face", v3(1, 0, 1), v3(0, 0, 0), 3.4e38f, true, false, 0},
    };
    for (const Row& row : rows) {
        float t = -1.0f;
        const bool got = castSegmentTriangleFraction(row.p0, row.d, kFloor, kUp, row.best, row.twoSided, &t);
        EXPECT_EQ(got, row.hit) << row.name;
        if (got && row.hit) {
            EXPECT_NEAR(t, row.t, 1e-6f) << row.name;
        }
        if (!got) {
            EXPECT_EQ(t, -1.0f) << row.name << ": nothing written";
        }
    }
}

TEST(StaticQuerySegmentTests, SegmentInThePlaneMeetsAnEdgeOnlyWithTheEdgeTest) {
    float t = -1.0f;
    // Along x in the plane at z = 1: crosses the edge x = 0 at 1/6 of the way.
    EXPECT_TRUE(castSegmentTriangleEdgesFraction(v3(-1, 0, 1), v3(6, 0, 0), kFloor, kUp, 3.4e38f, true, &t));
    EXPECT_NEAR(t, 1.0f / 6.0f, 1e-5f);
    // A hair above the plane (0.0005): still within 0.001 of the edge.
    EXPECT_TRUE(castSegmentTriangleEdgesFraction(v3(-1, 0.0005f, 1), v3(6, 0, 0), kFloor, kUp, 3.4e38f, true, &t));
    // 0.01 above: parallel, out of reach.
    EXPECT_FALSE(castSegmentTriangleEdgesFraction(v3(-1, 0.01f, 1), v3(6, 0, 0), kFloor, kUp, 3.4e38f, true, &t));
    // The best fraction still applies.
    EXPECT_FALSE(castSegmentTriangleEdgesFraction(v3(-1, 0, 1), v3(6, 0, 0), kFloor, kUp, 0.1f, true, &t));
    // Not parallel: the plain crossing.
    EXPECT_TRUE(castSegmentTriangleEdgesFraction(v3(1, 2, 1), v3(0, -4, 0), kFloor, kUp, 3.4e38f, false, &t));
    EXPECT_NEAR(t, 0.5f, 1e-6f);
}

TEST(StaticQuerySegmentTests, QuadPicksTheTriangleOfTheCrossing) {
    // The square 0..4 split on its diagonal: first (0,0,0) (0,0,4) (4,0,0), second (4,0,4) ...
    const JxVector3 c1 = v3(0, 0, 4), c2 = v3(4, 0, 0), c3 = v3(0, 0, 0), c4 = v3(4, 0, 4);
    float t = -1;
    bool second = true;
    ASSERT_TRUE(castSegmentQuadFraction(v3(1, 2, 1), v3(0, -4, 0), kUp, c3, c1, c2, c3, c4, 3.4e38f, false, &t, &second));
    EXPECT_FALSE(second);
    EXPECT_NEAR(t, 0.5f, 1e-6f);
    ASSERT_TRUE(castSegmentQuadFraction(v3(3, 1, 3), v3(0, -4, 0), kUp, c3, c1, c2, c3, c4, 3.4e38f, false, &t, &second));
    EXPECT_TRUE(second);
    EXPECT_NEAR(t, 0.25f, 1e-6f);
    EXPECT_FALSE(castSegmentQuadFraction(v3(5, 1, 3), v3(0, -4, 0), kUp, c3, c1, c2, c3, c4, 3.4e38f, false, &t, &second));
    EXPECT_FALSE(castSegmentQuadFraction(v3(3, -1, 3), v3(0, 4, 0), kUp, c3, c1, c2, c3, c4, 3.4e38f, false, &t, &second));
    EXPECT_TRUE(castSegmentQuadFraction(v3(3, -1, 3), v3(0, 4, 0), kUp, c3, c1, c2, c3, c4, 3.4e38f, true, &t, &second));
}

TEST(StaticQuerySegmentTests, DegenerateLiveTriangles) {
    EXPECT_FALSE(isDegenerateLiveTriangle(kFloor));
    EXPECT_TRUE(isDegenerateLiveTriangle({v3(0, 0, 0), v3(0, 0, 0), v3(1, 0, 0)}));      // a zero edge
    EXPECT_TRUE(isDegenerateLiveTriangle({v3(0, 0, 0), v3(1, 0, 0), v3(2, 0, 0)}));      // collinear
    EXPECT_TRUE(isDegenerateLiveTriangle({v3(0, 0, 0), v3(0.005f, 0, 0), v3(0, 0, 1)})); // area 0.0025
    EXPECT_FALSE(isDegenerateLiveTriangle({v3(0, 0, 0), v3(0.02f, 0, 0), v3(0, 0, 1)}));
}

}  // namespace static_query_segment_test

namespace static_query_segment_test {

TEST(StaticQuerySegmentTests, InsideSlackStaysNearShortEdges) {
    // The 0.05 side of a thin ledge: a quad half, x 0..4, y 0..0.05, facing -z.
    const JxTriangle side{v3(0, 0, 0), v3(0, 0.05f, 0), v3(4, 0.05f, 0)};
    const JxVector3 n = v3(0, 0, -1);
    float t = -1;
    // 1.5 below the side: within the slack's 0.1 / 0.05 = 2 of the short edge's line, yet far
    // from the surface; never a hit.
    EXPECT_FALSE(castSegmentTriangleFraction(v3(0.5f, -1.5f, -1), v3(0, 0, 2), side, n, 3.4e38f, false, &t));
    // 0.05 beside the long edge still counts, as the slack allows there.
    EXPECT_TRUE(castSegmentTriangleFraction(v3(2.0f, 0.06f, -1), v3(0, 0, 2), side, n, 3.4e38f, false, &t));
    EXPECT_NEAR(t, 0.5f, 1e-6f);
    // On the face itself.
    EXPECT_TRUE(castSegmentTriangleFraction(v3(3.0f, 0.04f, -1), v3(0, 0, 2), side, n, 3.4e38f, false, &t));
    // 3.6 beyond the sharp corner (0, 0), on the line between the two long edges' lines: the
    // slack of both would take it.
    EXPECT_FALSE(castSegmentTriangleFraction(v3(-3.6f, -0.02f, -1), v3(0, 0, 2), side, n, 3.4e38f, false, &t));
    EXPECT_FALSE(castSegmentTriangleFraction(v3(-0.5f, 0.0f, -1), v3(0, 0, 2), side, n, 3.4e38f, false, &t));
    // Within 0.1 of that corner it still counts.
    EXPECT_TRUE(castSegmentTriangleFraction(v3(-0.05f, 0.0f, -1), v3(0, 0, 2), side, n, 3.4e38f, false, &t));
}

}  // namespace static_query_segment_test
