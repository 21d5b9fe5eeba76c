// Area triangle queries: every static triangle a shape (segment, sphere, capsule, box or
// oriented box) touches, collected once into a caller's array of fixed capacity so that the
// caller can work on the polygons around an object without further queries. Moving objects
// are met by carrying the query shape into their frame, never the triangles out of it.
#pragma once

#include <cstdint>

#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/query_params.h"

class JxGeometry;

namespace sCollisionArea {

// The caller's filter: a parameter block and, for the corner form, a plane: triangles whose
// world normal n has n . normal at or above `constant` are left out while `usePlane` is set.
struct Filter {
    sCollision::Param param;
    uint8_t usePlane = 0;
    JxVector3 normal = {0, 0, 0, 0};
    float constant = 0;
};

// One collected triangle: its number (the part's first triangle plus the hit's triangle for a
// static part, -1 for any other target), its world corners and the hit record.
struct AreaTriangle {
    int32_t triangle = -1;
    JxVector3 corners[3] = {};
    sCollision::SbcInfo hit;
};

// One collected triangle of the corner form: the world corners.
struct AreaCorners {
    JxVector3 corners[3];
};
static_assert(sizeof(AreaCorners) == 48);

}  // namespace sCollisionArea

// The entries written (0 for another shape kind, no collision system or no capacity).
uint32_t getAreaTriangles(const JxGeometry& shape, sCollisionArea::AreaTriangle* out, uint32_t capacity,
                          const sCollisionArea::Filter& filter);
uint32_t getAreaTriangleCorners(const JxGeometry& shape, sCollisionArea::AreaCorners* out, uint32_t capacity,
                                const sCollisionArea::Filter& filter);
