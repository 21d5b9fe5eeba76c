// The fish-eye filter: its recorded settings, and its picture on the headless device: a grid
// bent about the centre, the centre pixel kept, mirror images kept mirrored.
#include "engine/scene/fish_eye_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/scene/filter2_test_support.h"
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

TEST_F(FishEyeSettings, PublishedRecords) {
    uFishEyeFilter f;
    filter_test::expectPublishedAfterBase(
        f, {{"FishEye", kJxPropGroup, 6}, {"mCurvature", kJxPropF32, 0, &f.mCurvature}});
}

// The draw recorded over the filter shader table: the copy of the picture, then one quad with
// the fish-eye variant, the curvature, the copy and the pass-27 texture as inputs, the
// full-screen states and the opaque blend, in the filter's own scene pass; the context's state
// is back as it was afterwards.
class FishEyePasses : public filter2_test::PassFixture {
protected:
    // The four vertices of the draw recorded last (x, y, u, v each).
    std::vector<float> lastQuad() const {
        const cDraw& c = *mDraw;
        const auto* cmd =
            static_cast<const uint32_t*>(c.fromRef(c.getEntries()[c.getTagNum() - 1].command));
        const auto* stream = static_cast<const uint32_t*>(c.fromRef(cmd[4]));
        const auto* v = reinterpret_cast<const float*>(mMemory.getLockedVertices() + stream[5] +
                                                       cmd[6] * 16);
        return std::vector<float>(v, v + 16);
    }
};

TEST_F(FishEyePasses, OneCopyAndOneQuadWithTheLensInputs) {
    nDraw::Texture* copy = mScene->getPassResult(uFishEyeFilter::kCopyPass);
    nDraw::Texture* second = mScene->getPassResult(uFishEyeFilter::kSecondPass);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, second);  // the scene's table names no pass-27 result: 792 is unbound
    uFishEyeFilter f;
    f.mCurvature = 0.75f;
    f.mPass = 6;  // scene pass 22
    // A viewport inside the 128 x 64 scene, and states the filter has to replace.
    d().setViewport(16, 8, 80, 40);
    d().setBlendStateFromSlot(400);
    d().setDepthStencilStateFromSlot(505);
    const void* blendBefore = blendState();
    const uint32_t techniqueBefore = technique();
    const uint32_t before = d().getTagNum();
    f.draw(&d());
    ASSERT_EQ(d().getTagNum(), before + 2);
    std::vector<uint32_t> kinds = commandKinds();
    EXPECT_EQ(std::vector<uint32_t>(kinds.begin() + before, kinds.end()),
              (std::vector<uint32_t>{cDraw::kCmdCopy, cDraw::kCmdDraw}));
    for (uint32_t i = before; i < d().getTagNum(); ++i) EXPECT_EQ(d().getEntries()[i].key >> 27, 22u) << i;

    ASSERT_EQ(mShaders.lastSlots.size(), size_t(filter_test::FilterShaders::kEntries));
    const auto& slots = mShaders.lastSlots;
    EXPECT_EQ(mShaders.lastTechnique, uFishEyeFilter::kShader);
    EXPECT_EQ(mShaders.lastPass, 0u);
    EXPECT_EQ(slots[uFishEyeFilter::kSlotChoice].object,
              cDraw::kDefaultObjectTag | uFishEyeFilter::kChoiceFishEye);
    EXPECT_EQ(mMemory.resolveObject(slots[uFishEyeFilter::kSlotSource].object), copy);
    EXPECT_EQ(mMemory.resolveObject(slots[uFishEyeFilter::kSlotSecond].object), second);
    const auto* b =
        static_cast<const float*>(d().fromRef(slots[uFishEyeFilter::kSlotBlock].object & ~15u));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 0.75f);

    const DrawStates s = lastDrawStates();
    EXPECT_EQ(s.blend, mShaders.stateOf(367));
    EXPECT_EQ(s.blendFactor, 0xFFFFFFFFu);
    EXPECT_EQ(s.depthStencil, mShaders.stateOf(418));
    EXPECT_EQ(s.rasterizer, mShaders.stateOf(427));
    EXPECT_EQ(s.renderState & 0xFF, 0u);

    // The quad covers the 64 x 32 viewport (half a pixel up and left) and reads the same
    // rectangle of the 128 x 64 scene textures.
    const float dx = 1.0f / 64, dy = 1.0f / 32;
    const float l = -1 - dx, r = 1 - dx, t = 1 + dy, bt = -1 + dy;
    const float uL = 16.0f / 128, uR = 80.0f / 128, vT = 8.0f / 64, vB = 40.0f / 64;
    const std::vector<float> expected = {l, t, uL, vT, l, bt, uL, vB, r, t, uR, vT, r, bt, uR, vB};
    const std::vector<float> quad = lastQuad();
    ASSERT_EQ(quad.size(), expected.size());
    for (size_t i = 0; i < quad.size(); ++i) EXPECT_FLOAT_EQ(quad[i], expected[i]) << i;

    // The pushed state is popped again.
    EXPECT_EQ(blendState(), blendBefore);
    EXPECT_EQ(technique(), techniqueBefore);
    const JxRect v = d().getViewport();
    EXPECT_EQ(v.bottom, 40);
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
