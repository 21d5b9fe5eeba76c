// Casts of lines, rays and vertical rays against planes and the horizontal plane. The contract
// is the one in cast_records.h. The plane is n.x + d = 0 with a unit normal (not checked); the
// horizontal plane is the one value d of y + d = 0, normal +Y. The ray cast against a plane is
// castRayPlane (plane_hit.h) and the segment against the horizontal plane castSegmentPlaneXZ
// (plane_cast.h).
#pragma once

#include "engine/collision/geometry/plane_cast.h"

// Parallel when |n.dir| < 1e-5: false, yet distance 0 and both records are written (point
// `from`, hit 0). Otherwise true with t = -(n.from + d) / (n.dir), which may be negative (0 when
// the line starts within kJxEpsilon of the plane). The records carry the plane's own normal
// whatever side the line starts on: -n for the line, n for the plane (travel 0).
bool castLinePlane(const JxLine& line, const JxPlane& plane, float* distance, JxContact* lineRecord,
                   JxContact* planeRecord);

// False when |dir.y| < 0.001 or the crossing lies behind the start. The plane's normal faces
// the start's side (+Y when from.y + d >= 0), the ray's is its negation; both records carry t
// as travel.
bool castRayPlaneXZ(const JxRay& ray, float d, float* distance, JxContact* rayRecord, JxContact* planeRecord);
// The same for the vertical ray along (0, dir, 0); false when |dir| < 0.001.
bool castRayYPlaneXZ(const JxRayY& ray, float d, float* distance, JxContact* rayRecord, JxContact* planeRecord);

// Sweeps against planes. The mover's record holds the touching point, the normal into the
// plane, separation 0, the travelled length |motion| x f as travel and the result as hit; the
// plane's record the same point, the plane's normal on the mover's side and travel 0.

// A sphere already overlapping the plane (contactSpherePlane: r > |n.c + d|) gives the static
// contact's records and true, the distance not written. A motion within 1e-4 of parallel to
// the plane (|n.motion| < 1e-4) clears both records (all zero, hit 0) and answers false.
// Otherwise the fraction f at which the sphere reaches the plane from its side; the distance
// and both records are written whatever f is, and the result is 0 <= f <= 1 (a sphere moving
// away gets a negative f).
bool sweepSpherePlane(const JxSphere& sphere, const JxPlane& plane, const JxVector3& motion, float* distance,
                      JxContact* sphereRecord, JxContact* planeRecord);

// A box already straddling the plane (contactAABBPlane) gives its static records with distance
// 0. Otherwise the box's radius along the normal makes a sphere about its centre whose sweep
// gives the travelled length t; the records are those of the box's contact with the plane
// when moved along unit(motion) by t - 0.001, so just short of the touch, with the travel of
// the exact touch. When the sphere sweep misses the answer is false and the records keep the
// static contact's answer (hit 0).
bool sweepAABBPlane(const JxAABB& box, const JxPlane& plane, const JxVector3& motion, float* distance,
                    JxContact* boxRecord, JxContact* planeRecord);
// The same against the plane y + d = 0.
bool sweepAABBPlaneXZ(const JxAABB& box, float d, const JxVector3& motion, float* distance, JxContact* boxRecord,
                      JxContact* planeRecord);
