/*
 * Loads a collision file into one memory block and walks its parts and their items for shape
 * queries. load measures what is left of the stream; readSbc sizes the block, hands out pieces of
 * it in stream order through a cursor and ends with checkIndices, which tests the loaded indices
 * against the counts. A failure once the block exists goes through refuse, which releases what was
 * built so far. The traverse methods pick tree or grid and report item numbers to a callback; grid
 * walks write stamps into the loaded records, so they change data even on a const resource.
 */
#include "engine/collision/scroll/static_collision_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/static_query_entry.h"
#include "engine/core/jx_stream.h"
#include "engine/core/stream_reader.h"

JX_DEFINE_CLASS(rCollision, cResource, 0);

namespace {

constexpr uint64_t sbcRound16(uint64_t n) { return (n + 15) & ~uint64_t(15); }

bool sbcIsTreeKind(uint32_t kind) { return kind == 0 || kind == 1; }

}  // namespace

rCollision::rCollision() { setAttr(0x16); }

rCollision::~rCollision() { unload(); }

bool rCollision::load(JxStream* stream) {
    if (!stream) return false;
    // The largest value stands for an unknown length and turns the length checks off; it stays
    // when the stream reports size 0 or a position past its end. A size of 1000 read from 200
    // leaves 800.
    uint64_t available = UINT64_MAX;
    const uint32_t size = stream->getSize();
    const uint32_t at = stream->tell();
    if (size && at <= size) available = size - at;
    JxStreamReader reader(stream, 4096);
    return readSbc(&reader, available);
}

// The trees and grids were built by placement new inside the load block, so their destructors are
// called by hand before the block goes. The loop needs both the part records and
// mHeader.partCount, which is why the header is cleared last.
void rCollision::unload() {
    for (uint32_t p = 0; mpParts && p < mHeader.partCount; ++p) {
        Part& part = mpParts[p];
        if (part.bvh) part.bvh->~cBVHCollision();
        if (part.grid) part.grid->~cGridCollision();
        part.bvh = nullptr;
        part.grid = nullptr;
        part.gridItems = nullptr;
    }
    if (mpGlobalBVH) mpGlobalBVH->~cBVHCollision();
    if (mpGlobalGrid) mpGlobalGrid->~cGridCollision();
    mpGlobalBVH = nullptr;
    mpGlobalGrid = nullptr;
    mpGlobalGridItems = nullptr;
    // mpParts is the start of the whole block, so this one call releases the arrays, trees and
    // grids as well.
    jxFreeFor(DTI, mpParts);
    jxFreeFor(DTI, mpExtraBuffer);
    mpExtraBuffer = nullptr;
    mpParts = nullptr;
    mpAttributes = nullptr;
    mpItemMap = nullptr;
    mpTriangles = nullptr;
    mpVertices = nullptr;
    mLoadBlockSize = 0;
    std::memset(&mHeader, 0, sizeof mHeader);
}

bool rCollision::refuse() {
    unload();
    return false;
}

// Takes the block and points the cursor at its start. Nonzero counts mean that a resource is still
// loaded, whose block would be lost, so the call is refused.
bool rCollision::allocLoadBlock(uint64_t blockSize, LoadCursor* cursor) {
    if (mHeader.partCount || mHeader.attributeCount || mHeader.itemMapCount || mHeader.triangleCount ||
        mHeader.vertexCount)
        return false;
    if (blockSize > UINT32_MAX) return false;
    // A file without any array still owns a (minimal) block, so a loaded resource always has one.
    void* block = jxAllocateFor(DTI, size_t(blockSize ? blockSize : 16));
    if (!block) return false;
    // Zeroed part records have null tree and grid pointers, so unload can run after a failure at
    // any later point and destroys just what was built.
    std::memset(block, 0, size_t(blockSize));
    cursor->base = static_cast<uint8_t*>(block);
    cursor->offset = 0;
    cursor->size = uint32_t(blockSize);
    mpParts = static_cast<Part*>(block);
    mLoadBlockSize = cursor->size;
    return true;
}

bool rCollision::readSbc(JxStreamReader* reader, uint64_t available) {
    unload();
    if (!reader) return false;
    // Read into a local so that mHeader stays empty for allocLoadBlock and unload until there is
    // storage behind its counts.
    Header file{};
    if (!scrollReadExact(reader, &file, sizeof file)) return false;
    if (file.magic[0] != 'S' || file.magic[1] != 'B' || file.magic[2] != 'C') return false;
    if (file.version / 100 * 100 != kVersionBase) return false;
    uint32_t dataSize = 0;
    if (!scrollReadExact(reader, &dataSize, sizeof dataSize)) return false;

    // Held in 64 bits, as the products and sums below could wrap in 32 and pass for a small file.
    const uint64_t parts = file.partCount;
    const bool partGrids = file.partKind == kKindGrid, globalGrid = file.globalKind == kKindGrid;
    // Grid item records: the parts' counts come with their records, checked once those are read.
    const uint64_t fileBytes = parts * kPartFileSize + (uint64_t(file.attributeCount) + file.triangleCount) * 32 +
                               uint64_t(file.vertexCount) * 16 + uint64_t(file.itemMapCount) * 10 + dataSize +
                               (globalGrid ? parts * kGridItemFileSize : 0);
    // The arrays and the structures' data all come from the stream after the size word.
    if (available != UINT64_MAX &&
        (available < sizeof file + sizeof dataSize || fileBytes > available - (sizeof file + sizeof dataSize)))
        return false;
    const uint64_t treeObject = sbcRound16(sizeof(cBVHCollision));
    // The block must cover every piece the cursor hands out below, so a new take needs its size
    // added here. The tree and grid objects come on top of the file's bytes.
    uint64_t blockSize = parts * sizeof(Part) + (uint64_t(file.attributeCount) + file.triangleCount) * 32 +
                         uint64_t(file.vertexCount) * 16 + uint64_t(file.itemMapCount) * 10 + dataSize;
    if (sbcIsTreeKind(file.partKind)) blockSize += parts * treeObject;
    if (sbcIsTreeKind(file.globalKind)) blockSize += treeObject;
    const uint64_t gridObject = sbcRound16(sizeof(cGridCollision));
    // Room for grid records is reserved from the item map count, because the parts' own counts are
    // not known until their records are read.
    if (partGrids) blockSize += parts * gridObject + uint64_t(file.itemMapCount) * sizeof(GridItem);
    if (globalGrid) blockSize += gridObject + parts * sizeof(GridItem);

    LoadCursor cursor;
    if (!allocLoadBlock(blockSize, &cursor)) return false;
    if (!cursor.take(parts * sizeof(Part))) return refuse();
    // From here on unload visits the part records. Setting the count any earlier would make
    // allocLoadBlock refuse.
    mHeader.partCount = file.partCount;
    for (uint32_t p = 0; p < parts; ++p) {
        // The bytes from 0x20 to 0x2b are not taken over, and the pointers of Part keep the nulls
        // from the zeroed block until their structures are built.
        uint8_t bytes[kPartFileSize];
        if (!scrollReadExact(reader, bytes, sizeof bytes)) return refuse();
        Part& part = mpParts[p];
        std::memcpy(&part.boxMin, bytes + 0x00, 16);
        std::memcpy(&part.boxMax, bytes + 0x10, 16);
        std::memcpy(&part.firstItem, bytes + 0x2c, 4);
        std::memcpy(&part.gridItemCount, bytes + 0x30, 2);
        std::memcpy(&part.reserved32, bytes + 0x32, 2);
        std::memcpy(&part.firstTriangle, bytes + 0x34, 4);
        std::memcpy(&part.reserved38, bytes + 0x38, 4);
        std::memcpy(&part.firstVertex, bytes + 0x3c, 4);
        std::memcpy(part.reserved40, bytes + 0x40, 16);
    }
    if (partGrids) {
        // The parts' grid item records share the M records the block holds room for, and they
        // come from the stream like everything else.
        uint64_t records = 0;
        for (uint32_t p = 0; p < parts; ++p) records += mpParts[p].gridItemCount;
        if (records > file.itemMapCount) return refuse();
        // The subtraction cannot go below zero, because fileBytes was already found to fit in what
        // is available.
        if (available != UINT64_MAX && records * kGridItemFileSize > available - (sizeof file + sizeof dataSize) - fileBytes)
            return refuse();
    }

    // The pointer is stored before the tree reads its data, so after a failed read refuse still
    // reaches the tree and runs its destructor.
    auto readTree = [&](cBVHCollision** out) {
        void* room = cursor.take(treeObject);
        if (!room) return false;
        *out = new (room) cBVHCollision();
        return (*out)->read(reader, &cursor);
    };
    // Builds the grid object and its item records only; the cells come later in the stream and are
    // read once the arrays are in.
    auto makeGrid = [&](cGridCollision** grid, GridItem** items, uint64_t count) {
        void* room = cursor.take(gridObject);
        if (!room) return false;
        *grid = new (room) cGridCollision();
        void* records = cursor.take(count * sizeof(GridItem));
        if (!records) return false;
        *items = static_cast<GridItem*>(records);
        for (uint64_t i = 0; i < count; ++i) {
            GridItem* r = new (&(*items)[i]) GridItem();
            uint8_t bytes[kGridItemFileSize];
            if (!scrollReadExact(reader, bytes, sizeof bytes)) return false;
            std::memcpy(r->boxMin, bytes, 12);
            std::memcpy(&r->value, bytes + 12, 4);
            std::memcpy(r->boxMax, bytes + 16, 12);
            std::memset(r->stamps, 0, sizeof r->stamps);
        }
        return true;
    };
    // The blocks below follow the stream and must keep their order: part trees or part grid
    // records, the global tree or grid records, the four arrays, then the cells of the part grids
    // and of the global grid.
    if (sbcIsTreeKind(file.partKind))
        for (uint32_t p = 0; p < parts; ++p)
            if (!readTree(&mpParts[p].bvh)) return refuse();
    if (partGrids)
        for (uint32_t p = 0; p < parts; ++p)
            if (!makeGrid(&mpParts[p].grid, &mpParts[p].gridItems, mpParts[p].gridItemCount)) return refuse();
    if (sbcIsTreeKind(file.globalKind) && !readTree(&mpGlobalBVH)) return refuse();
    if (globalGrid && !makeGrid(&mpGlobalGrid, &mpGlobalGridItems, parts)) return refuse();

    auto readArray = [&](auto** out, uint64_t count, uint64_t elementSize) {
        *out = nullptr;
        // An empty array takes no room and leaves its pointer null; otherwise the pointer is set
        // only once all its bytes have been read.
        if (!count) return true;
        void* at = cursor.take(count * elementSize);
        if (!at || !scrollReadExact(reader, at, count * elementSize)) return false;
        *out = static_cast<std::remove_pointer_t<decltype(out)>>(at);
        return true;
    };
    if (!readArray(&mpTriangles, file.triangleCount, sizeof(Triangle)) ||
        !readArray(&mpVertices, file.vertexCount, sizeof(JxVector4)) ||
        !readArray(&mpAttributes, file.attributeCount, sizeof(Attribute)) ||
        !readArray(&mpItemMap, file.itemMapCount, sizeof(ItemMapEntry)))
        return refuse();
    if (partGrids)
        for (uint32_t p = 0; p < parts; ++p)
            if (!mpParts[p].grid->read(reader, &cursor)) return refuse();
    if (globalGrid && !mpGlobalGrid->read(reader, &cursor)) return refuse();

    std::memcpy(mHeader.magic, file.magic, sizeof file.magic);
    mHeader.version = file.version;
    mHeader.globalKind = file.globalKind;
    mHeader.partKind = file.partKind;
    mHeader.attributeCount = file.attributeCount;
    mHeader.itemMapCount = file.itemMapCount;
    mHeader.triangleCount = file.triangleCount;
    mHeader.vertexCount = file.vertexCount;
    mHeader.word20 = file.word20;
    mHeader.boundsMin = file.boundsMin;
    mHeader.boundsMax = file.boundsMax;
    mHeader.boundsMin.w = 0.0f;
    mHeader.boundsMax.w = 0.0f;
    if (!checkIndices()) return refuse();
    return true;
}

bool rCollision::checkIndices() const {
    const Header& h = mHeader;
    for (uint32_t t = 0; t < h.triangleCount; ++t)
        if (mpTriangles[t].attribute >= h.attributeCount) return false;
    for (uint32_t p = 0; p < h.partCount; ++p) {
        const Part& part = mpParts[p];
        // An offset equal to the count is allowed, since an empty part may begin at the end.
        // Larger ones must go here, because checkPartItems subtracts firstItem from itemMapCount
        // unsigned.
        if (part.firstItem > h.itemMapCount || part.firstTriangle > h.triangleCount ||
            part.firstVertex > h.vertexCount)
            return false;
        if (const cBVHCollision* tree = part.bvh) {
            // Kind 0 blocks carry no nodes, so their items are never reached.
            if (tree->getKind() != cBVHCollision::kKindWide4 && tree->getKind() != cBVHCollision::kKindTwoBox)
                continue;
            if (!checkPartItems(part, tree->getItemCount())) return false;
        }
        if (part.grid) {
            // Cells name records of the part, and every record an item of the part.
            if (!part.grid->itemsBelow(part.gridItemCount)) return false;
            uint32_t items = 0;
            for (uint32_t r = 0; r < part.gridItemCount; ++r) {
                const int32_t value = part.gridItems[r].value;
                if (value < 0) return false;
                // The highest value decides how many items are checked: values 0, 4 and 2 give 5,
                // so items 1 and 3 are tested too.
                items = std::max(items, uint32_t(value) + 1);
            }
            if (!checkPartItems(part, items)) return false;
        }
    }
    if (mpGlobalBVH && (mpGlobalBVH->getKind() == cBVHCollision::kKindWide4 ||
                        mpGlobalBVH->getKind() == cBVHCollision::kKindTwoBox) &&
        mpGlobalBVH->getItemCount() > h.partCount)
        return false;
    if (mpGlobalGrid) {
        if (!mpGlobalGrid->itemsBelow(h.partCount)) return false;
        for (uint32_t r = 0; r < h.partCount; ++r)
            if (mpGlobalGridItems[r].value < 0 || uint32_t(mpGlobalGridItems[r].value) >= h.partCount) return false;
    }
    return true;
}

bool rCollision::checkPartItems(const Part& part, uint32_t items) const {
    const Header& h = mHeader;
    // With firstItem 6 and an item map of 10, 4 items fit and a fifth fails. Subtracting avoids
    // the wrap that firstItem + items could have.
    if (items > h.itemMapCount - part.firstItem) return false;
    // Vertex numbers count from the part's first vertex. The sum is made in 64 bits, because
    // 4294967290 + 10 would wrap to 4 in 32 and look valid.
    const auto verticesHeld = [&](uint64_t t) {
        for (uint16_t v : mpTriangles[t].vertex)
            if (uint64_t(part.firstVertex) + v >= h.vertexCount) return false;
        return true;
    };
    for (uint32_t i = 0; i < items; ++i) {
        const ItemMapEntry& entry = mpItemMap[part.firstItem + i];
        const uint64_t t = uint64_t(part.firstTriangle) + entry.triangle;
        if (t >= h.triangleCount || !verticesHeld(t)) return false;
        // A second triangle is read with this part's vertices too; one past the triangles
        // makes the entry a single one for the queries, so only a held one is checked.
        uint16_t second;
        std::memcpy(&second, entry.reserved02, sizeof second);
        const uint64_t t2 = uint64_t(part.firstTriangle) + second;
        if (second != kScrNoSecondTriangle && t2 < h.triangleCount && !verticesHeld(t2))
            return false;
    }
    return true;
}

namespace {

// A grid walk on the traversal's callback contract: each grid item once per walk (its stamp for
// the walk's slot and depth), only when the shape's own box test passes its box, reported by
// the record's value; the first-hit family calls nothing after its first non-zero result.
struct SbcGridWalk {
    const JxGeometry* shape;
    rCollision::GridItem* items;
    uint32_t count;
    void* user;
    ScrItemCallback callback;
    void* info;
    bool first;
    int32_t result;
};

int32_t sbcGridItem(void*, uint32_t, uint32_t, uint32_t item, void* data, const GridStampInfo* stamp) {
    auto* w = static_cast<SbcGridWalk*>(data);
    if (item >= w->count || (w->first && w->result)) return 0;
    rCollision::GridItem& r = w->items[item];
    // Each slot has kDepths stamps of its own, one for each depth, so a walk in another slot or
    // nested at another depth does not disturb this one.
    uint32_t& seen = r.stamps[stamp->slot * cGridCollision::kDepths + stamp->depth];
    if (seen == stamp->stamp) return 0;
    // Stamped before the box test, so a record that fails it is not tested again when another cell
    // names it in the same walk.
    seen = stamp->stamp;
    JxAABB box;
    box.min = {r.boxMin[0], r.boxMin[1], r.boxMin[2], 0.0f};
    box.max = {r.boxMax[0], r.boxMax[1], r.boxMax[2], 0.0f};
    if (!w->shape->isHitAABB(box)) return 0;
    const int32_t result = w->callback(w->user, w->info, uint32_t(r.value), 0);
    // Results are collected with OR: 1 and then 2 leave 3, and a later 0 takes nothing away.
    w->result |= result;
    return result;
}

template <bool kFirst>
int32_t sbcWalkGrid(const cGridCollision& grid, rCollision::GridItem* items, uint32_t count, const JxGeometry* shape,
                    void* user, ScrItemCallback callback, void* info, uint32_t slot) {
    // Cells without items name no record: nothing to report, so no cell is visited.
    if (grid.getItemFormat() > cGridCollision::kItems16) return 0;
    SbcGridWalk w{shape, items, count, user, callback, info, kFirst, 0};
    grid.traverse(shape, nullptr, sbcGridItem, &w, slot, kFirst);
    return w.result;
}

// Reports part numbers. A single part needs only its own box test and is reported as 0 without
// tree or grid; otherwise the tree is preferred, then the grid, and with neither the result is 0.
template <bool kFirst>
int32_t sbcWalkParts(const rCollision& res, const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                     uint32_t slot) {
    if (!shape || !callback) return 0;
    if (res.getPartCount() == 1) {
        const rCollision::Part& part = res.getParts()[0];
        JxAABB box;
        box.min = part.boxMin;
        box.max = part.boxMax;
        box.min.w = box.max.w = 0.0f;
        return shape->isHitAABB(box) ? callback(user, info, 0, 0) : 0;
    }
    const cBVHCollision* tree = res.getGlobalBVH();
    if (!tree) {
        const cGridCollision* grid = res.getGlobalGrid();
        if (!grid) return 0;
        return sbcWalkGrid<kFirst>(*grid, const_cast<rCollision::GridItem*>(res.getGlobalGridItems()),
                                   res.getPartCount(), shape, user, callback, info, slot);
    }
    return kFirst ? tree->traverseFirst(shape, user, callback, info, slot)
                  : tree->traverse(shape, user, callback, info, slot);
}

// Reports the item numbers within one part, counted from its firstItem. kFirst selects the
// first-hit walk; both variants share the choice between tree and grid.
template <bool kFirst>
int32_t sbcWalkPart(const rCollision& res, uint32_t part, const JxGeometry* shape, void* user,
                    ScrItemCallback callback, void* info, uint32_t slot) {
    if (!shape || part >= res.getPartCount()) return 0;
    const rCollision::Part& record = res.getParts()[part];
    const cBVHCollision* tree = record.bvh;
    if (!tree) {
        if (!record.grid || !callback) return 0;
        return sbcWalkGrid<kFirst>(*record.grid, record.gridItems, record.gridItemCount, shape, user, callback, info,
                                   slot);
    }
    return kFirst ? tree->traverseFirst(shape, user, callback, info, slot)
                  : tree->traverse(shape, user, callback, info, slot);
}

}  // namespace

int32_t rCollision::traverseParts(const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                                  uint32_t slot) const {
    return sbcWalkParts<false>(*this, shape, user, callback, info, slot);
}

int32_t rCollision::traversePartsFirst(const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                                       uint32_t slot) const {
    return sbcWalkParts<true>(*this, shape, user, callback, info, slot);
}

int32_t rCollision::traversePart(uint32_t part, const JxGeometry* shape, void* user, ScrItemCallback callback,
                                 void* info, uint32_t slot) const {
    return sbcWalkPart<false>(*this, part, shape, user, callback, info, slot);
}

int32_t rCollision::traversePartFirst(uint32_t part, const JxGeometry* shape, void* user, ScrItemCallback callback,
                                      void* info, uint32_t slot) const {
    return sbcWalkPart<true>(*this, part, shape, user, callback, info, slot);
}

// Tries the tree's own segment walk first. When that returns false, or the part has no tree, the
// walk goes by the shape instead, so the caller must pass one that covers the same segment.
int32_t rCollision::traversePartSegment(uint32_t part, const JxLineSegment& segment, float widening, const float* best,
                                        const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                                        uint32_t slot) const {
    if (part >= getPartCount()) return 0;
    int32_t result = 0;
    if (const cBVHCollision* tree = getParts()[part].bvh)
        if (tree->traverseSegmentCast(segment, widening, best, user, callback, info, slot, &result)) return result;
    return sbcWalkPart<false>(*this, part, shape, user, callback, info, slot);
}
