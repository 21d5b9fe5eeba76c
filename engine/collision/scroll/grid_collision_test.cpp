/*
 * Checks a collision grid laid over the x-z plane: how its block is read, refused and written
 * back, and which cells a query shape visits. Blocks are built in memory, mostly with items that
 * name their own cell, and read through a stream into a grid. Queries then walk that grid and call
 * back into a recorder, whose cells and stamps are compared with the expected ones. A slot of the
 * grid carries its depth and stamps from one query to the next, so nested and successive queries
 * on a slot affect each other. The last test uses random shapes and judges them by a slow per-cell
 * calculation in doubles.
 */
#include "engine/collision/scroll/grid_collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/sbc_writer.h"
#include "engine/core/jx_stream.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

namespace {

using GridCell = std::pair<uint32_t, uint32_t>;

// A grid of width x height cells over [ox, ox + width * cx] x [0, 2] x [oz, oz + height * cz],
// cell (x, z) listing the single item x + 100 z, so a walk's items name the cells it visited.
std::vector<uint8_t> gridNamedCells(uint16_t width, uint16_t height, uint8_t format, bool packed, float ox = 0.0f,
                                    float oz = 0.0f, float cx = 1.0f, float cz = 1.0f) {
    // Cells are stored row by row, x + z * width. The item names are unambiguous while width is at
    // most 100: cell (3, 2) lists 203.
    std::vector<std::vector<uint32_t>> cells(size_t(width) * height);
    for (uint32_t z = 0; z < height; ++z)
        for (uint32_t x = 0; x < width; ++x) cells[x + z * width] = {x + 100 * z};
    // The box is given by its corners, so the reader has to derive the cell size: 5 cells from -2
    // to 0.5 make 0.5 each.
    const float box[6] = {ox, 0.0f, oz, ox + float(width) * cx, 2.0f, oz + float(height) * cz};
    return writeGrcoBlock(box, width, height, format, packed, cells);
}

// The byte copy, the stream and the reader all end with this call, so the tables a grid keeps must
// lie in its own storage or in the cursor's block, not in the bytes.
bool gridRead(cGridCollision& grid, std::vector<uint8_t> bytes, LoadCursor* cursor = nullptr) {
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
    JxStreamReader reader(&stream, 4096);
    return grid.read(&reader, cursor);
}

struct GridVisits {
    std::vector<GridCell> cells;            // in visiting order, one entry per callback
    std::vector<GridStampInfo> stamps;
    // The default matches no cell of these small grids, so a recorder left as it is answers 0
    // everywhere.
    GridCell hitAt{UINT32_MAX, UINT32_MAX};  // the cell whose item answers non-zero
    uint32_t calls = 0;
};

// Requires user to point to a GridVisits and stamp to be non-null, as both are dereferenced
// unchecked.
int32_t gridRecordCell(void* user, uint32_t x, uint32_t z, uint32_t item, void*, const GridStampInfo* stamp) {
    auto* v = static_cast<GridVisits*>(user);
    ++v->calls;
    v->cells.push_back({x, z});
    // Stored by value, so the tests can look at the stamp after the query has ended.
    v->stamps.push_back(*stamp);
    // An item of kNoItem names no cell, so there is nothing to compare it with.
    if (item != cGridCollision::kNoItem) {
        EXPECT_EQ(item, x + 100 * z);
    }
    // The walk combines the answers of its callbacks into its result, so a lone 5 among zeros
    // shows up there as 5.
    return GridCell{x, z} == v->hitAt ? 5 : 0;
}

// Drops order and duplicates; callers that care about repeats compare the set's size with the
// vector's.
std::set<GridCell> gridCellSet(const std::vector<GridCell>& cells) { return {cells.begin(), cells.end()}; }

// Both ends are included: gridColumn(3, 1, 2) is {(3, 1), (3, 2)}.
std::set<GridCell> gridColumn(uint32_t x, uint32_t z0, uint32_t z1) {
    std::set<GridCell> s;
    for (uint32_t z = z0; z <= z1; ++z) s.insert({x, z});
    return s;
}

std::set<GridCell> gridRow(uint32_t z, uint32_t x0, uint32_t x1) {
    std::set<GridCell> s;
    for (uint32_t x = x0; x <= x1; ++x) s.insert({x, z});
    return s;
}

JxGeomLineSegment gridSegment(float x0, float y0, float z0, float x1, float y1, float z1) {
    JxGeomLineSegment s;
    s.mLineSegment.p0 = {x0, y0, z0, 0};
    s.mLineSegment.p1 = {x1, y1, z1, 0};
    return s;
}

// The direction is passed on unnormalized, which lets tests try rays whose single step is longer
// than the grid.
JxGeomRay gridRay(float x, float y, float z, float dx, float dy, float dz) {
    JxGeomRay r;
    r.mRay.from = {x, y, z, 0};
    r.mRay.dir = {dx, dy, dz, 0};
    return r;
}

// The direction shares the vector with the origin as its fourth component; the tests here pass 1
// or -1.
JxGeomRayY gridRayY(float x, float y, float z, float dir) {
    JxGeomRayY r;
    r.mRayY = {x, y, z, dir};
    return r;
}

JxGeomAABB gridBox(float x0, float y0, float z0, float x1, float y1, float z1) {
    JxAABB b;
    b.min = {x0, y0, z0, 0};
    b.max = {x1, y1, z1, 0};
    return JxGeomAABB(b);
}

// [SECTION] The block

TEST(GridBlock, ReadsEveryLayoutAndWritesTheSameBytesBack) {
    for (bool packed : {true, false})
        for (uint8_t format : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
            SCOPED_TRACE(testing::Message() << "packed " << packed << " format " << int(format));
            // The box runs from -2 to 0.5 in x and from 1 to 7 in z. Cells of 0.5 by 2 have
            // inverses 2 and 0.5, so mixing up the axes or size and inverse on both getters could
            // not pass unnoticed against the origin and the item checks.
            const std::vector<uint8_t> bytes = gridNamedCells(5, 3, format, packed, -2.0f, 1.0f, 0.5f, 2.0f);
            cGridCollision grid;
            ASSERT_TRUE(gridRead(grid, bytes));
            EXPECT_EQ(grid.getMagic(), cGridCollision::kMagic);
            EXPECT_EQ(grid.getVersion(), cGridCollision::kVersion);
            EXPECT_EQ(grid.getWidth(), 5);
            EXPECT_EQ(grid.getHeight(), 3);
            EXPECT_EQ(grid.getItemFormat(), format);
            EXPECT_EQ(grid.isPacked(), packed);
            EXPECT_FALSE(grid.isBorrowed());
            EXPECT_FLOAT_EQ(grid.getCellSize().x, 0.5f);
            EXPECT_FLOAT_EQ(grid.getCellSize().z, 2.0f);
            EXPECT_FLOAT_EQ(grid.getInvCellSize().x, 2.0f);
            EXPECT_FLOAT_EQ(grid.getInvCellSize().z, 0.5f);
            EXPECT_EQ(grid.getOrigin().x, -2.0f);
            EXPECT_EQ(grid.getOrigin().z, 1.0f);
            EXPECT_EQ(packed, grid.getPackedCells() != nullptr);
            // Format 2 carries no items, so an unpacked grid of that format has no cell table of
            // either kind.
            EXPECT_EQ(!packed && format != 2, grid.getListCells() != nullptr);
            for (uint32_t z = 0; z < 3; ++z)
                for (uint32_t x = 0; x < 5; ++x) {
                    std::vector<uint32_t> items;
                    grid.forEachItem(x, z, [&](uint32_t item) { items.push_back(item); });
                    // An item of the wrong cell would give itself away here, since no two cells
                    // share a number. In format 2 the callback must not run at all.
                    EXPECT_EQ(items, format == 2 ? std::vector<uint32_t>{} : std::vector<uint32_t>{x + 100 * z});
                }
            JxMemoryStream out;
            {
                // The inner scope destroys the writer before the stream is measured, so bytes it
                // may still hold are not missed from the count.
                JxStreamWriter writer(&out, 4096, 0);
                grid.write(&writer, false);
            }
            ASSERT_EQ(out.tell(), bytes.size());
            EXPECT_EQ(std::memcmp(out.getBuffer(), bytes.data(), bytes.size()), 0);
        }
}

TEST(GridBlock, ReadWithALoadBlockBorrowsItsTablesAndHeaderOnlyWritesEndAfterTheFlag) {
    const std::vector<uint8_t> bytes = gridNamedCells(4, 4, 0, true);
    // 16 packed cells of 8 bytes and 16 items of 4 bytes need 128 + 64 = 192 bytes; 8 are left
    // over. The alignment lets the first table start right at the block's first byte.
    alignas(16) uint8_t block[4 * 4 * 8 + 16 * 4 + 8] = {};
    LoadCursor cursor{block, 0, sizeof block};
    cGridCollision grid;
    ASSERT_TRUE(gridRead(grid, bytes, &cursor));
    EXPECT_TRUE(grid.isBorrowed());
    EXPECT_EQ(static_cast<const void*>(grid.getPackedCells()), static_cast<const void*>(block));
    // Items follow the cell table without a gap: 16 * 8 = 128.
    EXPECT_EQ(grid.getItems(), static_cast<const void*>(block + 128));
    EXPECT_EQ(cursor.offset, 128u + 64u);
    JxMemoryStream out;
    {
        JxStreamWriter writer(&out, 4096, 0);
        grid.write(&writer, true);
    }
    EXPECT_EQ(out.tell(), cGridCollision::kHeaderSize);
    // The block is a local array, so releasing a grid that borrows from it must drop the pointers
    // without freeing the memory.
    grid.release();
    EXPECT_EQ(grid.getPackedCells(), nullptr);
    EXPECT_FALSE(grid.isBorrowed());

    // A load block too small for the tables refuses the read.
    LoadCursor small{block, 0, 100};
    // 100 bytes cannot hold even the 128-byte cell table.
    EXPECT_FALSE(gridRead(grid, bytes, &small));
}

// Empty means that no table, dimension or magic of the refused block, or of the grid held before
// it, is left behind.
void gridExpectEmpty(const cGridCollision& grid) {
    EXPECT_EQ(grid.getPackedCells(), nullptr);
    EXPECT_EQ(grid.getListCells(), nullptr);
    EXPECT_EQ(grid.getItems(), nullptr);
    EXPECT_EQ(grid.getWidth(), 0);
    EXPECT_EQ(grid.getHeight(), 0);
    EXPECT_EQ(grid.getMagic(), 0u);
}

TEST(GridBlock, RefusesLyingBlocksAndLeavesTheGridEmpty) {
    // Both blocks have 4 * 3 = 12 cells with one item each. One is packed with format 1, the other
    // stores lists with format 0.
    const std::vector<uint8_t> packed = gridNamedCells(4, 3, 1, true), list = gridNamedCells(4, 3, 0, false);
    // Takes the block by value and overwrites bytes in place, so each row starts from an intact
    // block and keeps its length. The patch must fit inside the block.
    auto with = [](std::vector<uint8_t> b, size_t at, std::vector<uint8_t> value) {
        std::copy(value.begin(), value.end(), b.begin() + long(at));
        return b;
    };
    // The item count comes right after the table of 12 cells, 8 bytes each.
    const size_t itemCountAt = cGridCollision::kHeaderSize + 12 * 8;
    // A packed cell has its item count at byte 0 and the start of its run at byte 4. A start of 12
    // is one past the last index, 11. The row that patches byte 11 * 8 gives the last cell two
    // items: its run starts at 11 and would end at 13, beyond the 12 in the table.
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"tag", with(packed, 0, {'g', 'r', 'c', 'p'})},
        {"version one above", with(packed, 4, {0x95, 0x9c, 0xc0, 0x77})},
        {"version one below", with(packed, 4, {0x93, 0x9c, 0xc0, 0x77})},
        // Cell 2's run starts past the 12-item table.
        {"cell past the items", with(packed, cGridCollision::kHeaderSize + 2 * 8 + 4, {12, 0, 0, 0})},
        // Cell 0 claims two items, its run then ends past the table's last.
        {"cell count past the items", with(packed, cGridCollision::kHeaderSize + 11 * 8, {2, 0})},
        {"item count beyond the stream", with(packed, itemCountAt, {0xff, 0xff, 0xff, 0x0f})},
        {"cell table beyond the stream", with(packed, 40, {0xff, 0xff, 0xff, 0xff})},
        {"list cells beyond the stream", with(list, 40, {0xff, 0xff, 0xff, 0xff})},
        {"list items beyond the stream", with(list, cGridCollision::kHeaderSize, {0xff, 0xff, 0xff, 0x7f})},
    };
    // The two version rows patch this low byte to 0x95 and 0x93, so they are direct neighbours of
    // the accepted version just as long as it is 0x94.
    ASSERT_EQ(packed[4], 0x94);  // 2009111700 little-endian is 0x94 0x9c 0xc0 0x77
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        cGridCollision grid;
        // Starting from a filled grid shows that a refused read also clears what was there, which
        // a fresh grid could not show.
        ASSERT_TRUE(gridRead(grid, gridNamedCells(2, 2, 0, true)));  // holding an earlier grid
        EXPECT_FALSE(gridRead(grid, row.bytes));
        gridExpectEmpty(grid);
    }
    // Every shortened block is refused.
    for (const auto* whole : {&packed, &list})
        for (size_t n = 0; n < whole->size(); ++n) {
            // n runs from the empty block up to one byte short of the whole, so a cut in the
            // header, in the tables or between them is tried.
            cGridCollision grid;
            EXPECT_FALSE(gridRead(grid, std::vector<uint8_t>(whole->begin(), whole->begin() + long(n)))) << n;
            gridExpectEmpty(grid);
        }
}

TEST(GridBlock, AListCellHoldsAtMost65535ItemsAndReadingDropsTheRest) {
    cGridCollision grid;
    JxAABB box;
    box.min = {0, 0, 0, 0};
    box.max = {2, 1, 2, 0};
    grid.init(box, 2, 2, cGridCollision::kItems16);
    ASSERT_NE(grid.getListCells(), nullptr);
    // Adds the values 0 to 65534, so each item equals its index, which the checks below rely on.
    for (uint32_t i = 0; i < cGridCollision::kMaxListItems; ++i) ASSERT_TRUE(grid.addItem(1, 0, i));
    // The cell is full now; the item is refused and the count stays at 65535.
    EXPECT_FALSE(grid.addItem(1, 0, 7));
    EXPECT_FALSE(grid.addItem(2, 0, 7));  // outside the grid
    // Index 1 is cell (1, 0), by x + z * width with a width of 2.
    const cGridCollision::ListCell& cell = grid.getListCells()[1];
    EXPECT_EQ(cell.count, 65535);
    // The items pointer is untyped. The cast must match the kItems16 given to init, or the index
    // would land on the wrong bytes.
    EXPECT_EQ(static_cast<const uint16_t*>(cell.items)[65534], 65534);
    EXPECT_EQ(static_cast<const uint16_t*>(cell.items)[0], 0);

    // A block whose cell lists 70,000 items keeps the first 65,535.
    std::vector<std::vector<uint32_t>> cells(4);
    // Index 3 is cell (1, 1). The mask fits the values into 16 bits: entry 65536 becomes 0 again,
    // but the entries that are kept still equal their index.
    for (uint32_t i = 0; i < 70000; ++i) cells[3].push_back(i & 0xffff);
    const float b[6] = {0, 0, 0, 2, 1, 2};
    ASSERT_TRUE(gridRead(grid, writeGrcoBlock(b, 2, 2, 1, false, cells)));
    uint32_t count = 0, last = 0;
    grid.forEachItem(1, 1, [&](uint32_t item) {
        ++count;
        last = item;
    });
    // 70,000 - 65,535 = 4,465 items are dropped, and the last one seen, 65534, shows that they
    // come off the end of the list.
    EXPECT_EQ(count, 65535u);
    EXPECT_EQ(last, 65534u);
}

// [SECTION] Walks

TEST(GridWalk, VisitsTheCellsEachShapeCrosses) {
    cGridCollision grid;  // 4 x 4 unit cells over [0, 4] x [0, 2] x [0, 4]
    ASSERT_TRUE(gridRead(grid, gridNamedCells(4, 4, 1, true)));
    // With unit cells, x = 4.0 gives cell 4, one past the last. A vertical ray is not pulled back
    // into the grid, unlike the box touching the same face below, which still gets column 3.
    const JxGeomRayY onMaxX = gridRayY(4.0f, 1, 1.5f, -1), onMaxZ = gridRayY(1.5f, 1, 4.0f, -1);
    const JxGeomRayY inside = gridRayY(2.5f, 9, 1.5f, -1), onMin = gridRayY(0, 1, 0, 1), beside = gridRayY(-0.1f, 1, 1, -1);
    const JxGeomAABB touchingFace = gridBox(4, 0.5f, 1.2f, 6, 1, 2.5f), above = gridBox(1, 2.5f, 1, 2, 3, 2);
    // Cell numbers near -100,000 and 100,000 do not fit into 16 bits, so the walk has to limit
    // them to the grid before narrowing, or they would wrap.
    const JxGeomAABB huge = gridBox(-1e5f, -1e5f, -1e5f, 1e5f, 1e5f, 1e5f), corner = gridBox(-1, -1, -1, 0.5f, 0.5f, 0.5f);
    const JxGeomLineSegment column = gridSegment(1.5f, 1, 0.2f, 1.5f, 1, 3.7f), row = gridSegment(3.9f, 1, 2.5f, 0.1f, 1, 2.5f);
    // The segment of no length has a zero direction on each axis, so a walk that divides by it
    // needs its own way to arrive at the one cell.
    const JxGeomLineSegment point = gridSegment(2.5f, 1, 3.5f, 2.5f, 1, 3.5f), across = gridSegment(-1, 1, 0.5f, 5, 1, 0.5f);
    // The diagonal reaches z = 1 at x = 1.25, x = 2 at z = 1.5, z = 2 at x = 2.75 and x = 3 at z =
    // 2.17, which gives its six cells in turn. The steep one moves 0.4 in x per unit of z and
    // crosses x = 1 at z = 2.25, hence the change of column within row 2.
    const JxGeomLineSegment diagonal = gridSegment(0.5f, 1, 0.5f, 3.5f, 1, 2.5f), steep = gridSegment(0.5f, 1, 3.5f, 1.7f, 1, 0.5f);
    // The clipped segment passes z = 0 at x = -0.35, still outside, and enters at x = 0 with z =
    // 0.27, so its first cell is (0, 0).
    const JxGeomLineSegment outside = gridSegment(-3, 1, 5, -1, 1, 6), clipped = gridSegment(-1, 1, -0.5f, 2.5f, 1, 2.2f);
    const JxGeomRay fromOutside = gridRay(-1, 1, 0.5f, 1, 0, 0), fromInside = gridRay(2.5f, 1, 2.5f, 0, 0, -1);
    // The long step enters at t = 0.1 and leaves at t = 0.5, all within one length of its
    // direction. A walk that advanced by whole steps would jump over the grid.
    const JxGeomRay longStep = gridRay(-1, 1, 0.5f, 10, 0, 0), away = gridRay(-1, 1, 0.5f, -1, 0, 0);
    // Enters z = 0 at x = 1.5, then crosses x = 2, z = 1, x = 3 and z = 2 half a unit apart, and
    // leaves at x = 4 with z = 2.5.
    const JxGeomRay slanted = gridRay(0.5f, 1, -1, 1, 0, 1);
    // Rows point to the shapes above, which are named locals so that they outlive the table.
    struct Row {
        const char* what;
        const JxGeometry* shape;
        std::set<GridCell> cells;
    } rows[] = {
        {"vertical ray on the max x edge", &onMaxX, {}},
        {"vertical ray on the max z edge", &onMaxZ, {}},
        {"vertical ray inside", &inside, {{2, 1}}},
        {"vertical ray on the min corner", &onMin, {{0, 0}}},
        {"vertical ray beside", &beside, {}},
        {"box touching the max x face", &touchingFace, gridColumn(3, 1, 2)},
        {"box above the grid box", &above, {}},
        {"box far beyond the 16-bit cell range", &huge, [] {
             std::set<GridCell> all;
             for (uint32_t z = 0; z < 4; ++z)
                 for (uint32_t x = 0; x < 4; ++x) all.insert({x, z});
             return all;
         }()},
        {"box over the min corner", &corner, {{0, 0}}},
        {"segment in one column", &column, gridColumn(1, 0, 3)},
        {"segment in one row, backwards", &row, gridRow(2, 0, 3)},
        {"segment of no length", &point, {{2, 3}}},
        {"segment across the grid", &across, gridRow(0, 0, 3)},
        {"diagonal segment", &diagonal, {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}}},
        {"steep segment going down in z", &steep, {{0, 3}, {0, 2}, {1, 2}, {1, 1}, {1, 0}}},
        {"segment outside", &outside, {}},
        {"segment clipped at the min x face", &clipped, {{0, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 2}}},
        {"ray from outside", &fromOutside, gridRow(0, 0, 3)},
        {"ray from inside", &fromInside, gridColumn(2, 0, 2)},
        {"ray whose box ends within one step past the entry", &longStep, gridRow(0, 0, 3)},
        {"ray pointing away", &away, {}},
        {"slanted ray entering through the min z face", &slanted, {{1, 0}, {2, 0}, {2, 1}, {3, 1}, {3, 2}}},
    };
    for (const Row& r : rows) {
        GridVisits v;
        EXPECT_EQ(grid.traverseAll(r.shape, &v, gridRecordCell, nullptr, 3), 0) << r.what;
        EXPECT_EQ(gridCellSet(v.cells), r.cells) << r.what;
        EXPECT_EQ(v.cells.size(), gridCellSet(v.cells).size()) << r.what << ": a cell visited twice";
        // Depth has to return to 0 after each query. All rows share slot 3, so a depth left behind
        // would make later rows count as nested and finally report nothing.
        EXPECT_EQ(grid.getDepth(3), 0u);
    }
}

// A cell boundary belongs to the cell above it by the grid's arithmetic, but box tests are
// inclusive: a box starting on the boundary still touches cell 0, whose items (the quad of a
// height field, listed by its own cell only) end there.
TEST(GridWalk, ABoxOnACellBoundaryVisitsTheCellsOnBothSides) {
    cGridCollision grid;
    // Four cells of 0.75 from -10 to -7, with inner boundaries at -9.25, -8.5 and -7.75.
    ASSERT_TRUE(gridRead(grid, gridNamedCells(4, 1, 1, true, -10.0f, 0.0f, 0.75f, 1.0f)));
    // Shows that the boundary itself falls into cell 1: 0.75 * 1.333 = 1. By this arithmetic
    // alone, a box starting there would miss cell 0.
    ASSERT_EQ(int((-9.25f - grid.getOrigin().x) * grid.getInvCellSize().x), 1);
    // The last row spans exactly cell 2, from -8.5 to -7.75, and so gets the neighbours on both
    // sides as well. The rows at -9.2 and -9.3 stay clear of the boundary and get one cell.
    struct Row {
        float x0, x1;
        std::set<GridCell> cells;
    } rows[] = {{-9.25f, -9.1f, {{0, 0}, {1, 0}}}, {-9.6f, -9.25f, {{0, 0}, {1, 0}}}, {-9.2f, -9.1f, {{1, 0}}},
                {-9.6f, -9.3f, {{0, 0}}}, {-8.5f, -7.75f, {{1, 0}, {2, 0}, {3, 0}}}};
    for (const Row& r : rows) {
        const JxGeomAABB box = gridBox(r.x0, 0, 0.2f, r.x1, 1, 0.4f);
        GridVisits v;
        grid.traverseAll(&box, &v, gridRecordCell, nullptr, 0);
        EXPECT_EQ(gridCellSet(v.cells), r.cells) << r.x0 << " " << r.x1;
    }
}

TEST(GridWalk, StopFlagEndsCellBoxesAndCellsAtTheFirstHit) {
    cGridCollision grid;
    ASSERT_TRUE(gridRead(grid, gridNamedCells(4, 4, 0, false)));
    const JxGeomLineSegment column = gridSegment(1.5f, 1, 0.2f, 1.5f, 1, 3.7f);
    GridVisits first;
    first.hitAt = {1, 1};
    EXPECT_EQ(grid.traverse(&column, &first, gridRecordCell, nullptr, 0, true), 5);
    // Compared as a vector, since the order matters: the walk goes up in z and ends with the cell
    // that answered.
    EXPECT_EQ(first.cells, (std::vector<GridCell>{{1, 0}, {1, 1}}));
    GridVisits all;
    all.hitAt = {1, 1};
    EXPECT_EQ(grid.traverse(&column, &all, gridRecordCell, nullptr, 0, false), 5);
    // Without the stop flag the walk goes on through all four rows, and the zeros after the hit
    // leave the result at 5.
    EXPECT_EQ(all.cells.size(), 4u);

    // findFirstItem stops inside a cell: two items, the first answers.
    std::vector<std::vector<uint32_t>> cells(1, {7, 8});
    const float b[6] = {0, 0, 0, 1, 1, 1};
    ASSERT_TRUE(gridRead(grid, writeGrcoBlock(b, 1, 1, 0, true, cells)));
    std::vector<uint32_t> seen;
    // Answers with the item itself, so the result tells which items contributed to it.
    auto item = [](void* object, void*, uint32_t it, const GridStampInfo*) {
        static_cast<std::vector<uint32_t>*>(object)->push_back(it);
        return int32_t(it);
    };
    const JxGeomRayY down = gridRayY(0.5f, 2, 0.5f, -1);
    EXPECT_EQ(grid.findFirstItem(&down, &seen, item, nullptr, 0), 7);
    EXPECT_EQ(seen, std::vector<uint32_t>{7});
    seen.clear();
    // Answers are joined by a bitwise or: 7 | 8 = 15, a value neither item gives alone.
    EXPECT_EQ(grid.findItems(&down, &seen, item, nullptr, 0), 7 | 8);
    EXPECT_EQ(seen, (std::vector<uint32_t>{7, 8}));
}

TEST(GridWalk, CellsWithoutItemsReportOnceEach) {
    for (bool packed : {true, false}) {
        cGridCollision grid;
        ASSERT_TRUE(gridRead(grid, gridNamedCells(3, 3, 2, packed)));
        std::vector<uint32_t> items;
        auto item = [](void* object, void*, uint32_t it, const GridStampInfo*) {
            static_cast<std::vector<uint32_t>*>(object)->push_back(it);
            return 1;
        };
        // Covers cells (0, 0) and (1, 0). Each reports once with kNoItem in place of an item, and
        // the two answers of 1 combine to 1.
        const JxGeomAABB box = gridBox(0.5f, 0, 0.5f, 1.5f, 1, 0.7f);
        EXPECT_EQ(grid.findItems(&box, &items, item, nullptr, 0), 1);
        EXPECT_EQ(items, std::vector<uint32_t>(2, cGridCollision::kNoItem)) << packed;
    }
}

// State shared by three queries, each started from the callback of the one before. The grid and
// the shape are borrowed and must outlive the walk.
struct GridNest {
    const cGridCollision* grid;
    const JxGeometry* inner;
    GridVisits outer{}, nested{}, third{};
    // Starts at -1 so that a 0 afterwards proves that the third query was made and returned.
    int32_t thirdResult = -1;
};

// Runs as the callback of the second query, records it, and starts the third on the same slot
// while two are still open.
int32_t gridNestThird(void* user, uint32_t x, uint32_t z, uint32_t item, void* data, const GridStampInfo* stamp) {
    auto* n = static_cast<GridNest*>(user);
    gridRecordCell(&n->nested, x, z, item, data, stamp);
    n->thirdResult = n->grid->traverseAll(n->inner, &n->third, gridRecordCell, nullptr, 7);
    return 0;
}

// Runs as the callback of the first query and starts the second one before returning, so the first
// still holds its depth on slot 7.
int32_t gridNestOuter(void* user, uint32_t x, uint32_t z, uint32_t item, void* data, const GridStampInfo* stamp) {
    auto* n = static_cast<GridNest*>(user);
    gridRecordCell(&n->outer, x, z, item, data, stamp);
    return n->grid->traverseAll(n->inner, n, gridNestThird, nullptr, 7);
}

TEST(GridWalk, NestedQueriesTakeTheirOwnStampsAndOtherShapesTouchNothing) {
    cGridCollision grid;
    ASSERT_TRUE(gridRead(grid, gridNamedCells(4, 4, 1, true)));
    // A vertical ray meets one cell, so each query that reports at all does so exactly once and
    // leaves one stamp.
    const JxGeomRayY ray = gridRayY(0.5f, 1, 0.5f, -1);
    GridNest n{&grid, &ray};
    grid.traverseAll(&ray, &n, gridNestOuter, nullptr, 7);
    ASSERT_EQ(n.outer.stamps.size(), 1u);
    ASSERT_EQ(n.nested.stamps.size(), 1u);
    EXPECT_EQ(n.outer.stamps[0].depth, 0u);
    EXPECT_EQ(n.nested.stamps[0].depth, 1u);
    EXPECT_EQ(n.outer.stamps[0].slot, 7u);
    // Stamps are kept per slot and depth. The outer one still matches after the nested query, so
    // that query did not overwrite it.
    EXPECT_EQ(n.outer.stamps[0].stamp, grid.getStamp(7, 0));
    EXPECT_EQ(n.nested.stamps[0].stamp, grid.getStamp(7, 1));
    // A third query nested on one slot has no stamps of its own and reports nothing.
    EXPECT_EQ(n.thirdResult, 0);
    EXPECT_EQ(n.third.calls, 0u);
    EXPECT_EQ(grid.getDepth(7), 0u);
    // The next query on the slot takes a new stamp.
    GridVisits again;
    grid.traverseAll(&ray, &again, gridRecordCell, nullptr, 7);
    ASSERT_EQ(again.stamps.size(), 1u);
    // Just one higher, although a nested query ran in between: that one advanced the stamp of
    // depth 1, not of depth 0.
    EXPECT_EQ(again.stamps[0].stamp, n.outer.stamps[0].stamp + 1);

    JxGeomSphere sphere;
    // The sphere overlaps the grid, so its silence comes from its shape type and not from its
    // position.
    sphere.mSphere = {1, 1, 1, 5};
    const JxGeomAABB away = gridBox(10, 0, 10, 11, 1, 11);
    // The same ray as the one that reported above, so slot 41 alone accounts for the missing
    // callbacks.
    const JxGeomRayY ray41 = gridRayY(0.5f, 1, 0.5f, -1);
    const uint32_t stamp = grid.getStamp(7, 0);
    GridVisits none;
    EXPECT_EQ(grid.traverseAll(&sphere, &none, gridRecordCell, nullptr, 7), 0);
    EXPECT_EQ(grid.traverseAll(&away, &none, gridRecordCell, nullptr, 7), 0);
    EXPECT_EQ(grid.traverseAll(&ray41, &none, gridRecordCell, nullptr, 41), 0);
    EXPECT_EQ(none.calls, 0u);
    // None of the three queries took a stamp: they are turned away before the slot is touched.
    EXPECT_EQ(grid.getStamp(7, 0), stamp);
    EXPECT_EQ(grid.getDepth(7), 0u);
}

// Cells a 2D segment touches, in doubles, with each cell's rectangle grown by `grow`.
std::set<GridCell> gridTouched(double ax, double az, double bx, double bz, const double o[2], const double size[2],
                               int width, int height, double grow) {
    std::set<GridCell> s;
    for (int z = 0; z < height; ++z)
        for (int x = 0; x < width; ++x) {
            // A negative grow shrinks the rectangle instead, leaving out cells that the segment
            // barely grazes.
            const double lo[2] = {o[0] + x * size[0] - grow, o[1] + z * size[1] - grow};
            const double hi[2] = {o[0] + (x + 1) * size[0] + grow, o[1] + (z + 1) * size[1] + grow};
            // Clips the segment's range of t against x and then z; the cell is touched if some
            // part of 0 to 1 survives both.
            double t0 = 0.0, t1 = 1.0;
            const double p[2] = {ax, az}, d[2] = {bx - ax, bz - az};
            // Shrinking by more than half a cell would turn the rectangle inside out, and then
            // nothing can touch it.
            bool hit = lo[0] <= hi[0] && lo[1] <= hi[1];
            for (int a = 0; a < 2 && hit; ++a) {
                // Parallel to this pair of edges: dividing by zero is avoided, and the segment is
                // either between them for its whole length or not at all.
                if (d[a] == 0.0) {
                    hit = p[a] >= lo[a] && p[a] <= hi[a];
                    continue;
                }
                double u0 = (lo[a] - p[a]) / d[a], u1 = (hi[a] - p[a]) / d[a];
                // Going backwards along the axis meets the high edge first, so the two values are
                // put in order.
                if (u0 > u1) std::swap(u0, u1);
                t0 = std::max(t0, u0);
                t1 = std::min(t1, u1);
                hit = t0 <= t1;
            }
            if (hit) s.insert({uint32_t(x), uint32_t(z)});
        }
    return s;
}

// Random segments and rays over a grid of unequal cells away from the origin: every cell the
// shape crosses (by more than a hair) is visited, once, and none it stays clear of.
TEST(GridWalk, SegmentsAndRaysAgreeWithBruteForceOverEveryCell) {
    const int width = 13, height = 7;
    // Both sizes and the origin are exact in float, so the grid's rectangle, -3 to 6.75 by 2 to
    // 12.5, is the same in float and in double.
    const double o[2] = {-3.0, 2.0}, size[2] = {0.75, 1.5};
    cGridCollision grid;
    ASSERT_TRUE(gridRead(grid, gridNamedCells(width, height, 0, true, float(o[0]), float(o[1]), float(size[0]), float(size[1]))));
    const double hi[2] = {o[0] + width * size[0], o[1] + height * size[1]};
    // A fixed seed repeats the same queries on each run, so a query number in a failure message
    // can be found again.
    std::mt19937 rng(871);
    std::uniform_real_distribution<double> inX(o[0], hi[0]), inZ(o[1], hi[1]), wide(-20.0, 20.0), unit(-1.0, 1.0);
    size_t visited = 0;
    for (int q = 0; q < 20000; ++q) {
        // The low bits of q choose the case: odd queries are rays, bit 2 puts the origin inside,
        // bit 4 makes the direction short. All four kinds of ray occur equally often.
        const bool ray = q & 1;
        double a[3], b[3];
        if (ray) {
            // Origins inside and outside, directions of every length; the grid box spans y 0-2.
            a[0] = (q & 2) ? inX(rng) : wide(rng);
            // The shift by 5 gives -15 to 25, which spreads the origins on both sides of the
            // grid's z range.
            a[2] = (q & 2) ? inZ(rng) : wide(rng) + 5.0;
            a[1] = 1.0;
            const double len = (q & 4) ? 0.3 : 6.0;
            b[0] = unit(rng) * len;
            // With y fixed at 1 and no slope, the ray stays within the grid's height and the
            // comparison can be made in two dimensions.
            b[1] = 0.0;
            b[2] = unit(rng) * len;
        } else {
            a[0] = inX(rng), a[1] = 1.0, a[2] = inZ(rng);
            b[0] = inX(rng), b[1] = 1.0, b[2] = inZ(rng);
        }
        GridVisits v;
        std::set<GridCell> must, may;
        if (ray) {
            const JxGeomRay r = gridRay(float(a[0]), float(a[1]), float(a[2]), float(b[0]), float(b[1]), float(b[2]));
            grid.traverseAll(&r, &v, gridRecordCell, nullptr, 0);
            // The part of the ray inside the grid rectangle, in doubles.
            double t0 = 0.0, t1 = 1e30;
            // Clips the ray as gridTouched clips a segment, but with 1e30 as the upper limit of t,
            // since a ray has no end.
            const double lo2[2] = {o[0], o[1]}, hi2[2] = {hi[0], hi[1]}, p[2] = {a[0], a[2]}, d[2] = {b[0], b[2]};
            bool hit = true;
            for (int k = 0; k < 2 && hit; ++k) {
                if (d[k] == 0.0) {
                    hit = p[k] >= lo2[k] && p[k] <= hi2[k];
                    continue;
                }
                double u0 = (lo2[k] - p[k]) / d[k], u1 = (hi2[k] - p[k]) / d[k];
                if (u0 > u1) std::swap(u0, u1);
                t0 = std::max(t0, u0);
                t1 = std::min(t1, u1);
                hit = t0 <= t1;
            }
            // For a ray that misses the grid both sets stay empty, so the walk must visit nothing.
            if (hit) {
                // The points of entry and exit turn the ray into a finite segment that gridTouched
                // can judge.
                const double s0[2] = {p[0] + d[0] * t0, p[1] + d[1] * t0}, s1[2] = {p[0] + d[0] * t1, p[1] + d[1] * t1};
                // Cells shrunk by 1e-4 must be visited; cells grown by as much may be. Between the
                // two lie the near misses, where the float walk and this calculation can differ by
                // rounding.
                must = gridTouched(s0[0], s0[1], s1[0], s1[1], o, size, width, height, -1e-4);
                may = gridTouched(s0[0], s0[1], s1[0], s1[1], o, size, width, height, 1e-4);
            }
        } else {
            const JxGeomLineSegment s = gridSegment(float(a[0]), float(a[1]), float(a[2]), float(b[0]), float(b[1]), float(b[2]));
            grid.traverseAll(&s, &v, gridRecordCell, nullptr, 0);
            must = gridTouched(a[0], a[2], b[0], b[2], o, size, width, height, -1e-4);
            may = gridTouched(a[0], a[2], b[0], b[2], o, size, width, height, 1e-4);
        }
        const std::set<GridCell> got = gridCellSet(v.cells);
        // An assertion that ends the test, so one fault is not reported for thousands of queries.
        ASSERT_EQ(got.size(), v.cells.size()) << "a cell visited twice, query " << q;
        // std::includes needs sorted ranges, which std::set provides. Here the required cells must
        // lie within those visited, and next the visited ones within those allowed.
        ASSERT_TRUE(std::includes(got.begin(), got.end(), must.begin(), must.end())) << "a crossed cell missed, query " << q;
        ASSERT_TRUE(std::includes(may.begin(), may.end(), got.begin(), got.end())) << "a cell visited in vain, query " << q;
        visited += got.size();
    }
    // More than one cell per query on average, so agreement cannot come from shapes that mostly
    // miss.
    EXPECT_GT(visited, 20000u);  // the shapes did cross the grid
}

}  // namespace
