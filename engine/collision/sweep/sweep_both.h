// Sweeps of two shapes that both move during one step, each by its own motion vector: the
// moment they first touch.
//
// Arguments: shape A, shape B, A's motion, B's motion, then the outputs: t, A's record, B's
// record, every one of which may be null. No state; any thread.
#pragma once

#include "engine/collision/geometry/plane_cast.h"

// A motion whose squared length is below 0.001 counts as standing still.
// - Neither moves: t = 0 and the static contact (contactSphereSphere) with its result.
// - One moves: sweepSphereSphere of the mover against the other, whose distance (the length
//   travelled along the mover's motion) goes to t.
// - Both move: spheres already touching give the static contact, t = 0, true. Otherwise the
//   relative motion is solved for the first touch; t is then the fraction of the step (0..1)
//   and both records hold the touching point on their sphere at that moment, separation 0,
//   the fraction as travel and hit 1. Their normals face away from the other sphere: A's is
//   -n and B's n, n the unit direction from A's centre to B's at the touch. A relative motion
//   whose squared length is not above 0.001, or that runs across the centre line (|e.d| below
//   0.001 with e the relative motion and d the centres' offset), is no touch: false, with the
//   records of the static contact (hit 0).
bool sweepBothSphereSphere(const JxSphere& a, const JxSphere& b, const JxVector3& motionA, const JxVector3& motionB,
                           float* t, JxContact* recordA, JxContact* recordB);

// The sphere swept against the capsule by their relative motion (sweepSphereCapsule), then the
// static contact of the two moved by their own motions times the touching fraction f: t = f,
// each record that contact's (the capsule's record of contactCapsuleSphere, the sphere's), its
// separation kept only when that contact reports a hit (else 0), travel f, hit 1. A relative
// motion whose squared length is below 0.001 is not searched: the pair at rest, f = 0. A miss
// clears the hit bytes of the given records and answers false.
bool sweepBothSphereCapsule(const JxSphere& sphere, const JxCapsule& capsule, const JxVector3& motionSphere,
                            const JxVector3& motionCapsule, float* t, JxContact* sphereRecord,
                            JxContact* capsuleRecord);
