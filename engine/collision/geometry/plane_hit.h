// Boolean and cast tests of segments, rays and lines against planes and discs. A plane is
// n.x + d = 0 with a unit normal; a disc is the part of a plane strictly within a radius of a
// centre lying on it. Every output may be null unless a routine says otherwise; NaN or infinite
// inputs answer false and write no NaN. No state; any thread.
#pragma once

#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/plane_contacts.h"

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

// The line's, ray's or segment's crossing with the disc's plane lies strictly closer than the
// radius to the centre. Without a single crossing point (parallel, behind the ray's origin,
// beyond the segment, or lying in the plane) there is no hit.
bool isHitLineDisc(const JxLine& line, const JxPlane& plane, const JxVector3& centre, float radius);
bool isHitRayDisc(const JxRay& ray, const JxPlane& plane, const JxVector3& centre, float radius);
bool isHitSegmentDisc(const JxLineSegment& segment, const JxPlane& plane, const JxVector3& centre, float radius);
