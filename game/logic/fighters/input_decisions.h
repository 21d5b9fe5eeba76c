// Input decisions: before the category routine of a fight frame, the current action's decision
// routine tries the triggers of its chain in order (super arts, special moves, throws, attacks,
// cancels, turns, dashes, jumps, crouching, guarding, walking) and the first that fires starts the
// next action; animation end events (64, 255) return the fighter to standing or crouching.
// The triggers themselves are entries of `decision_fn`, filled by the action code; an empty entry
// never fires. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/logic/state/fighter_records.h"

void input_decisions(PlayerWork& pw);
int cancel_check(PlayerWork& pw);
void to_landing(PlayerWork& pw);
void to_stand(PlayerWork& pw);
void to_stand_recover(PlayerWork& pw);
void to_crouch(PlayerWork& pw);
void to_crouch_recover(PlayerWork& pw);
void pose_end_check(PlayerWork& pw);
void guard_keep(PlayerWork& pw);
void guard_pose_set(PlayerWork& pw);
int guard_allowed(PlayerWork& pw);
// The decision at the end of an attack or free action, by animation event and move class.
void attack_end_decision(PlayerWork& pw);
