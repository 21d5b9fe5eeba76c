/*
 * Smooths edges by copying the current frame into a scene texture and drawing one quad that
 * samples this copy together with the scene depth. draw and drawLogged share one path, and the log
 * only adds a record of the passes. The mode chosen at the start fixes the scene pass, the sort
 * word and the pass whose target is copied. After that come the copy, the texture and constant
 * bindings and the quad, in that order, between a push and a pop of the context state.
 */
#include "engine/scene/filter_edge_aa.h"

#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/scene/filter_pass_log.h"

JX_DEFINE_CLASS(uEdgeAntiAliasingFilter, uFilter, 0);

uEdgeAntiAliasingFilter::uEdgeAntiAliasingFilter() {
    // Used only by the opaque mode; the transparent mode sorts with the fixed word 0x7FFFFFF, one
    // above this default.
    mPriority = kDefaultPriority;
}

uEdgeAntiAliasingFilter::~uEdgeAntiAliasingFilter() {
    // The filter gives up one reference here, so whoever sets the texture must hand one over with
    // it.
    if (mpTempTexture) mpTempTexture->release();
    mpTempTexture = nullptr;
}

void uEdgeAntiAliasingFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addVariable(this, "mEdgeDetectionType", kJxPropS32, &mEdgeDetectionType, 0);
    list->addVariable(this, "mAntiAliasingType", kJxPropS32, &mAntiAliasingType, 0);
    list->addVariable(this, "mDepthFactor", kJxPropF32, &mDepthFactor, 0);
    list->addVariable(this, "mDepthMinimum", kJxPropF32, &mDepthMinimum, 0);
    list->addVariable(this, "mSamplingFactor", kJxPropF32, &mSamplingFactor, 0);
    list->addVariable(this, "mpTempTexture", kJxPropClassRef, &mpTempTexture, 3);
    list->addVariable(this, "mEnableTransparent", kJxPropBool, &mEnableTransparent, 0);
    list->addVariable(this, "mCheckEdgeWeight", kJxPropBool, &mCheckEdgeWeight, 2);
}

void copySceneTargetToTexture(cDraw& d, nDraw::Scene* scene, const JxRect& r, uint32_t pass,
                              bool bindFirst) {
    if (!scene || pass >= nDraw::Scene::kPassCount) return;
    // The copy reads the bound colour target, so when another target may be bound this has to come
    // before it.
    if (bindFirst) d.setRenderTarget(scene->getTargetSurface(pass, 0), nullptr, 0);
    nDraw::Texture* texture = scene->getPassResult(pass);
    if (!texture) return;
    const int32_t rect[4] = {r.left, r.top, r.right, r.bottom};
    d.copyTargetRect(rect, r.left, r.top, texture, 0, 0);
}

void uEdgeAntiAliasingFilter::copySceneRect(cDraw& d, nDraw::Scene* scene, const JxRect& rect,
                                            uint32_t pass, bool bind) {
    copySceneTargetToTexture(d, scene, rect, pass, bind);
}

void uEdgeAntiAliasingFilter::draw(cDraw* context) {
    drawLogged(context, nullptr);
}

void uEdgeAntiAliasingFilter::drawLogged(cDraw* context, FilterPassLog* log) {
    // Leaves before any state is touched.
    if (!context || !context->getScene()) return;
    cDraw& d = *context;
    nDraw::Scene* scene = d.getScene();
    FilterPasses p(d, log);
    const bool transparent = mEnableTransparent;
    uint32_t pass = kOpaquePass;
    // Here the two passes differ: the quad is queued in pass 17, but the picture is copied from
    // pass 16 and drawn back to it.
    if (transparent) {
        d.setScenePass(kTransparentPass, false);
        d.setScenePassWord(kTransparentPass, 0x7FFFFFFu);
        pass = kTransparentCopyPass;
    } else {
        d.setScenePass(kOpaquePass, false);
        d.setScenePassWord(kOpaquePass, mPriority);
        pass = d.getScenePass();
    }
    d.pushState(false);
    d.setFurtherFlagBits(kSecondaryOutputs, 0);
    p.states(filter::kSlotOpaqueBlend);
    const JxRect r = d.getViewport();
    uint32_t sw = 0, sh = 0;
    scene->getTargetSize(&sw, &sh);
    const JxPoint size{int32_t(sw), int32_t(sh)};
    p.technique(kShader, 0);
    p.slot(kSlotSecondChoice, kSlotSecondChoice);
    // The scene keeps no copy-after request: the frame is always copied before the draw.
    copySceneRect(d, scene, r, pass, transparent);
    p.texture(kSlotSource, scene->getPassResult(pass));
    p.texture(kSlotDepth, scene->mpDepthTexture);
    p.slot(kSlotEdge, edgeEntryOf(mEdgeDetectionType));
    // If no block is handed out the constants are skipped and the quad is still drawn.
    if (float* b = p.constants(kSlotBlock, 4)) {
        b[0] = mDepthFactor;
        b[1] = mDepthMinimum;
        b[2] = mSamplingFactor;
    }
    // Both are needed: asking for the weights without a texture falls through to the normal
    // smoothing.
    if (mCheckEdgeWeight && mpTempTexture) {
        p.target(mpTempTexture);
        p.slot(kSlotChoice, kEdgeWeightEntry);
        p.quadIn(r, r, size);
    } else {
        // Without this the transparent mode would not be sure to draw into the pass it copied
        // from.
        if (transparent) p.targetView(scene->getTargetSurface(kTransparentCopyPass, 0));
        p.slot(kSlotChoice, antiAliasEntryOf(mAntiAliasingType));
        p.quadIn(r, r, size);
    }
    d.setFurtherFlagBits(kSecondaryOutputs, kSecondaryOutputs);
    // The bit is set once more after the pop, so the outcome does not depend on what the pop
    // restores.
    d.popState(false);
    // The flag stays set once the filter has drawn.
    d.setFurtherFlagBits(kSecondaryOutputs, kSecondaryOutputs);
}
