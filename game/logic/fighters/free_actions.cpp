#include "game/logic/fighters/free_actions.h"

#include "game/logic/effects/services.h"
#include "game/logic/fighters/action_triggers.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/input_decisions.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/win_poses.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/state/game_state.h"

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

// ---- Parries, poses, reactions and the raised floor ----------------------------------------------

// Reactions 42-50: animation column, movement row and floor flag.
struct ReactRow {
    int16_t column, row;
    uint8_t floor;
};
constexpr ReactRow kReactRows[9] = {{38, 23, 1}, {39, 23, 1}, {40, 24, 1}, {41, 25, 0}, {42, 25, 0},
                                    {43, 26, 1}, {44, 27, 1}, {45, 28, 0}, {46, 29, 0}};

PlayerWork& opponentOf(const PlayerWork& pw) {
    return gs().player_work[((&pw - gs().player_work) & 1) ^ 1];
}

void landingDust(PlayerWork& pw) { effect_a6_spawn(&pw, pw.dust_kind); }

// Back to the animation's loop mark when it has one.
void loopBack(PlayerWork& pw) {
    if (pw.loop_mark >= 1) anim_loop_back_now(&pw);
}

void facingFromHit(PlayerWork& pw) { pw.facing = uint8_t((pw.hit_dir - 1) & 1); }

void prioUnlessFlipped(PlayerWork& pw, int16_t prio) {
    if (opponentOf(pw).frame_flip2 != 2) pw.base_prio = prio;
}

// A pending hit-stop becomes slow frames, then the pending values are taken over.
void pendingAsSlowFrames(PlayerWork& pw) {
    if (pw.hitstop_next > 0) pw.hitstop_next = int16_t(-pw.hitstop_next);
    obj_pending_stop_apply(&pw);
}

// Step 1 of the reactions and parries: back to the loop mark, then step 2.
void loopStep(PlayerWork& pw) {
    loopBack(pw);
    pw.R_No[3] = 2;
}

// Steps 1 and 2 of the knock-back and clash reactions: step 1 as above; step 2 animates until
// event 1, then moves once and goes to step 3. False for the other steps.
bool reactionLead(PlayerWork& pw, bool clear_event, bool loop_again, bool dust) {
    if (pw.R_No[3] == 1) {
        loopStep(pw);
        return true;
    }
    if (pw.R_No[3] != 2) return false;
    anim_step(&pw);
    if (pw.frame.anim_event != 1) return true;
    if (clear_event) pw.frame.anim_event = 0;
    if (loop_again) loopBack(pw);
    obj_move_facing(&pw);
    if (dust) landingDust(pw);
    pw.R_No[3] = 3;
    return true;
}

// The x centre of the opponent's push box.
int32_t opponentBoxCentre(const PlayerWork& pw) {
    const PlayerWork& o = opponentOf(pw);
    const int16_t* b = o.box;
    return (o.x >> 16) + (o.facing ? b[0] : -(b[0] + b[1])) + b[1] / 2;
}

bool facesAwayFrom(const PlayerWork& pw, int32_t x) {
    const int32_t px = pw.x >> 16;
    return pw.facing ? x < px : x > px;
}

void groundParry(PlayerWork& pw) {
    pw.react_class = uint8_t(pw.R_No[2] - 26);
    switch (pw.R_No[3]) {
        case 0:
            prioUnlessFlipped(pw, 32);
            pw.collide = 0;
            facingFromHit(pw);
            begin(pw, int16_t(pw.R_No[2] - 7));
            pendingAsSlowFrames(pw);
            sa_gauge_add_on_whiff(&pw);
            damage_apply_react(&pw);
            return;
        case 1: loopStep(pw); return;
        default: anim_step(&pw); return;
    }
}

// A parry in the air out of a motion without a downward acceleration (a rising move) falls as the
// straight jump does: its y acceleration and stop mode, the speeds kept.
void fallAsTheJump(PlayerWork& pw) {
    if (pw.ay < 0) return;
    const int32_t vx = pw.vx, ax = pw.ax, vy = pw.vy;
    const int16_t stop_x = pw.stop_x, row = pw.move_row;
    obj_vel_load(&pw, kJumpRows[22 - 18][1]);
    pw.vx = vx;
    pw.ax = ax;
    pw.vy = vy;
    pw.stop_x = stop_x;
    pw.move_row = row;
}

void airParry(PlayerWork& pw) {
    pw.react_class = uint8_t(pw.R_No[2] - 26);
    switch (pw.R_No[3]) {
        case 0: {
            pendingAsSlowFrames(pw);
            const uint8_t was = pw.facing;
            facingFromHit(pw);
            if (pw.facing != was) {
                pw.vx = -pw.vx;
                pw.ax = -pw.ax;
            }
            obj_bounce_y(&pw);
            fallAsTheJump(pw);
            begin(pw, 27);
            sa_gauge_add_on_whiff(&pw);
            damage_apply_react(&pw);
            return;
        }
        case 1: loopStep(pw); return;
        case 2:
            obj_fall_and_land(&pw, 3);
            prioUnlessFlipped(pw, 32);
            return;
        default: anim_step(&pw); return;
    }
}

// Win (40) and lose (41) poses; the training play types only hold the standing animation.
void pose(PlayerWork& pw, bool win) {
    pw.base_prio = win ? 38 : 34;
    if (gs().play_type != 3 && gs().play_type != 4) {
        if (win) win_pose_select(&pw);
        else lose_pose_select(&pw);
        return;
    }
    if (pw.R_No[3] == 0) {
        const bool shown = pw.anim_row == 0 && pw.anim_col == 0;
        if (!shown && (win || pw.vitality >= 0)) anim_set(&pw, 0, 0);
        pw.R_No[3] = 9;
        return;
    }
    anim_step(&pw);
}

// Knock-back reactions (42-46) and the grabbed side of a throw clash (47, 49).
void knockBack(PlayerWork& pw) {
    const int16_t a = pw.R_No[2];
    const ReactRow& r = kReactRows[a - 42];
    const bool clash = a == 47 || a == 49;
    if (reactionLead(pw, clash, false, r.floor)) return;
    switch (pw.R_No[3]) {
        case 0:
            prioUnlessFlipped(pw, 32);
            if (pw.hit_flags & 0xb) pw.push_on = 1;
            if (clash) pw.facing = pw.facing_wanted;
            else facingFromHit(pw);
            if (r.floor) pw.y = 0;
            begin(pw, r.column);
            obj_vel_load(&pw, r.row);
            gs().side_knockback[pw.number & 1] = 2;
            if (clash) {
                pw.hitstop = -18;
                pw.shake_count = 0;
                pw.hitstop_next = pw.shake_next = 0;
                sa_gauge_add_6(&pw);
                grade_count_24(&pw);
            } else {
                sa_gauge_add_on_whiff(&pw);
                obj_pending_stop_apply(&pw);
                if (pw.hitstop > 0) pw.hitstop = int16_t(-pw.hitstop);
            }
            return;
        case 3: obj_fall_and_land(&pw, 4); return;
        default: anim_step(&pw); return;
    }
}

// The grabbing side of a throw clash: on the ground (48) it slides, in the air (50) it falls.
void clashGrab(PlayerWork& pw) {
    const bool air = pw.R_No[2] == 50;
    const ReactRow& r = kReactRows[pw.R_No[2] - 42];
    if (reactionLead(pw, false, !air, !air)) return;
    switch (pw.R_No[3]) {
        case 0:
            pw.act_state = 3;
            turn(pw);
            if (!air) pw.y = 0;
            begin(pw, r.column);
            obj_vel_load(&pw, r.row);
            pw.hitstop = -17;
            pw.shake_count = 8;
            if (!air) pw.hitstop_next = pw.shake_next = 0;
            return;
        case 3:
            if (air) {
                obj_fall_and_land(&pw, 4);
                return;
            }
            obj_vel_accel(&pw);
            obj_move_facing(&pw);
            anim_step(&pw);
            return;
        default: anim_step(&pw); return;
    }
}

// After the air jump's animation: jump `action` at step 1 with its animation and movement row,
// advanced once.
void airJumpInto(PlayerWork& pw, int16_t action) {
    const int16_t* row = kJumpRows[action - 18];
    pw.R_No[2] = action;
    pw.R_No[3] = 1;
    anim_set(&pw, 0, row[0]);
    obj_vel_load(&pw, row[1]);
    anim_step(&pw);
}

void wallJump(PlayerWork& pw) {
    if (pw.R_No[3] == 0) {
        pw.act_state = 3;
        pw.air_jump_used = 1;
        obj_rebound_launch(&pw, pw.edge_touch);
        begin(pw, 48);
        effect_b7_spawn(&pw, 0);
        return;
    }
    anim_step(&pw);
    if (pw.frame.anim_event != 255) return;
    pw.R_No[2] = 21;
    pw.R_No[3] = 1;
    anim_set(&pw, 0, 14);
    anim_step(&pw);
    obj_move_facing(&pw);
}

// The judged lever of a jump start: up held with a judged direction stores it in `jump_dir`.
void judgeJumpLever(PlayerWork& pw) {
    const CmdWork* cw = pw.cmd_work;
    if (cw && (cw->raw & 1) && cw->fwd_back) pw.jump_dir = cw->fwd_back;
}

int32_t towardZero(int32_t speed, int32_t num, int32_t den) { return (speed / 65536) * num / den * 65536; }

void airJump(PlayerWork& pw) {
    if (pw.R_No[3] == 0) {
        pw.air_jump_used = 1;
        begin(pw, 49);
        judgeJumpLever(pw);
        return;
    }
    anim_step(&pw);
    judgeJumpLever(pw);
    if (pw.frame.anim_event != 255) return;
    uint8_t dir = pw.jump_dir < 3 ? pw.jump_dir : 0;
    if (pw.facing != pw.facing_wanted) {
        pw.facing = pw.facing_wanted;
        dir = kJudgedMirror[dir];
    }
    pw.jump_dir = 0;
    airJumpInto(pw, dir == 1 ? 21 : dir == 2 ? 23 : 22);
    pw.vx = towardZero(pw.vx, 6, 10);
    pw.vy = towardZero(pw.vy, 8, 10);
    obj_move_facing(&pw);
}

void platformFall(PlayerWork& pw) {
    if (pw.R_No[3] == 0) {
        begin(pw, 12);
        return;
    }
    anim_step(&pw);
    if (pw.frame.anim_event != 255) return;
    const bool opp_ahead = !facesAwayFrom(pw, opponentOf(pw).x >> 16);
    pw.R_No[2] = opp_ahead ? 18 : 20;
    pw.R_No[3] = 0;
    // The jump starts from its own step 0: the column's end event must not end it as well (the
    // decisions would stand the player up on the floor's edge and start this fall again).
    pw.frame.anim_event = 0;
}

void platformDropToward(PlayerWork& pw) {
    if (pw.R_No[3] != 0) {
        fallThenAnimate(pw);
        return;
    }
    pw.raised = 0;
    pw.air_jump_used = 1;
    begin(pw, 18);
    obj_vel_load(&pw, 7);
    pw.vy /= 3;
    int32_t speed = pw.x_speed8 * 4 / 5;
    if (speed < 3) speed = 3;
    pw.vx = speed * 65536;
    if (facesAwayFrom(pw, opponentBoxCentre(pw))) pw.vx = -pw.vx;
    obj_move_facing(&pw);
}

void platformDrop(PlayerWork& pw) {
    if (pw.R_No[3] != 0) {
        fallThenAnimate(pw);
        return;
    }
    pw.raised = 0;
    obj_vel_load(&pw, 17);
    const bool away = facesAwayFrom(pw, opponentBoxCentre(pw));
    begin(pw, away ? 14 : 16);
    if (away) pw.vx = -pw.vx;
    obj_move_facing(&pw);
}

void climbDown(PlayerWork& pw) {
    switch (pw.R_No[3]) {
        case 0:
            pw.facing = (pw.x >> 16) > opponentBoxCentre(pw) ? 0 : 1;
            pw.y = 0;
            begin(pw, 50);
            obj_vel_load(&pw, 18);
            return;
        case 1:
            anim_step(&pw);
            if (pw.frame.anim_event != 1) return;
            obj_move_facing(&pw);
            landingDust(pw);
            pw.R_No[3] = 2;
            return;
        case 2: obj_fall_and_land(&pw, 3); return;
        default: anim_step(&pw); return;
    }
}

void action(PlayerWork& pw) {
    const int16_t a = pw.R_No[2];
    switch (a) {
        case 0: intro_seq_run(&pw); return;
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
        case 31:
        case 32:
        case 33: groundParry(pw); return;
        case 34:
        case 35: airParry(pw); return;
        case 36:
        case 37: anim_step(&pw); return;
        case 38:
            fallThenAnimate(pw);
            act_state_release(pw);
            return;
        case 39: animate(pw, 23); return;
        case 40:
        case 41: pose(pw, a == 40); return;
        case 42:
        case 43:
        case 44:
        case 45:
        case 46:
        case 47:
        case 49: knockBack(pw); return;
        case 48:
        case 50: clashGrab(pw); return;
        case 51:
            if (pw.R_No[3] == 0) begin(pw, 12);
            return;
        case 52: wallJump(pw); return;
        case 53: airJump(pw); return;
        case 54: platformFall(pw); return;
        case 55: platformDropToward(pw); return;
        case 56: platformDrop(pw); return;
        case 57: climbDown(pw); return;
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

}  // namespace

void free_actions_hooks() {
    gs().fighter_hooks.category[0] = [](PlayerWork* pw) { free_category(*pw); };
    gs().decision_fn[size_t(Decide::JumpChoose)] = [](PlayerWork& pw, int) {
        return jump_choose(pw);
    };
    gs().decision_fn[size_t(Decide::HighJumpChoose)] = [](PlayerWork& pw, int) {
        return jump_choose(pw);
    };
}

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
    if (pw.sa_gauge) pw.sa_gauge->use_signal = pw.sa_gauge->full_signal = 0;
    pw.recover_timer = 0;
    pw.recover_on = pw.recover_ok = 0;
    pw.special_air = pw.special_lock_on = pw.throw_escaped = 0;
    pw.freeze_end_call = 0;
    pw.push_immune = 0;
    if (pw.sa_gauge) pw.sa_gauge->use_signal = pw.sa_gauge->full_signal = 0;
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
    // A blow taken (not parried) ends the attack bonuses; coming out of a hit or a throw hands
    // back what the opponent's blows had recorded on this player.
    attack_bonus_clear(&pw);
    attack_bonus_refund(&pw, &opponentOf(pw));
    // Both players on the same default priority: the action's own step in front or behind comes
    // first, so that an action that sets its priority itself (the air parry's fall) keeps it.
    const int16_t a = pw.R_No[2];
    if (a >= 0 && a < 59 && pw.same_prio && kPrio[a]) pw.base_prio = int16_t(pw.def_prio + kPrio[a]);
    action(pw);
    if (pw.frame_flip2) {
        const PlayerWork* opp = player_of(pw.target);
        const int16_t d = opp ? opp->def_prio : pw.def_prio;
        pw.base_prio = int16_t(pw.frame_flip2 == 1 ? d + 1 : d - 3);
    }
}

// Default while the damage step is not linked in; its own definition replaces this.
__attribute__((weak)) void damage_apply_react(PlayerWork*) {}
