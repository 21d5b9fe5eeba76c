#include "engine/collision/scroll/convex_cast.h"

#include <gtest/gtest.h>

#include "engine/collision/scroll/static_query_test_support.h"

namespace convex_cast_test {

using namespace sq_test;

// A floor square 0..8 at y 0 (attribute 1) and a wall at x 8 facing -x (attribute 4).
SbcWriterMesh floorAndWall() {
    SbcWriterMesh mesh;
    SbcWriterPart part;
    part.vertices = {0, 0, 0, 0, 0, 8, 8, 0, 8, 8, 0, 0, 8, 0, 0, 8, 0, 8, 8, 4, 8, 8, 4, 0};
    part.triangles = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}, {{4, 5, 6}, 1}, {{4, 6, 7}, 1}};
    mesh.parts = {part};
    mesh.attributes = {1, 4};
    return mesh;
}

struct Fixture {
    LoadedSbc sbc{writeSbc(floorAndWall())};
    ScrStaticObject object = restingObject(sbc.res);
    QueryWorld world{{&object}};
};

JxGeomSphere sphere(float r, JxVector3 offset = JxVector3{0, 0, 0, 0}) {
    JxGeomSphere s;
    s.mSphere = JxSphere{offset.x, offset.y, offset.z, r};
    return s;
}

TEST(ConvexCastTests, SphereFallsOntoTheFloor) {
    Fixture f;
    ScrConvexCast c;
    const JxGeomSphere s = sphere(0.5f, JxVector3{0, 0.5f, 0, 0});
    ASSERT_NE(f.world.convex(s, JxVector3{2, 2, 2, 0}, JxVector3{0, -4, 0, 0}, c), 0u);
    EXPECT_NEAR(c.bestFraction, 2.0f / 4.0f, 1e-5f);  // centre at 2.5 meets the floor at 0.5
    EXPECT_EQ(c.bestSeparation, 3.4028235e38f);
    EXPECT_NEAR(c.reversed.y, 1.0f, 1e-5f);
    EXPECT_NEAR(c.hitPoint.y, 0.0f, 1e-5f);
    EXPECT_NEAR(c.plane.y, 1.0f, 1e-6f);
    EXPECT_EQ(c.hit.getAttribute(), 1u);
    EXPECT_FALSE(c.edgeHit);
    EXPECT_TRUE(c.hitFound);
}

TEST(ConvexCastTests, StaticHitsBeatMovingOnesAndKeepTheirBias) {
    Fixture f;
    ScrConvexCast c;
    // Resting 0.1 deep in the floor and sliding into the wall: the floor's static hit stays,
    // the wall's later moving hit is refused.
    ASSERT_NE(f.world.convex(sphere(0.5f), JxVector3{6, 0.4f, 2, 0}, JxVector3{4, 0, 0, 0}, c), 0u);
    EXPECT_EQ(c.bestFraction, 0.0f);
    EXPECT_NEAR(c.bestSeparation, -0.1f - 0.001f, 1e-5f);
    EXPECT_NEAR(c.kept.separation, c.bestSeparation, 0.0f);
    EXPECT_EQ(c.hit.getAttribute(), 1u);
    EXPECT_FALSE(c.behindPlane);
    // In the corner, deeper in the wall (0.3) than in the floor (0.1): the wall, deeper by
    // more than the bias, replaces the floor whichever comes first.
    ASSERT_NE(f.world.convex(sphere(0.5f), JxVector3{7.8f, 0.4f, 2, 0}, JxVector3{0, 0, 0, 0}, c), 0u);
    EXPECT_EQ(c.hit.getAttribute(), 4u);
    EXPECT_NEAR(c.bestSeparation, -0.3f - 0.001f, 1e-5f);
}

TEST(ConvexCastTests, BehindThePlaneIsRejectedWhenAsked) {
    Fixture f;
    ScrConvexCast c;
    // Centre 0.2 below the floor, overlapping it.
    EXPECT_EQ(f.world.convex(sphere(0.5f), JxVector3{2, -0.2f, 2, 0}, JxVector3{0, 0, 0, 0}, c), 0u);
    f.world.filter.rejectBehind = false;
    ASSERT_NE(f.world.convex(sphere(0.5f), JxVector3{2, -0.2f, 2, 0}, JxVector3{0, 0, 0, 0}, c), 0u);
    EXPECT_TRUE(c.behindPlane);
}

TEST(ConvexCastTests, CapsuleAndBoxFallOntoTheFloor) {
    Fixture f;
    JxGeomCapsule capsule;
    capsule.mCapsule.p0 = JxVector3{0, 0, 0, 0};
    capsule.mCapsule.p1 = JxVector3{0, 1.5f, 0, 0};
    capsule.mCapsule.radius = 0.4f;
    ScrConvexCast c;
    ASSERT_NE(f.world.convex(capsule, JxVector3{3, 2.4f, 3, 0}, JxVector3{0, -4, 0, 0}, c), 0u);
    EXPECT_NEAR(c.bestFraction, 2.0f / 4.0f, 1e-3f);
    EXPECT_NEAR(c.reversed.y, 1.0f, 1e-3f);
    // A box: the sweep stops within its 0.08 push of the floor.
    JxGeomAABB box;
    box.mAABB.min = JxVector3{-0.5f, -0.5f, -0.5f, 0};
    box.mAABB.max = JxVector3{0.5f, 0.5f, 0.5f, 0};
    ASSERT_NE(f.world.convex(box, JxVector3{3, 2.5f, 3, 0}, JxVector3{0, -4, 0, 0}, c), 0u);
    EXPECT_NEAR(c.bestFraction, (2.0f - 0.08f) / 4.0f, 0.01f);
    // A box moving away from the floor's face: nothing.
    EXPECT_EQ(f.world.convex(box, JxVector3{3, 2.5f, 3, 0}, JxVector3{0, 4, 0, 0}, c), 0u);
    // A box 0.0005 above the floor, still: the static test's miss by less than 0.001 counts.
    ASSERT_NE(f.world.convex(box, JxVector3{3, 0.5005f, 3, 0}, JxVector3{0, 0, 0, 0}, c), 0u);
    EXPECT_EQ(c.bestFraction, 0.0f);
    EXPECT_NEAR(c.bestSeparation, -0.001f, 1e-6f);
}

TEST(ConvexCastTests, BoxIntoARotatedObjectIsAnOrientedBox) {
    Fixture f;
    // The floor turned 90 degrees about y and moved: still the floor at y 0, now x -8..0.
    ScrStaticObject moved = movingObject(f.sbc.res, placement(JxVector3{0, 1, 0, 0}, 1.5707964f, JxVector3{0, 0, 0, 0}));
    QueryWorld world({&moved});
    JxGeomAABB box;
    box.mAABB.min = JxVector3{-0.5f, -0.5f, -0.5f, 0};
    box.mAABB.max = JxVector3{0.5f, 0.5f, 0.5f, 0};
    ScrConvexCast c;
    ASSERT_NE(world.convex(box, JxVector3{3, 2.5f, -3, 0}, JxVector3{0, -4, 0, 0}, c), 0u);
    EXPECT_EQ(c.currentShape->getType(), uint32_t(kJxGeomOBB));
    EXPECT_NEAR(c.bestFraction, (2.0f - 0.08f) / 4.0f, 0.02f);
}

TEST(ConvexCastTests, NearerHitRuleAndTieBreak) {
    EXPECT_TRUE(isNearerHit(3.4e38f, 3.4e38f, 0.0f, 0.5f));
    EXPECT_FALSE(isNearerHit(3.4e38f, 0.4f, 0.0f, 0.5f));
    EXPECT_TRUE(isNearerHit(-0.1f, 0.0f, -0.2f, 0.0f));
    EXPECT_FALSE(isNearerHit(-0.1f, 0.0f, -0.05f, 0.0f));
    Fixture f;
    ScrConvexCast info;
    info.param = &f.world.filter;
    ScrHitLocation hit;
    const JxVector3 down{0, -1, 0, 0};
    // f = 0 never, and never while a static hit is kept.
    EXPECT_FALSE(compareAdjustHits(0.0f, down, hit, info, JxVector3{0, 1, 0, 0}, 0));
    info.bestFraction = 0.5f;
    EXPECT_TRUE(compareAdjustHits(0.4f, down, hit, info, JxVector3{0, 1, 0, 0}, 0));
    EXPECT_FALSE(compareAdjustHits(0.6f, down, hit, info, JxVector3{0, 1, 0, 0}, 0));
    // A later face contact replaces a kept edge contact within the tolerance.
    info.edgeHit = true;
    EXPECT_TRUE(compareAdjustHits(0.52f, down, hit, info, JxVector3{0, 1, 0, 0}, 0.05f));
    EXPECT_FALSE(compareAdjustHits(0.6f, down, hit, info, JxVector3{0, 1, 0, 0}, 0.05f));
    info.bestSeparation = -0.1f;
    EXPECT_FALSE(compareAdjustHits(0.4f, down, hit, info, JxVector3{0, 1, 0, 0}, 0));
}

}  // namespace convex_cast_test
