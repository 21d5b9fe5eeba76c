#include "engine/scene/ambient_occlusion_filter.h"

#include <algorithm>
#include <cstdint>

#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"

// The draw of the ambient-occlusion filter: the local and the global term (each at its own
// scale, from the scene depth or from the other term's maps), the composite into one channel of
// the scene's ambient mask, and the optional bounce passes. The building blocks they chain
// (linear depths, normals, occlusion with its constants, blur) are in
// ambient_occlusion_filter.cpp.

namespace {

JxRect aoScaledRect(const JxRect& r, uint32_t scale) {
    const int32_t s = int32_t(std::max(1u, scale));
    return {r.left / s, r.top / s, r.right / s, r.bottom / s};
}

void aoSetViewportRect(cDraw& d, const JxRect& r) {
    d.setViewport(r.left, r.top, r.right, r.bottom);
}

JxPoint aoTextureSize(const nDraw::Texture* t) {
    return t ? JxPoint{int32_t(std::max(1u, t->getWidth())), int32_t(std::max(1u, t->getHeight()))}
             : JxPoint{1, 1};
}

// The scene's back-face depth when the filter uses it.
nDraw::Texture* aoBackFaceOf(const cDraw& d, bool use) {
    const nDraw::Scene* scene = d.getScene();
    return use && scene ? scene->mpBackFaceDepthStencil : nullptr;
}

// The shader-system object id of an entry in the context's shader source (the entry itself
// without one).
uint32_t aoTechniqueOf(const cDraw& d, uint32_t entry) {
    cDraw::ShaderSource* s = d.getShaderSource();
    return s && entry < s->getEntryCount() ? s->getObjectId(entry) : entry;
}

// One quad over `viewport` reading the part of a `map` that covers the same part of the scene:
// source coordinates scaled from the scene's target to the map's size.
void aoDrawScaledQuad(cDraw& d, const JxRect& viewport, const nDraw::Texture* map) {
    const nDraw::Scene* scene = d.getScene();
    uint32_t sw = 0, sh = 0;
    if (scene) scene->getTargetSize(&sw, &sh);
    const JxPoint m = aoTextureSize(map);
    const float kx = sw ? float(m.x) / float(sw) : 1.0f, ky = sh ? float(m.y) / float(sh) : 1.0f;
    const JxRect source = {int32_t(float(viewport.left) * kx), int32_t(float(viewport.top) * ky),
                           int32_t(float(viewport.right) * kx), int32_t(float(viewport.bottom) * ky)};
    filter::drawFilterQuadInViewport(d, viewport, source, m);
}

}  // namespace

uint32_t uAmbientOcclusionFilter::localDrawScale() const {
    switch (mResolution) {
    case 0:
    case 1: return 1;
    case 2:
    case 3: return 2;
    case 4: return 4;
    default: return 1;
    }
}

uint32_t uAmbientOcclusionFilter::globalDrawScale() const {
    switch (mResolution) {
    case 0: return 1;
    case 1:
    case 2: return 2;
    case 3:
    case 4: return 4;
    default: return 1;
    }
}

void uAmbientOcclusionFilter::draw(cDraw* context) {
    if (!context) return;
    cDraw& d = *context;
    const nDraw::Scene* scene = d.getScene();
    if (!scene || !scene->mpDepthTexture || !scene->mpAmbientMask) return;
    const nDraw::RenderTargetView* mask = scene->mpAmbientMask->getRenderTargetView(0);
    if (!mask || !mask->getSurface()) return;
    const JxRect viewport = d.getViewport();
    d.setScenePass(kOcclusionPass, false);
    d.setScenePassWord(kOcclusionPass, 1);
    aoSetViewportRect(d, viewport);
    filter::setFilterShader(d, mOccluderNum);
    drawIntensityTable(d);
    aoSetViewportRect(d, viewport);
    drawLocalOcclusion(d);
    aoSetViewportRect(d, viewport);
    drawGlobalOcclusion(d);
    aoSetViewportRect(d, viewport);
    drawComposite(d);
    if (mIndirectBounce) {
        aoSetViewportRect(d, viewport);
        drawIndirectBounce(d);
    }
    aoSetViewportRect(d, viewport);
}

void uAmbientOcclusionFilter::drawLocalOcclusion(cDraw& d) {
    const nDraw::Scene* scene = d.getScene();
    nDraw::Texture* depth = scene ? scene->mpDepthTexture : nullptr;
    nDraw::Texture* backFace = aoBackFaceOf(d, mUseBackFace);
    d.pushState(false);
    const JxRect v = d.getViewport();
    const JxRect r = aoScaledRect(v, localDrawScale());
    aoSetViewportRect(d, r);
    setOcclusionConstants(d, r, localSize(), mLocalSpaceOccRadius, mLocalSpaceFallOff);
    switch (mResolution) {
    case 0:
    case 1:
        if (backFace) drawLinearDepth(d, mpLocalBackFaceDepth, backFace);
        drawLinearDepth(d, mpLocalLinearDepthMap, depth);
        break;
    case 4:
        // Through the half-size depth: first to half the viewport, then to the term's rectangle.
        if (backFace) {
            aoSetViewportRect(d, aoScaledRect(v, 2));
            drawReducedLinearDepth(d, mpTempDepthMap, backFace);
            aoSetViewportRect(d, r);
            drawReducedLinearDepth(d, mpLocalBackFaceDepth, mpTempDepthMap);
        }
        aoSetViewportRect(d, aoScaledRect(v, 2));
        drawReducedLinearDepth(d, mpTempDepthMap, depth);
        aoSetViewportRect(d, r);
        drawReducedLinearDepth(d, mpLocalLinearDepthMap, mpTempDepthMap);
        break;
    default:
        if (backFace) drawReducedLinearDepth(d, mpLocalBackFaceDepth, backFace);
        drawReducedLinearDepth(d, mpLocalLinearDepthMap, depth);
        break;
    }
    aoSetViewportRect(d, r);
    drawNormalMap(d, mpLocalNormalMap, mpLocalLinearDepthMap);
    // The occlusion over the term's rectangle, with or without the bounce map before it (the
    // full viewport there would draw the map's rectangle at twice its size).
    aoSetViewportRect(d, r);
    if (mIndirectBounce) {
        buildBounceMap(d, mpLocalBounceMap, mpLocalNormalMap);
        aoSetViewportRect(d, r);
    }
    drawOcclusion(d, mpLocalSpaceMap, mpLocalLinearDepthMap, backFace ? mpLocalBackFaceDepth : nullptr,
                  mpLocalNormalMap);
    blurOcclusion(d, mpLocalSpaceMap, mpLocalTempMap);
    d.popState(false);
}

void uAmbientOcclusionFilter::drawGlobalOcclusion(cDraw& d) {
    const nDraw::Scene* scene = d.getScene();
    nDraw::Texture* backFace = aoBackFaceOf(d, mUseBackFace);
    d.pushState(false);
    const JxRect v = d.getViewport();
    const JxRect r = aoScaledRect(v, globalDrawScale());
    aoSetViewportRect(d, r);
    setOcclusionConstants(d, r, globalSize(), mGlobalSpaceOccRadius, mGlobalSpaceFallOff);
    if (mResolution == 0 || mResolution == 2 || mResolution == 4) {
        // The global term reads the local maps.
        drawOcclusion(d, mpGlobalSpaceMap, mpLocalLinearDepthMap,
                      backFace ? mpLocalBackFaceDepth : nullptr, mpLocalNormalMap);
        blurOcclusion(d, mpGlobalSpaceMap, mpLocalTempMap);
        d.popState(false);
        return;
    }
    if (mResolution == 1) {
        if (backFace) drawReducedLinearDepth(d, mpGlobalBackFaceDepth, backFace);
        drawReducedLinearDepth(d, mpGlobalLinearDepthMap, scene ? scene->mpDepthTexture : nullptr);
    } else {
        if (backFace) drawReducedLinearDepth(d, mpGlobalBackFaceDepth, mpLocalBackFaceDepth);
        drawReducedLinearDepth(d, mpGlobalLinearDepthMap, mpLocalLinearDepthMap);
    }
    aoSetViewportRect(d, r);
    drawNormalMap(d, mpGlobalNormalMap, mpGlobalLinearDepthMap);
    // The occlusion over the term's rectangle, with or without the bounce map before it (the
    // full viewport there would draw the map's rectangle at twice its size).
    aoSetViewportRect(d, r);
    if (mIndirectBounce) {
        buildBounceMap(d, mpGlobalBounceMap, mpGlobalNormalMap);
        aoSetViewportRect(d, r);
    }
    drawOcclusion(d, mpGlobalSpaceMap, mpGlobalLinearDepthMap,
                  backFace ? mpGlobalBackFaceDepth : nullptr, mpGlobalNormalMap);
    blurOcclusion(d, mpGlobalSpaceMap, mpGlobalTempMap);
    d.popState(false);
}

void uAmbientOcclusionFilter::buildBounceMap(cDraw& d, nDraw::Texture* bounce,
                                             nDraw::Texture* normalMap) {
    if (!bounce || !normalMap) return;
    // The bounce input is half the term's map: the normals reduced onto it.
    const JxRect v = d.getViewport();
    d.setRenderTarget(bounce->getRenderTargetView(0), nullptr, 0);
    aoSetViewportRect(d, aoScaledRect(v, 2));
    const float clear[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    d.clearBorders(15, clear, 1.0f, 0);
    d.setTechnique(aoTechniqueOf(d, kShaderOcclusion), 3);
    d.setTextureSlot(kSlotNormal, normalMap);
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);
    filter::drawFilterQuad(d, v, aoTextureSize(normalMap));
}

void uAmbientOcclusionFilter::drawComposite(cDraw& d) {
    const nDraw::Scene* scene = d.getScene();
    // Only the four channels of the mask have a write state: any other group writes nothing.
    if (!scene || !scene->mpAmbientMask || mAmbientMaskGroup > 3) return;
    drawVisibility(d, d.getViewport(), scene->mpAmbientMask, kBlendMaskChannel + mAmbientMaskGroup);
}

void uAmbientOcclusionFilter::drawShadeOver(cDraw& d, const JxRect& rect) {
    const nDraw::Scene* scene = d.getScene();
    if (!scene || !scene->mpDepthTexture || !mpLocalSpaceMap || !mpGlobalSpaceMap) return;
    drawVisibility(d, rect, nullptr, kBlendMultiply);
}

void uAmbientOcclusionFilter::drawVisibility(cDraw& d, const JxRect& v, nDraw::Texture* target, uint32_t blendSlot) {
    const nDraw::Scene* scene = d.getScene();
    d.pushState(false);
    if (target) d.setRenderTarget(target->getRenderTargetView(0), nullptr, 0);
    aoSetViewportRect(d, v);
    filter::setFullScreenState(d);
    d.setTechnique(kShaderFilter, 0);
    d.setSlotDefault(kSlotSecondChoice, kSlotSecondChoice);
    d.setTextureSlot(kSlotLocalMap, mpLocalSpaceMap);
    d.setTextureSlot(kSlotGlobalMap, mpGlobalSpaceMap);
    d.setTextureSlot(kSlotDepth, scene->mpDepthTexture);
    if (float* b = d.newConstantBlock(kSlotCompositeBlock, 4)) {
        b[0] = mIntensity;
        b[1] = mBounceIntensity;
        b[2] = b[3] = 0.0f;
        filter::zeroNonFinite(b, 2);
    }
    d.setSlotDefault(kSlotChoice, kCompositeFunction);
    d.setBlendStateFromSlot(blendSlot);
    d.setBlendFactor(0xFFFFFFFFu);
    aoDrawScaledQuad(d, v, mpGlobalLinearDepthMap ? mpGlobalLinearDepthMap : mpLocalLinearDepthMap);
    d.popState(false);
}
void uAmbientOcclusionFilter::drawIndirectBounce(cDraw& d) {
    const JxRect v = d.getViewport();
    d.setScenePass(kBouncePass, false);
    d.setScenePassWord(kBouncePass, 1);
    aoSetViewportRect(d, v);
    drawLocalBounce(d);
    aoSetViewportRect(d, v);
    drawGlobalBounce(d);
    // Both bounce maps added over the frame.
    d.setScenePass(kBounceCompositePass, false);
    d.setScenePassWord(kBounceCompositePass, mPriority);
    aoSetViewportRect(d, v);
    d.pushState(false);
    filter::setFullScreenState(d);
    d.setTechnique(kShaderFilter, 0);
    d.setSlotDefault(kSlotSecondChoice, kSlotSecondChoice);
    d.setTextureSlot(kSlotLocalMap, mpLocalSpaceMap);
    d.setTextureSlot(kSlotGlobalMap, mpGlobalSpaceMap);
    // The composite's block: the bounce's strength scales the light it adds.
    if (float* b = d.newConstantBlock(kSlotCompositeBlock, 4)) {
        b[0] = mIntensity;
        b[1] = mBounceIntensity;
        b[2] = b[3] = 0.0f;
        filter::zeroNonFinite(b, 2);
    }
    d.setSlotDefault(kSlotChoice, kBounceCompositeFunction);
    d.setBlendStateFromSlot(kBlendAdd);
    d.setBlendFactor(0xFFFFFFFFu);
    aoDrawScaledQuad(d, v, mpGlobalLinearDepthMap ? mpGlobalLinearDepthMap : mpLocalLinearDepthMap);
    d.popState(false);
}

namespace {

// The scene colour a bounce term reads, by resolution scheme (`global` for the global term),
// the pass-19 copy when the chosen one is missing.
nDraw::Texture* aoBounceColourOf(const nDraw::Scene& scene, uint32_t resolution, bool global) {
    nDraw::Texture* chosen = nullptr;
    const bool hdr = global ? (resolution == 1 || resolution == 2) : (resolution == 2 || resolution == 3);
    const bool quarter = global ? (resolution == 3 || resolution == 4) : resolution == 4;
    if (hdr)
        chosen = scene.mpHDRTarget;
    else if (quarter)
        chosen = scene.mpHDRTargetQuarter;
    else
        chosen = scene.getPassResult(16);
    return chosen ? chosen : scene.getPassResult(19);
}

}  // namespace

void uAmbientOcclusionFilter::drawLocalBounce(cDraw& d) {
    const nDraw::Scene* scene = d.getScene();
    if (!scene || !mpLocalSpaceMap) return;
    nDraw::Texture* backFace = aoBackFaceOf(d, mUseBackFace);
    d.pushState(false);
    const JxRect r = aoScaledRect(d.getViewport(), localDrawScale());
    aoSetViewportRect(d, r);
    setOcclusionConstants(d, r, localSize(), mLocalSpaceOccRadius, mLocalSpaceFallOff);
    d.setRenderTarget(mpLocalSpaceMap->getRenderTargetView(0), nullptr, 0);
    aoSetViewportRect(d, r);
    d.setTechnique(aoTechniqueOf(d, kShaderOcclusion), backFace ? 0 : 1);
    d.setTextureSlot(kSlotSource, aoBounceColourOf(*scene, mResolution, false));
    d.setTextureSlot(kSlotDepth, mpLocalLinearDepthMap);
    d.setTextureSlot(kSlotBackFace, backFace ? mpLocalBackFaceDepth : nullptr);
    d.setTextureSlot(kSlotNormal, mpLocalNormalMap);
    d.setTextureSlot(kSlotBounceMap, mpLocalBounceMap);
    d.setSlotDefault(kSlotOcclusionChoice, kBounceFunction);
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);
    filter::drawFilterQuad(d, r, aoTextureSize(mpLocalLinearDepthMap));
    blurOcclusion(d, mpLocalSpaceMap, mpLocalTempMap);
    d.popState(false);
}

void uAmbientOcclusionFilter::drawGlobalBounce(cDraw& d) {
    const nDraw::Scene* scene = d.getScene();
    if (!scene || !mpGlobalSpaceMap) return;
    // Schemes 0, 2 and 4 make no global depth, normal or scratch maps: the global term then
    // reads the local ones, as its occlusion pass does.
    const bool shared = mResolution == 0 || mResolution == 2 || mResolution == 4;
    nDraw::Texture* depth = shared ? mpLocalLinearDepthMap : mpGlobalLinearDepthMap;
    nDraw::Texture* normals = shared ? mpLocalNormalMap : mpGlobalNormalMap;
    nDraw::Texture* scratch = shared ? mpLocalTempMap : mpGlobalTempMap;
    nDraw::Texture* backFace = aoBackFaceOf(d, mUseBackFace);
    nDraw::Texture* backMap = backFace ? (shared ? mpLocalBackFaceDepth : mpGlobalBackFaceDepth) : nullptr;
    nDraw::Texture* bounce = mResolution == 4 || !mpGlobalBounceMap ? mpLocalBounceMap : mpGlobalBounceMap;
    d.pushState(false);
    const JxRect r = aoScaledRect(d.getViewport(), globalDrawScale());
    aoSetViewportRect(d, r);
    setOcclusionConstants(d, r, globalSize(), mGlobalSpaceOccRadius, mGlobalSpaceFallOff);
    d.setRenderTarget(mpGlobalSpaceMap->getRenderTargetView(0), nullptr, 0);
    aoSetViewportRect(d, r);
    d.setTechnique(aoTechniqueOf(d, kShaderOcclusion), backFace ? 0 : 1);
    d.setTextureSlot(kSlotSource, aoBounceColourOf(*scene, mResolution, true));
    d.setTextureSlot(kSlotDepth, depth);
    d.setTextureSlot(kSlotBackFace, backMap);
    d.setTextureSlot(kSlotNormal, normals);
    d.setTextureSlot(kSlotBounceMap, bounce);
    d.setSlotDefault(kSlotOcclusionChoice, kBounceFunction);
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);
    filter::drawFilterQuad(d, r, aoTextureSize(depth));
    blurOcclusion(d, mpGlobalSpaceMap, scratch);
    d.popState(false);
}
