#include "game/logic/fighters/free_actions.h"

#include "game/logic/fighters/input_decisions.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/player_work.h"
#include "game/logic/runtime/anim.h"

namespace {

// Jump actions 18-26: animation column and movement row.
constexpr int16_t kJumpRows[9][2] = {{17, 6},  {18, 7},  {19, 8},  {14, 9}, {15, 10},
                                     {16, 11}, {20, 12}, {21, 13}, {22, 14}};

enum class Dash : uint8_t { Hop, Slide, Step };
constexpr Dash H = Dash::Hop, S = Dash::Slide, T = Dash::Step;
constexpr Dash kForwardDash[20] = {H, H, S, H, H, H, H, H, S, H, H, S, S, H, S, H, S, H, H, H};
constexpr Dash kBackDash[20] = {H, H, S, T, H, H, H, H, T, H, T, S, S, H, S, T, S, H, H, H};

// Priority offset of each action when both players share the default priority (0: none).
constexpr int8_t kPrio[59] = {0,  1,  1,  -1, 1,  -1, 1,  -1, -1, -1, -1, -1, 1,  -1, -1, -1, 1,  1,  1,  1,
                              1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  0,  0,  0,  -1, -1, 1,  1,  1,  -1,
                              0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  1};

constexpr uint8_t kJudgedMirror[3] = {0, 2, 1};

int charIndex(const PlayerWork& pw) {
    return pw.char_id >= 0 && pw.char_id < 20 ? pw.char_id : 0;
}

// Step 0 of an animation action: step 1 and the animation (row 0, column) started.
bool begin(PlayerWork& pw, int16_t column) {
    if (pw.R_No[3] != 0) return false;
    pw.R_No[3] = 1;
    anim_set(&pw, 0, column);
    return true;
}

void animate(PlayerWork& pw, int16_t column) {
    if (!begin(pw, column)) anim_step(&pw);
}

void turn(PlayerWork& pw) {
    pw.facing = pw.facing_wanted;
}

void walk(PlayerWork& pw, bool forward) {
    if (pw.R_No[3] == 0) {
        begin(pw, forward ? 2 : 3);
        obj_vel_load(&pw, forward ? 0 : 1);
        if (forward) obj_move_div(&pw, 2);
        else obj_move_facing(&pw);
        return;
    }
    obj_vel_accel(&pw);
    obj_move_facing(&pw);
    anim_step(&pw);
}

// Dashes: a hop moves once on event 1 and falls; a slide moves on from event 1 to the next;
// a step only animates.
void dash(PlayerWork& pw, bool forward) {
    const Dash kind = (forward ? kForwardDash : kBackDash)[charIndex(pw)];
    if (pw.R_No[3] == 0) {
        pw.jump_kind = forward ? 1 : 2;
        pw.act_state = 3;
        turn(pw);
        begin(pw, forward ? 4 : 5);
        if (kind != Dash::Step) obj_vel_load(&pw, forward ? 2 : 3);
        act_state_release(pw);
        return;
    }
    switch (kind == Dash::Step ? 3 : pw.R_No[3]) {
        case 1:
            anim_step(&pw);
            if (pw.frame.anim_event == 1) {
                obj_move_facing(&pw);
                if (kind == Dash::Slide) pw.frame.anim_event = 0;
                pw.R_No[3] = 2;
            }
            break;
        case 2:
            if (kind == Dash::Hop) {
                obj_fall_and_land(&pw, 3);
                break;
            }
            obj_vel_accel(&pw);
            obj_move_facing(&pw);
            anim_step(&pw);
            if (pw.frame.anim_event == 1) pw.R_No[3] = 3;
            break;
        default: anim_step(&pw); break;
    }
    act_state_release(pw);
}

void jumpStart(PlayerWork& pw, int16_t column) {
    if (pw.R_No[3] == 0) {
        pw.act_state = 3;
        pw.air_jump_used = 0;
    }
    animate(pw, column);
}

void jump(PlayerWork& pw) {
    if (pw.R_No[3] == 0) {
        const int16_t* row = kJumpRows[pw.R_No[2] - 18];
        pw.R_No[3] = 1;
        anim_set(&pw, 0, row[0]);
        obj_vel_load(&pw, row[1]);
        obj_move_facing(&pw);
        pw.air_jump_lock = 4;
        pw.raised = 0;
    } else if (pw.R_No[3] == 1) {
        obj_fall_and_land(&pw, 2);
    } else {
        anim_step(&pw);
    }
    act_state_release(pw);
}

void fallThenAnimate(PlayerWork& pw) {
    if (pw.R_No[3] <= 1) obj_fall_and_land(&pw, 2);
    else anim_step(&pw);
}

void action(PlayerWork& pw) {
    const int16_t a = pw.R_No[2];
    switch (a) {
        case 1: animate(pw, 0); return;
        case 2:
            if (pw.R_No[3] == 0) turn(pw);
            animate(pw, 1);
            return;
        case 3:
        case 11:
        case 13:
        case 14:
        case 15: walk(pw, true); return;
        case 4:
        case 12: walk(pw, false); return;
        case 5: dash(pw, true); return;
        case 6: dash(pw, false); return;
        case 7: animate(pw, 11); return;
        case 8: animate(pw, 6); return;
        case 9: animate(pw, 7); return;
        case 10:
            if (pw.R_No[3] == 0) turn(pw);
            animate(pw, 8);
            return;
        case 16: jumpStart(pw, 12); return;
        case 17: jumpStart(pw, 13); return;
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26: jump(pw); return;
        case 27:
        case 28:
        case 29:
        case 30: animate(pw, int16_t(a + 2)); return;
        case 36:
        case 37: anim_step(&pw); return;
        case 38:
            fallThenAnimate(pw);
            act_state_release(pw);
            return;
        case 39: animate(pw, 23); return;
        case 51:
            if (pw.R_No[3] == 0) begin(pw, 12);
            return;
        case 58:
            if (pw.R_No[3] == 0) {
                begin(pw, 18);
                obj_vel_load(&pw, 7);
                return;
            }
            fallThenAnimate(pw);
            return;
        default: return;  // actions of other parts of the fighter code, or outside the table
    }
}

const bool hooked = [] {
    fighter_hooks.category[0] = [](PlayerWork* pw) { free_category(*pw); };
    decision_fn[size_t(Decide::JumpChoose)] = [](PlayerWork& pw, int) { return jump_choose(pw); };
    decision_fn[size_t(Decide::HighJumpChoose)] = [](PlayerWork& pw, int) { return jump_choose(pw); };
    return true;
}();

}  // namespace

uint8_t free_dash_kind(int chr, bool forward) {
    if (chr < 0 || chr >= 20) chr = 0;
    return uint8_t((forward ? kForwardDash : kBackDash)[chr]);
}

void free_action_reset(PlayerWork& pw) {
    pw.base_prio = pw.def_prio;
    pw.jump_kind = 0;
    if (pw.stun) pw.stun->dizzy = 0;
    pw.juggle_timer = pw.combo_count = 0;
    pw.act_state = 0;
    pw.react_class = 0;
    pw.pushing = pw.push_pass = 0;
    pw.collide = 1;
    pw.push_on = pw.hold = 0;
    pw.dmg_mode = 0;
    pw.special_first = 0;
    pw.recover_timer = 0;
    pw.recover_on = pw.recover_ok = 0;
    pw.special_air = pw.special_lock_on = pw.throw_escaped = 0;
    pw.freeze_end_call = 0;
    pw.push_immune = 0;
    if (pw.R_No[2] != 17) pw.high_cancel = 0;
}

void act_state_release(PlayerWork& pw) {
    const uint8_t e = pw.frame.anim_event;
    if (e == 2 || e == 3 || e == 7 || e == 64 || e == 255) pw.act_state = 0;
}

void jump_start_from_move(PlayerWork& pw, int16_t move_kind) {
    int row = (move_kind - 14) / 2;
    if (move_kind < 14 || row > 8) row = 4;
    anim_set(&pw, 0, kJumpRows[row][0]);
    obj_vel_load(&pw, kJumpRows[row][1]);
    obj_move_facing(&pw);
}

int jump_choose(PlayerWork& pw) {
    int16_t base;
    if (pw.R_No[2] == 16) base = 21;
    else if (pw.R_No[2] == 17) base = 24;
    else return 0;
    uint8_t dir = pw.jump_dir < 3 ? pw.jump_dir : 0;
    if (pw.facing != pw.facing_wanted) {
        pw.facing = pw.facing_wanted;
        dir = kJudgedMirror[dir];
    }
    pw.R_No[2] = int16_t(dir == 1 ? base : dir == 2 ? base + 2 : base + 1);
    pw.R_No[3] = 0;
    pw.jump_dir = 0;  // the next jump start judges its lever afresh
    return 1;
}

void free_category(PlayerWork& pw) {
    free_action_reset(pw);
    if (pw.R_No[3] == 0) action_scratch_clear(pw.number & 1);
    const int16_t a = pw.R_No[2];
    action(pw);
    if (a >= 0 && a < 59 && pw.same_prio && kPrio[a]) pw.base_prio = int16_t(pw.def_prio + kPrio[a]);
    if (pw.frame_flip2) {
        const PlayerWork* opp = player_of(pw.target);
        const int16_t d = opp ? opp->def_prio : pw.def_prio;
        pw.base_prio = int16_t(pw.frame_flip2 == 1 ? d + 1 : d - 3);
    }
}
