// The tone map through the scene's lit programs on the headless device: a lit draw with a given
// tone-map block and operator against the operator applied on the CPU to the draw without one,
// and the tone-map control closing the loop over the small lit scene lit too bright and too dark
// (move, apply, draw, measure, frame after frame): the adapted pictures land at mid grey, as
// their goldens show, while the unmapped ones saturate or stay near black.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/light_global.h"
#include "engine/render/light_test_support.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/scene/tone_map_control.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_filter_programs.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "os/gpu/gpu_tone_operators.h"
#include "tools/datagen/default_data_engine.h"

namespace tone_map_golden {

using gpu::Rgba8;
using namespace light_test;

constexpr uint32_t kW = 160;
constexpr uint32_t kH = 96;
constexpr uint32_t kQuarterW = kW / 4;
constexpr uint32_t kQuarterH = kH / 4;

float luminanceOf(const Rgba8& c) {
    return (0.2126f * float(c.r) + 0.7152f * float(c.g) + 0.0722f * float(c.b)) / 255.0f;
}

// exp(mean ln(Y + delta)) of a picture's bytes, optionally divided by `exposure` first.
double logMeanOf(const std::vector<Rgba8>& pixels, double exposure = 1.0) {
    double sum = 0.0;
    for (const Rgba8& c : pixels) sum += std::log(double(luminanceOf(c)) / exposure + double(gpu::kToneLogDelta));
    return std::exp(sum / double(pixels.size()));
}

double meanOf(const std::vector<Rgba8>& pixels) {
    double sum = 0.0;
    for (const Rgba8& c : pixels) sum += luminanceOf(c);
    return sum / double(pixels.size());
}

class ToneMapLit : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kW, kH, &error)) << error;
        mScene = mEngine.render().getPrimaryScene();
        ASSERT_NE(mScene, nullptr);
        // Looking down at the floor, which fills the picture behind the shapes: every pixel is
        // lit (and so exposed) scene colour.
        mCamera.mCameraPos = {0.0f, 560.0f, -430.0f, 0.0f};
        mCamera.mTargetPos = {0.0f, 0.0f, 10.0f, 0.0f};
        mCamera.mNearPlane = 50.0f;
        mCamera.mFarPlane = 4000.0f;
        mCamera.mFov = 45.0f;
        mCamera.mAspect = float(kW) / float(kH);
        mMeshes = smallScene();
        mSun.mDir = {-0.45f, 0.8f, -0.4f, 0.0f};
        mSavedQuarter = mScene->mpHDRTargetQuarter;
    }
    void TearDown() override {
        if (mScene) mScene->mpHDRTargetQuarter = mSavedQuarter;
        if (mQuarter) mQuarter->release();
        mEngine.stop();
    }

    // The lit scene (sun of `light` times its colour, a dim ambient term) drawn into the
    // primary scene with `tone` setting up the tone map first (null: the context's defaults).
    // Returns the scene target's bytes (linear colour); `front` gets the presented picture.
    template <class Tone>
    std::vector<Rgba8> drawLit(float light, Tone&& tone, std::vector<Rgba8>* front = nullptr) {
        mSun.mColor = {1.0f * light, 0.95f * light, 0.85f * light, 0.0f};
        mSun.move();
        mSun.moveLate();
        mEngine.frame([&](cDraw& d) {
            d.beginScene(mScene, 1, "ToneMapLit");
            d.setScenePass(21, true);
            d.setCamera(mCamera.getViewMatrix(), mCamera.getProjectionMatrix(), JxRect{0, 0, int32_t(kW), int32_t(kH)},
                        100.0f);
            const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            d.clear(31, black, 1.0f, 0);
            tone(d);
            const JxVector3 ambient = {0.12f * light, 0.12f * light, 0.14f * light, 0.0f};
            writeAmbientBlock(d, nullptr, ambient);
            mSun.apply(&d, 0, false);
            drawMeshes(d, mMeshes, kForwardPass);
            d.endScene();
        });
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        if (front) {
            uint32_t w = 0, h = 0;
            *front = mEngine.frontBuffer(&w, &h);
            EXPECT_EQ(w, kW);
        }
        nDraw::Texture* target = mScene->getPassTarget(21, 0);
        EXPECT_NE(target, nullptr);
        if (!target || !target->getDeviceTexture().tex2D) return {};
        return gpu::test::pixelsOf(*target->getDeviceTexture().tex2D->level(0));
    }

    // What the luminance passes make of the quarter picture: the log-mean over the eighth-size
    // picture of the luminance of each 2 x 2 quarter texels' mean (the bilinear read half way
    // between them), with the exposure taken back out, in the control's unit.
    double expectedMeasure(double exposure) const {
        double sum = 0.0;
        for (uint32_t y = 0; y < kQuarterH / 2; ++y)
            for (uint32_t x = 0; x < kQuarterW / 2; ++x) {
                double rgb[3] = {};
                for (uint32_t j = 0; j < 2; ++j)
                    for (uint32_t i = 0; i < 2; ++i)
                        for (int k = 0; k < 3; ++k)
                            rgb[k] += double(mQuarterTexels[4 * ((2 * y + j) * kQuarterW + 2 * x + i) + 2 - k]) / 1020.0;
                const double l = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
                sum += std::log(l + double(gpu::kToneLogDelta));
            }
        return std::exp(sum / double(kQuarterW * kQuarterH / 4)) / exposure / double(gpu::kToneLuminanceUnit);
    }

    // The quarter-size picture (4 x 4 means of the linear bytes) where the scene keeps it.
    void setQuarter(const std::vector<Rgba8>& picture) {
        std::vector<uint8_t> texels;
        for (uint32_t y = 0; y < kQuarterH; ++y)
            for (uint32_t x = 0; x < kQuarterW; ++x) {
                uint32_t sum[3] = {};
                for (uint32_t j = 0; j < 4; ++j)
                    for (uint32_t i = 0; i < 4; ++i) {
                        const Rgba8& c = picture[size_t(4 * y + j) * kW + 4 * x + i];
                        sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
                    }
                texels.insert(texels.end(), {uint8_t((sum[2] + 8) / 16), uint8_t((sum[1] + 8) / 16),
                                             uint8_t((sum[0] + 8) / 16), 255});
            }
        mQuarterTexels = texels;
        if (mQuarter) mQuarter->release();
        mQuarter = nDraw::Texture::init2D(kQuarterW, kQuarterH, 1, 1, nDraw::kFormatA8R8G8B8,
                                          nDraw::Buffer::kUsageManaged, 0, nullptr, texels.data());
        ASSERT_NE(mQuarter, nullptr);
        mScene->mpHDRTargetQuarter = mQuarter;
    }

    // The control's luminance passes over the quarter picture, with its apply before them as in
    // the frame the picture was drawn in.
    void measure(uToneMapControl& control) {
        mEngine.frame([&](cDraw& d) {
            d.beginScene(mScene, 1, "ToneMapMeasure");
            d.setScenePass(21, true);
            d.setViewport(0, 0, int32_t(kW), int32_t(kH));
            mView = d.getViewNumber() % uToneMapControl::kViews;
            control.apply(&d);
            control.draw(&d);
            d.endScene();
        });
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    }

    datagen::test::DefaultDataEngine mEngine;
    nDraw::Scene* mScene = nullptr;
    nDraw::Texture* mQuarter = nullptr;
    nDraw::Texture* mSavedQuarter = nullptr;
    std::vector<uint8_t> mQuarterTexels;  // B, G, R, A
    LookAtCamera mCamera;
    std::vector<Mesh> mMeshes;
    uInfiniteLight mSun;
    uint32_t mView = 0;
};

// Every operator and a few exposures: the lit draw with the tone-map block and the operator
// parameter gives, pixel by pixel, the operator of the exposed colour of the draw without them
// (the scene's defaults), within the rounding of the bytes; the same pixels drawn.
TEST_F(ToneMapLit, LitDrawAppliesTheBlocksExposureAndTheOperator) {
    // Dim enough that nothing of the plain draw saturates.
    const float kLight = 0.45f;
    const std::vector<Rgba8> plain = drawLit(kLight, [](cDraw&) {});
    ASSERT_EQ(plain.size(), size_t(kW) * kH);
    int brightest = 0;
    for (const Rgba8& c : plain) brightest = std::max({brightest, int(c.r), int(c.g), int(c.b)});
    ASSERT_LT(brightest, 255);
    ASSERT_GT(brightest, 100);
    for (uint32_t op = 0; op < gpu::kToneOperatorCount; ++op) {
        for (const float f : {0.5f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << "operator " << op << " exposure " << f);
            const float c = 1.5f;
            const std::vector<Rgba8> mapped = drawLit(kLight, [&](cDraw& d) {
                if (float* b = d.newConstantBlock(uToneMapControl::kSlotToneMapBlock, 4)) {
                    b[0] = 1.0f / (c * f), b[1] = c * f, b[2] = 1.0f / f, b[3] = f;
                }
                const uint32_t entry = op ? uToneMapControl::kOperatorFirst + op - 1 : uToneMapControl::kSlotOperator;
                d.setSlotDefault(uToneMapControl::kSlotOperator, entry);
            });
            ASSERT_EQ(mapped.size(), plain.size());
            int worst = 0;
            size_t changed = 0;
            for (size_t i = 0; i < plain.size(); ++i) {
                const uint8_t p[3] = {plain[i].r, plain[i].g, plain[i].b};
                const uint8_t m[3] = {mapped[i].r, mapped[i].g, mapped[i].b};
                for (int k = 0; k < 3; ++k) {
                    const float expected = gpu::toneCurve(gpu::ToneOperator(op), float(p[k]) / 255.0f * f, c);
                    const int e = int(std::lround(std::clamp(expected, 0.0f, 1.0f) * 255.0f));
                    worst = std::max(worst, std::abs(e - int(m[k])));
                    changed += m[k] != p[k];
                }
                EXPECT_EQ(mapped[i].a, plain[i].a);
            }
            EXPECT_LE(worst, 2);
            EXPECT_GT(changed, plain.size());  // the tone map changed the picture
        }
    }
}

// The closed loop: each frame the control applies its factor to the scene's lit draw, measures
// the picture and moves (reading the measurement back). Lit two and a half times too bright the
// unmapped picture saturates; lit a thirtieth as bright it is near black. With sensitivities of
// one half the factor adapts within the frames: each step follows the adaptation formula from
// the measured luminance, the measurement is the picture's log-mean before its exposure (in the
// control's unit), and the adapted pictures' log-mean lands at mid grey, their mean in the
// middle of the range.
TEST_F(ToneMapLit, ExposureAdaptsBrightAndDarkScenesToMidGrey) {
    const struct {
        const char* golden;
        float light;
        bool bright;
    } cases[] = {{"filter_tone_map_bright.png", 2.5f, true}, {"filter_tone_map_dark.png", 0.03f, false}};
    std::vector<Rgba8> adapted[2];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        uToneMapControl control;
        control.mToneMapType = 1;  // exposure clamped
        control.mQueryEnable = false;
        control.mCenterWeight = 0.0f;  // the whole picture
        control.setDrawView(0x3FF);
        control.mBtSensitivity = control.mDkSensitivity = 0.5f;
        const std::vector<Rgba8> unmapped = drawLit(c.light, [](cDraw&) {});
        if (c.bright) {
            size_t saturated = 0;
            for (const Rgba8& p : unmapped) saturated += std::max({p.r, p.g, p.b}) == 255;
            EXPECT_GT(saturated, unmapped.size() * 3 / 4);
            EXPECT_GT(meanOf(unmapped), 0.75);
        } else {
            EXPECT_LT(meanOf(unmapped), 0.03);
        }
        std::vector<Rgba8> picture, front;
        constexpr uint32_t kFrames = 24;
        for (uint32_t n = 0; n < kFrames; ++n) {
            const float f = control.mToneMapFactor[mView];
            picture = drawLit(c.light, [&](cDraw& d) { control.apply(&d); }, &front);
            setQuarter(picture);
            measure(control);
            const float before = control.mCurLuminance[mView];
            control.move();
            const float avg = control.mAvgLuminance[mView];
            // The measurement: the picture's log-mean with the exposure taken back out, in the
            // control's unit (within the reductions' 2%).
            const double expected = expectedMeasure(f);
            EXPECT_NEAR(avg, expected, 0.02 * expected) << n;
            // The adaptation formula: c + (L - c) s, bounded; the factor 1 / (mid grey x c).
            const float adapted = std::clamp(before + (avg - before) * 0.5f, control.mMinLuminance, control.mMaxLuminance);
            EXPECT_NEAR(control.mCurLuminance[mView], adapted, 1e-4f * adapted) << n;
            EXPECT_NEAR(control.mToneMapFactor[mView], 1.0f / (0.18f * control.shapeLuminance(adapted)),
                        1e-4f * control.mToneMapFactor[mView])
                << n;
        }
        // Adapted: the last picture drawn with the settled factor.
        const float f = control.mToneMapFactor[mView];
        EXPECT_TRUE(c.bright ? f < 0.5f : f > 5.0f) << f;
        // The log-mean the control reads (the eighth-size picture's) is mid grey; the whole
        // picture's lies a little below it (its sharp shading edges and dark sides).
        EXPECT_NEAR(expectedMeasure(1.0) * gpu::kToneLuminanceUnit, 0.18, 0.18 * 0.03);
        EXPECT_GT(logMeanOf(picture), 0.1);
        EXPECT_LT(logMeanOf(picture), 0.2);
        EXPECT_GT(meanOf(picture), 0.15);
        EXPECT_LT(meanOf(picture), 0.45);
        adapted[&c - cases] = front;
    }
    for (const auto& c : cases) gpu::test::expectMatchesGolden(c.golden, adapted[&c - cases], kW, kH, 2);
}

}  // namespace tone_map_golden
