// Sweeps of a sphere against the faces of scroll collision: triangles whose edges may be seams
// with a neighbouring face, planar quads and horizontal rectangles. Each sweeps against the
// face's plane first, classifies where the plane touch lies against the outline and then casts
// the centre's path against the capsule of the nearest edge or the sphere of the nearest corner.
// Only the moving sphere's record is filled (it must be given); no distance is written: the
// record's travel is the length travelled along the motion.
#pragma once

#include "engine/collision/geometry/plane_cast.h"
#include "engine/collision/geometry/scroll_face_contacts.h"

// The triangle with its unit face normal `normal` and one flag per edge (p0-p1, p1-p2, p2-p0):
// a set flag makes that edge collide, a clear one marks a seam. A plane touch inside the
// outline is the hit (the plane sweep's record). A sphere already overlapping the triangle
// answers true (the triangle's static contact when it already crossed the plane). Beyond a
// seam the plane touch counts only within sqrt(0.001) of the seam, the record keeping the plane
// sweep's values; beyond a colliding edge the edge's capsule is cast along the path and the
// record's point moved onto the edge, whatever the result. Beyond a corner the edge there
// nearer the plane touch is taken; a sphere already crossing the plane tries the other
// colliding edges too and keeps the earliest touch. A motion shorter than sqrt(kJxEpsilon) gives the static
// contact.
bool sweepSphereTriangleEdges(const JxSphere& sphere, const JxTriangle& triangle, const JxVector3& normal,
                              const JxVector3& motion, JxContact& record, bool edge01, bool edge12, bool edge20);

// The quad: with `oneSided` set, a sphere moving out of the face's front (n.motion > 0) misses
// at once. The region code of the plane touch (scroll_face_contacts.h) goes to `region`; 0 is
// the plane sweep's hit, an edge or corner code the feature's capsule or sphere. A centre
// already within r of that feature answers true with the record's point at the centre and the
// normal toward the feature; otherwise the path is cast and on a hit the record's point lies on
// the feature. A sphere already crossing the plane beside the outline tries every edge and
// takes the earliest touch: along a path that also leaves or nears the plane, the feature its
// region names at rest need not be the first one met.
bool sweepSphereQuad(const JxSphere& sphere, const ScrQuad& quad, const JxVector3& motion, JxContact& record,
                     int& region, bool oneSided);
// The same for the rectangle at its height (the one-sided test against +Y).
bool sweepSphereRectXZ(const JxSphere& sphere, const ScrRectXZ& rect, const JxVector3& motion, JxContact& record,
                       int& region, bool oneSided);
