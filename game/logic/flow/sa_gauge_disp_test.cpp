// Super-art gauge display in the HUD cell map: the set-ups' layout (label widths, box, digits,
// end piece), the bar following the gauge's fill frame by frame, the stock step after a gained
// stock (sound, blinking box, digits brought up to date), events waiting while another is shown,
// the full-gauge flash, the colour cycle (not in the demo, side 1's label unmirrored), frozen
// sides, and values outside the tables held to them.
#include "game/logic/flow/sa_gauge_disp.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/flow/bonus_score.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/hud_gauges.h"
#include "game/logic/flow/rule_flags.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/runtime/sound_req.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace {

const ScrnCell& cell(int32_t col, int32_t row) {
    return gs().scrn_cells[row - kScrnFirstRow][col];
}

class SaGaugeDispTest : public runtime_test::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        for (PlayerWork& p : gs().player_work) p = PlayerWork{};
        gs().player_work[1].number = 1;
        for (uint32_t s = 0; s < 2; ++s) {
            gauge(s, 64, 3);
            // The rule bytes of the end piece, not the narrow one.
            gs().rule_bit27_clear[s] = gs().rule_top_bits[s] = 0;
            gs().side_char[s] = 2;
            gs().side_art[s] = 1;
            gs().side_partial_level[s] = 0;
            gs().gauge_freeze[s] = 0;
        }
        gs().demo_flag = 0;
        gs().ko_slow_skip = 0;
        gs().wipe_started = 0;
        gs().round_over = 0;
        sa_gauge_disp_setup();
        drainSounds();
    }
    void TearDown() override {
        for (PlayerWork& p : gs().player_work) p = PlayerWork{};
        gs().rule_flags_b[0] = gs().rule_flags_b[1] = 0;
        gs().side_char[0] = gs().side_char[1] = 0;
        gs().side_art[0] = gs().side_art[1] = 0;
        scrn_clear();
        RuntimeTest::TearDown();
    }
    static SaGauge& gauge(uint32_t side, int16_t length, int16_t max) {
        SaGauge& g = gs().sa_gauge_work[side];
        g = SaGauge{};
        g.length = length;
        g.stock_max = max;
        return g;
    }
    static void fill(uint32_t side, int32_t pixels) {
        gs().sa_gauge_work[side].fill = pixels << 16;
    }
    // The request a sound code makes.
    std::vector<uint16_t> soundOf(uint16_t code) {
        drainSounds();
        sound_play(code);
        return drainSounds();
    }
    std::vector<uint16_t> drainSounds() {
        std::vector<uint16_t> out;
        for (SoundReq& req : io().sound.sound_req) {
            if (req.kind == kSoundReqFree) continue;
            out.push_back(req.entry[3]);
            req = SoundReq{};
        }
        return out;
    }
    // Lit pixels of the bar's cells, from the box outwards.
    static std::vector<int> barCells(uint32_t side) {
        std::vector<int> out;
        const int32_t cells = gs().sa_gauge_disp[side].cells;
        for (int32_t i = 0; i < cells; ++i) out.push_back(cell(side ? 41 - i : 6 + i, 26).u);
        return out;
    }
};

TEST_F(SaGaugeDispTest, LabelWidthAndPlaceFollowTheCells) {
    const int16_t cases[][4] = {{64, 8, 6, 1}, {72, 9, 5, 2}, {128, 16, 6, 5}, {104, 13, 5, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        gauge(0, c[0], 2);
        sa_gauge_disp_setup();
        EXPECT_EQ(gs().sa_gauge_disp[0].cells, c[1]);
        EXPECT_EQ(gs().sa_gauge_disp[0].label_width, c[2]);
        EXPECT_EQ(gs().sa_gauge_disp[0].label_pos, c[3]);
    }
}

TEST_F(SaGaugeDispTest, SetUpDrawsTheEmptyGaugeOfEachSide) {
    // Side 0: box entry 0 (flags 13), stock digit 0, max digit 3, an empty bar, the frame and the
    // end piece of art type 1.
    EXPECT_EQ(cell(0, 25).flags, 13);
    EXPECT_EQ(cell(0, 25).u, 12);
    EXPECT_EQ(cell(3, 25).u, 21);
    EXPECT_EQ(cell(3, 26).v, 5);
    EXPECT_EQ(cell(1, 26).u, 24);
    EXPECT_EQ(cell(1, 26).v, 6);
    for (int32_t col = 6; col < 14; ++col) {
        EXPECT_EQ(cell(col, 26).flags, 17) << col;
        EXPECT_EQ(cell(col, 26).u, 0) << col;
        EXPECT_EQ(cell(col, 26).v, 11) << col;
        EXPECT_EQ(cell(col, 27).u, 15) << col;
    }
    EXPECT_EQ(cell(14, 26).u, 23);
    EXPECT_EQ(cell(15, 26).u, 24);
    EXPECT_EQ(cell(14, 27).v, 3);
    // Side 1 mirrored: box entry 1 (flags 141), the max digit of row 7, bar flags 145, and the end
    // piece's texture columns in reverse order.
    EXPECT_EQ(cell(47, 25).flags, 141);
    EXPECT_EQ(cell(46, 26).v, 7);
    EXPECT_EQ(cell(46, 26).flags, 13 | 0x80);
    EXPECT_EQ(cell(44, 25).flags, 13);  // the stock digit carries no mirror bit
    for (int32_t col = 34; col < 42; ++col) EXPECT_EQ(cell(col, 26).flags, 145) << col;
    EXPECT_EQ(cell(33, 26).u, 23);
    EXPECT_EQ(cell(32, 26).u, 24);
    // Character 0 takes its own end piece; a side whose bit-27-clear or top-bits rule byte is set
    // the narrow piece.
    gs().side_char[0] = 0;
    for (const bool top : {false, true}) {
        SCOPED_TRACE(top ? "top-bits byte" : "bit-27-clear byte");
        gs().rule_bit27_clear[1] = top ? 0 : 1;
        gs().rule_top_bits[1] = top ? 1 : 0;
        sa_gauge_disp_setup();
        EXPECT_EQ(cell(14, 26).u, 27);
        EXPECT_EQ(cell(15, 26).u, 28);
        EXPECT_EQ(cell(33, 26).u, 27);
        EXPECT_EQ(cell(33, 27).v, 3);
        EXPECT_EQ(cell(32, 26).flags, 0);
    }
    gs().rule_bit27_clear[1] = gs().rule_top_bits[1] = 0;
}

TEST_F(SaGaugeDispTest, TheBarCellsShowTheirLitPixels) {
    gs().sa_gauge_disp[0].shown_fill = 20;
    sa_gauge_disp_fill_draw(0);
    EXPECT_EQ(barCells(0), (std::vector<int>{0, 0, 0, 0, 0, 4, 8, 8}));
    EXPECT_EQ(cell(13, 26).u, 8);  // i = 0 is column 13
    EXPECT_EQ(cell(6, 26).u, 0);   // the last, next to the box
    gs().sa_gauge_disp[1].shown_fill = 20;
    sa_gauge_disp_fill_draw(1);
    EXPECT_EQ(cell(34, 26).u, 8);  // side 1: i = 0 at column 42 - cells
    EXPECT_EQ(cell(36, 26).u, 4);
    EXPECT_EQ(cell(41, 26).u, 0);
}

TEST_F(SaGaugeDispTest, TheBarFollowsTheFillFrameByFrame) {
    const int32_t fills[] = {0, 3, 8, 9, 30, 63, 12};
    for (int32_t f : fills) {
        fill(0, f);
        sa_gauge_disp_frame();
        int32_t lit = 0;
        for (int v : barCells(0)) lit += v;
        EXPECT_EQ(lit, f) << f;
        EXPECT_EQ(gs().sa_gauge_disp[0].shown_fill, f);
    }
    // A frozen side keeps its picture.
    gs().gauge_freeze[0] = 1;
    fill(0, 40);
    sa_gauge_disp_frame();
    int32_t lit = 0;
    for (int v : barCells(0)) lit += v;
    EXPECT_EQ(lit, 12);
}

// A wipe (the round's opening wipe sets its byte before every fight) holds the display only until
// it has closed and its rebuild has run; then the bar follows the fill again.
TEST_F(SaGaugeDispTest, TheBarFollowsTheFillAgainOnceAWipeIsOver) {
    gs().wipe_started = gs().wipe_active = 1;
    fill(0, 20);
    for (int f = 0; f < 3; ++f) sa_gauge_disp_frame();  // the wipe runs: the picture is held
    EXPECT_EQ(gs().sa_gauge_disp[0].shown_fill, 0);
    gs().wipe_active = 0;  // closed
    for (int f = 0; f < 3; ++f) sa_gauge_disp_frame();
    EXPECT_EQ(gs().wipe_started, 0);
    EXPECT_EQ(gs().sa_wipe_latch, 0);
    EXPECT_EQ(gs().sa_wipe_done, 0);
    EXPECT_EQ(gs().sa_gauge_disp[0].shown_fill, 20);
    int32_t lit = 0;
    for (int v : barCells(0)) lit += v;
    EXPECT_EQ(lit, 20);
    gs().wipe_active = 0;
}

TEST_F(SaGaugeDispTest, AGainedStockSoundsOnceBlinksTheBoxAndThenShowsTheStock) {
    SaGauge& g = gs().sa_gauge_work[1];
    g.stock = 1;
    fill(1, 10);
    gs().sa_event[1] |= 1;
    std::vector<uint8_t> box;
    std::vector<uint16_t> sounds;
    for (int frame = 0; frame < 30; ++frame) {
        sa_gauge_disp_frame();
        for (uint16_t s : drainSounds()) sounds.push_back(s);
        box.push_back(cell(47, 25).flags);
    }
    EXPECT_EQ(sounds, soundOf(108));
    EXPECT_NE(soundOf(108), soundOf(107));
    EXPECT_EQ(gs().sa_event[1], 0);
    // Blinking from the second frame on: 141 and 140 alternate every 2 frames.
    EXPECT_EQ(box[1], 141);
    EXPECT_EQ(box[3], 140);
    EXPECT_EQ(box[5], 141);
    EXPECT_EQ(box[7], 140);
    // After 25 frames: the stock digit shows 1, the box is drawn in mode 1 (a stock is held).
    EXPECT_EQ(cell(44, 25).u, 22);
    EXPECT_EQ(gs().sa_gauge_disp[1].shown_stocks, 1);
    EXPECT_EQ(box.back(), 140);
    EXPECT_EQ(gs().sa_gauge_disp[1].event_on, 0);
    EXPECT_EQ(gs().sa_stock_busy[1], 0);
    EXPECT_EQ(gs().sa_gauge_disp[1].fill_flags & 0xFF, 146);
}

TEST_F(SaGaugeDispTest, AnArtEventWithoutANewStockLeavesTheBarAndTheDigitAlone) {
    SaGauge& g = gs().sa_gauge_work[0];
    g.stock = 1;
    fill(0, 20);
    sa_gauge_show(0);
    ASSERT_EQ(gs().sa_gauge_disp[0].shown_stocks, 1);
    g.full_flag = 0xFF;  // a full-gauge move begins: an event, no stock gained
    gs().sa_event[0] |= 4;
    std::vector<uint16_t> sounds;
    for (int frame = 0; frame < 5; ++frame) {
        sa_gauge_disp_frame();
        for (uint16_t s : drainSounds()) sounds.push_back(s);
        int lit = 0;
        for (int v : barCells(0)) lit += v;
        EXPECT_EQ(lit, 20) << frame;
        EXPECT_EQ(cell(3, 25).u, 22) << frame;  // still digit 1
    }
    EXPECT_EQ(gs().sa_gauge_disp[0].art_event, 1);
    EXPECT_TRUE(sounds.empty());
}

TEST_F(SaGaugeDispTest, AnEventWaitsWhileAnotherIsShown) {
    SaGauge& g = gs().sa_gauge_work[0];
    g.stock = 1;
    gs().sa_event[0] = 1;
    sa_gauge_disp_frame();
    const std::vector<uint16_t> first = drainSounds();
    EXPECT_EQ(first, soundOf(107));
    g.stock = 2;
    gs().sa_event[0] = 1;  // arrives while the first is shown
    int taken_at = -1;
    for (int frame = 1; frame < 40 && taken_at < 0; ++frame) {
        sa_gauge_disp_frame();
        if (gs().sa_event[0] == 0) taken_at = frame;
    }
    // Taken on the frame after the first one's 25 frames; the first's end already brought the
    // stock count up to date, so it sounds nothing more.
    EXPECT_EQ(taken_at, 25);
    EXPECT_EQ(gs().sa_gauge_disp[0].event_on, 1);
    EXPECT_EQ(gs().sa_gauge_disp[0].shown_stocks, 2);
    EXPECT_TRUE(drainSounds().empty());
    // A spend in progress is taken at once, even while another event is shown.
    g.ex_flag = 0xFF;
    gs().sa_event[0] = 2;
    sa_gauge_disp_frame();
    EXPECT_EQ(gs().sa_gauge_disp[0].spend_event, 1);
    EXPECT_EQ(gs().sa_gauge_disp[0].timer, 15);
}

// A spend from a gauge held full keeps the full picture only while the side's spend-cost rule
// word (the rule record's fourth pair) is 0; a spend that costs brings the picture up to date.
TEST_F(SaGaugeDispTest, ASpendFromAFullGaugeKeepsItFullOnlyWhenItCostsNothing) {
    for (const int16_t cost : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "spend cost " << cost);
        gs().rule_words.record_pair[3][0] = cost;
        gs().rule_words.record_pair[3][1] = int16_t(1 - cost);  // the other side's word
        sa_gauge_disp_setup_full();
        ASSERT_EQ(gs().sa_gauge_disp[0].max_shown, 1);
        SaGauge& g = gs().sa_gauge_work[0];
        g.stock = 2;
        g.ex_flag = 0xFF;  // a spend is being made
        gs().sa_event[0] = 2;
        for (int frame = 0; frame < 16; ++frame) sa_gauge_disp_frame();
        const SaGaugeDisp& d = gs().sa_gauge_disp[0];
        EXPECT_EQ(d.event_on, 0) << "the spend's 16 frames are over";
        EXPECT_EQ(d.max_shown, cost == 0 ? 1 : 0);
        EXPECT_EQ(d.stock_step_on, cost == 0 ? 1 : 0);
        EXPECT_EQ(d.shown_stocks, cost == 0 ? 3 : 2);
    }
    gs().rule_words.record_pair[3][0] = gs().rule_words.record_pair[3][1] = 0;
}

TEST_F(SaGaugeDispTest, AFullGaugeFlashesWithItsLabelAndIsHeldFull) {
    SaGauge& g = gs().sa_gauge_work[0];
    g.stock = 3;
    g.fill = 0;
    gs().sa_event[0] = 1;
    sa_gauge_disp_frame();
    EXPECT_EQ(gs().sa_gauge_disp[0].max_flash, 1);
    EXPECT_EQ(gs().sa_full_shown[0], 1);
    // The bar drawn full with the label (page 17) over it from column 6 + label_pos.
    EXPECT_EQ(cell(7, 26).flags, 17);
    EXPECT_EQ(cell(7, 26).v, 2);
    EXPECT_EQ(cell(7, 26).u, 10);
    EXPECT_EQ(cell(6, 26).u, 8);
    // The flash lasts the gained stock's 25 frames and one more; after its first 2 frames the
    // box steps through modes 1, 2, 0 (flags 12, 13, 13) every frame.
    std::vector<uint8_t> box{cell(0, 25).flags};
    for (int frame = 2; frame <= 30; ++frame) {
        sa_gauge_disp_frame();
        EXPECT_EQ(gs().sa_gauge_disp[0].max_flash, frame < 26 ? 1 : 0) << frame;
        if (frame < 26) EXPECT_EQ(gs().sa_gauge_disp[0].shown_fill, 64) << frame;  // full
        if (frame <= 9) box.push_back(cell(0, 25).flags);
    }
    EXPECT_EQ(box, (std::vector<uint8_t>{12, 12, 12, 13, 13, 12, 13, 13, 12}));
    EXPECT_EQ(gs().sa_gauge_disp[0].max_flash, 0);
    EXPECT_EQ(gs().sa_gauge_disp[0].max_shown, 1);
    EXPECT_EQ(gs().sa_full_shown[0], 0);
    // Held: a fill change does not redraw the bar.
    fill(0, 5);
    sa_gauge_disp_frame();
    EXPECT_EQ(cell(6, 26).u, 8);
    // The fighters' reset of the full state.
    sa_gauge_disp_reset(0);
    EXPECT_EQ(gs().sa_gauge_disp[0].max_shown, 0);
}

TEST_F(SaGaugeDispTest, ADrainingArtShowsItsEmblemAndTheBarDrainingUntilItIsEmpty) {
    SaGauge& g = gs().sa_gauge_work[0];
    g.art_type = 1;
    g.stock = 1;
    sa_gauge_disp_setup();
    sa_gauge_show(0);
    const SaGaugeDisp& d = gs().sa_gauge_disp[0];
    ASSERT_EQ(d.draining, 1);
    ASSERT_EQ(d.shown_stocks, 1);
    // The art begins while the gauge still holds its stock: the box blinks, no emblem yet.
    g.ready_flag = 0xFF;
    gs().sa_event[0] |= 4;
    sa_gauge_disp_frame();
    EXPECT_EQ(gs().sa_event[0], 0);
    EXPECT_EQ(d.art_event, 1);
    EXPECT_EQ(d.draining_step, 1);
    EXPECT_EQ(d.timer, 50);
    EXPECT_EQ(gs().sa_emblem_shown[0], 0);
    // The art takes its stock: the emblem (page 11) comes up with its foot, the box in mode 1,
    // and the bar full in the art's colour.
    g.stock = 0;
    fill(0, 64);
    sa_gauge_disp_frame();
    EXPECT_EQ(d.draining_step, 2);
    EXPECT_EQ(gs().sa_emblem_shown[0], 1);
    EXPECT_EQ(cell(1, 25).flags, 11);
    EXPECT_EQ(cell(1, 25).u, 0);
    EXPECT_EQ(cell(1, 27).flags, 11);
    EXPECT_EQ(cell(1, 27).u, 13);
    EXPECT_EQ(cell(0, 25).flags, 12);
    EXPECT_EQ(barCells(0), std::vector<int>(8, 8));
    for (int32_t col = 6; col < 14; ++col) EXPECT_EQ(cell(col, 26).flags, 14) << col;
    // The bar drains a frame behind the fill; the emblem changes image every 3 frames (images
    // 0, 4, 8, 12 of the table), the first change 3 frames after the set-up's count began.
    std::vector<int> lit, emblem;
    for (int frame = 1; frame <= 16; ++frame) {
        fill(0, 64 - 4 * frame);
        sa_gauge_disp_frame();
        int sum = 0;
        for (int v : barCells(0)) sum += v;
        lit.push_back(sum);
        emblem.push_back(cell(1, 25).u);
        EXPECT_EQ(d.draining_step, 2) << frame;
    }
    for (int frame = 1; frame <= 16; ++frame)
        EXPECT_EQ(lit[size_t(frame - 1)], 64 - 4 * (frame - 1)) << frame;
    EXPECT_EQ(emblem, (std::vector<int>{0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, 8, 8, 8, 4}));
    // Empty: the next frame ends the draining, the one after removes the emblem and brings the
    // box, the digits and the bar up to date.
    sa_gauge_disp_frame();
    EXPECT_EQ(d.draining_step, 4);
    EXPECT_EQ(gs().sa_emblem_shown[0], 1);
    sa_gauge_disp_frame();
    EXPECT_EQ(d.draining_step, 5);
    EXPECT_EQ(gs().sa_emblem_shown[0], 0);
    EXPECT_EQ(d.stock_step_on, 0);
    EXPECT_EQ(d.event_on, 0);
    EXPECT_EQ(gs().sa_stock_busy[0], 0);
    EXPECT_EQ(d.shown_stocks, 0);
    EXPECT_EQ(cell(3, 25).u, 21);  // stock digit 0
    EXPECT_EQ(cell(1, 25).u, 9);   // the box's own cell again
    EXPECT_EQ(cell(1, 27).u, 14);
    EXPECT_EQ(barCells(0), std::vector<int>(8, 0));
    for (int frame = 0; frame < 6; ++frame) sa_gauge_disp_frame();
    EXPECT_NE(cell(1, 25).flags, 11);  // no longer animated
}

// The draining kind's stock step: a gained stock blinks for 25 frames like the plain kind's; an
// art begun as the round is decided gives up waiting for its stock when its 51 frames are over.
TEST_F(SaGaugeDispTest, TheDrainingKindsStockStepEndsOnTime) {
    SaGauge& g = gs().sa_gauge_work[1];
    g.art_type = 1;
    sa_gauge_disp_setup();
    const SaGaugeDisp& d = gs().sa_gauge_disp[1];
    ASSERT_EQ(d.draining, 1);
    g.stock = 1;
    gs().sa_event[1] |= 1;
    for (int frame = 1; frame <= 25; ++frame) {
        sa_gauge_disp_frame();
        EXPECT_EQ(d.event_on, frame < 25 ? 1 : 0) << frame;
    }
    EXPECT_EQ(d.shown_stocks, 1);
    EXPECT_EQ(d.draining_step, 5);
    EXPECT_EQ(cell(44, 25).u, 22);

    gs().round_over = 1;
    g.ready_flag = 0xFF;  // the art runs but never takes its stock
    gs().sa_event[1] |= 4;
    for (int frame = 1; frame <= 51; ++frame) {
        sa_gauge_disp_frame();
        EXPECT_EQ(d.event_on, frame < 51 ? 1 : 0) << frame;
    }
    EXPECT_EQ(d.stock_step_on, 0);
    EXPECT_EQ(d.draining_step, 5);
    EXPECT_EQ(gs().sa_emblem_shown[1], 0);
    EXPECT_NE(cell(43, 25).flags, 11);  // no emblem came up
    gs().round_over = 0;
}

// A spend that costs but leaves the gauge at its maximum holds the bar's full picture (the label
// over it too): the bar is not redrawn after the spend's 16 frames, nor when the fill moves afterwards.
TEST_F(SaGaugeDispTest, ASpendThatLeavesTheGaugeFullHoldsTheBar) {
    gs().rule_words.record_pair[3][0] = 1;
    gs().sa_gauge_work[0].art_type = 1;
    sa_gauge_disp_setup_full();
    SaGauge& g = gs().sa_gauge_work[0];
    ASSERT_EQ(g.stock, 3);
    ASSERT_EQ(gs().sa_gauge_disp[0].draining, 1);
    const std::vector<int> full = barCells(0);  // the full bar with its label
    g.ex_flag = 0xFF;
    gs().sa_event[0] = 2;
    for (int frame = 0; frame < 16; ++frame) sa_gauge_disp_frame();
    EXPECT_EQ(gs().sa_gauge_disp[0].event_on, 0);
    EXPECT_EQ(gs().sa_fill_hold[0], 1);
    g.ex_flag = 0;
    fill(0, 10);
    for (int frame = 0; frame < 3; ++frame) sa_gauge_disp_frame();
    EXPECT_EQ(barCells(0), full);
    gs().rule_words.record_pair[3][0] = 0;
}

// A wipe during a draining art ends the art on its first frame; once the wipe has closed the
// gauge is rebuilt from the fill the fighter kept aside, without the emblem.
TEST_F(SaGaugeDispTest, AWipeEndsADrainingArtAndRebuildsTheGaugeFromTheSavedFill) {
    for (const int16_t stocks : {int16_t(0), int16_t(1)}) {
        SCOPED_TRACE(stocks);
        SaGauge& g = gauge(0, 64, 3);
        g.art_type = 1;
        g.stock = 1;
        sa_gauge_disp_setup();
        sa_gauge_show(0);
        g.ready_flag = 0xFF;
        gs().sa_event[0] |= 4;
        sa_gauge_disp_frame();
        g.stock = stocks;  // the art takes its stock (or the gauge held two)
        if (stocks) gs().sa_gauge_disp[0].shown_stocks = 2;
        fill(0, 64);
        sa_gauge_disp_frame();
        ASSERT_EQ(gs().sa_emblem_shown[0], 1);
        g.fill_saved = 30;
        gs().wipe_started = gs().wipe_active = 1;
        sa_gauge_disp_frame();
        EXPECT_EQ(g.ready_flag, 0);  // the art is ended at once
        EXPECT_EQ(gs().sa_wipe_pending[0], 1);
        EXPECT_EQ(gs().sa_gauge_disp[0].shown_stocks, stocks);
        sa_gauge_disp_frame();  // still closing: nothing
        EXPECT_EQ(g.fill_saved, 30);
        gs().wipe_active = 0;
        sa_gauge_disp_frame();
        const SaGaugeDisp& d = gs().sa_gauge_disp[0];
        EXPECT_EQ(g.fill >> 16, 30);
        EXPECT_EQ(g.fill_saved, 0);
        EXPECT_EQ(d.shown_fill, 30);
        EXPECT_EQ(d.prev_fill, 30);
        EXPECT_EQ(d.draining_step, stocks ? 5 : 0);
        EXPECT_EQ(d.timer, stocks ? 0 : 51);
        EXPECT_EQ(d.event_on, 0);
        EXPECT_EQ(d.stock_step_on, 0);
        EXPECT_EQ(gs().sa_emblem_shown[0], 0);
        EXPECT_EQ(gs().sa_event[0], 0);
        int lit = 0;
        for (int v : barCells(0)) lit += v;
        EXPECT_EQ(lit, 30);
        EXPECT_EQ(cell(1, 25).flags, stocks ? 12 : 13);  // the box again, by the stocks held
        EXPECT_EQ(cell(3, 25).u, 21 + stocks);
        EXPECT_EQ(gs().wipe_started, 0);
    }
    gs().wipe_active = 0;
}

// A spend that comes as the round is decided keeps the full picture held after its 16 frames,
// whatever the fill does afterwards.
TEST_F(SaGaugeDispTest, ASpendAsTheRoundIsDecidedKeepsTheFullPicture) {
    gs().rule_words.record_pair[3][0] = 1;
    sa_gauge_disp_setup_full();
    const std::vector<int> full = barCells(0);
    SaGauge& g = gs().sa_gauge_work[0];
    g.stock = 2;
    g.ex_flag = 0xFF;
    gs().sa_event[0] = 2;
    gs().round_over = 1;
    for (int frame = 0; frame < 16; ++frame) sa_gauge_disp_frame();
    const SaGaugeDisp& d = gs().sa_gauge_disp[0];
    EXPECT_EQ(d.event_on, 0);
    EXPECT_EQ(d.max_shown, 1);
    EXPECT_EQ(d.shown_stocks, 2);
    g.ex_flag = 0;
    fill(0, 10);
    for (int frame = 0; frame < 3; ++frame) sa_gauge_disp_frame();
    EXPECT_EQ(barCells(0), full);
    gs().round_over = 0;
    gs().rule_words.record_pair[3][0] = 0;
}

// A draining art begun as the round is decided is marked to take back the fighter's kept fill:
// the wipe that follows restores it without drawing, the gauge held full only at its maximum.
TEST_F(SaGaugeDispTest, AWipeAfterADrainingArtBegunAtTheRoundsEndTakesBackTheKeptFill) {
    for (const int16_t stocks : {int16_t(3), int16_t(2)}) {
        SCOPED_TRACE(stocks);
        SaGauge& g = gauge(0, 64, 3);
        g.art_type = 1;
        g.stock = stocks;
        sa_gauge_disp_setup();
        sa_gauge_show(0);
        gs().round_over = 1;
        g.ready_flag = 0xFF;
        gs().sa_event[0] |= 4;
        sa_gauge_disp_frame();
        const SaGaugeDisp& d = gs().sa_gauge_disp[0];
        ASSERT_EQ(d.restore_saved, 1);
        const std::vector<int> before = barCells(0);
        g.fill_saved = 40;
        gs().wipe_started = gs().wipe_active = 1;
        sa_gauge_disp_frame();
        EXPECT_EQ(g.ready_flag, 0);
        gs().wipe_active = 0;
        sa_gauge_disp_frame();
        EXPECT_EQ(d.restore_saved, 0);
        EXPECT_EQ(d.max_flash, 0);
        EXPECT_EQ(d.max_shown, stocks == 3 ? 1 : 0);
        EXPECT_EQ(d.plain_step, stocks == 3 ? 2 : 0);
        EXPECT_EQ(d.blink_phase, 1);
        EXPECT_EQ(d.draining_step, 5);
        EXPECT_EQ(d.shown_fill, 40);
        EXPECT_EQ(g.fill >> 16, 40);
        EXPECT_EQ(g.fill_saved, 0);
        EXPECT_EQ(barCells(0), before);  // nothing drawn
    }
    gs().round_over = 0;
    gs().wipe_active = 0;
}

TEST_F(SaGaugeDispTest, TheColourCycleRunsOutsideTheDemoAndKeepsSideOnesLabelUnmirrored) {
    sa_gauge_disp_setup_full();
    EXPECT_EQ(gs().sa_gauge_work[1].stock, 3);
    EXPECT_EQ(gs().sa_colour_index, 1);
    EXPECT_EQ(cell(35, 26).flags, 17);  // side 1's label: no mirror bit
    SaGauge& g = gs().sa_gauge_work[1];
    g.ex_flag = 1;  // a spend can be paid: the bar cycles
    std::vector<uint8_t> bar, label;
    for (int frame = 0; frame < 8; ++frame) {
        sa_gauge_disp_frame();
        bar.push_back(cell(34, 26).flags);
        label.push_back(cell(35, 26).flags);
    }
    // Every second frame the next entry: 145 (the set-up's), then 145, 146, 147, 146 by the table.
    EXPECT_EQ(bar, (std::vector<uint8_t>{145, 145, 145, 146, 146, 147, 147, 146}));
    EXPECT_EQ(label, (std::vector<uint8_t>{17, 17, 17, 18, 18, 19, 19, 18}));
    // The bar cells drawn from now on carry the entry the next step writes: the table's first.
    EXPECT_EQ(gs().sa_gauge_disp[1].cycle_index, 0);
    EXPECT_EQ(gs().sa_gauge_disp[1].fill_flags, 145);
    // The demo battles do not cycle.
    gs().demo_flag = 1;
    const uint8_t held = cell(34, 26).flags;
    for (int frame = 0; frame < 6; ++frame) sa_gauge_disp_frame();
    EXPECT_EQ(cell(34, 26).flags, held);
    gs().demo_flag = 0;
    // Held slow-motion frames change nothing in the map.
    gs().ko_slow_skip = 1;
    for (int frame = 0; frame < 6; ++frame) sa_gauge_disp_frame();
    EXPECT_EQ(cell(34, 26).flags, held);
}

// The label stays up while the gauge holds its maximum, also after the fighters have ended the
// full state: side 1's cycle still leaves it unmirrored.
TEST_F(SaGaugeDispTest, SideOnesLabelStaysUnmirroredWhileTheGaugeHoldsItsMaximum) {
    sa_gauge_disp_setup_full();
    sa_gauge_disp_reset(1);
    ASSERT_EQ(gs().sa_gauge_disp[1].max_shown, 0);
    gs().sa_gauge_work[1].ex_flag = 1;
    for (int frame = 0; frame < 4; ++frame) sa_gauge_disp_frame();
    EXPECT_EQ(cell(34, 26).flags, 146);
    EXPECT_EQ(cell(35, 26).flags, 18);
    EXPECT_EQ(cell(40, 26).flags, 18);
    EXPECT_EQ(cell(41, 26).flags, 146);
}

TEST_F(SaGaugeDispTest, ValuesOutsideTheTablesAreHeldToThem) {
    // A gauge length past 128 would take columns before the side's table: held to 16 cells.
    gauge(0, 400, 20);
    sa_gauge_disp_setup();
    EXPECT_EQ(gs().sa_gauge_disp[0].cells, 16);
    gs().sa_gauge_disp[0].shown_fill = 400;
    sa_gauge_disp_fill_draw(0);
    for (int32_t col = 6; col < 22; ++col) EXPECT_EQ(cell(col, 26).u, 8) << col;
    EXPECT_EQ(cell(24, 26).flags, 0);  // side 1's half untouched by side 0
    // Digits past 9 show 9; the art type past the table takes type 0's piece.
    sa_gauge_disp_stock_digit(12, 7, 0);
    EXPECT_EQ(cell(3, 25).u, 30);
    EXPECT_EQ(cell(3, 25).flags, 13);
    gs().side_art[1] = 200;
    sa_gauge_disp_end_piece(1, 33);
    EXPECT_EQ(cell(33, 26).u, 21);
    // A negative length is an empty gauge.
    gauge(1, -64, 1);
    sa_gauge_disp_setup();
    EXPECT_EQ(gs().sa_gauge_disp[1].cells, 0);
}

TEST_F(SaGaugeDispTest, BackingQuadsOnlyWhileTheDisplayIsOn) {
    gs().rule_text_display = 1;
    gs().rule_sa_display[0] = 1;
    gs().rule_sa_display[1] = 0;
    quad_list_reset();
    sa_gauge_disp_frame();
    EXPECT_EQ(quad_list_count(), 1u);
    gs().hud_quad_hide = 1;
    quad_list_reset();
    sa_gauge_disp_frame();
    EXPECT_EQ(quad_list_count(), 0u);
    gs().hud_quad_hide = 0;
    gs().rule_text_display = 0;
    gs().rule_sa_display[0] = 0;
}

}  // namespace

namespace {

TEST_F(SaGaugeDispTest, TheRoundResetBuildsTheGaugesByTheRulesAndResetsTheHud) {
    struct Case {
        const char* name;
        uint8_t game;
        uint32_t rules_b0, rules_b1;
        bool empty;
    };
    const Case cases[] = {
        {"a game, both sides start empty", 1, 0x40000, 0x40000, true},
        {"a game, one side only", 1, 0x40000, 0, false},
        {"no game (the demo)", 0, 0x40000, 0x40000, false},
    };
    const uint8_t game_was = gs().game_on;
    for (uint32_t s = 0; s < 2; ++s) {
        gs().side_gauge_length[s] = 0;  // the art's 120 pixels less 64: 56, held to 64
        gs().side_stock_level[s] = 4;   // the art's one stock and 2: three
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gs().game_on = c.game;
        gs().rule_flags_b[0] = c.rules_b0;
        gs().rule_flags_b[1] = c.rules_b1;
        for (uint32_t s = 0; s < 2; ++s) gauge(s, 96, 5).stock = 2;
        gs().vital_disp[0].shown = 20;
        gs().gauge_freeze[1] = 1;
        gs().bonus_pending[0] = 3;
        round_reset();
        for (uint32_t s = 0; s < 2; ++s) {
            EXPECT_EQ(gs().sa_gauge_work[s].length, 64);
            EXPECT_EQ(gs().sa_gauge_work[s].stock_max, 3);
            EXPECT_EQ(gs().sa_gauge_work[s].stock, c.empty ? 0 : 3);
            EXPECT_EQ(gs().sa_gauge_disp[s].shown_stocks, c.empty ? 0 : 3);
            EXPECT_EQ(gs().sa_gauge_disp[s].max_shown, c.empty ? 0 : 1);
        }
        EXPECT_EQ(gs().vital_disp[0].shown, kVitalFull);
        EXPECT_EQ(gs().gauge_freeze[1], 0);
        EXPECT_EQ(gs().bonus_pending[0], 0);
    }
    gs().game_on = game_was;
    for (uint32_t s = 0; s < 2; ++s) {
        gs().side_gauge_length[s] = 7;
        gs().side_stock_level[s] = 2;
    }
}

// The match reset builds each side's stun record and super-art gauge from the side's character,
// its art and its settings, and the stun and super-art displays take their lengths from them
// (whatever the previous match left).
TEST_F(SaGaugeDispTest, TheRoundResetBuildsBothSidesStunAndSuperArtGauges) {
    struct Side {
        uint8_t character, art, stun_level, length_level, stock_level;
        int16_t stun_limit;
        int32_t decay;
        int16_t length, stocks;
        uint8_t kind;
    };
    struct Case {
        const char* name;
        Side side[2];
    };
    const Case cases[] = {
        {"a draining art and the revival art",
         {{3, 2, 2, 8, 2, 64, 2730, 120, 1, 1},       // limit 64 + 0; 120 kept; 1 + 0
          {0, 1, 0, 5, 7, 56, 3276, 104, 6, 3}}},     // 72 - 16; 128 - 24; 1 + 5
        {"settings past the ranges",
         {{14, 0, 3, 0, 0, 64, 2849, 64, 1, 0},       // 56 + 8; 104 - 64 held to 64; 2 - 2 held to 1
          {17, 0, 3, 8, 7, 72, 2978, 112, 6, 1}}},    // 72 + 8 held to 72; 112; 1 + 5
        {"ordinary arts, the usual settings",
         {{11, 2, 2, 8, 2, 64, 2978, 128, 1, 0},
          {7, 1, 1, 7, 3, 56, 2730, 64, 4, 0}}},      // 64 - 8; 72 - 8; 3 + 1
    };
    const uint8_t game_was = gs().game_on;
    gs().game_on = 1;
    gs().rule_flags_b[0] = gs().rule_flags_b[1] = 0x40000;  // a game whose gauges start empty
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t s = 0; s < 2; ++s) {
            const Side& d = c.side[s];
            gs().side_char[s] = d.character;
            gs().side_art[s] = d.art;
            gs().side_stun_limit[s] = d.stun_level;
            gs().side_gauge_length[s] = d.length_level;
            gs().side_stock_level[s] = d.stock_level;
            gs().cmd_alt_list[s] = 0;
            // What the last match left.
            gauge(s, 80, 9).stock = 4;
            gs().sa_gauge_work[s].fill = 33 << 16;
            gs().stun_work[s] = StunWork{1, 40, 9, 20 << 16, 1, 5};
        }
        round_reset();
        for (uint32_t s = 0; s < 2; ++s) {
            SCOPED_TRACE(s);
            const Side& d = c.side[s];
            const StunWork& st = gs().stun_work[s];
            EXPECT_EQ(st.limit, d.stun_limit);
            EXPECT_EQ(st.decay, d.decay);
            EXPECT_EQ(st.dizzy, 0);
            EXPECT_EQ(st.dizzy_time, 0);
            EXPECT_EQ(st.value, 0);
            const SaGauge& g = gs().sa_gauge_work[s];
            EXPECT_EQ(g.art_no, d.art);
            EXPECT_EQ(g.length, d.length);
            EXPECT_EQ(g.stock_max, d.stocks);
            EXPECT_EQ(g.art_kind, d.kind);
            EXPECT_EQ(g.art_type, d.kind);
            EXPECT_EQ(g.stock, 0);
            EXPECT_EQ(g.fill >> 16, 0);
            EXPECT_EQ(gs().stun_disp[s].cells, d.stun_limit / 8);
            EXPECT_EQ(gs().sa_gauge_disp[s].length, d.length);
            EXPECT_EQ(gs().sa_gauge_disp[s].cells, d.length / 8);
            EXPECT_EQ(gs().sa_gauge_disp[s].max_stocks, d.stocks);
            EXPECT_EQ(gs().sa_gauge_disp[s].draining, d.kind == 1 ? 1 : 0);
            // The bar's cells are in the map: the first of the bar beside the box, the last
            // beside the end piece.
            EXPECT_EQ(cell(s ? 41 : 6, 26).v, 11);
            EXPECT_EQ(cell(s ? 42 - d.length / 8 : 5 + d.length / 8, 26).v, 11);
        }
    }
    gs().game_on = game_was;
    for (uint32_t s = 0; s < 2; ++s) {
        gs().side_stun_limit[s] = 0;
        gs().side_gauge_length[s] = 7;
        gs().side_stock_level[s] = 2;
        gs().stun_work[s] = StunWork{};
    }
}

}  // namespace
