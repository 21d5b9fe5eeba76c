// sRender's screen passes: screen quads, the output to the displays, the frame cache, mip
// chains and the primary scene.
#include <algorithm>

#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"

namespace {

constexpr uint32_t kQuadTechnique = 0xA583BA66;
constexpr uint32_t kScreenQuadLayout = 0xABEE5001;
constexpr uint32_t kScreenQuadStride = 16;  // x, y, u, v
constexpr uint32_t kSlotSource = 790;
constexpr uint32_t kSlotCopyVariant = 996;
constexpr uint32_t kSlotGammaBlock = 447;
constexpr uint32_t kSlotLevelBlock = 352;
constexpr uint32_t kSlotQuadPlacement = 453;
constexpr uint32_t kSlotBlendCopy = 367;
constexpr uint32_t kSlotDepthPlain = 418;
constexpr uint32_t kSlotRasterizerQuad = 427;
constexpr uint32_t kSlotRasterizerCache = 443;
constexpr uint32_t kSrgbCopyValue = 0x6AE9A3E5;
constexpr uint32_t kPrimaryClearColour = 0xFF404040;

// Leaves the source texture, the copy variant and the depth and rasterizer states alone, so a pass
// that depends on those sets them itself.
void setCopyStates(cDraw& context) {
    context.setTechnique(kQuadTechnique, 0);
    context.setBlendStateFromSlot(kSlotBlendCopy);
    context.setBlendFactor(0x00FFFFFF);
}

// Slot 996 with the object of entry `from` and its own value word.
void setCopyVariant(cDraw& context, uint32_t from, uint32_t value) {
    // The default has to be loaded first: the next line reads back the object it put in the slot
    // and stores it again with `value` in place of the default's own word.
    context.setSlotDefault(kSlotCopyVariant, from);
    context.setObjectSlot(kSlotCopyVariant, context.getObjectSlot(kSlotCopyVariant).object, value);
}

// The copy as a window shows the screen: the copy applies the gamma (1 / `gamma`), and in sRGB
// mode encodes linear colour.
void setWindowedCopy(cDraw& context, float gamma, bool srgb) {
    // A gamma of 2 gives the exponent 0.5; zero or a negative gamma falls back to 1, which also
    // avoids the division by zero. If no block is handed out, the exponent is left unwritten.
    if (float* block = context.newConstantBlock(kSlotGammaBlock, 1))
        block[0] = gamma > 0.0f ? 1.0f / gamma : 1.0f;
    if (srgb)
        setCopyVariant(context, 997, kSrgbCopyValue);
    else
        context.setSlotDefault(kSlotCopyVariant, kSlotCopyVariant);
}

}  // namespace

// `source` is in texels of a texture of `textureSize`. With `fullBackBuffer` the `viewport`
// argument is ignored: the viewport is the whole back buffer, and the quad itself is shrunk and
// moved to the presentation rectangle.
void sRender::drawScreenQuad(cDraw& context, const JxRect& viewport, const JxRect& source,
                             JxPoint textureSize, uint32_t, bool fullBackBuffer) {
    // These defaults give the full clip-space quad: left -1, right 2 - 1 = 1, top 1, bottom 1 - 2
    // = -1. e and d shift it, b and c are its width and height.
    float e = 0.0f, d = 0.0f, b = 2.0f, c = 2.0f;
    // Pixels sample at integer positions: with its corners half a pixel up and left of the
    // pixels' edges, the quad puts each pixel's sample on the middle of its own texel.
    float halfX = 0.0f, halfY = 0.0f;
    if (fullBackBuffer) {
        const sRender* render = getInstance();
        // Leaves before any state is changed, and keeps the divisions by width and height below
        // defined.
        if (!render || render->mBackBufferSize.x <= 0 || render->mBackBufferSize.y <= 0) return;
        const float width = float(render->mBackBufferSize.x);
        const float height = float(render->mBackBufferSize.y);
        context.setViewport(0, 0, render->mBackBufferSize.x, render->mBackBufferSize.y);
        // Entry 357 holds for this one quad. The matching call after endDraw puts 356 back, so
        // later quads drawn with `fullBackBuffer` false don't inherit it.
        context.setSlotDefault(kSlotQuadPlacement, 357);
        const JxRect& p = render->mPresentRect;
        // The quad writes every pixel it covers: only a back buffer it leaves uncovered is cleared.
        if (p.left > 0 || p.top > 0 || p.right < render->mBackBufferSize.x || p.bottom < render->mBackBufferSize.y) {
            const float black[4] = {0, 0, 0, 1};
            context.clear(15, black, 1.0f, 0);
        }
        // Pixels become clip units, where the whole width is 2. With a back buffer 1280 wide and a
        // rectangle from 160 to 1120, e is -0.25 and b is 1.5, so the quad runs from -0.75 to 0.75
        // before the half-pixel shift.
        e = float(p.left) / width * -2.0f;
        d = float(p.top) / height * -2.0f;
        b = float(p.right - p.left) / width * 2.0f;
        c = float(p.bottom - p.top) / height * 2.0f;
        // Clip space spans 2 units over `width` pixels, so one pixel is 2 / width and half of one
        // is 1 / width.
        halfX = 1.0f / width;
        halfY = 1.0f / height;
    } else {
        context.setViewport(viewport.left, viewport.top, viewport.right, viewport.bottom);
    }
    context.setVertexLayoutId(0, kScreenQuadLayout);
    context.setPrimitiveType(4);
    // An empty texture size counts as 1, so the divisions below stay defined.
    const float tw = float(std::max(textureSize.x, 1));
    const float th = float(std::max(textureSize.y, 1));
    const float uL = float(source.left) / tw, vT = float(source.top) / th;
    const float uR = float(source.right) / tw, vB = float(source.bottom) / th;
    context.beginDraw();
    // Without vertex memory nothing is written, but endDraw still closes the beginDraw and the
    // placement slot is still put back.
    if (auto* v = static_cast<float*>(context.allocVertices(4, kScreenQuadStride))) {
        // Clip-space y points up while the rectangle's y points down: d is zero or negative for a
        // top edge at or below the buffer's top, and the half pixel is added to y but subtracted
        // from x.
        const float l = -1 - e - halfX, r = b - 1 - e - halfX;
        const float t = 1 + d + halfY, btm = 1 + d - c + halfY;
        const float quad[4][4] = {{l, t, uL, vT}, {l, btm, uL, vB}, {r, t, uR, vT}, {r, btm, uR, vB}};
        std::copy(&quad[0][0], &quad[0][0] + 16, v);
    }
    context.endDraw();
    if (fullBackBuffer) context.setSlotDefault(kSlotQuadPlacement, 356);
}

// Picks who applies the gamma: the copy when windowed, the device when full screen. Only the sRGB
// encoding is the copy's work in both modes.
void sRender::drawToDisplay(cDraw& context, uint32_t display) {
    // The index is checked before it is used on mDisplays; a display without a back buffer is
    // skipped.
    if (display >= mDisplayCount || !mDisplays[display].backBuffer || !mpPrimaryScene) return;
    context.setRenderTarget(mDisplays[display].backBuffer, nullptr, 0);
    // Keeps the current scene pass and raises only the priority.
    context.setScenePassWord(context.getScenePass(), cDraw::kHighestPriority);
    context.setTextureSlot(kSlotSource, mpPrimaryScene->getOutputTexture());
    if (mFullScreen) {
        // The device's gamma ramp applies the gamma; linear colour is still encoded by the copy.
        if (!mSRGBMode) {
            context.setSlotDefault(kSlotCopyVariant, kSlotCopyVariant);
        } else {
            // The exponent 1 keeps this variant from applying the gamma a second time on top of
            // the ramp.
            if (float* block = context.newConstantBlock(kSlotGammaBlock, 1)) block[0] = 1.0f;
            setCopyVariant(context, 997, kSrgbCopyValue);
        }
    } else {
        setWindowedCopy(context, mGamma, mSRGBMode);
    }
    setCopyStates(context);
    drawScreenQuad(context, mPresentRect, JxRect{0, 0, mScreenSize.x, mScreenSize.y}, mScreenSize, 0, true);
}

// Uses the windowed copy even in full screen, so the gamma ends up in the view's own pixels.
void sRender::drawToView(cDraw& context, nDraw::RenderTargetView* view) {
    if (!view || !mpPrimaryScene || !mpPrimaryScene->getOutputTexture()) return;
    context.setRenderTarget(view, nullptr, 0);
    context.setScenePassWord(context.getScenePass(), cDraw::kHighestPriority);
    context.setTextureSlot(kSlotSource, mpPrimaryScene->getOutputTexture());
    setWindowedCopy(context, mGamma, mSRGBMode);
    setCopyStates(context);
    // The quad fills the view whatever its size, so the screen is stretched when the two sizes
    // differ.
    const JxRect whole{0, 0, int32_t(view->getWidth()), int32_t(view->getHeight())};
    drawScreenQuad(context, whole, JxRect{0, 0, mScreenSize.x, mScreenSize.y}, mScreenSize, 0,
                   false);
}

void sRender::captureFrameCache(cDraw& context) {
    if (mFrameCacheState != kFrameCacheRequested || !mpFrameCacheBuffer || !mpPrimaryScene) return;
    // Moving on from the requested state makes the capture happen once per request; further calls
    // return at the check above.
    mFrameCacheState = kFrameCacheCaptured;
    // Comes first, while the caller's render target is still bound. The quad of the final target
    // is then drawn over this copy in the same texture.
    context.copyTargetToTexture(mpFrameCacheBuffer, 0, 0);
    // A refused push is balanced by its pop.
    context.pushState(false);
    // From here to popState the bound target and slots are changed; the pop gives the caller its
    // own target back.
    context.setRenderTarget(mpFrameCacheBuffer->getRenderTargetView(0), nullptr, 0);
    context.setTextureSlot(kSlotSource, mpPrimaryScene->getFinalTarget());
    setCopyStates(context);
    context.setDepthStencilStateFromSlot(kSlotDepthPlain);
    context.setStencilRef(0);
    context.setRasterizerStateFromSlot(kSlotRasterizerCache);
    context.setSlotDefault(kSlotCopyVariant, kSlotCopyVariant);
    const JxRect screen{0, 0, mScreenSize.x, mScreenSize.y};
    drawScreenQuad(context, screen, screen, mScreenSize, 0, false);
    context.popState(false);
}

// Draws into whatever target is bound, with the blend state already set, since setCopyStates is
// not called here. The state stays captured, so the cache can be drawn again in later frames. A
// null rectangle means the whole screen.
void sRender::drawFrameCache(cDraw& context, const JxRect* destination, const JxRect* source) {
    if (mFrameCacheState != kFrameCacheCaptured || !mpFrameCacheBuffer) return;
    context.setSlotDefault(kSlotCopyVariant, kSlotCopyVariant);
    context.setTechnique(kQuadTechnique, 0);
    context.setTextureSlot(kSlotSource, mpFrameCacheBuffer);
    context.setDepthStencilStateFromSlot(kSlotDepthPlain);
    context.setStencilRef(0);
    context.setRasterizerStateFromSlot(kSlotRasterizerQuad);
    const JxRect screen{0, 0, mScreenSize.x, mScreenSize.y};
    drawScreenQuad(context, destination ? *destination : screen, source ? *source : screen, mScreenSize, 0,
                   false);
}

// Fills levels 1 and up, each from the level above it, so the order of the loop matters. With a
// large enough scratch target each level takes two draws, texture to scratch and scratch to level,
// so no draw reads the texture it writes.
void sRender::buildMipChain(cDraw& context, nDraw::Texture* texture, nDraw::Texture* scratch,
                            uint32_t variant, bool whiteLastLevel, uint32_t) {
    if (!texture) return;
    setCopyStates(context);
    context.setVertexLayoutId(0, kScreenQuadLayout);
    context.setPrimitiveType(4);
    const uint32_t levels = texture->getLevelCount();
    // The low 12 bits are kept and the upper 20 are XORed with the constant: 0x123 becomes
    // 0x95184123. The low 12 bits alone also choose the slot entry in the loop.
    const uint32_t variantValue = ((variant ^ 0x95184000u) & 0xFFFFF000u) | (variant & 0xFFF);
    for (uint32_t i = 1; i < levels; ++i) {
        // The shorter side reaches zero first and is held at 1: level 7 of a 256 x 64 texture is 2
        // x 1, level 8 is 1 x 1.
        const int32_t w = int32_t(std::max(texture->getWidth() >> i, 1u));
        const int32_t h = int32_t(std::max(texture->getHeight() >> i, 1u));
        nDraw::RenderTargetView* level = texture->getRenderTargetView(i);
        // Tests the size, not the index: a chain that stops above 1 x 1 gets no white level.
        if (whiteLastLevel && w == 1 && h == 1) {
            // Cleared in place: the texture's own level, never the scratch.
            if (!level) continue;
            const float white[4] = {1, 1, 1, 1};
            context.setRenderTarget(level, nullptr, 0);
            context.setViewport(0, 0, 1, 1);
            context.clear(15, white, 1.0f, 0);
            continue;
        }
        // A scratch target smaller than the level cannot hold it: the level is drawn directly.
        nDraw::RenderTargetView* through = scratch && int32_t(scratch->getWidth()) >= w &&
                                                   int32_t(scratch->getHeight()) >= h
                                               ? scratch->getRenderTargetView(0)
                                               : nullptr;
        nDraw::RenderTargetView* target = through ? through : level;
        if (!target) continue;
        context.setRenderTarget(target, nullptr, 0);
        context.setViewport(0, 0, w, h);
        const JxRect rect{0, 0, w, h};
        // The source slot gets the texture as a whole, so the block carries the index of the level
        // above: 0 while level 1 is drawn, 6 for level 7.
        if (float* block = context.newConstantBlock(kSlotLevelBlock, 1)) block[0] = float(i - 1);
        // Variant and source are set anew for each level, because the copy back from the scratch
        // leaves the plain variant and the scratch texture in their slots.
        setCopyVariant(context, variant & 0xFFF, variantValue);
        context.setTextureSlot(kSlotSource, texture);
        setCopyStates(context);
        // Source rectangle and texture size are equal, so u and v run from 0 to 1 over the whole
        // source level, whatever its real size.
        drawScreenQuad(context, rect, rect, JxPoint{w, h}, 0, false);
        // The level occupies only the top left w x h texels of the scratch, so this draw divides
        // by the scratch's size: 128 x 32 in a 128 x 128 scratch gives u up to 1 and v up to 0.25.
        if (through && level) {
            context.setRenderTarget(level, nullptr, 0);
            context.setSlotDefault(kSlotCopyVariant, kSlotCopyVariant);
            context.setTextureSlot(kSlotSource, scratch);
            drawScreenQuad(context, rect, rect,
                           JxPoint{int32_t(scratch->getWidth()), int32_t(scratch->getHeight())}, 0, false);
        }
    }
}

// ---- Primary scene -------------------------------------------------------------------------------

sRender::SceneDesc sRender::getSceneDesc() const {
    // A negative size becomes 0 rather than a huge unsigned number, and createPrimaryScene makes
    // no scene for 0. The values are positional and must follow the order of SceneDesc's fields.
    return SceneDesc{uint32_t(std::max(mScreenSize.x, 0)),
                     uint32_t(std::max(mScreenSize.y, 0)),
                     int32_t(mHDR),
                     int32_t(mAntiAlias),
                     mSceneAttribute | nDraw::Scene::kFlagPrimary,
                     0.0f,
                     kPrimaryClearColour,
                     int32_t(mDeferredLightingLight),
                     int32_t(mDeferredLightingHDR),
                     int32_t(mDeferredLightingTransparentType)};
}

// Bit 0 of `blend` is always set, bits 1 and 3 come together with FP16 blending, and bit 2 follows
// the format mask: FP16 blending alone gives 11. Both arrays share one index order, in which
// entries 0 and 2 are the FP16 masks.
void sRender::getSceneDeviceCaps(uint32_t* blend, uint16_t msaaLow[4], uint16_t msaaHigh[4]) const {
    *blend = 1u | (mFP16Blending ? 2u | 8u : 0u) | ((mRenderTargetFormats & 4) ? 4u : 0u);
    // Mode 0 (no multisampling) is always there.
    msaaLow[0] = uint16_t(mMsaaFP16 | 1);
    msaaLow[1] = uint16_t(mMsaaA2B10G10R10 | 1);
    msaaLow[2] = uint16_t(mMsaaFP16 | 1);
    msaaLow[3] = uint16_t(mMsaaA8R8G8B8 | 1);
    // Unlike the low masks these get no forced bit 0, so an entry may be 0.
    msaaHigh[0] = mCsaaFP16;
    msaaHigh[1] = uint16_t(mCsaaA2B10G10R10);
    msaaHigh[2] = mCsaaFP16;
    msaaHigh[3] = mCsaaA8R8G8B8;
}

// Releases the old pair first, so it can be called again after a size change. With an empty screen
// it leaves both pointers null, and the passes that need them return early.
void sRender::createPrimaryScene() {
    releasePrimaryScene();
    const SceneDesc d = getSceneDesc();
    if (d.width == 0 || d.height == 0) return;
    mpPrimaryScene = new nDraw::Scene(d.width, d.height, d.colourMode, d.multiSample, d.flags, d.hdrEmphasis,
                                      d.clearColour, d.accumulationMode, d.accumulationPrecision, d.transMode);
    // One level at the scene's size, so screen rectangles address the cache texel for texel.
    mpFrameCacheBuffer = nDraw::Texture::init2D(d.width, d.height, 1, 1, nDraw::kFormatA8R8G8B8,
                                                nDraw::Buffer::kUsageRenderTarget, 0, nullptr, nullptr);
}

// Clearing the pointers makes a second call do nothing. mFrameCacheState is left as it was, so a
// captured cache is still drawn once a new buffer exists.
void sRender::releasePrimaryScene() {
    if (mpPrimaryScene) mpPrimaryScene->release();
    if (mpFrameCacheBuffer) mpFrameCacheBuffer->release();
    mpPrimaryScene = nullptr;
    mpFrameCacheBuffer = nullptr;
}

// The value lives in the scene, not here: without a scene it reads as 0 and a set is dropped.
// createPrimaryScene passes 0 to each new scene, so the value must be set again after a rebuild.
float sRender::getHDREmphasis() const { return mpPrimaryScene ? mpPrimaryScene->mHDREmphasis : 0.0f; }

void sRender::setHDREmphasis(float value) {
    if (mpPrimaryScene) mpPrimaryScene->mHDREmphasis = value;
}
