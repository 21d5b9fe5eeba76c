#include "engine/collision/sweep/sphere_box_sweep.h"

#include <cmath>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/sweep/box_cast.h"
#include "engine/collision/sweep/capsule_cast.h"
#include "engine/collision/sweep/cast_records.h"
#include "engine/collision/sweep/plane_sweep.h"
#include "engine/collision/sweep/sphere_cast.h"
#include "engine/core/jx_math.h"

namespace {

// Motions shorter than this (squared) against a box are answered at rest.
constexpr float kSbsStill = 0.001f;
constexpr float kSbsFar = 3.4028235e38f;

float sbsAxis(const JxVector3& v, int k) {
    return k == 0 ? v.x : (k == 1 ? v.y : v.z);
}

void sbsSetAxis(JxVector3& v, int k, float value) {
    (k == 0 ? v.x : (k == 1 ? v.y : v.z)) = value;
}

bool sbsInside(const JxAABB& box, const JxVector3& p) {
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// The box edge running along `axis` at the given side (0 minimum, 1 maximum) on each of the
// other two axes, in increasing axis order.
JxCapsule sbsEdge(const JxAABB& box, int axis, int sideA, int sideB, float r) {
    const int a = axis == 0 ? 1 : 0, b = axis == 2 ? 1 : 2;
    JxVector3 p = box.min;
    sbsSetAxis(p, a, sbsAxis(sideA ? box.max : box.min, a));
    sbsSetAxis(p, b, sbsAxis(sideB ? box.max : box.min, b));
    JxVector3 q = p;
    sbsSetAxis(p, axis, sbsAxis(box.min, axis));
    sbsSetAxis(q, axis, sbsAxis(box.max, axis));
    p.w = q.w = 0.0f;
    JxCapsule c{};
    c.p0 = p;
    c.p1 = q;
    c.radius = r;
    return c;
}

// The side a region code selects on an axis: 1 when its "above" bit is set.
int sbsSide(int code, int axis) {
    return (code >> (2 * axis + 1)) & 1;
}

// The ray from outside against the capsule about a box edge (p0 to p1 along `axis`, the other
// two coordinates fixed): the round side solved exactly in the plane across the edge, so a path
// nearly along the edge still meets the side where it really does, and the end sphere on the
// side where the entry falls beyond the edge. The record is the ray's: the centre at the
// touch, the normal from there toward the edge.
bool sbsCastEdge(const JxRay& ray, const JxCapsule& edge, int axis, float* t, JxContact* w) {
    const int a = axis == 0 ? 1 : 0, b = axis == 2 ? 1 : 2;
    const float r = edge.radius;
    const float px = sbsAxis(ray.from, a) - sbsAxis(edge.p0, a), py = sbsAxis(ray.from, b) - sbsAxis(edge.p0, b);
    const float dx = sbsAxis(ray.dir, a), dy = sbsAxis(ray.dir, b);
    const float qa = dx * dx + dy * dy, qb = px * dx + py * dy, qc = px * px + py * py - r * r;
    const float lo = sbsAxis(edge.p0, axis), hi = sbsAxis(edge.p1, axis);
    float along = sbsAxis(ray.from, axis);
    if (qc > 0.0f) {
        const float disc = qb * qb - qa * qc;
        if (qa < kJxEpsilon * kJxEpsilon || disc < 0.0f) return false;
        const float e = (-qb - std::sqrt(disc)) / qa;
        if (e < 0.0f) return false;
        along = sbsAxis(ray.from, axis) + sbsAxis(ray.dir, axis) * e;
        if (along >= lo && along <= hi) {
            const JxVector3 at = castAt(ray.from, ray.dir, e);
            JxVector3 n{};
            sbsSetAxis(n, a, -(px + dx * e));
            sbsSetAxis(n, b, -(py + dy * e));
            *t = e;
            castFill(w, at, vecNormalize(n), 0.0f, e, true);
            return true;
        }
    }
    const JxVector3& end = along < lo ? edge.p0 : edge.p1;
    return castRaySphere(ray, JxSphere{end.x, end.y, end.z, r}, t, w, nullptr);
}

// Takes the edge capsule's cast from the centre when it lands within the motion and not after
// the best so far (equal lengths go to the later capsule).
void sbsTryCapsule(const JxRay& ray, const JxCapsule& capsule, int axis, float reach, float& best, JxContact& w,
                   bool& found) {
    float t = 0.0f;
    JxContact wc = castBlankRecord(ray.from);
    if (sbsCastEdge(ray, capsule, axis, &t, &wc) && t <= reach && t <= best) {
        best = t;
        w = wc;
        found = true;
    }
}

// The centre's path against the whole rounded box from the centre itself: the three boxes grown
// along one axis each and the twelve edge capsules.
bool sbsFromCentre(const JxRay& ray, const JxAABB& box, float r, float reach, float& best, JxContact& w) {
    bool found = false;
    for (int k = 0; k < 3; ++k) {
        JxAABB slab = box;
        sbsSetAxis(slab.min, k, sbsAxis(box.min, k) - r);
        sbsSetAxis(slab.max, k, sbsAxis(box.max, k) + r);
        float t = 0.0f;
        JxContact ws = castBlankRecord(ray.from);
        if (castRayAABB(ray, slab, &t, &ws, nullptr) && t <= reach && t <= best) {
            best = t;
            w = ws;
            found = true;
        }
        for (int i = 0; i < 4; ++i) sbsTryCapsule(ray, sbsEdge(box, k, i & 1, i >> 1, r), k, reach, best, w, found);
    }
    return found;
}

}  // namespace

bool sweepSphereAABB(const JxSphere& sphere, const JxAABB& box, const JxVector3& motion, float* distance,
                     JxContact* sphereRecord, JxContact* boxRecord) {
    const float move2 = vecDot(motion, motion);
    if (move2 < kSbsStill) {
        const bool hit = contactSphereAABB(sphere, box, sphereRecord, boxRecord);
        castStore(distance, 0.0f);
        return hit;
    }
    const JxVector3 c{sphere.x, sphere.y, sphere.z, 0.0f};
    JxContact w1 = castBlankRecord(c), w2 = castBlankRecord(c);
    if (contactSphereAABB(sphere, box, &w1, &w2)) {
        castStore(distance, 0.0f);
        if (sphereRecord) *sphereRecord = w1;
        if (boxRecord) *boxRecord = w2;
        return true;
    }
    const float r = sphere.r;
    const float len = std::sqrt(move2);
    const JxVector3 u = vecScale(motion, 1.0f / len);
    const JxAABB grown{vecSub(box.min, vec3(r, r, r)), vecAdd(box.max, vec3(r, r, r))};
    const JxVector3 o = vecSub(c, vecScale(u, 2.0f * r));
    const JxRay fromCentre{c, u};
    JxContact w = castBlankRecord(c);
    float t = 0.0f;
    if (sbsInside(grown, o)) {
        // The start behind the centre already lies in the grown box, so its face cast says
        // nothing about the path ahead: search the rounded box from the centre.
        float best = kSbsFar;
        if (!sbsFromCentre(fromCentre, box, r, len, best, w)) return false;
        t = best;
    } else {
        if (!castRayAABB(JxRay{o, u}, grown, &t, &w, nullptr) || t > 2.0f * r + len) return false;
        const int code = aabbRegionCode(box, w.point);
        const int bits = (code & 3 ? 1 : 0) + (code & 12 ? 1 : 0) + (code & 48 ? 1 : 0);
        if (bits <= 1) {
            // A face region, or a point on the real box itself (a sphere of no radius).
            t -= 2.0f * r;
        } else {
            float best = kSbsFar;
            bool found = false;
            if (bits == 3) {
                // The three edges that meet at the corner; their capsules end in the corner's
                // sphere. The sphere alone is not enough: a path can enter it across an edge's
                // zone, where that edge's capsule reaches out farther.
                for (int k = 0; k < 3; ++k) {
                    const int a = k == 0 ? 1 : 0, b = k == 2 ? 1 : 2;
                    sbsTryCapsule(fromCentre, sbsEdge(box, k, sbsSide(code, a), sbsSide(code, b), r), k, len, best,
                                  w, found);
                }
            } else {
                // The edge runs along the axis without a bit.
                const int k = !(code & 3) ? 0 : (!(code & 12) ? 1 : 2);
                const int a = k == 0 ? 1 : 0, b = k == 2 ? 1 : 2;
                sbsTryCapsule(fromCentre, sbsEdge(box, k, sbsSide(code, a), sbsSide(code, b), r), k, len, best, w,
                              found);
            }
            if (!found) return false;
            t = best;
        }
    }
    if (t < 0.0f) return false;
    const JxVector3 touch = vecAdd(w.point, vecScale(w.normal, r));
    castStore(distance, t);
    castFill(sphereRecord, touch, w.normal, 0.0f, t, true);
    castFill(boxRecord, touch, castNeg(w.normal), 0.0f, 0.0f, true);
    return true;
}

bool sweepSphereOBB(const JxSphere& sphere, const JxOBB& box, const JxVector3& motion, float* distance,
                    JxContact* sphereRecord, JxContact* boxRecord) {
    if (vecDot(motion, motion) < kSbsStill) {
        const bool hit = contactOBBSphere(box, sphere, boxRecord, sphereRecord);
        castStore(distance, 0.0f);
        return hit;
    }
    return sweepSphereOBBInSpace(sphere, JxObbSpace(box), motion, distance, sphereRecord, boxRecord);
}

bool sweepSphereOBBInSpace(const JxSphere& sphere, const JxObbSpace& space, const JxVector3& motion,
                           float* distance, JxContact* sphereRecord, JxContact* boxRecord) {
    float q = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float* row = space.inv.m[i];
        q = std::fmax(q, row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
    }
    const JxVector3 c = space.toBox(vec3(sphere.x, sphere.y, sphere.z));
    const JxVector3 v = space.toBoxDirection(motion);
    const JxSphere local{c.x, c.y, c.z, sphere.r * std::sqrt(q)};
    // Records the box-space sweep writes are carried back; one that answers false at speed
    // writes nothing, and the caller's records stay as they were.
    const bool written = vecDot(v, v) < kSbsStill;
    const bool result = sweepSphereAABB(local, space.box, v, distance, sphereRecord, boxRecord);
    if (result || written) {
        space.toWorld(sphereRecord);
        space.toWorld(boxRecord);
    }
    return result;
}

bool sweepSphereTriangle(const JxSphere& sphere, const JxTriangle& triangle, const JxVector3& motion,
                         float* distance, JxContact* sphereRecord, JxContact* triangleRecord) {
    const JxVector3 n = vecNormalize(vecCross(vecSub(triangle.p1, triangle.p0), vecSub(triangle.p2, triangle.p0)));
    const JxPlane plane{n.x, n.y, n.z, -vecDot(n, triangle.p0)};
    const JxVector3 c{sphere.x, sphere.y, sphere.z, 0.0f};
    JxContact w = castBlankRecord(c);
    // The plane sweep leaves the length alone for a sphere already crossing the plane: that is
    // a touch at rest.
    float planeDistance = 0.0f;
    if (!sweepSpherePlane(sphere, plane, motion, &planeDistance, &w, nullptr)) return false;
    const int code = triangleOutcode(triangle.p0, triangle.p1, triangle.p2, w.point);
    bool onFace = false;
    if (code == 0) {
        if (w.travel == 0.0f) contactTriangleSphere(triangle, sphere, nullptr, &w);
        onFace = true;
    } else if (sphere.r > w.travel && contactTriangleSphere(triangle, sphere, nullptr, &w)) {
        onFace = true;
    }
    if (onFace) {
        castStore(distance, planeDistance);
        w.hit = 1;
        if (sphereRecord) *sphereRecord = w;
        castFill(triangleRecord, w.point, castNeg(w.normal), w.separation, 0.0f, true);
        return true;
    }
    // Beyond an edge the edge's capsule; beyond a corner the earlier of the two edges there (the
    // region's edges do not tell which one lies nearer the plane touch).
    const JxVector3* ends[3][2] = {{nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}};
    int count = 1;
    switch (code) {
        case 1: ends[0][0] = &triangle.p0, ends[0][1] = &triangle.p1; break;
        case 2: ends[0][0] = &triangle.p2, ends[0][1] = &triangle.p0; break;
        case 4: ends[0][0] = &triangle.p1, ends[0][1] = &triangle.p2; break;
        case 3:
            ends[0][0] = &triangle.p0, ends[0][1] = &triangle.p1, ends[1][0] = &triangle.p2, ends[1][1] = &triangle.p0;
            count = 2;
            break;
        case 5:
            ends[0][0] = &triangle.p1, ends[0][1] = &triangle.p2, ends[1][0] = &triangle.p0, ends[1][1] = &triangle.p1;
            count = 2;
            break;
        case 6:
            ends[0][0] = &triangle.p2, ends[0][1] = &triangle.p0, ends[1][0] = &triangle.p1, ends[1][1] = &triangle.p2;
            count = 2;
            break;
        default: return false;
    }
    if (w.travel == 0.0f) {
        // Already crossing the plane beside the triangle: the region of the centre's foot says
        // nothing about where a sideways path first meets the outline, so every edge is tried
        // (the region's own edge first).
        const JxVector3* all[3][2] = {{&triangle.p0, &triangle.p1}, {&triangle.p1, &triangle.p2},
                                      {&triangle.p2, &triangle.p0}};
        int k = 1;
        for (const auto& e : all) {
            if (e[0] == ends[0][0] && e[1] == ends[0][1]) continue;
            ends[k][0] = e[0];
            ends[k][1] = e[1];
            ++k;
        }
        count = 3;
    }
    const JxLineSegment path{c, vecAdd(c, motion)};
    bool hit = false;
    float best = kSbsFar;
    JxContact chosen = w;
    for (int i = 0; i < count; ++i) {
        JxCapsule edge{};
        edge.p0 = *ends[i][0];
        edge.p1 = *ends[i][1];
        edge.radius = sphere.r;
        JxContact we = w;
        float d = 0.0f;
        const bool h = castSegmentCapsule(path, edge, &d, &we, nullptr);
        // The first edge's answer stands unless the second one hits earlier.
        if (i == 0 || (h && (!hit || d < best))) {
            hit = h;
            best = d;
            chosen = we;
        }
    }
    if (hit) castStore(distance, best);
    const JxVector3 touch = vecAdd(chosen.point, vecScale(chosen.normal, sphere.r));
    castFill(sphereRecord, touch, chosen.normal, chosen.separation, chosen.travel, hit);
    castFill(triangleRecord, touch, castNeg(chosen.normal), chosen.separation, chosen.travel, hit);
    return hit;
}
