// Object motion helpers: the direction and angle tables, directions and distances, the n-frame
// aims that land exactly on the target pixel (every mode, negative distances), predictions,
// movement along a direction and the character data load.
#include "game/logic/runtime/obj_motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/logic/runtime/gfx_group.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

int16_t px(int32_t v) {
    return int16_t(v >> 16);
}

// The odd fractions 0x1234 and 0xABCD are there so that an aim which failed to reset the fraction
// would miss its exact landing value.
ObjWork at(int16_t x, int16_t y) {
    ObjWork o{};
    o.x = int32_t(uint32_t(uint16_t(x)) << 16 | 0x1234);
    o.y = int32_t(uint32_t(uint16_t(y)) << 16 | 0xABCD);
    return o;
}

// Plays n frames exactly as the game steps them, so the aims are checked against the real movement
// and not against their own formulas.
void run(ObjWork& o, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        obj_move_x(&o);
        obj_move_y(&o);
    }
}

TEST(ObjMotion, DirectionTable) {
    EXPECT_EQ(dir_table[0][0], 0);
    // The +y component is 65536 * 7 / 9, rounded down to 50972, which is the vertical squash; the
    // x component keeps the full 65536.
    EXPECT_EQ(dir_table[0][1], 50972);
    EXPECT_EQ(dir_table[32][0], 46340);
    EXPECT_EQ(dir_table[32][1], 36042);
    EXPECT_EQ(dir_table[64][0], 65536);
    EXPECT_EQ(dir_table[64][1], 0);
    EXPECT_EQ(dir_table[128][0], 0);
    EXPECT_EQ(dir_table[128][1], -50972);
    EXPECT_EQ(dir_table[192][0], -65536);
    for (int k = 0; k < 256; ++k) {
        // The tolerance of 4 leaves room for rounding in the table entries, in units of 1/65536.
        EXPECT_NEAR(dir_table[k][0], 65536 * std::sin(2 * M_PI * k / 256), 4) << k;
        EXPECT_NEAR(dir_table[k][1], 50972 * std::cos(2 * M_PI * k / 256), 4) << k;
    }
}

TEST(ObjMotion, AngleTable) {
    // The first index is the x length and the second the y length, so column0 runs along growing x
    // and climbs toward 64, the +x direction.
    const uint8_t column0[8] = {32, 36, 46, 51, 54, 56, 57, 58};
    const uint8_t row0[8] = {32, 21, 13, 10, 6, 5, 5, 4};
    const uint8_t diagonal[8] = {32, 32, 32, 29, 30, 29, 28, 29};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(angle_table[i][0], column0[i]) << i;
        EXPECT_EQ(angle_table[0][i], row0[i]) << i;
        EXPECT_EQ(angle_table[i][i], diagonal[i]) << i;
    }
    // With a zero y length the entry reaches a full quarter turn only from 52 on; 51 still gives
    // 63.
    EXPECT_EQ(angle_table[51][0], 63);
    EXPECT_EQ(angle_table[52][0], 64);
    EXPECT_EQ(angle_table[0][31], 1);
    EXPECT_EQ(angle_table[0][32], 0);
    // Equal lengths settle at 27 and not 32, because a direction's y step is only 7/9 as long and
    // more of it is needed to follow the diagonal: atan(7/9) is about 27 of 256 steps.
    for (int a = 16; a < 128; ++a) EXPECT_EQ(angle_table[a][a], 27) << a;
    const uint8_t row127[16] = {64, 60, 57, 54, 51, 48, 45, 43, 40, 38, 36, 34, 32, 31, 29, 28};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(angle_table[127][8 * i], row127[i]) << i;
    int off = 0;
    for (int a = 0; a < 128; ++a)
        for (int b = 0; b < 128; ++b) {
            // The reference angle takes each length as one more than its index, which also keeps
            // atan2 away from (0, 0), and scales radians so that pi becomes 128.
            const double want = std::round(128 / M_PI * std::atan2(a + 1.0, 9.0 * (b + 1) / 7.0));
            if (a < 10 && b < 10) {
                // Entries with both lengths below 10 are coarse, so they are only counted when
                // more than one step off; at most 30 of these 100 may be.
                off += std::abs(angle_table[a][b] - want) > 1;
                continue;
            }
            EXPECT_LE(std::abs(angle_table[a][b] - want), 1) << a << "," << b;
        }
    EXPECT_LE(off, 30);
}

TEST(ObjMotion, AnglesByQuadrant) {
    struct Row {
        int16_t dx, dy;
        int32_t angle, dir32;
    };
    // The expected values follow from mirroring: (5000, -5000) is halved six times to (78, 78),
    // whose entry is 27, and 128 - 27 gives 101; with both lengths negative it is 128 + 27 = 155.
    // In (-1, 1000) the x length is halved away to 0, leaving plain +y.
    for (const Row& r : {Row{0, 0, 32, 4}, Row{0, 100, 0, 0}, Row{100, 0, 64, 8}, Row{0, -100, 128, 16},
                         Row{-100, 0, 192, 24}, Row{-3, 0, 205, 26}, Row{200, 0, 64, 8}, Row{5000, -5000, 101, 13},
                         Row{-5000, -5000, 155, 19}, Row{-32768, 0, 192, 24}, Row{127, 8, 60, 8},
                         Row{-127, 8, 196, 25}, Row{-1, 1000, 0, 0}}) {
        EXPECT_EQ(get_angle(10, 20, int16_t(10 + r.dx), int16_t(20 + r.dy)), r.angle) << r.dx << "," << r.dy;
        // Angle 205 becomes (205 + 4) >> 3 = 26, which shows the rounding to the nearest of 32.
        EXPECT_EQ(get_dir32(10, 20, int16_t(10 + r.dx), int16_t(20 + r.dy)), r.dir32) << r.dx << "," << r.dy;
    }
}

// Lengths up to 127 index the angle table as they are; longer ones are halved until the larger
// fits, so (254, 20) reads the entry of (127, 10).
TEST(ObjMotion, AnglesHalveOnlyLengthsBeyondTheTable) {
    struct Row {
        int16_t dx, dy;
        int a, b;
    };
    // (1016, 80) takes three halvings, through (508, 40) and (254, 20). The odd bits of (255, 21)
    // are dropped, so it shares the entry of (254, 20).
    for (const Row& r : {Row{127, 10, 127, 10}, Row{10, 127, 10, 127}, Row{127, 1, 127, 1}, Row{254, 20, 127, 10},
                         Row{255, 21, 127, 10}, Row{128, 2, 64, 1}, Row{1016, 80, 127, 10}}) {
        EXPECT_EQ(get_angle(0, 0, r.dx, r.dy), angle_table[r.a][r.b]) << r.dx << "," << r.dy;
    }
    // The entries differ where it matters: halving (127, 10) would read another direction.
    EXPECT_NE(angle_table[127][10], angle_table[63][5]);
    EXPECT_NE(angle_table[127][1], angle_table[63][0]);
}

TEST(ObjMotion, TableDistanceCountsVerticalLengthsAtSevenNinths) {
    EXPECT_EQ(get_distance(0, 0, 200, 0), 200u);
    EXPECT_EQ(get_distance(0, 0, -200, 0), 200u);
    // The y factor is slightly under 7/9 and the result is cut to an integer, so 900 gives 699 and
    // not 700.
    EXPECT_NEAR(double(get_distance(0, 0, 0, 900)), 700.0, 1.0);
    // Within 4 % of the squashed length (the table's direction is an estimate).
    EXPECT_NEAR(double(get_distance(50, 50, 350, 450)), std::hypot(300.0, 400.0 * 7 / 9), 432 * 0.04);
    // (300, 400) is halved twice to (75, 100), whose entry is 22, but the unhalved lengths are
    // multiplied.
    EXPECT_EQ(get_distance(50, 50, 350, 450),
              (300u * uint32_t(dir_table[22][0]) + 400u * uint32_t(dir_table[22][1])) >> 16);
    EXPECT_EQ(get_distance(7, 7, 7, 7), 0u);
    // The sum before the shift is above 2^31 here, so this would fail in signed 32-bit arithmetic.
    EXPECT_NEAR(double(get_distance(-16000, -16000, 16000, 16000)), std::hypot(32000.0, 32000.0 * 7 / 9), 40539 * 0.04);
}

TEST(ObjMotion, MoveByAngleIn88Speed) {
    ObjWork o{};
    o.direction = 16;  // dir_table[64]: +x
    // A speed of 2 << 8 is two pixels a step in 8.8.
    obj_move_by_angle(&o, 2 << 8);
    EXPECT_EQ(o.x, 2 * 65536);
    EXPECT_EQ(o.y, 0);
    o.direction = 32 + 64;  // masked to 32: dir_table[128], -y
    // A negative speed moves backward along the direction, so -y at speed -1 raises y by the
    // squashed length 50972.
    obj_move_by_angle(&o, -(1 << 8));
    EXPECT_EQ(o.y, 50972);
}

// ax and ay matter only to the test of obj_aim_to, which keeps them; the obj_move_to cases leave
// them zero.
struct AimCase {
    int16_t fromX, fromY, toX, toY;
    int32_t n;
    int32_t ax, ay;
};

TEST(ObjMotion, AimToLandsOnTheTargetPixelUnderTheAccelerations) {
    // The last case starts on its target: with acceleration 100 over 5 frames the speed begins at
    // -200, and the steps -200, -100, 0, 100, 200 bring it back.
    for (const AimCase& c : {AimCase{10, 20, 110, -50, 7, 0, 0}, AimCase{300, 40, -20, 41, 13, 0x1800, -0x4000},
                             AimCase{0, 0, 1, -1, 3, 12345, 777}, AimCase{-50, 9, -50, 9, 5, 100, 100}}) {
        ObjWork o = at(c.fromX, c.fromY);
        o.ax = c.ax;
        o.ay = c.ay;
        obj_aim_to(&o, c.n, c.toX, c.toY);
        EXPECT_EQ(o.ax, c.ax);
        run(o, c.n);
        // The whole word is compared, not just the pixel: the fraction was cleared and the
        // division remainder put into the position, so nothing is left over.
        EXPECT_EQ(o.x, c.toX << 16) << c.n;
        EXPECT_EQ(o.y, c.toY << 16) << c.n;
    }
    ObjWork o = at(5, 6);
    o.vx = o.vy = 99;
    // Zero frames must stop the object without dividing by n.
    obj_aim_to(&o, 0, 100, 100);
    EXPECT_EQ(o.x, 5 << 16);  // stopped where it is, whole pixels
    EXPECT_EQ(o.y, 6 << 16);
    EXPECT_EQ(o.vx | o.vy, 0);
    o = at(1, 2);
    o.ay = -0x2000;
    // Only y is aimed by this variant, with the upward or downward pull in ay left as it was.
    obj_aim_to_y(&o, 9, -40);
    run(o, 9);
    EXPECT_EQ(o.y, -40 << 16);
}

TEST(ObjMotion, MoveToByModeReachesTheTargetInNFrames) {
    for (int16_t mode : {0, 1, 2}) {
        // The one-pixel case over 4 frames leaves remainders in modes 1 and 2: 65536 / 10 is 6553
        // with 6 over, negative on x.
        for (const AimCase& c :
             {AimCase{10, 20, 110, -50, 7, 0, 0}, AimCase{300, 40, -20, 41, 13, 0, 0}, AimCase{0, 0, -1, 1, 4, 0, 0}}) {
            ObjWork o = at(c.fromX, c.fromY);
            // Set beforehand so that the check below proves the call clears it.
            o.stop_x = 1;
            obj_move_to(&o, c.n, c.toX, c.toY, mode, mode);
            EXPECT_EQ(o.stop_x, 0);
            if (mode == 1) {
                EXPECT_EQ(o.vx, o.ax);  // the first step from rest
            }
            if (mode == 0) {
                EXPECT_EQ(o.ax, 0);
            }
            run(o, c.n);
            EXPECT_EQ(px(o.x), c.toX) << mode;
            EXPECT_EQ(px(o.y), c.toY) << mode;
            // The exact fraction shows that the remainder was placed fully; a lost unit would
            // change it even while the pixel stayed right.
            EXPECT_EQ(o.x & 0xFFFF, 0x8000);  // half a pixel on both axes
            EXPECT_EQ(o.y & 0xFFFF, 0x8000);
            if (mode == 2) {
                EXPECT_EQ(o.vx, 0);  // braked to rest
                EXPECT_EQ(o.vy, 0);
            }
        }
    }
    ObjWork o = at(1, 1);
    o.vx = o.vy = o.ax = o.ay = 5;
    // With no frames to move in, mode 1 is ignored and speeds and accelerations are all cleared.
    obj_move_to(&o, 0, 9, 9, 1, 1);
    EXPECT_EQ(o.vx | o.vy | o.ax | o.ay, 0);
}

TEST(ObjMotion, MoveToFromVelocityKeepsTheSpeedItHas) {
    ObjWork o = at(0, 100);
    o.vx = 3 << 16;
    obj_move_to_from_vel(&o, 10, 80, 60, 0, 2);
    // At 3 pixels a frame, 10 frames cover 30 of the 80 pixels. The other 50, or 3276800 units,
    // over m = 55 give an acceleration of 59578 with 10 left over.
    EXPECT_EQ(o.x & 0xFFFF, 10);  // the fraction cleared, then the remainder added
    run(o, 10);
    EXPECT_EQ(o.x, 80 << 16);
    EXPECT_EQ(px(o.y), 60);
    EXPECT_EQ(o.vy, 0);  // y had no speed: mode 2 brakes to rest
    o = at(0, 0);
    o.vx = -(2 << 16);
    o.ax = o.ay = 9;
    // Unlike the other aims, zero frames leave the speed alone and clear only the accelerations.
    obj_move_to_from_vel(&o, 0, 5, 5, 0, 0);
    EXPECT_EQ(o.vx, -(2 << 16));
    EXPECT_EQ(o.ax | o.ay, 0);
}

TEST(ObjMotion, Predictions) {
    ObjWork o = at(100, 50);
    o.y = 50 << 16;
    o.vy = 4 << 16;
    o.ay = -(1 << 16);
    EXPECT_EQ(obj_predict_y(&o, 0), 50);
    // Four frames at 4 pixels rise 16, and the acceleration takes off 4 * 4 / 2 = 8.
    EXPECT_EQ(obj_predict_y(&o, 4), 50 + 16 - 8);
    EXPECT_EQ(obj_apex_y(&o), 50 + 4 * 4 - 6);  // t = 4: 4 v + 6 a
    // Stepping a copy gives heights 54, 57, 59, 60, 60, 59 and so on, so ten frames are enough to
    // pass the peak.
    ObjWork check = o;
    int32_t top = 0;
    for (int i = 0; i < 10; ++i) {
        obj_move_y(&check);
        top = std::max(top, int32_t(px(check.y)));
    }
    EXPECT_EQ(obj_apex_y(&o), top);
    // A speed that is not positive has no apex ahead, so the current pixel is returned.
    o.vy = -1;
    EXPECT_EQ(obj_apex_y(&o), 50);
    // Rising by less than a pixel a frame: the high word of vy is 0, so no apex is worked out.
    o.vy = 0x8000;
    o.ay = -0x1000;
    EXPECT_EQ(obj_apex_y(&o), 50);
    o.x = 0;
    o.y = 0;
    o.vx = 8 << 16;
    o.vy = 0;
    o.ay = 0;
    // Zero frames give 0 even though the object is heading toward +x, which is direction 8.
    EXPECT_EQ(obj_predict_dir(&o, 0), 0);
    EXPECT_EQ(obj_predict_dir(&o, 5), 8);  // straight toward +x
}

TEST(ObjMotion, CharacterDataAndAttributes) {
    static const uint8_t tables[25] = {};
    const uint8_t* saved[25];
    // The records are shared through gs(), so record 5 is saved here and put back below for the
    // other tests.
    std::memcpy(saved, gs().char_data_records[5], sizeof saved);
    // Each pointer gets its own address inside the dummy array, so the checks can tell which
    // pointer went to which slot.
    for (int i = 0; i < 25; ++i) gs().char_data_records[5][i] = tables + i;
    ObjWork o{};
    o.data_no = 5;
    obj_load_char_data(&o);
    EXPECT_EQ(o.tables[0], tables + 0);
    EXPECT_EQ(o.tables[6], tables + 2);
    EXPECT_EQ(o.tables[2], tables + 3);
    EXPECT_EQ(o.tables[13], tables + 10);
    EXPECT_EQ(o.tables[12], tables + 12);
    EXPECT_EQ(o.tables[19], tables + 15);
    EXPECT_EQ(o.box_table, tables + 16);
    EXPECT_EQ(o.attack_table, tables + 17);
    EXPECT_EQ(o.box_ptrs[5], tables + 23);
    EXPECT_EQ(o.attr_flags, 0x4200);
    EXPECT_EQ(o.base_attr, 0x2000);
    EXPECT_EQ(o.prio, 48);
    EXPECT_EQ(o.def_prio, 48);
    EXPECT_EQ(o.bg_layer, 2);
    std::memcpy(gs().char_data_records[5], saved, sizeof saved);
    ObjWork none{};
    none.data_no = 200;  // beyond the records: nothing loaded
    obj_load_char_data(&none);
    EXPECT_EQ(none.prio, 0);
    // A leftover pointer is planted so that the check proves the install overwrites the record.
    gs().char_data_records[11][3] = tables;
    char_data_builtin_install();
    EXPECT_EQ(gs().char_data_records[11][3], nullptr);
}

// The display wrappers: a registered object gets its display position and drawing attribute.
class ObjDisplayWrappers : public ::testing::Test {
protected:
    void SetUp() override {
        mSaved = gs().bg_layer_set[1];
        // Centres the layer's view on x = 1000, the point from which the in-view rows below are
        // measured.
        gs().bg_layer_set[1].scroll_x = 1000 << 16;
        gs().bg_layer_set[1].scroll_y = 0;
        std::memset(gs().bg_freeze, 0, sizeof gs().bg_freeze);
    }
    void TearDown() override {
        gs().bg_layer_set[1] = mSaved;
        std::memset(gs().bg_freeze, 0, sizeof gs().bg_freeze);
    }
    static ObjWork shown(int16_t x, int16_t y) {
        ObjWork o = at(x, y);
        // A nonzero group and sprite and disp_mode 1 make the object drawable. disp_x = -1 and a
        // zero draw_attr are the untouched state, so any change shows that a wrapper got past its
        // tests.
        o.gfx_group = 14;
        o.disp_mode = 1;
        o.frame.sprite = 1;
        o.base_attr = 5;
        o.bg_layer = 2;
        o.disp_x = -1;
        return o;
    }
    BgLayer mSaved{};
};

TEST_F(ObjDisplayWrappers, PositionsAndViewTests) {
    struct Row {
        void (*wrapper)(ObjWork*);
        int16_t x, y;
        uint16_t kind;
        int16_t dispX;  // -1: not registered
    };
    // The x view ends between 193 and 194 pixels from 1000. Kind 0xFFB3 is -77 as a signed word
    // and widens it, so 1220 is accepted. The y test ignores x, which is why 5000 passes.
    for (const Row& r :
         {Row{obj_disp_screen, 1500, 10, 0x10, 1500}, Row{obj_disp_screen_in_view, 1000, 10, 0x10, 1001},
          Row{obj_disp_screen_in_view, 1193, 10, 0x10, 1194}, Row{obj_disp_screen_in_view, 1194, 10, 0x10, -1},
          Row{obj_disp_screen_in_view, 806, 10, 0x10, -1}, Row{obj_disp_screen_in_view, 1220, 10, 0xFFB3, 1221},
          Row{obj_disp_screen_in_view_y, 5000, 250, 0x10, 5000}, Row{obj_disp_screen_in_view_y, 5, 257, 0x10, -1},
          Row{obj_disp_screen_in_view_y, 5, -33, 0x10, -1}, Row{obj_disp_stage, 77, 10, 0x10, 77},
          Row{obj_disp_layer, 1500, 10, 0x10, 1501}, Row{obj_disp_layer_in_view, 1100, 10, 0x10, 1101},
          Row{obj_disp_layer_in_view, 1300, 10, 0x10, -1}}) {
        ObjWork o = shown(r.x, r.y);
        o.kind = r.kind;
        r.wrapper(&o);
        EXPECT_EQ(o.disp_x, r.dispX) << r.x << "," << r.y;
        // Registration copies base_attr, here 5, into draw_attr; a rejected object keeps 0.
        EXPECT_EQ(o.draw_attr, r.dispX == -1 ? 0 : 5) << r.x << "," << r.y;
        if (r.dispX != -1) {
            EXPECT_EQ(o.disp_y, r.y);
        }
    }
}

TEST_F(ObjDisplayWrappers, LayerBoundObjectsAreDrawnRelativeToTheirLayer) {
    int16_t layerX = 700;
    ObjWork o = shown(800, 10);
    o.on_layer = 1;
    // Only the address is stored, so layerX has to outlive the wrapper call.
    o.layer_pos = &layerX;
    obj_disp_layer(&o);
    // The layer lies 700 - 512 = 188 pixels along, so the object shows at 800 - 188 = 612, plus
    // the layer wrapper's one-pixel shift.
    EXPECT_EQ(o.disp_x, 800 - (700 - 512) + 1);
}

TEST_F(ObjDisplayWrappers, AFrozenSceneRegistersNothing) {
    for (uint32_t b = 0; b < 4; ++b) {
        // Cleared on each round so that a single flag is set at a time, proving that each one
        // suppresses by itself.
        std::memset(gs().bg_freeze, 0, sizeof gs().bg_freeze);
        gs().bg_freeze[b] = 1;
        EXPECT_TRUE(disp_suppressed());
        for (void (*wrapper)(ObjWork*) : {obj_disp_screen, obj_disp_screen_in_view, obj_disp_screen_in_view_y,
                                          obj_disp_layer, obj_disp_layer_in_view, obj_disp_stage}) {
            // The object stands in the middle of the view, so only the freeze can keep it from
            // being registered.
            ObjWork o = shown(1000, 10);
            wrapper(&o);
            EXPECT_EQ(o.disp_x, -1);
            EXPECT_EQ(o.draw_attr, 0);
        }
    }
    std::memset(gs().bg_freeze, 0, sizeof gs().bg_freeze);
    EXPECT_FALSE(disp_suppressed());
}

}  // namespace
