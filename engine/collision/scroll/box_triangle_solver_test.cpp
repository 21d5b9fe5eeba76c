#include "engine/collision/scroll/box_triangle_solver.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/collision/geometry/triangle_box_contacts.h"
#include "engine/collision/sweep/cast_test_support.h"
#include "engine/core/matrix44.h"

namespace box_triangle_solver_test {

using cast_test::v3;

const JxTriangle kFloor{v3(-4, 0, -4), v3(-4, 0, 8), v3(8, 0, -4)};

// A box of half extents e about `centre`, turned by `angle` about Y.
JxOBB turnedBox(JxVector3 centre, JxVector3 e, float angle) {
    JxOBB b{};
    const float c = std::cos(angle), s = std::sin(angle);
    b.frame = JxMatrix44{};
    b.frame.m[0][0] = c;
    b.frame.m[0][2] = -s;
    b.frame.m[1][1] = 1;
    b.frame.m[2][0] = s;
    b.frame.m[2][2] = c;
    b.frame.m[3][0] = centre.x;
    b.frame.m[3][1] = centre.y;
    b.frame.m[3][2] = centre.z;
    b.frame.m[3][3] = 1;
    b.extent = e;
    return b;
}

JxContact blank() {
    JxContact c;
    c.set(v3(9, 9, 9), v3(9, 9, 9), 9.0f, 9.0f, 7);
    return c;
}

TEST(BoxTriangleSolverTests, SupportPicksTheCornerAndTheVertex) {
    const JxOBB box = turnedBox(v3(1, 2, 3), v3(1, 2, 3), 0.0f);
    OBBTriangleSupport pair(box, kFloor);
    pair.compute(v3(1, -1, 0.5f));
    EXPECT_EQ(pair.supportA.x, 2.0f);
    EXPECT_EQ(pair.supportA.y, 0.0f);
    EXPECT_EQ(pair.supportA.z, 6.0f);
    // The triangle's vertex along -d = (-1, 1, -0.5): (-4, 0, -4).
    EXPECT_EQ(pair.supportB.x, -4.0f);
    EXPECT_EQ(pair.supportB.z, -4.0f);
    // A zero component takes the negative half extent.
    pair.compute(v3(1, 0, 0));
    EXPECT_EQ(pair.supportA.y, 0.0f);
    EXPECT_EQ(pair.supportA.z, 0.0f);
    // A zero direction: the box's corner along (1, 1, 1), the triangle's vertex along it.
    pair.compute(v3(0, 0, 0));
    EXPECT_EQ(pair.supportA.x, 2.0f);
    EXPECT_EQ(pair.supportA.y, 4.0f);
    EXPECT_EQ(pair.supportA.z, 6.0f);
    EXPECT_EQ(pair.supportB.z, 8.0f);  // (-4, 0, 8) is farthest along (1, 1, 1)
    // The Minkowski point carries the 0.08 push along d.
    const JxVector3 w = pair.getMinkowskiPoint(v3(0, -2, 0));
    EXPECT_NEAR(w.y, 0.0f - 0.0f - 0.16f, 1e-6f);
}

TEST(BoxTriangleSolverTests, CastFallsOntoTheFloor) {
    JxCollisionGjk solver(0.002f, 64, 0.001f, 0.001f);
    struct Row {
        const char* name;
        float angle;
        float height;  // of the centre; half height 0.5
        JxVector3 motion;
        bool hit;
        float fraction;
    };
    const Row rows[] = {
        {"square, from 2.5 by 4", 0.0f, 2.5f, v3(0, -4, 0), true, 2.0f / 4.0f},
        {"turned, from 3.5 by 6", 0.7f, 3.5f, v3(1, -6, 0.5f), true, 3.0f / 6.0f},
        {"short of the floor", 0.3f, 3.5f, v3(0, -2, 0), false, 0},
        {"moving away", 0.3f, 1.5f, v3(0, 2, 0), false, 0},
    };
    for (const Row& row : rows) {
        const JxOBB box = turnedBox(v3(0, row.height, 0), v3(1, 0.5f, 0.7f), row.angle);
        JxContact a = blank(), b = blank();
        const bool got = castOBBTriangle(solver, box, kFloor, row.motion, &a, &b, true);
        ASSERT_EQ(got, row.hit) << row.name;
        if (!got) {
            EXPECT_EQ(a.travel, 1.0f) << row.name;
            EXPECT_EQ(a.hit, 0) << row.name;
            EXPECT_EQ(b.hit, 0) << row.name;
            continue;
        }
        // The fraction is where the box comes within the 0.08 push of the floor.
        const float push = 0.08f / std::fabs(row.motion.y);
        EXPECT_NEAR(a.travel, row.fraction - push, 0.01f) << row.name;
        EXPECT_EQ(a.hit, 1) << row.name;
        EXPECT_NEAR(b.point.y, 0.0f, 1e-3f) << row.name << ": the triangle's witness lies on the floor";
        EXPECT_NEAR(a.point.y, 0.08f, 0.02f) << row.name << ": the box's witness, moved, just above it";
    }
}

TEST(BoxTriangleSolverTests, OverlapAtTheStartGivesTheDepth) {
    JxCollisionGjk solver(0.002f, 64, 0.001f, 0.001f);
    const JxOBB box = turnedBox(v3(0.5f, 0.3f, 0.5f), v3(1, 0.5f, 1), 0.4f);  // bottom 0.2 below the floor
    JxContact a = blank(), b = blank();
    ASSERT_TRUE(castOBBTriangle(solver, box, kFloor, v3(0, -1, 0), &a, &b, true));
    EXPECT_EQ(a.travel, 0.0f);
    EXPECT_EQ(a.hit, 1);
    EXPECT_EQ(b.hit, 1);
    EXPECT_NEAR(a.separation, -0.2f, 2e-3f);
    EXPECT_NEAR(std::fabs(a.normal.y), 1.0f, 1e-3f);
    // Without the penetrate flag: the cast's own records, travel 0 and separation 0.
    a = blank();
    ASSERT_TRUE(castOBBTriangle(solver, box, kFloor, v3(0, -1, 0), &a, nullptr, false));
    EXPECT_EQ(a.travel, 0.0f);
    EXPECT_EQ(a.separation, 0.0f);
    // The resting pair on its own: touching, the depth; apart, the distance.
    a = blank();
    EXPECT_TRUE(penetrateOBBTriangle(solver, box, kFloor, &a, &b));
    EXPECT_NEAR(a.separation, -0.2f, 2e-3f);
    const JxOBB above = turnedBox(v3(0.5f, 1.5f, 0.5f), v3(1, 0.5f, 1), 0.4f);
    a = blank();
    EXPECT_FALSE(penetrateOBBTriangle(solver, above, kFloor, &a, &b));
    EXPECT_EQ(a.hit, 0);
    EXPECT_NEAR(a.separation + b.separation, 2.0f, 0.02f);  // each side's distance, about 1 (push included)
}

TEST(BoxTriangleSolverTests, AgreesWithTheStaticBoxContact) {
    // Turned boxes placed about the floor: touching as the static contact says (outside a band
    // round the touch), depth within 2e-3 where both report one.
    JxCollisionGjk solver(0.002f, 64, 0.001f, 0.001f);
    int compared = 0;
    for (int i = 0; i < 400; ++i) {
        const float angle = 0.05f * float(i);
        const float y = -0.4f + 0.0025f * float(i);
        const JxOBB box = turnedBox(v3(0.3f, y + 0.5f, -0.2f), v3(0.8f, 0.5f, 0.6f), angle);
        const float bottom = y;  // the box's lowest face height
        // Every Minkowski point carries the 0.08 push: boxes within it of the floor touch too,
        // and then report their gap as a depth. The band round the push is left out.
        // (The touch threshold adds sqrt(0.002) to it.)
        if (bottom > -0.005f && bottom < 0.15f) continue;
        JxContact a = blank(), b = blank();
        const bool touching = penetrateOBBTriangle(solver, box, kFloor, &a, &b);
        EXPECT_EQ(touching, bottom < 0.0f) << "at " << i;
        if (touching) {
            EXPECT_NEAR(a.separation, bottom, 2e-3f) << "at " << i;
            ++compared;
        } else {
            EXPECT_NEAR(a.separation, bottom, 2e-3f) << "at " << i << ": the distance apart";
        }
    }
    EXPECT_GT(compared, 100);
}

TEST(BoxTriangleSolverTests, PolytopeStepsOnThePair) {
    JxCollisionGjk solver(0.002f, 64, 0.001f, 0.001f);
    const JxOBB box = turnedBox(v3(0.5f, 0.3f, 0.5f), v3(1, 0.5f, 1), 0.4f);
    OBBTriangleSupport pair(box, kFloor);
    JxContact a = blank(), b = blank();
    ASSERT_TRUE(solver.getContact(pair, nullptr, nullptr));  // leaves the final simplex
    JxCollisionEpa epa(0.001f);
    ASSERT_TRUE(initOBBTriangle(epa, pair, solver.getSimplex()));
    EXPECT_GE(epa.getVertexCount(), 4u);
    EXPECT_EQ(epa.getLiveCount(), 4u);
    const uint32_t before = epa.getVertexCount();
    const JxVector3& w = addOBBTriangleVertex(epa, pair, v3(0, -1, 0));
    EXPECT_EQ(epa.getVertexCount(), before + 1);
    EXPECT_NEAR(w.y, pair.supportA.y - pair.supportB.y - 0.08f, 1e-6f);
    ASSERT_TRUE(solveOBBTriangle(epa, pair, solver.getSimplex(), &a, &b));
    EXPECT_NEAR(a.separation, -0.2f, 2e-3f);
}

}  // namespace box_triangle_solver_test
