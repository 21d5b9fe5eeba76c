// sCollision::Collider: the collision system's node-against-node stage for moving objects.
//
// During a frame, code that owns collision node objects hands them to the collider under a
// 32-bit group mask: as passive nodes (things that can be hit, addNode) or as active nodes
// (things that look for hits, with a callback, addNodeCallback). Once per frame run() sets
// every node up and refreshes its box, gathers the passive nodes of each group into node
// groups with common boxes, tests every active node against the groups (and the registered
// passive nodes) with the node-pair test, and reports hits through the active node's callback
// and the hit node's owner (sCollision::Node::notifyHit).
//
// Pages: each run is one page (mPage counts them). Every group keeps mPageNum node lists and
// page p uses list p % mPageNum; when a run ends the list of the next page is emptied of its
// per-frame nodes and takes that page's number, so the lists of the last mPageNum - 1 pages
// that ran stay testable (testNodeAgainstPage) until their list comes round again.
//
// Threads: adds from any thread append to the arrays of the caller's collision thread slot
// (0-40), so adding takes no lock. The run is started by one thread; with mJobPrepare and
// mJobTest it spreads its steps over the main system's job threads. Set-up flags are claimed
// atomically, so a node given to several groups is set up and measured once. During the test
// step only the callbacks' targets are written; they must take what they get per thread slot.
#pragma once

#include <cstdint>

#include "engine/collision/node/node_object.h"
#include "engine/collision/scroll/dynamic_bvh_collision.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/collision_thread_slot.h"
#include "engine/core/jx_array.h"

// Filters the collider calls on an active node's user object.
using ColliderNodeFilterFn = bool (*)(JxObject* user, nCollision::cCollisionNodeObject* a,
                                      nCollision::cCollisionNodeObject* b, uint32_t userValue);
using ColliderShapeFilterFn = bool (*)(JxObject* user, nCollision::cCollisionNodeObject* a,
                                       nCollision::cCollisionNodeObject* b, uint32_t i, uint32_t j,
                                       uint32_t userValue);

// Messages of the collider's event callback.
enum : uint32_t {
    kColliderMsgContact = 0,  // per contact: other = node B, contact, v6 = entry i, v7 = entry j
    kColliderMsgTested = 2,   // end of an active node's test when anything hit
    kColliderMsgFinish = 3,   // finish step
    kColliderMsgPairHit = 4,  // a pair hit in the group-list form: other = node B
};

// What an active node carries.
class sCollision::ActiveNodeInfo : public JxObject {
    JX_DECLARE_CLASS(ActiveNodeInfo)
public:
    ActiveNodeInfo() = default;
    ~ActiveNodeInfo() override = default;

    nCollision::cCollisionNodeObject* mpNode = nullptr;
    JxObject* mpUser = nullptr;
    nCollision::NodeEventFn mCallback = nullptr;
    ColliderNodeFilterFn mNodeFilter = nullptr;
    ColliderShapeFilterFn mShapeFilter = nullptr;
    uint32_t mUserValue = 0;
    uint32_t mTestKind = 1;
};

// A registered active node, tested every run of its list.
class sCollision::ColliderActiveNodeInfo : public sCollision::ActiveNodeInfo {
    JX_DECLARE_CLASS(ColliderActiveNodeInfo)
public:
    ColliderActiveNodeInfo() = default;
    ~ColliderActiveNodeInfo() override = default;

    uint32_t mWord = 0;
    int32_t mIndex = -1;
    uint8_t mAutoBounds = 1;
};

// A registered passive node.
class sCollision::ColliderPassiveNodeInfo : public JxObject {
    JX_DECLARE_CLASS(ColliderPassiveNodeInfo)
public:
    ColliderPassiveNodeInfo() = default;
    ~ColliderPassiveNodeInfo() override = default;

    uint32_t mWord = 0;
    int32_t mIndex = -1;
    nCollision::cCollisionNodeObject* mpNode = nullptr;
    uint8_t mInTree = 1;
    cDynamicBVHCollision::Node* mpLeaf = nullptr;
};

// The work of one group for one page.
class sCollision::NodeList : public JxObject {
    JX_DECLARE_CLASS(NodeList)
public:
    static constexpr uint32_t kSlots = kCollisionSlotCount;

    NodeList();
    // Deletes the pooled and registered infos and the groups; empties both trees.
    ~NodeList() override;
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    // An info record (pooled or new) for the calling thread's slot, filled; the node's set-up
    // flag is cleared.
    void addActiveInfo(nCollision::cCollisionNodeObject* node, JxObject* user, nCollision::NodeEventFn callback,
                       ColliderNodeFilterFn nodeFilter, ColliderShapeFilterFn shapeFilter, uint32_t userValue,
                       uint32_t testKind);
    // Appends a passive node to the calling thread's slot and clears its set-up flag.
    void addPassiveNode(nCollision::cCollisionNodeObject* node);
    // Tests a node against this list's groups and registered nodes at once.
    bool testNow(nCollision::cCollisionNodeObject* node, JxObject* user, nCollision::NodeEventFn callback,
                 ColliderNodeFilterFn nodeFilter, ColliderShapeFilterFn shapeFilter, uint32_t userValue,
                 uint32_t testKind);
    // Grows every slot's passive and active arrays to at least these capacities.
    void reserve(uint32_t passive, uint32_t active);
    // Frees the pools, the groups and both trees.
    void clearAll();
    // Requests, from the calling thread's slot, that the run registers or removes an info. A
    // registered info is owned by the list from then on.
    void requestRegistActive(ColliderActiveNodeInfo* info);
    void requestRegistPassive(ColliderPassiveNodeInfo* info);
    void requestRemoveActive(ColliderActiveNodeInfo* info);
    void requestRemovePassive(ColliderPassiveNodeInfo* info);
    // Starts page `page`: this frame's nodes are dropped and their info records pooled.
    void beginPage(uint32_t page);

    // The run's steps (prepare steps 1, 2, 3, 4-7 and 8 for one slot or the whole list).
    void prepareNewNodes(uint32_t slot);
    void countNodes();
    void buildGroups();
    void updateRegistered();
    void prepareActive(uint32_t slot);
    // The node-pair tests of one active node; true when anything hit.
    bool testActive(ActiveNodeInfo* info);
    uint32_t getGroupCount() const { return mGroups.getLength(); }
    // Shape pairs handed to the test routine since the last clearPairStats, all slots.
    uint64_t getPairsTested() const;
    void clearPairStats();
    nCollision::cCollisionNodeGroup* getGroup(uint32_t i) const {
        return static_cast<nCollision::cCollisionNodeGroup*>(mGroups.getAt(i));
    }

    uint8_t mEnabled = 1;
    uint32_t mPageNo = 0;
    uint8_t mUseTree = 0;
    uint8_t mUseGroupTree = 0;
    JxArray mNewNodes[kSlots];
    JxArray mActiveInfos[kSlots];
    JxArray mFreeActiveInfos[kSlots];
    JxArray mGroups;
    JxArray mFreeGroups;
    uint32_t mNewNodeTotal = 0;
    uint32_t mActiveInfoTotal = 0;
    cDynamicBVHCollision mGroupTree;
    JxArray mRegistActive[kSlots];
    JxArray mRegistPassive[kSlots];
    JxArray mRemoveActive[kSlots];
    JxArray mRemovePassive[kSlots];
    JxArray mActiveList;
    JxArray mPassiveList;
    cDynamicBVHCollision mPassiveTree;
    // Per slot: shape pairs tested (statistics only).
    uint64_t mPairsTested[kSlots] = {};

private:
    // Pair test of the info's node against B; true when any shape pair hit.
    bool pairTest(ActiveNodeInfo* info, nCollision::cCollisionNodeObject* b);
    nCollision::cCollisionNodeGroup* takeGroup();
};

class sCollision::Collider : public JxObject {
    JX_DECLARE_CLASS(Collider)
public:
    // One node list per page of one group.
    class cNodeListArray : public JxArray {
        JX_DECLARE_CLASS(cNodeListArray)
    public:
        cNodeListArray() { setAutoDelete(true); }
        ~cNodeListArray() override = default;
        NodeList* getList(uint32_t page) const { return static_cast<NodeList*>(getAt(page)); }
    };

    static constexpr uint32_t kMaxGroups = 32;

    Collider();
    ~Collider() override;
    Collider(const Collider&) = delete;
    Collider& operator=(const Collider&) = delete;

    // Replaces the groups by `groups` (at most 32) empty ones of mPageNum node lists each, and
    // runs in jobs unless the main system has one job thread.
    void setup(uint32_t groups);
    // Brings every group to n node lists.
    void setPageCount(uint32_t n);
    uint32_t getGroupCount() const { return mGroupArray.getLength(); }

    // A passive node for this frame, in every group whose bit is set.
    void addNode(nCollision::cCollisionNodeObject* node, uint32_t groupMask);
    // An active node for this frame.
    void addNodeCallback(nCollision::cCollisionNodeObject* node, uint32_t groupMask, JxObject* user,
                         nCollision::NodeEventFn callback, uint32_t userValue, uint32_t testKind);
    void addActiveNode(nCollision::cCollisionNodeObject* node, uint32_t groupMask, JxObject* user,
                       nCollision::NodeEventFn callback, ColliderNodeFilterFn nodeFilter,
                       ColliderShapeFilterFn shapeFilter, uint32_t userValue, uint32_t testKind);
    // Tests a node now against the groups of a page that has run (page below mPage and still
    // kept); nothing otherwise.
    void testNodeAgainstPage(nCollision::cCollisionNodeObject* node, uint32_t groupMask, uint32_t page,
                             JxObject* user, nCollision::NodeEventFn callback, ColliderNodeFilterFn nodeFilter,
                             ColliderShapeFilterFn shapeFilter, uint32_t userValue, uint32_t testKind);
    void testNodeAgainstPage(nCollision::cCollisionNodeObject* node, uint32_t groupMask, uint32_t page,
                             JxObject* user, nCollision::NodeEventFn callback, uint32_t userValue,
                             uint32_t testKind) {
        testNodeAgainstPage(node, groupMask, page, user, callback, nullptr, nullptr, userValue, testKind);
    }

    // prepare, test, finish, then the next page.
    void run();
    void prepare();
    void test();
    void finish();

    void reserve(uint32_t groupMask, uint32_t passive, uint32_t active);
    void clearAll();
    // Clears every list's group-tree mark, then the disabled switch.
    void clearMarks();

    // The list of `page` in group g when it still holds that page; null otherwise.
    NodeList* getNodeList(uint32_t group, uint32_t page) const;
    // Shape pairs tested by every list since the last clearPairStats.
    uint64_t getPairsTested() const;
    void clearPairStats();
    // Sets the tree switch of every list of the selected groups.
    void setUseTree(uint32_t groupMask, bool on);

    JxArray mGroupArray;
    uint32_t mPage = 0;
    uint32_t mPageNum = 2;
    uint32_t mGroupBit = 0;
    uint32_t mReserveNodeNum = 0;
    uint32_t mReserveActiveNum = 0;
    uint8_t mJobPrepare = 0;
    uint8_t mJobTest = 0;
    uint8_t mJobFlag = 0;
    uint8_t mDisabled = 0;

private:
    cNodeListArray* groupArray(uint32_t group) const {
        return static_cast<cNodeListArray*>(mGroupArray.getAt(group));
    }
    // The list of the current page in group g, creating the lists once when missing.
    NodeList* currentList(uint32_t group);
    void fillArray(cNodeListArray* array, uint32_t n);
};
