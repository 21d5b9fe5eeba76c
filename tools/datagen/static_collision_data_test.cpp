/*
 * Turns the generated data into bytes, loads it through the engine's own classes and checks what
 * queries find in it. Room queries run in two levels: traverseParts calls a part callback, which
 * notes the part and starts traversePart, whose triangle callback records the hits in a walk
 * struct passed as the user pointer. The grid room is compared with the tree room for boxes and
 * with a brute-force pass over triangle boxes for segments and vertical rays. The terrain is
 * probed with single rays, and the soup is checked by its counts, bounds and repeatability.
 */
#include "tools/datagen/static_collision_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/collision/geometry/box_hit.h"
#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/system/height_field.h"
#include "engine/core/jx_stream.h"

namespace {

struct RoomWalk {
    const rCollision* res;
    const JxGeometry* shape;
    // The part being walked. The part callback sets it before descending, because the triangle
    // callback receives an item number that counts only within that part.
    uint32_t part = 0;
    std::set<uint32_t> parts{};
    std::vector<uint32_t> attributes{};
};

int32_t roomTriangle(void* user, void*, uint32_t item, uint32_t) {
    auto* w = static_cast<RoomWalk*>(user);
    const rCollision::Part& part = w->res->getParts()[w->part];
    // The item number is looked up in the part's stretch of the item map, which gives a triangle
    // number relative to the part. Adding firstTriangle makes it an index into the whole file's
    // list.
    const rCollision::Triangle& t = w->res->getTriangles()[part.firstTriangle + w->res->getItemMap()[part.firstItem + item].triangle];
    w->attributes.push_back(w->res->getAttributes()[t.attribute].word);
    return 1;
}

int32_t roomPart(void* user, void* info, uint32_t item, uint32_t) {
    auto* w = static_cast<RoomWalk*>(user);
    w->part = item;
    w->parts.insert(item);
    // Passes the inner walk's result on to the outer walk, so both levels see the same return
    // value.
    return w->res->traversePart(item, w->shape, w, roomTriangle, info, 0);
}

TEST(StaticCollisionData, TestRoomLoadsWithBothTreeLayoutsAndFindsTheLedge) {
    std::vector<uint8_t> bytes = datagen::buildTestRoomSbc();
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    rCollision res;
    ASSERT_TRUE(res.load(&stream));
    ASSERT_EQ(res.getPartCount(), 4u);
    EXPECT_EQ(res.getTriangleCount(), 12u + 4u + 12u + 6u);
    // Follows the tree values that testRoomMesh gives to shell, slopes, steps and shelf, in that
    // order.
    const int32_t layouts[] = {1, 2, 1, 2};
    for (uint32_t p = 0; p < 4; ++p) {
        ASSERT_NE(res.getParts()[p].bvh, nullptr);
        EXPECT_EQ(res.getParts()[p].bvh->getKind(), layouts[p]) << p;
    }
    ASSERT_NE(res.getGlobalBVH(), nullptr);
    EXPECT_EQ(res.getHeader().boundsMax.y, 6.0f);

    cBVHCollision::createQueryStacks();
    JxAABB around;
    // The box spans the shelf's underside at y 3 and its top at 3.05, but stays clear of the front
    // at z 9.5 and the wall at z 10. The diagonals of both faces pass through x 6, z 9.75, inside
    // the box, so each face yields both its triangles: four hits.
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

struct RoomTriangles {
    const rCollision* res;
    const JxGeometry* shape;
    uint32_t part = 0;
    // A set drops repeats and ignores the order of visits, so results from differently built
    // structures can be compared directly.
    std::set<std::pair<uint32_t, uint32_t>> found{};  // part, triangle
};

int32_t roomTriangleFound(void* user, void*, uint32_t item, uint32_t) {
    auto* w = static_cast<RoomTriangles*>(user);
    const rCollision::Part& part = w->res->getParts()[w->part];
    w->found.insert({w->part, part.firstTriangle + w->res->getItemMap()[part.firstItem + item].triangle});
    return 1;
}

int32_t roomPartFound(void* user, void* info, uint32_t item, uint32_t) {
    auto* w = static_cast<RoomTriangles*>(user);
    w->part = item;
    return w->res->traversePart(item, w->shape, w, roomTriangleFound, info, 0);
}

std::set<std::pair<uint32_t, uint32_t>> roomFind(const rCollision& res, const JxGeometry& shape) {
    RoomTriangles w{&res, &shape};
    res.traverseParts(&shape, &w, roomPartFound, nullptr, 0);
    return w.found;
}

// The grid room holds the tree room's triangles and reports, for boxes, the same ones; for
// segments and vertical rays exactly the triangles whose boxes they touch.
TEST(StaticCollisionData, GridRoomReportsWhatTheTreeRoomAndBruteForceReport) {
    std::vector<uint8_t> treeBytes = datagen::buildTestRoomSbc(), gridBytes = datagen::buildTestRoomGridSbc();
    JxMemoryStream treeStream(treeBytes.data(), uint32_t(treeBytes.size()), 1);
    JxMemoryStream gridStream(gridBytes.data(), uint32_t(gridBytes.size()), 1);
    rCollision tree, grid;
    ASSERT_TRUE(tree.load(&treeStream));
    ASSERT_TRUE(grid.load(&gridStream));
    ASSERT_EQ(grid.getPartCount(), tree.getPartCount());
    ASSERT_EQ(grid.getTriangleCount(), tree.getTriangleCount());
    ASSERT_NE(grid.getGlobalGrid(), nullptr);
    for (uint32_t p = 0; p < grid.getPartCount(); ++p) ASSERT_NE(grid.getParts()[p].grid, nullptr) << p;
    EXPECT_EQ(grid.getParts()[0].grid->getWidth(), 4);

    // Triangle boxes, by part.
    std::vector<std::pair<uint32_t, JxAABB>> boxes;
    for (uint32_t p = 0; p < grid.getPartCount(); ++p) {
        const rCollision::Part& part = grid.getParts()[p];
        // A part's triangles end where the next part's begin; the last part has no successor and
        // ends at the total count.
        const uint32_t end = p + 1 < grid.getPartCount() ? grid.getParts()[p + 1].firstTriangle : grid.getTriangleCount();
        for (uint32_t t = part.firstTriangle; t < end; ++t) {
            JxAABB b;
            // Starting inside out lets the first vertex set both corners of the box.
            b.min = {INFINITY, INFINITY, INFINITY, 0};
            b.max = {-INFINITY, -INFINITY, -INFINITY, 0};
            for (uint16_t v : grid.getTriangles()[t].vertex) {
                const JxVector4& q = grid.getVertices()[part.firstVertex + v];
                b.min = {std::min(b.min.x, q.x), std::min(b.min.y, q.y), std::min(b.min.z, q.z), 0};
                b.max = {std::max(b.max.x, q.x), std::max(b.max.y, q.y), std::max(b.max.z, q.z), 0};
            }
            boxes.push_back({p, b});
        }
    }
    cBVHCollision::createQueryStacks();
    std::mt19937 rng(872);
    // The ranges reach past the room, which spans -10 to 10 across and 0 to 6 in height, so some
    // queries start outside it.
    std::uniform_real_distribution<float> at(-12.0f, 12.0f), y(-1.0f, 7.0f), span(0.0f, 3.0f), step(-6.0f, 6.0f);
    size_t found = 0;
    for (int q = 0; q < 3000; ++q) {
        JxAABB b;
        b.min = {at(rng), y(rng), at(rng), 0};
        // The spans are never negative, so max cannot fall below min.
        b.max = {b.min.x + span(rng), b.min.y + span(rng), b.min.z + span(rng), 0};
        const JxGeomAABB box(b);
        const auto fromGrid = roomFind(grid, box);
        ASSERT_EQ(fromGrid, roomFind(tree, box)) << "box " << q;
        found += fromGrid.size();

        JxGeomLineSegment segment;
        segment.mLineSegment.p0 = {at(rng), y(rng), at(rng), 0};
        segment.mLineSegment.p1 = {segment.mLineSegment.p0.x + step(rng), segment.mLineSegment.p0.y + step(rng),
                                   segment.mLineSegment.p0.z + step(rng), 0};
        JxGeomRayY down;
        // The last component is the direction: odd queries look down, even ones look up.
        down.mRayY = {at(rng), y(rng), at(rng), (q & 1) ? -1.0f : 1.0f};
        std::set<std::pair<uint32_t, uint32_t>> bySegment, byRay;
        // Here t serves both as position in boxes and as triangle number. That works because the
        // boxes were added part by part from triangle 0, giving the shell 0 to 11, the slopes 12
        // to 15, the steps 16 to 27 and the shelf 28 to 33.
        for (uint32_t t = 0; t < boxes.size(); ++t) {
            if (isHitAABBSegment(boxes[t].second, segment.mLineSegment)) bySegment.insert({boxes[t].first, t});
            if (isHitRayYAABB(down.mRayY, boxes[t].second)) byRay.insert({boxes[t].first, t});
        }
        ASSERT_EQ(roomFind(grid, segment), bySegment) << "segment " << q;
        ASSERT_EQ(roomFind(grid, down), byRay) << "vertical ray " << q;
        found += bySegment.size() + byRay.size();
    }
    cBVHCollision::destroyQueryStacks();
    // Two empty sets also compare equal, so this makes sure the queries really hit something, more
    // than once per round on average.
    EXPECT_GT(found, 3000u);
}

// The terrain: 64 x 64 quads over the hill heights; a vertical ray down finds the quad of the
// cell under it, whose corners stand at the generator's heights; the cliff column faces
// sideways with the wall attribute, the ground elsewhere faces up.
TEST(StaticCollisionData, TerrainIsSixtyFourSquareHillsWithACliff) {
    std::vector<uint8_t> bytes = writeSbch(datagen::buildTerrainField());
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    rCollisionHeightField res;
    ASSERT_TRUE(res.load(&stream));
    ASSERT_EQ(res.getQuadNum(), 64u * 64u);
    ASSERT_EQ(res.getHeightNum(), 65u * 65u);
    EXPECT_EQ(res.getGrid()->getWidth(), 64);
    EXPECT_EQ(res.getGrid()->getOrigin().x, -32.0f);
    // Cells are one unit wide and start at -32, so x 11.5 lies 43.5 units in and falls in cell 43,
    // the cliff face. The last row probes the far corner cell.
    struct Row {
        float x, z;
        uint32_t cellX, cellZ;
        uint32_t attribute;
    } rows[] = {{-31.5f, -31.5f, 0, 0, datagen::kRoomFloor}, {11.5f, 0.25f, 43, 32, datagen::kRoomWall},
                {12.5f, 0.25f, 44, 32, datagen::kRoomFloor}, {31.9f, 31.9f, 63, 63, datagen::kRoomFloor}};
    for (const Row& row : rows) {
        JxGeomRayY down;
        down.mRayY = {row.x, 50.0f, row.z, -1.0f};
        std::vector<uint32_t> quads;
        // The lambda captures nothing and receives the result vector through the user pointer.
        auto visit = [](void* user, uint32_t, uint32_t, uint32_t quad, void*, const GridStampInfo*) {
            static_cast<std::vector<uint32_t>*>(user)->push_back(quad);
            return 1;
        };
        EXPECT_EQ(res.traverse(&down, &quads, visit, nullptr, 0), 1);
        // Quads are numbered along x first: cell 43, 32 is quad 43 + 64 * 32 = 2091.
        ASSERT_EQ(quads, std::vector<uint32_t>{row.cellX + 64 * row.cellZ}) << row.x << " " << row.z;
        JxVector4 t0[3], t1[3], a, b, c, d;
        ASSERT_TRUE(res.getCellTriangles(t0, t1, &a, &b, &c, &d, quads[0]));
        EXPECT_FLOAT_EQ(a.y, datagen::terrainHeight(row.cellX, row.cellZ));
        EXPECT_FLOAT_EQ(d.y, datagen::terrainHeight(row.cellX + 1, row.cellZ + 1));
        EXPECT_EQ(res.getCellAttribute(int32_t(row.cellX), int32_t(row.cellZ), 0)->word, row.attribute);
        const float* n = res.getCellNormal(int32_t(row.cellX), int32_t(row.cellZ), 1);
        // The second component of the normal points up, so it is small on the steep face and large
        // on the hills.
        if (row.attribute == datagen::kRoomWall) EXPECT_LT(n[1], 0.3f);
        else EXPECT_GT(n[1], 0.5f);
    }
    // The cliff rises by its height between two neighbouring corners.
    EXPECT_GT(datagen::terrainHeight(44, 10) - datagen::terrainHeight(43, 10), datagen::kTerrainCliffHeight - 1.0f);
}

TEST(StaticCollisionData, SoupHoldsTenThousandTrianglesInTenFourWideParts) {
    std::vector<uint8_t> bytes = writeSbc(datagen::buildTriangleSoupMesh());
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    rCollision res;
    ASSERT_TRUE(res.load(&stream));
    EXPECT_EQ(res.getTriangleCount(), datagen::kTriangleSoupCount);
    ASSERT_EQ(res.getPartCount(), 10u);
    for (uint32_t p = 0; p < 10; ++p) EXPECT_EQ(res.getParts()[p].bvh->getKind(), cBVHCollision::kKindWide4);
    // Centres lie within 50 of the middle and corners at most 3 * 0.5 = 1.5 from their centre,
    // hence 51.5 here, 10 + 1.5 = 11.5 for y and 2 * 51.5 = 103 for the extent.
    EXPECT_GE(res.getHeader().boundsMin.x, -51.5f);
    EXPECT_LE(res.getHeader().boundsMax.y, 11.5f);
    EXPECT_LT(res.getHeader().boundsMax.z - res.getHeader().boundsMin.z, 103.0f);
    // The lower limit shows that the centres really spread over nearly the full range.
    EXPECT_GT(res.getHeader().boundsMax.z - res.getHeader().boundsMin.z, 95.0f);
    // The same soup every time.
    EXPECT_EQ(writeSbc(datagen::buildTriangleSoupMesh()), bytes);
}

}  // namespace
