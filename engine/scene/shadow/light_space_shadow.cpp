/*
 * Fits a perspective-warped light camera to a slice of the viewer's frustum, renders shadow maps
 * through it and hands the matching matrices to the receiver shaders. drawMaps and
 * fillReceiverConstants each start from the context's camera, take the range from
 * computeShadowRange and build one camera per interval with computeLightCamera. Nothing is cached
 * between them, so a receiver matches its map only if the camera, light direction and range
 * settings are the same at both calls. createMaps, the cascade viewports and the receiver offsets
 * share one layout of stacked square rows and must change together.
 */
#include "engine/scene/shadow/light_space_shadow.h"

#include <algorithm>
#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/light_global.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"

JX_DEFINE_CLASS(uLightSpaceShadow, uShadow, 0);

namespace {

// Vectors shorter than this count as having no direction and are not normalized, which avoids
// dividing by a length near zero.
constexpr float kTinyLength = 1.1920929e-7f;
constexpr float kFloatMax = 3.4028235e38f;

// The cast goes through cUnit because the untyped pointer is taken to hold a cUnit address; the
// second step then applies any base-class offset.
uLightSpaceShadow* lightSpaceOf(void* o) { return static_cast<uLightSpaceShadow*>(static_cast<cUnit*>(o)); }

// Row vector times matrix with an implied w of 1, so row 3 adds the translation. The result is not
// divided by w; callers that need a projected point do that themselves.
JxVector4 pointTimes(const JxVector3& p, const JxMatrix44& m) {
    JxVector4 r{};
    r.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    r.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    r.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    r.w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    return r;
}

JxVector4 clipTimes(float x, float y, float z, const JxMatrix44& m) {
    JxVector4 r{};
    r.x = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
    r.y = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
    r.z = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
    r.w = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
    return r;
}

// A vector too short to normalize comes back at its own length, so the result is not guaranteed to
// be a unit vector.
JxVector3 unitOrSame(const JxVector3& v) {
    const float len = vecLength(v);
    return len >= kTinyLength ? vecScale(v, 1.0f / len) : JxVector3{v.x, v.y, v.z, 0.0f};
}

// The right-handed look-at of `eye` toward eye - L with up `up`, its axes formed from L itself:
// through the target point they would come from the difference of two points as far out as the
// eye, which keeps only the bits of L above the eye's rounding (the shifted eye stands thousands
// of units out when the view nearly faces the light, and L then loses a part in ten thousand).
void lookAlongLight(JxMatrix44& m, const JxVector3& eye, const JxVector3& L, const JxVector3& up) {
    // Only the rotation is taken from this call, with the eye at the origin; the loop below then
    // writes the translation as minus the eye's coordinate on each axis. The third axis is L, so
    // view z grows toward the light.
    setLookAtRH(m, JxVector3{0.0f, 0.0f, 0.0f, 0.0f}, vecScale(L, -1.0f), up);
    for (int c = 0; c < 3; ++c)
        m.m[3][c] = -vecDot(JxVector3{m.m[0][c], m.m[1][c], m.m[2][c], 0.0f}, eye);
}

}  // namespace

void setDirectionalCasterConstants(cDraw* context, const JxVector3& lightDir) {
    // If no block can be had the constants are skipped, but the shader is still selected below.
    if (float* b = context->newConstantBlock(uShadow::kSlotCasterLight, 8)) {
        b[5] = -lightDir.x;
        b[6] = -lightDir.y;
        b[7] = -lightDir.z;
    }
    setShaderParameter(context, uShadow::kSlotCasterShader, 0x541ba728);
}

void followInfiniteLight(uShadow& shadow, JxVector3* lightDir) {
    // This must run before the pointer is read, since it may drop the target light even when
    // following is disabled.
    shadow.checkTargetLight();
    cUnit* light = shadow.mpTargetLight;
    // The kind check guards the static_cast below. With any other light, or none, *lightDir keeps
    // its previous value.
    if (shadow.mTargetLightEnable && light && light->getDTI()->isKindOf(&uInfiniteLight::DTI)) {
        const JxVector3& d = static_cast<uInfiniteLight*>(light)->mDir;
        *lightDir = {d.x, d.y, d.z, 0.0f};
    }
}

uLightSpaceShadow::uLightSpaceShadow() { mKind = kKindLightSpace; }

void uLightSpaceShadow::registerProperties(JxPropertyList* list) {
    uShadow::registerProperties(list);
    list->addMarker("LSM", kJxPropGroup, 0x0006);
    list->addVariable(this, "mLightDir", kJxPropVector3, &mLightDir, 0);
    list->addVariable(this, "mTargetLightEnable", kJxPropBool, &mTargetLightEnable, 0);
    list->addVariable(this, "mpTargetLight", kJxPropClassRef, &mpTargetLight, 0x0010);
    // Registered through accessors, not as a plain variable, because a change has to rebuild the
    // maps and a direct write to the field would skip that.
    list->addAccessor(
        this, "mCascadeEnable", kJxPropBool, +[](void* o) { return uint8_t(lightSpaceOf(o)->getCascadeEnable()); },
        +[](void* o, uint8_t v) { lightSpaceOf(o)->setCascadeEnable(v != 0); }, 0x80);
    list->addVariable(this, "mSmoothCascade", kJxPropBool, &mSmoothCascade, 0);
    list->addVariable(this, "mThreshold0", kJxPropF32, &mThreshold0, 0);
    list->addVariable(this, "mThreshold1", kJxPropF32, &mThreshold1, 0);
    list->addVariable(this, "mLSMMaxReduction", kJxPropF32, &mLSMMaxReduction, 0);
    list->addVariable(this, "mLSMReductionCurve", kJxPropEaseCurve, &mLSMReductionCurve, 0);
    list->addVariable(this, "mAdjustNearPlane", kJxPropBool, &mAdjustNearPlane, 0);
    list->addVariable(this, "mNearPlaneDistance", kJxPropF32, &mNearPlaneDistance, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
}

void uLightSpaceShadow::moveLate() { followInfiniteLight(*this, &mLightDir); }

void uLightSpaceShadow::setCascadeEnable(bool on) {
    // Setting the current value again keeps the existing textures.
    if (on == mCascadeEnable) return;
    // The flag changes before createMaps, which reads it to choose the number of rows. On a shadow
    // not yet started, createMaps returns early and the new layout takes effect when the maps are
    // made later.
    mCascadeEnable = on;
    releaseMaps();
    createMaps();
}

void uLightSpaceShadow::createMaps() {
    if (!mStarted || mStandBy) return;
    // Cascades stack vertically: a map size of 512 gives a 512 x 1536 texture with three rows and
    // 512 x 512 with one.
    const uint32_t rows = mCascadeEnable ? 3 : 1;
    const uint32_t format = mShadowMapType == 0 ? 14 : 12;
    const uint32_t extra = mShadowMapType == 0 ? 0 : 0xc0e000;
    mpDepthMap = nDraw::Texture::init2D(mMapSize, rows * mMapSize, 1, 1, format, 2, extra, nullptr, nullptr);
    mpDepthTarget = nDraw::Texture::initFromDesc(
        nDraw::NamedTargetDesc{getDTI()->getName(), "DepthStencil", mMapSize, rows * mMapSize, 1, 1, 15, 5, 0});
    // The temporary texture is one row high even with cascades, and exists only for map type 1.
    if (mShadowMapType == 1)
        mpTempMap = nDraw::Texture::initFromDesc(
            nDraw::NamedTargetDesc{getDTI()->getName(), "TempTexture", mMapSize, mMapSize, 1, 1, 12, 2, 0xc0e000});
}

void uLightSpaceShadow::computeShadowRange(const JxMatrix44& projection, const JxMatrix44& inverseProjection,
                                           const JxMatrix44& camera, float persRate, float* nearDistance,
                                           float* farDistance) const {
    // The zoom term of the projection scales the distance: with m[1][1] = 1, a view distance of
    // 2000 and a rate of 0.5 this is 1000, and doubling m[1][1] doubles it.
    const float dist = projection.m[1][1] * mShadowViewDistance * persRate;
    float n = mNearPlaneDistance;
    if (!mAdjustNearPlane) {
        const float w = inverseProjection.m[3][3];
        // Row 3 of the inverse projection is the clip point (0, 0, 0, 1) taken back to view space.
        // Its z / w is minus the near distance, as the view looks down negative z.
        n = w != 0.0f ? -inverseProjection.m[3][2] / w : 0.0f;
    }
    const JxVector3 back = {camera.m[2][0], camera.m[2][1], camera.m[2][2], 0.0f};
    // 0 when the light runs across the view and 1 when it runs along it, in either direction.
    const float a = std::fabs(vecDot(mLightDir, back));
    const float e = mLSMReductionCurve.getValue(a);
    // A near distance that is not a number starts the range at the eye.
    if (!std::isfinite(n)) n = 0.0f;
    // Only the part beyond the near distance shrinks: with n = 4, dist = 1000, e = 1 and a maximum
    // reduction of 0.5, f = 4 + 0.5 * 996 = 502.
    float f = n + (1.0f - e * mLSMMaxReduction) * (dist - n);
    // An empty or inverted range would give degenerate cameras: one unit long (or the least step
    // a large near distance allows).
    if (!(f > n) || !std::isfinite(f)) f = std::max(n + 1.0f, std::nextafter(n, INFINITY));
    *nearDistance = n;
    *farDistance = f;
}

// Dereferences the context's matrices directly, so drawMaps and fillReceiverConstants first check
// that the context has a camera. Without a render system the rate is 0.5.
void uLightSpaceShadow::computeShadowRange(cDraw* context, float* nearDistance, float* farDistance) const {
    const sRender* render = sRender::getInstance();
    computeShadowRange(*context->getProjMatrix(), *context->getInvProjMatrix(), *context->getCameraMatrix(),
                       render ? render->mPersRate : 0.5f, nearDistance, farDistance);
}

void uLightSpaceShadow::computeLightCamera(JxMatrix44* view, JxMatrix44* projection, const JxMatrix44& camera,
                                           const JxMatrix44& viewProjection, float dNear, float dFar) const {
    const JxVector3 L = {mLightDir.x, mLightDir.y, mLightDir.z, 0.0f};
    // 1. Eye and view direction.
    const JxVector3 E = {camera.m[3][0], camera.m[3][1], camera.m[3][2], 0.0f};
    // The camera's third row points backward, so its negation is the viewing direction.
    float v4[4] = {-camera.m[2][0], -camera.m[2][1], -camera.m[2][2], -camera.m[2][3]};
    const float len4 = std::sqrt(v4[0] * v4[0] + v4[1] * v4[1] + v4[2] * v4[2] + v4[3] * v4[3]);
    if (len4 >= kTinyLength)
        for (float& c : v4) c /= len4;
    const JxVector3 V = {v4[0], v4[1], v4[2], 0.0f};
    // 2-3. Clip depths of the interval.
    const JxMatrix44 inverseViewProjection = inverse(viewProjection);
    const JxVector4 qn = pointTimes(vecAdd(E, vecScale(V, dNear)), viewProjection);
    const JxVector4 qf = pointTimes(vecAdd(E, vecScale(V, dFar)), viewProjection);
    float zn = qn.w != 0.0f ? qn.z / qn.w : 0.0f;
    float zf = qf.w != 0.0f ? qf.z / qf.w : 1.0f;
    // Keeps the interval inside the camera's own clip range, where depth runs from 0 to 1. The
    // negated comparisons also replace a depth that is not a number.
    if (!(zn > 0.0f)) zn = 0.0f;
    if (!(zf < 1.0f)) zf = 1.0f;
    // 4. Corners.
    JxVector3 C[8];
    for (uint32_t k = 0; k < 8; ++k) {
        // Bit 0 of k picks x, bit 1 picks y and the upper four corners are the far ones: k = 5 is
        // (1, -1, zf).
        const float x = (k & 1) ? 1.0f : -1.0f, y = (k & 2) ? 1.0f : -1.0f, z = k < 4 ? zn : zf;
        const JxVector4 p = clipTimes(x, y, z, inverseViewProjection);
        const float w = p.w != 0.0f ? p.w : 1.0f;
        C[k] = {p.x / w, p.y / w, p.z / w, 0.0f};
    }
    // 5-6. Up vector and the first light view.
    const JxVector3 U = unitOrSame(vecCross(L, vecCross(V, L)));
    JxMatrix44 lv0;
    // This unshifted view serves only to measure how far the corners extend along U.
    lookAlongLight(lv0, E, L, U);
    float ymin = kFloatMax, ymax = -kFloatMax;
    for (const JxVector3& c : C) {
        const float y = pointTimes(c, lv0).y;
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
    }
    // 7-8. Warp.
    const float cosGamma = -vecDot(V, L);
    double sinGamma = std::sqrt(1.0 - double(cosGamma) * double(cosGamma));
    if (sinGamma < 1e-8) sinGamma = 1e-8;
    // The warp's near distance. With dNear = 10 and dFar = 1000 it is 110 for a perpendicular
    // light and 220 at a sine of 0.5; a larger n brings f / n closer to 1 and weakens the warp.
    const double n = double(std::sqrt(dNear * dFar) + dNear) / sinGamma;
    const double f = double(ymax - ymin) + n;
    // A perspective along y: w becomes y, and n..f maps to -1..1. With n = 100 and f = 300, y =
    // 100 gives -1, y = 150 gives 0 and y = 300 gives 1, so the nearest quarter of the length
    // takes half the map. Depth is negated so that it grows away from the light.
    JxMatrix44 P{};
    P.m[0][0] = 1.0f;
    P.m[1][1] = float((f + n) / (f - n));
    P.m[1][3] = 1.0f;
    P.m[2][2] = -1.0f;
    P.m[3][1] = float(-2.0 * f * n / (f - n));
    // 9. Shifted light view.
    const JxVector3 E2 = vecAdd(E, vecScale(U, ymin - float(n)));
    JxMatrix44 LV;
    lookAlongLight(LV, E2, L, U);
    // 10-11. Bounds, the casters toward the light extending the depth.
    const JxMatrix44 M = multiply(LV, P);
    float lo[3] = {kFloatMax, kFloatMax, kFloatMax}, hi[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
    for (const JxVector3& c : C) {
        const JxVector4 q = pointTimes(c, M);
        const float p[3] = {q.x / q.w, q.y / q.w, q.z / q.w};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    // L is perpendicular to the map's x and y axes, so moving a corner toward the light changes
    // only its depth. Only the lower depth bound needs widening to take in casters outside the
    // view.
    for (const JxVector3& c : C) {
        const JxVector4 q = pointTimes(vecAdd(c, vecScale(L, mBackforwardViewDistance)), M);
        lo[2] = std::min(lo[2], q.z / q.w);
    }
    // 12. Fit.
    JxMatrix44 F{};
    F.m[0][0] = 2.0f / (hi[0] - lo[0]);
    F.m[3][0] = -(lo[0] + hi[0]) / (hi[0] - lo[0]);
    F.m[1][1] = 2.0f / (hi[1] - lo[1]);
    F.m[3][1] = -(lo[1] + hi[1]) / (hi[1] - lo[1]);
    F.m[2][2] = 1.0f / (hi[2] - lo[2]);
    F.m[3][2] = -lo[2] / (hi[2] - lo[2]);
    F.m[3][3] = 1.0f;
    *view = LV;
    *projection = multiply(P, F);
}

void uLightSpaceShadow::computeLightCamera(JxMatrix44* view, JxMatrix44* projection, cDraw* context,
                                           float nearDistance, float farDistance) const {
    computeLightCamera(view, projection, *context->getCameraMatrix(), *context->getViewProjMatrix(), nearDistance,
                       farDistance);
}

// Each later interval starts at 0.9 of the previous end. With the default thresholds and a range
// of 1000 from zero, the cascades cover about 0-83, 75-250 and 225-1000.
void uLightSpaceShadow::getCascadeInterval(uint32_t i, float* start, float* end) const {
    switch (i) {
        case 0: *start = 0.0f, *end = mThreshold0; break;
        case 1: *start = 0.9f * mThreshold0, *end = mThreshold1; break;
        default: *start = 0.9f * mThreshold1, *end = 1.0f; break;
    }
}

void uLightSpaceShadow::drawMaps(cDraw* context) {
    // The maps follow the context's camera: without one there is nothing to cover.
    if (!context->getViewMatrix()) return;
    float n = 0.0f, f = 0.0f;
    computeShadowRange(context, &n, &f);
    if (mCascadeEnable) drawCascades(context, n, f);
    else drawSingleMap(context, n, f);
}

void uLightSpaceShadow::drawSingleMap(cDraw* context, float nearDistance, float farDistance) {
    if (!mpDepthMap || !mDrawEnable) return;
    ShadowPassDesc desc;
    computeLightCamera(&desc.view, &desc.projection, context, nearDistance, farDistance);
    // Without a finite camera the receivers are skipped too, unlike drawCascades, which leaves out
    // only the affected cascade.
    if (!isFiniteCamera(desc.view, desc.projection)) return;
    desc.map = mpDepthMap;
    desc.depth = mpDepthTarget;
    desc.viewport = JxRect{0, 0, int32_t(mMapSize), int32_t(mMapSize)};
    drawShadowMap(context, desc);
    drawReceivers(context);
}

void uLightSpaceShadow::drawCascades(cDraw* context, float nearDistance, float farDistance) {
    if (!mpDepthMap || !mDrawEnable) return;
    const float range = farDistance - nearDistance;
    ShadowPassDesc descs[3];
    bool finite[3] = {};
    bool allFinite = true;
    for (uint32_t i = 0; i < 3; ++i) {
        float s = 0.0f, e = 0.0f;
        getCascadeInterval(i, &s, &e);
        ShadowPassDesc& desc = descs[i];
        computeLightCamera(&desc.view, &desc.projection, context, nearDistance + s * range, nearDistance + e * range);
        finite[i] = isFiniteCamera(desc.view, desc.projection);
        allFinite = allFinite && finite[i];
        desc.map = mpDepthMap;
        desc.depth = mpDepthTarget;
        // Row i of the texture; the offsets in fillReceiverConstants must address the same row.
        desc.viewport = JxRect{0, int32_t(i * mMapSize), int32_t(mMapSize), int32_t((i + 1) * mMapSize)};
    }
    // The cascades tile the map: when all are drawn and none is blurred (which reads across a
    // cascade's edge), one clear of the whole map before the first leaves the bytes their own
    // clears leave, and names the map's content the same each frame.
    const bool clearOnce = allFinite && mShadowMapType != 1 && clearsWholeMapOnce();
    if (clearOnce) {
        // Only the first pass carries the clear, so this path depends on cascade 0 being drawn,
        // which allFinite ensures.
        descs[0].clearRect = JxRect{0, 0, int32_t(mMapSize), int32_t(3 * mMapSize)};
        for (ShadowPassDesc& desc : descs) desc.clear = false;
    }
    for (uint32_t i = 0; i < 3; ++i)
        if (finite[i]) drawShadowMap(context, descs[i]);
    drawReceivers(context);
}

void uLightSpaceShadow::setCasterConstants(cDraw* context) { setDirectionalCasterConstants(context, mLightDir); }

// Element 4 is never written, so the caller must initialize the array.
void uLightSpaceShadow::getReceiverShaders(uint32_t ids[8]) {
    auto byPcf = [this] {
        // The PCF setting counts only for map type 0; other types that reach this use the hard
        // filter, so type 2 with PCF type 1 still gives kFilterHard.
        switch (mShadowMapType == 0 ? mPCFType : 0u) {
            case 0: return kFilterHard;
            case 1: return kFilterPcf1;
            case 2: return kFilterPcf2;
            default: return kFilterOther;
        }
    };
    if (!mCascadeEnable) {
        ids[0] = 0x61e846a8;
        ids[1] = 0xba1016a9;
        ids[2] = 0x682e174f;
        ids[3] = mShadowMapType == 1 ? 0x27820692u : byPcf();
    } else if (mShadowMapType == 1) {
        ids[0] = 0xf34f26b0;
        ids[1] = 0x5a04e6b1;
        ids[2] = 0x5a04e6b1;
        ids[3] = 0;
    } else if (mSmoothCascade) {
        ids[0] = 0x8ba966ac;
        ids[1] = 0x453cd6ad;
        ids[2] = 0xd2df0751;
        ids[3] = byPcf();
    } else {
        ids[0] = 0xe56996aa;
        ids[1] = 0x0b1e76ab;
        ids[2] = 0xe2c70750;
        ids[3] = byPcf();
    }
    ids[5] = 0x765c669b;
    ids[6] = 0x08f6c67b;
    ids[7] = 0x9099a16c;
}

void uLightSpaceShadow::fillReceiverConstants(cDraw* context, float* b, bool cull) {
    // Without a camera on the context only the light's direction is known.
    if (!context->getViewMatrix()) {
        b[5] = -mLightDir.x;
        b[6] = -mLightDir.y;
        b[7] = -mLightDir.z;
        return;
    }
    float n = 0.0f, f = 0.0f;
    computeShadowRange(context, &n, &f);
    const float range = f - n;
    b[5] = -mLightDir.x;
    b[6] = -mLightDir.y;
    b[7] = -mLightDir.z;
    b[86] = mShadowDistanceScaledDepthBias / f;
    // Rebuilds the light camera of one interval and writes its texture matrix as 16 floats, row by
    // row. Entries that are not finite become 0, so none reaches the shader.
    auto store = [&](uint32_t at, float s0, float s1, float s, float o) {
        JxMatrix44 view, projection;
        computeLightCamera(&view, &projection, context, n + s0 * range, n + s1 * range);
        const JxMatrix44 t = shadowTextureMatrix(view, projection, s, o);
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c) b[at + 4 * r + c] = std::isfinite(t.m[r][c]) ? t.m[r][c] : 0.0f;
    };
    if (mCascadeEnable) {
        // Each row spans its offset plus or minus 1/6 of the map's height, so cascade 1 covers 1/3
        // to 2/3.
        const float offsets[3] = {0.16666667f, 0.5f, 0.8333334f};
        for (uint32_t i = 0; i < 3; ++i) {
            float s = 0.0f, e = 0.0f;
            getCascadeInterval(i, &s, &e);
            store(12 + 16 * i, s, e, 0.16666667f, offsets[i]);
        }
        // Cascade ends are distances from the eye, not fractions: n = 4, range = 996 and a
        // threshold of 1/12 give 87.
        b[8] = n + range * mThreshold0;
        b[9] = n + range * mThreshold1;
        b[10] = f;
    } else {
        store(12, 0.0f, 1.0f, 0.5f, 0.5f);
        // With one map, all three ends are the far distance.
        b[8] = b[9] = b[10] = f;
    }
    b[11] = 1.0f / f;
    b[89] = mAdjustNearPlane ? mNearPlaneDistance / f : 0.0f;
    if (cull) setShadowCullFrustum(context, *context->getViewMatrix(), *context->getProjMatrix(), f);
}
