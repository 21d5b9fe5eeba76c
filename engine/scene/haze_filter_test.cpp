// The haze filter: its block (with the reciprocals of equal bounds at 0), the drift of its noise,
// and the recorded variant, inputs and constants of its draw.
#include "engine/scene/haze_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/scene/filter2_test_support.h"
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

}  // namespace
