/*
 * Auto-exposure as a feedback loop over frames: drawLuminance shrinks the picture to one value per
 * view, move turns that value into an adapted luminance and a factor, and apply hands the factor
 * to the shaders. A measurement is stored relative to the luminance current when it was drawn, so
 * it means something only together with the key kept in mKeyRing; textures and keys rotate in step
 * for that reason. move belongs between the draws of two frames, since it retires the slot just
 * filled and brings up the next. When a reading yields nothing, the earlier average stays and
 * adaptation continues towards it.
 */
#include "engine/scene/tone_map_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/ease_curve.h"
#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/query.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/scene_system.h"
#include "engine/render/texture.h"
#include "engine/scene/color_correct_filter.h"

JX_DEFINE_CLASS(uToneMapControl, uFilter, 0);

namespace {

// One float per texel: move reads the mapped ring texture as a plain float array, so the two must
// change together.
constexpr uint32_t kFormatR32F = 14;
constexpr const char* kOwner = "uToneMapControl";

// Sizes are raised to at least 1, so a screen under 8 pixels, or no render system at all, still
// asks for a 1 x 1 target.
nDraw::Texture* makeLogTarget(const char* name, uint32_t w, uint32_t h, uint32_t flags) {
    const nDraw::NamedTargetDesc desc{
        kOwner, name, std::max(1u, w), std::max(1u, h),
        1,      1,    kFormatR32F,     nDraw::Buffer::kUsageRenderTarget,
        flags};
    return nDraw::Texture::initFromDesc(desc);
}

// Takes the pointer by reference to clear the member itself, so that a second call does nothing.
void releaseToneTexture(nDraw::Texture*& texture) {
    if (texture) texture->release();
    texture = nullptr;
}

JxPoint sizeOf(const nDraw::Texture* t) {
    return t ? JxPoint{int32_t(t->getWidth()), int32_t(t->getHeight())} : JxPoint{1, 1};
}

// One pass of the luminance chain: `source` read over `src` into `target` over `viewport`.
void luminancePass(cDraw& d, nDraw::Texture* target, nDraw::Texture* source, const JxRect& viewport,
                   const JxRect& src, uint32_t shader, uint32_t pass) {
    d.setRenderTarget(target ? target->getRenderTargetView(0) : nullptr, nullptr, 0);
    d.setTechnique(shader, pass);
    d.setTextureSlot(uToneMapControl::kSlotSource, source);
    filter::drawFilterQuadInViewport(d, viewport, src, sizeOf(source));
}

}  // namespace

namespace tone_map {

JxRect centreRect(const JxRect& r, float region) {
    // A region from data outside 0..1 (or not a number) would leave the rectangle, or the
    // integers: it is held to 0..1.
    region = region >= 0.0f ? std::min(region, 1.0f) : 0.0f;
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    // The kept size is truncated first, then the halved remainder: a height of 90 at region 0.5
    // keeps 45, the margin is 45 / 2 = 22, and 46 rows remain. At region 0 an even side becomes
    // empty and an odd one keeps a single texel.
    const int32_t mx = (w - int32_t(float(w) * region)) / 2;
    const int32_t my = (h - int32_t(float(h) * region)) / 2;
    return JxRect{r.left + mx, r.top + my, r.right - mx, r.bottom - my};
}

}  // namespace tone_map

// The starting luminance 1 / mMidGray (about 5.56 for 0.18) is the one whose unshaped factor is
// exactly 1, so the first frames are drawn with neutral exposure. Keys start at 1 because move can
// read a ring slot before a draw has filled it.
uToneMapControl::uToneMapControl() : mAdjustCurve(color_correct::kDefaultToneCurve) {
    for (uint32_t v = 0; v < kViews; ++v) {
        mAvgLuminance[v] = 1.0f / mMidGray;
        mCurLuminance[v] = 1.0f / mMidGray;
        mToneMapFactor[v] = 1.0f;
        for (uint32_t r = 0; r < kRing; ++r) mKeyRing[r][v] = 1.0f;
    }
    uint32_t w = 0, h = 0;
    if (const sRender* render = sRender::getInstance()) {
        const JxPoint size = render->getScreenSize();
        w = uint32_t(std::max(0, size.x));
        h = uint32_t(std::max(0, size.y));
    }
    mpLogScene = makeLogTarget("LogScene", w / 8, h / 8, 2);
    mpLogScene64 = makeLogTarget("LogScene64", 64, 64, 0);
    mpLogScene16 = makeLogTarget("LogScene16", 16, 16, 0);
    mpLogScene4 = makeLogTarget("LogScene4", 4, 4, 0);
    mpLogScene4C = makeLogTarget("LogScene4C", 4, 4, 0);
    // One row of 16 texels, of which texel v belongs to view v; kViews must not exceed this width.
    for (uint32_t r = 0; r < kRing; ++r)
        mpReadbackRing[r] = nDraw::Texture::init2D(
            16, 1, 1, 1, kFormatR32F, nDraw::Buffer::kUsageRenderTarget, 0, nullptr, nullptr);
    mpDummy = nDraw::Texture::initFromDesc(
        nDraw::NamedTargetDesc{kOwner, "Dummy", kQuerySize, kQuerySize, 1, 1,
                               nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageRenderTarget, 0});
    mpDummyDepth = nDraw::Texture::initFromDesc(
        nDraw::NamedTargetDesc{kOwner, "DummyZ", kQuerySize, kQuerySize, 1, 1, nDraw::kFormatD24S8,
                               nDraw::Buffer::kUsageDepthTarget, 0});
    for (uint32_t v = 0; v < kViews; ++v) mpQueries[v] = new nDraw::OcclusionQuery;
    // Registered last, when the targets and queries that the scene's calls use have been created.
    if (sScene* scene = sScene::getInstance()) scene->addSceneUnit(this);
}

// Leaves the scene before releasing anything, so the scene does not call a unit whose textures are
// gone.
uToneMapControl::~uToneMapControl() {
    if (sScene* scene = sScene::getInstance()) scene->removeSceneUnit(this);
    for (nDraw::Texture** t : {&mpLogScene, &mpLogScene64, &mpLogScene16, &mpLogScene4,
                               &mpLogScene4C, &mpDummy, &mpDummyDepth})
        releaseToneTexture(*t);
    for (nDraw::Texture*& t : mpReadbackRing) releaseToneTexture(t);
    for (nDraw::Query*& q : mpQueries) {
        if (q) q->release();
        q = nullptr;
    }
}

void uToneMapControl::getSceneKind(uint32_t* kind, uint32_t* order) {
    *kind = kSceneToneMap;
    *order = 0;
}

void uToneMapControl::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addMarker("ToneMapping", kJxPropGroup, 6);
    list->addVariable(this, "mToneMapType", kJxPropU32, &mToneMapType, 0);
    list->addVariable(this, "mAdjustCurve", kJxPropHermiteCurve, &mAdjustCurve, 0);
    list->addVariable(this, "mMidGray", kJxPropF32, &mMidGray, 0);
    list->addVariable(this, "mMinLuminance", kJxPropF32, &mMinLuminance, 0);
    list->addVariable(this, "mMaxLuminance", kJxPropF32, &mMaxLuminance, 0);
    list->addVariable(this, "mBtSensitivity", kJxPropF32, &mBtSensitivity, 0);
    list->addVariable(this, "mDkSensitivity", kJxPropF32, &mDkSensitivity, 0);
    list->addVariable(this, "mCenterRegion", kJxPropF32, &mCenterRegion, 0);
    list->addVariable(this, "mCenterWeight", kJxPropF32, &mCenterWeight, 0);
    list->addVariable(this, "mCompressRange", kJxPropF32, &mCompressRange, 0);
    list->addMarker("AvgLuminance", kJxPropGroup, 6);
    list->addVariable(this, "mAvgLuminance", kJxPropF32, mAvgLuminance, kJxPropAttrArray, kViews);
    list->addMarker("ToneMapFactor", kJxPropGroup, 2);
    list->addVariable(this, "mCurLuminance", kJxPropF32, mCurLuminance, 0x21, kViews);
    list->addVariable(this, "mToneMapFactor", kJxPropF32, mToneMapFactor, 0x21, kViews);
    list->addMarker("TempTexture", kJxPropGroup, 2);
    list->addVariable(this, "mpLogScene", kJxPropClassRef, &mpLogScene, 3);
    list->addVariable(this, "mpLogScene64", kJxPropClassRef, &mpLogScene64, 3);
    list->addVariable(this, "mpLogScene16", kJxPropClassRef, &mpLogScene16, 3);
    list->addVariable(this, "mpLogScene4", kJxPropClassRef, &mpLogScene4, 3);
    list->addVariable(this, "mpLogScene4C", kJxPropClassRef, &mpLogScene4C, 3);
    // Publishes the address of slot 0, not one fixed texture: after each move the property shows
    // another member of the ring.
    list->addVariable(this, "mpAvgLuminance", kJxPropClassRef, &mpReadbackRing[0], 3);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addVariable(this, "mQueryEnable", kJxPropBool, &mQueryEnable, 0);
}

void uToneMapControl::draw(cDraw* context) {
    if (context && context->getScene()) drawLuminance(*context);
}

void uToneMapControl::drawLuminance(cDraw& d) {
    nDraw::Scene* scene = d.getScene();
    nDraw::Texture* source = scene ? scene->mpHDRTargetQuarter : nullptr;
    // Returns before pushState, which keeps the push and pop balanced.
    if (!source) return;
    const uint32_t view = d.getViewNumber() % kViews;
    const JxRect vp = d.getViewport();
    d.pushState(false);
    filter::setScreenQuadDrawState(d);
    d.setScenePassWord(kLuminancePass, kLuminancePriority);
    filter::setOpaqueBlend(d);
    filter::setFullScreenState(d);

    // The source is a quarter of the view's size and mpLogScene an eighth, so the viewport is
    // scaled to each. A 1280 x 720 view gives r4 320 x 180 and r8 160 x 90; with region 0.5, c8 is
    // (40, 22) to (120, 68).
    const JxRect r4{vp.left / 4, vp.top / 4, vp.right / 4, vp.bottom / 4};
    const JxRect r8{r4.left / 2, r4.top / 2, r4.right / 2, r4.bottom / 2};
    const JxRect c8 = tone_map::centreRect(r8, mCenterRegion);
    const JxRect full64{0, 0, 64, 64}, full16{0, 0, 16, 16}, full4{0, 0, 4, 4};

    // Log luminance of the picture at an eighth of the view.
    luminancePass(d, mpLogScene, source, r8, r4, kShaderLuminance, 0);
    // The whole image and the centre, each to 64, 16 and 4 texels.
    const JxRect regions[2] = {r8, c8};
    nDraw::Texture* fours[2] = {mpLogScene4, mpLogScene4C};
    // Both regions go through the same 64 and 16 texel targets, so one region must reach its own 4
    // x 4 target before the next begins.
    for (uint32_t k = 0; k < 2; ++k) {
        d.setSlotDefault(kSlotChoice, kSlotChoice);
        d.setSlotDefault(kSlotSampling, kSamplingCopy);
        luminancePass(d, mpLogScene64, mpLogScene, full64, regions[k], kShaderCopy, 0);
        luminancePass(d, mpLogScene16, mpLogScene64, full16, full64, kShaderLuminance, 1);
        luminancePass(d, fours[k], mpLogScene16, full4, full16, kShaderLuminance, 1);
    }

    // The view's adaptation input, divided by the key that move multiplies back.
    const float key = 4.0f * mCurLuminance[view];
    // Kept in the row that matches the texture written below, so that move multiplies by the key
    // this draw divided by, not by a later one.
    mKeyRing[0][view] = key;
    if (float* block = d.newConstantBlock(kSlotKeyBlock, 2)) {
        block[0] = mCenterWeight;
        block[1] = 1.0f / std::max(key, 0.01f);
    }
    d.setTextureSlot(kSlotSecond, mpLogScene4C);
    // The viewport is the single texel of this view, which lets the views share one texture.
    luminancePass(d, mpReadbackRing[0], mpLogScene4, JxRect{int32_t(view), 0, int32_t(view) + 1, 1},
                  full4, kShaderLuminance, 2);

    if (mQueryEnable && mpDummy && mpDummyDepth) {
        d.setRenderTarget(mpDummy->getRenderTargetView(0), mpDummyDepth->getDepthStencilView(0), 0);
        d.setTechnique(kShaderLuminance, 3);
        d.setTextureSlot(kSlotSource, mpReadbackRing[0]);
        d.setViewport(0, 0, int32_t(kQuerySize), int32_t(kQuerySize));
        const float width = mpReadbackRing[0] ? float(mpReadbackRing[0]->getWidth()) : 16.0f;
        // The same u at all four corners makes every pixel of the quad read this view's texel.
        const float t = float(view) / width;
        struct QueryVertex {
            float x, y, u, v, s, r;
            uint32_t colour;
        };
        static_assert(sizeof(QueryVertex) == 28);
        // s grows by 1/256 over the whole width and r by 1 over the height, so s + r rises by
        // 1/65536 from pixel to pixel along the rows: row 2, column 3 lies at about 515/65536.
        // Each pixel thus has its own threshold, and the number that pass can express the texel's
        // value.
        const float s1 = 1.0f / float(kQuerySize);
        const QueryVertex quad[4] = {{-1.0f, 1.0f, t, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu},
                                     {-1.0f, -1.0f, t, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu},
                                     {1.0f, 1.0f, t, 0.0f, s1, 0.0f, 0xFFFFFFFFu},
                                     {1.0f, -1.0f, t, 0.0f, s1, 1.0f, 0xFFFFFFFFu}};
        d.beginQuery(mpQueries[view]);
        d.setVertexLayoutId(0, filter::kLayoutFilterEx);
        d.setPrimitiveType(filter::kPrimitiveTriangleStrip);
        d.beginDraw();
        if (void* v = d.allocVertices(4, sizeof(QueryVertex))) std::memcpy(v, quad, sizeof quad);
        d.endDraw();
        d.endQuery(mpQueries[view]);
    }
    d.popState(false);
}

float uToneMapControl::shapeLuminance(float c) const {
    // Equal, reversed or non-number bounds would give a zero or meaningless range to divide by;
    // the luminance is then returned unshaped.
    if (!(mMaxLuminance > mMinLuminance)) return c;
    const double a = std::log(double(mMinLuminance) + 1.0);
    const double range = std::log(double(mMaxLuminance) + 1.0) - a;
    // Position of c between the bounds on a log(1 + x) scale, 0 at the minimum and 1 at the
    // maximum. The next line inverts it, so a curve value of 0 returns mMinLuminance and 1 returns
    // mMaxLuminance.
    const float q = float((std::log(double(c) + 1.0) - a) / range);
    return float(std::exp(double(getValue(mAdjustCurve, q)) * range + a) - 1.0);
}

void uToneMapControl::adaptView(uint32_t v, float target) {
    if (v >= kViews) return;
    if (!std::isfinite(target)) target = 1.0f / mMidGray;
    float c = mCurLuminance[v];
    // Moves a fixed share of the gap per call, not scaled by frame time. mDkSensitivity serves a
    // rising target, mBtSensitivity a falling one: from 2 towards 10 at 0.05 the luminance goes to
    // 2.4, then 2.78.
    c = c + (target - c) * (target > c ? mDkSensitivity : mBtSensitivity);
    if (c < mMinLuminance) c = mMinLuminance;
    // Tested after the minimum, so with reversed bounds the maximum wins.
    if (c > mMaxLuminance) c = mMaxLuminance;
    // A non-finite sensitivity or bound would carry into every later frame.
    if (!std::isfinite(c)) c = 1.0f / mMidGray;
    mCurLuminance[v] = c;
    // The floor of 0.001 caps the factor at 1000 when the shaped luminance is near zero or
    // negative.
    mToneMapFactor[v] = 1.0f / std::max(mMidGray * shapeLuminance(c), 0.001f);
}

void uToneMapControl::move() {
    // Held in a local because the shift overwrites slot 0. The texture goes to the back and is
    // drawn to again only after the three others have had their turn.
    nDraw::Texture* written = mpReadbackRing[0];
    for (uint32_t r = 0; r + 1 < kRing; ++r) mpReadbackRing[r] = mpReadbackRing[r + 1];
    mpReadbackRing[kRing - 1] = written;
    float keys[kViews];
    // Copied out before the rows shift; these are the keys of the measurement read below.
    std::memcpy(keys, mKeyRing[0], sizeof keys);
    for (uint32_t r = 0; r + 1 < kRing; ++r) std::memcpy(mKeyRing[r], mKeyRing[r + 1], sizeof keys);
    std::memcpy(mKeyRing[kRing - 1], keys, sizeof keys);

    if (mQueryEnable) {
        for (uint32_t v = 0; v < kViews; ++v) {
            const uint32_t n = mpQueries[v] ? mpQueries[v]->getResult() : nDraw::Query::kNoResult;
            // 0x1p-16 is one over the 256 x 256 pixels of the query target and must follow
            // kQuerySize. With key 8, 16384 passing pixels give 0.25 x 8 = 2. A full count gives
            // the key itself, so this path cannot report more than four times the luminance at the
            // time of drawing.
            if (n != nDraw::Query::kNoResult)
                mAvgLuminance[v] = float(double(n) * 0x1p-16 * double(keys[v]));
        }
    } else if (written) {
        const nDraw::MappedSubresource m = written->map(0, 1, nullptr);
        // If mapping fails, the averages of the last successful reading remain.
        if (m.pData) {
            const auto* texels = static_cast<const float*>(m.pData);
            const uint32_t count = std::min<uint32_t>(kViews, written->getWidth());
            for (uint32_t v = 0; v < count; ++v) mAvgLuminance[v] = texels[v] * keys[v];
            written->unmap(0);
        }
    }
    // Views outside the unit's draw mask keep their luminance and factor unchanged.
    const uint32_t views = getDrawView();
    for (uint32_t v = 0; v < kViews; ++v)
        if (views & (1u << v)) adaptView(v, mAvgLuminance[v]);
}

void uToneMapControl::apply(cDraw* context) {
    if (!context) return;
    const uint32_t view = context->getViewNumber() % kViews;
    // Type 0 turns the exposure off by using a factor of 1; adaptation in move goes on regardless.
    const float f = mToneMapType != 0 ? mToneMapFactor[view] : 1.0f;
    const float cf = mCompressRange * f;
    if (float* block = context->newConstantBlock(kSlotToneMapBlock, 4)) {
        // Both values are passed with their reciprocals: factor 0.25 and range 2 give 2, 0.5, 4,
        // 0.25.
        block[0] = 1.0f / cf;
        block[1] = cf;
        block[2] = 1.0f / f;
        block[3] = f;
    }
    // Type 3 selects 2048 + 2 = 2050. A type above 4 keeps the adapted factor but passes the
    // slot's own number, as drawLuminance does for kSlotChoice.
    const uint32_t from = mToneMapType >= 1 && mToneMapType <= 4
                              ? kOperatorFirst + (mToneMapType - 1)
                              : kSlotOperator;
    context->setSlotDefault(kSlotOperator, from);
}
