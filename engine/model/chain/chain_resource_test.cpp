// The chain resources: files field by field, the change stamp, the class checks, and damaged
// files refused with nothing past the damage read.
#include "engine/model/chain/chain_resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/model/constraint/constraint_resources.h"
#include "tools/datagen/chain_data.h"

namespace {

// The setting-file tests build their files from these specs, and the damage table depends on the
// numbers. Chain 0 links joints 1, 2 and 3 in both directions; in chain 1 joint 8 links to 7, and
// 7 links to nothing. The chains share no joint, so 7 is a number present in the file yet foreign
// to chain 0.
std::vector<datagen::ChainSpec> twoChains() {
    datagen::ChainSpec a;
    a.info.forceModel = 1;
    a.info.gravityScale = 0.5f;
    a.info.timeScale = 1.0f;
    a.info.dampingScale = 2.0f;
    a.nodes = {datagen::chainNode(1, 1, {2}, 1.0f), datagen::chainNode(2, 0, {1, 3}, 1.5f),
               datagen::chainNode(3, 0, {2}, 2.0f)};
    datagen::ChainSpec b;
    b.info.forceModel = 2;
    b.nodes = {datagen::chainNode(7, 1, {}, 0.5f), datagen::chainNode(8, 0, {7}, 0.5f)};
    return {a, b};
}

// The file is taken by value, so the stream works on its own copy and one good file can serve many
// cases. When read is given it receives the stream position after the load, on failure too, which
// lets the damage test bound what a refused load consumed.
bool loadSetting(rChainSetting& r, std::vector<uint8_t> bytes, uint32_t* read = nullptr) {
    JxMemoryStream s(bytes.data(), uint32_t(bytes.size()), 1);
    const bool ok = r.load(&s);
    if (read) *read = s.tell();
    return ok;
}

TEST(ChainResource, SettingFileLoadsRecordsAndResolvesNodes) {
    rChainSetting r;
    EXPECT_STREQ(r.getExtension(), "chs");
    ASSERT_TRUE(loadSetting(r, datagen::chainSettingFile(twoChains())));
    ASSERT_EQ(r.getChainNum(), 2u);
    EXPECT_EQ(r.getChain(0)->nodeNum, 3);
    EXPECT_EQ(r.getChain(0)->forceModel, 1);
    EXPECT_EQ(r.getChain(0)->gravityScale, 0.5f);
    EXPECT_EQ(r.getChain(0)->dampingScale, 2.0f);
    EXPECT_EQ(r.getChain(1)->forceModel, 2);
    // Arguments are chain index, then node index, not joint numbers: node 1 of chain 0 is joint 2.
    // Its links were given as 1 and 3, so slot 1 must hold 3, which shows the file's link order is
    // kept.
    EXPECT_EQ(r.getNode(0, 1)->jointNo, 2);
    EXPECT_EQ(r.getNode(0, 1)->linkNum, 2);
    EXPECT_EQ(r.getNode(0, 1)->linkJointNo[1], 3);
    EXPECT_EQ(r.getNode(0, 2)->radius, 2.0f);
    EXPECT_EQ(r.getNode(1, 0)->jointNo, 7);
    EXPECT_EQ(r.getNode(1, 1)->linkJointNo[0], 7);
    // The node pointer is the record the chain's offset names.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(r.getNodes(1)),
              reinterpret_cast<const uint8_t*>(r.getChain(1)) + r.getChain(1)->nodeOffset);
    // The first index past each end must give null: chain 0 has nodes 0 to 2, and the file has
    // chains 0 and 1.
    EXPECT_EQ(r.getNode(0, 3), nullptr);
    EXPECT_EQ(r.getNode(2, 0), nullptr);
    EXPECT_EQ(r.getChain(2), nullptr);
}

TEST(ChainResource, EveryLoadBumpsTheStamp) {
    rChainSetting a;
    ASSERT_TRUE(loadSetting(a, datagen::chainSettingFile(twoChains())));
    const uint32_t first = a.getStamp();
    EXPECT_NE(first, 0u);
    // The same bytes are loaded again and the stamp must still move, so it tracks loads and not
    // contents.
    ASSERT_TRUE(loadSetting(a, datagen::chainSettingFile(twoChains())));
    EXPECT_NE(a.getStamp(), first);
    rChainShape s;
    // Setting an empty list succeeds and gives a stamp too, one that differs from that of a
    // resource of the other class.
    ASSERT_TRUE(s.setShapes(nullptr, 0));
    EXPECT_NE(s.getStamp(), a.getStamp());
}

// Byte patches of a good file and whether the load is refused; `readAtMost` is the number of
// bytes the load may have taken.
TEST(ChainResource, DamagedSettingFilesLoadFalseAndReadNothingPastTheDamage) {
    const std::vector<uint8_t> good = datagen::chainSettingFile(twoChains());
    // The block starts right after the header with one 32-byte record per chain. The patches below
    // use its layout: chain 0's node count is at header + 0 and its node offset, counted from the
    // chain record, at header + 4.
    const uint32_t header = rChainSetting::kHeaderSize;
    const uint32_t node0 = header + 2 * 32;  // first node record of chain 0
    struct Case {
        const char* what;
        uint32_t at;
        std::vector<uint8_t> bytes;
        size_t truncate;  // 0: keep the whole file
        uint32_t readAtMost;
    };
    const uint32_t whole = uint32_t(good.size());
    // Patches are little-endian and leave the neighbouring bytes alone: {0x00, 0x01} at 8 makes
    // the chain count 256, and 0x41 turns chain 0's node offset from 64 into 65. Cases limited to
    // header must be refused before the block is read; those allowed whole need the records in
    // memory first. At node0 + 64 lies the first link of joint 1, so 9 names nothing, 7 a joint of
    // chain 1, and 1 the node itself.
    const Case cases[] = {
        {"bad magic", 0, {0x00}, 0, header},
        {"bad version", 4, {2}, 0, header},
        {"256 chains", 8, {0x00, 0x01}, 0, header},
        {"block larger than the limit", 12, {0x00, 0x00, 0x00, 0x02}, 0, header},
        {"block larger than the file", 12, {0xff, 0x0f}, 0, header},
        {"block smaller than its records", 12, {0xff, 0x01}, 0, whole},
        {"file cut inside the block", 0, {}, good.size() - 10, header},
        {"node offset outside the block", header + 4, {0xf0, 0x0f}, 0, whole},
        {"node offset not aligned", header + 4, {0x41}, 0, whole},
        {"more nodes than the block holds", header, {200}, 0, whole},
        {"five links", node0 + 6, {5}, 0, whole},
        {"a link naming no node of the chain", node0 + 64, {9}, 0, whole},
        {"a link naming a node of the other chain", node0 + 64, {7}, 0, whole},
        {"a link naming the node itself", node0 + 64, {1}, 0, whole},
        {"more chains than the block holds", 8, {9}, 0, whole},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        for (size_t i = 0; i < c.bytes.size(); ++i) bytes[c.at + i] = c.bytes[i];
        if (c.truncate) bytes.resize(c.truncate);
        rChainSetting r;
        uint32_t read = 0;
        EXPECT_FALSE(loadSetting(r, bytes, &read)) << c.what;
        EXPECT_EQ(r.getChainNum(), 0u) << c.what;
        EXPECT_EQ(r.getChains(), nullptr) << c.what;
        EXPECT_LE(read, c.readAtMost) << c.what;
    }
    // A failed load also empties a resource that held chains.
    rChainSetting r;
    // The loop above loads into a fresh resource each time, which would be empty anyway; loading
    // the good file first is what shows that a failure clears old chains.
    ASSERT_TRUE(loadSetting(r, good));
    std::vector<uint8_t> bad = good;
    bad[0] = 0;
    EXPECT_FALSE(loadSetting(r, bad));
    EXPECT_EQ(r.getChainNum(), 0u);
}

TEST(ChainResource, ShapeFileLoadsEntriesAndRefusesDamage) {
    const float p1[3] = {1, 2, 3}, p2[3] = {4, 5, 6};
    // The second joint number 0xFFF is the value the chain set-up treats as no second joint; the
    // capsule in entry 1 has a real one, 5.
    std::vector<ChainShapeInfoRecord> shapes = {datagen::chainShape(0, 3, 0xFFF, p1, p2, 2.5f),
                                                datagen::chainShape(1, 4, 5, p1, p2, 1.0f)};
    shapes[1].angles[2] = 1.5f;
    const std::vector<uint8_t> good = datagen::chainShapeFile(shapes);
    rChainShape r;
    EXPECT_STREQ(r.getExtension(), "csh");
    {
        std::vector<uint8_t> b = good;
        JxMemoryStream s(b.data(), uint32_t(b.size()), 1);
        ASSERT_TRUE(r.load(&s));
    }
    ASSERT_EQ(r.getShapeNum(), 2u);
    EXPECT_EQ(r.getShape(0)->jointNo, 3);
    EXPECT_EQ(r.getShape(0)->jointNo2, 0xFFF);
    EXPECT_EQ(r.getShape(0)->radius, 2.5f);
    EXPECT_EQ(r.getShape(1)->kind, 1);
    EXPECT_EQ(r.getShape(1)->point2[2], 6.0f);
    EXPECT_EQ(r.getShape(1)->angles[2], 1.5f);
    EXPECT_EQ(r.getShape(2), nullptr);
    struct Case {
        const char* what;
        uint32_t at;
        std::vector<uint8_t> bytes;
        size_t truncate;
    };
    // The count patches give 0x1001, which is 4097, and 3 where the file holds two entries. All
    // six cases must fail with no more than the header read, so the count is compared with the
    // stream's size before any entry is taken.
    const Case cases[] = {
        {"bad magic", 0, {1}, 0},
        {"bad version", 4, {9}, 0},
        {"count above the limit", 8, {0x01, 0x10}, 0},
        {"count past the file", 8, {3}, 0},
        {"cut inside an entry", 0, {}, good.size() - 1},
        {"cut inside the header", 0, {}, 6},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        for (size_t i = 0; i < c.bytes.size(); ++i) b[c.at + i] = c.bytes[i];
        if (c.truncate) b.resize(c.truncate);
        JxMemoryStream s(b.data(), uint32_t(b.size()), 1);
        // The same resource is reused, so the first case starts with two loaded shapes and also
        // proves that a failed load empties it.
        EXPECT_FALSE(r.load(&s)) << c.what;
        EXPECT_EQ(r.getShapeNum(), 0u) << c.what;
        EXPECT_LE(s.tell(), uint32_t(rChainShape::kHeaderSize)) << c.what;
    }
}

// The casts must go by class: another resource type, the sibling class or null gives null, never a
// wrongly typed pointer. The last two checks need both classes to be reachable by name from the
// root type.
TEST(ChainResource, OnlyTheTwoClassesCountAsChainResources) {
    rChainSetting setting;
    rChainShape shape;
    rCnsTinyChain other;
    EXPECT_EQ(chain_resource::asChainSetting(&setting), &setting);
    EXPECT_EQ(chain_resource::asChainSetting(&shape), nullptr);
    EXPECT_EQ(chain_resource::asChainSetting(&other), nullptr);
    EXPECT_EQ(chain_resource::asChainSetting(nullptr), nullptr);
    EXPECT_EQ(chain_resource::asChainShape(&shape), &shape);
    EXPECT_EQ(chain_resource::asChainShape(&setting), nullptr);
    EXPECT_EQ(chain_resource::asChainShape(&other), nullptr);
    EXPECT_EQ(findDTIByName("rChainSetting", getRootDTI()), &rChainSetting::DTI);
    EXPECT_EQ(findDTIByName("rChainShape", getRootDTI()), &rChainShape::DTI);
}

}  // namespace

namespace {

// The counts are those of the generated data, so adding a chain, a body shape or a hair group to
// the generators means changing them here.
TEST(ChainResource, TheDataSetsChainFilesLoad) {
    rChainSetting setting;
    EXPECT_TRUE(loadSetting(setting, datagen::figureChainSettingFile()));
    EXPECT_EQ(setting.getChainNum(), 2u);
    rChainShape shapes;
    std::vector<uint8_t> b = datagen::chainShapeFile(datagen::bodyChainShapes());
    JxMemoryStream s(b.data(), uint32_t(b.size()), 1);
    EXPECT_TRUE(shapes.load(&s));
    EXPECT_EQ(shapes.getShapeNum(), 5u);
    rCnsTinyChain hair;
    std::vector<uint8_t> h = datagen::hairTinyChainFile();
    JxMemoryStream hs(h.data(), uint32_t(h.size()), 1);
    EXPECT_TRUE(hair.load(&hs));
    EXPECT_EQ(hair.mChain.groupNum, 2u);
}

}  // namespace
