/*
 * Fills hooks in the shared game state with small lambdas that pass the player on by reference, so
 * each needs a non-null player.
 */
#include "game/logic/fighters/fighter_link.h"

#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/damage_react.h"
#include "game/logic/fighters/free_actions.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/input_decisions.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/throws.h"
#include "game/logic/state/game_state.h"

void fighter_control_link() {
    gs().fighter_hooks.cmd_recognise = [](PlayerWork* pw) {
        // Copied before the call so the command work already holds the side's current input word;
        // the mask keeps the index 0 or 1.
        gs().cmd_work[pw->number & 1].raw = gs().player_input_word[pw->number & 1];
        cmd_recognize(*pw);
    };
    gs().fighter_hooks.cmd_hold_count = [](PlayerWork* pw) {
        gs().cmd_work[pw->number & 1].raw = gs().player_input_word[pw->number & 1];
        cmd_input_update(*pw);
    };
    gs().fighter_hooks.input_decide = [](PlayerWork* pw) { input_decisions(*pw); };
    // Sets category slot 0 alone; free_actions_hooks also sets the jump entries of decision_fn.
    gs().fighter_hooks.category[0] = [](PlayerWork* pw) { free_category(*pw); };
}

void fighter_routines_link() {
    fighter_control_link();
    damage_react_link();
    hit_check_link();
    throws_link();
}
