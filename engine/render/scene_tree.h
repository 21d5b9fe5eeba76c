// cSceneTree: the dynamic bounding-volume tree the scene system keeps its local lights and local
// winds in (one tree each). Leaves carry an axis-aligned box and a user pointer; inner nodes the
// union of their children. Inserting descends toward the child whose box grows least; removing
// puts the sibling in the parent's place; both refit the boxes above.
//
// Queries walk the tree on a stack of the calling thread's own, made on its first query, so a
// query never depends on another system having set one up. A shape with a NaN coordinate or a
// negative or NaN radius touches nothing.
//
// Threads: changes must be serialised by the owner (the scene system's lock); queries may run on
// several threads at once while nothing changes.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/render/scene_unit.h"

class cSceneTree {
public:
    using Visit = void (*)(void* context, void* user);

    cSceneTree() = default;
    ~cSceneTree();
    cSceneTree(const cSceneTree&) = delete;
    cSceneTree& operator=(const cSceneTree&) = delete;

    // A new leaf; null for a box with a NaN coordinate.
    void* insert(const JxAABB& box, void* user);
    // Moves a leaf to a new box; nothing when the box is the stored one (minimum and maximum,
    // three components each). False for a NaN box (the leaf keeps its old one).
    bool update(void* node, const JxAABB& box);
    void remove(void* node);
    bool isEmpty() const { return mpRoot == nullptr; }
    // Drops every node.
    void reset();
    // Adds the offset to every box.
    void shift(const JxVector3& offset);

    // Calls `visit` for every leaf whose box the shape touches.
    void querySphere(const SceneSphere& sphere, Visit visit, void* context) const;
    void queryBox(const JxAABB& box, Visit visit, void* context) const;

    uint32_t getLeafCount() const { return mLeafCount; }
    // The stored box of a leaf.
    static const JxAABB& getBox(const void* node);
    static void* getUser(const void* node);

    // Shape tests shared with the linear scans.
    static bool sphereTouchesBox(const SceneSphere& sphere, const JxAABB& box);
    static bool boxesOverlap(const JxAABB& a, const JxAABB& b);
    static bool isValid(const JxAABB& box);
    static bool isValid(const SceneSphere& sphere);

private:
    struct Node;

    void insertLeaf(Node* leaf);
    void removeLeaf(Node* leaf);
    void refit(Node* node);
    template <class Test>
    void walk(const Test& test, Visit visit, void* context) const;

    Node* mpRoot = nullptr;
    uint32_t mLeafCount = 0;
};
