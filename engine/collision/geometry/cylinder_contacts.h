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
