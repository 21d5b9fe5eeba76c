// Shared by the scroll-collision fuzz targets: the query stacks made once, and a box around
// every finite point for walks that must reach everything a structure holds.
#pragma once
#include <cfloat>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/bvh_collision.h"

inline JxGeomAABB scrollFuzzEverythingBox() {
    static const bool stacks = (cBVHCollision::createQueryStacks(), true);
    (void)stacks;
    JxAABB everything;
    everything.min = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0};
    everything.max = {FLT_MAX, FLT_MAX, FLT_MAX, 0};
    return JxGeomAABB(everything);
}
