// The watch that interrupts a tactic, the counter trigger, the pick of a family-B tactic for a
// reaction code and the answer to an opponent effect coming at the fighter (a family-C tactic);
// the reaction routines by opponent character behind them; states 10-15, in which no tactic runs.
#pragma once

#include <cstdint>

#include "game/logic/cpu/cpu_primitives.h"

struct PlayerWork;
struct ObjWork;

// --- Reaction pick and projectile answer --------------------------------------------------------

int cpu_projectile_answer(PlayerWork* pw);  // nonzero when a family-C tactic started
int cpu_reaction_row(PlayerWork* pw, int flag);  // 4 rows; with flag the 8-row row halved
int cpu_reaction_column(PlayerWork* pw);
int cpu_projectile_skip(PlayerWork* pw);    // 1: the effect is let through (60-frame cooldown)
int cpu_find_projectile(PlayerWork* pw);    // frames to the first kept effect, tracked; 0 none
void cpu_choose_family_c(PlayerWork* pw, ObjWork* object, int frames);
int cpu_family_c_pick(PlayerWork* pw, ObjWork* object, int kind);
void cpu_start_family_c(PlayerWork* pw, ObjWork* object);
int cpu_standing_chance(PlayerWork* pw);
// The opponent's effect in link slot `slot` when the effect filter keeps it, else null.
ObjWork* cpu_incoming_effect(PlayerWork* pw, int slot);
// `tracked_obj` while it is still the record taken (live, same number and owner); a freed or
// reused record is dropped and null answered.
ObjWork* cpu_tracked_effect(PlayerWork* pw);

// --- Reaction tables (tactic numbers) and the level tables of the reactions ----------------------

// Family-B tactic for (distance class, own character, code, row 0-3, column 0-15); 255 none.
// Class 3 holds codes 0-15, classes 0-2 codes 0-31; every other code reads 255.
uint8_t cpu_reaction_table(int dist_class, int character, int code, int row, int column);
// Family-C tactic by own character, kind 0-3, level row 0-7 and a random 0-15.
uint8_t cpu_family_c_table(int character, int kind, int row, int column);
// Effect kind 0-3 of an effect sub-kind, 255 none.
uint8_t cpu_projectile_kind(int sub_kind);
uint8_t cpu_projectile_skip_table(int character, int row);  // 10 rows, vs a random 0-31
uint8_t cpu_standing_chance_table(int row);                 // 8 rows
uint8_t cpu_stance_chance_table(int character, int row);    // 8 rows
uint8_t cpu_projectile_roll_table(int character, int row);  // 8 rows
uint8_t cpu_mash_chance_table(int character, int row);      // 18 rows
uint8_t cpu_air_flag_table(int character, int row);         // 8 rows
uint8_t cpu_air_substate_table(int character, int row, int column);  // 4 rows x 32; 255 none
// Air special choice k (0-3) of a character and 4-row row: command number (255 none) and kind.
uint8_t cpu_air_special_command(int character, int row, int choice);
uint8_t cpu_air_special_kind(int character, int row, int choice);
int16_t cpu_air_art_command(int character, int art);  // -1 none
uint8_t cpu_mash13_table(int row, int column);  // 8 x 8
uint8_t cpu_mash15_table(int row, int column);  // 4 x 8
uint8_t cpu_air_mash_table(int row, int column);  // 8 x 8

// --- Reaction routines by opponent character ---------------------------------------------------
// Names of the routines the reaction lists use, by the form the primitives see them:
// air damage = `cpu_react_airborne`, kind-4 attribute = `cpu_react_jump_in`, match rule =
// `cpu_react_move`, stance = `cpu_react_stand_repeat`, walk-in chance =
// `cpu_react_chance_standing`, opponent (1, 25) = `cpu_react_special`.

int cpu_react_airborne(PlayerWork* pw, PlayerWork* opponent, int16_t code);
int cpu_react_chance_standing(PlayerWork* pw, PlayerWork* opponent);
int cpu_react_special(PlayerWork* pw);
// One reaction list: cell (row 0-7, opponent character); 1 when a step raised a reaction.
int cpu_react_list(PlayerWork* pw, int row, int opponent_char);

// --- States 10-15 ------------------------------------------------------------------------------

uint16_t cpu_mash_buttons(PlayerWork* pw, uint16_t word);
int cpu_air_command(PlayerWork* pw, int character, int command, int kind);
int cpu_attack_tap(PlayerWork* pw);
int cpu_projectile_lever(PlayerWork* pw);
int cpu_projectile_decide(PlayerWork* pw);
