// Sweeps of a sphere against another sphere and against a capsule, on the contract of
// cast_records.h: the distance is the length travelled along the motion before the first touch,
// the mover's record holds the touching point, the normal toward the other shape, separation 0
// and that length as travel.
#pragma once

#include "engine/collision/geometry/plane_cast.h"

// Spheres already touching (isHitSphereSphere) or a motion whose squared length is below
// kJxEpsilon: the static contact (contactSphereSphere) and its result, distance 0. Otherwise the
// centre's ray along unit(motion) is cast against the sphere of both radii about the other
// centre; a miss answers false with nothing written. The result is |motion|^2 > t^2 (a touch
// exactly at the end of the motion does not count); the distance t and both records are written
// whatever it is. The other's record keeps the cast's outward normal and travel 0, its point
// moved onto the touching point.
bool sweepSphereSphere(const JxSphere& sphere, const JxSphere& other, const JxVector3& motion, float* distance,
                       JxContact* sphereRecord, JxContact* otherRecord);

// A motion whose squared length is below 0.001 is not searched: the static contact
// (contactCapsuleSphere) with distance 0. A capsule whose squared axis length is below
// kJxEpsilon is the sphere (p0, r) for sweepSphereSphere. Spheres already overlapping the
// capsule give the static contact with distance 0 and both hit bytes 1, result true. Otherwise
// the segment from the centre along the motion is cast against the capsule grown by the
// sphere's radius; a miss, or a touch beyond the motion, answers false (the records keep what
// that cast wrote). On a hit both records hold the touching point; the capsule's travel is its
// axial position clamped to the axis.
bool sweepSphereCapsule(const JxSphere& sphere, const JxCapsule& capsule, const JxVector3& motion, float* distance,
                        JxContact* sphereRecord, JxContact* capsuleRecord);
