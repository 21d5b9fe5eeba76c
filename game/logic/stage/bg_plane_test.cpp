// The render side of the background: position latching and zoom offsets, the zoom steps and the
// battle zoom control, the enable mask and the layer transforms.
#include <gtest/gtest.h>

#include "game/logic/runtime/display.h"
#include "game/logic/stage/stage_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

class BgPlane : public stage_test::StageTest {
protected:
    void SetUp() override {
        stage_test::StageTest::SetUp();
        bg_zoom_reset();
        gs().bg_zoom_level = gs().bg_zoom_limit = 64;
        gs().bg_zoom_active = 0;
        gs().bg_hold = 0;
        gs().bg_intro_active = 0;
        gs().bg_layer_set[1].min_x = 272;
        gs().bg_layer_set[1].max_x = 752;
        gs().bg_layer_set[1].scroll_x = 512 << 16;
    }
    // Screen position of a layer point through bg_matrix[n].
    void toScreen(uint32_t n, float x, float y, float* sx, float* sy) {
        const float in[3] = {x, y, 0};
        float out[3];
        mtx_transform_point(gs().bg_matrix[n], in, out);
        *sx = out[0];
        *sy = out[1];
    }
};

struct OffsetCase {
    uint16_t zoom;
    int16_t cx, cy;
    int16_t x, y;
};

TEST_F(BgPlane, ZoomOffsetsKeepTheCentreWithSixteenBitProducts) {
    const OffsetCase cases[] = {
        {48, 192, 224, 48, 61},     // 16 x 192 >> 6, 16 x 245 >> 6
        {63, 192, 224, 3, 3},       // one unit in
        {64, 192, 224, 0, 0},       // at rest
        {80, 192, 224, -48, -61},   // zoomed out: negative offsets
        {1, 1000, 224, 472, 241},   // 63 x 1000 = 63000 >> 6 = 984, modulo 512
        {2, 2000, 0, 401, 20},      // 62 x 2000 = 124000 wraps to 58464 in 16 bits, >> 6 = 913, mod 512
        {65, 20, 1259, 0, -19},     // 1 x 1280 >> 6 = 20: the offset -20 is shown as -19
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.zoom);
        gs().bg_zoom = uint16_t(c.zoom + 1);
        bg_zoom_in_step(c.cx, c.cy, 1);
        EXPECT_EQ(gs().bg_zoom, c.zoom);
        EXPECT_EQ(gs().bg_zoom_offset_x, c.x);
        EXPECT_EQ(gs().bg_zoom_offset_y, c.y);
        EXPECT_FLOAT_EQ(gs().bg_zoom_factor, 64.0f / float(c.zoom));
    }
}

TEST_F(BgPlane, ZoomStepsStopAtTheirLimitsAndSetOnlyTheFactor) {
    gs().bg_zoom = 1;
    bg_zoom_in_step(192, 224, 1);
    EXPECT_EQ(gs().bg_zoom, 1);
    EXPECT_FLOAT_EQ(gs().bg_zoom_factor, 64.0f);
    gs().bg_zoom = 3;
    bg_zoom_in_step(192, 224, 5);  // a step past 1 stops at 1: the factor never divides by 0
    EXPECT_EQ(gs().bg_zoom, 1);
    gs().bg_zoom = 65472;
    bg_zoom_out_step(192, 224, 1);
    EXPECT_EQ(gs().bg_zoom, 65472);
    EXPECT_FLOAT_EQ(gs().bg_zoom_factor, 1.0f / 1023.0f);
    bg_zoom_reset();
    bg_zoom_set(32);
    EXPECT_EQ(gs().bg_zoom, 64);
    EXPECT_FLOAT_EQ(gs().bg_zoom_factor, 2.0f);
    bg_zoom_in_step(192, 224, 1);  // a later step recomputes the factor from bg_zoom
    EXPECT_FLOAT_EQ(gs().bg_zoom_factor, 64.0f / 63.0f);
}

TEST_F(BgPlane, ZoomControlZoomsInOneUnitAFrameAndBack) {
    gs().camera_target_x = 512;  // inside layer 1's range: the centre is the bottom middle
    gs().camera_target_y = 40;
    gs().camera_zoom_amount = 4;
    gs().camera_flags = 0x1101;
    for (int i = 0; i < 4; ++i) {
        bg_zoom_control();
        gs().camera_flags_prev = gs().camera_flags;
    }
    EXPECT_EQ(gs().bg_zoom_active, 1);
    EXPECT_EQ(gs().bg_zoom_centre_x, 192);
    EXPECT_EQ(gs().bg_zoom_centre_y, 224);
    EXPECT_EQ(gs().bg_zoom_level, 60);
    EXPECT_EQ(gs().bg_zoom, 60);
    bg_zoom_control();  // at the limit: holds
    EXPECT_EQ(gs().bg_zoom, 60);
    gs().camera_zoom_amount = 2;  // a smaller request follows one unit a frame
    bg_zoom_control();
    EXPECT_EQ(gs().bg_zoom, 61);
    gs().camera_flags = 0;
    for (int i = 0; i < 3; ++i) bg_zoom_control();
    EXPECT_EQ(gs().bg_zoom_level, 64);
    EXPECT_EQ(gs().bg_zoom_active, 0);
    EXPECT_EQ(gs().bg_zoom, 64);
    EXPECT_EQ(gs().bg_zoom_offset_x, 0);
    EXPECT_FLOAT_EQ(gs().bg_zoom_factor, 1.0f);
}

TEST_F(BgPlane, ZoomCentreIsTakenOnceAtTheRequestsStart) {
    gs().camera_target_x = 900;  // outside layer 1's range: the target's screen x
    gs().camera_target_y = 100;
    gs().camera_zoom_amount = 8;
    gs().camera_flags = 0x1101;
    bg_zoom_control();
    EXPECT_EQ(gs().bg_zoom_centre_x, 900 - 512 + 192);
    EXPECT_EQ(gs().bg_zoom_centre_y, 124);
    gs().camera_flags_prev = gs().camera_flags;
    gs().camera_target_x = 300;
    gs().camera_flags = 0x1103;  // a new low bit, but the zoom is active: the centre stays
    bg_zoom_control();
    EXPECT_EQ(gs().bg_zoom_centre_x, 580);
    gs().camera_target_x = 100;
    gs().camera_target_y = 400;  // above the screen: the centre's y is 0
    gs().bg_zoom_active = 0;
    gs().camera_flags_prev = 0;
    bg_zoom_control();
    EXPECT_EQ(gs().bg_zoom_centre_x, 100 - 512 + 192);
    EXPECT_EQ(gs().bg_zoom_centre_y, 0);
}

TEST_F(BgPlane, ZoomControlWaitsForHoldIntroAndSpecialStage) {
    gs().camera_zoom_amount = 8;
    gs().camera_flags = 1;
    gs().bg_hold = 1;
    bg_zoom_control();
    EXPECT_EQ(gs().bg_zoom, 64);
    gs().bg_hold = 0;
    gs().special_stage = 3;
    bg_zoom_control();
    EXPECT_EQ(gs().bg_zoom, 64);
    gs().special_stage = 0;
    gs().bg_intro_active = 1;
    bg_zoom_control();
    EXPECT_EQ(gs().bg_zoom, 64);
    gs().bg_intro_active = 0;
    bg_zoom_control();
    EXPECT_EQ(gs().bg_zoom, 63);
    gs().bg_intro_active = 1;  // once zoomed, an intro does not stop the control
    bg_zoom_control();
    EXPECT_EQ(gs().bg_zoom, 62);
}

TEST_F(BgPlane, PositionsLatchAndShiftByTheZoomOffsets) {
    bg_layer_pos_clear_all();
    bg_plane_scroll_clear_all();
    bg_set_layer_pos(1, 320, 40);
    bg_set_plane_scroll(2, -320, 728);
    EXPECT_EQ(gs().bg_layer_pos[1].x, 320 << 16);
    EXPECT_EQ(gs().bg_layer_pos[1].y, 56 << 16);  // 16 lines lower
    EXPECT_EQ(gs().bg_layer_pos[1].latched_x, 0);
    EXPECT_EQ(gs().bg_plane_scroll[2].latched_y, 728 << 16);  // planes latch at once
    gs().bg_zoom_offset_x = 10;
    gs().bg_zoom_offset_y = 4;
    bg_positions_zoom();
    EXPECT_EQ(gs().bg_layer_disp[1].x, 10);  // not latched yet
    bg_positions_latch();
    bg_positions_zoom();
    EXPECT_EQ(gs().bg_layer_disp[1].x, 330);
    EXPECT_EQ(gs().bg_layer_disp[1].y, 52);
    EXPECT_EQ(gs().bg_plane_disp[2].x, -310);
    EXPECT_EQ(gs().bg_plane_disp[2].y, 724);
}

TEST_F(BgPlane, EnableMaskAndItsShownCopy) {
    gs().bg_enable = gs().bg_enable_shown = 0;
    bg_enable_set(0x5);
    EXPECT_EQ(gs().bg_enable_shown, 0x5);
    gs().bg_enable |= 0x8;
    EXPECT_EQ(gs().bg_enable_shown, 0x5);
    bg_enable_copy();
    EXPECT_EQ(gs().bg_enable_shown, 0xD);
    bg_enable_clear(0x4);
    EXPECT_EQ(gs().bg_enable, 0x9);
    EXPECT_EQ(gs().bg_enable_shown, 0x9);
}

TEST_F(BgPlane, LayerTransformScrollsFlipsAndZooms) {
    gs().screen_scale_x = gs().screen_scale_y = 1.0f;
    gs().bg_layer_disp[1] = {320, 56};
    bg_layer_matrix(1);
    float sx, sy;
    toScreen(1, 320, 56, &sx, &sy);  // the display position is the bottom left corner
    EXPECT_FLOAT_EQ(sx, 0);
    EXPECT_FLOAT_EQ(sy, 224);
    toScreen(1, 704, 280, &sx, &sy);
    EXPECT_FLOAT_EQ(sx, 384);
    EXPECT_FLOAT_EQ(sy, 0);
    gs().bg_zoom_factor = 2.0f;
    bg_layer_matrix(1);
    toScreen(1, 420, 106, &sx, &sy);
    EXPECT_FLOAT_EQ(sx, 200);
    EXPECT_FLOAT_EQ(sy, 348);
    gs().bg_zoom_factor = 1.0f;
    gs().bg_plane_disp[4] = {-100, 700};
    bg_plane_matrix(3);  // plane n + 1 into bg_matrix[n]
    toScreen(3, -100, 700, &sx, &sy);
    EXPECT_FLOAT_EQ(sx, 0);
    EXPECT_FLOAT_EQ(sy, 224);
}

TEST_F(BgPlane, PlaneMatrixOfTheLastLayerReadsNoPlaneAfterTheEighth) {
    float before[16];
    std::memcpy(before, gs().bg_matrix[7], sizeof before);
    gs().bg_plane_disp[7] = {5, 5};
    bg_plane_matrix(7);  // there is no plane 8: nothing is read or written
    EXPECT_EQ(std::memcmp(before, gs().bg_matrix[7], sizeof before), 0);
}

TEST_F(BgPlane, StageAndEndingMasksChooseTheTransforms) {
    for (float* m : gs().bg_matrix) std::fill(m, m + 16, 0.0f);
    gs().bg_stage = 8;  // mask 0x26: layers 2, 5 and 6
    bg_stage_matrices();
    for (uint32_t n = 0; n < 8; ++n)
        EXPECT_EQ(gs().bg_matrix[n][15] == 1.0f, n == 2 || n == 5 || n == 6) << n;
    for (float* m : gs().bg_matrix) std::fill(m, m + 16, 0.0f);
    gs().bg_ending_picture = 10;  // mask 0xe4: planes 0, 1, 2 and 5, then layer 3
    bg_ending_matrices();
    for (uint32_t n = 0; n < 8; ++n)
        EXPECT_EQ(gs().bg_matrix[n][15] == 1.0f, n == 0 || n == 1 || n == 2 || n == 3 || n == 5)
            << n;
    bg_view_setup();
    const float in[3] = {10, 20, 0};
    float out[3];
    mtx_transform_point(gs().bg_base_matrix, in, out);
    EXPECT_FLOAT_EQ(out[0], 10);
    EXPECT_FLOAT_EQ(out[1], 204);
}

}  // namespace
