/*
 * Casts a sphere, capsule or axis-aligned box along a motion and keeps the best hit in a
 * ScrConvexCast. castConvex fills that record and a traversal stage with callbacks, then runs the
 * traversal. The begin callbacks choose the frame, world or object, through the current position,
 * motion and shape pointers, and the triangle and quad tests read only those. A touch at the start
 * is ranked by separation and a later one by its fraction of the motion; once a start touch is
 * kept, compareAdjustHits refuses moving hits.
 */
#include "engine/collision/scroll/convex_cast.h"

#include <algorithm>
#include <cmath>

#include "engine/collision/geometry/gjk_solver.h"
#include "engine/collision/geometry/triangle_box_contacts.h"
#include "engine/collision/geometry/triangle_line_contacts.h"
#include "engine/collision/scroll/box_triangle_solver.h"
#include "engine/collision/scroll/cell_cast.h"
#include "engine/collision/scroll/cell_sweep.h"
#include "engine/collision/scroll/static_query_cast.h"
#include "engine/collision/scroll/static_query_entry.h"
#include "engine/collision/scroll/static_query_segment.h"
#include "engine/collision/scroll/triangle_sweep.h"
#include "engine/collision/scroll/unit_cast.h"
#include "engine/collision/sweep/capsule_sweep.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"

namespace {

// Also the mark for "nothing kept yet": the tests compare bestSeparation with exactly this value,
// so reset must store the same constant.
constexpr float kCvcFar = 3.4028235e38f;
// A later static hit must be deeper than the kept one by more than this.
constexpr float kCvcStaticBias = 0.001f;
// Moving hits within this of the kept fraction prefer floors.
constexpr float kCvcTieFraction = 0.001f;
// Static box contacts that miss by less than this count as touching.
constexpr float kCvcBoxTouch = 0.001f;
// How near a triangle the box sweeps may stop: their 0.08 push and touch threshold (sqrt(0.002)
// for the oriented box), rounded up.
constexpr float kCvcBoxReach = 0.15f;
// Spheres and capsules touch a triangle within 0.001: their walk boxes reach a little further.
constexpr float kCvcRoundReach = 0.01f;

ScrConvexCast& cvcInfo(void* info) {
    return *static_cast<ScrConvexCast*>(info);
}

// Vectors are rows and the matrix rows are the axes. The translation in row 3 is left out, which
// is what directions and offsets need.
JxVector3 cvcRotate(const JxVector3& v, const JxMatrix44& m) {
    return JxVector3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                     v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                     v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

JxVector3 cvcPoint(const JxVector3& p, const JxMatrix44& m) {
    JxVector3 out = transformPoint(m, p);
    out.w = 0.0f;
    return out;
}

JxVector3 cvcMin(const JxVector3& a, const JxVector3& b) {
    return JxVector3{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), 0.0f};
}
JxVector3 cvcMax(const JxVector3& a, const JxVector3& b) {
    return JxVector3{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), 0.0f};
}

// The swept box of [lo, hi] by m.
void cvcSwept(const JxVector3& lo, const JxVector3& hi, const JxVector3& m, JxAABB* out) {
    // Adding the motion to both corners covers either direction: an x range of 0 to 1 moved by -3
    // becomes -3 to 1.
    out->min = cvcMin(lo, vecAdd(lo, m));
    out->max = cvcMax(hi, vecAdd(hi, m));
    out->min.w = out->max.w = 0.0f;
}

// A null filter or one of another geometry type is left untouched.
void cvcFillFilter(JxGeometry* filter, const JxAABB& box) {
    if (filter && filter->getType() == kJxGeomAABB) static_cast<JxGeomAABB*>(filter)->mAABB.assign(box);
}

// The filter box: `box` widened by `reach` on every side.
void cvcFillWidened(JxGeometry* filter, JxAABB box, float reach) {
    // The box arrives by value, so castConvex can pass the filter's own box and have it widened in
    // place.
    const JxVector3 w{reach, reach, reach, 0.0f};
    box.min = vecSub(box.min, w);
    box.max = vecAdd(box.max, w);
    cvcFillFilter(filter, box);
}

// A face contact's normal is the opposite of the triangle normal, so the two sum to nearly zero.
// The box tests report any other direction as an edge hit.
bool cvcReversed(const JxVector3& contactNormal, const JxVector3& n) {
    const JxVector3 s = vecAdd(contactNormal, n);
    return vecDot(s, s) < kJxEpsilon;
}

// The live-owner filter of the three triangle tests.
bool cvcRejectLive(const ScrHitLocation& hit, const JxTriangle& t, const ScrConvexCast& info) {
    // Only triangles with a live owner can be refused here. Besides degenerate ones, they lose to
    // a kept hit that has a part index and a negative separation. cvcStaticKeep lowers the
    // separation by its bias, so even a start touch at exactly 0 counts as negative here.
    if (!hit.liveOwner) return false;
    if (isDegenerateLiveTriangle(t)) return true;
    return info.hit.part >= 0 && info.kept.separation < 0.0f;
}

// Records a hit in the frame of the current pointers, so for a moving object the point, plane,
// position and motion are in object space. `reversed` is the contact normal turned round to face
// the shape. The hit location is copied, so its fields must be final before this call.
void cvcKeep(ScrConvexCast& c, const ScrHitLocation& hit, const JxContact& contact, const JxPlane& plane, bool edge,
             const JxVector3& position, const JxVector3& motion) {
    c.kept = contact;
    c.kept.hit = 1;
    c.hitPoint = JxVector3{contact.point.x, contact.point.y, contact.point.z, 0.0f};
    c.reversed = JxVector3{-contact.normal.x, -contact.normal.y, -contact.normal.z, 0.0f};
    c.plane = plane;
    c.hit = hit;
    c.edgeHit = edge;
    c.hitFound = true;
    c.positionAtHit = JxVector3{position.x, position.y, position.z, 0.0f};
    c.motionAtHit = JxVector3{motion.x, motion.y, motion.z, 0.0f};
}

uint32_t cvcStaticKeep(ScrConvexCast& c, const ScrHitLocation& hit, const JxContact& contact, const JxPlane& plane,
                       bool edge) {
    cvcKeep(c, hit, contact, plane, edge, *c.currentPosition, *c.currentMotion);
    c.bestFraction = 0.0f;
    // Lowering the stored value makes a later contact win by a margin: after one at -0.020 the
    // limit is -0.021, so -0.0205 is refused and -0.030 is taken. This stops nearly equal contacts
    // from replacing each other. Since the value is no longer kCvcFar, it also shuts out later
    // moving hits.
    c.bestSeparation = contact.separation - kCvcStaticBias;
    c.kept.separation = c.bestSeparation;
    return 1;
}

// bestSeparation is deliberately not written: it stays at kCvcFar, so a start touch found later
// can still replace this hit.
uint32_t cvcMovingKeep(ScrConvexCast& c, const ScrHitLocation& hit, const JxContact& contact, const JxPlane& plane,
                       bool edge, float fraction) {
    cvcKeep(c, hit, contact, plane, edge, *c.currentPosition, *c.currentMotion);
    c.bestFraction = fraction;
    return 1;
}

JxPlane cvcPlane(const JxVector3& n, const JxVector3& on) {
    // With n = (0, 1, 0) through a point at y = 5, d is -5, and a centre at y = 7 gets the signed
    // distance 2.
    return JxPlane{n.x, n.y, n.z, -vecDot(n, on)};
}

// The static-hit rule of the sphere tests: g the centre's signed distance from the plane.
uint32_t cvcSphereStatic(ScrConvexCast& c, const ScrHitLocation& hit, const JxContact& contact, const JxPlane& plane,
                         bool edge, float g) {
    if (c.param && c.param->rejectBehind && g < 0.0f) return 0;
    const bool front = g > 0.0f;
    // A contact seen from the front replaces one kept from behind even if it is shallower: -0.05
    // in front beats a limit of -0.301 from behind. In the other cases the deeper contact wins. A
    // centre exactly on the plane counts as behind, though rejectBehind lets it through.
    if (!((c.behindPlane && front) || contact.separation < c.bestSeparation)) return 0;
    cvcStaticKeep(c, hit, contact, plane, edge);
    c.behindPlane = !front;
    return 1;
}

const JxSphere& cvcSphereOf(const JxGeometry& shape) {
    return static_cast<const JxGeomSphere&>(shape).mSphere;
}

}  // namespace

ScrConvexCast::ScrConvexCast(float faceOverEdge) : faceOverEdgeTolerance(faceOverEdge) {
    reset();
}

// Clears the ranking values and flags but not the plane, hit point or stored positions, which have
// meaning only while hitFound is set. The frame pointers are set by castConvex.
void ScrConvexCast::reset() {
    bestFraction = kCvcFar;
    bestSeparation = kCvcFar;
    kept.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, kCvcFar, kCvcFar, 0);
    meshHit = edgeHit = hitFound = behindPlane = false;
    hit = ScrHitLocation{};
}

void ScrConvexCast::getObjectFrameBounds(JxAABB* out) const {
    // Uses the shape and motion of the frame now in force, falling back to the query shape. `out`
    // stays unwritten when there is no shape or its type has no swept box.
    const JxGeometry* s = currentShape ? currentShape : queryShape;
    if (!s || !convexSweptBox(*s, *currentPosition, *currentMotion, out)) return;
    const JxVector3 w{0.01f, 0.01f, 0.01f, 0.0f};
    out->min = vecSub(out->min, w);
    out->max = vecAdd(out->max, w);
}

// Shape coordinates are offsets from the position p, so p is added to them before sweeping. An
// unsupported type returns false and leaves `out` alone.
bool convexSweptBox(const JxGeometry& shape, const JxVector3& p, const JxVector3& m, JxAABB* out) {
    switch (shape.getType()) {
        case kJxGeomSphere: {
            const JxSphere& s = cvcSphereOf(shape);
            const JxVector3 c{s.x + p.x, s.y + p.y, s.z + p.z, 0.0f};
            const JxVector3 r{s.r, s.r, s.r, 0.0f};
            cvcSwept(vecSub(c, r), vecAdd(c, r), m, out);
            return true;
        }
        case kJxGeomCapsule: {
            const JxCapsule& c = static_cast<const JxGeomCapsule&>(shape).mCapsule;
            const JxVector3 r{c.radius, c.radius, c.radius, 0.0f};
            const JxVector3 a = vecAdd(c.p0, p), b = vecAdd(c.p1, p);
            cvcSwept(vecSub(cvcMin(a, b), r), vecAdd(cvcMax(a, b), r), m, out);
            return true;
        }
        case kJxGeomAABB: {
            const JxAABB& b = static_cast<const JxGeomAABB&>(shape).mAABB;
            cvcSwept(vecAdd(b.min, p), vecAdd(b.max, p), m, out);
            return true;
        }
        case kJxGeomOBB: {
            const JxOBB& o = static_cast<const JxGeomOBB&>(shape).mOBB;
            JxVector3 lo{kCvcFar, kCvcFar, kCvcFar, 0.0f}, hi{-kCvcFar, -kCvcFar, -kCvcFar, 0.0f};
            const JxVector3 centre{o.frame.m[3][0] + p.x, o.frame.m[3][1] + p.y, o.frame.m[3][2] + p.z, 0.0f};
            for (int k = 0; k < 8; ++k) {
                JxVector3 corner = centre;
                const float e[3] = {o.extent.x, o.extent.y, o.extent.z};
                for (int a = 0; a < 3; ++a) {
                    // Bit a of k picks the sign along axis a: k = 5 (binary 101) is the corner at
                    // +x, -y, +z. The eight corners give the tight world box of the rotated one.
                    const float s = (k >> a & 1) ? e[a] : -e[a];
                    corner = vecAdd(corner, JxVector3{o.frame.m[a][0] * s, o.frame.m[a][1] * s, o.frame.m[a][2] * s, 0.0f});
                }
                lo = cvcMin(lo, corner);
                hi = cvcMax(hi, corner);
            }
            cvcSwept(lo, hi, m, out);
            return true;
        }
        default: return false;
    }
}

// Decides whether a moving hit at fraction f replaces the kept one. With nothing kept,
// bestFraction is kCvcFar and any non-zero f passes. The later rules can accept a larger f, so
// bestFraction may grow during a cast.
bool compareAdjustHits(float f, const JxVector3& contactNormal, const ScrHitLocation& hit, const ScrConvexCast& info,
                       const JxVector3& triangleNormal, float tolerance) {
    // Fraction 0 belongs to the start-touch rules, and once such a touch is kept no moving hit may
    // replace it.
    if (f == 0.0f || info.bestSeparation != kCvcFar) return false;
    const float b = info.bestFraction;
    int preference = 0;
    // Floors are preferred only among near ties. With a wall kept at 0.5000, a floor at 0.5008 is
    // taken; with a floor kept at 0.5000, a wall at 0.4995 is refused although it comes first.
    // Without a param there is no classification and the smaller fraction wins.
    if (std::fabs(f - b) <= kCvcTieFraction && info.param) {
        const JxVector3 newSurface{-contactNormal.x, -contactNormal.y, -contactNormal.z, 0.0f};
        const bool newFloor = (info.param->classifySurface(hit.getAttribute(), newSurface) & 1u) != 0;
        const bool keptFloor =
            (info.param->classifySurface(info.hit.getAttribute(), info.reversed) & 1u) != 0;
        if (keptFloor && !newFloor) preference = 1;
        if (newFloor && !keptFloor) preference = 2;
    }
    if (f <= b) return preference != 1;
    if (preference == 2) return true;
    if (preference == 1) return false;
    // A face hit may replace an edge hit that came slightly earlier: with tolerance 0.005, a face
    // at 0.402 beats an edge at 0.400. The normals must match exactly, so only contacts built from
    // the triangle normal itself qualify.
    return info.edgeHit && contactNormal.x == -triangleNormal.x && contactNormal.y == -triangleNormal.y &&
           contactNormal.z == -triangleNormal.z && f - b <= tolerance;
}

// The sphere and motion must be in the triangle's own frame, since the local normal and
// untransformed corners are used. Non-zero travel leads to the fraction rules and zero travel to
// the depth rules. The position argument is not read.
uint32_t testSphereTriangle(ScrHitLocation& hit, const JxVector3&, const JxVector3& motion, const JxSphere& sphere,
                            ScrConvexCast& c) {
    const JxTriangle t = hit.getTriangle();
    if (cvcRejectLive(hit, t, c)) return 0;
    const JxVector3 n = hit.getLocalNormal();
    JxContact contact;
    contact.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, kCvcFar, 0.0f, 0);
    bool edge = false;
    if (!sweepSphereTriangleFront(sphere, motion, t, n, &edge, contact, hit.isEdgeCollidable(0),
                                  hit.isEdgeCollidable(1), hit.isEdgeCollidable(2)))
        return 0;
    const JxPlane plane = cvcPlane(n, t.p0);
    if (contact.travel != 0.0f) {
        // Travel is a length, while hits are ranked by fraction: travel 1.5 on a motion of length
        // 6 gives 0.25.
        const float f = contact.travel / vecLength(motion);
        if (!compareAdjustHits(f, contact.normal, hit, c, n, c.faceOverEdgeTolerance)) return 0;
        return cvcMovingKeep(c, hit, contact, plane, edge, f);
    }
    const float g = vecDot(n, JxVector3{sphere.x, sphere.y, sphere.z, 0.0f}) + plane.d;
    return cvcSphereStatic(c, hit, contact, plane, edge, g);
}

uint32_t castSphereTriangle(void*, ScrHitLocation& hit, void* info) {
    ScrConvexCast& c = cvcInfo(info);
    const JxSphere& s = cvcSphereOf(*c.currentShape);
    const JxVector3& p = *c.currentPosition;
    const JxSphere world{s.x + p.x, s.y + p.y, s.z + p.z, s.r};
    return testSphereTriangle(hit, p, *c.currentMotion, world, c);
}

// Tests a whole item-map entry in one sweep instead of triangle by triangle. The plane and normal
// come from the entry's first triangle, whichever one is hit.
uint32_t castSphereQuad(void*, ScrHitLocation& hit, void* info) {
    ScrConvexCast& c = cvcInfo(info);
    const rCollision& res = *hit.resource;
    const rCollision::Part& part = res.getParts()[hit.part];
    const ScrEntryFields e = scrReadEntry(res.getItemMap()[part.firstItem + uint32_t(hit.entry)]);
    const uint32_t firstIndex = scrTriangleIndex(res, uint32_t(hit.part), e.first);
    const JxVector3 n = scrTriangleNormal(res, firstIndex);
    const JxPlane plane = cvcPlane(n, scrTriangleVertices(res, uint32_t(hit.part), firstIndex).p0);
    JxContact contact;
    contact.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, kCvcFar, 0.0f, 0);
    ScrEntryHit entryHit;
    const JxVector3& motion = *c.currentMotion;
    if (!sweepSphereSbcEntry(res, uint32_t(hit.part), uint32_t(hit.entry), *c.currentPosition, motion,
                             cvcSphereOf(*c.currentShape), contact, entryHit))
        return 0;
    // The sweep alone knows which triangle was met. It must be written before the keep functions,
    // which copy the location.
    hit.triangle = int32_t(entryHit.triangle);
    if (contact.travel != 0.0f) {
        const float f = contact.travel / vecLength(motion);
        if (!compareAdjustHits(f, contact.normal, hit, c, n, c.faceOverEdgeTolerance)) return 0;
        return cvcMovingKeep(c, hit, contact, plane, entryHit.edge, f);
    }
    return cvcSphereStatic(c, hit, contact, plane, entryHit.edge, entryHit.planeDistance);
}

uint32_t castCapsuleTriangle(void*, ScrHitLocation& hit, void* info) {
    ScrConvexCast& c = cvcInfo(info);
    const JxCapsule& shape = static_cast<const JxGeomCapsule&>(*c.currentShape).mCapsule;
    const JxVector3& p = *c.currentPosition;
    JxCapsule capsule = shape;
    capsule.p0 = vecAdd(shape.p0, p);
    capsule.p1 = vecAdd(shape.p1, p);
    const JxVector3& m = *c.currentMotion;
    const float length = vecLength(m);
    // A motion too short to normalise is used as it is, which avoids dividing by zero. Only the
    // sign of its dot product with n matters below.
    const JxVector3 u = length < kJxEpsilon ? m : vecScale(m, 1.0f / length);
    const JxTriangle t = hit.getTriangle();
    const JxVector3 n = hit.getLocalNormal();
    const JxPlane plane = cvcPlane(n, t.p0);
    const bool still = m.x == 0.0f && m.y == 0.0f && m.z == 0.0f;
    // A capsule at rest counts as approaching, so an overlap is still found without motion.
    const bool approach = still || vecDot(n, u) <= 0.0f;
    if (cvcRejectLive(hit, t, c)) return 0;
    JxContact contact;
    contact.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, kCvcFar, 0.0f, 0);
    float travel = -1.0f;
    bool face = true;
    if (!sweepCapsuleTriangle(capsule, t, n, m, c.bestFraction, &travel, contact, &face, hit.isEdgeCollidable(0),
                              hit.isEdgeCollidable(1), hit.isEdgeCollidable(2)))
        return 0;
    // An overlap at the start is ranked by depth. It is considered only if the capsule is not
    // leaving through the front of the face.
    if (approach && contact.separation < 0.0f) {
        if (c.param && c.param->rejectBehind) {
            float s = 0.0f;
            distSqSegmentTriangle(t, JxLineSegment{capsule.p0, capsule.p1}, &s);
            // distSqSegmentTriangle returns a length from p0, so it scales the unit axis. The
            // point reached is the axis point nearest the triangle, and its side of the plane
            // decides whether the capsule counts as behind.
            const JxVector3 axisPoint = vecAdd(capsule.p0, vecScale(vecNormalize(vecSub(capsule.p1, capsule.p0)), s));
            if (vecDot(n, axisPoint) + plane.d < 0.0f) return 0;
        }
        if (contact.separation >= c.bestSeparation) return 0;
        return cvcStaticKeep(c, hit, contact, plane, !face);
    }
    // A moving hit needs three things: no start touch kept so far, a motion of at least about
    // 0.001, and a direction that does not leave the face. The length check also protects the
    // division below.
    if (c.bestSeparation != kCvcFar || length * length < 1.0000001e-6f || vecDot(n, u) > 0.0f) return 0;
    const float f = contact.travel / length;
    // Touching at the very start gives fraction 0, which compareAdjustHits would refuse, so it
    // bypasses that test and replaces any hit kept further along.
    if (contact.travel == 0.0f && contact.separation <= 0.0f) {
        contact.separation = 0.0f;
    } else if (!compareAdjustHits(f, contact.normal, hit, c, n, c.faceOverEdgeTolerance)) {
        return 0;
    }
    return cvcMovingKeep(c, hit, contact, plane, !face, f);
}

uint32_t castBoxTriangle(void*, ScrHitLocation& hit, void* info) {
    ScrConvexCast& c = cvcInfo(info);
    JxTriangle t = hit.getTriangle();
    if (cvcRejectLive(hit, t, c)) return 0;
    const JxGeometry& s = *c.currentShape;
    const JxVector3& p = *c.currentPosition;
    const JxVector3& m = *c.currentMotion;
    const bool oriented = s.getType() == kJxGeomOBB;
    JxVector3 n;
    JxAABB box{};
    JxOBB obb{};
    if (!oriented) {
        // An axis-aligned box cannot be turned into the object's frame and stay aligned, so here
        // the triangle and its normal are taken through the object's matrix instead.
        if (hit.moving && hit.matrix) {
            t.p0 = cvcPoint(t.p0, *hit.matrix);
            t.p1 = cvcPoint(t.p1, *hit.matrix);
            t.p2 = cvcPoint(t.p2, *hit.matrix);
            n = hit.getNormal();
        } else {
            n = hit.getLocalNormal();
        }
        const JxAABB& b = static_cast<const JxGeomAABB&>(s).mAABB;
        box.min = vecAdd(b.min, p);
        box.max = vecAdd(b.max, p);
    } else {
        n = hit.getLocalNormal();
        obb = static_cast<const JxGeomOBB&>(s).mOBB;
        // Only the translation row moves; the position is already in the same frame as the box's
        // axes.
        obb.frame.m[3][0] += p.x;
        obb.frame.m[3][1] += p.y;
        obb.frame.m[3][2] += p.z;
    }
    // A motion leaving the front of the face cannot hit it. A zero motion passes, so boxes at rest
    // are still tested for contact.
    if (vecDot(m, n) > 0.0f) return 0;
    const JxPlane plane = cvcPlane(n, t.p0);
    JxContact atStart;
    atStart.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, kCvcFar, 0.0f, 0);
    const bool touching = oriented ? contactTriangleOBB(t, obb, nullptr, &atStart)
                                   : contactTriangleAABB(t, box, nullptr, &atStart);
    bool useStatic = touching;
    if (!touching) {
        // A near miss is kept as a touch with separation 0, which saves the sweep from starting
        // almost in contact.
        if (atStart.separation < kCvcBoxTouch) {
            atStart.separation = 0.0f;
            useStatic = true;
        } else {
            JxContact moved;
            moved.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, kCvcFar, 0.0f, 0);
            float distance = 0.0f;
            // The GJK casts take a motion shorter than the root of their touch threshold as a
            // unit step along +X, whatever its direction: such a motion is cast lengthened to
            // just past that root along its own direction, and a touch beyond its own length
            // is no hit.
            const float threshold = oriented ? 0.002f : 1e-5f;
            const float lengthSq = vecDot(m, m);
            // For the oriented box the root of 0.002 is about 0.0447. A motion of length 0.01 is
            // therefore cast at about 0.0452, where a touch at 0.03 is dropped and one at 0.005
            // gives the fraction 0.5 of the real motion.
            const JxVector3 cast = lengthSq > 0.0f && lengthSq < threshold
                                       ? vecScale(m, 1.01f * std::sqrt(threshold / lengthSq))
                                       : m;
            if (oriented) {
                JxCollisionGjk solver(0.002f, 64, 0.001f, 0.001f);
                if (!castOBBTriangle(solver, obb, t, cast, &moved, nullptr, true)) return 0;
                // This cast reports travel as a fraction of the motion it was given, so it is
                // scaled by the lengthened one. The axis-aligned sweep already reports a length.
                distance = vecLength(cast) * moved.travel;
            } else {
                if (!sweepAABBTriangle(box, t, cast, nullptr, &moved, nullptr, 1e-5f, 1e-5f)) return 0;
                distance = moved.travel;
            }
            if (distance > std::sqrt(lengthSq)) return 0;
            const float e = moved.separation;
            if (distance == 0.0f && e == 0.0f) {
                atStart.separation = 0.0f;
                useStatic = true;
            } else if (distance >= 0.0f && e < 0.0f) {
                useStatic = true;
            } else {
                // The division uses the real motion, not the lengthened one, so the fraction stays
                // comparable with those of the other tests.
                const float f = distance / vecLength(m);
                if (!compareAdjustHits(f, moved.normal, hit, c, n, c.faceOverEdgeTolerance)) return 0;
                return cvcMovingKeep(c, hit, moved, plane, !cvcReversed(moved.normal, n), f);
            }
        }
    }
    if (!useStatic || atStart.separation >= c.bestSeparation) return 0;
    return cvcStaticKeep(c, hit, atStart, plane, !cvcReversed(atStart.normal, n));
}

// [SECTION] Begin callbacks

namespace {

// The current values become the object-frame ones, with `shape` the object-frame shape; the
// filter receives its swept box widened by `reach`.
void cvcEnterObjectFrame(ScrConvexCast& c, const JxGeometry& shape, JxGeometry* filter, float reach) {
    // From here on the tests work in object space. The pointers refer to members of the same
    // record, so a copy of it made during a cast would still point into the first one.
    c.currentPosition = &c.objectPosition;
    c.currentMotion = &c.objectMotion;
    c.currentShape = &shape;
    if (!filter) return;
    JxAABB b;
    convexSweptBox(shape, c.objectPosition, c.objectMotion, &b);
    cvcFillWidened(filter, b, reach);
}

}  // namespace

// Puts the world-space values back, which is needed because an object visited earlier may have
// left the pointers on its own frame. It serves every shape, since convexSweptBox chooses by type.
void beginStaticSphereCast(void*, JxGeometry* filter, ScrHitLocation&, void* info) {
    ScrConvexCast& c = cvcInfo(info);
    c.currentPosition = &c.position;
    c.currentMotion = &c.motion;
    c.currentShape = c.queryShape;
    if (filter) {
        JxAABB b;
        convexSweptBox(*c.queryShape, c.position, c.motion, &b);
        cvcFillFilter(filter, b);
    }
}

void beginMovingSphereCast(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info) {
    // Without an inverse matrix there is no object frame to enter, so the unit is cast in world
    // space.
    if (!hit.moving || !hit.inverse) return beginStaticSphereCast(owner, filter, hit, info);
    ScrConvexCast& c = cvcInfo(info);
    const JxMatrix44& im = *hit.inverse;
    c.objectPosition = cvcPoint(c.position, im);
    c.objectMotion = cvcRotate(c.motion, im);
    const JxSphere& s = cvcSphereOf(*c.queryShape);
    // The centre is an offset from the position, so it is only rotated, while the position takes
    // the full transform. Their sum is the transformed world centre. The radius is copied
    // unscaled, so the matrix must not scale.
    const JxVector3 centre = cvcRotate(JxVector3{s.x, s.y, s.z, 0.0f}, im);
    c.objectSphere.mSphere = JxSphere{centre.x, centre.y, centre.z, s.r};
    cvcEnterObjectFrame(c, c.objectSphere, filter, kCvcRoundReach);
}

void beginStaticCapsuleCast(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info) {
    beginStaticSphereCast(owner, filter, hit, info);
}

void beginMovingCapsuleCast(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info) {
    if (!hit.moving || !hit.inverse) return beginStaticCapsuleCast(owner, filter, hit, info);
    ScrConvexCast& c = cvcInfo(info);
    const JxMatrix44& im = *hit.inverse;
    c.objectPosition = cvcPoint(c.position, im);
    // Subtracting two transformed points cancels the translation, leaving the rotated motion.
    c.objectMotion = vecSub(cvcPoint(c.end, im), c.objectPosition);
    const JxCapsule& q = static_cast<const JxGeomCapsule&>(*c.queryShape).mCapsule;
    c.objectCapsule.mCapsule = q;
    // As with the sphere's centre, the ends are offsets from the position and must not receive the
    // translation as well.
    c.objectCapsule.mCapsule.p0 = cvcRotate(q.p0, im);
    c.objectCapsule.mCapsule.p1 = cvcRotate(q.p1, im);
    cvcEnterObjectFrame(c, c.objectCapsule, filter, kCvcRoundReach);
}

void beginStaticBoxCast(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info) {
    beginStaticSphereCast(owner, filter, hit, info);
}

// Turns the axis-aligned query box into an oriented one in object space, which makes
// castBoxTriangle take its oriented branch. The query shape is read as an AABB without a check, so
// this callback must be installed for that type only.
void beginMovingBoxCast(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info) {
    if (!hit.moving || !hit.inverse) return beginStaticBoxCast(owner, filter, hit, info);
    ScrConvexCast& c = cvcInfo(info);
    const JxMatrix44& im = *hit.inverse;
    const JxAABB& b = static_cast<const JxGeomAABB&>(*c.queryShape).mAABB;
    const JxVector3 mid = vecScale(vecAdd(b.min, b.max), 0.5f);
    JxOBB& o = c.objectBox.mOBB;
    o.frame = im;
    // The copied inverse supplies the axes, but its translation would count twice once the
    // position is added. Row 3 therefore gets only the rotated centre offset.
    const JxVector3 k = cvcRotate(mid, im);
    o.frame.m[3][0] = k.x;
    o.frame.m[3][1] = k.y;
    o.frame.m[3][2] = k.z;
    o.frame.m[3][3] = 1.0f;
    // Half sizes are measured from the middle: a side from -1 to 3 has its middle at 1 and extent
    // 2.
    o.extent = vecSub(b.max, mid);
    o.extent.w = 0.0f;
    c.objectPosition = cvcPoint(c.position, im);
    c.objectMotion = cvcRotate(c.motion, im);
    cvcEnterObjectFrame(c, c.objectBox, filter, kCvcBoxReach);
}

void setSphereQueryBounds(const JxSphere& s, ScrConvexCast& info) {
    // The box is padded by 0.01 but the extents keep the bare radius: r = 0.5 gives a box reaching
    // 0.51 from the centre and extents of 0.5.
    const float w = s.r + 0.01f;
    info.queryBox.min = JxVector3{s.x - w, s.y - w, s.z - w, 0.0f};
    info.queryBox.max = JxVector3{s.x + w, s.y + w, s.z + w, 0.0f};
    info.queryExtents = JxVector3{s.r, s.r, s.r, 0.0f};
}

// Returns the traversal's result, or 0 for a shape type with no tests here or when no query box is
// available. The info keeps a pointer to `shape`, which must therefore outlive any later use of
// it.
uint32_t castConvex(const JxGeometry& shape, const JxVector3& start, const JxVector3& motion, TraverseWork& work,
                    ScrConvexCast& info, bool withQuad, uint32_t (*traversal)(const JxGeometry*, TraverseWork&)) {
    // Resetting first means that an early return leaves hitFound false, not a hit from the
    // previous cast.
    info.reset();
    info.position = JxVector3{start.x, start.y, start.z, 0.0f};
    info.motion = JxVector3{motion.x, motion.y, motion.z, 0.0f};
    info.end = vecAdd(info.position, info.motion);
    info.objectPosition = info.position;
    info.objectMotion = info.motion;
    info.currentPosition = &info.position;
    info.currentMotion = &info.motion;
    info.queryShape = &shape;
    info.currentShape = &shape;
    info.param = work.param;
    TraverseStage& s = work.stages[work.setupStage];
    // Clearing the stage drops callbacks of an earlier cast. A box sets no cell or quad test, so
    // without this a sphere's would remain and read the box as a sphere.
    s = TraverseStage{};
    switch (shape.getType()) {
        case kJxGeomSphere: {
            s.triangleTest = castSphereTriangle;
            if (withQuad) s.quadTest = castSphereQuad;
            s.beginMoving = beginMovingSphereCast;
            s.beginStatic = beginStaticSphereCast;
            s.cellQuadTest = castSphereCell;
            const JxSphere& sp = cvcSphereOf(shape);
            // The bounds are in world space, so the start position is added to the shape's own
            // centre.
            setSphereQueryBounds(JxSphere{sp.x + start.x, sp.y + start.y, sp.z + start.z, sp.r}, info);
            break;
        }
        case kJxGeomCapsule:
            s.triangleTest = castCapsuleTriangle;
            s.beginMoving = beginMovingCapsuleCast;
            s.beginStatic = beginStaticCapsuleCast;
            s.cellQuadTest = castCapsuleCell;
            break;
        case kJxGeomAABB:
            s.triangleTest = castBoxTriangle;
            s.beginMoving = beginMovingBoxCast;
            s.beginStatic = beginStaticBoxCast;
            break;
        default: return 0;
    }
    s.unitStep = castConvexUnit;
    work.stage = work.setupStage;
    // The callbacks receive this pointer untyped and cast it straight to ScrConvexCast, so it must
    // refer to that type whenever these tests are installed.
    work.info = &info;
    JxGeomAABB* box = computeSweptQueryBox(info, 0);
    if (!box) return 0;
    {
        // The box sweep touches once within its 0.08 push (and the touch threshold) of a
        // triangle, spheres and capsules within 0.001: the walk's box reaches that far, or a
        // hit the test accepts is never offered.
        cvcFillWidened(box, box->mAABB, shape.getType() == kJxGeomAABB ? kCvcBoxReach : kCvcRoundReach);
    }
    return traversal(box, work);
}
