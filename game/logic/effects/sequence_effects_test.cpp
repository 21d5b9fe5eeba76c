// The sequence effects run frame by frame through the effect harness: the intro's falling pieces,
// the bonus count-up, the overlays of every variant and the opening pieces by scene, with the
// flow bytes they read set by the tests and the done signal they write captured.
#include "game/logic/effects/sequence_effects.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/opening.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::EffectTest;
using effect_test::FrameShot;

// Fixture that gives the effects a known view, owner and flow variables. The variables are zeroed
// in SetUp and again in TearDown because gs() outlives a single test.
class SequenceTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        reset();
        for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
        gs().bg_layer_set[1].scroll_x = 512 << 16;  // the view centred on x 512
        gs().bg_half_width = 192;
        // Region 1 leaves overlay numbers as requested; the previous code is put back in TearDown.
        mRegion = gs().region_code;
        gs().region_code = 1;
        mOwner = ObjWork{};
        mOwner.number = 1;
        mOwner.bg_layer = 1;
        // Records changes of the done signal frame by frame, so a test can tell on which frame an
        // overlay ended.
        watch({{"screen_flow_flags", &gs().screen_flow_flags, sizeof gs().screen_flow_flags}});
    }
    void TearDown() override {
        reset();
        gs().region_code = mRegion;
        EffectTest::TearDown();
    }
    static void reset() {
        gs().flow_hold = gs().screen_flow_flags = gs().bonus_hit_count = gs().bonus_stop_count = 0;
        gs().opening_shot = gs().opening_cue = 0;
        std::memset(gs().score_work, 0, sizeof gs().score_work);
        gs().entry_count[0] = gs().entry_count[1] = 0;
        gs().play_stop = 0;
        gs().ko_slow_skip = 0;
        gs().pl_phase = gs().pl_step = 0;
    }
    ObjWork mOwner;
    uint8_t mRegion = 1;
};

// Each picture has to appear within 12 frames: scene 42 starts opening piece 2 at once, the score
// of 75 gives the count two digits, and the overlay's delay of 2 ends on the second frame.
TEST_F(SequenceTest, EachPieceIsDrawnAsItsCallerSpawnsIt) {
    gs().opening_shot = 42;
    gs().score_work[0][0] = 75;
    ObjWork* owner = &mOwner;
    const effect_test::SpawnCase cases[] = {
        {"intro piece", 0x0f, 4, [owner] { return effect_0f_spawn(owner, 1); }},
        {"bonus count", 0x10, 4, [] { return effect_10_spawn(1, 0); }},
        {"overlay", 0x23, 4, [] { return effect_23_spawn_overlay(2, 0); }},
        {"opening piece", 0x24, 3, [] { return effect_24_spawn_opening_part(2); }},
    };
    for (const auto& c : cases) {
        // Emptied for each case so that the draws counted come from the record just spawned.
        effect_pool_init();
        ASSERT_EQ(c.spawn(), 0) << c.name;
        uint32_t drawn = 0;
        for (const FrameShot& s : run(c.layer, 12)) drawn += drawsOf(s, c.number).size();
        EXPECT_GT(drawn, 0u) << c.name;
        EXPECT_FALSE(game_stopped()) << c.name << ": " << game_stop_report();
    }
}

// 12 and 29 are the first numbers past the two tables, and 3 is the first past the falling pieces'
// sub-kinds.
TEST_F(SequenceTest, SubKindsOutsideTheRowsCreateNothing) {
    EXPECT_EQ(effect_23_spawn_overlay(0, 12), -1);
    EXPECT_EQ(effect_23_spawn_overlay(0, -1), -1);
    EXPECT_EQ(effect_24_spawn_opening_part(29), -1);
    EXPECT_EQ(effect_24_spawn_opening_part(-3), -1);
    EXPECT_EQ(effect_0f_spawn(&mOwner, 3), -1);
    EXPECT_EQ(effect_0f_spawn(nullptr, 1), -1);
    EXPECT_TRUE(records(4, 0x23).empty());
    EXPECT_TRUE(records(3, 0x24).empty());
}

TEST_F(SequenceTest, IntroPieceFallsToItsFloorAndEnds) {
    ASSERT_EQ(effect_0f_spawn(&mOwner, 0), 0);  // sub-kind 0 stays hidden
    ASSERT_EQ(effect_0f_spawn(&mOwner, 1), 0);
    ObjWork* idle = records(4, 15)[0];
    ObjWork* piece = records(4, 15)[1];
    EXPECT_EQ(piece->kind, 0);
    // The setup step moves nothing, so x is exactly the routine's 640 and no longer the spawner's
    // 629.
    step(4);
    EXPECT_EQ(piece->x >> 16, 640);
    int32_t frames = 0;
    // The cap ends the loop if the piece never lands, and the state check after it then fails.
    while (piece->R_No[0] == 1 && frames < 200) {
        step(4);
        ++frames;
    }
    EXPECT_EQ(piece->R_No[0], 2);
    EXPECT_EQ(piece->anim_col, 41);
    EXPECT_LT(piece->y >> 16, 64);
    // Thirty frames have to cover the landing script and the two steps up to the free.
    for (const FrameShot& s : run(4, 30)) {
        for (const auto& d : drawsOf(s, 15)) EXPECT_NE(d.sprite, 0);
    }
    EXPECT_EQ(records(4, 15).size(), 1u);  // the falling piece is gone, the idle one stays
    EXPECT_EQ(idle->disp_mode, 0);
}

// 1200 + 34 = 1234 has four digits, which appear on frames 0, 3, 6 and 9.
TEST_F(SequenceTest, BonusCountShowsOneMoreDigitEveryThreeFrames) {
    gs().score_work[0][0] = 1200;
    gs().entry_count[0] = 34;
    ASSERT_EQ(effect_10_spawn(1, 1), 0);  // player 1 shows side 0's count
    std::vector<size_t> shown;
    for (const FrameShot& s : run(4, 14)) {
        const auto d = drawsOf(s, 0x10);
        shown.push_back(d.empty() ? 0 : d[0].parts.size());
        if (!d.empty()) {
            EXPECT_EQ(d[0].prio, 29);
            EXPECT_EQ(d[0].alpha, 128);
        }
    }
    EXPECT_EQ(shown[0], 1u);
    EXPECT_EQ(shown[3], 2u);
    EXPECT_EQ(shown[9], 4u);
    EXPECT_EQ(shown.back(), 4u);
    ObjWork* e = records(4, 0x10)[0];
    EXPECT_EQ(e->parts[0].sprite, 0x7eda + 4);  // units first
    EXPECT_EQ(e->parts[3].sprite, 0x7eda + 1);
    EXPECT_EQ(e->parts[0].dx, -64);
    // Three places left of the units: -64 - 3 * 16.
    EXPECT_EQ(e->parts[3].dx, -112);
    e->end_req = 1;
    // The step that reads the request already hides the digits; of the two frames after it, the
    // first moves to state 3 and the second frees the record.
    EXPECT_TRUE(drawsOf(step(4), 0x10).empty());
    run(4, 2);
    EXPECT_TRUE(records(4, 0x10).empty());
}

// With nothing scored countLayout returns 0, so parts_count stays 0 both in the reveal and in the
// hold that follows.
TEST_F(SequenceTest, BonusCountOfZeroShowsNoDigits) {
    ASSERT_EQ(effect_10_spawn(0, 0), 0);
    for (const FrameShot& s : run(4, 10)) EXPECT_TRUE(drawsOf(s, 0x10).empty());
}

TEST_F(SequenceTest, OverlayOfAMissedBonusSignalsDoneAtOnceAndShowsNothing) {
    // Only 2 and 3 hits lead to a picture, so counts on both sides of them are tried.
    for (uint8_t hits : {0, 1, 4}) {
        effect_pool_init();
        gs().screen_flow_flags = 0;
        gs().bonus_hit_count = hits;
        ASSERT_EQ(effect_23_spawn_overlay(0, 10), 0);
        EXPECT_EQ(gs().screen_flow_flags, 1);
        // The first frame moves the record past kEnded and the second frees it, so three are
        // enough.
        for (const FrameShot& s : run(4, 3)) EXPECT_TRUE(drawsOf(s, 0x23).empty());
        EXPECT_TRUE(records(4, 0x23).empty());
    }
    gs().bonus_hit_count = 2;
    gs().screen_flow_flags = 0;
    ASSERT_EQ(effect_23_spawn_overlay(0, 10), 0);
    EXPECT_EQ(records(4, 0x23)[0]->sub_kind, 11);
    EXPECT_EQ(gs().screen_flow_flags, 0);
}

// Region 2 is neither 1 nor 8, so 5 turns into 9 and 7 into 8.
TEST_F(SequenceTest, OverlayRegionVariants) {
    gs().region_code = 2;
    ASSERT_EQ(effect_23_spawn_overlay(0, 5), 0);
    ASSERT_EQ(effect_23_spawn_overlay(0, 7), 0);
    EXPECT_EQ(records(4, 0x23)[0]->sub_kind, 9);
    EXPECT_EQ(records(4, 0x23)[1]->sub_kind, 8);
}

TEST_F(SequenceTest, OverlayFollowsTheScrollForItsDurationThenSignalsDone) {
    gs().bg_layer_set[1].pos_y = 8 << 16;
    ASSERT_EQ(effect_23_spawn_overlay(3, 7), 0);  // variant 6
    ObjWork* e = records(4, 0x23)[0];
    std::vector<FrameShot> shots = run(4, 3);
    // A delay of 3 runs out on the third frame, which is index 2.
    for (uint32_t i = 0; i < 2; ++i) EXPECT_TRUE(drawsOf(shots[i], 0x23).empty()) << i;
    EXPECT_EQ(e->base_attr, 73);
    EXPECT_EQ(e->x >> 16, 0 + 512);
    EXPECT_EQ(e->y >> 16, 112 + 8);
    gs().bg_layer_set[1].scroll_x = 520 << 16;  // the overlay keeps its place in the view
    // Covers the 59 steps left of the duration and the two up to the free.
    const std::vector<FrameShot> later = run(4, 70);
    shots.insert(shots.end(), later.begin(), later.end());
    uint32_t done_at = 0;
    for (uint32_t i = 0; i < shots.size(); ++i)
        if (shots[i].change("screen_flow_flags")) done_at = i;
    // The 60 steps of the duration include the one at index 2 that shows the picture, so the end
    // comes 59 later.
    EXPECT_EQ(done_at, 2u + 59u);
    EXPECT_TRUE(drawsOf(shots[done_at], 0x23).empty());
    EXPECT_FALSE(drawsOf(shots[done_at - 1], 0x23).empty());
    EXPECT_TRUE(records(4, 0x23).empty());
}

// The hold ends variant 6 on its first step, long before the delay of 50 is over, and the done
// signal still goes out.
TEST_F(SequenceTest, OverlayHeldBySequenceJumpsToItsEnd) {
    ASSERT_EQ(effect_23_spawn_overlay(50, 7), 0);  // variant 6
    ASSERT_EQ(effect_23_spawn_overlay(50, 0), 0);  // variant 0 keeps counting
    gs().flow_hold = 1;
    const FrameShot s = step(4);
    ASSERT_NE(s.change("screen_flow_flags"), nullptr);
    run(4, 2);
    ASSERT_EQ(records(4, 0x23).size(), 1u);
    EXPECT_EQ(records(4, 0x23)[0]->sub_kind, 0);
    // One step plus two more, counted in spite of the hold.
    EXPECT_EQ(records(4, 0x23)[0]->work[0], 50 - 3);
}

TEST_F(SequenceTest, OverlayZoomsFlatAndBack) {
    ASSERT_EQ(effect_24_spawn_opening_part(0) >= 0, true);
    // Drops the opening piece made above, so the overlay is the only record stepped.
    effect_pool_init();
    // Variant 1 has no row of its own; the zoom runs on a record set to it.
    ASSERT_EQ(effect_23_spawn_overlay(1, 0), 0);
    ObjWork* e = records(4, 0x23)[0];
    e->R_No[0] = 1;
    // The delay of 1 ends on this step and the first shrink happens within it.
    step(4);
    EXPECT_EQ(e->zoom_on, 1);
    EXPECT_EQ(e->zoom_x, 127 - 12);
    // From 115 zoom_x needs 10 more steps to reach 0 and 6 to come back to 63, well inside the cap
    // of 40.
    int32_t frames = 0;
    while (e->R_No[1] != 3 && frames < 40) step(4), ++frames;
    EXPECT_EQ(e->zoom_x, 63);
}

TEST_F(SequenceTest, SlidingOverlayPassesAndPausesInTurn) {
    ASSERT_EQ(effect_23_spawn_overlay(0, 2), 0);  // variant 3, leftward
    ObjWork* e = records(4, 0x23)[0];
    // Covers the pause of 180, the 58 moves of the crossing and the first 12 frames of the second
    // pause.
    const std::vector<FrameShot> shots = run(4, 180 + 70);
    uint32_t first = 0;
    for (uint32_t i = 0; i < shots.size() && !first; ++i)
        if (!drawsOf(shots[i], 0x23).empty()) first = i;
    EXPECT_EQ(first, 179u + 19u);  // shown after the pause of 180, in view from x 705
    EXPECT_EQ(e->work[2], 1);      // one pass done: (848 - 416) / 7.5 frames
    EXPECT_EQ(e->disp_mode, 0);
    gs().play_stop = 1;  // frozen: the next pass shows after its pause of 120 but does not move
    // 108 frames of the second pause are left, so the picture appears with frames to spare in
    // which an unfrozen one would have moved.
    run(4, 130);
    EXPECT_EQ(e->disp_mode, 1);
    EXPECT_EQ(e->x, 848 << 16);
}

// Scene 50 lies past the end scene 42, so the spawner itself marks the piece and the first step
// frees it.
TEST_F(SequenceTest, OpeningPieceAfterItsEndSceneIsFreedUndrawn) {
    gs().opening_shot = 50;
    ASSERT_EQ(effect_24_spawn_opening_part(0), 0);  // scenes 41-42
    EXPECT_TRUE(drawsOf(step(3), 0x24).empty());
    EXPECT_TRUE(records(3, 0x24).empty());
}

TEST_F(SequenceTest, OpeningPieceWaitsForItsSceneAndGrows) {
    gs().opening_shot = 40;
    ASSERT_EQ(effect_24_spawn_opening_part(2), 0);  // variant 0, scenes 42-45
    ObjWork* e = records(3, 0x24)[0];
    EXPECT_TRUE(drawsOf(step(3), 0x24).empty());
    gs().opening_shot = 42;
    // The step that enters the scene only sets the piece up, so zoom_x is still 63 and growth
    // starts on the next one.
    const FrameShot s = step(3);
    EXPECT_EQ(drawsOf(s, 0x24).size(), 1u);
    EXPECT_EQ(e->zoom_x, 63);
    EXPECT_EQ(e->base_attr, 0);
    // Growing from 63 to 88 takes 25 frames; the remaining ones check that it stops there.
    run(3, 40);
    EXPECT_EQ(e->zoom_x, 88);
    gs().opening_shot = 45;
    // The end scene is exclusive: at 45 the first frame marks the piece and the second frees it.
    run(3, 2);
    EXPECT_TRUE(records(3, 0x24).empty());
}

TEST_F(SequenceTest, EffectsReportAFullPool) {
    // Both layers have to be used up, since the opening piece is taken from layer 3 and the other
    // kinds from layer 4.
    while (effect_alloc(4) >= 0) {
    }
    while (effect_alloc(3) >= 0) {
    }
    EXPECT_EQ(effect_0f_spawn(&mOwner, 1), -1);
    EXPECT_EQ(effect_10_spawn(0, 0), -1);
    EXPECT_EQ(effect_23_spawn_overlay(0, 0), -1);
    EXPECT_EQ(effect_24_spawn_opening_part(0), -1);
}


TEST_F(SequenceTest, OpeningBeatPiecesShowTheirLateFramesOnTheCues) {
    // Piece 17 shows frames 23-25 of its column on cues 5, 9 and 13 of the last bar; every row's
    // start frame and those frames lie inside the opening pieces' script columns.
    gs().opening_shot = 91;
    ASSERT_EQ(effect_24_spawn_opening_part(17), 0);
    for (const int16_t cue : {5, 9, 13}) {
        gs().opening_cue = uint8_t(cue);
        const FrameShot s = step(3);
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        EXPECT_EQ(drawsOf(s, 0x24).size(), 1u) << cue;
        // An even cue matches none of the three, so the hold runs down from 4 to 2 before the next
        // cue reloads it.
        gs().opening_cue = uint8_t(cue + 1);
        run(3, 2);
    }
    // Spawning a row at its first scene runs its setup at once, and the three frames then go
    // through its later steps.
    for (int16_t n = 0; n < int16_t(kOpeningRows); ++n) {
        effect_pool_init();
        gs().opening_shot = uint16_t(opening_row[n].first_scene);
        ASSERT_EQ(effect_24_spawn_opening_part(n), 0);
        run(3, 3);
        ASSERT_FALSE(game_stopped()) << n << ": " << game_stop_report();
    }
}

}  // namespace
