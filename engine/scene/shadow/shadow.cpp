/*
 * Holds what the shadow kinds have in common: the lifetime of the map textures, the blur weights,
 * the decision when a cached map may be reused, and the constants and shader choices that
 * receivers read. Setters that change what the maps look like release them and call createMaps at
 * once, while drawing a frame ends in drawMaps. Receivers are served by bindShadow for a single
 * shadow or by bindShadowSlot for up to four side by side; both ask getReceiverShaders for the ids
 * and fill their block through writeReceiverBlock. updateMapCache has to run repeatedly, since it
 * counts its own calls to time the cache.
 */
#include "engine/scene/shadow/shadow.h"

#include <cmath>
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/light.h"
#include "engine/render/render_scene.h"
#include "engine/render/scene_system.h"
#include "engine/render/state_object.h"
#include "engine/render/texture.h"
#include "engine/scene/shadow/shadow_system.h"

JX_DEFINE_ABSTRACT_CLASS(uShadow, cUnit, 1);

namespace {

uShadow* shadowOf(void* o) { return static_cast<uShadow*>(static_cast<cUnit*>(o)); }

// Receiver-slot parameters by slot: range switch, w2-w6, sampler, block, map texture.
struct SlotParams {
    uint32_t range, w2, w3, w4, w5, w6, sampler, block, map;
};
// The first six columns are ids of which the low 12 bits are the slot number; the last three are
// plain slot numbers. These run on from row to row, 605-608 and 878-881, and the clearing loops in
// bindShadow rely on those ranges.
constexpr SlotParams kSlotParams[4] = {
    {0xef9ff72e, 0xb0bb873e, 0xbd17d742, 0x5dc75746, 0xa904c732, 0x8f09673a, 605, 644, 878},
    {0x9c96972f, 0xc3b2e73f, 0xce1eb743, 0x2ece3747, 0xda0da733, 0xfc00073b, 606, 645, 879},
    {0x098d3730, 0x56a94740, 0x5b051744, 0xbbd59748, 0x4f160734, 0x691ba73c, 607, 646, 880},
    {0x7a845731, 0x25a02741, 0x280c7745, 0xc8dcf749, 0x3c1f6735, 0x1a12c73d, 608, 647, 881},
};

}  // namespace

// True only when both matrices and their product hold no infinity or NaN. Two factors of 1e30 are
// finite, yet their product is beyond the float range.
bool isFiniteCamera(const JxMatrix44& view, const JxMatrix44& projection) {
    // The receiver matrix too: finite factors can still overflow in their product.
    const JxMatrix44 receiver = shadowTextureMatrix(view, projection);
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            if (!std::isfinite(view.m[r][c]) || !std::isfinite(projection.m[r][c]) ||
                !std::isfinite(receiver.m[r][c]))
                return false;
    return true;
}

bool isLiveUnitOf(const cUnit* unit, const JxDTI* dti) {
    if (!unit || !dti) return false;
    const uint32_t state = unit->getState();
    if (state != cUnit::kStateBorn && state != cUnit::kStateActive) return false;
    return unit->getDTI()->isKindOf(dti);
}

// A value whose low 12 bits are 0 means no choice: the slot keeps what it had and is not reset.
// Callers that need a reset pass the slot's own id as the value.
void setShaderParameter(cDraw* context, uint32_t parameter, uint32_t value) {
    if (!context || (value & 0xfff) == 0) return;
    const uint32_t p = parameter & 0xfff, v = value & 0xfff;
    // The shader system's entry v with its own id word: program look-ups match on it.
    context->setSlotDefault(p, v);
}

// Gives each choice its own number as default, which is its neutral state. The map is unbound only
// if something is bound, which spares a needless texture change.
void clearShadowSlot(cDraw* context, uint32_t slot) {
    if (!context || slot > 3) return;
    const SlotParams& s = kSlotParams[slot];
    for (uint32_t p : {s.range, s.w2, s.w5, s.w6}) context->setSlotDefault(p & 0xfff, p & 0xfff);
    context->setSlotDefault(s.sampler, s.sampler);
    if (context->getObjectSlot(s.map).object != 0) context->setTextureSlot(s.map, nullptr);
}

// Takes world space to map coordinates: x from -1..1 to 0..1, y to o - s * y, depth unchanged.
// With s and o at 0.5, y = 1 lands on 0 and y = -1 on 1; with both at 0.25 the map fills only
// 0..0.5.
JxMatrix44 shadowTextureMatrix(const JxMatrix44& view, const JxMatrix44& projection, float s, float o) {
    JxMatrix44 t{};
    t.m[0][0] = 0.5f;
    t.m[1][1] = -s;
    t.m[2][2] = 1.0f;
    t.m[3][0] = 0.5f;
    t.m[3][1] = o;
    t.m[3][3] = 1.0f;
    return multiply(multiply(view, projection), t);
}

// Joins the scene's units and records the cache keys, so that updateMapCache reacts only to later
// changes. No maps are made yet; start does that.
uShadow::uShadow() {
    mDrawMode = 1;
    if (sScene* scene = sScene::getInstance()) scene->addSceneUnit(this);
    mCacheKeys = currentKeys();
    computeGaussianBlurWeights();
    const uint32_t modes[3] = {0x101, 0x109, 0x111};
    for (uint32_t i = 0; i < 3; ++i) {
        nDraw::RasterizerStateDesc desc{};
        desc.mode = modes[i];
        mpCasterStates[i] = new nDraw::RasterizerState(desc);
    }
}

uShadow::~uShadow() {
    if (sScene* scene = sScene::getInstance()) scene->removeSceneUnit(this);
    releaseMaps();
    for (nDraw::RasterizerState*& state : mpCasterStates) {
        if (state) state->release();
        state = nullptr;
    }
}

// updateMapCache compares these keys byte by byte, so CacheKeys must have no padding. Comparing
// bytes also lets an unchanged NaN count as equal, where == would discard the cache on each
// update.
uShadow::CacheKeys uShadow::currentKeys() const {
    return CacheKeys{mShadowGroup,         mShadowDepthBias, mShadowSlopeScaledDepthBias, mShadowViewDistance,
                     mNearClip,            mAlphaThreshold,  mBorderGradation};
}

void uShadow::getSceneKind(uint32_t* kind, uint32_t* order) {
    *kind = kSceneShadow;
    *order = 0;
}

// mStarted is set first, so it already holds when createMaps runs. Maps that exist by now are
// kept, not made a second time.
void uShadow::start() {
    mStarted = true;
    if (!mStandBy && !mpDepthMap) createMaps();
}

void uShadow::draw(cDraw* context) {
    if (!context || !(context->getPassKind() & 1) || mStandBy) return;
    writeShadowCountFlag(context);
    drawMaps(context);
}

void uShadow::writeShadowCountFlag(cDraw* context) {
    sScene* scene = sScene::getInstance();
    if (float* block = context->newConstantBlock(kSlotShadowCount, 4))
        block[0] = scene && scene->hasSeveralShadows() ? 1.0f : 0.0f;
}

// Each pointer is cleared after its release, so calling this again with no maps does nothing.
void uShadow::releaseMaps() {
    for (nDraw::Texture** t : {&mpDepthMap, &mpTempMap, &mpExtraMap, &mpDepthTarget, &mpCacheMap, &mpCacheDepth}) {
        if (*t) (*t)->release();
        *t = nullptr;
    }
    releaseExtraMaps();
}

// One level plus one for each halving down to 8: 1024 takes 7 halvings and gives 8 levels, and 8
// or less gives 1.
uint32_t uShadow::vsmLevels(uint32_t size) {
    uint32_t levels = 1;
    while (size > 8) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// --- setters ---------------------------------------------------------------------------------

void uShadow::setStandBy(bool b) {
    if (b == mStandBy) return;
    mStandBy = b;
    if (b) releaseMaps();
    else createMaps();
}

void uShadow::setShadowMapType(uint32_t t) {
    if (t == mShadowMapType) return;
    mShadowMapType = t;
    releaseMaps();
    createMaps();
}

// The old maps are released before the flag changes and the new ones are created after it, so
// createMaps sees the new value.
void uShadow::setMapCacheEnable(bool b) {
    if (b == mMapCacheEnable) return;
    releaseMaps();
    mMapCacheEnable = b;
    createMaps();
}

void uShadow::setMapSize(uint32_t n) {
    // A size of 0 would give 1/0 texel steps, a huge one maps no device can hold.
    if (n < kMinMapSize) n = kMinMapSize;
    if (n > kMaxMapSize) n = kMaxMapSize;
    // Rounds up to a multiple of 32: 1000 becomes 1024 and 1030 becomes 1056. The comparison comes
    // after the rounding, so asking for 1000 at size 1024 rebuilds nothing. kMaxMapSize has to be
    // a multiple of 32 itself, or this would go past it.
    n = (n + 31u) & ~31u;
    if (n == mMapSize) return;
    mMapSize = n;
    releaseMaps();
    createMaps();
    rebuildBlurWeights();
}

void uShadow::setManagedType(uint32_t m) {
    if (m == mManagedType) return;
    releaseMaps();
    // Type 0 is governed by mDrawEnable, so a value left at false would keep the shadow off. The
    // cache starts over because the maps it described are gone.
    if (m == 0) mDrawEnable = true;
    mCacheValid = false;
    mCacheCountdown = 0;
    mManagedType = m;
    createMaps();
}

void uShadow::setVSMBlurType(uint32_t m) {
    if (m == mVSMBlurType) return;
    mVSMBlurType = m;
    rebuildBlurWeights();
}

void uShadow::setDispersion(float d) {
    if (d == mDispersion) return;
    mDispersion = d;
    rebuildBlurWeights();
}

// Blur types 0-3 are Gaussian, 4 and up use the fixed weights.
void uShadow::rebuildBlurWeights() {
    if (mVSMBlurType > 3) computeBoxBlurWeights();
    else computeGaussianBlurWeights();
}

// Types 0-3 give 5, 7, 9 or 11 taps centred on 0, so mBlurWeights must hold 11. Type 0 with a
// dispersion of 1 yields 0.135, 0.607, 1, 0.607, 0.135 with sum 2.484, and the centre ends up at
// 0.403.
void uShadow::computeGaussianBlurWeights() {
    if (mVSMBlurType > 3) {
        mBlurTaps = 0;
        return;
    }
    const uint32_t count = 5 + 2 * mVSMBlurType;
    const int32_t first = -int32_t(count / 2);
    mBlurTaps = count;
    // A deviation that is not positive (or NaN) would give 0/0 weights: all on the centre tap.
    if (!(mDispersion > 0.0f)) {
        for (uint32_t i = 0; i < count; ++i) mBlurWeights[i] = i == count / 2 ? 1.0f : 0.0f;
        return;
    }
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const float x = float(first + int32_t(i));
        mBlurWeights[i] = std::exp(-(x * x) / (2.0f * mDispersion * mDispersion));
        sum += mBlurWeights[i];
    }
    // A tiny positive dispersion gets here: the square of 1e-30 underflows to 0, the centre tap
    // becomes 0 / 0 and the sum NaN.
    if (!(sum > 0.0f) || !std::isfinite(sum)) {
        for (uint32_t i = 0; i < count; ++i) mBlurWeights[i] = i == count / 2 ? 1.0f : 0.0f;
        return;
    }
    for (uint32_t i = 0; i < count; ++i) mBlurWeights[i] /= sum;
}

// Outer taps weigh twice the centre and the weights sum to 1: 2/5 and 1/5 for type 4, 2/9 and 1/9
// for type 5, 2/13 and 1/13 for type 6. Types past 6 get a single tap of weight 0.
void uShadow::computeBoxBlurWeights() {
    switch (mVSMBlurType) {
        case 4:
            mBlurTaps = 3;
            for (uint32_t i = 0; i < 3; ++i) mBlurWeights[i] = i == 1 ? 0.2f : 0.4f;
            break;
        case 5:
            mBlurTaps = 5;
            for (uint32_t i = 0; i < 5; ++i) mBlurWeights[i] = i == 2 ? 0.11111111f : 0.22222222f;
            break;
        case 6:
            mBlurTaps = 7;
            for (uint32_t i = 0; i < 7; ++i) mBlurWeights[i] = i == 3 ? 0.07692308f : 0.15384616f;
            break;
        default:
            mBlurTaps = 1;
            mBlurWeights[0] = 0.0f;
            break;
    }
}

// --- light link and map cache ----------------------------------------------------------------

void uShadow::checkTargetLight() {
    if (mpTargetLight && !isLiveUnitOf(mpTargetLight, &uLight::DTI)) mpTargetLight = nullptr;
}

void uShadow::updateLightLink(cUnit* unit) {
    if (!unit || !unit->getDTI()->isKindOf(&uLight::DTI)) return;
    uLight* light = static_cast<uLight*>(unit);
    float box[20] = {};
    // The 20 floats are copied byte for byte into a JxOBB, so its first 80 bytes must have the
    // same layout. A light without a box turns the limit off; the old frame may stay, as receivers
    // read it only while mRangeLimit is set.
    if (light->getRangeOBB(box)) {
        mRangeLimit = (light->mLightFlags & 0x80) != 0;
        JxOBB obb{};
        std::memcpy(&obb, box, sizeof box);
        obb.extent.w = 0.0f;
        setLightFrame(obb);
    } else {
        mRangeLimit = false;
    }
}

// mCacheCountdown has two uses. While the cache is invalid it counts up, one per allowed update,
// until kCacheDrawFrames is reached and the next update marks the cache valid and sets it to 1.
// While the cache is valid, a value above 1 is a delayed invalidation counting down; on reaching 1
// the cache is dropped, and the same call can begin the refill.
void uShadow::updateMapCache() {
    if (!mMapCacheEnable) return;
    const CacheKeys now = currentKeys();
    if (std::memcmp(&now, &mCacheKeys, sizeof now) != 0) {
        mCacheKeys = now;
        mCacheValid = false;
        mCacheCountdown = 0;
    }
    if (!isCacheValid()) {
        mCacheValid = false;
        mCacheCountdown = 0;
    }
    if (mCacheValid) {
        if (mCacheCountdown > 1) {
            if (--mCacheCountdown == 1) {
                mCacheCountdown = 0;
                mCacheValid = false;
            }
        }
        if (mCacheValid) return;
    }
    if (!isCacheAllowed()) return;
    if (mCacheCountdown >= 1 && mCacheDrawRefused) {
        // The cache pass of the last frame did not draw whole (a caster's program was not
        // ready): draw it again rather than keep an incomplete cache.
        mCacheDrawRefused = false;
        mCacheCountdown = 1;
    } else if (mCacheCountdown >= kCacheDrawFrames) {
        mCacheValid = true;
        mCacheCountdown = 1;
        // Without a shadow system the static casters have no hash.
        const sShadow* system = sShadow::getInstance();
        mCacheHash = system ? system->getStaticCasterHash(0, mShadowGroup) : 0xFFFFFFFFu;
    } else {
        ++mCacheCountdown;
    }
}

// With n = 0 the cache is dropped at once. Otherwise a valid cache lasts n more updates: n = 2
// sets the countdown to 3, the next update makes it 2, and the one after drops the cache. A
// countdown already above 1 is not restarted by a further non-zero n.
void uShadow::invalidateMapCache(uint32_t n) {
    if (mCacheCountdown <= 1) mCacheCountdown = n ? n + 1 : 0;
    else if (n == 0) mCacheCountdown = 0;
    if (n == 0) mCacheValid = false;
}

bool uShadow::isCacheAllowed() const {
    if (getState() != kStateActive) return false;
    // Both bits of 0x4800 have to be set; one alone is not enough.
    if ((getStateWord() & 0x4800) != 0x4800) return false;
    return mManagedType == 0 ? mDrawEnable : mManagedVisible;
}

// --- receiver binding ------------------------------------------------------------------------

bool uShadow::isMappedToLight(const cUnit* light) const {
    return mMappedToLight && light && light == mpTargetLight;
}

// Expects a block already zeroed by writeReceiverBlock: the range entries 72-83 are written only
// when a limit applies but are read back at the end in either case.
void uShadow::fillCommonReceiverConstants(float* b) {
    if (mShadowMapType != 1) {
        float w = 1.0f, h = 1.0f;
        if (mpDepthMap) {
            w = float(mpDepthMap->getWidth());
            h = float(mpDepthMap->getHeight());
        }
        if (!(w > 0.0f)) w = 1.0f;
        if (!(h > 0.0f)) h = 1.0f;
        b[68] = w;
        b[69] = h;
        b[70] = 1.0f / w;
        b[71] = 1.0f / h;
    }
    JxOBB box{};
    if (mRangeLimit && getLightFrame(&box)) {
        const JxVector3 p = {box.frame.m[3][0], box.frame.m[3][1], box.frame.m[3][2], 0.0f};
        const float e[3] = {box.extent.x, box.extent.y, box.extent.z};
        for (uint32_t i = 0; i < 3; ++i) {
            // Each row turns a world position into a signed distance along one box axis, in units
            // of its extent, so -1..1 is inside. A centre at x = 100 with extent 50 gives (0.02,
            // 0, 0, -2): x = 150 yields 1 and x = 50 yields -1. An extent of 0 gives a zero row,
            // which yields 0 everywhere.
            const JxVector3 a = {box.frame.m[i][0], box.frame.m[i][1], box.frame.m[i][2], 0.0f};
            const float inv = e[i] != 0.0f ? 1.0f / e[i] : 0.0f;
            b[72 + 4 * i + 0] = a.x * inv;
            b[72 + 4 * i + 1] = a.y * inv;
            b[72 + 4 * i + 2] = a.z * inv;
            b[72 + 4 * i + 3] = -vecDot(p, a) * inv;
        }
    }
    // Property values that are not finite are written as 0, never as NaN.
    auto finiteOr0 = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    b[84] = finiteOr0(mBorderGradation != 0.0f ? 1.0f / mBorderGradation : 0.0f);
    b[85] = 1024.0f;
    if (mShadowMapType == 1) {
        b[87] = finiteOr0(mVarianceEpsilon);
        b[88] = finiteOr0(mPmaxPower);
    }
    for (uint32_t i = 72; i < 84; ++i) b[i] = finiteOr0(b[i]);
}

void uShadow::writeReceiverBlock(cDraw* context, uint32_t slot, bool cull) {
    float* block = context->newConstantBlock(slot, kReceiverFloats);
    if (!block) return;
    std::memset(block, 0, kReceiverFloats * sizeof(float));
    // Common values go in first, so fillReceiverConstants can replace any of them.
    fillCommonReceiverConstants(block);
    fillReceiverConstants(context, block, cull);
}

// With drawing disabled the slot gets null, so receivers do not go on reading an outdated map. A
// slot that is already empty is left untouched.
void uShadow::bindMapTexture(cDraw* context, uint32_t slot) {
    nDraw::Texture* map = mDrawEnable ? mpDepthMap : nullptr;
    if (map || context->getObjectSlot(slot).object != 0) context->setTextureSlot(slot, map);
}

uint32_t uShadow::receiverFilterOf(const uint32_t ids[8]) const {
    // The receivers pick their compare by this one choice alone. The cascaded VSM sets name no
    // choice (their programs hold the filter) and the light-space kind's single VSM map names
    // one of its own: with no choice the slot keeps the depth filter, which reads the (z, z^2)
    // texels as depths and darkens every receiver. A VSM map always takes the VSM compare.
    return mShadowMapType == 1 && mKind != kKindPoint ? kFilterVsm : ids[3];
}

void uShadow::bindShadow(cDraw* context, uint32_t cull, uint32_t useRange) {
    if (!context) return;
    if (float* kind = context->newConstantBlock(kSlotShadowKind, 4)) {
        kind[0] = float(mKind);
        kind[1] = float(getMapCount());
    }
    // Without a limit the slot's own id is passed explicitly, because a choice left by the shadow
    // bound before would otherwise stay in force.
    setShaderParameter(context, kSlotRangeSwitch, mRangeLimit && useRange ? kRangeLimited : kSlotRangeSwitch);
    uint32_t w[8] = {};
    getReceiverShaders(w);
    const uint32_t values[6] = {w[0], w[1], receiverFilterOf(w), w[4], w[5], w[6]};
    for (uint32_t i = 0; i < 6; ++i) setShaderParameter(context, kReceiverParams[i], values[i]);
    if (w[7]) context->setSlotDefault(kSlotSampler, w[7] & 0xfff);
    writeReceiverBlock(context, kSlotReceiver, cull != 0);
    bindMapTexture(context, kSlotMap);
    // Clears the samplers and maps of the four numbered slots, which earlier bindShadowSlot calls
    // may have filled.
    for (uint32_t p = 605; p <= 608; ++p) context->setSlotDefault(p, p);
    for (uint32_t t = 878; t <= 881; ++t)
        if (context->getObjectSlot(t).object != 0) context->setTextureSlot(t, nullptr);
}

// Same scheme for one of four slots, n from 0 to 3. It uses ids 2-6 where bindShadow uses 0, 1 and
// 3-6, and the filter has to be put into w[3] before the loop hands it on.
void uShadow::bindShadowSlot(cDraw* context, uint32_t n) {
    if (!context || n > 3) return;
    const SlotParams& s = kSlotParams[n];
    setShaderParameter(context, s.range, mRangeLimit ? kRangeLimited : s.range);
    uint32_t w[8] = {};
    getReceiverShaders(w);
    const uint32_t params[5] = {s.w2, s.w3, s.w4, s.w5, s.w6};
    w[3] = receiverFilterOf(w);
    for (uint32_t i = 0; i < 5; ++i) setShaderParameter(context, params[i], w[2 + i]);
    if (w[7]) context->setSlotDefault(s.sampler, w[7] & 0xfff);
    writeReceiverBlock(context, s.block, false);
    bindMapTexture(context, s.map);
}

// --- properties ------------------------------------------------------------------------------

void uShadow::registerProperties(JxPropertyList* list) {
    // Values that shape the maps or the blur go through their setters, so that an edit rebuilds
    // what depends on them; those registered as plain variables are just stored.
    cUnit::registerProperties(list);
    list->addMarker("Common", kJxPropGroup, 0x0006);
    list->addVariable(this, "mShadowGroup", kJxPropU32, &mShadowGroup, 0);
    list->addAccessor(this, "mShadowMapType", kJxPropU32, +[](void* o) { return shadowOf(o)->mShadowMapType; },
                      +[](void* o, uint32_t v) { shadowOf(o)->setShadowMapType(v); }, 0x80);
    list->addAccessor(this, "mMapSize", kJxPropU32, +[](void* o) { return shadowOf(o)->mMapSize; },
                      +[](void* o, uint32_t v) { shadowOf(o)->setMapSize(v); }, 0x80);
    list->addVariable(this, "mShadowViewDistance", kJxPropF32, &mShadowViewDistance, 0);
    list->addVariable(this, "mShadowDepthBias", kJxPropF32, &mShadowDepthBias, 0);
    list->addAccessor(this, "mShadowSlopeScaledDepthBias", kJxPropF32,
                      +[](void* o) { return shadowOf(o)->mShadowSlopeScaledDepthBias; },
                      +[](void* o, float v) { shadowOf(o)->mShadowSlopeScaledDepthBias = v; }, 0x80);
    list->addVariable(this, "mShadowDistanceScaledDepthBias", kJxPropF32, &mShadowDistanceScaledDepthBias, 0);
    // A second name for mShadowDistanceScaledDepthBias; both entries read and write the same
    // field.
    list->addAccessor(this, "mShadowSlopeDepthBias", kJxPropF32,
                      +[](void* o) { return shadowOf(o)->mShadowDistanceScaledDepthBias; },
                      +[](void* o, float v) { shadowOf(o)->mShadowDistanceScaledDepthBias = v; }, 0x82);
    list->addVariable(this, "mAlphaThreshold", kJxPropF32, &mAlphaThreshold, 0);
    list->addVariable(this, "mBackforwardViewDistance", kJxPropF32, &mBackforwardViewDistance, 0);
    list->addAccessor(this, "mStandBy", kJxPropBool, +[](void* o) { return uint8_t(shadowOf(o)->mStandBy); },
                      +[](void* o, uint8_t v) { shadowOf(o)->setStandBy(v != 0); }, 0x80);
    list->addAccessor(this, "mMappedToLight", kJxPropBool, +[](void* o) { return uint8_t(shadowOf(o)->mMappedToLight); },
                      +[](void* o, uint8_t v) { shadowOf(o)->mMappedToLight = v != 0; }, 0x80);
    // The list depends on mKind, so the kind has to be set before registration.
    if (mKind == kKindLightSpace || mKind == kKindStable)
        list->addVariable(this, "mDeferredShadow", kJxPropBool, &mDeferredShadow, 0);
    if (mKind == kKindSpot || mKind == kKindPoint)
        list->addAccessor(this, "ShadowMapCacheEnable", kJxPropBool,
                          +[](void* o) { return uint8_t(shadowOf(o)->mMapCacheEnable); },
                          +[](void* o, uint8_t v) { shadowOf(o)->setMapCacheEnable(v != 0); }, 0x80);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("Management", kJxPropGroup, 0x0006);
    list->addAccessor(this, "mManagedType", kJxPropU32, +[](void* o) { return shadowOf(o)->mManagedType; },
                      +[](void* o, uint32_t v) { shadowOf(o)->setManagedType(v); }, 0x80);
    list->addVariable(this, "mPriorityBias", kJxPropF32, &mPriorityBias, 0);
    list->addVariable(this, "mDrawEnable", kJxPropBool, &mDrawEnable, 0x0003);
    list->addVariable(this, "mShadowAttn", kJxPropF32, &mShadowAttn, 0x0003);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("VSM", kJxPropGroup, 0x0006);
    list->addAccessor(this, "mVSMBlurType", kJxPropU32, +[](void* o) { return shadowOf(o)->mVSMBlurType; },
                      +[](void* o, uint32_t v) { shadowOf(o)->setVSMBlurType(v); }, 0x80);
    list->addAccessor(this, "mDispersion", kJxPropF32, +[](void* o) { return shadowOf(o)->mDispersion; },
                      +[](void* o, float v) { shadowOf(o)->setDispersion(v); }, 0x80);
    list->addVariable(this, "mVarianceEpsilon", kJxPropF32, &mVarianceEpsilon, 0);
    list->addVariable(this, "mPmaxPower", kJxPropF32, &mPmaxPower, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("PCF", kJxPropGroup, 0x0006);
    // Reads as 0 while the map type is not 0, though the stored value is kept and shows again when
    // the type returns to 0.
    list->addAccessor(this, "mPCFType", kJxPropU32,
                      +[](void* o) { return shadowOf(o)->mShadowMapType != 0 ? 0u : shadowOf(o)->mPCFType; },
                      +[](void* o, uint32_t v) { shadowOf(o)->mPCFType = v; }, 0x80);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("Color", kJxPropGroup, 0x0006);
    list->addVariable(this, "mBorderGradation", kJxPropF32, &mBorderGradation, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("Textures", kJxPropGroup, 0x0006);
    list->addVariable(this, "mpDepthMap", kJxPropClassRef, &mpDepthMap, 0x0003);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
}
