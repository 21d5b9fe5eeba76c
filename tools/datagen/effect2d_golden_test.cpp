// 2D effects of the default data drawn through the primitive system with the generated shader
// data and the numbered sheet, played on the headless device and compared with golden images:
// the spark burst at steps 1, 30 and 60, the ribbon trail, the straight-line chains and the wave
// lines, and the spinning model solids.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/effect/effect2d_builder.h"
#include "engine/effect/effect2d_resource.h"
#include "engine/effect/effect2d_test_support.h"
#include "engine/render/light_global.h"
#include "engine/render/lit_mesh.h"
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

    // The effect wrapping at the frame's size: flags bit 0 horizontally, bit 1 vertically.
    static std::vector<uint8_t> wrapping(Effect2DBuilder b, uint32_t flags) {
        b.header.u16(0x18, uint16_t(kShotW)).u16(0x1a, uint16_t(kShotH));
        b.entries[0].emission.u32(0x38, flags);
        return b.build();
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
    uEffect2D& unit = play(wrapping(sparkBurstBuilder(), 3));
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

TEST_F(Effect2DGolden, RibbonTrail) {
    // The head has gone two thirds round its circle: the trail behind it is a smooth band,
    // wide at the head and narrow at the tail, its colour (on the sheet's frame) turning from
    // white to blue.
    uEffect2D& unit = play(buildRibbonTrail2D());
    const std::vector<Rgba8> pixels = frameAt(unit, 40);
    EXPECT_GT(changedFrom(pixels, pixels[0]), 150u);
    gpu::test::expectMatchesGolden("effect2d_ribbon_trail.png", pixels, kShotW, kShotH, 2);
}

TEST_F(Effect2DGolden, RibbonWrapsAcrossTheEdgeWithoutASeam) {
    // The trail's middle on the frame's left edge, wrapping horizontally: the part of the
    // trail beyond the edge comes in at the right one, and the band runs on unbroken.
    uEffect2D& unit = play(wrapping(ribbonTrailBuilder(), 1));
    unit.mScreenPos[0] = -305.0f;
    const std::vector<Rgba8> pixels = frameAt(unit, 40);
    const Rgba8 background = pixels[kShotW / 2 + kShotH / 2 * kShotW];
    uint32_t left = 0, right = 0;
    for (uint32_t y = 0; y < kShotH; ++y) {
        left += !(pixels[y * kShotW] == background);
        right += !(pixels[y * kShotW + kShotW - 1] == background);
    }
    // The band crosses both edges.
    EXPECT_GT(left, 2u);
    EXPECT_GT(right, 2u);
    gpu::test::expectMatchesGolden("effect2d_ribbon_wrapped.png", pixels, kShotW, kShotH, 2);
}

TEST_F(Effect2DGolden, LineChains) {
    uEffect2D& unit = play(buildLineChains2D());
    const std::vector<Rgba8> pixels = frameAt(unit, 30);
    EXPECT_GT(changedFrom(pixels, pixels[0]), 100u);
    gpu::test::expectMatchesGolden("effect2d_line_chains.png", pixels, kShotW, kShotH, 2);
}

// One chain of two points, (-40, y) and (40, y) from the frame's centre, in polygon mode: a
// plain line (kind 3) or a ribbon (kind 1, with the line strip as its texture).
Effect2DBuilder::Entry straightChain(uint32_t shapeKind, float y) {
    Effect2DBuilder::Entry e;
    e.emissionMode = 0;
    e.emission = Effect2DBuilder::emissionBlock(1);
    e.emission.f32(0x10, 320.0f).f32(0x14, 240.0f);
    e.shapeKind = uint8_t(shapeKind);
    e.kind = Effect2DBuilder::kindBlock(shapeKind, 0x0201, kEffect2DLineAnim, kEffect2DLineTexture);
    const uint32_t points = effect2d_format::chainBlockOffset(shapeKind) + 0x40;
    e.kind.f32(points, -40.0f).f32(points + 4, y).f32(points + 8, 40.0f).f32(points + 12, y);
    return e;
}

TEST_F(Effect2DGolden, PlainLinesBlendByTheirModeAsWorkedByHand) {
    // A line of colour C = (200, 100, 50), fully opaque, at y = 120.25 (inside row 120) over
    // the background B = (16, 18, 30). Render-state value = the blend mode.
    struct Case {
        const char* what;
        uint32_t mode;
        Rgba8 expected;
    };
    const Case cases[] = {
        {"alpha: C", 0, {200, 100, 50, 255}},
        {"colours added: B + C", 2, {216, 118, 80, 255}},
        {"added by alpha: B + C x 1", 3, {216, 118, 80, 255}},
        {"subtracted by alpha: B - C, at least 0", 4, {0, 0, 0, 255}},
        {"multiplied: B x C / 255", 7, {13, 7, 6, 255}},
        {"opaque: C", 11, {200, 100, 50, 255}},
    };
    for (const Case& c : cases) {
        Effect2DBuilder b;
        b.entries = {straightChain(3, 0.25f)};
        b.entries[0].kind.u32(0x04, c.mode).u32(0x20, 0xff3264c8);  // bytes r, g, b, a
        uEffect2D& unit = play(b.build());
        const std::vector<Rgba8> pixels = frameAt(unit, 2);
        const Rgba8 background = pixels[0];
        ASSERT_EQ(background, (Rgba8{16, 18, 30, 255}));
        const Rgba8 got = pixels[120 * kShotW + kShotW / 2];
        EXPECT_NEAR(got.r, c.expected.r, 1) << c.what;
        EXPECT_NEAR(got.g, c.expected.g, 1) << c.what;
        EXPECT_NEAR(got.b, c.expected.b, 1) << c.what;
        // One row only.
        EXPECT_EQ(pixels[119 * kShotW + kShotW / 2], background) << c.what;
        EXPECT_EQ(pixels[121 * kShotW + kShotW / 2], background) << c.what;
        mUnit.reset();
        mResource->release();
        mResource = nullptr;
    }
}

TEST_F(Effect2DGolden, RibbonBandIsItsWidthAcrossTheStrip) {
    // Width 8 across a horizontal strip at y = 120: rows 116-123 (pixel centres within 4 of
    // the strip), from x = 120 to 200.
    Effect2DBuilder b;
    b.entries = {straightChain(1, 0.0f)};
    b.entries[0].kind.range(0x180, 8.0f);
    uEffect2D& unit = play(b.build());
    const std::vector<Rgba8> pixels = frameAt(unit, 2);
    const Rgba8 background = pixels[0];
    for (uint32_t y = 110; y < 130; ++y) {
        const bool inside = y >= 116 && y <= 123;
        EXPECT_EQ(pixels[y * kShotW + 160] != background, inside) << "row " << y;
    }
    for (uint32_t x = 110; x < 210; ++x) {
        const bool inside = x >= 120 && x < 200;
        EXPECT_EQ(pixels[120 * kShotW + x] != background, inside) << "column " << x;
    }
    // Texture coordinates run along the strip: white at its start, orange towards its end.
    const Rgba8 start = pixels[120 * kShotW + 121], end = pixels[120 * kShotW + 198];
    EXPECT_GT(start.b, 200);
    EXPECT_LT(end.b, 120);
}

TEST_F(Effect2DGolden, WaveLines) {
    // The wave fade takes the lines' alpha down and up again: faint at step 40, bright at 55.
    uEffect2D& unit = play(buildWaveLines2D());
    const auto blue = [](const std::vector<Rgba8>& pixels) {
        uint64_t sum = 0;
        for (const Rgba8& p : pixels) sum += p.b;
        return sum;
    };
    const std::vector<Rgba8> faint = frameAt(unit, 40);
    const std::vector<Rgba8> pixels = frameAt(unit, 55);
    EXPECT_GT(changedFrom(pixels, pixels[0]), 100u);
    const uint64_t background = uint64_t(pixels[0].b) * pixels.size();
    EXPECT_GT(blue(pixels) - background, 2 * (blue(faint) - background));
    gpu::test::expectMatchesGolden("effect2d_wave_lines.png", pixels, kShotW, kShotH, 2);
}

TEST_F(Effect2DGolden, ModelSolidsSpinInTheirSquares) {
    // Five solids of the gem model on a ring round the frame's centre, each lit by a sun from
    // the upper left and tinted between warm and cool white, turned by its own angles inside a
    // square of 130 pixels about its particle.
    uEffect2D& unit = play(buildModelSpin2D());
    runTo(unit, 20);
    mEngine.frame([&](cDraw& d) {
        d.setRenderTarget(mEngine.render().getDisplayBackBuffer(0), nullptr, 0);
        d.setScenePassWord(0, 0);
        effect2dtest::setScreenCamera(d, kShotW, kShotH);
        const float background[4] = {16.0f / 255, 18.0f / 255, 30.0f / 255, 1.0f};
        d.clear(1, background, 1.0f, 0);
        lit_mesh::writeAmbientBlock(d, nullptr, JxVector3{0.15f, 0.15f, 0.18f, 0.0f});
        uInfiniteLight sun;
        sun.mDir = {-0.5f, 0.6f, -0.6f, 0.0f};
        sun.mColor = {1.0f, 1.0f, 0.95f, 0.0f};
        sun.move();
        sun.moveLate();
        sun.apply(&d, 0, false);
        ASSERT_EQ(mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1), 0);
        unit.draw(&d);
        ASSERT_EQ(mPrimitives->finishUnitDraw(&d, nullptr, 0), 0);
    });
    uint32_t w = 0, h = 0;
    const std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
    ASSERT_EQ(w, kShotW);
    ASSERT_EQ(h, kShotH);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    // The squares of the particles, where the drawing puts them.
    uEffect2D::Generator* g = unit.getGenerator(0);
    ASSERT_NE(g, nullptr);
    struct Square {
        int32_t left, top;
        uint32_t lit = 0;
    };
    std::vector<Square> squares;
    const float t = unit.mTimeInterpolationRate;
    for (uEffect2D::Particle* p = g->firstLive(); p; p = g->nextOf(p)) {
        const float x =
            p->pos[p->older()][0] + (p->pos[p->newest()][0] - p->pos[p->older()][0]) * t;
        const float y =
            p->pos[p->older()][1] + (p->pos[p->newest()][1] - p->pos[p->older()][1]) * t;
        const int32_t half = int32_t(kEffect2DModelSide / 2);
        squares.push_back({int32_t(x) - half, int32_t(y) - half});
    }
    ASSERT_EQ(squares.size(), kEffect2DModelCount);
    const Rgba8 background = pixels[0];
    uint32_t outside = 0;
    for (uint32_t y = 0; y < kShotH; ++y)
        for (uint32_t x = 0; x < kShotW; ++x) {
            const Rgba8 c = pixels[y * kShotW + x];
            if (c == background) continue;
            bool inside = false;
            for (Square& q : squares)
                if (int32_t(x) >= q.left && int32_t(x) < q.left + int32_t(kEffect2DModelSide) &&
                    int32_t(y) >= q.top && int32_t(y) < q.top + int32_t(kEffect2DModelSide)) {
                    inside = true;
                    // Lit: brighter than the background by a clear margin.
                    if (int(c.r) + c.g + c.b > int(background.r) + background.g + background.b + 60)
                        ++q.lit;
                }
            outside += inside ? 0 : 1;
        }
    // Nothing is drawn outside the squares, and every solid shows lit faces.
    EXPECT_EQ(outside, 0u);
    for (const Square& q : squares) EXPECT_GT(q.lit, 150u) << q.left << "," << q.top;
    gpu::test::expectMatchesGolden("effect2d_model_solids.png", pixels, kShotW, kShotH, 2);
}

}  // namespace
}  // namespace datagen
