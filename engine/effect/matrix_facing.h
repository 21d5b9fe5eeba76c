// Re-orienting a placed matrix: lock one axis to a world axis, face a point (freely or about a
// locked world axis), or aim at a point keeping each axis's length.
//
// The functions work in place on rows 0-2 (x, y and z axes; row vectors) of a 4x4 matrix and
// leave row 3 (the position) alone; written rows get w = 0. To normalise is to divide by the
// length only when the length is at least 1.1920929e-7; a zero vector is one whose three
// components are exactly 0. Pure functions.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"

// Axis types 2/6 (row 0 := world X), 3/7 (row 1 := world Y), 4/8 (row 2 := world Z); the rows
// come out orthonormal. Other types change nothing.
void alignMatrixToAxis(JxMatrix44& m, uint32_t type);

// Facing types: 9 turns row 2 away from the point using the up vector, 10 locks row 0 to world
// X and faces about it, 11 locks row 1 to world Y, 12 locks row 2 to world Z and turns about it
// using the up vector. Other types change nothing.
void faceMatrixToPoint(JxMatrix44& m, const JxVector3& point, const JxVector3& up, uint32_t type);

// Turns row 2 towards the point (row 1 as close to `up` as the facing allows); every row keeps
// its four-component length.
void aimMatrixAtPoint(JxMatrix44& m, const JxVector3& point, const JxVector3& up);
