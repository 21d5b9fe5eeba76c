/*
 * Checks the draw context by binding small textures and reading back the core words, constant
 * blocks and recorded commands in frame memory. Each test builds its own context through the
 * fixture, drives it through public calls, then follows references from an entry to its command
 * and on to the quad, stream or core block inside. The word positions used here, such as word 8
 * for a clear's quad, mirror the command layouts and must change with them. Several tests count
 * entries or bytes taken to show that a call recorded nothing.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "engine/render/draw_context.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/texture.h"
#include "engine/render/texture_test_support.h"

namespace {

using nDraw::Texture;
using nDraw::test::TextureRef;

// A context over test frame memory and shaders, next to a render system with a device for the
// textures and views it binds.
class DrawTargetTest : public nDraw::test::RenderFixture {
protected:
    // The base fixture comes first because the textures and views bound by the tests need its
    // device. TearDown goes the other way and drops the context before the render system.
    void SetUp() override {
        RenderFixture::SetUp();
        ctx = std::make_unique<draw_test::ContextFixture>();
    }
    void TearDown() override {
        ctx.reset();
        RenderFixture::TearDown();
    }
    cDraw& draw() { return ctx->draw; }
    uint32_t ref(const void* object) { return ctx->memory.getObjectRef(object); }
    // Null until the context has written a screen block, because getConstantBlock does not report
    // the shader system's default.
    const float* screen() { return draw().getConstantBlock(cDraw::kSlotScreen); }
    // Does not check that the entry exists; tests assert the entry count before they call it.
    const uint32_t* command(uint32_t entry) {
        return static_cast<const uint32_t*>(draw().fromRef(draw().getEntries()[entry].command));
    }
    // Returns a raw pointer, which the tests hand straight to a TextureRef. The misc argument lets
    // a test choose flags such as the alternate-defaults bit.
    static Texture* colourTarget(uint32_t w, uint32_t h, uint32_t misc = 0) {
        return Texture::init2D(w, h, 1, 1, nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageRenderTarget, misc,
                               nullptr, nullptr);
    }
    static Texture* depthTarget(uint32_t w, uint32_t h, uint32_t misc = 0) {
        return Texture::init2D(w, h, 1, 1, nDraw::kFormatD24S8, nDraw::Buffer::kUsageDepthTarget, misc,
                               nullptr, nullptr);
    }

    std::unique_ptr<draw_test::ContextFixture> ctx;
};

}  // namespace

TEST_F(DrawTargetTest, RenderTargetWordsAndScreenBlock) {
    TextureRef colour(colourTarget(320, 240));
    TextureRef depth(depthTarget(320, 240));
    cDraw& d = draw();
    d.setViewport(40, 30, 200, 150);  // no target yet: no screen block
    EXPECT_EQ(screen(), nullptr);
    d.setRenderTarget(colour->getRenderTargetView(0), depth->getDepthStencilView(0), 3);
    // Points into the live state, so the later checks through it see what the following calls
    // change.
    const uint32_t* core = d.getState().core;
    EXPECT_EQ(core[cDraw::kColourTargets], ref(colour->getRenderTargetView(0)));
    EXPECT_EQ(core[cDraw::kDepthTarget], ref(depth->getDepthStencilView(0)));
    // The mask leaves out bit 3, the record flag, which binding raises besides the count and
    // flags. What remains is a count of 1 and flags 3 shifted up by four.
    EXPECT_EQ(core[cDraw::kTargetWord] & 0xFFF7u, 1u | (3u << 4));
    EXPECT_EQ(core[cDraw::kTargetSize], 320u | (240u << 16));
    EXPECT_EQ(core[cDraw::kOutputEncodings], (colour->getMiscFlags() >> 20) & 0xF);
    // Binding marks the view as used, and that shows as the frame clock plus one.
    EXPECT_EQ(colour->getRenderTargetView(0)->getRefFrame(), int32_t(nDraw::getFrameClock() + 1));
    EXPECT_EQ(d.getColourTarget(0), colour->getRenderTargetView(0));

    // From the viewport 40, 30, 200, 150 on 320 x 240: 80 / 160 + 1 = 1.5 and 60 / 120 + 1 = 1.5
    // (negated), then 160 / 640 and 120 / 480 (negated) give a quarter each. The last two are the
    // reciprocals of the viewport's 160 x 120 size.
    const float expected[10] = {1.5f, -1.5f, 0.25f, -0.25f, 320, 240, 1 / 320.0f, 1 / 240.0f, 1 / 160.0f, 1 / 120.0f};
    ASSERT_NE(screen(), nullptr);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(screen()[i], expected[i]) << i;
    // Clip-space x = -1 maps to the viewport's left edge in texture coordinates.
    EXPECT_FLOAT_EQ((-1.0f + screen()[0]) * screen()[2], 40.0f / 320.0f);

    // The same binding again records nothing.
    const uint32_t taken = ctx->memory.commandBytesTaken();
    // An unchanged pointer shows that no new screen block was made, and the byte count that
    // nothing else was allocated either.
    const float* block = screen();
    d.setRenderTarget(colour->getRenderTargetView(0), depth->getDepthStencilView(0), 3);
    EXPECT_EQ(screen(), block);
    EXPECT_EQ(ctx->memory.commandBytesTaken(), taken);

    // Flag bit 5: floats 0-3 from the half-size viewport; the rectangle floats stay full size.
    d.setRenderTarget(colour->getRenderTargetView(0), depth->getDepthStencilView(0), 0x20);
    EXPECT_NE(core[cDraw::kTargetWord] & (1u << 9), 0u);
    // The half-size viewport runs from 20 to 100, so its width is 80, and the divisor is twice the
    // target width of 320.
    EXPECT_FLOAT_EQ(screen()[2], 80.0f / 640.0f);
    EXPECT_FLOAT_EQ(screen()[8], 1 / 160.0f);
}

TEST_F(DrawTargetTest, ViewportHalvesTowardZero) {
    TextureRef colour(colourTarget(64, 32));
    cDraw& d = draw();
    d.setRenderTarget(colour->getRenderTargetView(0), nullptr, 0);
    d.setViewport(-3, -5, 7, 9);
    const uint32_t* core = d.getState().core;
    // -3 / 2 gives -1 and -5 / 2 gives -2, where rounding down would give -2 and -3.
    const int32_t half[4] = {-1, -2, 3, 4};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(int32_t(core[cDraw::kHalfViewport + i]), half[i]);
    // A viewport of no width writes finite numbers.
    d.setViewport(5, 5, 5, 5);
    // The zero width and height reach the divisions in floats 0, 1, 8 and 9, which must fall back
    // to zero there.
    for (uint32_t i = 0; i < 10; ++i) EXPECT_TRUE(std::isfinite(screen()[i])) << i;
}

TEST_F(DrawTargetTest, TargetDefaultsPairAndSeveralTargets) {
    TextureRef plain(colourTarget(32, 32));
    TextureRef alternate(colourTarget(32, 32, 0x80000000u));
    TextureRef readableDepth(depthTarget(32, 32, Texture::kMiscDepthColour));
    cDraw& d = draw();
    d.setRenderTarget(alternate->getRenderTargetView(0), nullptr, 0);
    // In the test shaders the default object of slot n is 0x1000 + n, so the number added shows
    // whose default was taken.
    EXPECT_EQ(d.getObjectSlot(368).object, 0x1000u + 369);
    EXPECT_EQ(d.getObjectSlot(370).object, 0x1000u + 413);
    EXPECT_EQ(d.getObjectSlot(484).object, 0x1000u + 414);
    d.setRenderTarget(plain->getRenderTargetView(0), nullptr, 0);
    // An ordinary target must bring back each slot's own default, not leave the alternate one
    // behind.
    EXPECT_EQ(d.getObjectSlot(368).object, 0x1000u + 368);
    EXPECT_EQ(d.getObjectSlot(484).object, 0x1000u + 484);

    // A depth target with a colour view of its own becomes the secondary-output pair.
    d.setRenderTarget(plain->getRenderTargetView(0), readableDepth->getDepthStencilView(0), 1);
    const uint32_t* core = d.getState().core;
    // Flag 1 first pairs the plain colour target with the depth; the depth texture's own colour
    // view then replaces it, and that is what must remain.
    EXPECT_EQ(core[cDraw::kScenePair], ref(readableDepth->getRenderTargetView(0)));
    EXPECT_EQ(core[cDraw::kScenePair + 1], ref(readableDepth->getDepthStencilView(0)));

    nDraw::RenderTargetView* views[2] = {plain->getRenderTargetView(0), alternate->getRenderTargetView(0)};
    d.setRenderTargets(2, views, nullptr, 0);
    EXPECT_EQ(core[cDraw::kTargetWord] & 7, 2u);
    EXPECT_EQ(core[cDraw::kColourTargets + 1], ref(views[1]));
    const uint32_t e0 = (plain->getMiscFlags() >> 20) & 0xF, e1 = (alternate->getMiscFlags() >> 20) & 0xF;
    // The second target's encoding sits four bits above the first one's.
    EXPECT_EQ(core[cDraw::kOutputEncodings], e0 | (e1 << 4));
    // No colour target: encoding 13.
    d.setRenderTarget(nullptr, readableDepth->getDepthStencilView(0), 0);
    EXPECT_EQ(core[cDraw::kOutputEncodings], 13u);
    // Without a colour target the size comes from the depth view.
    EXPECT_EQ(core[cDraw::kTargetSize], 32u | (32u << 16));
}

TEST_F(DrawTargetTest, ClearRecordsColourQuadAndHonoursPassRange) {
    TextureRef colour(colourTarget(64, 64));
    cDraw& d = draw();
    d.setRenderTarget(colour->getRenderTargetView(0), nullptr, 0);
    const float rgba[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The flags combine the full colour mask 15 with 0x20, so the stencil value 7 must also reach
    // the render state checked below.
    d.clear(0x2F, rgba, 0.5f, 7);
    // One entry and not two: the quad's own entry has been taken back, and it is reached only
    // through the clear.
    ASSERT_EQ(d.getTagNum(), 1u);
    const uint32_t* clear = command(0);
    EXPECT_EQ(cDraw::headerKind(clear[0]), uint32_t(cDraw::kCmdClear));
    EXPECT_EQ(clear[1], 0x2Fu);
    const auto* quad = static_cast<const uint32_t*>(d.fromRef(clear[8]));
    ASSERT_NE(quad, nullptr);
    const auto* stream = static_cast<const uint32_t*>(d.fromRef(quad[4]));
    EXPECT_EQ(stream[4] & 0xFF, 28u);
    // The quad's first vertex lies at the stream's byte offset plus the start vertex times the
    // stride of 28. Floats 0-2 are the position, with the clear depth as z, and floats 3-6 the
    // colour.
    const auto* v = reinterpret_cast<const float*>(ctx->memory.getLockedVertices() + stream[5] + quad[6] * 28);
    EXPECT_EQ(v[0], -1.0f);
    EXPECT_EQ(v[2], 0.5f);
    EXPECT_EQ(v[3], 0.25f);
    EXPECT_EQ(v[6], 1.0f);
    // Stencil-only clear: the stencil value is the reference of the quad's render state.
    const auto* renderState = static_cast<const uint32_t*>(d.fromRef(quad[2]));
    EXPECT_EQ(renderState[1] & 0xFF, 7u);
    // The reference value 7 belongs to the quad alone; popState has to bring the caller's 0 back.
    EXPECT_EQ(d.getState().core[cDraw::kRenderStateWord] & 0xFF, 0u);  // restored

    // Keys outside the pass range record nothing.
    d.setPassRange(true, 0, 1);
    d.clear(15, rgba, 1.0f, 0);
    EXPECT_EQ(d.getTagNum(), 1u);
}

TEST_F(DrawTargetTest, AClearLeavesTheCallersBufferStreamsBound) {
    TextureRef colour(colourTarget(64, 64));
    cDraw& d = draw();
    d.setRenderTarget(colour->getRenderTargetView(0), nullptr, 0);
    // Stand-ins for the buffers: the context only takes their references.
    alignas(16) static const char vertexBuffer[16] = {}, indexBuffer[16] = {};
    const auto* vertices = reinterpret_cast<const nDraw::VertexBuffer*>(vertexBuffer);
    const auto* indices = reinterpret_cast<const nDraw::IndexBuffer*>(indexBuffer);
    // A stride of 16 and an offset of 32 differ from the quad's stride of 28, so the checks below
    // can tell the two streams apart.
    ASSERT_TRUE(d.setStreamBuffers(vertices, 16, 32, indices));
    const float black[4] = {};
    d.clear(0x10, black, 1.0f, 0);
    d.beginDraw();
    // Recorded without setting the buffers again, so it depends on clear having put the caller's
    // stream block back.
    ASSERT_TRUE(d.recordStreamDraw(true, 3, 0));
    d.endDraw();
    ASSERT_EQ(d.getTagNum(), 2u);
    EXPECT_EQ(cDraw::headerKind(command(0)[0]), uint32_t(cDraw::kCmdClear));
    // The draw reads the buffers bound before the clear, not the clear quad's vertices.
    const auto* stream = static_cast<const uint32_t*>(d.fromRef(command(1)[4]));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream[0], ref(vertices));
    EXPECT_EQ(stream[4] & 0xFF, 16u);
    EXPECT_EQ(stream[5], 32u);
    EXPECT_EQ(stream[10], ref(indices));
    // Frame-memory draws after the clear record their own streams as before.
    const uint32_t before = d.getTagNum();
    d.beginDraw();
    // Allocating vertices adds the entry itself, so no separate draw call is needed here.
    ASSERT_NE(d.allocVertices(3, 28), nullptr);
    d.endDraw();
    ASSERT_EQ(d.getTagNum(), before + 1);
    const auto* own = static_cast<const uint32_t*>(d.fromRef(command(before)[4]));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own[4] & 0xFF, 28u);
    // The restored buffer stream must not stick: this draw has to refer to its own vertices.
    EXPECT_NE(own[0], ref(vertices));
}

TEST_F(DrawTargetTest, ClearBordersClearsOnlyWhatLiesOutside) {
    TextureRef colour(colourTarget(320, 240));
    cDraw& d = draw();
    d.setRenderTarget(colour->getRenderTargetView(0), nullptr, 0);
    const float black[4] = {0, 0, 0, 1};
    d.setViewport(0, 0, 320, 240);
    d.clearBorders(15, black, 1.0f, 0);
    // The viewport covers the whole target, so none of the four borders has any area.
    EXPECT_EQ(d.getTagNum(), 0u);

    d.setViewport(10, 20, 300, 240);  // top, left and right borders
    d.clearBorders(15, black, 1.0f, 0);
    ASSERT_EQ(d.getTagNum(), 3u);
    // The order is top, left, right. The bottom border is skipped because the viewport ends at
    // 240, the target's height.
    const int32_t expected[3][4] = {{0, 0, 320, 20}, {0, 0, 10, 240}, {300, 0, 320, 240}};
    for (uint32_t i = 0; i < 3; ++i) {
        const auto* quad = static_cast<const uint32_t*>(d.fromRef(command(i)[8]));
        // Word 1 of the quad refers to the core block it plays with, which must hold the border's
        // rectangle rather than the caller's viewport.
        const auto* coreBlock = static_cast<const int32_t*>(d.fromRef(quad[1]));
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(coreBlock[cDraw::kViewport + k], expected[i][k]) << i;
    }
    EXPECT_EQ(d.getViewport().left, 10);  // restored
}

TEST_F(DrawTargetTest, CopiesSkipTheirOwnSource) {
    TextureRef source(colourTarget(64, 32));
    // Created on top of source, so it is a different Texture object that uses the same device
    // texture. Comparing the two pointers alone would not catch this copy.
    TextureRef sharing(Texture::init2D(64, 32, 1, 1, nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageRenderTarget, 0,
                                       source.p, nullptr));
    TextureRef other(colourTarget(64, 32));
    ASSERT_EQ(sharing->getSourceTexture(), source.p);
    cDraw& d = draw();
    d.setRenderTarget(source->getRenderTargetView(0), nullptr, 0);
    const int32_t rect[4] = {0, 0, 64, 32};
    // Left and right are both 5, so the width is zero although the height is not.
    const int32_t empty[4] = {5, 0, 5, 32};
    d.copyTargetRect(rect, 0, 0, source.p, 0, 0);
    d.copyTargetRect(rect, 0, 0, sharing.p, 0, 0);
    d.copyTargetRect(empty, 0, 0, other.p, 0, 0);
    d.copyTargetRect(rect, 0, 0, static_cast<Texture*>(nullptr), 0, 0);
    // The four calls cover the source itself, a texture sharing its memory, an empty rectangle and
    // a null texture; none may add an entry.
    EXPECT_EQ(d.getTagNum(), 0u);

    d.copyTargetToTexture(other.p, 0, 0);
    ASSERT_EQ(d.getTagNum(), 1u);
    const uint32_t* copy = command(0);
    EXPECT_EQ(cDraw::headerKind(copy[0]), uint32_t(cDraw::kCmdCopy));
    EXPECT_EQ(copy[1], ref(other.p));
    const int32_t words[4] = {0, 0, 64, 32};
    // Words 4-7 hold the rectangle, which is the destination texture's full size.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(int32_t(copy[4 + i]), words[i]);
    EXPECT_EQ(other->getRefFrame(), int32_t(nDraw::getFrameClock() + 1));
}

TEST_F(DrawTargetTest, ExhaustedMemoryDropsClearsAndCopies) {
    TextureRef colour(colourTarget(64, 64));
    TextureRef other(colourTarget(64, 64));
    cDraw& d = draw();
    d.setRenderTarget(colour->getRenderTargetView(0), nullptr, 0);
    // Takes memory in pieces of 4096 bytes until the first refusal. The target is bound before
    // this, so its screen block is already made.
    while (d.allocCommand(4096)) {
    }
    const float rgba[4] = {1, 1, 1, 1};
    d.clear(15, rgba, 1.0f, 0);
    d.copyTargetToTexture(other.p, 0, 0);
    EXPECT_EQ(d.getTagNum(), 0u);
    // Every push must be matched even when recording fails, or the stack would grow with each
    // dropped clear or copy.
    EXPECT_EQ(d.getStackDepth(), 0u);
}

// A block made from the current one takes no more of it than it holds: what lies after a short
// block in frame memory (here another slot's block of ones) never reaches the new block.
TEST_F(DrawTargetTest, ConstantBlockFromTheCurrentOneCopiesOnlyWhatItHolds) {
    cDraw& d = draw();
    constexpr uint32_t kSlot = 450, kOther = 451;
    // Only four floats long, and the block of ones is allocated after it, so reading past its end
    // could bring ones into the copy.
    float* small = d.newConstantBlock(kSlot, 4);
    ASSERT_NE(small, nullptr);
    std::fill(small, small + 4, 2.0f);
    float* ones = d.newConstantBlock(kOther, 64);
    ASSERT_NE(ones, nullptr);
    std::fill(ones, ones + 64, 1.0f);
    EXPECT_EQ(d.getConstantBlockFloats(kSlot), 4u);
    EXPECT_EQ(d.getConstantBlockFloats(kOther), 64u);
    // The sizes lie below, exactly at and above the four floats held: at 1 the request limits the
    // copy, at 5, 12 and 40 the held length does.
    for (uint32_t floats : {1u, 4u, 5u, 12u, 40u}) {
        SCOPED_TRACE(floats);
        const float* grown = d.newConstantBlock(kSlot, floats, true);
        ASSERT_NE(grown, nullptr);
        // The block is as long as asked (the slot has no default data here).
        EXPECT_EQ(d.getConstantBlockFloats(kSlot), floats);
        // The first four floats come from the old block and the rest must be zero. A 1.0 here
        // would have come from the neighbouring block.
        for (uint32_t i = 0; i < floats; ++i) EXPECT_EQ(grown[i], i < 4 ? 2.0f : 0.0f) << "float " << i;
        // Back to the four-float block for the next case.
        float* again = d.newConstantBlock(kSlot, 4);
        ASSERT_NE(again, nullptr);
        std::fill(again, again + 4, 2.0f);
    }
    // A longer block copied into a shorter request keeps its length and every value.
    float* longer = d.newConstantBlock(kSlot, 16);
    ASSERT_NE(longer, nullptr);
    // Different values in each place show that the copy starts at the first float and keeps the
    // order.
    for (uint32_t i = 0; i < 16; ++i) longer[i] = float(i);
    const float* copy = d.newConstantBlock(kSlot, 4, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(d.getConstantBlockFloats(kSlot), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(copy[i], float(i));
}
