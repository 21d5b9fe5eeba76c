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
    float v0;  // top texel row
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
            out.push_back({c.kind, xa < xb ? xa : xb, c.vertex[0].y, xa < xb ? xb : xa,
                           c.vertex[3].y, c.vertex[0].v * 256, pageOf(c.texture >> 16), mode,
                           c.colour});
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
    gs().hud_quad_hide = 1;
    vital_disp_frame();
    d = take();
    for (const HudDraw& h : d) EXPECT_NE(h.colour, 0x40000000u);
    gs().hud_quad_hide = 0;
    // Frozen side 0 is neither updated nor drawn; side 1 goes on.
    gs().gauge_freeze[0] = 1;
    gs().player_work[0].vitality = 10;
    vital_disp_frame();
    d = take();
    EXPECT_EQ(gs().vital_disp[0].shown, 90);
    EXPECT_FALSE(bar(d, 72, 168));
    EXPECT_TRUE(bar(d, 72, 216));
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
    // Held slow-motion frames do not count the blink.
    const uint8_t count = gs().stun_disp[0].blink_count;
    gs().ko_slow_skip = 1;
    stun_disp_frame();
    stun_disp_frame();
    EXPECT_EQ(gs().stun_disp[0].blink_count, count);
    gs().ko_slow_skip = 0;
    take();
    // The stun ends: the bar shows the stun value again.
    gs().stun_work[0].dizzy = 0;
    gs().stun_work[0].value = 5 << 16;
    stun_disp_frame();
    d = take();
    ASSERT_TRUE(bar(d, 96, 168));
    EXPECT_FLOAT_EQ(bar(d, 96, 168)->x0, 163);
    EXPECT_EQ(gs().stun_disp[0].blink_phase, 0);
    // Knocked out: the bar empties for the rest of the round.
    gs().player_work[0].ko = 1;
    stun_disp_frame();
    d = take();
    EXPECT_FALSE(bar(d, 96, 168));
    EXPECT_EQ(gs().stun_disp[0].out, 1);
}

TEST_F(HudGaugesTest, StunFrameLengthFollowsTheGaugeAndAnOddLengthIsHeld) {
    const int16_t limits[][2] = {{56, 7}, {72, 9}, {0, 0}, {-8, 0}, {4000, 16}};
    for (const auto& l : limits) {
        gs().stun_work[1].limit = l[0];
        stun_disp_clear();
        EXPECT_EQ(gs().stun_disp[1].cells, l[1]) << l[0];
    }
}

TEST_F(HudGaugesTest, NamePlatesAndPortraitsByCharacter) {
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
    gs().rule_text_display = 0;
    hud_name_plates();
    hud_side_portraits();
    EXPECT_TRUE(take().empty());
}

}  // namespace
