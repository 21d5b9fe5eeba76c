// 2D effects of the default data drawn through the primitive system with the generated shader
// data and the numbered sheet, played on the headless device and compared with golden images:
// the spark burst at steps 1, 30 and 60 and the wave lines at step 40.
#include <gtest/gtest.h>

#include <vector>

#include "engine/effect/effect2d_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/effect2d_engine_test_support.h"
#include "tools/datagen/effect_2d_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;

constexpr uint32_t kShotW = 320;
constexpr uint32_t kShotH = 240;

class Effect2DGolden : public test::Effect2DEngineTest {
protected:
    void SetUp() override { start(kShotW, kShotH); }

    // A unit playing the image, its screen moved so that the default screen's centre (320,
    // 240) is the frame's.
    uEffect2D& play(const std::vector<uint8_t>& image) {
        uEffect2D& unit = load(image);
        for (uint32_t i = 0; i < mResource->mSlotNum; ++i) EXPECT_EQ(mResource->mpSlot[i].flags, 0u) << i;
        unit.setSizeAdjustType(0);
        unit.mScreenPos[0] = float(kShotW) / 2 - 320.0f;
        unit.mScreenPos[1] = float(kShotH) / 2 - 240.0f;
        unit.setResource(mResource);
        EXPECT_TRUE(unit.isSetUp());
        return unit;
    }

    // Runs the unit to `steps` steps (one a frame), a quarter step on, and draws it.
    std::vector<Rgba8> frameAt(uEffect2D& unit, uint32_t steps) {
        runTo(unit, steps);
        mEngine.frame([&](cDraw& d) {
            d.setRenderTarget(mEngine.render().getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            effect2dtest::setScreenCamera(d, kShotW, kShotH);
            const float background[4] = {16.0f / 255, 18.0f / 255, 30.0f / 255, 1.0f};
            d.clear(1, background, 1.0f, 0);
            ASSERT_EQ(mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1), 0);
            unit.draw(&d);
            ASSERT_EQ(mPrimitives->finishUnitDraw(&d, nullptr, 0), 0);
        });
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kShotW);
        EXPECT_EQ(h, kShotH);
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        return pixels;
    }

    static uint32_t changedFrom(const std::vector<Rgba8>& a, Rgba8 background) {
        uint32_t n = 0;
        for (const Rgba8& p : a) n += !(p == background);
        return n;
    }

};

TEST_F(Effect2DGolden, SparkBurstAtSteps1_30_60) {
    uEffect2D& unit = play(buildSparkBurst2D());
    const std::vector<Rgba8> first = frameAt(unit, 1);
    const std::vector<Rgba8> middle = frameAt(unit, 30);
    const std::vector<Rgba8> late = frameAt(unit, 60);
    const Rgba8 background = first[0];
    // The burst starts small at the centre, spreads, and thins out as the sparks fade.
    EXPECT_GT(changedFrom(first, background), 100u);
    EXPECT_GT(changedFrom(middle, background), changedFrom(first, background));
    EXPECT_LT(changedFrom(late, background), changedFrom(middle, background) * 2);
    gpu::test::expectMatchesGolden("effect2d_sparks_step1.png", first, kShotW, kShotH, 2);
    gpu::test::expectMatchesGolden("effect2d_sparks_step30.png", middle, kShotW, kShotH, 2);
    gpu::test::expectMatchesGolden("effect2d_sparks_step60.png", late, kShotW, kShotH, 2);
}

TEST_F(Effect2DGolden, SparksWrapAcrossTheEdgesWithoutASeam) {
    // The burst at the top-left corner of the frame, wrapping both ways: the sparks that leave
    // one edge come back at the opposite one, whole across the edge.
    Effect2DBuilder b = sparkBurstBuilder();
    b.header.u16(0x18, uint16_t(kShotW)).u16(0x1a, uint16_t(kShotH));
    b.entries[0].emission.u32(0x38, 3);
    uEffect2D& unit = play(b.build());
    unit.mScreenPos[0] = -320.0f;
    unit.mScreenPos[1] = -240.0f;
    const std::vector<Rgba8> pixels = frameAt(unit, 30);
    // Every corner of the frame is reached.
    const Rgba8 background = pixels[kShotW / 2 + kShotH / 2 * kShotW];
    uint32_t corners[4] = {};
    for (uint32_t y = 0; y < kShotH; ++y)
        for (uint32_t x = 0; x < kShotW; ++x)
            if (!(pixels[x + y * kShotW] == background)) ++corners[(x >= kShotW / 2 ? 1 : 0) + (y >= kShotH / 2 ? 2 : 0)];
    for (uint32_t q = 0; q < 4; ++q) EXPECT_GT(corners[q], 200u) << q;
    gpu::test::expectMatchesGolden("effect2d_sparks_wrapped.png", pixels, kShotW, kShotH, 2);
}

TEST_F(Effect2DGolden, WaveLines) {
    uEffect2D& unit = play(buildWaveLines2D());
    const std::vector<Rgba8> pixels = frameAt(unit, 40);
    EXPECT_GT(changedFrom(pixels, pixels[0]), 100u);
    gpu::test::expectMatchesGolden("effect2d_wave_lines.png", pixels, kShotW, kShotH, 2);
}

}  // namespace
}  // namespace datagen
