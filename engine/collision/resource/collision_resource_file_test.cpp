// The dsbc skinned mesh and obc collision object files: the layouts, save and reload byte for
// byte, and bad files (wrong magic or version, truncation, huge counts, indices outside their
// arrays, unknown shape types) refused with the resource left empty.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/collision/resource/collision_resource_test_support.h"
#include "engine/core/jx_stream_save_test_support.h"
#include "engine/core/property_list.h"

namespace {

// Overwrites four bytes in place, in the host's byte order. There is no bounds check: the offset
// must lie inside the vector. memcpy lets it be unaligned.
void resPut32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void resPut16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// Pass false for arraysFreed when the mesh was loaded with zero counts instead of unloaded; then
// nothing is claimed about its array pointers. The joint map is left to the caller.
void expectEmptyMesh(const rDynamicSbc& r, bool arraysFreed = true) {
    EXPECT_EQ(r.getVertexCount(), 0u);
    EXPECT_EQ(r.getTriangleCount(), 0u);
    EXPECT_EQ(r.getBoneCount(), 0u);
    EXPECT_EQ(r.getAttributeCount(), 0u);
    EXPECT_EQ(r.getPartCount(), 0u);
    if (!arraysFreed) return;
    EXPECT_EQ(r.getPositions(), nullptr);
    EXPECT_EQ(r.getParts(), nullptr);
}

}  // namespace

// [SECTION] dsbc

TEST(DynamicSbcFile, EmptyMeshIs284Bytes) {
    rDynamicSbc r;
    EXPECT_STREQ(r.getExtension(), "dsc");
    EXPECT_EQ(r.getAttr(), 0x12u);
    // 0xff marks a joint that has no bone.
    for (int j = 0; j < 256; ++j) ASSERT_EQ(r.getJointMap()[j], 0xff);
    const std::vector<uint8_t> bytes = collisionResourceBytes(r);
    // With every count at zero only the 28-byte header and the 256-byte joint map remain: 28 + 256
    // = 284.
    ASSERT_EQ(bytes.size(), 284u);
    EXPECT_EQ(std::memcmp(bytes.data(), "dsbc", 4), 0);
    uint32_t version;
    std::memcpy(&version, bytes.data() + 4, 4);
    EXPECT_EQ(version, 2010092400u);
    rDynamicSbc back;
    ASSERT_TRUE(collisionResourceLoad(back, bytes));
    expectEmptyMesh(back, false);
}

TEST(DynamicSbcFile, SaveAndReloadAreByteIdentical) {
    TubeMeshData tube = makeTubeMesh(9, 8, 4.0f, 0.5f, 2, 5);
    tube.partNumbers.push_back(200);  // a part with no triangles takes 8 bytes
    tube.partCounts.push_back(0);
    // The number, count and list vectors run in parallel. Without this empty list, source() would
    // report three parts but supply only two list pointers.
    tube.partLists.emplace_back();
    rDynamicSbc r;
    ASSERT_TRUE(r.assign(tube.source()));
    const std::vector<uint8_t> bytes = collisionResourceBytes(r);
    const size_t v = tube.positions.size(), t = tube.triangles.size();
    // Nine rings of eight sides give 72 vertices and 128 triangles, 64 in each half, so 28 + 2592
    // + 1024 + 160 + 64 + 256 + 264 + 264 + 8 = 4660 bytes. A vertex takes 36: four bone index
    // bytes and two 16-byte vectors.
    EXPECT_EQ(bytes.size(), 28 + v * 36 + t * 8 + 2 * 80 + 2 * 32 + 256 + (8 + tube.partCounts[0] * 4) +
                                (8 + tube.partCounts[1] * 4) + 8);
    rDynamicSbc back;
    ASSERT_TRUE(collisionResourceLoad(back, bytes));
    EXPECT_EQ(collisionResourceBytes(back), bytes);
    ASSERT_EQ(back.getPartCount(), 3u);
    EXPECT_EQ(back.getParts()[2].count, 0u);
    EXPECT_EQ(back.getParts()[1].number, 7u);
    // makeTubeMesh was given joints 2 and 5, so joint 5 leads to bone 1 and joint 4 to none.
    EXPECT_EQ(back.getJointMap()[5], 1);
    EXPECT_EQ(back.getJointMap()[4], 0xff);
    EXPECT_EQ(back.getTriangles()[1].vertex[2], tube.triangles[1].vertex[2]);
    // The tube is 4 long, bone 1 sits at its middle, y = 2, and the bind matrix holds the inverse
    // of that placement.
    EXPECT_EQ(back.getBones()[1].bind.m[3][1], -2.0f);
    // After unload every count is 0 and the joint map stays.
    back.unload();
    expectEmptyMesh(back);
    EXPECT_EQ(back.getJointMap()[5], 1);
    EXPECT_EQ(collisionResourceBytes(back).size(), 284u);
}

// A stream that takes the file only in part (a fixed block too small, as a full disk): the save
// says it failed.
TEST(DynamicSbcFile, ASaveTheStreamDoesNotTakeWholeFails) {
    TubeMeshData tube = makeTubeMesh(9, 8, 4.0f, 0.5f, 2, 5);
    rDynamicSbc r;
    ASSERT_TRUE(r.assign(tube.source()));
    const std::vector<uint8_t> bytes = collisionResourceBytes(r);
    EXPECT_TRUE(savesOnlyWhole(bytes, 27u, [&](JxStream* s) { return r.save(s); }));
}

TEST(DynamicSbcFile, BadFilesAreRefused) {
    TubeMeshData tube = makeTubeMesh(5, 6, 2.0f, 0.5f, 0, 1);
    rDynamicSbc r;
    ASSERT_TRUE(r.assign(tube.source()));
    const std::vector<uint8_t> good = collisionResourceBytes(r);
    const size_t v = tube.positions.size(), t = tube.triangles.size();
    // Offsets for 30 vertices and 48 triangles: triangles start at 28 + 1080 = 1108, the joint map
    // at 1108 + 384 + 160 + 64 = 1716, and the parts 256 bytes later at 1972.
    const size_t bonesAt = 28, trianglesAt = 28 + v * 36, mapAt = trianglesAt + t * 8 + 2 * 80 + 2 * 32;
    const size_t partsAt = mapAt + 256;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the good file, so it carries just its own damage.
    auto edit = [&](const char* name, auto f) {
        std::vector<uint8_t> b = good;
        f(b);
        cases.push_back({name, b});
    };
    edit("wrong magic", [](auto& b) { b[3] = 'x'; });
    edit("wrong version", [](auto& b) { resPut32(b, 4, 2010092401u); });
    edit("empty", [](auto& b) { b.clear(); });
    edit("cut in the header", [](auto& b) { b.resize(20); });
    edit("cut in the vertices", [](auto& b) { b.resize(100); });
    edit("cut in the joint map", [&](auto& b) { b.resize(mapAt + 100); });
    // Two bytes fewer leave the last triangle index of the last part half present.
    edit("cut in a part list", [](auto& b) { b.resize(b.size() - 2); });
    edit("huge vertex count", [](auto& b) { resPut32(b, 8, 0x7fffffffu); });
    edit("huge triangle count", [](auto& b) { resPut32(b, 12, 0xffffffffu); });
    edit("huge part count", [](auto& b) { resPut32(b, 24, 0x10000000u); });
    // A part opens with its number and then its count. This count times 4 is 0x100000000, which
    // would wrap to 0 in 32 bits and look like an empty list.
    edit("huge part list", [&](auto& b) { resPut32(b, partsAt + 4, 0x40000000u); });
    // A triangle is three 16-bit vertex indices and a 16-bit attribute index, so +2 is the second
    // vertex and +6 the attribute. The value v is the first index out of range.
    edit("vertex index past the vertices", [&](auto& b) { resPut16(b, trianglesAt + 2, uint16_t(v)); });
    edit("attribute index past the records", [&](auto& b) { resPut16(b, trianglesAt + 6, 2); });
    // This is the fourth bone index of vertex 0, whose weights already stop at the second entry;
    // an index is refused even where its weight goes unread.
    edit("bone index past the bones", [&](auto& b) { b[bonesAt + 3] = 2; });
    edit("joint map entry past the bones", [&](auto& b) { b[mapAt + 9] = 2; });
    edit("part triangle past the triangles", [&](auto& b) { resPut32(b, partsAt + 8, uint32_t(t)); });
    edit("part number of 256", [&](auto& b) { resPut32(b, partsAt, 256); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rDynamicSbc back;
        // Loading the good file first means the refused load has real contents to drop; a fresh
        // object would look empty anyway.
        ASSERT_TRUE(collisionResourceLoad(back, good));
        EXPECT_FALSE(collisionResourceLoad(back, c.bytes));
        expectEmptyMesh(back);
        // The good file maps joint 0 to bone 0, so 0xff here shows that a refused load also resets
        // the joint map, which a plain unload keeps.
        EXPECT_EQ(back.getJointMap()[0], 0xff);
    }
    // The same rules hold for meshes built in memory.
    TubeMeshData bad = makeTubeMesh(5, 6, 2.0f, 0.5f, 0, 1);
    // Only 30 vertices exist, so assign has to refuse index 999 just as load would.
    bad.triangles[3].vertex[1] = 999;
    rDynamicSbc built;
    EXPECT_FALSE(built.assign(bad.source()));
    expectEmptyMesh(built);
}

// [SECTION] obc

TEST(CollisionObjectFile, EveryAcceptedShapeRoundTripsByteForByte) {
    rCollisionObj obj;
    fillSampleObject(obj);
    const std::vector<uint8_t> bytes = collisionResourceBytes(obj);
    // Header, records, part 0 (header, five words, five typed shapes), part 1 (header only).
    uint32_t head[4];
    std::memcpy(head, bytes.data(), 16);
    EXPECT_EQ(head[0], 0x2063626fu);
    EXPECT_EQ(head[1], 2008112600u);
    EXPECT_EQ(head[2], 3u);
    EXPECT_EQ(head[3], 2u);
    rCollisionObj back;
    ASSERT_TRUE(collisionResourceLoad(back, bytes));
    EXPECT_EQ(collisionResourceBytes(back), bytes);
    ASSERT_EQ(back.getPartCount(), 2u);
    const rCollisionObj::cPartsData& p = *back.getPart(0);
    ASSERT_EQ(p.getGeometryCount(), 5u);
    const uint32_t types[5] = {kJxGeomSphere, kJxGeomCapsule, kJxGeomAABB, kJxGeomOBB, kJxGeomTriangle};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(p.getGeometry(i)->getType(), types[i]);
        // Words 100 to 104 were added along with the shapes, so a table shifted against the shape
        // list would show here.
        EXPECT_EQ(p.getGeometryWord(i), 100 + i);
    }
    EXPECT_EQ(static_cast<const JxGeomSphere*>(p.getGeometry(0))->mSphere.r, 0.5f);
    EXPECT_EQ(p.mBoxMax.y, 6.0f);
    EXPECT_EQ(back.getPart(1)->mPartWord, 0x22u);
    // Byte 95 is the last of the 3 * 32 record bytes; 95 * 7 + 1 = 666, which is 154 after the cut
    // to eight bits.
    EXPECT_EQ(back.getRecords()[95], uint8_t(95 * 7 + 1));
    EXPECT_STREQ(back.getExtension(), "obc");
    EXPECT_EQ(back.getAttr(), 22u);
}

TEST(CollisionObjectFile, EmptyObjectAndAnyMagicLoad) {
    rCollisionObj obj;
    ASSERT_TRUE(obj.reset(0xdeadbeef, 0, 0));
    const std::vector<uint8_t> bytes = collisionResourceBytes(obj);
    // Just the magic, the version and the two counts, four bytes each.
    ASSERT_EQ(bytes.size(), 16u);
    rCollisionObj back;
    ASSERT_TRUE(collisionResourceLoad(back, bytes));
    EXPECT_EQ(back.mMagic, 0xdeadbeefu);
    EXPECT_EQ(back.getPartCount(), 0u);
    EXPECT_EQ(back.getRecordCount(), 0u);
    EXPECT_EQ(collisionResourceBytes(back), bytes);
}

TEST(CollisionObjectFile, PropertiesListTheFileWordsBeforeTheResourceBase) {
    rCollisionObj obj;
    ASSERT_TRUE(obj.reset(0x4f424301u, 3, 0));
    JxPropertyList list;
    obj.registerProperties(&list);
    // Oldest first: the three words over their fields, then the base's first record.
    const struct {
        const char* name;
        uint32_t value;
    } rows[] = {{"mMagic", 0x4f424301u}, {"mVersion", 2008112600u}, {"mPartsNum", 3u}};
    // The walk starts at what getLast returns and follows mpNewer, so it meets the records in the
    // order they were registered. The ASSERT inside the loop stops a short list before a null
    // pointer is followed.
    JxProperty* p = list.getLast();
    for (const auto& row : rows) {
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->mName, row.name);
        EXPECT_EQ(p->mType, kJxPropU32);
        EXPECT_EQ(p->getU32(), row.value);
        p = p->mpNewer;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->mName, "mPath");
}

TEST(CollisionObjectFile, WriteBodyRefusesAForeignVersion) {
    rCollisionObj obj;
    fillSampleObject(obj);
    // Changed after filling, because reset always puts kVersion back.
    obj.mVersion = 7;
    JxMemoryStream out;
    EXPECT_FALSE(obj.save(&out));
    EXPECT_EQ(out.tell(), 8u);  // magic and version only
}

TEST(CollisionObjectFile, ASaveTheStreamDoesNotTakeWholeFails) {
    rCollisionObj obj;
    fillSampleObject(obj);
    const std::vector<uint8_t> bytes = collisionResourceBytes(obj);
    EXPECT_TRUE(savesOnlyWhole(bytes, 15u, [&](JxStream* s) { return obj.save(s); }));
}

TEST(CollisionObjectFile, BadFilesAreRefused) {
    rCollisionObj obj;
    fillSampleObject(obj);
    const std::vector<uint8_t> good = collisionResourceBytes(obj);
    // Part 0 starts at 16 + 96 = 112; its 40-byte header and five words put the first shape's type
    // at 172.
    const size_t partAt = 16 + 3 * 32;
    const size_t firstTypeAt = partAt + 40 + 5 * 4;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto edit = [&](const char* name, auto f) {
        std::vector<uint8_t> b = good;
        f(b);
        cases.push_back({name, b});
    };
    edit("wrong version", [](auto& b) { resPut32(b, 4, 2008112601u); });
    edit("empty", [](auto& b) { b.clear(); });
    // Twelve bytes hold the magic, version and record count, so the second 8-byte header read
    // comes up short.
    edit("cut in the header", [](auto& b) { b.resize(12); });
    edit("cut in the records", [](auto& b) { b.resize(40); });
    edit("cut in a part header", [&](auto& b) { b.resize(partAt + 20); });
    edit("cut in a shape", [&](auto& b) { b.resize(firstTypeAt + 10); });
    // Removes exactly part 1, which is only a 40-byte header. The size check up front still passes
    // thanks to part 0's shape bytes, so the failure comes after part 0 is fully built, and load
    // must free it.
    edit("last part missing", [](auto& b) { b.resize(b.size() - 40); });
    edit("huge record count", [](auto& b) { resPut32(b, 8, 0x7fffffffu); });
    edit("huge part count", [](auto& b) { resPut32(b, 12, 0xffffffffu); });
    // Times 8 this is 0x200000000, which would be 0 in 32 bits; the check in cPartsData::read
    // catches it because it multiplies in 64.
    edit("huge shape count", [&](auto& b) { resPut32(b, partAt, 0x40000000u); });
    edit("unknown shape type", [&](auto& b) { resPut32(b, firstTypeAt, 10); });
    edit("shape type 0", [&](auto& b) { resPut32(b, firstTypeAt, 0); });
    edit("plane shape type", [&](auto& b) { resPut32(b, firstTypeAt, 4); });
    // The four bytes after the type are the sphere's first float. The type itself is accepted, so
    // the refusal has to come from reading the shape's body.
    edit("NaN in a shape", [&](auto& b) { resPut32(b, firstTypeAt + 4, 0x7fc00000u); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rCollisionObj back;
        ASSERT_TRUE(collisionResourceLoad(back, good));
        EXPECT_FALSE(collisionResourceLoad(back, c.bytes));
        EXPECT_EQ(back.getPartCount(), 0u);
        EXPECT_EQ(back.getRecordCount(), 0u);
        // The index is checked against the part count, so an emptied resource gives null instead
        // of reading a freed table.
        EXPECT_EQ(back.getPart(0), nullptr);
    }
}
