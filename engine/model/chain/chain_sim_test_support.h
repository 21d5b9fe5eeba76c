// Test support of the chain simulation: one chain's flat blocks held together, a hanging chain
// and a seeded random chain with colliders of every kind.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/jx_random.h"
#include "engine/model/chain/chain_sim_job.h"

namespace chain_test {

inline JxVector3 vec(float x, float y, float z) { return {x, y, z, 0.0f}; }

// Blocks of one chain: settings, header with its parameters, states, joint map (joint number
// = index), animated and result matrices, the collider attribute, colliders and their shapes.
struct ChainBlocks {
    ChainSimSettings settings;
    std::vector<uint32_t> headerWords;  // header then parameters, 4-byte aligned
    std::vector<ChainNodeState> states;
    uint8_t jointMap[256];
    std::vector<ChainJointRecord> animated;
    std::vector<ChainJointRecord> result;
    ChainColliderAttr attr;
    std::vector<ChainCollider> colliders;
    std::vector<ChainShapeOBB> shapes;  // one 96-byte block per collider, the largest kind

    explicit ChainBlocks(uint32_t n = 0) { resize(n); }

    void resize(uint32_t n) {
        headerWords.assign((sizeof(ChainHeader) + n * sizeof(ChainNodeParam)) / 4, 0);
        new (headerWords.data()) ChainHeader();
        header().mNodeNum = uint8_t(n);
        header().mParamOffset = sizeof(ChainHeader);
        for (uint32_t i = 0; i < n; ++i) new (&param(i)) ChainNodeParam();
        ChainNodeState zero;
        std::memset(&zero, 0, sizeof(zero));
        zero.mWorld = JxMatrix44::identity();
        zero.mQuat = {0, 0, 0, 1};
        states.assign(n, zero);
        for (uint32_t i = 0; i < 256; ++i) jointMap[i] = uint8_t(i < n ? i : 0);
        ChainJointRecord r;
        std::memset(&r, 0, sizeof(r));
        r.mMatrix = JxMatrix44::identity();
        animated.assign(n ? n : 1, r);
        result.assign(n ? n : 1, r);
        for (uint32_t i = 0; i < n; ++i) states[i].mJointNo = i;
    }
    ChainHeader& header() { return *reinterpret_cast<ChainHeader*>(headerWords.data()); }
    ChainNodeParam& param(uint32_t i) {
        return reinterpret_cast<ChainNodeParam*>(reinterpret_cast<uint8_t*>(headerWords.data()) +
                                                 sizeof(ChainHeader))[i];
    }
    uint32_t headerBytes() const { return uint32_t(headerWords.size() * 4); }

    ChainStepBlocks blocks() {
        ChainStepBlocks b;
        b.mpSettings = &settings;
        b.mpHeader = &header();
        b.mpStates = states.data();
        b.mpJointMap = jointMap;
        b.mpAnimated = animated.data();
        b.mpResult = result.data();
        return b;
    }
    void bind(cChainJob& job) {
        job.setInput(0, &settings);
        job.setInput(1, headerWords.data());
        job.setInput(2, jointMap);
        job.setInput(3, &attr);
        job.setInput(4, colliders.empty() ? nullptr : colliders.data());
        job.setInput(5, states.data());
        job.setOutput(0, animated.data());
        job.setOutput(1, result.data());
    }
    void addCollider(uint32_t kind) {
        ChainCollider c;
        std::memset(&c, 0, sizeof(c));
        c.mShapeKind = kind;
        c.mScale = vec(1, 1, 1);
        c.mMatrix = JxMatrix44::identity();
        c.mStartQuat = c.mEndQuat = {0, 0, 0, 1};
        colliders.push_back(c);
        ChainShapeOBB s;
        std::memset(&s, 0, sizeof(s));
        shapes.push_back(s);
        settings.mColInfoNum = uint32_t(colliders.size());
        relinkShapes();
    }
    void relinkShapes() {
        for (size_t k = 0; k < colliders.size(); ++k) colliders[k].mpShape = &shapes[k];
    }
    // Node positions, previous positions and the animated translation.
    void place(uint32_t i, const JxVector3& p) {
        states[i].mPos = p;
        states[i].mPrevPos = p;
        states[i].mWorld.m[3][0] = p.x;
        states[i].mWorld.m[3][1] = p.y;
        states[i].mWorld.m[3][2] = p.z;
        for (auto* rec : {&animated[i], &result[i]}) {
            rec->mMatrix.m[3][0] = p.x;
            rec->mMatrix.m[3][1] = p.y;
            rec->mMatrix.m[3][2] = p.z;
            rec->mPos = p;
        }
    }
    // Link j of node i to node o: rest direction from the current positions, lengths, type.
    void link(uint32_t i, uint32_t j, uint32_t o, uint32_t type) {
        ChainNodeState& s = states[i];
        const JxVector3 d = vec(states[o].mPos.x - s.mPos.x, states[o].mPos.y - s.mPos.y, states[o].mPos.z - s.mPos.z);
        const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        s.mLinkNode[j] = o;
        s.mLinkType[j] = type;
        s.mRestLength[j] = l;
        s.mBendLength[j] = l;
        s.mRestDir[j] = l > 0 ? vec(d.x / l, d.y / l, d.z / l) : vec(0, 1, 0);
        if (param(i).mLinkNum < j + 1) param(i).mLinkNum = uint8_t(j + 1);
    }
};

// A chain of n nodes hanging along -Y from a fixed node 0 at the origin, spacing `length`;
// every node links to the one above by a bend link (write-back mode 2), node 0 keeps its pose.
inline void hangingChain(ChainBlocks& c, uint32_t n, float length) {
    c.resize(n);
    c.header().mForceMode = kChainForceSpring;
    for (uint32_t i = 0; i < n; ++i) c.place(i, vec(0, -length * float(i), 0));
    c.param(0).mFlags = kChainNodeFixed;
    c.states[0].mWriteBackMode = kChainWriteKeep;
    for (uint32_t i = 1; i < n; ++i) {
        c.link(i, 0, i - 1, kChainLinkBend);
        c.states[i].mWriteBackMode = kChainWriteOwn;
        c.param(i).mSpring = 50.0f;
        c.param(i).mMass = 1.0f;
        c.param(i).mColRadius = 0.1f;
    }
    c.settings.mStepTime = 1.0f / 60.0f;
    c.settings.mGravity = 9.8f;
    c.settings.mSolve = 2;
    c.settings.mRandomDumpingFlag = 0;
}

inline float unit(JxRandom& r) { return float(r.next() & 0xFFFFFF) / float(0x1000000); }
inline float range(JxRandom& r, float lo, float hi) { return lo + (hi - lo) * unit(r); }
// A vector of draws from `r`, each component in its own range, drawn z first, then y, then x:
// the same vectors whatever order a compiler evaluates a call's arguments in.
inline JxVector3 rangeVec(JxRandom& r, float loX, float hiX, float loY, float hiY, float loZ,
                          float hiZ) {
    const float z = range(r, loZ, hiZ);
    const float y = range(r, loY, hiY);
    const float x = range(r, loX, hiX);
    return vec(x, y, z);
}
inline JxVector3 rangeVec(JxRandom& r, float lo, float hi) {
    return rangeVec(r, lo, hi, lo, hi, lo, hi);
}

// A hanging chain of n nodes with seeded random parameters: loose and plain extra links, angle
// limits, capsule bodies, friction, a random blend ratio, random air resistance, perturbed
// positions and velocities, and `colliders` moving colliders cycling through the four kinds.
inline void randomChain(ChainBlocks& c, uint32_t n, uint32_t seed, uint32_t colliders) {
    JxRandom r(seed);
    hangingChain(c, n, 0.5f);
    c.settings.mSolve = 1 + (r.next() % 3);
    c.settings.mSpeedDump = range(r, 0.0f, 0.5f);
    c.settings.mRandomDumpingFlag = uint8_t(r.next() & 1);
    c.settings.mMotionBlendRatio = (r.next() & 1) ? range(r, 0.0f, 1.0f) : 0.0f;
    c.settings.mBendRegistRatio = range(r, 0.0f, 2.0f);
    c.settings.mLooseRange = range(r, 0.0f, 0.4f);
    // Every third seed attracts toward the pose, every seventh runs no force pass.
    if (seed % 3 == 0) c.header().mForceMode = kChainForcePose;
    if (seed % 7 == 0) c.header().mForceMode = 0;
    c.settings.mTransApplyWorld = uint8_t(r.next() & 1);
    const float windZ = range(r, -0.1f, 0.1f);
    c.settings.mWindForce = vec(range(r, -0.1f, 0.1f), 0, windZ);
    for (uint32_t i = 1; i < n; ++i) {
        ChainNodeParam& p = c.param(i);
        p.mSpring = range(r, 20.0f, 200.0f);
        p.mLinkDamping = range(r, 0.0f, 2.0f);
        p.mMass = range(r, -0.5f, 2.0f);
        p.mBend = range(r, 0.0f, 5.0f);
        p.mSpeedDamping = range(r, 0.0f, 3.0f);
        p.mFriction = range(r, 0.0f, 0.8f);
        p.mColShape = (r.next() & 1) ? 2 : 0;
        p.mColRadius = range(r, 0.05f, 0.2f);
        p.mLimitEnable = uint8_t(r.next() & 1);
        for (int k = 0; k < 3; ++k) {
            p.mLimitMin[k] = -range(r, 0.1f, 1.0f);
            p.mLimitMax[k] = range(r, 0.1f, 1.0f);
        }
        if (i >= 2 && (r.next() & 1)) c.link(i, 1, i - 2, (r.next() & 1) ? kChainLinkLoose : kChainLinkSpring);
        if (r.next() % 5 == 0) p.mFlags |= kChainNodeAnimRot;
    }
    for (uint32_t i = 1; i < n; ++i) {
        JxVector3 p = c.states[i].mPos;
        p.x += range(r, -0.2f, 0.2f);
        p.z += range(r, -0.2f, 0.2f);
        c.states[i].mPos = p;
        c.states[i].mVelocity = rangeVec(r, -1, 1);
        const float exZ = range(r, -1, 1);
        c.states[i].mExForce = vec(range(r, -1, 1), 0, exZ);
    }
    for (uint32_t k = 0; k < colliders; ++k) {
        const uint32_t kind = k % 4;
        c.addCollider(kind);
        ChainCollider& col = c.colliders.back();
        col.mFlags = kChainColliderMoving;
        col.mPos = rangeVec(r, -0.5f, 0.5f, -2.0f, -0.5f, -0.5f, 0.5f);
        col.mMatrix.m[3][0] = col.mPos.x;
        col.mMatrix.m[3][1] = col.mPos.y;
        col.mMatrix.m[3][2] = col.mPos.z;
        col.mPosStep = vec(range(r, -0.02f, 0.02f), 0, 0);
        col.mTStep = 0.25f;
        const float a = range(r, 0.0f, 1.0f);
        col.mEndQuat = {std::sin(a), 0, 0, std::cos(a)};
        col.mScale = vec(1, range(r, 0.8f, 1.2f), 1);
        ChainShapeOBB& s = c.shapes.back();
        if (kind == kChainShapeSphere) {
            auto* sp = reinterpret_cast<ChainShapeSphere*>(&s);
            sp->mRadius = range(r, 0.1f, 0.4f);
        } else if (kind == kChainShapeCapsule) {
            auto* cp = reinterpret_cast<ChainShapeCapsule*>(&s);
            cp->mP0 = vec(-0.3f, 0, 0);
            cp->mP1 = vec(0.3f, 0, 0);
            cp->mRadius = range(r, 0.1f, 0.3f);
        } else {
            s.mMin = vec(-0.2f, -0.2f, -0.2f);
            s.mMax = vec(0.2f, 0.2f, 0.2f);
        }
    }
}

inline bool sameBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

}  // namespace chain_test
