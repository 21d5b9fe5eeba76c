// The small screen pictures run frame by frame through the effect harness: the screens' pictures
// appearing near their layer's view and closing with the screen, the choice items following the
// highlight and the decision, the ball flash and the title halves.
#include "game/logic/effects/screen_pictures_small.h"
#include "game/logic/effects/screen_fx_common.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::EffectTest;
using effect_test::FrameShot;

// Gives each test a view centred on the pictures' own coordinates: with every screen slot at 0 the
// origin is 0, so table row 0 at x 456 lies right where layer entry 3 looks.
class ScreenPicturesTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        reset();
        for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
        gs().bg_layer_set[1].scroll_x = 512 << 16;
        gs().bg_layer_set[3].scroll_x = 456 << 16;  // the screens' layer looking at x 456
        gs().bg_half_width = 192;
        // Watched bytes have their changes recorded in the frame shots, which the choice tests
        // query by these names.
        watch({{"item_decided", gs().item_decided, sizeof gs().item_decided},
               {"side_choice", gs().side_choice, sizeof gs().side_choice},
               {"choice_settle", gs().choice_settle, sizeof gs().choice_settle}});
    }
    void TearDown() override {
        reset();
        EffectTest::TearDown();
    }
    // Runs before and after each test, because the routines read and write global state that would
    // otherwise leak into the next one.
    static void reset() {
        std::memset(gs().screen_slot, 0, sizeof gs().screen_slot);
        std::memset(gs().flow_marks, 0, sizeof gs().flow_marks);
        gs().picture_shift_x = 0;
        gs().continue_side = gs().caption_side = 0;
        for (uint32_t s = 0; s < 2; ++s) {
            gs().side_entered[s] = gs().item_pick[s] = gs().item_decided[s] = gs().side_choice[s] =
                gs().choice_settle[s] = 0;
            gs().side_progress[s] = 0;
        }
        gs().wipe_active = 0;
        gs().play_stop = 0;
        gs().ko_slow_skip = 0;
    }
};

TEST_F(ScreenPicturesTest, EachPictureIsDrawnAsItsCallerSpawnsIt) {
    gs().item_pick[0] = 1;
    // Static so that the capture-less lambdas in the table can name it; it is then cleared by
    // hand, since a static keeps its values if the test runs again.
    static ObjWork ball;
    ball = ObjWork{};
    ball.x = 500 << 16;
    ball.y = 60 << 16;
    ball.prio = 40;
    const effect_test::SpawnCase cases[] = {
        {"screen picture", 0x6d, 4, [] { return effect_6d_spawn_screen_sprite(57, 0, 0, 0); }},
        {"choice item", 0x8c, 4, [] { return effect_8c_spawn(1, 0, 0); }},
        {"choice label", 0x8c, 4, [] { return effect_8c_spawn(2, 1, 0); }},
        {"ball flash", 0x72, 4, [] { return effect_72_spawn(&ball); }},
        {"title half", 0x8d, 4, [] { return effect_8d_spawn(1); }},
    };
    for (const auto& c : cases) {
        // A fresh pool for each case keeps draws of the previous effect out of the count.
        effect_pool_init();
        ASSERT_EQ(c.spawn(), 0) << c.name;
        uint32_t drawn = 0;
        // Six frames leave room for set-up: a screen picture spends its first call in state 0 and
        // can be shown on its second at the earliest.
        for (const FrameShot& s : run(c.layer, 6)) drawn += drawsOf(s, c.number).size();
        EXPECT_GT(drawn, 0u) << c.name;
        EXPECT_FALSE(game_stopped()) << c.name << ": " << game_stop_report();
    }
}

TEST_F(ScreenPicturesTest, ArgumentsOutsideTheirTablesCreateNothing) {
    // The table has 27 rows, so 27 is the first number past its end.
    EXPECT_EQ(effect_6d_spawn_screen_sprite(1, 0, 27, 0), -1);
    EXPECT_EQ(effect_6d_spawn_screen_sprite(1, 0, -1, 0), -1);
    // Only items 1 and 2 exist; 0 and 3 are the nearest values on either side.
    EXPECT_EQ(effect_8c_spawn(0, 0, 0), -1);
    EXPECT_EQ(effect_8c_spawn(3, 1, 0), -1);
    EXPECT_EQ(effect_72_spawn(nullptr), -1);
    EXPECT_EQ(effect_8d_spawn(2), -1);
    EXPECT_TRUE(records(4, 0x6d).empty());
}

TEST_F(ScreenPicturesTest, PictureFarFromTheViewWaitsHidden) {
    gs().screen_slot[3].pos_x = 600 << 16;  // the screen's origin far to the right
    gs().picture_shift_x = 10;
    ASSERT_EQ(effect_6d_spawn_screen_sprite(57, 0, 13, 0), 0);  // row 13: margin 48
    ObjWork* e = records(4, 0x6d)[0];
    // Row 13 has x 200, and both the slot position and the picture shift are added to it.
    EXPECT_EQ(e->x >> 16, 200 + 600 + 10);
    for (const FrameShot& s : run(4, 10)) EXPECT_TRUE(drawsOf(s, 0x6d).empty());
    // Taken while still hidden, to show below that waiting does not advance the animation, though
    // column 57 animates once shown.
    const uint16_t sprite = e->frame.sprite;
    EXPECT_EQ(e->R_No[0], 1);
    // The view is now 200 pixels from the picture: beyond the half width of 192, but inside 192 +
    // 48 = 240.
    gs().bg_layer_set[3].scroll_x = (810 - 200) << 16;  // the view comes within the margin
    // The step that finds the picture near also draws it, so one frame is enough.
    const auto d = drawsOf(step(4), 0x6d);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].prio, 12);
    EXPECT_EQ(d[0].sprite, sprite);
}

// Traced by call: set up, shown, hidden with the record still held, freed.
TEST_F(ScreenPicturesTest, PictureOfAClosingScreenShowsOneFrameThenGoes) {
    gs().flow_marks[3] = 1;
    ASSERT_EQ(effect_6d_spawn_screen_sprite(57, 0, 0, 0), 0);
    step(4);  // set up
    EXPECT_EQ(drawsOf(step(4), 0x6d).size(), 1u);
    EXPECT_TRUE(drawsOf(step(4), 0x6d).empty());
    EXPECT_EQ(records(4, 0x6d).size(), 1u);
    step(4);
    EXPECT_TRUE(records(4, 0x6d).empty());
}

TEST_F(ScreenPicturesTest, ContinuePictureSoundsOnlyWhenItsSideHasEntered) {
    // Side 1 is used so that reading side 0 by mistake would fail the test.
    gs().continue_side = 1;
    ASSERT_EQ(effect_6d_spawn_screen_sprite(55, 0, 19, 0), 0);
    ObjWork* e = records(4, 0x6d)[0];
    // Thirty frames take the picture through set-up and into state 2, where it must wait in
    // silence.
    for (const FrameShot& s : run(4, 30)) EXPECT_TRUE(s.sounds.empty());
    EXPECT_EQ(e->R_No[0], 2);
    gs().side_entered[1] = 1;
    const FrameShot s = step(4);
    ASSERT_EQ(s.sounds.size(), 1u);
    EXPECT_EQ(e->R_No[0], 3);
    // The count is loaded on the frame of the sound and first lowered on the next one.
    EXPECT_EQ(e->work2[3], 20);
}

// The continue picture's 20-frame countdown holds at 1 while its frame still shows event 1, so
// the animation runs on past the 20 frames; without the event it moves on when the count is out.
TEST_F(ScreenPicturesTest, ContinuePictureCountdownHoldsWhileItsFrameShowsEventOne) {
    for (const uint8_t event : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(event));
        // Clears the record of the previous pass, so that records()[0] is the one spawned here.
        effect_free_all();
        gs().continue_side = 1;
        gs().side_entered[1] = 1;
        ASSERT_EQ(effect_6d_spawn_screen_sprite(55, 0, 19, 0), 0);
        ObjWork* e = records(4, 0x6d)[0];
        // Three calls are just enough: set up, come into view, then see that the side has entered.
        for (int i = 0; i < 3 && e->R_No[0] != 3; ++i) step(4);
        ASSERT_EQ(e->R_No[0], 3);
        ASSERT_EQ(e->work2[3], 20);
        // A long frame: the animation steps without reaching its next entry, keeping the event.
        e->frame.anim_wait_b = 200;
        e->frame.anim_event = event;
        // Nineteen calls take the count from 20 to 1, and the twentieth below is the one that
        // decides.
        for (int i = 0; i < 19; ++i) step(4);
        EXPECT_EQ(e->R_No[0], 3);
        EXPECT_EQ(e->work2[3], 1);
        step(4);
        // On reaching 0 the count is put back to 1 under event 1, while under event 0 the state
        // moves on to 4.
        EXPECT_EQ(e->R_No[0], event == 1 ? 3 : 4);
        for (int i = 0; i < 10; ++i) step(4);
        if (event == 1) {
            EXPECT_EQ(e->R_No[0], 3) << "held past the 20 frames";
            EXPECT_EQ(e->work2[3], 1);
            // With the event gone, the very next call ends the hold, as the count is waiting at 1.
            e->frame.anim_event = 0;
            step(4);
            EXPECT_EQ(e->R_No[0], 4);
        }
    }
    gs().side_entered[1] = 0;
}

TEST_F(ScreenPicturesTest, StartFrameOnlyForItsColumns) {
    // Column 6 is in the list of columns that keep their frame argument and column 7 is not, so
    // the same 3 is stored for one and dropped for the other.
    ASSERT_EQ(effect_6d_spawn_screen_sprite(6, 3, 0, 0), 0);
    ASSERT_EQ(effect_6d_spawn_screen_sprite(7, 3, 0, 0), 0);
    EXPECT_EQ(records(4, 0x6d)[0]->work2[2], 3);
    EXPECT_EQ(records(4, 0x6d)[1]->work2[2], 0);
}

TEST_F(ScreenPicturesTest, ChoiceItemsTakeTheHighlightTogetherAndPlayTheDecision) {
    gs().item_pick[0] = 1;
    // Two different characters, so that a panel reading the other one's entry is noticed: item 1
    // reads entry 0 and item 2 entry 1.
    gs().opponent_candidates[0][0] = 7;
    gs().opponent_candidates[0][1] = 12;
    // Item 2 is spawned first, so it is record 0 below and also the first to run.
    ASSERT_EQ(effect_8c_spawn(2, 0, 0), 0);
    ASSERT_EQ(effect_8c_spawn(1, 0, 0), 0);
    ObjWork* two = records(4, 0x8c)[0];
    ObjWork* one = records(4, 0x8c)[1];
    // Each shows its candidate's picture; the one under the cursor lit.
    EXPECT_EQ(one->anim_col, kCandidateLitColumn);
    EXPECT_EQ(two->anim_col, kCandidateColumn);
    EXPECT_EQ(one->work2[2], 7);
    EXPECT_EQ(two->work2[2], 12);
    // 148 - 104, with the origin at 0.
    EXPECT_EQ(two->y >> 16, 44);
    // Brings both panels from waiting into state 1, where they begin to follow the cursor.
    step(4);
    gs().item_pick[0] = 2;
    gs().side_choice[0] = 1;
    // One count for each panel: the first lowers it to 1, the second to 0 and clears side_choice,
    // and both refresh in that single frame.
    gs().choice_settle[0] = 2;
    const FrameShot s = step(4);
    EXPECT_EQ(one->anim_col, kCandidateColumn);
    EXPECT_EQ(two->anim_col, kCandidateLitColumn);
    EXPECT_EQ(two->work2[2], 12);
    EXPECT_EQ(gs().side_choice[0], 0);
    ASSERT_NE(s.change("side_choice"), nullptr);
    // Decided: one frame, then the decision shows for 20 frames, then bit 7; the chosen
    // candidate stays lit.
    gs().item_decided[0] = 1;
    // The first step sees the decision and loads a pause of 1; the second uses it up and loads the
    // 20 frames.
    step(4);
    step(4);
    EXPECT_EQ(two->anim_col, kCandidateLitColumn);
    EXPECT_EQ(one->anim_col, kCandidateColumn);
    const std::vector<FrameShot> shots = run(4, 20);
    // The decision byte keeps its 1 and gains 0x80.
    EXPECT_EQ(gs().item_decided[0], 0x81);
    EXPECT_EQ(two->anim_col, kCandidateLitColumn);
    EXPECT_EQ(two->work2[2], 12);
    EXPECT_NE(shots.back().change("item_decided"), nullptr);
}

TEST_F(ScreenPicturesTest, ChoiceSettleNeverWrapsBelowZero) {
    gs().item_pick[0] = 1;
    ASSERT_EQ(effect_8c_spawn(1, 0, 0), 0);
    step(4);
    gs().side_choice[0] = 1;
    // A countdown without the test for > 0 would go below 0 here and leave side_choice set.
    gs().choice_settle[0] = 0;  // a flow byte already spent
    step(4);
    EXPECT_EQ(gs().choice_settle[0], 0);
    EXPECT_EQ(gs().side_choice[0], 0);
}

TEST_F(ScreenPicturesTest, ChoiceItemsSkipTheDecisionLateInTheGame) {
    // The first progress value at which the decision is skipped; 7 would still play it.
    gs().side_progress[0] = 8;
    ASSERT_EQ(effect_8c_spawn(1, 0, 0), 0);
    step(4);
    gs().item_decided[0] = 1;
    // Longer than the whole decision of 1 + 1 + 20 frames, so bit 7 would have appeared by now had
    // it been played.
    run(4, 30);
    EXPECT_EQ(gs().item_decided[0], 1);
    EXPECT_EQ(records(4, 0x8c)[0]->R_No[0], 4);
}

TEST_F(ScreenPicturesTest, BallFlashColumnFromItsRandomValue) {
    ObjWork ball{};
    ball.prio = 40;
    // Tries 64 starting points of the random index; each pass starts with an empty pool so that
    // record 0 is its own flash.
    for (uint16_t start = 0; start < 64; ++start) {
        effect_pool_init();
        gs().random_index_64 = start;
        ASSERT_EQ(effect_72_spawn(&ball), 0);
        step(4);
        ObjWork* e = records(4, 0x72)[0];
        // The random value is drawn on the first call, not at the spawn, which is why a step comes
        // before this check.
        EXPECT_EQ(e->anim_col, 34 + flash_col_add[e->work[4]]);
        EXPECT_EQ(e->prio, 39);
        // Checks the largest offset, 4, against a written-out number and not only against the
        // table used to compute it.
        if (e->work[4] == 10) {
            EXPECT_EQ(e->anim_col, 38);
        }
    }
}

TEST_F(ScreenPicturesTest, TitleHalvesStayUntilTheirLayerIsFreed) {
    ASSERT_EQ(effect_8d_spawn(1), 0);
    ASSERT_EQ(effect_8d_spawn(0), 0);
    // Two draws from the first frame on: the set-up call of a title half draws as well.
    for (const FrameShot& s : run(4, 50)) EXPECT_EQ(drawsOf(s, 0x8d).size(), 2u);
    // The routine has no end of its own, so freeing the layer is what removes the halves.
    effect_layer_free(4, -1);
    EXPECT_TRUE(records(4, 0x8d).empty());
}

TEST_F(ScreenPicturesTest, PicturesReportAFullPool) {
    ObjWork ball{};
    // Takes records until none are left on layer 4. The arguments below are all valid, so each -1
    // can only come from the full pool.
    while (effect_alloc(4) >= 0) {
    }
    EXPECT_EQ(effect_6d_spawn_screen_sprite(1, 0, 0, 0), -1);
    EXPECT_EQ(effect_8c_spawn(1, 0, 0), -1);
    EXPECT_EQ(effect_72_spawn(&ball), -1);
    EXPECT_EQ(effect_8d_spawn(0), -1);
}

}  // namespace
