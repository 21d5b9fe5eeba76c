// Opening a scene on a draw context: the scene's slots and the per-frame preparation of its
// passes (clears, depth reduction, HDR reduction, anti-aliasing and the final copy).
#include <algorithm>
#include <cmath>

#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"

namespace {

constexpr uint32_t kQuadTechnique = 0xA583BA66;
// No depth test and no depth write.
constexpr uint32_t kDepthStencilPlainSlot = 418;
constexpr uint32_t kAntiAliasTechnique = 0x47BF2A68;
constexpr uint32_t kAlphaStateMask = 0x1FFFF8;  // draw-state bits 3-20
constexpr uint32_t kAlphaStateScene = (7u << 3) | (1u << 19);
constexpr uint32_t kOverlayView = 8;
constexpr uint32_t kCommonView = 9;

using nDraw::Scene;
using nDraw::Texture;

bool hasTargets(const Scene& scene, uint32_t pass) {
    return scene.getPassTarget(pass, 0) || scene.getPassDepth(pass);
}

JxPoint sizeOf(const Texture* texture) {
    return texture ? JxPoint{int32_t(texture->getWidth()), int32_t(texture->getHeight())} : JxPoint{1, 1};
}

}  // namespace

void cDraw::beginScene(nDraw::Scene* scene, uint32_t tagFlags, const char* name) {
    // A refused tag changes nothing: its endScene is ignored as well.
    if (pushTag(tagFlags, name) != 0 || !scene) return;
    uint32_t* core = mState.core;
    scene->markUsed();
    core[kPassWord] = (core[kPassWord] & ~31u) | 1;
    mState.scene = scene;
    core[kScene] = mpMemory ? mpMemory->getObjectRef(scene) : 0;
    core[kPassWord] &= 31;

    uint32_t& drawState = core[kDrawStateWord];
    const uint32_t wanted = (drawState & ~kAlphaStateMask) | kAlphaStateScene;
    if (wanted != drawState) {
        drawState = wanted;
        markBinding(false);
    }
    const uint32_t view = getViewNumber();
    if (view == kOverlayView || view == kCommonView) return;
    prepareScenePasses(scene);
}

void cDraw::prepareScenePasses(nDraw::Scene* scene) {
    const sRender* render = sRender::getInstance();
    const bool srgb = render && render->isSrgbMode();
    const Scene& s = *scene;

    // Slots of the scene.
    const bool postIs1010102 = s.mpRTPostTarget && s.mpRTPostTarget->getFormat() == Scene::kFormat1010102;
    setSlotDefault(988, (s.mFlags & Scene::kFlagPostFormat) ? (postIs1010102 ? 989 : 990) : 988);
    setSlotDefault(982, srgb ? 983 : 982);
    setSlotDefault(1263, srgb ? 1264 : 1263);
    static constexpr uint32_t kSystemTextureSlots[4][2] = {{840, 26}, {882, 28}, {883, 29}, {884, 30}};
    for (const auto& [slot, index] : kSystemTextureSlots)
        setTextureSlot(slot, spSystemTextures ? spSystemTextures->getSystemTexture(index) : nullptr);
    // Log-encoded light accumulation clears to white.
    const bool logLight = s.mLightAccumulationPrecision == 3;
    setSlotDefault(1270, logLight ? 1273 : 1270);
    setSlotDefault(1271, logLight ? 1274 : 1271);
    setSlotDefault(1268, logLight ? 1269 : 1268);
    setSlotDefault(1752, 1752);
    setSlotDefault(1276, render && render->mDeferredLightingNormalType == 1 ? 1277 : 1276);
    setSlotDefault(1275, 1275);
    setSlotDefault(1733, render && render->mDeferredLightingFadeOutLighting ? 1734 : 1733);

    const float fill[4] = {logLight ? 1.0f : 0.0f, logLight ? 1.0f : 0.0f, logLight ? 1.0f : 0.0f,
                           logLight ? 1.0f : 0.0f};
    const float zero[4] = {0, 0, 0, 0};
    const float whiteClear[4] = {1, 1, 1, 0};
    const float blackOpaque[4] = {0, 0, 0, 1};
    const JxRect viewport = getViewport();
    const uint32_t priority = mState.core[kPassWord] >> 5;

    auto clearPass = [&](uint32_t pass, uint32_t flags, const float* colour, uint32_t stencil) {
        if (!hasTargets(s, pass)) return false;
        setScenePass(pass, true);
        clear(flags, colour, 1.0f, stencil);
        return true;
    };
    auto highest = [&](bool on) { setScenePassWord(getScenePass(), on ? kHighestPriority : priority); };
    // A quad over the viewport of the bound target. The copies neither test nor write depth (the
    // device keeps the last depth state a draw sets, and a clear's would write the quad's depth
    // over the scene's); the sub-pixel marks keep the stencil state they set.
    auto quad = [&](uint32_t techniquePass, bool keepDepthState = false) {
        if (!keepDepthState) setDepthStencilStateFromSlot(kDepthStencilPlainSlot);
        setTechnique(kQuadTechnique, techniquePass);
        const uint32_t size = mState.core[kTargetSize];
        const JxPoint targetSize{int32_t(size & 0xFFFF), int32_t(size >> 16)};
        sRender::drawScreenQuad(*this, getViewport(), getViewport(), targetSize, 0, false);
    };
    auto quadInto = [&](Texture* target, uint32_t techniquePass) {
        if (!target) return;
        setRenderTarget(target->getRenderTargetView(0), nullptr, 0);
        const JxPoint size = sizeOf(target);
        setViewport(0, 0, size.x, size.y);
        setDepthStencilStateFromSlot(kDepthStencilPlainSlot);
        setTechnique(kQuadTechnique, techniquePass);
        sRender::drawScreenQuad(*this, JxRect{0, 0, size.x, size.y}, JxRect{0, 0, size.x, size.y}, size, 0, false);
    };
    auto writeFloat = [&](uint32_t slot, uint32_t index, float value) {
        if (float* block = newConstantBlock(slot, index + 1, true)) block[index] = value;
    };

    clearPass(2, 63, whiteClear, 0);
    clearPass(3, 63, whiteClear, 0);
    clearPass(6, 15, zero, 0);
    if (!(render && render->mDeferredLightingForcedForwardRendering)) {
        clearPass(4, 15, zero, 0);
        if (clearPass(7, 15, fill, 0)) {
            highest(true);
            clear(32, zero, 1.0f, 0);
            highest(false);
        }
        if (clearPass(8, 63, zero, 1)) {
            writeFloat(450, 0, 0.0f);
            setTextureSlot(792, s.mpDepthTexture);
            quad(5);
            // Sub-pixel marks of the half-size translucent targets.
            if (s.mTransMode != 2) {
                static constexpr float kOffsets[3][2] = {{1, 0}, {0, 1}, {1, 1}};
                // A refused push is balanced by its pop; nothing is drawn without it.
                const bool saved = pushState(false);
                if (saved) setDepthStencilStateFromSlot(426);
                for (uint32_t i = 0; saved && i < 3; ++i) {
                    setStencilRef(2 + i);
                    if (float* block = newConstantBlock(452, 2, true)) {
                        block[0] = kOffsets[i][0];
                        block[1] = kOffsets[i][1];
                    }
                    quad(24, true);
                }
                popState(false);
            }
        }
        clearPass(9, 15, fill, 0);
    }
    if (Texture* ambient = s.getPassTarget(10, 0)) {
        setScenePassWord(10, priority);
        setRenderTarget(ambient->getRenderTargetView(0), nullptr, 3);
        clear(15, zero, 1.0f, 0);
    }

    // Pass 11: the background colour, linear under sRGB output. Scene targets hold linear colour
    // whatever their format's sRGB flag: nothing encodes on writing them, the display pass
    // encodes the screen.
    if (hasTargets(s, 11)) {
        setScenePass(11, true);
        float colour[4];
        for (uint32_t i = 0; i < 4; ++i) colour[i] = float((s.mClearColor >> (8 * i)) & 0xFF) / 255.0f;
        if (srgb)
            for (uint32_t i = 0; i < 3; ++i) colour[i] = std::pow(colour[i], 2.2f);
        const uint32_t lighting = (s.mLightingSettings >> 20) & 0xF;
        const float* scale = getConstantBlock(353);
        if (scale && (lighting == 1 || lighting == 6))
            for (uint32_t i = 0; i < 3; ++i) colour[i] *= scale[0];
        if (scale && (lighting == 2 || lighting == 7))
            for (uint32_t i = 0; i < 3; ++i) colour[i] *= scale[2];
        // Depth and stencil too unless the depth pre-pass has cleared them already.
        const bool depthCleared = s.getPassDepth(11) == s.getPassDepth(3);
        clear(depthCleared ? 15 : 63, colour, 1.0f, 0);
    }

    // Pass 17 draws into the pass-16 targets; with a readable copy of the main target the
    // viewport is copied into it. Pass 18: the half-size depth, or (without reduction) the
    // readable copy of the main target.
    if (s.mReduction) {
        if (hasTargets(s, 16)) {
            setScenePassWord(17, priority);
            Texture* colour = s.getPassTarget(16, 0);
            Texture* depth = s.getPassDepth(16);
            setRenderTarget(colour ? colour->getRenderTargetView(0) : nullptr,
                            depth ? depth->getDepthStencilView(0) : nullptr, 0);
            setViewport(viewport.left, viewport.top, viewport.right, viewport.bottom);
            if (s.mpMainTarget && s.mpMainTarget != colour) {
                const int32_t rect[4] = {viewport.left, viewport.top, viewport.right, viewport.bottom};
                copyTargetRect(rect, viewport.left, viewport.top, s.mpMainTarget, 0, 0);
            }
        }
        if (clearPass(18, 63, blackOpaque, 0)) {
            writeFloat(450, 0, 0.0f);
            setTextureSlot(792, s.mpDepthTexture);
            quad(5);
        }
    } else if (s.mpMainTarget && hasTargets(s, 18)) {
        setScenePass(18, true);
        highest(true);
        copyTargetToTexture(s.mpMainTarget, 0, 0);
        highest(false);
    }

    // Pass 19: the half-size target drawn over the main target, then the reduced HDR targets.
    if (s.mReduction && s.mpMainTargetReduction && hasTargets(s, 19)) {
        setScenePass(19, true);
        if (pushState(false)) {
            setBlendStateFromSlot(372);
            setTextureSlot(790, s.mpMainTargetReduction);
            quad(0);
        }
        popState(false);
    }
    if (s.mpHDRTarget && s.mpHDRTargetQuarter && hasTargets(s, 19)) {
        setScenePass(19, true);
        if (pushState(false)) {
            writeFloat(451, 0, s.mHDREmphasis);
            setTextureSlot(790, s.mpMainTarget);
            setTextureSlot(795, s.mpHDRTarget);
            setTextureSlot(796, s.mpHDRTargetQuarter);
            quadInto(s.mpHDRTarget, s.mHDREmphasis != 0.0f ? 22 : 2);
            setTextureSlot(790, s.mpHDRTarget);
            quadInto(s.mpHDRTargetQuarter, 23);
        }
        popState(false);
    }

    // Pass 20: the resolve, into the anti-aliasing target when a filter runs, then the filter
    // from that target into the post target.
    if (hasTargets(s, 20) && s.getPassResult(19)) {
        const uint32_t mode = render ? render->mAltAntiAlias : 0;
        Texture* filtered = mode >= 1 && mode <= 3 ? scene->getAntiAliasTarget() : nullptr;
        setScenePass(20, true);
        if (filtered) {
            setRenderTarget(filtered->getRenderTargetView(0), nullptr, 0);
            setViewport(viewport.left, viewport.top, viewport.right, viewport.bottom);
        }
        setSlotDefault(994, (mode == 2 || mode == 3) ? 996 : 994);
        setTextureSlot(790, s.getPassResult(19));
        quad(4);
        if ((s.mFlags & Scene::kFlagDistortion) && s.mpTempDistortionTex) {
            copyTargetToTexture(s.mpTempDistortionTex, 0, 0);
            setTextureSlot(867, s.mpTempDistortionTex);
        }
        if (filtered) {
            setScenePass(20, true);
            setViewport(viewport.left, viewport.top, viewport.right, viewport.bottom);
            setTextureSlot(790, filtered);
            setDepthStencilStateFromSlot(kDepthStencilPlainSlot);
            setTechnique(kAntiAliasTechnique, mode - 1);
            const uint32_t size = mState.core[kTargetSize];
            sRender::drawScreenQuad(*this, getViewport(), getViewport(),
                                    JxPoint{int32_t(size & 0xFFFF), int32_t(size >> 16)}, 0, false);
        }
    }

    // The final copy of the viewport, unless a part of the primary scene is drawn.
    setViewport(viewport.left, viewport.top, viewport.right, viewport.bottom);
    uint32_t width = 0, height = 0;
    s.getTargetSize(&width, &height);
    const bool whole = viewport.left == 0 && viewport.top == 0 && viewport.right == int32_t(width) &&
                       viewport.bottom == int32_t(height);
    if ((s.mFlags & Scene::kFlagPrimary) && !whole) return;
    if (!s.mpPostTarget || !hasTargets(s, 22)) return;
    // The frame's display output makes the same copy after the overlay, which does not read it:
    // a copy here would only make the overlay's first draw write the screen's bytes back.
    if (render && render->copiesOutputOf(scene)) return;
    setScenePass(22, true);
    highest(true);
    const int32_t rect[4] = {viewport.left, viewport.top, viewport.right, viewport.bottom};
    copyTargetRect(rect, viewport.left, viewport.top, s.mpPostTarget, 0, 0);
    highest(false);
}
