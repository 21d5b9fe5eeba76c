// uCnsChain: the chain constraint. It reads chain settings (an rChainSetting, "chs": chains of
// a model's joints with per-node parameters) and optionally collision shapes (an
// rChainShape, "csh": spheres, capsules and boxes carried by joints of a second model), makes
// the chains' joints hang, swing and collide as point masses, and writes the result back into
// the model's joints, blended with the animation.
//
// The unit acts on no joint of its own: it hooks one child constraint (cCnsChild) into the
// joint of every chain node; the first child the model evaluates after the unit's move runs
// the frame update (capture of the animated pose, one simulation step of every chain, the
// shape motion) and every child then writes its joint.
//
// Sound behaviour where the plain rules fail: only the two chain resource classes are taken;
// a chain whose node or linked joints the model lacks is skipped (no simulation, no children)
// while the other chains work; a shape whose joint the collision model lacks keeps its set-up
// transform; a follow chain without a fixed node or whose joints all coincide gets no follow
// force; the random forces come from a generator of the unit's own, seeded from the engine's
// shared one when the unit is made; without a collision system the static pass is skipped.
//
// Threads: move on the unit's move thread; the frame update, the step and the joint writes in
// the model's joint pass; the collider callback in the collision system's collider pass.
#pragma once

#include <cstdint>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/node_object.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/query_params.h"
#include "engine/collision/system/result_pool.h"
#include "engine/core/jx_random.h"
#include "engine/model/chain/chain_math.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/chain_sim_job.h"
#include "engine/model/constraint/cns_math.h"

class uCnsChain : public uConstraint {
    JX_DECLARE_CLASS(uCnsChain)
public:
    using ChainInfo = ChainInfoRecord;
    using NodeInfo = ChainNodeInfoRecord;
    using ColShapeInfo = ChainShapeInfoRecord;
    static constexpr uint32_t kMaxColliders = 8;

    struct alignas(16) NodeWork {
        JxMatrix44 mMatrix = JxMatrix44::identity();
        JxVector4 mLinkQuat = {0, 0, 0, 1};
        JxVector4 mVel = {0, 0, 0, 0};
        JxVector4 mPos = {0, 0, 0, 0};
        JxVector4 mLastPos = {0, 0, 0, 0};
        JxVector4 mForce = {0, 0, 0, 0};
        JxVector4 mExForce = {0, 0, 0, 0};
        JxVector4 mRandForce = {0, 0, 0, 0};
        JxVector4 mLinkDir[4] = {};
        float mLinkLen[4] = {};
        float mLinkBendLen[4] = {};
        uint32_t mLinkIndex[4] = {};
        uint32_t mLinkKind[4] = {};
        uint32_t mEndKind = 0;
        uint32_t mJointNo = 0;
    };

    struct alignas(16) ColInfo {
        uint32_t mFlags = 0;
        uint32_t mKind = 0;
        JxVector4 mScale = {1, 1, 1, 0};
        JxMatrix44 mCurMatrix = JxMatrix44::identity();
        JxMatrix44 mTargetMatrix = JxMatrix44::identity();
        JxVector4 mTargetQuat = {0, 0, 0, 1};
        JxVector4 mStartQuat = {0, 0, 0, 1};
        JxVector4 mPrevQuat = {0, 0, 0, 1};
        JxVector4 mTargetPos = {0, 0, 0, 0};
        JxVector4 mCurPos = {0, 0, 0, 0};
        JxVector4 mPrevPos = {0, 0, 0, 0};
        float mInterp = 0.0f;
        float mInterpStep = 1.0f;
        JxVector4 mPosStep = {0, 0, 0, 0};
        JxGeometry* mpShape = nullptr;
        // The shape's joint exists in the collision model (else it keeps its set-up transform).
        bool mHasJoint = true;
    };

    struct alignas(16) JointPose {
        JxMatrix44 mWorld = JxMatrix44::identity();
        JxVector4 mPoseScale = {1, 1, 1, 0};
        JxVector4 mLocalQuat = {0, 0, 0, 1};
        JxVector4 mWorldPos = {0, 0, 0, 0};
    };

    class cCnsChild : public uConstraint {
        JX_DECLARE_CLASS(cCnsChild)
    public:
        cCnsChild() = default;
        ~cCnsChild() override = default;
        void registerProperties(JxPropertyList*) override {}
        void start() override {}
        uint32_t getDependencyJointNum() override;
        uModel::Joint* getDependencyJoint(uint32_t i) override;
        void calc(uModel::Joint* joint, uModel* model) override;
        bool update() override { return false; }
        void remove() override {}
        void applyResource(cResource*) override {}
        cResource* getResource() override { return nullptr; }

        uCnsChain* mpOwner = nullptr;
        uint32_t mJointIndex = 0;
        uint32_t mMode = 0;
    };

    struct Params {
        uint32_t mChainInfoNum = 0;
        uint32_t mColInfoNum = 0;
        float mGravity = 0.98f;
        float mSpeedDump = 0.0f;
        uint32_t mSolve = 2;
        bool mTransApplyWorld = true;
        bool mExforceFlag = false;
        bool mExforceApplyWorld = false;
        bool mRandomDumpingFlag = true;
        float mMotionBlendRatio = 0.0f;
        JxVector4 mRandomExforce = {0, 0, 0, 0};
        JxVector4 mConstantExforce = {0, 0, 0, 0};
        float mRandomForceStep = 10.0f;
        float mTimeScale = 1.0f;
        float mLooseRange = 0.2f;
        float mBendRegistRatio = 0.0f;
    };

    uCnsChain();
    ~uCnsChain() override;

    // cUnit and uConstraint.
    void registerProperties(JxPropertyList* list) override;
    void start() override {}
    void move() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    void kill() override;
    void setPriority(uint32_t value) override;
    void calc(uModel::Joint*, uModel*) override {}
    bool update() override;
    void remove() override;
    cResource* getResource() override { return nullptr; }
    void setModel(uModel* model) override;
    virtual void calcRefRotations();
    virtual void blendOutPose();
    virtual void step();
    virtual void onStabilized() {}

    // Resources and commands.
    void setChainResource(cResource* resource);
    void setCollisionResource(cResource* resource);
    rChainSetting* getChainResource() const { return mpChain; }
    rChainShape* getCollisionResource() const { return mpCollision; }
    void setColliderCollision(bool on);
    bool getColliderCollision() const { return mColliderCollision; }
    void restart();
    void stabilize(uint32_t count);
    void requestStabilize(uint32_t count) { mStabilizeReq = count; }
    void updateFrame();
    void updateBounds();
    void createColliderNode();
    static void* onColliderHit(JxObject* user, uint32_t message, nCollision::cCollisionNodeObject* node,
                               nCollision::cCollisionNodeObject* other, JxContact* contact, uint32_t userValue,
                               uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8);
    JxMatrix44& getInPoseMatrix(JxMatrix44& out, uint32_t jointNo) const;
    void setOutPoseMatrix(uint32_t jointNo, const JxMatrix44& m);

    // Set-up.
    void bindModelBuffers(uModel* model);
    void releaseModelBuffers();
    void copyJointPose();
    void setupNodes();
    void buildChildren();
    void releaseChildren();
    void buildColInfos();

    // Simulation.
    void stepChain(uint32_t chain);
    void calcSpringForces(uint32_t chain);
    void calcFollowForces(uint32_t chain);
    void limitAngles(uint32_t chain);
    void beginShapeMotion();
    void advanceShapeMotion();
    void updateColInfoTargets();
    void resetColInfos();
    void collideColliders(uint32_t chain);
    void collideShapes(uint32_t chain);
    void collideScroll(uint32_t chain);

    // Pose output.
    void capturePose();
    void buildOrientations(uint32_t chain);
    void writeJoint(uint32_t jointIndex, uint32_t mode);

    // Helpers.
    NodeWork* nodes(uint32_t chain) const { return mppNodeWork ? mppNodeWork[chain] : nullptr; }
    const NodeInfo* nodeInfo(uint32_t chain, uint32_t i) const { return mpChain->getNode(chain, i); }
    bool chainUsable(uint32_t chain) const { return chain < 256 && mChainValid[chain]; }
    float drawRandom();
    bool poseScaled() const;

    uModel* mpBuiltModel = nullptr;
    float mPoseBlend = 1.0f;
    JointPose* mpInPose = nullptr;
    JointPose* mpOutPose = nullptr;
    uint32_t mJointNum = 0;
    uint8_t* mpJointNoTable = nullptr;
    JxMatrix44* mpBaseMatrix = nullptr;
    JxMatrix44* mpRefMatrix = nullptr;
    bool mPoseCaptured = false;
    bool mForcedInvalid = false;
    rChainSetting* mpChain = nullptr;
    uint32_t mChainStamp = 0;
    NodeWork** mppNodeWork = nullptr;
    Params mCP;
    float mStepTime = 0.0f;
    float mSubStepTime = 0.0f;
    float mRandomPhase = 0.0f;
    float mRandomTimer = 0.0f;
    uint32_t mStabilizeReq = 0;
    JxVector4 mLastModelPos = {0, 0, 0, 0};
    JxVector4 mModelMove = {0, 0, 0, 0};
    JxMatrix44 mModelRot = JxMatrix44::identity();
    bool mScrCollision = false;
    bool mColliderCollision = false;
    uint32_t mSbcType = 0x7FFFFFFF;
    uint32_t mSbcFilter = 0x3FFFFFFF;
    sCollision::cResultBuffer mScrResult;
    uint32_t mColliderType = 1;
    uint32_t mColliderFilter = 0x3FFFFFFF;
    uModel* mpColModel = nullptr;
    uModel* mpBuiltColModel = nullptr;
    rChainShape* mpCollision = nullptr;
    uint32_t mColStamp = 0;
    ColInfo* mpColInfo = nullptr;
    bool mStaticColEnable = false;
    JxGeomAABB mBounds;
    // Published; the property list may overwrite it, so the move hands the collider only
    // mpOwnColliderNode.
    sCollision::Node* mpColliderNode = nullptr;
    JxGeometry* mpColliders[kMaxColliders] = {};
    uint32_t mColliderNum = 0;
    cChainJob mChainJob;
    cCnsChild** mppChildren = nullptr;
    uint32_t mChildNum = 0;
    bool mNeedUpdate = true;
    uint8_t* mpDependJoints = nullptr;
    uint32_t mDependJointNum = 0;
    uint8_t mCaptureMask[256] = {};
    // Per chain: set-up found every joint it names.
    bool mChainValid[256] = {};
    // The unit's own random generator (seeded from the engine's shared one at construction).
    JxRandom mRandom;
    sCollision::Param mScrParam{0x7FFFFFFF, 0x3FFFFFFF, 0, 0, 10, 0, 1, 1, 0, 1};
    // Whether the references on mpChain and mpCollision were taken (a resource manager exists).
    bool mChainCounted = false;
    bool mColCounted = false;
    // Counters of the work done (tests and the viewer read them).
    uint32_t mStepsRun = 0;
    uint32_t mSubStepsRun = 0;
    // The node the unit made, the only one registered and deleted. Once made it lasts as long
    // as the unit (the collider may hold it until its next search), turning collider collision
    // off and on again included.
    sCollision::Node* mpOwnColliderNode = nullptr;
};
