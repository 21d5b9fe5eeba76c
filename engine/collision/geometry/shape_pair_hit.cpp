// The overlap tests and contacts of each shape class: which pair routine answers, in which
// argument order. A routine that takes the other shape first is called with the records
// swapped; the shape's `out` always goes to the position of this shape and the other
// shape's record output is null.
//
// The segment, ray and line answer their contacts with a value along themselves: the pair
// routine's parameter output for the line-like shape lands in the record's travel, point and
// normal are zero, separation 0 and hit the result.

#include <cfloat>
#include <cmath>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/box_hit.h"
#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/cylinder_contacts.h"
#include "engine/collision/geometry/cylinder_hit.h"
#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/geometry/obb_contacts.h"
#include "engine/collision/geometry/overlap_hit.h"
#include "engine/collision/geometry/plane_cast.h"
#include "engine/collision/geometry/plane_contacts.h"
#include "engine/collision/geometry/plane_hit.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/geometry/triangle_box_contacts.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/geometry/triangle_hit.h"
#include "engine/collision/geometry/triangle_line_contacts.h"

namespace {

// Squared distances below this count as touching for the line-like shapes.
constexpr float kLineLikeTouch = FLT_EPSILON;
// Parallel tolerance of the line-like shapes' distance kernels.
constexpr float kLineLikeParallel = 0.001f;

// The record of a line-like shape: only the parameter along it, in the travel. (Callers run
// the pair routine first: argument evaluation order would not wait for it to write t.)
bool lineLikeRecord(bool hit, float t, JxContact* out) {
    // The null test lets a caller ask for the bool alone. With a record given, it is filled on a
    // miss too, replacing whatever it held: a miss with t 0.4 leaves separation 0, travel 0.4 and
    // hit 0. Separation therefore cannot tell a miss from a touch here; only the hit field or the
    // returned bool can. The value t is stored as the pair routine gave it, with no scaling to a
    // world length.
    if (out) out->set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, 0.0f, t, hit ? 1 : 0);
    // Handing the result back unchanged lets each caller end with one return that both fills the
    // record and answers the test.
    return hit;
}

}  // namespace

// [SECTION] Sphere

bool JxGeomSphere::isHitCylinder(const JxCylinder& other) const { return isHitCylinderSphere(other, mSphere); }
// Triangle routines take the triangle first, so the sphere goes second. The triangle class calls
// the same routine with its own triangle in front, which keeps both directions of the query in
// agreement.
bool JxGeomSphere::isHitTriangle(const JxTriangle& other) const { return isHitTriangleSphere(other, mSphere); }
// The height is added, so it acts as the d term of a plane whose normal is +Y, and the plane lies
// at y = -height. With height -2, a sphere at y 2.5 and radius 1 gives |2.5 - 2| = 0.5, a hit; at
// y 3.5 it gives 1.5, a miss. Touching exactly counts as a hit.
bool JxGeomSphere::isHitPlaneXZ(float height) const { return std::fabs(mSphere.y + height) <= mSphere.r; }
bool JxGeomSphere::isHitPlane(const JxPlane& other) const {
    // This is the signed distance from the centre to the plane, which is a true length only when
    // (x, y, z) has unit length. Plane (0, 1, 0, -2) and a centre at y 2.5 give 0.5; the same
    // plane written as (0, 2, 0, -4) would give 1.0 and be compared with the same radius. The
    // absolute value makes the test two-sided: a sphere wholly behind the plane misses, just as
    // one wholly in front does.
    return std::fabs(other.x * mSphere.x + other.y * mSphere.y + other.z * mSphere.z + other.d) <= mSphere.r;
}
// The sphere leads here, while the oriented box asks the same question through isHitOBBSphere.
// They are two entry points, so a change to the call on one side does not carry over to the other.
bool JxGeomSphere::isHitOBB(const JxOBB& other) const { return isHitSphereOBB(mSphere, other); }
// The box leads in this overlap test but follows the sphere in contactSphereAABB below. The order
// has to be checked for each routine and cannot be carried over from the overlap test to the
// contact.
bool JxGeomSphere::isHitAABB(const JxAABB& other) const { return isHitAABBSphere(other, mSphere); }
bool JxGeomSphere::isHitCapsule(const JxCapsule& other) const { return isHitCapsuleSphere(other, mSphere); }
bool JxGeomSphere::isHitSphere(const JxSphere& other) const { return isHitSphereSphere(mSphere, other); }
bool JxGeomSphere::isHitSegment(const JxLineSegment& other) const { return isHitSphereSegment(mSphere, other); }
bool JxGeomSphere::isHitRay(const JxRay& other) const { return isHitSphereRay(mSphere, other); }
bool JxGeomSphere::isHitLine(const JxLine& other) const { return isHitSphereLine(mSphere, other); }
bool JxGeomSphere::isHitPoint(const JxVector3& point) const { return isHitSpherePoint(mSphere, point); }

bool JxGeomSphere::getContactTriangle(const JxTriangle& other, JxContact* out) const {
    // The output slots follow the shape arguments: the triangle is first, so the first slot is its
    // own and stays null, and the sphere's record goes last. Swapping the two would still compile
    // but would hand back the triangle's side of the contact.
    return contactTriangleSphere(other, mSphere, nullptr, out);
}
bool JxGeomSphere::getContactPlaneXZ(float height, JxContact* out) const {
    // The sphere leads, so its record takes the first slot. The height is forwarded untouched,
    // with no conversion to a JxPlane on the way.
    return contactSpherePlaneXZ(mSphere, height, out, nullptr);
}
bool JxGeomSphere::getContactPlane(const JxPlane& other, JxContact* out) const {
    return contactSpherePlane(mSphere, other, out, nullptr);
}
bool JxGeomSphere::getContactOBB(const JxOBB& other, JxContact* out) const {
    // This is the routine the oriented box uses for its sphere contact, with the null and the
    // record exchanged. A change to the routine therefore shows up in the answers of both classes.
    return contactOBBSphere(other, mSphere, nullptr, out);
}
bool JxGeomSphere::getContactAABB(const JxAABB& other, JxContact* out) const {
    return contactSphereAABB(mSphere, other, out, nullptr);
}
bool JxGeomSphere::getContactCapsule(const JxCapsule& other, JxContact* out) const {
    return contactCapsuleSphere(other, mSphere, nullptr, out);
}
bool JxGeomSphere::getContactSphere(const JxSphere& other, JxContact* out) const {
    return contactSphereSphere(mSphere, other, out, nullptr);
}
bool JxGeomSphere::getContactSegment(const JxLineSegment& other, JxContact* out) const {
    // The null in the last slot is not a record, unlike in the calls above. For a segment, ray or
    // line that slot takes a float, the parameter along it, as the segment's own getContactSphere
    // shows by passing &t there. A sphere has no use for it, so it is dropped.
    return contactSphereSegment(mSphere, other, out, nullptr);
}
bool JxGeomSphere::getContactRay(const JxRay& other, JxContact* out) const {
    return contactSphereRay(mSphere, other, out, nullptr);
}
bool JxGeomSphere::getContactLine(const JxLine& other, JxContact* out) const {
    return contactSphereLine(mSphere, other, out, nullptr);
}
bool JxGeomSphere::getContactPoint(const JxVector3& point, JxContact* out) const {
    // A point gets no output of its own, so there is one slot and no null to place. The other
    // point contacts in these classes follow the same form.
    return contactSpherePoint(mSphere, point, out);
}

// [SECTION] Oriented box

bool JxGeomOBB::isHitCylinder(const JxCylinder& other) const { return isHitCylinderOBB(other, mOBB); }
// The oriented box is second for cylinders and triangles and first for the rest of its overlap
// tests. Those two shapes lead their pair routines whichever class asks.
bool JxGeomOBB::isHitTriangle(const JxTriangle& other) const { return isHitTriangleOBB(other, mOBB); }
bool JxGeomOBB::isHitPlane(const JxPlane& other) const { return isHitOBBPlane(mOBB, other); }
bool JxGeomOBB::isHitOBB(const JxOBB& other) const { return isHitOBBOBB(mOBB, other); }
// The two box kinds have one overlap routine for each direction: the axis-aligned class calls
// isHitAABBOBB. The contacts differ in this, as both classes go through contactAABBOBB.
bool JxGeomOBB::isHitAABB(const JxAABB& other) const { return isHitOBBAABB(mOBB, other); }
bool JxGeomOBB::isHitCapsule(const JxCapsule& other) const { return isHitOBBCapsule(mOBB, other); }
bool JxGeomOBB::isHitSphere(const JxSphere& other) const { return isHitOBBSphere(mOBB, other); }
bool JxGeomOBB::isHitSegment(const JxLineSegment& other) const { return isHitOBBSegment(mOBB, other); }
bool JxGeomOBB::isHitRay(const JxRay& other) const { return isHitOBBRay(mOBB, other); }
bool JxGeomOBB::isHitLine(const JxLine& other) const { return isHitOBBLine(mOBB, other); }
bool JxGeomOBB::isHitPoint(const JxVector3& point) const { return isHitOBBPoint(mOBB, point); }

bool JxGeomOBB::getContactTriangle(const JxTriangle& other, JxContact* out) const {
    return contactTriangleOBB(other, mOBB, nullptr, out);
}
bool JxGeomOBB::getContactPlaneXZ(float height, JxContact* out) const {
    return contactOBBPlaneXZ(mOBB, height, out, nullptr);
}
bool JxGeomOBB::getContactPlane(const JxPlane& other, JxContact* out) const {
    return contactOBBPlane(mOBB, other, out, nullptr);
}
bool JxGeomOBB::getContactOBB(const JxOBB& other, JxContact* out) const {
    return contactOBBOBB(mOBB, other, out, nullptr);
}
bool JxGeomOBB::getContactAABB(const JxAABB& other, JxContact* out) const {
    // The axis-aligned box leads in this routine, so the oriented box's record goes in the second
    // slot. The overlap test for the same pair puts the oriented box first, so its argument order
    // is no guide here.
    return contactAABBOBB(other, mOBB, nullptr, out);
}
bool JxGeomOBB::getContactCapsule(const JxCapsule& other, JxContact* out) const {
    // The capsule class calls this same routine with the outputs exchanged. Each class thus
    // receives its own side of one shared computation.
    return contactOBBCapsule(mOBB, other, out, nullptr);
}
bool JxGeomOBB::getContactSphere(const JxSphere& other, JxContact* out) const {
    return contactOBBSphere(mOBB, other, out, nullptr);
}
bool JxGeomOBB::getContactSegment(const JxLineSegment& other, JxContact* out) const {
    // The unused last slot would receive the segment's parameter. JxGeomLineSegment::getContactOBB
    // makes the mirrored call, with null for the box record and &t in this place.
    return contactOBBSegment(mOBB, other, out, nullptr);
}
bool JxGeomOBB::getContactRay(const JxRay& other, JxContact* out) const {
    return contactOBBRay(mOBB, other, out, nullptr);
}
bool JxGeomOBB::getContactLine(const JxLine& other, JxContact* out) const {
    return contactOBBLine(mOBB, other, out, nullptr);
}
bool JxGeomOBB::getContactPoint(const JxVector3& point, JxContact* out) const {
    return contactOBBPoint(mOBB, point, out);
}

// [SECTION] Capsule (and the line-swept sphere, which keeps these)

bool JxGeomCapsule::isHitCylinder(const JxCylinder& other) const { return isHitCylinderCapsule(other, mCapsule); }
bool JxGeomCapsule::isHitTriangle(const JxTriangle& other) const { return isHitTriangleCapsule(other, mCapsule); }
bool JxGeomCapsule::isHitPlane(const JxPlane& other) const { return isHitCapsulePlane(mCapsule, other); }
// The capsule leads for either kind of box in the overlap tests, yet follows the box in both box
// contacts below. The output slots there are reversed to match.
bool JxGeomCapsule::isHitOBB(const JxOBB& other) const { return isHitCapsuleOBB(mCapsule, other); }
bool JxGeomCapsule::isHitAABB(const JxAABB& other) const { return isHitCapsuleAABB(mCapsule, other); }
bool JxGeomCapsule::isHitCapsule(const JxCapsule& other) const { return isHitCapsuleCapsule(mCapsule, other); }
bool JxGeomCapsule::isHitSphere(const JxSphere& other) const { return isHitCapsuleSphere(mCapsule, other); }
bool JxGeomCapsule::isHitSegment(const JxLineSegment& other) const { return isHitCapsuleSegment(mCapsule, other); }
bool JxGeomCapsule::isHitRay(const JxRay& other) const { return isHitCapsuleRay(mCapsule, other); }
bool JxGeomCapsule::isHitLine(const JxLine& other) const { return isHitCapsuleLine(mCapsule, other); }
bool JxGeomCapsule::isHitPoint(const JxVector3& point) const { return isHitCapsulePoint(mCapsule, point); }

bool JxGeomCapsule::getContactTriangle(const JxTriangle& other, JxContact* out) const {
    return contactTriangleCapsule(other, mCapsule, nullptr, out);
}
bool JxGeomCapsule::getContactPlane(const JxPlane& other, JxContact* out) const {
    return contactCapsulePlane(mCapsule, other, out, nullptr);
}
bool JxGeomCapsule::getContactOBB(const JxOBB& other, JxContact* out) const {
    // The box is the first shape, so the capsule's record is the second output. The capsule also
    // comes second against a triangle and an axis-aligned box; against planes, spheres, points and
    // line-like shapes it leads and its record comes first.
    return contactOBBCapsule(other, mCapsule, nullptr, out);
}
bool JxGeomCapsule::getContactAABB(const JxAABB& other, JxContact* out) const {
    return contactAABBCapsule(other, mCapsule, nullptr, out);
}
bool JxGeomCapsule::getContactCapsule(const JxCapsule& other, JxContact* out) const {
    // Both arguments have the same type, so the order alone decides whose side of the contact is
    // reported. This capsule must stay first for the record in the first slot to be its own.
    return contactCapsuleCapsule(mCapsule, other, out, nullptr);
}
bool JxGeomCapsule::getContactSphere(const JxSphere& other, JxContact* out) const {
    // The sphere class reaches this routine as well, asking for the second record instead of the
    // first.
    return contactCapsuleSphere(mCapsule, other, out, nullptr);
}
bool JxGeomCapsule::getContactSegment(const JxLineSegment& other, JxContact* out) const {
    return contactCapsuleSegment(mCapsule, other, out, nullptr);
}
bool JxGeomCapsule::getContactRay(const JxRay& other, JxContact* out) const {
    return contactCapsuleRay(mCapsule, other, out, nullptr);
}
bool JxGeomCapsule::getContactLine(const JxLine& other, JxContact* out) const {
    return contactCapsuleLine(mCapsule, other, out, nullptr);
}
bool JxGeomCapsule::getContactPoint(const JxVector3& point, JxContact* out) const {
    return contactCapsulePoint(mCapsule, point, out);
}

// [SECTION] Axis-aligned box

bool JxGeomAABB::isHitCylinder(const JxCylinder& other) const { return isHitCylinderAABB(other, mAABB); }
bool JxGeomAABB::isHitTriangle(const JxTriangle& other) const { return isHitTriangleAABB(other, mAABB); }
bool JxGeomAABB::isHitPlane(const JxPlane& other) const { return isHitAABBPlane(mAABB, other); }
bool JxGeomAABB::isHitOBB(const JxOBB& other) const { return isHitAABBOBB(mAABB, other); }
// Bounds included on every axis.
bool JxGeomAABB::isHitAABB(const JxAABB& other) const {
    // Two boxes overlap when their ranges overlap on x, y and z alike, so one gap is enough for a
    // miss. With x ranges 0 to 1 and 1 to 2, the checks are 0 <= 2 and 1 <= 1, and the shared face
    // counts as a hit. Both boxes need min no greater than max, as nothing here sorts them: an
    // inverted 3 to 1 still passes against 0 to 5. The test is done in place, so a change to
    // contactAABBAABB does not alter it.
    return mAABB.min.x <= other.max.x && other.min.x <= mAABB.max.x && mAABB.min.y <= other.max.y &&
           other.min.y <= mAABB.max.y && mAABB.min.z <= other.max.z && other.min.z <= mAABB.max.z;
}
bool JxGeomAABB::isHitCapsule(const JxCapsule& other) const { return isHitCapsuleAABB(other, mAABB); }
bool JxGeomAABB::isHitSphere(const JxSphere& other) const { return isHitAABBSphere(mAABB, other); }
bool JxGeomAABB::isHitSegment(const JxLineSegment& other) const { return isHitAABBSegment(mAABB, other); }
bool JxGeomAABB::isHitRay(const JxRay& other) const { return isHitAABBRay(mAABB, other); }
bool JxGeomAABB::isHitLine(const JxLine& other) const { return isHitAABBLine(mAABB, other); }
bool JxGeomAABB::isHitPoint(const JxVector3& point) const {
    // Points on a face, edge or corner are inside, so a box flattened to zero thickness still
    // contains the points of its own plane. A NaN coordinate fails its comparison and gives a
    // miss.
    return mAABB.min.x <= point.x && point.x <= mAABB.max.x && mAABB.min.y <= point.y && point.y <= mAABB.max.y &&
           mAABB.min.z <= point.z && point.z <= mAABB.max.z;
}

bool JxGeomAABB::getContactTriangle(const JxTriangle& other, JxContact* out) const {
    return contactTriangleAABB(other, mAABB, nullptr, out);
}
bool JxGeomAABB::getContactPlaneXZ(float height, JxContact* out) const {
    return contactAABBPlaneXZ(mAABB, height, out, nullptr);
}
bool JxGeomAABB::getContactPlane(const JxPlane& other, JxContact* out) const {
    // The final flag is fixed at false by this wrapper. Callers of the shape cannot choose it, so
    // changing it here changes the answer for all of them.
    return contactAABBPlane(mAABB, other, out, nullptr, false);
}
bool JxGeomAABB::getContactOBB(const JxOBB& other, JxContact* out) const {
    return contactAABBOBB(mAABB, other, out, nullptr);
}
bool JxGeomAABB::getContactAABB(const JxAABB& other, JxContact* out) const {
    // As with the plane contact, the trailing flags are settled here and not by the caller. The
    // box of this shape goes first so that the first output slot is its own.
    return contactAABBAABB(mAABB, other, out, nullptr, true, true);
}
bool JxGeomAABB::getContactCapsule(const JxCapsule& other, JxContact* out) const {
    return contactAABBCapsule(mAABB, other, out, nullptr);
}
bool JxGeomAABB::getContactSphere(const JxSphere& other, JxContact* out) const {
    // The sphere leads, which leaves the box record in the second slot. It is the only contact of
    // this class besides the triangle's in which the box is not the first shape.
    return contactSphereAABB(other, mAABB, nullptr, out);
}
bool JxGeomAABB::getContactSegment(const JxLineSegment& other, JxContact* out) const {
    return contactAABBSegment(mAABB, other, out, nullptr);
}
bool JxGeomAABB::getContactRay(const JxRay& other, JxContact* out) const {
    return contactAABBRay(mAABB, other, out, nullptr);
}
bool JxGeomAABB::getContactLine(const JxLine& other, JxContact* out) const {
    return contactAABBLine(mAABB, other, out, nullptr);
}
bool JxGeomAABB::getContactPoint(const JxVector3& point, JxContact* out) const {
    return contactAABBPoint(mAABB, point, out);
}

// [SECTION] Segment

bool JxGeomLineSegment::isHitCylinder(const JxCylinder& other) const {
    return isHitCylinderSegment(other, mLineSegment);
}
bool JxGeomLineSegment::isHitTriangle(const JxTriangle& other) const {
    // The triangle class makes the identical call with the roles of member and argument exchanged,
    // so both directions give the same answer for the same pair.
    return isHitTriangleSegment(other, mLineSegment);
}
bool JxGeomLineSegment::isHitPlane(const JxPlane& other) const { return isHitSegmentPlane(mLineSegment, other); }
bool JxGeomLineSegment::isHitOBB(const JxOBB& other) const { return isHitOBBSegment(other, mLineSegment); }
bool JxGeomLineSegment::isHitAABB(const JxAABB& other) const { return isHitAABBSegment(other, mLineSegment); }
bool JxGeomLineSegment::isHitCapsule(const JxCapsule& other) const {
    return isHitCapsuleSegment(other, mLineSegment);
}
bool JxGeomLineSegment::isHitSphere(const JxSphere& other) const { return isHitSphereSegment(other, mLineSegment); }
bool JxGeomLineSegment::isHitSegment(const JxLineSegment& other) const {
    // The last argument is a limit on squared distance, not on distance. A replacement given in
    // world units would have to be squared first.
    return isHitSegmentSegment(mLineSegment, other, kLineLikeTouch);
}
// No limit is passed here, while the segment, line and point tests around it receive
// kLineLikeTouch. Changing that constant therefore changes those tests and getContactRay below,
// but not this one.
bool JxGeomLineSegment::isHitRay(const JxRay& other) const { return isHitSegmentRay(mLineSegment, other); }
bool JxGeomLineSegment::isHitLine(const JxLine& other) const {
    return isHitSegmentLine(mLineSegment, other, kLineLikeTouch);
}
bool JxGeomLineSegment::isHitPoint(const JxVector3& point) const {
    return isHitSegmentPoint(mLineSegment, point, kLineLikeTouch);
}

bool JxGeomLineSegment::getContactTriangle(const JxTriangle& other, JxContact* out) const {
    float t = 0.0f;
    // The call has to finish before the record is built, hence the named bool; nesting it inside
    // lineLikeRecord's arguments could read t too early. Starting t at 0 gives the record a
    // defined travel even if a routine returns without writing it.
    const bool hit = contactTriangleSegment(other, mLineSegment, nullptr, &t);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomLineSegment::getContactPlaneXZ(float height, JxContact* out) const {
    float t = 0.0f;
    // The segment leads here, so &t sits in the first output slot, not in the last as with the
    // triangle. Both outputs are addressed by position alone, so the pair order must be checked
    // before a call is copied to another shape.
    const bool hit = contactSegmentPlaneXZ(mLineSegment, height, &t, nullptr);
    return lineLikeRecord(hit, t, out);
}
// The crossing answer: a segment that crosses the plane touches it at the crossing.
bool JxGeomLineSegment::getContactPlane(const JxPlane& other, JxContact* out) const {
    float t = 0.0f;
    float s0 = 0.0f;
    float s1 = 0.0f;
    // The routine needs places for s0 and s1, but neither is read afterwards, so they never reach
    // the record. The null stands for the plane's side, and t is the one value kept.
    const bool hit = contactPlaneSegment(other, mLineSegment, &s0, &s1, nullptr, &t, true);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomLineSegment::getContactOBB(const JxOBB& other, JxContact* out) const {
    float t = 0.0f;
    // The box's record is declined with null and only the segment's parameter is taken. The
    // caller's record never reaches the pair routine, so no point or normal from it can show up
    // there.
    const bool hit = contactOBBSegment(other, mLineSegment, nullptr, &t);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomLineSegment::getContactAABB(const JxAABB& other, JxContact* out) const {
    float t = 0.0f;
    const bool hit = contactAABBSegment(other, mLineSegment, nullptr, &t);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomLineSegment::getContactCapsule(const JxCapsule& other, JxContact* out) const {
    float t = 0.0f;
    const bool hit = contactCapsuleSegment(other, mLineSegment, nullptr, &t);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomLineSegment::getContactSphere(const JxSphere& other, JxContact* out) const {
    float t = 0.0f;
    const bool hit = contactSphereSegment(other, mLineSegment, nullptr, &t);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomLineSegment::getContactSegment(const JxLineSegment& other, JxContact* out) const {
    float t = 0.0f;
    // The kernel returns the squared distance between the closest points and writes this segment's
    // parameter to t; the null declines the other segment's parameter. Here the hit is decided by
    // the comparison below and not by the routine itself.
    const float d = distSqSegmentSegment(mLineSegment, other, &t, nullptr, kLineLikeParallel);
    // FLT_EPSILON is about 1.19e-7, so the limit in plain distance is about 0.000345. A gap of
    // 0.0003 squares to 9e-8 and touches; a gap of 0.0004 squares to 1.6e-7 and misses. The
    // comparison is strict, so a value equal to the limit is a miss, and t is recorded in either
    // case.
    return lineLikeRecord(d < kLineLikeTouch, t, out);
}
bool JxGeomLineSegment::getContactRay(const JxRay& other, JxContact* out) const {
    float t = 0.0f;
    // This kernel takes the ray first, which puts the segment's parameter in the second output.
    // Both outputs are floats, so exchanging &t and the null would compile and silently record the
    // position along the ray instead.
    const float d = distSqRaySegment(other, mLineSegment, nullptr, &t, kLineLikeParallel);
    return lineLikeRecord(d < kLineLikeTouch, t, out);
}
bool JxGeomLineSegment::getContactLine(const JxLine& other, JxContact* out) const {
    float t = 0.0f;
    // Here the segment leads again and &t moves back to the first output. The line class calls the
    // same kernel with the outputs exchanged, so the two classes measure the same squared
    // distance.
    const float d = distSqSegmentLine(mLineSegment, other, &t, nullptr, kLineLikeParallel);
    return lineLikeRecord(d < kLineLikeTouch, t, out);
}
bool JxGeomLineSegment::getContactPoint(const JxVector3& point, JxContact* out) const {
    float t = 0.0f;
    // A point has no direction, so there is no parallel case and no tolerance for one. The touch
    // limit applies to the result as it does for the other distance kernels.
    const float d = distSqSegmentPoint(mLineSegment, point, &t);
    return lineLikeRecord(d < kLineLikeTouch, t, out);
}

// [SECTION] Triangle

bool JxGeomTriangle::isHitCylinder(const JxCylinder& other) const { return isHitCylinderTriangle(other, mTriangle); }
// Two triangles share one type, so this one is kept in front by convention of the class. Against a
// cylinder the triangle goes second; in the other overlap tests here it leads.
bool JxGeomTriangle::isHitTriangle(const JxTriangle& other) const { return isHitTriangleTriangle(mTriangle, other); }
bool JxGeomTriangle::isHitOBB(const JxOBB& other) const { return isHitTriangleOBB(mTriangle, other); }
bool JxGeomTriangle::isHitAABB(const JxAABB& other) const { return isHitTriangleAABB(mTriangle, other); }
bool JxGeomTriangle::isHitCapsule(const JxCapsule& other) const { return isHitTriangleCapsule(mTriangle, other); }
bool JxGeomTriangle::isHitSphere(const JxSphere& other) const { return isHitTriangleSphere(mTriangle, other); }
bool JxGeomTriangle::isHitSegment(const JxLineSegment& other) const {
    return isHitTriangleSegment(mTriangle, other);
}
bool JxGeomTriangle::isHitRay(const JxRay& other) const { return isHitTriangleRay(mTriangle, other); }
bool JxGeomTriangle::isHitLine(const JxLine& other) const { return isHitTriangleLine(mTriangle, other); }
// On the triangle's plane within 0.001, inside its edges.
bool JxGeomTriangle::isHitPoint(const JxVector3& point) const {
    // The thickness of 0.001 is written here and is independent of kLineLikeTouch, so the two
    // limits have to be tuned separately.
    return isHitTrianglePoint(mTriangle, point, true, 0.001f);
}

bool JxGeomTriangle::getContactOBB(const JxOBB& other, JxContact* out) const {
    // The triangle leads in all of its contact routines, so its record takes the first output slot
    // throughout and no call here needs the exchanged order.
    return contactTriangleOBB(mTriangle, other, out, nullptr);
}
bool JxGeomTriangle::getContactAABB(const JxAABB& other, JxContact* out) const {
    return contactTriangleAABB(mTriangle, other, out, nullptr);
}
bool JxGeomTriangle::getContactCapsule(const JxCapsule& other, JxContact* out) const {
    return contactTriangleCapsule(mTriangle, other, out, nullptr);
}
bool JxGeomTriangle::getContactSphere(const JxSphere& other, JxContact* out) const {
    return contactTriangleSphere(mTriangle, other, out, nullptr);
}
bool JxGeomTriangle::getContactSegment(const JxLineSegment& other, JxContact* out) const {
    // The declined output is the segment's parameter, which JxGeomLineSegment::getContactTriangle
    // collects from this same routine. The triangle reports a full contact record where the
    // segment reports only a position along itself.
    return contactTriangleSegment(mTriangle, other, out, nullptr);
}
bool JxGeomTriangle::getContactRay(const JxRay& other, JxContact* out) const {
    return contactTriangleRay(mTriangle, other, out, nullptr);
}
bool JxGeomTriangle::getContactLine(const JxLine& other, JxContact* out) const {
    return contactTriangleLine(mTriangle, other, out, nullptr);
}
bool JxGeomTriangle::getContactPoint(const JxVector3& point, JxContact* out) const {
    return contactTrianglePoint(mTriangle, point, out);
}

// [SECTION] Cylinder

bool JxGeomCylinder::isHitCylinder(const JxCylinder& other) const { return isHitCylinderCylinder(mCylinder, other); }
// The cylinder is first in each of its pair routines, overlap and contact alike. The other classes
// that test against a cylinder therefore pass it in front of their own member.
bool JxGeomCylinder::isHitTriangle(const JxTriangle& other) const { return isHitCylinderTriangle(mCylinder, other); }
bool JxGeomCylinder::isHitPlane(const JxPlane& other) const { return isHitCylinderPlane(mCylinder, other); }
bool JxGeomCylinder::isHitOBB(const JxOBB& other) const { return isHitCylinderOBB(mCylinder, other); }
bool JxGeomCylinder::isHitAABB(const JxAABB& other) const { return isHitCylinderAABB(mCylinder, other); }
bool JxGeomCylinder::isHitCapsule(const JxCapsule& other) const { return isHitCylinderCapsule(mCylinder, other); }
bool JxGeomCylinder::isHitSphere(const JxSphere& other) const { return isHitCylinderSphere(mCylinder, other); }
bool JxGeomCylinder::isHitSegment(const JxLineSegment& other) const {
    return isHitCylinderSegment(mCylinder, other);
}
bool JxGeomCylinder::isHitRay(const JxRay& other) const { return isHitCylinderRay(mCylinder, other); }
bool JxGeomCylinder::isHitLine(const JxLine& other) const { return isHitCylinderLine(mCylinder, other); }
bool JxGeomCylinder::isHitPoint(const JxVector3& point) const { return isHitCylinderPoint(mCylinder, point); }

bool JxGeomCylinder::getContactCapsule(const JxCapsule& other, JxContact* out) const {
    // With the cylinder first, its record is the first output and the capsule's record is
    // declined. The sphere contact below is laid out the same way.
    return contactCylinderCapsule(mCylinder, other, out, nullptr);
}
bool JxGeomCylinder::getContactSphere(const JxSphere& other, JxContact* out) const {
    return contactCylinderSphere(mCylinder, other, out, nullptr);
}
bool JxGeomCylinder::getContactSegment(const JxLineSegment& other, JxContact* out) const {
    // For the segment, ray and line contacts of the cylinder, the declined slot belongs to the
    // parameter along the other shape.
    return contactCylinderSegment(mCylinder, other, out, nullptr);
}
bool JxGeomCylinder::getContactRay(const JxRay& other, JxContact* out) const {
    return contactCylinderRay(mCylinder, other, out, nullptr);
}
bool JxGeomCylinder::getContactLine(const JxLine& other, JxContact* out) const {
    return contactCylinderLine(mCylinder, other, out, nullptr);
}
// Through a local record that starts apart (separation FLT_MAX, no hit), copied out whole.
bool JxGeomCylinder::getContactPoint(const JxVector3& point, JxContact* out) const {
    JxContact local;
    // These starting values stand for any field the pair routine leaves unwritten. A reader that
    // looks at separation then sees a point infinitely far off in practice, not a touch at 0,
    // which is what a line-like miss would show.
    local.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, FLT_MAX, 0.0f, 0);
    // The routine is given the local record, so it has a valid place to write even when the caller
    // passed null.
    const bool hit = contactCylinderPoint(mCylinder, point, &local);
    // The whole record is replaced on a miss as well, so nothing from an earlier query survives in
    // the caller's copy.
    if (out) *out = local;
    return hit;
}

// [SECTION] Ray

bool JxGeomRay::isHitCylinder(const JxCylinder& other) const { return isHitCylinderRay(other, mRay); }
bool JxGeomRay::isHitTriangle(const JxTriangle& other) const { return isHitTriangleRay(other, mRay); }
bool JxGeomRay::isHitPlane(const JxPlane& other) const { return isHitRayPlane(mRay, other); }
bool JxGeomRay::isHitOBB(const JxOBB& other) const { return isHitOBBRay(other, mRay); }
bool JxGeomRay::isHitAABB(const JxAABB& other) const { return isHitAABBRay(other, mRay); }
bool JxGeomRay::isHitCapsule(const JxCapsule& other) const { return isHitCapsuleRay(other, mRay); }
bool JxGeomRay::isHitSphere(const JxSphere& other) const { return isHitSphereRay(other, mRay); }
bool JxGeomRay::isHitSegment(const JxLineSegment& other) const {
    // The ray leads and the shared limit is passed in. The segment's own isHitRay goes through a
    // different routine and passes no limit, so the two directions are not tied to one constant.
    return isHitRaySegment(mRay, other, kLineLikeTouch);
}
bool JxGeomRay::isHitRay(const JxRay& other) const { return isHitRayRay(mRay, other, kLineLikeTouch); }
bool JxGeomRay::isHitLine(const JxLine& other) const { return isHitRayLine(mRay, other, kLineLikeTouch); }
bool JxGeomRay::isHitPoint(const JxVector3& point) const { return isHitRayPoint(mRay, point, kLineLikeTouch); }

bool JxGeomRay::getContactTriangle(const JxTriangle& other, JxContact* out) const {
    float t = 0.0f;
    // The ray comes second, as it does against boxes, capsules and spheres below, so &t is the
    // last output in each of those calls.
    const bool hit = contactTriangleRay(other, mRay, nullptr, &t);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomRay::getContactPlane(const JxPlane& other, JxContact* out) const {
    float t = 0.0f;
    // Against a plane the ray is the first shape, so &t comes before the null. This is the one
    // contact with a solid shape or plane in this class where the outputs are in that order.
    const bool hit = contactRayPlane(mRay, other, &t, nullptr);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomRay::getContactOBB(const JxOBB& other, JxContact* out) const {
    float t = 0.0f;
    const bool hit = contactOBBRay(other, mRay, nullptr, &t);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomRay::getContactAABB(const JxAABB& other, JxContact* out) const {
    float t = 0.0f;
    const bool hit = contactAABBRay(other, mRay, nullptr, &t);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomRay::getContactCapsule(const JxCapsule& other, JxContact* out) const {
    float t = 0.0f;
    const bool hit = contactCapsuleRay(other, mRay, nullptr, &t);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomRay::getContactSphere(const JxSphere& other, JxContact* out) const {
    float t = 0.0f;
    const bool hit = contactSphereRay(other, mRay, nullptr, &t);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomRay::getContactSegment(const JxLineSegment& other, JxContact* out) const {
    float t = 0.0f;
    // This is the kernel behind the segment's getContactRay, with the outputs exchanged. The
    // squared distance and the limit are the same on both sides; only the recorded parameter
    // differs.
    const float d = distSqRaySegment(mRay, other, &t, nullptr, kLineLikeParallel);
    return lineLikeRecord(d < kLineLikeTouch, t, out);
}
bool JxGeomRay::getContactRay(const JxRay& other, JxContact* out) const {
    float t = 0.0f;
    // Either ray would be accepted in either position, so the order is what makes t belong to this
    // ray and not to the other one.
    const float d = distSqRayRay(mRay, other, &t, nullptr, kLineLikeParallel);
    return lineLikeRecord(d < kLineLikeTouch, t, out);
}
bool JxGeomRay::getContactLine(const JxLine& other, JxContact* out) const {
    float t = 0.0f;
    const float d = distSqRayLine(mRay, other, &t, nullptr, kLineLikeParallel);
    return lineLikeRecord(d < kLineLikeTouch, t, out);
}
bool JxGeomRay::getContactPoint(const JxVector3& point, JxContact* out) const {
    float t = 0.0f;
    // As with the segment, the point kernel has a single output, so no null is needed. A miss
    // still records t, and the caller has to look at hit before using the travel.
    const float d = distSqRayPoint(mRay, point, &t);
    return lineLikeRecord(d < kLineLikeTouch, t, out);
}

// [SECTION] Vertical ray

bool JxGeomRayY::isHitTriangle(const JxTriangle& other) const { return isHitRayYTriangle(mRayY, other); }
bool JxGeomRayY::isHitPlane(const JxPlane& other) const { return isHitRayYPlane(mRayY, other); }
bool JxGeomRayY::isHitAABB(const JxAABB& other) const { return isHitRayYAABB(mRayY, other); }

// [SECTION] Line

bool JxGeomLine::isHitCylinder(const JxCylinder& other) const { return isHitCylinderLine(other, mLine); }
bool JxGeomLine::isHitTriangle(const JxTriangle& other) const { return isHitTriangleLine(other, mLine); }
bool JxGeomLine::isHitPlane(const JxPlane& other) const { return isHitLinePlane(mLine, other); }
bool JxGeomLine::isHitOBB(const JxOBB& other) const { return isHitOBBLine(other, mLine); }
bool JxGeomLine::isHitAABB(const JxAABB& other) const { return isHitAABBLine(other, mLine); }
bool JxGeomLine::isHitCapsule(const JxCapsule& other) const { return isHitCapsuleLine(other, mLine); }
bool JxGeomLine::isHitSphere(const JxSphere& other) const { return isHitSphereLine(other, mLine); }
bool JxGeomLine::isHitSegment(const JxLineSegment& other) const {
    // The segment class answers this pair through isHitSegmentLine instead. Both calls pass
    // kLineLikeTouch, and they should be changed together if the limit is ever replaced on one
    // side.
    return isHitLineSegment(mLine, other, kLineLikeTouch);
}
bool JxGeomLine::isHitRay(const JxRay& other) const { return isHitLineRay(mLine, other, kLineLikeTouch); }
bool JxGeomLine::isHitLine(const JxLine& other) const { return isHitLineLine(mLine, other, kLineLikeTouch); }
bool JxGeomLine::isHitPoint(const JxVector3& point) const { return isHitLinePoint(mLine, point, kLineLikeTouch); }

bool JxGeomLine::getContactTriangle(const JxTriangle& other, JxContact* out) const {
    float t = 0.0f;
    // The line is the second shape here and against boxes, capsules and spheres, so its parameter
    // is the last output and the other shape's record is declined.
    const bool hit = contactTriangleLine(other, mLine, nullptr, &t);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomLine::getContactPlane(const JxPlane& other, JxContact* out) const {
    float t = 0.0f;
    // The line leads against a plane, which moves &t to the first output, the same exception that
    // the ray's plane contact makes.
    const bool hit = contactLinePlane(mLine, other, &t, nullptr);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomLine::getContactOBB(const JxOBB& other, JxContact* out) const {
    float t = 0.0f;
    const bool hit = contactOBBLine(other, mLine, nullptr, &t);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomLine::getContactAABB(const JxAABB& other, JxContact* out) const {
    float t = 0.0f;
    const bool hit = contactAABBLine(other, mLine, nullptr, &t);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomLine::getContactCapsule(const JxCapsule& other, JxContact* out) const {
    float t = 0.0f;
    const bool hit = contactCapsuleLine(other, mLine, nullptr, &t);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomLine::getContactSphere(const JxSphere& other, JxContact* out) const {
    float t = 0.0f;
    const bool hit = contactSphereLine(other, mLine, nullptr, &t);
    return lineLikeRecord(hit, t, out);
}
bool JxGeomLine::getContactSegment(const JxLineSegment& other, JxContact* out) const {
    float t = 0.0f;
    // Segment and ray both come before the line in the distance kernels, so this call and the
    // ray's below take the second output. A null in the wrong place would record where the other
    // shape is touched, not where this line is.
    const float d = distSqSegmentLine(other, mLine, nullptr, &t, kLineLikeParallel);
    return lineLikeRecord(d < kLineLikeTouch, t, out);
}
bool JxGeomLine::getContactRay(const JxRay& other, JxContact* out) const {
    float t = 0.0f;
    const float d = distSqRayLine(other, mLine, nullptr, &t, kLineLikeParallel);
    return lineLikeRecord(d < kLineLikeTouch, t, out);
}
bool JxGeomLine::getContactLine(const JxLine& other, JxContact* out) const {
    float t = 0.0f;
    // With two lines the order is free for the distance but not for the record: the first output
    // belongs to mLine, which is the parameter this shape reports.
    const float d = distSqLineLine(mLine, other, &t, nullptr, kLineLikeParallel);
    return lineLikeRecord(d < kLineLikeTouch, t, out);
}
bool JxGeomLine::getContactPoint(const JxVector3& point, JxContact* out) const {
    float t = 0.0f;
    // The same squared limit decides the hit here, so a point 0.0003 from the line touches it and
    // one 0.0004 away does not, just as for a pair of segments.
    const float d = distSqLinePoint(mLine, point, &t);
    return lineLikeRecord(d < kLineLikeTouch, t, out);
}
