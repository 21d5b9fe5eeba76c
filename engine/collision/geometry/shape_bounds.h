// Helpers of the shapes' bounds, transforms and support functions (the operations themselves
// are the shape classes' virtual operations, defined in shape_bounds.cpp).
//
// Pure functions over records; any thread.
#pragma once

#include "engine/collision/geometry/geometry_shape.h"

// The square root of the largest squared length of rows 0-2 of m (four elements each): the
// factor by which m stretches a radius at most.
float getLargestRowScale(const JxMatrix44& m);
// The eight corners of the oriented box: centre + sx ex axis0 + sy ey axis1 + sz ez axis2,
// corner k taking sx = -1 when bit 0 of k is clear, sy by bit 1, sz by bit 2.
void getOBBCorners(const JxOBB& box, JxVector3 corners[8]);
