/*
 * Fills and measures small geometric records and tests spheres and boxes against a view volume.
 * The triangle's centre and its bounding sphere share one centre computation, which uses the
 * line-to-line distance routine for acute triangles. A frustum is filled by one of the perspective
 * setters or by assign, may then be moved by transform, and is queried last. Its normals point
 * inwards and have unit length, so n.p + d is a signed distance that can be compared with a
 * radius.
 */
#include "engine/core/geometry.h"

#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/core/line_distance.h"
#include "engine/core/matrix44.h"

namespace {

JxVector3 point3(const JxVector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}
JxVector3 midpoint(const JxVector3& a, const JxVector3& b) {
    return vecScale(vecAdd(a, b), 0.5f);
}

// Centre of the triangle's smallest enclosing sphere. For an acute triangle this is the
// circumcentre: the point of the perpendicular bisector of p0-p1 closest to that of p0-p2,
// both taken in the triangle's plane.
JxVector3 triangleCentre(const JxTriangle& tri) {
    const JxVector3 p0 = point3(tri.p0), p1 = point3(tri.p1), p2 = point3(tri.p2);
    const JxVector3 e01 = vecSub(p1, p0), e02 = vecSub(p2, p0), e12 = vecSub(p2, p1);
    const JxVector3 m01 = midpoint(p0, p1);

    // Dot products of the two edges meeting at p0, p1 and p2; the one at p1 is negated because e01
    // ends there while e12 starts there. All three are positive only for an acute triangle.
    // Corners (0, 0), (4, 0), (0, 3) give 0, 16 and 9: a right angle at p0, so the centre is the
    // middle of p1-p2, (2, 1.5).
    const float d0 = vecDot(e01, e02);
    const float d1 = -vecDot(e01, e12);
    const float d2 = vecDot(e02, e12);
    if (!(d0 > 0.0f && d1 > 0.0f && d2 > 0.0f)) {
        // Right, obtuse or degenerate: the middle of the longest edge.
        const float l01 = vecDot(e01, e01), l02 = vecDot(e02, e02), l12 = vecDot(e12, e12);
        if (l01 >= l02 && l01 >= l12) return m01;
        return l02 >= l12 ? midpoint(p0, p2) : midpoint(p1, p2);
    }
    // n stands on the triangle's plane, so its cross product with an edge lies in that plane at a
    // right angle to the edge: the direction of the edge's bisector.
    const JxVector3 n = vecCross(e01, e02);
    const JxVector3 dirA = vecCross(n, e01);
    const JxVector3 dirB = vecCross(n, e02);
    if (vecLength(dirA) < kJxEpsilon || vecLength(dirB) < kJxEpsilon) return m01;
    const JxVector3 ua = vecNormalize(dirA), ub = vecNormalize(dirB);
    float t = 0.0f;
    // ua has unit length, so t is the distance to walk from m01 to the circumcentre.
    distSqLineLine(m01, ua, midpoint(p0, p2), ub, &t, nullptr, 0.001f);
    return vecAdd(m01, vecScale(ua, t));
}

// Scales the distance w together with the normal, which leaves the plane where it is. A normal of
// almost no length is returned unchanged instead of being divided by nearly zero.
JxVector4 normalisedPlane(const JxVector4& p) {
    const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return len < kJxEpsilon ? p : vec4Scale(p, 1.0f / len);
}

}  // namespace

void set(JxCapsule& capsule, const JxVector3& p0, const JxVector3& p1, float radius) {
    capsule.p0 = point3(p0);
    capsule.p1 = point3(p1);
    capsule.radius = radius;
}

JxAABB getAABB(const JxCapsule& c) {
    const float r = c.radius;
    JxAABB box;
    box.min = {std::fmin(c.p0.x, c.p1.x) - r, std::fmin(c.p0.y, c.p1.y) - r,
               std::fmin(c.p0.z, c.p1.z) - r, 0.0f};
    box.max = {std::fmax(c.p0.x, c.p1.x) + r, std::fmax(c.p0.y, c.p1.y) + r,
               std::fmax(c.p0.z, c.p1.z) + r, 0.0f};
    return box;
}

void set(JxLineSegment& segment, const JxVector3& p0, const JxVector3& p1) {
    segment.p0 = point3(p0);
    segment.p1 = point3(p1);
}

float getProjectionLength(const JxLineSegment& segment, const JxVector3& point) {
    float length = 0.0f;
    distSqSegmentPoint(segment.p0, segment.p1, point, &length);
    return length;
}

void set(JxRect3dXZ& rect, const JxVector2& centre, const JxVector2& size, float height) {
    const float hx = size.x * 0.5f, hz = size.y * 0.5f;
    const float x0 = centre.x - hx, x1 = centre.x + hx;
    const float z0 = centre.y - hz, z1 = centre.y + hz;
    rect.corner[0][0] = x0;
    rect.corner[0][1] = z0;
    rect.corner[1][0] = x0;
    rect.corner[1][1] = z1;
    rect.corner[2][0] = x1;
    rect.corner[2][1] = z0;
    rect.corner[3][0] = x1;
    rect.corner[3][1] = z1;
    rect.height = height;
}

JxVector2 getSize(const JxRect3dXZ& rect) {
    return {rect.corner[2][0] - rect.corner[0][0], rect.corner[3][1] - rect.corner[0][1]};
}

JxVector2 getCenter(const JxRect3dXZ& rect) {
    const JxVector2 size = getSize(rect);
    return {rect.corner[0][0] + size.x * 0.5f, rect.corner[0][1] + size.y * 0.5f};
}

JxVector3 getCenter(const JxRect3DCollision& rect) {
    const JxVector3 half = vecAdd(vecScale(rect.edge[0], 0.5f), vecScale(rect.edge[1], 0.5f));
    return vecAdd(point3(rect.corner[0]), half);
}

JxVector2 getSize(const JxRect3DCollision& rect) {
    return {rect.length[0], rect.length[1]};
}

JxVector3 getCenter(const JxTriangle& triangle) {
    return triangleCentre(triangle);
}

JxVector4 getBoundingSphere(const JxTriangle& triangle) {
    const JxVector3 c = triangleCentre(triangle);
    float r2 = 0.0f;
    // Takes the farthest of all three corners, so the sphere still encloses the triangle when the
    // centre is an edge's middle or slightly off through rounding.
    for (const JxVector3* p : {&triangle.p0, &triangle.p1, &triangle.p2}) {
        const JxVector3 d = vecSub(point3(*p), c);
        r2 = std::fmax(r2, vecDot(d, d));
    }
    return {c.x, c.y, c.z, std::sqrt(r2)};
}

void JxRect3d::set(const JxVector3& n, const JxVector3& c, const JxVector2& size) {
    normal = {n.x, n.y, n.z, size.x};
    centre = {c.x, c.y, c.z, size.y};
}

void JxFrustum::build(float fovY, float aspect, float n, float farDistance) {
    // At z = -1 the view reaches t up and down and t * aspect to either side: the left normal (1,
    // 0, -t * aspect) gives x + t * aspect >= 0 there. These four planes pass through the eye,
    // hence distance 0.
    const float t = std::tan(fovY / 2.0f);
    const JxVector3 normals[4] = {vec3(0.0f, 1.0f, -t), vec3(0.0f, -1.0f, -t),
                                  vec3(1.0f, 0.0f, -t * aspect), vec3(-1.0f, 0.0f, -t * aspect)};
    for (uint32_t i = 0; i < 4; ++i) {
        const JxVector3 u = vecNormalize(normals[i]);
        mPlanes[i] = {u.x, u.y, u.z, 0.0f};
    }
    // Near reads -z - n >= 0, that is z <= -n; far reads z >= -farDistance.
    mPlanes[kNear] = {0.0f, 0.0f, -1.0f, -n};
    mPlanes[kFar] = {0.0f, 0.0f, 1.0f, farDistance};
}

void JxFrustum::setPerspective(float fovY, float aspect, float n, float f) {
    build(fovY, aspect, n, f);
    mNoFarPlane = 0;
}

void JxFrustum::setPerspectiveInfinite(float fovY, float aspect, float n) {
    build(fovY, aspect, n, n);
    mNoFarPlane = 1;
}

void JxFrustum::assign(const JxFrustum& other) {
    for (uint32_t i = 0; i < kPlaneCount; ++i) mPlanes[i] = other.mPlanes[i];
    mNoFarPlane = 0;
}

void JxFrustum::transform(const JxMatrix44& m) {
    // A plane P bounds p exactly when P' = M^-1 P bounds p x M.
    const JxMatrix44 inv = inverse(m);
    for (uint32_t i = 0; i < getPlaneCount(); ++i) {
        const JxVector4 p = mPlanes[i];
        JxVector4 q;
        q.x = inv.m[0][0] * p.x + inv.m[0][1] * p.y + inv.m[0][2] * p.z + inv.m[0][3] * p.w;
        q.y = inv.m[1][0] * p.x + inv.m[1][1] * p.y + inv.m[1][2] * p.z + inv.m[1][3] * p.w;
        q.z = inv.m[2][0] * p.x + inv.m[2][1] * p.y + inv.m[2][2] * p.z + inv.m[2][3] * p.w;
        // A move by z = -100 has 100 in the inverse's m[3][2], so the near plane (0, 0, -1, -1)
        // gets w = -100 - 1 = -101, that is z <= -101.
        q.w = inv.m[3][0] * p.x + inv.m[3][1] * p.y + inv.m[3][2] * p.z + inv.m[3][3] * p.w;
        mPlanes[i] = normalisedPlane(q);
    }
}

bool JxFrustum::isSphereVisible(const JxVector3& centre, float radius) const {
    for (uint32_t i = 0; i < getPlaneCount(); ++i) {
        const JxVector4& p = mPlanes[i];
        // Equality rejects too, so a sphere that only touches a plane from outside is not visible.
        // A sphere outside near an edge of the volume can still pass, since it need not lie wholly
        // beyond any single plane.
        if (p.x * centre.x + p.y * centre.y + p.z * centre.z + p.w <= -radius) return false;
    }
    return true;
}

bool JxFrustum::isOBBVisible(const JxOBB& box) const {
    const auto& f = box.frame.m;
    for (uint32_t i = 0; i < getPlaneCount(); ++i) {
        const JxVector4& p = mPlanes[i];
        const float dist = p.x * f[3][0] + p.y * f[3][1] + p.z * f[3][2] + p.w;
        // Half the box's width along the plane normal: each axis adds its extent times the
        // normal's share in its direction. The box lies wholly outside only if even this reach
        // from its centre stays behind the plane.
        const float reach =
            std::fabs(p.x * f[0][0] + p.y * f[0][1] + p.z * f[0][2]) * box.extent.x +
            std::fabs(p.x * f[1][0] + p.y * f[1][1] + p.z * f[1][2]) * box.extent.y +
            std::fabs(p.x * f[2][0] + p.y * f[2][1] + p.z * f[2][2]) * box.extent.z;
        if (dist + reach < 0.0f) return false;
    }
    return true;
}
