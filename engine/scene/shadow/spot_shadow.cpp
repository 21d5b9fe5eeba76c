/*
 * Draws a spot light's shadow map through a perspective camera placed at the light, and gives
 * receivers the constants to sample it. moveLate takes the shape from the target light; drawMaps
 * and fillReceiverConstants then both get their camera from computeLightCamera, so the map and the
 * lookup agree only while the light members stay unchanged between them. With the cache on,
 * drawMaps splits the casters over two passes joined by copyShadowMapCache. mCached holds the
 * shape last seen by isCacheValid, which decides whether the cached pass still matches the light.
 */
#include "engine/scene/shadow/spot_shadow.h"

#include <cmath>

#include "engine/collision/geometry/overlap_hit.h"
#include "engine/core/jx_math.h"
#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/light_local.h"
#include "engine/render/texture.h"
#include "engine/scene/shadow/shadow_filter.h"

JX_DEFINE_CLASS(uSpotShadow, uShadow, 0);

namespace {

constexpr float kSpotDegree = 0.017453292f;

// The void pointer must be the address of a cUnit: the cast goes to that base first and then down,
// so the compiler can apply any base offset.
uSpotShadow* spotOf(void* o) { return static_cast<uSpotShadow*>(static_cast<cUnit*>(o)); }

void releaseTexture(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

}  // namespace

// Map type 1 is the only one that gets a temp texture or mip levels; for other types *temp is left
// as the caller had it. Null out pointers are skipped.
void createSpotShadowTargets(uint32_t mapType, uint32_t size, nDraw::Texture** map, nDraw::Texture** temp,
                             nDraw::Texture** depth, bool privateDepth, nDraw::Texture* const shareSource[2],
                             bool tempFromShare, const uint32_t*) {
    const bool shared = shareSource && (shareSource[0] || shareSource[1]);
    uint32_t levels = 1;
    // Halving stops at 8 texels: a size of 1024 loops seven times and gives 8 levels, the last one
    // 8 by 8. A map with private depth or a share source keeps a single level.
    if (mapType == 1 && !privateDepth && !shared)
        for (uint32_t s = size; s > 8; s >>= 1) ++levels;
    const uint32_t extra = mapType == 0 ? 0 : 0xc0e000;
    if (map) *map = nDraw::Texture::init2D(size, size, levels, 1, mapType == 0 ? 14 : 12, 2, extra, nullptr, nullptr);
    // Private depth is a texture of its own, so its content can last between frames as the cache
    // needs. The other branch asks for a target by name and description.
    if (depth)
        *depth = privateDepth ? nDraw::Texture::init2D(size, size, 1, 1, 15, 5, 0, nullptr, nullptr)
                              : nDraw::Texture::initFromDesc(
                                    nDraw::NamedTargetDesc{"uSpotShadow", "DepthStencil", size, size, 1, 1, 15, 5, 0});
    if (temp && mapType == 1)
        *temp = tempFromShare && shareSource
                    ? nDraw::Texture::init2D(size, size, 1, 1, 12, 2, extra, shareSource[0], nullptr)
                    : nDraw::Texture::initFromDesc(
                          nDraw::NamedTargetDesc{"uSpotShadow", "TempTexture", size, size, 1, 1, 12, 2, extra});
}

uSpotShadow::uSpotShadow() {
    mKind = kKindSpot;
    // Starts the comparison copy from the member defaults, so isCacheValid reports a change only
    // once the light really differs from them.
    mCached = Shape{mLightPos, mLightDir, mLightCone, mLightSpread, mRangeOBB};
}

uSpotShadow::~uSpotShadow() { releaseExtraMaps(); }

void uSpotShadow::registerProperties(JxPropertyList* list) {
    uShadow::registerProperties(list);
    list->addMarker("uSpotShadow", kJxPropGroup, 0x0006);
    list->addVariable(this, "mLightPos", kJxPropVector3, &mLightPos, 0);
    list->addVariable(this, "mLightDir", kJxPropVector3, &mLightDir, 0);
    list->addVariable(this, "mLightCone", kJxPropF32, &mLightCone, 0);
    list->addVariable(this, "mLightSpread", kJxPropF32, &mLightSpread, 0);
    list->addVariable(this, "mTargetLightEnable", kJxPropBool, &mTargetLightEnable, 0);
    list->addVariable(this, "mpTargetLight", kJxPropClassRef, &mpTargetLight, 0x0010);
    // Near clip and range limit go through their setters, unlike the plain variables, which are
    // written directly in memory.
    list->addAccessor(this, "NearClipDistance", kJxPropF32, +[](void* o) { return spotOf(o)->getNearClip(); },
                      +[](void* o, float v) { spotOf(o)->setNearClip(v); }, 0x80);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("LimitRange", kJxPropPageBegin, 0x0006);
    list->addAccessor(this, "LimitRangeEnable", kJxPropBool, +[](void* o) { return uint8_t(spotOf(o)->getRangeLimit()); },
                      +[](void* o, uint8_t v) { spotOf(o)->setRangeLimit(v != 0); }, 0x82);
    list->addVariable(this, "mRangeOBB", kJxPropOBB, &mRangeOBB, 0x0002);
    list->addMarker("Single Param", kJxPropPageBegin, 0x0002);
    // The extent and frame are the same storage as mRangeOBB above, listed again one by one, so an
    // edit in either place shows in both.
    list->addVariable(this, "mRangeOBB.extent", kJxPropVector3, &mRangeOBB.extent, 0);
    list->addVariable(this, "mRangeOBB.coord", kJxPropMatrix44, &mRangeOBB.frame, 0);
    list->addMarker("", kJxPropPageEnd, 0x0002);
    list->addMarker("", kJxPropPageEnd, 0x0002);
}

void uSpotShadow::moveLate() {
    checkTargetLight();
    // The kind check must come before the cast below, because mpTargetLight may point to another
    // type of light. Without a matching light the members keep their last values.
    if (mTargetLightEnable && mpTargetLight && mpTargetLight->getDTI()->isKindOf(&uSpotLight::DTI)) {
        uSpotLight* light = static_cast<uSpotLight*>(mpTargetLight);
        const JxVector3& d = light->getWorldDirection();
        const JxVector3& p = light->getWorldPosition();
        mLightDir = {d.x, d.y, d.z, 0.0f};
        mLightPos = {p.x, p.y, p.z, 0.0f};
        mLightCone = light->mCone;
        mLightSpread = light->mSpread;
        // The light's end distance becomes the far plane of the shadow camera and the scale of the
        // receiver constants.
        mShadowViewDistance = light->mEnd;
        updateLightLink(light);
    }
    // Built after the copy above, so the volume uses this frame's light and not the last one.
    if (mManagedType != 0) mLightVolume.setSpotCone(mLightPos, mLightDir, mLightCone, mShadowViewDistance);
    updateMapCache();
}

bool uSpotShadow::getCacheEntry(const ShadowLightVolume** out) {
    if (mManagedType == 0 || !out) return false;
    *out = &mLightVolume;
    return true;
}

void uSpotShadow::shiftOrigin(const JxVector3& offset, uint32_t) {
    mLightPos = vecAdd(mLightPos, offset);
    // The cached position moves by the same offset; otherwise isCacheValid would take an origin
    // shift for a moving light and force the cached casters to be redrawn.
    mCached.pos = vecAdd(mCached.pos, offset);
}

// The sphere sits halfway down the axis and reaches the rim of the cone's far end: sqrt((R/2)^2 +
// (R*t)^2). For a cone of 90 degrees and R = 10, t is 1 and the radius about 11.18, which also
// covers the apex 5 away. The direction must be unit length.
void uSpotShadow::getInfluenceSphere(SceneSphere* out) {
    const float R = mShadowViewDistance;
    const float t = std::tan(mLightCone * 0.5f * kSpotDegree);
    const JxVector3 c = vecAdd(mLightPos, vecScale(mLightDir, R * 0.5f));
    *out = SceneSphere{c.x, c.y, c.z, R * std::sqrt(t * t + 0.25f)};
}

bool uSpotShadow::intersectsSphere(const SceneSphere& sphere) {
    SceneSphere own{};
    getInfluenceSphere(&own);
    const JxSphere a{own.x, own.y, own.z, own.radius};
    const JxSphere b{sphere.x, sphere.y, sphere.z, sphere.radius};
    return isHitSphereSphere(a, b);
}

// Returns false and leaves the output alone when the range limit is off.
bool uSpotShadow::getLightFrame(JxOBB* out) {
    if (!mRangeLimit || !out) return false;
    *out = mRangeOBB;
    out->extent.w = 0.0f;
    return true;
}

void uSpotShadow::setLightFrame(const JxOBB& box) {
    mRangeOBB = box;
    mRangeOBB.extent.w = 0.0f;
}

void uSpotShadow::createMaps() {
    // Managed type 2 gets no maps from here, so drawMaps returns at its first test unless
    // mpDepthMap is set elsewhere.
    if (!mStarted || mStandBy || mManagedType == 2) return;
    // New textures hold no casters yet, so the cache has to be drawn again whatever the light's
    // shape. The pointers are overwritten below without a release, so earlier maps must be
    // released beforehand.
    mCacheValid = false;
    mCacheCountdown = 0;
    createSpotShadowTargets(mShadowMapType, mMapSize, &mpDepthMap, &mpTempMap, &mpDepthTarget, false, mpShareSource,
                            false, nullptr);
    // The cache matches the live map in type and size, since its content is copied across whole.
    // It has private depth and no temp texture.
    if (mMapCacheEnable)
        createSpotShadowTargets(mShadowMapType, mMapSize, &mpCacheMap, nullptr, &mpCacheDepth, true, mpShareSource,
                                false, nullptr);
}

void uSpotShadow::releaseExtraMaps() {
    releaseTexture(mpShareSource[0]);
    releaseTexture(mpShareSource[1]);
}

// Builds the one camera used for both drawing and lookup. The outputs may be untouched or hold
// unusable values when it returns false, so callers must check the result.
bool uSpotShadow::computeLightCamera(JxMatrix44* view, JxMatrix44* projection) const {
    // Infinite reciprocals and a near plane at or past the far one project nothing.
    if (!(mShadowViewDistance > 0.0f) || !(mNearClip > 0.0f) || !(mNearClip < mShadowViewDistance) ||
        !std::isfinite(1.0f / mShadowViewDistance) || !(mLightCone > 0.0f) || !(mLightCone < 180.0f))
        return false;
    // A light pointing almost straight up or down is parallel to the Y axis, and the look-at would
    // have no sideways direction; Z serves as up there.
    const JxVector3 up = std::fabs(mLightDir.y) > 0.9999f ? JxVector3{0, 0, 1, 0} : JxVector3{0, 1, 0, 0};
    setLookAtRH(*view, mLightPos, vecAdd(mLightPos, mLightDir), up);
    // mLightCone is the full angle in degrees, and the aspect is 1 because the map is square.
    setPerspectiveFovRH(*projection, mNearClip, mShadowViewDistance, mLightCone * kSpotDegree, 1.0f);
    // A NaN or infinite position or direction would write NaN constants.
    return isFiniteCamera(*view, *projection);
}

// Without a usable camera neither the map nor the receivers are drawn.
void uSpotShadow::drawMaps(cDraw* context) {
    if (!mpDepthMap || !mDrawEnable) return;
    ShadowPassDesc desc;
    if (!computeLightCamera(&desc.view, &desc.projection)) return;
    desc.viewport = JxRect{0, 0, int32_t(mMapSize), int32_t(mMapSize)};
    if (mMapCacheEnable && mpCacheMap && mpCacheDepth) {
        // Runs only while the cache is out of date; drawing it does not set mCacheValid here.
        if (!mCacheValid) {
            desc.map = mpCacheMap;
            desc.depth = mpCacheDepth;
            desc.clear = true;
            desc.passMode = 1;
            // The counter is read before the pass so that the comparison afterwards sees only
            // refusals from this pass.
            const uint32_t refused = context->getRefusedDraws();
            drawShadowMap(context, desc);
            // Refused draws, a target the device does not hold yet or a context that draws no scene
            // (whose copy below records nothing) leave the cache unfinished.
            if (context->getRefusedDraws() != refused || !mpCacheMap->getDeviceTexture() || !context->getScene())
                mCacheDrawRefused = true;
        }
        copyShadowMapCache(context);
        // The copy already filled the map and its depth; a clear now would wipe out the static
        // casters.
        desc.clear = false;
        desc.passMode = 2;
    } else {
        desc.clear = true;
        desc.passMode = 0;
    }
    desc.map = mpDepthMap;
    desc.depth = mpDepthTarget;
    drawShadowMap(context, desc);
    drawReceivers(context);
}

void uSpotShadow::copyShadowMapCache(cDraw* context) {
    // These tests come before pushTag, so an early return leaves the tag stack balanced.
    if (!context || !context->getScene() || !mpCacheMap || !mpCacheDepth) return;
    cDraw& d = *context;
    d.setScenePass(0, false);
    d.setScenePassWord(d.getScenePass(), 1);
    d.pushTag(1, "CopyShadowMapCache");
    d.setScenePass(21, false);
    d.setScenePassWord(d.getScenePass(), 1);
    d.setDrawStateBits(0x1FFFF8u, (7u << 3) | (1u << 19));
    // The copy calls below name only a destination; the source is the target bound here, so the
    // binding must come first.
    d.setRenderTarget(mpCacheMap->getRenderTargetView(0), mpCacheDepth->getDepthStencilView(0), 0);
    d.setViewport(0, 0, int32_t(mMapSize), int32_t(mMapSize));
    d.copyTargetToTexture(mpDepthMap, 0, 0);
    // Depth goes along with the map so that the casters of the second pass are tested against the
    // static ones.
    if (mpDepthTarget) d.copyTargetToTexture(mpDepthTarget, 4, 0);
    d.popTag();
}

// Passes 1 and 2 both look at the caster bit and the static bit: pass 1 wants both set, pass 2
// wants the static bit clear. A caster therefore lands in the cache or in the live pass, not in
// both. Pass 0 sets no restriction. The tag is left pushed for the caller to pop.
void uSpotShadow::pushCasterTag(cDraw* context, const ShadowPassDesc& desc) {
    const uint32_t caster = mShadowGroup ? kCasterBit1 : kCasterBit0;
    context->pushTag(caster, "ShadowCast");
    switch (desc.passMode) {
        case 1: shadow_filter::setCasterFilter(context, caster | kStaticCasterBit, caster | kStaticCasterBit); break;
        case 2: shadow_filter::setCasterFilter(context, caster | kStaticCasterBit, caster); break;
        default: shadow_filter::setCasterFilter(context, 0, 0); break;
    }
}

void uSpotShadow::setCasterConstants(cDraw* context) {
    // The block can be null, in which case only the shader choice below is recorded. Element 4 is
    // not written.
    if (float* b = context->newConstantBlock(kSlotCasterLight, 8)) {
        b[0] = mLightPos.x;
        b[1] = mLightPos.y;
        b[2] = mLightPos.z;
        // Scales a distance to 0..1 over the range: with a range of 50 this is 0.02, so a point 25
        // away gives 0.5. drawMaps has refused a zero range by then.
        b[3] = 1.0f / mShadowViewDistance;
        b[5] = mLightDir.x;
        b[6] = mLightDir.y;
        b[7] = mLightDir.z;
    }
    setShaderParameter(context, kSlotCasterShader, mShadowMapType == 0 ? kCasterDepth : kCasterVsm);
}

void uSpotShadow::buildMips(cDraw* context, nDraw::Texture* map, nDraw::Texture*) {
    buildShadowMipChain(context, map, nullptr, kMipSelector);
}

// Comparing also updates mCached, so a change is reported once and a second call returns true. All
// groups are checked without an early return; otherwise a second changed field would stay stale
// and spoil the cache again at the next call.
bool uSpotShadow::isCacheValid() {
    bool valid = true;
    // Compared as numbers: a zero of either sign is the same box, a NaN is never the same.
    bool sameBox = mCached.box.extent.x == mRangeOBB.extent.x &&
                   mCached.box.extent.y == mRangeOBB.extent.y &&
                   mCached.box.extent.z == mRangeOBB.extent.z;
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            sameBox = sameBox && mCached.box.frame.m[r][c] == mRangeOBB.frame.m[r][c];
    if (!sameBox) {
        valid = false;
        mCached.box = mRangeOBB;
        mCached.box.extent.w = 0.0f;
    }
    const float e = 1.1920929e-7f;
    // The tolerance matters only near the origin: from 2 upward neighbouring floats lie further
    // apart than e, so any change counts. The cached position is replaced only when the test
    // fails, so slow drift adds up and is noticed.
    if (!(std::fabs(mCached.pos.x - mLightPos.x) <= e) || !(std::fabs(mCached.pos.y - mLightPos.y) <= e) ||
        !(std::fabs(mCached.pos.z - mLightPos.z) <= e)) {
        valid = false;
        mCached.pos = {mLightPos.x, mLightPos.y, mLightPos.z, 0.0f};
    }
    if (!(mCached.dir.x == mLightDir.x && mCached.dir.y == mLightDir.y && mCached.dir.z == mLightDir.z)) {
        valid = false;
        mCached.dir = {mLightDir.x, mLightDir.y, mLightDir.z, 0.0f};
    }
    if (!(mCached.cone == mLightCone)) {
        valid = false;
        mCached.cone = mLightCone;
    }
    if (!(mCached.spread == mLightSpread)) {
        valid = false;
        mCached.spread = mLightSpread;
    }
    return valid;
}

// Element 4 is left to the caller.
void uSpotShadow::getReceiverShaders(uint32_t ids[8]) {
    if (mShadowMapType == 1) {
        ids[0] = 0x313b96b2;
        ids[1] = 0x2f2576b3;
        ids[2] = 0x1f5d2752;
        ids[3] = kFilterVsm;
    } else {
        ids[0] = 0xa97eb69e;
        ids[1] = 0xada6169f;
        ids[2] = 0x56a5974c;
        // The PCF type counts only for map type 0; any other type reaching this branch gets the
        // hard filter.
        switch (mShadowMapType == 0 ? mPCFType : 0u) {
            case 0: ids[3] = kFilterHard; break;
            case 1: ids[3] = kFilterPcf1; break;
            case 2: ids[3] = kFilterPcf2; break;
            default: ids[3] = kFilterOther; break;
        }
    }
    ids[5] = 0x2da0e69c;
    if (mMappedToLight) ids[6] = mManagedType ? 0x94b5867a : 0x8187a679;
    else ids[6] = mManagedType ? 0x80e4567f : 0xedc8b67e;
    ids[7] = mMappedToLight ? 0x47a52261 : 0x93bbf165;
}

// When the camera is refused, the block keeps what the caller put in it. Writes reach element 90,
// so the block needs at least 91 floats.
void uSpotShadow::fillReceiverConstants(cDraw* context, float* b, bool cull) {
    JxMatrix44 view, projection;
    if (!computeLightCamera(&view, &projection)) return;
    if (cull) setShadowCullFrustum(context, view, projection, mShadowViewDistance);
    const float R = mShadowViewDistance;
    b[0] = mLightPos.x;
    b[1] = mLightPos.y;
    b[2] = mLightPos.z;
    b[3] = 1.0f / R;
    b[5] = mLightDir.x;
    b[6] = mLightDir.y;
    b[7] = mLightDir.z;
    // One map covers the whole range, so all three split distances are the same; uStableShadow
    // puts its cascade ends in these elements.
    b[8] = b[9] = b[10] = R;
    b[11] = 1.0f / R;
    const JxMatrix44 t = shadowTextureMatrix(view, projection);
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) b[12 + 4 * r + c] = t.m[r][c];
    b[60] = R * 0.8f;
    b[61] = R;
    // A spread that is not finite counts as none; a strength that is not finite as full.
    const float spread = std::isfinite(mLightSpread) ? mLightSpread : 0.0f;
    // Cosines of the inner and outer half angles. With the defaults, cone 45 and spread 15, they
    // are cos 15 = 0.966 and cos 22.5 = 0.924; a cosine grows as the angle shrinks, so the inner
    // one is larger.
    b[62] = std::cos((mLightCone - spread) * kSpotDegree * 0.5f);
    b[63] = std::cos(mLightCone * kSpotDegree * 0.5f);
    b[90] = std::isfinite(mShadowAttn) ? mShadowAttn : 1.0f;
}
