// Contact of a solid cylinder (flat end discs) against a point.
//
// The cylinder is a JxCylinder: the centres p0 and p1 of its end faces and its radius; it is
// every point within the radius of the axis segment whose projection lies between the two end
// planes. The record follows the contact rules of the collision code (point on the cylinder,
// unit normal toward the other shape, separation positive apart and negative by the depth,
// travel 0, hit equal to the result), except that every caller passes one and it is always
// written (a null record is skipped, the result unchanged).
// No state; any thread.
#pragma once

#include "engine/collision/geometry/distance_kernels.h"

// Within this distance below the p1 end a point is answered by the end face, not the side.
inline constexpr float kJxCylinderEndBand = 0.001f;

// The cylinder's point nearest the point and how far apart they are.
// - The point projects onto the axis at or before p0, or within kJxCylinderEndBand of p1 or
//   beyond: the end face's answer (its foot on the end disc, or the rim point toward it when it
//   lies outside the radius); normal from that point toward the point, separation their
//   distance, hit 0, false. So a point just inside the p1 end, within the band, is answered
//   false with a positive separation equal to its depth below that end.
// - Otherwise, outside the side wall: the side point toward it, the direction from the axis,
//   separation distance - radius, hit 0, false.
// - Inside: the nearer of the side wall and the end face toward which the point lies (p1's
//   beyond half the length, p0's otherwise; the end wins a tie), separation minus that depth,
//   hit 1, true. A point on the axis has no direction from it: the side's normal is then zero.
// An axis shorter than sqrt(kJxEpsilon) has no direction: the cylinder is taken as its end
// disc seen from every side, the rim point toward the point (or the point itself within the
// radius). A NaN or infinite input answers false with a record holding no NaN: points and
// normal zero, separation kJxNoCrossing.
bool contactCylinderPoint(const JxCylinder& cylinder, const JxVector3& point, JxContact* record);

// [SECTION] Lines, rays, segments, spheres and capsules
//
// The cylinder first; each writes its record (may be null) and, for the line-like shapes, the
// distance along the other shape of the reported point (may be null). Working discs are the
// planes through an axis point perpendicular to the axis, crossed strictly within the radius.

// The line crosses the disc at its axis point nearest the line: the side point toward the
// crossing, separation (crossing's distance from the axis) - radius, hit, true; the distance is
// the crossing's line parameter. Otherwise the point contact of the line's point nearest the
// axis, its parameter as the distance.
bool contactCylinderLine(const JxCylinder& cylinder, const JxLine& line, JxContact* record, float* distance);
// The ray's model is the line's, with the ray's nearest point to the axis. When it crosses the
// disc, the entry point E (the origin when it lies in the cylinder, else the point where the
// ray's shadow on the disc plane enters the sphere of the disc) is answered by the end face the
// ray heads for when E lies under that face no deeper than the side depth: point on the face,
// face normal, separation minus the depth, distance |E - origin| (from inside: the sphere cast's
// distance from the origin's shadow). Otherwise the side record. Without a crossing, the point
// contact of the ray point whose shadow enters that sphere (the ray point nearest the axis when
// the shadow misses it or the entry lies behind the origin), the distance being the nearest
// point's parameter; a ray parallel to the disc plane ends its shadow at the foot of the disc
// centre.
bool contactCylinderRay(const JxCylinder& cylinder, const JxRay& ray, JxContact* record, float* distance);
// The segment is answered by the point contact of its nearest point when it lies perpendicular
// to the axis; by the side record (or the end face under an end point inside the cylinder, when
// no deeper than the side) when it crosses the disc at its nearest axis point; else false with
// the side point beside the axis, or beyond an end the nearest of the end face under either end
// point and the rim point toward the segment (the rim point toward the axis, not the rim's
// nearest point: a segment crossing the end plane outside the radius can be answered a little
// farther off than it is). The crossing may lie up to 0.1 of squared length beyond s1; a
// segment passing inside the side wall crosses at its nearest point even when rounding puts
// that crossing a hair behind s0. Distances: the crossing's; on an end face under an end point
// inside, 0 for s0 and the segment's length for s1; on an end face beyond the cylinder, 0 at
// p0's face and the segment's length at p1's, whichever end point lies over it; the nearest
// point's otherwise.
bool contactCylinderSegment(const JxCylinder& cylinder, const JxLineSegment& segment, JxContact* record,
                            float* distance);
// The point contact of the centre, less the radius; touching is a hit. The sphere's record lies
// on the sphere, its normal the reverse.
bool contactCylinderSphere(const JxCylinder& cylinder, const JxSphere& sphere, JxContact* cylinderRecord,
                           JxContact* sphereRecord);
// The segment contact of the capsule's axis, less the radius; touching is a hit.
bool contactCylinderCapsule(const JxCylinder& cylinder, const JxCapsule& capsule, JxContact* cylinderRecord,
                            JxContact* capsuleRecord);
