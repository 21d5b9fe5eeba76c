// The scene system's bounding-volume tree: queries against a brute-force scan through inserts,
// moves, removals and shifts; NaN shapes; queries with no collision system and no traversal
// stacks made beforehand.
#include "engine/render/scene_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "engine/collision/scroll/dynamic_bvh_collision.h"
#include "engine/core/jx_random.h"

namespace {

// A cube given by its centre and half its edge: box(0, 0, 0, 1000) spans -1000 to 1000 on each
// axis.
JxAABB box(float x, float y, float z, float half) {
    return {{x - half, y - half, z - half, 0.0f}, {x + half, y + half, z + half, 0.0f}};
}

// Being a set, it hides a leaf that is visited twice; the nested-query test counts its outer
// visits one by one instead.
struct Collected {
    std::set<uintptr_t> users;
    static void visit(void* context, void* user) {
        static_cast<Collected*>(context)->users.insert(reinterpret_cast<uintptr_t>(user));
    }
};

class SceneTreeTest : public ::testing::Test {
protected:
    // Stays below 1: the largest remainder, 9999, gives 0.9999.
    float unit() { return float(random.next() % 10000) / 10000.0f; }
    JxAABB randomBox() {
        return box(unit() * 200 - 100, unit() * 200 - 100, unit() * 200 - 100, 1 + unit() * 15);
    }

    // Ids start at 1, so no user pointer is null, and the box at index i belongs to id i + 1. The
    // boxes and nodes vectors must grow in step, because the brute-force scans derive the id from
    // the index.
    void add(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            const uintptr_t id = boxes.size() + 1;
            boxes.push_back(randomBox());
            nodes.push_back(tree.insert(boxes.back(), reinterpret_cast<void*>(id)));
            ASSERT_NE(nodes.back(), nullptr);
        }
    }
    // A null entry in nodes marks a removed leaf. Its box stays in the vector so that the later
    // indices, and with them the ids, do not move.
    std::set<uintptr_t> bruteSphere(const SceneSphere& s) const {
        std::set<uintptr_t> out;
        for (size_t i = 0; i < boxes.size(); ++i)
            if (nodes[i] && cSceneTree::sphereTouchesBox(s, boxes[i])) out.insert(i + 1);
        return out;
    }
    std::set<uintptr_t> bruteBox(const JxAABB& b) const {
        std::set<uintptr_t> out;
        for (size_t i = 0; i < boxes.size(); ++i)
            if (nodes[i] && cSceneTree::boxesOverlap(b, boxes[i])) out.insert(i + 1);
        return out;
    }
    void expectSameAsBruteForce(uint32_t queries) {
        for (uint32_t q = 0; q < queries; ++q) {
            // Centres reach 120 on each axis while box centres stop at 100, so some spheres lie at
            // the rim of the filled space or outside it.
            const SceneSphere s{unit() * 240 - 120, unit() * 240 - 120, unit() * 240 - 120,
                                unit() * 40};
            Collected c;
            tree.querySphere(s, &Collected::visit, &c);
            ASSERT_EQ(c.users, bruteSphere(s)) << "sphere query " << q;
            const JxAABB b = randomBox();
            Collected d;
            tree.queryBox(b, &Collected::visit, &d);
            ASSERT_EQ(d.users, bruteBox(b)) << "box query " << q;
        }
    }

    // A fixed seed gives the same boxes and queries on every run, so a reported query number can
    // be reproduced.
    JxRandom random{77};
    cSceneTree tree;
    std::vector<JxAABB> boxes;
    std::vector<void*> nodes;
};

TEST_F(SceneTreeTest, QueriesFindWhatABruteForceScanFinds) {
    add(300);
    EXPECT_EQ(tree.getLeafCount(), 300u);
    expectSameAsBruteForce(200);
}

TEST_F(SceneTreeTest, MovedRemovedAndShiftedLeavesStayInStep) {
    add(200);
    for (size_t i = 0; i < boxes.size(); i += 3) {
        boxes[i] = randomBox();
        ASSERT_TRUE(tree.update(nodes[i], boxes[i]));
    }
    // Some leaves are both moved and removed, such as index 9, which is a multiple of 3 and also 1
    // + 2 * 4.
    for (size_t i = 1; i < boxes.size(); i += 4) {
        tree.remove(nodes[i]);
        nodes[i] = nullptr;
    }
    expectSameAsBruteForce(100);
    const JxVector3 offset{10.0f, -5.0f, 2.5f, 0.0f};
    tree.shift(offset);
    for (JxAABB& b : boxes) {
        // One float addition per coordinate. The exact comparison of min.x below holds only if the
        // tree's shift rounds in the same way.
        b.min = {b.min.x + offset.x, b.min.y + offset.y, b.min.z + offset.z, 0.0f};
        b.max = {b.max.x + offset.x, b.max.y + offset.y, b.max.z + offset.z, 0.0f};
    }
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i]) {
            EXPECT_EQ(cSceneTree::getBox(nodes[i]).min.x, boxes[i].min.x);
            EXPECT_EQ(cSceneTree::getUser(nodes[i]), reinterpret_cast<void*>(i + 1));
        }
    expectSameAsBruteForce(100);
}

TEST_F(SceneTreeTest, RemovingEveryLeafEmptiesTheTree) {
    add(17);
    for (void*& n : nodes) {
        tree.remove(n);
        n = nullptr;
    }
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_EQ(tree.getLeafCount(), 0u);
    Collected c;
    // Radius 1000 would reach every box add can make, since no corner lies further out than 116 on
    // an axis. An empty result therefore means that no leaf is left.
    tree.querySphere({0, 0, 0, 1000}, &Collected::visit, &c);
    EXPECT_TRUE(c.users.empty());
}

TEST_F(SceneTreeTest, NaNShapesTouchNothingAndAreNotStored) {
    add(50);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const SceneSphere& s :
         {SceneSphere{nan, 0, 0, 10}, SceneSphere{0, 0, 0, nan}, SceneSphere{0, 0, 0, -1}}) {
        Collected c;
        tree.querySphere(s, &Collected::visit, &c);
        EXPECT_TRUE(c.users.empty());
    }
    // Without the NaN this box would cover every leaf, so the empty result below comes from the
    // NaN alone.
    JxAABB bad = box(0, 0, 0, 1000);
    bad.max.y = nan;
    Collected c;
    tree.queryBox(bad, &Collected::visit, &c);
    EXPECT_TRUE(c.users.empty());
    EXPECT_EQ(tree.insert(bad, nullptr), nullptr);
    // A leaf keeps its old box when given a NaN one.
    EXPECT_FALSE(tree.update(nodes[0], bad));
    EXPECT_EQ(cSceneTree::getBox(nodes[0]).max.y, boxes[0].max.y);
    EXPECT_EQ(tree.getLeafCount(), 50u);
}

TEST_F(SceneTreeTest, ThreadsWithNoPreparedQueryStackQueryAtOnce) {
    add(250);
    // Dropping the stacks makes the first queries of the four threads create them while the others
    // are querying too.
    cDynamicBVHCollision::destroyQueryStacks();
    ASSERT_FALSE(cDynamicBVHCollision::hasQueryStacks());
    const SceneSphere s{0, 0, 0, 60};
    const std::set<uintptr_t> expected = bruteSphere(s);
    // Guards the comparisons below: with an empty expectation, a query that found nothing would
    // pass.
    ASSERT_FALSE(expected.empty());
    // Sized before the threads start. Each thread writes only its own element, so the vector needs
    // no lock.
    std::vector<std::set<uintptr_t>> seen(4);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                Collected c;
                tree.querySphere(s, &Collected::visit, &c);
                if (i == 0) seen[t] = c.users;
                // A result that differs from the thread's first one clears the record, which then
                // cannot equal the non-empty expected set.
                if (c.users != seen[t]) seen[t].clear();
            }
        });
    for (std::thread& t : threads) t.join();
    for (const auto& s : seen) EXPECT_EQ(s, expected);
    Collected c;
    tree.querySphere(s, &Collected::visit, &c);
    EXPECT_EQ(c.users, expected);
}

TEST_F(SceneTreeTest, AQueryStartedFromAVisitSeesTheWholeTree) {
    add(60);
    struct Nested {
        cSceneTree* tree;
        size_t inner = 0;
        size_t outer = 0;
    } nested{&tree};
    tree.querySphere(
        {0, 0, 0, 1000},
        [](void* c, void*) {
            auto* n = static_cast<Nested*>(c);
            ++n->outer;
            Collected inner;
            // Runs while the outer traversal is still in progress. Each of the 60 outer visits
            // must find all 60 leaves, 3600 in total, and the outer walk must still go on to its
            // end.
            n->tree->querySphere({0, 0, 0, 1000}, &Collected::visit, &inner);
            n->inner += inner.users.size();
        },
        &nested);
    EXPECT_EQ(nested.outer, 60u);
    EXPECT_EQ(nested.inner, 60u * 60u);
}

}  // namespace
