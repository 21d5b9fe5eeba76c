/*
 * Blurs the picture of a scene pass in one draw call: a shrinking quad into work texture 0, pairs
 * of horizontal and vertical quads that go through texture 1 and back, and a last quad onto the
 * pass's own target. The two work textures are made once in the constructor and released in the
 * destructor, and draw does nothing when either is null. Shader variants, textures and constants
 * are set on the context through numbered slots, so each quad depends on what was set before it.
 * The masked type also calls setupMask ahead of the first quad, which turns the sphere and
 * distance members into shader constants.
 */
#include "engine/scene/blur_filter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"

JX_DEFINE_CLASS(uBlurFilter, uFilter, 0);

namespace filter {

void setBlendStateType(cDraw& context, uint32_t type) {
    // A type outside the table leaves both the blend state and the blend factor as the caller had
    // them.
    if (type >= kBlendStateTypeCount) return;
    context.setBlendStateFromSlot(kBlendStateTypes[type]);
    context.setBlendFactor(0xFFFFFFFFu);
}

uint32_t packFilterColour(const JxVector4& colour) {
    const float c[4] = {colour.x, colour.y, colour.z, colour.w};
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
        // Below 0 (and NaN) has no byte of its own: 0.
        const uint32_t byte = c[k] > 1.0f ? 255u : (c[k] > 0.0f ? uint32_t(c[k] * 255.0f) : 0u);
        // Component k fills bits 8k to 8k + 7: x = 0.5 gives 127.5, truncated to 0x7F in the
        // lowest byte, and w = 1 gives 0xFF in the highest.
        word |= byte << (8 * k);
    }
    return word;
}

}  // namespace filter

namespace {

// Shared threshold for sphere radii and the near distance: a value at or below it counts as
// switched off.
constexpr float kMinRadius = 1.1920929e-7f;

// Returns null when there is no render system or when either half dimension comes out as 0, as for
// a screen one pixel wide. The caller owns the texture and must release it.
nDraw::Texture* makeTempTexture(const char* name) {
    uint32_t w = 0, h = 0;
    bool srgb = false;
    if (const sRender* render = sRender::getInstance()) {
        const JxPoint size = render->getScreenSize();
        // Negative sizes are raised to 0 before the cast, since they would wrap to huge unsigned
        // values. Odd sizes round down: 1281 x 721 gives 640 x 360.
        w = uint32_t(std::max(0, size.x)) / 2;
        h = uint32_t(std::max(0, size.y)) / 2;
        srgb = render->isSrgbMode();
    }
    if (w == 0 || h == 0) return nullptr;
    const nDraw::NamedTargetDesc desc{"uBlurFilter",
                                      name,
                                      w,
                                      h,
                                      1,
                                      1,
                                      srgb ? nDraw::kFormatA8R8G8B8Srgb : nDraw::kFormatA8R8G8B8,
                                      nDraw::Buffer::kUsageRenderTarget,
                                      2};
    return nDraw::Texture::initFromDesc(desc);
}

JxPoint textureSize(const nDraw::Texture* t) {
    return JxPoint{int32_t(t->getWidth()), int32_t(t->getHeight())};
}

void writeTaps(cDraw& d, const float rect[4], const float* offsets, const float* weights) {
    float* block = d.newConstantBlock(uBlurFilter::kSlotTaps, uBlurFilter::kTapBlockFloats);
    if (!block) return;
    for (int k = 0; k < 4; ++k) block[k] = rect[k];
    for (uint32_t i = 0; i < uBlurFilter::kTaps; ++i) {
        // Registers hold four floats and only the first of each is used here. Register 0 is the
        // rectangle, offsets go to registers 1-5 and weights to 12-16, so the last weight is float
        // 64 of the 68.
        block[4 * (1 + i)] = offsets[i];
        block[4 * (12 + i)] = weights[i];
    }
}

}  // namespace

uBlurFilter::uBlurFilter() {
    mPriority = kDefaultPriority;
    mpTempTexture[0] = makeTempTexture("TempTexture00");
    mpTempTexture[1] = makeTempTexture("TempTexture01");
}

uBlurFilter::~uBlurFilter() {
    for (nDraw::Texture*& t : mpTempTexture) {
        if (t) t->release();
        t = nullptr;
    }
}

void uBlurFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addMarker("Blend", kJxPropGroup, 6);
    list->addVariable(this, "mBlendStateType", kJxPropU32, &mBlendStateType, 0);
    list->addMarker("Blur", kJxPropGroup, 6);
    list->addVariable(this, "mType", kJxPropU32, &mType, 0);
    list->addVariable(this, "mBlurCount", kJxPropU32, &mBlurCount, 0);
    list->addVariable(this, "mBlurParam", kJxPropF32, &mBlurParam, 0);
    list->addVariable(this, "mColor", kJxPropVector4, &mColor, 0);
    list->addMarker("ModelMask", kJxPropGroup, 6);
    list->addVariable(this, "mStencilID", kJxPropS32, &mStencilID, 0);
    list->addVariable(this, "mUseAlphaMask", kJxPropBool, &mUseAlphaMask, 0);
    list->addMarker("Mask", kJxPropGroup, 6);
    list->addVariable(this, "mAttenuation", kJxPropF32, &mAttenuation, 0);
    list->addVariable(this, "mNearDistance", kJxPropF32, &mNearDistance, 0);
    list->addVariable(this, "mSpheres", kJxPropSphere, mSpheres, kJxPropAttrArray, kSphereCount);
    list->addMarker("texture", kJxPropGroup, 6);
    list->addVariable(this, "mpTempTexture", kJxPropClassRef, mpTempTexture, 0x23, 2);
}

uint32_t uBlurFilter::setupMask(cDraw& d) {
    uint32_t n = 0;
    if (float* block = d.newConstantBlock(kSlotMaskBlock, kMaskBlockFloats)) {
        for (const Sphere& s : mSpheres) {
            // Written as a negated comparison so that a NaN radius is skipped too.
            if (!(s.radius > kMinRadius)) continue;
            if (d.cullSphere(JxVector3{s.x, s.y, s.z, 0.0f}, s.radius) == -1) continue;
            // The index is the count of spheres kept so far, not the position in mSpheres, so the
            // registers have no gaps: if spheres 0 and 2 pass, they fill floats 0-3 and 4-7.
            float* r = block + 4 * n;
            r[0] = s.x;
            r[1] = s.y;
            r[2] = s.z;
            r[3] = 1.0f / std::max(s.radius, 9.9999997e-07f);
            ++n;
        }
        // The floor keeps the reciprocal finite: a near distance of 4 stores 0.25, while 0 stores
        // about 10000.
        block[32] = 1.0f / std::max(mNearDistance, 9.9999997e-05f);
        block[33] = mAttenuation;
    }
    // Runs even if no block was obtained; the count is then 0, so the variant chosen expects no
    // spheres.
    filter::setFilterShader(d, n);
    // Giving a slot its own number is the off case. It is set explicitly so that a choice from an
    // earlier draw does not carry over.
    d.setSlotDefault(kSlotNearSwitch, mNearDistance > kMinRadius ? kNearOn : kSlotNearSwitch);
    d.setSlotDefault(kSlotAlphaSwitch,
                     mUseAlphaMask && mStencilID > 0 ? kAlphaOn : kSlotAlphaSwitch);
    return n;
}

void uBlurFilter::draw(cDraw* context) {
    if (!context || !context->getScene()) return;
    if (const sRender* render = sRender::getInstance(); render && render->mStereo) return;
    cDraw& d = *context;
    applyDrawPass(d);
    nDraw::Scene* scene = d.getScene();
    const uint32_t pass = d.getScenePass();
    nDraw::RenderTargetView* target = scene->getTargetSurface(pass, 0);
    nDraw::Texture* source = scene->getPassTarget(pass, 0);
    nDraw::DepthStencilView* depthView = scene->getDepthSurface(pass);
    nDraw::Texture* depth = scene->mpDepthTexture;
    // This last early return comes before pushState, so the push and the pop at the end stay
    // paired.
    if (!target || !source || !depth || !mpTempTexture[0] || !mpTempTexture[1]) return;

    uint32_t width = 0, height = 0;
    scene->getTargetSize(&width, &height);
    const JxPoint size{int32_t(width), int32_t(height)};
    d.setSlotDefault(kSlotSampling, kSlotSampling);
    d.pushState(false);
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);

    const JxRect vp = d.getViewport();
    // The same area in half-size pixels: a viewport of 8, 4, 48, 30 becomes 4, 2, 24, 15.
    const JxRect half{vp.left / 2, vp.top / 2, vp.right / 2, vp.bottom / 2};
    const float fw = float(width ? width : 1), fh = float(height ? height : 1);
    // The half-pixel inset puts the limits on the centres of the edge pixels, where a bilinear
    // read of the source takes nothing from outside the viewport. Edges 8 and 48 in a target 64
    // wide give 8.5/64 and 47.5/64.
    const float uL = (float(vp.left) + 0.5f) / fw, vT = (float(vp.top) + 0.5f) / fh;
    const float uR = (float(vp.right) - 0.5f) / fw, vB = (float(vp.bottom) - 0.5f) / fh;

    // Downsample to half size.
    d.setRenderTarget(mpTempTexture[0]->getRenderTargetView(0), nullptr, 0);
    d.setTextureSlot(kSlotSource, source);
    d.setTextureSlot(kSlotDepth, depth);
    d.setTechnique(kShader, 0);
    d.setSlotDefault(kSlotSecondChoice, kSlotSecondChoice);
    // The mask shapes only this first quad; the blur passes then spread its result.
    if (mType == 2) {
        setupMask(d);
        d.setSlotDefault(kSlotChoice, kChoiceMasked);
    } else {
        d.setSlotDefault(kSlotChoice, kSlotChoice);
    }
    filter::drawFilterQuadEx(d, half, vp, size, 0xFFFFFFFFu, uL, vT, uR, vB);

    // Separable Gaussian iterations between the two work textures.
    d.setSlotDefault(kSlotSampling, kSamplingLinear);
    float offsetsX[kTaps], weightsX[kTaps], offsetsY[kTaps], weightsY[kTaps];
    // Offsets are fractions of the texture size, so each axis needs its own set: a spacing of 1.79
    // texels puts the outer tap at 3.58/640 in a texture 640 wide, but at 3.58/360 in one 360
    // high.
    filter::buildGaussianWeights(kTaps, offsetsX, weightsX, mpTempTexture[0]->getWidth(),
                                 mBlurParam, 1.0f);
    filter::buildGaussianWeights(kTaps, offsetsY, weightsY, mpTempTexture[0]->getHeight(),
                                 mBlurParam, 1.0f);
    // Replaces the sphere count that setupMask may have left in the same selector, so it must
    // follow the downsample quad.
    filter::setFilterShader(d, kTaps);
    const float rect[4] = {uL, vT, uR, vB};
    const JxPoint tempSize = textureSize(mpTempTexture[0]);
    // blurIterations caps the count, so a huge property value cannot stall the draw. With a count
    // of 0 the composite shows the plain downsample. Each round ends in texture 0, which both the
    // next round and the composite read.
    for (uint32_t i = 0; i < filter::blurIterations(mBlurCount); ++i) {
        d.setRenderTarget(mpTempTexture[1]->getRenderTargetView(0), nullptr, 0);
        d.setTextureSlot(kSlotSource, mpTempTexture[0]);
        d.setSlotDefault(kSlotChoice, kChoiceHorizontal);
        // Both directions share one constant slot, so the taps are written again before each quad.
        writeTaps(d, rect, offsetsX, weightsX);
        filter::drawFilterQuadInViewport(d, half, half, tempSize);
        d.setRenderTarget(mpTempTexture[0]->getRenderTargetView(0), nullptr, 0);
        d.setTextureSlot(kSlotSource, mpTempTexture[1]);
        d.setSlotDefault(kSlotChoice, kChoiceVertical);
        writeTaps(d, rect, offsetsY, weightsY);
        filter::drawFilterQuadInViewport(d, half, half, tempSize);
    }

    // Composite over the pass's target. The alpha mask reads what the pass drew from the pass's
    // copy texture, never from the target being drawn.
    nDraw::Texture* mask = nullptr;
    if (mUseAlphaMask) {
        mask = scene->getPassResult(pass);
        if (mask && mask != source) {
            // The copy call names no source, so the pass's target has to be bound first; until
            // here work texture 0 is still the bound one.
            d.setRenderTarget(target, depthView, 0);
            const int32_t r[4] = {vp.left, vp.top, vp.right, vp.bottom};
            d.copyTargetRect(r, vp.left, vp.top, mask, 0, 0);
        } else {
            mask = nullptr;
        }
    }
    d.setRenderTarget(target, depthView, 0);
    d.setTechnique(kShader, 0);
    d.setSlotDefault(kSlotSampling, kSamplingLinear);
    filter::setBlendStateType(d, mBlendStateType);
    d.setTextureSlot(kSlotSource, mpTempTexture[0]);
    // Also set when mask is null, so that no texture from earlier use stays in the slot.
    d.setTextureSlot(kSlotMask, mask);
    d.setSlotDefault(kSlotChoice, kChoiceComposite);
    // Here an id of 0 is a valid stencil reference, whereas the alpha switch in setupMask needs an
    // id above 0.
    if (mStencilID >= 0) {
        d.setDepthStencilStateFromSlot(kStencilState);
        d.setStencilRef(uint32_t(mStencilID) & 0xFF);
    }
    filter::drawFilterQuadEx(d, vp, vp, size, filter::packFilterColour(mColor), 0.0f, 0.0f, 1.0f,
                             1.0f);
    d.popState(false);
}
