// The pair operations of every shape class against the routine that answers them: on a random
// table of shapes, each wired operation gives the result and the record bytes of a direct call
// of its routine (arguments in the routine's order, this shape's record in the output of this
// shape's position, no other record); every operation not wired answers false and writes
// nothing. Wrong argument orders, record positions, tolerances and missing wiring all change
// the bytes on some row of the table.

#include <cfloat>
#include <functional>
#include <vector>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/box_hit.h"
#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/cylinder_contacts.h"
#include "engine/collision/geometry/cylinder_hit.h"
#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/obb_contacts.h"
#include "engine/collision/geometry/overlap_hit.h"
#include "engine/collision/geometry/plane_contacts.h"
#include "engine/collision/geometry/plane_hit.h"
#include "engine/collision/geometry/shape_pair_test_support.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/geometry/triangle_box_contacts.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/geometry/triangle_hit.h"
#include "engine/collision/geometry/triangle_line_contacts.h"
#include "engine/collision/sweep/box_cast.h"
#include "engine/collision/sweep/capsule_cast.h"
#include "engine/collision/sweep/capsule_sweep.h"
#include "engine/collision/sweep/plane_sweep.h"
#include "engine/collision/sweep/portal_sweep.h"
#include "engine/collision/sweep/push_out_contacts.h"
#include "engine/collision/sweep/sphere_box_sweep.h"
#include "engine/collision/sweep/sphere_cast.h"
#include "engine/collision/sweep/sphere_sweep.h"
#include "engine/collision/sweep/sweep_both.h"
#include "engine/collision/sweep/triangle_cast.h"

namespace {

using namespace shape_pair_support;
using contact_support::marked;

using WiredRoutine = std::function<bool(const JxGeometry&, const Others&, JxContact*, JxContact*)>;
// Ties an operation to the direct call that must give the same answer and record. There are three
// states: a row with a call is compared in full, a row with an empty call must be wired but has
// its record checked elsewhere, and an operation without a row must answer false.
struct Row {
    Op op;
    WiredRoutine expected;
};

// The record of a line-like shape: the parameter along it in the travel, nothing else.
bool paramRecord(bool hit, float t, JxContact* out) {
    // The record is written on a miss too, with hit 0 and the parameter t. A line-like shape that
    // left the caller's record alone on a miss would therefore fail the comparison, in contrast to
    // a missed plane cast, which writes nothing.
    if (out) out->set(pv(0, 0, 0), pv(0, 0, 0), 0.0f, t, hit ? 1 : 0);
    return hit;
}

// These accessors downcast without a check, so g must really be of the class named in the cast.
// classCases keeps that promise by pairing each maker with the rows written for its class; a row
// list under the wrong maker would be undefined behaviour and not a test failure.
const JxSphere& S(const JxGeometry& g) { return static_cast<const JxGeomSphere&>(g).mSphere; }
const JxOBB& B(const JxGeometry& g) { return static_cast<const JxGeomOBB&>(g).mOBB; }
// Also applied to line-swept spheres, through capsuleHitRows and lineSweptSphereRows, so it relies
// on JxGeomLineSweptSphere being a JxGeomCapsule.
const JxCapsule& C(const JxGeometry& g) { return static_cast<const JxGeomCapsule&>(g).mCapsule; }
const JxAABB& A(const JxGeometry& g) { return static_cast<const JxGeomAABB&>(g).mAABB; }
const JxLineSegment& G(const JxGeometry& g) { return static_cast<const JxGeomLineSegment&>(g).mLineSegment; }
const JxTriangle& T(const JxGeometry& g) { return static_cast<const JxGeomTriangle&>(g).mTriangle; }
const JxCylinder& Y(const JxGeometry& g) { return static_cast<const JxGeomCylinder&>(g).mCylinder; }
const JxRay& R(const JxGeometry& g) { return static_cast<const JxGeomRay&>(g).mRay; }
const JxRayY& V(const JxGeometry& g) { return static_cast<const JxGeomRayY&>(g).mRayY; }
const JxLine& L(const JxGeometry& g) { return static_cast<const JxGeomLine&>(g).mLine; }

// The start sphere and its motion are worked out here a second time and not borrowed from the code
// under test, so a wrong end or radius over there shows up as a difference.
JxSphere startSphere(const JxCapsule& c) { return {c.p0.x, c.p0.y, c.p0.z, c.radius}; }
JxVector3 sweptMotion(const JxCapsule& c) { return vecSub(c.p1, c.p0); }

// Builds a row whose lambda captures nothing and sees the shape as g, the other records as o and
// the two outputs. The expression is variadic because the preprocessor splits at commas that stand
// in braces and not in parentheses, as in a declaration of two variables. The void casts quiet
// warnings in rows that leave a parameter unused.
#define ROW(op, ...) Row{Op::op, [](const JxGeometry& g, const Others& o, JxContact* out, JxContact* outOther) -> bool { \
    (void)g; (void)o; (void)out; (void)outOther; return __VA_ARGS__; }}
// A line-like contact: `call` writes the parameter into t.
#define PARAM_ROW(op, ...) Row{Op::op, [](const JxGeometry& g, const Others& o, JxContact* out, JxContact*) -> bool { \
    float t = 0.0f; const bool hit = __VA_ARGS__; return paramRecord(hit, t, out); }}

// About 1.19e-7. Where it bounds a squared distance, two line-like shapes touch when they are
// closer than its root, about 0.000345 units.
constexpr float kEps = FLT_EPSILON;

// The capsule's overlap tests and contacts, which the line-swept sphere keeps.
std::vector<Row> capsuleHitRows() {
    // Routines exist in one argument order per pair, so the capsule is sometimes the second
    // argument and its record then the second output, as with the triangle and the boxes in the
    // contact rows. There is no row for the overlap or the contact with a horizontal plane, so
    // both must answer false for a capsule.
    return {
        ROW(isHitCylinder, isHitCylinderCapsule(o.cylinder, C(g))),
        ROW(isHitTriangle, isHitTriangleCapsule(o.triangle, C(g))),
        ROW(isHitPlane, isHitCapsulePlane(C(g), o.plane)),
        ROW(isHitOBB, isHitCapsuleOBB(C(g), o.obb)),
        ROW(isHitAABB, isHitCapsuleAABB(C(g), o.aabb)),
        ROW(isHitCapsule, isHitCapsuleCapsule(C(g), o.capsule)),
        ROW(isHitSphere, isHitCapsuleSphere(C(g), o.sphere)),
        ROW(isHitSegment, isHitCapsuleSegment(C(g), o.segment)),
        ROW(isHitRay, isHitCapsuleRay(C(g), o.ray)),
        ROW(isHitLine, isHitCapsuleLine(C(g), o.line)),
        ROW(isHitPoint, isHitCapsulePoint(C(g), o.point)),
        ROW(getContactTriangle, contactTriangleCapsule(o.triangle, C(g), nullptr, out)),
        ROW(getContactPlane, contactCapsulePlane(C(g), o.plane, out, nullptr)),
        ROW(getContactOBB, contactOBBCapsule(o.obb, C(g), nullptr, out)),
        ROW(getContactAABB, contactAABBCapsule(o.aabb, C(g), nullptr, out)),
        ROW(getContactCapsule, contactCapsuleCapsule(C(g), o.capsule, out, nullptr)),
        ROW(getContactSphere, contactCapsuleSphere(C(g), o.sphere, out, nullptr)),
        ROW(getContactSegment, contactCapsuleSegment(C(g), o.segment, out, nullptr)),
        ROW(getContactRay, contactCapsuleRay(C(g), o.ray, out, nullptr)),
        ROW(getContactLine, contactCapsuleLine(C(g), o.line, out, nullptr)),
        ROW(getContactPoint, contactCapsulePoint(C(g), o.point, out)),
        ROW(getPushOutOBB, pushOutOBBCapsule(C(g), o.obb, out, nullptr)),
        ROW(getPushOutAABB, pushOutAABBCapsule(C(g), o.aabb, out, nullptr)),
        ROW(getPushOutCapsule, pushOutCapsuleCapsule(C(g), o.capsule, out, nullptr)),
        ROW(getPushOutSphere, pushOutCapsuleSphere(C(g), o.sphere, out, nullptr)),
    };
}

std::vector<Row> sphereRows() {
    // The sphere has a row for each of the 36 operations, so none of them may fall back to false.
    // The rows for getContactOBB and getContactCapsule put the sphere second and read the second
    // record, while getContactAABB calls a routine that takes the sphere first.
    return {
        ROW(isHitCylinder, isHitCylinderSphere(o.cylinder, S(g))),
        ROW(isHitTriangle, isHitTriangleSphere(o.triangle, S(g))),
        // Own tests: the distance to the plane within the radius, touching included.
        ROW(isHitPlaneXZ, std::fabs(S(g).y + o.height) <= S(g).r),
        ROW(isHitPlane, std::fabs(o.plane.x * S(g).x + o.plane.y * S(g).y + o.plane.z * S(g).z + o.plane.d) <= S(g).r),
        ROW(isHitOBB, isHitSphereOBB(S(g), o.obb)),
        ROW(isHitAABB, isHitAABBSphere(o.aabb, S(g))),
        ROW(isHitCapsule, isHitCapsuleSphere(o.capsule, S(g))),
        ROW(isHitSphere, isHitSphereSphere(S(g), o.sphere)),
        ROW(isHitSegment, isHitSphereSegment(S(g), o.segment)),
        ROW(isHitRay, isHitSphereRay(S(g), o.ray)),
        ROW(isHitLine, isHitSphereLine(S(g), o.line)),
        ROW(isHitPoint, isHitSpherePoint(S(g), o.point)),
        ROW(getContactTriangle, contactTriangleSphere(o.triangle, S(g), nullptr, out)),
        ROW(getContactPlaneXZ, contactSpherePlaneXZ(S(g), o.height, out, nullptr)),
        ROW(getContactPlane, contactSpherePlane(S(g), o.plane, out, nullptr)),
        ROW(getContactOBB, contactOBBSphere(o.obb, S(g), nullptr, out)),
        ROW(getContactAABB, contactSphereAABB(S(g), o.aabb, out, nullptr)),
        ROW(getContactCapsule, contactCapsuleSphere(o.capsule, S(g), nullptr, out)),
        ROW(getContactSphere, contactSphereSphere(S(g), o.sphere, out, nullptr)),
        ROW(getContactSegment, contactSphereSegment(S(g), o.segment, out, nullptr)),
        ROW(getContactRay, contactSphereRay(S(g), o.ray, out, nullptr)),
        ROW(getContactLine, contactSphereLine(S(g), o.line, out, nullptr)),
        ROW(getContactPoint, contactSpherePoint(S(g), o.point, out)),
        ROW(sweepTriangle, sweepSphereTriangle(S(g), o.triangle, o.move, nullptr, out, nullptr)),
        ROW(sweepPlaneXZ, sweepSpherePlaneXZ(S(g), o.height, o.move, nullptr, out, nullptr)),
        ROW(sweepPlane, sweepSpherePlane(S(g), o.plane, o.move, nullptr, out, nullptr)),
        ROW(sweepOBB, sweepSphereOBB(S(g), o.obb, o.move, nullptr, out, nullptr)),
        ROW(sweepAABB, sweepSphereAABB(S(g), o.aabb, o.move, nullptr, out, nullptr)),
        ROW(sweepCapsule, sweepSphereCapsule(S(g), o.capsule, o.move, nullptr, out, nullptr)),
        ROW(sweepSphere, sweepSphereSphere(S(g), o.sphere, o.move, nullptr, out, nullptr)),
        ROW(getPushOutOBB, pushOutOBBSphere(o.obb, S(g), nullptr, out)),
        ROW(getPushOutAABB, pushOutAABBSphere(o.aabb, S(g), nullptr, out)),
        ROW(getPushOutCapsule, pushOutCapsuleSphere(o.capsule, S(g), nullptr, out)),
        ROW(getPushOutSphere, pushOutSphereSphere(S(g), o.sphere, out, nullptr)),
        ROW(sweepBothCapsule, sweepBothSphereCapsule(S(g), o.capsule, o.move, o.moveOther, nullptr, out, outOther)),
        ROW(sweepBothSphere, sweepBothSphereSphere(S(g), o.sphere, o.move, o.moveOther, nullptr, out, outOther)),
    };
}

std::vector<Row> obbRows() {
    // The oriented box has no sweep rows, so its seven sweeps and two both-moving sweeps must
    // answer false and write nothing. Its contact with a horizontal plane has a row but the
    // overlap with one has none, so the two must not be assumed to go together.
    return {
        ROW(isHitCylinder, isHitCylinderOBB(o.cylinder, B(g))),
        ROW(isHitTriangle, isHitTriangleOBB(o.triangle, B(g))),
        ROW(isHitPlane, isHitOBBPlane(B(g), o.plane)),
        ROW(isHitOBB, isHitOBBOBB(B(g), o.obb)),
        ROW(isHitAABB, isHitOBBAABB(B(g), o.aabb)),
        ROW(isHitCapsule, isHitOBBCapsule(B(g), o.capsule)),
        ROW(isHitSphere, isHitOBBSphere(B(g), o.sphere)),
        ROW(isHitSegment, isHitOBBSegment(B(g), o.segment)),
        ROW(isHitRay, isHitOBBRay(B(g), o.ray)),
        ROW(isHitLine, isHitOBBLine(B(g), o.line)),
        ROW(isHitPoint, isHitOBBPoint(B(g), o.point)),
        ROW(getContactTriangle, contactTriangleOBB(o.triangle, B(g), nullptr, out)),
        ROW(getContactPlaneXZ, contactOBBPlaneXZ(B(g), o.height, out, nullptr)),
        ROW(getContactPlane, contactOBBPlane(B(g), o.plane, out, nullptr)),
        ROW(getContactOBB, contactOBBOBB(B(g), o.obb, out, nullptr)),
        ROW(getContactAABB, contactAABBOBB(o.aabb, B(g), nullptr, out)),
        ROW(getContactCapsule, contactOBBCapsule(B(g), o.capsule, out, nullptr)),
        ROW(getContactSphere, contactOBBSphere(B(g), o.sphere, out, nullptr)),
        ROW(getContactSegment, contactOBBSegment(B(g), o.segment, out, nullptr)),
        ROW(getContactRay, contactOBBRay(B(g), o.ray, out, nullptr)),
        ROW(getContactLine, contactOBBLine(B(g), o.line, out, nullptr)),
        ROW(getContactPoint, contactOBBPoint(B(g), o.point, out)),
        ROW(getPushOutCapsule, pushOutOBBCapsule(o.capsule, B(g), nullptr, out)),
        ROW(getPushOutSphere, pushOutOBBSphere(B(g), o.sphere, out, nullptr)),
    };
}

std::vector<Row> capsuleRows() {
    // The shared overlap, contact and push-out rows come first and the capsule's own sweeps are
    // added behind them. The order does not matter to the test, which looks rows up by operation,
    // but an operation must not appear in both parts: the later row would replace the earlier one.
    std::vector<Row> rows = capsuleHitRows();
    const std::vector<Row> sweeps = {
        ROW(sweepTriangle, sweepCapsuleTriangle(C(g), o.triangle, o.move, nullptr, out, nullptr)),
        ROW(sweepOBB, sweepCapsuleOBB(C(g), o.obb, o.move, nullptr, out, nullptr)),
        ROW(sweepAABB, sweepCapsuleAABB(C(g), o.aabb, o.move, nullptr, out, nullptr)),
        ROW(sweepCapsule, sweepCapsuleCapsule(C(g), o.capsule, o.move, nullptr, out, nullptr)),
        ROW(sweepSphere, sweepCapsuleSphere(C(g), o.sphere, o.move, nullptr, out, nullptr)),
        ROW(sweepBothCapsule, sweepBothCapsuleCapsule(C(g), o.capsule, o.move, o.moveOther, nullptr, out, outOther)),
        ROW(sweepBothSphere, sweepBothCapsuleSphere(C(g), o.sphere, o.move, o.moveOther, nullptr, out, outOther)),
    };
    rows.insert(rows.end(), sweeps.begin(), sweeps.end());
    return rows;
}

std::vector<Row> aabbRows() {
    // The trailing constants in these rows belong to the expected result: the two tolerances of
    // sweepTriangle and the flags of getContactPlane and getContactAABB must match what the box
    // class passes. getContactSphere calls a routine that takes the sphere first, so the box's
    // record is the second output there.
    return {
        ROW(isHitCylinder, isHitCylinderAABB(o.cylinder, A(g))),
        ROW(isHitTriangle, isHitTriangleAABB(o.triangle, A(g))),
        ROW(isHitPlane, isHitAABBPlane(A(g), o.plane)),
        ROW(isHitOBB, isHitAABBOBB(A(g), o.obb)),
        // Own tests: bounds included on every axis.
        ROW(isHitAABB, A(g).min.x <= o.aabb.max.x && o.aabb.min.x <= A(g).max.x && A(g).min.y <= o.aabb.max.y &&
                           o.aabb.min.y <= A(g).max.y && A(g).min.z <= o.aabb.max.z && o.aabb.min.z <= A(g).max.z),
        ROW(isHitCapsule, isHitCapsuleAABB(o.capsule, A(g))),
        ROW(isHitSphere, isHitAABBSphere(A(g), o.sphere)),
        ROW(isHitSegment, isHitAABBSegment(A(g), o.segment)),
        ROW(isHitRay, isHitAABBRay(A(g), o.ray)),
        ROW(isHitLine, isHitAABBLine(A(g), o.line)),
        ROW(isHitPoint, A(g).min.x <= o.point.x && o.point.x <= A(g).max.x && A(g).min.y <= o.point.y &&
                            o.point.y <= A(g).max.y && A(g).min.z <= o.point.z && o.point.z <= A(g).max.z),
        ROW(getContactTriangle, contactTriangleAABB(o.triangle, A(g), nullptr, out)),
        ROW(getContactPlaneXZ, contactAABBPlaneXZ(A(g), o.height, out, nullptr)),
        ROW(getContactPlane, contactAABBPlane(A(g), o.plane, out, nullptr, false)),
        ROW(getContactOBB, contactAABBOBB(A(g), o.obb, out, nullptr)),
        ROW(getContactAABB, contactAABBAABB(A(g), o.aabb, out, nullptr, true, true)),
        ROW(getContactCapsule, contactAABBCapsule(A(g), o.capsule, out, nullptr)),
        ROW(getContactSphere, contactSphereAABB(o.sphere, A(g), nullptr, out)),
        ROW(getContactSegment, contactAABBSegment(A(g), o.segment, out, nullptr)),
        ROW(getContactRay, contactAABBRay(A(g), o.ray, out, nullptr)),
        ROW(getContactLine, contactAABBLine(A(g), o.line, out, nullptr)),
        ROW(getContactPoint, contactAABBPoint(A(g), o.point, out)),
        ROW(sweepTriangle, sweepAABBTriangle(A(g), o.triangle, o.move, nullptr, out, nullptr, 1e-4f, 0.001f)),
        ROW(sweepPlaneXZ, sweepAABBPlaneXZ(A(g), o.height, o.move, nullptr, out, nullptr)),
        ROW(sweepPlane, sweepAABBPlane(A(g), o.plane, o.move, nullptr, out, nullptr)),
        ROW(sweepOBB, sweepAABBOBB(A(g), o.obb, o.move, nullptr, out, nullptr)),
        ROW(sweepAABB, sweepAABBAABB(A(g), o.aabb, o.move, nullptr, out, nullptr)),
        ROW(sweepCapsule, sweepAABBCapsule(A(g), o.capsule, o.move, nullptr, out, nullptr)),
        ROW(sweepSphere, sweepAABBSphere(A(g), o.sphere, o.move, nullptr, out, nullptr)),
        ROW(getPushOutCapsule, pushOutAABBCapsule(o.capsule, A(g), nullptr, out)),
        ROW(getPushOutSphere, pushOutAABBSphere(A(g), o.sphere, out, nullptr)),
    };
}

std::vector<Row> segmentRows() {
    // The contacts of a segment yield one number, the parameter along it, which paramRecord puts
    // in the travel. Where the other shape comes first in the routine, as in distSqRaySegment, &t
    // sits in the second output; in the first it would receive the parameter of the other shape.
    return {
        ROW(isHitCylinder, isHitCylinderSegment(o.cylinder, G(g))),
        ROW(isHitTriangle, isHitTriangleSegment(o.triangle, G(g))),
        ROW(isHitPlane, isHitSegmentPlane(G(g), o.plane)),
        ROW(isHitOBB, isHitOBBSegment(o.obb, G(g))),
        ROW(isHitAABB, isHitAABBSegment(o.aabb, G(g))),
        ROW(isHitCapsule, isHitCapsuleSegment(o.capsule, G(g))),
        ROW(isHitSphere, isHitSphereSegment(o.sphere, G(g))),
        ROW(isHitSegment, isHitSegmentSegment(G(g), o.segment, kEps)),
        ROW(isHitRay, isHitSegmentRay(G(g), o.ray)),
        ROW(isHitLine, isHitSegmentLine(G(g), o.line, kEps)),
        ROW(isHitPoint, isHitSegmentPoint(G(g), o.point, kEps)),
        PARAM_ROW(getContactTriangle, contactTriangleSegment(o.triangle, G(g), nullptr, &t)),
        PARAM_ROW(getContactPlaneXZ, contactSegmentPlaneXZ(G(g), o.height, &t, nullptr)),
        PARAM_ROW(getContactPlane, [&] {
            // The routine wants two more places to write to. They are given so that the call is
            // complete and then dropped; t alone goes into the expected record.
            float s0 = 0, s1 = 0;
            return contactPlaneSegment(o.plane, G(g), &s0, &s1, nullptr, &t, true);
        }()),
        PARAM_ROW(getContactOBB, contactOBBSegment(o.obb, G(g), nullptr, &t)),
        PARAM_ROW(getContactAABB, contactAABBSegment(o.aabb, G(g), nullptr, &t)),
        PARAM_ROW(getContactCapsule, contactCapsuleSegment(o.capsule, G(g), nullptr, &t)),
        PARAM_ROW(getContactSphere, contactSphereSegment(o.sphere, G(g), nullptr, &t)),
        PARAM_ROW(getContactSegment, distSqSegmentSegment(G(g), o.segment, &t, nullptr, 0.001f) < kEps),
        PARAM_ROW(getContactRay, distSqRaySegment(o.ray, G(g), nullptr, &t, 0.001f) < kEps),
        PARAM_ROW(getContactLine, distSqSegmentLine(G(g), o.line, &t, nullptr, 0.001f) < kEps),
        PARAM_ROW(getContactPoint, distSqSegmentPoint(G(g), o.point, &t) < kEps),
        ROW(sweepTriangle, castSegmentTriangle(G(g), o.triangle, nullptr, out, nullptr)),
        ROW(sweepPlaneXZ, castSegmentPlaneXZ(G(g), o.height, nullptr, out, nullptr)),
        // Own cast: checked against its numbers in ShapeOwnCasts.
        Row{Op::sweepPlane, nullptr},
        ROW(sweepOBB, castSegmentOBB(G(g), o.obb, nullptr, out, nullptr)),
        ROW(sweepAABB, castSegmentAABB(G(g), o.aabb, nullptr, out, nullptr)),
        ROW(sweepCapsule, castSegmentCapsule(G(g), o.capsule, nullptr, out, nullptr)),
        ROW(sweepSphere, castSegmentSphere(G(g), o.sphere, nullptr, out, nullptr)),
    };
}

std::vector<Row> triangleRows() {
    // The triangle has no rows against planes or for its contact with another triangle, and none
    // for push-outs or sweeps, so those operations must answer false. The flag and the 0.001 of
    // isHitPoint are part of the expected answer.
    return {
        ROW(isHitCylinder, isHitCylinderTriangle(o.cylinder, T(g))),
        ROW(isHitTriangle, isHitTriangleTriangle(T(g), o.triangle)),
        ROW(isHitOBB, isHitTriangleOBB(T(g), o.obb)),
        ROW(isHitAABB, isHitTriangleAABB(T(g), o.aabb)),
        ROW(isHitCapsule, isHitTriangleCapsule(T(g), o.capsule)),
        ROW(isHitSphere, isHitTriangleSphere(T(g), o.sphere)),
        ROW(isHitSegment, isHitTriangleSegment(T(g), o.segment)),
        ROW(isHitRay, isHitTriangleRay(T(g), o.ray)),
        ROW(isHitLine, isHitTriangleLine(T(g), o.line)),
        ROW(isHitPoint, isHitTrianglePoint(T(g), o.point, true, 0.001f)),
        ROW(getContactOBB, contactTriangleOBB(T(g), o.obb, out, nullptr)),
        ROW(getContactAABB, contactTriangleAABB(T(g), o.aabb, out, nullptr)),
        ROW(getContactCapsule, contactTriangleCapsule(T(g), o.capsule, out, nullptr)),
        ROW(getContactSphere, contactTriangleSphere(T(g), o.sphere, out, nullptr)),
        ROW(getContactSegment, contactTriangleSegment(T(g), o.segment, out, nullptr)),
        ROW(getContactRay, contactTriangleRay(T(g), o.ray, out, nullptr)),
        ROW(getContactLine, contactTriangleLine(T(g), o.line, out, nullptr)),
        ROW(getContactPoint, contactTrianglePoint(T(g), o.point, out)),
    };
}

std::vector<Row> cylinderRows() {
    // The cylinder leads in each of these routines, so where a record is asked for it is the first
    // output. Its contact rows cover the capsule, sphere, segment, ray, line and point; against
    // triangles, planes and boxes it has overlap rows alone.
    return {
        ROW(isHitCylinder, isHitCylinderCylinder(Y(g), o.cylinder)),
        ROW(isHitTriangle, isHitCylinderTriangle(Y(g), o.triangle)),
        ROW(isHitPlane, isHitCylinderPlane(Y(g), o.plane)),
        ROW(isHitOBB, isHitCylinderOBB(Y(g), o.obb)),
        ROW(isHitAABB, isHitCylinderAABB(Y(g), o.aabb)),
        ROW(isHitCapsule, isHitCylinderCapsule(Y(g), o.capsule)),
        ROW(isHitSphere, isHitCylinderSphere(Y(g), o.sphere)),
        ROW(isHitSegment, isHitCylinderSegment(Y(g), o.segment)),
        ROW(isHitRay, isHitCylinderRay(Y(g), o.ray)),
        ROW(isHitLine, isHitCylinderLine(Y(g), o.line)),
        ROW(isHitPoint, isHitCylinderPoint(Y(g), o.point)),
        ROW(getContactCapsule, contactCylinderCapsule(Y(g), o.capsule, out, nullptr)),
        ROW(getContactSphere, contactCylinderSphere(Y(g), o.sphere, out, nullptr)),
        ROW(getContactSegment, contactCylinderSegment(Y(g), o.segment, out, nullptr)),
        ROW(getContactRay, contactCylinderRay(Y(g), o.ray, out, nullptr)),
        ROW(getContactLine, contactCylinderLine(Y(g), o.line, out, nullptr)),
        // Through a local record that starts apart, copied whole.
        ROW(getContactPoint, [&] {
            // The separation starts at the largest float, as far apart as a record can say.
            // Whatever the routine leaves unwritten comes from this start and not from the
            // caller's marked record, and the comparison would notice the difference.
            JxContact local;
            local.set(pv(0, 0, 0), pv(0, 0, 0), FLT_MAX, 0.0f, 0);
            const bool hit = contactCylinderPoint(Y(g), o.point, &local);
            if (out) *out = local;
            return hit;
        }()),
    };
}

std::vector<Row> lineSweptSphereRows() {
    // A line-swept sphere answers overlaps, contacts and push-outs as a capsule and sweeps as a
    // moving sphere. o.move appears in none of the sweep rows, so a class that passed the caller's
    // motion on would give other bytes; o.moveOther does appear, in the two both-moving rows.
    std::vector<Row> rows = capsuleHitRows();
    const std::vector<Row> sweeps = {
        ROW(sweepTriangle, sweepSphereTriangle(startSphere(C(g)), o.triangle, sweptMotion(C(g)), nullptr, out, nullptr)),
        ROW(sweepPlaneXZ, sweepSpherePlaneXZ(startSphere(C(g)), o.height, sweptMotion(C(g)), nullptr, out, nullptr)),
        ROW(sweepPlane, sweepSpherePlane(startSphere(C(g)), o.plane, sweptMotion(C(g)), nullptr, out, nullptr)),
        ROW(sweepOBB, sweepSphereOBB(startSphere(C(g)), o.obb, sweptMotion(C(g)), nullptr, out, nullptr)),
        ROW(sweepAABB, sweepSphereAABB(startSphere(C(g)), o.aabb, sweptMotion(C(g)), nullptr, out, nullptr)),
        ROW(sweepCapsule, sweepSphereCapsule(startSphere(C(g)), o.capsule, sweptMotion(C(g)), nullptr, out, nullptr)),
        ROW(sweepSphere, sweepSphereSphere(startSphere(C(g)), o.sphere, sweptMotion(C(g)), nullptr, out, nullptr)),
        ROW(sweepBothCapsule, sweepBothSphereCapsule(startSphere(C(g)), o.capsule, sweptMotion(C(g)), o.moveOther, nullptr,
                                                     out, outOther)),
        ROW(sweepBothSphere, sweepBothSphereSphere(startSphere(C(g)), o.sphere, sweptMotion(C(g)), o.moveOther, nullptr,
                                                   out, outOther)),
    };
    rows.insert(rows.end(), sweeps.begin(), sweeps.end());
    return rows;
}

std::vector<Row> rayRows() {
    // As with the segment, contacts give just the parameter along the ray, in whichever output
    // matches the ray's place in the argument list. There are no rows for the overlap or contact
    // with a horizontal plane, although the sweep against one has a row.
    return {
        ROW(isHitCylinder, isHitCylinderRay(o.cylinder, R(g))),
        ROW(isHitTriangle, isHitTriangleRay(o.triangle, R(g))),
        ROW(isHitPlane, isHitRayPlane(R(g), o.plane)),
        ROW(isHitOBB, isHitOBBRay(o.obb, R(g))),
        ROW(isHitAABB, isHitAABBRay(o.aabb, R(g))),
        ROW(isHitCapsule, isHitCapsuleRay(o.capsule, R(g))),
        ROW(isHitSphere, isHitSphereRay(o.sphere, R(g))),
        ROW(isHitSegment, isHitRaySegment(R(g), o.segment, kEps)),
        ROW(isHitRay, isHitRayRay(R(g), o.ray, kEps)),
        ROW(isHitLine, isHitRayLine(R(g), o.line, kEps)),
        ROW(isHitPoint, isHitRayPoint(R(g), o.point, kEps)),
        PARAM_ROW(getContactTriangle, contactTriangleRay(o.triangle, R(g), nullptr, &t)),
        PARAM_ROW(getContactPlane, contactRayPlane(R(g), o.plane, &t, nullptr)),
        PARAM_ROW(getContactOBB, contactOBBRay(o.obb, R(g), nullptr, &t)),
        PARAM_ROW(getContactAABB, contactAABBRay(o.aabb, R(g), nullptr, &t)),
        PARAM_ROW(getContactCapsule, contactCapsuleRay(o.capsule, R(g), nullptr, &t)),
        PARAM_ROW(getContactSphere, contactSphereRay(o.sphere, R(g), nullptr, &t)),
        PARAM_ROW(getContactSegment, distSqRaySegment(R(g), o.segment, &t, nullptr, 0.001f) < kEps),
        PARAM_ROW(getContactRay, distSqRayRay(R(g), o.ray, &t, nullptr, 0.001f) < kEps),
        PARAM_ROW(getContactLine, distSqRayLine(R(g), o.line, &t, nullptr, 0.001f) < kEps),
        PARAM_ROW(getContactPoint, distSqRayPoint(R(g), o.point, &t) < kEps),
        ROW(sweepTriangle, castRayTriangle(R(g), o.triangle, nullptr, out, nullptr)),
        ROW(sweepPlaneXZ, castRayPlaneXZ(R(g), o.height, nullptr, out, nullptr)),
        ROW(sweepPlane, castRayPlane(R(g), o.plane, nullptr, out, nullptr)),
        ROW(sweepOBB, castRayOBB(R(g), o.obb, nullptr, out, nullptr)),
        ROW(sweepAABB, castRayAABB(R(g), o.aabb, nullptr, out, nullptr)),
        ROW(sweepCapsule, castRayCapsule(R(g), o.capsule, nullptr, out, nullptr)),
        ROW(sweepSphere, castRaySphere(R(g), o.sphere, nullptr, out, nullptr)),
    };
}

std::vector<Row> rayYRows() {
    // The vertical ray has overlap rows for the triangle, the plane and the box alone, and no
    // contact or push-out rows, but a full set of seven single sweeps. An overlap added to the
    // class needs a row here, or the test fails as soon as it answers true.
    return {
        ROW(isHitTriangle, isHitRayYTriangle(V(g), o.triangle)),
        ROW(isHitPlane, isHitRayYPlane(V(g), o.plane)),
        // Own test: x and z inside, y on the side the ray looks from.
        ROW(isHitAABB, V(g).x >= o.aabb.min.x && V(g).x <= o.aabb.max.x && V(g).z >= o.aabb.min.z &&
                           V(g).z <= o.aabb.max.z && (V(g).dir >= 0 ? V(g).y <= o.aabb.max.y : V(g).y >= o.aabb.min.y)),
        ROW(sweepTriangle, castRayYTriangle(V(g), o.triangle, nullptr, out, nullptr)),
        ROW(sweepPlaneXZ, castRayYPlaneXZ(V(g), o.height, nullptr, out, nullptr)),
        // Own cast: checked against its numbers in ShapeOwnCasts.
        Row{Op::sweepPlane, nullptr},
        ROW(sweepOBB, castRayYOBB(V(g), o.obb, nullptr, out, nullptr)),
        ROW(sweepAABB, castRayYAABB(V(g), o.aabb, nullptr, out, nullptr)),
        ROW(sweepCapsule, castRayYCapsule(V(g), o.capsule, nullptr, out, nullptr)),
        ROW(sweepSphere, castRayYSphere(V(g), o.sphere, nullptr, out, nullptr)),
    };
}

std::vector<Row> lineRows() {
    // The line has sweep rows for six kinds, the horizontal plane being left out. Its plane
    // operations miss practically just for parallel planes, which is why the maker of the line
    // hands its direction to ShapeRng::others.
    return {
        ROW(isHitCylinder, isHitCylinderLine(o.cylinder, L(g))),
        ROW(isHitTriangle, isHitTriangleLine(o.triangle, L(g))),
        ROW(isHitPlane, isHitLinePlane(L(g), o.plane)),
        ROW(isHitOBB, isHitOBBLine(o.obb, L(g))),
        ROW(isHitAABB, isHitAABBLine(o.aabb, L(g))),
        ROW(isHitCapsule, isHitCapsuleLine(o.capsule, L(g))),
        ROW(isHitSphere, isHitSphereLine(o.sphere, L(g))),
        ROW(isHitSegment, isHitLineSegment(L(g), o.segment, kEps)),
        ROW(isHitRay, isHitLineRay(L(g), o.ray, kEps)),
        ROW(isHitLine, isHitLineLine(L(g), o.line, kEps)),
        ROW(isHitPoint, isHitLinePoint(L(g), o.point, kEps)),
        PARAM_ROW(getContactTriangle, contactTriangleLine(o.triangle, L(g), nullptr, &t)),
        PARAM_ROW(getContactPlane, contactLinePlane(L(g), o.plane, &t, nullptr)),
        PARAM_ROW(getContactOBB, contactOBBLine(o.obb, L(g), nullptr, &t)),
        PARAM_ROW(getContactAABB, contactAABBLine(o.aabb, L(g), nullptr, &t)),
        PARAM_ROW(getContactCapsule, contactCapsuleLine(o.capsule, L(g), nullptr, &t)),
        PARAM_ROW(getContactSphere, contactSphereLine(o.sphere, L(g), nullptr, &t)),
        PARAM_ROW(getContactSegment, distSqSegmentLine(o.segment, L(g), nullptr, &t, 0.001f) < kEps),
        PARAM_ROW(getContactRay, distSqRayLine(o.ray, L(g), nullptr, &t, 0.001f) < kEps),
        PARAM_ROW(getContactLine, distSqLineLine(L(g), o.line, &t, nullptr, 0.001f) < kEps),
        PARAM_ROW(getContactPoint, distSqLinePoint(L(g), o.point, &t) < kEps),
        ROW(sweepTriangle, castLineTriangle(L(g), o.triangle, nullptr, out, nullptr)),
        ROW(sweepPlane, castLinePlane(L(g), o.plane, nullptr, out, nullptr)),
        ROW(sweepOBB, castLineOBB(L(g), o.obb, nullptr, out, nullptr)),
        ROW(sweepAABB, castLineAABB(L(g), o.aabb, nullptr, out, nullptr)),
        ROW(sweepCapsule, castLineCapsule(L(g), o.capsule, nullptr, out, nullptr)),
        ROW(sweepSphere, castLineSphere(L(g), o.sphere, nullptr, out, nullptr)),
    };
}

// One shape of a class with a random record, and a point of it that some others pass through.
struct Made {
    std::unique_ptr<JxGeometry> shape;
    // Handed to ShapeRng::others, which in part of the cases puts a point, a segment, a ray and a
    // line through it. It has to lie on or in the shape, or the thin pairs would seldom meet and
    // the check for at least one hit would fail.
    JxVector3 onShape;
    // Direction for the planes that are parallel to the shape. The zero default means there is
    // none, and the random planes are then used as they come.
    JxVector3 along = {0, 0, 0, 0};
};

struct ClassCase {
    const char* name;
    // Makes a fresh shape from the generator's next numbers. Since the classes share one
    // generator, adding a case or an extra draw shifts the random shapes of the cases after it.
    std::function<Made(ShapeRng&)> make;
    std::function<std::vector<Row>()> rows;
};

template <class Shape>
std::unique_ptr<JxGeometry> own(Shape* s) {
    // Takes over the raw pointer and forgets the derived type, so the shape is later deleted
    // through JxGeometry, which needs a virtual destructor there. The makers go on reading through
    // s after this call, which is fine: ownership moves, but the object stays where it is.
    return std::unique_ptr<JxGeometry>(s);
}

std::vector<ClassCase> classCases() {
    // Fifteen classes, each with its maker and its rows. The last four, the two planes and the two
    // groups of four, return an empty list, which states that none of the 36 operations is wired
    // for them; the test then demands false and an untouched record throughout.
    return {
        {"sphere", [](ShapeRng& r) { auto* s = new JxGeomSphere; s->mSphere = r.sphere();
             return Made{own(s), pv(s->mSphere.x, s->mSphere.y, s->mSphere.z)}; }, sphereRows},
        {"oriented box", [](ShapeRng& r) { auto* s = new JxGeomOBB; s->mOBB = r.obb();
             // Row 3 of the frame is the box's centre, as ShapeRng::obb wrote it, so the chosen
             // point lies well inside the box.
             return Made{own(s), pv(s->mOBB.frame.m[3][0], s->mOBB.frame.m[3][1], s->mOBB.frame.m[3][2])}; }, obbRows},
        {"capsule", [](ShapeRng& r) { auto* s = new JxGeomCapsule; s->mCapsule = r.capsule();
             return Made{own(s), s->mCapsule.p0}; }, capsuleRows},
        {"box", [](ShapeRng& r) { auto* s = new JxGeomAABB; s->mAABB = r.aabb();
             return Made{own(s), vecScale(vecAdd(s->mAABB.min, s->mAABB.max), 0.5f)}; }, aabbRows},
        {"segment", [](ShapeRng& r) { auto* s = new JxGeomLineSegment; s->mLineSegment = r.segment();
             // The midpoint is chosen so that a record through it crosses the inside of the
             // segment and not an end. The difference of the ends goes along as the direction for
             // parallel planes.
             return Made{own(s), vecScale(vecAdd(s->mLineSegment.p0, s->mLineSegment.p1), 0.5f),
                         vecSub(s->mLineSegment.p1, s->mLineSegment.p0)}; }, segmentRows},
        {"triangle", [](ShapeRng& r) { auto* s = new JxGeomTriangle; s->mTriangle = r.triangle();
             const JxTriangle& t = s->mTriangle;
             return Made{own(s), vecScale(vecAdd(vecAdd(t.p0, t.p1), t.p2), 1.0f / 3.0f)}; }, triangleRows},
        {"cylinder", [](ShapeRng& r) { auto* s = new JxGeomCylinder; s->mCylinder = r.capsule();
             return Made{own(s), s->mCylinder.p1}; }, cylinderRows},
        {"line-swept sphere", [](ShapeRng& r) { auto* s = new JxGeomLineSweptSphere; s->mCapsule = r.capsule();
             return Made{own(s), s->mCapsule.p1}; }, lineSweptSphereRows},
        {"ray", [](ShapeRng& r) { auto* s = new JxGeomRay; s->mRay = r.ray();
             // The factor starts at 0 because points behind the origin do not belong to the ray;
             // the line below may use -2 to 2, as it runs both ways.
             return Made{own(s), vecAdd(s->mRay.from, vecScale(s->mRay.dir, r.uniform(0.0f, 2.0f))), s->mRay.dir}; }, rayRows},
        {"vertical ray", [](ShapeRng& r) { auto* s = new JxGeomRayY; s->mRayY = r.rayY();
             // A factor of 0 to 1 times the signed dir keeps the point between the origin and the
             // ray's first dir length, whichever way it looks.
             return Made{own(s), pv(s->mRayY.x, s->mRayY.y + s->mRayY.dir * r.uniform(0.0f, 1.0f), s->mRayY.z)}; },
         rayYRows},
        {"line", [](ShapeRng& r) { auto* s = new JxGeomLine; s->mLine = r.line();
             return Made{own(s), vecAdd(s->mLine.from, vecScale(s->mLine.dir, r.uniform(-2.0f, 2.0f))), s->mLine.dir}; }, lineRows},
        {"plane", [](ShapeRng& r) { auto* s = new JxGeomPlane; s->mPlane = r.plane(); return Made{own(s), pv(0, 0, 0)}; },
         [] { return std::vector<Row>{}; }},
        {"horizontal plane", [](ShapeRng& r) { auto* s = new JxGeomPlaneXZ; s->mHeight = r.uniform(-1, 1);
             // The plane is y + mHeight = 0, so the point on it has the height with its sign
             // turned: for mHeight = 0.5 it is (0, -0.5, 0).
             return Made{own(s), pv(0, -s->mHeight, 0)}; }, [] { return std::vector<Row>{}; }},
        {"four boxes", [](ShapeRng& r) { auto* s = new JxGeomAABB4;
             // The record keeps each coordinate in an array of its own, so box i is spread over
             // the i-th entries of six arrays.
             for (int i = 0; i < 4; ++i) { const JxAABB b = r.aabb(); s->mAABB4.minX[i] = b.min.x; s->mAABB4.minY[i] = b.min.y;
                 s->mAABB4.minZ[i] = b.min.z; s->mAABB4.maxX[i] = b.max.x; s->mAABB4.maxY[i] = b.max.y; s->mAABB4.maxZ[i] = b.max.z; }
             return Made{own(s), pv(0, 0, 0)}; }, [] { return std::vector<Row>{}; }},
        {"four segments", [](ShapeRng& r) { auto* s = new JxGeomLineSegment4;
             for (int i = 0; i < 4; ++i) { const JxLineSegment g = r.segment(); s->mLineSegment4.p0x[i] = g.p0.x;
                 s->mLineSegment4.p0y[i] = g.p0.y; s->mLineSegment4.p0z[i] = g.p0.z; s->mLineSegment4.p1x[i] = g.p1.x;
                 s->mLineSegment4.p1y[i] = g.p1.y; s->mLineSegment4.p1z[i] = g.p1.z; }
             return Made{own(s), pv(0, 0, 0)}; }, [] { return std::vector<Row>{}; }},
    };
}

// Every pair operation of every class against its routine on one random table. Rows without
// an expected call (the own casts) are checked by hand elsewhere; they must still answer.
TEST(ShapePairWiring, EveryOperationGivesItsRoutinesAnswerAndTheRestAnswerFalse) {
    // A fixed seed keeps the table the same from run to run, so a case number in a failure message
    // can be looked up again with the same build.
    ShapeRng rng(0x5eed86u);
    // Large enough for the rare events the checks at the end rely on: about 120 of 300 cases use
    // records through the shape's point, and about 60 get a parallel plane when the shape has a
    // direction.
    constexpr int kCases = 300;
    for (const ClassCase& kind : classCases()) {
        // Kept for the whole pass over the class, because byOp points into this vector; changing
        // its size in between would leave those pointers dangling.
        const std::vector<Row> rows = kind.rows();
        const Row* byOp[kOpCount] = {};
        // Null stays for an operation without a row, and that is how the loop below recognises one
        // that is not wired. With two rows for one operation the later would win silently.
        for (const Row& row : rows) byOp[static_cast<int>(row.op)] = &row;
        int hits[kOpCount] = {};
        int misses[kOpCount] = {};
        for (int i = 0; i < kCases; ++i) {
            Made made = kind.make(rng);
            const Others o = rng.others(made.onShape, made.along);
            for (int k = 0; k < kOpCount; ++k) {
                const Op op = static_cast<Op>(k);
                // Both records start from the same marking, so a write shows as a changed bit
                // pattern, even one that stores zeros over the marked fields. This needs marked()
                // to give the same bytes on each call.
                JxContact got = marked(), other = marked();
                const bool answer = callOp(*made.shape, op, o, &got, &other);
                // The null outputs pass through: the same answer.
                EXPECT_EQ(callOp(*made.shape, op, o, nullptr, nullptr), answer) << kind.name << " " << opName(op);
                const Row* row = byOp[k];
                // These two are the operations that may write the second record. callOp hands b to
                // no others, so the check below has its effect on a both-moving sweep that has no
                // row.
                const bool both = op == Op::sweepBothCapsule || op == Op::sweepBothSphere;
                if (!row || !both) {
                    EXPECT_TRUE(sameBits(other, marked())) << kind.name << " " << opName(op) << " wrote the other record";
                }
                // Without a row there is nothing to compare with, so the demand is the plain one:
                // false, and the marked record still intact. The continue keeps these operations
                // out of the counts of hits and misses.
                if (!row) {
                    EXPECT_FALSE(answer) << kind.name << " " << opName(op) << " is not wired";
                    EXPECT_TRUE(sameBits(got, marked())) << kind.name << " " << opName(op) << " wrote " << describe(got);
                    continue;
                }
                (answer ? hits : misses)[k]++;
                // Own casts leave here after being counted. Their numbers are checked elsewhere,
                // but the counts still demand that they hit and miss at least once.
                if (!row->expected) continue;
                // The direct call starts from the same marked records as the operation did. Fields
                // that a routine leaves alone, for instance on a miss, then match on both sides
                // and do not count as a difference.
                JxContact want = marked(), wantOther = marked();
                const bool expected = row->expected(*made.shape, o, &want, &wantOther);
                // ASSERT and not EXPECT from here on: the first mismatch ends the test function,
                // so one wrong argument order does not print hundreds of lines. It also means that
                // the classes after it are not tested in that run.
                if (both) {
                    ASSERT_TRUE(sameBits(other, wantOther)) << kind.name << " " << opName(op) << " case " << i;
                }
                ASSERT_EQ(answer, expected) << kind.name << " " << opName(op) << " case " << i;
                // Bitwise, so a tolerance that moves a result by one unit in the last place is
                // enough to fail. The direct call runs the same arithmetic, which is why no margin
                // is needed.
                ASSERT_TRUE(sameBits(got, want))
                    << kind.name << " " << opName(op) << " case " << i << "\n got  " << describe(got) << "\n want "
                    << describe(want);
            }
        }
        // The table reaches both answers of every wired operation, so a constant answer shows.
        for (const Row& row : rows) {
            const int k = static_cast<int>(row.op);
            // Without these two counts a row could pass by agreeing on false 300 times. A failure
            // here points at the random table, which no longer brings the two shapes together or
            // apart, more than at the routine.
            EXPECT_GT(hits[k], 0) << kind.name << " " << opName(row.op) << " never hit";
            EXPECT_GT(misses[k], 0) << kind.name << " " << opName(row.op) << " never missed";
        }
    }
}

// [SECTION] The shapes' own tests and casts, by hand

TEST(ShapeOwnTests, SpherePlanesTouchingIncluded) {
    struct Case {
        JxSphere sphere;
        JxPlane plane;  // the horizontal plane's height is -d of the plane y + h = 0 form below
        bool hit;
    };
    // The plane y = 2 both as a plane (0, 1, 0, -2) and as the horizontal plane of height -2.
    const Case cases[] = {
        {{0, 1, 0, 1.0f}, {0, 1, 0, -2}, true},       // touching from below
        {{5, 3, -2, 1.0f}, {0, 1, 0, -2}, true},      // touching from above
        {{0, 1, 0, 0.999f}, {0, 1, 0, -2}, false},    // just short
        {{0, 2, 0, 0.0f}, {0, 1, 0, -2}, true},       // a point on the plane
        {{0, 1.5f, 0, 0.75f}, {0, 1, 0, -2}, true},   // overlapping
        {{0, -4, 0, 1.0f}, {0, 1, 0, -2}, false},     // far below
    };
    // The same numbers serve both operations: the plane (0, 1, 0, d) and the horizontal plane of
    // height d have one equation, y + d = 0. For the first case |1 - 2| = 1 equals the radius and
    // counts as a hit; with radius 0.999 it does not.
    for (const Case& c : cases) {
        JxGeomSphere s;
        s.mSphere = c.sphere;
        EXPECT_EQ(s.isHitPlane(c.plane), c.hit) << c.sphere.y << " r " << c.sphere.r;
        EXPECT_EQ(s.isHitPlaneXZ(c.plane.d), c.hit) << c.sphere.y << " r " << c.sphere.r;
    }
    // A tilted plane: x + y = 0 normalised, centre (1, 1, 0) at distance sqrt(2).
    JxGeomSphere s;
    // The centre's value in the plane is 0.70710678 * (1 + 1), about 1.41421. The two radii,
    // 1.4143 and 1.4141, lie just above and just below it, so using a single component, 0.7071,
    // would turn the second answer into a hit.
    s.mSphere = {1, 1, 0, 1.4143f};
    const float k = 0.70710678f;
    EXPECT_TRUE(s.isHitPlane({k, k, 0, 0}));
    s.mSphere.r = 1.4141f;
    EXPECT_FALSE(s.isHitPlane({k, k, 0, 0}));
}

TEST(ShapeOwnTests, BoxOverlapAndPointBoundsIncluded) {
    JxGeomAABB box;
    // The upper bounds 1, 2 and 3 differ from axis to axis, so a comparison that mixes up two axes
    // gives a wrong answer in the cases below.
    box.mAABB = {pv(-1, -1, -1), pv(1, 2, 3)};
    struct BoxCase {
        JxAABB other;
        bool hit;
    };
    // Each miss is apart on a single axis while the other two overlap or touch, so a comparison
    // left out for that axis would turn it into a hit. The containing box has no corner inside
    // this one, which a test of corners alone would get wrong.
    const BoxCase boxes[] = {
        {{pv(1, 0, 0), pv(2, 1, 1)}, true},            // face to face on x
        {{pv(1.0001f, 0, 0), pv(2, 1, 1)}, false},     // a gap on x
        {{pv(-3, 2, 3), pv(-1, 4, 5)}, true},          // corner to corner
        {{pv(-3, 2.0001f, 3), pv(-1, 4, 5)}, false},   // a gap on y
        {{pv(-5, -5, -5), pv(5, 5, 5)}, true},         // containing
        {{pv(0, 0, 3.5f), pv(0.5f, 0.5f, 4)}, false},  // beyond on z
    };
    for (const BoxCase& c : boxes) EXPECT_EQ(box.isHitAABB(c.other), c.hit) << c.other.min.x << " " << c.other.min.y;
    struct PointCase {
        JxVector3 p;
        bool hit;
    };
    // Two opposite corners and the inside are hits; each miss steps 0.0001 outside one face, at x
    // = 1.0001, y = -1.0001 and z = 3.0001.
    const PointCase points[] = {{pv(1, 2, 3), true},   {pv(-1, -1, -1), true},      {pv(0, 0, 0), true},
                                {pv(1.0001f, 0, 0), false}, {pv(0, -1.0001f, 0), false}, {pv(0, 0, 3.0001f), false}};
    for (const PointCase& c : points) EXPECT_EQ(box.isHitPoint(c.p), c.hit) << c.p.x << " " << c.p.y << " " << c.p.z;
}

// The vertical ray looks down or up from its origin; only the sign of its direction counts.
TEST(ShapeOwnTests, VerticalRayAgainstABox) {
    const JxAABB box{pv(-1, 0, -1), pv(1, 2, 1)};
    struct Case {
        JxRayY ray;
        bool hit;
    };
    // The ray hits when x and z lie within the box and its y has not yet passed the face it would
    // leave by: looking up, y must be at most 2, looking down at least 0. From y = -3 a dir of
    // 0.001 still hits, so dir does not limit the reach.
    const Case cases[] = {
        {{0, 5, 0, -1.0f}, true},     // down from above the top
        {{0, 5, 0, 1.0f}, false},     // up from above
        {{0, -3, 0, 0.001f}, true},   // up from below, a short direction
        {{0, -3, 0, -7.0f}, false},   // down from below
        {{1, 5, -1, -1.0f}, true},    // on the box's edge in x and z
        {{1.001f, 5, 0, -1.0f}, false},
        {{0, 1, 0, 1.0f}, true},      // from inside, either way
        {{0, 1, 0, -1.0f}, true},
    };
    for (const Case& c : cases) {
        JxGeomRayY r;
        r.mRayY = c.ray;
        // The box is wrapped as a shape for the general query below, which must come to the same
        // answer as the direct operation.
        JxGeomAABB b(box);
        EXPECT_EQ(r.isHitAABB(box), c.hit) << c.ray.x << " " << c.ray.y << " dir " << c.ray.dir;
        EXPECT_EQ(r.isHit(b), c.hit) << "through the query";
    }
}

// The cylinder's point contact: a whole record, fourth words cleared, from a record that starts
// apart.
TEST(ShapeOwnTests, CylinderPointContactIsAWholeRecord) {
    JxGeomCylinder cylinder;
    cylinder.mCylinder.p0 = pv(0, 0, 0);
    cylinder.mCylinder.p1 = pv(0, 2, 0);
    cylinder.mCylinder.radius = 1.0f;
    // One point inside, one 2 units outside the side wall, one 3 units above the top and one half
    // a unit below the bottom, so hits and misses, side and ends all pass through the record.
    const JxVector3 points[] = {pv(0.5f, 1, 0), pv(3, 1, 0), pv(0, 5, 0), pv(0.2f, -0.5f, 0.1f)};
    for (const JxVector3& p : points) {
        JxContact out = marked();
        const bool hit = cylinder.getContactPoint(p, &out);
        // A second record for the plain routine. Its separation is the reference for the one the
        // shape returns, and its answer must agree with hit.
        JxContact direct = marked();
        EXPECT_EQ(hit, contactCylinderPoint(cylinder.mCylinder, p, &direct));
        EXPECT_EQ(out.point.w, 0.0f);
        EXPECT_EQ(out.normal.w, 0.0f);
        EXPECT_EQ(out.hit, hit ? 1 : 0);
        // The local record starts at FLT_MAX, about 3.4e38, far above this bound. A separation
        // still that large would mean that the starting value was copied out in place of a result.
        EXPECT_LT(out.separation, 1e30f) << "the routine's record, not the starting one";
        EXPECT_EQ(out.separation, direct.separation);
        EXPECT_EQ(out.travel, 0.0f);
    }
    // The point lies inside, so the answer must be true even though there is no record to copy to.
    EXPECT_TRUE(cylinder.getContactPoint(pv(0.5f, 1, 0), nullptr));
}

// The vertical ray's and the segment's own casts against a plane, from their numbers.
TEST(ShapeOwnCasts, VerticalRayAndSegmentAgainstAPlane) {
    struct Case {
        const char* name;
        // Chooses which of the two casters below is used; the other one is left empty in the
        // table, built all the same and then ignored.
        bool segment;
        JxRayY ray;
        JxLineSegment seg;
        JxPlane plane;
        bool hit;
        JxVector3 point, normal;
        float travel;
    };
    const JxPlane y1{0, 1, 0, -1};  // y = 1
    // The travel of a ray counts in multiples of dir, that of a segment in units of length. The
    // first ray falls 4 units at dir -2 and travels 2, while the tilted segment of length 5
    // crosses at a quarter of its way and travels 1.25. The normal points away from the caster's
    // side, and a start on the plane counts as the positive side, so the ray on the plane gets (0,
    // -1, 0).
    const Case cases[] = {
        {"ray down", false, {1, 5, 2, -2}, {}, y1, true, pv(1, 1, 2), pv(0, -1, 0), 2.0f},
        {"ray up from below", false, {0, -3, 0, 1}, {}, y1, true, pv(0, 1, 0), pv(0, 1, 0), 4.0f},
        {"ray away", false, {0, 5, 0, 2}, {}, y1, false, {}, {}, 0},
        {"ray along a wall", false, {0, 5, 0, -1}, {}, {1, 0, 0, 0}, false, {}, {}, 0},
        {"ray on the plane", false, {3, 1, 0, -1}, {}, y1, true, pv(3, 1, 0), pv(0, -1, 0), 0.0f},
        {"segment up", true, {}, {pv(0, 0, 0), pv(0, 4, 0)}, y1, true, pv(0, 1, 0), pv(0, 1, 0), 1.0f},
        {"segment down", true, {}, {pv(0, 3, 0), pv(0, -1, 0)}, y1, true, pv(0, 1, 0), pv(0, -1, 0), 2.0f},
        {"segment ending on it", true, {}, {pv(0, 0, 0), pv(0, 1, 0)}, y1, true, pv(0, 1, 0), pv(0, 1, 0), 1.0f},
        {"segment short of it", true, {}, {pv(0, 0, 0), pv(0, 0.5f, 0)}, y1, false, {}, {}, 0},
        {"segment behind", true, {}, {pv(0, 2, 0), pv(0, 3, 0)}, y1, false, {}, {}, 0},
        {"segment parallel", true, {}, {pv(0, 1, 0), pv(4, 1, 0)}, y1, false, {}, {}, 0},
        {"segment nearly parallel", true, {}, {pv(0, 1, 0), pv(4, 1.000002f, 0)}, y1, false, {}, {}, 0},
        {"segment tilted", true, {}, {pv(0, 0, 0), pv(3, 4, 0)}, y1, true, pv(0.75f, 1, 0), pv(0, 1, 0), 1.25f},
    };
    for (const Case& c : cases) {
        JxGeomRayY ray;
        ray.mRayY = c.ray;
        JxGeomLineSegment seg;
        seg.mLineSegment = c.seg;
        // The cast on one arm gives the conditional a common base type, so shape refers to one of
        // the two objects directly and the virtual call reaches the right class.
        const JxGeometry& shape = c.segment ? static_cast<const JxGeometry&>(seg) : ray;
        JxContact out = marked();
        // The motion is not used.
        const bool hit = shape.sweepPlane(c.plane, pv(9, 9, 9), &out);
        ASSERT_EQ(hit, c.hit) << c.name;
        EXPECT_EQ(shape.sweepPlane(c.plane, pv(0, 0, 0), nullptr), c.hit) << c.name;
        JxGeomPlane plane;
        plane.mPlane = c.plane;
        JxContact viaQuery = marked();
        // Goes through the general query with the plane as a shape, and with a zero motion. The
        // bitwise comparison further down then checks two things at once: the query reaches the
        // same cast, and the two different motions leave no trace.
        EXPECT_EQ(shape.sweep(plane, pv(0, 0, 0), &viaQuery), c.hit) << c.name;
        if (!c.hit) {
            // A plane cast that misses must not write, so the marks have to survive. The table
            // therefore leaves point, normal and travel empty in these cases, and the checks of
            // the numbers are skipped.
            EXPECT_TRUE(sameBits(out, marked())) << c.name;
            continue;
        }
        EXPECT_TRUE(sameBits(out, viaQuery)) << c.name;
        contact_support::expectVec(out.point, c.point.x, c.point.y, c.point.z, c.name);
        contact_support::expectVec(out.normal, c.normal.x, c.normal.y, c.normal.z, c.name);
        EXPECT_EQ(out.separation, 0.0f) << c.name;
        // A small margin on the travel, as it comes from a division and a root; separation and hit
        // are set as constants and compared exactly.
        EXPECT_NEAR(out.travel, c.travel, 1e-6f) << c.name;
        EXPECT_EQ(out.hit, 1) << c.name;
    }
}

// The line-swept sphere sweeps its sphere from p0 to p1, whatever motion it is given.
TEST(ShapeOwnCasts, LineSweptSphereIgnoresTheGivenMotion) {
    JxGeomLineSweptSphere swept;
    // The sphere of radius 0.5 moves from x = 0 to x = 4. The target of radius 0.5 stands at x =
    // 3, so they touch when the centres are 1 apart, at x = 2: travel 2, touching point x = 2.5.
    swept.mCapsule.p0 = pv(0, 0, 0);
    swept.mCapsule.p1 = pv(4, 0, 0);
    swept.mCapsule.radius = 0.5f;
    JxGeomSphere target;
    target.mSphere = {3, 0, 0, 0.5f};
    // Sideways, backwards and no motion. The spheres start with a gap of 2 between them, so a
    // sweep along any of these three would miss and the ASSERT below would fail.
    for (const JxVector3& move : {pv(0, 10, 0), pv(-4, 0, 0), pv(0, 0, 0)}) {
        JxContact out = marked();
        ASSERT_TRUE(swept.sweep(target, move, &out));
        EXPECT_NEAR(out.travel, 2.0f, 1e-5f);
        contact_support::expectVec(out.point, 2.5f, 0, 0, "touch", 1e-5f);
    }
    // As a capsule it keeps the capsule's tests: it overlaps a sphere between its ends.
    JxGeomSphere between;
    // The sphere's centre is 0.8 from the axis and the radii add up to 0.9, so the capsule
    // overlaps it. The start sphere at p0 alone is more than 2 units away and would not, which
    // tells the capsule's test from the sphere's.
    between.mSphere = {2, 0.8f, 0, 0.4f};
    EXPECT_TRUE(swept.isHit(between));
    // A line-like query's segment parameter lands in the travel.
    JxGeomLineSegment segment;
    // The segment runs down from y = 2 and is 4 long. The expected travel of 1.5 is the distance
    // from its start to the point nearest the ball's centre at y = 0.5, not the 1.25 at which it
    // enters the ball and not a fraction between 0 and 1.
    segment.mLineSegment = {pv(-1, 2, 0), pv(-1, -2, 0)};
    JxGeomSphere ball;
    ball.mSphere = {-1, 0.5f, 0, 0.25f};
    JxContact param = marked();
    EXPECT_TRUE(segment.getContact(ball, &param));
    contact_support::expectVec(param.point, 0, 0, 0, "no point");
    contact_support::expectVec(param.normal, 0, 0, 0, "no normal");
    EXPECT_NEAR(param.travel, 1.5f, 1e-5f);
}

// The line-like shapes' contacts among themselves: a squared distance of exactly the epsilon
// is no touch.
TEST(ShapeOwnTests, LineLikeContactsTouchBelowTheEpsilonOnly) {
    JxGeomLineSegment a;
    a.mLineSegment = {pv(0, 0, 0), pv(2, 0, 0)};
    JxGeomLineSegment b;
    // Crossing a at x = 1, offset along z so that the squared distance is about the epsilon.
    const float gap = std::sqrt(FLT_EPSILON);
    // b passes over a at x = 1 with the gap along z alone. The square of a rounded root may fall
    // on either side of the epsilon, so the test does not assume which.
    b.mLineSegment = {pv(1, -1, gap), pv(1, 1, gap)};
    // The same routine and the same 0.001 as in the segment's row, so dsq is the very number the
    // shape compares, and the expectation follows from it. Equality must come out as no touch,
    // because the comparison is a strict one.
    const float dsq = distSqSegmentSegment(a.mLineSegment, b.mLineSegment, nullptr, nullptr, 0.001f);
    JxContact out = marked();
    EXPECT_EQ(a.getContact(b, &out), dsq < FLT_EPSILON);
    // Without the gap the segments cross at (1, 0, 0), one unit from the start of a, so the travel
    // is 1.
    b.mLineSegment = {pv(1, -1, 0), pv(1, 1, 0)};
    JxContact touching = marked();
    EXPECT_TRUE(a.getContact(b, &touching));
    EXPECT_NEAR(touching.travel, 1.0f, 1e-6f);
    // A gap of 0.01 has the square 0.0001, far above the epsilon of about 0.00000012, so this is a
    // clear miss.
    b.mLineSegment = {pv(1, -1, 0.01f), pv(1, 1, 0.01f)};
    JxContact apart = marked();
    EXPECT_FALSE(a.getContact(b, &apart));
    // A miss still fills in the record of a line-like contact: hit is 0, yet the travel holds the
    // nearest point's parameter. Callers must therefore go by the answer or by hit and not by the
    // travel having changed.
    EXPECT_EQ(apart.hit, 0);
    EXPECT_NEAR(apart.travel, 1.0f, 1e-6f);
}

}  // namespace
