/*
 * Sets up the filter's textures, gives them back and publishes its settings. The constructor asks
 * workFormat() once and uses the answer for the full-size target and its two smaller companions,
 * while the tone-map row takes its width and format from the renderer's colour mode. The
 * destructor drops the references the members still hold, and registerProperties() hands the
 * members to the property list by address.
 */
#include "engine/scene/chromatic_aberration_filter.h"

#include <algorithm>

#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/render/draw_buffer.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"

JX_DEFINE_CLASS(uChromaticAberrationFilter, uFilter, 0);

namespace {

// Eight x positions, then eight y values: the first point is (0, 0) and the other seven all sit at
// (1, 1).
constexpr JxHermiteCurve kAberrationDefaultCurve = {{0, 1, 1, 1, 1, 1, 1, 1},
                                                    {0, 1, 1, 1, 1, 1, 1, 1}};

// Takes the pointer by reference so that the member itself ends up null; a target that was never
// created is accepted.
void releaseAberrationTexture(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

nDraw::Texture* aberrationTarget(const char* name, int32_t w, int32_t h, uint32_t levels,
                                 uint32_t format) {
    // An empty size gives null instead of a target. A screen 3 pixels high has a quarter height of
    // 3 >> 2 = 0, so that target stays null.
    if (w <= 0 || h <= 0) return nullptr;
    return nDraw::Texture::initFromDesc(nDraw::NamedTargetDesc{
        "uChromaticAberrationFilter", name, uint32_t(w), uint32_t(h), levels, 1, format,
        nDraw::Buffer::kUsageRenderTarget, 2});
}

}  // namespace

uint32_t uChromaticAberrationFilter::workFormat() {
    const sRender* render = sRender::getInstance();
    if (!render) return nDraw::kFormatA8R8G8B8;
    // A missing scene and a missing pass texture both fall through to the choice by colour mode
    // below.
    if (nDraw::Scene* scene = render->getPrimaryScene())
        if (nDraw::Texture* t = scene->getPassResult(kFormatPass)) return t->getFormat();
    return render->isSrgbMode() ? nDraw::kFormatA8R8G8B8Srgb : nDraw::kFormatA8R8G8B8;
}

uChromaticAberrationFilter::uChromaticAberrationFilter()
    : mToneCurveR(kAberrationDefaultCurve),
      mToneCurveG(kAberrationDefaultCurve),
      mToneCurveB(kAberrationDefaultCurve) {
    const sRender* render = sRender::getInstance();
    // Stays 0 x 0 without a renderer, which leaves the three screen targets null; the tone-map row
    // is still requested.
    JxPoint size{0, 0};
    if (render) size = render->getScreenSize();
    const uint32_t f = workFormat();
    // At 1280 x 720 the levels are 1280 x 720, 640 x 360 and 320 x 180, so levels 1 and 2 match
    // the sizes of the two temporary targets.
    mpTexture = aberrationTarget("mpTexture", size.x, size.y, 3, f);
    mpTempTexture[0] = aberrationTarget("mpTexture1", size.x >> 1, size.y >> 1, 1, f);
    mpTempTexture[1] = aberrationTarget("mpTexture2", size.x >> 2, size.y >> 2, 1, f);
    uint32_t width = 256, format = nDraw::kFormatA8R8G8B8;
    if (render && render->isSrgbMode()) {
        width = 1024;
        // The 10-bit format needs both conditions; if either fails, the row is 8-bit sRGB but
        // keeps its 1024 texels.
        format = render->getHDR() == 2 && (render->getRenderTargetFormats() & 4) != 0
                     ? nDraw::Scene::kFormat1010102
                     : nDraw::kFormatA8R8G8B8Srgb;
    }
    mpToneMap = nDraw::Texture::init1D(width, 1, 1, format, nDraw::Buffer::kUsageRenderTarget, 0,
                                       nullptr, nullptr);
}

uChromaticAberrationFilter::~uChromaticAberrationFilter() {
    // An rTexture rather than an nDraw::Texture, so the helper above cannot take it.
    if (mpDistortionTexture) mpDistortionTexture->release();
    mpDistortionTexture = nullptr;
    releaseAberrationTexture(mpTexture);
    releaseAberrationTexture(mpToneMap);
    releaseAberrationTexture(mpTempTexture[0]);
    releaseAberrationTexture(mpTempTexture[1]);
}

void uChromaticAberrationFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addMarker("General", kJxPropGroup, 6);
    list->addVariable(this, "mDistortion", kJxPropF32, &mDistortion, 0);
    list->addVariable(this, "mScaler", kJxPropF32, &mScaler, 0);
    list->addVariable(this, "mSoftness", kJxPropF32, &mSoftness, 0);
    JxProperty distortion;
    // Published as a custom "resource" property, since it refers to a loaded resource and not to a
    // plain value.
    distortion.initCustom(this, "mpDistortionTexture", "resource", &mpDistortionTexture, 0, 0);
    list->addProperty(distortion);
    list->addMarker("Mask", kJxPropGroup, 6);
    list->addVariable(this, "mUseMask", kJxPropBool, &mUseMask, 0);
    list->addVariable(this, "mFocusBegin", kJxPropF32, &mFocusBegin, 0);
    list->addVariable(this, "mFocusEnd", kJxPropF32, &mFocusEnd, 0);
    list->addMarker("Tone", kJxPropGroup, 6);
    list->addVariable(this, "mSampleCount", kJxPropU32, &mSampleCount, 0);
    list->addVariable(this, "mToneCurve", kJxPropBool, &mToneCurve, 0);
    list->addVariable(this, "mToneCurveR", kJxPropHermiteCurve, &mToneCurveR, 0);
    list->addVariable(this, "mToneCurveG", kJxPropHermiteCurve, &mToneCurveG, 0);
    list->addVariable(this, "mToneCurveB", kJxPropHermiteCurve, &mToneCurveB, 0);
    // Not saved: the constructor makes this texture again, as it does the three under "Temp".
    list->addVariable(this, "mpToneMap", kJxPropClassRef, &mpToneMap, kJxPropAttrNoSave);
    list->addMarker("Temp", kJxPropGroup, 6);
    list->addVariable(this, "mpTexture", kJxPropClassRef, &mpTexture, kJxPropAttrNoSave);
    list->addVariable(this, "mpTempTexture[0]", kJxPropClassRef, &mpTempTexture[0],
                      kJxPropAttrNoSave);
    list->addVariable(this, "mpTempTexture[1]", kJxPropClassRef, &mpTempTexture[1],
                      kJxPropAttrNoSave);
}
