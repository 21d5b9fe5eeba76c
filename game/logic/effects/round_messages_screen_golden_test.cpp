// The round message and the continue banner drawn by the game screen unit: the knock-out message
// served by the round-message effect with win marks shown beside it, and the continue banner
// opened to its full length; the game pictures compared with golden images.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/round_messages.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/system_textures.h"

namespace {

using gpu::Rgba8;
using RoundMessageScreen = runtime_test::ScreenTest;

// Loads the system graphics once, then runs effect layer 4 every frame.
void layer4Task(TaskSlot* task) {
    if (task->step == 0) {
        sys_graphics_load();
        effect_pool_init();
        screen_bytes_reset();
        task->step = 1;
    }
    gfx_groups_rebuild_lists();
    render_items_reset();
    effect_layer_run(4);
    render_items_flush();
    gfx_groups_age();
    file_queue_step();
}

// The stage colour under the messages of the contrast test (0: none); a test's own.
uint32_t sBackdrop = 0;

// layer4Task over a full-screen backdrop of sBackdrop, far behind the messages.
void backdropTask(TaskSlot* task) {
    if (task->step == 1 && sBackdrop) scrn_fill_color(sBackdrop, 60);
    layer4Task(task);
}

// Relative luminance of an sRGB colour, and the contrast ratio of two luminances.
double luminance(uint32_t r, uint32_t g, uint32_t b) {
    auto lin = [](uint32_t c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
double contrast(double a, double b) {
    return a > b ? (a + 0.05) / (b + 0.05) : (b + 0.05) / (a + 0.05);
}

class RoundMessageGolden : public RoundMessageScreen {
protected:
    void start() {
        boot(layer4Task);
        for (uint32_t i = 0; i < 10 && gs().task_slot[0].step < 1; ++i) frame();
        ASSERT_EQ(gs().task_slot[0].step, 1);
    }
    void TearDown() override {
        screen_bytes_reset();
        gs().play_stop = 0;
        RoundMessageScreen::TearDown();
    }
};

TEST_F(RoundMessageGolden, KnockOutMessageWithWinMarks) {
    start();
    ASSERT_EQ(effect_54_spawn(), 0);
    gs().win_mark_kind[0][0] = 1;
    gs().win_mark_kind[1][0] = 2;
    gs().win_mark_kind[1][1] = 3;
    ASSERT_EQ(effect_5c_spawn(0, 0), 0);
    ASSERT_EQ(effect_5c_spawn(1, 0), 0);
    ASSERT_EQ(effect_5c_spawn(1, 1), 0);
    round_message_request(0);
    // The message on its brightness script, the marks on a shown frame of their blink.
    for (uint32_t i = 0; i < 21; ++i) frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_EQ(gs().play_stop, 1);
    EXPECT_GT(io().draw.draw_cmd_count, 4u);
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("round_message_ko.png", picture, 384, 224, 2);
}

// The knock-out and the one-player result messages over stages of every lightness and of the
// messages' own colours: the pixels that stand out from the stage by a contrast ratio of 3 or
// more (light ink on dark stages, the dark outline on light ones) cover at least three quarters
// of what the letters' strokes would, drawn solid at the message's size.
struct ContrastCase {
    const char* name;
    uint32_t stage;  // 0xAARRGGBB
    bool knock_out;  // else the one-player match's result for a computer winner
};
const ContrastCase kContrastCases[] = {
    {"KnockOutOverBlack", 0xFF000000, true},       {"KnockOutOverWhite", 0xFFFFFFFF, true},
    {"KnockOutOverGrey", 0xFF808080, true},        {"KnockOutOverDarkBlue", 0xFF203070, true},
    {"KnockOutOverBlue", 0xFF4050F0, true},        {"KnockOutOverLightGreen", 0xFF75E295, true},
    {"KnockOutOverGold", 0xFFFFC830, true},        {"KnockOutOverPaleGold", 0xFFFFF4C0, true},
    {"ResultOverBlack", 0xFF000000, false},        {"ResultOverWhite", 0xFFFFFFFF, false},
    {"ResultOverBlue", 0xFF4050F0, false},         {"ResultOverLightGreen", 0xFF75E295, false},
    {"ResultOverGold", 0xFFFFC830, false}};

class MessageContrast : public RoundMessageGolden,
                        public ::testing::WithParamInterface<ContrastCase> {};

// The pixels the font's strokes of `text` cover at `scale` game pixels a texel.
uint32_t strokePixels(const char* text, uint32_t scale) {
    uint32_t texels = 0;
    for (const char* p = text; *p; ++p)
        if (const uint8_t* rows = datagen::fontGlyph(*p))
            for (uint32_t y = 0; y < 7; ++y) texels += uint32_t(std::popcount(rows[y]));
    return texels * scale * scale;
}

TEST_P(MessageContrast, MessageStandsOutFromTheStage) {
    const ContrastCase& c = GetParam();
    sBackdrop = c.stage;
    boot(backdropTask);
    for (uint32_t i = 0; i < 10 && gs().task_slot[0].step < 1; ++i) frame();
    ASSERT_EQ(gs().task_slot[0].step, 1);
    ASSERT_EQ(effect_54_spawn(), 0);
    if (c.knock_out) round_message_request(0);
    else ASSERT_EQ(effect_38_spawn(6, 1), 0);
    const int16_t message = c.knock_out ? 0 : 6;
    for (uint32_t i = 0; i < 21; ++i) frame();
    sBackdrop = 0;
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    const Rgba8 under = picture[0];
    const double stage = luminance(under.r, under.g, under.b);
    uint32_t standing_out = 0;
    for (const Rgba8& px : picture)
        if (contrast(luminance(px.r, px.g, px.b), stage) >= 3.0) ++standing_out;
    const uint32_t strokes = strokePixels(message_text(message), c.knock_out ? 3 : 2);
    // The filtering of the scaled glyphs takes a little off the strokes' edges.
    EXPECT_GE(standing_out * 4, strokes * 3) << message_text(message);
}

INSTANTIATE_TEST_SUITE_P(Stages, MessageContrast, ::testing::ValuesIn(kContrastCases),
                         [](const ::testing::TestParamInfo<ContrastCase>& info) {
                             return std::string(info.param.name);
                         });

// A perfect round that ends the match: the perfect on the messages' row and the match's result,
// the winner's caption, above it, both up at once, each in a band of rows of its own.
TEST_F(RoundMessageGolden, PerfectAndTheMatchResultDoNotOverlap) {
    sBackdrop = 0xFF000000;
    boot(backdropTask);
    for (uint32_t i = 0; i < 10 && gs().task_slot[0].step < 1; ++i) frame();
    ASSERT_EQ(gs().task_slot[0].step, 1);
    ASSERT_EQ(effect_38_spawn(4, 2), 0);
    ASSERT_EQ(effect_38_spawn(6, 1), 0);
    for (uint32_t i = 0; i < 21; ++i) frame();
    sBackdrop = 0;
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    // Bands of rows with anything drawn on them.
    std::vector<std::pair<uint32_t, uint32_t>> bands;
    bool in_band = false;
    for (uint32_t y = 0; y < 224; ++y) {
        bool drawn = false;
        for (uint32_t x = 0; x < 384 && !drawn; ++x) {
            const Rgba8& px = picture[y * 384 + x];
            drawn = px.r + px.g + px.b > 24;
        }
        if (drawn && !in_band) bands.push_back({y, y});
        if (drawn) bands.back().second = y;
        in_band = drawn;
    }
    ASSERT_EQ(bands.size(), 2u) << "two messages, apart";
    // The caption is the upper one, the eight letters of "YOU LOSE" 16 pixels high; the perfect
    // 24 pixels high below it.
    EXPECT_LT(bands[0].second - bands[0].first, 20u);
    EXPECT_GT(bands[1].second - bands[1].first, 20u);
}

TEST_F(RoundMessageGolden, ContinueBannerFullyOpen) {
    start();
    ASSERT_EQ(effect_66_spawn(), 0);
    for (uint32_t i = 0; i < 40; ++i) frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("continue_banner.png", picture, 384, 224, 2);
}

}  // namespace
