// Casts through the collision system over the default data's height field: the hills file as
// the generator wrote it into the data set, registered as the system's field 0, met by sphere
// and capsule casts that report the field's cell, its attribute word and where they stop, as
// the brute-force walk over every cell triangle finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/collision/scroll/cell_cast_test_support.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/query_params.h"
#include "tools/datagen/static_collision_data.h"

namespace {

using namespace cc_test;

std::vector<uint8_t> tcReadTerrain() {
    std::string path = std::string(JX_DATA_DIR) + "/";
    for (const char* c = datagen::kTerrainSbchPath; *c; ++c) path += *c == '\\' ? '/' : *c;
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

JxVector3 tv(float x, float y, float z) {
    return JxVector3{x, y, z, 0.0f};
}

struct TerrainSystem {
    LoadedField field{tcReadTerrain()};
    sCollision* system = sCollision::create();
    bool ok = false;

    TerrainSystem() { ok = field.ok && system && system->setHeightField(0, &field.field); }
    ~TerrainSystem() { delete system; }
    TerrainSystem(const TerrainSystem&) = delete;
    TerrainSystem& operator=(const TerrainSystem&) = delete;
};

TEST(TerrainCast, SpheresDroppedOnTheHillsStopOnTheCellBelowThem) {
    TerrainSystem t;
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.field.res().getGrid()->getWidth(), datagen::kTerrainCells);
    sCollision::Param param;
    const JxSphere ball{0, 0, 0, 0.5f};
    std::mt19937 rng(875);
    std::uniform_real_distribution<float> xz(-31.0f, 31.0f);
    int floors = 0;
    for (int i = 0; i < 200; ++i) {
        const float x = xz(rng), z = xz(rng);
        const int32_t cellX = int32_t(std::floor(x + 32.0f)),
                      cellZ = int32_t(std::floor(z + 32.0f));
        if (std::abs(cellX + 1 - int32_t(datagen::kTerrainCliffColumn)) <= 1)
            continue;  // by the cliff face
        const JxVector3 start = tv(x, 20.0f, z), motion = tv(0, -40.0f, 0);
        JxVector3 target = vecAdd(start, motion);
        sCollision::TriangleInfo out;
        const uint32_t cls = t.system->castSphereQuery(&target, start, ball, &out, param);
        const float want = bruteSphere(t.field, JxSphere{x, 20.0f, z, 0.5f}, motion);
        ASSERT_GT(want, 0.0f) << i;
        ASSERT_NE(cls, 0u) << i;
        EXPECT_EQ(cls, 1u) << i;  // a floor
        ++floors;
        EXPECT_EQ(out.mHeightFieldIndex, 0) << i;
        // The cell under the centre, or its neighbour when the ball rests on their shared rim.
        EXPECT_LE(std::abs(out.mCellX - cellX), 1) << i;
        EXPECT_LE(std::abs(out.mCellZ - cellZ), 1) << i;
        EXPECT_EQ(out.attr, uint32_t(datagen::kRoomFloor)) << i;
        EXPECT_EQ(out.getAttribute(), uint32_t(datagen::kRoomFloor)) << i;
        EXPECT_NEAR(out.t, want, 1e-3f) << i;
        // It stops where it touches, then 0.1 out along the surface's normal.
        const JxVector3 stop =
            vecAdd(vecAdd(start, vecScale(motion, out.t)), vecScale(out.normal, 0.1f));
        EXPECT_NEAR(target.x, stop.x, 1e-4f) << i;
        EXPECT_NEAR(target.y, stop.y, 1e-4f) << i;
        EXPECT_GT(out.normal.y, 0.5f) << i;
        // The record's corners are the cell triangle's, in the world.
        JxVector3 c[3];
        t.field.field.getCellTriangle(out.mCellX, out.mCellZ, out.mCellTriangle, c);
        EXPECT_EQ(out.corners[0].y, c[0].y) << i;
        EXPECT_EQ(out.corners[2].x, c[2].x) << i;
    }
    EXPECT_GT(floors, 150);
}

TEST(TerrainCast, SegmentChecksMeetTheCellsTriangles) {
    TerrainSystem t;
    ASSERT_TRUE(t.ok);
    sCollision::Param param;
    std::mt19937 rng(877);
    std::uniform_real_distribution<float> xz(-31.5f, 31.5f);
    float worstOutside = 0.0f;
    int exact = 0;
    for (int i = 0; i < 100; ++i) {
        const float x = xz(rng), z = xz(rng);
        const uint32_t cx = uint32_t(std::floor(x + 32.0f)), cz = uint32_t(std::floor(z + 32.0f));
        sCollision::TriangleInfo out;
        const uint32_t cls =
            t.system->checkSegmentHit(tv(x, 30.0f, z), tv(x, -30.0f, z), 0, &out, param);
        ASSERT_NE(cls, 0u) << i;
        EXPECT_EQ(out.mHeightFieldIndex, 0) << i;
        // The cell the crossing lies in, or a neighbour whose triangle the segment test takes
        // within its slack beside the shared edge.
        const float outX =
            std::max({0.0f, float(out.mCellX) - (x + 32.0f), (x + 32.0f) - float(out.mCellX + 1)});
        const float outZ =
            std::max({0.0f, float(out.mCellZ) - (z + 32.0f), (z + 32.0f) - float(out.mCellZ + 1)});
        worstOutside = std::max({worstOutside, outX, outZ});
        exact += out.mCellX == int32_t(cx) && out.mCellZ == int32_t(cz);
        // The crossing lies on the named triangle's plane, between the cell's corner heights.
        JxVector3 c[3];
        t.field.field.getCellTriangle(out.mCellX, out.mCellZ, out.mCellTriangle, c);
        const JxVector3 n = t.field.field.getCellNormal(out.mCellX, out.mCellZ, out.mCellTriangle);
        EXPECT_NEAR(vecDot(n, vecSub(out.position, c[0])), 0.0f, 1e-3f) << i;
        const float lo =
            std::min({datagen::terrainHeight(cx, cz), datagen::terrainHeight(cx + 1, cz),
                      datagen::terrainHeight(cx, cz + 1), datagen::terrainHeight(cx + 1, cz + 1)});
        const float hi =
            std::max({datagen::terrainHeight(cx, cz), datagen::terrainHeight(cx + 1, cz),
                      datagen::terrainHeight(cx, cz + 1), datagen::terrainHeight(cx + 1, cz + 1)});
        EXPECT_GE(out.position.y, lo - 1e-3f) << i;
        EXPECT_LE(out.position.y, hi + 1e-3f) << i;
    }
    std::printf("[ segments over the hills ] %d of 100 in the cell below, worst %.3f beside it\n",
                exact, worstOutside);
    EXPECT_GT(exact, 70);
    EXPECT_LT(worstOutside, 0.1f);
}

TEST(TerrainCast, ACastIntoTheCliffMeetsItsWallFace) {
    TerrainSystem t;
    ASSERT_TRUE(t.ok);
    sCollision::Param param;
    // Along +x at mid-cliff height, two cells before the face's column.
    const uint32_t column = datagen::kTerrainCliffColumn - 1;  // the face's cells
    const float x0 = float(column) - 32.0f - 2.0f;
    for (const float z : {-20.3f, -4.6f, 7.2f, 25.9f}) {
        const uint32_t row = uint32_t(std::floor(z + 32.0f));
        const float base =
            std::max(datagen::terrainHeight(column, row), datagen::terrainHeight(column, row + 1));
        const JxVector3 start = tv(x0, base + 3.0f, z), motion = tv(6.0f, 0, 0);
        JxVector3 target = vecAdd(start, motion);
        sCollision::TriangleInfo out;
        const JxSphere ball{0, 0, 0, 0.4f};
        const uint32_t cls = t.system->castSphereQuery(&target, start, ball, &out, param);
        EXPECT_EQ(cls, 4u) << z;  // a wall
        EXPECT_EQ(out.attr, uint32_t(datagen::kRoomWall)) << z;
        EXPECT_EQ(out.mCellX, int32_t(column)) << z;
        EXPECT_LT(target.x, start.x + motion.x) << z;
        // The face's cells are flagged planar (their two normals agree to 1e-6) and are met as one
        // quad on the first triangle's plane, so they stand up to a few hundredths off the
        // triangles the reference walk meets: 5e-3 of the 6-unit motion.
        EXPECT_NEAR(out.t, bruteSphere(t.field, JxSphere{start.x, start.y, start.z, 0.4f}, motion),
                    5e-3f)
            << z;
        // The capsule standing on the same start stops there too.
        JxCapsule capsule{};
        capsule.p0 = tv(0, 0, 0);
        capsule.p1 = tv(0, 1.0f, 0);
        capsule.radius = 0.4f;
        JxVector3 capTarget = vecAdd(start, motion);
        sCollision::TriangleInfo capOut;
        EXPECT_EQ(t.system->castCapsuleQuery(&capTarget, start, capsule, &capOut, param), 4u) << z;
        EXPECT_EQ(capOut.mHeightFieldIndex, 0) << z;
        EXPECT_EQ(capOut.attr, uint32_t(datagen::kRoomWall)) << z;
        JxCapsule world = capsule;
        world.p0 = vecAdd(world.p0, start);
        world.p1 = vecAdd(world.p1, start);
        EXPECT_NEAR(capOut.t, bruteCapsule(t.field, world, motion), 5e-3f) << z;
    }
}

TEST(TerrainCast, RandomCastsFindWhatTheFieldsTrianglesFind) {
    TerrainSystem t;
    ASSERT_TRUE(t.ok);
    sCollision::Param param;
    std::mt19937 rng(876);
    std::uniform_real_distribution<float> xz(-33.0f, 33.0f), r(0.2f, 1.0f), up(0.1f, 4.0f),
        c(-1.0f, 1.0f), l(0.5f, 10.0f);
    int hits = 0, misses = 0;
    for (int i = 0; i < 400; ++i) {
        const float x = xz(rng), z = xz(rng), radius = r(rng);
        // Above the highest corner of the cells about the start (and beyond the field's edge).
        float top = -1e9f;
        for (int dz = -12; dz <= 12; ++dz)
            for (int dx = -12; dx <= 12; ++dx) {
                const int cx = int(std::floor(x + 32.0f)) + dx,
                          cz = int(std::floor(z + 32.0f)) + dz;
                if (cx < 0 || cz < 0 || cx > int(datagen::kTerrainCells) ||
                    cz > int(datagen::kTerrainCells))
                    continue;
                top = std::max(top, datagen::terrainHeight(uint32_t(cx), uint32_t(cz)));
            }
        if (top < -1e8f) top = 0.0f;
        const JxVector3 start = tv(x, top + radius + up(rng), z);
        const JxVector3 motion = vecScale(vecNormalize(tv(c(rng), c(rng) - 1.0f, c(rng))), l(rng));
        JxVector3 target = vecAdd(start, motion);
        sCollision::TriangleInfo out;
        const uint32_t cls =
            t.system->castSphereQuery(&target, start, JxSphere{0, 0, 0, radius}, &out, param);
        const float want =
            bruteSphere(t.field, JxSphere{start.x, start.y, start.z, radius}, motion);
        ASSERT_EQ(cls != 0, want >= 0.0f) << i << " want " << want;
        if (!cls) {
            ++misses;
            EXPECT_EQ(target.x, start.x + motion.x) << i;  // a miss leaves the target
            continue;
        }
        ++hits;
        EXPECT_NEAR(out.t, want, 1e-3f) << i;
        EXPECT_EQ(out.mHeightFieldIndex, 0) << i;
    }
    EXPECT_GT(hits, 60);
    EXPECT_GT(misses, 20);
}

}  // namespace
