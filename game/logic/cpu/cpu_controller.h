// The computer opponent's controller: once per frame it produces the input word of a side no
// human plays. A main state per side chooses and runs tactics; a tactic is a list of steps, each
// one primitive (cpu_primitives.h), which presses lever and buttons as a player would.
#pragma once

#include <cstdint>

#include "game/logic/state/cpu_state.h"

struct PlayerWork;

// The word for the side this frame (the fighters mask it with 0x77f).
uint16_t cpu_main(PlayerWork* pw);
// One controller frame; 0 and nothing changed while the fight does not run.
uint16_t cpu_update(PlayerWork* pw);
// The situation refresh and the state routine (twice when `rerun` is set).
void cpu_state_run(PlayerWork* pw);
// Clears the per-tactic flags.
void cpu_state_clear_flags(PlayerWork* pw);
// Both sides back to state 0 for a new round.
void cpu_round_reset();
// Installs `cpu_main` as the fighters' computer-opponent input.
void cpu_hooks();

// The state routines.
void cpu_state_init(PlayerWork* pw);
void cpu_state_choose(PlayerWork* pw);
void cpu_state_tactic_a(PlayerWork* pw);
void cpu_state_wait4(PlayerWork* pw);
void cpu_state_tactic4(PlayerWork* pw);
void cpu_state_wait_b(PlayerWork* pw);
void cpu_state_tactic_b(PlayerWork* pw);
void cpu_state_answer(PlayerWork* pw);
void cpu_state_tactic_c(PlayerWork* pw);
void cpu_state_pass(PlayerWork* pw);
void cpu_state_air(PlayerWork* pw);
void cpu_state_move(PlayerWork* pw);
void cpu_state_projectile(PlayerWork* pw);
void cpu_state_struck(PlayerWork* pw);
void cpu_state_opp_air(PlayerWork* pw);
void cpu_state_holding(PlayerWork* pw);

// Helpers of the states.
bool cpu_check_own_jump(PlayerWork* pw);
bool cpu_check_stance(PlayerWork* pw);
void cpu_end_with_reaction(PlayerWork* pw);
void cpu_choose_family_a(PlayerWork* pw);
void cpu_choose_tactic4(PlayerWork* pw);
int cpu_answer_chance(PlayerWork* pw, PlayerWork* opponent);
int cpu_repeat_check(PlayerWork* pw);
int cpu_same_kind_check(PlayerWork* pw);
int cpu_counter_chance(PlayerWork* pw, PlayerWork* opponent);
int cpu_situation(PlayerWork* pw);
// Takes `object` as the tracked effect, with what identifies it; and whether the tracked record
// is still that effect (not freed, nor used again by another).
void cpu_track_object(PlayerWork* pw, ObjWork* object);
bool cpu_tracked_alive(const PlayerWork* pw);
// Kind of a movement action (class 1) by its number: 1 jumps, 2 other committed movement.
int cpu_movement_kind(int16_t action);
// The opponent is airborne in a jump; sets `reaction_code` := 0 when it is.
bool cpu_opp_airborne(PlayerWork* pw);
