// Triangle tests against points, lines, rays, segments, boxes and triangles, and the vertical
// ray's casts against planes and triangles.
//
// A triangle's plane: n = (p1 - p0) x (p2 - p0), normalised when at least kJxEpsilon long (else
// used as it is), and d = -n.p0. The edge test: a point x lies in the triangle when, for each
// edge (a, b) of (p0, p1), (p1, p2), (p2, p0), ((a - x) x (b - a)).n >= -0.01; it is two-sided
// and its slack is absolute (so it widens with the edge's length).
//
// A triangle without area stands for its longest edge: a test then asks whether the other shape
// comes within 0.001 (squared distance) of that edge. NaN or infinite inputs answer false and
// write no NaN. No state; any thread.
#pragma once

#include "engine/collision/geometry/distance_kernels.h"

// The edge test, after (with checkPlane) the point's height above the plane is at most the
// tolerance. The triangle shape's point test passes true and 0.001.
bool isHitTrianglePoint(const JxTriangle& triangle, const JxVector3& point, bool checkPlane, float tolerance);

// The line's crossing with the triangle's plane passes the edge test: the crossing point and
// the line parameter (both required). A line lying in the plane hits when it comes within
// 0.001 (squared) of an edge: the point and parameter where it first meets one along its
// direction (its nearest approach to that edge); a line parallel to the plane off it misses
// with parameter kJxNoCrossing.
bool intersectLineTriangle(const JxTriangle& triangle, const JxLine& line, JxVector3* point, float* t);
// The same for a ray; a ray parallel to the plane never hits (parameter kJxNoCrossing), even
// lying in it, and a crossing behind the origin misses.
bool intersectRayTriangle(const JxTriangle& triangle, const JxRay& ray, JxVector3* point, float* t);
// The segment meets the triangle: the contact point and the distance along the segment (both
// required). A segment lying in the plane (within 0.001) hits where it comes within 0.001
// (squared) of an edge, or at an end point inside the triangle; its distance output is then
// kJxNoCrossing.
bool intersectSegmentTriangle(const JxTriangle& triangle, const JxLineSegment& segment, JxVector3* point,
                              float* distance);
bool isHitTriangleLine(const JxTriangle& triangle, const JxLine& line);
bool isHitTriangleRay(const JxTriangle& triangle, const JxRay& ray);
bool isHitTriangleSegment(const JxTriangle& triangle, const JxLineSegment& segment);

// Separating-axis test of the triangle against the box (nine edge-axis cross products, the
// box's axes, the triangle's plane); touching counts.
bool isHitTriangleAABB(const JxTriangle& triangle, const JxAABB& box);
// The same against an oriented box, the triangle carried into its box space.
bool isHitTriangleOBB(const JxTriangle& triangle, const JxOBB& box);
// The two triangles meet (touching included, within the edge test's slack).
bool isHitTriangleTriangle(const JxTriangle& a, const JxTriangle& b);

// The vertical ray from o along (0, h, 0) (h in the record's fourth word) crosses the plane at
// t >= 0 in units of that vector: t, and the records (the crossing; the plane's normal faces the
// ray's origin, the ray's the other way; separation 0, travel t, hit 1).
bool castRayYPlane(const JxRayY& ray, const JxPlane& plane, float* t, JxContact* rayRecord, JxContact* planeRecord);
// The same against the triangle's plane, when the crossing lies inside the triangle seen from
// above. Only one winding passes this inside test, that of (0, 0, 0), (1, 0, 0), (0, 0, -1);
// the same triangle with two corners exchanged is not hit.
bool castRayYTriangle(const JxRayY& ray, const JxTriangle& triangle, float* t, JxContact* rayRecord,
                      JxContact* triangleRecord);
bool isHitRayYTriangle(const JxRayY& ray, const JxTriangle& triangle);
