// uShadow: the abstract base of the shadow-map units. A shadow unit draws the depth (or the VSM
// moments) of the casting units into a map from a light camera, then draws the receiving units
// with the map bound; the scene binds a registered shadow into the draw contexts of receivers
// it draws itself. The base holds the maps, the common properties, the caster rasterizer
// states, the VSM blur weights, the map-cache state and the receiver binding; each kind (uniform,
// spot, ...) computes its light camera and fills its part of the receiver constants.
//
// Draw attributes (cUnit::mDrawMode) of shadowing: casters 0x8 (shadow group 0) or 0x200
// (group 1), receivers 0x4 or 0x100, static casters (drawn once into a map cache) 0x2000.
//
// Receiver constant block (92 floats, constant block 601 for the main shadow, 644-647 for the
// receiver slots): the base writes floats 68-88 (map size, range box rows, border gradation, VSM
// constants), the kind the rest: light position 0-2, 1 / range 3, light direction 5-7, the
// split distances 8-11 and the receiver texture matrix (world to map u, v, light depth, w) at
// 12-27.
//
// Threads: property edits and the move phases on the game thread; draw and bind on the job
// thread of the context they are given, writing only that context (and the textures' last-use
// frame).
#pragma once

#include <cstdint>

#include "engine/core/matrix44.h"
#include "engine/core/property_values.h"
#include "engine/core/vector_types.h"
#include "engine/framework/unit.h"
#include "engine/render/scene_unit.h"

class cDraw;
namespace nDraw {
class Texture;
class RasterizerState;
}  // namespace nDraw

// One caster pass: the targets, the light camera, the region of the map and how to draw.
struct ShadowPassDesc {
    nDraw::Texture* map = nullptr;
    nDraw::Texture* depth = nullptr;
    JxMatrix44 view = JxMatrix44::identity();
    JxMatrix44 projection = JxMatrix44::identity();
    JxRect viewport = {0, 0, 0, 0};
    bool clear = true;
    // A rectangle cleared first when it is not empty (the whole map of several splits at once,
    // so that the map's content is named afresh each frame), to (1, 1, 1, 1) and depth 1, or to
    // zeros when clearRectZero is set (what fresh targets hold); the viewport's own clear
    // follows when clear is set.
    JxRect clearRect = {0, 0, 0, 0};
    bool clearRectZero = false;
    const void* corners = nullptr;
    // 0 plain, 1 drawing the map cache, 2 drawing over a copied cache.
    uint32_t passMode = 0;
};

// The bounding volume of a light's shadow that the shadow system tests against a view's near
// plane: a box (frame rows the axes, row 3 the centre; half extents).
struct ShadowLightVolume {
    JxOBB box{JxMatrix44::identity(), {1.0f, 1.0f, 1.0f, 0.0f}};
    // The box around a spot cone (cone a full angle in degrees) of `range`.
    void setSpotCone(const JxVector3& position, const JxVector3& direction, float cone, float range);
    // The box around a sphere.
    void setSphere(const JxVector3& centre, float radius);
    bool intersects(const JxOBB& other) const;
};

class uShadow : public cUnit, public cSceneShadow {
    JX_DECLARE_CLASS(uShadow)
public:
    enum Kind : uint32_t { kKindLightSpace = 0, kKindStable = 1, kKindUniform = 2, kKindSpot = 3, kKindPoint = 4 };
    // Draw attributes.
    static constexpr uint32_t kCasterBit0 = 0x8, kCasterBit1 = 0x200;
    static constexpr uint32_t kReceiverBit0 = 0x4, kReceiverBit1 = 0x100;
    static constexpr uint32_t kStaticCasterBit = 0x2000;
    // Unit group "SystemShadow".
    static constexpr uint64_t kSystemShadowGroup = 2;
    static constexpr uint32_t kReceiverFloats = 92;
    static constexpr uint32_t kMaxBlurTaps = 11;
    // Map sizes are kept in this range (multiples of 32).
    static constexpr uint32_t kMinMapSize = 32, kMaxMapSize = 4096;
    // Frames the map cache is drawn before it counts as valid: a first frame's casters may not
    // reach the device (their programs are still being resolved), so one drawing frame could
    // leave the cache empty for good.
    static constexpr uint32_t kCacheDrawFrames = 2;
    // Maps of several splits or faces, each drawn and none blurred across its edge, are cleared
    // whole once before the first split instead of split by split while this is on (as it is by
    // default): the same bytes, under a content name that stays the same from frame to frame so
    // that the device can keep the draws of a still scene. Tests turn it off to compare.
    // Answers the setting before.
    static bool setClearWholeMapOnce(bool on);
    static bool clearsWholeMapOnce();

    // Shader-system entries.
    static constexpr uint32_t kSlotCasterLight = 593;
    static constexpr uint32_t kSlotShadowKind = 594;
    static constexpr uint32_t kSlotShadowCount = 595;
    static constexpr uint32_t kSlotDeferredTerm = 596;
    static constexpr uint32_t kSlotCasterStates = 597;
    static constexpr uint32_t kSlotCasterBias = 598;
    static constexpr uint32_t kSlotReceiver = 601;
    static constexpr uint32_t kSlotReceiverSlot0 = 644;
    static constexpr uint32_t kSlotMap = 877;
    static constexpr uint32_t kSlotMapSlot0 = 878;
    static constexpr uint32_t kSlotRangeSwitch = 1664;
    static constexpr uint32_t kRangeLimited = 0xd2179681;
    static constexpr uint32_t kSlotCasterVariant = 1827;
    static constexpr uint32_t kCasterVariantBias = 0xed98e724;
    static constexpr uint32_t kCasterVariantPlain = 0xa9708725;
    static constexpr uint32_t kSlotCasterShader = 1831;
    static constexpr uint32_t kSlotSampler = 604;
    // Receiver selector parameters of the main shadow (w0, w1, w3, w4, w5, w6).
    static constexpr uint32_t kReceiverParams[6] = {0xa97eb69e, 0xada6169f, 0x51056686,
                                                    0xf45c2696, 0x765c669b, 0x8187a679};
    // Receiver filter choices (w3): hard, PCF 1, PCF 2, other, VSM.
    static constexpr uint32_t kFilterHard = 0x858ec688, kFilterPcf1 = 0xd024d68b,
                              kFilterPcf2 = 0x6816b68e, kFilterOther = 0x51056686,
                              kFilterVsm = 0x4c59a691;

    uShadow();
    ~uShadow() override;
    // The receivers' filter choice bound for the selector set `ids` of getReceiverShaders.
    uint32_t receiverFilterOf(const uint32_t ids[8]) const;

    void registerProperties(JxPropertyList* list) override;
    void start() override;
    uint64_t getSystemGroup() override { return kSystemShadowGroup; }
    void draw(cDraw* context) override;
    void getSceneKind(uint32_t* kind, uint32_t* order) override;

    // --- what each kind adds ------------------------------------------------------------------
    virtual bool intersectsSphere(const SceneSphere&) { return true; }
    virtual bool getLightFrame(JxOBB*) { return false; }
    virtual void setLightFrame(const JxOBB&) {}
    virtual void getInfluenceSphere(SceneSphere* out) { *out = {0.0f, 0.0f, 0.0f, 0.0f}; }
    // The light volume the shadow system tests when the unit is managed; false in the base.
    virtual bool getCacheEntry(const ShadowLightVolume** out) {
        (void)out;
        return false;
    }
    virtual void createMaps() = 0;
    virtual void releaseExtraMaps() {}
    virtual void drawMaps(cDraw*) {}
    virtual void setCasterConstants(cDraw*) {}
    virtual void buildMips(cDraw*, nDraw::Texture*, nDraw::Texture*) {}
    virtual void cropCasterRegion(cDraw*, const void*) {}
    virtual void pushCasterTag(cDraw* context, const ShadowPassDesc& desc);
    virtual bool isCacheValid() { return true; }
    virtual void getReceiverShaders(uint32_t ids[8]) { (void)ids; }
    virtual void fillReceiverConstants(cDraw*, float*, bool) {}
    // Maps (cascades) the receivers are told of.
    virtual uint32_t getMapCount() const { return 1; }

    // --- cSceneShadow ---------------------------------------------------------------------------
    uint32_t getShadowType() const override { return mShadowGroup ? 1u : 0u; }
    bool isShadowDisabled() const override { return mStandBy || !mDrawEnable; }
    uint32_t getShadowPriority() const override { return 0; }
    bool acceptsReceiver(const void*) override { return true; }
    // slot: 1 binds with the culling frustum cut to the shadow; flag: 1 uses the range box.
    void bindShadow(cDraw* context, uint32_t cull, uint32_t useRange) override;
    void bindShadowSlot(cDraw* context, uint32_t slot) override;
    bool isMappedToLight(const cUnit* light) const override;
    bool isLightShadow() const override { return mMappedToLight && mpTargetLight; }

    // --- the base's operations ------------------------------------------------------------------
    uint32_t getKind() const { return mKind; }
    void releaseMaps();
    void writeShadowCountFlag(cDraw* context);
    void setStandBy(bool b);
    void setShadowMapType(uint32_t t);
    void setMapCacheEnable(bool b);
    void setMapSize(uint32_t n);
    void setManagedType(uint32_t m);
    void setVSMBlurType(uint32_t m);
    void setDispersion(float d);
    void computeGaussianBlurWeights();
    void computeBoxBlurWeights();
    void updateLightLink(cUnit* light);
    void updateMapCache();
    void invalidateMapCache(uint32_t n);
    bool isCacheAllowed() const;
    void fillCommonReceiverConstants(float* block);
    // The receiver block's steps of a binding: a block of `slot` from the context, zeroed, the
    // base floats and the kind's.
    void writeReceiverBlock(cDraw* context, uint32_t slot, bool cull);
    // Drops the target light once it is neither born nor active, or when it is no light.
    void checkTargetLight();

    // --- passes (shadow_pass.cpp) ----------------------------------------------------------------
    void drawShadowMap(cDraw* context, const ShadowPassDesc& desc);
    void beginCasterPass(cDraw* context, nDraw::Texture* map, nDraw::Texture* depth,
                         const JxMatrix44& view, const JxMatrix44& projection, const JxRect& viewport,
                         bool clear);
    void drawReceivers(cDraw* context);
    void blurShadowMap(cDraw* context, nDraw::Texture* map, const JxRect& rect);
    void setupBlurPass(cDraw* context, uint32_t size, const JxVector2& a, const JxVector2& b);

    // The number of blur taps of the current weights and the weights.
    uint32_t getBlurTapCount() const { return mBlurTaps; }
    const float* getBlurWeights() const { return mBlurWeights; }
    bool isStarted() const { return mStarted; }
    bool getMapCacheEnable() const { return mMapCacheEnable; }
    bool isCacheValidFlag() const { return mCacheValid; }
    uint32_t getCacheCountdown() const { return mCacheCountdown; }
    // The static-caster hash recorded when the cache became valid.
    uint32_t getCacheHash() const { return mCacheHash; }
    bool getRangeLimit() const { return mRangeLimit; }
    void setRangeLimit(bool b) { mRangeLimit = b; }
    float getNearClip() const { return mNearClip; }
    void setNearClip(float d) { mNearClip = d; }
    nDraw::Texture* getTempMap() const { return mpTempMap; }
    nDraw::Texture* getDepthTarget() const { return mpDepthTarget; }
    nDraw::Texture* getCacheMap() const { return mpCacheMap; }
    nDraw::Texture* getCacheDepth() const { return mpCacheDepth; }

    nDraw::Texture* mpDepthMap = nullptr;
    float mShadowViewDistance = 8192.0f;
    JxVector4 mShadowViewSize = {1000.0f, 1000.0f, 0.0f, 0.0f};
    float mBackforwardViewDistance = 4000.0f;
    uint32_t mShadowMapType = 0;
    cUnit* mpTargetLight = nullptr;
    bool mTargetLightEnable = false;
    uint32_t mMapSize = 512;
    bool mStandBy = false;
    bool mDrawEnable = true;
    float mShadowAttn = 1.0f;
    float mDispersion = 1.0f;
    uint32_t mShadowGroup = 0;
    float mShadowDepthBias = 0.0f;
    float mShadowSlopeScaledDepthBias = 0.0f;
    float mShadowDistanceScaledDepthBias = 0.0f;
    float mAlphaThreshold = 0.125f;
    float mBorderGradation = 0.35f;
    uint32_t mPCFType = 1;
    uint32_t mVSMBlurType = 0;
    float mPmaxPower = 4.0f;
    float mVarianceEpsilon = 0.0001f;
    bool mMappedToLight = false;
    bool mDeferredShadow = false;
    uint32_t mManagedType = 0;
    float mPriorityBias = 0.0f;
    // Replaces mDrawEnable in the cache test of managed units.
    bool mManagedVisible = false;

protected:
    // Map levels of a VSM map of `size`: 1 plus the halvings that bring it to 8 or less.
    static uint32_t vsmLevels(uint32_t size);
    // Texture references the kinds create (one reference each, released by releaseMaps).
    nDraw::Texture* mpTempMap = nullptr;
    nDraw::Texture* mpExtraMap = nullptr;
    nDraw::Texture* mpDepthTarget = nullptr;
    nDraw::Texture* mpCacheMap = nullptr;
    nDraw::Texture* mpCacheDepth = nullptr;
    uint32_t mKind = kKindUniform;
    bool mStarted = false;
    float mNearClip = 16.0f;
    bool mRangeLimit = false;
    bool mCacheValid = false;
    uint32_t mCacheCountdown = 0;
    bool mMapCacheEnable = false;
    uint32_t mCacheHash = 0xFFFFFFFFu;
    // Set by a cache pass during which the context refused a draw.
    bool mCacheDrawRefused = false;

private:
    void rebuildBlurWeights();
    void bindMapTexture(cDraw* context, uint32_t slot);

    float mBlurWeights[kMaxBlurTaps] = {};
    uint32_t mBlurTaps = 0;
    nDraw::RasterizerState* mpCasterStates[3] = {};
    // Values the cached map was drawn with.
    struct CacheKeys {
        uint32_t group;
        float depthBias, slopeBias, viewDistance, nearClip, alphaThreshold, borderGradation;
    } mCacheKeys{};
    CacheKeys currentKeys() const;
};

// Sets parameter (p & 0xfff) to the shader system's entry (v & 0xfff); nothing for v = 0.
void setShaderParameter(cDraw* context, uint32_t parameter, uint32_t value);
// Puts receiver slot 0-3 of a context back to no shadow; nothing for a slot above 3.
void clearShadowSlot(cDraw* context, uint32_t slot);
// The receiver texture matrix view x projection x T (T: u = 0.5 x + 0.5 w, v = -s y + o w).
JxMatrix44 shadowTextureMatrix(const JxMatrix44& view, const JxMatrix44& projection, float s = 0.5f,
                               float o = 0.5f);
// The culling frustum of the context cut to the light camera and `distance`.
void setShadowCullFrustum(cDraw* context, const JxMatrix44& view, const JxMatrix44& projection,
                          float distance);
// The culling planes of the context from the corners of an inverse view-projection (clip depth
// 0 to zFar).
void writeShadowFrustumPlanes(cDraw* context, const JxMatrix44& inverseViewProjection, float zFar);
// One full-target quad (triangle strip of four (x, y, z) vertices).
void drawShadowScreenQuad(cDraw* context);
// The mip levels 1.. of `texture` from the level above each (downsampling selector `selector`).
void buildShadowMipChain(cDraw* context, nDraw::Texture* texture, nDraw::Texture* override,
                         uint32_t selector);
// Whether every entry of the matrices and of their receiver matrix is finite (a light camera
// that projects).
bool isFiniteCamera(const JxMatrix44& view, const JxMatrix44& projection);
// Whether `unit` is a unit of `dti` (or derived) that is born or active.
bool isLiveUnitOf(const cUnit* unit, const JxDTI* dti);
