// uCnsTinyChain: a constraint group whose groups are chains of joints swinging as point masses.
// Each group (cChainGroup) is an ordered list of nodes (cChainNode) from the root (node 0) to
// the tip, one joint each. Once a frame, at the first joint evaluation of the model that
// reaches a group, the unit turns the frame's time into fixed-length sub-steps and per
// sub-step integrates the free nodes (Verlet: gravity, damping, springs, wind, the root's
// inertia, an optional force limit) and runs the solver passes (link length, angle limit and
// the collision passes); then the node frames are rebuilt from the positions and each node's
// joint takes its node's frame, blended with the animation by the blend weight.
//
// Parameters come from the property lists or an "ctc" resource (rCnsTinyChain). Model
// collision shapes come from an rChainShape ("csh"); any other resource class is refused.
//
// Sound behaviour where the plain rules fail: a step time below 1e-3 s (or NaN) runs no
// sub-step and owes no time; a frame runs at most kMaxSubSteps sub-steps and drops the rest
// of the owed time.
//
// Threads: move and moveLate on the unit's move thread; the step and the joint writes in the
// model's joint pass. The collision system's queries take their own locks.
#pragma once

#include <cstdint>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/node/node_object.h"
#include "engine/collision/system/query_params.h"
#include "engine/model/chain/chain_math.h"
#include "engine/model/constraint/cns_group.h"

class rCnsTinyChain;
class rChainShape;
struct JxContact;

class uCnsTinyChain : public uCnsGroup {
    JX_DECLARE_CLASS(uCnsTinyChain)
public:
    // Unit attribute bits.
    static constexpr uint32_t kAttrInterleave = 0x1;
    static constexpr uint32_t kAttrFrozen = 0x2;
    static constexpr uint32_t kAttrTransParent = 0x4;
    static constexpr uint32_t kAttrTransParentMatrix = 0x8;
    static constexpr uint32_t kAttrAlwaysStep = 0x10;
    static constexpr uint32_t kAttrGroundOnly = 0x20;
    static constexpr uint32_t kAttrSceneWind = 0x40;
    static constexpr uint32_t kAttrHeldFromWorld = 0x80;
    static constexpr uint32_t kAttrKeepOnReset = 0x100;
    static constexpr uint32_t kAttrTimeScale = 0x200;
    static constexpr uint32_t kAttrScaledSpace = 0x400;
    static constexpr uint32_t kAttrNoCollision = 0x10000;
    static constexpr uint32_t kAttrNoStrength = 0x200000;
    static constexpr uint32_t kAttrNoFollow = 0x400000;
    static constexpr uint32_t kAttrOff = 0x800000;
    static constexpr uint32_t kAttrLateCalc = 0x10000000;
    // Refused step times (seconds) and the sub-step cap of one frame.
    static constexpr float kMinStepTime = 1e-3f;
    static constexpr uint32_t kMaxSubSteps = 4096;

    class cChainGroup;

    class cChainNode : public uCnsGroup::cNode {
        JX_DECLARE_CLASS(cChainNode)
    public:
        explicit cChainNode(cChainGroup* group = nullptr, uint32_t index = 0);
        ~cChainNode() override;
        void registerProperties(JxPropertyList* list) override;
        void setRestLength(float length);
        void setAngleLimit(float degrees);
        void updateLimit();
        JxVector4 pos() const { return {mMat.m[3][0], mMat.m[3][1], mMat.m[3][2], 0.0f}; }
        void setPos(const JxVector4& p) {
            mMat.m[3][0] = p.x;
            mMat.m[3][1] = p.y;
            mMat.m[3][2] = p.z;
        }
        bool isFree() const { return mAttach == 0; }

        // What every sub-step reads or writes first (the integration, strength pass and node
        // frames walk the nodes in order), the angle limit and the collider shapes after it.
        uint8_t mAttr = 0;
        uint8_t mAttach = 0;
        uint8_t mRotMode = 0;
        uint8_t mAngleMode = 1;
        uint8_t mRefJntNo = 0;
        uint8_t ShapeObject = 1;
        uint8_t ShapeScroll = 1;
        float mR = 5.0f;
        float mMass = 1.0f;
        float mElasticCoef = 1.0f;
        float mWindCoef = 1.0f;
        float mRestLength = 0.0f;
        float mCurLength = 0.0f;
        uint32_t mRootSide = 0;
        uint32_t mHitFlags = 0;
        cChainGroup* mpChainGroup;
        JxMatrix44 mMat = JxMatrix44::identity();
        JxVector4 mOldPos = {0, 0, 0, 0};
        JxVector4 mPrePos = {0, 0, 0, 0};
        JxVector4 mLinkQuat = {0, 0, 0, 1};
        JxVector4 mRestDir = {0, 0, 0, 0};
        JxVector4 mSpringTarget = {0, 0, 0, 0};
        float mAngleLimit = 0.7853982f;
        float mLimitCos = 0.0f;
        float mLimitSin = 0.0f;
        JxMatrix44 mAngleAxis = JxMatrix44::identity();
        JxVector4 mColPush = {0, 0, 0, 0};
        JxGeomCapsule mCapsule;
        JxGeomSphere mSphere;
    };

    class cChainGroup : public uCnsGroup::cGroup {
        JX_DECLARE_CLASS(cChainGroup)
    public:
        explicit cChainGroup(uCnsTinyChain* unit = nullptr, uint32_t index = 0);
        ~cChainGroup() override;
        void registerProperties(JxPropertyList* list) override;
        void calc(uint32_t node, uModel::Joint* joint, uModel* model) override;
        uint32_t getDependJointNum(uint32_t node) override;
        void onAttached() override { setupFromJoints(); }
        void resetDepend() override;
        uCnsGroup::cNode* createNode(uint32_t index) override;
        void nodesChanged() override;

        void setupFromJoints();
        void resetNodes();
        bool isLengthFromJoints() const;
        void shiftOrigin(const JxVector4& offset);
        cChainNode* node(uint32_t i) const { return mpChainNodes[i]; }

        // Simulation (one stepping frame: beginStep, sub-steps, endStep).
        void computeRoot(bool moveNodes);
        void beginStep();
        void followRoot();
        void integrate();
        // integrate for four chains of one node count at once, one chain a SIMD lane, each
        // chain's results those of its own integrate; every chain one that
        // canShareIntegrateLanes.
        static void integrateLanes(cChainGroup* const groups[4]);
        // The same, then with `strength` the first strength pass (solveStrengthLanes) on the four
        // chains, the two passes node by node, every chain also one that canShareStrengthLanes;
        // with `frames` as well the node frames (endStepLanes) along with them, every chain also
        // one that canShareLanes, when the strength pass is the frame's last pass.
        static void integrateLanes(cChainGroup* const groups[4], bool strength, bool frames);
        // Attached, integrated, no force limit, its unit without trans-parent following, scene
        // winds or time-scale mode, and no spring: integrateLanes may take it.
        bool canShareIntegrateLanes() const;
        void solveStrength();
        // solveStrength for four chains of one node count at once, one chain a SIMD lane, each
        // chain's results those of its own solveStrength; every chain one that
        // canShareStrengthLanes.
        static void solveStrengthLanes(cChainGroup* const groups[4]);
        // Attached, two or more nodes, the plain order and no bit 0x400: solveStrengthLanes may
        // take it.
        bool canShareStrengthLanes() const;
        void solveAngle();
        void endStep();
        // endStep for four chains of one node count at once, one chain a SIMD lane, each
        // chain's results those of its own endStep; every chain one that canShareLanes.
        static void endStepLanes(cChainGroup* const groups[4]);
        // Attached, two or more nodes, the unit unscaled: endStepLanes may take it.
        bool canShareLanes() const;
        // Collision passes.
        void collideSelf();
        void collideChain(cChainGroup* other);
        // True when the cached model shapes' boxes meet no node's box: the model passes of the
        // nodes would test nothing.
        bool clearOfModelShapes() const;
        void collideModelSphere(uint32_t i);
        void collideModelCapsule(uint32_t i);
        void collideScroll();
        void collideColliders();
        void collideSphereNodes(cChainNode* q, cChainNode** nodes, uint32_t first, uint32_t end);
        void collideCapsuleNodes(cChainNode* q, cChainNode* next, cChainNode** nodes, uint32_t first, uint32_t end);
        void pushCapsule(cChainNode* a, cChainNode* b, float r2, const JxVector4& push, const JxContact* contact);
        void respondSphere(cChainNode* n, const JxVector4& push);
        void respondCapsule(cChainNode* a, cChainNode* b, float r2, const JxVector4& push, const JxContact* contact);
        void applyReflection(JxVector4& p, JxVector4& old, const JxVector4& n);
        void applyFriction(const JxVector4& p, JxVector4& old, const JxVector4& n);
        void refreshCollider();
        void placeColliderShapes();

        uint32_t mChainAttr = 0;
        uint32_t mColAttribute = 0xFFFFFFFFu;
        uint32_t mColGroup = 1;
        uint32_t mColType = 1;
        JxVector4 mGravity = {0.0f, -980.0f, 0.0f, 0.0f};
        float mDamping = 0.02f;
        float mTransForceCoef = 1.0f;
        float mSpringCoef = 0.015f;
        float mWindCoef = 1.0f;
        float mFrictionCoef = 0.0f;
        float mReflectCoef = 0.1f;
        float mLimitForce = 100.0f;
        uCnsTinyChain* mpChain;
        cChainNode** mpChainNodes = nullptr;
        JxVector4 mRootOffset = {0, 0, 0, 1};
        JxMatrix44 mRootMat = JxMatrix44::identity();
        JxMatrix44 mAttachMat = JxMatrix44::identity();
        float mTotalLength = 0.0f;
        sCollision::Node mCollider;
        uint8_t mColliderDirty = 1;
    };

    uCnsTinyChain();
    ~uCnsTinyChain() override;
    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void moveLate() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    void setEnable(bool on) override;
    uint32_t getDependencyJointNum() override { return mDependJointNum; }
    uModel::Joint* getDependencyJoint(uint32_t i) override;
    void applyResource(cResource* resource) override;
    cResource* getResource() override;
    void resetDepend() override;
    bool prepareUpdate() override;
    uCnsGroup::cGroup* createGroup(uint32_t index) override;
    void groupsChanged() override;
    virtual void updateCollider();
    static void* onColliderHit(JxObject* user, uint32_t message, nCollision::cCollisionNodeObject* node,
                               nCollision::cCollisionNodeObject* other, JxContact* contact, uint32_t userValue,
                               uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8);

    void applyParam(rCnsTinyChain* resource);
    void resetParam();
    void setModelCol(uModel* model);
    void setTransParent(uCoord* unit);
    // Takes the collision-shape resource: only an rChainShape (else none).
    void setModelColRes(cResource* resource);
    rChainShape* getModelColRes() const;

    // Simulation.
    void step(uModel::Joint* joint, uModel* model);
    // The step of each unit on its model (units[k] on models[k]), as step(nullptr, models[k])
    // runs it, the node frames of four chains rebuilt at once: for a scene that steps its tiny
    // chains together once their models are posed (late calculation: moveLate's joint pass then
    // only writes the joints).
    static void stepUnits(uCnsTinyChain* const* units, uModel* const* models, uint32_t count);
    // The unit system's batched late move (entered for this class): the units in the order
    // given, each unit's bytes those of its own moveLate. Consecutive units that canStepLate
    // and share no model are stepped together (stepUnits), then their late moves write the
    // joints; any other unit moves alone in its place.
    static void moveLateBatch(cUnit* const* units, uint32_t count);
    // Whether stepping before the late move gives the late move's bytes: late calculation, on,
    // enabled, not yet stepped this frame, not frozen, on a model whose world pass runs the
    // constraint chains and carries no constraint but this unit's own (so the pass reaches the
    // step, and nothing else in it moves the joints the step reads). The model's joints are
    // those of its last world pass: late calculation steps chains on posed models.
    bool canStepLate();
    // Every constraint on the model's joints is this unit's (one at least): the walk
    // canStepLate keeps the answer of.
    bool ownsAllConstraints(uModel* model);
    // The late move's joint write with every gate of writeLateJoints's whole write passed and
    // a blend of 1, without going through the proxies: the bytes of the model's world pass
    // (the plain routine, the node frames on the chains' joints, the bounds). False, nothing
    // done, when the kept table does not hold for the model as it is.
    bool writeJointsDirect(uModel* model);
    // moveLate's joint write; `stepped`: the unit passed canStepLate and stepUnits stepped it
    // this frame, so the model's routine may be skipped on the joints the chains write whole.
    void writeLateJoints(bool stepped);
    // The frame's sub-steps and everything of step but the node frames; true when the frames
    // are due (each group's endStep).
    bool runSubSteps(uModel* model);
    // runSubSteps in parts: the frame's start (false: no sub-step is due, as runSubSteps
    // returns), one sub-step's start up to its integration (false: no further sub-step), its
    // end after the schedule, and the frame's end.
    struct SubSteps {
        float threshold = 0.0f;
        uint32_t frameCount = 0;
    };
    bool beginSubSteps(uModel* model, SubSteps& s);
    // integrateNow false: the caller integrates the groups.
    bool startSubStep(SubSteps& s, bool integrateNow);
    void finishSubStep(SubSteps& s);
    void endSubSteps(uModel* model);
    // runSubSteps of four units with their sub-steps side by side (due[k]: unit k's runSubSteps
    // result); each unit's bytes those of its own runSubSteps (and endStep where framed).
    // framed[k]: unit k's node frames were rebuilt along with its last sub-step (its endStep is
    // done).
    static void runSubStepsLanes(uCnsTinyChain* const units[4], uModel* const models[4], bool due[4],
                                 bool framed[4]);
    // Whether the sub-step now running is the frame's last (finishSubStep and the next
    // startSubStep will end the loop).
    bool isLastSubStep(const SubSteps& s) const;
    // Whether the sequential schedule runs any pass on the group after its strength passes.
    bool hasPassesAfterStrength(const cChainGroup* grp) const;
    // Whether four units' sequential schedules can run together (runScheduleLanes): none
    // interleaved or without strength passes, one group count and strength count.
    static bool canShareStrengthLanes(const uCnsTinyChain* const units[4]);
    // fused: bit g set when group g's first strength pass ran with its integration.
    static void runScheduleLanes(uCnsTinyChain* const units[4], uint32_t fused);
    // The sequential schedule's passes of a group after its strength passes.
    void runPassesAfterStrength(cChainGroup* grp, bool modelCol);
    // The model-shape pass over a group's nodes.
    void modelPass(cChainGroup* grp);
    void updateSolvePeriods();
    void warpNodes(const JxMatrix44& oldMat, const JxMatrix44& newMat);
    void runSchedule();
    void runChainCollision();
    bool isTimeScaleMode() const { return (mAttr & kAttrTimeScale) != 0; }
    // The world shapes of a collision-shape record.
    JxSphere getColSphere(const void* record) const;
    JxCapsule getColCapsule(const void* record) const;
    JxOBB getColOBB(const void* record) const;
    uModel* colModel() const;
    float colScale() const;
    // The frame time the step adds (seconds), before the 0.05 cap; tests may set it.
    float frameSeconds() const;

    uint32_t mAttr = 0;
    float mStepTime = 0.016666f;
    float mGravityScaling = 1.0f;
    float mGlobalTransForceCoef = 1.0f;
    float mGlobalDamping = 0.0f;
    float mSpringScaling = 1.0f;
    float mWindScaling = 1.0f;
    float mReflectScaling = 1.0f;
    uint8_t mSolveStrNum = 1;
    uint8_t mSolveAngNum = 1;
    uint8_t mSolveMdlColNum = 1;
    uint8_t mSolveSelColNum = 1;
    uint8_t mSolveScrColNum = 1;
    uint8_t mSolveChnColNum = 1;
    cns::ResourceRef mpParamResource;
    cChainGroup** mpChainGroups = nullptr;
    uint32_t mStabilizeNum = 0;
    cns::ResourceRef mpModelColRes;
    uModel* mpModelCol = nullptr;
    float mModelColScale = 1.0f;
    uCoord* mpTransParent = nullptr;
    JxMatrix44 mTransParentMat = JxMatrix44::identity();
    JxMatrix44 mTransParentMatOld = JxMatrix44::identity();
    float mTransParentBlend = 1.0f;
    sCollision::Param mScrColParam{0x7fffffff, 0x3fffffff, 0, 0, 10, 0, 1, 1, 0, 1};
    float mGroundLevel = 0.0f;
    float mTimeScale = 1.0f;
    JxVector4 mLocalWind = {0, 0, 0, 0};
    JxVector4 mWindAmp[5] = {};
    uint32_t mWindCycle[5] = {};
    uint32_t mWindNum = 0;
    uint32_t mStepCount = 0;
    float mTimeAccum = 0.0f;
    float mStepDt = 0.0f;
    float mStepDtOld = 1.0f;
    uint32_t mSolveNum = 0;
    float mSolvePeriod[6] = {};
    uint32_t mDependJointNum = 0;
    uint8_t* mpDependJoints = nullptr;
    float mModelScale = 1.0f;
    JxVector4 mModelAxisScale = {1, 1, 1, 0};
    JxMatrix44 mModelMatOld = JxMatrix44::identity();
    uint8_t mRestartState = 0;
    uint8_t mLateCalc = 0;
    // Whether every constraint on the model's joints is this unit's, as last worked out: kept
    // while the model, its joint array and count, each joint's head constraint and the count
    // of constraint-list changes stay the same.
    struct OwnCache {
        const void* model = nullptr;
        const void* joints = nullptr;
        uint32_t jointNum = 0;
        uint64_t epoch = 0;
        uint64_t heads = 0;
        bool own = false;
        // Each joint's output as the world pass would give it, when every constraint on the
        // model is this unit's: kJointRoutine (no constraint: the model's routine), kJointKept
        // (only this unit's own entry, which writes nothing), else group << 8 | node of the
        // last proxy in the joint's list (the write that stands). `direct`: the table holds.
        static constexpr uint16_t kJointRoutine = 0xfffe, kJointKept = 0xffff;
        bool direct = false;
        uint16_t writer[256] = {};
    } mOwnCache;
    uint8_t mScaled = 0;
    uint8_t mScaleNonUniform = 0;
    uint8_t mWarp = 0;
    // Test hook: a frame length in seconds used instead of the main system's (negative: none).
    float mFrameSecondsOverride = -1.0f;
    // Frame counter for the local wind when no main system runs.
    uint32_t mLocalFrame = 0;

    // The model-collision shapes in world space with their bounds, built once per sub-step
    // (the shapes stand still within one) when there are at most kColCache of them.
    static constexpr uint32_t kColCache = 16;
    struct ColShape {
        uint8_t kind = 255;
        JxSphere sphere{};
        JxCapsule capsule{};
        JxOBB obb{};
        JxVector4 lo{}, hi{};
    };
    void buildColCache();
    // The shape of record k: from the cache while it is valid, else constructed and built in
    // `scratch` (which may be raw storage).
    const ColShape& colShape(uint32_t k, ColShape& scratch) const;
    ColShape mColCache[kColCache];
    bool mColCacheValid = false;
};
