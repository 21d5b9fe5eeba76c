#include "engine/collision/geometry/capsule_contacts.h"

#include <cmath>

#include "engine/collision/geometry/sphere_contacts.h"

namespace {

inline bool ccFinite(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool ccFinite(const JxCapsule& c) {
    return ccFinite(c.p0) && ccFinite(c.p1) && std::isfinite(c.radius);
}

inline bool ccDegenerate(const JxCapsule& c) {
    const JxVector3 axis = vecSub(c.p1, c.p0);
    return vecDot(axis, axis) < kJxEpsilon;
}

inline JxSphere ccEndSphere(const JxCapsule& c) {
    return {c.p0.x, c.p0.y, c.p0.z, c.radius};
}

inline JxLineSegment ccAxis(const JxCapsule& c) {
    return {c.p0, c.p1};
}

// A unit direction across the axis a: X, or Y when a lies within 0.999 of X, with its part
// along a removed.
JxVector3 ccReference(const JxVector3& a) {
    const JxVector3 ref = std::fabs(a.x) > 0.999f ? vec3(0.0f, 1.0f, 0.0f) : vec3(1.0f, 0.0f, 0.0f);
    return vecNormalize(vecSub(ref, vecScale(a, vecDot(a, ref))));
}

struct CcAxisPoint {
    JxVector3 unitAxis;
    JxVector3 c;       // the axis point nearest the other shape
    JxVector3 normal;  // from c toward the other shape
    float dist;        // |q - c|
};

// The axis point at distance s from p0 and the direction toward the other shape's point q.
CcAxisPoint ccToward(const JxCapsule& capsule, float s, const JxVector3& q, float distSq) {
    CcAxisPoint r;
    r.unitAxis = vecNormalize(vecSub(capsule.p1, capsule.p0));
    r.c = vecAdd(capsule.p0, vecScale(r.unitAxis, s));
    r.dist = std::sqrt(distSq);
    r.normal = distSq < kJxCapsuleContactDegenerate ? ccReference(r.unitAxis)
                                                    : vecScale(vecSub(q, r.c), 1.0f / r.dist);
    return r;
}

// Point, normal and separation of the capsule's record; travel and hit only with `full`.
bool ccWrite(const JxCapsule& capsule, const CcAxisPoint& at, bool full, JxContact* record) {
    const float separation = at.dist - capsule.radius;
    const bool hit = separation <= 0.0f;
    if (record) {
        const JxVector3 p = vecAdd(at.c, vecScale(at.normal, capsule.radius));
        if (full) {
            record->set(p, at.normal, separation, 0.0f, hit ? 1 : 0);
        } else {
            record->point = p;
            record->normal = at.normal;
            record->separation = separation;
        }
    }
    return hit;
}

}  // namespace

bool contactCapsulePoint(const JxCapsule& capsule, const JxVector3& point, JxContact* capsuleRecord) {
    if (ccDegenerate(capsule)) return contactSpherePoint(ccEndSphere(capsule), point, capsuleRecord);
    if (!ccFinite(capsule) || !ccFinite(point)) return false;
    float s = 0.0f;
    const float q = distSqSegmentPoint(ccAxis(capsule), point, &s);
    return ccWrite(capsule, ccToward(capsule, s, point, q), true, capsuleRecord);
}

bool contactCapsuleLine(const JxCapsule& capsule, const JxLine& line, JxContact* capsuleRecord, float* t) {
    if (ccDegenerate(capsule)) return contactSphereLine(ccEndSphere(capsule), line, capsuleRecord, t);
    if (!ccFinite(capsule) || !ccFinite(line.from) || !ccFinite(line.dir)) return false;
    float s = 0.0f, tl = 0.0f;
    const float q = distSqSegmentLine(ccAxis(capsule), line, &s, &tl, kJxParallelTolerance);
    if (t) *t = tl;
    const JxVector3 onLine = vecAdd(line.from, vecScale(line.dir, tl));
    return ccWrite(capsule, ccToward(capsule, s, onLine, q), false, capsuleRecord);
}

bool contactCapsuleRay(const JxCapsule& capsule, const JxRay& ray, JxContact* capsuleRecord, float* t) {
    if (ccDegenerate(capsule)) return contactSphereRay(ccEndSphere(capsule), ray, capsuleRecord, t);
    if (!ccFinite(capsule) || !ccFinite(ray.from) || !ccFinite(ray.dir)) return false;
    float s = 0.0f, tr = 0.0f;
    const float q = distSqRaySegment(ray, ccAxis(capsule), &tr, &s, kJxParallelTolerance);
    if (t) *t = tr;
    const JxVector3 onRay = vecAdd(ray.from, vecScale(ray.dir, tr));
    return ccWrite(capsule, ccToward(capsule, s, onRay, q), false, capsuleRecord);
}

bool contactCapsuleSegment(const JxCapsule& capsule, const JxLineSegment& segment, JxContact* capsuleRecord,
                           float* distance) {
    if (ccDegenerate(capsule)) return contactSphereSegment(ccEndSphere(capsule), segment, capsuleRecord, distance);
    if (!ccFinite(capsule) || !ccFinite(segment.p0) || !ccFinite(segment.p1)) return false;
    float s = 0.0f, u = 0.0f;
    const float q = distSqSegmentSegment(ccAxis(capsule), segment, &s, &u, kJxParallelTolerance);
    if (distance) *distance = u;
    const JxVector3 onSegment = vecAdd(segment.p0, vecScale(vecNormalize(vecSub(segment.p1, segment.p0)), u));
    return ccWrite(capsule, ccToward(capsule, s, onSegment, q), true, capsuleRecord);
}

bool contactCapsuleSphere(const JxCapsule& capsule, const JxSphere& sphere, JxContact* capsuleRecord,
                          JxContact* sphereRecord) {
    if (ccDegenerate(capsule)) return contactSphereSphere(ccEndSphere(capsule), sphere, capsuleRecord, sphereRecord);
    const JxVector3 centre = {sphere.x, sphere.y, sphere.z, 0.0f};
    if (!ccFinite(capsule) || !ccFinite(centre) || !std::isfinite(sphere.r)) return false;
    float s = 0.0f;
    const float q = distSqSegmentPoint(ccAxis(capsule), centre, &s);
    const JxVector3 a = vecNormalize(vecSub(capsule.p1, capsule.p0));
    const JxVector3 c = vecAdd(capsule.p0, vecScale(a, s));
    const JxVector3 D = vecSub(centre, c);
    // A centre next to the axis keeps only the offset's part across it; one on the axis itself
    // has none, and the normals stay zero.
    const JxVector3 n = q < kJxCapsuleContactDegenerate ? vecNormalize(vecSub(D, vecScale(a, vecDot(a, D))))
                                                        : vecNormalize(D);
    const float separation = std::sqrt(q) - (capsule.radius + sphere.r);
    const bool hit = separation <= 0.0f;
    if (capsuleRecord) capsuleRecord->set(vecAdd(c, vecScale(n, capsule.radius)), n, separation, 0.0f, hit);
    if (sphereRecord) {
        sphereRecord->set(vecSub(centre, vecScale(n, sphere.r)), vecScale(n, -1.0f), separation, 0.0f, hit);
    }
    return hit;
}

bool contactCapsuleCapsule(const JxCapsule& a, const JxCapsule& b, JxContact* recordA, JxContact* recordB) {
    const bool degenerateA = ccDegenerate(a), degenerateB = ccDegenerate(b);
    if (degenerateA && degenerateB) return contactSphereSphere(ccEndSphere(a), ccEndSphere(b), recordA, recordB);
    if (degenerateA) return contactCapsuleSphere(b, ccEndSphere(a), recordB, recordA);
    if (degenerateB) return contactCapsuleSphere(a, ccEndSphere(b), recordA, recordB);
    if (!ccFinite(a) || !ccFinite(b)) return false;
    float sA = 0.0f, sB = 0.0f;
    const float q = distSqSegmentSegment(ccAxis(a), ccAxis(b), &sA, &sB, kJxParallelTolerance);
    const JxVector3 uA = vecNormalize(vecSub(a.p1, a.p0));
    const JxVector3 cA = vecAdd(a.p0, vecScale(uA, sA));
    const JxVector3 cB = vecAdd(b.p0, vecScale(vecNormalize(vecSub(b.p1, b.p0)), sB));
    const JxVector3 n = q < kJxCapsuleContactDegenerate ? ccReference(uA) : vecNormalize(vecSub(cB, cA));
    const float separation = std::sqrt(q) - (a.radius + b.radius);
    const bool hit = separation <= 0.0f;
    if (recordA) recordA->set(vecAdd(cA, vecScale(n, a.radius)), n, separation, 0.0f, hit);
    if (recordB) recordB->set(vecSub(cB, vecScale(n, b.radius)), vecScale(n, -1.0f), separation, 0.0f, hit);
    return hit;
}
