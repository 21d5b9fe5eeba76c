// The thirteen game modes that the game task runs while `G_No[0]` is 2, selected by `G_No[1]`:
// each is a step machine over `G_No[2]` (and `G_No[3]`) that runs its screen or its fights and at
// its end writes the next mode (and usually the coin task's routine `E_No[0]`). Also the game
// start from the attract loop and the match reset. Game thread only.
#pragma once

#include <cstdint>

inline constexpr uint8_t kGameModes = 13;
inline constexpr uint16_t kCreditTimeout = 1800;

namespace game_mode {
inline constexpr uint8_t kTitle = 0;
inline constexpr uint8_t kSelect = 1;
inline constexpr uint8_t kFight = 2;
inline constexpr uint8_t kWin = 3;
inline constexpr uint8_t kLose = 4;
inline constexpr uint8_t kBetween = 5;
inline constexpr uint8_t kPlayEnd = 6;
inline constexpr uint8_t kContinue = 7;
inline constexpr uint8_t kEnding = 8;
inline constexpr uint8_t kBonus = 9;
inline constexpr uint8_t kAfterBonus = 10;
inline constexpr uint8_t kSpecial = 11;
inline constexpr uint8_t kStartHandOver = 12;
}  // namespace game_mode

// Enters the modes from the attract loop (nothing while the coin task's routine is 1).
void game_start();
// Runs the routine of `mode`; a mode past the table runs nothing.
void game_mode_dispatch(uint8_t mode);
void round_reset();
// True when the play's placements select a records table to show (sets the records index and
// the rows to highlight).
bool ranking_qualifies();
// The stage of the bonus side for a bonus stage of `kind` (a stage past the table reads as 0).
uint8_t bonus_stage_pick(uint8_t kind, uint32_t bonus_side);

void mode_title();
void mode_select();
void mode_fight();
void mode_win();
void mode_lose();
void mode_between();
void mode_play_end();
void mode_continue();
void mode_ending();
void mode_bonus();
void mode_after_bonus();
void mode_special();
void mode_start_hand_over();
