// The TV-noise filter: its block, the rolling bar (positions and restart), the shocks by
// frequency, the noise offset, and the records.
#include "engine/scene/tv_noise_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/jx_random.h"
#include "engine/core/property_list.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/filter_textures.h"

namespace {

TEST(TVNoise, DefaultBlock) {
    uTVNoiseFilter f;
    EXPECT_EQ(f.mPriority, 1u);
    float b[uTVNoiseFilter::kBlockFloats];
    f.fillBlock(b);
    EXPECT_FLOAT_EQ(b[0], 0.15f);
    EXPECT_FLOAT_EQ(b[1], 0.0375f);
    EXPECT_FLOAT_EQ(b[2], 1.0f);
    EXPECT_FLOAT_EQ(b[3], 0.25f);
    EXPECT_FLOAT_EQ(b[6], 1.0f);
    EXPECT_FLOAT_EQ(b[7], 0.5f);
    EXPECT_FLOAT_EQ(b[12], 1.2f);
    EXPECT_FLOAT_EQ(b[13], 1.2f);
    EXPECT_EQ(b[14], 0.0f);
    EXPECT_EQ(b[15], 0.0f);
}

// With a 720-pixel copy, speed 144 and size 360: -144, -288, then -432 reset to 720 by the
// draw, then 576, 432.
TEST(TVNoise, BarPositionsAndRestart) {
    uTVNoiseFilter f;
    const float expected[] = {-144.0f, -288.0f, 720.0f, 576.0f, 432.0f};
    for (float e : expected) {
        f.move();
        EXPECT_FLOAT_EQ(f.barPosition(720.0f), e);
    }
    // The bar moves while switched off too.
    f.mEnableBlankScan = false;
    f.move();
    EXPECT_FLOAT_EQ(f.getBlankPosition(), 288.0f);
}

TEST(TVNoise, ShocksByFrequency) {
    uTVNoiseFilter quiet;
    for (int i = 0; i < 50; ++i) {
        quiet.move();
        EXPECT_EQ(quiet.getShockFramesLeft(), 0);
        EXPECT_EQ(quiet.getShockValues()[0], 0.0f);
    }
    uTVNoiseFilter shaky;
    shaky.mShockNoiseFreq = 1.0f;
    shaky.mHSyncNoiseAmplitude = 2.0f;
    shaky.mVSyncNoiseAmplitude = 3.0f;
    getGlobalRandom().setSeed(7);
    int started = 0, shocked = 0;
    for (int i = 0; i < 200; ++i) {
        const bool running = shaky.getShockFramesLeft() > 0;
        shaky.move();
        if (!running) {
            ++started;  // frequency 1: every frame without a shock starts one
            EXPECT_EQ(shaky.getShockValues()[1], 0.0f);
        } else {
            ++shocked;
            EXPECT_LE(std::abs(shaky.getShockValues()[1]), 3.0f * 1.1f + 1e-5f);
            EXPECT_GE(shaky.getShockValues()[2], 1.0f);
        }
        EXPECT_LE(shaky.getShockFramesLeft(), 15);
    }
    EXPECT_GT(started, 5);
    EXPECT_GT(shocked, 5);
}

TEST(TVNoise, NoiseOffset) {
    uTVNoiseFilter f;
    f.move();
    const JxVector3 first = f.mNoisyUVOffset;
    EXPECT_GE(first.x, 0.0f);
    EXPECT_LT(first.x, 1.0f);
    EXPECT_EQ(first.z, 0.0f);
    f.move();
    EXPECT_NE(f.mNoisyUVOffset.x, first.x);
    f.mRandomUVOffset = false;
    f.mNoisyUVOffset = {0.25f, 0.5f, 0.75f, 0.0f};
    f.move();
    EXPECT_FLOAT_EQ(f.mNoisyUVOffset.x, 0.25f);
    EXPECT_FLOAT_EQ(f.mNoisyUVOffset.y, 0.5f);
    EXPECT_FLOAT_EQ(f.mNoisyUVOffset.z, 0.75f);
}

TEST(TVNoise, Records) {
    uTVNoiseFilter f;
    JxPropertyList list;
    f.registerProperties(&list);
    for (const char* name : {"mNoisyUVOffset", "mRandomUVOffset", "mNoisePower", "mNoisePowerCroma",
                             "mScaleY", "mScaleCrCb", "mpTVNoiseTexture", "mScanlineSize",
                             "mScanlineAlpha", "mpTVMaskTexture", "mEnableBlankScan", "mBlankSpeed",
                             "mBlankAlpha", "mBlankSize", "mShockNoiseFreq", "mHSyncNoiseAmplitude",
                             "mVSyncNoiseAmplitude", "mShockDetailReduction", "mHSyncBlankWidth",
                             "mVSyncBlankWidth", "mVSyncBlankColor", "mpTempTexture"})
        EXPECT_NE(list.findPropertyByName(name), nullptr) << name;
    list.releaseAll();
}

}  // namespace

namespace {

// With the default data the filter holds its noise and mask textures; without them (no data)
// both stay null.
TEST(TVNoiseTextures, FromTheDefaultData) {
    {
        uTVNoiseFilter none;
        EXPECT_EQ(none.mpTVNoiseTexture, nullptr);
        EXPECT_EQ(none.mpTVMaskTexture, nullptr);
    }
    datagen::test::DefaultDataEngine engine;
    std::string error;
    ASSERT_TRUE(engine.startScreen(64, 48, &error, {&datagen::generateFilterTextures})) << error;
    uTVNoiseFilter f;
    ASSERT_NE(f.mpTVNoiseTexture, nullptr);
    ASSERT_NE(f.mpTVMaskTexture, nullptr);
    ASSERT_NE(f.mpTVMaskTexture->getTexture(), nullptr);
    EXPECT_EQ(f.mpTVMaskTexture->getTexture()->getWidth(), 6u);
    EXPECT_EQ(f.mpTVNoiseTexture->getTexture()->getWidth(), 256u);
}

}  // namespace
