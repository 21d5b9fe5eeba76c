// The stage routines: the layer records each background's routine leaves after placing and
// running its layers (a table over the routines' differences), the scenery each spawns through
// the effect pool, background 0's opening pan, background 9's entrance and rise, and the last
// two backgrounds.
#include <gtest/gtest.h>

#include <vector>

#include "game/logic/stage/stage_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

// The scenery the routines ask the effect pool for: (effect number, variant) in call order,
// taken by spawners the test registers in place of the effects' own.
std::vector<std::pair<int16_t, int16_t>> gSpawned;

template <int16_t N>
int32_t recordSpawn(ObjWork*, int16_t variant) {
    gSpawned.emplace_back(N, variant);
    return 0;
}

template <int16_t... N>
void recordSpawns() {
    (effect_kind_register(N, effect_routine_empty, recordSpawn<N>), ...);
}

class BgRoutine : public stage_test::StageTest {
protected:
    void startStage(uint32_t stage) {
        stage_test::StageTest::startStage(stage);
        recordSpawns<0x05, 0x06, 0x07, 0x0b, 0x0c, 0x13, 0x15, 0x16, 0x18, 0x19, 0x1d, 0x23, 0x2c, 0x35, 0x37,
                     0x3c, 0x44, 0x47, 0x4e, 0x55, 0x5e, 0xb8, 0xc6, 0xd4, 0xd6>();
        gSpawned.clear();
    }
    // The stage set up and `n` background steps after it.
    void run(uint32_t stage, uint32_t n) {
        startStage(stage);
        const int32_t centre = stage == 0 || stage == 19 ? 464 : 512;  // the main layer's start
        stage_test::placePlayers(centre - 88, centre + 88);
        for (uint32_t i = 0; i <= n; ++i) bg_main();
    }
};

struct LayerRow {
    uint8_t layer;
    uint16_t step;
    int16_t start_x, x;
    int16_t start_y;
    int32_t shift;
    int32_t rate_x, rate_y;  // 0: the layer rows' (not checked)
    int16_t max_y;           // 0: not checked
};

struct RoutineCase {
    uint8_t stage;
    std::vector<LayerRow> layers;
    std::vector<std::pair<int16_t, int16_t>> scenery;
};

constexpr int32_t kR(double v) {
    return int32_t(v * 65536);
}

TEST_F(BgRoutine, LayersEndInTheStateTheSetUpsExpect) {
    const RoutineCase cases[] = {
        {0, {{1, 2, 464, 464, 0, 0, 0, 0, 0}, {0, 2, 464, 464, 0, 0, 0, 0, 0}}, {{0x06, 0}, {0x2c, 7}, {0x3c, 2}}},
        {1,
         {{1, 1, 512, 512, 0, 0, 0, 0, 0}, {0, 1, 512, 512, 0, 0, 0, 0, 0}, {2, 1, 512, 512, 0, 0, kR(0.6875), kR(0.875), 240}},
         {{0x07, 0}, {0x05, 0}, {0x06, 0}, {0x0b, 0}}},
        {2,
         {{1, 1, 512, 512, 0, 0, 0, 0, 0}, {0, 1, 512, 512, 0, 0, 0, 0, 0}, {2, 1, 512, 512, 0, 0, kR(0.5), kR(0.8125), 0},
          {5, 1, 512, 512, 0, 0, kR(0.875), kR(0.875), 240}},
         {{0x06, 0}, {0x4e, 0}}},
        {3, {{1, 1, 512, 512, 0, 0, 0, 0, 0}, {0, 1, 512, 512, 0, 0, 0, 0, 0}}, {{0x05, 0}, {0x06, 0}, {0x47, 0}, {0xd4, 0}}},
        {4, {{1, 2, 512, 512, 0, 0, 0, 0, 0}, {0, 2, 512, 512, 0, 0, 0, 0, 0}}, {{0x0c, 1}, {0x06, 0}, {0x2c, 3}, {0x35, 0}}},
        {5, {{1, 1, 512, 512, 0, 0, 0, 0, 0}, {2, 1, 512, 512, 0, 0, kR(0.875), kR(0.875), 240}}, {{0x05, 0}, {0x06, 0}}},
        {6,
         {{1, 1, 512, 512, 0, 0, 0, 0, 0}, {2, 1, 512, 512, 0, 0, kR(1.03125), kR(1.0), 240}},
         {{0x05, 0}, {0x3c, 0}, {0x3c, 1}, {0x2c, 1}, {0x18, 0}}},
        {7,
         {{1, 1, 512, 512, 0, 0, 0, 0, 0}, {0, 1, 512, 512, 16, 1, 0, 0, 0}, {2, 1, 512, 512, 16, 0, kR(0.5625), kR(0.875), 0},
          {5, 1, 512, 512, 0, 0, kR(0.875), kR(0.96875), 192}},
         {{0x06, 0}, {0x5e, 3}, {0xc6, 0}}},
        {8,
         {{2, 1, 512, 512, 0, 0, kR(0.75), kR(0.984375), 240}, {5, 1, 512, 512, 0, 0, kR(0.6875), kR(0.984375), 240},
          {6, 1, 512, 512, 0, 0, kR(0.4375), kR(0.94140625), 240}},
         {{0x05, 0}, {0x06, 0}, {0x2c, 0}, {0x15, 0}}},
        {9,
         {{1, 2, 512, 512, 0, 0, 0, 0, 0}, {0, 2, 512, 512, 0, 0, 0, 0, 0}, {2, 2, 512, 512, 0, 0, kR(0.75), kR(1.0), 240},
          {6, 2, 512, 512, 0, 0, kR(0.5625), kR(1.0), 240}, {5, 2, 512, 512, 0, 0, kR(1.125), kR(1.0), 240}},
         {{0x05, 0}, {0x06, 0}, {0x44, 0}}},
        {10, {{1, 1, 512, 512, 0, 0, 0, 0, 0}, {0, 1, 512, 512, 0, 0, 0, 0, 0}}, {{0x05, 0}, {0x06, 0}, {0x2c, 5}, {0x1d, 0}}},
        {11, {{2, 1, 512, 512, 0, 0, kR(0.6875), kR(0.875), 240}}, {{0x07, 0}, {0x05, 0}, {0x06, 0}, {0x0b, 0}}},
        {12,
         {{2, 1, 512, 512, 0, 0, kR(0.75), kR(1.0), 240}, {6, 1, 512, 512, 0, 0, kR(0.5625), kR(1.0), 240},
          {5, 1, 512, 512, 0, 0, kR(1.125), kR(1.0), 240}},
         {{0x05, 0}, {0x06, 0}, {0x37, 0}, {0x0c, 2}}},
        {13, {{2, 1, 512, 512, 0, 0, kR(0.875), kR(0.875), 208}}, {{0x05, 0}}},
        {14, {{2, 1, 512, 512, 0, 0, kR(0.625), kR(0.875), 240}}, {{0x06, 0}, {0x0c, 0}}},
        {15,
         {{2, 1, 512, 512, 0, 0, kR(0.9375), kR(0.9375), 240}},
         {{0x05, 0}, {0x0c, 5}, {0x06, 0}, {0x2c, 8}, {0x19, 0}, {0x5e, 0}, {0x5e, 1}, {0xb8, 0}, {0x55, 0}}},
        {16, {{2, 1, 512, 512, 0, 0, kR(1.125), kR(1.0), 240}}, {{0x05, 0}, {0x06, 0}, {0x2c, 2}, {0x13, 0}, {0x5e, 2}}},
        // Stage 17 runs background 4.
        {17, {{1, 2, 512, 512, 0, 0, 0, 0, 0}, {0, 2, 512, 512, 0, 0, 0, 0, 0}}, {{0x0c, 1}, {0x06, 0}, {0x2c, 3}, {0x35, 0}}},
        {18, {{2, 1, 512, 512, 0, 0, kR(0.875), kR(0.875), 240}}, {{0x05, 0}, {0x06, 0}, {0x16, 0}, {0x2c, 4}}},
        {19,
         {{1, 1, 464, 464, 0, 0, 0, 0, 0}, {0, 1, 464, 464, 0, 0, 0, 0, 0}, {2, 1, 464, 464, 0, 0, kR(0.8125), kR(0.875), 240}},
         {{0x05, 0}, {0x06, 0}, {0xd6, 0}, {0x2c, 6}, {0x0c, 3}}},
        // The following layers of backgrounds 20 and 21 move with the fighters (x not checked).
        {20, {{1, 1, 521, 0, 0, 0, 0, 0, 0}, {0, 1, 521, 0, 0, 0, 0, 0, 0}, {2, 1, 525, 525, 0, 0, 0, 0, 0}}, {{0x05, 0}}},
        {21,
         {{1, 1, 512, 0, 0, 0, 0, 0, 0}, {0, 1, 512, 0, 0, 0, 0, 0, 0}, {2, 1, 512, 512, 0, 0, 0, 0, 0}},
         // Overlays: the delay in the high byte, the picture in the low one.
         {{0x05, 0}, {0x0c, 4}, {0x23, 0x200}, {0x23, 0xc02}, {0x23, 0x1203}, {0x23, 0x204}}},
    };
    for (const RoutineCase& c : cases) {
        SCOPED_TRACE(int(c.stage));
        run(c.stage, 3);
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        for (const LayerRow& r : c.layers) {
            SCOPED_TRACE(int(r.layer));
            const BgLayer& l = gs().bg_layer_set[r.layer];
            EXPECT_EQ(l.step, r.step);
            EXPECT_EQ(l.start_x, r.start_x);
            EXPECT_EQ(l.start_y, r.start_y);
            EXPECT_EQ(l.shift, r.shift);
            EXPECT_EQ(l.layer_no, r.layer);
            if (r.rate_x) {
                EXPECT_EQ(l.rate_x, r.rate_x);
                EXPECT_EQ(l.rate_y, r.rate_y);
            }
            if (r.max_y) {
                EXPECT_EQ(l.max_y, r.max_y);
            }
            if (r.x) {
                // Nobody moved: every layer shows its own start position.
                EXPECT_EQ(px(l.scroll_x), r.x);
                EXPECT_EQ(l.disp_x, r.x - 192);
                EXPECT_EQ(gs().bg_layer_pos[r.layer].x >> 16, r.x - 192);
                EXPECT_EQ(gs().bg_plane_scroll[r.layer + 1].x >> 16, 192 - r.x);
            }
        }
        EXPECT_EQ(gSpawned, c.scenery);
        EXPECT_EQ(gs().bg_hold, 0);
    }
}

TEST_F(BgRoutine, TailsHandOverLowLayersOnBackgrounds2And4) {
    run(2, 3);
    const int16_t y0 = gs().bg_layer_set[0].disp_y, y1 = gs().bg_layer_set[1].disp_y;
    EXPECT_EQ(gs().bg_plane_scroll[1].y >> 16, 760 - y0);  // layer 0 low
    EXPECT_EQ(gs().bg_plane_scroll[2].y >> 16, 768 - y1);
    EXPECT_EQ(gs().bg_layer_pos[0].y >> 16, y0 + 8 + 16);
    run(4, 3);
    EXPECT_EQ(gs().bg_plane_scroll[1].y >> 16, 760 - gs().bg_layer_set[0].disp_y);
    EXPECT_EQ(gs().bg_plane_scroll[2].y >> 16, 760 - gs().bg_layer_set[1].disp_y);
    run(5, 3);
    EXPECT_EQ(gs().bg_plane_scroll[1].y >> 16, 768 - gs().bg_layer_set[0].disp_y);
}

// ---- Background 0: the opening pan -------------------------------------------------------------

TEST_F(BgRoutine, Background0PansFromTheRightForCharacter0) {
    startStage(0);
    gs().player_work[0].char_id = 0;  // the flow is not held: the pan runs
    bg_main();
    bg_main();  // placing
    BgLayer& main = gs().bg_layer_set[1];
    BgLayer& far = gs().bg_layer_set[0];
    EXPECT_EQ(gs().stage_flow_hold, 0);
    EXPECT_EQ(gs().gfx_group_state[16].loaded, 1);
    EXPECT_EQ(main.pan_dir, 0);
    EXPECT_EQ(px(main.scroll_x), 464 + 224);
    EXPECT_EQ(far.scroll_x, (464 << 16) + 224 * 0xE000);
    EXPECT_EQ(gs().bg_hold, 1);
    uint32_t frames = 0;
    while ((main.step != 2 || far.step != 2) && frames < 1000) {
        bg_main();
        ++frames;
        if (frames == 31) {
            EXPECT_EQ(px(main.scroll_x), 688);  // holds for 30 frames
        }
        if (frames == 131) {
            // 100 frames into the pan: the shown x has moved, the position waits for the arrival.
            EXPECT_EQ(px(main.scroll_x), 588);
            EXPECT_EQ(main.pos_x, 688 << 16);
            EXPECT_EQ(far.pos_x, (464 << 16) + 224 * 0xE000);
        }
    }
    // 2 frames of timer set-up and count, 30 held, 225 of pan at 1 pixel, 1 to end.
    EXPECT_EQ(frames, 1 + 30 + 225 + 1u);
    EXPECT_EQ(main.scroll_x, 464 << 16);
    EXPECT_EQ(far.scroll_x, 464 << 16);
    EXPECT_EQ(main.pos_x, 464 << 16);
    EXPECT_EQ(far.pos_x, 464 << 16);
    EXPECT_EQ(gs().bg_hold, 0);
}

TEST_F(BgRoutine, Background0PansFromTheLeftOrNotAtAll) {
    startStage(0);
    gs().player_work[1].char_id = 0;
    bg_main();
    bg_main();
    EXPECT_EQ(gs().bg_layer_set[1].pan_dir, 1);
    EXPECT_EQ(px(gs().bg_layer_set[1].scroll_x), 464 - 192);
    EXPECT_EQ(gs().bg_hold, 1);
    // A variant: only layer 0 pans and holds the round.
    startStage(0);
    gs().player_work[1].char_id = 0;
    gs().bg_stage_variant = 1;
    bg_main();
    bg_main();
    EXPECT_EQ(gs().bg_layer_set[1].step, 2);
    EXPECT_EQ(px(gs().bg_layer_set[1].scroll_x), 464);
    EXPECT_EQ(gs().bg_layer_set[0].step, 1);
    EXPECT_EQ(gs().bg_hold, 1);
    for (int i = 0; i < 400 && gs().bg_layer_set[0].step != 2; ++i) bg_main();
    EXPECT_EQ(gs().bg_layer_set[0].step, 2);
    EXPECT_EQ(gs().bg_hold, 0);
    // The flow held: no pan, no hold, graphics group 16 not loaded.
    startStage(0);
    bg_main();
    bg_main();
    EXPECT_EQ(gs().stage_flow_hold, 1);
    EXPECT_EQ(gs().gfx_group_state[16].loaded, 0);
    EXPECT_EQ(gs().bg_layer_set[1].step, 2);
    EXPECT_EQ(gs().bg_layer_set[0].step, 2);
    EXPECT_EQ(gs().bg_hold, 0);
}

// ---- Background 9: the vertical entrance and the rise ------------------------------------------

TEST_F(BgRoutine, Background9EntranceWaitsForTheSignalAndTheIntros) {
    startStage(9);
    gs().player_work[1].char_id = 9;  // only the second player: its signal starts the descent
    bg_main();
    bg_main();
    BgLayer& main = gs().bg_layer_set[1];
    BgLayer& far = gs().bg_layer_set[0];
    EXPECT_EQ(main.step, 1);
    EXPECT_EQ(main.pos_y, 192 << 16);
    EXPECT_EQ(far.pos_y, 192 * gs().bg_layer_set[0].rate_y);
    EXPECT_EQ(gs().bg_layer_set[5].pos_y, 192 * kR(1.0));
    gs().intro_signal[0] = 1;
    for (int i = 0; i < 5; ++i) bg_main();
    EXPECT_EQ(main.pos_y, 192 << 16);  // the first player's signal is not the one
    gs().intro_signal[1] = 1;
    gs().ko_slow_count = 1;
    bg_main();
    bg_main();  // sub-step 0 -> 1 waits too while the slow motion runs
    EXPECT_EQ(main.sub_step, 0);
    gs().ko_slow_count = 0;
    bg_main();
    EXPECT_EQ(main.sub_step, 1);
    bg_main();
    EXPECT_EQ(main.pos_y, 182 << 16);
    for (int i = 0; i < 30; ++i) bg_main();
    EXPECT_EQ(main.pos_y, 0);
    EXPECT_EQ(main.sub_step, 2);
    EXPECT_EQ(main.step, 1);
    gs().intro_progress = 2;
    bg_main();
    EXPECT_EQ(main.step, 2);
    EXPECT_EQ(main.sub_step, 0);
    EXPECT_EQ(main.pos_y, 0);
}

TEST_F(BgRoutine, Background9EntranceOnlyForCharacter9AndVariant0) {
    startStage(9);
    gs().player_work[0].char_id = 9;
    gs().bg_stage_variant = 1;
    bg_main();
    bg_main();
    EXPECT_EQ(gs().bg_layer_set[1].step, 2);
    EXPECT_EQ(gs().bg_layer_set[1].pos_y, 0);
}

TEST_F(BgRoutine, Background9RiseLiftsTheLayers) {
    run(9, 3);
    gs().bg9_rise_state = 2;
    BgLayer& main = gs().bg_layer_set[1];
    bg_main();
    EXPECT_EQ(main.pos_y, 10 << 16);
    EXPECT_EQ(gs().bg_layer_set[0].pos_y, 10 * gs().bg_layer_set[0].rate_y);
    EXPECT_EQ(gs().bg_layer_set[5].pos_y, 10 * kR(1.0));  // its own y rate
    gs().scene_freeze = 1;
    bg_main();
    EXPECT_EQ(main.pos_y, 10 << 16);
    gs().scene_freeze = 0;
    for (int i = 0; i < 40 && gs().bg9_rise_state == 2; ++i) bg_main();
    EXPECT_EQ(gs().bg9_rise_state, 3);
    EXPECT_EQ(main.sub_step, 1);
    EXPECT_EQ(main.pos_y, 180 << 16);
    const int32_t far = gs().bg_layer_set[0].pos_y;
    bg_main();  // state 3: nothing moves
    EXPECT_EQ(main.pos_y, 180 << 16);
    EXPECT_EQ(gs().bg_layer_set[0].pos_y, far);
}

// ---- Backgrounds 20 and 21 ---------------------------------------------------------------------

TEST_F(BgRoutine, Background20FollowsWithLayer0AndNeverZooms) {
    startStage(20);
    gs().flow_side_byte = 0;
    gs().bg_hold = 1;
    bg_main();
    bg_main();
    EXPECT_EQ(gs().bg_layer_set[1].start_x, 453);
    EXPECT_EQ(gs().bg_layer_set[0].start_x, 453);
    EXPECT_EQ(gs().bg_layer_set[2].start_x, 452);
    EXPECT_EQ(gs().bg_hold, 0);
    stage_test::placePlayers(470, 560);  // near the right edge of layer 0's view
    gs().player_work[0].camera = 8;
    for (int i = 0; i < 30; ++i) {
        bg_camera_track_players();
        bg_main();
    }
    EXPECT_GT(px(gs().bg_layer_set[0].scroll_x), 453);  // layer 0 follows
    EXPECT_GT(px(gs().bg_layer_set[1].scroll_x), 453);  // layer 1 by parallax from it
    EXPECT_EQ(gs().bg_zoom, 64);                        // no zoom control
    EXPECT_EQ(gs().camera_zoom_amount, 8);
}

TEST_F(BgRoutine, Background21StartsBySideAndNamesTheHumanOverlay) {
    startStage(21);
    gs().flow_side_byte = 0;
    gs().player_work[0].human = 0;
    bg_main();
    bg_main();
    EXPECT_EQ(gs().bg_layer_set[1].start_x, 512);
    EXPECT_EQ(px(gs().bg_layer_set[1].scroll_x), 547);
    EXPECT_EQ(px(gs().bg_layer_set[0].scroll_x), 529);
    ASSERT_EQ(gSpawned.size(), 6u);
    EXPECT_EQ(gSpawned[2], (std::pair<int16_t, int16_t>{0x23, 0x201}));  // the first player is not human
}

TEST_F(BgRoutine, Background14PlacementClearsTheHold) {
    startStage(14);
    bg_main();
    gs().bg_hold = 1;
    bg_main();
    EXPECT_EQ(gs().bg_hold, 0);
}

}  // namespace
