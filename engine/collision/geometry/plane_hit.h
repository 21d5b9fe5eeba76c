// Boolean and cast tests of segments, rays and lines against planes and discs. A plane is
// n.x + d = 0 with a unit normal; a disc is the part of a plane strictly within a radius of a
// centre lying on it. Every output may be null unless a routine says otherwise; NaN or infinite
// inputs answer false and write no NaN. No state; any thread.
#pragma once

#include "engine/collision/geometry/distance_kernels.h"

// intersectSegmentPlane with the tolerance kJxEpsilon.
bool isHitSegmentPlane(const JxLineSegment& segment, const JxPlane& plane);
// The ray's crossing parameter -(n.o + d) / (n.u) is at least 0; false when |n.u| < 1e-5.
bool isHitRayPlane(const JxRay& ray, const JxPlane& plane);

// The ray crosses the plane at or ahead of its origin: the distance along the ray and the two
// records (the crossing point; the plane's normal faces the ray's origin, the ray's normal the
// other way; separation 0, travel the distance, hit 1). False when |n.u| < 1e-5 or the crossing
// lies behind the origin; nothing is written then.
bool castRayPlane(const JxRay& ray, const JxPlane& plane, float* distance, JxContact* rayRecord,
                  JxContact* planeRecord);

// Writes the signed distances n.p + d of the segment's end points and returns true when the
// segment touches or crosses the plane (a segment within 0.001 of parallel to it: when p0 lies
// within 0.001 of it). Otherwise false, with `position` the distance along the segment of the
// end point nearer the plane (0 for p0, also for a parallel segment; the length for p1) and
// `contact` holding that end point's foot on the plane, the plane normal turned toward the end
// point's side, the gap as separation, travel 0 and hit 0. `flag` is not read: the record is
// filled whenever it is given.
bool contactPlaneSegment(const JxPlane& plane, const JxLineSegment& segment, float* distance0,
                         float* distance1, JxContact* contact, float* position, bool flag);

// The line's, ray's or segment's crossing with the disc's plane lies strictly closer than the
// radius to the centre. Without a single crossing point (parallel, behind the ray's origin,
// beyond the segment, or lying in the plane) there is no hit.
bool isHitLineDisc(const JxLine& line, const JxPlane& plane, const JxVector3& centre, float radius);
bool isHitRayDisc(const JxRay& ray, const JxPlane& plane, const JxVector3& centre, float radius);
bool isHitSegmentDisc(const JxLineSegment& segment, const JxPlane& plane, const JxVector3& centre, float radius);
