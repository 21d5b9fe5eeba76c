// Time of impact and penetration of an oriented box against one triangle: the GJK ray cast,
// the GJK distance and the expanding polytope of the collision primitives run on one fixed
// support pair, the box and the triangle. The box casts of static collision use it once a box
// has been carried into the frame of a moving object.
//
// Every Minkowski point of the pair is boxPoint - trianglePoint + 0.08 d. The box's support
// inverts its frame at every step (its axes need not be unit or orthogonal: a move matrix may
// scale). Everything lives on the caller's stack but the polytope's two blocks, which a
// penetration phase takes and gives back.
#pragma once

#include "engine/collision/geometry/epa_solver.h"
#include "engine/collision/geometry/gjk_solver.h"

// The pair record: the box (frame rows 0-2 its axes, row 3 its centre; half extents) and the
// triangle, read only, with the support points of the last step: supportA the box's point
// along d, supportB the triangle's along -d (both w 0).
struct OBBTriangleSupport {
    const JxOBB* box;
    const JxTriangle* triangle;
    JxVector3 supportA = {0, 0, 0, 0};
    JxVector3 supportB = {0, 0, 0, 0};

    OBBTriangleSupport(const JxOBB& b, const JxTriangle& t) : box(&b), triangle(&t) {}

    // The support points for d (any length). A zero d takes the box's corner along (1, 1, 1)
    // and the triangle's along (1, 1, 1); a zero component of the box-space direction takes
    // the negative half extent on that axis.
    void compute(const JxVector3& d);
    // compute(d), then the Minkowski point.
    JxVector3 getMinkowskiPoint(const JxVector3& d);
    JxVector3 getCenterA() const;  // the box's centre
    JxVector3 getCenterB() const;  // the triangle's centroid
};

// The box moved by `motion` against the resting triangle. On a hit the travel of both records
// is the fraction of the motion (0-1); at a travel of 0 (touching or overlapping at the start)
// `penetrate` asks for the penetration depth and direction (separation -depth) and the answer
// is true whatever the polytope gives (hit 0 and separation 3.4028235e38 when it fails).
// Otherwise the witness points with the box moved to the touch. A miss answers false with
// both records at point 0, normal 0, separation 0, travel 1 and hit 0. Either record may be
// null. The solver supplies the touch threshold, the iteration limit and the tolerances.
bool castOBBTriangle(JxCollisionGjk& solver, const JxOBB& box, const JxTriangle& triangle, const JxVector3& motion,
                     JxContact* boxRecord, JxContact* triangleRecord, bool penetrate);
// The GJK ray cast of the pair along `ray` on `simplex` (the box moving along -ray).
bool rayCastOBBTriangle(const JxCollisionGjk& solver, OBBTriangleSupport& pair, const JxVector3& ray,
                        JxCollisionGjk::Simplex& simplex, JxContact* boxRecord, JxContact* triangleRecord);
// The GJK distance of the resting pair, then the polytope when they touch: true with the
// depth records on touching (false when the polytope fails); apart, false with the witness
// points, the unit separating directions and the distance.
bool penetrateOBBTriangle(JxCollisionGjk& solver, const JxOBB& box, const JxTriangle& triangle,
                          JxContact* boxRecord, JxContact* triangleRecord);
// The polytope's steps on the pair: the start tetrahedron grown from a final GJK simplex, the
// whole solve, and one support vertex appended.
bool initOBBTriangle(JxCollisionEpa& epa, OBBTriangleSupport& pair, const JxCollisionGjk::Simplex& simplex);
bool solveOBBTriangle(JxCollisionEpa& epa, OBBTriangleSupport& pair, const JxCollisionGjk::Simplex& simplex,
                      JxContact* boxRecord, JxContact* triangleRecord);
const JxVector3& addOBBTriangleVertex(JxCollisionEpa& epa, OBBTriangleSupport& pair, const JxVector3& d);
