// uSpotShadow: the shadow map of a spot light: one square map rendered from the light position
// with a perspective camera whose field of view is the light's cone. It follows a uSpotLight
// (position, direction, cone, spread, range copied every frame), takes a range-limit box from
// the light, and can keep a map cache: casters with the static bit 0x2000 are drawn into the
// cache only when the light's shape changed, and each frame the cache is copied into the live
// map before the other casters are drawn over it.
//
// Threads: as uShadow.
#pragma once

#include "engine/scene/shadow/shadow.h"

class uSpotShadow : public uShadow {
    JX_DECLARE_CLASS(uSpotShadow)
public:
    static constexpr uint32_t kMipSelector = 0x753ad7d6;
    static constexpr uint32_t kCasterDepth = 0xe42a5728;
    static constexpr uint32_t kCasterVsm = 0xbe2b0729;

    uSpotShadow();
    ~uSpotShadow() override;

    void registerProperties(JxPropertyList* list) override;
    void moveLate() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    bool intersectsSphere(const SceneSphere& sphere) override;
    bool getLightFrame(JxOBB* out) override;
    void setLightFrame(const JxOBB& box) override;
    void getInfluenceSphere(SceneSphere* out) override;
    bool getCacheEntry(const ShadowLightVolume** out) override;
    void createMaps() override;
    void releaseExtraMaps() override;
    void drawMaps(cDraw* context) override;
    void setCasterConstants(cDraw* context) override;
    void buildMips(cDraw* context, nDraw::Texture* map, nDraw::Texture* temp) override;
    void pushCasterTag(cDraw* context, const ShadowPassDesc& desc) override;
    bool isCacheValid() override;
    void getReceiverShaders(uint32_t ids[8]) override;
    void fillReceiverConstants(cDraw* context, float* block, bool cull) override;

    // Copies the cache map and depth into the live map and depth textures.
    void copyShadowMapCache(cDraw* context);
    // The spot camera. False for a camera that cannot be projected: a range that is not
    // positive, a near clip that is not positive or not below the range, a cone outside
    // (0, 180) degrees.
    bool computeLightCamera(JxMatrix44* view, JxMatrix44* projection) const;

    JxVector3 mLightPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mLightDir = {0.0f, 0.0f, 1.0f, 0.0f};
    float mLightCone = 45.0f;
    float mLightSpread = 15.0f;
    JxOBB mRangeOBB{JxMatrix44::identity(), {200.0f, 200.0f, 200.0f, 0.0f}};
    // The cone's bounding box while managed by the shadow system.
    ShadowLightVolume mLightVolume;

private:
    struct Shape {
        JxVector3 pos, dir;
        float cone, spread;
        JxOBB box;
    } mCached{};
    nDraw::Texture* mpShareSource[2] = {};
};

// Square targets of a spot-type map: every out reference given receives a new texture or null.
void createSpotShadowTargets(uint32_t mapType, uint32_t size, nDraw::Texture** map, nDraw::Texture** temp,
                             nDraw::Texture** depth, bool privateDepth, nDraw::Texture* const shareSource[2],
                             bool tempFromShare, const uint32_t* shareArgument);
