// Area triangle queries over the system's static objects, still and moved, against brute force.
#include "engine/collision/system/area_triangles.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/scroll_geometry_unit.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/collision/system/collision_query.h"
#include "engine/collision/system/collision_system_test_support.h"

namespace {

TEST(AreaTriangles, SpheresGatherTouchingTrianglesOfStillAndMovedObjects) {
    ColTestWorld world;
    const uint32_t still = world.add(colTestRoom());
    const uint32_t moved = world.add(colTestRoom());
    const JxMatrix44 shift = colTestPlacement(0.0f, 100, 0, 0);
    ASSERT_TRUE(world.system().moveSbc(int32_t(moved), &shift, true));
    JxGeomSphere sphere;
    sphere.mSphere = {0, 0.2f, 0, 0.5f};  // touches the room's floor (two triangles) only
    sCollisionArea::Filter filter;
    sCollisionArea::AreaTriangle out[8];
    const uint32_t n = getAreaTriangles(sphere, out, 8, filter);
    ASSERT_EQ(n, 2u);
    std::set<int32_t> numbers;
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(out[i].hit.mSbcIndex, int32_t(still));
        EXPECT_EQ(out[i].corners[0].y, 0.0f);
        numbers.insert(out[i].triangle);
    }
    EXPECT_EQ(numbers, (std::set<int32_t>{0, 1}));
    // The moved copy gives the same triangles with moved corners.
    sphere.mSphere = {100, 0.2f, 0, 0.5f};
    ASSERT_EQ(getAreaTriangles(sphere, out, 8, filter), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(out[i].hit.mSbcIndex, int32_t(moved));
        EXPECT_GE(out[i].corners[0].x, 95.0f);
        EXPECT_TRUE(out[i].triangle == 0 || out[i].triangle == 1);
    }
    // A full array: exactly its capacity.
    sphere.mSphere = {5, 1.5f, -5, 1.6f};  // one floor triangle and both wall triangles
    EXPECT_EQ(getAreaTriangles(sphere, out, 1, filter), 1u);
    EXPECT_EQ(getAreaTriangles(sphere, out, 8, filter), 3u);
    // A ray is not a query shape.
    JxGeomRay ray;
    EXPECT_EQ(getAreaTriangles(ray, out, 8, filter), 0u);
}

TEST(AreaTriangles, RotatedObjectsAreQueriedInTheirFrame) {
    ColTestWorld world;
    const uint32_t h = world.add(colTestRoom());
    // A quarter turn about y: the wall at z = -5 now stands at x = -5 or x = 5.
    const JxMatrix44 turn = colTestPlacement(1.5707964f, 0, 0, 0);
    ASSERT_TRUE(world.system().moveSbc(int32_t(h), &turn, true));
    const auto tris = colTestTriangles(*world.mesh(0), &turn);
    const JxGeomAABB box(JxAABB{{-6, 0.5f, -1, 0}, {6, 1, 1, 0}});
    sCollisionArea::Filter filter;
    sCollisionArea::AreaTriangle out[16];
    const uint32_t n = getAreaTriangles(box, out, 16, filter);
    std::set<int32_t> got;
    for (uint32_t i = 0; i < n; ++i) got.insert(out[i].triangle);
    std::set<int32_t> want;
    for (size_t t = 0; t < tris.size(); ++t) {
        const JxTriangle tri{tris[t].p[0], tris[t].p[1], tris[t].p[2]};
        if (box.isHitTriangle(tri)) want.insert(int32_t(t));
    }
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got, want);
}

TEST(AreaTriangles, ThePlaneFilterOfTheCornerForm) {
    ColTestWorld world;
    world.add(colTestRoom());
    JxGeomSphere sphere;
    sphere.mSphere = {5, 1.5f, -5, 1.6f};  // a floor triangle (normal up) and the wall's two (normal +z)
    sCollisionArea::Filter filter;
    sCollisionArea::AreaCorners out[8];
    EXPECT_EQ(getAreaTriangleCorners(sphere, out, 8, filter), 3u);
    filter.usePlane = 1;
    filter.normal = {0, 1, 0, 0};
    filter.constant = 0;
    const uint32_t n = getAreaTriangleCorners(sphere, out, 8, filter);
    EXPECT_EQ(n, 0u);  // every normal has y >= 0
    filter.constant = 0.5f;
    EXPECT_EQ(getAreaTriangleCorners(sphere, out, 8, filter), 2u);  // the wall's two remain
    // The effect units' gathering reaches the same query.
    sCollision::Box box;
    box.axes[0] = {1, 0, 0, 0};
    box.axes[1] = {0, 1, 0, 0};
    box.axes[2] = {0, 0, 1, 0};
    box.centre = {5, 0.2f, 5, 0};
    box.half = {0.5f, 0.5f, 0.5f, 0};
    sCollision::Triangle gathered[4];
    const sCollision::TriangleFilter all{sCollision::Param()};
    EXPECT_EQ(sCollision::collectTriangles(box, gathered, 4, all), 2u);  // both floor triangles meet at (5, 0, 5)
    EXPECT_EQ(gathered[0].corners[0].y, 0.0f);
}

TEST(AreaTriangles, GeometryUnitEntriesTheShapeMeetsAreGathered) {
    ColTestWorld world;
    sCollision& s = world.system();
    // One unit: a box element from (-1, -1, -1) to (1, 1, 1), registered by a step.
    uScrollCollisionGeometry unit;
    unit.getElementForEdit(0)->setGeometry(new JxGeomAABB(JxAABB{{-1, -1, -1, 0}, {1, 1, 1, 0}}));
    unit.ScrollCollisionFilter.mScrGroupIndex = 0;
    unit.ScrollCollisionFilter.mScrGroup = 1;
    unit.mpRegisterInfo = s.mpSbcObject->add(&unit);
    s.update();
    unit.mStateWord = 2u | 0x400u;
    sCollisionArea::Filter filter;
    sCollisionArea::AreaTriangle out[4];
    JxGeomSphere sphere;
    // Touching the top face: one entry, triangle number -1, the record naming unit and entry.
    sphere.mSphere = {0.3f, 1.3f, 0, 0.5f};
    ASSERT_EQ(getAreaTriangles(sphere, out, 4, filter), 1u);
    EXPECT_EQ(out[0].triangle, -1);
    EXPECT_EQ(out[0].hit.mpGeometryObject, &unit);
    EXPECT_EQ(out[0].hit.mGeometryIndex, 0u);
    // Within the widened search box but clear of the element: nothing.
    sphere.mSphere = {0.3f, 1.8f, 0, 0.5f};
    EXPECT_EQ(getAreaTriangles(sphere, out, 4, filter), 0u);
    // Off the corner: the sphere's box meets the element's box, the sphere misses the element.
    sphere.mSphere = {1.4f, 1.4f, 0, 0.5f};
    EXPECT_EQ(getAreaTriangles(sphere, out, 4, filter), 0u);
    // The corner form holds triangles only.
    sphere.mSphere = {0.3f, 1.3f, 0, 0.5f};
    sCollisionArea::AreaCorners corners[4];
    EXPECT_EQ(getAreaTriangleCorners(sphere, corners, 4, filter), 0u);
    unit.mStateWord = 0;
}

}  // namespace
