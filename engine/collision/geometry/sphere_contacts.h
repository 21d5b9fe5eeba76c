// Contacts of a sphere against a point, a sphere, a segment, an infinite line and a ray.
//
// Every contact routine of the collision code follows the same rules: the two shapes' records
// come first, then one contact record per shape (the first for the first shape) or one record
// and a parameter; every output may be null, and the result does not depend on which are
// given. A record describes shapes at rest: the point of its shape nearest to (or deepest
// into) the other shape, the unit normal from its shape toward the other, the separation of
// the surfaces (positive apart, 0 touching, negative by the overlap depth), travel 0 and the
// hit byte, which equals the result. When both records are written they carry the same
// separation and opposite normals. Fourth words of points and normals are written as 0.
//
// A NaN or infinite coordinate or radius answers false and writes no record (the parameter
// outputs still receive the distance kernel's value, never a NaN). No state; any thread.
#pragma once

#include "engine/collision/geometry/distance_kernels.h"

// Centres closer than this (squared) have no direction between them: the X axis stands in.
inline constexpr float kJxSphereContactDegenerate = 0.001f;

// Hit when r^2 >= the point's squared distance from the centre. The record: the sphere's point
// toward the point, that direction, separation distance - r. A point within the degenerate
// distance of the centre takes the normal (1, 0, 0) and distance 0 (separation -r).
bool contactSpherePoint(const JxSphere& sphere, const JxVector3& point, JxContact* sphereRecord);
// Hit when (rA + rB)^2 >= the centres' squared distance (touching counts). Centres within the
// degenerate distance take the normal (1, 0, 0) and distance 0, so the separation is
// -(rA + rB).
bool contactSphereSphere(const JxSphere& a, const JxSphere& b, JxContact* recordA, JxContact* recordB);
// The segment's point nearest the centre; `distance` receives its distance from p0 along the
// segment (0 .. length). Hit when that point lies within r of the centre. Only the point,
// normal and separation of the record are written: the caller's travel and hit stay.
bool contactSphereSegment(const JxSphere& sphere, const JxLineSegment& segment, JxContact* sphereRecord,
                          float* distance);
// The same against an infinite line; `t` receives the nearest point's line parameter.
bool contactSphereLine(const JxSphere& sphere, const JxLine& line, JxContact* sphereRecord, float* t);
// The same against a ray (the parameter raised to 0).
bool contactSphereRay(const JxSphere& sphere, const JxRay& ray, JxContact* sphereRecord, float* t);
