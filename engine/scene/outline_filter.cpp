/*
 * Turns the outline settings into two constant blocks and a set of shader function slots, then
 * records one of three outline drawings into the given context. draw stores these settings first,
 * and the path picked by the outline type relies on them. The geometry path redraws the units with
 * culling reversed, the stencil path draws one quad over the id texture, and the screen path
 * detects edges into a work texture, filters them if asked and composites the result.
 * setOutlineType creates and drops the work textures, and the screen path draws nothing unless all
 * four exist.
 */
#include "engine/scene/outline_filter.h"

#include <cstring>

#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/framework/unit_system.h"
#include "engine/render/draw_buffer.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"

JX_DEFINE_CLASS(uOutlineFilter, uFilter, 0);
JX_DEFINE_CLASS(uOutlineFilter::Detector, JxObject, 0);

namespace {

// Serves both as the mask and as the toggled bit in drawUnitsInverted, so the rest of the render
// state word is left alone.
constexpr uint32_t kOutlineCullFlip = 1u << 8;

// Scale that turns a distance from start into a fraction of the range: 0 to 300 gives 1/300. A
// range that runs backwards gives a negative scale, as 300 to 100 gives -1/200.
float outlineReciprocal(float start, float end) {
    return end == start ? 0.0f : 1.0f / (end - start);
}

nDraw::Texture* outlineTarget(const char* name, int32_t w, int32_t h) {
    // The sizes are cast to unsigned below, where a negative one would turn huge. A screen side of
    // 1 also ends here for the small textures, since 1 / 2 is 0.
    if (w <= 0 || h <= 0) return nullptr;
    return nDraw::Texture::initFromDesc(nDraw::NamedTargetDesc{
        "uOutlineFilter", name, uint32_t(w), uint32_t(h), 1, 1, nDraw::kFormatA8R8G8B8,
        nDraw::Buffer::kUsageRenderTarget, 2});
}

// Size used to turn a pixel rectangle into texture coordinates. The 1 x 1 answer for a null
// texture keeps that divisor from being zero.
JxPoint outlineSizeOf(const nDraw::Texture* t) {
    if (!t) return {1, 1};
    if (const nDraw::RenderTargetView* v = t->getRenderTargetView(0))
        return {int32_t(v->getWidth()), int32_t(v->getHeight())};
    return {int32_t(t->getWidth()), int32_t(t->getHeight())};
}

// Toggles the cull bit instead of setting it, so the units come out reversed whichever direction
// was current. The old value is put back because the screen path goes on drawing quads in the same
// state.
void drawUnitsInverted(cDraw& d) {
    const uint32_t before = d.getState().core[cDraw::kRenderStateWord];
    d.setRenderStateBits(kOutlineCullFlip, before ^ kOutlineCullFlip);
    if (sUnit* units = sUnit::getInstance()) units->drawUnits(&d);
    d.setRenderStateBits(kOutlineCullFlip, before);
}

}  // namespace

// The records point straight at the members, so an edit through the list changes the detector at
// once and the detector has to outlive the list's use.
void uOutlineFilter::Detector::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mType", kJxPropS32, &mType, 0);
    list->addVariable(this, "mIDStart", kJxPropU32, &mIDStart, 0);
    list->addVariable(this, "mIDEnd", kJxPropU32, &mIDEnd, 0);
    list->addVariable(this, "mDepthStart", kJxPropF32, &mDepthStart, 0);
    list->addVariable(this, "mDepthEnd", kJxPropF32, &mDepthEnd, 0);
    list->addVariable(this, "mDepthBias", kJxPropF32, &mDepthBias, 0);
}

uOutlineFilter::uOutlineFilter() {
    mPriority = 0;
}

uOutlineFilter::~uOutlineFilter() {
    releaseTextures();
}

// Nulls each pointer after its release, which makes a second call harmless and lets
// drawScreenOutline see that the textures are gone.
void uOutlineFilter::releaseTextures() {
    for (nDraw::Texture** t : {&mpTemp1, &mpTemp2, &mpTempMini1, &mpTempMini2}) {
        if (*t) (*t)->release();
        *t = nullptr;
    }
}

void uOutlineFilter::setOutlineType(int32_t value) {
    // Setting the current type again keeps the existing textures. Any real change drops them, even
    // 3 to 4, and sizes new ones from the screen as it is at that moment.
    if (value == mOutlineType) return;
    mOutlineType = value;
    releaseTextures();
    if (value < 3) return;
    // Without a render system the size stays 0 x 0, outlineTarget returns null four times and the
    // screen path later draws nothing.
    JxPoint s{0, 0};
    if (const sRender* render = sRender::getInstance()) s = render->getScreenSize();
    mpTemp1 = outlineTarget("Temp1", s.x, s.y);
    mpTempMini1 = outlineTarget("TempMini1", s.x / 2, s.y / 2);
    mpTemp2 = outlineTarget("Temp2", s.x, s.y);
    mpTempMini2 = outlineTarget("TempMini2", s.x / 2, s.y / 2);
}

// Layout of the large block: 0-15 hold four floats per detector, 16-19 the biases, 20-35 the
// colours, 36-38 the fade, 39 the shell thickness, 40 the id test and 41 the geometry marker. The
// flags hold four enable values, then four geometry values.
void uOutlineFilter::fillBlocks(float b[kBlockFloats], float flags[8], float height,
                                float p11) const {
    for (uint32_t i = 0; i < kDetectors; ++i) {
        const Detector& det = mDetector[i];
        // Ids go to the 0..1 scale of an 8-bit colour channel: 51 becomes 0.2 and 255 becomes 1.
        b[4 * i] = float(det.mIDStart) / 255.0f;
        b[4 * i + 1] = float(det.mIDEnd) / 255.0f;
        b[4 * i + 2] = det.mDepthStart;
        b[4 * i + 3] = outlineReciprocal(det.mDepthStart, det.mDepthEnd);
        b[16 + i] = det.mType == 2 || det.mType == 3 ? det.mDepthBias : 0.0f;
        // Any type but 0 counts as enabled, unknown ones too; drawScreenOutline uses the same test
        // when it chooses between clearing and detecting.
        flags[i] = det.mType == 0 ? 0.0f : 1.0f;
        flags[4 + i] = det.mType == 4 ? 1.0f : 0.0f;
    }
    for (uint32_t k = 0; k < 4; ++k) {
        // With one colour, element 0 is written four times, so the block keeps the same layout in
        // both modes.
        const JxVector4& c = mMultiColor ? mColor[k] : mColor[0];
        b[20 + 4 * k] = c.x;
        b[21 + 4 * k] = c.y;
        b[22 + 4 * k] = c.z;
        b[23 + 4 * k] = c.w;
    }
    b[36] = mFadeStart;
    b[37] = outlineReciprocal(mFadeStart, mFadeEnd);
    b[38] = mFadeLimite;
    // Thickness 2 at height 720 and p11 1.5 gives 4 / 1080. A zero height or a p11 of 0, which
    // draw passes when there is no projection, gives thickness 0.
    const float denominator = height * p11;
    b[39] = denominator != 0.0f ? 2.0f * mGeometryThick / denominator : 0.0f;
    b[40] = mGeometryIDTest ? 1.0f : 0.0f;
    b[41] = mOutlineType == 1 ? 1.0f : 0.0f;
    filter::zeroNonFinite(b, kBlockFloats);
}

// Type 4 has its own function because its composite is also given mpTemp2 as a second input. Types
// outside the list fall to 1644.
uint32_t uOutlineFilter::compositeFunction(int32_t filterType) {
    return filterType == 0 ? 1647u : filterType == 4 ? 1645u : 1644u;
}

void uOutlineFilter::filterFunctions(int32_t type, uint32_t level, uint32_t* first,
                                     uint32_t* second) {
    *first = *second = 0;
    // Type 1 runs its numbers downwards, so level 1 gives 1635 and then 1634, while types 2 to 4
    // run upwards, 1639 and then 1640. Levels above 1 act like level 2.
    if (type == 1) {
        if (level == 0) *first = 1633;
        else if (level == 1) *first = 1635, *second = 1634;
        else *first = 1637, *second = 1636;
    } else if (type >= 2 && type <= 4) {
        if (level == 0) *first = 1638;
        else if (level == 1) *first = 1639, *second = 1640;
        else *first = 1641, *second = 1642;
    }
}

void uOutlineFilter::draw(cDraw* context) {
    if (!context || !context->getScene()) return;
    if (const sRender* render = sRender::getInstance(); render && render->mStereo) return;
    cDraw& d = *context;
    // A slot given its own number returns to its default entry. This resets the sampling slot,
    // which the screen path sets to 356 or 357.
    d.setSlotDefault(kSlotSampling, kSlotSampling);
    const JxRect v = d.getViewport();
    const JxMatrix44* proj = d.getProjMatrix();
    float block[kBlockFloats], flags[8];
    fillBlocks(block, flags, float(v.bottom - v.top), proj ? proj->m[1][1] : 0.0f);
    for (uint32_t i = 0; i < kDetectors; ++i) {
        // Type 4 gets no screen-space kind because its edges come from the redrawn units. A type
        // outside 0..4 leaves the slot as the context had it.
        switch (mDetector[i].mType) {
        case 0:
        case 4: d.setSlotDefault(kSlotKind + i, kKindNone); break;
        case 1: d.setSlotDefault(kSlotKind + i, kKindA); break;
        case 2: d.setSlotDefault(kSlotKind + i, kKindB); break;
        case 3: d.setSlotDefault(kSlotKind + i, kKindC); break;
        default: break;
        }
    }
    if (float* b = d.newConstantBlock(kSlotBlock, kBlockFloats)) std::memcpy(b, block, sizeof block);
    if (float* b = d.newConstantBlock(kSlotFlags, 8)) std::memcpy(b, flags, sizeof flags);
    static constexpr uint32_t kComposite[3][2] = {{1624, 1627}, {1625, 1628}, {1626, 1629}};
    static constexpr uint32_t kCompositeBlend[3] = {587, 588, 376};
    // Type 1 with several colours picks 1628 and blend state 588. A type outside 0..2 keeps the
    // composite function and blend state already in the context.
    if (mCompositeType >= 0 && mCompositeType <= 2) {
        d.setSlotDefault(kSlotComposite, kComposite[mCompositeType][mMultiColor ? 1 : 0]);
        d.setBlendStateFromSlot(kCompositeBlend[mCompositeType]);
        d.setBlendFactor(0xFFFFFFFFu);
    }
    d.setSlotDefault(kSlotFade, mFadeEnable ? kFadeOn : kSlotFade);
    // Other outline types, 0 among them, draw nothing, yet the settings above stay in the context.
    if (mOutlineType == 1)
        drawGeometryOutline(d);
    else if (mOutlineType == 2)
        drawStencilOutline(d);
    else if (mOutlineType >= 3 && mOutlineType <= 5)
        drawScreenOutline(d);
}

void uOutlineFilter::drawGeometryOutline(cDraw& d) {
    // The priority goes into pass 16 first because pass 11 takes the pass word over: with
    // mPriority 7 the units draw in pass 11 at priority 7.
    d.setScenePass(16, false);
    d.setScenePassWord(16, mPriority);
    d.pushState(true);
    d.setPassKind(kModelDrawMask);
    d.setScenePass(11, false);
    drawUnitsInverted(d);
    d.popState(true);
}

void uOutlineFilter::drawStencilOutline(cDraw& d) {
    nDraw::Scene* scene = d.getScene();
    d.pushState(false);
    d.setScenePass(21, false);
    d.setScenePassWord(21, mPriority);
    // Replaces the flags written by draw, so all four detectors count as enabled here and none as
    // geometry, whatever their types are.
    if (float* b = d.newConstantBlock(kSlotFlags, 8)) {
        const float all[8] = {1, 1, 1, 1, 0, 0, 0, 0};
        std::memcpy(b, all, sizeof all);
    }
    d.setTextureSlot(kSlotSource, scene->mpStencil);
    d.setTechnique(kShader, 0);
    d.setSlotDefault(kSlotChoice, kChoiceStencil);
    filter::setFullScreenState(d);
    const JxRect v = d.getViewport();
    filter::drawFilterQuad(d, v, outlineSizeOf(scene->mpRTMainTarget));
    d.popState(false);
}

void uOutlineFilter::drawScreenOutline(cDraw& d) {
    nDraw::Scene* scene = d.getScene();
    nDraw::Texture* D = scene->mpDepthTexture;
    if (!D) return;
    // The screen passes use the four work textures: without one of them nothing is drawn.
    if (!mpTemp1 || !mpTemp2 || !mpTempMini1 || !mpTempMini2) return;
    nDraw::Texture* S = scene->mpStencil;
    const JxPoint Z = outlineSizeOf(scene->mpRTMainTarget);
    d.setSlotDefault(kSlotScreenVariant, mOutlineType == 3   ? kSlotScreenVariant
                                         : mOutlineType == 4 ? 1631u
                                                             : 1632u);
    filter::setFullScreenState(d);
    d.setScenePass(21, false);
    d.setScenePassWord(21, mPriority);
    nDraw::DepthStencilView* T = scene->getDepthSurface(21);
    const float* flags = d.getConstantBlock(kSlotFlags);
    bool anyEnabled = false, anyGeometry = false;
    for (uint32_t i = 0; i < kDetectors; ++i) {
        anyEnabled = anyEnabled || mDetector[i].mType != 0;
        anyGeometry = anyGeometry || mDetector[i].mType == 4;
    }
    (void)flags;
    d.pushTag(kModelDrawMask, "Outline");
    // Detect.
    d.setScenePass(1, false);
    d.setScenePassWord(1, 0);
    d.setRenderTarget(mpTemp1->getRenderTargetView(0), T, 0);
    // Setting the target leaves the viewport alone, so R is still the scene's rectangle, and the
    // whole chain works inside it.
    const JxRect R = d.getViewport();
    // With all detectors off the target is cleared, so the later passes read an empty image
    // instead of an earlier frame's edges.
    if (!anyEnabled) {
        static const float kClear[4] = {0, 0, 0, 0};
        d.clear(15, kClear, 1.0f, 0);
    } else {
        filter::setOpaqueBlend(d);
        d.setTechnique(kShader, 0);
        d.setSlotDefault(kSlotChoice, kChoiceDetect);
        d.setTextureSlot(kSlotSource, S);
        d.setTextureSlot(kSlotDepth, D);
        filter::drawFilterQuad(d, R, Z);
    }
    // The shells go on top of the detected edges, so this has to follow the quad, whose opaque
    // blend would overwrite them.
    if (anyGeometry) {
        d.setScenePass(11, false);
        d.setRenderTarget(mpTemp1->getRenderTargetView(0), T, 0);
        drawUnitsInverted(d);
    }
    d.setScenePass(23, false);
    d.setScenePassWord(23, 0);
    float block[kBlockFloats], again[8];
    // Called for the flags alone; the large block is thrown away, which is why height and p11 can
    // be plain ones.
    fillBlocks(block, again, 1.0f, 1.0f);
    if (float* b = d.newConstantBlock(kSlotFlags, 8)) std::memcpy(b, again, sizeof again);
    JxRect Wr = R;
    JxPoint Ws = Z;
    // Follows the texture last written, since the number of passes decides which one the composite
    // must read.
    nDraw::Texture* result = mpTemp1;
    if (mFilterType != 0) {
        d.pushState(false);
        nDraw::Texture* A = mpTemp1;
        nDraw::Texture* B = mpTemp2;
        d.setTechnique(kShader, 0);
        d.setSlotDefault(kSlotChoice, kChoiceFirstFilter);
        d.setRenderTarget(B->getRenderTargetView(0), nullptr, 0);
        filter::setFullScreenState(d);
        filter::setOpaqueBlend(d);
        d.setTextureSlot(kSlotSource, A);
        d.setTextureSlot(kSlotDepth, D);
        d.setViewport(Wr.left, Wr.top, Wr.right, Wr.bottom);
        filter::drawFilterQuad(d, Wr, Ws);
        // Reduces the first pass's output to half size and moves the chain to the small textures.
        // B again holds the input of the next pass, and mpTemp2 stays untouched for the type 4
        // composite.
        if (mFilterType == 3 || mFilterType == 4) {
            d.setSlotDefault(kSlotChoice, kSlotChoice);
            d.setRenderTarget(mpTempMini2->getRenderTargetView(0), nullptr, 0);
            filter::setOpaqueBlend(d);
            d.setTextureSlot(kSlotSource, B);
            d.setSlotDefault(kSlotSampling, 357);
            const JxRect half{R.left / 2, R.top / 2, R.right / 2, R.bottom / 2};
            d.setViewport(half.left, half.top, half.right, half.bottom);
            // The viewport is already halved, but the source is still full size, so the quad reads
            // R of Z.
            filter::drawFilterQuad(d, R, Z);
            Wr = half;
            Ws = {Z.x / 2, Z.y / 2};
            A = mpTempMini1;
            B = mpTempMini2;
        }
        uint32_t first = 0, second = 0;
        filterFunctions(mFilterType, mFilterLevel, &first, &second);
        d.setRenderTarget(A->getRenderTargetView(0), nullptr, 0);
        // A zero leaves the previous function in the slot, so a filter type above 4 runs
        // kChoiceFirstFilter again.
        if (first) d.setSlotDefault(kSlotChoice, first);
        d.setTextureSlot(kSlotSource, B);
        d.setViewport(Wr.left, Wr.top, Wr.right, Wr.bottom);
        filter::drawFilterQuad(d, Wr, Ws);
        result = A;
        // The second pass goes back from A to B, and the source slot changes to A before the quad
        // so that B is not read while it is written.
        if (mFilterLevel != 0) {
            d.setRenderTarget(B->getRenderTargetView(0), nullptr, 0);
            if (second) d.setSlotDefault(kSlotChoice, second);
            d.setTextureSlot(kSlotSource, A);
            filter::drawFilterQuad(d, Wr, Ws);
            result = B;
        }
        d.popState(false);
    }
    d.popTag();
    // Composite over the picture.
    d.pushState(false);
    d.setScenePass(21, false);
    d.setScenePassWord(21, mPriority);
    d.setSlotDefault(kSlotCompositeExtra, kSlotCompositeExtra);
    d.setTechnique(kShader, 0);
    d.setSlotDefault(kSlotChoice, compositeFunction(mFilterType));
    d.setSlotDefault(kSlotSampling, mFilterType == 3 || mFilterType == 4 ? 357u : 356u);
    if (mFilterType == 4) d.setTextureSlot(kSlotSecond, mpTemp2);
    d.setTextureSlot(kSlotDepth, D);
    d.setTextureSlot(kSlotSource, result);
    d.setTextureSlot(kSlotPicture, scene->getPassResult(21));
    const JxRect v = d.getViewport();
    d.setViewport(v.left, v.top, v.right, v.bottom);
    // Rectangle and size shrink together, so the coordinates still match: 2/64 at full size is
    // 1/32 at half size.
    filter::drawFilterQuad(d, Wr, Ws);
    d.popState(false);
}

namespace {

int32_t outlineTypeGet(void* o) { return static_cast<uOutlineFilter*>(o)->getOutlineType(); }
// The cast is valid because registerProperties registers these accessors with its own this
// pointer.
void outlineTypeSet(void* o, int32_t v) { static_cast<uOutlineFilter*>(o)->setOutlineType(v); }

}  // namespace

void uOutlineFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addMarker("Outline", kJxPropGroup, 6);
    // Goes through the setter because a new type must also create or drop the work textures. The
    // other settings are plain members that the next draw reads.
    list->addAccessor(this, "mOutlineType", kJxPropS32, +[](void* o) { return uint32_t(outlineTypeGet(o)); },
                      +[](void* o, uint32_t v) { outlineTypeSet(o, int32_t(v)); }, 0);
    list->addVariable(this, "mGeometryThick", kJxPropF32, &mGeometryThick, 0);
    list->addVariable(this, "mGeometryIDTest", kJxPropBool, &mGeometryIDTest, 0);
    list->addMarker("Detector", kJxPropGroup, 6);
    list->addVariable(this, "mDetector", kJxPropClass, mDetector, kJxPropAttrArray, kDetectors);
    list->addMarker("Fade", kJxPropGroup, 6);
    list->addVariable(this, "mFadeEnable", kJxPropBool, &mFadeEnable, 0);
    list->addVariable(this, "mFadeStart", kJxPropF32, &mFadeStart, 0);
    list->addVariable(this, "mFadeEnd", kJxPropF32, &mFadeEnd, 0);
    list->addVariable(this, "mFadeLimite", kJxPropF32, &mFadeLimite, 0);
    list->addMarker("Filtering", kJxPropGroup, 6);
    list->addVariable(this, "mFilterType", kJxPropS32, &mFilterType, 0);
    list->addVariable(this, "mFilterLevel", kJxPropU32, &mFilterLevel, 0);
    list->addMarker("Composite", kJxPropGroup, 6);
    list->addVariable(this, "mCompositeType", kJxPropS32, &mCompositeType, 0);
    list->addVariable(this, "mMultiColor", kJxPropBool, &mMultiColor, 0);
    list->addVariable(this, "mColor", kJxPropVector4, mColor, kJxPropAttrArray, kDetectors);
}
