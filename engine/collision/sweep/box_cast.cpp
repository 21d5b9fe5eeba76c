#include "engine/collision/sweep/box_cast.h"

#include <cmath>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/triangle_hit.h"
#include "engine/collision/sweep/cast_records.h"

namespace {

constexpr float kBcParallel = 1e-5f;
// Oriented-box segments up to this squared length are their point p0.
constexpr float kBcShortSegment = 0.001f;

bool boxCastInside(const JxAABB& box, const JxVector3& p) {
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

JxVector3 bcUnitAxis(int k, float sign) {
    return {k == 0 ? sign : 0.0f, k == 1 ? sign : 0.0f, k == 2 ? sign : 0.0f, 0.0f};
}

// Both records carried back to the world.
void bcToWorld(const JxObbSpace& space, JxContact* a, JxContact* b) {
    space.toWorld(a);
    space.toWorld(b);
}

}  // namespace

bool castRayAABB(const JxRay& ray, const JxAABB& box, float* distance, JxContact* rayRecord, JxContact* boxRecord) {
    const float c[3] = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                        (box.min.z + box.max.z) * 0.5f};
    const float h[3] = {box.max.x - c[0], box.max.y - c[1], box.max.z - c[2]};
    const float r0[3] = {ray.from.x - c[0], ray.from.y - c[1], ray.from.z - c[2]};
    const float d[3] = {ray.dir.x, ray.dir.y, ray.dir.z};
    const bool outside = !boxCastInside(box, ray.from);
    for (int k = 0; k < 3; ++k) {
        const float sign = d[k] < 0.0f ? 1.0f : -1.0f;  // the face normal n_k along axis k
        const float f = sign * r0[k] + (outside ? -h[k] : h[k]);
        if (f < 0.0f) continue;
        const float s = sign * d[k];
        if (castWithin(s, kBcParallel)) continue;
        const float t = -f / s;
        if (t < 0.0f) continue;
        const int j1 = k == 2 ? 0 : k + 1, j2 = k == 0 ? 2 : k - 1;
        const float q1 = r0[j1] + d[j1] * t, q2 = r0[j2] + d[j2] * t;
        if (!(std::fabs(q1) <= h[j1] && std::fabs(q2) <= h[j2])) continue;
        float q[3];
        q[k] = r0[k] + d[k] * t;
        q[j1] = q1;
        q[j2] = q2;
        const JxVector3 n = bcUnitAxis(k, sign);
        const JxVector3 inward = outside ? castNeg(n) : n;
        const JxVector3 p{c[0] + q[0], c[1] + q[1], c[2] + q[2], 0.0f};
        castStore(distance, t);
        castFill(rayRecord, p, inward, 0.0f, t, true);
        castFill(boxRecord, p, castNeg(inward), 0.0f, 0.0f, true);
        return true;
    }
    return false;
}

bool castRayOBB(const JxRay& ray, const JxOBB& box, float* distance, JxContact* rayRecord, JxContact* boxRecord) {
    const JxObbSpace space(box);
    const JxRay local{space.toBox(ray.from), space.toBoxDirection(ray.dir)};
    if (!castRayAABB(local, space.box, distance, rayRecord, boxRecord)) return false;
    bcToWorld(space, rayRecord, boxRecord);
    return true;
}

bool castRayYAABB(const JxRayY& ray, const JxAABB& box, float* distance, JxContact* rayRecord, JxContact* boxRecord) {
    const JxVector3 c = vecScale(vecAdd(box.min, box.max), 0.5f);
    const JxVector3 h = vecSub(box.max, c);
    const JxVector3 from{ray.x, ray.y, ray.z, 0.0f};
    const bool inside = boxCastInside(box, from);
    const JxVector3 n{0.0f, ray.dir < 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f};
    const float e = inside ? h.y : -h.y;
    if (n.y * (ray.y - c.y) + e < 0.0f) return false;
    float t = 0.0f;
    JxContact w = castBlankRecord(from);
    if (!castRayYPlane(JxRayY{ray.x - c.x, ray.y - c.y, ray.z - c.z, ray.dir}, JxPlane{n.x, n.y, n.z, e}, &t, &w,
                       nullptr))
        return false;
    if (std::fabs(w.point.x) > h.x || std::fabs(w.point.z) > h.z) return false;
    const JxVector3 p = vecAdd(w.point, c);
    castStore(distance, t);
    castFill(rayRecord, p, inside ? n : castNeg(n), 0.0f, t, true);
    castFill(boxRecord, p, inside ? castNeg(n) : n, 0.0f, 0.0f, true);
    return true;
}

bool castRayYOBB(const JxRayY& ray, const JxOBB& box, float* distance, JxContact* rayRecord, JxContact* boxRecord) {
    const JxRay general{JxVector3{ray.x, ray.y, ray.z, 0.0f}, JxVector3{0.0f, ray.dir, 0.0f, 0.0f}};
    return castRayOBB(general, box, distance, rayRecord, boxRecord);
}

bool castSegmentAABB(const JxLineSegment& segment, const JxAABB& box, float* distance, JxContact* segmentRecord,
                     JxContact* boxRecord) {
    const JxVector3 axis = vecSub(segment.p1, segment.p0);
    const float len = vecLength(axis);
    const bool outside0 = !boxCastInside(box, segment.p0);
    if (!outside0 && boxCastInside(box, segment.p1)) {
        JxContact w = castBlankRecord(segment.p1);
        contactAABBSegment(box, segment, &w, nullptr);
        const JxVector3 u = vecNormalize(axis);
        castStore(distance, len);
        castFill(segmentRecord, segment.p1, u, w.separation, len, true);
        castFill(boxRecord, segment.p1, castNeg(u), w.separation, len, true);
        return true;
    }
    // From the end outside toward the other one.
    const JxRay ray = outside0 ? JxRay{segment.p0, vecNormalize(axis)} : JxRay{segment.p1, vecNormalize(castNeg(axis))};
    JxContact w = castBlankRecord(ray.from);
    if (!castRayAABB(ray, box, nullptr, &w, nullptr) || w.travel > len) return false;
    const JxVector3 m = outside0 ? w.normal : castNeg(w.normal);
    castStore(distance, w.travel);
    castFill(segmentRecord, w.point, m, 0.0f, w.travel, true);
    castFill(boxRecord, w.point, castNeg(m), 0.0f, 0.0f, true);
    return true;
}

bool castSegmentOBB(const JxLineSegment& segment, const JxOBB& box, float* distance, JxContact* segmentRecord,
                    JxContact* boxRecord) {
    const JxObbSpace space(box);
    const JxVector3 axis = vecSub(segment.p1, segment.p0);
    if (vecDot(axis, axis) > kBcShortSegment) {
        const JxLineSegment local{space.toBox(segment.p0), space.toBox(segment.p1)};
        if (!castSegmentAABB(local, space.box, distance, segmentRecord, boxRecord)) return false;
        bcToWorld(space, segmentRecord, boxRecord);
        return true;
    }
    JxContact w = castBlankRecord(segment.p0);
    if (!contactAABBPoint(space.box, space.toBox(segment.p0), &w)) return false;
    castStore(distance, 0.0f);
    space.toWorld(&w);
    w.travel = 0.0f;
    if (boxRecord) *boxRecord = w;
    castFill(segmentRecord, segment.p0, castNeg(w.normal), w.separation, 0.0f, true);
    return true;
}

bool castLineAABB(const JxLine& line, const JxAABB& box, float* distance, JxContact* lineRecord,
                  JxContact* boxRecord) {
    const float half = vecLength(vecSub(box.max, vecScale(vecAdd(box.min, box.max), 0.5f)));
    const JxRay ray{castAt(line.from, line.dir, -3.0f * half), line.dir};
    JxContact w = castBlankRecord(ray.from);
    if (!castRayAABB(ray, box, nullptr, &w, nullptr)) return false;
    const JxVector3 d = vecSub(w.point, line.from);
    const float along = vecDot(d, line.dir) < 0.0f ? -vecLength(d) : vecLength(d);
    castStore(distance, along);
    castFill(lineRecord, w.point, w.normal, 0.0f, along, true);
    castFill(boxRecord, w.point, castNeg(w.normal), 0.0f, 0.0f, true);
    return true;
}

bool castLineOBB(const JxLine& line, const JxOBB& box, float* distance, JxContact* lineRecord, JxContact* boxRecord) {
    const JxObbSpace space(box);
    const JxLine local{space.toBox(line.from), space.toBoxDirection(line.dir)};
    if (!castLineAABB(local, space.box, distance, lineRecord, boxRecord)) return false;
    bcToWorld(space, lineRecord, boxRecord);
    return true;
}
