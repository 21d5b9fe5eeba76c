// Free actions (category 0): standing, turning, walking, crouching, dashing, jumping, guard poses,
// recoveries, landing and falling. Each action is a step machine on R_No[3] selected by R_No[2];
// the input decisions choose the next action. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

struct PlayerWork;

// How a character dashes: 0 a hop (moves at event 1, then falls and lands), 1 a slide (moves
// from one event 1 to the next), 2 a step (animation only); `chr` outside 0-19 is read as 0.
uint8_t free_dash_kind(int chr, bool forward);

void free_category(PlayerWork& pw);
void free_action_reset(PlayerWork& pw);
void act_state_release(PlayerWork& pw);
void jump_start_from_move(PlayerWork& pw, int16_t move_kind);
// The jump that a jump start (16) or high jump start (17) ends in, by `jump_dir`; 0 for other
// actions.
int jump_choose(PlayerWork& pw);

// Routines of the intro sequences (intro_seq.h), the gauge gains and the damage step that the
// free actions call.
void intro_seq_run(PlayerWork* pw);
void sa_gauge_add_on_whiff(PlayerWork* pw);
void sa_gauge_add_6(PlayerWork* pw);
void damage_apply_react(PlayerWork* pw);
