// Delayed actions, outlines and panel bands run frame by frame in effect layer 4: each action
// after its delay with the flow bytes it writes, slot slides with and without the speed-up, the
// colour fade's levels, and boxes that follow their owner and end with it.
#include "game/logic/effects/menu_frames.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/host/game_logic.h"
#include "game/logic/effects/effect_test_support.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::FrameCapture;
using MenuFrames = effect_test::ScreenEffectTest;

// Carries the pad value into the before_layers hook, whose lambda captures nothing and so cannot
// see the case being tested.
uint16_t pad_word;

class MenuFramesTest : public MenuFrames {
protected:
    // Clears the globals these tests set, before the base class tears down, so that a later test
    // does not start with the game on or a button held.
    void TearDown() override {
        gs().game_on = 0;
        gs().p1sw = gs().p2sw = 0;
        gs().player_work[0].human = gs().player_work[1].human = 0;
        MenuFrames::TearDown();
    }
    // Steps until no record of this kind is left and returns the number of frames that took. A
    // result of limit + 1 means it was still alive after the last step, which keeps it distinct
    // from ending exactly on the limit.
    int32_t untilGone(int16_t number, int32_t limit) {
        for (int32_t i = 0; i < limit; ++i) {
            if (records(number).empty()) return i;
            step();
        }
        return records(number).empty() ? limit : limit + 1;
    }
};

// ---- Delayed actions ----------------------------------------------------------------------------

struct ActionCase {
    const char* name;
    int16_t action;
    int16_t parameter;
    // A plain function pointer, so the lambdas in the table capture nothing and read their results
    // from gs().
    void (*check)();  // after the action's frame
};

TEST_F(MenuFramesTest, OneShotActionsRunOnceAfterTheirDelay) {
    const ActionCase cases[] = {
        {"flow flags", 7, 0, [] { EXPECT_EQ(gs().screen_flow_flags, 1); }},
        {"flow mark", 15, 3, [] { EXPECT_EQ(gs().flow_marks[3], 1); }},
        {"flow mark out of range", 15, 200,
         [] {
             // Mark 200 lies outside the table, so the action has to finish without writing any
             // mark.
             for (uint8_t m : gs().flow_marks) EXPECT_EQ(m, 0);
         }},
        {"slot down", 16, 2,
         [] {
             EXPECT_EQ(gs().screen_slot[2].pos_x >> 16, 40);
             // Action 16 adds 256 to y and leaves x alone; action 17 below adds 512 to x and
             // leaves y alone.
             EXPECT_EQ(gs().screen_slot[2].pos_y >> 16, 20 + 256);
         }},
        {"slot right", 17, 2,
         [] {
             EXPECT_EQ(gs().screen_slot[2].pos_x >> 16, 40 + 512);
             EXPECT_EQ(gs().screen_slot[2].pos_y >> 16, 20);
         }},
        {"slot out of range", 17, 99, [] { EXPECT_EQ(gs().screen_slot[2].pos_x >> 16, 40); }},
        {"slot 2 far right", 18, 0, [] { EXPECT_EQ(gs().screen_slot[2].pos_x >> 16, 1152); }},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Pool, flow bytes and slot 2 are set anew for each case, so the checks for 0 and 40
        // cannot be met or spoiled by the case before.
        effect_pool_init();
        effect_test::resetFlowBytes();
        screen_slot_set_pos(2, 40, 20);
        ASSERT_EQ(effect_3a_spawn_delayed_action(c.action, 3, c.parameter), 0);
        // Two frames into a delay of 3 nothing may have changed yet.
        run(2);
        EXPECT_EQ(gs().screen_flow_flags, 0);
        EXPECT_EQ(gs().flow_marks[3], 0);
        EXPECT_EQ(gs().screen_slot[2].pos_x >> 16, 40);
        run(2);  // delay over on frame 3, the action on frame 4
        c.check();
        // The fifth frame only releases the record, because a finished action stays in the pool
        // until its next call.
        step();
        EXPECT_TRUE(records(0x3A).empty());
    }
}

TEST_F(MenuFramesTest, SoundActionsOnlyWhileTheGameIsOn) {
    for (const bool on : {false, true}) {
        effect_pool_init();
        gs().game_on = on ? 1 : 0;
        ASSERT_EQ(effect_3a_spawn_delayed_action(6, 1, 0x20), 0);
        // Spawned by number without a record, so action 8 gets delay 1 and parameter 0. This
        // covers the registered spawner as well as the direct one.
        ASSERT_EQ(effect_spawn(0x3A, nullptr, 8), 0);
        // Three frames take both records through their whole life: delay, action, release.
        const std::vector<FrameCapture> f = run(3);
        uint32_t sounds = 0;
        for (const FrameCapture& c : f) sounds += c.sounds;
        // The sum covers both records: with the game off neither may make a sound.
        EXPECT_EQ(sounds > 0, on);
        EXPECT_TRUE(records(0x3A).empty());
    }
}

TEST_F(MenuFramesTest, ActionsWithoutAnEndStayUntilTheLayerIsFreed) {
    // 2, 3, 5, 11 and 40 have no case of their own and do nothing; 10 draws the logo and never
    // finishes. In either case the record must still be there after 60 frames.
    for (const int16_t action : {2, 3, 5, 11, 10, 40}) {
        effect_pool_init();
        ASSERT_EQ(effect_3a_spawn_delayed_action(action, 1, 0), 0);
        run(60);
        EXPECT_EQ(records(0x3A).size(), 1u) << action;
        effect_layer_free(4, -1);
    }
}

TEST_F(MenuFramesTest, SlotSlideStopsAtItsGoalAndSignals) {
    screen_slot_set_pos(1, 0, 0);
    // Nine moves reach 90, short of the goal of 90 + 5; the tenth reaches 100 and is set back to
    // 95.
    gs().screen_slot[1].speed_x = 10 << 16;
    gs().screen_slot_goal_x[1] = 90;
    gs().screen_slot_goal_dx[1] = 5;
    ASSERT_EQ(effect_3a_spawn_delayed_action(0, 1, 1), 0);
    const int32_t frames = untilGone(0x3A, 40);
    EXPECT_EQ(gs().screen_slot[1].pos_x >> 16, 95);
    EXPECT_EQ(gs().screen_flow_flags & 1, 1);
    EXPECT_EQ(frames, 1 + 10 + 1);  // delay, 10 moving frames, freed
}

TEST_F(MenuFramesTest, SkippableSlideSpeedsUpOnlyWithAnAttackButtonHeld) {
    struct Case {
        int16_t action;
        uint8_t skippable;
        uint16_t pad;
        uint8_t human;
        int32_t moved;  // pixels after the first moving frame
    };
    // The starting speed is 2 pixels, so 6 means factor 3, 10 means factor 5 and 2 means no
    // speed-up. A held button counts only for a human player, a slide that is not skippable is
    // fast without one, and action 14 stays at 2 even with one.
    const Case cases[] = {
        {12, 1, 0, 1, 2}, {12, 1, 0x10, 1, 6},   {12, 1, 0x10, 0, 2},
        {12, 0, 0, 1, 6}, {13, 1, 0x100, 1, 10}, {14, 1, 0x10, 1, 2},
    };
    for (const Case& c : cases) {
        effect_pool_init();
        effect_test::resetFlowBytes();
        screen_slot_set_pos(2, 0, 0);
        // Far enough away that the first move cannot be cut short by the goal.
        gs().screen_slot_goal_x[2] = 1000;
        gs().slot_slide_speed = 2 << 16;
        gs().slide_skippable = c.skippable;
        gs().game_on = 1;
        gs().player_work[0].human = c.human;
        pad_word = c.pad;
        // The pad word is written by the hook ahead of the layers on each frame, so the slide sees
        // the button held.
        effect_test::before_layers = [] { gs().p1sw = pad_word; };
        ASSERT_EQ(effect_3a_spawn_delayed_action(c.action, 1, 2), 0);
        // One frame of delay and one move. Acceleration is added after the step is worked out, so
        // it has no part in the distance.
        run(2);
        EXPECT_EQ(gs().screen_slot[2].pos_x >> 16, c.moved) << c.action << " " << c.pad;
    }
}

TEST_F(MenuFramesTest, ColourFadeHoldsThenStepsDownSixteenLevels) {
    ASSERT_EQ(effect_3a_spawn_delayed_action(4, 1, 2), 0);
    step();  // delay
    std::vector<int16_t> levels;
    ObjWork* e = records(0x3A)[0];
    for (int i = 0; i < 200 && e->R_No[0] == 1; ++i) {
        // Read before the step, because the step may already lower the level. The first reading is
        // 1, the delay that the spawner leaves in work2[1].
        const int16_t before = e->work2[1];
        const FrameCapture c = step();
        // Leaves out the closing frame, which starts at -1, draws nothing and only moves the
        // record to state 2.
        if (e->R_No[0] == 1 || before >= 0) levels.push_back(before);
        if (e->R_No[0] == 1) {
            EXPECT_GT(c.draw_cmds, 0u);
        }
    }
    // 255 on 10 frames (the first read before set-up), then 239 ... 15 on 4 frames each.
    std::vector<int16_t> distinct;
    for (int16_t l : levels)
        if (distinct.empty() || distinct.back() != l) distinct.push_back(l);
    ASSERT_GE(distinct.size(), 16u);
    // Counted from the end, so the stray first reading does not matter: 255, 239 ... 15 are 16
    // levels.
    EXPECT_EQ(distinct[distinct.size() - 16], 255);
    EXPECT_EQ(distinct.back(), 15);
    step();
    EXPECT_TRUE(records(0x3A).empty());
}

TEST_F(MenuFramesTest, LogoBuildsToEightWaitsForGoThenSixteen) {
    ASSERT_EQ(effect_3a_spawn_delayed_action(10, 1, 0), 0);
    // One delay frame and 29 action frames, well past the 16 needed for level 8, so this also
    // shows the level holding there.
    run(30);
    ObjWork* e = records(0x3A)[0];
    EXPECT_EQ(e->work2[1], 8);
    // Has to come after the action has started, since its first frame clears logo_go. The other 8
    // levels then take 16 of the 40 frames.
    gs().logo_go = 1;
    run(40);
    EXPECT_EQ(e->work2[1], 16);
    EXPECT_GT(step().draw_cmds, 0u);
}

// ---- Outline and band ---------------------------------------------------------------------------

class OwnedBoxes : public MenuFramesTest {
protected:
    void SetUp() override {
        MenuFramesTest::SetUp();
        // Default layers keep one test's scroll values from deciding whether the next test's
        // outline is in view.
        for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
        gs().bg_half_width = 192;
        // The owner is a real pool record filled in by hand. No handler moves it here, so its
        // place changes only when a test writes it.
        owner = &gs().effect_pool[effect_alloc(5)];
        owner->active = 1;
        owner->disp_x = 100;
        owner->disp_y = 60;
        owner->x = 100 << 16;
        owner->y = 60 << 16;
        owner->prio = owner->base_prio = 40;
        owner->bg_layer = 1;
        // Frame base 2 selects the 104-pixel box row for a type-5 outline.
        owner->work2[2] = 2;
    }
    ObjWork* owner = nullptr;
};

TEST_F(OwnedBoxes, OutlineFollowsItsOwnerByTypeAndEndsWithIt) {
    struct Case {
        int16_t type;
        int16_t dx, dy;
        int16_t box_w;
    };
    // Types 0 and 1 draw sprites and keep a box width of 0. Type 9 is past the table and must look
    // like type 0.
    const Case cases[] = {
        {0, 0, 0, 0}, {1, 4, 0, 0}, {4, 0, -128, 400}, {5, 0, 0, 104}, {9, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(effect_3b_spawn(owner, 1, c.type, 2), 0);
        ObjWork* e = records(0x3B)[0];
        EXPECT_EQ(e->box_w, c.box_w);
        run(2);
        // Moved only after the outline is already showing, to prove that it follows each frame and
        // not just at spawn.
        owner->disp_x = 120;
        step();
        EXPECT_EQ(e->disp_x, 120 + c.dx);
        EXPECT_EQ(e->disp_y, 60 + c.dy);
        EXPECT_EQ(e->prio, 42);
        owner->active = 0;
        // One step is enough: the owner test comes first in the handler and frees the record at
        // once.
        step();
        EXPECT_TRUE(records(0x3B).empty());
        owner->active = 1;
        owner->disp_x = 100;
    }
}

// A piece on slot n keeps bg_layer n + 1 and is seen through layer n: the outline shows while
// it is within 192 + 224 pixels of that layer's x and leaves once it is farther, whatever the
// next layer's view does.
TEST_F(OwnedBoxes, OutlineMeasuresTheViewFromItsOwnSlotsLayer) {
    owner->bg_layer = 3;  // slot 2
    gs().bg_layer_set[2].scroll_x = 100 << 16;
    // A decoy: an outline measured through layer 3 would never come into view.
    gs().bg_layer_set[3].scroll_x = 1000 << 16;  // slot 3's view: 900 pixels away
    ASSERT_EQ(effect_3b_spawn(owner, owner->bg_layer, 0, 1), 0);
    ObjWork* e = records(0x3B)[0];
    step();
    // State 0 falls through to 1, and an owner already in view takes it to 2, all in the first
    // frame.
    EXPECT_EQ(e->R_No[0], 2);
    EXPECT_EQ(e->disp_mode, 1);
    // 416 pixels from slot 2's view is still in; 417 is out.
    owner->disp_x = 100 + 416;
    step();
    EXPECT_EQ(e->R_No[0], 2);
    owner->disp_x = 100 + 417;
    step();
    EXPECT_EQ(e->R_No[0], 3);
    EXPECT_EQ(e->disp_mode, 0);
}

TEST_F(OwnedBoxes, OutlineWaitsOutOfItsSlotsViewBeforeShowing) {
    owner->bg_layer = 3;  // slot 2
    owner->disp_x = owner->x >> 16;
    gs().bg_layer_set[2].scroll_x = 700 << 16;  // 600 pixels from the owner
    gs().bg_layer_set[3].scroll_x = 100 << 16;
    ASSERT_EQ(effect_3b_spawn(owner, owner->bg_layer, 0, 1), 0);
    ObjWork* e = records(0x3B)[0];
    // 600 pixels is beyond the limit of 192 + 224 = 416, so the outline stays in state 1. Layer 3
    // sits right on the owner and would have shown it.
    run(3);
    EXPECT_EQ(e->R_No[0], 1);
    EXPECT_EQ(e->disp_mode, 0);
    gs().bg_layer_set[2].scroll_x = 200 << 16;
    step();
    EXPECT_EQ(e->R_No[0], 2);
    EXPECT_EQ(e->disp_mode, 1);
}

TEST_F(OwnedBoxes, TypeFiveTakesTheBoxOfItsOwnersNewFrame) {
    ASSERT_EQ(effect_3b_spawn(owner, 1, 5, 1), 0);
    ObjWork* e = records(0x3B)[0];
    run(3);
    EXPECT_EQ(e->box_w, 104);
    owner->work2[2] = 1;
    step();
    EXPECT_EQ(e->box_w, 112);
    // Clamped to the last row; the check asks only for a usable width, not for that row's exact
    // value.
    owner->work2[2] = 500;  // a frame base past the box rows
    step();
    EXPECT_GT(e->box_w, 0);
}

TEST_F(OwnedBoxes, PlainBoxMovesToSlotZeroWhileTheFlowHolds) {
    screen_slot_set_pos(0, 192, 120);
    ASSERT_EQ(effect_3b_spawn(owner, 1, 4, 1), 0);
    ObjWork* e = records(0x3B)[0];
    run(2);
    gs().flow_hold = 1;
    // The jump to state 4 and the new place come in the same frame; y is slot 0's 120 less 16.
    step();
    EXPECT_EQ(e->R_No[0], 4);
    EXPECT_EQ(e->prio, 8);
    EXPECT_EQ(e->disp_x, 192);
    EXPECT_EQ(e->disp_y, 104);
}

TEST_F(OwnedBoxes, BandFollowsItsPanelAndEndsWithIt) {
    ASSERT_EQ(effect_3e_spawn(owner, 0), 0);
    ObjWork* e = records(0x3E)[0];
    EXPECT_EQ(e->alpha, 0xB3);
    EXPECT_EQ(e->box_w, 380);
    owner->disp_x = 150;
    // The band is visible from its first frame, with a priority one above its panel's 40.
    const FrameCapture c = step();
    EXPECT_EQ(e->disp_x, 150);
    EXPECT_EQ(e->prio, 41);
    EXPECT_GT(c.draw_cmds, 0u);
    owner->active = 0;
    step();
    EXPECT_TRUE(records(0x3E).empty());
}

TEST_F(OwnedBoxes, SpawnersAnswerMinusOneWhenThePoolIsFull) {
    // The owner already holds a record, so each -1 here comes from the failed take and not from a
    // missing owner.
    fillPool();
    EXPECT_EQ(effect_3a_spawn_delayed_action(7, 1, 0), -1);
    EXPECT_EQ(effect_3b_spawn(owner, 1, 0, 1), -1);
    EXPECT_EQ(effect_3e_spawn(owner, 0), -1);
}

}  // namespace
