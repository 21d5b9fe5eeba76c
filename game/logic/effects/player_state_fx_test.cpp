// Player state effects: camera link (0xb7) and vanish (0xd2), frame by frame through layer 3.
#include "game/logic/effects/player_state_fx.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

// Each effect_layer_run(3) stands for one frame, so the tests can count an effect's life exactly.
class PlayerStateFx : public ::testing::Test {
  protected:
    void SetUp() override {
        effect_pool_init();
        effect_kinds_install();
        gs().play_stop = 0;
        gs().ko_slow_skip = 0;
        gs().round_fx_end = 0;
        gs().bg_shared_camera = 0;
        p = &gs().player_work[0];
        // The cast limits the clearing to the ObjWork part; the fields that PlayerWork adds keep
        // their values.
        std::memset(static_cast<ObjWork*>(p), 0, sizeof(ObjWork));
        p->kind = kKindPlayer;
        p->number = 0;
        p->disp_mode = 1;
        p->hold = 0;
        // State 4 lies outside the range 1 to 3 that would break a vanish at once.
        p->R_No[1] = 4;
    }
    void TearDown() override {
        effect_free_all();
        gs().bg_shared_camera = 0;
    }
    bool alive(int16_t number) const { return effect_find(3, 0, number) >= 0; }
    // Frames the effect lives from spawn until freed (up to `limit`).
    int framesAlive(int16_t number, int limit = 200) {
        // The frame that frees the effect is counted too. A result equal to the limit can mean
        // that the effect is still alive.
        int n = 0;
        while (alive(number) && n < limit) {
            effect_layer_run(3);
            ++n;
        }
        return n;
    }
    PlayerWork* p = nullptr;
};

TEST_F(PlayerStateFx, CameraLinkByHitStopCountsItsMagnitude) {
    p->hitstop = -5;
    ASSERT_EQ(effect_spawn(0xb7, p, 1), 0);
    // This run is step 0, which turns the hitstop of -5 into a timer of 5.
    effect_layer_run(3);
    EXPECT_EQ(gs().bg_shared_camera, 1);
    // Step 0 on the first frame, then 5 counted frames, the 6th goes below 0.
    EXPECT_EQ(framesAlive(0xb7), 6);
    EXPECT_EQ(gs().bg_shared_camera, 0);
}

TEST_F(PlayerStateFx, CameraLinkHoldsWhileFrozen) {
    p->hitstop = 2;
    effect_b7_spawn(p, 1);
    effect_layer_run(3);
    gs().play_stop = 1;
    for (int i = 0; i < 10; ++i) effect_layer_run(3);
    EXPECT_TRUE(alive(0xb7));
    gs().play_stop = 0;
    // The ten frozen frames counted nothing: the timer still goes from 2 to 1, 0 and -1, which
    // makes three frames.
    EXPECT_EQ(framesAlive(0xb7), 3);
}

TEST_F(PlayerStateFx, CameraLinkEndsOnAnimationChange) {
    p->anim_row = 2;
    p->anim_col = 7;
    effect_b7_spawn(p, 3);
    // Twenty frames go by without an end, since row 3 watches only the animation.
    for (int i = 0; i < 20; ++i) effect_layer_run(3);
    EXPECT_TRUE(alive(0xb7)) << "no timer for rows 2-5";
    // A change of the column alone is enough, with the row left at 2.
    p->anim_col = 8;
    effect_layer_run(3);
    EXPECT_FALSE(alive(0xb7));
    EXPECT_EQ(gs().bg_shared_camera, 0);
}

TEST_F(PlayerStateFx, CameraLinkByFrameMarkAndRoundEnd) {
    p->frame.anim_event = 3;
    effect_b7_spawn(p, 0);
    // One frame for step 0, then the mark of 3 counts down through 2, 1 and 0 to -1, which makes
    // five.
    EXPECT_EQ(framesAlive(0xb7), 5);
    effect_b7_spawn(p, 0);
    // After step 0 the timer still stands at 3, so the end on the next frame can only come from
    // round_fx_end.
    effect_layer_run(3);
    gs().round_fx_end = 1;
    effect_layer_run(3);
    EXPECT_FALSE(alive(0xb7));
}

TEST_F(PlayerStateFx, CameraLinkRowOutsideTheTableIsRefused) {
    // The table has rows 0 to 5, so 6 and -1 are the nearest values on either side of it.
    EXPECT_EQ(effect_b7_spawn(p, 6), -1);
    EXPECT_EQ(effect_b7_spawn(p, -1), -1);
    EXPECT_FALSE(alive(0xb7));
}

TEST_F(PlayerStateFx, VanishHidesThenBlinksThenFadesIn) {
    ASSERT_EQ(effect_d2_spawn(p, 40), 0);
    EXPECT_EQ(p->disp_mode, 0) << "hidden at once";
    struct Want {
        int frame;
        uint8_t disp;
        int16_t blend, sub;
    };
    // Frame k runs with work2[3] = 40 - k.
    const Want want[] = {{5, 0, 0, 0}, {10, 0, 0, 0}, {11, 2, 1, 13}, {30, 2, 1, 13}, {31, 1, 1, 9}, {39, 1, 1, 1}};
    int k = 0;
    for (const Want& w : want) {
        while (k < w.frame) {
            effect_layer_run(3);
            ++k;
        }
        EXPECT_EQ(p->disp_mode, w.disp) << "frame " << w.frame;
        EXPECT_EQ(p->blend, w.blend) << "frame " << w.frame;
        EXPECT_EQ(p->blend_sub, w.sub) << "frame " << w.frame;
    }
    // Frame 40 brings the count to 0, which restores the normal display and frees the effect.
    effect_layer_run(3);
    EXPECT_FALSE(alive(0xd2));
    EXPECT_EQ(p->disp_mode, 1);
    EXPECT_EQ(p->blend, 0);
    EXPECT_EQ(p->attr_flags, 0x4200);
}

TEST_F(PlayerStateFx, VanishWaitsWhileHeldAndBreaksOnDamage) {
    effect_d2_spawn(p, 40);
    p->hold = 1;
    // Fifty frames are more than the 40 requested, so only the hold can have kept the effect
    // alive.
    for (int i = 0; i < 50; ++i) effect_layer_run(3);
    EXPECT_TRUE(alive(0xd2));
    EXPECT_EQ(p->disp_mode, 0);
    p->hold = 0;
    // State 1 ends the vanish on the next frame although about 39 frames are left.
    p->R_No[1] = 1;
    effect_layer_run(3);
    EXPECT_FALSE(alive(0xd2));
    EXPECT_EQ(p->disp_mode, 1) << "shown again";
}

TEST_F(PlayerStateFx, VanishEndedByRequestLeavesThePlayerAsItIs) {
    effect_d2_spawn(p, 40);
    effect_layer_run(3);
    gs().effect_pool[effect_find(3, 0, 0xd2)].end_req = 1;
    effect_layer_run(3);
    EXPECT_FALSE(alive(0xd2));
    // An end request does not restore the display, so the fighter keeps the hidden mode set at
    // spawn.
    EXPECT_EQ(p->disp_mode, 0);
}

}  // namespace
