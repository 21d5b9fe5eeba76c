// Contacts against an infinite plane (n.x + d = 0, unit normal) and against the horizontal plane
// (y + d = 0, normal +Y, given by d alone): points, lines, rays, segments, spheres, capsules,
// axis-aligned and oriented boxes.
//
// The rules of every contact routine hold (sphere_contacts.h): the records follow the shapes'
// order, every output may be null unless a routine says "required", travel is 0 unless said
// otherwise and the fourth words of points and normals are 0. Planes are two-sided: the side a
// shape lies on decides the sign of the normal; s(x) = n.x + d is the signed distance.
//
// A NaN or infinite coordinate answers false and writes nothing (the required signed-distance
// outputs of contactPlaneSegment included). No state; any thread.
#pragma once

#include "engine/collision/geometry/distance_kernels.h"

// Distances, parallel directions and lying on the plane are decided with this tolerance.
inline constexpr float kJxPlaneContactTolerance = 0.001f;

// [SECTION] Points, lines, rays and segments

// Hit when |s(point)| < 0.001. The record: the point's foot on the plane, the normal n when
// the point lies above (s > 0) and -n otherwise, separation |s|.
bool contactPlanePoint(const JxPlane& plane, const JxVector3& point, JxContact* planeRecord);
// The same against the horizontal plane y + d = 0.
bool contactPlaneXZPoint(float d, const JxVector3& point, JxContact* planeRecord);

// A line that is not parallel to the plane crosses it: hit at the crossing (behind the origin
// too), `t` its parameter. A parallel line counts as a hit at its origin (t 0, separation 0)
// unless it lies more than 0.001 above the plane; then the record holds the origin's foot and
// its height. The record's normal is the plane's n whatever the side, its travel t and its
// hit byte 0 even when the routine answers true.
bool contactLinePlane(const JxLine& line, const JxPlane& plane, float* t, JxContact* lineRecord);
// The same for a ray: a crossing behind the origin is no hit (t 0, the origin's foot and
// height); a parallel ray is a hit only when it lies within 0.001 of the plane.
bool contactRayPlane(const JxRay& ray, const JxPlane& plane, float* t, JxContact* rayRecord);

// The segment against the plane. s0 and s1 (required) receive s(p0) and s(p1); `distance` the
// distance from p0 along the segment of the record's point.
// - A segment parallel to the plane (|n.u| < 0.001) is a hit when p0 lies within 0.001 of it
//   (point p0, normal n, separation 0); otherwise the foot of p0 facing p0's side, no hit.
// - With `crossing` clear, a segment whose ends lie strictly on both sides is answered from
//   its end nearer the plane (the end below on a tie): the foot of that end, the normal toward
//   the side where the segment's longer part lies, separation minus that end's distance, hit.
// - Otherwise a segment reaching the plane is a hit at its crossing point (normal n,
//   separation min(s0, s1)); one that stops short is answered from its nearer end, no hit.
bool contactPlaneSegment(const JxPlane& plane, const JxLineSegment& segment, float* s0, float* s1,
                         JxContact* record, float* distance, bool crossing);
// The segment against the horizontal plane, always with the nearer-end answer to a crossing.
// The parallel test is on the height change (|p1.y - p0.y| < 0.001), and a parallel segment
// away from the plane gets the normal +Y whatever its side.
bool contactSegmentPlaneXZ(const JxLineSegment& segment, float d, float* distance, JxContact* record);

// [SECTION] Spheres and capsules

// Hit when r > |s(centre)| (a sphere exactly touching is no hit). The sphere's record: its
// point nearest the plane (on the centre's side; a centre on the plane counts as below), the
// normal toward the plane; the plane's record: the centre's foot, the opposite normal. Both
// get separation |s| - r. The horizontal plane's form is contactSpherePlaneXZ (plane_cast.h).
bool contactSpherePlane(const JxSphere& sphere, const JxPlane& plane, JxContact* sphereRecord,
                        JxContact* planeRecord);
// The capsule's axis against the plane with the nearer-end answer to a crossing: hit when the
// axis reaches the plane or the radius exceeds the axis's distance h from it; separation
// h - r. The capsule's record: its point deepest toward the plane, the normal toward the
// plane; the plane's record: the axis point's foot and the opposite normal. A capsule whose
// squared axis length is below kJxEpsilon is the sphere (p0, r).
bool contactCapsulePlane(const JxCapsule& capsule, const JxPlane& plane, JxContact* capsuleRecord,
                         JxContact* planeRecord);

// [SECTION] Boxes

// The box's top corner P (largest s) and bottom corner Q (smallest) decide:
// - a box straddling the plane (s(P) > 0 > s(Q)) is pushed out toward the side of its larger
//   part: from P (box normal +n, separation -s(P)) when the top corner is the nearer, from Q
//   (box normal -n, separation s(Q)) otherwise, ties included; hit;
// - a box wholly above (s(P) > 0, touching with s(Q) = 0 included) is answered from Q, no hit;
// - a box wholly below or touching from below is answered from P, no hit.
// The box's record holds the corner, the plane's record the corner's foot, opposite normals
// and the same separation. `skipStraddle` answers a straddling box by the above/below rules,
// without a hit; every caller passes false.
bool contactAABBPlane(const JxAABB& box, const JxPlane& plane, JxContact* boxRecord, JxContact* planeRecord,
                      bool skipStraddle = false);
// The same against the horizontal plane; both corners keep the box's minimum x and z.
bool contactAABBPlaneXZ(const JxAABB& box, float d, JxContact* boxRecord, JxContact* planeRecord);
// The same for an oriented box: the normal is carried into the box's frame by the inverse of
// its placement (the identity when the determinant is exactly 0) and the corners are chosen
// there (+e where the carried direction is positive, -e where it is zero or negative), then
// carried back. A non-finite placement or extent answers false and writes nothing.
bool contactOBBPlane(const JxOBB& box, const JxPlane& plane, JxContact* boxRecord, JxContact* planeRecord);
bool contactOBBPlaneXZ(const JxOBB& box, float d, JxContact* boxRecord, JxContact* planeRecord);
