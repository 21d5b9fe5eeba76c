// The start of a special move from a ready command: the ground class of command slots (28-37)
// or the air class (46-55) is scanned in slot order, and the first slot whose conditions hold
// starts its move at the strongest strength whose button code matches. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

struct PlayerWork;

inline constexpr int kSpecialGroundFirst = 28;
inline constexpr int kSpecialAirFirst = 46;
inline constexpr int kSpecialSlots = 10;

// 1 when a special move started (R_No[1..3] := 4, the slot's move number, 0).
int32_t special_move_start(PlayerWork* pw);
