/*
 * Drives the coin task through the states between money and play and checks what it leaves in
 * `gs()`, in the host play block `io()` and in the printed text. A test writes the routine, the
 * money and the switches straight into the state, so it begins in the middle of a flow, then runs
 * frames and compares. Most go through `frame()`; the countdown, game over text and name entry
 * tests call `entry_side_step` themselves, which leaves out the host read. Order matters: switches
 * are set before the frame that is to see them, and `printed` is cleared before looking for a text
 * that an earlier frame may have left there.
 */
#include <gtest/gtest.h>

#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/state/game_state.h"

using flow_test::FlowTest;

namespace {

class EntryTest : public FlowTest {
protected:
    // One coin-task frame: the host bytes read, then the task.
    void frame() {
        // The read comes first so that credits or coins a test has just written to `io()` already
        // count for the task in the same frame.
        coin_read();
        // The task runs without a slot here, so a coin task that came to read its argument would
        // need a real one from this helper.
        coin_task(nullptr);
    }
    // Frames until `done` holds (at most `limit`); the number of frames run.
    template <typename Done>
    int run(Done done, int limit = 400) {
        int n = 0;
        // `done` is tested before the first frame, so the result is 0 when it already holds.
        // Reaching `limit` is not reported as such: it returns `limit`, and the caller must check
        // the count or the state it waited for.
        while (!done() && n < limit) {
            // The buttons are let go before each frame, so a press made before the call is not
            // seen again and the flow has to finish without input.
            release();
            frame();
            ++n;
        }
        return n;
    }
};

// ---- Start at the title -------------------------------------------------------------------------

TEST_F(EntryTest, Side1StartsAtTheTitleWithACredit) {
    // Coin mode 0 asks one credit for a start. With common chutes both sides draw on slot 0, which
    // is why the credit goes to side 0 although side 1 presses.
    coinMode(0);
    io().play.side[0].credits = 1;
    gs().E_No[0] = 1;
    frame();  // step 0 -> 1
    EXPECT_EQ(gs().E_No[2], 1);
    startPress(1);
    frame();
    EXPECT_EQ(gs().E_No[2], 2);
    EXPECT_EQ(gs().title_start_flag, 1);
    EXPECT_EQ(gs().side_human[1], 1);
    EXPECT_EQ(gs().side_entry_status[1], 1);
    EXPECT_EQ(gs().side_human[0], 0);
    // The side that starts alone becomes the home side, here 1; the entry of side 0 stays
    // untouched.
    EXPECT_EQ(gs().home_side, 1);
    EXPECT_EQ(io().play.side[1].playState, kPlayEntered);
    EXPECT_EQ(io().play.side[0].playState, kPlayNone);
    EXPECT_EQ(used(0), 1);  // common chutes: side 1 spends slot 0
}

TEST_F(EntryTest, AStartResetsTheStatisticsUnlessTheSideContinues) {
    coinMode(10);
    // 0 stands for a new start and 2 for a side that is continuing: the count of 7 falls to 0 in
    // the first pass and stays 7 in the second. The loop variable hides the `used()` helper inside
    // the loop.
    for (uint8_t used : {0, 2}) {
        // Written again in each pass, because the pass with 0 continues has cleared it.
        gs().grade_stats[0][0].count[5] = 7;  // [match kind][side]
        gs().grade_stats[1][0].count[5] = 7;
        gs().continue_used[0] = used;
        title_entry(0);
        EXPECT_EQ(gs().grade_stats[0][0].count[5], used ? 7 : 0);
        EXPECT_EQ(gs().grade_stats[1][0].count[5], 7);  // the versus record stays
    }
    // A join at the select screen enters the side the same way.
    for (uint8_t used : {0, 2}) {
        gs().grade_stats[0][1].count[5] = 7;
        gs().continue_used[1] = used;
        // Called directly, so the side enters at once without the wipe that leads up to a join
        // during play.
        join_by_kind(1, 2);
        EXPECT_EQ(gs().side_human[1], 1);
        EXPECT_EQ(gs().grade_stats[0][1].count[5], used ? 7 : 0) << "continues used " << int(used);
    }
}

TEST_F(EntryTest, NoStartAtTheTitleWithoutACredit) {
    coinMode(0);
    gs().E_No[0] = 1;
    frame();
    startPress(0);
    frame();
    EXPECT_EQ(gs().E_No[2], 1);
    EXPECT_EQ(gs().side_human[0], 0);
    EXPECT_EQ(io().play.side[0].playState, kPlayNone);
}

TEST_F(EntryTest, TheTitleRoutineHandsOverOnceTheSelectHasStarted) {
    coinMode(10);
    gs().E_No[0] = 1;
    frame();
    startPress(0);
    frame();
    ASSERT_EQ(gs().E_No[2], 2);
    // The press has done its work; from here the routine must wait at step 2 by itself until the
    // select reports its start.
    release();
    frame();
    EXPECT_EQ(gs().E_No[2], 2);
    // Set by hand in place of the select screen, which does not run in this test. The hand-over to
    // routine 2 is checked after two more frames.
    gs().select_started = 1;
    frame();
    frame();
    EXPECT_EQ(gs().E_No[0], 2);
    EXPECT_EQ(gs().E_No[2], 0);
    // Put back so that the flag cannot carry over and make a later title test hand over early.
    gs().select_started = 0;
}

TEST_F(EntryTest, EventModeBringsBothSidesInAndIdleSidesNeverJoin) {
    coinMode(0);
    settings().cfg_event_mode = 1;
    io().play.side[0].credits = 3;
    gs().E_No[0] = 1;
    frame();
    // One press by side 0 is enough to bring in both sides. Side 0 becomes the home side and side
    // 1 is left as the entry side.
    startPress(0);
    frame();
    for (uint32_t s = 0; s < 2; ++s) {
        EXPECT_EQ(gs().side_human[s], 1);
        EXPECT_EQ(io().play.side[s].playState, kPlayEntered);
    }
    EXPECT_EQ(gs().home_side, 0);
    EXPECT_EQ(gs().entry_side, 1);
    // Side 1 is made idle again and given a press of its own. Both checks must still refuse it,
    // since in event mode a side does not come in by itself.
    gs().side_human[1] = 0;
    startPress(1);
    EXPECT_EQ(join_check(gs().p2sw, gs().p2sw_prev, 1), 0);
    EXPECT_EQ(start_check(gs().p2sw, gs().p2sw_prev, 1), 0);
}

// ---- Join during play ---------------------------------------------------------------------------

TEST_F(EntryTest, Side2JoinsAsANewChallengerAndEntersAfterTheWipe) {
    coinMode(0);
    gs().side_human[0] = gs().side_entry_status[0] = 1;
    io().play.side[0].credits = 1;
    gs().E_No[0] = 3;
    frame();
    EXPECT_EQ(gs().E_No[2], 1);
    // The press pays and counts at once: the credit is spent and `continue_used[1]` rises on this
    // frame, while `side_human[1]` is set only after the wipe.
    startPress(1);
    frame();
    EXPECT_EQ(gs().E_No[1], 1);
    EXPECT_EQ(gs().round_suspend, 1);
    EXPECT_EQ(gs().coin_task_timer, 150);
    EXPECT_EQ(gs().entry_side, 1);
    EXPECT_EQ(gs().home_side, 0);
    EXPECT_EQ(gs().demo_flag, 1);
    EXPECT_EQ(used(0), 1);
    EXPECT_EQ(gs().continue_used[1], 1);
    EXPECT_EQ(file_queue_flush_pending(), 1);
    // A pending flush holds the wipe back, so the flag is cleared here in place of the file queue;
    // left at 1, the run below would stop at its limit.
    gs().file_queue_flush_flag = 0;
    // The timer was loaded with 150, so fewer than 150 frames would mean that the wipe did not
    // wait it out.
    const int frames = run([] { return gs().G_No[1] == 1; });
    EXPECT_GE(frames, 150);
    EXPECT_EQ(gs().G_No[0], 2);
    EXPECT_EQ(gs().screen_wait, 23);
    EXPECT_EQ(gs().E_No[0], 2);
    EXPECT_EQ(gs().E_No[1], 0);
    EXPECT_EQ(gs().side_human[1], 1);
    EXPECT_EQ(gs().side_entry_status[1], 1);
    EXPECT_EQ(io().play.side[1].playState, kPlayEntered);
    EXPECT_EQ(gs().select_decided[0], 0xFFFF);
}

TEST_F(EntryTest, TheWipeWaitsForAPendingFlush) {
    coinMode(10);
    gs().E_No[0] = 3;
    gs().E_No[1] = 1;
    // One frame uses up the timer, so during the second frame only the pending flush can still
    // keep the step at 0. The third frame, with the flag down, moves it to 1.
    gs().coin_task_timer = 1;
    gs().file_queue_flush_flag = 1;
    frame();
    frame();
    EXPECT_EQ(gs().E_No[2], 0);
    gs().file_queue_flush_flag = 0;
    frame();
    EXPECT_EQ(gs().E_No[2], 1);
}

// A pause and a screen effect's hold both delay a join.
class JoinHold : public EntryTest, public ::testing::WithParamInterface<bool> {
protected:
    // Returned by reference, so the same test body can raise and drop either byte. The parameter
    // false picks the pause and true the screen effect's hold, matching the names given below.
    uint8_t& hold() { return GetParam() ? gs().screen_fx_hold : gs().pause_byte; }
};

// The payment and the join are split: the press spends the credit and sets `join_blocked`, and the
// join itself starts from that mark on the first frame after the hold, with no button down.
TEST_P(JoinHold, AStartDuringTheHoldTakesOneCreditAndJoinsWhenItEnds) {
    coinMode(0);
    gs().side_human[0] = 1;
    io().play.side[0].credits = 2;
    gs().E_No[0] = 3;
    hold() = 1;
    frame();
    startPress(1);
    frame();
    EXPECT_EQ(gs().join_blocked[1], 1);
    EXPECT_EQ(gs().E_No[1], 0);
    EXPECT_EQ(used(0), 1);
    // A second press while still held must not pay again.
    io().play.side[0].credits = 1;
    // Acts for the host, which has taken the paid credit (2 down to 1) and cleared its count. One
    // credit is still there to be taken, so `used(0)` at 0 after the second press shows that it
    // was not charged.
    io().play.side[0].creditsUsed = 0;
    startPress(1);
    frame();
    EXPECT_EQ(used(0), 0);
    EXPECT_EQ(gs().continue_used[1], 1);
    EXPECT_EQ(gs().join_blocked[1], 1);
    EXPECT_TRUE(printedText("    PLEASE WAIT", 27, 0)) << allText();
    hold() = 0;
    release();
    frame();
    EXPECT_EQ(gs().join_blocked[1], 0);
    EXPECT_EQ(gs().E_No[1], 1);  // the new challenger starts
    EXPECT_EQ(used(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Holds, JoinHold, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ScreenEffectHold" : "Pause");
                         });

// `join_check` is called directly rather than through `frame()`, so side 1 is not stepped and its
// waiting join stays in place while side 0 is tried.
TEST_F(EntryTest, AWaitingJoinOfOneSideHoldsTheOtherBackExceptAtTheFinalScreen) {
    coinMode(10);
    for (uint8_t routine : {3, 10}) {
        gs().E_No[0] = routine;
        gs().join_blocked[0] = 0;
        gs().join_blocked[1] = 1;
        gs().pause_byte = 1;  // side 1 keeps waiting
        EXPECT_EQ(join_check(0x4000, 0, 0), 0) << "held: no join yet";
        // At the final screen the press is taken and waits; elsewhere it is not seen at all.
        EXPECT_EQ(gs().join_blocked[0], routine == 10 ? 1 : 0) << "routine " << int(routine);
        // The first call may have marked side 0 as waiting, so both marks are set afresh. With the
        // hold gone, routine 10 lets the press through (1), and routine 3 still refuses it because
        // of side 1.
        gs().pause_byte = 0;
        gs().join_blocked[0] = 0;
        gs().join_blocked[1] = 1;
        EXPECT_EQ(join_check(0x4000, 0, 0), routine == 10 ? 1 : 0) << "routine " << int(routine);
    }
}

TEST_F(EntryTest, ASideThatLostRejoinsAtOnceAndCountsAContinue) {
    coinMode(0);
    gs().side_human[0] = 1;
    gs().player_side = 1;
    gs().entry_state[1] = EntryState{5, 0, 0, 0};
    gs().continue_count[1] = 9;
    io().play.side[0].credits = 1;
    gs().E_No[0] = 3;
    frame();
    EXPECT_TRUE(printedText("     CONTINUE?", 27, 0)) << allText();
    startPress(1);
    frame();
    EXPECT_EQ(gs().continue_used[1], 1);
    EXPECT_EQ(gs().E_No[1], 1);
    EXPECT_EQ(gs().entry_state[1].state, 0);
    EXPECT_EQ(used(0), 1);
}

TEST_F(EntryTest, BothSidesRequestingOnTheSameFrameStartTheWipeOnce) {
    coinMode(10);
    gs().E_No[0] = 6;
    gs().player_side = 0;
    // Both presses fall on one frame, so both requests are set before the wipe begins and one wipe
    // has to serve both sides.
    press(0x4000, 0x4000);
    frame();
    EXPECT_EQ(gs().join_request[0], 1);
    EXPECT_EQ(gs().join_request[1], 1);
    EXPECT_EQ(gs().E_No[1], 1);
    const int frames = run([] { return gs().E_No[0] == 2; });
    // Shows that the run ended by reaching routine 2 and not by using up its 400 frames.
    EXPECT_LT(frames, 400);
    EXPECT_EQ(gs().G_No[1], 1);
    for (uint32_t s = 0; s < 2; ++s) {
        EXPECT_EQ(gs().side_human[s], 1);
        EXPECT_EQ(io().play.side[s].playState, kPlayEntered);
        EXPECT_EQ(gs().join_request[s], 0);
    }
}

TEST_F(EntryTest, JoinAfterARoundLostByTheComputerWaitsOneFrame) {
    coinMode(10);
    gs().side_human[0] = 0;
    gs().home_side = 0;
    gs().player_side = 1;
    gs().round_over = 1;
    gs().E_No[0] = 4;
    // Fills slot 4 beforehand, so that finding its state at 0 afterwards proves that the join
    // removed the task.
    task_create(4, nullptr);
    startPress(1);
    frame();
    EXPECT_EQ(gs().E_No[1], 1);
    // A single frame instead of the 150 of a join during play, as the round is already over.
    EXPECT_EQ(gs().coin_task_timer, 1);
    EXPECT_EQ(gs().E_No[3], 0);  // the joining side is the player side
    EXPECT_EQ(gs().versus_start, 1);
    EXPECT_EQ(gs().task_slot[4].state, 0);
    run([] { return gs().E_No[0] == 2; });
    EXPECT_EQ(gs().G_No[1], 1);
    EXPECT_EQ(gs().demo_flag, 0);
    EXPECT_EQ(gs().side_human[1], 1);
    gs().versus_start = 0;
}

// A join after the computer won the match: when the player side itself joins, the match's counts
// are taken back (its lost-match count and the battle level as at the match's set-up); when the
// other side joins, the counts stay and the player side is offered its continue.
class JoinAfterMatchTest : public EntryTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(JoinAfterMatchTest, ThePlayerSidesOwnJoinTakesBackTheMatchsCounts) {
    const uint32_t joining = GetParam();
    flow_test::FlowBytesKeeper kept;
    kept.keep(gs().lost_matches), kept.keep(gs().match_start_lost), kept.keep(gs().battle_level),
        kept.keep(gs().match_start_level);
    coinMode(10);
    gs().side_human[0] = gs().side_human[1] = 0;
    gs().home_side = 0;
    gs().player_side = 1;
    gs().round_over = 1;
    gs().E_No[0] = 4;
    // The match began at counts 2 and 4 with battle level 5; its loss raised side 1's count and
    // lowered the level.
    gs().match_start_lost[0] = 2, gs().match_start_lost[1] = 4;
    gs().match_start_level = 5;
    gs().lost_matches[0] = 2, gs().lost_matches[1] = 5;
    gs().battle_level = 4;
    task_create(4, nullptr);
    startPress(joining);
    frame();
    // This byte tells the two cases apart: 0 when the joining side is the player side, 255 when it
    // is the other. The expectations after the wipe rest on it, so a wrong value ends the test
    // here.
    ASSERT_EQ(gs().E_No[3], joining == 1 ? 0 : 255);
    run([] { return gs().E_No[0] == 2; });
    EXPECT_EQ(gs().G_No[1], 1);
    EXPECT_EQ(gs().side_human[joining], 1);
    // Side 1 joining itself goes from 5 lost matches back to 4 and from level 4 back to 5, the
    // values at the match's start. Side 0's count is 2 before and after.
    if (joining == 1) {
        EXPECT_EQ(gs().lost_matches[0], 2);
        EXPECT_EQ(gs().lost_matches[1], 4);
        EXPECT_EQ(gs().battle_level, 5);
    } else {
        EXPECT_EQ(gs().lost_matches[1], 5);
        EXPECT_EQ(gs().battle_level, 4);
        EXPECT_EQ(gs().entry_state[1].state, 1);  // the player side's continue offer
    }
    gs().versus_start = 0;
}

INSTANTIATE_TEST_SUITE_P(Sides, JoinAfterMatchTest, ::testing::Values(0u, 1u));

// ---- Continue -----------------------------------------------------------------------------------

TEST_F(EntryTest, ContinueCountDropsEverySixtyFrames) {
    coinMode(0);
    gs().E_No[0] = 7;
    gs().entry_state[0] = EntryState{1, 0, 0, 0};
    gs().continue_count[0] = 9;
    // The first step only sets the offer up and is left out of the count, so the loop measures
    // exactly the 60 frames from 9 to 8.
    entry_side_step(0, 8);  // sub-step 0 -> 1
    int frames = 0;
    while (gs().continue_count[0] == 9 && frames < 200) {
        entry_side_step(0, 8);
        ++frames;
    }
    EXPECT_EQ(frames, 60);
    EXPECT_TRUE(printedText("     CONTINUE?", 2, 0)) << allText();
    // The text is 14 characters long from column 2, so it fills columns 2 to 15 and the digit
    // follows in column 16.
    EXPECT_TRUE(printedText("9", 16, 0)) << allText();
}

TEST_F(EntryTest, TheCountStandsWhileTheOtherSideRequestsAJoin) {
    coinMode(0);
    gs().E_No[0] = 7;
    gs().entry_state[0] = EntryState{1, 1, 0, 0};
    gs().continue_count[0] = 5;
    // With one frame left, the next step would drop 5 to 4. The request of side 1 stops both the
    // timer and the text, and once it is gone the same step goes through.
    gs().entry_frames[0] = 1;
    gs().join_request[1] = 1;
    entry_side_step(0, 8);
    EXPECT_EQ(gs().continue_count[0], 5);
    EXPECT_EQ(gs().entry_frames[0], 1);
    EXPECT_FALSE(printedText("     CONTINUE?")) << allText();
    gs().join_request[1] = 0;
    entry_side_step(0, 8);
    EXPECT_EQ(gs().continue_count[0], 4);
}

TEST_F(EntryTest, TheOfferGoesOnAtZeroAndEndsBelowIt) {
    coinMode(0);
    gs().E_No[0] = 7;
    gs().entry_state[0] = EntryState{1, 1, 0, 0};
    // The other side is in the name entry, so the expired offer goes straight to the game over
    // (8); with an idle other side, routine 7 would put this side in the wait (3).
    gs().entry_state[1].state = 2;
    gs().continue_count[0] = 1;
    gs().entry_frames[0] = 1;
    entry_side_step(0, 8);
    EXPECT_EQ(gs().continue_count[0], 0);
    EXPECT_EQ(gs().entry_frames[0], 60);
    EXPECT_EQ(gs().entry_state[0].state, 1);
    // Zero lasts its full 60 frames like the other counts; only the step to -1 closes the offer.
    for (int i = 0; i < 60; ++i) entry_side_step(0, 8);
    EXPECT_EQ(gs().continue_count[0], -1);
    EXPECT_EQ(gs().entry_state[0].state, 8);
}

TEST_F(EntryTest, ACoinPutsTheCountBackToNine) {
    coinMode(0);
    gs().entry_state[0] = EntryState{1, 1, 0, 0};
    gs().continue_count[0] = 4;
    gs().entry_frames[0] = 30;
    host(0, 1, 0, 1);
    entry_side_step(0, 8);
    // The frames are reloaded along with the count, so 30 left become 60. From 9 the offer then
    // runs ten counts of 60, that is 600 frames, before it falls below zero.
    EXPECT_EQ(gs().continue_count[0], 9);
    EXPECT_EQ(gs().entry_frames[0], 60);
}

TEST_F(EntryTest, AnAttackButtonHurriesOnlyBelowEight) {
    coinMode(0);
    gs().entry_state[0] = EntryState{1, 1, 0, 0};
    gs().continue_count[0] = 9;
    // Leaves the timer far from running out during these few steps, so a change of the count can
    // come only from the button.
    gs().entry_frames[0] = 30;
    press(0x10, 0);
    entry_side_step(0, 8);
    EXPECT_EQ(gs().continue_count[0], 9);
    EXPECT_EQ(gs().continue_hurry[0], 0);
    gs().continue_count[0] = 8;
    // The button must go up between tries, because only a new press counts and a held one would be
    // ignored for that reason alone.
    release();
    press(0x10, 0);
    entry_side_step(0, 8);
    EXPECT_EQ(gs().continue_count[0], 8) << "8 is not below 8";
    EXPECT_EQ(gs().continue_hurry[0], 0);
    gs().continue_count[0] = 7;
    release();
    press(0x10, 0);
    entry_side_step(0, 8);
    EXPECT_EQ(gs().continue_count[0], 6);
    EXPECT_EQ(gs().continue_hurry[0], 1);
    // A held button is not a new press.
    press(0x10, 0);
    entry_side_step(0, 8);
    EXPECT_EQ(gs().continue_count[0], 6);
}

// One way for the offer to run out: the flow routine, the state of the other side, and where this
// side must end up. Only `state` and `sub` of `expect` are compared.
struct ContinueExpiryCase {
    uint8_t routine;
    uint8_t other_state;
    EntryState expect;
};

class ContinueExpiryTest : public EntryTest,
                           public ::testing::WithParamInterface<ContinueExpiryCase> {};

TEST_P(ContinueExpiryTest, TheOfferEndsByRoutineAndTheOtherSide) {
    const ContinueExpiryCase& c = GetParam();
    coinMode(0);
    gs().E_No[0] = c.routine;
    gs().entry_state[0] = EntryState{1, 1, 0, 0};
    gs().entry_state[1].state = c.other_state;
    // Count 0 with one frame left is the last moment of the offer, so a single step takes it to -1
    // and through the expiry, which also clears the side's `beaten_stage` marks.
    gs().continue_count[0] = 0;
    gs().entry_frames[0] = 1;
    gs().beaten_stage[0][3] = 1;
    entry_side_step(0, 8);
    EXPECT_EQ(gs().continue_count[0], -1);
    EXPECT_EQ(gs().entry_state[0].state, c.expect.state);
    EXPECT_EQ(gs().entry_state[0].sub, c.expect.sub);
    EXPECT_EQ(gs().beaten_stage[0][3], 0);
}

// Nobody places in the records yet: the offer ends in the game over or its wait.
INSTANTIATE_TEST_SUITE_P(Routines, ContinueExpiryTest,
                         ::testing::Values(ContinueExpiryCase{7, 0, {3, 1, 0, 0}},
                                           ContinueExpiryCase{7, 2, {8, 0, 0, 0}},
                                           ContinueExpiryCase{6, 0, {8, 0, 0, 0}}));

TEST_F(EntryTest, GameOverShowsItsTextThenResetsTheSide) {
    coinMode(0);
    gs().entry_state[0] = EntryState{8, 0, 0, 0};
    gs().continue_used[0] = 3;
    int frames = 0;
    while (gs().entry_state[0].state == 8 && frames < 400) {
        entry_side_step(0, 9);
        ++frames;
    }
    // One set-up step and three stretches of 30, 60 and 30 frames, 121 steps in all, before the
    // side leaves state 8.
    EXPECT_EQ(frames, 1 + 30 + 60 + 30);
    EXPECT_TRUE(printedText("     GAME OVER", 2, 0));
    // Back at 0 the side counts as new, so its next start clears its statistics instead of keeping
    // them as a continue does.
    EXPECT_EQ(gs().continue_used[0], 0);
}

TEST_F(EntryTest, NameEntryStoresTheInitialsAtThePlacedRows) {
    coinMode(0);
    gs().E_No[0] = 8;
    gs().entry_state[0] = EntryState{2, 0, 0, 0};
    // The second index is the table and the value is the row in it. Only tables 0 and 3 hold a
    // usable row, so the name must be written exactly twice.
    gs().side_placement[0][0] = 2;
    gs().side_placement[0][1] = -1;
    gs().side_placement[0][2] = 7;  // not a row of a table
    gs().side_placement[0][3] = 4;
    name_entry_reset(0);
    std::memset(gs().working_records, 0, sizeof gs().working_records);
    // The name entry starts on the frame after the 30-frame wait; an attack button on its
    // second input frame ends it at once with the default name "HLV" (glyphs 17, 21, 31).
    int frames = 0;
    while (gs().entry_state[0].state == 2 && frames < 400) {
        // `entry_side_step` is called without a frame around it, so the test moves the switch word
        // to the previous one itself. Index 33 is the second input frame: 0 to 30 are the wait, 31
        // the start and 32 the first input.
        gs().p1sw_prev = gs().p1sw;
        gs().p1sw = frames == 33 ? 0x10 : 0;
        entry_side_step(0, 9);
        ++frames;
    }
    EXPECT_EQ(frames, 31 + 1 + 1 + 1 + 1 + 121);
    EXPECT_EQ(gs().entry_state[0].state, 8);
    EXPECT_EQ(gs().entry_state[0].sub, 1);
    EXPECT_EQ(gs().working_records[2 * kRecordRowBytes], 17);
    EXPECT_EQ(gs().working_records[2 * kRecordRowBytes + 2], 31);
    // Tables lie one after another with five rows each, so row 4 of table 3 is row 3 * 5 + 4 = 19.
    EXPECT_EQ(gs().working_records[19 * kRecordRowBytes + 1], 21);
    uint32_t written = 0;
    for (uint8_t b : gs().working_records) written += b != 0;
    // Three glyphs in two rows, none of them 0, over a table cleared beforehand: a seventh nonzero
    // byte would mean a write for the -1 or the 7.
    EXPECT_EQ(written, 6u);
}

TEST_F(EntryTest, TheFinalScreenDecidesTheWinnersGameOverOnItsSecondFrame) {
    coinMode(0);
    gs().E_No[0] = 10;
    gs().deciding_side = 1;
    // A result that enters no records table.
    std::memcpy(gs().working_records, records_default_table.data(), kRecordsBytes);
    // Score, streak and grade are put at zero against the default records, so the side cannot earn
    // a name entry and must go to the game over.
    gs().score_work[1][0] = 0;
    gs().win_streak[1] = 0;
    gs().grade_level[1] = 0;
    grade_stats_reset(1, 1);
    frame();
    EXPECT_EQ(gs().E_No[2], 1);
    EXPECT_EQ(gs().entry_state[1].state, 0);
    frame();
    EXPECT_EQ(gs().E_No[2], 2);
    EXPECT_EQ(gs().entry_state[1].state, 8);  // it places nowhere
    EXPECT_EQ(gs().entry_state[1].sub2, 1);   // and its game over began the same frame
    for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(gs().side_placement[1][t], -1) << t;
}

TEST_F(EntryTest, AJoinAtTheFinalScreenClearsTheKeptPlacements) {
    coinMode(10);
    gs().E_No[0] = 10;
    gs().E_No[2] = 2;
    gs().side_human[0] = 0;
    // The entries are single bytes, so each one reads back as 3. The join must set the first two
    // of each side to -1 and leave the third alone.
    std::memset(gs().kept_placement, 3, sizeof gs().kept_placement);
    startPress(0);
    frame();
    EXPECT_EQ(gs().join_request[0], 1);
    EXPECT_EQ(gs().home_side, 0);  // kinds 9 and 10 make the side the home side
    run([] { return gs().E_No[0] == 2; });
    EXPECT_EQ(gs().side_human[0], 1);
    for (uint32_t s = 0; s < 2; ++s) {
        EXPECT_EQ(gs().kept_placement[s][0], -1);
        EXPECT_EQ(gs().kept_placement[s][1], -1);
        EXPECT_EQ(gs().kept_placement[s][2], 3);
    }
}

// ---- Messages -----------------------------------------------------------------------------------

TEST_F(EntryTest, ThePlayerSideIsOfferedToContinueOnTheJoinScreen) {
    coinMode(0);
    io().play.side[0].credits = 1;
    gs().E_No[0] = 6;
    gs().player_side = 1;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(printedText("     CONTINUE?", 27, 0)) << allText();
    settings().cfg_no_continue = 1;
    // Restarts the message so that the changed setting is picked up from its first step. The log
    // is cleared too, as it still holds the continue text printed before.
    gs().start_msg[1].step = 0;
    printed.clear();
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_FALSE(printedText("     CONTINUE?", 27, 0)) << allText();
    EXPECT_TRUE(printedText("   PRESS 2P START", 27, 0)) << allText();
}

// The attract loop's coin message shows 50 frames and pauses 30, the free-play message alike:
// the nine free-play credits are no money that keeps it up. Money does keep the coin message up.
TEST_F(EntryTest, AttractCoinMessageShowsFiftyAndPausesThirty) {
    struct Case {
        uint8_t mode;
        const char* text;
    };
    for (const Case& c : {Case{0, "       INSERT COIN       "}, Case{10, "        FREE PLAY        "}}) {
        SCOPED_TRACE(c.text);
        coinMode(c.mode);
        gs().E_No[0] = 0;
        gs().E_No[1] = 1;
        std::vector<bool> shown;
        // One full cycle is 80 frames: 0 to 49 show the text, 50 to 79 do not, and frame 80 begins
        // the next cycle. That makes 50 + 1 = 51 frames with text out of 81.
        for (int i = 0; i < 81; ++i) {
            printed.clear();
            frame();
            shown.push_back(printedText(c.text));
        }
        int on = 0;
        for (bool s : shown) on += s;
        EXPECT_TRUE(shown[0]);
        EXPECT_TRUE(shown[49]);
        EXPECT_FALSE(shown[50]);
        EXPECT_TRUE(shown[80]);
        EXPECT_EQ(on, 51);
    }
    // Money keeps the message up.
    coinMode(0);
    gs().E_No[1] = 1;
    io().play.side[0].credits = 1;
    for (int i = 0; i < 200; ++i) frame();
    EXPECT_EQ(gs().E_No[1], 2);
    // A step value that the attract routine does not handle must print nothing.
    gs().E_No[1] = 99;
    printed.clear();
    frame();
    EXPECT_TRUE(printed.empty());
}

// The message of a side that is not playing, by the money on its chute.
struct WaitingSideCase {
    uint8_t mode;
    uint8_t credits, coins;
    const char* text;
    const char* digit;  // at column + 7, or nullptr
};

class WaitingSideTest : public EntryTest, public ::testing::WithParamInterface<WaitingSideCase> {};

TEST_P(WaitingSideTest, TheSideAsksForWhatItStillNeeds) {
    const WaitingSideCase& c = GetParam();
    coinMode(c.mode);
    io().play.side[0].credits = c.credits;
    io().play.side[0].coins = c.coins;
    gs().side_human[0] = gs().side_entry_status[0] = 1;
    gs().E_No[0] = 3;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(printedText(c.text, 27, 0)) << allText();
    if (c.digit) {
        // The text leaves three blanks after INSERT, at offsets 6 to 8, and the digit goes into
        // the middle one: 27 + 7 = 34.
        EXPECT_TRUE(printedText(c.digit, 34, 0)) << allText();
    }
    // Asking for money or for the start button must not spend anything.
    EXPECT_EQ(used(0), 0);
}

// The number asked for is the price less what is there: two credits in mode 9, three coins in mode
// 2. The singular text ends in a blank, so both forms are 19 characters wide and one fully covers
// the other.
INSTANTIATE_TEST_SUITE_P(
    Money, WaitingSideTest,
    ::testing::Values(
        // Coin mode 9: one credit is one short of a start.
        WaitingSideCase{9, 1, 0, "INSERT   MORE COIN ", "1"},
        WaitingSideCase{9, 0, 0, "   INSERT \x02 COINS   ", nullptr},
        WaitingSideCase{9, 2, 0, "   PRESS 2P START", nullptr},
        // Three coins a credit: the coins still missing.
        WaitingSideCase{2, 0, 1, "INSERT   MORE COINS", "2"},
        WaitingSideCase{2, 0, 2, "INSERT   MORE COIN ", "1"},
        WaitingSideCase{2, 0, 0, "   INSERT   COINS  ", nullptr},
        WaitingSideCase{0, 1, 0, "   PRESS 2P START", nullptr}));

TEST_F(EntryTest, SideCoinMessageCyclesCoinTextAndJoinIn) {
    coinMode(1);  // two coins a credit
    gs().side_human[0] = 1;
    gs().E_No[0] = 3;
    std::string seen;
    bool digit = false, coinText = false;
    for (int i = 0; i < 260; ++i) {
        printed.clear();
        frame();
        for (const auto& p : printed)
            if (p.cx == 27 && p.cy == 0 && p.text != "                   ") {
                // Records a letter only when the kind of text changes, J for the join text and C
                // for another one, so frames reading C, C, J, J, C give "CJC". Blank prints are
                // skipped and do not break a run.
                if (seen.empty() || seen.back() != (p.text == "      JOIN IN      " ? 'J' : 'C'))
                    seen += p.text == "      JOIN IN      " ? 'J' : 'C';
            }
        digit = digit || printedText("2", 37, 0);
        coinText = coinText || printedText("   INSERT   COINS  ", 27, 0);
    }
    // Only the first three phases are compared, so it does not matter how far the 260 frames reach
    // into the next.
    EXPECT_EQ(seen.substr(0, 3), "CJC");
    EXPECT_TRUE(digit);
    EXPECT_TRUE(coinText);
}

TEST_F(EntryTest, StartPromptAsksForTheMissingCoins) {
    coinMode(2);  // three coins a credit
    // The arguments are the side, its coins and its credits: one coin of three leaves two to ask
    // for, and the digit lands at 15 + 7 = 22.
    host(0, 1, 0);
    start_prompt_message();
    EXPECT_TRUE(printedText("INSERT   MORE COINS", 15, 21)) << allText();
    EXPECT_TRUE(printedText("2", 22, 21)) << allText();
    printed.clear();
    host(0, 0, 1);
    start_prompt_message();
    EXPECT_TRUE(printedText("PRESS 1 OR 2 START BUTTON", 12, 21)) << allText();
    printed.clear();
    // Coin mode 9 with common chutes: one credit is one short, two are a start.
    coinMode(9);
    host(0, 0, 1);
    start_prompt_message();
    EXPECT_TRUE(printedText("INSERT 1 MORE COIN", 15, 21)) << allText();
    EXPECT_FALSE(printedText("PRESS 1 OR 2 START BUTTON")) << allText();
    printed.clear();
    host(0, 0, 2);
    start_prompt_message();
    EXPECT_TRUE(printedText("PRESS 1 OR 2 START BUTTON", 12, 21)) << allText();
    printed.clear();
    // With separate chutes each side gets its own prompt from its own money: side 0 has one of two
    // credits and needs one more, side 1 has none and needs two.
    coinMode(9, 2);
    host(0, 0, 1);
    host(1, 0, 0);
    start_prompt_message();
    EXPECT_TRUE(printedText("INSERT 1 MORE COIN", 2, 21)) << allText();
    EXPECT_TRUE(printedText("INSERT 2 MORE COINS", 25, 21)) << allText();
}

}  // namespace
