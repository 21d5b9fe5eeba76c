/*
 * Overrides a joint's world matrix with a stored one, fully or by weight. setup, setJoint,
 * attachJoints and applyResource record the joint number and attach it if a model is set;
 * otherwise update can attach it later. During the joint pass calc mixes mMat with the joint and
 * then puts back whichever parts the two apply flags exclude.
 */
#include "engine/model/constraint/cns_matrix.h"

#include "engine/model/constraint/constraint_resources.h"

JX_DEFINE_CLASS(uCnsMatrix, uConstraint, 0);

namespace {
uCnsMatrix& matrixOf(void* o) { return *static_cast<uCnsMatrix*>(o); }
}  // namespace

uCnsMatrix::uCnsMatrix() = default;
uCnsMatrix::~uCnsMatrix() = default;

void uCnsMatrix::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    cns::addResourceProperty(list, this, "mpCnsMatrixRes");
    list->addAccessor(
        this, "Joint", kJxPropS32, +[](void* o) -> uint32_t { return matrixOf(o).mJointNo; },
        +[](void* o, uint32_t v) { matrixOf(o).setJoint(v); }, 0);
    list->addVariable(this, "mMat", kJxPropMatrix44, &mMat, 0);
}

void uCnsMatrix::shiftOrigin(const JxVector3& offset, uint32_t word) {
    uConstraint::shiftOrigin(offset, word);
    // mMat is a world matrix, so its translation has to move with the origin; its axis rows do not
    // change.
    mMat.m[3][0] += offset.x;
    mMat.m[3][1] += offset.y;
    mMat.m[3][2] += offset.z;
}

void uCnsMatrix::setup(uModel* model, uint32_t jointNo, uint32_t priority) {
    setModel(model);
    setPriority(priority);
    mJointNo = jointNo;
    if (getModel()) attachJointNo(getModel(), mJointNo);
}

void uCnsMatrix::setJoint(uint32_t no) {
    mJointNo = no;
    if (getModel()) attachJointNo(getModel(), no);
}

void uCnsMatrix::attachJoints(uModel::Joint** joints, uint32_t count) {
    if (count == 0 || !joints || !joints[0]) return;
    mJointNo = joints[0]->mNo;
    if (getModel()) attachJointNo(getModel(), mJointNo);
}

void uCnsMatrix::calc(uModel::Joint* joint, uModel* model) {
    if (!mEnable) return;
    // A copy, because the joint is overwritten below and the old rows are still needed to restore
    // the excluded parts.
    const JxMatrix44 j0 = joint->mWorldMat;
    if (mBlendWeight < 1.0f) {
        const JxMatrix44 p = cns::parentMatrix(model, joint);
        const JxMatrix44 pinv = inverse(p);
        // Multiplying by the parent's inverse on the right makes both matrices local; the blended
        // result returns to world space through p.
        const JxMatrix44 lm = multiply(mMat, pinv);
        const JxMatrix44 lj = multiply(j0, pinv);
        JxMatrix44 l;
        blend(l, lm, lj, mBlendWeight);
        joint->mWorldMat = multiply(l, p);
    } else {
        joint->mWorldMat = mMat;
    }
    // Restoring comes after the blend, so an excluded part is exactly the joint's old one at any
    // weight. With both flags 0 the joint ends unchanged.
    if (!mApplyTrans) cns::setRow(joint->mWorldMat, 3, cns::row(j0, 3));
    if (!mApplyRot) {
        for (int k = 0; k < 3; ++k) cns::setRow(joint->mWorldMat, k, cns::row(j0, k));
    }
}

void uCnsMatrix::applyResource(cResource* resource) {
    if (!resource) {
        mRes.reset(nullptr);
        return;
    }
    // Applying the held resource again is ignored, which keeps any later change to mMat, such as
    // an origin shift.
    if (!resource->getDTI()->isKindOf(&rCnsMatrix::DTI) || resource == mRes.get()) return;
    mRes.reset(resource);
    uConstraint::applyResource(resource);
    const auto* r = static_cast<rCnsMatrix*>(resource);
    mMat = r->mMat;
    mJointNo = r->mJoint;
    if (getModel()) attachJointNo(getModel(), mJointNo);
}
