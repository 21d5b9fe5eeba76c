// The filters drawn through the generated shader data on the headless device and compared with
// golden images: the image plane putting a game surface on the screen, and colour correction
// with gamma only, a colour matrix, tone curves and a volume lookup, each drawn into the
// primary scene and shown through the display pass. The engine runs with its default sRGB
// output: the scene holds linear colour, which the display pass encodes to sRGB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/ease_curve.h"
#include "engine/core/matrix44.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/color_correct_filter.h"
#include "engine/scene/image_plane_filter.h"
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

using gpu::Rgba8;

constexpr uint32_t kW = 96;
constexpr uint32_t kH = 56;
// Grey levels of the game surface's eight bands, left to right.
constexpr uint8_t kGreys[8] = {0, 32, 64, 96, 128, 160, 192, 255};

// The screen level that linear colour shows as.
int screenLevel(float linear) {
    return int(std::lround(255.0f * gpu::encodeSrgb(linear)));
}

// `shown` is the screen level of `linear` held in the 8-bit scene: within `steps` of its levels
// (rounding of the store and of filtering) and one level of the screen.
void expectShows(int shown, float linear, float steps = 1.0f) {
    EXPECT_GE(shown, screenLevel(linear - steps / 255) - 1) << "linear " << linear;
    EXPECT_LE(shown, screenLevel(linear + steps / 255) + 1) << "linear " << linear;
}

class FilterGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kW, kH, &error)) << error;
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
        if (mCheckerboard) {
            drawCheckerboard(d);
            return;
        }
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

    // With mCheckerboard: single black and white pixels, white where x + y is odd.
    void drawCheckerboard(cDraw& d) {
        const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
        d.setViewport(0, 0, int32_t(kW), int32_t(kH));
        d.clear(15, black, 1.0f, 0);
        for (int32_t y = 0; y < int32_t(kH); ++y)
            for (int32_t x = (y + 1) & 1; x < int32_t(kW); x += 2) {
                d.setViewport(x, y, x + 1, y + 1);
                d.clear(15, white, 1.0f, 0);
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
    bool mCheckerboard = false;
};

// The plane copies the surface 1:1 and the correction reads the scene 1:1: every pixel samples
// its texel's centre, so single pixels come through unblurred into the scene's output (black and
// white survive gamma and negation exactly).
TEST_F(FilterGolden, OneToOneCopiesKeepSinglePixels) {
    mCheckerboard = true;
    struct Case {
        const char* name;
        bool correct;
        bool negative;
    };
    const Case cases[] = {{"plane", false, false}, {"plane+gamma", true, false},
                          {"plane+negative", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uColorCorrectFilter correction;
        correction.getParam().mGamma = {0.5f, 0.5f, 0.5f, 0.0f};
        if (c.negative) correction.mCorrector[0].mType = uColorCorrectFilter::Negative;
        frame(c.correct ? &correction : nullptr);
        nDraw::Texture* output = mEngine.render().getPrimaryScene()->getOutputTexture();
        ASSERT_NE(output, nullptr);
        ASSERT_NE(output->getDeviceTexture().tex2D, nullptr);
        const auto f = gpu::test::pixelsOf(*output->getDeviceTexture().tex2D->level(0));
        ASSERT_EQ(f.size(), size_t(kW) * kH);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const bool white = ((x + y) & 1) != c.negative;
                const uint8_t level = white ? 255 : 0;
                const Rgba8 p = at(f, x, y);
                if (p.r != level || p.g != level || p.b != level) {
                    if (wrong++ < 4)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(p.r) << ", "
                                      << int(p.g) << ", " << int(p.b) << ", not " << int(level);
                }
            }
        EXPECT_EQ(wrong, 0u);
    }
}

// The plane puts the surface's values into the scene as they are; without the road's correction
// they show encoded, brighter than drawn.
TEST_F(FilterGolden, ImagePlanePutsTheSurfaceOnTheScreen) {
    const auto f = frame(nullptr);
    ASSERT_EQ(f.size(), size_t(kW) * kH);
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        expectShows(grey(f, i).r, kGreys[i] / 255.0f);
    }
    expectShows(colour(f, 0).r, 191 / 255.0f);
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
        expectShows(c.r, std::abs(int(kGreys[i]) - flipped[i][0]) / 255.0f, 3);
        expectShows(c.g, std::abs(int(kGreys[i]) - flipped[i][1]) / 255.0f, 3);
        expectShows(c.b, std::abs(int(kGreys[i]) - flipped[i][2]) / 255.0f, 3);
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
        return std::abs(c.r - screenLevel(face[0] / 255.0f)) <= 1 &&
               std::abs(c.g - screenLevel(face[1] / 255.0f)) <= 1 &&
               std::abs(c.b - screenLevel(face[2] / 255.0f)) <= 1;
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

// The game's road: gamma 0.5 on every channel. The pass raises each channel to 1/g = 2 in one
// plain correction pass, so the scene holds x^2 for a grey drawn at x, and the display pass
// encodes that to sRGB.
TEST_F(FilterGolden, GammaOnlyIsOnePlainPass) {
    frame(nullptr);
    const uint32_t draws = mEngine.render().getPlaybackStats().draws;
    uColorCorrectFilter correction;
    correction.getParam().mGamma = {0.5f, 0.5f, 0.5f, 0.0f};
    const auto f = frame(&correction);
    EXPECT_EQ(mEngine.render().getPlaybackStats().draws, draws + 1);
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const float drawn = kGreys[i] / 255.0f;
        expectShows(grey(f, i).r, drawn * drawn, 1.5f);
    }
    expectShows(colour(f, 3).g, (191 / 255.0f) * (191 / 255.0f), 1.5f);  // the yellow band's green
    gpu::test::expectMatchesGolden("filter_color_gamma.png", f, kW, kH, 1);
}

// The whole chain in the default mode: the game's picture through the image plane, the road's
// gamma 0.5 and the display pass encoding sRGB, read back from the back buffer. The squaring
// stands in for the sRGB decoding (x^2 for about x^2.2), so a grey drawn at x shows at about
// x^(2/2.2): at most 10 levels above x in the middle greys (measured: 32, 64, 96, 128, 160, 192
// show as 34, 71, 105, 137, 168, 199, so 9 levels at worst), and black and white exactly.
TEST_F(FilterGolden, AuthoredGreysSurviveTheRoadChain) {
    uColorCorrectFilter correction;
    correction.getParam().mGamma = {0.5f, 0.5f, 0.5f, 0.0f};
    frame(&correction);
    const auto back = gpu::test::pixelsOf(*mEngine.render().getDevice()->getBackBuffer());
    ASSERT_EQ(back.size(), size_t(kW) * kH);
    int worst = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const Rgba8 c = grey(back, i);
        EXPECT_EQ(c.r, c.g);
        EXPECT_EQ(c.g, c.b);
        const int error = int(c.r) - int(kGreys[i]);
        EXPECT_GE(error, 0);
        EXPECT_LE(error, 10);
        worst = std::max(worst, error);
    }
    EXPECT_EQ(grey(back, 0).r, 0);
    EXPECT_EQ(grey(back, 7).r, 255);
    EXPECT_GT(worst, 0);  // the chain is approximate, not a plain copy
    RecordProperty("worst_grey_error", worst);
}

TEST_F(FilterGolden, ColourMatrixFromCorrectors) {
    uColorCorrectFilter correction;
    correction.mCorrector[0].mType = uColorCorrectFilter::Negative;
    correction.mCorrector[1].mType = uColorCorrectFilter::MixRed;  // red output = green input
    correction.mCorrector[1].mFactor = {0.0f, 1.0f, 0.0f, 0.0f};
    const auto f = frame(&correction);
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        expectShows(grey(f, i).b, (255 - kGreys[i]) / 255.0f, 2);
    }
    // The red band (191, 0, 0) becomes (64, 255, 255), then red takes green: (255, 255, 255).
    expectShows(colour(f, 0).r, 1.0f, 2);
    expectShows(colour(f, 1).r, 64 / 255.0f, 2);  // green band: negative green 64 moves to red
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
        SCOPED_TRACE(i);
        const float x = kGreys[i] / 255.0f;
        expectShows(grey(f, i).r, getValue(correction.getParam().mToneCurveR, x), 2.5f);
        expectShows(grey(f, i).g, getValue(correction.getParam().mToneCurveG, x), 2.5f);
        expectShows(grey(f, i).b, x, 2);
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
        SCOPED_TRACE(i);
        expectShows(grey(f, i).r, kGreys[i] / 255.0f, 3);
        expectShows(grey(f, i).g, kGreys[i] / 255.0f, 3);
    }
    expectShows(colour(f, 0).b, 191 / 255.0f, 3);  // red moved to blue
    expectShows(colour(f, 0).r, 0, 3);
    expectShows(colour(f, 2).r, 191 / 255.0f, 3);  // blue moved to red
    expectShows(colour(f, 2).b, 0, 3);
    gpu::test::expectMatchesGolden("filter_color_volume.png", f, kW, kH, 1);
}

// The display pass alone: a scene cleared to linear 0.5 shows as 188 under sRGB output, windowed
// and full screen alike, and as 128 (the scene as it is) without it.
TEST(DisplayPass, EncodesOnlyUnderSrgbOutput) {
    for (const bool srgb : {true, false}) {
        for (const bool fullScreen : {false, true}) {
            SCOPED_TRACE(std::string(srgb ? "sRGB" : "linear") + (fullScreen ? ", full screen" : ""));
            datagen::test::DefaultDataEngine engine;
            std::string error;
            ASSERT_TRUE(engine.generate(&error)) << error;
            ASSERT_TRUE(engine.startSystems(kW, kH, &error, srgb ? 0 : sRender::kCreateNoSrgb)) << error;
            ASSERT_TRUE(engine.startShaders(&error)) << error;
            ASSERT_EQ(engine.render().isSrgbMode(), srgb);
            engine.render().toggleFullScreen(fullScreen, JxPoint{int32_t(kW), int32_t(kH)}, true);
            engine.render().updateDisplay();
            ASSERT_EQ(engine.render().isFullScreen(), fullScreen);
            engine.frame([&](cDraw& d) {
                nDraw::Scene* scene = engine.render().getPrimaryScene();
                ASSERT_NE(scene, nullptr);
                d.beginScene(scene, 1, "Half");
                d.setScenePass(21, true);
                d.setViewport(0, 0, int32_t(kW), int32_t(kH));
                const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
                d.clear(15, half, 1.0f, 0);
                d.endScene();
            });
            const auto back = gpu::test::pixelsOf(*engine.render().getDevice()->getBackBuffer());
            ASSERT_EQ(back.size(), size_t(kW) * kH);
            const Rgba8 c = back[size_t(kH / 2) * kW + kW / 2];
            const int expected = srgb ? 188 : 128;
            EXPECT_NEAR(c.r, expected, 1);
            EXPECT_NEAR(c.g, expected, 1);
            EXPECT_NEAR(c.b, expected, 1);
            engine.stop();
        }
    }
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
