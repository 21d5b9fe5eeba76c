#include "engine/collision/sweep/portal_sweep.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/obb_contacts.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/sweep/cast_records.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"

// Heap instances (made by name or id) come from the DEFAULT allocator; the start-up category pass
// may move the class elsewhere.
JX_DEFINE_CLASS(JxCollisionMpr, JxObject, 0);

JxCollisionMpr::~JxCollisionMpr() = default;

namespace {

// [SECTION] Support points and centres
//
// Each shape's farthest point along a direction of any length (no margin), read straight from
// its record, and the centre the search starts from.

// The box: per axis the maximum corner's coordinate for a positive component, else the
// minimum's (a zero component takes the minimum). The corner is picked by index rather than by
// branches: the signs of the search directions follow no pattern a predictor could learn.
static_assert(offsetof(JxAABB, max) == offsetof(JxAABB, min) + 4 * sizeof(float));
[[gnu::always_inline]] inline JxVector3 portalBoxSupport(const JxAABB& box, const JxVector3& d) {
    const float* corners = &box.min.x;
    return {corners[4 * int(d.x > 0.0f)], corners[1 + 4 * int(d.y > 0.0f)], corners[2 + 4 * int(d.z > 0.0f)], 0.0f};
}

// +1 for a positive value, else -1 (a zero takes -1), without a branch.
float portalSign(float v) {
    return float(2 * int(v > 0.0f) - 1);
}

JxVector3 portalBoxCentre(const JxAABB& box) {
    return vecScale(vecAdd(box.min, box.max), 0.5f);
}

struct PortalSphere {
    const JxSphere& s;
    [[gnu::always_inline]] JxVector3 support(const JxVector3& d) const {
        return {s.x + s.r * d.x, s.y + s.r * d.y, s.z + s.r * d.z, 0.0f};
    }
    JxVector3 centre() const { return {s.x, s.y, s.z, 0.0f}; }
};

struct PortalCapsule {
    const JxCapsule& c;
    // The end farther along d, p1 on a tie, pushed out by the radius along d.
    [[gnu::always_inline]] JxVector3 support(const JxVector3& d) const {
        const JxVector3* ends[2] = {&c.p1, &c.p0};
        const JxVector3& end = *ends[int(vecDot(c.p0, d) > vecDot(c.p1, d))];
        return {end.x + c.radius * d.x, end.y + c.radius * d.y, end.z + c.radius * d.z, 0.0f};
    }
    JxVector3 centre() const { return vecAdd(c.p0, vecScale(vecSub(c.p1, c.p0), 0.5f)); }
};

struct PortalBox {
    const JxAABB& b;
    [[gnu::always_inline]] JxVector3 support(const JxVector3& d) const { return portalBoxSupport(b, d); }
    JxVector3 centre() const { return portalBoxCentre(b); }
};

// The oriented box: the direction is taken into the box's frame by the frame's inverse (the
// identity for a singular frame), the corner picked there goes back through the frame itself.
// The inverse is the same at every support evaluation, so it is formed once per sweep.
struct PortalOrientedBox {
    const JxOBB& o;
    JxMatrix44 inv;
    explicit PortalOrientedBox(const JxOBB& box) : o(box), inv(inverse(box.frame)) {}
    [[gnu::always_inline]] JxVector3 support(const JxVector3& dir) const {
        // A zero direction (no preference at all) takes the corner of all-positive local axes.
        const JxVector3 d = vecDot(dir, dir) == 0.0f ? JxVector3{1.0f, 1.0f, 1.0f, 0.0f} : dir;
        const float* e = &o.extent.x;
        float corner[3];
        for (int k = 0; k < 3; ++k) {
            const float local = d.x * inv.m[0][k] + d.y * inv.m[1][k] + d.z * inv.m[2][k];
            corner[k] = portalSign(local) * e[k];
        }
        const JxMatrix44& m = o.frame;
        JxVector3 p;
        p.x = corner[0] * m.m[0][0] + corner[1] * m.m[1][0] + corner[2] * m.m[2][0] + m.m[3][0];
        p.y = corner[0] * m.m[0][1] + corner[1] * m.m[1][1] + corner[2] * m.m[2][1] + m.m[3][1];
        p.z = corner[0] * m.m[0][2] + corner[1] * m.m[1][2] + corner[2] * m.m[2][2] + m.m[3][2];
        p.w = 0.0f;
        return p;
    }
    JxVector3 centre() const { return {o.frame.m[3][0], o.frame.m[3][1], o.frame.m[3][2], 0.0f}; }
};

// [SECTION] Portal vertices

// A point of the displaced difference B - A with the two support points that made it.
struct PortalVertex {
    JxVector3 m;  // b - a - offset
    JxVector3 a;  // on A, where A stood before the advance
    JxVector3 b;  // on B
};

float portalLengthSq(const JxVector3& v) {
    return vecDot(v, v);
}

// The support point of the displaced difference B - A along d: B along d, A along -d. Kept
// inline: the solver calls it once or twice per step.
template <class Support>
[[gnu::always_inline]] inline PortalVertex portalSupportOf(const JxAABB& boxA, const Support& shapeB,
                                                           const JxVector3& d, const JxVector3& offset) {
    PortalVertex v;
    v.a = portalBoxSupport(boxA, castNeg(d));
    v.b = shapeB.support(d);
    v.m = vecSub(vecSub(v.b, v.a), offset);
    return v;
}

JxContact portalWorkingRecord() {
    return castBlankRecord(JxVector3{0.0f, 0.0f, 0.0f, 0.0f});
}

}  // namespace

// [SECTION] Solver

template <class Support>
bool JxCollisionMpr::sweepSupport(const JxAABB& boxA, const Support& shapeB, const JxVector3& moveA,
                                  const JxVector3& moveB, JxContact& recordA, JxContact& recordB) const {
    const float tol = mTolerance;
    const uint32_t limit = mIterationLimit;

    const JxVector3 rel = vecSub(moveB, moveA);
    float lambda = 0.0f;
    JxVector3 offset{0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 remaining = rel;
    const JxVector3 m0start = vecSub(shapeB.centre(), portalBoxCentre(boxA));
    JxVector3 m0 = m0start;
    JxVector3 dir = vecNormalize(castNeg(m0));

    PortalVertex m1{}, m2{}, m3{};
    JxVector3 n{0.0f, 0.0f, 0.0f, 0.0f};
    bool haveVertex = false, havePortal = false;

    for (uint32_t iteration = 0; iteration < limit; ++iteration) {
        m1 = portalSupportOf(boxA, shapeB, dir, offset);
        haveVertex = true;
        const JxVector3 k = vecCross(m1.m, m0);
        if (portalLengthSq(k) < tol) {
            // The support point lies on the centre line: advance straight along it.
            const float s = vecDot(dir, rel);
            if (s <= 0.0f) return false;
            const float next = lambda - vecDot(dir, m1.m) / s;
            if (next > 1.0f) return false;
            if (next - lambda < kJxEpsilon) {
                // The support plane across the centre line stands at the origin, or already past
                // it: the pair touches where it is. The advance never goes back: a support point
                // far past the origin over a motion nearly across the line would otherwise put
                // the touch before the motion's start, at a negative travel.
                lambda = std::max(lambda, next);
                goto finish;
            }
            lambda = next;
            offset = vecScale(rel, -lambda);
            if (portalLengthSq(vecSub(vecSub(m1.b, m1.a), offset)) < tol) {
                // The two support points have met.
                recordA.set(castAt(m1.a, moveA, lambda), castNeg(dir), 0.0f, lambda, 1);
                recordB.set(castAt(m1.b, moveB, lambda), dir, 0.0f, lambda, 1);
                return true;
            }
            remaining = vecAdd(offset, rel);
            m0 = vecSub(m0start, offset);
            dir = vecNormalize(castNeg(m0));
            continue;
        }

        // Discovery: turn the triangle (m1, m2, m3) about the centre line until the line passes
        // through it.
        n = vecNormalize(k);
        m2 = portalSupportOf(boxA, shapeB, n, offset);
        m3 = m2;  // defined even if the steps run out before a third vertex is taken
        for (uint32_t step = 0; step < limit; ++step) {
            n = vecNormalize(vecCross(vecSub(m2.m, m0), vecSub(m1.m, m0)));
            if (vecDot(n, m0) > 0.0f) {
                const PortalVertex t = m1;
                m1 = m2;
                m2 = t;
                continue;
            }
            m3 = portalSupportOf(boxA, shapeB, n, offset);
            const JxVector3 k3 = vecCross(m3.m, m0);
            if (vecDot(k3, m2.m) < 0.0f) {
                m1 = m3;
            } else if (vecDot(k3, m1.m) > 0.0f) {
                m2 = m3;
            } else {
                break;
            }
        }

        // Refinement: push the portal out to the surface along its own normal.
        for (uint32_t step = 0; step < limit; ++step) {
            n = vecNormalize(vecCross(vecSub(m3.m, m1.m), vecSub(m2.m, m1.m)));
            const PortalVertex m4 = portalSupportOf(boxA, shapeB, n, offset);
            if (vecDot(vecSub(m4.m, m1.m), n) < tol) break;
            const JxVector3 k4 = vecCross(dir, m4.m);
            if (vecDot(k4, m1.m) < 0.0f) {
                if (vecDot(k4, m2.m) < 0.0f)
                    m1 = m4;
                else
                    m3 = m4;
            } else {
                if (vecDot(k4, m3.m) < 0.0f)
                    m2 = m4;
                else
                    m1 = m4;
            }
        }
        havePortal = true;

        // Advance until the portal's plane reaches the origin.
        const float h = vecDot(n, m1.m);
        if (h >= 0.0f) goto finish;  // the origin already lies inside the portal plane
        if (vecDot(n, vecAdd(m1.m, remaining)) < 0.0f) return false;
        const float next = lambda - h / vecDot(n, rel);
        if (next > 1.0f) return false;
        if (next - lambda < kJxEpsilon) {
            lambda = next;
            goto finish;
        }
        lambda = next;
        offset = vecScale(rel, -lambda);
        remaining = vecAdd(offset, rel);
        m0 = vecSub(m0start, offset);
        dir = vecNormalize(castNeg(m0));
    }

finish:
    // No advance ran at all (an iteration limit of 0): there is nothing to report.
    if (!haveVertex) return false;
    // A direct step that settled before any portal was built leaves m1 and the centre line's
    // direction alone: the touch is m1's pair of support points, the normal along the line.
    if (!havePortal) {
        m2 = m1;
        m3 = m1;
        n = dir;
    }
    const JxVector3 stepA = vecScale(moveA, lambda), stepB = vecScale(moveB, lambda);
    const JxTriangle ta{vecAdd(m1.a, stepA), vecAdd(m2.a, stepA), vecAdd(m3.a, stepA)};
    const JxTriangle tb{vecAdd(m1.b, stepB), vecAdd(m2.b, stepB), vecAdd(m3.b, stepB)};
    JxContact wa = portalWorkingRecord(), wb = portalWorkingRecord();
    closestTriangleTriangle(ta, tb, &wa, &wb);
    recordA.set(wa.point, castNeg(n), 0.0f, lambda, 1);
    recordB.set(wb.point, n, 0.0f, lambda, 1);
    return true;
}

bool JxCollisionMpr::sweep(const JxAABB& a, const JxSphere& b, const JxVector3& moveA, const JxVector3& moveB,
                           JxContact& recordA, JxContact& recordB) const {
    return sweepSupport(a, PortalSphere{b}, moveA, moveB, recordA, recordB);
}

bool JxCollisionMpr::sweep(const JxAABB& a, const JxCapsule& b, const JxVector3& moveA, const JxVector3& moveB,
                           JxContact& recordA, JxContact& recordB) const {
    return sweepSupport(a, PortalCapsule{b}, moveA, moveB, recordA, recordB);
}

bool JxCollisionMpr::sweep(const JxAABB& a, const JxAABB& b, const JxVector3& moveA, const JxVector3& moveB,
                           JxContact& recordA, JxContact& recordB) const {
    return sweepSupport(a, PortalBox{b}, moveA, moveB, recordA, recordB);
}

bool JxCollisionMpr::sweep(const JxAABB& a, const JxOBB& b, const JxVector3& moveA, const JxVector3& moveB,
                           JxContact& recordA, JxContact& recordB) const {
    return sweepSupport(a, PortalOrientedBox(b), moveA, moveB, recordA, recordB);
}

// [SECTION] Entry routines

namespace {

// The search after a static contact that found no touch, the same for every pair.
template <class Other>
bool portalSearch(const JxAABB& box, const Other& other, const JxVector3& move, float* distance, JxContact* boxRecord,
                  JxContact* otherRecord) {
    if (vecDot(move, move) < kJxEpsilon) return false;
    const JxCollisionMpr solver;
    JxContact wa = portalWorkingRecord(), wb = portalWorkingRecord();
    const JxVector3 still{0.0f, 0.0f, 0.0f, 0.0f};
    if (!solver.sweep(box, other, move, still, wa, wb)) return false;
    const float travelled = vecLength(move) * wa.travel;
    if (boxRecord) boxRecord->set(wa.point, wa.normal, wa.separation, travelled, 1);
    if (otherRecord) otherRecord->set(wb.point, wb.normal, wb.separation, 0.0f, 1);
    castStore(distance, travelled);
    return true;
}

// The static contact answers first: a touch at the start is distance 0 with its records.
template <class Other>
bool portalAfterStatic(bool touching, const JxAABB& box, const Other& other, const JxVector3& move, float* distance,
                       JxContact* boxRecord, JxContact* otherRecord) {
    if (touching) {
        castStore(distance, 0.0f);
        return true;
    }
    return portalSearch(box, other, move, distance, boxRecord, otherRecord);
}

// A static contact that finds no touch only leaves its records for a miss: a touch along the
// motion overwrites every field of them. So when `apart` proves beforehand that the static routine
// will report no touch, the search runs first and the records are built only when it misses;
// otherwise the static routine answers first as usual. The records and results are the same
// either way.
template <class Other, class Static>
bool portalStaticWhenNeeded(bool apart, Static contact, const JxAABB& box, const Other& other, const JxVector3& move,
                            float* distance, JxContact* boxRecord, JxContact* otherRecord) {
    if (!apart) return portalAfterStatic(contact(), box, other, move, distance, boxRecord, otherRecord);
    if (portalSearch(box, other, move, distance, boxRecord, otherRecord)) return true;
    if (boxRecord || otherRecord) contact();
    return false;
}

// True when the box lies beyond the round shape whose core spans lo..hi on some axis by more
// than the radius (taken as 0 when negative) and a margin well above the rounding of the static
// routines' distances (their point tests count squared distances below FLT_EPSILON as touching).
// NaNs compare false and leave the answer to the static routine.
bool portalCoreApart(const JxAABB& box, const JxVector3& lo, const JxVector3& hi, float radius) {
    float scale = 0.0f;
    for (const JxVector3* v : {&box.min, &box.max, &lo, &hi}) {
        scale = std::max({scale, std::fabs(v->x), std::fabs(v->y), std::fabs(v->z)});
    }
    const float reach = std::max(radius, 0.0f) + 1e-3f + 1e-5f * scale;
    return lo.x - box.max.x > reach || box.min.x - hi.x > reach || lo.y - box.max.y > reach ||
           box.min.y - hi.y > reach || lo.z - box.max.z > reach || box.min.z - hi.z > reach;
}

}  // namespace

bool sweepAABBSphere(const JxAABB& box, const JxSphere& sphere, const JxVector3& move, float* distance,
                     JxContact* boxRecord, JxContact* otherRecord) {
    const JxVector3 c{sphere.x, sphere.y, sphere.z, 0.0f};
    return portalStaticWhenNeeded(
        portalCoreApart(box, c, c, sphere.r), [&] { return contactSphereAABB(sphere, box, otherRecord, boxRecord); },
        box, sphere, move, distance, boxRecord, otherRecord);
}

bool sweepAABBCapsule(const JxAABB& box, const JxCapsule& capsule, const JxVector3& move, float* distance,
                      JxContact* boxRecord, JxContact* otherRecord) {
    const JxVector3 lo{std::min(capsule.p0.x, capsule.p1.x), std::min(capsule.p0.y, capsule.p1.y),
                       std::min(capsule.p0.z, capsule.p1.z), 0.0f};
    const JxVector3 hi{std::max(capsule.p0.x, capsule.p1.x), std::max(capsule.p0.y, capsule.p1.y),
                       std::max(capsule.p0.z, capsule.p1.z), 0.0f};
    return portalStaticWhenNeeded(
        portalCoreApart(box, lo, hi, capsule.radius),
        [&] { return contactAABBCapsule(box, capsule, boxRecord, otherRecord); }, box, capsule, move, distance,
        boxRecord, otherRecord);
}

bool sweepAABBAABB(const JxAABB& box, const JxAABB& other, const JxVector3& move, float* distance, JxContact* boxRecord,
                   JxContact* otherRecord) {
    // Apart on an axis (strictly) is exactly the boxes' own overlap test failing.
    const bool apart = other.min.x > box.max.x || box.min.x > other.max.x || other.min.y > box.max.y ||
                       box.min.y > other.max.y || other.min.z > box.max.z || box.min.z > other.max.z;
    return portalStaticWhenNeeded(
        apart, [&] { return contactAABBAABB(box, other, boxRecord, otherRecord, true, true); }, box, other, move,
        distance, boxRecord, otherRecord);
}

bool sweepAABBOBB(const JxAABB& box, const JxOBB& obb, const JxVector3& move, float* distance, JxContact* boxRecord,
                  JxContact* otherRecord) {
    // The overlap test of the turned box's contact: the same separating axes, the same answer.
    JxContact flagA, flagB;
    const bool apart = !testOBBOBB(obbOfAABB(box), obb, &flagA, &flagB, true, false);
    return portalStaticWhenNeeded(
        apart, [&] { return contactAABBOBB(box, obb, boxRecord, otherRecord); }, box, obb, move, distance, boxRecord,
        otherRecord);
}
