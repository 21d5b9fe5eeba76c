// The cross-fade filter: the blend byte (clamped), the capture request and its release, the
// recorded blend, and the still over the picture on the headless device.
#include "engine/scene/cross_fade_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

TEST(CrossFadeBlend, ByteTable) {
    const struct {
        float blend;
        uint32_t byte;
    } rows[] = {{1.0f, 255}, {0.5f, 127}, {0.999f, 254}, {0.0f, 0},
                {1.5f, 255}, {-0.25f, 0}, {1e30f, 255}, {NAN, 0}};
    for (const auto& r : rows) EXPECT_EQ(uCrossFadeFilter::blendByte(r.blend), r.byte) << r.blend;
}

class CrossFade : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kW, kH, &error)) << error;
    }
    void TearDown() override { mEngine.stop(); }
    // One frame: the picture cleared to `colour`, the filter (if any) over it.
    std::vector<gpu::Rgba8> frame(const float colour[4], uCrossFadeFilter* f) {
        mEngine.frame([&](cDraw& d) {
            nDraw::Scene* scene = mEngine.render().getPrimaryScene();
            d.beginScene(scene, 1, "CrossFade");
            d.setScenePass(21, true);
            d.setViewport(0, 0, int32_t(kW), int32_t(kH));
            d.clear(15, colour, 1.0f, 0);
            if (f) f->draw(&d);
            d.endScene();
        });
        uint32_t w = 0, h = 0;
        return mEngine.frontBuffer(&w, &h);
    }
    // The same frame recorded where the camera system records its scenes: before the renderer
    // takes a requested still in the overlay passes.
    std::vector<gpu::Rgba8> sceneFrame(const float colour[4], uCrossFadeFilter* f) {
        mEngine.render().setRecordFunction([&](sRender& r, uint32_t phase) {
            if (phase != 0) return;
            cDraw& d = r.mDraw;
            d.beginScene(r.getPrimaryScene(), 1, "CrossFade");
            d.setScenePass(21, true);
            d.setViewport(0, 0, int32_t(kW), int32_t(kH));
            d.clear(15, colour, 1.0f, 0);
            if (f) f->draw(&d);
            d.endScene();
        });
        mEngine.plainFrame();
        mEngine.render().setRecordFunction(nullptr);
        uint32_t w = 0, h = 0;
        return mEngine.frontBuffer(&w, &h);
    }
    static constexpr uint32_t kW = 64, kH = 32;
    datagen::test::DefaultDataEngine mEngine;
};

TEST_F(CrossFade, CaptureRequestAndRelease) {
    sRender& r = mEngine.render();
    {
        uCrossFadeFilter idle;
        EXPECT_EQ(idle.mPriority, 100000u);
        EXPECT_FLOAT_EQ(idle.mBlend, 1.0f);
    }
    EXPECT_EQ(r.getFrameCacheState(), uint32_t(sRender::kFrameCacheOff));
    {
        uCrossFadeFilter f;
        JxPropertyList list;
        f.registerProperties(&list);
        JxProperty* capture = list.findPropertyByName("Capture");
        ASSERT_NE(capture, nullptr);
        capture->fireEvent(0);
        EXPECT_TRUE(f.hasRequestedCapture());
        EXPECT_EQ(r.getFrameCacheState(), uint32_t(sRender::kFrameCacheRequested));
        list.releaseAll();
        // A filter that never asked leaves the capture alone.
        { uCrossFadeFilter other; }
        EXPECT_EQ(r.getFrameCacheState(), uint32_t(sRender::kFrameCacheRequested));
    }
    EXPECT_EQ(r.getFrameCacheState(), uint32_t(sRender::kFrameCacheOff));
}

// The still of a red frame over a blue one: fully at 1, half at 0.5; nothing in the frame of the
// request.
TEST_F(CrossFade, StillOverThePicture) {
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    // The first frame after the start presents nothing yet; the plain picture is red.
    frame(red, nullptr);
    const auto plain = frame(red, nullptr);
    ASSERT_FALSE(plain.empty());
    EXPECT_GT(plain[kW * kH / 2].r, 250);
    uCrossFadeFilter f;
    f.capture();
    const auto requested = frame(red, &f);
    ASSERT_FALSE(requested.empty());
    EXPECT_GT(requested[kW * kH / 2].r, 250);  // the picture itself
    const auto full = frame(blue, &f);
    EXPECT_GT(full[kW * kH / 2].r, 250);
    EXPECT_LT(full[kW * kH / 2].b, 5);
    f.mBlend = 0.5f;
    const auto half = frame(blue, &f);
    const gpu::Rgba8 p = half[kW * kH / 2];
    EXPECT_GT(p.r, 60);
    EXPECT_GT(p.b, 60);
    gpu::test::expectMatchesGolden("filter_cross_fade.png", half, kW, kH, 1);
    f.mBlend = 0.0f;
    const auto none = frame(blue, &f);
    EXPECT_LT(none[kW * kH / 2].r, 5);
}

// A second request while a still exists: the frame of the request shows the picture itself (the
// renderer is back to requested), the frames after it show the new still, not the old one.
TEST_F(CrossFade, ASecondCaptureReplacesTheStill) {
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
    sceneFrame(red, nullptr);
    uCrossFadeFilter f;
    f.capture();
    sceneFrame(red, &f);
    const auto first = sceneFrame(blue, &f);
    ASSERT_FALSE(first.empty());
    EXPECT_GT(first[kW * kH / 2].r, 250);
    f.capture();
    EXPECT_EQ(mEngine.render().getFrameCacheState(), uint32_t(sRender::kFrameCacheRequested));
    const auto requested = sceneFrame(green, &f);
    ASSERT_FALSE(requested.empty());
    EXPECT_GT(requested[kW * kH / 2].g, 250);  // the picture itself, no old still over it
    EXPECT_LT(requested[kW * kH / 2].r, 5);
    const auto second = sceneFrame(blue, &f);
    EXPECT_GT(second[kW * kH / 2].g, 250);
    EXPECT_LT(second[kW * kH / 2].r, 5);
    EXPECT_LT(second[kW * kH / 2].b, 5);
}

}  // namespace
