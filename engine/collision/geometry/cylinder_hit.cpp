/*
 * Answers yes or no to whether a solid, flat-ended cylinder overlaps another shape, without
 * producing a contact. Points, line-like shapes and spheres are first measured against the axis
 * and rejected when farther off than the radius; where the closest point falls along the axis then
 * decides between a plain hit and a test of an end disc or end plane. Planes, boxes and triangles
 * also start from the axis, then probe from it or around it. Capsules reduce to the sphere test,
 * oriented boxes to the AABB test, and cylinder pairs go to the GJK solver. No state is kept
 * between calls.
 */
#include "engine/collision/geometry/cylinder_hit.h"

#include <cmath>

#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/gjk_solver.h"
#include "engine/collision/geometry/plane_hit.h"
#include "engine/collision/geometry/triangle_hit.h"
#include "engine/collision/sweep/segment_disc_hit.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"

namespace {

constexpr float kCylParallel = 0.001f;

// Rejections of the form distance > radius squared are false for NaN, so without this check a NaN
// could fall through to a hit. The w component is not looked at.
inline bool cylFinite3(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool cylFinite(const JxCylinder& c) {
    return cylFinite3(c.p0) && cylFinite3(c.p1) && std::isfinite(c.radius);
}

// The axis of a cylinder: a = p1 - p0, its length and unit direction.
struct CylinderAxis {
    JxVector3 a;
    float length;
    JxVector3 u;
};

// False when the ends coincide: such a cylinder has no axis and holds nothing.
inline bool cylAxis(const JxCylinder& c, CylinderAxis& axis) {
    axis.a = vecSub(c.p1, c.p0);
    axis.length = vecLength(axis.a);
    // The negated comparison also refuses a NaN length, and it guards the division below. On
    // failure u is left unset, so callers must stop there.
    if (!(axis.length >= kJxEpsilon)) return false;
    axis.u = vecScale(axis.a, 1.0f / axis.length);
    return true;
}

inline JxVector3 cylPoint3(const JxVector3& v) {
    return vec3(v.x, v.y, v.z);
}

// The end disc at p0 (normal -u) or p1 (normal u), as a plane.
inline JxPlane cylBottomPlane(const JxCylinder& c, const JxVector3& u) {
    // Planes satisfy n.x + d = 0, hence the opposite signs of d here and at the top. For an axis
    // from the origin to (0, 4, 0) the bottom is (0, -1, 0, 0) and the top (0, 1, 0, -4).
    return JxPlane{-u.x, -u.y, -u.z, vecDot(u, c.p0)};
}
inline JxPlane cylTopPlane(const JxCylinder& c, const JxVector3& u) {
    return JxPlane{u.x, u.y, u.z, -vecDot(u, c.p1)};
}

// The part of v across the unit direction u.
inline JxVector3 cylAcross(const JxVector3& v, const JxVector3& u) {
    return vecSub(v, vecScale(u, vecDot(v, u)));
}

// The segment from an end centre toward c is the part of that end disc nearest c.
bool cylDiscReachesSphere(const JxVector3& centre, const JxVector3& u, float r, const JxVector3& c, float rr) {
    // r is the disc's radius and rr the sphere's. With centre (0, 4, 0), r = 1 and c = (3, 5, 0),
    // k is (1, 0, 0), the radial ends at (1, 4, 0) and the squared distance is 4 + 1 = 5, so rr
    // must be at least sqrt(5).
    const JxVector3 k = vecNormalize(cylAcross(vecSub(c, centre), u));
    const JxLineSegment radial{cylPoint3(centre), vecAdd(centre, vecScale(k, r))};
    return distSqSegmentPoint(radial, c, nullptr) <= rr * rr;
}

bool cylPointInBox(const JxAABB& box, const JxVector3& p) {
    return box.min.x <= p.x && p.x <= box.max.x && box.min.y <= p.y && p.y <= box.max.y && box.min.z <= p.z &&
           p.z <= box.max.z;
}

// Rotation of v by the unit quaternion (q, s).
inline JxVector3 cylRotate(const JxVector3& q, float s, const JxVector3& v) {
    const JxVector3 t = vecScale(vecCross(q, v), 2.0f);
    return vecAdd(vecAdd(v, vecScale(t, s)), vecCross(q, t));
}

}  // namespace

bool isHitCylinderPoint(const JxCylinder& c, const JxVector3& x) {
    CylinderAxis ax;
    if (!cylFinite(c) || !cylFinite3(x) || !cylAxis(c, ax)) return false;
    if (distSqLinePoint(JxLine{cylPoint3(c.p0), ax.u}, x, nullptr) > c.radius * c.radius) return false;
    // Only the signs matter, so the unnormalised axis serves. A point exactly on an end plane
    // counts as inside.
    return !(vecDot(vecSub(c.p0, x), ax.a) > 0.0f || vecDot(vecSub(c.p1, x), ax.a) < 0.0f);
}

bool isHitCylinderLine(const JxCylinder& c, const JxLine& line) {
    CylinderAxis ax;
    if (!cylFinite(c) || !cylFinite3(line.from) || !cylFinite3(line.dir) || !cylAxis(c, ax)) return false;
    float t = 0.0f;
    if (distSqLineLine(JxLine{cylPoint3(c.p0), ax.u}, line, &t, nullptr, kCylParallel) > c.radius * c.radius)
        return false;
    // The line comes closest to the axis before p0, so it can enter the solid only by crossing the
    // p0 disc.
    if (t < 0.0f) return isHitLineDisc(line, cylBottomPlane(c, ax.u), c.p0, c.radius);
    if (t >= ax.length - kCylParallel) return isHitLineDisc(line, cylTopPlane(c, ax.u), c.p1, c.radius);
    return true;
}

bool isHitCylinderRay(const JxCylinder& c, const JxRay& ray) {
    CylinderAxis ax;
    if (!cylFinite(c) || !cylFinite3(ray.from) || !cylFinite3(ray.dir) || !cylAxis(c, ax)) return false;
    float t = 0.0f;
    // The ray comes first in this kernel, so the axis position is the second output, unlike in the
    // line test.
    if (distSqRayLine(ray, JxLine{cylPoint3(c.p0), ax.u}, nullptr, &t, kCylParallel) > c.radius * c.radius)
        return false;
    if (t < 0.0f) return isHitRayDisc(ray, cylBottomPlane(c, ax.u), c.p0, c.radius);
    if (t >= ax.length - kCylParallel) return isHitRayDisc(ray, cylTopPlane(c, ax.u), c.p1, c.radius);
    return true;
}

bool isHitCylinderSegment(const JxCylinder& c, const JxLineSegment& segment) {
    CylinderAxis ax;
    if (!cylFinite(c) || !cylFinite3(segment.p0) || !cylFinite3(segment.p1) || !cylAxis(c, ax)) return false;
    float s = 0.0f;
    const JxLineSegment axis{cylPoint3(c.p0), cylPoint3(c.p1)};
    if (distSqSegmentSegment(axis, segment, &s, nullptr, kCylParallel) > c.radius * c.radius) return false;
    // Positions on a segment are clamped, so an approach beyond p0 arrives as exactly 0; hence <=
    // here where the line and ray tests use <.
    if (s <= 0.0f) return isHitSegmentDiscNoPoint(segment, cylBottomPlane(c, ax.u), c.p0, c.radius);
    if (s >= ax.length - kCylParallel) return isHitSegmentDiscNoPoint(segment, cylTopPlane(c, ax.u), c.p1, c.radius);
    return true;
}

bool isHitCylinderSphere(const JxCylinder& c, const JxSphere& sphere) {
    CylinderAxis ax;
    const JxVector3 centre = vec3(sphere.x, sphere.y, sphere.z);
    if (!cylFinite(c) || !cylFinite3(centre) || !std::isfinite(sphere.r) || !cylAxis(c, ax)) return false;
    float s = 0.0f;
    const JxLineSegment axis{cylPoint3(c.p0), cylPoint3(c.p1)};
    const float reach = c.radius + sphere.r;
    // This alone would accept a cylinder with rounded ends, so the disc tests below must follow.
    // With radius 1, p1 at (0, 4, 0) and a sphere of radius 0.5 at (1, 5, 0), the squared distance
    // 2 passes against 2.25, but the disc is 1 away and 1 > 0.25 gives false.
    if (distSqSegmentPoint(axis, centre, &s) > reach * reach) return false;
    if (std::fabs(s - ax.length) <= kCylParallel) return cylDiscReachesSphere(c.p1, ax.u, c.radius, centre, sphere.r);
    if (s > 0.0f) return true;
    return cylDiscReachesSphere(c.p0, ax.u, c.radius, centre, sphere.r);
}

// Stands in for the capsule with one sphere, centred where its axis comes nearest the cylinder's.
// The cylinder itself is validated in the sphere test, which also discards whatever t came from a
// bad one.
bool isHitCylinderCapsule(const JxCylinder& c, const JxCapsule& capsule) {
    if (!cylFinite3(capsule.p0) || !cylFinite3(capsule.p1) || !std::isfinite(capsule.radius)) return false;
    float t = 0.0f;
    const JxLineSegment axis{cylPoint3(c.p0), cylPoint3(c.p1)};
    const JxLineSegment capsuleAxis{cylPoint3(capsule.p0), cylPoint3(capsule.p1)};
    distSqSegmentSegment(axis, capsuleAxis, nullptr, &t, kCylParallel);
    // t is a length from the capsule's p0, so it scales the unit direction.
    const JxVector3 centre = vecAdd(capsule.p0, vecScale(vecNormalize(vecSub(capsule.p1, capsule.p0)), t));
    return isHitCylinderSphere(c, JxSphere{centre.x, centre.y, centre.z, capsule.radius});
}

bool isHitCylinderPlane(const JxCylinder& c, const JxPlane& plane) {
    CylinderAxis ax;
    if (!cylFinite(c) || !std::isfinite(plane.x) || !std::isfinite(plane.y) || !std::isfinite(plane.z) ||
        !std::isfinite(plane.d) || !cylAxis(c, ax))
        return false;
    const JxLineSegment axis{cylPoint3(c.p0), cylPoint3(c.p1)};
    float d0 = 0.0f;
    float d1 = 0.0f;
    float position = 0.0f;
    JxContact contact{};
    if (contactPlaneSegment(plane, axis, &d0, &d1, &contact, &position, 0)) return true;
    const JxVector3 end = position == 0.0f ? cylPoint3(c.p0) : cylPoint3(c.p1);
    // Direction within the end disc that heads most steeply for the plane; the radius factor
    // vanishes in the normalisation. For the plane y = 0, u = (0.6, 0.8, 0) and an end at height
    // 0.5, k is (0.8, -0.6, 0) and the plane is 0.5 / 0.6 = 0.83 away: radius 1 hits, 0.8 does
    // not.
    const JxVector3 k = vecNormalize(cylAcross(vecScale(contact.normal, -c.radius), ax.u));
    float distance = 0.0f;
    if (!castRayPlane(JxRay{end, k}, plane, &distance, nullptr, nullptr)) return false;
    return c.radius > distance;
}

bool isHitCylinderAABB(const JxCylinder& c, const JxAABB& box) {
    CylinderAxis ax;
    if (!cylFinite(c) || !cylFinite3(box.min) || !cylFinite3(box.max) || !cylAxis(c, ax)) return false;
    const JxLineSegment axis{cylPoint3(c.p0), cylPoint3(c.p1)};
    JxContact nearest{};
    float t = 0.0f;
    if (contactAABBSegment(box, axis, &nearest, &t)) return true;
    if (c.radius < nearest.separation) return false;
    // The offset from the axis point at t to the box's nearest point, with its part along the axis
    // removed. Past an end that part is not zero, so the separation alone cannot settle the answer
    // there.
    const JxVector3 perp = cylAcross(vecSub(nearest.point, vecAdd(c.p0, vecScale(ax.u, t))), ax.u);
    const JxVector3 k = vecNormalize(perp);
    const bool longEnough = vecDot(perp, perp) >= kJxEpsilon;
    if (t <= 0.0f) {
        // Only the spoke one radius long, from the end centre toward the box, is tried.
        if (longEnough) return intersectAABBSegment(box, JxLineSegment{cylPoint3(c.p0), vecAdd(c.p0, vecScale(k, c.radius))}, nullptr);
    } else if (t < ax.length - kCylParallel) {
        return true;
    } else if (longEnough) {
        return intersectAABBSegment(box, JxLineSegment{cylPoint3(c.p1), vecAdd(c.p1, vecScale(k, c.radius))}, nullptr);
    }
    return cylPointInBox(box, c.p0);
}

// In the box's own frame it is an AABB from -extent to extent. The radius is carried over
// unchanged, which relies on the frame having no scale.
bool isHitCylinderOBB(const JxCylinder& c, const JxOBB& box) {
    for (const auto& row : box.frame.m)
        for (float x : row)
            if (!std::isfinite(x)) return false;
    if (!cylFinite3(box.extent)) return false;
    const JxMatrix44 toBox = obbInverseFrame(box);
    JxCylinder local = c;
    local.p0 = transformPoint(toBox, c.p0);
    local.p1 = transformPoint(toBox, c.p1);
    const JxVector3 e = cylPoint3(box.extent);
    return isHitCylinderAABB(local, JxAABB{vec3(-e.x, -e.y, -e.z), e});
}

bool isHitCylinderTriangle(const JxCylinder& c, const JxTriangle& triangle) {
    CylinderAxis ax;
    if (!cylFinite(c) || !cylFinite3(triangle.p0) || !cylFinite3(triangle.p1) || !cylFinite3(triangle.p2) ||
        !cylAxis(c, ax))
        return false;
    // The rotation turning u onto +Y: the shortest arc, or a half turn when u points nearly
    // straight down.
    const JxVector3& u = ax.u;
    JxVector3 q;
    float s;
    if (u.y >= -0.999f) {
        // k shrinks to 0 as u.y nears -1, which is why the division is kept out of that range. For
        // u = (1, 0, 0), k = sqrt(2) and both q.z and s are 0.707, a quarter turn about z.
        const float k = std::sqrt(2.0f * (1.0f + u.y));
        q = vecScale(vecCross(u, vec3(0, 1, 0)), 1.0f / k);
        s = k * 0.5f;
    } else {
        const JxVector3 e = std::fabs(u.x) < 0.01f ? vec3(1, 0, 0) : vec3(0, 0, 1);
        const double half = static_cast<double>(1.5707964f);
        q = vecScale(vecNormalize(vecCross(u, e)), static_cast<float>(std::sin(half)));
        s = static_cast<float>(std::cos(half));
    }
    const JxTriangle local{cylRotate(q, s, vecSub(triangle.p0, c.p0)), cylRotate(q, s, vecSub(triangle.p1, c.p0)),
                           cylRotate(q, s, vecSub(triangle.p2, c.p0))};
    const JxVector3 top = cylRotate(q, s, ax.a);
    const JxLineSegment localAxis{vec3(0, 0, 0), top};
    JxVector3 crossing;
    float along = 0.0f;
    if (intersectSegmentTriangle(local, localAxis, &crossing, &along)) return true;
    const float rr = c.radius * c.radius;
    // Corners and edge points count only between the end discs: the cylinder is finite.
    const JxVector3* corners[3] = {&local.p0, &local.p1, &local.p2};
    // With p0 at the origin and the axis along y, x and z give the distance from the axis and y
    // the height. For radius 1 and top.y = 4, the corner (0.6, 2, 0.6) gives 0.72 < 1 and is
    // inside.
    for (const JxVector3* p : corners)
        if (p->x * p->x + p->z * p->z < rr && p->y >= 0.0f && p->y <= top.y) return true;
    for (int i = 0; i < 3; ++i) {
        const JxLineSegment edge{*corners[i], *corners[(i + 1) % 3]};
        float t = 0.0f;
        if (distSqSegmentSegment(edge, localAxis, &t, nullptr, kCylParallel) < rr) {
            // t is a length along the edge, turned back into a point because the height decides
            // whether the approach lies between the discs.
            const JxVector3 at = vecAdd(edge.p0, vecScale(vecNormalize(vecSub(edge.p1, edge.p0)), t));
            if (at.y >= 0.0f && at.y < top.y) return true;
        }
        // An edge may pass through an end disc with its nearest approach to the axis beyond it.
        if (isHitSegmentDisc(edge, JxPlane{0, -1, 0, 0}, vec3(0, 0, 0), c.radius) ||
            isHitSegmentDisc(edge, JxPlane{0, 1, 0, -top.y}, vec3(0, top.y, 0), c.radius))
            return true;
    }
    return false;
}

bool isHitCylinderCylinder(const JxCylinder& a, const JxCylinder& b) {
    JxCollisionGjk gjk(0.002f, 64, 0.001f, 0.001f);
    JxCollisionGjk::CylinderPair pair{{a}, {b}};
    // The null outputs ask for the verdict alone.
    return gjk.getContact(pair, nullptr, nullptr);
}
