/*
 * Produces one input word per frame for a computer-played side. cpu_update refreshes the
 * situation, runs the routine chosen by the first state byte, then cleans the word and feeds it to
 * the hold counters and history; cpu_main also hands it to the recording. The routines talk to
 * each other only through the side's CpuWork: state bytes pick the routine, step bytes the place
 * within a tactic, and cpu_sw collects the output. The helpers at the end move those bytes on and
 * clear the flags that belong to a finished step or tactic.
 */
#include "game/logic/cpu/cpu_controller.h"

#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/cpu/cpu_view.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/flow/services.h"

namespace {

void runState(PlayerWork* pw) {
    switch (cpu_view::work(pw).cpu_state[0]) {
        case 0: cpu_state_init(pw); return;
        case 1: cpu_state_choose(pw); return;
        case 2: cpu_state_tactic_a(pw); return;
        case 3: cpu_state_wait4(pw); return;
        case 4: cpu_state_tactic4(pw); return;
        case 5: cpu_state_wait_b(pw); return;
        case 6: cpu_state_tactic_b(pw); return;
        case 7: cpu_state_answer(pw); return;
        case 8: cpu_state_tactic_c(pw); return;
        case 9: cpu_state_pass(pw); return;
        case 10: cpu_state_air(pw); return;
        case 11: cpu_state_move(pw); return;
        case 12: cpu_state_projectile(pw); return;
        case 13: cpu_state_struck(pw); return;
        case 14: cpu_state_opp_air(pw); return;
        case 15: cpu_state_holding(pw); return;
        default: cpu_state_reset(pw); return;  // a state byte past the table: choose again
    }
}

// The hold counters from the cleaned word: down, toward and away.
void holdFrames(PlayerWork* pw, CpuWork& c) {
    const uint16_t lever = c.cpu_sw & 15;
    const uint16_t toward = cpu_view::opp_on_right(pw) ? 0x8 : 0x4;
    // Flips both side bits, so 0x8 gives 0x4 and 0x4 gives 0x8.
    const uint16_t away = toward ^ 0xc;
    auto sideways = [&] {
        if (c.cpu_sw & toward) {
            ++c.hold_frames[1];
            c.hold_frames[2] = 0;
        }
        if (c.cpu_sw & away) {
            c.hold_frames[1] = 0;
            ++c.hold_frames[2];
        }
    };
    if (lever == 0x4 || lever == 0x8) {
        sideways();
    } else if (lever == 0x6 || lever == 0xa) {
        sideways();
        ++c.hold_frames[0];
    } else if (lever == 0x2) {
        // Down alone leaves both sideways counts standing: neither grows nor clears.
        ++c.hold_frames[0];
    } else {
        // Neutral, up and the up diagonals break every hold.
        c.hold_frames[0] = c.hold_frames[1] = c.hold_frames[2] = 0;
    }
}

// Distance, distance class and the opponent-attack tracking.
void refreshSituation(PlayerWork* pw, CpuWork& c) {
    PlayerWork* opp = cpu_view::opponent(pw);
    const int d = cpu_view::target_x(pw) - cpu_view::pos_x(pw);
    c.distance = int16_t(d < 0 ? -d : d);
    c.dist_class = 3;
    // The first threshold that fits wins, so they must ascend: with 51, 123, 187 a distance of 124
    // gives class 2, and 188 stays at 3.
    for (int i = 0; i < 3; ++i)
        if (c.distance <= c.near_thr[i]) {
            c.dist_class = int16_t(i);
            break;
        }
    c.opp_attack = cpu_view::attack_active(opp);
    if (c.opp_attack_prev && !c.opp_attack) c.opp_attack_prev = 0;
    // Counts an attack once, on its first active frame; the mark drops only after a frame without
    // an attack.
    if (!c.opp_attack_prev && c.opp_attack) {
        ++c.opp_attack_count;
        c.opp_attack_prev = 1;
        c.opp_attack_kind = cpu_view::move_kind(opp);
        c.opp_kinds[c.opp_kind_pos & 3] = c.opp_attack_kind;
        c.opp_kind_pos = uint8_t((c.opp_kind_pos + 1) & 3);
    }
    if (c.opp_attack) {
        // Reloaded on each attack frame, so the kinds are forgotten on the 120th calm frame in a
        // row.
        c.opp_calm = 120;
    } else if (c.opp_calm) {
        if (--c.opp_calm == 0) {
            for (uint8_t i = 0; i < 4; ++i) c.opp_kinds[i] = i;  // four different kinds
        }
    }
}

}  // namespace

uint16_t cpu_main(PlayerWork* pw) {
    const uint16_t w = cpu_update(pw);
    // A recorded game: the word becomes the side's input word and is recorded once this frame.
    const uint32_t side = uint32_t(pw->number & 1);
    if (gs().play_mode == 1 && gs().replay_op[side] != 99) {
        (side ? gs().p2sw : gs().p1sw) = w;
        // Marks the side as already recorded, so the main loop's recording pass does not add the
        // word again.
        gs().cpu_fed[side] = 1;
        replay_input_hook(side, 1);
    }
    return w;
}

uint16_t cpu_update(PlayerWork* pw) {
    // Leaves before any write, so counters, history and timers stand still.
    if (!gs().cpu_control_on || gs().round_over) return 0;
    CpuWork& c = cpu_view::work(pw);
    // A routine that writes no word therefore yields neutral, not last frame's lever.
    c.cpu_sw = 0;
    c.opp_special = cpu_view::action_byte(cpu_view::opponent(pw)) == 0x26 ? 1 : 0;
    c.tactic_prev = c.tactic_no;
    cpu_state_run(pw);
    // Must precede the counters and history, which have to see the same word the fighter gets.
    c.cpu_sw = lever_clean(c.cpu_sw);
    holdFrames(pw, c);
    // Runs from the oldest entry down, so each word is copied before it is overwritten.
    for (int i = 19; i > 0; --i) c.sw_history[i] = c.sw_history[i - 1];
    c.sw_history[0] = c.cpu_sw;
    return c.cpu_sw;
}

void cpu_state_run(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    refreshSituation(pw, c);
    // Cleared first, so only a request made in this frame counts; one raised by the second run is
    // not followed.
    c.rerun = 0;
    runState(pw);
    if (c.rerun) runState(pw);  // the state byte is read anew
}

// Leaves tactic_no and the step bytes alone, and outputs the kept word so the lever does not drop
// to neutral on the ending frame.
void cpu_state_reset(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    c.cpu_state[0] = 1;
    c.cpu_state[1] = c.cpu_state[2] = c.cpu_state[3] = 0;
    c.cpu_sw = c.keep_sw;
}

void cpu_tactic_end(PlayerWork* pw) {
    cpu_state_reset(pw);
}

void cpu_tactic_end_alt(PlayerWork* pw, uint16_t) {
    cpu_state_reset(pw);
}

void cpu_state_clear_flags(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    c.counter_armed = c.reaction_raised = c.reaction_raised_b = 0;
    c.guard_mark = c.landed_mark = c.proj_cooldown = c.no_reaction = c.air_answered = 0;
    c.tactic_carry = c.carry_keep = 0;
    c.opp_attack_prev = 0;  // an attack still active counts as a new one
    for (uint8_t& b : c.table_cooldown) b = 0;
    c.chain_move = 0;
}

void cpu_round_reset() {
    for (CpuWork& c : gs().cpu_work) c.cpu_state[0] = c.cpu_state[1] = c.cpu_state[2] = c.cpu_state[3] = 0;
}

void cpu_hooks() {
    gs().fighter_hooks.cpu_input = cpu_main;
}

// --- Shared step helpers ---

uint16_t cpu_lever(PlayerWork* pw, int16_t dir) {
    const uint16_t toward = cpu_view::opp_on_right(pw) ? 0x8 : 0x4;
    if (dir == 0) return toward;
    if (dir == 1) return uint16_t(toward ^ 0xc);
    return 0;
}

void cpu_toward_lever(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    const int16_t own = cpu_view::pos_x(pw), opp = cpu_view::target_x(pw);
    c.distance = int16_t(own > opp ? own - opp : opp - own);
    // Replaces the whole word, dropping buttons already set; equal positions give 0x4.
    c.cpu_sw = opp > own ? 0x8 : 0x4;
}

// The three advances nest: each clears what the shorter one does and more, so the choice decides
// which reaction flags survive into the next step.
void cpu_step_advance_short(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    ++c.cpu_step[0];
    c.cpu_step[1] = c.cpu_step[2] = c.cpu_step[3] = 0;
    c.reaction_raised_b = 0;
}

void cpu_step_advance_mid(PlayerWork* pw) {
    cpu_step_advance_short(pw);
    CpuWork& c = cpu_view::work(pw);
    if (c.cpu_state[0] != 6) c.counter_armed = 0;
}

void cpu_step_advance(PlayerWork* pw) {
    cpu_step_advance_mid(pw);
    CpuWork& c = cpu_view::work(pw);
    c.reaction_raised = 0;
    c.landed_mark = 0;
}

void cpu_keep(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    c.cpu_sw = c.keep_sw;
}

void cpu_switch_tactic(PlayerWork* pw, int16_t state, int16_t tac) {
    // State 1 picks its own tactic, so tac is ignored here.
    if (state == 1) {
        cpu_state_reset(pw);
        return;
    }
    CpuWork& c = cpu_view::work(pw);
    c.cpu_state[0] = uint8_t(state);
    c.tactic_no = tac;
    c.cpu_step[0] = c.cpu_step[1] = c.cpu_step[2] = c.cpu_step[3] = 0;
}
