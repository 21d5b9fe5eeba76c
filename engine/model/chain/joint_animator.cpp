/*
 * Captures a target model's joint matrices into two record buffers, turns changed result matrices
 * into rotations, blends those against identity and writes the matrices back to the model. Binding
 * sizes the buffers, the capture fills them, and a derived class then edits the result records
 * before calling calcJointRotations, which ends in blendJoints, and finally applyJoints. A
 * captured flag links the steps: the capture sets it only on success, and the later steps do
 * nothing while it is clear.
 */
#include "engine/model/chain/joint_animator.h"

#include <cmath>
#include <cstring>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "engine/model/chain/chain_sim_step.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"

JX_DEFINE_ABSTRACT_CLASS(uJointAnimator, cUnit, kJxDTIAbstract);

namespace jointanim {

// Length of one matrix row over four components. In an affine frame the first three rows have a
// zero last component, so this equals the scale along that axis.
inline float rowLength4(const JxMatrix44& m, int r) {
    const float* v = m.m[r];
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
}

}  // namespace jointanim

uJointAnimator::uJointAnimator() = default;

uJointAnimator::~uJointAnimator() { releaseBuffers(); }

void uJointAnimator::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addVariable(this, "mBlendRatio", kJxPropF32, &mBlendRatio, 0);
}

// May be called repeatedly, since each pointer is nulled after its free. Clearing the captured
// flag also stops the blend and write-back from touching freed records; the joint count is left
// for the caller to set.
void uJointAnimator::releaseBuffers() {
    if (mpAnimated) jxFreeFor(DTI, mpAnimated);
    if (mpResult) jxFreeFor(DTI, mpResult);
    if (mpBindMatrices) jxFreeFor(DTI, mpBindMatrices);
    if (mpJointMap) jxFreeFor(DTI, mpJointMap);
    mpAnimated = nullptr;
    mpResult = nullptr;
    mpBindMatrices = nullptr;
    mpJointMap = nullptr;
    mCaptured = 0;
}

// The old buffers go before the new count is taken, so no buffer outlives the size it was made
// for. If an allocation fails, mForcedInvalid makes later captures refuse, and what was obtained
// is freed at the next release.
void uJointAnimator::setTargetModel(uModel* model) {
    mpTargetModel = model;
    releaseBuffers();
    if (!model) {
        mJointCount = 0;
        return;
    }
    mJointCount = model->getJointNum();
    const uint32_t n = mJointCount;
    // Zero-joint models still get a joint map, so the buffers are never read unallocated.
    mpAnimated = static_cast<ChainJointRecord*>(jxAllocateFor(DTI, sizeof(ChainJointRecord) * (n ? n : 1)));
    mpResult = static_cast<ChainJointRecord*>(jxAllocateFor(DTI, sizeof(ChainJointRecord) * (n ? n : 1)));
    mpBindMatrices = static_cast<JxMatrix44*>(jxAllocateFor(DTI, sizeof(JxMatrix44) * (n ? n : 1)));
    mpJointMap = static_cast<uint8_t*>(jxAllocateFor(DTI, 256));
    if (!mpAnimated || !mpResult || !mpBindMatrices || !mpJointMap) {
        mForcedInvalid = 1;
        return;
    }
    std::memset(mpAnimated, 0, sizeof(ChainJointRecord) * n);
    std::memset(mpResult, 0, sizeof(ChainJointRecord) * n);
    const uint8_t* table = model->getJointNoTable();
    if (table) {
        std::memcpy(mpJointMap, table, 256);
    } else {
        std::memset(mpJointMap, 0xff, 256);
    }
    const rModel* res = model->getModelResource();
    for (uint32_t i = 0; i < n; ++i) {
        // Joints that the resource does not cover get identity, which leaves the product in
        // calcJointRotations unchanged.
        mpBindMatrices[i] = (res && i < res->getJointNum()) ? res->getJointMatrix(i) : JxMatrix44::identity();
    }
}

void uJointAnimator::capturePose() {
    // Cleared before the checks, so an early return also cancels the previous frame's capture and
    // applyJoints cannot write a stale pose.
    mCaptured = 0;
    if (mForcedInvalid || !mpTargetModel) return;
    uModel* model = mpTargetModel;
    uint32_t attr = 0;
    const uint32_t slots = model->mBlendNum < uModel::kSlotCount ? model->mBlendNum : uModel::kSlotCount;
    // The bits of the used slots are merged, so one slot with the scale bit is enough to have
    // every joint measured.
    for (uint32_t s = 0; s < slots; ++s) attr |= model->getMotion(s).mAttr;
    const uint32_t state = model->getState();
    if (state != kStateBorn && state != kStateActive) return;
    // The model's skeleton changed size since binding: bind again before copying into buffers
    // sized for the old count.
    if (model->getJointNum() != mJointCount || !mpAnimated) {
        setTargetModel(model);
        // Set before the allocation check, so a rebind is reported even if it failed.
        mRebound = true;
        if (mForcedInvalid) return;
    }
    const bool scaled = (attr & 0x40u) != 0;
    for (uint32_t i = 0; i < mJointCount; ++i) {
        const uModel::Joint& j = model->getJoint(i);
        ChainJointRecord& a = mpAnimated[i];
        a.mMatrix = j.mWorldMat;
        // Only the matrix of the result record is filled here. Its rotation must come from
        // calcJointRotations or the derived class before blendJoints reads it.
        mpResult[i].mMatrix = j.mWorldMat;
        if (scaled) {
            a.mScale = {jointanim::rowLength4(j.mWorldMat, 0), jointanim::rowLength4(j.mWorldMat, 1),
                        jointanim::rowLength4(j.mWorldMat, 2), 0.0f};
        } else {
            a.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        }
        a.mQuat = j.mQuat;
        a.mPos = {j.mWorldMat.m[3][0], j.mWorldMat.m[3][1], j.mWorldMat.m[3][2], 0.0f};
    }
    mCaptured = 1;
}

void uJointAnimator::moveLate() { capturePose(); }

// Both buffers must move together, because blendJoints rebuilds the result matrix from the
// animated one and would lose a shift given to the result alone.
void uJointAnimator::shiftOrigin(const JxVector3& offset, uint32_t) {
    if (!mpTargetModel || !mpAnimated || !mpResult) return;
    ChainJointRecord* buffers[2] = {mpAnimated, mpResult};
    for (ChainJointRecord* buf : buffers) {
        for (uint32_t i = 0; i < mJointCount; ++i) {
            buf[i].mMatrix.m[3][0] += offset.x;
            buf[i].mMatrix.m[3][1] += offset.y;
            buf[i].mMatrix.m[3][2] += offset.z;
            buf[i].mPos.x += offset.x;
            buf[i].mPos.y += offset.y;
            buf[i].mPos.z += offset.z;
        }
    }
}

void uJointAnimator::calcJointRotations() {
    if (!mCaptured) return;
    for (uint32_t i = 0; i < mJointCount; ++i) {
        const JxVector3& sc = mpAnimated[i].mScale;
        JxMatrix44 s = JxMatrix44::identity();
        s.m[0][0] = sc.x;
        s.m[1][1] = sc.y;
        s.m[2][2] = sc.z;
        // The product runs captured scale, bind matrix, then result matrix.
        const JxMatrix44 r = multiply(multiply(s, mpBindMatrices[i]), mpResult[i].mMatrix);
        mpResult[i].mQuat = chainmath::quatFromMatrix(r);
    }
    blendJoints();
}

// Ratio 0 keeps the result rotation in full and ratio 1 reduces it to identity, giving back the
// animated pose; a quarter turn at 0.5 becomes an eighth. The rotation is replaced in place by its
// product with the animated one, so a second call needs fresh result rotations.
void uJointAnimator::blendJoints() {
    if (!mCaptured) return;
    const JxVector4 identity = {0.0f, 0.0f, 0.0f, 1.0f};
    for (uint32_t i = 0; i < mJointCount; ++i) {
        const JxVector4 b = chainmath::slerp(mpResult[i].mQuat, identity, mBlendRatio);
        mpResult[i].mQuat = chainmath::quatMul(b, mpAnimated[i].mQuat);
        mpResult[i].mMatrix = multiply(mpAnimated[i].mMatrix, chainmath::matrixFromQuat(b));
    }
}

void uJointAnimator::applyJoints() {
    if (!mCaptured || !mpTargetModel) return;
    // The model may have changed size since the capture, so the smaller count bounds both the
    // records and the joints.
    const uint32_t n = mJointCount < mpTargetModel->getJointNum() ? mJointCount : mpTargetModel->getJointNum();
    for (uint32_t i = 0; i < n; ++i) mpTargetModel->getJoint(i).mWorldMat = mpResult[i].mMatrix;
}
