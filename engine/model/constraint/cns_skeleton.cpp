/*
 * Lets one unit drive many joints. Each node names a joint, and for each node there is a child
 * constraint that is attached to that joint and passes its calc back to the owner with the node's
 * index. setNodeNum makes nodes and children together, so mNodeNum counts both arrays; update()
 * attaches them all and remove() takes them all off. uCnsParentN builds on this: its nodes also
 * name a joint of a parent model, which the node's joint then follows.
 */
#include "engine/model/constraint/cns_skeleton.h"

#include <new>

#include "engine/model/constraint/cns_parent.h"
#include "engine/model/constraint/constraint_resources.h"

JX_DEFINE_CLASS(uCnsParentN::cParentNode, uCnsSkeleton::cNode, 0);
JX_DEFINE_CLASS(uCnsParentN, uCnsSkeleton, 0);
JX_DEFINE_CLASS(uCnsSkeleton::cCnsChild, uConstraint, 2);
JX_DEFINE_CLASS(uCnsSkeleton::cNode, JxObject, 0);
JX_DEFINE_CLASS(uCnsSkeleton, uConstraint, 1);

namespace {
uCnsSkeleton& skeletonOf(void* o) { return *static_cast<uCnsSkeleton*>(o); }
}  // namespace

void uCnsSkeleton::cNode::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mJointNo", kJxPropU32, &mJointNo, 0);
}

void uCnsSkeleton::cCnsChild::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    // Only a skeleton unit may become the owner: a child hands its joint's evaluation to it.
    list->addAccessor(
        this, "mpCnsSkeleton", kJxPropClassRef,
        +[](void* o) -> JxObject* { return static_cast<cCnsChild*>(o)->mpCnsSkeleton; },
        +[](void* o, JxObject* v) {
            static_cast<cCnsChild*>(o)->mpCnsSkeleton =
                v && v->getDTI()->isKindOf(&uCnsSkeleton::DTI) ? static_cast<uCnsSkeleton*>(v) : nullptr;
        },
        0x12);
    list->addVariable(this, "mIndex", kJxPropU32, &mIndex, 0x2);
}

// A child answers with the dependencies of its own node, not those of the whole unit; without an
// owner it has none.
uint32_t uCnsSkeleton::cCnsChild::getDependencyJointNum() {
    return mpCnsSkeleton ? mpCnsSkeleton->getNodeDependJointNum(mIndex) : 0;
}

uModel::Joint* uCnsSkeleton::cCnsChild::getDependencyJoint(uint32_t i) {
    return mpCnsSkeleton ? mpCnsSkeleton->getNodeDependJoint(mIndex, i) : nullptr;
}

void uCnsSkeleton::cCnsChild::calc(uModel::Joint* joint, uModel* model) {
    if (mpCnsSkeleton) mpCnsSkeleton->calcNode(mIndex, joint, model);
}

uCnsSkeleton::uCnsSkeleton() = default;

// The children go first, while mNodeNum still tells how many were built. Nodes are separate
// objects, so each is deleted before the pointer array is freed.
uCnsSkeleton::~uCnsSkeleton() {
    destroyChildren();
    for (uint32_t i = 0; i < mNodeNum; ++i) delete mppNodes[i];
    if (mppNodes) jxFreeFor(DTI, mppNodes);
}

void uCnsSkeleton::addNodeListProperties(JxPropertyList* list) {
    cns::addGroup(list, "Node List");
    list->addVariable(this, "mNodeNum", kJxPropU32, &mNodeNum, 0x803);
    // Resizing goes through setNodeNum, which also makes the children. The element setter does
    // nothing: nodes are made by createNode and can be edited, but not replaced.
    list->addArrayAccessor(
        this, "mppNodes", kJxPropClassRef, +[](void* o, uint32_t i) -> JxObject* { return skeletonOf(o).getNode(i); },
        +[](void*, JxObject*, uint32_t) {}, +[](void* o) -> uint32_t { return skeletonOf(o).getNodeNum(); },
        +[](void* o, uint32_t n) { skeletonOf(o).setNodeNum(n); }, 0xA0);
    cns::addGroupEnd(list);
}

void uCnsSkeleton::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    cns::addResourceProperty(list, this, "mpResource");
    addNodeListProperties(list);
}

void uCnsSkeleton::destroyChildren() {
    if (!mpChildren) return;
    // The children were built in a raw block with placement new, so their destructors are called
    // by hand before it is freed. mNodeNum must still be the old count here.
    for (uint32_t i = mNodeNum; i-- > 0;) mpChildren[i].~cCnsChild();
    jxFreeFor(cCnsChild::DTI, mpChildren);
    mpChildren = nullptr;
}

// Both arrays are allocated before anything is changed, so false leaves the unit as it was. Asking
// for the present count returns true at once and keeps the attachments.
bool uCnsSkeleton::setNodeNum(uint32_t n) {
    if (n == mNodeNum) return true;
    if (n > kMaxNodes) return false;
    cNode** nodes = nullptr;
    cCnsChild* children = nullptr;
    if (n) {
        nodes = static_cast<cNode**>(jxAllocateFor(DTI, sizeof(cNode*) * n));
        children = static_cast<cCnsChild*>(jxAllocateFor(cCnsChild::DTI, sizeof(cCnsChild) * n));
        if (!nodes || !children) {
            if (nodes) jxFreeFor(DTI, nodes);
            if (children) jxFreeFor(cCnsChild::DTI, children);
            return false;
        }
    }
    // The old children are still attached to joints and are about to be destroyed, so they must be
    // detached first, with the old array and count.
    remove();
    // Kept nodes move over with their settings. Going from 3 to 5 keeps nodes 0 to 2 and creates 3
    // and 4; going from 5 to 2 deletes nodes 2 to 4. The children are all made anew.
    const uint32_t keep = n < mNodeNum ? n : mNodeNum;
    for (uint32_t i = 0; i < keep; ++i) nodes[i] = mppNodes[i];
    for (uint32_t i = n; i < mNodeNum; ++i) delete mppNodes[i];
    for (uint32_t i = keep; i < n; ++i) nodes[i] = createNode(i);
    if (mppNodes) jxFreeFor(DTI, mppNodes);
    // Must come before the three assignments, since it works on the old mpChildren and mNodeNum.
    destroyChildren();
    mppNodes = nodes;
    mNodeNum = n;
    mpChildren = children;
    for (uint32_t i = 0; i < n; ++i) {
        new (&mpChildren[i]) cCnsChild;
        mpChildren[i].mIndex = i;
        mpChildren[i].mpCnsSkeleton = this;
    }
    // Looks like a no-op, but it hands the unit's priority to the children just built.
    setPriority(getPriority());
    nodesChanged();
    return true;
}

// The children are constraints in their own right on their joints, so each needs the priority too.
void uCnsSkeleton::setPriority(uint32_t p) {
    uConstraint::setPriority(p);
    for (uint32_t i = 0; i < mNodeNum; ++i) mpChildren[i].setPriority(p);
}

// All or nothing: the unit itself goes on the first node's joint and each child on its own, and
// one failure takes everything off again. Without a model or nodes it returns false too, but in
// that case afterUpdate() still runs.
bool uCnsSkeleton::update() {
    mAttached = false;
    uModel* model = getModel();
    if (model && mNodeNum != 0) {
        if (!attachJointNo(model, mppNodes[0]->mJointNo)) {
            remove();
            return false;
        }
        for (uint32_t i = 0; i < mNodeNum; ++i) {
            if (!mpChildren[i].attachJointNo(model, mppNodes[mpChildren[i].mIndex]->mJointNo)) {
                remove();
                return false;
            }
        }
        mAttached = true;
    }
    afterUpdate();
    return mAttached;
}

void uCnsSkeleton::remove() {
    for (uint32_t i = 0; i < mNodeNum; ++i) mpChildren[i].detachJoint();
    detachJoint();
    mAttached = false;
}

// uCnsParentN

namespace {
uCnsParentN& parentNOf(void* o) { return *static_cast<uCnsParentN*>(o); }
}  // namespace

void uCnsParentN::cParentNode::registerProperties(JxPropertyList* list) {
    uCnsSkeleton::cNode::registerProperties(list);
    list->addVariable(this, "mParentJointNo", kJxPropU8, &mParentJointNo, 0);
}

uCnsParentN::uCnsParentN() = default;

uCnsParentN::~uCnsParentN() = default;

void uCnsParentN::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    cns::addResourceProperty(list, this, "mpResource");
    list->addAccessor(
        this, "mpParentModel", kJxPropClassRef, +[](void* o) -> JxObject* { return parentNOf(o).mpParentModel; },
        +[](void* o, JxObject* v) { parentNOf(o).setParentModel(cns::asModel(v)); }, 0x10);
    addNodeListProperties(list);
    list->addVariable(this, "mAttr", kJxPropU32, &mAttr, 0);
}

// The pointer does not keep the parent model alive, so it is checked before the rest of the move
// and cleared once the model is gone; the nodes then leave their joints alone.
void uCnsParentN::move() {
    if (mpParentModel && !cns::modelAlive(mpParentModel)) mpParentModel = nullptr;
    uConstraint::move();
}

// Null is allowed and stops the following. update() attaches again with the new model already in
// place.
void uCnsParentN::setParentModel(uModel* model) {
    mpParentModel = model;
    update();
}

// The index argument is ignored because a node follows a single joint.
uModel::Joint* uCnsParentN::getNodeDependJoint(uint32_t node, uint32_t) {
    if (!mpParentModel || node >= mNodeNum) return nullptr;
    return mpParentModel->findJoint(mppParentNodes[node]->mParentJointNo);
}

// Each node gets the same number on both sides: joint 12 follows joint 12 of the parent model. A
// null entry is stored as 255, and a count that setNodeNum refuses changes nothing.
void uCnsParentN::attachJoints(uModel::Joint** joints, uint32_t count) {
    if (!joints || !setNodeNum(count)) return;
    for (uint32_t i = 0; i < mNodeNum; ++i) {
        const uint8_t no = joints[i] ? joints[i]->mNo : 255;
        mppParentNodes[i]->mJointNo = no;
        mppParentNodes[i]->mParentJointNo = no;
    }
}

// The parent joint is looked up by number on each call, so no joint pointer is held that could
// outlive a change of model. Mode and weight belong to the unit and are shared by all nodes.
void uCnsParentN::calcParentNode(uint32_t node, uModel::Joint* joint) {
    if (!mpParentModel || node >= mNodeNum) return;
    uModel::Joint* parent = mpParentModel->findJoint(mppParentNodes[node]->mParentJointNo);
    if (!parent || mAttr < 1 || mAttr > 7) return;
    const JxMatrix44 n = cnsParentFrame(parent->mWorldMat, joint->mWorldMat, (mAttr & 1) != 0, (mAttr & 2) != 0,
                                        (mAttr & 4) != 0);
    cns::blendInto(joint->mWorldMat, n, mBlendWeight);
}

void uCnsParentN::applyResource(cResource* resource) {
    if (!resource) {
        mRes.reset(nullptr);
        return;
    }
    if (!resource->getDTI()->isKindOf(&rCnsParentN::DTI) || resource == mRes.get()) return;
    mRes.reset(resource);
    uConstraint::applyResource(resource);
    const auto* r = static_cast<rCnsParentN*>(resource);
    mAttr = r->mData.attr;
    // Without a number array the count is taken as 0, which empties the node list.
    const uint32_t n = r->mpJointNo ? r->mData.jointNum : 0;
    if (!setNodeNum(n)) return;
    for (uint32_t i = 0; i < mNodeNum; ++i) {
        mppParentNodes[i]->mJointNo = r->mpJointNo[i];
        // One array holds both lists, the driven joints first and then their parents: with n = 3,
        // node 1 takes entries 1 and 4. The numbers are only stored here; update() attaches by
        // them.
        mppParentNodes[i]->mParentJointNo = r->mpJointNo[n + i];
    }
}
