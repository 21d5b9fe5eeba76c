// Afterimage controller: pattern switches from animation callbacks, pattern loading, end
// conditions and the copies it spawns, frame by frame through layer 3.
#include "game/logic/effects/afterimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/state/game_state.h"

namespace {

class Afterimage : public ::testing::Test {
  protected:
    void SetUp() override {
        effect_pool_init();
        effect_kinds_install();
        gs().play_stop = 0;
        gs().ko_slow_skip = 0;
        gs().round_decided = 0;
        for (int i = 0; i < 2; ++i) {
            PlayerWork& p = gs().player_work[i];
            std::memset(static_cast<ObjWork*>(&p), 0, sizeof(ObjWork));
            p.kind = kKindPlayer;
            p.number = int16_t(i);
            p.image_req = 0;
            p.image_pattern = 0;
            p.image_ctrl = nullptr;
            p.defence_kind = 0;
            p.R_No[1] = 4;
            p.R_No[2] = 7;
        }
        p1 = &gs().player_work[0];
        p2 = &gs().player_work[1];
        p1->target = p2;
        p2->target = p1;
        ASSERT_EQ(effect_91_spawn(p1), 0);
        ASSERT_NE(p1->image_ctrl, nullptr);
        ctrl = p1->image_ctrl;
    }
    void TearDown() override { effect_free_all(); }

    // Copies of a number created in layer 3 this frame (their own routines come later).
    int copies(int16_t number) const {
        int n = 0;
        for (const EffectWork& e : gs().effect_pool)
            if (e.active && e.number == number && e.owner == p1) ++n;
        return n;
    }
    void frame() { effect_layer_run(3); }

    PlayerWork* p1 = nullptr;
    PlayerWork* p2 = nullptr;
    ObjWork* ctrl = nullptr;
};

TEST_F(Afterimage, SwitchCallbacksSetRequestsOnSelfTargetOrBoth) {
    image_switch_on(p1, 2);
    EXPECT_EQ(p1->image_req, 2);
    EXPECT_EQ(p1->image_pattern, 4);
    EXPECT_EQ(p2->image_req, 0);
    image_switch_on(p1, 1);
    EXPECT_EQ(p2->image_req, 2);
    EXPECT_EQ(p2->image_pattern, 0);
    image_switch_off(p1, 1);
    EXPECT_EQ(p2->image_req, 0);
    EXPECT_EQ(p1->image_req, 2);
    image_switch_off(p1, 2);
    EXPECT_EQ(p1->image_req, 0);
}

TEST_F(Afterimage, SwitchArgumentsOutsideTheTablesAreIgnored) {
    image_switch_on(p1, 13);
    image_switch_on(p1, 255);
    image_switch_off(p1, 3);
    EXPECT_EQ(p1->image_req, 0);
    p1->image_req = 2;
    image_switch_off(p1, 200);
    EXPECT_EQ(p1->image_req, 2);
}

TEST_F(Afterimage, PatternLoadSetsTheControllerAndTheTintRow) {
    gs().pal_ram_b[0x1f8][0] = 0x1234;
    p1->image_req = 2;
    p1->image_pattern = 0;
    frame();
    EXPECT_EQ(p1->image_req, 1);
    EXPECT_EQ(ctrl->disp_mode, 1) << "pattern 0 is solid";
    EXPECT_EQ(ctrl->blend, 4);
    EXPECT_EQ(ctrl->R_No[0], 1);
    EXPECT_EQ(ctrl->R_No[1], 1) << "fixed set";
    EXPECT_EQ(gs().pal_ram_a[4][0], 0x1234) << "tint row of side 0, tint base 14";
    p1->image_pattern = 4;
    p1->image_req = 2;
    ctrl->R_No[0] = 0;
    frame();
    EXPECT_EQ(ctrl->disp_mode, 2) << "pattern 4 blinks";
    EXPECT_EQ(ctrl->R_No[1], 0) << "trail";
}

TEST_F(Afterimage, GuardingTurnsPattern11Into33) {
    p1->defence_kind = 2;
    p1->image_req = 2;
    p1->image_pattern = 11;
    frame();
    EXPECT_EQ(ctrl->work2[10], 33);
}

TEST_F(Afterimage, TrailSpawnsOneCopyPerIntervalUntilTheDurationEnds) {
    // Pattern 4: interval 2, count 2, duration 8, ends on the timer or a change of action.
    p1->image_req = 2;
    p1->image_pattern = 4;
    frame();  // load
    int spawned = 0;
    int frames = 0;
    while (p1->image_req && frames < 50) {
        const int before = copies(0x93);
        frame();
        spawned += copies(0x93) - before > 0 ? 1 : 0;
        ++frames;
    }
    EXPECT_EQ(frames, 8);
    EXPECT_EQ(spawned, 4) << "frames 1, 3, 5 and 7";
    EXPECT_EQ(ctrl->R_No[0], 0) << "idle again";
}

TEST_F(Afterimage, PatternEndsWhenTheFightersActionChanges) {
    p1->image_req = 2;
    p1->image_pattern = 4;
    frame();
    frame();
    p1->R_No[2] = 8;
    frame();
    EXPECT_EQ(p1->image_req, 0);
}

TEST_F(Afterimage, HitStopHoldsTheDurationCount) {
    p1->image_req = 2;
    p1->image_pattern = 4;
    frame();
    p1->hitstop = 5;
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(p1->image_req, 1);
}

TEST_F(Afterimage, FixedSetSpawnsCountCopiesAtFixedDelays) {
    // Pattern 0: fixed set of 3 copies every 5 frames, hitting? no; ends while the round is open.
    p1->image_req = 2;
    p1->image_pattern = 0;
    gs().effect_routine_table[0x91](ctrl);
    gs().effect_routine_table[0x91](ctrl);
    int delays[3] = {0, 0, 0};
    int n = 0;
    for (const EffectWork& e : gs().effect_pool)
        if (e.active && e.number == 0x94 && n < 3) {
            delays[n] = e.data_no;
            EXPECT_EQ(e.facing_wanted, e.data_no / 5);
            ++n;
        }
    EXPECT_EQ(n, 3);
    EXPECT_EQ(delays[0] + delays[1] + delays[2], 5 + 10 + 15);
    gs().effect_routine_table[0x91](ctrl);
    EXPECT_EQ(copies(0x94), 3) << "spawned once";
}

TEST_F(Afterimage, NewRequestReplacesOnlyWithALongEnoughDelay) {
    p1->image_req = 2;
    p1->image_pattern = 0;  // delay 8
    frame();
    frame();
    image_switch_on(p1, 2);  // pattern 4, delay 2 < 8 - 1: ignored
    frame();
    EXPECT_EQ(ctrl->work2[10], 0);
    EXPECT_EQ(ctrl->R_No[0], 1);
    p1->image_pattern = 20;  // delay 6 < 7: still ignored
    frame();
    EXPECT_EQ(ctrl->work2[10], 0);
    p1->image_pattern = 0;  // delay 8 >= 7: restarts
    frame();
    EXPECT_EQ(ctrl->R_No[0], 0);
    frame();
    EXPECT_EQ(ctrl->R_No[0], 1);
}

TEST_F(Afterimage, EndRequestStopsTheController) {
    p1->image_req = 2;
    frame();
    ctrl->end_req = 1;
    frame();
    EXPECT_EQ(p1->image_req, 0);
    frame();
    EXPECT_FALSE(ctrl->active);
}

}  // namespace

// A script can set the player kind on any object: only the two player records take requests,
// and nothing past an effect record is written.
TEST_F(Afterimage, AnEffectRecordCalledAPlayerTakesNoRequest) {
    const int16_t index = effect_alloc(3);
    ASSERT_GE(index, 0);
    EffectWork* e = &gs().effect_pool[index];
    e->kind = kKindPlayer;
    e->target = p2;
    std::vector<uint8_t> pool(
        reinterpret_cast<const uint8_t*>(&gs().effect_pool[0]),
        reinterpret_cast<const uint8_t*>(&gs().effect_pool[0]) + sizeof gs().effect_pool);
    image_switch_on(e, 1);  // both the object and its target
    EXPECT_EQ(p2->image_req, 2);
    EXPECT_TRUE(std::equal(pool.begin(), pool.end(),
                           reinterpret_cast<const uint8_t*>(&gs().effect_pool[0])));
    EXPECT_EQ(player_of(e), nullptr);
    EXPECT_EQ(player_of(p1), p1);
}
