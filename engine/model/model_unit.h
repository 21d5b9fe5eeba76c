// uModel: the animated model unit. It shows a model resource (rModel) and carries the
// resource's skeleton as one array of joint records (uModel::Joint), a 256-byte table from
// joint numbers to joint indexes, the calculation order in which the joint world pass visits
// the joints, eight motion slots and the data it hands the renderer per frame (skinning
// matrices in the scene's joint-matrix store).
//
// Joints (model_joint.cpp, model_joint_order.cpp): indexes and numbers are bytes, 255 = none,
// so a model has at most 255 joints. A joint's depth exceeds its parent's and that of every
// joint one of its constraints reads; the calculation order lists joint indexes by ascending
// depth, in the outcome of a plain exchange sort (the order among equal depths is part of
// the behaviour: constraints run in it).
//
// Joint matrices (model_joint_matrix.cpp): matrices are row-major for row vectors (p' = p x M),
// row 3 the position. A joint's local matrix L comes from its rotation (quaternion, not
// normalised), scale and translation; its world matrix is L x P, P the parent joint's world
// matrix or, for a root joint, the unit's own. mMotionCalcFlag chooses the routine:
//   0x08000000 none (world matrices kept), else 0x04000000 rotation and translation only, else
//   0x40 scale-aware (0x100000 plain, else 0x4000 the unit's scale, else the parent's row
//   lengths), else plain. 0x01000000 runs the joints' constraint chains, 0x10000000 makes the
//   bind pose the identity.
//
// Binding (setModelResource, model_unit.cpp): a resource with the same joint count keeps the
// joint array, the slots' arrays and the store block; with byte-equal joint records the joints
// also keep their poses, constraints and flags.
//
// Threads: a model's move, its joint passes and its constraint chains run on the thread that
// moves the unit; effects, lights and sounds read joint matrices while it is not moving. The
// scene's joint-matrix store takes its own lock.
#pragma once

#include <cstdint>

#include "engine/core/ease_curve.h"
#include "engine/core/jx_array.h"
#include "engine/core/property_values.h"
#include "engine/core/vector_types.h"
#include "engine/model/base_model.h"
#include "engine/model/model_resource.h"
#include "engine/model/motion_source.h"

class cDraw;
class sScene;
namespace nDraw {
class CommandCache;
class Material;
class Texture;
}  // namespace nDraw

class uModel : public uBaseModel {
    JX_DECLARE_CLASS(uModel)
public:
    class Joint;

    // The chain of constraints acting on one joint, as the joint holds it. The world pass
    // calls calc right after the joint's matrix is built.
    class Constraint : public JxObject {
        JX_DECLARE_CLASS(Constraint)
    public:
        // Applies the chain to the joint.
        virtual void calc(Joint* joint, uModel* model) = 0;
        // The joints whose matrices the chain reads (computed before the joint it acts on).
        virtual uint32_t getDependencyJointNum() = 0;
        virtual Joint* getDependencyJoint(uint32_t i) = 0;
        virtual JxObject* getOwner() = 0;
        virtual Constraint* getNext() = 0;
        virtual Constraint* getPrev() = 0;
    };

    class Joint : public JxObject {
        JX_DECLARE_CLASS(Joint)
    public:
        // State flags.
        static constexpr uint8_t kFlagPath = 0x01;        // the joint or one below it is on a constraint path
        static constexpr uint8_t kFlagInProgress = 0x02;  // its depth is being computed
        // Attribute bits of mAttr read by the joint passes.
        static constexpr uint8_t kAttrSkip = 0x20;  // the world pass leaves the joint alone

        Joint() = default;
        // Leaves the owning model.
        ~Joint() override;
        Joint(const Joint&) = delete;
        Joint& operator=(const Joint&) = delete;

        // Groups "State", "Constraint" and "Coord".
        void registerProperties(JxPropertyList* list) override;

        // The record at index mParent of the owning model; null for a root.
        Joint* getParent() const;
        // Stores the chain head (null allowed); on a joint of a born or active model it also
        // turns the world pass's constraint run on and marks the joint's path.
        void setConstraint(Constraint* entry);
        Constraint* getConstraint() const { return mpConstraint; }
        void setQuat(const JxVector4& q) { mQuat = q; }
        // "mQuat" from the matrix's rotation, "mTrans" from its translation row.
        void setMatrix(const JxMatrix44& m);
        // The local matrix from mQuat (as stored, not normalised) and mTrans; mScale and
        // mOffset are not used. Returns out.
        JxMatrix44& getMatrix(JxMatrix44& out) const;
        void setWorldPosition(float x, float y, float z);
        // The translation row of the world matrix (fourth word 1); the rotation rows stay.
        void setWorldTranslation(float x, float y, float z) { setWorldPosition(x, y, z); }
        void setWorldMatrix(const JxMatrix44& m) { mWorldMat = m; }
        // The joint number "mNo", zero-extended.
        uint32_t getNo() const { return mNo; }
        // Position of the joint in its model's calculation order; 255 without one.
        uint8_t getCalcNo() const;
        // The local pose from the world matrix and the parent matrix (see the header).
        void calcLocalFromWorld(uModel* model, bool withScale);
        uModel* getOwnerModel() const { return mpModel; }
        bool isOnPath() const { return (mFlags & kFlagPath) != 0; }
        uint8_t getFlags() const { return mFlags; }

        Constraint* mpConstraint = nullptr;
        float mLength = 0.0f;
        uint32_t mDepth = 0;
        JxMatrix44 mWorldMat = JxMatrix44::identity();
        JxVector3 mOffset = {0.0f, 0.0f, 0.0f, 0.0f};
        JxVector4 mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
        JxVector3 mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        JxVector3 mTrans = {0.0f, 0.0f, 0.0f, 0.0f};
        uint8_t mAttr = 0;
        uint8_t mParent = rModel::kNoJoint;
        uint8_t mType = 0;
        uint8_t mNo = 0;
        uint8_t mSymmetry = rModel::kNoJoint;
        uint8_t mChildNum = 0;
        uint32_t mShaderAttributes = 0;

    private:
        friend class uModel;
        uint8_t mFlags = 0;
        uModel* mpModel = nullptr;
    };

    // A record class of the joint graph that nothing creates yet: an array of object
    // pointers (capacity 4, no auto delete), two words and a flag.
    class JointDAGNode : public JxObject {
        JX_DECLARE_CLASS(JointDAGNode)
    public:
        JointDAGNode();
        ~JointDAGNode() override;
        JxArray mNodes;
        uint32_t mWord0 = 0;
        uint32_t mWord1 = 0;
        bool mFlag = false;
    };

    // One key-frame cursor of a motion slot: the current key index, the channel's value at the
    // play head (integer or float bits) and its value before the last update.
    struct ScalarTrackCursor {
        uint32_t mKey = 0;
        uint32_t mValue = 0;
        uint32_t mPrevValue = 0;
        uint32_t mReserved = 0;
    };

    // A motion slot (motion_slot.cpp): one motion of one of the model's motion lists, its play
    // head and speed, its weight as a layer, its cross-fade, its root bookkeeping, the
    // sequence bits and key-frame channels it read, and per joint its track cursors.
    class Motion : public JxObject {
        JX_DECLARE_CLASS(Motion)
    public:
        // Per joint: rotation, translation and scale cursors and the channel mask.
        struct JointTrackSet {
            MotionCursor mRot;
            MotionCursor mTrans;
            MotionCursor mScale;
            uint32_t mMask = 0;
        };
        // Channel-mask bits.
        static constexpr uint32_t kMaskRot = 0x1, kMaskTrans = 0x2, kMaskScale = 0x4, kMaskChain = 0x8;
        static constexpr uint32_t kMaskRotFull = 0x10, kMaskTransFull = 0x20, kMaskScaleFull = 0x40;
        // State bits.
        static constexpr uint16_t kStateEndNext = 0x1;
        static constexpr uint16_t kStateChanged = 0x2;
        static constexpr uint16_t kStateAtEnd = 0x4;
        static constexpr uint16_t kStateInterpolating = 0x100;
        // Attribute bits.
        static constexpr uint32_t kAttrNoRootMove = 0x1;
        static constexpr uint32_t kAttrZeroPrevRoot = 0x2;
        static constexpr uint32_t kAttrNoLoop = 0x4;
        static constexpr uint32_t kAttrNoLoopTrans = 0x8;
        static constexpr uint32_t kAttrFrozen = 0x10;
        static constexpr uint32_t kAttrAbsTrans = 0x20;
        static constexpr uint32_t kAttrHasScale = 0x40;
        static constexpr uint32_t kAttrAbsRot = 0x80;
        static constexpr uint32_t kAttrMirror = 0x100;
        static constexpr uint32_t kAttrNoJoints = 0x200;
        static constexpr uint32_t kAttrPrevRootBefore = 0x400;
        static constexpr uint32_t kAttrWholeFrames = 0x800;
        static constexpr uint32_t kAttrNoLoopRot = 0x1000;
        static constexpr uint32_t kAttrAbsTransScaled = 0x2000;
        static constexpr uint32_t kAttrMotionFlag0 = 0x4000;
        static constexpr uint32_t kAttrReflectRoot = 0x8000;
        static constexpr uint32_t kAttrCarryVelocity = 0x10000;
        static constexpr uint32_t kAttrAddOverFrame = 0x20000;
        static constexpr uint32_t kAttrAdditive = 0x40000;
        static constexpr uint32_t kAttrOverride = 0x80000;
        static constexpr uint32_t kAttrMotionFlag1 = 0x100000;
        static constexpr uint32_t kAttrNoLookAhead = 0x200000;
        static constexpr uint16_t kNoMotion = 0xffff;

        Motion() = default;
        ~Motion() override;
        Motion(const Motion&) = delete;
        Motion& operator=(const Motion&) = delete;

        void registerProperties(JxPropertyList* list) override;

        uint32_t getMotionNo() const { return mMotionNo; }
        // The low 16 bits as the motion number; marks the slot changed and, with a cross-fade
        // length, interpolating.
        void setMotionNo(uint32_t no);
        float getFrame() const { return mFrame; }
        void setFrame(float f) { mPlayFrame = mFrame = f; }
        float getPlayFrame() const { return mPlayFrame; }
        // OR of the flags of sequence track i's records covering any frame of [from, to].
        uint32_t getSequenceBits(uint32_t i, int32_t from, int32_t to) const;
        // Evaluates the key-frame channels at a frame into the cursors.
        void updateKeyFrames(float frame);
        bool hasKeyFrame(uint32_t i) const;
        uint32_t getKeyFrameWork(uint32_t i) const;
        uint32_t getKeyFrame(uint32_t i) const;
        uint32_t getPrevKeyFrame(uint32_t i) const;
        uint32_t getKeyFrameNum() const { return mKeyFrameNum; }

        uint16_t mMotionNo = kNoMotion;
        uint16_t mState = 0;
        uint16_t mPrevState = 0;
        uint32_t mAttr = 0;
        float mStartFrame = 0.0f;
        float mOverFrame = 0.0f;
        float mLastStep = 1.0f;
        JxVector4 mStepQuat = {0.0f, 0.0f, 0.0f, 1.0f};
        JxVector3 mStepTrans = {0.0f, 0.0f, 0.0f, 0.0f};
        float mInterFrame = 0.0f;
        float mInterCount = 0.0f;
        float mBlend = 1.0f;
        float mPlayFrame = 0.0f;
        float mFrame = 0.0f;
        float mFrameMax = 0.0f;
        float mLoopFrame = 0.0f;
        float mSpeed = 1.0f;
        float mInterWeight = 0.0f;
        float mSampleFrame = 0.0f;
        float mSampleNextFrame = 0.0f;
        JxEaseCurve mInterCurve = {0.0f, 0.0f};
        JxVector4 mPrevQuat = {0.0f, 0.0f, 0.0f, 1.0f};
        JxVector4 mBaseQuat = {0.0f, 0.0f, 0.0f, 1.0f};
        JxVector4 mNullQuat = {0.0f, 0.0f, 0.0f, 1.0f};
        JxVector3 mPrevTrans = {0.0f, 0.0f, 0.0f, 0.0f};
        JxVector3 mBaseTrans = {0.0f, 0.0f, 0.0f, 0.0f};
        JxVector3 mNullTrans = {0.0f, 0.0f, 0.0f, 0.0f};
        MotionCursor mNullTransCursor;
        MotionCursor mNullQuatCursor;
        const MotionSequenceTrack* mpSequenceTrack[4] = {nullptr, nullptr, nullptr, nullptr};
        uint32_t mSequence[4] = {0, 0, 0, 0};
        uint32_t mPrevSequence[4] = {0, 0, 0, 0};
        JointTrackSet* mpJointTrackSet = nullptr;
        uint32_t mKeyFrameNum = 0;
        const MotionKeyFrameTrack* mpKeyFrameTrack = nullptr;
        ScalarTrackCursor* mpKeyFrameCursor = nullptr;
        // Key-frame cursors this slot owns in the model's block (the model's "KeyFrameNum").
        uint32_t mKeyFrameCursorNum = 0;
    };

    // The pose a cross-fade starts from, one per joint.
    struct InterpolationPose {
        int32_t mSourceSlot;
        uint32_t mFlags;
        JxVector4 mQuat;
        JxVector3 mTrans;
        JxVector3 mScale;
    };
    static constexpr uint32_t kPoseRotDriven = 0x1, kPoseTransDriven = 0x2, kPoseScaleDriven = 0x4;
    static constexpr uint32_t kPoseCaptureRequested = 0x8, kPoseCaptured = 0x10;

    // mMotionCalcFlag bits read by the joint passes.
    static constexpr uint32_t kCalcScale = 0x40;
    static constexpr uint32_t kCalcUnitScale = 0x4000;
    static constexpr uint32_t kCalcPlainScale = 0x100000;
    static constexpr uint32_t kCalcConstraints = 0x1000000;
    static constexpr uint32_t kCalcNoScale = 0x4000000;
    static constexpr uint32_t kCalcNone = 0x8000000;
    static constexpr uint32_t kCalcIdentityBind = 0x10000000;
    // Flags of updateJointWorldMatrices / updateTransform.
    static constexpr uint32_t kPassOnlyPath = 0x1;
    static constexpr uint32_t kPassNoConstraints = 0x2;
    static constexpr uint32_t kTransformUnitOnly = 0x4;
    // The caller's promise for this pass: every joint with a constraint has its whole world
    // matrix written by its constraints, which read none of what the joint's routine would
    // have written; the routine is skipped on those joints (the same bytes, less work).
    static constexpr uint32_t kPassConstraintsWriteWorld = 0x8;
    // Render-word bit set by a scale-aware pass: the joint matrices carry scale.
    static constexpr uint32_t kRenderJointScale = 0x40;
    static constexpr uint32_t kSlotCount = 8;
    static constexpr uint32_t kMotionListCount = 16;
    static constexpr uint32_t kNoBlock = 0xffffffffu;

    uModel();
    ~uModel() override;

    // cUnit.
    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    // uCoord: the unit's local matrix, the limb solvers when asked for, the cross-fade.
    void updateLocalMatrix() override;
    // The unit's world matrix, the joint world pass, the refresh countdown, the status bit and
    // the bounds from the joints.
    void updateWorldMatrix() override;
    // World matrix of joint number `jointNo` (low 8 bits); negative or unknown: the unit's own.
    const JxMatrix44& getJointMatrix(int32_t jointNo) override;
    // The same: the world matrix of joint number `jointNo`, the unit's own for -1.
    const JxMatrix44& getJointWorldMatrix(int32_t jointNo) { return getJointMatrix(jointNo); }
    // In the common pass the vertex-update passes (resources with that block only); in every
    // other view the base model's drawing inside a saved draw state.
    void draw(cDraw* context) override;
    // uBaseModel: the skinning variant, the store block (written once a frame, bound for
    // every draw), the joint-value texture, the morph weights and the root-joint block.
    void prepareDraw(cDraw* context) override;
    // With joints: no per-primitive view test, nothing beyond mMotionBlurDist in passes with
    // flag 0x20, sort centres moved by their joints.
    void drawPrimitives(cDraw* context, rModel* model, nDraw::Material* const* materials,
                        const JxVector4& position, int32_t mask, int32_t shading) override;
    // With joints nothing: a skinned model is never culled per primitive.
    void cullPrimitives(cDraw* context, nDraw::CommandCache* cache, rModel* model, int32_t mask,
                        uint32_t level) override;

    // Binds a resource (one reference held; null unbinds).
    void setModelResource(rModel* model) override;
    // The same sequence as updateWorldMatrix with options: 4 the unit only; 1 only joints on
    // constraint paths and no bounds update; 2 no constraints.
    virtual void updateTransform(uint32_t flags);
    // Every joint's local pose from its world matrix, with scale.
    virtual void calcJointMatrices();

    // The former names of the binding, still read by the effect code.
    void setModel(rModel* model) { setModelResource(model); }
    rModel* getModel() const { return mpModel; }

    // Joints.
    uint32_t getJointNum() const { return mJointCount; }
    Joint& getJoint(uint32_t index) { return mpJoint[index]; }
    const Joint& getJoint(uint32_t index) const { return mpJoint[index]; }
    Joint* getJoints() { return mpJoint; }
    // The joint of joint number `no` (low 8 bits), or null.
    Joint* findJoint(uint32_t no);
    const uint8_t* getJointNoTable() const { return mpJointNoTable; }
    const uint8_t* getJointOrder() const { return mpJointOrder; }
    bool isIdentityBindPose() const { return (mMotionCalcFlag & kCalcIdentityBind) != 0; }

    // Calculation order.
    void initJointOrder();
    void updateJointDependency();
    void sortJointOrder();
    void markJointPath(Joint* joint);
    // The joint's depth (computed once per rebuild) and the deepest joint a chain reads.
    uint32_t calcJointDepth(Joint* joint);
    uint32_t calcConstraintDepth(Constraint* entry);

    // Joint matrices.
    void updateJointWorldMatrices(const uint8_t* order, uint32_t count, uint32_t flags);
    void calcJointWorldMatrix(Joint& joint);
    void calcJointWorldMatrixInheritScale(Joint& joint);
    void calcJointWorldMatrixUnitScale(Joint& joint);
    void calcJointWorldMatrixNoScale(Joint& joint);
    void resetJointPose();
    // The limb-solver pass (limbsolver/limb_pass.cpp): the smoothed waist lowering, one
    // closed-form two-bone solver per joint whose mType names one (3-51, see the table there),
    // the parent-relative rotation blend of joints with mAttr bit 8, and the root lowering.
    virtual void solveLimbs();
    // One row of the pass's solver table: which solver a joint type calls and with what.
    struct LimbSolverCall {
        enum class Kind : uint8_t {
            kNone,
            kOffsetTarget,       // side, arg0 grandparent frame, arg1 cross hint
            kOffsetTargetHinge,  // side, arg0 cross hint
            kHintEffector,       // side, value bend
            kHint,               // side, value bend, arg0 plane hint
            kZHinge,             // side
            kSplitUpper,         // side, value bend
            kSplitLower,         // side, value bend
            kYHinge,             // side, arg0 target rotation, arg1 cross hint
            kAxis,               // arg0 the type
            kAxisEffector,       // arg0 the type
        };
        Kind kind;
        float side;
        float value;
        int32_t arg0;
        int32_t arg1;
    };
    static LimbSolverCall limbSolverCall(uint8_t type);
    // The ten limb solvers (limbsolver/). `m` is the pass's limb matrix; a limb is the run of
    // joint numbers from n (low 8 bits) on. Each writes local values only, with the end
    // joint's world matrix as scratch and as the exchange area with the two hooks below; a
    // missing joint, an out-of-range parent or a parent cycle leaves the model untouched.
    virtual void solveOffsetTargetLimbIK(const JxMatrix44& m, uint32_t n, float side, int32_t useGrandparentFrame,
                                         int32_t crossHint);
    virtual void solveOffsetTargetHingeLimbIK(const JxMatrix44& m, uint32_t n, float side, int32_t crossHint);
    virtual void solveHintEffectorLimbIK(const JxMatrix44& m, uint32_t n, float side, float bend);
    virtual void solveHintLimbIK(const JxMatrix44& m, uint32_t n, float side, float bend, int32_t planeHint);
    virtual void solveZHingeLimbIK(const JxMatrix44& m, uint32_t n, float side);
    virtual void solveSplitUpperLimbIK(const JxMatrix44& m, uint32_t n, float side, float bend);
    virtual void solveSplitLowerLimbIK(const JxMatrix44& m, uint32_t n, float side, float bend);
    virtual void solveYHingeLimbIK(const JxMatrix44& m, uint32_t n, float side, int32_t useTargetRotation,
                                   int32_t crossHint);
    virtual void solveAxisLimbIK(const JxMatrix44& m, uint32_t n, int32_t type);
    virtual void solveAxisEffectorLimbIK(const JxMatrix44& m, uint32_t n, int32_t type);
    // The target hook of the offset-target and Y-hinge solvers: may move the joint's world
    // matrix and the root (x, y, z, 1), which the solver reads back. The base changes nothing.
    virtual bool adjustLimbTarget(Joint* joint, JxVector4* root);
    // The foot hook of the hint, split and axis solvers: the ground adjustment of the joint
    // from the root (adjustJointToGround); may move the joint's world matrix and the root.
    virtual bool adjustFootToGround(Joint* joint, JxVector4* root);
    // The cross-fade from the captured pose, the last step of the local pass
    // (motion_blend.cpp).
    virtual void applyInterpolation();
    // One motion step: bind changed slots, sample the slots, advance their play heads.
    virtual void updateMotion();
    // The matrix the joint's world matrix is built on: the parent joint's or the unit's own.
    const JxMatrix44& getParentMatrix(const Joint& joint) const;

    // Bounds from the joints' world positions and the resource's joint lengths (the radius
    // of each joint).
    void updateBoundsFromJoints();
    // The bounds from the joints' box (lo, hi) and sphere radius rho about the box centre.
    void storeJointBounds(const float lo[3], const float hi[3], float rho);

    // Skinning: S_i = inverse bind x world of joint i, 12 floats (columns 0-2) per joint.
    void writeSkinMatrix(uint32_t joint, float* out) const;
    void writeSkinMatrices(float* out) const;
    // The entries of the two skinning option slots for a joint count: at most 32 joints, more
    // joints than the renderer's border, or from 33 up to the border.
    static uint32_t selectSkinning(uint32_t jointCount, uint32_t border, uint32_t* second);
    // The joint-value texture of the renderer's current frame index: written while the base
    // model's shader-attribute flag is set, released while it is clear.
    void updateJointValueTexture();
    nDraw::Texture* getJointValueTexture(uint32_t k) const { return mpJointValueTexture[k & 1]; }

    // Vertex update, for resources with a vertex-update block: the position, normal,
    // auxiliary and "tt1" textures (created by every binding, which also adds the common view
    // to the unit's views), and the two passes the common view runs.
    enum UpdateTexture : uint32_t { kUpdatePosition, kUpdateNormal, kUpdateAuxiliary, kUpdateTT1 };
    static constexpr uint32_t kSamplerPosition = 799;
    static constexpr uint32_t kSamplerNormal = 801;
    static constexpr uint32_t kSamplerAuxiliary = 802;
    void createVertexUpdateTargets();
    void releaseVertexUpdateTargets();
    void updatePosition(cDraw* context);
    void updateNormal(cDraw* context);
    // One draw of the normal-update stream with the stream option `id`.
    void drawUpdateStream(cDraw* context, uint32_t id);
    nDraw::Texture* getVertexUpdateTexture(uint32_t which) const { return mpVertexUpdateTexture[which & 3]; }
    // The first upload of the frame writes the matrices into the store block and lowers the
    // refresh countdown; false when the store gave no address.
    bool uploadSkinMatrices(sScene* scene);
    // Texel i of the joint-value texture: joint i's four attribute bytes / 255.
    void writeJointValues(float* out) const;

    // Motion slots (motion_slot.cpp). Starts motion `motionNo` (bits 8-11 the list, 0-7 the
    // index) in a slot; false, with the slot emptied (its cross-fade request kept), when the
    // motion is not there; false with nothing changed when the slot is 8 or above.
    virtual bool setMotion(int32_t slot, uint32_t motionNo, float interFrame, float startFrame, float speed,
                           uint32_t attr);
    // Slots in use, at most 8; a bound model reallocates the slots' track sets.
    void setBlendNum(uint32_t n);
    // The motion a number names, or null.
    const MotionClip* findMotion(uint32_t motionNo) const;
    // Binding of changed slots and the captured pose (motion_blend.cpp).
    void restartMotions();
    void bindMotion(int32_t slot, const MotionClip* motion);
    // Sampling (motion_blend.cpp).
    void calcMotion();
    void sampleJointsSimple();
    void sampleJoints();
    void mirrorJointPose(Joint& joint, JxVector3* trans, JxVector4* quat);
    // The resource-only factors of every joint's mirror conversion, built at the first mirror.
    void buildMirrorFrames();
    // The clock (motion_clock.cpp).
    void calcSampleFrames();
    void advanceMotions();
    // Root motion (root_motion.cpp).
    void calcRootMotion();
    // Ground adjustment of a limb end (ground_adjust.cpp): casts from `from` through the
    // joint, extended by the heel height; true when the joint was put on the ground.
    virtual bool adjustJointToGround(Joint* joint, const JxVector3& from);

    Motion& getMotion(uint32_t slot) { return mMotion[slot]; }
    const Motion& getMotion(uint32_t slot) const { return mMotion[slot]; }
    ScalarTrackCursor* getKeyFrameCursors() const { return mpKeyFrameCursor; }
    const InterpolationPose* getInterpolationPose() const { return mpInterpolationPose; }
    // Motion list `index` (below 16; one reference held).
    void setMotionList(uint32_t index, cResource* list);
    cResource* getMotionList(uint32_t index) const { return index < kMotionListCount ? mpMotionList[index] : nullptr; }

    uint32_t mModelStatus = 0;
    uint32_t mBlendNum = 4;
    uint32_t mMotionCalcFlag = 0;
    uint32_t mCarriedAttr = 0;
    int32_t mRefreshCount = 0;
    float mMotionBlurDist = 2000.0f;
    float mMotionBlurLimite = 100.0f;
    uint32_t mJointSlot = kNoBlock;
    cUnit* mpOwner = nullptr;
    JxVector3 mNullTransScale = {1.0f, 1.0f, 1.0f, 0.0f};
    JxVector3 mDeltaPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector4 mDeltaQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    cResource* mpMotionList[kMotionListCount] = {};
    // The motion interface of each list (null when the resource offers none).
    const MotionClipSource* mpMotionSource[kMotionListCount] = {};
    uint32_t KeyFrameNum = 4;
    bool mShowJointNo = true;
    bool mUpdateJointDependency = false;
    bool mUpdateNormal = false;
    float mMorphWeight[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector4 mBasePlane = {0.0f, 1.0f, 0.0f, -0.0f};
    float mWaistOffset = 0.0f;
    float mWaistAdjustFactor = 0.0f;
    float mWaistAdjust = 0.0f;
    JxEaseCurve mWaistAdjustCurve = {0.33333f, 0.66666f};
    float mWaistAdjustSpeed = 2.0f;
    float mHeelHeight = 0.0f;
    float mRotInverseWeight = 1.0f;
    bool mAnkleAdjust = true;
    bool mFootAdjust = true;
    bool mHasLimbJoints = false;

private:
    void freeSkeleton();
    void fillJoints(const rModel& model);

    uint32_t mJointCount = 0;
    Joint* mpJoint = nullptr;
    const uint8_t* mpJointNoTable;
    uint8_t* mpJointOrder = nullptr;
    Motion mMotion[kSlotCount];
    ScalarTrackCursor* mpKeyFrameCursor = nullptr;
    InterpolationPose* mpInterpolationPose = nullptr;
    JxMatrix44* mpMirrorFrames = nullptr;
    const rModel* mpMirrorFramesModel = nullptr;
    uint32_t mMirrorFrameCount = 0;
    uint32_t mMirrorFrameCapacity = 0;
    nDraw::Texture* mpJointValueTexture[2] = {nullptr, nullptr};
    nDraw::Texture* mpVertexUpdateTexture[4] = {nullptr, nullptr, nullptr, nullptr};
};
