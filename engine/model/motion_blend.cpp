// The motion step of a model: binding changed slots (with the pose captured for the
// cross-fade), sampling every playing slot into the joints (write, blend, add, override,
// mirror, limb-chain targets), and the cross-fade back from the captured pose.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/model/coord_unit.h"
#include "engine/model/model_unit.h"
#include "engine/model/motion_math.h"

namespace {

namespace mm = motion_math;
using Motion = uModel::Motion;

// Any of these bits makes calcMotion run sampleJoints instead of sampleJointsSimple. The mask
// contains kBlendLimbJoints (0x02000000), because chain starts and type-20 targets are worked out
// in the full sampler alone.
constexpr uint32_t kBlendFullSamplerMask = 0x82004140u;
constexpr uint32_t kBlendLimbJoints = 0x2000000u;
constexpr uint32_t kBlendIdentityBind = 0x10000000u;
// Set by restartMotions while at least one slot holds a motion and cleared when none does. Like
// the other flags in the top byte, it survives updateMotion, which rewrites only the low 24 bits.
constexpr uint32_t kBlendPlaying = 0x20000000u;

// Vectors are rows here, so the product applies a first and then b; swapping the arguments changes
// the result.
JxMatrix44 blendMul(const JxMatrix44& a, const JxMatrix44& b) {
    JxMatrix44 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

JxMatrix44 blendTranspose(const JxMatrix44& a) {
    JxMatrix44 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[j][i];
    }
    return r;
}

// Row-vector matrix of a rotation and a translation row.
JxMatrix44 blendPose(const JxVector4& q, const JxVector3& t) {
    JxMatrix44 m = coord_math::quaternionMatrix(q);
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

// Types that start a chain whose end is a type-20 target.
bool blendChainStart(uint8_t type) {
    switch (type) {
        case 5: case 6: case 15: case 16: case 17: case 18: case 21: case 22:
        case 44: case 45: case 46: case 47: case 48: case 49: case 50: case 51:
            return true;
        default:
            return false;
    }
}

// The types the joints following a chain's first joint take (0 ends the list).
const uint8_t* blendChainTypes(uint8_t type) {
    // bindMotion lays these lists over consecutive joint numbers. A type-3 joint numbered 10 gives
    // type 2 to joint 11, type 19 to joint 12 and type 2 to joint 13.
    static const uint8_t kTwoBone[] = {2, 19, 2, 0};
    static const uint8_t kTarget[] = {2, 20, 0};
    static const uint8_t kEnd[] = {2, 19, 0};
    static const uint8_t kThreeBone[] = {2, 2, 19, 0};
    static const uint8_t kThreeTarget[] = {2, 2, 20, 0};
    switch (type) {
        case 3: case 4:
            return kTwoBone;
        case 5: case 6: case 17: case 18: case 21: case 22: case 44: case 45: case 46: case 47: case 50: case 51:
            return kTarget;
        case 7: case 8: case 9: case 10: case 29: case 30: case 31: case 32: case 33: case 34: case 41:
            return kEnd;
        case 11: case 12: case 13: case 14:
            return kThreeBone;
        case 15: case 16: case 48: case 49:
            return kThreeTarget;
        default:
            return nullptr;
    }
}

JxVector3 blendSampleVec(MotionCursor& c, float f) {
    const JxVector4 v = sampleMotionCursor(c, f);
    return {v.x, v.y, v.z, 0.0f};
}

// A weight between 0 and 1 sets only the channel's plain bit; exactly 1 sets its full bit too. A
// rotation weight of 0.5 gives kMaskRot, a weight of 1 gives kMaskRot and kMaskRotFull.
// restartMotions reads the full bits to tell which channels an upper slot hides.
uint32_t blendChannelMask(const Motion::JointTrackSet& set) {
    uint32_t m = 0;
    if (set.mRot.mWeight != 0.0f) m |= Motion::kMaskRot;
    if (set.mRot.mWeight == 1.0f) m |= Motion::kMaskRotFull;
    if (set.mTrans.mWeight != 0.0f) m |= Motion::kMaskTrans;
    if (set.mTrans.mWeight == 1.0f) m |= Motion::kMaskTransFull;
    if (set.mScale.mWeight != 0.0f) m |= Motion::kMaskScale;
    if (set.mScale.mWeight == 1.0f) m |= Motion::kMaskScaleFull;
    return m;
}

// A slot's rotation and translation of joint `src` at frame f: sampled where the slot has the
// track, else identity and zero for plain layers, else the joint's bind values.
void blendSamplePose(Motion::JointTrackSet& set, float f, bool plain, const rModel& model, uint32_t src,
                     const JxVector3& offset, JxVector4& q, JxVector3& t) {
    if (set.mRot.mpTrack) {
        q = sampleMotionCursor(set.mRot, f);
    } else if (plain) {
        // Identity and zero are neutral for an additive layer, so a joint channel it has no track
        // for adds nothing. Bind values here would be added on top of a pose that already contains
        // them.
        q = mm::kIdentityQuat;
    } else {
        q = coord_math::matrixQuaternion(model.getLocalBindMatrix(src));
    }
    if (set.mTrans.mpTrack) {
        t = blendSampleVec(set.mTrans, f);
    } else if (plain) {
        t = mm::kZeroVec;
    } else {
        t = {offset.x, offset.y, offset.z, 0.0f};
    }
}

}  // namespace

void uModel::Joint::setMatrix(const JxMatrix44& m) {
    // Only rotation and translation are taken from the matrix; mScale keeps its old value.
    mQuat = coord_math::matrixQuaternion(m);
    mTrans = {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

void uModel::updateMotion() {
    if (!mpModel || mBlendNum == 0) return;
    const uint32_t n = std::min(mBlendNum, kSlotCount);
    for (uint32_t k = 0; k < n; ++k) {
        if (mMotion[k].mState & Motion::kStateChanged) {
            // One call handles every changed slot, so the search stops at the first. It has to
            // come before the attributes are gathered below, because bindMotion adds bits to mAttr
            // and restartMotions adds the previous update's bits to mCarriedAttr.
            restartMotions();
            break;
        }
    }
    uint32_t attr = mCarriedAttr;
    for (uint32_t k = 0; k < n; ++k) attr |= mMotion[k].mAttr;
    // The low 24 bits are rebuilt on each update from the slots and the carried bits, so an
    // attribute that no slot has any more drops out. The top byte holds state set while binding,
    // such as kBlendPlaying and kBlendLimbJoints, and must be kept.
    mMotionCalcFlag = (mMotionCalcFlag & 0xff000000u) | (attr & 0x00ffffffu);
    calcMotion();
    advanceMotions();
}

void uModel::calcMotion() {
    const uint32_t n = std::min(mBlendNum, kSlotCount);
    if (mMotionCalcFlag & kBlendPlaying) {
        calcSampleFrames();
        calcRootMotion();
        if (mJointCount > 0 && !(mMotion[0].mAttr & Motion::kAttrNoJoints)) {
            if (mMotionCalcFlag & kBlendFullSamplerMask) {
                sampleJoints();
            } else {
                sampleJointsSimple();
            }
        }
        return;
    }
    // With nothing playing, the joints are put back to the reset pose while a slot is still
    // fading. applyInterpolation writes its blend back into the joints, so without a fresh pose
    // each step would blend the previous step's result again. When no slot is fading, the joints
    // are left as they are.
    for (uint32_t k = 0; k < n; ++k) {
        if (mMotion[k].mState & Motion::kStateInterpolating) {
            resetJointPose();
            return;
        }
    }
}

void uModel::sampleJointsSimple() {
    const uint32_t n = std::min(mBlendNum, kSlotCount);
    // mode is 1 until a slot with a motion has been applied, and that slot writes the base pose to
    // all joints, tracked or not, ignoring its weights. Later slots run with 0 and blend, or with
    // 2 and replace. If slot 0 is empty, slot 1 becomes the base.
    uint32_t mode = 1;
    for (uint32_t k = 0; k < n; ++k) {
        Motion& s = mMotion[k];
        if (s.mMotionNo == Motion::kNoMotion || !s.mpJointTrackSet) continue;
        // An override slot that is also the first gets mode 3, not 1, so it too skips joints whose
        // mask has none of the low four bits.
        if (s.mAttr & Motion::kAttrOverride) mode |= 2;
        const bool additive = (s.mAttr & Motion::kAttrAdditive) != 0;
        const bool plain = additive || (mMotionCalcFlag & kBlendIdentityBind);
        const float f = s.mSampleFrame;
        for (uint32_t j = 0; j < mJointCount; ++j) {
            Joint& joint = mpJoint[j];
            Motion::JointTrackSet& set = s.mpJointTrackSet[j];
            // Joints with attribute bit 0 keep whatever pose they hold; no slot writes to them
            // here.
            if (joint.mAttr & 0x1) continue;
            if (mode != 1 && !(set.mMask & 0xf)) continue;
            JxVector4 q;
            JxVector3 t;
            blendSamplePose(set, f, plain, *mpModel, j, joint.mOffset, q, t);
            if (mode != 0) {
                joint.mQuat = q;
                // This sampler never reads scale tracks, so the scale goes back to one on a write
                // and is left alone by the blends below.
                joint.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
                joint.mTrans = t;
            } else {
                // Channel weight and slot blend multiply: a track weight of 0.5 in a slot blended
                // at 0.5 moves the joint a quarter of the way.
                const float wr = set.mRot.mWeight * s.mBlend;
                const float wt = set.mTrans.mWeight * s.mBlend;
                if (additive) {
                    // The sampled rotation is first weakened towards identity and then multiplied
                    // on, so a weight of 0 leaves the joint unchanged and a weight of 1 adds the
                    // full turn.
                    joint.mQuat = mm::mul(mm::nlerp(mm::kIdentityQuat, q, wr), joint.mQuat);
                    joint.mTrans = mm::add(joint.mTrans, mm::scale(t, wt));
                } else {
                    joint.mQuat = mm::nlerp(joint.mQuat, q, wr);
                    joint.mTrans = mm::lerp(joint.mTrans, t, wt);
                }
            }
        }
        mode = 0;
    }
}

void uModel::sampleJoints() {
    struct Entry {
        JxVector3 t;
        JxVector4 q;
    };
    // Poses as sampled, before weighting, kept so that a chain start can walk up its ancestors.
    // Entries are filled in joint order, so a parent must have a lower index than its child to
    // show the current slot's pose. Joints a slot skips keep the entry of an earlier slot, or
    // identity.
    Entry table[256];
    const uint32_t joints = std::min(mJointCount, 256u);
    // Only the model's joints are ever read back.
    for (uint32_t j = 0; j < joints; ++j) {
        table[j].t = mm::kZeroVec;
        table[j].q = mm::kIdentityQuat;
    }
    mHasLimbJoints = false;
    // Chain bases and type-20 targets are measured in the space the model is placed in, so
    // model-space points go through this matrix. It carries no scale.
    const JxMatrix44 placement = blendPose(mQuat, {mPos.x, mPos.y, mPos.z, 0.0f});
    // Carried from joint to joint: a type-20 joint measures from the base left by the last chain
    // start before it in joint order. The two must therefore stay in that order, with no other
    // chain start between them.
    JxVector3 base = {mPos.x, mPos.y, mPos.z, 0.0f};
    const uint32_t n = std::min(mBlendNum, kSlotCount);
    uint32_t mode = 1;
    for (uint32_t k = 0; k < n; ++k) {
        Motion& s = mMotion[k];
        if (s.mMotionNo == Motion::kNoMotion || !s.mpJointTrackSet) continue;
        if (s.mAttr & Motion::kAttrOverride) mode |= 2;
        const bool additive = (s.mAttr & Motion::kAttrAdditive) != 0;
        const bool plain = additive || (mMotionCalcFlag & kBlendIdentityBind);
        const bool mirror = (s.mAttr & Motion::kAttrMirror) != 0;
        const float f = s.mSampleFrame;
        for (uint32_t j = 0; j < joints; ++j) {
            Joint& joint = mpJoint[j];
            // A joint without a symmetry index is sampled from its own tracks and not reflected,
            // even in a mirrored slot. A joint that names itself is reflected in place.
            const bool mirrored = mirror && joint.mSymmetry != rModel::kNoJoint && joint.mSymmetry < mJointCount;
            const uint32_t src = mirrored ? joint.mSymmetry : j;
            Motion::JointTrackSet& set = s.mpJointTrackSet[src];
            if (joint.mAttr & 0x1) continue;
            // The mask belongs to the source joint, so in a mirrored slot it is the counterpart's
            // tracks that decide whether this joint is touched.
            if (mode != 1 && !(set.mMask & 0xf)) continue;
            JxVector4 q;
            JxVector3 t;
            blendSamplePose(set, f, plain, *mpModel, src, mpJoint[src].mOffset, q, t);
            // The reflection has to happen before the table is filled and before any target is
            // measured, so that chains are worked out from the mirrored pose. The scale is taken
            // from the counterpart as it is.
            if (mirrored) mirrorJointPose(joint, &t, &q);
            JxVector3 sc = {1.0f, 1.0f, 1.0f, 0.0f};
            if (set.mScale.mpTrack) sc = blendSampleVec(set.mScale, f);
            table[j].t = t;
            table[j].q = q;
            if (joint.mType != 0) mHasLimbJoints = true;
            const float wt = set.mTrans.mWeight * s.mBlend;
            if (blendChainStart(joint.mType)) {
                // The base is the origin of the chain start's parent, not of the start itself.
                // Without a valid parent, that is the model's own position.
                if (joint.mParent == rModel::kNoJoint || joint.mParent >= mJointCount) {
                    base = {mPos.x, mPos.y, mPos.z, 0.0f};
                } else {
                    JxMatrix44 a = JxMatrix44::identity();
                    // Multiplying from the parent up to the root leaves the parent's model-space
                    // origin in row 3. With unrotated joints, a parent at (0,1,0) under a root at
                    // (0,2,0) gives (0,3,0); a model placed at (10,0,0) makes the base (10,3,0).
                    for (uint32_t p = joint.mParent; p != rModel::kNoJoint && p < mJointCount; p = mpJoint[p].mParent) {
                        a = blendMul(a, blendPose(table[p].q, table[p].t));
                    }
                    const float* r = a.m[3];
                    base = {r[0] * placement.m[0][0] + r[1] * placement.m[1][0] + r[2] * placement.m[2][0] + placement.m[3][0],
                            r[0] * placement.m[0][1] + r[1] * placement.m[1][1] + r[2] * placement.m[2][1] + placement.m[3][1],
                            r[0] * placement.m[0][2] + r[1] * placement.m[1][2] + r[2] * placement.m[2][2] + placement.m[3][2],
                            0.0f};
                }
            } else if (joint.mType == 20) {
                // The sampled translation of a type-20 joint is a model-space point. It is stored
                // as a direction from the base in mTrans and a distance in mLength, so the two
                // blend separately. Base (0,3,0) and target (0,0,4) give (0,-3,4), so length 5 and
                // direction (0,-0.6,0.8).
                const JxVector3 w = {
                    t.x * placement.m[0][0] + t.y * placement.m[1][0] + t.z * placement.m[2][0] + placement.m[3][0],
                    t.x * placement.m[0][1] + t.y * placement.m[1][1] + t.z * placement.m[2][1] + placement.m[3][1],
                    t.x * placement.m[0][2] + t.y * placement.m[1][2] + t.z * placement.m[2][2] + placement.m[3][2], 0.0f};
                JxVector3 v = mm::sub(w, base);
                const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
                // A target almost on the base has no usable direction, so the short vector is kept
                // rather than divided by a length near zero.
                if (d >= mm::kEpsilon) v = mm::scale(v, 1.0f / d);
                // The length is interpolated for additive slots as well. From 3 towards 5 at a
                // weight of 0.25 it becomes 3.5.
                joint.mLength = mode != 0 ? d : (1.0f - wt) * joint.mLength + wt * d;
                t = v;
            }
            if (mode != 0) {
                joint.mTrans = t;
                joint.mQuat = q;
                joint.mScale = sc;
            } else {
                const float wr = set.mRot.mWeight * s.mBlend;
                const float ws = set.mScale.mWeight * s.mBlend;
                if (additive) {
                    joint.mQuat = mm::mul(mm::nlerp(mm::kIdentityQuat, q, wr), joint.mQuat);
                    // Additive scale multiplies, so it is weakened towards one rather than zero: a
                    // sampled 2 at weight 0.5 scales the joint by 1.5.
                    const JxVector3 ls = mm::lerp({1.0f, 1.0f, 1.0f, 0.0f}, sc, ws);
                    joint.mScale = {joint.mScale.x * ls.x, joint.mScale.y * ls.y, joint.mScale.z * ls.z, 0.0f};
                    joint.mTrans = mm::add(joint.mTrans, mm::scale(t, wt));
                } else {
                    joint.mQuat = mm::nlerp(joint.mQuat, q, wr);
                    joint.mScale = mm::lerp(joint.mScale, sc, ws);
                    joint.mTrans = mm::lerp(joint.mTrans, t, wt);
                }
            }
            // Blending or adding directions changes their length: halfway between (1,0,0) and
            // (0,1,0) lies (0.5,0.5,0), about 0.71 long. It is brought back to unit length after
            // each slot, as the distance is already in mLength.
            if (joint.mType == 20) {
                const JxVector3& v = joint.mTrans;
                const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
                if (d >= mm::kEpsilon) joint.mTrans = mm::scale(v, 1.0f / d);
                joint.mTrans.w = 0.0f;
            }
        }
        mode = 0;
    }
}

// N = W(joint)^T F W(s) L W(ps)^T F W(p): the two outer factors depend on the resource only,
// so they are worked out once per resource for every joint (rotations, no translation).
void uModel::buildMirrorFrames() {
    // The count stays 0 until every matrix is written. If there is no allocator or the allocation
    // fails, mirrorJointPose therefore sees no frames, leaves the pose unmirrored and tries to
    // build them again on its next call.
    mMirrorFrameCount = 0;
    if (!mpModel || mJointCount == 0) return;
    // Two matrices are stored per joint. The buffer is reused when it is large enough, so a change
    // of model with no more joints than before only refills it.
    if (!mpMirrorFrames || mMirrorFrameCapacity < mJointCount) {
        JxAllocator* a = getDTIAllocator(&DTI);
        if (!a) return;
        if (mpMirrorFrames) a->free(mpMirrorFrames);
        mpMirrorFrames = static_cast<JxMatrix44*>(a->allocate(sizeof(JxMatrix44) * 2 * mJointCount, 16));
        mMirrorFrameCapacity = mpMirrorFrames ? mJointCount : 0;
        if (!mpMirrorFrames) return;
    }
    // Returns the rotation of a joint's resource matrix with each row scaled to unit length, since
    // the transposes below act as inverses only for matrices without scale. A missing parent gives
    // identity, and a row of zero length stays zero instead of dividing by zero.
    auto w = [&](uint32_t x) {
        JxMatrix44 r = JxMatrix44::identity();
        if (x == rModel::kNoJoint || x >= mJointCount) return r;
        const JxMatrix44& b = mpModel->getJointMatrix(x);
        for (int i = 0; i < 3; ++i) {
            const float len = std::sqrt(b.m[i][0] * b.m[i][0] + b.m[i][1] * b.m[i][1] + b.m[i][2] * b.m[i][2]);
            const float k = len > 0.0f ? 1.0f / len : 0.0f;
            for (int c = 0; c < 3; ++c) r.m[i][c] = b.m[i][c] * k;
        }
        return r;
    };
    JxMatrix44 f = JxMatrix44::identity();
    // Reflects across the plane x = 0. Each final product holds this matrix twice, so the two sign
    // changes cancel and the result is again a rotation that a quaternion can hold.
    f.m[0][0] = -1.0f;
    for (uint32_t j = 0; j < mJointCount; ++j) {
        const Joint& joint = mpJoint[j];
        const uint32_t s = joint.mSymmetry != rModel::kNoJoint && joint.mSymmetry < mJointCount ? joint.mSymmetry : j;
        mpMirrorFrames[2 * j] = blendMul(blendMul(blendTranspose(w(j)), f), w(s));
        mpMirrorFrames[2 * j + 1] = blendMul(blendMul(blendTranspose(w(mpJoint[s].mParent)), f), w(joint.mParent));
    }
    mpMirrorFramesModel = mpModel;
    mMirrorFrameCount = mJointCount;
}

void uModel::mirrorJointPose(Joint& joint, JxVector3* trans, JxVector4* quat) {
    if (!mpModel) return;
    // The frames are rebuilt when the model resource or the joint count has changed; otherwise the
    // stored ones serve every slot and update.
    if (mpMirrorFramesModel != mpModel || mMirrorFrameCount != mJointCount) buildMirrorFrames();
    // The index comes from pointer arithmetic, so joint must be an element of mpJoint and not a
    // copy.
    const uint32_t self = uint32_t(&joint - mpJoint);
    if (self >= mMirrorFrameCount) return;
    const uint32_t s = joint.mSymmetry != rModel::kNoJoint && joint.mSymmetry < mJointCount ? joint.mSymmetry : self;
    // The bind matrix supplies whichever part the caller did not pass: with a null quat the bind
    // rotation is used, with a null trans the bind translation. Only the parts passed in are
    // written back.
    JxMatrix44 l = mpModel->getLocalBindMatrix(s);
    if (quat) {
        const JxMatrix44 r = coord_math::quaternionMatrix(*quat);
        for (int i = 0; i < 3; ++i) {
            for (int c = 0; c < 3; ++c) l.m[i][c] = r.m[i][c];
            l.m[i][3] = 0.0f;
        }
    }
    if (trans) {
        l.m[3][0] = trans->x;
        l.m[3][1] = trans->y;
        l.m[3][2] = trans->z;
        l.m[3][3] = 1.0f;
    }
    const JxMatrix44& a = mpMirrorFrames[2 * self];
    const JxMatrix44& b = mpMirrorFrames[2 * self + 1];
    // The first factor has no translation, so the source translation is affected only by the
    // second one, the parents' frames. With both parent rotations at identity, (1,2,3) becomes
    // (-1,2,3).
    const JxMatrix44 nm = blendMul(blendMul(a, l), b);
    if (trans) *trans = {nm.m[3][0], nm.m[3][1], nm.m[3][2], 0.0f};
    if (quat) *quat = coord_math::matrixQuaternion(nm);
}

void uModel::restartMotions() {
    const uint32_t n = std::min(mBlendNum, kSlotCount);
    if (n == 0) return;
    int32_t first = -1;
    for (uint32_t k = 0; k < n; ++k) {
        if (mMotion[k].mState & Motion::kStateChanged) {
            first = int32_t(k);
            break;
        }
    }
    if (first < 0) return;
    int32_t lowestPlaying = -1;
    for (uint32_t k = 0; k < n; ++k) {
        if (mMotion[k].mMotionNo != Motion::kNoMotion) {
            lowestPlaying = int32_t(k);
            break;
        }
    }
    InterpolationPose* poses = mpInterpolationPose;
    // Without a pose buffer the count is 0, which turns off every capture loop below while the
    // slots are still rebound.
    const uint32_t jc = poses ? mJointCount : 0;
    if (lowestPlaying >= 0) {
        mMotionCalcFlag |= kBlendPlaying;
        // Runs from the top slot down, because an upper slot that covers a joint completely makes
        // changes beneath it invisible, and this must be known before the lower slots are looked
        // at.
        for (int32_t k = int32_t(n) - 1; k >= first; --k) {
            Motion& s = mMotion[k];
            if (!(s.mState & Motion::kStateChanged)) {
                if (s.mMotionNo != Motion::kNoMotion && s.mBlend == 1.0f && s.mpJointTrackSet) {
                    for (uint32_t j = 0; j < jc; ++j) {
                        if (poses[j].mFlags & (kPoseCaptureRequested | kPoseCaptured)) continue;
                        // Moves the full bits down to the channel bits and collects them as
                        // already covered. A mask of 0x33 marks channels 3 as hidden; a changed
                        // slot below with low bits 3 then needs no capture for that joint, while
                        // one with low bits 7 still shows channel 4.
                        poses[j].mFlags |= (s.mpJointTrackSet[j].mMask >> 4) & 7;
                    }
                }
                continue;
            }
            s.mState &= uint16_t(~Motion::kStateChanged);
            // The lowest playing slot is captured even at a blend of 0, since the samplers write
            // the base pose at full strength whatever its mBlend says.
            const bool capture = s.mInterFrame > mm::kEpsilon && (s.mBlend > 0.0f || k == lowestPlaying);
            if (capture && s.mpJointTrackSet) {
                for (uint32_t j = 0; j < jc; ++j) {
                    InterpolationPose& pose = poses[j];
                    if (pose.mFlags & (kPoseCaptureRequested | kPoseCaptured)) continue;
                    // This pass must see the outgoing motion's masks, so it runs before the track
                    // sets are cleared. It requests joints that the old motion visibly drove, or
                    // whose captured pose already belongs to this slot.
                    if (pose.mSourceSlot == k || (s.mpJointTrackSet[j].mMask & ~(pose.mFlags & 7) & 15) != 0) {
                        pose.mFlags |= kPoseCaptureRequested;
                    }
                }
            }
            s.mNullTrans = mm::kZeroVec;
            s.mNullQuat = mm::kIdentityQuat;
            s.mNullTransCursor = MotionCursor();
            s.mNullQuatCursor = MotionCursor();
            s.mPrevQuat = s.mBaseQuat = mm::kIdentityQuat;
            s.mPrevTrans = s.mBaseTrans = mm::kZeroVec;
            for (auto& t : s.mpSequenceTrack) t = nullptr;
            s.mKeyFrameNum = 0;
            s.mpKeyFrameTrack = nullptr;
            // Clears every joint's tracks, as binding fills in only those the new motion has;
            // otherwise joints it lacks would go on sampling the old motion. If findMotion gives
            // null, bindMotion returns at once and the slot stays cleared.
            if (s.mpJointTrackSet) {
                for (uint32_t j = 0; j < mJointCount; ++j) s.mpJointTrackSet[j] = Motion::JointTrackSet();
            }
            bindMotion(k, findMotion(s.mMotionNo));
            if (s.mInterCount != 0.0f) s.mState |= Motion::kStateInterpolating;
            if (capture && s.mpJointTrackSet) {
                for (uint32_t j = 0; j < jc; ++j) {
                    InterpolationPose& pose = poses[j];
                    if (pose.mFlags & kPoseCaptured) continue;
                    // Second chance for joints that only the new motion drives: they had no
                    // request, but their new mask shows through the slots above. Joints that
                    // neither motion touches are skipped.
                    if (!(pose.mFlags & kPoseCaptureRequested) &&
                        (s.mpJointTrackSet[j].mMask & ~(pose.mFlags & 7) & 15) == 0) {
                        continue;
                    }
                    const Joint& joint = mpJoint[j];
                    pose.mQuat = joint.mQuat;
                    // With no fade length the joint gets no source slot, so applyInterpolation
                    // passes it over. It is not marked as captured either, which leaves a changed
                    // slot further down free to take it.
                    if (s.mInterCount == 0.0f) {
                        pose.mSourceSlot = -1;
                    } else {
                        pose.mFlags |= kPoseCaptured;
                        pose.mTrans = {joint.mTrans.x, joint.mTrans.y, joint.mTrans.z, 0.0f};
                        pose.mScale = {joint.mScale.x, joint.mScale.y, joint.mScale.z, 0.0f};
                        pose.mSourceSlot = k;
                    }
                }
            }
        }
        // Keeps the attributes of the motions being left, so that the sampler they needed stays
        // selected during the fade. applyInterpolation clears them once no slot is fading.
        mCarriedAttr |= mMotionCalcFlag & 0x00ffffffu;
        // The flags are notes for this one pass only and must start from zero on the next restart.
        for (uint32_t j = 0; j < jc; ++j) poses[j].mFlags = 0;
        return;
    }
    mMotionCalcFlag &= ~kBlendPlaying;
    if (!mpModel) return;
    // With no motion left, every joint fades from its current pose under the weight of the highest
    // changed slot. The poses are copied before resetJointPose, which would otherwise overwrite
    // them.
    int32_t top = first;
    for (int32_t k = int32_t(n) - 1; k >= first; --k) {
        if (mMotion[k].mState & Motion::kStateChanged) {
            top = k;
            break;
        }
    }
    for (int32_t k = top; k >= first; --k) mMotion[k].mState &= uint16_t(~Motion::kStateChanged);
    for (uint32_t j = 0; j < jc; ++j) {
        const Joint& joint = mpJoint[j];
        poses[j].mQuat = joint.mQuat;
        poses[j].mTrans = {joint.mTrans.x, joint.mTrans.y, joint.mTrans.z, 0.0f};
        poses[j].mScale = {joint.mScale.x, joint.mScale.y, joint.mScale.z, 0.0f};
        poses[j].mSourceSlot = top;
        poses[j].mFlags = 0;
    }
    mCarriedAttr |= mMotionCalcFlag & 0x00ffffffu;
    resetJointPose();
}

void uModel::bindMotion(int32_t slot, const MotionClip* motion) {
    if (!motion || slot < 0 || uint32_t(slot) >= kSlotCount) return;
    Motion& s = mMotion[slot];
    s.mNullTransCursor = MotionCursor();
    s.mNullQuatCursor = MotionCursor();
    s.mFrameMax = float(motion->getFrameCount()) - 1.0f;  // -1 for a motion of no frames
    for (uint32_t i = 0; i < 4; ++i) s.mpSequenceTrack[i] = motion->getSequenceTrack(i);
    // Limited to the number of cursors the slot has, so extra key-frame tracks in the motion are
    // ignored.
    s.mKeyFrameNum = std::min(motion->getKeyFrameTrackCount(), s.mKeyFrameCursorNum);
    s.mpKeyFrameTrack = motion->getKeyFrameTracks();
    const int32_t loop = motion->getLoopFrame();
    if (loop < 0) {
        s.mAttr |= Motion::kAttrNoLoop;
        s.mLoopFrame = 0.0f;
    } else {
        s.mLoopFrame = float(loop);
    }
    if (motion->getFlags() & 1u) s.mAttr |= Motion::kAttrMotionFlag0;
    if (motion->getFlags() & 2u) s.mAttr |= Motion::kAttrMotionFlag1;
    const uint32_t tracks = motion->getTrackCount();
    for (uint32_t ti = 0; ti < tracks; ++ti) {
        const MotionTrackInfo info = motion->getTrackInfo(ti);
        // Tracks name joints by number, and this table turns the number into the model's index.
        // Tracks for a joint the model lacks are dropped, while root tracks bind to the slot's own
        // cursors.
        const uint8_t idx = mpJointNoTable[info.mJointNo];
        const bool hasJoint = idx != rModel::kNoJoint && idx < mJointCount && s.mpJointTrackSet;
        Motion::JointTrackSet* set = hasJoint ? &s.mpJointTrackSet[idx] : nullptr;
        switch (info.mUsage) {
            case kMotionUseJointRotation:
                if (set) motion->initCursor(set->mRot, ti);
                break;
            case kMotionUseJointTranslation:
                if (set) motion->initCursor(set->mTrans, ti);
                break;
            case kMotionUseJointScale:
                if (set) {
                    motion->initCursor(set->mScale, ti);
                    s.mAttr |= Motion::kAttrHasScale;
                }
                break;
            case kMotionUseRootRotation:
                motion->initCursor(s.mNullQuatCursor, ti);
                break;
            case kMotionUseRootTranslation:
                motion->initCursor(s.mNullTransCursor, ti);
                break;
            default:
                break;
        }
        if (!set) continue;
        Joint& joint = mpJoint[idx];
        // A track of joint type 2 leaves the joint's type alone. Any other differing type is taken
        // over, and the translation returns to the offset because the old type may have used it
        // for something else, such as a direction.
        if (info.mJointType != 2 && info.mJointType != joint.mType) {
            joint.mType = info.mJointType;
            joint.mTrans = {joint.mOffset.x, joint.mOffset.y, joint.mOffset.z, 0.0f};
        }
        if (joint.mType != 0) mMotionCalcFlag |= kBlendLimbJoints;
        if (const uint8_t* chain = blendChainTypes(joint.mType)) {
            auto mark = [&](Motion::JointTrackSet& c) {
                // Chain joints count at full weight even if the motion has no track for them, so
                // they blend along with the rest of their limb.
                c.mRot.mWeight = 1.0f;
                c.mTrans.mWeight = 1.0f;
                c.mMask |= Motion::kMaskChain;
            };
            mark(*set);
            uint8_t no = joint.mNo;
            for (const uint8_t* t = chain; *t; ++t) {
                no = uint8_t(no + 1);
                const uint8_t ci = mpJointNoTable[no];
                // A chain joint the model lacks is skipped.
                if (ci == rModel::kNoJoint || ci >= mJointCount) continue;
                mpJoint[ci].mType = *t;
                mark(s.mpJointTrackSet[ci]);
            }
        }
        set->mMask |= blendChannelMask(*set);
    }
    auto rootT = [&](float f) { return blendSampleVec(s.mNullTransCursor, f); };
    auto rootQ = [&](float f) { return sampleMotionCursor(s.mNullQuatCursor, f); };
    const bool reflect = (s.mAttr & (Motion::kAttrMirror | Motion::kAttrReflectRoot)) != 0;
    // What the root gains in one pass from the loop frame to the last frame. If x is 0 at the loop
    // frame and 3 at the end, this is 3.
    s.mBaseTrans = (s.mAttr & Motion::kAttrNoLoopTrans) ? mm::kZeroVec : mm::sub(rootT(s.mFrameMax), rootT(s.mLoopFrame));
    s.mBaseQuat = (s.mAttr & Motion::kAttrNoLoopRot)
                      ? mm::kIdentityQuat
                      : mm::mul(mm::inverse(rootQ(s.mLoopFrame)), rootQ(s.mFrameMax));
    if (reflect) mm::reflect(s.mBaseTrans, s.mBaseQuat);
    // The previous root pose decides how far the root moves on its first step; the first matching
    // attribute wins. Here it is the pose one step back: play frame 5, speed 1 and a delta of 1
    // give frame 4. At or before frame 0, zero and identity are used.
    if (s.mAttr & Motion::kAttrPrevRootBefore) {
        const float f = s.mPlayFrame - s.mSpeed * mDeltaTime;
        if (f > 0.0f) {
            s.mPrevTrans = rootT(f);
            s.mPrevQuat = rootQ(f);
        } else {
            s.mPrevTrans = mm::kZeroVec;
            s.mPrevQuat = mm::kIdentityQuat;
        }
        if (reflect) mm::reflect(s.mPrevTrans, s.mPrevQuat);
    } else if (s.mAttr & Motion::kAttrZeroPrevRoot) {
        s.mPrevTrans = mm::kZeroVec;
        s.mPrevQuat = mm::kIdentityQuat;
    } else if (s.mAttr & Motion::kAttrCarryVelocity) {
        JxVector3 t = rootT(s.mStartFrame);
        JxVector4 q = rootQ(s.mStartFrame);
        if (reflect) mm::reflect(t, q);
        // Solves for the pose from which the last step leads exactly to the start frame, so the
        // first step repeats the old velocity. This relies on restartMotions leaving mStepQuat and
        // mStepTrans alone when it clears the slot.
        s.mPrevQuat = mm::mul(q, mm::inverse(s.mStepQuat));
        s.mPrevTrans = mm::sub(t, mm::rotate(s.mPrevQuat, s.mStepTrans));
    } else {
        // By default the root counts as already being at the play frame, so starting partway
        // through a motion causes no jump.
        s.mPrevTrans = rootT(s.mPlayFrame);
        s.mPrevQuat = rootQ(s.mPlayFrame);
        if (reflect) mm::reflect(s.mPrevTrans, s.mPrevQuat);
    }
}

void uModel::applyInterpolation() {
    const uint32_t n = std::min(mBlendNum, kSlotCount);
    bool any = false;
    for (uint32_t k = 0; k < n; ++k) any |= (mMotion[k].mState & Motion::kStateInterpolating) != 0;
    if (!any) {
        mCarriedAttr = 0;
        return;
    }
    if (!mpInterpolationPose) return;
    for (uint32_t j = 0; j < mJointCount; ++j) {
        const InterpolationPose& pose = mpInterpolationPose[j];
        Joint& joint = mpJoint[j];
        // A source of -1 means nothing was captured for this joint. Joints with attribute bit 0x1
        // or 0x40 take no part in the fade.
        if (pose.mSourceSlot < 0 || pose.mSourceSlot >= int32_t(kSlotCount) || (joint.mAttr & 0x41)) continue;
        // The weight belongs to the captured pose: 1 shows it alone, 0 shows the sampled pose. At
        // 0.25, a sampled x of 4 and a captured 0 give 3. Each joint follows its own source slot,
        // so parts of the model can fade at different rates.
        const float w = mMotion[pose.mSourceSlot].mInterWeight;
        if (w == 0.0f) continue;
        joint.mQuat = mm::nlerp(joint.mQuat, pose.mQuat, w);
        joint.mTrans = mm::lerp(joint.mTrans, pose.mTrans, w);
        joint.mScale = mm::lerp(joint.mScale, pose.mScale, w);
    }
}
