// Software-device fixture of the second family of screen filters: a picture and its depth drawn
// into the primary scene of a 96 x 56 screen (three boxes at three depths over a far
// background, a bright spot, a stair-step diagonal), the filter drawn after it, and the scene's
// main target read back. The depth goes where the scene keeps its readable depth (a one-channel
// float texture: the headless device keeps depth buffers apart from their textures' texels).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/filter_textures.h"

namespace filter2_test {

using gpu::Rgba8;

class GoldenFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kW = 96;
    static constexpr uint32_t kH = 56;
    struct Box {
        int32_t x0, y0, x1, y1;
        float colour[3];
        float depth;
    };
    // The picture, back to front: background, far, middle and near boxes, the spot.
    static constexpr Box kBoxes[] = {{0, 0, 96, 56, {0.10f, 0.12f, 0.20f}, 0.999f},
                                     {8, 6, 40, 30, {0.20f, 0.30f, 0.85f}, 0.95f},
                                     {30, 18, 64, 44, {0.25f, 0.75f, 0.30f}, 0.80f},
                                     {56, 8, 86, 34, {0.85f, 0.25f, 0.20f}, 0.40f},
                                     {70, 40, 74, 44, {1.0f, 1.0f, 1.0f}, 0.40f}};
    // The stair-step diagonal: row y filled from x = 0 to 2 (y - 30) (a step of two pixels per row).
    static constexpr float kStairColour[3] = {0.90f, 0.85f, 0.30f};
    static constexpr float kStairDepth = 0.6f;
    static constexpr int32_t kStairTop = 30;

    void SetUp() override {
        std::string error;
        // With the filters' noise and mask textures.
        ASSERT_TRUE(mEngine.startScreen(kW, kH, &error, {&datagen::generateFilterTextures})) << error;
        mScene = mEngine.render().getPrimaryScene();
        ASSERT_NE(mScene, nullptr);
        ASSERT_NE(mScene->mpDepthTexture, nullptr);
        std::vector<float> depth(size_t(kW) * kH, 1.0f);
        forEachPixel([&](uint32_t x, uint32_t y, const float*, float z) { depth[y * kW + x] = z; });
        mDepth = nDraw::Texture::init2D(kW, kH, 1, 1, 14, nDraw::Buffer::kUsageManaged, 0, nullptr,
                                        depth.data());
        ASSERT_NE(mDepth, nullptr);
        mSavedDepth = mScene->mpDepthTexture;
        mScene->mpDepthTexture = mDepth;
        mDepthValues = depth;
    }
    void TearDown() override {
        if (mScene && mDepth) mScene->mpDepthTexture = mSavedDepth;
        if (mDepth) mDepth->release();
        mEngine.stop();
    }

    // Every pixel's colour and depth in the picture.
    static void forEachPixel(const std::function<void(uint32_t, uint32_t, const float*, float)>& f) {
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const float* c = nullptr;
                float z = 1.0f;
                for (const Box& b : kBoxes)
                    if (int32_t(x) >= b.x0 && int32_t(x) < b.x1 && int32_t(y) >= b.y0 && int32_t(y) < b.y1) {
                        c = b.colour;
                        z = b.depth;
                    }
                if (int32_t(y) >= kStairTop && int32_t(x) < 2 * (int32_t(y) - kStairTop) &&
                    !(int32_t(x) >= 30)) {
                    c = kStairColour;
                    z = kStairDepth;
                }
                f(x, y, c, z);
            }
    }

    // The picture drawn into the bound target of `pass` by clears.
    void drawPicture(cDraw& d, uint32_t pass) {
        d.setScenePass(pass, true);
        for (const Box& b : kBoxes) {
            d.setViewport(b.x0, b.y0, b.x1, b.y1);
            const float c[4] = {b.colour[0], b.colour[1], b.colour[2], 1.0f};
            d.clear(15, c, 1.0f, 0);
        }
        const float s[4] = {kStairColour[0], kStairColour[1], kStairColour[2], 1.0f};
        for (int32_t y = kStairTop + 1; y < int32_t(kH); ++y) {
            d.setViewport(0, y, std::min(30, 2 * (y - kStairTop)), y + 1);
            d.clear(15, s, 1.0f, 0);
        }
    }

    // One frame: the picture into `pass`, then `draw` with the viewport over the screen; the
    // target of `pass` read back.
    std::vector<Rgba8> frame(uint32_t pass, const std::function<void(cDraw&)>& draw) {
        mEngine.frame([&](cDraw& d) {
            d.beginScene(mScene, 1, "Filters2");
            JxMatrix44 view, proj;
            setLookAtRH(view, JxVector3{0, 0, 0, 0}, JxVector3{0, 0, -1, 0}, JxVector3{0, 1, 0, 0});
            setPerspectiveFovRH(proj, 10.0f, 10000.0f, 1.0f, float(kW) / float(kH));
            d.setCamera(view, proj, JxRect{0, 0, int32_t(kW), int32_t(kH)}, 100.0f);
            drawPicture(d, pass);
            d.setScenePass(pass, true);
            d.setViewport(0, 0, int32_t(kW), int32_t(kH));
            if (draw) draw(d);
            d.endScene();
        });
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        nDraw::Texture* target = mScene->getPassTarget(pass, 0);
        EXPECT_NE(target, nullptr);
        if (!target || !target->getDeviceTexture().tex2D) return {};
        return gpu::test::pixelsOf(*target->getDeviceTexture().tex2D->level(0));
    }
    datagen::test::DefaultDataEngine mEngine;
    nDraw::Scene* mScene = nullptr;
    nDraw::Texture* mDepth = nullptr;
    nDraw::Texture* mSavedDepth = nullptr;
    std::vector<float> mDepthValues;
};

}  // namespace filter2_test
