/*
 * Publishes the motion blur settings and builds the four work textures that they size.
 * updateTargets compares the two resolution settings with the values last applied, releases all
 * four textures on a difference and makes them again from the screen size, a scale and a divisor.
 * The filter holds one reference to each texture, given up on a rebuild or in the destructor. A
 * texture pointer may be null at any time, either because its level does not need it or because
 * its size came out as zero.
 */
#include "engine/scene/motion_blur_filter.h"

#include <algorithm>

#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/render/draw_buffer.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"

JX_DEFINE_CLASS(uMotionBlurFilter, uFilter, 0);

namespace {

// Takes the member by reference and clears it, so releasing twice does nothing and no stale
// pointer is left for a texture that is not made again.
void releaseMotionTexture(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

nDraw::Texture* motionTarget(const char* name, uint32_t w, uint32_t h, uint32_t format,
                             uint32_t usage, uint32_t flags) {
    // A reduced size can truncate to zero on a very small screen, and without a renderer the size
    // is zero. The member then stays null.
    if (w == 0 || h == 0) return nullptr;
    return nDraw::Texture::initFromDesc(
        nDraw::NamedTargetDesc{"uMotionBlurFilter", name, w, h, 1, 1, format, usage, flags});
}

}  // namespace

uMotionBlurFilter::uMotionBlurFilter() {
    mPriority = kDefaultPriority;
}

uMotionBlurFilter::~uMotionBlurFilter() {
    releaseMotionTexture(mpVelocityMap);
    releaseMotionTexture(mpTempTexture);
    releaseMotionTexture(mpBlurTempTexture);
    releaseMotionTexture(mpTempDepthTexture);
}

float uMotionBlurFilter::resolutionScale(int32_t level) {
    switch (level) {
    // Applied to both sides: at 1280 x 720, level 1 gives 960 x 540.
    case 1: return 0.75f;
    case 2: return 0.6666667f;
    case 3: return 0.5f;
    default: return 1.0f;
    }
}

uint32_t uMotionBlurFilter::velocityDivisor(int32_t level) {
    // Levels 1 to 3 divide by 2 to 4; the range test comes before the cast, so a negative level
    // gives 1 and not a huge divisor.
    return level >= 1 && level <= 3 ? uint32_t(level) + 1 : 1u;
}

void uMotionBlurFilter::releaseTargets() {
    releaseMotionTexture(mpTempDepthTexture);
    releaseMotionTexture(mpVelocityMap);
    releaseMotionTexture(mpTempTexture);
    releaseMotionTexture(mpBlurTempTexture);
}

void uMotionBlurFilter::updateTargets() {
    if (mResolution == mAppliedResolution && mVelocityResolution == mAppliedVelocityResolution)
        return;
    // The raw settings are stored, not the levels they act as. Going from 5 to 0 therefore
    // rebuilds although both scale by 1.0, which matters because only 5 has "Tmp2".
    mAppliedResolution = mResolution;
    mAppliedVelocityResolution = mVelocityResolution;
    releaseTargets();

    const float b = resolutionScale(mResolution);
    const uint32_t c = velocityDivisor(mVelocityResolution);
    const sRender* render = sRender::getInstance();
    JxPoint size{0, 0};
    if (render) size = render->getScreenSize();
    // Negative sizes are raised to 0 before the cast, where -1 would turn into over four billion.
    const uint32_t W = uint32_t(std::max(0, size.x)), H = uint32_t(std::max(0, size.y));

    // The velocity map: 10-10-10-2 over the main scene's pass-21 texture where the renderer
    // offers it, else 8-bit RGBA of its own.
    const bool packed = render && (render->getRenderTargetFormats() & 4) != 0;
    nDraw::Texture* shared = nullptr;
    if (packed)
        if (nDraw::Scene* scene = render->getPrimaryScene()) shared = scene->getPassResult(kVelocityPass);
    if (W / c != 0 && H / c != 0)
        mpVelocityMap = nDraw::Texture::init2D(
            W / c, H / c, 1, 1, packed ? nDraw::Scene::kFormat1010102 : nDraw::kFormatA8R8G8B8,
            nDraw::Buffer::kUsageRenderTarget, 2, shared, nullptr);
    // Tests the setting itself, not the divisor: -1 divides by 1 and still gets its own depth
    // texture. It has the velocity map's size, so the two can be bound together.
    if (mVelocityResolution != 0)
        mpTempDepthTexture = motionTarget("TempD", W / c, H / c, nDraw::kFormatD24S8,
                                          nDraw::Buffer::kUsageDepthTarget, 0);

    const bool gamma = render && render->isSrgbMode() && render->getHDR() != 2;
    const uint32_t f = gamma ? nDraw::kFormatA8R8G8B8Srgb : nDraw::kFormatA8R8G8B8;
    // The cast drops the fraction: level 2 turns 1280 x 720 into 853 x 480. The constant
    // 0.6666667f lies just above two thirds, so 720 gives 480 and not 479.
    const uint32_t tw = uint32_t(b * float(W)), th = uint32_t(b * float(H));
    mpTempTexture = motionTarget("Temp", tw, th, f, nDraw::Buffer::kUsageRenderTarget, 2);
    // Same size and format as "Temp", so that the two are interchangeable as source and target.
    if (mResolution != 0)
        mpBlurTempTexture = motionTarget("Tmp2", tw, th, f, nDraw::Buffer::kUsageRenderTarget, 2);
}

void uMotionBlurFilter::registerProperties(JxPropertyList* list) {
    // The base's entries come first, and the order below is part of what the tests compare.
    uFilter::registerProperties(list);
    list->addMarker("Common", kJxPropGroup, 6);
    list->addVariable(this, "mStretchBlur", kJxPropBool, &mStretchBlur, 0);
    list->addVariable(this, "mCameraBlur", kJxPropBool, &mCameraBlur, 0);
    list->addVariable(this, "mMedianBlur", kJxPropBool, &mMedianBlur, 0);
    list->addVariable(this, "mDepthLimit", kJxPropF32, &mDepthLimit, 0);
    list->addVariable(this, "mFeedbackNum", kJxPropU32, &mFeedbackNum, 0);
    list->addVariable(this, "mSampleLevel", kJxPropS32, &mSampleLevel, 0);
    list->addVariable(this, "mResolution", kJxPropS32, &mResolution, 0);
    list->addVariable(this, "mVelocityResolution", kJxPropS32, &mVelocityResolution, 0);
    list->addMarker("Camera Blur", kJxPropGroup, 6);
    list->addVariable(this, "mFBLimit", kJxPropF32, &mFBLimit, 0);
    list->addVariable(this, "mFBScale", kJxPropF32, &mFBScale, 0);
    list->addVariable(this, "mFBDepthBias", kJxPropF32, &mFBDepthBias, 0);
    list->addMarker("Object Blur", kJxPropGroup, 6);
    list->addVariable(this, "mOBLimit", kJxPropF32, &mOBLimit, 0);
    list->addVariable(this, "mSBScale", kJxPropF32, &mSBScale, 0);
    list->addVariable(this, "mSBDepthBias", kJxPropF32, &mSBDepthBias, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("TempTexture", kJxPropGroup, 6);
    // These entries point at the texture members themselves, so a rebuild shows in them at once.
    // "TempD" is not published; getDepthWorkTexture returns it.
    list->addVariable(this, "mpVelocityMap", kJxPropClassRef, &mpVelocityMap, 3);
    list->addVariable(this, "mpTempTexture", kJxPropClassRef, &mpTempTexture, 3);
    list->addVariable(this, "mpBlurTempTexture", kJxPropClassRef, &mpBlurTempTexture, 3);
}
