// Triangle contacts with infinite lines, rays, line segments and capsules. Records follow the
// contact convention (sphere_contacts.h): the point on the record's own shape, the normal, the
// separation, travel 0 and the hit byte; every output pointer may be null.
//
// The triangle's plane is n = (p1 - p0) x (p2 - p0), normalised when at least kJxEpsilon long
// (a triangle without area keeps its short normal), and d = -n.p0. Region codes of a point are
// those of triangleOutcode: 0 inside, 1, 2, 4 beyond the edges p0-p1, p2-p0, p1-p2, and 3, 5, 6
// nearest the corners p0, p1, p2. Distances along lines, rays and segments are measured from
// their origin or p0. No state; any thread; no allocation.
#pragma once

#include "engine/collision/geometry/distance_kernels.h"

// The line against the triangle; true when it crosses the triangle's inside.
// - A line parallel to the plane: distance 0 and the point contact of its origin.
// - A crossing inside: the way out over the nearest edge (the record's point on that edge, the
//   normal from the crossing point toward it in the plane, separation minus that distance, hit).
// - A crossing beyond an edge or a corner: the record's point is the line's point nearest that
//   feature, the normal from it toward the feature, separation their distance, no hit.
// `distance` receives the line parameter of the plane crossing.
bool contactTriangleLine(const JxTriangle& triangle, const JxLine& line, JxContact* triangleRecord,
                         float* distance);
// The same for a ray; a crossing behind the origin counts as none (point contact of the
// origin). Inside, when the crossing lies nearer the origin along the ray than to the nearest
// edge, the record is the crossing point with the ray's direction as normal and separation
// minus the ray parameter.
bool contactTriangleRay(const JxTriangle& triangle, const JxRay& ray, JxContact* triangleRecord,
                        float* distance);
// The segment against the triangle; true when it touches or crosses it. A segment lying in the
// plane (|n.u| < 0.001, an end within 0.001) goes to contactTriangleSegmentCoplanar, one crossing
// the triangle to closestTriangleSegment. Apart, over the face the record is the plane contact
// of the segment; beyond an edge or corner it is the edge's point nearest the segment, the
// normal toward the segment, their distance, no hit; `distance` is along the segment.
bool contactTriangleSegment(const JxTriangle& triangle, const JxLineSegment& segment,
                            JxContact* triangleRecord, float* distance);
// The capsule against the triangle: the axis as a segment (an axis shorter than 0.001 squared
// makes the capsule the sphere at p0), separation that distance minus the radius; a hit only
// when it is strictly below 0 (a surface exactly touching is no hit). The capsule's record holds
// its own surface point, the mirrored normal and the same separation.
bool contactTriangleCapsule(const JxTriangle& triangle, const JxCapsule& capsule,
                            JxContact* triangleRecord, JxContact* capsuleRecord);
// The segment known to cross the triangle (isHitTriangleSegment): `normal` is the triangle's
// plane normal, s0 and s1 the signed heights of the segment's ends (not read). The crossing
// point's shortest way out decides the record: over the nearest edge, past an end point's
// feature, or the plane contact of the segment, whichever is shortest (separation minus its
// length, hit, true). A crossing that lies just outside the triangle (within the crossing test's
// slack) is answered from the feature of its region: a touch (hit, true) when within 0.001
// squared, else the distance (no hit, false). With `edgeTouch` set, a crossing exactly on the
// nearest edge is a touch whose normal points out over that edge in the plane.
bool closestTriangleSegment(const JxTriangle& triangle, const JxLineSegment& segment,
                            const JxVector3& normal, float s0, float s1, JxContact* triangleRecord,
                            float* distance, bool edgeTouch);
