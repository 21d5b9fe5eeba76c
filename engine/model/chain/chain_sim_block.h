// Flat blocks of the chain simulation and the work-object base that carries them.
//
// A chain is simulated over blocks its owner hands in: one settings block, one chain header
// followed (at a byte offset) by the chain's node parameters, one node-state record per node,
// a joint map from joint numbers to matrix-record indexes, two arrays of 112-byte matrix
// records (the animated pose and the result pose) and, for collisions, an attribute block and
// collider records with their shape blocks. Cross references inside the blocks are indexes or
// byte offsets; only the collider record's shape field is a pointer. Layouts are pinned below
// by static_assert, field offsets as the blocks are laid out in memory.
//
// CoprocessorObject is the abstract base of such work objects: slot tables through which the
// owner passes block pointers in and out, a behaviour word and a size word, and three pure
// operations (reset, run, finish). It has a type record but creates nothing by name.
//
// Threads: a block set belongs to one run at a time; the base holds no shared state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/type_record.h"
#include "engine/core/vector_types.h"

// Squared lengths, lengths and denominators at or below this are treated as zero.
inline constexpr float kChainEps = 1.1920929e-07f;

// Settings shared by all chains of an owner (the owner's settings block starts with this).
struct ChainSimSettings {
    uint32_t mChainInfoNum = 0;        // 0: chains of the owner (not read by the passes)
    uint32_t mColInfoNum = 0;          // 4: collider records in the collider block
    float mStepTime = 0.0f;            // 8: time of one run
    float mReserved0 = 0.0f;           // 12
    float mGravity = 0.98f;            // 16: acceleration along minus Y
    float mSpeedDump = 0.0f;           // 20: air resistance
    uint32_t mSolve = 2;               // 24: sub-steps per run
    uint8_t mTransApplyWorld = 1;      // 28: wind on (pose attraction)
    uint8_t mExforceFlag = 0;          // 29
    uint8_t mExforceApplyWorld = 0;    // 30
    uint8_t mRandomDumpingFlag = 1;    // 31: random air resistance
    float mMotionBlendRatio = 0.0f;    // 32: blend of the write-back toward the animation
    uint32_t mReserved1[3] = {};       // 36
    JxVector3 mRandomExforce = {};     // 48
    JxVector3 mConstantExforce = {};   // 64
    float mRandomForceStep = 10.0f;    // 80
    float mRandomForcePhase = 0.0f;    // 84
    float mRandomForceTimer = 0.0f;    // 88
    float mTimeScale = 1.0f;           // 92
    float mLooseRange = 0.2f;          // 96: slack ratio of loose links
    float mBendRegistRatio = 0.0f;     // 100: bend scale
    uint32_t mPendingStabilize = 0;    // 104
    uint32_t mReserved2 = 0;           // 108
    JxVector3 mPrevModelPos = {};      // 112
    JxVector3 mWindForce = {};         // 128: wind force (the owner's model displacement)
};
static_assert(sizeof(ChainSimSettings) == 144);
static_assert(offsetof(ChainSimSettings, mSolve) == 24 && offsetof(ChainSimSettings, mTransApplyWorld) == 28);
static_assert(offsetof(ChainSimSettings, mRandomDumpingFlag) == 31 && offsetof(ChainSimSettings, mMotionBlendRatio) == 32);
static_assert(offsetof(ChainSimSettings, mLooseRange) == 96 && offsetof(ChainSimSettings, mWindForce) == 128);

// Force modes of a chain header.
enum : uint8_t { kChainForceSpring = 1, kChainForcePose = 2 };

// Chain header: 32 bytes, the node parameters at mParamOffset bytes from its start.
struct ChainHeader {
    uint8_t mNodeNum = 0;       // 0
    uint8_t mForceMode = 0;     // 1
    uint8_t mPad[2] = {};       // 2
    uint32_t mParamOffset = 0;  // 4
    uint32_t mReserved[2] = {}; // 8
    float mGravityScale = 1.0f; // 16
    float mTimeScale = 1.0f;    // 20
    float mAirScale = 1.0f;     // 24
    uint32_t mReserved2 = 0;    // 28
};
static_assert(sizeof(ChainHeader) == 32 && offsetof(ChainHeader, mParamOffset) == 4 && offsetof(ChainHeader, mAirScale) == 24);

// Node flag bits.
enum : uint32_t { kChainNodeFixed = 1u << 0, kChainNodeAnimRot = 1u << 2 };

// Node parameters: 92 bytes. The linked joint numbers (mLinkJointNo) are read only by the
// owner's set-up, which turns them into link records of the node state.
struct ChainNodeParam {
    uint32_t mFlags = 0;            // 0
    uint16_t mJointNo = 0;          // 4
    uint8_t mLinkNum = 0;           // 6
    uint8_t mPad = 0;               // 7
    uint16_t mLinkJointNo[4] = {};  // 8
    float mLimitMin[3] = {};        // 16: lower angle limits about X, Y, Z
    float mSpring = 0.0f;           // 28: spring (force mode 1) or wind coefficient (mode 2)
    float mLimitMax[3] = {};        // 32
    float mLinkDamping = 0.0f;      // 44
    float mMass = 1.0f;             // 48
    uint8_t mLimitEnable = 0;       // 52
    uint8_t mColShape = 0;          // 53: 2 capsules along the links, else a sphere
    uint8_t mPad2[2] = {};          // 54
    float mColRadius = 0.0f;        // 56
    float mSpeedDamping = 0.0f;     // 60: velocity damping
    float mReserved = 0.0f;         // 64
    float mFriction = 0.0f;         // 68
    float mPoseSoftness = 0.0f;     // 72
    float mBend = 0.0f;             // 76
    float mReserved2[3] = {};       // 80
};
static_assert(sizeof(ChainNodeParam) == 92 && offsetof(ChainNodeParam, mLimitMin) == 16);
static_assert(offsetof(ChainNodeParam, mSpring) == 28 && offsetof(ChainNodeParam, mLimitMax) == 32);
static_assert(offsetof(ChainNodeParam, mMass) == 48 && offsetof(ChainNodeParam, mColRadius) == 56);
static_assert(offsetof(ChainNodeParam, mFriction) == 68 && offsetof(ChainNodeParam, mBend) == 76);

// Link types of a node state.
enum : uint32_t { kChainLinkBend = 4, kChainLinkLoose = 8, kChainLinkSpring = 16 };
// Write-back modes of a node state.
enum : uint32_t { kChainWriteKeep = 1, kChainWriteOwn = 2 };

// Node state: 320 bytes, read and written by the passes.
struct alignas(16) ChainNodeState {
    JxMatrix44 mWorld;          // 0
    JxVector4 mQuat;            // 64: rotation given by the write-back of a node linking here
    JxVector3 mVelocity;        // 80
    JxVector3 mPos;             // 96
    JxVector3 mPrevPos;         // 112
    JxVector3 mForce;           // 128
    JxVector3 mExForce;         // 144
    JxVector3 mRandomForce;     // 160 (the owner's per-node random force)
    JxVector3 mRestDir[4];      // 176
    float mRestLength[4];       // 240
    float mBendLength[4];       // 256
    uint32_t mLinkNode[4];      // 272
    uint32_t mLinkType[4];      // 288
    uint32_t mWriteBackMode;    // 304
    uint32_t mJointNo;          // 308
    uint32_t mReserved[2];      // 312
};
static_assert(sizeof(ChainNodeState) == 320 && offsetof(ChainNodeState, mPos) == 96);
static_assert(offsetof(ChainNodeState, mExForce) == 144 && offsetof(ChainNodeState, mRestDir) == 176);
static_assert(offsetof(ChainNodeState, mLinkNode) == 272 && offsetof(ChainNodeState, mWriteBackMode) == 304);
static_assert(offsetof(ChainNodeState, mJointNo) == 308);

// Matrix record: 112 bytes, the joint animator's buffer record.
struct alignas(16) ChainJointRecord {
    JxMatrix44 mMatrix;   // 0: world matrix
    JxVector3 mScale;     // 64
    JxVector4 mQuat;      // 80
    JxVector3 mPos;       // 96
};
static_assert(sizeof(ChainJointRecord) == 112 && offsetof(ChainJointRecord, mQuat) == 80);

// Collider shape kinds.
enum : uint32_t { kChainShapeSphere = 0, kChainShapeCapsule = 1, kChainShapeAABB = 2, kChainShapeOBB = 3 };

// Shape blocks (16-byte header, not read).
struct alignas(16) ChainShapeSphere {
    uint32_t mHeader[4];
    float mCentre[3];   // 16
    float mRadius;      // 28
};
struct alignas(16) ChainShapeCapsule {
    uint32_t mHeader[4];
    JxVector3 mP0;      // 16
    JxVector3 mP1;      // 32
    float mRadius;      // 48
    float mPad[3];
};
struct alignas(16) ChainShapeAABB {
    uint32_t mHeader[4];
    JxVector3 mMin;     // 16
    JxVector3 mMax;     // 32
};
struct alignas(16) ChainShapeOBB {
    uint32_t mHeader[4];
    JxVector3 mMin;     // 16
    JxVector3 mMax;     // 32
    float mRest[12];    // 48: not read
};
static_assert(sizeof(ChainShapeSphere) == 32 && offsetof(ChainShapeSphere, mRadius) == 28);
static_assert(sizeof(ChainShapeCapsule) == 64 && offsetof(ChainShapeCapsule, mRadius) == 48);
static_assert(sizeof(ChainShapeAABB) == 48 && sizeof(ChainShapeOBB) == 96);

// Size of a shape kind's block; 0 for a kind outside 0-3.
constexpr uint32_t chainShapeBlockSize(uint32_t kind) {
    return kind == kChainShapeSphere ? 32 : kind == kChainShapeCapsule ? 64 : kind == kChainShapeAABB ? 48
                                                               : kind == kChainShapeOBB       ? 96
                                                                                              : 0;
}

// Collider flag bits.
enum : uint32_t { kChainColliderMoving = 1u << 0 };

// Collider record: 304 bytes (the owner's collision-shape record uses the gaps).
struct alignas(16) ChainCollider {
    uint32_t mFlags;          // 0
    uint32_t mShapeKind;      // 4
    uint32_t mPad[2];         // 8
    JxVector3 mScale;         // 16
    JxMatrix44 mMatrix;       // 32
    JxMatrix44 mTargetMatrix; // 96 (owner's)
    JxVector4 mEndQuat;       // 160
    JxVector4 mStartQuat;     // 176
    JxVector4 mPrevQuat;      // 192 (owner's)
    JxVector3 mTargetPos;     // 208 (owner's)
    JxVector3 mPos;           // 224
    JxVector3 mPrevPos;       // 240 (owner's)
    float mT;                 // 256
    float mTStep;             // 260
    uint32_t mPad2[2];        // 264
    JxVector3 mPosStep;       // 272
    const void* mpShape;      // 288
    uint32_t mPad3[2];        // 296
};
static_assert(sizeof(ChainCollider) == 304 && offsetof(ChainCollider, mMatrix) == 32);
static_assert(offsetof(ChainCollider, mEndQuat) == 160 && offsetof(ChainCollider, mPos) == 224);
static_assert(offsetof(ChainCollider, mT) == 256 && offsetof(ChainCollider, mPosStep) == 272);
static_assert(offsetof(ChainCollider, mpShape) == 288);

// Collider-attribute block: only the word at offset 28 is read.
struct ChainColliderAttr {
    uint32_t mWords[7] = {};
    uint32_t mAttribute = 0;  // 28
};
static_assert(sizeof(ChainColliderAttr) == 32 && offsetof(ChainColliderAttr, mAttribute) == 28);

// [SECTION] Work-object base

class CoprocessorObject : public JxObject {
    JX_DECLARE_CLASS(CoprocessorObject)
public:
    static constexpr uint32_t kInputSlots = 8;
    static constexpr uint32_t kOutputSlots = 63;

    // One slot: a block pointer and words the runs do not read.
    struct Slot {
        void* mpData;
        uint32_t mWord1;
        uint32_t mWord2;
        uint8_t mByte;
    };

    // Slot tables and transfer list zeroed, mBehavior 4, mSizeLS 0.
    CoprocessorObject();
    ~CoprocessorObject() override = default;
    CoprocessorObject(const CoprocessorObject&) = delete;
    CoprocessorObject& operator=(const CoprocessorObject&) = delete;

    // "mBehavior" (u32, attribute 0), then "mSizeLS" (u32, attribute 1).
    void registerProperties(JxPropertyList* list) override;

    virtual void reset() = 0;
    virtual void run() = 0;
    virtual void finish() = 0;

    void setBehavior(uint32_t behavior) { mBehavior = behavior; }
    uint32_t getBehavior() const { return mBehavior; }
    // Data pointer of a slot; null for an index outside the table.
    void* getInput(uint32_t index) const { return index < kInputSlots ? mInput[index].mpData : nullptr; }
    void* getOutput(uint32_t index) const { return index < kOutputSlots ? mOutput[index].mpData : nullptr; }
    void setInput(uint32_t index, void* data) {
        if (index < kInputSlots) mInput[index].mpData = data;
    }
    void setOutput(uint32_t index, void* data) {
        if (index < kOutputSlots) mOutput[index].mpData = data;
    }

    uint32_t mTransfer[63][4];
    uint32_t mReserved[4];
    uint32_t mBehavior = 4;
    uint32_t mSizeLS = 0;
    uint32_t mReserved2[2];
    Slot mInput[kInputSlots];
    Slot mOutput[kOutputSlots];
};
