// The routines one part of the game logic lends another through the hook tables of the state
// (`fighter_hooks`, `decision_fn`, `hit_check_hooks`, `damage_hooks`): installed into every
// fresh state at power-on, in one place, so that nothing depends on the order of start-up.
#pragma once

#include "game/logic/flow/services.h"

void action_triggers_hooks();
void attack_starts_hooks();
void attacks_hooks();
void cmd_recog_hooks();
void free_actions_hooks();
void input_decisions_hooks();
void grade_stats_hooks();
