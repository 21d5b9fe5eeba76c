// uFullbodyIKHuman2: a model unit that owns a standard human skeleton
// ("system\fullbodyik\FBIKHuman", joint numbers are the FBIK joint numbers below) and poses it
// every frame from six effector targets (both hands, both feet, the hips and a look-at point), then
// copies the pose onto a target model whose joints a settings record (rFullbodyIKSetting) maps onto
// the skeleton. Each frame: prepareSolve gathers the target's pose into the 27 nodes and builds the
// body frames; solveBody turns and shifts the trunk toward out-of-reach targets (turn spread over
// the spine, hips held above the feet); applySolution hands the trunk to matrix constraints on the
// own skeleton, finishes the limbs by pole-steered two-bone IK and the head by look-at;
// applyToTarget switches the copy constraints on while the target recomputes its joints, so each
// assigned target joint takes its FBIK joint's matrix with its own scale.
//
// Nodes and FBIK joint numbers: node 0 hips (0); 1-3 right arm (11-13); 4-6 left arm (21-23);
// 7-9 right leg (30-32); 10-12 left leg (40-42); 13 head (51); 14 neck (50); 15, 16 collars
// (10, 20); 17-21 spine (60-64); 22 upper pivot (1); 23 lower pivot (3); 24 chest (2); 25 look
// target (70, no joint); 26 the target model's own frame (none). Nodes 0-12 must be assigned
// for a solve.
//
// Sound behaviour beyond the plain rules: the settings setter takes only rFullbodyIKSetting,
// the target and the effector followers only uModel units; a target that dies or is replaced
// loses every copy constraint and assignment before the unit lets go of it, and a dying
// effector follower is dropped; FBIK joints the skeleton lacks are skipped, never written; zero
// directions, zero quaternions, zero rows and zero sums keep finite values.
//
// Threads: everything runs on the thread that moves the unit; the target model must move on a
// lower move line. No allocation per frame.
#pragma once

#include <cstdint>

#include "engine/core/matrix44.h"
#include "engine/core/vector_types.h"
#include "engine/model/constraint/cns_ik.h"
#include "engine/model/constraint/cns_look_at.h"
#include "engine/model/constraint/cns_matrix.h"
#include "engine/model/model_unit.h"

class rFullbodyIKSetting;

// The rotation matrix that turns u toward v by the factor f of the angle between them; the
// identity for a zero direction or (nearly) parallel or opposite directions.
JxMatrix44* makePartialArcMatrix(JxMatrix44* out, const JxVector4& u, const JxVector4& v, float f);

class uFullbodyIKHuman2 : public uModel {
    JX_DECLARE_CLASS(uFullbodyIKHuman2)
public:
    static constexpr uint32_t kNodeCount = 27;
    static constexpr uint32_t kMatrixCnsCount = 15;
    static constexpr uint32_t kEffectorCount = 6;
    static constexpr uint32_t kAssignCount = 24;
    static constexpr uint32_t kRequiredNodes = 13;
    static constexpr uint32_t kNoJoint = 255;
    static constexpr uint32_t kMaxIteration = 1000;
    static constexpr const char* kSkeletonPath = "system\\fullbodyik\\FBIKHuman";
    // mState bits.
    static constexpr uint32_t kStateRightHand = 0x1;
    static constexpr uint32_t kStateLeftHand = 0x2;
    static constexpr uint32_t kStateRightFoot = 0x4;
    static constexpr uint32_t kStateLeftFoot = 0x8;
    static constexpr uint32_t kStateWaistLimit = 0x10;

    class Node : public JxObject {
        JX_DECLARE_CLASS(Node)
    public:
        Node() = default;
        ~Node() override = default;
        void registerProperties(JxPropertyList* list) override;
        JxMatrix44 getOrgMat() const { return mOrgMat; }
        JxVector4 getPos() const { return {mWMat.m[3][0], mWMat.m[3][1], mWMat.m[3][2], mWMat.m[3][3]}; }

        float mBlend = 1.0f;
        JxMatrix44 mEff = JxMatrix44::identity();
        JxMatrix44 mWMat = JxMatrix44::identity();
        JxMatrix44 mOrgMat = JxMatrix44::identity();
        JxVector3 mEffOffset = {0, 0, 0, 0};
        uModel* mpEffTgtModel = nullptr;
        uint32_t mEffTgtJntNo = kNoJoint;
        float mResist = 0.0f;
        bool mActive = false;
        bool mRotate = false;
        bool mEffTgtAlign = false;
        bool mAssigned = false;
        uint32_t mJntNo = kNoJoint;
        uint32_t mFBIKJntNo = kNoJoint;
    };

    // The copy constraint: on a target joint, takes the source unit's joint mFBIKJntNo with
    // the target joint's row lengths.
    class uCnsFBIKMatrix : public uConstraint {
        JX_DECLARE_CLASS(uCnsFBIKMatrix)
    public:
        uCnsFBIKMatrix() = default;
        // Detaches from its joint first.
        ~uCnsFBIKMatrix() override;
        void registerProperties(JxPropertyList* list) override;
        void calc(uModel::Joint* joint, uModel* model) override;
        bool update() override { return attachJointNo(getModel(), mJoint); }
        void remove() override { detachJoint(); }
        void applyResource(cResource*) override {}
        cResource* getResource() override { return nullptr; }
        void setup(uModel* model, uint32_t jointNo, uFullbodyIKHuman2* source, uint32_t fbikJointNo,
                   uint32_t priority);
        bool setJoint(int32_t no);

        uint32_t mJoint = 0;
        JxMatrix44 mMat = JxMatrix44::identity();
        uFullbodyIKHuman2* mpSourceUnit = nullptr;
        uint32_t mFBIKJntNo = kNoJoint;
    };

    // The up-vector constraint: on a limb's first joint, gives the limb's IK its effector and
    // pole positions from the solved trunk.
    class uCnsUpVectorCalc : public uConstraint {
        JX_DECLARE_CLASS(uCnsUpVectorCalc)
    public:
        uCnsUpVectorCalc() = default;
        // Detaches from its joint (a free-standing instance may sit on another model).
        ~uCnsUpVectorCalc() override;
        void registerProperties(JxPropertyList* list) override;
        void calc(uModel::Joint* joint, uModel* model) override;
        bool update() override { return attachJointNo(getModel(), uint32_t(mJoint)); }
        void remove() override { detachJoint(); }
        void applyResource(cResource*) override {}
        cResource* getResource() override { return nullptr; }
        bool setJoint(int32_t no);
        // The type record's creator as a named operation: a new instance, fields zero.
        static uCnsUpVectorCalc* create();

        int32_t mJoint = 0;
        uFullbodyIKHuman2* mpOwner = nullptr;
        uCnsIK* mpIK = nullptr;
        int32_t mLimb = 0;
    };

    uFullbodyIKHuman2();
    ~uFullbodyIKHuman2() override;

    void registerProperties(JxPropertyList* list) override;
    void start() override;
    void move() override;
    void moveLate() override {}
    void draw(cDraw*) override {}
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    void kill() override;
    void calcJointMatrices() override;
    virtual void applyToTarget(bool apply);

    void setup(uModel* target, cResource* resource);
    void solve();
    void prepareSolve();
    void solveBody();
    void applySolution();
    void gatherNode(uint32_t i, uint32_t fallback);
    void updateEffector(Node& node);

    uModel* getTargetModel() const { return mpTargetModel; }
    void setTargetModel(uModel* model);
    cResource* getResource() const;
    // Takes an rFullbodyIKSetting (or null); anything else is ignored.
    void setResource(cResource* resource);
    void assignJoint(uint32_t targetJointNo, uint32_t fbikJointNo);
    // True when the model is a uModel whose move line is below the unit's.
    bool isAcceptableTarget(const uModel* model) const;
    // True while nodes 0-12 are all assigned.
    bool hasRequiredNodes() const;

    static uint32_t fbikJointOfNode(uint32_t node);
    static uint32_t nodeOfFBIKJoint(uint32_t fbikJointNo);
    Node* getEffectorNode(uint32_t index);
    static uint32_t getEffectorCount() { return kEffectorCount; }
    Node* getAssignNode(uint32_t index);
    static uint32_t getAssignCount() { return kAssignCount; }

    static JxVector4* rotateAroundPivot(JxVector4* out, const JxVector4& point, const JxVector4& pivot,
                                        const JxVector4& q);
    static JxVector4* makePartialArcQuat(JxVector4* out, const JxVector4& u, const JxVector4& v, float t);
    // The interpolation from the identity to q by t (steps 4-7 of the partial arc).
    static JxVector4 partialQuat(const JxVector4& q, float t);
    // The quaternion of a matrix's 3x3 part (trace method, else the largest diagonal); the
    // identity for a part that is no rotation.
    static JxVector4 quatOfMatrix(const JxMatrix44& m);

    Node& node(uint32_t i) { return mNode[i]; }
    uCnsFBIKMatrix& copyConstraint(uint32_t i) { return mFBIKMatrix[i]; }
    uCnsMatrix& matrixConstraint(uint32_t k) { return mMatrixCns[k]; }
    uCnsUpVectorCalc& upVector(uint32_t k) { return mUpVectorCalc[k]; }
    uCnsIK& limbIK(uint32_t k);
    uCnsLookAt& lookAt() { return mLookAt; }

    Node mNode[kNodeCount];
    uCnsIK mRArm, mLArm, mRLeg, mLLeg;
    uCnsUpVectorCalc mUpVectorCalc[4];
    uCnsMatrix mMatrixCns[kMatrixCnsCount];
    uCnsLookAt mLookAt;
    uint32_t mPri = 10000;
    uint32_t mIteration = 30;
    float mSpineHandleLength = 20.0f;
    float mUpperBodyRotRate = 0.4f;
    float mUpperBodyTransRate = 0.3f;
    float mUpperBodySyncRate = 0.5f;
    float mLowerBodyRotRate = 0.2f;
    float mLowerBodyTransRate = 0.1f;
    float mLowerBodySyncRate = 0.3f;
    float mHeadLookAtRate = 0.5f;
    float mUpperBodyLookAtRate = 0.01f;
    float mLowerBodyLookAtRate = 0.01f;
    float mWaistHeightLimit = 30.0f;
    uModel* mpTargetModel = nullptr;
    rFullbodyIKSetting* mpResource = nullptr;
    JxMatrix44 mBodyMat = JxMatrix44::identity();
    JxMatrix44 mLowerBodyMat = JxMatrix44::identity();
    JxMatrix44 mRootMat = JxMatrix44::identity();
    JxMatrix44 mBodyLocalMat[15];
    float mRCollarRotBlend = 0.5f, mLCollarRotBlend = 0.5f;
    float mRCollarUpBlend = 1.0f, mRCollarDownBlend = 0.3f, mRCollarFrontBlend = 0.5f, mRCollarBackBlend = 0.5f;
    float mLCollarUpBlend = 1.0f, mLCollarDownBlend = 0.3f, mLCollarFrontBlend = 0.5f, mLCollarBackBlend = 0.5f;
    bool mUseSpineRot = true;
    float mSpineUpperRotRate = 0.0f;
    float mSpine0RotRate = 4.0f, mSpine1RotRate = 3.0f, mSpine2RotRate = 2.0f, mSpine3RotRate = 1.0f,
          mSpine4RotRate = 0.0f;
    bool mLookAtWorldCoordRot = true;
    uCnsFBIKMatrix mFBIKMatrix[kNodeCount];
    uint32_t mState = 0;
    bool mUpdateTargetModel = true;

private:
    bool mResourceCounted = false;
    // Detaches every copy constraint, clears every assignment and lets go of the target.
    void releaseTarget();
    // The skeleton's joint of an FBIK number; null when it has none.
    uModel::Joint* ownJoint(uint32_t fbikJointNo);
    void setupConstraints();
};
