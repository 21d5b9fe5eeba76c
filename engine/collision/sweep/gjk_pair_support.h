// Support steps of fixed shape pairs for the GJK ray casts of the capsule and box sweeps.
//
// A pair record holds the geometry of shape A (the moving one) and of shape B, read only, and
// the support points of the last step: supportA is A's farthest point along d, supportB is B's
// farthest point along -d. Each step works on the two geometry values directly (no shape
// object, no virtual call) and uses d as passed, never normalised: the ray-cast loop hands it
// unit directions, and the radius offsets scale with d. Every stored point has w = 0.
//
// The Minkowski point of a step is supportA - supportB + 0.08 d (kJxGjkPush), as in the solver's
// own support step; the steps that return a vector return that point.
//
// Ties: a capsule whose two ends lie equally far along the direction takes p1; a box corner
// takes the minimum on an axis where the direction is exactly 0 (a rectangle likewise xmin and
// zmin); a triangle takes p1 over p0 on a tie and p2 only when strictly farther. No state; any
// thread.
#pragma once

#include "engine/collision/geometry/gjk_solver.h"
#include "engine/collision/geometry/scroll_face_contacts.h"

template <class ShapeA, class ShapeB>
struct JxCollisionPairRecord {
    const ShapeA* a;
    const ShapeB* b;
    JxVector3 supportA = {0, 0, 0, 0};
    JxVector3 supportB = {0, 0, 0, 0};

    JxCollisionPairRecord(const ShapeA& shapeA, const ShapeB& shapeB) : a(&shapeA), b(&shapeB) {}
};

// [SECTION] Capsule against boxes and rectangles

// The capsule point along d, the rectangle corner along -d (always at the face height);
// returns the Minkowski point.
JxVector3 supportPairCapsuleRectXZ(JxPairCapsuleRectXZ& pair, const JxVector3& d);
// The capsule point along d, the box corner along -d; returns the Minkowski point (for d = 0:
// p1 - min).
JxVector3 supportPairCapsuleAABB(JxPairCapsuleAABB& pair, const JxVector3& d);
// The capsule point along d, the oriented box's corner along -d (along (1, 1, 1) in box space
// when d is exactly 0). The frame is inverted at every call (the identity when its determinant
// is exactly 0); the caller forms the Minkowski point.
void supportPairCapsuleOBB(JxPairCapsuleOBB& pair, const JxVector3& d);
// The same with the frame's inverse given (the same values; a cast inverts the frame once).
void supportPairCapsuleOBB(JxPairCapsuleOBB& pair, const JxMatrix44& inverseFrame, const JxVector3& d);

// The oriented box's corner along f, the frame's inverse given: on each box axis the side
// where f, carried into box space by the inverse's rotation, is positive (the negative side
// where it is 0 or less).
JxVector3 supportOBBToward(const JxOBB& box, const JxMatrix44& inverseFrame, const JxVector3& f);
// The triangle corner along -d, by the tie rules above.
JxVector3 supportTriangleAgainst(const JxTriangle& triangle, const JxVector3& d);

// [SECTION] The other pairs of the sweeps

// The box corner along d, the triangle corner along -d (along (1, 1, 1) when d is exactly 0).
void supportPairAABBTriangle(JxPairAABBTriangle& pair, const JxVector3& d);
// The capsule point along d, the quad corner along -d: p0, plus e1 when u1 points against d,
// plus e2 when u2 does (an edge perpendicular to d is left out).
void supportPairCapsuleQuad(JxPairCapsuleQuad& pair, const JxVector3& d);
// The capsule point along d, the triangle corner along -d.
void supportPairCapsuleTriangle(JxPairCapsuleTriangle& pair, const JxVector3& d);
// The capsule point along d, the sphere's point c - r d; returns the Minkowski point.
JxVector3 supportPairCapsuleSphere(JxPairCapsuleSphere& pair, const JxVector3& d);
// Both capsules: A's point along d, B's end farther along -d moved r against d.
void supportPairCapsuleCapsule(JxPairCapsuleCapsule& pair, const JxVector3& d);
