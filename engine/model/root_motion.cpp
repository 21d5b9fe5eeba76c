// Root motion: each playing slot's root tracks turned into a change of the model's placement
// since the slot's previous root sample, blended or added over the slots like joint channels,
// applied to "mPos" and "mQuat" and published as "mDeltaPos" and "mDeltaQuat"; and each
// slot's root step to its next sample, which a following motion may carry on.
#include <algorithm>

#include "engine/model/model_unit.h"
#include "engine/model/motion_math.h"

namespace {

namespace mm = motion_math;

void rootSample(uModel::Motion& s, float f, bool reflect, JxVector3& t, JxVector4& q) {
    const JxVector4 v = sampleMotionCursor(s.mNullTransCursor, f);
    t = {v.x, v.y, v.z, 0.0f};
    q = sampleMotionCursor(s.mNullQuatCursor, f);
    if (reflect) mm::reflect(t, q);
}

}  // namespace

void uModel::calcRootMotion() {
    using Motion = uModel::Motion;
    const uint32_t n = std::min(mBlendNum, kSlotCount);
    JxVector3 accT = mm::kZeroVec;
    JxVector4 accQ = mm::kIdentityQuat;
    bool contributed = false;
    for (uint32_t k = 0; k < n; ++k) {
        Motion& s = mMotion[k];
        if (s.mMotionNo == Motion::kNoMotion) continue;
        const bool reflect = (s.mAttr & (Motion::kAttrMirror | Motion::kAttrReflectRoot)) != 0;
        JxVector3 t;
        JxVector4 q;
        rootSample(s, s.mSampleFrame, reflect, t, q);
        s.mNullTrans = t;
        s.mNullQuat = q;
        if (!(s.mAttr & Motion::kAttrNoRootMove)) {
            const float wt = s.mNullTransCursor.mWeight * s.mBlend;
            const float wr = s.mNullQuatCursor.mWeight * s.mBlend;
            JxVector3 dT;
            JxVector4 dQ;
            if (!(s.mAttr & (Motion::kAttrAbsTrans | Motion::kAttrAbsTransScaled))) {
                const JxVector4 invP = mm::inverse(s.mPrevQuat);
                const JxVector4 c = mm::mul(mQuat, invP);
                dT = mm::rotate(c, mm::sub(t, s.mPrevTrans));
                dQ = mm::mul(invP, q);
            } else {
                dT = t;
                dQ = q;
            }
            if (!contributed) {
                accT = dT;
                accQ = dQ;
                contributed = true;
            } else if (s.mAttr & Motion::kAttrAdditive) {
                accQ = mm::mul(mm::nlerp(mm::kIdentityQuat, dQ, wr), accQ);
                accT = mm::add(accT, mm::scale(dT, wt));
            } else {
                accT = mm::lerp(accT, dT, wt);
                accQ = mm::nlerp(accQ, dQ, wr);
            }
        }
        // The root step to the next sample, from the state the last advance left.
        const bool endNext = (s.mState & Motion::kStateEndNext) != 0;
        const bool atEnd = (s.mState & Motion::kStateAtEnd) != 0;
        JxVector3 ta, tb;
        JxVector4 qa, qb;
        if (!endNext && !atEnd) {
            rootSample(s, s.mSampleNextFrame, reflect, ta, qa);
            const JxVector4 inv = mm::inverse(q);
            s.mStepTrans = mm::rotate(inv, mm::sub(ta, t));
            s.mStepQuat = mm::mul(inv, qa);
        } else if (!endNext && atEnd && !(s.mPrevState & Motion::kStateEndNext)) {
            rootSample(s, s.mFrameMax, reflect, ta, qa);
            rootSample(s, s.mFrame, reflect, tb, qb);
            const JxVector4 inv = mm::inverse(qb);
            s.mStepTrans = mm::rotate(inv, mm::sub(ta, tb));
            s.mStepQuat = mm::mul(inv, qa);
        } else if (endNext) {
            rootSample(s, s.mFrameMax, reflect, ta, qa);
            const JxVector4 inv = mm::inverse(q);
            s.mStepTrans = mm::rotate(inv, mm::sub(ta, t));
            s.mStepQuat = mm::mul(inv, qa);
        }
        s.mPrevQuat = q;
        s.mPrevTrans = {t.x, t.y, t.z, 0.0f};
    }
    if (!contributed) {
        mDeltaQuat = mm::kIdentityQuat;
        mDeltaPos = mm::kZeroVec;
        return;
    }
    const uint32_t attr0 = mMotion[0].mAttr;
    if (!(attr0 & (Motion::kAttrAbsTrans | Motion::kAttrAbsTransScaled))) {
        // The change in the model's own axes, scaled there, and back to world axes.
        const JxVector4 inv = {-mQuat.x, -mQuat.y, -mQuat.z, mQuat.w};
        JxVector3 local = mm::rotate(inv, accT);
        local = {local.x * mNullTransScale.x * mScale.x, local.y * mNullTransScale.y * mScale.y,
                 local.z * mNullTransScale.z * mScale.z, 0.0f};
        const JxVector3 world = mm::rotate(mQuat, local);
        mPos = {mPos.x + world.x, mPos.y + world.y, mPos.z + world.z, 0.0f};
        mDeltaPos = world;
    } else {
        JxVector3 p = accT;
        if (attr0 & Motion::kAttrAbsTransScaled) p = {p.x * mScale.x, p.y * mScale.y, p.z * mScale.z, 0.0f};
        mPos = {p.x, p.y, p.z, 0.0f};
        mDeltaPos = mm::kZeroVec;
    }
    if (attr0 & Motion::kAttrAbsRot) {
        mQuat = accQ;
        mDeltaQuat = mm::kIdentityQuat;
    } else {
        mQuat = mm::normalize(mm::mul(mQuat, accQ));
        mDeltaQuat = accQ;
    }
}
