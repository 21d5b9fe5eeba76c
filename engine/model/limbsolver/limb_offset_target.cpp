// The offset-target solvers: three joints (upper, middle, end) or four (upper, middle, hinge,
// end). The end joint's mTrans times its mLength is the target offset from the upper joint's
// parent along the limb matrix's axes, its mQuat the target orientation against the limb
// matrix; the upper joint's mTrans is a hinge hint in its parent's (or grandparent's) frame.
// The limb bends by the law of cosines about the hinge Y; the upper joint's animated rotation
// stays as a turn inside the solved frame.
#include "engine/model/limbsolver/limb_math.h"

namespace limbsolver {
namespace {

struct OffsetTargetSolution {
    JxMatrix44 target;  // the end joint's world frame (target or tip of the unbent limb)
    JxMatrix44 upperLocal;
    JxMatrix44 upperWorld;
    JxMatrix44 middleWorld;  // F(alpha) at the bend point
    JxMatrix44 lowerWorld;   // F(alpha + beta) at the bend point
};

// Steps 2-13 shared by both forms. False when the ancestors make no limb base.
bool solveOffsetTarget(uModel& model, uModel::Joint& upper, const uModel::Joint& middle, uModel::Joint& end,
                       const JxMatrix44& m, float side, bool grandparentFrame, bool crossHint,
                       OffsetTargetSolution& out) {
    JxMatrix44 w;
    if (!limbBase(model, upper, m, w)) return false;
    const uModel::Joint* parent = upper.mParent != rModel::kNoJoint ? &model.getJoint(upper.mParent) : nullptr;
    const JxMatrix44 upperRot = quatRotation(upper.mQuat);
    const Vec hintLocal = vec(upper.mTrans);

    JxVector4 a = point4(vec(upper.mOffset), w);
    JxMatrix44 t = rotateRows(quatRotation(end.mQuat), m);
    setRow(t, 3, row(w, 3) + end.mLength * vec(end.mTrans), 1.0f);
    end.setWorldMatrix(t);
    const Vec a0 = vec(a);
    const Vec t0 = row(t, 3);

    model.adjustLimbTarget(&end, &a);
    t = end.mWorldMat;
    const Vec root = vec(a);
    const Vec tp = row(t, 3);

    const float u = length(vec(middle.mOffset));
    const float l = length(vec(end.mOffset));
    Vec e = side * (root - tp);
    const float d = length(e);

    JxMatrix44 h3 = w;
    if (grandparentFrame && parent) h3 = mul3(transpose3(quatRotation(parent->mQuat)), w);
    const Vec v = direction(hintLocal, h3);
    Vec hint = a0 + v;
    if (crossHint) hint = a0 + side * cross(t0 - a0, hint - a0);

    // A zero bone leaves the limb unbent; a target on the root takes the upper bone's rest
    // direction as its line and cosA = 1.
    const bool bones = u >= kEps && l >= kEps;
    const bool reach = bones && u + l > d;
    if (d < kEps) e = -side * restDirection(upper, vec(middle.mOffset), w);
    float alpha = 0.0f, beta = 0.0f;
    if (reach) {
        const float cosA = d < kEps ? 1.0f : clampUnit((u * u - l * l + d * d) / (2.0f * u * d));
        const float cosB = clampUnit((u * u - d * d + l * l) * (1.0f / (2.0f * u * l)));
        alpha = -std::acos(cosA) * side;
        beta = (kPi - std::acos(cosB)) * side;
    }

    Vec across = root - hint;
    Vec nv = cross(e, across);
    // A hint on the root-target line (or nearly): the limb base's axis least parallel to it.
    if (collapsed(nv, e, across)) {
        across = leastParallelAxis(w, e);
        nv = cross(e, across);
    }
    Vec yv = cross(nv, e);
    if (length(yv) < kEps) {
        // A line barely longer than 2^-23: both again along its unit direction, so that the
        // frame stays a rotation (nv = u x across is -(across x u), and nv x u is u x -nv).
        Vec s;
        productsAlongUnitLine(w, normalised(e), across, &s, &yv);
        nv = -s;
    }
    const Vec X = normalised(e), Z = normalised(nv), Y = normalised(yv);

    const float sa = std::sin(alpha), ca = std::cos(alpha);
    const float sb = std::sin(beta), cb = std::cos(beta);
    const float cab = cb * ca - sa * sb, sab = sb * ca + cb * sa;
    const Vec u1 = ca * X - sa * Z, v1 = sa * X + ca * Z;
    const Vec u2 = cab * X - sab * Z, v2 = sab * X + cab * Z;
    const Vec mo = vec(middle.mOffset);
    const Vec b = root + mo.x * u1 + mo.y * Y + mo.z * v1;
    out.middleWorld = frame(u1, Y, v1, b);
    out.lowerWorld = frame(u2, Y, v2, b);

    if (!reach) {
        JxMatrix44 rel = mulRigidInverse(t, out.lowerWorld);
        setRow(rel, 3, vec(end.mOffset), 1.0f);
        t = mul(rel, out.lowerWorld);
        end.setWorldMatrix(t);
    }
    out.target = t;

    // Q(upper) x F1 x W^T, origin the root in the parent's frame.
    JxMatrix44 f1 = out.middleWorld;
    setRow(f1, 3, {0.0f, 0.0f, 0.0f}, 1.0f);
    out.upperLocal = mul3(mul3(upperRot, f1), transpose3(w));
    const Vec rel = root - row(w, 3);
    setRow(out.upperLocal, 3, {dot(rel, row(w, 0)), dot(rel, row(w, 1)), dot(rel, row(w, 2))}, 1.0f);
    out.upperWorld = mul(out.upperLocal, w);
    return true;
}

}  // namespace
}  // namespace limbsolver

void uModel::solveOffsetTargetLimbIK(const JxMatrix44& m, uint32_t n, float side, int32_t useGrandparentFrame,
                                     int32_t crossHint) {
    using namespace limbsolver;
    Joint* j[3];
    if (!findLimb(*this, n, j)) return;
    OffsetTargetSolution s;
    if (!solveOffsetTarget(*this, *j[0], *j[1], *j[2], m, side, useGrandparentFrame != 0, crossHint != 0, s)) return;
    j[0]->setMatrix(s.upperLocal);
    j[1]->setMatrix(mulRigidInverse(s.lowerWorld, s.upperWorld));
    j[2]->setMatrix(mulRigidInverse(s.target, s.lowerWorld));
}

void uModel::solveOffsetTargetHingeLimbIK(const JxMatrix44& m, uint32_t n, float side, int32_t crossHint) {
    using namespace limbsolver;
    Joint* j[4];
    if (!findLimb(*this, n, j)) return;
    OffsetTargetSolution s;
    if (!solveOffsetTarget(*this, *j[0], *j[1], *j[3], m, side, true, crossHint != 0, s)) return;
    j[0]->setMatrix(s.upperLocal);
    j[1]->setMatrix(mulRigidInverse(s.middleWorld, s.upperWorld));
    // The turn by beta about Y, in the middle joint's frame, at the bend point.
    const Vec u1 = row(s.middleWorld, 0), y = row(s.middleWorld, 1), v1 = row(s.middleWorld, 2);
    const Vec u2 = row(s.lowerWorld, 0), v2 = row(s.lowerWorld, 2);
    const JxMatrix44 hinge = frame({dot(u2, u1), dot(u2, y), dot(u2, v1)}, {dot(y, u1), dot(y, y), dot(y, v1)},
                                   {dot(v2, u1), dot(v2, y), dot(v2, v1)}, {0.0f, 0.0f, 0.0f});
    j[2]->setMatrix(hinge);
    j[3]->setMatrix(mulRigidInverse(s.target, s.lowerWorld));
}
