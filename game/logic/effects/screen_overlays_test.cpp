// The darkening box's limits and holds, the backdrop's and the picture's ends, the sparks'
// speeds, delays and end, and the top picture's end with its owner.
#include "game/logic/effects/screen_overlays.h"

#include <gtest/gtest.h>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

// Clears the shared state bytes that the overlay routines read or write, so that a freeze, pause
// or hidden HUD set in one test does not steer the next. Records are found again by layer and
// number after spawning, as the spawners return only a status.
class ScreenOverlays : public effect_test::EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        gs().hud_hidden = gs().bg_hide = 0;
        gs().play_stop = 0;
        gs().ko_slow_skip = 0;
        gs().round_decided = 0;
        gs().round_fx_end = 0;
        gs().stop_frames_wait = 0;
        for (uint8_t& f : gs().bg_freeze) f = 0;
    }
    void TearDown() override {
        for (uint8_t& f : gs().bg_freeze) f = 0;
        gs().hud_hidden = gs().bg_hide = 0;
        gs().play_stop = 0;
        gs().round_decided = 0;
        gs().round_fx_end = 0;
        EffectTest::TearDown();
    }
    // Gives null when there is no such record, which is how the tests see that an effect has been
    // freed.
    static ObjWork* one(int16_t layer, int16_t number) {
        auto r = records(layer, number);
        return r.empty() ? nullptr : r[0];
    }
};

TEST_F(ScreenOverlays, ARoundEndBoxHasNoLimitAndLeavesTheHudAlone) {
    ASSERT_EQ(effect_c2_spawn(255), 0);
    ObjWork* box = one(5, 0xc2);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->sub_kind, 0);
    // 300 frames go past 255, so a box that took 255 for a plain count would already be gone.
    const auto shots = run(5, 300);
    EXPECT_EQ(box->work2[3], kBoxNoLimit);
    EXPECT_EQ(box->alpha, 160);
    EXPECT_EQ(box->box_w, 384);
    EXPECT_EQ(box->box_h, 224);
    EXPECT_EQ(gs().hud_hidden, 0);
    EXPECT_EQ(drawsOf(shots.back(), 0xc2).size(), 1u);
    gs().round_fx_end = 1;
    // Three frames cover the whole ending: close, state 2 to 3, then free.
    run(5, 3);
    EXPECT_EQ(one(5, 0xc2), nullptr);
}

TEST_F(ScreenOverlays, ABoxOfOneFrameIsDrawnOnceAndClosesAndGivesTheHudBack) {
    ASSERT_EQ(effect_c2_spawn(1), 0);
    ObjWork* box = one(5, 0xc2);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->sub_kind, 1);
    EXPECT_EQ(box->alpha, 144);
    // The first frame draws and closes, the second and third finish the closing, and the fourth
    // shows that nothing is drawn afterwards.
    const auto shots = run(5, 4);
    int draws = 0;
    for (const auto& s : shots) draws += int(drawsOf(s, 0xc2).size());
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(gs().hud_hidden, 0);
    EXPECT_EQ(one(5, 0xc2), nullptr);
}

TEST_F(ScreenOverlays, ATimedBoxHidesTheHudWhileItLivesAndCountsOnlyUnfrozenFrames) {
    ASSERT_EQ(effect_c2_spawn(10), 0);
    // This step already counts, taking 10 to 9, so nine unfrozen frames remain after the freeze.
    step(5);
    EXPECT_EQ(gs().hud_hidden, 1);
    gs().ko_slow_skip = 1;
    run(5, 20);
    EXPECT_NE(one(5, 0xc2), nullptr) << "frozen frames do not count";
    gs().ko_slow_skip = 0;
    // Nine frames use up the count and close the box and two more free it, which leaves one to
    // spare.
    run(5, 12);
    EXPECT_EQ(one(5, 0xc2), nullptr);
    EXPECT_EQ(gs().hud_hidden, 0);
}

TEST_F(ScreenOverlays, DuringThePauseMenuOnlyARoundDecidedBoxShows) {
    ASSERT_EQ(effect_c2_spawn(255), 0);
    step(5);
    gs().play_stop = 0x81;
    // The box is still alive here; it only skips its drawing, as the next check with round_decided
    // shows.
    EXPECT_TRUE(drawsOf(step(5), 0xc2).empty());
    gs().round_decided = 1;
    EXPECT_EQ(drawsOf(step(5), 0xc2).size(), 1u);
}

TEST_F(ScreenOverlays, TheCallbackRefusesWhileTheStopFramesWait) {
    gs().stop_frames_wait = 1;
    EXPECT_EQ(effect_c2_spawn_cb(nullptr, 20), -1);
    // A refused callback must not have taken a record from the pool either.
    EXPECT_EQ(one(5, 0xc2), nullptr);
    gs().stop_frames_wait = 0;
    EXPECT_EQ(effect_c2_spawn_cb(nullptr, 20), 0);
}

TEST_F(ScreenOverlays, SparksTakeTheirRowsAndEndWithTheFlashsFreeze) {
    // Must be set before the first step, or each spark would free itself at the top of its
    // routine.
    gs().bg_freeze[1] = 1;
    ASSERT_EQ(effect_a8_spawn(), 0);
    auto sparks = records(4, 0xa8);
    ASSERT_EQ(sparks.size(), kOverlaySparks);
    // A number past the rows (written into the record) takes row 0.
    sparks[5]->work[6] = 99;
    step(4);
    for (uint32_t n = 0; n < kOverlaySparks; ++n) {
        const SparkRow& row = spark_rows[n == 5 ? 0 : n];
        // The setup frame also moves the spark, so its speed has already gained one acceleration.
        // Row 1 gives -65536 - 32768 = -98304.
        EXPECT_EQ(sparks[n]->vx, row.vx + row.ax) << n;
        EXPECT_EQ(sparks[n]->ay, row.ay) << n;
    }
    // A spark whose delay is 0 shows on its first frame of step 1.
    sparks[0]->work2[3] = 0;
    step(4);
    EXPECT_EQ(sparks[0]->disp_mode, 1);
    EXPECT_EQ(sparks[0]->R_No[0], 2);
    gs().bg_freeze[1] = 0;
    step(4);
    EXPECT_TRUE(records(4, 0xa8).empty());
}

// Three records are left free, so the fourth request fails: the spawner reports -1 while sparks 0
// to 2 stay in their layer.
TEST_F(ScreenOverlays, ThePoolRunningOutLeavesTheSparksMadeSoFar) {
    gs().bg_freeze[1] = 1;
    while (gs().effect_free_count > 3) ASSERT_GE(effect_alloc(4), 0);
    EXPECT_EQ(effect_a8_spawn(), -1);
    EXPECT_EQ(records(4, 0xa8).size(), 3u) << "the sparks made before the pool ran out stay";
    EXPECT_EQ(gs().effect_free_count, 0);
    while (effect_alloc(4) >= 0) {
    }
    EXPECT_EQ(effect_a8_spawn(), -1);
    EXPECT_EQ(records(4, 0xa8).size(), 3u);
}

TEST_F(ScreenOverlays, TheBackdropEndedAsItsOwnerMovesResetsOnce) {
    ObjWork owner{};
    owner.anim_row = 5;
    owner.anim_col = 7;
    ASSERT_EQ(effect_d0_spawn(&owner, 0), 0);
    ObjWork* d0 = one(5, 0xd0);
    ASSERT_NE(d0, nullptr);
    step(5);
    EXPECT_EQ(gs().bg_hide, 1);
    EXPECT_EQ(gs().bg_freeze[3], 1);
    owner.anim_col = 8;
    // Set on the same frame as the owner's change, so both end conditions hold and the end request
    // is the branch taken.
    d0->end_req = 1;
    step(5);
    EXPECT_EQ(gs().bg_hide, 0);
    EXPECT_EQ(gs().bg_freeze[3], 0);
    gs().bg_hide = 1;  // set again by another backdrop: the ended one leaves it alone
    run(5, 3);
    EXPECT_EQ(gs().bg_hide, 1);
    EXPECT_EQ(one(5, 0xd0), nullptr);
}

TEST_F(ScreenOverlays, ThePictureEndsWhenItsOwnerChangesItsAnimation) {
    ObjWork owner{};
    owner.anim_row = 2;
    owner.anim_col = 3;
    ASSERT_EQ(effect_d1_spawn(&owner, 1), 0);
    step(5);
    EXPECT_NE(one(5, 0xd1), nullptr);
    owner.anim_row = 4;
    // The first frame sees the new row and hides the picture; the next two take it through the
    // closing states to the free.
    run(5, 3);
    EXPECT_EQ(one(5, 0xd1), nullptr);
}

TEST_F(ScreenOverlays, TheTopPictureFollowsItsFlashToItsThirdStep) {
    ObjWork flash{};
    flash.R_No[0] = 1;
    ASSERT_EQ(effect_db_spawn(&flash, 0), 0);
    ObjWork* db = one(4, 0xdb);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->x >> 16, 192);
    EXPECT_EQ(db->y >> 16, 8);
    EXPECT_EQ(db->prio, 17);
    // The owner stays at step 1, below the limit of 3, so the picture has to survive these frames.
    run(4, 5);
    EXPECT_EQ(db->disp_mode, 1);
    flash.R_No[0] = 3;
    step(4);
    EXPECT_EQ(db->disp_mode, 0);
    // One frame moves on the closing state and the second frees the record; the third is spare.
    run(4, 3);
    EXPECT_EQ(one(4, 0xdb), nullptr);
}

}  // namespace
