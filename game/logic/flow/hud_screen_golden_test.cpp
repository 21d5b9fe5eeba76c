// The battle HUD drawn by the game screen unit during a round from a set-up state: both vitality
// gauges (side 1 after a hit, its trailing bar still falling), the stun gauges, name plates,
// portraits, the scores and both super-art gauges (side 0 with a stock and a part filled, side 1
// full with its label); the game picture compared with a golden image.
#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/flow/bonus_score.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/hud_gauges.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/flow/sa_gauge_disp.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

using HudScreenGolden = runtime_test::ScreenTest;

void hudStageBackdrop() {
    // A plain sky and floor behind the HUD, far back.
    for (int32_t band = 0; band < 8; ++band)
        print_flat_rect(
            0, float(band * 22), 384, float(band * 22 + 22),
            0xFF000000u | uint32_t(0x20 + band * 8) << 16 | uint32_t(0x30 + band * 10) << 8 | 0x70u,
            100);
    print_flat_rect(0, 176, 384, 224, 0xFF4A3A2Au, 100);
}

TEST_F(HudScreenGolden, BattleHudDuringARound) {
    sys_graphics_load();
    frame();
    for (PlayerWork& p : gs().player_work) p = PlayerWork{};
    gs().player_work[1].number = 1;
    gs().player_work[0].char_id = 3;
    gs().player_work[1].char_id = 11;
    gs().side_char[0] = 3;
    gs().side_char[1] = 11;
    gs().side_art[0] = 0;
    gs().side_art[1] = 2;
    for (uint32_t s = 0; s < 2; ++s) {
        gs().player_work[s].vitality = kVitalFull;
        gs().player_work[s].rules_a = 0x08000000;
        gs().stun_work[s] = StunWork{};
        gs().stun_work[s].limit = s ? 72 : 64;
        gs().rule_life_display[s] = gs().rule_stun_display[s] = gs().rule_sa_display[s] = 1;
        SaGauge& g = gs().sa_gauge_work[s];
        g = SaGauge{};
        g.length = s ? 96 : 112;
        g.stock_max = s ? 3 : 2;
    }
    gs().rule_text_display = 1;
    // The shared bytes other screens leave behind.
    gs().demo_flag = gs().versus_flag = 0;
    gs().ko_slow_skip = 0;
    gs().wipe_started = gs().wipe_active = 0;
    gs().round_over = 0;
    gs().disp_off = gs().hud_quad_hide = 0;
    gs().screen_dim = 0;
    gs().region_code = 1;
    for (uint32_t s = 0; s < 2; ++s) {
        gs().continue_used[s] = 0;
        gs().side_partial_level[s] = 0;
    }
    vital_disp_reset();
    stun_disp_reset();
    sa_gauge_disp_setup();
    // Side 0 gains a stock and fills on; side 1 takes a hit and some stun, then fills its gauge.
    gs().sa_gauge_work[0].stock = 1;
    gs().sa_gauge_work[0].fill = 70 << 16;
    gs().sa_event[0] = 1;
    gs().player_work[1].vitality = 96;
    gs().stun_work[1].value = 30 << 16;
    gs().stun_work[0].value = 12 << 16;
    gs().sa_gauge_work[1].stock = 3;
    gs().sa_event[1] = 1;
    for (int i = 0; i < 40; ++i) {
        quad_list_reset();
        vital_disp_frame();
        stun_disp_frame();
        sa_gauge_disp_frame();
    }
    io().draw.draw_cmd_count = 0;
    quad_list_reset();
    hudStageBackdrop();
    vital_disp_frame();
    stun_disp_frame();
    hud_name_plates();
    hud_side_portraits();
    sa_gauge_disp_frame();
    scrn_draw();
    gs().score_work[0][0] = 12300;
    gs().score_work[1][0] = 4500;
    gs().player_work[0].human = gs().player_work[1].human = 1;
    score_display();
    quad_list_flush();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<gpu::Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    // Side 0's super-art gauge (112 pixels: 14 cells from column 6): the bar on text row 26 runs
    // between two unbroken rails, its rim on the bar's top row (y 208) and the frame's rail on
    // row 27 (y 216), which continues left through the box's joint (column 5); under the
    // frame's shadow the floor shows again.
    auto px = [&](int32_t x, int32_t y) { return picture[size_t(y) * 384 + size_t(x)]; };
    const int32_t barLeft = 6 * 8, barRight = barLeft + 14 * 8;
    const gpu::Rgba8 rim = px(barLeft, 208), rail = px(barLeft, 216), floor = px(200, 190);
    for (int32_t x = barLeft; x < barRight; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(px(x, 208), rim);
        EXPECT_EQ(px(x, 218), floor);
    }
    for (int32_t x = 5 * 8; x < barRight; ++x) EXPECT_EQ(px(x, 216), rail) << x;
    EXPECT_NE(rail, floor);
    EXPECT_NE(rim, px(barLeft + 4, 212)) << "the rim stands out from the bar";
    gs().rule_text_display = 0;
    for (uint32_t s = 0; s < 2; ++s)
        gs().rule_life_display[s] = gs().rule_stun_display[s] = gs().rule_sa_display[s] = 0;
    gpu::test::expectMatchesGolden("hud_battle_round.png", picture, 384, 224, 2);
}

// The bonus stage's timer: two digits of three cell rows from glyph row 6 and the frame's two
// edge pieces. Equal digits draw alike, different digits differently, every digit 0-9 its own
// glyph on a clear ground.
TEST_F(HudScreenGolden, BonusTimerDrawsItsDigits) {
    sys_graphics_load();
    frame();
    gs().disp_off = gs().hud_quad_hide = gs().screen_dim = 0;
    // The digits' block (cells 22-25 of rows 2-4) after the timer shows `value`.
    auto digits = [&](int16_t value) {
        gs().bonus_timer = int16_t(value + 1);
        bonus_timer_take(0);
        io().draw.draw_cmd_count = 0;
        quad_list_reset();
        hudStageBackdrop();
        bonus_timer_draw();
        quad_list_flush();
        return gamePicture();
    };
    auto cell = [](const std::vector<gpu::Rgba8>& picture, int32_t column) {
        std::vector<gpu::Rgba8> out;
        for (int32_t y = 16; y < 40; ++y)
            for (int32_t x = column * 8; x < column * 8 + 16; ++x) out.push_back(picture[size_t(y) * 384 + size_t(x)]);
        return out;
    };
    io().draw.draw_cmd_count = 0;
    quad_list_reset();
    hudStageBackdrop();
    quad_list_flush();
    const std::vector<gpu::Rgba8> backdrop = cell(gamePicture(), 22);
    std::vector<std::vector<gpu::Rgba8>> shown;
    for (int16_t d = 0; d < 10; ++d) {
        const std::vector<gpu::Rgba8> picture = digits(int16_t(11 * d));
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        EXPECT_EQ(cell(picture, 22), cell(picture, 24)) << "digit " << d;
        // A glyph on a clear ground: the backdrop shows around its strokes.
        size_t clear = 0;
        for (size_t k = 0; k < backdrop.size(); ++k) clear += cell(picture, 22)[k] == backdrop[k];
        EXPECT_GT(clear, backdrop.size() / 2) << "digit " << d;
        EXPECT_LT(clear, backdrop.size()) << "digit " << d;
        for (size_t k = 0; k < shown.size(); ++k) EXPECT_NE(cell(picture, 22), shown[k]) << d << " and " << k;
        shown.push_back(cell(picture, 22));
    }
    const std::vector<gpu::Rgba8> picture = digits(68);
    ASSERT_EQ(picture.size(), 384u * 224u);
    EXPECT_EQ(cell(picture, 22), shown[6]);
    EXPECT_EQ(cell(picture, 24), shown[8]);
    gpu::test::expectMatchesGolden("hud_bonus_timer.png", picture, 384, 224, 2);
}

// The round lamps on text row 4: a won round's lamp lit with its mark once the mark has arrived
// (its shown byte), an open round's lamp unlit, no lamp past the rounds the match has, nothing
// for a mark still on its way. A lit lamp blinks: 111 frames in its first colour, 3 in the other;
// an unlit one keeps its colour.
TEST_F(HudScreenGolden, RoundLampsShowTheArrivedMarksAndBlink) {
    sys_graphics_load();
    frame();
    gs().disp_off = gs().hud_quad_hide = gs().screen_dim = gs().demo_flag = 0;
    gs().hud_on = 1;
    gs().lamp_blink_on = 0;
    uint8_t& rounds = gs().settings_block[gs().settings_set % kSettingsBlocks]
                                         [settings_off::kRounds + (gs().versus_flag ? 1 : 0)];
    const uint8_t rounds_was = rounds;
    rounds = 1;  // two lamps a side
    std::memset(gs().win_mark_kind, 0, sizeof gs().win_mark_kind);
    std::memset(gs().win_mark_shown, 0, sizeof gs().win_mark_shown);
    gs().win_mark_kind[0][0] = gs().win_mark_shown[0][0] = 1;  // side 0's first round, arrived
    gs().win_mark_kind[0][2] = gs().win_mark_shown[0][2] = 1;  // past the match's rounds
    gs().win_mark_kind[1][0] = 3;                              // side 1's perfect, on its way
    auto drawn = [&] {
        io().draw.draw_cmd_count = 0;
        quad_list_reset();
        hudStageBackdrop();
        round_lamps_draw();
        quad_list_flush();
        return gamePicture();
    };
    auto lamp = [](const std::vector<gpu::Rgba8>& picture, int32_t column) {
        std::vector<gpu::Rgba8> out;
        for (int32_t y = 32; y < 40; ++y)
            for (int32_t x = column * 8; x < column * 8 + 16; ++x) out.push_back(picture[size_t(y) * 384 + size_t(x)]);
        return out;
    };
    gs().hud_on = 0;
    const std::vector<gpu::Rgba8> backdrop = drawn();
    gs().hud_on = 1;
    const std::vector<gpu::Rgba8> first = drawn();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    // Side 0's lamps stand at columns 19, 17, 15 and 13; side 1's at 27, 29, 31 and 33.
    EXPECT_NE(lamp(first, 19), lamp(backdrop, 19)) << "the won round's lamp";
    EXPECT_NE(lamp(first, 17), lamp(backdrop, 17)) << "the open round's unlit lamp";
    EXPECT_NE(lamp(first, 19), lamp(first, 17));
    EXPECT_EQ(lamp(first, 15), lamp(backdrop, 15)) << "no third lamp in a two-round match";
    EXPECT_EQ(lamp(first, 27), lamp(backdrop, 27)) << "a mark on its way draws nothing";
    EXPECT_EQ(lamp(first, 29), lamp(first, 17)) << "side 1's open round";
    // The blink, frame by frame from the first.
    std::vector<int> other, unlitChanged;
    for (int n = 2; n <= 120; ++n) {
        const std::vector<gpu::Rgba8> picture = drawn();
        if (lamp(picture, 19) != lamp(first, 19)) other.push_back(n);
        if (lamp(picture, 17) != lamp(first, 17)) unlitChanged.push_back(n);
    }
    EXPECT_EQ(other, (std::vector<int>{112, 113, 114}));
    EXPECT_TRUE(unlitChanged.empty());
    rounds = rounds_was;
    std::memset(gs().win_mark_kind, 0, sizeof gs().win_mark_kind);
    std::memset(gs().win_mark_shown, 0, sizeof gs().win_mark_shown);
    gs().hud_on = 0;
}

}  // namespace
