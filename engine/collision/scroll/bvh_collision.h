// cBVHCollision: static bounding-volume hierarchy over item boxes (the triangles of one part of
// a static collision mesh, or the parts of a whole mesh). Trees read from files come in two
// node layouts: kind 1, four-wide nodes whose child boxes are stored as six four-float rows for
// four-lane tests, and kind 2, binary nodes holding both child boxes. Kind 0 trees are built in
// memory by their owners; a file's kind 0 block carries no nodes.
//
// The reader refuses a block whose nodes lie: an inner child past the node count, an item past
// the item count, a child flagged both inner and item, a four-wide flag word whose four copies
// differ, or a tree whose walk could need more than kStackEntries pending nodes or could visit
// more nodes than the block holds (a cycle or shared subtrees). A refused tree is left empty.
#pragma once
#include <cstdint>

#include "engine/collision/scroll/load_cursor.h"
#include "engine/core/property_values.h"
#include "engine/core/type_record.h"

class JxGeometry;
class JxStreamReader;
struct JxLineSegment;

// Item callback of the tree walks: (user, info, item number, extra word 0); non-zero is a hit.
using ScrItemCallback = int32_t (*)(void* user, void* info, uint32_t item, uint32_t extra);

// The four-lane segment test of the four-wide walks for one box: separating axes of the box
// faces and of the segment crossed with the box axes, the crossed ones widened by one float
// epsilon. Inclusive; it never misses a box the segment touches.
bool isHitAABBSegmentSat(const JxAABB& box, const JxLineSegment& segment);

class cBVHCollision : public JxObject {
    JX_DECLARE_CLASS(cBVHCollision)
public:
    static constexpr uint32_t kMagic = 0x43485642;  // "BVHC" read as a little-endian word
    static constexpr uint32_t kVersion = 2008120100;
    // Entries of one query stack: no accepted tree needs more while it is walked.
    static constexpr uint32_t kStackEntries = 255;
    // Thread slots with query stacks, and nesting levels per slot.
    static constexpr uint32_t kStackSlots = 41;
    static constexpr uint32_t kStackLevels = 2;

    enum Kind : int32_t { kKindOnline = 0, kKindWide4 = 1, kKindTwoBox = 2 };

    struct Header {
        uint32_t magic;
        uint32_t version;
        int32_t kind;
        uint32_t reserved0c;
        JxAABB root;
        int32_t nodeCount;
        uint32_t itemCount;
        uint8_t pool;     // the in-memory build made its node pool
        uint8_t inBlock;  // 1: the node array lives in a load block, 0: the tree allocated it
        uint8_t reserved3a[6];
    };
    static_assert(sizeof(Header) == 64);

    // Four-wide node: flag byte repeated four times (bit j child j inner, bit 4+j child j an
    // item), the children's indices, then the children's boxes as rows of four lanes.
    struct Node4 {
        uint8_t flags[4];
        uint16_t child[4];
        uint32_t reserved0c;
        float minX[4], minY[4], minZ[4];
        float maxX[4], maxY[4], maxZ[4];
    };
    static_assert(sizeof(Node4) == 112);

    // Two-box node: flags bit 0 / 1 child A / B inner, bit 2 / 3 child A / B an item.
    struct Node2 {
        JxAABB boxA;
        JxAABB boxB;
        uint16_t childA;
        uint16_t childB;
        uint8_t flags;
        uint8_t reserved45[11];
    };
    static_assert(sizeof(Node2) == 80);

    // Node of an in-memory tree: its own box, the items or inner children of sides A and B
    // (flags as the two-box node's) and whether each child is owned elsewhere (the pool).
    struct OnlineNode {
        JxAABB box{{3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 0.0f}, {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, 0.0f}};
        uint16_t itemA = 0;
        uint16_t itemB = 0;
        uint8_t flags = 0;
        uint8_t notOwnedA = 0;
        uint8_t notOwnedB = 0;
        OnlineNode* childA = nullptr;
        OnlineNode* childB = nullptr;

        void setBox(const JxAABB& b);
        // Nulls the child links of the subtree, each before descending.
        void clearChildLinks();
        // Frees, depth first, every child this node owns.
        void freeOwnedChildren();
        static void deletePool(OnlineNode* pool);
    };

    // Build state of an in-memory tree: the owner's item boxes, the node pool and the levels of
    // the last full build, which a refit walks bottom up.
    class cWorkBuildOnlineFast : public JxObject {
        JX_DECLARE_CLASS(cWorkBuildOnlineFast)
    public:
        static constexpr uint32_t kMaxLevels = 25;
        cWorkBuildOnlineFast() = default;
        ~cWorkBuildOnlineFast() override;
        cWorkBuildOnlineFast(const cWorkBuildOnlineFast&) = delete;
        cWorkBuildOnlineFast& operator=(const cWorkBuildOnlineFast&) = delete;

        uint8_t ownsItemBoxes = 0;
        const JxAABB* itemBoxes = nullptr;
        uint32_t reserved = 0;
        uint32_t poolSize = 0;
        uint8_t built = 0;
        void* extraBuffer = nullptr;
        uint32_t slotWords[41] = {};
        uint32_t levelStarts[kMaxLevels] = {};
        uint32_t levelCount = 0;
        OnlineNode* pool = nullptr;
    };

    cBVHCollision();
    ~cBVHCollision() override;
    cBVHCollision(const cBVHCollision&) = delete;
    cBVHCollision& operator=(const cBVHCollision&) = delete;

    // Reads the 64-byte block and its node array. With a cursor the nodes are taken from the
    // load block, else allocated. False (the tree left empty, header cleared) on a wrong magic
    // or version, a short stream, a take past the block, a failed allocation or lying nodes.
    bool read(JxStreamReader* reader, LoadCursor* cursor);
    // Frees what the tree allocated itself and leaves it empty.
    void release();

    const Header& getHeader() const { return mHeader; }
    int32_t getKind() const { return mHeader.kind; }
    uint32_t getItemCount() const { return mHeader.itemCount; }
    int32_t getNodeCount() const { return mHeader.nodeCount; }
    const Node4* getNodes4() const { return mpNodes4; }
    const Node2* getNodes2() const { return mpNodes2; }

    // Walks the tree with a segment (2), ray (3, four-wide only), box (7) or vertical ray (21)
    // and calls `callback` for every item whose box the shape may touch. traverse answers the
    // OR of all results; traverseFirst the first non-zero result. Other shapes report nothing.
    // Slots 0 to 40 walk on their preallocated stacks; any other slot, a third nested walk or
    // a missing stack block walks recursively.
    int32_t traverse(const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                     uint32_t slot) const;
    int32_t traverseFirst(const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                          uint32_t slot) const;

    // The walk of the nearest-hit segment casts (kinds 1 and 2; false for the in-memory kind,
    // which walks with traverse): the segment p0 -> p1 against every box widened by `widening`
    // on each side, by its slab interval (the inverse direction taken once; an axis the segment
    // does not move along by the widened interval alone) clipped to fractions 0 .. min(1, *best).
    // *best is read again before every node and item, so a nearer hit the callback keeps cuts
    // the rest of the walk; a pending node entered beyond it is dropped. The items reported are
    // those traverse reports, in the same order, less those a walk with the widened box could
    // only meet beyond *best. `result` receives the OR of the callbacks' results.
    bool traverseSegmentCast(const JxLineSegment& segment, float widening, const float* best, void* user,
                             ScrItemCallback callback, void* info, uint32_t slot, int32_t* result) const;

    // The shared query stacks; the collision system makes them at start and frees them at end.
    static void createQueryStacks();
    static void destroyQueryStacks();
    // Nesting depth of a slot's walks (0 when none runs).
    static uint32_t getStackDepth(uint32_t slot);

    // In-memory trees (kind 0): the item count and, with recreateWork, a fresh work record
    // when online is 1; then build pairs neighbouring items level by level on the first call
    // (or when forced) and refits the boxes on later calls. The owner keeps the item boxes.
    void setItemCount(uint32_t count, bool recreateWork, uint32_t online);
    void build(const JxAABB& rootBox, const JxAABB* itemBoxes, uint32_t forceFull);
    void buildNodes(uint32_t forceFull);
    void allocNodePool();
    void freeNodes();
    const OnlineNode* getOnlineNodes() const { return mpOnlineNodes; }
    const cWorkBuildOnlineFast* getWork() const { return mpWork; }
    const uint16_t* getItemIndex() const { return mpItemIndex; }

    // True when the node array of the header's kind is sound (see the file comment).
    bool checkNodes() const;

private:
    Header mHeader{};
    Node2* mpNodes2 = nullptr;
    Node4* mpNodes4 = nullptr;
    OnlineNode* mpOnlineNodes = nullptr;
    uint16_t* mpItemIndex = nullptr;
    cWorkBuildOnlineFast* mpWork = nullptr;
};
