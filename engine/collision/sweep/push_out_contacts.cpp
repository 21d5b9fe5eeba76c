#include "engine/collision/sweep/push_out_contacts.h"

#include <cmath>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/box_hit.h"
#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/overlap_hit.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/sweep/capsule_sweep.h"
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

JxSphere poEndSphere(const JxCapsule& c) {
    return JxSphere{c.p0.x, c.p0.y, c.p0.z, c.radius};
}

float poAxisLengthSq(const JxCapsule& c) {
    const JxVector3 e = vecSub(c.p1, c.p0);
    return vecDot(e, e);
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

namespace {

// The unit horizontal way out from the fixed shape's static normal; a normal with no
// horizontal part takes the direction across the axis of `across` seen from q.
JxVector3 poWayOut(const JxVector3& normal, const JxCapsule& across, const JxVector3& q) {
    JxVector3 h = poFlat(normal);
    if (!poFlatEnough(h)) {
        horizontalPerpendicular(&h, JxLineSegment{across.p0, across.p1}, vecSub(across.p1, across.p0), q);
    }
    return vecNormalize(h);
}

// A capsule's swept answer is taken when it only touches the fixed shape: the static
// separation there no deeper than the first value and no wider than the second.
constexpr float kPoTouchDeep = 2e-5f;
constexpr float kPoTouchWide = 5e-5f;
// The bisection of the touching place stops when its bracket is this short.
constexpr float kPoBracket = 1e-6f;

JxCapsule poShifted(const JxCapsule& c, const JxVector3& h, float x) {
    JxCapsule out = c;
    out.p0 = vecAdd(c.p0, vecScale(h, x));
    out.p1 = vecAdd(c.p1, vecScale(h, x));
    return out;
}

// The fixed shapes a capsule is pushed out of: the static contact with the capsule (the fixed
// shape's record), the overlap test, and the capsule sweep against it.
struct PoFixedOBB {
    const JxOBB& box;
    JxContact contact(const JxCapsule& c) const {
        JxContact w = poBlank();
        contactOBBCapsule(box, c, &w, nullptr);
        return w;
    }
    bool hit(const JxCapsule& c) const { return isHitOBBCapsule(box, c); }
    void sweep(const JxCapsule& c, const JxVector3& v, JxContact* r1, JxContact* r2) const {
        sweepCapsuleOBB(c, box, v, nullptr, r1, r2);
    }
};

struct PoFixedAABB {
    const JxAABB& box;
    JxContact contact(const JxCapsule& c) const {
        JxContact w = poBlank();
        contactAABBCapsule(box, c, &w, nullptr);
        return w;
    }
    bool hit(const JxCapsule& c) const { return isHitCapsuleAABB(c, box); }
    void sweep(const JxCapsule& c, const JxVector3& v, JxContact* r1, JxContact* r2) const {
        sweepCapsuleAABB(c, box, v, nullptr, r1, r2);
    }
};

struct PoFixedCapsule {
    const JxCapsule& capsule;
    JxContact contact(const JxCapsule& c) const {
        JxContact w = poBlank();
        contactCapsuleCapsule(capsule, c, &w, nullptr);
        return w;
    }
    bool hit(const JxCapsule& c) const { return isHitCapsuleCapsule(capsule, c); }
    void sweep(const JxCapsule& c, const JxVector3& v, JxContact* r1, JxContact* r2) const {
        sweepCapsuleCapsule(c, capsule, v, nullptr, r1, r2);
    }
};

// The capsule placed D out along h and swept back by 2 D against the fixed shape; the push is
// measured from p0.
//
// The capsule sweep moves one sphere of the capsule, chosen by a loose ray cast, so another part
// of a long or oblique capsule can reach the fixed shape first: the capsule at the swept place
// may still overlap (or, when the chosen sphere slips past, stand well clear). So the swept
// place is checked with the static contact and, when it does not just touch, the touching
// place is found along h by bisection on the overlap test: the places of the line where the
// convex pair overlaps form one interval holding 0, and the start, D out, lies beyond it. The
// records then take the fixed shape's point of the static contact there.
template <class Fixed>
void poPushCapsule(const Fixed& fixed, const JxCapsule& capsule, const JxVector3& h, float D, JxContact* fixedRecord,
                   JxContact* capsuleRecord) {
    const JxCapsule start = poShifted(capsule, h, D);
    const JxVector3 v = vecScale(h, -2.0f * D);
    JxContact r1 = poBlank(), r2 = poBlank();
    fixed.sweep(start, v, &r1, &r2);
    JxVector3 push = vecSub(vecAdd(start.p0, vecScale(vecNormalize(v), r1.travel)), capsule.p0);
    JxVector3 x = r1.point;
    const float swept = vecDot(push, h);
    const float s = fixed.contact(poShifted(capsule, h, swept)).separation;
    if (!(s >= -kPoTouchDeep && s <= kPoTouchWide)) {
        // Overlapping there: the touch lies farther out; apart: nearer in.
        float in = s < 0.0f ? swept : 0.0f, out = s < 0.0f ? D : swept;
        while (out - in > kPoBracket * (1.0f + D)) {
            const float mid = 0.5f * (in + out);
            (fixed.hit(poShifted(capsule, h, mid)) ? in : out) = mid;
        }
        push = vecScale(h, out);
        x = fixed.contact(poShifted(capsule, h, out)).point;
    }
    poWrite(fixedRecord, capsuleRecord, x, push);
}

// A capsule pushed out of a fixed shape, from their static contact (`fixedLocal`, `capsuleLocal`,
// `hit`). A pair apart keeps the static records, as does a static normal already horizontal
// (y exactly 0) when moving the capsule by its record separates the pair: a contact whose
// normal is only near the way out (an axis grazing a box edge takes the face's normal) is
// pushed along it like any other. A vertical normal takes the direction across the axis of
// `across` seen from q.
template <class Fixed>
bool poPushOutCapsule(const Fixed& fixed, const JxCapsule& capsule, bool hit, const JxContact& fixedLocal,
                      const JxContact& capsuleLocal, float D, const JxCapsule& across, const JxVector3& q,
                      JxContact* fixedRecord, JxContact* capsuleRecord) {
    const bool stands =
        !hit || (fixedLocal.normal.y == 0.0f &&
                 fixed.contact(poShifted(capsule, capsuleLocal.normal, capsuleLocal.separation)).separation >=
                     -kPoTouchDeep);
    if (stands) {
        poCopy(fixedRecord, fixedLocal);
        poCopy(capsuleRecord, capsuleLocal);
        return hit;
    }
    poPushCapsule(fixed, capsule, poWayOut(fixedLocal.normal, across, q), D, fixedRecord, capsuleRecord);
    return true;
}

}  // namespace

bool pushOutOBBCapsule(const JxCapsule& capsule, const JxOBB& box, JxContact* capsuleRecord, JxContact* boxRecord) {
    if (poAxisLengthSq(capsule) < kJxEpsilon) return pushOutOBBSphere(box, poEndSphere(capsule), boxRecord, capsuleRecord);
    JxContact lb = poBlank(), lc = poBlank();
    const bool hit = contactOBBCapsule(box, capsule, &lb, &lc);
    const float D = 2.0f * (vecLength(box.extent) + capsule.radius) + std::sqrt(poAxisLengthSq(capsule));
    return poPushOutCapsule(PoFixedOBB{box}, capsule, hit, lb, lc, D, capsule, lb.point, boxRecord, capsuleRecord);
}

bool pushOutAABBCapsule(const JxCapsule& capsule, const JxAABB& box, JxContact* capsuleRecord, JxContact* boxRecord) {
    if (poAxisLengthSq(capsule) < kJxEpsilon) return pushOutAABBSphere(box, poEndSphere(capsule), boxRecord, capsuleRecord);
    JxContact lb = poBlank(), lc = poBlank();
    const bool hit = contactAABBCapsule(box, capsule, &lb, &lc);
    const JxVector3 middle = vecScale(vecAdd(box.min, box.max), 0.5f);
    const float D = 2.0f * (vecLength(vecSub(box.max, middle)) + capsule.radius) + std::sqrt(poAxisLengthSq(capsule));
    return poPushOutCapsule(PoFixedAABB{box}, capsule, hit, lb, lc, D, capsule, lb.point, boxRecord, capsuleRecord);
}

bool pushOutCapsuleCapsule(const JxCapsule& a, const JxCapsule& b, JxContact* recordA, JxContact* recordB) {
    const bool pointA = poAxisLengthSq(a) < kJxEpsilon, pointB = poAxisLengthSq(b) < kJxEpsilon;
    if (pointA && pointB) return pushOutSphereSphere(poEndSphere(a), poEndSphere(b), recordA, recordB);
    // A capsule of no length is its end sphere; when that is A, A is the one pushed.
    if (pointA) return pushOutCapsuleSphere(b, poEndSphere(a), recordB, recordA);
    if (pointB) return pushOutCapsuleSphere(a, poEndSphere(b), recordA, recordB);
    JxContact la = poBlank(), lb = poBlank();
    const bool hit = contactCapsuleCapsule(a, b, &la, &lb);
    // B starts clear of A only when A's length is in the distance too: along a long A the
    // horizontal way out can run nearly along its axis.
    const float D = 2.0f * (a.radius + b.radius) + std::sqrt(poAxisLengthSq(b)) + std::sqrt(poAxisLengthSq(a));
    return poPushOutCapsule(PoFixedCapsule{a}, b, hit, la, lb, D, a, lb.point, recordA, recordB);
}
