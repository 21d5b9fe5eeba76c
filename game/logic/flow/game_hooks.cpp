/*
 * Puts the effect tables back to their defaults, then has each part of the game logic install or
 * link its own routines, all from one function.
 */
#include "game/logic/flow/game_hooks.h"

#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/hit_marks.h"
#include "game/logic/fighters/bonus_opponent.h"
#include "game/logic/fighters/damage_react.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/throws.h"

void game_hooks_install() {
    // The effect tables hold the default kinds until effect_kinds_install runs.
    effect_kinds_reset();
    // A part that lends its routines through the tables needs its call in this list.
    action_triggers_hooks();
    attack_starts_hooks();
    attacks_hooks();
    cmd_recog_hooks();
    free_actions_hooks();
    input_decisions_hooks();
    damage_react_link();
    hit_check_link();
    sa_gauge_hooks_install();
    throws_link();
    hit_marks_link();
    grade_stats_hooks();
    cpu_hooks();
    bonus_opponent_hooks();
}
