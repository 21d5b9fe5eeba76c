// The five queries between two shapes: one switch on the other shape's type number, then this
// shape's pair operation of that kind with the other's record. A generic convex shape as the
// other is answered by GJK on the stack (touch threshold 0.002, 64 iterations, polytope and
// sweep tolerances 0.001) when this shape is a kind GJK can hold; every pair without an answer
// is false with nothing written.

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/geometry/gjk_solver.h"
#include "engine/collision/geometry/plane_cast.h"

namespace {

// The shapes a generic convex query takes as this shape: segment, sphere, capsule, the two
// boxes, generic convex, triangle and line-swept sphere (all convex shape objects).
bool takesConvexPath(uint32_t type) {
    switch (type) {
        case kJxGeomLineSegment:
        case kJxGeomSphere:
        case kJxGeomCapsule:
        case kJxGeomAABB:
        case kJxGeomOBB:
        case kJxGeomConvexHull:
        case kJxGeomTriangle:
        case kJxGeomLineSweptSphere:
            return true;
        default:
            return false;
    }
}

JxCollisionGjk dispatchSolver() { return JxCollisionGjk(0.002f, 64, 0.001f, 0.001f); }

const JxGeomConvex& asConvex(const JxGeometry& shape) { return static_cast<const JxGeomConvex&>(shape); }

bool isLineLike(uint32_t type) {
    return type == kJxGeomLine || type == kJxGeomLineSegment || type == kJxGeomRay;
}

// `mover` moves by `move` against `target`: the mover's sweep operation of the target's kind.
bool sweepAgainst(const JxGeometry& mover, const JxGeometry& target, const JxVector3& move, JxContact* out) {
    switch (target.mType) {
        case kJxGeomPlane:
            return mover.sweepPlane(static_cast<const JxGeomPlane&>(target).mPlane, move, out);
        case kJxGeomSphere:
            return mover.sweepSphere(static_cast<const JxGeomSphere&>(target).mSphere, move, out);
        case kJxGeomCapsule:
        case kJxGeomLineSweptSphere:
            return mover.sweepCapsule(static_cast<const JxGeomCapsule&>(target).mCapsule, move, out);
        case kJxGeomAABB:
            return mover.sweepAABB(static_cast<const JxGeomAABB&>(target).mAABB, move, out);
        case kJxGeomOBB:
            return mover.sweepOBB(static_cast<const JxGeomOBB&>(target).mOBB, move, out);
        case kJxGeomTriangle:
            return mover.sweepTriangle(static_cast<const JxGeomTriangle&>(target).mTriangle, move, out);
        case kJxGeomPlaneXZ:
            return mover.sweepPlaneXZ(static_cast<const JxGeomPlaneXZ&>(target).mHeight, move, out);
        case kJxGeomConvexHull: {
            if (!takesConvexPath(mover.mType)) return false;
            JxCollisionGjk gjk = dispatchSolver();
            return gjk.sweep(asConvex(mover), asConvex(target), move, out, nullptr, true);
        }
        default:
            return false;
    }
}

}  // namespace

bool JxGeometry::isHit(const JxGeometry& other) const {
    switch (other.mType) {
        case kJxGeomLine:
            return isHitLine(static_cast<const JxGeomLine&>(other).mLine);
        case kJxGeomLineSegment:
            return isHitSegment(static_cast<const JxGeomLineSegment&>(other).mLineSegment);
        case kJxGeomRay:
            return isHitRay(static_cast<const JxGeomRay&>(other).mRay);
        case kJxGeomPlane:
            return isHitPlane(static_cast<const JxGeomPlane&>(other).mPlane);
        case kJxGeomSphere:
            return isHitSphere(static_cast<const JxGeomSphere&>(other).mSphere);
        case kJxGeomCapsule:
        case kJxGeomLineSweptSphere:
            return isHitCapsule(static_cast<const JxGeomCapsule&>(other).mCapsule);
        case kJxGeomAABB:
            return isHitAABB(static_cast<const JxGeomAABB&>(other).mAABB);
        case kJxGeomOBB:
            return isHitOBB(static_cast<const JxGeomOBB&>(other).mOBB);
        case kJxGeomTriangle:
            return isHitTriangle(static_cast<const JxGeomTriangle&>(other).mTriangle);
        case kJxGeomPlaneXZ:
            return isHitPlaneXZ(static_cast<const JxGeomPlaneXZ&>(other).mHeight);
        case kJxGeomConvexHull: {
            if (!takesConvexPath(mType)) return false;
            JxCollisionGjk gjk = dispatchSolver();
            return gjk.getContact(asConvex(*this), asConvex(other), nullptr, nullptr);
        }
        default:
            return false;
    }
}

bool JxGeometry::getContact(const JxGeometry& other, JxContact* out) const {
    switch (other.mType) {
        case kJxGeomLine:
            return getContactLine(static_cast<const JxGeomLine&>(other).mLine, out);
        case kJxGeomLineSegment:
            return getContactSegment(static_cast<const JxGeomLineSegment&>(other).mLineSegment, out);
        case kJxGeomRay:
            return getContactRay(static_cast<const JxGeomRay&>(other).mRay, out);
        case kJxGeomPlane:
            return getContactPlane(static_cast<const JxGeomPlane&>(other).mPlane, out);
        case kJxGeomSphere:
            return getContactSphere(static_cast<const JxGeomSphere&>(other).mSphere, out);
        case kJxGeomCapsule:
        case kJxGeomLineSweptSphere:
            return getContactCapsule(static_cast<const JxGeomCapsule&>(other).mCapsule, out);
        case kJxGeomAABB:
            return getContactAABB(static_cast<const JxGeomAABB&>(other).mAABB, out);
        case kJxGeomOBB:
            return getContactOBB(static_cast<const JxGeomOBB&>(other).mOBB, out);
        case kJxGeomTriangle:
            return getContactTriangle(static_cast<const JxGeomTriangle&>(other).mTriangle, out);
        case kJxGeomPlaneXZ:
            return getContactPlaneXZ(static_cast<const JxGeomPlaneXZ&>(other).mHeight, out);
        case kJxGeomConvexHull: {
            if (!takesConvexPath(mType)) return false;
            JxCollisionGjk gjk = dispatchSolver();
            return gjk.getContact(asConvex(*this), asConvex(other), out, nullptr);
        }
        default:
            return false;
    }
}

// Against a line-like shape the roles change: it casts along itself against this shape, so
// `out` receives its record. Two line-like shapes have no cast between them.
bool JxGeometry::sweep(const JxGeometry& other, const JxVector3& move, JxContact* out) const {
    if (isLineLike(other.mType)) {
        if (isLineLike(mType)) return false;
        return sweepAgainst(other, *this, move, out);
    }
    return sweepAgainst(*this, other, move, out);
}

bool JxGeometry::sweepBoth(const JxGeometry& other, const JxVector3& moveThis, const JxVector3& moveOther,
                           JxContact* outThis, JxContact* outOther) const {
    switch (other.mType) {
        case kJxGeomSphere:
            return sweepBothSphere(static_cast<const JxGeomSphere&>(other).mSphere, moveThis, moveOther, outThis,
                                   outOther);
        case kJxGeomCapsule:
            return sweepBothCapsule(static_cast<const JxGeomCapsule&>(other).mCapsule, moveThis, moveOther, outThis,
                                    outOther);
        case kJxGeomLineSweptSphere: {
            // The sphere at p0 moving to p1; the caller's motion of the other is not used.
            const JxCapsule& c = static_cast<const JxGeomCapsule&>(other).mCapsule;
            const JxSphere sphere{c.p0.x, c.p0.y, c.p0.z, c.radius};
            const JxVector3 motion{c.p1.x - c.p0.x, c.p1.y - c.p0.y, c.p1.z - c.p0.z, 0.0f};
            return sweepBothSphere(sphere, moveThis, motion, outThis, outOther);
        }
        case kJxGeomConvexHull: {
            if (!takesConvexPath(mType)) return false;
            JxCollisionGjk gjk = dispatchSolver();
            return gjk.sweepBoth(asConvex(*this), asConvex(other), moveThis, moveOther, outThis, outOther);
        }
        default:
            return false;
    }
}

bool JxGeometry::getPushOut(const JxGeometry& other, JxContact* out) const {
    switch (other.mType) {
        case kJxGeomSphere:
            return getPushOutSphere(static_cast<const JxGeomSphere&>(other).mSphere, out);
        case kJxGeomCapsule:
            return getPushOutCapsule(static_cast<const JxGeomCapsule&>(other).mCapsule, out);
        case kJxGeomLineSweptSphere:
            // Only the result: the caller's record stays as it was.
            return getPushOutCapsule(static_cast<const JxGeomCapsule&>(other).mCapsule, nullptr);
        case kJxGeomAABB:
            return getPushOutAABB(static_cast<const JxGeomAABB&>(other).mAABB, out);
        case kJxGeomOBB:
            return getPushOutOBB(static_cast<const JxGeomOBB&>(other).mOBB, out);
        default:
            return false;
    }
}
