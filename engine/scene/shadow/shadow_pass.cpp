// The passes every shadow kind runs: caster pass, receiver pass, VSM blur, mip chain and the
// culling frustum cut at the shadow's distance.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/framework/unit_system.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/state_object.h"
#include "engine/render/texture.h"
#include "engine/scene/filter.h"
#include "engine/scene/shadow/shadow.h"
#include "engine/scene/shadow/shadow_filter.h"

namespace {

// These bits sit just above the five-bit scene pass; setPassBits shifts them down by five, so 0x20
// arrives as 1 and 0x40 as 2.
constexpr uint32_t kPassWordCaster = 0x20;
constexpr uint32_t kPassWordReceiver = 0x40;
constexpr uint32_t kBlurShader = 0x94385a85;
constexpr uint32_t kBlurBlock = 506;
constexpr uint32_t kMipShader = 0xa583ba66;
constexpr uint32_t kMipLayout = 0xabee5001;
constexpr uint32_t kDeferredShader = 0x66f2aa75;
constexpr uint32_t kDeferredLayout = 0xa0978041;
// The scene's main colour pass after the opaque one (11).
constexpr uint32_t kReceiverMainPass = 12;

// The pass word keeps the scene pass in its low five bits and takes `bits` above them.
void setPassBits(cDraw& d, uint32_t pass, uint32_t bits) {
    d.setScenePass(pass, false);
    // The pass is read back from the context after setScenePass, so the word is written for the
    // pass that was just set. The shift drops the five low bits of `bits`, which belong to the
    // pass number.
    d.setScenePassWord(d.getScenePass(), bits >> 5);
}

// The shader system's technique id of a shader word (its entry's own id).
uint32_t techniqueOf(cDraw& d, uint32_t shader) {
    // Only the low twelve bits of the word pick the entry: 0x94385a85 looks up 0xa85. Without a
    // shader source the whole word is used as the id.
    cDraw::ShaderSource* s = d.getShaderSource();
    return s ? s->getObjectId(shader & 0xfff) : shader;
}

struct Corner {
    float x, y, z;
};

// A plane through a, b, c (unit normal, distance), facing the centre.
void planeThrough(const Corner& a, const Corner& b, const Corner& c, const Corner& centre, float* out) {
    const JxVector3 u = {b.x - a.x, b.y - a.y, b.z - a.z, 0.0f};
    const JxVector3 v = {c.x - a.x, c.y - a.y, c.z - a.z, 0.0f};
    // The direction of the cross product depends on the order of a, b and c, which is why the sign
    // is settled further down and not here.
    JxVector3 n = vecCross(u, v);
    const float len = vecLength(n);
    // Three corners that nearly share a line give a normal too short to divide by, so it is left
    // unscaled. In that case the result is not a unit plane.
    if (len >= 1.1920929e-7f) n = vecScale(n, 1.0f / len);
    float d = -(n.x * a.x + n.y * a.y + n.z * a.z);
    // A negative value means the centre is behind the plane. Flipping the normal and the distance
    // together keeps the same plane but turns it inward, so callers may pass the three points in
    // either winding.
    if (n.x * centre.x + n.y * centre.y + n.z * centre.z + d < 0.0f) {
        n = vecScale(n, -1.0f);
        d = -d;
    }
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
    out[3] = d;
}

// The screen rectangle (pixels, right and bottom exclusive) that holds a world sphere in the
// context's camera, within its current scissor; false when part of the sphere's box lies
// behind the eye (or nothing is known), where no rectangle bounds it.
bool screenRectOfSphere(const cDraw& d, const SceneSphere& s, JxRect* out) {
    const JxMatrix44* vp = d.getViewProjMatrix();
    // The negated comparison also rejects a NaN radius, which `radius <= 0` would let through.
    if (!vp || !(s.radius > 0.0f) || !std::isfinite(s.radius)) return false;
    const JxRect view = d.getViewport();
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    // The three bits of k choose the sign on x, y and z, which visits the eight corners of the
    // sphere's box; k = 5 is +x, -y, +z.
    for (uint32_t k = 0; k < 8; ++k) {
        const float p[3] = {s.x + ((k & 1) ? s.radius : -s.radius), s.y + ((k & 2) ? s.radius : -s.radius),
                            s.z + ((k & 4) ? s.radius : -s.radius)};
        float q[4];
        // Points are row vectors here: the translation comes from row 3 and the result's w from
        // column 3.
        for (uint32_t c = 0; c < 4; ++c) q[c] = p[0] * vp->m[0][c] + p[1] * vp->m[1][c] + p[2] * vp->m[2][c] + vp->m[3][c];
        // A corner at or behind the eye would divide by zero or mirror to the other side of the
        // screen, so one such corner gives up the whole rectangle.
        if (!(q[3] > 1e-3f) || !std::isfinite(q[0]) || !std::isfinite(q[1])) return false;
        // Maps -1..1 to pixels: with a viewport from 0 to 1280, x/w = 0.5 gives 0.75 * 1280 = 960.
        // The y line subtracts instead, because clip y points up and pixel rows count down: y/w =
        // 0.5 in 720 rows gives 180.
        const float sx = float(view.left) + (q[0] / q[3] * 0.5f + 0.5f) * float(view.right - view.left);
        const float sy = float(view.top) + (0.5f - q[1] / q[3] * 0.5f) * float(view.bottom - view.top);
        x0 = std::min(x0, sx);
        x1 = std::max(x1, sx);
        y0 = std::min(y0, sy);
        y1 = std::max(y1, sy);
    }
    const uint32_t* core = d.getState().core;
    const int32_t sc[4] = {int32_t(core[cDraw::kScissor]), int32_t(core[cDraw::kScissor + 1]),
                           int32_t(core[cDraw::kScissor + 2]), int32_t(core[cDraw::kScissor + 3])};
    // Compares as floats before converting, since turning a float outside the int32_t range into
    // an integer is undefined behaviour.
    auto clampTo = [](float v, int32_t lo, int32_t hi) {
        return v < float(lo) ? lo : v > float(hi) ? hi : int32_t(v);
    };
    out->left = clampTo(std::floor(x0), std::max(view.left, sc[0]), std::min(view.right, sc[2]));
    // One pixel more than the rounded-up edge, because right is exclusive: x1 = 100.2 gives 102. A
    // sphere wholly to one side of the limits has both edges clamped to the same bound, which
    // leaves an empty rectangle.
    out->right = clampTo(std::ceil(x1) + 1.0f, std::max(view.left, sc[0]), std::min(view.right, sc[2]));
    out->top = clampTo(std::floor(y0), std::max(view.top, sc[1]), std::min(view.bottom, sc[3]));
    out->bottom = clampTo(std::ceil(y1) + 1.0f, std::max(view.top, sc[1]), std::min(view.bottom, sc[3]));
    return true;
}

}  // namespace

// Cuts the culling volume at `distance` and not at the projection's own far plane. The view looks
// down -z, so the point projected is (0, 0, -distance, 1). With an orthographic depth range of 0
// to 100, a distance of 50 gives z = 0.5, w = 1 and zFar = 0.5.
void setShadowCullFrustum(cDraw* context, const JxMatrix44& view, const JxMatrix44& projection, float distance) {
    if (!context) return;
    // The clip-space depth of the point `distance` in front of the light.
    const float z = -distance * projection.m[2][2] + projection.m[3][2];
    const float w = -distance * projection.m[2][3] + projection.m[3][3];
    // A zero w has no depth to divide out, so the cut falls back to the far end of clip space, 1.
    const float zFar = w != 0.0f ? z / w : 1.0f;
    writeShadowFrustumPlanes(context, inverse(multiply(view, projection)), zFar);
}

// Takes the clip-space box back to world space through `inv`, the inverse of view times
// projection, and builds six inward-facing planes from its corners. zFar is a clip depth, with
// near at 0.
void writeShadowFrustumPlanes(cDraw* context, const JxMatrix44& inv, float zFar) {
    if (!context) return;
    const float xs[8] = {1, 1, -1, -1, 1, 1, -1, -1}, ys[8] = {1, 1, 1, 1, -1, -1, -1, -1};
    Corner c[8];
    Corner centre{0, 0, 0};
    for (uint32_t i = 0; i < 8; ++i) {
        // Odd corners lie on the near plane and even ones at zFar; the corner numbers in kTriples
        // rely on this.
        const float p[4] = {xs[i], ys[i], (i & 1) ? 0.0f : zFar, 1.0f};
        float q[4];
        for (uint32_t k = 0; k < 4; ++k)
            q[k] = p[0] * inv.m[0][k] + p[1] * inv.m[1][k] + p[2] * inv.m[2][k] + p[3] * inv.m[3][k];
        // The divide by w undoes the perspective; an orthographic inverse gives w = 1 and passes
        // through unchanged.
        const float iw = q[3] != 0.0f ? 1.0f / q[3] : 1.0f;
        c[i] = {q[0] * iw, q[1] * iw, q[2] * iw};
        // The average of the eight corners lies inside the volume, so planeThrough can use it to
        // tell inside from outside.
        centre.x += c[i].x / 8;
        centre.y += c[i].y / 8;
        centre.z += c[i].z / 8;
    }
    // Corners: 0 (1, 1, far), 1 (1, 1, near), 2 (-1, 1, far), 3 (-1, 1, near), 4 (1, -1, far),
    // 5 (1, -1, near), 6 (-1, -1, far), 7 (-1, -1, near). Planes: near, far, left, right,
    // bottom, top.
    static constexpr uint8_t kTriples[6][3] = {{1, 3, 5}, {0, 2, 4}, {2, 3, 6}, {0, 1, 4}, {4, 5, 6}, {0, 1, 2}};
    // Six planes of four floats, plane p starting at float 4 * p, so the far plane fills floats 4
    // to 7. If no block can be had, nothing is written.
    if (float* planes = context->newConstantBlock(cDraw::kSlotFrustum, 24))
        for (uint32_t p = 0; p < 6; ++p)
            planeThrough(c[kTriples[p][0]], c[kTriples[p][1]], c[kTriples[p][2]], centre, planes + 4 * p);
}

// Draws with whatever technique, vertex layout and blend state are already set, so the caller must
// bind those first, as drawReceivers does.
void drawShadowScreenQuad(cDraw* context) {
    if (!context) return;
    filter::setScreenQuadDrawState(*context);
    context->setPrimitiveType(filter::kPrimitiveTriangleStrip);
    context->beginDraw();
    // Four vertices of three floats, positions only, in strip order: top left, bottom left, top
    // right, bottom right. beginDraw is still matched by endDraw when the allocation fails.
    if (auto* v = static_cast<float*>(context->allocVertices(4, 12))) {
        const float q[12] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
        std::memcpy(v, q, sizeof q);
    }
    context->endDraw();
}

void buildShadowMipChain(cDraw* context, nDraw::Texture* texture, nDraw::Texture* override, uint32_t selector) {
    if (!context || !texture) return;
    cDraw& d = *context;
    d.setTechnique(techniqueOf(d, kMipShader), 0);
    d.setVertexLayoutId(0, techniqueOf(d, kMipLayout));
    filter::setScreenQuadDrawState(d);
    d.setPrimitiveType(filter::kPrimitiveTriangleStrip);
    const uint32_t levels = texture->getLevelCount();
    // Level 0 is the source and is never drawn. The levels must go in rising order, since each one
    // is made from the level before it. A texture with a single level skips the loop.
    for (uint32_t i = 1; i < levels; ++i) {
        // Halves per level but stops at one: a 1024 x 2 map has a level 3 of 128 x 1.
        const int32_t w = int32_t(std::max(1u, texture->getWidth() >> i));
        const int32_t h = int32_t(std::max(1u, texture->getHeight() >> i));
        nDraw::RenderTargetView* view = override ? override->getRenderTargetView(0) : texture->getRenderTargetView(i);
        d.setRenderTarget(view, nullptr, 0);
        d.setViewport(0, 0, w, h);
        // Tells the shader which level to read, the one just above the target.
        if (float* b = d.newConstantBlock(352, 4)) b[0] = float(i - 1);
        setShaderParameter(context, 996, selector);
        d.setTextureSlot(790, texture);
        d.beginDraw();
        if (auto* v = static_cast<float*>(d.allocVertices(4, 16))) {
            // Half a target pixel up and left (pixel centres lie on whole coordinates), so that
            // each texel reads the middle of its 2 x 2 block above, not the block half a texel off.
            const float dx = 1.0f / float(w), dy = 1.0f / float(h);
            // Clip space is 2 wide, so one pixel is 2 / w and half a pixel is 1 / w. For w = 4 the
            // quad runs from -1.25 to 0.75 in x; y moves the other way because up is positive.
            const float l = -1 - dx, r = 1 - dx, t = 1 + dy, b = -1 + dy;
            const float q[16] = {l, t, 0, 0, l, b, 0, 1, r, t, 1, 0, r, b, 1, 1};
            std::memcpy(v, q, sizeof q);
        }
        d.endDraw();
    }
}

// Leaves a tag on the context's stack; drawShadowMap pops it after the blur and mips. Any group
// other than 0 uses the second caster bit.
void uShadow::pushCasterTag(cDraw* context, const ShadowPassDesc&) {
    context->pushTag(mShadowGroup ? kCasterBit1 : kCasterBit0, "ShadowCast");
}

namespace {
std::atomic<bool> gClearWholeMapOnce{true};
}  // namespace

// Returns the previous setting, so a caller can put it back afterwards.
bool uShadow::setClearWholeMapOnce(bool on) { return gClearWholeMapOnce.exchange(on); }
// Relaxed order is enough to read the flag itself, but it does not make other data written before
// the flag visible.
bool uShadow::clearsWholeMapOnce() { return gClearWholeMapOnce.load(std::memory_order_relaxed); }

// Expects a non-null context, which drawShadowMap has checked. Either texture may be null, which
// leaves that target unbound. The targets and scissor are set ahead of the clear because the clear
// works on what is bound.
void uShadow::beginCasterPass(cDraw* context, nDraw::Texture* map, nDraw::Texture* depth, const JxMatrix44& view,
                              const JxMatrix44& projection, const JxRect& viewport, bool clear) {
    cDraw& d = *context;
    setPassBits(d, 1, kPassWordCaster);
    d.setCamera(view, projection, viewport, 100.0f);
    d.setScissor(viewport.left, viewport.top, viewport.right, viewport.bottom);
    d.setRenderTarget(map ? map->getRenderTargetView(0) : nullptr, depth ? depth->getDepthStencilView(0) : nullptr, 0);
    if (clear) {
        // White and depth 1 are the farthest value, so untouched texels count as having no caster.
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        d.clear(0x3f, white, 1.0f, 0);
    }
}

void uShadow::drawShadowMap(cDraw* context, const ShadowPassDesc& desc) {
    if (!context) return;
    cDraw& d = *context;
    setPassBits(d, 0, kPassWordCaster);
    pushCasterTag(context, desc);
    if (float* b = d.newConstantBlock(kSlotCasterBias, 4)) {
        b[0] = mShadowDepthBias;
        b[1] = mShadowSlopeScaledDepthBias;
        b[2] = mAlphaThreshold;
    }
    // A zero or negative depth bias takes the plain variant.
    setShaderParameter(context, kSlotCasterVariant, mShadowDepthBias > 0.0f ? kCasterVariantBias : kCasterVariantPlain);
    setCasterConstants(context);
    const JxRect& wide = desc.clearRect;
    // An empty or inverted rectangle means no wide clear was asked for.
    const bool clearWide = wide.right > wide.left && wide.bottom > wide.top;
    // The pass's own clear is held back when a wide one follows, because the wide clear would wipe
    // it out.
    beginCasterPass(context, desc.map, desc.depth, desc.view, desc.projection, desc.viewport, desc.clear && !clearWide);
    if (clearWide) {
        const JxRect& v = desc.viewport;
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f}, zero[4] = {};
        d.setViewport(wide.left, wide.top, wide.right, wide.bottom);
        d.setScissor(wide.left, wide.top, wide.right, wide.bottom);
        d.clear(0x3f, desc.clearRectZero ? zero : white, desc.clearRectZero ? 0.0f : 1.0f, 0);
        // The pass's viewport and scissor must come back before the casters draw, or they would
        // spread over the wide rectangle. With clearRectZero and clear both set, the surroundings
        // end at 0 and the viewport alone is cleared again to 1.
        d.setViewport(v.left, v.top, v.right, v.bottom);
        d.setScissor(v.left, v.top, v.right, v.bottom);
        if (desc.clear) d.clear(0x3f, white, 1.0f, 0);
    }
    if (float* b = d.newConstantBlock(kSlotCasterStates, 4)) {
        for (uint32_t i = 0; i < 3; ++i) {
            // Empty entries are skipped here, yet their index is still written to the block, so
            // the three positions stay fixed.
            if (mpCasterStates[i]) mpCasterStates[i]->markUsed();
            b[i] = float(i);
        }
    }
    cropCasterRegion(context, desc.corners);
    if (sUnit* units = sUnit::getInstance()) units->drawUnits(context);
    // The blur has to come before the mips, so that the lower levels are built from blurred
    // moments. mpTempMap is free for buildMips by then, since the blur has already copied its
    // result back to the map.
    if (mKind != kKindPoint && mShadowMapType == 1 && desc.passMode != 1) {
        blurShadowMap(context, desc.map, desc.viewport);
        buildMips(context, desc.map, mpTempMap);
    }
    d.popTag();
}

void uShadow::drawReceivers(cDraw* context) {
    if (!context || mMappedToLight) return;
    nDraw::Scene* scene = context->getScene();
    if (!scene) return;
    // The receivers add their shadowed light over the scene's opaque pass, in its main target
    // (the lit programs read no light mask, so the term goes where it is seen).
    const uint32_t receiverPass = kReceiverMainPass;
    cDraw& d = *context;
    const uint32_t receiverBit = mShadowGroup ? kReceiverBit1 : kReceiverBit0;
    bool deferred = false;
    // The second flag test passes on either of two bits, 0x4000 or 0x2, in addition to the
    // required 0x4: flags 0x6 qualify, 0x4 alone does not.
    if (mDeferredShadow && (scene->mFlags & 0x4) && (scene->mFlags & 0x4002) && (mKind == kKindLightSpace || mKind == kKindStable)) {
        setPassBits(d, 6, kPassWordReceiver);
        d.pushState(true);
        d.setPassKind(receiverBit);
        bindShadow(context, 0, 1);
        filter::setFullScreenState(d);
        // Gives slot 610 or 611 by group, and 614 or 615 when the shadow count is not zero. A
        // missing count block is treated as a count of zero.
        d.setBlendStateFromSlot(610 + std::min(mShadowGroup, 1u) + (d.getConstantBlock(kSlotShadowCount) &&
                                                                     d.getConstantBlock(kSlotShadowCount)[0] != 0.0f
                                                                 ? 4u
                                                                 : 0u));
        d.setBlendFactor(0xFFFFFFFFu);
        d.setVertexLayoutId(0, techniqueOf(d, kDeferredLayout));
        d.setTechnique(techniqueOf(d, kDeferredShader), 6);
        d.setTextureSlot(792, scene->mpDepthTexture);
        d.setSlotDefault(1653, 1653);
        d.setSlotDefault(1691, 2277);
        drawShadowScreenQuad(context);
        d.popState(true);
        deferred = true;
    }
    setPassBits(d, receiverPass, kPassWordReceiver);
    d.pushState(true);
    d.setPassKind(receiverBit);
    // Set only when the full-screen pass above has run, so the unit draws can tell that it did.
    if (deferred)
        if (float* b = d.newConstantBlock(kSlotDeferredTerm, 4)) b[0] = 1.0f;
    bindShadow(context, 1, 1);
    // Nothing beyond the shadow's influence sphere takes its light: the pass keeps to the sphere's
    // rectangle on the screen.
    SceneSphere influence{};
    getInfluenceSphere(&influence);
    JxRect rect{};
    // The rectangle is already cut to the current scissor, so this can only narrow it. The
    // popState below ends its effect along with the rest of the pass state.
    if (screenRectOfSphere(d, influence, &rect)) d.setScissor(rect.left, rect.top, rect.right, rect.bottom);
    if (sUnit* units = sUnit::getInstance()) units->drawUnits(context);
    d.popState(true);
}

void uShadow::setupBlurPass(cDraw* context, uint32_t size, const JxVector2& a, const JxVector2& b) {
    cDraw& d = *context;
    // One texel in texture coordinates; a size of 0 collapses the offsets to zero instead of
    // dividing by it.
    const float c = size ? 1.0f / float(size) : 0.0f;
    uint32_t n = 0;
    float offsets[kMaxBlurTaps] = {};
    uint32_t stage = 357;
    // Types 0 to 3 take 5, 7, 9 or 11 taps at whole texels around the centre; type 0 gives -2, -1,
    // 0, 1, 2.
    if (mVSMBlurType <= 3) {
        n = 5 + 2 * mVSMBlurType;
        for (uint32_t i = 0; i < n; ++i) offsets[i] = (float(i) - float(n / 2)) * c;
        stage = 356;
    } else if (mVSMBlurType <= 6) {
        // Types 4 to 6 take 3, 5 or 7 taps, with the outer ones pushed half a texel outward so
        // that they fall between two texels: type 5 gives -2.5, -1.5, 0, 1.5, 2.5. Higher types
        // keep n at 0.
        n = 3 + 2 * (mVSMBlurType - 4);
        for (uint32_t i = 0; i < n; ++i) {
            const int32_t k = int32_t(i) - int32_t(n / 2);
            offsets[i] = k == 0 ? 0.0f : (float(k) + (k > 0 ? 0.5f : -0.5f)) * c;
        }
    }
    // Limits the taps to those that have a weight in mBlurWeights.
    n = std::min(n, mBlurTaps);
    d.setObjectSlot(674, d.getObjectSlot(stage).object, d.getObjectSlot(stage).value);
    // The block has 23 rows of four floats: row 0 holds a and b, rows 1 to 11 the offsets and rows
    // 12 to 22 the weights, enough for 11 taps. Tap 2 has its offset at float 12 and its weight at
    // float 56. Rows of unused taps are not written.
    if (float* block = d.newConstantBlock(kBlurBlock, 4 * 23)) {
        block[0] = a.x;
        block[1] = a.y;
        block[2] = b.x;
        block[3] = b.y;
        for (uint32_t i = 0; i < n; ++i) {
            block[4 * (1 + i)] = offsets[i];
            block[4 * (12 + i)] = mBlurWeights[i];
        }
    }
    filter::setFilterShader(d, n);
}

// Works in place on `rect` of the map, with mpTempMap holding the half-done result, so without
// that texture the map is left as it is.
void uShadow::blurShadowMap(cDraw* context, nDraw::Texture* map, const JxRect& rect) {
    if (!context || !map || !mpTempMap) return;
    // Blur modes without taps would write zeros over the moments: the map stays unblurred.
    float weight = 0.0f;
    for (uint32_t i = 0; i < mBlurTaps; ++i) weight += mBlurWeights[i];
    if (!(weight > 0.0f)) return;
    cDraw& d = *context;
    setupBlurPass(context, mMapSize, JxVector2{0.0f, 0.0f}, JxVector2{1.0f, 1.0f});
    setPassBits(d, 21, kPassWordCaster);
    d.setTechnique(techniqueOf(d, kBlurShader), 0);
    const int32_t s = int32_t(mMapSize);
    const JxRect whole = {0, 0, s, s};
    // First axis into the temporary texture, second back into the map region.
    d.setSlotDefault(1997, 2000);
    d.setTextureSlot(790, map);
    d.setRenderTarget(mpTempMap->getRenderTargetView(0), nullptr, 0);
    filter::setFullScreenState(d);
    d.setBlendStateFromSlot(370);
    d.setBlendFactor(0xFFFFFFFFu);
    // The region is drawn over the whole temporary square. The size passed is that of the texture
    // being read, and here it is the full map, as `rect` may be just a part of it.
    filter::drawFilterQuadEx(d, whole, rect, JxPoint{int32_t(map->getWidth()), int32_t(map->getHeight())},
                             0xFFFFFFFFu, 0, 0, 1, 1);
    d.setSlotDefault(1997, 2001);
    // The temporary texture replaces the map in the slot before the map becomes the target, so the
    // map is not read and written in the same draw.
    d.setTextureSlot(790, mpTempMap);
    d.setRenderTarget(map->getRenderTargetView(0), nullptr, 0);
    // Rectangles and size swap roles: the whole square is read at size s and lands back in `rect`,
    // leaving the rest of the map alone.
    filter::drawFilterQuadEx(d, rect, whole, JxPoint{s, s}, 0xFFFFFFFFu, 0, 0, 1, 1);
}
