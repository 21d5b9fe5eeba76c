/*
 * Checks how a cDraw context records draws, clears, copies and queries as 32-bit words, and how
 * recording behaves when it is divided between contexts. The draw tests set state with
 * setUpTargets, open a draw with beginDraw, take vertices, and then read the recorded words back
 * through commandAt and block. A draw command holds references to four state blocks rather than
 * the state itself, so comparing references shows which blocks were shared and which were written
 * anew. The thread tests split a context, record into the parts and merge them by context index,
 * expecting the same result as recording on one thread.
 */
#include <bit>
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "engine/render/draw_context.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/query.h"
#include "engine/render/state_object.h"

using draw_test::ContextFixture;

namespace {

// An entry stores its command as a reference, which fromRef turns into a pointer. The index is not
// checked: callers passing getTagNum() - 1 need at least one entry, since 0u - 1 wraps to the
// largest index.
const uint32_t* commandAt(const cDraw& draw, uint32_t entry) {
    return static_cast<const uint32_t*>(draw.fromRef(draw.getEntries()[entry].command));
}
// Resolves the block references in words 1 to 4 of a draw command, and also the quad references
// inside clear and copy commands.
const uint32_t* block(const cDraw& draw, uint32_t ref) {
    return static_cast<const uint32_t*>(draw.fromRef(ref));
}

// Targets 0x21 and 0x22 with depth 0x23, 320x240, viewport (2, 4, 101, 60), technique 0x12345
// pass 2, triangle lists.
void setUpTargets(cDraw& d) {
    const uint32_t colours[2] = {0x21, 0x22};
    d.setTargets(colours, 2, 0x23, 320, 240, 0x10);
    d.setViewport(2, 4, 101, 60);
    d.setScissor(-3, 0, 320, 240);
    d.setTechnique(0x12345, 2);
    d.setPrimitiveType(3);
}

}  // namespace

// Pins the layout of a plain draw command: word 0 is the header, words 1 to 4 refer to the core,
// render-state, binding and stream blocks, word 5 is the vertex count and word 6 the first vertex
// relative to the stream block.
TEST(DrawStateBlocks, DrawCommandAndBlockWords) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUpTargets(d);
    d.setStencilRef(0x42);
    d.setObjectSlot(5, 0x5005, 0xAAA);
    d.beginDraw();
    ASSERT_TRUE(d.isShaderReady());
    void* v = d.allocVertices(3, 24);
    ASSERT_NE(v, nullptr);
    d.endDraw();
    ASSERT_EQ(d.getTagNum(), 1u);
    EXPECT_EQ(d.getEntries()[0].key, 0x58000000u);
    const uint32_t* cmd = commandAt(d, 0);
    EXPECT_EQ(cmd[0], 0x00000000u);  // sequence 0, kind 0, undo 0
    EXPECT_EQ(cmd[5], 3u);
    EXPECT_EQ(cmd[6], 0u);

    // The halved rectangles round toward zero: viewport (2, 4, 101, 60) gives (1, 2, 50, 30), and
    // the scissor's left edge -3 gives -1, where an arithmetic shift would give -2. The last word
    // packs the target height above the width.
    const uint32_t core[cDraw::kCoreBlockWords] = {
        0x21, 0x22, 0, 0, 0x23, 0x12,  // targets, target word: 2 targets, flag bit 4
        2, 4, 101, 60, 1, 2, 50, 30,     // viewport and half
        uint32_t(-3), 0, 320, 240, uint32_t(-1), 0, 160, 120, (240u << 16) | 320};
    const uint32_t* c = block(d, cmd[1]);
    ASSERT_NE(c, nullptr);
    for (uint32_t i = 0; i < cDraw::kCoreBlockWords; ++i) EXPECT_EQ(c[i], core[i]) << "core " << i;

    const uint32_t* rs = block(d, cmd[2]);
    ASSERT_NE(rs, nullptr);
    // Word 1 is the stencil reference. Words 2, 3 and 4 refer to the blend, depth-stencil and
    // rasterizer states, and are 0 here because none was set.
    const uint32_t renderState[5] = {0x00FFFFFF, 0x42, 0, 0, 0};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(rs[i], renderState[i]) << "render state " << i;

    const uint32_t* b = block(d, cmd[3]);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 3u << 21);                 // triangles, no marks left
    // The pass sits above bit 16 and the technique id is cut down: 0x12345 contributes 0x345.
    EXPECT_EQ(b[1], (2u << 16) | 0x345);       // technique pass word
    EXPECT_NE(f.memory.resolveObject(b[2]), nullptr);  // the program
    EXPECT_EQ(b[3], 0x5005u);                  // slot 5
    EXPECT_EQ(b[4], 0x1000u + 7);              // slot 7 default

    const uint32_t* s = block(d, cmd[4]);
    ASSERT_NE(s, nullptr);
    // The stream block stores the byte distance from the start of the locked vertex memory, next
    // to the stride of 24, so the expected value must be computed from the returned pointer.
    const uint32_t offset = uint32_t(static_cast<uint8_t*>(v) - f.memory.getLockedVertices());
    const uint32_t stream[12] = {0xB0000001, 0, 0, 0, 24, offset, 0, 0, 0, 0, 0xB0000002, 0};
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(s[i], stream[i]) << "stream " << i;
}

TEST(DrawStateBlocks, UnchangedStateSharesBlocks) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUpTargets(d);
    for (uint32_t i = 0; i < 2; ++i) {
        d.beginDraw();
        ASSERT_NE(d.allocVertices(4, 16), nullptr);
        d.endDraw();
    }
    const uint32_t* a = commandAt(d, 0);
    const uint32_t* b = commandAt(d, 1);
    // These words are references, so equality means that both commands point at the very same
    // block, not merely at equal contents.
    for (uint32_t w = 1; w <= 4; ++w) EXPECT_EQ(a[w], b[w]) << "block word " << w;
    EXPECT_EQ(b[0] & 0xFFFF, 1u);  // sequence number advanced
    EXPECT_EQ(b[6], 4u);           // after the first call's vertices

    // One change at a time gives a new block of that kind only.
    struct Case {
        const char* what;
        void (*change)(cDraw&);
        uint32_t changedWord;
    } cases[] = {
        {"stencil", [](cDraw& x) { x.setStencilRef(7); }, 2},
        {"slot", [](cDraw& x) { x.setObjectSlot(7, 0x77, 7); }, 3},
        {"viewport", [](cDraw& x) { x.setViewport(0, 0, 10, 10); }, 1},
    };
    // Changes add up from case to case. Comparing with the entry just before isolates the newest
    // change, and keeping 4 vertices at stride 16 leaves the stream block shared throughout.
    for (const Case& c : cases) {
        const uint32_t* before = commandAt(d, d.getTagNum() - 1);
        c.change(d);
        d.beginDraw();
        ASSERT_NE(d.allocVertices(4, 16), nullptr) << c.what;
        d.endDraw();
        const uint32_t* after = commandAt(d, d.getTagNum() - 1);
        for (uint32_t w = 1; w <= 4; ++w) {
            if (w == c.changedWord) EXPECT_NE(before[w], after[w]) << c.what;
            else EXPECT_EQ(before[w], after[w]) << c.what << " word " << w;
        }
    }
    // A slot set back and forth to the same bytes keeps the binding block.
    const uint32_t* last = commandAt(d, d.getTagNum() - 1);
    // The slot case left 0x77 in slot 7. Both sets come before the next beginDraw, so the draw
    // sees the bytes that the last block already holds.
    d.setObjectSlot(7, 0x88, 7);
    d.setObjectSlot(7, 0x77, 7);
    d.beginDraw();
    ASSERT_NE(d.allocVertices(4, 16), nullptr);
    // The entry can be read without endDraw, because the allocation itself records the command.
    EXPECT_EQ(commandAt(d, d.getTagNum() - 1)[3], last[3]);
}

// One beginDraw may cover several allocations, each recording its own command. The first two share
// a stream block, and the second starts at vertex 3 of it.
TEST(DrawStateBlocks, StrideChangeRecordsANewStreamBlock) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUpTargets(d);
    d.beginDraw();
    ASSERT_NE(d.allocVertices(3, 16), nullptr);
    ASSERT_NE(d.allocVertices(6, 16), nullptr);
    ASSERT_NE(d.allocVertices(3, 32), nullptr);
    d.endDraw();
    const uint32_t* a = commandAt(d, 0);
    const uint32_t* b = commandAt(d, 1);
    const uint32_t* c = commandAt(d, 2);
    EXPECT_EQ(a[4], b[4]);
    EXPECT_EQ(b[6], 3u);
    EXPECT_NE(c[4], b[4]);
    EXPECT_EQ(c[6], 0u);
    EXPECT_EQ(block(d, c[4])[4], 32u);
    // The earlier draws took 3 + 6 vertices of 16 bytes, so the new block starts at byte 144. That
    // is not a multiple of 32, so no vertex index at the new stride could express it from the old
    // start; the block gets its own offset and the command counts from 0 again.
    EXPECT_EQ(block(d, c[4])[5], 9u * 16);
}

TEST(DrawStateCalls, IndexedDrawWords) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUpTargets(d);
    d.beginDraw();
    ASSERT_NE(d.allocVertices(5, 16), nullptr);
    uint16_t* indices = nullptr;
    ASSERT_NE(d.allocIndexedVertices(2, 4, 6, 16, &indices), nullptr);
    ASSERT_NE(indices, nullptr);
    uint16_t* more = nullptr;
    ASSERT_NE(d.allocIndexedVertices(0, 4, 3, 16, &more), nullptr);
    d.endDraw();
    const uint32_t* cmd = commandAt(d, 1);
    // Kind 1 in the upper half marks an indexed draw, and the lower half is sequence number 1.
    EXPECT_EQ(cmd[0], 0x00010001u);
    EXPECT_EQ(cmd[5], 6u);                                  // index count
    // The first index is counted in 16-bit indices, hence the byte distance divided by 2.
    EXPECT_EQ(cmd[6], uint32_t(reinterpret_cast<uint8_t*>(indices) - f.memory.getLockedIndices()) / 2);
    EXPECT_EQ(cmd[7], 5u + 2);                              // vertices since the block + offset
    const uint32_t* next = commandAt(d, 2);
    EXPECT_EQ(next[6], cmd[6] + 6);
    // The base is 5 + 4 + 0 = 9: the four vertices of the previous indexed draw count, but its
    // offset of 2 does not carry over.
    EXPECT_EQ(next[7], 9u);
}

TEST(DrawStateCalls, RefusedDrawRecordsNothing) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUpTargets(d);
    d.setTechnique(0xDEAD, 0);  // no program
    d.beginDraw();
    EXPECT_FALSE(d.isShaderReady());
    EXPECT_EQ(d.allocVertices(3, 16), nullptr);
    // Starts as a non-null value so that the null check below proves the refused call wrote to the
    // pointer.
    uint16_t* indices = reinterpret_cast<uint16_t*>(1);
    EXPECT_EQ(d.allocIndexedVertices(0, 3, 3, 16, &indices), nullptr);
    EXPECT_EQ(indices, nullptr);
    d.endDraw();
    EXPECT_EQ(d.getTagNum(), 0u);
    // Without beginDraw nothing is taken either.
    d.setTechnique(0x12345, 0);
    // The technique has a program again, so the refusal here comes from the missing beginDraw
    // alone.
    EXPECT_EQ(d.allocVertices(3, 16), nullptr);
    d.beginDraw();
    EXPECT_NE(d.allocVertices(3, 16), nullptr);
}

TEST(DrawStateCalls, ExhaustedVertexMemoryAnswersNull) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUpTargets(d);
    d.beginDraw();
    EXPECT_EQ(d.allocVertices(1u << 20, 16), nullptr);  // beyond the frame's vertex buffer
    // 0x40000000 * 16 is 0x400000000, whose low 32 bits are 0. A size computed in 32 bits would
    // look like an empty request that fits.
    EXPECT_EQ(d.allocVertices(0x40000000, 16), nullptr);  // size overflow
    EXPECT_EQ(d.getTagNum(), 0u);
    // The failed request used the frame's vertex memory up; once there is room again the
    // context takes a new window.
    EXPECT_EQ(d.allocVertices(3, 16), nullptr);
    f.memory.resetFrame();
    // No second beginDraw is needed: the draw opened before the failures is still open and records
    // once memory is available.
    EXPECT_NE(d.allocVertices(3, 16), nullptr);
    EXPECT_EQ(d.getTagNum(), 1u);
}

// Clear and copy each draw a quad. The quad's draw command is reached through a reference in the
// last checked word of the outer command, word 8 for the clear and word 10 for the copy, instead
// of through an entry.
TEST(DrawStateCommands, ClearCopyAndQueryWords) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUpTargets(d);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    d.clear(0x31, colour, 1.0f, 5);
    const int32_t rect[4] = {1, 2, 30, 40};
    d.copyTargetRect(rect, 7, 8, 0x99, 4, 2);
    nDraw::OcclusionQuery query;
    d.beginQuery(&query);
    d.endQuery(&query);
    EXPECT_EQ(query.getRefFrame(), int32_t(nDraw::getFrameClock() + 1));  // stamped used
    ASSERT_EQ(d.getTagNum(), 4u);  // the quads have no entries of their own
    // The quads are drawn with techniques of their own, so the caller's technique must be put back
    // or the next draw would use the wrong program.
    EXPECT_EQ(d.getState().core[cDraw::kTechniqueId], 0x12345u);  // restored after the quads

    const uint32_t* clear = commandAt(d, 0);
    EXPECT_EQ(cDraw::headerKind(clear[0]), 4u);
    // Floats are recorded as their raw bits, so the expected values are bit-cast rather than
    // converted.
    const uint32_t clearWords[] = {0x31, std::bit_cast<uint32_t>(1.0f), 5,
                                   std::bit_cast<uint32_t>(0.25f), std::bit_cast<uint32_t>(0.5f),
                                   std::bit_cast<uint32_t>(0.75f), std::bit_cast<uint32_t>(1.0f)};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(clear[1 + i], clearWords[i]) << "clear " << i;
    const uint32_t* quad = block(d, clear[8]);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(cDraw::headerKind(quad[0]), 0u);
    EXPECT_EQ(quad[5], 4u);
    EXPECT_EQ(block(d, quad[3])[0] >> 21, 4u);           // triangle strip
    EXPECT_EQ(block(d, quad[3])[1], (14u << 16) | 0xA66);  // two colour targets

    const uint32_t* copy = commandAt(d, 1);
    EXPECT_EQ(cDraw::headerKind(copy[0]), 5u);
    // The last two arguments, 4 and 2, appear in the opposite order in the command, ahead of the
    // rectangle and the destination position.
    const uint32_t copyWords[] = {0x99, 2, 4, 1, 2, 30, 40, 7, 8};
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(copy[1 + i], copyWords[i]) << "copy " << i;
    EXPECT_EQ(cDraw::headerKind(block(d, copy[10])[0]), 0u);

    const uint32_t* begin = commandAt(d, 2);
    const uint32_t* end = commandAt(d, 3);
    // Kind 7 is shared by both ends of a query; word 1 tells them apart, 0 for begin and 1 for
    // end.
    EXPECT_EQ(begin[0], 0x00070000u);
    EXPECT_EQ(begin[1], 0u);
    EXPECT_EQ(end[1], 1u);
    EXPECT_EQ(f.memory.resolveObject(begin[2]), &query);
}

TEST(DrawStateBlocks, BlendStateSetsTheBlendBit) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUpTargets(d);
    nDraw::BlendStateDesc desc{};
    desc.mode = 0x2;  // enable
    nDraw::BlendState* blend = nDraw::BlendState::acquire(desc);
    ASSERT_NE(blend, nullptr);
    // The enable flag is bit 1 of the description but bit 0 of the built state's first word.
    ASSERT_EQ(blend->getWords()[0] & 1, 1u);
    d.setBlendState(blend);
    d.beginDraw();
    ASSERT_NE(d.allocVertices(3, 16), nullptr);
    const uint32_t* cmd = commandAt(d, 0);
    // Bit 2 of the binding block's first word mirrors the blend enable, so turning blending on
    // affects this block as well as the render-state block.
    EXPECT_EQ(block(d, cmd[3])[0] & 4, 4u);
    EXPECT_EQ(f.memory.resolveObject(block(d, cmd[2])[2]), blend);
    blend->release();
}

// Technique 0x77 pass 1 draws with the states of slots 30 (blend), 31 (rasterizer) and 32
// (depth-stencil); every other pass names none.
class PassStateShaders : public draw_test::TestShaders {
public:
    const void* objects[3] = {};
    uint32_t getPassStateWord(uint32_t technique, uint32_t pass) const override {
        // Three slot numbers of 10 bits each share the word: 30 | 31 << 10 | 32 << 20 is
        // 0x2007C1E. A word of 0 names no state.
        return technique == 0x77 && pass == 1 ? 30u | 31u << 10 | 32u << 20 : 0u;
    }
    const void* getSlotObject(uint32_t objectWord) const override {
        // An untouched slot holds 0x1000 plus its number, so 0x101E to 0x1020 map to objects[0] to
        // objects[2]; other words have no object.
        return objectWord >= 0x1000 + 30 && objectWord <= 0x1000 + 32 ? objects[objectWord - 0x1000 - 30] : nullptr;
    }
};

TEST(DrawStateBlocks, TheTechniquePassNamesTheSlotsOfItsStates) {
    ContextFixture f;
    PassStateShaders shaders;
    nDraw::BlendStateDesc blendDesc{};
    blendDesc.mode = 0x2;
    nDraw::RasterizerStateDesc rasterDesc{};
    rasterDesc.mode = 1 | 1u << 7;
    nDraw::DepthStencilStateDesc depthDesc{};
    depthDesc.word0 = 1 | 2 | 1u << 2;
    nDraw::BlendState* blend = nDraw::BlendState::acquire(blendDesc);
    nDraw::RasterizerState* raster = nDraw::RasterizerState::acquire(rasterDesc);
    nDraw::DepthStencilState* depth = nDraw::DepthStencilState::acquire(depthDesc);
    ASSERT_TRUE(blend && raster && depth);
    shaders.objects[0] = blend;
    shaders.objects[1] = raster;
    shaders.objects[2] = depth;
    cDraw& d = f.draw;
    // The shader source is swapped first, then recording is begun again on the fixture's area and
    // the targets are set anew.
    d.setShaderSource(&shaders);
    d.begin(f.area.data(), uint32_t(f.area.size()));
    setUpTargets(d);

    struct Case {
        uint32_t technique, pass;
        bool passStates;
    } cases[] = {{0x12345, 2, false}, {0x77, 1, true}, {0x77, 0, false}};
    // The third case keeps technique 0x77 but uses pass 0, showing that the pass, not the
    // technique alone, selects the states.
    for (const Case& c : cases) {
        // States named by a pass become the context's current states, as the last check in the
        // loop shows. Without this reset the third case would inherit those of the second.
        d.setBlendState(nullptr);
        d.setRasterizerState(nullptr);
        d.setDepthStencilState(nullptr);
        d.setTechnique(c.technique, c.pass);
        d.beginDraw();
        ASSERT_NE(d.allocVertices(3, 16), nullptr) << c.technique;
        d.endDraw();
        const uint32_t* rs = block(d, commandAt(d, d.getTagNum() - 1)[2]);
        EXPECT_EQ(f.memory.resolveObject(rs[2]), c.passStates ? blend : nullptr) << c.technique << " " << c.pass;
        EXPECT_EQ(f.memory.resolveObject(rs[3]), c.passStates ? static_cast<const void*>(depth) : nullptr);
        EXPECT_EQ(f.memory.resolveObject(rs[4]), c.passStates ? static_cast<const void*>(raster) : nullptr);
        EXPECT_EQ(d.getState().blend, c.passStates ? blend : nullptr);
    }
    for (nDraw::Resource* r : std::initializer_list<nDraw::Resource*>{blend, raster, depth}) r->release();
}

struct AlphaCase {
    const char* name;
    bool test, blend, device;
    // Compare function and reference are 8-bit fields of the draw-state word, at bits 3 and 11.
    uint32_t compare, reference;
    uint32_t from;         // the entry whose default slot 1033 takes
    uint32_t value;        // its value word
    bool block;            // a new alpha block is written
    uint32_t boundCompare, boundReference;  // what the binding block's draw-state word carries
};

class AlphaTest : public ::testing::TestWithParam<AlphaCase> {};

// Who performs the alpha test decides the outcome: the shader needs a function entry in the slot
// and constants in the alpha block, while the device takes compare and reference from the
// draw-state word.
TEST_P(AlphaTest, TheFunctionSlotAndTheAlphaBlockFollowTheDrawStateWord) {
    const AlphaCase& c = GetParam();
    ContextFixture f;
    cDraw& d = f.draw;
    setUpTargets(d);
    nDraw::BlendStateDesc desc{};
    desc.mode = c.blend ? 0x2 : 0;
    nDraw::BlendState* blend = nDraw::BlendState::acquire(desc);
    d.setBlendState(blend);
    d.setAlphaFactor(0.5f);
    // Taken after setAlphaFactor, so a different pointer later can only come from the draw writing
    // a new block.
    const float* before = d.getConstantBlock(cDraw::kSlotAlpha);
    // The mask covers bits 3 to 20: compare, reference, the device flag at bit 19 and the test
    // flag at bit 20. For shaderGreater the value is 1 << 20 | 128 << 11 | 4 << 3 = 0x140020.
    d.setDrawStateBits(0x1FFFF8u, uint32_t(c.test) << 20 | uint32_t(c.device) << 19 | c.compare << 3 | c.reference << 11);
    d.beginDraw();
    ASSERT_NE(d.allocVertices(3, 16), nullptr);
    d.endDraw();
    const cDraw::ObjectSlot slot = d.getObjectSlot(cDraw::kSlotAlphaTest);
    EXPECT_EQ(slot.object, 0x1000u + c.from);
    EXPECT_EQ(slot.value, c.value);
    const float* block = d.getConstantBlock(cDraw::kSlotAlpha);
    ASSERT_NE(block, nullptr);
    if (c.block) {
        EXPECT_NE(block, before);
        const float reference = float(c.reference) / 255.0f;
        EXPECT_FLOAT_EQ(block[0], reference);
        // For reference 128 this is 1.1 / (1 - 0.50196), about 2.209. A case with reference 255
        // would divide by zero here.
        EXPECT_FLOAT_EQ(block[3], 1.1f / (1.0f - reference));
        EXPECT_FLOAT_EQ(block[4], 0.5f);  // the alpha factor kept
    } else {
        EXPECT_EQ(block, before);
    }
    // The local variable named block hides the helper function, so the call needs the leading ::.
    const uint32_t bound = ::block(d, commandAt(d, 0)[3])[0];
    EXPECT_EQ((bound >> 3) & 0xFF, c.boundCompare);
    EXPECT_EQ((bound >> 11) & 0xFF, c.boundReference);
    blend->release();
}

// The cases pair up to show precedence. Without blending, the device flag means no new alpha
// block; with blending a block is written either way. In blendingByDevice the requested compare 6
// and reference 128 are replaced by 4 and 0 in the bound word. Compare 7 keeps the slot's own
// default entry yet still writes the block.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlphaTest,
    ::testing::Values(
        AlphaCase{"off", false, false, false, 4, 128, 1033, 1033, false, 4, 128},
        AlphaCase{"shaderGreater", true, false, false, 4, 128, 1036, ((0xD0C3340Cu ^ 0x84F11FFFu) & 0xFFFFF000u) | 1036, true, 4, 128},
        AlphaCase{"shaderLess", true, false, false, 1, 64, 1038, ((0x093AB40Eu ^ 0x84F11FFFu) & 0xFFFFF000u) | 1038, true, 1, 64},
        AlphaCase{"shaderAlways", true, false, false, 7, 10, 1033, 1033, true, 7, 10},
        AlphaCase{"device", true, false, true, 4, 128, 1033, 1033, false, 4, 128},
        AlphaCase{"blendingByShader", true, true, false, 4, 128, 1043, 1043, true, 4, 128},
        AlphaCase{"blendingByDevice", true, true, true, 6, 128, 1042, 1042, true, 4, 0}),
    [](const ::testing::TestParamInfo<AlphaCase>& info) { return info.param.name; });

// --- threads -------------------------------------------------------------------------------------

namespace {

// Unit u: a tag of its own with two draws at priorities from its number, vertices from u.
void drawUnit(cDraw& d, uint32_t u, nDraw::OcclusionQuery* queries) {
    d.setScenePassWord(11, u % 3);
    d.pushTag(1, "Unit");
    for (uint32_t k = 0; k < 2; ++k) {
        // Unit 5, for example, passes (11, 2) before its tag, then (13, 0) and (11, 1) for its two
        // draws. Many units end up with equal values, so the sort also has to order ties the same
        // way in every run.
        d.setScenePassWord(11 + (u + k) % 3, (u * 7 + k) % 5);
        d.setStencilRef(u % 4);
        d.beginDraw();
        auto* v = static_cast<float*>(d.allocVertices(3, 16));
        ASSERT_NE(v, nullptr);
        // Three vertices of 16 bytes are 12 floats. Float 5 of draw 1 in unit 3 is 315, so data
        // that lands in the wrong draw shows up in the description.
        for (uint32_t i = 0; i < 12; ++i) v[i] = float(u * 100 + k * 10 + i);
        d.endDraw();
    }
    d.popTag();
    // Recorded after popTag, so the query becomes a sibling of the unit's tag and not one of its
    // children.
    d.beginQuery(&queries[u]);
}

std::string recordFrame(uint32_t threads) {
    ContextFixture f(32768, 8u << 20);
    static const char* kNames[] = {"Common", "Unit"};
    // Names, queries and the program get their references here, on one thread and in a fixed
    // order, before a worker can ask for one. The references in the description then do not depend
    // on thread timing.
    for (const char* name : kNames) f.memory.getObjectRef(name);
    // Query objects the units name (no device: their begin and end do nothing).
    std::unique_ptr<nDraw::OcclusionQuery[]> queries(new nDraw::OcclusionQuery[64]);
    for (uint32_t q = 0; q < 64; ++q) f.memory.getObjectRef(&queries[q]);
    cDraw& d = f.draw;
    setUpTargets(d);
    f.memory.getObjectRef(f.shaders.getProgram(0, 0, nullptr, nullptr, 0, 0));
    const uint32_t units = 64;
    d.pushTag(1, kNames[0]);
    if (threads == 0) {
        for (uint32_t u = 0; u < units; ++u) drawUnit(d, u, queries.get());
    } else {
        std::vector<cDraw> contexts(threads);
        // The split happens inside the open Common tag, so the merged entries end up under it,
        // just as in the single-threaded path.
        d.split(contexts.data(), threads);
        std::vector<std::thread> workers;
        for (uint32_t t = 0; t < threads; ++t) {
            // The index t is captured by value because the loop changes it while workers run; the
            // rest is shared by reference and outlives the joins.
            workers.emplace_back([&, t] {
                // Each worker takes a contiguous run of units: three threads get 0-20, 21-41 and
                // 42-63. Merging by context index then restores the single-threaded unit order.
                for (uint32_t u = t * units / threads; u < (t + 1) * units / threads; ++u)
                    drawUnit(contexts[t], u, queries.get());
            });
        }
        // Every worker must finish before merge reads the contexts.
        for (std::thread& w : workers) w.join();
        d.merge(contexts.data(), threads);
    }
    d.popTag();
    const cDraw::CommandEntry* top = d.sortCommands();
    // One Common tag, then a tag and a query for each of 64 units, then two draws per unit: 257
    // entries.
    EXPECT_EQ(d.getTotalEntryCount(), 1 + 64 * 2 + 64 * 2);
    return draw_test::describeEntries(d, top, d.getTagNum(), f.area, f.memory);
}

}  // namespace

TEST(DrawThreads, SplitRecordingEqualsSingleThreadRecording) {
    const std::string single = recordFrame(0);
    // Guards the comparison below, which would also hold if every description came out empty.
    EXPECT_NE(single.find("Unit"), std::string::npos);
    // One thread still goes through split and merge, and three divide the 64 units unevenly.
    for (uint32_t threads : {1u, 3u, 4u}) {
        EXPECT_EQ(recordFrame(threads), single) << threads << " threads";
    }
}

TEST(DrawThreads, MergeAppendsEachContextsEntriesInOrder) {
    ContextFixture f(1000);
    cDraw& d = f.draw;
    nDraw::OcclusionQuery queries[5];
    d.beginQuery(&queries[1]);
    cDraw contexts[2];
    d.split(contexts, 2);
    EXPECT_EQ(contexts[1].getCapacity(), 250u);  // mMaxTag 500 shared by two
    // Context 1 records before context 0 on purpose: the merged order must follow the context
    // index, not the time of recording.
    contexts[1].beginQuery(&queries[3]);
    contexts[0].beginQuery(&queries[2]);
    contexts[1].pushTag(1, "Inner");
    contexts[1].beginQuery(&queries[4]);
    contexts[1].popTag();
    d.merge(contexts, 2);
    ASSERT_EQ(d.getTagNum(), 4u);
    const uint32_t order[] = {1, 2, 3};
    for (uint32_t i = 0; i < 3; ++i) {
        const auto* q = static_cast<const cDraw::QueryCommand*>(d.fromRef(d.getEntries()[i].command));
        EXPECT_EQ(f.memory.resolveObject(q->query), &queries[order[i]]);
    }
    const auto* branch = static_cast<const cDraw::BranchCommand*>(d.fromRef(d.getEntries()[3].command));
    // The nested list of one entry takes the last of the 500 places, index 499, and getMaxTag
    // drops to 499 to keep top-level entries below it.
    EXPECT_EQ(branch->entries, 499u);  // moved into the main context's end region
    EXPECT_EQ(branch->count, 1u);
    EXPECT_EQ(d.getBranchNum(), 1u);
    EXPECT_EQ(d.getMaxTag(), 499u);
}

TEST(DrawThreads, EachJobContextKeepsTheAlternativeBlendAndTheStencilMode) {
    ContextFixture f(1000);
    cDraw& d = f.draw;
    // Built directly on the stack, so the contexts are checked for holding this exact pointer.
    nDraw::BlendState alternative(nDraw::BlendStateDesc{2u, 2, 2, 1, {15, 15, 15, 15}, 0});
    d.setAlternativeBlend(&alternative, 0x11223344u);
    d.setStencilMode(cDraw::kStencilMarkPass);
    cDraw contexts[3];
    d.split(contexts, 3);
    for (const cDraw& c : contexts) {
        EXPECT_EQ(c.getAlternativeBlendState(), &alternative);
        EXPECT_EQ(c.getAlternativeBlendFactor(), 0x11223344u);
        EXPECT_EQ(c.getStencilMode(), cDraw::kStencilMarkPass);
    }
    // A later split hands on what is current then.
    d.setAlternativeBlend(nullptr, 0x00FFFFFFu);
    d.setStencilMode(cDraw::kStencilTestPass);
    // Reuses the same contexts without a merge; the second split must overwrite the settings left
    // by the first, including the pointer going back to null.
    d.split(contexts, 3);
    for (const cDraw& c : contexts) {
        EXPECT_EQ(c.getAlternativeBlendState(), nullptr);
        EXPECT_EQ(c.getAlternativeBlendFactor(), 0x00FFFFFFu);
        EXPECT_EQ(c.getStencilMode(), cDraw::kStencilTestPass);
    }
}
