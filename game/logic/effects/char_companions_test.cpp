// Character companions run frame by frame through their layers: the rush figures (0xd5) by their
// rows and behaviours, the walk-in companion (0xd8), the taunting companion (0xd9) and its
// one-per-side byte, the fan (0xde) by win streak and variant, and the runners (0xe4) alone and in
// a group; every table indexed by a random draw is read within its bounds.
#include "game/logic/effects/char_companions.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/logic/effects/companion_data.h"
#include "game/logic/effects/fighter_fx_test_support.h"
#include "game/logic/effects/intro_effects.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::FighterFxTest;
namespace cd = companion_data;

// With the half width of 192 that SetUp installs, the view spans 320 to 704. The literal 320 and
// 704 in the cases below are these edges.
constexpr int16_t kCcCentre = 512;

// The fixture overwrites shared game state that the base fixture is not relied on to put back: the
// view's half width, the second background layer and the side characters are saved in members and
// restored in TearDown. The two players are placed symmetrically about the centre, so each test
// can derive expected positions from 432 and 592.
class CharCompanions : public FighterFxTest {
protected:
    void SetUp() override {
        FighterFxTest::SetUp();
        effect_kinds_install();
        resetBytes();
        // The copies must be taken before the assignments below, otherwise TearDown would restore
        // the test's own values.
        mHalf = gs().bg_half_width;
        std::memcpy(&mLayer, &gs().bg_layer_set[1], sizeof mLayer);
        std::memcpy(mSideChar, gs().side_char, sizeof mSideChar);
        gs().bg_half_width = 192;
        // The position, camera and scroll of the layer are 16.16 fixed point and are set together,
        // so the view is centred on 512 whichever of them a routine reads.
        gs().bg_layer_set[1].scroll_x = gs().bg_layer_set[1].cam_x = gs().bg_layer_set[1].pos_x =
            kCcCentre << 16;
        for (int s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p.char_id = int16_t(4 + s);
            gs().side_char[s] = uint8_t(p.char_id);
            // Side 0 stands at 512 - 80 = 432 and side 1 at 512 + 80 = 592.
            p.x = (kCcCentre - 80 + 160 * s) << 16;
            p.y = 0;
            p.prio = 40;
            p.def_prio = 40;
            // Side 0 gets 1 (facing +x) and side 1 gets 0 (facing -x), so the players face each
            // other.
            p.facing = uint8_t(s ^ 1);
            p.bg_layer = 2;
            p.base_attr = uint16_t(0x10 * s);
            p.attr_flags = 0x4200;
            p.gfx_group = 14;
            // The rush figures use their player's own set: here the intro pieces' table, whose
            // columns (but the first and 108) play once with cues 2, 9, 1, 3, 4 and end.
            for (uint32_t row : {0u, 1u, 9u}) p.tables[row] = intro_anim_table(0);
        }
    }
    void TearDown() override {
        resetBytes();
        gs().bg_half_width = mHalf;
        std::memcpy(&gs().bg_layer_set[1], &mLayer, sizeof mLayer);
        std::memcpy(gs().side_char, mSideChar, sizeof mSideChar);
        FighterFxTest::TearDown();
    }
    // Runs before and after each test, so a byte left set by an assertion that ended a test early
    // does not reach the next one.
    static void resetBytes() {
        gs().round_fx_end = 0;
        gs().round_layout_flag = 0;
        gs().round_banner_on = 0;
        gs().companion_live[0] = gs().companion_live[1] = 0;
        gs().win_streak[0] = gs().win_streak[1] = 0;
        gs().p1sw = gs().p2sw = 0;
    }

    int16_t mHalf = 0;
    BgLayer mLayer{};
    uint8_t mSideChar[2] = {};
};

// ---- 0xd5 rush figures --------------------------------------------------------------------------

TEST_F(CharCompanions, RushFiguresComeOnlyWithTheSecondLayoutAndTakeTheirRows) {
    // Without the layout flag the spawn is refused by its condition: it returns 0, not -1, and the
    // full free count shows that no record was taken.
    EXPECT_EQ(effect_d5_spawn(&gs().player_work[1]), 0);
    EXPECT_EQ(gs().effect_free_count, kEffectRecords);
    gs().round_layout_flag = 1;
    PlayerWork& o = gs().player_work[0];  // the opponent at x 432, y 0, priority 40
    // Raising the opponent to 10 tells the two heights of a row apart: dy is added to the
    // opponent's y, while landing_y is expected unchanged in work[5].
    o.y = 10 << 16;
    ASSERT_EQ(effect_d5_spawn(&gs().player_work[1]), 0);
    const auto figures = records(3, 0xd5);
    ASSERT_EQ(figures.size(), kRushFigures);
    for (uint32_t n = 0; n < kRushFigures; ++n) {
        SCOPED_TRACE(n);
        const RushRow& row = rush_rows[n];
        const ObjWork* e = figures[n];
        EXPECT_EQ(e->sub_kind, n);
        EXPECT_EQ(px(e->x), kCcCentre + row.x);
        EXPECT_EQ(px(e->y), 10 + row.dy);
        EXPECT_EQ(e->prio, 40 + row.prio);
        EXPECT_EQ(e->shadow_prio, 40 + row.prio + 5);
        EXPECT_EQ(e->facing, row.facing);
        EXPECT_EQ(e->shadow_size, row.shadow);
        // The target is relative to the opponent (432 here), whereas the start x above is relative
        // to the centre of the view (512).
        EXPECT_EQ(e->work[4], 432 + row.target_dx);
        EXPECT_EQ(e->work[5], row.landing_y);
        EXPECT_EQ(e->R_No[1], row.behaviour);
        EXPECT_EQ(e->base_attr, 8);
        EXPECT_EQ(e->side, 1);
        EXPECT_EQ(e->tables[9], gs().player_work[1].tables[9]);
    }
}

TEST_F(CharCompanions, RushFigureRunsToItsTargetThenIdlesAndOneWhoseTargetIsBehindStopsAtOnce) {
    gs().round_layout_flag = 1;
    ASSERT_EQ(effect_d5_spawn(&gs().player_work[0]), 0);
    const auto figures = records(3, 0xd5);
    ObjWork* runner = figures[1];  // from 784 facing -x toward the opponent's x + 48 = 640
    step(3);
    const int n = framesUntil(3, 200, [runner] { return runner->R_No[2] == 2; });
    // 57 moves of 2.5 pixels cover 142.5 of the 144, so the 58th reaches or passes the target. The
    // next check therefore allows an x below 640 rather than asking for 640 itself.
    EXPECT_EQ(n, (784 - 640) * 2 / 5 + 1);  // 2.5 pixels a frame, reached or passed
    EXPECT_LE(px(runner->x), 640);
    EXPECT_EQ(runner->anim_col, 11);
    EXPECT_LE(framesUntil(3, 200, [runner] { return runner->R_No[2] == 3; }), 200);
    EXPECT_EQ(runner->anim_col, 0);
    const int32_t x = runner->x;
    run(3, 20);
    EXPECT_EQ(runner->x, x);
    // The old figures must go first, because records() is indexed by position below and would
    // otherwise return one of them.
    effect_free_all();

    gs().player_work[1].x = 100 << 16;  // figure 0 (from 240 facing +x) aims at 68: behind it
    ASSERT_EQ(effect_d5_spawn(&gs().player_work[0]), 0);
    ObjWork* passed = records(3, 0xd5)[0];
    run(3, 2);
    EXPECT_EQ(passed->R_No[2], 2);
    // One move is made before the target is found to be behind: 240 + 2.5 has the whole part 242.
    // The figure is not pulled back to 68.
    EXPECT_EQ(px(passed->x), 240 + 2);
}

TEST_F(CharCompanions, RushFigureOfTheJumpRowFliesToItsTargetAndLands) {
    gs().round_layout_flag = 1;
    ASSERT_EQ(effect_d5_spawn(&gs().player_work[0]), 0);
    ObjWork* jumper = records(3, 0xd5)[4];  // from (624, 128) to the opponent's x 592, y 96
    step(3);
    EXPECT_EQ(jumper->anim_col, 49);
    run(3, 61);
    EXPECT_EQ(px(jumper->x), 592);
    EXPECT_NEAR(px(jumper->y), 96, 1);
    EXPECT_EQ(jumper->R_No[2], 2);
    EXPECT_EQ(jumper->anim_col, 50);
    EXPECT_LE(framesUntil(3, 200, [jumper] { return jumper->R_No[2] == 3; }), 200);
    // The flight ends in state 2 at y 96. The figure still has to come down to its resting height
    // of 2 before it counts as landed in state 3.
    EXPECT_EQ(px(jumper->y), 2);
}

TEST_F(CharCompanions, RushFiguresLeaveAfterTheBannerEvenOnesBowOddOnesFlyAway) {
    gs().round_layout_flag = 1;
    ASSERT_EQ(effect_d5_spawn(&gs().player_work[0]), 0);
    // 200 frames are enough for all six figures to reach state 3, whatever their behaviour, so the
    // banner finds them all in the same state.
    run(3, 200);  // all at rest
    for (ObjWork* e : records(3, 0xd5)) EXPECT_EQ(e->R_No[2], 3);
    gs().round_banner_on = 1;
    step(3);
    ObjWork* even = records(3, 0xd5)[0];
    EXPECT_EQ(even->R_No[1], 2);
    // The draw is set between the two steps because the first step only switches the figure to its
    // leaving behaviour; the delay is drawn in the second.
    nextRandom(3);  // figure 0 (even) draws first: the delay of 3 & 7 = 3, 50 frames
    step(3);
    EXPECT_EQ(even->work[8], rush_leave_delay[3]);
    EXPECT_EQ(rush_leave_delay[3], 50);
    ObjWork* odd = records(3, 0xd5)[1];
    EXPECT_EQ(odd->work[7], 1);
    EXPECT_LE(framesUntil(3, 400, [odd] { return odd->R_No[3] == 3; }), 400);
    // Speeds are 16.16 as well, so 0x80000 is 8 pixels.
    EXPECT_EQ(odd->vx, -0x80000);  // 8 pixels a frame toward its facing (-x)
    EXPECT_EQ(framesToEnd(3, 0xd5, 1000) <= 1000, true);
    gs().round_banner_on = 0;
}

TEST_F(CharCompanions, RushFiguresOfASetWithoutTheirColumnsKeepThePictureAndTheGameRuns) {
    gs().round_layout_flag = 1;
    // The rows are cleared before the spawn because each figure carries table pointers of its own,
    // equal to the player's when it is made.
    for (uint32_t row : {0u, 1u, 9u}) gs().player_work[0].tables[row] = nullptr;
    ASSERT_EQ(effect_d5_spawn(&gs().player_work[0]), 0);
    run(3, 200);
    gs().round_banner_on = 1;
    run(3, 200);
    EXPECT_FALSE(game_stopped());
    // With no table to read, the sprite number must still be 0 after both the entry and the
    // leaving phase have asked for their columns.
    for (ObjWork* e : records(3, 0xd5)) EXPECT_EQ(e->frame.sprite, 0) << int(e->sub_kind);
    gs().round_banner_on = 0;
}

TEST_F(CharCompanions, RushFiguresNeedAPlayerAndReportAShortPool) {
    gs().round_layout_flag = 1;
    ObjWork notAPlayer{};
    EXPECT_EQ(effect_d5_spawn(&notAPlayer), -1);
    while (gs().effect_free_count > 3) effect_alloc(0);
    // Three free records for six figures: the call reports -1, yet the three figures already made
    // stay alive, so a caller must not read -1 as nothing made.
    EXPECT_EQ(effect_d5_spawn(&gs().player_work[0]), -1);
    EXPECT_EQ(records(3, 0xd5).size(), 3u);
}

// ---- 0xd8 walk-in companion ---------------------------------------------------------------------

TEST_F(CharCompanions, WalkInCompanionVariantsStartWalkArriveAndStay) {
    struct Case {
        const char* name;
        int16_t variant;
        uint8_t owner_facing;
        int16_t owner_x, start, goal;
        uint8_t facing;
        int frames;
        int16_t stay;
    };
    // Variant 0 starts behind its owner, at the further out of 256 pixels from the owner and 32
    // beyond the view. For an owner at 432 that is 176, further left than 288; at 560 it would be
    // 304, so 288 is used. It stops 32 pixels behind the owner. Variant 1 comes in from the edge
    // ahead and stops 96 in front: 432 + 96 = 528.
    const Case cases[] = {
        {"0 behind, near side", 0, 1, 432, 432 - 256, 400, 1, 80, 52},
        {"0 behind, far side", 0, 1, 560, 320 - 32, 528, 1, 80, 52},
        {"0 facing -x", 0, 0, 432, 704 + 32, 464, 0, 80, 52},
        {"1 from ahead", 1, 1, 432, 704 + 32, 528, 0, 120, 59},
        {"1 facing -x", 1, 0, 592, 320 - 32, 496, 1, 120, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerWork& p = gs().player_work[0];
        p.facing = c.owner_facing;
        p.x = c.owner_x << 16;
        ASSERT_EQ(effect_d8_spawn(&p, c.variant), 0);
        ObjWork* e = first(4, 0xd8);
        EXPECT_NEAR(px(e->x), c.start, 1);  // the aim's remainder is added to the start
        EXPECT_EQ(px(e->y), -12);
        EXPECT_EQ(e->prio, 28);
        EXPECT_EQ(e->facing, c.facing);
        // The first step is not part of the count: the walks last exactly 80 or 120 frames after
        // it, whatever the distance, so the speed follows from the distance.
        step(4);
        EXPECT_EQ(framesUntil(4, 300, [e] { return e->R_No[1] == 2; }), c.frames);
        EXPECT_EQ(px(e->x), c.goal);
        EXPECT_LE(framesUntil(4, 300, [e] { return e->R_No[1] == 3; }), 300);
        EXPECT_EQ(e->anim_row, 1);
        EXPECT_EQ(e->anim_col, c.stay);
        run(4, 300);
        EXPECT_EQ(first(4, 0xd8), e);  // it stays until its layer is cleared
        effect_free_all();
    }
    ObjWork notAPlayer{};
    EXPECT_EQ(effect_d8_spawn(&notAPlayer, 0), -1);
    // The refused spawn must not keep a record, which the full count shows.
    EXPECT_EQ(gs().effect_free_count, kEffectRecords);
}

// ---- 0xd9 taunting companion --------------------------------------------------------------------

TEST_F(CharCompanions, TauntingCompanionNeedsLeverUpAndOnlyOneLivesPerSide) {
    // Callback 55 leads to the 0xd9 spawner. With the lever bit 0x1 clear in the side's switch
    // word, nothing is made.
    anim_callback_call(55, &gs().player_work[0], 0);
    EXPECT_EQ(gs().effect_free_count, kEffectRecords);
    gs().p1sw = 0x1;
    anim_callback_call(55, &gs().player_work[0], 0);
    ASSERT_EQ(records(4, 0xd9).size(), 1u);
    EXPECT_EQ(gs().companion_live[0], 1);
    anim_callback_call(55, &gs().player_work[0], 0);  // held twice: refused while the first lives
    EXPECT_EQ(records(4, 0xd9).size(), 1u);
    gs().p2sw = 0x1;
    EXPECT_EQ(effect_d9_spawn(&gs().player_work[1]), 0);  // the other side has its own
    EXPECT_EQ(records(4, 0xd9).size(), 2u);
    EXPECT_EQ(gs().companion_live[1], 1);
    effect_free_all();
    // The live bytes are cleared by hand with the records. A 1 left here would refuse the next
    // spawn for the wrong reason and hide what the character check does.
    gs().companion_live[0] = gs().companion_live[1] = 0;
    // SetUp left side_char[0] at 4, so 9 makes the player's current character differ from the
    // side's own, and the spawn is refused without marking the side as taken.
    gs().player_work[0].char_id = 9;  // showing a copied character
    EXPECT_EQ(effect_d9_spawn(&gs().player_work[0]), 0);
    EXPECT_EQ(gs().effect_free_count, kEffectRecords);
    EXPECT_EQ(gs().companion_live[0], 0);
}

TEST_F(CharCompanions, TauntingCompanionWalksInTauntsTurnsAndWalksOff) {
    gs().p1sw = 0x1;
    PlayerWork& p = gs().player_work[0];  // at 432 facing +x: from 176 to 400
    // The taunt column is drawn in the spawn itself, so the random value has to be set before the
    // call. Draw 1 gives column 56, which the taunt state below must show.
    nextRandom(1);
    ASSERT_EQ(effect_d9_spawn(&p), 0);
    ObjWork* e = first(4, 0xd9);
    EXPECT_EQ(e->work[6], taunt_columns[1]);
    EXPECT_EQ(px(e->x), 432 - 256);
    EXPECT_EQ(e->work[5], 400);
    step(4);
    EXPECT_EQ(framesUntil(4, 200, [e] { return e->R_No[1] == 2; }), 80);
    EXPECT_EQ(px(e->x), 400);
    EXPECT_LE(framesUntil(4, 200, [e] { return e->R_No[1] == 3; }), 200);
    EXPECT_EQ(e->anim_row, 1);
    EXPECT_EQ(e->anim_col, 56);
    EXPECT_LE(framesUntil(4, 200, [e] { return e->R_No[1] == 4; }), 200);
    // The companion came in facing +x (1) and has turned round before it walks, so it leaves by
    // the side it came from.
    EXPECT_EQ(e->facing, 0);
    EXPECT_LE(framesUntil(4, 200, [e] { return e->R_No[1] == 5; }), 200);
    EXPECT_EQ(e->vx, -0x20000);
    // From 400 at 2 pixels a frame until past 64 beyond the view's left edge (256): 73 moves,
    // hidden on the last, freed on the next frame.
    EXPECT_EQ(framesToEnd(4, 0xd9, 400), (400 - 256) / 2 + 2);
    EXPECT_EQ(gs().companion_live[0], 0);
}

TEST_F(CharCompanions, TauntingCompanionEndsOnAnEndRequestOrTheRoundAndFreesItsSide) {
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how);
        gs().p2sw = 0x1;
        ASSERT_EQ(effect_d9_spawn(&gs().player_work[1]), 0);
        // A few frames first, so that the request meets a companion already walking rather than
        // one that has not started.
        run(4, 3);
        if (how == 0)
            first(4, 0xd9)->end_req = 1;
        else
            gs().round_fx_end = 1;
        step(4);
        EXPECT_EQ(first(4, 0xd9), nullptr);
        // Both ways out must clear the byte. Left at 1, it would refuse every later companion of
        // this side.
        EXPECT_EQ(gs().companion_live[1], 0);
        gs().round_fx_end = 0;
    }
}

TEST_F(CharCompanions, TauntingCompanionIsDrawnButStandsOnFrozenFrames) {
    gs().p1sw = 0x1;
    ASSERT_EQ(effect_d9_spawn(&gs().player_work[0]), 0);
    ObjWork* e = first(4, 0xd9);
    run(4, 5);
    const int32_t x = e->x;
    // This byte makes the frames frozen ones: each step must still yield one draw, while x stays
    // where it was.
    gs().ko_slow_skip = 1;
    for (int k = 0; k < 5; ++k) EXPECT_EQ(drawsOf(step(4), 0xd9).size(), 1u);
    gs().ko_slow_skip = 0;
    EXPECT_EQ(e->x, x);
}

// The 16 values cover the whole of taunt_columns, so an entry outside the three taunt columns
// cannot hide behind an unlikely draw.
TEST_F(CharCompanions, TauntColumnsCoverEveryDraw) {
    for (uint8_t v = 0; v < 16; ++v) {
        SCOPED_TRACE(int(v));
        gs().p1sw = 0x1;
        nextRandom(v);
        ASSERT_EQ(effect_d9_spawn(&gs().player_work[0]), 0);
        const int16_t col = first(4, 0xd9)->work[6];
        EXPECT_EQ(col, taunt_columns[v]);
        EXPECT_TRUE(col == 55 || col == 56 || col == 57);
        effect_free_all();
        // Without this the second spawn would be refused, still returning 0, and first() would
        // have no record to give.
        gs().companion_live[0] = 0;
    }
}

// ---- 0xde fan -----------------------------------------------------------------------------------

TEST_F(CharCompanions, FanComesOnlyAfterARunOfWins) {
    struct Case {
        int16_t variant;
        uint16_t streak;
        bool comes;
    };
    // Variant 0 needs three wins in a row and variant 1 needs four; the pairs 2/3 and 3/4 test
    // both sides of each limit. A refused fan still returns 0, so the record count is what
    // decides.
    const Case cases[] = {{0, 2, false}, {0, 3, true}, {1, 3, false}, {1, 4, true}, {5, 999, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " streak " << c.streak);
        gs().win_streak[1] = c.streak;
        gs().win_streak[0] = 999;  // the other side's streak does not count
        EXPECT_EQ(effect_de_spawn(&gs().player_work[1], c.variant), 0);
        EXPECT_EQ(records(4, 0xde).size(), c.comes ? 1u : 0u);
        effect_free_all();
    }
    gs().win_streak[0] = 5;
    anim_callback_call(56, &gs().player_work[0], 0);
    EXPECT_EQ(records(4, 0xde).size(), 1u);
    ObjWork notAPlayer{};
    // The kind alone does not make a record a player: this one carries the player kind and is
    // still refused with -1.
    notAPlayer.kind = kKindPlayer;
    EXPECT_EQ(effect_de_spawn(&notAPlayer, 0), -1);
    EXPECT_EQ(effect_de_spawn(nullptr, 0), -1);
}

TEST_F(CharCompanions, FanOfVariantZeroLooksRunsOffAndEnds) {
    // The fan appears 60 pixels behind its owner: 432 - 60 = 372 for side 0 and 592 + 60 = 652 for
    // side 1. Draw 2 picks column 29, after which it faces and runs away from the owner's facing;
    // draws 0 and 3 leave it facing the same way as the owner.
    struct Case {
        int side;
        uint8_t draw;
        int16_t x, column;
        uint8_t facing;  // after the look
    };
    // Player 0 at 432 facing +x, player 1 at 592 facing -x.
    const Case cases[] = {
        {0, 0, 372, 50, 1}, {0, 2, 372, 29, 0}, {1, 3, 652, 46, 0}, {1, 2, 652, 29, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " draw " << int(c.draw));
        gs().win_streak[c.side] = 3;
        ASSERT_EQ(effect_de_spawn(&gs().player_work[c.side], 0), 0);
        ObjWork* e = first(4, 0xde);
        // Unlike the taunting companion, the fan draws in its first step and not in its spawn, so
        // the value is set after the spawn.
        nextRandom(c.draw);
        step(4);
        EXPECT_EQ(e->work[4], c.draw & 3);
        EXPECT_EQ(px(e->x), c.x);
        EXPECT_EQ(px(e->y), 7);
        EXPECT_EQ(e->prio, 67);
        EXPECT_EQ(e->anim_col, c.column);
        EXPECT_LE(framesUntil(4, 200, [e] { return e->R_No[1] == 2; }), 200);
        EXPECT_EQ(e->facing, c.facing);
        EXPECT_EQ(e->anim_col, 26);
        // 0x2c000 is 2.75 pixels a frame, signed by the facing.
        EXPECT_EQ(e->vx, c.facing ? 0x2c000 : -0x2c000);
        EXPECT_LE(framesToEnd(4, 0xde, 300), 300);
        gs().win_streak[c.side] = 0;
    }
}

TEST_F(CharCompanions, FanOfVariantOneRunsToItsOwnerAndStays) {
    struct Case {
        const char* name;
        uint8_t owner_facing;
        int16_t owner_x, start;
        int32_t vx;
    };
    // The fan enters 48 pixels beyond the view edge at its owner's back, at 272 or 752. The speed
    // depends on how far the owner is: 160 pixels (272 to 432) are run at 1.5 a frame, 328 pixels
    // (272 to 600) at 2.75.
    const Case cases[] = {
        {"owner facing +x near the left: slow from the left", 1, 432, 320 - 48, 0x18000},
        {"owner facing +x on the right: fast from the left", 1, 600, 320 - 48, 0x2c000},
        {"owner facing -x on the left: fast from the right", 0, 432, 704 + 48, -0x2c000},
        {"owner facing -x on the right: slow from the right", 0, 600, 704 + 48, -0x18000},
    };
    gs().win_streak[0] = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerWork& p = gs().player_work[0];
        p.facing = c.owner_facing;
        p.x = c.owner_x << 16;
        ASSERT_EQ(effect_de_spawn(&p, 1), 0);
        ObjWork* e = first(4, 0xde);
        step(4);
        EXPECT_EQ(px(e->x), c.start);
        EXPECT_EQ(e->vx, c.vx);
        EXPECT_EQ(e->prio, 70);
        EXPECT_LE(framesUntil(4, 300, [e] { return e->R_No[1] == 2; }), 300);
        // The fan stops once it is less than 48 pixels from the owner. The exact spot depends on
        // the step size, so only the distance is checked.
        EXPECT_LT(std::abs(px(e->x) - c.owner_x), 48);
        EXPECT_EQ(e->anim_col, 51);
        EXPECT_LE(framesUntil(4, 300, [e] { return e->R_No[1] == 3; }), 300);
        EXPECT_EQ(e->anim_col, cd::kBystanderStayColumn);
        run(4, 200);
        EXPECT_EQ(first(4, 0xde), e);
        effect_free_all();
    }
}

// ---- 0xe4 runners -------------------------------------------------------------------------------

TEST_F(CharCompanions, LoneRunnerWaitsThenCrossesAndEnds) {
    struct Case {
        int side;
        int16_t x;
        int32_t vx;
        uint8_t facing;
    };
    // A lone runner starts 56 pixels behind its player (432 - 56 = 376, 592 + 56 = 648) and runs
    // away from the opponent at 4.5 pixels a frame.
    for (const Case& c : {Case{0, 376, -0x48000, 0}, Case{1, 648, 0x48000, 1}}) {
        SCOPED_TRACE(c.side);
        PlayerWork& p = gs().player_work[c.side];
        anim_callback_call(57, &p, 0);
        ObjWork* e = first(3, 0xe4);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(px(e->x), c.x);
        EXPECT_EQ(e->vx, c.vx);
        EXPECT_EQ(e->facing, c.facing);
        EXPECT_EQ(e->prio, p.def_prio + 1);
        EXPECT_EQ(e->shadow_y, 4);
        EXPECT_EQ(e->shadow_dx, -2);
        step(3);
        EXPECT_EQ(e->anim_col, 54);
        // The speed is already set at the spawn, but 60 frames in all must pass without it being
        // applied.
        run(3, 59);
        EXPECT_EQ(px(e->x), c.x);  // waiting
        EXPECT_LE(framesUntil(3, 200, [e] { return e->R_No[1] == 3; }), 200);
        EXPECT_EQ(e->anim_col, cd::kRunnerColumns[0]);
        EXPECT_LE(framesToEnd(3, 0xe4, 300), 300);
    }
}

TEST_F(CharCompanions, RunnerGroupComesOnHalfTheDrawsWithItsFollowersDelays) {
    int came = 0;
    for (uint8_t v = 0; v < 16; ++v) {
        nextRandom(v);
        EXPECT_EQ(effect_e4_spawn(&gs().player_work[0], 1), 0);
        const auto group = records(3, 0xe4);
        // It is all or nothing: a draw whose chance entry is 0 makes no runner, any other makes
        // the leader and four followers.
        EXPECT_EQ(group.size(), runner_group_chance[v] ? 5u : 0u) << int(v);
        came += group.empty() ? 0 : 1;
        effect_free_all();
    }
    EXPECT_EQ(came, 8);

    // Draw 1 is one whose group comes, so the rest of the test does not depend on chance.
    nextRandom(1);
    PlayerWork& p = gs().player_work[0];  // facing +x: from the left edge, running right
    p.y = 20 << 16;
    ASSERT_EQ(effect_e4_spawn(&p, 1), 0);
    const auto group = records(3, 0xe4);
    ASSERT_EQ(group.size(), 5u);
    // These delays all count from the same start, not from the runner in front; the gaps between
    // neighbours are 24, 32, 16 and 40 frames.
    const int16_t delays[5] = {0, 24, 56, 72, 112};
    for (size_t k = 0; k < group.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(group[k]->work[4], delays[k]);
        EXPECT_EQ(group[k]->anim_col, k == 0 ? 52 : 55);
        // All five share one start point and one speed, so only the delays space them out: the
        // first follower trails by 24 * 4.5 = 108 pixels.
        EXPECT_EQ(px(group[k]->x), 320 - 48);
        EXPECT_EQ(group[k]->vx, 0x48000);
        EXPECT_EQ(px(group[k]->y), 15);
        EXPECT_EQ(group[k]->prio, p.def_prio - 2);
    }
    step(3);
    EXPECT_EQ(group[0]->disp_mode, 1);
    EXPECT_EQ(group[1]->disp_mode, 0);
    // The step above already used up one of the 24 frames, which leaves 23.
    EXPECT_EQ(framesUntil(3, 200, [&group] { return group[1]->disp_mode == 1; }), 23);
    EXPECT_LE(framesToEnd(3, 0xe4, 600), 600);
}

TEST_F(CharCompanions, RunnerGroupInAShortPoolIsPartialAndReported) {
    while (gs().effect_free_count > 2) effect_alloc(0);
    // The draw has to let the group come. A group refused by chance returns 0, and the short pool
    // would not be tested.
    nextRandom(1);
    EXPECT_EQ(effect_e4_spawn(&gs().player_work[0], 1), -1);
    EXPECT_EQ(records(3, 0xe4).size(), 2u);
}

TEST_F(CharCompanions, RunnersOfAnEffectOwnerTakeTheOwnersSide) {
    ObjWork effectOwner{};
    effectOwner.kind = kKindEffect;
    effectOwner.number = 0xd0;  // an effect's number is no side
    // The owner record has no position of its own here (x is 0), so the 648 expected below can
    // only come from the player of side 1: 592 + 56.
    effectOwner.side = 1;
    ASSERT_EQ(effect_e4_spawn(&effectOwner, 0), 0);
    ObjWork* e = first(3, 0xe4);
    EXPECT_EQ(e->side, 1);
    EXPECT_EQ(px(e->x), 648);
    EXPECT_EQ(effect_e4_spawn(nullptr, 0), -1);
}

}  // namespace
