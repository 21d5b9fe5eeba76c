#include "engine/collision/sweep/push_out_contacts.h"

#include <cmath>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/box_hit.h"
#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/overlap_hit.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/sweep/sphere_box_sweep.h"
#include "engine/collision/sweep/sphere_sweep.h"
#include "engine/core/jx_math.h"

namespace {

// Working records start here: zero point and normal, separation FLT_MAX, travel 0, no hit.
JxContact poBlank() {
    JxContact w;
    w.set(vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f), 3.4028235e38f, 0.0f, 0);
    return w;
}

void poCopy(JxContact* out, const JxContact& from) {
    if (out) out->copyFrom(from);
}

JxVector3 poCentre(const JxSphere& s) {
    return vec3(s.x, s.y, s.z);
}

// The horizontal part of a static normal, or zero when it has none to speak of.
JxVector3 poFlat(const JxVector3& n) {
    return vec3(n.x, 0.0f, n.z);
}

bool poFlatEnough(const JxVector3& h) {
    return h.x * h.x + h.z * h.z >= kJxEpsilon;
}

// Both records of an overlap: the fixed shape's at the touching point X with the push
// direction, the pushed shape's at X moved back by the push, facing the other way.
void poWrite(JxContact* fixedRecord, JxContact* pushedRecord, const JxVector3& x, const JxVector3& push) {
    const float L = vecLength(push);
    const JxVector3 u = L < kJxEpsilon ? push : vecScale(push, 1.0f / L);
    if (fixedRecord) fixedRecord->set(x, u, -L, 0.0f, 1);
    if (pushedRecord) pushedRecord->set(vecSub(x, vecScale(u, L)), vecScale(u, -1.0f), -L, 0.0f, 1);
}

}  // namespace

// [SECTION] Helpers

void horizontalPerpendicular(JxVector3* out, const JxLineSegment& segment, const JxVector3& d, const JxVector3& q) {
    const JxVector3 axis = vecSub(segment.p1, segment.p0);
    const float len2 = vecDot(axis, axis);
    const float k = len2 > 0.0f ? vecDot(axis, vecSub(q, segment.p0)) / len2 : 0.0f;
    const JxVector3 e = vecSub(vecAdd(segment.p0, vecScale(d, k)), q);
    JxVector3 w;
    if (vecDot(e, e) >= kJxEpsilon) {
        w = vecCross(d, e);
    } else {
        const JxVector3 a = std::fabs(d.x) > 0.999f ? vec3(0.0f, 1.0f, 0.0f) : vec3(1.0f, 0.0f, 0.0f);
        w = vecCross(vecCross(d, a), d);
    }
    w.y = 0.0f;
    const float len = std::sqrt(w.x * w.x + w.z * w.z);
    if (len >= kJxEpsilon) {
        w.x /= len;
        w.z /= len;
    }
    w.w = 0.0f;
    if (out) *out = w;
}

bool nearestSideAABBPoint(const JxAABB& box, const JxVector3& p, JxContact* out) {
    if (!contactAABBPointOutside(box, p, out)) return false;
    const float cx = (box.min.x + box.max.x) * 0.5f, cz = (box.min.z + box.max.z) * 0.5f;
    const bool plusX = p.x >= cx, plusZ = p.z >= cz;
    const float sx = plusX ? p.x - box.max.x : box.min.x - p.x;
    const float sz = plusZ ? p.z - box.max.z : box.min.z - p.z;
    JxVector3 n;
    float s;
    if (sx > sz) {
        n = vec3(plusX ? 1.0f : -1.0f, 0.0f, 0.0f);
        s = sx;
    } else {
        n = vec3(0.0f, 0.0f, plusZ ? 1.0f : -1.0f);
        s = sz;
    }
    if (out) out->set(vecSub(p, vecScale(n, s)), n, s, 0.0f, 1);
    return true;
}

// [SECTION] Push-outs

bool pushOutSphereSphere(const JxSphere& a, const JxSphere& b, JxContact* recordA, JxContact* recordB) {
    JxContact la = poBlank(), lb = poBlank();
    if (!contactSphereSphere(a, b, &la, &lb)) {
        poCopy(recordA, la);
        poCopy(recordB, lb);
        return false;
    }
    JxVector3 h = poFlat(la.normal);
    if (!poFlatEnough(h)) h = vec3(1.0f, 0.0f, 0.0f);
    h = vecNormalize(h);
    // Centres within the contact's degenerate distance are measured as coincident, so its
    // separation leaves out their true distance; without it the start could still overlap A
    // and the push stop short.
    const JxVector3 d = vecSub(poCentre(b), poCentre(a));
    const float D = 2.0f * (a.r + b.r) + la.separation +
                    (vecDot(d, d) < kJxSphereContactDegenerate ? 2.0f * vecLength(d) : 0.0f);
    const JxVector3 start = vecAdd(poCentre(b), vecScale(h, D));
    const JxVector3 v = vecScale(h, -2.0f * D);
    JxContact r1 = poBlank(), r2 = poBlank();
    sweepSphereSphere(JxSphere{start.x, start.y, start.z, b.r}, a, v, nullptr, &r1, &r2);
    const JxVector3 push = vecSub(vecAdd(start, vecScale(vecNormalize(v), r1.travel)), poCentre(b));
    poWrite(recordA, recordB, r1.point, push);
    return true;
}

bool pushOutCapsuleSphere(const JxCapsule& capsule, const JxSphere& sphere, JxContact* capsuleRecord,
                          JxContact* sphereRecord) {
    const JxVector3 axis = vecSub(capsule.p1, capsule.p0);
    if (vecDot(axis, axis) < kJxEpsilon) {
        const JxSphere end{capsule.p0.x, capsule.p0.y, capsule.p0.z, capsule.radius};
        return pushOutSphereSphere(end, sphere, capsuleRecord, sphereRecord);
    }
    JxContact lc = poBlank(), ls = poBlank();
    const bool hit = contactCapsuleSphere(capsule, sphere, &lc, &ls);
    if (!hit || lc.normal.y == 0.0f) {
        poCopy(capsuleRecord, lc);
        poCopy(sphereRecord, ls);
        return hit;
    }
    JxVector3 h = poFlat(lc.normal);
    if (!poFlatEnough(h)) horizontalPerpendicular(&h, JxLineSegment{capsule.p0, capsule.p1}, axis, poCentre(sphere));
    h = vecNormalize(h);
    const float D = 2.0f * (capsule.radius + sphere.r) + vecLength(axis) + lc.separation;
    const JxVector3 start = vecAdd(poCentre(sphere), vecScale(h, D));
    const JxVector3 v = vecScale(h, -2.0f * D);
    JxContact r1 = poBlank(), r2 = poBlank();
    sweepSphereCapsule(JxSphere{start.x, start.y, start.z, sphere.r}, capsule, v, nullptr, &r1, &r2);
    const JxVector3 push = vecSub(vecAdd(start, vecScale(vecNormalize(v), r1.travel)), poCentre(sphere));
    poWrite(capsuleRecord, sphereRecord, r1.point, push);
    return true;
}

namespace {

// The horizontal way out of an oriented box for a centre c in the box's section by its own
// horizontal plane: from the section edge nearest c, through its nearest point Q. Answers
// false when the plane misses the box. A centre inside goes toward Q, one beside the box away
// from it; one on the outline (closer than kJxEpsilon) takes the edge's horizontal normal on
// the side away from the section's middle.
bool poObbSectionWay(const JxOBB& box, const JxVector3& c, JxVector3* h, float* g) {
    JxLineSegment edges[6];
    const int count = sectionOBBPlane(box, JxPlane{0.0f, 1.0f, 0.0f, -c.y}, edges);
    if (count == 0) return false;
    int best = -1;
    float bestQ = 0.0f, bestS = 0.0f;
    for (int i = 0; i < count; ++i) {
        float s = 0.0f;
        const float q = distSqSegmentPoint(edges[i], c, &s);
        if (best < 0 || q < bestQ) {
            best = i;
            bestQ = q;
            bestS = s;
        }
    }
    const JxLineSegment& e = edges[best];
    const JxVector3 along = vecNormalize(vecSub(e.p1, e.p0));
    const JxVector3 Q = vecAdd(e.p0, vecScale(along, bestS));
    // The section lies in c's horizontal plane; its points' y words differ from c's only by
    // rounding, which the push must not take up.
    const JxVector3 toQ = vec3(Q.x - c.x, 0.0f, Q.z - c.z);
    *g = vecLength(toQ);
    if (*g >= kJxEpsilon) {
        *h = isHitOBBPoint(box, c) ? vecScale(toQ, 1.0f / *g) : vecScale(toQ, -1.0f / *g);
        return true;
    }
    JxVector3 middle = vec3(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; ++i) middle = vecAdd(middle, vecAdd(edges[i].p0, edges[i].p1));
    middle = vecScale(middle, 0.5f / float(count));
    JxVector3 n = vecNormalize(vec3(along.z, 0.0f, -along.x));
    if (vecDot(n, vecSub(Q, middle)) < 0.0f) n = vecScale(n, -1.0f);
    *h = n;
    return true;
}

}  // namespace

bool pushOutOBBSphere(const JxOBB& box, const JxSphere& sphere, JxContact* boxRecord, JxContact* sphereRecord) {
    if (!isHitOBBSphere(box, sphere)) return contactOBBSphere(box, sphere, boxRecord, sphereRecord);
    const JxVector3 c = poCentre(sphere);
    JxVector3 h;
    float g = 0.0f;
    if (!poObbSectionWay(box, c, &h, &g)) return contactOBBSphere(box, sphere, boxRecord, sphereRecord);
    // The sweep starts clear of the box's bounding sphere: Q lies in the box, so the start is at
    // least |half-size| + 2r from the centre. (From |half-size| + 2r past Q alone, a tilted box
    // can still reach over the start, and the sweep would report the overlap it began in.)
    const float D = 2.0f * vecLength(box.extent) + 2.0f * sphere.r + g;
    const JxVector3 start = vecAdd(c, vecScale(h, D));
    JxContact r = poBlank();
    sweepSphereOBB(JxSphere{start.x, start.y, start.z, sphere.r}, box, vecScale(h, -D), nullptr, &r, nullptr);
    const JxVector3 separated = vecSub(start, vecScale(h, r.travel));
    const JxVector3 push = vecSub(separated, c);
    const float L = vecLength(push);
    const JxVector3 u = L < kJxEpsilon ? push : vecScale(push, 1.0f / L);
    if (boxRecord) boxRecord->set(vecSub(separated, vecScale(u, sphere.r)), u, -L, 0.0f, 1);
    if (sphereRecord) sphereRecord->set(vecSub(c, vecScale(u, sphere.r)), vecScale(u, -1.0f), -L, 0.0f, 1);
    return true;
}

bool pushOutAABBSphere(const JxAABB& box, const JxSphere& sphere, JxContact* boxRecord, JxContact* sphereRecord) {
    if (!isHitAABBSphere(box, sphere)) return contactSphereAABB(sphere, box, sphereRecord, boxRecord);
    const JxVector3 c = poCentre(sphere);
    const JxVector3 grow = vec3(sphere.r, sphere.r, sphere.r);
    const JxAABB grown{vecSub(box.min, grow), vecAdd(box.max, grow)};
    JxContact side = poBlank();
    nearestSideAABBPoint(grown, c, &side);
    const JxVector3 q = vecSub(c, vecScale(side.normal, sphere.r));
    const JxVector3 middle = vecScale(vecAdd(box.min, box.max), 0.5f);
    const float D = 2.0f * (vecLength(vecSub(box.max, middle)) + sphere.r);
    const JxVector3 h = poFlat(side.normal);
    const JxVector3 start = vecAdd(c, vecScale(h, D));
    const JxVector3 v = vecScale(h, -2.0f * D);
    float t = 0.0f;
    sweepSphereAABB(JxSphere{start.x, start.y, start.z, sphere.r}, box, v, &t, nullptr, nullptr);
    const JxVector3 push = vecSub(vecAdd(start, vecScale(vecNormalize(v), t)), c);
    const float L = vecLength(push);
    const JxVector3 u = L < kJxEpsilon ? push : vecScale(push, 1.0f / L);
    JxVector3 boxPoint, spherePoint;
    const bool inside = c.x >= box.min.x && c.x <= box.max.x && c.y >= box.min.y && c.y <= box.max.y &&
                        c.z >= box.min.z && c.z <= box.max.z;
    if (inside) {
        boxPoint = vecAdd(q, push);
        spherePoint = q;
    } else {
        distSqAABBPoint(box, c, &boxPoint);
        spherePoint = vecSub(boxPoint, push);
    }
    if (boxRecord) boxRecord->set(boxPoint, u, -L, 0.0f, 1);
    if (sphereRecord) sphereRecord->set(spherePoint, vecScale(u, -1.0f), -L, 0.0f, 1);
    return true;
}
