// In-memory hierarchies (kind 0): neighbouring items are paired in their given order, level
// by level, into one node pool made at the first build; later builds refit the boxes only.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/collision/scroll/bvh_collision.h"
#include "engine/core/allocator.h"

// Builds and refits a binary box hierarchy over a caller's array of item boxes, for items that
// move between builds. setItemCount prepares the work state; build then makes the node pool,
// records the boxes and fills the nodes. Nodes are written leaves first, level by level, and
// levelStarts remembers where the levels begin, so a refit can go through them in the same order.
// The root is built last and then copied to pool position 0, where walks start.
JX_DEFINE_CLASS(cBVHCollision::cWorkBuildOnlineFast, JxObject, 0);

namespace {

void bvhUnion(JxAABB& out, const JxAABB& a, const JxAABB& b) {
    out.min = {std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z), 0.0f};
    out.max = {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z), 0.0f};
}

// Items are numbered with 16 bits.
constexpr uint32_t kBvhMaxOnlineItems = 0x10000;

}  // namespace

// The work's pool pointer is an alias of the tree's mpOnlineNodes, so it is not freed here;
// freeNodes releases that block. The item boxes are freed only when owned, and build clears that
// flag because it borrows the caller's array.
cBVHCollision::cWorkBuildOnlineFast::~cWorkBuildOnlineFast() {
    if (ownsItemBoxes) jxFreeFor(DTI, const_cast<JxAABB*>(itemBoxes));
    jxFreeFor(DTI, extraBuffer);
}

void cBVHCollision::OnlineNode::setBox(const JxAABB& b) {
    box.min = {b.min.x, b.min.y, b.min.z, 0.0f};
    box.max = {b.max.x, b.max.y, b.max.z, 0.0f};
}

void cBVHCollision::OnlineNode::clearChildLinks() {
    // Iterative: a pool's levels are short, but links of other trees need not be.
    OnlineNode* pending[64];
    uint32_t depth = 0;
    pending[depth++] = this;
    while (depth) {
        OnlineNode* n = pending[--depth];
        OnlineNode* a = n->childA;
        OnlineNode* b = n->childB;
        n->childA = n->childB = nullptr;
        // One node is taken and at most two are added, so the pending count grows by at most one
        // per level.
        if (a && depth < 64) pending[depth++] = a;
        if (b && depth < 64) pending[depth++] = b;
    }
}

void cBVHCollision::OnlineNode::freeOwnedChildren() {
    for (OnlineNode** child : {&childA, &childB}) {
        const bool notOwned = child == &childA ? notOwnedA : notOwnedB;
        if (*child && !notOwned) {
            (*child)->freeOwnedChildren();
            // The subtree goes first because its links are read from the child about to be freed.
            // Pool nodes are marked not owned and skipped: they have no allocation of their own.
            if (JxAllocator* a = getAllocator(kJxAllocResource)) a->free(*child);
        }
        *child = nullptr;
    }
}

void cBVHCollision::OnlineNode::deletePool(OnlineNode* pool) {
    if (!pool) return;
    if (JxAllocator* a = getAllocator(kJxAllocResource)) a->free(pool);
}

void cBVHCollision::setItemCount(uint32_t count, bool recreateWork, uint32_t online) {
    if ((recreateWork && mHeader.itemCount > count) || !mpWork) {
        delete mpWork;
        mpWork = nullptr;
        // Only the value 1 creates a work object; with any other, mpWork stays null and build
        // returns at once.
        if (online == 1) mpWork = new cWorkBuildOnlineFast();
    }
    if (count == mHeader.itemCount) return;
    if (online && count < mHeader.itemCount) {
        mHeader.itemCount = count;
        return;
    }
    mHeader.itemCount = count;
    jxFreeFor(DTI, mpItemIndex);
    mpItemIndex = count ? static_cast<uint16_t*>(jxAllocateFor(DTI, size_t(count) * sizeof(uint16_t))) : nullptr;
    for (uint32_t i = 0; mpItemIndex && i < count; ++i) mpItemIndex[i] = uint16_t(i);
}

// Call setItemCount first. The itemBoxes pointer is kept and walks test items against it, so the
// array must outlive them. rootBox must enclose all the items: walks test the shape against it
// first and report nothing on a miss, whatever the nodes hold.
void cBVHCollision::build(const JxAABB& rootBox, const JxAABB* itemBoxes, uint32_t forceFull) {
    if (!mpWork) return;
    allocNodePool();
    mpWork->reserved = 0;
    mpWork->ownsItemBoxes = 0;
    mpWork->itemBoxes = itemBoxes;
    mHeader.root.min = {rootBox.min.x, rootBox.min.y, rootBox.min.z, 0.0f};
    mHeader.root.max = {rootBox.max.x, rootBox.max.y, rootBox.max.z, 0.0f};
    buildNodes(forceFull);
}

void cBVHCollision::allocNodePool() {
    if (mHeader.pool == 1 || !mpWork) return;
    freeNodes();
    if (!mHeader.inBlock) jxFreeFor(DTI, mpNodes4);
    mpNodes4 = nullptr;
    // Set only after freeNodes, which reads this flag to decide whether the old nodes are one
    // block or were allocated one by one.
    mHeader.pool = 1;
    // One position for the root copy, then each level's nodes, halved rounding up: 5 items need 1
    // + 3 + 2 + 1 = 7. With no items the pool is position 0 alone.
    uint32_t size = 1;
    for (uint32_t m = (std::min(mHeader.itemCount, kBvhMaxOnlineItems) + 1) / 2; m; m = (m + 1) / 2) {
        size += m;
        // Without this stop the loop would never end, since (1 + 1) / 2 is 1 again.
        if (m == 1) break;
    }
    JxAllocator* a = getAllocator(kJxAllocResource);
    void* block = a ? a->allocate(size_t(size) * sizeof(OnlineNode), 16) : nullptr;
    if (!block) return;
    mpOnlineNodes = static_cast<OnlineNode*>(block);
    for (uint32_t i = 0; i < size; ++i) {
        OnlineNode* n = new (mpOnlineNodes + i) OnlineNode();
        n->notOwnedA = n->notOwnedB = 1;
    }
    mpWork->poolSize = size;
    mpWork->pool = mpOnlineNodes;
}

void cBVHCollision::freeNodes() {
    if (!mpOnlineNodes) return;
    if (mHeader.pool) {
        mpOnlineNodes[0].clearChildLinks();
        OnlineNode::deletePool(mpOnlineNodes);
    } else {
        mpOnlineNodes[0].freeOwnedChildren();
        if (JxAllocator* a = getAllocator(kJxAllocResource)) a->free(mpOnlineNodes);
    }
    mpOnlineNodes = nullptr;
    if (mpWork) {
        mpWork->pool = nullptr;
        mpWork->poolSize = 0;
    }
}

void cBVHCollision::buildNodes(uint32_t forceFull) {
    cWorkBuildOnlineFast* w = mpWork;
    if (!w || !w->itemBoxes || !mpOnlineNodes) return;
    const JxAABB* boxes = w->itemBoxes;
    OnlineNode* node = mpOnlineNodes + 1;  // built node k is pool position 1 + k
    const uint32_t n = mHeader.itemCount;
    if (n == 0 || n > kBvhMaxOnlineItems) return;
    if (!w->built || forceFull == 1) {
        // The pool was sized for the first build's count; more items would not fit.
        uint32_t needed = 1;
        for (uint32_t m = (n + 1) / 2; m; m = (m + 1) / 2) {
            needed += m;
            if (m == 1) break;
        }
        if (needed > w->poolSize) return;
        for (uint32_t k = 0; k < n / 2; ++k) {
            node[k].itemA = uint16_t(2 * k);
            node[k].itemB = uint16_t(2 * k + 1);
            // Bits 4 and 8 say that itemA and itemB are items; bits 1 and 2 say that childA and
            // childB are nodes. Walks shift 1 and 4 by the side number to test them.
            node[k].flags = 4 | 8;
            node[k].childA = node[k].childB = nullptr;
            bvhUnion(node[k].box, boxes[2 * k], boxes[2 * k + 1]);
        }
        uint32_t next = n / 2;
        if (n & 1) {
            node[next].itemA = uint16_t(n - 1);
            // This 0 is a filler, not item 0: without bit 8 in the flags, itemB is not read.
            node[next].itemB = 0;
            node[next].flags = 4;
            node[next].childA = node[next].childB = nullptr;
            node[next].setBox(boxes[n - 1]);
            ++next;
        }
        w->levelStarts[0] = 0;
        w->levelCount = 1;
        uint32_t m = next;
        // Leaves room in levelStarts for the end entry written after the loop.
        while (m > 1 && w->levelCount + 1 < cWorkBuildOnlineFast::kMaxLevels) {
            const uint32_t prev = w->levelStarts[w->levelCount - 1];
            w->levelStarts[w->levelCount] = next;
            for (uint32_t j = 0; j < m / 2; ++j, ++next) {
                OnlineNode& p = node[next];
                p.childA = &node[prev + 2 * j];
                p.childB = &node[prev + 2 * j + 1];
                p.itemA = p.itemB = 0;
                p.flags = 1 | 2;
                bvhUnion(p.box, p.childA->box, p.childB->box);
            }
            // An odd node out gets a parent of its own with one child. For 5 items the leaves are
            // nodes 0 to 2, node 3 joins 0 and 1, node 4 holds 2 alone, and node 5 joins 3 and 4.
            if (m & 1) {
                OnlineNode& p = node[next++];
                p.childA = &node[prev + m - 1];
                p.childB = nullptr;
                p.itemA = p.itemB = 0;
                p.flags = 1;
                p.box = p.childA->box;
            }
            m = (m + 1) / 2;
            ++w->levelCount;
        }
        // The end entry closes the last level, so levelCount finishes one above the number of
        // levels: 5 items give 0, 3, 5, 6. nodeCount adds the root copy, here 7.
        w->levelStarts[w->levelCount] = next;
        mHeader.nodeCount = int32_t(next + 1);
        ++w->levelCount;
        w->built = 1;
    } else {
        if (w->levelCount < 2) return;
        // The item numbers come from the last full build, so the box array must still cover all of
        // those items.
        for (uint32_t k = w->levelStarts[0]; k < w->levelStarts[1]; ++k) {
            OnlineNode& p = node[k];
            if (!(p.flags & 4)) continue;
            if (p.flags & 8) bvhUnion(p.box, boxes[p.itemA], boxes[p.itemB]);
            else p.setBox(boxes[p.itemA]);
        }
        // Levels go upwards so that each parent reads child boxes already refreshed. Boxes are
        // recomputed rather than grown, so they can shrink again.
        for (uint32_t level = 1; level + 1 < w->levelCount; ++level)
            for (uint32_t k = w->levelStarts[level]; k < w->levelStarts[level + 1]; ++k) {
                OnlineNode& p = node[k];
                if (!(p.flags & 1)) continue;
                if (p.flags & 2) bvhUnion(p.box, p.childA->box, p.childB->box);
                else p.box = p.childA->box;
            }
    }
    // Needed after a refit too, as the root's box has changed. The copied links point at the same
    // children in the pool.
    mpOnlineNodes[0] = mpOnlineNodes[mHeader.nodeCount - 1];
}
