/*
 * Draws a full-screen blur streaking towards or away from one centre, and holds the parameter
 * block and filter object behind it. Each draw may first measure how hidden the blur's source is
 * into a one-texel target, then works out centre, strength and width, copies the frame, optionally
 * converts that copy into a linear target, and finally draws the quad with or without a mask. The
 * parameter block owns its render targets and a mask reference, so copying, defaulting and
 * destroying it follow ownership rules. The accessors at the end expose the parameters to the
 * property system.
 */
#include "engine/scene/radial_blur_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/render/draw_buffer.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/blur_filter.h"

JX_DEFINE_CLASS(uRadialBlurFilter, uFilter, 0);

namespace {

// Vectors shorter than this are left undivided, so normalizing never divides by zero or by a tiny
// length.
constexpr float kRadialMinLength = 1.1920929e-7f;

// Supplies the group name for the named targets; without an owner or a type record it falls back
// to the filter's own class name.
const char* radialOwnerName(const JxObject* owner) {
    if (owner)
        if (const JxDTI* dti = const_cast<JxObject*>(owner)->getDTI()) return dti->getName();
    return "uRadialBlurFilter";
}

struct RadialProjected {
    float x, y, w;
};

// Row-vector transform, p' = p M, with the translation in row 3. The depth column is skipped
// because computeCentre needs just x, y and the divisor w.
RadialProjected radialProject(const JxMatrix44& m, float x, float y, float z) {
    return {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
            x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
            x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3]};
}

float radialFade(float x, float value, float start, float end) {
    if (value <= start) return x;
    return start >= end ? 0.0f : x * (end - value) / (end - start);
}

}  // namespace

// ---- the block ---------------------------------------------------------------------------------

void RadialBlurParams::setDefaults() {
    mCenter = {0.5f, 0.5f, 0.0f, 0.0f};
    mWPos = {0.0f, 0.0f, 0.0f, 0.0f};
    mColor = {1.0f, 1.0f, 1.0f, 1.0f};
    lt[0] = lt[1] = 0.0f;
    rb[0] = rb[1] = 1.0f;
    mMode = 0;
    mSamples = 15;
    mBlendStateType = 0;
    mUseMaskRect = 1;
    mBlurStart = 1.0f;
    mBlurWidth = -0.1f;
    mBrightThreshold = 0.0f;
    mStartZ = 0.0f;
    mEndZ = 10000.0f;
    mStartH = 0.5f;
    mEndH = 1.0f;
    mStartW = 0.5f;
    mEndW = 1.0f;
    mMaskScale = 1.0f;
    // The pointers here and below are cleared without a release, so call this just on a block that
    // holds no references yet, as the constructor does before createTargets.
    MaskTexture = nullptr;
    mAngleFade = 0;
    mFlagByte = 0;
    mpOcclusionFactor = nullptr;
    mOcclusionSphereRadius = 1.0f;
    mOcclusionBlurWidthOffset = 1.0f;
    mOcclusionBlurWidthScale = 0.0f;
    mpLinearRTexture = nullptr;
}

// Takes over the settings of another block but keeps this block's own three resource pointers. A
// plain copy would lose the references held here and share the other block's without counting
// them, so both would later release the same objects.
RadialBlurParams& RadialBlurParams::assign(const RadialBlurParams& other) {
    if (&other == this) return *this;
    rTexture* mask = MaskTexture;
    nDraw::Texture* occlusion = mpOcclusionFactor;
    nDraw::Texture* linear = mpLinearRTexture;
    *this = other;
    MaskTexture = mask;
    mpOcclusionFactor = occlusion;
    mpLinearRTexture = linear;
    return *this;
}

// Overwrites both target pointers without releasing them, so it belongs on a fresh block or after
// releaseTargets.
void RadialBlurParams::createTargets(const JxObject* owner) {
    const char* group = radialOwnerName(owner);
    const sRender* render = sRender::getInstance();
    mpLinearRTexture = nullptr;
    // The linear target is made in sRGB mode alone, and not when getHDR() is 2. Elsewhere the
    // pointer stays null and the pass samples the frame copy directly.
    if (render && render->isSrgbMode() && render->getHDR() != 2) {
        uint32_t blend = 0;
        uint16_t low[4], high[4];
        render->getSceneDeviceCaps(&blend, low, high);
        uint32_t format = 0;
        // Bit 4 wins over bit 2, so a value of 6 picks the 10-10-10-2 format. With neither bit set
        // the format stays 0 and no linear target is made.
        if (blend & 4)
            format = nDraw::Scene::kFormat1010102;
        else if (blend & 2)
            format = nDraw::Scene::kFormatFloat16;
        const JxPoint size = render->getScreenSize();
        if (format != 0 && size.x > 0 && size.y > 0)
            mpLinearRTexture = nDraw::Texture::initFromDesc(nDraw::NamedTargetDesc{
                group, "mpLinearRTexture", uint32_t(size.x), uint32_t(size.y), 1, 1, format,
                nDraw::Buffer::kUsageRenderTarget, 2});
    }
    // One texel is enough, since the occlusion pre-pass yields a single factor for the whole draw.
    mpOcclusionFactor = nDraw::Texture::initFromDesc(nDraw::NamedTargetDesc{
        group, "OcclusionFactor", 1, 1, 1, 1, 14, nDraw::Buffer::kUsageRenderTarget, 0});
}

// Clearing each pointer after its release makes a second call harmless and lets createTargets run
// again. The mask isn't touched here; the filter's destructor releases it.
void RadialBlurParams::releaseTargets() {
    if (mpOcclusionFactor) mpOcclusionFactor->release();
    mpOcclusionFactor = nullptr;
    if (mpLinearRTexture) mpLinearRTexture->release();
    mpLinearRTexture = nullptr;
}

// Needs both targets, so it's also false in the setups where createTargets deliberately makes no
// linear one.
bool RadialBlurParams::hasTargets() const {
    return mpOcclusionFactor != nullptr && mpLinearRTexture != nullptr;
}

// Packs four bytes, lowest first: angle fade 1, both sides 0, weaker 1 and flag byte 2 give
// 0x02010001. The occlusion setters change their bits through this word, and setFlagWord unpacks
// it in the same order.
uint32_t RadialBlurParams::getFlagWord() const {
    return uint32_t(mAngleFade) | (uint32_t(mAngleFadeBothSides) << 8) |
           (uint32_t(mAngleFadeWeaker) << 16) | (uint32_t(mFlagByte) << 24);
}

void RadialBlurParams::setFlagWord(uint32_t word) {
    mAngleFade = uint8_t(word);
    mAngleFadeBothSides = uint8_t(word >> 8);
    mAngleFadeWeaker = uint8_t(word >> 16);
    mFlagByte = uint8_t(word >> 24);
}

// ---- the computations of the pass --------------------------------------------------------------

namespace radial_blur {

// The lower bound of 1 keeps the division by the count in passColour finite; the upper bound caps
// the value passed to setFilterShader.
uint32_t sampleCount(const RadialBlurParams& p) {
    return std::clamp<uint32_t>(p.mSamples, 1u, RadialBlurParams::kMaxSamples);
}

// Starts from the parameters as they are and adjusts them by mode. An unknown mode returns the
// plain centre, the given strength and the full width.
Centre computeCentre(const cDraw& d, const RadialBlurParams& p, float strength) {
    Centre c{p.mCenter.x, p.mCenter.y, strength, p.mBlurWidth};
    switch (p.mMode) {
    case 0:
    case 3: {
        // Screen modes fade by the centre's distance from the middle of the screen, per axis. With
        // start 0.5 and end 1, a centre at x = 1.25 has dx = 0.75 and halves the strength. The two
        // axis fades multiply, as the second starts from the first one's result.
        const float dx = std::fabs(0.5f - c.x), dy = std::fabs(0.5f - c.y);
        // Must come before the fades: once the strength is zero, the negative factor radialFade
        // gives past its end can't bring it back.
        if (dx > p.mEndW || dy > p.mEndH) c.strength = 0.0f;
        if (dy > p.mStartH) c.strength = radialFade(c.strength, dy, p.mStartH, p.mEndH);
        if (dx > p.mStartW) c.strength = radialFade(c.strength, dx, p.mStartW, p.mEndW);
        break;
    }
    case 1:
    case 2:
    case 4:
    case 5: {
        const float* eyePointer = d.getEyePosition();
        const float* viewPointer = d.getViewDirection();
        const float e[3] = {eyePointer ? eyePointer[0] : 0.0f, eyePointer ? eyePointer[1] : 0.0f,
                            eyePointer ? eyePointer[2] : 0.0f};
        // Negated so that it points back from the scene to the eye, like u below. A point straight
        // ahead then gives a cosine of 1, and one behind gives a negative cosine.
        const float v[3] = {viewPointer ? -viewPointer[0] : 0.0f,
                            viewPointer ? -viewPointer[1] : 0.0f,
                            viewPointer ? -viewPointer[2] : 0.0f};
        const float px = p.mWPos.x, py = p.mWPos.y, pz = p.mWPos.z;
        float u[3] = {e[0] - px, e[1] - py, e[2] - pz};
        const float dist = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        // Fades with the distance from eye to point. With start 0, end 10000 and a distance of
        // 2500, three quarters of the strength remain.
        if (dist > p.mEndZ)
            c.strength = 0.0f;
        else if (dist > p.mStartZ)
            c.strength = p.mStartZ >= p.mEndZ
                             ? 0.0f
                             : strength * (p.mEndZ - dist) / (p.mEndZ - p.mStartZ);
        if (dist >= kRadialMinLength)
            for (float& k : u) k /= dist;
        // When the eye sits exactly on the point, u has no direction; taking v instead gives the
        // cosine of a point straight ahead.
        if (u[0] * u[0] + u[1] * u[1] + u[2] * u[2] == 0.0f) std::copy(v, v + 3, u);
        const float cosine = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
        // Full width when the point lies along the view axis, half when it's square to it: a width
        // of -0.1 becomes -0.05 at a cosine of 0.
        c.width = (std::fabs(cosine) + 1.0f) * 0.5f * p.mBlurWidth;
        if (const JxMatrix44* vp = d.getViewProjMatrix()) {
            RadialProjected q;
            // A point at the eye, or level with it across the view, would project with w near
            // zero. Subtracting v moves it one view vector forward to give a usable projection.
            if (dist == 0.0f || cosine == 0.0f)
                q = radialProject(*vp, px - v[0], py - v[1], pz - v[2]);
            else
                q = radialProject(*vp, px, py, pz);
            const float inv = q.w != 0.0f ? 1.0f / q.w : 0.0f;
            // Behind the eye w is negative and the divide mirrors the point, so the signs are
            // flipped back. With q.x = 2 and w = -4 the quotient is -0.5 and c.x becomes 0.75,
            // still on the right-hand side. In both branches y is inverted, because screen
            // coordinates run downwards.
            if (cosine < 0.0f && dist != 0.0f) {
                c.x = (1.0f - q.x * inv) * 0.5f;
                c.y = (1.0f + q.y * inv) * 0.5f;
            } else {
                c.x = (q.x * inv + 1.0f) * 0.5f;
                c.y = (1.0f - q.y * inv) * 0.5f;
            }
        }
        // The centre may lie up to one screen beyond each edge. Points near the eye's plane would
        // otherwise project to huge coordinates.
        c.x = std::clamp(c.x, -1.0f, 2.0f);
        c.y = std::clamp(c.y, -1.0f, 2.0f);
        // Applied before the angle and edge fades, because those scale the width themselves;
        // placed after them, their factors would count twice in modes 2 and 5.
        if (p.mMode == 2 || p.mMode == 5) c.width *= c.strength;
        if (p.mAngleFade) {
            JxVector3 r = {0.0f, 0.0f, 0.0f, 0.0f};
            if (const JxMatrix44* camera = d.getCameraMatrix())
                r = {camera->m[3][0] - px, camera->m[3][1] - py, camera->m[3][2] - pz, 0.0f};
            // Direction from the point to the camera. It stays a zero vector if there's no camera
            // matrix, and goes undivided if the two almost coincide.
            const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
            if (length >= kRadialMinLength) r = {r.x / length, r.y / length, r.z / length, 0.0f};
            const float f = filter::computeViewAngleFade(
                p.mAngleFadeMin, p.mAngleFadeStart, p.mAngleFadeEnd, p.mAngleFadeBothSides != 0,
                p.mAngleFadeWeaker != 0, r, p.mFadeDirection);
            c.strength *= f;
            c.width *= f;
        }
        if (p.edgeFade()) {
            const float f =
                filter::computeScreenEdgeFade(d, p.mEdgeFadeMin, p.mEdgeFadeMargin, p.mWPos);
            c.strength *= f;
            c.width *= f;
        }
        break;
    }
    default:
        break;
    }
    return c;
}

// Modes 3 to 5 divide the colour by the sample count, so 15 samples scale each channel by 1/15;
// alpha is never divided. plainSwitch, which may be null, reports whether that division was left
// out, and the caller picks the shader's colour switch from it.
JxVector4 passColour(const RadialBlurParams& p, float x, bool* plainSwitch) {
    const bool divided = p.mMode >= 3 && p.mMode <= 5;
    const float k = 1.0f / float(sampleCount(p));
    if (plainSwitch) *plainSwitch = !divided;
    JxVector4 c;
    if (p.mBlendStateType == 0) {
        // With blend type 0 the strength x moves the colour from white to mColor: at x = 0.5 a red
        // of 0.2 becomes 0.6. The other blend types keep the colour and put the strength into
        // alpha.
        const float s = divided ? k : 1.0f;
        c.x = ((1.0f - x) + x * p.mColor.x) * s;
        c.y = ((1.0f - x) + x * p.mColor.y) * s;
        c.z = ((1.0f - x) + x * p.mColor.z) * s;
        c.w = p.mColor.w;
    } else {
        const float s = divided ? k : 1.0f;
        c.x = p.mColor.x * s;
        c.y = p.mColor.y * s;
        c.z = p.mColor.z * s;
        c.w = p.mColor.w * x;
    }
    return c;
}

// Computes mask coordinates that put the mask's middle, 0.5, on the blur centre and keep the mask
// square on screen. For a 1920 by 1080 viewport, scale 1 and a centre of 0.5, u runs from about
// -0.389 to 1.389 and v from 0 to 1. A larger maskScale enlarges the mask.
void centredMaskCoordinates(const JxRect& v, float maskScale, float cx, float cy, float out[4]) {
    const float s = 1.0f / maskScale;
    const float vw = float(v.right - v.left), vh = float(v.bottom - v.top);
    float ax = 1.0f, ay = 1.0f;
    if (vw > vh)
        ax = vw / vh;
    else if (vw < vh)
        ay = vh / vw;
    out[0] = 0.5f - ax * s * cx;
    out[1] = 0.5f - ay * s * cy;
    out[2] = 0.5f + ax * s * (1.0f - cx);
    out[3] = 0.5f + ay * s * (1.0f - cy);
}

}  // namespace radial_blur

// ---- the pass ----------------------------------------------------------------------------------

void drawRadialBlur(cDraw& d, const uFilter& owner, RadialBlurParams& p, float strength) {
    using namespace radial_blur;
    filter::setScreenQuadDrawState(d);
    owner.applyDrawPass(d);
    nDraw::Scene* scene = d.getScene();
    const JxRect vp = d.getViewport();
    const int32_t l = vp.left, t = vp.top, r = vp.right, b = vp.bottom;

    // Occlusion pre-pass.
    bool occlusion = false;
    if ((p.useOcclusionBlurWidth() || p.useOcclusionAlpha()) && p.mpOcclusionFactor) {
        if (!scene) return;
        if (nDraw::Texture* z = scene->mpDepthTexture) {
            const float tw = float(std::max(1u, z->getWidth()));
            const float th = float(std::max(1u, z->getHeight()));
            // The pre-pass changes target, depth slot, blend and technique, so it's bracketed by
            // this push and the matching pop.
            d.pushState(false);
            if (float* s = d.newConstantBlock(kSlotOcclusionSphere, 4)) {
                s[0] = p.mWPos.x;
                s[1] = p.mWPos.y;
                s[2] = p.mWPos.z;
                s[3] = p.mOcclusionSphereRadius;
                filter::zeroNonFinite(s, 4);
            }
            d.setRenderTarget(p.mpOcclusionFactor->getRenderTargetView(0), nullptr, 0);
            if (float* s = d.newConstantBlock(kSlotViewportBlock, 12)) {
                // Offset and scale from clip space to depth-texture coordinates, as u = (x + s[0])
                // * s[2]. For a viewport from 960 to 1920 in a 1920-wide texture, hw is 0.25 and
                // s[0] is 3, so x = -1 gives 0.5 and x = 1 gives 1. The y terms are negated
                // because texture rows run downwards.
                const float hw = float(r - l) / tw * 0.5f, hh = float(b - t) / th * 0.5f;
                s[0] = hw != 0.0f ? (float(l) / tw) / hw + 1.0f : 1.0f;
                s[1] = -(hh != 0.0f ? (float(t) / th) / hh + 1.0f : 1.0f);
                s[2] = hw;
                s[3] = -hh;
                s[4] = tw;
                s[5] = th;
                s[6] = 1.0f / tw;
                s[7] = 1.0f / th;
                s[8] = r > l ? 1.0f / float(r - l) : 0.0f;
                s[9] = b > t ? 1.0f / float(b - t) : 0.0f;
                filter::zeroNonFinite(s, 10);
            }
            d.setTextureSlot(kSlotDepth, z);
            filter::setFullScreenState(d);
            filter::setOpaqueBlend(d);
            d.setTechnique(kFilterShader, 0);
            d.setSlotDefault(kSlotOcclusionFunction, kSlotOcclusionFunction);
            d.setSlotDefault(kSlotChoice, kChoiceOcclusion);
            filter::drawFilterQuad(d, JxRect{0, 0, 1, 1}, JxPoint{1, 1});
            d.popState(false);
            // Bound after the pop, so that restoring the earlier state can't undo what the main
            // draw needs.
            d.setTextureSlot(kSlotOcclusion, p.mpOcclusionFactor);
            d.setSlotDefault(kSlotOcclusionSwitch, kOcclusionOn);
            occlusion = true;
        }
    }
    // Giving a slot its own id selects the unswitched choice. The switches are written in both
    // cases so that an earlier draw's setting doesn't carry over.
    if (!occlusion) d.setSlotDefault(kSlotOcclusionSwitch, kSlotOcclusionSwitch);
    d.setSlotDefault(kSlotAlphaSwitch, p.useOcclusionAlpha() ? kAlphaByOcclusion : kSlotAlphaSwitch);
    d.setSlotDefault(kSlotWidthSwitch,
                     p.useOcclusionBlurWidth() ? kWidthByOcclusion : kSlotWidthSwitch);

    if (!scene || !scene->mpRTMainTarget) return;
    const nDraw::RenderTargetView* mainView = scene->mpRTMainTarget->getRenderTargetView(0);
    if (!mainView) return;
    const float W = float(std::max(1u, mainView->getWidth()));
    const float H = float(std::max(1u, mainView->getHeight()));
    const JxPoint size{int32_t(W), int32_t(H)};

    const Centre c = computeCentre(d, p, strength);
    const uint32_t pass = d.getScenePass();
    nDraw::Texture* passTexture = scene->getPassResult(pass);

    // Copy of the frame, then the linear copy.
    const int32_t rect[4] = {l, t, r, b};
    // The blur reads neighbouring pixels of the frame it's drawn over, so it samples this copy
    // instead of the target.
    if (passTexture) d.copyTargetRect(rect, l, t, passTexture, 0, 0);
    if (p.mpLinearRTexture) {
        d.setRenderTarget(p.mpLinearRTexture->getRenderTargetView(0), nullptr, 0);
        filter::setOpaqueBlend(d);
        filter::setFullScreenState(d);
        d.setTextureSlot(kSlotSource, passTexture);
        d.setTechnique(kFilterShader, 0);
        d.setSlotDefault(kSlotChoice, kSlotChoice);
        d.setViewport(l, t, r, b);
        filter::drawFilterQuad(d, vp, size);
        // The linear copy redirected the output; the pass's own colour and depth surfaces must be
        // back before the blur is drawn.
        d.setRenderTarget(scene->getTargetSurface(pass, 0), scene->getDepthSurface(pass), 0);
    }

    const uint32_t n = sampleCount(p);
    d.setTechnique(kShader, p.mBlendStateType == 0 ? 0 : 1);
    d.setSlotDefault(kSlotBlendSwitch, p.mBlendStateType == 0 ? kBlendOpaque : kSlotBlendSwitch);
    d.setSlotDefault(kSlotMaskSwitch, p.MaskTexture ? kSlotMaskSwitch : kMaskOff);
    bool plain = true;
    const JxVector4 colour = passColour(p, c.strength, &plain);
    d.setSlotDefault(kSlotColourSwitch, plain ? kColourPlain : kSlotColourSwitch);

    filter::setFullScreenState(d);
    filter::setBlendStateType(d, p.mBlendStateType);
    filter::setScreenQuadDrawState(d);
    if (p.mBlendStateType != 0) d.setDrawStateBits(kAlphaTestBit, kAlphaTestBit);

    if (float* taps = d.newConstantBlock(kSlotTaps, 4, true)) {
        // Centres of the viewport's outermost texels: a full 1920-wide target gives 0.5/1920 to
        // 1919.5/1920.
        taps[0] = (float(l) + 0.5f) / W;
        taps[1] = (float(t) + 0.5f) / H;
        taps[2] = (float(r) - 0.5f) / W;
        taps[3] = (float(b) - 0.5f) / H;
        filter::zeroNonFinite(taps, 4);
    }
    if (float* k = d.newConstantBlock(kSlotRadial, kRadialFloats)) {
        // The centre is relative to the viewport, while the shader constants are relative to the
        // whole target. With a viewport from 960 to 1920 in a 1920-wide target, a centre of 0.5
        // becomes 0.75.
        k[0] = (float(r - l) * c.x + float(l)) / W;
        k[1] = (float(b - t) * c.y + float(t)) / H;
        k[2] = p.mBlurStart;
        k[3] = c.width;
        k[4] = colour.x;
        k[5] = colour.y;
        k[6] = colour.z;
        k[7] = colour.w;
        k[8] = p.mBrightThreshold;
        k[9] = p.mOcclusionBlurWidthScale;
        k[10] = p.mOcclusionBlurWidthOffset;
        // The sample count, for shaders that walk the samples themselves.
        k[11] = float(n);
        filter::zeroNonFinite(k, kRadialFloats);
    }
    filter::setFilterShader(d, n);
    d.setTextureSlot(kSlotSource, p.mpLinearRTexture ? p.mpLinearRTexture : passTexture);
    d.setSlotDefault(kSlotSampling, kSampling);

    if (p.MaskTexture) {
        d.setTextureSlot(kSlotMask, p.MaskTexture->getTexture());
        float s[4] = {p.lt[0], p.lt[1], p.rb[0], p.rb[1]};
        // Without the mask rectangle, lt and rb are ignored and the mask follows the computed
        // centre, not the mCenter parameter.
        if (!p.mUseMaskRect) centredMaskCoordinates(vp, p.mMaskScale, c.x, c.y, s);
        filter::drawFilterQuadEx(d, vp, vp, size, 0xFFFFFFFFu, s[0], s[1], s[2], s[3]);
    } else {
        d.setTextureSlot(kSlotMask, nullptr);
        d.setViewport(l, t, r, b);
        filter::drawFilterQuad(d, vp, size);
    }
}

// ---- the filter --------------------------------------------------------------------------------

uRadialBlurFilter::uRadialBlurFilter() {
    mPriority = kDefaultPriority;
    mParams.mWPos.w = 0.0f;
    mParams.mFadeDirection.w = 0.0f;
    // Defaults come first because they null the target pointers; run after createTargets, they
    // would drop the new targets.
    mParams.setDefaults();
    mParams.createTargets(this);
}

uRadialBlurFilter::~uRadialBlurFilter() {
    if (mParams.MaskTexture) mParams.MaskTexture->release();
    mParams.MaskTexture = nullptr;
    mParams.releaseTargets();
}

void uRadialBlurFilter::draw(cDraw* context) {
    if (context && context->getScene()) drawRadialBlur(*context, *this, mParams, 1.0f);
}

void uRadialBlurFilter::setLt(const float value[2]) {
    mParams.lt[0] = value[0];
    mParams.lt[1] = value[1];
}

void uRadialBlurFilter::setRb(const float value[2]) {
    mParams.rb[0] = value[0];
    mParams.rb[1] = value[1];
}

// Changes one bit through the packed word, which leaves the other flags and the angle-fade bytes
// as they were.
void uRadialBlurFilter::setUseOcclusionBlurWidth(bool on) {
    const uint32_t w = mParams.getFlagWord();
    mParams.setFlagWord(on ? w | RadialBlurParams::kFlagUseOcclusionBlurWidth
                           : w & ~RadialBlurParams::kFlagUseOcclusionBlurWidth);
}

void uRadialBlurFilter::setUseOcclusionAlpha(bool on) {
    const uint32_t w = mParams.getFlagWord();
    mParams.setFlagWord(on ? w | RadialBlurParams::kFlagUseOcclusionAlpha
                           : w & ~RadialBlurParams::kFlagUseOcclusionAlpha);
}

// The filter holds its own reference to the mask. Adding the new one before releasing the old
// keeps the texture alive when the same one is set again; null clears the mask.
void uRadialBlurFilter::setMaskTexture(rTexture* texture) {
    if (texture) texture->addRef();
    if (mParams.MaskTexture) mParams.MaskTexture->release();
    mParams.MaskTexture = texture;
}

namespace {

// The cast from void* is valid just when the pointer was a uRadialBlurFilter* to begin with, which
// is why registration passes this.
uRadialBlurFilter* radialOf(void* owner) { return static_cast<uRadialBlurFilter*>(owner); }

uint32_t radialModeGet(void* o) { return radialOf(o)->getMode(); }
void radialModeSet(void* o, uint32_t v) { radialOf(o)->setMode(v); }
uint32_t radialSamplesGet(void* o) { return radialOf(o)->getSamples(); }
void radialSamplesSet(void* o, uint32_t v) { radialOf(o)->setSamples(v); }
uint32_t radialBlendGet(void* o) { return radialOf(o)->getBlendStateType(); }
void radialBlendSet(void* o, uint32_t v) { radialOf(o)->setBlendStateType(v); }
const void* radialLtGet(void* o, void*) { return radialOf(o)->getLt(); }
void radialLtSet(void* o, const void* v) { radialOf(o)->setLt(static_cast<const float*>(v)); }
const void* radialRbGet(void* o, void*) { return radialOf(o)->getRb(); }
void radialRbSet(void* o, const void* v) { radialOf(o)->setRb(static_cast<const float*>(v)); }
uint8_t radialOccWidthGet(void* o) { return radialOf(o)->getUseOcclusionBlurWidth(); }
void radialOccWidthSet(void* o, uint8_t v) { radialOf(o)->setUseOcclusionBlurWidth(v != 0); }
uint8_t radialOccAlphaGet(void* o) { return radialOf(o)->getUseOcclusionAlpha(); }
void radialOccAlphaSet(void* o, uint8_t v) { radialOf(o)->setUseOcclusionAlpha(v != 0); }
JxObject* radialMaskGet(void* o) { return radialOf(o)->getMaskTexture(); }
// An object that isn't a texture counts as null, so assigning one clears the current mask.
void radialMaskSet(void* o, JxObject* v) {
    radialOf(o)->setMaskTexture(v && v->getDTI() && v->getDTI()->isKindOf(&rTexture::DTI)
                                    ? static_cast<rTexture*>(v)
                                    : nullptr);
}

}  // namespace

// Plain fields are registered by address, so writes to them go straight into mParams. Values that
// need work on writing, such as the flag bits and the counted mask, go through accessors. The
// angle-fade and edge-fade fields, mMaskScale and mUseMaskRect aren't registered here.
void uRadialBlurFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    RadialBlurParams& p = mParams;
    list->addMarker("Radial Blur", kJxPropGroup, 6);
    list->addAccessor(this, "mBlendStateType", kJxPropU32, &radialBlendGet, &radialBlendSet, 0);
    list->addAccessor(this, "mMode", kJxPropU32, &radialModeGet, &radialModeSet, 0);
    list->addAccessor(this, "mSamples", kJxPropU32, &radialSamplesGet, &radialSamplesSet, 0);
    list->addVariable(this, "mBlurStart", kJxPropF32, &p.mBlurStart, 0);
    list->addVariable(this, "mBlurWidth", kJxPropF32, &p.mBlurWidth, 0);
    list->addVariable(this, "mBrightThreshold", kJxPropF32, &p.mBrightThreshold, 0);
    list->addVariable(this, "mColor", kJxPropVector4, &p.mColor, 0);
    list->addMarker("2D", kJxPropGroup, 6);
    list->addVariable(this, "mCenter", kJxPropVector4, &p.mCenter, 0);
    list->addVariable(this, "mStartW", kJxPropF32, &p.mStartW, 0);
    list->addVariable(this, "mEndW", kJxPropF32, &p.mEndW, 0);
    list->addVariable(this, "mStartH", kJxPropF32, &p.mStartH, 0);
    list->addVariable(this, "mEndH", kJxPropF32, &p.mEndH, 0);
    list->addMarker("3D", kJxPropGroup, 6);
    list->addVariable(this, "mWPos", kJxPropVector3, &p.mWPos, 0);
    list->addVariable(this, "mStartZ", kJxPropF32, &p.mStartZ, 0);
    list->addVariable(this, "mEndZ", kJxPropF32, &p.mEndZ, 0);
    list->addMarker("Mask", kJxPropGroup, 6);
    JxProperty mask;
    mask.initCustomAccessor(this, "MaskTexture", "resource", jxPropertyFn(&radialMaskGet),
                            jxPropertyFn(&radialMaskSet), 0x80, nullptr, nullptr);
    list->addProperty(mask);
    list->addAccessor(this, "lt", kJxPropFloat2, &radialLtGet, &radialLtSet, 0);
    list->addAccessor(this, "rb", kJxPropFloat2, &radialRbGet, &radialRbSet, 0);
    list->addAccessor(this, "mUseOcclusionBlurWidth", kJxPropBool, &radialOccWidthGet,
                      &radialOccWidthSet, 0);
    list->addAccessor(this, "mUseOcclusionAlpha", kJxPropBool, &radialOccAlphaGet,
                      &radialOccAlphaSet, 0);
    list->addVariable(this, "mOcclusionSphereRadius", kJxPropF32, &p.mOcclusionSphereRadius, 0);
    list->addVariable(this, "mOcclusionBlurWidthScale", kJxPropF32, &p.mOcclusionBlurWidthScale,
                      0);
    list->addVariable(this, "mOcclusionBlurWidthOffset", kJxPropF32,
                      &p.mOcclusionBlurWidthOffset, 0);
}
