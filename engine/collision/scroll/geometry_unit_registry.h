// sCollision::SbcObject: the geometry-unit registry of the collision system, as the static
// traversal reads it: an enabled byte and, per scroll-group index (0-31), one tree of resting
// geometry units and one of moving ones, whose leaves are uScrollCollisionGeometry units.
//
// The trees change only on the thread that runs the collision system's step, never while a
// query runs; queries only read them.
#pragma once

#include <cstdint>

#include "engine/collision/scroll/dynamic_bvh_collision.h"
#include "engine/collision/system/collision_system.h"

class sCollision::SbcObject {
public:
    static constexpr uint32_t kGroupIndices = 32;

    SbcObject() = default;
    SbcObject(const SbcObject&) = delete;
    SbcObject& operator=(const SbcObject&) = delete;

    // Tree `index` (0-31) of the resting units and of the moving units.
    cDynamicBVHCollision& getStaticTree(uint32_t index) { return mStaticTrees[index & 31]; }
    cDynamicBVHCollision& getMovingTree(uint32_t index) { return mMovingTrees[index & 31]; }

    uint8_t mEnabled = 1;

private:
    cDynamicBVHCollision mStaticTrees[kGroupIndices];
    cDynamicBVHCollision mMovingTrees[kGroupIndices];
};
