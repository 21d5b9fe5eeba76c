/*
 * Checks how the shader system turns compiled code blocks and their constant tables into binding
 * words, programs and vertex declarations. The first fixture feeds hand-made tables to
 * buildStageBindings and compares packed words bit by bit, then builds whole programs and watches
 * the cache and program counters. The second adds wide vertex layouts to the shader file before it
 * is loaded, to reach the element limit of a declaration. Expected words combine registers with
 * places in the used list, so the order in which entries are entered matters to the results.
 */
#include "engine/render/shader_program.h"

#include <gtest/gtest.h>

#include "engine/framework/area.h"
#include "engine/render/shader_test_support.h"
#include "os/gpu/gpu_shader.h"

namespace {

using namespace shader_test;

class ShaderBuild : public ShaderFixture {
protected:
    // The block only borrows the vector's memory, so the bytes must outlive each use of the block.
    // The id 4096 lies above the range below 1024 that holds no shader.
    sShader2::CodeBlock code(const std::vector<uint8_t>& bytes, uint32_t hash) {
        sShader2::CodeBlock block;
        block.id = 4096;
        block.hash = hash;
        block.bytes = bytes.data();
        block.size = bytes.size();
        return block;
    }
    // A table with one constant of each kind the bindings know.
    static gpu::ConstantTable table(std::vector<gpu::ConstantDesc> constants) {
        return gpu::ConstantTable("test", "vs_3_0", 0xFFFE0300, 0, std::move(constants));
    }
    // Starts from a one-by-one float constant and changes both the register set and the type, so
    // that the binding code sees an integer constant whichever of the two it reads.
    static gpu::ConstantDesc intConstant(std::string name, uint16_t reg) {
        gpu::ConstantDesc c = gpu::floatConstant(std::move(name), reg, 1, 1);
        c.registerSet = gpu::RegisterSet::Int4;
        c.type.type = gpu::ParameterType::Int;
        return c;
    }
};

TEST_F(ShaderBuild, SamplerNamesSplitAtDoubleUnderscoreAndPlus) {
    ShaderUsedList used;
    std::vector<uint32_t> words;
    const ShaderSystemLookup lookup(*mShaders);
    const uint32_t count = buildStageBindings(
        lookup,
        table({gpu::samplerConstant("Tex0__SampLinear+3", 2), gpu::samplerConstant("Tex0", 5),
               gpu::samplerConstant("__Hidden", 6)}),
        used, words);
    // Three constants give two words: "__Hidden" starts with the separator, has no texture name
    // before it, and yields no binding.
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(count, 2u | 2u << 8);
    EXPECT_EQ(used.entries(), (std::vector<uint16_t>{kTex0, kSampLinear, 0}));
    // Register 2 sits in the low bits, the texture's place 0 from bit 12 and the sampler's place 1
    // from bit 22. The "+3" suffix leaves no trace in the word or in the used list.
    EXPECT_EQ(words[0], 2u | 0u << 12 | 1u << 22);
    // Without "__" there is no second name: entry 0 enters the used list in its place.
    EXPECT_EQ(words[1], 5u | 0u << 12 | 2u << 22);
}

TEST_F(ShaderBuild, NumericAndTextureSizeBindings) {
    ShaderUsedList used;
    used.enter(kTex0);  // a place taken before: buffers follow
    std::vector<uint32_t> words;
    const ShaderSystemLookup lookup(*mShaders);
    const uint32_t count = buildStageBindings(
        lookup,
        table({gpu::floatConstant("__Tex0__invsize", 9, 1, 4), gpu::floatConstant("gWorld", 0, 4, 4),
               intConstant("gCount", 3), gpu::floatConstant("gFactor", 4, 1, 4),
               gpu::floatConstant("__Tex0__other", 10, 1, 4), gpu::floatConstant("__size", 11, 1, 4),
               gpu::floatConstant("gMissing", 12, 1, 4)}),
        used, words);
    // Tex0 keeps place 0 although it was entered beforehand, and the two buffers take places 1 and
    // 2 in the order they are first needed.
    EXPECT_EQ(used.entries(), (std::vector<uint16_t>{kTex0, kCBObject, kCBScreen}));
    // The words are grouped by kind, not in table order: buffer floats, then the integer, then the
    // texture sizes. gCount starts at word 16, just behind the 4 x 4 floats of gWorld.
    // "__Tex0__other" and "gMissing" match nothing and give no word.
    const std::vector<uint32_t> expected = {
        1u << 1 | 0u << 6 | 0u << 16 | 4u << 24,   // gWorld: CBObject at place 1
        2u << 1 | 4u << 6 | 4u << 16 | 1u << 24,   // gFactor: CBScreen at place 2, word 4
        1u | 1u << 1 | 16u << 6 | 3u << 16 | 1u << 24,  // gCount: integer source
        0u << 1 | 3u << 8 | 9u << 16 | 1u << 24,   // __Tex0__invsize: Tex0 at place 0
        0u << 1 | 7u << 8 | 11u << 16 | 1u << 24,  // __size: no texture
    };
    EXPECT_EQ(words, expected);
    // Seven constants give five words in total; the 2, 1 and 2 in the higher fields agree with the
    // float, integer and texture-size words listed above.
    EXPECT_EQ(count, 5u | 2u << 12 | 1u << 19 | 2u << 28);
}

TEST_F(ShaderBuild, ProgramsShareShadersByCodeHashAndScope) {
    const std::vector<uint8_t> vs = blob(gpu::kTransformVS);
    const std::vector<uint8_t> ps = blob(gpu::kTexturedPS);
    const uint32_t layouts[4] = {id(kLayoutPos), id(kLayoutUV), 0, 0};
    // The leading numbers differ between the programs, while the code hashes 0x77 and 0x88 and the
    // layouts stay the same, so sharing can only come from the code and layouts.
    const cDraw::Program* a = mShaders->buildProgram(1, 2, code(vs, 0x77), code(ps, 0x88), layouts, 0, false);
    const cDraw::Program* b = mShaders->buildProgram(3, 4, code(vs, 0x77), code(ps, 0x88), layouts, 0, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->vertexShader, b->vertexShader);
    EXPECT_EQ(a->pixelShader, b->pixelShader);
    EXPECT_EQ(a->declaration, b->declaration);
    // Two programs but three cached objects: one vertex shader, one pixel shader and one
    // declaration.
    EXPECT_EQ(mShaders->getCacheNum(), 3u);
    // The same code with the last argument true belongs to the area scope. It gets its own three
    // objects, which takes the cache from 3 to 6, so that they can be dropped without touching the
    // ones a and b use.
    const cDraw::Program* c = mShaders->buildProgram(5, 6, code(vs, 0x77), code(ps, 0x88), layouts, 0, true);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->vertexShader, a->vertexShader);
    EXPECT_EQ(mShaders->getCacheNum(), 6u);
    EXPECT_EQ(mShaders->getShaderNum(), 3u);
    // TexturedPS writes COLOR0; its sampler "Texture" names no entry.
    EXPECT_EQ(a->flags, 1u);
    EXPECT_EQ(a->pixelCountWord & 0xF00, 1u << 8);

    // Another area drops what has the area scope and keeps the rest.
    cArea area;
    // This acts only because the area's archive name differs from the current one. The program
    // behind c goes with the area scope, so c must not be read after this call.
    mShaders->setAreaPackage(&area);
    EXPECT_EQ(mShaders->getCacheNum(), 3u);
    EXPECT_EQ(mShaders->getShaderNum(), 2u);
    // Programs are held through a pointer in their records, so a and b stay valid when the record
    // list closes up after the erase.
    EXPECT_EQ(a->vertexShader, b->vertexShader);
}

TEST_F(ShaderBuild, NullCodeGivesNoShader) {
    sShader2::CodeBlock none;
    EXPECT_EQ(mShaders->getVertexShader(none, false), nullptr);
    sShader2::CodeBlock small = code(blob(gpu::kTransformVS), 1);
    small.id = 1000;  // ids below 1024 hold no shader
    EXPECT_EQ(mShaders->createVertexShader(small), nullptr);
    const uint32_t layouts[4] = {};
    // The layouts are all zero here and both code blocks are empty, so the refusal must come
    // before a program is recorded.
    EXPECT_EQ(mShaders->buildProgram(1, 2, none, none, layouts, 0, false), nullptr);
}

// Loads a shader file with five extra layouts, sized so that four of them land exactly on, or one
// past, the limit of 16 device elements.
class ShaderDeclarations : public ShaderFixture {
protected:
    void SetUp() override {
        // Calls the base of ShaderFixture directly and repeats the file set-up by hand, because
        // the layouts have to be added before the file is built and loaded.
        render_test::RenderFixture::SetUp();
        buildFile(mFile);
        // Layouts of 16 floats (4 device elements) and of 20 floats (5).
        const uint32_t sixteen = nDraw::makeVertexElementWord(1, 16, 0, 0);
        const uint32_t twenty = nDraw::makeVertexElementWord(1, 20, 0, 0);
        for (int i = 0; i < 4; ++i) mWide[i] = mFile.addLayout("L16_" + std::to_string(i), {{"A", sixteen}});
        mFive = mFile.addLayout("L20", {{"B", twenty}});
        mShaders = std::make_unique<sShader2>(loadShaderFile(mFile.build()));
    }
    uint32_t mWide[4] = {};
    uint32_t mFive = 0;
};

TEST_F(ShaderDeclarations, SixteenElementsFitSeventeenDoNot) {
    // Four layouts of 4 elements each make 4 x 4 = 16, the largest declaration accepted.
    const uint32_t fits[4] = {id(mWide[0]), id(mWide[1]), id(mWide[2]), id(mWide[3])};
    std::vector<gpu::VertexElement> elements;
    ASSERT_TRUE(mShaders->buildDeclarationElements(fits, elements));
    ASSERT_EQ(elements.size(), 16u);
    for (uint32_t i = 0; i < 16; ++i) {
        // Each layout gets its own stream: elements 0 to 3 read stream 0, and 12 to 15 read stream
        // 3. The usage, in contrast, follows the running position over all streams.
        EXPECT_EQ(elements[i].stream, i / 4);
        uint8_t usage, index;
        nDraw::InputLayout::usageAt(i, &usage, &index);
        EXPECT_EQ(elements[i].usage, usage);
        EXPECT_EQ(elements[i].usageIndex, index);
    }
    EXPECT_NE(mShaders->createVertexDeclaration(fits), nullptr);

    // Swapping the last layout for the five-element one gives 4 + 4 + 4 + 5 = 17, so both the
    // element list and the declaration are refused.
    const uint32_t beyond[4] = {id(mWide[0]), id(mWide[1]), id(mWide[2]), id(mFive)};
    EXPECT_FALSE(mShaders->buildDeclarationElements(beyond, elements));
    EXPECT_EQ(mShaders->createVertexDeclaration(beyond), nullptr);
    // A layout id that names no layout.
    const uint32_t wrong[4] = {id(kBlendAdd), 0, 0, 0};
    EXPECT_EQ(mShaders->createVertexDeclaration(wrong), nullptr);
}

}  // namespace
