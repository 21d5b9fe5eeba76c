// Triangle contacts: a triangle against a point, a sphere and a segment lying in its plane, and
// the closest points of two triangles. Records follow the contact convention: each holds the
// point on its own shape and the unit normal toward the other shape, with separation, travel 0
// and the hit byte. Every record pointer may be null.
//
// A triangle without area (its normal shorter than kJxEpsilon, or tiny beside its edges) is
// treated as its longest edge. NaN or infinite inputs answer false and write nothing. No state;
// any thread.
#pragma once

#include "engine/collision/geometry/distance_kernels.h"

// The triangle's point nearest the given point, by the point's region: the foot on the face,
// the nearest point of an edge, or of one of a corner's two edges (at an obtuse corner that
// need not be the corner). True when the point lies on the triangle: within 0.001 of the face
// plane inside it, or within 0.001 (squared) of an edge or corner; the record then carries the
// point (the point itself on the face), the face normal N and separation 0. Otherwise the
// nearest point, the unit normal toward the point (+-N over the face) and the distance. The hit
// byte is always 0: the result alone tells.
bool contactTrianglePoint(const JxTriangle& triangle, const JxVector3& point, JxContact* record);

// The sphere against the triangle through the centre's nearest point: separation = its
// distance minus the radius, hit when that is below 0.001. A centre lying on the triangle gets
// the face normal and separation -r.
bool contactTriangleSphere(const JxTriangle& triangle, const JxSphere& sphere, JxContact* triangleRecord,
                           JxContact* sphereRecord);

// A segment lying in the triangle's plane (plane: its unit normal and constant): an end point in
// the triangle hits there (distance 0 or the length, normal the plane's); otherwise the nearest
// of the edges p0-p1, p1-p2, p2-p0 (the first of equal ones) gives the record's point on the
// edge and the distance along the segment; hit when its squared distance is below 0.001 (normal
// against the segment's direction, separation 0), else the normal toward the segment's nearest
// point and the distance. distance0, distance1 and flag are not read.
bool contactTriangleSegmentCoplanar(const JxTriangle& triangle, const JxLineSegment& segment, const JxPlane& plane,
                                    float& distance0, float& distance1, JxContact* record, float* distance,
                                    bool flag);

// The closest pair of points of two triangles among their features: every edge against every
// edge (an edge shorter than kJxEpsilon taken as its start point), then the corners of each
// against the other's face where that face is usable (edges at least kJxEpsilon and below
// 500000 long, not collinear, |e0 x (p2 - p0)|^2 at least 1e-4). Triangles cutting through each
// other are not detected: the closest feature pair is reported. The corners are compared by
// their true distance to the face (not the point contact's 0 for a corner it counts as
// touching), so a closer edge pair is never hidden. The records hold the two
// points, the unit direction between them (zero when they coincide), their distance, travel 0
// and hit; true when the points lie closer than kJxEpsilon.
bool closestTriangleTriangle(const JxTriangle& a, const JxTriangle& b, JxContact* recordA, JxContact* recordB);
