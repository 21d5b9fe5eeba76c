// The shadow system: its setters' clamps, the pooled map resources and cache maps, the view
// record and screen coverage, the fade state machine and its appear-at-once rule, the slot
// assignment over eight views (threshold takeover, eviction fade, no resources), random frames
// keeping one holder per index and view, the node list's empty entries and dropped references,
// and the static-caster hash a unit records with its cache.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "engine/core/crc32.h"
#include "engine/core/geometry.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/framework/unit_system.h"
#include "engine/render/texture.h"
#include "engine/render/texture_test_support.h"
#include "engine/scene/shadow/shadow_system.h"
#include "engine/scene/shadow/spot_shadow.h"
#include "engine/scene/shadow/uniform_shadow.h"

namespace {

// A camera at the origin looking down -Z (90 degrees, square), its viewport 100 x 100.
sShadowViewInfo testView(uint32_t v, JxRect region = {0, 0, 100, 100}, float nearClip = 1.0f) {
    JxMatrix44 projection;
    setPerspectiveFovRH(projection, nearClip, 10000.0f, 1.5707964f, 1.0f);
    JxFrustum frustum;
    frustum.setPerspective(1.5707964f, 1.0f, nearClip, 10000.0f);
    JxVector4 planes[6];
    for (uint32_t i = 0; i < 6; ++i) planes[i] = frustum.getPlane(i);
    sShadowViewInfo info;
    info.set(v, region, JxMatrix44::identity(), projection, planes);
    return info;
}

// An eligible managed spot shadow in front of the test camera; its priority is the shared
// geometry's rating plus `bias`.
struct ManagedSpot {
    explicit ManagedSpot(float bias) {
        s.setState(cUnit::kStateActive);
        s.setDrawFlag(true);
        s.setDraw2Flag(true);
        s.setDrawView(0xff);
        s.mDrawMode = 1;
        s.mManagedType = 3;
        s.mPriorityBias = bias;
        s.mLightPos = {0.0f, 0.0f, -500.0f, 0.0f};
        s.mLightDir = {0.0f, 0.0f, -1.0f, 0.0f};
        s.mShadowViewDistance = 200.0f;
        s.moveLate();  // the light volume of the cone
    }
    uSpotShadow s;
};

TEST(ShadowSystemSetters, ClampsAndRoundings) {
    sShadow system;
    system.setSpotShadowMapSize(100);
    EXPECT_EQ(system.getGroup(0).mMapSize, 128u);
    system.setPointShadowMapSize(0);
    EXPECT_EQ(system.getGroup(1).mMapSize, 32u);
    system.setPointShadowMapSize(0xFFFFFFF0u);
    EXPECT_EQ(system.getGroup(1).mMapSize, 4096u);
    system.setCacheEnabledViewNum(0);
    EXPECT_EQ(system.getCacheEnabledViewNum(), 1u);
    system.setCacheEnabledViewNum(9);
    EXPECT_EQ(system.getCacheEnabledViewNum(), 2u);
    system.setResourceNum(40);
    EXPECT_EQ(system.getResourceNum(), 16u);
    system.setFadeDistance(5000.0f);
    EXPECT_EQ(system.getFadeDistance(), 3999.0f);
    system.setVisibleDistance(100.0f);
    EXPECT_EQ(system.getVisibleDistance(), 4000.0f);
    system.setFadeDistance(1000.0f);
    system.setVisibleDistance(1000.0f);
    EXPECT_EQ(system.getVisibleDistance(), 1001.0f);
    EXPECT_EQ(system.getStaticCasterHash(0, 2), 0xFFFFFFFFu);
    EXPECT_EQ(system.getStaticCasterHash(8, 0), 0xFFFFFFFFu);
    EXPECT_EQ(system.getStaticCasterHash(0, 0), 0xFFFFFFFFu);
    system.mQueryFrameLatencyTolerance = 1000;
    EXPECT_EQ(system.getQueryFrameLatencyTolerance(), 30u);
    // Published names reach the setters.
    JxPropertyList list;
    system.registerProperties(&list);
    JxProperty* size = list.findPropertyByName("SpotShadowMapSize");
    ASSERT_NE(size, nullptr);
    size->setU32(200);
    EXPECT_EQ(system.getGroup(0).mMapSize, 224u);
    ASSERT_NE(list.findPropertyByName("Nodes"), nullptr);
    ASSERT_NE(list.findPropertyByName("InvalidateAllShadowMapCache"), nullptr);
    list.releaseAll();
}

class ShadowSystemPools : public nDraw::test::RenderFixture {};

TEST_F(ShadowSystemPools, ResourcesAndCacheMapsFollowTheSettings) {
    sShadow system;
    system.setSpotShadowMapSize(100);
    system.setPointShadowMapType(1);
    system.setResourceNum(3);
    for (uint32_t g = 0; g < 2; ++g) {
        sShadow::ResourceGroup& group = system.getGroup(g);
        EXPECT_TRUE(group.isCreated());
        ASSERT_EQ(group.getResourceCount(), 3u);
        EXPECT_EQ(group.getResource(3), nullptr);
        for (uint32_t i = 0; i < 3; ++i) {
            sShadow::Resource* r = group.getResource(i);
            ASSERT_NE(r, nullptr);
            ASSERT_NE(r->mDepthMap, nullptr);
            ASSERT_NE(r->mpDepthStencil, nullptr);
            const uint32_t side = g == 0 ? 128 : 128;
            EXPECT_EQ(r->mDepthMap->getWidth(), g == 0 ? side : 3 * side) << g;
            EXPECT_EQ(r->mDepthMap->getHeight(), g == 0 ? side : 2 * side) << g;
            // Only the VSM (point) pool has temporary textures.
            EXPECT_EQ(r->mpTemp != nullptr, g == 1) << g;
        }
        EXPECT_EQ(group.getFreeCount(), 0u);
    }
    system.setShadowMapCacheEnable(true);
    system.setCacheEnabledViewNum(2);
    for (uint32_t g = 0; g < 2; ++g) {
        sShadow::ResourceGroup& group = system.getGroup(g);
        EXPECT_EQ(group.getFreeCount(), 6u) << g;
        std::set<uint32_t> ids;
        for (uint32_t id = 0; id < 6; ++id) {
            sShadow::ViewConsistentResource* c = group.getCacheMap(id);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->mId, id);
            EXPECT_EQ(c->mKind, g);
            EXPECT_FALSE(c->mLent);
            EXPECT_NE(c->mDepthMapCache, nullptr);
            EXPECT_NE(c->mDepthStencilMapCache, nullptr);
        }
        EXPECT_EQ(group.getCacheMap(6), nullptr);
        // Lending pops from the top and giving back pushes again; a second give-back is ignored.
        sShadow::ViewConsistentResource* lent = group.takeCacheMap();
        ASSERT_NE(lent, nullptr);
        EXPECT_TRUE(lent->mLent);
        EXPECT_EQ(group.getFreeCount(), 5u);
        group.giveBackCacheMap(lent);
        group.giveBackCacheMap(lent);
        EXPECT_EQ(group.getFreeCount(), 6u);
    }
    // No resources at all: everything released.
    system.setResourceNum(0);
    EXPECT_EQ(system.getGroup(0).getResource(0), nullptr);
    EXPECT_EQ(system.getGroup(0).getCacheMap(0), nullptr);
    EXPECT_EQ(system.getGroup(1).getFreeCount(), 0u);
    // A group of another kind creates nothing.
    sShadow::ResourceGroup other;
    other.mResourceType = 5;
    other.setResourceCount(2);
    EXPECT_EQ(other.getResource(0), nullptr);
}

TEST(ShadowSystemView, RecordAndScreenCoverage) {
    const sShadowViewInfo view = testView(2);
    EXPECT_TRUE(view.valid);
    EXPECT_EQ(view.index, 2u);
    EXPECT_NEAR(view.nearDepth, -1.0f, 1e-5f);
    for (float e : {view.nearBox.extent.x, view.nearBox.extent.y, view.nearBox.extent.z})
        EXPECT_NEAR(e, 1.0f, 1e-4f);
    struct Case {
        const char* what;
        JxAABB box;
        JxRect region;
        double expected;
    } cases[] = {
        // Corners at z = -9 project to +-1/9 of the half width: (100/9)^2 / 100^2.
        {"in front", {{-1, -1, -11, 0}, {1, 1, -9, 0}}, {0, 0, 100, 100}, (100.0 / 9) * (100.0 / 9) / 10000},
        {"behind", {{-1, -1, 5, 0}, {1, 1, 10, 0}}, {0, 0, 100, 100}, 0.0},
        // Cut at the near plane, the edges reach the whole view.
        {"through the near plane", {{-1, -1, -10, 0}, {1, 1, -0.5f, 0}}, {0, 0, 100, 100}, 1.0},
        // A viewport away from the origin rates the same box the same.
        {"offset viewport", {{-1, -1, -11, 0}, {1, 1, -9, 0}}, {100, 50, 200, 150}, (100.0 / 9) * (100.0 / 9) / 10000},
        {"off to the side", {{500, -1, -11, 0}, {502, 1, -9, 0}}, {0, 0, 100, 100}, 0.0},
    };
    for (const Case& c : cases) {
        const sShadowViewInfo v = testView(0, c.region);
        EXPECT_NEAR(v.getScreenCoverage(c.box), c.expected, 1e-4) << c.what;
    }
    sShadowViewInfo bad;
    JxVector4 planes[6] = {};
    bad.set(8, {0, 0, 1, 1}, JxMatrix44::identity(), JxMatrix44::identity(), planes);
    EXPECT_FALSE(bad.valid);
}

TEST(ShadowPriorityState, AppearAtOnceByHistories) {
    struct Case {
        bool query;
        uint32_t tolerance, visible, occlusion;
        bool expected;
    } cases[] = {
        {false, 0, 0b01, 0, true},        {false, 0, 0b11, 0, false},     {true, 0, 0b11, 0b1, false},
        {true, 1, 0b11, 0b001, true},     {true, 1, 0b11, 0b011, false},  {true, 2, 0b111, 0b011, true},
        {true, 2, 0b011, 0b011, false},   {true, 1, 0b10, 0b001, false},
        // The longest tolerance looks 31 frames back; anything longer is that one.
        {true, 30, 0x7FFFFFFF, 0x3FFFFFFF, true}, {true, 40, 0x7FFFFFFF, 0x3FFFFFFF, true},
        {true, 29, 0x7FFFFFFF, 0x3FFFFFFF, false},
    };
    for (const Case& c : cases) {
        sShadow system;
        system.mQueryEnable = c.query;
        system.mQueryFrameLatencyTolerance = c.tolerance;
        cShadowPriorityState state(false);
        state.mVisibleHistory = c.visible;
        state.mOcclusionVisibleHistory = c.occlusion;
        EXPECT_EQ(state.canAppearAtOnce(system), c.expected)
            << c.query << " " << c.tolerance << " " << c.visible << " " << c.occlusion;
    }
}

TEST(ShadowPriorityState, FadeStepsByState) {
    struct Case {
        uint32_t state;
        bool selected, evicted, seen;
        float fade;
        uint32_t nextState;
        float nextFade;
    } cases[] = {
        {0, false, false, true, 0.0f, 0, 0.0f},   {0, true, false, true, 0.0f, 2, 0.25f},
        {0, true, false, true, 0.9f, 1, 1.0f},    {1, false, false, false, 1.0f, 0, 0.0f},
        {1, false, false, true, 1.0f, 1, 1.0f},   {1, false, true, true, 1.0f, 3, 0.75f},
        {1, false, true, true, 0.2f, 0, 0.0f},    {2, false, false, true, 0.5f, 2, 0.75f},
        {2, false, false, true, 0.8f, 1, 1.0f},   {2, false, true, true, 0.5f, 3, 0.25f},
        {2, true, false, false, 0.5f, 0, 0.0f},   {3, true, false, true, 0.5f, 3, 0.75f},
        {3, true, false, true, 0.8f, 1, 1.0f},    {3, false, false, true, 0.5f, 3, 0.25f},
        {3, false, false, true, 0.1f, 0, 0.0f},   {3, true, false, false, 0.5f, 0, 0.0f},
        {7, true, true, true, 0.5f, 7, 0.5f},
    };
    for (const Case& c : cases) {
        sShadow system;
        system.mQueryEnable = false;
        system.mAttenuationDelta = 0.125f;
        uUniformShadow unit;
        unit.mDeltaTime = 2.0f;  // step 0.25
        cShadowPriorityState state(false);
        state.mState = c.state;
        state.mSelected = c.selected;
        state.mEvicted = c.evicted;
        state.mAttenuationFade = c.fade;
        // Seen: visible in this and the last frame (not at once), un-occluded.
        state.mVisibleHistory = c.seen ? 0b11 : 0b10;
        state.mOcclusionVisibleHistory = 0xFFFFFFFFu;
        state.step(system, &unit);
        EXPECT_EQ(state.mState, c.nextState) << c.state << c.selected << c.evicted << c.seen << c.fade;
        EXPECT_NEAR(state.mAttenuationFade, c.nextFade, 1e-6f) << c.state << c.selected << c.evicted << c.fade;
        EXPECT_FALSE(state.mSelected);
        EXPECT_FALSE(state.mEvicted);
    }
    // Seen for the first time: appears at once.
    sShadow system;
    system.mQueryEnable = false;
    uUniformShadow unit;
    cShadowPriorityState state(false);
    state.mSelected = true;
    state.mVisibleHistory = 1;
    state.step(system, &unit);
    EXPECT_EQ(state.mState, 1u);
    EXPECT_EQ(state.mAttenuationFade, 1.0f);
}

TEST(ShadowPriorityState, RatingByDistanceAndEligibility) {
    sShadow system;
    system.mQueryEnable = false;
    const sShadowViewInfo view = testView(0);
    ManagedSpot spot(0.0f);
    cShadowPriorityState state(false);
    state.update(system, view, &spot.s, 0);
    EXPECT_GT(state.mPriority, 0.0f);
    EXPECT_EQ(state.mAttenuationDistance, 1.0f);
    EXPECT_EQ(state.mVisibleHistory, 1u);
    // The rating: coverage of the sphere's box blended with the distance weight.
    SceneSphere sphere{};
    spot.s.getInfluenceSphere(&sphere);
    const float d = std::sqrt(sphere.x * sphere.x + sphere.y * sphere.y + sphere.z * sphere.z);
    const JxAABB box{{sphere.x - sphere.radius, sphere.y - sphere.radius, sphere.z - sphere.radius, 0},
                     {sphere.x + sphere.radius, sphere.y + sphere.radius, sphere.z + sphere.radius, 0}};
    const float expected = 0.5f * view.getScreenCoverage(box) + 0.5f * (1.0f - d / (4000.0f + sphere.radius));
    EXPECT_NEAR(state.mPriority, expected, 1e-5f);
    // Far away: beyond the fade distance the attenuation falls linearly.
    spot.s.mLightPos = {0.0f, 0.0f, -3500.0f, 0.0f};
    spot.s.moveLate();
    state.update(system, view, &spot.s, 0);
    spot.s.getInfluenceSphere(&sphere);
    const float s = std::fabs(sphere.z) - sphere.radius;
    EXPECT_NEAR(state.mAttenuationDistance, 1.0f - (s - 3000.0f) / 1000.0f, 1e-4f);
    // Beyond the visible distance: not rated, not visible.
    spot.s.mLightPos = {0.0f, 0.0f, -6000.0f, 0.0f};
    spot.s.moveLate();
    state.update(system, view, &spot.s, 0);
    EXPECT_EQ(state.mPriority, 0.0f);
    EXPECT_EQ(state.mVisibleHistory & 1, 0u);
    // Rated but never given a priority.
    spot.s.mLightPos = {0.0f, 0.0f, -500.0f, 0.0f};
    spot.s.moveLate();
    spot.s.mManagedType = 1;
    state.update(system, view, &spot.s, 0);
    EXPECT_EQ(state.mPriority, 0.0f);
    EXPECT_EQ(state.mVisibleHistory & 1, 1u);
    // Not in this view / not drawn: ineligible.
    spot.s.mManagedType = 3;
    spot.s.setDrawView(0x1);
    state.update(system, view, &spot.s, 1);
    EXPECT_EQ(state.mPriority, 0.0f);
    EXPECT_EQ(state.mOcclusionVisibleHistory, 0xFFFFFFFFu);
    EXPECT_EQ(state.mVisibleHistory, 0u);
    // With queries on and no results the occlusion history stays closed: no priority.
    system.mQueryEnable = true;
    cShadowPriorityState queried(false);
    spot.s.setDrawView(0xff);
    for (int i = 0; i < 3; ++i) queried.update(system, view, &spot.s, 0);
    EXPECT_EQ(queried.mPriority, 0.0f);
    EXPECT_EQ(queried.mOcclusionVisibleHistory, 0u);
    // ... unless the light's box reaches the camera's near plane.
    spot.s.mLightPos = {0.0f, 0.0f, 50.0f, 0.0f};
    spot.s.setRangeLimit(true);
    spot.s.mRangeOBB = JxOBB{JxMatrix44::identity(), {200.0f, 200.0f, 200.0f, 0.0f}};
    cShadowPriorityState nearState(false);
    for (int i = 0; i < 3; ++i) nearState.update(system, view, &spot.s, 0);
    EXPECT_EQ(nearState.mIntersectNearPlaneHistory & 7, 7u);
    EXPECT_NE(nearState.mOcclusionVisibleHistory & 0x1f, 0u);
    EXPECT_GT(nearState.mPriority, 0.0f);
}

// Twenty nodes over eight views: priorities by bias, four resources.
class ShadowSystemSlots : public ::testing::Test {
protected:
    static constexpr uint32_t kNodes = 20;
    void SetUp() override {
        system.mManagementEnable = true;
        system.mQueryEnable = false;
        system.setResourceNum(4);
        for (uint32_t i = 0; i < kNodes; ++i) {
            spots.push_back(std::make_unique<ManagedSpot>(0.01f * float(i)));
            ASSERT_NE(system.addNode(&spots.back()->s), nullptr);
        }
        for (uint32_t v = 0; v < sShadow::kViews; ++v) views[v] = testView(v);
    }
    void frame() { system.updateViews(views); }
    cShadowPriorityState* state(uint32_t node, uint32_t v) { return system.getNode(node)->mpState[v]; }
    // The node index of a slot, or -1.
    int nodeAt(uint32_t v, uint32_t slot) {
        const sShadow::Slot& s = system.getSlot(v, slot);
        for (uint32_t i = 0; i < system.getNodeCount(); ++i)
            if (system.getNode(i) == s.node) return int(i);
        return -1;
    }

    sShadow system;
    std::vector<std::unique_ptr<ManagedSpot>> spots;
    sShadowViewInfo views[sShadow::kViews];
};

TEST_F(ShadowSystemSlots, TakeoverNeedsTheThresholdAndAVisibleHolderFadesOutFirst) {
    frame();
    for (uint32_t v = 0; v < sShadow::kViews; ++v) {
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(nodeAt(v, k), int(kNodes - 1 - k)) << v << " " << k;
            EXPECT_EQ(system.getSlot(v, k).resource, k) << v;
            EXPECT_GT(system.getSlot(v, k).priority, 0.0f);
        }
        EXPECT_EQ(nodeAt(v, 4), -1);
        // Appeared at once (first frame seen).
        EXPECT_EQ(state(19, v)->mState, 1u);
        EXPECT_EQ(state(0, v)->mState, 0u);
    }
    // Node 16 holds resource 3. Node 0 rises to the top but by less than the threshold above
    // that holder: it waits, its slot showing the holder with priority 0.
    system.mThresholdPriorityDelta = 10.0f;
    system.mAttenuationDelta = 0.25f;
    spots[0]->s.mPriorityBias = 0.5f;
    frame();
    EXPECT_EQ(nodeAt(0, 0), 16);
    EXPECT_EQ(system.getSlot(0, 0).priority, 0.0f);
    EXPECT_EQ(system.getSlot(0, 0).resource, 3u);
    EXPECT_EQ(nodeAt(0, 3), 17);
    EXPECT_EQ(system.getSlot(0, 3).resource, 2u);
    EXPECT_EQ(state(16, 0)->mState, 1u);
    // By exactly the threshold (the same priorities come again): the visible holder is evicted
    // and fades out while it keeps the resource.
    system.mThresholdPriorityDelta = state(0, 0)->mPriority - state(16, 0)->mPriority;
    frame();
    EXPECT_EQ(nodeAt(0, 0), 16);
    EXPECT_EQ(system.getSlot(0, 0).resource, 3u);
    EXPECT_EQ(state(16, 0)->mState, 3u);
    EXPECT_EQ(state(16, 0)->mAttenuationFade, 0.75f);
    frame();
    frame();
    frame();
    EXPECT_EQ(state(16, 0)->mState, 0u);
    EXPECT_EQ(state(16, 0)->mAttenuationFade, 0.0f);
    EXPECT_EQ(nodeAt(0, 0), 16);
    // Faded out: the newcomer takes the resource at once.
    frame();
    EXPECT_EQ(nodeAt(0, 0), 0);
    EXPECT_EQ(system.getSlot(0, 0).resource, 3u);
    EXPECT_GT(state(0, 0)->mAttenuationFade, 0.0f);
    // Without resources no node is placed; a fading state keeps fading out.
    state(19, 0)->mState = 3;
    state(19, 0)->mAttenuationFade = 0.5f;
    system.setResourceNum(0);
    frame();
    for (uint32_t v = 0; v < sShadow::kViews; ++v) EXPECT_EQ(nodeAt(v, 0), -1) << v;
    EXPECT_EQ(state(19, 0)->mAttenuationFade, 0.25f);
    frame();
    EXPECT_EQ(state(19, 0)->mState, 0u);
}

TEST_F(ShadowSystemSlots, RandomFramesKeepOneHolderPerIndexAndView) {
    std::mt19937 rng(96);
    std::uniform_real_distribution<float> bias(-0.3f, 0.6f);
    std::bernoulli_distribution on(0.8);
    system.mAttenuationDelta = 0.3f;
    for (int f = 0; f < 200; ++f) {
        for (auto& s : spots) {
            s->s.mPriorityBias = bias(rng);
            s->s.setDrawFlag(on(rng));
        }
        for (uint32_t v = 0; v < sShadow::kViews; ++v) views[v].valid = on(rng);
        if (f == 100) system.setResourceNum(7);
        frame();
        for (uint32_t v = 0; v < sShadow::kViews; ++v) {
            std::set<uint32_t> indices;
            std::set<const sShadow::Node*> nodes;
            for (uint32_t k = 0; k < system.getResourceNum(); ++k) {
                const sShadow::Slot& s = system.getSlot(v, k);
                if (s.resource != sShadow::kNone) {
                    EXPECT_LT(s.resource, system.getResourceNum());
                    EXPECT_TRUE(indices.insert(s.resource).second) << f << " " << v;
                }
                if (s.node) {
                    EXPECT_TRUE(nodes.insert(s.node).second) << f << " " << v;
                }
            }
            for (uint32_t i = 0; i < kNodes; ++i)
                if (cShadowPriorityState* s = state(i, v)) {
                    EXPECT_GE(s->mAttenuationFade, 0.0f);
                    EXPECT_LE(s->mAttenuationFade, 1.0f);
                    EXPECT_LE(s->mState, 3u);
                }
        }
    }
}

TEST_F(ShadowSystemSlots, NodesDropWrongAndEndedUnitsAndDeletedNodesLeaveTheSlots) {
    // Empty entries from the count setter are skipped.
    system.setNodeCount(kNodes + 5);
    EXPECT_EQ(system.getNodeCount(), kNodes + 5);
    EXPECT_EQ(system.getNode(kNodes), nullptr);
    frame();
    EXPECT_EQ(nodeAt(0, 0), 19);
    // The published element setter fills an empty entry with a node, once.
    JxPropertyList list;
    system.registerProperties(&list);
    JxProperty* nodes = list.findPropertyByName("Nodes");
    ASSERT_NE(nodes, nullptr);
    auto* extra = new sShadow::Node();
    nodes->mIndex = kNodes;
    nodes->setObject(extra);
    EXPECT_EQ(system.getNode(kNodes), extra);
    nodes->mIndex = kNodes + 1;
    nodes->setObject(extra);
    EXPECT_EQ(system.getNode(kNodes + 1), nullptr);
    list.releaseAll();
    // A reference to a unit of another class, or to a unit that has ended, is dropped.
    cUnit plain;
    plain.setState(cUnit::kStateActive);
    extra->mpShadow = &plain;
    spots[19]->s.setState(cUnit::kStateDying);
    frame();
    EXPECT_EQ(extra->mpShadow, nullptr);
    EXPECT_EQ(system.getNode(19)->mpShadow, nullptr);
    EXPECT_EQ(nodeAt(0, 0), 18);
    // Deleting nodes takes them out of both frames' slots.
    system.setNodeCount(10);
    for (uint32_t v = 0; v < sShadow::kViews; ++v)
        for (uint32_t k = 0; k < sShadow::kSlots; ++k) {
            EXPECT_EQ(system.getSlot(v, k).node, nullptr);
            EXPECT_EQ(system.getSlot(v, k, true).node, nullptr);
        }
    frame();
    EXPECT_EQ(nodeAt(0, 0), 9);
    system.clearAll();
    EXPECT_EQ(system.getNodeCount(), 0u);
    frame();
    EXPECT_EQ(nodeAt(0, 0), -1);
}

TEST_F(ShadowSystemSlots, OnlySpotAndPointKindsAreRated) {
    uUniformShadow uniform;
    uniform.setState(cUnit::kStateActive);
    uniform.mManagedType = 3;
    sShadow::Node* node = system.addNode(&uniform);
    frame();
    for (uint32_t v = 0; v < sShadow::kViews; ++v) EXPECT_EQ(node->mpState[v], nullptr);
}

class ShadowSystemCache : public nDraw::test::RenderFixture {};

TEST_F(ShadowSystemCache, SlotHoldersInCachedViewsBorrowCacheMaps) {
    sShadow system;
    system.mManagementEnable = true;
    system.mQueryEnable = false;
    system.setResourceNum(2);
    system.setShadowMapCacheEnable(true);
    ManagedSpot a(0.5f), b(0.0f), c(0.2f);
    c.s.mManagedType = 2;
    sShadow::Node* na = system.addNode(&a.s);
    sShadow::Node* nb = system.addNode(&b.s);
    sShadow::Node* nc = system.addNode(&c.s);
    sShadowViewInfo views[sShadow::kViews];
    views[0] = testView(0);
    system.updateViews(views);
    ASSERT_NE(na->mpVCResource, nullptr);
    ASSERT_NE(nc->mpVCResource, nullptr);
    EXPECT_EQ(nb->mpVCResource, nullptr);
    EXPECT_NE(na->mpVCResource, nc->mpVCResource);
    EXPECT_EQ(system.getGroup(0).getFreeCount(), 0u);
    // Node c (managed type 2) has its map cache invalidated when it is given a cache map.
    EXPECT_FALSE(c.s.isCacheValidFlag());
    EXPECT_EQ(c.s.getCacheCountdown(), 0u);
    // a leaves the view: its cache map goes back and b may take it.
    a.s.setDrawView(0);
    b.s.mPriorityBias = 0.4f;
    system.updateViews(views);
    EXPECT_EQ(na->mpVCResource, nullptr);
    system.updateViews(views);
    EXPECT_NE(nb->mpVCResource, nullptr);
    // Releasing the pools takes every lent map back.
    system.setShadowMapCacheEnable(false);
    EXPECT_EQ(nb->mpVCResource, nullptr);
    EXPECT_EQ(nc->mpVCResource, nullptr);
}

TEST(ShadowSystemHash, StaticCastersOfViewZeroFeedTheHashAUnitRecords) {
    sUnit units(4, 8);
    sShadow system;
    cUnit caster0, caster1, dynamic;
    for (cUnit* u : {&caster0, &caster1, &dynamic}) {
        ASSERT_TRUE(units.addUnit(0, u));
        u->setState(cUnit::kStateActive);
        u->setDrawFlag(true);
        u->setDraw2Flag(true);
        u->setDrawView(1);
    }
    caster0.mDrawMode = 0x2008;
    caster1.mDrawMode = 0x2200;
    dynamic.mDrawMode = 0x0008;
    system.update();
    EXPECT_EQ(system.getStaticCasterHash(0, 0), 0xFFFFFFFFu);
    system.mContinuousShadowMapCacheValidation = true;
    system.update();
    auto feed = [](const cUnit* u) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(u);
        uint32_t crc = 0xFFFFFFFFu;
        for (int k = int(sizeof a) - 1; k >= 0; --k) {
            const unsigned char byte = uint8_t(a >> (8 * k));
            crc = crc32UpdateBytes(&byte, 1, crc);
        }
        return crc;
    };
    EXPECT_EQ(system.getStaticCasterHash(0, 0), feed(&caster0));
    EXPECT_EQ(system.getStaticCasterHash(0, 1), feed(&caster1));
    EXPECT_EQ(system.getStaticCasterHash(1, 0), 0xFFFFFFFFu);
    // A caster outside view 0 does not count.
    caster0.setDrawView(2);
    system.update();
    EXPECT_EQ(system.getStaticCasterHash(0, 0), 0xFFFFFFFFu);
    caster0.setDrawView(1);
    system.update();
    // A spot shadow's cache records the hash of its group when it becomes valid.
    uSpotShadow spot;
    spot.setState(cUnit::kStateActive);
    spot.setDrawFlag(true);
    spot.setDraw2Flag(true);
    spot.setMapCacheEnable(true);
    for (uint32_t i = 0; i <= uShadow::kCacheDrawFrames; ++i) spot.moveLate();
    ASSERT_TRUE(spot.isCacheValidFlag());
    EXPECT_EQ(spot.getCacheHash(), feed(&caster0));
    for (cUnit* u : {&caster0, &caster1, &dynamic}) units.removeUnit(u);
}

}  // namespace

namespace {

TEST(ShadowSystemNodes, AUnitFreedByTheUnitSystemLeavesItsNode) {
    sUnit units(4, 8);
    sShadow system;
    auto* spot = new uSpotShadow;
    ASSERT_TRUE(units.addUnit(0, spot));
    sShadow::Node* node = system.addNode(spot);
    ASSERT_EQ(node->mpShadow, spot);
    delete spot;
    EXPECT_EQ(node->mpShadow, nullptr);
}

}  // namespace
