#include "engine/scene/fish_eye_filter.h"

#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"

JX_DEFINE_CLASS(uFishEyeFilter, uFilter, 0);

uFishEyeFilter::uFishEyeFilter() {
    mPriority = kDefaultPriority;
}

uFishEyeFilter::~uFishEyeFilter() {
    if (mpSpareTexture) mpSpareTexture->release();
    mpSpareTexture = nullptr;
}

void uFishEyeFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addMarker("FishEye", kJxPropGroup, 6);
    list->addVariable(this, "mCurvature", kJxPropF32, &mCurvature, 0);
}

void uFishEyeFilter::draw(cDraw* context) {
    if (!context || !context->getScene()) return;
    cDraw& d = *context;
    nDraw::Scene* scene = d.getScene();
    d.pushState(false);
    filter::setScreenQuadDrawState(d);
    applyDrawPass(d);
    // The size the pass's textures share (the scene's main target).
    uint32_t w = 0, h = 0;
    scene->getTargetSize(&w, &h);
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);
    nDraw::Texture* copy = scene->getPassResult(kCopyPass);
    if (copy) d.copyTargetToTexture(copy, 0, 0);
    d.setTextureSlot(kSlotSource, copy);
    d.setTextureSlot(kSlotSecond, scene->getPassResult(kSecondPass));
    d.setSlotDefault(kSlotChoice, kChoiceFishEye);
    if (float* block = d.newConstantBlock(kSlotBlock, 4)) block[0] = mCurvature;
    d.setTechnique(kShader, 0);
    const JxRect v = d.getViewport();
    d.setViewport(v.left, v.top, v.right, v.bottom);
    filter::drawFilterQuad(d, v, JxPoint{int32_t(w), int32_t(h)});
    d.popState(false);
}
