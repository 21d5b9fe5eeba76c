// The tactic routines of families A, B and C and the characters' tables of them, generated at
// build time from the listings in game/logic/cpu/data/. A routine is a switch on the step byte
// `T`: each case calls one primitive with constant arguments, every other value ends the
// tactic. Routines with the same steps are one routine, listed by every table that uses it.
#pragma once

#include <cstdint>

#include "game/logic/cpu/cpu_tactic_limits.h"

struct PlayerWork;

// Runs step `t` of routine `routine` (an index below cpu_tactic_routine_count; any other
// index ends the tactic).
void cpu_tactic_routine_run(PlayerWork* pw, uint16_t routine, uint8_t t);
extern const uint16_t cpu_tactic_routine_count;
// The label of each routine: the first of the listing's labels with its steps.
extern const char cpu_tactic_routine_labels[][8];

// By table entry (cpu_tactic_table_offset(character, family) + tactic number): the routine
// index and the label the table gives it.
extern const uint16_t cpu_tactic_entries[kCpuTacticEntryCount];
extern const char cpu_tactic_entry_labels[kCpuTacticEntryCount][8];

// The chain tactic's press: the chain input word of the player's computer work.
uint16_t cpu_chain_input_word(PlayerWork* pw);
