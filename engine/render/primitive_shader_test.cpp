/*
 * Checks how a primitive's two flag words, its texture set and its state record become draw state:
 * technique, object slots, vertex layout, blend, depth and rasterizer states, and constant blocks.
 * Most tests feed a table of flag combinations through the Selection helper, which owns a system,
 * a draw context and a pointer cache, and then read the result back from the context. Rows usually
 * get a fresh Selection so that nothing carries over. Tests about caching and change marks keep
 * one Selection and commit between steps, because a mark is readable as a new change only after
 * the earlier ones are cleared.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/primitive_system.h"
#include "engine/render/shader_file.h"
#include "engine/render/primitive_test_support.h"
#include "engine/render/render_system.h"
#include "engine/render/state_object.h"
#include "engine/render/texture.h"
#include "engine/render/texture_test_support.h"
#include "os/gpu/gpu_device.h"
#include "tools/datagen/shader_data.h"

using namespace prim_test;

namespace {

// The argument must be below 32, since a wider shift of a 32-bit value is undefined.
constexpr uint32_t bitOf(uint32_t n) { return 1u << n; }

// The cache lives as long as the context, so successive calls on one Selection compare their
// record's pointers with those of the call before. The braces start it out empty.
struct Selection {
    PrimSystem s;
    PrimContext c;
    sPrimitive::StateCache cache{};

    // Returns the lighting variant, 0 to 3 in the tests below. The default record of 0 means the
    // primitive has no state record.
    uint32_t select(uint32_t word0, uint32_t word1, uint32_t record = 0) {
        return s.system.selectShader(c.draw, sPrimitive::FlagPair{word0, word1}, cache, record);
    }
    // Tells which default entry currently fills a slot. Selection works by putting one entry's
    // object into another slot: slotFrom(2168) gives 2169 once variant 1 has been chosen, and 2168
    // while the slot holds its own entry.
    uint32_t slotFrom(uint32_t slot) const {
        const uint32_t value = c.draw.getObjectSlot(slot).value;
        return value & 0xFFF;  // the defaults' ids carry their entry in the low bits
    }
    const uint32_t* core() const { return c.draw.getState().core; }
    // Clears the context's marks by committing its state.
    void commit() { ASSERT_TRUE(c.draw.commitState()); }
    // A block of words in the context's command memory and its reference.
    uint32_t block(std::initializer_list<uint32_t> words) {
        // The 128 bytes hold 32 words, so the list must not be longer than that. The rest is
        // zeroed because the tests pass short lists for state records: a record given as three
        // words still reads as having null pointers in slots 3 to 7.
        auto* b = static_cast<uint32_t*>(c.draw.allocCommand(128));
        std::memset(b, 0, 128);
        std::copy(words.begin(), words.end(), b);
        return c.draw.toRef(b);
    }
    // Follows the slot's object reference back to the memory it names. The words are viewed as
    // floats whatever was stored there, so a test of integer words has to copy the bits out.
    const float* constants(uint32_t slot) const {
        return static_cast<const float*>(c.draw.fromRef(c.draw.getObjectSlot(slot).object));
    }
};

// Gives the bit pattern, not the rounded number, so that floats can stand in a block's word list
// beside integers and references.
uint32_t floatWord(float f) { return std::bit_cast<uint32_t>(f); }

}  // namespace

// The rows with two bits fix the precedence: bit 19 wins over bit 5, bit 5 over bit 11 and bit 10
// over bit 9. Bit 0 combines with 21, 24 or 25 into a kind of its own, so those pairs have to be
// looked at before bit 0 alone. Bit 11 gives kind 5 with parallax on and falls through to 0 with
// it off.
TEST(PrimitiveShader, ShaderKindByFirstMatchingRule) {
    struct Case {
        uint32_t word1;
        bool parallax;
        uint32_t kind;
    };
    const Case cases[] = {
        {bitOf(19) | bitOf(5), true, 7},  {bitOf(5) | bitOf(11), true, 1},
        {bitOf(31), true, 1},             {bitOf(0) | bitOf(21), true, 12},
        {bitOf(11), true, 5},             {bitOf(11), false, 0},
        {bitOf(0) | bitOf(24), true, 10}, {bitOf(0) | bitOf(25), true, 11},
        {bitOf(0), true, 3},              {bitOf(21), true, 9},
        {bitOf(10) | bitOf(9), true, 4},  {bitOf(20), true, 8},
        {bitOf(9), true, 2},              {0, true, 0},
    };
    for (const Case& t : cases)
        EXPECT_EQ(sPrimitive::shaderKind(t.word1, t.parallax), t.kind) << std::hex << t.word1;
}

TEST(PrimitiveShader, TechniqueAndLightingVariant) {
    struct Case {
        uint32_t word0, word1;
        uint32_t technique, passWord, variant;
    };
    // The header arguments are primitive kind, blend mode and texture handle. Kinds 17 and 18 add
    // bit 16 to the pass word. Word-0 bit 3 changes the technique and forces variant 0, while
    // word-1 bit 12 forces variant 0 and leaves the technique alone. Mode 2 normally gives variant
    // 3, but a lit kind turns that into 2.
    const Case cases[] = {
        {makePrimHeader(17, 1, 0), 0, 0xDEA6DA8B, 0x10A8B, 1},
        {makePrimHeader(18, 2, 0), 0, 0xDEA6DA8B, 0x10A8B, 3},
        {makePrimHeader(2, 2, 0) | 8, 0, 0xD2659A8C, 0xA8C, 0},   // word 0 bit 3
        {makePrimHeader(2, 34, 0), 0, 0xDEA6DA8B, 0xA8B, 1},      // mode 34 counts as 1
        {makePrimHeader(2, 0, 0), 0, 0xDEA6DA8B, 0xA8B, 2},
        {makePrimHeader(2, 2, 0), bitOf(12), 0xDEA6DA8B, 0xA8B, 0},
        {makePrimHeader(2, 2, 0), bitOf(0), 0xDEA6DA8B, 0xA8B, 2},  // lit kind 3
        {makePrimHeader(2, 2 + 17, 0), 0, 0xDEA6DA8B, 0xA8B, 3},  // alternate set
    };
    for (const Case& t : cases) {
        Selection x;
        EXPECT_EQ(x.select(t.word0, t.word1), t.variant) << std::hex << t.word0;
        EXPECT_EQ(x.core()[cDraw::kTechniqueId], t.technique);
        EXPECT_EQ(x.core()[cDraw::kTechniquePassWord], t.passWord);
        EXPECT_EQ(x.core()[cDraw::kFallbackTechniqueId], 0x53E9BA6Eu);
        // Slot 2168 takes the entry 2168 plus the variant, so variant 3 expects 2171. Slot 2172 on
        // the next check moves for variant 1 alone.
        const uint32_t want2168 = t.variant == 1 ? 2169 : t.variant == 2 ? 2170 : t.variant == 3 ? 2171 : 2168;
        EXPECT_EQ(x.slotFrom(2168), want2168);
        EXPECT_EQ(x.slotFrom(2172), t.variant == 1 ? 2173u : 2172u);
    }
}

// Every blend mode's lighting variant, for an unlit kind: modes 0-16 and again 17-33; modes
// beyond count as mode 1.
TEST(PrimitiveShader, LightingVariantOfEveryBlendMode) {
    // Indexed by the mode modulo 17, because the second set repeats the first: mode 20 looks up
    // entry 3 and expects variant 3. The loop runs to 39 so that six modes past the last valid
    // one, 33, are covered too.
    const uint32_t byMode[17] = {2, 1, 3, 3, 3, 2, 2, 3, 3, 3, 1, 1, 3, 3, 3, 3, 1};
    for (uint32_t mode = 0; mode < 40; ++mode) {
        Selection x;
        const uint32_t want = mode < 34 ? byMode[mode % 17] : 1;
        EXPECT_EQ(x.select(makePrimHeader(2, mode, 0), 0), want) << "mode " << mode;
    }
}

// With a texture set the lit kinds keep their textured 1920 entry.
TEST(PrimitiveShader, TexturedLitKindsKeepTheirOwnSlot1920) {
    struct Case {
        uint32_t word1;
        uint32_t s1920, s1911;
    };
    // Compare with the untextured rows of SlotsOfShaderKindsAndTextures: bit 0 gives 1923 and 1912
    // here but 1924 and 1913 there. For bits 0 and 21 together slot 1911 keeps its own entry in
    // both cases.
    const Case cases[] = {
        {bitOf(0), 1923, 1912},           {bitOf(0) | bitOf(24), 1925, 1912},
        {bitOf(0) | bitOf(25), 1926, 1912}, {bitOf(21), 1921, 1912},
        {bitOf(0) | bitOf(21), 1929, 1911},
    };
    for (const Case& t : cases) {
        Selection x;
        PrimTextureHandle record;
        record.flags = 2;  // a draw texture (none here) in word 0
        // The record goes into the window of batch 0 and the header carries the returned handle. A
        // handle of 0 in a header means no texture set, so the assertion below stops the test from
        // checking the untextured path by mistake.
        const uint32_t handle = x.s.system.getBatch(0)->getTextureWindow().add(record);
        ASSERT_NE(handle, 0u);
        x.select(makePrimHeader(2, 1, handle), t.word1);
        EXPECT_EQ(x.slotFrom(1920), t.s1920) << std::hex << t.word1;
        EXPECT_EQ(x.slotFrom(1911), t.s1911) << std::hex << t.word1;
        EXPECT_EQ(x.slotFrom(1892), 1896u) << std::hex << t.word1;
    }
}

// The second texture of a set picks its slot-2179 entry by the primitive kind; the fourth
// counts only together with a resource in word 0; handles use all ten bits.
TEST(PrimitiveShader, TextureSetEntriesByKindAndFlags) {
    struct Case {
        uint32_t kind, flags;
        uint32_t s2179, s2184, s1898, s1892, s1936;
    };
    // Flag 4 moves slot 2179 for kinds 2, 3 and 4 but not for kind 1. Flag 16 moves slot 1898
    // beside flag 1 and does nothing beside flag 2. Flag 8 gives 1939 in slot 1936, but flag 4
    // wins when both are set. Flag 4 alone leaves slot 1892 at 1893, the same entry as with no
    // texture set.
    const Case cases[] = {
        {2, 1 | 4, 2182, 2185, 1898, 1896, 1937},  {3, 1 | 4, 2180, 2185, 1898, 1896, 1937},
        {4, 1 | 4, 2181, 2185, 1898, 1896, 1937},  {1, 1 | 4, 2179, 2184, 1898, 1896, 1937},
        {2, 2 | 16, 2179, 2184, 1898, 1896, 1936}, {2, 1 | 16, 2179, 2184, 1901, 1896, 1936},
        {2, 4, 2182, 2185, 1898, 1893, 1937},      {2, 2 | 8, 2179, 2184, 1898, 1896, 1939},
        {2, 2 | 4 | 8, 2182, 2185, 1898, 1896, 1937},
    };
    for (const Case& t : cases) {
        Selection x;
        PrimTextureHandle record;
        record.flags = t.flags;  // no textures: the slots follow the flags alone
        const uint32_t handle = x.s.system.getBatch(0)->getTextureWindow().add(record);
        ASSERT_NE(handle, 0u);
        x.select(makePrimHeader(t.kind, 1, handle), 0);
        EXPECT_EQ(x.slotFrom(2179), t.s2179) << t.kind << " " << t.flags;
        EXPECT_EQ(x.slotFrom(2184), t.s2184) << t.kind << " " << t.flags;
        EXPECT_EQ(x.slotFrom(1898), t.s1898) << t.kind << " " << t.flags;
        EXPECT_EQ(x.slotFrom(1892), t.s1892) << t.kind << " " << t.flags;
        EXPECT_EQ(x.slotFrom(1936), t.s1936) << t.kind << " " << t.flags;
    }
    // A handle above 511 names its own record.
    Selection x;
    // Takes 700 handles first so that the next one is 701, which needs the tenth bit. Cut to nine
    // bits it would become 189 and name one of the taken records instead of the one added here.
    PrimTextureHandle* taken = nullptr;
    uint32_t first = 0;
    ASSERT_EQ(x.s.system.allocTextureHandles(&taken, &first, 700), 700u);
    PrimTextureHandle record;
    record.flags = 2;
    const uint32_t handle = x.s.system.getBatch(0)->getTextureWindow().add(record);
    ASSERT_EQ(handle, 701u);
    x.select(makePrimHeader(2, 1, handle), 0);
    // 1896 shows that the record with flag 2 was found; an unresolved handle would leave 1893.
    EXPECT_EQ(x.slotFrom(1892), 1896u);
}

TEST(PrimitiveShader, SlotsOfShaderKindsAndTextures) {
    struct Case {
        uint32_t word1;
        uint32_t s2160, s2166, s2162, s1914, s1916, s1920, s1911, s1892;
    };
    // No texture set: slot 1892 takes 1893 and the lit kinds their untextured 1920.
    const Case cases[] = {
        {0, 2160, 2166, 2162, 1915, 1916, 1920, 1912, 1893},
        {bitOf(9), 2161, 2166, 2163, 1915, 1916, 1920, 1912, 1893},
        {bitOf(10), 2161, 2167, 2165, 1915, 1916, 1920, 1912, 1893},
        {bitOf(20), 2161, 2166, 2164, 1915, 1916, 1920, 1912, 1893},
        {bitOf(0), 2160, 2166, 2162, 1914, 1917, 1924, 1913, 1893},
        {bitOf(0) | bitOf(9), 2161, 2166, 2163, 1914, 1917, 1924, 1913, 1893},
        {bitOf(21), 2160, 2166, 2162, 1914, 1917, 1922, 1913, 1893},
        {bitOf(0) | bitOf(21), 2160, 2166, 2162, 1914, 1917, 1930, 1911, 1893},
    };
    // The row with bits 0 and 9 shows two independent groups: slots 2160 and 2162 follow bit 9,
    // while slots 1914, 1916, 1920 and 1911 follow bit 0 as if bit 9 were clear.
    for (const Case& t : cases) {
        Selection x;
        x.select(makePrimHeader(2, 1, 0), t.word1);
        const uint32_t got[8] = {x.slotFrom(2160), x.slotFrom(2166), x.slotFrom(2162), x.slotFrom(1914),
                                 x.slotFrom(1916), x.slotFrom(1920), x.slotFrom(1911), x.slotFrom(1892)};
        // Both arrays list the slots in the same order, and a failure prints the position: #5 is
        // slot 1920.
        const uint32_t want[8] = {t.s2160, t.s2166, t.s2162, t.s1914, t.s1916, t.s1920, t.s1911, t.s1892};
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << std::hex << t.word1 << " #" << i;
    }
}

TEST(PrimitiveShader, VertexLayoutByKind) {
    struct Case {
        uint32_t kind, word1, layout, s2148, s2152;
    };
    // Word 1 matters for some kinds only: bit 0 changes the layout of kind 3, and bit 22 that of
    // kinds 2 and 4. Kind 13 shares its layout with kind 4 under bit 22 yet leaves slots 2148 and
    // 2152 at their own entries, so the slots cannot be derived from the layout. Kind 0 has no
    // layout and gives id 0.
    const Case cases[] = {
        {1, 0, 0x814BA047, 2148, 2152},          {3, 0, sPrimitive::kAdhesionLayoutId, 2148, 2152},
        {3, bitOf(0), sPrimitive::kLitFaceLayoutId, 2148, 2152},
        {3, bitOf(0) | bitOf(21), sPrimitive::kLitFaceLayoutId, 2148, 2152},
        {3, bitOf(9), sPrimitive::kAdhesionLayoutId, 2148, 2152},
        {2, 0, 0x55CE2046, 2149, 2155},          {2, bitOf(22), sPrimitive::kPatternRibbonLayoutId, 2150, 2155},
        {4, 0, 0x28185045, 2150, 2154},          {4, bitOf(22), 0xCCC74044, 2150, 2153},
        {13, 0, 0xCCC74044, 2148, 2152},         {17, 0, 0x64435042, 2150, 2156},
        {18, 0, 0xED029043, 2150, 2157},         {0, 0, 0, 2148, 2152},
    };
    for (const Case& t : cases) {
        Selection x;
        x.select(makePrimHeader(t.kind, 1, 0), t.word1);
        EXPECT_EQ(x.core()[cDraw::kLayoutIds], t.layout) << t.kind;
        EXPECT_EQ(x.slotFrom(2148), t.s2148) << t.kind;
        EXPECT_EQ(x.slotFrom(2152), t.s2152) << t.kind;
    }
}

TEST(PrimitiveShader, AlphaClipSetsTheAlphaTest) {
    struct Case {
        float clip;
        uint32_t bits;  // draw-state bits 3-20
    };
    // Bits 11 to 18 hold the clip value times 255, rounded down: 0.5 gives 127.5 and so 127. At
    // 0.001 the reference is 0, but bit 20 stays set because the clip value is still above zero.
    // Zero and negative values clear bit 20 and change the comparison in bits 3 to 5 from 4 to 7.
    const Case cases[] = {
        {0.5f, bitOf(20) | bitOf(19) | (127u << 11) | (4u << 3)},
        {0.001f, bitOf(20) | bitOf(19) | (4u << 3)},
        {1.0f, bitOf(20) | bitOf(19) | (255u << 11) | (4u << 3)},
        {0.0f, bitOf(19) | (7u << 3)},
        {-1.0f, bitOf(19) | (7u << 3)},
    };
    for (const Case& t : cases) {
        Selection x;
        x.s.system.mPrimAlphaClip = t.clip;
        x.commit();
        x.select(makePrimHeader(2, 1, 0), 0);
        EXPECT_EQ(x.core()[cDraw::kDrawStateWord] & 0x1FFFF8u, t.bits) << t.clip;
        // The same again changes nothing.
        x.commit();
        x.select(makePrimHeader(2, 1, 0), 0);
        // Bit 0 is the word's change mark. The commit cleared it, and writing an equal value must
        // not raise it again.
        EXPECT_EQ(x.core()[cDraw::kDrawStateWord] & 1u, 0u) << t.clip;
    }
}

TEST(PrimitiveShader, BlendModesSelectStateObjects) {
    Selection x;
    sPrimitive& p = x.s.system;
    // Maps a blend mode to the number of its state slot. Mode 2 maps to 0x1D9, which the link
    // further down relies on.
    const cBlendState& table = p.getBlendTable();
    // Sets the blend state without going through shader selection. The draw context is shared by
    // the whole test, so each call starts from the state the previous one left, as the no-change
    // checks need.
    const auto apply = [&](uint32_t mode, uint32_t word1) {
        p.setBlendState(x.c.draw, sPrimitive::FlagPair{makePrimHeader(2, mode, 0), word1});
    };
    // Mode 34 draws as mode 1.
    apply(34, 0);
    EXPECT_EQ(x.c.draw.getState().blend, p.getBuiltInBlendState(table.getSlot(1)));
    EXPECT_NE(x.c.draw.getState().blend, nullptr);
    EXPECT_EQ(x.core()[cDraw::kBlendFactor], 0x00FFFFFFu);
    // Mode 14 takes 1945 into slot 1944; raised by word-1 bit 6 it is mode 31 and does not.
    apply(14, 0);
    EXPECT_EQ(x.slotFrom(1944), 1945u);
    apply(14, bitOf(6));
    EXPECT_EQ(x.slotFrom(1944), 1944u);
    EXPECT_EQ(x.c.draw.getState().blend, p.getBuiltInBlendState(table.getSlot(31)));
    // Modes 12 and 14 share an object: switching records no change.
    apply(12, 0);
    // Clears the marks left by mode 12, so whatever the next call leaves in bits 12 to 31 of the
    // render-state word comes from that call. These bits are nonzero while a change waits for a
    // commit.
    x.commit();
    apply(14, 0);
    EXPECT_EQ(x.core()[cDraw::kRenderStateWord] & 0xFFFFF000u, 0u);
    apply(2, 0);
    EXPECT_NE(x.core()[cDraw::kRenderStateWord] & 0xFFFFF000u, 0u);
    x.commit();
    apply(2, 0);
    EXPECT_EQ(x.core()[cDraw::kRenderStateWord] & 0xFFFFF000u, 0u);
    // Tag flag bit 1 raises the mode as well.
    x.c.draw.pushTag(2, "alternate");
    apply(1, 0);
    // Raising adds 17, the distance between the two sets of modes: 1 becomes 18.
    EXPECT_EQ(x.c.draw.getState().blend, p.getBuiltInBlendState(table.getSlot(18)));
    apply(15, 0);  // raised to 32
    EXPECT_EQ(x.slotFrom(1944), 1944u);
    // Without the pop the tag would go on raising modes, and mode 14 in the table below would turn
    // into 31 and leave slot 1944 at its own entry.
    x.c.draw.popTag();
    // Slot 1944 takes 1945 for modes 14 and 15 only, after the raise.
    struct SlotCase {
        uint32_t mode, word1, s1944;
    };
    const SlotCase slotCases[] = {{13, 0, 1944}, {14, 0, 1945}, {15, 0, 1945}, {16, 0, 1944},
                                  {31, 0, 1944}, {15, bitOf(6), 1944}, {0, 0, 1944}};
    for (const SlotCase& t : slotCases) {
        apply(t.mode, t.word1);
        EXPECT_EQ(x.slotFrom(1944), t.s1944) << t.mode << " " << t.word1;
    }
    // The game host's default header.
    sPrimitive::applyBlendMode(x.c.draw, defaultPrimTagHeader);
    EXPECT_EQ(x.c.draw.getState().blend, p.getBuiltInBlendState(table.getSlot(1)));

    // The shader system's objects win over the built-in ones.
    struct Link : sPrimitive::Link {
        const nDraw::BlendState* state = nullptr;
        // Answers for the slot of mode 2 and has no object for other slots.
        const nDraw::BlendState* getBlendState(const cDraw&, uint32_t slot) override {
            return slot == 0x1D9 ? state : nullptr;
        }
    } link;
    nDraw::BlendStateDesc desc{};
    desc.mode = 2;
    // The reference taken here belongs to the test and is given back at its end.
    link.state = nDraw::BlendState::acquire(desc);
    p.setLink(&link);
    apply(2, 0);
    EXPECT_EQ(x.c.draw.getState().blend, link.state);
    // The order matters: the link is a local declared after the Selection and is destroyed before
    // it, so the system must drop its pointer first. The context must likewise stop using the
    // blend state before the test releases its reference.
    p.setLink(nullptr);
    x.c.draw.setBlendState(nullptr);
    const_cast<nDraw::BlendState*>(link.state)->release();
}

TEST(PrimitiveShader, DepthAndRasterizerStates) {
    struct Case {
        uint32_t word1;
        uint32_t depthSlot, rasterSlot;
    };
    // Bits 3 and 4 together pick one of four depth states, 422, 418, 419 or 421. Bit 17 picks the
    // rasterizer state and leaves the depth slot as it is.
    const Case cases[] = {
        {bitOf(3) | bitOf(4), 422, 443}, {bitOf(3), 418, 443}, {bitOf(4), 419, 443},
        {0, 421, 443},                   {bitOf(17), 421, 428},
    };
    for (const Case& t : cases) {
        Selection x;
        sPrimitive& p = x.s.system;
        p.setDepthState(x.c.draw, sPrimitive::FlagPair{0, t.word1});
        EXPECT_EQ(x.c.draw.getState().depthStencil, p.getBuiltInDepthStencilState(t.depthSlot));
        EXPECT_NE(x.c.draw.getState().depthStencil, nullptr);
        EXPECT_EQ(x.c.draw.getState().rasterizer, p.getBuiltInRasterizerState(t.rasterSlot));
        // A stencil reference is reset even when the states stay.
        x.c.draw.setStencilRef(5);
        // Makes 5 the committed reference with no marks pending. The repeated call picks the same
        // state objects, so the marks found below can come only from the reference going back to 0
        // in the low eight bits.
        x.commit();
        p.setDepthState(x.c.draw, sPrimitive::FlagPair{0, t.word1});
        EXPECT_EQ(x.core()[cDraw::kRenderStateWord] & 0xFF, 0u);
        EXPECT_NE(x.core()[cDraw::kRenderStateWord] & 0xFFFFF000u, 0u);
    }
}

// The built-in depth and rasterizer states stand in for the shader data's objects of the same
// numbers: depth test, depth write, the comparison of an enabled test, stencil use, fill and cull
// are those the default data set's entries describe. Other numbers have no built-in state.
TEST(PrimitiveShader, BuiltInStatesDoWhatTheDefaultShaderDataDoes) {
    const datagen::ShaderFile file = datagen::buildShaderFile();
    ShaderFileView view;
    std::string error;
    ASSERT_TRUE(view.parse(file.bytes.data(), file.bytes.size(), &error)) << error;
    PrimSystem s;
    const sPrimitive& p = s.system;
    for (uint32_t slot : {418u, 419u, 421u, 422u}) {
        nDraw::DepthStencilStateDesc desc{};
        // Copies the description out of the parsed data and builds a state object from it, so that
        // both sides are compared in the same encoded form.
        std::memcpy(&desc, view.getStateDesc(slot), sizeof desc);
        nDraw::DepthStencilState* data = nDraw::DepthStencilState::acquire(desc);
        ASSERT_NE(data, nullptr);
        // The word is read before the release, because the object may not outlive its last
        // reference.
        const uint32_t want = data->getWords()[0];
        data->release();
        const nDraw::DepthStencilState* built = p.getBuiltInDepthStencilState(slot);
        ASSERT_NE(built, nullptr) << slot;
        const uint32_t got = built->getWords()[0];
        EXPECT_EQ(got & 1u, want & 1u) << slot << " test";
        EXPECT_EQ(got & 2u, want & 2u) << slot << " write";
        EXPECT_EQ(got & 0x40u, want & 0x40u) << slot << " stencil";
        // Bits 2 to 5 hold the comparison. It has no effect while the test in bit 0 is off, so a
        // difference there is allowed.
        if (want & 1u) {
            EXPECT_EQ((got >> 2) & 0xF, (want >> 2) & 0xF) << slot << " comparison";
        }
    }
    for (uint32_t slot : {428u, 443u}) {
        nDraw::RasterizerStateDesc desc{};
        std::memcpy(&desc, view.getStateDesc(slot), sizeof desc);
        nDraw::RasterizerState* data = nDraw::RasterizerState::acquire(desc);
        ASSERT_NE(data, nullptr);
        const nDraw::RasterizerState* built = p.getBuiltInRasterizerState(slot);
        ASSERT_NE(built, nullptr) << slot;
        // A rasterizer state keeps two copies of its words and both must agree in their low 16
        // bits. The data object is read inside the loop and is therefore released after it.
        for (uint32_t copy = 0; copy < 2; ++copy)
            EXPECT_EQ(built->getWords(copy)[0] & 0xFFFFu, data->getWords(copy)[0] & 0xFFFFu) << slot << " " << copy;
        data->release();
    }
    // 420 lies between two valid numbers, so the lookup has to go by exact number and not by
    // range.
    for (uint32_t slot : {0u, 417u, 420u, 423u}) EXPECT_EQ(p.getBuiltInDepthStencilState(slot), nullptr) << slot;
    for (uint32_t slot : {0u, 427u, 429u, 442u, 444u}) EXPECT_EQ(p.getBuiltInRasterizerState(slot), nullptr) << slot;
    // The built-in blend states run from 0x1D7 to 0x1F6, 32 numbers. Both ends and the first
    // number outside each are checked.
    EXPECT_NE(p.getBuiltInBlendState(0x1D7), nullptr);
    EXPECT_NE(p.getBuiltInBlendState(0x1F6), nullptr);
    EXPECT_EQ(p.getBuiltInBlendState(0x1D6), nullptr);
    EXPECT_EQ(p.getBuiltInBlendState(0x1F7), nullptr);
}

TEST(PrimitiveShader, StateRecordBlocksFollowTheCachedPointers) {
    Selection x;
    sPrimitive& p = x.s.system;
    const uint32_t point = x.block({floatWord(1), floatWord(2), floatWord(3)});
    // Equal contents at another address: the cache compares pointers, not data, so this must count
    // as a change.
    const uint32_t samePoint = x.block({floatWord(1), floatWord(2), floatWord(3)});
    const uint32_t recordA = x.block({0, 0, point});
    const uint32_t recordB = x.block({0, 0, point, 0, 0, 0, 0, 7});  // same slot-2 pointer
    const uint32_t recordC = x.block({0, 0, samePoint});
    // Word-1 bit 16 asks for the data in slot 2 of the record, which ends up in the block of
    // object slot 654.
    const sPrimitive::FlagPair flags{makePrimHeader(2, 1, 0), bitOf(16)};
    p.setPrimitiveConstants(x.c.draw, flags, x.cache, recordA);
    const uint32_t first = x.c.draw.getObjectSlot(654).object;
    ASSERT_NE(first, 0u);
    const float* b = x.constants(654);
    EXPECT_EQ(b[0], 1.0f);
    EXPECT_EQ(b[2], 3.0f);
    // The fourth float does not come from the data, whose word 3 is zero.
    EXPECT_EQ(b[3], 16.0f);
    p.setPrimitiveConstants(x.c.draw, flags, x.cache, recordB);
    EXPECT_EQ(x.c.draw.getObjectSlot(654).object, first);  // written once
    // Record B has 7 in its slot 7, which is not a real reference. Bit 31 is clear, so the word
    // must not be followed and object slot 659 keeps its default.
    EXPECT_EQ(x.c.draw.getObjectSlot(659).object, PrimShaders().getDefaultSlots()[659].object);
    p.setPrimitiveConstants(x.c.draw, flags, x.cache, recordC);
    EXPECT_NE(x.c.draw.getObjectSlot(654).object, first);  // new pointer, equal data
    // A null record leaves cache and blocks alone.
    const uint32_t last = x.c.draw.getObjectSlot(654).object;
    p.setPrimitiveConstants(x.c.draw, flags, x.cache, 0);
    EXPECT_EQ(x.c.draw.getObjectSlot(654).object, last);
    EXPECT_EQ(x.cache.slots[2], samePoint);
}

TEST(PrimitiveShader, ParticleAndMaterialBlocks) {
    Selection x;
    sPrimitive& p = x.s.system;
    const uint32_t particle = x.block({floatWord(1), floatWord(2), floatWord(3), floatWord(4), floatWord(5),
                                       0x80FF0040, 0x000000FF, 0, floatWord(8), floatWord(9)});
    const uint32_t mode = x.block({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2});
    const uint32_t offset = x.block({floatWord(1), floatWord(2), floatWord(3), floatWord(4), floatWord(5), floatWord(6)});
    // Word 2 is judged by its sign as an integer. The positive case further down uses 3.0f, whose
    // bits 0x40400000 are also a positive integer.
    const uint32_t negative = x.block({0, 0, uint32_t(-5)});
    const uint32_t record = x.block({0, 0, 0, 0, mode, particle, offset, 0});
    // Slot 7 set first, so the record's empty slot 7 then counts as a change.
    p.setPrimitiveConstants(x.c.draw, {makePrimHeader(2, 1, 0), bitOf(31)}, x.cache,
                            x.block({0, 0, 0, 0, 0, 0, 0, offset}));
    // The kind itself, 17, brings in slot 5 of the record; bits 23, 29 and 31 bring in slots 4, 6
    // and 7.
    p.setPrimitiveConstants(x.c.draw, {makePrimHeader(17, 1, 0), bitOf(23) | bitOf(29) | bitOf(31)},
                            x.cache, record);
    const float* b = x.constants(660);
    ASSERT_NE(b, nullptr);
    // The first five floats are spread over two groups of four with zeros as padding. Colours are
    // unpacked lowest byte first and divided by 255: 0x80FF0040 becomes 64/255, 0, 1, 128/255, and
    // 0x000000FF becomes 1, 0, 0, 0. Words 8 and 9 follow at the end.
    const float want[18] = {1, 2, 3, 0, 4, 5, 0, 0, 64 / 255.0f, 0, 1, 128 / 255.0f, 1, 0, 0, 0, 8, 9};
    for (uint32_t i = 0; i < 18; ++i) EXPECT_FLOAT_EQ(b[i], want[i]) << i;
    const float* o = x.constants(658);
    // The second triple of the data comes first in the block, each padded to four floats.
    const float wantOffset[8] = {4, 5, 6, 0, 1, 2, 3, 0};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(o[i], wantOffset[i]) << i;
    const float* none = x.constants(659);  // slot 7 null
    // A null slot 7 gives a fixed block that is not all zeros, so it differs from reading zeroed
    // data.
    const float wantNone[8] = {0, 0, 0, 0, 1, 0, 1, 1};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(none[i], wantNone[i]) << i;
    EXPECT_EQ(x.slotFrom(2174), 2176u);  // word 10 of the slot-4 data is 2
    EXPECT_EQ(x.slotFrom(1960), 1963u);  // word 2 of the slot-6 data is positive (3.0f)
    EXPECT_EQ(x.slotFrom(1905), 1908u);
    EXPECT_EQ(x.slotFrom(1909), 1910u);
    EXPECT_EQ(x.slotFrom(1903), 1904u);

    const uint32_t record2 = x.block({0, 0, 0, 0, 0, 0, negative, 0});
    p.setPrimitiveConstants(x.c.draw, {makePrimHeader(2, 1, 0), bitOf(30)}, x.cache, record2);
    EXPECT_EQ(x.slotFrom(1960), 1965u);
}

// Slots 1, 3 and 4 of a state record copy their data's words: 4 of them, 4 of them, and words
// 0, 1, 2, 8, 4, 5, 6, 9.
TEST(PrimitiveShader, StateRecordWordBlocks) {
    Selection x;
    sPrimitive& p = x.s.system;
    // Each word holds its own index plus 100, so a misplaced copy can be told from the value.
    std::initializer_list<uint32_t> words = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111};
    const uint32_t data = x.block(words);
    const uint32_t record = x.block({0, data, 0, data, data, 0, 0, 0});
    p.setPrimitiveConstants(x.c.draw, {makePrimHeader(2, 1, 0), bitOf(5) | bitOf(19) | bitOf(23)}, x.cache, record);
    struct Block {
        uint32_t slot;
        std::vector<uint32_t> want;
    };
    // In the last block words 8 and 9 take the places of words 3 and 7; the other six stay in
    // position.
    const Block blocks[] = {
        {657, {100, 101, 102, 103}},
        {655, {100, 101, 102, 103}},
        {656, {100, 101, 102, 108, 104, 105, 106, 109}},
    };
    for (const Block& b : blocks) {
        const float* got = x.constants(b.slot);
        ASSERT_NE(got, nullptr) << b.slot;
        // The bits are compared as integers. Small integers viewed as floats are tiny denormal
        // values, which would make a float comparison a poor check and its messages unreadable.
        std::vector<uint32_t> bits(b.want.size());
        std::memcpy(bits.data(), got, bits.size() * 4);
        EXPECT_EQ(bits, b.want) << b.slot;
    }
}

// Flags that read state-record data work without it: the data reads as zeros.
TEST(PrimitiveShader, MissingStateDataReadsAsZero) {
    Selection x;
    sPrimitive& p = x.s.system;
    const uint32_t w1 = bitOf(23) | bitOf(29) | bitOf(7) | bitOf(5);
    p.setPrimitiveConstants(x.c.draw, {makePrimHeader(17, 1, 0), w1}, x.cache, 0);
    EXPECT_EQ(x.slotFrom(2174), 2174u);
    EXPECT_EQ(x.slotFrom(1960), 1961u);
    // A record that exists but has null in its slots takes a different path from the missing
    // record above, and must give the same entries.
    const uint32_t empty = x.block({});
    p.setPrimitiveConstants(x.c.draw, {makePrimHeader(17, 1, 0), w1 | bitOf(30)}, x.cache, empty);
    EXPECT_EQ(x.slotFrom(2174), 2174u);
    EXPECT_EQ(x.slotFrom(1960), 1961u);
    // Kind 18: an empty slot 5 after a set one gives a block of zeros.
    const uint32_t data = x.block({floatWord(1), floatWord(2)});
    p.setPrimitiveConstants(x.c.draw, {makePrimHeader(18, 1, 0), 0}, x.cache,
                            x.block({0, 0, 0, 0, 0, data, 0, 0}));
    EXPECT_EQ(x.constants(660)[0], 1.0f);
    // The call before left a pointer in cached slot 5, so the null now counts as a change and a
    // new block is written. If the cache already held null there, no difference would be seen.
    p.setPrimitiveConstants(x.c.draw, {makePrimHeader(18, 1, 0), 0}, x.cache, x.block({}));
    const float* zeros = x.constants(660);
    ASSERT_NE(zeros, nullptr);
    for (uint32_t i = 0; i < 28; ++i) EXPECT_EQ(zeros[i], 0.0f) << i;
    // A tag whose flags ask for data without a record draws all the same.
    {
        PrimSystem s;
        PrimContext c;
        // Runs a whole unit draw: prepare, begin a batch, add one strip, finish. No record is set,
        // yet bits 23 and 29 ask for its data. The strip must still come out as one draw call.
        ASSERT_EQ(s.system.prepareUnitDraw(&c.draw, nullptr, 0, 1), 0);
        cPrim* batch = s.system.beginPrim(c.draw, 16, 0);
        addStrip(*batch, 17, 1, bitOf(23) | bitOf(29), keyAt(4), 4, 1);
        s.system.finishUnitDraw(&c.draw, nullptr, 0);
        EXPECT_EQ(drawnCalls(c).size(), 1u);
    }
}

TEST(PrimitiveShader, DrawTextureSetScalesTexels) {
    gpu::PresentParameters params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 64;
    gpu::Result r = gpu::kOk;
    std::unique_ptr<gpu::Device> device(
        gpu::Device::create(params, gpu::CreateHardwareVertexProcessing | gpu::CreateMultithreaded, &r));
    ASSERT_EQ(r, gpu::kOk);
    {
        // The inner braces make the renderer go away before the device it was given.
        sRender render(0);
        render.setDevice(device.get());
        nDraw::Texture* texture = nDraw::Texture::init2D(256, 128, 1, 1, nDraw::kFormatA8R8G8B8, 0, 0, nullptr, nullptr);
        ASSERT_NE(texture, nullptr);
        {
            // This scope ends before the texture is released, so the contexts that have it bound
            // are gone by then.
            Selection x;
            PrimTextureHandle record;
            record.flags = 2;
            record.textures[0] = texture;
            const uint32_t handle = x.s.system.getBatch(0)->getTextureWindow().add(record);
            ASSERT_NE(handle, 0u);
            x.select(makePrimHeader(2, 1, handle), bitOf(2));
            const float* b = x.constants(651);
            ASSERT_NE(b, nullptr);
            // Slot 651 receives the size of one texel, the reciprocals of width 256 and height
            // 128, with the rest zero.
            const float want[4] = {1.0f / 256, 1.0f / 128, 0, 0};
            for (uint32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(b[i], want[i]) << i;
            const cDraw::ObjectSlot slot = x.c.draw.getObjectSlot(790);
            EXPECT_EQ(x.c.memory.resolveObject(slot.object), texture);
            EXPECT_EQ(slot.value, sPrimitive::textureDescriptor(texture) | 0x0AF34000u);
            // Binding stamps the texture with the frame clock plus one, so the stamp is one ahead
            // of the current clock value.
            EXPECT_EQ(texture->getRefFrame(), int32_t(nDraw::getFrameClock() + 1));
            EXPECT_EQ(x.slotFrom(1892), 1894u);  // textured, word-1 bit 2
            // A handle not handed out this frame binds nothing.
            Selection y;
            // The second Selection has a system of its own, to whose window nothing was added. The
            // slot must keep its default object, and slot 1892 takes the untextured entry.
            y.select(makePrimHeader(2, 1, handle + 5), 0);
            EXPECT_EQ(y.c.draw.getObjectSlot(790).object, PrimShaders().getDefaultSlots()[790].object);
            EXPECT_EQ(y.slotFrom(1892), 1893u);
        }
        texture->release();
        render.clearAll();
    }
}

namespace {

// Under sRGB output, primitives drawn into a target of the sRGB-flagged formats (the renderer's
// linear working targets) decode their colours: input slot 2522 takes entry 2523. Other
// targets, the back buffer and linear output take the colours as they are.
class PrimitiveInput : public nDraw::test::RenderFixture {
protected:
    // The target has to be set before the selection, which reads it from the context. A new
    // Selection for each call keeps an earlier target from showing through.
    uint32_t inputFor(nDraw::RenderTargetView* target) {
        Selection x;
        x.c.draw.setRenderTarget(target, nullptr, 0);
        x.select(makePrimHeader(2, 2, 0), 0);
        return x.slotFrom(2522);
    }
    // The caller owns the returned texture; the tests wrap it in a TextureRef.
    static nDraw::Texture* target(uint32_t format) {
        return nDraw::Texture::init2D(16, 16, 1, 1, format, nDraw::Buffer::kUsageRenderTarget, 0,
                                      nullptr, nullptr);
    }
};

}  // namespace

TEST_F(PrimitiveInput, DecodedOnlyForLinearTargets) {
    ASSERT_TRUE(mRender->isSrgbMode());
    nDraw::test::TextureRef linear(target(nDraw::kFormatA8R8G8B8Srgb));
    nDraw::test::TextureRef plain(target(nDraw::kFormatA8R8G8B8));
    nDraw::RenderTargetView back(mDevice->getBackBuffer(), 16, 16);
    EXPECT_EQ(inputFor(linear->getRenderTargetView(0)), 2523u);
    EXPECT_EQ(inputFor(plain->getRenderTargetView(0)), 2522u);
    EXPECT_EQ(inputFor(&back), 2522u);
    // No target at all counts as one that takes colours unchanged.
    EXPECT_EQ(inputFor(nullptr), 2522u);
}

TEST_F(PrimitiveInput, AsTheyAreWithoutSrgbOutput) {
    // The fixture comes up in sRGB mode, so it is restarted without it. The texture is created
    // after the restart, so that it belongs to the new renderer.
    stop();
    start(64, 64, sRender::kCreateNoSrgb);
    ASSERT_FALSE(mRender->isSrgbMode());
    nDraw::test::TextureRef linear(target(nDraw::kFormatA8R8G8B8Srgb));
    // The same format gives 2523 in the test above, so the output mode alone makes the difference
    // here.
    EXPECT_EQ(inputFor(linear->getRenderTargetView(0)), 2522u);
}
