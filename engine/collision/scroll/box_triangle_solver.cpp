/*
 * Runs the GJK and polytope solvers on one box and one triangle through a support pair they query
 * for Minkowski points. Each point overwrites the pair's supportA and supportB, so a pair must not
 * be shared between solves running at once. The cast and the penetration test build their own
 * pair; the other functions take the caller's, and the polytope steps also need a simplex made
 * from that same pair.
 */
#include "engine/collision/scroll/box_triangle_solver.h"

#include "engine/collision/sweep/gjk_pair_support.h"
#include "engine/core/matrix44.h"

void OBBTriangleSupport::compute(const JxVector3& d) {
    const bool zero = d.x == 0.0f && d.y == 0.0f && d.z == 0.0f;
    const JxVector3 f = zero ? JxVector3{1.0f, 1.0f, 1.0f, 0.0f} : JxVector3{d.x, d.y, d.z, 0.0f};
    supportA = supportOBBToward(*box, inverse(box->frame), f);
    supportA.w = 0.0f;
    // The triangle's corner along -d; along (1, 1, 1) for a zero d.
    supportB = supportTriangleAgainst(*triangle, d);
}

JxVector3 OBBTriangleSupport::getMinkowskiPoint(const JxVector3& d) {
    compute(d);
    // The push scales with d, which is not normalised: d = (0, -2, 0) lowers y by 0.16, and a zero
    // d adds nothing.
    JxVector3 w = vecAdd(vecSub(supportA, supportB), vecScale(d, kJxGjkPush));
    w.w = 0.0f;
    return w;
}

JxVector3 OBBTriangleSupport::getCenterA() const {
    const JxMatrix44& m = box->frame;
    return JxVector3{m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

JxVector3 OBBTriangleSupport::getCenterB() const {
    const JxTriangle& t = *triangle;
    const float third = 1.0f / 3.0f;
    return JxVector3{(t.p0.x + t.p1.x + t.p2.x) * third, (t.p0.y + t.p1.y + t.p2.y) * third,
                     (t.p0.z + t.p1.z + t.p2.z) * third, 0.0f};
}

bool rayCastOBBTriangle(const JxCollisionGjk& solver, OBBTriangleSupport& pair, const JxVector3& ray,
                        JxCollisionGjk::Simplex& simplex, JxContact* boxRecord, JxContact* triangleRecord) {
    return solver.castRay(pair, ray, simplex, boxRecord, triangleRecord);
}

bool castOBBTriangle(JxCollisionGjk& solver, const JxOBB& box, const JxTriangle& triangle, const JxVector3& motion,
                     JxContact* boxRecord, JxContact* triangleRecord, bool penetrate) {
    OBBTriangleSupport pair(box, triangle);
    return solver.sweep(pair, motion, boxRecord, triangleRecord, penetrate);
}

bool penetrateOBBTriangle(JxCollisionGjk& solver, const JxOBB& box, const JxTriangle& triangle,
                          JxContact* boxRecord, JxContact* triangleRecord) {
    OBBTriangleSupport pair(box, triangle);
    return solver.getContact(pair, boxRecord, triangleRecord);
}

bool initOBBTriangle(JxCollisionEpa& epa, OBBTriangleSupport& pair, const JxCollisionGjk::Simplex& simplex) {
    // Blocks already held are reused, and a failed allocation returns before the polytope is
    // touched.
    if (!epa.hasBlocks() && !epa.allocate()) return false;
    epa.empty();
    return epa.buildTetrahedron(pair, simplex);
}

bool solveOBBTriangle(JxCollisionEpa& epa, OBBTriangleSupport& pair, const JxCollisionGjk::Simplex& simplex,
                      JxContact* boxRecord, JxContact* triangleRecord) {
    JxContact a;
    // Both records start as a miss at kJxGjkFar, and are copied out even when the solve fails.
    // Local records let the caller pass null for either.
    a.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, kJxGjkFar, 0.0f, 0);
    JxContact b = a;
    const bool ok = epa.getContact(pair, simplex, a, b);
    if (boxRecord) *boxRecord = a;
    if (triangleRecord) *triangleRecord = b;
    return ok;
}

const JxVector3& addOBBTriangleVertex(JxCollisionEpa& epa, OBBTriangleSupport& pair, const JxVector3& d) {
    // Leaves the pair's support points at those for d.
    return epa.addSupportVertex(pair, d);
}
