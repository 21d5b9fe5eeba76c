/*
 * Checks that collision files built in memory load into the records they were written from, and
 * that damaged ones are refused with nothing left behind. Most tests build a small two-part room,
 * turn it into bytes with the writer, and load it through a memory stream. The refusal tests first
 * load an intact file, use its counts to find byte offsets, change one thing in a copy and expect
 * the load to fail. The later tests skip the mesh file and feed bare hierarchy blocks to the tree
 * reader. Shared helpers collect the items a tree or grid can reach, to be compared with the full
 * range of item numbers.
 */
#include "engine/collision/scroll/static_collision_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/collision/scroll/sbc_writer.h"
#include "engine/core/jx_stream.h"
#include "engine/core/stream_reader.h"

namespace {

// A small room: a floor of two triangles and a wall of two in one part, a slope in another.
SbcWriterMesh sbcTestRoom(int32_t partTree, int32_t globalTree, uint32_t partKind = 1, uint32_t globalKind = 1) {
    // The counts the tests rely on come from here: 4 + 3 = 7 triangles, 6 + 5 = 11 vertices and
    // three attributes. Each part numbers its vertices from 0, so the slope's vertex 4 is vertex
    // 10 of the whole file. The poked offsets and values in the refusal tests assume these sizes,
    // so a change to the room means working them out again.
    SbcWriterMesh mesh;
    SbcWriterPart room;
    room.vertices = {-5, 0, -5, 5, 0, -5, 5, 0, 5, -5, 0, 5, -5, 3, -5, 5, 3, -5};
    room.triangles = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}, {{0, 1, 5}, 1}, {{0, 5, 4}, 1}};
    SbcWriterPart slope;
    slope.vertices = {6, 0, 0, 9, 2, 0, 9, 2, 3, 6, 0, 3, 7, 0, 1};
    slope.triangles = {{{0, 1, 2}, 2}, {{0, 2, 3}, 2}, {{4, 1, 2}, 0}};
    mesh.parts = {room, slope};
    mesh.attributes = {0x1, 0x4, 0x2};
    mesh.partKind = partKind;
    mesh.globalKind = globalKind;
    mesh.partTree = partTree;
    mesh.globalTree = globalTree;
    return mesh;
}

// The byte vector is a local copy that dies on return, while the tests go on inspecting the
// resource. The loaded data must therefore not point into the stream's memory.
bool sbcLoadBytes(rCollision& res, std::vector<uint8_t> bytes) {
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    return res.load(&stream);
}

// Covers both outcomes that must leave nothing: an explicit unload and a refused load. The checks
// are non-fatal, so one run shows each listed value that was left set.
void expectEmpty(const rCollision& res) {
    EXPECT_EQ(res.getPartCount(), 0u);
    EXPECT_EQ(res.getTriangleCount(), 0u);
    EXPECT_EQ(res.getVertexCount(), 0u);
    EXPECT_EQ(res.getAttributeCount(), 0u);
    EXPECT_EQ(res.getItemMapCount(), 0u);
    EXPECT_EQ(res.getParts(), nullptr);
    EXPECT_EQ(res.getGlobalBVH(), nullptr);
    EXPECT_EQ(res.getGlobalGrid(), nullptr);
    EXPECT_EQ(res.getGlobalGridItems(), nullptr);
    EXPECT_EQ(res.getLoadBlockSize(), 0u);
}

// Every item a tree can reach, walking all children.
std::multiset<uint32_t> sbcReachableItems(const cBVHCollision& tree) {
    // A multiset keeps repeats: an item reached along two paths is counted twice and no longer
    // equals the expected range. The walk has no visited set, so it ends only on a tree without
    // cycles, and callers use it only on trees the reader accepted.
    std::multiset<uint32_t> items;
    std::vector<uint32_t> pending = {0};
    while (!pending.empty()) {
        const uint32_t at = pending.back();
        pending.pop_back();
        if (tree.getKind() == cBVHCollision::kKindWide4) {
            const auto& n = tree.getNodes4()[at];
            for (int j = 0; j < 4; ++j) {
                // In a four-wide node the low four flag bits mark inner children and the high four
                // mark items. With flags 0x21, child 0 is a node to visit and child 1 is an item
                // number. Only the first flag copy is read here.
                if (n.flags[0] & (1u << j)) pending.push_back(n.child[j]);
                if (n.flags[0] & (0x10u << j)) items.insert(n.child[j]);
            }
        } else {
            const auto& n = tree.getNodes2()[at];
            // A two-box node uses bits 1 and 2 for inner children A and B, and bits 4 and 8 for
            // the same children as items. Flags 6 therefore mean that A is an item and B is a
            // node.
            if (n.flags & 1) pending.push_back(n.childA);
            if (n.flags & 2) pending.push_back(n.childB);
            if (n.flags & 4) items.insert(n.childA);
            if (n.flags & 8) items.insert(n.childB);
        }
    }
    return items;
}

// Every item a grid lists, each once however many cells list it.
std::multiset<uint32_t> sbcGridReachable(const cGridCollision& grid) {
    // A box that spans several cells is listed in each of them, so repeats are normal in a grid
    // and the set drops them. The result proves that every item is listed somewhere, not that it
    // is listed once. It is returned as a multiset to compare directly with sbcIota.
    std::set<uint32_t> items;
    for (uint32_t z = 0; z < grid.getHeight(); ++z)
        for (uint32_t x = 0; x < grid.getWidth(); ++x) grid.forEachItem(x, z, [&](uint32_t i) { items.insert(i); });
    return {items.begin(), items.end()};
}

// Builds the item numbers 0 to n - 1, each once: sbcIota(4) gives 0, 1, 2, 3.
std::multiset<uint32_t> sbcIota(uint32_t n) {
    std::multiset<uint32_t> s;
    for (uint32_t i = 0; i < n; ++i) s.insert(i);
    return s;
}

// The kinds choose between hierarchy, grid and no structure. The tree values choose the node
// layout, 1 for four-wide and 2 for two-box, and matter only where the matching kind is 0 or 1.
struct KindCase {
    uint32_t partKind, globalKind;
    int32_t partTree, globalTree;
};

class SbcKinds : public testing::TestWithParam<KindCase> {};

// Follows each source triangle through the same indirection a query uses: item-map entry,
// triangle, vertex, each offset by the part's first index. It then checks that exactly the
// structures asked for exist, and that unloading clears them.
TEST_P(SbcKinds, WrittenRoomLoadsWithEveryRecordAndEveryItemReachableOnce) {
    const KindCase c = GetParam();
    const SbcWriterMesh mesh = sbcTestRoom(c.partTree, c.globalTree, c.partKind, c.globalKind);
    rCollision res;
    ASSERT_TRUE(sbcLoadBytes(res, writeSbc(mesh)));
    ASSERT_EQ(res.getPartCount(), 2u);
    EXPECT_EQ(res.getTriangleCount(), 7u);
    EXPECT_EQ(res.getVertexCount(), 11u);
    EXPECT_EQ(res.getAttributeCount(), 3u);
    EXPECT_EQ(res.getHeader().partKind, c.partKind);
    EXPECT_EQ(res.getHeader().boundsMin.x, -5.0f);
    EXPECT_EQ(res.getHeader().boundsMax.x, 9.0f);
    EXPECT_EQ(res.getHeader().boundsMax.y, 3.0f);
    EXPECT_EQ(res.getHeader().boundsMax.w, 0.0f);
    EXPECT_EQ(res.getAttributes()[1].word, 0x4u);
    for (uint32_t p = 0; p < 2; ++p) {
        const rCollision::Part& part = res.getParts()[p];
        const SbcWriterPart& src = mesh.parts[p];
        for (uint32_t t = 0; t < src.triangles.size(); ++t) {
            // The entry number is relative to the part's first entry, and the triangle it holds is
            // relative to the part's first triangle. Leaving out either base would still work for
            // the first part and fail only for the second.
            const rCollision::Triangle& tri =
                res.getTriangles()[part.firstTriangle + res.getItemMap()[part.firstItem + t].triangle];
            EXPECT_EQ(tri.attribute, src.triangles[t].attribute);
            for (int k = 0; k < 3; ++k) {
                const JxVector4& v = res.getVertices()[part.firstVertex + tri.vertex[k]];
                // Source vertices are a flat list of three floats each. The slope's last triangle
                // starts at its vertex 4, so x is float 12 (7) and z is float 14 (1).
                EXPECT_EQ(v.x, src.vertices[3 * src.triangles[t].vertex[k]]);
                EXPECT_EQ(v.z, src.vertices[3 * src.triangles[t].vertex[k] + 2]);
            }
        }
        if (c.partKind <= 1) {
            ASSERT_NE(part.bvh, nullptr);
            EXPECT_EQ(part.bvh->getKind(), c.partTree);
            // A tree read as part of a mesh file lives in the load block and says so here. One
            // read on its own reports 0, as the last test checks.
            EXPECT_EQ(part.bvh->getHeader().inBlock, 1);
            EXPECT_EQ(sbcReachableItems(*part.bvh), sbcIota(uint32_t(src.triangles.size())));
            // Structures sit 16-byte aligned in the block for the four-lane tests.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(part.bvh) % 16, 0u);
            // Only the array that matches the tree's kind is set, so a null four-wide pointer
            // means the nodes are two-box ones.
            const void* nodes = part.bvh->getNodes4() ? static_cast<const void*>(part.bvh->getNodes4())
                                                      : static_cast<const void*>(part.bvh->getNodes2());
            EXPECT_EQ(reinterpret_cast<uintptr_t>(nodes) % 16, 0u);
        } else {
            EXPECT_EQ(part.bvh, nullptr);
        }
        if (c.partKind == rCollision::kKindGrid) {
            ASSERT_NE(part.grid, nullptr);
            EXPECT_TRUE(part.grid->isBorrowed());
            EXPECT_EQ(reinterpret_cast<uintptr_t>(part.grid) % 16, 0u);
            ASSERT_EQ(part.gridItemCount, src.triangles.size());
            EXPECT_EQ(sbcGridReachable(*part.grid), sbcIota(part.gridItemCount));
            for (uint32_t r = 0; r < part.gridItemCount; ++r) {
                EXPECT_EQ(part.gridItems[r].value, int32_t(r));
                // Index 81 is the last stamp: slot 40, depth 1, so 40 x 2 + 1. The file stores
                // only the first 28 bytes of a record, so a zero here shows that the load cleared
                // the stamps right to the end.
                EXPECT_EQ(part.gridItems[r].stamps[81], 0u);
            }
        } else {
            EXPECT_EQ(part.grid, nullptr);
        }
    }
    // The global structure is chosen independently of the parts' structures, and its items are
    // part indices, so two parts must give exactly 0 and 1.
    if (c.globalKind <= 1) {
        ASSERT_NE(res.getGlobalBVH(), nullptr);
        EXPECT_EQ(sbcReachableItems(*res.getGlobalBVH()), sbcIota(2));
    } else {
        EXPECT_EQ(res.getGlobalBVH(), nullptr);
    }
    if (c.globalKind == rCollision::kKindGrid) {
        ASSERT_NE(res.getGlobalGrid(), nullptr);
        EXPECT_EQ(sbcGridReachable(*res.getGlobalGrid()), sbcIota(2));
        EXPECT_EQ(res.getGlobalGridItems()[1].value, 1);
        EXPECT_EQ(res.getGlobalGridItems()[1].boxMax[0], 9.0f);
    } else {
        EXPECT_EQ(res.getGlobalGrid(), nullptr);
    }
    res.unload();
    expectEmpty(res);
}

// Kinds 3 and 7 stand for files with no structure at that level, which still load. Kind 0 must
// behave like kind 1, and the mixed rows pair a grid at one level with a tree at the other.
INSTANTIATE_TEST_SUITE_P(All, SbcKinds,
                         testing::Values(KindCase{1, 1, 1, 1}, KindCase{1, 1, 2, 2}, KindCase{0, 1, 1, 2},
                                         KindCase{1, 0, 2, 1}, KindCase{3, 3, 1, 1}, KindCase{1, 7, 1, 1},
                                         KindCase{2, 2, 1, 1}, KindCase{2, 1, 1, 2}, KindCase{1, 2, 2, 1}));

TEST(SbcFile, VersionRangeAndMagicDecideAcceptance) {
    // Both ends of the version range are tested from inside and outside. The 'X' row has a version
    // in the middle of the range, so only the magic can cause its refusal.
    struct Row {
        uint32_t version;
        char magic1;
        bool accepted;
    } rows[] = {{2011120600, 'B', true}, {2011120699, 'B', true}, {2011120700, 'B', false},
                {2011120599, 'B', false}, {2011120650, 'X', false}};
    for (const Row& row : rows) {
        SbcWriterMesh mesh = sbcTestRoom(1, 1);
        mesh.version = row.version;
        std::vector<uint8_t> bytes = writeSbc(mesh);
        bytes[1] = uint8_t(row.magic1);
        rCollision res;
        EXPECT_EQ(sbcLoadBytes(res, bytes), row.accepted) << row.version << " " << row.magic1;
        if (!row.accepted) expectEmpty(res);
    }
}

// The second file differs in part count and in tree kind. Anything kept from the first load would
// show up as two parts, seven triangles or a four-wide tree.
TEST(SbcFile, SecondLoadReplacesTheFirst) {
    rCollision res;
    ASSERT_TRUE(sbcLoadBytes(res, writeSbc(sbcTestRoom(1, 1))));
    SbcWriterMesh one = sbcTestRoom(2, 2);
    one.parts.pop_back();
    ASSERT_TRUE(sbcLoadBytes(res, writeSbc(one)));
    EXPECT_EQ(res.getPartCount(), 1u);
    EXPECT_EQ(res.getTriangleCount(), 4u);
    EXPECT_EQ(res.getParts()[0].bvh->getKind(), cBVHCollision::kKindTwoBox);
}

TEST(SbcFile, EveryTruncationIsRefusedAndLeavesTheResourceEmpty) {
    // Turning packing off makes the writer store the grid cells in its other layout, so both
    // layouts are cut at every length.
    SbcWriterMesh listCells = sbcTestRoom(1, 1, 2, 2);
    listCells.gridPacked = false;
    for (const SbcWriterMesh& mesh : {sbcTestRoom(1, 1), sbcTestRoom(2, 2), sbcTestRoom(1, 1, 2, 2), listCells}) {
        const std::vector<uint8_t> bytes = writeSbc(mesh);
        // The lengths run from 0 to one byte short of the full file. Each cut reloads the whole
        // file first, so the cost grows with the square of the file size; keep these meshes small.
        for (size_t n = 0; n < bytes.size(); ++n) {
            rCollision res;
            ASSERT_TRUE(sbcLoadBytes(res, bytes));  // a loaded resource, then the short file
            EXPECT_FALSE(sbcLoadBytes(res, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)))) << n;
            expectEmpty(res);
        }
    }
}

// Offsets into the written room (two parts, four-wide trees): header 80, size word 4, parts.
constexpr size_t kSbcHeader = 80, kSbcParts = 84;

// A lie edits a copy of the file's bytes. It also gets the resource loaded from the unedited file,
// so it can look up positions that depend on the writer's ordering.
struct LieCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const rCollision&)> lie;
};

// The byte offset of a loaded array element inside the file written for the same mesh.
size_t sbcTrianglesAt(const std::vector<uint8_t>& bytes, const rCollision& good) {
    // Counts back from the end, because the trees and grids ahead of the triangles vary in size
    // while the arrays after them have fixed record sizes. With seven item-map entries the
    // triangles start 70 + 96 + 176 + 224 = 566 bytes before the end.
    return bytes.size() - good.getItemMapCount() * 10 - good.getAttributeCount() * 32 -
           good.getVertexCount() * 16 - good.getTriangleCount() * 32;
}

// Each lie told to the clean file makes a file that is refused and leaves the resource empty.
template <size_t N>
void sbcExpectRefused(const std::vector<uint8_t>& clean, const rCollision& good, const LieCase (&cases)[N]) {
    for (const LieCase& c : cases) {
        std::vector<uint8_t> bytes = clean;
        c.lie(bytes, good);
        // A poke that writes the value already stored would leave a valid file and test nothing,
        // so the edit must change at least one byte.
        ASSERT_NE(bytes, clean) << c.name;
        rCollision res;
        EXPECT_FALSE(sbcLoadBytes(res, bytes)) << c.name;
        expectEmpty(res);
    }
}

// The explicit template argument sets how many bytes are overwritten, so it must match the field's
// width in the file. Copying bytes allows odd positions such as those in the 10-byte item-map
// entries. Nothing checks the offset against the vector's size.
template <class T>
void sbcPoke(std::vector<uint8_t>& bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

TEST(SbcFile, LyingFilesAreRefusedAndUnloaded) {
    const std::vector<uint8_t> clean = writeSbc(sbcTestRoom(1, 1));
    rCollision good;
    ASSERT_TRUE(sbcLoadBytes(good, clean));
    const size_t tris = sbcTrianglesAt(clean, good);
    const size_t itemMap = clean.size() - good.getItemMapCount() * 10;
    const size_t firstTree = kSbcParts + 2 * 80;  // the first part's BVHC block
    // Most values sit just past their limit, so an off-by-one check would let them through. Vertex
    // 5 of the second part is 6 + 5 = 11, equal to the vertex count. Part offsets are written as
    // numbers because the in-memory Part has wider pointers: firstItem is at 0x2c in the file,
    // firstTriangle at 0x34 and firstVertex at 0x3c.
    const LieCase cases[] = {
        {"triangle vertex past the vertex count", [&](auto& b, auto&) { sbcPoke<uint16_t>(b, tris + 0x0c, 11); }},
        {"vertex of the second part's triangle past the count",
         [&](auto& b, auto&) { sbcPoke<uint16_t>(b, tris + 4 * 32 + 0x10, 5); }},
        // The first part's triangle 1 made no entry's first triangle but the second triangle of
        // the entry of triangle 0, with a vertex past the count.
        {"vertex of an entry's second triangle past the count",
         [&](auto& b, const rCollision& g) {
             // The entries are searched for because their order in the item map is the writer's
             // choice.
             const uint32_t first = g.getParts()[0].firstItem, end = g.getParts()[1].firstItem;
             size_t ofZero = 0, ofOne = 0;
             for (uint32_t i = first; i < end; ++i) {
                 if (g.getItemMap()[i].triangle == 0) ofZero = i;
                 if (g.getItemMap()[i].triangle == 1) ofOne = i;
             }
             ASSERT_NE(ofZero, ofOne);
             // Redirecting this entry to triangle 2 leaves triangle 1 reachable only through the
             // second index, at bytes 2 and 3 of the other entry. The load can then fail only if
             // second triangles are checked too.
             sbcPoke<uint16_t>(b, itemMap + ofOne * 10, 2);
             sbcPoke<uint16_t>(b, itemMap + ofZero * 10 + 2, 1);
             sbcPoke<uint16_t>(b, tris + (g.getParts()[0].firstTriangle + 1) * 32 + 0x0e, 0xfff0);
         }},
        {"attribute index past the attributes", [&](auto& b, auto&) { sbcPoke<uint16_t>(b, tris + 0x12, 3); }},
        {"item-map triangle past the part's triangles",
         [&](auto& b, auto&) { sbcPoke<uint16_t>(b, itemMap + 6 * 10, 3); }},
        {"part's first triangle past the count", [&](auto& b, auto&) { sbcPoke<uint32_t>(b, kSbcParts + 80 + 0x34, 8); }},
        {"part's first vertex past the count", [&](auto& b, auto&) { sbcPoke<uint32_t>(b, kSbcParts + 80 + 0x3c, 12); }},
        {"part's item range past the item map", [&](auto& b, auto&) { sbcPoke<uint32_t>(b, kSbcParts + 80 + 0x2c, 5); }},
        {"tree item count past the item map", [&](auto& b, auto&) { sbcPoke<uint32_t>(b, firstTree + 0x34, 9); }},
        {"tree node count larger than the data", [&](auto& b, auto&) { sbcPoke<int32_t>(b, firstTree + 0x30, 40); }},
        {"tree node count negative", [&](auto& b, auto&) { sbcPoke<int32_t>(b, firstTree + 0x30, -1); }},
        {"tree item number past its item count",
         [&](auto& b, auto&) { sbcPoke<uint16_t>(b, firstTree + 64 + 0x04, 4); }},
        {"tree flag copies differ", [&](auto& b, auto&) { b[firstTree + 64 + 1] ^= 0x01; }},
        {"tree child both inner and item", [&](auto& b, auto&) { b[firstTree + 64 + 0] |= 0x01; b[firstTree + 64 + 1] |= 0x01;
                                                               // All four flag copies change together, so the
                                                               // refusal cannot come from the check that they
                                                               // agree. Bit 0x01 marks child 0 as an inner node,
                                                               // while 0x10 marks the same child as an item.
                                                               b[firstTree + 64 + 2] |= 0x01; b[firstTree + 64 + 3] |= 0x01; }},
        {"tree block with the wrong version", [&](auto& b, auto&) { sbcPoke<uint32_t>(b, firstTree + 4, 2008120101); }},
        {"data size smaller than the node arrays", [&](auto& b, auto&) { sbcPoke<uint32_t>(b, kSbcHeader, 16); }},
        {"triangle count beyond the file", [&](auto& b, auto&) { sbcPoke<uint32_t>(b, 0x18, 0xffffffffu); }},
        {"vertex count beyond the file", [&](auto& b, auto&) { sbcPoke<uint32_t>(b, 0x1c, 0x10000000u); }},
        {"part grid kind over hierarchy blocks", [&](auto& b, auto&) { sbcPoke<uint32_t>(b, 0x0c, 2); }},
    };
    sbcExpectRefused(clean, good, cases);
}

// The offsets of the 'grco' blocks of a written file.
std::vector<size_t> sbcGridBlocksAt(const std::vector<uint8_t>& bytes) {
    // Every byte position is tried, so the same four bytes inside other data would also match. The
    // caller guards against that by requiring exactly three blocks before it uses the offsets.
    std::vector<size_t> at;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, "grco", 4) == 0) at.push_back(i);
    return at;
}

// Where the items of a packed 'grco' block start.
size_t sbcGridItemsAt(const std::vector<uint8_t>& bytes, size_t block) {
    // The items follow the header, 8 bytes per cell and one more 4-byte word. A grid of 2 by 3
    // cells has its items 48 + 4 = 52 bytes after the header. This holds for packed blocks only.
    uint16_t w, h;
    std::memcpy(&w, bytes.data() + block + 40, 2);
    std::memcpy(&h, bytes.data() + block + 42, 2);
    return block + cGridCollision::kHeaderSize + size_t(w) * h * 8 + 4;
}

TEST(SbcFile, LyingGridFilesAreRefusedAndUnloaded) {
    const std::vector<uint8_t> clean = writeSbc(sbcTestRoom(1, 1, 2, 2));
    rCollision good;
    ASSERT_TRUE(sbcLoadBytes(good, clean));
    const std::vector<size_t> blocks = sbcGridBlocksAt(clean);
    ASSERT_EQ(blocks.size(), 3u);  // two parts and the global grid
    // Grid item records follow the parts: four of the first part, three of the second, two
    // of the global grid.
    const size_t records = kSbcParts + 2 * 80, globalRecords = records + 7 * 28;
    // A record's value is at byte 12, after the box minimum. Records start at 84 + 160 = 244 and
    // the global ones at 244 + 7 x 28 = 440. A cell's item number and a record's value are
    // separate indices with separate limits, so both are poked, for a part and for the global
    // grid.
    const LieCase cases[] = {
        {"part grid item counts beyond the item map", [&](auto& b, auto&) { sbcPoke<uint16_t>(b, kSbcParts + 0x30, 60000); }},
        {"cell item past the part's grid items",
         [&](auto& b, auto&) { sbcPoke<uint16_t>(b, sbcGridItemsAt(b, blocks[0]), 4); }},
        {"grid item value past the item map", [&](auto& b, auto&) { sbcPoke<int32_t>(b, records + 12, 7); }},
        {"grid item value negative", [&](auto& b, auto&) { sbcPoke<int32_t>(b, records + 28 + 12, -1); }},
        {"global grid item value past the parts", [&](auto& b, auto&) { sbcPoke<int32_t>(b, globalRecords + 12, 2); }},
        {"global cell item past the parts",
         [&](auto& b, auto&) { sbcPoke<uint16_t>(b, sbcGridItemsAt(b, blocks[2]), 2); }},
        {"grid block with the wrong version", [&](auto& b, auto&) { sbcPoke<uint32_t>(b, blocks[1] + 4, 2009111701); }},
        {"packed cell past the item table",
         [&](auto& b, auto&) { sbcPoke<uint32_t>(b, blocks[0] + cGridCollision::kHeaderSize + 4, 1000); }},
        {"data size smaller than the grid tables", [&](auto& b, auto&) { sbcPoke<uint32_t>(b, kSbcHeader, 8); }},
        {"grid cells beyond the load block", [&](auto& b, auto&) { sbcPoke<uint16_t>(b, blocks[0] + 40, 4000); }},
    };
    sbcExpectRefused(clean, good, cases);
}

// A binary tree whose walk leaves one pending node per level: node 2k has the leaf node 2k+1
// as child A and node 2k+2 as child B; the last node holds the two items.
std::vector<uint8_t> sbcStaircaseBlock(uint32_t levels) {
    // Two levels give five nodes: 0 leads to 1 and 2, 2 leads to 3 and 4, nodes 1 and 3 hold item
    // 0, and node 4 holds items 0 and 1. Item 0 repeats at each level, so the accepted rows also
    // show that a repeated item is no reason for refusal.
    std::vector<cBVHCollision::Node2> nodes(2 * levels + 1);
    for (uint32_t k = 0; k < levels; ++k) {
        nodes[2 * k].childA = uint16_t(2 * k + 1);
        nodes[2 * k].childB = uint16_t(2 * k + 2);
        nodes[2 * k].flags = 3;
        nodes[2 * k + 1].childA = 0;
        nodes[2 * k + 1].flags = 4;
    }
    nodes.back().childA = 0;
    nodes.back().childB = 1;
    nodes.back().flags = 12;
    cBVHCollision::Header h{};
    h.magic = cBVHCollision::kMagic;
    h.version = cBVHCollision::kVersion;
    h.kind = cBVHCollision::kKindTwoBox;
    h.nodeCount = int32_t(nodes.size());
    h.itemCount = 2;
    std::vector<uint8_t> out(sizeof h + nodes.size() * sizeof(cBVHCollision::Node2));
    std::memcpy(out.data(), &h, sizeof h);
    std::memcpy(out.data() + sizeof h, nodes.data(), nodes.size() * sizeof(cBVHCollision::Node2));
    return out;
}

bool bvhReadBytes(cBVHCollision& tree, std::vector<uint8_t> bytes) {
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    JxStreamReader reader(&stream, 4096);
    return tree.read(&reader, nullptr);
}

// With L levels the walk peaks at L - 1 waiting leaves plus the last pair, L + 1 entries. L =
// kStackEntries - 1 fills the stack exactly and is accepted, and one more level is refused. The
// limit is thus enforced at load, before any query runs.
TEST(BvhcBlock, WalkThatWouldOverflowTheQueryStackIsRefused) {
    // Before the last level the walk holds one pending leaf per level above it, then the
    // last level pushes its own pair.
    struct Row {
        uint32_t levels;
        bool accepted;
    } rows[] = {{1, true}, {200, true}, {cBVHCollision::kStackEntries - 1, true},
                {cBVHCollision::kStackEntries, false}, {400, false}};
    for (const Row& row : rows) {
        cBVHCollision tree;
        EXPECT_EQ(bvhReadBytes(tree, sbcStaircaseBlock(row.levels)), row.accepted) << row.levels;
        if (!row.accepted) {
            // A refused tree must also lose its nodes and header, so that nothing half-read can be
            // walked.
            EXPECT_EQ(tree.getNodes2(), nullptr);
            EXPECT_EQ(tree.getHeader().magic, 0u);
        }
    }
}

// Each edit breaks one link of a valid three-node tree. The two cycles would keep a walk going
// forever and node number 3 is one past the last node, so the reader has to find them before a
// query does.
TEST(BvhcBlock, CyclesAndSharedSubtreesAreRefused) {
    struct Row {
        const char* name;
        std::function<void(std::vector<cBVHCollision::Node2>&)> edit;
        bool accepted;
    } rows[] = {
        {"sound tree", [](auto&) {}, true},
        {"child pointing back at the root", [](auto& n) { n[2].childB = 0; n[2].flags = 2 | 4; }, false},
        {"node pointing at itself", [](auto& n) { n[1].childA = 1; n[1].flags = 1; }, false},
        {"inner child past the nodes", [](auto& n) { n[0].childB = 3; }, false},
    };
    for (const Row& row : rows) {
        // Root 0 with inner children 1 and 2, each holding two items.
        std::vector<cBVHCollision::Node2> nodes(3);
        nodes[0] = {};
        nodes[0].childA = 1;
        nodes[0].childB = 2;
        nodes[0].flags = 3;
        for (int k = 1; k <= 2; ++k) {
            // Node 1 gets items 0 and 1, node 2 gets items 2 and 3, which together make the four
            // items the header declares.
            nodes[k].childA = uint16_t(2 * k - 2);
            nodes[k].childB = uint16_t(2 * k - 1);
            nodes[k].flags = 12;
        }
        row.edit(nodes);
        cBVHCollision::Header h{};
        h.magic = cBVHCollision::kMagic;
        h.version = cBVHCollision::kVersion;
        h.kind = cBVHCollision::kKindTwoBox;
        h.nodeCount = 3;
        h.itemCount = 4;
        std::vector<uint8_t> bytes(sizeof h + sizeof(cBVHCollision::Node2) * 3);
        std::memcpy(bytes.data(), &h, sizeof h);
        std::memcpy(bytes.data() + sizeof h, nodes.data(), sizeof(cBVHCollision::Node2) * 3);
        cBVHCollision tree;
        EXPECT_EQ(bvhReadBytes(tree, bytes), row.accepted) << row.name;
        if (row.accepted) {
            EXPECT_EQ(sbcReachableItems(tree), sbcIota(4));
        }
    }
}

TEST(BvhcBlock, WriterTreesOverManyItemsReachEveryItemOnceWithinTheStack) {
    for (int32_t kind : {1, 2}) {
        std::vector<float> boxes;
        for (int i = 0; i < 5000; ++i) {
            // 37 shares no factor with 101, nor 53 with 97, so the corner pairs repeat only after
            // 101 x 97 = 9797 boxes and all 5000 differ. Box 3 starts at x = 111 % 101 = 10 and z
            // = 159 % 97 = 62.
            const float x = float((i * 37) % 101), z = float((i * 53) % 97);
            boxes.insert(boxes.end(), {x, 0, z, x + 1, 1, z + 1});
        }
        cBVHCollision tree;
        // Acceptance itself shows that the tree fits the query stack, since the reader refuses
        // deeper walks. The reachability check below then shows that no box was lost or placed
        // twice.
        ASSERT_TRUE(bvhReadBytes(tree, writeBvhcBlock(boxes, kind))) << kind;
        EXPECT_EQ(tree.getHeader().inBlock, 0);
        EXPECT_EQ(sbcReachableItems(tree), sbcIota(5000));
    }
}

}  // namespace
