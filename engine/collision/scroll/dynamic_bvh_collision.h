// cDynamicBVHCollision: a dynamic tree of axis-aligned boxes. Every internal node has two
// children and the union box of both; every leaf has one box and one opaque user object
// (never dereferenced by the tree). Owners add a leaf per moving thing, change its box as it
// moves, remove it when it goes, and run shape queries that call back once per leaf whose box
// the shape touches.
//
// Insertion descends towards the child whose centre is nearer (Manhattan distance). A leaf
// that lands deeper than 2.5 log2(leaf count) + 2 levels (boxes inserted in order along a line
// would otherwise build a chain) makes the tree rebuild the subtree of its lowest ancestor
// whose larger child holds more than 70% of its leaves (a scapegoat), splitting the leaves at
// the median centre along their widest axis. So the depth stays logarithmic in the largest
// leaf count the tree has held, whatever the order of insertion; removals never deepen it.
//
// Nodes are recycled, never freed while the tree lives (except by reset and
// deleteRecycledNodes): first the reserved block's free stack, then mNoUseNodeArray, last in
// first out. A node is a leaf exactly when child 1 is null; child 0 of a leaf holds the user
// object.
//
// Threads: the tree takes no lock. Changes must be serialised by the owner and must not overlap
// a query. Queries may run at once on threads with different collision thread slots: each slot
// has three traversal stacks (one per nesting level), shared by all trees and created on first
// use or by createQueryStacks. Threads without a slot of their own (slot 40) and queries nested
// deeper than three levels or given a slot outside 0-40 use a private stack instead, so they
// never share one.
#pragma once

#include <cstdint>

#include "engine/collision/scroll/allocater_intermediate.h"
#include "engine/collision/system/collision_util.h"
#include "engine/core/property_values.h"

class JxGeometry;

class cDynamicBVHCollision : public JxObject {
    JX_DECLARE_CLASS(cDynamicBVHCollision)
public:
    class Node : public nCollision::cAllocaterIntermediate {
        JX_DECLARE_CLASS(Node)
    public:
        // A fresh node: the empty box (min +FLT_MAX, max -FLT_MAX), null links.
        Node();
        // An internal node deletes both children first; a leaf never touches its user object.
        ~Node() override;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        // "mpParent", "mpChild" (indexed, two entries; a leaf's user object reads as null,
        // since it need not be an engine object) and "mAABB".
        void registerProperties(JxPropertyList* list) override;

        bool isLeaf() const { return mpChild[1] == nullptr; }
        void* getObject() const { return mpChild[0]; }

        Node* mpParent = nullptr;
        Node* mpChild[2] = {};
        alignas(16) JxAABB mAABB;
    };

    // Called once per leaf the query shape touches, with the owner handed to the query; the
    // results are ORed (or the first non-zero one ends a first-hit query).
    using Callback = uint32_t (*)(void* owner, JxGeometry* shape, void* object, void* userData);

    // Collision thread slots and traversal stack levels.
    static constexpr uint32_t kSlotCount = 41;
    static constexpr uint32_t kStackLevels = 3;

    cDynamicBVHCollision();
    // Empties the tree as reset does, then frees the recycled nodes and the reserved block.
    ~cDynamicBVHCollision() override;
    cDynamicBVHCollision(const cDynamicBVHCollision&) = delete;
    cDynamicBVHCollision& operator=(const cDynamicBVHCollision&) = delete;

    // Inserts a leaf with the box (fourth words cleared) and the user object; null, with the
    // tree unchanged, when no node can be had.
    Node* createLeaf(const JxAABB& box, void* object);
    // Changes a leaf's box; nothing when the box is unchanged. Mode 0 refits the ancestors,
    // mode 1 reinserts only when the parent no longer holds the box, mode 2 reinserts from
    // the root; other modes only store the box.
    void updateLeaf(const JxAABB& box, Node* leaf, uint32_t mode);
    // Removes and recycles the leaf; nothing for null or an empty tree. Answers 0.
    uint32_t destroyLeaf(Node* leaf);
    // Calls back for every leaf whose box the shape touches (segment, ray, sphere, capsule,
    // box, oriented box, vertical ray; any other type answers 0). `slot` -1 looks the calling
    // thread's slot up.
    uint32_t query(JxGeometry* shape, void* owner, Callback callback, void* userData,
                   uint8_t firstHit, int32_t slot);

    bool hasRoot() const { return mpRoot != nullptr; }
    uint32_t getLeafNum() const { return mLeafNum; }
    Node* getRoot() const { return mpRoot; }
    int32_t getUpdateBackNum() const { return mUpdateBackNum; }
    uint32_t getReservedNodeNoUseNum() const { return mReservedNodeNoUseNum; }
    uint32_t getReservedNodeNoUseMax() const { return mReservedNodeNoUseMax; }
    const JxCollisionUtil::JxArrayEx& getNoUseNodeArray() const { return mNoUseNodeArray; }

    // Empties the tree, frees its nodes (reserved ones stay out of use) and the recycled ones.
    void reset();
    // Deletes every recycled node outside the reserved block and frees the array's storage.
    void deleteRecycledNodes();
    // Recycles every node (children before parents) and clears the root; the leaf count stays.
    void recycleAll();
    // A block of `count` nodes handed out before any other; false while one of the current
    // block is in use, or when the block cannot be allocated.
    bool reserveNodes(uint32_t count);
    // Adds the offset to both corners of every node box.
    void shiftOrigin(const JxVector3& offset);

    // "mpRoot", "mLeafNum", "mUpdateBackNum", "mNoUseNodeArray", "mReservedNodeNoUseNum",
    // "mReservedNodeNoUseMax".
    void registerProperties(JxPropertyList* list) override;

    // The shared traversal stacks: created (nothing when they exist), their buffers released,
    // destroyed. Not while a query runs.
    static void createQueryStacks();
    static void releaseQueryStackBuffers();
    static void destroyQueryStacks();
    static bool hasQueryStacks();

private:
    Node* allocNode();
    void freeNode(Node* node);
    void insertLeaf(Node* start, Node* leaf);
    void removeLeaf(Node* leaf, bool recycle);
    // Rebuilds the subtree of the scapegoat above a leaf that landed too deep.
    void rebalanceAbove(Node* leaf);
    // Rebuilds the subtree under `top` balanced, reusing its internal nodes.
    void rebuildSubtree(Node* top);
    bool isReserved(const Node* node) const;
    void emptyTree();

    Node* mpRoot = nullptr;
    int32_t mUpdateBackNum = -1;
    uint32_t mLeafNum = 0;
    Node* mpReservedNodes = nullptr;
    Node** mppReservedNoUse = nullptr;
    uint32_t mReservedNodeNoUseNum = 0;
    uint32_t mReservedNodeNoUseMax = 0;
    JxCollisionUtil::JxArrayEx mNoUseNodeArray;
};
