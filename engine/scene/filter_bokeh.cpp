/*
 * Runs a depth-of-field filter in three stages that have to come in order. moveLate turns the
 * preset or the grid mask into mTapPattern and mTapCount, moveAfter creates the render targets the
 * current switches call for, and drawLogged reads both to record the passes. Within a draw, camera
 * depths become constant block A, the scaled taps become block B, and each pass leaves a texture
 * that a later one samples, ending in composites on the scene's output target. A missing scene
 * texture or prefilter target ends the draw before it changes any state. The near and far fields
 * share block B, so it is rewritten as the passes move from one field to the other.
 */
#include "engine/scene/filter_bokeh.h"

#include <algorithm>
#include <cmath>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/scene/filter_pass_log.h"

JX_DEFINE_CLASS(uBokehFilter, uDOFFilter, 0);

namespace {

constexpr float kHalfRoot3 = 0.8660254f;
constexpr float kQuarterRoot3 = 0.4330127f;
// Serves both as the smallest denominator magnitude and as the gap forced between near and far
// depth when they coincide or are reversed.
constexpr float kKeep = 0.00001f;
constexpr uint32_t kFormatR32F = 14;
constexpr uint32_t kFormatRGBA16F = 2;

// d moved to at least 0.00001 from zero (sign kept; 0 and NaN count as positive).
float keptFromZero(float d) {
    // NaN needs its own test because every comparison with it is false, so the check below would
    // let it through.
    if (std::isnan(d)) return kKeep;
    if (std::fabs(d) < kKeep) return d < 0.0f ? -kKeep : kKeep;
    return d;
}

// Returns null for an empty size, which a small back buffer can produce: a width of 3 divided by 4
// is 0. Callers store that null, so moveAfter tries again the next time it runs.
nDraw::Texture* makeBokehTarget(const char* name, uint32_t w, uint32_t h, uint32_t levels,
                                uint32_t format) {
    if (w == 0 || h == 0) return nullptr;
    return nDraw::Texture::initFromDesc(nDraw::NamedTargetDesc{
        "uBokehFilter", name, w, h, levels, 1, format, nDraw::Buffer::kUsageRenderTarget, 0});
}

// Takes the pointer by reference and nulls it, so a second release does nothing and moveAfter sees
// the slot as empty when the field is enabled again.
void releaseBokehTexture(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

// This and the five functions below receive the owner as void*, so the object registered with them
// must really be a uBokehFilter; the cast checks nothing.
float bokehFocalGetter(void* owner) {
    return static_cast<uBokehFilter*>(owner)->getFocal();
}
void bokehFocalSetter(void* owner, float v) {
    static_cast<uBokehFilter*>(owner)->setFocal(v);
}
float bokehNearGetter(void* owner) {
    return static_cast<uBokehFilter*>(owner)->getNear();
}
void bokehNearSetter(void* owner, float v) {
    static_cast<uBokehFilter*>(owner)->setNear(v);
}
float bokehFarGetter(void* owner) {
    return static_cast<uBokehFilter*>(owner)->getFar();
}
void bokehFarSetter(void* owner, float v) {
    static_cast<uBokehFilter*>(owner)->setFar(v);
}

}  // namespace

uBokehFilter::uBokehFilter() = default;

uBokehFilter::~uBokehFilter() {
    releaseBokehTexture(mpNearTexture);
    releaseBokehTexture(mpFarTexture);
    releaseBokehTexture(mpQuarterTexture);
    releaseBokehTexture(mpFifthTexture);
}

void uBokehFilter::registerProperties(JxPropertyList* list) {
    // Calls uFilter's version directly and skips uDOFFilter's, so the inherited blur limits, focus
    // distances and lens values have to be listed here by hand.
    uFilter::registerProperties(list);
    list->addMarker("Bluring", kJxPropGroup, 6);
    list->addVariable(this, "mGradateColor", kJxPropVector3, &mGradateColor, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("Depth of field", kJxPropGroup, 6);
    list->addVariable(this, "mNearBlurLimit", kJxPropF32, &mNearBlurLimit, 0);
    list->addVariable(this, "mFarBlurLimit", kJxPropF32, &mFarBlurLimit, 0);
    // The three distances go through accessors rather than addVariable, so an edit passes through
    // setFocal, setNear or setFar instead of writing the member directly.
    list->addAccessor(this, "mFocal", kJxPropF32, &bokehFocalGetter, &bokehFocalSetter, 0x80);
    list->addAccessor(this, "mNear", kJxPropF32, &bokehNearGetter, &bokehNearSetter, 0x80);
    list->addAccessor(this, "mFar", kJxPropF32, &bokehFarGetter, &bokehFarSetter, 0x80);
    list->addMarker("Details", kJxPropGroup, 6);
    list->addVariable(this, "mAperture", kJxPropF32, &mAperture, 0);
    list->addVariable(this, "mFocalLength", kJxPropF32, &mFocalLength, 0);
    // drawLogged overwrites this value and mCoCBias from the camera, so a value set from outside
    // lasts only until the next draw that gets past its early returns.
    list->addVariable(this, "mCoCScale", kJxPropF32, &mCoCScale, 1);
    list->addVariable(this, "mCoCBias", kJxPropF32, &mCoCBias, 1);
    list->addVariable(this, "mLowCoCScale", kJxPropF32, &mLowCoCScale, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("BokehPattern", kJxPropGroup, 6);
    list->addVariable(this, "mPreset", kJxPropU32, &mPreset, 0);
    list->addVariable(this, "mPattern", kJxPropU64, &mPattern, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("BokehControl", kJxPropGroup, 6);
    list->addVariable(this, "mMipScale", kJxPropF32, &mMipScale, 0);
    list->addVariable(this, "mMipBias", kJxPropF32, &mMipBias, 0);
    list->addVariable(this, "mMipScaleNear", kJxPropF32, &mMipScaleNear, 0);
    list->addVariable(this, "mMipScaleFar", kJxPropF32, &mMipScaleFar, 0);
    list->addVariable(this, "mAlphaScale", kJxPropF32, &mAlphaScale, 0);
    list->addVariable(this, "mScale", kJxPropF32, &mScale, 0);
    list->addVariable(this, "mScaleNear", kJxPropF32, &mScaleNear, 0);
    list->addVariable(this, "mScaleFar", kJxPropF32, &mScaleFar, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("RenderOption", kJxPropGroup, 6);
    list->addVariable(this, "mDisableNear", kJxPropBool, &mDisableNear, 0);
    list->addVariable(this, "mDisableFar", kJxPropBool, &mDisableFar, 0);
    list->addVariable(this, "mUseFarReduction", kJxPropBool, &mUseFarReduction, 0);
    list->addVariable(this, "mCorrectReductionNoise", kJxPropBool, &mCorrectReductionNoise, 0);
    list->addVariable(this, "mFast", kJxPropBool, &mFast, 0);
    list->addVariable(this, "mFP16", kJxPropBool, &mFP16, 0);
    list->addVariable(this, "mDithering", kJxPropBool, &mDithering, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("BokehPattern", kJxPropGroup, 2);
    // moveLate rebuilds this array and mTapCount whenever it runs, so a lasting change of shape
    // has to go through mPreset and mPattern.
    list->addVariable(this, "mTapPattern", kJxPropFloat2, mTapPattern, kJxPropAttrArray, kMaxTaps);
    list->addVariable(this, "mTapCount", kJxPropU32, &mTapCount, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("Debug", kJxPropGroup, 2);
    list->addVariable(this, "mpNearTexture", kJxPropClassRef, &mpNearTexture, 2);
    list->addVariable(this, "mpFarTexture", kJxPropClassRef, &mpFarTexture, 2);
    list->addVariable(this, "mpTempTexture[0]", kJxPropClassRef, &mpTempTexture[0], 2);
    list->addVariable(this, "mpTempTexture[1]", kJxPropClassRef, &mpTempTexture[1], 2);
    list->addMarker("", kJxPropGroupEnd, 2);
}

// Clears all 25 slots first, so those beyond the returned count are (0, 0). Preset 0 is the 5 x 5
// grid without its corners (21 taps), preset 1 the full grid (25), and any other value the hexagon
// (19).
uint32_t uBokehFilter::presetPattern(uint32_t preset, float out[kMaxTaps][2]) {
    for (uint32_t i = 0; i < kMaxTaps; ++i) out[i][0] = out[i][1] = 0.0f;
    uint32_t n = 0;
    if (preset == 0 || preset == 1) {
        for (uint32_t row = 0; row < 5; ++row)
            for (uint32_t col = 0; col < 5; ++col) {
                const bool corner = (row == 0 || row == 4) && (col == 0 || col == 4);
                if (preset == 0 && corner) continue;
                // Columns and rows 0 to 4 map to 1, 0.5, 0, -0.5 and -1, so row 2, column 2 is the
                // centre. moveLate uses the same mapping for the mask, and the two should stay in
                // step.
                out[n][0] = 1.0f - 0.5f * float(col);
                out[n][1] = 1.0f - 0.5f * float(row);
                ++n;
            }
        return n;
    }
    // The centre comes first, then six corners at radius 1, six edge midpoints at radius 0.866 and
    // six inner points at radius 0.5.
    const float hex[19][2] = {{0, 0},
                              {kHalfRoot3, 0.5f},
                              {kHalfRoot3, -0.5f},
                              {0, -1},
                              {-kHalfRoot3, -0.5f},
                              {-kHalfRoot3, 0.5f},
                              {0, 1},
                              {kQuarterRoot3, 0.75f},
                              {kHalfRoot3, 0},
                              {kQuarterRoot3, -0.75f},
                              {-kQuarterRoot3, -0.75f},
                              {-kHalfRoot3, 0},
                              {-kQuarterRoot3, 0.75f},
                              {0, 0.5f},
                              {kQuarterRoot3, 0.25f},
                              {kQuarterRoot3, -0.25f},
                              {0, -0.5f},
                              {-kQuarterRoot3, -0.25f},
                              {-kQuarterRoot3, 0.25f}};
    for (n = 0; n < 19; ++n) {
        out[n][0] = hex[n][0];
        out[n][1] = hex[n][1];
    }
    return n;
}

void uBokehFilter::moveLate() {
    if (mPreset <= 2) {
        mTapCount = presetPattern(mPreset, mTapPattern);
        return;
    }
    // Bit 12 is the centre (12 % 5 = 2 and 12 / 5 = 2, giving offset 0, 0). Setting it guarantees
    // at least one tap even for an empty mask, and the change stays in mPattern.
    mPattern |= uint64_t(1) << 12;
    for (uint32_t i = 0; i < kMaxTaps; ++i) mTapPattern[i][0] = mTapPattern[i][1] = 0.0f;
    mTapCount = 0;
    for (uint32_t i = 0; i < kMaxTaps; ++i) {
        // Bit i stands for row i / 5, column i % 5, and bits from 25 up are ignored. The default
        // mask 0xEFFFEE leaves bits 0, 4, 20 and 24 clear, which are the four corners, so it gives
        // the same 21 taps as preset 0. Set bits are packed to the front of mTapPattern, because
        // the readers use only the first mTapCount entries.
        if (!((mPattern >> i) & 1)) continue;
        mTapPattern[mTapCount][0] = 1.0f - 0.5f * float(i % 5);
        mTapPattern[mTapCount][1] = 1.0f - 0.5f * float(i / 5);
        ++mTapCount;
    }
}

void uBokehFilter::moveAfter() {
    const sRender* render = sRender::getInstance();
    if (!render) return;
    const JxPoint bb = render->getBackBufferSize();
    // Negative sizes become 0 before the unsigned conversion; -1 would otherwise turn into a width
    // of over four billion and get past the zero check in makeBokehTarget.
    const uint32_t w = uint32_t(std::max(0, bb.x)), h = uint32_t(std::max(0, bb.y));
    const uint32_t colour = render->isSrgbMode() ? nDraw::kFormatA8R8G8B8Srgb : nDraw::kFormatA8R8G8B8;
    // Only null slots are filled, so the back buffer size matters at the moment of creation.
    if (!mpQuarterTexture) mpQuarterTexture = makeBokehTarget("tt1", w / 4, h / 4, 1, kFormatR32F);
    if (!mpFifthTexture) mpFifthTexture = makeBokehTarget("tt2", w / 5, h / 5, 1, kFormatR32F);
    // This target belongs to neither field's switch: drawLogged returns early without it, and
    // scaledTaps takes its aspect ratio from it.
    if (!mpTempTexture[0]) mpTempTexture[0] = makeBokehTarget("tt3", w / 2, h / 2, 3, kFormatRGBA16F);
    if (mDisableNear)
        releaseBokehTexture(mpNearTexture);
    else if (!mpNearTexture)
        mpNearTexture = makeBokehTarget("tt4", w / 3, h / 3, 1, colour);
    if (mDisableFar)
        releaseBokehTexture(mpFarTexture);
    else if (!mpFarTexture)
        mpFarTexture = makeBokehTarget("tt5", w / 3, h / 3, 1, colour);
}

// Converts the three focus distances to depths along the view direction and derives the lens
// constants from them. If the context lacks a camera vector or matrix, the returned Focus is all
// zeros.
uBokehFilter::Focus uBokehFilter::computeBokehFocus(const cDraw& d) const {
    Focus f;
    const float* eye = d.getEyePosition();
    const float* direction = d.getViewDirection();
    const JxMatrix44* view = d.getViewMatrix();
    const JxMatrix44* projection = d.getProjMatrix();
    if (!eye || !direction || !view || !projection) return f;
    f.focus = dof::depthOf(*view, *projection, eye, direction, mFocal);
    f.nearDepth = dof::depthOf(*view, *projection, eye, direction, mNear);
    f.farDepth = dof::depthOf(*view, *projection, eye, direction, mFar);
    // Written as a negated comparison so that a NaN difference also takes this branch, as do equal
    // or reversed depths.
    if (!(f.farDepth - f.nearDepth > 0.0f)) f.farDepth = f.nearDepth + kKeep;
    f.nearClip = d.getNearClip();
    const JxMatrix44 inv = inverse(*projection);
    // Takes the clip-space point (0, 0, 1, 1) back through the inverse projection, with vectors as
    // rows, to find the far plane. The view looks down negative z, hence the sign change in the
    // next statement; a zero w gives 0 instead of a division by zero.
    const float vz = inv.m[2][2] + inv.m[3][2], vw = inv.m[2][3] + inv.m[3][3];
    f.farClip = vw != 0.0f ? -vz / vw : 0.0f;
    const float a = mAperture, fl = mFocalLength, df = f.focus, n = f.nearClip, fc = f.farClip;
    f.cocScale = a * (n - df) / keptFromZero(n * df);
    f.cocBias = a * fl * df * (fc - n) / keptFromZero((df - fl) * n * fc);
    // When the near depth equals the focal depth the divisor becomes 0.00001, so the reciprocal
    // tops out near 100000. A focal depth outside the near-far range keeps its sign and gives a
    // negative reciprocal.
    f.invFrontRange = 1.0f / keptFromZero(df - f.nearDepth);
    f.invBackRange = 1.0f / keptFromZero(f.farDepth - df);
    return f;
}

void uBokehFilter::scaledTaps(bool nearField, float out[kMaxTaps][2]) const {
    float a = 1.0f;
    // Height over width shrinks the horizontal offsets so the pattern keeps its shape on a wide
    // picture. For a 960 x 540 target, tap (1, 1) with mScale 0.01 and field scale 1 becomes
    // (0.005625, 0.01), which is 5.4 texels in both directions. Without a target, or with zero
    // width, the ratio stays 1.
    if (mpTempTexture[0] && mpTempTexture[0]->getWidth())
        a = float(mpTempTexture[0]->getHeight()) / float(mpTempTexture[0]->getWidth());
    const float s = nearField ? mScaleNear : mScaleFar;
    for (uint32_t i = 0; i < kMaxTaps; ++i) {
        out[i][0] = i < mTapCount ? mTapPattern[i][0] * mScale * a * s : 0.0f;
        out[i][1] = i < mTapCount ? mTapPattern[i][1] * mScale * s : 0.0f;
    }
}

void uBokehFilter::writeBokehConstants(cDraw& d, float mipScale, const float (*taps)[2]) const {
    FilterPasses passes(d, nullptr);
    writeTaps(passes, mipScale, taps);
}

void uBokehFilter::writeTaps(FilterPasses& p, float mipScale, const float (*taps)[2]) const {
    // The taps start at float 8 with four floats each, of which two are written; tap 24 ends at
    // float 105, inside the 108-float block. When no block is returned the write is skipped.
    float* b = p.constants(kSlotBlockB, kBlockBFloats);
    if (!b) return;
    b[0] = mMipBias;
    b[1] = mipScale;
    b[2] = mAlphaScale;
    b[3] = 0.25f;
    b[4] = 0.0f;
    // The gathers read the tap count beside the taps (the unused taps are (0, 0)).
    b[5] = float(std::min(mTapCount, kMaxTaps));
    for (uint32_t i = 0; i < mTapCount && i < kMaxTaps; ++i) {
        b[8 + 4 * i] = taps[i][0];
        b[9 + 4 * i] = taps[i][1];
    }
}

// Scales v from the cw x ch bound target to the ow x oh output, then widens it to multiples of 3,
// because one texel of a third-size target covers three output pixels. With equal sizes of 1280
// across, left 100 becomes 99 and right 700 becomes 702.
JxRect uBokehFilter::alignedRect(const JxRect& v, uint32_t ow, uint32_t oh, uint32_t cw,
                                 uint32_t ch) {
    const double w = double(cw ? cw : 1), h = double(ch ? ch : 1);
    const int32_t l = int32_t(std::trunc(double(ow) * v.left / w)) / 3 * 3;
    const int32_t t = int32_t(std::trunc(double(oh) * v.top / h)) / 3 * 3;
    const float r0 = float(int32_t(std::trunc(double(ow) * v.right / w)));
    const float b0 = float(int32_t(std::trunc(double(oh) * v.bottom / h)));
    // Right and bottom round up where left and top round down, so the result covers the scaled
    // rectangle until the limit applies. The limit wins over alignment: 1280 rounds up to 1281 and
    // is cut back to 1280.
    const int32_t r = std::min(int32_t(std::ceil(r0 * 0.33333334f)) * 3, int32_t(cw));
    const int32_t b = std::min(int32_t(std::ceil(b0 * 0.33333334f)) * 3, int32_t(ch));
    return {l, t, r, b};
}

void uBokehFilter::draw(cDraw* context) {
    drawLogged(context, nullptr);
}

void uBokehFilter::drawLogged(cDraw* context, FilterPassLog* log) {
    if (!context || !context->getScene()) return;
    if (const sRender* render = sRender::getInstance(); render && render->mStereo) return;
    cDraw& d = *context;
    nDraw::Scene* scene = d.getScene();
    nDraw::Texture* colour = scene->mpHDRTarget;
    nDraw::Texture* depth = scene->mpDepthTexture;
    nDraw::Texture* prefiltered = mpTempTexture[0];
    // All early returns sit before pushState, so they leave no unmatched push on the context.
    if (!colour || !depth || !prefiltered) return;
    FilterPasses p(d, log);
    uint32_t sw = 0, sh = 0;
    scene->getTargetSize(&sw, &sh);
    d.pushState(false);
    applyDrawPass(d);
    // The viewport and the bound target's size are read before the passes below bind their own
    // targets, because every later rectangle is scaled from them. With no colour target bound, the
    // scene's target size stands in.
    const JxRect v = d.getViewport();
    uint32_t cw = sw, ch = sh;
    if (const nDraw::RenderTargetView* bound = d.getColourTarget(0)) {
        cw = bound->getWidth();
        ch = bound->getHeight();
    }
    const JxPoint boundSize{int32_t(cw), int32_t(ch)};
    p.states(filter::kSlotOpaqueBlend);

    const Focus f = computeBokehFocus(d);
    // Stored before block A is filled, since the block takes both values from the members.
    mCoCScale = f.cocScale;
    mCoCBias = f.cocBias;
    const float tw = float(std::max(1u, prefiltered->getWidth()));
    const float th = float(std::max(1u, prefiltered->getHeight()));
    if (float* b = p.constants(kSlotBlockA, kBlockAFloats)) {
        for (uint32_t i = 0; i < kTaps; ++i) {
            // The Poisson offsets are in texels of the prefiltered target; dividing by its size
            // turns them into texture coordinates.
            b[4 * i] = kPoissonTaps[i][0] / tw;
            b[4 * i + 1] = kPoissonTaps[i][1] / th;
        }
        b[32] = 1.0f / tw;
        b[33] = 1.0f / th;
        b[34] = 1.0f / float(sw ? sw : 1);
        b[35] = 1.0f / float(sh ? sh : 1);
        b[36] = mGradateColor.x;
        b[37] = mGradateColor.y;
        b[38] = mGradateColor.z;
        b[39] = f.focus;
        b[40] = f.nearDepth;
        b[41] = f.farDepth;
        b[42] = mNearBlurLimit;
        b[43] = mFarBlurLimit;
        b[44] = mCoCScale;
        b[45] = mCoCBias;
        b[46] = mLowCoCScale;
        b[47] = f.invFrontRange;
        b[48] = f.invBackRange;
    }

    float farTaps[kMaxTaps][2], nearTaps[kMaxTaps][2];
    scaledTaps(false, farTaps);
    scaledTaps(true, nearTaps);
    p.filterShader(mTapCount);
    p.slot(kSlotSecondChoice, kSlotSecondChoice);
    writeTaps(p, mMipScale * mMipScaleFar, farTaps);
    p.technique(kShader, 0);
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // A target that could not be made is bound as none and drawn over an empty viewport.
    auto scaled = [&](const nDraw::Texture* t, uint32_t level) {
        if (!t) return JxRect{};
        // Each halving is limited to one texel: level 2 of a 960 x 540 target is 240 x 135, and a
        // very small target never reaches size 0.
        const uint32_t w = std::max(1u, t->getWidth() >> level), h = std::max(1u, t->getHeight() >> level);
        return filter2::scaledRect(v, w, h, cw, ch, true);
    };
    // Shared by the off-screen passes: binds the target level, draws the viewport's area into its
    // scaled rectangle, then clears the borders. The colour passes use black borders and the two
    // passes that spread near coverage use white.
    auto gather = [&](nDraw::Texture* target, uint32_t level, const float* border) {
        p.states(filter::kSlotOpaqueBlend);
        p.target(target, level);
        p.quadIn(scaled(target, level), v, boundSize);
        p.clearBorders(border);
    };

    // A: prefilter into the three levels.
    p.texture(kSlotSource, colour);
    p.texture(kSlotSecond, depth);
    p.slot(kSlotChoice, 2092);
    p.slot(2090, 2090);
    // Every level is drawn straight from the full scene colour and depth, not from the level
    // above. The level count is checked because the target may not have three.
    for (uint32_t level = 0; level < 3 && level < prefiltered->getLevelCount(); ++level)
        gather(prefiltered, level, black);
    // B: far reduction.
    const bool farOn = !mDisableFar && mpFarTexture;
    if (mUseFarReduction && farOn) {
        p.texture(kSlotSource, prefiltered);
        p.texture(kSlotSecond, depth);
        writeTaps(p, mMipScale * mMipScaleFar, farTaps);
        p.slot(kSlotChoice, 2104);
        p.slot(2097, 2097);
        p.slot(2102, mCorrectReductionNoise ? 2103 : 2102);
        gather(mpFarTexture, 0, black);
    }
    // C1-C3: the near field.
    const bool nearOn = !mDisableNear && mpNearTexture;
    if (nearOn) {
        p.texture(kSlotSource, depth);
        p.texture(kSlotSecond, depth);
        // Replaces the far taps in block B, as the near gather has its own mip and offset scales.
        writeTaps(p, mMipScale * mMipScaleNear, nearTaps);
        p.slot(kSlotChoice, kSlotChoice);
        gather(mpQuarterTexture, 0, white);
        // The order is fixed by what each pass reads: depth goes into the quarter-size target,
        // that into the fifth-size one, and the near gather then samples the fifth-size result
        // beside the prefiltered colour.
        p.texture(kSlotSource, mpQuarterTexture);
        p.slot(kSlotChoice, 2096);
        gather(mpFifthTexture, 0, white);
        p.texture(kSlotSource, prefiltered);
        p.texture(kSlotSecond, mpFifthTexture);
        p.slot(kSlotChoice, 2105);
        p.slot(2097, 2098);
        gather(mpNearTexture, 0, black);
    }
    // D / D' and E: the composites over the output target.
    nDraw::RenderTargetView* output = scene->getTargetSurface(kOutputPass, 0);
    if (output) {
        const JxRect aligned = alignedRect(v, output->getWidth(), output->getHeight(), cw, ch);
        if (farOn) {
            p.states(kCompositeBlend);
            p.targetView(output);
            if (mUseFarReduction) {
                p.texture(kSlotSource, mpFarTexture);
                p.texture(kSlotSecond, depth);
                p.slot(kSlotChoice, 2094);
                // The destination is the plain viewport, while the source is the aligned
                // rectangle, matching the texel grid of the third-size texture.
                p.quadIn(v, aligned, boundSize);
            } else {
                p.texture(kSlotSource, prefiltered);
                p.texture(kSlotSecond, depth);
                p.slot(kSlotChoice, 2104);
                p.slot(2097, 2097);
                p.slot(2102, 2102);
                // The direct gather samples the prefiltered target, which is not third-size, so
                // the unaligned viewport serves as both rectangles.
                p.quadIn(v, v, boundSize);
            }
        }
        // Drawn after the far composite, so the near field blends over a picture that already
        // holds the far blur.
        if (nearOn) {
            p.states(kCompositeBlend);
            p.targetView(output);
            p.texture(kSlotSource, mpNearTexture);
            p.slot(kSlotChoice, 2095);
            p.quadIn(v, aligned, boundSize);
        }
    }
    // Matches the pushState above; a new return between the two would leave the context's state
    // stack unbalanced.
    d.popState(false);
}
