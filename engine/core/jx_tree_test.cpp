/*
 * Tests ownership and property publishing of JxTree and its nodes. The fixture routes node
 * allocations through a counting allocator and gives nodes objects that write a number to a shared
 * log on deletion, so a test can check both how many nodes are alive and in which order things
 * went away. Trees are built from node() and addChild(), changed through the public flags, then
 * deleted and compared with the log. The record and property tests look at class registration and
 * at the list that registerProperties() fills.
 */
#include "engine/core/jx_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/allocator.h"
#include "engine/core/jx_test_counting_allocator.h"
#include "engine/core/property_list.h"

namespace {

// Nodes come from a counting allocator; objects log their deletion.
class JxTreeTest : public ::testing::Test {
protected:
    using Node = JxTree::Node;

    // The caller owns the returned node. The node owns its logged object through the default
    // mOwnsObject, so deleting the node writes `value` to mLog.
    Node* node(int value) {
        Node* n = new Node();
        n->mpObject = new LoggedItem(value, &mLog);
        return n;
    }
    // Appends at the end of the sibling chain, so children keep the order in which they were
    // added. The parent points at its first child alone; later ones are reached through mpNext.
    static void addChild(Node* parent, Node* child) {
        child->mpParent = parent;
        if (!parent->mpChild) {
            parent->mpChild = child;
            return;
        }
        // Walking to the end costs one step per sibling, and the chain must end in null. Adding 3
        // after 1 and 2 stops at 2 and links 2 and 3 both ways.
        Node* last = parent->mpChild;
        while (last->mpNext) last = last->mpNext;
        last->mpNext = child;
        child->mpBack = last;
    }

    // Declared before mScope, which holds its address: members are destroyed in reverse order, so
    // the scope ends while the allocator still exists. mLog goes first of the three, so logged
    // objects must be deleted before a test body returns.
    CountingAllocator mNodes;
    ScopedClassAllocator mScope{JxTree::Node::DTI, kJxAllocTestUnit, &mNodes};
    std::vector<int> mLog;
};

TEST(JxTreeRecord, ClassesAreRegisteredUnderTheirNames) {
    EXPECT_EQ(findDTIByName("JxTree", getRootDTI()), &JxTree::DTI);
    EXPECT_EQ(findDTIByName("JxTree::Node", getRootDTI()), &JxTree::Node::DTI);
    EXPECT_STREQ(JxTree::Node::DTI.getName(), "JxTree::Node");
    EXPECT_EQ(JxTree::Node::DTI.getParent(), &JxObject::DTI);
    EXPECT_EQ(JxTree::DTI.getParent(), &JxObject::DTI);
}

TEST_F(JxTreeTest, CreationGivesAnEmptyOwningTreeAndAnUnlinkedOwningNode) {
    JxObject* t = JxTree::DTI.newInstance();
    ASSERT_NE(t, nullptr);
    auto* tree = static_cast<JxTree*>(t);
    EXPECT_EQ(tree->getDTI(), &JxTree::DTI);
    EXPECT_EQ(tree->mpRoot, nullptr);
    EXPECT_EQ(tree->mOwnsRoot, 1);
    // Deletion through the JxObject pointer reaches the tree's destructor because that destructor
    // overrides a virtual one.
    delete t;

    JxObject* o = JxTree::Node::DTI.newInstance();
    ASSERT_NE(o, nullptr);
    auto* n = static_cast<Node*>(o);
    EXPECT_EQ(n->getDTI(), &JxTree::Node::DTI);
    EXPECT_EQ(n->mpObject, nullptr);
    EXPECT_EQ(n->mpNext, nullptr);
    EXPECT_EQ(n->mpBack, nullptr);
    EXPECT_EQ(n->mpParent, nullptr);
    EXPECT_EQ(n->mpChild, nullptr);
    EXPECT_EQ(n->mOwnsObject, 1);
    EXPECT_EQ(n->mOwnsChildren, 1);
    EXPECT_EQ(n->mOwnsNext, 1);
    delete o;
    // One allocation, although a tree was created as well: the scope covers the Node class alone.
    EXPECT_EQ(mNodes.allocs.load(), 1);
    EXPECT_EQ(mNodes.live(), 0);
}

TEST_F(JxTreeTest, DeletingAnOwningRootDeletesTheWholeTree) {
    //   0
    //   +- 1 -- 2 -- 3
    //      |    +- 5
    //      +- 4
    Node* root = node(0);
    Node* n1 = node(1);
    Node* n2 = node(2);
    addChild(root, n1);
    addChild(root, n2);
    addChild(root, node(3));
    addChild(n1, node(4));
    addChild(n2, node(5));
    EXPECT_EQ(mNodes.live(), 6);
    delete root;
    // Each destructor finishes its sibling chain before its own child. Node 0 logs 0 and enters
    // child 1, which logs 1 and moves on to 2, which logs 2 and then 3. Back in 2 its child logs
    // 5, and last the child of 1 logs 4.
    EXPECT_EQ(mLog, (std::vector<int>{0, 1, 2, 3, 5, 4}));  // object, next sibling, child
    EXPECT_EQ(mNodes.live(), 0);
}

TEST_F(JxTreeTest, DeletingATreeDeletesItsRootWhenItOwnsIt) {
    auto* tree = new JxTree();
    tree->mpRoot = node(0);
    addChild(tree->mpRoot, node(1));
    delete tree;
    EXPECT_EQ(mLog, (std::vector<int>{0, 1}));
    EXPECT_EQ(mNodes.live(), 0);

    Node* kept = node(2);
    {
        JxTree borrowed;
        borrowed.mpRoot = kept;
        // With the flag cleared, the local tree leaves its root alive at the end of the block, so
        // one node is still counted and the test deletes it itself.
        borrowed.mOwnsRoot = 0;
    }
    EXPECT_EQ(mNodes.live(), 1);
    delete kept;
    EXPECT_EQ(mNodes.live(), 0);
}

// One combination of flags for the node being deleted. In `deleted`, 0 is the node's own object, 1
// its sibling's and 2 its child's; a cleared flag removes that number.
struct OwnershipCase {
    const char* name;
    uint8_t ownsObject, ownsNext, ownsChildren;
    std::vector<int> deleted;  // logged objects when the root node is deleted
};

class JxTreeOwnership : public JxTreeTest, public ::testing::WithParamInterface<OwnershipCase> {};

TEST_P(JxTreeOwnership, NodeDeletesOnlyWhatItOwns) {
    const OwnershipCase& c = GetParam();
    Node* first = node(0);
    Node* sibling = node(1);
    Node* child = node(2);
    first->mpNext = sibling;
    sibling->mpBack = first;
    addChild(first, child);
    // Saved now because first->mpObject can't be read once `first` is gone, and the NotObject and
    // Nothing cases must still delete the object.
    JxObject* object = first->mpObject;
    first->mOwnsObject = c.ownsObject;
    first->mOwnsNext = c.ownsNext;
    first->mOwnsChildren = c.ownsChildren;

    delete first;
    EXPECT_EQ(mLog, c.deleted);
    // What the node did not own is deleted here, after the log comparison, since these deletions
    // add to mLog too. Without them the live count would not return to zero.
    if (!c.ownsObject) delete object;
    if (!c.ownsNext) delete sibling;
    if (!c.ownsChildren) delete child;
    EXPECT_EQ(mNodes.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(Flags, JxTreeOwnership,
                         ::testing::Values(OwnershipCase{"All", 1, 1, 1, {0, 1, 2}},
                                           OwnershipCase{"NotObject", 0, 1, 1, {1, 2}},
                                           OwnershipCase{"NotNext", 1, 0, 1, {0, 2}},
                                           OwnershipCase{"NotChildren", 1, 1, 0, {0, 1}},
                                           OwnershipCase{"Nothing", 0, 0, 0, {}}),
                         [](const ::testing::TestParamInfo<OwnershipCase>& info) {
                             // The case name becomes the test's suffix, so names must be unique
                             // and made of characters gtest accepts.
                             return std::string(info.param.name);
                         });

struct Record {
    const char* name;
    uint16_t type;
    uint16_t attr;
};

TEST_F(JxTreeTest, NodePublishesItsObjectAndTheTreeLinkPage) {
    Node n;
    JxPropertyList list;
    n.registerProperties(&list);
    const Record expected[] = {
        {"mpObject", kJxPropClassRef, 4},  {"Tree Link", kJxPropPageBegin, 0},
        {"Parent_Child", kJxPropGroup, 0}, {"mpParent", kJxPropClassRef, 0x10},
        {"mpChild", kJxPropClassRef, 0},   {"", kJxPropGroupEnd, 0},
        {"Slibing", kJxPropGroup, 0},      {"mpBack", kJxPropClassRef, 0x10},
        {"mpNext", kJxPropClassRef, 0},    {"", kJxPropGroupEnd, 0},
        {"", kJxPropPageEnd, 0},
    };
    ASSERT_EQ(list.getCount(), std::size(expected));
    // Same order as the class-reference rows of `expected`. `variable` advances on those rows
    // alone, because group and page markers have no field to point at.
    void* const data[] = {&n.mpObject, &n.mpParent, &n.mpChild, &n.mpBack, &n.mpNext};
    size_t variable = 0;
    for (uint32_t i = 0; i < std::size(expected); ++i) {
        const JxProperty* p = list.getAt(i);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->mName, expected[i].name) << i;
        EXPECT_EQ(p->mType, expected[i].type) << i;
        if (p->mType == kJxPropClassRef) {
            EXPECT_EQ(p->mAttr, expected[i].attr) << i;
            EXPECT_EQ(p->mpData, data[variable++]) << i;
            EXPECT_EQ(p->mpOwner, static_cast<void*>(&n)) << i;
        } else {
            EXPECT_NE(p->mAttr & kJxPropAttrNoSave, 0) << i;  // markers are never saved
        }
    }
}

TEST_F(JxTreeTest, LinksReadAndWriteThroughTheirProperties) {
    Node parent, child;
    JxPropertyList list;
    child.registerProperties(&list);
    // mpParent suits nodes on the stack, as the destructor does not delete through it. An owned
    // mpNext or mpChild pointing at a local node would be deleted.
    list.findPropertyByName("mpParent")->setObject(&parent);
    EXPECT_EQ(child.mpParent, &parent);
    EXPECT_EQ(list.findPropertyByName("mpParent")->getObject(), &parent);
    EXPECT_EQ(list.findPropertyByName("mpChild")->getObject(), nullptr);
    child.mpParent = nullptr;
}

TEST_F(JxTreeTest, TreePublishesItsRoot) {
    JxTree tree;
    JxPropertyList list;
    tree.registerProperties(&list);
    ASSERT_EQ(list.getCount(), 1u);
    const JxProperty* p = list.getAt(0);
    EXPECT_STREQ(p->mName, "mpRoot");
    EXPECT_EQ(p->mType, kJxPropClassRef);
    EXPECT_EQ(p->mpData, static_cast<void*>(&tree.mpRoot));
}

}  // namespace
