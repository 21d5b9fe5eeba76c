/*
 * Draws one directional shadow map through a single orthographic light box that follows the
 * viewer, and hands receivers the matrix to sample it. drawMaps and fillReceiverConstants each
 * rebuild the light camera through computeLightCamera instead of storing it, so both must see the
 * same context camera and settings for map and lookup to agree. moveLate refreshes the light
 * direction they share, and createMaps has to have made the depth map before drawMaps does
 * anything.
 */
#include "engine/scene/shadow/uniform_shadow.h"

#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/light_global.h"
#include "engine/render/texture.h"

JX_DEFINE_CLASS(uUniformShadow, uShadow, 0);

namespace {

// Below float epsilon the vector comes back unscaled with w cleared, which avoids a division by
// zero.
JxVector3 normalisedOrSame(const JxVector3& v) {
    const float len = vecLength(v);
    return len >= 1.1920929e-7f ? vecScale(v, 1.0f / len) : JxVector3{v.x, v.y, v.z, 0.0f};
}

}  // namespace

uUniformShadow::uUniformShadow() { mKind = kKindUniform; }

void uUniformShadow::registerProperties(JxPropertyList* list) {
    uShadow::registerProperties(list);
    list->addMarker("uUniformShadow", kJxPropGroup, 0x0006);
    list->addVariable(this, "mLightDir", kJxPropVector3, &mLightDir, 0);
    list->addVariable(this, "mTargetLightEnable", kJxPropBool, &mTargetLightEnable, 0);
    list->addVariable(this, "mpTargetLight", kJxPropClassRef, &mpTargetLight, 0x0010);
    list->addVariable(this, "mShadowViewSize", kJxPropVector4, &mShadowViewSize, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
}

// An infinite light as target overwrites mLightDir on each call; with another kind of light, or
// none, the direction already set stays. The kind check is what makes the cast valid.
void uUniformShadow::moveLate() {
    checkTargetLight();
    if (mTargetLightEnable && mpTargetLight && mpTargetLight->getDTI()->isKindOf(&uInfiniteLight::DTI)) {
        const JxVector3& d = static_cast<uInfiniteLight*>(mpTargetLight)->mDir;
        mLightDir = {d.x, d.y, d.z, 0.0f};
    }
}

void uUniformShadow::createMaps() {
    if (!mStarted || mStandBy) return;
    const uint32_t levels = mShadowMapType == 1 ? vsmLevels(mMapSize) : 1;
    const uint32_t format = mShadowMapType == 0 ? 14 : 12;
    const uint32_t extra = mShadowMapType == 0 ? 0 : 0xc0e000;
    mpDepthMap = nDraw::Texture::init2D(mMapSize, mMapSize, levels, 1, format, 2, extra, nullptr, nullptr);
    mpDepthTarget = nDraw::Texture::initFromDesc(
        nDraw::NamedTargetDesc{DTI.getName(), "DepthStencil", mMapSize, mMapSize, 1, 1, 15, 5, 0});
    if (mShadowMapType == 1)
        mpTempMap = nDraw::Texture::initFromDesc(
            nDraw::NamedTargetDesc{DTI.getName(), "TempTexture", mMapSize, mMapSize, 1, 1, 12, 2, 0xc0e000});
}

bool uUniformShadow::computeLightCamera(const JxVector3& eye, const JxVector3& direction, float distance,
                                        JxMatrix44* view, JxMatrix44* projection) const {
    const JxVector3 L = {mLightDir.x, mLightDir.y, mLightDir.z, 0.0f};
    const float D = mShadowViewDistance, K = mBackforwardViewDistance;
    // These are half extents: the projection scales by their reciprocals, so the box is twice as
    // wide and high.
    const float vx = mShadowViewSize.x, vy = mShadowViewSize.y;
    // Degenerate boxes would give infinite projection entries: nothing is drawn for them.
    if (!(vx > 0.0f) || !(vy > 0.0f) || !(D + K > 1.0f) || !(D > 0.0f) || !std::isfinite(D + K) || mMapSize == 0)
        return false;
    // The box is centred ahead of the eye, at the given distance along the view direction.
    const JxVector3 C = vecAdd(eye, vecScale(direction, distance));
    // A nearly vertical light is almost parallel to the Y axis and their cross product would
    // vanish, so Z takes over as reference.
    const JxVector3 R = std::fabs(L.y) > 0.9999f ? JxVector3{0, 0, 1, 0} : JxVector3{0, 1, 0, 0};
    const JxVector3 A = normalisedOrSame(vecCross(L, R));
    const JxVector3 B = normalisedOrSame(vecCross(A, L));
    const float inverseSize = 1.0f / float(mMapSize);
    const float tx = vx * inverseSize, ty = vy * inverseSize;
    // World size of a texel, taken from the axis where it is smaller. Half extents of 100 on a 512
    // map give 200 / 512 = 0.390625.
    const float step = 2.0f * (tx < ty ? tx : ty);
    const float inv = 1.0f / step;
    // Snapping the centre across the light stops edges crawling as the viewer moves: with that
    // step, 10 becomes floor(25.6) x 0.390625 = 9.765625. The position along the light stays
    // unsnapped. L is not normalised here, so mLightDir must be of unit length for the centre to
    // be rebuilt correctly.
    const float a = std::floor(vecDot(A, C) * inv) * step;
    const float b = std::floor(vecDot(B, C) * inv) * step;
    const JxVector3 T = vecAdd(vecAdd(vecScale(A, a), vecScale(B, b)), vecScale(L, vecDot(L, C)));
    setLookAtRH(*view, vecAdd(T, vecScale(L, K)), T, B);
    // Depth runs from 0 at distance 1 to 1 at distance D + K, hence the earlier demand that the
    // sum exceed 1. With a sum of 4000, q is -1/3999 and z = -4000 maps to (-4000 + 1) x q = 1.
    const float q = 1.0f / (1.0f - (D + K));
    *projection = JxMatrix44{};
    projection->m[0][0] = 1.0f / vx;
    projection->m[1][1] = 1.0f / vy;
    projection->m[2][2] = q;
    projection->m[3][2] = q;
    projection->m[3][3] = 1.0f;
    // Non-finite inputs (a NaN direction, an eye at infinity) would write NaN constants.
    return isFiniteCamera(*view, *projection);
}

bool uUniformShadow::computeLightCamera(cDraw* context, JxMatrix44* view, JxMatrix44* projection) const {
    const float* e = context ? context->getEyePosition() : nullptr;
    const float* d = context ? context->getViewDirection() : nullptr;
    if (!e || !d) return false;
    return computeLightCamera(JxVector3{e[0], e[1], e[2], 0.0f}, JxVector3{d[0], d[1], d[2], 0.0f},
                              context->getViewDistance(), view, projection);
}

void uUniformShadow::drawMaps(cDraw* context) {
    if (!mpDepthMap || !mDrawEnable) return;
    ShadowPassDesc desc;
    // Without a light camera the receivers are skipped along with the map.
    if (!computeLightCamera(context, &desc.view, &desc.projection)) return;
    desc.map = mpDepthMap;
    desc.depth = mpDepthTarget;
    desc.viewport = JxRect{0, 0, int32_t(mMapSize), int32_t(mMapSize)};
    desc.clear = true;
    desc.passMode = 0;
    drawShadowMap(context, desc);
    drawReceivers(context);
}

void uUniformShadow::setCasterConstants(cDraw* context) {
    if (float* b = context->newConstantBlock(kSlotCasterLight, 8)) {
        b[5] = -mLightDir.x;
        b[6] = -mLightDir.y;
        b[7] = -mLightDir.z;
    }
    setShaderParameter(context, kSlotCasterShader, 0x541ba728);
    setShaderParameter(context, kSlotCasterVariant, mShadowMapType != 0 ? kCasterVariantPlain : kCasterVariantBias);
}

void uUniformShadow::buildMips(cDraw* context, nDraw::Texture* map, nDraw::Texture*) {
    buildShadowMipChain(context, map, nullptr, kMipSelector);
}

// Slot 4 is not written and keeps the caller's value. The PCF setting counts only for map type 0;
// types other than 0 and 1 get the hard filter.
void uUniformShadow::getReceiverShaders(uint32_t ids[8]) {
    ids[0] = 0xa97eb69e;
    ids[1] = 0xada6169f;
    ids[2] = 0x56a5974c;
    if (mShadowMapType == 1) {
        ids[3] = kFilterVsm;
    } else {
        switch (mShadowMapType == 0 ? mPCFType : 0u) {
            case 0: ids[3] = kFilterHard; break;
            case 1: ids[3] = kFilterPcf1; break;
            case 2: ids[3] = kFilterPcf2; break;
            default: ids[3] = kFilterOther; break;
        }
    }
    ids[5] = 0x765c669b;
    ids[6] = 0x8187a679;
    ids[7] = 0x93bbf165;
}

void uUniformShadow::fillReceiverConstants(cDraw* context, float* b, bool cull) {
    JxMatrix44 view, projection;
    // On failure the block keeps its contents, light direction included.
    if (!computeLightCamera(context, &view, &projection)) return;
    b[5] = -mLightDir.x;
    b[6] = -mLightDir.y;
    b[7] = -mLightDir.z;
    const JxMatrix44 t = shadowTextureMatrix(view, projection);
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) b[12 + 4 * r + c] = t.m[r][c];
    const float depth = mShadowViewDistance + mBackforwardViewDistance;
    // There are no splits, so all three split distances hold the full depth. The camera check
    // above guarantees it exceeds 1, which keeps the reciprocal finite.
    b[8] = b[9] = b[10] = depth;
    b[11] = 1.0f / depth;
    if (cull) setShadowCullFrustum(context, view, projection, depth);
}
