// The push-outs and sweeps of each shape class: which routine answers, in which argument
// order. Sweeps report the distance travelled in the mover's record; the distance output and
// the other shape's record are not asked for. The segment, ray, vertical ray and line cast
// along themselves and take no motion. The line-swept sphere sweeps as the sphere of its
// radius at p0 moving to p1, whatever motion the caller gives.

#include <cfloat>
#include <cmath>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/geometry/plane_cast.h"
#include "engine/collision/geometry/plane_hit.h"
#include "engine/collision/geometry/triangle_hit.h"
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

// The moving sphere of a line-swept sphere and its motion.
JxSphere sweptSphereAtStart(const JxCapsule& c) { return JxSphere{c.p0.x, c.p0.y, c.p0.z, c.radius}; }
// Adding this motion to the start sphere's centre lands on p1: from p0 = (1, 0, 0) to p1 = (4, 0,
// 2) it is (3, 0, 2). Equal ends give a zero motion. The fourth word is set to 0 and not taken
// from the ends.
JxVector3 sweptSphereMotion(const JxCapsule& c) {
    return JxVector3{c.p1.x - c.p0.x, c.p1.y - c.p0.y, c.p1.z - c.p0.z, 0.0f};
}

}  // namespace

// [SECTION] Sphere

// The sphere is the pushed shape against boxes and capsules, the fixed one against a sphere.
bool JxGeomSphere::getPushOutOBB(const JxOBB& other, JxContact* out) const {
    // The routine takes the box first and the sphere second, and its two record slots follow that
    // order. The sphere is this shape, so out goes in the second slot and the box's slot stays
    // null; exchanging the slots would hand the caller the push of the box.
    return pushOutOBBSphere(other, mSphere, nullptr, out);
}
bool JxGeomSphere::getPushOutAABB(const JxAABB& other, JxContact* out) const {
    return pushOutAABBSphere(other, mSphere, nullptr, out);
}
bool JxGeomSphere::getPushOutCapsule(const JxCapsule& other, JxContact* out) const {
    return pushOutCapsuleSphere(other, mSphere, nullptr, out);
}
bool JxGeomSphere::getPushOutSphere(const JxSphere& other, JxContact* out) const {
    // Both arguments have one type, so the compiler would accept them in either order. This sphere
    // stands first, which is why out moves to the first slot here, unlike in the three push-outs
    // above.
    return pushOutSphereSphere(mSphere, other, out, nullptr);
}

bool JxGeomSphere::sweepTriangle(const JxTriangle& other, const JxVector3& move, JxContact* out) const {
    // A sweep routine takes the mover, the target and the motion, then three outputs: the
    // distance, the mover's record and the target's record. That puts out in the middle. A null
    // out is passed on as it is, for callers that want just the yes or no.
    return sweepSphereTriangle(mSphere, other, move, nullptr, out, nullptr);
}
bool JxGeomSphere::sweepPlaneXZ(float height, const JxVector3& move, JxContact* out) const {
    return sweepSpherePlaneXZ(mSphere, height, move, nullptr, out, nullptr);
}
bool JxGeomSphere::sweepPlane(const JxPlane& other, const JxVector3& move, JxContact* out) const {
    return sweepSpherePlane(mSphere, other, move, nullptr, out, nullptr);
}
bool JxGeomSphere::sweepOBB(const JxOBB& other, const JxVector3& move, JxContact* out) const {
    // The sphere leads here although the box leads in the push-out routine: in a sweep the moving
    // shape comes first. Keep the two conventions apart when adding a pair.
    return sweepSphereOBB(mSphere, other, move, nullptr, out, nullptr);
}
bool JxGeomSphere::sweepAABB(const JxAABB& other, const JxVector3& move, JxContact* out) const {
    return sweepSphereAABB(mSphere, other, move, nullptr, out, nullptr);
}
bool JxGeomSphere::sweepCapsule(const JxCapsule& other, const JxVector3& move, JxContact* out) const {
    return sweepSphereCapsule(mSphere, other, move, nullptr, out, nullptr);
}
bool JxGeomSphere::sweepSphere(const JxSphere& other, const JxVector3& move, JxContact* out) const {
    // With two spheres the order alone says which one moves: the first travels along move, the
    // second stands still.
    return sweepSphereSphere(mSphere, other, move, nullptr, out, nullptr);
}

bool JxGeomSphere::sweepBothCapsule(const JxCapsule& other, const JxVector3& moveThis, const JxVector3& moveOther,
                                    JxContact* outThis, JxContact* outOther) const {
    // The motions follow the order of the shapes, moveThis for mSphere and moveOther for the
    // capsule, and so do the records. Both records are wanted here, so the distance is the one
    // output left null.
    return sweepBothSphereCapsule(mSphere, other, moveThis, moveOther, nullptr, outThis, outOther);
}
bool JxGeomSphere::sweepBothSphere(const JxSphere& other, const JxVector3& moveThis, const JxVector3& moveOther,
                                   JxContact* outThis, JxContact* outOther) const {
    return sweepBothSphereSphere(mSphere, other, moveThis, moveOther, nullptr, outThis, outOther);
}

// [SECTION] Oriented box

// TODO(pushOutOBBCapsule)
bool JxGeomOBB::getPushOutCapsule(const JxCapsule&, JxContact*) const { return false; }
bool JxGeomOBB::getPushOutSphere(const JxSphere& other, JxContact* out) const {
    // Counterpart of JxGeomSphere::getPushOutOBB: the same routine and argument order, but the box
    // is now this shape, so the first slot is the one asked for. Both views of the pair come from
    // one computation.
    return pushOutOBBSphere(mOBB, other, out, nullptr);
}

// [SECTION] Capsule

// TODO(pushOutOBBCapsule, pushOutAABBCapsule, pushOutCapsuleCapsule)
bool JxGeomCapsule::getPushOutOBB(const JxOBB&, JxContact*) const { return false; }
bool JxGeomCapsule::getPushOutAABB(const JxAABB&, JxContact*) const { return false; }
bool JxGeomCapsule::getPushOutCapsule(const JxCapsule&, JxContact*) const { return false; }
bool JxGeomCapsule::getPushOutSphere(const JxSphere& other, JxContact* out) const {
    return pushOutCapsuleSphere(mCapsule, other, out, nullptr);
}

// The capsule has sweeps against triangles, boxes, capsules and spheres but none against planes.
// The wiring test expects its two plane sweeps to answer false and to leave the record untouched.
bool JxGeomCapsule::sweepTriangle(const JxTriangle& other, const JxVector3& move, JxContact* out) const {
    return sweepCapsuleTriangle(mCapsule, other, move, nullptr, out, nullptr);
}
bool JxGeomCapsule::sweepOBB(const JxOBB& other, const JxVector3& move, JxContact* out) const {
    return sweepCapsuleOBB(mCapsule, other, move, nullptr, out, nullptr);
}
bool JxGeomCapsule::sweepAABB(const JxAABB& other, const JxVector3& move, JxContact* out) const {
    return sweepCapsuleAABB(mCapsule, other, move, nullptr, out, nullptr);
}
bool JxGeomCapsule::sweepCapsule(const JxCapsule& other, const JxVector3& move, JxContact* out) const {
    return sweepCapsuleCapsule(mCapsule, other, move, nullptr, out, nullptr);
}
bool JxGeomCapsule::sweepSphere(const JxSphere& other, const JxVector3& move, JxContact* out) const {
    return sweepCapsuleSphere(mCapsule, other, move, nullptr, out, nullptr);
}

// TODO(sweepBothCapsuleCapsule, sweepBothCapsuleSphere)
bool JxGeomCapsule::sweepBothCapsule(const JxCapsule&, const JxVector3&, const JxVector3&, JxContact*,
                                     JxContact*) const {
    return false;
}
bool JxGeomCapsule::sweepBothSphere(const JxSphere&, const JxVector3&, const JxVector3&, JxContact*,
                                    JxContact*) const {
    return false;
}

// [SECTION] Axis-aligned box

// TODO(pushOutAABBCapsule)
bool JxGeomAABB::getPushOutCapsule(const JxCapsule&, JxContact*) const { return false; }
bool JxGeomAABB::getPushOutSphere(const JxSphere& other, JxContact* out) const {
    return pushOutAABBSphere(mAABB, other, out, nullptr);
}

// The box sweep's own touch threshold and vertex tolerance.
bool JxGeomAABB::sweepTriangle(const JxTriangle& other, const JxVector3& move, JxContact* out) const {
    // The last two values are part of the result: aabbRows in the wiring test repeats them and
    // compares the records bit by bit, so a change to either has to be made in both places.
    return sweepAABBTriangle(mAABB, other, move, nullptr, out, nullptr, 1e-4f, 0.001f);
}
bool JxGeomAABB::sweepPlaneXZ(float height, const JxVector3& move, JxContact* out) const {
    return sweepAABBPlaneXZ(mAABB, height, move, nullptr, out, nullptr);
}
bool JxGeomAABB::sweepPlane(const JxPlane& other, const JxVector3& move, JxContact* out) const {
    return sweepAABBPlane(mAABB, other, move, nullptr, out, nullptr);
}
bool JxGeomAABB::sweepOBB(const JxOBB& other, const JxVector3& move, JxContact* out) const {
    return sweepAABBOBB(mAABB, other, move, nullptr, out, nullptr);
}
bool JxGeomAABB::sweepAABB(const JxAABB& other, const JxVector3& move, JxContact* out) const {
    return sweepAABBAABB(mAABB, other, move, nullptr, out, nullptr);
}
bool JxGeomAABB::sweepCapsule(const JxCapsule& other, const JxVector3& move, JxContact* out) const {
    return sweepAABBCapsule(mAABB, other, move, nullptr, out, nullptr);
}
bool JxGeomAABB::sweepSphere(const JxSphere& other, const JxVector3& move, JxContact* out) const {
    return sweepAABBSphere(mAABB, other, move, nullptr, out, nullptr);
}

// [SECTION] Segment

bool JxGeomLineSegment::sweepTriangle(const JxTriangle& other, const JxVector3&, JxContact* out) const {
    // The motion parameter is unnamed because the cast runs from p0 to p1 of the segment itself.
    // The outputs keep the order of the sweeps: distance, own record, other's record.
    return castSegmentTriangle(mLineSegment, other, nullptr, out, nullptr);
}
bool JxGeomLineSegment::sweepPlaneXZ(float height, const JxVector3&, JxContact* out) const {
    return castSegmentPlaneXZ(mLineSegment, height, nullptr, out, nullptr);
}
// The crossing of the plane between the ends, both ends included (t in 0..1 of p1 - p0); a
// segment within 1e-5 of parallel never crosses. The normal faces p0's side away.
bool JxGeomLineSegment::sweepPlane(const JxPlane& other, const JxVector3&, JxContact* out) const {
    const JxVector3& p0 = mLineSegment.p0;
    const JxVector3 d{mLineSegment.p1.x - p0.x, mLineSegment.p1.y - p0.y, mLineSegment.p1.z - p0.z, 0.0f};
    // Change of the plane's value from p0 to p1. It grows with the segment's length as well as its
    // slope. For p0 = (0, 0, 0), p1 = (3, 4, 0) and the plane y = 1, stored as (0, 1, 0, -1), den
    // is 4.
    const float den = other.x * d.x + other.y * d.y + other.z * d.z;
    // Guards the division below; a segment of zero length also leaves here. A segment from (0, 1,
    // 0) to (4, 1.000002, 0) against y = 1 has den of about 0.000002, and without this cut its h
    // of 0 would make it a hit at t = 0.
    if (den > -1e-5f && den < 1e-5f) return false;
    // The plane's value at p0, positive on the side its normal points to. It is a true distance
    // just for a unit normal, but t is a ratio of two such values, so the plane's scale cancels
    // there. In the example h is -1 and t is 0.25.
    const float h = other.x * p0.x + other.y * p0.y + other.z * p0.z + other.d;
    const float t = -h / den;
    // A crossing beyond an end is no hit: from y = 0 to y = 0.5 against y = 1, t is 2, and from y
    // = 2 to y = 3 it is -1. Leaving before out is touched keeps the caller's record as it was.
    if (t < 0.0f || t > 1.0f) return false;
    if (out) {
        // For p0 off the plane, the normal is turned to point the way the segment crosses. A p0 on
        // the plane (h = 0) counts as lying on the positive side, so the reversed normal is
        // returned.
        const float s = h >= 0.0f ? -1.0f : 1.0f;
        // t is a fraction of the segment while the record holds a distance, so travel is t times
        // the length: 0.25 of length 5 gives 1.25, at the point (0.75, 1, 0). The root is taken
        // just when there is a hit to record.
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        out->set(JxVector3{p0.x + d.x * t, p0.y + d.y * t, p0.z + d.z * t, 0.0f},
                 JxVector3{other.x * s, other.y * s, other.z * s, 0.0f}, 0.0f, t * length, 1);
    }
    return true;
}
bool JxGeomLineSegment::sweepOBB(const JxOBB& other, const JxVector3&, JxContact* out) const {
    return castSegmentOBB(mLineSegment, other, nullptr, out, nullptr);
}
bool JxGeomLineSegment::sweepAABB(const JxAABB& other, const JxVector3&, JxContact* out) const {
    return castSegmentAABB(mLineSegment, other, nullptr, out, nullptr);
}
bool JxGeomLineSegment::sweepCapsule(const JxCapsule& other, const JxVector3&, JxContact* out) const {
    return castSegmentCapsule(mLineSegment, other, nullptr, out, nullptr);
}
bool JxGeomLineSegment::sweepSphere(const JxSphere& other, const JxVector3&, JxContact* out) const {
    return castSegmentSphere(mLineSegment, other, nullptr, out, nullptr);
}

// [SECTION] Line-swept sphere

bool JxGeomLineSweptSphere::sweepTriangle(const JxTriangle& other, const JxVector3&, JxContact* out) const {
    // The routine of JxGeomSphere::sweepTriangle, fed with the sphere at p0 and the axis as its
    // motion, so travel counts from p0 and the sweep ends at p1.
    return sweepSphereTriangle(sweptSphereAtStart(mCapsule), other, sweptSphereMotion(mCapsule), nullptr, out,
                               nullptr);
}
bool JxGeomLineSweptSphere::sweepPlaneXZ(float height, const JxVector3&, JxContact* out) const {
    return sweepSpherePlaneXZ(sweptSphereAtStart(mCapsule), height, sweptSphereMotion(mCapsule), nullptr, out,
                              nullptr);
}
bool JxGeomLineSweptSphere::sweepPlane(const JxPlane& other, const JxVector3&, JxContact* out) const {
    return sweepSpherePlane(sweptSphereAtStart(mCapsule), other, sweptSphereMotion(mCapsule), nullptr, out,
                            nullptr);
}
bool JxGeomLineSweptSphere::sweepOBB(const JxOBB& other, const JxVector3&, JxContact* out) const {
    return sweepSphereOBB(sweptSphereAtStart(mCapsule), other, sweptSphereMotion(mCapsule), nullptr, out, nullptr);
}
bool JxGeomLineSweptSphere::sweepAABB(const JxAABB& other, const JxVector3&, JxContact* out) const {
    return sweepSphereAABB(sweptSphereAtStart(mCapsule), other, sweptSphereMotion(mCapsule), nullptr, out,
                           nullptr);
}
bool JxGeomLineSweptSphere::sweepCapsule(const JxCapsule& other, const JxVector3&, JxContact* out) const {
    // Both capsules have one type but play different parts: mCapsule is taken apart into a sphere
    // and its path, while other stays a solid capsule that stands still.
    return sweepSphereCapsule(sweptSphereAtStart(mCapsule), other, sweptSphereMotion(mCapsule), nullptr, out,
                              nullptr);
}
bool JxGeomLineSweptSphere::sweepSphere(const JxSphere& other, const JxVector3&, JxContact* out) const {
    return sweepSphereSphere(sweptSphereAtStart(mCapsule), other, sweptSphereMotion(mCapsule), nullptr, out,
                             nullptr);
}

// This shape's motion is unnamed and replaced by p1 - p0, but moveOther is honoured. The caller
// must give moveOther for the same time step that p0 to p1 spans, or the two paths would not match
// in time.
bool JxGeomLineSweptSphere::sweepBothCapsule(const JxCapsule& other, const JxVector3&, const JxVector3& moveOther,
                                             JxContact* outThis, JxContact* outOther) const {
    return sweepBothSphereCapsule(sweptSphereAtStart(mCapsule), other, sweptSphereMotion(mCapsule), moveOther,
                                  nullptr, outThis, outOther);
}
bool JxGeomLineSweptSphere::sweepBothSphere(const JxSphere& other, const JxVector3&, const JxVector3& moveOther,
                                            JxContact* outThis, JxContact* outOther) const {
    return sweepBothSphereSphere(sweptSphereAtStart(mCapsule), other, sweptSphereMotion(mCapsule), moveOther,
                                 nullptr, outThis, outOther);
}

// [SECTION] Ray

bool JxGeomRay::sweepTriangle(const JxTriangle& other, const JxVector3&, JxContact* out) const {
    return castRayTriangle(mRay, other, nullptr, out, nullptr);
}
bool JxGeomRay::sweepPlaneXZ(float height, const JxVector3&, JxContact* out) const {
    return castRayPlaneXZ(mRay, height, nullptr, out, nullptr);
}
bool JxGeomRay::sweepPlane(const JxPlane& other, const JxVector3&, JxContact* out) const {
    // The ray brings its own start and direction, so the call has no place for the caller's
    // motion; out is still the middle output.
    return castRayPlane(mRay, other, nullptr, out, nullptr);
}
bool JxGeomRay::sweepOBB(const JxOBB& other, const JxVector3&, JxContact* out) const {
    return castRayOBB(mRay, other, nullptr, out, nullptr);
}
bool JxGeomRay::sweepAABB(const JxAABB& other, const JxVector3&, JxContact* out) const {
    return castRayAABB(mRay, other, nullptr, out, nullptr);
}
bool JxGeomRay::sweepCapsule(const JxCapsule& other, const JxVector3&, JxContact* out) const {
    return castRayCapsule(mRay, other, nullptr, out, nullptr);
}
bool JxGeomRay::sweepSphere(const JxSphere& other, const JxVector3&, JxContact* out) const {
    return castRaySphere(mRay, other, nullptr, out, nullptr);
}

// [SECTION] Vertical ray

bool JxGeomRayY::sweepTriangle(const JxTriangle& other, const JxVector3&, JxContact* out) const {
    return castRayYTriangle(mRayY, other, nullptr, out, nullptr);
}
bool JxGeomRayY::sweepPlaneXZ(float height, const JxVector3&, JxContact* out) const {
    return castRayYPlaneXZ(mRayY, height, nullptr, out, nullptr);
}
// The plane crossing at or ahead of the origin; the normal faces the origin's side away.
bool JxGeomRayY::sweepPlane(const JxPlane& other, const JxVector3&, JxContact* out) const {
    // The travel here counts in multiples of the ray's dir and not in units of length: from y = 5
    // with dir -2, the plane y = 1 lies 4 units away and travel is 2.
    return castRayYPlane(mRayY, other, nullptr, out, nullptr);
}
bool JxGeomRayY::sweepOBB(const JxOBB& other, const JxVector3&, JxContact* out) const {
    return castRayYOBB(mRayY, other, nullptr, out, nullptr);
}
bool JxGeomRayY::sweepAABB(const JxAABB& other, const JxVector3&, JxContact* out) const {
    return castRayYAABB(mRayY, other, nullptr, out, nullptr);
}
bool JxGeomRayY::sweepCapsule(const JxCapsule& other, const JxVector3&, JxContact* out) const {
    return castRayYCapsule(mRayY, other, nullptr, out, nullptr);
}
bool JxGeomRayY::sweepSphere(const JxSphere& other, const JxVector3&, JxContact* out) const {
    return castRayYSphere(mRayY, other, nullptr, out, nullptr);
}

// [SECTION] Line

bool JxGeomLine::sweepTriangle(const JxTriangle& other, const JxVector3&, JxContact* out) const {
    // The line has no sweepPlaneXZ of its own, and the wiring test expects that operation to
    // answer false on a line. A horizontal plane given as a JxPlane goes through sweepPlane.
    return castLineTriangle(mLine, other, nullptr, out, nullptr);
}
bool JxGeomLine::sweepPlane(const JxPlane& other, const JxVector3&, JxContact* out) const {
    return castLinePlane(mLine, other, nullptr, out, nullptr);
}
bool JxGeomLine::sweepOBB(const JxOBB& other, const JxVector3&, JxContact* out) const {
    return castLineOBB(mLine, other, nullptr, out, nullptr);
}
bool JxGeomLine::sweepAABB(const JxAABB& other, const JxVector3&, JxContact* out) const {
    return castLineAABB(mLine, other, nullptr, out, nullptr);
}
bool JxGeomLine::sweepCapsule(const JxCapsule& other, const JxVector3&, JxContact* out) const {
    return castLineCapsule(mLine, other, nullptr, out, nullptr);
}
bool JxGeomLine::sweepSphere(const JxSphere& other, const JxVector3&, JxContact* out) const {
    return castLineSphere(mLine, other, nullptr, out, nullptr);
}
