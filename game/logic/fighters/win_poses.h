// Win and lose poses: the routines free actions 40 and 41 hand each frame to once a round is
// over. A routine picks its pose (a column of animation row 9) on its first frame (`R_No[3]` 0)
// from the match state, `random_64`, the stage, the finish and the character, then plays it;
// some variants move the fighter, spawn companions or hide it. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

struct PlayerWork;

void win_pose_select(PlayerWork* pw);
void lose_pose_select(PlayerWork* pw);
void char_special_work_clear();

void win_pose_generic(PlayerWork* pw);
void win_pose_scripted(PlayerWork* pw);
void win_pose_mismatch(PlayerWork* pw);
void win_pose_special_battle(PlayerWork* pw);
// Character routines 0-15 (the character's routine number from its table).
void win_routine_0(PlayerWork* pw);
void win_routine_1(PlayerWork* pw);
void win_routine_2(PlayerWork* pw);
void win_routine_3(PlayerWork* pw);
void win_routine_4(PlayerWork* pw);
void win_routine_5(PlayerWork* pw);
void win_routine_6(PlayerWork* pw);
void win_routine_7(PlayerWork* pw);
void win_routine_8(PlayerWork* pw);
void win_routine_9(PlayerWork* pw);
void win_routine_10(PlayerWork* pw);
void win_routine_11(PlayerWork* pw);
void win_routine_12(PlayerWork* pw);
void win_routine_13(PlayerWork* pw);
void win_routine_14(PlayerWork* pw);
void win_routine_15(PlayerWork* pw);

// Variants.
void win_leap_up(PlayerWork* pw);
void win_leap_away(PlayerWork* pw);
void win_float_up(PlayerWork* pw);
bool win_close_enough(const PlayerWork* pw);
int32_t win_approach_check(PlayerWork* pw);
void win_walk_to_opponent(PlayerWork* pw);
void win_walk_past(PlayerWork* pw);
void win_hop_off(PlayerWork* pw);
void win_jump_out(PlayerWork* pw);
bool win_near_opponent(PlayerWork* pw);
void win_hop_to_opponent(PlayerWork* pw);

void lose_pose_low(PlayerWork* pw);
void lose_pose_scripted(PlayerWork* pw);
void lose_pose_mismatch(PlayerWork* pw);
void lose_routine_0(PlayerWork* pw);
void lose_routine_1(PlayerWork* pw);
void lose_routine_2(PlayerWork* pw);
void lose_routine_3(PlayerWork* pw);
