#include "engine/scene/filter_god_rays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/scene/filter_pass_log.h"

JX_DEFINE_CLASS(uGodRaysFilter, uFilter, 0);

namespace {

constexpr float kRayEpsilon = 1.1920929e-7f;
constexpr uint32_t kRaysFloats = 20;

nDraw::Texture* makeRayTarget(const uFilter* owner, const char* name, uint32_t w, uint32_t h,
                              uint32_t format) {
    if (w == 0 || h == 0) return nullptr;
    const char* group = owner ? owner->getDTI()->getName() : "uGodRaysFilter";
    return nDraw::Texture::initFromDesc(nDraw::NamedTargetDesc{
        group, name, w, h, 1, 1, format, nDraw::Buffer::kUsageRenderTarget, 0});
}

void releaseRayTarget(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

JxPoint sizeOf(const nDraw::Texture* t) {
    return t ? JxPoint{int32_t(std::max(1u, t->getWidth())), int32_t(std::max(1u, t->getHeight()))}
             : JxPoint{1, 1};
}

JxRect wholeOf(const nDraw::Texture* t) {
    const JxPoint s = sizeOf(t);
    return {0, 0, s.x, s.y};
}

// The world fade of a point between a start and an end distance from the eye.
float distanceFade(const cDraw& d, const JxVector3& p, float start, float end, float s) {
    float dist = 0.0f;
    if (const float* eye = d.getEyePosition()) {
        const float dx = eye[0] - p.x, dy = eye[1] - p.y, dz = eye[2] - p.z;
        dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    if (dist > end) return 0.0f;
    if (dist > start) return end <= start ? 0.0f : s * (end - dist) / (end - start);
    return s;
}

uint32_t modeGetter(void* o) { return static_cast<uGodRaysFilter*>(o)->getMode(); }
void modeSetter(void* o, uint32_t v) { static_cast<uGodRaysFilter*>(o)->setMode(v); }
uint32_t qualityGetter(void* o) { return static_cast<uGodRaysFilter*>(o)->getQuality(); }
void qualitySetter(void* o, uint32_t v) { static_cast<uGodRaysFilter*>(o)->setQuality(v); }
uint32_t iterationsGetter(void* o) { return static_cast<uGodRaysFilter*>(o)->getIterativeNum(); }
void iterationsSetter(void* o, uint32_t v) { static_cast<uGodRaysFilter*>(o)->setIterativeNum(v); }
template <uint32_t Bit>
uint8_t flagGetter(void* o) {
    return static_cast<uGodRaysFilter*>(o)->getFlag(Bit) ? 1 : 0;
}
template <uint32_t Bit>
void flagSetter(void* o, uint8_t v) {
    static_cast<uGodRaysFilter*>(o)->setFlag(Bit, v != 0);
}

}  // namespace

// ---- the block -------------------------------------------------------------------------------

void uGodRaysFilter::Param::init() {
    mColor = {1.0f, 1.0f, 1.0f, 1.0f};
    mDirection = {0.0f, 1.0f, 0.0f, 0.0f};
    mPoint = {0.0f, 0.0f, 0.0f, 0.0f};
    mFlags = 2u | (1u << 4) | (3u << 8) | kCutoff;
    mMaskRadius = 1000.0f;
    mMaskWeight = 1.0f;
    mDecay = 0.9f;
    mThreshold = 0.0f;
    mGamma = 1.0f;
    mDirectionLength = 10000.0f;
    mStartZ = 10000.0f;
    mEndZ = 20000.0f;
    mShadowFactor = 0.0f;
    mScale = 1.0f;
    mShadowThreshold = 1.0f;
    mOcclusionSphereRadius = 0.5f;
    mOcclusionBlurWidthOffset = 1.0f;
    mOcclusionBlurWidthScale = 0.0f;
    for (nDraw::Texture*& t : mpBlur) t = nullptr;
    mpFinal = mpTempTexture = mpOcclusionFactor = nullptr;
}

uGodRaysFilter::Param& uGodRaysFilter::Param::copyFrom(const Param& other) {
    if (this == &other) return *this;
    nDraw::Texture* keep[8] = {mpBlur[0], mpBlur[1], mpBlur[2], mpBlur[3],
                               mpBlur[4], mpFinal,   mpTempTexture, mpOcclusionFactor};
    *this = other;
    for (uint32_t k = 0; k < kBlurTargets; ++k) mpBlur[k] = keep[k];
    mpFinal = keep[5];
    mpTempTexture = keep[6];
    mpOcclusionFactor = keep[7];
    return *this;
}

void uGodRaysFilter::Param::releaseTargets() {
    for (nDraw::Texture*& t : mpBlur) releaseRayTarget(t);
    releaseRayTarget(mpFinal);
    releaseRayTarget(mpTempTexture);
    releaseRayTarget(mpOcclusionFactor);
}

bool uGodRaysFilter::Param::hasTargets() const {
    for (const nDraw::Texture* t : mpBlur)
        if (!t) return false;
    return mpFinal && mpTempTexture && mpOcclusionFactor;
}

bool uGodRaysFilter::Param::hasModeTargets() const {
    switch (mode()) {
        case 0:
            for (const nDraw::Texture* t : mpBlur)
                if (!t) return false;
            return mpFinal && mpTempTexture;
        case 1:
            return mpBlur[0] && mpTempTexture && mpFinal;
        case 2:
            return mpBlur[0] && mpBlur[1] && mpTempTexture && mpFinal;
        default:
            return mpFinal != nullptr;
    }
}

void uGodRaysFilter::Param::buildTargets(const uFilter* owner) {
    const sRender* render = sRender::getInstance();
    if (!render) return;
    const JxPoint screen = render->getScreenSize();
    const uint32_t w = uint32_t(std::max(0, screen.x)), h = uint32_t(std::max(0, screen.y));
    const uint32_t f = render->isSrgbMode() ? nDraw::kFormatA8R8G8B8Srgb : nDraw::kFormatA8R8G8B8;
    const uint32_t q = sizeQuality();
    switch (mode()) {
        case 0: {
            static constexpr uint32_t kA[3] = {1024, 1024, 512}, kB[3] = {1024, 512, 256};
            const uint32_t a = kA[q], b = kB[q];
            if (!mpFinal) mpFinal = makeRayTarget(owner, "TempTexture00", w / 2, h / 2, f);
            if (!mpTempTexture) mpTempTexture = makeRayTarget(owner, "TempTexture01", a, b, f);
            for (uint32_t k = 0; k < kBlurTargets; ++k) {
                char name[24];
                std::snprintf(name, sizeof name, "TempTexture0%u", k + 2);
                if (!mpBlur[k]) mpBlur[k] = makeRayTarget(owner, name, a, b >> (k + 1), f);
            }
            break;
        }
        case 1:
        case 2: {
            const uint32_t sw = w >> (q + 1), sh = h >> (q + 1);
            const uint32_t blurFormat =
                mode() == 1 && !has(kUseShadow) ? nDraw::Scene::kFormatFloat16 : f;
            if (!mpBlur[0]) mpBlur[0] = makeRayTarget(owner, "TempTexture00", sw, sh, blurFormat);
            if (mode() == 2) {
                if (!mpBlur[1]) mpBlur[1] = makeRayTarget(owner, "TempTexture01", sw, sh, f);
                if (!mpTempTexture) mpTempTexture = makeRayTarget(owner, "TempTexture02", sw, sh, f);
            } else if (!mpTempTexture) {
                mpTempTexture = makeRayTarget(owner, "TempTexture01", sw, sh, f);
            }
            if (!mpFinal) mpFinal = makeRayTarget(owner, "Final", 2 * sw, 2 * sh, f);
            break;
        }
        default:
            break;
    }
    if (has(kUseOcclusionAlpha) || has(kUseOcclusionBlurWidth)) {
        if (!mpOcclusionFactor)
            mpOcclusionFactor = nDraw::Texture::init2D(1, 1, 1, 1, nDraw::kFormatA8R8G8B8,
                                                       nDraw::Buffer::kUsageRenderTarget, 0,
                                                       nullptr, nullptr);
    } else {
        releaseRayTarget(mpOcclusionFactor);
    }
}

// ---- the filter ------------------------------------------------------------------------------

uGodRaysFilter::uGodRaysFilter() {
    mPriority = kDefaultPriority;
    mParam.init();
}

uGodRaysFilter::~uGodRaysFilter() {
    mParam.releaseTargets();
}

void uGodRaysFilter::setMode(uint32_t v) {
    if ((v & 15) != mParam.mode()) mTargetsDirty = true;
    mParam.mFlags = (mParam.mFlags & ~15u) | (v & 15);
}

void uGodRaysFilter::setQuality(uint32_t v) {
    if ((v & 15) != mParam.quality()) mTargetsDirty = true;
    mParam.mFlags = (mParam.mFlags & ~(15u << 4)) | ((v & 15) << 4);
}

void uGodRaysFilter::setIterativeNum(uint32_t v) {
    mParam.mFlags = (mParam.mFlags & ~(255u << 8)) | ((v & 255) << 8);
}

void uGodRaysFilter::setFlag(uint32_t bit, bool on) {
    if (bit == Param::kUseShadow && on != mParam.has(bit)) mTargetsDirty = true;
    if (bit == Param::kUseOcclusionAlpha || bit == Param::kUseOcclusionBlurWidth) {
        const bool either =
            mParam.has(Param::kUseOcclusionAlpha) || mParam.has(Param::kUseOcclusionBlurWidth);
        if (on != either) mTargetsDirty = true;
    }
    mParam.set(bit, on);
}

void uGodRaysFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addMarker("mode", kJxPropGroup, 6);
    list->addAccessor(this, "mMode", kJxPropU32, &modeGetter, &modeSetter, 0);
    list->addAccessor(this, "mQuality", kJxPropU32, &qualityGetter, &qualitySetter, 0);
    list->addAccessor(this, "mCutoff", kJxPropBool, &flagGetter<Param::kCutoff>,
                      &flagSetter<Param::kCutoff>, 0);
    list->addAccessor(this, "mUseLDR", kJxPropBool, &flagGetter<Param::kUseLDR>,
                      &flagSetter<Param::kUseLDR>, 0);
    list->addAccessor(this, "mUseShadow", kJxPropBool, &flagGetter<Param::kUseShadow>,
                      &flagSetter<Param::kUseShadow>, 0);
    list->addAccessor(this, "mIterativeNum", kJxPropU32, &iterationsGetter, &iterationsSetter, 0);
    list->addAccessor(this, "mUseGray", kJxPropBool, &flagGetter<Param::kUseGray>,
                      &flagSetter<Param::kUseGray>, 0);
    list->addMarker("light source", kJxPropGroup, 6);
    list->addVariable(this, "mDecay", kJxPropF32, &mParam.mDecay, 0);
    list->addVariable(this, "mScale", kJxPropF32, &mParam.mScale, 0);
    list->addAccessor(this, "mUsePoint", kJxPropBool, &flagGetter<Param::kUsePoint>,
                      &flagSetter<Param::kUsePoint>, 0);
    list->addVariable(this, "mDirection", kJxPropVector3, &mParam.mDirection, 0);
    list->addVariable(this, "mDirectionLength", kJxPropF32, &mParam.mDirectionLength, 0);
    list->addVariable(this, "mPoint", kJxPropVector3, &mParam.mPoint, 0);
    list->addVariable(this, "mOcclusionSphereRadius", kJxPropF32, &mParam.mOcclusionSphereRadius, 0);
    list->addMarker("occlusion", kJxPropGroup, 6);
    list->addAccessor(this, "mUseOcclusionBlurWidth", kJxPropBool,
                      &flagGetter<Param::kUseOcclusionBlurWidth>,
                      &flagSetter<Param::kUseOcclusionBlurWidth>, 0);
    list->addAccessor(this, "mUseOcclusionAlpha", kJxPropBool,
                      &flagGetter<Param::kUseOcclusionAlpha>, &flagSetter<Param::kUseOcclusionAlpha>,
                      0);
    list->addVariable(this, "mOcclusionBlurWidthScale", kJxPropF32, &mParam.mOcclusionBlurWidthScale, 0);
    list->addVariable(this, "mOcclusionBlurWidthOffset", kJxPropF32, &mParam.mOcclusionBlurWidthOffset,
                      0);
    list->addMarker("preprocess", kJxPropGroup, 6);
    list->addVariable(this, "mMaskWeight", kJxPropF32, &mParam.mMaskWeight, 0);
    list->addVariable(this, "mMaskRadius", kJxPropF32, &mParam.mMaskRadius, 0);
    list->addVariable(this, "mThreshold", kJxPropF32, &mParam.mThreshold, 0);
    list->addVariable(this, "mShadowThreshold", kJxPropF32, &mParam.mShadowThreshold, 0);
    list->addVariable(this, "mStartZ", kJxPropF32, &mParam.mStartZ, 0);
    list->addVariable(this, "mEndZ", kJxPropF32, &mParam.mEndZ, 0);
    list->addMarker("postprocess", kJxPropGroup, 6);
    list->addVariable(this, "mShadowFactor", kJxPropF32, &mParam.mShadowFactor, 0);
    list->addVariable(this, "mGamma", kJxPropF32, &mParam.mGamma, 0);
    list->addVariable(this, "mColor", kJxPropVector4, &mParam.mColor, 0);
    list->addMarker("texture", kJxPropGroup, 6);
    list->addVariable(this, "mpFinal", kJxPropClassRef, &mParam.mpFinal, 3);
    list->addVariable(this, "mpOcclusionFactor", kJxPropClassRef, &mParam.mpOcclusionFactor, 3);
    list->addVariable(this, "mpTempTexture", kJxPropClassRef, &mParam.mpTempTexture, 3);
    list->addVariable(this, "mpBlur", kJxPropClassRef, mParam.mpBlur, 0x23, Param::kBlurTargets);
}

void uGodRaysFilter::moveLate() {
    if (!mTargetsDirty) return;
    mParam.releaseTargets();
    mParam.buildTargets(this);
    mTargetsDirty = false;
}

void uGodRaysFilter::draw(cDraw* context) {
    if (!context || mTargetsDirty) return;
    drawGodRays(*context, *this, mParam, 1.0f);
}

// ---- drawing ---------------------------------------------------------------------------------

namespace godrays {

float lightAndStrength(const cDraw& d, const uGodRaysFilter::Param& p, float strength,
                       float light[3]) {
    using P = uGodRaysFilter::Param;
    float s = strength;
    const float* eye = d.getEyePosition();
    const float e[3] = {eye ? eye[0] : 0.0f, eye ? eye[1] : 0.0f, eye ? eye[2] : 0.0f};
    float l[3];
    if (p.has(P::kUsePoint)) {
        l[0] = p.mPoint.x;
        l[1] = p.mPoint.y;
        l[2] = p.mPoint.z;
        s = distanceFade(d, p.mPoint, p.mStartZ, p.mEndZ, s);
        if (p.has(P::kDirectionFade)) {
            JxVector3 v = {0.0f, 0.0f, 0.0f, 0.0f};
            if (const JxMatrix44* camera = d.getCameraMatrix())
                v = {camera->m[3][0] - l[0], camera->m[3][1] - l[1], camera->m[3][2] - l[2], 0.0f};
            const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            if (len >= kRayEpsilon) v = {v.x / len, v.y / len, v.z / len, 0.0f};
            s *= filter::computeViewAngleFade(p.mFadeMinimum, p.mFadeInner, p.mFadeOuter,
                                              p.has(P::kDirectionDoubleSided),
                                              p.has(P::kDirectionTakeSmaller), p.mFadeAxis, v);
        }
        if (p.has(P::kEdgeFade))
            s *= filter::computeScreenEdgeFade(d, p.mEdgeFadeMinimum, p.mEdgeFadeWidth, p.mPoint);
    } else {
        for (int k = 0; k < 3; ++k) l[k] = e[k] - (&p.mDirection.x)[k] * p.mDirectionLength;
    }
    if (p.mode() == 1 || p.mode() == 2) {
        const float dx = l[0] - e[0], dy = l[1] - e[1], dz = l[2] - e[2];
        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!(len >= kRayEpsilon)) {
            s = 0.0f;
        } else if (const float* dir = d.getViewDirection()) {
            s *= (dx * dir[0] + dy * dir[1] + dz * dir[2]) / len;
        }
    }
    if (light)
        for (int k = 0; k < 3; ++k) light[k] = l[k];
    return s;
}

void accumulateSample(const uGodRaysFilter::Param& p, uint32_t k, float* offset, float* weight) {
    const uint32_t n = std::max(1u, p.iterations());
    *offset = p.mScale * float(k);
    *weight = std::pow(p.mDecay, float(k)) / (16.0f * float(n));
}

void smearSample(const uGodRaysFilter::Param& p, uint32_t pass, uint32_t k, float* offset,
                 float* weight) {
    *offset = float(k) * p.mScale * std::ldexp(1.0f, -int32_t(pass));
    *weight = 0.125f * std::pow(p.mDecay, float(k));
}

}  // namespace godrays

void drawGodRays(cDraw& d, const uFilter& filter, uGodRaysFilter::Param& p, float strength,
                 FilterPassLog* log) {
    using namespace godrays;
    using P = uGodRaysFilter::Param;
    nDraw::Scene* scene = d.getScene();
    if (!scene || !scene->mpHDRTarget || !scene->mpDepthTexture) return;
    // A mode without its targets draws nothing.
    if (!p.hasModeTargets()) return;
    FilterPasses passes(d, log);
    FilterPasses& q = passes;
    d.pushState(false);
    float l[3];
    const float s = lightAndStrength(d, p, strength, l);
    // The light on the screen.
    float clip[4] = {l[0], l[1], l[2], 1.0f};
    if (const JxMatrix44* vp = d.getViewProjMatrix()) {
        const float in[4] = {l[0], l[1], l[2], 1.0f};
        for (int k = 0; k < 4; ++k)
            clip[k] = in[0] * vp->m[0][k] + in[1] * vp->m[1][k] + in[2] * vp->m[2][k] + vp->m[3][k];
    }
    const float w = clip[3] < kRayEpsilon ? 1.0f : clip[3];
    const float u = (clip[0] / w + 1.0f) * 0.5f, v = 0.5f - clip[1] / w * 0.5f, z = clip[2] / w;
    const uint32_t mode = p.mode();
    if (float* b = q.constants(kSlotRays, kRaysFloats)) {
        const float r[kRaysFloats] = {u, v, z, p.mMaskWeight, l[0], l[1], l[2], p.mMaskRadius,
                                      p.mDecay, p.mThreshold,
                                      mode == 2 ? 8.0f : 16.0f * float(p.iterations()), p.mGamma,
                                      p.mColor.w * s * p.mColor.x, p.mColor.w * s * p.mColor.y,
                                      p.mColor.w * s * p.mColor.z, p.mShadowFactor * s,
                                      p.mShadowThreshold, p.mOcclusionBlurWidthScale,
                                      p.mOcclusionBlurWidthOffset, 0.0f};
        std::copy(r, r + kRaysFloats, b);
    }
    const JxRect view = d.getViewport();
    q.technique(kShader, 0);
    q.states(kBlendNormal);

    // The occlusion factor.
    const bool occlusion =
        (p.has(P::kUseOcclusionAlpha) || p.has(P::kUseOcclusionBlurWidth)) && p.mpOcclusionFactor;
    if (occlusion) {
        d.setScenePass(kRayPass, false);
        d.setScenePassWord(kRayPass, kRayPriority);
        // The light and sphere radius, then the viewport mapping (block 346 is the context's own
        // screen block, rewritten by every viewport change, so the mapping follows the light).
        const JxPoint ds = sizeOf(scene->mpDepthTexture);
        const float wt = float(ds.x), ht = float(ds.y);
        const float x0 = float(view.left), y0 = float(view.top), x1 = float(view.right),
                    y1 = float(view.bottom);
        const float a = (x1 - x0) / wt * 0.5f, c = (y1 - y0) / ht * 0.5f;
        const float bb = a != 0.0f ? x0 / wt / a : 0.0f, dd = c != 0.0f ? y0 / ht / c : 0.0f;
        if (float* b = q.constants(kSlotOcclusionLight, 16)) {
            const float m[14] = {l[0], l[1], l[2], p.mOcclusionSphereRadius,
                                 bb + 1.0f, -(dd + 1.0f), a, -c, wt, ht, 1.0f / wt, 1.0f / ht,
                                 x1 > x0 ? 1.0f / (x1 - x0) : 0.0f, y1 > y0 ? 1.0f / (y1 - y0) : 0.0f};
            std::copy(m, m + 14, b);
        }
        q.texture(kSlotOcclusionDepth, scene->mpDepthTexture);
        q.slot(1903, 1903);
        q.slot(kSlotChoice, kEntryOcclusion);
        q.target(p.mpOcclusionFactor);
        q.quadIn(JxRect{0, 0, 1, 1}, JxRect{0, 0, 1, 1}, JxPoint{1, 1});
        q.texture(kSlotOcclusionFactor, p.mpOcclusionFactor);
        q.slot(1971, 1972);
    } else {
        q.slot(1971, 1971);
    }
    q.slot(2112, p.has(P::kUseOcclusionAlpha) ? 2113 : 2112);
    q.slot(2114, p.has(P::kUseOcclusionBlurWidth) ? 2115 : 2114);
    uint32_t mask = 2118;
    if (p.has(P::kCutoff)) {
        mask = 2119;
        if (p.has(P::kUsePoint)) mask = p.mMaskWeight > kRayEpsilon ? 2121 : 2120;
    }
    q.slot(2118, mask);
    q.slot(2116, p.has(P::kUseGray) ? 2117 : 2116);

    // The source.
    nDraw::Texture* source = scene->mpHDRTarget;
    if (p.has(P::kUseLDR)) {
        filter.applyDrawPass(d);
        nDraw::Texture* copy = scene->getPassResult(d.getScenePass());
        q.copyToTexture(copy);
        source = copy;
    } else {
        d.setScenePass(kRayPass, false);
        d.setScenePassWord(kRayPass, kRayPriority);
    }
    q.texture(kSlotSource, source);
    q.texture(kSlotDepth, scene->mpDepthTexture);
    // The source's coordinates follow the scene's main target, whatever the source's own size.
    uint32_t sw = 0, sh = 0;
    scene->getTargetSize(&sw, &sh);
    const JxPoint sourceSize{int32_t(sw ? sw : 1), int32_t(sh ? sh : 1)};

    auto pass = [&](nDraw::Texture* target, nDraw::Texture* input, uint32_t entry,
                    uint32_t blend, const JxRect& src, const JxPoint& size) {
        q.target(target);
        q.texture(kSlotSource, input);
        q.slot(kSlotChoice, entry);
        q.blendFromSlot(blend);
        q.quadIn(wholeOf(target), src, size);
    };
    switch (mode) {
        case 0: {
            pass(p.mpFinal, source, kEntryCopy, kBlendNormal, view, sourceSize);
            pass(p.mpTempTexture, p.mpFinal, kEntryLayout, kBlendNormal, wholeOf(p.mpFinal),
                 sizeOf(p.mpFinal));
            nDraw::Texture* previous = p.mpTempTexture;
            for (uint32_t k = 0; k < P::kBlurTargets; ++k) {
                pass(p.mpBlur[k], previous, kEntryReduce, kBlendNormal, wholeOf(previous),
                     sizeOf(previous));
                previous = p.mpBlur[k];
            }
            for (uint32_t k = P::kBlurTargets - 1; k-- > 0;)
                pass(p.mpBlur[k], p.mpBlur[k + 1], kEntryCopy, kBlendAdd, wholeOf(p.mpBlur[k + 1]),
                     sizeOf(p.mpBlur[k + 1]));
            pass(p.mpFinal, p.mpBlur[0], kEntryLayoutInverse, kBlendNormal, wholeOf(p.mpBlur[0]),
                 sizeOf(p.mpBlur[0]));
            break;
        }
        case 1: {
            pass(p.mpTempTexture, source, kEntryBright, kBlendNormal, view, sourceSize);
            const uint32_t n = p.iterations();
            for (uint32_t it = 0; it < n; ++it) {
                if (float* b = q.constants(kSlotSamples, 32))
                    for (uint32_t k = 0; k < 16; ++k)
                        godrays::accumulateSample(p, it * 16 + k, &b[2 * k], &b[2 * k + 1]);
                pass(p.mpBlur[0], p.mpTempTexture, kEntryAccumulate, it == 0 ? kBlendNormal : kBlendAdd,
                     wholeOf(p.mpTempTexture), sizeOf(p.mpTempTexture));
            }
            pass(p.mpFinal, p.mpBlur[0], kEntryCopy, kBlendNormal, wholeOf(p.mpBlur[0]),
                 sizeOf(p.mpBlur[0]));
            break;
        }
        case 2: {
            pass(p.mpTempTexture, source, kEntryBright, kBlendNormal, view, sourceSize);
            nDraw::Texture* previous = p.mpTempTexture;
            for (uint32_t c = p.iterations(); c-- > 0;) {
                if (float* b = q.constants(kSlotSamples, 16))
                    for (uint32_t k = 0; k < 8; ++k)
                        godrays::smearSample(p, c, k, &b[2 * k], &b[2 * k + 1]);
                nDraw::Texture* target = p.mpBlur[c & 1];
                pass(target, previous, kEntrySmear, kBlendNormal, wholeOf(previous), sizeOf(previous));
                previous = target;
            }
            pass(p.mpFinal, p.mpBlur[0], kEntryCopy, kBlendNormal, wholeOf(p.mpBlur[0]),
                 sizeOf(p.mpBlur[0]));
            break;
        }
        default:
            break;
    }

    // The composite.
    filter.applyDrawPass(d);
    q.targetView(scene->getTargetSurface(d.getScenePass(), 0));
    q.texture(kSlotSource, p.mpFinal);
    q.texture(kSlotDepth, scene->mpDepthTexture);
    q.blendFromSlot(p.has(P::kUseShadow) ? kBlendShadow : kBlendAdd);
    const bool plain = p.mGamma >= 0.99999988f && p.mGamma <= 1.0000001f;
    q.slot(kSlotChoice, plain ? kEntryComposite : kEntryCompositeGamma);
    q.quadIn(view, wholeOf(p.mpFinal), sizeOf(p.mpFinal));
    d.popState(false);
}
