// Degenerate rows of the static queries, decided by CGAL's exact predicates: segments and
// vertical rays ending on, starting on or lying along faces, spheres, capsules and boxes
// exactly touching faces, and zero-area triangles in the file (whose stored normal is zero:
// segments never meet them, spheres touch them as segments).
#include <gtest/gtest.h>

#ifdef JX_HAVE_CGAL
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/squared_distance_3.h>
#include <CGAL/intersections.h>

#include <cmath>

#include "engine/collision/scroll/static_query_test_support.h"

namespace static_query_degenerate_test {

using namespace sq_test;
using K = CGAL::Exact_predicates_exact_constructions_kernel;

// A floor square 0..4 (y 0), a wall at x 4 facing -x, and two zero-area triangles: three
// points on a line at y 1, and one with two coinciding corners.
SbcWriterMesh degenerateRoom() {
    SbcWriterMesh mesh;
    SbcWriterPart part;
    part.vertices = {0, 0, 0, 0, 0, 4, 4, 0, 4, 4, 0, 0,                  // floor
                     4, 0, 0, 4, 0, 4, 4, 3, 4, 4, 3, 0,                  // wall
                     1, 1, 1, 2, 1, 2, 3, 1, 3, 1, 2, 1, 1, 2, 1, 3, 2, 3}; // zero-area
    part.triangles = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}, {{4, 5, 6}, 0}, {{4, 6, 7}, 0},
                      {{8, 9, 10}, 0}, {{11, 12, 13}, 0}};
    mesh.parts = {part};
    mesh.attributes = {1};
    return mesh;
}

K::Point_3 kp(const JxVector3& v) {
    return K::Point_3(double(v.x), double(v.y), double(v.z));
}

// Whether the segment meets any non-degenerate triangle of the mesh, exactly.
bool exactSegmentHits(const rCollision& res, const JxVector3& a, const JxVector3& b) {
    const K::Segment_3 s(kp(a), kp(b));
    for (uint32_t t = 0; t < res.getTriangleCount(); ++t) {
        const JxTriangle tri = scrTriangleVertices(res, 0, t);
        const K::Triangle_3 kt(kp(tri.p0), kp(tri.p1), kp(tri.p2));
        if (kt.is_degenerate()) continue;
        if (CGAL::do_intersect(s, kt)) return true;
    }
    return false;
}

// The smallest squared distance from the point to any triangle, exactly (degenerate ones as
// their segments).
K::FT exactDistanceSq(const rCollision& res, const JxVector3& p) {
    K::FT best = -1;
    for (uint32_t t = 0; t < res.getTriangleCount(); ++t) {
        const JxTriangle tri = scrTriangleVertices(res, 0, t);
        const K::Triangle_3 kt(kp(tri.p0), kp(tri.p1), kp(tri.p2));
        K::FT d;
        if (kt.is_degenerate()) {
            d = std::min({CGAL::squared_distance(kp(p), K::Segment_3(kp(tri.p0), kp(tri.p1))),
                          CGAL::squared_distance(kp(p), K::Segment_3(kp(tri.p1), kp(tri.p2))),
                          CGAL::squared_distance(kp(p), K::Segment_3(kp(tri.p0), kp(tri.p2)))});
        } else {
            d = CGAL::squared_distance(kp(p), kt);
        }
        if (best < 0 || d < best) best = d;
    }
    return best;
}

TEST(StaticQueryDegenerate, SegmentsTouchingFaces) {
    LoadedSbc sbc(writeSbc(degenerateRoom()));
    ASSERT_TRUE(sbc.ok);
    ScrStaticObject object = restingObject(sbc.res);
    QueryWorld world({&object});
    struct Row {
        const char* name;
        JxVector3 a, b;
        bool twoSided;
        float fraction;  // < 0: no hit
    };
    const Row rows[] = {
        {"ends exactly on the floor", {1, 1, 1, 0}, {1, 0, 1, 0}, false, 1.0f},
        {"starts exactly on the floor, down", {1, 0, 1, 0}, {1, -1, 1, 0}, false, 0.0f},
        {"starts exactly on the floor, up, two-sided", {1, 0, 1, 0}, {1, 1, 1, 0}, true, 0.0f},
        {"starts exactly on the floor, up, one-sided", {1, 0, 1, 0}, {1, 1, 1, 0}, false, -1.0f},
        {"vertical ray down the wall's foot edge", {4, 2, 2, 0}, {4, -1, 2, 0}, false, 2.0f / 3.0f},
        {"through the floor's corner", {0, 1, 0, 0}, {0, -1, 0, 0}, false, 0.5f},
        {"through the collinear triangle's line", {2, 1.5f, 2, 0}, {2, 0.5f, 2, 0}, true, -1.0f},
        {"through the coinciding corners", {1, 2.5f, 1, 0}, {1, 1.5f, 1, 0}, true, -1.0f},
    };
    for (const Row& row : rows) {
        const float got = world.segment(row.a, row.b, row.twoSided);
        ASSERT_TRUE(std::isfinite(got)) << row.name;
        EXPECT_EQ(got >= 0, row.fraction >= 0) << row.name;
        if (row.fraction >= 0) {
            EXPECT_NEAR(got, row.fraction, 1e-6f) << row.name;
        }
        // The exact predicate agrees wherever the row expects a hit (one-sided rows may refuse
        // a back face the segment does meet, and zero-area triangles are never met).
        if (row.fraction >= 0) {
            EXPECT_TRUE(exactSegmentHits(sbc.res, row.a, row.b)) << row.name;
        }
    }
}

TEST(StaticQueryDegenerate, ShapesExactlyTouchingFaces) {
    LoadedSbc sbc(writeSbc(degenerateRoom()));
    ScrStaticObject object = restingObject(sbc.res);
    QueryWorld world({&object});
    // A sphere resting exactly on the floor: exactly r from it, a static hit at separation 0
    // less the bias.
    const JxVector3 centre{1.5f, 0.5f, 3.5f, 0.0f};
    ASSERT_EQ(exactDistanceSq(sbc.res, centre), K::FT(0.25));
    JxGeomSphere s;
    s.mSphere = JxSphere{0, 0, 0, 0.5f};
    ScrConvexCast c;
    ASSERT_NE(world.convex(s, centre, JxVector3{0, 0, 0, 0}, c), 0u);
    EXPECT_EQ(c.bestFraction, 0.0f);
    EXPECT_NEAR(c.bestSeparation, -0.001f, 1e-6f);
    // Exactly touching the wall too (centre 0.5 from x 4): both at separation 0, the first kept.
    const JxVector3 corner{3.5f, 0.5f, 3.5f, 0.0f};
    ASSERT_EQ(exactDistanceSq(sbc.res, corner), K::FT(0.25));
    ASSERT_NE(world.convex(s, corner, JxVector3{0, 0, 0, 0}, c), 0u);
    EXPECT_NEAR(c.bestSeparation, -0.001f, 1e-6f);
    // A sphere exactly r from the two zero-area triangles' lines (y 1 and y 2) and from
    // nothing else: the sphere tests take such a triangle as its segment, a static touch with
    // finite records (the segment cast, parallel to a zero normal, never meets one).
    const JxVector3 byLine{2.0f, 1.5f, 2.0f, 0.0f};
    ASSERT_EQ(exactDistanceSq(sbc.res, byLine), K::FT(0.25));
    for (const JxVector3& motion : {JxVector3{0, 0, 0, 0}, JxVector3{0, -0.4f, 0, 0}}) {
        ASSERT_NE(world.convex(s, byLine, motion, c), 0u);
        EXPECT_EQ(c.bestFraction, 0.0f);
        EXPECT_TRUE(c.hit.triangle == 4 || c.hit.triangle == 5) << c.hit.triangle;
        EXPECT_TRUE(std::isfinite(c.bestSeparation) && std::isfinite(c.hitPoint.x) && std::isfinite(c.reversed.y));
    }
    // A box whose bottom face lies exactly on the floor: a static hit.
    JxGeomAABB box;
    box.mAABB.min = JxVector3{-0.25f, 0.0f, -0.25f, 0};
    box.mAABB.max = JxVector3{0.25f, 0.5f, 0.25f, 0};
    ASSERT_NE(world.convex(box, JxVector3{1.5f, 0.0f, 1.5f, 0}, JxVector3{0, 0, 0, 0}, c), 0u);
    EXPECT_EQ(c.bestFraction, 0.0f);
    // A capsule standing exactly on the floor.
    JxGeomCapsule cap;
    cap.mCapsule.p0 = JxVector3{0, 0.25f, 0, 0};
    cap.mCapsule.p1 = JxVector3{0, 1.0f, 0, 0};
    cap.mCapsule.radius = 0.25f;
    ASSERT_NE(world.convex(cap, JxVector3{1.5f, 0.0f, 1.5f, 0}, JxVector3{0, -0.5f, 0, 0}, c), 0u);
    EXPECT_EQ(c.bestFraction, 0.0f);
}

}  // namespace static_query_degenerate_test
#endif  // JX_HAVE_CGAL
