/*
 * Issues draw calls of three vertices through a cDraw and checks the extra command entries that
 * endDraw appends for other passes. The fixture hands the context a frame memory, a shader source
 * and an entry area, then registers the state objects that the shader source finds by object word.
 * A test binds targets and a depth state, draws, and compares the entry count before and after.
 * From a new entry it follows references to the command, and from there to the core, render-state
 * and binding blocks and the alpha constants. Entries pile up within a test, so positions are
 * taken relative to the count read before the draw.
 */
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/draw_context.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/render_scene.h"
#include "engine/render/state_object.h"
#include "engine/render/texture.h"
#include "engine/render/texture_test_support.h"

namespace {

using nDraw::Texture;
using nDraw::test::TextureRef;

// 2048 entries with defaults (0x1000 + index, index). The object words of slots 367, 382-386
// and 425 name state objects. Every program binds the alpha block, the alpha-test function
// and two of the rebound slots; the output encodings asked for are kept.
class SecondaryShaders : public cDraw::ShaderSource {
public:
    static constexpr uint32_t kEntries = 2048;
    SecondaryShaders() {
        // The object word encodes its own index, so a word read back from a binding block tells
        // which entry it came from: 0x1000 + 1036 can only be the default of entry 1036.
        for (uint32_t i = 0; i < kEntries; ++i) mDefaults[i] = {0x1000 + i, i};
        mProgram.slotCount = 4;
        mProgram.slots = mSlots;
    }
    uint32_t getEntryCount() const override { return kEntries; }
    const cDraw::ObjectSlot* getDefaultSlots() const override { return mDefaults; }
    // The same program comes back for each request, so differences between a draw and its copy
    // come from slots and blocks, not from the program. Only the encodings are logged.
    const cDraw::Program* getProgram(uint32_t, uint32_t, const cDraw::ObjectSlot*, const uint32_t*,
                                     uint32_t encodings, uint32_t) override {
        encodingsAsked.push_back(encodings);
        return &mProgram;
    }
    // Words that were not registered give null; the fixture fills the list before the first draw.
    const void* getSlotObject(uint32_t objectWord) const override {
        for (const auto& [word, object] : states)
            if (word == objectWord) return object;
        return nullptr;
    }
    uint32_t getObjectId(uint32_t entry) const override { return (0xABCu << 20) | entry; }

    std::vector<std::pair<uint32_t, const void*>> states;
    std::vector<uint32_t> encodingsAsked;

private:
    cDraw::ObjectSlot mDefaults[kEntries];
    // The order fixes the binding block layout. Three leading words come first, so the alpha block
    // is binding[3], the alpha-test function binding[4], 1364 binding[5] and 1326 binding[6].
    uint16_t mSlots[4] = {cDraw::kSlotAlpha, cDraw::kSlotAlphaTest, 1364, 1326};
    cDraw::Program mProgram;
};

class DrawSecondaryTest : public nDraw::test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        draw.setFrameMemory(&memory);
        draw.setShaderSource(&shaders);
        draw.begin(area.data(), uint32_t(area.size()));
        // The order of this list sets the indices used by the tests: blends[0] is slot 367,
        // blends[1] is 382, and so on up to blends[5] for 386.
        for (uint32_t slot : {367u, 382u, 383u, 384u, 385u, 386u}) {
            nDraw::BlendStateDesc desc{};
            desc.mode = slot == 386 ? 0 : 2;  // 386 does not blend
            desc.writeMask[0] = uint8_t(slot & 0xF);  // a distinct state per slot
            blends.push_back(nDraw::BlendState::acquire(desc));
            shaders.states.push_back({0x1000 + slot, blends.back()});
        }
        pass20Depth = nDraw::DepthStencilState::acquire(nDraw::DepthStencilStateDesc{0x1, 0});
        shaders.states.push_back({0x1000 + 425, pass20Depth});
    }
    // Every acquire made by the fixture is paired with one release here, before the base class
    // tears down what it set up.
    void TearDown() override {
        for (auto* b : blends) b->release();
        for (auto* d : depths) d->release();
        pass20Depth->release();
        RenderFixture::TearDown();
    }
    // The reference is kept in depths until TearDown, so depths.back() is the state of the latest
    // call and earlier ones stay alive while recorded commands name them.
    const nDraw::DepthStencilState* depthState(uint32_t word0, uint32_t word1) {
        depths.push_back(nDraw::DepthStencilState::acquire(nDraw::DepthStencilStateDesc{word0, word1}));
        return depths.back();
    }
    uint32_t ref(const void* object) { return memory.getObjectRef(object); }
    // Command words, as recordDraw lays them out: 1 core block, 2 render-state block, 3 binding
    // block, 4 stream block, 5 count, 6 first vertex.
    const uint32_t* command(uint32_t entry) {
        return static_cast<const uint32_t*>(draw.fromRef(draw.getEntries()[entry].command));
    }
    const uint32_t* block(uint32_t r) { return static_cast<const uint32_t*>(draw.fromRef(r)); }
    // One draw call of three vertices.
    void drawOnce() {
        draw.setTechnique(0x222, 0);
        draw.setPrimitiveType(3);
        draw.beginDraw();
        ASSERT_TRUE(draw.isShaderReady());
        ASSERT_NE(draw.allocVertices(3, 16), nullptr);
        draw.endDraw();
    }
    // A depth target with a colour view of its own bound with the secondary-output flags:
    // it becomes the scene pair.
    void bindPairTarget(uint32_t flags) {
        colour = std::make_unique<TextureRef>(Texture::init2D(
            32, 32, 1, 1, nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageRenderTarget, 0, nullptr, nullptr));
        depth = std::make_unique<TextureRef>(Texture::init2D(32, 32, 1, 1, nDraw::kFormatD24S8,
                                                             nDraw::Buffer::kUsageDepthTarget,
                                                             Texture::kMiscDepthColour, nullptr, nullptr));
        draw.setRenderTarget((*colour)->getRenderTargetView(0), (*depth)->getDepthStencilView(0), flags);
    }

    // Declared ahead of draw, together with shaders and area, so that the context is destroyed
    // before the objects it was given pointers to.
    draw_test::TestFrameMemory memory;
    SecondaryShaders shaders;
    std::vector<cDraw::CommandEntry> area = std::vector<cDraw::CommandEntry>(4096);
    cDraw draw;
    std::vector<nDraw::BlendState*> blends;
    std::vector<nDraw::DepthStencilState*> depths;
    nDraw::DepthStencilState* pass20Depth = nullptr;
    std::unique_ptr<TextureRef> colour, depth;
};

}  // namespace

TEST_F(DrawSecondaryTest, DepthWritingDrawOfPass11IsCopiedToPass3WithTheSecondaryState) {
    bindPairTarget(1);  // secondary outputs of passes 11 and 12
    draw.setDepthStencilState(depthState(0x3, 0));
    draw.setStencilRef(9);
    draw.setAlphaFactor(0.5f);
    drawOnce();
    ASSERT_EQ(draw.getTagNum(), 2u);

    const uint32_t original = draw.getEntries()[0].key;
    EXPECT_EQ(original >> 27, 11u);
    const uint32_t sortPriority = draw.getState().core[cDraw::kSortWord] >> 5;
    // The pass sits in the top five bits. The original key moves down by five, which puts its pass
    // 11 at bits 22 to 26, so copies still sort by the pass they came from.
    EXPECT_EQ(draw.getEntries()[1].key, (3u << 27) | ((sortPriority + (original >> 5)) & 0x7FFFFFFu));

    const uint32_t* a = command(0);
    const uint32_t* b = command(1);
    EXPECT_EQ(b[4], a[4]);  // same stream block and vertices
    EXPECT_EQ(b[5], a[5]);
    EXPECT_EQ(b[6], a[6]);
    const uint32_t* core = block(b[1]);
    ASSERT_NE(core, nullptr);
    // The copy renders to the depth texture's own colour view, not to the separate colour texture
    // bound for the draw.
    EXPECT_EQ(core[cDraw::kColourTargets], ref((*depth)->getRenderTargetView(0)));
    EXPECT_EQ(core[cDraw::kDepthTarget], ref((*depth)->getDepthStencilView(0)));
    EXPECT_EQ(core[cDraw::kTargetWord] & 0xF, 1u);
    const uint32_t* state = block(b[2]);
    ASSERT_NE(state, nullptr);
    // The block starts at the blend factor: word 1 is the render-state word with the stencil
    // reference in its low byte, word 2 the blend state, word 3 the depth-stencil state.
    EXPECT_EQ(state[1] & 0xFF, 9u);  // no stencil mode: the current reference
    EXPECT_EQ(state[2], ref(blends[5]));  // slot 386

    const uint32_t* binding = block(b[3]);
    ASSERT_NE(binding, nullptr);
    const auto* alpha = reinterpret_cast<const float*>(block(binding[3]));
    ASSERT_NE(alpha, nullptr);
    EXPECT_FLOAT_EQ(alpha[0], 0.0f);
    // The stencil value 9 travels to the shader as a fraction of 255, about 0.0353.
    EXPECT_FLOAT_EQ(alpha[1], 9.0f / 255.0f);
    EXPECT_FLOAT_EQ(alpha[2], 0.00790625f);
    // With the alpha test off the reference is 0, so the scale is 1 / (1.001 - 0).
    EXPECT_FLOAT_EQ(alpha[3], 1.0f / 1.001f);
    EXPECT_FLOAT_EQ(alpha[4], 0.5f);
    EXPECT_EQ(binding[4], 0x1000u + cDraw::kSlotAlphaTest);  // alpha test off: its own default
    EXPECT_EQ(binding[5], 0x1000u + 1364);
    EXPECT_EQ(binding[6], 0x1000u + 1364);  // 1326 takes the default of 1364

    // The program was asked for the pair's colour encoding, and the context's own slots are
    // as before.
    EXPECT_EQ(shaders.encodingsAsked.back(), ((*depth)->getRenderTargetView(0)->getMiscFlags() >> 20) & 0xF);
    EXPECT_EQ(draw.getObjectSlot(1326).object, 0x1000u + 1326);
    EXPECT_EQ(draw.getObjectSlot(cDraw::kSlotAlpha).object, command(0) ? block(command(0)[3])[3] : 0u);

    // The next draw with unchanged state shares the secondary blocks.
    drawOnce();
    ASSERT_EQ(draw.getTagNum(), 4u);
    // Entries 0 and 2 are the draws, 1 and 3 their copies. Equal words 1 to 3 mean that the same
    // blocks are referenced again.
    for (uint32_t w = 1; w <= 3; ++w) EXPECT_EQ(command(3)[w], b[w]) << w;
}

TEST_F(DrawSecondaryTest, StencilModesChooseTheBlendAndTheStencilValue) {
    // In word0, 0x40 turns stencil on and the bits from 15 up are the write mask; word1 holds the
    // mode. Mode 3 expects blends[2], slot 383, with stencil value 1, while mode 5 expects
    // blends[4], slot 385, with 255.
    struct Case {
        uint32_t word0, word1;
        uint32_t blendIndex;  // into blends: 367, 382, 383, 384, 385, 386
        uint32_t stencil;
    } cases[] = {
        {0x3 | 0x40 | (0xFFu << 15), 1, 1, 9},  {0x3 | 0x40 | (0x1u << 15), 2, 0, 9},
        {0x3 | 0x40 | (0x1u << 15), 3, 2, 1},   {0x3 | 0x40 | (0x1u << 15), 6, 2, 1},
        {0x3 | 0x40 | (0x1u << 15), 4, 3, 1},   {0x3 | 0x40 | (0x1u << 15), 7, 3, 1},
        {0x3 | 0x40 | (0x1u << 15), 5, 4, 255}, {0x3 | 0x40 | (0x1u << 15), 8, 5, 9},
        {0x3 | (0x1u << 15), 5, 5, 9},  // stencil off: the mode does not count
        {0x3 | 0x40, 5, 5, 9},          // no write mask: the same
    };
    bindPairTarget(1);
    draw.setStencilRef(9);
    for (const Case& c : cases) {
        draw.setDepthStencilState(depthState(c.word0, c.word1));
        const uint32_t before = draw.getTagNum();
        drawOnce();
        ASSERT_EQ(draw.getTagNum(), before + 2) << c.word1;
        const uint32_t* state = block(command(before + 1)[2]);
        EXPECT_EQ(state[2], ref(blends[c.blendIndex])) << c.word0 << "/" << c.word1;
        EXPECT_EQ(state[1] & 0xFF, c.stencil) << c.word0 << "/" << c.word1;
        // The copy keeps the depth-stencil state of the draw; just the blend state and stencil
        // value are replaced.
        EXPECT_EQ(state[3], ref(depths.back()));
        const auto* alpha = reinterpret_cast<const float*>(block(block(command(before + 1)[3])[3]));
        EXPECT_FLOAT_EQ(alpha[1], float(c.stencil) / 255.0f);
        // A blending copy tells the binding block so.
        const bool blending = c.blendIndex != 5;
        // Bit 2 of the first binding word is kDrawBlends.
        EXPECT_EQ((block(command(before + 1)[3])[0] >> 2) & 1, blending ? 1u : 0u);
    }
}

TEST_F(DrawSecondaryTest, NoCopyWithoutTheFlagDepthWriteOrPass) {
    // One condition is missing per row: the flag, one of the two depth bits (0x1 test, 0x2 write),
    // or a pass that the flag covers. The draw must then add its own entry and no more.
    struct Case {
        const char* what;
        uint32_t targetFlags;
        uint32_t depthWord;
        uint32_t scenePass;
    } cases[] = {
        {"no target flag", 0, 0x3, 11},
        {"depth test only", 1, 0x1, 11},
        {"depth write only", 1, 0x2, 11},
        {"pass 13", 1, 0x3, 13},
        {"passes 15/16 flag on pass 12", 2, 0x3, 12},
    };
    for (const Case& c : cases) {
        bindPairTarget(c.targetFlags);
        draw.setDepthStencilState(depthState(c.depthWord, 0));
        draw.setScenePassWord(c.scenePass, 0);
        const uint32_t before = draw.getTagNum();
        drawOnce();
        EXPECT_EQ(draw.getTagNum(), before + 1) << c.what;
    }
    // Passes 15 and 16 with their flag copy to 15 and 17.
    for (uint32_t pass : {15u, 16u}) {
        bindPairTarget(2);
        draw.setDepthStencilState(depthState(0x3, 0));
        draw.setScenePassWord(pass, 0);
        const uint32_t before = draw.getTagNum();
        drawOnce();
        ASSERT_EQ(draw.getTagNum(), before + 2) << pass;
        EXPECT_EQ(draw.getEntries()[before + 1].key >> 27, pass == 15 ? 15u : 17u);
        const auto* alpha = reinterpret_cast<const float*>(block(block(command(before + 1)[3])[3]));
        EXPECT_FLOAT_EQ(alpha[2], 0.0f);  // only pass-3 copies carry the depth offset
    }
}

TEST_F(DrawSecondaryTest, SceneTargetsOfPass11CopyToPass2AndPass3) {
    nDraw::Scene::Caps caps;
    caps.blend = 1 | 2 | 4 | 8;
    nDraw::Scene* scene =
        new nDraw::Scene(64, 32, 0, 0, 0x10000 | 0x6000 | 0x20 | 0x10, 0.0f, 0xFF404040, 1, 3, 0, &caps);
    draw.beginScene(scene, 1, "Scene");
    ASSERT_TRUE(draw.setScenePass(11, true));
    // This scene's pass 11 allows secondary outputs and copies to pass 2.
    ASSERT_NE(draw.getState().core[cDraw::kTargetWord] & (1u << 10), 0u);
    draw.setDepthStencilState(depthState(0x3, 0));
    // The mask covers bits 3 to 20: comparison from bit 3, reference from bit 11, device test at
    // 19, test on at 20. Bit 19 stays 0, so the shader does the test.
    draw.setDrawStateBits(0x1FFFF8u, 1u << 20 | 4u << 3 | 128u << 11);  // alpha test: greater than 128
    const uint32_t before = draw.getTagNum();
    drawOnce();
    // One draw and two copies. endDraw makes the pass-2 copy first, hence before + 1 for pass 2
    // and before + 2 for pass 3.
    ASSERT_EQ(draw.getTagNum(), before + 3);
    const cDraw::CommandEntry* entries = draw.getEntries();
    // Unlike the pass-3 key, this one keeps the low 27 bits in place and swaps only the pass.
    EXPECT_EQ(entries[before + 1].key, (2u << 27) | (entries[before].key & 0x7FFFFFFu));
    EXPECT_EQ(entries[before + 2].key >> 27, 3u);

    const uint32_t* pass2 = command(before + 1);
    const uint32_t* core2 = block(pass2[1]);
    EXPECT_EQ(core2[cDraw::kColourTargets], ref(scene->getTargetSurface(2, 0)));
    EXPECT_EQ(core2[cDraw::kDepthTarget], ref(scene->getDepthSurface(2)));
    const uint32_t* state2 = block(pass2[2]);
    EXPECT_EQ(state2[2], ref(blends[5]));  // slot 386
    // The copy carries bit 8 of the render-state word inverted against the context.
    EXPECT_EQ(state2[1] & (1u << 8), (draw.getState().core[cDraw::kRenderStateWord] & (1u << 8)) ^ (1u << 8));
    const uint32_t* binding2 = block(pass2[3]);
    // Alpha comparison 4 (greater) takes the default of entry 1036.
    EXPECT_EQ(binding2[4], 0x1000u + 1036);
    const auto* alpha2 = reinterpret_cast<const float*>(block(binding2[3]));
    EXPECT_FLOAT_EQ(alpha2[0], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(alpha2[1], 0.0f);
    EXPECT_FLOAT_EQ(alpha2[3], 1.1f / (1.0f - 128.0f / 255.0f));

    const uint32_t* core3 = block(command(before + 2)[1]);
    EXPECT_EQ(core3[cDraw::kColourTargets], ref(scene->getTargetSurface(3, 0)));
    EXPECT_EQ(core3[cDraw::kDepthTarget], ref(scene->getDepthSurface(3)));
    const auto* alpha3 = reinterpret_cast<const float*>(block(block(command(before + 2)[3])[3]));
    // Pass 3 uses another scale than pass 2: 1 / (1.001 - 0.502) is about 2.004, against 1.1 /
    // 0.498, about 2.209.
    EXPECT_FLOAT_EQ(alpha3[3], 1.0f / (1.001f - 128.0f / 255.0f));
    draw.endScene();
    scene->release();
}
