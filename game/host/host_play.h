// The bytes through which the game logic and the platform bridge exchange coins, credits and the
// progress of each side's play, and the one-line functions the game logic calls on them. The
// game area fills the coin bytes before the game's frame and takes the used credits after it;
// the bridge reads the play bytes every frame; the side panels draw by the chosen bytes.
// Game thread only; nothing blocks or fails.
#pragma once

#include <cstdint>

// Play states of a side.
enum HostPlayState : uint8_t {
    kPlayNone = 0,
    kPlayEntered = 1,
    kPlayCardBegun = 2,  // set by the bridge
    kPlayChosen = 3,
    kPlayCounted = 4,  // set by the bridge
    kPlaySideEnded = 10,
    kPlayAllEnded = 20,
};

struct HostPlaySide {
    uint8_t chosen;  // character + 1; 0 none
    uint8_t coins;
    uint8_t coinEvent;
    uint8_t creditsUsed;
    uint8_t playState;
    uint8_t credits;
    uint8_t chosenCopy;
};

struct HostPlayBlock {
    HostPlaySide side[2] = {};
    uint8_t hostGameInProgress = 0;
    uint8_t hostPlayPhase = 0;
    uint8_t hostPlayEndState = 0;
    uint8_t hostShowResult = 0;
    uint8_t hostReportingPlayEnd = 0;
};

// Side s is 0 or 1; any other side reads as 0 and writes nothing.
uint8_t side_coin_count(const HostPlayBlock& block, uint32_t s);
uint8_t side_credit_count(const HostPlayBlock& block, uint32_t s);
uint8_t side_coin_event(const HostPlayBlock& block, uint32_t s);
void side_credit_use(HostPlayBlock& block, uint32_t s, uint8_t n);
void side_play_entry(HostPlayBlock& block, uint32_t s);
uint8_t side_not_playing(const HostPlayBlock& block, uint32_t s);
void side_char_chosen(HostPlayBlock& block, uint32_t s, uint8_t character);
void side_play_end(HostPlayBlock& block, uint32_t s);
void all_play_end(HostPlayBlock& block);
void host_game_on(HostPlayBlock& block);
void host_game_off(HostPlayBlock& block);
void host_play_phase_begin(HostPlayBlock& block);
void host_play_phase_done(HostPlayBlock& block);
void host_play_end_state_raise(HostPlayBlock& block);
void host_play_end_state_clear(HostPlayBlock& block);
void host_result_show_on(HostPlayBlock& block);
void host_result_show_off(HostPlayBlock& block);
uint8_t host_reporting_play_end(const HostPlayBlock& block);
