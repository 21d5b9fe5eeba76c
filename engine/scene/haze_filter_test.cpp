// The haze filter: its block (with the reciprocals of equal bounds at 0), the drift of its noise,
// and the recorded variant, inputs and constants of its draw.
#include "engine/scene/haze_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/filter2_test_support.h"
#include "engine/scene/filter_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

TEST(HazeBlock, DefaultsAndEqualBounds) {
    uHazeFilter f;
    EXPECT_EQ(f.mPriority, 4128u);
    float b[uHazeFilter::kBlockFloats];
    f.fillBlock(b);
    const float expected[9] = {1000.0f, 1.0f / 29000.0f, 100.0f, -0.01f, 0, 0, 0, 1.0f, 0.05f};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(b[i], expected[i]) << i;
    f.mDepthEnd = f.mDepthStart;
    f.mHeightEnd = f.mHeightStart;
    f.fillBlock(b);
    EXPECT_EQ(b[1], 0.0f);
    EXPECT_EQ(b[3], 0.0f);
}

TEST(HazeBlock, DriftDownwardsAndWrap) {
    uHazeFilter f;
    const float expected[] = {-0.005f, -0.01f, -0.015f};
    for (float e : expected) {
        f.move();
        EXPECT_NEAR(f.mUVWOffset.y, e, 1e-6);
    }
    f.mUVWOffset.y = -0.998f;
    f.move();
    EXPECT_EQ(f.mUVWOffset.y, 1.0f);
}

// Settings that are not finite reach the shader as 0, the others unchanged.
TEST(HazeBlock, NonFiniteSettingsBecomeZero) {
    uHazeFilter f;
    f.mNoiseTexScale = std::nanf("");
    f.mHazeScale = INFINITY;
    f.mUVWOffset.z = -INFINITY;
    float b[uHazeFilter::kBlockFloats];
    f.fillBlock(b);
    EXPECT_EQ(b[6], 0.0f);
    EXPECT_EQ(b[7], 0.0f);
    EXPECT_EQ(b[8], 0.0f);
    EXPECT_FLOAT_EQ(b[0], 1000.0f);
}

// The drift along the direction is per unit of frame time: two units a frame go twice as far.
TEST(HazeBlock, DriftFollowsTheFrameTime) {
    uHazeFilter f;
    f.mDeltaTime = 2.0f;
    f.move();
    EXPECT_NEAR(f.mUVWOffset.y, -0.01f, 1e-6);
    f.mDeltaTime = 0.5f;
    f.move();
    EXPECT_NEAR(f.mUVWOffset.y, -0.0125f, 1e-6);
    EXPECT_EQ(f.mUVWOffset.x, 0.0f);
}

class HazeDraw : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(64, 48, &error)) << error;
    }
    void TearDown() override { mEngine.stop(); }
    template <class Inspect>
    void run(uHazeFilter& f, Inspect inspect) {
        mEngine.frame([&](cDraw& d) {
            nDraw::Scene* scene = mEngine.render().getPrimaryScene();
            d.beginScene(scene, 1, "Haze");
            d.setScenePass(21, true);
            d.setViewport(0, 0, 64, 48);
            const uint32_t before = d.getTagNum();
            f.draw(&d);
            inspect(d, d.getTagNum() - before, scene);
            d.endScene();
        });
    }
    datagen::test::DefaultDataEngine mEngine;
};

TEST_F(HazeDraw, VariantsInputsAndBlock) {
    uHazeFilter f;
    const struct {
        bool srcZ, inv;
        uint32_t choice;
    } rows[] = {{false, false, uHazeFilter::kChoicePlain},
                {false, true, uHazeFilter::kChoiceInverted},
                {true, true, uHazeFilter::kChoiceFromDepth},
                {true, false, uHazeFilter::kChoiceFromDepth}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.choice + (r.inv ? 10000 : 0));
        f.mSrcZ = r.srcZ;
        f.mInvSrc = r.inv;
        run(f, [&](cDraw& d, uint32_t recorded, nDraw::Scene* scene) {
            // The scene's readable depth stands in when the pass table names no depth result
            // (the primary scene has one; without it nothing is drawn: HazePasses).
            ASSERT_TRUE(scene->getPassResult(uHazeFilter::kDepthPass) || scene->mpDepthTexture);
            EXPECT_GE(recorded, 2u);  // the copy of the picture and the quad
            (void)d;
        });
    }
}

// The draw takes the eye from the camera matrix's translation row; without a depth texture (for
// its pass, or the scene's readable depth) nothing is recorded and the eye stays.
TEST_F(HazeDraw, EyeFromTheCamera) {
    uHazeFilter f;
    bool drew = false;
    mEngine.frame([&](cDraw& d) {
        nDraw::Scene* scene = mEngine.render().getPrimaryScene();
        d.beginScene(scene, 1, "Haze");
        d.setScenePass(21, true);
        JxMatrix44 view;
        setLookAtRH(view, JxVector3{10, 20, 30, 0}, JxVector3{0, 0, 0, 0}, JxVector3{0, 1, 0, 0});
        d.setCamera(view, JxMatrix44::identity(), JxRect{0, 0, 64, 48}, 100.0f);
        drew = scene->getPassResult(uHazeFilter::kDepthPass) != nullptr || scene->mpDepthTexture != nullptr;
        f.draw(&d);
        d.endScene();
    });
    // The primary scene has a readable depth (the eye staying without one: HazePasses).
    ASSERT_TRUE(drew);
    EXPECT_NEAR(f.getEyePosition().x, 10.0f, 1e-3);
    EXPECT_NEAR(f.getEyePosition().z, 30.0f, 1e-3);
}

// The same draws recorded over the filter shader table, whose look-ups give the slots of each
// draw: the variant the switches choose, the depth as the haze source, the block.
class HazePasses : public filter2_test::PassFixture {
protected:
    void lookFrom(const JxVector3& eye) {
        JxMatrix44 view;
        setLookAtRH(view, eye, JxVector3{0, 0, 0, 0}, JxVector3{0, 1, 0, 0});
        d().setCamera(view, mProj, JxRect{0, 0, kSceneW, kSceneH}, 100.0f);
    }
};

TEST_F(HazePasses, VariantsInputsAndBlock) {
    ASSERT_NE(mScene->mpDepthTexture, nullptr);
    const struct {
        bool srcZ, inv;
        uint32_t choice;
    } rows[] = {{false, false, uHazeFilter::kChoicePlain},
                {false, true, uHazeFilter::kChoiceInverted},
                {true, true, uHazeFilter::kChoiceFromDepth},
                {true, false, uHazeFilter::kChoiceFromDepth}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.choice + (r.inv ? 10000 : 0));
        uHazeFilter f;
        f.mSrcZ = r.srcZ;
        f.mInvSrc = r.inv;
        f.mDepthStart = 500.0f;
        f.mDepthEnd = 1500.0f;
        f.mHazeScale = 0.25f;
        mShaders.lastSlots.clear();
        const uint32_t before = d().getTagNum();
        f.draw(&d());
        EXPECT_GT(d().getTagNum(), before);
        ASSERT_EQ(mShaders.lastSlots.size(), size_t(filter_test::FilterShaders::kEntries));
        const auto& slots = mShaders.lastSlots;
        EXPECT_EQ(slots[uHazeFilter::kSlotChoice].object, cDraw::kDefaultObjectTag | r.choice);
        if (r.srcZ) {
            EXPECT_EQ(mMemory.resolveObject(slots[uHazeFilter::kSlotDepth].object),
                      mScene->mpDepthTexture);
        }
        const auto* b =
            static_cast<const float*>(d().fromRef(slots[uHazeFilter::kSlotBlock].object & ~15u));
        ASSERT_NE(b, nullptr);
        EXPECT_FLOAT_EQ(b[0], 500.0f);
        EXPECT_FLOAT_EQ(b[1], 1.0f / 1000.0f);
        EXPECT_FLOAT_EQ(b[8], 0.25f);
    }
}

// With a source texture: the copy of the picture, then one quad reading the copy and the source,
// drawn opaquely with the full-screen states over the viewport, its rectangle read from textures
// of the scene's size. With the depth as source the source input is left as it was.
TEST_F(HazePasses, SourceCopyStatesAndQuad) {
    rTexture* source = new rTexture;
    source->setTexture(nDraw::Texture::init2D(16, 16, 1, 1, nDraw::kFormatA8R8G8B8,
                                              nDraw::Buffer::kUsageManaged, 0, nullptr, nullptr));
    ASSERT_NE(source->getTexture(), nullptr);
    uHazeFilter f;
    f.mpHazeSrc = source;  // released by the filter
    d().setViewport(16, 8, 80, 40);
    d().setBlendStateFromSlot(400);
    d().setDepthStencilStateFromSlot(505);
    const uint32_t before = d().getTagNum();
    f.draw(&d());
    const std::vector<uint32_t> kinds = commandKinds();
    ASSERT_EQ(kinds.size(), before + 2u);
    EXPECT_EQ(kinds[before], cDraw::kCmdCopy);
    EXPECT_EQ(kinds[before + 1], cDraw::kCmdDraw);
    const auto& slots = mShaders.lastSlots;
    ASSERT_EQ(slots.size(), size_t(filter_test::FilterShaders::kEntries));
    EXPECT_EQ(mMemory.resolveObject(slots[uHazeFilter::kSlotSource].object), source->getTexture());
    EXPECT_EQ(mMemory.resolveObject(slots[uHazeFilter::kSlotPicture].object),
              mScene->getPassResult(uHazeFilter::kCopyPass));
    const DrawStates s = lastDrawStates();
    EXPECT_EQ(s.blend, mShaders.stateOf(367));
    EXPECT_EQ(s.blendFactor, 0xFFFFFFFFu);
    EXPECT_EQ(s.depthStencil, mShaders.stateOf(418));
    EXPECT_EQ(s.rasterizer, mShaders.stateOf(427));
    // The quad: the 64 x 32 viewport half a pixel up and left, the same rectangle of 128 x 64.
    const auto* cmd = static_cast<const uint32_t*>(
        d().fromRef(d().getEntries()[d().getTagNum() - 1].command));
    const auto* stream = static_cast<const uint32_t*>(d().fromRef(cmd[4]));
    const auto* v =
        reinterpret_cast<const float*>(mMemory.getLockedVertices() + stream[5] + cmd[6] * 16);
    const float l = -1 - 1.0f / 64, r = 1 - 1.0f / 64, t = 1 + 1.0f / 32, bt = -1 + 1.0f / 32;
    const float expected[16] = {l, t, 16.0f / 128, 8.0f / 64, l, bt, 16.0f / 128, 40.0f / 64,
                                r, t, 80.0f / 128, 8.0f / 64, r, bt, 80.0f / 128, 40.0f / 64};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(v[i], expected[i]) << i;

    // The depth as source: 811 keeps what the context held.
    f.mSrcZ = true;
    const uint32_t held = d().getObjectSlot(uHazeFilter::kSlotSource).object;
    f.draw(&d());
    EXPECT_EQ(mShaders.lastSlots[uHazeFilter::kSlotSource].object, held);
    EXPECT_EQ(mMemory.resolveObject(mShaders.lastSlots[uHazeFilter::kSlotDepth].object),
              mScene->mpDepthTexture);
}

TEST_F(HazePasses, WithoutADepthTextureNothingIsDrawnAndTheEyeStays) {
    makeScene(nDraw::Scene::kFlagHDR | nDraw::Scene::kFlagTranslucent);
    ASSERT_EQ(mScene->mpDepthTexture, nullptr);
    ASSERT_EQ(mScene->getPassResult(uHazeFilter::kDepthPass), nullptr);
    lookFrom(JxVector3{10, 20, 30, 0});
    uHazeFilter f;
    uint32_t before = d().getTagNum();
    f.draw(&d());
    EXPECT_EQ(d().getTagNum(), before);
    EXPECT_EQ(f.getEyePosition().x, 0.0f);
    EXPECT_EQ(f.getEyePosition().z, 0.0f);
    // With the scene's readable depth the same draw is recorded and takes the eye.
    makeScene(nDraw::Scene::kFlagReadableDepth | nDraw::Scene::kFlagHDR |
              nDraw::Scene::kFlagTranslucent);
    ASSERT_NE(mScene->mpDepthTexture, nullptr);
    lookFrom(JxVector3{10, 20, 30, 0});
    before = d().getTagNum();
    f.draw(&d());
    EXPECT_GT(d().getTagNum(), before);
    EXPECT_NEAR(f.getEyePosition().x, 10.0f, 1e-3);
    EXPECT_NEAR(f.getEyePosition().z, 30.0f, 1e-3);
}

TEST(HazeProperties, Records) {
    uHazeFilter f;
    JxPropertyList list;
    f.registerProperties(&list);
    for (const char* name : {"mpVolumeNoiseTexture", "mpHazeSrc", "mNoiseTexScale", "mInvSrc",
                             "mHazeScale", "mUVWOffset", "mDirection", "mSpeed", "mMoveScale",
                             "mSrcZ", "mDepthStart", "mDepthEnd", "mHeightStart", "mHeightEnd"})
        EXPECT_NE(list.findPropertyByName(name), nullptr) << name;
    list.releaseAll();
}

TEST(HazeProperties, TypesAttributesAndMembers) {
    uHazeFilter f;
    using filter_test::kAnyPropertyType;
    filter_test::expectPublishedAfterBase(
        f, {{"Volume Noise", kJxPropGroup, 6},
            {"mpVolumeNoiseTexture", kAnyPropertyType, 0, &f.mpVolumeNoiseTexture},
            {"mpHazeSrc", kAnyPropertyType, 0, &f.mpHazeSrc},
            {"mNoiseTexScale", kJxPropF32, 0, &f.mNoiseTexScale},
            {"mInvSrc", kJxPropBool, 0, &f.mInvSrc},
            {"mHazeScale", kJxPropF32, 0, &f.mHazeScale},
            {"mUVWOffset", kJxPropVector3, 1, &f.mUVWOffset},
            {"mDirection", kJxPropVector4, 0, &f.mDirection},
            {"mSpeed", kJxPropF32, 0, &f.mSpeed},
            {"mMoveScale", kJxPropF32, 0, &f.mMoveScale},
            {"Depth&Height", kJxPropGroup, 6},
            {"mSrcZ", kJxPropBool, 0, &f.mSrcZ},
            {"Depth", kJxPropGroup, 6},
            {"mDepthStart", kJxPropF32, 0, &f.mDepthStart},
            {"mDepthEnd", kJxPropF32, 0, &f.mDepthEnd},
            {"Height", kJxPropGroup, 6},
            {"mHeightStart", kJxPropF32, 0, &f.mHeightStart},
            {"mHeightEnd", kJxPropF32, 0, &f.mHeightEnd}});
}

}  // namespace
