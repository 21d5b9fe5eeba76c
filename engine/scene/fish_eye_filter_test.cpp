// The fish-eye filter: its recorded settings, and its picture on the headless device: a grid
// bent about the centre, the centre pixel kept, mirror images kept mirrored.
#include "engine/scene/fish_eye_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/render_scene.h"
#include "engine/scene/filter_test_support.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

using gpu::Rgba8;

class FishEyeSettings : public filter_test::FilterFixture {};

TEST_F(FishEyeSettings, DefaultsAndRecordedInputs) {
    for (const float curvature : {0.5f, 0.0f}) {
        uFishEyeFilter f;
        EXPECT_EQ(f.mPriority, 4160u);
        EXPECT_EQ(f.mCurvature, 0.5f);
        f.mCurvature = curvature;
        // Without a scene nothing is recorded.
        const uint32_t before = d().getTagNum();
        f.draw(&d());
        EXPECT_EQ(d().getTagNum(), before);
    }
}

constexpr uint32_t kFishW = 96;
constexpr uint32_t kFishH = 96;

class FishEyePicture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kFishW, kFishH, &error)) << error;
    }
    void TearDown() override { mEngine.stop(); }

    // A grid of 2-pixel lines every 12 pixels on grey, symmetric about the middle, with a
    // white centre square of 4 x 4.
    std::vector<Rgba8> run(uFishEyeFilter* f) {
        mEngine.frame([&](cDraw& d) {
            nDraw::Scene* scene = mEngine.render().getPrimaryScene();
            d.beginScene(scene, 1, "FishEye");
            d.setScenePass(21, true);
            const float grey[4] = {0.3f, 0.3f, 0.3f, 1}, line[4] = {0.1f, 0.6f, 1.0f, 1},
                        white[4] = {1, 1, 1, 1};
            auto fill = [&](int32_t l, int32_t t, int32_t r, int32_t b, const float* c) {
                d.setViewport(l, t, r, b);
                d.clear(15, c, 1.0f, 0);
            };
            fill(0, 0, int32_t(kFishW), int32_t(kFishH), grey);
            for (int32_t k = -4; k <= 4; ++k) {
                const int32_t x = int32_t(kFishW / 2) + 12 * k;
                fill(x - 1, 0, x + 1, int32_t(kFishH), line);
                fill(0, x - 1, int32_t(kFishW), x + 1, line);
            }
            fill(int32_t(kFishW / 2) - 2, int32_t(kFishH / 2) - 2, int32_t(kFishW / 2) + 2,
                 int32_t(kFishH / 2) + 2, white);
            d.setViewport(0, 0, int32_t(kFishW), int32_t(kFishH));
            if (f) f->draw(&d);
            d.endScene();
        });
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        uint32_t w = 0, h = 0;
        return mEngine.frontBuffer(&w, &h);
    }

    datagen::test::DefaultDataEngine mEngine;
};

TEST_F(FishEyePicture, CentreKeptMirrorsKeptGridBent) {
    const auto plain = run(nullptr);
    uFishEyeFilter f;
    f.mCurvature = 0.5f;
    const auto bent = run(&f);
    ASSERT_EQ(bent.size(), size_t(kFishW) * kFishH);
    auto at = [&](const std::vector<Rgba8>& p, uint32_t x, uint32_t y) {
        return p[size_t(y) * kFishW + x];
    };
    // The centre pixels keep their colour.
    for (uint32_t y : {kFishH / 2 - 1, kFishH / 2})
        for (uint32_t x : {kFishW / 2 - 1, kFishW / 2})
            EXPECT_EQ(at(bent, x, y).r, at(plain, x, y).r) << x << "," << y;
    // Mirror images about both middle lines stay mirrored.
    int asymmetry = 0;
    for (uint32_t y = 0; y < kFishH; ++y)
        for (uint32_t x = 0; x < kFishW; ++x) {
            const Rgba8 a = at(bent, x, y), m = at(bent, kFishW - 1 - x, y),
                        v = at(bent, x, kFishH - 1 - y);
            asymmetry = std::max({asymmetry, std::abs(a.b - m.b), std::abs(a.b - v.b)});
        }
    EXPECT_LE(asymmetry, 2);
    // The centre is magnified: the white square spreads to twice its size (curvature 0.5).
    EXPECT_GT(at(bent, kFishW / 2 + 3, kFishH / 2).r, 200);
    EXPECT_LT(at(plain, kFishW / 2 + 3, kFishH / 2).r, 200);
    EXPECT_NE(bent, plain);
    gpu::test::expectMatchesGolden("filter_fish_eye.png", bent, kFishW, kFishH, 1);
}

}  // namespace
