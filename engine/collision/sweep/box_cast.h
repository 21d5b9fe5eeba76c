// Casts of rays, vertical rays, lines and segments against axis-aligned boxes (minimum, maximum)
// and oriented boxes (frame rows 0-2 the axes, row 3 the centre; extent the half sizes), on the
// contract of cast_records.h. Directions need not be unit vectors: distances are in units of
// them. A point lies inside a box when it is within it on all three axes, boundary included.
//
// The oriented-box casts carry the caster into box space through the frame's full inverse (the
// identity when its determinant is exactly 0), cast against the box from -extent to +extent and
// carry the records back: points by the frame, normals by its upper 3x3 part, renormalised when
// at least kJxEpsilon long. Distances stay box-space parameters, the world's for a rigid frame.
#pragma once

#include "engine/collision/geometry/plane_cast.h"

// The faces the direction looks at from outside (+axis where the component is negative, -axis
// otherwise, so a zero component picks -axis and that face is then parallel), tried in x, y, z
// order: from outside the entry face, from inside the exit face; the first face whose rectangle
// (boundary included) holds the crossing ahead of the start is taken. The ray's normal is the
// inward normal of that face, the box's the outward one.
bool castRayAABB(const JxRay& ray, const JxAABB& box, float* distance, JxContact* rayRecord, JxContact* boxRecord);
bool castRayOBB(const JxRay& ray, const JxOBB& box, float* distance, JxContact* rayRecord, JxContact* boxRecord);
// Only the horizontal face the vertical ray looks at: a ray beside the box misses even where it
// would graze a side face.
bool castRayYAABB(const JxRayY& ray, const JxAABB& box, float* distance, JxContact* rayRecord, JxContact* boxRecord);
bool castRayYOBB(const JxRayY& ray, const JxOBB& box, float* distance, JxContact* rayRecord, JxContact* boxRecord);
// - Both ends inside: the hit lies at p1, distance |p1 - p0|, separation that of
//   contactAABBSegment, the segment's normal its own direction and the box's the reverse, both
//   with the length as travel.
// - Otherwise the ray cast from the end outside toward the other: from p0 the entry, with the
//   distance from p0; from p1 (p0 inside) the exit, its distance measured from p1 back along
//   the segment and the segment's record carrying the exit face's outward normal.
bool castSegmentAABB(const JxLineSegment& segment, const JxAABB& box, float* distance, JxContact* segmentRecord,
                     JxContact* boxRecord);
// A segment whose squared length is at most 0.001 is its point p0: inside or on the box the
// point contact (contactAABBPoint in box space) is the box's record, the segment's at p0 with
// the reverse normal and the same separation, distance 0; outside false.
bool castSegmentOBB(const JxLineSegment& segment, const JxOBB& box, float* distance, JxContact* segmentRecord,
                    JxContact* boxRecord);

// The line cast as a ray starting three half-diagonals of the box behind its origin (so a line
// whose origin lies farther beyond the box misses). The line's record carries the signed
// distance of the meeting point from the origin (negative behind it) as travel, which the
// distance output receives as well; the box's record the outward normal and travel 0.
bool castLineAABB(const JxLine& line, const JxAABB& box, float* distance, JxContact* lineRecord,
                  JxContact* boxRecord);
bool castLineOBB(const JxLine& line, const JxOBB& box, float* distance, JxContact* lineRecord, JxContact* boxRecord);
