// The blur filter: its recorded settings against the table of its passes, and its picture on
// the headless device against a double-precision model of the passes (2 x 2 downsample, the
// Gaussian taps read bilinearly at fractional offsets and clamped to the viewport, 8-bit work
// textures), plus a golden image.
#include "engine/scene/blur_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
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
#include "os/gpu/gpu_raster.h"
#include "tools/datagen/default_data_engine.h"

namespace {

using gpu::Rgba8;

constexpr uint32_t kBlurW = 128;
constexpr uint32_t kBlurH = 72;

TEST(BlurFilterSettings, Defaults) {
    uBlurFilter blur;
    EXPECT_EQ(blur.mPriority, 4129u);
    EXPECT_EQ(blur.mType, 1u);
    EXPECT_EQ(blur.mBlurCount, 1u);
    EXPECT_FLOAT_EQ(blur.mBlurParam, 1.79f);
    EXPECT_EQ(blur.mBlendStateType, 1u);
    EXPECT_EQ(blur.mStencilID, -1);
    EXPECT_FALSE(blur.mUseAlphaMask);
    EXPECT_EQ(filter::kBlendStateTypes[blur.mBlendStateType], 370);
    EXPECT_EQ(filter::packFilterColour(blur.mColor), 0xFFFFFFFFu);
}

TEST(BlurFilterSettings, ColourBytes) {
    const struct {
        JxVector4 colour;
        uint32_t bytes;  // red in the low byte
    } cases[] = {{{0.5f, 2.0f, 0.0f, 1.0f}, 0xFF00FF7Fu},
                 {{1.0f, 1.0f, 1.0f, 1.0f}, 0xFFFFFFFFu},
                 {{-0.5f, 0.25f, 1.0001f, 0.0f}, 0x00FF3F00u},
                 {{NAN, 0.999f, 0.004f, 0.5f}, 0x7F01FE00u}};
    for (const auto& c : cases) EXPECT_EQ(filter::packFilterColour(c.colour), c.bytes);
}

// The blur taps the passes use: 1.79 texels apart in a 640-texel work texture.
TEST(BlurFilterSettings, TapOffsets) {
    float offsets[5], weights[5];
    filter::buildGaussianWeights(5, offsets, weights, 640, 1.79f, 1.0f);
    const float expected[5] = {-3.58f / 640, -1.79f / 640, 0.0f, 1.79f / 640, 3.58f / 640};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(offsets[k], expected[k], 1e-7f) << k;
}

class BlurMask : public filter_test::FilterFixture {};

// Spheres take registers in order when they have a radius and lie in the view; register 8
// holds the near reciprocal and the attenuation; the switches follow the near distance and the
// alpha mask with a positive stencil id.
TEST_F(BlurMask, SpheresNearAndAlphaSwitches) {
    uBlurFilter blur;
    blur.mSpheres[0] = {1.0f, 2.0f, 3.0f, 10.0f};
    blur.mSpheres[1] = {0.0f, 0.0f, 0.0f, 0.0f};
    blur.mSpheres[2] = {-4.0f, 5.0f, 6.0f, 10.0f};
    blur.mAttenuation = 0.25f;
    EXPECT_EQ(blur.setupMask(d()), 2u);
    const float* b = block(uBlurFilter::kSlotMaskBlock);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b[0], 1.0f);
    EXPECT_FLOAT_EQ(b[3], 0.1f);
    EXPECT_FLOAT_EQ(b[4], -4.0f);
    EXPECT_FLOAT_EQ(b[7], 0.1f);
    EXPECT_FLOAT_EQ(b[32], 1.0f / 9.9999997e-05f);
    EXPECT_FLOAT_EQ(b[33], 0.25f);
    EXPECT_TRUE(holds(uBlurFilter::kSlotNearSwitch, uBlurFilter::kSlotNearSwitch));
    EXPECT_TRUE(holds(uBlurFilter::kSlotAlphaSwitch, uBlurFilter::kSlotAlphaSwitch));
    EXPECT_TRUE(holds(filter::kSlotFilterShader, filter::kSlotFilterShader + 2));

    blur.mNearDistance = 4.0f;
    blur.mUseAlphaMask = true;
    blur.mStencilID = 0;  // the alpha switch needs a positive id
    blur.setupMask(d());
    EXPECT_TRUE(holds(uBlurFilter::kSlotNearSwitch, uBlurFilter::kNearOn));
    EXPECT_TRUE(holds(uBlurFilter::kSlotAlphaSwitch, uBlurFilter::kSlotAlphaSwitch));
    EXPECT_FLOAT_EQ(block(uBlurFilter::kSlotMaskBlock)[32], 0.25f);
    blur.mStencilID = 3;
    blur.setupMask(d());
    EXPECT_TRUE(holds(uBlurFilter::kSlotAlphaSwitch, uBlurFilter::kAlphaOn));
}

// Under a camera: a sphere behind the eye is culled and takes no register; a sphere with any
// positive radius, however small, takes one, with the reciprocal of its radius.
TEST_F(BlurMask, SpheresOutsideTheViewAreSkipped) {
    JxMatrix44 view, proj;
    setLookAtRH(view, JxVector3{0, 0, 0, 0}, JxVector3{0, 0, -1, 0}, JxVector3{0, 1, 0, 0});
    setPerspectiveFovRH(proj, 1.0f, 1000.0f, 1.0f, 16.0f / 9.0f);
    d().setCamera(view, proj, JxRect{0, 0, 1280, 720}, 1000.0f);
    uBlurFilter blur;
    blur.mSpheres[0] = {0.0f, 0.0f, 50.0f, 1.0f};    // behind the eye
    blur.mSpheres[1] = {0.0f, 0.0f, -10.0f, 0.5f};   // in view, small
    blur.mSpheres[2] = {0.0f, 0.0f, -2000.0f, 1.0f}; // beyond the far plane
    blur.mSpheres[3] = {1.0f, -1.0f, -20.0f, 2.0f};  // in view
    EXPECT_EQ(blur.setupMask(d()), 2u);
    const float* b = block(uBlurFilter::kSlotMaskBlock);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b[2], -10.0f);
    EXPECT_FLOAT_EQ(b[3], 2.0f);
    EXPECT_FLOAT_EQ(b[4], 1.0f);
    EXPECT_FLOAT_EQ(b[6], -20.0f);
    EXPECT_FLOAT_EQ(b[7], 0.5f);
}

// The composite's stencil restriction: any id of 0 or more tests the stencil against its low
// byte; a negative id composites everywhere under the full-screen state.
TEST_F(BlurMask, CompositeStencilById) {
    nDraw::Scene* scene = new nDraw::Scene(
        64, 32, 0, 0, nDraw::Scene::kFlagHDR | nDraw::Scene::kFlagReadableDepth, 0.0f, 0, 1, 3, 0);
    d().beginScene(scene, 1, "Blur");
    d().setCamera(JxMatrix44::identity(), JxMatrix44::identity(), JxRect{0, 0, 64, 32}, 100.0f);
    d().setScenePass(21, true);
    d().setViewport(0, 0, 64, 32);
    const struct {
        int32_t stencil;
        uint32_t depthState, reference;
    } cases[] = {{-1, 418, 0}, {0, 505, 0}, {3, 505, 3}, {259, 505, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stencil);
        uBlurFilter blur;
        ASSERT_NE(blur.mpTempTexture[0], nullptr);
        blur.mStencilID = c.stencil;
        const uint32_t before = d().getTagNum();
        blur.draw(&d());
        ASSERT_GT(d().getTagNum(), before);
        const DrawStates s = lastDrawStates();
        EXPECT_EQ(s.depthStencil, mShaders.stateOf(c.depthState));
        EXPECT_EQ(s.renderState & 0xFF, c.reference);
    }
    scene->release();
}

// The blur passes' bounds are the texel centres of the viewport's edge pixels in the scene
// target, also for a viewport away from the origin.
TEST_F(BlurMask, TapBoundsOfAnOffsetViewport) {
    nDraw::Scene* scene = new nDraw::Scene(
        64, 32, 0, 0, nDraw::Scene::kFlagHDR | nDraw::Scene::kFlagReadableDepth, 0.0f, 0, 1, 3, 0);
    d().beginScene(scene, 1, "Blur");
    d().setCamera(JxMatrix44::identity(), JxMatrix44::identity(), JxRect{0, 0, 64, 32}, 100.0f);
    d().setScenePass(21, true);
    d().setViewport(8, 4, 48, 30);
    uint32_t w = 0, h = 0;
    scene->getTargetSize(&w, &h);
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 32u);
    uBlurFilter blur;
    ASSERT_NE(blur.mpTempTexture[0], nullptr);
    ASSERT_GE(blur.mBlurCount, 1u);
    blur.draw(&d());
    const float* b = block(uBlurFilter::kSlotTaps);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b[0], 8.5f / 64.0f);
    EXPECT_FLOAT_EQ(b[1], 4.5f / 32.0f);
    EXPECT_FLOAT_EQ(b[2], 47.5f / 64.0f);
    EXPECT_FLOAT_EQ(b[3], 29.5f / 32.0f);
    scene->release();
}

// ---- the picture -------------------------------------------------------------------------------

// What an 8-bit work texture keeps of a value, and its level as read back.
double stored(double v) {
    return std::round(255.0 * std::clamp(v, 0.0, 1.0)) / 255.0;
}
int storedLevel(double v) {
    return int(std::lround(255.0 * std::clamp(v, 0.0, 1.0)));
}

// A double model of one axis pass: five taps at fractional texel offsets read bilinearly (texel
// centres at i + 0.5, edges clamped) with the coordinate clamped into [lo, hi] texels; pixel i
// samples at its texel's centre.
std::vector<double> tapPass(const std::vector<double>& in, uint32_t w, uint32_t h, bool horizontal,
                            const float* offsets, const float* weights, double lo, double hi) {
    std::vector<double> out(in.size(), 0.0);
    const uint32_t n = horizontal ? w : h;
    auto at = [&](uint32_t x, uint32_t y) { return in[size_t(y) * w + x]; };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            double sum = 0.0;
            for (int k = 0; k < 5; ++k) {
                const double centre = (horizontal ? x : y) + 0.5;
                double p = std::clamp(centre + double(offsets[k]) * n, lo, hi) - 0.5;
                const double i0 = std::floor(p), f = p - i0;
                auto clampIndex = [&](double i) {
                    return uint32_t(std::clamp(i, 0.0, double(n - 1)));
                };
                const uint32_t a = clampIndex(i0), b = clampIndex(i0 + 1);
                const double va = horizontal ? at(a, y) : at(x, a);
                const double vb = horizontal ? at(b, y) : at(x, b);
                sum += double(weights[k]) * (va + (vb - va) * f);
            }
            out[size_t(y) * w + x] = stored(sum);
        }
    return out;
}

class BlurPicture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kBlurW, kBlurH, &error)) << error;
        mScene = new nDraw::Scene(kBlurW, kBlurH, 0, 0, nDraw::Scene::kFlagReadableDepth, 0.0f, 0,
                                  1, 3, 0);
    }
    void TearDown() override {
        if (mScene) mScene->release();
        mEngine.stop();
    }

    // The picture: black with a white 4 x 4 square at (24, 16), a grey bar down x 56-59, and
    // red, green and blue rectangles on the right.
    void drawPicture(cDraw& d) {
        const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1},
                    grey[4] = {0.5f, 0.5f, 0.5f, 1};
        const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
        auto fill = [&](int32_t l, int32_t t, int32_t r, int32_t b, const float* c) {
            d.setViewport(l, t, r, b);
            // With the alpha mask the right half is drawn with alpha 0: outside the mask.
            const float a = mMaskRightHalf && l >= int32_t(kBlurW / 2) ? 0.0f : c[3];
            const float colour[4] = {c[0], c[1], c[2], a};
            d.clear(15, colour, 1.0f, 0);
        };
        fill(0, 0, int32_t(kBlurW / 2), int32_t(kBlurH), black);
        fill(int32_t(kBlurW / 2), 0, int32_t(kBlurW), int32_t(kBlurH), black);
        fill(24, 16, 28, 20, white);
        fill(56, 0, 60, int32_t(kBlurH), grey);
        fill(80, 8, 100, 28, red);
        fill(100, 36, 120, 56, green);
        fill(72, 48, 92, 66, blue);
        d.setViewport(0, 0, int32_t(kBlurW), int32_t(kBlurH));
    }
    // The picture at (x, y), clamped into it (the edge texels repeat).
    double pictureAt(uint32_t ux, uint32_t uy) const {
        int32_t x = int32_t(ux), y = int32_t(uy);
        x = std::clamp(x, 0, int32_t(kBlurW) - 1);
        y = std::clamp(y, 0, int32_t(kBlurH) - 1);
        if (x >= 24 && x < 28 && y >= 16 && y < 20) return 1.0;
        if (x >= 56 && x < 60) return 0.5;
        if (x >= 80 && x < 100 && y >= 8 && y < 28) return 1.0;  // red
        return 0.0;
    }

    std::vector<Rgba8> run(uBlurFilter& blur) {
        mEngine.frame([&](cDraw& d) {
            d.beginScene(mScene, 1, "Blur");
            d.setScenePass(21, true);
            drawPicture(d);
            blur.draw(&d);
            d.endScene();
        });
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        nDraw::Texture* target = mScene->getPassTarget(21, 0);
        EXPECT_NE(target, nullptr);
        if (!target) return {};
        return gpu::test::pixelsOf(*target->getDeviceTexture().tex2D->level(0));
    }

    datagen::test::DefaultDataEngine mEngine;
    nDraw::Scene* mScene = nullptr;
    bool mMaskRightHalf = false;
};

// The half-size work texture after the iterations equals the model of the passes within one
// level, for one and two iterations and two tap spacings. The downsample reads each half-size
// pixel at the corner of its four picture texels: their mean.
TEST_F(BlurPicture, WorkTextureMatchesTheModelOfThePasses) {
    const struct {
        uint32_t count;
        float spacing;
    } cases[] = {{0, 1.79f}, {1, 1.0f}, {1, 1.79f}, {2, 1.79f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        SCOPED_TRACE(c.spacing);
        uBlurFilter blur;
        ASSERT_NE(blur.mpTempTexture[0], nullptr);
        blur.mBlurCount = c.count;
        blur.mBlurParam = c.spacing;
        blur.mBlendStateType = 0;
        run(blur);
        const uint32_t w = kBlurW / 2, h = kBlurH / 2;
        std::vector<double> model(w * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                model[y * w + x] =
                    stored((pictureAt(2 * x, 2 * y) + pictureAt(2 * x + 1, 2 * y) +
                            pictureAt(2 * x, 2 * y + 1) + pictureAt(2 * x + 1, 2 * y + 1)) /
                           4.0);
        float ox[5], wx[5], oy[5], wy[5];
        filter::buildGaussianWeights(5, ox, wx, w, c.spacing, 1.0f);
        filter::buildGaussianWeights(5, oy, wy, h, c.spacing, 1.0f);
        // The readable rectangle: half a texel of the full picture inside its edges.
        const double loX = 0.5 / 2.0, hiX = (kBlurW - 0.5) / 2.0, loY = 0.5 / 2.0,
                     hiY = (kBlurH - 0.5) / 2.0;
        for (uint32_t i = 0; i < c.count; ++i) {
            model = tapPass(model, w, h, true, ox, wx, loX, hiX);
            model = tapPass(model, w, h, false, oy, wy, loY, hiY);
        }
        const auto work =
            gpu::test::pixelsOf(*blur.mpTempTexture[0]->getDeviceTexture().tex2D->level(0));
        ASSERT_EQ(work.size(), size_t(w) * h);
        int worst = 0;
        for (uint32_t k = 0; k < w * h; ++k)
            worst = std::max(worst, std::abs(int(work[k].r) - storedLevel(model[k])));
        EXPECT_LE(worst, 1);
        if (c.count) {
            EXPECT_LT(work[(16 / 2 + 1) * w + 26 / 2].r, 255);  // the square spread
        }
    }
}

// A count from data far beyond any use draws the limit's iterations, the same picture as the
// limit itself (and returns).
TEST_F(BlurPicture, HugeCountDrawsTheLimit) {
    auto workAfter = [&](uint32_t count) {
        uBlurFilter blur;
        blur.mBlurCount = count;
        blur.mBlendStateType = 0;
        run(blur);
        return gpu::test::pixelsOf(*blur.mpTempTexture[0]->getDeviceTexture().tex2D->level(0));
    };
    const auto limit = workAfter(filter::kMaxBlurIterations);
    EXPECT_EQ(workAfter(4000000000u), limit);
    EXPECT_NE(workAfter(filter::kMaxBlurIterations - 20), limit);
}

// The composite: opaque, the blurred picture back over the whole viewport: the square spreads
// and dims, black far from it stays black.
TEST_F(BlurPicture, CompositeGolden) {
    uBlurFilter blur;
    blur.mBlendStateType = 0;
    blur.mBlurCount = 2;
    const auto f = run(blur);
    ASSERT_EQ(f.size(), size_t(kBlurW) * kBlurH);
    EXPECT_EQ(f[60 * kBlurW + 4].r, 0);
    EXPECT_GT(f[18 * kBlurW + 22].r, 0);  // spread beyond the square
    EXPECT_LT(f[18 * kBlurW + 26].r, 255);
    // As the screen shows it: the scene's linear values encoded.
    std::vector<Rgba8> shown = f;
    for (Rgba8& p : shown)
        for (uint8_t* c : {&p.r, &p.g, &p.b})
            *c = uint8_t(std::lround(255.0f * gpu::encodeSrgb(*c / 255.0f)));
    gpu::test::expectMatchesGolden("filter_blur.png", shown, kBlurW, kBlurH, 1);
}

// The masked blur: the picture's alpha is the mask (1 on the left half, 0 on the right) and the
// composite blends by it, read from the pass's copy: the left half blurs as without the mask,
// the right half keeps the sharp picture.
TEST_F(BlurPicture, AlphaMaskedCompositeGolden) {
    uBlurFilter blur;
    blur.mBlurCount = 2;
    const auto plain = run(blur);  // no mask: the alpha blend over the whole picture
    mMaskRightHalf = true;
    blur.mUseAlphaMask = true;
    ASSERT_EQ(blur.mBlendStateType, 1u);  // the alpha blend
    const auto f = run(blur);
    ASSERT_EQ(f.size(), size_t(kBlurW) * kBlurH);
    ASSERT_EQ(plain.size(), f.size());
    // Left of the mask's edge (the blur reaches a few texels) as the unmasked blur.
    for (uint32_t y = 0; y < kBlurH; ++y)
        for (uint32_t x = 0; x < kBlurW / 2 - 8; ++x) {
            const Rgba8 a = f[y * kBlurW + x], b = plain[y * kBlurW + x];
            ASSERT_LE(std::abs(int(a.r) - int(b.r)), 1) << x << "," << y;
        }
    EXPECT_GT(f[18 * kBlurW + 22].r, 0);  // the square spread
    EXPECT_LT(f[18 * kBlurW + 26].r, 255);
    // Right of it the picture itself: sharp edges of the red, green and blue rectangles.
    for (uint32_t y = 0; y < kBlurH; ++y)
        for (uint32_t x = kBlurW / 2 + 8; x < kBlurW; ++x) {
            const Rgba8 p = f[y * kBlurW + x];
            const bool red = x >= 80 && x < 100 && y >= 8 && y < 28;
            const bool green = x >= 100 && x < 120 && y >= 36 && y < 56;
            const bool blue = x >= 72 && x < 92 && y >= 48 && y < 66;
            ASSERT_EQ(p.r, red ? 255 : 0) << x << "," << y;
            ASSERT_EQ(p.g, green ? 255 : 0) << x << "," << y;
            ASSERT_EQ(p.b, blue ? 255 : 0) << x << "," << y;
        }
    EXPECT_LT(plain[7 * kBlurW + 90].r, 255);  // unmasked, the red's edge had blurred
    std::vector<Rgba8> shown = f;
    for (Rgba8& p : shown) {
        for (uint8_t* c : {&p.r, &p.g, &p.b})
            *c = uint8_t(std::lround(255.0f * gpu::encodeSrgb(*c / 255.0f)));
        p.a = 255;
    }
    gpu::test::expectMatchesGolden("filter_blur_masked.png", shown, kBlurW, kBlurH, 1);
}

}  // namespace

namespace {

// The passes drawn a rectangle at a time (the shortcuts on, as by default) give the pictures
// the pixel-by-pixel passes give, within one level, work texture and frame alike.
TEST_F(BlurPicture, RectangleShadingMatchesSpans) {
    auto frameWith = [&](bool shortcuts, std::vector<Rgba8>* work) {
        const bool before = gpu::raster::setExactShortcuts(shortcuts);
        uBlurFilter blur;
        blur.mBlendStateType = 0;
        blur.mBlurCount = 2;
        blur.mColor = {0.5f, 1.0f, 0.75f, 1.0f};
        const auto f = run(blur);
        *work = gpu::test::pixelsOf(*blur.mpTempTexture[0]->getDeviceTexture().tex2D->level(0));
        gpu::raster::setExactShortcuts(before);
        return f;
    };
    std::vector<Rgba8> workRect, workSpans;
    const auto rect = frameWith(true, &workRect), spans = frameWith(false, &workSpans);
    auto worst = [](const std::vector<Rgba8>& a, const std::vector<Rgba8>& b) {
        EXPECT_EQ(a.size(), b.size());
        int w = 0;
        for (size_t k = 0; k < std::min(a.size(), b.size()); ++k)
            for (int c = 0; c < 4; ++c)
                w = std::max(w, std::abs(int((&a[k].r)[c]) - int((&b[k].r)[c])));
        return w;
    };
    ASSERT_FALSE(rect.empty());
    EXPECT_LE(worst(rect, spans), 1);
    EXPECT_LE(worst(workRect, workSpans), 1);
    // The blur did something: the square spread into the pixels beside it.
    EXPECT_GT(rect[18 * kBlurW + 22].r, 0);
}

}  // namespace
