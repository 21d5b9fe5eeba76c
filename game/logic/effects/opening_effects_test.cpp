// The opening's scene effects (0x9c) run frame by frame through the effect harness against the
// opening's shot word: spawned early, on time and late, their straight-line motion by mode, the
// unscaled rows, the flashing piece's palette rows and the three-row piece.
#include "game/logic/effects/opening_effects.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/flow/opening.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::EffectTest;
using effect_test::FrameShot;

class OpeningEffectTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        gs().opening_shot = 0;
    }
    void TearDown() override {
        gs().opening_shot = 0;
        EffectTest::TearDown();
    }
    static ObjWork* piece() {
        const auto found = records(3, 0x9c);
        return found.empty() ? nullptr : found.front();
    }
    static uint32_t drawn(const std::vector<FrameShot>& shots) {
        uint32_t n = 0;
        for (const FrameShot& s : shots) n += drawsOf(s, 0x9c).size();
        return n;
    }
};

struct LifeCase {
    const char* name;
    int16_t piece;
    uint16_t shot_at_spawn;
    uint32_t drawn_frames;  // of 6
    bool alive_after;
};

TEST_F(OpeningEffectTest, APieceShowsFromItsFirstShotUntilItsEndShot) {
    const LifeCase cases[] = {
        {"spawned on its first shot", 2, 2, 6, true},
        {"spawned before its first shot", 2, 0, 0, true},
        {"spawned on its end shot", 2, 3, 0, false},
        {"spawned past its end shot", 19, 40, 0, false},
        {"the last rows", 58, 91, 6, true},
    };
    for (const LifeCase& c : cases) {
        SCOPED_TRACE(c.name);
        effect_pool_init();
        gs().opening_shot = c.shot_at_spawn;
        ASSERT_EQ(effect_9c_spawn_opening_part(c.piece), 0);
        EXPECT_EQ(drawn(run(3, 6)), c.drawn_frames);
        EXPECT_EQ(piece() != nullptr, c.alive_after);
    }
    // A waiting piece starts when its shot comes and is freed the frame after its end shot.
    effect_pool_init();
    gs().opening_shot = 0;
    ASSERT_EQ(effect_9c_spawn_opening_part(2), 0);
    run(3, 2);
    gs().opening_shot = 2;
    EXPECT_EQ(drawsOf(step(3), 0x9c).size(), 1u);
    gs().opening_shot = 3;
    EXPECT_TRUE(drawsOf(step(3), 0x9c).empty());
    ASSERT_NE(piece(), nullptr);
    step(3);
    EXPECT_EQ(piece(), nullptr);
}

TEST_F(OpeningEffectTest, PiecesOutsideTheRowsOrAFullPoolCreateNothing) {
    EXPECT_EQ(effect_9c_spawn_opening_part(-1), -1);
    EXPECT_EQ(effect_9c_spawn_opening_part(int16_t(kOpeningPieceRows)), -1);
    while (effect_alloc(3) >= 0) {
    }
    EXPECT_EQ(effect_9c_spawn_opening_part(0), -1);
}

TEST_F(OpeningEffectTest, ACombinedMotionEndsOnlyWhenBothAxesHaveArrived) {
    const int16_t n = 5;
    const OpeningPieceMotion& m = opening_piece_motion[n];
    ASSERT_EQ(m.mode, 0x110);
    gs().opening_shot = uint16_t(opening_piece_row[n].first_shot);
    ASSERT_EQ(effect_9c_spawn_opening_part(n), 0);
    ObjWork* e = piece();
    ASSERT_NE(e, nullptr);
    bool xFirst = false;
    for (uint32_t i = 0; i < 200 && !e->R_No[3]; ++i) {
        step(3);
        if ((e->x >> 16) == m.target_x && (e->y >> 16) != m.target_y) {
            xFirst = true;
            EXPECT_EQ(e->R_No[3], 0);
            step(3);
            EXPECT_EQ(e->x >> 16, m.target_x);  // x stays while y moves on
        }
    }
    EXPECT_TRUE(xFirst);
    EXPECT_EQ(e->R_No[3], 1);
    EXPECT_EQ(e->x, int32_t(m.target_x) * 65536);
    EXPECT_EQ(e->y, int32_t(m.target_y) * 65536);
    step(3);
    EXPECT_EQ(e->y, int32_t(m.target_y) * 65536);
}

struct MotionCase {
    int16_t piece;
    bool zoomed;
    int32_t dx, dy;  // pixels moved over 4 frames (the set-up frame included)
};

TEST_F(OpeningEffectTest, RowsGiveScaleAndDirection) {
    const MotionCase cases[] = {
        {0, true, 0, -2},   // 0x200: y down at -0.5 a frame
        {2, true, 6, 0},    // 0x10: x up at 1.5 a frame
        {19, false, 0, 0},  // no motion, scale 63 draws unscaled
        {27, true, -8, 0},  // 0x20 at -2 a frame
        {54, true, 0, -6},
    };
    for (const MotionCase& c : cases) {
        SCOPED_TRACE(c.piece);
        effect_pool_init();
        gs().opening_shot = uint16_t(opening_piece_row[c.piece].first_shot);
        ASSERT_EQ(effect_9c_spawn_opening_part(c.piece), 0);  // set-up and first motion at once
        run(3, 3);
        ObjWork* e = piece();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->zoom_on != 0, c.zoomed);
        EXPECT_EQ((e->x >> 16) - opening_piece_row[c.piece].x, c.dx);
        EXPECT_EQ((e->y >> 16) - opening_piece_row[c.piece].y, c.dy);
    }
}

TEST_F(OpeningEffectTest, TheFlashingPieceCyclesItsPaletteRowsEverySecondFrame) {
    for (uint32_t i = 0; i < 64; ++i) {
        gs().pal_ram_b[320][i] = 0x0320;
        gs().pal_ram_b[328][i] = 0x0328;
    }
    gs().opening_shot = 27;
    ASSERT_EQ(effect_9c_spawn_opening_part(27), 0);
    EXPECT_EQ(gs().pal_ram_a[0][0], 0x0328);  // its own row 320, then at once the first flash row
    std::vector<uint16_t> rows;
    for (uint32_t i = 0; i < 12; ++i) {
        step(3);
        rows.push_back(gs().pal_ram_a[0][0]);
    }
    const std::vector<uint16_t> want = {0x0328, 0x0320, 0x0320, 0x0328, 0x0328, 0x0320,
                                        0x0320, 0x0328, 0x0328, 0x0328, 0x0328, 0x0328};
    EXPECT_EQ(rows, want);
    EXPECT_EQ(piece()->R_No[2], 2);
    EXPECT_FALSE(drawsOf(step(3), 0x9c).empty());  // drawn on in its last phase
}

TEST_F(OpeningEffectTest, PieceFiftyFourLoadsThreePaletteRows) {
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < 64; ++i) gs().pal_ram_b[360 + k][i] = uint16_t(0x0360 + k);
    gs().opening_shot = 70;
    ASSERT_EQ(effect_9c_spawn_opening_part(54), 0);
    EXPECT_EQ(gs().pal_ram_a[8][5], 0x0360);
    EXPECT_EQ(gs().pal_ram_a[9][5], 0x0361);
    EXPECT_EQ(gs().pal_ram_a[10][5], 0x0362);
    EXPECT_EQ(piece()->base_attr, 8);
}

}  // namespace
