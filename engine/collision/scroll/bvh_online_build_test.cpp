/*
 * Checks the in-memory hierarchy from outside: the layout of small trees against worked tables,
 * the empty tree, and refits of moving items against fresh full builds. Walks over the refitted
 * tree are compared with a plain loop over all item boxes. The random part creates the shared
 * query stacks before its walks and destroys them at the end.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "engine/collision/geometry/box_hit.h"
#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/bvh_collision.h"

namespace {

JxAABB onlineBox(float x, float y, float z, float s) { return {{x, y, z, 0}, {x + s, y + s, z + s, 0}}; }

// Exact equality is fair here: node boxes are made by taking minima and maxima, which pick input
// values and round nothing.
void onlineExpectBox(const JxAABB& got, const JxAABB& want) {
    EXPECT_EQ(got.min.x, want.min.x);
    EXPECT_EQ(got.min.y, want.min.y);
    EXPECT_EQ(got.min.z, want.min.z);
    EXPECT_EQ(got.max.x, want.max.x);
    EXPECT_EQ(got.max.y, want.max.y);
    EXPECT_EQ(got.max.z, want.max.z);
}

// The table follows from halving with rounding up. 8 items make 4 leaves, 2 parents and a root, so
// the levels start at 0, 4 and 6 and end at 7, and the root copy brings the pool to 8. One item
// and two items both need a single leaf, hence equal rows.
TEST(BvhOnlineBuild, LevelsPairNeighbouringItems) {
    struct Row {
        uint32_t items;
        uint32_t poolSize;
        int32_t nodeCount;
        std::vector<uint32_t> levelStarts;  // with the end entry
    } rows[] = {
        {1, 2, 2, {0, 1}},
        {2, 2, 2, {0, 1}},
        {5, 7, 7, {0, 3, 5, 6}},
        {8, 8, 8, {0, 4, 6, 7}},
    };
    for (const Row& row : rows) {
        std::vector<JxAABB> boxes;
        // Unit steps with boxes half a unit wide leave gaps between the items, and the last one
        // ends at items - 1 + 0.5.
        for (uint32_t i = 0; i < row.items; ++i) boxes.push_back(onlineBox(float(i), 0, 0, 0.5f));
        cBVHCollision tree;
        tree.setItemCount(row.items, true, 1);
        ASSERT_NE(tree.getWork(), nullptr);
        ASSERT_NE(tree.getItemIndex(), nullptr);
        EXPECT_EQ(tree.getItemIndex()[row.items - 1], row.items - 1);
        tree.build(onlineBox(0, 0, 0, float(row.items)), boxes.data(), 1);
        const auto* w = tree.getWork();
        EXPECT_EQ(w->poolSize, row.poolSize) << row.items;
        EXPECT_EQ(tree.getNodeCount(), row.nodeCount) << row.items;
        EXPECT_EQ(std::vector<uint32_t>(w->levelStarts, w->levelStarts + w->levelCount), row.levelStarts) << row.items;
        const auto* pool = tree.getOnlineNodes();
        // Position 0 copies the root, the last built node.
        EXPECT_EQ(pool[0].flags, pool[row.nodeCount - 1].flags);
        EXPECT_EQ(pool[0].childA, pool[row.nodeCount - 1].childA);
        onlineExpectBox(pool[0].box, pool[row.nodeCount - 1].box);
        // The root box spans every item.
        onlineExpectBox(pool[0].box, {{0, 0, 0, 0}, {float(row.items - 1) + 0.5f, 0.5f, 0.5f, 0}});
        // Pool positions are one above the node numbers, so position 3 is node 2 and position 5 is
        // node 4.
        if (row.items == 5) {
            EXPECT_EQ(pool[3].flags, 4);  // the third level-0 node holds item 4 alone
            EXPECT_EQ(pool[3].itemA, 4);
            EXPECT_EQ(pool[5].flags, 1);  // the second level-1 node holds that node alone
            EXPECT_EQ(pool[5].childA, &pool[3]);
        }
    }
}

TEST(BvhOnlineBuild, NoItemsBuildsNothingAndWalksReportNothing) {
    cBVHCollision tree;
    tree.setItemCount(0, true, 1);
    JxAABB none{};
    // A real pointer is passed because a null box array would end the build before the item count
    // is looked at.
    tree.build(none, &none, 1);
    ASSERT_NE(tree.getOnlineNodes(), nullptr);
    EXPECT_EQ(tree.getOnlineNodes()[0].flags, 0);
    // A minimum above the maximum marks a box that holds nothing; the node is still as
    // constructed.
    EXPECT_GT(tree.getOnlineNodes()[0].box.min.x, tree.getOnlineNodes()[0].box.max.x);
    JxGeomAABB q(onlineBox(-1, -1, -1, 2));
    // The query runs from -1 to 1 around the zero root box, so the 0 has to come from the empty
    // tree and not from a missed root. The callback returns 1, so a single report would show in
    // the result.
    EXPECT_EQ(tree.traverse(&q, nullptr, [](void*, void*, uint32_t, uint32_t) { return 1; }, nullptr, 0), 0);
}

// A multiset keeps repeats, so an item reported twice fails the comparison as surely as a missed
// one.
int32_t onlineCollect(void* user, void*, uint32_t item, uint32_t) {
    static_cast<std::multiset<uint32_t>*>(user)->insert(item);
    return 1;
}

// Items move between builds; the refit must give the boxes of a full build on the new boxes,
// and walks must report exactly the items whose own boxes the shape touches.
TEST(BvhOnlineBuild, RefitMatchesAFullBuildAndWalksMatchBruteForce) {
    // Without the stacks every walk would take the recursive path, and the stack walk would go
    // untested.
    cBVHCollision::createQueryStacks();
    std::mt19937 rng(870);
    std::uniform_real_distribution<float> at(-40.0f, 40.0f), size(0.1f, 3.0f), dir(-1.0f, 1.0f);
    // An odd count with many odd levels: 777 items give 389 leaves, then 195, 98, 49, 25, 13, 7,
    // 4, 2 and 1 nodes, so single-child parents occur at several heights.
    const uint32_t n = 777;
    std::vector<JxAABB> boxes(n);
    for (auto& b : boxes) b = onlineBox(at(rng), at(rng), at(rng), size(rng));
    cBVHCollision tree;
    tree.setItemCount(n, true, 1);
    tree.build(onlineBox(-50, -50, -50, 100), boxes.data(), 1);
    for (int frame = 0; frame < 6; ++frame) {
        for (auto& b : boxes) {
            const float dx = dir(rng), dy = dir(rng);
            // Moves add up over the frames, by at most 1 per axis each time. Six frames keep the
            // boxes between -46 and 49, inside the root box of -50 to 50.
            b.min.x += dx; b.max.x += dx; b.min.y += dy; b.max.y += dy;
        }
        // With 0 and a tree already built, this takes the refit path; the fresh tree below is
        // built in full from the same boxes.
        tree.build(onlineBox(-50, -50, -50, 100), boxes.data(), 0);
        cBVHCollision fresh;
        fresh.setItemCount(n, true, 1);
        fresh.build(onlineBox(-50, -50, -50, 100), boxes.data(), 1);
        ASSERT_EQ(fresh.getNodeCount(), tree.getNodeCount());
        for (int32_t i = 0; i < tree.getNodeCount(); ++i)
            onlineExpectBox(tree.getOnlineNodes()[i].box, fresh.getOnlineNodes()[i].box);

        for (int k = 0; k < 1500; ++k) {
            JxGeomAABB qbox(onlineBox(at(rng), at(rng), at(rng), 2.0f * size(rng)));
            JxGeomLineSegment qseg;
            qseg.mLineSegment.p0 = {at(rng), at(rng), at(rng), 0};
            qseg.mLineSegment.p1 = {qseg.mLineSegment.p0.x + 20 * dir(rng), qseg.mLineSegment.p0.y + 20 * dir(rng),
                                    qseg.mLineSegment.p0.z + 20 * dir(rng), 0};
            JxGeomRayY qray;
            qray.mRayY = {at(rng), at(rng), at(rng), (k & 1) ? 1.0f : -1.0f};
            const JxGeometry* shapes[] = {&qbox, &qseg, &qray};
            for (const JxGeometry* shape : shapes) {
                // The walk tests items with this same isHitAABB, so a difference means that a node
                // box or node test cut off an item, or that one was repeated.
                std::multiset<uint32_t> want;
                for (uint32_t i = 0; i < n; ++i)
                    if (shape->isHitAABB(boxes[i])) want.insert(i);
                std::multiset<uint32_t> got;
                // Slots 0 to 40 take turns; the reported set must not depend on the slot.
                tree.traverse(shape, &got, onlineCollect, nullptr, uint32_t(k % 41));
                ASSERT_EQ(got, want) << "frame " << frame << " query " << k << " type " << shape->getType();
            }
        }
    }
    cBVHCollision::destroyQueryStacks();
}

}  // namespace
