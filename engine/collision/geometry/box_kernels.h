// Box kernels: the slab test of a segment against an axis-aligned box, the point and segment
// tests of oriented boxes and the boolean separating-axis test of two oriented boxes.
//
// An oriented box (JxOBB) is a frame whose rows 0-2 are its axes (they may carry a scale) and
// row 3 its centre, with half extents; tests in box space carry the other shape through the
// frame's full 4x4 inverse (the identity when the determinant is exactly 0), where the box is
// the axis-aligned box from -extent to +extent. Boxes are closed: touching counts.
//
// NaN or infinite inputs answer false and write no NaN. No state; any thread.
#pragma once

#include "engine/collision/geometry/distance_kernels.h"

// Slab test of the segment against the box along the segment's unit direction, the axes taken
// in the order x, z, y; a direction component below 0.001 counts as parallel to that slab, and
// the segment then meets the box only when p0 lies within the slab. `distance` receives the
// distance from p0 at which the segment enters the box (negative when p0 lies inside). A
// segment whose squared length is below kJxEpsilon is its point p0: distance 0, true when p0
// lies in the box.
bool intersectAABBSegment(const JxAABB& box, const JxLineSegment& segment, float* distance);
// The segment, carried into box space, meets the box.
bool isHitOBBSegment(const JxOBB& box, const JxLineSegment& segment);
// The point, carried into box space, lies within -extent..+extent, bounds included.
bool isHitOBBPoint(const JxOBB& box, const JxVector3& point);

// The frame's inverse as box space uses it: the identity when the determinant is 0.
JxMatrix44 obbInverseFrame(const JxOBB& box);

// Separating-axis test of two oriented boxes in world space: the three face normals of each,
// the nine cross products of their axes (a cross product of two parallel axes is skipped) and
// the line of their centres, which flat boxes (an axis of zero length) still need. With
// stopAtFirstAxis set and buildContact clear it returns false as soon as one axis shows a
// positive separation and true when none does (a separation of exactly 0 counts as overlap);
// nothing is written into the two records. The contact building mode is not served here:
// buildContact set gives the same boolean and also leaves the records alone.
bool contactOBBOBB(const JxOBB& a, const JxOBB& b, JxContact* contactA, JxContact* contactB,
                   bool stopAtFirstAxis, bool buildContact);
