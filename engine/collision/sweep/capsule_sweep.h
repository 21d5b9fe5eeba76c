// Sweeps of a capsule against spheres, capsules, both box kinds, triangles and the two face
// kinds of scroll collision, and of an axis-aligned box against a triangle, through the GJK ray
// casts of fixed shape pairs (sweep/gjk_pair_support.h).
//
// A capsule sweep takes only its choice of sphere from the ray cast: the cast (touch threshold
// 0.75, so it stops while the shapes are still up to about sqrt(0.75) + 0.08 apart) gives a
// fraction t of the motion, which is then carried forward by steps of the capsule's own
// separation from the other shape (a step never passes the first touch; false once the steps
// leave the motion) until the capsule is within 1e-4 of it or 24 steps are taken; the point of
// the capsule's axis moved by t * motion nearest the other shape gives the axis position; the
// sphere of the capsule's radius about that position, on the capsule at its start, is swept
// along the whole motion by the exact sphere sweep, whose answer and records are the capsule's.
// (From the cast's fraction alone, the nearest axis point is often not the one that meets the
// shape first: the sphere about it met the shape late or passed beside it while the capsule
// plunged in.) The answer is the touch of one sphere of the capsule, so it is never earlier
// than the capsule's own; on a glancing first touch that the steps do not reach it can be later
// or a miss. A capsule whose ends coincide (squared axis length below kJxEpsilon) is swept as
// its sphere about p0, without the cast.
//
// Contract of cast_records.h: capsule A, other shape B, motion m, distance (the length
// travelled, 0 for a touch at the start), A's record, B's record; every output may be null.
#pragma once

#include "engine/collision/geometry/plane_cast.h"
#include "engine/collision/geometry/scroll_face_contacts.h"

// A capsule already touching the other shape (its static contact's hit) answers true with
// distance 0 and the static contact's records. A motion whose squared length is below 0.001
// then answers false, as does a ray cast that misses (the records keep the static contact's
// answer with hit 0); otherwise the sphere sweep decides.
bool sweepCapsuleSphere(const JxCapsule& capsule, const JxSphere& sphere, const JxVector3& motion, float* distance,
                        JxContact* capsuleRecord, JxContact* sphereRecord);
bool sweepCapsuleCapsule(const JxCapsule& capsule, const JxCapsule& other, const JxVector3& motion, float* distance,
                         JxContact* capsuleRecord, JxContact* otherRecord);
bool sweepCapsuleAABB(const JxCapsule& capsule, const JxAABB& box, const JxVector3& motion, float* distance,
                      JxContact* capsuleRecord, JxContact* boxRecord);
bool sweepCapsuleOBB(const JxCapsule& capsule, const JxOBB& box, const JxVector3& motion, float* distance,
                     JxContact* capsuleRecord, JxContact* boxRecord);
bool sweepCapsuleTriangle(const JxCapsule& capsule, const JxTriangle& triangle, const JxVector3& motion,
                          float* distance, JxContact* capsuleRecord, JxContact* triangleRecord);

// The choice of sphere of the capsule-triangle sweep alone, for a capsule that does not touch
// the triangle at the start: the cast and its refinement steps give the fraction of the motion
// (0 to 1) at which the capsule first touches and the distance along the axis of its point
// nearest the triangle there; false when it never touches within the motion. A capsule whose
// ends coincide answers fraction 0 and distance 0 (its sphere about p0).
bool advanceCapsuleTriangle(const JxCapsule& capsule, const JxTriangle& triangle, const JxVector3& motion,
                            float* fraction, float* axisDistance);
// Against the faces of scroll collision only the capsule's record is filled, and it must be
// given: its travel is the length travelled. With `oneSided` set a motion with a positive
// component along the face normal (+Y for the rectangle) misses at once. The axis segment's
// static contact with the face is a touch for the rectangle when it hits or when the radius
// exceeds |separation|, for the quad when both hold: the record then carries that contact with
// its normal reversed and the separation less the radius, true. Otherwise the cast and the
// refinement steps above (on the axis' contact with the face, less the radius) pick the sphere,
// and the scroll-face sphere sweep answers, writing `region`. (The quad's advanced axis is not
// pushed a further radius along the motion: at the capsule's first touch the nearest axis point
// is already the one that touches.) No shortest-motion test: a zero motion casts along +X.
bool sweepCapsuleRectXZ(const JxCapsule& capsule, const ScrRectXZ& rect, const JxVector3& motion,
                        JxContact& capsuleRecord, int& region, bool oneSided);
bool sweepCapsuleQuad(const JxCapsule& capsule, const ScrQuad& quad, const JxVector3& motion, JxContact& capsuleRecord,
                      int& region, bool oneSided);

// The box moving by `motion` against the triangle. A static contact (contactTriangleAABB)
// answers true with distance 0 and its records. A motion whose squared length is below
// kJxEpsilon then misses. Otherwise the GJK sweep on the fixed pair with the given touch
// threshold and vertex tolerance (the box shape passes 1e-4 and 0.001, scroll collision 1e-5
// and 1e-5): a box within the threshold at the start answers distance 0 with the static
// contact's points and normals, separation 0, hit; else the box's record holds the witness
// point on the box moved by the fraction, the motion's normal and travel |motion| x fraction,
// the triangle's its witness point with travel 0. Because every Minkowski point carries the
// 0.08 push, the fraction is the one at which the box comes within about 0.08 of the triangle.
// A miss writes nothing.
bool sweepAABBTriangle(const JxAABB& box, const JxTriangle& triangle, const JxVector3& motion, float* distance,
                       JxContact* boxRecord, JxContact* triangleRecord, float touchThreshold, float sweepTolerance);
