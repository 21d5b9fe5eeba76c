#include "tools/datagen/static_collision_data.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/core/jx_stream.h"

namespace {

struct RoomWalk {
    const rCollision* res;
    const JxGeometry* shape;
    uint32_t part = 0;
    std::set<uint32_t> parts;
    std::vector<uint32_t> attributes;
};

int32_t roomTriangle(void* user, void*, uint32_t item, uint32_t) {
    auto* w = static_cast<RoomWalk*>(user);
    const rCollision::Part& part = w->res->getParts()[w->part];
    const rCollision::Triangle& t = w->res->getTriangles()[part.firstTriangle + w->res->getItemMap()[part.firstItem + item].triangle];
    w->attributes.push_back(w->res->getAttributes()[t.attribute].word);
    return 1;
}

int32_t roomPart(void* user, void* info, uint32_t item, uint32_t) {
    auto* w = static_cast<RoomWalk*>(user);
    w->part = item;
    w->parts.insert(item);
    return w->res->traversePart(item, w->shape, w, roomTriangle, info, 0);
}

TEST(StaticCollisionData, TestRoomLoadsWithBothTreeLayoutsAndFindsTheLedge) {
    std::vector<uint8_t> bytes = datagen::buildTestRoomSbc();
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    rCollision res;
    ASSERT_TRUE(res.load(&stream));
    ASSERT_EQ(res.getPartCount(), 4u);
    EXPECT_EQ(res.getTriangleCount(), 12u + 4u + 12u + 6u);
    const int32_t layouts[] = {1, 2, 1, 2};
    for (uint32_t p = 0; p < 4; ++p) {
        ASSERT_NE(res.getParts()[p].bvh, nullptr);
        EXPECT_EQ(res.getParts()[p].bvh->getKind(), layouts[p]) << p;
    }
    ASSERT_NE(res.getGlobalBVH(), nullptr);
    EXPECT_EQ(res.getHeader().boundsMax.y, 6.0f);

    cBVHCollision::createQueryStacks();
    JxAABB around;
    around.min = {5.9f, 2.9f, 9.7f, 0};
    around.max = {6.1f, 3.1f, 9.8f, 0};
    JxGeomAABB box(around);
    RoomWalk walk{&res, &box};
    EXPECT_EQ(res.traverseParts(&box, &walk, roomPart, nullptr, 0), 1);
    cBVHCollision::destroyQueryStacks();
    // The shell's box holds the whole room, so its part is walked too, without a triangle.
    EXPECT_EQ(walk.parts, std::set<uint32_t>({0, 3}));
    EXPECT_EQ(walk.attributes, std::vector<uint32_t>(4, datagen::kRoomLedge));
}

}  // namespace
