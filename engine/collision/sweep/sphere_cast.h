// Casts of lines, rays, vertical rays and segments against a sphere (centre x, y, z, radius r),
// on the contract of cast_records.h. Line and ray directions are unit vectors here, the vertical
// ray's dir is +1 or -1. A line passing within sqrt(1e-4) of grazing depth (r^2 - D <= 1e-4, D
// the centre's squared distance from the line) touches at the foot of the centre. The sphere's
// normal at the meeting point P is unit(P - centre), left as it is when shorter than kJxEpsilon.
#pragma once

#include "engine/collision/geometry/plane_cast.h"

// True when the line meets the sphere: the entry point, whose parameter (the distance) is
// negative when the entry lies behind `from`.
bool castLineSphere(const JxLine& line, const JxSphere& sphere, float* distance, JxContact* lineRecord,
                    JxContact* sphereRecord);
// True when the ray meets the sphere ahead of its start or starts inside it (on the surface
// counts). From outside it reports the entry, from inside (or with the centre's foot behind
// the start) the exit; the ray's normal points back into the sphere.
bool castRaySphere(const JxRay& ray, const JxSphere& sphere, float* distance, JxContact* rayRecord,
                   JxContact* sphereRecord);
bool castRayYSphere(const JxRayY& ray, const JxSphere& sphere, float* distance, JxContact* rayRecord,
                    JxContact* sphereRecord);
// The line through the ray meets the sphere: the exit point when `exitSide` is set, else the
// entry (the foot of the centre when grazing), with no rejection behind the start. The first
// record carries the sphere's outward normal and the parameter as travel, the second the
// inward normal and travel 0.
bool castRaySphereSide(const JxRay& ray, const JxSphere& sphere, bool exitSide, float* distance,
                       JxContact* firstRecord, JxContact* secondRecord);
bool castRayYSphereSide(const JxRayY& ray, const JxSphere& sphere, bool exitSide, float* distance,
                        JxContact* firstRecord, JxContact* secondRecord);
// True when the segment meets the sphere; the distance is measured from p0 and both records
// carry it as travel.
// - Both ends inside: the hit lies at p1, distance |p1 - p0|, separation |p1 - centre| - r, the
//   segment's normal its own direction and the sphere's the reverse.
// - Only p0 inside: the exit point, found by casting back from p1.
// - A segment shorter than kJxEpsilon is its point p0: the static contact of p0 (the sphere's
//   record from contactSpherePoint, the segment's at the same point with the reverse normal and
//   the same separation), travel and distance 0; false, nothing written, when p0 lies outside.
bool castSegmentSphere(const JxLineSegment& segment, const JxSphere& sphere, float* distance,
                       JxContact* segmentRecord, JxContact* sphereRecord);
