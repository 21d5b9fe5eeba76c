// The chain unit: construction, properties, the resource setters with their take checks, the
// frame flow (prepare, restart, move, late move, stabilise), the write-back into the model and
// origin shifts.
#include "engine/model/chain/chain_animator.h"

#include <cmath>
#include <cstring>

#include "engine/collision/system/collider.h"
#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "engine/framework/unit_system.h"
#include "engine/model/constraint/cns_math.h"
#include "engine/model/model_properties.h"
#include "engine/model/model_unit.h"

// Steps chains of nodes that follow a model's joints: a late move captures the animated pose,
// takes the model's displacement as a wind force, simulates the chains and copies the results into
// the joints' world matrices. The two resource setters build the per-chain and per-shape blocks
// the step reads, and prepare takes a resource again once it has changed. move runs first and
// joins the collider search; beginLate, the simulation and endLate then follow in that order, for
// one unit or for several side by side. mForcedInvalid, set by failed allocations and refused
// counts, turns these steps into early returns. mChainsReady holds the simulation back until
// restart has set the chains up.
JX_DEFINE_CLASS(uChain, uJointAnimator, 0);

namespace chainunit {

uChain& unitOf(void* o) {
    return *static_cast<uChain*>(o);
}

// Property writes may store any object: only model units are targets.
bool isModel(const JxObject* o) {
    return o && o->getDTI()->isKindOf(&uModel::DTI);
}

// Any other state makes prepare drop the model, which then counts as a change of model and
// restarts the chains.
bool alive(const cUnit* u) {
    const uint32_t s = u->getState();
    return s == cUnit::kStateBorn || s == cUnit::kStateActive;
}

// The translation is the matrix's fourth row; w is 0, so the difference of two positions is a
// plain direction.
JxVector3 modelPos(const uModel* m) {
    return {m->mWorldMatrix.m[3][0], m->mWorldMatrix.m[3][1], m->mWorldMatrix.m[3][2], 0.0f};
}

// The stamps are compared for inequality, not order, so a stamp that went back or wrapped round
// also counts as a change.
bool changed(const cResource* r, uint32_t stamp, uint32_t now) {
    return now != stamp || chain_resource::stateSaysChanged(r);
}

}  // namespace chainunit

uChain::uChain() {
    sUnit::addLateBatch(&uChain::DTI, &uChain::moveLateBatch);
    mChainJob.setBehavior(1);
    mBounds.mAABB.min = {0, 0, 0, 0};
    mBounds.mAABB.max = {0, 0, 0, 0};
}

// Setting null through the setters gives back the references and the blocks built from them.
// mpColliderNode may point at the node deleted here and owns nothing, so it is only cleared.
uChain::~uChain() {
    setChainResource(nullptr);
    setCollisionResource(nullptr);
    delete mpOwnColliderNode;
    mpOwnColliderNode = nullptr;
    mpColliderNode = nullptr;
    mColliderPresent = 0;
    mScrResult.release();
}

void uChain::registerProperties(JxPropertyList* list) {
    uJointAnimator::registerProperties(list);
    cns::addGroup(list, "Chain(basic)");
    list->addVariable(this, "mForcedInvalid", kJxPropBool, &mForcedInvalid, 0x1);
    // Written straight into the pointer, with no setter: prepare notices the new model by
    // comparing it with mpPrevTargetModel and restarts the chains then.
    list->addVariable(this, "mpTargetModel", kJxPropClassRef, &mpTargetModel, 0x10);
    list->addVariable(this, "mCP.mGravity", kJxPropF32, &mCP.mGravity, 0);
    list->addVariable(this, "mCP.mSpeedDump", kJxPropF32, &mCP.mSpeedDump, 0);
    JxProperty r;
    // Goes through the setter, because a new resource needs its reference taken and the node
    // blocks rebuilt; a bare pointer write would leave the old chains in place.
    r.initCustomAccessor(
        this, "mpChain", "resource", jxPropertyFn(+[](void* o) -> cResource* {
            return chainunit::unitOf(o).getChainResource();
        }),
        jxPropertyFn(+[](void* o, cResource* v) { chainunit::unitOf(o).setChainResource(v); }),
        0x80, nullptr, nullptr);
    list->addProperty(r);
    list->addVariable(this, "mCP.mChainInfoNum", kJxPropU32, &mCP.mChainInfoNum, 0x1);
    model_props::addEvent(
        list, this, "Restart", +[](void* o, uintptr_t) { chainunit::unitOf(o).restart(); }, 0xA);
    JxProperty e;
    e.initVariable(this, kJxPropEvent32, "Stabilize", nullptr, 0xA, kStabilizeSteps);
    e.mGetter =
        jxPropertyFn(+[](void* o, uintptr_t a) { chainunit::unitOf(o).stabilize(uint32_t(a)); });
    list->addProperty(e);
    e.initVariable(this, kJxPropEvent32, "StabilizeForDemo", nullptr, 0xA, kStabilizeDemoSteps);
    // Unlike the event before it, this one does not step from here: the count is left pending, and
    // beginLate runs a pending count ahead of the frame's own step.
    e.mGetter = jxPropertyFn(
        +[](void* o, uintptr_t a) { chainunit::unitOf(o).setPendingStabilize(uint32_t(a)); });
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
        // Bool properties are read and written as bytes: the accessors take and give uint8_t.
        this, "mColliderCollision", kJxPropBool,
        +[](void* o) -> uint8_t { return chainunit::unitOf(o).getColliderCollision() ? 1 : 0; },
        +[](void* o, uint8_t v) { chainunit::unitOf(o).setColliderCollision(v != 0); }, 0x80);
    // move() sets this pointer again from mpOwnColliderNode on a valid unit, so a written value
    // lasts until the next move at most.
    list->addVariable(this, "mpColliderNode", kJxPropClassRef, &mpColliderNode, 0x10);
    list->addVariable(this, "mColliderFilter", kJxPropU32, &mColliderFilter, 0);
    list->addVariable(this, "mColliderType", kJxPropU32, &mColliderType, 0);
    list->addVariable(this, "mpColModel", kJxPropClassRef, &mpColModel, 0x10);
    JxProperty c;
    c.initCustomAccessor(
        this, "mpCollision", "resource", jxPropertyFn(+[](void* o) -> cResource* {
            return chainunit::unitOf(o).getCollisionResource();
        }),
        jxPropertyFn(+[](void* o, cResource* v) { chainunit::unitOf(o).setCollisionResource(v); }),
        0x80, nullptr, nullptr);
    list->addProperty(c);
    list->addVariable(this, "mCP.mColInfoNum", kJxPropU32, &mCP.mColInfoNum, 0x1);
    list->addVariable(this, "mChainJob", kJxPropClass, &mChainJob, 0);
    cns::addGroupEnd(list);
}

// [SECTION] Resources

void uChain::releaseChains() {
    // Two allocators are in play: the blocks of each chain come from jxGlobalAlloc, the pointer
    // tables from jxAllocateFor with this class, and each goes back to its own. The loops need the
    // old mChainCount, so it is zeroed last. A chain that takeChain skipped has null slots.
    if (mppNodes) {
        for (uint32_t c = 0; c < mChainCount; ++c)
            if (mppNodes[c]) jxGlobalFree(mppNodes[c]);
        jxFreeFor(DTI, mppNodes);
    }
    if (mppHeaders) {
        for (uint32_t c = 0; c < mChainCount; ++c)
            if (mppHeaders[c]) jxGlobalFree(mppHeaders[c]);
        jxFreeFor(DTI, mppHeaders);
    }
    if (mpChainOk) jxFreeFor(DTI, mpChainOk);
    mppNodes = nullptr;
    mppHeaders = nullptr;
    mpChainOk = nullptr;
    mChainCount = 0;
    mCP.mChainInfoNum = 0;
    mChainsReady = false;
}

// The take checks of one chain and its blocks: the header and parameter copy in the passes'
// layout, the zeroed node states. False when the chain must be skipped.
bool uChain::takeChain(uint32_t c) {
    const ChainInfoRecord* info = mpChain->getChain(c);
    const ChainNodeInfoRecord* nodes = mpChain->getNodes(c);
    // A chain without nodes is accepted even when its node array is null.
    if (!info || (info->nodeNum && !nodes)) return false;
    const uint32_t n = info->nodeNum;
    // Checked for all nodes before anything is allocated, since linkNum bounds the copy into
    // mLinkJointNo below; one bad node rejects the whole chain.
    for (uint32_t i = 0; i < n; ++i)
        if (nodes[i].linkNum > kMaxLinks) return false;
    // One block holds the header and, right behind it, the n parameter records, which are found
    // through mParamOffset. With 3 nodes that is sizeof(ChainHeader) plus 3 records.
    const size_t headerBytes = sizeof(ChainHeader) + sizeof(ChainNodeParam) * n;
    auto* header = static_cast<ChainHeader*>(jxGlobalAlloc(headerBytes));
    // At least one state is allocated, so an empty chain still has a non-null block.
    auto* states =
        static_cast<ChainNodeState*>(jxGlobalAlloc(sizeof(ChainNodeState) * (n ? n : 1)));
    if (!header || !states) {
        if (header) jxGlobalFree(header);
        if (states) jxGlobalFree(states);
        // Running out of memory invalidates the whole unit, while the bad records refused above
        // cost only their own chain.
        mForcedInvalid = 1;
        return false;
    }
    std::memset(static_cast<void*>(header), 0, headerBytes);
    std::memset(static_cast<void*>(states), 0, sizeof(ChainNodeState) * (n ? n : 1));
    header->mNodeNum = uint8_t(n);
    header->mForceMode = info->forceModel;
    header->mParamOffset = sizeof(ChainHeader);
    header->mGravityScale = info->gravityScale;
    header->mTimeScale = info->timeScale;
    header->mAirScale = info->dampingScale;
    auto* params =
        reinterpret_cast<ChainNodeParam*>(reinterpret_cast<uint8_t*>(header) + sizeof(ChainHeader));
    for (uint32_t i = 0; i < n; ++i) {
        const ChainNodeInfoRecord& s = nodes[i];
        ChainNodeParam& p = params[i];
        p.mFlags = s.flags;
        p.mJointNo = s.jointNo;
        p.mLinkNum = s.linkNum;
        for (uint32_t j = 0; j < s.linkNum; ++j) p.mLinkJointNo[j] = s.linkJointNo[j];
        for (int k = 0; k < 3; ++k) {
            p.mLimitMin[k] = s.angleMin[k];
            p.mLimitMax[k] = s.angleMax[k];
        }
        p.mSpring = s.spring;
        p.mLinkDamping = s.linkDamping;
        p.mMass = s.mass;
        p.mLimitEnable = s.angleLimit;
        p.mColShape = s.shape;
        p.mColRadius = s.radius;
        p.mSpeedDamping = s.damping;
        p.mFriction = s.friction;
        p.mPoseSoftness = s.follow;
        p.mBend = s.bend;
        // The zeroed block holds no usable rotation, so each node starts from the identity matrix
        // and the unit quaternion.
        states[i].mWorld = JxMatrix44::identity();
        states[i].mQuat = {0, 0, 0, 1};
    }
    // Stored only once both blocks are filled; the false returns above leave this chain's slots
    // null.
    mppHeaders[c] = header;
    mppNodes[c] = states;
    return true;
}

void uChain::setChainResource(cResource* resource) {
    rChainSetting* r = chain_resource::asChainSetting(resource);
    // The new reference first: taking the same resource again never frees it.
    const bool counted = r ? r->addRef() : false;
    // The old chains go before the reference to their resource. That reference is released only if
    // addRef reported it as counted when it was taken.
    if (mpChain) {
        releaseChains();
        if (mChainCounted) mpChain->release();
    }
    mpChain = r;
    mChainCounted = counted;
    if (!r) return;
    // A chain count above the limit is treated as no chains at all, not cut down to the limit.
    const uint32_t n = r->getChainNum() <= rChainSetting::kMaxChains ? r->getChainNum() : 0;
    mChainCount = n;
    mCP.mChainInfoNum = n;
    // With no chains the tables still get one slot each, so a null table means only that an
    // allocation failed.
    const uint32_t slots = n ? n : 1;
    mppNodes = static_cast<ChainNodeState**>(jxAllocateFor(DTI, sizeof(void*) * slots));
    mppHeaders = static_cast<ChainHeader**>(jxAllocateFor(DTI, sizeof(void*) * slots));
    mpChainOk = static_cast<uint8_t*>(jxAllocateFor(DTI, slots));
    if (!mppNodes || !mppHeaders || !mpChainOk) {
        mForcedInvalid = 1;
        return;
    }
    std::memset(mppNodes, 0, sizeof(void*) * slots);
    std::memset(mppHeaders, 0, sizeof(void*) * slots);
    std::memset(mpChainOk, 0, slots);
    for (uint32_t c = 0; c < n; ++c) {
        // A skipped chain gets a 0 here and the loop goes on; an invalid unit ends the take before
        // the stamp is recorded and before restart.
        mpChainOk[c] = takeChain(c) ? 1 : 0;
        if (mForcedInvalid) return;
    }
    // Recording the stamp and clearing the changed bits together keeps prepare from taking the
    // same change again on its next call.
    mChainStamp = r->getStamp();
    if (chain_resource::stateSaysChanged(r)) r->clearStateBits(0x22u);
    restart();
}

void uChain::releaseCollisionShapes() {
    if (mpColShapes) {
        // The shapes are deleted from last to first by the count in mCP, so that count must still
        // be the old one; it is zeroed at the end.
        for (uint32_t k = mCP.mColInfoNum; k-- > 0;)
            delete static_cast<JxGeometry*>(const_cast<void*>(mpColShapes[k].mpShape));
        // The array starts 16 bytes into its allocation, so the pointer is moved back before the
        // block is freed.
        jxGlobalFree(reinterpret_cast<uint8_t*>(mpColShapes) - 16);
        mpColShapes = nullptr;
    }
    mCP.mColInfoNum = 0;
}

void uChain::setCollisionResource(cResource* resource) {
    rChainShape* r = chain_resource::asChainShape(resource);
    // As in setChainResource, the new reference comes before the old one is given up, so prepare
    // can pass the current resource to have its shapes rebuilt. This setter calls no restart
    // itself, so the nodes keep their motion.
    const bool counted = r ? r->addRef() : false;
    if (mpCollision) {
        if (mColCounted) mpCollision->release();
        releaseCollisionShapes();
    }
    mpCollision = r;
    mColCounted = counted;
    if (!r) return;
    // Recorded ahead of the checks, so that a resource without shapes, which returns early below,
    // is not taken again on each prepare.
    mColStamp = r->getStamp();
    if (chain_resource::stateSaysChanged(r)) r->clearStateBits(0x22u);
    const uint32_t count = r->getShapeNum();
    // The record block's size would overflow a 32-bit size word: refused.
    if (count >= kShapeCountLimit || (count && !r->getShapes())) {
        mForcedInvalid = 1;
        return;
    }
    if (count == 0) {
        mStaticColEnable = 0;
        return;
    }
    // The first 16 bytes carry the count and the records follow. For 3 shapes the block is 16 + 3
    // * sizeof(ChainCollider) bytes and mpColShapes points at byte 16.
    auto* block = static_cast<uint8_t*>(jxGlobalAlloc(16 + size_t(count) * sizeof(ChainCollider)));
    if (!block) {
        mForcedInvalid = 1;
        return;
    }
    // Zeroed first, so a record that gets no shape holds a null mpShape, which can be deleted
    // without effect.
    std::memset(block, 0, 16 + size_t(count) * sizeof(ChainCollider));
    std::memcpy(block, &count, sizeof(count));
    mpColShapes = reinterpret_cast<ChainCollider*>(block + 16);
    mCP.mColInfoNum = count;
    buildCollisionShapes();
}

// [SECTION] Frame flow

void uChain::dropForeignModels() {
    // Must run before any member of the two models is read, as a property write can have stored an
    // object of another class. The pointers are only cleared, because the unit does not own the
    // models.
    if (mpTargetModel && !chainunit::isModel(mpTargetModel)) mpTargetModel = nullptr;
    if (mpColModel && !chainunit::isModel(mpColModel)) mpColModel = nullptr;
}

// Brings the unit up to date with changed resources and models and answers whether it can be
// stepped this frame. The order matters: resources are retaken first, then dead models are
// dropped, then the models are compared with those of the last call.
bool uChain::prepare() {
    if (mForcedInvalid) return false;
    dropForeignModels();
    if (mpChain && chainunit::changed(mpChain, mChainStamp, mpChain->getStamp()))
        setChainResource(mpChain);
    if (mpCollision && chainunit::changed(mpCollision, mColStamp, mpCollision->getStamp()))
        setCollisionResource(mpCollision);
    // Asked again because the setters above can invalidate the unit.
    if (mForcedInvalid) return false;
    // Dropped before the comparison below, so a target that died differs from mpPrevTargetModel;
    // the restart then finds no model and clears mChainsReady.
    if (mpTargetModel && (!chainunit::isModel(mpTargetModel) || !chainunit::alive(mpTargetModel)))
        mpTargetModel = nullptr;
    if (mpTargetModel != mpPrevTargetModel) {
        restart();
        mpPrevTargetModel = mpTargetModel;
    }
    if (!mpCollision) mStaticColEnable = 0;
    if (mpColModel && (!chainunit::isModel(mpColModel) || !chainunit::alive(mpColModel)))
        mpColModel = nullptr;
    // A new collision model restarts the chains too, although they hang from the target model.
    if (mpColModel != mpPrevColModel) {
        restart();
        mpPrevColModel = mpColModel;
    }
    // Bit 0 of mModelStatus is the same condition restart needs to set the chains up; without it
    // the frame is skipped and both models stay remembered.
    return !mForcedInvalid && mpTargetModel && mpChain && (mpTargetModel->mModelStatus & 1u);
}

void uChain::restart() {
    if (mForcedInvalid) return;
    dropForeignModels();
    if (!mpTargetModel || !(mpTargetModel->mModelStatus & 1u)) {
        // Nothing to set the chains up on: the step must wait for a set-up.
        mChainsReady = false;
        return;
    }
    // Binding to the target comes first, as it can invalidate the unit, and nothing after it may
    // run in that case.
    setTargetModel(mpTargetModel);
    if (mForcedInvalid) return;
    initChains();
    // The capture can raise the rebound flag itself. It is read and dropped right after, or the
    // next beginFrame would find it and restart the chains a second time.
    capturePose();
    (void)takeRebound();
    // With no wind and the previous position equal to the current one, a restarted chain does not
    // feel the model's jump to its new place as motion.
    mCP.mWindForce = {0, 0, 0, 0};
    mCP.mModelRot = chainmath::matrixFromQuat(mpTargetModel->mQuat);
    mCP.mPrevModelPos = chainunit::modelPos(mpTargetModel);
    if (mpColModel && (mpColModel->mModelStatus & 1u) && mpColShapes) buildCollisionShapes();
}

void uChain::move() {
    if (mForcedInvalid) return;
    // Shows the unit's own node only while a collider is present, and is null otherwise.
    mpColliderNode = mColliderPresent ? mpOwnColliderNode : nullptr;
    // Done ahead of the early returns, so the box is refreshed for units that join no collider
    // search too.
    updateBounds();
    if (!mColliderPresent || !mpOwnColliderNode) return;
    // The hit list is not emptied here: it holds what the collider search reported since the
    // last late move, which the search may have run after (at the end of the frame before) or
    // will run before (between this move and the late move); the late move empties it.
    sCollision* system = sCollision::getInstance();
    // Without a collision system there is no collider search to join.
    if (!system || !system->mpCollider) return;
    // Node and callback are registered under the same type, with this unit as the receiver, so the
    // search reports its hits to onColliderHit.
    system->mpCollider->addNode(mpOwnColliderNode, mColliderType);
    system->mpCollider->addNodeCallback(mpOwnColliderNode, mColliderType, this,
                                        &uChain::onColliderHit, 0, 0);
}

// Capture, the set-up when it is owed, the model's displacement and rotation.
void uChain::beginFrame() {
    capturePose();
    // The target's skeleton changed size: the capture bound it again; the chains follow.
    if (takeRebound() || !mChainsReady) restart();
    // Reads the target without a test: callers must have had true from prepare first.
    const JxVector3 p = chainunit::modelPos(mpTargetModel);
    // The displacement since the last recorded position: a model that went from x = 10 to x = 12
    // gives a wind of 2 along x. Just after a restart the two positions are equal and the wind is
    // zero.
    mCP.mWindForce = {p.x - mCP.mPrevModelPos.x, p.y - mCP.mPrevModelPos.y,
                      p.z - mCP.mPrevModelPos.z, 0.0f};
    mCP.mModelRot = chainmath::matrixFromQuat(mpTargetModel->mQuat);
}

// The code from beginLate decides the rest: 0 ends the unit's frame at once, 1 skips the
// simulation but still closes the frame, 2 does both.
void uChain::moveLate() {
    const uint32_t due = beginLate();
    if (due == 0) return;
    if (due == 2) simulateAll();
    endLate(due == 2);
}

uint32_t uChain::beginLate() {
    if (mForcedInvalid || !prepare()) {
        // Not stepped this frame: the reported hits are dropped all the same (a late move uses
        // one search's hits at most).
        mHitNum = 0;
        return 0;
    }
    beginFrame();
    if (mCP.mPendingStabilize != 0) {
        // stabilize prepares the unit and begins the frame again by itself; the pending count is
        // cleared afterwards, so it runs once.
        const uint32_t n = mCP.mPendingStabilize;
        stabilize(n);
        mCP.mPendingStabilize = 0;
    }
    // Frame time counts up to 2 at most: a delta of 5 with a time scale of 0.5 gives a step of 1.
    // It is worked out after the pending stabilise, which leaves mStepTime at 1.
    const float dt = mDeltaTime < 2.0f ? mDeltaTime : 2.0f;
    mCP.mStepTime = mCP.mTimeScale * dt;
    if (mChainsReady && isCaptured()) {
        // The shapes get their targets for this frame before any chain is stepped against them;
        // endLate snaps them once the step is over.
        updateCollisionShapeTargets();
        return 2;
    }
    return 1;
}

void uChain::endLate(bool simulated) {
    if (simulated) {
        applyJoints();
        snapCollisionShapes();
        // The box round the nodes as this step left them, for a collider search that runs
        // after the late move (the next move takes it again from the same nodes).
        takeBounds();
    }
    // This frame's hits are used: the next ones come from the next search.
    mHitNum = 0;
    // Recorded without a simulation as well, so that the next wind covers one frame and not the
    // whole time the chains stood still.
    mCP.mPrevModelPos = chainunit::modelPos(mpTargetModel);
}

// Gives each unit what moveLate would, with the chains of up to eight units stepped together.
// Units passed in must not share a model: every beginLate of a group captures its pose before the
// first endLate writes joints. moveLateBatch sees to that.
void uChain::moveLateUnits(uChain* const* units, uint32_t count) {
    uint32_t k = 0;
    while (k < count) {
        // Up to eight units of this very class (a subclass may step otherwise: it runs alone).
        uChain* side[kChainSideBySideMax];
        uint32_t m = 0;
        while (k < count && m < kChainSideBySideMax) {
            uChain* u = units[k++];
            // A subclass unit met while the group is still filling runs ahead of units collected
            // before it, which changes nothing for them as no model is shared.
            if (u->getDTI() != &uChain::DTI) {
                u->moveLate();
                continue;
            }
            side[m++] = u;
        }
        uint32_t due[kChainSideBySideMax] = {};
        uint32_t chains = 0;
        for (uint32_t l = 0; l < m; ++l) {
            due[l] = side[l]->beginLate();
            // The chain loop runs to the largest count in the group: units with 2 and 5 chains
            // give 5 rounds, and the first sits out the last three.
            if (due[l] == 2 && side[l]->mChainCount > chains) chains = side[l]->mChainCount;
        }
        // Chain c of every unit in turn (each unit's chains keep their order).
        for (uint32_t c = 0; c < chains; ++c) {
            ChainRun runs[kChainSideBySideMax];
            uChain* owner[kChainSideBySideMax];
            ChainRun* run[kChainSideBySideMax];
            uint32_t live = 0, steps = 0;
            for (uint32_t l = 0; l < m; ++l) {
                // The tests stand in this order so that beginRun is called only for a unit that
                // steps this frame and has a chain c. Survivors are packed: if only units 0 and 2
                // run, owner[1] is side[2] and run[1] is &runs[2].
                if (due[l] != 2 || c >= side[l]->mChainCount || !side[l]->beginRun(c, runs[l])) continue;
                owner[live] = side[l];
                run[live] = &runs[l];
                steps = runs[l].mSteps > steps ? runs[l].mSteps : steps;
                ++live;
            }
            // Each run's own order: its sub-steps in turn, each of its node count's iterations.
            bool laned[kChainSideBySideMax] = {};
            for (uint32_t sub = 0; sub < steps; ++sub) {
                uint32_t nodes = 0;
                for (uint32_t j = 0; j < live; ++j) {
                    // Runs may have different numbers of sub-steps; one that has finished its own
                    // sits out while the others go on.
                    if (sub >= run[j]->mSteps) continue;
                    owner[j]->beginSubStep(*run[j]);
                    nodes = run[j]->mNodes > nodes ? run[j]->mNodes : nodes;
                }
                // Four runs alike without collision passes: all their sub-steps' iterations (a
                // sub-step's start moves and places nothing they read) in SIMD lanes.
                bool alike[2] = {false, false};
                // The groups are formed in the first sub-step only, from four full runs each: with
                // 6 live runs, 0 to 3 can go into lanes and 4 and 5 take the general loop. An
                // entry left unfilled by an early mismatch is not used, since its group is then
                // not alike.
                const ChainStepBlocks* eight[kChainSideBySideMax];
                float eh[kChainSideBySideMax];
                for (uint32_t g = 0; sub == 0 && g + 4 <= live; g += 4) {
                    bool same = true;
                    for (uint32_t l = 0; l < 4 && same; ++l) {
                        const ChainRun& r = *run[g + l];
                        const uChain& o = *owner[g + l];
                        same = r.mSteps == run[g]->mSteps && r.mNodes == run[g]->mNodes && !o.mColliderPresent &&
                               !o.mStaticColEnable && !o.mScrCollision;
                        eight[g + l] = &r.mRunBlocks;
                        eh[g + l] = r.mIterationTime;
                    }
                    alike[g / 4] = same;
                }
                // Both groups being alike means eight live runs, so run[4] exists by the time it
                // is read.
                if (alike[0] && alike[1] && run[4]->mSteps == run[0]->mSteps && run[4]->mNodes == run[0]->mNodes) {
                    // Both fours in step.
                    const uint32_t done = chainSubStepSideBySideEight(eight, eh, run[0]->mNodes * run[0]->mSteps,
                                                                      ChainLimitRule::kLength);
                    // Bit 0 of the result stands for runs 0 to 3 and bit 1 for runs 4 to 7. With a
                    // result of 2 only the upper four are finished, and the lower four go through
                    // the loop below.
                    for (uint32_t l = 0; l < 8; ++l) laned[l] = (done >> (l / 4)) & 1u;
                } else {
                    // The iteration count covers all sub-steps at once: 5 nodes and 3 sub-steps
                    // make 15. A group whose call returns false stays unmarked and is stepped by
                    // the general loop.
                    for (uint32_t g = 0; g < 2; ++g)
                        if (alike[g] && chainSubStepSideBySide(eight + 4 * g, eh + 4 * g,
                                                               run[4 * g]->mNodes * run[4 * g]->mSteps,
                                                               ChainLimitRule::kLength))
                            for (uint32_t l = 0; l < 4; ++l) laned[4 * g + l] = true;
                }
                // As many iterations as the longest run has nodes. In each one a run goes through
                // forces and collisions, then angle limits, then integration; the middle stage is
                // shared, so the first must be complete for all active runs.
                for (uint32_t it = 0; it < nodes; ++it) {
                    const ChainStepBlocks* blocks[kChainSideBySideMax];
                    float h[kChainSideBySideMax];
                    uint32_t active = 0;
                    for (uint32_t j = 0; j < live; ++j) {
                        // A laned run already has its iterations for every sub-step, so it is left
                        // out in the later ones as well.
                        if (laned[j] || sub >= run[j]->mSteps || it >= run[j]->mNodes) continue;
                        owner[j]->iterateForcesAndCollisions(*run[j]);
                        blocks[active] = &run[j]->mRunBlocks;
                        h[active] = run[j]->mIterationTime;
                        ++active;
                    }
                    chainLimitAnglesSideBySide(blocks, active, ChainLimitRule::kLength);
                    for (uint32_t q = 0; q < active; ++q) chainIntegrate(*blocks[q], h[q]);
                }
            }
            // endRun of each run, the write-backs interleaved node by node.
            const ChainStepBlocks* ends[kChainSideBySideMax];
            // Damping comes before the write-back for every run, as the shared write-back takes
            // all of them in one call.
            for (uint32_t j = 0; j < live; ++j) {
                owner[j]->dampRun(*run[j]);
                ends[j] = &run[j]->mBlocks;
            }
            chainWriteBackSideBySide(ends, live);
            for (uint32_t j = 0; j < live; ++j) ++owner[j]->mStepsRun;
        }
        // Units that began the frame without simulating are closed here too; only those with 0 are
        // left out, beginLate having already dropped their hits.
        for (uint32_t l = 0; l < m; ++l)
            if (due[l] != 0) side[l]->endLate(due[l] == 2);
    }
}

void uChain::moveLateBatch(cUnit* const* units, uint32_t count) {
    // A unit writes its target model's joints and reads its target's and its collision
    // model's: units that share a model must keep their order, so a run ends before one.
    uChain* run[sUnit::kLateBatchLanes];
    uint32_t n = 0;
    auto shares = [](const uChain* a, const uChain* b) {
        const uModel* am[2] = {a->mpTargetModel, a->mpColModel};
        const uModel* bm[2] = {b->mpTargetModel, b->mpColModel};
        // Any pairing counts, target against collision model included; null pointers do not count
        // as shared.
        for (const uModel* x : am)
            for (const uModel* y : bm)
                if (x && x == y) return true;
        return false;
    };
    for (uint32_t k = 0; k < count; ++k) {
        auto* u = static_cast<uChain*>(units[k]);
        // A full run ends as well. With targets A, B, A the third unit clashes with the first, so
        // the first two are stepped together and the third starts a new run.
        bool clash = n == sUnit::kLateBatchLanes;
        for (uint32_t j = 0; j < n && !clash; ++j) clash = shares(run[j], u);
        if (clash) {
            moveLateUnits(run, n);
            n = 0;
        }
        run[n++] = u;
    }
    if (n == 1) {
        run[0]->moveLate();
    } else if (n > 1) {
        moveLateUnits(run, n);
    }
}

// Runs its steps against one captured pose: the joints are written once, after the loop. The
// reported hits are not cleared here, so they stay for the late move.
void uChain::stabilize(uint32_t count) {
    if (mForcedInvalid || !prepare()) return;
    beginFrame();
    if (!mChainsReady || !isCaptured()) return;
    for (uint32_t k = 0; k < count; ++k) {
        // Each settling step lasts 1, whatever the frame time and mTimeScale are.
        mCP.mStepTime = 1.0f;
        updateCollisionShapeTargets();
        simulateAll();
        snapCollisionShapes();
    }
    applyJoints();
    takeBounds();
    mCP.mPrevModelPos = chainunit::modelPos(mpTargetModel);
}

void uChain::simulateAll() {
    for (uint32_t c = 0; c < mChainCount; ++c) simulateChain(c);
}

void uChain::applyJoints() {
    if (!isCaptured() || !mpTargetModel || !mpJointMap || !mChainsReady) return;
    // The captured joints and the model's joints can differ in number; the smaller count bounds
    // the writes, so 40 captured against 32 in the model gives 32.
    const uint32_t joints =
        mJointCount < mpTargetModel->getJointNum() ? mJointCount : mpTargetModel->getJointNum();
    for (uint32_t c = 0; c < mChainCount; ++c) {
        if (!isChainActive(c)) continue;
        const ChainNodeState* s = mppNodes[c];
        for (uint32_t i = 0; i < mppHeaders[c]->mNodeNum; ++i) {
            const uint32_t idx = mpJointMap[s[i].mJointNo & 0xff];
            // A joint the model lacks is never written (its chain was not set up either).
            if (idx >= joints) continue;
            // Replaces the whole world matrix, but only for joints that an active chain's nodes
            // name; the others keep their animated pose.
            mpTargetModel->getJoint(idx).mWorldMat = mpResult[idx].mMatrix;
        }
    }
}

void uChain::shiftOrigin(const JxVector3& offset, uint32_t word) {
    dropForeignModels();
    uJointAnimator::shiftOrigin(offset, word);
    if (mpTargetModel) mCP.mPrevModelPos = chainunit::modelPos(mpTargetModel);
    auto shiftV = [&](JxVector3& v) {
        v.x += offset.x;
        v.y += offset.y;
        v.z += offset.z;
    };
    if (mpChain && mppNodes) {
        for (uint32_t c = 0; c < mChainCount; ++c) {
            if (!mppNodes[c]) continue;
            // Current and previous positions move by the same offset, so the motion between them
            // is kept: 10 and 9 shifted by -100 become -90 and -91, still 1 apart. Rotations are
            // left alone.
            for (uint32_t i = 0; i < mppHeaders[c]->mNodeNum; ++i) {
                ChainNodeState& s = mppNodes[c][i];
                s.mWorld.m[3][0] += offset.x;
                s.mWorld.m[3][1] += offset.y;
                s.mWorld.m[3][2] += offset.z;
                shiftV(s.mPos);
                shiftV(s.mPrevPos);
            }
        }
    }
    if (mpCollision && mpColShapes) {
        for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) {
            // All three positions move together; leaving one behind would look like a leap of the
            // whole offset to the next step.
            shiftV(mpColShapes[k].mTargetPos);
            shiftV(mpColShapes[k].mPos);
            shiftV(mpColShapes[k].mPrevPos);
        }
    }
}

// Gathers pointers into the unit's own data and copies nothing, so a change to mCP shows through
// them. They go stale once the chains are released or the joint arrays are replaced. Without
// tables the header and state pointers are null.
ChainStepBlocks uChain::blocks(uint32_t chain) const {
    ChainStepBlocks b;
    b.mpSettings = &mCP;
    b.mpHeader = mppHeaders ? mppHeaders[chain] : nullptr;
    b.mpStates = mppNodes ? mppNodes[chain] : nullptr;
    b.mpJointMap = mpJointMap;
    b.mpAnimated = mpAnimated;
    b.mpResult = mpResult;
    return b;
}
