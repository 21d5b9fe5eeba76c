/*
 * Adds a glow around the bright parts of the picture. uBloomFilter::draw hands its parameter block
 * to drawBloom, which works out the faded colour, lets drawBloomChain fill the bloom textures and
 * then composites the result over the viewport. The chain takes a bright pass from the
 * quarter-size HDR target, halves it level by level, blurs each level in two directions and merges
 * them. Each level owns two textures, as a pass can't read the one it draws into. The textures
 * must have been built first; if one is missing, nothing is drawn.
 */
#include "engine/scene/bloom_filter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"

JX_DEFINE_CLASS(uBloomFilter, uFilter, 0);

// One flag for the whole program: though it appears in each filter's property list, changing it
// there changes the bright pass of all bloom filters.
bool uBloomFilter::mCTREmulation = false;

namespace {

// Indexed by level, so kLevels may not exceed the seven names here and in kBloomNames.
constexpr const char* kGlareNames[7] = {"GlareTemp0", "GlareTemp1", "GlareTemp2", "GlareTemp3",
                                        "GlareTemp4", "GlareTemp5", "GlareTemp6"};
constexpr const char* kBloomNames[7] = {"BloomTemp0", "BloomTemp1", "BloomTemp2", "BloomTemp3",
                                        "BloomTemp4", "BloomTemp5", "BloomTemp6"};
// Directions shorter than this are not normalised, which avoids dividing by a length of about 0.
constexpr float kMinBloomLength = 1.1920929e-7f;

// A missing texture counts as 1 x 1, so that dividing by the size stays defined.
JxPoint sizeOfTexture(const nDraw::Texture* t) {
    return t ? JxPoint{int32_t(t->getWidth()), int32_t(t->getHeight())} : JxPoint{1, 1};
}

void bindTarget(cDraw& d, nDraw::Texture* t) {
    d.setRenderTarget(t ? t->getRenderTargetView(0) : nullptr, nullptr, 0);
}

// Sets the viewport, clears the target outside it, sets it again.
void viewportClearingBorders(cDraw& d, const JxRect& r) {
    static const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    d.setViewport(r.left, r.top, r.right, r.bottom);
    // The rectangle may be smaller than the texture, and blur taps near its edge read beyond it.
    // Zeroes there add no light, where old contents would bleed in.
    d.clearBorders(15, kZero, 1.0f, 0);
    d.setViewport(r.left, r.top, r.right, r.bottom);
}

// Offsets for taps 1 and up go into floats 0 to 27, four floats each, and the weights follow from
// float 28. The centre tap needs no offset. More than 8 weights would make the two ranges overlap.
// With dx = 1 / 320, tap 3 gets the offset 3 / 320.
void writeBloomTaps(cDraw& d, const float* weights, float dx, float dy) {
    float* block = d.newConstantBlock(bloom::kSlotTaps, bloom::kTapFloats);
    if (!block) return;
    for (uint32_t j = 1; j < BloomParams::kWeights; ++j) {
        block[4 * (j - 1)] = float(j) * dx;
        block[4 * (j - 1) + 1] = float(j) * dy;
    }
    for (uint32_t j = 0; j < BloomParams::kWeights; ++j) block[28 + j] = weights[j];
}

}  // namespace

// ---- the block ---------------------------------------------------------------------------------

void BloomParams::setDefaults() {
    // White, so the bloom keeps the colour of its source.
    mBloomColor = {1.0f, 1.0f, 1.0f, 0.0f};
    mBloomDispersion = 8.0f;
    mBloomThrethold = 1.0f;
    // Negative means no stencil test; 0 is already a valid ID.
    mStencilID = -1;
    mDistanceFade = false;
    mAngleFade = false;
    mEdgeFade = false;
    mLegacy = false;
    mConeFilter = true;
}

// Copies the settings but keeps this block's own textures. A plain copy would leave two blocks
// holding the same pointers, each releasing them, and would lose the textures held here.
BloomParams& BloomParams::assign(const BloomParams& other) {
    if (&other == this) return *this;
    nDraw::Texture* glare[kLevels];
    nDraw::Texture* chain[kLevels];
    std::copy(std::begin(mpRTGlare), std::end(mpRTGlare), glare);
    std::copy(std::begin(mpRTBloom), std::end(mpRTBloom), chain);
    *this = other;
    std::copy(std::begin(glare), std::end(glare), mpRTGlare);
    std::copy(std::begin(chain), std::end(chain), mpRTBloom);
    return *this;
}

// Expects a block without textures: it overwrites the pointers without releasing what they held.
// With no render system the size stays 0 x 0, all levels are skipped and hasTargets() stays false.
void BloomParams::buildTextures(const JxObject* owner) {
    uint32_t w = 0, h = 0, format = nDraw::kFormatA8R8G8B8;
    if (const sRender* render = sRender::getInstance()) {
        const JxPoint size = render->getScreenSize();
        // Clamped before the cast, since a negative size would turn into a huge unsigned one.
        w = uint32_t(std::max(0, size.x));
        h = uint32_t(std::max(0, size.y));
        if (render->isSrgbMode()) format = nDraw::kFormatA8R8G8B8Srgb;
        // Comes after the sRGB choice and overrides it.
        if (render->getHDR() == 2 && (render->getRenderTargetFormats() & 4) != 0)
            format = nDraw::Scene::kFormat1010102;
    }
    const char* group = "uBloomFilter";
    if (owner)
        if (const JxDTI* dti = const_cast<JxObject*>(owner)->getDTI()) group = dti->getName();
    for (uint32_t k = 0; k < kLevels; ++k) {
        // Divisors 4, 8, 16, 32 and so on. A 1280 x 720 screen gives 320 x 180, 160 x 90, 80 x 45
        // and 40 x 22, rounded down.
        const uint32_t divisor = 4u << k;
        const uint32_t lw = w / divisor, lh = h / divisor;
        // On a tiny screen a level can shrink to nothing. It then stays without textures, which
        // turns the whole bloom off.
        if (lw == 0 || lh == 0) continue;
        mpRTGlare[k] = nDraw::Texture::initFromDesc(nDraw::NamedTargetDesc{
            group, kGlareNames[k], lw, lh, 1, 1, format, nDraw::Buffer::kUsageRenderTarget, 2});
        if (k == 0)
            mpRTBloom[k] = nDraw::Texture::init2D(
                lw, lh, 1, 1, format, nDraw::Buffer::kUsageRenderTarget, 2, nullptr, nullptr);
        else
            mpRTBloom[k] = nDraw::Texture::initFromDesc(nDraw::NamedTargetDesc{
                group, kBloomNames[k], lw, lh, 1, 1, format, nDraw::Buffer::kUsageRenderTarget, 2});
    }
}

// Clearing each pointer makes a second call harmless and lets buildTextures run again.
void BloomParams::releaseTargets() {
    for (uint32_t k = 0; k < kLevels; ++k) {
        if (mpRTGlare[k]) mpRTGlare[k]->release();
        mpRTGlare[k] = nullptr;
        if (mpRTBloom[k]) mpRTBloom[k]->release();
        mpRTBloom[k] = nullptr;
    }
}

// All or nothing: the passes use the levels without testing them one by one.
bool BloomParams::hasTargets() const {
    for (uint32_t k = 0; k < kLevels; ++k)
        if (!mpRTGlare[k] || !mpRTBloom[k]) return false;
    return true;
}

// Two zeroes switch the fade off. Equal distances other than 0 give a hard cut at that distance.
void BloomParams::setDistanceFade(float nearDistance, float farDistance) {
    mFadeNear = nearDistance;
    mFadeFar = farDistance;
    mDistanceFade = !(nearDistance == 0.0f && farDistance == 0.0f);
}

// ---- shared computations -----------------------------------------------------------------------

namespace bloom {

void levelWeights(float dispersion, uint32_t level, float weights[BloomParams::kWeights]) {
    // Written as a negation so that NaN also ends here, with the centre tap alone, instead of
    // dividing by it below.
    if (!(dispersion > 0.0f)) {
        weights[0] = 1.0f;
        for (uint32_t j = 1; j < BloomParams::kWeights; ++j) weights[j] = 0.0f;
        return;
    }
    // Steps of 2, 1, 0.5 and 0.25 for levels 0 to 3; the min keeps the unsigned subtraction from
    // wrapping. The smaller step makes the blur wider on coarse levels: with a dispersion of 8,
    // weight 2 before scaling is exp(-16 / 8) = 0.14 on level 0 and exp(-0.25 / 8) = 0.97 on level
    // 3.
    const float step = float(1u << (3 - std::min(level, 3u))) * 0.25f;
    float sum = 0.0f;
    for (uint32_t j = 0; j < BloomParams::kWeights; ++j) {
        const float x = float(j) * step;
        weights[j] = std::exp(-(x * x) / dispersion);
        // Weights other than the centre count twice, for a tap on either side, so that the full
        // kernel adds up to 1 and the blur keeps the brightness.
        sum += j == 0 ? weights[j] : 2.0f * weights[j];
    }
    for (uint32_t j = 0; j < BloomParams::kWeights; ++j) weights[j] /= sum;
}

// Multiplies the enabled fades into the strength. The flag in scaled tells the caller whether to
// apply the result: without a fade, a strength of 1 or more leaves the colour as set.
float fadedStrength(const cDraw& d, const BloomParams& p, float strength, bool* scaled) {
    float s = strength;
    bool any = strength < 1.0f;
    if (p.mDistanceFade) {
        // Without an eye position the distance stays 0.
        float dist = 0.0f;
        if (const float* eye = d.getEyePosition()) {
            const float dx = eye[0] - p.mFadePosition.x, dy = eye[1] - p.mFadePosition.y,
                        dz = eye[2] - p.mFadePosition.z;
            dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        // With near 10 and far 30, a distance of 25 leaves (30 - 25) / 20 = a quarter of the
        // strength; beyond 30 nothing is left.
        if (dist > p.mFadeFar)
            s = 0.0f;
        else if (dist > p.mFadeNear)
            s = p.mFadeNear >= p.mFadeFar
                    ? 0.0f
                    : strength * (p.mFadeFar - dist) / (p.mFadeFar - p.mFadeNear);
        any = true;
    }
    if (p.mAngleFade) {
        JxVector3 v = {0.0f, 0.0f, 0.0f, 0.0f};
        // Points from the fade position to the camera, whose position is row 3 of the matrix.
        // Without a camera it stays the zero vector.
        if (const JxMatrix44* camera = d.getCameraMatrix())
            v = {camera->m[3][0] - p.mFadePosition.x, camera->m[3][1] - p.mFadePosition.y,
                 camera->m[3][2] - p.mFadePosition.z, 0.0f};
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (length >= kMinBloomLength) v = {v.x / length, v.y / length, v.z / length, 0.0f};
        s *= filter::computeViewAngleFade(p.mAngleFadeMin, p.mAngleFadeStart, p.mAngleFadeEnd,
                                          p.mAngleFadeBothSides, p.mAngleFadeWeaker, v,
                                          p.mFadeDirection);
        any = true;
    }
    if (p.mEdgeFade) {
        s *= filter::computeScreenEdgeFade(d, p.mEdgeFadeMin, p.mEdgeFadeMargin, p.mFadePosition);
        any = true;
    }
    if (scaled) *scaled = any;
    return s;
}

JxRect quarterRect(const JxRect& vp) {
    return JxRect{vp.left / 4, vp.top / 4, vp.right / 4, vp.bottom / 4};
}

// Shifts match the divisors in buildTextures: a quarter rectangle of 320 x 180 becomes 40 x 22 on
// level 3.
JxRect levelRect(const JxRect& q, uint32_t level) {
    return JxRect{q.left >> level, q.top >> level, q.right >> level, q.bottom >> level};
}

}  // namespace bloom

// ---- the passes --------------------------------------------------------------------------------

void drawBloomChain(cDraw& d, const uFilter& filter, BloomParams& p) {
    (void)filter;
    nDraw::Scene* scene = d.getScene();
    nDraw::Texture* source = scene ? scene->mpHDRTargetQuarter : nullptr;
    if (!source || !p.hasTargets()) return;
    // Taken before the source may change to the copy below. It pairs with q, which is in the same
    // quarter-size units.
    const JxPoint sourceSize = sizeOfTexture(source);
    const JxRect q = bloom::quarterRect(d.getViewport());
    // With a stencil ID the bright pass reads the picture of the current pass instead, so
    // drawBloom has to select the filter's pass first. Without a copy texture the quarter-size
    // target stays the source.
    if (p.mStencilID >= 0) {
        if (nDraw::Texture* copy = scene->getPassResult(d.getScenePass())) {
            d.copyTargetToTexture(copy, 0, 0);
            source = copy;
        }
    }
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);

    // Bright pass into level 0, then the downsamples.
    bindTarget(d, p.mpRTBloom[0]);
    d.setTechnique(bloom::kShader,
                   uBloomFilter::mCTREmulation ? bloom::kTechBrightEmulation : bloom::kTechBright);
    d.setTextureSlot(bloom::kSlotSource, source);
    viewportClearingBorders(d, q);
    filter::drawFilterQuad(d, q, sourceSize);
    // Rising order is needed, as each level reads the one before it. The quad covers the source's
    // rectangle, the viewport the halved one.
    for (uint32_t i = 1; i < BloomParams::kLevels; ++i) {
        bindTarget(d, p.mpRTBloom[i]);
        d.setTechnique(bloom::kShader, bloom::kTechDownsample);
        d.setTextureSlot(bloom::kSlotSource, p.mpRTBloom[i - 1]);
        viewportClearingBorders(d, bloom::levelRect(q, i));
        filter::drawFilterQuad(d, bloom::levelRect(q, i - 1), sizeOfTexture(p.mpRTBloom[i - 1]));
    }

    // The blurs, smallest level first.
    for (uint32_t k = BloomParams::kLevels; k-- > 0;) {
        float weights[BloomParams::kWeights];
        bloom::levelWeights(p.mBloomDispersion, k, weights);
        const JxPoint size = sizeOfTexture(p.mpRTBloom[k]);
        const JxRect r = bloom::levelRect(q, k);
        const uint32_t technique =
            k == 0 && p.mConeFilter ? bloom::kTechConeBlur : bloom::kTechBlur;
        // Horizontal pass, chain texture into glare texture: the taps step one texel in x.
        writeBloomTaps(d, weights, 1.0f / float(std::max(size.x, 1)), 0.0f);
        bindTarget(d, p.mpRTGlare[k]);
        d.setTechnique(bloom::kShader, technique);
        d.setTextureSlot(bloom::kSlotSource, p.mpRTBloom[k]);
        viewportClearingBorders(d, r);
        filter::setOpaqueBlend(d);
        filter::drawFilterQuad(d, r, size);
        // Vertical pass back into the chain texture, so the blurred level ends up in mpRTBloom[k]
        // and the glare texture is free again. The borders need no second clear: they have been
        // zero since the downsample.
        bindTarget(d, p.mpRTBloom[k]);
        d.setTechnique(bloom::kShader, technique);
        d.setTextureSlot(bloom::kSlotSource, p.mpRTGlare[k]);
        writeBloomTaps(d, weights, 0.0f, 1.0f / float(std::max(size.y, 1)));
        filter::setOpaqueBlend(d);
        filter::drawFilterQuadInViewport(d, r, r, size);
    }

    // The merge of the four levels: onto level 0 in the legacy mode, else into the level-0
    // glare texture (free now), reading level 0.
    nDraw::Texture* merged = p.mLegacy ? p.mpRTBloom[0] : p.mpRTGlare[0];
    bindTarget(d, merged);
    d.setTechnique(bloom::kShader, bloom::kTechMerge);
    d.setTextureSlot(bloom::kSlotSource, p.mpRTBloom[1]);
    d.setTextureSlot(bloom::kSlotSecond, p.mpRTBloom[2]);
    d.setTextureSlot(bloom::kSlotThird, p.mpRTBloom[3]);
    if (p.mLegacy) {
        // Level 0 is the target here, so it must not be bound for reading; blending combines the
        // other levels with it.
        d.setTextureSlot(bloom::kSlotScene, nullptr);
        d.setBlendStateFromSlot(bloom::kBlendLegacy);
        d.setBlendFactor(0xFFFFFFFFu);
    } else {
        d.setTextureSlot(bloom::kSlotScene, p.mpRTBloom[0]);
        filter::setOpaqueBlend(d);
    }
    filter::drawFilterQuadInViewport(d, q, q, sizeOfTexture(p.mpRTBloom[0]));
}

void drawBloom(cDraw& d, const uFilter& filter, BloomParams& p, float strength) {
    nDraw::Scene* scene = d.getScene();
    if (!scene || !scene->mpHDRTargetQuarter) return;
    // Like the other early returns, this comes before any state or pass is changed.
    if (const sRender* render = sRender::getInstance(); render && render->mStereo) return;
    if (!p.hasTargets()) return;

    bool scaled = false;
    const float s = bloom::fadedStrength(d, p, strength, &scaled);
    const JxVector3 colour =
        scaled ? JxVector3{p.mBloomColor.x * s, p.mBloomColor.y * s, p.mBloomColor.z * s, 0.0f}
               : p.mBloomColor;
    // Written before the chain, and no later step here writes the slot again, so chain and
    // composite work with the same colour and threshold.
    if (float* block = d.newConstantBlock(bloom::kSlotColour, 4)) {
        block[0] = colour.x;
        block[1] = colour.y;
        block[2] = colour.z;
        block[3] = p.mBloomThrethold;
    }

    // Without a stencil ID the chain goes into a pass of its own. With one it has to run in the
    // filter's pass, whose picture it copies as its source.
    if (p.mStencilID < 0) {
        d.setScenePass(bloom::kChainPass, false);
        d.setScenePassWord(bloom::kChainPass, bloom::kChainPriority);
    } else {
        filter.applyDrawPass(d);
    }
    // The chain binds its own targets and small viewports. The push and pop keep these from
    // reaching the composite, which reads the viewport again below.
    d.pushState(false);
    filter::setScreenQuadDrawState(d);
    drawBloomChain(d, filter, p);
    d.popState(false);

    // The composite over the pass's picture: with the copy of the picture (any target, so that
    // the opaque composite keeps what was drawn), or added onto the target in the legacy mode
    // and when the scene has no copy texture for the pass.
    filter.applyDrawPass(d);
    d.pushState(false);
    const JxRect r = d.getViewport();
    nDraw::Texture* copy = p.mLegacy ? nullptr : scene->getPassResult(d.getScenePass());
    if (copy) {
        const int32_t rect[4] = {r.left, r.top, r.right, r.bottom};
        d.copyTargetRect(rect, r.left, r.top, copy, 0, 0);
    }
    d.setTextureSlot(bloom::kSlotScene, copy);
    filter::setScreenQuadDrawState(d);
    d.setTechnique(bloom::kShader, bloom::kTechComposite);
    // Must pick the same texture the chain merged into; the two choices have to change together.
    d.setTextureSlot(bloom::kSlotSource, p.mLegacy ? p.mpRTBloom[0] : p.mpRTGlare[0]);
    if (copy) {
        filter::setOpaqueBlend(d);
    } else {
        d.setBlendStateFromSlot(bloom::kBlendLegacy);
        d.setBlendFactor(0xFFFFFFFFu);
    }
    filter::setFullScreenState(d);
    if (p.mStencilID >= 0) {
        // Set after the shared state helpers, so that they can't replace it.
        d.setDepthStencilStateFromSlot(bloom::kStencilState);
        // Keeps the low 8 bits: an ID of 300 would compare as 44.
        d.setStencilRef(uint32_t(p.mStencilID) & 0xFF);
    }
    uint32_t w = 0, h = 0;
    scene->getTargetSize(&w, &h);
    filter::drawFilterQuadInViewport(d, r, r, JxPoint{int32_t(w), int32_t(h)});
    d.popState(false);
}

// ---- the filter --------------------------------------------------------------------------------

uBloomFilter::uBloomFilter() {
    mPriority = kDefaultPriority;
    mParams.setDefaults();
    mParams.buildTextures(this);
}

uBloomFilter::~uBloomFilter() {
    mParams.releaseTargets();
}

void uBloomFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addMarker("Bloom", kJxPropGroup, 6);
    list->addVariable(this, "mBloomDispersion", kJxPropF32, &mParams.mBloomDispersion, 0);
    list->addVariable(this, "mBloomThrethold", kJxPropF32, &mParams.mBloomThrethold, 0);
    list->addVariable(this, "mBloomColor", kJxPropVector3, &mParams.mBloomColor, 0);
    list->addVariable(this, "mConeFilter", kJxPropBool, &mParams.mConeFilter, 0);
    // Shows level 0 of the chain: the merged bloom in the legacy mode, otherwise just its own
    // blurred level.
    list->addVariable(this, "mpRTBloom[0]", kJxPropClassRef, &mParams.mpRTBloom[0], 3);
    list->addVariable(this, "mStencilID", kJxPropS32, &mParams.mStencilID, 0);
    list->addMarker("Temp", kJxPropGroup, 6);
    list->addVariable(this, "mLegacy", kJxPropBool, &mParams.mLegacy, 0);
    list->addVariable(this, "mCTREmulation", kJxPropBool, &mCTREmulation, 0);
}

// Full strength, so with the fades off the colour is used as set.
void uBloomFilter::draw(cDraw* context) {
    if (context && context->getScene()) drawBloom(*context, *this, mParams, 1.0f);
}
