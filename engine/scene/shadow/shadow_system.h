// sShadow: the shadow system. It manages shadow units centrally: a list of nodes, one per
// managed shadow unit; every frame it rates each managed shadow in every active camera viewport
// (screen coverage, distance, occlusion history and the unit's bias), keeps the best shadows of
// each view in mResourceNum slots with hysteresis, fades shadows in and out through a small
// per-node, per-view state machine, and owns two pools of map resources (spot maps, point maps)
// with a pool of view-consistent cache maps that it lends to the nodes whose shadows hold a slot
// in the cached views. It also keeps, per view and shadow group, a hash of the set of static
// casters, which a shadow unit records when its cached map becomes valid.
//
// The main system does not create it; shadow units work without it. Nodes come from the
// "Nodes" property list (or addNode); each names its shadow unit. A node whose unit is no
// shadow unit, or whose unit is neither born nor active, loses the reference.
//
// Slot tables: two buffers (this frame, last frame) x 8 views x 16 slots. Views are the camera
// system's viewports 0-7.
//
// Threads: update runs on the game thread without the lock; clearAll, releaseAllResources and
// the setters that rebuild both resource groups take the system lock (re-entrant).
#pragma once

#include <cstdint>

#include "engine/core/jx_array.h"
#include "engine/core/property_values.h"
#include "engine/core/vector_types.h"
#include "engine/framework/system.h"

class cUnit;
class uShadow;
class sShadow;
namespace nDraw {
class Texture;
class OcclusionQuery;
}  // namespace nDraw

// The view being rated: viewport rectangle, matrices, near-plane depth, eye, frustum planes
// (inward normals: inside when n.p + d >= 0) and the near-plane box.
class sShadowViewInfo {
public:
    // From the camera system's viewport v; the valid flag is cleared for v above 7 or without a
    // camera system.
    void update(uint32_t v);
    // From given values (the camera system's path ends here too).
    void set(uint32_t v, const JxRect& region, const JxMatrix44& view, const JxMatrix44& projection,
             const JxVector4 planes[6]);
    // Share 0-1 of the viewport covered by the projection of the axis-aligned box.
    float getScreenCoverage(const JxAABB& box) const;
    bool isSphereVisible(const JxVector3& centre, float radius) const;

    bool valid = false;
    uint32_t index = 0;
    JxRect region = {0, 0, 0, 0};
    JxMatrix44 view = JxMatrix44::identity();
    JxMatrix44 projection = JxMatrix44::identity();
    JxMatrix44 viewProjection = JxMatrix44::identity();
    float nearDepth = 0.0f;
    JxVector4 eye = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector4 planes[6] = {};
    JxOBB nearBox{JxMatrix44::identity(), {0.0f, 0.0f, 0.0f, 0.0f}};
};

// One managed shadow's rating in one view: priority, distance attenuation, fade and state
// (0 hidden, 1 shown, 2 fading in, 3 fading out), and the visibility, occlusion and near-plane
// histories (bit 0 this frame, bit n n frames ago). Owns its occlusion query.
class cShadowPriorityState : public JxObject {
    JX_DECLARE_CLASS(cShadowPriorityState)
public:
    enum : uint32_t { kHidden = 0, kShown = 1, kFadingIn = 2, kFadingOut = 3 };
    // Latency tolerances above this would shift the appear-at-once masks past 32 bits.
    static constexpr uint32_t kMaxLatencyTolerance = 30;

    // withQuery: create the occlusion query (none when its allocation fails).
    explicit cShadowPriorityState(bool withQuery = true);
    ~cShadowPriorityState() override;
    cShadowPriorityState(const cShadowPriorityState&) = delete;
    cShadowPriorityState& operator=(const cShadowPriorityState&) = delete;

    void registerProperties(JxPropertyList* list) override;

    // Rates `unit` in the view described by `view` (index v).
    void update(const sShadow& system, const sShadowViewInfo& view, uShadow* unit, uint32_t v);
    // One frame of the fade state machine; clears the selected and evicted flags.
    void step(const sShadow& system, uShadow* unit);
    bool canAppearAtOnce(const sShadow& system) const;
    // Resets fade, state and the selected flag (a holder replaced at once).
    void reset() {
        mAttenuationFade = 0.0f;
        mState = kHidden;
        mSelected = false;
    }

    float mPriority = 0.0f;
    float mAttenuationDistance = 1.0f;
    float mAttenuationFade = 0.0f;
    uint32_t mState = kHidden;
    uint32_t mVisibleHistory = 0;
    uint32_t mOcclusionVisibleHistory = 0;
    uint32_t mIntersectNearPlaneHistory = 0;
    uint32_t mFrameLastOcclusion = 0;
    bool mSelected = false;
    bool mEvicted = false;
    nDraw::OcclusionQuery* mpQuery = nullptr;
};

class sShadow : public cSystem {
    JX_DECLARE_CLASS(sShadow)
public:
    static constexpr uint32_t kViews = 8;
    static constexpr uint32_t kSlots = 16;
    static constexpr uint32_t kMaxResources = 16;
    static constexpr uint32_t kMaxCacheMaps = 32;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    class Node;
    using ViewInfo = sShadowViewInfo;

    struct Slot {
        float priority = 0.0f;
        Node* node = nullptr;
        uint32_t resource = kNone;
    };

    // One pooled map: the map, a temporary texture (VSM maps) and the depth target.
    class Resource : public JxObject {
        JX_DECLARE_CLASS(Resource)
    public:
        Resource() = default;
        ~Resource() override { releaseTextures(); }
        Resource(const Resource&) = delete;
        Resource& operator=(const Resource&) = delete;
        void registerProperties(JxPropertyList* list) override;
        void releaseTextures();

        uint32_t mSize = 0;
        uint32_t mMapType = 0;
        nDraw::Texture* mDepthMap = nullptr;
        nDraw::Texture* mpTemp = nullptr;
        nDraw::Texture* mpDepthStencil = nullptr;
    };

    // One cache map lent to a node.
    class ViewConsistentResource : public JxObject {
        JX_DECLARE_CLASS(ViewConsistentResource)
    public:
        ViewConsistentResource() = default;
        ~ViewConsistentResource() override { releaseTextures(); }
        ViewConsistentResource(const ViewConsistentResource&) = delete;
        ViewConsistentResource& operator=(const ViewConsistentResource&) = delete;
        void registerProperties(JxPropertyList* list) override;
        void releaseTextures();

        uint32_t mSize = 0;
        uint32_t mMapType = 0;
        nDraw::Texture* mDepthMapCache = nullptr;
        nDraw::Texture* mDepthStencilMapCache = nullptr;
        uint32_t mKind = 2;
        bool mLent = false;
        uint32_t mId = kNone;
    };

    // A pool of maps of one kind (0 spot, 1 point) with its cache maps.
    class ResourceGroup : public JxObject {
        JX_DECLARE_CLASS(ResourceGroup)
    public:
        ResourceGroup();
        ~ResourceGroup() override;
        ResourceGroup(const ResourceGroup&) = delete;
        ResourceGroup& operator=(const ResourceGroup&) = delete;
        void registerProperties(JxPropertyList* list) override;

        void createResources();
        void releaseResources();
        Resource* getResource(uint32_t index) const;
        void setResourceCount(uint32_t n);
        // Lending: a cache map from the free-id stack (none when none is free).
        ViewConsistentResource* takeCacheMap();
        void giveBackCacheMap(ViewConsistentResource* map);

        uint32_t getResourceCount() const { return mResourceCount; }
        uint32_t getFreeCount() const { return mFreeCount; }
        bool isCreated() const { return mCreated; }
        ViewConsistentResource* getCacheMap(uint32_t id) const { return id < kMaxCacheMaps ? mpCacheMaps[id] : nullptr; }
        // Whether a texture of the group had its contents lost (clears the flags).
        bool takeLostContents();

        sShadow* mpOwner = nullptr;
        uint32_t mResourceType = 0;
        uint32_t mResourceCount = 0;
        uint32_t mMapSize = 128;
        uint32_t mMapType = 0;
        bool mCacheEnabled = false;
        uint32_t mCacheViews = 1;
        nDraw::Texture* mpShared[2] = {};

    private:
        friend class sShadow;
        bool mCreated = false;
        Resource* mpResources[kMaxResources] = {};
        ViewConsistentResource* mpCacheMaps[kMaxCacheMaps] = {};
        uint32_t mFreeCount = 0;
        uint32_t mFreeIds[kMaxCacheMaps];
    };

    // One managed shadow unit: its eight per-view states and its lent cache map.
    class Node : public JxObject {
        JX_DECLARE_CLASS(Node)
    public:
        Node() = default;
        // Gives the cache map back and deletes the states.
        ~Node() override;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        void registerProperties(JxPropertyList* list) override;

        // The unit when it is a born or active shadow unit; otherwise the reference is dropped.
        uShadow* getShadow();
        void giveBackCacheMap();

        cUnit* mpShadow = nullptr;
        cShadowPriorityState* mpState[kViews] = {};
        ViewConsistentResource* mpVCResource = nullptr;
        bool mNeedsCache = false;
        // The group the cache map came from (given back to it).
        ResourceGroup* mpVCGroup = nullptr;
    };

    sShadow();
    ~sShadow() override;
    static sShadow* getInstance() { return sInstance; }

    void registerProperties(JxPropertyList* list) override;
    void clearAll() override;
    void update() override;

    // The frame update with the views already gathered (views[v].valid false: viewport v is
    // absent, hidden or without camera). update gathers them from the camera system.
    void updateViews(const sShadowViewInfo views[kViews]);

    void releaseAllResources();
    uint32_t getStaticCasterHash(uint32_t view, uint32_t group) const;
    void invalidateAllMapCaches();
    void releaseCacheResources();
    void computeStaticCasterHashes();

    void setResourceNum(uint32_t n);
    void setCacheEnabledViewNum(uint32_t n);
    void setShadowMapCacheEnable(bool on);
    void setSpotShadowMapSize(uint32_t n);
    void setPointShadowMapSize(uint32_t n);
    void setSpotShadowMapType(uint32_t t);
    void setPointShadowMapType(uint32_t t);
    void setFadeDistance(float d);
    void setVisibleDistance(float d);
    void setNodeCount(uint32_t n);
    // Appends a node for `unit`; the node, or null when the list cannot grow.
    Node* addNode(uShadow* unit);

    uint32_t getNodeCount() const { return mNodes.getLength(); }
    Node* getNode(uint32_t i) const { return static_cast<Node*>(mNodes.getAt(i)); }
    const Slot& getSlot(uint32_t view, uint32_t slot, bool lastFrame = false) const {
        return mSlots[lastFrame ? 1 - mCurrent : mCurrent][view % kViews][slot % kSlots];
    }
    ResourceGroup& getGroup(uint32_t i) { return mGroups[i ? 1 : 0]; }
    uint32_t getResourceNum() const { return mResourceNum; }
    uint32_t getCacheEnabledViewNum() const { return mCacheEnabledViewNum; }
    bool getShadowMapCacheEnable() const { return mShadowMapCacheEnable; }
    float getFadeDistance() const { return mFadeDistance; }
    float getVisibleDistance() const { return mVisibleDistance; }
    uint32_t getQueryFrameLatencyTolerance() const {
        return mQueryFrameLatencyTolerance < cShadowPriorityState::kMaxLatencyTolerance
                   ? mQueryFrameLatencyTolerance
                   : cShadowPriorityState::kMaxLatencyTolerance;
    }

    bool mManagementEnable = false;
    bool mQueryEnable = true;
    bool mQueryDispEnable = false;
    uint32_t mQueryFrameLatencyTolerance = 0;
    uint32_t mQueryVisibleThresholdPixelNumber = 0;
    float mAttenuationDelta = 0.1f;
    float mBlendWeightPriority = 0.5f;
    float mThresholdPriorityDelta = 0.1f;
    bool mContinuousShadowMapCacheValidation = false;
    uint32_t mToleranceFrameLengthUpdateShadowMapCache = 5;

private:
    void rateView(uint32_t v, const sShadowViewInfo& view);
    void assignResources(uint32_t v);
    void lendCacheMaps(const sShadowViewInfo views[kViews]);
    void deleteNodesFrom(uint32_t n);

    static sShadow* sInstance;

    JxArray mNodes;
    ResourceGroup mGroups[2];
    uint32_t mResourceNum = 0;
    uint32_t mCacheEnabledViewNum = 1;
    Slot mSlots[2][kViews][kSlots];
    sShadowViewInfo mViewInfo;
    uint32_t mCurrent = 0;
    float mFadeDistance = 3000.0f;
    float mVisibleDistance = 4000.0f;
    bool mShadowMapCacheEnable = false;
    uint32_t mHashes[kViews][2];
};

// Square atlas targets of a point-type map (3 x 2 cells of `size`): every out reference given
// receives a new texture or null. forCache: the depth target is a private one of the cache;
// shared: the temporary and depth targets are private textures instead of pooled ones.
void createPointShadowTargets(uint32_t mapType, uint32_t size, nDraw::Texture** map, nDraw::Texture** temp,
                              nDraw::Texture** depth, bool forCache, nDraw::Texture* const sharing[2], bool shared);
