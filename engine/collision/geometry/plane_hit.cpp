/*
 * Decides whether segments, rays and lines meet planes or discs, and fills contact records for a
 * ray cast. The crossing parameter comes from the intersect routines of the included headers,
 * except in isHitRayPlane, which works it out itself. The three intersect disc functions pass that
 * parameter to ptDiscAt, which writes the outputs and then applies the radius; the isHit disc
 * forms only forward to them. Nothing is kept between calls.
 */
#include "engine/collision/geometry/plane_hit.h"

#include <cmath>

namespace {

inline float ptPlaneValue(const JxPlane& plane, const JxVector3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.d;
}

inline bool ptFinite(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool ptFinitePlane(const JxPlane& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.d);
}

// Strictly inside the disc's radius. The radius is not checked for sign: its square decides.
inline bool ptInDisc(const JxVector3& x, const JxVector3& centre, float radius) {
    const JxVector3 d = vecSub(x, centre);
    // Comparing squares avoids a root, and a NaN in either operand makes the comparison false, so
    // such a point counts as outside.
    return radius * radius > vecDot(d, d);
}

// The crossing point from + dir x k goes to `point` and k to `t` (each when given); inside the
// disc when the crossing counts.
inline bool ptDiscAt(bool crossed, const JxVector3& from, const JxVector3& dir, float k, const JxVector3& centre,
                     float radius, float* t, JxVector3* point) {
    // Runs even when `crossed` is false, so k must hold a value on a miss too: the callers rely on
    // the plane routines writing it on that path.
    const JxVector3 q = vecAdd(from, vecScale(dir, k));
    if (t) *t = k;
    if (point) *point = q;
    return crossed && ptInDisc(q, centre, radius);
}

}  // namespace

bool isHitSegmentPlane(const JxLineSegment& segment, const JxPlane& plane) {
    float distance;
    return intersectSegmentPlane(segment, plane, &distance, kJxEpsilon);
}

bool isHitRayPlane(const JxRay& ray, const JxPlane& plane) {
    const float k = plane.x * ray.dir.x + plane.y * ray.dir.y + plane.z * ray.dir.z;
    // The negated >= also refuses a NaN k, which a plain "less than" test would let through to the
    // division.
    if (!(std::fabs(k) >= kJxPlaneParallel)) return false;
    const float t = -ptPlaneValue(plane, ray.from) / k;
    // NaN already fails t >= 0; isfinite is there for a quotient that overflowed to infinity.
    return t >= 0.0f && std::isfinite(t);
}

bool castRayPlane(const JxRay& ray, const JxPlane& plane, float* distance, JxContact* rayRecord,
                  JxContact* planeRecord) {
    float t;
    if (!intersectRayPlane(ray, plane, &t)) return false;
    const JxVector3 x = vecAdd(ray.from, vecScale(ray.dir, t));
    // Stands before the first write, so a crossing point that overflows leaves all three outputs
    // untouched.
    if (!ptFinite(x)) return false;
    const JxVector3 n = vec3(plane.x, plane.y, plane.z);
    // An origin exactly on the plane has value 0 and keeps n. For the plane (0, -1, 0, 4), an
    // origin at y = 6 has value -2, so the normal turns to (0, 1, 0).
    const JxVector3 facing = ptPlaneValue(plane, ray.from) < 0.0f ? vecScale(n, -1.0f) : n;
    if (distance) *distance = t;
    if (rayRecord) rayRecord->set(x, vecScale(facing, -1.0f), 0.0f, t, 1);
    if (planeRecord) planeRecord->set(x, facing, 0.0f, t, 1);
    return true;
}

bool intersectLineDisc(const JxLine& line, const JxPlane& plane, const JxVector3& centre, float radius, float* t,
                       JxVector3* point) {
    float k;
    const bool crossed = intersectLinePlane(line, plane, &k);
    return ptDiscAt(crossed, line.from, line.dir, k, centre, radius, t, point);
}

bool intersectRayDisc(const JxRay& ray, const JxPlane& plane, const JxVector3& centre, float radius, float* t,
                      JxVector3* point) {
    float k;
    const bool crossed = intersectRayPlane(ray, plane, &k);
    return ptDiscAt(crossed, ray.from, ray.dir, k, centre, radius, t, point);
}

bool intersectSegmentDisc(const JxLineSegment& segment, const JxPlane& plane, const JxVector3& centre,
                          float radius, float* distance, JxVector3* point, float tolerance) {
    float e;
    const bool crossed = intersectSegmentPlane(segment, plane, &e, tolerance);
    // e is a length, not a fraction of the segment, so the direction has to be a unit vector. From
    // (1, 1, 1.5) to (1, -1, 1.5) against y = 0, e is 1 and the crossing point (1, 0, 1.5).
    const JxVector3 u = vecNormalize(vecSub(segment.p1, segment.p0));
    return ptDiscAt(crossed, segment.p0, u, e, centre, radius, distance, point);
}

bool isHitLineDisc(const JxLine& line, const JxPlane& plane, const JxVector3& centre, float radius) {
    return intersectLineDisc(line, plane, centre, radius, nullptr, nullptr);
}

bool isHitRayDisc(const JxRay& ray, const JxPlane& plane, const JxVector3& centre, float radius) {
    return intersectRayDisc(ray, plane, centre, radius, nullptr, nullptr);
}

bool isHitSegmentDisc(const JxLineSegment& segment, const JxPlane& plane, const JxVector3& centre, float radius,
                      JxVector3* point) {
    return intersectSegmentDisc(segment, plane, centre, radius, nullptr, point, kJxEpsilon);
}
