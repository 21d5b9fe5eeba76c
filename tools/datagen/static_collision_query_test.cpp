// The static-collision queries over the default test room, in its tree and grid forms, against
// the brute-force walk over every triangle of the file: random segments (with their all-hits
// family), vertical rays, box finds and sphere, capsule and box casts, resting and moved.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "engine/collision/scroll/static_query_test_support.h"
#include "tools/datagen/static_collision_data.h"

namespace {

using namespace sq_test;

// Runs the same random queries twice through one world, once with the engine's traversal and once
// with bruteTraverse, and fails where the two answers differ beyond a small tolerance. Every test
// builds a fresh Room per table row, seeds its own generator and tallies real hits, so that
// agreement on nothing but misses can't pass. The count below is per room and per test, and the
// hit thresholds scale with it.
constexpr int kCasts = 100000;

// Member order matters: object is built from sbc.res and world is given object's address, so each
// must be constructed after the one above it. That address is also why a Room is built in place
// and not copied around.
struct Room {
    LoadedSbc sbc;
    ScrStaticObject object;
    QueryWorld world;

    Room(std::vector<uint8_t> bytes, bool moved)
        : sbc(std::move(bytes)),
          object(moved ? movingObject(sbc.res, placement(vecNormalize(JxVector3{0.1f, 1.0f, 0.3f, 0.0f}), 0.4f,
                                                                 JxVector3{1.5f, 0.5f, -2.0f, 0.0f}))
                       : restingObject(sbc.res)),
          world({&object}) {}
};

// The x range serves z as well, so points fill a box 22 wide and deep and 8 high.
JxVector3 roomPoint(std::mt19937& rng) {
    std::uniform_real_distribution<float> x(-11.0f, 11.0f), y(-1.0f, 7.0f);
    return JxVector3{x(rng), y(rng), x(rng), 0.0f};
}

// Direction and length are drawn separately, so short motions are as likely as long ones up to
// `longest`.
JxVector3 roomMotion(std::mt19937& rng, float longest) {
    std::uniform_real_distribution<float> c(-1.0f, 1.0f), l(0.0f, longest);
    return vecScale(vecNormalize(JxVector3{c(rng), c(rng), c(rng), 0.0f}), l(rng));
}

struct RoomRow {
    const char* name;
    bool grid;
    bool moved;
};
const RoomRow kRooms[] = {
    {"tree room", false, false}, {"grid room", true, false}, {"tree room, moved", false, true},
    {"grid room, moved", true, true}};

std::vector<uint8_t> roomBytes(const RoomRow& row) {
    return row.grid ? datagen::buildTestRoomGridSbc() : datagen::buildTestRoomSbc();
}

TEST(StaticCollisionQueryRoom, SegmentsAndVerticalRaysFindWhatBruteForceFinds) {
    for (const RoomRow& row : kRooms) {
        Room room(roomBytes(row), row.moved);
        ASSERT_TRUE(room.sbc.ok) << row.name;
        // The seed is fixed and set again for each room, so index i in a failure message names the
        // same segment in every room.
        std::mt19937 rng(87);
        int hits = 0;
        for (int i = 0; i < kCasts; ++i) {
            const JxVector3 a = roomPoint(rng);
            // Drawn even when a vertical ray replaces it below, which keeps the generator in step
            // whichever branch i takes.
            JxVector3 d = roomMotion(rng, 25.0f);
            // Every third a vertical ray down, some of them on the steps' and walls' edges.
            if (i % 3 == 0) {
                d = JxVector3{0.0f, -8.0f, 0.0f, 0.0f};
                if (i % 9 == 0) {
                    const JxVector3 edges[4] = {{2.0f, 7, 2.5f, 0}, {-2.0f, 7, 3.0f, 0}, {10.0f, 7, 0.0f, 0}, {4.0f, 7, 9.5f, 0}};
                    // Steps through the four edges in turn: i = 9 takes edge 1, i = 36 comes back
                    // to edge 0. Only x and z are used, as the start height is set to 7 below.
                    const JxVector3 e = edges[(i / 9) % 4];
                    d = JxVector3{0.0f, -8.0f, 0.0f, 0.0f};
                    const JxVector3 on{e.x, 7.0f, e.z, 0.0f};
                    // Shares its parity with the edge index, so edges 0 and 2 are cast two-sided,
                    // 1 and 3 one-sided.
                    const bool twoSided = (i / 9) % 2 == 0;
                    const float got = room.world.segment(on, vecAdd(on, d), twoSided);
                    const float want = room.world.segment(on, vecAdd(on, d), twoSided, bruteTraverse);
                    // A negative result means a miss. Hit or miss has to agree before the
                    // distances can be compared.
                    ASSERT_EQ(got >= 0, want >= 0) << row.name << " edge ray " << i;
                    if (want >= 0) {
                        EXPECT_LE(relativeGap(got, want), 1e-5) << row.name << " edge ray " << i;
                    }
                    // Edge rays end here and don't count towards `hits`.
                    continue;
                }
            }
            const JxVector3 b = vecAdd(a, d);
            const bool twoSided = i % 2 == 0;
            const float got = room.world.segment(a, b, twoSided);
            const float want = room.world.segment(a, b, twoSided, bruteTraverse);
            ASSERT_EQ(got >= 0, want >= 0) << row.name << " segment " << i;
            if (want < 0) continue;
            ++hits;
            // The queries are repeated only on a mismatch, this time with result records, so the
            // message can name the triangle and part each traversal chose.
            if (relativeGap(got, want) > 1e-5) {
                ScrSegmentResult g, w;
                room.world.segment(a, b, twoSided, sCollision::traverseAll, &g);
                room.world.segment(a, b, twoSided, bruteTraverse, &w);
                ADD_FAILURE() << row.name << " segment " << i << ": got " << got << " tri " << g.hit.triangle << " part "
                              << g.hit.part << ", want " << want << " tri " << w.hit.triangle << " part " << w.hit.part
                              << " a " << a.x << "," << a.y << "," << a.z << " b " << b.x << "," << b.y << "," << b.z
                              << " two " << twoSided;
            }
            // One segment in ten also gathers all its hits. These i are odd, so the segments are
            // one-sided.
            if (i % 10 == 1) {
                const SegmentCollector all = collectSegment(room.world, a, b, twoSided, sCollision::traverseAll);
                const SegmentCollector every = collectSegment(room.world, a, b, twoSided, bruteTraverse);
                EXPECT_EQ(all.hits, every.hits) << row.name << " segment " << i;
                // Ties the two query forms together: the nearest of all hits must be the one the
                // single-hit query returned.
                EXPECT_LE(relativeGap(all.nearest, got), 1e-5) << row.name << " segment " << i;
            }
        }
        // More than 25,000 of the 88,888 segments that aren't edge rays must hit.
        EXPECT_GT(hits, kCasts / 4) << row.name;
    }
}

TEST(StaticCollisionQueryRoom, BoxesFindWhatBruteForceFinds) {
    for (const RoomRow& row : kRooms) {
        // Only the two resting rooms are compared here.
        if (row.moved) continue;
        Room room(roomBytes(row), false);
        std::mt19937 rng(88);
        std::uniform_real_distribution<float> size(0.05f, 3.0f);
        size_t found = 0;
        for (int i = 0; i < kCasts; ++i) {
            const JxVector3 c = roomPoint(rng);
            // Half extents, so the boxes measure from 0.1 to 6 along each side.
            const JxVector3 h{size(rng), size(rng), size(rng), 0.0f};
            JxAABB box;
            box.min = vecSub(c, h);
            box.max = vecAdd(c, h);
            const BoxCollector got = collectBox(room.world, box, sCollision::traverseAll);
            const BoxCollector want = collectBox(room.world, box, bruteTraverse);
            ASSERT_EQ(got.hits, want.hits) << row.name << " box " << i;
            found += want.hits.size();
        }
        // Asks for more than one find per box on average. The cast keeps the comparison unsigned
        // on both sides.
        EXPECT_GT(found, size_t(kCasts)) << row.name;
    }
}

TEST(StaticCollisionQueryRoom, ConvexCastsKeepWhatBruteForceKeeps) {
    for (const RoomRow& row : kRooms) {
        Room room(roomBytes(row), row.moved);
        std::mt19937 rng(89);
        std::uniform_real_distribution<float> radius(0.1f, 1.0f);
        // Counts casts whose first contact comes after the start, apart from those already
        // touching at fraction 0.
        int moving = 0;
        for (int i = 0; i < kCasts; ++i) {
            const JxVector3 start = roomPoint(rng);
            const JxVector3 motion = roomMotion(rng, 8.0f);
            std::unique_ptr<JxGeometry> shape;
            // One radius sizes whichever shape is picked: for the box, r = 0.5 gives 1.0 x 1.0 x
            // 0.7, its height being fixed.
            const float r = radius(rng);
            switch (i % 3) {
                case 0: {
                    auto s = std::make_unique<JxGeomSphere>();
                    // The centre sits 0.2 above the shape's own origin, so a cast that ignored the
                    // local offset would give other results.
                    s->mSphere = JxSphere{0.0f, 0.2f, 0.0f, r};
                    shape = std::move(s);
                    break;
                }
                case 1: {
                    auto s = std::make_unique<JxGeomCapsule>();
                    s->mCapsule.p0 = JxVector3{0.0f, -0.6f, 0.0f, 0.0f};
                    // The 0.1 in x tilts the capsule slightly off the vertical.
                    s->mCapsule.p1 = JxVector3{0.1f, 0.6f, 0.0f, 0.0f};
                    s->mCapsule.radius = r;
                    shape = std::move(s);
                    break;
                }
                default: {
                    auto s = std::make_unique<JxGeomAABB>();
                    s->mAABB.min = JxVector3{-r, -0.5f, -0.7f * r, 0.0f};
                    s->mAABB.max = JxVector3{r, 0.5f, 0.7f * r, 0.0f};
                    shape = std::move(s);
                }
            }
            ScrConvexCast got, want;
            room.world.convex(*shape, start, motion, got);
            room.world.convex(*shape, start, motion, want, bruteTraverse);
            const std::string what = std::string(row.name) + " cast " + std::to_string(i);
            ASSERT_EQ(got.hitFound, want.hitFound)
                << what << ": kept fraction " << want.bestFraction << " separation " << want.bestSeparation
                << " triangle " << want.hit.triangle << " part " << want.hit.part << " start " << start.x << ","
                << start.y << "," << start.z << " motion " << motion.x << "," << motion.y << "," << motion.z;
            if (!want.hitFound) continue;
            // Exact comparison on purpose: fraction 0 selects which measure is checked next, so
            // both sides must fall in the same case.
            ASSERT_EQ(got.bestFraction == 0.0f, want.bestFraction == 0.0f) << what;
            if (want.bestFraction == 0.0f) {
                // At fraction 0 the fractions are equal and say nothing more, so the separations
                // are compared, with an absolute tolerance.
                EXPECT_NEAR(got.bestSeparation, want.bestSeparation, 0.0011f) << what;
            } else {
                ++moving;
                EXPECT_LE(relativeGap(got.bestFraction, want.bestFraction), 1e-5) << what;
            }
        }
        // Over 10,000 casts must reach the fraction comparison, or starts in contact could make up
        // nearly all the hits.
        EXPECT_GT(moving, kCasts / 10) << row.name;
    }
}

}  // namespace
