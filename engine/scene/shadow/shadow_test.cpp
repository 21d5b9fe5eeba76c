// The shadow base: blur weights by mode (and the deviations that would give NaN), map sizes,
// the map-cache state machine, the spot kind's cache checks and caster filter, and what the
// receiver binding writes into a context.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/render/light_global.h"
#include "engine/render/light_local.h"
#include "engine/render/texture.h"
#include "engine/render/render_scene.h"
#include "engine/render/scene_system.h"
#include "engine/scene/filter_test_support.h"
#include "engine/scene/shadow/shadow_filter.h"
#include "engine/scene/shadow/spot_shadow.h"
#include "engine/scene/shadow/uniform_shadow.h"

namespace {

TEST(ShadowBlurWeights, GaussianAndBoxTablesByMode) {
    struct Case {
        uint32_t mode;
        float dispersion;
        uint32_t taps;
        float centre;  // weight of the middle tap
    } cases[] = {
        {0, 1.0f, 5, 0.40261996f},  {1, 1.0f, 7, 0.39905027f}, {2, 2.0f, 9, 0.20416369f},
        {3, 1.0f, 11, 0.39894348f}, {4, 1.0f, 3, 0.2f},        {5, 1.0f, 5, 0.11111111f},
        {6, 1.0f, 7, 0.07692308f},  {7, 1.0f, 1, 0.0f},
    };
    for (const Case& c : cases) {
        uUniformShadow s;
        s.setDispersion(c.dispersion);
        s.setVSMBlurType(c.mode);
        ASSERT_EQ(s.getBlurTapCount(), c.taps) << c.mode;
        EXPECT_NEAR(s.getBlurWeights()[c.taps / 2], c.centre, 1e-5f) << c.mode;
        const float sum = std::accumulate(s.getBlurWeights(), s.getBlurWeights() + c.taps, 0.0f);
        if (c.mode <= 3) {
            EXPECT_NEAR(sum, 1.0f, 1e-5f) << c.mode;
        }
        // Symmetric about the centre.
        for (uint32_t i = 0; i < c.taps; ++i)
            EXPECT_EQ(s.getBlurWeights()[i], s.getBlurWeights()[c.taps - 1 - i]) << c.mode;
    }
}

TEST(ShadowBlurWeights, DeviationsWithoutAWidthPutEverythingOnTheCentre) {
    for (const float d : {0.0f, -2.0f, NAN, 1.0e-30f}) {
        uUniformShadow s;
        s.setVSMBlurType(1);
        s.setDispersion(d);
        ASSERT_EQ(s.getBlurTapCount(), 7u);
        for (uint32_t i = 0; i < 7; ++i) {
            EXPECT_FALSE(std::isnan(s.getBlurWeights()[i])) << d;
            EXPECT_EQ(s.getBlurWeights()[i], i == 3 ? 1.0f : 0.0f) << d << " tap " << i;
        }
    }
}

TEST(ShadowMapSize, RoundedToThirtyTwoAndKeptInRange) {
    struct Case {
        uint32_t asked, kept;
    } cases[] = {{500, 512}, {512, 512}, {33, 64}, {0, 32}, {1, 32}, {5000, 4096}, {0xFFFFFFFFu, 4096}};
    for (const Case& c : cases) {
        uUniformShadow s;
        s.setMapSize(c.asked);
        EXPECT_EQ(s.mMapSize, c.kept) << c.asked;
    }
}

TEST(ShadowProperties, PcfReadsZeroForVsmMaps) {
    uUniformShadow s;
    JxPropertyList list;
    s.registerProperties(&list);
    JxProperty* pcf = list.findPropertyByName("mPCFType");
    ASSERT_NE(pcf, nullptr);
    s.mPCFType = 2;
    EXPECT_EQ(pcf->getU32(), 2u);
    s.mShadowMapType = 1;
    EXPECT_EQ(pcf->getU32(), 0u);
    // Kind-specific registrations: the cache switch only for spot and point kinds.
    EXPECT_EQ(list.findPropertyByName("ShadowMapCacheEnable"), nullptr);
    uSpotShadow spot;
    JxPropertyList spotList;
    spot.registerProperties(&spotList);
    EXPECT_NE(spotList.findPropertyByName("ShadowMapCacheEnable"), nullptr);
    EXPECT_NE(spotList.findPropertyByName("NearClipDistance"), nullptr);
    list.releaseAll();
    spotList.releaseAll();
}

// A spot shadow whose cache is allowed (active, drawn) and enabled.
class SpotCache : public ::testing::Test {
protected:
    void SetUp() override {
        s.setState(cUnit::kStateActive);
        s.setDrawFlag(true);
        s.setDraw2Flag(true);
        s.setMapCacheEnable(true);
    }
    uSpotShadow s;
};

// The frames of drawing before the cache counts as valid.
void drawCache(uSpotShadow& s) {
    for (uint32_t i = 0; i < uShadow::kCacheDrawFrames; ++i) {
        s.moveLate();
        EXPECT_FALSE(s.isCacheValidFlag()) << i;
    }
}

TEST_F(SpotCache, ValidAfterTheCacheIsDrawnAndAgainAfterAChange) {
    s.moveLate();  // first frame: the cache is drawn
    EXPECT_FALSE(s.isCacheValidFlag());
    EXPECT_EQ(s.getCacheCountdown(), 1u);
    s.moveLate();
    EXPECT_FALSE(s.isCacheValidFlag());
    s.moveLate();
    EXPECT_TRUE(s.isCacheValidFlag());
    s.moveLate();
    EXPECT_TRUE(s.isCacheValidFlag());
    // A 1e-8 move keeps it; any cone change invalidates it once.
    s.mLightPos.x += 1e-8f;
    s.moveLate();
    EXPECT_TRUE(s.isCacheValidFlag());
    s.mLightCone += 0.001f;
    drawCache(s);
    s.moveLate();
    EXPECT_TRUE(s.isCacheValidFlag());
    // A key change (the bias) starts over at countdown 0.
    s.mShadowDepthBias = 0.5f;
    drawCache(s);
    // An origin shift moves the cached shape too.
    s.moveLate();
    ASSERT_TRUE(s.isCacheValidFlag());
    s.shiftOrigin({100, 0, 0, 0}, 0);
    s.moveLate();
    EXPECT_TRUE(s.isCacheValidFlag());
}

// Every part of the light's shape is compared: each change invalidates the cache once, and it is
// drawn again and valid after the drawing frames. The position is allowed the rounding of one
// float step near 1, no more.
TEST_F(SpotCache, EachChangeOfTheShapeInvalidatesOnce) {
    const struct {
        const char* what;
        void (*change)(uSpotShadow&);
    } changes[] = {
        {"position x by 0.5", [](uSpotShadow& u) { u.mLightPos.x += 0.5f; }},
        {"position y by 0.01", [](uSpotShadow& u) { u.mLightPos.y += 0.01f; }},
        {"position z by 1e-5", [](uSpotShadow& u) { u.mLightPos.z += 1e-5f; }},
        {"direction x", [](uSpotShadow& u) { u.mLightDir = vecNormalize({0.1f, 0.0f, 1.0f, 0.0f}); }},
        {"direction y", [](uSpotShadow& u) { u.mLightDir = vecNormalize({0.1f, 0.1f, 1.0f, 0.0f}); }},
        {"direction z alone", [](uSpotShadow& u) { u.mLightDir.z *= 0.5f; }},
        {"cone", [](uSpotShadow& u) { u.mLightCone += 1.0f; }},
        {"spread", [](uSpotShadow& u) { u.mLightSpread += 1.0f; }},
        {"range box extent", [](uSpotShadow& u) { u.mRangeOBB.extent.y += 1.0f; }},
    };
    drawCache(s);
    s.moveLate();
    ASSERT_TRUE(s.isCacheValidFlag());
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        c.change(s);
        s.moveLate();
        EXPECT_FALSE(s.isCacheValidFlag());
        for (uint32_t i = 1; i < uShadow::kCacheDrawFrames; ++i) s.moveLate();
        s.moveLate();
        EXPECT_TRUE(s.isCacheValidFlag());
    }
}

TEST_F(SpotCache, NaNShapesNeverValidate) {
    s.mLightSpread = NAN;
    for (int i = 0; i < 4; ++i) {
        s.moveLate();
        EXPECT_FALSE(s.isCacheValidFlag());
    }
}

// The range box is compared as numbers: a zero of the other sign is the same box, a NaN in its
// matrix differs from itself every frame.
TEST_F(SpotCache, RangeBoxComparedAsNumbers) {
    drawCache(s);
    s.moveLate();
    ASSERT_TRUE(s.isCacheValidFlag());
    ASSERT_EQ(s.mRangeOBB.frame.m[0][1], 0.0f);
    s.mRangeOBB.frame.m[0][1] = -0.0f;
    s.mRangeOBB.frame.m[3][2] = -0.0f;
    s.moveLate();
    EXPECT_TRUE(s.isCacheValidFlag());
    s.mRangeOBB.frame.m[2][3] = NAN;
    for (int i = 0; i < 4; ++i) {
        s.moveLate();
        EXPECT_FALSE(s.isCacheValidFlag()) << i;
    }
    // A real change of the box is seen once.
    s.mRangeOBB.frame.m[2][3] = 0.0f;
    drawCache(s);
    s.mRangeOBB.frame.m[3][0] = 5.0f;
    drawCache(s);
    s.moveLate();
    EXPECT_TRUE(s.isCacheValidFlag());
}

TEST_F(SpotCache, InvalidateWithAndWithoutCountdown) {
    drawCache(s);
    s.moveLate();
    ASSERT_TRUE(s.isCacheValidFlag());
    s.invalidateMapCache(3);  // valid for three more frames
    EXPECT_EQ(s.getCacheCountdown(), 4u);
    EXPECT_TRUE(s.isCacheValidFlag());
    for (int i = 0; i < 2; ++i) {
        s.moveLate();
        EXPECT_TRUE(s.isCacheValidFlag()) << i;
    }
    s.moveLate();
    EXPECT_FALSE(s.isCacheValidFlag());
    s.invalidateMapCache(0);
    EXPECT_EQ(s.getCacheCountdown(), 0u);
    EXPECT_FALSE(s.isCacheValidFlag());
}

// invalidateMapCache(0) ends a running countdown at once and makes a valid cache invalid.
TEST_F(SpotCache, InvalidateWithZeroEndsACountdownAtOnce) {
    drawCache(s);
    s.moveLate();
    ASSERT_TRUE(s.isCacheValidFlag());
    s.invalidateMapCache(3);
    ASSERT_EQ(s.getCacheCountdown(), 4u);
    s.invalidateMapCache(0);
    EXPECT_EQ(s.getCacheCountdown(), 0u);
    EXPECT_FALSE(s.isCacheValidFlag());
}

// The cache is drawn only for a unit that is drawn: both draw flags, and mDrawEnable for an
// unmanaged unit; a managed unit needs the managed-visible flag, which nothing here sets.
TEST_F(SpotCache, NeverValidWithoutTheDrawFlagsOrWhenManaged) {
    const struct {
        const char* what;
        void (*set)(uSpotShadow&);
    } cases[] = {
        {"first draw flag off", [](uSpotShadow& u) { u.setDrawFlag(false); }},
        {"second draw flag off", [](uSpotShadow& u) { u.setDraw2Flag(false); }},
        {"mDrawEnable off", [](uSpotShadow& u) { u.mDrawEnable = false; }},
        {"managed", [](uSpotShadow& u) { u.mManagedType = 1; }},
        {"not active", [](uSpotShadow& u) { u.setState(cUnit::kStateBorn); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uSpotShadow u;
        u.setState(cUnit::kStateActive);
        u.setDrawFlag(true);
        u.setDraw2Flag(true);
        u.setMapCacheEnable(true);
        c.set(u);
        for (uint32_t i = 0; i < uShadow::kCacheDrawFrames + 2; ++i) u.moveLate();
        EXPECT_FALSE(u.isCacheValidFlag());
        EXPECT_EQ(u.getCacheCountdown(), 0u);
    }
}

// Starting again keeps the maps a unit already has; leaving management (type 0) turns drawing
// back on.
TEST(ShadowMaps, StartKeepsTheMapsAndUnmanagingEnablesDrawing) {
    uSpotShadow s;
    s.start();
    nDraw::Texture* map = s.mpDepthMap;
    ASSERT_NE(map, nullptr);
    s.start();
    EXPECT_EQ(s.mpDepthMap, map);
    s.setManagedType(1);
    s.mDrawEnable = false;
    s.setManagedType(0);
    EXPECT_TRUE(s.mDrawEnable);
    EXPECT_NE(s.mpDepthMap, nullptr);
}

class ShadowBinding : public filter_test::FilterFixture {};

TEST_F(ShadowBinding, MainShadowBlocksSlotsAndMap) {
    uSpotShadow s;
    s.mLightPos = {1, 200, 3, 0};
    s.mLightDir = {0, -1, 0, 0};
    s.mShadowViewDistance = 1000;
    s.mShadowAttn = 0.75f;
    s.mPCFType = 0;
    s.start();
    ASSERT_NE(s.mpDepthMap, nullptr);
    s.bindShadow(&d(), 0, 1);
    const float* kind = block(uShadow::kSlotShadowKind);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind[0], 3.0f);
    const float* r = block(uShadow::kSlotReceiver);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[1], 200.0f);
    EXPECT_EQ(r[3], 1.0f / 1000.0f);
    EXPECT_EQ(r[61], 1000.0f);
    EXPECT_EQ(r[90], 0.75f);
    EXPECT_EQ(r[68], 512.0f);
    EXPECT_EQ(r[70], 1.0f / 512.0f);
    EXPECT_EQ(r[85], 1024.0f);
    EXPECT_NEAR(r[84], 1.0f / 0.35f, 1e-5f);
    // The filter slot takes the hard choice; the map is bound.
    EXPECT_TRUE(holds(0x686, 0x688));
    EXPECT_NE(slot(uShadow::kSlotMap).object, 0u);
    // Without mDrawEnable no map is bound.
    s.mDrawEnable = false;
    s.bindShadow(&d(), 0, 1);
    EXPECT_EQ(slot(uShadow::kSlotMap).object, 0u);
}

TEST_F(ShadowBinding, SlotsBindAndClearAndIgnoreSlotFour) {
    uUniformShadow s;
    s.start();
    ASSERT_NE(s.mpDepthMap, nullptr);
    s.bindShadowSlot(&d(), 2);
    EXPECT_NE(block(646), nullptr);
    EXPECT_NE(slot(880).object, 0u);
    clearShadowSlot(&d(), 2);
    EXPECT_EQ(slot(880).object, 0u);
    s.bindShadowSlot(&d(), 1);
    const auto before = d().getState().slots;
    s.bindShadowSlot(&d(), 4);
    clearShadowSlot(&d(), 4);
    const auto after = d().getState().slots;
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].object, after[i].object) << i;
        EXPECT_EQ(before[i].value, after[i].value) << i;
    }
}

// A receiver slot's range switch takes the range-limited entry only with the range limit on;
// clearing the slot puts its range switch, w2, w5 and w6 parameters and its sampler back to
// their own entries. The main binding puts all four slot samplers back.
TEST_F(ShadowBinding, SlotRangeSwitchAndWhatClearingPutsBack) {
    uSpotShadow s;
    s.start();
    ASSERT_NE(s.mpDepthMap, nullptr);
    const uint32_t range = 0x9c96972f & 0xfff, w2 = 0xc3b2e73f & 0xfff, w5 = 0xda0da733 & 0xfff,
                   w6 = 0xfc00073b & 0xfff;  // slot 1
    s.bindShadowSlot(&d(), 1);
    EXPECT_TRUE(holds(range, range));
    EXPECT_TRUE(holds(w6, 0xedc8b67e & 0xfff));
    EXPECT_TRUE(holds(606, 0x93bbf165 & 0xfff));
    s.setRangeLimit(true);
    s.bindShadowSlot(&d(), 1);
    EXPECT_TRUE(holds(range, uShadow::kRangeLimited & 0xfff));
    clearShadowSlot(&d(), 1);
    for (const uint32_t p : {range, w2, w5, w6}) EXPECT_TRUE(holds(p, p)) << p;
    EXPECT_TRUE(holds(606, 606));
    s.bindShadowSlot(&d(), 3);
    ASSERT_TRUE(holds(608, 0x93bbf165 & 0xfff));
    s.bindShadow(&d(), 0, 1);
    for (uint32_t p = 605; p <= 608; ++p) EXPECT_TRUE(holds(p, p)) << p;
}

TEST_F(ShadowBinding, RangeLimitWithoutABoxLeavesTheRowsZero) {
    uSpotShadow s;
    s.start();
    s.setRangeLimit(true);
    s.mRangeOBB.frame.m[3][0] = 50;
    s.mRangeOBB.extent = {10, 20, 40, 0};
    s.bindShadow(&d(), 0, 1);
    const float* r = block(uShadow::kSlotReceiver);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r[72], 0.1f, 1e-6f);
    EXPECT_NEAR(r[75], -5.0f, 1e-5f);
    EXPECT_NEAR(r[77], 0.05f, 1e-6f);
    EXPECT_NEAR(r[82], 0.025f, 1e-6f);
    // The uniform kind has no box.
    uUniformShadow u;
    u.start();
    u.setRangeLimit(true);
    u.bindShadow(&d(), 0, 1);
    r = block(uShadow::kSlotReceiver);
    for (int i = 72; i < 84; ++i) EXPECT_EQ(r[i], 0.0f) << i;
}

// The uniform kind's constants: the caster and receiver blocks carry the direction toward the
// scene (the negated light direction), the receiver block the box's depth D + K, and the culling
// frustum the receivers are tested against is the light box cut at that same depth.
TEST_F(ShadowBinding, UniformConstantsAndCullingFollowTheLightBox) {
    uUniformShadow u;
    const JxVector3 L = vecNormalize({0.3f, 0.9f, -0.3f, 0});
    u.mLightDir = L;
    u.mShadowViewDistance = 3000;
    u.mBackforwardViewDistance = 1000;
    u.start();
    ASSERT_NE(u.mpDepthMap, nullptr);
    const JxVector3 eye = {0, 100, 300, 0};
    JxMatrix44 view, proj;
    setLookAtRH(view, eye, {0, 0, 0, 0}, {0, 1, 0, 0});
    setPerspectiveFovRH(proj, 1.0f, 5000.0f, 1.0f, 1.0f);
    d().setCamera(view, proj, JxRect{0, 0, 64, 64}, 200.0f);

    u.setCasterConstants(&d());
    const float* caster = block(uShadow::kSlotCasterLight);
    ASSERT_NE(caster, nullptr);
    EXPECT_EQ(caster[5], -L.x);
    EXPECT_EQ(caster[6], -L.y);
    EXPECT_EQ(caster[7], -L.z);

    u.bindShadow(&d(), 1, 1);
    const float* r = block(uShadow::kSlotReceiver);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[5], -L.x);
    EXPECT_EQ(r[6], -L.y);
    EXPECT_EQ(r[7], -L.z);
    for (int i = 8; i <= 10; ++i) EXPECT_EQ(r[i], 4000.0f) << i;
    EXPECT_EQ(r[11], 1.0f / 4000.0f);
    JxMatrix44 lightView, lightProj;
    ASSERT_TRUE(u.computeLightCamera(&d(), &lightView, &lightProj));
    const JxMatrix44 t = shadowTextureMatrix(lightView, lightProj);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r[12 + i], t.m[i / 4][i % 4]) << i;

    // The focus point, 200 along the view from the eye toward the origin, and points beyond it
    // away from the light: still in the box 100 short of its far end (D beyond the focus), culled
    // 100 past it.
    const JxVector3 focus = vecAdd(eye, vecScale(vecNormalize(vecScale(eye, -1.0f)), 200.0f));
    EXPECT_NE(d().cullSphere(focus, 1.0f), -1);
    EXPECT_NE(d().cullSphere(vecSub(focus, vecScale(L, 2900.0f)), 1.0f), -1);
    EXPECT_EQ(d().cullSphere(vecSub(focus, vecScale(L, 3100.0f)), 1.0f), -1);
    // Across the light the box reaches 1000 to either side.
    const JxVector3 across = vecNormalize(vecCross(L, {0, 1, 0, 0}));
    EXPECT_NE(d().cullSphere(vecAdd(focus, vecScale(across, 900.0f)), 1.0f), -1);
    EXPECT_EQ(d().cullSphere(vecAdd(focus, vecScale(across, 1100.0f)), 1.0f), -1);
}

// The uniform kind's receiver filter: VSM for map type 1, the PCF mode for map type 0, and the
// hard compare (PCF mode 0) for any other map type whatever mPCFType holds.
TEST(UniformShadowShaders, FilterByMapTypeAndPcf) {
    const struct {
        uint32_t mapType, pcf, filter;
    } cases[] = {
        {0, 0, uShadow::kFilterHard}, {0, 1, uShadow::kFilterPcf1}, {0, 2, uShadow::kFilterPcf2},
        {0, 3, uShadow::kFilterOther}, {1, 2, uShadow::kFilterVsm}, {2, 1, uShadow::kFilterHard},
        {3, 2, uShadow::kFilterHard},
    };
    for (const auto& c : cases) {
        uUniformShadow u;
        u.mShadowMapType = c.mapType;
        u.mPCFType = c.pcf;
        uint32_t ids[8] = {};
        u.getReceiverShaders(ids);
        EXPECT_EQ(ids[3], c.filter) << c.mapType << " " << c.pcf;
        EXPECT_EQ(ids[4], 0u);
    }
}

// A VSM map of 512 holds the mip chain down to 8 texels: 512, 256, ..., 8 is seven levels; a
// depth map has one.
TEST(UniformShadowMaps, VsmMapsHoldTheMipChain) {
    for (const uint32_t type : {0u, 1u}) {
        uUniformShadow u;
        u.mShadowMapType = type;
        u.start();
        ASSERT_NE(u.mpDepthMap, nullptr);
        EXPECT_EQ(u.mpDepthMap->getLevelCount(), type == 1 ? 7u : 1u) << type;
    }
}

// The uniform kind follows a target infinite light's direction as it is, and forgets a light
// that has ended.
TEST(UniformShadowLight, FollowsAnInfiniteLight) {
    uUniformShadow u;
    uInfiniteLight light;
    light.setState(cUnit::kStateBorn);  // a light born this frame is followed already
    light.mDir = {0.6f, -0.8f, 0.0f, 0.0f};
    u.mpTargetLight = &light;
    u.mTargetLightEnable = true;
    u.moveLate();
    EXPECT_EQ(u.mLightDir.x, 0.6f);
    EXPECT_EQ(u.mLightDir.y, -0.8f);
    EXPECT_EQ(u.mLightDir.z, 0.0f);
    light.setState(cUnit::kStateDying);
    light.mDir = {0, 1, 0, 0};
    u.moveLate();
    EXPECT_EQ(u.mpTargetLight, nullptr);
    EXPECT_EQ(u.mLightDir.x, 0.6f);
}

// The spot kind's constants: the caster block carries the light's position, 1 / range and
// direction and the caster shader follows the map type; the receiver block carries the cone's
// two cosines and the fade start at 0.8 of the range, and the receivers are culled to the cone
// cut at the range.
TEST_F(ShadowBinding, SpotConstantsAndCullingFollowTheCone) {
    uSpotShadow s;
    s.mLightPos = {10, 500, -20, 0};
    s.mLightDir = {0, -1, 0, 0};
    s.mLightCone = 50;
    s.mLightSpread = 20;
    s.mShadowViewDistance = 1000;
    s.start();
    ASSERT_NE(s.mpDepthMap, nullptr);
    for (const uint32_t type : {0u, 1u, 2u}) {
        s.mShadowMapType = type;
        s.setCasterConstants(&d());
        const float* c = block(uShadow::kSlotCasterLight);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c[0], 10.0f);
        EXPECT_EQ(c[1], 500.0f);
        EXPECT_EQ(c[2], -20.0f);
        EXPECT_EQ(c[3], 1.0f / 1000.0f);
        EXPECT_EQ(c[6], -1.0f);
        EXPECT_TRUE(holds(uShadow::kSlotCasterShader,
                          (type == 0 ? uSpotShadow::kCasterDepth : uSpotShadow::kCasterVsm) & 0xfff))
            << type;
    }
    s.mShadowMapType = 0;
    s.bindShadow(&d(), 1, 1);
    const float* r = block(uShadow::kSlotReceiver);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[6], -1.0f);
    for (int i = 8; i <= 10; ++i) EXPECT_EQ(r[i], 1000.0f) << i;
    EXPECT_EQ(r[11], 1.0f / 1000.0f);
    EXPECT_NEAR(r[60], 800.0f, 1e-3f);
    EXPECT_NEAR(r[62], std::cos(15.0 * 3.14159265358979 / 180.0), 1e-6);  // inner half angle 15
    EXPECT_NEAR(r[63], std::cos(25.0 * 3.14159265358979 / 180.0), 1e-6);  // outer half angle 25
    // Straight down from (10, 500, -20): in the cone short of the range, culled past it.
    EXPECT_NE(d().cullSphere({10, 500 - 980, -20, 0}, 1.0f), -1);
    EXPECT_EQ(d().cullSphere({10, 500 - 1020, -20, 0}, 1.0f), -1);
    // The range box handed out has a fourth extent word of 0, whatever the field holds.
    s.setRangeLimit(true);
    s.mRangeOBB.extent = {10, 20, 30, 7};
    JxOBB box{};
    ASSERT_TRUE(s.getLightFrame(&box));
    EXPECT_EQ(box.extent.y, 20.0f);
    EXPECT_EQ(box.extent.w, 0.0f);
}

// The spot kind's receiver sets by map type, and its id 6 and 7 by mapping and management.
TEST(SpotShadowShaders, ReceiverSetsByMapTypeMappingAndManagement) {
    const struct {
        uint32_t mapType, pcf;
        bool mapped;
        uint32_t managed;
        uint32_t ids[8];
    } cases[] = {
        {1, 0, false, 0, {0x313b96b2, 0x2f2576b3, 0x1f5d2752, 0x4c59a691, 0, 0x2da0e69c, 0xedc8b67e, 0x93bbf165}},
        {0, 1, false, 1, {0xa97eb69e, 0xada6169f, 0x56a5974c, 0xd024d68b, 0, 0x2da0e69c, 0x80e4567f, 0x93bbf165}},
        {0, 0, true, 0, {0xa97eb69e, 0xada6169f, 0x56a5974c, 0x858ec688, 0, 0x2da0e69c, 0x8187a679, 0x47a52261}},
        {0, 2, true, 2, {0xa97eb69e, 0xada6169f, 0x56a5974c, 0x6816b68e, 0, 0x2da0e69c, 0x94b5867a, 0x47a52261}},
        {2, 2, false, 0, {0xa97eb69e, 0xada6169f, 0x56a5974c, 0x858ec688, 0, 0x2da0e69c, 0xedc8b67e, 0x93bbf165}},
        {0, 5, false, 0, {0xa97eb69e, 0xada6169f, 0x56a5974c, 0x51056686, 0, 0x2da0e69c, 0xedc8b67e, 0x93bbf165}},
    };
    for (const auto& c : cases) {
        uSpotShadow s;
        s.mShadowMapType = c.mapType;
        s.mPCFType = c.pcf;
        s.mMappedToLight = c.mapped;
        s.mManagedType = c.managed;
        uint32_t ids[8] = {};
        s.getReceiverShaders(ids);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(ids[i], c.ids[i]) << "type " << c.mapType << " mapped " << c.mapped << " managed " << c.managed
                                        << " id " << i;
    }
}

// A VSM spot map holds its mip chain; the cache map beside it always has one level and a depth
// texture of its own.
TEST(SpotShadowMaps, VsmCacheMapHasOneLevel) {
    uSpotShadow s;
    s.mShadowMapType = 1;
    s.setMapCacheEnable(true);
    s.start();
    ASSERT_NE(s.mpDepthMap, nullptr);
    ASSERT_NE(s.getCacheMap(), nullptr);
    EXPECT_EQ(s.mpDepthMap->getLevelCount(), 7u);
    EXPECT_EQ(s.getCacheMap()->getLevelCount(), 1u);
    EXPECT_NE(s.getCacheDepth(), s.getDepthTarget());
}

// A VSM map's receiver block carries the variance epsilon and the p-max power, and no map size.
TEST_F(ShadowBinding, VsmReceiverBlockCarriesTheVarianceConstants) {
    uSpotShadow s;
    s.mShadowMapType = 1;
    s.mVarianceEpsilon = 0.003f;
    s.mPmaxPower = 6.0f;
    s.start();
    ASSERT_NE(s.mpDepthMap, nullptr);
    s.bindShadow(&d(), 0, 1);
    const float* r = block(uShadow::kSlotReceiver);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[87], 0.003f);
    EXPECT_EQ(r[88], 6.0f);
    EXPECT_EQ(r[68], 0.0f);
    EXPECT_EQ(r[70], 0.0f);
}

// The caster variant: by the sign of the depth bias for the spot kind (a bias of exactly 0 is
// the plain variant), by the map type alone for the uniform kind. The spot kind's VSM blur
// draws inside the caster pass and shows the slot as the casters see it.
TEST_F(ShadowBinding, CasterVariantByBiasOrByMapType) {
    const uint32_t plain = uShadow::kCasterVariantPlain & 0xfff,
                   biased = uShadow::kCasterVariantBias & 0xfff;
    const struct {
        float bias;
        uint32_t entry;
    } spotCases[] = {
        {0.0f, plain}, {-0.0f, plain}, {-0.5f, plain}, {1e-6f, biased}, {0.25f, biased}};
    for (const auto& c : spotCases) {
        SCOPED_TRACE(c.bias);
        uSpotShadow s;
        s.setShadowMapType(1);
        s.mShadowDepthBias = c.bias;
        s.start();
        ASSERT_NE(s.mpDepthMap, nullptr);
        ASSERT_NE(s.getTempMap(), nullptr);
        ShadowPassDesc desc;
        desc.map = s.mpDepthMap;
        desc.depth = s.getDepthTarget();
        desc.viewport = JxRect{0, 0, int32_t(s.mMapSize), int32_t(s.mMapSize)};
        desc.clear = true;
        desc.passMode = 0;
        mShaders.lastSlots.clear();
        s.drawShadowMap(&d(), desc);
        ASSERT_GT(mShaders.lastSlots.size(), size_t(uShadow::kSlotCasterVariant));
        EXPECT_EQ(mShaders.lastSlots[uShadow::kSlotCasterVariant].object,
                  cDraw::kDefaultObjectTag | c.entry);
    }
    const struct {
        uint32_t mapType;
        float bias;
        uint32_t entry;
    } uniformCases[] = {{0, -0.5f, biased}, {0, 0.0f, biased}, {1, 0.5f, plain}, {1, -0.5f, plain}};
    for (const auto& c : uniformCases) {
        SCOPED_TRACE(c.mapType);
        uUniformShadow u;
        u.mShadowMapType = c.mapType;
        u.mShadowDepthBias = c.bias;
        u.setCasterConstants(&d());
        EXPECT_TRUE(holds(uShadow::kSlotCasterVariant, c.entry)) << c.bias;
    }
}

TEST_F(ShadowBinding, SpotCasterFilterByPassMode) {
    uSpotShadow s;
    struct Case {
        uint32_t mode, mask, value;
    } cases[] = {{1, 0x2008, 0x2008}, {2, 0x2008, 0x8}, {0, 0, 0}};
    for (const Case& c : cases) {
        ShadowPassDesc desc;
        desc.passMode = c.mode;
        s.pushCasterTag(&d(), desc);
        const sUnit::DrawFilter f = shadow_filter::drawFilterOf(&d());
        EXPECT_EQ(f.passFlags, 0x8u) << c.mode;
        EXPECT_EQ(f.modeMask, c.mask) << c.mode;
        EXPECT_EQ(f.modeValue, c.value) << c.mode;
        d().popTag();
    }
    // Without a context: every pass, no filter.
    const sUnit::DrawFilter none = shadow_filter::drawFilterOf(nullptr);
    EXPECT_EQ(none.passFlags, 0xFFFFu);
    EXPECT_EQ(none.modeMask, 0u);
    EXPECT_EQ(none.modeValue, 0u);
    // A view's tag draws every unit, unfiltered.
    d().pushTag(1, "View");
    const sUnit::DrawFilter f = shadow_filter::drawFilterOf(&d());
    EXPECT_EQ(f.passFlags, 0xFFFFu);
    EXPECT_EQ(f.modeMask, 0u);
    d().popTag();
}

// A spot light drawn in the deferred passes of a scene system that also holds a spot shadow.
class LightShadowBinding : public filter_test::FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        mSystem = std::make_unique<sScene>(sScene::kDefaultCapacity);
        ASSERT_EQ(uLight::getSceneLink(), mSystem.get());
        mLight = std::make_unique<uSpotLight>();
        mOther = std::make_unique<uSpotLight>();
        mShadow = std::make_unique<uSpotShadow>();
        for (cUnit* u : {static_cast<cUnit*>(mLight.get()), static_cast<cUnit*>(mOther.get()),
                         static_cast<cUnit*>(mShadow.get())}) {
            u->setState(cUnit::kStateActive);
            u->setDrawFlag(true);
            u->setDraw2Flag(true);
            u->setDrawView(1);
        }
        mLight->mEnd = 0.5f;
        mLight->move();
        mLight->moveLate();
        mShadow->mLightPos = {0, 0, 0, 0};
        mShadow->mLightDir = {0, 0, -1, 0};
        mShadow->mShadowViewDistance = 1000.0f;
        mShadow->start();
        mSystem->update();
        mScene = new nDraw::Scene(64, 64, 0, 0, nDraw::Scene::kFlagDeferred, 0.0f, 0, 1, 3, 0);
        d().beginScene(mScene, 1, "Lights");
        d().setViewNumber(0);
        const JxMatrix44 id = JxMatrix44::identity();
        d().setCamera(id, id, JxRect{0, 0, 64, 64}, 100.0f);
    }
    void TearDown() override {
        d().endScene();
        mScene->release();
        mShadow.reset();
        mOther.reset();
        mLight.reset();
        mSystem.reset();
        FilterFixture::TearDown();
    }

    std::unique_ptr<sScene> mSystem;
    std::unique_ptr<uSpotLight> mLight, mOther;
    std::unique_ptr<uSpotShadow> mShadow;
    nDraw::Scene* mScene = nullptr;
};

TEST_F(LightShadowBinding, TheShadowMappedToTheLightIsItsMainShadow) {
    ASSERT_NE(mShadow->mpDepthMap, nullptr);
    mShadow->setRangeLimit(true);
    // Following the light is not being mapped to it.
    mShadow->mpTargetLight = mLight.get();
    mLight->draw(&d());
    EXPECT_EQ(block(uShadow::kSlotShadowKind), nullptr);
    EXPECT_TRUE(holds(uShadow::kSlotMap, uShadow::kSlotMap));
    // Mapped to another light.
    mShadow->mMappedToLight = true;
    mShadow->mpTargetLight = mOther.get();
    mLight->draw(&d());
    EXPECT_EQ(block(uShadow::kSlotShadowKind), nullptr);

    // A receiver binding with the range box left the range switch on (0xd2179681: 0x681).
    mShadow->bindShadow(&d(), 0, 1);
    EXPECT_TRUE(holds(1664, 0x681));
    mShadow->mpTargetLight = mLight.get();
    mLight->draw(&d());
    // The spot kind (3), one map; the receiver block with the map's size and the kind's range.
    const float* kind = block(uShadow::kSlotShadowKind);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind[0], 3.0f);
    EXPECT_EQ(kind[1], 1.0f);
    const float* r = block(uShadow::kSlotReceiver);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[68], 512.0f);
    EXPECT_EQ(r[3], 1.0f / 1000.0f);
    EXPECT_NE(slot(uShadow::kSlotMap).object, 0u);
    // The light's binding does not use the range box; the light's shadow filter is entry
    // 0x8e5 (2277) of 0x6710c8e5, the sampler its default; the variant ends at its default.
    EXPECT_TRUE(holds(1664, 1664));
    EXPECT_TRUE(holds(1691, 2277));
    EXPECT_TRUE(holds(1653, 1653));
    EXPECT_TRUE(holds(1737, 1737));
    // Light 0 is the spot light (mode 0: 0xafb78520, entry 0x520 = 1312).
    EXPECT_TRUE(holds(1284, 1312));
}

TEST_F(LightShadowBinding, AStandingByShadowIsNotBound) {
    mShadow->mMappedToLight = true;
    mShadow->mpTargetLight = mLight.get();
    mShadow->setStandBy(true);
    mLight->draw(&d());
    EXPECT_EQ(block(uShadow::kSlotShadowKind), nullptr);
    mShadow->setStandBy(false);
    mLight->draw(&d());
    EXPECT_NE(block(uShadow::kSlotShadowKind), nullptr);
}

TEST_F(LightShadowBinding, TheLightsShadowIsNotCountedAmongTheReceiversShadows) {
    // Two enabled shadows of group 0: several. With one of them mapped to the light, one.
    uSpotShadow second;
    second.setState(cUnit::kStateActive);
    second.setDrawFlag(true);
    second.setDraw2Flag(true);
    second.setDrawView(1);
    mSystem->update();
    auto flag = [&] {
        mShadow->writeShadowCountFlag(&d());
        const float* b = block(uShadow::kSlotShadowCount);
        return b ? b[0] : -1.0f;
    };
    EXPECT_EQ(flag(), 1.0f);
    mShadow->mMappedToLight = true;
    mShadow->mpTargetLight = mLight.get();
    EXPECT_EQ(flag(), 0.0f);
    // A shadow of the other group makes no difference to group 0's count.
    mShadow->mMappedToLight = false;
    mShadow->mShadowGroup = 1;
    EXPECT_EQ(flag(), 0.0f);
}

}  // namespace
