/*
 * Reads and updates the play block through small functions that pick a side's record with sideOf.
 * A side index above 1 is diverted to a zero record for reads and a scratch record for writes, so
 * the callers need no range check of their own.
 */
#include "game/host/host_play.h"

namespace {

const HostPlaySide kNoSide{};
HostPlaySide gDiscard{};

const HostPlaySide& sideOf(const HostPlayBlock& block, uint32_t s) {
    return s < 2 ? block.side[s] : kNoSide;
}

// Writes to a side outside 0-1 land in a scratch record.
HostPlaySide& sideOf(HostPlayBlock& block, uint32_t s) {
    if (s < 2) return block.side[s];
    // Cleared on each access, so a play state written for a bad side is not seen by the next call
    // that tests it.
    gDiscard = {};
    return gDiscard;
}

}  // namespace

uint8_t side_coin_count(const HostPlayBlock& block, uint32_t s) {
    return sideOf(block, s).coins;
}

uint8_t side_credit_count(const HostPlayBlock& block, uint32_t s) {
    return sideOf(block, s).credits;
}

uint8_t side_coin_event(const HostPlayBlock& block, uint32_t s) {
    return sideOf(block, s).coinEvent;
}

void side_credit_use(HostPlayBlock& block, uint32_t s, uint8_t n) {
    HostPlaySide& side = sideOf(block, s);
    // The sum wraps at 256: 250 used plus 10 leaves 4.
    side.creditsUsed = uint8_t(side.creditsUsed + n);
}

void side_play_entry(HostPlayBlock& block, uint32_t s) {
    sideOf(block, s).playState = kPlayEntered;
}

uint8_t side_not_playing(const HostPlayBlock& block, uint32_t s) {
    // Only the entered state gives 0; once a character is chosen the side reads 1 again.
    return sideOf(block, s).playState == kPlayEntered ? 0 : 1;
}

void side_char_chosen(HostPlayBlock& block, uint32_t s, uint8_t character) {
    HostPlaySide& side = sideOf(block, s);
    // A side that never entered stays at kPlayNone, yet its chosen bytes below are still written.
    if (side.playState != kPlayNone) side.playState = kPlayChosen;
    // Stored plus one, so that character 0 differs from 0 for none.
    side.chosen = uint8_t(character + 1);
    side.chosenCopy = side.chosen;
}

void side_play_end(HostPlayBlock& block, uint32_t s) {
    HostPlaySide& side = sideOf(block, s);
    if (side.playState != kPlayNone) side.playState = kPlaySideEnded;
    side.chosen = 0;
    side.chosenCopy = 0;
    // Ended states count as in play here, since only kPlayNone is excluded: states 10 and 20 give
    // 1, states 10 and 0 give 0.
    const bool both = block.side[0].playState != kPlayNone && block.side[1].playState != kPlayNone;
    block.hostPlayEndState = both ? 1 : 0;
}

void all_play_end(HostPlayBlock& block) {
    for (HostPlaySide& side : block.side) {
        if (side.playState != kPlayNone) side.playState = kPlayAllEnded;
        side.chosen = 0;
        side.chosenCopy = 0;
    }
}

void host_game_on(HostPlayBlock& block) {
    block.hostGameInProgress = 1;
}

void host_game_off(HostPlayBlock& block) {
    block.hostGameInProgress = 0;
}

void host_play_phase_begin(HostPlayBlock& block) {
    block.hostPlayPhase = 1;
    block.hostPlayEndState = 0;
}

void host_play_phase_done(HostPlayBlock& block) {
    block.hostPlayPhase = 3;
}

void host_play_end_state_raise(HostPlayBlock& block) {
    // Moves 1 to 2 and leaves 0 alone, so an end state that was not set cannot be raised.
    if (block.hostPlayEndState != 0) block.hostPlayEndState = 2;
}

void host_play_end_state_clear(HostPlayBlock& block) {
    block.hostPlayEndState = 0;
}

void host_result_show_on(HostPlayBlock& block) {
    block.hostShowResult = 1;
}

void host_result_show_off(HostPlayBlock& block) {
    block.hostShowResult = 0;
}

uint8_t host_reporting_play_end(const HostPlayBlock& block) {
    return block.hostReportingPlayEnd ? 1 : 0;
}
