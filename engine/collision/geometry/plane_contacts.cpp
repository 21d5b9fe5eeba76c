/*
 * Answers contacts of simple shapes with a plane by reducing each shape to signed distances of a
 * few points. A public routine first rejects non-finite input, then computes the distances and
 * either fills its records directly or hands over to a shared helper: one for segments, one for
 * both box kinds. The horizontal forms pass the +Y normal to the same helpers, or build a full
 * plane for the point. The capsule builds on the segment routine and falls back to the sphere when
 * its axis is too short to have a direction.
 */
#include "engine/collision/geometry/plane_contacts.h"

#include <cmath>

#include "engine/core/matrix44.h"

namespace {

// The fourth word is not looked at, so garbage there does not reject a point.
inline bool pcFinite(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool pcFinite(const JxPlane& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.d);
}

// The normal is taken as stored and never rescaled. Signed distances and feet are right only when
// it has unit length, which the caller must ensure.
inline JxVector3 pcNormal(const JxPlane& p) {
    return {p.x, p.y, p.z, 0.0f};
}

inline float pcValue(const JxPlane& p, const JxVector3& x) {
    return p.x * x.x + p.y * x.y + p.z * x.z + p.d;
}

inline JxVector3 pcNeg(const JxVector3& v) {
    return {-v.x, -v.y, -v.z, 0.0f};
}

const JxVector3 kPcAxisY = {0.0f, 1.0f, 0.0f, 0.0f};

// Records written here have travel 0. The line and ray routines call set themselves because they
// store their parameter as travel.
inline void pcSet(JxContact* record, const JxVector3& p, const JxVector3& n, float sep, bool hit) {
    if (record) record->set(p, n, sep, 0.0f, hit ? 1 : 0);
}

// The segment against a plane given by its normal and signed distances. `parallel` is decided
// by the caller (the two plane kinds test it differently); with `parallelKeepsUp` a parallel
// segment away from the plane keeps the normal n on either side (the horizontal plane's +Y).
bool pcSegment(const JxVector3& n, const JxLineSegment& segment, float s0, float s1, bool parallel,
               bool crossing, bool parallelKeepsUp, JxContact* record, float* distance) {
    const JxVector3 axis = vecSub(segment.p1, segment.p0);
    const float length = vecLength(axis);
    // This case has to come first: the division further down needs a direction that is not
    // parallel to the plane. Here p0 alone decides, so the reported distance is 0.
    if (parallel) {
        if (distance) *distance = 0.0f;
        if (std::fabs(s0) < kJxPlaneContactTolerance) {
            pcSet(record, segment.p0, n, 0.0f, true);
            return true;
        }
        // For a horizontal segment at y = -2 and the plane y = 0 the separation is 2 either way,
        // but the normal is +Y with `parallelKeepsUp` and -Y without it.
        const JxVector3 side = (s0 >= 0.0f || parallelKeepsUp) ? n : pcNeg(n);
        pcSet(record, vecSub(segment.p0, vecScale(n, s0)), side, std::fabs(s0), false);
        return false;
    }
    // The comparisons are strict, so an end exactly on the plane goes on to the division below and
    // is a hit there with f 0 or 1. Example: s0 = 3 and s1 = -1 pick p1, giving separation -1,
    // normal n and the full length as distance; moving the segment 1 along n lifts it clear.
    if (!crossing && ((s0 < 0.0f && s1 > 0.0f) || (s0 > 0.0f && s1 < 0.0f))) {
        // The nearer end (the lower one on a tie) seen as a point against the plane, turned
        // around: the normal points to the side holding the longer part of the segment.
        const float a0 = std::fabs(s0), a1 = std::fabs(s1);
        const bool useP0 = a0 < a1 || (a0 == a1 && s0 < 0.0f);
        const float s = useP0 ? s0 : s1;
        const JxVector3& end = useP0 ? segment.p0 : segment.p1;
        const JxVector3 pointSide = s > 0.0f ? n : pcNeg(n);
        pcSet(record, vecSub(end, vecScale(n, s)), pcNeg(pointSide), -std::fabs(s), true);
        if (distance) *distance = useP0 ? 0.0f : length;
        return true;
    }
    // Solves s0 + f (n.axis) = 0. With s0 = 5 and s1 = 1 the divisor is -4 and f = 1.25, past p1,
    // so the answer comes from p1 with separation 1.
    const float f = -s0 / vecDot(n, axis);
    // The plane lies behind p0, which makes p0 the nearer end.
    if (f < 0.0f) {
        pcSet(record, vecSub(segment.p0, vecScale(n, s0)), s0 >= 0.0f ? n : pcNeg(n), std::fabs(s0), false);
        if (distance) *distance = 0.0f;
        return false;
    }
    if (f > 1.0f) {
        pcSet(record, vecSub(segment.p1, vecScale(n, s1)), s1 >= 0.0f ? n : pcNeg(n), std::fabs(s1), false);
        if (distance) *distance = length;
        return false;
    }
    // The separation is the lower end's signed distance, not that of the nearer end: s0 = 2 and s1
    // = -3 give -3.
    pcSet(record, vecAdd(segment.p0, vecScale(axis, f)), n, std::fmin(s0, s1), true);
    if (distance) *distance = f * length;
    return true;
}

// The shared decision of the box routines on the top corner P and the bottom corner Q.
bool pcBoxDecision(const JxVector3& n, const JxVector3& P, float sP, const JxVector3& Q, float sQ,
                   bool skipStraddle, JxContact* boxRecord, JxContact* planeRecord) {
    // Strict on both sides: a box whose lowest or highest corner just touches the plane is no hit
    // and gets separation 0.
    const bool straddles = !skipStraddle && sP > 0.0f && sQ < 0.0f;
    // With sP = 1 and sQ = -3 most of the box lies below, so the answer comes from the top corner
    // with separation -1. A tie such as 2 and -2 goes to the bottom corner.
    const bool fromTop = straddles ? std::fabs(sQ) > std::fabs(sP) : !(sP > 0.0f);
    if (fromTop) {
        // The one expression -sP serves both cases: a negative depth for a straddling box and a
        // positive gap for a box below, for example 2 when sP = -2. The other branch uses sQ in
        // the same way.
        pcSet(boxRecord, P, n, -sP, straddles);
        pcSet(planeRecord, vecSub(P, vecScale(n, sP)), pcNeg(n), -sP, straddles);
    } else {
        pcSet(boxRecord, Q, pcNeg(n), sQ, straddles);
        pcSet(planeRecord, vecSub(Q, vecScale(n, sQ)), n, sQ, straddles);
    }
    return straddles;
}

bool pcFiniteBox(const JxOBB& box) {
    for (const auto& row : box.frame.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return pcFinite(box.extent);
}

// The box corner farthest along the world direction `dir`: the direction is carried into the
// box's frame by the inverse's upper 3x3 part and each axis takes +e where it is positive.
JxVector3 pcOBBCorner(const JxOBB& box, const JxMatrix44& inv, JxVector3 dir) {
    // A zero normal gives no direction to choose by, so a fixed diagonal replaces it. Its negation
    // is zero too, so P and Q then become the same corner.
    if (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f) dir = {1.0f, 1.0f, 1.0f, 0.0f};
    // The direction is multiplied as a row vector, and the translation row is left out because a
    // direction has no position. For a pure rotation lx is the direction's component along the
    // box's own x axis.
    const float lx = dir.x * inv.m[0][0] + dir.y * inv.m[1][0] + dir.z * inv.m[2][0];
    const float ly = dir.x * inv.m[0][1] + dir.y * inv.m[1][1] + dir.z * inv.m[2][1];
    const float lz = dir.x * inv.m[0][2] + dir.y * inv.m[1][2] + dir.z * inv.m[2][2];
    // Zero falls to the minus side for both directions. For an unrotated box and the normal +Y the
    // two corners therefore differ in y alone.
    const JxVector3 local = {lx > 0.0f ? box.extent.x : -box.extent.x, ly > 0.0f ? box.extent.y : -box.extent.y,
                             lz > 0.0f ? box.extent.z : -box.extent.z, 0.0f};
    return transformPoint(box.frame, local);
}

bool pcOBB(const JxOBB& box, const JxVector3& n, float d, JxContact* boxRecord, JxContact* planeRecord) {
    // The placement is tested before it is inverted, and one inverse then serves both corners.
    if (!pcFiniteBox(box)) return false;
    const JxMatrix44 inv = inverse(box.frame);
    const JxVector3 P = pcOBBCorner(box, inv, n);
    const JxVector3 Q = pcOBBCorner(box, inv, pcNeg(n));
    return pcBoxDecision(n, P, vecDot(n, P) + d, Q, vecDot(n, Q) + d, false, boxRecord, planeRecord);
}

}  // namespace

bool contactPlanePoint(const JxPlane& plane, const JxVector3& point, JxContact* planeRecord) {
    if (!pcFinite(plane) || !pcFinite(point)) return false;
    const JxVector3 n = pcNormal(plane);
    const float s = pcValue(plane, point);
    const bool hit = std::fabs(s) < kJxPlaneContactTolerance;
    // A point exactly on the plane gets -n. Within the tolerance the separation is still the true
    // |s|: a point 0.0005 above is a hit with separation 0.0005, not 0.
    pcSet(planeRecord, vecSub(point, vecScale(n, s)), s > 0.0f ? n : pcNeg(n), std::fabs(s), hit);
    return hit;
}

// A non-finite d is caught by the plane check of the general routine.
bool contactPlaneXZPoint(float d, const JxVector3& point, JxContact* planeRecord) {
    return contactPlanePoint(JxPlane{0.0f, 1.0f, 0.0f, d}, point, planeRecord);
}

bool contactLinePlane(const JxLine& line, const JxPlane& plane, float* t, JxContact* lineRecord) {
    if (!pcFinite(plane) || !pcFinite(line.from) || !pcFinite(line.dir)) return false;
    const JxVector3 n = pcNormal(plane);
    // The direction is not normalised here, so both the parallel test and the parameter depend on
    // its length. From height 2 above y = 0, direction (0, -1, 0) gives t = 2 and (0, -2, 0) gives
    // t = 1.
    const float m = vecDot(n, line.dir);
    const float so = pcValue(plane, line.from);
    float param = 0.0f;
    JxVector3 point = line.from;
    float separation = 0.0f;
    bool hit = true;
    if (std::fabs(m) >= kJxPlaneContactTolerance) {
        param = -so / m;
        point = vecAdd(line.from, vecScale(line.dir, param));
    } else if (!(so <= kJxPlaneContactTolerance)) {
        point = vecSub(line.from, vecScale(n, so));
        separation = std::fabs(so);
        hit = false;
    }
    // else: kept as the collision code has always answered it: a parallel line anywhere below
    // the plane (not only one lying in it) counts as a hit with parameter and separation 0.
    if (t) *t = param;
    // The hit byte stays 0 here, so callers must go by the return value.
    if (lineRecord) lineRecord->set(point, n, separation, param, 0);
    return hit;
}

bool contactRayPlane(const JxRay& ray, const JxPlane& plane, float* t, JxContact* rayRecord) {
    if (!pcFinite(plane) || !pcFinite(ray.from) || !pcFinite(ray.dir)) return false;
    const JxVector3 n = pcNormal(plane);
    const float m = vecDot(n, ray.dir);
    const float so = pcValue(plane, ray.from);
    // The start values are the answer for a miss: the origin's foot and its distance. The branches
    // below replace them only on a hit.
    float param = 0.0f;
    JxVector3 point = vecSub(ray.from, vecScale(n, so));
    float separation = std::fabs(so);
    bool hit = false;
    if (std::fabs(m) >= kJxPlaneContactTolerance) {
        const float crossing = -so / m;
        // An origin exactly on the plane counts as a hit; the quotient may then be -0, which also
        // passes this comparison.
        if (crossing >= 0.0f) {
            param = crossing;
            point = vecAdd(ray.from, vecScale(ray.dir, param));
            separation = 0.0f;
            hit = true;
        }
    } else if (std::fabs(so) < kJxPlaneContactTolerance) {
        point = ray.from;
        separation = 0.0f;
        hit = true;
    }
    if (t) *t = param;
    if (rayRecord) rayRecord->set(point, n, separation, param, 0);
    return hit;
}

bool contactPlaneSegment(const JxPlane& plane, const JxLineSegment& segment, float* s0, float* s1,
                         JxContact* record, float* distance, bool crossing) {
    if (!pcFinite(plane) || !pcFinite(segment.p0) || !pcFinite(segment.p1)) return false;
    const JxVector3 n = pcNormal(plane);
    const float d0 = pcValue(plane, segment.p0);
    const float d1 = pcValue(plane, segment.p1);
    // The signed distances are written before the segment is judged, so they are valid for a miss
    // as well.
    if (s0) *s0 = d0;
    if (s1) *s1 = d1;
    // A segment shorter than kJxEpsilon keeps its unnormalised axis and so counts as parallel.
    const JxVector3 u = vecNormalize(vecSub(segment.p1, segment.p0));
    // With a unit direction this tests the angle, not the length: below 0.001 the segment is
    // within about 0.06 degrees of the plane.
    const bool parallel = std::fabs(vecDot(n, u)) < kJxPlaneContactTolerance;
    return pcSegment(n, segment, d0, d1, parallel, crossing, false, record, distance);
}

bool contactSegmentPlaneXZ(const JxLineSegment& segment, float d, float* distance, JxContact* record) {
    if (!std::isfinite(d) || !pcFinite(segment.p0) || !pcFinite(segment.p1)) return false;
    const float d0 = segment.p0.y + d;
    const float d1 = segment.p1.y + d;
    // This is a height in world units, not an angle. A segment 100 long that falls by 0.01 is not
    // parallel here, though the general routine would call it so.
    const bool parallel = std::fabs(segment.p1.y - segment.p0.y) < kJxPlaneContactTolerance;
    return pcSegment(kPcAxisY, segment, d0, d1, parallel, false, true, record, distance);
}

bool contactSpherePlane(const JxSphere& sphere, const JxPlane& plane, JxContact* sphereRecord,
                        JxContact* planeRecord) {
    const JxVector3 c = {sphere.x, sphere.y, sphere.z, 0.0f};
    if (!pcFinite(plane) || !pcFinite(c) || !std::isfinite(sphere.r)) return false;
    const JxVector3 n = pcNormal(plane);
    const float h = pcValue(plane, c);
    const bool hit = sphere.r > std::fabs(h);
    // A centre exactly on the plane takes n, as if it lay below, so the two records still get
    // opposite normals.
    const JxVector3 towardPlane = h > 0.0f ? pcNeg(n) : n;
    const float separation = std::fabs(h) - sphere.r;
    pcSet(sphereRecord, vecAdd(c, vecScale(towardPlane, sphere.r)), towardPlane, separation, hit);
    pcSet(planeRecord, vecSub(c, vecScale(n, h)), pcNeg(towardPlane), separation, hit);
    return hit;
}

bool contactCapsulePlane(const JxCapsule& capsule, const JxPlane& plane, JxContact* capsuleRecord,
                         JxContact* planeRecord) {
    const JxVector3 axis = vecSub(capsule.p1, capsule.p0);
    // Below this length the axis has no usable direction to normalise. A NaN in the axis fails the
    // comparison and reaches the finite test that follows.
    if (vecDot(axis, axis) < kJxEpsilon) {
        return contactSpherePlane(JxSphere{capsule.p0.x, capsule.p0.y, capsule.p0.z, capsule.radius}, plane,
                                  capsuleRecord, planeRecord);
    }
    if (!std::isfinite(capsule.radius) || !pcFinite(plane) || !pcFinite(capsule.p0) || !pcFinite(capsule.p1))
        return false;
    float s0 = 0.0f, s1 = 0.0f, t = 0.0f;
    JxContact r{};
    const bool reaches = contactPlaneSegment(plane, JxLineSegment{capsule.p0, capsule.p1}, &s0, &s1, &r, &t, false);
    // `reaches` is needed for radius 0: an axis just touching the plane has separation 0, which
    // the radius does not exceed.
    const bool hit = reaches || capsule.radius > r.separation;
    // Example with the plane y = 0: ends at heights 3 and 1 and radius 1.5 are answered from p1
    // with axis separation 1. That is a hit with separation -0.5, and the capsule's deepest point
    // is at height -0.5.
    const float separation = r.separation - capsule.radius;
    // t is a length along the axis, not a fraction, so it must scale the unit axis.
    const JxVector3 onAxis = vecAdd(capsule.p0, vecScale(vecNormalize(axis), t));
    const JxVector3 towardPlane = pcNeg(r.normal);
    pcSet(capsuleRecord, vecAdd(onAxis, vecScale(towardPlane, capsule.radius)), towardPlane, separation, hit);
    pcSet(planeRecord, r.point, r.normal, separation, hit);
    return hit;
}

bool contactAABBPlane(const JxAABB& box, const JxPlane& plane, JxContact* boxRecord, JxContact* planeRecord,
                      bool skipStraddle) {
    if (!pcFinite(plane) || !pcFinite(box.min) || !pcFinite(box.max)) return false;
    const JxVector3 n = pcNormal(plane);
    // The signs of the normal pick the extreme corners directly, without testing all eight. A zero
    // component takes the minimum in both, so for n = (1, 0, 0) P and Q differ in x alone.
    const JxVector3 P = {n.x > 0.0f ? box.max.x : box.min.x, n.y > 0.0f ? box.max.y : box.min.y,
                         n.z > 0.0f ? box.max.z : box.min.z, 0.0f};
    const JxVector3 Q = {n.x < 0.0f ? box.max.x : box.min.x, n.y < 0.0f ? box.max.y : box.min.y,
                         n.z < 0.0f ? box.max.z : box.min.z, 0.0f};
    return pcBoxDecision(n, P, pcValue(plane, P), Q, pcValue(plane, Q), skipStraddle, boxRecord, planeRecord);
}

bool contactAABBPlaneXZ(const JxAABB& box, float d, JxContact* boxRecord, JxContact* planeRecord) {
    if (!std::isfinite(d) || !pcFinite(box.min) || !pcFinite(box.max)) return false;
    const JxVector3 P = {box.min.x, box.max.y, box.min.z, 0.0f};
    const JxVector3 Q = {box.min.x, box.min.y, box.min.z, 0.0f};
    return pcBoxDecision(kPcAxisY, P, P.y + d, Q, Q.y + d, false, boxRecord, planeRecord);
}

bool contactOBBPlane(const JxOBB& box, const JxPlane& plane, JxContact* boxRecord, JxContact* planeRecord) {
    if (!pcFinite(plane)) return false;
    return pcOBB(box, pcNormal(plane), plane.d, boxRecord, planeRecord);
}

bool contactOBBPlaneXZ(const JxOBB& box, float d, JxContact* boxRecord, JxContact* planeRecord) {
    if (!std::isfinite(d)) return false;
    return pcOBB(box, kPcAxisY, d, boxRecord, planeRecord);
}
