/*
 * Drives a dynamic bounding-box tree through inserts, moves, removals and queries, and compares
 * the outcome with plain references. The randomized part keeps a flat list of the same boxes
 * beside the tree, applies each change to both and expects equal sorted hit lists, while checkTree
 * and height inspect links, unions and depth from the root down. Smaller tests pin node placement,
 * recycling, reserved nodes, property access, shape kinds and NaN handling. The last group covers
 * the traversal stacks, which are static and so shared by the trees: they must exist on demand,
 * survive nested queries and serve several threads at once.
 */
#include "engine/collision/scroll/dynamic_bvh_collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "engine/collision/geometry/box_hit.h"
#include "engine/collision/geometry/geometry_shape.h"
#include "engine/core/property_list.h"

namespace {

using Node = cDynamicBVHCollision::Node;

JxAABB box(float x0, float y0, float z0, float x1, float y1, float z1) {
    return JxAABB{{x0, y0, z0, 0}, {x1, y1, z1, 0}};
}

// The id travels as a pointer value and is turned back into a number in the callbacks; no test
// here dereferences it.
void* tag(uintptr_t id) {
    return reinterpret_cast<void*>(id);
}

// Collects the user objects the query reports.
uint32_t collect(void*, JxGeometry*, void* object, void* user) {
    static_cast<std::vector<uintptr_t>*>(user)->push_back(reinterpret_cast<uintptr_t>(object));
    return 1;
}

// The order of reports depends on the shape of the tree, so the hits are sorted before callers
// compare them. Duplicates are kept on purpose: a leaf reported twice makes the list differ from
// the expected one. The 0 before the slot asks for all hits rather than the first.
std::vector<uintptr_t> queryAll(cDynamicBVHCollision& tree, JxGeometry& shape, int32_t slot = -1) {
    std::vector<uintptr_t> hits;
    tree.query(&shape, nullptr, collect, &hits, 0, slot);
    std::sort(hits.begin(), hits.end());
    return hits;
}

// Counts levels, not edges: null gives 0, a lone leaf 1, and a root with two leaves 2. The limits
// in the balance tests are in the same unit.
uint32_t height(const Node* node) {
    if (!node) return 0;
    if (node->isLeaf()) return 1;
    return 1 + std::max(height(node->mpChild[0]), height(node->mpChild[1]));
}

// Checks links, unions and the leaf count; answers the number of leaves below `node`.
uint32_t checkNode(const Node* node, const Node* parent, bool exactUnion) {
    // The parent is handed down by the recursion, so a stale back link left by a removal or
    // reinsertion shows here. For the root the expected parent is null.
    EXPECT_EQ(node->mpParent, parent);
    EXPECT_EQ(node->mAABB.min.w, 0.0f);
    EXPECT_EQ(node->mAABB.max.w, 0.0f);
    if (node->isLeaf()) return 1;
    const JxAABB& a = node->mpChild[0]->mAABB;
    const JxAABB& b = node->mpChild[1]->mAABB;
    // Exact float equality is sound because a union copies one of its inputs and rounds nothing.
    // The other branch accepts a parent larger than its children, as update mode 1 leaves behind.
    if (exactUnion) {
        EXPECT_EQ(node->mAABB.min.x, std::min(a.min.x, b.min.x));
        EXPECT_EQ(node->mAABB.min.y, std::min(a.min.y, b.min.y));
        EXPECT_EQ(node->mAABB.min.z, std::min(a.min.z, b.min.z));
        EXPECT_EQ(node->mAABB.max.x, std::max(a.max.x, b.max.x));
        EXPECT_EQ(node->mAABB.max.y, std::max(a.max.y, b.max.y));
        EXPECT_EQ(node->mAABB.max.z, std::max(a.max.z, b.max.z));
    } else {
        EXPECT_LE(node->mAABB.min.x, std::min(a.min.x, b.min.x));
        EXPECT_GE(node->mAABB.max.x, std::max(a.max.x, b.max.x));
    }
    return checkNode(node->mpChild[0], node, exactUnion) +
           checkNode(node->mpChild[1], node, exactUnion);
}

void checkTree(const cDynamicBVHCollision& tree, bool exactUnion = true) {
    if (!tree.getRoot()) {
        EXPECT_EQ(tree.getLeafNum(), 0u);
        return;
    }
    EXPECT_EQ(checkNode(tree.getRoot(), nullptr, exactUnion), tree.getLeafNum());
}

// [SECTION] Against brute force

struct Model {
    // The leaf pointer is kept for the whole life of the entry, through any number of updates, so
    // the test relies on updateLeaf moving the same node and not replacing it.
    struct Entry {
        uintptr_t id;
        Node* leaf;
        JxAABB box;
    };
    std::vector<Entry> entries;

    // Scans the entries linearly with the given box test. Sorting is needed because removal in the
    // test swaps entries and breaks the order of ids.
    template <class Hit>
    std::vector<uintptr_t> find(Hit hit) const {
        std::vector<uintptr_t> ids;
        for (const Entry& e : entries) {
            if (hit(e.box)) ids.push_back(e.id);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

class DynamicTreeRandom : public ::testing::TestWithParam<uint32_t> {};

TEST_P(DynamicTreeRandom, AgreesWithBruteForceAndStaysShallow) {
    const uint32_t mode = GetParam();
    // A fixed seed makes a failing step repeatable, and adding the mode gives the three runs
    // different sequences.
    std::mt19937 rng(1234 + mode);
    std::uniform_real_distribution<float> pos(-1000.0f, 1000.0f);
    std::uniform_real_distribution<float> extent(0.5f, 40.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Built from a centre and half sizes, so min stays below max: x = 10 with ex = 2 spans 8 to
    // 12.
    auto randomBox = [&] {
        float x = pos(rng), y = pos(rng), z = pos(rng);
        float ex = extent(rng), ey = extent(rng), ez = extent(rng);
        return box(x - ex, y - ey, z - ez, x + ex, y + ey, z + ez);
    };

    cDynamicBVHCollision tree;
    Model model;
    uintptr_t nextId = 1;
    uint32_t queries = 0, hitsSeen = 0, maxHeight = 0;
    for (uint32_t step = 0; step < 100000; ++step) {
        // Of ten values, 0 to 2 insert, 3 and 4 move, 5 removes and 6 to 9 query. Below 500
        // entries the step is forced to insert, so the first queries already meet a filled tree.
        // At 4000 entries an insert value falls through to the next branch and becomes a move.
        uint32_t op = rng() % 10;
        if (model.entries.size() < 500) op = 0;
        if (op <= 2 && model.entries.size() < 4000) {
            JxAABB b = randomBox();
            Node* leaf = tree.createLeaf(b, tag(nextId));
            ASSERT_NE(leaf, nullptr);
            model.entries.push_back({nextId++, leaf, b});
        } else if (op <= 4 && !model.entries.empty()) {
            Model::Entry& e = model.entries[rng() % model.entries.size()];
            // Mostly small moves, sometimes a jump across the world.
            JxAABB b = e.box;
            if (rng() % 4 == 0) {
                b = randomBox();
            } else {
                // The same offset goes to both corners, so a small move keeps the size apart from
                // rounding. Up to 5 units per axis is often less than the box itself, which
                // exercises updates that stay near the old place.
                float dx = unit(rng) * 5, dy = unit(rng) * 5, dz = unit(rng) * 5;
                b = box(b.min.x + dx, b.min.y + dy, b.min.z + dz, b.max.x + dx, b.max.y + dy,
                        b.max.z + dz);
            }
            tree.updateLeaf(b, e.leaf, mode);
            // The model stores the very floats given to the tree. Recomputing them could round
            // differently and produce false mismatches at box borders.
            e.box = b;
        } else if (op == 5 && !model.entries.empty()) {
            size_t i = rng() % model.entries.size();
            EXPECT_EQ(tree.destroyLeaf(model.entries[i].leaf), 0u);
            // Overwrites the removed entry with the last one and shortens the list, which avoids
            // shifting thousands of entries. When i is already the last index this is a harmless
            // self-assignment.
            model.entries[i] = model.entries.back();
            model.entries.pop_back();
        } else {
            ++queries;
            std::vector<uintptr_t> expected, got;
            switch (rng() % 3) {
            case 0: {
                JxGeomAABB q(randomBox());
                const JxAABB& a = q.mAABB;
                // Comparisons include equality, so boxes that merely touch count as hits, the same
                // rule the tree is held to in BoxesTouchingAtAFaceHit.
                expected = model.find([&](const JxAABB& b) {
                    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y &&
                           b.min.y <= a.max.y && a.min.z <= b.max.z && b.min.z <= a.max.z;
                });
                got = queryAll(tree, q);
                break;
            }
            case 1: {
                JxGeomRay q;
                q.mRay.from = {pos(rng), pos(rng), pos(rng), 0};
                q.mRay.dir = {unit(rng), unit(rng), unit(rng), 0};
                // Some rays run along an axis, where the slab test must not divide by zero.
                if (rng() % 4 == 0) q.mRay.dir = {0, 0, unit(rng) < 0 ? -1.0f : 1.0f, 0};
                // The reference applies the ray test to the leaf boxes alone, while the tree must
                // first get through the inner nodes. A parent box that is too small, or is wrongly
                // rejected, therefore shows as a missing id.
                expected = model.find([&](const JxAABB& b) { return isHitAABBRay(b, q.mRay); });
                got = queryAll(tree, q);
                break;
            }
            default: {
                JxGeomSphere q;
                q.mSphere = {pos(rng), pos(rng), pos(rng), extent(rng) * 3};
                expected =
                    model.find([&](const JxAABB& b) { return isHitAABBSphere(b, q.mSphere); });
                got = queryAll(tree, q);
                break;
            }
            }
            // Stops at the first difference, since tree and model have no meaning to compare after
            // it. The step number together with the fixed seed leads back to the operation.
            ASSERT_EQ(got, expected) << "step " << step;
            hitsSeen += uint32_t(got.size());
        }
        ASSERT_EQ(tree.getLeafNum(), model.entries.size());
        // Walking the whole tree is linear in its size, so it is done at steps 999, 1999 and so
        // on, 100 times in a full run.
        if (step % 1000 == 999) {
            checkTree(tree, mode != 1);
            uint32_t h = height(tree.getRoot());
            maxHeight = std::max(maxHeight, h);
            // A balanced tree of n leaves is log2(n) deep; allow a constant factor.
            double bound = 3.0 * std::log2(double(std::max<size_t>(model.entries.size(), 2))) + 4;
            // With 4000 leaves log2 is about 11.97, so the bound is about 39.9 and 39 levels still
            // pass. Taking at least 2 leaves keeps the logarithm away from zero entries.
            ASSERT_LE(h, bound) << "leaves " << model.entries.size() << " step " << step;
        }
    }
    // Guards against a run that passes because it compared almost nothing. About 40 percent of the
    // steps after the filling phase are queries, far above this limit.
    EXPECT_GT(queries, 10000u);
    EXPECT_GT(hitsSeen, 1000u);  // the queries found something to compare
    RecordProperty("max_height", int(maxHeight));
}

// The values go to updateLeaf as its mode, and each becomes a test of its own.
INSTANTIATE_TEST_SUITE_P(UpdateModes, DynamicTreeRandom, ::testing::Values(0u, 1u, 2u));

// Rows, columns and grids inserted in order would make a chain of the nearest-child descent.
TEST(DynamicTreeBalance, OrderedInsertionStaysLogarithmic) {
    cDynamicBVHCollision row, grid;
    for (int i = 0; i < 1024; ++i) {
        row.createLeaf(box(i * 10.0f, 0, 0, i * 10.0f + 5, 5, 5), tag(i + 1));
    }
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            // The tag gives each cell its own id: i = 2, j = 3 becomes 68, and the range is 1 to
            // 1024.
            grid.createLeaf(box(i * 10.0f, 0, j * 10.0f, i * 10.0f + 5, 5, j * 10.0f + 5),
                            tag(i * 32 + j + 1));
        }
    }
    // 1024 leaves: 11 levels when perfectly balanced, 1024 as a chain; the tree keeps within
    // 2.5 log2(n) + 3 levels.
    EXPECT_LE(height(row.getRoot()), 30u);
    EXPECT_LE(height(grid.getRoot()), 30u);
    checkTree(row);
    checkTree(grid);
    // Removing every other leaf keeps it shallow too.
    std::vector<Node*> leaves;
    // A second batch goes into the same tree, stacked along y with neighbours sharing a face. That
    // makes 2048 leaves, and dropping the even half of the new ones leaves 1536, which is why the
    // limit below is a little higher.
    for (int i = 0; i < 1024; ++i) leaves.push_back(row.createLeaf(box(0, i * 1.0f, 0, 1, i + 1.0f, 1), tag(5000 + i)));
    for (int i = 0; i < 1024; i += 2) row.destroyLeaf(leaves[i]);
    EXPECT_LE(height(row.getRoot()), 33u);
    checkTree(row);
}

// [SECTION] Structure

TEST(DynamicTreeStructure, FirstLeavesAndTies) {
    cDynamicBVHCollision tree;
    EXPECT_FALSE(tree.hasRoot());
    EXPECT_EQ(tree.getUpdateBackNum(), -1);
    Node* a = tree.createLeaf(box(0, 0, 0, 2, 2, 2), tag(1));
    // A single leaf is the root itself; an inner node appears only with the second leaf, which
    // takes child 1 beside the older leaf.
    EXPECT_EQ(tree.getRoot(), a);
    EXPECT_EQ(a->mpParent, nullptr);
    EXPECT_EQ(a->getObject(), tag(1));
    Node* b = tree.createLeaf(box(20, 0, 0, 22, 2, 2), tag(2));
    Node* root = tree.getRoot();
    ASSERT_FALSE(root->isLeaf());
    EXPECT_EQ(root->mpChild[0], a);
    EXPECT_EQ(root->mpChild[1], b);
    EXPECT_EQ(root->mAABB.min.x, 0.0f);
    EXPECT_EQ(root->mAABB.max.x, 22.0f);
    // Equally near both children: the descent takes child 0.
    Node* c = tree.createLeaf(box(10, 0, 0, 12, 2, 2), tag(3));
    // The boxes span x 0 to 2, 10 to 12 and 20 to 22, so both gaps are 8 and both centre distances
    // 10. The new inner node takes the place of a, with the older leaf as child 0 and the newcomer
    // as child 1.
    ASSERT_EQ(c->mpParent, root->mpChild[0]);
    EXPECT_EQ(c->mpParent->mpChild[0], a);
    EXPECT_EQ(c->mpParent->mpChild[1], c);
    EXPECT_EQ(tree.getLeafNum(), 3u);
    checkTree(tree);
}

TEST(DynamicTreeStructure, RemovingLeaves) {
    cDynamicBVHCollision tree;
    Node* a = tree.createLeaf(box(0, 0, 0, 1, 1, 1), tag(1));
    Node* b = tree.createLeaf(box(5, 0, 0, 6, 1, 1), tag(2));
    tree.destroyLeaf(a);
    // Removing one of two leaves dissolves their parent, and the sibling moves up into its place.
    // Its parent link must be cleared, or it would refer to a recycled node.
    EXPECT_EQ(tree.getRoot(), b);
    EXPECT_EQ(b->mpParent, nullptr);
    EXPECT_EQ(tree.getLeafNum(), 1u);
    tree.destroyLeaf(b);
    EXPECT_FALSE(tree.hasRoot());
    EXPECT_EQ(tree.getLeafNum(), 0u);
    // Nothing happens for null or on an empty tree.
    tree.destroyLeaf(nullptr);
    EXPECT_EQ(tree.getLeafNum(), 0u);
    // The parent and both leaves were recycled, and come back last in first out.
    EXPECT_EQ(tree.getNoUseNodeArray().getLength(), 3u);
    // Here b was destroyed last, as a lone root without a parent to recycle after it, so it lies
    // on top of the list.
    EXPECT_EQ(tree.createLeaf(box(0, 0, 0, 1, 1, 1), tag(3)), b);
}

TEST(DynamicTreeStructure, UnchangedBoxChangesNothingAndLoneLeafStaysRoot) {
    cDynamicBVHCollision tree;
    Node* only = tree.createLeaf(box(0, 0, 0, 1, 1, 1), tag(1));
    // A lone leaf has no sibling to be moved beside, so the update only changes its box.
    tree.updateLeaf(box(3, 3, 3, 4, 4, 4), only, 2);
    EXPECT_EQ(tree.getRoot(), only);
    EXPECT_EQ(only->mAABB.min.x, 3.0f);
    Node* other = tree.createLeaf(box(10, 0, 0, 11, 1, 1), tag(2));
    Node* root = tree.getRoot();
    uint32_t recycled = tree.getNoUseNodeArray().getLength();
    for (uint32_t mode : {0u, 1u, 2u}) {
        // The fourth words are cleared before the comparison.
        JxAABB same = box(10, 0, 0, 11, 1, 1);
        // This is the sole difference from the stored box. If the fourth word took part in the
        // comparison, the leaf would count as moved.
        same.min.w = 7.0f;
        tree.updateLeaf(same, other, mode);
        EXPECT_EQ(tree.getRoot(), root);
        EXPECT_EQ(tree.getNoUseNodeArray().getLength(), recycled);
        EXPECT_EQ(other->mAABB.min.w, 0.0f);
    }
}

TEST(DynamicTreeStructure, LazyModeKeepsPlaceWhileTheParentHoldsTheBox) {
    cDynamicBVHCollision tree;
    Node* a = tree.createLeaf(box(0, 0, 0, 10, 10, 10), tag(1));
    Node* b = tree.createLeaf(box(20, 0, 0, 30, 10, 10), tag(2));
    Node* c = tree.createLeaf(box(40, 0, 0, 50, 10, 10), tag(3));
    Node* parentOfC = c->mpParent;
    // Shrinking inside the parent's box: no reinsertion, the parent keeps its box.
    tree.updateLeaf(box(41, 1, 1, 49, 9, 9), c, 1);
    EXPECT_EQ(c->mpParent, parentOfC);
    // Moving next to a: reinserted beside it.
    tree.updateLeaf(box(1, 0, 0, 9, 10, 10), c, 1);
    // Either child position is accepted, because the point is that a is the sibling, not which
    // side it is on.
    EXPECT_EQ(c->mpParent->mpChild[0] == a || c->mpParent->mpChild[1] == a, true);
    // Mode 1 may leave ancestors larger than their children, so only the loose check applies.
    checkTree(tree, false);
    (void)b;
}

TEST(DynamicTreeStructure, ReservedNodesComeFirstAndStayOutOfUseAfterReset) {
    cDynamicBVHCollision tree;
    ASSERT_TRUE(tree.reserveNodes(4));
    EXPECT_EQ(tree.getReservedNodeNoUseNum(), 4u);
    Node* a = tree.createLeaf(box(0, 0, 0, 1, 1, 1), tag(1));
    EXPECT_EQ(tree.getReservedNodeNoUseNum(), 3u);
    EXPECT_FALSE(tree.reserveNodes(8));  // one is in use
    tree.destroyLeaf(a);
    // The freed node goes back to the reserve and not to the recycling list, so the number of free
    // reserved nodes returns to 4.
    EXPECT_EQ(tree.getReservedNodeNoUseNum(), 4u);
    EXPECT_EQ(tree.createLeaf(box(0, 0, 0, 1, 1, 1), tag(2)), a);  // the same node first
    // Seven leaves need six inner nodes, 13 in total. The four reserved ones run out and the rest
    // must come from elsewhere.
    for (int i = 0; i < 6; ++i) tree.createLeaf(box(i * 3.0f, 0, 0, i * 3.0f + 1, 1, 1), tag(10 + i));
    EXPECT_EQ(tree.getReservedNodeNoUseNum(), 0u);
    EXPECT_EQ(tree.getLeafNum(), 7u);
    tree.reset();
    EXPECT_FALSE(tree.hasRoot());
    EXPECT_EQ(tree.getLeafNum(), 0u);
    // A reset empties the tree without handing the reserved nodes back. They still count as used,
    // which is why the next reservation is refused.
    EXPECT_LT(tree.getReservedNodeNoUseNum(), tree.getReservedNodeNoUseMax());
    EXPECT_FALSE(tree.reserveNodes(2));
    EXPECT_EQ(tree.getNoUseNodeArray().getLength(), 0u);
}

TEST(DynamicTreeStructure, RecycleAllResetAndShiftOrigin) {
    cDynamicBVHCollision tree;
    for (int i = 0; i < 50; ++i) tree.createLeaf(box(i * 2.0f, 0, 0, i * 2.0f + 1, 1, 1), tag(i + 1));
    // Leaves span x 0 to 99 before the shift, so the root then spans 100 to 199. The fourth
    // component, 9, must not be added, as boxes keep a zero there.
    tree.shiftOrigin(JxVector3{100, -5, 2, 9});
    EXPECT_EQ(tree.getRoot()->mAABB.min.x, 100.0f);
    EXPECT_EQ(tree.getRoot()->mAABB.max.x, 199.0f);
    EXPECT_EQ(tree.getRoot()->mAABB.min.y, -5.0f);
    EXPECT_EQ(tree.getRoot()->mAABB.max.w, 0.0f);
    checkTree(tree);
    // The first leaf now starts at x = 100 and the second at 102, so a query ending at 100.5
    // reaches just the first.
    JxGeomAABB q(box(100, -5, 2, 100.5f, -4.5f, 2.5f));
    EXPECT_EQ(queryAll(tree, q), std::vector<uintptr_t>{1});
    tree.recycleAll();
    EXPECT_FALSE(tree.hasRoot());
    EXPECT_EQ(tree.getLeafNum(), 50u);  // recycling leaves the count
    // A binary tree of 50 leaves has 49 inner nodes, and all 99 land in the list.
    EXPECT_EQ(tree.getNoUseNodeArray().getLength(), 99u);
    tree.deleteRecycledNodes();
    EXPECT_EQ(tree.getNoUseNodeArray().getLength(), 0u);
    EXPECT_EQ(tree.getNoUseNodeArray().getCapacity(), 0u);
    tree.createLeaf(box(0, 0, 0, 1, 1, 1), tag(1));
    tree.reset();
    EXPECT_EQ(tree.getLeafNum(), 0u);
    EXPECT_FALSE(tree.hasRoot());
}

TEST(DynamicTreeStructure, NodeProperties) {
    cDynamicBVHCollision tree;
    Node* a = tree.createLeaf(box(0, 0, 0, 1, 1, 1), tag(0x1234));
    tree.createLeaf(box(5, 0, 0, 6, 1, 1), tag(2));
    JxPropertyList list;
    a->registerProperties(&list);
    JxProperty* child = list.findPropertyByName("mpChild");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->getCount(), 2u);
    // A leaf's user object is no engine object: the property shows none.
    child->mIndex = 0;
    // mIndex selects the array element that getObject and setObject work on.
    EXPECT_EQ(child->getObject(), nullptr);
    // Indexes beyond the two children read nothing and write nothing.
    child->mIndex = 7;
    EXPECT_EQ(child->getObject(), nullptr);
    // The root is a valid node, so only the index can prevent this write. Element 1 and the user
    // object are read afterwards to show that neither was touched.
    child->setObject(tree.getRoot());
    child->mIndex = 1;
    EXPECT_EQ(child->getObject(), nullptr);
    // Only nodes can be linked through it.
    JxGeomSphere notANode;
    child->setObject(&notANode);
    EXPECT_EQ(a->mpChild[1], nullptr);
    EXPECT_EQ(a->getObject(), tag(0x1234));

    JxPropertyList treeList;
    tree.registerProperties(&treeList);
    const char* names[] = {"mpRoot", "mLeafNum", "mUpdateBackNum", "mNoUseNodeArray",
                           "mReservedNodeNoUseNum", "mReservedNodeNoUseMax"};
    uint32_t i = 0;
    for (JxProperty* p = treeList.getLast(); p; p = p->mpNewer, ++i) {
        // Must come before the name lookup: a seventh property would otherwise read past the end
        // of the array. Too few properties are caught by the count after the loop.
        ASSERT_LT(i, 6u);
        EXPECT_STREQ(p->mName, names[i]);
    }
    EXPECT_EQ(i, 6u);
}

// [SECTION] Queries

uint32_t answer(void*, JxGeometry*, void* object, void* user) {
    auto* calls = static_cast<std::vector<uintptr_t>*>(user);
    calls->push_back(reinterpret_cast<uintptr_t>(object));
    // Tags in the next test are powers of two, so the combined answer tells which leaves were
    // called.
    return uint32_t(reinterpret_cast<uintptr_t>(object));
}

TEST(DynamicTreeQuery, AllHitsOrsAndFirstHitStops) {
    cDynamicBVHCollision tree;
    tree.createLeaf(box(0, 0, 0, 1, 1, 1), tag(1));
    tree.createLeaf(box(2, 0, 0, 3, 1, 1), tag(2));
    tree.createLeaf(box(4, 0, 0, 5, 1, 1), tag(4));
    tree.createLeaf(box(50, 0, 0, 51, 1, 1), tag(8));
    JxGeomAABB q(box(0, 0, 0, 5, 1, 1));
    std::vector<uintptr_t> calls;
    // Leaves 1, 2 and 4 lie within x 0 to 5 and give 1 | 2 | 4 = 7. The one tagged 8 starts at x =
    // 50 and would raise the result to 15.
    EXPECT_EQ(tree.query(&q, nullptr, answer, &calls, 0, -1), 7u);
    EXPECT_EQ(calls.size(), 3u);
    calls.clear();
    uint32_t first = tree.query(&q, nullptr, answer, &calls, 1, -1);
    ASSERT_EQ(calls.size(), 1u);
    // Which leaf comes first depends on the traversal, so the result is compared with the recorded
    // call and not with a fixed tag.
    EXPECT_EQ(first, calls[0]);
}

TEST(DynamicTreeQuery, BoxesTouchingAtAFaceHit) {
    cDynamicBVHCollision tree;
    tree.createLeaf(box(0, 0, 0, 1, 1, 1), tag(1));
    tree.createLeaf(box(3, 0, 0, 4, 1, 1), tag(2));
    // Shares the single point (1, 1, 1) with the first box and ends at x = 2, short of the second.
    JxGeomAABB q(box(1, 1, 1, 2, 2, 2));
    EXPECT_EQ(queryAll(tree, q), std::vector<uintptr_t>{1});
}

TEST(DynamicTreeQuery, VerticalRay) {
    cDynamicBVHCollision tree;
    tree.createLeaf(box(0, 10, 0, 2, 12, 2), tag(1));
    tree.createLeaf(box(5, 10, 5, 7, 12, 7), tag(2));
    // The sign of the last ray value selects up or down along y, and 0 leaves just the starting
    // point to be tested.
    struct Case {
        JxRayY ray;
        std::vector<uintptr_t> hits;
    } cases[] = {
        {{1, 0, 1, -1}, {}},    // downwards from below
        {{1, 0, 1, 1}, {1}},    // upwards from below
        {{1, 20, 1, -1}, {1}},  // downwards from above
        {{1, 20, 1, 1}, {}},    // upwards from above
        {{3, 0, 3, 1}, {}},     // between the boxes
        {{6, 11, 6, 0}, {2}},   // inside, no direction
    };
    for (const Case& c : cases) {
        JxGeomRayY q;
        q.mRayY = c.ray;
        EXPECT_EQ(queryAll(tree, q), c.hits) << c.ray.x << " " << c.ray.y << " " << c.ray.dir;
    }
}

TEST(DynamicTreeQuery, EveryShapeKindAgreesWithItsBoxTest) {
    cDynamicBVHCollision tree;
    std::vector<JxAABB> boxes;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-100, 100);
    for (uintptr_t i = 1; i <= 300; ++i) {
        float x = pos(rng), y = pos(rng), z = pos(rng);
        boxes.push_back(box(x, y, z, x + 6, y + 6, z + 6));
        tree.createLeaf(boxes.back(), tag(i));
    }
    // Box i carries tag i + 1, and scanning in index order yields ascending ids, so no sort is
    // needed to match queryAll.
    auto expect = [&](auto hit) {
        std::vector<uintptr_t> ids;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (hit(boxes[i])) ids.push_back(i + 1);
        }
        return ids;
    };
    for (int round = 0; round < 200; ++round) {
        JxGeomLineSegment seg;
        seg.mLineSegment = {{pos(rng), pos(rng), pos(rng), 0}, {pos(rng), pos(rng), pos(rng), 0}};
        EXPECT_EQ(queryAll(tree, seg),
                  expect([&](const JxAABB& b) { return isHitAABBSegment(b, seg.mLineSegment); }));
        JxGeomCapsule cap;
        cap.mCapsule = {{pos(rng), pos(rng), pos(rng), 0}, {pos(rng), pos(rng), pos(rng), 0}, 8, {}};
        EXPECT_EQ(queryAll(tree, cap),
                  expect([&](const JxAABB& b) { return isHitCapsuleAABB(cap.mCapsule, b); }));
        JxGeomOBB obb;
        // Scales the range of -100 to 100 to about -3 to 3 radians, nearly a full turn around z.
        // The first two rows stay perpendicular unit axes, and the unequal extents make a wrong
        // orientation matter.
        float a = pos(rng) * 0.03f;
        obb.mOBB.frame = {{{std::cos(a), std::sin(a), 0, 0}, {-std::sin(a), std::cos(a), 0, 0},
                           {0, 0, 1, 0}, {pos(rng), pos(rng), pos(rng), 1}}};
        obb.mOBB.extent = {20, 5, 10, 0};
        EXPECT_EQ(queryAll(tree, obb),
                  expect([&](const JxAABB& b) { return isHitOBBAABB(obb.mOBB, b); }));
    }
    // Shapes without a box test answer 0 and call nothing.
    JxGeomPlane plane;
    // The plane y = 0 runs through the space the boxes fill, so an answer of 0 does not come from
    // a miss.
    plane.mPlane = {0, 1, 0, 0};
    std::vector<uintptr_t> calls;
    EXPECT_EQ(tree.query(&plane, nullptr, answer, &calls, 0, -1), 0u);
    EXPECT_TRUE(calls.empty());
}

// NaN boxes and shapes never report a hit and leave the tree usable.
TEST(DynamicTreeQuery, NaNBoxesAndShapesNeverHit) {
    cDynamicBVHCollision tree;
    const float nan = std::nanf("");
    tree.createLeaf(box(0, 0, 0, 1, 1, 1), tag(1));
    Node* bad = tree.createLeaf(box(nan, 0, 0, 1, 1, 1), tag(2));
    tree.createLeaf(box(2, 0, 0, 3, 1, 1), tag(3));
    JxGeomAABB all(box(-10, -10, -10, 10, 10, 10));
    // Leaves 1 and 3 must still be reached although a NaN box shares the tree with them, so it
    // must not spoil the boxes above them.
    EXPECT_EQ(queryAll(tree, all), (std::vector<uintptr_t>{1, 3}));
    JxGeomSphere sphere;
    sphere.mSphere = {0.5f, 0.5f, nan, 5};
    EXPECT_TRUE(queryAll(tree, sphere).empty());
    JxGeomRay ray;
    ray.mRay = {{-5, 0.5f, 0.5f, 0}, {1, nan, 0, 0}};
    EXPECT_TRUE(queryAll(tree, ray).empty());
    JxGeomAABB nanBox(box(nan, nan, nan, nan, nan, nan));
    EXPECT_TRUE(queryAll(tree, nanBox).empty());
    tree.updateLeaf(box(5, 0, 0, 6, 1, 1), bad, 2);
    EXPECT_EQ(queryAll(tree, all), (std::vector<uintptr_t>{1, 2, 3}));
    // NaN is unequal to itself, so the exact union check would fail if the bad value had survived
    // in any ancestor.
    checkTree(tree);
}

// [SECTION] Traversal stacks

TEST(DynamicTreeStacks, CreatedOnFirstUseWithoutACollisionSystem) {
    // The stacks outlive a single tree and earlier tests in the same process may have created
    // them, so they are removed first.
    cDynamicBVHCollision::destroyQueryStacks();
    ASSERT_FALSE(cDynamicBVHCollision::hasQueryStacks());
    cDynamicBVHCollision tree;
    JxGeomAABB q(box(0, 0, 0, 100, 100, 100));
    // An empty tree never needs them.
    EXPECT_TRUE(queryAll(tree, q, 0).empty());
    EXPECT_FALSE(cDynamicBVHCollision::hasQueryStacks());
    for (int i = 0; i < 40; ++i) tree.createLeaf(box(i * 2.0f, 0, 0, i * 2.0f + 1, 1, 1), tag(i + 1));
    for (int32_t slot : {0, 5, 23, 39}) {
        EXPECT_EQ(queryAll(tree, q, slot).size(), 40u) << slot;
    }
    EXPECT_TRUE(cDynamicBVHCollision::hasQueryStacks());
    cDynamicBVHCollision::releaseQueryStackBuffers();
    // After the buffers are released the next query has to obtain them again by itself, and
    // likewise the whole stacks after the destruction below.
    EXPECT_EQ(queryAll(tree, q, 0).size(), 40u);
    cDynamicBVHCollision::destroyQueryStacks();
    EXPECT_EQ(queryAll(tree, q, 0).size(), 40u);
    cDynamicBVHCollision::createQueryStacks();
    cDynamicBVHCollision::createQueryStacks();  // nothing when they exist
    EXPECT_TRUE(cDynamicBVHCollision::hasQueryStacks());
}

struct Nested {
    cDynamicBVHCollision* tree;
    int32_t slot;
    int depth;
    uint32_t leaves;
};

// Each callback at the top leaf runs the same query one level deeper.
uint32_t nestedQuery(void* owner, JxGeometry* shape, void* object, void* user) {
    auto* n = static_cast<Nested*>(owner);
    auto* counts = static_cast<std::vector<uint32_t>*>(user);
    (*counts)[n->depth]++;
    // Only leaf 1 descends, which makes one chain of queries and not 64 new ones at every level.
    // The size of counts limits it: six entries allow depths 0 to 5.
    if (reinterpret_cast<uintptr_t>(object) == 1 && n->depth + 1 < int(counts->size())) {
        Nested inner{n->tree, n->slot, n->depth + 1, n->leaves};
        // Runs while the outer traversal is still in progress on the same slot. If both used one
        // stack, the outer query would lose its pending nodes and its count would fall short of
        // 64.
        n->tree->query(shape, &inner, nestedQuery, user, 0, n->slot);
    }
    return 1;
}

TEST(DynamicTreeStacks, NestingDeeperThanTheTableAndSlotsOutsideIt) {
    cDynamicBVHCollision tree;
    for (int i = 0; i < 64; ++i) tree.createLeaf(box(i * 2.0f, 0, 0, i * 2.0f + 1, 1, 1), tag(i + 1));
    JxGeomAABB q(box(-1, -1, -1, 200, 2, 2));
    for (int32_t slot : {-1, 0, 7, 40, 41, 1000, -5}) {
        std::vector<uint32_t> counts(6, 0);
        Nested top{&tree, slot, 0, 64};
        EXPECT_EQ(tree.query(&q, &top, nestedQuery, &counts, 0, slot), 1u);
        // Every level, the three of the table and the three beyond, saw all 64 leaves.
        EXPECT_EQ(counts, std::vector<uint32_t>(6, 64)) << "slot " << slot;
    }
}

// Threads the engine does not know share slot 40; each has a stack of its own.
TEST(DynamicTreeStacks, UnknownThreadsQueryAtOnce) {
    cDynamicBVHCollision tree;
    for (int i = 0; i < 500; ++i) {
        // Spreads the leaves over seven rows at y 0, 3, up to 18. The query below takes x 100 to
        // 400, which is i from 50 to 200, and reaches the rows at 0, 3, 6 and 9, the last by
        // touching.
        tree.createLeaf(box(i * 2.0f, (i % 7) * 3.0f, 0, i * 2.0f + 1, (i % 7) * 3.0f + 1, 1), tag(i + 1));
    }
    JxGeomAABB q(box(100, 0, 0, 400, 9, 1));
    // Computed before the threads start; from here on the tree is only queried.
    const std::vector<uintptr_t> expected = queryAll(tree, q);
    ASSERT_FALSE(expected.empty());
    // Each thread increments its own element, so no lock is needed, and the values are read after
    // the joins.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop counter is copied because it changes while the threads run. The other captures
        // are references and stay valid, since all threads are joined before the test returns.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                JxGeomAABB mine(q.mAABB);
                if (queryAll(tree, mine) != expected) ++mismatches[t];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
