// The two face kinds of scroll collision besides triangles, planar quads and horizontal
// axis-aligned rectangles, and the contacts of a segment against each and of a sphere against a
// quad. Scroll collision builds the records; the sphere and capsule sweeps against its faces
// use these contacts for their static tests.
//
// A point's region code against a face: bit 1 below the first range (quad: alpha = u1.(P - p0)
// < 0; rectangle: x < xmin), otherwise bit 2 beyond it (alpha > L1; x > xmax); bit 4 below the
// second range (beta = u2.(P - p0) < 0; z < zmin), otherwise bit 8 beyond it. 0 is inside the
// outline, 1, 2, 4 and 8 lie beyond an edge, 5, 6, 9 and 10 beyond a corner:
//   code   quad edge(s)        rectangle edge(s)
//   1      p0-p1               c0-c1
//   2      p2-p3               c2-c3
//   4      p0-p2               c0-c2
//   8      p1-p3               c1-c3
//   5      p0-p1, p0-p2        c0-c1, c0-c2      (corner p0 / c0)
//   6      p2-p3, p0-p2        c2-c3, c0-c2      (corner p2 / c2)
//   9      p0-p1, p1-p3        c0-c1, c1-c3      (corner p1 / c1)
//   10     p2-p3, p1-p3        c2-c3, c1-c3      (corner p3 / c3)
//
// The rules of every contact routine hold (sphere_contacts.h), except that the outputs taken by
// reference must be given. A quad with a zero-length edge (non-finite unit directions) and a NaN
// or infinite input answer no contact and write nothing. No state; any thread.
#pragma once

#include "engine/collision/geometry/distance_kernels.h"

// A planar quad with corners p0, p1, p2, p3 (p0-p1 and p0-p2 its two edges from p0, p3
// opposite p0).
struct ScrQuad {
    JxVector3 p0;
    JxVector3 p1;
    JxVector3 p2;
    JxVector3 p3;
    // Unit face normal and the constant -(n.p0) in the fourth word.
    JxPlane plane;
    JxVector3 e1;  // p2 - p0
    JxVector3 e2;  // p1 - p0
    float L1;      // |e1|
    float L2;      // |e2|
    JxVector3 u1;  // e1 / L1
    JxVector3 u2;  // e2 / L2

    // Fills the record from the corners and the unit face normal. A zero-length edge gives
    // non-finite unit directions, which the contacts refuse.
    void set(const JxVector3& c0, const JxVector3& c1, const JxVector3& c2, const JxVector3& c3, const JxVector3& n);
};

// A horizontal rectangle at height y: corners c0 = (xmin, zmin), c1 = (xmin, zmax),
// c2 = (xmax, zmin), c3 = (xmax, zmax) by their x and z. Its plane is y = height, normal +Y.
struct ScrRectXZ {
    JxVector2 c0;
    JxVector2 c1;
    JxVector2 c2;
    JxVector2 c3;
    float y;
};

static_assert(sizeof(ScrQuad) == 4 * 16 + 16 + 2 * 16 + 8 + 2 * 16);
static_assert(sizeof(ScrRectXZ) == 9 * 4);

// The segment a-b against the quad: the plane contact with the crossing point (when the
// segment reaches the plane) or the nearer end's foot, kept when that point lies inside the
// outline; otherwise the segment against the edge or the two edges its region names (the
// nearer, ties to the second): record point on the edge, normal from it toward the segment's
// nearest point (the zero vector when they meet), separation their distance, hit when it is
// below kJxEpsilon. `distance` receives the distance along the segment of its point used.
bool contactSegmentQuad(const JxLineSegment& segment, const ScrQuad& quad, float& distance, JxContact& record);
// The same against the rectangle, except that a segment crossing the plane inside the outline
// keeps the contact of its end nearer the plane (foot, normal toward the longer part,
// separation minus that end's height difference) while `distance` is the crossing's.
bool contactSegmentRectXZ(const JxLineSegment& segment, const ScrRectXZ& rect, float& distance, JxContact& record);
// The sphere against the quad. A sphere that does not strictly reach the plane gets its plane
// contact (point on the sphere toward the plane, normal toward it, separation) without a hit,
// and the region is not written. One that does: the region of its deepest point goes to
// `region`; inside the outline the plane contact stands. Beyond an edge the record is the
// edge's, as a capsule of radius r against the centre (the point r from the edge toward the
// centre, the normal from the edge toward the centre, separation the centre's distance less r),
// beyond a corner the corner's, as a sphere of radius r; the result is then that contact's.
bool contactSphereQuad(const JxSphere& sphere, const ScrQuad& quad, JxContact& record, int& region);
