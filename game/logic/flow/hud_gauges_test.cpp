// Battle HUD gauges over the generated system graphics: the vitality colours, the coloured bar and
// the trailing bar frame by frame (drawn lengths captured from the draw list), recovery, values
// above full, the cover piece, the stun gauge's flashing while stunned, frozen sides, and the name
// plates and portraits.
#include "game/logic/flow/hud_gauges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace {

struct HudDraw {
    uint32_t kind;
    float x0, y0, x1, y1;
    float v0;      // top texel row
    float u0, u1;  // texel columns, left to right in the texture
    uint32_t page, mode;
    uint32_t colour;
};

class HudGaugesTest : public runtime_test::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        sys_graphics_load();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        for (PlayerWork& p : gs().player_work) p = PlayerWork{};
        gs().player_work[1].number = 1;
        for (uint32_t s = 0; s < 2; ++s) {
            gs().player_work[s].vitality = kVitalFull;
            gs().stun_work[s] = StunWork{};
            gs().stun_work[s].limit = 64;
            gs().rule_life_display[s] = gs().rule_stun_display[s] = 1;
        }
        gs().rule_text_display = 1;
        gs().ko_slow_skip = 0;
        gs().demo_flag = 0;
        gs().hud_quad_hide = gs().hud_hidden = 0;
        vital_disp_reset();
        stun_disp_reset();
        io().draw.draw_cmd_count = 0;
        quad_list_reset();
    }
    void TearDown() override {
        gs().hud_hidden = 0;
        gs().rule_text_display = 0;
        for (uint32_t s = 0; s < 2; ++s) gs().rule_life_display[s] = gs().rule_stun_display[s] = 0;
        for (PlayerWork& p : gs().player_work) p = PlayerWork{};
        RuntimeTest::TearDown();
    }
    uint32_t handle(uint32_t t) { return ppg_texture_handle(&gs().sys_texlist, int32_t(t)); }
    uint32_t pageOf(uint32_t palette_slot) {
        for (uint32_t p = 0; p < 64; ++p)
            if (ppg_palette_handle(&gs().sys_pallist, int32_t(p)) == palette_slot) return p;
        return 99;
    }
    // The frame's draws (flat quads flushed), then the list emptied.
    std::vector<HudDraw> take() {
        quad_list_flush();
        std::vector<HudDraw> out;
        const DrawCmdList& d = io().draw;
        for (uint32_t i = 0; i < d.draw_cmd_count; ++i) {
            const DrawCmd& c = d.draw_cmd[i];
            uint32_t mode = 99;
            for (uint32_t t = 0; t < kSysTextures; ++t)
                if ((c.texture & 0xFFFF) == handle(t)) mode = t;
            const float xa = c.vertex[0].x, xb = c.vertex[3].x;
            const float ua = c.vertex[0].u * 256, ub = c.vertex[3].u * 256;
            out.push_back({c.kind, xa < xb ? xa : xb, c.vertex[0].y, xa < xb ? xb : xa,
                           c.vertex[3].y, c.vertex[0].v * 256, std::min(ua, ub), std::max(ua, ub),
                           pageOf(c.texture >> 16), mode, c.colour});
        }
        io().draw.draw_cmd_count = 0;
        return out;
    }
    // The pieces of a bar of texel row `v` on a side, joined: null when none is drawn.
    static std::optional<HudDraw> bar(const std::vector<HudDraw>& d, float v, float x_centre) {
        HudDraw joined{};
        bool any = false;
        for (const HudDraw& h : d) {
            if (h.kind == kDrawCmdFlat || h.v0 != v || h.mode != kHudMode) continue;
            if (x_centre < 192 ? h.x1 > x_centre : h.x0 < x_centre) continue;  // on the side
            if (!any) joined = h;
            joined.x0 = std::min(joined.x0, h.x0);
            joined.x1 = std::max(joined.x1, h.x1);
            any = true;
        }
        if (!any) return std::nullopt;
        // The pieces touch the centre and join without gaps.
        float covered = 0;
        for (const HudDraw& h : d)
            if (h.kind != kDrawCmdFlat && h.v0 == v && h.mode == kHudMode && h.x0 >= joined.x0 &&
                h.x1 <= joined.x1)
                covered += h.x1 - h.x0;
        EXPECT_FLOAT_EQ(covered, joined.x1 - joined.x0);
        EXPECT_TRUE(x_centre < 192 ? joined.x1 == x_centre : joined.x0 == x_centre);
        return joined;
    }
};

TEST_F(HudGaugesTest, VitalityColoursAndShownValues) {
    const int16_t cases[][3] = {{160, 1, 160}, {159, 2, 159}, {49, 2, 49}, {48, 3, 48},
                                {1, 3, 1},     {0, 3, 0},     {-1, 3, 0},  {-40, 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        vital_disp_reset();
        gs().player_work[0].vitality = c[0];
        vital_disp_frame();
        EXPECT_EQ(gs().vital_disp[0].colour, c[1]);
        EXPECT_EQ(gs().vital_disp[0].shown, c[2]);
        const std::vector<HudDraw> d = take();
        const std::optional<HudDraw> b = bar(d, 72, 168);
        if (c[2] == 0) {
            EXPECT_FALSE(b);  // a bar of length 0 is not drawn
        } else {
            ASSERT_TRUE(b);
            EXPECT_FLOAT_EQ(b->x0, 168 - c[2]);
            EXPECT_EQ(b->page, uint32_t(c[1]));
        }
    }
}

TEST_F(HudGaugesTest, TheTrailingBarFallsAPointAFrameAfterAHit) {
    gs().player_work[1].vitality = 100;
    std::vector<int16_t> lag_drawn;
    for (int frame = 0; frame < 70; ++frame) {
        vital_disp_frame();
        // The previous frame's trailing length is kept: it settles once the bar has caught up
        // (the frame after it reaches the vitality).
        EXPECT_EQ(gs().vital_disp[1].lag_prev, frame <= 60 ? 160 - frame : 100) << frame;
        const std::vector<HudDraw> d = take();
        const std::optional<HudDraw> colour = bar(d, 72, 216);
        const std::optional<HudDraw> lag = bar(d, 64, 216);
        ASSERT_TRUE(colour) << frame;
        ASSERT_TRUE(lag) << frame;
        EXPECT_FLOAT_EQ(colour->x1, 316);  // the coloured bar drops at once, rightwards from 216
        lag_drawn.push_back(int16_t(lag->x1 - 216));
    }
    for (int frame = 0; frame < 60; ++frame)
        EXPECT_EQ(lag_drawn[size_t(frame)], 160 - frame) << frame;
    for (int frame = 60; frame < 70; ++frame) EXPECT_EQ(lag_drawn[size_t(frame)], 100) << frame;
    EXPECT_EQ(gs().vital_disp[1].lag, 100);
    // A recovery shows at once.
    gs().player_work[1].vitality = 120;
    vital_disp_frame();
    const std::vector<HudDraw> d = take();
    ASSERT_TRUE(bar(d, 64, 216));
    EXPECT_FLOAT_EQ(bar(d, 64, 216)->x1, 336);
    EXPECT_FLOAT_EQ(bar(d, 72, 216)->x1, 336);
    EXPECT_EQ(gs().vital_disp[1].colour, 2);
}

TEST_F(HudGaugesTest, HeldSlowMotionAndDemoFramesOnlyDrawTheVitalityGauges) {
    gs().player_work[0].vitality = 100;
    gs().gauge_freeze[1] = 1;  // drawn all the same
    for (int held = 0; held < 2; ++held) {
        SCOPED_TRACE(held ? "demo" : "slow motion");
        gs().ko_slow_skip = held ? 0 : 1;
        gs().demo_flag = held ? 1 : 0;
        vital_disp_frame();
        const std::vector<HudDraw> d = take();
        EXPECT_EQ(gs().vital_disp[0].shown, 160);
        EXPECT_EQ(gs().vital_disp[0].lag, 160);
        for (float centre : {168.0f, 216.0f}) {
            ASSERT_TRUE(bar(d, 72, centre)) << centre;
            EXPECT_FLOAT_EQ(bar(d, 72, centre)->x1 - bar(d, 72, centre)->x0, 160) << centre;
        }
    }
    gs().ko_slow_skip = 0;
    gs().demo_flag = 0;
    gs().gauge_freeze[1] = 0;
    vital_disp_frame();
    EXPECT_EQ(gs().vital_disp[0].shown, 100);
    EXPECT_EQ(gs().vital_disp[0].lag, 159);
}

TEST_F(HudGaugesTest, AboveFullNothingChangesOrDrawsAndTheCoverReplacesTheBars) {
    gs().player_work[0].vitality = 200;
    gs().player_work[1].vitality = 200;
    vital_disp_frame();
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(gs().vital_disp[0].shown, 160);
    // Life display off: the frame and the cover piece, no bars and no backing quad.
    gs().player_work[0].vitality = 90;
    gs().rule_life_display[0] = 0;
    vital_disp_frame();
    const std::vector<HudDraw> d = take();
    EXPECT_FALSE(bar(d, 72, 168));
    EXPECT_FALSE(bar(d, 64, 168));
    float cover0 = 999, cover1 = -1, covered = 0;
    for (const HudDraw& h : d) {
        EXPECT_NE(h.kind, uint32_t(kDrawCmdFlat));
        if (h.v0 == 8.0f * kHudCoverV && h.page == 9) {
            EXPECT_GT(h.x1, h.x0);  // no empty pieces
            cover0 = std::min(cover0, h.x0);
            cover1 = std::max(cover1, h.x1);
            covered += h.x1 - h.x0;
        }
    }
    EXPECT_FLOAT_EQ(cover0, 8);
    EXPECT_FLOAT_EQ(cover1, 168);
    EXPECT_FLOAT_EQ(covered, 160);
}

TEST_F(HudGaugesTest, BackingQuadsHideWithTheScreenEffectAndFrozenSidesKeepStill) {
    gs().player_work[0].vitality = 90;
    vital_disp_frame();
    std::vector<HudDraw> d = take();
    uint32_t flats = 0;
    for (const HudDraw& h : d) flats += h.kind == kDrawCmdFlat && h.colour == 0x40000000u;
    EXPECT_EQ(flats, 2u);
    stun_disp_frame();
    d = take();
    flats = 0;
    for (const HudDraw& h : d) flats += h.kind == kDrawCmdFlat && h.colour == 0x90000000u;
    EXPECT_EQ(flats, 2u);
    gs().hud_quad_hide = 1;
    vital_disp_frame();
    stun_disp_frame();
    d = take();
    for (const HudDraw& h : d) EXPECT_NE(h.kind, uint32_t(kDrawCmdFlat));
    EXPECT_TRUE(bar(d, 72, 168));  // the bars themselves stay
    gs().hud_quad_hide = 0;
    // Frozen side 0 is neither updated nor drawn; side 1 goes on.
    gs().gauge_freeze[0] = 1;
    gs().player_work[0].vitality = 10;
    vital_disp_frame();
    d = take();
    EXPECT_EQ(gs().vital_disp[0].shown, 90);
    EXPECT_FALSE(bar(d, 72, 168));
    EXPECT_TRUE(bar(d, 72, 216));
    // The frozen side's stun bar keeps its value and is drawn with it.
    gs().stun_work[0].value = 30 << 16;
    stun_disp_frame();
    d = take();
    EXPECT_EQ(gs().stun_disp[0].value, 0);
    EXPECT_FALSE(bar(d, 96, 168));
    gs().stun_work[0].value = 0;
    gs().stun_disp[0].value = 12;
    stun_disp_frame();
    d = take();
    ASSERT_TRUE(bar(d, 96, 168));
    EXPECT_FLOAT_EQ(bar(d, 96, 168)->x0, 156);
    EXPECT_EQ(gs().stun_disp[0].value, 12);
    vital_disp_reset();
    EXPECT_EQ(gs().gauge_freeze[0], 0);
}

TEST_F(HudGaugesTest, WhileADarkeningBoxHidesTheHudTheGaugesDrawNothingButKeepFollowing) {
    gs().player_work[1].vitality = 100;
    gs().stun_work[0].value = 20 << 16;
    gs().hud_hidden = 1;
    for (int frame = 0; frame < 10; ++frame) {
        vital_disp_frame();
        stun_disp_frame();
        const std::vector<HudDraw> d = take();
        EXPECT_TRUE(d.empty()) << frame << ": " << d.size() << " draws";
    }
    // The values moved on behind the box: the bar at 100, the trailing bar 10 points down.
    EXPECT_EQ(gs().vital_disp[1].shown, 100);
    EXPECT_EQ(gs().vital_disp[1].lag, 150);
    EXPECT_EQ(gs().stun_disp[0].value, 20);
    gs().hud_hidden = 0;
    vital_disp_frame();
    stun_disp_frame();
    const std::vector<HudDraw> d = take();
    ASSERT_TRUE(bar(d, 72, 216));
    EXPECT_FLOAT_EQ(bar(d, 72, 216)->x1, 316);
    ASSERT_TRUE(bar(d, 64, 216));
    EXPECT_FLOAT_EQ(bar(d, 64, 216)->x1, 216 + 150);
    ASSERT_TRUE(bar(d, 96, 168));
    EXPECT_FLOAT_EQ(bar(d, 96, 168)->x0, 148);
    uint32_t backings = 0;
    for (const HudDraw& h : d) backings += h.kind == kDrawCmdFlat;
    EXPECT_EQ(backings, 4u);  // two vitality and two stun backings
}

TEST_F(HudGaugesTest, AStunnedSideShowsAFullBarThatFlashesEveryTwoFrames) {
    gs().stun_work[0].value = 20 << 16;
    stun_disp_frame();
    std::vector<HudDraw> d = take();
    ASSERT_TRUE(bar(d, 96, 168));
    EXPECT_FLOAT_EQ(bar(d, 96, 168)->x0, 148);
    gs().stun_work[0].dizzy = 1;
    std::vector<int> flash;  // 1 when the flashing frame piece (page 10) is drawn
    for (int frame = 0; frame < 8; ++frame) {
        stun_disp_frame();
        d = take();
        ASSERT_TRUE(bar(d, 96, 168));
        EXPECT_FLOAT_EQ(bar(d, 96, 168)->x0, 168 - 64);  // full
        int f = 0;
        for (const HudDraw& h : d) f |= h.page == 10 && h.v0 == 8.0f * kHudStunFrameRow;
        flash.push_back(f);
    }
    EXPECT_EQ(flash, (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0}));
    // Held slow-motion frames do not count the blink, frame by frame.
    const uint8_t count = gs().stun_disp[0].blink_count, phase = gs().stun_disp[0].blink_phase;
    gs().ko_slow_skip = 1;
    for (int frame = 0; frame < 3; ++frame) {
        stun_disp_frame();
        EXPECT_EQ(gs().stun_disp[0].blink_count, count) << frame;
        EXPECT_EQ(gs().stun_disp[0].blink_phase, phase) << frame;
    }
    gs().ko_slow_skip = 0;
    // Two more frames: the phase without the flash piece.
    stun_disp_frame();
    stun_disp_frame();
    ASSERT_EQ(gs().stun_disp[0].blink_phase, 1);
    take();
    // The stun ends: the bar shows the stun value again and the blink starts over.
    gs().stun_work[0].dizzy = 0;
    gs().stun_work[0].value = 5 << 16;
    stun_disp_frame();
    d = take();
    ASSERT_TRUE(bar(d, 96, 168));
    EXPECT_FLOAT_EQ(bar(d, 96, 168)->x0, 163);
    EXPECT_EQ(gs().stun_disp[0].blink_phase, 0);
    EXPECT_EQ(gs().stun_disp[0].blink_count, 2);
    // Knocked out: the bar empties for the rest of the round.
    gs().player_work[0].ko = 1;
    stun_disp_frame();
    d = take();
    EXPECT_FALSE(bar(d, 96, 168));
    EXPECT_EQ(gs().stun_disp[0].out, 1);
}

TEST_F(HudGaugesTest, TheFighterInItsStunnedActionCountsAsStunned) {
    struct Case {
        int16_t level1, level2, level3;
        bool stunned;
    };
    const Case cases[] = {{1, 25, 1, true},  {1, 25, 6, true},  {1, 25, 0, false},
                          {1, 24, 1, false}, {1, 26, 1, false}, {0, 25, 1, false},
                          {2, 25, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level1 << " " << c.level2 << " " << c.level3);
        stun_disp_clear();
        gs().stun_work[1].value = 20 << 16;
        gs().stun_work[1].dizzy = 0;
        gs().player_work[1].R_No[1] = c.level1;
        gs().player_work[1].R_No[2] = c.level2;
        gs().player_work[1].R_No[3] = c.level3;
        stun_disp_frame();
        const std::vector<HudDraw> d = take();
        EXPECT_EQ(gs().stun_disp[1].stunned, c.stunned ? 1 : 0);
        ASSERT_TRUE(bar(d, 96, 216));
        EXPECT_FLOAT_EQ(bar(d, 96, 216)->x1, 216 + (c.stunned ? 64 : 20));
    }
}

TEST_F(HudGaugesTest, TheStunFrameEndsAtTheCentreWithTheSameTextureEdge) {
    // Whatever its length, the frame is the strip's end next to the centre: its texture runs up
    // to the strip's last column there.
    for (int16_t cells : {int16_t(5), int16_t(8), int16_t(13), int16_t(16)}) {
        SCOPED_TRACE(cells);
        gs().stun_work[0].limit = gs().stun_work[1].limit = int16_t(8 * cells);
        stun_disp_reset();
        const std::vector<HudDraw> d = take();
        bool left = false, right = false;
        for (const HudDraw& h : d) {
            if (h.kind == kDrawCmdFlat || h.v0 != 8.0f * kHudStunFrameRow || h.y0 != 24) continue;
            EXPECT_FLOAT_EQ(h.u0, 8.0f * float(16 - cells));
            EXPECT_FLOAT_EQ(h.u1, 128);
            if (h.x1 == 168) left = h.x0 == 168 - 8 * cells;
            if (h.x0 == 216) right = h.x1 == 216 + 8 * cells;
        }
        EXPECT_TRUE(left);
        EXPECT_TRUE(right);
    }
}

TEST_F(HudGaugesTest, StunFrameLengthFollowsTheGaugeAndAnOddLengthIsHeld) {
    const int16_t limits[][2] = {{56, 7}, {72, 9}, {0, 0}, {-8, 0}, {4000, 16}};
    for (const auto& l : limits) {
        gs().stun_work[1].limit = l[0];
        stun_disp_clear();
        EXPECT_EQ(gs().stun_disp[1].cells, l[1]) << l[0];
    }
}

TEST_F(HudGaugesTest, CharacterFourteensNamePlateHasARegionalForm) {
    const uint8_t saved = gs().region_code;
    gs().player_work[0].char_id = 14;
    gs().player_work[1].char_id = 14;
    for (uint8_t region = 0; region < 7; ++region) {
        SCOPED_TRACE(int(region));
        gs().region_code = region;
        hud_name_plates();
        const std::vector<HudDraw> d = take();
        const HudCell want = region >= 2 && region <= 4 ? hud_plate_cells[kHudChars]
                                                        : hud_plate_cells[14];
        uint32_t plates = 0;
        for (const HudDraw& h : d) {
            if (h.mode != 1 || h.y0 != 24 || (h.x0 != 48 && h.x0 != 296)) continue;
            ++plates;
            EXPECT_FLOAT_EQ(h.v0, 8.0f * want.v);
            EXPECT_FLOAT_EQ(h.u0, 8.0f * want.u);
        }
        EXPECT_EQ(plates, 2u);
    }
    EXPECT_NE(hud_plate_cells[kHudChars].v, hud_plate_cells[14].v);  // the two forms differ
    gs().region_code = saved;
}

TEST_F(HudGaugesTest, NamePlatesAndPortraitsByCharacter) {
    // Numbers outside the table (the first past it, a negative one): character 0's pictures.
    for (const int16_t outside : {int16_t(kHudChars), int16_t(-2)}) {
        gs().player_work[1].char_id = outside;
        hud_name_plates();
        hud_side_portraits();
        bool plate = false, picture = false;
        for (const HudDraw& h : take()) {
            if (h.mode == 1 && h.y0 == 24 && h.x0 == 296)
                plate = h.v0 == 8.0f * hud_plate_cells[0].v && h.u0 == 8.0f * hud_plate_cells[0].u;
            if (h.mode == kHudPortraitMode && h.x0 == 344 && h.y1 == 48)
                picture = h.page == kHudPortraitPage + 0;
        }
        EXPECT_TRUE(plate) << outside;
        EXPECT_TRUE(picture) << outside;
    }
    gs().player_work[0].char_id = 3;
    gs().player_work[1].char_id = 77;  // outside the table: character 0's pictures
    hud_name_plates();
    hud_side_portraits();
    const std::vector<HudDraw> d = take();
    const HudCell p3 = hud_plate_cells[3], p0 = hud_plate_cells[0];
    bool plate3 = false, plate0 = false, portrait = false;
    for (const HudDraw& h : d) {
        if (h.mode == 1 && h.y0 == 24 && h.x0 == 48) plate3 = h.v0 == 8.0f * p3.v;
        if (h.mode == 1 && h.y0 == 24 && h.x0 == 296) plate0 = h.v0 == 8.0f * p0.v;
        if (h.mode == kHudPortraitMode && h.x0 == 0 && h.y1 == 48)
            portrait = h.page == kHudPortraitPage + 3;
    }
    EXPECT_TRUE(plate3);
    EXPECT_TRUE(plate0);
    EXPECT_TRUE(portrait);
    uint32_t boxes = 0;
    for (const HudDraw& h : d) boxes += h.kind == kDrawCmdFlat && h.colour == 0x50000000u;
    EXPECT_EQ(boxes, 2u);
    // The screen effect's byte hides the boxes, not the portraits.
    gs().hud_quad_hide = 1;
    hud_side_portraits();
    std::vector<HudDraw> hidden = take();
    gs().hud_quad_hide = 0;
    bool portraits = false;
    for (const HudDraw& h : hidden) {
        EXPECT_NE(h.kind, uint32_t(kDrawCmdFlat));
        portraits |= h.mode == kHudPortraitMode;
    }
    EXPECT_TRUE(portraits);
    // The streak mark (texel row 208, rows 6-7) under the portrait of the versus streak's
    // holder; none in a one-player game whose human side holds no streak.
    gs().win_streak[0] = 0;
    gs().win_streak[1] = 3;
    gs().side_human[0] = 1;
    gs().side_human[1] = 0;
    for (const uint8_t versus : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(int(versus));
        gs().versus_flag = versus;
        hud_side_portraits();
        uint32_t marks = 0;
        for (const HudDraw& h : take()) {
            if (h.kind == kDrawCmdFlat || h.v0 != 208 || h.y0 != 48) continue;
            ++marks;
            EXPECT_FLOAT_EQ(h.x0, 352);
        }
        EXPECT_EQ(marks, versus ? 1u : 0u);
    }
    gs().versus_flag = 0;
    gs().win_streak[1] = 0;
    gs().side_human[0] = 0;
    gs().rule_text_display = 0;
    hud_name_plates();
    hud_side_portraits();
    EXPECT_TRUE(take().empty());
}

}  // namespace
