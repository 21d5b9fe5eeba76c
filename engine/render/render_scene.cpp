/*
 * Turns a scene's size, creation flags, colour mode and device capabilities into a set of
 * render-target textures, then into a table of what each pass writes. The constructor makes the
 * textures in a fixed order, because some are handed to later ones as sharing partners, and
 * buildPassTable then copies the finished pointers into colour, depth and result slots. The
 * getters read only that table, which owns no references and so must be rebuilt whenever the
 * textures change. The anti-aliasing target stays outside the table and is made on first request.
 * The format and multisample choosers can also write a lower setting back into the scene.
 */
#include "engine/render/render_scene.h"

#include <algorithm>

#include "engine/core/property_list.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"

namespace nDraw {

// constinit guarantees static initialisation, so the descriptor is complete before the registrar
// below, or any other dynamic initialiser, touches it.
constinit JxDTI Scene::DTI{"nDraw::Scene", &Resource::DTI, sizeof(Scene), 0, 0, 0};
static JxDTIRegistrar gSceneRegistrar(Scene::DTI, &jxCreateInstance<Scene>);

namespace {

constexpr const char* kGroup = "nDraw::Scene";
constexpr uint32_t kColour = Buffer::kUsageRenderTarget;
constexpr uint32_t kDepth = Buffer::kUsageDepthTarget;
// These extras are added to the multisample and screen-relative bits, not or-ed, so an overlap
// would carry into other bits. The multisample part is at most 8 x 256 = 0x800, and the lowest bit
// used by any extra is 0x1000.
constexpr uint32_t kMainExtra = 0x10d000;
constexpr uint32_t kOverrideExtra = 0x80000000u;
constexpr uint32_t kZPrepassExtra = 0xd00000;
constexpr uint32_t kReductionExtra = 0x8010d000u;
constexpr uint32_t kHDRExtra = 0x211000;
constexpr uint32_t kStencilExtra = 0x10000;

// Takes the pointer by reference so that the member itself becomes null; releasing it a second
// time then does nothing.
void releaseTexture(Texture*& texture) {
    if (texture) texture->release();
    texture = nullptr;
}

// Index of a format in the capability masks, or -1.
int32_t capsIndex(uint32_t format) {
    // Both 8-bit formats share index 3, so the sRGB choice does not change which multisample modes
    // are accepted. A depth format gives -1, which multiSampleUsage treats as unsupported.
    switch (format) {
    case Scene::kFormatFloat16: return 0;
    case Scene::kFormat1010102: return 1;
    case Scene::kFormatFloat16Alt: return 2;
    case Scene::kFormatRGBA8:
    case Scene::kFormatRGBA8Srgb: return 3;
    default: return -1;
    }
}

}  // namespace

Scene::Caps Scene::getDeviceCaps() {
    Caps caps;
    if (const sRender* render = sRender::getInstance()) {
        render->getSceneDeviceCaps(&caps.blend, caps.msaaLow, caps.msaaHigh);
        caps.srgb = render->isSrgbMode();
    }
    return caps;
}

// The zero size makes the delegated constructor stop once the fields are set and the pass table is
// empty.
Scene::Scene() : Scene(0, 0, 1, 0, 0, 0.0f, 0, 1, 3, 0) {}

Scene::Scene(uint32_t width, uint32_t height, int32_t colourMode, int32_t multiSample,
             uint32_t flags, float hdrEmphasis, uint32_t clearColour, int32_t accumulationMode,
             int32_t accumulationPrecision, int32_t transMode, const Caps* caps)
    : mCaps(caps ? *caps : getDeviceCaps()) {
    // The settings are stored before any texture is made, because multiSampleUsage,
    // chooseAccumulationFormat and buildPassTable read them from the members.
    mFlags = flags;
    mHDREmphasis = hdrEmphasis;
    mClearColor = clearColour;
    mColorMode = colourMode;
    mMultiSample = multiSample;
    mLightAccumulationMode = accumulationMode;
    mLightAccumulationPrecision = accumulationPrecision;
    mTransMode = transMode;
    // Deferred passes write mpDepthStencil. With multisampling off, mpRTDepthStencil is that same
    // texture, so passes 11-16 test against the depth the G-buffer passes left; a multisampled
    // depth target would be a separate one.
    if ((flags & kFlagDeferred) && mMultiSample != 0) mMultiSample = 0;
    mReduction = (flags & kFlagReduction) ? 1 : 0;
    if (width == 0 || height == 0) {
        buildPassTable();
        return;
    }

    // Formats and usage extras by colour mode; an HDR mode the device cannot blend counts as
    // mode 1 for the choices below.
    const uint32_t base = mCaps.srgb ? kFormatRGBA8Srgb : kFormatRGBA8;
    uint32_t mainFormat = base, postFormat = base, mainExtra = 0, otherExtra = 0;
    int32_t mode = 0;
    switch (colourMode) {
    case 1:
        mode = 1;
        mainExtra = kMainExtra;
        break;
    case 2:
        // Main and post formats fall back independently. In colour mode 2, blend bits 0xF give
        // formats 2 and 6; blend bits 4 alone give mode 1 with the base format for the main
        // target, yet still 6 for the post target.
        mode = (mCaps.blend & 2) ? 2 : 1;
        mainFormat = mode == 2 ? kFormatFloat16 : base;
        postFormat = (mCaps.blend & 4) ? kFormat1010102 : base;
        mainExtra = kMainExtra;
        break;
    default:
        break;
    }
    // Must follow the switch, since it replaces its results: colour modes 1 and 2 both get a float
    // main target, the post target returns to the base format, and the extras are overwritten, not
    // combined.
    if (flags & kFlagFormatOverride) {
        mainFormat = mode != 0 ? kFormatFloat16 : base;
        postFormat = base;
        mainExtra = otherExtra = kOverrideExtra;
    }
    const uint32_t screen = (flags & kFlagScreenRelative) ? Texture::kMiscRelativeSize : 0;
    // Sizes round down but never reach zero: a width of 65 gives 32 and 16, a width of 1 gives 1
    // and 1.
    const uint32_t half[2] = {std::max(width >> 1, 1u), std::max(height >> 1, 1u)};
    const uint32_t quarter[2] = {std::max(width >> 2, 1u), std::max(height >> 2, 1u)};

    // Needs the final mainFormat, as support is looked up per format. Mode 0 also yields 0, so a
    // non-zero msaa means the targets really are multisampled.
    const uint32_t msaa = multiSampleUsage(mMultiSample, mainFormat);
    // Carries the multisample bits because, without readable depth, passes 3 and 17 bind it
    // together with mpRTDepthStencil, and bound colour and depth targets must agree in sample
    // count.
    mpZPrepassTarget = makeNamedTarget("ZPrepass", "ZPrepass Dummy", width, height, mainFormat,
                                       kColour, msaa + kZPrepassExtra);

    auto makeDepthTargets = [&] {
        if (flags & kFlagReadableDepth) {
            mpDepthStencil = makeTarget(width, height, kFormatDepth, kDepth,
                                        screen + Texture::kMiscDepthColour, nullptr);
            // Names mpDepthStencil as its sharing partner, so the depth target has to be made
            // first.
            mpStencil = makeTarget(width, height, kFormatDepth, kDepth, screen + kStencilExtra,
                                   mpDepthStencil);
        } else {
            mpDepthStencil = makeTarget(width, height, kFormatDepth, kDepth, screen, nullptr);
        }
    };
    auto makeMasks = [&] {
        if (flags & kFlagLightMask)
            mpLightMask = makeNamedTarget(kGroup, "LightMask", width, height, kFormatRGBA8, kColour, screen);
        if (flags & kFlagAmbientMask)
            mpAmbientMask = makeNamedTarget(kGroup, "AmbientMask", width, height, kFormatRGBA8, kColour, screen);
    };

    // Multisampled case: scene passes draw into the mpRT pair, while mpMainTarget is the
    // single-sampled texture listed as their result.
    if (msaa != 0) {
        mpRTMainTarget = makeTarget(width, height, mainFormat, kColour, msaa + screen + mainExtra, nullptr);
        mpRTDepthStencil = makeTarget(width, height, kFormatDepth, kDepth, msaa + screen, nullptr);
        // The masks come before the post target here because mpRTPostTarget takes mpLightMask as
        // its partner; the main target differs in sample count. Without the light-mask flag the
        // partner is null.
        makeMasks();
        mpMainTarget = makeTarget(width, height, mainFormat, kColour, screen + mainExtra, nullptr);
        mpRTPostTarget = makeTarget(width, height, postFormat, kColour, screen + otherExtra, mpLightMask);
        mpPostTarget = makeTarget(width, height, postFormat, kColour, screen + otherExtra, mpMainTarget);
        makeDepthTargets();
    } else {
        // Here the post target is offered the main target's memory, and equal descriptions, as in
        // colour mode 0, do end up sharing it. Writing mpRTPostTarget can then overwrite
        // mpRTMainTarget, so a pass must not read one while writing the other.
        mpRTMainTarget = makeTarget(width, height, mainFormat, kColour, screen + mainExtra, nullptr);
        mpRTPostTarget = makeTarget(width, height, postFormat, kColour, screen + otherExtra, mpRTMainTarget);
        mpMainTarget = makeTarget(width, height, mainFormat, kColour, screen + mainExtra, nullptr);
        mpPostTarget = makeTarget(width, height, postFormat, kColour, screen + otherExtra, mpMainTarget);
        makeDepthTargets();
        // Two members now name one texture, so the second takes a reference of its own;
        // releaseTargets releases both. If no reference can be taken, mpRTDepthStencil stays null.
        if (mpDepthStencil && mpDepthStencil->tryAddRef()) mpRTDepthStencil = mpDepthStencil;
        makeMasks();
    }

    if (flags & kFlagDeferred) {
        mpGBuffer = makeNamedTarget(kGroup, "GBuffer", width, height, kFormatRGBA8, kColour, screen);
        const uint32_t format = chooseAccumulationFormat();
        // An accumulation mode outside 0-2, such as 5, leaves both targets null; pass 7 then binds
        // nothing while the G-buffer passes still work.
        if (mLightAccumulationMode >= 0 && mLightAccumulationMode <= 2)
            mpLightAccumulation0 = makeNamedTarget(kGroup, "LightAccumulation0", width, height, format, kColour, screen);
        if (mLightAccumulationMode == 2)
            mpLightAccumulation1 = makeNamedTarget(kGroup, "LightAccumulation1", width, height, format, kColour, screen);
    }

    if ((flags & kFlagDeferred) && (flags & kFlagTranslucent)) {
        // Only mode 2 draws translucent surfaces at full size. In any other mode a 64 x 32 scene
        // gets 32 x 16 targets and a half-size depth target to match.
        const bool full = mTransMode == 2;
        const uint32_t tw = full ? width : half[0], th = full ? height : half[1];
        if (full) {
            mpDepthStencilTrans = makeTarget(tw, th, kFormatDepth, kDepth, screen, nullptr);
            mpGBufferTrans = makeTarget(tw, th, kFormatRGBA8, kColour, screen, nullptr);
            mpDSFBufferTrans = makeTarget(tw, th, kFormatRGBA8, kColour, screen, nullptr);
        } else {
            mpReductionDepth = makeNamedTarget("Reduction", "Depth", tw, th, kFormatDepth, kDepth, screen);
            mpGBufferTrans = makeNamedTarget(kGroup, "GBuffer", tw, th, kFormatRGBA8, kColour, screen);
            mpDSFBufferTrans = makeNamedTarget(kGroup, "DSFBuffer", tw, th, kFormatRGBA8, kColour, screen);
        }
        // Asking again is consistent even if the first call lowered the precision to 3: with the
        // same mode and blend bits, precision 3 also ends in RGBA8.
        const uint32_t format = chooseAccumulationFormat();
        mpLightAccumulationTrans0 = makeNamedTarget(kGroup, "LightAccumulationTrans0", tw, th, format, kColour, screen);
        if (mLightAccumulationMode == 2)
            mpLightAccumulationTrans1 =
                makeNamedTarget(kGroup, "LightAccumulationTrans1", tw, th, format, kColour, screen);
    }

    if (flags & kFlagReduction) {
        mpMainTargetReduction = makeTarget(half[0], half[1], base, kColour, kReductionExtra, nullptr);
        // The half-size translucent setup may already have made this depth target at the same
        // size; making it again would lose the first reference.
        if (!mpReductionDepth)
            mpReductionDepth = makeNamedTarget("Reduction", "Depth", half[0], half[1], kFormatDepth, kDepth, screen);
    }
    if (flags & kFlagDistortion)
        mpTempDistortionTex = makeTarget(width, height, postFormat, kColour, screen, nullptr);
    if (flags & kFlagHDR) {
        // Tests the effective mode, not mColorMode, so a device that cannot blend 16-bit float
        // gets base-format HDR targets.
        if (mode == 2) {
            mpHDRTarget = makeTarget(half[0], half[1], kFormatFloat16, kColour, screen, nullptr);
            mpHDRTargetQuarter = makeTarget(quarter[0], quarter[1], kFormatFloat16, kColour, screen, nullptr);
        } else {
            mpHDRTarget = makeTarget(half[0], half[1], base, kColour, screen + kHDRExtra, nullptr);
            mpHDRTargetQuarter = makeTarget(quarter[0], quarter[1], base, kColour, screen + kHDRExtra, nullptr);
        }
    }
    mpBlendTarget = nullptr;
    if ((flags & kFlagReadableDepth) && mpDepthStencil && mpDepthStencil->tryAddRef())
        mpDepthTexture = mpDepthStencil;
    if (flags & kFlagBackFace)
        mpBackFaceDepthStencil = makeTarget(width, height, kFormatDepth, kDepth,
                                            screen + Texture::kMiscDepthColour, nullptr);
    // Has to come last, because the table copies pointer values and would miss a target made
    // afterwards.
    buildPassTable();
}

Scene::~Scene() { releaseTargets(); }

Texture* Scene::makeTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t usageType,
                           uint32_t misc, Texture* shareWith) {
    return Texture::init2D(width, height, 1, 1, format, usageType, misc, shareWith, nullptr);
}

Texture* Scene::makeNamedTarget(const char* group, const char* name, uint32_t width,
                                uint32_t height, uint32_t format, uint32_t usageType, uint32_t misc) {
    return Texture::initFromDesc(NamedTargetDesc{group, name, width, height, 1, 1, format, usageType, misc});
}

// Modes 0-3 test msaaLow and modes 4-8 test msaaHigh from bit 0 again. Mode 6 tests bit 2 of
// msaaHigh and returns 6 x 256 = 1536. An unsupported mode also resets mMultiSample, so this is
// not a pure query.
uint32_t Scene::multiSampleUsage(int32_t mode, uint32_t format) {
    const int32_t index = capsIndex(format);
    bool supported = false;
    if (index >= 0 && mode >= 0 && mode <= 3)
        supported = (mCaps.msaaLow[index] & (1u << mode)) != 0;
    else if (index >= 0 && mode >= 4 && mode <= 8)
        supported = (mCaps.msaaHigh[index] & (1u << (mode - 4))) != 0;
    if (!supported) {
        mMultiSample = 0;
        return 0;
    }
    return uint32_t(mode) * 256;
}

uint32_t Scene::chooseAccumulationFormat() {
    const int32_t mode = mLightAccumulationMode;
    const int32_t precision = mLightAccumulationPrecision;
    const uint32_t blend = mCaps.blend;
    // Out-of-range settings return before anything is changed: a precision of 4 is still 4
    // afterwards.
    if (mode < 0 || mode > 2 || precision < 0 || precision > 3) return kFormatRGBA8;
    // Last resort for two-target mode. The precision drops to 3 only when the result is RGBA8;
    // choosing 10-10-10-2 keeps the requested value.
    auto lastChoices = [&]() {
        if (mColorMode == 2 && (blend & 4)) return kFormat1010102;
        mLightAccumulationPrecision = 3;
        return kFormatRGBA8;
    };
    if (precision == 0 || precision == 3)
        return (mode == 2 && mColorMode == 2 && (blend & 4)) ? kFormat1010102 : kFormatRGBA8;
    // With at most one target, format 38 is not considered: it is 16-bit float or RGBA8.
    if (mode <= 1) {
        if (blend & 2) return kFormatFloat16;
        mLightAccumulationPrecision = 3;
        return kFormatRGBA8;
    }
    // Precisions 1 and 2 differ only in preference. With blend bits 8 and 2 both set, precision 1
    // picks format 38 and precision 2 picks format 2.
    if (precision == 1) {
        if (blend & 8) return kFormatFloat16Alt;
        if (blend & 2) return kFormatFloat16;
        return lastChoices();
    }
    if (blend & 2) return kFormatFloat16;
    if (blend & 8) return kFormatFloat16Alt;
    return lastChoices();
}

void Scene::buildPassTable() {
    // Clearing everything first means a pass that is not set below, such as 0, 1 or a deferred
    // pass in a plain scene, reads as null, as do outputs 2 and 3 of every pass.
    for (uint32_t p = 0; p < kPassCount; ++p) {
        for (Texture*& slot : mPassTargets[p]) slot = nullptr;
        mPassDepth[p] = nullptr;
        mPassResult[p] = nullptr;
    }
    auto set = [this](uint32_t pass, Texture* colour, Texture* colour1, Texture* depth, Texture* result) {
        mPassTargets[pass][0] = colour;
        mPassTargets[pass][1] = colour1;
        mPassDepth[pass] = depth;
        mPassResult[pass] = result;
    };
    set(2, mpBackFaceDepthStencil, nullptr, mpBackFaceDepthStencil, nullptr);
    // With readable depth, the depth texture stands in as colour output 0 as well, replacing the
    // pre-pass target.
    for (uint32_t pass : {3u, 17u}) {
        if (mFlags & kFlagReadableDepth)
            set(pass, mpDepthStencil, nullptr, mpDepthStencil, nullptr);
        else
            set(pass, mpZPrepassTarget, nullptr, mpRTDepthStencil, nullptr);
    }
    // The second accumulation target is listed only when the first exists, so output 1 is never
    // filled above an empty output 0.
    if (mFlags & kFlagDeferred) {
        set(4, mpGBuffer, nullptr, mpDepthStencil, mpGBuffer);
        set(5, mpGBuffer, nullptr, mpDepthStencil, mpGBuffer);
        set(7, mpLightAccumulation0, mpLightAccumulation0 ? mpLightAccumulation1 : nullptr,
            mpDepthStencil, mpLightAccumulation0);
    }
    if (mFlags & kFlagLightMask) set(6, mpLightMask, nullptr, mpDepthStencil, mpLightMask);
    if ((mFlags & kFlagDeferred) && (mFlags & kFlagTranslucent)) {
        // Depth must match the size of the translucent colour targets: mpDepthStencilTrans exists
        // only in full-size mode, otherwise the half-size depth is used.
        Texture* depth = mpDepthStencilTrans ? mpDepthStencilTrans : mpReductionDepth;
        set(8, mpGBufferTrans, mpGBufferTrans ? mpDSFBufferTrans : nullptr, depth, mpGBufferTrans);
        set(9, mpLightAccumulationTrans0, mpLightAccumulationTrans0 ? mpLightAccumulationTrans1 : nullptr,
            depth, mpLightAccumulationTrans0);
    }
    if (mFlags & kFlagAmbientMask) set(10, mpAmbientMask, nullptr, mpDepthStencil, mpAmbientMask);
    // The result names the texture that should hold the pass's outcome, which differs from the one
    // drawn into; nothing here copies between them.
    for (uint32_t pass = 11; pass <= 16; ++pass) set(pass, mpRTMainTarget, nullptr, mpRTDepthStencil, mpMainTarget);
    if (mReduction)
        set(18, mpMainTargetReduction, nullptr, mpReductionDepth, mpMainTargetReduction);
    else
        set(18, mpRTMainTarget, nullptr, mpRTDepthStencil, mpMainTarget);
    set(19, mpRTMainTarget, nullptr, nullptr, mpMainTarget);
    // Post targets are single-sampled, so they pair with mpDepthStencil and not with
    // mpRTDepthStencil, which may be multisampled.
    for (uint32_t pass = 20; pass <= 23; ++pass) set(pass, mpRTPostTarget, nullptr, mpDepthStencil, mpPostTarget);
}

void Scene::releaseTargets() {
    // Every owning member must appear here or its reference leaks. The same texture may appear
    // under several members, each with a reference of its own.
    Texture** owned[] = {&mpDepthStencil, &mpRTDepthStencil, &mpStencil, &mpDepthTexture,
                         &mpZPrepassTarget, &mpReductionDepth, &mpRTMainTarget, &mpRTPostTarget,
                         &mpMainTarget, &mpMainTargetReduction, &mpPostTarget, &mpLightMask,
                         &mpAmbientMask, &mpHDRTarget, &mpHDRTargetQuarter, &mpBlendTarget,
                         &mpGBuffer, &mpLightAccumulation0, &mpLightAccumulation1, &mpGBufferTrans,
                         &mpDSFBufferTrans, &mpLightAccumulationTrans0, &mpLightAccumulationTrans1,
                         &mpDepthStencilTrans, &mpBackFaceDepthStencil, &mpTempDistortionTex,
                         &mpAntiAliasTarget};
    for (Texture** texture : owned) releaseTexture(*texture);
    // With all members null this empties the table, so no pass keeps a pointer to a released
    // texture.
    buildPassTable();
}

// Matches the post target's size and format but is given no sharing partner, because the filter
// reads this texture while writing the post target. A failed creation leaves the member null, so
// the next call tries again.
Texture* Scene::getAntiAliasTarget() {
    if (!mpAntiAliasTarget && mpRTPostTarget)
        mpAntiAliasTarget = makeTarget(mpRTPostTarget->getWidth(), mpRTPostTarget->getHeight(),
                                       mpRTPostTarget->getFormat(), kColour,
                                       mpRTPostTarget->getMiscFlags() & Texture::kMiscRelativeSize, nullptr);
    return mpAntiAliasTarget;
}

void Scene::getTargetSize(uint32_t* width, uint32_t* height) const {
    *width = mpRTMainTarget ? mpRTMainTarget->getWidth() : 0;
    *height = mpRTMainTarget ? mpRTMainTarget->getHeight() : 0;
}

Texture* Scene::getPassTarget(uint32_t pass, uint32_t output) const {
    return pass < kPassCount && output < 4 ? mPassTargets[pass][output] : nullptr;
}

Texture* Scene::getPassDepth(uint32_t pass) const {
    return pass < kPassCount ? mPassDepth[pass] : nullptr;
}

Texture* Scene::getPassResult(uint32_t pass) const {
    return pass < kPassCount ? mPassResult[pass] : nullptr;
}

// An invalid pass or output and a target that was not made both arrive as null, so pass 24 and
// pass 4 of a plain scene give the same answer.
RenderTargetView* Scene::getTargetSurface(uint32_t pass, uint32_t output) const {
    const Texture* texture = getPassTarget(pass, output);
    return texture ? texture->getRenderTargetView(0) : nullptr;
}

DepthStencilView* Scene::getDepthSurface(uint32_t pass) const {
    const Texture* texture = getPassDepth(pass);
    return texture ? texture->getDepthStencilView(0) : nullptr;
}

void Scene::registerProperties(JxPropertyList* list) {
    Resource::registerProperties(list);
    // The marker may come back null, in which case only its attribute is skipped and the
    // properties are still added.
    if (JxProperty* group = list->addMarker("Scene Textures", kJxPropGroup)) group->mAttr = 6;
    // Each row pairs a name with the address of the member, not the texture it holds now; a new
    // target needs a row here to be listed.
    const struct {
        const char* name;
        Texture** field;
    } textures[] = {{"mpRTPostTarget", &mpRTPostTarget},
                    {"mpRTMainTarget", &mpRTMainTarget},
                    {"mpPostTarget", &mpPostTarget},
                    {"mpMainTarget", &mpMainTarget},
                    {"mpHDRTarget", &mpHDRTarget},
                    {"mpLightMask", &mpLightMask},
                    {"mpAmbientMask", &mpAmbientMask},
                    {"mpDepthStencil", &mpDepthStencil},
                    {"mpStencil", &mpStencil},
                    {"mpBlendTarget", &mpBlendTarget},
                    {"mpMainTargetReduction", &mpMainTargetReduction},
                    {"mpGBuffer", &mpGBuffer},
                    {"mpLightAccumulation0", &mpLightAccumulation0},
                    {"mpLightAccumulation1", &mpLightAccumulation1},
                    {"mpGBufferTrans", &mpGBufferTrans},
                    {"mpDSFBufferTrans", &mpDSFBufferTrans},
                    {"mpLightAccumulationTrans0", &mpLightAccumulationTrans0},
                    {"mpLightAccumulationTrans1", &mpLightAccumulationTrans1},
                    {"mpTempDistortionTex", &mpTempDistortionTex},
                    {"mpBackFaceDepthStencil", &mpBackFaceDepthStencil}};
    for (const auto& t : textures) list->addVariable(this, t.name, kJxPropClassRef, t.field, 3);
    list->addVariable(this, "mClearColor", kJxPropColor, &mClearColor, 2);
    list->addVariable(this, "mHDREmphasis", kJxPropF32, &mHDREmphasis, 0);
}

}  // namespace nDraw
