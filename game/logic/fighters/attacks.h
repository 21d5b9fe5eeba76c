// The attack category (R_No[1] 4): the common attack kinds 0-15 (normal attacks of every posture,
// hops, slides, jump and rising attacks) and, from 16 on, each character's special moves through
// its move table. The attack starts point `move_row_ptr` at the attack's data row: word 0 a
// movement row, frame count or aim-row number, word 1 the animation column, word 2 a second
// movement row. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

struct PlayerWork;

inline constexpr int16_t kAttackKinds = 16;  // attack numbers below this are common kinds

void attack_category(PlayerWork* pw);
// y := the raised floor's height while standing on it in battle kind 20, else 0.
void raised_height_set(PlayerWork* pw);
// R_No[2] := the free jump action of the air attack's move class and 1; 0 when the class has none.
int32_t air_attack_end_jump(PlayerWork* pw);
// Frames an air attack lingers after its boxes are gone, by the attack's result.
int16_t air_attack_lag(const PlayerWork* pw);
void air_attack_state(PlayerWork* pw);

// True when the current frame shows animation event e, which is then cleared.
bool attack_event_take(PlayerWork* pw, uint8_t e);
// Loads (or with `add` adds) movement row `move_row` and advances `move_row`.
void attack_next_row(PlayerWork* pw, bool add = false);
// Word n (0-2) of the attack's data row; 0 without a row.
int16_t attack_row_word(const PlayerWork* pw, int32_t n);
