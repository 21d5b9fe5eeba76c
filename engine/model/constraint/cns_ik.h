// uCnsIK: analytic IK of a chain of three or four joints of one model. The unit sits on the
// chain's first joint and solves the whole chain there; each further joint carries the
// uCnsJoint of its record, which writes (or blends in) that joint's result when the model
// computes it. The chain is straightened into bones along each joint's "Dir" axis; the target
// and an up-vector (pole) position set the bend plane; the bends come from the law of cosines
// (one triangle for two bones; for three bones a root angle between two limiting triangles,
// then a triangle for the rest). Options: targets from another model or set from outside, a
// cone-and-distance limit of the target, bend limits, a vertical ground probe that lifts the
// target onto the static collision and turns the end joint onto the ground, and blending with
// the animated pose by the weight.
//
// Degenerate input leaves the joints as the model computed them for that frame: a target at
// the root, a bone of zero length, repeated joint numbers, an unmapped joint. mBendDistFar
// equal to mBendDistNear gives the near weight; equal fit axes give no fit. Without a
// collision instance no query is made: the probe is a miss.
// Threads: calc inside the model's joint pass; no allocation in a solve.
#pragma once

#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/query_params.h"
#include "engine/model/constraint/cns_math.h"

class uCnsIK : public uConstraint {
    JX_DECLARE_CLASS(uCnsIK)
public:
    static constexpr uint32_t kRecords = 4;
    // Status bits.
    static constexpr uint32_t kStatusGrounded = 1;
    static constexpr uint32_t kStatusOutOfReach = 2;
    static constexpr uint32_t kStatusInHeelBand = 4;
    static constexpr uint32_t kStatusTurnedToGround = 8;

    class JointInfo;

    class uCnsJoint : public uConstraint {
        JX_DECLARE_CLASS(uCnsJoint)
    public:
        uCnsJoint() = default;
        ~uCnsJoint() override = default;
        void registerProperties(JxPropertyList* list) override;
        void calc(uModel::Joint* joint, uModel* model) override;
        bool update() override { return false; }
        void remove() override { detachJoint(); }
        void applyResource(cResource*) override {}
        cResource* getResource() override { return nullptr; }

        uCnsIK* mpIK = nullptr;
        JointInfo* mpJointInfo = nullptr;
        bool mIsEffector = false;
    };

    class JointInfo : public JxObject {
        JX_DECLARE_CLASS(JointInfo)
    public:
        JointInfo() = default;
        ~JointInfo() override = default;
        void registerProperties(JxPropertyList* list) override;
        bool setJointNo(int32_t no);

        JxMatrix44 mFrameMat = JxMatrix44::identity();
        JxMatrix44 mSolveMat = JxMatrix44::identity();
        JxMatrix44 mWorldMat = JxMatrix44::identity();
        JxMatrix44 mLocalMat = JxMatrix44::identity();
        JxMatrix44 mBendMat = JxMatrix44::identity();
        JxMatrix44 mFrameOffsetMat = JxMatrix44::identity();
        JxVector3 mAxisScale = {1, 1, 1, 0};
        float mDirScale = 1.0f;
        float mOffset = 0.0f;
        float mScaleOffset = 1.0f;
        int32_t mJntNo = -1;
        uCnsJoint mCnsJoint;
        uModel::Joint* mpJoint = nullptr;
        uCnsIK* mpOwner = nullptr;
        JxVector3 mLimitHint = {0, 0, 0, 0};
        int32_t mIndex = 0;
        float mLen = 0.0f;
        bool mLimited = false;
        float mRotMin = -90.0f;
        float mRotMax = 90.0f;
        bool mReverse = false;
    };

    uCnsIK();
    ~uCnsIK() override;
    void registerProperties(JxPropertyList* list) override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    uint32_t getDependencyJointNum() override;
    uModel::Joint* getDependencyJoint(uint32_t i) override;
    void setPriority(uint32_t priority) override;
    void calc(uModel::Joint* joint, uModel* model) override;
    bool update() override;
    void remove() override;
    void applyResource(cResource* resource) override;
    cResource* getResource() override { return mRes.get(); }
    void setModel(uModel* model) override;
    void attachJoints(uModel::Joint** joints, uint32_t count) override;
    // The resource's path while one is set, else the class name.
    const char* getTypeName() override;

    virtual bool limitEffector(JxMatrix44& m, JxVector4& d, JxVector4& p, const JxVector4& u, JxVector3* hint,
                               const JxMatrix44& l, float pitchMin, float pitchMax, float rotMin, float rotMax,
                               float distMin, float distMax);
    virtual bool limitJoint(JxMatrix44& m, const JxMatrix44& l, float minDeg, float maxDeg, JxVector3* hint);
    // 0 no ground near, 1 grounded (target lifted onto it), 2 within the heel band.
    virtual uint32_t checkGround(JxVector3& p, sCollision::TriangleInfo& hit);
    virtual void registerCollisionProperties(JxPropertyList* list);

    bool prepareChain(uModel* model, JointInfo* records, uint32_t n, int32_t dir, int32_t up);
    void solveTwoBone(JointInfo& r0, JointInfo& r1, JointInfo& r2, const JxVector4& d, const JxMatrix44& m,
                      const JxMatrix44& l);
    void solveThreeBone(JointInfo& r0, JointInfo& r1, JointInfo& r2, JointInfo& r3, const JxVector4& d,
                        const JxMatrix44& m, const JxMatrix44& l);
    void storeResults(uModel* model, JointInfo* records, uint32_t n);

    void setup(uModel* model, cResource* resource);
    void setEffectorPos(const JxVector3& p);
    void setUpVectorPos(const JxVector3& p);
    void setEffectorTargetModel(uModel* model);
    void setUpVectorTargetModel(uModel* model);
    JxMatrix44 getEffectorRot() const { return mEffectorRotMat; }
    void setEffectorRot(const JxMatrix44& m) { mEffectorRotMat = m; }
    JointInfo* getJointInfo(uint32_t i) { return i < kRecords ? &mJointInfo[i] : nullptr; }
    uint32_t getJointInfoNum() const { return kRecords; }
    void setJointInfo(uint32_t, JointInfo*) {}
    uint32_t getStatus() const { return mStatus; }
    // Counts the records in use from record 0; mEffNo follows.
    void recount();
    // True while the last calc solved the chain (the joint constraints then write results).
    bool hasSolved() const { return mSolved; }
    // The conditions under which neither the solve nor the joint constraints run.
    bool isInert() const;

    JxMatrix44 mEffectorRotMat = JxMatrix44::identity();
    JxVector3 mEffectorLimitHint = {0, 0, 0, 0};
    uint32_t mStatus = 0;
    int32_t mJointNum = 3;
    int32_t mEffNo = 2;
    int32_t mGroundHit = 0;
    sCollision::TriangleInfo mGroundInfo;
    bool mEffectorLimited = false;
    int32_t mDir = 4;
    int32_t mUp = 2;
    int32_t mFitUp = 2;
    int32_t mFitDir = 1;
    JointInfo mJointInfo[kRecords];
    bool mEffectorLimitEnable = false;
    float mEffPitchMin = -45.0f, mEffPitchMax = 45.0f;
    float mEffDistMin = 20.0f, mEffDistMax = 100.0f;
    float mEffRotMin = -90.0f, mEffRotMax = 90.0f;
    bool mJointLimitEnable = false;
    bool mCollisionEnable = false;
    float mHeelOffset = 10.0f;
    float mHeelHeight = 10.0f;
    bool mFitHeel = true;
    bool mGroundDistAdapt = false;
    float mCheckUpper = 100.0f;
    float mCheckLower = 50.0f;
    JxVector3 mGroundNormal = {0, 1, 0, 0};
    float mGroundDistance = 200.0f;
    float mGroundLevel = -100000000.0f;
    int32_t mEffLimitMode = 0;
    int32_t mJointLimitMode = 1;
    int32_t mCollisionMode = 0;
    int32_t mEffectorBehavior = 0;
    int32_t mLimitCoord = 0;
    JxVector3 mLimitCoordOffset = {0, 0, 0, 0};
    uint32_t mEffectorControl = 0;
    JxMatrix44 mOffsetMat = JxMatrix44::identity();
    JxVector3 mTransScale = {1, 1, 1, 0};
    JxVector3 mCenterPosOffset = {0, 0, 0, 0};
    int32_t mCenterRefJntNo = -1;
    sCollision::Param mCollisionParam;
    float mBendWeightNear = 0.5f, mBendWeightFar = 0.5f;
    float mBendDistNear = 0.0f, mBendDistFar = 200.0f;
    float mHalfChainLength = 100.0f;
    bool mBendByDistanceOnly = false;
    JxVector3 mEffectorPos = {0, 0, 0, 0};
    JxVector3 mUpVectorPos = {0, 0, 0, 0};
    uModel* mpEffectorTargetModel = nullptr;
    uint32_t mEffectorTargetJointNo = 0;
    uModel* mpUpVectorTargetModel = nullptr;
    uint32_t mUpVectorTargetJointNo = 0;
    float mGroundHeight = 0.0f;
    bool mGroundHeightValid = false;
    bool mManipulateEffectorPos = false;
    bool mManipulateEffectorRot = false;
    bool mManipulateUpVector = false;
    bool mEffectorTargetModelEnable = false;
    bool mUpVectorTargetModelEnable = false;
    bool mUseScale = true;

private:
    void applyEffectorControl(uModel* model, JointInfo& eff);
    cns::ResourceRef mRes;
    bool mSolved = false;
};

namespace cns {
// Row c (c < 3) or the negated row c - 3 of a matrix, w 0.
JxVector4 axisRow(const JxMatrix44& m, int32_t code);
// The transposed 3x3 with translation -(t x transposed 3x3).
JxMatrix44 rigidInverse(const JxMatrix44& m);
// The joint's local matrix from mQuat and mTrans (no scale).
JxMatrix44 jointLocalMatrix(const uModel::Joint& joint);
}  // namespace cns
