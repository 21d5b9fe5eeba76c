// Distances between lines, segments and points, used by the geometry helpers. Pure functions
// over 3-vectors (the fourth word is ignored); any thread.
#pragma once

#include "engine/core/vector_types.h"

// Squared distance between two infinite lines, each an origin and a unit direction. tA (and tB
// when given) receive the parameters of the closest points (point = origin + direction x t).
// The lines count as parallel when 1 - (dA . dB)^2 is not above `tolerance`; then tA = 0 and
// tB is the parameter of originA's projection onto line B.
float distSqLineLine(const JxVector3& originA, const JxVector3& dirA, const JxVector3& originB,
                     const JxVector3& dirB, float* tA, float* tB, float tolerance);

// Squared distance from `point` to the segment p0-p1. `length` (when given) receives the
// distance from p0 along the segment to its point closest to `point`, clamped to the segment
// (0 when that is p0; also 0 for a segment of zero length).
float distSqSegmentPoint(const JxVector3& p0, const JxVector3& p1, const JxVector3& point,
                         float* length);
