// Contact records and the tests of spheres and segments against a horizontal plane, the plane
// y + d = 0 given by its one value d (y + d is a point's signed distance, the normal is +Y).
//
// Pair routines take the first shape's data, the plane value, a motion for sweeps, then their
// outputs: a distance and one contact record per shape. Every output may be null; nothing is
// written through a null one. The routines keep no state and may run on any thread.
#pragma once

#include <cstdint>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/core/property_values.h"
#include "engine/core/vector_types.h"

// Where and how two shapes meet: point, normal (fourth words 0), separation between the
// surfaces (negative when overlapping), travel along a motion (0 at rest) and the hit byte.
struct JxContact {
    JxVector3 point;
    JxVector3 normal;
    float separation;
    float travel;
    uint8_t hit;

    JxContact() = default;
    JxContact(const JxContact&) = default;
    // Copies every field, writing w = 0 in the point and the normal.
    JxContact& operator=(const JxContact& other);
    JxContact& copyFrom(const JxContact& other) { return *this = other; }
    void set(const JxVector3& p, const JxVector3& n, float sep, float trav, uint8_t h);
};

// Static contact of a sphere and the plane: hit when the radius exceeds the centre's distance
// (a sphere exactly touching is no hit). The sphere's record holds the sphere's point nearest
// the plane and the normal towards the plane; the plane's record the foot of the centre and
// the plane's normal on the centre's side.
bool contactSpherePlaneXZ(const JxSphere& sphere, float d, JxContact* sphereRecord, JxContact* planeRecord);

// Segment p0-p1 cast against the plane: false when its height change is below 0.001 or the
// crossing parameter u lies outside 0..1. On a hit the distance is u x |p1 - p0|, the plane's
// record has the facing normal (+Y, or -Y when p0 lies below the plane) and the segment's
// record its negation; both carry the crossing point and the distance as travel.
bool castSegmentPlaneXZ(const JxLineSegment& segment, float d, float* distance, JxContact* segmentRecord,
                        JxContact* planeRecord);

// Sphere moving by `motion` against the plane. A sphere already touching or crossing it gives
// its static contact and true (distance not written); a vertical motion below 0.001 gives
// false, nothing written. Otherwise the touch point at the fraction f of the motion where the
// sphere reaches the plane; the distance |motion| x f and the records are written whatever f
// is, and the result is 0 <= f <= 1.
bool sweepSpherePlaneXZ(const JxSphere& sphere, float d, const JxVector3& motion, float* distance,
                        JxContact* sphereRecord, JxContact* planeRecord);
