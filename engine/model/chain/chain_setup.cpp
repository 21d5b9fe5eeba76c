// The chain unit's set-up: the per-joint arrays of a model, the pose snapshot, the node rest
// data, the child constraints with the capture mask and the dependency joints, and the
// collision-model shapes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/model/chain/cns_chain.h"

namespace {

// Matrices act on row vectors, so the translation is row 3. Setting w to 0 keeps it out of the
// differences and lengths taken from these positions.
JxVector4 setupTranslation(const JxMatrix44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f}; }

// The rotation of Euler angles x, y, z (radians): Rx x Ry x Rz for row vectors.
JxMatrix44 setupEuler(const float a[3]) {
    // Rows are the images of the axes. With z at a quarter turn and x = y = 0, row 0 becomes (0,
    // 1, 0) and row 1 (-1, 0, 0), so X turns to Y. The identity supplies the fourth row and
    // column, which the nine writes below leave alone.
    const float sx = std::sin(a[0]), cx = std::cos(a[0]);
    const float sy = std::sin(a[1]), cy = std::cos(a[1]);
    const float sz = std::sin(a[2]), cz = std::cos(a[2]);
    JxMatrix44 m = JxMatrix44::identity();
    m.m[0][0] = cy * cz;
    m.m[0][1] = cy * sz;
    m.m[0][2] = -sy;
    m.m[1][0] = sx * sy * cz - cx * sz;
    m.m[1][1] = sx * sy * sz + cx * cz;
    m.m[1][2] = sx * cy;
    m.m[2][0] = cx * sy * cz + sx * sz;
    m.m[2][1] = cx * sy * sz - sx * cz;
    m.m[2][2] = cx * cy;
    return m;
}

}  // namespace

// Looks at the motion slots in use, with the count capped at kSlotCount so that a larger mBlendNum
// cannot index past the slots. One slot with the bit set is enough. copyJointPose uses the answer
// to decide whether scales must be measured.
bool uCnsChain::poseScaled() const {
    if (!mpModel) return false;
    const uint32_t n = mpModel->mBlendNum < uModel::kSlotCount ? mpModel->mBlendNum : uModel::kSlotCount;
    for (uint32_t s = 0; s < n; ++s)
        if (mpModel->getMotion(s).mAttr & 0x40u) return true;
    return false;
}

// The pointers are cleared after freeing, so a second call does nothing and a later failed bind
// cannot leave them dangling. mJointNum is not touched here; bindModelBuffers sets it.
void uCnsChain::releaseModelBuffers() {
    if (mpInPose) jxFreeFor(DTI, mpInPose);
    if (mpOutPose) jxFreeFor(DTI, mpOutPose);
    if (mpBaseMatrix) jxFreeFor(DTI, mpBaseMatrix);
    if (mpRefMatrix) jxFreeFor(DTI, mpRefMatrix);
    if (mpJointNoTable) jxFreeFor(DTI, mpJointNoTable);
    mpInPose = mpOutPose = nullptr;
    mpBaseMatrix = mpRefMatrix = nullptr;
    mpJointNoTable = nullptr;
}

// Sizes the per-joint arrays for the new model, so the old ones go first. A null model ends with
// no buffers and a joint count of 0.
void uCnsChain::bindModelBuffers(uModel* model) {
    mpModel = model;
    releaseModelBuffers();
    if (!model) {
        mJointNum = 0;
        return;
    }
    mJointNum = model->getJointNum();
    // A model without joints still gets one element, so a null pointer after the allocations means
    // failure and nothing else.
    const uint32_t n = mJointNum ? mJointNum : 1;
    mpInPose = static_cast<JointPose*>(jxAllocateFor(DTI, sizeof(JointPose) * n));
    mpOutPose = static_cast<JointPose*>(jxAllocateFor(DTI, sizeof(JointPose) * n));
    mpBaseMatrix = static_cast<JxMatrix44*>(jxAllocateFor(DTI, sizeof(JxMatrix44) * n));
    mpRefMatrix = static_cast<JxMatrix44*>(jxAllocateFor(DTI, sizeof(JxMatrix44) * n));
    mpJointNoTable = static_cast<uint8_t*>(jxAllocateFor(DTI, 256));
    // One failed allocation marks the unit invalid, which makes copyJointPose and setupNodes
    // return at once. Buffers that did succeed stay owned by the unit until the next release.
    if (!mpInPose || !mpOutPose || !mpBaseMatrix || !mpRefMatrix || !mpJointNoTable) {
        mForcedInvalid = true;
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        new (&mpInPose[i]) JointPose;
        new (&mpOutPose[i]) JointPose;
    }
    // This copy maps a joint number to its index in the model. buildChildren relies on it, so it
    // must belong to the model bound here.
    std::memcpy(mpJointNoTable, model->getJointNoTable(), 256);
    rModel* res = model->getModel();
    for (uint32_t i = 0; i < mJointNum; ++i) {
        // The resource's two tables in their stored order: the joint's local bind matrix, then
        // its inverse bind matrix.
        mpBaseMatrix[i] = res ? uConstraint::getBindMatrix(model, model->getJoint(i).mNo) : JxMatrix44::identity();
        // This table is read by joint index, while the bind matrix above is looked up by joint
        // number. Joints beyond the resource's count get the identity.
        mpRefMatrix[i] = res && i < res->getJointNum() ? res->getJointMatrix(i) : JxMatrix44::identity();
    }
}

// Snapshots the model's current world pose. Once past the first test the captured flag is dropped
// before anything else, so a missing model or one that is neither born nor active leaves it false;
// it is set again after the last joint is copied.
void uCnsChain::copyJointPose() {
    if (mForcedInvalid) return;
    mPoseCaptured = false;
    if (!mpModel || !mpInPose) return;
    const uint32_t s = mpModel->getState();
    if (s != cUnit::kStateBorn && s != cUnit::kStateActive) return;
    const bool scaled = poseScaled();
    for (uint32_t i = 0; i < mJointNum; ++i) {
        const JxMatrix44& w = mpModel->getJoint(i).mWorldMat;
        mpOutPose[i].mWorld = w;
        mpInPose[i].mWorld = w;
        // An axis's scale is the length of its matrix row: a Y row of (0, 2, 0) gives 2. When no
        // motion slot asks for scale the result is plain ones and the lengths are not computed.
        mpInPose[i].mPoseScale = scaled ? JxVector4{cns::rowLength(w, 0), cns::rowLength(w, 1), cns::rowLength(w, 2), 0}
                                        : JxVector4{1, 1, 1, 0};
        mpInPose[i].mLocalQuat = mpModel->getJoint(i).mQuat;
        mpInPose[i].mWorldPos = setupTranslation(w);
    }
    mPoseCaptured = true;
}

// Fills the rest data of each chain's nodes from the model's current world matrices, so the model
// must already be in its rest pose. buildChildren depends on this call for the chain count, the
// joint numbers and the end kinds.
void uCnsChain::setupNodes() {
    if (mForcedInvalid || !mpModel || !mpChain || mpModel->getJointNum() == 0 || !mppNodeWork) return;
    mCP.mChainInfoNum = mpChain->getChainNum();
    // Cleared before the empty-resource return, so flags from an earlier resource do not survive.
    std::memset(mChainValid, 0, sizeof mChainValid);
    if (mCP.mChainInfoNum == 0) return;
    mJointNum = mpModel->getJointNum();
    uint32_t depth[256] = {};
    for (uint32_t j = 0; j < mJointNum; ++j) {
        uint32_t d = 0;
        // Depth is the number of ancestors, and the cap of 256 ends the walk even if the parents
        // form a loop. The result is stored by joint number, not index, because nodes and links
        // name joints by number.
        for (const uModel::Joint* p = mpModel->getJoint(j).getParent(); p && d < 256; p = p->getParent()) ++d;
        depth[mpModel->getJoint(j).mNo] = d;
    }
    for (uint32_t c = 0; c < mCP.mChainInfoNum; ++c) {
        const uint32_t n = mpChain->getChain(c)->nodeNum;
        NodeWork* work = mppNodeWork[c];
        // A chain naming a joint the model lacks is skipped.
        bool valid = true;
        // Joints and links are both checked before any node is written, so the loop below can use
        // findJoint's result without testing it again.
        for (uint32_t i = 0; i < n && valid; ++i) {
            const NodeInfo& d = *nodeInfo(c, i);
            valid = mpModel->findJoint(d.jointNo) != nullptr;
            for (uint32_t l = 0; l < d.linkNum && valid; ++l) valid = mpModel->findJoint(d.linkJointNo[l]) != nullptr;
        }
        mChainValid[c] = valid;
        if (!valid) continue;
        for (uint32_t i = 0; i < n; ++i) {
            const NodeInfo& d = *nodeInfo(c, i);
            NodeWork& w = work[i];
            uModel::Joint* j = mpModel->findJoint(d.jointNo);
            w.mMatrix = JxMatrix44::identity();
            // The last position equals the current one, so the node starts at rest.
            w.mPos = w.mLastPos = setupTranslation(j->mWorldMat);
            w.mVel = w.mForce = {0, 0, 0, 0};
            w.mJointNo = d.jointNo;
            const uint32_t own = depth[d.jointNo & 0xff];
            uint8_t links[4] = {};
            const uint32_t ln = d.linkNum;
            std::memcpy(links, d.linkJointNo, 4);
            // Shallower joints come first, and equal depths keep their file order. For joints 1,
            // 2, 3 in a parent line, links {3, 1} of node 2 become {1, 3}; the end test below then
            // needs to look at the first and last link only.
            std::stable_sort(links, links + ln, [&](uint8_t a, uint8_t b) { return depth[a] < depth[b]; });
            if (ln == 0) w.mEndKind = 1;
            else if (depth[links[ln - 1]] <= own) w.mEndKind = 2;
            else if (depth[links[0]] > own) w.mEndKind = 1;
            else w.mEndKind = 0;
            for (uint32_t l = 0; l < ln; ++l) {
                const uint8_t no = links[l];
                // Links are turned from joint numbers into node indexes of the same chain. The
                // node itself is passed over and the first match wins; 0 remains if nothing
                // matches.
                w.mLinkIndex[l] = 0;
                for (uint32_t k = 0; k < n; ++k) {
                    if (k != i && (nodeInfo(c, k)->jointNo & 0xff) == no) {
                        w.mLinkIndex[l] = k;
                        break;
                    }
                }
                uModel::Joint* a = mpModel->findJoint(no);
                const JxVector4 e = cns::sub(setupTranslation(a->mWorldMat), setupTranslation(j->mWorldMat));
                w.mLinkLen[l] = cns::length3(e);
                const float r0 = cns::rowLength(a->mWorldMat, 0), r1 = cns::rowLength(a->mWorldMat, 1),
                            r2 = cns::rowLength(a->mWorldMat, 2);
                // Each world component is divided by the length of the linked joint's matching
                // axis, and an axis of length 0 contributes 0. An offset of (0, 6, 0) with a Y
                // axis of length 2 gives a link length of 6 but a bend length of 3.
                w.mLinkBendLen[l] = cns::length3({r0 > 0 ? e.x / r0 : 0, r1 > 0 ? e.y / r1 : 0, r2 > 0 ? e.z / r2 : 0, 0});
                // The dot products with the node's own axes bring the world offset into its local
                // frame, so the direction can turn with the joint. If the node's X axis points
                // along world Y, an offset of (0, 6, 0) becomes (1, 0, 0).
                w.mLinkDir[l] = cns::normalise3({cns::dot3(e, cns::row(j->mWorldMat, 0)), cns::dot3(e, cns::row(j->mWorldMat, 1)),
                                                 cns::dot3(e, cns::row(j->mWorldMat, 2)), 0});
                w.mLinkDir[l].w = 0.0f;
                const uint32_t ld = depth[no];
                w.mLinkKind[l] = own > ld ? 4 : (own == ld ? 8 : 16);
            }
        }
    }
    updateBounds();
}

void uCnsChain::releaseChildren() {
    if (mppChildren) {
        for (uint32_t k = 0; k < mChildNum; ++k) {
            if (!mppChildren[k]) continue;
            // The child must leave its joint before it is deleted, or the joint would keep a
            // pointer to freed memory. Null entries are passed over because buildChildren also
            // calls this on a partly filled array.
            mppChildren[k]->detachJoint();
            delete mppChildren[k];
        }
        jxFreeFor(DTI, mppChildren);
        mppChildren = nullptr;
        mChildNum = 0;
    }
    if (mpDependJoints) {
        jxFreeFor(DTI, mpDependJoints);
        mpDependJoints = nullptr;
        mDependJointNum = 0;
    }
}

// Makes one child constraint per node of the usable chains, then derives the capture mask and the
// dependency joints. It needs setupNodes to have run on the same model and resource, and the joint
// number table from bindModelBuffers.
void uCnsChain::buildChildren() {
    if (!mpModel || !mpChain) return;
    uint32_t total = 0;
    for (uint32_t c = 0; c < mCP.mChainInfoNum; ++c)
        if (chainUsable(c)) total += mpChain->getChain(c)->nodeNum;
    // Children are reallocated only when their number changes, for example from 5 for chains of 3
    // and 2 nodes to 3 when the second drops out. With an equal number the existing objects are
    // pointed at their new joints below.
    if (total != mChildNum) {
        releaseChildren();
        mChildNum = total;
        if (total == 0) return;
        mppChildren = static_cast<cCnsChild**>(jxAllocateFor(DTI, sizeof(cCnsChild*) * total));
        if (!mppChildren) {
            mChildNum = 0;
            mForcedInvalid = true;
            return;
        }
        // The array is raw memory, so every entry is written before the next loop may call
        // releaseChildren, which reads them all.
        for (uint32_t k = 0; k < total; ++k) mppChildren[k] = new cCnsChild;
        for (uint32_t k = 0; k < total; ++k) {
            if (!mppChildren[k]) {
                releaseChildren();
                mForcedInvalid = true;
                return;
            }
        }
    }
    uint32_t k = 0;
    for (uint32_t c = 0; c < mCP.mChainInfoNum; ++c) {
        if (!chainUsable(c)) continue;
        for (uint32_t i = 0; i < mpChain->getChain(c)->nodeNum; ++i, ++k) {
            const NodeInfo& d = *nodeInfo(c, i);
            const uint32_t x = mpJointNoTable[d.jointNo & 0xff];
            // A number without a joint maps to an index outside the model. All children are then
            // given up, including those already attached, instead of leaving a chain half driven.
            if (x >= mJointNum) {
                releaseChildren();
                return;
            }
            cCnsChild* ch = mppChildren[k];
            ch->mJointIndex = x;
            ch->mpOwner = this;
            ch->mMode = (d.flags & 0x4) ? 1 : 0;
            ch->attachJoint(&mpModel->getJoint(x));
        }
    }
    // The mask and the dependency list are rebuilt from nothing on every call, also when the
    // children were kept.
    std::memset(mCaptureMask, 0, sizeof mCaptureMask);
    mDependJointNum = 0;
    if (mpDependJoints) jxFreeFor(DTI, mpDependJoints);
    mpDependJoints = nullptr;
    bool marks[256] = {};
    auto indexOf = [&](uint32_t no) { return uint32_t(mpJointNoTable[no & 0xff]); };
    for (uint32_t c = 0; c < mCP.mChainInfoNum; ++c) {
        if (!chainUsable(c)) continue;
        const uint32_t n = mpChain->getChain(c)->nodeNum;
        NodeWork* w = mppNodeWork[c];
        for (uint32_t i = 0; i < n; ++i) {
            // Only the first node that starts the chain counts, hence the break. Its joint is
            // captured and its parent marked as a dependency; a joint without a parent adds no
            // mark.
            if (w[i].mEndKind & 1) {
                const uint32_t x = indexOf(w[i].mJointNo);
                mCaptureMask[x] = 1;
                const uint8_t parent = mpModel->getJoint(x).mParent;
                if (parent != rModel::kNoJoint) marks[parent] = true;
                break;
            }
        }
        const uint8_t model = mpChain->getChain(c)->forceModel;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t x = indexOf(w[i].mJointNo);
            // Force model 2 captures every node of the chain. Model 1 takes nodes with flag bit 0
            // and climbs from them until the root, joint index 0 or a joint already captured: from
            // joint index 3 with parents 2, 1, 0 it captures 3, 2 and 1.
            if (model == 2) {
                mCaptureMask[x] = 1;
            } else if (model == 1 && (nodeInfo(c, i)->flags & 1) && !mCaptureMask[x]) {
                mCaptureMask[x] = 1;
                for (uint8_t p = mpModel->getJoint(x).mParent; p != rModel::kNoJoint && p != 0 && !mCaptureMask[p];
                     p = mpModel->getJoint(p).mParent) {
                    mCaptureMask[p] = 1;
                }
            }
        }
    }
    if (mpCollision) {
        for (uint32_t e = 0; e < mpCollision->getShapeNum(); ++e) {
            const ColShapeInfo& s = *mpCollision->getShape(e);
            const uint32_t a = indexOf(s.jointNo);
            if (a < mJointNum) marks[a] = true;
            // The test for 0xFFF has to come before indexOf, which keeps the low 8 bits and would
            // turn it into joint number 255.
            if (s.kind == 1 && (s.jointNo2 & 0xFFF) != 0xFFF) {
                const uint32_t b = indexOf(s.jointNo2);
                if (b < mJointNum) marks[b] = true;
            }
        }
    }
    // Clears the marks of every ancestor of a marked joint, so the deepest joint stands for its
    // whole parent line: with 2 and 5 marked and 2 above 5, only 5 stays. The loop runs from the
    // last index down to 1, and the test before the decrement also ends it at once for a count of
    // 0.
    for (uint32_t i = mJointNum; i-- > 1;) {
        if (!marks[i]) continue;
        for (uint8_t p = mpModel->getJoint(i).mParent; p != rModel::kNoJoint; p = mpModel->getJoint(p).mParent) marks[p] = false;
    }
    uint32_t count = 0;
    for (uint32_t i = 0; i < mJointNum; ++i) count += marks[i] ? 1 : 0;
    if (count == 0) return;
    mpDependJoints = static_cast<uint8_t*>(jxAllocateFor(DTI, count));
    // Without memory the list stays null with a count of 0, and the unit is not marked invalid.
    if (!mpDependJoints) return;
    for (uint32_t i = 0; i < mJointNum; ++i)
        if (marks[i]) mpDependJoints[mDependJointNum++] = uint8_t(i);
    if (mJointNum) uConstraint::requestJointOrder(&mpModel->getJoint(0));
}

// Turns the resource's shape entries into geometry in the matching mpColInfo slots. The collider
// node is made before the guards, so it does not depend on a shape resource or a collision model.
void uCnsChain::buildColInfos() {
    if (mColliderCollision) createColliderNode();
    if (!mpCollision || !mpColModel || mpColModel->getJointNum() == 0 || !mpColInfo) return;
    mCP.mColInfoNum = mpCollision->getShapeNum();
    mStaticColEnable = mCP.mColInfoNum != 0;
    for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) {
        const ColShapeInfo& e = *mpCollision->getShape(k);
        ColInfo& r = mpColInfo[k];
        r.mFlags = e.flags;
        r.mKind = e.kind;
        // Only kind 3 starts from its Euler angles; the box made for it below is axis-aligned in
        // that rotated frame.
        r.mCurMatrix = e.kind == 3 ? setupEuler(e.angles) : JxMatrix44::identity();
        r.mTargetQuat = r.mStartQuat = r.mPrevQuat = {0, 0, 0, 1};
        r.mTargetPos = r.mCurPos = r.mPrevPos = {0, 0, 0, 0};
        r.mInterp = 0.0f;
        r.mInterpStep = 1.0f;
        r.mPosStep = {0, 0, 0, 0};
        uModel::Joint* g = mpColModel->findJoint(e.jointNo);
        r.mHasJoint = g != nullptr;
        // Scaling needs both flag bit 0 and a joint to measure, so the branches below can read g's
        // matrix when this is true.
        const bool scaled = (e.flags & 1) && g;
        JxGeometry* shape = nullptr;
        if (e.kind == 0) {
            auto* s = new JxGeomSphere;
            if (s) {
                // A sphere has one radius, and the joint's Y axis length stands for the scale:
                // radius 2 with a Y length of 1.5 gives 3.
                const float rad = scaled ? e.radius * cns::rowLength(g->mWorldMat, 1) : e.radius;
                s->mSphere = {e.point1[0], e.point1[1], e.point1[2], rad};
            }
            shape = s;
        } else if (e.kind == 1) {
            auto* c = new JxGeomCapsule;
            if (c) {
                JxVector4 p0 = {e.point1[0], e.point1[1], e.point1[2], 0}, p1 = {e.point2[0], e.point2[1], e.point2[2], 0};
                float rad = e.radius;
                if (scaled) {
                    const JxMatrix44& G = g->mWorldMat;
                    rad *= cns::rowLength(G, 1);
                    // If the second number is given but names no joint, b is null and both end
                    // points stay as in the file; the radius is still scaled.
                    uModel::Joint* b = (e.jointNo2 & 0xFFF) != 0xFFF ? mpColModel->findJoint(e.jointNo2) : nullptr;
                    const float l[3] = {cns::rowLength(G, 0), cns::rowLength(G, 1), cns::rowLength(G, 2)};
                    if ((e.jointNo2 & 0xFFF) == 0xFFF) {
                        for (int a = 0; a < 3; ++a) {
                            // Dividing by the axis length cancels the scale in the joint's matrix:
                            // an offset of 4 on an axis of length 2 is stored as 2, which the
                            // matrix carries back to 4. An axis of length 0 is left undivided.
                            if (l[a] > 0.0f) {
                                (&p0.x)[a] /= l[a];
                                (&p1.x)[a] /= l[a];
                            }
                        }
                    } else if (b) {
                        float add[3] = {};
                        for (int k2 = 0; k2 < 3; ++k2)
                            for (int j = 0; j < 3; ++j)
                                if (l[j] > 0.0f)
                                    add[k2] += (b->mWorldMat.m[3][j] - G.m[3][j]) * G.m[k2][j] / (l[j] * l[j]);
                        p1 = {p1.x + add[0], p1.y + add[1], p1.z + add[2], 0};
                    }
                }
                c->mCapsule.p0 = chain_math::v3(p0);
                c->mCapsule.p1 = chain_math::v3(p1);
                c->mCapsule.radius = rad;
            }
            shape = c;
        } else if (e.kind == 2 || e.kind == 3) {
            auto* b = new JxGeomAABB;
            if (b) {
                // For boxes point1 is the centre and point2 the full size: centre 1 and size 4
                // give -1 to 3. The sizes must not be negative, or min would exceed max.
                b->mAABB.min = {e.point1[0] - e.point2[0] * 0.5f, e.point1[1] - e.point2[1] * 0.5f,
                                e.point1[2] - e.point2[2] * 0.5f, 0};
                b->mAABB.max = {e.point1[0] + e.point2[0] * 0.5f, e.point1[1] + e.point2[1] * 0.5f,
                                e.point1[2] + e.point2[2] * 0.5f, 0};
            }
            shape = b;
        } else {
            // No shape is made for another kind, and the slot's mpShape is left as it was.
            continue;
        }
        if (!shape) {
            mForcedInvalid = true;
            return;
        }
        // The slot owns its shape. The old one is deleted only once its replacement exists, and a
        // slot still holding null is fine to delete.
        delete r.mpShape;
        r.mpShape = shape;
    }
    // The set-up transform of a shape without the active bit, or whose joint is missing.
    for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) {
        ColInfo& r = mpColInfo[k];
        // For kind 3 this is the rotation from its angles, for the other kinds the identity.
        if (!(r.mFlags & 1) || !r.mHasJoint) r.mTargetMatrix = r.mCurMatrix;
    }
    // Comes last, after the slots have their shapes and set-up transforms; a failed shape
    // allocation returns before reaching it.
    resetColInfos();
}
