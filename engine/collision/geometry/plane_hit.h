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

// Disc tests. A disc is the part of a plane strictly within a radius of a centre lying on it
// (the rim itself is missed). Each crosses the caster with the disc's plane through
// intersectLinePlane, intersectRayPlane or intersectSegmentPlane and takes the crossing point
// from + dir x t (a segment: p0 + unit(p1 - p0) x distance). Neither the plane normal's unit
// length nor a positive radius is checked: other input gives what the formulas give (a negative
// radius acts as its magnitude). A line lying in the plane gets t = kJxNoCrossing and misses.
//
// The intersect forms always write the parameter and the crossing point (outputs may be null
// here all the same); a caster parallel to the plane leaves the parameter kJxNoCrossing and its
// point far away, a crossing behind the ray's start keeps its negative parameter.
bool intersectLineDisc(const JxLine& line, const JxPlane& plane, const JxVector3& centre, float radius, float* t,
                       JxVector3* point);
bool intersectRayDisc(const JxRay& ray, const JxPlane& plane, const JxVector3& centre, float radius, float* t,
                      JxVector3* point);
// The segment's crossing must lie within 0 <= distance and distance^2 <= |p1 - p0|^2 + tolerance.
bool intersectSegmentDisc(const JxLineSegment& segment, const JxPlane& plane, const JxVector3& centre,
                          float radius, float* distance, JxVector3* point, float tolerance);
bool isHitLineDisc(const JxLine& line, const JxPlane& plane, const JxVector3& centre, float radius);
bool isHitRayDisc(const JxRay& ray, const JxPlane& plane, const JxVector3& centre, float radius);
// intersectSegmentDisc with the tolerance kJxEpsilon; `point` receives the crossing point.
bool isHitSegmentDisc(const JxLineSegment& segment, const JxPlane& plane, const JxVector3& centre, float radius,
                      JxVector3* point = nullptr);
