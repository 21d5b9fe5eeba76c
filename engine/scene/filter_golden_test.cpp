// The filters drawn through the generated shader data on the headless device and compared with
// golden images: the image plane putting a game surface on the screen, and colour correction
// with gamma only, a colour matrix, tone curves and a volume lookup, each drawn into the
// primary scene and shown through the display pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/ease_curve.h"
#include "engine/core/matrix44.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/color_correct_filter.h"
#include "engine/scene/image_plane_filter.h"
#include "os/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

using gpu::Rgba8;

constexpr uint32_t kW = 96;
constexpr uint32_t kH = 56;
// Grey levels of the game surface's eight bands, left to right.
constexpr uint8_t kGreys[8] = {0, 32, 64, 96, 128, 160, 192, 255};

class FilterGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error)) << error;
        ASSERT_TRUE(mEngine.startSystems(kW, kH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        // The screen takes the whole back buffer.
        mEngine.render().toggleFullScreen(false, JxPoint{int32_t(kW), int32_t(kH)}, true);
        mEngine.render().updateDisplay();
        ASSERT_EQ(mEngine.render().getScreenSize().x, int32_t(kW));
        mSurface = nDraw::Texture::init2D(kW, kH, 1, 1, nDraw::kFormatA8R8G8B8,
                                          nDraw::Buffer::kUsageRenderTarget, 0, nullptr, nullptr);
        ASSERT_NE(mSurface, nullptr);
        mPicture = new rTexture;
        mPicture->setTexture(mSurface);
        mPlane.mBlendType = 0;
        mPlane.mPriority = 5000;
        mPlane.mpTexture = mPicture;
    }
    void TearDown() override {
        mPlane.mpTexture = nullptr;
        mPicture->release();
        mEngine.stop();
    }

    // The game surface: grey bands in the upper half, and in the lower half colour bands
    // (red, green, blue, yellow, cyan, magenta, orange, white) at 3/4 strength.
    void drawSurface(cDraw& d) {
        d.setScenePassWord(0, 0);
        d.setRenderTarget(mSurface->getRenderTargetView(0), nullptr, 0);
        const float colours[8][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1},    {1, 1, 0},
                                     {0, 1, 1}, {1, 0, 1}, {1, 0.5f, 0}, {1, 1, 1}};
        for (uint32_t i = 0; i < 8; ++i) {
            const int32_t x0 = int32_t(i * kW / 8), x1 = int32_t((i + 1) * kW / 8);
            const float g = kGreys[i] / 255.0f;
            const float grey[4] = {g, g, g, 1.0f};
            d.setViewport(x0, 0, x1, int32_t(kH / 2));
            d.clear(15, grey, 1.0f, 0);
            const float c[4] = {colours[i][0] * 0.75f, colours[i][1] * 0.75f, colours[i][2] * 0.75f,
                                1.0f};
            d.setViewport(x0, int32_t(kH / 2), x1, int32_t(kH));
            d.clear(15, c, 1.0f, 0);
        }
    }

    // One frame: the surface drawn, then the filters' draws in the primary scene, then the
    // render system's display pass. `second` draws after the first image plane.
    std::vector<Rgba8> frame(uColorCorrectFilter* correction, uImagePlaneFilter* second = nullptr,
                             const JxMatrix44* view = nullptr) {
        mEngine.frame([&](cDraw& d) {
            d.pushState(false);
            drawSurface(d);
            d.popState(false);
            nDraw::Scene* scene = mEngine.render().getPrimaryScene();
            ASSERT_NE(scene, nullptr);
            d.beginScene(scene, 1, "Filters");
            d.setScenePass(21, true);
            const JxPoint screen = mEngine.render().getScreenSize();
            d.setViewport(0, 0, screen.x, screen.y);
            if (view)
                d.setCamera(*view, JxMatrix44::identity(), JxRect{0, 0, screen.x, screen.y},
                            100.0f);
            mPlane.draw(&d);
            if (second) second->draw(&d);
            if (correction) {
                correction->move();
                correction->draw(&d);
            }
            d.endScene();
        });
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        return pixels;
    }

    static Rgba8 at(const std::vector<Rgba8>& f, uint32_t x, uint32_t y) {
        return f[size_t(y) * kW + x];
    }
    // The middle of grey band i and colour band i.
    static Rgba8 grey(const std::vector<Rgba8>& f, uint32_t i) {
        return at(f, i * kW / 8 + kW / 16, kH / 4);
    }
    static Rgba8 colour(const std::vector<Rgba8>& f, uint32_t i) {
        return at(f, i * kW / 8 + kW / 16, 3 * kH / 4);
    }

    datagen::test::DefaultDataEngine mEngine;
    nDraw::Texture* mSurface = nullptr;
    rTexture* mPicture = nullptr;
    uImagePlaneFilter mPlane;
};

TEST_F(FilterGolden, ImagePlanePutsTheSurfaceOnTheScreen) {
    const auto f = frame(nullptr);
    ASSERT_EQ(f.size(), size_t(kW) * kH);
    // The display copy may round one level down.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_NEAR(grey(f, i).r, kGreys[i], 1) << i;
    EXPECT_NEAR(colour(f, 0).r, 191, 1);
    EXPECT_EQ(colour(f, 0).g, 0);
    gpu::test::expectMatchesGolden("filter_image_plane.png", f, kW, kH, 1);
}

// A second plane combines with what the first drew: blend type 12 (variant 2035, the difference),
// the surface turned half a circle, so grey band i meets colour band 7 - i.
TEST_F(FilterGolden, ImagePlaneCombinesWithTheTargetCopy) {
    uImagePlaneFilter second;
    second.mpTexture = mPicture;
    second.mBlendType = 12;
    second.mPriority = 6000;
    second.mAngle = 180.0f;
    const auto f = frame(nullptr, &second);
    second.mpTexture = nullptr;
    const uint8_t flipped[8][3] = {{191, 191, 191}, {191, 96, 0}, {191, 0, 191}, {0, 191, 191},
                                   {191, 191, 0},   {0, 0, 191},  {0, 191, 0},   {191, 0, 0}};
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const Rgba8 c = grey(f, i);
        EXPECT_NEAR(c.r, std::abs(int(kGreys[i]) - flipped[i][0]), 3);
        EXPECT_NEAR(c.g, std::abs(int(kGreys[i]) - flipped[i][1]), 3);
        EXPECT_NEAR(c.b, std::abs(int(kGreys[i]) - flipped[i][2]), 3);
    }
    gpu::test::expectMatchesGolden("filter_image_plane_difference.png", f, kW, kH, 1);
}

// A cube texture as a backdrop: faces +X red, -X green, +Y blue, -Y yellow, +Z grey, -Z white;
// the camera turned 45 degrees shows two faces meeting in the middle.
TEST_F(FilterGolden, ImagePlaneCubeBackdrop) {
    constexpr uint32_t n = 16;
    const uint8_t faces[6][3] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},
                                 {255, 255, 0}, {128, 128, 128}, {255, 255, 255}};
    std::vector<uint8_t> texels;
    for (const auto& face : faces)
        for (uint32_t i = 0; i < n * n; ++i)
            texels.insert(texels.end(), {face[2], face[1], face[0], 255});
    nDraw::Texture* cube =
        nDraw::Texture::init2D(n, n, 1, 6, nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageManaged,
                               nDraw::Texture::kMiscCube, nullptr, texels.data());
    ASSERT_NE(cube, nullptr);
    auto* resource = new rTexture;
    resource->setTexture(cube);
    mPlane.mpTexture = resource;
    // Looking from the origin towards (1, 0, 1).
    JxMatrix44 view;
    setLookAtRH(view, JxVector3{0, 0, 0, 0}, JxVector3{1, 0, 1, 0}, JxVector3{0, 1, 0, 0});
    const auto f = frame(nullptr, nullptr, &view);
    mPlane.mpTexture = mPicture;
    resource->release();
    // The view ahead: right-handed, so +X (red) on the left half and +Z (grey) on the right one;
    // +Y (blue) above, -Y (yellow) below the middle.
    auto near = [](Rgba8 c, const uint8_t(&face)[3]) {
        return std::abs(c.r - face[0]) <= 1 && std::abs(c.g - face[1]) <= 1 &&
               std::abs(c.b - face[2]) <= 1;
    };
    EXPECT_TRUE(near(at(f, kW / 4, kH / 2), faces[0]));
    EXPECT_TRUE(near(at(f, 3 * kW / 4, kH / 2), faces[4]));
    EXPECT_TRUE(near(at(f, kW / 2, 1), faces[2]));
    EXPECT_TRUE(near(at(f, kW / 2, kH - 2), faces[3]));
    gpu::test::expectMatchesGolden("filter_image_plane_cube.png", f, kW, kH, 1);
}

TEST_F(FilterGolden, IdentityCorrectionDrawsNothing) {
    const auto plain = frame(nullptr);
    const uint32_t draws = mEngine.render().getPlaybackStats().draws;
    uColorCorrectFilter correction;
    const auto f = frame(&correction);
    EXPECT_EQ(mEngine.render().getPlaybackStats().draws, draws);
    EXPECT_EQ(f, plain);
    // The screen is the image plane's golden image, untouched.
    gpu::test::expectMatchesGolden("filter_image_plane.png", f, kW, kH, 0);
}

// The game's road: gamma 0.5 on every channel. The pass raises each channel to 1/g = 2, so a grey
// drawn at x reaches this (unencoded) display at x^2; the sRGB encoding of the default output,
// x^(1/2.2), would bring it back to within a few levels of x.
TEST_F(FilterGolden, GammaOnlyIsOnePlainPass) {
    uColorCorrectFilter correction;
    correction.getParam().mGamma = {0.5f, 0.5f, 0.5f, 0.0f};
    const auto f = frame(&correction);
    for (uint32_t i = 0; i < 8; ++i) {
        const float drawn = kGreys[i] / 255.0f;
        const float shown = grey(f, i).r / 255.0f;
        EXPECT_NEAR(shown, drawn * drawn, 2.5f / 255) << i;
        EXPECT_NEAR(std::pow(shown, 1.0f / 2.2f), drawn, 0.05f) << i;
    }
    gpu::test::expectMatchesGolden("filter_color_gamma.png", f, kW, kH, 1);
}

TEST_F(FilterGolden, ColourMatrixFromCorrectors) {
    uColorCorrectFilter correction;
    correction.mCorrector[0].mType = uColorCorrectFilter::Negative;
    correction.mCorrector[1].mType = uColorCorrectFilter::MixRed;  // red output = green input
    correction.mCorrector[1].mFactor = {0.0f, 1.0f, 0.0f, 0.0f};
    const auto f = frame(&correction);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_NEAR(grey(f, i).b, 255 - kGreys[i], 2) << i;
    // The red band (191, 0, 0) becomes (64, 255, 255), then red takes green: (255, 255, 255).
    EXPECT_NEAR(colour(f, 0).r, 255, 2);
    EXPECT_NEAR(colour(f, 1).r, 64, 2);  // green band: negative green 64 moves to red
    gpu::test::expectMatchesGolden("filter_color_matrix.png", f, kW, kH, 1);
}

TEST_F(FilterGolden, ToneCurvesAreBakedAndLookedUp) {
    uColorCorrectFilter correction;
    ASSERT_TRUE(correction.getParam().hasToneCurveTexture());
    // Red: an S curve; green: inverted; blue: the default line.
    correction.getParam().mToneCurveR = {{0, 0.25f, 0.75f, 1, 1, 1, 1, 1},
                                         {0, 0.1f, 0.9f, 1, 1, 1, 1, 1}};
    correction.getParam().mToneCurveG = {{0, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 0, 0, 0}};
    const auto f = frame(&correction);
    for (uint32_t i = 0; i < 8; ++i) {
        const float x = kGreys[i] / 255.0f;
        EXPECT_NEAR(grey(f, i).r / 255.0f, getValue(correction.getParam().mToneCurveR, x),
                    2.5f / 255)
            << i;
        EXPECT_NEAR(grey(f, i).g / 255.0f, getValue(correction.getParam().mToneCurveG, x),
                    2.5f / 255)
            << i;
        EXPECT_NEAR(grey(f, i).b, kGreys[i], 2) << i;
    }
    // The baked row holds each curve at its texel centres.
    nDraw::Texture* row = correction.getParam().mpToneMap;
    const nDraw::MappedSubresource m = row->map(0, 1, nullptr);
    ASSERT_NE(m.pData, nullptr);
    const auto* texels = static_cast<const uint8_t*>(m.pData);  // B, G, R, A
    const uint32_t w = row->getWidth();
    for (uint32_t k = 0; k < w; k += 37) {
        const float u = (float(k) + 0.5f) / float(w);
        EXPECT_NEAR(texels[4 * k + 2], getValue(correction.getParam().mToneCurveR, u) * 255.0f,
                    1.0f)
            << k;
        EXPECT_NEAR(texels[4 * k + 1], getValue(correction.getParam().mToneCurveG, u) * 255.0f,
                    1.0f)
            << k;
        EXPECT_NEAR(texels[4 * k + 0], u * 255.0f, 1.0f) << k;
    }
    row->unmap(0);
    gpu::test::expectMatchesGolden("filter_color_tone_curve.png", f, kW, kH, 1);
}

TEST_F(FilterGolden, VolumeLookup) {
    // A 4 x 4 x 4 volume that swaps red and blue: texel (r, g, b) holds (b, g, r).
    constexpr uint32_t n = 4;
    std::vector<uint8_t> texels(n * n * n * 4);
    for (uint32_t b = 0; b < n; ++b)
        for (uint32_t g = 0; g < n; ++g)
            for (uint32_t r = 0; r < n; ++r) {
                uint8_t* t = &texels[((b * n + g) * n + r) * 4];
                t[0] = uint8_t(r * 85);  // blue byte holds the red input
                t[1] = uint8_t(g * 85);
                t[2] = uint8_t(b * 85);  // red byte holds the blue input
                t[3] = 255;
            }
    nDraw::Texture* volume =
        nDraw::Texture::init3D(n, n, n, 1, 1, nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageManaged,
                               0, nullptr, texels.data());
    ASSERT_NE(volume, nullptr);
    auto* resource = new rTexture;
    resource->setTexture(volume);
    uColorCorrectFilter correction;
    correction.getParam().mpVolumeColorCorrect = resource;
    correction.getParam().mVolumeInterpolateQuality = 1;
    const auto f = frame(&correction);
    correction.getParam().mpVolumeColorCorrect = nullptr;
    resource->release();
    // The volume's corners are the cube's corners and it is linear in between: the greys keep
    // their level, red and blue change places.
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(grey(f, i).r, kGreys[i], 3) << i;
        EXPECT_NEAR(grey(f, i).g, kGreys[i], 3) << i;
    }
    EXPECT_NEAR(colour(f, 0).b, 191, 3);  // red moved to blue
    EXPECT_NEAR(colour(f, 0).r, 0, 3);
    EXPECT_NEAR(colour(f, 2).r, 191, 3);  // blue moved to red
    EXPECT_NEAR(colour(f, 2).b, 0, 3);
    gpu::test::expectMatchesGolden("filter_color_volume.png", f, kW, kH, 1);
}

}  // namespace

namespace {

// With the resource system running, the filter holds one counted reference to its picture.
TEST_F(FilterGolden, TextureHandOverCountsReferences) {
    auto* other = new rTexture;
    const int32_t base = mPicture->getRefCount();
    {
        uImagePlaneFilter plane;
        plane.setTexture(mPicture);
        EXPECT_EQ(mPicture->getRefCount(), base + 1);
        plane.setTexture(mPicture);  // the same picture again: no second reference
        EXPECT_EQ(mPicture->getRefCount(), base + 1);
        plane.setTexture(other);
        EXPECT_EQ(mPicture->getRefCount(), base);
        EXPECT_EQ(other->getRefCount(), base + 1);
        EXPECT_EQ(plane.getTexture(), other);
    }
    // The destructor gave its reference back.
    EXPECT_EQ(other->getRefCount(), base);
    other->release();
}

}  // namespace
