// The title and the opening drawn by the game screen unit over the generated pictures: the still
// title, the title hold with the region notice, and the first bar's second shot with the game's
// name across grid A's two middle cells, compared with golden images; the title's texts apart
// from each other and from the picture; and no shot of the opening a black screen.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/logic/flow/attract.h"
#include "game/logic/flow/coin_task.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/opening_test_support.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace {

using OpeningScreen = opening_test::OpeningTestOf<runtime_test::ScreenTest>;

TEST_F(OpeningScreen, StillTitle) {
    boot(nullptr);
    frame();
    title_load();
    title_draw(1);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    ASSERT_EQ(io().draw.draw_cmd_count, 1u);
    gpu::test::expectMatchesGolden("title_screen.png", gamePicture(), 384, 224, 2);
}

// The title as its hold shows it: the still picture with the region notice on the bottom rows.
TEST_F(OpeningScreen, TitleHoldWithTheNotice) {
    boot(nullptr);
    frame();
    sys_graphics_load();  // the game reset's: the text glyphs
    title_load();
    gs().D_No[3] = 3;
    gs().title_timer = 100;
    EXPECT_EQ(opening_title_run(), 0);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_GT(io().draw.draw_cmd_count, 1u);  // the picture and the notice's glyphs
    gpu::test::expectMatchesGolden("title_hold_notice.png", gamePicture(), 384, 224, 2);
}

// Bands of rows (first, last) on which a drawing leaves anything but black.
std::vector<std::pair<uint32_t, uint32_t>> drawnBands(const std::vector<gpu::Rgba8>& picture) {
    std::vector<std::pair<uint32_t, uint32_t>> bands;
    bool in_band = false;
    for (uint32_t y = 0; y < 224; ++y) {
        bool drawn = false;
        for (uint32_t x = 0; x < 384 && !drawn; ++x) {
            const gpu::Rgba8& px = picture[y * 384 + x];
            drawn = px.r + px.g + px.b > 24;
        }
        if (drawn && !in_band) bands.push_back({y, y});
        if (drawn) bands.back().second = y;
        in_band = drawn;
    }
    return bands;
}

// The title hold's three kinds of text, each drawn alone on its frame: the picture, the coin
// message on the row the attract gives it on the title, and the notice lines of both regions'
// kinds (two lines and three). Every band of one lies below the one before with clear pixel
// rows between: the coin message off the picture's frame, the notice lines off the coin message
// and off each other.
TEST_F(OpeningScreen, TitleTextsStandApartFromThePictureAndEachOther) {
    boot(nullptr);
    frame();
    sys_graphics_load();
    title_load();
    io().settings = GameSettingsBytes{};
    coin_setup();
    coin_message_switch() = 1;
    gs().G_No[1] = 2;  // the attract's opening step, on the title hold
    gs().D_No[3] = 3;
    auto drawn = [&](const std::function<void()>& draw) {
        frame();
        io().draw.draw_cmd_count = 0;
        draw();
        EXPECT_FALSE(game_stopped()) << game_stop_report();
        return drawnBands(gamePicture());
    };
    const auto picture = drawn([] { title_draw(1); });
    const auto coin = drawn([] {
        gs().coin_attract_row = attract_coin_row();
        attract_coin_message();
    });
    ASSERT_EQ(picture.size(), 1u);
    ASSERT_EQ(coin.size(), 1u);
    EXPECT_GT(coin[0].first, picture[0].second + 1) << "the coin message on the picture";
    for (const uint8_t region : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE("region " + std::to_string(region));
        gs().region_code = region;
        uint32_t count = 0;
        notice_lines(&count);
        const auto notice = drawn([] { notice_lines_draw(); });
        ASSERT_EQ(notice.size(), count) << "each line a band of its own";
        // Two clear pixel rows between lines, so that the window's scaling keeps them apart.
        for (size_t k = 1; k < notice.size(); ++k)
            EXPECT_GE(notice[k].first, notice[k - 1].second + 3) << "line " << k;
        EXPECT_GT(notice[0].first, coin[0].second + 1) << "the notice on the coin message";
        EXPECT_LE(notice.back().second, 223u);
    }
    gs().region_code = 1;
    gs().G_No[1] = 0;
    gs().D_No[3] = 0;
}

// The opening from its first running frame to the flash into the title, looked at every third
// frame: no stretch of it is a black screen longer than a look or two (the first shot's single
// black frame and the cuts between shots), so every shot shows its pictures.
TEST_F(OpeningScreen, NoShotOfTheOpeningIsABlackScreen) {
    start();
    ASSERT_TRUE(runUntil([] { return gs().battle_frame_counter == 2; }, 100)) << game_stop_report();
    uint32_t looks = 0, black_run = 0, longest = 0, longest_shot = 0;
    for (uint32_t i = 0; i < 2200 && !gs().opening_done; ++i) {
        frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        if (i % 3) continue;
        ++looks;
        uint32_t lit = 0;
        for (const gpu::Rgba8& px : gamePicture()) lit += px.r + px.g + px.b > 48;
        black_run = lit < 64 ? black_run + 1 : 0;
        if (black_run > longest) longest = black_run, longest_shot = gs().opening_shot;
    }
    EXPECT_TRUE(gs().opening_done) << "the opening ran to its end";
    EXPECT_GT(looks, 600u);
    EXPECT_LE(longest, 2u) << "black for " << 3 * longest << " frames up to shot " << longest_shot;
}

TEST_F(OpeningScreen, OpeningFirstBar) {
    start();
    ASSERT_TRUE(runUntil([] { return gs().battle_frame_counter == 100; }, 200))
        << game_stop_report();
    EXPECT_EQ(gs().opening_shot, 1);
    EXPECT_GE(io().draw.draw_cmd_count, 2u);
    gpu::test::expectMatchesGolden("opening_first_bar.png", gamePicture(), 384, 224, 2);
}

}  // namespace
