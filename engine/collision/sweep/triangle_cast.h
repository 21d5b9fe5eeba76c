// Casts of lines, rays and segments against a triangle p0 p1 p2, on the contract of
// cast_records.h. The triangle's normal is n = unit((p1 - p0) x (p2 - p0)) (left as it is when
// shorter than kJxEpsilon) and its plane (n, -n.p0). A point P of the plane lies inside when no
// edge (pi, pj) of (p0, p1), (p1, p2), (p2, p0) gives ((pi - P) x (pj - pi)).n below -0.01: the
// slack is on that triple product (twice the area of P, pi, pj), so the accepted band beside a
// long edge is narrower than beside a short one.
//
// The casts write their outputs before the inside test: a crossing of the plane outside the
// triangle answers false with the records filled (hit 1) at the crossing.
#pragma once

#include "engine/collision/geometry/distance_kernels.h"

// The segment's crossing with the plane between its ends and the two records of it, under the
// name the segment cast knows it by: castSegmentPlane.
inline bool intersectSegmentPlaneContact(const JxLineSegment& segment, const JxPlane& plane, float* distance,
                                         JxContact* segmentRecord, JxContact* planeRecord) {
    return castSegmentPlane(segment, plane, distance, segmentRecord, planeRecord);
}

// The line's crossing with the plane (castLinePlane: the line's normal is -n, the triangle's n,
// travel 0 in the triangle's record). A line parallel to the plane answers false, writing
// only the distance 0.
bool castLineTriangle(const JxLine& line, const JxTriangle& triangle, float* distance, JxContact* lineRecord,
                      JxContact* triangleRecord);
// The ray's crossing at t >= 0 (any non-zero direction; t in its units). Parallel (|n.dir|
// < 1e-5) or behind the start: false, nothing written. The triangle's normal faces the start's
// side, the ray's is its negation; both records carry t as travel.
bool castRayTriangle(const JxRay& ray, const JxTriangle& triangle, float* distance, JxContact* rayRecord,
                     JxContact* triangleRecord);
// The segment's crossing with the plane between its ends. A segment lying in the plane (within
// 0.001) meets the edge line nearest to it (smallest squared distance, the earliest edge on a
// tie) at a point within both the segment and the edge; its record's normal is then the
// segment's own direction. When such a segment crosses no edge, the distance kJxNoCrossing
// and both records are still written, with the segment's p0 as point, a zero normal,
// separation kJxNoCrossing, travel 0 and hit 0. A segment stopping short of the plane, or
// parallel to it farther than 0.001 away, answers false with nothing written.
bool castSegmentTriangle(const JxLineSegment& segment, const JxTriangle& triangle, float* distance,
                         JxContact* segmentRecord, JxContact* triangleRecord);
