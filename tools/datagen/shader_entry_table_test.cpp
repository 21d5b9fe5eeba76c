/*
 * Checks the shader entry table two ways: row by row, that a name hashes to the stored value, and
 * by id, that constants resolve to a row of the expected kind. An id's low 12 bits select the row,
 * and rebuilding the id from that row must give the same number.
 */
#include "tools/datagen/shader_entry_table.h"

#include <gtest/gtest.h>

#include <set>

namespace datagen {
namespace {

TEST(ShaderEntryTable, FixedRowsHashToTheirIdsAndNoHashRepeats) {
    std::set<uint32_t> hashes;
    for (const ShaderEntryDesc& row : shaderEntryTable()) {
        SCOPED_TRACE(row.name);
        // Rows marked free share this one value, so checking them would report false duplicates.
        if (row.hash == kFreeHash) continue;
        EXPECT_EQ(shaderNameHash(row.name), row.hash);
        EXPECT_TRUE(hashes.insert(row.hash).second) << "hash used twice";
    }
    // Keeps the loop from passing on an empty or mostly free table.
    EXPECT_GT(hashes.size(), 300u);
}

// Ids the engine's code holds as constants.
TEST(ShaderEntryTable, EngineConstantsNameTheirEntries) {
    struct Case {
        uint32_t id;
        ShaderEntryKind kind;
    };
    const Case cases[] = {
        {0x4D2C816F, ShaderEntryKind::BlendState},   {0x5251817D, ShaderEntryKind::BlendState},
        {0x805701D7, ShaderEntryKind::BlendState},   {0xB444C1F0, ShaderEntryKind::BlendState},
        {0xEAB421A2, ShaderEntryKind::DepthStencilState},
        {0xABEE5001, ShaderEntryKind::InputLayout},  {0x7FA75002, ShaderEntryKind::InputLayout},
        {0xCCC74044, ShaderEntryKind::InputLayout},  {0xA583BA66, ShaderEntryKind::Technique},
        {0xDEA6DA8B, ShaderEntryKind::Technique},    {0xD2659A8C, ShaderEntryKind::Technique},
        {0x53E9BA6E, ShaderEntryKind::Technique},    {0x84F11409, ShaderEntryKind::Function},
        {0xAFEBF40B, ShaderEntryKind::Function},     {0x49F22766, ShaderEntryKind::Function},
        {0xB37AD4B1, ShaderEntryKind::Function},     {0x6AE9A3E5, ShaderEntryKind::Function},
        {0x0AF34316, ShaderEntryKind::Option},       {0x95184000 | 996, ShaderEntryKind::Function},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        // For example, 0x4D2C816F & 0xFFF is 0x16F, so row 367 is looked up.
        const ShaderEntryDesc* row = findShaderEntry(c.id & 0xFFF);
        // Fatal because the next checks dereference the row; later cases are then not run.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(shaderObjectId(row->hash, row->index), c.id);
        EXPECT_EQ(row->kind, c.kind);
    }
    // Lookups without an entry must return null, including the index equal to the count.
    EXPECT_EQ(findShaderEntry(3), nullptr);
    EXPECT_EQ(findShaderEntry(shader_entry::kEntryCount), nullptr);
}

}  // namespace
}  // namespace datagen
