/*
 * Runs a set of joint-attached shapes as one unit that follows a single model, and can switch the
 * unit on and off from the model's motion. On update a dead model is dropped first, then the
 * sequence rule decides the active state, then the base node does its work. The model pointer is
 * borrowed and handed to each joint holder, while the free object, the rule object and the id
 * table belong to the group. Loops go through getJointHolder, which lets entries that are empty or
 * of another class be skipped.
 */
#include "engine/collision/node/joint_geometry_group.h"

#include <cstdint>
#include <cstring>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/object_copy.h"
#include "engine/core/property_list.h"

JX_DEFINE_CLASS(nCollision::cMotionSequenceSupport, JxObject, 0);
JX_DEFINE_CLASS(nCollision::cGeometryJointGroup, nCollision::cCollisionNode, 0);

namespace nCollision {

namespace {

// Converting a float outside the integer range is undefined in C++, so NaN becomes 0 and large
// values are clamped first. 2147483520 is the largest float below 2^31, hence the upper limit. In
// range the fraction is dropped: 12.9 gives 12 and -0.5 gives 0.
int32_t jgTruncate(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483520.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f);
}

uint32_t jgIdGet(void* owner, uint32_t index) {
    return static_cast<cGeometryJointGroup*>(owner)->getUniqueID(index);
}
void jgIdSet(void* owner, uint32_t value, uint32_t index) {
    static_cast<cGeometryJointGroup*>(owner)->setUniqueID(value, index);
}
uint32_t jgIdCount(void* owner) {
    return static_cast<cGeometryJointGroup*>(owner)->getUniqueIDCount();
}
// The success flag is dropped here, so a caller that needs to know has to read the count back.
void jgIdResize(void* owner, uint32_t n) {
    static_cast<cGeometryJointGroup*>(owner)->setUniqueIDCount(n);
}

// Brings `mine` in line with `theirs` (same class: values; else a clone; none: deleted).
void jgAlignFreeObject(JxObject*& mine, JxObject* theirs) {
    // Equal pointers must leave early: further down the object would be deleted and then read as
    // the source of the clone. The reference parameter lets a replacement land directly in the
    // owner's field.
    if (mine == theirs) return;
    if (!theirs) {
        delete mine;
        mine = nullptr;
        return;
    }
    if (mine && mine->getDTI()->getId() == theirs->getDTI()->getId()) {
        copyObjectProperties(theirs, mine, false, 3);
        return;
    }
    delete mine;
    mine = cloneObject(theirs, false, 3);
}

}  // namespace

// [SECTION] cMotionSequenceSupport

void cMotionSequenceSupport::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mFlgActive", kJxPropBool, &mFlgActive, 0);
    list->addMarker("SequenceSyncSetting", kJxPropGroup, 0x0006);
    list->addVariable(this, "Rule", kJxPropU32, &Rule, 0);
    list->addVariable(this, "MotionListNo", kJxPropU32, &MotionListNo, 0);
    list->addVariable(this, "SequencePageNo", kJxPropU32, &SequencePageNo, 0);
    list->addVariable(this, "mTargetSequenceBit[Hex]", kJxPropU32, &mTargetSequenceBit, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addVariable(this, "mTargetSequenceBit[Bit]", kJxPropU32, &mTargetSequenceBit, 0x0002);
    list->addMarker("WorkParam", kJxPropPageBegin, 0x0002);
    list->addVariable(this, "mNowSequenceBit", kJxPropU32, &mNowSequenceBit, 0x0002);
    list->addVariable(this, "mTargetBeforeMotionNo", kJxPropU32, &mTargetBeforeMotionNo, 0x0002);
    list->addVariable(this, "mTargetBeforeMotionFrame", kJxPropF32, &mTargetBeforeMotionFrame, 0x0002);
    list->addMarker("", kJxPropPageEnd, 0x0002);
}

// An inactive rule and an unknown rule number both pass. With now = 0110 and target = 0010 in
// binary, kRuleAnyCommon and kRuleNotEqual hold, while kRuleEqual and kRuleNoCommon fail.
bool cMotionSequenceSupport::checkRule() const {
    if (!mFlgActive) return true;
    const uint32_t now = mNowSequenceBit, target = mTargetSequenceBit;
    switch (Rule) {
        case kRuleEqual: return now == target;
        case kRuleAnyCommon: return (now & target) != 0;
        case kRuleNotEqual: return now != target;
        case kRuleNoCommon: return (now & target) == 0;
        default: return true;
    }
}

bool cMotionSequenceSupport::evaluate(const cAttachModel* model) {
    // Cleared before the early returns so that bits from an earlier call do not linger when no
    // motion can be read.
    mNowSequenceBit = 0;
    if (!mFlgActive) return true;
    // Valid lists are 0 to 7 and pages 0 to 3. An active rule that cannot be evaluated counts as
    // failed, and the remembered frame stays unchanged.
    if (!model || !model->hasMotionList(0) || MotionListNo >= 8 || SequencePageNo >= 4) return false;
    const float frame = model->getMotionFrame(MotionListNo);
    // Bits at the current position are joined with those passed since the last call, so a short
    // sequence lying between two updates still counts. Going from frame 10.7 to 14.2 asks for the
    // span from 10 to 14.
    mNowSequenceBit = model->getSequenceBits(MotionListNo, SequencePageNo) |
                      model->getSequenceBitsBetween(MotionListNo, SequencePageNo, jgTruncate(mTargetBeforeMotionFrame),
                                                    jgTruncate(frame));
    // Stored only after the query, which needs the old value as the start of its span.
    mTargetBeforeMotionFrame = frame;
    return checkRule();
}

// [SECTION] cGeometryJointGroup

cGeometryJointGroup::cGeometryJointGroup() : cCollisionNode(&cGeometryJoint::DTI) {}

cGeometryJointGroup::~cGeometryJointGroup() {
    delete mpFreeObject;
    mpFreeObject = nullptr;
    // The table came from jxAllocateFor with this class's DTI, so it has to go back through
    // jxFreeFor with the same one and not through delete.
    if (mpUniqueIdTable) jxFreeFor(cGeometryJointGroup::DTI, mpUniqueIdTable);
    mpUniqueIdTable = nullptr;
    mUniqueIdCount = 0;
    delete mpMotionSequenceSupport;
    mpMotionSequenceSupport = nullptr;
    mGeometryFreeObjectDTI.set(nullptr);
}

void cGeometryJointGroup::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mpMotionSequenceSupport", kJxPropClassRef, &mpMotionSequenceSupport, 0x0004);
    list->addVariable(this, "mpFreeObject", kJxPropClassRef, &mpFreeObject, 0x0004);
    list->addMarker("DetailProperty", kJxPropPageBegin, 0x0002);
    list->addVariable(this, "ID ", kJxPropU32, &ID, 0x0001);
    list->addMarker("FreeInfo", kJxPropPageBegin, 0x0006);
    list->addMarker("FreeFlag", kJxPropGroup, 0x0006);
    list->addVariable(this, "Free0", kJxPropU32, &Free0, 0);
    list->addVariable(this, "Free1", kJxPropU32, &Free1, 0);
    list->addVariable(this, "Free2", kJxPropU32, &Free2, 0);
    list->addVariable(this, "Free3", kJxPropU32, &Free3, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("", kJxPropPageEnd, 0x0002);
    list->addMarker("UniqueIDTable", kJxPropPageBegin, 0x0002);
    list->addArrayAccessor(this, "UniqueID", kJxPropU32, &jgIdGet, &jgIdSet, &jgIdCount, &jgIdResize, 0x00A0);
    list->addMarker("", kJxPropPageEnd, 0x0002);
    list->addVariable(this, "mGeometryFreeObjectDTI", kJxPropClass, &mGeometryFreeObjectDTI, 0);
    cCollisionNode::registerProperties(list);
    list->addMarker("ListUI", kJxPropPageBegin, 0x0002);
    list->addMarker("", kJxPropPageEnd, 0x0002);
    list->addMarker("", kJxPropPageEnd, 0x0002);
}

// The class test protects the cast, since an entry could hold a geometry that is not a joint
// holder. Null stands for an empty slot or another class.
cGeometryJoint* cGeometryJointGroup::getJointHolder(uint32_t index) const {
    cGeometry* h = getGeometryHolder(index);
    return h && h->getDTI()->isKindOf(&cGeometryJoint::DTI) ? static_cast<cGeometryJoint*>(h) : nullptr;
}

// The returned shape still belongs to its holder and is deleted when that holder's shape changes,
// so callers should not keep the pointer.
JxGeometry* cGeometryJointGroup::getWorldGeometry(uint32_t index) const {
    const cGeometryJoint* h = getJointHolder(index);
    return h ? h->mpAttachGeometry : nullptr;
}

JxObject* cGeometryJointGroup::getEntryFreeObject(uint32_t index) const {
    const cGeometryJoint* h = getJointHolder(index);
    return h ? h->mpFreeObject : nullptr;
}

// Passing null detaches the holders. The same pointer again does nothing, so it cannot be used to
// force a refresh.
void cGeometryJointGroup::setModel(const cAttachModel* model) {
    if (model == mpModel) return;
    mpModel = model;
    for (uint32_t i = 0; i < getGeometryNum(); ++i) {
        if (cGeometryJoint* h = getJointHolder(i)) {
            h->setModel(model);
            h->applyWorldGeometry();
        }
    }
    // A second pass, so that the swept spheres are reset only after all the holders have the new
    // model and have been asked to refresh.
    for (uint32_t i = 0; i < getGeometryNum(); ++i)
        if (cGeometryJoint* h = getJointHolder(i)) h->resetSweptSphere();
}

void cGeometryJointGroup::update() {
    // Comes first because the steps below read the model. Once it is cleared, the rule is skipped
    // and the active flag stays as it was.
    if (mpModel && !mpModel->isAlive()) setModel(nullptr);
    if (mpModel && mpMotionSequenceSupport) setActive(mpMotionSequenceSupport->evaluate(mpModel));
    cCollisionNode::update();
}

void cGeometryJointGroup::setActive(bool value) {
    if (value == getActive()) return;
    // Only the change from off to on touches the holders. Turning off clears the flag alone and
    // leaves their world shapes as they are.
    if (value) {
        for (uint32_t i = 0; i < getGeometryNum(); ++i) {
            if (cGeometryJoint* h = getJointHolder(i)) {
                h->resetSweptSphere();
                h->applyWorldGeometry();
            }
        }
    }
    Active = value ? 1 : 0;
}

void cGeometryJointGroup::copy(const JxObject* other) {
    // The entry loop is skipped on this path; the base class copy still runs.
    copyJointGroup(other, false, true, true);
}

void cGeometryJointGroup::copyFrom(const JxObject* other, bool keepEditClass, bool) {
    // keepEditClass is passed on as the switch for the entry loop in copyJointGroup.
    copyJointGroup(other, keepEditClass, true, true);
}

// Gives one entry the group's model and free object class. With no class set in the group, an
// existing free object of the entry is deleted.
void cGeometryJointGroup::prepareEntry(uint32_t index) {
    cGeometryJoint* h = getJointHolder(index);
    if (!h) return;
    h->setModel(mpModel);
    h->setFreeObjectClass(mGeometryFreeObjectDTI.get());
}

void cGeometryJointGroup::copyJointGroup(const JxObject* other, bool entries, bool freeWords, bool freeObjects) {
    if (!other || other == this || !other->getDTI()->isKindOf(&cGeometryJointGroup::DTI)) return;
    const auto* o = static_cast<const cGeometryJointGroup*>(other);
    cCollisionNode::copyFrom(other, true, false);
    mpModel = o->mpModel;
    if (freeObjects) jgAlignFreeObject(mpFreeObject, o->mpFreeObject);
    if (entries) {
        // Bounded by both counts, so a difference in length after the base copy cannot lead past
        // the end of either array.
        for (uint32_t i = 0; i < getGeometryNum() && i < o->getGeometryNum(); ++i) {
            cGeometry* theirs = o->getGeometryHolder(i);
            if (!theirs) continue;
            if (!getGeometryHolder(i)) {
                // An empty slot is filled from the edit class. When there is none, or creation
                // fails, that entry is skipped and the loop goes on.
                JxObject* made = getEditClass() ? getEditClass()->newInstance() : nullptr;
                if (!made) continue;
                GeometryArray.JxArray::setAt(i, made);
            }
            if (cGeometryJoint* mine = getJointHolder(i)) mine->copyEx(theirs, freeWords, freeObjects);
        }
    }
    // The pointers are tested as well because a count of 0 succeeds without a table. Once the
    // sizes agree, the whole block can be copied at 4 bytes per id.
    if (setUniqueIDCount(o->mUniqueIdCount) && mpUniqueIdTable && o->mpUniqueIdTable)
        std::memcpy(mpUniqueIdTable, o->mpUniqueIdTable, size_t(mUniqueIdCount) * 4u);
}

// Resizing does not keep the ids: going from 3 to 5 yields five zeros. The old table is released
// before the limit check and the allocation, so a failure leaves an empty table with count 0. An
// unchanged count keeps the values.
bool cGeometryJointGroup::setUniqueIDCount(uint32_t count) {
    if (count == mUniqueIdCount) return true;
    if (mpUniqueIdTable) jxFreeFor(cGeometryJointGroup::DTI, mpUniqueIdTable);
    mpUniqueIdTable = nullptr;
    mUniqueIdCount = 0;
    if (count == 0) return true;
    if (count > kMaxUniqueIds) return false;
    auto* block = static_cast<uint32_t*>(jxAllocateFor(cGeometryJointGroup::DTI, size_t(count) * 4u));
    if (!block) return false;
    std::memset(block, 0, size_t(count) * 4u);
    // Pointer and count are set together, because the accessors test only the count before they
    // use the table.
    mpUniqueIdTable = block;
    mUniqueIdCount = count;
    return true;
}

void cGeometryJointGroup::setUniqueID(uint32_t value, uint32_t index) {
    if (index < mUniqueIdCount) mpUniqueIdTable[index] = value;
}

// An index out of range reads as 0, the same as an id that was never set.
uint32_t cGeometryJointGroup::getUniqueID(uint32_t index) const {
    return index < mUniqueIdCount ? mpUniqueIdTable[index] : 0;
}

}  // namespace nCollision
