// The between-match sequences of a one-player game: the progress so far, the choice of the next
// opponent between two candidates, the special entrance before one of the last matches, the
// bonus-stage announcement and the versus presentation, then the wait for the next fight's data
// and the rule flags. Four sequences share one set of step routines: the one the character select
// runs before the first match, the one after a won match (mode 5), the one after the bonus stage
// (mode 10) and the one before the special match (mode 11). Each runs one step a frame and
// reports done through `seq_result`. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/flow/flow_bytes.h"
#include "game/logic/state/flow_records.h"

extern const uint8_t special_entrance_table[20][2];

int32_t between_seq_run_select();
int32_t between_seq_run_won();
int32_t between_seq_run_bonus();
int32_t between_seq_run_special();
// Clears the step bytes and counters before a sequence starts.
void between_seq_reset();
// The kind of the coming bonus stage (0 none, 20, 21); mode 5 calls it before its sequence.
uint8_t bonus_stage_decide();
void opponent_choice_step(uint32_t side, uint16_t edges, uint16_t held);
// The attack presses of this frame lower `skip_count` (not below 0).
void skip_count_step();
// The opponent of the coming match becomes the computer side's: character, stage, super art and
// colour.
void opponent_apply();
// The special entrance's two pictures with their captions (bit 0x80 of `screen_flow_flags` once
// they are over).
void special_entrance_pieces_spawn();
// True when the home side's special entrance of the current match is still to be shown.
bool special_entrance_applies();
// Power-on values of the sequences' bytes.
void between_match_reset();
