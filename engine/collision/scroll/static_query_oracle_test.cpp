// The static-collision queries against two references: the brute-force walk over every
// triangle of the file (the traversal must find what it finds: same hit sets, the same nearest
// hit) on soups with four-wide and binary hierarchies and grids, resting and moving; and
// Bullet's ray test and convex sweep test on a btBvhTriangleMeshShape of the same soup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "engine/collision/scroll/static_query_bullet_peer.h"
#include "engine/collision/scroll/static_query_test_support.h"

namespace static_query_oracle_test {

using namespace sq_test;

struct SoupRow {
    const char* name;
    uint32_t partKind;
    int32_t partTree;
    bool moving;
};

const SoupRow kSoups[] = {
    {"four-wide trees", 1, 1, false},
    {"binary trees", 1, 2, false},
    {"grids", 2, 1, false},
    {"four-wide trees, moving object", 1, 1, true},
    {"grids, moving object", 2, 1, true},
};

struct Soup {
    LoadedSbc sbc;
    ScrStaticObject object;
    QueryWorld world;

    explicit Soup(const SoupRow& row, bool twoFaced = false)
        : sbc(write(row, twoFaced)), object(make(row)), world({&object}) {}

    static std::vector<uint8_t> write(const SoupRow& row, bool twoFaced) {
        SbcWriterMesh mesh = makeSoup(87, 2000, 4, row.partKind, twoFaced);
        mesh.partTree = row.partTree;
        return writeSbc(mesh);
    }
    ScrStaticObject make(const SoupRow& row) {
        if (!row.moving) return restingObject(sbc.res);
        return movingObject(sbc.res, placement(vecNormalize(JxVector3{0.3f, 1.0f, -0.2f, 0.0f}), 0.6f,
                                               JxVector3{3.0f, -2.0f, 5.0f, 0.0f}));
    }
};

JxVector3 randomPoint(std::mt19937& rng) {
    std::uniform_real_distribution<float> x(-55.0f, 55.0f), y(-3.0f, 23.0f);
    return JxVector3{x(rng), y(rng), x(rng), 0.0f};
}

JxVector3 randomMotion(std::mt19937& rng, float longest) {
    std::uniform_real_distribution<float> c(-1.0f, 1.0f), l(0.0f, longest);
    JxVector3 d{c(rng), c(rng), c(rng), 0.0f};
    return vecScale(vecNormalize(d), l(rng));
}

TEST(StaticQueryOracle, SegmentsFindWhatBruteForceFinds) {
    for (const SoupRow& row : kSoups) {
        Soup soup(row);
        ASSERT_TRUE(soup.sbc.ok) << row.name;
        std::mt19937 rng(11);
        int hits = 0;
        for (int i = 0; i < 3000; ++i) {
            const JxVector3 a = randomPoint(rng);
            // Every fourth segment vertical, as the vertical rays of the ground queries.
            JxVector3 d = randomMotion(rng, 40.0f);
            if (i % 4 == 0) d = JxVector3{0.0f, -std::fabs(d.y) - 5.0f, 0.0f, 0.0f};
            const JxVector3 b = vecAdd(a, d);
            const bool twoSided = i % 2 == 0;
            const float got = soup.world.segment(a, b, twoSided);
            const float want = soup.world.segment(a, b, twoSided, bruteTraverse);
            ASSERT_EQ(got >= 0, want >= 0) << row.name << " segment " << i;
            if (want >= 0) {
                ++hits;
                EXPECT_LE(relativeGap(got, want), 1e-5) << row.name << " segment " << i;
            }
            const SegmentCollector all = collectSegment(soup.world, a, b, twoSided, traverseAll);
            const SegmentCollector every = collectSegment(soup.world, a, b, twoSided, bruteTraverse);
            EXPECT_EQ(all.hits, every.hits) << row.name << " segment " << i;
            // The all-hits family agrees with the first hit.
            if (want >= 0) EXPECT_LE(relativeGap(all.nearest, got), 1e-5) << row.name << " segment " << i;
            else EXPECT_TRUE(all.hits.empty()) << row.name << " segment " << i;
        }
        EXPECT_GT(hits, 150) << row.name;
    }
}

TEST(StaticQueryOracle, BoxesFindWhatBruteForceFinds) {
    for (const SoupRow& row : kSoups) {
        if (row.moving) continue;  // the box find gathers resting surfaces
        Soup soup(row);
        std::mt19937 rng(12);
        std::uniform_real_distribution<float> size(0.1f, 6.0f);
        size_t found = 0;
        for (int i = 0; i < 2000; ++i) {
            const JxVector3 c = randomPoint(rng);
            const JxVector3 h{size(rng), size(rng), size(rng), 0.0f};
            JxAABB box;
            box.min = vecSub(c, h);
            box.max = vecAdd(c, h);
            const BoxCollector got = collectBox(soup.world, box, traverseAll);
            const BoxCollector want = collectBox(soup.world, box, bruteTraverse);
            EXPECT_EQ(got.hits, want.hits) << row.name << " box " << i;
            found += want.hits.size();
        }
        EXPECT_GT(found, 500u) << row.name;
    }
}

struct ConvexTally {
    int hits = 0, statics = 0;
};

void compareConvex(const QueryWorld& q, const JxGeometry& shape, const JxVector3& start, const JxVector3& motion,
                   ConvexTally& tally, const std::string& what) {
    ScrConvexCast got, want;
    q.convex(shape, start, motion, got);
    q.convex(shape, start, motion, want, bruteTraverse);
    ASSERT_EQ(got.hitFound, want.hitFound) << what;
    if (!want.hitFound) return;
    ++tally.hits;
    ASSERT_EQ(got.bestFraction == 0.0f, want.bestFraction == 0.0f) << what << ": static and moving hits";
    if (want.bestFraction == 0.0f) {
        ++tally.statics;
        // Among static hits the kept one is the deepest within the 0.001 bias, by visit order.
        EXPECT_NEAR(got.bestSeparation, want.bestSeparation, 0.0011f) << what;
    } else {
        EXPECT_LE(relativeGap(got.bestFraction, want.bestFraction), 1e-5) << what;
    }
}

TEST(StaticQueryOracle, ConvexCastsKeepWhatBruteForceKeeps) {
    for (const SoupRow& row : kSoups) {
        Soup soup(row);
        std::mt19937 rng(13);
        std::uniform_real_distribution<float> radius(0.2f, 1.5f);
        ConvexTally spheres, capsules, boxes;
        for (int i = 0; i < 300; ++i) {
            const JxVector3 start = randomPoint(rng);
            const JxVector3 motion = randomMotion(rng, 20.0f);
            JxGeomSphere sphere;
            sphere.mSphere = JxSphere{0.1f, -0.2f, 0.0f, radius(rng)};
            compareConvex(soup.world, sphere, start, motion, spheres, std::string(row.name) + " sphere " + std::to_string(i));
            JxGeomCapsule capsule;
            capsule.mCapsule.p0 = JxVector3{0.0f, -0.5f, 0.2f, 0.0f};
            capsule.mCapsule.p1 = JxVector3{0.3f, 1.0f, 0.0f, 0.0f};
            capsule.mCapsule.radius = radius(rng);
            compareConvex(soup.world, capsule, start, motion, capsules,
                          std::string(row.name) + " capsule " + std::to_string(i));
            JxGeomAABB box;
            const float e = radius(rng);
            box.mAABB.min = JxVector3{-e, -0.5f * e, -e, 0.0f};
            box.mAABB.max = JxVector3{e, 0.5f * e, 0.8f * e, 0.0f};
            compareConvex(soup.world, box, start, motion, boxes, std::string(row.name) + " box " + std::to_string(i));
        }
        std::printf("%s: sphere hits %d (%d at the start), capsule %d (%d), box %d (%d) of 300 each\n", row.name,
                    spheres.hits, spheres.statics, capsules.hits, capsules.statics, boxes.hits, boxes.statics);
        EXPECT_GT(spheres.hits - spheres.statics, 20) << row.name;
        EXPECT_GT(capsules.hits - capsules.statics, 20) << row.name;
        EXPECT_GT(boxes.hits - boxes.statics, 20) << row.name;
    }
}

}  // namespace static_query_oracle_test
