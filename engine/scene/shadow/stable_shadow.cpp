/*
 * Draws the shadow map of a directional light as one to three splits of the viewer's frustum,
 * stacked top to bottom in one texture. computeSplitCamera fits an orthographic camera round each
 * split and snaps it to whole texels so that shadow edges hold still as the viewer moves. drawMaps
 * uses it to render and fillReceiverConstants calls it again to build the lookup matrices, so both
 * need the same context camera and settings. The corner sets it fills let cropCasterRegion narrow
 * culling and scissor for a split. Changing the cascade settings rebuilds the textures, whose
 * height depends on the split count.
 */
#include "engine/scene/shadow/stable_shadow.h"

#include <algorithm>
#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/texture.h"
#include "engine/scene/shadow/light_space_shadow.h"

JX_DEFINE_CLASS(uStableShadow, uShadow, 0);

namespace {

constexpr float kTinyStable = 1.1920929e-7f;
constexpr float kFloatMaxStable = 3.4028235e38f;

uStableShadow* stableOf(void* o) { return static_cast<uStableShadow*>(static_cast<cUnit*>(o)); }

// A vector too short to divide by comes back unscaled, which avoids infinities.
JxVector3 unitStable(const JxVector3& v) {
    const float len = vecLength(v);
    return len >= kTinyStable ? vecScale(v, 1.0f / len) : JxVector3{v.x, v.y, v.z, 0.0f};
}

// Points are row vectors multiplied from the left, so translation sits in row 3 and a product such
// as multiply(invV, view) applies its left matrix first.
JxVector4 times(const JxVector4& v, const JxMatrix44& m) {
    JxVector4 r{};
    r.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0];
    r.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1];
    r.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2];
    r.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3];
    return r;
}

// p x m divided by w (a zero w gives the zero point).
JxVector3 project(const JxVector3& p, const JxMatrix44& m) {
    const JxVector4 q = times({p.x, p.y, p.z, 1.0f}, m);
    const float k = q.w != 0.0f ? 1.0f / q.w : 0.0f;
    return {q.x * k, q.y * k, q.z * k, 0.0f};
}

JxVector3 lerp3(const JxVector3& a, const JxVector3& b, float t) { return vecAdd(a, vecScale(vecSub(b, a), t)); }

}  // namespace

uStableShadow::uStableShadow() { mKind = kKindStable; }

void uStableShadow::registerProperties(JxPropertyList* list) {
    uShadow::registerProperties(list);
    list->addMarker("StableShadow", kJxPropGroup, 0x0006);
    list->addVariable(this, "mLightDir", kJxPropVector3, &mLightDir, 0);
    list->addVariable(this, "mTargetLightEnable", kJxPropBool, &mTargetLightEnable, 0);
    list->addVariable(this, "mpTargetLight", kJxPropClassRef, &mpTargetLight, 0x0010);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("StableCascadeShadow", kJxPropGroup, 0x0006);
    // The cascade switches go through setters because the textures must be rebuilt with them; the
    // settings below only change the cameras and can be written directly.
    list->addAccessor(
        this, "mCascadeEnable", kJxPropBool, +[](void* o) { return uint8_t(stableOf(o)->getCascadeEnable()); },
        +[](void* o, uint8_t v) { stableOf(o)->setCascadeEnable(v != 0); }, 0x80);
    list->addAccessor(
        this, "mCascadeMode", kJxPropU32, +[](void* o) { return stableOf(o)->getCascadeMode(); },
        +[](void* o, uint32_t v) { stableOf(o)->setCascadeMode(v); }, 0x80);
    list->addVariable(this, "mSmoothCascade", kJxPropBool, &mSmoothCascade, 0);
    list->addVariable(this, "mShadowDistribution", kJxPropF32, &mShadowDistribution, 0);
    list->addMarker("CascadeSplitCustomize", kJxPropGroup, 0x0006);
    list->addVariable(this, "mCascadeSplitCustomizeEnable", kJxPropBool, &mCascadeSplitCustomizeEnable, 0);
    list->addVariable(this, "mThreshold0", kJxPropF32, &mThreshold0, 0);
    list->addVariable(this, "mThreshold1", kJxPropF32, &mThreshold1, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
}

void uStableShadow::moveLate() { followInfiniteLight(*this, &mLightDir); }

void uStableShadow::setCascadeEnable(bool on) {
    // Setting the same value again must not throw the textures away.
    if (on == mCascadeEnable) return;
    mCascadeEnable = on;
    // Release has to come first, as createMaps overwrites the pointers. If the unit is not started
    // or is in standby, createMaps returns at once and no maps exist until it is called again.
    releaseMaps();
    createMaps();
}

void uStableShadow::setCascadeMode(uint32_t n) {
    // Keeps the mode within the three-element arrays of drawMaps and fillReceiverConstants: 0
    // becomes 1 and 7 becomes 3.
    n = std::clamp(n, 1u, 3u);
    if (n == mCascadeMode) return;
    mCascadeMode = n;
    releaseMaps();
    createMaps();
}

void uStableShadow::createMaps() {
    if (!mStarted || mStandBy) return;
    const uint32_t n = getSplitCount();
    // A mip chain is made only for a single blurred map; with cascades, coarser levels would mix
    // texels of neighbouring splits. buildMips applies the same condition.
    const uint32_t levels = !mCascadeEnable && mShadowMapType == 1 ? vsmLevels(mMapSize) : 1;
    const uint32_t format = mShadowMapType == 0 ? 14 : 12;
    const uint32_t extra = mShadowMapType == 0 ? 0 : 0xc0e000;
    // Splits are stacked in height: a map size of 1024 with 3 splits gives 1024 by 3072.
    mpDepthMap = nDraw::Texture::init2D(mMapSize, n * mMapSize, levels, 1, format, 2, extra, nullptr, nullptr);
    mpDepthTarget = nDraw::Texture::initFromDesc(
        nDraw::NamedTargetDesc{getDTI()->getName(), "DepthStencil", mMapSize, n * mMapSize, 1, 1, 15, 5, 0});
    // The temp texture is the size of one split, not of the whole stack.
    if (mShadowMapType == 1)
        mpTempMap = nDraw::Texture::initFromDesc(
            nDraw::NamedTargetDesc{"uStableShadow", "TempTexture", mMapSize, mMapSize, 1, 1, 12, 2, 0xc0e000});
}

// Zero, negative, NaN and infinite distances are refused, as is a zero map size, which
// computeSplitCamera would divide by when it works out the texel size.
bool uStableShadow::isDrawable() const {
    return mShadowViewDistance > 0.0f && std::isfinite(mShadowViewDistance) && mMapSize > 0;
}

// Fits the light camera of split i of n and returns the view distance at which that split ends.
// Work goes from corners in the viewer's space to a bounding sphere, then to a snapped centre in
// the world and an orthographic box round it.
float uStableShadow::computeSplitCamera(JxMatrix44* view, JxMatrix44* projection, CornerSet* corners,
                                        const JxMatrix44& cameraView, const JxMatrix44& cameraProjection,
                                        float nearClip, uint32_t i, uint32_t n) const {
    // 1. Light basis.
    const JxVector3 d = {-mLightDir.x, -mLightDir.y, -mLightDir.z, 0.0f};
    // The reference axis is the one of Y and Z that the light follows less, so the cross product
    // cannot vanish for a valid direction. A light shining straight down, d = (0, -1, 0), gets Z.
    const JxVector3 R = std::fabs(d.y) <= std::fabs(d.z) ? JxVector3{0, 1, 0, 0} : JxVector3{0, 0, 1, 0};
    const JxVector3 side = unitStable(vecCross(d, R));
    const JxVector3 up = unitStable(vecCross(side, d));
    // 2-3. Inverses and the depth range.
    const JxMatrix44 invP = inverse(cameraProjection);
    const JxMatrix44 invV = inverse(cameraView);
    const float nearDistance = nearClip;
    // Clip depth runs from 0 at the near plane to 1 at the far one, and the viewer looks along
    // negative Z, hence the sign change below.
    const JxVector4 farPoint = times({0.0f, 0.0f, 1.0f, 1.0f}, invP);
    float farDistance = farPoint.w != 0.0f ? -farPoint.z / farPoint.w : 0.0f;
    float ratio = 1.0f;
    if (farDistance > mShadowViewDistance) {
        // Shadows may end before the viewer's far plane: with a far distance of 1000 and a shadow
        // distance of 100 the ratio is 0.1, and the far corners are pulled in by it below.
        ratio = mShadowViewDistance / farDistance;
        farDistance = mShadowViewDistance;
    }
    const float range = farDistance - nearDistance;
    // 4. Frustum corners in view space.
    JxVector3 N[4], F[4];
    for (uint32_t k = 0; k < 4; ++k) {
        const float x = (k & 1) ? 1.0f : -1.0f, y = (k & 2) ? 1.0f : -1.0f;
        const JxVector4 a = times({x, y, 0.0f, 1.0f}, invP), b = times({x, y, 1.0f, 1.0f}, invP);
        N[k] = a.w != 0.0f ? JxVector3{a.x / a.w, a.y / a.w, a.z / a.w, 0.0f} : JxVector3{0, 0, 0, 0};
        F[k] = b.w != 0.0f ? JxVector3{b.x / b.w, b.y / b.w, b.z / b.w, 0.0f} : JxVector3{0, 0, 0, 0};
        if (ratio < 1.0f) F[k] = lerp3(N[k], F[k], ratio);
    }
    // 5. The split interval.
    float start = nearDistance, end = farDistance;
    if (!mCascadeSplitCustomizeEnable) {
        auto splitPoint = [&](float t) {
            // Blends even and logarithmic spacing; a distribution of 1 is fully even, 0 fully
            // logarithmic. With near 1, far 100 and t = 0.5 they give 50.5 and 10, and a
            // distribution of 0.5 lands on 30.25. The near distance must be above zero for the
            // logarithmic part.
            const float uniform = nearDistance + range * t;
            const float logarithmic = nearDistance * std::pow(farDistance / nearDistance, t);
            return (uniform - logarithmic) * mShadowDistribution + logarithmic;
        };
        // The end of one split is computed from the same fraction as the start of the next, so no
        // gap opens between them.
        start = splitPoint(float(i) / float(n));
        end = splitPoint(float(i + 1) / float(n));
    } else {
        float a = 0.0f, b = 1.0f;
        if (n >= 2) {
            // Thresholds are fractions of the range, and the second is raised to the first if
            // smaller, so split 1 cannot run backwards. With near 1, far 101 and thresholds 0.1
            // and 0.3, three splits cover 1 to 11, 11 to 31 and 31 to 101.
            const float th0 = mThreshold0, th1 = std::max(mThreshold0, mThreshold1);
            switch (i) {
                case 0: a = 0.0f, b = th0; break;
                case 1: a = th0, b = th1; break;
                case 2: a = th1, b = 1.0f; break;
                default: a = b = 0.0f; break;
            }
        }
        start = nearDistance + range * a;
        end = nearDistance + range * b;
    }
    // Turns the distances back into fractions along the frustum edges: 11 and 31 in a range of 1
    // to 101 give 0.1 and 0.3. Clamping holds the points between the near and far corners.
    const float s0 = std::clamp((start - nearDistance) / range, 0.0f, 1.0f);
    const float s1 = std::clamp((end - nearDistance) / range, 0.0f, 1.0f);
    // 6. Split box and its sphere.
    JxVector3 lo = {kFloatMaxStable, kFloatMaxStable, kFloatMaxStable, 0}, hi = {-kFloatMaxStable, -kFloatMaxStable,
                                                                               -kFloatMaxStable, 0};
    for (uint32_t k = 0; k < 4; ++k)
        for (const JxVector3& p : {lerp3(N[k], F[k], s0), lerp3(N[k], F[k], s1)}) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z), 0};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z), 0};
        }
    // Centre and radius come from a box in view space, so they depend on the projection and the
    // split, not on where the viewer stands or looks. A constant radius means a constant texel
    // size, which the snapping below relies on.
    const JxVector3 c = vecScale(vecAdd(lo, hi), 0.5f);
    const float r = vecLength(vecSub(hi, c));
    // 7-8. The centre in the world, snapped to whole texels across the light.
    const JxVector3 cw = project(c, invV);
    // World size of one texel: a radius of 64 on a 1024 map gives 0.125. A centre at 10.03 along
    // an axis is rounded up to 10.125, so the camera moves only in whole texels and static edges
    // fall on the same texels.
    const float texel = r / (float(mMapSize) * 0.5f);
    const float a = texel > 0.0f ? std::ceil(vecDot(cw, up) / texel) * texel : vecDot(cw, up);
    const float b = texel > 0.0f ? std::ceil(vecDot(cw, side) / texel) * texel : vecDot(cw, side);
    // Depth is not snapped, because moving along the light does not shift the texel grid.
    const float depth = vecDot(cw, d);
    const JxVector3 S = vecAdd(vecAdd(vecScale(side, b), vecScale(up, a)), vecScale(d, depth));
    // 9-10. Depth extent and the camera.
    const float extent = mShadowMapType == 1 ? r : vecLength(vecSub(F[0], c));
    // The eye is moved back beyond the sphere so that casters between the light and the split are
    // still in front of the near plane at 0.
    const float eyeDistance = mBackforwardViewDistance + r;
    const JxVector3 eye = vecSub(S, vecScale(d, eyeDistance));
    setLookAtRH(*view, eye, S, up);
    setOrthoRH(*projection, 2.0f * r, 2.0f * r, 0.0f, eyeDistance + extent);
    // 11. Corner set.
    if (corners) {
        // Smooth or blurred splits begin their corners a little early, for example at 0.27 where
        // s0 is 0.3, so the cropped region reaches into the previous split.
        const float factor = mSmoothCascade || mShadowMapType == 1 ? s0 * 0.9f : s0;
        // Goes from the viewer's space through the world into the light's view space, where
        // cropCasterRegion expects the corners.
        const JxMatrix44 M = multiply(invV, *view);
        for (uint32_t k = 0; k < 4; ++k) {
            const JxVector3 nearPoint = lerp3(N[k], F[k], factor);
            const JxVector3 farPointK = mShadowMapType == 1 ? lerp3(N[k], F[k], s1) : F[k];
            const JxVector3 pn = project(nearPoint, M), pf = project(farPointK, M);
            corners->p[k] = {pn.x, pn.y, pn.z, 0.0f};
            corners->p[k + 4] = {pf.x, pf.y, pf.z, 0.0f};
        }
    }
    return end;
}

float uStableShadow::computeSplitCamera(JxMatrix44* view, JxMatrix44* projection, CornerSet* corners, cDraw* context,
                                        uint32_t i, uint32_t n) const {
    // Both matrices are dereferenced, so callers must first check that the context has a camera,
    // as drawMaps and fillReceiverConstants do with the view matrix.
    return computeSplitCamera(view, projection, corners, *context->getViewMatrix(), *context->getProjMatrix(),
                              context->getNearClip(), i, n);
}

void uStableShadow::drawMaps(cDraw* context) {
    // The splits follow the context's camera: without one there is nothing to cover.
    if (!mpDepthMap || !mDrawEnable || !isDrawable() || !context->getViewMatrix()) return;
    const uint32_t n = getSplitCount();
    ShadowPassDesc descs[3];
    // The pass descriptions keep pointers into this array, so it must outlive the draws at the
    // end.
    CornerSet corners[3]{};
    bool finite[3] = {};
    bool allFinite = true;
    for (uint32_t i = 0; i < n; ++i) {
        ShadowPassDesc& desc = descs[i];
        desc.map = mpDepthMap;
        desc.depth = mpDepthTarget;
        computeSplitCamera(&desc.view, &desc.projection, &corners[i], context, i, n);
        // A split with an unusable camera is skipped on its own while the others are still drawn.
        finite[i] = isFiniteCamera(desc.view, desc.projection);
        allFinite = allFinite && finite[i];
        // Split i takes the i-th square from the top: with a map size of 1024, split 1 covers rows
        // 1024 to 2048.
        desc.viewport = JxRect{0, int32_t(i * mMapSize), int32_t(mMapSize), int32_t((i + 1) * mMapSize)};
        desc.corners = &corners[i];
    }
    // The splits tile the map: when every split is drawn and none is blurred (which reads
    // across a split's edge), one clear of the whole map before the first split leaves the
    // bytes each split's own clear leaves, and names the map's content the same each frame.
    if (n > 1 && allFinite && mShadowMapType != 1 && clearsWholeMapOnce()) {
        descs[0].clearRect = JxRect{0, 0, int32_t(mMapSize), int32_t(n * mMapSize)};
        for (uint32_t i = 0; i < n; ++i) descs[i].clear = false;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (finite[i]) drawShadowMap(context, descs[i]);
    drawReceivers(context);
}

void uStableShadow::setCasterConstants(cDraw* context) { setDirectionalCasterConstants(context, mLightDir); }

void uStableShadow::buildMips(cDraw* context, nDraw::Texture* map, nDraw::Texture*) {
    if (!mCascadeEnable) buildShadowMipChain(context, map, nullptr, kMipSelector);
}

// Narrows what a split draws to the area its corners need. cornerSet must point to a CornerSet in
// light view space, as filled by computeSplitCamera.
void uStableShadow::cropCasterRegion(cDraw* context, const void* cornerSet) {
    if (!context || !cornerSet) return;
    const CornerSet& set = *static_cast<const CornerSet*>(cornerSet);
    cDraw& d = *context;
    // 1-2. Tighter culling planes for the corners' x and y.
    float minx = kFloatMaxStable, maxx = -kFloatMaxStable, miny = kFloatMaxStable, maxy = -kFloatMaxStable;
    for (const JxVector4& p : set.p) {
        minx = std::min(minx, p.x);
        maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y);
        maxy = std::max(maxy, p.y);
    }
    const JxMatrix44 projection = *d.getProjMatrix();
    JxMatrix44 cropped = projection;
    bool tightened = false;
    const float sx = 2.0f / (maxx - minx), sy = 2.0f / (maxy - miny);
    // A larger scale means a narrower box, so an axis is only ever tightened. If the box is 128
    // wide the scale is 0.015625; corners from -20 to 30 ask for 0.04 with an offset of -0.2,
    // which maps them exactly to -1 and 1.
    if (cropped.m[0][0] < sx) {
        cropped.m[0][0] = sx;
        cropped.m[3][0] = -(maxx + minx) / (maxx - minx);
        tightened = true;
    }
    if (cropped.m[1][1] < sy) {
        cropped.m[1][1] = sy;
        cropped.m[3][1] = -(maxy + miny) / (maxy - miny);
        tightened = true;
    }
    // Only the culling planes use the cropped matrix. The projection that places texels stays as
    // it was, or the snapped grid and the receivers' matrices would no longer match the map.
    if (tightened) writeShadowFrustumPlanes(context, inverse(multiply(*d.getViewMatrix(), cropped)), 1.0f);
    // 3. Scissor round the corners' projections.
    float lx = 1.0f, hx = -1.0f, ly = 1.0f, hy = -1.0f;
    for (const JxVector4& p : set.p) {
        // The scissor is measured with the uncropped projection, because that is the one that
        // draws.
        const JxVector3 q = project({p.x, p.y, p.z, 0.0f}, projection);
        lx = std::min(lx, q.x);
        hx = std::max(hx, q.x);
        ly = std::min(ly, q.y);
        hy = std::max(hy, q.y);
    }
    hx = std::min(hx, 1.0f);
    hy = std::min(hy, 1.0f);
    lx = std::max(lx, -1.0f);
    ly = std::max(ly, -1.0f);
    const JxRect vp = d.getViewport();
    const float halfW = float(vp.right - vp.left) * 0.5f, halfH = float(vp.bottom - vp.top) * 0.5f;
    // Clip -1..1 becomes pixels of the viewport: in one 1024 wide starting at 0, an lx of -0.5
    // gives 256. Clip Y points up and rows go down, so the top edge comes from hy.
    int32_t L = vp.left + int32_t((lx + 1.0f) * halfW), R = vp.left + int32_t((hx + 1.0f) * halfW);
    int32_t T = vp.top + int32_t((1.0f - hy) * halfH), B = vp.top + int32_t((1.0f - ly) * halfH);
    const int32_t m = mShadowMapType == 1 ? 6 : 2;
    // The margin widens the rectangle, and the limits then keep it inside this split's viewport,
    // so it cannot touch the neighbouring split.
    L = std::max(L - m, vp.left);
    T = std::max(T - m, vp.top);
    R = std::min(R + m, vp.right);
    B = std::min(B + m, vp.bottom);
    // Corners wholly outside the viewport give reversed edges; they collapse to an empty scissor
    // that draws nothing.
    if (L > R) L = R = 0;
    if (T > B) T = B = 0;
    d.setScissor(L, T, R, B);
}

// Element 4 is not written. With cascades on an unblurred map, elements 0 and 1 are set only for
// two or three splits; fillReceiverConstants stops at the same condition.
void uStableShadow::getReceiverShaders(uint32_t ids[8]) {
    auto byPcf = [this] {
        switch (mShadowMapType == 0 ? mPCFType : 0u) {
            case 0: return kFilterHard;
            case 1: return kFilterPcf1;
            case 2: return kFilterPcf2;
            default: return kFilterOther;
        }
    };
    const uint32_t n = getSplitCount();
    if (mShadowMapType == 1 && mCascadeEnable) {
        ids[0] = 0x5d0bf6ae;
        ids[1] = 0x5a01d6af;
        ids[2] = 0x5a01d6af;
        ids[3] = 0;
    } else if (mShadowMapType == 1) {
        ids[0] = 0xa97eb69e;
        ids[1] = 0xada6169f;
        ids[2] = 0x56a5974c;
        ids[3] = 0x4c59a691;
    } else if (!mCascadeEnable) {
        ids[0] = 0xa97eb69e;
        ids[1] = 0xada6169f;
        ids[2] = 0x56a5974c;
        ids[3] = byPcf();
    } else {
        if (n == 2 || n == 3) {
            // Indexed by smooth or not, then by split count minus 2, then by which of the two
            // elements is filled.
            static const uint32_t table[2][2][2] = {{{0x1b35c6a2, 0x5398c6a3}, {0x4b2d46a0, 0x0b1b46a1}},
                                                    {{0xed2046a6, 0x29e716a7}, {0x25edb6a4, 0x4539e6a5}}};
            ids[0] = table[mSmoothCascade][n - 2][0];
            ids[1] = table[mSmoothCascade][n - 2][1];
        }
        ids[2] = mSmoothCascade ? 0xd2da374e : 0xe2c2374d;
        ids[3] = byPcf();
    }
    ids[5] = 0x765c669b;
    ids[6] = 0x08f6c67b;
    ids[7] = 0x93bbf165;
}

void uStableShadow::fillReceiverConstants(cDraw* context, float* b, bool cull) {
    // The direction is written before the early returns, so it is valid even when no matrices
    // follow.
    b[5] = -mLightDir.x;
    b[6] = -mLightDir.y;
    b[7] = -mLightDir.z;
    if (!isDrawable() || !context->getViewMatrix()) return;
    const uint32_t n = getSplitCount();
    if (mCascadeEnable && n != 2 && n != 3) return;
    float ends[3] = {};
    auto store = [&](uint32_t at, uint32_t split, float s, float o) {
        JxMatrix44 view, projection;
        // The same camera as in drawMaps is computed again, without corners, and its far distance
        // is kept for the split choice.
        ends[split] = computeSplitCamera(&view, &projection, nullptr, context, split, n);
        const JxMatrix44 t = shadowTextureMatrix(view, projection, s, o);
        // Values that are not finite become zero, so a split that drawMaps skipped still leaves
        // usable numbers in the block.
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c) b[at + 4 * r + c] = std::isfinite(t.m[r][c]) ? t.m[r][c] : 0.0f;
    };
    if (n == 1) {
        store(12, 0, 0.5f, 0.5f);
        b[8] = b[9] = b[10] = ends[0];
    } else if (n == 2) {
        // Scale and offset pick the split's part of the stack: clip -1..1 times 0.25 plus 0.25
        // gives 0 to 0.5, and with 0.75 gives 0.5 to 1.
        store(12, 0, 0.25f, 0.25f);
        store(28, 1, 0.25f, 0.75f);
        // The third matrix slot repeats split 1 with an offset that lands at 1 to 1.5, outside the
        // map, so it does not point at a real split.
        store(44, 1, 0.25f, 1.25f);
        b[8] = ends[0];
        b[9] = b[10] = ends[1];
    } else {
        // Three splits use a sixth as scale, giving the ranges 0 to 1/3, 1/3 to 2/3 and 2/3 to 1.
        store(12, 0, 0.16666667f, 0.16666667f);
        store(28, 1, 0.16666667f, 0.5f);
        store(44, 2, 0.16666667f, 0.8333334f);
        b[8] = ends[0];
        b[9] = ends[1];
        b[10] = ends[2];
    }
    b[11] = 1.0f / mShadowViewDistance;
    // Receivers are culled with the viewer's own frustum, cut at the shadow distance; the light
    // here has no cone to cull by, unlike a spot light.
    if (cull) setShadowCullFrustum(context, *context->getViewMatrix(), *context->getProjMatrix(), mShadowViewDistance);
}
