// Materials: the parameter table, the protocol a draw context runs, cloning and properties.
#include "engine/render/material.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/material_animation.h"
#include "engine/render/material_sss.h"
#include "engine/render/material_std.h"
#include "engine/render/material_test_support.h"
#include "engine/render/state_object.h"
#include "engine/render/texture.h"

using draw_test::ContextFixture;
using material_test::ParameterSet;
using nDraw::Material;

namespace {

// Entries are addressed by slot, the low 12 bits of an id: 0x105 for this block, 0x109, 0x002 and
// 0x207 for the next three. The slots have to differ within one material; the upper bits only name
// the object.
constexpr uint32_t kBlockA = 0x11111105;
constexpr uint32_t kBlockB = 0x22222109;
constexpr uint32_t kBlockC = 0x33333002;
constexpr uint32_t kTextureId = 0x44444207;

TEST(MaterialObject, ConstructionDefaults) {
    Material m(0x25fcfa79);
    EXPECT_EQ(m.getShaderId(), 0x25fcfa79u);
    // The word adds up as follows: bits 26-30 hold the scene pass (0xAE002800 >> 26 & 31 = 11),
    // bit 31 is the fog, and the remaining bit 11 is compare code 4 in a field that starts at bit
    // 9.
    EXPECT_EQ(m.getStateWord(), 0xAE002800u);  // pass 11, compare code 4, bits 13 and 25, fog
    EXPECT_EQ(m.getDefaultScenePass(), 11u);
    EXPECT_EQ(m.getLayoutWord(), 1u << 30);
    EXPECT_EQ(m.getBlendStateId(), 0x4d2c816fu);
    EXPECT_FLOAT_EQ(m.getAnimationSpeed(), 1.0f);
    const float factor[4] = {0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(m.getBlendFactor(), factor, sizeof factor), 0);
    // Track -1 marks an animation slot that plays nothing; 0 would be a real track.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.getAnimationSlot(i).track, -1);
    const JxVector4 white = m.getBaseColor();  // no common block
    EXPECT_EQ(white.x + white.y + white.z + white.w, 4.0f);
    EXPECT_STREQ(Material::DTI.getName(), "nDraw::Material");
    nDraw::MaterialNull null;
    EXPECT_EQ(null.getShaderId(), 0x4af70a6cu);
    EXPECT_STREQ(null.getDTI()->getName(), "nDraw::MaterialNull");
}

// Runs of 1, 2 (scan) and 3 or more entries (binary search) find every entry and no other.
TEST(MaterialParameters, LookupsFindEveryEntryBySlotInEachRunSize) {
    for (uint32_t n : {1u, 2u, 3u, 7u}) {
        ParameterSet set;
        // Slots in falling order, so the sorted run differs from the entry order.
        for (uint32_t i = 0; i < n; ++i) set.block(0xABC00000u | (0x900 - i * 0x40), {float(i)});
        // Three entries, for example, get slots 0x900, 0x8C0 and 0x880, and each block holds its
        // own entry number. A lookup that returns a sorted position without mapping it back to the
        // entry would read the wrong number.
        Material m;
        set.applyTo(m);
        EXPECT_EQ(m.getEntryCount(), n);
        for (uint32_t i = 0; i < n; ++i) {
            // The upper bits differ on purpose from those the blocks were made with (0x123 against
            // 0xABC): a lookup compares the slot alone.
            const float* data = m.findParameterBlock(0x12300000u | (0x900 - i * 0x40));
            ASSERT_NE(data, nullptr) << n << " " << i;
            EXPECT_EQ(data[0], float(i));
        }
        // Slot 0x901 lies just past the highest one, so a search that ends on its nearest
        // neighbour must still compare the slot before it returns an entry.
        EXPECT_EQ(m.findParameterBlock(0x901), nullptr);
        EXPECT_EQ(m.getShaderObjectId(0x900), 0u);  // a block is no shader object
    }
}

TEST(MaterialParameters, SettersWriteTheAddressedElementsOnly) {
    ParameterSet set;
    set.block(kBlockA, std::vector<float>(16, 0.0f));
    Material m;
    set.applyTo(m);
    float* data = m.findParameterBlock(kBlockA);
    ASSERT_NE(data, nullptr);
    // The address word carries the first element from bit 12 up, so 5 << 12 writes data[5].
    m.setParameterFloat(kBlockA, 5u << 12, 2.5f);
    EXPECT_EQ(data[5], 2.5f);
    // The integer is stored as its bit pattern and not converted to a float, hence the bit_cast
    // when reading it back.
    m.setParameterInt(kBlockA, 6u << 12, -7);
    EXPECT_EQ(std::bit_cast<int32_t>(data[6]), -7);
    const float v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Bit 10 starts a field holding the component count less one: 1 there means two components,
    // written to elements 8 and 9. The third value of v must not reach element 10.
    m.setParameterVector(kBlockA, 8u << 12 | 1u << 10, v);  // two components
    EXPECT_EQ(data[8], 1.0f);
    EXPECT_EQ(data[9], 2.0f);
    EXPECT_EQ(data[10], 0.0f);
    // Bit 8 starts a field holding the vector count less one. Two vectors of four fill elements 0
    // to 7 with 1 to 8, which also replaces the 2.5 and the -7 written above.
    m.setParameterVectors(kBlockA, 0u << 12 | 1u << 8, v);  // two vectors
    EXPECT_EQ(data[7], 8.0f);
    // Elements 12 to 19 would be needed and the block ends at 15. The write is refused as a whole,
    // so even element 12, which lies inside, keeps its 0.
    m.setParameterVectors(kBlockA, 12u << 12 | 1u << 8, v);  // would pass the end: nothing
    EXPECT_EQ(data[12], 0.0f);
    // An unknown id is ignored quietly. Element 0 still holds the 1 from the two-vector write, so
    // nothing fell through to the block that does exist.
    m.setParameterFloat(kBlockB, 0, 9.0f);  // no such entry
    EXPECT_EQ(data[0], 1.0f);
}

// An entry's kind is checked as well as its slot: a float needs a block, a texture needs a texture
// entry and a sampler needs a sampler entry. Here the float setter does nothing on a mismatch,
// while the texture and sampler setters report false.
TEST(MaterialParameters, AFloatOnAnIdOfAnotherKindChangesNothing) {
    nDraw::Texture* texture = nDraw::Texture::init2D(4, 4, 1, 1, 39, 0, 0, nullptr, nullptr);
    ParameterSet set;
    set.block(kBlockA, {1, 2, 3, 4});
    set.texture(kTextureId, texture);
    Material m;
    set.applyTo(m);
    m.setParameterFloat(kTextureId, 0, 5.0f);
    EXPECT_EQ(m.findParameterBlock(kBlockA)[0], 1.0f);
    EXPECT_FALSE(m.setTexture(kBlockA, texture));
    EXPECT_FALSE(m.setSampler(kTextureId, nullptr));
    // This gives up the reference from init2D; the material holds one of its own, as the counts in
    // the next case show.
    texture->release();
}

TEST(MaterialParameters, ATextureReplacedInAFrameInFlightLivesOneMoreFrame) {
    nDraw::Texture* first = nDraw::Texture::init2D(4, 4, 1, 1, 39, 0, 0, nullptr, nullptr);
    nDraw::Texture* second = nDraw::Texture::init2D(8, 8, 1, 1, 39, 0, 0, nullptr, nullptr);
    ParameterSet set;
    set.texture(Material::kMainTextureId, first);
    Material m;
    set.applyTo(m);
    // One reference belongs to the creator and one to the material; the parameter set itself adds
    // none.
    EXPECT_EQ(first->getRefCount(), 2);
    EXPECT_EQ(m.getMainTexture(), first);
    // The mark has to come before the replacement, because it is what ties the old texture to a
    // frame that may still be drawn.
    m.markUsed();  // drawn in the frame being recorded
    m.setMainTexture(second);
    EXPECT_EQ(first->getRefCount(), 1);
    // The material's reference is gone at once, but the texture's frame mark now lies one past the
    // clock. That mark, and not the count, keeps it alive for the recorded draws.
    EXPECT_EQ(first->getRefFrame(), int32_t(nDraw::getFrameClock() + 1));
    EXPECT_EQ(second->getRefCount(), 2);
    EXPECT_EQ(m.getMainTexture(), second);
    // Clearing the table gives back the material's texture reference, leaving the creator's alone.
    m.clearParameters();
    EXPECT_EQ(second->getRefCount(), 1);
    first->release();
    second->release();
}

TEST(MaterialParameters, BlocksOutsideTheDataAreLeftOut) {
    Material::Entry bad{};
    bad.word = Material::Entry::make(Material::kEntryBlock, 5);
    bad.offset = 16;
    // The entry would end at byte 16 + 9 * 4 = 52. Eight words would end at exactly 48 and fit.
    bad.words = 9;  // one word past the 48 bytes of data
    const float data[12] = {};
    Material m;
    m.setParameters(&bad, 1, data, sizeof data);
    // The entry is dropped while the table is built, so neither the count nor a lookup shows it
    // and no later setter can write past the data.
    EXPECT_EQ(m.getEntryCount(), 0u);
    EXPECT_EQ(m.findParameterBlock(5), nullptr);
}

// --- protocol ------------------------------------------------------------------------------------

TEST(MaterialProtocol, ABaseColourWithoutAlphaGivesNoPassInAnyPassKind) {
    ParameterSet set;
    set.common({1, 1, 1, 0});
    Material m;
    set.applyTo(m);
    // The kinds cover both branches of the material: 0x1 and 0x800 draw with its own blend state,
    // 0x8 and 0x20 with a fixed one. Zero alpha has to end the call in either.
    for (uint32_t kind : {0x1u, 0x8u, 0x20u, 0x800u}) {
        ContextFixture f;
        f.draw.setPassKind(kind);
        EXPECT_EQ(m.beginMaterial(f.draw, 11), 0u) << kind;
    }
}

TEST(MaterialProtocol, APassBeyond23SelectsTheDefaultScenePass) {
    Material m;
    ContextFixture f;
    // Scene pass 3 is set first so that the 11 below must come from the material's state word and
    // cannot be left over in the context.
    f.draw.setScenePassWord(3, 0);
    EXPECT_EQ(m.beginMaterial(f.draw, 31), 1u);
    EXPECT_EQ(f.draw.getScenePass(), 11u);
    EXPECT_EQ(m.beginMaterial(f.draw, 12), 1u);
    EXPECT_EQ(f.draw.getScenePass(), 12u);
}

TEST(MaterialProtocol, TheColourStateSetsShaderStatesAndParameters) {
    ParameterSet set;
    set.common({0.5f, 0.25f, 1, 1});
    Material m(0x25fcfa79);
    set.applyTo(m);
    // The added bits are the stencil reference 0x42 in the low byte and the alpha reference 0x80
    // in the field from bit 14. The default word has both fields clear, so a plain OR sets them.
    m.setStateWord(m.getStateWord() | 0x42 | Material::kStateAlphaTest | 0x80u << 14);
    m.setBlend(0x4d2c816f, JxVector4{2.0f, 0.5f, 0, 1});
    ContextFixture f;
    cDraw& d = f.draw;
    // Going through the context and not straight to the material makes it the current material, so
    // endMaterial has to follow.
    EXPECT_EQ(d.beginMaterial(&m), 1u);
    const uint32_t* core = d.getState().core;
    EXPECT_EQ(core[cDraw::kTechniqueId], 0x25fcfa79u);
    EXPECT_EQ(core[cDraw::kRenderStateWord] & 0xFF, 0x42u);        // stencil reference
    // Each component is clamped to 0..1, scaled by 255 and truncated, with red in the lowest byte:
    // 2.0 gives 0xFF, 0.5 gives 127.5 and so 0x7F, blue 0 gives 0x00 and alpha 1 gives 0xFF.
    EXPECT_EQ(core[cDraw::kBlendFactor], 0xFF00'7FFFu);            // packed: red 255, green 127
    EXPECT_NE(core[cDraw::kDrawStateWord] & 1u << 20, 0u);         // alpha test
    // The fields move between the two words: the compare code goes from bit 9 of the material's
    // word to bit 3 here, and the alpha reference from bit 14 to bit 11.
    EXPECT_EQ((core[cDraw::kDrawStateWord] >> 3) & 0xF, 4u);       // compare code
    EXPECT_EQ((core[cDraw::kDrawStateWord] >> 11) & 0xFF, 0x80u);  // alpha reference
    // A slot is found by the low 12 bits of the id and keeps the full id as its value, so the
    // reader can tell which object fills it.
    const cDraw::ObjectSlot slot = d.getObjectSlot(Material::kCommonBlockId & 0xFFF);
    EXPECT_EQ(slot.value, Material::kCommonBlockId);
    const auto* copy = static_cast<const float*>(d.fromRef(slot.object));
    ASSERT_NE(copy, nullptr);  // the frame's own copy of the block
    EXPECT_EQ(copy[0], 0.5f);
    EXPECT_EQ(copy[1], 0.25f);
    // Drawing marks the material as used past the current frame, the same mark the texture
    // replacement case sets by hand with markUsed.
    EXPECT_GE(m.getRefFrame(), int32_t(nDraw::getFrameClock() + 1));
    d.endMaterial();
}

TEST(MaterialProtocol, MaskPassesPickTheirTechniqueByPassAndVariant) {
    Material m;
    // The technique is a pair chosen by scene pass, plus one for kind 0x100: pass 11 gives 0 or 1,
    // pass 12 gives 2 or 3, passes 16 and 20 give 4 or 5. The last pair also needs the light
    // object, without which there is no pass. Scene pass 3 has no mask at all.
    struct Case {
        uint32_t kind, pass;
        bool light;
        uint32_t passes, technique;
    } cases[] = {{0x4, 11, false, 1, 0}, {0x100, 11, false, 1, 1}, {0x4, 12, false, 1, 2},
                 {0x4, 16, false, 0, 0}, {0x4, 16, true, 1, 4},    {0x100, 20, true, 1, 5},
                 {0x4, 3, false, 0, 0}};
    for (const Case& c : cases) {
        // Every slot present: the translucent switch holds its own object, so pass 16 stays.
        draw_test::WideContextFixture f;
        f.draw.setPassKind(c.kind);
        // The light is recognised by the value in the slot; 0x10 merely stands in for an object
        // reference and is not read through here.
        if (c.light) f.draw.setObjectSlot(Material::kSlotMaskLight, 0x10, Material::kMaskLightId);
        EXPECT_EQ(m.beginMaterial(f.draw, c.pass), c.passes) << c.kind << " " << c.pass;
        // A material that returns no passes has set no technique, so there is nothing to compare.
        if (!c.passes) continue;
        EXPECT_EQ(f.draw.getState().core[cDraw::kTechniqueId], Material::kMaskShaderId);
        EXPECT_EQ(f.draw.getState().core[cDraw::kTechniquePassWord] >> 16, c.technique) << c.pass;
        EXPECT_EQ(f.draw.getScenePass(), 6u);  // mask passes draw into scene pass 6
    }
}

// A channel is lit when its value is not zero and its range, both ends included, holds the stencil
// reference divided by 255. If no channel is lit, the material gives no pass.
TEST(MaterialProtocol, TheStencilMaskPassLightsTheChannelsWhoseRangeHoldsTheReference) {
    Material m;
    m.setStencilRef(128);  // 0.502
    ContextFixture f;
    cDraw& d = f.draw;
    d.setPassKind(0x1000);
    EXPECT_EQ(m.beginMaterial(d, 11), 0u);  // no mask settings
    // The settings are five vectors: the channel values are in the second, and the third and
    // fourth hold a low and high bound for each channel in turn. The first and last stay zero
    // here.
    float settings[20] = {};
    const float values[4] = {0.7f, 0.5f, 0.0f, 0.9f};
    const float ranges[8] = {0.0f, 0.4f, 0.5f, 0.6f, 0.0f, 1.0f, 0.502f, 1.0f};
    std::memcpy(settings + 4, values, sizeof values);
    std::memcpy(settings + 8, ranges, sizeof ranges);
    // The block must lie in the context's command memory, because the slot stores a reference made
    // by toRef and not a pointer.
    auto* block = static_cast<float*>(d.allocCommand(sizeof settings));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, settings, sizeof settings);
    d.setObjectSlot(Material::kSlotMaskSettings, d.toRef(block), Material::kSlotMaskSettings);
    ASSERT_EQ(m.beginMaterial(d, 11), 1u);
    const auto* written =
        static_cast<const float*>(d.fromRef(d.getObjectSlot(Material::kSlotStencilMask).object));
    ASSERT_NE(written, nullptr);
    // The first vector holds the flags, the second the values passed on unchanged. With 128 / 255
    // = 0.50196, channel 0 ends at 0.4, channel 1 spans 0.5 to 0.6 and is lit, channel 2 is in
    // range but has value 0, and channel 3 starts just above at 0.502.
    const float expected[8] = {0, 1, 0, 0, 0.7f, 0.5f, 0.0f, 0.9f};  // 128 / 255 is below 0.502
    for (int i = 0; i < 8; ++i) EXPECT_EQ(written[i], expected[i]) << i;
    // 255 becomes exactly 1.0, the upper end of channel 3's range, so the upper bound has to count
    // as inside.
    m.setStencilRef(255);
    EXPECT_EQ(m.beginMaterial(d, 11), 1u);  // channel 3 only
    m.setStencilRef(0);
    EXPECT_EQ(m.beginMaterial(d, 11), 1u);  // channel 0, whose range starts at 0
    // With reference 0 the ranges of channels 0 and 2 match. Channel 2 already has value 0, so
    // clearing channel 0 leaves nothing lit. The settings are read afresh through the slot on each
    // call, which is why changing the block is enough.
    block[4] = 0.0f;
    EXPECT_EQ(m.beginMaterial(d, 11), 0u);
    EXPECT_EQ(m.beginMaterial(d, 13), 0u);
}

TEST(MaterialProtocol, AnimatedBlocksAreSnapshotIntoTheFrame) {
    ParameterSet set;
    set.block(kBlockA, {1, 2, 3, 4});
    Material m;
    set.applyTo(m);
    using material_test::AnimationBlock;
    const std::vector<uint32_t> words = AnimationBlock().build(
        {AnimationBlock::Track{10, nDraw::Animation::kTrackAutoPlay, "a", {kBlockA}, {}}});
    auto* animation = new nDraw::Animation(words.data(), uint32_t(words.size() * 4));
    m.setAnimation(animation);
    ContextFixture f;
    ASSERT_EQ(f.draw.beginMaterial(&m), 1u);
    const cDraw::ObjectSlot first = f.draw.getObjectSlot(kBlockA & 0xFFF);
    // beginMaterial has already bound a copy of the block; this call makes another from the
    // current values and points the slot at it, for the blocks that the animation's tracks drive.
    m.snapshotAnimatedBlocks(f.draw);
    const cDraw::ObjectSlot second = f.draw.getObjectSlot(kBlockA & 0xFFF);
    EXPECT_NE(second.object, first.object);   // a copy of its own
    // Writing to the material's live block imitates an animation step after recording. The bound
    // copy must keep 1, or draws already recorded would change with it.
    m.findParameterBlock(kBlockA)[0] = 9.0f;  // the next update's value
    const auto* copy = static_cast<const float*>(f.draw.fromRef(second.object));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], 1.0f);
    f.draw.endMaterial();
    // The material lets go of the animation before the creator's reference is released.
    m.setAnimation(nullptr);
    animation->release();
}

// Blocks whose size is not a whole number of vectors are copied whole, each into a space of
// its own rounded up to 16 bytes.
TEST(MaterialProtocol, AnimatedBlocksOfAnyLengthAreCopiedWhole) {
    ParameterSet set;
    // Six floats are 24 bytes, which take a space of 32. Counting whole vectors only would copy 16
    // bytes and lose the last two values.
    set.block(kBlockA, {1, 2, 3, 4, 5, 6});
    set.block(kBlockB, {7, 8, 9, 10, 11, 12});
    Material m;
    set.applyTo(m);
    using material_test::AnimationBlock;
    const std::vector<uint32_t> words = AnimationBlock().build(
        {AnimationBlock::Track{10, nDraw::Animation::kTrackAutoPlay, "a", {kBlockA, kBlockB}, {}}});
    auto* animation = new nDraw::Animation(words.data(), uint32_t(words.size() * 4));
    m.setAnimation(animation);
    ContextFixture f;
    ASSERT_EQ(f.draw.beginMaterial(&m), 1u);
    m.snapshotAnimatedBlocks(f.draw);
    const auto* a =
        static_cast<const float*>(f.draw.fromRef(f.draw.getObjectSlot(kBlockA & 0xFFF).object));
    const auto* b =
        static_cast<const float*>(f.draw.fromRef(f.draw.getObjectSlot(kBlockB & 0xFFF).object));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both copies are read after both were made, so a second copy placed over the end of the first
    // would show as a wrong value in a.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(a[i], float(1 + i)) << i;
        EXPECT_EQ(b[i], float(7 + i)) << i;
    }
    f.draw.endMaterial();
    m.setAnimation(nullptr);
    animation->release();
}

// A material of two passes whose second pass uses another technique.
class TwoPassMaterial : public Material {
public:
    // This is what beginPass returns: false tells the context to leave the extra pass out.
    bool replay = true;
    uint32_t begun = 0, ended = 0;
    // One pass is added to the base material's count, but 0 stays 0: a material with nothing to
    // draw must not gain a pass.
    uint32_t beginMaterial(cDraw& draw, uint32_t pass) override {
        const uint32_t n = Material::beginMaterial(draw, pass);
        return n ? n + 1 : 0;
    }
    // The context calls this from endMaterial, once for each pass after the first; the first pass
    // is set up by beginMaterial alone. The state set here is what the replayed draws are recorded
    // with, and `pass` counts from 0 for the first extra pass.
    bool beginPass(cDraw& draw, uint32_t pass) override {
        ++begun;
        draw.setScenePassWord(4, 0);
        draw.setTechnique(0x777, pass);
        return replay;
    }
    void endPass(cDraw&, uint32_t) override { ++ended; }
};

// Returns how many draws were given vertex memory. While the current material has no passes
// allocVertices yields null, so the result is then 0. beginDraw and endDraw stay paired in either
// case.
uint32_t drawTriangles(cDraw& d, uint32_t count) {
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < count; ++i) {
        d.beginDraw();
        if (d.allocVertices(3, 16)) ++drawn;
        d.endDraw();
    }
    return drawn;
}

TEST(MaterialProtocol, SeveralPassesReplayTheDrawCallsWithTheStateOfEachPass) {
    TwoPassMaterial m;
    ContextFixture f;
    cDraw& d = f.draw;
    d.setPrimitiveType(3);
    ASSERT_EQ(d.beginMaterial(&m), 2u);
    EXPECT_EQ(drawTriangles(d, 3), 3u);
    d.endMaterial();
    // Two passes, yet one beginPass and one endPass: the pair belongs to the replay, not to the
    // first pass.
    EXPECT_EQ(m.begun, 1u);
    EXPECT_EQ(m.ended, 1u);
    // The three draws come first and their replays follow in the same order, so draw i and its
    // replay are entries i and 3 + i.
    ASSERT_EQ(d.getTagNum(), 6u);
    for (uint32_t i = 0; i < 3; ++i) {
        const auto* first =
            static_cast<const cDraw::DrawCommand*>(d.fromRef(d.getEntries()[i].command));
        const auto* again =
            static_cast<const cDraw::DrawCommand*>(d.fromRef(d.getEntries()[3 + i].command));
        // The top five bits of the sort key are the scene pass.
        EXPECT_EQ(d.getEntries()[i].key >> 27, 11u);
        EXPECT_EQ(d.getEntries()[3 + i].key >> 27, 4u);  // the second pass's scene pass
        EXPECT_EQ(again->stream, first->stream);         // the same vertices
        EXPECT_EQ(again->first, first->first);
        // The vertices are shared, but the binding records the technique and slots, so each pass
        // needs its own.
        EXPECT_NE(again->binding, first->binding);  // with the pass's technique
    }
    EXPECT_EQ(d.getMaterial(), nullptr);
}

// Each replayed draw binds the slots its first-pass draw was recorded with.
TEST(MaterialProtocol, ReplayedDrawsKeepTheSlotsOfTheirOwnDraw) {
    TwoPassMaterial m;
    ContextFixture f;
    cDraw& d = f.draw;
    d.setPrimitiveType(3);
    ASSERT_EQ(d.beginMaterial(&m), 2u);
    for (uint32_t i = 0; i < 3; ++i) {
        d.setObjectSlot(5, 0x100 + i, 5);  // a per-draw object in a slot the program reads
        drawTriangles(d, 1);
    }
    // This is set after the last draw, so no recorded draw carries it. The replay has to put slots
    // back for each draw and must still leave this value in place at the end.
    d.setObjectSlot(7, 0x200, 7);
    d.endMaterial();
    ASSERT_EQ(d.getTagNum(), 6u);
    for (uint32_t i = 0; i < 3; ++i) {
        const auto* first =
            static_cast<const cDraw::DrawCommand*>(d.fromRef(d.getEntries()[i].command));
        const auto* again =
            static_cast<const cDraw::DrawCommand*>(d.fromRef(d.getEntries()[3 + i].command));
        const auto* firstBinding = static_cast<const uint32_t*>(d.fromRef(first->binding));
        const auto* againBinding = static_cast<const uint32_t*>(d.fromRef(again->binding));
        ASSERT_TRUE(firstBinding && againBinding);
        EXPECT_EQ(firstBinding[3], 0x100 + i);
        // Word 3 of a binding holds the object for slot 5. If the replay used the slots as they
        // stand at endMaterial, all three would read 0x102.
        EXPECT_EQ(againBinding[3], 0x100 + i) << i;  // slot 5, the program's first slot
        EXPECT_EQ(againBinding[1] >> 16, 0u);        // the second pass's technique pass
        EXPECT_EQ(again->first, first->first);
    }
    EXPECT_EQ(d.getObjectSlot(5).object, 0x102u);  // the last draw's value after the replay
    EXPECT_EQ(d.getObjectSlot(7).object, 0x200u);
}

// The factor goes into a fresh copy of the block instead of the bound one, so draws recorded with
// the old reference keep the factor they were drawn with. An unchanged factor costs no new block.
TEST(DrawAlpha, TheAlphaFactorWritesANewAlphaBlockOnlyWhenItChanges) {
    ContextFixture f;
    cDraw& d = f.draw;
    float* block = d.newConstantBlock(cDraw::kSlotAlpha, 8);
    ASSERT_NE(block, nullptr);
    block[0] = 0.25f;
    const uint32_t before = d.getObjectSlot(cDraw::kSlotAlpha).object;
    d.setAlphaFactor(1.0f);  // the factor at reset
    EXPECT_EQ(d.getObjectSlot(cDraw::kSlotAlpha).object, before);
    d.setAlphaFactor(0.5f);
    const uint32_t after = d.getObjectSlot(cDraw::kSlotAlpha).object;
    ASSERT_NE(after, before);
    const auto* written = static_cast<const float*>(d.fromRef(after));
    EXPECT_EQ(written[0], 0.25f);  // copied from the current block
    // The factor is element 4, the start of the second vector; the other contents come from the
    // previous block.
    EXPECT_EQ(written[4], 0.5f);
    d.setAlphaFactor(0.5f);
    EXPECT_EQ(d.getObjectSlot(cDraw::kSlotAlpha).object, after);
}

TEST(MaterialProtocol, APassThatDeclinesIsNotReplayedAndNoPassesDropTheDraws) {
    TwoPassMaterial m;
    m.replay = false;
    ContextFixture f;
    cDraw& d = f.draw;
    // The count is still 2 here: whether the extra pass is replayed is decided later, when
    // endMaterial calls beginPass.
    ASSERT_EQ(d.beginMaterial(&m), 2u);
    drawTriangles(d, 2);
    d.endMaterial();
    EXPECT_EQ(d.getTagNum(), 2u);
    EXPECT_EQ(m.ended, 0u);  // only a pass that was replayed is ended

    ParameterSet set;
    set.common({1, 1, 1, 0});
    Material hidden;
    set.applyTo(hidden);
    EXPECT_EQ(d.beginMaterial(&hidden), 0u);
    EXPECT_EQ(drawTriangles(d, 2), 0u);
    // endMaterial is needed even after a count of 0, since it ends the state in which draws are
    // dropped, as the last line shows.
    d.endMaterial();
    EXPECT_EQ(d.getTagNum(), 2u);
    EXPECT_EQ(drawTriangles(d, 1), 1u);  // drawing again after the material
}

// --- clone and properties -----------------------------------------------------------------------

TEST(MaterialClone, CopiesStatesParametersAndAnimationButNotTheBlendFactor) {
    // A derived class is used so that the copy has to keep the class and shader of the original
    // and not fall back to the base.
    nDraw::MaterialNull m;
    ParameterSet set;
    set.common({0.1f, 0.2f, 0.3f, 0.4f});
    set.block(kBlockA, {7, 8, 9, 10});
    set.block(kBlockB, {11});
    set.block(kBlockC, {12});
    set.applyTo(m);
    m.setStencilRef(9);
    m.setID(0x5A);
    m.setAnimationSpeed(2.0f);
    m.setBlend(0x1234, JxVector4{1, 1, 1, 1});
    m.setStateWord(m.getStateWord() | Material::kStateAltBlend);
    nDraw::Animation* animation = material_test::autoPlayAnimation(6);
    m.setAnimation(animation);
    // Slot 0 is moved to track 5, so a copied slot would differ from one that the clone fills
    // itself, which starts at track 0.
    m.setAnimationSlot(0, 5);

    Material* copy = m.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDTI(), &nDraw::MaterialNull::DTI);
    EXPECT_EQ(copy->getShaderId(), nDraw::MaterialNull::kShaderId);
    EXPECT_EQ(copy->getStencilRef(), 9u);
    EXPECT_EQ(copy->getID(), 0x5Au);
    EXPECT_EQ(copy->getAnimationSpeed(), 2.0f);
    EXPECT_EQ(copy->getBlendStateId(), 0x1234u);
    // The clone takes over single parts of the state, such as the stencil reference, and not the
    // whole state word, so the alternative blend bit set above is lost.
    EXPECT_EQ(copy->getStateWord() & Material::kStateAltBlend, 0u);  // the constructor's value
    EXPECT_EQ(copy->getBlendFactor()[0], 0.0f);
    EXPECT_EQ(copy->getBaseColor().w, 0.4f);
    // Parameter data is duplicated, so writing to one material leaves the other alone. The
    // animation below is shared: both hold the same object.
    EXPECT_NE(copy->findParameterBlock(kBlockA), m.findParameterBlock(kBlockA));  // own data
    EXPECT_EQ(copy->findParameterBlock(kBlockA)[3], 10.0f);
    EXPECT_EQ(copy->findParameterBlock(kBlockC)[0], 12.0f);
    EXPECT_EQ(copy->getAnimation(), animation);
    EXPECT_EQ(copy->getAnimationSlot(0).track, 0);  // re-assigned from the auto-play tracks
    copy->release();
    m.setAnimation(nullptr);
    animation->release();
}

TEST(MaterialProperties, RegisterTheCommonGroupAndAccessors) {
    Material m;
    ParameterSet set;
    set.common({1, 1, 1, 1});
    // The common block is applied first to give the colour and UV properties storage; without one
    // getBaseColor can only report white.
    set.applyTo(m);
    JxPropertyList list;
    m.registerProperties(&list);
    JxProperty* colour = list.findPropertyByName("BaseColor");
    ASSERT_NE(colour, nullptr);
    // The value goes through the property's accessor to the material's own block, which is why
    // getBaseColor sees it at once.
    colour->setVector4(JxVector4{0.5f, 0.5f, 0.5f, 0.75f});
    EXPECT_EQ(m.getBaseColor().w, 0.75f);
    JxProperty* offset = list.findPropertyByName("UVOffset");
    ASSERT_NE(offset, nullptr);
    const JxVector2 uv{0.25f, 0.5f};
    offset->setBytes8(&uv);
    // The two halves of the offset are not neighbours: they are the last elements of the third and
    // fourth vectors, 11 and 15. A plain 8-byte copy into the block would overwrite element 12.
    EXPECT_EQ(m.findParameterBlock(Material::kCommonBlockId)[11], 0.25f);
    EXPECT_EQ(m.findParameterBlock(Material::kCommonBlockId)[15], 0.5f);
    JxProperty* stencil = list.findPropertyByName("StencilRef");
    ASSERT_NE(stencil, nullptr);
    stencil->setU8(17);
    EXPECT_EQ(m.getStencilRef(), 17u);
    for (const char* name : {"Common", "UVScale", "ID", "mAnimationSpeed", "RefCount"})
        EXPECT_NE(list.findPropertyByName(name), nullptr) << name;
}

// --- subsurface weights -------------------------------------------------------------------------

TEST(MaterialSSSWeights, EachChannelSumsToOneAndRowsPastTheCountFoldIntoTheLast) {
    // There are six rows of four floats, of which the first three are the colour channels; the
    // fourth is neither filled nor checked.
    float rows[24] = {};
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t c = 0; c < 3; ++c) rows[r * 4 + c] = float(r + 1) * float(c + 1);
    // Counts run from 1, where everything folds into one row of weight 1, to 6, where nothing is
    // folded.
    for (uint32_t count = 1; count <= 6; ++count) {
        float out[24];
        nDraw::MaterialSSS::normaliseWeights(rows, count, out);
        for (uint32_t c = 0; c < 3; ++c) {
            float sum = 0;
            for (uint32_t r = 0; r < 6; ++r) sum += out[r * 4 + c];
            EXPECT_NEAR(sum, 1.0f, 1e-6f) << count << " " << c;
            for (uint32_t r = count; r < 6; ++r) EXPECT_EQ(out[r * 4 + c], 0.0f);
        }
    }
    float out[24];
    // Channel 0 holds 1 to 6, which sum to 21. With two rows kept, the first gets 1 / 21 and the
    // second (2 + 3 + 4 + 5 + 6) / 21 = 20 / 21.
    nDraw::MaterialSSS::normaliseWeights(rows, 2, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f / 21.0f);   // row 1 alone
    EXPECT_FLOAT_EQ(out[4], 20.0f / 21.0f);  // rows 2-6 summed
}

// --- the context's translucency, alternative blend and ambient mask ---------------------------

using draw_test::WideContextFixture;

// The translucent switch slot (1453) and the object it holds by itself (0x62f3b5ad).
constexpr uint32_t kSwitchSlot = 1453;
constexpr uint32_t kDissolving = 1455;  // another entry's object in the switch slot

TEST(MaterialTranslucency, ColourPassesBelowFullAlphaMoveToTheTranslucentPass) {
    // Two rules act in order. Pass 11 or 12 below full alpha becomes 16; then 16 becomes 12 if the
    // switch slot holds another object. So 11 at alpha 0.5 ends in 16 or 12, while at alpha 1 or
    // above it stays 11. Passes 3, 14, 20 and 21 are left as they are. An alpha factor of 0 still
    // draws, unlike a base colour with alpha 0.
    struct Case {
        uint32_t pass;
        float alpha;
        bool own;  // the switch slot holds its own object
        uint32_t drawn;
    } cases[] = {
        {11, 1.0f, true, 11},  {11, 0.5f, true, 16},  {11, 0.999f, true, 16}, {11, 0.5f, false, 12},
        {11, 1.0f, false, 11}, {11, 1.5f, true, 11},  {12, 0.5f, true, 16},   {12, 0.5f, false, 12},
        {12, 1.0f, false, 12}, {12, 0.0f, true, 16},  {16, 1.0f, true, 16},   {16, 1.0f, false, 12},
        {16, 0.5f, false, 12}, {16, 0.5f, true, 16},  {14, 0.5f, true, 14},   {14, 0.5f, false, 14},
        {20, 0.5f, false, 20}, {21, 0.25f, true, 21}, {3, 0.5f, true, 3},
    };
    Material m;
    for (const Case& c : cases) {
        WideContextFixture f;
        cDraw& d = f.draw;
        d.setAlphaFactor(c.alpha);
        // Putting another entry's default into the slot changes its value, and that alone turns
        // the switch off.
        if (!c.own) d.setSlotDefault(kSwitchSlot, kDissolving);
        EXPECT_EQ(m.beginMaterial(d, c.pass), 1u);
        EXPECT_EQ(d.getScenePass(), c.drawn) << c.pass << " alpha " << c.alpha << " own " << c.own;
    }
}

TEST(MaterialTranslucency, TheSwitchIsKnownByItsFullIdOrItsIndexAlone) {
    struct Case {
        uint32_t value;
        uint32_t drawn;
    } cases[] = {
        {0x62f3b5ad, 16},  // the object's full id
        {0x5ad, 16},       // the slot's own default carries the bare index
        {0x12345ad, 12},   // the same index under another name is some other object
        {0x62f3b5ae, 12}, {0, 12},
    };
    Material m;
    for (const Case& c : cases) {
        WideContextFixture f;
        // The object reference 0x10 is the same in every case, so the value alone decides.
        f.draw.setObjectSlot(kSwitchSlot, 0x10, c.value);
        // Below full alpha pass 11 asks for 16, so the scene pass tells the outcome: 16 if the
        // switch was recognised, 12 if not.
        f.draw.setAlphaFactor(0.5f);
        EXPECT_EQ(m.beginMaterial(f.draw, 11), 1u);
        EXPECT_EQ(f.draw.getScenePass(), c.drawn) << std::hex << c.value;
    }
}

TEST(MaterialTranslucency, MaskPassesTakeTheSwitchedPassForTheirTechnique) {
    // The switch is applied before the mask technique is chosen, so the technique follows the pass
    // a colour draw would have ended in, not the one asked for.
    struct Case {
        uint32_t kind, pass;
        float alpha;
        bool own;
        uint32_t technique;
    } cases[] = {
        {0x4, 11, 0.5f, true, 4},     // as pass 16
        {0x100, 11, 0.5f, true, 5},   // as pass 16, the variant
        {0x4, 11, 0.5f, false, 2},    // as pass 12
        {0x100, 12, 0.5f, false, 3},  // as pass 12, the variant
        {0x4, 16, 1.0f, false, 2},    // as pass 12
        {0x4, 16, 1.0f, true, 4},    {0x4, 11, 1.0f, false, 0},
    };
    Material m;
    for (const Case& c : cases) {
        WideContextFixture f;
        cDraw& d = f.draw;
        d.setPassKind(c.kind);
        // The light object is always present here, or the cases that end in pass 16 would give no
        // pass and no technique to check.
        d.setObjectSlot(Material::kSlotMaskLight, 0x10, Material::kMaskLightId);
        d.setAlphaFactor(c.alpha);
        if (!c.own) d.setSlotDefault(kSwitchSlot, kDissolving);
        EXPECT_EQ(m.beginMaterial(d, c.pass), 1u) << c.kind << " " << c.pass;
        EXPECT_EQ(d.getState().core[cDraw::kTechniqueId], Material::kMaskShaderId);
        EXPECT_EQ(d.getState().core[cDraw::kTechniquePassWord] >> 16, c.technique)
            << c.kind << " " << c.pass << " alpha " << c.alpha << " own " << c.own;
        EXPECT_EQ(d.getScenePass(), 6u);  // the mask passes still draw into scene pass 6
    }
    // Below full alpha pass 11 is a pass-16 mask: without the light object it draws nothing.
    WideContextFixture f;
    f.draw.setPassKind(0x4);
    f.draw.setAlphaFactor(0.5f);
    // At full alpha the same call draws with technique 0 and needs no light, so a fading object
    // can lose its mask when the light object is absent.
    EXPECT_EQ(m.beginMaterial(f.draw, 11), 0u);
}

TEST(MaterialTranslucency, TheAlphaFactorIsWhatTheScalarSetterLastGave) {
    WideContextFixture f;
    EXPECT_EQ(f.draw.getAlphaFactor(), 1.0f);  // after the reset
    f.draw.setAlphaFactor(0.25f);
    EXPECT_EQ(f.draw.getAlphaFactor(), 0.25f);
    // The reset must restore 1, since a leftover factor would send the next material's colour
    // passes to the translucent pass.
    f.draw.resetState();
    EXPECT_EQ(f.draw.getAlphaFactor(), 1.0f);
}

TEST(MaterialAlternativeBlend, StateBit22DrawsTheColourPassWithTheContextsPair) {
    // The two states only have to be different objects, as the checks below compare addresses and
    // references.
    nDraw::BlendState own(
        nDraw::BlendStateDesc{2u | 5u << 9 | 6u << 17, 5, 6, 1, {15, 15, 15, 15}, 0});
    nDraw::BlendState alternative(
        nDraw::BlendStateDesc{2u | 2u << 9 | 2u << 17, 2, 2, 1, {15, 15, 15, 15}, 0});
    // All three conditions have to hold for the alternative pair: bit 22 in the material, a pair
    // set in the context, and a kind that draws with the material's blend. If one is missing, the
    // material's own blend or the fixed one stays.
    struct Case {
        bool bit22;
        bool pairSet;
        uint32_t kind;
        bool alternativeDrawn;
    } cases[] = {
        {true, true, 0x1, true},   {true, true, 0x800, true}, {false, true, 0x1, false},
        {true, false, 0x1, false}, {true, true, 0x20, false}, {true, true, 0x8, false},
    };
    for (const Case& c : cases) {
        Material m;
        m.setStates(&own, nullptr, nullptr);
        m.setBlend(m.getBlendStateId(), JxVector4{1.0f, 0.0f, 0.5f, 1.0f});  // packed 0xFF7F00FF
        if (c.bit22) m.setStateWord(m.getStateWord() | Material::kStateAltBlend);
        WideContextFixture f;
        cDraw& d = f.draw;
        d.setPassKind(c.kind);
        if (c.pairSet) d.setAlternativeBlend(&alternative, 0x80402010u);
        ASSERT_EQ(m.beginMaterial(d, 11), 1u) << c.kind;
        if (c.alternativeDrawn) {
            EXPECT_EQ(d.getState().blend, &alternative) << c.kind;
            EXPECT_EQ(d.getState().core[cDraw::kBlendFactor], 0x80402010u) << c.kind;
            // The state keeps the blend twice, as a pointer and as a reference word in the core,
            // and the two must name the same object.
            EXPECT_EQ(d.getState().core[cDraw::kBlendState], f.memory.getObjectRef(&alternative));
        } else if (c.kind & 0x813) {
            // Of the kinds listed, 0x1 and 0x800 are in the mask and fall back to the material's
            // own state and factor; 0x8 and 0x20 go to the branch below.
            EXPECT_EQ(d.getState().blend, &own) << c.bit22 << c.pairSet;
            EXPECT_EQ(d.getState().core[cDraw::kBlendFactor], 0xFF7F00FFu) << c.bit22 << c.pairSet;
        } else {
            // The fixed passes keep the blend they set: never the alternative one.
            EXPECT_NE(d.getState().blend, &alternative) << c.kind;
            EXPECT_EQ(d.getState().core[cDraw::kBlendFactor], 0x00FFFFFFu) << c.kind;
        }
    }
}

TEST(MaterialAmbientMask, WithoutAScenesMaskTheBindingIsClearedAndTheSamplerPutBack) {
    nDraw::Texture* texture = nDraw::Texture::init2D(4, 4, 1, 1, 39, 0, 0, nullptr, nullptr);
    ASSERT_NE(texture, nullptr);
    Material m;
    for (const uint32_t pass : {11u, 12u, 14u, 16u}) {
        WideContextFixture f;
        cDraw& d = f.draw;
        // Something bound there before.
        d.setAmbientMask(texture);
        // This checks the starting point, so that the zeros found later are the result of
        // beginMaterial and not of a slot that was empty all along.
        ASSERT_EQ(d.getObjectSlot(cDraw::kSlotAmbientMask).object, f.memory.getObjectRef(texture));
        ASSERT_EQ(d.getObjectSlot(cDraw::kSlotAmbientMaskSampler).value, 1768u);
        // In these shaders the default object of entry n is 0x1000 + n. Binding a mask thus puts
        // the default of entry 1768 into the sampler slot.
        ASSERT_EQ(d.getObjectSlot(cDraw::kSlotAmbientMaskSampler).object, 0x1000u + 1768);
        EXPECT_EQ(m.beginMaterial(d, pass), 1u);
        const cDraw::ObjectSlot binding = d.getObjectSlot(cDraw::kSlotAmbientMask);
        // Both halves of the slot are cleared, in opaque and translucent passes alike, so a mask
        // bound earlier cannot darken this material.
        EXPECT_EQ(binding.object, 0u) << pass;
        EXPECT_EQ(binding.value, 0u) << pass;
        // The sampler slot's own default: (0x1000 + 2536, 2536) in these shaders.
        const cDraw::ObjectSlot sampler = d.getObjectSlot(cDraw::kSlotAmbientMaskSampler);
        EXPECT_EQ(sampler.object, 0x1000u + 2536) << pass;
        EXPECT_EQ(sampler.value, 2536u) << pass;
    }
    // A material that draws nothing leaves the binding alone.
    ParameterSet set;
    set.common({1, 1, 1, 0});
    Material hidden;
    set.applyTo(hidden);
    WideContextFixture f;
    f.draw.setAmbientMask(texture);
    // Zero alpha ends the call before the mask is touched, so the earlier binding survives.
    EXPECT_EQ(hidden.beginMaterial(f.draw, 11), 0u);
    EXPECT_EQ(f.draw.getObjectSlot(cDraw::kSlotAmbientMask).object, f.memory.getObjectRef(texture));
    texture->release();
}

TEST(MaterialStdPasses, AStencilMarkingPassReplaysNothingButResetsTheFirstSlot) {
    using Std = nDraw::MaterialStd;
    // The marking bit alone decides: with it the pass is not replayed, even if the test bit is set
    // too.
    struct Case {
        uint32_t mode;
        bool replayed;
    } cases[] = {{0, true},
                 {cDraw::kStencilMarkPass, false},
                 {cDraw::kStencilTestPass, true},
                 {cDraw::kStencilMarkPass | cDraw::kStencilTestPass, false}};
    for (const Case& c : cases) {
        Std m;
        WideContextFixture f;
        cDraw& d = f.draw;
        // Scene pass 11 is a known start: a declined pass must leave it, and as it is not 14 the
        // second slot has to take its own default.
        d.setScenePassWord(11, 0);
        d.setStencilMode(c.mode);
        EXPECT_EQ(d.getStencilMode(), c.mode);
        // Both slots begin with the default of some other entry. Without this, a slot that was
        // reset and one that was never touched would look the same.
        d.setSlotDefault(Std::kSlotGBufferFirst, Std::kGBufferSecondPass14);
        d.setSlotDefault(Std::kSlotGBufferSecond, Std::kSlotGBufferFirst);
        // beginPass is called directly, with no recorded draws, so only the state it sets is
        // looked at.
        EXPECT_EQ(m.beginPass(d, 0), c.replayed) << c.mode;
        // The first slot takes its own default either way.
        EXPECT_EQ(d.getObjectSlot(Std::kSlotGBufferFirst).value, Std::kSlotGBufferFirst) << c.mode;
        if (c.replayed) {
            EXPECT_EQ(d.getObjectSlot(Std::kSlotGBufferSecond).value, Std::kSlotGBufferSecond);
            // The replay draws into scene pass 4, the G-buffer pass.
            EXPECT_EQ(d.getScenePass(), 4u);
        } else {
            // Nothing else of the G-buffer pass was set.
            EXPECT_EQ(d.getObjectSlot(Std::kSlotGBufferSecond).value, Std::kSlotGBufferFirst);
            EXPECT_EQ(d.getScenePass(), 11u);
        }
    }
    // Only the two mode bits are kept, and a reset clears them.
    WideContextFixture f;
    f.draw.setStencilMode(0xFFFFFFFFu);
    // 0x600 is bits 9 and 10, the marking and test bits; the rest of the word belongs to other
    // state and is not returned as part of the mode.
    EXPECT_EQ(f.draw.getStencilMode(), 0x600u);
    f.draw.resetState();
    EXPECT_EQ(f.draw.getStencilMode(), 0u);
}

}  // namespace
