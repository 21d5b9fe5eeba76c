/*
 * Checks the key arithmetic against values that are recomputed in the test or written out by hand,
 * so a changed constant, byte order or walk order shows up as a failure. TestGraph supplies the
 * two things the key walk reads, child lists and selection values, from plain containers. The walk
 * tests fill it, call computeProgramKey and compare the word list, the hash and check, or only the
 * validity. The remaining tests need no graph.
 */
#include "engine/render/shader_keys.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/core/crc32.h"

namespace {

using namespace shader_keys;

// A call graph of functions (calls, then options) over a flat selection.
class TestGraph : public KeyGraph {
public:
    // Keyed by entry index. getChildren hands out pointers into these vectors, so an item must
    // stay unchanged while a walk runs.
    std::map<uint32_t, std::pair<std::vector<uint16_t>, std::vector<uint16_t>>> children;
    // An index past the end reads as 0, which the walk takes as nothing selected.
    std::vector<uint32_t> selection = std::vector<uint32_t>(64, 0);

    bool getChildren(uint32_t index, const uint16_t** calls, uint32_t* callCount,
                     const uint16_t** others, uint32_t* otherCount) const override {
        auto it = children.find(index);
        // An index with no item is not a function, while an item with two empty lists is a
        // function without children.
        if (it == children.end()) return false;
        *calls = it->second.first.data();
        *callCount = uint32_t(it->second.first.size());
        *others = it->second.second.data();
        *otherCount = uint32_t(it->second.second.size());
        return true;
    }
    uint32_t getSelection(uint32_t index) const override {
        return index < selection.size() ? selection[index] : 0;
    }
};

TEST(ShaderKeys, NameHashIsLowBitsOfTheUninvertedCrc) {
    EXPECT_EQ(nameHash("CBScreen"), crc32Update("CBScreen", 0xFFFFFFFFu) & 0xFFFFF);
    EXPECT_EQ(makeNameId("CBScreen", 7), (nameHash("CBScreen") << 12) | 7);
    // 0x871 is 2161, the low 12 bits; the remaining upper bits, 0x5E839, are the name hash.
    EXPECT_EQ(idIndex(0x5E839871), 2161u);
    EXPECT_EQ(idHash(0x5E839871), 0x5E839u);
}

TEST(ShaderKeys, ForgedNamesReproduceEveryFixedId) {
    // Keeps the loop below from passing on an empty or nearly empty table.
    ASSERT_GT(kFixedEntryCount, 100u);
    for (size_t i = 0; i < kFixedEntryCount; ++i) {
        const uint32_t id = kFixedEntries[i].id;
        const std::string name = nameForHash("Fixed", idHash(id));
        ASSERT_FALSE(name.empty()) << std::hex << id;
        EXPECT_EQ(nameHash(name), idHash(id)) << name;
        EXPECT_EQ(name.rfind("Fixed_", 0), 0u);
        // Skips the six characters of "Fixed_". The range a to o is narrower than the lower-case
        // letters the header promises.
        for (char c : name.substr(6)) EXPECT_TRUE(c >= 'a' && c <= 'o') << name;
    }
}

TEST(ShaderKeys, FixedEntriesHaveDistinctIndicesAndHashes) {
    std::map<uint32_t, uint32_t> byIndex, byHash;
    for (size_t i = 0; i < kFixedEntryCount; ++i) {
        const uint32_t id = kFixedEntries[i].id;
        // emplace reports false for a key already present, so a shared index fails here and prints
        // the later id.
        EXPECT_TRUE(byIndex.emplace(idIndex(id), id).second) << std::hex << id;
        EXPECT_TRUE(byHash.emplace(idHash(id), id).second) << std::hex << id;
        EXPECT_NE(idIndex(id), 0u);
    }
}

TEST(ShaderKeys, KeyHashAndCheckFollowTheirDefinitions) {
    const uint32_t words[2] = {0x12345678, 0};
    uint32_t hash = 0x811C9DC5u;
    for (uint32_t w : words) {
        const uint32_t x = w ^ 0x14DA14DAu;
        // Multiplies before the XOR and takes the least significant byte first. The check below
        // takes the most significant byte first, so 0x12345678 enters as 12 34 56 78.
        for (int b = 0; b < 4; ++b) hash = (hash * 16777619u) ^ ((x >> (8 * b)) & 0xFF);
    }
    EXPECT_EQ(programKeyHash(words, 2), hash);
    const uint8_t bytes[8] = {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0};
    EXPECT_EQ(programKeyCheck(words, 2), crc32UpdateBytes(bytes, 8, 0xFFFFFFFFu));
    // An empty list leaves the start value, and a null pointer is accepted with a count of 0.
    EXPECT_EQ(programKeyHash(nullptr, 0), 0x811C9DC5u);
}

TEST(ShaderKeys, WordListWalksBoundFunctionsAndSkipsZeroOptions) {
    TestGraph g;
    // Vertex function 3 calls slot 4 and reads option 5; slot 4 is bound to function 6
    // (full id); function 6 reads option 7.
    g.children[3] = {{4}, {5}};
    // Slot 4's own lists are empty, so the 9 expected below can only come from following the bound
    // value to function 6.
    g.children[4] = {{}, {}};
    g.children[6] = {{}, {7}};
    g.selection[4] = makeId(0xAAAAA, 6);
    g.selection[5] = 0;
    g.selection[7] = 9;
    const uint32_t stages[kStageCount] = {makeId(0x11111, 3), 0, 0, 0, 0, 0};
    const uint32_t layouts[4] = {makeId(0x22222, 40), 0, makeId(0x33333, 41), 0};
    uint32_t words[kMaxKeyWords];
    const ProgramKey key = computeProgramKey(g, stages, layouts, 0x21, words);
    ASSERT_TRUE(key.valid);
    // Layout indices 40 and 41 give way to streams 0 and 2, and the empty stream 1 adds nothing.
    // Then come the encodings, function 3 and bound function 6 without their indices, and option
    // 7's value. Option 5 is 0 and leaves no word.
    const std::vector<uint32_t> expected = {0x22222000, 0x33333002, 0x21, 0x11111000,
                                            0xAAAAA000, 9};
    ASSERT_EQ(key.wordCount, expected.size());
    EXPECT_EQ(std::vector<uint32_t>(words, words + key.wordCount), expected);
    EXPECT_EQ(key.hash, programKeyHash(expected.data(), expected.size()));
    EXPECT_EQ(key.check, programKeyCheck(expected.data(), expected.size()));

    // A non-zero value of option 5 adds a word; a zero value shares the key.
    g.selection[5] = 0;
    EXPECT_EQ(computeProgramKey(g, stages, layouts, 0x21).hash, key.hash);
    g.selection[5] = 2;
    EXPECT_NE(computeProgramKey(g, stages, layouts, 0x21).hash, key.hash);
}

TEST(ShaderKeys, StageOrderIsVertexHullDomainGeometryPixelCompute) {
    TestGraph g;
    uint32_t stages[kStageCount];
    // With index 0 the key word equals the stage id itself, so the words can be compared with
    // `stages` directly.
    for (uint32_t s = 0; s < kStageCount; ++s) stages[s] = makeId(0x100 + s, 0);
    uint32_t words[kMaxKeyWords];
    const ProgramKey key = computeProgramKey(g, stages, nullptr, 0, words);
    // One encodings word and six stage words; null layouts add none.
    ASSERT_EQ(key.wordCount, 7u);
    const uint32_t order[6] = {kStageVertex, kStageHull, kStageDomain, kStageGeometry,
                               kStagePixel, kStageCompute};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(words[1 + i], stages[order[i]]);
}

TEST(ShaderKeys, CyclesAndLongListsGiveInvalidKeys) {
    TestGraph cycle;
    cycle.children[1] = {{2}, {}};
    // A bare index has no hash bits and adds no word, so the list stays short and the depth limit
    // has to end this walk.
    cycle.selection[2] = 1;  // slot 2 bound to function 1 again
    const uint32_t stages[kStageCount] = {makeId(0x1, 1), 0, 0, 0, 0, 0};
    EXPECT_FALSE(computeProgramKey(cycle, stages, nullptr, 0).valid);

    TestGraph wide;
    std::vector<uint16_t> options;
    for (uint16_t i = 10; i < 10 + 300; ++i) options.push_back(i);
    // Covers the highest option index, 309, with non-zero values; a zero would add no word and the
    // list would not overflow.
    wide.selection.assign(400, 1);
    wide.children[1] = {{}, options};
    EXPECT_FALSE(computeProgramKey(wide, stages, nullptr, 0).valid);
    options.resize(254);  // 1 encodings word + 1 function word + 254 options = 256
    wide.children[1] = {{}, options};
    EXPECT_TRUE(computeProgramKey(wide, stages, nullptr, 0).valid);
}

TEST(ShaderKeys, PlatformNames) {
    // Level 8 is the gap between PS3 and VITA, and -1 checks that the level is handled as a signed
    // number.
    const struct {
        int32_t level;
        const char* name;
    } cases[] = {{0, "DX9"}, {2, "DX9"}, {3, "DX10"}, {4, "DX101"}, {5, "DX11"},
                 {6, "X360"}, {7, "PS3"}, {8, "Undefined"}, {9, "VITA"}, {-1, "Undefined"}};
    for (const auto& c : cases) EXPECT_STREQ(platformName(c.level), c.name) << c.level;
}

}  // namespace
