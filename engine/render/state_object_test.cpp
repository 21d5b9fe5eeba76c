/*
 * Checks the state objects from mapping to device. The plain tests build objects directly and
 * compare their words with values packed by hand, so a moved field or changed code shows up as a
 * wrong bit. The fixture tests cover sharing through acquire and release, including a forced key
 * collision and several threads, and then read states back from the fixture's device after
 * applying words. Each acquired object is released by its test, so that no reference is left in
 * the shared tables.
 */
#include "engine/render/state_object.h"

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/render_test_support.h"

namespace {

using gpu::RenderState;
using gpu::SamplerStateType;
using StateObjectTest = render_test::RenderFixture;

// Takes raw engine codes and does not mask them, so the codes must fit their fields or they would
// spill into the next one.
uint32_t blendMode(uint32_t enable, uint32_t src, uint32_t dst, uint32_t op) {
    return (enable << 1) | (src << 9) | (dst << 17) | (op << 25);
}

TEST(StateEnumTest, EngineValuesToDeviceValues) {
    // Written out in full rather than computed, to pin the jump from 11 to 14 and the fallback to
    // 1 for codes 13-16.
    const uint32_t factors[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 1, 1, 1, 1};
    for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(nDraw::blendFactorValue(i), factors[i]) << i;
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(nDraw::compareValue(i), i + 1);
        EXPECT_EQ(nDraw::stencilOpValue(i), i + 1);
    }
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(nDraw::blendOpValue(i), i + 1);
        EXPECT_EQ(nDraw::textureAddressValue(i), i + 1);
    }
    // Outside the tables: the device defaults.
    EXPECT_EQ(nDraw::blendFactorValue(200), 1u);
    // Comparison is the one mapping whose fallback is 8 instead of 1.
    EXPECT_EQ(nDraw::compareValue(9), 8u);
    EXPECT_EQ(nDraw::stencilOpValue(15), 1u);
    EXPECT_EQ(nDraw::textureAddressValue(7), 1u);
    EXPECT_EQ(nDraw::textureAddressValue(5), 1u);  // just past the table
    EXPECT_EQ(nDraw::blendOpValue(5), 1u);
}

// A description with the two words it must pack to; the expected words use device values, the
// description engine codes.
struct BlendCase {
    nDraw::BlendStateDesc desc;
    uint32_t word0, word1;
};

// In the first case source 4 and destination 5 must appear as 5 and 6, and operation 0 as 1. The
// other cases cover the ends of the factor table and inputs that have to be replaced or cut.
TEST(BlendStateTest, PacksHandComputedWords) {
    const BlendCase cases[] = {
        // source alpha / inverse source alpha / add, alpha one / zero / add, all channels
        {{blendMode(1, 4, 5, 0), 1, 0, 0, {0xF, 0, 0, 0}, 0},
         1u | (5u << 1) | (6u << 6) | (1u << 11) | (2u << 14) | (1u << 19) | (1u << 24) | (0xFu << 27), 0},
        // disabled, blend factor / inverse blend factor / maximum, write masks of targets 1-3
        {{blendMode(0, 11, 12, 4), 12, 11, 3, {0x5, 0x1, 0x2, 0xC}, 0xDEAD},
         (14u << 1) | (15u << 6) | (5u << 11) | (15u << 14) | (14u << 19) | (4u << 24) | (5u << 27),
         0x1u | (0x2u << 4) | (0xCu << 8)},
        // factors 13-16 become zero; upper write-mask bits are dropped
        {{blendMode(1, 13, 16, 1), 14, 15, 2, {0xFF, 0xF3, 0, 0}, 0},
         1u | (1u << 1) | (1u << 6) | (2u << 11) | (1u << 14) | (1u << 19) | (3u << 24) | (0xFu << 27),
         0x3u},
    };
    for (const BlendCase& c : cases) {
        nDraw::BlendState s(c.desc);
        EXPECT_EQ(s.getWords()[0], c.word0) << std::hex << c.desc.mode;
        EXPECT_EQ(s.getWords()[1], c.word1) << std::hex << c.desc.mode;
        // The key is taken over the 8 bytes of packed words alone, so the reserved value 0xDEAD in
        // the second case has no part in it.
        EXPECT_EQ(s.getCRC(), nDraw::Resource::descriptorCRC(s.getWords(), 8));
        // The description must come back unchanged, including the reserved value and the mask bits
        // that packing dropped. The struct fills its 16 bytes without padding, so a byte
        // comparison is valid.
        EXPECT_EQ(std::memcmp(&s.getDesc(), &c.desc, sizeof(c.desc)), 0);
    }
}

// Builds the description's first word, not the packed one: the masks start at bits 7 and 15 here
// but at 8 and 16 once packed.
uint32_t dsWord0(uint32_t z, uint32_t zw, uint32_t func, uint32_t st, uint32_t rm, uint32_t wm, uint32_t fail,
                 uint32_t zfail) {
    return z | (zw << 1) | (func << 2) | (st << 6) | (rm << 7) | (wm << 15) | (fail << 23) | (zfail << 27);
}
// Front pass and comparison, then the four back fields in the description's order, where
// depth-fail comes before pass; packing reverses those two.
uint32_t dsWord1(uint32_t pass, uint32_t func, uint32_t bfail, uint32_t bzfail, uint32_t bpass, uint32_t bfunc) {
    return pass | (func << 4) | (bfail << 8) | (bzfail << 12) | (bpass << 16) | (bfunc << 20);
}

TEST(DepthStencilStateTest, PacksFieldsAndTwoSidedFlag) {
    // Front: fail keep(0), depth-fail incr(6), pass replace(2), func always(7); back the same.
    const nDraw::DepthStencilStateDesc same{dsWord0(1, 1, 3, 1, 0xF0, 0x0F, 0, 6), dsWord1(2, 7, 0, 6, 2, 7)};
    // Front and back agree, so bit 7 must stay clear. Comparison 3 packs as 4, depth-fail 6 as 7
    // and pass 2 as 3.
    nDraw::DepthStencilState s(same);
    const uint32_t w0 = 1u | (1u << 1) | (4u << 2) | (1u << 6) | (0xF0u << 8) | (0x0Fu << 16) | (1u << 24) | (3u << 28);
    const uint32_t w1 = 7u | (8u << 4) | (1u << 8) | (3u << 12) | (7u << 16) | (8u << 20);
    EXPECT_EQ(s.getWords()[0], w0);
    EXPECT_EQ(s.getWords()[1], w1);

    // Each back field that differs sets the two-sided bit; only that field changes otherwise.
    struct Change {
        uint32_t word1;
        uint32_t expected1;
    } changes[] = {
        {dsWord1(2, 7, 1, 6, 2, 7), (w1 & ~0xF00u) | (2u << 8)},
        {dsWord1(2, 7, 0, 5, 2, 7), (w1 & ~0xF0000u) | (6u << 16)},
        {dsWord1(2, 7, 0, 6, 3, 7), (w1 & ~0xF000u) | (4u << 12)},
        {dsWord1(2, 7, 0, 6, 2, 2), (w1 & ~0xF00000u) | (3u << 20)},
    };
    // The front fields stay the same throughout, so the first word may differ from the base case
    // in the two-sided bit alone. Each expected second word clears one field and inserts the new
    // code plus one, such as depth-fail 5 stored as 6.
    for (const Change& c : changes) {
        nDraw::DepthStencilState t({same.word0, c.word1});
        EXPECT_EQ(t.getWords()[0], w0 | 0x80u) << std::hex << c.word1;
        EXPECT_EQ(t.getWords()[1], c.expected1) << std::hex << c.word1;
        // One changed field must also change the key.
        EXPECT_NE(t.getCRC(), s.getCRC());
    }
}

TEST(RasterizerStateTest, PacksBothWindingCopies) {
    struct Case {
        // Engine fill, cull and winding bits; the four switches are added in the loop.
        uint32_t mode;
        // Expected device values: the fill mode, then the cull mode of copy 0 and of copy 1.
        uint8_t fill, cull0, cull1;
    } cases[] = {
        {0u | (2u << 3), 2, 3, 2},             // wireframe, cull back, clockwise front
        {1u | (2u << 3) | (1u << 6), 3, 2, 3}, // solid, cull back, counter-clockwise front
        {1u | (1u << 3), 3, 2, 3},             // cull front
        {1u | (1u << 3) | (1u << 6), 3, 3, 2},
        {1u | (0u << 3) | (1u << 6), 3, 1, 1}, // no culling never swaps
        {1u | (3u << 3), 3, 1, 1},             // a cull mode past the table culls nothing
    };
    for (const Case& c : cases) {
        // Switch pattern 0xA turns on scissor test and antialiased lines and leaves clipping and
        // multisampling off, so a shift by one bit would be noticed.
        nDraw::RasterizerState s({c.mode | (0xAu << 7), 16, 0, 0.5f});
        for (uint32_t copy = 0; copy < 2; ++copy) {
            const uint32_t* w = s.getWords(copy);
            EXPECT_EQ(w[0] & 0xFF, c.fill) << c.mode;
            EXPECT_EQ((w[0] >> 8) & 0xFF, copy == 0 ? c.cull0 : c.cull1) << c.mode;
            EXPECT_EQ(w[0] >> 16, 0xAu);
            // A bias of 16 units of 2^-24, compared by bit pattern because the word holds a float.
            EXPECT_EQ(w[1], gpu::floatBits(16.0f / 16777216.0f));
            EXPECT_EQ(w[2], gpu::floatBits(0.5f));
        }
        // The key is computed from the 12 bytes of copy 1, not from the copy that getWords()
        // returns by default.
        EXPECT_EQ(s.getCRC(), nDraw::Resource::descriptorCRC(s.getWords(1), 12));
    }
}

TEST(SamplerStateTest, PacksFiltersAddressesAndBorder) {
    // All 18 rows are spelled out, although the second nine repeat the first, so that the
    // wrap-around is tested and not assumed.
    const uint8_t filters[18][3] = {{1, 1, 1}, {1, 1, 2}, {2, 1, 1}, {2, 1, 2}, {1, 2, 1}, {1, 2, 2},
                                    {2, 2, 1}, {2, 2, 2}, {2, 3, 2}, {1, 1, 1}, {1, 1, 2}, {2, 1, 1},
                                    {2, 1, 2}, {1, 2, 1}, {1, 2, 2}, {2, 2, 1}, {2, 2, 2}, {2, 3, 2}};
    // Runs one past the last filter: 18 must leave all three filter fields zero.
    for (uint32_t f = 0; f < 19; ++f) {
        nDraw::SamplerState s({f, 0, 0.0f, 0, {0, 0, 0, 0}});
        const uint32_t w = s.getWords()[0];
        const uint32_t expected = f < 18 ? (filters[f][0] << 9) | (filters[f][1] << 13) | (filters[f][2] << 17) : 0;
        // The mask covers the three 4-bit filter fields at bits 9-20 and hides the address fields,
        // which hold 1 here because code 0 means wrap.
        EXPECT_EQ(w & (0xFFFu << 9), expected) << f;
    }
    // Addresses clamp / mirror / border, anisotropy 16, max mip 3.7 -> 3, bias passed on.
    const uint32_t mode = 8u | (2u << 8) | (1u << 11) | (3u << 14) | (16u << 17);
    nDraw::SamplerState s({mode, gpu::floatBits(-0.5f), 3.7f, 0, {1.0f, 0.5f, 0.0f, 1.0f}});
    // Address codes 2, 1 and 3 pack as 3, 2 and 4, and filter 8 gives 2, 3, 2. Anisotropy 16 is
    // the only value not mapped or truncated.
    EXPECT_EQ(s.getWords()[0],
              3u | (2u << 3) | (4u << 6) | (2u << 9) | (3u << 13) | (2u << 17) | (16u << 21) | (3u << 26));
    // Alpha and red are 0xFF, and green 0.5 truncates from 127.5 to 0x7F; blue is 0.
    EXPECT_EQ(s.getWords()[1], 0xFFFF7F00u);
    EXPECT_EQ(s.getWords()[2], gpu::floatBits(-0.5f));
    // Border channels outside 0-1 (and NaN) are clamped instead of overflowing into others.
    nDraw::SamplerState c({0, 0, 100.0f, 0, {2.0f, -1.0f, std::nanf(""), 0.25f}});
    // Alpha 0.25 scales to 63.75 and truncates to 0x3F. Red 2.0 is held at 0xFF, while the
    // negative green and the NaN blue become 0.
    EXPECT_EQ(c.getWords()[1], 0x3FFF0000u);
    // A maximum mip level of 100 is held at 15. Shifting without a mask also proves that the two
    // bits above the field are clear.
    EXPECT_EQ(c.getWords()[0] >> 26, 15u);
}

TEST_F(StateObjectTest, EqualDescriptionsShareOneObject) {
    const nDraw::BlendStateDesc a{blendMode(1, 4, 5, 0), 1, 0, 0, {0xF, 0, 0, 0}, 0};
    nDraw::BlendStateDesc b = a;
    // One write-mask bit is the only difference, which is enough to need a separate object.
    b.writeMask[0] = 0x7;
    nDraw::BlendState* s1 = nDraw::BlendState::acquire(a);
    nDraw::BlendState* s2 = nDraw::BlendState::acquire(a);
    nDraw::BlendState* s3 = nDraw::BlendState::acquire(b);
    EXPECT_EQ(s1, s2);
    EXPECT_NE(s1, s3);
    // One reference for each acquire; the candidate built by the second call was deleted and adds
    // nothing.
    EXPECT_EQ(s1->getRefCount(), 2);
    EXPECT_NE(s1->getCRC(), s3->getCRC());
    // Objects built directly from equal descriptions have equal keys.
    nDraw::BlendState direct(a);
    // The direct object has the same key but is not listed. Its destructor searches the table by
    // address and so leaves other entries alone.
    EXPECT_EQ(direct.getCRC(), s1->getCRC());

    // Drops the count from 2 to 1, so the object stays listed for the moment.
    s1->release();
    s2->release();  // last reference: leaves the table
    nDraw::BlendState* s4 = nDraw::BlendState::acquire(a);
    // A count of 1 shows a new object. Comparing addresses would prove nothing, as the allocator
    // may hand out the same memory again.
    EXPECT_EQ(s4->getRefCount(), 1);
    s4->release();
    s3->release();

    // The same check for the other three types, each of which has its own table. Both pointers of
    // a pair are released later, because each acquire took one reference.
    nDraw::SamplerState* p1 = nDraw::SamplerState::acquire({8, 0, 0.0f, 0, {0, 0, 0, 0}});
    nDraw::SamplerState* p2 = nDraw::SamplerState::acquire({8, 0, 0.0f, 0, {0, 0, 0, 0}});
    nDraw::RasterizerState* r1 = nDraw::RasterizerState::acquire({1, 0, 0, 0.0f});
    nDraw::RasterizerState* r2 = nDraw::RasterizerState::acquire({1, 0, 0, 0.0f});
    nDraw::DepthStencilState* d1 = nDraw::DepthStencilState::acquire({3, 0});
    nDraw::DepthStencilState* d2 = nDraw::DepthStencilState::acquire({3, 0});
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(r1, r2);
    EXPECT_EQ(d1, d2);
    for (nDraw::Resource* r : {(nDraw::Resource*)p1, (nDraw::Resource*)p2, (nDraw::Resource*)r1,
                               (nDraw::Resource*)r2, (nDraw::Resource*)d1, (nDraw::Resource*)d2})
        r->release();
}

// Objects are shared by equal words, not by equal keys alone: two samplers whose words differ
// but hash alike (the second's bias word is solved for it) stay two objects.
TEST_F(StateObjectTest, EqualKeysWithDifferentWordsStayApart) {
    // The two descriptions differ in the address modes and in the bias. The bias suits forcing a
    // collision because packing copies its 32 bits unchanged.
    const nDraw::SamplerStateDesc wrap{0, 0, 0.0f, 0, {0, 0, 0, 0}};
    const nDraw::SamplerStateDesc clamp{2u << 8 | 2u << 11 | 2u << 14, 0x7074C6ABu, 0.0f, 0, {0, 0, 0, 0}};
    nDraw::SamplerState* a = nDraw::SamplerState::acquire(wrap);
    nDraw::SamplerState* b = nDraw::SamplerState::acquire(clamp);
    // Stops the test if the keys differ, for then the lookup would keep the objects apart by key
    // and the word comparison would go untested.
    ASSERT_EQ(a->getCRC(), b->getCRC());  // the premise: the keys collide
    EXPECT_NE(a, b);
    // The low nine bits hold the three address fields: wrap packs as 1 and clamp as 3, so the
    // objects really carry different words.
    EXPECT_EQ(a->getWords()[0] & 0x1FFu, 1u | 1u << 3 | 1u << 6);
    EXPECT_EQ(b->getWords()[0] & 0x1FFu, 3u | 3u << 3 | 3u << 6);
    EXPECT_EQ(b->getWords()[2], 0x7074C6ABu);
    // The second lookup met this object under the same key and must not have taken a reference on
    // it.
    EXPECT_EQ(a->getRefCount(), 1);
    a->release();
    b->release();
}

// Four threads acquire and release the same description 2000 times each, so the count can fall to
// zero while another thread is looking the object up. This exercises the rule that closing and
// unlisting happen under one lock.
TEST_F(StateObjectTest, ConcurrentAcquireAndReleaseNeverReviveAClosedObject) {
    // Set before the first thread starts and cleared after the last has joined, so it does not
    // change while they run.
    setMultithreadFlag(true);
    const nDraw::DepthStencilStateDesc desc{0x43, 0x777};
    // Built directly and therefore never listed: the threads compare against words that no release
    // can take away.
    const nDraw::DepthStencilState reference(desc);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                nDraw::DepthStencilState* s = nDraw::DepthStencilState::acquire(desc);
                ASSERT_NE(s, nullptr);
                // A returned object must hold at least the reference this thread has just been
                // given.
                ASSERT_GT(s->getRefCount(), 0);
                // Read before the release, since the object may be gone afterwards, and asserted
                // after it, so that a mismatch does not skip the release.
                const bool same = s->getWords()[0] == reference.getWords()[0] &&
                                  s->getWords()[1] == reference.getWords()[1];
                s->release();
                ASSERT_TRUE(same);
            }
        });
    }
    for (auto& t : threads) t.join();
    setMultithreadFlag(false);
    nDraw::DepthStencilState* s = nDraw::DepthStencilState::acquire(desc);
    // With all threads done, a count of 1 shows that no reference was left behind on an object
    // still in the table.
    EXPECT_EQ(s->getRefCount(), 1);
    s->release();
}

TEST_F(StateObjectTest, ApplyingBlendWordsSetsDeviceStates) {
    nDraw::BlendState s({blendMode(1, 4, 5, 3), 1, 0, 4, {0x7, 0x1, 0x2, 0x4}, 0});
    // Without previous words all 11 entries of the blend table are set.
    EXPECT_EQ(nDraw::applyBlendState(*mDevice, s.getWords(), nullptr), 11u);
    gpu::Device& d = *mDevice;
    EXPECT_EQ(d.getRenderState(RenderState::AlphaBlendEnable), 1u);
    EXPECT_EQ(d.getRenderState(RenderState::SrcBlend), 5u);
    EXPECT_EQ(d.getRenderState(RenderState::DestBlend), 6u);
    // Device values, not engine codes: operation 3 arrives as 4, and alpha operation 4 below as 5.
    EXPECT_EQ(d.getRenderState(RenderState::BlendOp), 4u);
    EXPECT_EQ(d.getRenderState(RenderState::SrcBlendAlpha), 2u);
    EXPECT_EQ(d.getRenderState(RenderState::DestBlendAlpha), 1u);
    EXPECT_EQ(d.getRenderState(RenderState::BlendOpAlpha), 5u);
    EXPECT_EQ(d.getRenderState(RenderState::ColorWriteEnable), 0x7u);
    EXPECT_EQ(d.getRenderState(RenderState::ColorWriteEnable1), 0x1u);
    EXPECT_EQ(d.getRenderState(RenderState::ColorWriteEnable2), 0x2u);
    EXPECT_EQ(d.getRenderState(RenderState::ColorWriteEnable3), 0x4u);

    // Against previous words only the differing fields are set.
    nDraw::BlendState t({blendMode(1, 4, 1, 3), 1, 0, 4, {0x7, 0x1, 0x2, 0x4}, 0});
    // A marker written behind the packed words' back. If the apply call set the unchanged source
    // factor again, the 9 would be replaced by 5.
    d.setRenderState(RenderState::SrcBlend, 9);  // not re-set: its field is unchanged
    // Destination factor 5 became 1, so that single field is set and reads back as 2.
    EXPECT_EQ(nDraw::applyBlendState(d, t.getWords(), s.getWords()), 1u);
    EXPECT_EQ(d.getRenderState(RenderState::DestBlend), 2u);
    EXPECT_EQ(d.getRenderState(RenderState::SrcBlend), 9u);
}

TEST_F(StateObjectTest, ApplyingDepthStencilRasterizerAndSamplerWords) {
    gpu::Device& d = *mDevice;
    // The front and back codes differ from each other, so mixing up the faces or two operations
    // would give a wrong value below.
    nDraw::DepthStencilState ds({dsWord0(1, 0, 1, 1, 0x3C, 0xC3, 1, 2), dsWord1(3, 5, 4, 5, 6, 2)});
    EXPECT_EQ(nDraw::applyDepthStencilState(d, ds.getWords(), nullptr), 15u);
    const std::pair<RenderState, uint32_t> dsExpected[] = {
        {RenderState::ZEnable, 1},          {RenderState::ZWriteEnable, 0},
        {RenderState::ZFunc, 2},            {RenderState::StencilEnable, 1},
        {RenderState::StencilMask, 0x3C},   {RenderState::StencilWriteMask, 0xC3},
        {RenderState::StencilFail, 2},      {RenderState::StencilZFail, 3},
        {RenderState::StencilPass, 4},      {RenderState::StencilFunc, 6},
        {RenderState::TwoSidedStencilMode, 1}, {RenderState::CcwStencilFail, 5},
        {RenderState::CcwStencilZFail, 6},  {RenderState::CcwStencilPass, 7},
        {RenderState::CcwStencilFunc, 3},
    };
    for (const auto& [state, value] : dsExpected) EXPECT_EQ(d.getRenderState(state), value) << uint32_t(state);

    // Switch pattern 0x6 turns on scissor test and multisampling only. The negative bias checks
    // that the sign survives the scaling.
    nDraw::RasterizerState rs({0u | (2u << 3) | (0x6u << 7), -32, 0, 2.0f});
    // Copy 1 is applied first, so culling back faces, normally 3 with clockwise fronts, arrives as
    // 2.
    EXPECT_EQ(nDraw::applyRasterizerState(d, rs.getWords(1), nullptr), 8u);
    const std::pair<RenderState, uint32_t> rsExpected[] = {
        {RenderState::FillMode, 2},
        {RenderState::CullMode, 2},  // flipped copy of cull-back
        {RenderState::Clipping, 0},
        {RenderState::ScissorTestEnable, 1},
        {RenderState::MultisampleAntialias, 1},
        {RenderState::AntialiasedLineEnable, 0},
        {RenderState::DepthBias, gpu::floatBits(-32.0f / 16777216.0f)},
        {RenderState::SlopeScaleDepthBias, gpu::floatBits(2.0f)},
    };
    for (const auto& [state, value] : rsExpected) EXPECT_EQ(d.getRenderState(state), value) << uint32_t(state);
    // Switching to the other winding copy changes only the cull mode.
    EXPECT_EQ(nDraw::applyRasterizerState(d, rs.getWords(0), rs.getWords(1)), 1u);
    // Back to the value of copy 0; fill, bias, slope and switches are the same in both copies and
    // were skipped.
    EXPECT_EQ(d.getRenderState(RenderState::CullMode), 3u);

    // Blue alone is lit in the border colour, and it must land in the lowest byte. The address
    // codes 0, 3 and 4 arrive as 1, 4 and 5.
    nDraw::SamplerState ss({7u | (3u << 11) | (4u << 14) | (8u << 17), gpu::floatBits(1.5f), 5.0f, 0,
                            {0.0f, 0.0f, 1.0f, 0.0f}});
    EXPECT_EQ(nDraw::applySamplerState(d, 3, ss.getWords(), nullptr), 10u);
    const std::pair<SamplerStateType, uint32_t> ssExpected[] = {
        {SamplerStateType::AddressU, 1},   {SamplerStateType::AddressV, 4},
        {SamplerStateType::AddressW, 5},   {SamplerStateType::BorderColor, 0x000000FF},
        {SamplerStateType::MagFilter, 2},  {SamplerStateType::MinFilter, 2},
        {SamplerStateType::MipFilter, 2},  {SamplerStateType::MaxAnisotropy, 8},
        {SamplerStateType::MaxMipLevel, 5}, {SamplerStateType::MipMapLodBias, gpu::floatBits(1.5f)},
    };
    for (const auto& [type, value] : ssExpected) EXPECT_EQ(d.getSamplerState(3, type), value) << uint32_t(type);
    // Sampler 3 received 4 for this state, so a 1 here shows that the sampler index was respected.
    EXPECT_EQ(d.getSamplerState(2, SamplerStateType::AddressV), 1u);  // other samplers untouched
}

}  // namespace
