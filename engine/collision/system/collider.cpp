/*
 * Finds overlapping pairs among the collision nodes handed in during a frame and reports them
 * through callbacks. Work is split by group and by page: nodes gather in the current page's list
 * of a group, then run() measures and groups them, tests the active infos against the passive
 * nodes of the same list, sends closing messages and moves to the next page. Additions go into
 * arrays chosen by the calling thread's slot, and the prepare step reads the slots together. Lists
 * are reused in rotation, so a finished page stays open to later tests until its list comes round
 * again.
 */
#include "engine/collision/system/collider.h"

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/framework/main_system.h"

JX_DEFINE_CLASS(sCollision::Collider, JxObject, 0);
JX_DEFINE_CLASS(sCollision::Collider::cNodeListArray, JxArray, 0);
JX_DEFINE_CLASS(sCollision::NodeList, JxObject, 0);
JX_DEFINE_CLASS(sCollision::ActiveNodeInfo, JxObject, 0);
// The registered active info derives from ActiveNodeInfo, which lets test() and finish() pass
// pooled and registered infos through the same calls. The passive info has no such base and must
// not be cast to ActiveNodeInfo.
JX_DEFINE_CLASS(sCollision::ColliderActiveNodeInfo, sCollision::ActiveNodeInfo, 0);
JX_DEFINE_CLASS(sCollision::ColliderPassiveNodeInfo, JxObject, 0);

using nCollision::cCollisionNodeGroup;
using nCollision::cCollisionNodeObject;

namespace {

// Picks the array a thread writes to. A slot number outside 0 to kCollisionSlotCount - 1, such as
// -1, falls to kCollisionSlotOther, so threads without a slot of their own share that one.
uint32_t colliderSlot() {
    const int32_t s = getCollisionThreadSlot();
    return s >= 0 && s < kCollisionSlotCount ? uint32_t(s) : uint32_t(kCollisionSlotOther);
}

// The pair test's context: the list, the info and whether the info's node is a system node.
struct ColliderPairContext {
    sCollision::NodeList* list;
    sCollision::ActiveNodeInfo* info;
};

// Passes one contact to both sides. The user's callback sees it first, then node b if its class
// knows notifyHit; both get the same record, so a change made by the callback reaches the node.
void colliderContactAdapter(void* context, cCollisionNodeObject* a, cCollisionNodeObject* b, uint32_t i, uint32_t j,
                            JxContact* contact, void*) {
    sCollision::ActiveNodeInfo* info = static_cast<ColliderPairContext*>(context)->info;
    // The sign is turned before anyone is told, so -0.25 from the pair test arrives as 0.25 at
    // both receivers.
    contact->separation = -contact->separation;
    if (info->mpUser && info->mCallback)
        info->mCallback(info->mpUser, kColliderMsgContact, a, b, contact, info->mUserValue, 0, i, j, 0);
    // Seen from b, its own shape comes first, hence j before i. The class check guards the
    // downcast, since other node classes can be in the list too.
    if (b->getDTI()->isKindOf(&sCollision::Node::DTI))
        static_cast<sCollision::Node*>(b)->notifyHit(1, a, info->mUserValue, contact, 0, j, i, 0);
}

// Does not check mpUser or mNodeFilter itself: pairTest passes this adapter on only when both are
// set. The shape filter adapter relies on the same rule.
bool colliderNodeFilterAdapter(void* context, cCollisionNodeObject* a, cCollisionNodeObject* b, void*) {
    sCollision::ActiveNodeInfo* info = static_cast<ColliderPairContext*>(context)->info;
    return info->mNodeFilter(info->mpUser, a, b, info->mUserValue);
}

bool colliderShapeFilterAdapter(void* context, cCollisionNodeObject* a, cCollisionNodeObject* b, uint32_t i,
                                uint32_t j, void*) {
    sCollision::ActiveNodeInfo* info = static_cast<ColliderPairContext*>(context)->info;
    return info->mShapeFilter(info->mpUser, a, b, i, j, info->mUserValue);
}

// Tree visitors: the group's nodes, or the leaf's node.
struct ColliderTreeVisit {
    sCollision::NodeList* list;
    sCollision::ActiveNodeInfo* info;
    // A plain function pointer, because the visitors are free functions; testActive fills it with
    // a lambda that leads back to pairTest.
    bool (*test)(sCollision::NodeList*, sCollision::ActiveNodeInfo*, cCollisionNodeObject*);
};

}  // namespace

// [SECTION] Node lists

sCollision::NodeList::NodeList() {
    // An info waiting in a registration queue belongs to that queue, so one that is never
    // committed goes with the list. updateRegistered has to switch this off while it moves entries
    // out.
    for (uint32_t s = 0; s < kSlots; ++s) {
        mRegistActive[s].setAutoDelete(true);
        mRegistPassive[s].setAutoDelete(true);
    }
}

// clearAll comes first: it empties both trees while the infos still exist. Only then are the
// registered infos deleted, with their leaf pointers already cleared.
sCollision::NodeList::~NodeList() {
    clearAll();
    for (uint32_t s = 0; s < kSlots; ++s) {
        mActiveInfos[s].resize(0);
        mRemoveActive[s].deleteAll(true);
        mRemovePassive[s].deleteAll(true);
    }
    mActiveList.deleteAll(true);
    for (uint32_t i = 0; i < mPassiveList.getLength(); ++i) {
        // Leaves go with the tree.
        static_cast<ColliderPassiveNodeInfo*>(mPassiveList.getAt(i))->mpLeaf = nullptr;
    }
    mPassiveList.deleteAll(true);
}

// Drops the frame's nodes, infos, groups and trees but keeps the registered infos. Their leaves
// die with the passive tree, so the pointers are cleared before the reset; updateRegistered makes
// new leaves for infos with mInTree while mUseTree is set.
void sCollision::NodeList::clearAll() {
    // Infos handed out this frame are pooled records too.
    for (uint32_t s = 0; s < kSlots; ++s) {
        // The infos move to the pool before the pool is deleted, and the frame array is cut to
        // zero in between, so each info has one owner and is deleted once.
        mFreeActiveInfos[s].appendAll(mActiveInfos[s]);
        mActiveInfos[s].resize(0);
        mNewNodes[s].resize(0);
        mFreeActiveInfos[s].deleteAll(true);
    }
    mGroups.deleteAll(true);
    mFreeGroups.deleteAll(true);
    mGroupTree.reset();
    for (uint32_t i = 0; i < mPassiveList.getLength(); ++i)
        static_cast<ColliderPassiveNodeInfo*>(mPassiveList.getAt(i))->mpLeaf = nullptr;
    mPassiveTree.reset();
}

// Opens the list for a new page. The nodes are only forgotten, as the list does not own them, and
// the infos return to the pool of their slot. The groups stay as they were until buildGroups runs
// again.
void sCollision::NodeList::beginPage(uint32_t page) {
    for (uint32_t s = 0; s < kSlots; ++s) {
        mNewNodes[s].resize(0);
        if (mActiveInfos[s].getLength() != 0) {
            mFreeActiveInfos[s].appendAll(mActiveInfos[s]);
            mActiveInfos[s].resize(0);
        }
    }
    // getNodeList compares this number, so from here on the list no longer answers for its former
    // page.
    mPageNo = page;
}

// Takes the last info from this slot's pool, or a new one if the pool is empty, and queues it for
// the frame. The node is kept by pointer and must outlive the tests of this page.
void sCollision::NodeList::addActiveInfo(cCollisionNodeObject* node, JxObject* user, nCollision::NodeEventFn callback,
                                         ColliderNodeFilterFn nodeFilter, ColliderShapeFilterFn shapeFilter,
                                         uint32_t userValue, uint32_t testKind) {
    const uint32_t s = colliderSlot();
    JxArray& pool = mFreeActiveInfos[s];
    ActiveNodeInfo* info = nullptr;
    if (pool.getLength() != 0) {
        info = static_cast<ActiveNodeInfo*>(pool.getAt(pool.getLength() - 1));
        pool.resize(pool.getLength() - 1);
    } else {
        info = new ActiveNodeInfo();
        if (!info) return;
    }
    // When the array cannot grow, the info goes back to the pool and the request is dropped
    // without a message to the user.
    if (!mActiveInfos[s].push(info)) {
        pool.push(info);
        return;
    }
    info->mpNode = node;
    info->mpUser = user;
    info->mCallback = callback;
    info->mNodeFilter = nodeFilter;
    info->mShapeFilter = shapeFilter;
    info->mUserValue = userValue;
    info->mTestKind = testKind;
    // Clearing the setup mark makes prepareActive or another prepare step measure the node afresh
    // this frame, even if it was set up in the last one.
    if (node) node->resetSetup();
}

// Queues a node to be tested against. buildGroups later stores the pointer in a group, and testNow
// can reach it through a past page, so the node has to live until this list has built new groups
// or been cleared.
void sCollision::NodeList::addPassiveNode(cCollisionNodeObject* node) {
    if (!node) return;
    if (mNewNodes[colliderSlot()].push(node)) node->resetSetup();
}

// Tests at once, outside the frame's queues. The info lives on the stack, so callbacks must not
// keep a pointer to it, and no finish message follows. The node is measured here because no
// prepare step will do it.
bool sCollision::NodeList::testNow(cCollisionNodeObject* node, JxObject* user, nCollision::NodeEventFn callback,
                                   ColliderNodeFilterFn nodeFilter, ColliderShapeFilterFn shapeFilter,
                                   uint32_t userValue, uint32_t testKind) {
    if (!node) return false;
    ActiveNodeInfo info;
    info.mpNode = node;
    info.mpUser = user;
    info.mCallback = callback;
    info.mNodeFilter = nodeFilter;
    info.mShapeFilter = shapeFilter;
    info.mUserValue = userValue;
    info.mTestKind = testKind;
    node->resetSetup();
    node->setup();
    node->updateAllBounds();
    return testActive(&info);
}

// Only ever grows the arrays. The sizes count per slot, so a call with 100 passive nodes makes
// room for 100 in every slot, not 100 in total.
void sCollision::NodeList::reserve(uint32_t passive, uint32_t active) {
    for (uint32_t s = 0; s < kSlots; ++s) {
        if (mNewNodes[s].getCapacity() < passive) mNewNodes[s].reserve(passive);
        if (mActiveInfos[s].getCapacity() < active) mActiveInfos[s].reserve(active);
    }
}

// Requests only queue up here; updateRegistered applies them during prepare, so the registered
// lists do not change while tests walk them. A null info is ignored, as in the three requests
// below.
void sCollision::NodeList::requestRegistActive(ColliderActiveNodeInfo* info) {
    if (info) mRegistActive[colliderSlot()].push(info);
}
void sCollision::NodeList::requestRegistPassive(ColliderPassiveNodeInfo* info) {
    if (info) mRegistPassive[colliderSlot()].push(info);
}
void sCollision::NodeList::requestRemoveActive(ColliderActiveNodeInfo* info) {
    if (info) mRemoveActive[colliderSlot()].push(info);
}
void sCollision::NodeList::requestRemovePassive(ColliderPassiveNodeInfo* info) {
    if (info) mRemovePassive[colliderSlot()].push(info);
}

// Measures the nodes one slot has gathered. Jobs for different slots may meet the same node, which
// is why the right to set it up is claimed and not just checked.
void sCollision::NodeList::prepareNewNodes(uint32_t slot) {
    const JxArray& nodes = mNewNodes[slot];
    for (uint32_t k = 0; k < nodes.getLength(); ++k) {
        auto* node = static_cast<cCollisionNodeObject*>(nodes.getAt(k));
        // The thread that sets a node up measures it; a node handed in twice (or to two groups)
        // is measured once.
        if (!node->isSetup()) {
            // A thread that loses the claim moves on without waiting, and the bounds may still be
            // in progress then. They can be relied on only once the whole batch has ended.
            const bool mine = node->claimSetup();
            if (mine) {
                // The owner is told before the bounds are taken, so changes it makes to the
                // geometry in this callback are included in them.
                if (node->mpOwner && node->mRegistCallback) node->mRegistCallback(node->mpOwner);
                node->updateAllBounds();
            }
        }
    }
}

// Totals over the slots. finish() uses the info total to pass over lists that had nothing to test.
void sCollision::NodeList::countNodes() {
    uint32_t nodes = 0, infos = 0;
    for (uint32_t s = 0; s < kSlots; ++s) {
        nodes += mNewNodes[s].getLength();
        infos += mActiveInfos[s].getLength();
    }
    mNewNodeTotal = nodes;
    mActiveInfoTotal = infos;
}

// Hands out an empty group, from the pool if possible, and lists it in mGroups. Returns null if
// there is no memory or mGroups cannot grow; a group that could not be listed is kept in the pool.
cCollisionNodeGroup* sCollision::NodeList::takeGroup() {
    cCollisionNodeGroup* g = nullptr;
    if (mFreeGroups.getLength() != 0) {
        g = static_cast<cCollisionNodeGroup*>(mFreeGroups.getAt(mFreeGroups.getLength() - 1));
        mFreeGroups.resize(mFreeGroups.getLength() - 1);
        g->reset();
    } else {
        g = new cCollisionNodeGroup();
        if (!g) return nullptr;
    }
    if (!mGroups.push(g)) {
        mFreeGroups.push(g);
        return nullptr;
    }
    // A pooled group may still point at a leaf of the tree that buildGroups has just recycled.
    g->mpLeaf = nullptr;
    return g;
}

// Packs the frame's nodes into groups in slot order. The open group carries over from one slot to
// the next, so it can mix nodes of several threads. The nodes must be measured before this, since
// testActive rejects whole groups by their box.
void sCollision::NodeList::buildGroups() {
    mFreeGroups.appendAll(mGroups);
    mGroups.resize(0);
    mGroupTree.recycleAll();
    cCollisionNodeGroup* current = nullptr;
    for (uint32_t s = 0; s < kSlots; ++s) {
        const JxArray& nodes = mNewNodes[s];
        for (uint32_t k = 0; k < nodes.getLength(); ++k) {
            auto* node = static_cast<cCollisionNodeObject*>(nodes.getAt(k));
            // A node goes into the open group until that group refuses it; then a new group is
            // opened and takes the refused node.
            if (current && current->addNode(node)) continue;
            current = takeGroup();
            // Without a group the work stops: the nodes left over are not tested this frame, and
            // no leaves are made for the groups already built.
            if (!current) return;
            current->addNode(node);
        }
    }
    // Leaves are made last, when the group boxes have their final size.
    if (mUseTree || mUseGroupTree) {
        for (uint32_t i = 0; i < mGroups.getLength(); ++i) {
            cCollisionNodeGroup* g = getGroup(i);
            g->mpLeaf = mGroupTree.createLeaf(g->mAreaAABB, g);
        }
    }
}

namespace {

// Takes `info` out of the frame's node list, or else out of the first registration queue that
// holds it; the queues own their entries, this one is handed back to the caller.
void removeNodeInfo(JxObject* info, JxArray& list, JxArray* queues, uint32_t queueCount) {
    for (uint32_t i = 0; i < list.getLength(); ++i) {
        if (list.getAt(i) == info) {
            list.removeAt(i);
            return;
        }
    }
    for (uint32_t t = 0; t < queueCount; ++t) {
        JxArray& regs = queues[t];
        for (uint32_t i = 0; i < regs.getLength(); ++i) {
            if (regs.getAt(i) == info) {
                // removeAt would delete the entry while the queue owns it, so ownership is lifted
                // for this one call and restored for the entries that stay.
                regs.setAutoDelete(false);
                regs.removeAt(i);
                regs.setAutoDelete(true);
                return;
            }
        }
    }
}

}  // namespace

// Brings the registered infos up to date in a fixed order: removals, setup marks, measuring, then
// new registrations. An info registered and removed before the same prepare is taken from its
// queue and never committed. One that is already listed and is both removed and registered again
// leaves the list here and comes back at the end.
void sCollision::NodeList::updateRegistered() {
    // Removals.
    for (uint32_t s = 0; s < kSlots; ++s) {
        JxArray& removals = mRemovePassive[s];
        for (uint32_t k = 0; k < removals.getLength(); ++k) {
            auto* info = static_cast<ColliderPassiveNodeInfo*>(removals.getAt(k));
            // The leaf refers to the node, so it has to leave the tree before the info is handed
            // back; otherwise queries would still visit a node that may be gone.
            if (info->mpLeaf) {
                mPassiveTree.destroyLeaf(info->mpLeaf);
                info->mpLeaf = nullptr;
            }
            removeNodeInfo(info, mPassiveList, mRegistPassive, kSlots);
        }
        removals.deleteAll(false);
        JxArray& activeRemovals = mRemoveActive[s];
        for (uint32_t k = 0; k < activeRemovals.getLength(); ++k) {
            JxObject* info = activeRemovals.getAt(k);
            removeNodeInfo(info, mActiveList, mRegistActive, kSlots);
        }
        activeRemovals.deleteAll(false);
    }
    // Reset.
    for (uint32_t i = 0; i < mPassiveList.getLength(); ++i) {
        auto* info = static_cast<ColliderPassiveNodeInfo*>(mPassiveList.getAt(i));
        // Passive nodes with mInTree are measured anew each frame. The others are measured when
        // committed and only set up again below, so this method does not follow their movement.
        if (info->mInTree && info->mpNode) info->mpNode->resetSetup();
    }
    for (uint32_t i = 0; i < mActiveList.getLength(); ++i) {
        auto* info = static_cast<ColliderActiveNodeInfo*>(mActiveList.getAt(i));
        // Without mAutoBounds the mark is cleared each frame, so the owner's callback runs every
        // time and the bounds are left to it. With mAutoBounds the mark stays, and the bounds are
        // taken below on every pass.
        if (!info->mAutoBounds && info->mpNode && info->mpNode->isSetup()) info->mpNode->resetSetup();
    }
    // Update the registered nodes.
    for (uint32_t i = 0; i < mPassiveList.getLength(); ++i) {
        auto* info = static_cast<ColliderPassiveNodeInfo*>(mPassiveList.getAt(i));
        if (!info->mpNode) continue;
        info->mpNode->setup();
        if (!info->mInTree) continue;
        info->mpNode->updateAllBounds();
        if (!info->mpLeaf) {
            // A node without a leaf gets one as soon as mUseTree is set, so switching the tree on
            // later also takes in infos registered before.
            if (mUseTree) info->mpLeaf = mPassiveTree.createLeaf(info->mpNode->BoundingAABB, info->mpNode);
        } else {
            mPassiveTree.updateLeaf(info->mpNode->BoundingAABB, info->mpLeaf, 2);
        }
    }
    for (uint32_t i = 0; i < mActiveList.getLength(); ++i) {
        auto* info = static_cast<ColliderActiveNodeInfo*>(mActiveList.getAt(i));
        if (!info->mpNode) continue;
        // The claim can be lost to prepareActive, which may run at the same time for the same
        // node; the callback then runs on that thread only.
        const bool fresh = info->mpNode->claimSetup();
        if (fresh && info->mpNode->mpOwner && info->mpNode->mRegistCallback)
            info->mpNode->mRegistCallback(info->mpNode->mpOwner);
        if (info->mAutoBounds) info->mpNode->updateAllBounds();
    }
    // Commit the registrations.
    for (uint32_t s = 0; s < kSlots; ++s) {
        // Committed after the update loops above, so a new info is set up and measured once in its
        // first frame and not twice.
        JxArray& passive = mRegistPassive[s];
        for (uint32_t k = 0; k < passive.getLength(); ++k) {
            auto* info = static_cast<ColliderPassiveNodeInfo*>(passive.getAt(k));
            if (info->mpNode) {
                info->mpNode->setup();
                info->mpNode->updateAllBounds();
                if (mUseTree && !info->mpLeaf)
                    info->mpLeaf = mPassiveTree.createLeaf(info->mpNode->BoundingAABB, info->mpNode);
            }
            mPassiveList.push(info);
        }
        JxArray& active = mRegistActive[s];
        for (uint32_t k = 0; k < active.getLength(); ++k) {
            auto* info = static_cast<ColliderActiveNodeInfo*>(active.getAt(k));
            if (info->mpNode && info->mpNode->claimSetup()) {
                if (info->mpNode->mpOwner && info->mpNode->mRegistCallback)
                    info->mpNode->mRegistCallback(info->mpNode->mpOwner);
                info->mpNode->updateAllBounds();
            }
            mActiveList.push(info);
        }
        // Emptied without deleting: the infos now live in the registered lists.
        passive.setAutoDelete(false);
        passive.resize(0);
        passive.setAutoDelete(true);
        active.setAutoDelete(false);
        active.resize(0);
        active.setAutoDelete(true);
    }
}

// Sets up the nodes of one slot's active infos. A node already set up, for instance because it was
// also added as a passive node, is skipped with its bounds as they are.
void sCollision::NodeList::prepareActive(uint32_t slot) {
    const JxArray& infos = mActiveInfos[slot];
    for (uint32_t k = 0; k < infos.getLength(); ++k) {
        cCollisionNodeObject* node = static_cast<ActiveNodeInfo*>(infos.getAt(k))->mpNode;
        if (!node || node->isSetup()) continue;
        if (node->claimSetup()) {
            if (node->mpOwner && node->mRegistCallback) node->mRegistCallback(node->mpOwner);
            node->updateAllBounds();
        }
    }
}

// Tests one active node against one other. An empty, inactive or missing node is passed over, and
// so is the active node itself, which may well be in the same list as a passive node. Contacts are
// reported during the call; the result says whether there were hits.
bool sCollision::NodeList::pairTest(ActiveNodeInfo* info, cCollisionNodeObject* b) {
    if (!b || b->getGeometryNum() == 0 || !b->getActive() || b == info->mpNode) return false;
    ColliderPairContext context{this, info};
    nCollision::cNodePairResult result;
    // The filter adapters need a user to call, so without mpUser a null goes in even when a filter
    // function is set.
    info->mpNode->testNodePair(&result, b, info->mTestKind, &context, &colliderContactAdapter,
                               info->mpUser && info->mNodeFilter ? &colliderNodeFilterAdapter : nullptr,
                               info->mpUser && info->mShapeFilter ? &colliderShapeFilterAdapter : nullptr, info);
    // Each thread slot counts for itself, so jobs running side by side need not share one counter.
    mPairsTested[colliderSlot()] += result.mPairsTested;
    return result.mHits != 0;
}

uint64_t sCollision::NodeList::getPairsTested() const {
    uint64_t n = 0;
    for (uint64_t v : mPairsTested) n += v;
    return n;
}

// Nothing else resets these counters, so they keep adding up over pages until this is called.
void sCollision::NodeList::clearPairStats() {
    for (uint64_t& v : mPairsTested) v = 0;
}

namespace {

// Runs the pair test on every node of the group and does not stop at the first hit, because each
// pair has to report its own contacts.
uint32_t colliderGroupVisitor(void* owner, JxGeometry*, void* object, void* userData) {
    auto* visit = static_cast<ColliderTreeVisit*>(userData);
    auto* group = static_cast<cCollisionNodeGroup*>(object);
    uint32_t hit = 0;
    for (uint32_t k = 0; k < group->getNodeNum(); ++k) {
        if (visit->test(visit->list, visit->info, static_cast<cCollisionNodeObject*>(group->getNode(k)))) hit = 1;
    }
    (void)owner;
    return hit;
}

uint32_t colliderPassiveVisitor(void*, JxGeometry*, void* object, void* userData) {
    auto* visit = static_cast<ColliderTreeVisit*>(userData);
    return visit->test(visit->list, visit->info, static_cast<cCollisionNodeObject*>(object)) ? 1 : 0;
}

}  // namespace

// Tests one active info against the groups and the registered passive nodes, by tree or by walking
// the lists. mUseTree must be set before prepare: the trees are filled there, and a tree without a
// root is skipped, so its nodes would not be found.
bool sCollision::NodeList::testActive(ActiveNodeInfo* info) {
    cCollisionNodeObject* node = info->mpNode;
    if (!node || node->getGeometryNum() == 0) return false;
    bool hit = false;
    if (mUseTree) {
        JxGeomAABB box(node->BoundingAABB);
        // Written inside the member function, the lambda has its access to pairTest, and as it
        // captures nothing it converts to the plain pointer the visitors need.
        ColliderTreeVisit visit{this, info, [](NodeList* l, ActiveNodeInfo* i, cCollisionNodeObject* b) {
                                    return l->pairTest(i, b);
                                }};
        uint32_t flags = 0;
        if (mGroupTree.hasRoot()) flags |= mGroupTree.query(&box, this, &colliderGroupVisitor, &visit, 0, -1);
        if (mPassiveTree.hasRoot()) flags |= mPassiveTree.query(&box, this, &colliderPassiveVisitor, &visit, 0, -1);
        hit = flags != 0;
    } else {
        const uint32_t groups = mGroups.getLength();
        JxObject* const* items = mGroups.data();
        for (uint32_t g = 0; g < groups; ++g) {
            auto* group = static_cast<cCollisionNodeGroup*>(items[g]);
            // One box test spares the pair tests of a whole group. The registered passive nodes
            // further down have no such box and go straight to pairTest.
            if (!nCollision::boxesOverlap(group->mAreaAABB, node->BoundingAABB)) continue;
            const uint32_t n = group->getNodeNum();
            for (uint32_t k = 0; k < n; ++k) {
                auto* b = static_cast<cCollisionNodeObject*>(group->getNode(k));
                if (!pairTest(info, b)) continue;
                hit = true;
                if (info->mpUser && info->mCallback)
                    info->mCallback(info->mpUser, kColliderMsgPairHit, node, b, nullptr, info->mUserValue, 0, 0, 0, 0);
            }
        }
        for (uint32_t i = 0; i < mPassiveList.getLength(); ++i) {
            auto* p = static_cast<ColliderPassiveNodeInfo*>(mPassiveList.getAt(i));
            if (!p->mpNode || !pairTest(info, p->mpNode)) continue;
            hit = true;
            if (info->mpUser && info->mCallback)
                info->mCallback(info->mpUser, kColliderMsgPairHit, node, p->mpNode, nullptr, info->mUserValue, 0, 0,
                                0, 0);
        }
    }
    // Sent at most once per info, after its last pair, and only if something was hit. The finish
    // message, in contrast, does not depend on a hit.
    if (hit && info->mpUser && info->mCallback)
        info->mCallback(info->mpUser, kColliderMsgTested, node, nullptr, nullptr, info->mUserValue, 0, 0, 0, 0);
    return hit;
}

// [SECTION] Collider

sCollision::Collider::Collider() {
    mGroupArray.setAutoDelete(true);
}

sCollision::Collider::~Collider() {
    mGroupArray.deleteAll(true);
}

// Cuts the array from its end or adds lists until it holds n. A new list takes its index as page
// number, which setPageCount corrects for the current page. If memory runs out the array stays
// shorter, and currentList tries again later.
void sCollision::Collider::fillArray(cNodeListArray* array, uint32_t n) {
    while (array->getLength() > n) array->removeAt(array->getLength() - 1);
    while (array->getLength() < n) {
        auto* list = new NodeList();
        if (!list) return;
        list->mPageNo = array->getLength();
        list->reserve(mReserveNodeNum, mReserveActiveNum);
        if (!array->push(list)) {
            delete list;
            return;
        }
    }
}

// Starts over with new groups, so lists from an earlier setup and what was queued in them are
// lost. Group masks have 32 bits, one for each group, so kMaxGroups must not go beyond 32.
void sCollision::Collider::setup(uint32_t groups) {
    mGroupArray.deleteAll(true);
    const uint32_t n = groups < kMaxGroups ? groups : kMaxGroups;
    for (uint32_t g = 0; g < n; ++g) {
        auto* array = new cNodeListArray();
        if (!array) break;
        if (!mGroupArray.push(array)) {
            delete array;
            break;
        }
    }
    setPageCount(mPageNum);
    sMain* main = sMain::getInstance();
    // Jobs are used only with a main system whose thread count is not 1; otherwise everything runs
    // on the calling thread.
    const bool jobs = main && main->getJobThreadNum() != 1;
    mJobPrepare = mJobTest = mJobFlag = jobs ? 1 : 0;
}

// Changes how many pages are kept. With mPage at 5, going from 2 to 3 pages moves the current list
// from index 1 to index 2, so nodes already added for page 5 stay behind. Call it before adding
// nodes for the page.
void sCollision::Collider::setPageCount(uint32_t n) {
    mPageNum = n;
    for (uint32_t g = 0; g < mGroupArray.getLength(); ++g) fillArray(groupArray(g), n);
    // The current page's lists carry its number.
    if (n != 0) {
        for (uint32_t g = 0; g < mGroupArray.getLength(); ++g) {
            if (NodeList* l = groupArray(g)->getList(mPage % n)) {
                if (l->mPageNo != mPage) l->beginPage(mPage);
            }
        }
    }
}

// Null unless the list still holds the page asked for. With 2 pages and mPage at 5, page 4 is
// found at index 0, but page 3 shares index 1 with page 5 and gives null.
sCollision::NodeList* sCollision::Collider::getNodeList(uint32_t group, uint32_t page) const {
    cNodeListArray* array = groupArray(group);
    if (!array || mPageNum == 0) return nullptr;
    NodeList* l = array->getList(page % mPageNum);
    return l && l->mPageNo == page ? l : nullptr;
}

// The list that takes additions for the current page, or null if the group does not exist or its
// lists could not be made.
sCollision::NodeList* sCollision::Collider::currentList(uint32_t group) {
    cNodeListArray* array = groupArray(group);
    if (!array) return nullptr;
    if (mPageNum == 0 || !array->getList(mPage % mPageNum)) {
        // A group that lost its lists gets them back once; it stays skipped when that fails.
        setPageCount(mPageNum);
        if (mPageNum == 0) return nullptr;
    }
    return getNodeList(group, mPage);
}

// Bit g of the mask selects group g, so a mask of 5 adds the node to groups 0 and 2. Bits beyond
// the group count have no effect, and nothing is added while mDisabled is set.
void sCollision::Collider::addNode(cCollisionNodeObject* node, uint32_t groupMask) {
    if (mDisabled || !node) return;
    const uint32_t groups = getGroupCount();
    for (uint32_t g = 0; g < groups; ++g) {
        if (!(groupMask & (1u << g))) continue;
        if (NodeList* l = currentList(g)) l->addPassiveNode(node);
    }
}

void sCollision::Collider::addNodeCallback(cCollisionNodeObject* node, uint32_t groupMask, JxObject* user,
                                           nCollision::NodeEventFn callback, uint32_t userValue, uint32_t testKind) {
    addActiveNode(node, groupMask, user, callback, nullptr, nullptr, userValue, testKind);
}

void sCollision::Collider::addActiveNode(cCollisionNodeObject* node, uint32_t groupMask, JxObject* user,
                                         nCollision::NodeEventFn callback, ColliderNodeFilterFn nodeFilter,
                                         ColliderShapeFilterFn shapeFilter, uint32_t userValue, uint32_t testKind) {
    if (mDisabled || !node) return;
    const uint32_t groups = getGroupCount();
    for (uint32_t g = 0; g < groups; ++g) {
        if (!(groupMask & (1u << g))) continue;
        if (NodeList* l = currentList(g))
            l->addActiveInfo(node, user, callback, nodeFilter, shapeFilter, userValue, testKind);
    }
}

// Tests a node at once against a page that is already finished. The current page is refused
// because its groups are not built until prepare. A page whose list has been reused is skipped
// silently, and hits are known only through the callback.
void sCollision::Collider::testNodeAgainstPage(cCollisionNodeObject* node, uint32_t groupMask, uint32_t page,
                                               JxObject* user, nCollision::NodeEventFn callback,
                                               ColliderNodeFilterFn nodeFilter, ColliderShapeFilterFn shapeFilter,
                                               uint32_t userValue, uint32_t testKind) {
    if (mDisabled || !node || page >= mPage) return;
    const uint32_t groups = getGroupCount();
    for (uint32_t g = 0; g < groups; ++g) {
        if (!(groupMask & (1u << g))) continue;
        if (NodeList* l = getNodeList(g, page))
            l->testNow(node, user, callback, nodeFilter, shapeFilter, userValue, testKind);
    }
}

namespace {

void colliderJobNewNodes(void* object, uintptr_t slot) {
    static_cast<sCollision::NodeList*>(object)->prepareNewNodes(uint32_t(slot));
}
void colliderJobGroups(void* object, uintptr_t) {
    static_cast<sCollision::NodeList*>(object)->buildGroups();
}
void colliderJobRegistered(void* object, uintptr_t) {
    static_cast<sCollision::NodeList*>(object)->updateRegistered();
}
void colliderJobCount(void* object, uintptr_t) {
    static_cast<sCollision::NodeList*>(object)->countNodes();
}
void colliderJobActive(void* object, uintptr_t slot) {
    static_cast<sCollision::NodeList*>(object)->prepareActive(uint32_t(slot));
}
void colliderJobTest(void* object, uintptr_t info) {
    static_cast<sCollision::NodeList*>(object)->testActive(reinterpret_cast<sCollision::ActiveNodeInfo*>(info));
}
// Also called directly by finish() when there are no jobs. It does not check the user or the
// callback; the caller has done so.
void colliderJobFinish(void*, uintptr_t info) {
    auto* i = reinterpret_cast<sCollision::ActiveNodeInfo*>(info);
    i->mCallback(i->mpUser, kColliderMsgFinish, i->mpNode, nullptr, nullptr, i->mUserValue, 0, 0, 0, 0);
}

// The main system when jobs are wanted and one exists.
sMain* colliderJobs(uint8_t wanted) {
    return wanted ? sMain::getInstance() : nullptr;
}

}  // namespace

// Makes the current page's lists ready for test(). Without jobs the steps run list by list; with
// jobs they form two batches, and disabled lists are left out in both cases.
void sCollision::Collider::prepare() {
    const uint32_t groups = getGroupCount();
    sMain* main = colliderJobs(mJobPrepare);
    if (!main) {
        for (uint32_t g = 0; g < groups; ++g) {
            NodeList* l = getNodeList(g, mPage);
            if (!l || !l->mEnabled) continue;
            for (uint32_t s = 0; s < NodeList::kSlots; ++s) l->prepareNewNodes(s);
            l->countNodes();
            l->buildGroups();
            l->updateRegistered();
            for (uint32_t s = 0; s < NodeList::kSlots; ++s) l->prepareActive(s);
        }
        return;
    }
    for (uint32_t g = 0; g < groups; ++g) {
        NodeList* l = getNodeList(g, mPage);
        if (!l || !l->mEnabled) continue;
        for (uint32_t s = 0; s < NodeList::kSlots; ++s) {
            if (l->mNewNodes[s].getLength() != 0) main->addJobWithArgument(l, &colliderJobNewNodes, s);
        }
    }
    // The first batch covers all groups before any groups are built, because a node added to two
    // of them may be measured by a job of either one.
    if (main->getJobCount() != 0) main->runJobs(2);
    for (uint32_t g = 0; g < groups; ++g) {
        NodeList* l = getNodeList(g, mPage);
        if (!l || !l->mEnabled) continue;
        // These jobs can share a batch because they fill different parts of the list: groups,
        // registered infos, totals and the nodes of active infos. Where two of them meet the same
        // node, claimSetup decides which one sets it up.
        main->addJobWithArgument(l, &colliderJobGroups, 0);
        main->addJobWithArgument(l, &colliderJobRegistered, 0);
        main->addJobWithArgument(l, &colliderJobCount, 0);
        for (uint32_t s = 0; s < NodeList::kSlots; ++s) {
            if (l->mActiveInfos[s].getLength() != 0) main->addJobWithArgument(l, &colliderJobActive, s);
        }
    }
    if (main->getJobCount() != 0) main->runJobs(2);
}

// Runs the frame's infos and then the registered ones of each group. With jobs the order of the
// callbacks is open, and those of one group may run on several threads at once.
void sCollision::Collider::test() {
    const uint32_t groups = getGroupCount();
    sMain* main = colliderJobs(mJobTest);
    mGroupBit = 1;
    for (uint32_t g = 0; g < groups; ++g, mGroupBit <<= 1) {
        NodeList* l = getNodeList(g, mPage);
        if (!l || !l->mEnabled) continue;
        for (uint32_t s = 0; s < NodeList::kSlots; ++s) {
            const JxArray& infos = l->mActiveInfos[s];
            for (uint32_t k = 0; k < infos.getLength(); ++k) {
                auto* info = static_cast<ActiveNodeInfo*>(infos.getAt(k));
                if (main)
                    main->addJobWithArgument(l, &colliderJobTest, reinterpret_cast<uintptr_t>(info));
                else
                    l->testActive(info);
            }
        }
        for (uint32_t k = 0; k < l->mActiveList.getLength(); ++k) {
            auto* info = static_cast<ActiveNodeInfo*>(l->mActiveList.getAt(k));
            if (main)
                main->addJobWithArgument(l, &colliderJobTest, reinterpret_cast<uintptr_t>(info));
            else
                l->testActive(info);
        }
        // The batch ends inside the loop so that callbacks run while mGroupBit still names their
        // group, for example 4 for group 2.
        if (main && main->getJobCount() != 0) main->runJobs(2);
    }
}

// Sends the finish message to every info with a user and a callback, hit or not. It starts only
// after test() has gone through all groups, so a user can draw conclusions from the complete
// results.
void sCollision::Collider::finish() {
    const uint32_t groups = getGroupCount();
    sMain* main = colliderJobs(mJobTest);
    mGroupBit = 1;
    for (uint32_t g = 0; g < groups; ++g, mGroupBit <<= 1) {
        NodeList* l = getNodeList(g, mPage);
        if (!l || !l->mEnabled) continue;
        // The total was taken by countNodes in prepare(), which therefore has to run first.
        if (l->mActiveList.getLength() == 0 && l->mActiveInfoTotal == 0) continue;
        auto tell = [&](ActiveNodeInfo* info) {
            if (!info->mpUser || !info->mCallback) return;
            if (main)
                main->addJobWithArgument(l, &colliderJobFinish, reinterpret_cast<uintptr_t>(info));
            else
                colliderJobFinish(l, reinterpret_cast<uintptr_t>(info));
        };
        for (uint32_t s = 0; s < NodeList::kSlots; ++s) {
            for (uint32_t k = 0; k < l->mActiveInfos[s].getLength(); ++k)
                tell(static_cast<ActiveNodeInfo*>(l->mActiveInfos[s].getAt(k)));
        }
        for (uint32_t k = 0; k < l->mActiveList.getLength(); ++k)
            tell(static_cast<ActiveNodeInfo*>(l->mActiveList.getAt(k)));
        if (main && main->getJobCount() != 0) main->runJobs(2);
    }
}

// One whole frame. The page number moves on only after finish(), so the callbacks still see the
// page they belong to.
void sCollision::Collider::run() {
    prepare();
    test();
    finish();
    ++mPage;
    if (mPageNum == 0) return;
    for (uint32_t g = 0; g < getGroupCount(); ++g) {
        // The oldest list is opened for the new page. With 2 pages, going from 5 to 6 reuses index
        // 0, which held page 4, while page 5 stays available to testNodeAgainstPage. With a single
        // page no earlier one remains.
        if (NodeList* l = groupArray(g)->getList(mPage % mPageNum)) l->beginPage(mPage);
    }
}

// Reserves in the lists of every page, since each of them becomes the current one in turn.
void sCollision::Collider::reserve(uint32_t groupMask, uint32_t passive, uint32_t active) {
    for (uint32_t g = 0; g < getGroupCount(); ++g) {
        if (!(groupMask & (1u << g))) continue;
        cNodeListArray* array = groupArray(g);
        for (uint32_t p = 0; p < array->getLength(); ++p) array->getList(p)->reserve(passive, active);
    }
}

void sCollision::Collider::clearAll() {
    for (uint32_t g = 0; g < getGroupCount(); ++g) {
        cNodeListArray* array = groupArray(g);
        for (uint32_t p = 0; p < array->getLength(); ++p) array->getList(p)->clearAll();
    }
}

// Also lifts mDisabled, so nodes are accepted again afterwards. mUseTree is not touched;
// setUseTree changes that one.
void sCollision::Collider::clearMarks() {
    for (uint32_t g = 0; g < getGroupCount(); ++g) {
        cNodeListArray* array = groupArray(g);
        for (uint32_t p = 0; p < array->getLength(); ++p) array->getList(p)->mUseGroupTree = 0;
    }
    mDisabled = 0;
}

// Applies to the lists of all pages in the chosen groups. Call it between frames: a list prepared
// without trees has none to query until it is prepared again.
void sCollision::Collider::setUseTree(uint32_t groupMask, bool on) {
    for (uint32_t g = 0; g < getGroupCount(); ++g) {
        if (!(groupMask & (1u << g))) continue;
        cNodeListArray* array = groupArray(g);
        for (uint32_t p = 0; p < array->getLength(); ++p) array->getList(p)->mUseTree = on ? 1 : 0;
    }
}

// Sums over groups, pages and slots since the last clearPairStats. Read it when no test jobs are
// running, as they write these counters.
uint64_t sCollision::Collider::getPairsTested() const {
    uint64_t n = 0;
    for (uint32_t g = 0; g < getGroupCount(); ++g) {
        cNodeListArray* array = groupArray(g);
        for (uint32_t p = 0; p < array->getLength(); ++p) n += array->getList(p)->getPairsTested();
    }
    return n;
}

void sCollision::Collider::clearPairStats() {
    for (uint32_t g = 0; g < getGroupCount(); ++g) {
        cNodeListArray* array = groupArray(g);
        for (uint32_t p = 0; p < array->getLength(); ++p) array->getList(p)->clearPairStats();
    }
}
