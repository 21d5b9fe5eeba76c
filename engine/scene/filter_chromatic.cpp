/*
 * Copies the current frame, builds a chain of progressively softer levels from the copy, and draws
 * a final full-viewport pass that reads the chain with spread and softness constants. When tone
 * curves are on, three curves are first baked into a lookup texture that the final pass binds as
 * well. The passes run in sequence because each one reads what an earlier one wrote. An outer
 * state push covers the whole draw, and an inner one covers the passes that bind their own
 * targets.
 */
#include "engine/scene/chromatic_aberration_filter.h"

#include <algorithm>

#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/filter_pass_log.h"

// The draw half of the chromatic-aberration filter; its settings and work textures are in
// chromatic_aberration_filter.cpp.

namespace {

constexpr uint32_t kCaFrameCopyPass = 21;  // the frame-copy texture is the pass-21 copy

}  // namespace

// Point 0 is (0, 0) and the other seven all repeat (1, 1), so the unused slots rest on the end
// point.
JxHermiteCurve uChromaticAberrationFilter::identityCurve() {
    JxHermiteCurve c{};
    for (int k = 0; k < 8; ++k) c.x[k] = c.y[k] = k == 0 ? 0.0f : 1.0f;
    return c;
}

void uChromaticAberrationFilter::finalConstants(const JxRect& v, uint32_t cw, uint32_t ch,
                                                float out[12]) const {
    // A zero size is read as 1, so the divisions below stay finite.
    const float w = float(cw ? cw : 1), h = float(ch ? ch : 1);
    std::fill(out, out + 12, 0.0f);
    out[0] = out[1] = mScaler;
    // The viewport's centre as a fraction of the target, times the scaler: edges 0 and 1280 on a
    // 1280 wide target with scaler 2 give 0.5 x 2 = 1.
    out[2] = float(v.left + v.right) / w * mScaler * 0.5f;
    out[3] = float(v.top + v.bottom) / h * mScaler * 0.5f;
    out[4] = mDistortion;
    out[5] = mDistortion * 0.67f;
    out[6] = mDistortion * 0.33f;
    out[8] = mSoftness * 3.0f;
    out[9] = mSoftness * 2.0f;
    out[10] = mSoftness;
}

void uChromaticAberrationFilter::draw(cDraw* context) {
    drawLogged(context, nullptr);
}

void uChromaticAberrationFilter::drawLogged(cDraw* context, FilterPassLog* log) {
    // Leaves before any state is pushed, so the pushes and pops stay balanced.
    if (!context || !context->getScene() || !context->getScene()->mpDepthTexture) return;
    cDraw& d = *context;
    nDraw::Scene* scene = d.getScene();
    FilterPasses p(d, log);
    d.pushState(false);
    filter::setScreenQuadDrawState(d);
    applyDrawPass(d);
    nDraw::Texture* frameCopy = scene->getPassResult(kCaFrameCopyPass);
    p.copyToTexture(frameCopy);
    d.pushState(true);
    // Read before the chain binds its targets: every level's rectangle is scaled from it, and the
    // final quad covers it again.
    const JxRect v = d.getViewport();
    uint32_t cw = 0, ch = 0;
    if (const nDraw::RenderTargetView* bound = d.getColourTarget(0)) {
        cw = bound->getWidth();
        ch = bound->getHeight();
    }
    if (cw == 0 || ch == 0) scene->getTargetSize(&cw, &ch);
    const JxPoint boundSize{int32_t(cw), int32_t(ch)};
    p.technique(kShader, 0);
    p.slot(kSlotChoice, kSlotChoice);
    p.texture(kSlotSource, frameCopy);
    p.states(filter::kSlotOpaqueBlend);

    // The chain: level 0 the copy, levels 1 and 2 the blurred half and quarter copies.
    if (mpTexture) {
        // The blur into temp n reads the same source as level n, and its output then becomes the
        // source of level n + 1. Level 0 and temp 0 both read the frame copy, level 1 and temp 1
        // read temp 0, and level 2 reads temp 1.
        for (uint32_t n = 0; n < kLevels && n < mpTexture->getLevelCount(); ++n) {
            p.slot(kSlotSampling, kSlotLinear);
            p.target(mpTexture, n);
            // The shift can reach 0 on a small texture (1 >> 2), hence the floor of 1.
            const uint32_t wn = std::max(1u, mpTexture->getWidth() >> n);
            const uint32_t hn = std::max(1u, mpTexture->getHeight() >> n);
            p.quadIn(filter2::scaledRect(v, wn, hn, cw, ch), v, boundSize);
            // The last level feeds nothing further, so it needs no blur.
            if (n < 2) {
                nDraw::Texture* temp = mpTempTexture[n];
                p.slot(kSlotChoice, kEntryBlur);
                p.target(temp);
                p.slot(kSlotLinear, 357);
                const JxRect tv = temp ? filter2::scaledRect(v, temp->getWidth(), temp->getHeight(),
                                                             cw, ch)
                                       : JxRect{};
                p.screenQuad(tv, v, boundSize);
                p.slot(kSlotChoice, kSlotChoice);
                p.texture(kSlotSource, temp);
            }
        }
    }

    if (toneCurvesOn() && mpToneMap) {
        d.setScenePass(kTonePass, false);
        d.setScenePassWord(kTonePass, kTonePriority);
        filter::setScreenQuadDrawState(d);
        p.target(mpToneMap);
        p.viewport(JxRect{0, 0, int32_t(mpToneMap->getWidth()), int32_t(mpToneMap->getHeight())});
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        p.clear(white);
        p.slot(kSlotChoice, kEntryBake);
        p.technique(kShader, 0);
        const JxHermiteCurve* curves[3] = {&mToneCurveR, &mToneCurveG, &mToneCurveB};
        // Clip space is 2 wide, so 1 / width is half a texel: at width 256 a texel spans 2 / 256.
        const float halfTexel = 1.0f / float(std::max(1u, mpToneMap->getWidth()));
        const float line[2][4] = {{-1.0f - halfTexel, 0.5f, 0.0f, 0.0f},
                                  {1.0f - halfTexel, 0.5f, 1.0f, 0.0f}};
        for (uint32_t c = 0; c < 3; ++c) {
            if (float* b = p.constants(kSlotCurve, 32))
                for (uint32_t k = 0; k < 8; ++k) {
                    // Each point takes a four-float register with x and y in front, so eight
                    // points fill the 32 floats.
                    b[4 * k] = curves[c]->x[k];
                    b[4 * k + 1] = curves[c]->y[k];
                }
            p.blendFromSlot(kChannelBlend[c]);
            p.line(line, 0x00FFFFFFu);
        }
    }
    // Undoes the inner push before the final pass, which binds no target of its own.
    d.popState(true);

    float k[12];
    finalConstants(v, cw, ch, k);
    if (float* b = p.constants(kSlotBlock, 12)) std::copy(k, k + 12, b);
    p.technique(kShader, 0);
    if (toneCurvesOn()) {
        p.filterShader(mSampleCount);
        p.slot(kSlotChoice, kEntryFinalTone);
        p.texture(kSlotToneMap, mpToneMap);
    } else {
        p.slot(kSlotChoice, kEntryFinal);
    }
    p.slot(kSlotSampling, 366);
    p.texture(kSlotSource, mpTexture);
    nDraw::Texture* map = mpDistortionTexture ? mpDistortionTexture->getTexture() : nullptr;
    p.texture(kSlotDistortionMap, map);
    p.slot(kSlotDistortionSampler, mpDistortionTexture ? 2139 : 2138);
    p.states(filter::kSlotOpaqueBlend);
    uint32_t sw = 0, sh = 0;
    scene->getTargetSize(&sw, &sh);
    p.quadIn(v, v, JxPoint{int32_t(sw), int32_t(sh)});
    d.popState(false);
}
