/*
 * Runs groups of joints as one constraint: the unit owns groups, and each group owns nodes naming
 * joints plus one proxy constraint per node. A proxy attaches to its node's joint, and its calc is
 * passed to the group with the node index. A new resource waits until move applies it and calls
 * update, which attaches the groups and then the unit itself. Changing the number of nodes or
 * groups detaches what it touches, so update has to run again before they work.
 */
#include "engine/model/constraint/cns_group.h"

#include <new>

#include "engine/model/model_properties.h"

JX_DEFINE_CLASS(uCnsGroup::cNode, JxObject, 0);
JX_DEFINE_CLASS(uCnsGroup::cGroup, JxObject, 0);
JX_DEFINE_CLASS(uCnsGroup::cCnsChild, uConstraint, 2);
JX_DEFINE_CLASS(uCnsGroup, uConstraint, 1);

namespace {
uCnsGroup::cGroup& groupOf(void* o) { return *static_cast<uCnsGroup::cGroup*>(o); }
}  // namespace

// Nodes and proxies

void uCnsGroup::cNode::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mJointNo", kJxPropU32, &mJointNo, 0);
}

// A proxy has no dependencies of its own. It asks its group, whose answer here ignores the node
// index and comes from the owning unit, so the proxies of a unit share one list.
uint32_t uCnsGroup::cCnsChild::getDependencyJointNum() { return mpGroup ? mpGroup->getDependJointNum(mNodeIndex) : 0; }

uModel::Joint* uCnsGroup::cCnsChild::getDependencyJoint(uint32_t i) {
    return mpGroup ? mpGroup->getDependJoint(mNodeIndex, i) : nullptr;
}

void uCnsGroup::cCnsChild::calc(uModel::Joint* joint, uModel* model) {
    if (mpGroup) mpGroup->calc(mNodeIndex, joint, model);
}

// Groups

uCnsGroup::cGroup::cGroup(uCnsGroup* owner, uint32_t) : mpOwner(owner) {}

// mNodeNum must keep its value until the end, since destroyChildren also counts by it.
uCnsGroup::cGroup::~cGroup() {
    for (uint32_t i = 0; i < mNodeNum; ++i) delete mpNodes[i];
    if (mpNodes) jxFreeFor(uCnsGroup::DTI, mpNodes);
    destroyChildren();
}

void uCnsGroup::cGroup::registerProperties(JxPropertyList* list) {
    cns::addGroup(list, "Constraint");
    JxProperty r;
    r.initVariable(this, kJxPropEvent32, "Update", nullptr, 0xA, 1);
    // The event's argument is used as the notify flag: nonzero also resets the owner's
    // dependencies.
    r.mGetter = jxPropertyFn(+[](void* o, uintptr_t a) { groupOf(o).update(a != 0); });
    list->addProperty(r);
    r.initVariable(this, kJxPropEvent32, "Remove", nullptr, 0xA, 0);
    r.mGetter = jxPropertyFn(+[](void* o, uintptr_t a) { groupOf(o).remove(a != 0); });
    list->addProperty(r);
    model_props::addEvent(list, this, "Depend Reset", +[](void* o, uintptr_t) { groupOf(o).resetDepend(); }, 0xA);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Node List");
    list->addVariable(this, "NodeNum", kJxPropU32, &mNodeNum, 0x803);
    list->addArrayAccessor(
        this, "Nodes", kJxPropClassRef,
        +[](void* o, uint32_t i) -> JxObject* {
            cGroup& g = groupOf(o);
            return i < g.mNodeNum ? g.getNode(i) : nullptr;
        },
        +[](void* o, JxObject* v, uint32_t i) {
            // An object of another class reaches setNode as null, so the cast is made only on a
            // real cNode.
            groupOf(o).setNode(i, v && v->getDTI()->isKindOf(&cNode::DTI) ? static_cast<cNode*>(v) : nullptr);
        },
        +[](void* o) -> uint32_t { return groupOf(o).mNodeNum; },
        +[](void* o, uint32_t n) { groupOf(o).setNodeNum(n); }, 0xA0);
    cns::addGroupEnd(list);
}

void uCnsGroup::cGroup::setPriority(uint32_t p) {
    for (uint32_t i = 0; i < mNodeNum; ++i) mpChildren[i].setPriority(p);
}

// Attaches all nodes or none. If the third of five joints is refused, remove detaches the two
// already attached and the result is false. A group without a model or nodes is not an error, but
// it also returns false.
bool uCnsGroup::cGroup::update(bool notify) {
    mAttached = false;
    uModel* model = mpOwner ? mpOwner->getModel() : nullptr;
    if (model && mNodeNum != 0) {
        for (uint32_t i = 0; i < mNodeNum; ++i) {
            if (!mpChildren[i].attachJointNo(model, getNode(i)->mJointNo)) {
                remove(false);
                return false;
            }
        }
        mAttached = true;
        onAttached();
    }
    if (notify && mpOwner) mpOwner->resetDepend();
    return mAttached;
}

// Callers that handle several groups pass false, so that dependencies are reset once at the end
// and not for each group.
void uCnsGroup::cGroup::remove(bool notify) {
    for (uint32_t i = 0; i < mNodeNum; ++i) mpChildren[i].detachJoint();
    mAttached = false;
    if (notify && mpOwner) mpOwner->resetDepend();
}

uint32_t uCnsGroup::cGroup::getDependJointNum(uint32_t) { return mpOwner ? mpOwner->getDependencyJointNum() : 0; }

uModel::Joint* uCnsGroup::cGroup::getDependJoint(uint32_t, uint32_t i) {
    return mpOwner ? mpOwner->getDependencyJoint(i) : nullptr;
}

uCnsGroup::cNode* uCnsGroup::cGroup::createNode(uint32_t) { return new cNode; }

// The proxies were built with placement new in one raw block, so each destructor is called by
// hand, last to first, before the block is freed. This reads mNodeNum, so it must run before the
// count changes.
void uCnsGroup::cGroup::destroyChildren() {
    if (!mpChildren) return;
    for (uint32_t i = mNodeNum; i-- > 0;) mpChildren[i].~cCnsChild();
    jxFreeFor(cCnsChild::DTI, mpChildren);
    mpChildren = nullptr;
}

// Resizes the node list, keeping existing nodes but rebuilding every proxy. Going from 3 to 5
// carries over nodes 0 to 2 and creates 3 and 4; going from 5 to 3 deletes 3 and 4. If memory runs
// out the nodes are kept, though already detached.
bool uCnsGroup::cGroup::setNodeNum(uint32_t count) {
    if (count == mNodeNum) return true;
    if (count > kMaxNodes) return false;
    remove(false);
    cNode** nodes = nullptr;
    cCnsChild* children = nullptr;
    if (count) {
        nodes = static_cast<cNode**>(jxAllocateFor(uCnsGroup::DTI, sizeof(cNode*) * count));
        children = static_cast<cCnsChild*>(jxAllocateFor(cCnsChild::DTI, sizeof(cCnsChild) * count));
        if (!nodes || !children) {
            if (nodes) jxFreeFor(uCnsGroup::DTI, nodes);
            if (children) jxFreeFor(cCnsChild::DTI, children);
            return false;
        }
    }
    const uint32_t keep = count < mNodeNum ? count : mNodeNum;
    for (uint32_t i = 0; i < keep; ++i) nodes[i] = mpNodes[i];
    for (uint32_t i = count; i < mNodeNum; ++i) delete mpNodes[i];
    for (uint32_t i = keep; i < count; ++i) nodes[i] = createNode(i);
    if (mpNodes) jxFreeFor(uCnsGroup::DTI, mpNodes);
    // Must come before mNodeNum and mpChildren are replaced, because it frees the old block by the
    // old count.
    destroyChildren();
    mpNodes = nodes;
    mNodeNum = count;
    mpChildren = children;
    // The block is raw memory until each proxy is constructed in place; the group pointer and
    // index are what calc later needs to find its node.
    for (uint32_t i = 0; i < count; ++i) {
        new (&mpChildren[i]) cCnsChild;
        mpChildren[i].mpGroup = this;
        mpChildren[i].mNodeIndex = i;
    }
    nodesChanged();
    return true;
}

// The unit

uCnsGroup::uCnsGroup() = default;

uCnsGroup::~uCnsGroup() {
    for (uint32_t g = 0; g < mGroupNum; ++g) delete mpGroups[g];
    if (mpGroups) jxFreeFor(DTI, mpGroups);
}

void uCnsGroup::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    JxProperty record;
    record.initCustomAccessor(
        this, "mpResource", "resource",
        jxPropertyFn(+[](void* o) -> cResource* { return static_cast<uCnsGroup*>(o)->getResource(); }),
        jxPropertyFn(+[](void* o, cResource* r) { static_cast<uCnsGroup*>(o)->setResource(r); }), 0, nullptr, nullptr);
    list->addProperty(record);
}

// A resource is only parked here and takes effect in the next move. Null is applied at once and
// also drops one still waiting.
void uCnsGroup::setResource(cResource* resource) {
    mpNextResource.reset(resource);
    if (!resource) applyResource(nullptr);
}

void uCnsGroup::move() {
    uConstraint::move();
    mCalculated = false;
    if (cResource* r = mpNextResource.get()) {
        applyResource(r);
        // The waiting reference is dropped only after applyResource has finished with the
        // resource. Clearing it also keeps the next move from applying it again.
        mpNextResource.reset(nullptr);
        if (mGroupNum != 0 && getModel()) update();
    }
}

// Proxies get one more than the unit: with p 4, every node's proxy has 5.
void uCnsGroup::setPriority(uint32_t p) {
    uConstraint::setPriority(p);
    for (uint32_t g = 0; g < mGroupNum; ++g) mpGroups[g]->setPriority(p + 1);
}

// Starts from a full detach, so a refusal by prepareUpdate leaves everything detached. One
// attached group is enough for true, even if the others failed.
bool uCnsGroup::update() {
    remove();
    uModel* model = getModel();
    if (!model || mGroupNum == 0) return false;
    if (!prepareUpdate()) return false;
    for (uint32_t g = 0; g < mGroupNum; ++g) mpGroups[g]->update(false);
    bool any = false;
    for (uint32_t g = 0; g < mGroupNum; ++g) {
        if (mpGroups[g]->mAttached) {
            // Node 0 exists here, because a group is marked attached only when it has at least one
            // node.
            attachJointNo(model, mpGroups[g]->getNode(0)->mJointNo);
            any = true;
        }
    }
    resetDepend();
    return any;
}

void uCnsGroup::remove() {
    for (uint32_t g = 0; g < mGroupNum; ++g) mpGroups[g]->remove(false);
    detachJoint();
}

bool uCnsGroup::bindModel(uModel* model) {
    setModel(model);
    if (getModel() && mGroupNum != 0) return update();
    remove();
    return false;
}

uCnsGroup::cGroup* uCnsGroup::createGroup(uint32_t index) { return new cGroup(this, index); }

// An index equal to mGroupNum appends. With three groups, inserting at 1 moves the old 1 and 2 to
// 2 and 3. The new array is filled before the old one is freed, so a failure changes nothing.
bool uCnsGroup::insertGroup(uint32_t index) {
    if (index > mGroupNum || mGroupNum >= kMaxGroups) return false;
    auto** groups = static_cast<cGroup**>(jxAllocateFor(DTI, sizeof(cGroup*) * (mGroupNum + 1)));
    if (!groups) return false;
    cGroup* made = createGroup(index);
    if (!made) {
        jxFreeFor(DTI, groups);
        return false;
    }
    for (uint32_t g = 0; g < index; ++g) groups[g] = mpGroups[g];
    groups[index] = made;
    for (uint32_t g = index; g < mGroupNum; ++g) groups[g + 1] = mpGroups[g];
    if (mpGroups) jxFreeFor(DTI, mpGroups);
    mpGroups = groups;
    ++mGroupNum;
    groupsChanged();
    return true;
}

bool uCnsGroup::removeGroup(uint32_t index) {
    if (index >= mGroupNum) return false;
    // The proxies let go of their joints before the group that owns them is deleted.
    mpGroups[index]->remove(false);
    delete mpGroups[index];
    // The later groups close the gap in place, and the array keeps its size until the last group
    // goes.
    for (uint32_t g = index; g + 1 < mGroupNum; ++g) mpGroups[g] = mpGroups[g + 1];
    --mGroupNum;
    if (mGroupNum == 0) {
        jxFreeFor(DTI, mpGroups);
        mpGroups = nullptr;
    }
    groupsChanged();
    return true;
}

bool uCnsGroup::setGroupNum(uint32_t count) {
    if (count == mGroupNum) return true;
    if (count > kMaxGroups) return false;
    cGroup** groups = nullptr;
    if (count) {
        groups = static_cast<cGroup**>(jxAllocateFor(DTI, sizeof(cGroup*) * count));
        if (!groups) return false;
    }
    // Detaching waits until the allocation has succeeded, so a failure leaves the attachments as
    // they were. After this the kept groups are detached too.
    remove();
    const uint32_t keep = count < mGroupNum ? count : mGroupNum;
    for (uint32_t g = 0; g < keep; ++g) groups[g] = mpGroups[g];
    for (uint32_t g = count; g < mGroupNum; ++g) delete mpGroups[g];
    for (uint32_t g = keep; g < count; ++g) groups[g] = createGroup(g);
    if (mpGroups) jxFreeFor(DTI, mpGroups);
    mpGroups = groups;
    mGroupNum = count;
    groupsChanged();
    return true;
}
