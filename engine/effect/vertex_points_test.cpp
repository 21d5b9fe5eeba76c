/*
 * Builds blocks with buildVertexPointSets, copies them into a vertex resource and compares its
 * point getters with values worked out independently. Most cases share one small set whose heights
 * follow a known cubic, so exact answers exist for each kind of interpolation. Damaged blocks and
 * out-of-range indices check the refusals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/effect/effect_nulls.h"
#include "engine/effect/vertex_points_builder.h"

namespace {

JxVector3 v(float x, float y, float z) { return {x, y, z, 0.0f}; }
const JxVector3 kUnitScale = v(1, 1, 1);

// Puts the block straight into the resource's memory, without the file header or rVertices::load.
// A failed ASSERT here leaves just this helper, and the calling test runs on.
void load(rVertices& res, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(res.allocData(uint32_t(bytes.size())));
    std::memcpy(res.getData(), bytes.data(), bytes.size());
}

// w is compared exactly, since the getters set it to 0 rather than compute it.
void expectNear(const JxVector3& got, const JxVector3& want, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
    EXPECT_EQ(got.w, 0.0f) << what;
}

// Four points along x at 0..3 whose y follows the cubic f, normals turning about z.
float cubicF(float x) { return 0.5f * x * x * x - 2.0f * x * x + x + 3.0f; }

// Holds five points, x = 0 to 4, with y = 3, 2.5, 1, 1.5, 7 and z = 2x. The normals (1, i, 0) are
// left unnormalised so that a getter that normalises can be told from one that does not.
VertexPointSetDesc cubicSet() {
    VertexPointSetDesc set;
    for (int i = 0; i < 5; ++i) {
        const float x = float(i);
        set.points.push_back({v(x, cubicF(x), 2.0f * x), v(1.0f, float(i), 0.0f)});
    }
    set.triangles.push_back({0, 1, 2});
    set.triangles.push_back({4, 3, 0});
    return set;
}

TEST(VertexPointSets, TableChecks) {
    rVertices res;
    EXPECT_EQ(res.getSetCount(), 0u);
    EXPECT_FALSE(res.checkPointSets()) << "no data";

    const std::vector<uint8_t> good = buildVertexPointSets({cubicSet(), makeVertexPointGrid(3, 2, 1.0f)});
    load(res, good);
    EXPECT_TRUE(res.checkPointSets());
    EXPECT_EQ(res.getSetCount(), 2u);
    uint32_t points = 0, triangles = 0;
    ASSERT_TRUE(res.getSetCounts(1, &points, &triangles));
    // A 3 x 2 grid has 6 points and 2 cells, hence 4 triangles.
    EXPECT_EQ(points, 6u);
    EXPECT_EQ(triangles, 4u);
    EXPECT_FALSE(res.getSetCounts(2, &points, &triangles));

    struct Broken {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Broken> broken;
    {
        // The good block is 428 bytes: a 12-byte table, then sets of 184 and 232 bytes. The lost
        // byte is only padding of the last triangle, yet the set now ends past the data.
        std::vector<uint8_t> b = good;
        b.resize(b.size() - 1);  // last triangle cut short
        broken.push_back({"truncated set", b});
    }
    {
        std::vector<uint8_t> b = good;
        // A table of three still fits in the block, so the size test of the table passes. Entry 2
        // is then read from set 0's point count, 5, and a header read at byte 5 yields counts far
        // too large for the data.
        const uint32_t count = 3;  // names a set whose offset lies past the table
        std::memcpy(b.data(), &count, 4);
        broken.push_back({"set count beyond the table", b});
    }
    {
        VertexPointSetDesc set = cubicSet();
        // The extents stay valid here, so it is the corner loop of checkPointSets that must catch
        // this.
        set.triangles[1][2] = 5;  // the set has 5 points
        broken.push_back({"triangle index outside its set", buildVertexPointSets({set})});
    }
    {
        std::vector<uint8_t> b = good;
        const uint32_t offset = 0xfffffff0u;
        std::memcpy(b.data() + 4, &offset, 4);
        broken.push_back({"set offset outside the data", b});
    }
    for (const Broken& c : broken) {
        rVertices bad;
        load(bad, c.bytes);
        EXPECT_FALSE(bad.checkPointSets()) << c.what;
    }
}

TEST(VertexPointSets, PointAndEdge) {
    rVertices res;
    load(res, buildVertexPointSets({cubicSet()}));
    JxVector3 pos{}, normal{};
    ASSERT_TRUE(res.getPoint(0, 2, v(2, 0.5f, -1), &pos, &normal));
    // Point 2 is (2, 1, 4); scaled by (2, 0.5, -1) it becomes (4, 0.5, -4). The scale leaves the
    // normal alone.
    expectNear(pos, v(4, cubicF(2) * 0.5f, -4), "scaled point");
    expectNear(normal, v(1, 2, 0), "stored normal, not normalised");

    ASSERT_TRUE(res.getEdgePoint(0, 1, 3, 0.25f, kUnitScale, &pos, &normal));
    // A quarter of the way from (1, 2.5, 2) to (3, 1.5, 6) is (1.5, 2.25, 3). The normal blends to
    // (1, 1.5, 0) before it is normalised.
    expectNear(pos, v(1.5f, cubicF(1) + (cubicF(3) - cubicF(1)) * 0.25f, 3.0f), "edge point");
    const float len = std::sqrt(1.0f + 1.5f * 1.5f);
    expectNear(normal, v(1 / len, 1.5f / len, 0), "blended normal, normalised");

    // Out of range: false, outputs untouched.
    pos = v(7, 7, 7);
    // The three calls fail in different ways: index just past the end, second edge point bad after
    // a good first one, and no such set.
    EXPECT_FALSE(res.getPoint(0, 5, kUnitScale, &pos, &normal));
    EXPECT_FALSE(res.getEdgePoint(0, 4, 5, 0.5f, kUnitScale, &pos, &normal));
    EXPECT_FALSE(res.getPoint(1, 0, kUnitScale, &pos, &normal));
    expectNear(pos, v(7, 7, 7), "untouched");
}

TEST(VertexPointSets, HermiteMeetsItsEndsAndFollowsTheFormula) {
    rVertices res;
    load(res, buildVertexPointSets({cubicSet()}));
    JxVector3 pos{}, normal{};
    const float ts[] = {0.0f, 0.3f, 0.5f, 1.0f};
    for (float t : ts) {
        // Points 1, 2 and 4 are unevenly spaced, so the two tangents differ (1 and 2 in x) and
        // swapping them would show. At t = 0.5, x is 0.5 + 1 + 0.125 - 0.25 = 1.375.
        ASSERT_TRUE(res.getHermitePoint(0, 1, 2, 4, t, kUnitScale, &pos, &normal));
        const double t2 = double(t) * t, t3 = t2 * t;
        const double h00 = 2 * t3 - 3 * t2 + 1, h01 = 3 * t2 - 2 * t3, h10 = t3 - 2 * t2 + t, h11 = t3 - t2;
        const auto curve = [&](double a, double b, double c) { return h00 * a + h01 * b + h10 * (b - a) + h11 * (c - b); };
        expectNear(pos,
                   v(float(curve(1, 2, 4)), float(curve(cubicF(1), cubicF(2), cubicF(4))), float(curve(2, 4, 8))),
                   "hermite position");
        const double nx = curve(1, 1, 1), ny = curve(1, 2, 4), nl = std::sqrt(nx * nx + ny * ny);
        expectNear(normal, v(float(nx / nl), float(ny / nl), 0), "hermite normal");
    }
    ASSERT_TRUE(res.getHermitePoint(0, 1, 2, 4, 1.0f, kUnitScale, &pos, &normal));
    expectNear(pos, v(2, cubicF(2), 4), "t = 1 ends on b");
}

TEST(VertexPointSets, CubicReproducesTheCubicThroughFourPoints) {
    rVertices res;
    load(res, buildVertexPointSets({cubicSet()}));
    JxVector3 pos{}, normal{};
    const uint32_t q[4] = {0, 1, 2, 3};
    struct Case {
        uint32_t j;
        float t;
    };
    // Covers all three spans and both outer ends. Just one cubic passes through four such points,
    // so the result has to equal cubicF between them too: j = 1, t = 0.25 gives x = 1.25, y =
    // 2.1015625.
    const Case cases[] = {{0, 0.0f}, {0, 0.5f}, {1, 0.25f}, {2, 0.75f}, {2, 1.0f}};
    for (const Case& c : cases) {
        ASSERT_TRUE(res.getCubicPoint(0, q, c.j, c.t, kUnitScale, &pos, &normal));
        const float x = float(c.j) + c.t;
        expectNear(pos, v(x, cubicF(x), 2 * x), "cubic position", 1e-4f);
        const float nl = std::sqrt(1 + x * x);  // normal y runs linearly 0..3
        expectNear(normal, v(1 / nl, x / nl, 0), "cubic normal", 1e-4f);
    }
    // Index 9 is past the five points, and it comes last, after three good ones.
    const uint32_t bad[4] = {0, 1, 2, 9};
    EXPECT_FALSE(res.getCubicPoint(0, bad, 0, 0.5f, kUnitScale, &pos, &normal));
}

TEST(VertexPointSets, TriangleWeights) {
    rVertices res;
    load(res, buildVertexPointSets({cubicSet()}));
    JxVector3 pos{}, normal{};
    const float third = 1.0f / 3.0f;
    // The third weight is the remainder, so that the sum stays at 1 despite rounding.
    const float w[3] = {third, third, 1.0f - 2.0f * third};
    ASSERT_TRUE(res.getTrianglePoint(0, 1, w, v(1, 1, 2), &pos, &normal));
    // Triangle 1 is points 4, 3, 0.
    expectNear(pos, v(7.0f / 3, (cubicF(4) + cubicF(3) + cubicF(0)) / 3, 2 * 14.0f / 3), "centroid, z scaled");
    // The corner normals (1, 4, 0), (1, 3, 0) and (1, 0, 0) average to (1, 7/3, 0). The z scale of
    // 2 must not reach them.
    const float nl = std::sqrt(1 + (7.0f / 3) * (7.0f / 3));
    expectNear(normal, v(1 / nl, (7.0f / 3) / nl, 0), "normal");
    EXPECT_FALSE(res.getTrianglePoint(0, 2, w, kUnitScale, &pos, &normal));
}

TEST(VertexPointSets, GridWriter) {
    const VertexPointSetDesc grid = makeVertexPointGrid(4, 3, 0.5f);
    ASSERT_EQ(grid.points.size(), 12u);
    // 3 x 2 cells with two triangles each; that it equals the point count is a coincidence of this
    // size.
    ASSERT_EQ(grid.triangles.size(), 12u);
    expectNear(grid.points[7].pos, v(1.5f, 0, 0.5f), "point 7 = column 3, row 1");
    for (const auto& t : grid.triangles)
        for (uint16_t i : t) EXPECT_LT(i, 12);
}

}  // namespace
