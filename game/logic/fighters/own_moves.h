// The characters' own special-move routines of moves 16-29 and 31 (the ones the move tables mark
// 'O' that no shared template runs), with the per-character data they read. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

struct PlayerWork;

using OwnMoveRoutine = void (*)(PlayerWork*);

// The own routine of a character's move; null when the move has none here.
OwnMoveRoutine own_move_routine(int32_t chr, int32_t move);

// Aim data against the opponent's character (0-19): x distance on this player's side of the
// opponent and height of the target. Character 9's homing leap has one row per leap.
inline constexpr int32_t kOwnLeaps = 2;
extern const int16_t own_leap_aim[kOwnLeaps][20][2];  // character 9, move 25
extern const int16_t own_hop_aim[20][2];              // character 18, move 21
extern const int16_t own_lunge_offset[20];            // character 13, move 17: x distance, lands
extern const int16_t own_dive_aim[20][2];             // character 0, move 17
extern const int16_t own_drop_aim[20][2];             // character 1, move 24: height, box-row word
extern const int16_t own_grab_box_row[20];            // character 14, move 27: throw-box row
extern const uint8_t own_step_repeat[7];              // character 2, move 21: extra steps
