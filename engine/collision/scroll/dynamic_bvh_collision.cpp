#include "engine/collision/scroll/dynamic_bvh_collision.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/collision/geometry/box_hit.h"
#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/system/collision_thread_slot.h"
#include "engine/core/allocator.h"
#include "engine/core/property_list.h"

JX_DEFINE_ABSTRACT_CLASS(nCollision::cAllocaterIntermediate, JxObject, kJxDTIAbstract);
JX_DEFINE_CLASS(cDynamicBVHCollision, JxObject, 0);
JX_DEFINE_CLASS(cDynamicBVHCollision::Node, nCollision::cAllocaterIntermediate, 0);

using Node = cDynamicBVHCollision::Node;

namespace {

// A leaf deeper than this many levels below the root sets off a rebuild: 2.5 log2(n) + 2.
inline uint32_t depthLimit(uint32_t leaves) {
    return (5 * uint32_t(std::bit_width(leaves))) / 2 + 2;
}
// A node is out of balance when one child holds more than this share of its leaves.
constexpr double kScapegoatShare = 0.7;

// [SECTION] Boxes

// Corners as four-lane vectors; the fourth lanes are 0 in every stored box.
using Lanes = float __attribute__((vector_size(16)));
using Mask = int32_t __attribute__((vector_size(16)));

inline Lanes load(const JxVector3& v) {
    Lanes r;
    std::memcpy(&r, &v, sizeof(r));
    return r;
}
inline void store(JxVector3& v, Lanes r) {
    std::memcpy(&v, &r, sizeof(r));
}
inline bool allLanes(Mask m) {
    return (m[0] & m[1] & m[2] & m[3]) != 0;
}

inline void setBox(JxAABB& out, const JxAABB& in) {
    out.min = {in.min.x, in.min.y, in.min.z, 0.0f};
    out.max = {in.max.x, in.max.y, in.max.z, 0.0f};
}

// The smaller / larger per lane; a NaN gives way to the other value, so one broken leaf box
// cannot poison the boxes above it and hide its neighbours from every query.
inline void unionBox(JxAABB& out, const JxAABB& a, const JxAABB& b) {
    Lanes a0 = load(a.min), b0 = load(b.min), a1 = load(a.max), b1 = load(b.max);
    store(out.min, ((a0 < b0) | (b0 != b0)) ? a0 : b0);
    store(out.max, ((a1 > b1) | (b1 != b1)) ? a1 : b1);
}

// Exact float equality of all eight words (a NaN is never equal).
inline bool sameBox(const JxAABB& a, const JxAABB& b) {
    return allLanes((load(a.min) == load(b.min)) & (load(a.max) == load(b.max)));
}

// `outer` holds `inner` (fourth lanes 0 in both).
inline bool containsBox(const JxAABB& outer, const JxAABB& inner) {
    return allLanes((load(outer.min) <= load(inner.min)) & (load(inner.max) <= load(outer.max)));
}

// Closed overlap on all lanes (the fourth lanes compare 0 with 0).
inline bool overlapBox(const JxAABB& a, const JxAABB& b) {
    return allLanes((load(a.min) <= load(b.max)) & (load(b.min) <= load(a.max)));
}

// Sum of the per-axis distances between twice the centres (y, then x, then z): the
// insertion's proximity. `c` is the leaf's minimum plus maximum.
inline float proximity(const JxAABB& box, Lanes c) {
    Lanes d = c - (load(box.min) + load(box.max));
    Lanes a = (d < 0) ? -d : d;
    return (a[1] + a[0]) + a[2];
}

// Sets each box from `node` upwards to the union of its children; stops at the first box that
// does not change.
void refit(Node* node) {
    while (node) {
        JxAABB u;
        unionBox(u, node->mpChild[0]->mAABB, node->mpChild[1]->mAABB);
        if (sameBox(u, node->mAABB)) return;
        node->mAABB = u;
        node = node->mpParent;
    }
}

// [SECTION] Traversal stacks

struct QueryStack {
    uint32_t count;
    uint32_t capacity;
    Node** items;
};

// Buffers of the shared stacks come from the COLLISION allocator; private stacks from the
// C heap, since they may outlive the allocators (thread exit after shutdown).
void* allocShared(size_t size) {
    JxAllocator* a = getAllocator(kJxAllocCollision);
    return a ? a->allocate(size, 16) : nullptr;
}
void freeShared(void* block) {
    if (!block) return;
    if (JxAllocator* a = getAllocator(kJxAllocCollision)) a->free(block);
}

constexpr uint32_t kTableSize = cDynamicBVHCollision::kStackLevels * cDynamicBVHCollision::kSlotCount;

std::mutex gStackLock;
std::atomic<QueryStack*> gStackBlock{nullptr};
QueryStack* gStackTable[kTableSize];
uint32_t gStackDepth[cDynamicBVHCollision::kSlotCount];

// The stacks of a thread that has no slot of its own.
struct PrivateStacks {
    QueryStack stacks[cDynamicBVHCollision::kStackLevels] = {};
    uint32_t depth = 0;
    ~PrivateStacks() {
        for (QueryStack& s : stacks) std::free(s.items);
    }
};
thread_local PrivateStacks tPrivateStacks;

// Pushes onto the stack, growing it to capacity x 2 + 2 when full; false when it cannot grow.
inline bool push(QueryStack& s, Node* node, bool shared) {
    if (s.count == s.capacity) {
        uint32_t capacity = s.capacity * 2 + 2;
        size_t bytes = sizeof(Node*) * capacity;
        auto* items = static_cast<Node**>(shared ? allocShared(bytes) : std::malloc(bytes));
        if (!items) return false;
        if (s.count) std::memcpy(items, s.items, sizeof(Node*) * s.count);
        if (shared) {
            freeShared(s.items);
        } else {
            std::free(s.items);
        }
        s.items = items;
        s.capacity = capacity;
    }
    s.items[s.count++] = node;
    return true;
}

struct QueryContext {
    JxGeometry* shape;
    void* owner;
    cDynamicBVHCollision::Callback callback;
    void* userData;
    bool firstHit;
};

// Depth-first recursion: child 0's subtree before child 1's.
template <class Hit>
uint32_t recurse(const Hit& hit, const QueryContext& q, Node* node) {
    if (!hit(node->mAABB)) return 0;
    if (node->isLeaf()) return q.callback(q.owner, q.shape, node->getObject(), q.userData);
    uint32_t r0 = recurse(hit, q, node->mpChild[0]);
    if (q.firstHit && r0) return r0;
    uint32_t r1 = recurse(hit, q, node->mpChild[1]);
    if (q.firstHit) return r1;
    return r0 | r1;
}

// Walks the tree from the root (already tested) on an explicit stack. A node that cannot be
// pushed is walked by recursion instead.
template <class Hit>
uint32_t walk(const Hit& hit, const QueryContext& q, Node* root, QueryStack& stack, bool shared) {
    uint32_t result = 0;
    stack.count = 0;
    if (!push(stack, root, shared)) return recurse(hit, q, root);
    while (stack.count) {
        Node* node = stack.items[--stack.count];
        if (node->isLeaf()) {
            uint32_t r = q.callback(q.owner, q.shape, node->getObject(), q.userData);
            result |= r;
            if (q.firstHit && r) {
                stack.count = 0;
                return r;
            }
            continue;
        }
        for (Node* child : node->mpChild) {
            if (!hit(child->mAABB)) continue;
            if (push(stack, child, shared)) continue;
            uint32_t r = recurse(hit, q, child);
            result |= r;
            if (q.firstHit && r) {
                stack.count = 0;
                return r;
            }
        }
    }
    return result;
}

QueryStack* sharedStackBlock() {
    QueryStack* block = gStackBlock.load(std::memory_order_acquire);
    if (block) return block;
    cDynamicBVHCollision::createQueryStacks();
    return gStackBlock.load(std::memory_order_acquire);
}

template <class Hit>
uint32_t runQuery(const Hit& hit, const QueryContext& q, Node* root, int32_t slot) {
    if (!hit(root->mAABB)) return 0;
    if (slot == -1) slot = getCollisionThreadSlot();
    if (slot >= 0 && slot < kCollisionSlotOther) {
        uint32_t& depth = gStackDepth[slot];
        QueryStack* block = depth < cDynamicBVHCollision::kStackLevels ? sharedStackBlock() : nullptr;
        if (block) {
            QueryStack& stack = *gStackTable[depth * cDynamicBVHCollision::kSlotCount + slot];
            ++depth;
            uint32_t r = walk(hit, q, root, stack, true);
            --depth;
            return r;
        }
    } else if (slot == kCollisionSlotOther) {
        PrivateStacks& own = tPrivateStacks;
        if (own.depth < cDynamicBVHCollision::kStackLevels) {
            QueryStack& stack = own.stacks[own.depth++];
            uint32_t r = walk(hit, q, root, stack, false);
            --own.depth;
            return r;
        }
    }
    // Nested too deep, a slot outside the table, or no stacks: a stack of the query's own.
    QueryStack local{0, 0, nullptr};
    uint32_t r = walk(hit, q, root, local, false);
    std::free(local.items);
    return r;
}

// Visits every node below and including `root`, children before their parent (child 0's
// subtree, then child 1's), without recursion. Each node's links are cleared just before it is
// visited; the children of leaves are user objects and are not followed.
template <class Visit>
void forEachNodePostOrder(Node* root, Visit visit) {
    Node* node = root;
    while (node) {
        while (!node->isLeaf()) node = node->mpChild[0] ? node->mpChild[0] : node->mpChild[1];
        // `node` has no children left to visit: visit it and climb.
        for (;;) {
            Node* parent = node->mpParent;
            node->mpParent = nullptr;
            node->mpChild[0] = node->mpChild[1] = nullptr;
            visit(node);
            if (!parent) return;
            if (parent->mpChild[0] == node) {
                parent->mpChild[0] = nullptr;
                node = parent->mpChild[1];
                break;
            }
            parent->mpChild[1] = nullptr;
            node = parent;
        }
    }
}

// [SECTION] Node properties

JxObject* nodeGetChild(void* owner, uint32_t index) {
    auto* node = static_cast<Node*>(owner);
    if (index >= 2) return nullptr;
    if (node->isLeaf()) return index == 0 ? nullptr : node->mpChild[1];
    return node->mpChild[index];
}
void nodeSetChild(void* owner, JxObject* value, uint32_t index) {
    auto* node = static_cast<Node*>(owner);
    if (index >= 2) return;
    // Only nodes are linked through the property; anything else is refused.
    if (value && !value->getDTI()->isKindOf(&Node::DTI)) return;
    node->mpChild[index] = static_cast<Node*>(value);
}
uint32_t nodeChildCount(void*) {
    return 2;
}
void nodeSetChildCount(void*, uint32_t) {}

}  // namespace

// [SECTION] Node

Node::Node() {
    mAABB.min = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    mAABB.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
}

Node::~Node() {
    if (mpChild[0] && mpChild[1]) {
        delete mpChild[0];
        delete mpChild[1];
    }
    mpParent = nullptr;
    mpChild[0] = mpChild[1] = nullptr;
}

void Node::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mpParent", kJxPropClassRef, &mpParent, 0);
    list->addArrayAccessor(this, "mpChild", kJxPropClassRef, nodeGetChild, nodeSetChild,
                           nodeChildCount, nodeSetChildCount, kJxPropAttrArray);
    list->addVariable(this, "mAABB", kJxPropAABB, &mAABB, 0);
}

// [SECTION] Tree

cDynamicBVHCollision::cDynamicBVHCollision() = default;

cDynamicBVHCollision::~cDynamicBVHCollision() {
    emptyTree();
    mNoUseNodeArray.setAutoDelete(true);
    mNoUseNodeArray.deleteAll(true);
    if (mpReservedNodes) {
        for (uint32_t i = 0; i < mReservedNodeNoUseMax; ++i) mpReservedNodes[i].~Node();
        jxFreeFor(Node::DTI, mpReservedNodes);
    }
    jxFreeFor(DTI, mppReservedNoUse);
    mpReservedNodes = nullptr;
    mppReservedNoUse = nullptr;
}

bool cDynamicBVHCollision::isReserved(const Node* node) const {
    return mpReservedNodes && node >= mpReservedNodes &&
           node < mpReservedNodes + mReservedNodeNoUseMax;
}

Node* cDynamicBVHCollision::allocNode() {
    if (mReservedNodeNoUseNum > 0) return mppReservedNoUse[--mReservedNodeNoUseNum];
    if (uint32_t n = mNoUseNodeArray.getLength()) {
        auto* node = static_cast<Node*>(mNoUseNodeArray.JxArray::getAt(n - 1));
        mNoUseNodeArray.removeAt(n - 1);
        return node;
    }
    void* block = jxAllocateFor(Node::DTI, sizeof(Node), Node::DTI.getId());
    return block ? new (block) Node() : nullptr;
}

void cDynamicBVHCollision::freeNode(Node* node) {
    if (!node) return;
    node->mpParent = nullptr;
    node->mpChild[0] = node->mpChild[1] = nullptr;
    if (isReserved(node)) {
        mppReservedNoUse[mReservedNodeNoUseNum++] = node;
        return;
    }
    uint32_t length = mNoUseNodeArray.getLength();
    if (length == mNoUseNodeArray.getCapacity() &&
        !mNoUseNodeArray.reserve(mNoUseNodeArray.getCapacity() + JxArray::kGrowStep)) {
        delete node;  // no room to keep it: give it back to its allocator
        return;
    }
    mNoUseNodeArray.push(node);
}

Node* cDynamicBVHCollision::createLeaf(const JxAABB& box, void* object) {
    Node* leaf = allocNode();
    if (!leaf) return nullptr;
    setBox(leaf->mAABB, box);
    leaf->mpParent = nullptr;
    leaf->mpChild[0] = static_cast<Node*>(object);
    leaf->mpChild[1] = nullptr;
    insertLeaf(mpRoot, leaf);
    if (!leaf->mpParent && mpRoot != leaf) {
        // No node for the new parent: undo.
        --mLeafNum;
        freeNode(leaf);
        return nullptr;
    }
    return leaf;
}

void cDynamicBVHCollision::insertLeaf(Node* start, Node* leaf) {
    if (!mpRoot) {
        ++mLeafNum;
        mpRoot = leaf;
        leaf->mpParent = nullptr;
        return;
    }
    const Lanes c = load(leaf->mAABB.min) + load(leaf->mAABB.max);
    Node* n = start ? start : mpRoot;
    uint32_t depth = 1;
    for (Node* a = n->mpParent; a; a = a->mpParent) ++depth;
    while (!n->isLeaf()) {
        float d0 = proximity(n->mpChild[0]->mAABB, c);
        float d1 = proximity(n->mpChild[1]->mAABB, c);
        n = n->mpChild[d1 < d0 ? 1 : 0];
        ++depth;
    }
    Node* parent = n->mpParent;
    Node* joint = allocNode();
    if (!joint) return;
    ++mLeafNum;
    joint->mpParent = parent;
    joint->mpChild[0] = n;
    joint->mpChild[1] = leaf;
    unionBox(joint->mAABB, n->mAABB, leaf->mAABB);
    n->mpParent = joint;
    leaf->mpParent = joint;
    if (!parent) {
        mpRoot = joint;
    } else {
        parent->mpChild[parent->mpChild[0] == n ? 0 : 1] = joint;
        // An ancestor that already holds the new box keeps its box (it is the union of its
        // children's), and so do all above it.
        for (Node* a = parent; a; a = a->mpParent) {
            if (containsBox(a->mAABB, leaf->mAABB)) break;
            unionBox(a->mAABB, a->mpChild[0]->mAABB, a->mpChild[1]->mAABB);
        }
    }
    if (depth > depthLimit(mLeafNum)) rebalanceAbove(leaf);
}

namespace {

uint32_t countLeaves(const Node* node) {
    if (node->isLeaf()) return 1;
    return countLeaves(node->mpChild[0]) + countLeaves(node->mpChild[1]);
}

// Gathers the leaves under `top` and its internal nodes (top included).
void gatherSubtree(Node* top, std::vector<Node*>& leaves, std::vector<Node*>& inner) {
    std::vector<Node*> stack{top};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->isLeaf()) {
            leaves.push_back(n);
            continue;
        }
        inner.push_back(n);
        stack.push_back(n->mpChild[1]);
        stack.push_back(n->mpChild[0]);
    }
}

// Builds a balanced subtree over leaves [begin, end) from the spare internal nodes: the
// leaves split at the median centre along the widest spread of centres.
Node* buildBalanced(Node** begin, Node** end, std::vector<Node*>& spare, Node* parent) {
    if (end - begin == 1) {
        (*begin)->mpParent = parent;
        return *begin;
    }
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (Node** p = begin; p != end; ++p) {
        const JxAABB& b = (*p)->mAABB;
        const float c[3] = {b.min.x + b.max.x, b.min.y + b.max.y, b.min.z + b.max.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    int axis = 0;
    for (int k = 1; k < 3; ++k) {
        if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
    }
    Node** mid = begin + (end - begin) / 2;
    std::nth_element(begin, mid, end, [axis](const Node* a, const Node* b) {
        const float ca = (&a->mAABB.min.x)[axis] + (&a->mAABB.max.x)[axis];
        const float cb = (&b->mAABB.min.x)[axis] + (&b->mAABB.max.x)[axis];
        // NaN centres sort last, so the order stays strict.
        return ca < cb || (cb != cb && ca == ca);
    });
    Node* node = spare.back();
    spare.pop_back();
    node->mpParent = parent;
    node->mpChild[0] = buildBalanced(begin, mid, spare, node);
    node->mpChild[1] = buildBalanced(mid, end, spare, node);
    unionBox(node->mAABB, node->mpChild[0]->mAABB, node->mpChild[1]->mAABB);
    return node;
}

}  // namespace

void cDynamicBVHCollision::rebalanceAbove(Node* leaf) {
    // Walk up with the leaf count of the side we come from until one side outweighs.
    Node* from = leaf;
    uint32_t fromCount = 1;
    for (Node* a = leaf->mpParent; a; a = a->mpParent) {
        Node* other = a->mpChild[a->mpChild[0] == from ? 1 : 0];
        uint32_t total = fromCount + countLeaves(other);
        if (double(std::max(fromCount, total - fromCount)) > kScapegoatShare * double(total)) {
            rebuildSubtree(a);
            return;
        }
        from = a;
        fromCount = total;
    }
    rebuildSubtree(mpRoot);
}

void cDynamicBVHCollision::rebuildSubtree(Node* top) {
    if (!top || top->isLeaf()) return;
    std::vector<Node*> leaves, inner;
    gatherSubtree(top, leaves, inner);
    Node* parent = top->mpParent;
    Node* built = buildBalanced(leaves.data(), leaves.data() + leaves.size(), inner, parent);
    if (!parent) {
        mpRoot = built;
    } else {
        parent->mpChild[parent->mpChild[0] == top ? 0 : 1] = built;
    }
}

void cDynamicBVHCollision::removeLeaf(Node* leaf, bool recycle) {
    if (!leaf || !mpRoot) return;
    --mLeafNum;
    if (leaf == mpRoot) {
        mpRoot = nullptr;
        if (recycle) freeNode(leaf);
        return;
    }
    Node* parent = leaf->mpParent;
    Node* grand = parent->mpParent;
    Node* sibling = parent->mpChild[parent->mpChild[0] == leaf ? 1 : 0];
    if (!grand) {
        mpRoot = sibling;
        sibling->mpParent = nullptr;
    } else {
        grand->mpChild[grand->mpChild[0] == parent ? 0 : 1] = sibling;
        sibling->mpParent = grand;
    }
    freeNode(parent);
    if (grand) refit(grand);
    leaf->mpParent = nullptr;
    if (recycle) freeNode(leaf);
}

void cDynamicBVHCollision::updateLeaf(const JxAABB& box, Node* leaf, uint32_t mode) {
    if (!leaf) return;
    JxAABB b;
    setBox(b, box);
    if (sameBox(b, leaf->mAABB)) return;
    leaf->mAABB = b;
    switch (mode) {
    case 0:
        if (leaf->mpParent) refit(leaf->mpParent);
        return;
    case 1: {
        Node* a = leaf->mpParent;
        if (!a) return;
        Node* start = nullptr;
        for (Node* n = a; n; n = n->mpParent) {
            JxAABB u;
            unionBox(u, n->mpChild[0]->mAABB, n->mpChild[1]->mAABB);
            if (containsBox(n->mAABB, u)) {
                if (n == a) return;
                start = n;
                break;
            }
        }
        removeLeaf(leaf, false);
        // The start node survives the removal: only the leaf's parent is recycled.
        insertLeaf(start ? start : mpRoot, leaf);
        return;
    }
    case 2:
        if (!leaf->mpParent) return;
        removeLeaf(leaf, false);
        insertLeaf(mpRoot, leaf);
        return;
    default:
        return;
    }
}

uint32_t cDynamicBVHCollision::destroyLeaf(Node* leaf) {
    removeLeaf(leaf, true);
    return 0;
}

uint32_t cDynamicBVHCollision::query(JxGeometry* shape, void* owner, Callback callback,
                                     void* userData, uint8_t firstHit, int32_t slot) {
    if (!shape || !callback || !mpRoot) return 0;
    QueryContext q{shape, owner, callback, userData, firstHit != 0};
    switch (shape->getType()) {
    case kJxGeomLineSegment: {
        JxBoxCaster c;
        c.setSegment(static_cast<JxGeomLineSegment*>(shape)->mLineSegment);
        return runQuery([&](const JxAABB& b) { return c.hit(b); }, q, mpRoot, slot);
    }
    case kJxGeomRay: {
        JxBoxCaster c;
        c.setRay(static_cast<JxGeomRay*>(shape)->mRay);
        return runQuery([&](const JxAABB& b) { return c.hit(b); }, q, mpRoot, slot);
    }
    case kJxGeomSphere: {
        const JxSphere& s = static_cast<JxGeomSphere*>(shape)->mSphere;
        return runQuery([&](const JxAABB& b) { return isHitAABBSphere(b, s); }, q, mpRoot, slot);
    }
    case kJxGeomCapsule: {
        const JxCapsule& c = static_cast<JxGeomCapsule*>(shape)->mCapsule;
        return runQuery([&](const JxAABB& b) { return isHitCapsuleAABB(c, b); }, q, mpRoot, slot);
    }
    case kJxGeomAABB: {
        // The callbacks see a box of the tree's own, not the caller's object.
        JxGeomAABB box(static_cast<JxGeomAABB*>(shape)->mAABB);
        q.shape = &box;
        const JxAABB& a = box.mAABB;
        return runQuery([&](const JxAABB& b) { return overlapBox(a, b); }, q, mpRoot, slot);
    }
    case kJxGeomOBB: {
        const JxOBB& o = static_cast<JxGeomOBB*>(shape)->mOBB;
        return runQuery([&](const JxAABB& b) { return isHitOBBAABB(o, b); }, q, mpRoot, slot);
    }
    case kJxGeomRayY: {
        const JxRayY& r = static_cast<JxGeomRayY*>(shape)->mRayY;
        return runQuery([&](const JxAABB& b) { return isHitRayYAABB(r, b); }, q, mpRoot, slot);
    }
    default:
        return 0;
    }
}

void cDynamicBVHCollision::emptyTree() {
    if (!mpRoot) return;
    Node* root = mpRoot;
    mpRoot = nullptr;
    // Every node is unlinked before it is visited, so deleting one never reaches its children.
    // Nodes of the reserved block are only unlinked; they stay out of use.
    forEachNodePostOrder(root, [this](Node* node) {
        if (!isReserved(node)) delete node;
    });
}

void cDynamicBVHCollision::reset() {
    emptyTree();
    deleteRecycledNodes();
    mLeafNum = 0;
}

void cDynamicBVHCollision::deleteRecycledNodes() {
    mNoUseNodeArray.deleteAll(true);
}

void cDynamicBVHCollision::recycleAll() {
    Node* root = mpRoot;
    mpRoot = nullptr;
    forEachNodePostOrder(root, [this](Node* node) { freeNode(node); });
}

bool cDynamicBVHCollision::reserveNodes(uint32_t count) {
    if (mReservedNodeNoUseNum != mReservedNodeNoUseMax) return false;
    // The old block is wholly free: release it with its stack.
    if (mpReservedNodes) {
        for (uint32_t i = 0; i < mReservedNodeNoUseMax; ++i) mpReservedNodes[i].~Node();
        jxFreeFor(Node::DTI, mpReservedNodes);
    }
    jxFreeFor(DTI, mppReservedNoUse);
    mpReservedNodes = nullptr;
    mppReservedNoUse = nullptr;
    mReservedNodeNoUseNum = mReservedNodeNoUseMax = 0;
    if (count == 0) return true;
    void* block = jxAllocateFor(Node::DTI, sizeof(Node) * size_t(count), Node::DTI.getId());
    auto* stack = static_cast<Node**>(jxAllocateFor(DTI, sizeof(Node*) * size_t(count)));
    if (!block || !stack) {
        jxFreeFor(Node::DTI, block);
        jxFreeFor(DTI, stack);
        return false;
    }
    mpReservedNodes = static_cast<Node*>(block);
    mppReservedNoUse = stack;
    for (uint32_t i = 0; i < count; ++i) {
        new (&mpReservedNodes[i]) Node();
        // Handed out from the top: node 0 last.
        mppReservedNoUse[i] = &mpReservedNodes[i];
    }
    mReservedNodeNoUseNum = mReservedNodeNoUseMax = count;
    return true;
}

void cDynamicBVHCollision::shiftOrigin(const JxVector3& offset) {
    if (!mpRoot) return;
    // Pre-order walk without recursion over the parent links.
    Node* node = mpRoot;
    for (;;) {
        JxAABB& b = node->mAABB;
        b.min = {b.min.x + offset.x, b.min.y + offset.y, b.min.z + offset.z, 0.0f};
        b.max = {b.max.x + offset.x, b.max.y + offset.y, b.max.z + offset.z, 0.0f};
        if (!node->isLeaf()) {
            node = node->mpChild[0];
            continue;
        }
        // Climb to the first ancestor whose child 1 has not been visited.
        for (;;) {
            Node* parent = node->mpParent;
            if (!parent || node == mpRoot) return;
            if (parent->mpChild[0] == node) {
                node = parent->mpChild[1];
                break;
            }
            node = parent;
        }
    }
}

void cDynamicBVHCollision::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mpRoot", kJxPropClassRef, &mpRoot, kJxPropAttrNoSave);
    list->addVariable(this, "mLeafNum", kJxPropU32, &mLeafNum, 0x1);
    list->addVariable(this, "mUpdateBackNum", kJxPropS32, &mUpdateBackNum, 0);
    list->addVariable(this, "mNoUseNodeArray", kJxPropClass, &mNoUseNodeArray, kJxPropAttrNoSave);
    list->addVariable(this, "mReservedNodeNoUseNum", kJxPropU32, &mReservedNodeNoUseNum, 0x3);
    list->addVariable(this, "mReservedNodeNoUseMax", kJxPropU32, &mReservedNodeNoUseMax, 0x3);
}

// [SECTION] Shared traversal stacks

void cDynamicBVHCollision::createQueryStacks() {
    std::lock_guard<std::mutex> lock(gStackLock);
    if (gStackBlock.load(std::memory_order_relaxed)) return;
    auto* block = static_cast<QueryStack*>(allocShared(sizeof(QueryStack) * kTableSize));
    if (!block) return;
    for (uint32_t& d : gStackDepth) d = 0;
    for (uint32_t i = 0; i < kTableSize; ++i) {
        block[i] = QueryStack{0, 0, nullptr};
        gStackTable[i] = &block[i];
    }
    gStackBlock.store(block, std::memory_order_release);
}

void cDynamicBVHCollision::releaseQueryStackBuffers() {
    std::lock_guard<std::mutex> lock(gStackLock);
    QueryStack* block = gStackBlock.load(std::memory_order_relaxed);
    if (!block) return;
    for (uint32_t i = 0; i < kTableSize; ++i) {
        freeShared(block[i].items);
        block[i] = QueryStack{0, 0, nullptr};
    }
}

void cDynamicBVHCollision::destroyQueryStacks() {
    std::lock_guard<std::mutex> lock(gStackLock);
    QueryStack* block = gStackBlock.load(std::memory_order_relaxed);
    if (!block) return;
    gStackBlock.store(nullptr, std::memory_order_release);
    for (uint32_t i = 0; i < kTableSize; ++i) {
        freeShared(block[i].items);
        gStackTable[i] = nullptr;
    }
    freeShared(block);
}

bool cDynamicBVHCollision::hasQueryStacks() {
    return gStackBlock.load(std::memory_order_acquire) != nullptr;
}
