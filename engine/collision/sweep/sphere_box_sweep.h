// Sweeps of a sphere against an axis-aligned box, an oriented box and a triangle, on the contract
// of cast_records.h: the distance is the length travelled along the motion before the first
// touch; the sphere's record holds the touching point on the other shape, the normal from the
// sphere into it, separation 0 and that length as travel.
#pragma once

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/plane_cast.h"

// A motion whose squared length is below 0.001 is not searched: the static contact
// (contactSphereAABB) with distance 0. A sphere already touching the box gives that contact's
// records, distance 0, true. Otherwise the centre's path is cast against the box grown by the
// radius and the hit refined by the real box's region of the grown face point: a face region
// is that face, an edge region the capsule of radius r about that edge, a corner region the
// earliest of the capsules of the three edges that meet there (a path can enter the corner's
// sphere across an edge's zone, where that edge's capsule reaches out farther). A touch exactly at the motion's end counts. When the ray's start, 2r behind the
// centre, already lies in the grown box, the face slabs and the twelve edge capsules are tried
// from the centre itself. On a hit the box's record carries the touching point, the box's
// outward normal there and travel 0; a miss writes nothing.
bool sweepSphereAABB(const JxSphere& sphere, const JxAABB& box, const JxVector3& motion, float* distance,
                     JxContact* sphereRecord, JxContact* boxRecord);
// The axis-aligned sweep in the box's own space (the frame's full inverse, the identity when its
// determinant is exactly 0): the radius grows by the largest row length of the inverse, the
// records are carried back (points by the frame, normals by its 3x3 part, renormalised), the
// distance stays the box-space length (the world's for a rigid frame). A motion whose squared
// length is below 0.001 gives the static contact (contactOBBSphere), distance 0.
bool sweepSphereOBB(const JxSphere& sphere, const JxOBB& box, const JxVector3& motion, float* distance,
                    JxContact* sphereRecord, JxContact* boxRecord);
// The box-space part of sweepSphereOBB for a motion at least 0.001 long (squared), on the box's
// space formed by the caller (a caller sweeping several times against one box inverts its frame
// once): the same answer and records.
bool sweepSphereOBBInSpace(const JxSphere& sphere, const JxObbSpace& space, const JxVector3& motion,
                           float* distance, JxContact* sphereRecord, JxContact* boxRecord);
// The sphere swept against the triangle's plane; a plane touch inside the triangle is the hit
// (for a sphere already crossing the plane, the triangle's static contact, distance 0). A touch
// beside it falls to the capsule of radius r about the edge its region names (beyond a corner,
// the earlier of the two edges meeting there; for a sphere already crossing the plane, the
// earliest of all three), cast along the centre's path: both records are
// then written whatever the result, with the touching point on the edge, the travel, and the
// result as hit. A sphere whose radius exceeds the plane travel and which already touches the
// triangle gets the static contact. The triangle's record carries the reversed normal.
bool sweepSphereTriangle(const JxSphere& sphere, const JxTriangle& triangle, const JxVector3& motion,
                         float* distance, JxContact* sphereRecord, JxContact* triangleRecord);
