// Euler rotation helpers: rotation matrices from three angles in one of six axis orders, and the
// small axis codes effect data uses for directions.
//
// Orders (the leftmost axis is applied to a vector first, row vectors, v' = v x M):
//   0 X-Y-Z, 1 X-Z-Y, 2 Y-X-Z, 3 Y-Z-X, 4 Z-X-Y, 5 Z-Y-X; any other code gives the identity.
// Axis codes: 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z, 6 +Z; any other code gives the zero vector.
// The codes are stored in effect data and must keep their values. Pure functions.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"

// Writes the rotation for `angles` (radians about X, Y, Z; w ignored) in `order` into `out`.
JxMatrix44& makeEulerRotationMatrix(JxMatrix44& out, const JxVector3& angles, uint32_t order);

// Writes the axis vector of `index` into `out` (w = 0).
JxVector4& getAxisVector(JxVector4& out, uint32_t index);

// The largest of v.x, v.y and v.z.
float getMaxComponent(const JxVector3& v);

// Writes the axis vector of `index` turned by the Euler rotation (`angles`, `order`) into `out`.
JxVector4& rotateAxisByEuler(JxVector4& out, const JxVector3& angles, uint32_t order, uint32_t index);
