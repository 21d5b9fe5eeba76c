// The joint records of a model unit, their lookups and the calculation order of the joint
// world pass.
#include <algorithm>
#include <cstring>

#include "engine/core/property_list.h"
#include "engine/model/constraint_epoch.h"
#include "engine/model/constraint_unit.h"
#include "engine/model/model_unit.h"

// Works out in which order the joints of a model get their world matrices. A joint record holds
// its parent as an index into the model's joint array, and its depth decides its place in
// mpJointOrder. initJointOrder counts parent steps only, while updateJointDependency also weighs
// the joints that constraints read. Both end in sortJointOrder, and both flag the path from
// constrained joints up to the root, which a pass limited to the path relies on. A new parent or
// constraint changes the order only when one of the two runs again.
JX_DEFINE_CLASS(uModel::Joint, JxObject, 0);
JX_DEFINE_ABSTRACT_CLASS(uModel::Constraint, JxObject, 1);
JX_DEFINE_CLASS(uModel::JointDAGNode, JxObject, 0);

namespace {

// Stands in mDepth for a depth not worked out yet; calcJointDepth takes any other value as final
// and returns it.
constexpr uint32_t kJointDepthUnknown = 0xffffffffu;

bool jointModelLive(const uModel* model) {
    const uint32_t s = model->getState();
    return s == cUnit::kStateBorn || s == cUnit::kStateActive;
}

uModel::Joint& jointRecordOf(void* o) { return *static_cast<uModel::Joint*>(o); }

}  // namespace

uModel::Joint::~Joint() { mpModel = nullptr; }

uModel::Joint* uModel::Joint::getParent() const {
    if (mParent == rModel::kNoJoint || !mpModel) return nullptr;
    return &mpModel->mpJoint[mParent];
}

void uModel::Joint::setConstraint(Constraint* entry) {
    mpConstraint = entry;
    jx_constraint_epoch::bump();
    // The epoch moves on every call, also for a null entry, but the flag and the path marks are
    // set only while the model is born or active. initJointOrder marks the paths of joints that
    // got their constraint before that.
    if (mpModel && jointModelLive(mpModel)) {
        mpModel->mMotionCalcFlag |= kCalcConstraints;
        mpModel->markJointPath(this);
    }
}

void uModel::Joint::setWorldPosition(float x, float y, float z) {
    mWorldMat.m[3][0] = x;
    mWorldMat.m[3][1] = y;
    mWorldMat.m[3][2] = z;
    mWorldMat.m[3][3] = 1.0f;
}

uint8_t uModel::Joint::getCalcNo() const {
    if (!mpModel || !mpModel->mpJointOrder) return rModel::kNoJoint;
    // mNo is a joint number, not an array index, so it goes through the table first; the result is
    // where that index stands in the order. With the order 2, 0, 1 the joint at index 0 gives 1.
    const uint8_t index = mpModel->mpJointNoTable[mNo];
    for (uint32_t i = 0; i < mpModel->mJointCount; ++i) {
        if (mpModel->mpJointOrder[i] == index) return uint8_t(i);
    }
    return rModel::kNoJoint;
}

void uModel::Joint::registerProperties(JxPropertyList* list) {
    // The byte fields go through accessors that store the low 8 bits.
    list->addMarker("State", kJxPropGroup, 0x6);
    list->addAccessor(
        this, "mAttr", kJxPropU32, +[](void* o) -> uint32_t { return jointRecordOf(o).mAttr; },
        +[](void* o, uint32_t v) { jointRecordOf(o).mAttr = uint8_t(v); }, 0x2);
    // A write here stores the byte and nothing else: mDepth and mpJointOrder keep their old values
    // until the order is rebuilt.
    list->addAccessor(
        this, "mParent", kJxPropU32, +[](void* o) -> uint32_t { return jointRecordOf(o).mParent; },
        +[](void* o, uint32_t v) { jointRecordOf(o).mParent = uint8_t(v); }, 0x2);
    list->addAccessor(
        this, "mSymmetry", kJxPropU32, +[](void* o) -> uint32_t { return jointRecordOf(o).mSymmetry; },
        +[](void* o, uint32_t v) { jointRecordOf(o).mSymmetry = uint8_t(v); }, 0x2);
    list->addAccessor(
        this, "mType", kJxPropU32, +[](void* o) -> uint32_t { return jointRecordOf(o).mType; },
        +[](void* o, uint32_t v) { jointRecordOf(o).mType = uint8_t(v); }, 0x2);
    list->addAccessor(
        this, "mNo", kJxPropU32, +[](void* o) -> uint32_t { return jointRecordOf(o).mNo; },
        +[](void* o, uint32_t v) { jointRecordOf(o).mNo = uint8_t(v); }, 0x3);
    // Worked out by a search at each read and given no setter, since the value follows from
    // mpJointOrder.
    list->addAccessor(
        this, "mCalcNo", kJxPropU8, +[](void* o) -> uint8_t { return jointRecordOf(o).getCalcNo(); }, nullptr, 0x3);
    list->addAccessor(
        this, "mChildNum", kJxPropU32, +[](void* o) -> uint32_t { return jointRecordOf(o).mChildNum; }, nullptr, 0x3);
    list->addVariable(this, "mLength", kJxPropF32, &mLength, 0x2);
    list->addVariable(this, "mOffset", kJxPropVector3, &mOffset, 0x2);
    list->addVariable(this, "mShaderAttributes", kJxPropColor, &mShaderAttributes, 0);
    list->addMarker("Constraint", kJxPropGroup, 0x6);
    list->addVariable(this, "mpConstraint", kJxPropClassRef, &mpConstraint, 0);
    list->addMarker("Coord", kJxPropGroup, 0x6);
    list->addVariable(this, "mQuat", kJxPropQuaternion, &mQuat, 0);
    list->addVariable(this, "mScale", kJxPropVector3, &mScale, 0);
    list->addVariable(this, "mTrans", kJxPropVector3, &mTrans, 0);
    list->addVariable(this, "mDepth", kJxPropU32, &mDepth, 0);
}

uModel::JointDAGNode::JointDAGNode() { mNodes.reserve(4); }

uModel::JointDAGNode::~JointDAGNode() {
    // The array points at objects it does not own: drop the pointers, keep the objects.
    mNodes.resize(0);
}

uModel::Joint* uModel::findJoint(uint32_t no) {
    // Only the low 8 bits count, so 0x105 finds the same joint as 5. A table entry at or above
    // mJointCount means that the number has no joint here.
    const uint8_t index = mpJointNoTable[no & 0xff];
    return index < mJointCount ? &mpJoint[index] : nullptr;
}

void uModel::markJointPath(Joint* joint) {
    if (!joint || joint->mpModel != this) return;
    // Ancestors are marked too, because a joint's world matrix is built on its parent's; a pass
    // limited to the path would otherwise use stale parent matrices.
    for (Joint* j = joint; j; j = j->getParent()) {
        j->mFlags |= Joint::kFlagPath;
    }
}

void uModel::initJointOrder() {
    for (uint32_t i = 0; i < mJointCount; ++i) {
        Joint& joint = mpJoint[i];
        // The depth is the number of parent steps: 0 for a root, 1 for its child, 2 for a
        // grandchild. A parent index outside the array ends the walk like a root.
        uint32_t depth = 0;
        // Parents were checked at load to form no cycle; the walk is bounded all the same.
        for (uint32_t p = joint.mParent; p != rModel::kNoJoint && p < mJointCount && depth < mJointCount;
             p = mpJoint[p].mParent) {
            ++depth;
        }
        joint.mDepth = depth;
        joint.mFlags &= uint8_t(~Joint::kFlagPath);
    }
    // This needs its own loop: marking climbs to ancestors at any index, and the loop above would
    // wipe marks on joints it had yet to clear.
    for (uint32_t i = 0; i < mJointCount; ++i) {
        Joint& joint = mpJoint[i];
        if (joint.mpConstraint && joint.mpModel == this) markJointPath(&joint);
    }
    sortJointOrder();
}

uint32_t uModel::calcConstraintDepth(Constraint* entry) {
    if (!entry) return 0;
    uint32_t deepest = 0;
    const uint32_t n = entry->getDependencyJointNum();
    for (uint32_t i = 0; i < n; ++i) {
        Joint* read = entry->getDependencyJoint(i);
        // A joint whose depth is under way closes a cycle: it adds nothing.
        if (!read || (read->mFlags & Joint::kFlagInProgress) || read->mpModel != this) continue;
        // The joint a constraint reads must be up to date as well, so it and its ancestors join
        // the path.
        markJointPath(read);
        deepest = std::max(deepest, calcJointDepth(read));
    }
    return deepest;
}

uint32_t uModel::calcJointDepth(Joint* joint) {
    // Each depth is kept once found, so joints shared by many children or constraints are not
    // walked again. This is why updateJointDependency resets them all first.
    if (joint->mDepth != kJointDepthUnknown) return joint->mDepth;
    joint->mFlags |= Joint::kFlagInProgress;
    uint32_t depth = 0;
    // A root keeps depth 0 whatever its constraint reads; the constraint is looked at only for
    // joints with a parent.
    if (joint->mParent != rModel::kNoJoint) {
        uint32_t d = calcJointDepth(joint->getParent());
        if (Constraint* head = joint->mpConstraint) {
            markJointPath(joint);
            // An entry of this kind belongs to a unit that can be chained to others, so the whole
            // chain is walked and the deepest joint read by any of them counts. Other entries are
            // asked directly.
            if (head->getDTI()->isKindOf(&uConstraint::cConstraint::DTI)) {
                for (uConstraint* u = static_cast<uConstraint::cConstraint*>(head)->getOwnerUnit(); u;
                     u = u->mpNextCns) {
                    d = std::max(d, calcConstraintDepth(u->getChainEntry()));
                }
            } else {
                d = std::max(d, calcConstraintDepth(head));
            }
        }
        // One more than the deepest joint needed: with a parent at depth 1 and a constraint
        // reading a joint at depth 4, the result is 5.
        depth = d + 1;
    }
    joint->mFlags &= uint8_t(~Joint::kFlagInProgress);
    joint->mDepth = depth;
    return depth;
}

void uModel::updateJointDependency() {
    for (uint32_t i = 0; i < mJointCount; ++i) {
        mpJoint[i].mFlags &= uint8_t(~(Joint::kFlagPath | Joint::kFlagInProgress));
        mpJoint[i].mDepth = kJointDepthUnknown;
    }
    // Runs only after the loop above has reset every joint, since the recursion reaches joints at
    // any index. It also lays the path marks anew.
    for (uint32_t i = 0; i < mJointCount; ++i) calcJointDepth(&mpJoint[i]);
    sortJointOrder();
}

void uModel::sortJointOrder() {
    if (!mpJointOrder) return;
    const uint32_t n = mJointCount;
    // The order restarts from plain array indices, so the result depends on the depths alone and
    // not on the previous order. A single joint still gets its entry before the early return.
    for (uint32_t i = 0; i < n; ++i) mpJointOrder[i] = uint8_t(i);
    if (n < 2) return;
    // A plain exchange sort: the order it leaves among equal depths is the visiting order.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        for (uint32_t k = i + 1; k < n; ++k) {
            // Equal depths can change places: depths 2, 2, 1 give the order 2, 1, 0, where a
            // stable sort would give 2, 0, 1. Another sort would therefore change the visiting
            // order.
            if (mpJoint[mpJointOrder[i]].mDepth > mpJoint[mpJointOrder[k]].mDepth) {
                std::swap(mpJointOrder[i], mpJointOrder[k]);
            }
        }
    }
}
