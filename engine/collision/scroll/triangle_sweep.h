// Sweeps of a sphere or a capsule along a motion against one static-collision triangle, with
// the front-face, short-motion and edge rules of static collision. The casts of the collision
// system call them for every triangle a query reaches.
//
// The contact record is the caller's; it is written partly also when the answer is false, and
// read only on true. Its travel is the length travelled along the motion (0 for a contact at
// the start). The three edge flags say which edges (v0-v1, v1-v2, v2-v0) may be hit; an edge
// whose flag is clear is a seam with a neighbouring face (see sweepSphereTriangleEdges).
#pragma once

#include <cstdint>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/geometry/plane_cast.h"

class rCollision;

// The sphere moving by `motion` against the front of the triangle with unit normal `normal`.
// False when the centre lies more than the radius behind the plane, or (for a motion of
// squared length 0.001 or more) when the motion leaves the front face. A shorter motion takes
// the static contact. On true `edgeContact` says the contact normal is not exactly the
// reversed face normal (an edge or corner contact).
bool sweepSphereTriangleFront(const JxSphere& sphere, const JxVector3& motion, const JxTriangle& triangle,
                              const JxVector3& normal, bool* edgeContact, JxContact& contact, bool edge01,
                              bool edge12, bool edge20);

// The capsule moving by `motion` against the triangle. A capsule already touching it answers
// its static contact with travel 0 (written to `travel` when given). Otherwise a motion that
// leaves the front face or is shorter than sqrt(kJxEpsilon) misses, as does a capsule whose
// first touch lies beyond `largestTravel` (a fraction of the motion); the sphere of the
// capsule that touches first is then swept with the edge rules. `faceContact` is set on a
// moving hit when the contact normal is exactly the reversed face normal.
bool sweepCapsuleTriangle(const JxCapsule& capsule, const JxTriangle& triangle, const JxVector3& normal,
                          const JxVector3& motion, float largestTravel, float* travel, JxContact& contact,
                          bool* faceContact, bool edge01, bool edge12, bool edge20);

// Which triangle of a static part's item-map entry the sphere met, and where.
struct ScrEntryHit {
    uint32_t triangle = 0;      // index into the resource's triangle records
    bool second = false;        // the entry's second triangle
    JxTriangle vertices = {};   // that triangle's vertices
    float planeDistance = 0.0f; // signed distance of the start centre from the entry's plane
    bool edge = false;          // the contact lies on an edge or corner
};

// The sphere (centre moved by `offset`) moving by `motion` against item-map entry `entry`
// (relative to the part's first) of part `part`: the entry's plane from its first triangle,
// the triangle from the corner bytes (region 1 of the first triangle's corners is the second
// triangle), the edges by their edge bytes. A static sphere (squared motion below 0.001)
// takes the static contact, a moving one the plane sweep with the edge capsule of a
// collidable edge, or the plane touch within sqrt(0.001) of a seam.
bool sweepSphereSbcEntry(const rCollision& resource, uint32_t part, uint32_t entry, const JxVector3& offset,
                         const JxVector3& motion, const JxSphere& sphere, JxContact& contact, ScrEntryHit& hit);
