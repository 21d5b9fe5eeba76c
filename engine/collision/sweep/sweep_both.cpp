/*
 * Finds the moment two moving shapes first touch. Two moving spheres are solved directly as a
 * quadratic in the step fraction; if one stands still, the single-mover sweep answers, and t is
 * then a length instead of a fraction. A sphere and a capsule are swept by their relative motion,
 * then both are moved to the touching fraction and their contact is taken there.
 */
#include "engine/collision/sweep/sweep_both.h"

#include <cmath>

#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/sweep/cast_records.h"
#include "engine/collision/sweep/sphere_sweep.h"
#include "engine/core/jx_math.h"

namespace {

// Motions shorter than this (squared) stand still.
constexpr float kSbStill = 0.001f;

void sbClearHit(JxContact* record) {
    if (record) record->hit = 0;
}

JxContact sbBlank() {
    JxContact w;
    w.set(vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f), 3.4028235e38f, 0.0f, 0);
    return w;
}

// A record of the pair moved to the touching fraction: the contact's point and normal, its
// separation when the contact counts as a hit (else 0), the fraction as travel, hit 1.
void sbTouch(JxContact* out, const JxContact& contact, bool ok, float f) {
    if (out) out->set(contact.point, contact.normal, ok ? contact.separation : 0.0f, f, 1);
}

}  // namespace

bool sweepBothSphereSphere(const JxSphere& a, const JxSphere& b, const JxVector3& motionA, const JxVector3& motionB,
                           float* t, JxContact* recordA, JxContact* recordB) {
    const bool stillA = vecDot(motionA, motionA) < kSbStill, stillB = vecDot(motionB, motionB) < kSbStill;
    if (stillA) {
        // B is the mover here, so shapes and records swap together and each record stays with its
        // sphere.
        if (!stillB) return sweepSphereSphere(b, a, motionB, t, recordB, recordA);
        castStore(t, 0.0f);
        return contactSphereSphere(a, b, recordA, recordB);
    }
    if (stillB) return sweepSphereSphere(a, b, motionA, t, recordA, recordB);
    if (contactSphereSphere(a, b, recordA, recordB)) {
        castStore(t, 0.0f);
        return true;
    }
    sbClearHit(recordA);
    sbClearHit(recordB);
    const JxVector3 ca = vec3(a.x, a.y, a.z), cb = vec3(b.x, b.y, b.z);
    const JxVector3 d = vecSub(cb, ca), e = vecSub(motionB, motionA);
    // Solves |d + t e| = reach. Unit spheres 6 apart closing by 3 each: qa = 36, qb = -36, disc =
    // 144, so t0 = 24/36 = 2/3.
    const float qa = vecDot(e, e), qb = vecDot(e, d);
    const float reach = a.r + b.r;
    const float disc = qb * qb - (vecDot(d, d) - reach * reach) * qa;
    // Written as a negated test so that a NaN also ends as no touch; qa is then large enough to
    // divide by.
    if (!(qa > kSbStill && std::fabs(qb) >= kSbStill && disc >= 0.0f)) return false;
    const float s = std::sqrt(disc);
    const float t1 = (s - qb) / qa, t0 = (-qb - s) / qa;
    // The spheres start apart, so both roots have the same sign: t1 within 0..1 implies t0 is too,
    // and t0, the smaller, is the first touch.
    if (!((t1 >= 0.0f && t1 <= 1.0f) || (t0 >= 0.0f && t0 <= 1.0f))) return false;
    castStore(t, t0);
    const JxVector3 atA = castAt(ca, motionA, t0), atB = castAt(cb, motionB, t0);
    const JxVector3 n = vecNormalize(vecSub(atB, atA));
    castFill(recordA, castAt(atA, n, a.r), castNeg(n), 0.0f, t0, true);
    castFill(recordB, castAt(atB, n, -b.r), n, 0.0f, t0, true);
    return true;
}

bool sweepBothSphereCapsule(const JxSphere& sphere, const JxCapsule& capsule, const JxVector3& motionSphere,
                            const JxVector3& motionCapsule, float* t, JxContact* sphereRecord,
                            JxContact* capsuleRecord) {
    const JxVector3 rel = vecSub(motionSphere, motionCapsule);
    float delta = 0.0f;
    // Only the distance is needed: records from this sweep would describe a capsule that stayed at
    // its start.
    if (!sweepSphereCapsule(sphere, capsule, rel, &delta, nullptr, nullptr)) {
        sbClearHit(sphereRecord);
        sbClearHit(capsuleRecord);
        return false;
    }
    const float len = vecLength(rel);
    // Turns the length along rel into a fraction: 3 of 4 gives 0.75. Overlapping shapes with equal
    // motions reach here with len 0.
    const float f = len > 0.0f ? delta / len : 0.0f;
    const JxVector3 c = castAt(vec3(sphere.x, sphere.y, sphere.z), motionSphere, f);
    const JxSphere movedSphere{c.x, c.y, c.z, sphere.r};
    JxCapsule movedCapsule = capsule;
    movedCapsule.p0 = castAt(capsule.p0, motionCapsule, f);
    movedCapsule.p1 = castAt(capsule.p1, motionCapsule, f);
    JxContact cr = sbBlank(), sr = sbBlank();
    // The sweep has already decided the hit; ok only selects the separation, as rounding may leave
    // the moved pair slightly apart.
    const bool ok = contactCapsuleSphere(movedCapsule, movedSphere, &cr, &sr);
    castStore(t, f);
    sbTouch(sphereRecord, sr, ok, f);
    sbTouch(capsuleRecord, cr, ok, f);
    return true;
}
