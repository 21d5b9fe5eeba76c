// Overlap tests: does a pair of primitives touch or overlap? Each is a free function of the two
// records returning a boolean, with no outputs and no state.
//
// When two primitives touch:
// - Zero-thickness pairs (points, lines, rays, segments) touch when their squared distance is
//   strictly below a threshold; the shapes pass kJxEpsilon where the test takes one.
// - A pair with a radius touches when the squared distance of the cores is at most the squared
//   radius (or the squared sum of the radii): equality counts.
// - A capsule whose squared axis length is below kJxEpsilon is the sphere at its p0; the
//   triangle tests use 0.001 instead, as the capsule's degeneracy bound and as the slack of the
//   distance test.
// Every parallel tolerance passed to a distance kernel is kJxParallelTolerance (0.001).
//
// Oriented-box tests work in box space: the other shape is carried through the frame's full
// inverse (the identity for a singular frame), a radius is multiplied by the largest row length
// of that inverse, and the box is the axis-aligned box from -extent to +extent.
//
// The box tests of box_hit.h (segment, ray, sphere and capsule against an axis-aligned box,
// oriented against axis-aligned box) and the plane tests of plane_tests.h complete the set.
//
// A NaN input answers false. Any thread.
#pragma once

#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/distance_kernels.h"

// [SECTION] Points, lines, rays and segments against each other

bool isHitLinePoint(const JxLine& line, const JxVector3& point, float threshold);
bool isHitLineLine(const JxLine& a, const JxLine& b, float threshold);
bool isHitLineRay(const JxLine& line, const JxRay& ray, float threshold);
bool isHitLineSegment(const JxLine& line, const JxLineSegment& segment, float threshold);
bool isHitRayPoint(const JxRay& ray, const JxVector3& point, float threshold);
bool isHitRayLine(const JxRay& ray, const JxLine& line, float threshold);
bool isHitRayRay(const JxRay& a, const JxRay& b, float threshold);
bool isHitRaySegment(const JxRay& ray, const JxLineSegment& segment, float threshold);
bool isHitSegmentPoint(const JxLineSegment& segment, const JxVector3& point, float threshold);
bool isHitSegmentLine(const JxLineSegment& segment, const JxLine& line, float threshold);
// Threshold kJxEpsilon: the test takes none.
bool isHitSegmentRay(const JxLineSegment& segment, const JxRay& ray);
bool isHitSegmentSegment(const JxLineSegment& a, const JxLineSegment& b, float threshold);

// [SECTION] Spheres and capsules

bool isHitSpherePoint(const JxSphere& sphere, const JxVector3& point);
bool isHitSphereLine(const JxSphere& sphere, const JxLine& line);
bool isHitSphereRay(const JxSphere& sphere, const JxRay& ray);
bool isHitSphereSegment(const JxSphere& sphere, const JxLineSegment& segment);
bool isHitSphereSphere(const JxSphere& a, const JxSphere& b);
bool isHitCapsulePoint(const JxCapsule& capsule, const JxVector3& point);
bool isHitCapsuleLine(const JxCapsule& capsule, const JxLine& line);
bool isHitCapsuleRay(const JxCapsule& capsule, const JxRay& ray);
bool isHitCapsuleSegment(const JxCapsule& capsule, const JxLineSegment& segment);
bool isHitCapsuleSphere(const JxCapsule& capsule, const JxSphere& sphere);
bool isHitCapsuleCapsule(const JxCapsule& a, const JxCapsule& b);
// The squared distance from the centre (or the axis) to the triangle minus r^2 is at most
// 0.001.
bool isHitTriangleSphere(const JxTriangle& triangle, const JxSphere& sphere);
bool isHitTriangleCapsule(const JxTriangle& triangle, const JxCapsule& capsule);

// [SECTION] Planes

// Misses only when parallel to the plane (|n.dir| < 1e-5) and off it by more than kJxEpsilon.
bool isHitLinePlane(const JxLine& line, const JxPlane& plane);
// The vertical ray (direction (0, dir, 0)) reaches the plane at or ahead of its origin.
bool isHitRayYPlane(const JxRayY& ray, const JxPlane& plane);
// |n.centre + d| is at most the box's reach along n.
bool isHitAABBPlane(const JxAABB& box, const JxPlane& plane);
// The same with the frame's rows as they are (a scaled axis scales its term).
bool isHitOBBPlane(const JxOBB& box, const JxPlane& plane);
// Signed on purpose: a capsule wholly behind the plane (opposite the normal) hits it; a
// degenerate capsule compares its absolute distance with the radius.
bool isHitCapsulePlane(const JxCapsule& capsule, const JxPlane& plane);

// [SECTION] Boxes

// The line meets the box (the slab test, its entry parameter dropped).
bool isHitAABBLine(const JxAABB& box, const JxLine& line);
bool isHitSphereOBB(const JxSphere& sphere, const JxOBB& box);
bool isHitOBBSphere(const JxOBB& box, const JxSphere& sphere);
// A capsule degenerate in world space is tested as its sphere.
bool isHitCapsuleOBB(const JxCapsule& capsule, const JxOBB& box);
// The degeneracy is judged on the end points carried into box space.
bool isHitOBBCapsule(const JxOBB& box, const JxCapsule& capsule);
bool isHitOBBLine(const JxOBB& box, const JxLine& line);
bool isHitOBBRay(const JxOBB& box, const JxRay& ray);
// Separating-axis test; touching counts as overlapping.
bool isHitOBBOBB(const JxOBB& a, const JxOBB& b);
// The axis-aligned box as an oriented box with unit axes; an empty box (a minimum above its
// maximum) touches nothing. isHitOBBAABB (box_hit.h) is the same test with the arguments swapped.
bool isHitAABBOBB(const JxAABB& box, const JxOBB& obb);
