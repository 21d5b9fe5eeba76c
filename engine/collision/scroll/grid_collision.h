// cGridCollision: a uniform grid in the horizontal plane (x and z) over an axis-aligned box.
// Each cell lists item numbers whose meaning belongs to the owner (a triangle of a static
// collision part, a part of a mesh, a quad of a height field). Segments, rays, boxes and
// vertical rays visit the cells they cross and hand each cell's items to a callback.
//
// Grids live in 'grco' blocks: packed cells (one shared item table, which a load block may own)
// or list cells (a small buffer per cell). The reader refuses a block that lies: a packed cell
// whose items run past the item table, a table larger than the stream still holds, list cells
// that promise more than the stream holds; cell indices of every query are clamped to the
// grid, so no query reads outside it.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/collision/scroll/load_cursor.h"
#include "engine/core/property_values.h"
#include "engine/core/type_record.h"

class JxGeometry;
class JxStreamReader;
class JxStreamWriter;

// Handed to item callbacks: the stamp of the running query and where it runs. Owners keep, per
// item, the stamp of the latest query that reported it (per thread slot and depth), so an item
// several cells list is reported once per query without clearing marks between queries.
struct GridStampInfo {
    uint32_t stamp;
    uint32_t slot;
    uint32_t depth;
};

// Cell-item callback of traverse: (user, column x, row z, item, data, stamp); non-zero is a hit.
using GridCellCallback = int32_t (*)(void* user, uint32_t x, uint32_t z, uint32_t item, void* data,
                                     const GridStampInfo* stamp);
// Item callback of findItems / findFirstItem: (object, data, item, stamp).
using GridItemCallback = int32_t (*)(void* object, void* data, uint32_t item, const GridStampInfo* stamp);

class cGridCollision : public JxObject {
    JX_DECLARE_CLASS(cGridCollision)
public:
    static constexpr uint32_t kMagic = 0x6f637267;  // "grco" read as a little-endian word
    static constexpr uint32_t kVersion = 2009111700;
    static constexpr uint32_t kSlots = 41;
    static constexpr uint32_t kDepths = 2;
    // Items of one list cell: the count is 16 bits wide, so a full cell takes no more.
    static constexpr uint32_t kMaxListItems = 65535;
    // The item a cell of format 2 (no items) reports.
    static constexpr uint32_t kNoItem = 0xffffffffu;
    // Size of the block's header in bytes (tag to packed flag).
    static constexpr uint32_t kHeaderSize = 46;

    enum ItemFormat : uint8_t { kItems32 = 0, kItems16 = 1, kNoItems = 2 };

    struct PackedCell {
        uint16_t count;
        uint16_t unused;
        uint32_t first;
    };
    static_assert(sizeof(PackedCell) == 8);

    struct ListCell {
        void* items = nullptr;
        uint16_t count = 0;
        uint16_t capacity = 0;
    };

    cGridCollision();
    ~cGridCollision() override;
    cGridCollision(const cGridCollision&) = delete;
    cGridCollision& operator=(const cGridCollision&) = delete;

    // Sets the grid up over `box` with the given cells along x and z (list cells unless the
    // packed flag is already set); every stamp and depth cleared.
    void init(const JxAABB& box, uint16_t width, uint16_t height, uint8_t itemFormat);
    // Frees what the grid owns; borrowed tables are only forgotten.
    void release();
    // Reads a 'grco' block. With a cursor the packed tables are taken from the load block
    // (borrowed), else allocated. False on a wrong tag or version, a short stream, a take past
    // the block, a failed allocation or lying cells; the grid is then left empty.
    bool read(JxStreamReader* reader, LoadCursor* cursor);
    // Writes the block from the current state; headerOnly ends a packed grid after its flag.
    void write(JxStreamWriter* writer, bool headerOnly) const;
    // Appends an item to list cell (x, z); false when the cell is outside the grid, the grid
    // has no list cells, the cell is full or the allocation failed.
    bool addItem(uint32_t x, uint32_t z, uint32_t item);
    // Makes the grid packed (before init) so that setPackedTables can hand it tables.
    void setPacked(bool packed) { mPackedCells = packed; }

    // Entry first + n of the item table; 0 for a format without items.
    uint32_t getCellItem(const PackedCell& cell, uint32_t n) const;

    // The walks: segment (2), ray (3), box (7) and vertical ray (21); other shapes answer 0
    // without touching the stamps. The callback is called per item of every visited cell;
    // without the stop flag the results are OR-ed, with it a cell ends at its first non-zero
    // result. Thread slots above 40 and a third query nested on one slot answer 0.
    int32_t traverse(const JxGeometry* shape, void* user, GridCellCallback callback, void* data, uint32_t slot,
                     bool stop) const;
    int32_t traverseAll(const JxGeometry* shape, void* user, GridCellCallback callback, void* data,
                        uint32_t slot) const {
        return traverse(shape, user, callback, data, slot, false);
    }
    int32_t findItems(const JxGeometry* shape, void* object, GridItemCallback callback, void* data,
                      uint32_t slot) const;
    int32_t findFirstItem(const JxGeometry* shape, void* object, GridItemCallback callback, void* data,
                          uint32_t slot) const;

    // The cell columns and rows a box covers, clamped to the grid; false when the box misses
    // the grid box.
    bool getCellRange(const JxAABB& box, uint32_t* x0, uint32_t* z0, uint32_t* x1, uint32_t* z1) const;

    uint32_t getMagic() const { return mMagic; }
    uint32_t getVersion() const { return mVersion; }
    bool isBorrowed() const { return mBorrowed; }
    const JxAABB& getBox() const { return mBox; }
    const JxVector3& getCellSize() const { return mCellSize; }
    const JxVector3& getInvCellSize() const { return mInvCellSize; }
    const JxVector3& getOrigin() const { return mOrigin; }
    uint16_t getWidth() const { return mWidth; }
    uint16_t getHeight() const { return mHeight; }
    uint8_t getItemFormat() const { return mItemFormat; }
    bool isPacked() const { return mPackedCells; }
    const PackedCell* getPackedCells() const { return mpPackedCells; }
    const ListCell* getListCells() const { return mpListCells; }
    uint32_t getItemCount() const { return mItemCount; }
    const void* getItems() const { return mpItems; }
    uint32_t getStamp(uint32_t slot, uint32_t depth) const { return mStamp[slot][depth]; }
    uint32_t getDepth(uint32_t slot) const { return mDepth[slot]; }

    // Every item the cells list is below n: the whole item table of a packed grid, every list
    // cell's items; true for a grid whose cells carry no items.
    bool itemsBelow(uint32_t n) const;

    // Calls `visit(item)` for every item of cell (x, z) (nothing outside the grid).
    template <class Visit>
    void forEachItem(uint32_t x, uint32_t z, Visit visit) const;

    // Internal: the walks' state, shared with the cell visitors.
    struct Query;

private:
    int32_t visitCell(const Query& q, int32_t x, int32_t z) const;
    int32_t traverseCellBox(const Query& q, int32_t x0, int32_t z0, int32_t x1, int32_t z1) const;
    int32_t traverseSegment(const Query& q, const JxVector3& p0, const JxVector3& p1) const;
    int32_t walkRows(const Query& q, const float s[2], const float e[2], int32_t sc[2], const int32_t ec[2],
                     int major) const;
    int32_t traverseRay(const Query& q, const JxVector3& from, const JxVector3& dir) const;
    int32_t clampCell(float local, int axis) const;
    int32_t rawCell(float local, int axis) const;

    uint32_t mMagic = 0;
    uint32_t mVersion = 0;
    bool mBorrowed = false;
    JxAABB mBox{};
    JxVector3 mCellSize{1, 1, 1, 0};
    JxVector3 mInvCellSize{1, 1, 1, 0};
    JxVector3 mOrigin{1, 1, 1, 0};
    ListCell* mpListCells = nullptr;
    uint16_t mWidth = 0;
    uint16_t mHeight = 0;
    mutable uint32_t mStamp[kSlots][kDepths] = {};
    mutable uint8_t mDepth[kSlots] = {};
    uint8_t mItemFormat = 0;
    bool mPackedCells = false;
    PackedCell* mpPackedCells = nullptr;
    uint32_t mItemCount = 0;
    void* mpItems = nullptr;
};

template <class Visit>
void cGridCollision::forEachItem(uint32_t x, uint32_t z, Visit visit) const {
    if (x >= mWidth || z >= mHeight || mItemFormat > kItems16) return;
    const uint32_t at = x + z * mWidth;
    if (mPackedCells) {
        if (!mpPackedCells) return;
        // Cells borrowed from a file's bytes may lie at any address: copied, as visitCell does.
        PackedCell cell;
        std::memcpy(&cell, reinterpret_cast<const uint8_t*>(mpPackedCells) + size_t(at) * sizeof cell, sizeof cell);
        for (uint32_t n = 0; n < cell.count; ++n) visit(getCellItem(cell, n));
    } else if (mpListCells) {
        const ListCell& cell = mpListCells[at];
        for (uint32_t n = 0; n < cell.count; ++n)
            visit(mItemFormat == kItems32 ? static_cast<const uint32_t*>(cell.items)[n]
                                          : uint32_t(static_cast<const uint16_t*>(cell.items)[n]));
    }
}
