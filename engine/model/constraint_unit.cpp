/*
 * Links constraint units into per-joint chains and runs them in ascending priority to adjust a
 * joint's matrix. A joint holds only the entry of its first unit; that entry walks the chain
 * through the units' own prev and next pointers. Binding a model leads through the unit's update
 * to an attach, which appends the unit, sorts the chain and asks the model to rebuild its joint
 * order. Each step, move eases the blend weight toward its target, and the pose unit's calc scales
 * its angles by that weight. Removal, kill and destruction all end in the same detach, which can
 * be repeated without effect.
 */
#include "engine/model/constraint_unit.h"

#include <cmath>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/framework/main_system.h"
#include "engine/model/constraint_epoch.h"
#include "engine/model/model_properties.h"

JX_DEFINE_ABSTRACT_CLASS(rConstraint, cResource, 0);
JX_DEFINE_ABSTRACT_CLASS(uConstraint, cUnit, 1);
JX_DEFINE_CLASS(uConstraint::cConstraint, uModel::Constraint, 0);
JX_DEFINE_CLASS(uPoseConstraint, uConstraint, 0);

namespace {

bool cnsModelAlive(const uModel* model) {
    const uint32_t s = model->getState();
    return s == cUnit::kStateBorn || s == cUnit::kStateActive;
}

uConstraint& cnsOf(void* o) { return *static_cast<uConstraint*>(o); }

}  // namespace

// rConstraint

void rConstraint::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addVariable(this, "mPri", kJxPropU32, &mPri, 0);
    list->addVariable(this, "mID", kJxPropU32, &mID, 0);
}

// Counterpart of applyResource: captures the priority and ID a unit holds now. A null unit leaves
// the resource's values as they were.
void rConstraint::takeFromConstraint(uConstraint* unit) {
    if (!unit) return;
    mPri = unit->getPriority();
    mID = unit->mID;
}

// The chain entry

void uConstraint::cConstraint::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mpParent", kJxPropClassRef, &mpOwner, 0x2);
}

// Runs this entry's unit and those after it, so one call on the head covers the whole chain.
// Calling it again on entries reached through getNext would run the later units more than once.
void uConstraint::cConstraint::calc(uModel::Joint* joint, uModel* model) {
    for (uConstraint* u = mpOwner; u; u = u->mpNextCns) u->calc(joint, model);
}

// Answers for this one unit, unlike calc; a caller that wants the whole chain's dependencies has
// to step through getNext.
uint32_t uConstraint::cConstraint::getDependencyJointNum() {
    return mpOwner ? mpOwner->getDependencyJointNum() : 0;
}

uModel::Joint* uConstraint::cConstraint::getDependencyJoint(uint32_t i) {
    return mpOwner ? mpOwner->getDependencyJoint(i) : nullptr;
}

JxObject* uConstraint::cConstraint::getOwner() { return mpOwner; }

// The null test on the next unit must come before taking the address of its embedded entry, or the
// end of the chain would not come back as null.
uModel::Constraint* uConstraint::cConstraint::getNext() {
    return mpOwner && mpOwner->mpNextCns ? &mpOwner->mpNextCns->mEntry : nullptr;
}

uModel::Constraint* uConstraint::cConstraint::getPrev() {
    return mpOwner && mpOwner->mpPrevCns ? &mpOwner->mpPrevCns->mEntry : nullptr;
}

// uConstraint

uConstraint::uConstraint() { initDefaults(); }

// Goes straight to detachJoint because the derived part is already destroyed here and a derived
// remove can no longer be reached. After a kill that has already detached, this does nothing.
uConstraint::~uConstraint() {
    // A unit deleted without going through kill would leave its joint pointing at a freed
    // entry: leave the chain first.
    detachJoint();
}

void uConstraint::initDefaults() {
    mpPrevCns = nullptr;
    mpNextCns = nullptr;
    mpParentJnt = nullptr;
    mBlendWeight = 1.0f;
    mID = 0;
    // -1 marks a unit that is in no chain; linked units count up from 0 at the head.
    mChainPosition = -1;
    mPriority = 1000;
    mpModel = nullptr;
    mBlendSpeed = 0.02f;
    // Target and current weight start equal, so a new unit acts at full strength with no fade in.
    mBlend = 1.0f;
    mBlendImmediately = false;
    mEnable = true;
}

void uConstraint::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addMarker("Constraint Info", kJxPropGroup, 0x6);
    // Goes through setPriority instead of exposing the field, so that an edit also re-sorts the
    // chain the unit is in.
    list->addAccessor(
        this, "Pri", kJxPropU32, +[](void* o) -> uint32_t { return cnsOf(o).mPriority; },
        +[](void* o, uint32_t v) { cnsOf(o).setPriority(v); }, 0);
    list->addVariable(this, "mID", kJxPropU32, &mID, 0);
    list->addVariable(this, "mpPrevCns", kJxPropClassRef, &mpPrevCns, 0x13);
    list->addVariable(this, "mpNextCns", kJxPropClassRef, &mpNextCns, 0x13);
    list->addVariable(this, "mpParentJnt", kJxPropClassRef, &mpParentJnt, 0x13);
    model_props::addEvent(list, this, "update", +[](void* o, uintptr_t) { cnsOf(o).update(); }, 0xa);
    model_props::addEvent(list, this, "remove", +[](void* o, uintptr_t) { cnsOf(o).remove(); }, 0xa);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addVariable(this, "mEnable", kJxPropBool, &mEnable, 0);
    list->addMarker("Blend", kJxPropGroup, 0x2);
    list->addVariable(this, "mBlend", kJxPropF32, &mBlend, 0);
    list->addVariable(this, "mBlendSpeed", kJxPropF32, &mBlendSpeed, 0);
    list->addVariable(this, "mBlendWeight", kJxPropF32, &mBlendWeight, 0x1);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addAccessor(
        this, "mpModel", kJxPropClassRef, +[](void* o) -> JxObject* { return cnsOf(o).getModel(); },
        +[](void* o, JxObject* v) {
            // The class is checked before the cast. An object of another class counts as null,
            // which unbinds the current model.
            uModel* m = v && v->getDTI()->isKindOf(&uModel::DTI) ? static_cast<uModel*>(v) : nullptr;
            cnsOf(o).bindModel(m);
        },
        0x10);
}

void uConstraint::start() { mDrawMode = 1; }

void uConstraint::move() {
    // A model that is neither born nor active is let go here, with the unit taken off its joint
    // first. The blend below still runs this step, on the main system's delta time.
    if (mpModel && !cnsModelAlive(mpModel)) {
        remove();
        mpModel = nullptr;
    }
    if (mBlendImmediately) {
        mBlendWeight = mBlend;
        return;
    }
    float dt = 1.0f;
    if (mpModel) {
        dt = mpModel->mDeltaTime;
    } else if (sMain* main = sMain::getInstance()) {
        dt = main->getDeltaTime();
    }
    if (mBlend > mBlendWeight) {
        // With the default speed of 0.02 and a delta of 1, going from 0 to 1 takes about 50 steps.
        mBlendWeight += mBlendSpeed * dt;
        // Stops at the target instead of swinging past it: 0.99 + 0.02 gives 1.01, which becomes
        // 1.0. The negated test also lands on the target if the sum is NaN.
        if (!(mBlendWeight < mBlend)) mBlendWeight = mBlend;
    } else if (mBlend < mBlendWeight) {
        mBlendWeight -= mBlendSpeed * dt;
        if (!(mBlendWeight > mBlend)) mBlendWeight = mBlend;
    }
}

// A unit with the fix flag set ignores kill entirely. Otherwise the unit leaves its joint even
// when its state is already past active and is not changed.
void uConstraint::kill() {
    if (getFixFlag()) return;
    const uint32_t s = getState();
    if (s == kStateBorn || s == kStateActive) setState(kStateDying);
    remove();
}

void uConstraint::setModel(uModel* model) {
    // The old link must go before the pointer changes, as the joint it names belongs to the
    // earlier model.
    if (mpModel) remove();
    mpModel = model;
}

bool uConstraint::bindModel(uModel* model) {
    setModel(model);
    return update();
}

void uConstraint::applyResource(cResource* resource) {
    if (!resource || !resource->getDTI()->isKindOf(&rConstraint::DTI)) return;
    const auto* r = static_cast<rConstraint*>(resource);
    // Writes the field directly, without a sort; a unit already in a chain keeps its place until
    // the next setPriority or attach.
    mPriority = r->mPri;
    mID = r->mID;
}

void uConstraint::setPriority(uint32_t priority) {
    mPriority = priority;
    sortChain();
}

// Leaves the old chain before looking at the new joint, so a refusal (null joint or full chain)
// leaves the unit attached nowhere.
bool uConstraint::attachJoint(uModel::Joint* joint) {
    detachJoint();
    if (!joint) return false;
    uModel::Constraint* head = joint->getConstraint();
    if (head && head->getDTI()->isKindOf(&cConstraint::DTI)) {
        uConstraint* last = static_cast<cConstraint*>(head)->getOwnerUnit();
        if (!last) return false;
        int32_t position = 0;
        last->mChainPosition = position;
        uint32_t length = 1;
        for (;;) {
            if (last == this) return false;
            if (!last->mpNextCns) break;
            last = last->mpNextCns;
            last->mChainPosition = ++position;
            ++length;
        }
        // A chain is at most 32 long: the sort would drop a 33rd unit from the links while
        // it still named the joint.
        if (length >= kMaxChain) return false;
        last->mpNextCns = this;
        mpPrevCns = last;
        mChainPosition = position + 1;
        mpParentJnt = joint;
        // Setting the same priority again is done for its sort. The prev link and the parent joint
        // must already be set: the sort finds the head through the first and returns early without
        // the second.
        setPriority(mPriority);
        requestJointOrder(joint);
        return true;
    }
    joint->setConstraint(&mEntry);
    mpParentJnt = joint;
    mChainPosition = 0;
    requestJointOrder(joint);
    return true;
}

void uConstraint::requestJointOrder(uModel::Joint* joint) {
    // Every link and unlink passes here: facts read from the lists are stale.
    jx_constraint_epoch::bump();
    // The joints this unit reads must be computed before the joint: the model rebuilds its
    // evaluation order in its next pass.
    if (uModel* owner = joint ? joint->getOwnerModel() : nullptr) owner->mUpdateJointDependency = true;
}

// Maps a joint number to an index through the model's table; an index at or above the joint count
// means the model has no such joint. The previous link is dropped even when the number is then
// refused.
bool uConstraint::attachJointNo(uModel* model, uint32_t jointNo) {
    detachJoint();
    if (!model || jointNo > 255) return false;
    const uint8_t index = model->getJointNoTable()[jointNo];
    if (index >= model->getJointNum()) return false;
    // The attach's own answer: a full chain refuses the unit.
    return attachJoint(&model->getJoint(index));
}

bool uConstraint::detachJoint() {
    if (!mpParentJnt) return false;
    // Needs the joint, so it has to come before the parent pointer is cleared below.
    requestJointOrder(mpParentJnt);
    if (!mpPrevCns) {
        if (mpNextCns) {
            mpNextCns->mpPrevCns = nullptr;
            // This unit was the head, so the joint must be pointed at the next one or it would
            // keep an entry that is no longer in its chain.
            mpParentJnt->setConstraint(&mpNextCns->mEntry);
        } else {
            mpParentJnt->setConstraint(nullptr);
        }
    } else {
        mpPrevCns->mpNextCns = mpNextCns;
        if (mpNextCns) mpNextCns->mpPrevCns = mpPrevCns;
    }
    mpParentJnt = nullptr;
    mpNextCns = nullptr;
    mpPrevCns = nullptr;
    mChainPosition = -1;
    return true;
}

bool uConstraint::detachJointNo(uModel*, uint32_t) { return detachJoint(); }

void uConstraint::sortChain() {
    if (!mpParentJnt) return;
    uConstraint* head = this;
    while (head->mpPrevCns) head = head->mpPrevCns;
    uConstraint* list[kMaxChain];
    uint32_t n = 0;
    // Copies the chain into an array while the links are still whole; they are wiped and rebuilt
    // afterwards.
    for (uConstraint* u = head; u && n < kMaxChain; u = u->mpNextCns) list[n++] = u;
    if (n < 2) return;
    // The rebuild below writes only links between neighbours, so clearing first is what leaves
    // null at both ends.
    for (uint32_t k = 0; k < n; ++k) {
        list[k]->mpPrevCns = nullptr;
        list[k]->mpNextCns = nullptr;
        list[k]->mChainPosition = -1;
    }
    // A plain exchange sort: the order it leaves among equal priorities is the run order.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j) {
            if (list[i]->mPriority > list[j]->mPriority) std::swap(list[i], list[j]);
        }
    }
    for (uint32_t k = 0; k < n; ++k) {
        if (k >= 1) list[k]->mpPrevCns = list[k - 1];
        if (k + 1 < n) list[k]->mpNextCns = list[k + 1];
        list[k]->mChainPosition = int32_t(k);
    }
    // The lowest priority may now belong to another unit, so the joint's head is set again.
    mpParentJnt->setConstraint(&list[0]->mEntry);
}

// Without a model only the range can be checked, so 0 to 255 all pass.
bool uConstraint::isValidJointNo(uModel* model, uint32_t jointNo) {
    if (jointNo > 255) return false;
    if (!model) return true;
    return model->getJointNoTable()[jointNo] < model->getJointNum();
}

JxMatrix44 uConstraint::getBindMatrix(uModel* model, uint32_t jointNo) {
    if (!model || !model->getModel()) return JxMatrix44::identity();
    // The mask keeps the lookup within 0 to 255 by wrapping: 300 reads entry 44. Callers that want
    // such numbers refused must check them first.
    const uint8_t index = model->getJointNoTable()[jointNo & 0xff];
    if (index >= model->getModel()->getJointNum()) return JxMatrix44::identity();
    return model->getModel()->getLocalBindMatrix(index);
}

// Places the joint's local bind matrix under its parent's current world matrix, giving where the
// joint would be if only it were in bind pose.
JxMatrix44 uConstraint::getBindWorldMatrix(uModel* model, uint32_t jointNo) {
    if (!model || !mpModel) return JxMatrix44::identity();
    uModel::Joint* own = mpModel->findJoint(jointNo);
    if (!own) return JxMatrix44::identity();
    const JxMatrix44 r = getBindMatrix(model, jointNo);
    const JxMatrix44* p = nullptr;
    if (own->mParent != rModel::kNoJoint && own->mParent < model->getJointNum()) {
        p = &model->getJoint(own->mParent).mWorldMat;
    } else {
        // A joint with no usable parent is placed under the matrix the model returns for index -1.
        p = &model->getJointMatrix(-1);
    }
    return multiply(r, *p);
}

// uPoseConstraint

uPoseConstraint::uPoseConstraint() = default;

uPoseConstraint::~uPoseConstraint() = default;

void uPoseConstraint::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    list->addMarker("Pose", kJxPropGroup, 0x6);
    list->addVariable(this, "mJointNo", kJxPropS32, &mJointNo, 0);
    list->addVariable(this, "mAngle", kJxPropVector3, &mAngle, 0);
    list->addVariable(this, "mReadNo", kJxPropS32, mReadNo, kJxPropAttrArray, kMaxReads);
    list->addMarker("", kJxPropGroupEnd, 0x2);
}

void uPoseConstraint::calc(uModel::Joint* joint, uModel*) {
    if (!mEnable) return;
    // The weight scales each angle separately: an angle of 0.8 at weight 0.5 turns by 0.4, and
    // weight 0 gives no turn.
    const JxVector3 a = {mAngle.x * mBlendWeight, mAngle.y * mBlendWeight, mAngle.z * mBlendWeight, 0.0f};
    JxMatrix44 r;
    setRotationXYZ(r, a, {0.0f, 0.0f, 0.0f, 0.0f});
    JxMatrix44& w = joint->mWorldMat;
    JxMatrix44 turned = multiply(r, w);
    // Row 3 holds the translation; copying it back keeps the joint in place while its axes turn.
    // The product sits in its own matrix so the old row can still be read.
    for (int c = 0; c < 4; ++c) turned.m[3][c] = w.m[3][c];
    w = turned;
}

bool uPoseConstraint::update() {
    // Returns before any detach, so a negative joint number leaves an existing link alone. It also
    // keeps the negative value from reaching the unsigned cast.
    if (!mpModel || mJointNo < 0) return false;
    return attachJointNo(mpModel, uint32_t(mJointNo)) && mpParentJnt != nullptr;
}

void uPoseConstraint::remove() { detachJoint(); }

// The list ends at the first negative entry: 3, 7, -1 counts as 2, and anything after the -1 is
// not counted.
uint32_t uPoseConstraint::getDependencyJointNum() {
    uint32_t n = 0;
    while (n < kMaxReads && mReadNo[n] >= 0) ++n;
    return n;
}

// Can return null for an index within the count too, when the bound model has no joint of that
// number or no model is bound.
uModel::Joint* uPoseConstraint::getDependencyJoint(uint32_t i) {
    if (!mpModel || i >= kMaxReads || mReadNo[i] < 0) return nullptr;
    return mpModel->findJoint(uint32_t(mReadNo[i]));
}
