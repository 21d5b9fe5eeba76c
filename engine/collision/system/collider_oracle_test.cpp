// The collider against references: on a seeded field of 2,000 moving spheres, capsules and
// boxes, every frame's contacts equal those of testing all ordered pairs (pair, record bits),
// and every contact deeper than a 1e-4 band is a pair of Bullet's btCollisionWorld broad phase
// (btDbvtBroadphase) whose shapes our contact routine reports, and the other way round. A run
// on job threads reports exactly what one thread does. Degenerate rows: empty nodes,
// zero-size shapes, coincident and exactly touching bodies.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/collision/system/collider_bullet_peer.h"
#include "engine/collision/system/collider_test_support.h"
#include "engine/framework/main_system_test_support.h"

namespace {

constexpr float kColliderOracleBand = 1e-4f;

// Runs `frames` frames of the field through a collider (tree or group-list form) and checks
// every frame against brute force, and against Bullet every `bulletEvery` frames.
void colliderOracleRun(bool tree, uint32_t frames, uint32_t bulletEvery, uint64_t* contactsSeen) {
    ColliderField field(2000, 40.0f, tree ? 7u : 8u);
    ColliderBulletWorld bullet(field.bodies());
    sCollision::Collider collider;
    collider.setup(1);
    collider.setUseTree(1, tree);
    ColliderFieldSink sink;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        field.enter(collider, sink);
        collider.run();
        const std::vector<ColliderFieldContact> got = sink.take();
        std::vector<ColliderFieldContact> want = field.bruteForce();
        std::sort(want.begin(), want.end());
        ASSERT_EQ(got.size(), want.size()) << "frame " << frame;
        for (size_t k = 0; k < got.size(); ++k)
            ASSERT_TRUE(got[k] == want[k]) << "frame " << frame << " pair " << got[k].a << "," << got[k].b;
        *contactsSeen += got.size();
        if (frame % bulletEvery == 0) {
            bullet.sync(field.bodies());
            const auto candidates = bullet.pairs();
            // Every contact deeper than the band is a broad-phase pair.
            for (const auto& c : got) {
                if (c.separation <= kColliderOracleBand) continue;
                ASSERT_TRUE(candidates.count({std::min(c.a, c.b), std::max(c.a, c.b)}))
                    << "frame " << frame << " pair " << c.a << "," << c.b << " depth " << c.separation;
            }
            // Bullet's pairs, narrowed by the contact routine, are the contacts (outside the band).
            std::set<std::pair<uint32_t, uint32_t>> ours;
            for (const auto& c : got) ours.insert({c.a, c.b});
            for (const auto& p : candidates) {
                for (auto [i, j] : {p, std::make_pair(p.second, p.first)}) {
                    auto hit = field.testPair(i, j);
                    if (!hit || hit->separation <= kColliderOracleBand) continue;
                    JxAABB bi, bj;
                    field.bodies()[i].shape->getAABB(&bi);
                    field.bodies()[j].shape->getAABB(&bj);
                    if (!nCollision::boxesOverlap(bi, bj)) continue;
                    ASSERT_TRUE(ours.count({i, j})) << "frame " << frame << " pair " << i << "," << j;
                }
            }
        }
        field.step();
    }
}

}  // namespace

TEST(ColliderOracle, TwoThousandMovingBodiesMatchBruteForceAndBulletOverAThousandFrames) {
    uint64_t contacts = 0;
    colliderOracleRun(true, 1000, 10, &contacts);
    // The field is dense enough that the comparison sees many contacts a frame.
    EXPECT_GT(contacts, 1000u * 50u);
}

TEST(ColliderOracle, TheGroupListFormMatchesBruteForceAndBullet) {
    uint64_t contacts = 0;
    colliderOracleRun(false, 60, 5, &contacts);
    EXPECT_GT(contacts, 60u * 50u);
}

// [SECTION] Degenerate rows

TEST(ColliderOracle, DegenerateBodiesReportWhatTheirPairsDo) {
    struct Row {
        const char* name;
        std::vector<std::pair<ColliderBodyKind, std::vector<float>>> bodies;  // kind, parameters
        size_t contacts;  // ordered contact count expected
    };
    // Sphere: x y z r. AABB: min xyz, max xyz.
    const Row rows[] = {
        {"coincident spheres", {{kBodySphere, {0, 0, 0, 1}}, {kBodySphere, {0, 0, 0, 1}}}, 2},
        {"coincident boxes", {{kBodyAABB, {0, 0, 0, 1, 1, 1}}, {kBodyAABB, {0, 0, 0, 1, 1, 1}}}, 2},
        {"touching spheres", {{kBodySphere, {0, 0, 0, 1}}, {kBodySphere, {2, 0, 0, 1}}}, 2},
        {"touching boxes", {{kBodyAABB, {0, 0, 0, 1, 1, 1}}, {kBodyAABB, {1, 0, 0, 2, 1, 1}}}, SIZE_MAX},
        {"zero sphere inside", {{kBodySphere, {0, 0, 0, 0}}, {kBodySphere, {0.5f, 0, 0, 1}}}, SIZE_MAX},
        {"zero spheres coincident", {{kBodySphere, {0, 0, 0, 0}}, {kBodySphere, {0, 0, 0, 0}}}, SIZE_MAX},
        {"zero box apart", {{kBodyAABB, {5, 5, 5, 5, 5, 5}}, {kBodySphere, {0, 0, 0, 1}}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<JxGeometry>> shapes;
        std::vector<std::unique_ptr<sCollision::Node>> nodes;
        for (const auto& [kind, p] : row.bodies) {
            if (kind == kBodySphere) {
                auto* s = new JxGeomSphere();
                s->mSphere = {p[0], p[1], p[2], p[3]};
                shapes.emplace_back(s);
            } else {
                auto* s = new JxGeomAABB();
                s->mAABB.min = {p[0], p[1], p[2], 0};
                s->mAABB.max = {p[3], p[4], p[5], 0};
                shapes.emplace_back(s);
            }
            nodes.emplace_back(new sCollision::Node(shapes.back().get(), 0xFFFFFFFFu, 0, nullptr));
            nodes.back()->mUserValue = uint32_t(nodes.size() - 1);
        }
        // Two empty nodes take part too and meet nothing.
        sCollision::Node emptyA, emptyB;
        emptyA.mUserValue = 100;
        emptyB.mUserValue = 101;
        sCollision::Collider collider;
        collider.setup(1);
        ColliderFieldSink sink;
        for (auto* n : {&emptyA, &emptyB}) collider.addNode(n, 1);
        for (auto& n : nodes) collider.addNode(n.get(), 1);
        for (auto* n : {&emptyA, &emptyB})
            collider.addNodeCallback(n, 1, &sink, &ColliderFieldSink::onEvent, 0, 1);
        for (auto& n : nodes) collider.addNodeCallback(n.get(), 1, &sink, &ColliderFieldSink::onEvent, 0, 1);
        collider.run();
        const auto got = sink.take();
        // The brute force of the same shapes.
        std::vector<ColliderFieldContact> want;
        for (uint32_t i = 0; i < shapes.size(); ++i) {
            for (uint32_t j = 0; j < shapes.size(); ++j) {
                JxAABB bi, bj;
                shapes[i]->getAABB(&bi);
                shapes[j]->getAABB(&bj);
                if (i == j || !nCollision::boxesOverlap(bi, bj)) continue;
                JxContact c;
                c.separation = 3.4028235e38f;
                c.travel = 0;
                c.hit = 0;
                if (shapes[i]->getContact(*shapes[j], &c))
                    want.push_back({i, j, -c.separation, {c.point.x, c.point.y, c.point.z},
                                    {c.normal.x, c.normal.y, c.normal.z}});
            }
        }
        std::sort(want.begin(), want.end());
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(got[k] == want[k]);
        for (const auto& c : got) {
            EXPECT_LT(c.a, 100u);
            EXPECT_LT(c.b, 100u);
        }
        if (row.contacts != SIZE_MAX) {
            EXPECT_EQ(got.size(), row.contacts);
        }
    }
}

// [SECTION] Job threads

class ColliderJobs : public MainSystemTest {
protected:
    // The contacts of each frame of a 1,000-body field, run on job threads or on this one.
    std::vector<std::vector<ColliderFieldContact>> run(bool threaded, bool tree) {
        sMain& main = makeMain();
        main.setJobThreadNum(threaded ? 8 : 1);
        main.update();
        std::vector<std::vector<ColliderFieldContact>> frames;
        {
            ColliderField field(1000, 30.0f, 11);
            sCollision::Collider collider;
            collider.setup(2);
            collider.mJobPrepare = collider.mJobTest = collider.mJobFlag = threaded ? 1 : 0;
            collider.setUseTree(0x2, tree);
            ColliderFieldSink sink;
            for (uint32_t frame = 0; frame < 30; ++frame) {
                for (auto& b : field.bodies()) collider.addNode(b.node.get(), 0x3);
                for (auto& b : field.bodies())
                    collider.addNodeCallback(b.node.get(), 0x3, &sink, &ColliderFieldSink::onEvent, 0, 1);
                collider.run();
                frames.push_back(sink.take());
                field.step();
            }
        }
        mMain.reset();
        return frames;
    }
};

TEST_F(ColliderJobs, TheJobThreadRunEqualsOneThread) {
    for (bool tree : {false, true}) {
        SCOPED_TRACE(tree);
        const auto one = run(false, tree);
        const auto many = run(true, tree);
        ASSERT_EQ(one.size(), many.size());
        size_t total = 0;
        for (size_t f = 0; f < one.size(); ++f) {
            ASSERT_EQ(one[f].size(), many[f].size()) << "frame " << f;
            for (size_t k = 0; k < one[f].size(); ++k) ASSERT_TRUE(one[f][k] == many[f][k]) << "frame " << f;
            total += one[f].size();
        }
        EXPECT_GT(total, 30u * 20u);
    }
}

TEST_F(ColliderJobs, OneJobThreadRunsEverythingOnTheCallingThread) {
    for (uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        sMain& main = makeMain();
        main.setJobThreadNum(threads);
        main.update();
        sCollision::Collider collider;
        collider.setup(1);
        EXPECT_EQ(collider.mJobPrepare, threads == 1 ? 0 : 1);
        EXPECT_EQ(collider.mJobTest, collider.mJobPrepare);
        EXPECT_EQ(collider.mJobFlag, collider.mJobPrepare);
        mMain.reset();
    }
}
