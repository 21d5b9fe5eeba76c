// The special moves of each character: a move table per character for attack numbers 16-33,
// whose entries are shared templates (runs, hops, lunges, aimed jumps, ...) or the character's
// own routines. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

struct PlayerWork;

inline constexpr int16_t kSpecialFirstMove = 16;
inline constexpr int16_t kSpecialMoves = 18;  // moves 16-33

// The routine kinds of the move tables, as letters: A run the animation, R run, H hop-run,
// L lunge, a air adds, m multi-jump, D dash-stop, j aimed jump, h aimed hop, S step jump,
// s jump slide, r jump rows, P plain animation, M marked animation, G ground rows then fall,
// J jump on the second row, T taunt stun bonus, W attack power-up, 2 and 3 the common moves
// 32 and 33, O the character's own routine, '-' none.
char special_move_kind(int32_t chr, int32_t move);
// Runs the player's special move R_No[2]; a move outside the table or without a routine leaves
// the player where it is.
void special_move_dispatch(PlayerWork* pw);
