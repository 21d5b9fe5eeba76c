// The chain unit's set-up of its chains from the target's joints and its frame step of one
// chain over the shared passes.
#include <cmath>
#include <cstring>

#include "engine/model/chain/chain_animator.h"
#include "engine/model/model_unit.h"

namespace chainunitstep {

inline JxVector3 v3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}
// Matrices here are row-major with row vectors: rows 0 to 2 hold the axes and row 3 the position.
inline JxVector3 translation(const JxMatrix44& m) {
    return v3(m.m[3][0], m.m[3][1], m.m[3][2]);
}
// Length of row r over all four components; a zero-length row counts as 1.
inline float rowLength4(const JxMatrix44& m, int r) {
    const float* v = m.m[r];
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    // Callers divide by this value, so the 1 keeps a collapsed axis from producing infinities.
    return l > 0.0f ? l : 1.0f;
}
inline float length(const JxVector3& a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

}  // namespace chainunitstep

// Can be run again at any time: readiness is withdrawn first, so an early return leaves beginRun
// refusing every chain until a later call gets through.
void uChain::initChains() {
    mChainsReady = false;
    if (mForcedInvalid || !mpTargetModel || !mpChain || !(mpTargetModel->mModelStatus & 1u)) return;
    if (mChainCount == 0 || !mpJointMap || !mppNodes) return;
    uModel* model = mpTargetModel;
    mCP.mChainInfoNum = mChainCount;
    mJointCount = model->getJointNum();
    // Depths of the joints by joint number.
    uint8_t depth[256] = {};
    for (uint32_t i = 0; i < mJointCount; ++i) {
        uint32_t d = 0;
        uint32_t p = model->getJoint(i).mParent;
        // Parent 255 marks a root. The cap on d ends the walk even if the parent links form a
        // loop, and keeps the depth within a uint8_t.
        while (p != 255 && p < mJointCount && d < 255) {
            ++d;
            p = model->getJoint(p).mParent;
        }
        // Stored by joint number, not by index i, because nodes and links name their joints by
        // number.
        depth[model->getJoint(i).mNo] = uint8_t(d);
    }
    for (uint32_t c = 0; c < mChainCount; ++c) {
        // Bit 0 survives from before and is required for set-up; bit 1 is dropped and must be
        // earned again, so a chain that fitted the previous target cannot stay active on a new
        // one.
        mpChainOk[c] &= 1u;
        if ((mpChainOk[c] & 1u) && setupChain(c, depth)) mpChainOk[c] |= 2u;
    }
    mChainsReady = true;
    updateBounds();
}

// One chain's node states from the target's joints. False (the chain skipped) when a node's
// joint is missing from the target.
bool uChain::setupChain(uint32_t c, const uint8_t* depth) {
    using namespace chainunitstep;
    ChainHeader* header = mppHeaders[c];
    ChainNodeState* states = mppNodes[c];
    const ChainNodeInfoRecord* src = mpChain->getNodes(c);
    const uint32_t n = header->mNodeNum;
    auto* params = reinterpret_cast<ChainNodeParam*>(reinterpret_cast<uint8_t*>(header) +
                                                     header->mParamOffset);
    uModel* model = mpTargetModel;
    // Goes from joint number to model index; an index at or past the joint count means the target
    // lacks that joint.
    auto jointOf = [&](uint32_t no) -> uModel::Joint* {
        const uint32_t idx = mpJointMap[no & 0xff];
        return idx < mJointCount ? &model->getJoint(idx) : nullptr;
    };
    // All nodes are checked before anything is written, so a refused chain keeps its states and
    // parameters untouched, and the unchecked dereferences of jointOf below are valid. That covers
    // links too, since the kept ones name nodes of this chain.
    for (uint32_t k = 0; k < n; ++k)
        if (!jointOf(params[k].mJointNo)) return false;
    for (uint32_t k = 0; k < n; ++k) {
        ChainNodeParam& p = params[k];
        ChainNodeState& s = states[k];
        const uModel::Joint& J = *jointOf(p.mJointNo);
        std::memset(static_cast<void*>(&s), 0, sizeof(s));
        s.mWorld = JxMatrix44::identity();
        s.mQuat = {0, 0, 0, 1};
        s.mPos = translation(J.mWorldMat);
        s.mPrevPos = s.mPos;
        s.mJointNo = p.mJointNo;
        // Links from the resource, keeping only those that name another node of the chain.
        uint16_t links[kMaxLinks] = {};
        uint32_t linkNum = 0;
        // Reads from the resource record and writes to the parameter block, so a later set-up
        // filters the full list again. With nodes on joints 1 to 4, links {1, 3, 0} on joint 2
        // become {1, 3}.
        for (uint32_t j = 0; j < src[k].linkNum && j < kMaxLinks; ++j) {
            const uint16_t no = src[k].linkJointNo[j];
            bool node = false;
            for (uint32_t o = 0; o < n && !node; ++o)
                node = o != k && (params[o].mJointNo & 0xff) == (no & 0xff);
            if (node) links[linkNum++] = no;
        }
        // Sorting has to come before the per-link values below: slot j means the same link in
        // mLinkJointNo, mLinkNode, mRestLength, mBendLength, mRestDir and mLinkType.
        chainSortLinks(links, linkNum, depth);
        p.mLinkNum = uint8_t(linkNum);
        for (uint32_t j = 0; j < kMaxLinks; ++j) p.mLinkJointNo[j] = j < linkNum ? links[j] : 0;
        const uint32_t e = depth[p.mJointNo & 0xff];
        if (linkNum == 0) {
            s.mWriteBackMode = kChainWriteKeep;
        } else {
            uint32_t shallowest = 255, deepest = 0;
            for (uint32_t j = 0; j < linkNum; ++j) {
                const uint32_t d = depth[links[j] & 0xff];
                shallowest = d < shallowest ? d : shallowest;
                deepest = d > deepest ? d : deepest;
            }
            // In a line of nodes at depths 1, 2, 3, the first (1 < 2) gets kChainWriteKeep, the
            // middle (links at 1 and 3) gets 0 and the last (3 >= 2) gets kChainWriteOwn. A node
            // linked only to its own depth also gets kChainWriteOwn.
            s.mWriteBackMode =
                e < shallowest ? kChainWriteKeep : (e >= deepest ? kChainWriteOwn : 0u);
        }
        for (uint32_t j = 0; j < linkNum; ++j) {
            const uint32_t no = links[j] & 0xff;
            for (uint32_t o = 0; o < n; ++o) {
                if (o != k && (params[o].mJointNo & 0xff) == no) {
                    s.mLinkNode[j] = o;
                    break;
                }
            }
            const uModel::Joint& K = *jointOf(no);
            const JxVector3 kp = translation(K.mWorldMat);
            const JxVector3 d = v3(kp.x - s.mPos.x, kp.y - s.mPos.y, kp.z - s.mPos.z);
            s.mRestLength[j] = length(d);
            // The same offset with each world axis divided by the linked joint's row length: 10
            // units along Y to a joint scaled by 2 give a rest length of 10 and a bend length of
            // 5.
            s.mBendLength[j] =
                length(v3(d.x / rowLength4(K.mWorldMat, 0), d.y / rowLength4(K.mWorldMat, 1),
                          d.z / rowLength4(K.mWorldMat, 2)));
            const JxMatrix44& jm = J.mWorldMat;
            // Dotting the offset with the joint's rows expresses it in that joint's own frame, so
            // the rest direction turns with the joint. Uniform scale drops out in the division by
            // rl.
            const JxVector3 r = v3(jm.m[0][0] * d.x + jm.m[0][1] * d.y + jm.m[0][2] * d.z,
                                   jm.m[1][0] * d.x + jm.m[1][1] * d.y + jm.m[1][2] * d.z,
                                   jm.m[2][0] * d.x + jm.m[2][1] * d.y + jm.m[2][2] * d.z);
            const float rl = length(r);
            // Coinciding joints have no direction: the rest direction stays zero.
            s.mRestDir[j] = rl * rl > kChainEps ? v3(r.x / rl, r.y / rl, r.z / rl) : v3(0, 0, 0);
            const uint32_t dn = depth[no];
            // Chosen by the linked joint's depth: a node at depth 2 gets kChainLinkBend toward
            // depth 1, kChainLinkLoose toward another at 2 and kChainLinkSpring toward 3.
            s.mLinkType[j] =
                dn < e ? kChainLinkBend : (dn == e ? kChainLinkLoose : kChainLinkSpring);
        }
    }
    return true;
}

// Each sub-step iterates once per node, so 6 nodes and 2 sub-steps make 12 iterations. With zero
// sub-steps the chain is still damped and written back.
void uChain::simulateChain(uint32_t chain) {
    ChainRun run;
    if (!beginRun(chain, run)) return;
    for (uint32_t sub = 0; sub < run.mSteps; ++sub) {
        beginSubStep(run);
        for (uint32_t it = 0; it < run.mNodes; ++it) {
            // Collisions act before the integration, so a node may finish up to one iteration's
            // travel inside a surface.
            iterateForcesAndCollisions(run);
            chainLimitAngles(run.mRunBlocks, ChainLimitRule::kLength);
            chainIntegrate(run.mRunBlocks, run.mIterationTime);
        }
    }
    endRun(run);
}

bool uChain::beginRun(uint32_t chain, ChainRun& r) {
    using namespace chainunitstep;
    if (!mChainsReady || !isChainActive(chain) || !mpAnimated || !mpResult) return false;
    r.mChain = chain;
    r.mBlocks = blocks(chain);
    const ChainStepBlocks& b = r.mBlocks;
    const ChainHeader& h = *b.mpHeader;
    const uint32_t n = h.mNodeNum;
    const ChainNodeParam* params = b.params();
    ChainNodeState* states = b.mpStates;
    const float dt = mCP.mStepTime * h.mTimeScale;
    const float rt = mCP.mTimeScale * h.mTimeScale;
    // Each component runs from 0 up to, but not including, its mRandomExforce value. Separate
    // statements fix the order of the three draws, which function arguments would not, and equal
    // seeds depend on it for equal results.
    auto draw = [&]() {
        const float u1 = float(mRandom.next() & 0xffffu) * (1.0f / 65536.0f);
        const float u2 = float(mRandom.next() & 0xffffu) * (1.0f / 65536.0f);
        const float u3 = float(mRandom.next() & 0xffffu) * (1.0f / 65536.0f);
        return v3(u1 * mCP.mRandomExforce.x, u2 * mCP.mRandomExforce.y, u3 * mCP.mRandomExforce.z);
    };
    bool newDraw = false;
    if (mCP.mExforceFlag) {
        mCP.mRandomForceTimer -= rt;
        if (mCP.mRandomForceTimer < 0.0f) {
            mCP.mRandomForceTimer = mCP.mRandomForceStep;
            mCP.mRandomForcePhase = 0.0f;
            // Drawn ahead of the node loop because, with mRandomDumpingFlag clear, every node
            // copies node 0's force.
            if (n) states[0].mRandomForce = draw();
            newDraw = true;
        }
        // A long interval follows half a sine wave: with a step of 8 and rt of 1 the phase grows
        // by pi/8 per run, so the force swells and fades. Below 4 runs per interval that would be
        // too coarse, and the phase stays at pi/2, where the sine is 1.
        if (mCP.mRandomForceStep / rt >= 4.0f) {
            mCP.mRandomForcePhase += (3.14159265f / mCP.mRandomForceStep) * rt;
        } else {
            mCP.mRandomForcePhase = 1.5707964f;
        }
    }
    for (uint32_t k = 0; k < n; ++k) {
        ChainNodeState& s = states[k];
        // Fixed nodes are pinned to the animated pose and take no wind; for the others wind is a
        // direct shift of position, once per run.
        if (params[k].mFlags & kChainNodeFixed) {
            s.mPos = translation(b.animated(s.mJointNo).mMatrix);
        } else if (!mCP.mTransApplyWorld) {
            s.mPos = v3(s.mPos.x + mCP.mWindForce.x, s.mPos.y + mCP.mWindForce.y,
                        s.mPos.z + mCP.mWindForce.z);
        }
        if (!mCP.mExforceFlag) {
            s.mExForce = v3(0, 0, 0);
            continue;
        }
        if (newDraw) s.mRandomForce = mCP.mRandomDumpingFlag ? draw() : states[0].mRandomForce;
        const float sn = std::sin(mCP.mRandomForcePhase);
        JxVector3 f = v3(mCP.mConstantExforce.x + s.mRandomForce.x * sn,
                         mCP.mConstantExforce.y + s.mRandomForce.y * sn,
                         mCP.mConstantExforce.z + s.mRandomForce.z * sn);
        // Without mExforceApplyWorld the force is given in the model's frame and is turned into
        // world space here.
        if (!mCP.mExforceApplyWorld) f = chainmath::rotate(mCP.mModelRot, f);
        f.w = 0.0f;
        s.mExForce = f;
    }
    beginCollisionShapes();
    // The animated pose, the parameters and the external forces stand still from here on.
    chainPrepareRun(b, r.mCache);
    // The copy carries a pointer into this same ChainRun, so r must not be copied or moved between
    // here and the last iteration.
    r.mRunBlocks = b;
    r.mRunBlocks.mpRun = &r.mCache;
    // The reported colliders stand still through the run, the collision shapes through a
    // sub-step: each is placed once there (when few) instead of at every iteration.
    r.mHitsPlaced = mColliderPresent && placeHits(chain, r.hits());
    r.mNodes = n;
    r.mDt = dt;
    r.mSteps = subSteps();
    r.mIterationTime = chainIterationTime(dt, r.mSteps, n);
    return true;
}

// Shapes advance first and are placed second, so the iterations of this sub-step meet them at
// their new positions.
void uChain::beginSubStep(ChainRun& r) {
    stepCollisionShapes();
    r.mShapesPlaced = mStaticColEnable && placeShapes(r.mChain, r.shapes());
}

void uChain::iterateForcesAndCollisions(ChainRun& r) {
    chainApplyForce(r.mRunBlocks);
    if (mColliderPresent) collideColliders(r.mChain, r.mHitsPlaced ? r.hits() : nullptr);
    if (mStaticColEnable) collideShapes(r.mChain, r.mShapesPlaced ? r.shapes() : nullptr);
    if (mScrCollision) collideScroll(r.mChain);
}

// Damping is applied once for the whole run, over the full dt. mStepsRun therefore counts chain
// runs, not frames or sub-steps.
void uChain::endRun(ChainRun& r) {
    dampRun(r);
    chainWriteBack(r.mBlocks);
    ++mStepsRun;
}

// The generator is handed over only with the flag set. It is the one the external forces draw
// from, so the order of these calls affects later forces.
void uChain::dampRun(ChainRun& r) { chainDamp(r.mBlocks, r.mDt, mCP.mRandomDumpingFlag ? &mRandom : nullptr); }
