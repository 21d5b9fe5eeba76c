// Push-out contacts: for two shapes that overlap, how far and in which horizontal direction one
// of them (the pushed shape) has to move so that it only touches the other (the fixed shape).
//
// The push always lies in the XZ plane: the vertical part of the static contact's normal is
// dropped. The pushed shape is placed far out along that horizontal direction and swept back
// against the fixed shape; where the sweep first touches is its separated position, and the
// push is the way from where it stands to there. The sweep's own result is not used.
//
// Records, when the pair overlaps (result true): the fixed shape's record holds the touching
// point X of the swept shape, the unit push direction u as its normal, separation -L (L the
// push length) and travel 0; the pushed shape's record the point X - u L, normal -u, the same
// separation and travel. Moving the pushed shape by its record's normal times its separation
// (u L) separates the pair. Both hit bytes are 1.
//
// A pair that does not overlap gets the ordinary static contact and its result. Every output
// may be null. Argument order: the records follow their shapes, and each routine names which
// shape is fixed. No state; any thread.
#pragma once

#include "engine/collision/geometry/plane_cast.h"

// [SECTION] Helpers

// A horizontal direction across the segment p0-p1 as seen from q; d is p1 - p0 as every caller
// passes it. From the foot of q on the segment's line, e = foot - q, the direction is d x e; for
// q on the line (|e|^2 below kJxEpsilon) it is (d x a) x d with a the X axis, or the Y axis
// when |d.x| > 0.999. The y word is then cleared and (x, z) normalised when at least kJxEpsilon
// long (a vertical segment seen from its own line gives a zero direction).
void horizontalPerpendicular(JxVector3* out, const JxLineSegment& segment, const JxVector3& d, const JxVector3& q);

// The way out of the box nearest p through a vertical side. A point outside the box takes the
// outside point contact (contactAABBPointOutside) and answers false. Inside (or on) the box,
// for each of X and Z the side on p's half (the maximum side when p is at or beyond the centre)
// with the signed distance s <= 0 to it; X is taken when s_x > s_z, else Z (ties to Z). Y is
// never taken. The record: point p - n s (on that side), normal n, separation s, travel 0,
// hit 1; the result true. `out` may be null.
bool nearestSideAABBPoint(const JxAABB& box, const JxVector3& p, JxContact* out);

// [SECTION] Push-outs

// Sphere a is fixed, sphere b pushed. The horizontal part of the contact normal from a to b
// (the X axis when it has none); the push of overlapping spheres at one height is the overlap
// itself.
bool pushOutSphereSphere(const JxSphere& a, const JxSphere& b, JxContact* recordA, JxContact* recordB);

// The capsule is fixed, the sphere pushed. A capsule whose squared axis length is below
// kJxEpsilon is the sphere (p0, r). A static normal that is already horizontal (y exactly 0)
// is the answer itself: the static records, true; so is the zero normal of a centre lying on
// the axis, which has no direction to push along. A vertical normal takes
// horizontalPerpendicular of the axis seen from the sphere's centre.
bool pushOutCapsuleSphere(const JxCapsule& capsule, const JxSphere& sphere, JxContact* capsuleRecord,
                          JxContact* sphereRecord);

// The oriented box is fixed, the sphere pushed. A sphere that does not touch the box
// (isHitOBBSphere), or whose horizontal plane misses the box (centre above or below it), gets
// the static contact (contactOBBSphere). Otherwise the box's section by that plane gives the
// nearest point Q of its outline to the centre c; the push runs from c away from the box's
// inside across Q: toward Q for a centre inside the box, away from Q for a centre beside it
// (a centre on the outline takes the outward normal of its section edge). The box's record
// holds the swept sphere's point facing back to c, the sphere's record the point of the sphere
// opposite the push.
bool pushOutOBBSphere(const JxOBB& box, const JxSphere& sphere, JxContact* boxRecord, JxContact* sphereRecord);

// The axis-aligned box is fixed, the sphere pushed. A sphere that does not touch the box gets
// contactSphereAABB. Otherwise the push goes through the side of the grown box (by r) nearest
// the centre, +-X or +-Z (nearestSideAABBPoint: never Y, ties to Z).
bool pushOutAABBSphere(const JxAABB& box, const JxSphere& sphere, JxContact* boxRecord, JxContact* sphereRecord);
