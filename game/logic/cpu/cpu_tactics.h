// The tactic families and their dispatch: family A (state 2), the state-4 tactic (state 4),
// family B (state 6) and family C (state 8). A tactic routine runs the case of its step byte
// `T`; each case calls one primitive with constant arguments, every other value ends the tactic.
#pragma once

#include <cstdint>

struct PlayerWork;

enum CpuFamily : int { kCpuFamilyA = 0, kCpuFamilyB = 1, kCpuFamilyC = 2, kCpuFamily4 = 3 };

// The highest valid tactic number by character and family, and the number that replaces a
// number above it.
uint8_t cpu_tactic_limit(int character, CpuFamily family);
int16_t cpu_tactic_replacement(CpuFamily family);

// Applies the family's limit to `tactic_no` and runs the character's routine for it (the
// state-4 family: its one routine).
void cpu_tactic_dispatch(PlayerWork* pw, CpuFamily family);

// Family-A tactic numbers by character, distance class, level row and a random 0-31; the
// super-art situations 1-4 by distance class, 4-row level row and random.
int16_t cpu_tactic_a_pick(int character, int dist_class, int row, int random);
int16_t cpu_tactic_a_art_pick(int dist_class, int situation, int row4, int random);
