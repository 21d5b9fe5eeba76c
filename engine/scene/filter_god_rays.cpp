/*
 * Turns one god-rays block into a sequence of full-target passes on a draw context.
 * uGodRaysFilter::draw forwards its block to drawGodRays, which checks the textures first, then
 * gets the light point and the faded strength from lightAndStrength and writes both into a
 * constant block. The optional occlusion measurement comes next, then the passes of the chosen
 * mode, which leave their result in mpFinal, and last the composite into the target of the
 * filter's pass. Texture, slot and constant bindings carry over from one step to the next, so the
 * order of the calls matters. accumulateSample and smearSample supply the per-sample offsets and
 * weights for modes 1 and 2.
 */
#include "engine/scene/god_rays_params.h"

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

// The draw half of the god-rays filter and of its parameter block; the block's settings and
// targets and the filter's properties are in god_rays_params.cpp.

namespace {

// The single-precision epsilon, 2^-23. Lengths, the clip w and the mask weight are compared with
// it to count as zero.
constexpr float kRayEpsilon = 1.1920929e-7f;
constexpr uint32_t kRaysFloats = 20;

// A null texture, or a zero dimension, gives 1, so the divisions by a size further down never
// divide by zero.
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
    // Without an eye position the distance stays 0, which normally means no fade.
    float dist = 0.0f;
    if (const float* eye = d.getEyePosition()) {
        const float dx = eye[0] - p.x, dy = eye[1] - p.y, dz = eye[2] - p.z;
        dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    if (dist > end) return 0.0f;
    // Linear between the two distances: with start 5000, end 6000 and a distance of 5250, s is
    // multiplied by 750 / 1000 = 0.75.
    if (dist > start) return end <= start ? 0.0f : s * (end - dist) / (end - start);
    return s;
}

}  // namespace

// The occlusion texture is left out on purpose of this test: drawGodRays checks it separately and
// draws without it when it is null.
bool GodRaysParams::hasModeTargets() const {
    switch (getMode()) {
        case 0:
            for (const nDraw::Texture* t : mpBlur)
                if (!t) return false;
            return mpFinal && mpTempTexture;
        case 1:
            return mpBlur[0] && mpTempTexture && mpFinal;
        case 2:
            // Two blur targets are needed because the smear passes alternate between them, reading
            // one while writing the other.
            return mpBlur[0] && mpBlur[1] && mpTempTexture && mpFinal;
        default:
            return mpFinal != nullptr;
    }
}

void uGodRaysFilter::draw(cDraw* context) {
    // While the targets are dirty they may not match the settings, so the filter skips its draw
    // until they have been rebuilt.
    if (!context || mTargetsDirty) return;
    drawGodRays(*context, *this, mParams, 1.0f);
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
    // The distance, angle and edge fades apply to a point light only; a directional light goes
    // straight to the mode factor below.
    if (p.hasFlag(P::kUsePoint)) {
        l[0] = p.mPoint.x;
        l[1] = p.mPoint.y;
        l[2] = p.mPoint.z;
        s = distanceFade(d, p.mPoint, p.mStartZ, p.mEndZ, s);
        if (p.hasFlag(P::kAngleFade)) {
            // The vector from the light to the camera, taken from the matrix's translation row. It
            // stays zero without a camera matrix, and is left unnormalised when too short to
            // divide by its length.
            JxVector3 v = {0.0f, 0.0f, 0.0f, 0.0f};
            if (const JxMatrix44* camera = d.getCameraMatrix())
                v = {camera->m[3][0] - l[0], camera->m[3][1] - l[1], camera->m[3][2] - l[2], 0.0f};
            const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            if (len >= kRayEpsilon) v = {v.x / len, v.y / len, v.z / len, 0.0f};
            s *= filter::computeViewAngleFade(p.mAngleFadeMin, p.mAngleFadeStart, p.mAngleFadeEnd,
                                              p.hasFlag(P::kAngleFadeBothSides),
                                              p.hasFlag(P::kAngleFadeWeaker), v, p.mFadeDirection);
        }
        if (p.hasFlag(P::kEdgeFade))
            s *= filter::computeScreenEdgeFade(d, p.mEdgeFadeMin, p.mEdgeFadeMargin, p.mPoint);
    } else {
        // A directional light becomes a point set back from the eye against its direction: eye at
        // the origin, direction (0, 1, 0) and length 10000 give (0, -10000, 0). The point
        // therefore moves with the eye.
        for (int k = 0; k < 3; ++k) l[k] = e[k] - (&p.mDirection.x)[k] * p.mDirectionLength;
    }
    // Modes 1 and 2 weaken the rays by the cosine of the angle between the view direction and the
    // way to the light, provided the view direction has unit length: 60 degrees off halves the
    // strength.
    if (p.getMode() == 1 || p.getMode() == 2) {
        const float dx = l[0] - e[0], dy = l[1] - e[1], dz = l[2] - e[2];
        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Written as a negated comparison so that a NaN length also ends in strength 0.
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

// k counts across all iterations, so decay continues from one pass to the next. With 3 iterations
// k runs from 0 to 47 and the divisor is 48; at decay 1 the weights then add up to 1. The clamp
// keeps the divisor above zero for an iteration count of 0.
void accumulateSample(const uGodRaysFilter::Param& p, uint32_t k, float* offset, float* weight) {
    const uint32_t n = std::max(1u, p.getIterativeNum());
    *offset = p.mScale * float(k);
    *weight = std::pow(p.mDecay, float(k)) / (16.0f * float(n));
}

// The step halves with each higher pass number: at scale 2, pass 2 steps by 0.5 and pass 0 by 2.
// The 0.125 makes the eight weights add up to 1 at decay 1.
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
    // The early returns all come before pushState, so none of them can leave the context's state
    // stack unbalanced.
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
    // At or behind the eye plane w is replaced by 1, which avoids dividing by zero or by a
    // negative w.
    const float w = clip[3] < kRayEpsilon ? 1.0f : clip[3];
    // From clip space to texture coordinates with y flipped: x / w = 0.5 gives u = 0.75, y / w =
    // 0.5 gives v = 0.25.
    const float u = (clip[0] / w + 1.0f) * 0.5f, v = 0.5f - clip[1] / w * 0.5f, z = clip[2] / w;
    const uint32_t mode = p.getMode();
    if (float* b = q.constants(kSlotRays, kRaysFloats)) {
        // The strength scales both the colour and the shadow factor, so a faded light loses its
        // rays and its shade together. Colour w acts as a brightness: w 1.5, s 0.5 and x 0.9 give
        // 0.675. The eleventh value is the sample total, 48 for mode 1 with 3 iterations.
        const float r[kRaysFloats] = {u, v, z, p.mMaskWeight, l[0], l[1], l[2], p.mMaskRadius,
                                      p.mDecay, p.mThreshold,
                                      mode == 2 ? 8.0f : 16.0f * float(p.getIterativeNum()), p.mGamma,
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
        (p.hasFlag(P::kUseOcclusionAlpha) || p.hasFlag(P::kUseOcclusionBlurWidth)) && p.mpOcclusionFactor;
    if (occlusion) {
        d.setScenePass(kRayPass, false);
        d.setScenePassWord(kRayPass, kRayPriority);
        // The light and sphere radius, then the viewport mapping (block 346 is the context's own
        // screen block, rewritten by every viewport change, so the mapping follows the light).
        const JxPoint ds = sizeOf(scene->mpDepthTexture);
        const float wt = float(ds.x), ht = float(ds.y);
        const float x0 = float(view.left), y0 = float(view.top), x1 = float(view.right),
                    y1 = float(view.bottom);
        // The values fit uv = (ndc + offset) * scale. For a viewport from 20 to 60 on a depth
        // texture 80 wide, a is 0.25 and bb is 1, so ndc -1 maps to 0.25 and ndc 1 to 0.75, the
        // viewport's edges. The vertical pair has its signs turned because v grows downward.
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
        // Bound as an input only after the quad above has filled it, for the later passes to read.
        q.texture(kSlotOcclusionFactor, p.mpOcclusionFactor);
        q.slot(1971, 1972);
    } else {
        q.slot(1971, 1971);
    }
    q.slot(2112, p.hasFlag(P::kUseOcclusionAlpha) ? 2113 : 2112);
    q.slot(2114, p.hasFlag(P::kUseOcclusionBlurWidth) ? 2115 : 2114);
    // The mask entry: 2118 for no cut-off, 2119 for a directional light, and for a point light
    // 2121 with a mask weight or 2120 when the weight is practically zero.
    uint32_t mask = 2118;
    if (p.hasFlag(P::kCutoff)) {
        mask = 2119;
        if (p.hasFlag(P::kUsePoint)) mask = p.mMaskWeight > kRayEpsilon ? 2121 : 2120;
    }
    q.slot(2118, mask);
    q.slot(2116, p.hasFlag(P::kUseGray) ? 2117 : 2116);

    // The source.
    nDraw::Texture* source = scene->mpHDRTarget;
    if (p.hasFlag(P::kUseLDR)) {
        // The copy is looked up by the context's current scene pass, so the filter's pass has to
        // be applied before the lookup.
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

    // Draws one quad over the whole target. It sets the target, source, entry, blend and quad each
    // time; the depth texture and the mask, grey and occlusion choices made above stay in force
    // across calls.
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
            // Once the layout is in mpTempTexture the copy in mpFinal is no longer needed, so the
            // last pass of this mode can overwrite it.
            pass(p.mpTempTexture, p.mpFinal, kEntryLayout, kBlendNormal, wholeOf(p.mpFinal),
                 sizeOf(p.mpFinal));
            nDraw::Texture* previous = p.mpTempTexture;
            for (uint32_t k = 0; k < P::kBlurCount; ++k) {
                pass(p.mpBlur[k], previous, kEntryReduce, kBlendNormal, wholeOf(previous),
                     sizeOf(previous));
                previous = p.mpBlur[k];
            }
            // Adds each smaller level onto the next larger one, ending in mpBlur[0]. Testing
            // before the decrement lets the unsigned counter stop after 0 without wrapping.
            for (uint32_t k = P::kBlurCount - 1; k-- > 0;)
                pass(p.mpBlur[k], p.mpBlur[k + 1], kEntryCopy, kBlendAdd, wholeOf(p.mpBlur[k + 1]),
                     sizeOf(p.mpBlur[k + 1]));
            pass(p.mpFinal, p.mpBlur[0], kEntryLayoutInverse, kBlendNormal, wholeOf(p.mpBlur[0]),
                 sizeOf(p.mpBlur[0]));
            break;
        }
        case 1: {
            pass(p.mpTempTexture, source, kEntryBright, kBlendNormal, view, sourceSize);
            const uint32_t n = p.getIterativeNum();
            for (uint32_t it = 0; it < n; ++it) {
                if (float* b = q.constants(kSlotSamples, 32))
                    for (uint32_t k = 0; k < 16; ++k)
                        godrays::accumulateSample(p, it * 16 + k, &b[2 * k], &b[2 * k + 1]);
                // The first iteration overwrites what the target held from an earlier draw; later
                // ones add their 16 samples to it.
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
            // Counts down so that the finest steps come first and the last pass is number 0. The
            // parity of c picks the target, so a pass never reads the texture it writes, and pass
            // 0 lands in mpBlur[0], which the copy below reads. With 3 iterations the targets are
            // 0, 1, 0.
            for (uint32_t c = p.getIterativeNum(); c-- > 0;) {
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
    // The source slot still holds the input of the last ray pass and has to be pointed at the
    // result.
    q.texture(kSlotSource, p.mpFinal);
    q.texture(kSlotDepth, scene->mpDepthTexture);
    q.blendFromSlot(p.hasFlag(P::kUseShadow) ? kBlendShadow : kBlendAdd);
    // A gamma within about one epsilon of 1 takes the entry without the gamma step.
    const bool plain = p.mGamma >= 0.99999988f && p.mGamma <= 1.0000001f;
    q.slot(kSlotChoice, plain ? kEntryComposite : kEntryCompositeGamma);
    q.quadIn(view, wholeOf(p.mpFinal), sizeOf(p.mpFinal));
    d.popState(false);
}
