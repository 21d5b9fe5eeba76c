#include "engine/collision/sweep/capsule_sweep.h"

#include <cmath>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/geometry/triangle_box_contacts.h"
#include "engine/collision/geometry/triangle_line_contacts.h"
#include "engine/collision/sweep/cast_records.h"
#include "engine/collision/sweep/gjk_pair_support.h"
#include "engine/collision/sweep/sphere_box_sweep.h"
#include "engine/collision/sweep/sphere_face_sweep.h"
#include "engine/collision/sweep/sphere_sweep.h"

namespace {

// The solver of the capsule sweeps: a loose touch threshold, since the cast only picks the
// sphere that the exact sweep then moves.
constexpr float kCapsuleSweepTouch = 0.75f;
constexpr uint32_t kCapsuleSweepIterations = 64;
constexpr float kCapsuleSweepTolerance = 0.001f;
// Motions shorter than this (squared) are not swept.
constexpr float kCapsuleSweepStill = 0.001f;

JxSphere capsuleSweepSphere(const JxVector3& c, float r) {
    return JxSphere{c.x, c.y, c.z, r};
}

// The capsule's axis moved by `offset`.
JxLineSegment capsuleSweepAxis(const JxCapsule& c, const JxVector3& offset) {
    return JxLineSegment{vecAdd(c.p0, offset), vecAdd(c.p1, offset)};
}

// The axis point at the distance s from p0 (the axis at least kJxEpsilon long, squared).
JxVector3 capsuleSweepAxisPoint(const JxCapsule& c, float axisLengthSq, float s) {
    return vecAdd(c.p0, vecScale(vecSub(c.p1, c.p0), s / std::sqrt(axisLengthSq)));
}

float capsuleSweepAxisLengthSq(const JxCapsule& c) {
    const JxVector3 e = vecSub(c.p1, c.p0);
    return vecDot(e, e);
}

// The capsule moved by `offset`.
JxCapsule capsuleSweepMoved(const JxCapsule& c, const JxVector3& offset) {
    JxCapsule m = c;
    m.p0 = vecAdd(c.p0, offset);
    m.p1 = vecAdd(c.p1, offset);
    return m;
}

// Refinement of the cast's fraction: steps of the capsule's exact separation from the other
// shape along the motion (never past the first touch), until it is within this of touching...
constexpr float kCapsuleSweepNear = 1e-4f;
// ...or this many steps have been taken.
constexpr int kCapsuleSweepSteps = 24;
// With the axis nearer the other shape than this the contacts' normal may be a stand-in
// direction (closest points within sqrt(0.001) of each other), so the steps take the slow safe
// bound instead.
constexpr float kCapsuleSweepNormalUsable = 0.05f;

// The fraction t of the motion, advanced from the cast's to the capsule's first touch. The
// separation g(t) of a translating convex shape from a fixed one is convex in t, so the step
// g / (motion . n) along its tangent (n the unit direction from the capsule toward the other
// shape, -motion . n the slope) stays at or before the root and converges fast; a slope that
// does not fall, or a step past the motion's end, means the capsule never touches (false).
// With the axis itself nearly touching the contacts' normal is not trusted and the step is
// g / |motion|, the bound of the slope. `contact` answers the capsule's record (separation, normal) for a placed capsule.
template <class Contact>
bool capsuleSweepAdvance(const JxCapsule& capsule, const JxVector3& motion, float& t, Contact contact) {
    const float length = vecLength(motion);
    for (int k = 0; k < kCapsuleSweepSteps; ++k) {
        const JxContact record = contact(capsuleSweepMoved(capsule, vecScale(motion, t)));
        const float gap = record.separation;
        if (!(gap > kCapsuleSweepNear)) return true;
        if (gap + capsule.radius >= kCapsuleSweepNormalUsable) {
            const float slope = vecDot(motion, record.normal);
            if (!(slope > 0.0f)) return false;
            t += gap / slope;
        } else {
            t += gap / length;
        }
        if (t > 1.0f) return false;
    }
    return true;
}

// The cast and the refinement steps of a capsule (axis at least kJxEpsilon long, squared) that
// does not touch the other shape at the start: the fraction t of the motion at its first touch
// and the distance s along its axis, there, of its point nearest the other shape; false when it
// never touches within the motion.
template <class Record, class Shape, class Contact, class Cast, class Along>
bool capsuleSweepChoose(const JxCapsule& capsule, const Shape& other, const JxVector3& motion, Contact contact,
                        Cast cast, Along along, float& t, float& s) {
    const JxCollisionGjk gjk(kCapsuleSweepTouch, kCapsuleSweepIterations, kCapsuleSweepTolerance,
                             kCapsuleSweepTolerance);
    Record pair(capsule, other);
    JxContact cast0 = castBlankRecord(JxVector3{0, 0, 0, 0});
    if (!cast(gjk, pair, castNeg(motion), &cast0)) return false;
    t = cast0.travel;
    const bool reaches = capsuleSweepAdvance(capsule, motion, t, [&](const JxCapsule& moved) {
        JxContact a = castBlankRecord(JxVector3{0, 0, 0, 0});
        JxContact b = a;
        contact(moved, &a, &b);
        return a;
    });
    if (!reaches) return false;
    s = 0.0f;
    along(capsuleSweepAxis(capsule, vecScale(motion, t)), &s);
    return true;
}

// The sweeps of the first kind: `contact` is the static contact of a capsule (records filled),
// `cast` the pair's ray cast into the one record, `along` the distance along a segment of its
// point nearest the other shape, `sphereSweep` the exact sweep of one sphere.
//
// The cast, with its loose threshold, stops while the capsule may still be up to about 0.95
// from the other shape; the axis point nearest the shape there need not be the one that meets
// it first, and the sphere about it can then pass beside the shape (or meet it late) while the
// capsule plunges in. So the cast's fraction is first carried forward by the capsule's own
// separation to its first touch, where the nearest axis point is the one that touches.
template <class Record, class Shape, class Contact, class Cast, class Along, class SphereSweep>
bool capsuleSweepRun(const JxCapsule& capsule, const Shape& other, const JxVector3& motion, float* distance,
                     JxContact* capsuleRecord, JxContact* otherRecord, Contact contact, Cast cast, Along along,
                     SphereSweep sphereSweep) {
    if (contact(capsule, capsuleRecord, otherRecord)) {
        castStore(distance, 0.0f);
        return true;
    }
    if (vecDot(motion, motion) < kCapsuleSweepStill) return false;
    const float axisLengthSq = capsuleSweepAxisLengthSq(capsule);
    // Ends that coincide give no axis direction to place a point on: the sphere at p0.
    if (axisLengthSq < kJxEpsilon)
        return sphereSweep(capsuleSweepSphere(capsule.p0, capsule.radius), other, motion, distance, capsuleRecord,
                           otherRecord);
    float t = 0.0f;
    float s = 0.0f;
    if (!capsuleSweepChoose<Record>(capsule, other, motion, contact, cast, along, t, s)) return false;
    const JxVector3 centre = capsuleSweepAxisPoint(capsule, axisLengthSq, s);
    return sphereSweep(capsuleSweepSphere(centre, capsule.radius), other, motion, distance, capsuleRecord,
                       otherRecord);
}

// [SECTION] Capsule against a turned box, in the box's own space
//
// The same steps as capsuleSweepRun on contactOBBCapsule, castRayCapsuleOBB, contactOBBSegment and
// sweepSphereOBB, with the box's frame inverted once for the whole sweep instead of in each of
// them, and each refinement step asking only for the capsule's record (its normal carried back
// to the world only when the step uses it). The step that ends the refinement also gives the
// axis distance the choice of sphere needs: it asks for the axis segment's contact at the very
// position the choice would ask for again. Every value is computed by the same operations in
// the same order as through the routines above, so the answers and records are the same bit for
// bit; inputs with a non-finite word take the routines themselves.

// The ray-cast loop's support pair on the inverse already formed.
struct CapsuleSweepOBBPair {
    JxPairCapsuleOBB& record;
    JxVector3& supportA;
    JxVector3& supportB;
    const JxMatrix44& inverseFrame;

    CapsuleSweepOBBPair(JxPairCapsuleOBB& r, const JxMatrix44& inv)
        : record(r), supportA(r.supportA), supportB(r.supportB), inverseFrame(inv) {}

    JxVector3 getMinkowskiPoint(const JxVector3& d) {
        supportPairCapsuleOBB(record, inverseFrame, d);
        return {supportA.x - supportB.x + kJxGjkPush * d.x, supportA.y - supportB.y + kJxGjkPush * d.y,
                supportA.z - supportB.z + kJxGjkPush * d.z, 0.0f};
    }
};

bool capsuleSweepFinite(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The capsule's record of contactOBBCapsule for a capsule with finite ends, in box space: the
// separation, and the normal still in box space. With the box-space axis at least 0.001 long
// (squared) the axis segment's distance along it of its point nearest the box goes to `along`
// and `alongSet` is raised (contactOBBSegment's answer for the same axis).
struct CapsuleSweepLocal {
    float separation;
    JxVector3 normal;
    bool hit;
};

CapsuleSweepLocal capsuleSweepOBBLocal(const JxObbSpace& space, const JxCapsule& capsule, float* along,
                                       bool* alongSet) {
    const JxVector3 p0 = space.toBox(capsule.p0), p1 = space.toBox(capsule.p1);
    *alongSet = false;
    // An inverse that overflowed: the box-space contact answers false and writes nothing, the
    // capsule's record keeps the working record's separation.
    if (!capsuleSweepFinite(p0) || !capsuleSweepFinite(p1)) return {3.4028235e38f, JxVector3{0, 0, 0, 0}, false};
    const JxVector3 axis = vecSub(p1, p0);
    if (vecDot(axis, axis) < 0.001f) {
        JxCapsule local = capsule;
        local.p0 = p0;
        local.p1 = p1;
        JxContact a = castBlankRecord(JxVector3{0, 0, 0, 0});
        const bool hit = contactAABBCapsule(space.box, local, nullptr, &a);
        return {a.separation, a.normal, hit};
    }
    JxContact w = boxContactWorkingRecord();
    contactAABBSegment(space.box, {p0, p1}, &w, along);
    *alongSet = true;
    const float s = w.separation - capsule.radius;
    return {s, vecScale(w.normal, -1.0f), capsule.radius > w.separation};
}

bool sweepCapsuleOBBInSpace(const JxCapsule& capsule, const JxOBB& box, const JxVector3& motion, float* distance,
                            JxContact* capsuleRecord, JxContact* boxRecord) {
    const JxObbSpace space(box);
    if (contactOBBCapsuleInSpace(space, capsule, boxRecord, capsuleRecord)) {
        castStore(distance, 0.0f);
        return true;
    }
    if (vecDot(motion, motion) < kCapsuleSweepStill) return false;
    const float axisLengthSq = capsuleSweepAxisLengthSq(capsule);
    if (axisLengthSq < kJxEpsilon)
        return sweepSphereOBBInSpace(capsuleSweepSphere(capsule.p0, capsule.radius), space, motion, distance,
                                     capsuleRecord, boxRecord);
    const JxCollisionGjk gjk(kCapsuleSweepTouch, kCapsuleSweepIterations, kCapsuleSweepTolerance,
                             kCapsuleSweepTolerance);
    JxPairCapsuleOBB record(capsule, box);
    CapsuleSweepOBBPair pair(record, space.inv);
    JxCollisionGjk::Simplex simplex = gjk.makeSweepSimplex();
    JxContact cast0 = castBlankRecord(JxVector3{0, 0, 0, 0});
    if (!gjk.castRay(pair, castNeg(motion), simplex, &cast0, nullptr)) return false;
    float t = cast0.travel;
    // The refinement steps of capsuleSweepAdvance.
    const float length = vecLength(motion);
    float along = 0.0f;
    bool alongAt = false;  // `along` belongs to the capsule at t
    bool reaches = true;
    for (int k = 0; k < kCapsuleSweepSteps; ++k) {
        const JxCapsule moved = capsuleSweepMoved(capsule, vecScale(motion, t));
        float gap;
        JxVector3 normal;
        bool alongSet = false;
        if (capsuleSweepFinite(moved.p0) && capsuleSweepFinite(moved.p1)) {
            const CapsuleSweepLocal local = capsuleSweepOBBLocal(space, moved, &along, &alongSet);
            gap = local.separation;
            normal = local.normal;
            if (!(gap > kCapsuleSweepNear)) {
                alongAt = alongSet;
                break;
            }
            if (gap + capsule.radius >= kCapsuleSweepNormalUsable)
                normal = vecNormalize(obbRotate(space.frame, normal));
        } else {
            JxContact a = castBlankRecord(JxVector3{0, 0, 0, 0});
            JxContact b = a;
            contactOBBCapsule(box, moved, &b, &a);
            gap = a.separation;
            normal = a.normal;
            if (!(gap > kCapsuleSweepNear)) break;
        }
        if (gap + capsule.radius >= kCapsuleSweepNormalUsable) {
            const float slope = vecDot(motion, normal);
            if (!(slope > 0.0f)) {
                reaches = false;
                break;
            }
            t += gap / slope;
        } else {
            t += gap / length;
        }
        if (t > 1.0f) {
            reaches = false;
            break;
        }
    }
    if (!reaches) return false;
    float s = 0.0f;
    if (alongAt) {
        s = along;
    } else {
        contactOBBSegment(box, capsuleSweepAxis(capsule, vecScale(motion, t)), nullptr, &s);
    }
    const JxVector3 centre = capsuleSweepAxisPoint(capsule, axisLengthSq, s);
    return sweepSphereOBBInSpace(capsuleSweepSphere(centre, capsule.radius), space, motion, distance, capsuleRecord,
                                 boxRecord);
}

}  // namespace

bool sweepCapsuleSphere(const JxCapsule& capsule, const JxSphere& sphere, const JxVector3& motion, float* distance,
                        JxContact* capsuleRecord, JxContact* sphereRecord) {
    return capsuleSweepRun<JxPairCapsuleSphere>(
        capsule, sphere, motion, distance, capsuleRecord, sphereRecord,
        [&](const JxCapsule& c, JxContact* a, JxContact* b) { return contactCapsuleSphere(c, sphere, a, b); },
        [](const JxCollisionGjk& g, JxPairCapsuleSphere& p, const JxVector3& ray, JxContact* r) {
            return g.castRayCapsuleSphere(p, ray, r, nullptr);
        },
        [&](const JxLineSegment& axis, float* s) { contactSphereSegment(sphere, axis, nullptr, s); },
        sweepSphereSphere);
}

bool sweepCapsuleCapsule(const JxCapsule& capsule, const JxCapsule& other, const JxVector3& motion, float* distance,
                         JxContact* capsuleRecord, JxContact* otherRecord) {
    return capsuleSweepRun<JxPairCapsuleCapsule>(
        capsule, other, motion, distance, capsuleRecord, otherRecord,
        [&](const JxCapsule& c, JxContact* a, JxContact* b) { return contactCapsuleCapsule(c, other, a, b); },
        [](const JxCollisionGjk& g, JxPairCapsuleCapsule& p, const JxVector3& ray, JxContact* r) {
            return g.castRayCapsuleCapsule(p, ray, r, nullptr);
        },
        [&](const JxLineSegment& axis, float* s) { contactCapsuleSegment(other, axis, nullptr, s); },
        sweepSphereCapsule);
}

bool sweepCapsuleAABB(const JxCapsule& capsule, const JxAABB& box, const JxVector3& motion, float* distance,
                      JxContact* capsuleRecord, JxContact* boxRecord) {
    return capsuleSweepRun<JxPairCapsuleAABB>(
        capsule, box, motion, distance, capsuleRecord, boxRecord,
        [&](const JxCapsule& c, JxContact* a, JxContact* b) { return contactAABBCapsule(box, c, b, a); },
        [](const JxCollisionGjk& g, JxPairCapsuleAABB& p, const JxVector3& ray, JxContact* r) {
            return g.castRayCapsuleAABB(p, ray, r, nullptr);
        },
        [&](const JxLineSegment& axis, float* s) { contactAABBSegment(box, axis, nullptr, s); }, sweepSphereAABB);
}

bool sweepCapsuleOBB(const JxCapsule& capsule, const JxOBB& box, const JxVector3& motion, float* distance,
                     JxContact* capsuleRecord, JxContact* boxRecord) {
    if (obbFrameFinite(box) && capsuleSweepFinite(capsule.p0) && capsuleSweepFinite(capsule.p1) &&
        std::isfinite(capsule.radius) && capsuleSweepFinite(motion))
        return sweepCapsuleOBBInSpace(capsule, box, motion, distance, capsuleRecord, boxRecord);
    return capsuleSweepRun<JxPairCapsuleOBB>(
        capsule, box, motion, distance, capsuleRecord, boxRecord,
        [&](const JxCapsule& c, JxContact* a, JxContact* b) { return contactOBBCapsule(box, c, b, a); },
        [](const JxCollisionGjk& g, JxPairCapsuleOBB& p, const JxVector3& ray, JxContact* r) {
            return g.castRayCapsuleOBB(p, ray, r, nullptr);
        },
        [&](const JxLineSegment& axis, float* s) { contactOBBSegment(box, axis, nullptr, s); }, sweepSphereOBB);
}

bool sweepCapsuleTriangle(const JxCapsule& capsule, const JxTriangle& triangle, const JxVector3& motion,
                          float* distance, JxContact* capsuleRecord, JxContact* triangleRecord) {
    return capsuleSweepRun<JxPairCapsuleTriangle>(
        capsule, triangle, motion, distance, capsuleRecord, triangleRecord,
        [&](const JxCapsule& c, JxContact* a, JxContact* b) { return contactTriangleCapsule(triangle, c, b, a); },
        [](const JxCollisionGjk& g, JxPairCapsuleTriangle& p, const JxVector3& ray, JxContact* r) {
            return g.castRayCapsuleTriangle(p, ray, r, nullptr);
        },
        [&](const JxLineSegment& axis, float* s) { contactTriangleSegment(triangle, axis, nullptr, s); },
        sweepSphereTriangle);
}

bool advanceCapsuleTriangle(const JxCapsule& capsule, const JxTriangle& triangle, const JxVector3& motion,
                            float* fraction, float* axisDistance) {
    float t = 0.0f;
    float s = 0.0f;
    const bool reaches =
        capsuleSweepAxisLengthSq(capsule) < kJxEpsilon ||
        capsuleSweepChoose<JxPairCapsuleTriangle>(
            capsule, triangle, motion,
            [&](const JxCapsule& c, JxContact* a, JxContact* b) { return contactTriangleCapsule(triangle, c, b, a); },
            [](const JxCollisionGjk& g, JxPairCapsuleTriangle& p, const JxVector3& ray, JxContact* r) {
                return g.castRayCapsuleTriangle(p, ray, r, nullptr);
            },
            [&](const JxLineSegment& axis, float* out) { contactTriangleSegment(triangle, axis, nullptr, out); }, t, s);
    if (!reaches) return false;
    castStore(fraction, t);
    castStore(axisDistance, s);
    return true;
}

// [SECTION] Scroll-collision faces

namespace {

// The sweeps against scroll faces: `faceNormal` for the one-sided test, `contact` the axis
// segment's static contact (distance along it, record), `touching` the row's touch rule on its
// result and separation, `cast` the pair's ray cast into the capsule's record, `sphereSweep`
// the face's sphere sweep.
template <class Record, class Face, class Contact, class Touching, class Cast, class SphereSweep>
bool capsuleFaceSweepRun(const JxCapsule& capsule, const Face& face, const JxVector3& motion, JxContact& record,
                         int& region, bool oneSided, const JxVector3& faceNormal, Contact contact,
                         Touching touching, Cast cast, SphereSweep sphereSweep) {
    const float length = vecLength(motion);
    const JxVector3 unit = length < kJxEpsilon ? motion : vecScale(motion, 1.0f / length);
    if (oneSided && vecDot(faceNormal, unit) > 0.0f) return false;
    const float r = capsule.radius;
    float s = 0.0f;
    const bool hit = contact(capsuleSweepAxis(capsule, JxVector3{0, 0, 0, 0}), s, record);
    if (touching(hit, r, record.separation)) {
        record.normal = castNeg(record.normal);
        record.separation -= r;
        return true;
    }
    const float axisLengthSq = capsuleSweepAxisLengthSq(capsule);
    // Ends that coincide give no axis direction to place a point on: the sphere at p0.
    if (axisLengthSq < kJxEpsilon)
        return sphereSweep(capsuleSweepSphere(capsule.p0, r), face, motion, record, region, oneSided);
    const JxCollisionGjk gjk(kCapsuleSweepTouch, kCapsuleSweepIterations, kCapsuleSweepTolerance,
                             kCapsuleSweepTolerance);
    Record pair(capsule, face);
    if (!cast(gjk, pair, castNeg(motion), &record)) return false;
    // As for the other shapes, the cast's fraction carried forward to the capsule's first touch
    // (the face record's normal points from the face toward the axis, its separation is the
    // axis distance); there the axis point nearest the face is the one that touches, so the
    // quad's push of one radius along the motion, which stood in for that, is not taken.
    float t = record.travel;
    const bool reaches = capsuleSweepAdvance(capsule, motion, t, [&](const JxCapsule& moved) {
        JxContact faceRecord = castBlankRecord(JxVector3{0, 0, 0, 0});
        float along = 0.0f;
        contact(JxLineSegment{moved.p0, moved.p1}, along, faceRecord);
        JxContact capsuleSide = faceRecord;
        capsuleSide.normal = castNeg(faceRecord.normal);
        capsuleSide.separation = faceRecord.separation - r;
        return capsuleSide;
    });
    if (!reaches) return false;
    const JxVector3 offset = vecScale(motion, t);
    JxContact working = castBlankRecord(JxVector3{0, 0, 0, 0});
    s = 0.0f;
    contact(capsuleSweepAxis(capsule, offset), s, working);
    const JxVector3 centre = capsuleSweepAxisPoint(capsule, axisLengthSq, s);
    return sphereSweep(capsuleSweepSphere(centre, r), face, motion, record, region, oneSided);
}

}  // namespace

bool sweepCapsuleRectXZ(const JxCapsule& capsule, const ScrRectXZ& rect, const JxVector3& motion,
                        JxContact& capsuleRecord, int& region, bool oneSided) {
    return capsuleFaceSweepRun<JxPairCapsuleRectXZ>(
        capsule, rect, motion, capsuleRecord, region, oneSided, JxVector3{0, 1, 0, 0},
        [&](const JxLineSegment& axis, float& s, JxContact& rec) { return contactSegmentRectXZ(axis, rect, s, rec); },
        [](bool hit, float r, float separation) { return hit || r > std::fabs(separation); },
        [](const JxCollisionGjk& g, JxPairCapsuleRectXZ& p, const JxVector3& ray, JxContact* rec) {
            return g.castRayCapsuleRectXZ(p, ray, rec, nullptr);
        },
        sweepSphereRectXZ);
}

bool sweepCapsuleQuad(const JxCapsule& capsule, const ScrQuad& quad, const JxVector3& motion, JxContact& capsuleRecord,
                      int& region, bool oneSided) {
    return capsuleFaceSweepRun<JxPairCapsuleQuad>(
        capsule, quad, motion, capsuleRecord, region, oneSided, JxVector3{quad.plane.x, quad.plane.y, quad.plane.z, 0},
        [&](const JxLineSegment& axis, float& s, JxContact& rec) { return contactSegmentQuad(axis, quad, s, rec); },
        [](bool hit, float r, float separation) { return hit && r > std::fabs(separation); },
        [](const JxCollisionGjk& g, JxPairCapsuleQuad& p, const JxVector3& ray, JxContact* rec) {
            return g.castRayCapsuleQuad(p, ray, rec, nullptr);
        },
        sweepSphereQuad);
}

// [SECTION] Box against triangle

bool sweepAABBTriangle(const JxAABB& box, const JxTriangle& triangle, const JxVector3& motion, float* distance,
                       JxContact* boxRecord, JxContact* triangleRecord, float touchThreshold, float sweepTolerance) {
    JxContact staticBox = castBlankRecord(JxVector3{0, 0, 0, 0});
    JxContact staticTriangle = staticBox;
    if (contactTriangleAABB(triangle, box, &staticTriangle, &staticBox)) {
        castStore(distance, 0.0f);
        if (boxRecord) boxRecord->copyFrom(staticBox);
        if (triangleRecord) triangleRecord->copyFrom(staticTriangle);
        return true;
    }
    if (vecDot(motion, motion) < kJxEpsilon) return false;
    JxContact castBox = staticBox;
    castBox.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, 3.4028235e38f, 0.0f, 0);
    JxContact castTriangle = castBox;
    const JxCollisionGjk gjk(touchThreshold, kCapsuleSweepIterations, 0.001f, sweepTolerance);
    if (!gjk.sweepAABBTriangle(box, triangle, motion, &castBox, &castTriangle)) return false;
    const JxVector3& n = castBox.normal;
    if (castBox.travel == 0.0f && castBox.separation == 0.0f && n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        // Within the threshold at the start: the static contact's points and normals.
        castStore(distance, 0.0f);
        castFill(boxRecord, staticBox.point, staticBox.normal, 0.0f, 0.0f, true);
        castFill(triangleRecord, staticTriangle.point, staticTriangle.normal, 0.0f, 0.0f, true);
        return true;
    }
    const float travelled = vecLength(motion) * castBox.travel;
    castStore(distance, travelled);
    castFill(boxRecord, castBox.point, castBox.normal, castBox.separation, travelled, true);
    castFill(triangleRecord, castTriangle.point, castTriangle.normal, castTriangle.separation, 0.0f, true);
    return true;
}
