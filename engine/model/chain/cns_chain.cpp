// The chain unit: construction, properties, the per-frame driver, the frame update, restart,
// stabilisation, the resource setters, the meeting with the collision system, origin shifts
// and the unit's pose blending.
#include "engine/model/chain/cns_chain.h"

#include <cmath>
#include <cstring>

#include "engine/collision/system/collider.h"
#include "engine/core/property_list.h"
#include "engine/model/model_properties.h"

// Drives a set of joint chains as a constraint on a model: resources and a model go in, simulated
// joint matrices come out. Setting a resource or changing the model leads to restart, which
// rebuilds the node state and the child constraints. Per frame, move checks for changes, refreshes
// the bounds and hands them to the collision system. After that, updateFrame captures the pose,
// derives the step times and runs the step between updateColInfoTargets and resetColInfos. The
// mForcedInvalid flag, raised when an allocation fails, makes move, updateFrame, restart and
// stabilize return at once.
JX_DEFINE_CLASS(uCnsChain, uConstraint, 0);
JX_DEFINE_CLASS(uCnsChain::cCnsChild, uConstraint, kJxDTIHidden);

namespace {

// The accessors registered below get the unit back as a bare pointer, so the object handed in must
// be the uCnsChain itself.
uCnsChain& chainUnitOf(void* o) { return *static_cast<uCnsChain*>(o); }

JxMatrix44 chainQuatRotation(const JxVector4& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    JxMatrix44 m = JxMatrix44::identity();
    m.m[0][0] = 1 - 2 * (y * y + z * z);
    m.m[0][1] = 2 * (x * y + w * z);
    m.m[0][2] = 2 * (x * z - w * y);
    m.m[1][0] = 2 * (x * y - w * z);
    m.m[1][1] = 1 - 2 * (x * x + z * z);
    m.m[1][2] = 2 * (y * z + w * x);
    m.m[2][0] = 2 * (x * z + w * y);
    m.m[2][1] = 2 * (y * z - w * x);
    m.m[2][2] = 1 - 2 * (x * x + y * y);
    return m;
}

// Translation sits in row 3 of the world matrix. The fourth component is 0, so the result can be
// subtracted and stored as a plain offset.
JxVector4 chainModelPos(uModel* m) { return {m->mWorldMatrix.m[3][0], m->mWorldMatrix.m[3][1], m->mWorldMatrix.m[3][2], 0}; }

bool chainUnitAlive(const cUnit* u) {
    const uint32_t s = u->getState();
    return s == cUnit::kStateBorn || s == cUnit::kStateActive;
}

// Two independent signs of a change: the stamp differs from the one kept at set-up, or the
// resource's own state reports it.
bool chainResourceChanged(const cResource* r, uint32_t stamp, uint32_t now) {
    return now != stamp || chain_resource::stateSaysChanged(r);
}

}  // namespace

// Children

uint32_t uCnsChain::cCnsChild::getDependencyJointNum() { return mpOwner ? mpOwner->mDependJointNum : 0; }

// The list belongs to the owner, so all children of one unit report the same dependencies. An
// index past the list, or an owner without a model, gives null.
uModel::Joint* uCnsChain::cCnsChild::getDependencyJoint(uint32_t i) {
    if (!mpOwner || !mpOwner->mpModel || i >= mpOwner->mDependJointNum) return nullptr;
    return &mpOwner->mpModel->getJoint(mpOwner->mpDependJoints[i]);
}

// Both arguments are ignored: the child finds its joint by the index and mode stored in it, and
// the work is done by the owner.
void uCnsChain::cCnsChild::calc(uModel::Joint*, uModel*) {
    if (mpOwner) mpOwner->writeJoint(mJointIndex, mMode);
}

// The unit

uCnsChain::uCnsChain() : mRandom(getGlobalRandom().next()) {
    mChainJob.setBehavior(1);
    mBounds.mAABB.min = {0, 0, 0, 0};
    mBounds.mAABB.max = {0, 0, 0, 0};
    mDrawMode = 1;
}

// Children go first because they point back to the unit. The setters called with null free the
// node work and the shapes, using the counts in mCP, and return before they would rebuild
// anything.
uCnsChain::~uCnsChain() {
    releaseChildren();
    setChainResource(nullptr);
    setCollisionResource(nullptr);
    delete mpOwnColliderNode;
    mpOwnColliderNode = nullptr;
    mpColliderNode = nullptr;
    releaseModelBuffers();
    mScrResult.release();
}

void uCnsChain::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    cns::addGroup(list, "Chain(basic)");
    list->addVariable(this, "mForcedInvalid", kJxPropBool, &mForcedInvalid, 0x1);
    list->addVariable(this, "mCP.mGravity", kJxPropF32, &mCP.mGravity, 0);
    list->addVariable(this, "mCP.mSpeedDump", kJxPropF32, &mCP.mSpeedDump, 0);
    list->addVariable(this, "mCP.mChainInfoNum", kJxPropU32, &mCP.mChainInfoNum, 0x1);
    // Resources go through their setters, not through the raw pointers, because a change of
    // resource must also move the reference counts and rebuild the work arrays.
    JxProperty r;
    r.initCustomAccessor(
        this, "mpChain", "resource", jxPropertyFn(+[](void* o) -> cResource* { return chainUnitOf(o).mpChain; }),
        jxPropertyFn(+[](void* o, cResource* v) { chainUnitOf(o).setChainResource(v); }), 0x80, nullptr, nullptr);
    list->addProperty(r);
    model_props::addEvent(list, this, "Restart", +[](void* o, uintptr_t) { chainUnitOf(o).restart(); }, 0xA);
    JxProperty e;
    e.initVariable(this, kJxPropEvent32, "Stabilize", nullptr, 0xA, 64);
    // For an event the getter slot carries the handler. Stabilize runs its steps at once, in the
    // caller's context, while StabilizeForDemo below just stores the count for the next
    // updateFrame.
    e.mGetter = jxPropertyFn(+[](void* o, uintptr_t a) { chainUnitOf(o).stabilize(uint32_t(a)); });
    list->addProperty(e);
    e.initVariable(this, kJxPropEvent32, "StabilizeForDemo", nullptr, 0xA, 16);
    e.mGetter = jxPropertyFn(+[](void* o, uintptr_t a) { chainUnitOf(o).requestStabilize(uint32_t(a)); });
    list->addProperty(e);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Chain(advanced)");
    list->addVariable(this, "mCP.mTransApplyWorld", kJxPropBool, &mCP.mTransApplyWorld, 0);
    list->addVariable(this, "mCP.mExforceFlag", kJxPropBool, &mCP.mExforceFlag, 0);
    list->addVariable(this, "mCP.mExforceApplyWorld", kJxPropBool, &mCP.mExforceApplyWorld, 0);
    list->addVariable(this, "mCP.mRandomDumpingFlag", kJxPropBool, &mCP.mRandomDumpingFlag, 0);
    list->addVariable(this, "mCP.mSolve", kJxPropU32, &mCP.mSolve, 0);
    list->addVariable(this, "mCP.mMotionBlendRatio", kJxPropF32, &mCP.mMotionBlendRatio, 0);
    list->addVariable(this, "mCP.mTimeScale", kJxPropF32, &mCP.mTimeScale, 0);
    list->addVariable(this, "mCP.mLooseRange", kJxPropF32, &mCP.mLooseRange, 0);
    list->addVariable(this, "mCP.mBendRegistRatio", kJxPropF32, &mCP.mBendRegistRatio, 0);
    list->addVariable(this, "mCP.mRandomForceStep", kJxPropF32, &mCP.mRandomForceStep, 0);
    list->addVariable(this, "mCP.mRandomExforce", kJxPropVector3, &mCP.mRandomExforce, 0);
    list->addVariable(this, "mCP.mConstantExforce", kJxPropVector3, &mCP.mConstantExforce, 0);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Collision");
    list->addVariable(this, "mScrCollision", kJxPropBool, &mScrCollision, 0);
    list->addVariable(this, "mSbcType", kJxPropU32, &mSbcType, 0);
    list->addVariable(this, "mSbcFilter", kJxPropU32, &mSbcFilter, 0);
    list->addVariable(this, "mStaticColEnable", kJxPropBool, &mStaticColEnable, 0x1);
    list->addAccessor(
        this, "mColliderCollision", kJxPropBool, +[](void* o) -> bool { return chainUnitOf(o).getColliderCollision(); },
        +[](void* o, bool v) { chainUnitOf(o).setColliderCollision(v); }, 0x80);
    list->addVariable(this, "mpColliderNode", kJxPropClassRef, &mpColliderNode, 0x10);
    list->addVariable(this, "mColliderFilter", kJxPropU32, &mColliderFilter, 0);
    list->addVariable(this, "mColliderType", kJxPropU32, &mColliderType, 0);
    list->addVariable(this, "mpColModel", kJxPropClassRef, &mpColModel, 0x10);
    JxProperty c;
    c.initCustomAccessor(
        this, "mpCollision", "resource",
        jxPropertyFn(+[](void* o) -> cResource* { return chainUnitOf(o).mpCollision; }),
        jxPropertyFn(+[](void* o, cResource* v) { chainUnitOf(o).setCollisionResource(v); }), 0x80, nullptr, nullptr);
    list->addProperty(c);
    list->addVariable(this, "mCP.mColInfoNum", kJxPropU32, &mCP.mColInfoNum, 0x1);
    list->addVariable(this, "mChainJob", kJxPropClass, &mChainJob, 0);
    cns::addGroupEnd(list);
}

void uCnsChain::setPriority(uint32_t value) { mPriority = value; }

// Hooks the existing children into the current model's joints. Returns false when there is no
// model or no child array to hook.
bool uCnsChain::update() {
    if (!mpModel || !mppChildren) return false;
    for (uint32_t k = 0; k < mChildNum; ++k) {
        mppChildren[k]->attachJoint(&mpModel->getJoint(mppChildren[k]->mJointIndex));
    }
    return true;
}

// Unhooks the children but keeps them, so a later update can attach them again. Freeing them is
// left to releaseChildren.
void uCnsChain::remove() {
    if (!mppChildren) return;
    for (uint32_t k = 0; k < mChildNum; ++k) mppChildren[k]->detachJoint();
}

void uCnsChain::kill() {
    releaseChildren();
    uConstraint::kill();
}

void uCnsChain::setModel(uModel* model) {
    if (model == mpModel) return;
    // Keeps the previous model here on purpose: the next move finds mpModel different from
    // mpBuiltModel and does the full restart, children included. Storing the new model would hide
    // the change from it.
    mpBuiltModel = mpModel;
    uConstraint::setModel(model);
    if (model && model != mpBuiltModel) {
        // Buffers and nodes are made to fit the new model at once, since the frame update may run
        // before the next move.
        bindModelBuffers(model);
        setupNodes();
    }
}

void uCnsChain::move() {
    if (mForcedInvalid) return;
    if (mpChain && chainResourceChanged(mpChain, mChainStamp, mpChain->getStamp())) setChainResource(mpChain);
    if (mpCollision && chainResourceChanged(mpCollision, mColStamp, mpCollision->getStamp()))
        setCollisionResource(mpCollision);
    // A model that is neither born nor active is dropped before use. The comparison that follows
    // then sees null against the built model and detaches the children.
    if (mpModel && !chainUnitAlive(mpModel)) mpModel = nullptr;
    if (mpModel != mpBuiltModel) {
        // The children are still hooked to the old model's joints, so they are detached before
        // restart builds new ones.
        remove();
        restart();
        mpBuiltModel = mpModel;
    }
    // The static collision pass has no shapes to work with when no shape resource is set, so its
    // switch is turned off again in each move that gets this far.
    if (!mpCollision) mStaticColEnable = false;
    if (mpColModel && !chainUnitAlive(mpColModel)) mpColModel = nullptr;
    if (mpColModel != mpBuiltColModel) {
        restart();
        mpBuiltColModel = mpColModel;
    }
    // Comes after the rebuilds above, so the box covers the current nodes, and before the node is
    // registered, because that node's geometry is this same box.
    updateBounds();
    sCollision* system = sCollision::getInstance();
    // The published pointer may have been written through the property list: only the unit's
    // own node is handed to the collider.
    mpColliderNode = mColliderCollision ? mpOwnColliderNode : nullptr;
    if (mColliderCollision && system && system->mpCollider && mpColliderNode) {
        // The hit list is emptied before the node is handed over, so onColliderHit fills it afresh
        // for this move.
        mColliderNum = 0;
        system->mpCollider->addNode(mpColliderNode, mColliderType);
        system->mpCollider->addNodeCallback(mpColliderNode, mColliderType, this, &uCnsChain::onColliderHit, 0, 0);
    }
    mNeedUpdate = true;
}

void uCnsChain::updateFrame() {
    if (mForcedInvalid || !mpModel || !mpChain) return;
    capturePose();
    const JxVector4 p = chainModelPos(mpModel);
    // How far the model travelled since the last frame update, restart, stabilisation or origin
    // shift, whichever stored the position last.
    mModelMove = cns::sub(p, mLastModelPos);
    mModelRot = chainQuatRotation(mpModel->mQuat);
    // A pending request is served before the step times are worked out, because stabilize leaves
    // both of them at 1.
    if (mStabilizeReq != 0) {
        stabilize(mStabilizeReq);
        mStabilizeReq = 0;
    }
    float dt = mDeltaTime;
    // Caps a long frame so that one step cannot throw the nodes too far. With a delta of 3, a time
    // scale of 1 and mSolve at 2, the step time is 2 and the substep time 1.
    if (dt > 2.0f) dt = 2.0f;
    mStepTime = mCP.mTimeScale * dt;
    mSubStepTime = mStepTime / float(mCP.mSolve);
    // Shape targets are set before the step and reset after it; stabilize keeps the same order
    // around its own steps.
    updateColInfoTargets();
    step();
    resetColInfos();
    // Stored last, since the next frame measures its model movement from this position.
    mLastModelPos = chainModelPos(mpModel);
}

void uCnsChain::restart() {
    if (mForcedInvalid || !mpModel) return;
    uModel* model = mpModel;
    // The caller's setting is saved and put back, so a unit that was disabled stays disabled after
    // a restart.
    const bool enable = mEnable;
    mEnable = false;
    // Bounded by the array of saved rotations below. Joints from index 256 on keep their rotation
    // during set-up.
    const uint32_t n = model->getJointNum() < 256 ? model->getJointNum() : 256;
    JxVector4 saved[256];
    for (uint32_t i = 0; i < n; ++i) {
        saved[i] = model->getJoint(i).mQuat;
        // Node set-up reads the model with these joint rotations at identity, so rest lengths and
        // directions do not depend on the animation frame in which the restart happens. The
        // matrices must be updated before the set-up sees this.
        model->getJoint(i).mQuat = {0, 0, 0, 1};
    }
    model->updateWorldMatrix();
    bindModelBuffers(model);
    setupNodes();
    // The animated rotations return before copyJointPose, so that the pose buffers start from the
    // real pose and not from the unrotated one.
    for (uint32_t i = 0; i < n; ++i) model->getJoint(i).mQuat = saved[i];
    model->updateWorldMatrix();
    mEnable = enable;
    copyJointPose();
    // Clearing the movement and storing the present position keeps a jump made before the restart
    // from reaching the chains as a sudden pull.
    mModelMove = {0, 0, 0, 0};
    mModelRot = chainQuatRotation(model->mQuat);
    mLastModelPos = chainModelPos(model);
    buildChildren();
    // Shapes are rebuilt from a collision model with fresh matrices; one without joints has
    // nothing to carry them.
    if (mpColModel) {
        mpColModel->updateWorldMatrix();
        if (mpColModel->getJointNum() != 0) buildColInfos();
    }
}

// Runs count steps at a fixed time of 1, whatever the frame's delta time and time scale, to let
// the chains settle. A count of 0 runs no step but still calls onStabilized and stores the model
// position.
void uCnsChain::stabilize(uint32_t count) {
    if (mForcedInvalid || !mpModel) return;
    capturePose();
    mModelMove = cns::sub(chainModelPos(mpModel), mLastModelPos);
    mModelRot = chainQuatRotation(mpModel->mQuat);
    for (uint32_t k = 0; k < count; ++k) {
        mStepTime = 1.0f;
        mSubStepTime = 1.0f;
        updateColInfoTargets();
        step();
        resetColInfos();
    }
    onStabilized();
    mLastModelPos = chainModelPos(mpModel);
}

void uCnsChain::setChainResource(cResource* resource) {
    // Only the chain settings class holds the records the unit reads.
    rChainSetting* r = chain_resource::asChainSetting(resource);
    // Without a resource manager no reference is taken, and then none is dropped either.
    const bool counted = r ? r->addRef() : false;
    if (mpChain) {
        // Has to run while mChainInfoNum still holds the old count, as that is the length of the
        // array being freed. Null entries are possible after a failed allocation and are skipped.
        if (mppNodeWork) {
            for (uint32_t c = 0; c < mCP.mChainInfoNum; ++c)
                if (mppNodeWork[c]) jxGlobalFree(mppNodeWork[c]);
            jxGlobalFree(mppNodeWork);
            mppNodeWork = nullptr;
        }
        mCP.mChainInfoNum = 0;
        if (mChainCounted) mpChain->release();
    }
    mpChain = r;
    mChainCounted = counted;
    if (!r) return;
    mCP.mChainInfoNum = r->getChainNum();
    // One entry more than there are chains, so a resource with no chains still asks for a
    // non-empty block and a null result means failure.
    mppNodeWork = static_cast<NodeWork**>(jxGlobalAlloc(sizeof(NodeWork*) * (mCP.mChainInfoNum + 1)));
    if (!mppNodeWork) {
        mForcedInvalid = true;
        return;
    }
    // Zeroed before the loop fills it, so that if a later chain fails to allocate, the remaining
    // entries are null and can be told apart when freeing.
    std::memset(mppNodeWork, 0, sizeof(NodeWork*) * (mCP.mChainInfoNum + 1));
    for (uint32_t c = 0; c < mCP.mChainInfoNum; ++c) {
        const uint32_t n = r->getChain(c)->nodeNum;
        // A chain without nodes still gets room for one, for the same reason: null is kept for a
        // failed allocation.
        auto* w = static_cast<NodeWork*>(jxGlobalAlloc(sizeof(NodeWork) * (n ? n : 1)));
        if (!w) {
            mForcedInvalid = true;
            return;
        }
        for (uint32_t i = 0; i < n; ++i) new (&w[i]) NodeWork;
        mppNodeWork[c] = w;
    }
    // Remembering the stamp stops the next move from taking this same load for a change and
    // setting up again.
    mChainStamp = r->getStamp();
    if (r->getStateWord() & 0x22u) r->clearStateBits(0x22u);
    restart();
}

void uCnsChain::setCollisionResource(cResource* resource) {
    // A resource of another class becomes null here, and the call then acts as a plain removal of
    // the old shapes.
    rChainShape* r = chain_resource::asChainShape(resource);
    // As in setChainResource, the reference is taken first so that setting the held resource again
    // does not free it.
    const bool counted = r ? r->addRef() : false;
    if (mpCollision) {
        if (mColCounted) mpCollision->release();
        if (mpColInfo) {
            // The records own their shapes but their destructor does not delete them, so the
            // shapes go before the records and the memory block.
            for (uint32_t k = mCP.mColInfoNum; k-- > 0;) delete mpColInfo[k].mpShape;
            for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) mpColInfo[k].~ColInfo();
            jxGlobalFree(mpColInfo);
            mpColInfo = nullptr;
            mCP.mColInfoNum = 0;
        }
    }
    mpCollision = r;
    mColCounted = counted;
    if (!r) return;
    mCP.mColInfoNum = r->getShapeNum();
    mColStamp = r->getStamp();
    if (r->getStateWord() & 0x22u) r->clearStateBits(0x22u);
    // With no shapes mpColInfo stays null, which the other methods test for before they use the
    // records.
    if (mCP.mColInfoNum == 0) return;
    mpColInfo = static_cast<ColInfo*>(jxGlobalAlloc(sizeof(ColInfo) * mCP.mColInfoNum));
    if (!mpColInfo) {
        mCP.mColInfoNum = 0;
        mForcedInvalid = true;
        return;
    }
    for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) new (&mpColInfo[k]) ColInfo;
    buildColInfos();
}

// Builds one box around the node spheres. A node at x = 1 with radius 0.5 extends it from 0.5 to
// 1.5. It is skipped when neither scroll nor collider collision would use the box.
void uCnsChain::updateBounds() {
    if (!mScrCollision && !mColliderCollision) return;
    // Starts inverted, with the low corner above the high one, so the first node replaces both.
    // With no nodes the box stays inverted.
    JxVector4 lo = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 0};
    JxVector4 hi = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, 0};
    for (uint32_t c = 0; c < mCP.mChainInfoNum && mpChain && mppNodeWork; ++c) {
        const uint32_t n = mpChain->getChain(c)->nodeNum;
        for (uint32_t i = 0; i < n; ++i) {
            const JxVector4 p = mppNodeWork[c][i].mPos;
            const float r = nodeInfo(c, i)->radius;
            hi = {std::fmax(hi.x, p.x + r), std::fmax(hi.y, p.y + r), std::fmax(hi.z, p.z + r), 0};
            lo = {std::fmin(lo.x, p.x - r), std::fmin(lo.y, p.y - r), std::fmin(lo.z, p.z - r), 0};
        }
    }
    mBounds.mAABB.min = chain_math::v3(lo);
    mBounds.mAABB.max = chain_math::v3(hi);
    sCollision* system = sCollision::getInstance();
    // The comparison of lo and hi rejects the inverted box left when there were no nodes, so no
    // query is made with it.
    if (mScrCollision && system && lo.x <= hi.x) {
        sCollision::Param block(0x7FFFFFFF, 0x3FFFFFFF, 0, 0, 10, 0, 1, 1, 0, 1);
        block.setFilter(mSbcType, mSbcFilter, 1);
        mScrParam = block;
        system->findHits(mBounds, &mScrResult, block);
    }
}

void uCnsChain::createColliderNode() {
    // A node the move handed to the collider stays in the collider's lists until its next
    // search, which may come after a restart or a property write that sets collider collision
    // up again: the node the unit has is kept (its one shape is the bounds box) and only its
    // filter renewed.
    if (!mpOwnColliderNode) {
        mpOwnColliderNode = new sCollision::Node();
        if (mpOwnColliderNode)
            mpOwnColliderNode->addGeometryWithUserData(&mBounds, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    }
    mpColliderNode = mpOwnColliderNode;
    if (!mpOwnColliderNode) {
        mForcedInvalid = true;
        return;
    }
    // Written on each call, also for a node that already exists, so a changed mColliderFilter
    // takes effect the next time collider collision is switched on.
    mpOwnColliderNode->Attribute = mColliderFilter;
    mColliderCollision = true;
}

void uCnsChain::setColliderCollision(bool on) {
    if (on) {
        createColliderNode();
        return;
    }
    // The node stays the unit's until the unit goes: a move may have handed it to the collider
    // for a search still to come this frame. Only the published pointer goes.
    mpColliderNode = nullptr;
    mColliderCollision = false;
}

// Gathers the geometry the unit's node touched into mpColliders. It returns null in all cases and
// leaves the response to the simulation step.
void* uCnsChain::onColliderHit(JxObject* user, uint32_t message, nCollision::cCollisionNodeObject*,
                               nCollision::cCollisionNodeObject* other, JxContact*, uint32_t, uint32_t, uint32_t,
                               uint32_t entry, uint32_t) {
    // The user object arrives as a general base pointer, so its class is checked before the cast.
    if (!user || !user->getDTI()->isKindOf(&uCnsChain::DTI)) return nullptr;
    auto* self = static_cast<uCnsChain*>(user);
    // A search after collider collision was turned off still meets the node this frame's move
    // handed in: it reports nothing to the unit.
    if (self->mForcedInvalid || !self->mColliderCollision || message != 0 || !other) return nullptr;
    JxGeometry* g = other->getGeometry(entry);
    if (!g) return nullptr;
    if (self->mColliderNum < kMaxColliders) self->mpColliders[self->mColliderNum++] = g;
    else self->mpColliders[kMaxColliders - 1] = g;
    return nullptr;
}

// The joint number is cut to its low 8 bits to index the table, so 300 reads entry 44. Without a
// table the index is 255, which the range test turns down for models of up to 255 joints; the
// result is then the identity.
JxMatrix44& uCnsChain::getInPoseMatrix(JxMatrix44& out, uint32_t jointNo) const {
    const uint32_t j = mpJointNoTable ? mpJointNoTable[jointNo & 0xff] : 255;
    out = (mpInPose && j < mJointNum) ? mpInPose[j].mWorld : JxMatrix44::identity();
    return out;
}

void uCnsChain::setOutPoseMatrix(uint32_t jointNo, const JxMatrix44& m) {
    const uint32_t j = mpJointNoTable ? mpJointNoTable[jointNo & 0xff] : 255;
    if (mpOutPose && j < mJointNum) mpOutPose[j].mWorld = m;
}

// Moves the unit's stored world positions along with the origin. Velocities, forces, link
// directions and lengths are differences between points and stay as they are.
void uCnsChain::shiftOrigin(const JxVector3& offset, uint32_t word) {
    uConstraint::shiftOrigin(offset, word);
    if (!mpModel) return;
    const JxVector4 o = {offset.x, offset.y, offset.z, 0};
    auto shiftRow = [&](JxMatrix44& m) {
        m.m[3][0] += o.x;
        m.m[3][1] += o.y;
        m.m[3][2] += o.z;
    };
    for (uint32_t i = 0; i < mJointNum && mpInPose && mpOutPose; ++i) {
        shiftRow(mpInPose[i].mWorld);
        shiftRow(mpOutPose[i].mWorld);
        mpInPose[i].mWorldPos = cns::add(mpInPose[i].mWorldPos, o);
        mpOutPose[i].mWorldPos = cns::add(mpOutPose[i].mWorldPos, o);
    }
    if (mpChain && mppNodeWork) {
        mCP.mChainInfoNum = mpChain->getChainNum();
        for (uint32_t c = 0; c < mCP.mChainInfoNum; ++c) {
            for (uint32_t i = 0; i < mpChain->getChain(c)->nodeNum; ++i) {
                NodeWork& w = mppNodeWork[c][i];
                shiftRow(w.mMatrix);
                w.mPos = cns::add(w.mPos, o);
                // Current and last position move by the same offset, so the distance between them,
                // and with it the node's apparent motion, is unchanged.
                w.mLastPos = cns::add(w.mLastPos, o);
            }
        }
    }
    if (mpCollision && mpColInfo) {
        for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) {
            ColInfo& r = mpColInfo[k];
            // Target, current and previous positions shift together; moving just one would make
            // the shape seem to sweep across the whole offset.
            r.mTargetPos = cns::add(r.mTargetPos, o);
            r.mCurPos = cns::add(r.mCurPos, o);
            r.mPrevPos = cns::add(r.mPrevPos, o);
        }
    }
    // Restarts the measuring of model movement from the matrix as it stands now.
    mLastModelPos = chainModelPos(mpModel);
}

// Works out, per joint, the turn that takes the animated pose to the simulated one and leaves it
// in mLocalQuat as an intermediate value. blendOutPose reads it from there and replaces it with
// the final rotation, so the two must run in this order.
void uCnsChain::calcRefRotations() {
    if (!mPoseCaptured) return;
    for (uint32_t i = 0; i < mJointNum; ++i) {
        const JxVector4 s = mpInPose[i].mPoseScale;
        JxMatrix44 sm = JxMatrix44::identity();
        sm.m[0][0] = s.x;
        sm.m[1][1] = s.y;
        sm.m[2][2] = s.z;
        // With row vectors the factors apply from left to right: pose scale, reference matrix,
        // then simulated world matrix.
        const JxMatrix44 p = multiply(multiply(sm, mpRefMatrix[i]), mpOutPose[i].mWorld);
        mpOutPose[i].mLocalQuat = cns::quatFromMatrix(p);
    }
    blendOutPose();
}

// Fades the turn in mLocalQuat towards no turn by spherical interpolation, then applies it to the
// animated pose. At mPoseBlend 0 the full turn is used; at 1 the result is the animated pose
// itself.
void uCnsChain::blendOutPose() {
    if (!mPoseCaptured) return;
    const float t = mPoseBlend;
    for (uint32_t i = 0; i < mJointNum; ++i) {
        const JxVector4 q0 = mpOutPose[i].mLocalQuat;
        // The dot product with the identity quaternion is just w. A negative w means the long way
        // round, so the sign is flipped to blend along the shorter arc.
        float k = q0.w, sign = 1.0f;
        if (k < 0.0f) {
            sign = -1.0f;
            k = -k;
        }
        float w0, w1;
        // Near no turn sin(a) goes to 0 and the division would fail, so plain linear weights take
        // over. This also catches a w that rounding pushed above 1, where acos has no result. For
        // a half turn, k = 0 and t = 0.5 give both weights as 0.7071, which is a quarter turn.
        if (k < 0.99999988f) {
            const float a = std::acos(k);
            w0 = std::sin((1.0f - t) * a) / std::sin(a);
            w1 = std::sin(t * a) / std::sin(a);
        } else {
            w0 = 1.0f - t;
            w1 = t;
        }
        const JxVector4 q = {q0.x * w0 * sign, q0.y * w0 * sign, q0.z * w0 * sign, q0.w * w0 * sign + w1};
        mpOutPose[i].mLocalQuat = cns::quatMul(q, mpInPose[i].mLocalQuat);
        const JxMatrix44 r = chainQuatRotation(q);
        JxMatrix44 w = mpInPose[i].mWorld;
        for (int row = 0; row < 4; ++row) {
            // The three values are copied out first because the inner loop overwrites the row
            // while it still needs them.
            const float x = w.m[row][0], y = w.m[row][1], z = w.m[row][2];
            for (int c = 0; c < 3; ++c) w.m[row][c] = x * r.m[0][c] + y * r.m[1][c] + z * r.m[2][c];
        }
        mpOutPose[i].mWorld = w;
    }
}

float uCnsChain::drawRandom() { return float(mRandom.next() & 0xFFFFu) * (1.0f / 65536.0f); }
