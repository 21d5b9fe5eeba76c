// The god-rays filter on the software device over the shared fixture: the picture put where the
// scene keeps its high-range copy, light shafts of mode 2 from a point light at the bright spot
// composited over the picture, against a golden image; the shafts brighten the frame toward the
// light and leave it where nothing bright lies between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/scene/filter2_golden_support.h"
#include "engine/scene/god_rays_params.h"
#include "os/gpu/gpu_raster.h"

namespace {

using filter2_test::GoldenFixture;
using gpu::Rgba8;

class GodRaysGolden : public GoldenFixture {
protected:
    void SetUp() override {
        GoldenFixture::SetUp();
        std::vector<uint8_t> picture(size_t(kW) * kH * 4);
        forEachPixel([&](uint32_t x, uint32_t y, const float* c, float) {
            uint8_t* t = &picture[(y * kW + x) * 4];
            for (int k = 0; k < 3; ++k) t[k] = uint8_t(std::lround(255.0f * (c ? c[k] : 0.0f)));
            t[3] = 255;
        });
        mHdr = nDraw::Texture::init2D(kW, kH, 1, 1, nDraw::kFormatA8R8G8B8,
                                      nDraw::Buffer::kUsageManaged, 0, nullptr, picture.data());
        ASSERT_NE(mHdr, nullptr);
        mSavedHdr = mScene->mpHDRTarget;
        mScene->mpHDRTarget = mHdr;
    }
    void TearDown() override {
        if (mScene && mHdr) mScene->mpHDRTarget = mSavedHdr;
        if (mHdr) mHdr->release();
        GoldenFixture::TearDown();
    }
    nDraw::Texture* mHdr = nullptr;
    nDraw::Texture* mSavedHdr = nullptr;
};

// The light-shaft filter of mode 2 from a point light at the fixture's bright spot.
void setUpShafts(uGodRaysFilter& f, uint32_t kW, uint32_t kH) {
    f.setMode(2);
    f.setUsePoint(true);
    uGodRaysFilter::Param& p = f.getParams();
    const float aspect = float(kW) / float(kH), t = std::tan(0.5f);
    const float ndcX = (72.0f + 0.5f) / float(kW) * 2 - 1, ndcY = 1 - (42.0f + 0.5f) / float(kH) * 2;
    p.mPoint = {ndcX * t * aspect * 1000.0f, ndcY * t * 1000.0f, -1000.0f, 0};
    p.mStartZ = 5000.0f;
    p.mEndZ = 6000.0f;
    p.mThreshold = 0.5f;
    p.mDecay = 0.95f;
    p.mScale = 2.0f;
    p.mColor = {1.0f, 0.9f, 0.7f, 1.0f};
    f.moveLate();
}

// The composites drawn a rectangle at a time, added straight into the frame's rows (the
// shortcuts on, as by default), give the frame the pixel-by-pixel passes and span writes give.
TEST_F(GodRaysGolden, RectangleCompositeMatchesSpans) {
    uGodRaysFilter f;
    setUpShafts(f, kW, kH);
    const bool saved = gpu::raster::setExactShortcuts(true);
    const auto rect = frame(21, [&](cDraw& d) { f.draw(&d); });
    gpu::raster::setExactShortcuts(false);
    const auto spans = frame(21, [&](cDraw& d) { f.draw(&d); });
    gpu::raster::setExactShortcuts(saved);
    ASSERT_EQ(rect.size(), spans.size());
    ASSERT_FALSE(rect.empty());
    int worst = 0;
    for (size_t i = 0; i < rect.size(); ++i)
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int((&rect[i].r)[c]) - int((&spans[i].r)[c])));
    EXPECT_LE(worst, 1);
    // The shafts were drawn: the spot streams out past itself.
    const auto before = frame(21, nullptr);
    auto brightness = [](const Rgba8& c) { return int(c.r) + int(c.g) + int(c.b); };
    EXPECT_GE(brightness(rect[size_t(48) * kW + 80]), brightness(before[size_t(48) * kW + 80]) + 5);
}

TEST_F(GodRaysGolden, ShaftsFromThePointLight) {
    const auto before = frame(21, nullptr);
    uGodRaysFilter f;
    f.setMode(2);
    f.setUsePoint(true);
    uGodRaysFilter::Param& p = f.getParams();
    // The bright spot's centre (72, 42) of the 96 x 56 screen, on the focal plane at 1000.
    const float aspect = float(kW) / float(kH), t = std::tan(0.5f);
    const float ndcX = (72.0f + 0.5f) / kW * 2 - 1, ndcY = 1 - (42.0f + 0.5f) / kH * 2;
    p.mPoint = {ndcX * t * aspect * 1000.0f, ndcY * t * 1000.0f, -1000.0f, 0};
    p.mStartZ = 5000.0f;
    p.mEndZ = 6000.0f;
    p.mThreshold = 0.5f;
    p.mDecay = 0.95f;
    p.mScale = 2.0f;
    p.mColor = {1.0f, 0.9f, 0.7f, 1.0f};
    f.moveLate();
    const auto after = frame(21, [&](cDraw& d) { f.draw(&d); });
    ASSERT_EQ(after.size(), before.size());
    // Just past the spot, away from the light, the frame is brightened (the spot streams out);
    // the lower right corner, with only dark background between it and the light, is left; the
    // upper left, whose way to the light crosses the blue and green boxes, is lit in those hues.
    auto at = [&](const std::vector<Rgba8>& f, uint32_t x, uint32_t y) { return f[size_t(y) * kW + x]; };
    auto brightness = [](const Rgba8& c) { return int(c.r) + int(c.g) + int(c.b); };
    EXPECT_GE(brightness(at(after, 80, 48)), brightness(at(before, 80, 48)) + 5);
    EXPECT_LE(std::abs(brightness(at(after, 95, 55)) - brightness(at(before, 95, 55))), 3);
    EXPECT_GT(int(at(after, 2, 2).g), int(at(before, 2, 2).g) + 8);
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_GE(after[i].r, before[i].r);  // the shafts only add
        EXPECT_GE(after[i].g, before[i].g);
    }
    gpu::test::expectMatchesGolden("filter_god_rays_mode2.png", after, kW, kH, 1);
    // The same commands give the same frame bytes again.
    const auto again = frame(21, [&](cDraw& d) { f.draw(&d); });
    EXPECT_TRUE(again == after);
}

}  // namespace
