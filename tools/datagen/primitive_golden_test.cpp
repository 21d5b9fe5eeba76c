// 2D primitives drawn through the primitive system with the generated shader data and system
// textures, played on the headless device and compared with a golden image: a sprite in every
// base blend mode over a two-tone background, line strips, and text from the system font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/primitive_blend.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/primitive_vertex_test_support.h"

namespace datagen {
namespace {

using gpu::Rgba8;

constexpr uint32_t kW = 320;
constexpr uint32_t kH = 160;
constexpr uint32_t kSprite = 10;  // screen-space triangle strip
constexpr uint32_t kLine = 9;     // screen-space line strip
constexpr uint32_t kOpaqueMode = 11;
constexpr uint32_t kAlphaMode = 1;
constexpr uint32_t kKey = (16u << 27) | (100u << 12);

using test::PrimVertex;
using test::primVertex;

// Appends one strip of vertices as a tag of the batch.
void addTag(cPrim& batch, uint32_t kind, uint32_t mode, uint32_t texture,
            const std::vector<PrimVertex>& vertices) {
    const uint32_t bytes = uint32_t(vertices.size() * sizeof(PrimVertex));
    uint8_t* out = batch.getVertexWindow().alloc(bytes);
    ASSERT_NE(out, nullptr);
    std::memcpy(out, vertices.data(), bytes);
    PrimTag tag{};
    tag.header = makePrimHeader(kind, mode, texture);
    tag.sortKey = kKey;
    tag.vertexCount = uint32_t(vertices.size());
    tag.vertices = batch.getVertexRef(out);
    tag.buffer = batch.getNumber() + 1;
    batch.getVertexWindow().commit();
    ASSERT_EQ(batch.appendRenderCommands(&tag, 1), 0);
}

// A rectangle, texels (u0, v0)-(u1, v1) across it.
void addQuad(cPrim& batch, uint32_t mode, uint32_t texture, float x0, float y0, float x1, float y1,
             uint32_t rgba, int16_t u0 = 0, int16_t v0 = 0, int16_t u1 = 0, int16_t v1 = 0) {
    addTag(batch, kSprite, mode, texture,
           {primVertex(x0, y0, rgba, u0, v0), primVertex(x1, y0, rgba, u1, v0),
            primVertex(x0, y1, rgba, u0, v1), primVertex(x1, y1, rgba, u1, v1)});
}

// Text from the 16 x 8 grid of 16-pixel cells of the system font, 12 pixels a character.
void addText(cPrim& batch, uint32_t font, float x, float y, const char* text, uint32_t rgba) {
    for (const char* c = text; *c; ++c, x += 12.0f) {
        const int16_t u = int16_t((*c % 16) * 16), v = int16_t((*c / 16) * 16);
        addQuad(batch, kAlphaMode, font, x, y, x + 16, y + 16, rgba, u, v, int16_t(u + 16),
                int16_t(v + 16));
    }
}

class PrimitiveGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error)) << error;
        ASSERT_TRUE(mEngine.startSystems(kW, kH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mFont = mEngine.loadTexture("system\\texture\\sysfont_AM_NOMIP");
        mRamp = mEngine.loadTexture("system\\texture\\compare_BM_NOMIP");
        ASSERT_NE(mFont, nullptr);
        ASSERT_NE(mRamp, nullptr);
        mPrimitives = &mEngine.startPrimitives();
        mEngine.render().setFramePasses(false);
    }

    // One frame: the back buffer cleared, then `tags` adds primitives to the batch of the
    // main context inside one unit draw pass.
    template <class Tags>
    std::vector<Rgba8> frame(Tags&& tags) {
        // Straight into the back buffer: the frame's own passes are off.
        mEngine.frame([&](cDraw& d) {
            d.setRenderTarget(mEngine.render().getDisplayBackBuffer(0), nullptr, 0);
            d.setViewport(0, 0, int32_t(kW), int32_t(kH));
            d.setScenePassWord(0, 0);
            const float background[4] = {32.0f / 255, 40.0f / 255, 88.0f / 255, 1.0f};
            d.clear(1, background, 1.0f, 0);
            ASSERT_EQ(mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1), 0);
            cPrim* batch = mPrimitives->beginPrim(d, 16, 0);
            ASSERT_NE(batch, nullptr);
            tags(*batch);
            ASSERT_EQ(mPrimitives->finishUnitDraw(&d, nullptr, 0), 0);
        });
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        return pixels;
    }

    static Rgba8 at(const std::vector<Rgba8>& f, uint32_t x, uint32_t y) {
        return f[size_t(y) * kW + x];
    }

    test::DefaultDataEngine mEngine;
    sPrimitive* mPrimitives = nullptr;
    rTexture* mFont = nullptr;
    rTexture* mRamp = nullptr;
};

// Sprite i of the blend row: modes 0-16, 17 pixels apart from x = 8, y 20-52; the upper half
// lies on a light band.
constexpr float spriteX(uint32_t mode) {
    return 8.0f + 18.0f * float(mode);
}

TEST_F(PrimitiveGolden, SpritesLinesAndTextMatchTheGoldenImage) {
    const auto f = frame([&](cPrim& batch) {
        const uint32_t ramp = batch.setTextures(mRamp, nullptr, nullptr, nullptr);
        const uint32_t font = batch.setTextures(mFont, nullptr, nullptr, nullptr);
        // Light band behind the upper half of the blend row.
        addQuad(batch, kOpaqueMode, 0, 0, 18, float(kW), 36, 0xC8C8B4FF);
        // Each blend mode: an orange sprite whose alpha and colour ramp up from left to right.
        for (uint32_t mode = 0; mode < cBlendState::kAlternateOffset; ++mode)
            addQuad(batch, mode, ramp, spriteX(mode), 20, spriteX(mode) + 16, 52, 0xFF9030FF, 0, 0,
                    256, 4);
        // Line strips: a zigzag and a box.
        std::vector<PrimVertex> zigzag;
        for (uint32_t i = 0; i < 12; ++i)
            zigzag.push_back(
                primVertex(10.0f + 25.0f * float(i), i & 1 ? 64.0f : 84.0f, 0x40FF60FF));
        addTag(batch, kLine, kAlphaMode, 0, zigzag);
        const uint32_t box = 0xFF60FFFF;
        addTag(batch, kLine, kAlphaMode, 0,
               {primVertex(6, 92, box), primVertex(314, 92, box), primVertex(314, 152, box),
                primVertex(6, 152, box), primVertex(6, 92, box)});
        addText(batch, font, 12, 98, "Hello, primitives!", 0xFFFF40FF);
        addText(batch, font, 12, 120, "0123456789 +-*/=<>?", 0x80FFFFFF);
    });
    ASSERT_EQ(f.size(), size_t(kW) * kH);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);

    // What the image must show, independent of the golden file.
    const Rgba8 background = at(f, 2, 2);
    EXPECT_EQ(background, (Rgba8{32, 40, 88, 255}));
    // Opaque sprite (mode 11): its right end is the full vertex colour.
    EXPECT_GT(at(f, uint32_t(spriteX(11)) + 15, 44).r, 230);
    // Alpha (1), additive (3) and subtractive (4) sprites differ on the dark half.
    const Rgba8 alpha = at(f, uint32_t(spriteX(1)) + 12, 44),
                add = at(f, uint32_t(spriteX(3)) + 12, 44),
                sub = at(f, uint32_t(spriteX(4)) + 12, 44);
    EXPECT_GT(add.r, alpha.r);
    EXPECT_LT(sub.r, background.r + 1);
    // The box line and a lit font pixel of the first letter.
    EXPECT_GT(at(f, 160, 152).r, 200);
    bool textLit = false;
    for (uint32_t y = 98; y < 114; ++y)
        for (uint32_t x = 12; x < 24; ++x) textLit |= at(f, x, y).g > 200 && at(f, x, y).b < 150;
    EXPECT_TRUE(textLit);

    gpu::test::expectMatchesGolden("primitive_2d_scene.png", f, kW, kH, 2);
}

// Under the default sRGB output the screen's target holds linear colour, which the display pass
// encodes. Primitives drawn there (as the overlay passes draw) decode their colours, so they show
// as drawn straight into the back buffer: untextured greys and a textured ramp, opaque.
TEST_F(PrimitiveGolden, ColoursShowAsAuthoredThroughTheDisplayPass) {
    ASSERT_TRUE(mEngine.render().isSrgbMode());
    mEngine.render().toggleFullScreen(false, JxPoint{int32_t(kW), int32_t(kH)}, true);
    mEngine.render().updateDisplay();
    ASSERT_EQ(mEngine.render().getScreenSize().x, int32_t(kW));
    const uint8_t greys[8] = {0, 32, 64, 96, 128, 160, 192, 255};
    auto draw = [&](cPrim& batch) {
        const uint32_t ramp = batch.setTextures(mRamp, nullptr, nullptr, nullptr);
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t g = greys[i];
            addQuad(batch, kOpaqueMode, 0, 8.0f + 36.0f * float(i), 8, 40.0f + 36.0f * float(i), 40,
                    g << 24 | g << 16 | g << 8 | 0xFF);
        }
        addQuad(batch, kOpaqueMode, ramp, 8, 60, 264, 92, 0xFF9030FF, 0, 0, 256, 4);
    };
    const auto straight = frame(draw);
    mEngine.render().setFramePasses(true);
    mEngine.frame([&](cDraw& d) {
        ASSERT_EQ(mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1), 0);
        cPrim* batch = mPrimitives->beginPrim(d, 16, 0);
        ASSERT_NE(batch, nullptr);
        draw(*batch);
        ASSERT_EQ(mPrimitives->finishUnitDraw(&d, nullptr, 0), 0);
    });
    mEngine.render().setFramePasses(false);
    uint32_t w = 0, h = 0;
    const auto shown = mEngine.frontBuffer(&w, &h);
    ASSERT_EQ(shown.size(), size_t(kW) * kH);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const Rgba8 c = at(shown, 24 + 36 * i, 24);
        EXPECT_NEAR(at(straight, 24 + 36 * i, 24).r, greys[i], 1);
        // The 8-bit linear target loses most in the darkest greys.
        EXPECT_NEAR(c.r, greys[i], 3);
        EXPECT_NEAR(c.g, greys[i], 3);
        EXPECT_NEAR(c.b, greys[i], 3);
    }
    // The ramp, opaque: each channel within 6 screen levels (the product of decoded colours is
    // not quite the product of the sRGB values: up to 4 levels in the dark middle, 66 showing as
    // 61), or, near black where one step of the 8-bit linear target spans up to 13 screen levels,
    // within 1.5 of its steps.
    auto linear = [](int level) {
        const double x = level / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    int far = 0, compared = 0;
    for (uint32_t y = 62; y < 90; y += 3)
        for (uint32_t x = 10; x < 262; x += 3) {
            const Rgba8 a = at(straight, x, y), b = at(shown, x, y);
            for (const auto& [drawn, seen] : {std::pair{a.r, b.r}, {a.g, b.g}, {a.b, b.b}}) {
                ++compared;
                if (std::abs(int(drawn) - int(seen)) > 6 &&
                    255 * std::abs(linear(drawn) - linear(seen)) > 1.5)
                    ++far;
            }
        }
    EXPECT_GT(compared, 2000);
    EXPECT_EQ(far, 0);
}

}  // namespace
}  // namespace datagen
