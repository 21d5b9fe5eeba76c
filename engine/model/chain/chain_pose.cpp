// The chain unit's pose output: the frame capture of the animated pose, the joint frames
// rebuilt from the node positions after every step, and the joint writes blended with the
// animation.
#include <cmath>

#include "engine/model/chain/cns_chain.h"

namespace {

JxVector4 poseTranslation(const JxMatrix44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f}; }

// Uses only the upper 3x3, so it suits directions and offsets, not points. Any scale in m stays in
// the result, which is why a caller wanting a direction normalises it.
JxVector4 poseRotate(const JxVector4& v, const JxMatrix44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

// Rotation rows of W turned by R (rows x R); the fourth column and row 3 kept.
JxMatrix44 poseTurn(const JxMatrix44& W, const JxMatrix44& R) {
    // Vectors multiply from the left, so R acts after W and turns about world axes. The origin
    // does not move; callers place it afterwards.
    JxMatrix44 o = W;
    for (int r = 0; r < 3; ++r) {
        const float x = W.m[r][0], y = W.m[r][1], z = W.m[r][2];
        for (int c = 0; c < 3; ++c) o.m[r][c] = x * R.m[0][c] + y * R.m[1][c] + z * R.m[2][c];
    }
    return o;
}

void poseSetTranslation(JxMatrix44& m, const JxVector4& p) {
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    m.m[3][3] = 1.0f;
}

}  // namespace

// Seeds both poses from the animation: the input pose keeps it, while buildOrientations later
// turns the output pose in place. Joints outside mCaptureMask are left untouched.
void uCnsChain::capturePose() {
    // This exit leaves mPoseCaptured as it was, whereas the one below clears it.
    if (mForcedInvalid) return;
    mPoseCaptured = false;
    if (!mpModel || !mpInPose) return;
    const bool scaled = poseScaled();
    for (uint32_t i = 0; i < mJointNum; ++i) {
        if (!mCaptureMask[i]) continue;
        uModel::Joint& j = mpModel->getJoint(i);
        JxMatrix44 local = cns::matrixFromQuat(j.mQuat);
        for (int r = 0; r < 3; ++r) {
            local.m[r][0] *= j.mScale.x;
            local.m[r][1] *= j.mScale.y;
            local.m[r][2] *= j.mScale.z;
            local.m[r][3] = 0.0f;
        }
        local.m[3][0] = j.mTrans.x;
        local.m[3][1] = j.mTrans.y;
        local.m[3][2] = j.mTrans.z;
        local.m[3][3] = 1.0f;
        // Local comes first because row vectors are used. The result is also stored on the joint
        // before the next index is handled.
        const JxMatrix44 world = multiply(local, cns::parentMatrix(mpModel, &j));
        j.mWorldMat = world;
        mpOutPose[i].mWorld = world;
        mpInPose[i].mWorld = world;
        // The row lengths of the world matrix are the scales along the joint's axes, with those of
        // its parents included; an unscaled pose skips the square roots.
        mpInPose[i].mPoseScale = scaled ? JxVector4{cns::rowLength(world, 0), cns::rowLength(world, 1),
                                                    cns::rowLength(world, 2), 0}
                                        : JxVector4{1, 1, 1, 0};
        mpInPose[i].mLocalQuat = j.mQuat;
        mpInPose[i].mWorldPos = poseTranslation(world);
    }
    mPoseCaptured = true;
}

// Node by node, turns the parent's joint so that the link's rest direction points along the line
// between the simulated positions. The order of nodes matters, since each turn starts from what
// earlier nodes left in mpOutPose.
void uCnsChain::buildOrientations(uint32_t chain) {
    const uint32_t n = mpChain->getChain(chain)->nodeNum;
    NodeWork* w = mppNodeWork[chain];
    for (uint32_t i = 0; i < n; ++i) {
        NodeWork& node = w[i];
        const NodeInfo& d = *nodeInfo(chain, i);
        node.mLastPos = {node.mPos.x, node.mPos.y, node.mPos.z, 0};
        if (node.mEndKind == 1) continue;
        // Stays the identity when no link of kind 4 is handled, so the tip step then adds no turn.
        JxVector4 h = {0, 0, 0, 1};
        for (uint32_t j = 0; j < d.linkNum; ++j) {
            if (node.mLinkKind[j] != 4) continue;
            NodeWork& p = w[node.mLinkIndex[j]];
            const NodeInfo& pd = *nodeInfo(chain, node.mLinkIndex[j]);
            const uint32_t pj = mpJointNoTable[pd.jointNo & 0xff];
            // The table gives a value outside the joint range for a joint the model does not have,
            // and the link is then passed over.
            if (pj >= mJointNum) continue;
            JxMatrix44& P = mpOutPose[pj].mWorld;
            const JxVector4 e = cns::sub(p.mPos, node.mPos);
            // Coinciding nodes have no direction between them, and normalising would divide by
            // zero, so the stored link direction is used instead.
            const JxVector4 u = cns::dot3(e, e) < cns::kEps ? node.mLinkDir[j] : cns::normalise3(e);
            // The link's rest direction carried by the parent's frame.
            const JxVector4 r = cns::normalise3(poseRotate(node.mLinkDir[j], P));
            // With r = (0, 1, 0) and u = (1, 0, 0), q is a quarter turn about -z.
            const JxVector4 q = chain_math::shortestArc(r, u);
            p.mLinkQuat = q;
            h = q;
            JxMatrix44 W = (pd.flags & 4) ? P : poseTurn(P, cns::matrixFromQuat(q));
            poseSetTranslation(W, p.mPos);
            // P refers to the output pose itself, so a later node linked to the same parent
            // continues from this turned frame.
            P = W;
            p.mMatrix = W;
        }
        const uint32_t own = mpJointNoTable[d.jointNo & 0xff];
        if (own >= mJointNum) continue;
        // Gives a node of end kind 2 its frame from h, the turn its parent's joint just received.
        // With flag bit 2 the joint takes only the position, though mMatrix still holds the turned
        // frame.
        auto tip = [&] {
            if (node.mEndKind != 2) return;
            JxMatrix44 W = poseTurn(mpOutPose[own].mWorld, cns::matrixFromQuat(h));
            poseSetTranslation(W, node.mPos);
            node.mMatrix = W;
            if (d.flags & 4) poseSetTranslation(mpOutPose[own].mWorld, node.mPos);
            else setOutPoseMatrix(d.jointNo, W);
        };
        // While animation is blended in, the joint sits at its rest distance from the turned
        // parent, not at the simulated position. The tip step goes first because it also sets a
        // position, which the link placement must override.
        if (mCP.mMotionBlendRatio > cns::kEps) {
            tip();
            for (uint32_t j = 0; j < d.linkNum; ++j) {
                if (node.mLinkKind[j] != 4) continue;
                const NodeInfo& pd = *nodeInfo(chain, node.mLinkIndex[j]);
                const uint32_t pj = mpJointNoTable[pd.jointNo & 0xff];
                if (pj >= mJointNum) break;
                const JxMatrix44& P = mpOutPose[pj].mWorld;
                // A link direction of (0, 1, 0) and a length of 4 put the joint 4 units down the
                // parent's y axis.
                const JxVector4 off = poseRotate(cns::mul(node.mLinkDir[j], -node.mLinkBendLen[j]), P);
                // The link direction points from this node toward its parent: the joint sits
                // at its rest distance back along it from the turned parent.
                poseSetTranslation(mpOutPose[own].mWorld, cns::add(poseTranslation(P), off));
                break;
            }
        } else {
            tip();
        }
        node.mLastPos = {node.mPos.x, node.mPos.y, node.mPos.z, 0};
    }
}

// Joints must be written parents first when blending, because the local pose is taken against the
// parent's world matrix as it stands at this moment.
void uCnsChain::writeJoint(uint32_t index, uint32_t mode) {
    if (!mpModel || !mEnable) return;
    if (mNeedUpdate) {
        // Cleared before the call, so a writeJoint reached from within the update would not start
        // it again.
        mNeedUpdate = false;
        updateFrame();
    }
    if (index >= mJointNum || !mpOutPose) return;
    uModel::Joint& J = mpModel->getJoint(index);
    JxMatrix44 M;
    if (mCP.mMotionBlendRatio == 0.0f) {
        M = mpOutPose[index].mWorld;
    } else {
        const JxMatrix44& Wp = J.getParent() ? J.getParent()->mWorldMat : mpModel->getJointWorldMatrix(-1);
        const JxMatrix44 inv = inverse(Wp);
        const JxMatrix44 L = multiply(mpOutPose[index].mWorld, inv);
        const JxVector4 qs = cns::quatFromMatrix(L);
        const JxVector4 qa = J.mQuat;
        const float b = mCP.mMotionBlendRatio;
        float k = qs.x * qa.x + qs.y * qa.y + qs.z * qa.z + qs.w * qa.w;
        // q and -q are the same rotation; flipping the sign when the dot product is negative
        // blends along the shorter way.
        const float sign = k < 0.0f ? -1.0f : 1.0f;
        k = std::fabs(k);
        float w0, w1;
        // Near 1, sin(a) goes to zero and the division fails, and rounding can push k past 1,
        // where acos gives NaN; plain linear weights serve there. Otherwise, for rotations 60
        // degrees apart, a is 30 degrees, and b = 0.5 gives both weights a size of about 0.518.
        if (k < 0.99999988f) {
            const float a = std::acos(k);
            w0 = sign * std::sin((1.0f - b) * a) / std::sin(a);
            w1 = std::sin(b * a) / std::sin(a);
        } else {
            w0 = sign * (1.0f - b);
            w1 = b;
        }
        const JxVector4 q = {qs.x * w0 + qa.x * w1, qs.y * w0 + qa.y * w1, qs.z * w0 + qa.z * w1, qs.w * w0 + qa.w * w1};
        const JxVector4 lt = poseTranslation(L);
        // Translation has its own weight: mPoseBlend 0 keeps the simulated offset, 1 takes the
        // animated one.
        const JxVector4 t = cns::add(lt, cns::mul(cns::sub(chain_math::v4(J.mTrans), lt), mPoseBlend));
        JxMatrix44 local = cns::matrixFromQuat(q);
        poseSetTranslation(local, t);
        M = multiply(local, Wp);
    }
    if (mode & 1) J.setWorldTranslation(M.m[3][0], M.m[3][1], M.m[3][2]);
    else J.setWorldMatrix(M);
}
