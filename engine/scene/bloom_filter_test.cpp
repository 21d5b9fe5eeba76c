// Bloom: the block's operations and numbers (weights, rectangles, fades) against the table of
// the passes, and the glow on the headless device: symmetric about a bright square, adding the
// thresholded energy times the strength, nothing without a bloom source; plus a golden image.
#include "engine/scene/bloom_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/scene/filter_test_support.h"
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

using gpu::Rgba8;

TEST(BloomParamsOps, DefaultsAssignAndFadeSwitch) {
    BloomParams p;
    p.mBloomDispersion = 3.0f;
    p.mConeFilter = false;
    p.mStencilID = 4;
    p.mFadeNear = 7.0f;
    p.setDefaults();
    EXPECT_FLOAT_EQ(p.mBloomDispersion, 8.0f);
    EXPECT_FLOAT_EQ(p.mBloomThrethold, 1.0f);
    EXPECT_TRUE(p.mConeFilter);
    EXPECT_EQ(p.mStencilID, -1);
    EXPECT_FLOAT_EQ(p.mFadeNear, 7.0f);  // fade values untouched
    EXPECT_FALSE(p.hasTargets());

    const struct {
        float nearDistance, farDistance;
        bool on;
    } fades[] = {{0, 0, false}, {0, 5, true}, {3, 0, true}, {10, 20, true}};
    for (const auto& f : fades) {
        p.setDistanceFade(f.nearDistance, f.farDistance);
        EXPECT_EQ(p.mDistanceFade, f.on) << f.nearDistance << " " << f.farDistance;
        EXPECT_EQ(p.mFadeFar, f.farDistance);
    }

    // assign keeps this block's textures.
    BloomParams a, b;
    auto* fake = reinterpret_cast<nDraw::Texture*>(uintptr_t(0x1000));
    a.mpRTBloom[2] = fake;
    b.mBloomThrethold = 0.25f;
    b.mpRTBloom[2] = nullptr;
    b.mpRTGlare[0] = reinterpret_cast<nDraw::Texture*>(uintptr_t(0x2000));
    a.assign(b);
    EXPECT_EQ(a.mpRTBloom[2], fake);
    EXPECT_EQ(a.mpRTGlare[0], nullptr);
    EXPECT_FLOAT_EQ(a.mBloomThrethold, 0.25f);
    a.mpRTBloom[2] = nullptr;
}

// Each level's eight weights from exp(-(j step)^2 / d), normalised so that the fifteen taps add
// to 1; step 2, 1, 0.5, 0.25 texels for levels 0-3.
TEST(BloomNumbers, LevelWeights) {
    const float steps[4] = {2.0f, 1.0f, 0.5f, 0.25f};
    for (float d : {8.0f, 2.0f, 30.0f}) {
        for (uint32_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(d);
            SCOPED_TRACE(k);
            float w[8];
            bloom::levelWeights(d, k, w);
            double sum = w[0];
            for (int j = 1; j < 8; ++j) sum += 2.0 * w[j];
            EXPECT_NEAR(sum, 1.0, 1e-6);
            for (int j = 1; j < 8; ++j) {
                const double x = j * steps[k];
                EXPECT_NEAR(w[j] / w[0], std::exp(-x * x / d), 1e-6);
            }
        }
    }
    float w[8];
    bloom::levelWeights(8.0f, 0, w);
    EXPECT_NEAR(w[7] / w[0], std::exp(-24.5), 1e-12);
    for (float bad : {0.0f, -1.0f, NAN}) {
        bloom::levelWeights(bad, 1, w);
        EXPECT_EQ(w[0], 1.0f);
        for (int j = 1; j < 8; ++j) EXPECT_EQ(w[j], 0.0f);
    }
}

TEST(BloomNumbers, Rectangles) {
    const JxRect q = bloom::quarterRect(JxRect{0, 0, 1280, 720});
    EXPECT_EQ(q.right, 320);
    EXPECT_EQ(q.bottom, 180);
    const int32_t expected[4][2] = {{320, 180}, {160, 90}, {80, 45}, {40, 22}};
    for (uint32_t k = 0; k < 4; ++k) {
        const JxRect r = bloom::levelRect(q, k);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.right, expected[k][0]);
        EXPECT_EQ(r.bottom, expected[k][1]);
    }
    // A viewport away from the origin: every edge is divided by 4, then shifted per level.
    const JxRect off = bloom::quarterRect(JxRect{40, 20, 1280, 720});
    EXPECT_EQ(off.left, 10);
    EXPECT_EQ(off.top, 5);
    EXPECT_EQ(off.right, 320);
    EXPECT_EQ(off.bottom, 180);
    const JxRect third = bloom::levelRect(off, 3);
    EXPECT_EQ(third.left, 1);
    EXPECT_EQ(third.top, 0);
    EXPECT_EQ(third.right, 40);
    EXPECT_EQ(third.bottom, 22);
}

class BloomFades : public filter_test::FilterFixture {
protected:
    // The eye at the origin looking down -z.
    void SetUp() override {
        FilterFixture::SetUp();
        JxMatrix44 view;
        setLookAtRH(view, JxVector3{0, 0, 0, 0}, JxVector3{0, 0, -1, 0}, JxVector3{0, 1, 0, 0});
        d().setCamera(view, JxMatrix44::identity(), JxRect{0, 0, 1280, 720}, 100.0f);
    }
};

TEST_F(BloomFades, StrengthAndDistanceFade) {
    const struct {
        const char* name;
        float strength;
        bool distance;
        float nearDistance, farDistance, at;
        float expected;
        bool scaled;
    } cases[] = {{"plain", 1.0f, false, 0, 0, 0, 1.0f, false},
                 {"half strength", 0.5f, false, 0, 0, 0, 0.5f, true},
                 {"double strength, no fade", 2.0f, false, 0, 0, 0, 2.0f, false},
                 {"double strength, nearer than near", 2.0f, true, 10, 20, 5, 2.0f, true},
                 {"between", 1.0f, true, 10, 20, 15, 0.5f, true},
                 {"a fifth of the way", 1.0f, true, 10, 20, 12, 0.8f, true},
                 {"half strength near the far end", 0.5f, true, 10, 20, 18, 0.1f, true},
                 {"beyond far", 1.0f, true, 10, 20, 25, 0.0f, true},
                 {"near beyond far", 1.0f, true, 20, 10, 15, 0.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BloomParams p;
        p.setDefaults();
        p.mDistanceFade = c.distance;
        p.mFadeNear = c.nearDistance;
        p.mFadeFar = c.farDistance;
        p.mFadePosition = {0.0f, 0.0f, -c.at, 0.0f};
        bool scaled = false;
        EXPECT_NEAR(bloom::fadedStrength(d(), p, c.strength, &scaled), c.expected, 1e-5f);
        EXPECT_EQ(scaled, c.scaled);
    }
}

// The view-angle fade measures the angle between the fade direction and the unit direction from
// the fade position to the camera: how far away the position lies does not change it.
TEST_F(BloomFades, AngleFadeIgnoresTheDistance) {
    auto faded = [&](float distance, JxVector3 direction) {
        BloomParams p;
        p.setDefaults();
        p.mAngleFade = true;
        p.mAngleFadeMin = 0.0f;
        p.mAngleFadeStart = 0.5f;
        p.mAngleFadeEnd = 1.5f;
        p.mFadePosition = {0.0f, 0.0f, -distance, 0.0f};
        p.mFadeDirection = direction;
        return bloom::fadedStrength(d(), p, 1.0f, nullptr);
    };
    const JxVector3 at60 = {0.8660254f, 0.0f, 0.5f, 0.0f}, along = {0.0f, 0.0f, 1.0f, 0.0f};
    const float near60 = faded(1.0f, at60);
    EXPECT_NEAR(faded(10.0f, at60), near60, 1e-5f);
    EXPECT_NEAR(faded(250.0f, at60), near60, 1e-5f);
    EXPECT_GT(std::fabs(faded(10.0f, along) - near60), 0.1f);  // the angle itself matters
}

// The composite's states by the stencil id and the legacy switch, as the chain and the composite
// record them into a scene with a quarter-size source: restricted to the stencil reference (low
// 8 bits) with the stencil state, or everywhere with the full-screen one; the legacy composite
// adds onto the target without reading the scene's copy.
class BloomComposite : public filter_test::FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        mScene = new nDraw::Scene(64, 32, 0, 0, nDraw::Scene::kFlagHDR, 0.0f, 0, 1, 3, 0);
        d().beginScene(mScene, 1, "Bloom");
        d().setCamera(JxMatrix44::identity(), JxMatrix44::identity(), JxRect{0, 0, 64, 32}, 100.0f);
        d().setScenePass(21, true);
        d().setViewport(0, 0, 64, 32);
    }
    void TearDown() override {
        mScene->release();
        FilterFixture::TearDown();
    }
    nDraw::Scene* mScene = nullptr;
};

TEST_F(BloomComposite, StencilAndLegacyStates) {
    ASSERT_NE(mScene->mpHDRTargetQuarter, nullptr);
    const struct {
        const char* name;
        int32_t stencil;
        bool legacy;
        uint32_t depthState, reference, blendState;
    } cases[] = {{"everywhere", -1, false, 418, 0, 367},
                 {"stencil 3", 3, false, 505, 3, 367},
                 {"stencil 300 keeps its low byte", 300, false, 505, 44, 367},
                 {"legacy", -1, true, 418, 0, 374},
                 {"legacy with stencil 3", 3, true, 505, 3, 374}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uBloomFilter f;
        BloomParams& p = f.getParams();
        ASSERT_TRUE(p.hasTargets());
        p.mStencilID = c.stencil;
        p.mLegacy = c.legacy;
        const uint32_t before = d().getTagNum();
        drawBloom(d(), f, p, 1.0f);
        ASSERT_GT(d().getTagNum(), before);
        const DrawStates s = lastDrawStates();
        EXPECT_EQ(s.depthStencil, mShaders.stateOf(c.depthState));
        EXPECT_EQ(s.renderState & 0xFF, c.reference);
        EXPECT_EQ(s.blend, mShaders.stateOf(c.blendState));
        // The legacy composite reads no copy of the scene.
        if (c.legacy) {
            EXPECT_EQ(mShaders.lastSlots[bloom::kSlotScene].object, 0u);
        } else {
            EXPECT_NE(mShaders.lastSlots[bloom::kSlotScene].object, 0u);
        }
    }
}

// The colour block the composite reads: the bloom colour times the strength when the strength
// is below 1 (or a fade is on), the colour as set otherwise, with the threshold in the fourth float.
TEST_F(BloomComposite, ColourBlockFollowsTheStrength) {
    const struct {
        float strength;
        float expected[3];
    } cases[] = {{1.0f, {0.8f, 0.4f, 0.2f}}, {0.5f, {0.4f, 0.2f, 0.1f}},
                 {0.25f, {0.2f, 0.1f, 0.05f}}, {2.0f, {0.8f, 0.4f, 0.2f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        uBloomFilter f;
        BloomParams& p = f.getParams();
        ASSERT_TRUE(p.hasTargets());
        p.mBloomColor = {0.8f, 0.4f, 0.2f, 0.0f};
        p.mBloomThrethold = 0.3f;
        drawBloom(d(), f, p, c.strength);
        const float* b = block(bloom::kSlotColour);
        ASSERT_NE(b, nullptr);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(b[k], c.expected[k]) << k;
        EXPECT_FLOAT_EQ(b[3], 0.3f);
    }
}

// ---- on the device
// -------------------------------------------------------------------------------

struct Box {
    uint32_t l, t, r, b;
    float colour[3];
};

class BloomPicture : public ::testing::Test {
protected:
    explicit BloomPicture(uint32_t w = 256, uint32_t h = 128)
        : kBloomW(w), kBloomH(h), kQW(w / 4), kQH(h / 4) {}
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kBloomW, kBloomH, &error)) << error;
        mScene = mEngine.render().getPrimaryScene();
        ASSERT_NE(mScene, nullptr);
        mSaved = mScene->mpHDRTargetQuarter;
    }
    void TearDown() override {
        if (mScene) mScene->mpHDRTargetQuarter = mSaved;
        if (mQuarter) mQuarter->release();
        mEngine.stop();
    }

    // The picture: boxes on black, full size (drawn) and quarter size (the 4 x 4 means, handed
    // to the scene as its quarter-size reduction).
    void setPicture(const std::vector<Box>& boxes, bool drawFull) {
        mBoxes = boxes;
        mDrawFull = drawFull;
        mQuarterValues.assign(kQW * kQH * 3, 0.0f);
        std::vector<uint8_t> texels(kQW * kQH * 4, 0);
        for (uint32_t y = 0; y < kQH; ++y)
            for (uint32_t x = 0; x < kQW; ++x) {
                for (int c = 0; c < 3; ++c) {
                    double sum = 0.0;
                    for (uint32_t j = 0; j < 4; ++j)
                        for (uint32_t i = 0; i < 4; ++i) sum += pictureAt(4 * x + i, 4 * y + j, c);
                    mQuarterValues[(y * kQW + x) * 3 + c] = float(sum / 16.0);
                }
                uint8_t* t = &texels[(y * kQW + x) * 4];
                t[0] = uint8_t(std::lround(255.0f * mQuarterValues[(y * kQW + x) * 3 + 2]));
                t[1] = uint8_t(std::lround(255.0f * mQuarterValues[(y * kQW + x) * 3 + 1]));
                t[2] = uint8_t(std::lround(255.0f * mQuarterValues[(y * kQW + x) * 3 + 0]));
                t[3] = 255;
            }
        if (mQuarter) mQuarter->release();
        mQuarter = nDraw::Texture::init2D(kQW, kQH, 1, 1, nDraw::kFormatA8R8G8B8,
                                          nDraw::Buffer::kUsageManaged, 0, nullptr, texels.data());
        ASSERT_NE(mQuarter, nullptr);
        mScene->mpHDRTargetQuarter = mQuarter;
    }
    float pictureAt(uint32_t x, uint32_t y, int c) const {
        for (const Box& b : mBoxes)
            if (x >= b.l && x < b.r && y >= b.t && y < b.b) return b.colour[c];
        return 0.0f;
    }

    std::vector<Rgba8> run(uBloomFilter* bloomFilter) {
        mEngine.frame([&](cDraw& d) {
            d.beginScene(mScene, 1, "Bloom");
            d.setScenePass(21, true);
            d.setViewport(0, 0, int32_t(kBloomW), int32_t(kBloomH));
            const float black[4] = {0, 0, 0, 1};
            d.clear(15, black, 1.0f, 0);
            if (mDrawFull)
                for (const Box& b : mBoxes) {
                    const float c[4] = {b.colour[0], b.colour[1], b.colour[2], 1.0f};
                    d.setViewport(int32_t(b.l), int32_t(b.t), int32_t(b.r), int32_t(b.b));
                    d.clear(15, c, 1.0f, 0);
                }
            d.setViewport(0, 0, int32_t(kBloomW), int32_t(kBloomH));
            if (bloomFilter) bloomFilter->draw(&d);
            d.endScene();
        });
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        nDraw::Texture* output = mScene->getOutputTexture();
        EXPECT_NE(output, nullptr);
        if (!output) return {};
        return gpu::test::pixelsOf(*output->getDeviceTexture().tex2D->level(0));
    }

    const uint32_t kBloomW, kBloomH, kQW, kQH;
    datagen::test::DefaultDataEngine mEngine;
    nDraw::Scene* mScene = nullptr;
    nDraw::Texture* mSaved = nullptr;
    nDraw::Texture* mQuarter = nullptr;
    std::vector<Box> mBoxes;
    std::vector<float> mQuarterValues;
    bool mDrawFull = false;
};

// The energy test runs at the full render size: each level's fifteen taps reach seven texels
// either way, and only at 1280 x 720 do the smallest level's 40 x 22 texels hold the spread
// square whole (reads clamped at an edge lose what lies beyond it).
class BloomEnergy : public BloomPicture {
protected:
    BloomEnergy() : BloomPicture(1280, 720) {}
};

// One bright square (the picture itself left black, so the output is the glow alone): the glow
// is symmetric about the square's centre; the merged chain holds the thresholded energy of the
// quarter picture (every quarter texel stands for 16 pixels) and at strength 1 the screen gains
// that energy; a lower strength scales every added pixel (within the 8-bit screen's rounding:
// the glow's faint wide tails are why the energy itself is compared at strength 1 only). Each
// level keeps the energy within 2%; the merge loses up to 7% more, where the coarse levels' small
// shares of their faintest texels round to nothing in the 8-bit merged target.
TEST_F(BloomEnergy, GlowIsSymmetricAndKeepsTheThresholdedEnergy) {
    setPicture({{608, 328, 672, 392, {1.0f, 1.0f, 1.0f}}}, false);
    const uint32_t draws = [&] {
        run(nullptr);
        return mEngine.render().getPlaybackStats().draws;
    }();
    double thresholded = 0.0;
    for (uint32_t k = 0; k < kQW * kQH; ++k)
        thresholded += std::max(mQuarterValues[3 * k] - 0.25f, 0.0f);
    thresholded *= 16.0;
    std::vector<Rgba8> full;
    for (const float strength : {1.0f, 0.6f, 0.35f}) {
        SCOPED_TRACE(strength);
        uBloomFilter bloomFilter;
        ASSERT_TRUE(bloomFilter.getParams().hasTargets());
        bloomFilter.getParams().mBloomThrethold = 0.25f;
        bloomFilter.getParams().mBloomColor = {strength, strength, strength, 0.0f};
        const auto f = run(&bloomFilter);
        ASSERT_EQ(f.size(), size_t(kBloomW) * kBloomH);
        EXPECT_GT(mEngine.render().getPlaybackStats().draws, draws);
        // The merged levels: the glare texture of level 0 after the draw.
        nDraw::Texture* merged = bloomFilter.getParams().mpRTGlare[0];
        double chain = 0.0;
        for (const Rgba8& q : gpu::test::pixelsOf(*merged->getDeviceTexture().tex2D->level(0)))
            chain += q.g / 255.0;
        EXPECT_LE(chain * 16.0, 1.02 * thresholded);
        EXPECT_GE(chain * 16.0, 0.93 * thresholded);
        double added = 0.0;
        int asymmetry = 0, unscaled = 0;
        for (uint32_t y = 0; y < kBloomH; ++y)
            for (uint32_t x = 0; x < kBloomW; ++x) {
                const size_t i = size_t(y) * kBloomW + x;
                added += f[i].g / 255.0;  // the scene's linear values
                const Rgba8 m = f[y * kBloomW + (kBloomW - 1 - x)],
                            v = f[(kBloomH - 1 - y) * kBloomW + x];
                asymmetry = std::max({asymmetry, std::abs(f[i].g - m.g), std::abs(f[i].g - v.g)});
                if (!full.empty())
                    unscaled = std::max(unscaled,
                                        int(std::lround(std::abs(f[i].g - strength * full[i].g))));
            }
        if (strength == 1.0f) {
            EXPECT_LE(added, 1.02 * thresholded);
            EXPECT_GE(added, 0.93 * thresholded);
            full = f;
        }
        EXPECT_LE(unscaled, 1);
        EXPECT_LE(asymmetry, 2);
        EXPECT_GT(f[360 * kBloomW + 640].g, f[360 * kBloomW + 690].g);  // brightest in the middle
        EXPECT_GT(f[360 * kBloomW + 690].g, 0);                         // and spread beyond
    }
}

TEST_F(BloomPicture, NothingWithoutABloomSourceOrWithAnIncompleteChain) {
    setPicture({{120, 56, 136, 72, {1.0f, 1.0f, 1.0f}}}, true);
    const auto plain = run(nullptr);
    const uint32_t draws = mEngine.render().getPlaybackStats().draws;
    {
        uBloomFilter bloomFilter;
        bloomFilter.getParams().mBloomThrethold = 0.5f;
        mScene->mpHDRTargetQuarter = nullptr;
        EXPECT_EQ(run(&bloomFilter), plain);
        EXPECT_EQ(mEngine.render().getPlaybackStats().draws, draws);
        mScene->mpHDRTargetQuarter = mQuarter;
    }
    {
        uBloomFilter bloomFilter;
        bloomFilter.getParams().mBloomThrethold = 0.5f;
        nDraw::Texture* kept = bloomFilter.getParams().mpRTBloom[3];
        bloomFilter.getParams().mpRTBloom[3] = nullptr;
        EXPECT_EQ(run(&bloomFilter), plain);
        bloomFilter.getParams().mpRTBloom[3] = kept;
    }
}

// The glow around shapes of the picture kept under it.
TEST_F(BloomPicture, Golden) {
    setPicture({{24, 24, 56, 56, {1.0f, 1.0f, 1.0f}},
                {96, 40, 104, 88, {1.0f, 0.9f, 0.2f}},
                {160, 16, 224, 32, {0.3f, 0.6f, 1.0f}},
                {176, 80, 200, 104, {1.0f, 0.2f, 0.2f}},
                {20, 96, 80, 100, {0.4f, 0.4f, 0.4f}}},
               true);
    uBloomFilter bloomFilter;
    bloomFilter.getParams().mBloomThrethold = 0.45f;
    bloomFilter.getParams().mBloomColor = {4.0f, 4.0f, 4.0f, 0.0f};
    const auto f = run(&bloomFilter);
    ASSERT_EQ(f.size(), size_t(kBloomW) * kBloomH);
    EXPECT_GT(f[40 * kBloomW + 62].r, 0);  // glow right of the white square
    // As the screen shows it: the scene's linear values encoded.
    std::vector<Rgba8> shown = f;
    for (Rgba8& q : shown)
        for (uint8_t* c : {&q.r, &q.g, &q.b})
            *c = uint8_t(std::lround(255.0f * gpu::encodeSrgb(*c / 255.0f)));
    gpu::test::expectMatchesGolden("filter_bloom.png", shown, kBloomW, kBloomH, 1);
}

}  // namespace
