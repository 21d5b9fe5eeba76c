// Boolean tests of a shape against an axis-aligned box (minimum and maximum corner; fourth
// words ignored). Boxes are closed: touching counts as a hit.
//
// Every test answers false when a coordinate it reads is NaN or when the box is empty (a
// minimum above its maximum on some axis), so a broken shape or box never reports a hit.
// Directions parallel to a box face are handled without dividing by zero.
#pragma once

#include "engine/collision/geometry/geometry_shape.h"

// A segment or ray made ready for many box tests: the inverse direction and the axes it runs
// parallel to are found once. A NaN or infinite point or direction hits nothing.
struct JxBoxCaster {
    float origin[3];
    float inverse[3];
    uint8_t parallel[3];
    uint8_t valid;
    float tMax;  // 1 for a segment, infinity for a ray

    void setSegment(const JxLineSegment& segment);
    void setRay(const JxRay& ray);
    bool hit(const JxAABB& box) const;
};

// The segment p0-p1 (a point when p0 equals p1) touches the box.
bool isHitAABBSegment(const JxAABB& box, const JxLineSegment& segment);
// The ray from `from` along `dir` touches the box; a zero direction tests the origin only.
bool isHitAABBRay(const JxAABB& box, const JxRay& ray);
// The squared distance from the centre to the box is at most the squared radius.
bool isHitAABBSphere(const JxAABB& box, const JxSphere& sphere);
// The squared distance from the capsule's axis segment to the box is at most the squared
// radius.
bool isHitCapsuleAABB(const JxCapsule& capsule, const JxAABB& box);
// Separating-axis test of the oriented box (axes in rows 0-2 of its frame, centre in row 3,
// half extents) against the box: isHitAABBOBB (overlap_hit.h) with the arguments swapped.
bool isHitOBBAABB(const JxOBB& obb, const JxAABB& box);
// The vertical ray (x, y, z, dir) touches the box: x and z inside it and, for dir < 0, y at or
// above its bottom, else y at or below its top.
bool isHitRayYAABB(const JxRayY& ray, const JxAABB& box);
