// Small geometric records and their helpers: value builders of the geometric property types,
// rectangle accessors, the capsule's bounding box, the segment's projection, the triangle's
// centre and bounding sphere, and JxFrustum, the six-plane view volume.
//
// Points and vectors are four floats; builders store w = 0. The records of the property
// element layouts (capsule, segment, triangle, rectangles) are defined with the property
// types; their helpers here take the record as the first argument. Pure functions; a record
// belongs to the thread that uses it.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/core/vector_types.h"

// [SECTION] Builders and accessors of the property element records

// Copies the points with w = 0 and the radius (the padding is left as it is).
void set(JxCapsule& capsule, const JxVector3& p0, const JxVector3& p1, float radius);
// Per axis the minimum and maximum of the end points, widened by the radius (w = 0).
JxAABB getAABB(const JxCapsule& capsule);

// Copies both points with w = 0.
void set(JxLineSegment& segment, const JxVector3& p0, const JxVector3& p1);
// Distance from p0 to the segment's point closest to `point` (clamped to the segment).
float getProjectionLength(const JxLineSegment& segment, const JxVector3& point);

// Corners centre +- half the size, in the order (min, min), (min, max), (max, min),
// (max, max); centre and size hold (x, z) as (x, y). The padding is left as it is.
void set(JxRect3dXZ& rect, const JxVector2& centre, const JxVector2& size, float height);
// (corner (max, min).x - corner (min, min).x, corner (max, max).z - corner (min, min).z).
JxVector2 getSize(const JxRect3dXZ& rect);
// The first corner plus half the size.
JxVector2 getCenter(const JxRect3dXZ& rect);

// Corner 0 plus half of each edge (w = 0).
JxVector3 getCenter(const JxRect3DCollision& rect);
// The lengths of the two edges.
JxVector2 getSize(const JxRect3DCollision& rect);

// A point of the triangle: the centre of its smallest enclosing sphere (the circumcentre of
// an acute triangle, else the middle of the longest edge). The middle of p0-p1 when the
// triangle is too small to give directions.
JxVector3 getCenter(const JxTriangle& triangle);
// That centre with, as w, the radius reaching the farthest corner.
JxVector4 getBoundingSphere(const JxTriangle& triangle);

// [SECTION] JxRect3d

// "rect3d": a rectangle given by its normal and centre, the sizes in the fourth words.
struct JxRect3d {
    JxVector4 normal;  // x, y, z; w = size along x
    JxVector4 centre;  // x, y, z; w = size along y

    void set(const JxVector3& n, const JxVector3& c, const JxVector2& size);
};
static_assert(sizeof(JxRect3d) == 32);

// [SECTION] JxFrustum

// Six planes (unit normal, distance: a point p is inside a plane when n.p + d >= 0) in the
// order bottom, top, left, right, near, far. With the no-far-plane flag set only the first
// five are used.
class JxFrustum {
public:
    enum : uint32_t { kBottom, kTop, kLeft, kRight, kNear, kFar, kPlaneCount };

    // View-space planes of a camera looking along -Z with +Y up.
    void setPerspective(float fovY, float aspect, float n, float f);
    // The same without a far plane (its slot holds distance n and is not used).
    void setPerspectiveInfinite(float fovY, float aspect, float n);
    // Copies the six planes and clears the no-far-plane flag.
    void assign(const JxFrustum& other);
    // Moves the planes so that they bound the same volume for points transformed by `m` (the
    // identity is used for a singular matrix); each plane is renormalised.
    void transform(const JxMatrix44& m);

    // False when the sphere lies wholly outside some used plane (n.c + d <= -radius).
    bool isSphereVisible(const JxVector3& centre, float radius) const;
    // False when the box (local-to-world frame, half extents) lies wholly outside some used
    // plane.
    bool isOBBVisible(const JxOBB& box) const;

    uint32_t getPlaneCount() const { return mNoFarPlane ? kFar : kPlaneCount; }
    const JxVector4& getPlane(uint32_t i) const { return mPlanes[i < kPlaneCount ? i : 0]; }
    bool hasFarPlane() const { return mNoFarPlane == 0; }

private:
    void build(float fovY, float aspect, float n, float farDistance);

    JxVector4 mPlanes[kPlaneCount] = {};
    uint8_t mNoFarPlane = 0;
};
