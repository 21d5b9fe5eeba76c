// Casts of lines, rays, vertical rays and segments against a capsule (axis p0-p1, radius r), on
// the contract of cast_records.h. Each meets the capsule's infinite cylinder first, then the
// axial position s = (X - p0).a of the meeting point X (a the unit axis, L the axis length)
// decides: s <= 0 is the p0 end sphere, s >= L the p1 end sphere, otherwise the body. A capsule
// whose squared axis length is below kJxEpsilon is handed, with every output, to the sphere
// cast against (p0, r). A caster counts as parallel to the axis when 1 - |u.a| <= 0.001; such
// a caster can still cross the side of a long capsule before it reaches an end sphere, so its
// cylinder roots (formed from cross products with the axis, which keep their precision there)
// still decide, and only a caster within about 1e-5 of the axis's direction goes to the end
// spheres alone.
//
// On the body the caster's record carries the normal from X toward the axis, the capsule's the
// outward normal; the capsule's record carries as travel the axial position clamped to 0..L
// (the segment cast writes 0 or L for its end spheres). Directions are unit vectors, the
// vertical ray's dir +1 or -1.
//
// Where an end sphere that the cylinder leads to is missed, the result is false and the
// records that are written hold the caster's origin as point, a zero normal and hit 0.
#pragma once

#include "engine/collision/geometry/plane_cast.h"

// The entry parameter, negative when the entry lies behind `from`. A line parallel to the axis
// within r of it enters the end sphere it meets first along its direction.
bool castLineCapsule(const JxLine& line, const JxCapsule& capsule, float* distance, JxContact* lineRecord,
                     JxContact* capsuleRecord);
// From outside the entry ahead, from inside the exit. A ray parallel to the axis takes the end
// sphere it meets first, or from inside the one ahead; when that meeting lies behind the start
// the answer is false with both records written. A nearly parallel ray that crosses the side
// first gets that crossing.
bool castRayCapsule(const JxRay& ray, const JxCapsule& capsule, float* distance, JxContact* rayRecord,
                    JxContact* capsuleRecord);
bool castRayYCapsule(const JxRayY& ray, const JxCapsule& capsule, float* distance, JxContact* rayRecord,
                     JxContact* capsuleRecord);
// A segment starting inside the capsule gives the static contact (contactCapsuleSegment: the
// capsule's record, the distance of the segment's nearest point) with the segment's record at
// the same point, reversed normal, the same separation and travel 0. Otherwise the body is hit
// for an entry 0 <= U <= |p1 - p0|, an end sphere for 0 < t < |p1 - p0| (both ends strict); a
// missed end sphere still writes the distance (the sphere cast's parameter, 0 when that missed
// too) and both records with hit 0.
bool castSegmentCapsule(const JxLineSegment& segment, const JxCapsule& capsule, float* distance,
                        JxContact* segmentRecord, JxContact* capsuleRecord);

// Squared distance between the vertical line through the ray and the line (origin, unit
// direction); directions within 0.001 of parallel (1 - c^2) give the origin's horizontal
// distance from the vertical line.
float distSqRayYLine(const JxRayY& ray, const JxLine& line);
