// Orientation matrices from a direction, an up hint and a position, for constraints that turn
// a joint toward a target. Matrices are row-major for row vectors: rows 0-2 the X, Y and Z
// axes, row 3 the position.
//
// Builder AB puts the direction (normalised) on axis A and turns axis B toward the up hint;
// the third axis C is the normalised cross product of the two, in the order that keeps the
// basis right-handed. A direction parallel to the hint, or either of zero length, leaves rows
// 0-2 as they were; row 3 always becomes the position, all four components.
//
// makeDirectionMatrix picks a builder from two axis codes: the low two bits name the axis
// (1 X, 2 Y, 3 Z), bit 2 negates the vector given with that code; equal axes or a code
// without an axis change nothing at all.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"

void makeDirectionMatrixXY(JxMatrix44& out, const JxVector4& dir, const JxVector4& up, const JxVector4& pos);
void makeDirectionMatrixXZ(JxMatrix44& out, const JxVector4& dir, const JxVector4& up, const JxVector4& pos);
void makeDirectionMatrixYX(JxMatrix44& out, const JxVector4& dir, const JxVector4& up, const JxVector4& pos);
void makeDirectionMatrixYZ(JxMatrix44& out, const JxVector4& dir, const JxVector4& up, const JxVector4& pos);
void makeDirectionMatrixZX(JxMatrix44& out, const JxVector4& dir, const JxVector4& up, const JxVector4& pos);
void makeDirectionMatrixZY(JxMatrix44& out, const JxVector4& dir, const JxVector4& up, const JxVector4& pos);
void makeDirectionMatrix(JxMatrix44& out, uint32_t dirCode, uint32_t upCode, const JxVector4& dir,
                         const JxVector4& up, const JxVector4& pos);
