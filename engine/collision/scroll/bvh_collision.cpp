#include "engine/collision/scroll/bvh_collision.h"

#include <cstring>

#include "engine/core/jx_stream.h"
#include "engine/core/stream_reader.h"

JX_DEFINE_CLASS(cBVHCollision, JxObject, 0);

cBVHCollision::cBVHCollision() = default;

cBVHCollision::~cBVHCollision() { release(); }

void cBVHCollision::release() {
    freeNodes();
    jxFreeFor(DTI, mpItemIndex);
    mpItemIndex = nullptr;
    delete mpWork;
    mpWork = nullptr;
    if (!mHeader.inBlock) {
        jxFreeFor(DTI, mpNodes2);
        jxFreeFor(DTI, mpNodes4);
    }
    mpNodes2 = nullptr;
    mpNodes4 = nullptr;
}

namespace {

// One pending node of the simulated walk.
struct BvhCheckEntry {
    uint32_t node;
};

// The walk every traversal makes when all tests pass, with the traversal's stack discipline:
// children are pushed in child order after their parent is popped. A traversal that skips some
// children never holds more pending nodes than this walk does at the same point.
template <class ForEachInner>
bool bvhWalkFits(uint32_t nodeCount, ForEachInner forEachInner) {
    BvhCheckEntry stack[cBVHCollision::kStackEntries];
    uint32_t depth = 0;
    uint64_t visits = 0;
    stack[depth++] = {0};
    while (depth) {
        const uint32_t node = stack[--depth].node;
        if (++visits > nodeCount) return false;  // a cycle or a shared subtree
        bool fits = true;
        forEachInner(node, [&](uint32_t child) {
            if (depth == cBVHCollision::kStackEntries) {
                fits = false;
                return;
            }
            stack[depth++] = {child};
        });
        if (!fits) return false;
    }
    return true;
}

}  // namespace

bool cBVHCollision::checkNodes() const {
    const int32_t n = mHeader.nodeCount;
    const uint32_t items = mHeader.itemCount;
    if (mHeader.kind == kKindWide4) {
        if (n < 1 || !mpNodes4) return false;
        for (int32_t i = 0; i < n; ++i) {
            const Node4& node = mpNodes4[i];
            for (int j = 1; j < 4; ++j)
                if (node.flags[j] != node.flags[0]) return false;
            for (int j = 0; j < 4; ++j) {
                const bool inner = node.flags[0] & (1u << j);
                const bool item = node.flags[0] & (0x10u << j);
                if (inner && item) return false;
                if (inner && node.child[j] >= uint32_t(n)) return false;
                if (item && node.child[j] >= items) return false;
            }
        }
        return bvhWalkFits(uint32_t(n), [this](uint32_t at, auto push) {
            const Node4& node = mpNodes4[at];
            for (int j = 0; j < 4; ++j)
                if (node.flags[0] & (1u << j)) push(node.child[j]);
        });
    }
    if (mHeader.kind == kKindTwoBox) {
        if (n < 1 || !mpNodes2) return false;
        for (int32_t i = 0; i < n; ++i) {
            const Node2& node = mpNodes2[i];
            const uint16_t child[2] = {node.childA, node.childB};
            for (int side = 0; side < 2; ++side) {
                const bool inner = node.flags & (1u << side);
                const bool item = node.flags & (4u << side);
                if (inner && item) return false;
                if (inner && child[side] >= uint32_t(n)) return false;
                if (item && child[side] >= items) return false;
            }
        }
        return bvhWalkFits(uint32_t(n), [this](uint32_t at, auto push) {
            const Node2& node = mpNodes2[at];
            if (node.flags & 1) push(node.childA);
            if (node.flags & 2) push(node.childB);
        });
    }
    return true;  // no nodes to check
}

bool cBVHCollision::read(JxStreamReader* reader, LoadCursor* cursor) {
    release();
    std::memset(&mHeader, 0, sizeof mHeader);
    auto refuse = [this] {
        release();
        std::memset(&mHeader, 0, sizeof mHeader);
        return false;
    };
    if (!reader || reader->read(&mHeader, sizeof mHeader) != sizeof mHeader) return refuse();
    if (mHeader.magic != kMagic || mHeader.version != kVersion) return refuse();
    mHeader.root.min.w = 0.0f;
    mHeader.root.max.w = 0.0f;
    mHeader.inBlock = cursor ? 1 : 0;
    size_t nodeSize = 0;
    if (mHeader.kind == kKindWide4) nodeSize = sizeof(Node4);
    if (mHeader.kind == kKindTwoBox) nodeSize = sizeof(Node2);
    if (!nodeSize) return true;
    if (mHeader.nodeCount < 1) return refuse();
    const uint64_t bytes = uint64_t(uint32_t(mHeader.nodeCount)) * nodeSize;
    // Without a load block the nodes come from the heap: never more than a stream of known size
    // still holds, so a lying count cannot ask for gigabytes before the short read refuses it.
    JxStream* stream = reader->getStream();
    if (!cursor && stream && stream->getSize() && bytes > reader->getRemaining()) return refuse();
    void* nodes = nullptr;
    if (cursor) {
        nodes = cursor->take(bytes);
    } else if (bytes <= UINT32_MAX) {
        nodes = jxAllocateFor(DTI, size_t(bytes));
    }
    if (!nodes) return refuse();
    if (mHeader.kind == kKindWide4) mpNodes4 = static_cast<Node4*>(nodes);
    else mpNodes2 = static_cast<Node2*>(nodes);
    if (reader->read(nodes, uint32_t(bytes)) != bytes) return refuse();
    if (!checkNodes()) return refuse();
    return true;
}
