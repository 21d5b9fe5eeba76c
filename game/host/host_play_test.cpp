/*
 * Checks the play block's functions on a fresh block per case, writing directly those bytes that
 * no function here sets. Together the tests follow a side from entry through choosing to the end
 * of play, and cover the flags that belong to the whole block.
 */
#include "game/host/host_play.h"

#include <gtest/gtest.h>

namespace {

TEST(HostPlay, CoinBytesAndCreditUseBySide) {
    HostPlayBlock block;
    block.side[0].coins = 3;
    block.side[1].credits = 7;
    block.side[1].coinEvent = 1;
    EXPECT_EQ(side_coin_count(block, 0), 3);
    EXPECT_EQ(side_coin_count(block, 1), 0);
    EXPECT_EQ(side_credit_count(block, 1), 7);
    EXPECT_EQ(side_coin_event(block, 1), 1);
    EXPECT_EQ(side_coin_event(block, 0), 0);
    // Two uses add up, 2 + 1 = 3, and the other side's count stays 0.
    side_credit_use(block, 1, 2);
    side_credit_use(block, 1, 1);
    EXPECT_EQ(block.side[1].creditsUsed, 3);
    EXPECT_EQ(block.side[0].creditsUsed, 0);
    // A side outside 0-1 reads 0 and changes nothing.
    side_credit_use(block, 2, 5);
    side_play_entry(block, 7);
    EXPECT_EQ(side_credit_count(block, 2), 0);
    EXPECT_EQ(block.side[0].playState, 0);
    EXPECT_EQ(block.side[1].playState, 0);
}

TEST(HostPlay, ChoosingRecordsTheCharacterAndMovesAnEnteredSide) {
    HostPlayBlock block;
    // Attract demo: state 0 stays, the chosen bytes are recorded.
    side_char_chosen(block, 0, 4);
    EXPECT_EQ(block.side[0].playState, kPlayNone);
    EXPECT_EQ(block.side[0].chosen, 5);
    EXPECT_EQ(block.side[0].chosenCopy, 5);
    side_play_entry(block, 1);
    EXPECT_EQ(side_not_playing(block, 1), 0);
    EXPECT_EQ(side_not_playing(block, 0), 1);
    // Character 0 is the edge case: it must be stored as 1 to differ from none.
    side_char_chosen(block, 1, 0);
    EXPECT_EQ(block.side[1].playState, kPlayChosen);
    EXPECT_EQ(block.side[1].chosen, 1);
    // Choosing moves the side out of the entered state, the only one that counts as playing here.
    EXPECT_EQ(side_not_playing(block, 1), 1);
}

// side_play_end sets the end state by whether both sides are then in play.
TEST(HostPlay, PlayEndStateFollowsTheOtherSide) {
    struct Case {
        uint8_t otherState;
        uint8_t endState;
    };
    for (const Case c : {Case{kPlayNone, 0}, Case{kPlayEntered, 1}, Case{kPlayCounted, 1},
                         Case{kPlayAllEnded, 1}}) {
        SCOPED_TRACE(int(c.otherState));
        HostPlayBlock block;
        // Starts at 2, a value side_play_end never writes, so the 0 or 1 expected below must come
        // from the call.
        block.hostPlayEndState = 2;
        side_play_entry(block, 0);
        side_char_chosen(block, 0, 3);
        // Written directly, because kPlayCounted has no function in this interface that sets it.
        block.side[1].playState = c.otherState;
        side_play_end(block, 0);
        EXPECT_EQ(block.side[0].playState, kPlaySideEnded);
        EXPECT_EQ(block.side[0].chosen, 0);
        EXPECT_EQ(block.side[0].chosenCopy, 0);
        EXPECT_EQ(block.hostPlayEndState, c.endState);
    }
}

TEST(HostPlay, AllPlayEndMovesOnlySidesInPlay) {
    HostPlayBlock block;
    side_play_entry(block, 1);
    // Side 0 never entered, so it has a chosen character but state kPlayNone. all_play_end must
    // clear the character and leave the state.
    side_char_chosen(block, 0, 2);
    side_char_chosen(block, 1, 8);
    all_play_end(block);
    EXPECT_EQ(block.side[0].playState, kPlayNone);
    EXPECT_EQ(block.side[1].playState, kPlayAllEnded);
    EXPECT_EQ(block.side[0].chosen, 0);
    EXPECT_EQ(block.side[1].chosenCopy, 0);
}

TEST(HostPlay, PhaseEndStateAndFlags) {
    HostPlayBlock block;
    // Raising from 0 must do nothing; the same call from 1 gives 2.
    host_play_end_state_raise(block);
    EXPECT_EQ(block.hostPlayEndState, 0);
    block.hostPlayEndState = 1;
    host_play_end_state_raise(block);
    EXPECT_EQ(block.hostPlayEndState, 2);
    host_play_phase_begin(block);
    EXPECT_EQ(block.hostPlayPhase, 1);
    EXPECT_EQ(block.hostPlayEndState, 0);
    host_play_phase_done(block);
    EXPECT_EQ(block.hostPlayPhase, 3);
    // Set again by hand, since the phase begin above has already cleared it and the clear would
    // otherwise prove nothing.
    block.hostPlayEndState = 2;
    host_play_end_state_clear(block);
    EXPECT_EQ(block.hostPlayEndState, 0);
    host_game_on(block);
    EXPECT_EQ(block.hostGameInProgress, 1);
    host_game_off(block);
    EXPECT_EQ(block.hostGameInProgress, 0);
    host_result_show_on(block);
    EXPECT_EQ(block.hostShowResult, 1);
    host_result_show_off(block);
    EXPECT_EQ(block.hostShowResult, 0);
    EXPECT_EQ(host_reporting_play_end(block), 0);
    // Any nonzero byte must be reported as exactly 1.
    block.hostReportingPlayEnd = 5;
    EXPECT_EQ(host_reporting_play_end(block), 1);
}

}  // namespace
