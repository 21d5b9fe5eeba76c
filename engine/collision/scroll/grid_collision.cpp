/*
 * Turns a segment, ray, vertical ray or box into the grid cells it covers and hands the item
 * numbers of those cells to a callback. Cells live in one of two stores, a shared packed item
 * table or a small buffer per cell, and the packed flag, which has to be set before init, picks
 * the store. A query enters through traverse, which takes a stamp and a nesting depth for its
 * slot, then goes through the walk for its shape and ends in visitCell, where the stores are read.
 * The walks use coordinates relative to the box's minimum corner and ignore height. Loading checks
 * the packed item runs once, so queries index the item table without checking again.
 */
#include "engine/collision/scroll/grid_collision.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/sweep/box_cast.h"
#include "engine/core/jx_stream.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

JX_DEFINE_CLASS(cGridCollision, JxObject, 0);

// Lives on the stack of traverse for one query, so a callback must not keep the stamp pointer it
// is given after it returns.
struct cGridCollision::Query {
    void* user;
    GridCellCallback callback;
    void* data;
    bool stop;
    GridStampInfo stamp;
};

namespace {

// The reader takes a 32-bit length, so a larger n is refused here instead of being cut down to a
// short read that looks complete.
bool grcoReadExact(JxStreamReader* reader, void* out, uint64_t n) {
    return n <= UINT32_MAX && reader->read(out, uint32_t(n)) == n;
}

// Fewer bytes than n left in a stream of known size: a table that large cannot be in it.
bool grcoBeyondStream(JxStreamReader* reader, uint64_t n) {
    // A stream that reports size 0 is taken as having no known size: nothing is refused here, and
    // a table that is too long fails later, when its read comes up short.
    JxStream* stream = reader->getStream();
    return stream && stream->getSize() && n > reader->getRemaining();
}

// Returns 0 for kNoItems and for unknown formats alike; callers take 0 to mean that there is no
// item data to read or write.
uint32_t grcoItemSize(uint8_t format) {
    return format == cGridCollision::kItems32 ? 4u : format == cGridCollision::kItems16 ? 2u : 0u;
}

// The truncated cell number of a local coordinate, saturated to the 16-bit range (NaN is 0).
int32_t grcoTrunc16(float v) {
    // The range tests come before the cast because converting an out-of-range float to an integer
    // is undefined. Truncation goes toward zero, so -0.5 becomes cell 0, not -1.
    if (!(v == v)) return 0;
    if (v <= -32768.0f) return -32768;
    if (v >= 32767.0f) return 32767;
    return int32_t(v);
}

// Needs a count of at least 1: with 0 a non-negative v would come out as -1. traverse and
// getCellRange turn empty grids away before they get here.
int32_t grcoClamp(int32_t v, uint32_t count) {
    if (v < 0) return 0;
    if (v >= int32_t(count)) return int32_t(count) - 1;
    return v;
}

// Bounds are inclusive, so boxes that merely touch count as overlapping.
bool grcoBoxesOverlap(const JxAABB& a, const JxAABB& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

bool grcoInside(const JxAABB& box, const JxVector3& p) {
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// Clips the 2D segment start-end to the rectangle [0, hi[0]] x [0, hi[1]] from the start: the
// start itself when inside (bounds inclusive), else the entry point; false on a miss.
bool grcoClipToRect(const float start[2], const float end[2], const float hi[2], float out[2]) {
    // An inside start is returned unchanged, which also means that a zero-length segment fails
    // only when it lies outside. For an outside start, take (-2, 1) to (4, 1) against a 10 by 10
    // rectangle: the length is 6, x gives the interval 2 to 12, and the entry point is (0, 1).
    if (start[0] >= 0.0f && start[0] <= hi[0] && start[1] >= 0.0f && start[1] <= hi[1]) {
        out[0] = start[0];
        out[1] = start[1];
        return true;
    }
    const float d[2] = {end[0] - start[0], end[1] - start[1]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (!(len > 0.0f)) return false;
    const float u[2] = {d[0] / len, d[1] / len};
    float tMin = -3.4028235e38f, tMax = 3.4028235e38f;
    for (int a = 0; a < 2; ++a) {
        // A direction almost parallel to this axis would divide by nearly zero. It can't enter or
        // leave the slab, so only the start's position decides.
        if (std::fabs(u[a]) < 1.1920929e-7f) {
            if (start[a] < 0.0f || start[a] > hi[a]) return false;
            continue;
        }
        float t0 = (0.0f - start[a]) / u[a], t1 = (hi[a] - start[a]) / u[a];
        if (t0 > t1) std::swap(t0, t1);
        tMin = std::max(tMin, t0);
        tMax = std::min(tMax, t1);
    }
    // Rejects a line that passes beside the rectangle, a rectangle that lies behind the start, and
    // one that is first reached beyond the end point.
    if (!(tMin <= tMax) || tMin < 0.0f || tMin > len) return false;
    out[0] = start[0] + u[0] * tMin;
    out[1] = start[1] + u[1] * tMin;
    return true;
}

// Adapts a GridItemCallback to the cell callback of traverse: data carries the pair of the real
// callback and its own data, and the cell's column and row are dropped.
int32_t grcoEveryItem(void* user, uint32_t, uint32_t, uint32_t item, void* data, const GridStampInfo* stamp) {
    auto* c = static_cast<const std::pair<GridItemCallback, void*>*>(data);
    return c->first(user, c->second, item, stamp);
}

}  // namespace

cGridCollision::cGridCollision() = default;

cGridCollision::~cGridCollision() { release(); }

void cGridCollision::release() {
    // The loop relies on mWidth and mHeight still being the values the list cells were allocated
    // with, so release must run before either is changed. init and read both keep this order.
    if (mpListCells) {
        const uint32_t cells = uint32_t(mWidth) * mHeight;
        for (uint32_t i = 0; i < cells; ++i) jxFreeFor(DTI, mpListCells[i].items);
        jxFreeFor(DTI, mpListCells);
        mpListCells = nullptr;
    }
    // Borrowed tables are part of the caller's load block and must not be freed one by one;
    // clearing the pointers below is enough.
    if (!mBorrowed) {
        jxFreeFor(DTI, mpPackedCells);
        jxFreeFor(DTI, mpItems);
    }
    mpPackedCells = nullptr;
    mpItems = nullptr;
    mItemCount = 0;
    mBorrowed = false;
}

void cGridCollision::init(const JxAABB& box, uint16_t width, uint16_t height, uint8_t itemFormat) {
    release();
    mMagic = kMagic;
    mVersion = kVersion;
    mBox.assign(box);
    // A box 100 long with 50 columns gives a cell size of 2 and an inverse of 0.5, so local 7
    // falls in cell 3. Both sizes are kept because the walks need cell borders as well as cell
    // numbers.
    mCellSize = {(box.max.x - box.min.x) / float(width), 0.0f, (box.max.z - box.min.z) / float(height), 0.0f};
    mInvCellSize = {1.0f / mCellSize.x, 0.0f, 1.0f / mCellSize.z, 0.0f};
    mOrigin = {box.min.x, box.min.y, box.min.z, 0.0f};
    mWidth = width;
    mHeight = height;
    std::memset(mStamp, 0, sizeof mStamp);
    std::memset(mDepth, 0, sizeof mDepth);
    mItemFormat = itemFormat;
    // A packed grid gets its tables separately, and formats without items need no storage. A
    // failed allocation below is not reported: mpListCells stays null, which addItem and read
    // check for.
    if (mPackedCells || itemFormat > kItems16) return;
    const size_t cells = size_t(width) * height;
    if (!cells) return;
    mpListCells = static_cast<ListCell*>(jxAllocateFor(DTI, cells * sizeof(ListCell)));
    if (mpListCells)
        for (size_t i = 0; i < cells; ++i) new (&mpListCells[i]) ListCell();
}

// Appends without looking for duplicates. A 16-bit grid stores only the low 16 bits of item, so
// its item numbers must stay below 65536.
bool cGridCollision::addItem(uint32_t x, uint32_t z, uint32_t item) {
    if (!mpListCells || x >= mWidth || z >= mHeight) return false;
    ListCell& cell = mpListCells[x + z * mWidth];
    const uint32_t size = grcoItemSize(mItemFormat);
    if (cell.count == cell.capacity) {
        if (cell.capacity >= kMaxListItems) return false;
        // Capacity grows by two (0, 2, 4 and so on) and is capped so that it still fits its 16-bit
        // field: 65534 grows to 65535, not to 65536, which would wrap to 0.
        const uint32_t grown = std::min<uint32_t>(cell.capacity + 2u, kMaxListItems);
        void* block = jxAllocateFor(DTI, size_t(grown) * size);
        // The old buffer is freed only after the copy, so a failed allocation leaves the cell as
        // it was.
        if (!block) return false;
        if (cell.count) std::memcpy(block, cell.items, size_t(cell.count) * size);
        jxFreeFor(DTI, cell.items);
        cell.items = block;
        cell.capacity = uint16_t(grown);
    }
    if (mItemFormat == kItems32) static_cast<uint32_t*>(cell.items)[cell.count] = item;
    else static_cast<uint16_t*>(cell.items)[cell.count] = uint16_t(item);
    ++cell.count;
    return true;
}

bool cGridCollision::read(JxStreamReader* reader, LoadCursor* cursor) {
    release();
    mPackedCells = false;
    mMagic = mVersion = 0;
    // Cleared only after release, which needs the old dimensions to free the list cells.
    mWidth = mHeight = 0;
    // Each failure after this point leaves through here, so a half-read grid ends with no tables
    // and zero size. release comes first because it counts the cells from the dimensions.
    auto refuse = [this] {
        release();
        mMagic = mVersion = 0;
        mWidth = mHeight = 0;
        return false;
    };
    uint8_t header[kHeaderSize];
    if (!reader || !grcoReadExact(reader, header, sizeof header)) return refuse();
    uint32_t tag, version;
    std::memcpy(&tag, header, 4);
    std::memcpy(&version, header + 4, 4);
    if (tag != kMagic || version != kVersion) return refuse();
    // The box is stored as two groups of four floats at byte 8, minimum then maximum; the fourth
    // float of each group is ignored.
    float b[8];
    std::memcpy(b, header + 8, sizeof b);
    uint16_t width, height;
    std::memcpy(&width, header + 40, 2);
    std::memcpy(&height, header + 42, 2);
    const uint8_t format = header[44];
    const bool packed = header[45] != 0;
    JxAABB box;
    box.min = {b[0], b[1], b[2], 0.0f};
    box.max = {b[4], b[5], b[6], 0.0f};
    // Set before init, which reads this flag to decide whether to allocate list cells.
    mPackedCells = packed;
    const uint64_t cells = uint64_t(width) * height;
    // List cells are allocated before their data is read: each needs at least its count.
    if (!packed && format <= kItems16 && grcoBeyondStream(reader, cells * 4)) return refuse();
    init(box, width, height, format);
    // Returns storage for one packed table, or null on failure. Without a cursor an empty table
    // still asks for 16 bytes, so null doesn't also stand for "nothing to store". The stream check
    // comes before the allocation so that a false count can't cause a huge one.
    auto place = [&](uint64_t bytes) -> void* {
        if (cursor) return cursor->take(bytes);
        if (grcoBeyondStream(reader, bytes) || bytes > UINT32_MAX) return nullptr;
        return jxAllocateFor(DTI, size_t(bytes ? bytes : 16));
    };
    if (packed) {
        // Must be set before the first table is placed: if a later step refuses the block, release
        // then forgets the cursor's memory instead of freeing it.
        mBorrowed = cursor != nullptr;
        const uint64_t cellBytes = cells * sizeof(PackedCell);
        mpPackedCells = static_cast<PackedCell*>(place(cellBytes));
        if (!mpPackedCells || !grcoReadExact(reader, mpPackedCells, cellBytes)) return refuse();
        uint32_t count = 0;
        if (!grcoReadExact(reader, &count, 4)) return refuse();
        mItemCount = count;
        const uint32_t size = grcoItemSize(format);
        // The item count is still read and kept for a format without items, but no item table
        // follows it.
        if (!size) return true;
        const uint64_t itemBytes = uint64_t(count) * size;
        mpItems = place(itemBytes);
        if (!mpItems || !grcoReadExact(reader, mpItems, itemBytes)) return refuse();
        // Every cell's run of items lies inside the item table.
        for (uint64_t i = 0; i < cells; ++i) {
            PackedCell cell;
            // A table taken from the load block may not be aligned for PackedCell, so the entry is
            // copied out rather than read in place.
            std::memcpy(&cell, reinterpret_cast<const uint8_t*>(mpPackedCells) + i * sizeof cell, sizeof cell);
            // The sum is made in 64 bits. With first at 0xffffffff and a count of 2, a 32-bit sum
            // would wrap to 1 and pass.
            if (uint64_t(cell.first) + cell.count > count) return refuse();
        }
        return true;
    }
    // In list form nothing follows the header when the cells carry no items or the grid has no
    // cells.
    if (format > kItems16 || !cells) return true;
    if (!mpListCells) return refuse();
    const uint32_t size = grcoItemSize(format);
    // The stream holds the cells column by column, with z running fastest, while memory is indexed
    // x + z * width. write uses the same nesting, and the two must change together.
    for (uint32_t x = 0; x < width; ++x)
        for (uint32_t z = 0; z < height; ++z) {
            uint32_t count = 0;
            if (!grcoReadExact(reader, &count, 4)) return refuse();
            if (!count) continue;
            if (grcoBeyondStream(reader, uint64_t(count) * size)) return refuse();
            // One block for the whole cell; items past the cell's capacity are dropped.
            ListCell& cell = mpListCells[x + z * width];
            // A cell that announces 70000 items keeps the first 65535.
            const uint32_t keep = std::min<uint32_t>(count, kMaxListItems - cell.count);
            if (keep) {
                void* block = jxAllocateFor(DTI, size_t(cell.count + keep) * size);
                if (block) {
                    if (cell.count) std::memcpy(block, cell.items, size_t(cell.count) * size);
                    jxFreeFor(DTI, cell.items);
                    cell.items = block;
                    cell.capacity = uint16_t(cell.count + keep);
                }
            }
            // Reads the announced number of items even when some are dropped, because the next
            // cell's count follows directly after them in the stream.
            for (uint32_t n = 0; n < count; ++n) {
                uint32_t item = 0;
                if (!grcoReadExact(reader, &item, size)) return refuse();
                if (cell.count < cell.capacity) {
                    if (format == kItems32) static_cast<uint32_t*>(cell.items)[cell.count] = item;
                    else static_cast<uint16_t*>(cell.items)[cell.count] = uint16_t(item);
                    ++cell.count;
                }
            }
        }
    return true;
}

// Produces the layout that read expects. headerOnly matters only to a packed grid; a list grid
// writes its cells either way.
void cGridCollision::write(JxStreamWriter* writer, bool headerOnly) const {
    uint8_t header[kHeaderSize] = {};
    std::memcpy(header, &mMagic, 4);
    std::memcpy(header + 4, &mVersion, 4);
    const float b[8] = {mBox.min.x, mBox.min.y, mBox.min.z, 0.0f, mBox.max.x, mBox.max.y, mBox.max.z, 0.0f};
    std::memcpy(header + 8, b, sizeof b);
    std::memcpy(header + 40, &mWidth, 2);
    std::memcpy(header + 42, &mHeight, 2);
    header[44] = mItemFormat;
    header[45] = mPackedCells ? 1 : 0;
    writer->write(header, sizeof header);
    const uint32_t cells = uint32_t(mWidth) * mHeight;
    const uint32_t size = grcoItemSize(mItemFormat);
    if (mPackedCells) {
        if (headerOnly) return;
        if (mpPackedCells) writer->write(mpPackedCells, cells * uint32_t(sizeof(PackedCell)));
        writer->write(&mItemCount, 4);
        if (size && mpItems) writer->write(mpItems, mItemCount * size);
        return;
    }
    if (!size) return;
    for (uint32_t x = 0; x < mWidth; ++x)
        for (uint32_t z = 0; z < mHeight; ++z) {
            const ListCell* cell = mpListCells ? &mpListCells[x + z * mWidth] : nullptr;
            // Missing list cells are written as empty ones, so the stream still holds one count
            // per cell.
            const uint32_t count = cell ? cell->count : 0;
            writer->write(&count, 4);
            if (count) writer->write(cell->items, count * size);
        }
}

// n must be below cell.count; nothing is checked here. For tables that came through read, the run
// check there keeps the index inside the item table. Items are copied out because the table may be
// unaligned.
uint32_t cGridCollision::getCellItem(const PackedCell& cell, uint32_t n) const {
    const uint8_t* items = static_cast<const uint8_t*>(mpItems);
    if (!items) return 0;
    if (mItemFormat == kItems32) {
        uint32_t v;
        std::memcpy(&v, items + (size_t(cell.first) + n) * 4, 4);
        return v;
    }
    if (mItemFormat == kItems16) {
        uint16_t v;
        std::memcpy(&v, items + (size_t(cell.first) + n) * 2, 2);
        return v;
    }
    return 0;
}

int32_t cGridCollision::visitCell(const Query& q, int32_t x, int32_t z) const {
    // The box and segment walks pass clamped cells, but the vertical ray passes raw ones, so this
    // test is what keeps it inside the grid.
    if (x < 0 || z < 0 || x >= int32_t(mWidth) || z >= int32_t(mHeight)) return 0;
    // A cell without items still causes one call, with kNoItem in place of an item number.
    if (mItemFormat == kNoItems) return q.callback(q.user, uint32_t(x), uint32_t(z), kNoItem, q.data, &q.stamp);
    if (mItemFormat > kNoItems) return 0;
    const uint32_t at = uint32_t(x) + uint32_t(z) * mWidth;
    int32_t result = 0;
    // Returns true to end the cell. With the stop flag the first non-zero answer is returned as it
    // is; otherwise the answers are merged bit by bit, so callbacks should return values that
    // still make sense when OR-ed.
    auto each = [&](uint32_t item) {
        const int32_t r = q.callback(q.user, uint32_t(x), uint32_t(z), item, q.data, &q.stamp);
        if (q.stop && r) {
            result = r;
            return true;
        }
        result |= r;
        return false;
    };
    if (mPackedCells) {
        if (!mpPackedCells) return 0;
        PackedCell cell;
        std::memcpy(&cell, reinterpret_cast<const uint8_t*>(mpPackedCells) + size_t(at) * sizeof cell, sizeof cell);
        for (uint32_t n = 0; n < cell.count; ++n)
            if (each(getCellItem(cell, n))) break;
    } else if (mpListCells) {
        const ListCell& cell = mpListCells[at];
        for (uint32_t n = 0; n < cell.count; ++n) {
            const uint32_t item = mItemFormat == kItems32 ? static_cast<const uint32_t*>(cell.items)[n]
                                                          : uint32_t(static_cast<const uint16_t*>(cell.items)[n]);
            if (each(item)) break;
        }
    }
    return result;
}

// Both corners are inclusive. With the stop flag, the first cell that gives a non-zero result ends
// the whole walk, not just that cell.
int32_t cGridCollision::traverseCellBox(const Query& q, int32_t x0, int32_t z0, int32_t x1, int32_t z1) const {
    int32_t result = 0;
    for (int32_t x = x0; x <= x1; ++x)
        for (int32_t z = z0; z <= z1; ++z) {
            result |= visitCell(q, x, z);
            if (q.stop && result) return result;
        }
    return result;
}

// The result may be negative or past the last cell; traverseSegment compares these raw numbers
// before it clamps them.
int32_t cGridCollision::rawCell(float local, int axis) const {
    return grcoTrunc16(local * (axis == 0 ? mInvCellSize.x : mInvCellSize.z));
}

int32_t cGridCollision::clampCell(float local, int axis) const {
    return grcoClamp(rawCell(local, axis), axis == 0 ? mWidth : mHeight);
}

bool cGridCollision::getCellRange(const JxAABB& box, uint32_t* x0, uint32_t* z0, uint32_t* x1, uint32_t* z1) const {
    // On a miss the four outputs are left unwritten. Otherwise they are inclusive: with 5 columns
    // of size 2, a box from local x 3 to 25 gives raw cells 1 and 12, clamped to 1 and 4.
    if (!mWidth || !mHeight || !grcoBoxesOverlap(box, mBox)) return false;
    const float lx0 = box.min.x - mOrigin.x, lz0 = box.min.z - mOrigin.z;
    const float lx1 = box.max.x - mOrigin.x, lz1 = box.max.z - mOrigin.z;
    *x0 = uint32_t(clampCell(std::max(lx0, 0.0f), 0));
    *z0 = uint32_t(clampCell(std::max(lz0, 0.0f), 1));
    *x1 = uint32_t(clampCell(lx1, 0));
    *z1 = uint32_t(clampCell(lz1, 1));
    return true;
}

// Walks the cells under a sloped segment, one row of the minor axis at a time. Both axes must
// differ between sc and ec, and s and e must be the local points those cells came from. With cells
// of size 2, (1, 1) to (9, 3) crosses the row border at (5, 2), so row 0 visits columns 0 to 2 and
// row 1 columns 2 to 4. The stop flag isn't tested here: it ends a cell early, but the cells after
// it are still visited.
int32_t cGridCollision::walkRows(const Query& q, const float s[2], const float e[2], int32_t sc[2],
                                 const int32_t ec[2], int major) const {
    const int minor = 1 - major;
    const float size[2] = {mCellSize.x, mCellSize.z};
    const int32_t dMajor = ec[major] > sc[major] ? 1 : -1;
    const int32_t dMinor = ec[minor] > sc[minor] ? 1 : -1;
    const float ext[2] = {e[0] - s[0], e[1] - s[1]};
    const float minorExtent = std::fabs(ext[minor]);
    float p[2] = {s[0], s[1]};
    int32_t m = sc[major];
    int32_t row = sc[minor];
    const int32_t rows = (ec[minor] - sc[minor]) * dMinor + 1;
    int32_t result = 0;
    for (int32_t k = 0; k < rows; ++k) {
        int32_t exit = ec[major];
        if (row != ec[minor] && minorExtent > 0.0f) {
            // The line leaves a row at its upper border when walking up and at its lower one when
            // walking down. f is the share of the whole segment between p and that border, so p
            // moves along both axes by the same share.
            const float boundary = float(dMinor > 0 ? row + 1 : row) * size[minor];
            const float f = std::fabs(boundary - p[minor]) / minorExtent;
            p[0] += f * ext[0];
            p[1] += f * ext[1];
            exit = clampCell(p[major], major);
            // Never behind the row's first cell, never past the end's column.
            if ((exit - m) * dMajor < 0) exit = m;
            if ((exit - ec[major]) * dMajor > 0) exit = ec[major];
        }
        // The loop ends only when c equals exit, so exit must never lie behind m. The two limits
        // above guarantee that even when rounding puts the crossing in the wrong cell.
        for (int32_t c = m;; c += dMajor) {
            if (major == 0) result |= visitCell(q, c, row);
            else result |= visitCell(q, row, c);
            if (c == exit) break;
        }
        // The next row starts in the column where this one ended, since the line crosses the
        // border inside that column.
        m = exit;
        if (row == ec[minor]) break;
        row += dMinor;
    }
    sc[major] = m;
    return result;
}

int32_t cGridCollision::traverseSegment(const Query& q, const JxVector3& p0, const JxVector3& p1) const {
    float s[2] = {p0.x - mOrigin.x, p0.z - mOrigin.z};
    float e[2] = {p1.x - mOrigin.x, p1.z - mOrigin.z};
    const int32_t rs[2] = {rawCell(s[0], 0), rawCell(s[1], 1)};
    const int32_t re[2] = {rawCell(e[0], 0), rawCell(e[1], 1)};
    // When one raw index is equal at both ends, the cells form a single straight strip. It is
    // visited from low to high index, not from p0 to p1. Clamping moves outside indices to the
    // nearest edge cell, so being visited doesn't prove that the segment crosses the cell.
    if (rs[0] == re[0] || rs[1] == re[1]) {
        const int32_t x0 = grcoClamp(std::min(rs[0], re[0]), mWidth), x1 = grcoClamp(std::max(rs[0], re[0]), mWidth);
        const int32_t z0 = grcoClamp(std::min(rs[1], re[1]), mHeight), z1 = grcoClamp(std::max(rs[1], re[1]), mHeight);
        return traverseCellBox(q, x0, z0, x1, z1);
    }
    const float hi[2] = {mBox.max.x - mBox.min.x, mBox.max.z - mBox.min.z};
    float cs[2], ce[2];
    if (!grcoClipToRect(s, e, hi, cs)) return 0;
    // The end is clipped from its own side, back toward the clipped start. If that fails, for
    // example because the two points coincide, the unclipped end is used and clampCell brings it
    // into the grid.
    if (!grcoClipToRect(e, cs, hi, ce)) {
        ce[0] = e[0];
        ce[1] = e[1];
    }
    // A point on the far border needs the clamp: local 10 with 5 columns of size 2 gives raw cell
    // 5, which becomes 4.
    int32_t sc[2] = {clampCell(cs[0], 0), clampCell(cs[1], 1)};
    const int32_t ec[2] = {clampCell(ce[0], 0), clampCell(ce[1], 1)};
    if (sc[0] == ec[0] && sc[1] == ec[1]) return visitCell(q, sc[0], sc[1]);
    if (sc[0] == ec[0] || sc[1] == ec[1]) {
        // axis is the one along which the cells differ. This strip is walked from start to end,
        // unlike the one above.
        const int axis = sc[0] == ec[0] ? 1 : 0;
        const int32_t d = ec[axis] > sc[axis] ? 1 : -1;
        int32_t result = 0;
        for (int32_t c = sc[axis];; c += d) {
            result |= axis == 1 ? visitCell(q, sc[0], c) : visitCell(q, c, sc[1]);
            if (c == ec[axis]) break;
        }
        return result;
    }
    const int32_t dx = std::abs(ec[0] - sc[0]), dz = std::abs(ec[1] - sc[1]);
    // The axis that spans more cells becomes the major one, with ties going to z, so the walk has
    // fewer rows and fewer border crossings to compute.
    return walkRows(q, cs, ce, sc, ec, dx > dz ? 0 : 1);
}

// Distances here count in multiples of dir, which need not have unit length. The ray is cut down
// to the stretch inside the box and then walked as a segment.
int32_t cGridCollision::traverseRay(const Query& q, const JxVector3& from, const JxVector3& dir) const {
    float t = 0.0f;
    if (!castRayAABB(JxRay{from, dir}, mBox, &t, nullptr, nullptr)) return 0;
    const auto along = [&](const JxVector3& p, float k) {
        return JxVector3{p.x + dir.x * k, p.y + dir.y * k, p.z + dir.z * k, 0.0f};
    };
    if (grcoInside(mBox, from)) return traverseSegment(q, from, along(from, t));
    const JxVector3 entry = along(from, t);
    float t2 = 0.0f;
    if (castRayAABB(JxRay{along(entry, 1.0f), dir}, mBox, &t2, nullptr, nullptr))
        return traverseSegment(q, entry, along(entry, 1.0f + t2));
    // The box ends less than one direction length past the entry: the walk ends where the ray
    // leaves the box.
    float exit = FLT_MAX;
    const float o[3] = {entry.x, entry.y, entry.z}, d[3] = {dir.x, dir.y, dir.z};
    const float lo[3] = {mBox.min.x, mBox.min.y, mBox.min.z}, hi[3] = {mBox.max.x, mBox.max.y, mBox.max.z};
    // Takes the nearest border ahead along each axis that moves. With dir (20, 0, 0), entry at x =
    // 0 and a box up to x = 10, exit is 0.5 and the walk ends at x = 10.
    for (int a = 0; a < 3; ++a) {
        if (d[a] == 0.0f) continue;
        exit = std::min(exit, ((d[a] > 0.0f ? hi[a] : lo[a]) - o[a]) / d[a]);
    }
    // A dir of all zeros leaves exit at FLT_MAX, and an entry rounded to just outside the box can
    // make it negative. Both shrink the walk to the entry point.
    if (!(exit < FLT_MAX) || exit < 0.0f) exit = 0.0f;
    return traverseSegment(q, entry, along(entry, exit));
}

int32_t cGridCollision::traverse(const JxGeometry* shape, void* user, GridCellCallback callback, void* data,
                                 uint32_t slot, bool stop) const {
    // These tests, the shape filter and the box miss come before the stamp is taken, so a query
    // refused here changes no state. Rays and segments that miss are found out later and do use up
    // a stamp.
    if (!shape || !callback || slot >= kSlots || mItemFormat > kNoItems || !mWidth || !mHeight) return 0;
    const uint32_t type = shape->mType;
    if (type != kJxGeomLineSegment && type != kJxGeomRay && type != kJxGeomAABB && type != kJxGeomRayY) return 0;
    if (type == kJxGeomAABB && !grcoBoxesOverlap(static_cast<const JxGeomAABB*>(shape)->mAABB, mBox)) return 0;
    // A callback may start another query on the same slot. It runs one depth further with its own
    // stamp, so it doesn't disturb the marks of the outer query. Stamps and depths change without
    // locking even though the method is const, so two threads must not share a slot at the same
    // time.
    const uint32_t depth = mDepth[slot];
    if (depth >= kDepths) return 0;  // a third nested query has no stamps of its own
    uint32_t stamp = mStamp[slot][depth] + 1;
    if (!stamp) stamp = 1;  // 0 is the stamp items start with
    mStamp[slot][depth] = stamp;
    // Paired with the decrement at the end. A return added between the two would leave the depth
    // raised, and after two such leaks the slot would answer 0 to each query.
    ++mDepth[slot];
    const Query q{user, callback, data, stop, {stamp, slot, depth}};
    int32_t result = 0;
    switch (type) {
        case kJxGeomRayY: {
            // Only x and z are compared; the ray's height and direction are left for the callback
            // to judge.
            const JxRayY& r = static_cast<const JxGeomRayY*>(shape)->mRayY;
            if (r.x >= mBox.min.x && r.x <= mBox.max.x && r.z >= mBox.min.z && r.z <= mBox.max.z)
                result = visitCell(q, rawCell(r.x - mOrigin.x, 0), rawCell(r.z - mOrigin.z, 1));
            break;
        }
        case kJxGeomAABB: {
            uint32_t x0, z0, x1, z1;
            if (getCellRange(static_cast<const JxGeomAABB*>(shape)->mAABB, &x0, &z0, &x1, &z1))
                result = traverseCellBox(q, int32_t(x0), int32_t(z0), int32_t(x1), int32_t(z1));
            break;
        }
        case kJxGeomLineSegment: {
            const JxLineSegment& s = static_cast<const JxGeomLineSegment*>(shape)->mLineSegment;
            result = traverseSegment(q, s.p0, s.p1);
            break;
        }
        default: {
            const JxRay& r = static_cast<const JxGeomRay*>(shape)->mRay;
            result = traverseRay(q, r.from, r.dir);
            break;
        }
    }
    --mDepth[slot];
    return result;
}

int32_t cGridCollision::findItems(const JxGeometry* shape, void* object, GridItemCallback callback, void* data,
                                  uint32_t slot) const {
    if (!callback) return 0;
    // The pair can live on the stack because traverse makes its calls before it returns.
    std::pair<GridItemCallback, void*> c{callback, data};
    return traverse(shape, object, grcoEveryItem, &c, slot, false);
}

// "First" means first in visiting order, not nearest to the start of the shape. A box query ends
// at the first hit, while a segment or ray that crosses several cells may go on and merge in the
// results of later ones.
int32_t cGridCollision::findFirstItem(const JxGeometry* shape, void* object, GridItemCallback callback, void* data,
                                      uint32_t slot) const {
    if (!callback) return 0;
    std::pair<GridItemCallback, void*> c{callback, data};
    return traverse(shape, object, grcoEveryItem, &c, slot, true);
}
