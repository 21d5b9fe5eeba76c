// cSceneTree: the bounding-volume tree the scene system keeps its local lights and local winds
// in (one tree each), over the collision layer's dynamic box tree (cDynamicBVHCollision). Leaves
// carry an axis-aligned box and a user pointer.
//
// Queries walk the tree on the collision layer's traversal stacks, which are made on first use,
// so a scene without a collision system queries safely. A shape with a NaN coordinate or a
// negative or NaN radius touches nothing, and a NaN box is never stored.
//
// Threads: changes must be serialised by the owner (the scene system's lock); queries may run on
// several threads at once while nothing changes.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/render/scene_unit.h"

class cDynamicBVHCollision;

class cSceneTree {
public:
    using Visit = void (*)(void* context, void* user);

    cSceneTree();
    ~cSceneTree();
    cSceneTree(const cSceneTree&) = delete;
    cSceneTree& operator=(const cSceneTree&) = delete;

    // A new leaf; null for a box with a NaN coordinate or when no node can be had.
    void* insert(const JxAABB& box, void* user);
    // Moves a leaf to a new box (reinserted from the root); nothing when the box is the stored
    // one. False for a NaN box (the leaf keeps its old one).
    bool update(void* node, const JxAABB& box);
    void remove(void* node);
    bool isEmpty() const;
    // Drops every node.
    void reset();
    // Adds the offset to every box.
    void shift(const JxVector3& offset);

    // Calls `visit` for every leaf whose box the shape touches.
    void querySphere(const SceneSphere& sphere, Visit visit, void* context) const;
    void queryBox(const JxAABB& box, Visit visit, void* context) const;

    uint32_t getLeafCount() const;
    // The stored box of a leaf.
    static const JxAABB& getBox(const void* node);
    static void* getUser(const void* node);

    // Shape tests shared with the linear scans (the tree's own tests).
    static bool sphereTouchesBox(const SceneSphere& sphere, const JxAABB& box);
    static bool boxesOverlap(const JxAABB& a, const JxAABB& b);
    static bool isValid(const JxAABB& box);
    static bool isValid(const SceneSphere& sphere);

private:
    // Owned. Queries do not change the tree; the collision tree's query is not marked const.
    cDynamicBVHCollision* mpTree;
};
