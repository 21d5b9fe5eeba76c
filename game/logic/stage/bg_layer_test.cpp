// The logical background layers: the camera request from the fighters' words, following the
// fighters, the vertical follow, the camera aim and motion, parallax, quake, the hand-over to
// the render planes, the set-ups and resets, and the queries.
#include <gtest/gtest.h>

#include "game/logic/runtime/display.h"
#include "game/logic/stage/stage_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

using stage_test::placePlayers;

// Shared start for the tests: three layers, the screen 384 wide and the main layer at 512, so the
// left screen edge lies at 320 and both x limits are 240 pixels away. The expected numbers below
// are worked out from these values, so changing one here shifts many of them.
class BgLayerTest : public stage_test::StageTest {
protected:
    void SetUp() override {
        stage_test::StageTest::SetUp();
        // Clears all seven records, since a test that uses layer 0, 3 or 5 relies on the fields it
        // does not set being zero.
        for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
        gs().bg_layer_count = 3;
        gs().bg_half_width = 192;
        gs().bg_scroll_limit = 8;
        gs().bg_cam_flags = 0;
        gs().bg_cam_target_x = gs().bg_cam_target_y = 0;
        gs().bg_y_override = 0;
        gs().bg_intro_active = 0;
        gs().camera_hold = gs().bg_lift = 0;
        // 0x10000 is a rate of 1.0 in 16.16: the main layer takes an offset unscaled, and the far
        // layers' rates are fractions of it.
        main().rate_x = main().rate_y = 0x10000;
        main().min_x = 272;
        main().max_x = 752;
        main().max_y = 240;
        main().start_x = 512;
        // The three x positions start equal because they part later: following the fighters moves
        // all three, while a camera move leaves scroll_x and shifts cam_x alone.
        main().pos_x = main().scroll_x = main().cam_x = 512 << 16;
        // The step functions work on the record this points to, so a test of another layer must
        // set it again before the call.
        gs().bg_current_layer = &main();
    }
    BgLayer& main() { return gs().bg_layer_set[1]; }
    int16_t x() { return px(main().scroll_x); }
};

// ---- Camera requests ---------------------------------------------------------------------------

struct TrackCase {
    // The camera words of the first and second player. Bit 0x200 asks for x on oneself and 0x2000
    // for x on the opponent, 0x100 and 0x1000 ask the same for y, 0x4000 is the special request,
    // and the low digit is the zoom amount.
    uint16_t a, b;
    uint16_t shared;
    // Expected camera_flags: 0x100 when an x target is set, 0x1000 for a y target and 1 for a zoom
    // amount.
    uint16_t flags;
    // -1 stands for a target the call leaves unwritten, because the test fills both with -1
    // beforehand.
    int16_t target_x, target_y;
    uint16_t zoom;
};

// Two words do not simply add up, since a table settles each pair: 0x1100 with 0x100 gives the
// second player's y 90 and not the middle 60. In the shared case 0x0205 with 0x0100, the words
// become 0x12xx and 0x21xx, so both ask for x on the first player (400) and y on the second (90).
TEST_F(BgLayerTest, CameraWordsGiveTargetsByTheTables) {
    // P1 at (400, 30), P2 at (600, 90).
    const TrackCase cases[] = {
        {0, 0, 0, 0, -1, -1, 0},
        {0x200, 0, 0, 0x100, 400, -1, 0},            // x on the first player
        {0, 0x200, 0, 0x100, 600, -1, 0},            // x on the second player
        {0x200, 0x200, 0, 0x100, 500, -1, 0},        // both: the middle
        {0x2000, 0, 0, 0x100, 600, -1, 0},           // the first asks for the opponent
        {0x2200, 0, 0, 0x100, 500, -1, 0},
        {0, 0x4000, 0, 0x1000, -1, 0, 0},            // a special request alone: no x target, y 0
        {0x2000, 0x4000, 0, 0x1100, 400, 0, 0},
        {0x4200, 0, 0, 0x1000, -1, 0, 0},            // x row outside the table: no x target
        {0x100, 0, 0, 0x1000, -1, 30, 0},            // y on the first player
        {0x1100, 0x100, 0, 0x1000, -1, 90, 0},
        {0x100, 0x100, 0, 0x1000, -1, 60, 0},
        {0, 0x4000, 0, 0x1000, -1, 0, 0},            // y target 0 for a special request
        {0x4000, 0x8000, 0, 0x1000, -1, 0, 0},       // Y1 0x4000: 0 whatever Y2 is
        {0x0008, 0x0003, 0, 0x0001, -1, -1, 8},      // the larger zoom amount
        {0x0204, 0x0106, 0, 0x1101, 400, 90, 6},
        // Shared camera: each word keeps its bits 8-9 and takes the other's into 12-13.
        {0x0205, 0x0100, 1, 0x1101, 400, 90, 5},     // y on the opponent: the second player's y
        {0x4205, 0x0100, 1, 0x1001, -1, 0, 5},       // a special request is not merged
    };
    for (const TrackCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " " << c.b << " " << c.shared);
        placePlayers(400, 600, 30, 90);
        gs().player_work[0].camera = c.a;
        gs().player_work[1].camera = c.b;
        gs().bg_shared_camera = c.shared;
        // A marker value that no case produces, to show that the old flags are saved to
        // camera_flags_prev before the new ones replace them.
        gs().camera_flags = 0x55;
        gs().camera_target_x = gs().camera_target_y = -1;
        bg_camera_track_players();
        EXPECT_EQ(gs().camera_flags_prev, 0x55);
        EXPECT_EQ(gs().camera_flags, c.flags);
        EXPECT_EQ(gs().camera_target_x, c.target_x);
        EXPECT_EQ(gs().camera_target_y, c.target_y);
        EXPECT_EQ(gs().camera_zoom_amount, c.zoom);
    }
}

TEST_F(BgLayerTest, FocusFollowsSelfOrOpponentOrStays) {
    placePlayers(400, 600, 30, 90);
    gs().player_work[0].focus_self = 0;
    gs().player_work[0].focus_opp = 1;
    gs().player_work[1].focus_self = 0;
    // Written after placePlayers so that it differs from the fighter's x of 600; with focus_self
    // clear, the 111 must survive the call.
    gs().player_work[1].focus_x = 111;
    bg_camera_track_players();
    EXPECT_EQ(gs().player_work[0].focus_x, 600);
    EXPECT_EQ(gs().player_work[0].focus_y, 90);
    EXPECT_EQ(gs().player_work[1].focus_x, 111);
}

// ---- Following the fighters --------------------------------------------------------------------

struct FollowCase {
    const char* what;
    int16_t f1, f2;        // focus x; screen left edge at 320 (centre 512)
    // In these cases a 1 holds back a leftward move when it is on the right-hand fighter, and a 2
    // a rightward move when it is on the left-hand one. Left and right go by position, not by
    // player number.
    uint8_t lock1, lock2;  // edge-lock bytes
    int16_t moved;         // pixels the layer moves this frame
};

TEST_F(BgLayerTest, FollowPushesByEdgeZones) {
    // Character ids 1 and 2: half widths 32 and 28.
    const FollowCase cases[] = {
        {"both in the middle", 450, 560, 0, 0, 0},
        {"a one-pixel push moves nothing", 415, 560, 0, 0, 0},        // 415 - 32 - 320 - 64 = -1
        {"a push of 3 moves 2", 413, 560, 0, 0, -2},                  // 381 - 320 - 64 = -3, x 0.8 truncated
        {"a push of 8 or more moves 6", 380, 560, 0, 0, -6},
        {"right zone pushes right", 450, 640, 0, 0, 6},               // 640 + 28 - 320 - 321 = 27
        {"both left: the outermost pushes", 380, 400, 0, 0, -6},
        {"both right: the outermost pushes", 650, 620, 0, 0, 6},
        {"opposite zones centre the pair", 360, 700, 0, 0, 6},        // m = (28-32)/2 + 530 = 528: +16
        {"edge lock 2 of the left player blocks rightward", 360, 700, 2, 0, 0},
        {"edge lock 1 of the right player blocks leftward", 330, 660, 0, 1, 0},  // m = 493: -19
        {"edge lock 1 of the left player does not block", 330, 660, 1, 0, -6},
        {"the right-hand player may be the first", 660, 330, 1, 0, 0},
    };
    for (const FollowCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case moves the layer, so the fixture is rebuilt to measure from 512 again; it must
        // run before placePlayers and the edge locks.
        SetUp();
        placePlayers(c.f1, c.f2);
        gs().player_work[0].edge_lock = c.lock1;
        gs().player_work[1].edge_lock = c.lock2;
        bg_follow_players();
        EXPECT_EQ(x() - 512, c.moved);
        EXPECT_EQ(px(main().pos_x), x());
        // The offset is the distance from start_x, which is what the parallax layers are later
        // scaled from.
        EXPECT_EQ(gs().bg_offset_x, x() - 512);
        EXPECT_EQ(px(main().cam_x), x());
    }
}

TEST_F(BgLayerTest, FollowClampsToTheRangeAndSkipsWhenShared) {
    // Starts at 750.5, so the full push of 6 would pass the limit of 752, and the half pixel shows
    // that clamping also drops the fraction.
    main().pos_x = main().scroll_x = (750 << 16) | 0x8000;
    placePlayers(700, 930);
    bg_follow_players();
    EXPECT_EQ(main().scroll_x, 752 << 16);  // the limit with zero fraction
    EXPECT_EQ(main().pos_x, 752 << 16);
    gs().bg_shared_camera = 1;
    // These fighters lie far left of the screen edge at 560 and would pull the layer left; that x
    // stays at 752 shows the shared camera, and then the intro, switch following off.
    placePlayers(300, 320);
    bg_follow_players();
    EXPECT_EQ(x(), 752);
    EXPECT_EQ(gs().bg_offset_x, 240);
    gs().bg_shared_camera = 0;
    gs().bg_intro_active = 1;
    bg_follow_players();
    EXPECT_EQ(x(), 752);
}

struct HeightCase {
    int16_t y1, y2;
    // The view rises 1.75 pixels (0x1C000) for each pixel the higher fighter is above 88, up to
    // max_y: a height of 300 would give 212 x 1.75 = 371 and is cut to 240.
    int32_t pos_y;  // 16.16
};

TEST_F(BgLayerTest, VerticalFollowRisesWithTheHigherFighter) {
    const HeightCase cases[] = {
        {0, 88, 0},                       // at most 88: the floor
        {89, 0, 0x1C000},                 // 88 + 1: 1.75
        {40, 120, 32 * 0x1C000},          // 88 + 32: 56
        {300, 0, 240 << 16},              // limited to max_y
    };
    for (const HeightCase& c : cases) {
        SCOPED_TRACE(c.y1 * 1000 + c.y2);
        placePlayers(400, 600, c.y1, c.y2);
        bg_vertical_follow();
        EXPECT_EQ(main().pos_y, c.pos_y);
        EXPECT_EQ(main().scroll_y, c.pos_y);
        EXPECT_EQ(gs().bg_offset_y, c.pos_y >> 16);
    }
    // The override height takes the place of the fighters' heights: both stand at 0, yet 120 gives
    // (120 - 88) x 1.75 = 56.
    bg_set_camera_y_override(1, 120);
    placePlayers(400, 600, 0, 0);
    bg_vertical_follow();
    EXPECT_EQ(main().pos_y, 32 * 0x1C000);
    // Switching the override off clears the stored height, even though 120 is passed again.
    bg_set_camera_y_override(0, 120);
    EXPECT_EQ(gs().bg_y_override_height, 0);
    gs().bg_shared_camera = 1;
    placePlayers(400, 600, 200, 0);
    bg_vertical_follow();  // shared: the height stays
    EXPECT_EQ(main().pos_y, 32 * 0x1C000);
}

// While a win pose holds the camera it follows neither fighter; a lift request raises the view
// 10 pixels a frame until it passes 176.
TEST_F(BgLayerTest, AHeldCameraStaysAndALiftRisesPast176) {
    gs().camera_hold = 1;
    // Positions that would move the layer on both axes, so an unchanged x and y can only come from
    // the hold.
    placePlayers(700, 930, 200, 0);
    bg_follow_players();
    bg_vertical_follow();
    EXPECT_EQ(x(), 512);
    EXPECT_EQ(main().pos_y, 0);
    gs().camera_hold = 0;
    gs().bg_lift = 2;
    int frames = 0;
    // The function itself takes bg_lift off 2 when the rise is done; the bound of 40 keeps a lift
    // that never ends from hanging the test.
    while (gs().bg_lift == 2 && frames < 40) {
        bg_vertical_follow();
        ++frames;
    }
    // After 17 frames the view is at 170, still short of 176, so an eighteenth step is taken and
    // the view ends at 180 rather than at 176.
    EXPECT_EQ(frames, 18);  // 18 x 10 = 180
    EXPECT_EQ(main().pos_y, 180 << 16);
    // The fighter is still at height 200, for which following would give 112 x 1.75 = 196; staying
    // at 180 shows that the finished lift still overrides it.
    bg_vertical_follow();  // lifted: it stays
    EXPECT_EQ(main().pos_y, 180 << 16);
    bg_state_clear();
    EXPECT_EQ(gs().bg_lift, 0);
    EXPECT_EQ(gs().camera_hold, 0);
}

// ---- Camera aim and motion ---------------------------------------------------------------------

TEST_F(BgLayerTest, CameraMovesToATargetOverSixFramesAndReturns) {
    // The left screen edge that belongs to centre 512 (512 - 192), which agrees with the distance
    // of 126 used below.
    main().disp_x = 320;
    gs().camera_flags = 0x100;
    gs().camera_target_x = 638;  // 126 to the right: q = (126 << 16) / 21 = 6 pixels
    bg_camera_step();
    // For x, 1 means moving to a target and 2 returning from it; y has its own digit, so a move
    // toward a y target shows as 0x10.
    EXPECT_EQ(gs().bg_cam_flags, 1);
    EXPECT_EQ(gs().bg_cam_target_x, 638);
    // Six frames give the divisor 6 + 6 x 5 / 2 = 21, and 126 / 21 leaves no remainder to add at
    // the start.
    EXPECT_EQ(gs().bg_cam_motion_x.accel, 6 << 16);
    EXPECT_EQ(gs().bg_cam_motion_x.speed, 12 << 16);
    EXPECT_EQ(px(main().cam_x), 512 + 12);  // speed 2q on the first frame
    for (int i = 0; i < 6; ++i) {
        // Copied by hand, as bg_camera_track_players does it when it runs, so the step sees a
        // request that goes on and not a new one.
        gs().camera_flags_prev = gs().camera_flags;
        bg_camera_step();
    }
    // 2q + 3q + 4q + 5q + 6q = 20q: a move stops q short of its target.
    EXPECT_EQ(px(main().cam_x), 512 + 120);
    // The offset now comes from cam_x, not from scroll_x, which is still 512; this is how the far
    // layers follow a camera move.
    EXPECT_EQ(gs().bg_offset_x, 120);
    const int32_t held = main().cam_x;
    bg_camera_step();  // the same target does not restart the aim
    EXPECT_EQ(main().cam_x, held);
    gs().camera_flags_prev = gs().camera_flags;
    gs().camera_flags = 0;  // the request ends: return over 6 frames, snapping on the sixth
    bg_camera_step();
    EXPECT_EQ(gs().bg_cam_flags, 2);
    EXPECT_EQ(gs().bg_cam_target_x, 512);
    // Flags and previous flags are both 0 from here, so the end of the request is seen once and
    // the return is not planned anew each frame.
    gs().camera_flags_prev = 0;
    for (int i = 0; i < 4; ++i) bg_camera_step();
    // Five return steps have run and the layer is still short of 512; the sixth sets the position
    // outright, which closes the gap that a planned move leaves.
    EXPECT_NE(px(main().cam_x), 512);
    EXPECT_EQ(gs().bg_cam_flags, 2);
    bg_camera_step();
    EXPECT_EQ(gs().bg_cam_flags, 0);
    EXPECT_EQ(main().cam_x, 512 << 16);
}

TEST_F(BgLayerTest, CameraYAimsFromTheShownHeightAndIsLimited) {
    main().disp_y_copy = -5;
    gs().camera_flags = 0x1000;
    gs().camera_target_y = 400;
    bg_camera_step();
    EXPECT_EQ(gs().bg_cam_flags, 0x10);
    // The target keeps the requested 400; the limit applies to the moving position. From -5 the
    // move would end near 380 and is held at max_y.
    EXPECT_EQ(gs().bg_cam_target_y, 400);
    for (int i = 0; i < 6; ++i) bg_camera_step();
    EXPECT_EQ(px(main().cam_y), 240);  // max_y
    EXPECT_EQ(gs().bg_offset_y, 240);
    gs().special_stage = 1;  // no camera on a special stage
    // Sets up the end of a request, which would normally start the return; the flags staying at
    // 0x10 show that a special stage skips the step.
    gs().camera_flags_prev = gs().camera_flags;
    gs().camera_flags = 0;
    bg_camera_step();
    EXPECT_EQ(gs().bg_cam_flags, 0x10);
}

TEST_F(BgLayerTest, ParallaxFollowsTheMainLayerByRate) {
    BgLayer& far = gs().bg_layer_set[0];
    far.rate_x = 0xE000;  // 0.875
    far.rate_y = 0xA000;  // 0.625
    far.start_x = 512;
    far.start_y = 16;
    far.max_y = 100;
    // The far layer step reads and writes the current layer, here layer 0, while the offsets it
    // scales belong to the main layer.
    gs().bg_current_layer = &far;
    gs().bg_offset_x = 64;
    gs().bg_offset_y = 200;
    bg_far_layer_step();
    EXPECT_EQ(far.scroll_x, (512 + 56) << 16);
    EXPECT_EQ(far.pos_x, far.scroll_x);
    EXPECT_EQ(px(far.cam_x), 568);
    // 200 x 0.625 = 125 is cut to 100 and then 16 is added, so the final height may exceed max_y
    // by the start y.
    EXPECT_EQ(far.pos_y, (100 + 16) << 16);  // limited before the start y is added
    EXPECT_EQ(far.scroll_y, far.pos_y);
    // Both axes are flagged as moving, so scroll_x keeps its 568 while cam_x takes -32 x 0.875 =
    // -28 from the start x.
    gs().bg_cam_flags = 0x11;  // while the camera moves, only the camera positions follow
    gs().bg_offset_x = -32;
    gs().bg_offset_y = 8;
    bg_far_layer_step();
    EXPECT_EQ(far.scroll_x, (512 + 56) << 16);
    EXPECT_EQ(far.cam_x, (512 - 28) << 16);
    EXPECT_EQ(far.cam_y, (16 << 16) + 5 * 0x10000);
}

// ---- Quake and hand-over -----------------------------------------------------------------------

TEST_F(BgLayerTest, QuakeTablesAlternateAndSettle) {
    // The index is the quake counter, so a counter at rest must find 0 here.
    EXPECT_EQ(bg_quake_x_table[0], 0);
    EXPECT_EQ(bg_quake_x_table[1], -1);
    EXPECT_EQ(bg_quake_x_table[2], 1);
    // Pair k covers entries 2k + 1 and 2k + 2, so pair 30 is entries 61 and 62.
    EXPECT_EQ(bg_quake_x_table[61], -11);  // pair 30
    EXPECT_EQ(bg_quake_x_table[128], 15);
    EXPECT_EQ(bg_quake_x_table[129], -15);
    EXPECT_EQ(bg_quake_x_table[135], 0);
    EXPECT_EQ(bg_quake_y_table[2], 1);
    EXPECT_EQ(bg_quake_y_table[50], 13);   // pair 24
    EXPECT_EQ(bg_quake_y_table[52], 11);   // pair 25 drops back
    EXPECT_EQ(bg_quake_y_table[76], 14);
    // Neighbouring entries are opposite in sign, so a counter going down by one throws the layer
    // from side to side. The pairs checked end with entries 127 and 128.
    for (uint32_t i = 1; i <= 128; i += 2) {
        EXPECT_EQ(bg_quake_x_table[i], -bg_quake_x_table[i + 1]);
        EXPECT_EQ(bg_quake_y_table[i], -bg_quake_y_table[i + 1]);
    }
}

TEST_F(BgLayerTest, DisplayPositionsCarryTheQuakeToThePlanes) {
    gs().bg_layer_count = 2;
    gs().bg_layer_set[0].scroll_x = 500 << 16;
    gs().bg_layer_set[0].pos_y = 20 << 16;
    main().pos_y = 10 << 16;
    gs().bg_quake_x = 7;  // -2
    gs().bg_quake_y = 4;  // +2
    bg_layers_apply_quake();
    EXPECT_EQ(gs().bg_layer_set[0].disp_x, 500 - 192 - 2);
    EXPECT_EQ(gs().bg_layer_set[0].disp_y, 22);
    EXPECT_EQ(main().disp_x_copy, 512 - 192 - 2);
    EXPECT_EQ(main().disp_y_copy, 12);
    bg_planes_update();
    // Layer n goes to bg_layer_pos[n] and, with x negated, to plane n + 1: here 512 - 192 - 2 =
    // 318 becomes -318 on plane 2.
    EXPECT_EQ(gs().bg_layer_pos[1].x, 318 << 16);
    EXPECT_EQ(gs().bg_layer_pos[1].y, (12 + 16) << 16);
    EXPECT_EQ(gs().bg_plane_scroll[2].x, -318 * 65536);
    EXPECT_EQ(gs().bg_plane_scroll[2].y, (768 - 12) << 16);
    // The low variant sets the picture 8 lines differently: 8 more in the layer position and 8
    // less in the plane scroll.
    bg_planes_update_low();
    EXPECT_EQ(gs().bg_layer_pos[1].y, (12 + 8 + 16) << 16);
    EXPECT_EQ(gs().bg_plane_scroll[2].y, (760 - 12) << 16);
    gs().bg_cam_flags = 1;  // the camera's x while it moves
    main().cam_x = 600 << 16;
    bg_layers_apply_quake();
    EXPECT_EQ(main().disp_x, 600 - 192 - 2);
    bg_layer_place(1);  // always from scroll_x, no quake
    EXPECT_EQ(main().disp_x, 320);
    EXPECT_EQ(main().disp_y, 10);
    // The single-layer call gives 318 and not 406, so unlike bg_layers_apply_quake it does not
    // take the camera's x, although the camera flag is still set.
    bg_layer_apply_quake(1);
    EXPECT_EQ(main().disp_x, 318);
    gs().bg_quake_x = 0;
    // Layer 5 was cleared by the fixture, so its centre is 0 and its left edge -192; it can be
    // shown although bg_layer_count is 2.
    bg_layer_show(5);
    EXPECT_EQ(gs().bg_layer_pos[5].x, -192 << 16);
    EXPECT_EQ(gs().bg_plane_scroll[6].x, 192 << 16);
    bg_layer3_setup();
    bg_layer3_show();
    EXPECT_EQ(gs().bg_plane_scroll[4].x, (192 - 512) * 65536);
    EXPECT_EQ(gs().bg_plane_scroll[4].y, 768 << 16);
}

// ---- Set-ups and resets ------------------------------------------------------------------------

struct SetupCase {
    uint8_t stage;
    // The expected background, which need not equal the stage number.
    uint16_t bg;
    // The logic and the graphics count layers separately, and the two may differ, as on stage 7
    // with 3 and 2.
    uint8_t layers, gfx_layers;
    // rate_x2 is compared only where the case has three layers; in the other rows it is not
    // checked.
    int32_t rate_x0, rate_y0, rate_x2;
    int16_t min_x0, max_x0, min_x1, max_x1, max_y;
    // Goes by stage and not by background: stages 4 and 17 share background 4 but expect 48 and
    // 40.
    int16_t offset_y;
};

TEST_F(BgLayerTest, StageSetupTakesTheBackgroundsRows) {
    const SetupCase cases[] = {
        {0, 0, 2, 2, 0xE000, 0xA000, 0, 272, 692, 272, 752, 240, 40},
        {2, 2, 3, 3, 0xD000, 0xD000, 0x8000, 333, 695, 272, 748, 240, 40},
        {4, 4, 2, 1, 0xA000, 0xC000, 0xA000, 333, 695, 272, 752, 240, 48},
        {7, 7, 3, 2, 0x9000, 0xE000, 0x9000, 335, 704, 271, 752, 192, 40},
        {13, 13, 2, 2, 0xC000, 0xE000, 0, 360, 687, 268, 760, 227, 40},
        {17, 4, 2, 1, 0xA000, 0xC000, 0xA000, 333, 695, 272, 752, 240, 40},  // stage 17 uses background 4
        {20, 20, 2, 2, 0x8000, 0xE000, 0, 452, 572, 452, 572, 184, 40},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(int(c.stage));
        startStage(c.stage);
        // Leftovers from an earlier stage, to show that the set-up clears the quake and the
        // offset.
        gs().bg_quake_x = 5;
        gs().bg_offset_x = 9;
        bg_stage_setup();
        EXPECT_EQ(gs().bg_no, c.bg);
        EXPECT_EQ(gs().bg_layer_count, c.layers);
        EXPECT_EQ(gs().bg_gfx_layer_count, c.gfx_layers);
        EXPECT_EQ(gs().bg_layer_set[0].rate_x, c.rate_x0);
        EXPECT_EQ(gs().bg_layer_set[0].rate_y, c.rate_y0);
        EXPECT_EQ(gs().bg_layer_set[1].rate_x, 0x10000);
        if (c.layers == 3) {
            EXPECT_EQ(gs().bg_layer_set[2].rate_x, c.rate_x2);
        }
        EXPECT_EQ(gs().bg_layer_set[0].min_x, c.min_x0);
        EXPECT_EQ(gs().bg_layer_set[0].max_x, c.max_x0);
        EXPECT_EQ(gs().bg_layer_set[1].min_x, c.min_x1);
        EXPECT_EQ(gs().bg_layer_set[1].max_x, c.max_x1);
        EXPECT_EQ(gs().bg_layer_set[1].max_y, c.max_y);
        EXPECT_EQ(gs().stage_disp_offset_y, c.offset_y);
        EXPECT_EQ(gs().bg_quake_x, 0);
        EXPECT_EQ(gs().bg_offset_x, 0);
        EXPECT_EQ(gs().bg_scroll_limit, 8);
        EXPECT_EQ(gs().bg_zoom, 64);
        EXPECT_EQ(gs().bg_zoom_level, 64);
        for (uint32_t i = 0; i < kBgLayers; ++i) {
            EXPECT_EQ(gs().bg_layer_set[i].layer_no, i);
            // The set-up leaves the start positions at 0; placing the layers is left to the first
            // frame of the stage routine.
            EXPECT_EQ(gs().bg_layer_set[i].start_x, 0);
            EXPECT_EQ(gs().bg_layer_set[i].shift, 0);
        }
        EXPECT_FALSE(game_stopped());
    }
}

TEST_F(BgLayerTest, ScreenSetupAndLayerThree) {
    startStage(0);
    gs().bg_layer_set[2].step = 7;
    // The screen's file is loaded before bg_setup uses it, and a failed load ends the test here.
    ASSERT_TRUE(bg_screen_file_load(2));
    bg_setup(2);
    EXPECT_EQ(gs().bg_layer_count, 1);
    EXPECT_EQ(gs().bg_gfx_layer_count, 1);
    EXPECT_EQ(gs().bg_enable_shown, 1);
    EXPECT_EQ(gs().bg_layer_set[0].scroll_x, 256 << 16);
    EXPECT_EQ(gs().bg_layer_set[0].start_x, 256);
    EXPECT_EQ(gs().bg_layer_set[0].rate_x, 0x10000);
    EXPECT_EQ(gs().bg_layer_set[2].step, 7);  // the steps are left as they are
    EXPECT_EQ(gs().stage_disp_offset_y, 40);
    // Turns on bit 3, the one for layer 3, so that its clearing by bg_layer3_setup can be seen.
    bg_enable_set(8);
    bg_layer3_setup();
    EXPECT_EQ(gs().bg_layer_set[3].scroll_x, 16 << 16);
    EXPECT_EQ(gs().bg_layer_set[3].disp_x, 0);
    EXPECT_EQ(gs().bg_layer_set[3].layer_no, 3);
    EXPECT_EQ(gs().bg_enable & 8, 0);
    EXPECT_EQ(gs().bg_plane_scroll[4].y, 768 << 16);
}

TEST_F(BgLayerTest, ResetsReturnTheLayersToTheirStart) {
    gs().bg_layer_set[0].start_x = 464;
    gs().bg_layer_set[0].start_y = 16;
    gs().bg_layer_set[0].scroll_x = 700 << 16;
    // The fraction 0x1234 tells the axes apart: the reset replaces x as a whole but only the pixel
    // half of y.
    gs().bg_layer_set[0].pos_y = (90 << 16) | 0x1234;
    gs().bg_zoom = 40;
    gs().bg_zoom_level = 40;
    bg_layers_reset();
    EXPECT_EQ(gs().bg_layer_set[0].scroll_x, 464 << 16);
    EXPECT_EQ(gs().bg_layer_set[0].pos_x, 464 << 16);
    EXPECT_EQ(gs().bg_layer_set[0].pos_y, (16 << 16) | 0x1234);  // the pixel part only
    EXPECT_EQ(gs().bg_zoom, 64);
    EXPECT_EQ(gs().bg_zoom_level, 64);
    gs().bg_shared_camera = gs().bg_hold = gs().bg_intro_active = 1;
    gs().bg_state = 3;
    gs().bg9_rise_state = 2;
    for (BgLayer& l : gs().bg_layer_set) l.step = l.sub_step = 3;
    bg_state_clear();
    // The fields are joined with OR, so one check fails if a single one of them is left nonzero.
    EXPECT_EQ(gs().bg_shared_camera | gs().bg_hold | gs().bg_intro_active | gs().bg_state |
                  gs().bg9_rise_state,
              0);
    for (const BgLayer& l : gs().bg_layer_set) EXPECT_EQ(l.step | l.sub_step, 0);
}

TEST_F(BgLayerTest, MainStepRunsTheStatesAndCountsTheQuakeInTheLast) {
    startStage(5);
    bg_main();  // state 0: set-up
    EXPECT_EQ(gs().bg_state, 1);
    EXPECT_EQ(gs().bg_layer_set[1].step, 0);
    bg_main();  // state 1: layer 3 and the first routine frame (placing)
    EXPECT_EQ(gs().bg_state, 2);
    EXPECT_EQ(gs().bg_layer_set[1].step, 1);
    EXPECT_EQ(gs().bg_layer_set[3].scroll_x, 16 << 16);
    // Set while bg_state is 2: the next call moves on to state 3 without counting, and the
    // countdown begins with the call after it.
    gs().bg_quake_x = gs().bg_quake_y = 2;
    bg_main();
    EXPECT_EQ(gs().bg_state, 3);
    EXPECT_EQ(gs().bg_quake_x, 2);
    bg_main();
    EXPECT_EQ(gs().bg_quake_x, 1);
    EXPECT_EQ(gs().bg_quake_y, 1);
    // A frozen scene holds the quake counters where they are.
    gs().scene_freeze = 0x80;
    bg_main();
    EXPECT_EQ(gs().bg_quake_x, 1);
    gs().scene_freeze = 0;
    // The first call takes the counter from 1 to 0, and the second shows that it stops there
    // instead of going below zero.
    bg_main();
    bg_main();
    EXPECT_EQ(gs().bg_quake_x, 0);
    EXPECT_EQ(gs().bg_layer_disp[1].x, gs().bg_layer_set[1].disp_x);  // latched and shown
}

// ---- Queries -----------------------------------------------------------------------------------

TEST_F(BgLayerTest, ScrollQueries) {
    main().scroll_x = 600 << 16;
    main().pos_y = 33 << 16;
    EXPECT_EQ(bg_scroll_x(), 600);
    EXPECT_EQ(bg_scroll_y(), 33);
    // On a special stage the x query gives the fixed centre 512 and ignores the layer's 600.
    gs().special_stage = 21;
    EXPECT_EQ(bg_scroll_x(), 512);
}

TEST_F(BgLayerTest, ObjectsInViewOfTheirLayer) {
    ObjWork obj{};
    // The layer word is the layer number plus one, which leaves 0 free for an object on no layer.
    obj.bg_layer = 2;  // layer 1, centre 512
    // The view reaches one pixel past the half width: 192 + 1 is in and 194 is out.
    obj.x = (512 + 193) << 16;
    EXPECT_TRUE(obj_in_view(&obj));
    obj.x = (512 + 194) << 16;
    EXPECT_FALSE(obj_in_view(&obj));
    obj.kind = uint16_t(-77);  // reaches 32 further right
    EXPECT_TRUE(obj_in_view(&obj));
    obj.x = (512 - 194) << 16;
    EXPECT_FALSE(obj_in_view(&obj));
    // 202 is exactly 192 + 10, so a margin equal to the excess still counts as in view.
    obj.x = (512 - 202) << 16;
    EXPECT_TRUE(obj_in_view_margin(&obj, 10));
    EXPECT_FALSE(obj_in_view_margin(&obj, 9));
    gs().bg_cam_flags = 1;  // the camera's x while it moves
    // With the centre at 300 the object at 310 is 10 pixels away and needs no margin; measured
    // from scroll_x it would be out.
    main().cam_x = 300 << 16;
    EXPECT_TRUE(obj_in_view_margin(&obj, 0));
    gs().bg_cam_flags = 0;
    // The vertical test measures from scroll_y: 32 below it (68) is still in and 67 is out, while
    // 256 above it (356) is in.
    main().scroll_y = 100 << 16;
    obj.y = 68 << 16;
    EXPECT_TRUE(obj_in_view_y(&obj));
    obj.y = 67 << 16;
    EXPECT_FALSE(obj_in_view_y(&obj));
    obj.y = 356 << 16;
    EXPECT_TRUE(obj_in_view_y(&obj));
    // 250 is 58 past the half width; far means strictly beyond the margin, so 57 gives true and 58
    // false.
    obj.x = (512 + 250) << 16;
    EXPECT_TRUE(bg_obj_far_from_layer(&obj, 1, 57));
    EXPECT_FALSE(bg_obj_far_from_layer(&obj, 1, 58));
}

// An object on no layer (layer word 0) lies in screen coordinates: the tests never read the
// record before layer 0.
TEST_F(BgLayerTest, AnObjectOnNoLayerIsTestedAgainstTheScreen) {
    ObjWork obj{};
    obj.bg_layer = 0;
    obj.x = 380 << 16;
    obj.y = 100 << 16;
    // Both layers are moved far away, so a test that read either record by mistake would put the
    // object out of view.
    main().scroll_x = 900 << 16;
    gs().bg_layer_set[0].scroll_x = 5000 << 16;
    EXPECT_TRUE(obj_in_view(&obj));
    EXPECT_TRUE(obj_in_view_y(&obj));
    // The screen is 384 wide (2 x 192): 380 lies on it and 390 is past its right edge.
    obj.x = 390 << 16;
    EXPECT_FALSE(obj_in_view(&obj));
    obj.bg_layer = 9;  // past the seven layers: the screen too
    EXPECT_FALSE(obj_in_view(&obj));
}

TEST_F(BgLayerTest, DisplayPositionOfABoundObject) {
    ObjWork obj{};
    obj.x = 700 << 16;
    obj.y = 30 << 16;
    obj_set_disp_pos(&obj);
    EXPECT_EQ(obj.disp_x, 700);
    EXPECT_EQ(obj.disp_y, 30);
    // The object holds a pointer to its layer's x, so this variable has to outlive the call; the
    // layer is 48 right of 512, and the object is shown 48 further left, at 652.
    int16_t layerX = 560;
    obj.on_layer = 1;
    obj.layer_pos = &layerX;
    obj_set_disp_pos(&obj);
    EXPECT_EQ(obj.disp_x, 700 - (560 - 512));
}

}  // namespace
