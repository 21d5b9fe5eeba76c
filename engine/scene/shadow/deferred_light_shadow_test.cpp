// Lights drawn in a deferred scene on the headless device, through their volume or (an infinite
// light) over the screen, with a shadow mapped to them (a spot light's, a point light's, an
// infinite light's uniform or cascaded stable shadow, a point or spot shadow placed at a capsule
// or cuboid light): the light each adds into the light accumulation is darkened on the floor
// that a box hides from it, by the shadow's strength, and left as it is elsewhere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/unit_system.h"
#include "engine/render/light_area.h"
#include "engine/render/light_global.h"
#include "engine/render/light_local.h"
#include "engine/render/lit_mesh.h"
#include "engine/render/render_scene.h"
#include "engine/render/scene_system.h"
#include "engine/render/texture.h"
#include "engine/scene/shadow/point_shadow.h"
#include "engine/scene/shadow/shadow_filter.h"
#include "engine/scene/shadow/shadow_test_backend.h"
#include "engine/scene/shadow/spot_shadow.h"
#include "engine/scene/shadow/stable_shadow.h"
#include "engine/scene/shadow/uniform_shadow.h"
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

constexpr uint32_t kW = 160, kH = 120;

using DeferredShadowBackend = shadow_test::UnitBackend;

// A floor 600 across with a box 80 x 40 x 80 standing 40 over its middle (top at 80): both cast;
// in the view they write the deferred depth and G-buffer.
class DeferredMeshes : public cUnit {
public:
    DeferredMeshes() {
        mDrawMode = 1 | uShadow::kCasterBit0 | uShadow::kReceiverBit0;
        setDrawView(1);
        const float grey[4] = {0.8f, 0.8f, 0.8f, 1.0f};
        meshes.push_back(lit_mesh::box({0, -10, 0, 0}, {300, 10, 300, 0}, grey));
        meshes.push_back(lit_mesh::box({0, 60, 0, 0}, {40, 20, 40, 0}, grey));
    }
    void draw(cDraw* context) override {
        cDraw& d = *context;
        const uint32_t kind = d.getPassKind();
        if (kind & uShadow::kCasterBit0) {
            lit_mesh::drawMeshes(d, meshes, lit_mesh::kShadowCasterPass);
        } else if (!(kind & uShadow::kReceiverBit0)) {
            d.setScenePass(3, true);
            lit_mesh::drawMeshes(d, meshes, lit_mesh::kDepthPass);
            d.setScenePass(4, true);
            lit_mesh::drawMeshes(d, meshes, lit_mesh::kGBufferPass);
        }
    }
    std::vector<lit_mesh::Mesh> meshes;
};

class DeferredLightShadow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kW, kH, &error)) << error;
        sUnit::setDrawBackend(&mBackend);
        mRegistry = std::make_unique<sScene>(sScene::kDefaultCapacity);
        mUnits = std::make_unique<sUnit>();
        setLookAtRH(mView, {0, 500, 600, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
        setPerspectiveFovRH(mProj, 10.0f, 5000.0f, 0.8f, float(kW) / float(kH));
        // Deferred, readable depth, the accumulation in plain 8-bit colour.
        mScene = new nDraw::Scene(kW, kH, 0, 0,
                                  nDraw::Scene::kFlagDeferred | nDraw::Scene::kFlagReadableDepth,
                                  0.0f, 0, 1, 0, 0);
    }
    void TearDown() override {
        mUnits.reset();
        mRegistry.reset();
        if (mScene) mScene->release();
        sUnit::setDrawBackend(nullptr);
        mEngine.stop();
    }
    template <class T>
    T* add(T* unit) {
        EXPECT_TRUE(mUnits->addUnit(0, unit));
        return unit;
    }
    // One frame's moves (the light's late move fits its volume) and draws into the deferred
    // scene, then the meshes combining its light accumulation on the screen (no ambient term):
    // the green channel of the screen as linear light, by pixel.
    std::vector<float> frame() {
        mRegistry->beginFrame();
        mRegistry->switchFrame();
        mUnits->update();
        mUnits->moveAfterAll();
        mUnits->moveLateAll();
        // The registry sorted by kind: the light finds its shadow among the shadows.
        mRegistry->update();
        mEngine.frame([&](cDraw& d) {
            // The camera first, as the camera system sets it: the scene's clears cover its
            // viewport.
            d.setViewNumber(0);
            d.setCamera(mView, mProj, JxRect{0, 0, int32_t(kW), int32_t(kH)}, 780.0f);
            d.beginScene(mScene, 1, "Deferred shadow");
            mUnits->drawUnits(&d);
            d.endScene();
            d.beginScene(mEngine.render().getPrimaryScene(), 1, "Combine");
            d.setScenePass(21, true);
            d.setCamera(mView, mProj, JxRect{0, 0, int32_t(kW), int32_t(kH)}, 780.0f);
            const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            d.clear(31, black, 1.0f, 0);
            lit_mesh::writeAmbientBlock(d, nullptr, JxVector3{0.0f, 0.0f, 0.0f, 0.0f});
            d.setTextureSlot(lit_mesh::kAccumulationMap, mScene->getPassResult(7));
            lit_mesh::drawMeshes(d, mMeshes->meshes, lit_mesh::kCombinePass);
            d.endScene();
        });
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        uint32_t w = 0, h = 0;
        const std::vector<gpu::Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        std::vector<float> green(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i)
            green[i] = gpu::decodeSrgb(float(pixels[i].g) / 255.0f);
        return green;
    }
    // A shadow of kind T mapped to `light` and drawn in view 1 (following the light when `follow`
    // is set): the PCF 1 filter, strength 0.75, the depth bias given.
    template <class T>
    T* addMappedShadow(cUnit* light, bool follow, float bias) {
        T* shadow = add(new T);
        shadow->setDrawView(1);
        shadow->mDrawMode |= 1;
        shadow->mTargetLightEnable = follow;
        shadow->mpTargetLight = light;
        shadow->mMappedToLight = true;
        shadow->mPCFType = 1;
        shadow->mShadowAttn = 0.75f;
        shadow->mShadowDepthBias = bias;
        shadow->mShadowSlopeScaledDepthBias = 2.0f;
        return shadow;
    }
    // Floor points the box hides from the light, and points it leaves open.
    struct Floor {
        std::vector<JxVector3> hidden, open;
    };
    // Seen from a light over (20, 0): the spot test's reckoning below.
    static Floor beside() {
        return {
            {{-55, 0, 0, 0}, {0, 0, 50, 0}, {0, 0, 0, 0}, {30, 0, 30, 0}, {-50, 0, 45, 0}},
            {{80, 0, 0, 0}, {-110, 0, -30, 0}, {0, 0, 110, 0}, {90, 0, 90, 0}, {-100, 0, 60, 0}}};
    }
    // Seen from straight overhead: the floor under the box (x and z within 40) where the camera
    // sees it, and points 30 or more outside it.
    static Floor underTheBox() {
        return {
            {{0, 0, 0, 0}, {0, 0, 30, 0}, {30, 0, 25, 0}, {-30, 0, 10, 0}, {-25, 0, 32, 0}},
            {{80, 0, 0, 0}, {-110, 0, -30, 0}, {0, 0, 110, 0}, {90, 0, 90, 0}, {-100, 0, 60, 0}}};
    }
    // The light with `shadow` mapped to it, against the light with it unmapped: the hidden floor
    // points keep `kept` of the light, the open ones all of it. A spot or point shadow darkens
    // by its strength: 0 leaves every point as it is unmapped.
    void expectDarkenedWhereHidden(uShadow* shadow, const Floor& floor, float kept,
                                   bool byStrength);
    void expectDarkenedWhereHidden(uShadow* shadow) {
        expectDarkenedWhereHidden(shadow, beside(), 0.25f, true);
    }
    // The screen pixel of a world point.
    size_t pixelOf(const JxVector3& p) const {
        const JxMatrix44 vp = multiply(mView, mProj);
        float q[4];
        for (int c = 0; c < 4; ++c)
            q[c] = p.x * vp.m[0][c] + p.y * vp.m[1][c] + p.z * vp.m[2][c] + vp.m[3][c];
        const int x = int((q[0] / q[3] * 0.5f + 0.5f) * kW),
                  y = int((0.5f - q[1] / q[3] * 0.5f) * kH);
        EXPECT_TRUE(x >= 0 && x < int(kW) && y >= 0 && y < int(kH));
        return size_t(y) * kW + size_t(x);
    }

    datagen::test::DefaultDataEngine mEngine;
    DeferredShadowBackend mBackend;
    std::unique_ptr<sScene> mRegistry;
    std::unique_ptr<sUnit> mUnits;
    nDraw::Scene* mScene = nullptr;
    DeferredMeshes* mMeshes = nullptr;
    JxMatrix44 mView, mProj;
};

// The spot hangs 250 over (20, 0) aimed at the middle; the box's top (80 up, corners at +-40)
// hides the floor out to where the lines from the light through its edges meet it: on x from
// 20 + (-40 - 20) x 250 / 170 = -68.2 to 20 + (40 - 20) x 250 / 170 = 49.4, on z within
// 40 x 250 / 170 = 58.8 of the middle. The hidden points lie at least 8 inside that square (the
// box floats 40 over the floor, so the camera sees the floor under it), the open ones at least
// 30 outside it, all well inside the 80-degree cone.
TEST_F(DeferredLightShadow, TheMappedShadowDarkensTheLightWhereTheBoxHidesTheFloor) {
    mMeshes = add(new DeferredMeshes);
    uSpotLight* spot = add(new uSpotLight);
    spot->setDrawView(1);
    spot->mPos = {20, 250, 0, 0};
    spot->mTargetMode = true;
    spot->mTargetPos = {0, 0, 0, 0};
    spot->mColor = {0.9f, 0.9f, 0.9f, 0.0f};
    spot->mStart = 1000.0f;
    spot->mEnd = 2000.0f;
    spot->mCone = 80.0f;
    spot->mSpread = 10.0f;
    expectDarkenedWhereHidden(addMappedShadow<uSpotShadow>(spot, true, 0.00002f));
}

// A point light at the same place with a point shadow mapped to it (its cube atlas, the point
// kind's PCF 1 filter): the same floor hidden and open.
TEST_F(DeferredLightShadow, AMappedPointShadowDarkensTheLightWhereTheBoxHidesTheFloor) {
    mMeshes = add(new DeferredMeshes);
    uPointLight* lamp = add(new uPointLight);
    lamp->setDrawView(1);
    lamp->mPos = {20, 250, 0, 0};
    lamp->mColor = {0.9f, 0.9f, 0.9f, 0.0f};
    lamp->mStart = 1000.0f;
    lamp->mEnd = 2000.0f;
    uPointShadow* shadow = addMappedShadow<uPointShadow>(lamp, true, 0.00005f);
    shadow->setShadowMapType(0);
    shadow->setMapSize(256);
    expectDarkenedWhereHidden(shadow);
}

// An infinite light straight overhead with its uniform shadow mapped to it, drawn over the whole
// screen (hybrid lighting off: with it on, infinite lights are lit in the combining pass): the
// box (x and z within 40) hides the floor under it from the light, wholly (a directional shadow
// darkens fully).
TEST_F(DeferredLightShadow, AMappedUniformShadowDarkensTheInfiniteLightUnderTheBox) {
    mEngine.render().mDeferredLightingHybridLighting = 0;
    mMeshes = add(new DeferredMeshes);
    uInfiniteLight* sun = add(new uInfiniteLight);
    sun->setDrawView(1);
    sun->mDir = {0, 1, 0, 0};  // towards the light
    sun->mColor = {0.9f, 0.9f, 0.9f, 0.0f};
    uUniformShadow* shadow = addMappedShadow<uUniformShadow>(sun, true, 0.00005f);
    shadow->mShadowViewSize = {400.0f, 400.0f, 0.0f, 0.0f};
    shadow->mShadowViewDistance = 1500.0f;
    shadow->mBackforwardViewDistance = 600.0f;
    expectDarkenedWhereHidden(shadow, underTheBox(), 0.0f, false);
}

// The same sun with a stable shadow of three cascades stacked in one map mapped to it instead:
// the cascade each pixel falls in darkens the floor under the box as the single map does.
TEST_F(DeferredLightShadow, AMappedCascadedShadowDarkensTheInfiniteLightUnderTheBox) {
    mEngine.render().mDeferredLightingHybridLighting = 0;
    mMeshes = add(new DeferredMeshes);
    uInfiniteLight* sun = add(new uInfiniteLight);
    sun->setDrawView(1);
    sun->mDir = {0, 1, 0, 0};
    sun->mColor = {0.9f, 0.9f, 0.9f, 0.0f};
    uStableShadow* shadow = addMappedShadow<uStableShadow>(sun, true, 0.0005f);
    ASSERT_EQ(shadow->getSplitCount(), 3u);
    shadow->mShadowSlopeScaledDepthBias = 4.0f;
    shadow->mShadowViewDistance = 1400.0f;
    shadow->mBackforwardViewDistance = 1500.0f;
    shadow->setMapSize(512);
    expectDarkenedWhereHidden(shadow, underTheBox(), 0.0f, false);
}

// A capsule light along x from 10 to 30, 250 up, with a point shadow of its own placed at its
// middle (the point kind's PCF 1 filter): the floor the point test finds hidden and open.
TEST_F(DeferredLightShadow, APointShadowMappedToACapsuleLightDarkensItWhereTheBoxHidesTheFloor) {
    mMeshes = add(new DeferredMeshes);
    uCapsuleLight* tube = add(new uCapsuleLight);
    tube->setDrawView(1);
    tube->mPos0 = {10, 250, 0, 0};
    tube->mPos1 = {30, 250, 0, 0};
    tube->mColor = {0.9f, 0.9f, 0.9f, 0.0f};
    tube->mStart = 1000.0f;
    tube->mEnd = 2000.0f;
    uPointShadow* shadow = addMappedShadow<uPointShadow>(tube, false, 0.00005f);
    shadow->mLightPos = {20, 250, 0, 0};
    shadow->mShadowViewDistance = 2000.0f;
    shadow->setShadowMapType(0);
    shadow->setMapSize(256);
    expectDarkenedWhereHidden(shadow);
}

// A cuboid light 250 over (20, 0) shining down, 600 across, with a spot shadow of its own at the
// same place aimed at the middle (the directional kind's PCF 1 filter): the spot test's floor.
TEST_F(DeferredLightShadow, ASpotShadowMappedToACuboidLightDarkensItWhereTheBoxHidesTheFloor) {
    mMeshes = add(new DeferredMeshes);
    uCuboidLight* panel = add(new uCuboidLight);
    panel->setDrawView(1);
    panel->mPos = {20, 250, 0, 0};
    panel->mDir = {0, -1, 0, 0};
    panel->mUpDir = {0, 0, 1, 0};
    panel->mWidth = panel->mHeight = 600.0f;
    panel->mIncreaseStart = 10.0f;
    panel->mIncreaseEnd = 20.0f;
    panel->mDecreaseStart = 400.0f;
    panel->mDecreaseEnd = 500.0f;
    panel->mColor = {0.9f, 0.9f, 0.9f, 0.0f};
    uSpotShadow* shadow = addMappedShadow<uSpotShadow>(panel, false, 0.00002f);
    shadow->mLightPos = {20, 250, 0, 0};
    shadow->mLightDir =
        vecScale(JxVector3{-20, -250, 0, 0}, 1.0f / std::sqrt(20.0f * 20.0f + 250.0f * 250.0f));
    shadow->mLightCone = 80.0f;
    shadow->mLightSpread = 10.0f;
    shadow->mShadowViewDistance = 2000.0f;
    expectDarkenedWhereHidden(shadow);
}

void DeferredLightShadow::expectDarkenedWhereHidden(uShadow* shadow, const Floor& floor, float kept,
                                                    bool byStrength) {
    const std::vector<JxVector3>& hidden = floor.hidden;
    const std::vector<JxVector3>& open = floor.open;

    // Unmapped, the shadow leaves the light alone (it would draw receivers of its own).
    shadow->mMappedToLight = false;
    frame();
    const std::vector<float> plain = frame();
    shadow->mMappedToLight = true;
    const std::vector<float> shadowed = frame();
    ASSERT_NE(shadow->mpDepthMap, nullptr);

    for (const JxVector3& p : hidden) {
        SCOPED_TRACE(testing::Message() << "hidden " << p.x << " " << p.z);
        const size_t i = pixelOf(p);
        // The light reaches the point: bright without the shadow.
        EXPECT_GT(plain[i], 0.4f);
        // What the shadow leaves of it, within the rounding of the 8-bit targets.
        EXPECT_NEAR(shadowed[i], plain[i] * kept, 0.01f);
    }
    for (const JxVector3& p : open) {
        SCOPED_TRACE(testing::Message() << "open " << p.x << " " << p.z);
        const size_t i = pixelOf(p);
        EXPECT_GT(plain[i], 0.3f);
        EXPECT_NEAR(shadowed[i], plain[i], 0.005f);
    }
    if (!byStrength) return;
    // No shadow at all: strength 0 leaves every pixel as it is unmapped.
    shadow->mShadowAttn = 0.0f;
    const std::vector<float> weightless = frame();
    for (const JxVector3& p : hidden)
        EXPECT_NEAR(weightless[pixelOf(p)], plain[pixelOf(p)], 0.005f) << p.x << " " << p.z;
}

}  // namespace
