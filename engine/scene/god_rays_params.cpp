/*
 * Turns the god-rays settings into render targets and publishes those settings as editable
 * properties. The setters pack their values into one flag word and mark the targets dirty when a
 * new value calls for other textures; moveLate then releases the old set, builds the new one and
 * clears the mark. createTargets reads the renderer's size and colour mode at that moment, so it
 * must run after the settings are in place. The block has no destructor of its own that frees
 * textures: whoever owns a block calls releaseTargets, as the filter's destructor does.
 */
#include "engine/scene/god_rays_params.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/render/draw_buffer.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"

JX_DEFINE_CLASS(uGodRaysFilter, uFilter, 0);

namespace {

// The class name becomes the group of the named targets, so an owner of a derived class gets a
// group of its own. A null owner or one without type information falls back to the filter's name.
const char* godRaysOwnerName(const JxObject* owner) {
    if (owner)
        if (const JxDTI* dti = const_cast<JxObject*>(owner)->getDTI()) return dti->getName();
    return "uGodRaysFilter";
}

// A named or unnamed render target of one level and one slice; nothing for an empty size.
nDraw::Texture* godRaysTarget(const char* group, const char* name, JxPoint size, uint32_t format,
                              uint32_t flags) {
    // The check stands before both creation paths, so an empty size leaves a null field instead of
    // asking the renderer for a texture. A 1 pixel wide screen ends here too, since 1 >> 1 is 0.
    if (size.x <= 0 || size.y <= 0) return nullptr;
    // The name matters: a named target can share its device texture with another of the same
    // group, name and description, while init2D makes an unnamed one.
    if (name)
        return nDraw::Texture::initFromDesc(nDraw::NamedTargetDesc{
            group, name, uint32_t(size.x), uint32_t(size.y), 1, 1, format,
            nDraw::Buffer::kUsageRenderTarget, flags});
    return nDraw::Texture::init2D(uint32_t(size.x), uint32_t(size.y), 1, 1, format,
                                  nDraw::Buffer::kUsageRenderTarget, flags, nullptr, nullptr);
}

// The pointer comes in by reference so that the field itself is cleared; releasing the same field
// again then does nothing.
void releaseGodRaysTexture(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

}  // namespace

// ---- the block ---------------------------------------------------------------------------------

void GodRaysParams::setDefaults() {
    // The fade direction, the angle-fade range and minimum and the edge-fade margin and minimum
    // are not touched here and keep what they held.
    mColor = {1.0f, 1.0f, 1.0f, 1.0f};
    mDirection = {0.0f, 1.0f, 0.0f, 0.0f};
    mPoint = {0.0f, 0.0f, 0.0f, 0.0f};
    // Bits 21-23 and 30-31 and the fade bits the defaults do not name keep their values.
    mFlags = (mFlags & ~(0x1FFFFFu | kAngleFade | kEdgeFade | kUseOcclusionAlpha |
                         kUseOcclusionBlurWidth)) |
             kDefaultFlags;
    // Worked on a flag word of all ones, the step above clears down to 0xC6E00000 and ends at
    // 0xC6E40312: mode 2, quality 1, three iterations and the cut-off, with the unnamed bits still
    // set.
    mMaskRadius = 1000.0f;
    mMaskWeight = 1.0f;
    mDecay = 0.9f;
    mThreshold = 0.0f;
    mGamma = 1.0f;
    mDirectionLength = 10000.0f;
    // The pointers are dropped, not released. A block that holds targets has to call
    // releaseTargets before this, or its references are lost.
    std::fill(std::begin(mpBlur), std::end(mpBlur), nullptr);
    mpFinal = nullptr;
    mpTempTexture = nullptr;
    mStartZ = 10000.0f;
    mEndZ = 20000.0f;
    mShadowFactor = 0.0f;
    mScale = 1.0f;
    mShadowThreshold = 1.0f;
    mpOcclusionFactor = nullptr;
    mOcclusionSphereRadius = 0.5f;
    mOcclusionBlurWidthOffset = 1.0f;
    mOcclusionBlurWidthScale = 0.0f;
}

// Copies the whole struct and then puts this block's own pointers back, so a new plain setting is
// carried over without a change here, while a new texture field must join the saved ones. The flag
// word is copied as well, so the kept targets may belong to another mode or size until
// createTargets runs.
GodRaysParams& GodRaysParams::assign(const GodRaysParams& other) {
    if (&other == this) return *this;
    nDraw::Texture* blur[kBlurCount];
    std::copy(std::begin(mpBlur), std::end(mpBlur), blur);
    nDraw::Texture* final = mpFinal;
    nDraw::Texture* temp = mpTempTexture;
    nDraw::Texture* occlusion = mpOcclusionFactor;
    *this = other;
    std::copy(std::begin(blur), std::end(blur), mpBlur);
    mpFinal = final;
    mpTempTexture = temp;
    mpOcclusionFactor = occlusion;
    return *this;
}

// Quality 0, 1 and 2 give a half, a quarter and an eighth of the render size, rounded down: 1366
// at quality 1 becomes 341.
JxPoint GodRaysParams::shiftedSize(int32_t width, int32_t height, uint32_t quality) {
    if (quality > 2) return {0, 0};
    return {width >> (quality + 1), height >> (quality + 1)};
}

// These sizes do not follow the screen. The heights leave room for five halvings: at quality 2,
// 256 goes down to 8 without reaching 0.
JxPoint GodRaysParams::polarSize(uint32_t quality) {
    switch (quality) {
    case 0: return {1024, 1024};
    case 1: return {1024, 512};
    case 2: return {512, 256};
    default: return {0, 0};
    }
}

// Works in a fixed order: read the renderer, settle the occlusion texture, drop the old mode
// targets, make the new ones. Fields the mode does not use end up null.
void GodRaysParams::createTargets(const JxObject* owner) {
    // Without a renderer the size stays 0 x 0 and the targets sized from the screen come out null;
    // the polar ones of mode 0 do not depend on it.
    JxPoint render{0, 0};
    uint32_t f = nDraw::kFormatA8R8G8B8;
    if (const sRender* r = sRender::getInstance()) {
        render = r->getScreenSize();
        if (r->isSrgbMode()) f = nDraw::kFormatA8R8G8B8Srgb;
    }
    const char* group = godRaysOwnerName(owner);
    const uint32_t mode = getMode(), q = getQuality();
    const bool shadow = hasFlag(kUseShadow);
    // With shadow both words lose the shared bits: u is 2 instead of 0x408002 and u0 is 0 instead
    // of 0x408000. Or-ing kFlagsFollow into u0 therefore gives the same value as u.
    const uint32_t u = shadow ? kFlagsFollow : kFlagsShared;
    const uint32_t u0 = shadow ? 0u : kFlagsSharedFixed;

    // The occlusion texture, in every mode and before the others.
    if (hasFlag(kUseOcclusionAlpha) || hasFlag(kUseOcclusionBlurWidth)) {
        // An existing texture is kept, because its size and format depend on no setting.
        if (!mpOcclusionFactor)
            mpOcclusionFactor = nDraw::Texture::init2D(1, 1, 1, 1, nDraw::kFormatA8R8G8B8,
                                                       nDraw::Buffer::kUsageRenderTarget, 0,
                                                       nullptr, nullptr);
    } else {
        releaseGodRaysTexture(mpOcclusionFactor);
    }

    const JxPoint s = shiftedSize(render.x, render.y, q);
    // Doubled from the rounded size, so it can fall short of the plain shift: 1366 at quality 1
    // gives 341 and then 682, not 683.
    const JxPoint twice{s.x * 2, s.y * 2};
    // Targets of an earlier call are dropped, not left behind, as the new ones take their places.
    releaseModeTargets();
    switch (mode) {
    case 2:
        // The target names count within a mode, not per field: TempTexture01 is mpBlur[1] here but
        // mpTempTexture in modes 1 and 0.
        mpBlur[0] = godRaysTarget(group, "TempTexture00", s, f, u);
        mpBlur[1] = godRaysTarget(group, "TempTexture01", s, f, u);
        mpTempTexture = godRaysTarget(group, "TempTexture02", s, f, u);
        mpFinal = godRaysTarget(group, nullptr, twice, f, u);
        break;
    case 1:
        // Mode 1 gathers into a float target unless shadow is on, which is why a change of the
        // shadow flag needs new textures and not just other flags.
        mpBlur[0] = godRaysTarget(group, "TempTexture00", s,
                                  shadow ? f : nDraw::Scene::kFormatFloat16, kFlagsFollow);
        mpTempTexture =
            godRaysTarget(group, "TempTexture01", s, f, shadow ? kFlagsFollow : kFlagsShared);
        mpFinal = godRaysTarget(group, nullptr, twice, f, kFlagsFollow);
        break;
    case 0: {
        const JxPoint polar = polarSize(q);
        // The result is half the screen at any quality, so in mode 0 a quality above 2 still makes
        // this one target while the polar ones stay null.
        mpFinal = godRaysTarget(group, nullptr, JxPoint{render.x / 2, render.y / 2}, f,
                                u0 | kFlagsFollow);
        mpTempTexture = godRaysTarget(group, "TempTexture01", polar, f, u0 | kFlagsFollow);
        // Five steps that keep the width and halve the height, named TempTexture02 to
        // TempTexture06. At quality 1 the heights are 256, 128, 64, 32 and 16.
        for (uint32_t i = 0; i < kBlurCount; ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "TempTexture0%d", int(i + 2));
            mpBlur[i] = godRaysTarget(group, name, JxPoint{polar.x, polar.y >> (i + 1)}, f, u0);
        }
        break;
    }
    // Modes 3 to 15 fit in the flag field but have no targets; the release above has already left
    // the fields null.
    default:
        break;
    }
}

void GodRaysParams::releaseModeTargets() {
    for (nDraw::Texture*& t : mpBlur) releaseGodRaysTexture(t);
    releaseGodRaysTexture(mpFinal);
    releaseGodRaysTexture(mpTempTexture);
}

void GodRaysParams::releaseTargets() {
    releaseModeTargets();
    releaseGodRaysTexture(mpOcclusionFactor);
}

// Asks for all eight, which createTargets can fill only in mode 0 with an occlusion flag set. A
// false result is thus normal for modes 1 and 2; hasModeTargets is the question for the current
// mode.
bool GodRaysParams::hasTargets() const {
    for (const nDraw::Texture* t : mpBlur)
        if (!t) return false;
    return mpFinal && mpTempTexture && mpOcclusionFactor;
}

// ---- the filter --------------------------------------------------------------------------------

uGodRaysFilter::uGodRaysFilter() {
    mPriority = kDefaultPriority;
    mParams.mDirection.w = 0.0f;
    mParams.mPoint.w = 0.0f;
    mParams.mFadeDirection.w = 0.0f;
    // The block is fresh and its pointers are null, so dropping them without a release loses
    // nothing.
    mParams.setDefaults();
    // Makes the first moveLate build the targets; the constructor itself asks for no texture.
    mTargetsDirty = true;
}

uGodRaysFilter::~uGodRaysFilter() {
    mParams.releaseTargets();
}

// Several setter calls before one update cost a single rebuild. Writes made directly through
// getParams do not set the mark.
void uGodRaysFilter::moveLate() {
    if (!mTargetsDirty) return;
    mParams.releaseTargets();
    mParams.createTargets(this);
    mTargetsDirty = false;
}

// The value is masked before it is compared, so 18 counts as mode 2 and causes no rebuild when
// mode 2 is already set.
void uGodRaysFilter::setMode(uint32_t value) {
    const uint32_t v = value & 0xF;
    if (v != mParams.getMode()) mTargetsDirty = true;
    mParams.mFlags = (mParams.mFlags & ~GodRaysParams::kModeMask) | v;
}

void uGodRaysFilter::setQuality(uint32_t value) {
    const uint32_t v = value & 0xF;
    if (v != mParams.getQuality()) mTargetsDirty = true;
    mParams.mFlags = (mParams.mFlags & ~GodRaysParams::kQualityMask) |
                     (v << GodRaysParams::kQualityShift);
}

// No target depends on the count, so nothing is marked dirty. Values wrap at eight bits: 300 is
// stored as 44.
void uGodRaysFilter::setIterativeNum(uint32_t value) {
    mParams.mFlags = (mParams.mFlags & ~GodRaysParams::kIterativeMask) |
                     ((value & 0xFF) << GodRaysParams::kIterativeShift);
}

void uGodRaysFilter::setUseShadow(bool on) {
    if (on != getUseShadow()) mTargetsDirty = true;
    mParams.setFlag(GodRaysParams::kUseShadow, on);
}

// The new value is compared with "either flag was set", not with the bit's own old value. Setting
// the second flag costs no rebuild, as the shared texture exists already; clearing one while the
// other stays set does cause one. A change that needs the texture made or dropped is always
// noticed.
void uGodRaysFilter::setOcclusionFlag(uint32_t bit, bool on) {
    const bool before = getUseOcclusionAlpha() || getUseOcclusionBlurWidth();
    if (on != before) mTargetsDirty = true;
    mParams.setFlag(bit, on);
}

void uGodRaysFilter::setUseOcclusionAlpha(bool on) {
    setOcclusionFlag(GodRaysParams::kUseOcclusionAlpha, on);
}

void uGodRaysFilter::setUseOcclusionBlurWidth(bool on) {
    setOcclusionFlag(GodRaysParams::kUseOcclusionBlurWidth, on);
}

namespace {

// The cast is right only for a pointer to a uGodRaysFilter, so the callbacks below must be
// registered with no other kind of owner.
uGodRaysFilter* godRays(void* owner) { return static_cast<uGodRaysFilter*>(owner); }

// Plain functions for the fields packed in the flag word, which have no address of their own to
// publish. The setters go through the filter's methods, so an edit also marks the targets dirty
// where needed.
uint32_t godRaysModeGet(void* o) { return godRays(o)->getMode(); }
void godRaysModeSet(void* o, uint32_t v) { godRays(o)->setMode(v); }
uint32_t godRaysQualityGet(void* o) { return godRays(o)->getQuality(); }
void godRaysQualitySet(void* o, uint32_t v) { godRays(o)->setQuality(v); }
uint32_t godRaysIterativeGet(void* o) { return godRays(o)->getIterativeNum(); }
void godRaysIterativeSet(void* o, uint32_t v) { godRays(o)->setIterativeNum(v); }
uint8_t godRaysUsePointGet(void* o) { return godRays(o)->getUsePoint(); }
void godRaysUsePointSet(void* o, uint8_t v) { godRays(o)->setUsePoint(v != 0); }
uint8_t godRaysLDRGet(void* o) { return godRays(o)->getUseLDR(); }
void godRaysLDRSet(void* o, uint8_t v) { godRays(o)->setUseLDR(v != 0); }
uint8_t godRaysCutoffGet(void* o) { return godRays(o)->getCutoff(); }
void godRaysCutoffSet(void* o, uint8_t v) { godRays(o)->setCutoff(v != 0); }
uint8_t godRaysShadowGet(void* o) { return godRays(o)->getUseShadow(); }
void godRaysShadowSet(void* o, uint8_t v) { godRays(o)->setUseShadow(v != 0); }
uint8_t godRaysGrayGet(void* o) { return godRays(o)->getUseGray(); }
void godRaysGraySet(void* o, uint8_t v) { godRays(o)->setUseGray(v != 0); }
uint8_t godRaysOccAlphaGet(void* o) { return godRays(o)->getUseOcclusionAlpha(); }
void godRaysOccAlphaSet(void* o, uint8_t v) { godRays(o)->setUseOcclusionAlpha(v != 0); }
uint8_t godRaysOccWidthGet(void* o) { return godRays(o)->getUseOcclusionBlurWidth(); }
void godRaysOccWidthSet(void* o, uint8_t v) { godRays(o)->setUseOcclusionBlurWidth(v != 0); }

}  // namespace

// The base's properties come first and the order below is what a reader of the list sees. The list
// is given addresses inside this filter's block, so it must not be used after the filter is gone.
void uGodRaysFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    GodRaysParams& p = mParams;
    list->addMarker("mode", kJxPropGroup, 6);
    list->addAccessor(this, "mMode", kJxPropU32, &godRaysModeGet, &godRaysModeSet, 0);
    list->addAccessor(this, "mQuality", kJxPropU32, &godRaysQualityGet, &godRaysQualitySet, 0);
    list->addAccessor(this, "mCutoff", kJxPropBool, &godRaysCutoffGet, &godRaysCutoffSet, 0);
    list->addAccessor(this, "mUseLDR", kJxPropBool, &godRaysLDRGet, &godRaysLDRSet, 0);
    list->addAccessor(this, "mUseShadow", kJxPropBool, &godRaysShadowGet, &godRaysShadowSet, 0);
    list->addAccessor(this, "mIterativeNum", kJxPropU32, &godRaysIterativeGet, &godRaysIterativeSet,
                      0);
    list->addAccessor(this, "mUseGray", kJxPropBool, &godRaysGrayGet, &godRaysGraySet, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("light source", kJxPropGroup, 6);
    // Settings published by address are written without a setter; that works because no target
    // depends on them.
    list->addVariable(this, "mDecay", kJxPropF32, &p.mDecay, 0);
    list->addVariable(this, "mScale", kJxPropF32, &p.mScale, 0);
    list->addAccessor(this, "mUsePoint", kJxPropBool, &godRaysUsePointGet, &godRaysUsePointSet, 0);
    list->addVariable(this, "mDirection", kJxPropVector3, &p.mDirection, 0);
    list->addVariable(this, "mDirectionLength", kJxPropF32, &p.mDirectionLength, 0);
    list->addVariable(this, "mPoint", kJxPropVector3, &p.mPoint, 0);
    list->addVariable(this, "mOcclusionSphereRadius", kJxPropF32, &p.mOcclusionSphereRadius, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("occlusion", kJxPropGroup, 6);
    list->addAccessor(this, "mUseOcclusionBlurWidth", kJxPropBool, &godRaysOccWidthGet,
                      &godRaysOccWidthSet, 0);
    list->addAccessor(this, "mUseOcclusionAlpha", kJxPropBool, &godRaysOccAlphaGet,
                      &godRaysOccAlphaSet, 0);
    list->addVariable(this, "mOcclusionBlurWidthScale", kJxPropF32, &p.mOcclusionBlurWidthScale,
                      0);
    list->addVariable(this, "mOcclusionBlurWidthOffset", kJxPropF32, &p.mOcclusionBlurWidthOffset,
                      0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("preprocess", kJxPropGroup, 6);
    list->addVariable(this, "mMaskWeight", kJxPropF32, &p.mMaskWeight, 0);
    list->addVariable(this, "mMaskRadius", kJxPropF32, &p.mMaskRadius, 0);
    list->addVariable(this, "mThreshold", kJxPropF32, &p.mThreshold, 0);
    list->addVariable(this, "mShadowThreshold", kJxPropF32, &p.mShadowThreshold, 0);
    list->addVariable(this, "mStartZ", kJxPropF32, &p.mStartZ, 0);
    list->addVariable(this, "mEndZ", kJxPropF32, &p.mEndZ, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("postprocess", kJxPropGroup, 6);
    list->addVariable(this, "mShadowFactor", kJxPropF32, &p.mShadowFactor, 0);
    list->addVariable(this, "mGamma", kJxPropF32, &p.mGamma, 0);
    list->addVariable(this, "mColor", kJxPropVector4, &p.mColor, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("texture", kJxPropGroup, 6);
    // The textures are left out of saved data: they are made from the settings by createTargets.
    list->addVariable(this, "mpFinal", kJxPropClassRef, &p.mpFinal, kJxPropAttrNoSave | 1);
    list->addVariable(this, "mpOcclusionFactor", kJxPropClassRef, &p.mpOcclusionFactor,
                      kJxPropAttrNoSave | 1);
    list->addVariable(this, "mpTempTexture", kJxPropClassRef, &p.mpTempTexture,
                      kJxPropAttrNoSave | 1);
    // Passes the array's start and its length, so the five textures appear as one property.
    list->addVariable(this, "mpBlur", kJxPropClassRef, p.mpBlur,
                      kJxPropAttrArray | kJxPropAttrNoSave | 1, GodRaysParams::kBlurCount);
    list->addMarker("", kJxPropGroupEnd, 2);
}
