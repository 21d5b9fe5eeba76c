// The heavy-pair moves (move 30, started by heavy punch and heavy kick together) of the characters
// that have a routine of their own, and character 12's landing follow-up (move 31). Each raises
// some of the player's per-hit bonus counters or its damage cut, each held at its limit, gives
// gauge on event 40 and counts the power-up statistic. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

struct PlayerWork;

using HeavyPairRoutine = void (*)(PlayerWork*);

// The routine of character `chr`'s move 30 or 31; null when this file has none for it.
HeavyPairRoutine heavy_pair_routine(int32_t chr, int32_t move);
// The power-up statistic of a finished heavy-pair move (held at 3); not in the bonus stage.
void heavy_pair_statistic(const PlayerWork* pw);
// Stun recovery percentages of character 9's heavy-pair move by its event count (0-13).
extern const int16_t heavy_pair_stun_recovery[14];
