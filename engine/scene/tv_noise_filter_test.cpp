// The TV-noise filter: its block, the rolling bar (positions and restart), the shocks by
// frequency, the noise offset, and the records.
#include "engine/scene/tv_noise_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/jx_random.h"
#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/filter2_test_support.h"
#include "engine/scene/filter_test_support.h"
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

// The move draws its random numbers in a fixed order: the noise offset's two (taken as y, then
// x), then for a running shock its three values, else the start test and, when a shock starts,
// its length, two amplitudes and its own random value. An engine generator with the same seed
// replays them.
TEST(TVNoise, MoveReplaysTheGeneratorInOrder) {
    constexpr uint32_t kSeed = 1234;
    getGlobalRandom().setSeed(kSeed);
    JxRandom replay(kSeed);
    auto r = [&] { return float(double(replay.next()) * (1.0 / 4294967296.0)); };
    uTVNoiseFilter f;
    f.mShockNoiseFreq = 0.6f;
    f.mHSyncNoiseAmplitude = 2.0f;
    f.mVSyncNoiseAmplitude = 3.0f;
    f.mShockDetailReduction = 1.5f;
    float hAmp = 0.0f, vAmp = 0.0f, shockRandom = 0.0f;
    int32_t left = 0;
    int shockFrames = 0, starts = 0;
    for (int frame = 0; frame < 120; ++frame) {
        SCOPED_TRACE(frame);
        f.move();
        const float a = r(), b = r();
        EXPECT_FLOAT_EQ(f.mNoisyUVOffset.x, b);
        EXPECT_FLOAT_EQ(f.mNoisyUVOffset.y, a);
        float want[3] = {0.0f, 0.0f, 0.0f};
        if (left > 0) {
            want[0] = hAmp * r();
            want[1] = (r() * 0.1f + 1.0f) * vAmp;
            --left;
            want[2] = (r() * 0.1f + 1.0f) * 1.5f;
            ++shockFrames;
        } else if (0.6f > r()) {
            left = int32_t(replay.next() & 0xF);
            hAmp = 2.0f * (2.0f * r() - 1.0f);
            vAmp = (2.0f * r() - 1.0f) * 3.0f;
            shockRandom = r();
            ++starts;
        }
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(f.getShockValues()[k], want[k]) << k;
        EXPECT_EQ(f.getShockFramesLeft(), left);
        float block[uTVNoiseFilter::kBlockFloats];
        f.fillBlock(block);
        EXPECT_FLOAT_EQ(block[8], want[0]);
        EXPECT_FLOAT_EQ(block[9], want[1]);
        EXPECT_FLOAT_EQ(block[10], want[2]);
        EXPECT_FLOAT_EQ(block[11], shockRandom);
    }
    // The seed gives both kinds of frame.
    EXPECT_GT(starts, 3);
    EXPECT_GT(shockFrames, 10);
}

// Every float of the block from settings of distinct values.
TEST(TVNoise, EveryFloatOfTheBlock) {
    uTVNoiseFilter f;
    f.mNoisePower = 0.4f;
    f.mNoisePowerCroma = 0.5f;
    f.mScaleY = 0.9f;
    f.mScaleCrCb = 0.3f;
    f.mNoisyUVOffset = {0.125f, 0.625f, 0.75f, 0.0f};
    f.mScanlineSize = 3;
    f.mScanlineAlpha = 0.7f;
    f.mHSyncBlankWidth = 0.1f;
    f.mVSyncBlankWidth = 0.3f;
    f.mVSyncBlankColor = {0.2f, 0.4f, 0.6f, 0.8f};
    float b[uTVNoiseFilter::kBlockFloats];
    f.fillBlock(b);
    const float want[20] = {0.4f, 0.2f, 0.9f, 0.3f, 0.125f, 0.625f, 3.0f, 0.7f, 0, 0,
                            0,    0,    1.1f, 1.3f, 0,      0,      0.2f, 0.4f, 0.6f, 0.8f};
    for (int k = 0; k < 20; ++k) EXPECT_FLOAT_EQ(b[k], want[k]) << k;
}

// The bar restarts only once its position is below minus the blank size, not at it.
TEST(TVNoise, BarRestartsOnlyBelowTheBlankSize) {
    uTVNoiseFilter f;
    f.mBlankSpeed = 180.0f;
    const float expected[] = {-180.0f, -360.0f, 720.0f, 540.0f};
    for (float e : expected) {
        f.move();
        EXPECT_FLOAT_EQ(f.barPosition(720.0f), e);
    }
}

// The draw recorded over the filter shader table without the filter's textures: the copy, the
// noise quad (its viewport constant half a texel inside, in texels of the copy; the mask tiling
// 2 x 2 without a mask) with the full-screen states, then the bar quad at its position.
class TVNoisePasses : public filter2_test::PassFixture {
protected:
    // The vertices of the draw recorded last, `floats` floats each.
    std::vector<float> lastVertices(uint32_t floats) const {
        const cDraw& c = *mDraw;
        const auto* cmd =
            static_cast<const uint32_t*>(c.fromRef(c.getEntries()[c.getTagNum() - 1].command));
        const auto* stream = static_cast<const uint32_t*>(c.fromRef(cmd[4]));
        const auto* v = reinterpret_cast<const float*>(mMemory.getLockedVertices() + stream[5] +
                                                       cmd[6] * floats * 4);
        return std::vector<float>(v, v + cmd[5] * floats);
    }
};

TEST_F(TVNoisePasses, NoiseQuadThenBar) {
    uTVNoiseFilter f;
    ASSERT_EQ(f.mpTVMaskTexture, nullptr);
    nDraw::Texture* copy = mScene->getPassResult(uTVNoiseFilter::kCopyPass);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getWidth(), 128u);
    ASSERT_EQ(copy->getHeight(), 64u);
    f.mEnableBlankScan = false;
    d().setViewport(16, 8, 80, 40);
    d().setBlendStateFromSlot(400);
    d().setDepthStencilStateFromSlot(505);
    d().setSlotDefault(uTVNoiseFilter::kSlotSampling, 357);
    uint32_t before = d().getTagNum();
    f.draw(&d());
    // The sampling slot is set back to its own entry, and stays so after the draw.
    EXPECT_TRUE(holds(uTVNoiseFilter::kSlotSampling, uTVNoiseFilter::kSlotSampling));
    std::vector<uint32_t> kinds = commandKinds();
    ASSERT_EQ(kinds.size(), before + 2u);
    EXPECT_EQ(kinds[before], cDraw::kCmdCopy);
    EXPECT_EQ(kinds[before + 1], cDraw::kCmdDraw);
    EXPECT_EQ(mShaders.lastTechnique, uTVNoiseFilter::kNoiseShader);
    const auto& slots = mShaders.lastSlots;
    EXPECT_EQ(mMemory.resolveObject(slots[uTVNoiseFilter::kSlotPicture].object), copy);
    const auto* rect =
        static_cast<const float*>(d().fromRef(slots[uTVNoiseFilter::kSlotRect].object & ~15u));
    ASSERT_NE(rect, nullptr);
    EXPECT_FLOAT_EQ(rect[0], 16.5f / 128);
    EXPECT_FLOAT_EQ(rect[1], 8.5f / 64);
    EXPECT_FLOAT_EQ(rect[2], 79.5f / 128);
    EXPECT_FLOAT_EQ(rect[3], 39.5f / 64);
    const DrawStates s = lastDrawStates();
    EXPECT_EQ(s.blend, mShaders.stateOf(367));
    EXPECT_EQ(s.blendFactor, 0xFFFFFFFFu);
    EXPECT_EQ(s.depthStencil, mShaders.stateOf(418));
    EXPECT_EQ(s.rasterizer, mShaders.stateOf(427));
    // x, y, u, v, then the mask coordinates, then the colour: the far corner tiles 2 x 2.
    const std::vector<float> quad = lastVertices(7);
    ASSERT_EQ(quad.size(), 28u);
    EXPECT_EQ(quad[3 * 7 + 2], 1.0f);
    EXPECT_EQ(quad[3 * 7 + 3], 1.0f);
    EXPECT_EQ(quad[3 * 7 + 4], 2.0f);
    EXPECT_EQ(quad[3 * 7 + 5], 2.0f);
    EXPECT_EQ(quad[0 * 7 + 4], 0.0f);
    EXPECT_EQ(quad[0 * 7 + 5], 0.0f);

    // With the bar: a second quad, from the bar's lower edge (position 0: the bottom) up half
    // the blank size (180 of the copy's 64 rows), black at the bar's alpha.
    f.mEnableBlankScan = true;
    before = d().getTagNum();
    f.draw(&d());
    kinds = commandKinds();
    ASSERT_EQ(kinds.size(), before + 3u);
    EXPECT_EQ(mShaders.lastTechnique, uTVNoiseFilter::kBarShader);
    EXPECT_EQ(mShaders.lastSlots[uTVNoiseFilter::kSlotChoice].object,
              cDraw::kDefaultObjectTag | uTVNoiseFilter::kChoiceBar);
    const std::vector<float> bar = lastVertices(3);
    ASSERT_EQ(bar.size(), 12u);
    const float y0 = -1.0f, y1 = 2.0f * (180.0f / 64.0f) - 1.0f;
    const float want[4][2] = {{-1.0f, y0}, {-1.0f, y1}, {1.0f, y0}, {1.0f, y1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(bar[3 * i], want[i][0]) << i;
        EXPECT_FLOAT_EQ(bar[3 * i + 1], want[i][1]) << i;
        uint32_t colour = 0;
        std::memcpy(&colour, &bar[3 * i + 2], 4);
        EXPECT_EQ(colour, 32u << 24) << i;
    }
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

TEST(TVNoise, RecordTypesAttributesAndMembers) {
    uTVNoiseFilter f;
    using filter_test::kAnyPropertyType;
    filter_test::expectPublishedAfterBase(
        f, {{"TV Noise", kJxPropGroup, 6},
            {"mNoisyUVOffset", kJxPropVector3, 0, &f.mNoisyUVOffset},
            {"mRandomUVOffset", kJxPropBool, 0, &f.mRandomUVOffset},
            {"mNoisePower", kJxPropF32, 0, &f.mNoisePower},
            {"mNoisePowerCroma", kJxPropF32, 0, &f.mNoisePowerCroma},
            {"mScaleY", kJxPropF32, 0, &f.mScaleY},
            {"mScaleCrCb", kJxPropF32, 0, &f.mScaleCrCb},
            {"mpTVNoiseTexture", kAnyPropertyType, 0, &f.mpTVNoiseTexture},
            {"Scanline", kJxPropGroup, 6},
            {"mScanlineSize", kJxPropU32, 0, &f.mScanlineSize},
            {"mScanlineAlpha", kJxPropF32, 0, &f.mScanlineAlpha},
            {"mpTVMaskTexture", kAnyPropertyType, 0, &f.mpTVMaskTexture},
            {"CRT Flicker", kJxPropGroup, 6},
            {"mEnableBlankScan", kJxPropBool, 0, &f.mEnableBlankScan},
            {"mBlankSpeed", kJxPropF32, 0, &f.mBlankSpeed},
            {"mBlankAlpha", kJxPropU8, 0, &f.mBlankAlpha},
            {"mBlankSize", kJxPropF32, 0, &f.mBlankSize},
            {"Shock Noise", kJxPropGroup, 6},
            {"mShockNoiseFreq", kJxPropF32, 0, &f.mShockNoiseFreq},
            {"mHSyncNoiseAmplitude", kJxPropF32, 0, &f.mHSyncNoiseAmplitude},
            {"mVSyncNoiseAmplitude", kJxPropF32, 0, &f.mVSyncNoiseAmplitude},
            {"mShockDetailReduction", kJxPropF32, 0, &f.mShockDetailReduction},
            {"mHSyncBlankWidth", kJxPropF32, 0, &f.mHSyncBlankWidth},
            {"mVSyncBlankWidth", kJxPropF32, 0, &f.mVSyncBlankWidth},
            {"mVSyncBlankColor", kJxPropVector4, 0, &f.mVSyncBlankColor},
            // The closing markers: the type code past the built-in ones, attribute 2.
            {"", kJxPropBuiltinCount, 2},
            {"Debug", kJxPropGroup, 6},
            {"mpTempTexture", kJxPropClassRef, 3, &f.mpTempTexture},
            {"", kJxPropBuiltinCount, 2}});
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
