// The game screen and the side panels drawn through the engine on the headless device over the
// generated data: the test pattern in the game picture of the 1280 x 768 layout with the common
// pictures beside it, then two chosen characters' pictures; compared with golden images.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/unit_system.h"
#include "engine/render/primitive_system.h"
#include "engine/render/render_system.h"
#include "engine/render/render_target_texture.h"
#include "engine/scene/color_correct_filter.h"
#include "engine/scene/image_plane_filter.h"
#include "game/host/card_overlay_test_support.h"
#include "game/host/card_overlay_unit.h"
#include "game/host/game_screen_unit.h"
#include "game/host/host_draw_backend.h"
#include "game/host/host_filter_pass.h"
#include "game/host/host_play.h"
#include "game/host/side_unit.h"
#include "game/host/test_pattern.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/host_data.h"

namespace {

using gpu::Rgba8;

class ScreenGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error, {&datagen::generateHostData})) << error;
        mList = std::make_unique<DrawCmdList>();
        host_test::fillPattern(*mList);
    }
    // The systems at w x h, and the game screen's units as the game area and the bridge make
    // them.
    void start(uint32_t w, uint32_t h, const char* target) {
        mW = w, mH = h;
        std::string error;
        ASSERT_TRUE(mEngine.startSystems(w, h, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mEngine.render().toggleFullScreen(false, JxPoint{int32_t(w), int32_t(h)}, true);
        mEngine.render().updateDisplay();
        ASSERT_EQ(mEngine.render().getScreenSize().x, int32_t(w));
        mUnits = std::make_unique<sUnit>(64, 32);
        mEngine.startPrimitives();
        cResource* rtt = mEngine.resources().getResource(&rRenderTargetTexture::DTI, target,
                                                         sResource::kLoadNow);
        ASSERT_NE(rtt, nullptr);
        ASSERT_TRUE(rtt->isLoaded());
        mTarget = static_cast<rRenderTargetTexture*>(rtt);
        mScreen = new uQR5;
        mScreen->setGameSource(mList.get(), &mTextures);
        mScreen->setRenderTarget(mTarget);
        auto* plane = new uImagePlaneFilter;
        auto* correction = new uColorCorrectFilter;
        setGameScreenFilterProperties(plane, correction, mTarget);
        mSide = new uSide;
        mSide->setPlayBlock(&mPlay);
        for (cUnit* u : {static_cast<cUnit*>(mScreen), static_cast<cUnit*>(plane),
                         static_cast<cUnit*>(correction), static_cast<cUnit*>(mSide)})
            ASSERT_TRUE(mUnits->addUnit(0, u));
        HostFilterPass::install(&mEngine.render());
    }
    void TearDown() override {
        HostFilterPass::uninstall(mEngine.hasRender() ? &mEngine.render() : nullptr);
        mUnits.reset();
        if (mTarget) mTarget->release();
        mEngine.stop();
    }

    std::vector<Rgba8> frame() {
        mUnits->update();
        mEngine.plainFrame();
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, mW);
        EXPECT_EQ(h, mH);
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        return pixels;
    }
    Rgba8 at(const std::vector<Rgba8>& f, uint32_t x, uint32_t y) const { return f[size_t(y) * mW + x]; }
    // The screen position of game pixel (x, y) in the 1280 x 768 layout.
    Rgba8 game(const std::vector<Rgba8>& f, float x, float y) const {
        return at(f, uint32_t(160 + x * 2.5f), uint32_t(48 + y * 3));
    }

    datagen::test::DefaultDataEngine mEngine;
    HostDrawBackendScope mBackend;
    std::unique_ptr<sUnit> mUnits;
    rRenderTargetTexture* mTarget = nullptr;
    std::unique_ptr<DrawCmdList> mList;
    host_test::PatternTextures mTextures;
    HostPlayBlock mPlay;
    uQR5* mScreen = nullptr;
    uSide* mSide = nullptr;
    uint32_t mW = 0, mH = 0;
};

bool near(Rgba8 c, int r, int g, int b, int tolerance = 24) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance &&
           std::abs(c.b - b) <= tolerance;
}

TEST_F(ScreenGolden, PatternAndPanelsInThe1280x768Layout) {
    start(1280, 768, "Keldar\\rtt_hd");
    const auto f = frame();
    ASSERT_EQ(f.size(), size_t(1280) * 768);
    // Black bands above and below the 672 game lines, the panels beside the 960-pixel band.
    EXPECT_TRUE(near(at(f, 640, 20), 0, 0, 0, 2));
    EXPECT_TRUE(near(at(f, 640, 750), 0, 0, 0, 2));
    EXPECT_TRUE(near(game(f, 2, 2), 0x18, 0x20, 0x40)) << "background";
    // Quadrants of the 16-bit texture, the flipped copy's first quadrant the green one.
    EXPECT_TRUE(near(game(f, 20, 20), 230, 60, 50));
    EXPECT_TRUE(near(game(f, 100, 20), 60, 200, 80));
    EXPECT_TRUE(near(game(f, 100, 170), 240, 210, 40));
    // Depth order: the red square (z 10) covers the green one (z 20) where they overlap.
    EXPECT_TRUE(near(game(f, 340, 120), 0xE0, 0x30, 0x30));
    EXPECT_TRUE(near(game(f, 370, 165), 0x30, 0xC0, 0x40));
    // The grey bars of flat quads rise left to right; the kind-7 command is not drawn.
    EXPECT_LT(game(f, 20, 208).r + 40, game(f, 360, 208).r);
    // Panels: the common pictures' frame and colour.
    EXPECT_TRUE(near(at(f, 152, 300), 0xE8, 0xE8, 0xE8, 4));
    EXPECT_TRUE(near(at(f, 1125, 300), 0xE8, 0xE8, 0xE8, 4));
    EXPECT_GT(at(f, 20, 700).b, at(f, 20, 700).r + 20);
    gpu::test::expectMatchesGolden("host_screen_1280x768.png", f, 1280, 768, 2);

    // Characters chosen: character 3 (DUSK, purple) on the left; 25 on the right counts as 20
    // (TIDE, blue) and is written back.
    side_char_chosen(mPlay, 0, 3);
    mPlay.side[1].chosen = 25;
    const auto chosen = frame();
    EXPECT_EQ(mPlay.side[1].chosen, 20);
    const Rgba8 dusk = at(chosen, 40, 700), tide = at(chosen, 1240, 700);
    EXPECT_GT(dusk.b, dusk.g + 20);
    EXPECT_GT(dusk.r, dusk.g);
    EXPECT_GT(tide.b, tide.r + 40);
    gpu::test::expectMatchesGolden("host_screen_chosen.png", chosen, 1280, 768, 2);
}

// Each panel pixel shows its own texel of the picture: the frame's edges stay sharp (the left
// picture's 10-column frame meets the game picture, its 6-row bands run along the top and bottom;
// the right picture's frame is on its left).
TEST_F(ScreenGolden, PanelsShowEachTexelOnItsOwnPixel) {
    start(1280, 768, "Keldar\\rtt_hd");
    const auto f = frame();
    ASSERT_EQ(f.size(), size_t(1280) * 768);
    const Rgba8 frameColour = at(f, 155, 300);
    EXPECT_TRUE(near(frameColour, 0xE8, 0xE8, 0xE8, 4));
    // The columns of each side's frame, then the background next to it, which changes only
    // from row to row.
    for (uint32_t x : {150u, 159u, 1120u, 1129u}) EXPECT_EQ(at(f, x, 300), frameColour) << x;
    EXPECT_EQ(at(f, 149, 300), at(f, 140, 300));
    EXPECT_EQ(at(f, 1130, 300), at(f, 1139, 300));
    EXPECT_NE(at(f, 149, 300), frameColour);
    // The top and bottom bands: rows 24-29 and 738-743 of the screen, the rows beside them not.
    for (uint32_t y : {24u, 29u, 738u, 743u}) EXPECT_EQ(at(f, 100, y), frameColour) << y;
    for (uint32_t y : {30u, 737u}) EXPECT_NE(at(f, 100, y), frameColour) << y;
    EXPECT_EQ(at(f, 100, 31), at(f, 101, 31));
}

// The card overlay over the 1280 x 768 layout: the status icon, a network line, side 0 asking
// to use a card with its holder's Japanese name, record and points, side 1's holder line.
TEST_F(ScreenGolden, CardOverlayWithJapaneseNames) {
    start(1280, 768, "Keldar\\rtt_hd");
    overlay_test::FakeSource source;
    CardOverlayInfo& info = source.info;
    info.mClientStatus = 1;
    info.mConstInformation = 13;
    info.mConstInformationOption = 5;
    info.side[0] = {0, 33, 0, 25, 3, 1, 120, 0, overlay_test::kJapaneseName};
    // "山田花子" in Shift-JIS.
    info.side[1] = {62, 0, 0, -1, 0, 0, 4321, 0, "\x8e\x52\x93\x63\x89\xd4\x8e\x71"};
    auto* overlay = new uKeldar;
    overlay->setSource(&source);
    ASSERT_TRUE(mUnits->addUnit(0, overlay));
    frame();  // the unit system starts the overlay
    const auto f = frame();
    if (!overlay->hasFont()) GTEST_SKIP() << "no font file for the names";
    EXPECT_GT(overlay->getNameWidth(0), 60);
    EXPECT_GT(overlay->getNameWidth(1), 60);
    // The dark panel box of side 0 darkens the game picture behind it (probed inside a grid
    // cell, clear of the cell's white lines).
    const Rgba8 inPanel = at(f, 210, 400), outside = game(f, 2, 2);
    EXPECT_LT(inPanel.b + 10, outside.b + 42);
    // The name's white pixels left of the panel's centre (it starts at 400 - 160).
    int white = 0;
    for (uint32_t y = 310; y < 350; ++y)
        for (uint32_t x = 240; x < 340; ++x) white += at(f, x, y).r > 200 && at(f, x, y).b > 200;
    EXPECT_GT(white, 40);
    gpu::test::expectMatchesGolden("host_card_overlay_1280x768.png", f, 1280, 768, 2);
}

// The card overlay's network error: its translucent box darkens the whole game picture, the
// message and its code on top.
TEST_F(ScreenGolden, CardOverlayNetworkError) {
    start(1280, 768, "Keldar\\rtt_hd");
    overlay_test::FakeSource source;
    auto* overlay = new uKeldar;
    overlay->setSource(&source);
    ASSERT_TRUE(mUnits->addUnit(0, overlay));
    const auto clear = frame();
    source.info.mCenterInformation = 5;
    source.info.mCenterInformationOption = 0x20000002;
    const auto f = frame();
    const Rgba8 before = game(clear, 20, 20), darkened = game(f, 20, 20);
    EXPECT_LT(darkened.r + darkened.g + darkened.b + 60, before.r + before.g + before.b);
    gpu::test::expectMatchesGolden("host_card_overlay_network_error.png", f, 1280, 768, 2);
}

// Without its system picture the overlay shows the platform's countdown and nothing else: no
// network-error box darkens the game picture and no side panel box or name is drawn.
TEST_F(ScreenGolden, CardOverlayWithoutItsSystemPictureShowsOnlyTheCountdown) {
    uint32_t removed = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(mEngine.dir().path()))
        if (e.is_regular_file() &&
            e.path().filename().string().find("Keldar_system_BM_HQ_NOMIP") == 0)
            removed += std::filesystem::remove(e.path()) ? 1u : 0u;
    ASSERT_EQ(removed, 1u);
    start(1280, 768, "Keldar\\rtt_hd");
    overlay_test::FakeSource source;
    auto* overlay = new uKeldar;
    overlay->setSource(&source);
    ASSERT_TRUE(mUnits->addUnit(0, overlay));
    const auto clear = frame();
    source.info.mCenterInformation = 5;
    source.info.mCenterInformationOption = 0x20000002;
    source.info.side[0] = {0, 33, 0, 25, 3, 1, 120, 0, overlay_test::kJapaneseName};
    const auto f = frame();
    // Every pixel of the picture is as it was without the overlay's information.
    uint32_t changed = 0;
    for (size_t i = 0; i < f.size(); ++i)
        changed += f[i].r != clear[i].r || f[i].g != clear[i].g || f[i].b != clear[i].b;
    EXPECT_EQ(changed, 0u);
    // The countdown still shows: 5 s puts the units digit at x 339-423, y 303-411.
    source.info.platformActivity = 5000;
    const auto counting = frame();
    uint32_t digit = 0;
    for (uint32_t y = 303; y < 411; ++y)
        for (uint32_t x = 339; x < 423; ++x) {
            const Rgba8 a = at(counting, x, y), b = at(clear, x, y);
            digit += a.r != b.r || a.g != b.g || a.b != b.b;
        }
    EXPECT_GT(digit, 100u);
}

// A translucent flat quad blends its colour by its alpha once: src x a + dst x (1 - a). Each
// blend is compared with an opaque patch of the expected colour beside it, which the screen's
// filters treat alike.
TEST_F(ScreenGolden, TranslucentFlatQuadsBlendByTheirAlpha) {
    start(1280, 768, "Keldar\\rtt_hd");
    DrawCmdList& list = *mList;
    list.draw_cmd_count = 0;
    auto flat = [&](float x0, float y0, float x1, float y1, float z, uint32_t colour) {
        const float c[12] = {x0, y0, z, x0, y1, z, x1, y0, z, x1, y1, z};
        draw_cmd_add_quad(list, c, colour);
    };
    const int dst[3] = {107, 230, 148};
    flat(0, 0, 384, 224, 100, 0xFF6BE694);
    struct Case {
        uint32_t colour;
        float x0;
    };
    const Case cases[] = {{0x90000000, 20}, {0x40000000, 100}, {0x80FFFFFF, 180}, {0xC0FF0000, 260}};
    for (const Case& c : cases) {
        const double a = double(c.colour >> 24) / 255.0;
        uint32_t want = 0xFF000000;
        for (int k = 0; k < 3; ++k) {
            const double src = double(c.colour >> (16 - 8 * k) & 255);
            want |= uint32_t(src * a + dst[k] * (1 - a) + 0.5) << (16 - 8 * k);
        }
        flat(c.x0, 40, c.x0 + 60, 140, 50, c.colour);
        flat(c.x0, 150, c.x0 + 60, 200, 50, want);
    }
    const auto f = frame();
    for (const Case& c : cases) {
        const Rgba8 got = game(f, c.x0 + 30, 90), want = game(f, c.x0 + 30, 175);
        EXPECT_TRUE(near(got, want.r, want.g, want.b, 3))
            << std::hex << c.colour << std::dec << ": " << int(got.r) << "," << int(got.g) << ","
            << int(got.b) << " want " << int(want.r) << "," << int(want.g) << "," << int(want.b);
    }
}

// A frame without draw commands clears the render target and draws no game lines.
TEST_F(ScreenGolden, EmptyFrameShowsABlackScreenBetweenThePanels) {
    start(1280, 768, "Keldar\\rtt_hd");
    mList->draw_cmd_count = 0;
    const auto f = frame();
    for (uint32_t y : {50u, 384u, 700u})
        for (uint32_t x : {200u, 640u, 1100u}) EXPECT_TRUE(near(at(f, x, y), 0, 0, 0, 2)) << x << "," << y;
}

// At 640 x 480 the game rows fill 448 full-width lines from y 16; the panels are not drawn.
TEST_F(ScreenGolden, LowResolutionLayoutHasNoPanels) {
    start(640, 480, "Keldar\\rtt_sd");
    const auto f = frame();
    EXPECT_FALSE(mSide->getDrawFlag());
    EXPECT_TRUE(near(at(f, 320, 8), 0, 0, 0, 2));
    EXPECT_TRUE(near(at(f, 320, 470), 0, 0, 0, 2));
    EXPECT_TRUE(near(at(f, uint32_t(20 * 640 / 384), 16 + 20 * 2), 230, 60, 50));
    // The left edge's first pixels blend into the black around the game picture.
    EXPECT_TRUE(near(at(f, 4, 20), 0x18, 0x20, 0x40));
}

// A frame kept in flight (its present gave up while the rendering thread still played the frame
// before) is recorded again into the same command-memory half: the game screen refills the bank
// of the recording it replaces and leaves the other, which the thread may be playing, alone.
TEST_F(ScreenGolden, AFrameRecordedAgainRefillsTheBankOfItsHalf) {
    start(1280, 768, "Keldar\\rtt_hd");
    sRender& render = mEngine.render();
    std::vector<uint32_t> banks, halves;
    auto record = [&] {
        if (sPrimitive* primitives = sPrimitive::getInstance()) primitives->beginFrameFor(1);
        mUnits->update();
        banks.push_back(mScreen->getPacker().getCurrentBank());
        halves.push_back(render.getCurrentHalf());
        render.recordFrame();
    };
    render.beginFrame();
    record();
    render.present();
    render.beginFrame();
    record();
    render.beginFrame();  // the frame is still in flight: the same half again
    record();
    render.present();
    render.beginFrame();
    record();
    render.present();
    ASSERT_EQ(halves.size(), 4u);
    EXPECT_EQ(halves[1], halves[2]);
    EXPECT_NE(halves[0], halves[1]);
    EXPECT_EQ(banks, halves);
}

}  // namespace
