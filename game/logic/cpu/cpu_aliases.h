// The other names of the controller's routines and fields. The tactic scripts and the reaction
// checks are also described under a second set of names; each row below gives such a name and
// the routine or field of this code that is the same thing (same arguments, same result). Code
// uses the names on the right; nothing here adds behaviour.
//
// Tactic scripts
//   cpu_state_tactic        cpu_state_tactic_a (main state 2: guards, then the family-A dispatch)
//   cpu_tactic_entry        cpu_tactic_dispatch(pw, kCpuFamilyA): bounds `tactic_no` by the
//                           character's family-A limit (above it: 0) and runs that tactic's step
//   cpu_tactic_table        the per-character family-A routines behind cpu_tactic_dispatch
//   cpu_tactic_no           CpuWork::tactic_no
//   cpu_press               cpu_attack
//   cpu_perform_command     cpu_command
//   cpu_goto                cpu_switch_tactic
//   cpu_interrupt_check     cpu_reaction_check (the watch the input primitives run)
//   cpu_no_interrupt        CpuWork::no_reaction (set by cpu_step_rerun until state 1 runs)
//
// Reaction checks
//   cpu_react_check         cpu_react_by_char: clears the reaction-seen byte, runs the routine of
//                           the opponent's character, answers that byte
//   cpu_react_found         GameState::reaction_seen
//   cpu_react_base          GameState::reaction_mode (4 or 0, set before cpu_react_by_char)
//   cpu_react_std           the standard form of the routine cpu_react_by_char runs
//   cpu_react_c0            its form for opponent character 0
//   cpu_react_c6            its form for opponent character 6
//   cpu_react_no            CpuWork::reaction_code
//   cpu_no_interrupt2       CpuWork::reaction_raised (set: the watch answers 0)
//   cpu_opp_attacks         CpuWork::opp_attack_count
//   cpu_opp_handled         CpuWork::reacted_count (an attack is unhandled while they differ)
//   cpu_opp_attacking       CpuWork::opp_attack
//   opp_moving_away         cpu_opp_moving_away
//   opp_move_is             cpu_opp_action_is
//   react_match             cpu_react_move (the rule form of the reaction lists)
//   react_kind4_attr        cpu_react_jump_in
//   react_air_damage        cpu_react_airborne (its action table is the movement-kind table:
//                           nonzero for actions 8-11, 14-16 and 18-23)
//   react_stance            cpu_react_stand_repeat
//   react_walk_in_chance    cpu_react_chance_standing
//   react_opp_1_25          cpu_react_special
//   react_idle_wait_pick    cpu_react_setup (the idle reaction's threshold)
//   react_stance_wait_pick  cpu_react_interval (the stance reaction's threshold)
#pragma once

#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/cpu/cpu_reactions.h"
#include "game/logic/cpu/cpu_tactics.h"
