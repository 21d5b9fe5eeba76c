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

// Strictly inside the disc's radius.
inline bool ptInDisc(const JxVector3& x, const JxVector3& centre, float radius) {
    const JxVector3 d = vecSub(x, centre);
    return vecDot(d, d) < radius * radius && radius > 0.0f;
}

}  // namespace

bool isHitSegmentPlane(const JxLineSegment& segment, const JxPlane& plane) {
    float distance;
    return intersectSegmentPlane(segment, plane, &distance, kJxEpsilon);
}

bool isHitRayPlane(const JxRay& ray, const JxPlane& plane) {
    const float k = plane.x * ray.dir.x + plane.y * ray.dir.y + plane.z * ray.dir.z;
    if (!(std::fabs(k) >= kJxPlaneParallel)) return false;
    const float t = -ptPlaneValue(plane, ray.from) / k;
    return t >= 0.0f && std::isfinite(t);
}

bool castRayPlane(const JxRay& ray, const JxPlane& plane, float* distance, JxContact* rayRecord,
                  JxContact* planeRecord) {
    float t;
    if (!intersectRayPlane(ray, plane, &t)) return false;
    const JxVector3 x = vecAdd(ray.from, vecScale(ray.dir, t));
    if (!ptFinite(x)) return false;
    const JxVector3 n = vec3(plane.x, plane.y, plane.z);
    const JxVector3 facing = ptPlaneValue(plane, ray.from) < 0.0f ? vecScale(n, -1.0f) : n;
    if (distance) *distance = t;
    if (rayRecord) rayRecord->set(x, vecScale(facing, -1.0f), 0.0f, t, 1);
    if (planeRecord) planeRecord->set(x, facing, 0.0f, t, 1);
    return true;
}

bool isHitLineDisc(const JxLine& line, const JxPlane& plane, const JxVector3& centre, float radius) {
    float t;
    // A line lying in the plane reports no single crossing (parameter kJxNoCrossing).
    if (!intersectLinePlane(line, plane, &t) || t == kJxNoCrossing) return false;
    return ptInDisc(vecAdd(line.from, vecScale(line.dir, t)), centre, radius);
}

bool isHitRayDisc(const JxRay& ray, const JxPlane& plane, const JxVector3& centre, float radius) {
    float t;
    if (!intersectRayPlane(ray, plane, &t)) return false;
    return ptInDisc(vecAdd(ray.from, vecScale(ray.dir, t)), centre, radius);
}

bool isHitSegmentDisc(const JxLineSegment& segment, const JxPlane& plane, const JxVector3& centre, float radius) {
    float e;
    if (!intersectSegmentPlane(segment, plane, &e, kJxEpsilon)) return false;
    const JxVector3 u = vecNormalize(vecSub(segment.p1, segment.p0));
    return ptInDisc(vecAdd(segment.p0, vecScale(u, e)), centre, radius);
}
