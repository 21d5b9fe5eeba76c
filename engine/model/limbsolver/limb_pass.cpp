// The limb-solver pass of the model unit: the waist lowering that follows the tilt of the
// ground plane, one solver call per typed joint through the solver table, the rotation blend
// of joints marked with mAttr bit 8 against their parent's rotation, and the root lowering.
// Also the joint's local matrix and the two hooks' base behaviour.
#include "engine/model/limbsolver/limb_math.h"

// Each pass first moves mWaistAdjust one step toward its target, then walks the joints in array
// order with a limb matrix lowered by the new value. For each joint, limbSolverCall turns the type
// into a solver kind with its arguments, solveLimbs makes that call, and a marked joint is then
// blended against its parent. The joint array is the shared state, so a joint sees whatever
// earlier joints' steps wrote to it. The first joint is lowered only after the walk.
JxMatrix44& uModel::Joint::getMatrix(JxMatrix44& out) const {
    // This assigns the whole matrix, so it has to come before the translation is written into the
    // fourth row.
    out = limbsolver::quatRotation(mQuat);
    out.m[3][0] = mTrans.x;
    out.m[3][1] = mTrans.y;
    out.m[3][2] = mTrans.z;
    out.m[3][3] = 1.0f;
    return out;
}

bool uModel::adjustLimbTarget(Joint*, JxVector4*) { return false; }

bool uModel::adjustFootToGround(Joint* joint, JxVector4* root) {
    if (!joint || !root) return false;
    // The hook passes on a temporary built from x, y and z with w at 0, so the call cannot move
    // the caller's root through it.
    return adjustJointToGround(joint, {root->x, root->y, root->z, 0.0f});
}

namespace limbsolver {
namespace {

constexpr uint8_t kAttrRotationBlend = 0x8;

// Hamilton product with x, y, z, w storage. The order of the operands matters: the blend needs
// inverse(parent) * joint.
JxVector4 passQuatProduct(const JxVector4& a, const JxVector4& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The rotation of joint `i` blended toward its rotation with the parent's taken out. Without a
// parent (or with one outside the array) the parent counts as the identity; a zero parent
// rotation or a blend that cancels to nothing keeps the joint's rotation.
void passBlendRotation(uModel& model, uint32_t i, float weight) {
    uModel::Joint& joint = model.getJoint(i);
    const JxVector4 q = joint.mQuat;
    JxVector4 p = {0.0f, 0.0f, 0.0f, 1.0f};
    // A parent index such as 255 in a three-joint model fails this test and leaves p as the
    // identity, so the blend then only normalises q.
    if (joint.mParent < model.getJointNum()) p = model.getJoint(joint.mParent).mQuat;
    const float m = p.x * p.x + p.y * p.y + p.z * p.z + p.w * p.w;
    // Written as a negated comparison so that a NaN length is turned away along with zero.
    if (!(m > 0.0f)) return;
    // Dividing the conjugate by the squared length gives a true inverse for parents that are not
    // of unit length: p = (0, 0, 0, 2) has m = 4 and inverse w = 0.5.
    const JxVector4 inv = {-p.x / m, -p.y / m, -p.z / m, p.w / m};
    JxVector4 r = passQuatProduct(inv, q);
    // r and -r are the same rotation; taking the one on q's side keeps the blend on the shorter
    // way.
    if (q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w < 0.0f) r = {-r.x, -r.y, -r.z, -r.w};
    // The weight is not clamped: 0 gives q, 1 gives r, and 2 gives 2r - q, which cancels when r is
    // half of q.
    const JxVector4 c = {q.x + (r.x - q.x) * weight, q.y + (r.y - q.y) * weight, q.z + (r.z - q.z) * weight,
                         q.w + (r.w - q.w) * weight};
    const float len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z + c.w * c.w);
    if (!(len >= kEps)) return;
    joint.setQuat({c.x / len, c.y / len, c.z / len, c.w / len});
}

}  // namespace
}  // namespace limbsolver

// The meaning of the last three values depends on the kind, and solveLimbs passes on only those
// its solver takes. Type 44, for example, becomes kOffsetTarget with side 1 and both integers 1,
// while its float is dropped.
uModel::LimbSolverCall uModel::limbSolverCall(uint8_t type) {
    using K = LimbSolverCall::Kind;
    auto call = [](K kind, float side, float f, int32_t a, int32_t b) { return LimbSolverCall{kind, side, f, a, b}; };
    switch (type) {
        case 3: return call(K::kHintEffector, 1.0f, 1.0f, 0, 0);
        case 4: return call(K::kHintEffector, -1.0f, 1.0f, 0, 0);
        case 5: return call(K::kOffsetTarget, 1.0f, 0.0f, 1, 0);
        case 6: return call(K::kOffsetTarget, -1.0f, 0.0f, 1, 0);
        case 7: return call(K::kHint, 1.0f, 1.0f, 0, 0);
        case 8: return call(K::kHint, -1.0f, 1.0f, 0, 0);
        case 9: return call(K::kHint, 1.0f, -1.0f, 0, 0);
        case 10: return call(K::kHint, -1.0f, -1.0f, 0, 0);
        case 11: return call(K::kSplitUpper, 1.0f, 1.0f, 0, 0);
        case 12: return call(K::kSplitUpper, -1.0f, 1.0f, 0, 0);
        case 13: return call(K::kSplitLower, 1.0f, 1.0f, 0, 0);
        case 14: return call(K::kSplitLower, -1.0f, 1.0f, 0, 0);
        case 15: return call(K::kOffsetTargetHinge, 1.0f, 0.0f, 0, 0);
        case 16: return call(K::kOffsetTargetHinge, -1.0f, 0.0f, 0, 0);
        case 17: return call(K::kYHinge, 1.0f, 0.0f, 1, 0);
        case 18: return call(K::kYHinge, -1.0f, 0.0f, 0, 0);
        case 21: return call(K::kOffsetTarget, 1.0f, 0.0f, 0, 0);
        case 22: return call(K::kOffsetTarget, -1.0f, 0.0f, 0, 0);
        case 41: return call(K::kHint, 1.0f, 1.0f, 1, 0);
        case 42: return call(K::kZHinge, -1.0f, 0.0f, 0, 0);
        case 43: return call(K::kZHinge, 1.0f, 0.0f, 0, 0);
        case 44: return call(K::kOffsetTarget, 1.0f, 0.0f, 1, 1);
        case 45: return call(K::kOffsetTarget, -1.0f, 0.0f, 1, 1);
        case 46: return call(K::kOffsetTarget, 1.0f, 0.0f, 0, 1);
        case 47: return call(K::kOffsetTarget, -1.0f, 0.0f, 0, 1);
        case 48: return call(K::kOffsetTargetHinge, 1.0f, 0.0f, 1, 0);
        case 49: return call(K::kOffsetTargetHinge, -1.0f, 0.0f, 1, 0);
        case 50: return call(K::kYHinge, 1.0f, 0.0f, 1, 1);
        case 51: return call(K::kYHinge, -1.0f, 0.0f, 0, 1);
        default: break;
    }
    // These kinds carry the type number itself in arg0, because the solver picks its axis from it;
    // side stays 0 and is not passed.
    if ((type >= 23 && type <= 28) || (type >= 35 && type <= 40)) return call(K::kAxis, 0.0f, 0.0f, type, 0);
    if (type >= 29 && type <= 34) return call(K::kAxisEffector, 0.0f, 0.0f, type, 0);
    return call(K::kNone, 0.0f, 0.0f, 0, 0);
}

void uModel::solveLimbs() {
    if (!mpModel || mpModel->getJointNum() == 0) return;
    // One minus the plane normal's y: 0 for level ground, 1 for a vertical plane, 2 for an
    // inverted one. A normal longer than 1 can make it negative, hence the clamp below.
    float s = 1.0f - (mBasePlane.x * 0.0f + mBasePlane.y * 1.0f + mBasePlane.z * 0.0f);
    if (s < 0.0f) s = 0.0f;
    const float g = mWaistAdjustCurve.getValue(s) * mWaistAdjustFactor - mWaistOffset;
    // The step stops at the target: from 0 toward 5 at speed 2 the passes give 2, 4, 5. After this
    // branch the value is at most g, so the downward branch cannot also run.
    if (g > mWaistAdjust) {
        mWaistAdjust += mWaistAdjustSpeed;
        if (mWaistAdjust > g) mWaistAdjust = g;
    }
    if (mWaistAdjust > g) {
        mWaistAdjust -= mWaistAdjustSpeed;
        if (mWaistAdjust < g) mWaistAdjust = g;
    }
    JxMatrix44 m = mLocalMatrix;
    m.m[3][1] -= mWaistAdjust;

    using K = LimbSolverCall::Kind;
    for (uint32_t i = 0; i < mJointCount; ++i) {
        const Joint& joint = mpJoint[i];
        const LimbSolverCall c = limbSolverCall(joint.mType);
        // Solvers take the joint's number, whereas the blend below takes its array index; the two
        // can differ.
        const uint32_t n = joint.mNo;
        switch (c.kind) {
            case K::kNone: break;
            case K::kOffsetTarget: solveOffsetTargetLimbIK(m, n, c.side, c.arg0, c.arg1); break;
            case K::kOffsetTargetHinge: solveOffsetTargetHingeLimbIK(m, n, c.side, c.arg0); break;
            case K::kHintEffector: solveHintEffectorLimbIK(m, n, c.side, c.value); break;
            case K::kHint: solveHintLimbIK(m, n, c.side, c.value, c.arg0); break;
            case K::kZHinge: solveZHingeLimbIK(m, n, c.side); break;
            case K::kSplitUpper: solveSplitUpperLimbIK(m, n, c.side, c.value); break;
            case K::kSplitLower: solveSplitLowerLimbIK(m, n, c.side, c.value); break;
            case K::kYHinge: solveYHingeLimbIK(m, n, c.side, c.arg0, c.arg1); break;
            case K::kAxis: solveAxisLimbIK(m, n, c.arg0); break;
            case K::kAxisEffector: solveAxisEffectorLimbIK(m, n, c.arg0); break;
        }
        // The blend follows the joint's own solver call so that it works on the solved rotation,
        // and children later in the array read the blended one.
        if (mpJoint[i].mAttr & limbsolver::kAttrRotationBlend) limbsolver::passBlendRotation(*this, i, mRotInverseWeight);
    }
    // Solvers have to see the root joint unlowered, since m already carries the drop. The full
    // amount is taken off whatever y holds, so y must be set afresh before each pass.
    if (mJointCount > 0) mpJoint[0].mTrans.y -= mWaistAdjust;
}
