#include <memory>

#include <gtest/gtest.h>

#include "engine/render/draw_context.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system_test_support.h"
#include "engine/render/texture.h"
#include "engine/render/texture_test_support.h"

namespace {

using nDraw::Texture;

const void* memoryOf(const Texture* t) { return t->getDeviceTexture().tex2D.get(); }

Texture* named(const char* group, const char* name, uint32_t size = 32) {
    return Texture::initFromDesc(nDraw::NamedTargetDesc{group, name, size, size, 1, 1, nDraw::kFormatA8R8G8B8,
                                                        nDraw::Buffer::kUsageRenderTarget, 0});
}

const uint32_t* commandAt(const cDraw& d, uint32_t entry) {
    return static_cast<const uint32_t*>(d.fromRef(d.getEntries()[entry].command));
}

// The four (x, y, u, v) vertices of a screen quad's draw command.
const float* quadVertices(const draw_test::ContextFixture& f, uint32_t entry) {
    const uint32_t* cmd = commandAt(f.draw, entry);
    const auto* stream = static_cast<const uint32_t*>(f.draw.fromRef(cmd[4]));
    return reinterpret_cast<const float*>(f.memory.getLockedVertices() + stream[5] + cmd[6] * (stream[4] & 0xFF));
}

using ScreenTest = nDraw::test::RenderFixture;

// An A8R8G8B8 render-target texture; levels 0 makes the whole chain.
Texture* renderTarget(uint32_t width, uint32_t height, uint32_t levels) {
    return Texture::init2D(width, height, levels, 1, nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageRenderTarget,
                           0, nullptr, nullptr);
}

}  // namespace

TEST_F(ScreenTest, SharedTargetMatching) {
    const uint32_t before = mRender->getSharedTargetCount();
    nDraw::test::TextureRef x1(named("A", "X"));
    nDraw::test::TextureRef x2(named("A", "X"));    // same group and name: shares
    nDraw::test::TextureRef y(named("A", "Y"));     // same group, other name: own memory
    nDraw::test::TextureRef z(named("B", "Z"));     // other group: shares the first
    nDraw::test::TextureRef w(named("B", "W"));     // B already uses X's memory: takes Y's
    nDraw::test::TextureRef v(named("C", "V", 16)); // other shape: own memory
    ASSERT_TRUE(x1->isNamedTarget());
    EXPECT_EQ(mRender->getSharedTargetCount(), before + 6);
    EXPECT_EQ(memoryOf(x2.p), memoryOf(x1.p));
    EXPECT_NE(memoryOf(y.p), memoryOf(x1.p));
    EXPECT_EQ(memoryOf(z.p), memoryOf(x1.p));
    EXPECT_EQ(memoryOf(w.p), memoryOf(y.p));
    EXPECT_NE(memoryOf(v.p), memoryOf(x1.p));
    EXPECT_NE(memoryOf(v.p), memoryOf(y.p));

    // Holder and registry hold one reference each: the holder's release ends the target.
    EXPECT_EQ(v->getRefCount(), 2);
    v.p->release();
    v.p = nullptr;
    EXPECT_EQ(mRender->getSharedTargetCount(), before + 5);
    // A target whose memory others use lives on until they are gone.
    y.p->release();
    y.p = nullptr;
    EXPECT_EQ(mRender->getSharedTargetCount(), before + 5);
    w.p->release();
    w.p = nullptr;
    EXPECT_EQ(mRender->getSharedTargetCount(), before + 3);
}

TEST_F(ScreenTest, FrameCacheStates) {
    mRender->createPrimaryScene();
    nDraw::Scene* scene = mRender->getPrimaryScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(mRender->getFrameCacheBuffer(), nullptr);
    draw_test::ContextFixture f;
    cDraw& d = f.draw;
    d.setRenderTarget(scene->getFinalTarget()->getRenderTargetView(0), nullptr, 0);

    mRender->drawFrameCache(d, nullptr, nullptr);  // nothing captured yet
    mRender->captureFrameCache(d);                 // nothing requested
    EXPECT_EQ(d.getTagNum(), 0u);

    mRender->beginFrameCache();
    EXPECT_EQ(mRender->getFrameCacheState(), uint32_t(sRender::kFrameCacheRequested));
    mRender->captureFrameCache(d);
    EXPECT_EQ(mRender->getFrameCacheState(), uint32_t(sRender::kFrameCacheCaptured));
    ASSERT_EQ(d.getTagNum(), 2u);  // the copy, then the quad of the final target
    EXPECT_EQ(cDraw::headerKind(commandAt(d, 0)[0]), uint32_t(cDraw::kCmdCopy));
    EXPECT_EQ(commandAt(d, 0)[1], f.memory.getObjectRef(mRender->getFrameCacheBuffer()));
    EXPECT_EQ(d.getColourTarget(0), scene->getFinalTarget()->getRenderTargetView(0));  // restored
    mRender->captureFrameCache(d);  // captured once only
    EXPECT_EQ(d.getTagNum(), 2u);

    // A reset keeps the state: the cache is shown from the new texture.
    mRender->releasePrimaryScene();
    mRender->createPrimaryScene();
    mRender->drawFrameCache(d, nullptr, nullptr);
    EXPECT_EQ(d.getTagNum(), 3u);
    EXPECT_EQ(d.getObjectSlot(790).object, f.memory.getObjectRef(mRender->getFrameCacheBuffer()));

    mRender->endFrameCache();
    mRender->drawFrameCache(d, nullptr, nullptr);
    EXPECT_EQ(d.getTagNum(), 3u);
}

TEST_F(ScreenTest, MipChainThroughScratch) {
    nDraw::test::TextureRef texture(renderTarget(256, 64, 0));
    nDraw::test::TextureRef scratch(renderTarget(128, 128, 1));
    ASSERT_EQ(texture->getLevelCount(), 9u);
    draw_test::ContextFixture f;
    mRender->buildMipChain(f.draw, texture.p, scratch.p, 0x123, true, 0);
    // Levels 1-7 drawn into the scratch and copied back; level 8 (1 x 1) cleared to white.
    ASSERT_EQ(f.draw.getTagNum(), 7u * 2 + 1);
    const float* down = quadVertices(f, 0);
    const float* back = quadVertices(f, 1);
    EXPECT_FLOAT_EQ(down[12 + 2], 1.0f);
    EXPECT_FLOAT_EQ(down[12 + 3], 1.0f);
    EXPECT_FLOAT_EQ(back[12 + 2], 1.0f);   // 128 of the scratch's 128
    EXPECT_FLOAT_EQ(back[12 + 3], 0.25f);  // 32 of 128
    const uint32_t* last = commandAt(f.draw, 14);
    EXPECT_EQ(cDraw::headerKind(last[0]), uint32_t(cDraw::kCmdClear));
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(last)[4], 1.0f);

    // A scratch smaller than a level is not used for it.
    nDraw::test::TextureRef small(renderTarget(64, 64, 1));
    draw_test::ContextFixture g;
    mRender->buildMipChain(g.draw, texture.p, small.p, 0x123, false, 0);
    EXPECT_EQ(g.draw.getTagNum(), 1u + 2u * 7);  // level 1 direct, levels 2-8 through the scratch
    EXPECT_EQ(g.draw.getColourTarget(0), texture->getRenderTargetView(8));
}

TEST_F(ScreenTest, TheWhiteLastLevelIsClearedOnTheTextureItself) {
    nDraw::test::TextureRef texture(renderTarget(8, 8, 0));
    nDraw::test::TextureRef scratch(renderTarget(8, 8, 1));
    ASSERT_EQ(texture->getLevelCount(), 4u);
    for (Texture* through : {static_cast<Texture*>(nullptr), scratch.p}) {
        draw_test::ContextFixture f;
        mRender->buildMipChain(f.draw, texture.p, through, 0x123, true, 0);
        const uint32_t last = f.draw.getTagNum() - 1;
        ASSERT_EQ(cDraw::headerKind(commandAt(f.draw, last)[0]), uint32_t(cDraw::kCmdClear)) << (through != nullptr);
        // The clear is the last command, recorded with the texture's 1 x 1 level bound.
        EXPECT_EQ(f.draw.getColourTarget(0), texture->getRenderTargetView(3)) << (through != nullptr);
        EXPECT_EQ(f.draw.getState().core[cDraw::kViewport + 2], 1u);
        EXPECT_EQ(f.draw.getState().core[cDraw::kViewport + 3], 1u);
    }
}

using DisplayTest = render_system_test::FullRenderFixture;

TEST_F(DisplayTest, GammaGoesToTheShaderOnlyWhenWindowed) {
    // With sRGB output (the default) and without it.
    for (const bool srgb : {true, false}) {
        SCOPED_TRACE(srgb ? "sRGB output" : "no sRGB output");
        mRender.reset();
        start(srgb ? 0 : sRender::kCreateNoSrgb);
        settle();
        ASSERT_EQ(mRender->isSrgbMode(), srgb);
        ASSERT_FALSE(mRender->isFullScreen());
        ASSERT_NE(mRender->getPrimaryScene(), nullptr);
        mRender->setGamma(2.0f);
        {
            draw_test::ContextFixture f;
            mRender->drawToDisplay(f.draw, 0);
            const float* gamma = f.draw.getConstantBlock(447);
            ASSERT_NE(gamma, nullptr);
            EXPECT_FLOAT_EQ(gamma[0], 0.5f);
            const cDraw::ObjectSlot copy = f.draw.getObjectSlot(996);
            if (srgb) {
                EXPECT_EQ(copy.object, 0x1000u + 997);
                EXPECT_EQ(copy.value, 0x6AE9A3E5u);
            } else {
                EXPECT_EQ(copy.object, 0x1000u + 996);
            }
            // The screen lands in the presentation rectangle, which covers the whole back buffer:
            // no clear goes before it. Its corners lie half a pixel up and left of the pixels'
            // edges (2 / size in clip space is one pixel), so that pixel i samples texel i at its
            // middle, (i + 0.5) / size.
            const JxPoint back = mRender->getBackBufferSize();
            ASSERT_EQ(back.x, mRender->getScreenSize().x);
            ASSERT_EQ(back.y, mRender->getScreenSize().y);
            ASSERT_EQ(f.draw.getTagNum(), 1u);
            EXPECT_NE(cDraw::headerKind(commandAt(f.draw, 0)[0]), uint32_t(cDraw::kCmdClear));
            EXPECT_EQ(f.draw.getEntries()[0].key & 0x7FFFFFF, 0x7FFFFFFu);
            const float* v = quadVertices(f, 0);
            const float halfX = 1.0f / float(back.x), halfY = 1.0f / float(back.y);
            EXPECT_FLOAT_EQ(v[0], -1.0f - halfX);
            EXPECT_FLOAT_EQ(v[1], 1.0f + halfY);
            EXPECT_FLOAT_EQ(v[2], 0.0f);
            EXPECT_FLOAT_EQ(v[3], 0.0f);
            EXPECT_FLOAT_EQ(v[12], 1.0f - halfX);
            EXPECT_FLOAT_EQ(v[13], -1.0f + halfY);
            EXPECT_FLOAT_EQ(v[14], 1.0f);
            EXPECT_FLOAT_EQ(v[15], 1.0f);
            // Pixel x's sample (x + 0.5 right of the quad's left edge) reads u = (x + 0.5) / width.
            for (int32_t x : {0, 1, back.x / 2, back.x - 1}) {
                const float ndc = -1.0f + (float(x) * 2.0f) / float(back.x);
                const float u = v[2] + (ndc - v[0]) / (v[12] - v[0]) * (v[14] - v[2]);
                EXPECT_NEAR(u * float(back.x), float(x) + 0.5f, 1e-3f) << x;
            }
        }
        {
            // A narrower presentation rectangle leaves columns uncovered: the back buffer is
            // cleared first, and the quad's corners still lie half a pixel left of its edges.
            const JxPoint back = mRender->getBackBufferSize();
            mRender->setPresentWidth(uint32_t(back.x / 2));
            draw_test::ContextFixture f;
            mRender->drawToDisplay(f.draw, 0);
            ASSERT_EQ(f.draw.getTagNum(), 2u);
            EXPECT_EQ(cDraw::headerKind(commandAt(f.draw, 0)[0]), uint32_t(cDraw::kCmdClear));
            const float* v = quadVertices(f, 1);
            const int32_t left = (back.x - back.x / 2) / 2;
            EXPECT_FLOAT_EQ(v[0],
                            -1.0f + 2.0f * float(left) / float(back.x) - 1.0f / float(back.x));
            mRender->setPresentWidth(uint32_t(back.x));
        }
        const JxPoint size = mRender->getBackBufferSize();
        mRender->toggleFullScreen(true, size, true);
        settle();
        ASSERT_TRUE(mRender->isFullScreen());
        draw_test::ContextFixture f;
        mRender->drawToDisplay(f.draw, 0);
        // The device's gamma ramp applies the gamma; linear colour is still encoded by the copy.
        const float* gamma = f.draw.getConstantBlock(447);
        const cDraw::ObjectSlot copy = f.draw.getObjectSlot(996);
        if (srgb) {
            ASSERT_NE(gamma, nullptr);
            EXPECT_FLOAT_EQ(gamma[0], 1.0f);
            EXPECT_EQ(copy.object, 0x1000u + 997);
            EXPECT_EQ(copy.value, 0x6AE9A3E5u);
        } else {
            EXPECT_EQ(gamma, nullptr);
            EXPECT_EQ(copy.object, 0x1000u + 996);
            EXPECT_EQ(copy.value, 996u);
        }
    }
}
