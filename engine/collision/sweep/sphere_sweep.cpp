/*
 * Treats a moving sphere as its centre: the other shape is grown by the mover's radius, the
 * centre's path is cast against it, and the cast's points are then shifted onto the real touching
 * point. Pairs already in contact and very short motions skip the cast and get the static contact
 * at distance 0. The capsule sweep passes a capsule of near-zero length on to the sphere sweep.
 */
#include "engine/collision/sweep/sphere_sweep.h"

#include <cmath>

#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/overlap_hit.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/sweep/cast_records.h"
#include "engine/collision/sweep/capsule_cast.h"
#include "engine/collision/sweep/sphere_cast.h"
#include "engine/core/geometry.h"

namespace {

// Motions shorter than this (squared) against a capsule are answered at rest.
constexpr float kSsCapsuleStill = 0.001f;

}  // namespace

bool sweepSphereSphere(const JxSphere& sphere, const JxSphere& other, const JxVector3& motion, float* distance,
                       JxContact* sphereRecord, JxContact* otherRecord) {
    const float move2 = vecDot(motion, motion);
    // The length test also keeps a near-zero motion away from vecNormalize below. Distance becomes
    // 0 even when the static contact answers false.
    if (isHitSphereSphere(sphere, other) || move2 < kJxEpsilon) {
        const bool hit = contactSphereSphere(sphere, other, sphereRecord, otherRecord);
        castStore(distance, 0.0f);
        return hit;
    }
    const JxVector3 c1{sphere.x, sphere.y, sphere.z, 0.0f};
    const JxVector3 c2{other.x, other.y, other.z, 0.0f};
    const JxSphere grown{other.x, other.y, other.z, sphere.r + other.r};
    JxContact w = castBlankRecord(c1);
    float t = 0.0f;
    if (!castRaySphere(JxRay{c1, vecNormalize(motion)}, grown, &t, &w, otherRecord)) return false;
    // The ray carries only a direction, so the motion's length is checked here.
    const bool result = move2 > t * t;
    castStore(distance, t);
    // From the centre at the touch to the touching point; two points (both radii 0) touch at
    // the other's centre.
    const JxVector3 toOther = vecSub(c2, w.point);
    const float gap = vecLength(toOther);
    // Radii 1 and 2 with centres 10 apart: the cast stops at t = 7, gap is 3, k is 1 long and the
    // touching point lies at 8.
    const JxVector3 k = gap < kJxEpsilon ? JxVector3{0.0f, 0.0f, 0.0f, 0.0f} : vecScale(toOther, sphere.r / gap);
    castFill(sphereRecord, vecAdd(w.point, k), w.normal, 0.0f, t, result);
    if (otherRecord) {
        otherRecord->point = vecAdd(otherRecord->point, k);
        otherRecord->separation = 0.0f;
        otherRecord->hit = result ? 1 : 0;
    }
    return result;
}

bool sweepSphereCapsule(const JxSphere& sphere, const JxCapsule& capsule, const JxVector3& motion, float* distance,
                        JxContact* sphereRecord, JxContact* capsuleRecord) {
    const float move2 = vecDot(motion, motion);
    if (move2 < kSsCapsuleStill) {
        const bool hit = contactCapsuleSphere(capsule, sphere, capsuleRecord, sphereRecord);
        castStore(distance, 0.0f);
        return hit;
    }
    const JxVector3 axis = vecSub(capsule.p1, capsule.p0);
    if (vecDot(axis, axis) < kJxEpsilon) {
        const JxSphere end{capsule.p0.x, capsule.p0.y, capsule.p0.z, capsule.radius};
        return sweepSphereSphere(sphere, end, motion, distance, sphereRecord, capsuleRecord);
    }
    if (isHitCapsuleSphere(capsule, sphere)) {
        contactCapsuleSphere(capsule, sphere, capsuleRecord, sphereRecord);
        castStore(distance, 0.0f);
        // The contact's own result is ignored, so the hit bytes are set to agree with the true
        // returned.
        if (sphereRecord) sphereRecord->hit = 1;
        if (capsuleRecord) capsuleRecord->hit = 1;
        return true;
    }
    JxContact sphereLocal, capsuleLocal;
    // The touching points are worked out from the cast's records, so locals stand in for null
    // ones.
    JxContact* sr = sphereRecord ? sphereRecord : &sphereLocal;
    JxContact* cr = capsuleRecord ? capsuleRecord : &capsuleLocal;
    const JxVector3 c{sphere.x, sphere.y, sphere.z, 0.0f};
    JxCapsule grown = capsule;
    grown.radius = capsule.radius + sphere.r;
    float t = 0.0f;
    if (!castSegmentCapsule(JxLineSegment{c, vecAdd(c, motion)}, grown, &t, sr, cr)) return false;
    // Unlike the sphere sweep, a touch exactly at the end of the motion counts.
    if (t * t > move2) return false;
    castStore(distance, t);
    // From the centre at the touch, and from the grown surface, onto the touching point.
    const JxVector3 touch = vecAdd(sr->point, vecScale(sr->normal, sphere.r));
    // Radius 0.5 against capsule radius 1, coming from -x: the cast's point at -1.5 moves to -1.
    const JxVector3 onCapsule = vecSub(cr->point, vecScale(cr->normal, sphere.r));
    sr->set(touch, sr->normal, 0.0f, t, 1);
    cr->set(onCapsule, cr->normal, 0.0f, getProjectionLength(JxLineSegment{capsule.p0, capsule.p1}, onCapsule), 1);
    return true;
}
