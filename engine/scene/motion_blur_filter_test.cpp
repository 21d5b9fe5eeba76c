// The motion-blur filter's settings and work textures: sizes by resolution level, which
// textures exist, and rebuilds only when a resolution setting changes.
#include "engine/scene/motion_blur_filter.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/render/texture_test_support.h"
#include "engine/scene/filter_test_support.h"

namespace {

// Gives the tests a renderer with a 1280 x 720 screen, the size that all expected numbers below
// start from.
class MotionBlurTargets : public nDraw::test::RenderFixture {};

TEST_F(MotionBlurTargets, DefaultsAndFirstBuild) {
    uMotionBlurFilter f;
    EXPECT_EQ(f.mPriority, 2u);
    EXPECT_EQ(f.mPass, 5u);
    EXPECT_FLOAT_EQ(f.mDepthLimit, 3000.0f);
    EXPECT_FLOAT_EQ(f.mFBLimit, 0.05f);
    EXPECT_TRUE(f.mStretchBlur);
    EXPECT_FALSE(f.mCameraBlur);
    EXPECT_EQ(f.mSampleLevel, 1);
    EXPECT_FLOAT_EQ(f.mOBLimit, 0.1f);
    EXPECT_EQ(f.mpTempTexture, nullptr);
    EXPECT_EQ(f.mpVelocityMap, nullptr);
    // The applied values start at -1 and the settings at 0, so the first call finds a difference
    // and builds, although no setting was touched.
    f.moveAfter();
    ASSERT_NE(f.mpVelocityMap, nullptr);
    ASSERT_NE(f.mpTempTexture, nullptr);
    EXPECT_EQ(f.mpVelocityMap->getWidth(), 1280u);
    EXPECT_EQ(f.mpVelocityMap->getHeight(), 720u);
    EXPECT_EQ(f.mpTempTexture->getWidth(), 1280u);
    EXPECT_EQ(f.mpTempTexture->getHeight(), 720u);
    EXPECT_TRUE(f.mpTempTexture->isNamedTarget());
    EXPECT_EQ(f.mpTempTexture->getMiscFlags() & 2u, 2u);
    // The expected format follows the renderer the test runs on: 6 is the packed 10-10-10-2
    // format, 39 the 8-bit RGBA fallback.
    const bool packed = (sRender::getInstance()->getRenderTargetFormats() & 4) != 0;
    EXPECT_EQ(f.mpVelocityMap->getFormat(), packed ? 6u : 39u);
    // The same condition as in the build: 40 is the sRGB form of format 39.
    const bool gamma = sRender::getInstance()->isSrgbMode() && sRender::getInstance()->getHDR() != 2;
    EXPECT_EQ(f.mpTempTexture->getFormat(), gamma ? 40u : 39u);
    // Both levels are 0, so neither the second blur texture nor the separate depth texture is
    // made.
    EXPECT_EQ(f.mpBlurTempTexture, nullptr);
    EXPECT_EQ(f.getDepthWorkTexture(), nullptr);
}

// Sizes by level at 1280 x 720.
TEST_F(MotionBlurTargets, SizesByLevel) {
    // tw and th are the size of "Temp", vw and vh that of the velocity map. Velocity level 2
    // divides by 3, and 1280/3 = 426.67 is cut to 426; resolution level 2 cuts 853.33 to 853. The
    // last three rows use levels outside 1 to 3, which keep full size but still count as not 0
    // when the extra textures are made.
    const struct {
        int32_t resolution, velocity;
        uint32_t tw, th, vw, vh;
        bool blurTemp, depth;
    } rows[] = {
        {3, 0, 640, 360, 1280, 720, true, false},
        {0, 2, 1280, 720, 426, 240, false, true},
        {1, 1, 960, 540, 640, 360, true, true},
        {2, 3, 853, 480, 320, 180, true, true},
        {5, 0, 1280, 720, 1280, 720, true, false},  // scale 1.0, "Tmp2" still made
        {0, -1, 1280, 720, 1280, 720, false, true},  // divisor 1, "TempD" still made
        {-2, 0, 1280, 720, 1280, 720, true, false},  // scale 1.0, "Tmp2" still made
    };
    for (const auto& r : rows) {
        // Puts both levels into one number for the failure text: resolution 2 with velocity 3
        // shows as 23.
        SCOPED_TRACE(r.resolution * 10 + r.velocity);
        // A new filter for each row starts with nothing applied, so no texture can be left over
        // from the row before.
        uMotionBlurFilter f;
        f.mResolution = r.resolution;
        f.mVelocityResolution = r.velocity;
        f.updateTargets();
        ASSERT_NE(f.mpTempTexture, nullptr);
        EXPECT_EQ(f.mpTempTexture->getWidth(), r.tw);
        EXPECT_EQ(f.mpTempTexture->getHeight(), r.th);
        ASSERT_NE(f.mpVelocityMap, nullptr);
        EXPECT_EQ(f.mpVelocityMap->getWidth(), r.vw);
        EXPECT_EQ(f.mpVelocityMap->getHeight(), r.vh);
        // Whether "Tmp2" exists depends on the resolution level alone, and the depth texture below
        // on the velocity level alone.
        EXPECT_EQ(f.mpBlurTempTexture != nullptr, r.blurTemp);
        if (f.mpBlurTempTexture) {
            EXPECT_EQ(f.mpBlurTempTexture->getWidth(), r.tw);
            // "Tmp2" must match "Temp" in format as well as in size.
            EXPECT_EQ(f.mpBlurTempTexture->getFormat(), f.mpTempTexture->getFormat());
        }
        EXPECT_EQ(f.getDepthWorkTexture() != nullptr, r.depth);
        // Where the depth texture exists, it has the velocity map's size, not that of "Temp".
        // Format 15 is the 24-bit depth, 8-bit stencil one.
        if (nDraw::Texture* d = f.getDepthWorkTexture()) {
            EXPECT_EQ(d->getWidth(), r.vw);
            EXPECT_EQ(d->getHeight(), r.vh);
            EXPECT_EQ(d->getFormat(), 15u);
        }
    }
}

TEST_F(MotionBlurTargets, RebuildsOnlyOnAChange) {
    uMotionBlurFilter f;
    // An out-of-range level is chosen on purpose: it scales like 0 but makes "Tmp2", so the later
    // change to 0 has a visible effect.
    f.mResolution = 5;
    f.moveAfter();
    nDraw::Texture* temp = f.mpTempTexture;
    nDraw::Texture* velocity = f.mpVelocityMap;
    ASSERT_NE(f.mpBlurTempTexture, nullptr);
    // The same values again: nothing released or made.
    f.moveAfter();
    EXPECT_EQ(f.mpTempTexture, temp);
    EXPECT_EQ(f.mpVelocityMap, velocity);
    // The setting is remembered as given and not clamped; otherwise the second call would see a
    // difference and rebuild each time.
    EXPECT_EQ(f.getAppliedResolution(), 5);
    // 5 -> 0: rebuilt without "Tmp2".
    f.mResolution = 0;
    f.moveAfter();
    // The old "Tmp2" has to be released and its pointer cleared, since the rebuild at level 0
    // makes no new one.
    EXPECT_EQ(f.mpBlurTempTexture, nullptr);
    ASSERT_NE(f.mpTempTexture, nullptr);
    EXPECT_EQ(f.getAppliedResolution(), 0);
    f.mVelocityResolution = 3;
    f.moveAfter();
    ASSERT_NE(f.mpVelocityMap, nullptr);
    // A change of the velocity level alone is enough for a rebuild: level 3 divides by 4, and
    // 1280/4 = 320.
    EXPECT_EQ(f.mpVelocityMap->getWidth(), 320u);
    EXPECT_NE(f.getDepthWorkTexture(), nullptr);
    EXPECT_EQ(f.getAppliedVelocityResolution(), 3);
}

TEST_F(MotionBlurTargets, Properties) {
    uMotionBlurFilter f;
    JxPropertyList list;
    f.registerProperties(&list);
    JxProperty* resolution = list.findPropertyByName("mResolution");
    ASSERT_NE(resolution, nullptr);
    // Writes through the property and reads the member, which shows that the entry holds the
    // member's address and not a copy.
    resolution->setU32(3);
    EXPECT_EQ(f.mResolution, 3);
    for (const char* name : {"mStretchBlur", "mCameraBlur", "mMedianBlur", "mDepthLimit",
                             "mFeedbackNum", "mSampleLevel", "mVelocityResolution", "mFBLimit",
                             "mFBScale", "mFBDepthBias", "mOBLimit", "mSBScale", "mSBDepthBias",
                             "mpVelocityMap", "mpTempTexture", "mpBlurTempTexture"})
        EXPECT_NE(list.findPropertyByName(name), nullptr) << name;
    list.releaseAll();
}

TEST_F(MotionBlurTargets, PropertyTypesAttributesAndMembers) {
    uMotionBlurFilter f;
    // Checks the entries that follow the base's, in order, by name, type, attribute and member
    // address. The group markers have no member, so their rows leave the address out. A setting
    // added to registerProperties needs a row here at the same place.
    filter_test::expectPublishedAfterBase(
        f, {{"Common", kJxPropGroup, 6},
            {"mStretchBlur", kJxPropBool, 0, &f.mStretchBlur},
            {"mCameraBlur", kJxPropBool, 0, &f.mCameraBlur},
            {"mMedianBlur", kJxPropBool, 0, &f.mMedianBlur},
            {"mDepthLimit", kJxPropF32, 0, &f.mDepthLimit},
            {"mFeedbackNum", kJxPropU32, 0, &f.mFeedbackNum},
            {"mSampleLevel", kJxPropS32, 0, &f.mSampleLevel},
            {"mResolution", kJxPropS32, 0, &f.mResolution},
            {"mVelocityResolution", kJxPropS32, 0, &f.mVelocityResolution},
            {"Camera Blur", kJxPropGroup, 6},
            {"mFBLimit", kJxPropF32, 0, &f.mFBLimit},
            {"mFBScale", kJxPropF32, 0, &f.mFBScale},
            {"mFBDepthBias", kJxPropF32, 0, &f.mFBDepthBias},
            {"Object Blur", kJxPropGroup, 6},
            {"mOBLimit", kJxPropF32, 0, &f.mOBLimit},
            {"mSBScale", kJxPropF32, 0, &f.mSBScale},
            {"mSBDepthBias", kJxPropF32, 0, &f.mSBDepthBias},
            {"", kJxPropGroupEnd, 2},
            {"TempTexture", kJxPropGroup, 6},
            {"mpVelocityMap", kJxPropClassRef, 3, &f.mpVelocityMap},
            {"mpTempTexture", kJxPropClassRef, 3, &f.mpTempTexture},
            {"mpBlurTempTexture", kJxPropClassRef, 3, &f.mpBlurTempTexture}});
}

TEST(MotionBlurLevels, ScaleAndDivisor) {
    // Covers each level with a value of its own plus the neighbours on both sides, 0, 4 and -1,
    // which must leave the size unchanged. The two functions go opposite ways: level 3 multiplies
    // by 0.5 in one and divides by 4 in the other.
    const struct {
        int32_t level;
        float scale;
        uint32_t divisor;
    } rows[] = {{0, 1.0f, 1}, {1, 0.75f, 2}, {2, 0.6666667f, 3}, {3, 0.5f, 4}, {4, 1.0f, 1},
                {-1, 1.0f, 1}};
    for (const auto& r : rows) {
        EXPECT_FLOAT_EQ(uMotionBlurFilter::resolutionScale(r.level), r.scale) << r.level;
        EXPECT_EQ(uMotionBlurFilter::velocityDivisor(r.level), r.divisor) << r.level;
    }
}

}  // namespace
