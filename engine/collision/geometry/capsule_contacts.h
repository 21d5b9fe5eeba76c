// Contacts of a capsule (the segment p0-p1 widened by its radius) against a point, an infinite
// line, a ray, a segment, a sphere and another capsule.
//
// The rules of every contact routine hold (sphere_contacts.h). The closest points of the axis
// and the other shape come from the distance kernels (parallel tolerance 0.001); the capsule's
// record steps out from its axis point by the radius toward the other shape. Where the two
// closest points lie within sqrt(0.001) of each other their direction is not used: the
// capsule's reference direction stands in, the X axis (the Y axis when the axis is within
// 0.999 of X) with its component along the axis removed, normalised. A capsule whose squared
// axis length is below kJxEpsilon answers exactly as the sphere (p0, r) does.
//
// Touching (separation 0) counts as a hit everywhere. A NaN or infinite coordinate or radius
// answers false and writes nothing. No state; any thread.
#pragma once

#include "engine/collision/geometry/distance_kernels.h"

// Closest points nearer than this (squared) have no usable direction between them.
inline constexpr float kJxCapsuleContactDegenerate = 0.001f;

// Hit when the point lies within r of the axis. All five fields of the record.
bool contactCapsulePoint(const JxCapsule& capsule, const JxVector3& point, JxContact* capsuleRecord);
// The line's point nearest the axis; `t` receives its line parameter. Only the point, normal
// and separation are written: the caller's travel and hit stay.
bool contactCapsuleLine(const JxCapsule& capsule, const JxLine& line, JxContact* capsuleRecord, float* t);
// The same against a ray (its parameter not below 0).
bool contactCapsuleRay(const JxCapsule& capsule, const JxRay& ray, JxContact* capsuleRecord, float* t);
// The segment's point nearest the axis; `distance` receives its distance from the segment's p0.
// All five fields of the record.
bool contactCapsuleSegment(const JxCapsule& capsule, const JxLineSegment& segment, JxContact* capsuleRecord,
                           float* distance);
// Both records. A centre within sqrt(0.001) of the axis takes the offset's part across the axis
// as the direction (zero when the centre lies on the axis itself: both normals are then the
// zero vector, the capsule's point its axis point and the sphere's its centre).
bool contactCapsuleSphere(const JxCapsule& capsule, const JxSphere& sphere, JxContact* capsuleRecord,
                          JxContact* sphereRecord);
// Both records; axes meeting within sqrt(0.001) take A's reference direction. A degenerate
// capsule is its sphere, with each record still describing its own shape.
bool contactCapsuleCapsule(const JxCapsule& a, const JxCapsule& b, JxContact* recordA, JxContact* recordB);
