// Contacts of a triangle with an axis-aligned or an oriented box. The first record belongs to
// the triangle, the second to the box; each normal points toward the other shape, both carry
// the same separation and hit flag, travel 0, and either may be null.
//
// The triangle's plane has the normal (p1 - p0) x (p2 - p0), made unit when at least kJxEpsilon
// long (a triangle with collinear corners keeps its near-zero normal and still answers).
//
// A NaN or infinite corner, box corner or placement answers false and writes nothing. No
// state; any thread.
#pragma once

#include "engine/collision/geometry/box_contacts.h"

// For a triangle apart from or just touching the box: the box's contact with the triangle's
// plane gives a point of the plane, whose region against the triangle picks the feature that
// answers: the plane point itself inside, the box's segment contact with an edge, or its point
// contact with a corner. Hit only when that separation is exactly 0 (a pair that interpenetrates
// is reported with its negative separation and hit 0).
bool closestTriangleAABB(const JxTriangle& triangle, const JxAABB& box, JxContact* triangleRecord,
                         JxContact* boxRecord);
// The separating-axis test over the nine cross axes of the triangle's edges and the box axes,
// the bounding boxes and the plane; apart or touching answers as closestTriangleAABB.
// Interpenetrating: the triangle is moved out by 1.1 times the least penetration found (cross
// axes, bounding boxes, plane), the nearest features taken there, and the triangle's point moved
// back: the separation is minus the distance between the triangle's point (inside the box) and
// the box's point (on its surface); hit.
bool contactTriangleAABB(const JxTriangle& triangle, const JxAABB& box, JxContact* triangleRecord,
                         JxContact* boxRecord);
// contactTriangleAABB in the oriented box's space: corners carried by the inverse placement (the
// identity when its determinant is exactly 0), the records' points carried back by the
// placement and their normals by its rows 0 to 2.
bool contactTriangleOBB(const JxTriangle& triangle, const JxOBB& box, JxContact* triangleRecord,
                        JxContact* boxRecord);
