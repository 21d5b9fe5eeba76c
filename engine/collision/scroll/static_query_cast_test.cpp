#include "engine/collision/scroll/static_query_cast.h"

#include <gtest/gtest.h>

#include "engine/collision/scroll/static_query_test_support.h"

namespace static_query_cast_test {

using namespace sq_test;

// A floor square (0..4 in x and z, y 0, facing up, attribute 1) and above it a second square
// at y 2 (attribute 4), both of two triangles.
SbcWriterMesh twoFloors() {
    SbcWriterMesh mesh;
    SbcWriterPart part;
    part.vertices = {0, 0, 0, 0, 0, 4, 4, 0, 4, 4, 0, 0, 0, 2, 0, 0, 2, 4, 4, 2, 4, 4, 2, 0};
    part.triangles = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}, {{4, 5, 6}, 1}, {{4, 6, 7}, 1}};
    mesh.parts = {part};
    mesh.attributes = {1, 4};
    return mesh;
}

struct Fixture {
    LoadedSbc sbc{writeSbc(twoFloors())};
    ScrStaticObject object = restingObject(sbc.res);
    QueryWorld world{{&object}};
};

TEST(StaticQueryCastTests, NearestOfTwoAndItsRecord) {
    Fixture f;
    ScrSegmentResult r;
    // Down through both floors: the upper one (fraction 0.25), its plane, point and class.
    ASSERT_NEAR(f.world.segment(JxVector3{1, 3, 1, 0}, JxVector3{1, -1, 1, 0}, false, sCollision::traverseAll, &r), 0.25f, 1e-6f);
    EXPECT_EQ(r.hit.getAttribute(), 4u);
    EXPECT_NEAR(r.point.y, 2.0f, 1e-6f);
    EXPECT_NEAR(r.plane.y, 1.0f, 1e-6f);
    EXPECT_NEAR(r.plane.d, -2.0f, 1e-6f);
    EXPECT_NEAR(r.reversed.y, 1.0f, 1e-6f);
    // Up from below, one-sided: both are back faces; two-sided: the lower one first.
    EXPECT_LT(f.world.segment(JxVector3{1, -1, 1, 0}, JxVector3{1, 3, 1, 0}, false), 0.0f);
    ASSERT_NEAR(f.world.segment(JxVector3{1, -1, 1, 0}, JxVector3{1, 3, 1, 0}, true, sCollision::traverseAll, &r), 0.25f, 1e-6f);
    EXPECT_EQ(r.hit.getAttribute(), 1u);
}

TEST(StaticQueryCastTests, SurfaceClassOfTheHit) {
    Fixture f;
    TraverseWork w = f.world.work();
    ScrTraverseFilter filter = f.world.filter;
    // Class by attribute: 1 is a floor, 4 a wall.
    filter.classify = [](const void*, uint32_t word, const JxVector3&) { return word == 1 ? 0x81u : 0x204u; };
    w.param = &filter;
    setupCastCallbacks(nullptr, w, filter, true);
    EXPECT_EQ(findHitsSegment(JxVector3{1, 3, 1, 0}, JxVector3{1, -1, 1, 0}, true, nullptr, w), 0x204u);
    EXPECT_EQ(findHitsSegment(JxVector3{1, 1, 1, 0}, JxVector3{1, -1, 1, 0}, true, nullptr, w), 0x81u);
    // Without the system's classes: by slope, a floor.
    filter.classify = nullptr;
    EXPECT_EQ(findHitsSegment(JxVector3{1, 1, 1, 0}, JxVector3{1, -1, 1, 0}, true, nullptr, w), 1u);
    EXPECT_EQ(findHitsSegment(JxVector3{9, 1, 1, 0}, JxVector3{9, -1, 1, 0}, true, nullptr, w), 0u);
}

TEST(StaticQueryCastTests, CoincidingEndsAreAPointQuery) {
    Fixture f;
    ScrSegmentResult r;
    // On the lower floor: a hit at fraction 0, no division by the zero length.
    ASSERT_EQ(f.world.segment(JxVector3{1, 0, 1, 0}, JxVector3{1, 0, 1, 0}, false, sCollision::traverseAll, &r), 0.0f);
    EXPECT_EQ(r.hit.getAttribute(), 1u);
    EXPECT_EQ(r.point.y, 0.0f);
    EXPECT_TRUE(std::isfinite(r.reversed.x) && std::isfinite(r.reversed.y));
    // Between the floors: nothing.
    EXPECT_LT(f.world.segment(JxVector3{1, 1, 1, 0}, JxVector3{1, 1, 1, 0}, false), 0.0f);
}

TEST(StaticQueryCastTests, MovingObjectHitsComeBackInTheWorld) {
    Fixture f;
    // The floors turned a quarter about x (the upper one now at z = -2... facing -z) and moved.
    ScrStaticObject moved = movingObject(f.sbc.res, placement(JxVector3{1, 0, 0, 0}, -1.5707964f, JxVector3{10, 0, 0, 0}));
    QueryWorld world({&moved});
    ScrSegmentResult r;
    // p' = p M: y = 2 goes to z = -2 under this turn; cast along +z from z -5.
    const float f0 = world.segment(JxVector3{11, 1, -5, 0}, JxVector3{11, 1, 5, 0}, false, sCollision::traverseAll, &r);
    ASSERT_GE(f0, 0.0f);
    EXPECT_NEAR(r.point.z, -2.0f, 1e-4f);
    EXPECT_NEAR(r.point.x, 11.0f, 1e-4f);
    EXPECT_NEAR(r.plane.z, -1.0f, 1e-4f);
    EXPECT_NEAR(r.plane.d, -2.0f, 1e-4f);
    EXPECT_NEAR(r.reversed.z, -1.0f, 1e-4f);
    EXPECT_TRUE(r.hit.moving);
}

TEST(StaticQueryCastTests, SegmentAlongAFaceNeedsTheEdgeTest) {
    Fixture f;
    // In the lower floor's plane, across its edge x = 0.
    EXPECT_LT(f.world.segment(JxVector3{-1, 0, 1, 0}, JxVector3{3, 0, 1, 0}, true), 0.0f);
    f.world.filter.edgeContact = true;
    EXPECT_NEAR(f.world.segment(JxVector3{-1, 0, 1, 0}, JxVector3{3, 0, 1, 0}, true), 0.25f, 1e-4f);
}

}  // namespace static_query_cast_test
